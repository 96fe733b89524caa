#pragma once

#include "DocumentTransfer.h"
#include "FileChooserRequest.h"
#include "TitledComboBox.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Vesk8Processor;

// The overlay of the preset menu's "Options..." action: the tooltips and LFO chart options, the
// rendering quality, an optional audio-settings button, and the front end of the controller mapping (learn, Shift,
// button behaviour, devices, mapping files). Message thread only; it edits the processor's mapping
// and option flags and nothing else.
class OptionsPanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int panelWidth = 680, panelHeight = 550;

    // The button for the audio-settings action shows only when there is one.
    OptionsPanel (Vesk8Processor& processor, std::function<void()> audioSettingsAction);
    ~OptionsPanel() override;

    std::function<void()> onOptionsChanged;
    std::function<void()> onClose;
    // Opens the mapping-file chooser.
    FileChooserRequest::Launcher chooseFile = FileChooserRequest::launchNative;

    // Brings every control up to date from the processor and the mapping.
    void refresh();
    // Lists the input devices again, keeping the chosen one when it is still there.
    void refreshDevices();
    void chooseMappingFile (bool save);

    // The status line: the last action's message, or the device error.
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getBindingText() const { return bindingLabel.getText(); }
    const DocumentTransfer& getDocumentTransfer() const noexcept { return documentTransfer; }
    // The open "Clear All" confirmation, if any.
    juce::AlertWindow* getConfirmation() const noexcept { return confirmation.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void timerCallback() override;
    void label (juce::Label& target, const juce::String& text);
    void showStatus (const juce::String& text);

    // The chosen parameter's index, or -1 when none is chosen.
    int selectedParameter() const;
    // Its slot in the chosen layer, or -1.
    int layerSlot() const;
    // The chosen input; host MIDI has an empty identifier.
    juce::MidiDeviceInfo selectedInput() const;

    void optionToggled();
    void qualityChosen();
    void selectionChanged();
    void learn (int target);
    void mappingFileChosen (const juce::File& file, bool save);
    void confirmClearAll();

    Vesk8Processor& processor;

    juce::ToggleButton tooltipsToggle { "Enable tooltips" }, lfoChartToggle { "Show LFO chart" };
    juce::TextButton audioSettingsButton { "Audio Settings..." };
    TitledComboBox qualityBox, controlBox, deviceBox, behaviourBox, layerBox;
    juce::TextButton learnShiftButton { "Learn Shift" }, clearShiftButton { "Clear Shift" }, learnButton { "Learn" },
        cancelLearnButton { "Cancel Learn" }, clearButton { "Clear" }, clearAllButton { "Clear All" },
        saveMappingsButton { "Save Mappings..." }, loadMappingsButton { "Load Mappings..." },
        refreshDevicesButton { "Refresh Devices" }, doneButton { "Done" };

    juce::Label qualityLabel, titleLabel, mappingTitleLabel, controlLabel, inputLabel, behaviourLabel, bindingLabel, helpLabel,
        statusLabel, shiftLabel, shiftBindingLabel;

    juce::Array<juce::MidiDeviceInfo> devices; // as listed at the last device refresh
    std::unique_ptr<juce::FileChooser> chooser;
    DocumentTransfer documentTransfer;
    std::unique_ptr<juce::AlertWindow> confirmation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionsPanel)
};
