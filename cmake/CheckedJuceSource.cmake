# Helpers for compiling a checked copy of one of JUCE's source files in place of the original.
# Every change names the exact text it replaces, and the configure fails when JUCE's source no
# longer holds that text exactly once, so that a JUCE update is reviewed instead of silently
# patched.

# Replaces the one occurrence of `original` in the variable named `text_var`; `what` names the
# file and the script for the message.
function(checked_juce_replace text_var what original replacement)
  string(FIND "${${text_var}}" "${original}" first)
  string(FIND "${${text_var}}" "${original}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    string(REGEX REPLACE "\n.*" "" first_line "${original}")
    message(FATAL_ERROR "${what} has changed (at \"${first_line}\")")
  endif()
  string(REPLACE "${original}" "${replacement}" changed "${${text_var}}")
  set(${text_var} "${changed}" PARENT_SCOPE)
endfunction()

# Writes the copy, touching the file only when its text changes so that it is not rebuilt for nothing.
function(checked_juce_write path text)
  set(written "")
  if(EXISTS "${path}")
    file(READ "${path}" written)
  endif()
  if(NOT written STREQUAL text)
    file(WRITE "${path}" "${text}")
  endif()
endfunction()
