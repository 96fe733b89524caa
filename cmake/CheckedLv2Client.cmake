# Mends faults in JUCE 7.0.5's LV2 client. The LV2 target compiles a copy of the client with the
# changes below; everything else in it is unchanged (see CheckedJuceSource.cmake).
#
# - The UI fits the editor to the size the host gives its window through the editor's resize
#   limits and fixed proportions, so a window of other proportions, or beyond the limits, shows the
#   editor larger than the window and cut off, or off its origin. The editor now takes the
#   window's size, as it does in the VST3 wrapper, and fits its panel to it.
# - Restoring a state string, it decodes the framework's base64 ("SIZE.TEXT") with
#   MemoryBlock::fromBase64Encoding, which allocates whatever SIZE says (up to 2 GiB) before
#   reading the text; and it reads a byte past an empty string (the String constructor looks at
#   the first character before it checks the length). Both are now refused.
# Usage: include() after juce_add_plugin; needs JUCE_MODULES_DIR.

include(${CMAKE_CURRENT_LIST_DIR}/CheckedJuceSource.cmake)

set(juce_lv2_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2")
set(checked_lv2_client "${CMAKE_CURRENT_BINARY_DIR}/checked-lv2/juce_LV2_Client.cpp")

file(READ "${juce_lv2_dir}/juce_LV2_Client.cpp" client)

checked_juce_replace(client "JUCE's LV2 client (review cmake/CheckedLv2Client.cmake)"
  "            editor->setBoundsConstrained ({ localArea.getWidth(), localArea.getHeight() });\n"
  "            editor->setBounds ({ localArea.getWidth(), localArea.getHeight() });\n")

checked_juce_replace(client "JUCE's LV2 client (review cmake/CheckedLv2Client.cmake)"
  "        String text (static_cast<const char*> (data), (size_t) size);
        MemoryBlock block;
        block.fromBase64Encoding (text);
"
  "        if (size == 0)
            return LV2_STATE_ERR_UNKNOWN;

        String text (static_cast<const char*> (data), (size_t) size);
        const auto dot = text.indexOfChar ('.');

        if (dot <= 0 || dot > 10 || ! text.substring (0, dot).containsOnly (\"0123456789\")
            || text.substring (0, dot).getLargeIntValue() > (int64) (text.length() - dot - 1) * 3 / 4 + 3)
            return LV2_STATE_ERR_UNKNOWN;

        MemoryBlock block;
        block.fromBase64Encoding (text);
")

checked_juce_write("${checked_lv2_client}" "${client}")

set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES "${checked_lv2_client}")
# The copy's relative includes resolve against JUCE's own folder.
target_include_directories(Quorvane_LV2 PRIVATE "${juce_lv2_dir}")
