// The renderer stops when a user or `timeout` asks: within a second, with the conventional status
// and no file left behind, whether it is rendering or stuck before the render (reading a named
// pipe that no one writes, which blocks like a hung reader would).
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
class RendererInterrupt : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvane-interrupt-test", "");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    pid_t start (const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv { const_cast<char*> (QUORVANE_RENDER_BINARY) };
        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        const pid_t pid = fork();
        if (pid == 0)
        {
            // Quiet, and with the signals at their defaults whatever the test runner set.
            std::signal (SIGINT, SIG_DFL);
            std::signal (SIGTERM, SIG_DFL);
            if (const int quiet = open ("/dev/null", O_WRONLY); quiet >= 0)
            {
                dup2 (quiet, STDOUT_FILENO);
                dup2 (quiet, STDERR_FILENO);
            }
            execv (argv[0], argv.data());
            _exit (127);
        }
        return pid;
    }

    // Files in the test folder other than the named pipe, hidden ones included.
    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*"))
            if (f.getFileName() != "pipe.mid")
                names.add (f.getFileName());
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*"))
            names.addIfNotAlreadyThere (f.getFileName());
        return names;
    }

    bool waitForTemporaryFile() const
    {
        for (int i = 0; i < 600; ++i)
        {
            if (folder.findChildFiles (juce::File::findFiles, false, ".out_temp*").size() > 0)
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    juce::File folder;
};
} // namespace

TEST_F (RendererInterrupt, ASignalStopsTheRenderWithinASecondLeavingNoFile)
{
    struct Case
    {
        const char* what;
        int signal;
        bool stuckBeforeTheRender;
    };
    const Case cases[] = { { "SIGTERM while rendering", SIGTERM, false },
                           { "SIGINT while rendering", SIGINT, false },
                           { "SIGTERM while stuck reading", SIGTERM, true },
                           { "SIGINT while stuck reading", SIGINT, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::string> arguments { "-o", path ("out.wav"), "--seconds", "3600" };
        if (c.stuckBeforeTheRender)
        {
            ASSERT_EQ (mkfifo (path ("pipe.mid").c_str(), 0600), 0);
            arguments.insert (arguments.end(), { "--midi", path ("pipe.mid") });
        }

        const pid_t pid = start (arguments);
        ASSERT_GT (pid, 0);

        // The output's temporary file exists from before the inputs are read until the end.
        const bool started = waitForTemporaryFile();
        EXPECT_TRUE (started);
        if (! c.stuckBeforeTheRender)
            juce::Thread::sleep (300);

        const auto sent = juce::Time::getMillisecondCounterHiRes();
        kill (pid, c.signal);

        int status = 0;
        pid_t done = 0;
        while ((done = waitpid (pid, &status, WNOHANG)) == 0 && juce::Time::getMillisecondCounterHiRes() - sent < 5000.0)
            juce::Thread::sleep (5);
        const double elapsed = juce::Time::getMillisecondCounterHiRes() - sent;

        if (done == 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            ADD_FAILURE() << "still running 5 s after the signal";
            continue;
        }

        EXPECT_LT (elapsed, 1000.0);
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 128 + c.signal);
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");

        folder.getChildFile ("pipe.mid").deleteFile();
    }
}
