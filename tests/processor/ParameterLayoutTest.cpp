/*
 * Pins down the processor's public parameter layout and its texts. It checks the 70 IDs, names,
 * order and default texts against a frozen table, the bare 0..1 range of each float parameter, and
 * the default tune positions. It also covers the clock-face texts with their units and the reading
 * of texts back into positions. A final test shows that texts, parsing and saved state stay the
 * same when the C numeric locale uses a decimal comma. clockText and positionFromText are called
 * directly; everything else goes through a processor whose preset folder is the system temporary
 * directory.
 */
#include "processor/ParameterIDs.h"
#include "processor/ParameterLayout.h"
#include "processor/Vesk8Processor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <set>
#include <string>

namespace
{
// Frozen: saved projects, presets and controller mappings address parameters by these IDs and
// this order. A change here breaks every saved project.
struct Frozen
{
    const char* id;
    const char* name;
    // Text the parameter shows at its default value, with units where it has them.
    const char* defaultText;
};

// Entry i describes parameter index i. For example, tune1's default sits at 10:12 on the dial and
// reads 65.40 Hz.
const Frozen frozen[] = {
    { "tune1", "Tune 1", "10:12 (65.40 Hz)" }, { "sensor1", "Sensor 1", "7:00 (0.0 %)" }, { "latch1", "Latch 1", "Off" },
    { "tune2", "Tune 2", "11:05 (98.00 Hz)" }, { "sensor2", "Sensor 2", "7:00 (0.0 %)" }, { "latch2", "Latch 2", "Off" },
    { "tune3", "Tune 3", "10:12 (130.80 Hz)" }, { "sensor3", "Sensor 3", "7:00 (0.0 %)" }, { "latch3", "Latch 3", "Off" },
    { "tune4", "Tune 4", "10:42 (164.80 Hz)" }, { "sensor4", "Sensor 4", "7:00 (0.0 %)" }, { "latch4", "Latch 4", "Off" },
    { "tune5", "Tune 5", "11:05 (196.00 Hz)" }, { "sensor5", "Sensor 5", "7:00 (0.0 %)" }, { "latch5", "Latch 5", "Off" },
    { "tune6", "Tune 6", "11:35 (246.90 Hz)" }, { "sensor6", "Sensor 6", "7:00 (0.0 %)" }, { "latch6", "Latch 6", "Off" },
    { "tune7", "Tune 7", "10:27 (293.70 Hz)" }, { "sensor7", "Sensor 7", "7:00 (0.0 %)" }, { "latch7", "Latch 7", "Off" },
    { "tune8", "Tune 8", "11:05 (392.00 Hz)" }, { "sensor8", "Sensor 8", "7:00 (0.0 %)" }, { "latch8", "Latch 8", "Off" },
    { "sharp12", "Sharp 12", "7:00" }, { "mod12", "Mod 12", "7:00" }, { "modsrc12", "Mod Source 12", "Off" }, { "fast12", "Fast 12", "Off" },
    { "sharp34", "Sharp 34", "7:00" }, { "mod34", "Mod 34", "7:00" }, { "modsrc34", "Mod Source 34", "Off" }, { "fast34", "Fast 34", "Off" },
    { "sharp56", "Sharp 56", "7:00" }, { "mod56", "Mod 56", "7:00" }, { "modsrc56", "Mod Source 56", "Off" }, { "fast56", "Fast 56", "Off" },
    { "sharp78", "Sharp 78", "7:00" }, { "mod78", "Mod 78", "7:00" }, { "modsrc78", "Mod Source 78", "Off" }, { "fast78", "Fast 78", "Off" },
    { "hold1234", "Hold 1234", "7:00" }, { "pitch1234", "Pitch 1234", "4:00 (0.00 st)" },
    { "hold5678", "Hold 5678", "7:00" }, { "pitch5678", "Pitch 5678", "4:00 (0.00 st)" },
    { "fmstruct", "FM Structure", "Off" }, { "totalfb", "Total FB", "Off" }, { "vibrato", "Vibrato", "Off" },
    { "holdgate", "Hold Gate", "5:00 (100%)" }, { "lfofreqa", "LFO Freq A", "10:00 (0.718 Hz)" },
    { "lfofreqb", "LFO Freq B", "12:00 (3.098 Hz)" }, { "lfoandor", "LFO AND/OR", "Off" }, { "lfolink", "LFO Link", "Off" },
    { "dlytime1", "Delay Time 1", "11:30 (118.7 ms)" }, { "dlytime2", "Delay Time 2", "1:00 (213.8 ms)" },
    { "dlymod1", "Delay Mod 1", "7:00" }, { "dlymod2", "Delay Mod 2", "7:00" }, { "dlyself", "Delay Self/LFO", "Off" },
    { "dlytrisq", "Delay Tri/Square", "Off" }, { "dlyfb", "Delay FB", "10:30" }, { "dlymix", "Delay Mix", "11:00" },
    { "distdrive", "Drive", "10:00" }, { "distmix", "Dist Mix", "7:00" }, { "volume", "Volume", "2:30" },
    { "extingain", "Ext In Gain", "12:00" }, { "cvvoices", "CV Voices Source", "Off" }, { "cvdelay", "CV Delay Source", "Off" },
    { "midibase", "MIDI Base Note", "60" }, { "character", "Noise & Bleed", "On" }, { "lfosynca", "LFO Sync A", "Off" },
    { "lfosyncb", "LFO Sync B", "Off" },
};

class ParameterLayoutTest : public testing::Test
{
protected:
    juce::RangedAudioParameter& parameter (const char* id)
    {
        // A missing ID is reported with the ID in the failure message.
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // The fixture builds a fresh processor for each test.
    Vesk8Processor processor { juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory) };
};
} // namespace

TEST_F (ParameterLayoutTest, SeventyParametersInTheFrozenOrderWithNamesAndDefaultTexts)
{
    // The static_assert checks the table itself; the ASSERT below checks the processor.
    static_assert (std::size (frozen) == 70);
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 70);

    std::set<std::string> unique;
    for (size_t i = 0; i < 70; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), frozen[i].id) << i;
        // ParameterIDs::all must list the same IDs in the same order.
        EXPECT_STREQ (ParameterIDs::all[i], frozen[i].id) << i;
        EXPECT_EQ (p->getName (100), frozen[i].name) << frozen[i].id;
        EXPECT_EQ (p->getCurrentValueAsText(), frozen[i].defaultText) << frozen[i].id;
        EXPECT_EQ (p->getVersionHint(), 1);
        unique.insert (frozen[i].id);
    }
    // The set catches a repeated ID, which the per-index checks would miss if the table and the
    // processor repeated it alike.
    EXPECT_EQ (unique.size(), 70u);
}

TEST_F (ParameterLayoutTest, FloatParametersStoreAnyPositionUnchanged)
{
    for (auto* raw : processor.getParameters())
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (raw);
        if (p == nullptr)
            continue;
        // Each float parameter is a bare 0..1 position with no snapping, so any value set is
        // stored unchanged.
        EXPECT_EQ (p->getNormalisableRange().start, 0.0f);
        EXPECT_EQ (p->getNormalisableRange().end, 1.0f);
        EXPECT_EQ (p->getNormalisableRange().interval, 0.0f);
        for (float v : { 0.0f, 0.1234567f, 0.5f, 0.999999f, 1.0f })
        {
            p->setValueNotifyingHost (v);
            EXPECT_EQ (p->get(), v) << p->getParameterID();
        }
    }
}

TEST_F (ParameterLayoutTest, DefaultTuneIsExactlyTheDefaultFrequency)
{
    // Tunes have different frequency ranges, so one position gives different frequencies. tune1
    // and tune3 both sit at 0.3197 but read 65.40 Hz and 130.80 Hz.
    const float expected[] = { 0.3197f, 0.4076f, 0.3197f, 0.3699f, 0.4076f, 0.4577f, 0.3449f, 0.4076f };
    for (int v = 0; v < 8; ++v)
        EXPECT_NEAR (parameter (("tune" + std::to_string (v + 1)).c_str()).getValue(), expected[v], 5e-5f) << v;
}

TEST (ClockText, PositionsReadAsAClockFace)
{
    struct Case
    {
        float position;
        const char* text;
    };
    // A position spans 600 minutes of the dial from 7:00, so 0.25 is 150 minutes past 7:00, which
    // reads 9:30. Positions outside 0..1 clamp to the ends.
    const Case cases[] = {
        { 0.0f, "7:00" }, { 0.5f, "12:00" }, { 1.0f, "5:00" }, { -3.0f, "7:00" }, { 7.0f, "5:00" },
        { 0.25f, "9:30" }, { 0.75f, "2:30" }, { 0.1f, "8:00" }, { 0.6f, "1:00" }, { 0.0025f, "7:02" }, // 1.5 min: ties to even
        { 0.0075f, "7:04" },                                                                          // 4.5 min: ties to even
    };
    for (const auto& c : cases)
        EXPECT_EQ (clockText (c.position, {}, 0), c.text) << c.position;
}

TEST_F (ParameterLayoutTest, UnitReadingsAtTheEndsOfTheirRanges)
{
    struct Case
    {
        const char* id;
        float position;
        const char* text;
    };
    // At 7:00 and 5:00 each reading shows the end of its range. For example, tune1 runs from 15 to
    // 1500 Hz, and dlytime2 reaches 1161.0 ms.
    const Case cases[] = {
        { "tune1", 0.0f, "7:00 (15.00 Hz)" },       { "tune1", 1.0f, "5:00 (1500.00 Hz)" },
        { "tune4", 1.0f, "5:00 (3000.00 Hz)" },     { "tune8", 0.0f, "7:00 (60.00 Hz)" },
        { "sensor3", 0.5f, "12:00 (50.0 %)" },      { "pitch1234", 0.0f, "7:00 (-21.60 st)" },
        { "pitch5678", 1.0f, "5:00 (2.40 st)" },    { "holdgate", 0.0f, "7:00 (0%)" },
        { "lfofreqa", 0.0f, "7:00 (0.080 Hz)" },    { "lfofreqb", 1.0f, "5:00 (120.000 Hz)" },
        { "dlytime1", 0.0f, "7:00 (31.0 ms)" },     { "dlytime2", 1.0f, "5:00 (1161.0 ms)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parameter (c.id).getText (c.position, 0), c.text) << c.id << " at " << c.position;
}

TEST_F (ParameterLayoutTest, HostsAskingForShortTextsGetTheStartOfIt)
{
    auto& tune1 = parameter ("tune1");
    // A maximum length of 4 cuts the full text to its first four characters, while 0 leaves it
    // whole.
    EXPECT_EQ (tune1.getText (tune1.getValue(), 4), "10:1");
    EXPECT_EQ (tune1.getText (tune1.getValue(), 0), "10:12 (65.40 Hz)");
}

TEST (PositionFromText, ClockTextsAndBarePositions)
{
    struct Case
    {
        const char* text;
        float position;
    };
    // Any unit text after a clock time is ignored, so "10:12 (65.40 Hz)" is 192 minutes past 7:00,
    // and 192/600 = 0.32. Times from 5:00 up to 6:59 clamp to 1, while hours outside 1..12,
    // minutes outside 0..59 or unreadable parts give 0. A bare number is a position clamped to
    // 0..1, so "2", "440 Hz" and a huge exponent all give 1.
    const Case cases[] = {
        { "12:00", 0.5f }, { "5:00", 1.0f }, { "6:59", 1.0f }, { "7:00", 0.0f }, { "9:30", 0.25f },
        { "  2:30 ", 0.75f }, { "1:00", 0.6f }, { "12:59", 0.5983333f }, { "10:12 (65.40 Hz)", 0.32f },
        { "13:00", 0.0f }, { "0:30", 0.0f }, { "12:60", 0.0f }, { "12:-5", 0.0f }, { ":", 0.0f }, { "x:y", 0.0f },
        { "2", 1.0f }, { "-3", 0.0f }, { "abc", 0.0f }, { "", 0.0f }, { "0.25", 0.25f }, { "440 Hz", 1.0f },
        { "99999999999:00", 0.0f }, { "12:99999999999", 0.0f }, { "1e99999999999", 1.0f }, { "nan", 0.0f }, { "0.5e", 0.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (positionFromText (c.text), c.position, 1e-6f) << "'" << c.text << "'";
}

TEST_F (ParameterLayoutTest, SwitchesChoicesAndTheBaseNoteUseTheFrameworkTexts)
{
    // Stepped parameters show choice names or numbers instead of clock texts; midibase runs from 0
    // to 115.
    EXPECT_EQ (parameter ("modsrc12").getText (0.0f, 0), "LFO/CV");
    EXPECT_EQ (parameter ("modsrc12").getText (1.0f, 0), "Voices");
    EXPECT_EQ (parameter ("cvvoices").getText (1.0f, 0), "Sidechain L");
    EXPECT_EQ (parameter ("cvdelay").getText (1.0f, 0), "Sidechain R");
    EXPECT_EQ (parameter ("midibase").getText (1.0f, 0), "115");
    EXPECT_EQ (parameter ("midibase").getText (0.0f, 0), "0");
    EXPECT_EQ (parameter ("character").getText (0.0f, 0), "Off");
    // A choice name reads back to its position.
    EXPECT_NEAR (parameter ("modsrc34").getValueForText ("Voices"), 1.0f, 1e-6f);
}

namespace
{
// What a host does that sets its numeric locale from a German user's settings.
class CommaDecimalLocale
{
public:
    // The locale name is copied into a string, because the text setlocale returns may be
    // overwritten by the next call.
    CommaDecimalLocale() : previous (std::setlocale (LC_NUMERIC, nullptr))
    {
        // Stays false when the system lacks the locale; the test then stops at its ASSERT.
        active = std::setlocale (LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }

    // Restores the earlier locale when the object goes out of scope, so the tests after this one
    // run with a decimal point again.
    ~CommaDecimalLocale() { std::setlocale (LC_NUMERIC, previous.c_str()); }

    bool active = false;

private:
    const std::string previous;
};
} // namespace

TEST_F (ParameterLayoutTest, TextsAndStatesAreTheSameUnderACommaDecimalLocale)
{
    const float positions[] = { 0.0f, 0.123f, 0.5f, 0.7777f, 1.0f };
    juce::StringArray expected;
    // Reference texts are taken first, under the locale the test started in.
    for (auto* p : processor.getParameters())
        for (float x : positions)
            expected.add (p->getText (x, 0));

    juce::Random random (3);
    // Random positions on every parameter keep the state compared at the end from being all
    // defaults.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (random.nextFloat());

    CommaDecimalLocale locale;
    ASSERT_TRUE (locale.active) << "the de_DE.UTF-8 locale is missing: scripts/setup.sh generates it";
    char probe[8];
    // snprintf follows LC_NUMERIC, so "1,5" shows that the comma locale really applies to the C
    // library.
    std::snprintf (probe, sizeof (probe), "%.1f", 1.5);
    ASSERT_STREQ (probe, "1,5") << "the comma-decimal locale is not in force";

    juce::StringArray shown;
    for (auto* p : processor.getParameters())
        for (float x : positions)
            shown.add (p->getText (x, 0));
    EXPECT_EQ (shown, expected);
    EXPECT_EQ (parameter ("tune1").getText (parameter ("tune1").getDefaultValue(), 0), "10:12 (65.40 Hz)");

    // A host reads back what it shows, and what a user types with a point.
    for (const char* id : { "tune1", "sensor3", "pitch1234", "holdgate", "lfofreqa", "dlytime2", "volume" })
    {
        auto& p = parameter (id);
        for (float x : positions)
            EXPECT_NEAR (p.getValueForText (p.getText (x, 0)), x, 0.5f / 600.0f) << id << " at " << x;
    }
    // A number typed with a point is still read as a bare position.
    EXPECT_EQ (parameter ("volume").getValueForText ("0.25"), 0.25f);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The state is restored under the comma locale, and every raw value must match exactly, so the
    // numbers in the state do not depend on the locale.
    Vesk8Processor restored { juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory) };
    ASSERT_TRUE (restored.restoreState (state.getData(), (int) state.getSize()).wasOk());
    for (const char* id : ParameterIDs::all)
        EXPECT_EQ (restored.parameters.getRawParameterValue (id)->load(), processor.parameters.getRawParameterValue (id)->load()) << id;
}
