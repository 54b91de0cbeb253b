// The real PortAudio and RtAudio libraries without a sound card: each test starts a JACK server with its dummy
// driver and plays a song through it. Neither library lists ALSA's "null" PCM, so JACK is their real path here.

#include "common/ComponentManager.h"
#include "platform/WaveOutFake.h"
#include "sounddev/SoundDeviceManager.h"
#include "sounddev/SoundDevicePortAudio.h"
#include "sounddev/SoundDeviceRtAudio.h"
#include "sounddev/SoundDeviceWaveout.h"
#include "tests/sounddev/FakeSource.h"
#include "tests/sounddev/JackServer.h"
#include "tests/sounddev/SongSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace SoundDevice;

namespace
{

// Half a second of a song; the position must move on, and every operation must succeed.
void PlayHalfASecond(IBase &device)
{
    SoundDeviceTest::SongSource source(SoundDeviceTest::MakeLoopingSong(4, 48000));
    SoundDeviceTest::MessageLog log;
    device.SetSource(&source);
    device.SetMessageReceiver(&log);
    ASSERT_TRUE(device.Init(AppInfo{}));
    DeviceSettings settings;
    settings.BoostThreadPriority = false;
    ASSERT_TRUE(device.Open(settings));
    ASSERT_TRUE(device.Start());
    int64_t first = device.GetStreamPosition().Frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int64_t last = device.GetStreamPosition().Frames;
    EXPECT_GT(last, first);
    EXPECT_GT(source.RenderedFrames(), 4800);
    EXPECT_GT(source.m_Reads.load(), 10);
    EXPECT_TRUE(device.Close());
    EXPECT_EQ(source.m_PostStops.load(), 1);
    EXPECT_TRUE(log.Get().empty());
    device.SetSource(nullptr);
    device.SetMessageReceiver(nullptr);
}

struct JackTest : ::testing::Test
{
    SoundDeviceTest::JackServer server;
    void SetUp() override
    {
        if (!server.Problem().empty())
            GTEST_SKIP() << server.Problem();
        // Its JACK devices are listed no more for the rest of the process (ctest runs each test alone).
        if (CurrentPaApi().JackServerLost())
            GTEST_SKIP() << "PortAudio lost a JACK server earlier in this process";
    }
};

TEST_F(JackTest, PortAudioPlaysThroughJack)
{
    zik::ComponentManagerSettingsMemory settings;
    zik::ComponentManager components(settings);
    components.AddFactory(zik::ComponentFactory<ComponentPortAudio>());
    const auto portAudio = components.Acquire(zik::ComponentFactory<ComponentPortAudio>());
    ASSERT_TRUE(portAudio && portAudio->IsAvailable());
    const auto devices = CPortaudioDevice::EnumerateDevices(SysInfo::Current());
    const auto jack = std::find_if(devices.begin(), devices.end(), [](const DeviceInfo &d) { return d.type == u"PortAudio-12"; });
    ASSERT_NE(jack, devices.end()) << "PortAudio lists no JACK device";
    EXPECT_EQ(jack->apiName, u"JACK");
    CPortaudioDevice device(*jack, SysInfo::Current());
    PlayHalfASecond(device);
}

TEST_F(JackTest, RtAudioPlaysThroughJack)
{
    const auto devices = CRtAudioDevice::EnumerateDevices(SysInfo::Current());
    const auto jack = std::find_if(devices.begin(), devices.end(), [](const DeviceInfo &d) { return d.type == u"RtAudio-jack"; });
    ASSERT_NE(jack, devices.end()) << "RtAudio lists no JACK device";
    EXPECT_EQ(jack->apiName, u"JACK");
    CRtAudioDevice device(*jack, SysInfo::Current());
    PlayHalfASecond(device);
}

template <typename F>
std::chrono::nanoseconds Timed(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::steady_clock::now() - start;
}

// The JACK server is killed while a song plays: the device notices at its next idle call that its stream ended,
// counts as stopped (the source hears the stop), asks to be closed with a reason, and closes without a word. With
// `stopAtOnce`, Stop is pressed right after the kill, before any idle call: the same, found by the stop. None of
// these calls holds the (GUI) thread longer than a stop and close of the live stream, measured first, by far.
void LoseTheServerWhilePlaying(IBase &device, SoundDeviceTest::JackServer &server, bool stopAtOnce = false)
{
    SoundDeviceTest::SongSource source(SoundDeviceTest::MakeLoopingSong(4, 48000));
    SoundDeviceTest::MessageLog log;
    device.SetSource(&source);
    device.SetMessageReceiver(&log);
    ASSERT_TRUE(device.Init(AppInfo{}));
    DeviceSettings settings;
    settings.BoostThreadPriority = false;
    const auto play = [&]
    {
        ASSERT_TRUE(device.Open(settings));
        ASSERT_TRUE(device.Start());
        const int reads = source.m_Reads.load();
        while (source.m_Reads.load() < reads + 4)
            std::this_thread::yield();
    };
    play();
    const auto normal = Timed([&] { device.Stop(); }) + Timed([&] { EXPECT_TRUE(device.Close()); });
    play();
    EXPECT_FALSE(device.OnIdle()) << "a stream that plays on is not lost";
    EXPECT_TRUE(device.GetStreamLossReason().empty());
    const int stopsBefore = source.m_PostStops.load();
    server.Kill();
    std::chrono::nanoseconds longest{0};
    if (stopAtOnce)
    {
        longest = Timed([&] { device.Stop(); });
    }
    else
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool noticed = false;
        while (!noticed && std::chrono::steady_clock::now() < limit)
        {
            longest = std::max(longest, Timed([&] { noticed = device.OnIdle(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(noticed) << "the lost stream goes unnoticed";
    }
    EXPECT_NE(device.GetRequestFlags() & RequestFlagClose, 0u);
    EXPECT_EQ(device.GetStreamLossReason(), StreamLossReasonText);
    EXPECT_FALSE(device.IsPlaying());
    EXPECT_EQ(source.m_PostStops.load(), stopsBefore + 1);
    longest = std::max(longest, Timed([&] { EXPECT_TRUE(device.Close()); }));
    EXPECT_EQ(source.m_PostStops.load(), stopsBefore + 1);
    EXPECT_LT(longest, 20 * normal) << "held for " << longest.count() << " ns; a live stop and close took "
                                    << normal.count() << " ns";
    EXPECT_TRUE(log.Get().empty());
    device.SetSource(nullptr);
    device.SetMessageReceiver(nullptr);
}

DeviceInfo PortAudioJackDevice()
{
    const auto devices = CPortaudioDevice::EnumerateDevices(SysInfo::Current());
    const auto jack = std::find_if(devices.begin(), devices.end(), [](const DeviceInfo &d) { return d.type == u"PortAudio-12"; });
    return jack != devices.end() ? *jack : DeviceInfo{};
}

// PortAudio's stop, abort and close of a stream whose server died wait minutes, and ending the library's session
// then aborts the process: the stream and its session are left to the stream's thread, and the dead server's
// devices are listed no more. (The thread stays for the rest of this test process, which ctest runs alone.)
TEST_F(JackTest, PortAudioNoticesAKilledServerWithoutWaitingForIt)
{
    const DeviceInfo jack = PortAudioJackDevice();
    ASSERT_TRUE(jack.IsValid()) << "PortAudio lists no JACK device";
    {
        CPortaudioDevice device(jack, SysInfo::Current());
        LoseTheServerWhilePlaying(device, server);
    }
    EXPECT_FALSE(PortAudioJackDevice().IsValid());
    EXPECT_FALSE(CPortaudioDevice(jack, SysInfo::Current()).Init(AppInfo{}));
}

TEST_F(JackTest, PortAudioStopPressedRightAfterAKillReturnsAtOnce)
{
    const DeviceInfo jack = PortAudioJackDevice();
    ASSERT_TRUE(jack.IsValid()) << "PortAudio lists no JACK device";
    CPortaudioDevice device(jack, SysInfo::Current());
    LoseTheServerWhilePlaying(device, server, true);
}

TEST_F(JackTest, RtAudioNoticesAKilledServer)
{
    const auto devices = CRtAudioDevice::EnumerateDevices(SysInfo::Current());
    const auto jack = std::find_if(devices.begin(), devices.end(), [](const DeviceInfo &d) { return d.type == u"RtAudio-jack"; });
    ASSERT_NE(jack, devices.end());
    CRtAudioDevice device(*jack, SysInfo::Current());
    LoseTheServerWhilePlaying(device, server);
}

TEST_F(JackTest, TheManagerListsJackAboveWaveOut)
{
    const zik::WaveOut::ScopedWaveOutDriver waveOut(std::make_shared<zik::WaveOut::FakeDriver>());
    zik::ComponentManagerSettingsMemory settings;
    zik::ComponentManager::Init(settings);
    {
        Manager manager(SysInfo::Current(), AppInfo{});
        const auto &list = manager.GetDeviceInfos();
        auto firstOf = [&](const zik::ustring &prefix) {
            return std::find_if(list.begin(), list.end(), [&](const DeviceInfo &d) { return d.type.starts_with(prefix); });
        };
        const auto pa = firstOf(u"PortAudio-12"), rt = firstOf(u"RtAudio-jack"), wave = firstOf(u"WaveOut");
        ASSERT_NE(pa, list.end());
        ASSERT_NE(rt, list.end());
        ASSERT_NE(wave, list.end());
        EXPECT_LT(pa, wave);
        EXPECT_LT(rt, wave);

        const Identifier jackId = pa->GetIdentifier();

        // Every enumeration makes PortAudio look afresh; the other components stay.
        const std::weak_ptr<zik::IComponent> portAudioBefore =
            zik::ComponentManager::Instance()->Acquire(zik::ComponentFactory<ComponentPortAudio>());
        const auto waveBefore = zik::ComponentManager::Instance()->Acquire(zik::ComponentFactory<ComponentWaveOut>());
        manager.ReEnumerate();
        EXPECT_TRUE(portAudioBefore.expired());
        EXPECT_EQ(waveBefore, zik::ComponentManager::Instance()->Acquire(zik::ComponentFactory<ComponentWaveOut>()));

        auto device = manager.CreateSoundDevice(jackId);
        ASSERT_NE(device, nullptr);
        PlayHalfASecond(*device);
    }
    zik::ComponentManager::Release();
}

// PortAudio's JACK host API keeps a client named "PortAudio" in the server's graph for as long as the library is
// initialised. Listing the devices, the Setup sheet's capability queries and another back end playing leave none;
// only a PortAudio device object holds one.
TEST_F(JackTest, PortAudioLeavesNoJackClientWhileAnotherBackEndPlays)
{
    jack_client_t *probe = jack_client_open("quaviro-probe", JackNoStartServer, nullptr);
    ASSERT_NE(probe, nullptr);
    const auto hasClient = [probe](const char *name)
    {
        char *uuid = jack_get_uuid_for_client_name(probe, name);
        const bool has = uuid != nullptr;
        jack_free(uuid);
        return has;
    };
    zik::ComponentManagerSettingsMemory settings;
    zik::ComponentManager::Init(settings);
    {
        Manager manager(SysInfo::Current(), AppInfo{});
        const auto &list = manager.GetDeviceInfos();
        const auto pa =
            std::find_if(list.begin(), list.end(), [](const DeviceInfo &d) { return d.type == u"PortAudio-12"; });
        const auto rt =
            std::find_if(list.begin(), list.end(), [](const DeviceInfo &d) { return d.type == u"RtAudio-jack"; });
        ASSERT_NE(pa, list.end());
        ASSERT_NE(rt, list.end());
        const Identifier paId = pa->GetIdentifier(), rtId = rt->GetIdentifier();
        EXPECT_FALSE(hasClient("PortAudio")) << "after the start-up's listing";
        {
            auto device = manager.CreateSoundDevice(paId);
            ASSERT_NE(device, nullptr);
            EXPECT_TRUE(hasClient("PortAudio")) << "the probe sees a PortAudio device's client";
        }
        EXPECT_FALSE(hasClient("PortAudio"));

        auto playing = manager.CreateSoundDevice(rtId);
        ASSERT_NE(playing, nullptr);
        SoundDeviceTest::SongSource source(SoundDeviceTest::MakeLoopingSong(2, 48000));
        playing->SetSource(&source);
        DeviceSettings deviceSettings;
        deviceSettings.BoostThreadPriority = false;
        ASSERT_TRUE(playing->Open(deviceSettings));
        ASSERT_TRUE(playing->Start());
        // The Setup sheet lists the devices anew and asks for the capabilities of the one shown.
        manager.ReEnumerate();
        manager.GetDeviceCaps(paId);
        EXPECT_FALSE(hasClient("PortAudio")) << "after the Setup sheet's device list, while RtAudio plays";
        while (source.m_Reads.load() < 5)
            std::this_thread::yield();
        EXPECT_TRUE(playing->Close());
        playing->SetSource(nullptr);
    }
    zik::ComponentManager::Release();
    jack_client_close(probe);
}

} // namespace
