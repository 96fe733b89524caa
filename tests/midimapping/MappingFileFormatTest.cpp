/*
 * Tests the text format that ParameterMidiMapping::restore reads and serialise writes, along with
 * the MappingFile helpers that save and load it. Documents are built with document(), which wraps
 * a body in a root tag that carries a version attribute. Most tests first restore richDocument,
 * then check two things: a rejected document returns its listed message and leaves serialise() and
 * getRevision() as they were, and an accepted document replaces the whole mapping. A seeded random
 * test checks that every document is either restored whole and round-trips through serialise, or
 * rejected with a known message. MappingFileTest adds a temporary folder for the file checks.
 */
#include "FakeMidiInputFactory.h"
#include "MappingTestHost.h"
#include "midimapping/MappingFile.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace
{
// For example, document ("<MAP/>") gives <QUORVANE_MIDI version="2"><MAP/></QUORVANE_MIDI>; the
// bodies here use single quotes, and both quote styles are read.
juce::String document (const juce::String& body, const juce::String& root = "QUORVANE_MIDI", const juce::String& version = "2")
{
    return "<" + root + " version=\"" + version + "\">" + body + "</" + root + ">";
}

// A mapping with something in every kind of place, to show that failures leave it alone.
const juce::String richDocument = document (
    "<SHIFT kind='11' channel='16' number='64' device='dev-s' deviceName='Shift Pedal'/>"
    "<MAP parameter='tune1' kind='11' channel='1' number='74'/>"
    "<MAP parameter='latch3' kind='9' channel='10' number='36' device='dev-k' deviceName='Keys'/>"
    "<MAP parameter='fast12' kind='11' channel='2' number='20' button='1'/>"
    "<MAP parameter='modsrc34' kind='11' channel='2' number='21'/>"
    "<MAP parameter='volume' kind='14' channel='3' number='0' shifted='1'/>"
    "<MAP parameter='mod12' kind='9' channel='4' number='60' shifted='1' device='dev-k' deviceName='Keys'/>"
    "<MAP parameter='dlymix' kind='13' channel='5' number='0'/>"
    "<MAP parameter='dlyfb' kind='10' channel='6' number='61' shifted='1'/>");

class MappingFileFormatTest : public testing::Test
{
protected:
    MappingTestHost host;
    ParameterMidiMapping mapping { host.parameters, std::make_unique<FakeMidiInputFactory>() };
};

TEST_F (MappingFileFormatTest, EveryCheckRejectsWithItsMessageAndChangesNothing)
{
    // Each case pairs a label for SCOPED_TRACE with a document and the exact message restore must
    // return.
    struct Case
    {
        const char* what;
        juce::String text;
        const char* message;
    };

    // The body alone is 131072 characters, so the wrapped text is over the size restore allows and
    // gets the size message instead of a parse error.
    const juce::String big = document (juce::String::repeatedString (" ", 131072));
    juce::String tooManyChildren;
    // 142 children, each valid on its own, are rejected as a file error, so the child count is
    // checked as part of the file structure.
    for (int i = 0; i < 142; ++i)
        tooManyChildren << "<MAP parameter='tune1' kind='11' channel='1' number='1'/>";

    // Parse, root, version and child-count failures give the file message, while a bad element or
    // attribute gives the mapping message. Duplicates in one layer, button mode on anything but a
    // note or CC switch, and bad Shift elements each have their own text. Only versions 1 and 2
    // are read, and SHIFT and shifted need version 2. The lowercase shift tag still counts as a
    // second Shift, and in the last case the button error on the first child is reported rather
    // than the unknown element after it.
    const Case cases[] = {
        { "text too long", big, "MIDI mapping data is too large." },
        { "not XML", "hello", "Invalid MIDI mapping file." },
        { "empty", "", "Invalid MIDI mapping file." },
        { "unclosed", "<QUORVANE_MIDI version='2'>", "Invalid MIDI mapping file." },
        { "instruction inside the document", "<TESSARIL_MIDI version=\"1\">ARIL_<?x\"?>\r\x01>\r\n", "Invalid MIDI mapping file." },
        { "document type", "<!DOCTYPE m [<!ENTITY a \"&a;\">]><QUORVANE_MIDI version='2'>&a;</QUORVANE_MIDI>", "Invalid MIDI mapping file." },
        { "deeply nested", document (juce::String::repeatedString ("<MAP>", 5000) + juce::String::repeatedString ("</MAP>", 5000)), "Invalid MIDI mapping file." },
        { "malformed UTF-8", juce::String::fromUTF8 ("<QUORVANE_MIDI version='2'></QUO\xff\xff\xff\xf8" "E_MIDI>"), "Invalid MIDI mapping file." },
        { "truncated UTF-8", juce::String::fromUTF8 ("<QUORVANE_MIDI version='2'><MAP parameter='tune1' kind='11' channel='1' number='1' deviceName='\xe2\x82'/></QUORVANE_MIDI>"),
          "Invalid MIDI mapping file." },
        { "wrong root", document ({}, "PARAMETERS"), "Invalid MIDI mapping file." },
        { "no version", "<QUORVANE_MIDI/>", "Invalid MIDI mapping file." },
        { "version 3", document ({}, "QUORVANE_MIDI", "3"), "Invalid MIDI mapping file." },
        { "version 0", document ({}, "QUORVANE_MIDI", "0"), "Invalid MIDI mapping file." },
        { "version text", document ({}, "QUORVANE_MIDI", "two"), "Invalid MIDI mapping file." },
        { "version attribute case", "<QUORVANE_MIDI VERSION='2'/>", "Invalid MIDI mapping file." },
        { "142 children", document (tooManyChildren), "Invalid MIDI mapping file." },
        { "unknown element", document ("<KNOB parameter='tune1' kind='11' channel='1' number='1'/>"), "Invalid MIDI mapping." },
        { "unknown parameter", document ("<MAP parameter='tune9' kind='11' channel='1' number='1'/>"), "Invalid MIDI mapping." },
        { "parameter case", document ("<MAP parameter='Tune1' kind='11' channel='1' number='1'/>"), "Invalid MIDI mapping." },
        { "no parameter", document ("<MAP kind='11' channel='1' number='1'/>"), "Invalid MIDI mapping." },
        { "kind 12", document ("<MAP parameter='tune1' kind='12' channel='1' number='1'/>"), "Invalid MIDI mapping." },
        { "kind 8", document ("<MAP parameter='tune1' kind='8' channel='1' number='1'/>"), "Invalid MIDI mapping." },
        { "no kind", document ("<MAP parameter='tune1' channel='1' number='1'/>"), "Invalid MIDI mapping." },
        { "channel 0", document ("<MAP parameter='tune1' kind='11' channel='0' number='1'/>"), "Invalid MIDI mapping." },
        { "channel 17", document ("<MAP parameter='tune1' kind='11' channel='17' number='1'/>"), "Invalid MIDI mapping." },
        { "channel text", document ("<MAP parameter='tune1' kind='11' channel='1x' number='1'/>"), "Invalid MIDI mapping." },
        { "number 128", document ("<MAP parameter='tune1' kind='11' channel='1' number='128'/>"), "Invalid MIDI mapping." },
        { "number -1", document ("<MAP parameter='tune1' kind='11' channel='1' number='-1'/>"), "Invalid MIDI mapping." },
        { "no number", document ("<MAP parameter='tune1' kind='11' channel='1'/>"), "Invalid MIDI mapping." },
        { "number on pressure", document ("<MAP parameter='tune1' kind='13' channel='1' number='3'/>"), "Invalid MIDI mapping." },
        { "number on pitch wheel", document ("<MAP parameter='tune1' kind='14' channel='1' number='1'/>"), "Invalid MIDI mapping." },
        { "nested", document ("<MAP parameter='tune1' kind='11' channel='1' number='1'><MAP/></MAP>"), "Invalid MIDI mapping." },
        { "fractional number", document ("<MAP parameter='tune1' kind='11' channel='1' number='1.5'/>"), "Invalid MIDI mapping." },
        { "number beyond int", document ("<MAP parameter='tune1' kind='11' channel='1' number='1e99999999999'/>"), "Invalid MIDI mapping." },
        { "Shift in version 1", document ("<SHIFT kind='11' channel='1' number='1'/>", "QUORVANE_MIDI", "1"), "Invalid MIDI mapping." },
        { "shifted in version 1", document ("<MAP parameter='tune1' kind='11' channel='1' number='1' shifted='1'/>", "QUORVANE_MIDI", "1"), "Invalid MIDI mapping." },
        { "duplicate", document ("<MAP parameter='tune1' kind='11' channel='1' number='1'/><MAP parameter='tune1' kind='9' channel='2' number='2'/>"),
          "Duplicate MIDI mapping in a layer." },
        { "duplicate shifted", document ("<MAP parameter='tune1' kind='11' channel='1' number='1' shifted='1'/><MAP parameter='tune1' kind='9' channel='2' number='2' shifted='true'/>"),
          "Duplicate MIDI mapping in a layer." },
        { "button on a knob", document ("<MAP parameter='tune1' kind='11' channel='1' number='1' button='1'/>"),
          "Button mode requires a switch mapped to a note or CC." },
        { "button on pressure", document ("<MAP parameter='latch1' kind='10' channel='1' number='1' button='1'/>"),
          "Button mode requires a switch mapped to a note or CC." },
        { "Shift on pitch wheel", document ("<SHIFT kind='14' channel='1' number='0'/>"), "Invalid Shift modifier." },
        { "Shift with button", document ("<SHIFT kind='9' channel='1' number='0' button='1'/>"), "Invalid Shift modifier." },
        { "Shift shifted", document ("<SHIFT kind='9' channel='1' number='0' shifted='1'/>"), "Invalid Shift modifier." },
        { "two Shifts", document ("<SHIFT kind='9' channel='1' number='0'/><shift kind='11' channel='1' number='0'/>"), "Invalid Shift modifier." },
        { "first failure wins", document ("<MAP parameter='tune1' kind='11' channel='1' number='1' button='1'/><KNOB/>"),
          "Button mode requires a switch mapped to a note or CC." },
    };

    // A populated mapping makes any partial restore show up in the serialised text.
    ASSERT_TRUE (mapping.restore (richDocument).wasOk());
    const auto before = mapping.serialise();
    const auto revision = mapping.getRevision();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (mapping.restore (c.text).getErrorMessage(), juce::String (c.message));
    }

    EXPECT_EQ (mapping.serialise(), before);
    // A failed restore must not advance the revision either.
    EXPECT_EQ (mapping.getRevision(), revision);
}

TEST_F (MappingFileFormatTest, AcceptsEveryReadableVariant)
{
    struct Case
    {
        const char* what;
        juce::String text;
        int slot;
        juce::String description;
    };

    // Shifted bindings live in the second layer, at the parameter's index plus 70.
    const int tune1 = MappingTestHost::indexOf ("tune1"), latch1 = MappingTestHost::indexOf ("latch1");
    // Accepted variants: a root tag in any case, the legacy root with version 1, comments,
    // declarations, CDATA and stray text all skipped, and numbers written as whole values in other
    // spellings. A note on a switch parameter is described as a Toggle.
    const Case cases[] = {
        { "version 1 loads into the normal layer", document ("<MAP parameter='tune1' kind='11' channel='1' number='7'/>", "QUORVANE_MIDI", "1"),
          tune1, "CC 7 / Ch 1 / Host MIDI" },
        { "root tag in any case", document ("<MAP parameter='tune1' kind='11' channel='1' number='7'/>", "quorvane_midi"), tune1, "CC 7 / Ch 1 / Host MIDI" },
        { "legacy root", document ("<map parameter='tune1' kind='11' channel='1' number='7'/>", "TESSARIL_MIDI", "1"), tune1, "CC 7 / Ch 1 / Host MIDI" },
        { "a note on a switch is a toggle", document ("<MAP parameter='latch1' kind='9' channel='2' number='36'/>"), latch1,
          "Note 36 / Ch 2 / Host MIDI / Toggle" },
        { "shifted true", document ("<MAP parameter='tune1' kind='13' channel='1' number='0' shifted='true'/>"), tune1 + 70,
          "Channel pressure / Ch 1 / Host MIDI" },
        { "comments", "<?xml version=\"1.0\"?><!-- saved --><QUORVANE_MIDI version='2'><!-- knob --><MAP parameter='tune1' kind='11' channel='1' number='7'/></QUORVANE_MIDI>",
          tune1, "CC 7 / Ch 1 / Host MIDI" },
        { "whole numbers in other spellings", document ("<MAP parameter='tune1' kind='+11' channel='1.0' number='0.7e1'/>", "QUORVANE_MIDI", "2.0"),
          tune1, "CC 7 / Ch 1 / Host MIDI" },
        { "CDATA sections and text carry nothing",
          document ("<![CDATA[notes]]>words<MAP parameter='tune1' kind='11' channel='1' number='7'><![CDATA[<MAP/>]]></MAP>"), tune1,
          "CC 7 / Ch 1 / Host MIDI" },
        { "declaration and spacing", "<?xml version=\"1.0\"?>\n<QUORVANE_MIDI version=\" 2 \">\n  <MAP parameter=\"tune1\" kind=\"11\" channel=\"1\" number=\"7\"/>\n</QUORVANE_MIDI>",
          tune1, "CC 7 / Ch 1 / Host MIDI" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Restoring richDocument first shows that each accepted document replaces everything
        // rather than merging with it.
        ASSERT_TRUE (mapping.restore (richDocument).wasOk());
        ASSERT_TRUE (mapping.restore (c.text).wasOk());
        EXPECT_EQ (mapping.describeKey (mapping.getBindingKey (c.slot)), c.description);
        // None of these documents has a SHIFT, so the Shift from richDocument is cleared.
        EXPECT_EQ (mapping.getShiftKey(), 0u);

        int bound = 0;
        for (int slot = 0; slot < ParameterMidiMapping::numSlots; ++slot)
            bound += mapping.getBindingKey (slot) != 0 ? 1 : 0;
        EXPECT_EQ (bound, 1) << "everything from before is gone";
    }
}

TEST_F (MappingFileFormatTest, AnEmptyVersion2DocumentClearsEverything)
{
    ASSERT_TRUE (mapping.restore (richDocument).wasOk());
    // An empty version 2 document is valid and clears every binding and the Shift.
    ASSERT_TRUE (mapping.restore ("<QUORVANE_MIDI version='2'/>").wasOk());
    EXPECT_EQ (mapping.getShiftKey(), 0u);
    for (int slot = 0; slot < ParameterMidiMapping::numSlots; ++slot)
        EXPECT_EQ (mapping.getBindingKey (slot), 0u);
}

TEST_F (MappingFileFormatTest, SerialisesInTheFileLayout)
{
    ASSERT_TRUE (mapping.restore (document ("<MAP parameter='latch1' kind='9' channel='1' number='36' shifted='1'/>"
                                            "<MAP parameter='tune1' kind='11' channel='2' number='7' device='id-1'/>"
                                            "<SHIFT kind='9' channel='3' number='1'/>")).wasOk());

    // Output puts the Shift first and then bindings by slot, so tune1 in the normal layer comes
    // before shifted latch1 whatever the input order. A missing deviceName is written as the
    // identifier, and the note on the switch latch1 is written with button="1".
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<QUORVANE_MIDI version=\"2\">\r\n"
        "  <SHIFT kind=\"9\" channel=\"3\" number=\"1\"/>\r\n"
        "  <MAP parameter=\"tune1\" kind=\"11\" channel=\"2\" number=\"7\" device=\"id-1\"\r\n"
        "       deviceName=\"id-1\"/>\r\n"
        "  <MAP parameter=\"latch1\" kind=\"9\" channel=\"1\" number=\"36\" shifted=\"1\"\r\n"
        "       button=\"1\"/>\r\n"
        "</QUORVANE_MIDI>\r\n";
    // The comparison pins the exact text, including the declaration, the CRLF line endings and the
    // wrapped attributes.
    EXPECT_EQ (mapping.serialise(), expected);
}

TEST_F (MappingFileFormatTest, SerialiseThenRestoreReproducesTheMapping)
{
    ASSERT_TRUE (mapping.restore (richDocument).wasOk());
    // Sending on dev-s's source the message the SHIFT element binds leaves the Shift held when the
    // mapping is serialised.
    sendTo (mapping, cc (16, 64, 127), mapping.findSource ("dev-s", {}));
    ASSERT_TRUE (mapping.isShiftHeld());

    const auto text = mapping.serialise();
    // Each binding word keeps the key in its low 32 bits and a generation count in its high 32
    // bits.
    std::array<uint64_t, ParameterMidiMapping::numSlots> words {};
    for (int slot = 0; slot < ParameterMidiMapping::numSlots; ++slot)
        words[(size_t) slot] = mapping.getBindingWord (slot);

    // Into this instance and into a fresh one, whose device slots are numbered anew.
    MappingTestHost otherHost;
    ParameterMidiMapping other { otherHost.parameters, std::make_unique<FakeMidiInputFactory>() };
    // other already has an unrelated device in slot 1, so the restored devices get different slot
    // numbers than they have in mapping.
    other.findSource ("unrelated", "Unrelated");

    for (auto* target : { &mapping, &other })
    {
        ASSERT_TRUE (target->restore (text).wasOk());
        // Both instances write back the same text, and restoring releases a held Shift.
        EXPECT_EQ (target->serialise(), text);
        EXPECT_FALSE (target->isShiftHeld());
        for (int slot = 0; slot < ParameterMidiMapping::numSlots; ++slot)
        {
            // Keys carry slot numbers that differ between the two instances, so they are compared
            // through describeKey, which shows device names rather than slots.
            EXPECT_EQ (target->describeKey (target->getBindingKey (slot)), mapping.describeKey ((uint32_t) words[(size_t) slot]));
            const auto key = (uint32_t) words[(size_t) slot];
            // Bit 0x80 of a bound key is button mode; an unbound slot falls back to whether its
            // parameter, slot % 70, is a switch.
            EXPECT_EQ (target->getButtonMode (slot), key != 0 ? (key & 0x80) != 0 : target->isSwitch (slot % 70));
        }
    }

    for (int slot = 0; slot < ParameterMidiMapping::numSlots; ++slot)
        EXPECT_EQ (mapping.getBindingWord (slot) >> 32, (words[(size_t) slot] >> 32) + 1) << "generations advance";

    // In other, dev-s from the SHIFT line is met first and takes slot 2, then Keys takes slot 3.
    EXPECT_EQ (other.getDeviceIdentifier (2), "dev-s");
    EXPECT_EQ (other.getDeviceName (3), "Keys");
}

// Random documents and mutations of valid ones: each is restored whole or rejected with one of
// the listed messages, leaving the mapping as it was.
TEST_F (MappingFileFormatTest, RandomAndMutatedDocumentsRestoreWholeOrNotAtAll)
{
    // A fixed seed keeps any failure reproducible.
    std::mt19937 random (20261212);
    const auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };

    const char* tags[] = { "MAP", "map", "SHIFT", "Shift", "KNOB", "" };
    const char* attributes[] = { "parameter", "kind", "channel", "number", "device", "deviceName", "shifted", "button", "Kind" };
    const char* values[] = { "0", "1", "2", "9", "10", "11", "13", "14", "16", "17", "127", "128", "-1", "x", "", "true",
                             "tune1", "latch2", "modsrc12", "volume", "midibase", "lfosyncb", "dev-a", "dev-b", " 9", "1e1" };

    int accepted = 0, rejected = 0;
    ASSERT_TRUE (mapping.restore (richDocument).wasOk());

    for (int iteration = 0; iteration < 4000; ++iteration)
    {
        juce::String text;

        if (iteration % 2 == 0)
        {
            juce::String body;
            // Even iterations build up to five children from the word lists, and odd ones mutate
            // richDocument.
            const int children = pick (6);
            for (int c = 0; c < children; ++c)
            {
                body << "<" << (pick (3) == 0 ? tags[pick (6)] : "MAP");
                // A plausible child keeps each attribute with odds of 3 in 4 and always has
                // parameter; otherwise each attribute appears with odds of 1 in 2.
                const bool plausible = pick (2) == 0;
                for (const auto* attribute : attributes)
                    if (pick (plausible ? 4 : 2) != 0 || (plausible && attribute == attributes[0]))
                        body << " " << attribute << "=\"" << values[pick ((int) std::size (values))] << "\"";
                body << "/>";
            }
            // One document in eight uses the legacy root, and one in six uses version 1.
            text = document (body, pick (8) == 0 ? "TESSARIL_MIDI" : "QUORVANE_MIDI", pick (6) == 0 ? "1" : "2");
        }
        else
        {
            text = richDocument;
            // Each iteration makes one to four edits: delete 1 to 8 characters, insert one
            // character from a small set, splice the text at a second random point (dropping or
            // repeating a run), or replace one character with a number from 0 to 19.
            for (int m = 1 + pick (4); m > 0; --m)
            {
                const int at = pick (text.length());
                switch (pick (4))
                {
                    case 0: text = text.substring (0, at) + text.substring (at + 1 + pick (8)); break;
                    case 1: text = text.substring (0, at) + juce::String::charToString ((juce::juce_wchar) ("<>/='\"a19 "[pick (10)])) + text.substring (at); break;
                    case 2: text = text.substring (0, at) + text.substring (pick (text.length())); break;
                    default: text = text.replaceSection (at, 1, juce::String (pick (20))); break;
                }
            }
        }

        const auto before = mapping.serialise();
        const auto result = mapping.restore (text);

        if (result.wasOk())
        {
            ++accepted;
            // An accepted document must reach a fixed point, where its serialisation restores and
            // writes the same text again.
            const auto written = mapping.serialise();
            ASSERT_TRUE (mapping.restore (written).wasOk()) << text;
            ASSERT_EQ (mapping.serialise(), written) << text;
        }
        else
        {
            ++rejected;
            // A rejection must use exactly one of the known restore messages and leave the mapping
            // untouched.
            ASSERT_EQ (mappingRestoreMessages.count (result.getErrorMessage()), 1u) << result.getErrorMessage() << "\n" << text;
            ASSERT_EQ (mapping.serialise(), before) << text;
        }

        // Accepted documents replace the mapping, often with little in it, so richDocument is
        // restored every 50 iterations to keep later rejections checked against a full mapping.
        if (iteration % 50 == 0)
        {
            ASSERT_TRUE (mapping.restore (richDocument).wasOk());
        }
    }

    // Both outcomes must be well represented, or the generator tests nothing.
    EXPECT_GT (accepted, 200);
    EXPECT_GT (rejected, 200);
}

class MappingFileTest : public MappingFileFormatTest
{
protected:
    // The folder does not exist at first; the test creates it, and TearDown removes it with
    // everything inside.
    void TearDown() override { dir.deleteRecursively(); }

    const juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("mapping-files", {});
};

TEST_F (MappingFileTest, SavesAndLoadsFilesWithTheirChecks)
{
    ASSERT_TRUE (dir.createDirectory());
    ASSERT_TRUE (mapping.restore (richDocument).wasOk());
    const auto text = mapping.serialise();

    // save adds the .quorvanemidi extension when none is given, creates the missing Sub folder and
    // writes exactly what serialise() returns.
    EXPECT_TRUE (MappingFile::save (mapping, dir.getChildFile ("Sub/mine")).wasOk());
    const auto saved = dir.getChildFile ("Sub/mine.quorvanemidi");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_EQ (saved.loadFileAsString(), text);

    // Any other extension is refused before anything is written.
    EXPECT_EQ (MappingFile::save (mapping, dir.getChildFile ("mine.txt")).getErrorMessage(), "Use the .quorvanemidi filename extension.");
    EXPECT_FALSE (dir.getChildFile ("mine.txt").exists());

    ASSERT_TRUE (mapping.restore ("<QUORVANE_MIDI version='2'/>").wasOk());
    // load restores the saved file over the empty mapping and brings back the saved mapping.
    EXPECT_TRUE (MappingFile::load (mapping, saved).wasOk());
    EXPECT_EQ (mapping.serialise(), text);

    const auto legacy = dir.getChildFile ("old.tessarilmidi");
    ASSERT_TRUE (legacy.replaceWithText (document ("<MAP parameter='tune2' kind='11' channel='1' number='1'/>", "TESSARIL_MIDI", "1")));
    // The legacy extension, with the legacy root and version 1, still loads.
    EXPECT_TRUE (MappingFile::load (mapping, legacy).wasOk());

    const auto before = mapping.serialise();
    const auto empty = dir.getChildFile ("empty.quorvanemidi");
    ASSERT_TRUE (empty.create().wasOk());
    const auto huge = dir.getChildFile ("huge.quorvanemidi");
    // 131073 characters is over the size load will read.
    ASSERT_TRUE (huge.replaceWithText (juce::String::repeatedString ("x", 131073)));
    const auto folderNamed = dir.getChildFile ("folder.quorvanemidi");
    ASSERT_TRUE (folderNamed.createDirectory());
    const auto broken = dir.getChildFile ("broken.quorvanemidi");
    ASSERT_TRUE (broken.replaceWithText ("<QUORVANE_MIDI version='9'/>"));

    // Empty, oversized, folder and missing files all fail to read, and a wrong extension fails on
    // its own message. A readable file with version 9 fails restore. Each failure leaves the
    // mapping as it was after the legacy load.
    const std::pair<juce::File, const char*> failures[] = {
        { empty, "Cannot read this MIDI mapping file." },
        { huge, "Cannot read this MIDI mapping file." },
        { folderNamed, "Cannot read this MIDI mapping file." },
        { dir.getChildFile ("missing.quorvanemidi"), "Cannot read this MIDI mapping file." },
        { dir.getChildFile ("mine.txt"), "Use the .quorvanemidi filename extension." },
        { broken, "Invalid MIDI mapping file." },
    };

    for (const auto& [file, message] : failures)
    {
        EXPECT_EQ (MappingFile::load (mapping, file).getErrorMessage(), juce::String (message)) << file.getFileName();
        EXPECT_EQ (mapping.serialise(), before);
    }

    // The default file sits in a Mappings folder beside the given Presets folder and is named
    // Controller.quorvanemidi.
    EXPECT_EQ (MappingFile::getDefaultFile (juce::File ("/home/u/Quorvane/Presets")).getFullPathName(),
               "/home/u/Quorvane/Mappings/Controller.quorvanemidi");
}
} // namespace
