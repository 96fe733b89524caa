#include "FakeMidiInputFactory.h"
#include "MappingTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>

namespace
{
// Three real-time producers (a host audio thread and two device threads) send poly pressure on
// two notes each: note 10 always carries values 1 to 63, note 20 values 64 to 127. The message
// thread keeps rebinding "mod12" between the two notes and sources by restore, learn, clear and
// device reset while servicing. So any change of the parameter must fall in the band of the
// binding in force: a value from a replaced binding shows up in the wrong band. Each round then
// quiesces the producers and checks that the last value sent on the bound key arrives.
class MappingStressTest : public testing::Test
{
protected:
    static constexpr int lowNote = 10, highNote = 20, shiftNote = 100;

    struct Producer
    {
        int source;
        int channel;
        std::atomic<bool> paused { false };
        std::atomic<bool> idle { false };
        std::atomic<long> sent { 0 };
        std::mt19937 random;

        // Called on the producer's own thread only.
        std::optional<juce::MidiMessage> next()
        {
            if (paused.load())
            {
                idle.store (true);
                return std::nullopt;
            }

            idle.store (false);
            sent.fetch_add (1);
            const auto r = random();

            // Device B also plays the Shift key now and then.
            if (source == 2 && r % 97 == 0)
                return juce::MidiMessage::noteOn (channel, shiftNote, (juce::uint8) (r % 2 == 0 ? 100 : 0));

            const bool high = (r >> 8) % 2 == 0;
            const int value = high ? 64 + (int) ((r >> 9) % 64) : 1 + (int) ((r >> 9) % 63);
            return juce::MidiMessage::aftertouchChange (channel, high ? highNote : lowNote, value);
        }
    };

    static bool inHighBand (float value) { return value >= 0.5f; }

    juce::String deviceId (int source) const { return source == 0 ? juce::String() : "dev-" + juce::String (source); }

    juce::String keyAttributes (int source, int note) const
    {
        juce::String text;
        text << "kind='10' channel='" << producers[(size_t) source]->channel << "' number='" << note << "'";
        if (source > 0)
            text << " device='" << deviceId (source) << "' deviceName='Device " << source << "'";
        return text;
    }

    void pauseAll()
    {
        for (auto& p : producers)
            p->paused.store (true);
        for (auto& p : producers)
            while (! p->idle.load())
                std::this_thread::yield();
    }

    void resumeAll()
    {
        for (auto& p : producers)
            p->paused.store (false);
    }

    // One service tick, checking what it changed against the binding in force after it.
    void tick()
    {
        const float before = host.value ("mod12");
        mapping->service();
        const float after = host.value ("mod12");

        if (after == before)
            return;

        ++changes;
        const auto normal = mapping->getBindingKey (slot);
        const auto shifted = mapping->getBindingKey (slot + 70);
        // Both layers are bound to the same key, or only the normal one.
        const auto key = normal != 0 ? normal : shifted;
        ASSERT_NE (key, 0u) << "a value arrived with nothing bound";
        const bool highKey = (key & 0x7F) == (uint32_t) highNote;
        ASSERT_EQ (inHighBand (after), highKey) << "stale value " << after << " applied under " << mapping->describeKey (key);
    }

    void startGenerators()
    {
        for (int s = 1; s <= 2; ++s)
        {
            auto* producer = producers[(size_t) s].get();
            factory.find (deviceId (s))->generate ([producer] { return producer->next(); });
        }
    }

    MappingTestHost host;
    FakeMidiInputFactory factory;
    std::array<std::unique_ptr<Producer>, 3> producers; // outlives the devices that call them
    std::unique_ptr<ParameterMidiMapping> mapping;
    const int slot = MappingTestHost::indexOf ("mod12");
    long changes = 0;
};

TEST_F (MappingStressTest, ConcurrentProducersNeverApplyStaleValuesAndLoseNothing)
{
    mapping = std::make_unique<ParameterMidiMapping> (host.parameters, std::make_unique<FakeMidiInputFactory> (&factory));

    for (int s = 0; s < 3; ++s)
    {
        producers[(size_t) s] = std::make_unique<Producer>();
        producers[(size_t) s]->source = s;
        producers[(size_t) s]->channel = s + 1;
        producers[(size_t) s]->random.seed ((unsigned) (1234 + s));
    }

    // Both devices get their slots and stay open for the whole run.
    ASSERT_TRUE (mapping->restore ("<QUORVANE_MIDI version='2'>"
                                   "<MAP parameter='tune1' " + keyAttributes (1, 99) + "/>"
                                   "<MAP parameter='tune2' " + keyAttributes (2, 99) + "/>"
                                   "</QUORVANE_MIDI>").wasOk());
    mapping->service();
    ASSERT_EQ (factory.openCount(), 2);

    startGenerators();

    // Host MIDI arrives on the audio thread.
    struct AudioThread
    {
        ~AudioThread()
        {
            running.store (false);
            thread.join();
        }

        std::atomic<bool> running { true };
        std::thread thread;
    } audio;

    audio.thread = std::thread ([this, &audio] {
        auto& producer = *producers[0];
        while (audio.running.load())
        {
            if (auto message = producer.next())
                sendTo (*mapping, *message, 0);
            else
                std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    });

    const int rounds = 48;
    int learned = 0, finalChecks = 0;

    const long perRound = 25;
    for (int round = 0; round < rounds && ! HasFatalFailure(); ++round)
    {
        std::array<long, 3> sentBefore {};
        for (const auto& p : producers)
            sentBefore[(size_t) p->source] = p->sent.load();

        const int source = round % 3;
        const int note = (round / 3) % 2 == 0 ? highNote : lowNote;
        const juce::String keep = "<MAP parameter='tune1' " + keyAttributes (1, 99) + "/><MAP parameter='tune2' " + keyAttributes (2, 99) + "/>";

        switch (round % 4)
        {
            case 0:
            case 2:
                ASSERT_TRUE (mapping->restore ("<QUORVANE_MIDI version='2'>"
                                               "<SHIFT kind='9' channel='3' number='100' device='dev-2' deviceName='Device 2'/>"
                                               "<MAP parameter='mod12' " + keyAttributes (source, note) + "/>"
                                               "<MAP parameter='mod12' shifted='1' " + keyAttributes (source, note) + "/>"
                                               + keep + "</QUORVANE_MIDI>").wasOk());
                break;

            case 1:
            {
                mapping->clearBinding (slot + 70);
                mapping->clearBinding (slot);
                ASSERT_TRUE (mapping->beginLearn (slot + 1, deviceId (source), "Device " + juce::String (source)).wasOk());

                const auto deadline = juce::Time::getMillisecondCounter() + 5000;
                while (mapping->getLearnTarget() != 0 && juce::Time::getMillisecondCounter() < deadline)
                {
                    tick();
                    std::this_thread::sleep_for (std::chrono::microseconds (300));
                }
                ASSERT_EQ (mapping->getLearnTarget(), 0) << "the learn never completed";
                ++learned;
                break;
            }

            default:
                mapping->resetDevices();
                startGenerators(); // the reopened devices are new
                break;
        }

        // Tick while the producers run, until each has sent its share of this round: a loaded
        // machine may starve them for a while, and the round must still see them at work.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        for (int t = 0; ! HasFatalFailure(); ++t)
        {
            const bool allSent = std::all_of (producers.begin(), producers.end(), [&] (const auto& p) {
                return p->sent.load() - sentBefore[(size_t) p->source] >= perRound;
            });
            if ((t >= 12 && allSent) || juce::Time::getMillisecondCounter() > deadline)
                break;
            tick();
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }

        // Quiesce, release Shift, then the last value sent on the bound key must arrive.
        pauseAll();
        sendTo (*mapping, juce::MidiMessage::noteOff (3, shiftNote), 2);
        tick();
        ASSERT_FALSE (mapping->isShiftHeld());

        const auto key = mapping->getBindingKey (slot);
        ASSERT_NE (key, 0u);
        const int boundSource = (int) (key >> 16) & 0xFF;
        const int boundNote = (int) (key & 0x7F);
        const int last = boundNote == highNote ? 64 + round : 1 + round;
        const auto message = juce::MidiMessage::aftertouchChange (producers[(size_t) boundSource]->channel, boundNote, last);

        if (boundSource == 0)
        {
            sendTo (*mapping, message, 0);
        }
        else
        {
            auto* device = factory.find (deviceId (boundSource));
            ASSERT_NE (device, nullptr);
            device->send (message);
            device->waitUntilIdle();
        }

        tick();
        EXPECT_EQ (host.value ("mod12"), (float) (last * 129) / 16383.0f) << "round " << round;
        ++finalChecks;
        resumeAll();
    }

    EXPECT_EQ (finalChecks, rounds);
    EXPECT_EQ (learned, rounds / 4);
    EXPECT_GT (changes, rounds) << "the producers hardly reached the parameter";
    for (const auto& p : producers)
        EXPECT_GE (p->sent.load(), rounds * perRound) << "producer " << p->source << " hardly ran";
    EXPECT_EQ (host.changesOutsideGestures, 0);
}
} // namespace

namespace
{
// Burns a few hundred nanoseconds to a few microseconds, so that two threads meet at every
// point of each other's steps over many rounds.
void spin (unsigned int count)
{
    for (volatile unsigned int i = 0; i < count; i = i + 1)
    {
    }
}
} // namespace

// A momentary note held on the audio thread and released there at the moment the message thread
// replaces its binding: whichever side comes first, the parameter must fall back to 0 on the
// next tick and never stay at the velocity.
TEST_F (MappingStressTest, ANoteReleasedWhileItsBindingIsReplacedLeavesItsParameterAtZero)
{
    mapping = std::make_unique<ParameterMidiMapping> (host.parameters, std::make_unique<FakeMidiInputFactory> (&factory));
    const juce::String bound = "<QUORVANE_MIDI version='2'><MAP parameter='mod12' kind='9' channel='1' number='40'/></QUORVANE_MIDI>";

    std::atomic<int> go { 0 }, released { 0 };
    std::atomic<bool> finished { false };

    struct Joined
    {
        ~Joined()
        {
            finished.store (true);
            thread.join();
        }

        std::atomic<bool>& finished;
        std::thread thread;
    } audio { finished, {} };

    audio.thread = std::thread ([&] {
        std::mt19937 random (7);
        for (int round = 1;; ++round)
        {
            while (go.load() < round)
                if (finished.load())
                    return;

            spin (random() % 3000);
            sendTo (*mapping, noteOff (1, 40), 0);
            released.store (round);
        }
    });

    std::mt19937 random (8);
    const int rounds = 4000;
    int stuck = 0;

    for (int round = 1; round <= rounds && ! HasFatalFailure(); ++round)
    {
        ASSERT_TRUE (mapping->restore (bound).wasOk());
        sendTo (*mapping, noteOn (1, 40, 100), 0);
        mapping->service();
        ASSERT_EQ (host.value ("mod12"), (float) (100 * 129) / 16383.0f);

        go.store (round);
        spin (random() % 3000);
        switch (round % 3)
        {
            case 0: mapping->clearBinding (slot); break;
            case 1: mapping->clearAll(); break;
            default: ASSERT_TRUE (mapping->restore (bound).wasOk()); break;
        }

        while (released.load() < round)
            std::this_thread::yield();

        mapping->service();
        stuck += host.value ("mod12") != 0.0f ? 1 : 0;
    }

    EXPECT_EQ (stuck, 0) << "rounds that left the parameter at the velocity, of " << rounds;
    EXPECT_EQ (host.changesOutsideGestures, 0);
}
