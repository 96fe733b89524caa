# cmake -DREADME=README.md -DOUT=INSTALL.md -P ExtractInstallSection.cmake
# Writes the README's "## Installing" section, which the plain archive carries as its install notes.
file(READ "${README}" text)
string(FIND "${text}" "\n## Installing" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README} has no \"## Installing\" section")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${text}" ${start} -1 section)
# The section ends where the next one of its level begins.
string(SUBSTRING "${section}" 1 -1 rest)
string(FIND "${rest}" "\n## " end)
if(NOT end EQUAL -1)
  math(EXPR end "${end} + 2")
  string(SUBSTRING "${section}" 0 ${end} section)
endif()
string(REGEX REPLACE "^## [^\n]*" "# Installing Quorvane" section "${section}")
file(WRITE "${OUT}" "${section}")
