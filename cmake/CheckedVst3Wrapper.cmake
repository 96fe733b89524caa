# Mends two faults in JUCE 7.0.5's VST3 wrapper; the VST3 target compiles a copy of the wrapper
# with these checks added, everything else in it unchanged:
# - getMidiControllerAssignment indexes its table of 16 channels x kCountCtrlNumber controllers
#   with whatever channel and controller number the host asks about, unchecked, and reads past
#   the table for out-of-range ones (Steinberg's validator asks for kCountCtrlNumber itself); the
#   copy answers "no assignment" for those;
# - setStateInformation trusts the size of its private data (bypass) at the end of a state: a
#   damaged project whose state ends in "JUCEPrivateData" after a size larger than the state
#   makes it read far outside the data. The copy passes such a state on whole, as if it had no
#   private data (the processor reads only the text its own header declares);
# - setJucePrivateStateInformation reads that private data with ValueTree::readFromData, which
#   allocates whatever counts damaged data claims (gigabytes). The copy recognises only the two
#   blocks the wrapper itself writes (bypass off or on) and ignores anything else.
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

set(unchecked_private "                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);\n                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);\n\n                if (privateDataSize > 0)\n                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));\n\n                size -= sizeof (uint64);\n")
set(checked_private "                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);\n\n                if (size >= jucePrivDataIdentifierSize + 2 * sizeof (uint64)\n                    && privateDataSize <= size - jucePrivDataIdentifierSize - 2 * sizeof (uint64))\n                {\n                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);\n\n                if (privateDataSize > 0)\n                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));\n\n                size -= sizeof (uint64);\n                }\n")
string(FIND "${wrapper}" "${unchecked_private}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "JUCE's VST3 wrapper has changed: review cmake/CheckedVst3Wrapper.cmake")
endif()
string(REPLACE "${unchecked_private}" "${checked_private}" wrapper "${wrapper}")

set(unchecked_bypass "                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));\n                setBypassed (static_cast<bool> (privateData.getProperty (\"Bypass\", var (false))));\n")
set(checked_bypass "                for (const bool bypassed : { false, true })\n                {\n                    ValueTree written (kJucePrivateDataIdentifier);\n                    written.setProperty (\"Bypass\", var (bypassed), nullptr);\n                    MemoryOutputStream out;\n                    written.writeToStream (out);\n\n                    if (out.getDataSize() == (size_t) sizeInBytes && std::memcmp (out.getData(), data, out.getDataSize()) == 0)\n                        setBypassed (bypassed);\n                }\n")
string(FIND "${wrapper}" "${unchecked_bypass}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "JUCE's VST3 wrapper has changed: review cmake/CheckedVst3Wrapper.cmake")
endif()
string(REPLACE "${unchecked_bypass}" "${checked_bypass}" wrapper "${wrapper}")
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
