/*
 * Renders a series of patches with the engine's render binary natively and under the user-mode
 * emulator on the two emulated processors, and requires every run's output file to match the
 * native run's byte for byte. First, a probe binary reports on each processor which code path the
 * loader picked. That name labels failure messages, and it is checked wherever an expected path is
 * known. runToEnd runs a command, optionally prefixed by withEmulator, and returns its output and
 * exit code. cpuHas reads the processor's feature flags, and settingsOf turns a reference patch
 * into command-line settings.
 */
#include "ReferencePatches.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// The engine's hot loops are compiled for AVX-512, AVX2 and the x86-64 baseline, and the loader
// picks one for the processor. All three must compute the same samples, bit for bit: the renderer
// runs here natively and on emulated processors that lack AVX-512 (Haswell) or any AVX (Nehalem).
namespace
{
// One place to run the probe and the renderer. It holds a name for messages, the command prefix
// that emulates the processor, and the path name its probe must print.
struct Processor
{
    const char* name;
    juce::StringArray emulator; // empty: this machine's own processor
    const char* expectedPath;   // null: whatever this machine has
};

// The emulator warns on its standard error about processor features it leaves out.
juce::String runToEnd (const juce::StringArray& command, int& exitCode, bool withErrors = true)
{
    // Standard error joins the output only when withErrors is set. The probe's text is compared as
    // a path name, so emulator warnings must stay out of it, while a failed render's message keeps
    // them.
    juce::ChildProcess process;
    // Stays -1 when the process cannot start or outlives the 600 s wait, so an unstarted or hung
    // run fails the caller's exit-code assertion.
    exitCode = -1;
    if (! process.start (command, withErrors ? juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr
                                             : juce::ChildProcess::wantStdOut))
        return "cannot start " + command[0];
    const auto output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (600000))
        exitCode = (int) process.getExitCode();
    return output;
}

juce::StringArray withEmulator (const Processor& processor, juce::StringArray command)
{
    // The emulator's words come first, so an empty emulator list leaves the command to run
    // natively.
    auto full = processor.emulator;
    full.addArray (command);
    return full;
}

bool cpuHas (const juce::String& flag)
{
    const auto info = juce::File ("/proc/cpuinfo").loadFileAsString();
    // Only the first "flags" line, that of the first core listed, is read. Its text up to the next
    // newline still starts with the " : " separator, which the tokenizer's break characters drop.
    const auto flags = info.fromFirstOccurrenceOf ("\nflags", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // Splitting on spaces, tabs and colons yields whole flag names, so a flag matches only exactly
    // and never inside a longer name.
    return juce::StringArray::fromTokens (flags, " \t:", "").contains (flag);
}

// Each setting becomes "--set id=value" and each latched voice "--set latchN=1"; for example,
// voice 3 gives "--set", "latch3=1".
juce::StringArray settingsOf (const ReferencePatch& patch)
{
    juce::StringArray arguments;
    for (const auto& [id, value] : patch.settings)
        arguments.addArray ({ "--set", juce::String (id) + "=" + juce::String (value) });
    for (int voice : patch.latchedVoices)
        arguments.addArray ({ "--set", "latch" + juce::String (voice) + "=1" });
    return arguments;
}
} // namespace

TEST (InstructionSetTest, EveryPathRendersTheSameSamples)
{
#if ! (defined(__x86_64__) && defined(__linux__)) || defined(__clang__)
    GTEST_SKIP() << "the clones exist in GCC builds on x86-64 Linux only";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build has no clones: one path only";
#endif
    const auto emulator = juce::File ("/usr/bin/qemu-x86_64");
    ASSERT_TRUE (emulator.existsAsFile()) << "qemu-user is missing: scripts/setup.sh installs it";

    // The native run must report the avx512 path only when all five AVX-512 subsets are present;
    // otherwise its path goes unchecked.
    const bool hasAvx512 = cpuHas ("avx512f") && cpuHas ("avx512dq") && cpuHas ("avx512vl") && cpuHas ("avx512bw")
                           && cpuHas ("avx512cd");
    // Index 0, the native run, is the reference every later rendering in a case is compared
    // against.
    const Processor processors[] = {
        { "this machine", {}, hasAvx512 ? "avx512" : nullptr },
        { "emulated Haswell", { emulator.getFullPathName(), "-cpu", "Haswell" }, "avx2" },
        { "emulated Nehalem", { emulator.getFullPathName(), "-cpu", "Nehalem" }, "baseline" },
    };

    juce::StringArray paths;
    for (const auto& processor : processors)
    {
        int exitCode = 0;
        // Trimmed probe output is the path name. It is read without standard error so that
        // emulator warnings cannot alter it.
        const auto path = runToEnd (withEmulator (processor, { QUORVANE_ISA_PROBE_BINARY }), exitCode, false).trim();
        ASSERT_EQ (exitCode, 0) << processor.name << ": " << path;
        if (processor.expectedPath != nullptr)
        {
            EXPECT_EQ (path, juce::String (processor.expectedPath)) << processor.name;
        }
        // paths is indexed like processors, so a mismatch message can name the path each run took.
        paths.add (path);
    }
    if (! hasAvx512)
        std::cout << "note: this processor has no AVX-512; the AVX-512 clone is not compared here\n";

    // Every factory program and every benchmark patch, plus settings that take the other roads
    // through the engine: total feedback (sample by sample), the delay's self-modulation, noise,
    // ramping smoothers (a synced LFO glides from its free rate to the tempo's over the first
    // 20 ms), and the other qualities.
    struct Case
    {
        juce::String name;
        juce::StringArray arguments;
    };
    std::vector<Case> cases;
    // Factory programs 0 to 4, each with voices 1, 4, 6 and 8 latched and one note on voice 3.
    for (int program = 0; program < 5; ++program)
        cases.push_back ({ "program " + juce::String (program),
                           juce::StringArray { "--program", juce::String (program), "--set", "latch1=1", "--set", "latch4=1",
                                               "--set", "latch6=1", "--set", "latch8=1", "--note", "3@0.02+0.05" } });
    for (const auto* patch : { &ReferencePatches::idle, &ReferencePatches::drone, &ReferencePatches::heavy,
                               &ReferencePatches::fmDrone, &ReferencePatches::extreme })
        cases.push_back ({ patch->name, settingsOf (*patch) });
    cases.push_back ({ "total feedback, self-modulated delay, noise",
                       juce::StringArray { "--set", "totalfb=1", "--set", "modsrc12=0", "--set", "mod12=0.8", "--set", "dlyself=1",
                                           "--set", "dlymod1=1", "--set", "dlymix=0.7", "--set", "dlyfb=1", "--set",
                                           "character=1", "--set", "latch1=1", "--set", "latch2=1", "--set", "vibrato=1" } });
    cases.push_back ({ "ramping", juce::StringArray { "--tempo", "120", "--set", "lfosynca=1", "--set", "lfosyncb=1", "--set",
                                                      "modsrc34=0", "--set", "mod34=1", "--set", "latch3=1", "--set", "latch4=1" } });
    cases.push_back ({ "eco quality", juce::StringArray { "--quality", "eco", "--set", "latch7=1", "--set", "tune7=1" } });
    cases.push_back ({ "high quality", juce::StringArray { "--quality", "high", "--set", "latch8=1", "--set", "modsrc78=0" } });

    // A fresh, not yet existing folder, so earlier runs' files cannot be mistaken for this run's
    // output.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvane-isa-test", "");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        juce::MemoryBlock first;
        // first holds the native run's bytes for the current case, and each later processor is
        // compared against them.
        for (size_t p = 0; p < std::size (processors); ++p)
        {
            // One file per processor index, overwritten by every case.
            const auto file = folder.getChildFile ("render" + juce::String ((int) p) + ".wav");
            // Each render covers 0.1 s of output, followed by the case's own arguments.
            auto command = juce::StringArray { QUORVANE_RENDER_BINARY, "-o", file.getFullPathName(), "--seconds", "0.1" };
            command.addArray (c.arguments);
            int exitCode = 0;
            const auto output = runToEnd (withEmulator (processors[p], command), exitCode);
            ASSERT_EQ (exitCode, 0) << processors[p].name << ": " << output;

            juce::MemoryBlock samples;
            ASSERT_TRUE (file.loadFileAsData (samples));
            // Whole files are compared, header included, so any sample that differs in any bit
            // fails the case.
            if (p == 0)
                first = samples;
            else
                EXPECT_TRUE (samples == first) << processors[p].name << " (" << paths[(int) p] << ") differs from "
                                               << processors[0].name << " (" << paths[0] << ")";
        }
    }

    folder.deleteRecursively();
}
