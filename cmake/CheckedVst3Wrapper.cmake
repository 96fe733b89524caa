# Mends a fault in JUCE 7.0.5's VST3 wrapper: getMidiControllerAssignment indexes its table of
# 16 channels x kCountCtrlNumber controllers with whatever channel and controller number the host
# asks about, unchecked, and reads past the table for out-of-range ones (Steinberg's validator
# asks for kCountCtrlNumber itself). The VST3 target compiles a copy of the wrapper that answers
# "no assignment" for those; everything else in it is unchanged.
# Usage: include() after juce_add_plugin; needs JUCE_MODULES_DIR.

set(juce_vst3_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3")
set(checked_vst3_wrapper "${CMAKE_CURRENT_BINARY_DIR}/checked-vst3/juce_VST3_Wrapper.cpp")

file(READ "${juce_vst3_dir}/juce_VST3_Wrapper.cpp" wrapper)
set(unchecked "        resultID = midiControllerToParameter[channel][midiControllerNumber];\n")
set(checked "        if (! isPositiveAndBelow ((int) channel, (int) numMIDIChannels)\n            || ! isPositiveAndBelow ((int) midiControllerNumber, (int) Vst::kCountCtrlNumber))\n            return kResultFalse;\n\n${unchecked}")
string(FIND "${wrapper}" "${unchecked}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "JUCE's VST3 wrapper has changed: review cmake/CheckedVst3Wrapper.cmake")
endif()
string(REPLACE "${unchecked}" "${checked}" wrapper "${wrapper}")
set(written "")
if(EXISTS "${checked_vst3_wrapper}")
  file(READ "${checked_vst3_wrapper}" written)
endif()
if(NOT written STREQUAL wrapper)
  file(WRITE "${checked_vst3_wrapper}" "${wrapper}")
endif()

set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${checked_vst3_wrapper}")
# The copy's relative includes ("../utility/...") resolve against JUCE's own folder.
target_include_directories(Quorvane_VST3 PRIVATE "${juce_vst3_dir}")
