/*
 * Builds the whole instrument panel on a fixed-size canvas that is scaled into whatever size the
 * editor has, and drives it from a 10 Hz timer. buildPanel makes one SectionFrame per layout
 * section and places every control in its frame; controls owns them all, while raw pointers keep
 * the ones updated later. Each tick the timer follows the host window, applies pending latch
 * toggles, refreshes meters, chart, tempo text and peak light, and releases held pads once focus
 * leaves the editor. Keys 1 to 8 and their shifted characters press pads in keyPressed and release
 * them in keyStateChanged, which asks the platform which keys are still down. The options and
 * about overlays are created on first use.
 */
#include "Vesk8Editor.h"

#include "BoundChoice.h"
#include "BoundInteger.h"
#include "SensorPad.h"
#include "SignalDisplay.h"
#include "TempoSyncSwitch.h"
#include "VeskKnob.h"
#include "VeskSwitch2.h"
#include "VeskSwitch3.h"
#include "WindowManagerAtoms.h"
#include "dialogs/AboutPanel.h"
#include "dialogs/OptionsPanel.h"
#include "dialogs/PresetMenu.h"
#include "../processor/Vesk8Processor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// The characters Shift gives the digit keys 1 to 8 on a US keyboard; they play the same pads.
constexpr int shiftedDigits[] = { '!', '@', '#', '$', '%', '^', '&', '*' };

// Added to the end of both CV source tooltips.
constexpr const char* cvTooltipTail =
    " In Ableton Live, enabling either CV source uses the routed input for CV instead of EXT IN audio.";

// Canvas rectangles of the two LFO rate knobs, with the chart shown and hidden.
constexpr int rateKnobY[] = { 162, 169 };
constexpr int rateKnobHeight[] = { 74, 102 };
// Index 0 applies while the chart is shown, index 1 while it is hidden; syncUiOptions moves the
// two rate knobs between these.
constexpr int rateKnobDiameter[] = { 36, 58 };

bool allLatched (juce::AudioProcessorValueTreeState& state)
{
    // Reads latch1 to latch8 directly; a single value below 0.5 returns false.
    for (int n = 1; n <= 8; ++n)
        if (state.getRawParameterValue ("latch" + juce::String (n))->load() < 0.5f)
            return false;
    return true;
}
} // namespace

Vesk8Editor::Vesk8Editor (Vesk8Processor& p) : juce::AudioProcessorEditor (p), processor (p)
{
    // Before the first window this plug-in opens: a host's window is created after its editor.
    WindowManagerAtoms::create();

    setOpaque (true);
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    setTitle ("Quorvane");
    // A screen reader sees the controls as this window's children, in the panel's reading order.
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    addAndMakeVisible (canvas);
    // The canvas holds every section frame; its paint draws the frames' artwork through the cached
    // background.
    canvas.onPaint = [this] (juce::Graphics& g) { PanelBackground::paint (g, backgroundCache, sections); };

    buildPanel();
    // resized ignores every call until this is set, so the setSize below does the first layout.
    panelBuilt = true;
    // Applies the tooltip and chart options before the first layout; with the chart hidden, the
    // rate knobs take their larger row.
    syncUiOptions();

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) PanelLayout::canvasWidth / (double) PanelLayout::canvasHeight);
    setSize (defaultWidth, defaultHeight);

    startTimerHz (10);
}

Vesk8Editor::~Vesk8Editor()
{
    // The timer stops first, so no tick reaches members that are being torn down.
    stopTimer();
    // Tells the engine no editor shows the chart any more.
    processor.engine.lfoDisplayEnabled.store (false);
    optionsPanel.reset();
    aboutPanel.reset();
    tooltipWindow.reset();
    presetActions.reset();
    // Touches are released while the pads still exist, so every open gesture ends before the pad
    // pointers are cleared.
    releaseTouches();
    pads.fill (nullptr);

    // The controls are destroyed newest first, in the reverse order of creation.
    while (! controls.empty())
        controls.pop_back();

    // The look-and-feel is cleared after every child that used it is gone.
    setLookAndFeel (nullptr);
}

int Vesk8Editor::padForKey (int keyCode)
{
    // Digits map straight to pads; each shifted character maps through the table, so '#' gives pad
    // 3. Any other key gives 0, meaning no pad.
    if (keyCode >= '1' && keyCode <= '8')
        return keyCode - '0';

    for (int n = 0; n < 8; ++n)
        if (keyCode == shiftedDigits[n])
            return n + 1;

    return 0;
}

void Vesk8Editor::addControl (PanelLayout::Section section, std::unique_ptr<juce::Component> component, juce::Rectangle<int> area)
{
    // Every control except the chart is buffered to an image; the chart changes on each tick.
    if (dynamic_cast<SignalDisplay*> (component.get()) == nullptr)
        component->setBufferedToImage (true);

    const auto frame = PanelLayout::frameBounds (section);
    // Areas are given in canvas coordinates; taking away the frame's origin makes them
    // frame-local, so a control at canvas x 158 in a frame starting at x 40 sits at 118.
    component->setBounds (area - frame.getPosition());
    sections[(size_t) section]->addAndMakeVisible (*component);
    controls.push_back (std::move (component));
}

void Vesk8Editor::buildPanel()
{
    using namespace PanelLayout;
    auto& state = processor.parameters;
    const auto parameter = [&state] (const juce::String& id) -> juce::RangedAudioParameter& {
        auto* p = state.getParameter (id);
        // A misspelt parameter ID is caught here in debug builds.
        jassert (p != nullptr);
        return *p;
    };

    for (int s = 0; s < numSections; ++s)
    {
        sections[(size_t) s] = std::make_unique<SectionFrame> (titles[(size_t) s]);
        sections[(size_t) s]->setBounds (frameBounds ((Section) s));
        // The header frame is marked to draw no artwork.
        if (s == header)
            sections[(size_t) s]->getProperties().set ("transparent", true);
        canvas.addAndMakeVisible (*sections[(size_t) s]);
    }

    const auto knob = [&] (Section section, const juce::String& id, const juce::String& caption,
                           juce::Rectangle<int> area, int diameter) {
        auto k = std::make_unique<VeskKnob> (parameter (id), caption, diameter);
        // Ownership moves to controls through addControl; the raw pointer is returned for controls
        // the editor changes later.
        auto* raw = k.get();
        addControl (section, std::move (k), area);
        return raw;
    };

    const auto lever = [&] (Section section, const juce::String& id, const juce::String& upper,
                            const juce::String& lower, juce::Rectangle<int> area, bool upIsOn) {
        auto& p = parameter (id);
        auto s = std::make_unique<VeskSwitch2> (p, upper, lower, upIsOn);
        // fmstruct gets a tooltip of its own; every other lever names its parameter and how to
        // work it.
        s->setTooltip (id == "fmstruct"
                           ? juce::String ("FM Structure\nUp: 34 to 56 and 78 to 12, joining all voices into one FM loop.\n"
                                           "Down: two separate loops. Click to toggle; drag to set.")
                           : p.getName (100) + "\nClick to toggle; drag up or down to set.");
        addControl (section, std::move (s), area);
    };

    const auto label = [&] (Section section, const juce::String& text, juce::Rectangle<int> area, float size) {
        auto l = std::make_unique<juce::Label> (juce::String(), text);
        l->setFont (VeskLookAndFeel::monoFont (size));
        l->setColour (juce::Label::textColourId, juce::Colour (0xff9a9a9a));
        l->setJustificationType (juce::Justification::centred);
        l->setInterceptsMouseClicks (false, false);
        auto* raw = l.get();
        addControl (section, std::move (l), area);
        return raw;
    };

    // Hyper LFO
    lfoRateKnobA = knob (hyperLfo, "lfofreqa", "FREQ A", { 158, rateKnobY[0], 90, rateKnobHeight[0] }, rateKnobDiameter[0]);
    // The rate knob also gets its sync parameter and the host BPM; refreshVisuals calls
    // refreshTempoSync on it every tick.
    lfoRateKnobA->setTempoSync (parameter ("lfosynca"), processor.hostBpm);
    addControl (hyperLfo, std::make_unique<TempoSyncSwitch> (parameter ("lfosynca"), "SYNC A"), { 158, 128, 90, 32 });
    lfoRateKnobB = knob (hyperLfo, "lfofreqb", "FREQ B", { 280, rateKnobY[0], 90, rateKnobHeight[0] }, rateKnobDiameter[0]);
    lfoRateKnobB->setTempoSync (parameter ("lfosyncb"), processor.hostBpm);
    addControl (hyperLfo, std::make_unique<TempoSyncSwitch> (parameter ("lfosyncb"), "SYNC B"), { 280, 128, 90, 32 });
    lever (hyperLfo, "lfoandor", "AND", "OR", { 58, 137, 66, 70 }, true);
    lever (hyperLfo, "lfolink", "LINK", "OFF", { 58, 216, 66, 70 }, true);

    auto chart = std::make_unique<SignalDisplay>();
    chart->setTooltip ("Live Hyper LFO voice output. Approximately 3 seconds of history, sampled at the editor refresh rate. "
                       "Fast LFOs may alias in this display.");
    // The pointer is taken before the move into controls.
    signalDisplay = chart.get();
    addControl (hyperLfo, std::move (chart), { 154, 240, 232, 40 });
    lfoOutputLabel = label (hyperLfo, "LFO OUTPUT", { 154, 280, 232, 14 }, 9.0f);

    // Mod delay
    knob (modDelay, "dlymod1", "MOD 1", { 442, 134, 86, 76 }, 38);
    knob (modDelay, "dlymod2", "MOD 2", { 537, 134, 86, 76 }, 38);
    knob (modDelay, "dlytime1", "TIME 1", { 442, 214, 86, 76 }, 38);
    knob (modDelay, "dlytime2", "TIME 2", { 537, 214, 86, 76 }, 38);
    knob (modDelay, "dlyfb", "FEEDBACK", { 634, 169, 90, 102 }, 58);
    knob (modDelay, "dlymix", "MIX", { 733, 169, 88, 102 }, 58);
    lever (modDelay, "dlyself", "SELF", "LFO", { 838, 132, 66, 74 }, true);
    lever (modDelay, "dlytrisq", "SQR", "TRI", { 838, 214, 66, 74 }, true);

    // Distortion
    label (distortion, "OUTPUT", { 1092, 108, 88, 18 }, 9.0f);
    knob (distortion, "distdrive", "DRIVE", { 941, 134, 88, 76 }, 38);
    knob (distortion, "distmix", "MIX", { 941, 214, 88, 76 }, 38);
    knob (distortion, "volume", "VOLUME", { 1050, 159, 136, 112 }, 70);

    // Cross-modulation and drone holds
    knob (crossModulation, "hold1234", "HOLD 1-4", { 62, 352, 100, 88 }, 48);
    knob (crossModulation, "pitch1234", "PITCH 1-4", { 248, 352, 100, 88 }, 48);
    lever (crossModulation, "fmstruct", "34", "78", { 432, 350, 104, 94 }, true);
    lever (crossModulation, "totalfb", "TOTAL FB", "OFF", { 558, 358, 104, 80 }, true);
    lever (crossModulation, "vibrato", "VIBRATO", "OFF", { 696, 358, 100, 80 }, true);
    knob (crossModulation, "pitch5678", "PITCH 5-8", { 856, 352, 100, 88 }, 48);
    knob (crossModulation, "hold5678", "HOLD 5-8", { 1092, 352, 100, 88 }, 48);

    // Voices, pair by pair
    for (int i = 0; i < 4; ++i)
    {
        // Pair i sits 300 pixels further right and holds voices 2i+1 and 2i+2: i = 1 gives voices
        // 3 and 4 at dx 300.
        const auto section = (Section) (voices12 + i);
        const juce::String pair (pairNumbers[(size_t) i]);
        const int dx = 300 * i;
        const int first = 2 * i + 1, second = 2 * i + 2;

        auto& source = parameter ("modsrc" + pair);
        auto selector = std::make_unique<VeskSwitch3> (source);
        selector->setTooltip (source.getName (100) + "\nUp: Voices. Middle: Off. Down: LFO/CV. "
                                                     "Click a position or its label to select directly; drag to select.");
        addControl (section, std::move (selector), { 210 + dx, 477, 92, 58 });

        knob (section, "mod" + pair, "MOD", { 57 + dx, 546, 92, 88 }, 46);
        knob (section, "sharp" + pair, "SHARP", { 193 + dx, 546, 92, 88 }, 46);
        knob (section, "tune" + juce::String (first), "TUNE " + juce::String (first), { 47 + dx, 637, 106, 112 }, 68);
        knob (section, "tune" + juce::String (second), "TUNE " + juce::String (second), { 187 + dx, 637, 106, 112 }, 68);
        // Only the FAST levers pass false for upIsOn.
        lever (section, "fast" + pair, "SLOW", "FAST", { 122 + dx, 755, 96, 32 }, false);
    }

    // Pads
    for (int n = 1; n <= 8; ++n)
    {
        // Pad n uses sensor n, latch n and the level of voice n-1 for its envelope.
        auto pad = std::make_unique<SensorPad> (n, parameter ("sensor" + juce::String (n)), parameter ("latch" + juce::String (n)),
                                                processor.engine.voiceLevels[(size_t) (n - 1)]);
        pads[(size_t) (n - 1)] = pad.get();
        // Pads sit 146 pixels apart and are 130 wide, from x 44.
        addControl (PanelLayout::pads, std::move (pad), { 44 + 146 * (n - 1), 861, 130, 146 });
    }
    label (PanelLayout::pads, "KEYS 1-8: TOUCH / SHIFT: LIGHT / DRAG: PRESSURE", { 390, 826, 480, 24 }, 10.0f);

    auto latchButton = std::make_unique<juce::TextButton> ("LATCH ALL VOICES");
    latchButton->setComponentID ("latchAll");
    latchButton->setTooltip ("Latch all eight voices at full pressure. Click again when all are latched to release them.");
    latchButton->setWantsKeyboardFocus (false);
    latchButton->onClick = [this] { latchAll(); };
    latchAllButton = latchButton.get();
    addControl (PanelLayout::pads, std::move (latchButton), { 978, 826, 218, 25 });

    // Footer
    knob (footer, "extingain", "EXT IN", { 37, 1040, 80, 66 }, 30);
    knob (footer, "holdgate", "HOLD GATE", { 127, 1040, 92, 66 }, 30);
    addControl (footer,
                std::make_unique<BoundChoice> (parameter ("cvvoices"), "CV VOICES",
                                               juce::String ("Pitch modulation from the left sidechain channel. Select LFO/CV on a pair "
                                                             "and raise its MOD.")
                                                   + cvTooltipTail),
                { 254, 1045, 180, 58 });
    addControl (footer,
                std::make_unique<BoundChoice> (parameter ("cvdelay"), "CV DELAY",
                                               juce::String ("Delay-time modulation from the right sidechain channel. Raise delay MOD 1/2.")
                                                   + cvTooltipTail),
                { 460, 1045, 180, 58 });
    auto baseNote = std::make_unique<BoundInteger> (parameter ("midibase"));
    baseNote->getSlider().setTooltip ("MIDI sensor base note. MIDI triggers sensors; it does not set oscillator pitch.");
    addControl (footer, std::move (baseNote), { 688, 1045, 110, 58 });
    lever (footer, "character", "NOISE & BLEED", "OFF", { 849, 1039, 130, 68 }, true);
    label (footer, "MIDI TRIGGERS SENSORS", { 1000, 1056, 192, 18 }, 10.0f);
    label (footer, "TUNE SETS PITCH", { 1000, 1076, 192, 18 }, 10.0f);

    // Header
    auto host = std::make_unique<juce::Label> (juce::String(), "HOST: -- BPM");
    host->setComponentID ("hostTempo");
    host->setFont (VeskLookAndFeel::monoFont (13.0f));
    host->setColour (juce::Label::textColourId, juce::Colour (VeskLookAndFeel::mint));
    host->setJustificationType (juce::Justification::centred);
    host->setInterceptsMouseClicks (false, false);
    hostLabel = host.get();
    addControl (header, std::move (host), { 978, 14, 226, 28 });
    label (header, "PROGRAM", { 474, 14, 86, 28 }, 13.0f);

    auto menu = std::make_unique<PresetMenu>();
    menu->setTooltip ("Factory and user presets. Open this menu to save, update, rename, delete, import or export a patch. "
                      "* means unsaved edits.");
    presetMenu = menu.get();
    addControl (header, std::move (menu), { 566, 12, 350, 32 });

    // PresetActions gets the editor's callbacks: release touches, open options or about, choose a
    // file and reveal a folder, the last two through platform.
    presetActions = std::make_unique<PresetActions> (
        processor, *presetMenu,
        PresetActions::Window {
            *this, lookAndFeel, [this] { releaseTouches(); },
            [this] (int action) {
                if (action == PresetMenu::options)
                    showOptions();
                else
                    showAbout();
            },
            [this] (std::unique_ptr<juce::FileChooser>& holder, const FileChooserRequest& request, FileChooserRequest::Callback answer) {
                platform.chooseFile (holder, request, std::move (answer));
            },
            [this] (const juce::File& folder) { platform.revealToUser (folder); } });
    // The box outlives its actions for a moment while the editor closes.
    presetMenu->onChange = [this] {
        if (presetActions != nullptr)
            presetActions->loadSelected();
    };
    // Each time the menu opens, held pads are released and the library is read again.
    presetMenu->onPopupOpening = [this] {
        releaseTouches();
        if (presetActions != nullptr)
            presetActions->refreshLibrary();
    };
    presetMenu->extendMenu = [this] (juce::PopupMenu& popup) {
        if (presetActions != nullptr)
            presetActions->addActions (popup);
    };
    presetMenu->onAction = [this] (int id) {
        if (presetActions != nullptr)
            presetActions->run (id);
    };

    // Controls that copied colours and fonts before they had a parent take the panel's look now.
    sendLookAndFeelChange();
    // Fills the preset menu once the panel is built.
    refreshPresetLibrary();
}

void Vesk8Editor::paint (juce::Graphics& g)
{
    // Fills the margins around the scaled canvas.
    g.fillAll (juce::Colour (VeskLookAndFeel::panelBlack));
}

void Vesk8Editor::resized()
{
    if (! panelBuilt)
        return;

    if (aboutPanel != nullptr)
        aboutPanel->setBounds (getLocalBounds());

    if (optionsPanel != nullptr)
    {
        // The options panel keeps its own fixed size and is fitted and centred into the editor by
        // its transform.
        optionsPanel->setBounds (0, 0, OptionsPanel::panelWidth, OptionsPanel::panelHeight);
        optionsPanel->setTransform (PanelLayout::centredFit ((float) getWidth(), (float) getHeight(),
                                                             (float) OptionsPanel::panelWidth, (float) OptionsPanel::panelHeight));
    }

    // Dropping the cached background makes the next canvas paint rebuild it. The mismatch count
    // restarts because the editor's size has just changed.
    backgroundCache = {};
    windowMismatchTicks = 0;
    // The canvas always keeps its design size; only its transform changes with the editor.
    canvas.setBounds (0, 0, PanelLayout::canvasWidth, PanelLayout::canvasHeight);
    // Whatever size the host gives: the whole panel, centred, the rest the editor's own fill.
    if (const auto fit = getCanvasPlacement(); fit.scale > 0.0f)
        canvas.setTransform (juce::AffineTransform::scale (fit.scale).translated ((float) fit.x, (float) fit.y));
}

PanelLayout::CanvasPlacement Vesk8Editor::getCanvasPlacement() const noexcept
{
    return PanelLayout::placeCanvas (getWidth(), getHeight(), (float) maximumWidth / (float) PanelLayout::canvasWidth);
}

// A host may leave its window at another size than the editor asked for (after a drag of the corner
// grip, say), and JUCE's LV2 wrapper fits the editor to the host's size through the resize limits,
// leaving it larger than the window and off its origin. Once the host has had a few ticks to answer
// and no button is held, the editor takes the whole of the window it really has: in a plug-in
// wrapper, its parent. The standalone application's window places the editor itself.
void Vesk8Editor::followHostWindow()
{
    auto* parent = getParentComponent();
    // With no parent, in the standalone application or while a button is held, any mismatch count
    // is dropped.
    if (parent == nullptr || processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone
        || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        windowMismatchTicks = 0;
        return;
    }

    // Only the parent's size is kept: setBounds below puts the editor at the parent's origin with
    // the parent's size.
    const auto available = getLocalArea (parent, parent->getLocalBounds());
    const juce::Rectangle<int> window (0, 0, available.getWidth(), available.getHeight());
    // A difference of one pixel or less still counts as a match, so it never triggers a refit.
    if (getPosition().isOrigin() && std::abs (window.getWidth() - getWidth()) <= 1 && std::abs (window.getHeight() - getHeight()) <= 1)
    {
        windowMismatchTicks = 0;
        return;
    }

    // Three ticks of the 10 Hz timer: hosts that follow a request answer well within that.
    if (++windowMismatchTicks >= 3)
        setBounds (window);
}

void Vesk8Editor::visibilityChanged()
{
    // The engine produces chart values only while the editor shows and the chart option is on.
    processor.engine.lfoDisplayEnabled.store (isShowing() && processor.lfoChartVisible.load());
    // A hidden editor would never see keys being let go, so held pads are released.
    if (! isVisible())
        releaseTouches();
}

bool Vesk8Editor::focusIsInside() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // True for the editor itself or any of its descendants.
    return focused != nullptr && (focused == this || isParentOf (focused));
}

void Vesk8Editor::timerCallback()
{
    if (! isShowing())
    {
        // Chart production stops while the editor is not showing, and the rest of the tick is
        // skipped.
        processor.engine.lfoDisplayEnabled.store (false);
        return;
    }

    followHostWindow();
    processor.applyPendingLatchToggles();

    // In the standalone application the window is the instrument itself: its keys play the pads
    // without a click on the panel first.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone && ! focusIsInside())
        if (auto* peer = getPeer(); peer != nullptr && peer->isFocused() && ! isCurrentlyBlockedByAnotherModalComponent())
            grabKeyboardFocus();

    // Keys go only to the focused component, so without focus inside, a held key's release could
    // never be seen: pads are released and only the visuals refresh.
    if (! focusIsInside())
    {
        releaseTouches();
        refreshVisuals();
        return;
    }

    // In the background pads are released, but the visuals still refresh.
    if (! platform.isForeground())
        releaseTouches();

    refreshVisuals();
}

void Vesk8Editor::refreshVisuals()
{
    // Picks up option changes made elsewhere on every tick.
    syncUiOptions();

    for (auto* knob : { lfoRateKnobA, lfoRateKnobB })
        if (knob != nullptr)
            knob->refreshTempoSync();

    refreshProgramSelection();

    for (auto* pad : pads)
        if (pad != nullptr)
            pad->refreshEnvelope();

    if (chartShown && signalDisplay != nullptr)
        signalDisplay->append (juce::jlimit (-1.0f, 1.0f, processor.engine.lfoDisplayValue.load (std::memory_order_relaxed)));

    if (latchAllButton != nullptr)
        latchAllButton->setButtonText (allLatched (processor.parameters) ? "RELEASE ALL VOICES" : "LATCH ALL VOICES");

    const double bpm = processor.hostBpm.load (std::memory_order_relaxed);
    // 120 gives "HOST: 120.0 BPM"; zero or a negative value shows dashes.
    const juce::String text = bpm > 0.0 ? "HOST: " + juce::String (bpm, 1) + " BPM" : juce::String ("HOST: -- BPM");
    // The label is set only when the text changes, so an unchanged tempo costs no repaint.
    if (text != hostText)
    {
        hostText = text;
        if (hostLabel != nullptr)
            hostLabel->setText (text, juce::dontSendNotification);
    }

    const double peak = (double) processor.outputPeakLevel.load (std::memory_order_relaxed);
    // The same mapping as SectionFrame::peakLightColour in 128 steps, with 128 for clipping, so
    // the light repaints only when its colour changes: a peak of 0.1 gives 0.3 × 127, or 38.
    const int level = peak > 0.99 ? 128 : (int) std::nearbyint (juce::jlimit (0.15, 1.0, 3.0 * peak) * 127.0);
    if (level != lastPeakLevel)
    {
        lastPeakLevel = level;
        auto& frame = getSection (PanelLayout::distortion);
        // SectionFrame::paint reads this property.
        frame.getProperties().set ("outputPeak", peak);
        // Only the light's area repaints, not the whole frame.
        frame.repaint (frame.getPeakLightArea().getIntersection (frame.getLocalBounds()));
    }
}

void Vesk8Editor::syncUiOptions()
{
    // The tooltip window exists only while the option is on.
    if (! processor.tooltipsEnabled.load())
        tooltipWindow.reset();
    else if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 500);

    const bool visible = processor.lfoChartVisible.load();
    if (visible != chartShown)
    {
        chartShown = visible;
        // syncUiOptions first runs after buildPanel in the constructor, so the chart and label
        // pointers are set by then.
        signalDisplay->setVisible (visible);
        lfoOutputLabel->setVisible (visible);

        // The trace starts flat at the current value instead of with old samples.
        if (visible)
            signalDisplay->reset (processor.engine.lfoDisplayValue.load (std::memory_order_relaxed));

        const auto frame = PanelLayout::frameBounds (PanelLayout::hyperLfo);
        // Row 0 holds the knobs while the chart is shown; hiding it moves them to y 169 with
        // diameter 58 and height 102.
        const int row = visible ? 0 : 1;
        for (auto* knob : { lfoRateKnobA, lfoRateKnobB })
        {
            knob->getProperties().set ("diameter", rateKnobDiameter[row]);
            knob->setBounds ((knob == lfoRateKnobA ? 158 : 280) - frame.getX(), rateKnobY[row] - frame.getY(), 90, rateKnobHeight[row]);
            knob->repaint();
        }
    }

    // Stored on every call, so a chart-option change reaches the engine within one tick.
    processor.engine.lfoDisplayEnabled.store (visible);
}

void Vesk8Editor::releaseTouches()
{
    // Key state is cleared as well, so a key still down after this is tracked again only once it
    // is pressed again.
    keyHeld.fill (false);
    for (auto* pad : pads)
        if (pad != nullptr)
            pad->releaseOwnedTouches();
}

void Vesk8Editor::latchAll()
{
    releaseTouches();
    // If all eight are latched, the click releases them all; otherwise it latches every one, those
    // already latched included.
    const float target = allLatched (processor.parameters) ? 0.0f : 1.0f;

    for (int n = 1; n <= 8; ++n)
    {
        auto* latch = processor.parameters.getParameter ("latch" + juce::String (n));
        // Each latch change goes to the host as its own complete gesture.
        latch->beginChangeGesture();
        latch->setValueNotifyingHost (target);
        latch->endChangeGesture();
    }
}

bool Vesk8Editor::keyPressed (const juce::KeyPress& key)
{
    if (aboutPanel != nullptr && aboutPanel->isVisible())
    {
        // While the about overlay is open, only Escape is used, to dismiss it; every other key is
        // returned unused.
        if (key != juce::KeyPress::escapeKey)
            return false;
        aboutPanel->dismiss();
        return true;
    }

    // The options overlay's fields and boxes take what keys they want; the pads take none.
    if (optionsPanel != nullptr && optionsPanel->isVisible())
        return false;

    // While a text field has focus, digits go to the field.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    const auto mods = key.getModifiers();
    // Shortcuts with Ctrl, Alt or Command pass on untouched.
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    const int n = padForKey (key.getKeyCode());
    if (n == 0)
        return false;

    keyHeld[(size_t) (n - 1)] = true;
    // Shift gives light pressure. Auto-repeat lands here again with the same pressure, and
    // applyTotalPressure then sends nothing.
    pads[(size_t) (n - 1)]->setKeyboardPressure (mods.isShiftDown() ? SensorPad::lightPressure : SensorPad::clickPressure);
    return true;
}

bool Vesk8Editor::keyStateChanged (bool)
{
    // Once a text field has focus, every held pad key is let go.
    const bool typing = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
    bool anyHeld = false;

    for (int i = 0; i < 8; ++i)
    {
        if (! keyHeld[(size_t) i])
            continue;

        anyHeld = true;
        // A pad stays held while either its digit or its shifted character is down, so pressing 3
        // and then letting Shift go keeps pad 3 held.
        if (typing || ! (platform.isKeyDown ('1' + i) || platform.isKeyDown (shiftedDigits[i])))
        {
            keyHeld[(size_t) i] = false;
            pads[(size_t) i]->setKeyboardPressure (0.0f);
        }
    }

    // The event is claimed only when a pad key was held as it arrived.
    return anyHeld;
}

void Vesk8Editor::focusLost (FocusChangeType)
{
    // Losing focus releases every pad and held key.
    releaseTouches();
}

void Vesk8Editor::focusOfChildComponentChanged (FocusChangeType)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Focus moving to a text field inside the editor releases the pads as well.
    if (! focusIsInside() || dynamic_cast<juce::TextEditor*> (focused) != nullptr)
        releaseTouches();
}

void Vesk8Editor::showOptions()
{
    releaseTouches();
    if (aboutPanel != nullptr)
        aboutPanel->setVisible (false);

    if (optionsPanel == nullptr)
    {
        optionsPanel = std::make_unique<OptionsPanel> (processor, audioSettingsAction);
        optionsPanel->onOptionsChanged = [this] { syncUiOptions(); };
        optionsPanel->onClose = [this] {
            // Closing hides the panel and gives focus back to the editor, so the keys play the
            // pads again.
            optionsPanel->setVisible (false);
            grabKeyboardFocus();
        };
        optionsPanel->chooseFile = platform.chooseFile;
        // Read first by a screen reader while it is open.
        optionsPanel->setExplicitFocusOrder (1);
        addChildComponent (*optionsPanel);
    }

    optionsPanel->refresh();
    optionsPanel->setVisible (true);
    // toFront takes focus only while the editor is showing.
    optionsPanel->toFront (isShowing());
    // resized sizes the new panel and fits it into the editor.
    resized();
}

void Vesk8Editor::showAbout()
{
    releaseTouches();
    if (optionsPanel != nullptr)
        optionsPanel->setVisible (false);
    // Calls midiMapping.cancelLearn before the about overlay covers the panel.
    processor.midiMapping.cancelLearn();

    if (aboutPanel == nullptr)
    {
        aboutPanel = std::make_unique<AboutPanel>();
        aboutPanel->onClose = [this] { grabKeyboardFocus(); };
        aboutPanel->setExplicitFocusOrder (1);
        addChildComponent (*aboutPanel);
    }

    // The about overlay fills the editor; resized keeps it that way.
    aboutPanel->setBounds (getLocalBounds());
    aboutPanel->setVisible (true);
    aboutPanel->toFront (isShowing());
}
