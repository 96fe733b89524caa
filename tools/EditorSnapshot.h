#pragma once

#include "RenderOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Vesk8Processor;
class Vesk8Editor;
class PresetMenu;

// The plug-in's window, opened for an offline render: refreshed as its timer would refresh it
// while the audio runs, and written to a PNG file at the end. Needs no display.
class EditorSnapshot
{
public:
    // Opens the editor at the asked window size, which must lie within the editor's limits; the
    // editor's aspect ratio then decides the final size.
    static std::unique_ptr<EditorSnapshot> open (Vesk8Processor& processor, int width, int height, juce::String& error);
    ~EditorSnapshot();

    // What the processor's and the editor's timers do on a tick of the editor's 10 Hz refresh.
    void tick();

    // Opens an overlay or the preset menu over the panel, as the user would from the menu. The
    // menu is placed inside the window, so that the picture shows it.
    void showOverlay (RenderOptions::Overlay overlay);

    juce::Image capture (float displayScale);
    juce::Result write (const juce::File& file, float displayScale);

    Vesk8Editor& getEditor() noexcept { return *editor; }

private:
    explicit EditorSnapshot (Vesk8Processor& processor);
    static PresetMenu* findPresetMenu (juce::Component& parent);

    Vesk8Processor& processor;
    std::unique_ptr<Vesk8Editor> editor;
};
