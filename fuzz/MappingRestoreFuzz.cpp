// Mapping documents (the ".quorvanemidi" text, also kept in the plug-in state): every input is
// either restored whole, surviving its own serialise and restore unchanged, or rejected with one
// of the documented messages while the bindings stay exactly as they were.
#include "midimapping/MappingTestHost.h"
#include "midimapping/NoMidiDevices.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace
{
// Bindings in both layers, a toggle, a Shift key and a device, so that a partial change shows.
const char* const baseline =
    "<QUORVANE_MIDI version='2'>"
    "<SHIFT kind='11' channel='16' number='64' device='dev-s' deviceName='Shift Pedal'/>"
    "<MAP parameter='tune1' kind='11' channel='1' number='74'/>"
    "<MAP parameter='latch3' kind='9' channel='10' number='36'/>"
    "<MAP parameter='volume' kind='14' channel='3' number='0' shifted='1'/>"
    "</QUORVANE_MIDI>";

struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    MappingTestHost host;
};

Harness* harness = nullptr;

[[noreturn]] void fail (const juce::String& what, const juce::String& text)
{
    std::fprintf (stderr, "MappingRestoreFuzz: %s\n%s\n", what.toRawUTF8(), text.toRawUTF8());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    ParameterMidiMapping mapping { harness->host.parameters, std::make_unique<NoMidiDevices>() };
    if (! mapping.restore (baseline).wasOk())
        fail ("the baseline does not restore", baseline);

    const auto before = mapping.serialise();
    const auto result = mapping.restore (text);

    if (result.failed())
    {
        if (mappingRestoreMessages.count (result.getErrorMessage()) == 0)
            fail ("unlisted message: " + result.getErrorMessage(), text);
        if (mapping.serialise() != before)
            fail ("a rejected document changed the bindings", text);
        return 0;
    }

    const auto written = mapping.serialise();
    if (! mapping.restore (written).wasOk() || mapping.serialise() != written)
        fail ("a restored mapping does not survive its own serialise and restore", text);

    return 0;
}
