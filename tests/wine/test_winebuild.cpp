// The whole set-up under the emulated Wine, on the real support archive: the host script builds both libraries
// with the host's compilers, the component loads the wrapper, and "Native-Null" plays from its own thread. A
// second set-up builds nothing.

#include "tests/wine/WineEmulation.h"

#include "common/Charset.h"
#include "wine/ComponentWineWrapper.h"
#include "wine/WineSetup.h"

#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace zik;
namespace fs = std::filesystem;

namespace
{

// Atomic because the device's thread counts in the callbacks while the test's thread polls.
struct Reads
{
    std::atomic<int> locks{0}, reads{0}, unlocks{0};
    std::atomic<std::uint32_t> frames{0};
};

// The lambdas capture nothing, so they convert to the C function pointers of the interface; what
// they need reaches them through inst. That is a bare pointer, so the Reads must outlive the
// device's use of the source.
WineWrapperSource SourceOf(Reads &reads)
{
    WineWrapperSource source{};
    source.inst = &reads;
    source.SoundSourceGetReferenceClockNowNanosecondsFunc = [](void *, uint64_t *r) { *r = 0; };
    source.SoundSourcePreStartCallbackFunc = [](void *) {};
    source.SoundSourcePostStopCallbackFunc = [](void *) {};
    source.SoundSourceIsLockedByCurrentThreadFunc = [](void *, uint32_t *r) { *r = 0; };
    source.SoundSourceLockFunc = [](void *inst) { static_cast<Reads *>(inst)->locks++; };
    source.SoundSourceLockedGetReferenceClockNowNanosecondsFunc = [](void *, uint64_t *r) { *r = 0; };
    source.SoundSourceLockedReadPrepareFunc = [](void *, const WineWrapperTimeInfo *) {};
    source.SoundSourceLockedReadFunc = [](void *inst, const WineWrapperBufferFormat *format, uint32_t frames,
                                          void *buffer, const void *)
    {
        auto &r = *static_cast<Reads *>(inst);
        // Stored before reads goes up, so once the test sees a read, frames holds a real value.
        r.frames = frames;
        // Four bytes for each sample: 48 frames of two channels clear 384 bytes.
        std::memset(buffer, 0, static_cast<std::size_t>(frames) * format->Channels * 4);
        r.reads++;
    };
    source.SoundSourceLockedReadDoneFunc = [](void *, const WineWrapperTimeInfo *) {};
    source.SoundSourceUnlockFunc = [](void *inst) { static_cast<Reads *>(inst)->unlocks++; };
    return source;
}

class WineBuild : public zik::test::EmulatedWineTest
{
protected:
    void SetUp() override
    {
        EmulatedWineTest::SetUp();
        m_Folder = fs::temp_directory_path() / ("quaviro-wine-build-" + std::to_string(::getpid()));
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder / "program");
        fs::create_directories(m_Folder / "bin");
        fs::copy_file(ZIK_WINE_SUPPORT_ZIP, m_Folder / "program" / Wine::SupportArchiveName);
        // The build runs "in a terminal": one that shows nothing.
        const fs::path stub = m_Folder / "bin" / "x-terminal-emulator";
        // Drops a leading -e and then becomes the command itself through exec, so the command's
        // exit status is what the caller gets.
        std::ofstream(stub) << "#!/bin/sh\n[ \"$1\" = \"-e\" ] && shift\nexec \"$@\"\n";
        // Without the execute permission the search through PATH would not run it.
        fs::permissions(stub, fs::perms::owner_all);
        // The stub's folder goes first to win over an installed terminal of that name; the old
        // PATH stays behind it, as the build needs the host's compilers.
        SetEnv("PATH", (m_Folder.string() + "/bin:" + std::getenv("PATH")).c_str());
        SetEnv("XDG_DATA_HOME", (m_Folder / "data").c_str());
        SetEnv("XDG_CACHE_HOME", (m_Folder / "cache").c_str());
        SetEnv("XDG_CONFIG_HOME", (m_Folder / "xdgconfig").c_str());
    }
    void TearDown() override
    {
        // The wrapper's path, the current context and the error reporter are set for the whole
        // program, so they are cleared for the next test. This happens before the folder goes and
        // before the base class takes the emulation away.
        Wine::SetWineWrapperDllPath({});
        Wine::SetCurrentContext(nullptr);
        Wine::SetWrapperErrorReporter(nullptr);
        fs::remove_all(m_Folder);
        EmulatedWineTest::TearDown();
    }
    fs::path m_Folder;
};

TEST_F(WineBuild, TheFirstSetUpBuildsBothLibrariesAndNativeNullPlays)
{
    Wine::SetupSettings settings;
    settings.enabled = true;
    std::vector<std::string> messages;
    // Counts how often the set-up asks for a script to be run, which tells a build from a reuse.
    int runs = 0;
    Wine::SetupHost host;
    host.configFolder = (m_Folder / "config").u16string();
    host.programFolder = (m_Folder / "program").u16string() + u"/";
    // Notices and errors land in one list, since a set-up that goes well is expected to report
    // neither.
    host.notify = [&](const std::string &text) { messages.push_back(text); };
    host.error = [&](const std::string &text) { messages.push_back(text); };
    host.confirm = [](const std::string &) { return true; };
    host.enableMainWindow = [](bool) {};
    host.run = [&](const Wine::Context &context, const std::string &script, Wine::ExecFlags flags,
                   Wine::FileTree tree, const std::string &title, const std::string &)
    {
        ++runs;
        return context.ExecutePosixShellScript(script, flags, std::move(tree), title);
    };
    Wine::WineIntegrationSetup(settings, host);
    // The message is evaluated just when the check fails, so front() is not reached on an empty
    // list.
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(runs, 1);
    const ustring path = Wine::GetWineWrapperDllPath();
    ASSERT_FALSE(path.empty());

    Wine::SetWrapperErrorReporter([](const std::string &text, const std::string &) { ADD_FAILURE() << text; });
    {
        // The block ends the wrapper's life before the library path is cleared for the second
        // set-up.
        Wine::ComponentWineWrapper wrapper;
        ASSERT_TRUE(wrapper.EnsureInitialized());
        const std::string devices = wrapper.TakeString(wrapper.SoundDevice_EnumerateDevices());
        ASSERT_NE(devices.find("\"Native-Null\""), std::string::npos) << devices;
        const std::string info = devices.substr(devices.find('{'), devices.find('}', devices.find("extraData")) -
                                                                       devices.find('{') + 1);
        WineWrapperDevice device = wrapper.SoundDevice_Construct(info.c_str());
        ASSERT_NE(device, nullptr);
        Reads reads;
        const WineWrapperSource source = SourceOf(reads);
        wrapper.SoundDevice_SetSource(device, &source);
        ASSERT_TRUE(wrapper.SoundDevice_Init(device, "{\"Name\": \"Quaviro\"}"));
        // An update interval of 0.001 s at 48000 Hz is 48 frames a buffer, the number checked
        // below.
        ASSERT_TRUE(wrapper.SoundDevice_Open(device, "{\"Latency\": 0.01, \"UpdateInterval\": 0.001, "
                                                     "\"Samplerate\": 48000, \"Channels\": \"0,1\", "
                                                     "\"sampleFormat\": 160}"));
        ASSERT_TRUE(wrapper.SoundDevice_Start(device));
        // Gives up after 2000 waits of 5 ms, about 10 seconds. At 1 ms a buffer, 100 of them
        // should need about a tenth of a second, so the rest is room for a busy machine.
        for (int i = 0; i < 2000 && reads.reads.load() < 100; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Stopped before the counters are compared: during playback a read could be caught between
        // its lock and its unlock.
        wrapper.SoundDevice_Stop(device);
        EXPECT_GE(reads.reads.load(), 100);
        EXPECT_EQ(reads.locks.load(), reads.unlocks.load());
        EXPECT_EQ(reads.frames.load(), 48u);
        WineWrapperStreamPosition position{};
        wrapper.SoundDevice_GetStreamPosition(device, &position);
        // 100 buffers of 48 frames make 4800, the least the position may show.
        EXPECT_GE(position.Frames, 100 * 48);
        wrapper.SoundDevice_Destruct(device);
    }

    // The second start reuses the build.
    Wine::SetWineWrapperDllPath({});
    Wine::WineIntegrationSetup(settings, host);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Wine::GetWineWrapperDllPath(), path);
}

} // namespace
