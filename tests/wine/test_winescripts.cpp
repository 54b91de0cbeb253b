// Host scripts under the emulated Wine: exit codes, output, the file tree both ways, unsafe input keys, cancel.

#include "tests/wine/WineEmulation.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace zik;
using zik::test::WineError;
namespace fs = std::filesystem;

namespace
{

// Gives each test a scratch folder named after the process id, so test processes running side by
// side do not remove each other's files.
class WineScripts : public zik::test::EmulatedWineTest
{
protected:
    void SetUp() override
    {
        EmulatedWineTest::SetUp();
        m_Folder = fs::temp_directory_path() / ("quaviro-wine-scripts-" + std::to_string(::getpid()));
        fs::create_directories(m_Folder / "bin");
    }
    void TearDown() override
    {
        fs::remove_all(m_Folder);
        EmulatedWineTest::TearDown();
    }
    // A terminal emulator that runs what it is given without a window, first on the path.
    void StubTerminal()
    {
        const fs::path stub = m_Folder / "bin" / "x-terminal-emulator";
        // The stub drops a leading -e and then becomes the given command through exec. "$@" keeps
        // the arguments as separate words, unlike the stub in the test with a space in the
        // temporary folder.
        std::ofstream(stub) << "#!/bin/sh\n[ \"$1\" = \"-e\" ] && shift\nexec \"$@\"\n";
        fs::permissions(stub, fs::perms::owner_all);
        // The stub's folder goes in front of the old PATH instead of replacing it, because the
        // scripts still need the host's own tools.
        SetEnv("PATH", (m_Folder.string() + "/bin:" + std::getenv("PATH")).c_str());
    }
    fs::path m_Folder;
};

// Puts the shebang line in front, so the tests pass script bodies only. Without a tree the script
// starts in an empty working folder.
Wine::ExecResult RunScript(const Wine::Context &context, const std::string &script, Wine::ExecFlags flags,
                     Wine::FileTree tree = {})
{
    return context.ExecutePosixShellScript("#!/bin/sh\n" + script, flags, std::move(tree), "Test");
}

TEST_F(WineScripts, ExitCodesAndOutputsByMode)
{
    const Wine::Context context = MakeContext();
    std::string out, err;
    // A plain command keeps its two output streams apart, while the silent script below gets both
    // in one text.
    EXPECT_EQ(context.ExecutePosixShellCommand("sh -c 'echo o; echo e >&2; exit 42'", out, err), 42);
    EXPECT_EQ(out, "o\n");
    EXPECT_EQ(err, "e\n");

    // Silent mode joins both streams in the order they were written, so the error text stays
    // empty.
    const Wine::ExecResult combined = RunScript(context, "echo o\necho e >&2\nexit 3\n", Wine::ExecFlagSilent);
    EXPECT_EQ(combined.exitcode, 3);
    EXPECT_EQ(combined.output, "o\ne\n");
    EXPECT_EQ(combined.error, "");

    StubTerminal();
    // An interactive script writes to the terminal, so "shown" is not captured; its exit code
    // still comes back.
    const Wine::ExecResult interactive = RunScript(context, "echo shown\nexit 7\n", Wine::ExecFlagInteractive);
    EXPECT_EQ(interactive.exitcode, 7);
    EXPECT_EQ(interactive.output, "");
    // Without flags the script also runs in the terminal, but its output is captured as well.
    const Wine::ExecResult terminal = RunScript(context, "echo seen\n", Wine::ExecFlagNone);
    EXPECT_EQ(terminal.exitcode, 0);
    EXPECT_EQ(terminal.output, "seen\n");
}

TEST_F(WineScripts, FilesGoInAndComeBackWithBackslashes)
{
    const Wine::Context context = MakeContext();
    // Keys go in with forward slashes. The empty "top" checks that a file without bytes is still
    // made, and the doubled slash that it counts as one separator.
    Wine::FileTree tree{{"a/b.txt", {'x'}}, {"top", {}}, {"deep//er/c", {'1', '2'}}};
    // Exit code 9 would mean that the given file never arrived. After that the script adds a file
    // of its own and a link that points out of the folder.
    const Wine::ExecResult result =
        RunScript(context, "test -f a/b.txt || exit 9\nmkdir -p new && printf made > new/file\nln -s /etc/passwd link\n",
            Wine::ExecFlagSilent, tree);
    EXPECT_EQ(result.exitcode, 0);
    // The result holds the given files as well as the new one, with backslashes in the keys:
    // "deep//er/c" returns as "deep\er\c". There is no entry for the link.
    const Wine::FileTree expected{{"a\\b.txt", {'x'}},
                                  {"top", {}},
                                  {"deep\\er\\c", {'1', '2'}},
                                  {"new\\file", {'m', 'a', 'd', 'e'}}};
    EXPECT_EQ(result.filetree, expected) << "links are not followed out of the folder";
    EXPECT_EQ(RunScript(context, "pwd | grep -q '/filetree$'\n", Wine::ExecFlagSilent).exitcode, 0)
        << "an empty tree still gives the working folder";
}

TEST_F(WineScripts, KeysThatLeaveTheWorkingFolderAreRefused)
{
    const Wine::Context context = MakeContext();
    const fs::path outside = fs::temp_directory_path() / "quaviro-escaped";
    // The keys climb out directly, start at the root, climb out after going in ("a/.." is back at
    // the working folder, the next ".." leaves it), carry a drive prefix, or hold a zero byte. The
    // last one needs its length of 3, since the bare literal would end after "a".
    for (const std::string &key : std::vector<std::string>{"../quaviro-escaped", "/tmp/quaviro-escaped",
                                                           "a/../../quaviro-escaped", "C:quaviro-escaped",
                                                           std::string("a\0b", 3)})
    {
        EXPECT_EQ(WineError([&] { RunScript(context, "exit 0\n", Wine::ExecFlagSilent, {{key, {'x'}}}); }),
                  "Error writing filetree.")
            << key;
    }
    // The error alone is not enough: a key refused only after its file was written would show up
    // here.
    EXPECT_FALSE(fs::exists(outside));
}

TEST_F(WineScripts, ExitFilesThatSayNothingUsable)
{
    const Wine::Context context = MakeContext();
    // The wrapper's own exit line is the last word: a script cannot fake it, but it can die before "done".
    EXPECT_EQ(WineError([&] { RunScript(context, "kill -9 0\n", Wine::ExecFlagSilent); }),
              "Script .exit file not found.");
}

TEST_F(WineScripts, CancelStopsTheScriptAndLeavesNothing)
{
    const Wine::Context context = MakeContext();
    const fs::path pidFile = m_Folder / "pid";
    // Asks for cancel only once the pid file exists, so the script is certainly running by then.
    // The callback is a static function with a void pointer, which is why its state travels in
    // this object.
    struct Poll
    {
        fs::path pidFile;
        static int Answer(void *self) { return fs::exists(static_cast<Poll *>(self)->pidFile) ? 1 : 0; }
    } poll{pidFile};
    // The working folder is written first, and the process id goes to a ".part" file that is then
    // renamed. When the pid file appears, both texts are therefore complete. The long sleep keeps
    // the script alive until it is killed.
    const std::string script = "#!/bin/sh\npwd > " + Wine::EscapePosixShell((m_Folder / "where").string()) +
                               "\necho $$ > " + Wine::EscapePosixShell(pidFile.string() + ".part") +
                               "\nmv " + Wine::EscapePosixShell(pidFile.string() + ".part") + " " +
                               Wine::EscapePosixShell(pidFile.string()) + "\nsleep 600\n";
    EXPECT_EQ(WineError([&] {
                  context.ExecutePosixShellScript(script, Wine::ExecFlagSilent, {}, "", nullptr, &Poll::Answer, &poll);
              }),
              "Canceled.");
    // Stays 0 when no number can be read, which the assertion below catches before the value is
    // used in a path.
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    // Killed with its group; the zombie goes as soon as init reaps it.
    const auto gone = [pid]
    {
        // The line reads like "123 (sh) S ...": two skips take the id and the command name, and
        // the third word is the state. A missing file or state Z counts as gone.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string skip, state;
        return !(stat >> skip >> skip >> state) || state == "Z";
    };
    // The kill takes effect a little later, so this waits up to 500 times 10 ms, about five
    // seconds, and goes on as soon as the process is gone.
    for (int i = 0; i < 500 && !gone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone());
    std::string where;
    std::getline(std::ifstream(m_Folder / "where"), where);
    ASSERT_FALSE(where.empty());
    // The script ran in a "filetree" folder inside the run's own temporary folder, so the parent
    // has to be gone and not just the working folder.
    EXPECT_FALSE(fs::exists(fs::path(where).parent_path())) << where;
}

TEST_F(WineScripts, WithoutATerminalProgramTheRunWaitsForCancel)
{
    const Wine::Context context = MakeContext();
    // No terminal program can be found on this path, and a run without flags needs one.
    SetEnv("PATH", "/nonexistent");
    int polls = 0;
    EXPECT_EQ(WineError(
                  [&]
                  {
                      // The callback answers 0 for the first 20 polls and 1 on the 21st. The run
                      // has to keep polling that long instead of failing at once, and then end as
                      // canceled.
                      context.ExecutePosixShellScript(
                          "exit 0\n", Wine::ExecFlagNone, {}, "", nullptr,
                          [](void *n) { return ++*static_cast<int *>(n) > 20 ? 1 : 0; }, &polls);
                  }),
              "Canceled.");
}

// Several terminals make a command line of the text after -e: the starter they get holds no space even when the
// temporary folder's path does.
TEST_F(WineScripts, AnInteractiveRunWorksInATemporaryFolderWithASpace)
{
    const Wine::Context context = MakeContext();
    const fs::path refused = m_Folder / "refused";
    const fs::path stub = m_Folder / "bin" / "x-terminal-emulator";
    // "$*" joins the arguments into one line that sh splits again at blanks, so a starter path
    // with a space would break apart. The starter has to end with 0 even though the script ends
    // with 5, or the stub leaves the "refused" file.
    std::ofstream(stub) << "#!/bin/sh\n[ \"$1\" = \"-e\" ] && shift\nsh -c \"$*\" || touch " +
                               Wine::EscapePosixShell(refused.string()) + "\n";
    fs::permissions(stub, fs::perms::owner_all);
    SetEnv("PATH", (m_Folder.string() + "/bin:" + std::getenv("PATH")).c_str());
    fs::create_directories(m_Folder / "temp folder");
    SetEnv("TMPDIR", (m_Folder / "temp folder").c_str());

    // A terminal that could not start the script ends the wait instead of leaving it for ever.
    const fs::path *watched = &refused;
    // If the "refused" file appears, the callback cancels the run, and the test fails with an
    // exception instead of hanging.
    const Wine::ExecResult result = context.ExecutePosixShellScript(
        "#!/bin/sh\nexit 5\n", Wine::ExecFlagInteractive, {}, "Test", nullptr,
        [](void *path) { return fs::exists(*static_cast<const fs::path *>(path)) ? 1 : 0; },
        const_cast<fs::path *>(watched));
    EXPECT_EQ(result.exitcode, 5);
    EXPECT_FALSE(fs::exists(refused));
}

// Uses no fixture, so it installs the emulated exports itself and clears them at the end.
TEST(WineEscape, EveryTextComesThroughTheShellUnchanged)
{
    EXPECT_EQ(Wine::EscapePosixShell("a b"), "'a b'");
    // Nothing can be escaped inside single quotes: the text is closed, an escaped quote follows,
    // and a new quoted part opens.
    EXPECT_EQ(Wine::EscapePosixShell("it's"), "'it'\\''s'");
    Wine::SetExports(&Wine::EmulatedExports(Wine::EmulationProfile::NativePaths));
    const Wine::Context context{Wine::VersionContext()};
    for (const std::string &text : std::vector<std::string>{"plain/path.-_", "a b\tc", "line\nfeed", "$HOME `id` $(id)", "'\"\\%*?[#~=;&|<>()",
                                   "", "trailing\\"})
    {
        std::string out, err;
        // printf '%s' adds no line end and reads no escapes in its argument, so the output must
        // equal the text byte for byte.
        EXPECT_EQ(context.ExecutePosixShellCommand("printf '%s' " + Wine::EscapePosixShell(text), out, err), 0);
        EXPECT_EQ(out, text);
    }
    // The exports hold for the whole process; left in place, they would make later tests find a
    // Wine.
    Wine::SetExports(nullptr);
}

} // namespace
