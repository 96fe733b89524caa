/*
 * Builds the options overlay: the option toggles, the quality choice and the MIDI mapping
 * controls, all wired to the processor's flags and its midiMapping. Each handler writes to the
 * processor or the mapping and then calls refresh, which reads everything back into the controls
 * without sending notifications. A 10 Hz timer also calls refresh, so a learn finished by a
 * controller shows. The control box's ids are parameter indices plus one; layerSlot adds
 * numParameters for the shifted layer, and a learn target is that slot plus one, with 0 meaning no
 * learn and shiftTarget meaning the Shift button.
 */
#include "OptionsPanel.h"

#include "../VeskLookAndFeel.h"
#include "../../midimapping/MappingFile.h"
#include "../../processor/ParameterIDs.h"
#include "../../processor/Vesk8Processor.h"

namespace
{
// Combo box ids start at 1 because a combo box uses id 0 for "nothing selected".
constexpr int hostMidiItem = 1, firstDeviceItem = 2;
constexpr int dialItem = 1, buttonItem = 2;
constexpr int normalLayerItem = 1, shiftedLayerItem = 2;
// The kind that refresh reads from bits 12 to 15 of a binding key; it marks a CC binding, the only
// kind whose behaviour can still be chosen.
constexpr int controllerKind = 11;
// Quality items in the order of Engine::Quality, from 1.
constexpr int firstQualityItem = 1;
} // namespace

OptionsPanel::OptionsPanel (Vesk8Processor& p, std::function<void()> audioSettingsAction) : processor (p)
{
    setComponentID ("options");
    setTitle ("Options");
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    tooltipsToggle.setComponentID ("enableTooltips");
    lfoChartToggle.setComponentID ("showLfoChart");
    audioSettingsButton.setComponentID ("audioSettings");
    qualityBox.setComponentID ("quality");
    controlBox.setComponentID ("mappingControl");
    deviceBox.setComponentID ("mappingDevice");
    behaviourBox.setComponentID ("mappingBehaviour");
    layerBox.setComponentID ("mappingLayer");
    learnShiftButton.setComponentID ("mappingLearnShift");
    clearShiftButton.setComponentID ("mappingClearShift");
    learnButton.setComponentID ("mappingLearn");
    clearButton.setComponentID ("mappingClear");

    qualityBox.setTitle ("Quality");
    // Each id is the enum value plus firstQualityItem; qualityChosen subtracts it again and
    // refresh adds it.
    qualityBox.addItem ("Eco", firstQualityItem + (int) Engine::Quality::eco);
    qualityBox.addItem ("Standard", firstQualityItem + (int) Engine::Quality::standard);
    qualityBox.addItem ("High", firstQualityItem + (int) Engine::Quality::high);
    qualityBox.setTooltip ("Oversampling: Eco halves it to save processor time, High doubles it for the cleanest "
                           "high notes. Saved with the project.");
    controlBox.setTitle ("Control");
    deviceBox.setTitle ("MIDI input");
    behaviourBox.setTitle ("CC behavior");
    layerBox.setTitle ("Layer");

    // An id is the index into ParameterIDs::all plus one, so index 0 is id 1; a missing or unnamed
    // parameter gets no item, which leaves a gap in the ids rather than shifting the later ones.
    for (size_t i = 0; i < ParameterIDs::all.size(); ++i)
        if (auto* parameter = processor.parameters.getParameter (ParameterIDs::all[i]))
            if (const auto name = parameter->getName (100); name.isNotEmpty())
                controlBox.addItem (name, (int) i + 1);
    // Without a notification, so that construction runs no selectionChanged.
    controlBox.setSelectedId (1, juce::dontSendNotification);

    layerBox.addItem ("Normal layer", normalLayerItem);
    layerBox.addItem ("Shifted layer", shiftedLayerItem);
    layerBox.setSelectedId (normalLayerItem, juce::dontSendNotification);

    behaviourBox.addItem ("Dial/fader (pickup)", dialItem);
    behaviourBox.addItem ("Button (toggle)", buttonItem);

    // The audio-settings button is left out here; it is added hidden below and shown only when an
    // action was passed in.
    for (auto* c : std::initializer_list<juce::Component*> { &tooltipsToggle, &lfoChartToggle, &qualityBox, &controlBox, &deviceBox, &behaviourBox,
                                                             &layerBox, &learnShiftButton, &clearShiftButton, &learnButton,
                                                             &cancelLearnButton, &clearButton, &clearAllButton, &saveMappingsButton,
                                                             &loadMappingsButton, &refreshDevicesButton, &doneButton })
        addAndMakeVisible (*c);

    audioSettingsButton.onClick = audioSettingsAction;
    addChildComponent (audioSettingsButton);
    audioSettingsButton.setVisible (audioSettingsAction != nullptr);

    label (qualityLabel, "Quality");
    label (titleLabel, "OPTIONS");
    label (mappingTitleLabel, "MIDI MAPPING");
    label (controlLabel, "Control");
    label (inputLabel, "MIDI input");
    label (behaviourLabel, "CC behavior");
    label (bindingLabel, "Unmapped");
    label (helpLabel, "Select input, Learn Shift, then press a momentary note/CC button (optional).\n"
                      "Choose layer/control and CC behavior, then Learn. Dials/faders use pickup.");
    label (statusLabel, {});
    // This also makes the empty status line inaccessible from the start.
    showStatus ({});
    label (shiftLabel, "Shift");
    label (shiftBindingLabel, "Unmapped");
    shiftBindingLabel.setComponentID ("mappingShiftBinding");
    // These fonts must be set after label(), which gives every label the 12-point mono font.
    titleLabel.setFont (VeskLookAndFeel::headingFont (22.0f));
    mappingTitleLabel.setFont (VeskLookAndFeel::headingFont (18.0f));
    helpLabel.setFont (VeskLookAndFeel::monoFont (11.0f));

    // Captured by reference in the handlers below, through the processor reference the panel
    // already holds.
    auto& mapping = processor.midiMapping;

    tooltipsToggle.onClick = [this] { optionToggled(); };
    lfoChartToggle.onClick = [this] { optionToggled(); };
    qualityBox.onChange = [this] { qualityChosen(); };
    layerBox.onChange = [this] { selectionChanged(); };
    controlBox.onChange = [this] { selectionChanged(); };
    deviceBox.onChange = [this] { selectionChanged(); };

    // The chosen behaviour is stored as the slot's button mode; with no control chosen, only
    // refresh runs, and it puts the box back to what the mapping says.
    behaviourBox.onChange = [this, &mapping] {
        if (const int slot = layerSlot(); slot >= 0)
            mapping.setButtonMode (slot, behaviourBox.getSelectedId() == buttonItem);
        refresh();
    };

    learnShiftButton.onClick = [this] { learn (ParameterMidiMapping::shiftTarget); };
    // With no control chosen, layerSlot is -1 and nothing is armed.
    learnButton.onClick = [this] {
        if (layerSlot() < 0)
        {
            showStatus ("Select a control first.");
            refresh();
            return;
        }
        // The target is the slot plus one, so that 0 stays free for "not learning". For example,
        // parameter 3 on the shifted layer is slot 3 + numParameters, and its target is 4 +
        // numParameters.
        learn (layerSlot() + 1);
    };

    clearShiftButton.onClick = [this, &mapping] {
        mapping.clearShift();
        refresh();
    };

    cancelLearnButton.onClick = [this, &mapping] {
        mapping.cancelLearn();
        refresh();
    };

    clearButton.onClick = [this, &mapping] {
        mapping.cancelLearn();
        if (const int slot = layerSlot(); slot >= 0)
            mapping.clearBinding (slot);
        refresh();
    };

    clearAllButton.onClick = [this] { confirmClearAll(); };

    saveMappingsButton.onClick = [this] { chooseMappingFile (true); };
    loadMappingsButton.onClick = [this] { chooseMappingFile (false); };

    // The selected input is kept across the relisting by its identifier; the mapping's devices are
    // reset only after the list is rebuilt, and the status line is cleared.
    refreshDevicesButton.onClick = [this, &mapping] {
        mapping.cancelLearn();
        refreshDevices();
        mapping.resetDevices();
        showStatus ({});
        refresh();
    };

    // Any pending learn is dropped before the owner is told to close the panel.
    doneButton.onClick = [this, &mapping] {
        mapping.cancelLearn();
        if (onClose)
            onClose();
    };

    refreshDevices();
    refresh();
    setSize (panelWidth, panelHeight);
    startTimerHz (10);
}

OptionsPanel::~OptionsPanel()
{
    // The timer stops first so that no refresh runs during teardown. A pending learn is cancelled
    // so that the mapping is not left armed for a panel that is gone. The confirmation and the
    // chooser are destroyed here; their callbacks check a SafePointer.
    stopTimer();
    processor.midiMapping.cancelLearn();
    confirmation.reset();
    chooser.reset();
}

void OptionsPanel::confirmClearAll()
{
    // Every binding of both layers goes at once, and a project keeps no other copy: ask first.
    confirmation = std::make_unique<juce::AlertWindow> ("Clear All Mappings",
                                                        "Remove every MIDI mapping of both layers and the Shift button?",
                                                        juce::MessageBoxIconType::NoIcon, this);
    confirmation->setTitle ("Clear All Mappings");
    confirmation->setLookAndFeel (&getLookAndFeel());
    confirmation->addButton ("Clear All", 1, juce::KeyPress (juce::KeyPress::returnKey));
    confirmation->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<OptionsPanel> safePanel (this);
    // Result 1 is the Clear All button (Return) and 0 is Cancel (Escape). The callback can run
    // after the panel is gone, hence the SafePointer. The false means the alert is not deleted on
    // dismissal, because the confirmation pointer owns it.
    confirmation->enterModalState (true, juce::ModalCallbackFunction::create ([safePanel] (int result) {
                                       if (safePanel == nullptr)
                                           return;

                                       safePanel->confirmation.reset();
                                       if (result == 1)
                                       {
                                           safePanel->processor.midiMapping.clearAll();
                                           safePanel->refresh();
                                       }
                                   }),
                                   false);
}

void OptionsPanel::label (juce::Label& target, const juce::String& text)
{
    target.setText (text, juce::dontSendNotification);
    target.setFont (VeskLookAndFeel::monoFont (12.0f));
    target.setColour (juce::Label::textColourId, juce::Colour (VeskLookAndFeel::amber));
    target.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (target);
}

void OptionsPanel::showStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
    // An empty status line is nothing to read out.
    statusLabel.setAccessible (text.isNotEmpty());
}

int OptionsPanel::selectedParameter() const
{
    const int id = controlBox.getSelectedId();
    // Ids 1 to numParameters map to indices 0 to numParameters - 1. For example, id 5 gives 4,
    // while id 0 (no selection) or an out-of-range id gives -1.
    return id >= 1 && id <= ParameterMidiMapping::numParameters ? id - 1 : -1;
}

int OptionsPanel::layerSlot() const
{
    const int parameter = selectedParameter();
    if (parameter < 0)
        return -1;
    // Normal-layer slots are 0 to numParameters - 1 and shifted-layer slots are numParameters to 2
    // * numParameters - 1.
    return parameter + (layerBox.getSelectedId() == shiftedLayerItem ? ParameterMidiMapping::numParameters : 0);
}

juce::MidiDeviceInfo OptionsPanel::selectedInput() const
{
    // Host MIDI has id 1, which gives index -1 and so a default MidiDeviceInfo with an empty
    // identifier and name. Device ids index devices as it was at the last refreshDevices.
    const int index = deviceBox.getSelectedId() - firstDeviceItem;
    return index >= 0 && index < devices.size() ? devices.getReference (index) : juce::MidiDeviceInfo();
}

void OptionsPanel::optionToggled()
{
    // Both flags are stored from their toggles, whichever one was clicked.
    processor.tooltipsEnabled.store (tooltipsToggle.getToggleState());
    processor.lfoChartVisible.store (lfoChartToggle.getToggleState());
    // The options are saved with the project, so the host must know it changed.
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    if (onOptionsChanged)
        onOptionsChanged();
}

void OptionsPanel::qualityChosen()
{
    const int index = qualityBox.getSelectedId() - firstQualityItem;
    // An id outside eco to high, such as the one for no selection, changes nothing.
    if (index >= (int) Engine::Quality::eco && index <= (int) Engine::Quality::high)
        processor.setQuality ((Engine::Quality) index);
}

void OptionsPanel::selectionChanged()
{
    // A pending learn was armed for what was chosen before.
    processor.midiMapping.cancelLearn();
    showStatus ({});
    refresh();
}

void OptionsPanel::learn (int target)
{
    const auto input = selectedInput();
    // For host MIDI, the identifier and name are empty. The result's error message, which is empty
    // on success, replaces the status line.
    const auto result = processor.midiMapping.beginLearn (target, input.identifier, input.name);
    showStatus (result.getErrorMessage());
    refresh();
}

void OptionsPanel::refresh()
{
    auto& mapping = processor.midiMapping;
    // Every setter here uses dontSendNotification; otherwise refresh would fire the change
    // handlers, and selectionChanged would cancel the very learn it is showing.
    tooltipsToggle.setToggleState (processor.tooltipsEnabled.load(), juce::dontSendNotification);
    lfoChartToggle.setToggleState (processor.lfoChartVisible.load(), juce::dontSendNotification);
    qualityBox.setSelectedId (firstQualityItem + (int) processor.getQuality(), juce::dontSendNotification);

    const int parameter = selectedParameter();
    const int slot = layerSlot();
    bool button = false, choosable = false;
    // Behaviour applies only to a switch parameter; every other control shows the dial behaviour
    // with the box disabled.
    if (parameter >= 0 && mapping.isSwitch (parameter))
    {
        const auto key = mapping.getBindingKey (slot);
        // With no binding (key 0), the stored button mode decides; otherwise the key's toggleFlag
        // bit does.
        button = key == 0 ? mapping.getButtonMode (slot) : (key & ParameterMidiMapping::toggleFlag) != 0;
        // A note on a switch is always a toggle; only a CC (or nothing yet) leaves a choice.
        choosable = key == 0 || (int) ((key >> 12) & 0xF) == controllerKind;
    }
    behaviourBox.setSelectedId (button ? buttonItem : dialItem, juce::dontSendNotification);
    behaviourBox.setEnabled (choosable);

    const int target = mapping.getLearnTarget();
    // While Shift is being learned, the line shows that it is waiting; otherwise it describes the
    // Shift key and adds " (held)" while Shift is down, which the timer keeps current.
    const auto shiftText = target == ParameterMidiMapping::shiftTarget
                               ? juce::String ("Waiting for Shift button...")
                               : mapping.describeKey (mapping.getShiftKey()) + (mapping.isShiftHeld() ? " (held)" : "");
    // The text is set only when it differs, since this runs ten times a second; the tooltip
    // repeats the text.
    if (shiftBindingLabel.getText() != shiftText)
    {
        shiftBindingLabel.setText (shiftText, juce::dontSendNotification);
        shiftBindingLabel.setTooltip (shiftText);
    }

    // A target from 1 to below shiftTarget is a binding learn; a Shift learn is shown on the Shift
    // line instead, and with no control chosen the binding reads "Unmapped".
    const auto bindingText = target >= 1 && target < ParameterMidiMapping::shiftTarget
                                 ? juce::String ("Waiting for MIDI on the selected input...")
                             : slot < 0 ? juce::String ("Unmapped")
                                        : mapping.describeKey (mapping.getBindingKey (slot));
    if (bindingLabel.getText() != bindingText)
        bindingLabel.setText (bindingText, juce::dontSendNotification);

    // Any learn, of a binding or of Shift, disables both Learn buttons until it completes or is
    // cancelled.
    const bool learning = target != 0;
    learnButton.setEnabled (! learning);
    learnShiftButton.setEnabled (! learning);
    cancelLearnButton.setEnabled (learning);

    // A mapping error overwrites the status on every refresh, so the timer keeps it showing; with
    // no error, the status is left as it is.
    if (const auto error = mapping.getLastError(); error.isNotEmpty())
        showStatus (error);
}

void OptionsPanel::refreshDevices()
{
    // Read before devices is replaced, because selectedInput indexes the old list.
    const auto remembered = selectedInput().identifier;
    devices = processor.midiMapping.availableDevices();

    // The box is cleared without a notification so that selectionChanged does not run and cancel a
    // learn.
    deviceBox.clear (juce::dontSendNotification);
    deviceBox.addItem ("Host MIDI / standalone routing", hostMidiItem);
    int selected = hostMidiItem;
    for (int i = 0; i < devices.size(); ++i)
    {
        const auto& device = devices.getReference (i);
        // An unnamed device is skipped, but the others keep ids based on their list index, so that
        // id minus firstDeviceItem still indexes devices. For example, device 3 gets id 5.
        if (device.name.isEmpty())
            continue;

        deviceBox.addItem (device.name, i + firstDeviceItem);
        // When the remembered device is no longer listed, host MIDI stays selected; host MIDI's
        // empty identifier never matches.
        if (remembered.isNotEmpty() && device.identifier == remembered)
            selected = i + firstDeviceItem;
    }
    deviceBox.setSelectedId (selected, juce::dontSendNotification);
}

void OptionsPanel::timerCallback()
{
    // A learn completed by a controller shows within a tick.
    if (isShowing())
        refresh();
}

void OptionsPanel::chooseMappingFile (bool save)
{
    // The save patterns offer only the current extension; the load patterns also offer the legacy
    // one, separated by a semicolon.
    processor.midiMapping.cancelLearn();

    FileChooserRequest request;
    request.title = save ? "Save MIDI Mappings" : "Load MIDI Mappings";
    request.initialFile = MappingFile::getDefaultFile (processor.userPresets.getDirectory());
    request.patterns = save ? juce::String ("*") + MappingFile::extension
                            : juce::String ("*") + MappingFile::extension + ";*" + MappingFile::legacyExtension;
    request.saving = save;
    request.parent = this;

    // A cancel yields an empty file, which is ignored, as is an answer that arrives after the
    // panel has gone.
    chooseFile (chooser, request, [safe = juce::Component::SafePointer<OptionsPanel> (this), save] (const juce::File& file) {
        if (safe != nullptr && file != juce::File())
            safe->mappingFileChosen (file, save);
    });
}

void OptionsPanel::mappingFileChosen (const juce::File& chosen, bool save)
{
    // On save, the chosen file passes through withDefaultExtension. A file whose extension is not
    // accepted is refused with a status message before anything is read or written.
    const auto file = save ? MappingFile::withDefaultExtension (chosen) : chosen;
    const auto accepted = save ? juce::String (MappingFile::extension)
                               : juce::String (MappingFile::extension) + ";" + MappingFile::legacyExtension;
    if (! file.hasFileExtension (accepted))
    {
        showStatus (MappingFile::wrongExtension);
        return;
    }

    auto& mapping = processor.midiMapping;
    // The error message, which is empty on success, becomes the status line.
    const auto result = save ? MappingFile::save (mapping, file) : MappingFile::load (mapping, file);
    showStatus (result.getErrorMessage());
    refresh();
}

void OptionsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (VeskLookAndFeel::popupBackground));
    g.setColour (juce::Colour (VeskLookAndFeel::amber));
    g.drawRect (getLocalBounds(), 1);

    // Draws a divider at y 147, between the quality row (which ends at 133) and the MIDI mapping
    // title (at 165), inset 24 pixels each side; it is skipped when nothing would be left to draw.
    if (getWidth() > 48)
    {
        g.setColour (juce::Colour (0xff34363a));
        g.fillRect (24, 147, getWidth() - 48, 1);
    }
}

void OptionsPanel::resized()
{
    statusLabel.setFont (VeskLookAndFeel::monoFont (11.0f));
    shiftBindingLabel.setFont (VeskLookAndFeel::monoFont (11.0f));

    // The layout is fixed for panelWidth: rows run from x 24 to 654.
    titleLabel.setBounds (24, 15, 500, 32);
    tooltipsToggle.setBounds (24, 62, 285, 32);
    lfoChartToggle.setBounds (340, 62, 300, 32);
    audioSettingsButton.setBounds (24, 105, 220, 28);
    qualityLabel.setBounds (340, 106, 80, 26);
    qualityBox.setBounds (420, 105, 234, 28);
    mappingTitleLabel.setBounds (24, 165, 600, 25);
    helpLabel.setBounds (24, 197, 630, 32);
    shiftLabel.setBounds (24, 236, 100, 26);
    learnShiftButton.setBounds (124, 236, 105, 28);
    clearShiftButton.setBounds (239, 236, 90, 28);
    shiftBindingLabel.setBounds (339, 236, 315, 28);
    controlLabel.setBounds (24, 274, 100, 26);
    controlBox.setBounds (124, 274, 350, 28);
    layerBox.setBounds (486, 274, 168, 28);
    inputLabel.setBounds (24, 310, 100, 26);
    deviceBox.setBounds (124, 310, 530, 28);
    behaviourLabel.setBounds (24, 346, 100, 26);
    behaviourBox.setBounds (124, 346, 530, 28);
    bindingLabel.setBounds (24, 382, 630, 24);
    learnButton.setBounds (24, 413, 100, 30);
    cancelLearnButton.setBounds (134, 413, 130, 30);
    clearButton.setBounds (274, 413, 90, 30);
    clearAllButton.setBounds (374, 413, 110, 30);
    refreshDevicesButton.setBounds (494, 413, 160, 30);
    statusLabel.setBounds (24, 447, 630, 32);
    saveMappingsButton.setBounds (24, 490, 170, 32);
    loadMappingsButton.setBounds (204, 490, 170, 32);
    doneButton.setBounds (544, 490, 110, 32);
}

std::unique_ptr<juce::AccessibilityHandler> OptionsPanel::createAccessibilityHandler()
{
    // Announced as a dialog window, so that assistive tools treat the overlay as one.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::dialogWindow);
}
