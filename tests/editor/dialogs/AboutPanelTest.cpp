/*
 * Tests the about overlay. It checks how the card scales and centres inside any panel size, and
 * the fixed texts it shows. In an editor opened through the preset menu, it checks that the
 * overlay covers the window, cancels a MIDI learn, and closes on Escape or its button. After
 * closing, keyboard focus must return to the editor so the number keys play pads again, and the
 * overlay must trade visibility with the options overlay.
 */
#include "DialogsFixture.h"

using AboutPanelTest = DialogsFixture;

TEST_F (AboutPanelTest, TheCardIsCentredAtItsNaturalSizeOrSmallerButNeverBelowATenth)
{
    struct Case
    {
        int width, height;
        float scale;
    };
    // The expected scales match the smaller of (width − 40)/640 and (height − 40)/260, capped at 1
    // and floored at 0.1. For 360x200 that gives 0.5 against about 0.62, so 0.5; 680x300 fits
    // exactly at 1; 40x30 would give 0 and is held at 0.1.
    for (const auto& c : { Case { 680, 300, 1.0f }, Case { 360, 200, 0.5f }, Case { 1600, 1436, 1.0f }, Case { 40, 30, 0.1f } })
    {
        AboutPanel panel;
        panel.setSize (c.width, c.height);
        auto* card = find (panel, "aboutCard");
        ASSERT_NE (card, nullptr);
        // The card keeps its natural bounds, and the scale is applied as a transform. That is why
        // the size on screen is measured through getLocalArea.
        EXPECT_EQ (card->getBounds(), juce::Rectangle<int> (0, 0, 640, 260));

        const auto shown = panel.getLocalArea (card, card->getLocalBounds().toFloat());
        EXPECT_NEAR (shown.getWidth(), 640.0f * c.scale, 0.01f) << c.width << "x" << c.height;
        EXPECT_NEAR (shown.getHeight(), 260.0f * c.scale, 0.01f) << c.width << "x" << c.height;
        EXPECT_NEAR (shown.getCentreX(), c.width / 2.0f, 0.01f) << c.width << "x" << c.height;
        EXPECT_NEAR (shown.getCentreY(), c.height / 2.0f, 0.01f) << c.width << "x" << c.height;
    }
}

TEST_F (AboutPanelTest, ItShowsTheProductMakerDescriptionVersionAndLicence)
{
    AboutPanel panel;
    // The version literal is joined to "Version " at compile time from the project macro.
    for (const auto& [id, text] : { std::pair<const char*, const char*> { "aboutTitle", "QUORVANE" },
                                    { "aboutCredit", "by Farrowgate" },
                                    { "aboutDescription", "An eight-voice drone synthesizer" },
                                    { "aboutVersion", "Version " QUORVANE_PROJECT_VERSION } })
    {
        auto* label = dynamic_cast<juce::Label*> (find (panel, id));
        ASSERT_NE (label, nullptr) << id;
        EXPECT_EQ (label->getText(), text);
    }
    auto* licence = dynamic_cast<juce::Label*> (find (panel, "aboutLicence"));
    ASSERT_NE (licence, nullptr);
    for (const char* notice : { "Farrowgate", "GNU GPL v3 or later", "without warranty" })
        EXPECT_TRUE (licence->getText().contains (notice)) << notice;
    auto* close = dynamic_cast<juce::Button*> (find (panel, "aboutClose"));
    ASSERT_NE (close, nullptr);
    EXPECT_EQ (close->getButtonText(), "Close");
}

TEST_F (AboutPanelTest, ItCoversTheWindowClosesWithEscapeOrCloseAndGivesTheKeysBackToThePads)
{
    ASSERT_TRUE (displayAvailable());
    show();
    // A learn is started first so the test can show that opening the overlay cancels it, leaving
    // the target at 0.
    processor->midiMapping.beginLearn (1, {}, {});
    choose (PresetMenu::about);
    auto* about = editor->getAboutPanel();
    ASSERT_NE (about, nullptr);
    EXPECT_TRUE (about->isVisible());
    EXPECT_EQ (about->getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (isInFront (*about));
    EXPECT_EQ (processor->midiMapping.getLearnTarget(), 0) << "opening it cancels a learn";

    struct Case
    {
        const char* why;
        std::function<void()> close;
    };
    const std::vector<Case> cases {
        { "Escape to the window", [this] { EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); } },
        { "Escape to the overlay", [this] { EXPECT_TRUE (editor->getAboutPanel()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); } },
        { "Close button", [this] {
             dynamic_cast<juce::Button&> (component ("aboutClose")).triggerClick();
             pumpMessages();
         } },
    };

    for (const auto& c : cases)
    {
        choose (PresetMenu::about);
        ASSERT_TRUE (about->isVisible()) << c.why;

        // Other keys are not the overlay's: they pass on, and play nothing.
        keysDown = { '1' };
        // While the overlay is up, neither the editor nor the overlay consumes an ordinary key, so
        // sensor1 stays at zero.
        EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('1'))) << c.why;
        EXPECT_FALSE (about->keyPressed (juce::KeyPress ('a'))) << c.why;
        EXPECT_EQ (plain ("sensor1"), 0.0f) << c.why;

        c.close();
        EXPECT_FALSE (about->isVisible()) << c.why;
        // After closing, focus must be back on the editor, or the following key press would not
        // play the pad at 0.75.
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), editor.get()) << c.why;
        EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('1'))) << c.why;
        EXPECT_EQ (plain ("sensor1"), 0.75f) << c.why;
        // Releasing the held key ends the pad's gesture, so the next case starts with nothing
        // held.
        keysDown.clear();
        editor->keyStateChanged (false);
    }
    // The same pointer after every close shows the overlay is built once and then only shown and
    // hidden.
    EXPECT_EQ (editor->getAboutPanel(), about) << "made once, then only shown and hidden";
}

TEST_F (AboutPanelTest, OpeningOneOverlayHidesTheOther)
{
    // Options is opened first so that opening about must hide it, and the reverse is then checked.
    choose (PresetMenu::options);
    choose (PresetMenu::about);
    EXPECT_FALSE (editor->getOptionsPanel()->isVisible());
    EXPECT_TRUE (editor->getAboutPanel()->isVisible());
    choose (PresetMenu::options);
    EXPECT_TRUE (editor->getOptionsPanel()->isVisible());
    EXPECT_FALSE (editor->getAboutPanel()->isVisible());
}
