# Mends two faults in JUCE 7.0.5's LV2 wrapper's restore of a state string: it decodes the
# framework's base64 ("SIZE.TEXT") with MemoryBlock::fromBase64Encoding, which allocates whatever
# SIZE says (up to 2 GiB) before reading the text; and it reads a byte past an empty string (the
# String constructor looks at the first character before it checks the length). The LV2 target
# compiles a copy of the wrapper that refuses both; everything else in it is unchanged.
# Usage: include() after juce_add_plugin; needs JUCE_MODULES_DIR.

set(juce_lv2_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2")
set(checked_lv2_wrapper "${CMAKE_CURRENT_BINARY_DIR}/checked-lv2/juce_LV2_Client.cpp")

file(READ "${juce_lv2_dir}/juce_LV2_Client.cpp" wrapper)
set(unchecked "        String text (static_cast<const char*> (data), (size_t) size);\n        MemoryBlock block;\n        block.fromBase64Encoding (text);\n")
set(checked "        if (size == 0)\n            return LV2_STATE_ERR_UNKNOWN;\n\n        String text (static_cast<const char*> (data), (size_t) size);\n        const auto dot = text.indexOfChar ('.');\n\n        if (dot <= 0 || dot > 10 || ! text.substring (0, dot).containsOnly (\"0123456789\")\n            || text.substring (0, dot).getLargeIntValue() > (int64) (text.length() - dot - 1) * 3 / 4 + 3)\n            return LV2_STATE_ERR_UNKNOWN;\n\n        MemoryBlock block;\n        block.fromBase64Encoding (text);\n")
string(FIND "${wrapper}" "${unchecked}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "JUCE's LV2 wrapper has changed: review cmake/CheckedLv2Wrapper.cmake")
endif()
string(REPLACE "${unchecked}" "${checked}" wrapper "${wrapper}")
set(written "")
if(EXISTS "${checked_lv2_wrapper}")
  file(READ "${checked_lv2_wrapper}" written)
endif()
if(NOT written STREQUAL wrapper)
  file(WRITE "${checked_lv2_wrapper}" "${wrapper}")
endif()

set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES "${checked_lv2_wrapper}")
# The copy's relative includes resolve against JUCE's own folder.
target_include_directories(Quorvane_LV2 PRIVATE "${juce_lv2_dir}")
