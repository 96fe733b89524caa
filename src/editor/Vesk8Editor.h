#pragma once

#include "PanelBackground.h"
#include "PanelCanvas.h"
#include "PanelLayout.h"
#include "SectionFrame.h"
#include "VeskLookAndFeel.h"
#include "dialogs/FileChooserRequest.h"
#include "dialogs/PresetActions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class Vesk8Processor;
class SensorPad;
class SignalDisplay;
class VeskKnob;
class PresetMenu;
class OptionsPanel;
class AboutPanel;

// The plug-in's window: the 1240 x 1113 panel scaled uniformly to the window, every control bound
// to its parameter by id, refreshed at 10 Hz from the values the audio thread publishes. Holds no
// sound state of its own. Message thread only.
class Vesk8Editor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    static constexpr int minimumWidth = 600, minimumHeight = 539;
    static constexpr int maximumWidth = 1600, maximumHeight = 1436;
    static constexpr int defaultWidth = 1000, defaultHeight = 898;

    explicit Vesk8Editor (Vesk8Processor&);
    ~Vesk8Editor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;

    void refreshVisuals();
    void syncUiOptions();
    void releaseTouches();
    void refreshPresetLibrary() { presetActions->refreshLibrary(); }
    void refreshProgramSelection() { presetActions->refreshSelection(); }
    void handlePresetAction (int id) { presetActions->run (id); }

    // The overlays, created on first use and hidden afterwards, never rebuilt.
    void showOptions();
    void showAbout();

    // What the editor asks of the platform; tests replace these.
    struct Platform
    {
        std::function<bool (int keyCode)> isKeyDown = [] (int code) { return juce::KeyPress::isKeyCurrentlyDown (code); };
        std::function<bool()> isForeground = [] { return juce::Process::isForegroundProcess(); };
        // Opens the preset and mapping-file choosers.
        FileChooserRequest::Launcher chooseFile = FileChooserRequest::launchNative;
        // Shows a folder in the system's file browser.
        std::function<void (const juce::File&)> revealToUser = [] (const juce::File& folder) { folder.revealToUser(); };
    };
    Platform platform;

    // Where the canvas is drawn in the editor as it is now sized: fitted whole and centred.
    PanelLayout::CanvasPlacement getCanvasPlacement() const noexcept;
    float getCanvasScale() const noexcept { return getCanvasPlacement().scale; }
    const juce::Image& getBackgroundCache() const noexcept { return backgroundCache; }
    juce::AlertWindow* getPresetPrompt() const noexcept { return presetActions->getPrompt(); }
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }
    OptionsPanel* getOptionsPanel() const noexcept { return optionsPanel.get(); }
    AboutPanel* getAboutPanel() const noexcept { return aboutPanel.get(); }
    const DocumentTransfer& getDocumentTransfer() const noexcept { return presetActions->getDocumentTransfer(); }
    SectionFrame& getSection (PanelLayout::Section section) const { return *sections[(size_t) section]; }
    const std::vector<UserPresets::Preset>& getUserPresetList() const noexcept { return presetActions->getUserPresetList(); }

    // The keys of a US keyboard that play pad n (1 to 8): its digit and the digit's shifted character.
    static int padForKey (int keyCode);

    void timerCallback() override;

private:
    void buildPanel();
    void addControl (PanelLayout::Section, std::unique_ptr<juce::Component>, juce::Rectangle<int>);
    void latchAll();
    bool focusIsInside() const;
    void followHostWindow();

    std::function<void()> audioSettingsAction;
    Vesk8Processor& processor;
    VeskLookAndFeel lookAndFeel;
    PanelCanvas canvas;
    juce::Image backgroundCache;
    juce::String hostText;
    int lastPeakLevel = -1;
    PanelBackground::Frames sections;
    std::vector<std::unique_ptr<juce::Component>> controls;
    std::array<SensorPad*, 8> pads {};
    std::array<bool, 8> keyHeld {};
    PresetMenu* presetMenu = nullptr;
    SignalDisplay* signalDisplay = nullptr;
    VeskKnob* lfoRateKnobA = nullptr;
    VeskKnob* lfoRateKnobB = nullptr;
    juce::TextButton* latchAllButton = nullptr;
    juce::Label* hostLabel = nullptr;
    std::unique_ptr<PresetActions> presetActions;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<OptionsPanel> optionsPanel;
    std::unique_ptr<AboutPanel> aboutPanel;
    juce::Label* lfoOutputLabel = nullptr;
    bool chartShown = true;
    bool panelBuilt = false;
    int windowMismatchTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vesk8Editor)
};
