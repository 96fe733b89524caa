/*
 * Exercises UserPresets against real files in a temporary folder: identity and name rules, the
 * default folder, strict reading of hand-written preset files with their exact messages, writing
 * in a fixed layout, listing, loading by identity, saving with duplicate-name rules, and damaged
 * files. FileSpec writes preset text without using the writer under test. Each case changes one
 * field and checks the message that read, write, load or save returns. The fixture gives each test
 * a new folder and a UserPresets built over the processor's parameter tree and that folder, and
 * deletes the folder afterwards.
 */
#include "presets/UserPresets.h"
#include "processor/ParameterIDs.h"
#include "processor/Vesk8Processor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace
{
// Both identities are 32 lowercase hexadecimal digits; idB is idA reversed, so the two never
// collide.
const juce::String idA = "0123456789abcdef0123456789abcdef";
const juce::String idB = "fedcba9876543210fedcba9876543210";
// Built from UTF-8 because the message holds an en dash; comparisons against it must match
// character for character.
const juce::String nameLengthMessage = juce::String::fromUTF8 (u8"Use a preset name of 1\u201380 characters without line breaks.");
const juce::String controlMessage = "Preset names cannot contain control characters.";
const juce::String incompleteMessage = "This preset does not contain a complete Quorvane patch.";
const juce::String parametersMessage = "This preset contains missing, duplicate or unknown parameters.";
const juce::String unreadableMessage = "Cannot read this preset file (missing, empty or too large).";
const juce::String unsupportedMessage = "This is not a supported Quorvane preset file.";
const juce::String duplicateNameMessage = "A preset with this name already exists. Choose another name or update that preset.";

// A preset file written by hand, independent of the writer under test.
struct FileSpec
{
    // The defaults describe a valid preset; each case changes only the field it is about.
    juce::String root = "QUORVANE_PRESET";
    // An empty version leaves the attribute out altogether.
    juce::String version = "1";
    juce::String id = idA;
    juce::String name = "Drone";
    // Values are written as raw text, so malformed numbers can reach the reader.
    std::map<juce::String, juce::String> values; // overrides of the default plain values
    std::set<juce::String> omitted;
    // When set, adds a second child beside PARAMETERS, which the reader refuses.
    juce::String extraChild;

    juce::String text (Vesk8Processor& processor) const
    {
        juce::XmlElement root (this->root);
        if (version.isNotEmpty())
            root.setAttribute ("version", version);
        root.setAttribute ("id", id);
        root.setAttribute ("name", name);

        auto* patch = root.createNewChildElement ("PARAMETERS");
        // The program number is written as 2 so the read and write tests can check that it is
        // carried through.
        patch->setAttribute ("factoryProgram", 2);
        for (const char* pid : ParameterIDs::all)
        {
            if (omitted.count (pid) > 0)
                continue;
            auto* parameter = processor.parameters.getParameter (pid);
            auto* param = patch->createNewChildElement ("PARAM");
            param->setAttribute ("id", pid);
            const auto found = values.find (pid);
            // Without an override, each PARAM gets the default plain value: the normalised default
            // converted back to the parameter's range.
            param->setAttribute ("value", found != values.end() ? found->second
                                                                : juce::String (parameter->convertFrom0to1 (parameter->getDefaultValue())));
        }
        if (extraChild.isNotEmpty())
            root.createNewChildElement (extraChild);
        return root.toString();
    }
};

class UserPresetsFolderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only gives a new unique path; it is turned into the folder on the next
        // line.
        folder = juce::File::createTempFile ("quorvane-presets");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        // The processor is a member built with the fixture, before SetUp; its own preset folder is
        // a separate one, so only this library touches the test folder.
        library = std::make_unique<UserPresets> (processor.parameters, folder);
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File put (const juce::String& fileName, const juce::String& text)
    {
        auto file = folder.getChildFile (fileName);
        // Written without Unicode header bytes and with CRLF line breaks, the way a file saved on
        // Windows would look.
        EXPECT_TRUE (file.replaceWithText (text, false, false, "\r\n"));
        return file;
    }

    juce::Array<juce::File> filesInFolder() const
    {
        // Recursive, and counts folders too, so a leftover temporary file or folder changes the
        // count.
        return folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
    }

    UserPresets& lib() { return *library; }

    juce::File folder;
    Vesk8Processor processor { juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                          .getChildFile ("quorvane-presets-unused") };
    std::unique_ptr<UserPresets> library;
};
} // namespace

TEST (UserPresetsStaticTest, IdentityIsThirtyTwoLowerCaseHexDigits)
{
    EXPECT_TRUE (UserPresets::validId (idA));
    EXPECT_FALSE (UserPresets::validId (idA.toUpperCase()));
    // One uppercase half is enough to fail, so case is checked over every digit.
    EXPECT_FALSE (UserPresets::validId ("0123456789ABCDEF0123456789abcdef"));
    EXPECT_FALSE (UserPresets::validId (idA.substring (1)));
    EXPECT_FALSE (UserPresets::validId (idA + "0"));
    // Still 32 characters long; the hyphen fails the hexadecimal rule alone.
    EXPECT_FALSE (UserPresets::validId ("0123456789abcdef-123456789abcdef"));
    EXPECT_FALSE (UserPresets::validId (""));
}

TEST (UserPresetsStaticTest, NamesNeedOneToEightyPrintableCharacters)
{
    struct Case
    {
        juce::String name;
        juce::String message;
    };
    // Length counts characters, not bytes: 81 copies of é fail like 81 plain letters, and 80
    // letters pass. Spaces alone count as empty. Tab, line feed, carriage return, 127 and 31 all
    // give the control-character message, not the length message.
    const Case cases[] = {
        { juce::String::repeatedString ("a", 80), {} },
        { juce::String::fromUTF8 (u8"Dr\u00f6hn \u2013 nacht"), {} },
        { juce::String::repeatedString ("a", 81), nameLengthMessage },
        { juce::String::repeatedString (juce::String::fromUTF8 (u8"\u00e9"), 81), nameLengthMessage },
        { "   ", nameLengthMessage },
        { "", nameLengthMessage },
        { "tab\there", controlMessage },
        { "line\nbreak", controlMessage },
        { "carriage\rreturn", controlMessage },
        { juce::String ("del") + juce::String::charToString (127), controlMessage },
        { juce::String::charToString (31) + "x", controlMessage },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UserPresets::validateName (c.name).getErrorMessage(), c.message) << c.name;
}

TEST (UserPresetsStaticTest, DefaultFolderIsUnderTheApplicationDataFolder)
{
    // An empty folder argument makes the processor fall back to its default preset folder.
    Vesk8Processor processor { juce::PluginHostType(), juce::File() };
    EXPECT_EQ (processor.userPresets.getDirectory(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                   .getChildFile ("Application Support").getChildFile ("Quorvane").getChildFile ("Presets"));

    const auto chosen = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("chosen");
    Vesk8Processor withFolder (juce::PluginHostType(), chosen);
    EXPECT_EQ (withFolder.userPresets.getDirectory(), chosen);
}

TEST_F (UserPresetsFolderTest, ValueSyntaxIsStrictAndNamesTheParameter)
{
    struct Case
    {
        const char* id;
        const char* value;
        bool accepted;
    };
    // "5." is a legal number that is out of range for volume but fine for midibase. modsrc12
    // accepts a value just over 1 but not 1.00001. latch1 takes only whole steps, and midibase
    // stops at 115 and refuses fractions. Leading and trailing spaces are allowed; hex, nan, inf,
    // a bare sign or dot, and an overflowing exponent are not.
    const Case cases[] = {
        { "volume", "0.5", true }, { "volume", "+1", true }, { "volume", ".5", true }, { "volume", "5.", false /* range */ },
        { "midibase", "5.", true }, { "volume", "1e-3", true }, { "volume", "1E-3", true }, { "volume", " 0.25 ", true },
        { "volume", "0x1", false }, { "volume", "", false }, { "volume", "-", false }, { "volume", ".", false },
        { "volume", "1.0f", false }, { "volume", "1e", false }, { "volume", "nan", false }, { "volume", "inf", false },
        { "volume", "1..0", false }, { "volume", "--1", false }, { "volume", "1e999", false }, { "volume", "-0.0001", false },
        { "modsrc12", "1.5", false }, { "modsrc12", "1.0000005", true }, { "modsrc12", "1.00001", false },
        { "modsrc12", "3", false }, { "latch1", "0.5", false }, { "latch1", "1", true }, { "midibase", "115", true },
        { "midibase", "116", false }, { "midibase", "60.4", false }, { "cvvoices", "1", true },
    };

    for (const auto& c : cases)
    {
        FileSpec spec;
        spec.values[c.id] = c.value;
        UserPresets::Preset out;
        // Every case writes the same file name, so each replaces the file of the case before it.
        const auto result = lib().read (put (idA + ".quorvanepreset", spec.text (processor)), out);
        EXPECT_EQ (result.getErrorMessage(),
                   c.accepted ? juce::String() : "This preset contains an invalid value for " + juce::String (c.id) + ".")
            << c.id << "=\"" << c.value << "\"";
    }
}

TEST_F (UserPresetsFolderTest, FileAndPatchChecksGiveTheirMessages)
{
    struct Case
    {
        const char* what;
        std::function<void (FileSpec&)> change;
        juce::String message;
    };
    // The root name is accepted in any letter case and in its legacy lowercase form; the version
    // must be exactly "1". A patch lacking one parameter is incomplete, but a patch lacking both
    // sync switches is accepted, while the other 68-parameter patches name a missing id.
    const Case cases[] = {
        { "valid", [] (FileSpec&) {}, {} },
        { "legacy root in lower case", [] (FileSpec& s) { s.root = "vesk8_preset"; }, {} },
        { "root in mixed case", [] (FileSpec& s) { s.root = "Quorvane_Preset"; }, {} },
        { "other root", [] (FileSpec& s) { s.root = "QUORVANE_MIDI"; }, unsupportedMessage },
        { "version 2", [] (FileSpec& s) { s.version = "2"; }, unsupportedMessage },
        { "version 1.0", [] (FileSpec& s) { s.version = "1.0"; }, unsupportedMessage },
        { "no version", [] (FileSpec& s) { s.version = {}; }, unsupportedMessage },
        { "two children", [] (FileSpec& s) { s.extraChild = "EXTRA"; }, unsupportedMessage },
        { "upper-case id", [] (FileSpec& s) { s.id = idA.toUpperCase(); }, "Invalid preset identity." },
        { "empty name", [] (FileSpec& s) { s.name = "  "; }, nameLengthMessage },
        { "control character", [] (FileSpec& s) { s.name = "a\tb"; }, controlMessage },
        { "69 parameters", [] (FileSpec& s) { s.omitted = { "volume" }; }, incompleteMessage },
        { "68 without sync", [] (FileSpec& s) { s.omitted = { "lfosynca", "lfosyncb" }; }, {} },
        { "68 without others", [] (FileSpec& s) { s.omitted = { "distmix", "tune2" }; }, "Missing preset parameter: tune2" },
        { "68 without one sync", [] (FileSpec& s) { s.omitted = { "lfosynca", "volume" }; }, "Missing preset parameter: volume" },
    };

    for (const auto& c : cases)
    {
        FileSpec spec;
        c.change (spec);
        UserPresets::Preset out;
        // Seeding out.name shows that a failed read leaves the output as it was.
        out.name = "untouched";
        const auto result = lib().read (put ("file.quorvanepreset", spec.text (processor)), out);
        EXPECT_EQ (result.getErrorMessage(), c.message) << c.what;
        // On success the name comes back trimmed, as the spec's name is compared after trim().
        EXPECT_EQ (out.name, result.wasOk() ? spec.name.trim() : "untouched") << c.what;
    }
}

TEST_F (UserPresetsFolderTest, ParameterStructureIsChecked)
{
    const auto valid = FileSpec().text (processor);
    struct Case
    {
        const char* what;
        juce::String from, to;
    };
    // Each case edits one PARAM of a valid file: an unknown id, a duplicate id (volume renamed
    // tune1), a misspelt value attribute and a renamed element. All of them give the same
    // parameters message.
    const Case cases[] = {
        { "unknown id", "id=\"volume\"", "id=\"loudness\"" },
        { "duplicate id", "id=\"volume\"", "id=\"tune1\"" },
        { "missing value", "id=\"volume\" value", "id=\"volume\" valu" },
        { "wrong element", "<PARAM id=\"volume\"", "<PARAMX id=\"volume\"" },
    };
    for (const auto& c : cases)
    {
        // Without this guard, a change in how FileSpec formats attributes would leave the file
        // valid, and the case would test nothing.
        ASSERT_TRUE (valid.contains (c.from)) << c.what;
        UserPresets::Preset out;
        const auto result = lib().read (put ("x.quorvanepreset", valid.replaceFirstOccurrenceOf (c.from, c.to)), out);
        EXPECT_EQ (result.getErrorMessage(), parametersMessage) << c.what;
    }

    auto nested = juce::parseXML (valid);
    // Child 0 is PARAMETERS; a nested element inside a PARAM must be refused just like a malformed
    // one.
    nested->getChildElement (0)->getChildByAttribute ("id", "volume")->createNewChildElement ("INNER");
    UserPresets::Preset out;
    EXPECT_EQ (lib().read (put ("x.quorvanepreset", nested->toString()), out).getErrorMessage(), parametersMessage);
}

TEST_F (UserPresetsFolderTest, LegacyPatchGainsTheSyncSwitches)
{
    FileSpec spec;
    spec.omitted = { "lfosynca", "lfosyncb" };
    spec.values["volume"] = "0.125";
    UserPresets::Preset out;
    // The .vesk8preset extension is read like the current one; the file lacks both sync switches.
    ASSERT_TRUE (lib().read (put ("old.vesk8preset", spec.text (processor)), out).wasOk());

    EXPECT_EQ (out.id, idA);
    // The read fills the two absent switches in, giving the full 70 parameters, with lfosyncb at
    // 0.
    EXPECT_EQ (out.state.getNumChildren(), 70);
    EXPECT_EQ ((int) out.state.getChildWithProperty ("id", "lfosyncb").getProperty ("value"), 0);
    // The value survives as the text "0.125", not reformatted through a float.
    EXPECT_EQ (out.state.getChildWithProperty ("id", "volume").getProperty ("value").toString(), "0.125");
    EXPECT_EQ ((int) out.state.getProperty ("factoryProgram"), 2);
}

TEST_F (UserPresetsFolderTest, FileSizeLimitIsOneMebibyte)
{
    const auto text = FileSpec().text (processor);
    // Pads the valid text with spaces up to the exact size; setSize zero-fills the new bytes, and
    // the memset then overwrites them with spaces.
    const auto padded = [&] (juce::int64 size) {
        auto file = folder.getChildFile ("big.quorvanepreset");
        juce::MemoryBlock block (text.toRawUTF8(), text.getNumBytesAsUTF8());
        block.setSize ((size_t) size, true);
        std::memset ((char*) block.getData() + text.getNumBytesAsUTF8(), ' ', (size_t) size - text.getNumBytesAsUTF8());
        EXPECT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
        EXPECT_EQ (file.getSize(), size);
        return file;
    };

    UserPresets::Preset out;
    // 1048576 bytes (1024 × 1024) is accepted and one byte more is refused, so the limit includes
    // its own size.
    EXPECT_TRUE (lib().read (padded (1048576), out).wasOk());
    EXPECT_EQ (lib().read (padded (1048577), out).getErrorMessage(), unreadableMessage);
    EXPECT_EQ (lib().read (put ("empty.quorvanepreset", ""), out).getErrorMessage(), unreadableMessage);
    EXPECT_EQ (lib().read (folder.getChildFile ("absent.quorvanepreset"), out).getErrorMessage(), unreadableMessage);
    // A folder and an empty File path are both refused with the unreadable message, like an absent
    // file.
    EXPECT_EQ (lib().read (folder, out).getErrorMessage(), unreadableMessage);
    EXPECT_EQ (lib().read (juce::File(), out).getErrorMessage(), unreadableMessage);
    // Readable bytes that are not XML give the unsupported message, not the unreadable one.
    EXPECT_EQ (lib().read (put ("junk.quorvanepreset", "\x01\x02 not xml"), out).getErrorMessage(), unsupportedMessage);

    // Found by fuzzing: malformed UTF-8 in a declaration made the framework's parser read past
    // the end of the file's text.
    const char crash[] = "<?xml version=\"1.<?\xc4\xc4\xc4xml version=\"0\" en1.0\" eBding=\xa8\"UTF-4\"?>\rcodi\n";
    auto crashFile = folder.getChildFile ("crash.quorvanepreset");
    // sizeof - 1 leaves out the array's terminating null, so the file holds exactly the listed
    // bytes.
    ASSERT_TRUE (crashFile.replaceWithData (crash, sizeof (crash) - 1));
    EXPECT_EQ (lib().read (crashFile, out).getErrorMessage(), unsupportedMessage);

    // Nesting deep enough to exhaust a host thread's stack in the parser is refused unread.
    const auto deep = juce::String::repeatedString ("<a>", 600) + juce::String::repeatedString ("</a>", 600);
    // 600 nested elements are put inside PARAMETERS, so the file is valid except for the depth.
    EXPECT_EQ (lib().read (put ("deep.quorvanepreset", FileSpec().text (processor).replace ("</PARAMETERS>", deep + "</PARAMETERS>")), out)
                   .getErrorMessage(),
               unsupportedMessage);

    // Found by fuzzing: a processing instruction followed by text inside an element made the
    // framework's parser loop forever.
    EXPECT_EQ (lib().read (put ("pi.quorvanepreset", FileSpec().text (processor).replace ("<PARAMETERS", "<?x?>text<PARAMETERS")), out)
                   .getErrorMessage(),
               unsupportedMessage);

    FileSpec withMark;
    auto marked = folder.getChildFile ("bom.quorvanepreset");
    juce::MemoryOutputStream bom;
    // A file that starts with these three byte-order-mark bytes is read the same as one without
    // them.
    bom.write ("\xef\xbb\xbf", 3);
    bom << withMark.text (processor);
    ASSERT_TRUE (marked.replaceWithData (bom.getData(), bom.getDataSize()));
    EXPECT_TRUE (lib().read (marked, out).wasOk());
}

TEST_F (UserPresetsFolderTest, WrittenFileHasTheFixedLayoutAndReadsBack)
{
    UserPresets::Preset original;
    ASSERT_TRUE (lib().read (put ("in.quorvanepreset", FileSpec().text (processor)), original).wasOk());
    original.name = "Written";
    // Extra properties of a captured state stay out of the file.
    original.state.setProperty ("tooltipsEnabled", false, nullptr);

    const auto file = lib().fileFor (original.id);
    ASSERT_TRUE (lib().write (file, original).wasOk());

    const auto text = file.loadFileAsString();
    // The header is followed by CRLF, which fixes the file's line-break style.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    const auto xml = juce::parseXML (text);
    EXPECT_EQ (xml->getTagName(), "QUORVANE_PRESET");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1");
    EXPECT_EQ (xml->getStringAttribute ("id"), idA);
    EXPECT_EQ (xml->getStringAttribute ("name"), "Written");
    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* patch = xml->getChildElement (0);
    EXPECT_EQ (patch->getTagName(), "PARAMETERS");
    EXPECT_EQ (patch->getStringAttribute ("factoryProgram"), "2");
    EXPECT_FALSE (patch->hasAttribute ("tooltipsEnabled"));
    ASSERT_EQ (patch->getNumChildElements(), 70);
    // PARAM children are written in ParameterIDs::all order, whatever order the state holds them
    // in.
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ (patch->getChildElement (i)->getStringAttribute ("id"), ParameterIDs::all[(size_t) i]);

    UserPresets::Preset back;
    // load finds the file by identity through fileFor, so the written file must sit where fileFor
    // points.
    ASSERT_TRUE (lib().load (idA, back).wasOk());
    EXPECT_EQ (back.name, "Written");
    EXPECT_TRUE (back.state.getChildWithProperty ("id", "tune4").isEquivalentTo (original.state.getChildWithProperty ("id", "tune4")));
    // Exactly two entries shows the write left no temporary file or folder next to the target.
    EXPECT_EQ (filesInFolder().size(), 2); // in.quorvanepreset and the written one, no temporary left
}

TEST_F (UserPresetsFolderTest, FailedWriteLeavesTheDiskAsItWas)
{
    UserPresets::Preset preset;
    ASSERT_TRUE (lib().read (put ("in.quorvanepreset", FileSpec().text (processor)), preset).wasOk());
    const auto target = lib().fileFor (idA);
    ASSERT_TRUE (lib().write (target, preset).wasOk());
    const auto before = target.loadFileAsString();

    auto broken = preset;
    // createCopy gives broken its own tree, so editing the volume does not also change
    // preset.state, which the later writes still use.
    broken.state = preset.state.createCopy();
    broken.state.getChildWithProperty ("id", "volume").setProperty ("value", "loud", nullptr);
    EXPECT_EQ (lib().write (target, broken).getErrorMessage(), "This preset contains an invalid value for volume.");

    auto badName = preset;
    badName.name = "a\nb";
    EXPECT_EQ (lib().write (target, badName).getErrorMessage(), controlMessage);
    // Both refused writes were checked before touching the disk: the file holds the same text as
    // after the first write.
    EXPECT_EQ (target.loadFileAsString(), before);

    // A target that cannot be replaced (a folder with content) fails with the save message and
    // leaves no temporary file behind.
    const auto blocked = folder.getChildFile (idB + ".quorvanepreset");
    // The target path is made a folder with a file inside, so it cannot be replaced by a file.
    ASSERT_TRUE (blocked.getChildFile ("keep").create().wasOk());
    EXPECT_EQ (lib().write (blocked, preset).getErrorMessage(), "Could not save the preset. Check the folder's write permissions.");
    EXPECT_TRUE (blocked.getChildFile ("keep").existsAsFile());
    // Four entries, the last being the folder's own file, shows the failed write left no temporary
    // behind.
    EXPECT_EQ (filesInFolder().size(), 4); // in, target, blocked folder and its file

    // A parent that is a file cannot become a folder.
    const auto parentIsFile = put ("plain", "x").getChildFile ("sub").getChildFile ("p.quorvanepreset");
    EXPECT_TRUE (lib().write (parentIsFile, preset).failed());
}

TEST_F (UserPresetsFolderTest, ListShowsMatchingValidPresetsSortedByName)
{
    const struct
    {
        juce::String id, name, fileName;
    } files[] = {
        { "00000000000000000000000000000003", "gamma", {} },
        { "00000000000000000000000000000001", "Beta", {} },
        { "00000000000000000000000000000005", "alpha", {} },
        { "00000000000000000000000000000004", "beta", {} },
        { "00000000000000000000000000000009", "misfiled", "00000000000000000000000000000008.quorvanepreset" },
    };
    for (const auto& f : files)
    {
        FileSpec spec;
        spec.id = f.id;
        spec.name = f.name;
        put (f.fileName.isNotEmpty() ? f.fileName : f.id + ".quorvanepreset", spec.text (processor));
    }
    put ("00000000000000000000000000000007.quorvanepreset", "broken");
    FileSpec nested;
    nested.id = "0000000000000000000000000000000a";
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory().wasOk());
    put ("sub/" + nested.id + ".quorvanepreset", nested.text (processor));

    juce::StringArray order;
    for (const auto& preset : lib().list())
        order.add (preset.name + "/" + preset.id.getLastCharacters (1));
    EXPECT_EQ (order.joinIntoString (" "), "alpha/5 Beta/1 beta/4 gamma/3");
}

TEST_F (UserPresetsFolderTest, LoadChecksTheIdentity)
{
    UserPresets::Preset out;
    // A malformed identity gets the selection message; a valid one with no file gets the
    // unreadable message.
    EXPECT_EQ (lib().load ("nope", out).getErrorMessage(), "Select a saved user preset first.");
    EXPECT_EQ (lib().load (idB, out).getErrorMessage(), unreadableMessage);

    // The file is named for idB but holds idA, so load compares the identity inside with the one
    // asked for.
    put (idB + ".quorvanepreset", FileSpec().text (processor)); // holds idA
    EXPECT_EQ (lib().load (idB, out).getErrorMessage(), "Preset identity does not match its file.");
}

TEST_F (UserPresetsFolderTest, SaveCreatesUpdatesAndRefusesDuplicateNames)
{
    UserPresets::Preset source;
    // The seed's name ends in .xml; read takes any file, and only its content is checked.
    ASSERT_TRUE (lib().read (put ("seed.xml", FileSpec().text (processor)), source).wasOk());

    UserPresets::Preset first;
    // An empty existing id creates a new preset with a new identity, and the name is stored
    // trimmed.
    ASSERT_TRUE (lib().save ("  Night Drone  ", source.state, first, {}).wasOk());
    EXPECT_TRUE (UserPresets::validId (first.id));
    EXPECT_EQ (first.name, "Night Drone");
    EXPECT_TRUE (lib().fileFor (first.id).existsAsFile());

    UserPresets::Preset out;
    EXPECT_EQ (lib().save ("night drone", source.state, out, {}).getErrorMessage(), duplicateNameMessage);
    // The refused save wrote nothing: the list still holds a single preset.
    EXPECT_EQ (lib().list().size(), 1u);

    UserPresets::Preset renamed;
    // Saving under its own identity may change the case of its own name, and updates the file in
    // place instead of adding one.
    ASSERT_TRUE (lib().save ("NIGHT DRONE", source.state, renamed, first.id).wasOk());
    EXPECT_EQ (renamed.id, first.id);
    ASSERT_EQ (lib().list().size(), 1u);
    EXPECT_EQ (lib().list()[0].name, "NIGHT DRONE");

    UserPresets::Preset second;
    ASSERT_TRUE (lib().save ("Other", source.state, second, {}).wasOk());
    EXPECT_NE (second.id, first.id);
    // Another preset cannot take the name, because names are compared ignoring case.
    EXPECT_EQ (lib().save ("night drone", source.state, out, second.id).getErrorMessage(), duplicateNameMessage);

    // idB is a valid identity with no file, so updating it fails like reading an absent file.
    EXPECT_EQ (lib().save ("x", source.state, out, idB).getErrorMessage(), unreadableMessage);
    EXPECT_EQ (lib().save ("x", source.state, out, "bad").getErrorMessage(), "Select a saved user preset first.");
    EXPECT_EQ (lib().save (juce::String::repeatedString ("n", 81), source.state, out, {}).getErrorMessage(), nameLengthMessage);
    // Eighty characters plus surrounding spaces pass, since the length is measured after trimming.
    EXPECT_EQ (lib().save ("  " + juce::String::repeatedString ("n", 80) + "  ", source.state, out, {}).getErrorMessage(), "");
}

TEST_F (UserPresetsFolderTest, DamagedFilesInTheFolderAreSkippedAndTheWindowOpensAtOnce)
{
    for (const auto& [id, name] : { std::pair ("00000000000000000000000000000001", "Kept one"),
                                    std::pair ("00000000000000000000000000000002", "Kept two") })
    {
        FileSpec spec;
        spec.id = id;
        spec.name = name;
        put (spec.id + ".quorvanepreset", spec.text (processor));
    }

    // Each once hung, crashed or overran a reader; all are named as a listed preset would be.
    FileSpec valid;
    const auto good = valid.text (processor);
    // In order: a processing instruction with text inside an attribute-broken element, one before
    // a PARAM, nested entity definitions that expand, 100000 nested elements, the name replaced
    // with two raw high bytes, the file cut in half, 4096 null bytes, and a base64-prefixed
    // attribute.
    const std::string damaged[] = {
        "<QUORVANE_PRESET version=\"1\" id=\"" + idA.toStdString() + "\" name=\"x\"><PARAMETERS><P a=b <?x?>c</P></PARAMETERS></QUORVANE_PRESET>",
        good.replace ("<PARAM ", "<?pi?>text<PARAM ").toStdString(),
        "<!DOCTYPE a [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><a>&c;</a>",
        (juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000)).toStdString(),
        [&] { auto bytes = good.toStdString(); return bytes.replace (bytes.find ("Drone"), 5, "\xff\xfe"); }(),
        good.substring (0, good.length() / 2).toStdString(),
        std::string (4096, '\0'),
        "<QUORVANE_PRESET version=\"1\" id=\"" + idA.toStdString() + "\" name=\"x\"><PARAMETERS base64:b=\"2000000000.AAAA\"/></QUORVANE_PRESET>",
    };
    int n = 0;
    for (const auto& bytes : damaged)
    {
        // Names are 32-digit ids counting up from 0x100, so the first file is 29 zeros followed by
        // "100.quorvanepreset", matching the form of a listed preset's file name.
        auto file = folder.getChildFile (juce::String::toHexString (0x100 + n++).paddedLeft ('0', 32) + ".quorvanepreset");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::StringArray names;
    for (const auto& preset : lib().list())
        names.add (preset.name);
    EXPECT_EQ (names.joinIntoString ("|"), "Kept one|Kept two");
    // The list must finish within 2000 ms, so no damaged file may hang the reader.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);

    Vesk8Processor withThisFolder { juce::PluginHostType(), folder };
    const auto opening = juce::Time::getMillisecondCounterHiRes();
    // Opening the editor on a folder of damaged files must also finish within 5000 ms, counted up
    // to and including its first setSize.
    std::unique_ptr<juce::AudioProcessorEditor> editor (withThisFolder.createEditor());
    ASSERT_NE (editor, nullptr);
    editor->setSize (1000, 898);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - opening, 5000.0);
}
