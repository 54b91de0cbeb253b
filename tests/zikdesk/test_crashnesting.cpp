// One fault, one report: a report asked for while one runs starts none, and the clean-up leaves alone a device
// whose source lock the reporting thread holds (its close would wait for a callback waiting for that lock, and
// report that in turn).

#include "zikdesk/app/ExceptionHandler.h"

#include "common/Charset.h"
#include "common/ComponentManager.h"
#include "common/ThreadIds.h"
#include "sounddev/SoundDeviceBase.h"
#include "sounddev/SoundDevicePortAudio.h"
#include "sounddev/SoundDeviceRtAudio.h"
#include "tests/common/FileTestFolder.h"
#include "tests/sounddev/FakeSource.h"
#include "tests/sounddev/JackServer.h"
#include "tests/sounddev/SongSource.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/CrashSwitches.h"
#include "zikdesk/appsettings/CurrentSoundDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

struct Song : ExceptionHandler::IRescuableDocument
{
    std::function<void()> whileSaving;
    int saves = 0;
    bool IsModified() const override { return true; }
    zik::ustring GetTitle() const override { return u"tune"; }
    zik::ustring DefaultExtension() const override { return u"it"; }
    bool SaveCopy(const zik::FilePath &path) override
    {
        ++saves;
        if (whileSaving)
            whileSaving();
        std::ofstream(path.ToStdPath()) << "song";
        return true;
    }
};

struct Host : ExceptionHandler::ICrashHost
{
    std::vector<ExceptionHandler::IRescuableDocument *> documents;
    std::vector<ExceptionHandler::IRescuableDocument *> OpenDocuments() override { return documents; }
    void ShowFolder(const zik::FilePath &) override {}
};

struct Boxes : IMessageBoxPresenter
{
    std::vector<zik::ustring> texts;
    MessageBoxResult Show(const zik::ustring &text, const zik::ustring &, std::uint32_t, QWidget *) override
    {
        texts.push_back(text);
        return MessageBoxResult::OK;
    }
};

struct Current : ICurrentSoundDevice
{
    SoundDevice::IBase *device = nullptr;
    SoundDevice::IBase *GetSoundDevice() const override { return device; }
};

// Standard error into a file while it lives.
class CapturedErrors
{
public:
    explicit CapturedErrors(const std::filesystem::path &file) : m_File(file)
    {
        m_Saved = ::dup(STDERR_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedErrors() { Restore(); }
    std::string Text()
    {
        Restore();
        std::ifstream in(m_File);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    void Restore()
    {
        if (m_Saved < 0)
            return;
        ::dup2(m_Saved, STDERR_FILENO);
        ::close(m_Saved);
        m_Saved = -1;
    }
    std::filesystem::path m_File;
    int m_Saved = -1;
};

class CrashNestingTest : public zik::test::FileTestFolder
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
        ExceptionHandler::SetMode(false, false, false);
        ExceptionHandler::Install();
        ExceptionHandler::SetHost(&m_Host);
        MessageReport::SetPresenter(&m_Boxes);
        m_Host.documents = {&m_Song};
        SetCurrentSoundDeviceSource(&m_Current);
    }
    void TearDown() override
    {
        SetCurrentSoundDeviceSource(nullptr);
        MessageReport::SetPresenter(nullptr);
        ExceptionHandler::ResetForTesting();
        if (m_OldState)
            ::setenv("XDG_STATE_HOME", m_OldState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        FileTestFolder::TearDown();
    }
    std::vector<std::filesystem::path> ReportFolders() const
    {
        std::vector<std::filesystem::path> folders;
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(Folder() / "state/Quaviro/Crash Files", ec))
            folders.push_back(entry.path());
        return folders;
    }
    static void Assert() { zik::ReportFailedAssertion({"src/Thing.cpp", "DoIt", 42}, "count == 1"); }

    Host m_Host;
    Boxes m_Boxes;
    Song m_Song;
    Current m_Current;
    std::optional<std::string> m_OldState;
};

// A rescue that asserts, and a report asked for on another thread meanwhile: both only leave a line on standard
// error; the report under way ends with its one box.
TEST_F(CrashNestingTest, AReportDuringAReportStartsNone)
{
    m_Song.whileSaving = [] {
        Assert();
        std::thread([] { zik::ReportFailedAssertion({"src/Other.cpp", "Elsewhere", 7}, "ready"); }).join();
    };
    CapturedErrors errors(Folder() / "stderr.txt");
    Assert();
    const std::string text = errors.Text();
    EXPECT_EQ(m_Song.saves, 1);
    EXPECT_EQ(ReportFolders().size(), 1u);
    ASSERT_EQ(m_Boxes.texts.size(), 1u);
    EXPECT_NE(zik::FromWide(zik::Charset::UTF8, m_Boxes.texts[0]).find("Session error count: 1\n"), std::string::npos);
    EXPECT_NE(text.find("during a crash report: ASSERT(count == 1) failed at src/Thing.cpp(42)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("during a crash report: ASSERT(ready) failed at src/Other.cpp(7)"), std::string::npos) << text;

    // Once it is over, the next fault has a report of its own.
    m_Song.whileSaving = nullptr;
    Assert();
    EXPECT_EQ(m_Boxes.texts.size(), 2u);
}

// A fault in the report of a failed assertion ends the process without a second report.
TEST_F(CrashNestingTest, AFaultInsideAReportMakesNoSecondOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ExceptionHandler::SetMode(false, false, false);
            ExceptionHandler::Install();
            m_Song.whileSaving = [] { std::raise(SIGSEGV); };
            Assert();
        },
        testing::KilledBySignal(SIGSEGV), testing::Not(testing::HasSubstr("Quaviro Crash")));
}

struct JackDevice
{
    const char *name;
    std::function<std::unique_ptr<SoundDevice::IBase>()> make;
};

// A failed assertion on a thread that holds the audio lock, with a real device playing through a JACK server:
// one report, the song rescued, and the device left as it is (its close would wait for the callback that waits
// for the lock); once the lock is free it plays on and closes.
TEST_F(CrashNestingTest, AFaultHoldingTheAudioLockGivesOneReportWithEachBackEnd)
{
    SoundDeviceTest::JackServer server;
    if (!server.Problem().empty())
        GTEST_SKIP() << server.Problem();
    zik::ComponentManagerSettingsMemory componentSettings;
    zik::ComponentManager components(componentSettings);
    components.AddFactory(zik::ComponentFactory<SoundDevice::ComponentPortAudio>());
    const auto portAudio = components.Acquire(zik::ComponentFactory<SoundDevice::ComponentPortAudio>());
    ASSERT_TRUE(portAudio && portAudio->IsAvailable());
    const auto find = [](const std::vector<SoundDevice::DeviceInfo> &devices, const char16_t *type) {
        const auto it =
            std::find_if(devices.begin(), devices.end(), [&](const SoundDevice::DeviceInfo &d) { return d.type == type; });
        return it == devices.end() ? std::optional<SoundDevice::DeviceInfo>() : std::optional(*it);
    };
    const auto pa = find(SoundDevice::CPortaudioDevice::EnumerateDevices(SoundDevice::SysInfo::Current()), u"PortAudio-12");
    const auto rt = find(SoundDevice::CRtAudioDevice::EnumerateDevices(SoundDevice::SysInfo::Current()), u"RtAudio-jack");
    ASSERT_TRUE(pa && rt);
    const JackDevice devices[] = {
        {"PortAudio", [&] { return std::make_unique<SoundDevice::CPortaudioDevice>(*pa, SoundDevice::SysInfo::Current()); }},
        {"RtAudio", [&] { return std::make_unique<SoundDevice::CRtAudioDevice>(*rt, SoundDevice::SysInfo::Current()); }},
    };
    for (const JackDevice &each : devices)
    {
        SCOPED_TRACE(each.name);
        std::filesystem::remove_all(Folder() / "state");
        m_Boxes.texts.clear();
        m_Song.saves = 0;
        ExceptionHandler::stopSoundDeviceOnCrash = true;
        SoundDeviceTest::SongSource source(SoundDeviceTest::MakeLoopingSong(4, 48000));
        SoundDeviceTest::MessageLog log;
        std::unique_ptr<SoundDevice::IBase> device = each.make();
        device->SetSource(&source);
        device->SetMessageReceiver(&log);
        ASSERT_TRUE(device->Init(SoundDevice::AppInfo{}));
        SoundDevice::DeviceSettings settings;
        settings.BoostThreadPriority = false;
        ASSERT_TRUE(device->Open(settings));
        ASSERT_TRUE(device->Start());
        while (source.m_Reads.load() < 4)
            std::this_thread::yield();
        m_Current.device = device.get();

        source.SoundSourceLock();
        Assert();
        source.SoundSourceUnlock();

        const auto folders = ReportFolders();
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(folders[0] / "1_tune.it"));
        EXPECT_EQ(m_Song.saves, 1);
        EXPECT_EQ(m_Boxes.texts.size(), 1u);
        EXPECT_TRUE(device->IsOpen());
        const int reads = source.m_Reads.load();
        while (source.m_Reads.load() < reads + 4)
            std::this_thread::yield();

        // Without the lock held the clean-up stops it, as the switch asks.
        Assert();
        EXPECT_FALSE(device->IsOpen());
        EXPECT_EQ(m_Boxes.texts.size(), 2u);
        m_Current.device = nullptr;
        device->SetSource(nullptr);
        device->SetMessageReceiver(nullptr);
    }
}

// A device of the main window that notes the threads that close it; `lockHolder` holds its source lock.
class OwnedDevice final : public SoundDevice::Base
{
public:
    OwnedDevice() : Base(SoundDevice::DeviceInfo{}, SoundDevice::SysInfo::Current()) {}
    bool Close() override
    {
        closer = zik::CurrentThreadId();
        ++closes;
        return true;
    }
    bool DebugSourceLockedByCurrentThread() const override { return lockHolder.load() == zik::CurrentThreadId(); }

    std::atomic<int> closes{0};
    std::atomic<std::uint32_t> closer{0};
    std::atomic<std::uint32_t> lockHolder{0};

private:
    void InternalFillAudioBuffer() override {}
    bool InternalIsOpen() const override { return true; }
    bool InternalOpen() override { return true; }
    bool InternalStart() override { return true; }
    void InternalStop() override {}
    bool InternalClose() override { return true; }
    SoundDevice::DeviceCaps InternalGetDeviceCaps() override { return {}; }
    SoundDevice::BufferAttributes InternalGetEffectiveBufferAttributes() const override { return {}; }
};

// Runs the GUI thread's event loop until `done`; false when it did not come about (a bound for a broken build, not
// a measure).
template <class Done> bool RunEventsUntil(Done done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A failed assertion on a worker thread: the clean-up leaves the device's stop to the GUI thread, which owns it
// and may be using it at that moment, and the stop done there finds the device anew (it may be gone by then).
TEST_F(CrashNestingTest, TheCleanUpOfAReportOnAnotherThreadStopsTheDeviceOnTheGuiThread)
{
    ExceptionHandler::stopSoundDeviceOnCrash = true;
    ExceptionHandler::stopSoundDeviceBeforeDump = false;
    OwnedDevice device;
    m_Current.device = &device;
    std::thread([] { Assert(); }).join();
    EXPECT_EQ(ReportFolders().size(), 1u);
    EXPECT_EQ(device.closes.load(), 0) << "closed by the thread that reported";
    EXPECT_TRUE(RunEventsUntil([&] { return device.closes.load() > 0; }));
    EXPECT_EQ(device.closes.load(), 1);
    EXPECT_EQ(device.closer.load(), zik::CurrentThreadId());

    // The device was replaced before the GUI thread came to the stop: the old one is left alone.
    OwnedDevice replaced;
    std::thread([] { Assert(); }).join();
    m_Current.device = &replaced;
    EXPECT_TRUE(RunEventsUntil([&] { return replaced.closes.load() > 0; }));
    EXPECT_EQ(device.closes.load(), 1);
    m_Current.device = nullptr;
}

// A failed assertion on the thread that holds the device's source lock (the player's render): the viewer that
// shows the report is started but not waited for, since the sound, and every thread that asks for the lock, would
// wait with it. Elsewhere the report still waits for the viewer, as it would for its box.
TEST_F(CrashNestingTest, AReportHoldingTheSourceLockDoesNotWaitForTheViewer)
{
    ExceptionHandler::stopSoundDeviceOnCrash = false;
    const std::filesystem::path started = Folder() / "viewer-started", ended = Folder() / "viewer-ended",
                                release = Folder() / "viewer-release", viewer = Folder() / "viewer.sh";
    // The viewer stays open until the test lets it go (or, should the report wait for it, until a minute passed).
    std::ofstream(viewer) << "#!/bin/sh\ntouch '" << started.string() << "'\ni=0\nwhile [ ! -e '" << release.string()
                          << "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\ntouch '" << ended.string()
                          << "'\n";
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
    ExceptionHandler::SetReportViewer(viewer.string());
    OwnedDevice device;
    m_Current.device = &device;

    std::thread([&device] {
        device.lockHolder = zik::CurrentThreadId();
        Assert();
        device.lockHolder = 0;
    }).join();
    EXPECT_FALSE(std::filesystem::exists(ended)) << "the report waited for the viewer";
    std::ofstream(release) << "go";
    EXPECT_TRUE(RunEventsUntil([&] { return std::filesystem::exists(ended); }));
    EXPECT_TRUE(std::filesystem::exists(started));

    std::filesystem::remove(started);
    std::filesystem::remove(ended);
    std::thread([] { Assert(); }).join();
    EXPECT_TRUE(std::filesystem::exists(ended)) << "the report did not wait for the viewer";
    m_Current.device = nullptr;
}

} // namespace

#include "platform/SignalStack.h"
#include "zikdesk/app/CrashHeap.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/wait.h>

namespace
{

// Through pointers read at run time, so that the compiler can neither drop a call nor put its own in its place.
struct MallocFamily
{
    void *(*volatile malloc)(std::size_t) = ::malloc;
    void (*volatile free)(void *) = ::free;
    void *(*volatile calloc)(std::size_t, std::size_t) = ::calloc;
    void *(*volatile realloc)(void *, std::size_t) = ::realloc;
    void *(*volatile reallocarray)(void *, std::size_t, std::size_t) = ::reallocarray;
    void *(*volatile memalign)(std::size_t, std::size_t) = ::memalign;
    void *(*volatile aligned_alloc)(std::size_t, std::size_t) = ::aligned_alloc;
    int (*volatile posix_memalign)(void **, std::size_t, std::size_t) = ::posix_memalign;
    void *(*volatile valloc)(std::size_t) = ::valloc;
    void *(*volatile pvalloc)(std::size_t) = ::pvalloc;
    std::size_t (*volatile usable)(void *) = ::malloc_usable_size;
};

bool Aligned(const void *p, std::uintptr_t to)
{
    return p && reinterpret_cast<std::uintptr_t>(p) % to == 0;
}

// In a copy of the process switched to the crash heap, as after a fault: every entry point of the family, on its
// own blocks and on one glibc gave out before. The exit code names the first check that failed.
int TryEveryEntryPoint()
{
    MallocFamily m;
    char *before = static_cast<char *>(m.malloc(100));
    std::memset(before, 'g', 100);
    ExceptionHandler::UseCrashHeap();
    if (!ExceptionHandler::CrashHeapActive())
        return 2;
    if (m.usable(before) < 100 || m.usable(nullptr) != 0)
        return 3;
    char *a = static_cast<char *>(m.malloc(24));
    if (!a || m.usable(a) < 24)
        return 4;
    std::memset(a, 'a', 24);
    char *grown = static_cast<char *>(m.realloc(a, 4000));
    if (!grown || grown[23] != 'a' || m.usable(grown) < 4000)
        return 5;
    char *moved = static_cast<char *>(m.realloc(before, 200)); // glibc's block, read and left alone
    if (!moved || moved[99] != 'g' || m.usable(moved) < 200)
        return 6;
    auto *zeros = static_cast<unsigned char *>(m.calloc(10, 10));
    if (!zeros || zeros[0] != 0 || zeros[99] != 0 || m.calloc(SIZE_MAX / 2, 3) != nullptr)
        return 7;
    char *array = static_cast<char *>(m.reallocarray(grown, 100, 80));
    if (!array || array[23] != 'a' || m.usable(array) < 8000)
        return 8;
    errno = 0;
    if (m.reallocarray(array, SIZE_MAX / 2, 3) != nullptr || errno != ENOMEM)
        return 9;
    if (!Aligned(m.memalign(256, 10), 256) || !Aligned(m.aligned_alloc(64, 128), 64) ||
        !Aligned(m.valloc(10), 4096) || !Aligned(m.pvalloc(5000), 4096))
        return 10;
    void *out = nullptr;
    if (m.posix_memalign(&out, 128, 30) != 0 || !Aligned(out, 128) || m.posix_memalign(&out, 3, 30) != EINVAL)
        return 11;
    m.free(array);
    m.free(before);
    m.free(nullptr);
    std::string text(5000, 'x'); // the C++ heap as well
    return text.size() == 5000 ? 0 : 12;
}

// In a process that loads what the program loads (Qt, the sound libraries, the plug-in host), the key of the
// threads' signal stacks is still among those glibc keeps in the thread: without it no thread but the GUI thread
// could report its own stack overflow.
TEST(CrashSignalStacks, TheKeyStaysAmongTheInlineOnesInTheProgramsProcess)
{
    EXPECT_TRUE(zik::AlternateSignalStackKeyIsInline());
}

TEST(CrashHeap, EveryEntryPointWorksInTheCopy)
{
    if (!ExceptionHandler::CrashHeapAvailable())
        GTEST_SKIP() << "the sanitizer's heap serves the copy too";
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(TryEveryEntryPoint());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
