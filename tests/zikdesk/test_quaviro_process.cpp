// The real program, started as processes of its own.
#include "platform/LocalSocket.h"
#include "tests/common/FileTestFolder.h"
#include "zikdesk/app/CommandLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

// Runs the built program in child processes that share one set of configuration, state and runtime
// folders under Folder(), so a later start can find the socket of an earlier one. m_Running holds
// the children that have not been waited for yet.
class QuaviroProcessTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        for (const char *sub : {"config", "state", "run", "songs"})
            std::filesystem::create_directories(Folder() / sub);
    }
    void TearDown() override
    {
        // Processes a test left behind, for instance after a failed ASSERT or a timeout in Wait.
        // SIGKILL cannot be caught, so the blocking waitpid that follows does not hang on a
        // program that ignores SIGTERM.
        for (const pid_t pid : m_Running)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        FileTestFolder::TearDown();
    }

    // Starts the program in `folder` with its own configuration, state and runtime folders; its standard error
    // goes to `log`.
    pid_t Start(const std::vector<std::string> &args, const std::filesystem::path &folder, const std::filesystem::path &log)
    {
        // The environment, streams and working directory are changed after the fork, in the child
        // only; the test process keeps its own.
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::setenv("XDG_CONFIG_HOME", (Folder() / "config").c_str(), 1);
            ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (Folder() / "run").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // Opened before the chdir, so a relative log path would count from the test's
            // directory. O_TRUNC lets a log be used again: the help test reads only the output of
            // its latest start.
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDERR_FILENO);
            ::dup2(fd, STDOUT_FILENO);
            // _exit leaves without running the exit handlers or flushing the buffers copied from
            // the test process. 126 means the folder could not be entered, 127 that the program
            // could not be executed.
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            std::vector<char *> argv{const_cast<char *>(ZIK_QUAVIRO_EXE)};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            ::execv(ZIK_QUAVIRO_EXE, argv.data());
            ::_exit(127);
        }
        m_Running.push_back(pid);
        return pid;
    }
    // The exit code, or -1 when the process did not end in time.
    int Wait(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        // With WNOHANG, waitpid gives 0 as long as the child is still running.
        while (::waitpid(pid, &status, WNOHANG) == 0)
        {
            // The pid stays in m_Running here, so TearDown still kills the process.
            if (std::chrono::steady_clock::now() > until)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Once reaped, the number may be given to another process, which TearDown must not kill.
        std::erase(m_Running, pid);
        // An end by signal counts as 128 plus its number, as in a shell: SIGTERM, 15, gives 143.
        // That keeps it apart from the -1 of a timeout.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool WaitForInstance()
    {
        // Lies in the XDG_RUNTIME_DIR that Start sets.
        const std::string socket = (Folder() / "run/Quaviro/ipc.sock").string();
        // 1500 tries 20 ms apart give the program about 30 seconds. A connection proves that
        // something is listening, which the mere presence of the socket file would not.
        for (int i = 0; i < 1500; ++i)
        {
            const int fd = zik::LocalSocket::Connect(socket);
            if (fd >= 0)
            {
                ::close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::vector<pid_t> m_Running;
};

TEST_F(QuaviroProcessTest, ASecondStartHandsItsFilesToTheRunningInstance)
{
    const pid_t first = Start({}, Folder(), Folder() / "first.log");
    // Without this wait the next start could find no instance and become one itself, and would
    // then not end.
    ASSERT_TRUE(WaitForInstance()) << ReadFile(Folder() / "first.log");
    // Two songs the instance can open: a four-channel module with one empty pattern.
    std::string song(1084 + 1024, '\0');
    song[950] = 1;    // one order
    song[951] = 127;
    song.replace(1080, 4, "M.K.");
    std::ofstream(Folder() / "songs/a.it", std::ios::binary) << song;
    std::ofstream(Folder() / "songs/b.it", std::ios::binary) << song;

    const pid_t front = Start({"-shared"}, Folder(), Folder() / "front.log");
    EXPECT_EQ(Wait(front), 0) << "an empty list only brings the instance to the front";

    // Started inside "songs", unlike the first process, so the bare "a.it" is found only from the
    // sender's working directory.
    const pid_t second = Start({"-shared", "a.it", (Folder() / "songs/b.it").string()}, Folder() / "songs",
                               Folder() / "second.log");
    const int code = Wait(second);
    EXPECT_NE(code, -1) << "the second start ends";
    ::kill(first, SIGTERM);
    // The code is kept and the instance stopped before the last check, so that first.log is
    // complete when a failure prints it.
    Wait(first);
    // The running instance answers the hand-over with success only when it opened every file; the receiver opens
    // only absolute paths, so the relative one was made absolute by the sender.
    EXPECT_EQ(code, 0) << ReadFile(Folder() / "first.log") << ReadFile(Folder() / "second.log");
}

TEST_F(QuaviroProcessTest, WithoutAnInstanceASharedStartGoesOnAlone)
{
    const pid_t alone = Start({"-shared"}, Folder(), Folder() / "alone.log");
    ASSERT_TRUE(WaitForInstance()) << "it became the instance itself: " << ReadFile(Folder() / "alone.log");
    ::kill(alone, SIGTERM);
    // An end by SIGTERM is as good as a normal exit here; only a timeout fails.
    EXPECT_NE(Wait(alone), -1);
}

TEST_F(QuaviroProcessTest, HelpPrintsTheOptionsAndEndsWithoutAWindow)
{
    for (const char *option : {"--help", "-h"})
    {
        const auto log = Folder() / "help.log";
        // The option stands after a file name, so it must be found behind other arguments too.
        const pid_t help = Start({"song.it", option}, Folder(), log);
        EXPECT_EQ(Wait(help), 0) << option;
        const std::string text = ReadFile(log);
        // Searching backwards from position 0 can match only at the very start, so nothing may be
        // printed before the usage line.
        EXPECT_EQ(text.rfind("Usage: quaviro [options] [files...]\n", 0), 0u) << text;
        EXPECT_NE(text.find("  -noplugs "), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(Folder() / "run/Quaviro/ipc.sock")) << "no instance was started";
    }
    // After "--" it is a file name like any other.
    const char *const args[] = {"quaviro", "--", "--help"};
    EXPECT_FALSE(CZIKCommandLineInfo::AsksForHelp(3, args));
}

} // namespace
