#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

// Installs this build tree with `cmake --install` into a scratch folder, as a user or a packager
// would, and removes it again with scripts/uninstall.sh. Nothing outside the scratch folder is
// touched: the per-user case gives the prefix of a scratch home, the system cases a DESTDIR.
namespace
{
struct Layout
{
    const char* name;
    const char* prefix;     // the --prefix; "{home}" is the scratch home
    bool destdir;           // stage under the scratch root, as a package build does
    bool strip;
    const char* vst3Folder; // where hosts look, relative to the scratch root
    const char* lv2Folder;
    const char* programs;   // the prefix, relative to the scratch root
};

std::ostream& operator<< (std::ostream& out, const Layout& layout) { return out << layout.name; }

// Everything but the bundles, relative to the prefix.
const std::vector<juce::String> programFiles {
    "bin/quorvane",
    "bin/quorvane-render",
    "share/applications/quorvane.desktop",
    "share/icons/hicolor/scalable/apps/quorvane.svg",
    "share/icons/hicolor/16x16/apps/quorvane.png",
    "share/icons/hicolor/22x22/apps/quorvane.png",
    "share/icons/hicolor/24x24/apps/quorvane.png",
    "share/icons/hicolor/32x32/apps/quorvane.png",
    "share/icons/hicolor/48x48/apps/quorvane.png",
    "share/icons/hicolor/64x64/apps/quorvane.png",
    "share/icons/hicolor/128x128/apps/quorvane.png",
    "share/icons/hicolor/256x256/apps/quorvane.png",
    "share/man/man1/quorvane.1.gz",
    "share/man/man1/quorvane-render.1.gz",
    "share/doc/quorvane/copyright",
    "share/doc/quorvane/changelog.gz",
};

// Files of other software in the same folders, which neither install nor uninstall may touch.
const std::vector<juce::String> othersFiles { "{vst3}/Other.vst3/Contents/x86_64-linux/Other.so",
                                              "{lv2}/other.lv2/manifest.ttl",
                                              "{programs}/bin/other-tool",
                                              "{programs}/share/applications/other.desktop",
                                              "{programs}/share/icons/hicolor/48x48/apps/other.png",
                                              "{programs}/share/doc/other/copyright" };

const juce::File buildTree { QUORVANE_BUILD_DIR };
const juce::File artefacts { QUORVANE_ARTEFACTS };

struct Outcome
{
    int exitCode = -1;
    juce::String output;
};

Outcome run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    Outcome outcome;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return outcome;
    outcome.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (300000))
        outcome.exitCode = (int) process.getExitCode();
    return outcome;
}

std::set<juce::String> filesUnder (const juce::File& root)
{
    std::set<juce::String> files;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles))
        files.insert (entry.getFile().getRelativePathFrom (root));
    return files;
}

class InstallLayout : public testing::TestWithParam<Layout>
{
protected:
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvane-install-test", "");
        ASSERT_TRUE (root.createDirectory());
    }

    void TearDown() override { root.deleteRecursively(); }

    juce::String expand (juce::String text) const
    {
        const auto& layout = GetParam();
        return text.replace ("{vst3}", layout.vst3Folder).replace ("{lv2}", layout.lv2Folder).replace ("{programs}", layout.programs);
    }

    juce::String prefix() const { return juce::String (GetParam().prefix).replace ("{home}", root.getChildFile ("home").getFullPathName()); }

    // The scripts see the scratch root as DESTDIR in the system cases, as a packager's would.
    juce::StringArray withEnvironment (const juce::StringArray& command) const
    {
        juce::StringArray full { "env" };
        if (GetParam().destdir)
            full.add ("DESTDIR=" + root.getFullPathName());
        full.addArray (command);
        return full;
    }

    Outcome install() const
    {
        juce::StringArray command { QUORVANE_CMAKE, "--install", buildTree.getFullPathName(), "--component", "program", "--prefix", prefix() };
        if (GetParam().strip)
            command.add ("--strip");
        return run (withEnvironment (command));
    }

    Outcome uninstall() const
    {
        return run (withEnvironment ({ "bash", juce::File (QUORVANE_SOURCE_DIR).getChildFile ("scripts/uninstall.sh").getFullPathName(),
                                       buildTree.getChildFile ("install_manifest_program.txt").getFullPathName() }));
    }

    // What the install must put in place, relative to the scratch root: every file of the two built
    // bundles, and the programs and their files under the prefix.
    std::set<juce::String> expectedFiles() const
    {
        std::set<juce::String> files;
        for (const auto& [folder, bundle] : { std::pair { expand ("{vst3}"), artefacts.getChildFile ("VST3/Quorvane.vst3") },
                                              std::pair { expand ("{lv2}"), artefacts.getChildFile ("LV2/Quorvane.lv2") } })
            for (const auto& file : filesUnder (bundle))
                files.insert (folder + "/" + bundle.getFileName() + "/" + file);
        for (const auto& file : programFiles)
            files.insert (expand ("{programs}/") + file);
        return files;
    }

    juce::File root;
};

TEST_P (InstallLayout, InstallsEveryFileWhereHostsAndDesktopsLookAndNothingElse)
{
    const auto outcome = install();
    ASSERT_EQ (outcome.exitCode, 0) << outcome.output;

    const auto expected = expectedFiles();
    EXPECT_EQ (filesUnder (root), expected);

    // The bundles keep the layout hosts load them by.
    for (const char* binary : { "{vst3}/Quorvane.vst3/Contents/x86_64-linux/Quorvane.so", "{lv2}/Quorvane.lv2/manifest.ttl" })
        EXPECT_TRUE (root.getChildFile (expand (binary)).existsAsFile()) << binary;
    for (const char* program : { "{programs}/bin/quorvane", "{programs}/bin/quorvane-render" })
        EXPECT_EQ (::access (root.getChildFile (expand (program)).getFullPathName().toRawUTF8(), X_OK), 0) << program;

    // The manifest is what uninstall.sh works from: it must name every installed file.
    std::set<juce::String> listed;
    juce::StringArray lines;
    lines.addLines (buildTree.getChildFile ("install_manifest_program.txt").loadFileAsString());
    for (const auto& line : lines)
        if (line.isNotEmpty())
            listed.insert (juce::File (GetParam().destdir ? root.getFullPathName() + line : line).getRelativePathFrom (root));
    EXPECT_EQ (listed, expected);

    // Stripped as Debian's tools strip: no symbol table or compiler notes, the dynamic symbols kept.
    // Unstripped, each program is the built one, byte for byte.
    const std::vector<std::pair<const char*, juce::File>> binaries {
        { "{vst3}/Quorvane.vst3/Contents/x86_64-linux/Quorvane.so", artefacts.getChildFile ("VST3/Quorvane.vst3/Contents/x86_64-linux/Quorvane.so") },
        { "{lv2}/Quorvane.lv2/libQuorvane.so", artefacts.getChildFile ("LV2/Quorvane.lv2/libQuorvane.so") },
        { "{programs}/bin/quorvane", artefacts.getChildFile ("Standalone/Quorvane") },
        { "{programs}/bin/quorvane-render", buildTree.getChildFile ("quorvane-render") },
    };
    for (const auto& [installedPath, built] : binaries)
    {
        const auto installed = root.getChildFile (expand (installedPath));
        if (! GetParam().strip)
        {
            EXPECT_TRUE (installed.hasIdenticalContentTo (built)) << installedPath;
            continue;
        }
        const auto sections = run ({ "readelf", "--section-headers", "--wide", installed.getFullPathName() });
        ASSERT_EQ (sections.exitCode, 0) << installedPath << ": " << sections.output;
        EXPECT_FALSE (sections.output.contains (" .symtab ")) << installedPath;
        EXPECT_FALSE (sections.output.contains (" .comment ")) << installedPath;
        EXPECT_TRUE (sections.output.contains (" .dynsym ")) << installedPath << " lost its dynamic symbols";
    }
}

TEST_P (InstallLayout, UninstallRemovesExactlyWhatWasInstalledAndLeavesOtherSoftwareAlone)
{
    std::set<juce::String> others;
    for (const auto& file : othersFiles)
    {
        const auto path = expand (file);
        ASSERT_TRUE (root.getChildFile (path).create().wasOk());
        ASSERT_TRUE (root.getChildFile (path).replaceWithText ("not Quorvane's"));
        others.insert (path);
    }
    // A file an older install left inside the bundle is not the new bundle's: it goes at install.
    const auto stale = root.getChildFile (expand ("{vst3}/Quorvane.vst3/Contents/Resources/old.txt"));
    ASSERT_TRUE (stale.create().wasOk());

    const auto installed = install();
    ASSERT_EQ (installed.exitCode, 0) << installed.output;
    EXPECT_FALSE (stale.exists());
    for (const auto& file : others)
        EXPECT_EQ (root.getChildFile (file).loadFileAsString(), "not Quorvane's") << file;

    const auto removed = uninstall();
    ASSERT_EQ (removed.exitCode, 0) << removed.output;
    EXPECT_EQ (filesUnder (root), others);
    for (const char* folder : { "{vst3}/Quorvane.vst3", "{lv2}/Quorvane.lv2", "{programs}/share/doc/quorvane" })
        EXPECT_FALSE (root.getChildFile (expand (folder)).exists()) << folder << " is left";
    for (const char* folder : { "{vst3}", "{lv2}", "{programs}/bin", "{programs}/share/applications" })
        EXPECT_TRUE (root.getChildFile (expand (folder)).isDirectory()) << folder << " is gone";

    // The manifest is used up: a second uninstall says there is nothing to remove, and fails.
    const auto again = uninstall();
    EXPECT_NE (again.exitCode, 0);
    EXPECT_TRUE (again.output.contains ("not found")) << again.output;
    EXPECT_EQ (filesUnder (root), others);
}

INSTANTIATE_TEST_SUITE_P (Prefixes, InstallLayout,
                          testing::Values (Layout { "PerUser", "{home}/.local", false, false, "home/.vst3", "home/.lv2", "home/.local" },
                                           Layout { "Usr", "/usr", true, true, "usr/lib/vst3", "usr/lib/lv2", "usr" },
                                           Layout { "UsrLocal", "/usr/local", true, false, "usr/local/lib/vst3",
                                                    "usr/local/lib/lv2", "usr/local" }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
