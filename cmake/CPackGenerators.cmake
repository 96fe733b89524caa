# Read by CPack once per generator. The Debian package leaves the licence texts to
# /usr/share/common-licenses and has no use for install notes; the archive carries both.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL program)
else()
  set(CPACK_COMPONENTS_ALL program archive)
  # Unpacking gives one folder named after the archive.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
