#include "zikdesk/app/ExceptionHandler.h"
#include "zikdesk/app/CrashHeap.h"
#include "zikdesk/app/CrashSignal.h"

#include "common/Charset.h"
#include "common/EventTrace.h"
#include "common/ThreadIds.h"
#include "platform/FaultGuard.h"
#include "platform/SignalStack.h"
#include "tests/common/FileTestFolder.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/CrashSwitches.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <regex>
#include <semaphore.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

struct FakeDocument : ExceptionHandler::IRescuableDocument
{
    zik::ustring title;
    bool modified = true;
    zik::FilePath ownPath;
    std::vector<zik::FilePath> copies;
    bool IsModified() const override { return modified; }
    zik::ustring GetTitle() const override { return title; }
    zik::ustring DefaultExtension() const override { return u"it"; }
    bool SaveCopy(const zik::FilePath &path) override
    {
        copies.push_back(path);
        std::ofstream(path.ToStdPath()) << "song";
        return true;
    }
};

struct FakeHost : ExceptionHandler::ICrashHost
{
    std::vector<ExceptionHandler::IRescuableDocument *> documents;
    SettingsContainer *settings = nullptr;
    zik::FilePath settingsFile;
    int foldersShown = 0;
    std::vector<ExceptionHandler::IRescuableDocument *> OpenDocuments() override { return documents; }
    SettingsContainer *Settings() override { return settings; }
    zik::FilePath SettingsFile() override { return settingsFile; }
    zik::ustring AboutText(int tab) override { return tab == 0 ? u"about program" : u"about components"; }
    void ShowFolder(const zik::FilePath &) override { ++foldersShown; }
};

struct BoxRecorder : IMessageBoxPresenter
{
    std::vector<zik::ustring> texts, captions;
    MessageBoxResult Show(const zik::ustring &text, const zik::ustring &caption, std::uint32_t, QWidget *) override
    {
        texts.push_back(text);
        captions.push_back(caption);
        return MessageBoxResult::OK;
    }
};

class ExceptionHandlerTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        const char *state = std::getenv("XDG_STATE_HOME");
        m_OldState = state ? std::optional<std::string>(state) : std::nullopt;
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        zik::SetCurrentThreadAs(zik::NamedThread::GUI);
        ExceptionHandler::ResetForTesting();
        zik::EventTrace::ResetForTesting();
        ExceptionHandler::SetHost(&m_Host);
        MessageReport::SetPresenter(&m_Boxes);
    }
    void TearDown() override
    {
        MessageReport::SetPresenter(nullptr);
        ExceptionHandler::ResetForTesting();
        zik::EventTrace::ResetForTesting();
        if (m_OldState)
            ::setenv("XDG_STATE_HOME", m_OldState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        FileTestFolder::TearDown();
    }
    std::filesystem::path Base() const { return Folder() / "state/Quaviro/Crash Files"; }
    // The one report folder written so far.
    std::filesystem::path ReportFolder() const
    {
        std::vector<std::filesystem::path> folders;
        for (const auto &entry : std::filesystem::directory_iterator(Base()))
            folders.push_back(entry.path());
        EXPECT_EQ(folders.size(), 1u);
        return folders.empty() ? std::filesystem::path() : folders.front();
    }
    static void Assert() { ExceptionHandler::ReportFailedAssertion({"src/Thing.cpp", "DoIt", 42}, "count == 1"); }

    FakeHost m_Host;
    BoxRecorder m_Boxes;
    std::optional<std::string> m_OldState;
};

std::uint32_t Mode(const std::filesystem::path &path)
{
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST_F(ExceptionHandlerTest, AFailedAssertionLeavesAPrivateReportWithoutTheUsersIdentity)
{
    const std::filesystem::path ini = Folder() / "zikdesk.ini";
    std::ofstream(ini) << "[Version]\nInstallGUID={1234}\nVersion=1.30.00.05\n[Recent File List]\nFile0=/songs/"
                          "secret.it\n[Misc]\nMRUListLength=5\n";
    IniFileSettingsBackend backend(zik::FilePath::FromStdPath(ini));
    SettingsContainer settings(&backend);
    settings.Read(SettingPath(u"Version", u"InstallGUID"), SettingValue(zik::ustring()));
    settings.Read(SettingPath(u"Recent File List", u"File0"), SettingValue(zik::ustring()));
    settings.Read(SettingPath(u"Misc", u"MRUListLength"), SettingValue(std::int32_t(10)));
    m_Host.settings = &settings;
    m_Host.settingsFile = zik::FilePath::FromStdPath(ini);

    Assert();

    const std::filesystem::path folder = ReportFolder();
    EXPECT_TRUE(std::regex_match(folder.filename().string(),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d)")))
        << folder;
    EXPECT_EQ(Mode(Base()), 0700u);
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(folder / "error.txt"), 0600u);

    const std::string error = ReadFile(folder / "error.txt");
    EXPECT_EQ(error.rfind("Internal error occurred at src/Thing.cpp(42): ASSERT(count == 1) failed in [DoIt].\r\n", 0),
              0u)
        << error;
    EXPECT_EQ(error.find("\n", 0), error.find("\r\n", 0) + 1) << "every line ends in CRLF";
    EXPECT_NE(error.find("Debug information has been saved to\r\n" + folder.string() + "/"), std::string::npos);
    EXPECT_NE(error.find("Session error count: 1"), std::string::npos);
    EXPECT_EQ(error.find("rescued"), std::string::npos);
    EXPECT_EQ(error.find("tainted"), std::string::npos);
    ASSERT_EQ(m_Boxes.captions, std::vector<zik::ustring>{u"Quaviro Crash"});
    EXPECT_EQ(zik::FromWide(zik::Charset::UTF8, m_Boxes.texts[0]) + "", [&] {
        std::string lf = error;
        for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;)
            lf.erase(p, 1);
        return lf;
    }());

    const std::string threads = ReadFile(folder / "threads.txt");
    EXPECT_NE(threads.find("Notify  : 00000000\r\n"), std::string::npos) << threads;
    EXPECT_NE(threads.find("WatchDir: "), std::string::npos);

    const std::string active = ReadFile(folder / "active-settings.txt");
    EXPECT_EQ(active, "Misc.MRUListLength = 5\n");

    const std::string stored = ReadFile(folder / "stored-zikdesk.ini");
    EXPECT_TRUE(std::regex_search(stored, std::regex("InstallGUID=\r?\n"))) << stored;
    EXPECT_NE(stored.find("Version=1.30.00.05"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("secret"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("{1234}"), std::string::npos) << stored;
    EXPECT_EQ(ReadFile(ini).find("InstallGUID={1234}") != std::string::npos, true) << "the user's file is untouched";

    EXPECT_EQ(ReadFile(folder / "about-quaviro.txt"), "about program");
    EXPECT_EQ(ReadFile(folder / "about-components.txt"), "about components");
    EXPECT_NE(ReadFile(folder / "crash-dump.txt").find("Backtrace:"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "trace.log")) << "tracing was off";
}

TEST_F(ExceptionHandlerTest, WithTracingOnTheTraceIsFrozenAndWritten)
{
    zik::EventTrace::Enable(64);
    {
        ZIK_TRACE_SCOPE();
    }
    ExceptionHandler::WriteTraceDump();
    const std::filesystem::path folder = ReportFolder();
    EXPECT_TRUE(std::filesystem::exists(folder / "trace.log"));
    EXPECT_FALSE(std::filesystem::exists(folder / "error.txt")) << "a trace dump is only the trace";
    EXPECT_TRUE(m_Boxes.texts.empty());
    EXPECT_TRUE(zik::EventTrace::IsSealed());
}

TEST_F(ExceptionHandlerTest, ModifiedSongsAreRescuedAsCopiesUnderNumberedNames)
{
    FakeDocument first, second, unchanged;
    first.title = second.title = u"My: Song";
    unchanged.title = u"Other";
    unchanged.modified = false;
    first.ownPath = u"/songs/my.it";
    m_Host.documents = {&first, &unchanged, &second};
    ExceptionHandler::CountMaskedDriverCrash();
    ExceptionHandler::CountMaskedDriverCrash();
    ExceptionHandler::CountMaskedDriverCrash();

    ExceptionHandler::ReportFailedAssertion({"a.cpp", "f", 1}, "x", "the list is out of step");

    const std::filesystem::path folder = ReportFolder();
    EXPECT_TRUE(std::filesystem::exists(folder / "1_My_ Song.it"));
    EXPECT_TRUE(std::filesystem::exists(folder / "2_My_ Song.it"));
    EXPECT_TRUE(unchanged.copies.empty());
    EXPECT_EQ(first.ownPath.ToWide(), u"/songs/my.it");
    EXPECT_EQ(m_Host.foldersShown, 1);
    ASSERT_EQ(m_Boxes.captions, std::vector<zik::ustring>{u"Quaviro Warning"});
    const std::string text = zik::FromWide(zik::Charset::UTF8, m_Boxes.texts[0]);
    EXPECT_EQ(text.rfind("Internal state inconsistency detected at a.cpp(1). This is just a warning that could "
                         "potentially lead to a crash later on: the list is out of step [f].",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("2 modified files have been rescued, but it cannot be guaranteed that they are still intact."),
              std::string::npos);
    EXPECT_NE(text.find("Process is in tainted state!\nPreviously masked driver crashes: 3\nPreviously masked plugin "
                        "crashes: 0\n"),
              std::string::npos)
        << text;
}

TEST_F(ExceptionHandlerTest, AReportFolderThatIsALinkIsNotUsed)
{
    const std::filesystem::path elsewhere = Folder() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(Base().parent_path());
    std::filesystem::create_directory_symlink(elsewhere, Base());
    Assert();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    ASSERT_EQ(m_Boxes.texts.size(), 1u);
    EXPECT_NE(zik::FromWide(zik::Charset::UTF8, m_Boxes.texts[0])
                  .find("Could not create the following directory for saving debug information"),
              std::string::npos);
}

// An object whose event handling throws.
class Thrower : public QObject
{
public:
    int events = 0;
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("the pattern is gone");
        ++events;
        return QObject::event(e);
    }
};

TEST_F(ExceptionHandlerTest, AnExceptionFromAnEventHandlerIsReportedAndTheLoopGoesOn)
{
    ExceptionHandler::handleMfcExceptions = true;
    Thrower thrower;
    QEvent boom(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &boom));
    ASSERT_EQ(m_Boxes.texts.size(), 1u);
    const std::string text = zik::FromWide(zik::Charset::UTF8, m_Boxes.texts[0]);
    EXPECT_EQ(text.rfind("Unhandled C++ exception 'std::runtime_error' occurred while processing window message '1000': "
                         "'the pattern is gone'.",
                         0),
              0u)
        << text;
    QCoreApplication::postEvent(&thrower, new QEvent(static_cast<QEvent::Type>(QEvent::User + 1)));
    QCoreApplication::sendPostedEvents(&thrower);
    EXPECT_EQ(thrower.events, 1);
}

// The death tests run in a child process of their own; each installs the handler there.
class CrashDeathTest : public ExceptionHandlerTest
{
protected:
    static void Arm()
    {
        ExceptionHandler::SetMode(false, false, false);
        ExceptionHandler::Install();
    }
};

TEST_F(CrashDeathTest, ASignalIsReportedWithItsNumberAndTheProcessEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Arm();
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "Quaviro Crash:\nUnhandled exception 0x0000000B at address 0x[0-9a-f]{8,} occurred");
    EXPECT_EXIT(
        {
            Arm();
            ExceptionHandler::ForeignCodeContext = u"ASIO4ALL v2";
            std::raise(SIGILL);
        },
        testing::KilledBySignal(SIGILL),
        "Quaviro Crash:\nQuaviro detected a crash in 'ASIO4ALL v2'.\nThis is very likely not an Quaviro bug.");
}

// Runs `crash` in a child process with the handler armed and standard error in a file; returns the wait status.
template <class Crash> int RunCrashingChild(const std::filesystem::path &errors, Crash crash)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ExceptionHandler::SetMode(false, false, false);
        ExceptionHandler::SetReportTimeLimit(4);
        ExceptionHandler::Install();
        crash();
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return status;
}

// Not null, so that no sanitizer takes it first; read at run time, so that the compiler cannot see it.
volatile std::uintptr_t g_Nowhere = 16;

void Fault()
{
    *reinterpret_cast<volatile int *>(g_Nowhere) = 1;
}

std::string ReadText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

volatile bool g_StopRecursing = false;

int Overflow(int depth)
{
    volatile char frame[4096];
    frame[depth % sizeof(frame)] = static_cast<char>(depth);
    if (g_StopRecursing)
        return 0;
    return Overflow(depth + 1) + frame[(depth * 7) % sizeof(frame)];
}

// A fault while another thread holds the heap's lock for ever: the handler itself allocates nothing, so the folder
// and the dump are there, and the copy that rescues the songs allocates from a heap of its own, so the song is
// rescued all the same; the process ends by its signal, not by hanging.
TEST_F(ExceptionHandlerTest, AFaultWithTheHeapLockHeldStillRescuesTheSongs)
{
    FakeDocument song;
    song.title = u"tune";
    m_Host.documents = {&song};
    const std::filesystem::path errors = Folder() / "stderr.txt";
    const int status = RunCrashingChild(errors, [] {
#if !defined(__SANITIZE_ADDRESS__) // the sanitizer's heap has no lock malloc_stats takes
        static sem_t inside;
        sem_init(&inside, 0, 0);
        std::thread([] {
            // malloc_stats prints to stderr with the heap's lock held: a stderr that never returns keeps it held.
            cookie_io_functions_t io{};
            io.write = [](void *, const char *, std::size_t size) -> ssize_t {
                sem_post(&inside);
                for (;;)
                    ::pause();
                return static_cast<ssize_t>(size);
            };
            FILE *stuck = fopencookie(nullptr, "w", io);
            setvbuf(stuck, nullptr, _IONBF, 0);
            stderr = stuck;
            malloc_stats();
        }).detach();
        sem_wait(&inside);
#endif
        Fault();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::filesystem::path folder = ReportFolder();
    EXPECT_EQ(Mode(folder), 0700u);
    const std::string dump = ReadText(folder / "crash-dump.txt");
    EXPECT_NE(dump.find("Signal: 11 (SIGSEGV), code 1\nFault address: 0x00000010\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Backtrace:\n"), std::string::npos);
    EXPECT_NE(dump.find("Memory map:\n"), std::string::npos);
    const std::string text = ReadText(errors);
    EXPECT_NE(text.find("Quaviro Crash:\nUnhandled exception 0x0000000B at address 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("Debug information has been saved to\n" + folder.string() + "/"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(folder / "1_tune.it")) << text;
    EXPECT_NE(ReadText(folder / "error.txt").find("1 modified file has been rescued"), std::string::npos);
    EXPECT_EQ(text.find("could not be finished"), std::string::npos) << text;
}

// The round below, in a process of its own started afresh with one heap arena for every thread (as on a machine
// with few cores or under memory pressure), so that the allocating thread shares the GUI thread's arena: a forked
// test process would give it an arena another thread left behind.
TEST(AllocatingCrash, Round)
{
    if (!std::getenv("ZIK_TEST_ALLOCATING_CRASH"))
        GTEST_SKIP() << "a round of the test below, run by it";
    static FakeDocument song;
    song.title = u"tune";
    static FakeHost host;
    host.documents = {&song};
    zik::SetCurrentThreadAs(zik::NamedThread::GUI);
    ExceptionHandler::SetHost(&host);
    ExceptionHandler::SetMode(false, false, false);
    ExceptionHandler::SetReportTimeLimit(4);
    ExceptionHandler::Install();
    static std::atomic<long> calls{0};
    std::thread([] {
        for (std::size_t n = 0;; n++)
        {
            // Beyond the per-thread cache, so that every call goes to the arena.
            void *block = std::malloc(2048 + (n * 4093) % 65536);
            *static_cast<volatile char *>(block) = 1;
            std::free(block);
            calls.fetch_add(1, std::memory_order_relaxed);
        }
    }).detach();
    while (calls.load(std::memory_order_relaxed) < 1000)
        std::this_thread::yield();
    Fault();
}

// Another thread allocating and freeing all the time shares the GUI thread's arena, and holds its lock at some
// faults: in every round (a process of its own) the song is rescued.
TEST_F(ExceptionHandlerTest, AFaultWhileAnotherThreadAllocatesRescuesTheSongInEveryRound)
{
    if (!ExceptionHandler::CrashHeapAvailable())
        GTEST_SKIP() << "the sanitizer's heap serves the copy too";
    for (int round = 0; round < 12; round++)
    {
        SCOPED_TRACE(round);
        const std::filesystem::path errors = Folder() / "stderr.txt";
        const int status = RunCrashingChild(errors, [] {
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=1", 1);
            ::setenv("ZIK_TEST_ALLOCATING_CRASH", "1", 1);
            const char *argv[] = {"/proc/self/exe", "--gtest_filter=AllocatingCrash.Round", nullptr};
            ::execv("/proc/self/exe", const_cast<char **>(argv));
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status << ReadText(errors);
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const std::filesystem::path folder = ReportFolder();
        EXPECT_TRUE(std::filesystem::exists(folder / "1_tune.it")) << ReadText(errors);
        std::filesystem::remove_all(Base());
    }
}

// A copy that cannot finish (here: a song whose save never returns) is ended by its watchdog; the report then
// names the latest automatic backup of each song, on standard error and in the report folder.
TEST_F(ExceptionHandlerTest, AnUnfinishedRescueNamesTheLatestAutosaves)
{
    struct StuckDocument : FakeDocument
    {
        bool SaveCopy(const zik::FilePath &) override
        {
            for (;;)
                ::pause();
        }
    } song;
    song.title = u"tune";
    m_Host.documents = {&song};
    const std::string backup = (Folder() / "Autosave/tune.AutoSave.20261229-041500.it").string();
    ExceptionHandler::NoteLatestAutosaves({zik::FilePath::FromNative(backup)});
    const std::filesystem::path errors = Folder() / "stderr.txt";
    const int status = RunCrashingChild(errors, [] { Fault(); });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string note = "The report could not be finished, and modified songs may not have been rescued.\n"
                             "Their latest automatic backups:\n  " + backup + "\n";
    EXPECT_NE(ReadText(errors).find(note), std::string::npos) << ReadText(errors);
    EXPECT_NE(ReadText(ReportFolder() / "error.txt").find(note), std::string::npos);
    ExceptionHandler::NoteLatestAutosaves({});
}

// The names of the latest automatic backups are noted after every autosave run, while the report of a fault on
// another thread may be reading the names noted before: what it tells the user is always one whole list.
TEST_F(ExceptionHandlerTest, TheAutosavesNamedAfterAnUnfinishedRescueAreOneWholeList)
{
    struct EndingDocument : FakeDocument
    {
        // The copy that rescues ends at once without finishing.
        bool SaveCopy(const zik::FilePath &) override { ::_exit(1); }
    } song;
    song.title = u"tune";
    m_Host.documents = {&song};
    // Three lists (so that no text is rewritten with what it held) of very long names (so that the report takes long
    // to write one out while the next are noted).
    static std::vector<zik::FilePath> lists[3];
    std::string texts[3];
    for (int list = 0; list < 3; list++)
    {
        lists[list].clear();
        for (int n = 0; n < 2; n++)
        {
            const std::string name =
                "/backups/" + std::string(4000 - 10 * list, "abc"[list]) + std::to_string(n) + ".it";
            lists[list].push_back(zik::FilePath::FromNative(name));
            texts[list] += "  " + name + "\n";
        }
    }
    for (int round = 0; round < 40; round++)
    {
        SCOPED_TRACE(round);
        const std::filesystem::path errors = Folder() / "stderr.txt";
        const int status = RunCrashingChild(errors, [] {
            static std::atomic<bool> noted{false};
            std::thread([] {
                for (;;)
                {
                    for (const auto &list : lists)
                        ExceptionHandler::NoteLatestAutosaves(list);
                    noted = true;
                }
            }).detach();
            while (!noted)
                std::this_thread::yield();
            Fault();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        const std::string text = ReadText(errors);
        const std::string heading = "Their latest automatic backups:\n";
        const std::size_t at = text.find(heading);
        ASSERT_NE(at, std::string::npos) << text;
        const std::string named = text.substr(at + heading.size());
        ASSERT_TRUE(named == texts[0] || named == texts[1] || named == texts[2]) << named;
        std::filesystem::remove_all(Base());
    }
    ExceptionHandler::NoteLatestAutosaves({});
}

// An uncaught exception is reported through std::terminate, which ends the process with an abort: that abort makes
// no second report.
TEST_F(ExceptionHandlerTest, TerminateGivesOneReport)
{
    FakeDocument song;
    song.title = u"tune";
    m_Host.documents = {&song};
    const std::filesystem::path errors = Folder() / "stderr.txt";
    const int status = RunCrashingChild(errors, [] { std::thread([] { throw std::logic_error("no way"); }).join(); });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const std::string text = ReadText(errors);
    EXPECT_NE(text.find("A C++ runtime crash occurred: std::terminate() called."), std::string::npos) << text;
    EXPECT_EQ(text.find("Unhandled exception 0x00000006"), std::string::npos) << text;
    EXPECT_NE(ReadText(ReportFolder() / "error.txt").find("Session error count: 1\r\n"), std::string::npos);
}

// A stack overflow on a thread other than the GUI thread runs its handler on the thread's own signal stack; the
// rest of the report (rescue, text files) runs in the copy and the process ends.
TEST_F(ExceptionHandlerTest, AStackOverflowOnAWorkerThreadIsReported)
{
    FakeDocument song;
    song.title = u"tune";
    m_Host.documents = {&song};
    const std::filesystem::path errors = Folder() / "stderr.txt";
    const int status = RunCrashingChild(errors, [] {
        std::thread([] {
            zik::EnsureAlternateSignalStack();
            Overflow(0);
        }).join();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::filesystem::path folder = ReportFolder();
    EXPECT_NE(ReadText(folder / "crash-dump.txt").find("Signal: 11 (SIGSEGV)"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder / "1_tune.it"));
    const std::string report = ReadText(folder / "error.txt");
    EXPECT_EQ(report.rfind("Unhandled exception 0x0000000B at address 0x", 0), 0u) << report;
    EXPECT_NE(report.find("1 modified file has been rescued"), std::string::npos) << report;
}

// A fault on the GUI thread: the copy that finishes the report saves every song before anything else, shows no box
// (a save that fails would open one, with nobody to answer it) and opens no folder; the viewer it starts is a
// process of its own, with no signal blocked or ignored.
TEST_F(ExceptionHandlerTest, TheCopyAfterAFaultRescuesEverySongWithoutABoxAndStartsAFreeViewer)
{
    struct BoxingDocument : FakeDocument
    {
        bool SaveCopy(const zik::FilePath &path) override
        {
            MessageReport::Error(u"Unable to save song!");
            return FakeDocument::SaveCopy(path);
        }
    } first;
    first.title = u"first";
    FakeDocument second;
    second.title = u"second";
    struct MarkingHost : FakeHost
    {
        std::filesystem::path marker;
        void ShowFolder(const zik::FilePath &) override { std::ofstream(marker) << "folder"; }
    } host;
    host.marker = Folder() / "folder-shown";
    host.documents = {&first, &second};
    ExceptionHandler::SetHost(&host);
    struct MarkingBoxes : IMessageBoxPresenter
    {
        std::filesystem::path marker;
        MessageBoxResult Show(const zik::ustring &, const zik::ustring &, std::uint32_t, QWidget *) override
        {
            std::ofstream(marker) << "box";
            return MessageBoxResult::OK;
        }
    } boxes;
    boxes.marker = Folder() / "box-shown";
    MessageReport::SetPresenter(&boxes);
    const std::filesystem::path viewer = Folder() / "viewer.sh";
    // The shell becomes grep, which reads its own state: what the viewer started with.
    std::ofstream(viewer) << "#!/bin/sh\nexec grep -E '^Sig(Blk|Ign)' /proc/self/status > \"$2/signals.txt\"\n";
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
    ExceptionHandler::SetReportViewer(viewer.string());

    const int status = RunCrashingChild(Folder() / "stderr.txt", [] { Fault(); });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::filesystem::path folder = ReportFolder();
    EXPECT_TRUE(std::filesystem::exists(folder / "1_first.it"));
    EXPECT_TRUE(std::filesystem::exists(folder / "2_second.it"));
    EXPECT_FALSE(std::filesystem::exists(boxes.marker));
    EXPECT_FALSE(std::filesystem::exists(host.marker));
    // The viewer outlives the crashed process; its answer comes when it has run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string viewerSignals;
    while (viewerSignals.size() < 2 * (8 + 16) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::yield();
        viewerSignals = ReadText(folder / "signals.txt");
    }
    EXPECT_EQ(viewerSignals.rfind("SigBlk:\t0000000000000000\n", 0), 0u) << viewerSignals;
    const std::size_t ignored = viewerSignals.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << viewerSignals;
    const unsigned long long mask = std::stoull(viewerSignals.substr(ignored + 8, 16), nullptr, 16);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM, SIGTERM, SIGINT, SIGPIPE})
        EXPECT_EQ(mask & (1ull << (signal - 1)), 0u) << "signal " << signal << " ignored";
    MessageReport::SetPresenter(&m_Boxes);
}

// The viewer started with a folder on its command line shows only a report folder of ours.
TEST_F(ExceptionHandlerTest, TheViewerShowsOnlyReportFolders)
{
    Assert();
    m_Boxes.texts.clear();
    const std::filesystem::path report = ReportFolder();
    std::filesystem::create_directories(Folder() / "elsewhere");
    std::ofstream(Folder() / "elsewhere/error.txt") << "forged";
    std::filesystem::create_directory_symlink(Folder() / "elsewhere", Base() / "link");
    const std::filesystem::path refused[] = {Folder() / "elsewhere", Base(), Base() / "link", Base() / "..",
                                             report / "../../Crash Files/../elsewhere", Folder() / "missing"};
    for (const auto &folder : refused)
        EXPECT_EQ(ExceptionHandler::ShowReportFromFolder(zik::FilePath::FromNative(folder.string())), 2) << folder;
    EXPECT_TRUE(m_Boxes.texts.empty());
    EXPECT_EQ(ExceptionHandler::ShowReportFromFolder(zik::FilePath::FromNative(report.string())), 0);
    EXPECT_EQ(m_Boxes.texts.size(), 1u);
}

TEST_F(CrashDeathTest, AnUncaughtExceptionIsReportedThroughTerminate)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Arm();
            std::thread([] { throw std::logic_error("no way"); }).join();
        },
        testing::KilledBySignal(SIGABRT),
        "A C\\+\\+ runtime crash occurred: std::terminate\\(\\) called.\nUncaught exception 'std::logic_error': 'no way'.");
}

// The fault guards put their handlers in front of the crash handler when they are first used. Removing the
// crash handler later leaves the guards working: a plug-in that faults afterwards in the same process is caught;
// installed again, the crash handler reports the faults no guard takes.
TEST_F(CrashDeathTest, GuardsInstalledAfterTheCrashHandlerOutliveItsRemoval)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto guarded = []
    {
        zik::FaultInfo fault;
        return zik::RunFaultGuarded([] { Fault(); }, [](const zik::FaultInfo &) { return zik::FaultFilterResult::Handle; },
                                    fault) &&
               fault.code == 0xC0000005u;
    };
    EXPECT_EXIT(
        {
            Arm();
            zik::FaultInfo none;
            zik::RunFaultGuarded([] {}, [](const zik::FaultInfo &) { return zik::FaultFilterResult::Chain; }, none);
            ExceptionHandler::Uninstall();
            const bool caught = guarded();
            std::fprintf(stderr, caught ? "caught\n" : "missed\n");
            std::_Exit(caught ? 0 : 1);
        },
        testing::ExitedWithCode(0), "caught");
    EXPECT_EXIT(
        {
            Arm();
            zik::FaultInfo none;
            zik::RunFaultGuarded([] {}, [](const zik::FaultInfo &) { return zik::FaultFilterResult::Chain; }, none);
            ExceptionHandler::Uninstall();
            Arm();
            if (!guarded())
                std::_Exit(1);
            Fault();
        },
        testing::KilledBySignal(SIGSEGV), "Quaviro Crash:\nUnhandled exception 0x0000000B at address 0x");
}

} // namespace

#include "zikdesk/app/RescuableDocuments.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"

namespace
{

// The program's own documents: a modified song is rescued as a copy and keeps its path and state.
TEST_F(ExceptionHandlerTest, AModifiedModuleDocumentIsRescuedAsACopy)
{
    CModDocTemplate docTemplate;
    struct RealDocuments : FakeHost
    {
        CModDocTemplate *docTemplate = nullptr;
        std::vector<ExceptionHandler::IRescuableDocument *> OpenDocuments() override
        {
            return RescuableOpenDocuments(*docTemplate);
        }
    } host;
    host.docTemplate = &docTemplate;
    ExceptionHandler::SetHost(&host);
    CModDoc *doc = docTemplate.OpenDocumentFile({}, false, false);
    ASSERT_NE(doc, nullptr);
    doc->SetModifiedFlag(true);
    const zik::FilePath path = doc->GetPathName();
    Assert();
    const std::filesystem::path folder = ReportFolder();
    const std::filesystem::path copy = folder / ("1_" + zik::FromWide(zik::Charset::UTF8, doc->GetTitle()) + ".it");
    EXPECT_TRUE(std::filesystem::exists(copy)) << copy;
    EXPECT_EQ(doc->GetPathName(), path);
    EXPECT_TRUE(doc->IsModified());
    docTemplate.CloseDocument(doc);
    ExceptionHandler::SetHost(&m_Host);
}

} // namespace

#include "soundlib/Sndfile.h"
#include "tests/soundlib/TestPlugin.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/pattern/ViewPattern.h"

#include <QTest>

#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>

namespace
{

class CrashRescueTest : public zik::test::MainWindowTest
{
};

// True once the thread is asleep in a futex wait: the lock it asked for is held by another. Read with system calls,
// for once the thread waits, stdio's list of streams (which every fopen joins) is locked for ever here too.
bool WaitsForALock(pid_t thread)
{
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    char call[32] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t got = ::read(fd, call, sizeof(call) - 1);
    ::close(fd);
    return got > 0 && std::string(call).rfind(std::to_string(SYS_futex) + " ", 0) == 0;
}

// A song opened through File > Open and edited; then a fault while one thread holds the locks of standard output
// and standard error, and another waits for them inside a flush of every stream, holding the lock of the list of
// open streams (which every fopen and fdopen takes). The copy that finishes the report inherits both locks held for
// ever: the program's own save path still writes the rescued song, which opens again with the edit, and the rest
// of the report is written too, the event trace among it.
TEST_F(CrashRescueTest, TheRescuedSongIsWrittenWithStdioLockedByOtherThreadsAndOpensWithTheEdit)
{
    if (!ExceptionHandler::CrashHeapAvailable())
        GTEST_SKIP() << "the sanitizer's heap serves the copy too";
    ASSERT_NE(Open(WriteSong("tune.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    doc->GetSoundFile().m_Patterns[0].GetCell(5, 0).note = 77;
    doc->SetModifiedFlag(true);

    const std::filesystem::path errors = Folder() / "stderr.txt";
    const int status = RunCrashingChild(errors, [] {
        // With the event trace on, as its debug setting turns it on: the report holds it too.
        zik::EventTrace::Enable(4096);
        static sem_t locked;
        sem_init(&locked, 0, 0);
        std::thread([] {
            flockfile(stdout);
            flockfile(stderr);
            sem_post(&locked);
            for (;;)
                ::pause();
        }).detach();
        sem_wait(&locked);
        static std::atomic<pid_t> flusher{0};
        std::thread([] {
            flusher = static_cast<pid_t>(::gettid());
            std::fflush(nullptr);
        }).detach();
        while (flusher.load() == 0 || !WaitsForALock(flusher.load()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Fault();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string text = ReadText(errors);
    EXPECT_EQ(text.find("could not be finished"), std::string::npos) << text;

    std::vector<std::filesystem::path> folders;
    for (const auto &entry : std::filesystem::directory_iterator(Folder() / "state/Quaviro/Crash Files"))
        folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u) << text;
    std::vector<std::filesystem::path> rescued;
    for (const auto &entry : std::filesystem::directory_iterator(folders[0]))
        if (entry.path().filename().string().rfind("1_", 0) == 0)
            rescued.push_back(entry.path());
    ASSERT_EQ(rescued.size(), 1u) << text;
    EXPECT_EQ(rescued[0].extension(), ".xm");
    EXPECT_NE(ReadText(folders[0] / "error.txt").find("1 modified file has been rescued"), std::string::npos);
    EXPECT_NE(ReadText(folders[0] / "trace.log").find("Captured events: "), std::string::npos);

    ASSERT_NE(Open(rescued[0]), nullptr);
    CModDoc *copy = ActiveDocument();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, doc);
    EXPECT_EQ(copy->GetSoundFile().m_Patterns[0].GetCell(5, 0).note, 77);
    EXPECT_EQ(copy->GetSoundFile().m_Patterns[0].GetCell(4, 0).note, 53);
    doc->SetModifiedFlag(false);
}

// The one report folder of a crash and its one rescued song, by the name it was given; empty when there is not
// exactly one of each.
std::filesystem::path RescuedSong(const std::filesystem::path &base)
{
    std::vector<std::filesystem::path> folders, rescued;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(base, ec))
        folders.push_back(entry.path());
    if (folders.size() != 1)
        return {};
    for (const auto &entry : std::filesystem::directory_iterator(folders[0]))
        if (entry.path().filename().string().rfind("1_", 0) == 0)
            rescued.push_back(entry.path());
    return rescued.size() == 1 ? rescued[0] : std::filesystem::path();
}

// Freed twice through pointers read at run time, so that the compiler sees neither call.
void (*volatile g_Free)(void *) = std::free;
void *(*volatile g_Malloc)(std::size_t) = std::malloc;

// An abort while an edited song plays, from each of its usual causes: the heap's own check of a double free, a
// library's abort() and a kill -ABRT from outside. One report folder, the dump naming the signal, and the song
// rescued with its last edit.
TEST_F(CrashRescueTest, AnAbortWhileAnEditedSongPlaysRescuesItWithOneReport)
{
    CViewPattern *view = Open(WriteSong("tune.xm"));
    ASSERT_NE(view, nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    doc->GetSoundFile().m_Patterns[0].GetCell(5, 0).note = 77;
    doc->SetModifiedFlag(true);
    QTest::keyClick(view, Qt::Key_F5);
    Render();
    ASSERT_TRUE(Parts().script->playing);

    const struct
    {
        const char *name;
        void (*abort)();
    } causes[] = {
        {"double free",
         [] {
#if defined(__SANITIZE_ADDRESS__) // the sanitizer reports a double free itself, and ends with an exit code
             std::abort();
#else
             void *block = g_Malloc(64);
             g_Free(block);
             g_Free(block);
#endif
         }},
        {"abort()", [] { std::abort(); }},
        {"kill -ABRT",
         [] {
             ::kill(::getpid(), SIGABRT);
             for (;;)
                 ::pause();
         }},
    };
    const std::filesystem::path base = Folder() / "state/Quaviro/Crash Files";
    for (const auto &cause : causes)
    {
        SCOPED_TRACE(cause.name);
        std::filesystem::remove_all(base);
        const std::filesystem::path errors = Folder() / "stderr.txt";
        const int status = RunCrashingChild(errors, cause.abort);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGABRT);
        const std::string text = ReadText(errors);
        EXPECT_EQ(text.find("could not be finished"), std::string::npos) << text;
        const std::filesystem::path rescued = RescuedSong(base);
        ASSERT_FALSE(rescued.empty()) << text;
        EXPECT_EQ(rescued.extension(), ".xm");
        EXPECT_NE(ReadText(rescued.parent_path() / "crash-dump.txt").find("Signal: 6 (SIGABRT)"), std::string::npos);
        EXPECT_NE(ReadText(rescued.parent_path() / "error.txt").find("1 modified file has been rescued"),
                  std::string::npos);

        // Under a name of its own: the next round's report may get the same folder (its name is the second).
        const std::filesystem::path kept = Folder() / (std::string("rescued by ") + cause.name + ".xm");
        std::filesystem::copy_file(rescued, kept);
        ASSERT_NE(Open(kept), nullptr);
        CModDoc *copy = ActiveDocument();
        ASSERT_NE(copy, doc);
        EXPECT_EQ(copy->GetSoundFile().m_Patterns[0].GetCell(5, 0).note, 77);
    }
    doc->SetModifiedFlag(false);
}

// A plug-in whose own lock another thread holds (the audio thread, inside its processing, at the fault): asking
// it for its state would wait for ever. The rescue asks no plug-in and writes what its slot last stored.
std::mutex g_PluginLock;
std::atomic<int> g_PluginAsked{0};

struct LockingPlugin : TestPluginBase
{
    using TestPluginBase::TestPluginBase;
    void SaveAllParameters() override
    {
        ++g_PluginAsked;
        const std::lock_guard<std::mutex> lock(g_PluginLock);
        const std::string fresh = "state asked of the plug-in";
        m_Slot->state.assign(fresh.begin(), fresh.end());
    }
};

TEST_F(CrashRescueTest, APluginWhoseLockIsHeldDoesNotHoldUpTheRescue)
{
    ASSERT_NE(Open(WriteSong("tune.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    MixPluginSlot &slot = song.m_MixPlugins[0];
    slot.info.pluginId1 = 0x54737450;
    slot.info.pluginId2 = 0x4C6F636B;
    const std::string stored = "state the slot last stored";
    slot.state.assign(stored.begin(), stored.end());
    slot.instance = new LockingPlugin(nullptr, &song, &slot);
    song.m_Patterns[0].GetCell(5, 0).note = 77;
    doc->SetModifiedFlag(true);

    const std::filesystem::path errors = Folder() / "stderr.txt";
    const int status = RunCrashingChild(errors, [] {
        static sem_t locked;
        sem_init(&locked, 0, 0);
        std::thread([] {
            g_PluginLock.lock();
            sem_post(&locked);
            for (;;)
                ::pause();
        }).detach();
        sem_wait(&locked);
        Fault();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string text = ReadText(errors);
    EXPECT_EQ(text.find("could not be finished"), std::string::npos) << text;
    const std::filesystem::path rescued = RescuedSong(Folder() / "state/Quaviro/Crash Files");
    ASSERT_FALSE(rescued.empty()) << text;
    const std::string file = ReadText(rescued);
    EXPECT_NE(file.find(stored), std::string::npos);
    EXPECT_EQ(file.find("asked of the plug-in"), std::string::npos);

    // A save of the user's still asks the plug-in for its state.
    EXPECT_EQ(g_PluginAsked.load(), 0);
    EXPECT_TRUE(doc->SaveModule(doc->GetPathName(), false));
    EXPECT_EQ(g_PluginAsked.load(), 1);
    EXPECT_NE(ReadText(doc->GetPathName().ToStdPath()).find("asked of the plug-in"), std::string::npos);
    doc->SetModifiedFlag(false);
}

} // namespace
