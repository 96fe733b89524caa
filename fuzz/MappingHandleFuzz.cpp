// The controller mapping's live path: any MIDI bytes from host MIDI or any device source into
// `handle`, interleaved with the message thread's service, learns, button modes and clears.
// `handle` must neither allocate nor lock, every parameter must stay a finite normalised value,
// and the bindings must survive their own serialise and restore.
#include "midimapping/MappingTestHost.h"
#include "midimapping/NoMidiDevices.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// Every kind of binding in both layers, toggles, a Shift key and two devices.
const char* const baseline =
    "<QUORVANE_MIDI version='2'>"
    "<SHIFT kind='11' channel='16' number='64'/>"
    "<MAP parameter='tune1' kind='11' channel='1' number='74'/>"
    "<MAP parameter='tune1' kind='11' channel='1' number='75' shifted='1'/>"
    "<MAP parameter='latch3' kind='9' channel='10' number='36' button='1'/>"
    "<MAP parameter='latch4' kind='11' channel='2' number='20' button='1'/>"
    "<MAP parameter='volume' kind='14' channel='3' number='0'/>"
    "<MAP parameter='mod12' kind='13' channel='4' number='0'/>"
    "<MAP parameter='sensor2' kind='10' channel='5' number='60'/>"
    "<MAP parameter='modsrc12' kind='11' channel='1' number='1' device='dev-a' deviceName='Pad A'/>"
    "<MAP parameter='midibase' kind='9' channel='1' number='48' device='dev-b' deviceName='Keys B' shifted='1'/>"
    "</QUORVANE_MIDI>";

// Built once per process and never deleted. The initialiser is declared first, so JUCE is up
// before the host is constructed.
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    MappingTestHost host;
};

Harness* harness = nullptr;

[[noreturn]] void fail (const juce::String& what)
{
    std::fprintf (stderr, "MappingHandleFuzz: %s\n", what.toRawUTF8());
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
    // Each input gets a new mapping restored from the baseline, so bindings never carry over
    // between inputs. The host's parameter values are shared, though, and keep whatever earlier
    // inputs left in them.
    ParameterMidiMapping mapping { harness->host.parameters, std::make_unique<NoMidiDevices>() };
    if (auto result = mapping.restore (baseline); result.failed())
        fail ("the baseline does not restore: " + result.getErrorMessage());

    size_t position = 0;
    // Once the input runs out, this returns 0 instead of reading past the end. For example, an op
    // byte that is the last byte gives length 1 + 0 % 12 = 1, the single byte 0, and source 0.
    const auto next = [&]() -> uint8_t { return position < size ? data[position++] : 0; };

    while (position < size)
    {
        // Op values 0–3, half of the eight, drive handle. Op 4 services, 5 learns, 6 sets a button
        // mode and 7 clears something.
        const auto op = next() % 8;
        if (op < 4) // the real-time path, the most common event
        {
            uint8_t bytes[12];
            // This gives 1 to 12 bytes. For example, 25 gives 1 + 25 % 12 = 2 bytes, which may be
            // a truncated or meaningless message.
            const int length = 1 + next() % (int) sizeof bytes;
            for (int i = 0; i < length; ++i)
                bytes[i] = next();
            // The source takes values 0 through numDevices + 1.
            const int source = next() % (ParameterMidiMapping::numDevices + 2);

            // The counter exists only around handle, so filling the byte buffer above is not
            // counted against it.
            AllocationCounter counter;
            mapping.handle (juce::MidiMessageMetadata (bytes, length, 0), source);
            if (counter.count() != 0 || counter.locks() != 0)
                fail ("handle allocated or locked");
        }
        else if (op == 4)
        {
            mapping.service();
            // Every host parameter must stay within [0, 1] and finite after each service, not only
            // those the baseline binds.
            for (auto* parameter : harness->host.getParameters())
                if (const float v = parameter->getValue(); ! std::isfinite (v) || v < 0.0f || v > 1.0f)
                    fail ("a parameter left its range: " + juce::String (v));
        }
        else if (op == 5)
        {
            // One byte picks both the target and whether learn has a device. For example, 7 is
            // odd, so it learns from "dev-a" for target 7 % (numSlots + 2). The target can run two
            // past the last slot.
            const int target = next();
            const bool fromDevice = (target & 1) != 0;
            mapping.beginLearn (target % (ParameterMidiMapping::numSlots + 2), fromDevice ? "dev-a" : "", fromDevice ? "Pad A" : "");
        }
        else if (op == 6)
        {
            // Unlike learn, the button mode only ever gets a valid slot.
            const int slot = next() % ParameterMidiMapping::numSlots;
            mapping.setButtonMode (slot, (next() & 1) != 0);
        }
        else
        {
            // Values 0–7 clear Shift and 8–15 cancel a learn. The other 240 values clear the
            // binding at what % numSlots.
            const auto what = next();
            if (what < 8)
                mapping.clearShift();
            else if (what < 16)
                mapping.cancelLearn();
            else
                mapping.clearBinding (what % ParameterMidiMapping::numSlots);
        }
    }

    // A final service runs before serialising.
    mapping.service();
    const auto written = mapping.serialise();
    ParameterMidiMapping copy { harness->host.parameters, std::make_unique<NoMidiDevices>() };
    // The copy starts from no restored baseline, so anything the text leaves out would show as a
    // difference. The error message is empty when only the comparison fails.
    if (auto result = copy.restore (written); result.failed() || copy.serialise() != written)
        fail ("the bindings do not survive their own serialise and restore: " + result.getErrorMessage() + "\n" + written);

    return 0;
}
