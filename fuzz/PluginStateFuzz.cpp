// The state as the VST3 and LV2 wrappers hand it over. The first byte chooses the format:
//  - VST3: the host's stream, whose end may hold the wrapper's private data (a binary tree with
//    the bypass flag, its size and "JUCEPrivateData"); the wrapper cuts that off, reads it, and
//    passes the rest to setStateInformation (the checked copy of the wrapper ignores a private
//    size that the stream cannot hold and private data other than what it writes, and so does
//    this target);
//  - LV2: a program index (an int32 atom) or the state string, decoded from the framework's
//    base64 (the checked copy refuses an empty string and a declared size its text cannot hold).
// Either restores by the processor's rules or leaves its saved state exactly as it was.
#include "presets/StateTestSupport.h"
#include "processor/Vesk8Processor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    Vesk8Processor processor { juce::PluginHostType(), juce::File() };
    juce::MemoryBlock baseline;

    Harness()
    {
        juce::Random random (1);
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        processor.currentProgram = 2;
        baseline = StateTestSupport::saveState (processor);
    }
};

Harness* harness = nullptr;

[[noreturn]] void fail (const juce::String& what)
{
    std::fprintf (stderr, "PluginStateFuzz: %s\n", what.toRawUTF8());
    std::abort();
}

// What the VST3 wrapper passes to setStateInformation, after reading its private data.
juce::MemoryBlock vst3Component (const char* data, size_t size)
{
    static const char identifier[] = "JUCEPrivateData";
    const size_t identifierSize = sizeof identifier - 1;

    if (size >= identifierSize + sizeof (juce::uint64) && std::memcmp (data + size - identifierSize, identifier, identifierSize) == 0)
    {
        juce::uint64 privateSize;
        std::memcpy (&privateSize, data + size - identifierSize - sizeof privateSize, sizeof privateSize);
        privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

        if (size >= identifierSize + 2 * sizeof (juce::uint64) && privateSize <= size - identifierSize - 2 * sizeof (juce::uint64))
        {
            size -= (size_t) privateSize + identifierSize + sizeof (juce::uint64);
            // The checked copy compares the private data with the two blocks it writes.
            for (const bool bypassed : { false, true })
            {
                juce::ValueTree written (identifier);
                written.setProperty ("Bypass", juce::var (bypassed), nullptr);
                juce::MemoryOutputStream out;
                written.writeToStream (out);
                if (out.getDataSize() == privateSize && std::memcmp (out.getData(), data + size, out.getDataSize()) == 0)
                    break;
            }
            size -= sizeof (juce::uint64);
        }
    }

    return { data, size };
}

// What the LV2 wrapper passes, or nothing when it refuses the string.
std::optional<juce::MemoryBlock> lv2State (const char* data, size_t size)
{
    if (size == 0)
        return std::nullopt;

    const juce::String text (data, size);
    const int dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 10 || ! text.substring (0, dot).containsOnly ("0123456789")
        || text.substring (0, dot).getLargeIntValue() > (juce::int64) (text.length() - dot - 1) * 3 / 4 + 3)
        return std::nullopt;

    juce::MemoryBlock block;
    block.fromBase64Encoding (text);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* bytes, size_t size)
{
    if (size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& processor = harness->processor;
    StateTestSupport::restoreState (processor, harness->baseline);
    const auto before = StateTestSupport::saveState (processor);
    const auto* data = reinterpret_cast<const char*> (bytes) + 1;
    --size;

    juce::MemoryBlock offered;
    switch (bytes[0] % 3)
    {
        case 0:
            offered = vst3Component (data, size);
            break;
        case 1:
        {
            if (size != sizeof (juce::int32))
                return 0;
            processor.setCurrentProgram (juce::readUnaligned<juce::int32> (data));
            const int program = processor.getCurrentProgram();
            if (program < 0 || program >= processor.getNumPrograms())
                fail ("program " + juce::String (program));
            return 0;
        }
        default:
            if (auto block = lv2State (data, size))
                offered = *block;
            else
                return 0;
            break;
    }

    if (offered.getSize() > 0)
        processor.setStateInformation (offered.getData(), (int) offered.getSize());

    const auto after = StateTestSupport::saveState (processor);
    if (after == before)
        return 0;

    const auto restored = Vesk8Processor::readStateDocument (offered.getData(), (int) offered.getSize());
    if (restored == nullptr)
        fail ("an unreadable blob changed the state");

    if (const auto problem = StateTestSupport::describeIncompleteRestore (processor, *restored); problem.isNotEmpty())
        fail ("partial restore: " + problem);

    return 0;
}
