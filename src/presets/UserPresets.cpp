/*
 * Stores user presets as one XML file per preset in one folder, and checks everything it reads or
 * writes against the parameter table and the processor's parameters. read parses and screens a
 * file and validateState checks its PARAMETERS tree; list and load build on read. save checks the
 * name and its uniqueness, then passes a new or existing identity to write. write rebuilds the
 * tree in table order and replaces the file through a temporary file. No state is cached between
 * calls, so list, load and save each reread the folder or the file.
 */
#include "UserPresets.h"

#include "../processor/NumberText.h"
#include "../processor/ParameterIDs.h"
#include "../processor/StateMigration.h"
#include "../processor/UntrustedXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const char* const nameLengthMessage = u8"Use a preset name of 1\u201380 characters without line breaks.";
const char* const controlCharacterMessage = "Preset names cannot contain control characters.";
const char* const incompletePatchMessage = "This preset does not contain a complete Quorvane patch.";
const char* const badParametersMessage = "This preset contains missing, duplicate or unknown parameters.";
const char* const unreadableFileMessage = "Cannot read this preset file (missing, empty or too large).";
const char* const unsupportedFileMessage = "This is not a supported Quorvane preset file.";
const char* const invalidIdentityMessage = "Invalid preset identity.";
const char* const noPresetSelectedMessage = "Select a saved user preset first.";
const char* const identityMismatchMessage = "Preset identity does not match its file.";
const char* const writeFailedMessage = "Could not save the preset. Check the folder's write permissions.";
const char* const duplicateNameMessage =
    "A preset with this name already exists. Choose another name or update that preset.";

// These are the two accepted child counts of a PARAMETERS tree: the full table (70), or the table
// without the two tempo-sync entries at its end (68).
constexpr int numParameters = (int) ParameterIDs::all.size();
constexpr int numLegacyParameters = numParameters - 2; // before lfosynca and lfosyncb

// Messages are UTF-8 literals decoded with fromUTF8, so the en dash in the name-length message
// survives.
juce::Result fail (const char* message)
{
    return juce::Result::fail (juce::String::fromUTF8 (message));
}

bool isTempoSync (const char* id)
{
    return juce::String (id) == "lfosynca" || juce::String (id) == "lfosyncb";
}

// A value is legal when it is finite, inside the range, and within 1e-6 of what the range snaps it
// to. The float cast alone moves 0.3 by about 1.2e-8, which passes. On the stepped midibase range,
// 60.5 snaps a whole 0.5 away and fails.
bool isLegalValue (const juce::RangedAudioParameter& parameter, double value)
{
    const auto& range = parameter.getNormalisableRange();

    if (! std::isfinite (value) || value < (double) range.start || value > (double) range.end)
        return false;

    // The range snaps choices and integers to whole values and stepped ranges to their steps;
    // continuous ranges come back unchanged.
    const double legal = (double) range.snapToLegalValue ((float) value);
    return std::abs (value - legal) <= 1.0e-6;
}
} // namespace

// The parameter state is held by reference, so it must outlive this object.
UserPresets::UserPresets (juce::AudioProcessorValueTreeState& parameterState, const juce::File& folder)
    : parameters (parameterState),
      directory (folder.getFullPathName().isNotEmpty() ? folder : defaultDirectory())
{
}

juce::File UserPresets::defaultDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support/Quorvane/Presets");
}

// The identity must be exactly 32 characters from 0-9 and a-f, so upper-case hexadecimal fails.
bool UserPresets::validId (const juce::String& id)
{
    return id.length() == 32 && id.containsOnly ("0123456789abcdef");
}

// The length limit counts the untrimmed text, while emptiness is judged after trimming. So "   "
// fails, and so does an 80-character name with a leading space. Any character below 32, such as
// tab or newline, fails the second check, as does 127.
juce::Result UserPresets::validateName (const juce::String& name)
{
    if (name.trim().isEmpty() || name.length() > 80)
        return fail (nameLengthMessage);

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 32 || *p == 127)
            return fail (controlCharacterMessage);

    return juce::Result::ok();
}

// An invalid identity yields an empty File, so file names are only ever built from 32 hexadecimal
// digits; read then fails on the empty path.
juce::File UserPresets::fileFor (const juce::String& id) const
{
    return validId (id) ? directory.getChildFile (id + fileExtension) : juce::File();
}

// The shape is checked first, then each child, then completeness; the first failure decides the
// message.
juce::Result UserPresets::validateState (const juce::ValueTree& state) const
{
    if (! state.isValid() || ! UntrustedXml::isNamed (state, "PARAMETERS")
        || (state.getNumChildren() != numParameters && state.getNumChildren() != numLegacyParameters))
        return fail (incompletePatchMessage);

    // Each table index is marked when met, so a repeated id is caught on its second appearance and
    // unseen ids can be listed afterwards.
    std::array<bool, ParameterIDs::all.size()> seen {};

    for (const auto& child : state)
    {
        const auto id = child.getProperty ("id").toString();
        const int index = ParameterIDs::indexOf (id.toRawUTF8());
        // An id that is in the table but has no parameter in the state object fails, just like an
        // unknown id.
        auto* parameter = index >= 0 ? parameters.getParameter (id) : nullptr;

        if (! UntrustedXml::isNamed (child, "PARAM") || parameter == nullptr || seen[(size_t) index]
            || ! child.hasProperty ("value") || child.getNumChildren() != 0)
            return fail (badParametersMessage);

        seen[(size_t) index] = true;

        // "1e400" reads as infinity and then fails the finite check, while "0,5" does not parse at
        // all.
        const auto value = NumberText::readDecimal (child.getProperty ("value").toString());
        if (! value.has_value() || ! isLegalValue (*parameter, *value))
            return juce::Result::fail ("This preset contains an invalid value for " + id + ".");
    }

    // The first unseen id in table order is reported. With 68 children, exactly two ids are
    // unseen, and the loop passes only if both are tempo-sync ids. If volume and tune1 are the
    // ones missing instead, the message names tune1.
    for (size_t i = 0; i < ParameterIDs::all.size(); ++i)
    {
        if (seen[i])
            continue;

        if (state.getNumChildren() == numLegacyParameters && isTempoSync (ParameterIDs::all[i]))
            continue;

        return juce::Result::fail ("Missing preset parameter: " + juce::String (ParameterIDs::all[i]));
    }

    return juce::Result::ok();
}

juce::Result UserPresets::read (const juce::File& file, Preset& out) const
{
    // An empty path, which fileFor returns for an invalid identity, fails here with the
    // unreadable-file message.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile() || file.getSize() <= 0
        || file.getSize() > maximumFileSize)
        return fail (unreadableFileMessage);

    // The size is checked again after loading, since the limit must hold for the bytes actually
    // read.
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() == 0 || bytes.getSize() > (size_t) maximumFileSize)
        return fail (unreadableFileMessage);

    auto* text = static_cast<const char*> (bytes.getData());
    auto length = bytes.getSize();
    // A UTF-8 byte order mark is stepped over before the bytes reach the parser.
    if (length >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0) // byte order mark
    {
        text += 3;
        length -= 3;
    }

    // The root may use either of two tag names, must carry version exactly "1", and must hold
    // exactly one child that is an element.
    const auto root = UntrustedXml::parse (text, length);
    if (root == nullptr
        || ! (UntrustedXml::isNamed (root->getTagName(), "QUORVANE_PRESET") || UntrustedXml::isNamed (root->getTagName(), "VESK8_PRESET"))
        || ! root->hasAttribute ("version") || root->getStringAttribute ("version") != "1"
        || root->getNumChildElements() != 1 || root->getFirstChildElement()->isTextElement())
        return fail (unsupportedFileMessage);

    // The name is trimmed before validation, so spaces around it in the file are dropped rather
    // than rejected.
    const auto id = root->getStringAttribute ("id");
    const auto name = root->getStringAttribute ("name").trim();
    auto state = UntrustedXml::toTree (*root->getFirstChildElement());
    if (! state.isValid())
        return fail (unsupportedFileMessage);

    // A file with several faults reports the first one in this order: structure, identity, name,
    // parameters.
    if (! validId (id))
        return fail (invalidIdentityMessage);

    if (auto result = validateName (name); result.failed())
        return result;

    if (auto result = validateState (state); result.failed())
        return result;

    // Migration runs only on a state that passed validation, and out is left untouched on every
    // failure.
    StateMigration::addTempoSyncDefaults (state);

    out.id = id;
    out.name = name;
    out.state = state;
    return juce::Result::ok();
}

// A readable file is kept only when its path matches, ignoring case, the path its own id produces.
// So a valid preset copied under another file name is skipped, as are unreadable files, silently.
std::vector<UserPresets::Preset> UserPresets::list() const
{
    std::vector<Preset> presets;

    for (const auto& file : directory.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
    {
        Preset preset;
        if (read (file, preset).wasOk()
            && fileFor (preset.id).getFullPathName().equalsIgnoreCase (file.getFullPathName()))
            presets.push_back (std::move (preset));
    }

    // The list is sorted by name ignoring case, and equal names are ordered by id, so repeated
    // calls give the same order.
    std::sort (presets.begin(), presets.end(), [] (const Preset& a, const Preset& b) {
        const int order = a.name.compareIgnoreCase (b.name);
        return order != 0 ? order < 0 : a.id.compare (b.id) < 0;
    });

    return presets;
}

// An empty or malformed id reports that no preset is selected.
juce::Result UserPresets::load (const juce::String& id, Preset& out) const
{
    if (! validId (id))
        return fail (noPresetSelectedMessage);

    Preset preset;
    if (auto result = read (fileFor (id), preset); result.failed())
        return result;

    // A file is found by its name, but its id attribute may differ; such a file is refused here,
    // just as list skips it.
    if (preset.id != id)
        return fail (identityMismatchMessage);

    out = preset;
    return juce::Result::ok();
}

// Both checks come before the folder is created, so a bad state or name leaves the disk unchanged.
juce::Result UserPresets::write (const juce::File& file, const Preset& preset) const
{
    if (auto result = validateState (preset.state); result.failed())
        return result;

    if (auto result = validateName (preset.name); result.failed())
        return result;

    // createDirectory also succeeds when the folder already exists.
    if (auto result = file.getParentDirectory().createDirectory(); result.failed())
        return result;

    // The migration works on a copy, so the caller's tree is not modified.
    auto completed = preset.state.createCopy();
    StateMigration::addTempoSyncDefaults (completed);

    // The saved tree is rebuilt, not copied: factoryProgram (0 when absent), then one PARAM per
    // table entry in table order. Any other properties of the input are not saved.
    juce::ValueTree patch ("PARAMETERS");
    patch.setProperty ("factoryProgram", completed.getProperty ("factoryProgram", 0), nullptr);
    for (const char* id : ParameterIDs::all)
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", juce::String (id), nullptr);
        param.setProperty ("value", completed.getChildWithProperty ("id", juce::String (id)).getProperty ("value"), nullptr);
        patch.appendChild (param, nullptr);
    }

    // The root carries version 1, which read requires, plus the id and name that read validates.
    juce::XmlElement root ("QUORVANE_PRESET");
    root.setAttribute ("version", 1);
    root.setAttribute ("id", preset.id);
    root.setAttribute ("name", preset.name);
    root.addChildElement (patch.createXml().release());

    // The temporary file sits next to the target so the final move never crosses file systems;
    // its destructor removes it whatever happened.
    juce::TemporaryFile temporary (file);
    bool written = false;
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (stream.openedOk())
        {
            root.writeTo (stream);
            stream.flush();
            written = stream.getStatus().wasOk();
        }
    }

    // A failed write and a failed move report the same message.
    if (! written || ! temporary.overwriteTargetFileWithTemporary())
        return fail (writeFailedMessage);

    return juce::Result::ok();
}

// An empty existingId creates a preset with a fresh identity. A non-empty one must name a preset
// that loads, and that file is overwritten in place.
juce::Result UserPresets::save (const juce::String& untrimmedName, const juce::ValueTree& state, Preset& out,
                                const juce::String& existingId) const
{
    const auto name = untrimmedName.trim();
    if (auto result = validateName (name); result.failed())
        return result;

    if (existingId.isNotEmpty())
    {
        Preset existing;
        if (auto result = load (existingId, existing); result.failed())
            return result;
    }

    // Names are compared ignoring case with every listed preset except the one being updated, so a
    // preset can be renamed to its own name in another case.
    for (const auto& other : list())
        if (other.id != existingId && other.name.equalsIgnoreCase (name))
            return fail (duplicateNameMessage);

    Preset preset;
    // juce::Uuid::toString gives 32 lower-case hexadecimal digits, which pass validId.
    preset.id = existingId.isNotEmpty() ? existingId : juce::Uuid().toString();
    preset.name = name;
    preset.state = state.createCopy();

    // out changes only on success, and write's result is returned unchanged.
    auto result = write (fileFor (preset.id), preset);
    if (result.wasOk())
        out = preset;

    return result;
}
