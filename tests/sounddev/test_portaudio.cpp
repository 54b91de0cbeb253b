#include "common/Charset.h"
#include "common/ComponentManager.h"
#include "sounddev/PortAudioStreamThread.h"
#include "sounddev/SoundDevicePortAudio.h"
#include "tests/sounddev/FakePortAudio.h"
#include "tests/sounddev/FakeSource.h"
#include "platform/FailedAssertion.h"

#include <thread>

#include <gtest/gtest.h>

using namespace SoundDevice;
using SoundDeviceTest::FakePaApi;
using SoundDeviceTest::FakeSource;

namespace
{

struct PortAudioTest : ::testing::Test
{
    std::shared_ptr<FakePaApi> pa = std::make_shared<FakePaApi>();
    ScopedPaApi installed{pa};
    FakeSource source;

    std::unique_ptr<CPortaudioDevice> Make(const DeviceInfo &info, SysInfo sys, AppInfo app = {})
    {
        auto device = std::make_unique<CPortaudioDevice>(info, sys);
        device->SetSource(&source);
        EXPECT_TRUE(device->Init(app));
        return device;
    }
    static DeviceInfo Find(const std::vector<DeviceInfo> &list, const zik::ustring &id)
    {
        for (const auto &info : list)
            if (info.internalID == id)
                return info;
        ADD_FAILURE() << "no device with that id";
        return {};
    }
};

TEST_F(PortAudioTest, EnumerationByHostApi)
{
    pa->AddHost({paWASAPI, "Windows WASAPI", 5});
    pa->AddHost({paASIO, "ASIO", paNoDevice});
    pa->AddHost({paAudioScienceHPI, "AudioScience HPI", paNoDevice});
    pa->AddHost({paALSA, "ALSA", 6});
    pa->AddHost({paDirectSound, "Windows DirectSound", 7});
    pa->AddHost({paMME, "MME", 8});
    pa->AddDevice({"asio card", 1});
    pa->AddDevice({"hpi card", 2});
    pa->AddDevice({"microphone", 0, 2, 0}); // input only: not listed
    pa->AddDevice({"other speakers", 0});
    pa->AddDevice({"no host", 9});
    pa->AddDevice({"Speakers", 0});
    pa->AddDevice({"hw:0", 3});
    pa->AddDevice({"ds", 4});
    pa->AddDevice({"mme", 5});

    const auto windows = CPortaudioDevice::EnumerateDevices(SysInfo::Windows(10, 0));
    ASSERT_EQ(windows.size(), 8u);
    // The WASAPI default device comes twice: as the default entry first, then under its own name.
    EXPECT_EQ(windows[2].internalID, u"3");
    EXPECT_EQ(windows[3].name, u"Default Device");
    EXPECT_EQ(windows[3].internalID, u"WASAPI-Default");
    EXPECT_EQ(windows[3].default_, 2);
    EXPECT_FALSE(windows[3].useNameAsIdentifier);
    EXPECT_EQ(windows[3].GetIdentifier(), u"WASAPI_WASAPI-Default");
    EXPECT_EQ(windows[4].name, u"Speakers");
    EXPECT_EQ(windows[4].internalID, u"5");
    EXPECT_EQ(windows[4].default_, 1);
    EXPECT_EQ(windows[4].flags.usability, 2);
    EXPECT_EQ(windows[4].apiPath, (std::vector<zik::ustring>{u"PortAudio"}));
    EXPECT_EQ(windows[4].extraData.at(u"PortAudio-HostAPI-name"), u"Windows WASAPI");

    EXPECT_EQ(windows[0].type, u"PortAudio-3");
    EXPECT_EQ(windows[0].apiName, u"ASIO");
    EXPECT_EQ(windows[0].flags.usability, 2);
    EXPECT_EQ(windows[1].type, u"PortAudio-14");
    EXPECT_EQ(windows[1].apiName, u"AudioScience HPI");
    EXPECT_EQ(windows[1].flags, (DeviceFlags{0, 0, 0, 0, 0, 0, -1}));
    EXPECT_EQ(Find(windows, u"7").type, u"DS");
    EXPECT_EQ(Find(windows, u"7").default_, 2);
    EXPECT_EQ(Find(windows, u"8").default_, 1);

    const auto linux_ = CPortaudioDevice::EnumerateDevices(SysInfo::Current());
    const DeviceInfo alsa = Find(linux_, u"6");
    EXPECT_EQ(alsa.type, u"PortAudio-8");
    EXPECT_EQ(alsa.apiName, u"ALSA");
    EXPECT_EQ(alsa.default_, 1);
    EXPECT_EQ(alsa.flags.usability, 2);
    EXPECT_EQ(alsa.flags.api, 1);
    EXPECT_EQ(alsa.flags.mixing, -1);
    EXPECT_EQ(Find(linux_, u"5").flags.usability, -5);

    // A device counts as deprecated unless usable here and of a good level: this system's own APIs are both.
    const auto native = std::make_shared<FakePaApi>();
    const ScopedPaApi scoped(native);
    native->AddHost({paALSA, "ALSA", 0});
    native->AddHost({paJACK, "JACK Audio Connection Kit", 1});
    native->AddHost({paOSS, "OSS", 2});
    for (PaHostApiIndex host = 0; host < 3; host++)
        native->AddDevice({"out", host});
    for (const DeviceInfo &info : CPortaudioDevice::EnumerateDevices(SysInfo::Current()))
        EXPECT_EQ(info.flags.usability > 0 && info.flags.level > 0, info.apiName != u"OSS")
            << zik::FromWide(zik::Charset::UTF8, info.apiName);
}

TEST_F(PortAudioTest, CallbackLatencyAndUnderflow)
{
    pa->AddHost({paWASAPI, "Windows WASAPI", 0});
    pa->AddHost({paALSA, "ALSA", 1});
    pa->AddDevice({"Speakers", 0});
    pa->AddDevice({"hw:0", 1});
    const auto list = CPortaudioDevice::EnumerateDevices(SysInfo::Windows(10, 0));

    auto wasapi = Make(Find(list, u"0"), SysInfo::Windows(10, 0));
    ASSERT_TRUE(wasapi->Open(DeviceSettings{}));
    ASSERT_TRUE(wasapi->Start());
    EXPECT_EQ(pa->Callback(480, 0.030), paContinue);
    EXPECT_NEAR(wasapi->GetCurrentLatency(), 0.040, 1e-12);
    // 1920 frames are still inside the device after this one buffer.
    EXPECT_EQ(wasapi->GetStreamPosition().Frames, 480 - 1920);
    EXPECT_EQ(source.m_FramesRead, 480);
    EXPECT_NEAR(wasapi->GetStatistics().LastUpdateInterval, 0.01, 1e-12);
    wasapi->Close();
    EXPECT_EQ(pa->m_Stops, 1);

    auto alsa = Make(Find(list, u"1"), SysInfo::Current());
    ASSERT_TRUE(alsa->Open(DeviceSettings{}));
    ASSERT_TRUE(alsa->Start());
    pa->Callback(240, 0.01);
    EXPECT_EQ(alsa->GetRequestFlags(), 0u);
    pa->Callback(240, 0.01, paOutputUnderflow);
    EXPECT_EQ(alsa->GetRequestFlags(), uint32_t(RequestFlagRestart));
}

// A device opens inside a session of its own, whose numbering is not the listing's when the list changed in
// between: it is found again by its name and host API, and reported missing when it is gone.
TEST_F(PortAudioTest, ADeviceIsFoundAgainByNameAndHostApiInALaterSession)
{
    pa->AddHost({paALSA, "ALSA", 0});
    pa->AddDevice({"default", 0});
    pa->AddDevice({"USB Audio", 0});
    const DeviceInfo usb = Find(CPortaudioDevice::EnumerateDevices(SysInfo::Current()), u"1");

    // A JACK server started since: its ports come first, one of them named as the card.
    auto withJack = std::make_shared<FakePaApi>();
    withJack->AddHost({paJACK, "JACK Audio Connection Kit", 0});
    withJack->AddHost({paALSA, "ALSA", 2});
    withJack->AddDevice({"USB Audio", 0});
    withJack->AddDevice({"system", 0});
    withJack->AddDevice({"default", 1});
    withJack->AddDevice({"USB Audio", 1});
    {
        const ScopedPaApi later(withJack);
        auto device = Make(usb, SysInfo::Current());
        ASSERT_TRUE(device->Open(DeviceSettings{}));
        EXPECT_EQ(withJack->m_OpenedDevice, 3);
        device->Close();
    }

    // The card unplugged: the device reports itself missing (so the device manager makes none of it), and
    // nothing else of the list opens in its place.
    auto unplugged = std::make_shared<FakePaApi>();
    unplugged->AddHost({paALSA, "ALSA", 0});
    unplugged->AddDevice({"default", 0});
    unplugged->AddDevice({"hw:1", 0});
    {
        const ScopedPaApi later(unplugged);
        auto device = std::make_unique<CPortaudioDevice>(usb, SysInfo::Current());
        device->SetSource(&source);
        EXPECT_FALSE(device->Init(AppInfo{}));
        EXPECT_FALSE(device->Open(DeviceSettings{}));
        EXPECT_FALSE(device->IsAvailable());
        EXPECT_EQ(unplugged->m_OpenedDevice, paNoDevice);
    }

    // The same list: the listed index.
    auto device = Make(usb, SysInfo::Current());
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    EXPECT_EQ(pa->m_OpenedDevice, 1);
}

TEST_F(PortAudioTest, WasapiFallbacks)
{
    pa->AddHost({paWASAPI, "Windows WASAPI", 0});
    pa->AddDevice({"Speakers", 0});
    const auto list = CPortaudioDevice::EnumerateDevices(SysInfo::Windows(10, 0));
    const DeviceInfo speakers = Find(list, u"0");

    // Shared mode at a rate the device does not run: the system converts it from Windows 7 on.
    pa->m_Supported = [](const FakePaApi::Check &c) { return (c.wasapiFlags & paWinWasapiAutoConvert) != 0; };
    auto seven = Make(speakers, SysInfo::Windows(6, 1));
    ASSERT_TRUE(seven->Open(DeviceSettings{}));
    EXPECT_EQ(seven->GetStatistics().text, u"WASAPI stream resampling.");
    seven->Close();
    auto wine = Make(speakers, SysInfo::Windows(6, 1, true, 2));
    EXPECT_FALSE(wine->Open(DeviceSettings{}));
    auto vista = Make(speakers, SysInfo::Windows(6, 0));
    EXPECT_FALSE(vista->Open(DeviceSettings{}));

    // Exclusive mode with a format the device refuses: PortAudio converts the format.
    pa->m_Supported = [](const FakePaApi::Check &c) { return (c.wasapiFlags & paWinWasapiExplicitSampleFormat) == 0; };
    pa->m_StreamInfo.outputLatency = 0.015;
    DeviceSettings exclusive;
    exclusive.ExclusiveMode = true;
    auto device = Make(speakers, SysInfo::Windows(10, 0));
    ASSERT_TRUE(device->Open(exclusive));
    EXPECT_EQ(device->GetStatistics().text, u"Exclusive stream with sample format conversion.");
    ASSERT_TRUE(device->Start());
    EXPECT_DOUBLE_EQ(device->GetEffectiveBufferAttributes().Latency, 0.03);
    device->Close();

    pa->m_Supported = [](const FakePaApi::Check &) { return true; };
    ASSERT_TRUE(device->Open(exclusive));
    EXPECT_EQ(device->GetStatistics().text, u"Exclusive stream.");
    device->Close();
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    EXPECT_EQ(device->GetStatistics().text, u"No resampling.");
    // The boost asks for the thread priority of the application's class.
    EXPECT_EQ(pa->m_Checks.back().wasapiFlags & paWinWasapiThreadPriority, uint32_t(paWinWasapiThreadPriority));
    EXPECT_FALSE(device->OpenDriverSettings());
}

TEST_F(PortAudioTest, AStopUnderTheSourceLockDoesNotWaitForTheCallback)
{
    pa->AddHost({paALSA, "ALSA", 0});
    pa->AddDevice({"hw:0", 0});
    auto device = Make(CPortaudioDevice::EnumerateDevices(SysInfo::Current()).at(0), SysInfo::Current());
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    ASSERT_TRUE(device->Start());
    source.SoundSourceLock();
    device->Stop();
    EXPECT_EQ(pa->m_Stops, 0); // PortAudio would wait for a callback that waits for this lock
    source.SoundSourceUnlock();
    pa->Callback(240, 0.01); // silence, without the source
    EXPECT_EQ(source.m_FramesRead, 0);
    // Started again before the stop was finished: the stream simply sounds again.
    ASSERT_TRUE(device->Start());
    EXPECT_EQ(pa->m_Starts, 1);
    pa->Callback(240, 0.01);
    EXPECT_EQ(source.m_FramesRead, 240);
    device->Stop();
    EXPECT_EQ(pa->m_Stops, 1);
}

// A stream that ended on its own while it played (its JACK server died): the library would wait minutes to stop,
// abort or close it, so none of these is asked for. Noticed while idle, or by a Stop that comes first, playback
// counts as stopped, the owner is asked to close the device and hears why (still after the Close), and the JACK
// devices of the dead server are listed no more in this run.
TEST_F(PortAudioTest, AStreamThatEndedOnItsOwnIsNeitherStoppedNorClosed)
{
    for (const bool byStop : {false, true})
    {
        SCOPED_TRACE(byStop ? "found by Stop" : "found while idle");
        // A library of its own for each case: the first one's JACK server is gone for good.
        const auto lib = std::make_shared<FakePaApi>();
        const ScopedPaApi scoped(lib);
        lib->AddHost({paJACK, "JACK Audio Connection Kit", 0});
        lib->AddHost({paALSA, "ALSA", 1});
        lib->AddDevice({"system", 0});
        lib->AddDevice({"hw:0", 1});
        const auto list = CPortaudioDevice::EnumerateDevices(SysInfo::Current());
        ASSERT_EQ(list.size(), 2u);
        auto device = Make(Find(list, u"0"), SysInfo::Current());
        ASSERT_TRUE(device->Open(DeviceSettings{}));
        ASSERT_TRUE(device->Start());
        EXPECT_FALSE(device->OnIdle());
        const int postStops = source.m_PostStops;
        lib->m_Running = false; // the server went away
        if (byStop)
            device->Stop();
        else
            EXPECT_TRUE(device->OnIdle());
        EXPECT_FALSE(device->IsPlaying());
        EXPECT_EQ(source.m_PostStops, postStops + 1);
        EXPECT_EQ(device->GetStreamLossReason(), StreamLossReasonText);
        EXPECT_TRUE(device->Close());
        EXPECT_NE(device->GetRequestFlags() & RequestFlagClose, 0u);
        EXPECT_EQ(lib->Callback(240, 0.01), paAbort) << "the stream left behind no longer reaches the device";
        device.reset();
        EXPECT_TRUE(PaStreamThread::WaitForAbandoned(std::chrono::seconds(10)));
        EXPECT_EQ(lib->m_Stops + lib->m_Aborts + lib->m_Closes, 0);
        EXPECT_TRUE(lib->JackServerLost());
        // The device's session is kept for good, the listing's ended; only the ALSA device is listed now, and
        // it plays.
        EXPECT_EQ(lib->m_Initialized - lib->m_Terminated, 1);
        const auto after = CPortaudioDevice::EnumerateDevices(SysInfo::Current());
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].type, u"PortAudio-8");
        EXPECT_FALSE(CPortaudioDevice(Find(list, u"0"), SysInfo::Current()).Init(AppInfo{}));
        auto alsa = Make(after[0], SysInfo::Current());
        ASSERT_TRUE(alsa->Open(DeviceSettings{}));
        ASSERT_TRUE(alsa->Start());
        const int64_t read = source.m_FramesRead;
        lib->Callback(240, 0.01);
        EXPECT_EQ(source.m_FramesRead, read + 240);
        EXPECT_TRUE(alsa->Close());
        EXPECT_EQ(lib->m_Closes, 1);
    }
}

// The stream dies while the library stops it, which then waits: the stop gives up a moment after the stream
// went inactive and the server was found gone, and leaves the stream to its thread, which is still inside the
// library's stop when the device is gone; the exit's wait for such threads ends when the call returns, and the
// session is never ended.
TEST_F(PortAudioTest, AStopThatWaitsOnADeadServerIsLeftToTheStreamsThread)
{
    pa->AddHost({paJACK, "JACK Audio Connection Kit", 0});
    pa->AddDevice({"system", 0});
    auto device = Make(CPortaudioDevice::EnumerateDevices(SysInfo::Current()).at(0), SysInfo::Current());
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    ASSERT_TRUE(device->Start());
    pa->HoldStops();
    pa->m_JackClientLost = true;
    const auto start = std::chrono::steady_clock::now();
    device->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, PaStreamThread::CallLimit / 4)
        << "the stop gives up on the dead stream, not on the limit of every call";
    EXPECT_FALSE(device->IsPlaying());
    EXPECT_EQ(source.m_PostStops, 1);
    EXPECT_EQ(device->GetStreamLossReason(), StreamLossReasonText);
    EXPECT_NE(device->GetRequestFlags() & RequestFlagClose, 0u);
    EXPECT_TRUE(device->Close());
    device.reset();
    EXPECT_FALSE(PaStreamThread::WaitForAbandoned(std::chrono::milliseconds(20)));
    EXPECT_EQ(pa->Callback(240, 0.01), paAbort);
    pa->ReleaseStops();
    EXPECT_TRUE(PaStreamThread::WaitForAbandoned(std::chrono::seconds(10)));
    EXPECT_EQ(pa->m_Stops, 1);
    EXPECT_EQ(pa->m_Aborts + pa->m_Closes, 0);
    EXPECT_EQ(pa->m_Initialized - pa->m_Terminated, 1);
}

// A start that does not come back within the limit (the library waits on something that never answers): the
// device reports that the sound system did not answer and counts as closed, so that the owner closes it and the
// next Play falls back; a device of the same library cannot begin a session while the start is inside the
// library (which runs one call at a time) and says so at once. When the start comes back, the thread that was
// given up calls the library no more, and the stream it started only reaches the shut gate, which outlives the
// device.
TEST_F(PortAudioTest, AStartThatDoesNotComeBackIsReportedAndTheNextPlayFallsBack)
{
    pa->AddHost({paALSA, "ALSA", 0});
    pa->AddDevice({"hw:0", 0});
    pa->AddDevice({"hw:1", 0});
    const auto list = CPortaudioDevice::EnumerateDevices(SysInfo::Current());
    auto device = Make(Find(list, u"0"), SysInfo::Current());
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    pa->HoldCalls(FakePaApi::Hold::Start);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device->Start());
    EXPECT_LT(std::chrono::steady_clock::now() - start, PaStreamThread::CallLimit * 2);
    EXPECT_TRUE(pa->WaitingInHeldCall());
    EXPECT_EQ(device->GetStreamLossReason(), StreamTimeoutReasonText);
    EXPECT_NE(device->GetRequestFlags() & RequestFlagClose, 0u);
    EXPECT_FALSE(device->IsOpen()) << "a Play does not find it open and fail without a word";
    EXPECT_FALSE(device->IsAvailable());
    EXPECT_FALSE(device->Open(DeviceSettings{}));

    // Another device of the library is unavailable, at once; so is the list.
    const auto other = std::chrono::steady_clock::now();
    EXPECT_FALSE(CPortaudioDevice(Find(list, u"1"), SysInfo::Current()).Init(AppInfo{}));
    EXPECT_TRUE(CPortaudioDevice::EnumerateDevices(SysInfo::Current()).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - other, PaStreamThread::CallLimit / 4);

    EXPECT_TRUE(device->Close());
    device.reset();
    const int calls = pa->m_Calls.load();
    pa->ReleaseCalls(FakePaApi::Hold::Start);
    EXPECT_TRUE(PaStreamThread::WaitForAbandoned(std::chrono::seconds(10)));
    EXPECT_EQ(pa->Callback(240, 0.01), paAbort) << "the started stream reaches the gate, not the device";
    EXPECT_EQ(source.m_FramesRead, 0);
    EXPECT_EQ(pa->m_Calls.load(), calls) << "the given-up thread made no further call";
    EXPECT_EQ(pa->m_MostAtOnce.load(), 1);

    // The library answers again: the other device plays.
    auto next = Make(Find(list, u"1"), SysInfo::Current());
    ASSERT_TRUE(next->Open(DeviceSettings{}));
    ASSERT_TRUE(next->Start());
    pa->Callback(240, 0.01);
    EXPECT_EQ(source.m_FramesRead, 240);

    // Its close gives up inside the abort: the close that would follow is never made, even once the abort is
    // back.
    next->Stop();
    pa->m_Running = true; // still running after the stop, as the library may say: the close aborts it first
    pa->HoldCalls(FakePaApi::Hold::Abort);
    next->Close();
    EXPECT_EQ(next->GetStreamLossReason(), StreamTimeoutReasonText);
    const int closes = pa->m_Closes;
    pa->ReleaseCalls(FakePaApi::Hold::Abort);
    EXPECT_TRUE(PaStreamThread::WaitForAbandoned(std::chrono::seconds(10)));
    EXPECT_EQ(pa->m_Closes, closes);
    EXPECT_EQ(pa->m_MostAtOnce.load(), 1);
}

// Closing while the caller holds the source's lock (a programming error, reported): the library's abort would
// wait for a callback that waits for this lock. The close returns at once and leaves the stream open and
// silent; the device closes it at its next idle call, or plays on when started again first.
TEST_F(PortAudioTest, ACloseUnderTheSourceLockLeavesTheStreamOpenUntilIdle)
{
    static std::atomic<int> reports{0};
    const auto previous = zik::SetFailedAssertionHandler([](const zik::AssertionSite &, const char *) { reports++; });
    pa->AddHost({paALSA, "ALSA", 0});
    pa->AddDevice({"hw:0", 0});
    const DeviceInfo info = CPortaudioDevice::EnumerateDevices(SysInfo::Current()).at(0);
    for (const bool playFirst : {false, true})
    {
        SCOPED_TRACE(playFirst ? "started again before idle" : "idle first");
        reports = 0;
        const int closes = pa->m_Closes, aborts = pa->m_Aborts;
        auto device = Make(info, SysInfo::Current());
        ASSERT_TRUE(device->Open(DeviceSettings{}));
        ASSERT_TRUE(device->Start());
        source.SoundSourceLock();
        // The library's audio thread is inside the callback, waiting for the lock.
        const int locks = source.m_LockCalls.load();
        std::thread audio([&] { pa->Callback(240, 0.01); });
        while (source.m_LockCalls.load() == locks)
            std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        device->Stop();
        device->Close();
        EXPECT_LT(std::chrono::steady_clock::now() - start, PaStreamThread::CallLimit / 4);
        EXPECT_EQ(reports.load(), 1);
        EXPECT_TRUE(device->IsOpen());
        EXPECT_EQ(pa->m_Aborts + pa->m_Closes, aborts + closes);
        source.SoundSourceUnlock();
        audio.join();
        EXPECT_TRUE(device->GetStreamLossReason().empty());
        if (playFirst)
        {
            ASSERT_TRUE(device->Start());
            const int64_t read = source.m_FramesRead;
            pa->Callback(240, 0.01);
            EXPECT_EQ(source.m_FramesRead, read + 240);
            EXPECT_FALSE(device->OnIdle());
            EXPECT_TRUE(device->IsOpen());
            EXPECT_TRUE(device->Close());
        }
        else
        {
            EXPECT_TRUE(device->OnIdle());
            EXPECT_FALSE(device->IsOpen());
            ASSERT_TRUE(device->Open(DeviceSettings{}));
            ASSERT_TRUE(device->Start());
        }
        EXPECT_EQ(pa->m_Closes, closes + 1);
        EXPECT_TRUE(device->Close());
        EXPECT_EQ(reports.load(), 1);
    }
    zik::SetFailedAssertionHandler(previous);
}

// The JACK server died while the device was only set up (its stream closed after a Stop): ending its session would
// abort the process, so the session is kept, and the dead server's devices are listed no more.
TEST_F(PortAudioTest, ASessionWhoseJackServerDiedIsKept)
{
    pa->AddHost({paJACK, "JACK Audio Connection Kit", 0});
    pa->AddDevice({"system", 0});
    const auto list = CPortaudioDevice::EnumerateDevices(SysInfo::Current());
    {
        auto device = Make(list.at(0), SysInfo::Current());
        ASSERT_TRUE(device->Open(DeviceSettings{}));
        ASSERT_TRUE(device->Start());
        EXPECT_TRUE(device->Close());
    }
    EXPECT_EQ(pa->m_Initialized, pa->m_Terminated) << "a live server's session ends with its device";
    {
        auto device = Make(list.at(0), SysInfo::Current());
        pa->m_JackClientLost = true;
    }
    EXPECT_EQ(pa->m_Initialized - pa->m_Terminated, 1);
    EXPECT_TRUE(pa->JackServerLost());
    EXPECT_TRUE(CPortaudioDevice::EnumerateDevices(SysInfo::Current()).empty());
}

TEST_F(PortAudioTest, ThreadPriorityNames)
{
    EXPECT_EQ(CPortaudioDevice::ThreadPriorityFromClassName(u"Pro Audio"), 6);
    EXPECT_EQ(CPortaudioDevice::ThreadPriorityFromClassName(u"pro audio"), 0);
    EXPECT_EQ(CPortaudioDevice::ThreadPriorityFromClassName(u"Window Manager"), 7);
    EXPECT_EQ(CPortaudioDevice::ThreadPriorityFromClassName(u""), 0);
}

TEST_F(PortAudioTest, WdmKsCapsAndOpen)
{
    pa->AddHost({paWDMKS, "Windows WDM-KS", 0});
    pa->AddDevice({"Speakers", 0});
    const auto list = CPortaudioDevice::EnumerateDevices(SysInfo::Windows(10, 0));
    auto device = Make(Find(list, u"0"), SysInfo::Windows(10, 0));
    const DeviceCaps caps = device->GetDeviceCaps();
    EXPECT_FALSE(caps.CanUpdateInterval);
    EXPECT_EQ(caps.DefaultSettings.sampleFormat, SampleFormat::Int32);
    EXPECT_EQ(caps.DefaultSettings.Latency, 0.01);

    // Only 16-bit at 48 kHz: the one format that a supported rate accepts.
    pa->m_Supported = [](const FakePaApi::Check &c) { return c.rate == 48000 && c.output.sampleFormat == paInt16; };
    const DeviceDynamicCaps dynamic = device->GetDeviceDynamicCaps({44100, 48000});
    EXPECT_EQ(dynamic.supportedSampleRates, (std::vector<uint32_t>{48000}));
    EXPECT_EQ(dynamic.supportedSampleFormats, (std::vector<SampleFormat>{SampleFormat::Int16}));
    pa->m_Supported = [](const FakePaApi::Check &c) { return c.output.sampleFormat == paInt16 && c.rate == 44100; };
    EXPECT_EQ(device->GetDeviceDynamicCaps({48000}).supportedSampleFormats.size(), 5u);

    pa->m_Supported = [](const FakePaApi::Check &) { return true; };
    DeviceSettings settings;
    settings.sampleFormat = SampleFormat::Int32;
    ASSERT_TRUE(device->Open(settings));
    EXPECT_EQ(pa->m_OpenedFrames, paFramesPerBufferUnspecified);
    settings.sampleFormat = SampleFormat::Float64;
    EXPECT_FALSE(device->Open(settings));
}

// The component only finds out whether the library works; the library is initialised while devices are listed
// and while a device object lives, and at no other time (a JACK server would see a client of it all along).
TEST_F(PortAudioTest, TheLibraryIsInitialisedOnlyWhileListingOrWhileADeviceLives)
{
    pa->AddHost({paALSA, "ALSA", 0});
    pa->AddDevice({"hw:0", 0});
    {
        zik::ComponentManagerSettingsMemory settings;
        zik::ComponentManager manager(settings);
        manager.AddFactory(zik::ComponentFactory<ComponentPortAudio>());
        const auto component = manager.Acquire(zik::ComponentFactory<ComponentPortAudio>());
        ASSERT_TRUE(component);
        EXPECT_TRUE(component->IsAvailable());
        EXPECT_EQ(pa->m_Initialized, 1);
        EXPECT_EQ(pa->m_Terminated, 1);
        const auto devices = CPortaudioDevice::EnumerateDevices(SysInfo::Current());
        ASSERT_FALSE(devices.empty());
        EXPECT_EQ(pa->m_Initialized, 2);
        EXPECT_EQ(pa->m_Terminated, 2);
        {
            CPortaudioDevice device(devices.front(), SysInfo::Current());
            EXPECT_EQ(pa->m_Initialized - pa->m_Terminated, 1);
        }
        EXPECT_EQ(pa->m_Initialized, pa->m_Terminated);
    }
    EXPECT_EQ(pa->m_Initialized, 3);
    pa->m_Initialized = pa->m_Terminated = 0;

    zik::ComponentManagerSettingsMemory blocking;
    blocking.m_Blocked.insert("PortAudio");
    zik::ComponentManager manager(blocking);
    manager.AddFactory(zik::ComponentFactory<ComponentPortAudio>());
    const auto blocked = manager.Acquire(zik::ComponentFactory<ComponentPortAudio>());
    EXPECT_FALSE(blocked && blocked->IsAvailable());
    EXPECT_EQ(pa->m_Initialized, 0);
}

} // namespace
