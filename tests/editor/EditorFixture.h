#pragma once

#include "editor/Vesk8Editor.h"
#include "midimapping/FakeMidiInputFactory.h"
#include "processor/Vesk8Processor.h"
#include "support/DisplayCheck.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace juce
{
// The message loop's own step (Linux); tests run it to deliver what the editor posts.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Delivers every message posted so far (async clicks, modal callbacks, attachment updates).
inline void pumpMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// What a host hears from the processor: parameter values and the gestures around them.
class HostLog : public juce::AudioProcessorListener
{
public:
    struct Event
    {
        enum Kind { begin, end, value } kind;
        int index;
        float normalised;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { events.push_back ({ Event::value, index, v }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ Event::begin, index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ Event::end, index, 0.0f }); }

    int count (Event::Kind kind, int index) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.kind == kind && e.index == index ? 1 : 0;
        return n;
    }

    // Every value change of the parameter lies inside a begin ... end pair, and every begin is ended.
    bool changesAreInsideGestures (int index) const
    {
        bool open = false;
        for (const auto& e : events)
        {
            if (e.index != index)
                continue;
            if (e.kind == Event::begin)
            {
                if (open)
                    return false;
                open = true;
            }
            else if (e.kind == Event::end)
            {
                if (! open)
                    return false;
                open = false;
            }
            else if (! open)
            {
                return false;
            }
        }
        return ! open;
    }

    std::vector<Event> events;
};

// Stands in for a component's buffered image to record what the component asks to repaint: the
// whole of it, or parts. Install with setCachedComponentImage, which takes ownership.
struct RepaintRecorder : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++whole;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        ++parts;
        lastArea = area;
        return true;
    }
    void releaseResources() override {}

    int total() const noexcept { return whole + parts; }

    int whole = 0, parts = 0;
    juce::Rectangle<int> lastArea;
};

class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        presetFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvane-editor-test", "");
        processor = std::make_unique<Vesk8Processor> (juce::PluginHostType(), presetFolder,
                                                      std::make_unique<FakeMidiInputFactory> (&midiDevices));
        processor->addListener (&log);
        openEditor();
    }

    void TearDown() override
    {
        closeEditor();
        processor->removeListener (&log);
        processor.reset();
        presetFolder.deleteRecursively();
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<Vesk8Editor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->platform.isForeground = [this] { return foreground; };
        editor->platform.isKeyDown = [this] (int code) { return std::find (keysDown.begin(), keysDown.end(), code) != keysDown.end(); };
    }

    void closeEditor() { editor.reset(); }

    // On screen and holding keyboard focus, as a window the user has just clicked.
    void show()
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);
        editor->grabKeyboardFocus();
    }

    juce::Component& component (const juce::String& id) const
    {
        auto* found = find (*editor, id);
        if (found == nullptr)
            ADD_FAILURE() << "no component with id " << id;
        return *found;
    }

    template <typename T>
    T& control (const juce::String& id) const
    {
        auto* typed = dynamic_cast<T*> (&component (id));
        if (typed == nullptr)
            throw std::runtime_error (("component " + id + " has another type").toStdString());
        return *typed;
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) const { return *processor->parameters.getParameter (id); }
    float plain (const juce::String& id) const { return processor->parameters.getRawParameterValue (id)->load(); }
    int index (const juce::String& id) const { return parameter (id).getParameterIndex(); }

    void setPlain (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    static juce::MouseEvent mouse (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &target, &target, now, downPosition, now, 1, dragged);
    }

    // A press, optional drags and a release at the given points, as the mouse would deliver them.
    static void click (juce::Component& target, juce::Point<float> at, juce::ModifierKeys mods = {},
                       std::vector<juce::Point<float>> dragTo = {})
    {
        const auto down = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        target.mouseDown (mouse (target, at, at, down));
        auto last = at;
        for (auto p : dragTo)
        {
            target.mouseDrag (mouse (target, p, at, down, true));
            last = p;
        }
        target.mouseUp (mouse (target, last, at, mods, ! dragTo.empty()));
    }

    static juce::Component* find (juce::Component& parent, const juce::String& id)
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getComponentID() == id)
                return child;
            if (auto* found = find (*child, id))
                return found;
        }
        return nullptr;
    }

    juce::File presetFolder;
    FakeMidiInputFactory midiDevices; // the processor's MIDI inputs: none but those a test lists
    std::unique_ptr<Vesk8Processor> processor;
    std::unique_ptr<Vesk8Editor> editor;
    HostLog log;
    bool foreground = true;
    std::vector<int> keysDown;
};
