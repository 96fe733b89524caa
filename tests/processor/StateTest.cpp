/*
 * Checks how Vesk8Processor saves and restores its state. Helpers create processors that share one
 * temp folder, read parameter values in their own units, and set values by plain number. Most
 * tests save one processor with saveState, edit the XML text or the binary blob, and restore into
 * a fresh processor through restoreState and wrapText. The cases cover defaults for anything
 * missing, migration of older states, the factory program, latch toggles, the user preset record,
 * refusal of damaged blobs with nothing changed, and clamping or defaulting of hand-edited values.
 * A random mutation sweep at the end checks that every offered blob is either restored by the
 * rules or refused.
 */
#include "presets/StateTestSupport.h"
#include "processor/ParameterIDs.h"
#include "processor/StateMigration.h"
#include "processor/Vesk8Processor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace StateTestSupport;

namespace
{
// Every processor in these tests receives this same folder as its second constructor argument.
const juce::File testFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-state-test");
}

std::unique_ptr<Vesk8Processor> makeProcessor()
{
    return std::make_unique<Vesk8Processor> (juce::PluginHostType(), testFolder());
}

// Returns the value that AudioProcessorValueTreeState keeps in the parameter's own units, not the
// normalised 0..1 form, so tests can compare with numbers such as 0.25 or 115.
float raw (Vesk8Processor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Converts a value in the parameter's own units to 0..1 through its range before setting it, and
// notifies the host as a user edit would.
void setPlain (Vesk8Processor& p, const char* id, float plain)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// Every parameter moved away from its default to a legal value of its own.
void scramble (Vesk8Processor& p, juce::Random& random)
{
    // A random normalised value in [0, 1) passes through each parameter's range and snapping. With
    // a seeded Random, every run gives the same legal values.
    for (const char* id : ParameterIDs::all)
    {
        auto* parameter = p.parameters.getParameter (id);
        parameter->setValueNotifyingHost (random.nextFloat());
    }
}

// For each ID, removes the first child whose id attribute matches; an ID with no matching child is
// skipped. The result is a state as if those parameters had never been written.
juce::String stateWithout (const juce::String& text, const juce::StringArray& ids)
{
    auto xml = juce::parseXML (text);
    for (const auto& id : ids)
        if (auto* child = xml->getChildByAttribute ("id", id))
            xml->removeChildElement (child, true);
    return xml->toString();
}

// Unwraps the binary blob with the framework's reader, sets or replaces one root attribute, and
// returns the text, ready for wrapText.
juce::String withAttribute (const juce::MemoryBlock& block, const juce::String& name, const juce::String& value)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    xml->setAttribute (name, value);
    return xml->toString();
}

// The preset payload is the processor's current state, so remembering it right away gives a record
// whose baseline equals the present values.
UserPresets::Preset presetFrom (Vesk8Processor& p, const juce::String& id, const juce::String& name)
{
    return { id, name, p.capturePresetState() };
}
} // namespace

TEST (StateTest, FreshInstanceWritesEveryPropertyAndNoPresetRecord)
{
    auto processor = makeProcessor();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (*processor).getData(),
                                                             (int) saveState (*processor).getSize());
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getStringAttribute ("factoryProgram"), "0");
    EXPECT_EQ (xml->getStringAttribute ("tooltipsEnabled"), "1");
    EXPECT_EQ (xml->getStringAttribute ("lfoChartVisible"), "0");
    EXPECT_FALSE (xml->hasAttribute ("userPresetId"));
    EXPECT_FALSE (xml->hasAttribute ("userPresetName"));
    EXPECT_FALSE (xml->hasAttribute ("userPresetBaseline"));

    // The MIDI mapping is stored as an XML document inside a string attribute, so it has to be
    // parsed separately from the root.
    const auto mapping = juce::parseXML (xml->getStringAttribute ("midiControlMappings"));
    ASSERT_NE (mapping, nullptr);
    EXPECT_EQ (mapping->getTagName(), "QUORVANE_MIDI");
    EXPECT_EQ (mapping->getStringAttribute ("version"), "2");
    EXPECT_EQ (mapping->getNumChildElements(), 0);

    // The 70 children are checked by count here and by presence of every ID in the loop below, so
    // there is exactly one child per parameter.
    EXPECT_EQ (xml->getNumChildElements(), 70);
    for (const char* id : ParameterIDs::all)
        EXPECT_NE (xml->getChildByAttribute ("id", id), nullptr) << id;
}

TEST (StateTest, RoundTripRestoresEveryParameterBitForBitAndTheOptions)
{
    // A fixed seed makes the scrambled values the same on every run.
    juce::Random random (17);
    auto source = makeProcessor();
    scramble (*source, random);
    source->tooltipsEnabled = false;
    source->lfoChartVisible = true;

    auto target = makeProcessor();
    restoreState (*target, saveState (*source));

    for (const char* id : ParameterIDs::all)
    {
        const float a = raw (*source, id), b = raw (*target, id);
        // Comparing the bits with memcmp catches differences that float equality would let
        // through, such as 0 against -0.
        EXPECT_EQ (std::memcmp (&a, &b, sizeof (float)), 0) << id << " " << a << " " << b;
    }
    EXPECT_FALSE (target->tooltipsEnabled.load());
    EXPECT_TRUE (target->lfoChartVisible.load());
    // Identical saved blobs show that everything outside the parameters matched as well, not only
    // the two options checked above.
    EXPECT_EQ (saveState (*source), saveState (*target));
}

TEST (StateTest, StateWithoutOptionsRestoresTheirDefaults)
{
    auto source = makeProcessor();
    auto xml = juce::parseXML (stateText (saveState (*source)));
    xml->removeAttribute ("tooltipsEnabled");
    xml->removeAttribute ("lfoChartVisible");

    auto target = makeProcessor();
    // The target starts with the opposite of each default, so the checks below prove that the
    // restore writes the defaults rather than leaving the old values.
    target->tooltipsEnabled = false;
    target->lfoChartVisible = true;
    restoreState (*target, wrapText (xml->toString()));

    EXPECT_TRUE (target->tooltipsEnabled.load());
    EXPECT_FALSE (target->lfoChartVisible.load());
}

TEST (StateTest, SixtyEightParameterStateTurnsBothSyncSwitchesOff)
{
    auto source = makeProcessor();
    setPlain (*source, "volume", 0.25f);
    // Removing both lfosync children gives a state with 70 - 2 = 68 parameters.
    const auto legacy = stateWithout (stateText (saveState (*source)), { "lfosynca", "lfosyncb" });

    auto target = makeProcessor();
    // Both switches start on in the target, so the restore has to turn them off explicitly; it
    // does not just keep or default them.
    setPlain (*target, "lfosynca", 1.0f);
    setPlain (*target, "lfosyncb", 1.0f);
    restoreState (*target, wrapText (legacy));

    EXPECT_EQ (raw (*target, "lfosynca"), 0.0f);
    EXPECT_EQ (raw (*target, "lfosyncb"), 0.0f);
    EXPECT_EQ (raw (*target, "volume"), 0.25f);
}

TEST (StateTest, ParameterMissingFromAStateReturnsToItsDefault)
{
    auto source = makeProcessor();
    const auto text = stateWithout (stateText (saveState (*source)), { "tune3" });

    auto target = makeProcessor();
    // The target value is moved away first, so the check below shows that the missing parameter
    // was reset, not left alone.
    setPlain (*target, "tune3", 0.9f);
    restoreState (*target, wrapText (text));

    auto* tune3 = target->parameters.getParameter ("tune3");
    // The expected value is derived from the parameter's own normalised default, and the next line
    // pins the same value as a plain number.
    EXPECT_EQ (raw (*target, "tune3"), tune3->convertFrom0to1 (tune3->getDefaultValue()));
    EXPECT_NEAR (raw (*target, "tune3"), 0.3197f, 1.0e-4f);
}

TEST (StateTest, MigrationAddsOnlyWhatIsMissing)
{
    juce::ValueTree complete ("PARAMETERS");
    for (const char* id : { "volume", "lfosyncb", "lfosynca" })
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr).setProperty ("value", 1, nullptr);
        complete.appendChild (child, nullptr);
    }
    // When both sync IDs are already present, the tree's XML text must come out unchanged,
    // including its child order.
    const auto before = complete.toXmlString();
    StateMigration::addTempoSyncDefaults (complete);
    EXPECT_EQ (complete.toXmlString(), before);

    // A root of any type is accepted. The missing lfosyncb is appended after the existing child as
    // a PARAM with value 0, and lfosynca keeps its 1.
    juce::ValueTree partial ("ANYTHING");
    partial.appendChild (complete.getChild (2).createCopy(), nullptr); // lfosynca only
    StateMigration::addTempoSyncDefaults (partial);
    ASSERT_EQ (partial.getNumChildren(), 2);
    EXPECT_EQ (partial.getChild (0).getProperty ("value").toString(), "1");
    EXPECT_TRUE (partial.getChild (1).hasType ("PARAM"));
    EXPECT_EQ (partial.getChild (1).getProperty ("id").toString(), "lfosyncb");
    EXPECT_EQ ((int) partial.getChild (1).getProperty ("value"), 0);
}

TEST (StateTest, FactoryProgramRestoresOnlyTheSelection)
{
    struct Case
    {
        juce::String stored;
        int expected;
    };
    // Stored text that reads as 3 or 4 is kept. Out-of-range, negative, non-numeric, exponent and
    // overflowing texts all give program 0.
    const Case cases[] = { { "3", 3 }, { "4", 4 }, { "7", 0 }, { "-1", 0 }, { "abc", 0 }, { "1e30", 0 }, { "99999999999", 0 } };

    for (const auto& c : cases)
    {
        auto source = makeProcessor();
        setPlain (*source, "dlymix", 0.05f);
        const auto text = withAttribute (saveState (*source), "factoryProgram", c.stored);

        auto target = makeProcessor();
        // The target starts at program 2, so a result of 0 shows that the restore set the program
        // and did not leave it unchanged.
        target->setCurrentProgram (2);
        restoreState (*target, wrapText (text));

        EXPECT_EQ (target->getCurrentProgram(), c.expected) << c.stored;
        // The saved parameter values win: dlymix keeps 0.05 and modsrc12 keeps its saved 1.
        // Restoring the selection does not load the program's settings over them.
        EXPECT_EQ (raw (*target, "dlymix"), 0.05f) << c.stored;
        EXPECT_EQ (raw (*target, "modsrc12"), 1.0f) << "program settings were applied for " << c.stored;
    }
}

TEST (StateTest, LowerCaseRootIsAcceptedAndOtherRootsAreIgnored)
{
    auto source = makeProcessor();
    setPlain (*source, "volume", 0.125f);
    auto xml = juce::parseXML (stateText (saveState (*source)));

    for (const auto& tag : { "parameters", "PARAMETER", "QUORVANE_PRESET", "PARAMETERSX" })
    {
        xml->setTagName (tag);
        auto target = makeProcessor();
        restoreState (*target, wrapText (xml->toString()));
        // Only the exact lower-case spelling is accepted. Every other tag, including near misses,
        // leaves volume at 0.75, a fresh processor's value, instead of the saved 0.125.
        EXPECT_EQ (raw (*target, "volume"), juce::String (tag) == "parameters" ? 0.125f : 0.75f) << tag;
    }
}

TEST (StateTest, PendingLatchToggleIsSavedAsParameterValue)
{
    auto processor = makeProcessor();
    // Bit 2 of the pending mask stands for latch3, because bits count from zero and latch IDs
    // count from one.
    processor->pendingLatchToggles.fetch_xor (1 << 2);

    auto xml = juce::parseXML (stateText (saveState (*processor)));
    // Saving folds the pending toggle into latch3's saved value and clears the mask, so the save
    // changes the processor as well as writing the blob.
    EXPECT_EQ (xml->getChildByAttribute ("id", "latch3")->getDoubleAttribute ("value"), 1.0);
    EXPECT_EQ (processor->pendingLatchToggles.load(), 0);
}

TEST (StateTest, RestoreDropsPendingLatchToggles)
{
    auto source = makeProcessor();
    auto target = makeProcessor();
    // 0xff marks eight latches as pending. The restore clears all of them, not only those whose
    // values it loads.
    target->pendingLatchToggles.fetch_xor (0xff);
    restoreState (*target, saveState (*source));
    EXPECT_EQ (target->pendingLatchToggles.load(), 0);
}

TEST (StateTest, RestoredSwitchesAreReportedToTheHost)
{
    struct Listener : juce::AudioProcessorListener
    {
        juce::Array<int> changed;
        // addIfNotAlreadyThere keeps one entry per index, however often the host is told.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.addIfNotAlreadyThere (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } listener;

    auto source = makeProcessor();
    // These two are set away from their defaults, so the restore into a fresh target really
    // changes them and has something to report.
    setPlain (*source, "latch5", 1.0f);
    setPlain (*source, "fmstruct", 1.0f);

    auto target = makeProcessor();
    target->addListener (&listener);
    restoreState (*target, saveState (*source));
    target->removeListener (&listener);

    EXPECT_TRUE (listener.changed.contains (ParameterIDs::indexOf ("latch5")));
    EXPECT_TRUE (listener.changed.contains (ParameterIDs::indexOf ("fmstruct")));
    // getValue is the normalised value, so 1.0 here means the switch is on.
    EXPECT_EQ (target->parameters.getParameter ("latch5")->getValue(), 1.0f);
}

TEST (StateTest, LoadedPresetRecordTravelsWithTheState)
{
    const juce::String id = "0123456789abcdef0123456789abcdef";
    auto source = makeProcessor();
    setPlain (*source, "tune1", 0.123456789f);
    source->rememberUserPreset (presetFrom (*source, id, "Low drone"));

    const auto xml = juce::parseXML (stateText (saveState (*source)));
    EXPECT_EQ (xml->getStringAttribute ("userPresetId"), id);
    EXPECT_EQ (xml->getStringAttribute ("userPresetName"), "Low drone");
    const auto tokens = juce::StringArray::fromTokens (xml->getStringAttribute ("userPresetBaseline"), " ", "");
    ASSERT_EQ (tokens.size(), 70);
    // tokens[0] holds tune1's value. The value set as 0.123456789 is stored as a float and printed
    // to nine decimals, so it reads 0.123456791.
    EXPECT_EQ (tokens[0], "0.123456791"); // the float's value, nine decimals
    EXPECT_EQ (tokens[66], "60.000000000");

    auto target = makeProcessor();
    restoreState (*target, saveState (*source));
    const auto info = target->getUserPresetInfo();
    EXPECT_EQ (info.id, id);
    EXPECT_EQ (info.name, "Low drone");
    // The restored values equal the restored baseline, so the preset reads as unmodified.
    EXPECT_FALSE (info.modified);

    // After this change, the next save's tune1 differs from the baseline it carries, so a
    // processor restored from that save reports modified.
    setPlain (*target, "tune1", 0.5f);
    auto again = makeProcessor();
    restoreState (*again, saveState (*target));
    EXPECT_TRUE (again->getUserPresetInfo().modified);
}

TEST (StateTest, InvalidPresetRecordIsDroppedOrLosesItsBaseline)
{
    const juce::String id = "0123456789abcdef0123456789abcdef";
    auto source = makeProcessor();
    source->rememberUserPreset (presetFrom (*source, id, "Pad"));
    const auto valid = juce::parseXML (stateText (saveState (*source)));
    const auto baseline = valid->getStringAttribute ("userPresetBaseline");
    auto tokens = juce::StringArray::fromTokens (baseline, " ", "");
    // Dropping the last two tokens gives a 68-value baseline, which is still accepted as intact.
    tokens.removeRange (68, 2);
    const auto sixtyEight = tokens.joinIntoString (" ");

    struct Case
    {
        const char* what;
        juce::String id, name, baseline;
        bool kept, modified;
    };
    // These cases show two outcomes. A bad baseline keeps the id and name but marks the preset
    // modified. A bad id or name drops the whole record, which then reads as unmodified. A doubled
    // space yields an empty token, so the count becomes 69.
    const Case cases[] = {
        { "intact", id, "Pad", baseline, true, false },
        { "68 values", id, "Pad", sixtyEight, true, false },
        { "69 tokens from a doubled space", id, "Pad", sixtyEight.replaceFirstOccurrenceOf (" ", "  "), true, true },
        { "71 values", id, "Pad", baseline + " 0", true, true },
        { "non-finite value", id, "Pad", baseline.replaceFirstOccurrenceOf (tokens[0], "inf"), true, true },
        { "text reads as zero", id, "Pad", sixtyEight.replaceFirstOccurrenceOf (tokens[0], "x"), true, true },
        { "no baseline", id, "Pad", {}, true, true },
        { "upper-case id", id.toUpperCase(), "Pad", baseline, false, false },
        { "31 digits", id.substring (1), "Pad", baseline, false, false },
        { "control character in name", id, "Pa\td", baseline, false, false },
        { "empty name", id, "", baseline, false, false },
    };

    for (const auto& c : cases)
    {
        // Each case starts from a fresh copy of the valid state, so edits from one case do not
        // carry into the next.
        auto xml = std::make_unique<juce::XmlElement> (*valid);
        xml->setAttribute ("userPresetId", c.id);
        xml->setAttribute ("userPresetName", c.name);
        if (c.baseline.isEmpty())
            xml->removeAttribute ("userPresetBaseline");
        else
            xml->setAttribute ("userPresetBaseline", c.baseline);

        auto target = makeProcessor();
        restoreState (*target, wrapText (xml->toString()));
        const auto info = target->getUserPresetInfo();
        EXPECT_EQ (info.id, c.kept ? c.id : juce::String()) << c.what;
        EXPECT_EQ (info.name, c.kept ? c.name : juce::String()) << c.what;
        EXPECT_EQ (info.modified, c.modified) << c.what;
    }
}

class StateRejectionTest : public testing::Test
{
protected:
    // Everything the state holds is moved off its default, so a restore that changed any part of
    // it would show in the comparison.
    void SetUp() override
    {
        juce::Random random (5);
        scramble (*processor, random);
        processor->tooltipsEnabled = false;
        processor->lfoChartVisible = true;
        processor->currentProgram = 3;
        processor->rememberUserPreset (presetFrom (*processor, "00000000000000000000000000000042", "Kept"));
        setPlain (*processor, "volume", 0.33f); // modified against the record
        // valid is the blob that every rejection case is compared against or cut from.
        valid = saveState (*processor);
    }

    void expectUnchanged (const juce::MemoryBlock& offered, const juce::String& what)
    {
        const auto before = saveState (*processor);
        // The refusal must be reported, and the next save must equal the one taken before. The
        // program and the modified flag are also checked directly.
        EXPECT_TRUE (processor->restoreState (offered.getData(), (int) offered.getSize()).failed()) << what;
        EXPECT_EQ (saveState (*processor), before) << what;
        EXPECT_EQ (processor->getCurrentProgram(), 3) << what;
        EXPECT_TRUE (processor->getUserPresetInfo().modified) << what;
    }

    std::unique_ptr<Vesk8Processor> processor = makeProcessor();
    juce::MemoryBlock valid;
};

TEST_F (StateRejectionTest, BadDataLeavesTheWholeStateInPlace)
{
    // setStateInformation reports nothing, so for a null pointer, a zero size and a negative size
    // the effect is checked by saving afterwards.
    processor->setStateInformation (nullptr, 100);
    processor->setStateInformation (valid.getData(), 0);
    processor->setStateInformation (valid.getData(), -5);
    EXPECT_EQ (saveState (*processor), valid);

    const char random[] = "\x56\x43\x32\x21\x40\x00\x00\x00garbage that is not xml at all";
    expectUnchanged (juce::MemoryBlock (random, sizeof (random)), "random bytes after the magic number");
    // The first eight bytes of the valid blob are its header, with no text after them.
    expectUnchanged (juce::MemoryBlock (valid.getData(), 8), "header only");
    expectUnchanged (juce::MemoryBlock (valid.getData(), valid.getSize() / 2), "truncated");
    expectUnchanged (wrapText ("<PARAMETERS"), "unterminated root");
    expectUnchanged (wrapText ("<PARAMETERS factoryProgram=\"1\""), "cut inside the root tag");
    // Cutting 20 characters from the end of the text removes the closing root tag and part of what
    // comes before it.
    expectUnchanged (wrapText (stateText (valid).dropLastCharacters (20)), "cut before the closing tag");
    expectUnchanged (wrapText ("<OTHER factoryProgram=\"1\"/>"), "wrong root");

    // Malformed UTF-8 right before the end once made the framework's reader run past the buffer.
    const char badUtf8[] = "<PARAMETERS factoryProgram=\"1\"><PARAM id=\"volume\" value=\"0.5\"/></PARAMETERS>\xc4";
    // The header is taken from an empty wrapped text. The text is appended without its terminating
    // zero, so \xc4 is the last byte, and the length field at bytes 4..7 is overwritten with the
    // text length in the machine's own byte order.
    auto blob = wrapText ("");
    blob.setSize (8);
    blob.append (badUtf8, sizeof (badUtf8) - 1);
    const int length = (int) sizeof (badUtf8) - 1;
    blob.copyFrom (&length, 4, 4);
    expectUnchanged (blob, "malformed UTF-8");

    // Found by fuzzing: a repeated attribute survived in the tree and a later save wrote the
    // stale copy back. Such a document is not XML.
    auto text = stateText (valid);
    // The valid state already carries userPresetBaseline, so inserting one at the front gives the
    // root two copies of that attribute.
    expectUnchanged (wrapText (text.replaceFirstOccurrenceOf ("<PARAMETERS ", "<PARAMETERS userPresetBaseline=\"1 2\" ")),
                     "repeated root attribute");
    // The new value attribute sits before volume's existing one, so that element holds value
    // twice.
    expectUnchanged (wrapText (text.replaceFirstOccurrenceOf ("id=\"volume\"", "id=\"volume\" value=\"0.1\"")),
                     "repeated parameter attribute");

    expectUnchanged (wrapText (text.replaceFirstOccurrenceOf ("</PARAMETERS>", "<?pi?>text</PARAMETERS>")),
                     "processing instruction inside the root");

    // 600 levels of nesting inside the root.
    const auto deep = juce::String::repeatedString ("<a>", 600) + juce::String::repeatedString ("</a>", 600);
    expectUnchanged (wrapText (text.replaceFirstOccurrenceOf ("</PARAMETERS>", deep + "</PARAMETERS>")), "deep nesting");
    // fromFirstOccurrenceOf drops the XML declaration, so the document type declaration can stand
    // in front of the root.
    expectUnchanged (wrapText ("<!DOCTYPE PARAMETERS [<!ENTITY e \"1\">]>" + text.fromFirstOccurrenceOf ("?>", false, false)),
                     "document type declaration");
    expectUnchanged (wrapText (text.replaceFirstOccurrenceOf ("<PARAMETERS ", "<PARAMETERS base64:blob=\"2000000000.AAAA\" ")),
                     "binary attribute claiming two gigabytes");
}

// A state saved with every kind of setting, then edited by hand in one place: that place
// restores by the rules, and everything else exactly as saved.
class HandEditedStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::Random random (23);
        scramble (*source, random);
        source->tooltipsEnabled = false;
        source->lfoChartVisible = true;
        source->currentProgram = 2;
        // One MIDI mapping on tune1 gives the save a non-empty mapping, which every restore must
        // reproduce.
        ASSERT_TRUE (source->midiMapping.restore ("<QUORVANE_MIDI version='2'><MAP parameter='tune1' kind='11' channel='1' number='74'/></QUORVANE_MIDI>").wasOk());
        source->rememberUserPreset (presetFrom (*source, presetId, "Edited"));
        saved = juce::parseXML (stateText (saveState (*source)));
    }

    // Restores the edited text into a fresh processor and checks everything but `except`.
    std::unique_ptr<Vesk8Processor> restoreEdited (const juce::XmlElement& edited, const juce::String& what,
                                                   const char* except = nullptr)
    {
        // Each call restores into a fresh processor, so nothing from an earlier case can stay
        // behind.
        auto target = makeProcessor();
        const auto blob = wrapText (edited.toString());
        EXPECT_TRUE (target->restoreState (blob.getData(), (int) blob.getSize()).wasOk()) << what;

        for (const char* id : ParameterIDs::all)
        {
            // except skips the one parameter the caller edited and checks itself.
            if (except != nullptr && juce::String (id) == except)
                continue;
            // Exact equality: an untouched value must come back exactly as saved.
            EXPECT_EQ (raw (*target, id), raw (*source, id)) << what << ": " << id;
        }

        EXPECT_FALSE (target->tooltipsEnabled.load()) << what;
        EXPECT_TRUE (target->lfoChartVisible.load()) << what;
        EXPECT_EQ (target->getCurrentProgram(), 2) << what;
        EXPECT_EQ (target->midiMapping.serialise(), source->midiMapping.serialise()) << what;
        EXPECT_EQ (target->getUserPresetInfo().id, presetId) << what;
        return target;
    }

    // Thirty-two lower-case hex digits, the form that the record test keeps.
    const juce::String presetId = "0123456789abcdef0123456789abcdef";
    std::unique_ptr<Vesk8Processor> source = makeProcessor();
    std::unique_ptr<juce::XmlElement> saved;
};

TEST_F (HandEditedStateTest, AValueThatCannotBeUsedAsItIsIsLimitedOrDefaulted)
{
    const float volumeDefault = 0.75f;
    struct Case
    {
        const char* id;
        const char* value; // null removes the attribute
        float expected;
    };
    // Numbers outside the range clamp to the nearest end, and midibase and the switches snap to
    // whole steps: 200 gives 115, 60.4 gives 60 and 3 gives 2. A huge exponent clamps like any
    // large number. Surrounding spaces are accepted, but empty text, words such as nan or inf, a
    // hex form or a decimal comma all fall back to the default 0.75.
    const Case cases[] = {
        { "volume", "1.5", 1.0f },          { "tune2", "-0.25", 0.0f },      { "volume", "1e999", 1.0f },
        { "volume", "-1e999", 0.0f },       { "volume", " 0.5 ", 0.5f },      { "midibase", "200", 115.0f },
        { "midibase", "60.4", 60.0f },      { "midibase", "-7", 0.0f },      { "modsrc12", "3", 2.0f },
        { "latch1", "2", 1.0f },            { "cvvoices", "-1", 0.0f },      { "volume", "", volumeDefault },
        { "volume", "abc", volumeDefault }, { "volume", "nan", volumeDefault }, { "volume", "inf", volumeDefault },
        { "volume", "0x1", volumeDefault }, { "volume", "0,5", volumeDefault }, { "volume", nullptr, volumeDefault },
        { "volume", "1e99999999999999999999", 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto what = juce::String (c.id) + "=" + (c.value != nullptr ? juce::String ("\"") + c.value + "\"" : "(none)");
        auto edited = std::make_unique<juce::XmlElement> (*saved);
        auto* child = edited->getChildByAttribute ("id", c.id);
        if (c.value != nullptr)
            child->setAttribute ("value", c.value);
        else
            child->removeAttribute ("value");

        // The edited parameter is left out of the shared checks and compared with the case's
        // expected value instead.
        const auto target = restoreEdited (*edited, what, c.id);
        EXPECT_EQ (raw (*target, c.id), c.expected) << what;
    }
}

TEST_F (HandEditedStateTest, ATwiceListedParameterTakesItsFirstReadableValue)
{
    struct Case
    {
        const char* what;
        const char* first;
        const char* second;
        float expected;
    };
    // The first readable value wins, an unreadable first copy falls through to the second, and two
    // unreadable copies give the default 0.75.
    const Case cases[] = { { "both readable", "0.2", "0.9", 0.2f },
                           { "first unreadable", "x", "0.9", 0.9f },
                           { "neither readable", "x", "", 0.75f } };

    for (const auto& c : cases)
    {
        auto edited = std::make_unique<juce::XmlElement> (*saved);
        edited->getChildByAttribute ("id", "volume")->setAttribute ("value", c.first);
        // The second copy is appended at the end of the root, after every other child.
        auto* copy = edited->createNewChildElement ("PARAM");
        copy->setAttribute ("id", "volume");
        copy->setAttribute ("value", c.second);

        const auto target = restoreEdited (*edited, c.what, "volume");
        EXPECT_EQ (raw (*target, "volume"), c.expected) << c.what;

        const auto resaved = juce::parseXML (stateText (saveState (*target)));
        int copies = 0;
        for (auto* child : resaved->getChildWithTagNameIterator ("PARAM"))
            copies += child->getStringAttribute ("id") == "volume" ? 1 : 0;
        // Only one volume child is written back, whichever copy supplied the value.
        EXPECT_EQ (copies, 1) << c.what << ": only the value in force is saved again";
    }
}

TEST_F (HandEditedStateTest, WhatALaterVersionAddsStaysWithoutEffectAndIsKept)
{
    auto edited = std::make_unique<juce::XmlElement> (*saved);
    edited->setAttribute ("futureOption", "on");
    edited->getChildByAttribute ("id", "tune3")->setAttribute ("curve", "log");

    // 600 unknown children, each with its own nested child, test that the restore tolerates
    // elements it does not use.
    for (int i = 0; i < 600; ++i)
    {
        auto* extra = edited->createNewChildElement ("SLOT");
        extra->setAttribute ("index", i);
        extra->createNewChildElement ("CURVE")->setAttribute ("points", "0 0.5 1");
    }

    // A foreign child carrying a parameter's ID, last, where the framework would bind it.
    auto* impostor = edited->createNewChildElement ("MODULATION");
    impostor->setAttribute ("id", "volume");
    impostor->setAttribute ("value", "0.01");

    // restoreEdited checks volume along with every other parameter, so the impostor's 0.01 must
    // have no effect.
    const auto target = restoreEdited (*edited, "600 extra children");

    const auto resaved = juce::parseXML (stateText (saveState (*target)));
    EXPECT_EQ (resaved->getStringAttribute ("futureOption"), "on");
    // 70 PARAM children, 600 SLOT children and the one MODULATION child are all written back.
    EXPECT_EQ (resaved->getNumChildElements(), 70 + 601);
    EXPECT_EQ (resaved->getChildByName ("MODULATION")->getStringAttribute ("value"), "0.01");
}

TEST_F (HandEditedStateTest, StatesNearOneMebibyteRestore)
{
    // Few large children, or as many small ones as the size holds.
    struct Case
    {
        const char* what;
        juce::String child;
        int count;
    };
    // 9000 children of 115 bytes, or 250000 of 4 bytes, each add about one million bytes to the
    // saved text.
    const Case cases[] = { { "large children", "<NOTE text=\"" + juce::String::repeatedString ("x", 100) + "\"/>", 9000 },
                           { "small children", "<N/>", 250000 } };

    // Single-line text makes the inserted children the bulk of the size.
    const auto text = saved->toString (juce::XmlElement::TextFormat().singleLine());
    for (const auto& c : cases)
    {
        const auto edited = text.replace ("</PARAMETERS>", juce::String::repeatedString (c.child, c.count) + "</PARAMETERS>");
        EXPECT_GT (edited.getNumBytesAsUTF8(), 1000000u) << c.what;

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto target = restoreEdited (*juce::parseXML (edited), c.what);
        // Ten seconds of wall time is the bound for each restore.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 10000.0) << c.what;
    }
}

TEST_F (StateRejectionTest, MutatedAndTruncatedBlobsRestoreByTheRulesOrNotAtAll)
{
    juce::Random random (2026);
    const auto text = stateText (valid);
    int accepted = 0, rejected = 0;

    // Trials rotate through three kinds of damage: truncation, random byte overwrites anywhere in
    // the blob (header included), and small edits to the XML text that is then wrapped again.
    for (int trial = 0; trial < 3000; ++trial)
    {
        juce::MemoryBlock offered;
        if (trial % 3 == 0)
        {
            // nextInt gives 0 up to one less than the size, so the full blob is never offered in
            // this branch.
            offered = juce::MemoryBlock (valid.getData(), (size_t) random.nextInt ((int) valid.getSize()));
        }
        else if (trial % 3 == 1)
        {
            offered = valid;
            // Between 1 and 4 bytes are overwritten, each with a random value from 0 to 255.
            for (int flips = 1 + random.nextInt (4); --flips >= 0;)
                offered[(size_t) random.nextInt ((int) offered.getSize())] = (char) random.nextInt (256);
        }
        else
        {
            // Mutate inside the XML text so that most offers still parse.
            auto mutated = text;
            // sizeof minus one leaves the literal's terminating zero out of the choices.
            const char alphabet[] = "0123456789.-+eE \"<>/=abcPARAMidvlue";
            for (int edits = 1 + random.nextInt (3); --edits >= 0;)
            {
                const int at = random.nextInt (mutated.length());
                // Removes 0 to 2 characters at a random position and inserts one character from
                // the alphabet there.
                mutated = mutated.replaceSection (at, random.nextInt (3), juce::String::charToString (alphabet[random.nextInt ((int) sizeof (alphabet) - 1)]));
            }
            offered = wrapText (mutated);
        }

        auto& fresh = processor;
        // The processor is reset to the valid state before each trial, so every trial starts from
        // the same point.
        restoreState (*fresh, valid);
        const auto before = saveState (*fresh);

        if (fresh->restoreState (offered.getData(), (int) offered.getSize()).failed())
        {
            ++rejected;
            ASSERT_EQ (saveState (*fresh), before) << "changed by a refused blob, trial " << trial;
            continue;
        }

        ++accepted;
        // An accepted blob must also be readable by the framework's own reader.
        // describeIncompleteRestore then reports any part of it that was not restored by the
        // rules.
        const auto restored = juce::AudioProcessor::getXmlFromBinary (offered.getData(), (int) offered.getSize());
        ASSERT_NE (restored, nullptr) << "accepted an unreadable blob, trial " << trial;
        const auto problem = describeIncompleteRestore (*fresh, *restored);
        ASSERT_TRUE (problem.isEmpty()) << problem << ", trial " << trial;
    }

    // Both kinds must really occur, or the sweep proves nothing.
    EXPECT_GT (accepted, 100);
    // 3000 trials are expected to give more than 100 of each outcome with this seed.
    EXPECT_GT (rejected, 100);
}
