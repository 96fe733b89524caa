#include "EditorFixture.h"

#include "editor/SensorPad.h"
#include "editor/SignalDisplay.h"
#include "editor/VeskKnob.h"
#include "editor/dialogs/PresetMenu.h"
#include "processor/ParameterIDs.h"
#include "support/AllocationCounter.h"
#include "OfflineRenderer.h"

#include <cmath>
#include <thread>

using Vesk8EditorTest = EditorFixture;

TEST_F (Vesk8EditorTest, OpensAtItsDefaultSizeAndScalesTheCanvasUniformlyWithinItsLimits)
{
    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 898);
    EXPECT_FLOAT_EQ (editor->getCanvasScale(), 1000.0f / 1240.0f);

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 600);
    EXPECT_EQ (constrainer->getMinimumHeight(), 539);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1600);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1436);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1240.0 / 1113.0);

    for (const auto size : { juce::Point<int> (600, 539), juce::Point<int> (1600, 1436) })
    {
        editor->setSize (size.x, size.y);
        EXPECT_FLOAT_EQ (editor->getCanvasScale(), (float) size.x / 1240.0f);
        // The canvas covers the window: its bottom edge lands within a pixel of the window's.
        auto* canvas = editor->getChildComponent (0);
        const auto covered = juce::Point<float> (1240.0f, 1113.0f).transformedBy (canvas->getTransform());
        EXPECT_NEAR (covered.x, (float) size.x, 0.01f);
        EXPECT_NEAR (covered.y, (float) size.y, 1.0f);
    }
}

// Hosts may give the window any size, whatever it asked for.
TEST_F (Vesk8EditorTest, AnyWindowSizeShowsTheWholePanelCentredAndClicksFollowWhereItIsDrawn)
{
    struct Case
    {
        int width, height;
        float scale;
        int x, y;
    };
    editor->setVisible (true); // hit-testing finds only what is visible
    const float largest = 1600.0f / 1240.0f;
    const Case cases[] = {
        { 1000, 898, 1000.0f / 1240.0f, 0, 0 },     // the panel's proportions, to within a pixel
        { 1000, 897, 897.0f / 1113.0f, 0, 0 },      // a pixel short of them: fitted by the height
        { 1200, 600, 600.0f / 1113.0f, 266, 0 },    // wider than the panel
        { 600, 1400, 600.0f / 1240.0f, 0, 431 },    // taller
        { 400, 400, 400.0f / 1240.0f, 0, 20 },      // below the smallest window: smaller still
        { 2000, 1000, 1000.0f / 1113.0f, 443, 0 },  // wider than the largest window, fitted by the height
        { 1700, 1500, largest, 50, 32 },            // beyond the largest window: at its scale
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        editor->setSize (c.width, c.height);
        const auto placed = editor->getCanvasPlacement();
        EXPECT_FLOAT_EQ (placed.scale, c.scale);
        EXPECT_EQ (placed.x, c.x);
        EXPECT_EQ (placed.y, c.y);

        // The whole canvas is drawn inside the window, where it is placed.
        auto& canvas = *editor->getChildComponent (0);
        const auto drawn = editor->getLocalArea (&canvas, canvas.getLocalBounds().toFloat());
        EXPECT_NEAR (drawn.getX(), (float) c.x, 0.01f);
        EXPECT_NEAR (drawn.getY(), (float) c.y, 0.01f);
        EXPECT_NEAR (drawn.getWidth(), 1240.0f * c.scale, 0.01f);
        EXPECT_TRUE (editor->getLocalBounds().toFloat().expanded (0.5f).contains (drawn)) << drawn.toString();

        // A click lands on what is drawn under it: the middle of every pad finds that pad.
        for (int n = 1; n <= 8; ++n)
        {
            auto& pad = component ("sensor" + juce::String (n));
            const auto centre = editor->getLocalPoint (&pad, pad.getLocalBounds().getCentre());
            EXPECT_TRUE (editor->getLocalBounds().contains (centre)) << n;
            EXPECT_EQ (editor->getComponentAt (centre), &pad) << n;
        }
    }
}

// A plug-in wrapper holds the editor in a component of its window's size. A host that leaves its
// window as it was after the editor asked for another size (a drag of the corner grip) gets the
// editor back at the window's size once it has had time to answer; the standalone application's
// window places the editor itself.
TEST (Vesk8EditorInAWrapper, AfterTheHostHadTimeToAnswerTheEditorTakesTheSizeOfItsWindow)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        juce::AudioProcessor::WrapperType type;
        bool follows;
    };
    for (const auto& c : { Case { juce::AudioProcessor::wrapperType_VST3, true }, Case { juce::AudioProcessor::wrapperType_LV2, true },
                           Case { juce::AudioProcessor::wrapperType_Standalone, false } })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (c.type));
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvane-wrapper-test", "");
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.type);
        Vesk8Processor processor (juce::PluginHostType(), folder, std::make_unique<FakeMidiInputFactory>());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        std::unique_ptr<Vesk8Editor> editor (dynamic_cast<Vesk8Editor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);

        juce::Component window;
        window.setSize (1000, 898);
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
        const auto ticks = [&] (int n) {
            for (int i = 0; i < n; ++i)
                editor->timerCallback();
        };

        // The grip asks for more room; while the button is held nothing moves under the pointer.
        editor->setSize (1200, 1077);
        const auto held = juce::ModifierKeys::currentModifiers;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        ticks (5);
        juce::ModifierKeys::currentModifiers = held;
        EXPECT_EQ (editor->getWidth(), 1200);

        // Released: the host has two ticks to answer, and does not.
        ticks (2);
        EXPECT_EQ (editor->getWidth(), 1200);
        ticks (1);
        EXPECT_EQ (editor->getBounds(), c.follows ? window.getLocalBounds() : juce::Rectangle<int> (0, 0, 1200, 1077));

        // A host that answers in time keeps the size asked for.
        editor->setSize (1100, 987);
        ticks (1);
        window.setSize (1100, 987);
        ticks (5);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1100, 987));

        // A wrapper that fits the editor to a window off the panel's proportions through the
        // resize limits, as JUCE's LV2 wrapper does, leaves it larger than the window, or off its
        // origin; the editor then takes the window.
        for (const auto constrainedFrom : { juce::Rectangle<int> (0, 0, 1200, 898), juce::Rectangle<int> (0, -40, 1200, 898) })
        {
            window.setSize (1200, 898);
            editor->setBoundsConstrained (constrainedFrom);
            const auto constrained = editor->getBounds();
            ASSERT_NE (constrained, window.getLocalBounds());
            ticks (3);
            EXPECT_EQ (editor->getBounds(), c.follows ? window.getLocalBounds() : constrained) << constrainedFrom.toString();
        }

        window.removeFromDesktop();
        editor.reset();
        folder.deleteRecursively();
    }
}

TEST_F (Vesk8EditorTest, EveryParameterHasExactlyOneControlInsideItsFrame)
{
    // The pads carry both their sensor and their latch; every other parameter has a control of its own.
    juce::StringArray bound;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto id = child->getProperties()["parameterID"].toString(); id.isNotEmpty())
            {
                bound.add (id);
                if (auto latch = child->getProperties()["latchParameterID"].toString(); latch.isNotEmpty())
                    bound.add (latch);

                // Every control lies inside the section frame that holds it.
                EXPECT_TRUE (child->getParentComponent()->getLocalBounds().contains (child->getBounds())) << id;
            }
            collect (*child);
        }
    };
    collect (*editor);

    // Seventy controls' worth of ids, none twice: every parameter is on the panel once.
    EXPECT_EQ (bound.size(), (int) ParameterIDs::all.size());
    for (const char* id : ParameterIDs::all)
        EXPECT_TRUE (bound.contains (id)) << id << " has no control";
}

TEST_F (Vesk8EditorTest, TheSectionFramesStandWhereThePanelPutsThem)
{
    for (int s = 0; s < PanelLayout::numSections; ++s)
    {
        const auto section = (PanelLayout::Section) s;
        EXPECT_EQ (editor->getSection (section).getBounds(), PanelLayout::frameBounds (section)) << s;
        EXPECT_EQ (editor->getSection (section).getTitle(), juce::String (PanelLayout::titles[(size_t) s]));
    }

    // A control is placed in canvas units, relative to its frame.
    EXPECT_EQ (component ("volume").getBounds(), juce::Rectangle<int> (1050 - 928, 159 - 96, 136, 112));
    EXPECT_EQ (component ("sensor8").getBounds(), juce::Rectangle<int> (44 + 146 * 7 - 28, 861 - 814, 130, 146));
    EXPECT_EQ (component ("modsrc78").getBounds(), juce::Rectangle<int> (210 + 900 - 928, 477 - 464, 92, 58));
}

TEST_F (Vesk8EditorTest, TheRefreshShowsHostTempoAndQuantisedOutputPeak)
{
    struct Case
    {
        double bpm;
        const char* text;
    };
    for (const auto& c : { Case { 0.0, "HOST: -- BPM" }, Case { 120.0, "HOST: 120.0 BPM" }, Case { 97.26, "HOST: 97.3 BPM" } })
    {
        processor->hostBpm.store (c.bpm);
        editor->refreshVisuals();
        EXPECT_EQ (control<juce::Label> ("hostTempo").getText(), c.text) << c.bpm;
    }

    struct PeakCase
    {
        float peak;
        double shown;
    };
    auto& distortion = editor->getSection (PanelLayout::distortion);
    for (const auto& c : { PeakCase { 0.0f, 0.0 }, PeakCase { 0.2f, 0.2 }, PeakCase { 1.0f, 1.0 } })
    {
        processor->outputPeakLevel.store (c.peak);
        editor->refreshVisuals();
        EXPECT_NEAR ((double) distortion.getProperties()["outputPeak"], c.shown, 1.0e-6);
    }

    // A change that stays within one of the light's 129 levels does not touch the frame.
    processor->outputPeakLevel.store (0.0f);
    editor->refreshVisuals();
    distortion.getProperties().set ("outputPeak", -1.0);
    processor->outputPeakLevel.store (0.01f); // 3 x 0.01 is still under the floor of 0.15
    editor->refreshVisuals();
    EXPECT_EQ ((double) distortion.getProperties()["outputPeak"], -1.0);
}

TEST_F (Vesk8EditorTest, LatchAllLatchesEveryVoiceAndWhenAllAreLatchedReleasesThem)
{
    auto& button = control<juce::TextButton> ("latchAll");
    setPlain ("latch3", 1.0f);
    editor->refreshVisuals();
    EXPECT_EQ (button.getButtonText(), "LATCH ALL VOICES");
    log.events.clear();

    button.triggerClick();
    pumpMessages();
    for (int n = 1; n <= 8; ++n)
    {
        const auto id = "latch" + juce::String (n);
        EXPECT_EQ (plain (id), 1.0f) << id;
        EXPECT_EQ (log.count (HostLog::Event::begin, index (id)), 1) << id;
        EXPECT_TRUE (log.changesAreInsideGestures (index (id))) << id;
    }

    editor->refreshVisuals();
    EXPECT_EQ (button.getButtonText(), "RELEASE ALL VOICES");

    button.triggerClick();
    pumpMessages();
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ (plain ("latch" + juce::String (n)), 0.0f);
    editor->refreshVisuals();
    EXPECT_EQ (button.getButtonText(), "LATCH ALL VOICES");
}

// Latch notes from MIDI reach the latch parameters whether or not the window is open: through the
// editor's refresh while it is, through the processor's timer while it is not.
TEST_F (Vesk8EditorTest, MidiLatchNotesReachTheLatchParametersWithTheEditorOpenOrClosed)
{
    show();
    processor->setPlayConfigDetails (2, 2, 48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (4, 256);
    const int base = juce::roundToInt (plain ("midibase"));

    const auto sendLatchNote = [&] (int voice) {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, base - 12 + voice - 1, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, base - 12 + voice - 1), 10);
        buffer.clear();
        processor->processBlock (buffer, midi);
    };

    sendLatchNote (2);
    processor->timerCallback(); // with a window open, the processor leaves the toggles to it
    EXPECT_EQ (plain ("latch2"), 0.0f);
    editor->timerCallback();
    EXPECT_EQ (plain ("latch2"), 1.0f);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("latch2")));

    closeEditor();
    sendLatchNote (4);
    processor->timerCallback();
    EXPECT_EQ (plain ("latch4"), 1.0f);
    processor->releaseResources();
}

TEST_F (Vesk8EditorTest, KeysOneToEightAndTheirShiftedCharactersPlayThePads)
{
    show();
    struct Case
    {
        int keyCode;
        juce::ModifierKeys mods;
        const char* sensor;
        float pressure;
    };
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    for (const auto& c : { Case { '1', {}, "sensor1", 0.75f }, Case { '8', {}, "sensor8", 0.75f }, Case { '3', shift, "sensor3", 0.35f },
                           Case { '!', shift, "sensor1", 0.35f }, Case { '@', shift, "sensor2", 0.35f }, Case { '*', shift, "sensor8", 0.35f } })
    {
        keysDown = { c.keyCode };
        EXPECT_TRUE (editor->keyPressed (juce::KeyPress (c.keyCode, c.mods, 0)));
        EXPECT_FLOAT_EQ (plain (c.sensor), c.pressure) << (char) c.keyCode;

        keysDown.clear();
        EXPECT_TRUE (editor->keyStateChanged (false));
        EXPECT_EQ (plain (c.sensor), 0.0f) << (char) c.keyCode;
        EXPECT_TRUE (log.changesAreInsideGestures (index (c.sensor)));
    }

    // Other keys and keys with a command modifier are left to the host.
    for (const auto& key : { juce::KeyPress ('9'), juce::KeyPress ('a'), juce::KeyPress ('1', juce::ModifierKeys::ctrlModifier, 0),
                             juce::KeyPress ('1', juce::ModifierKeys::altModifier, 0),
                             juce::KeyPress ('1', juce::ModifierKeys::commandModifier, 0) })
    {
        EXPECT_FALSE (editor->keyPressed (key)) << key.getTextDescription();
        EXPECT_EQ (plain ("sensor1"), 0.0f);
    }
    EXPECT_FALSE (editor->keyStateChanged (false)); // nothing held, nothing consumed
}

TEST_F (Vesk8EditorTest, AHeldKeyEndsOnlyWhenNeitherItsDigitNorItsShiftedCharacterIsDown)
{
    show();
    keysDown = { '1', '!' };
    editor->keyPressed (juce::KeyPress ('!', juce::ModifierKeys::shiftModifier, 0));
    EXPECT_FLOAT_EQ (plain ("sensor1"), 0.35f);

    keysDown = { '!' };
    editor->keyStateChanged (false);
    EXPECT_FLOAT_EQ (plain ("sensor1"), 0.35f);

    // An auto-repeat without Shift raises the touch; the gesture stays the same one.
    editor->keyPressed (juce::KeyPress ('1'));
    EXPECT_FLOAT_EQ (plain ("sensor1"), 0.75f);

    keysDown.clear();
    editor->keyStateChanged (false);
    EXPECT_EQ (plain ("sensor1"), 0.0f);
    EXPECT_EQ (log.count (HostLog::Event::begin, index ("sensor1")), 1);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("sensor1")));
}

TEST_F (Vesk8EditorTest, KeysTypedIntoATextFieldNeverPlayAPad)
{
    ASSERT_TRUE (displayAvailable());
    show();
    juce::TextEditor field;
    editor->addAndMakeVisible (field);
    field.setBounds (0, 0, 100, 20);
    field.setWantsKeyboardFocus (true);
    field.grabKeyboardFocus();
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), &field);

    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('2')));
    EXPECT_EQ (plain ("sensor2"), 0.0f);
    editor->removeChildComponent (&field);
}

TEST_F (Vesk8EditorTest, FocusLossLeavingTheForegroundAndHidingReleaseEveryHeldPadWithinOneTick)
{
    ASSERT_TRUE (displayAvailable());
    show();
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), editor.get()) << "the test needs a display that gives focus";

    const auto holdThree = [&] {
        keysDown = { '1' };
        editor->keyPressed (juce::KeyPress ('1'));
        auto& pad = control<SensorPad> ("sensor5");
        pad.pressTouch (0, { 60.0f, 70.0f }, {});
        pad.pressTouch (1, { 60.0f, 70.0f }, juce::ModifierKeys::shiftModifier);
        control<SensorPad> ("sensor7").setKeyboardPressure (0.35f);
        EXPECT_EQ (plain ("sensor1"), 0.75f);
        EXPECT_EQ (plain ("sensor5"), 0.75f);
        EXPECT_EQ (plain ("sensor7"), 0.35f);
    };

    const auto expectAllReleased = [&] (const char* why) {
        for (const char* id : { "sensor1", "sensor5", "sensor7" })
        {
            EXPECT_EQ (plain (id), 0.0f) << why << " " << id;
            EXPECT_TRUE (log.changesAreInsideGestures (index (id))) << why << " " << id;
            EXPECT_FALSE (control<SensorPad> (id).isGestureOpen()) << why << " " << id;
        }
    };

    // Held while the window has focus and the host is in front: the tick changes nothing.
    holdThree();
    editor->timerCallback();
    EXPECT_EQ (plain ("sensor5"), 0.75f);

    foreground = false;
    editor->timerCallback();
    expectAllReleased ("another application in front");
    foreground = true;

    holdThree();
    juce::TextButton elsewhere;
    elsewhere.addToDesktop (0);
    elsewhere.setVisible (true);
    elsewhere.grabKeyboardFocus();
    editor->timerCallback();
    expectAllReleased ("focus moved to another window");
    elsewhere.removeFromDesktop();

    show();
    holdThree();
    editor->setVisible (false);
    expectAllReleased ("window hidden");
}

TEST_F (Vesk8EditorTest, TheLfoChartOptionMovesTheRateKnobsAndRestartsTheChartFlat)
{
    auto& rateA = control<VeskKnob> ("lfofreqa");
    auto& chart = control<SignalDisplay> ("lfoDisplay");
    const auto frame = PanelLayout::frameBounds (PanelLayout::hyperLfo);

    // Off by default: no chart, larger and lower knobs, and the audio thread not asked to publish.
    EXPECT_FALSE (chart.isVisible());
    EXPECT_EQ ((int) rateA.getProperties()["diameter"], 58);
    EXPECT_EQ (rateA.getBounds(), juce::Rectangle<int> (158 - frame.getX(), 169 - frame.getY(), 90, 102));
    EXPECT_FALSE (processor->engine.lfoDisplayEnabled.load());

    processor->lfoChartVisible.store (true);
    processor->engine.lfoDisplayValue.store (0.25f);
    editor->refreshVisuals();
    EXPECT_TRUE (chart.isVisible());
    EXPECT_EQ ((int) rateA.getProperties()["diameter"], 36);
    EXPECT_EQ (rateA.getBounds(), juce::Rectangle<int> (158 - frame.getX(), 162 - frame.getY(), 90, 74));
    EXPECT_EQ (control<VeskKnob> ("lfofreqb").getBounds().getX(), 280 - frame.getX());
    EXPECT_TRUE (processor->engine.lfoDisplayEnabled.load());
    for (int age = 0; age < SignalDisplay::historySize; ++age)
        EXPECT_EQ (chart.getSample (age), 0.25f) << age;

    processor->lfoChartVisible.store (false);
    editor->refreshVisuals();
    EXPECT_FALSE (chart.isVisible());
    EXPECT_FALSE (processor->engine.lfoDisplayEnabled.load());
}

TEST_F (Vesk8EditorTest, TheTooltipsOptionCreatesAndRemovesTheTooltipWindow)
{
    EXPECT_NE (editor->getTooltipWindow(), nullptr);

    processor->tooltipsEnabled.store (false);
    editor->refreshVisuals();
    EXPECT_EQ (editor->getTooltipWindow(), nullptr);

    processor->tooltipsEnabled.store (true);
    editor->refreshVisuals();
    EXPECT_NE (editor->getTooltipWindow(), nullptr);
}

TEST_F (Vesk8EditorTest, ClosingTheWindowMidDragEndsTheKnobsGestureAndReleasesHeldPads)
{
    show();
    auto& knob = control<VeskKnob> ("dlymix");
    knob.mouseDown (mouse (knob, { 40.0f, 40.0f }, { 40.0f, 40.0f }));
    knob.mouseDrag (mouse (knob, { 40.0f, 10.0f }, { 40.0f, 40.0f }, juce::ModifierKeys::leftButtonModifier, true));
    control<SensorPad> ("sensor2").pressTouch (0, { 60.0f, 70.0f }, {});
    control<SensorPad> ("sensor2").moveTouch (0, 40.0f);

    closeEditor();
    EXPECT_EQ (log.count (HostLog::Event::begin, index ("dlymix")), 1);
    EXPECT_EQ (log.count (HostLog::Event::end, index ("dlymix")), 1);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("dlymix")));
    EXPECT_EQ (plain ("sensor2"), 0.0f);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("sensor2")));
    EXPECT_EQ (processor->getActiveEditor(), nullptr);
    EXPECT_FALSE (processor->engine.lfoDisplayEnabled.load());
}

// A host may open and close the window any number of times while the audio runs; the audio
// thread never waits for it, never allocates for it, and the published values keep flowing.
TEST_F (Vesk8EditorTest, OpeningAndClosingTheWindowWhileAudioRunsNeverDisturbsTheAudioThread)
{
    closeEditor();
    processor->setPlayConfigDetails (2, 2, 48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    processor->parameters.getParameter ("latch1")->setValueNotifyingHost (1.0f);
    processor->lfoChartVisible.store (true);

    std::atomic<bool> stop { false };
    std::atomic<long> allocations { 0 }, blocks { 0 }; // allocations and locks
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (4, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            AllocationCounter counter;
            processor->processBlock (buffer, midi);
            allocations += counter.count() + counter.locks();
            ++blocks;
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        openEditor();
        show();
        for (int t = 0; t < 3; ++t)
        {
            editor->timerCallback();
            juce::Thread::sleep (2);
        }
        closeEditor();
    }

    stop.store (true);
    audio.join();
    EXPECT_GT (blocks.load(), 20);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_GT (processor->engine.voiceLevels[0].load(), 0.5f); // the latched voice sounded throughout
    processor->releaseResources();
}
