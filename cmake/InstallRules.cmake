# Where a Linux build goes when it is installed. These rules are the only description of the
# layout: `cmake --install`, scripts/install.sh and the Debian package and archive (CPack) all run
# them.
#
# A prefix whose last folder is ".local" (the default, ~/.local) installs for one user: the programs,
# the desktop entry and the icons go under it, the plug-in bundles beside it into ~/.vst3 and ~/.lv2,
# where hosts look for a user's plug-ins. Any other prefix (/usr, /usr/local, a package's staging
# root) installs the bundles into PREFIX/lib/vst3 and PREFIX/lib/lv2. The choice is made when the
# rules run, so `cmake --install build --prefix /usr` works on a tree configured without one.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH
        "Install prefix: ~/.local installs for one user, /usr or /usr/local for everyone" FORCE)
  endif()
endif()

# Everything below belongs to "program", which `cmake --install` and both packages install;
# "archive" holds what only the plain archive carries at its top.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)

find_program(QUORVANE_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QUORVANE_HELP2MAN help2man REQUIRED)
find_program(QUORVANE_GZIP gzip REQUIRED)

set(QUORVANE_MAINTAINER "Farrowgate <packages@farrowgate.invalid>")
set(quorvane_generated ${CMAKE_CURRENT_BINARY_DIR}/linux)
set(quorvane_icon_sizes 16 22 24 32 48 64 128 256)
set(quorvane_packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

# Icons, manual pages, the Debian changelog and the archive's install notes are built with the
# programs, so an install never runs a tool.
set(quorvane_linux_files)
foreach(size IN LISTS quorvane_icon_sizes)
  set(png ${quorvane_generated}/icons/${size}x${size}/quorvane.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${quorvane_generated}/icons/${size}x${size}
    COMMAND ${QUORVANE_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${quorvane_packaging}/quorvane.svg
    DEPENDS ${quorvane_packaging}/quorvane.svg
    VERBATIM)
  list(APPEND quorvane_linux_files ${png})
endforeach()

configure_file(${quorvane_packaging}/changelog.in ${quorvane_generated}/changelog @ONLY)

add_custom_command(OUTPUT ${quorvane_generated}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DGZIP=${QUORVANE_GZIP} -DIN=${quorvane_generated}/changelog -DOUT=${quorvane_generated}/changelog.gz
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Gzip.cmake
  DEPENDS ${quorvane_generated}/changelog ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Gzip.cmake
  VERBATIM)

add_custom_command(OUTPUT ${quorvane_generated}/quorvane.1.gz
  COMMAND ${CMAKE_COMMAND} -DGZIP=${QUORVANE_GZIP} -DIN=${quorvane_packaging}/quorvane.1 -DOUT=${quorvane_generated}/quorvane.1.gz
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Gzip.cmake
  DEPENDS ${quorvane_packaging}/quorvane.1 ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Gzip.cmake
  VERBATIM)

# The renderer's manual page is its own --help and --version, so the two never disagree.
add_custom_command(OUTPUT ${quorvane_generated}/quorvane-render.1.gz
  COMMAND ${QUORVANE_HELP2MAN} --no-info --no-discard-stderr
          "--name=render Quorvane offline into a WAV file"
          --output=${quorvane_generated}/quorvane-render.1 $<TARGET_FILE:quorvane-render>
  COMMAND ${CMAKE_COMMAND} -DGZIP=${QUORVANE_GZIP} -DIN=${quorvane_generated}/quorvane-render.1
          -DOUT=${quorvane_generated}/quorvane-render.1.gz -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Gzip.cmake
  DEPENDS quorvane-render ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Gzip.cmake
  VERBATIM)

add_custom_command(OUTPUT ${quorvane_generated}/INSTALL.md
  COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_CURRENT_SOURCE_DIR}/README.md -DOUT=${quorvane_generated}/INSTALL.md
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ExtractInstallSection.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ExtractInstallSection.cmake
  VERBATIM)

list(APPEND quorvane_linux_files ${quorvane_generated}/changelog.gz ${quorvane_generated}/quorvane.1.gz
     ${quorvane_generated}/quorvane-render.1.gz ${quorvane_generated}/INSTALL.md)
add_custom_target(quorvane_linux_files ALL DEPENDS ${quorvane_linux_files})

# The bundle folders, decided when the rules run (see the top of this file).
install(CODE "set(quorvane_built_vst3 \"${QUORVANE_ARTEFACTS}/VST3/Quorvane.vst3\")
set(quorvane_built_lv2 \"${QUORVANE_ARTEFACTS}/LV2/Quorvane.lv2\")
set(quorvane_strip \"${CMAKE_STRIP}\")")
install(CODE [[
  get_filename_component(quorvane_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  get_filename_component(quorvane_prefix_name "${quorvane_prefix}" NAME)
  if(quorvane_prefix_name STREQUAL ".local")
    get_filename_component(quorvane_home "${quorvane_prefix}" DIRECTORY)
    set(quorvane_vst3_dir "${quorvane_home}/.vst3")
    set(quorvane_lv2_dir "${quorvane_home}/.lv2")
  else()
    set(quorvane_vst3_dir "${quorvane_prefix}/lib/vst3")
    set(quorvane_lv2_dir "${quorvane_prefix}/lib/lv2")
  endif()
  # A bundle left by an earlier install may hold files this one no longer has; hosts would load
  # them, so the bundle is replaced whole.
  file(REMOVE_RECURSE "$ENV{DESTDIR}${quorvane_vst3_dir}/Quorvane.vst3" "$ENV{DESTDIR}${quorvane_lv2_dir}/Quorvane.lv2")
  file(INSTALL DESTINATION "${quorvane_vst3_dir}" TYPE DIRECTORY USE_SOURCE_PERMISSIONS FILES "${quorvane_built_vst3}")
  file(INSTALL DESTINATION "${quorvane_lv2_dir}" TYPE DIRECTORY USE_SOURCE_PERMISSIONS FILES "${quorvane_built_lv2}")
  # Hosts open the plug-in binaries as libraries, never run them: no execute bit, as Debian has it.
  file(CHMOD "$ENV{DESTDIR}${quorvane_vst3_dir}/Quorvane.vst3/Contents/x86_64-linux/Quorvane.so"
             "$ENV{DESTDIR}${quorvane_lv2_dir}/Quorvane.lv2/libQuorvane.so"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
]])

install(PROGRAMS $<TARGET_FILE:Quorvane_Standalone> DESTINATION bin RENAME quorvane)
install(PROGRAMS $<TARGET_FILE:quorvane-render> DESTINATION bin)
install(FILES ${quorvane_packaging}/quorvane.desktop DESTINATION share/applications)
install(FILES ${quorvane_packaging}/quorvane.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size IN LISTS quorvane_icon_sizes)
  install(FILES ${quorvane_generated}/icons/${size}x${size}/quorvane.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${quorvane_generated}/quorvane.1.gz ${quorvane_generated}/quorvane-render.1.gz DESTINATION share/man/man1)
install(FILES ${quorvane_packaging}/copyright ${quorvane_generated}/changelog.gz DESTINATION share/doc/quorvane)

# `--strip` and the packages strip the four binaries as Debian's own tools would.
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(binary IN ITEMS "${quorvane_vst3_dir}/Quorvane.vst3/Contents/x86_64-linux/Quorvane.so"
                            "${quorvane_lv2_dir}/Quorvane.lv2/libQuorvane.so")
      execute_process(COMMAND "${quorvane_strip}" --remove-section=.comment --remove-section=.note --strip-unneeded
                              "$ENV{DESTDIR}${binary}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    foreach(binary IN ITEMS "${quorvane_prefix}/bin/quorvane" "${quorvane_prefix}/bin/quorvane-render")
      execute_process(COMMAND "${quorvane_strip}" --remove-section=.comment --remove-section=.note
                              "$ENV{DESTDIR}${binary}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
]])

# The plain archive also carries, at its top, the install notes and the licence texts that the
# Debian package leaves to /usr/share/common-licenses.
install(FILES ${quorvane_generated}/INSTALL.md LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/resources/fonts/LICENSE-Apache-2.0.txt
        DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR Farrowgate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUORVANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "eight-voice drone synthesizer (VST3, LV2 and standalone)")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# Which components each generator takes, and the archive's top folder.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CPackGenerators.cmake)

set(CPACK_ARCHIVE_FILE_NAME quorvane-${PROJECT_VERSION}-linux-x86_64)
set(CPACK_PACKAGE_FILE_NAME quorvane-${PROJECT_VERSION}-linux-x86_64)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps sees the libraries the binaries link. JUCE opens the X11 client libraries by name
# at run time (libX11.so.6, libXext.so.6, libXcursor.so.1, libXinerama.so.1, libXrandr.so.2,
# libXss.so.1 are the names in the binaries); these are the packages that hold them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxss1")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvane is a drone synthesizer with eight voices that never stop running; a
voice sounds while its sensor is touched: a pad, a computer key, a MIDI note or
a latch. The voices form four pairs that can frequency-modulate one another in
two loops or one, a two-oscillator LFO modulates the voices and the delay, a
modulated two-line delay adds gritty echoes, and an output stage adds
distortion, noise and shelving.
.
This package contains the VST3 and LV2 plug-ins, the standalone application
with its desktop entry, and quorvane-render, which renders the instrument
offline into WAV files.")

include(CPack)
