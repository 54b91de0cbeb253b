#include "sounddev/SoundDeviceRtAudio.h"
#include "tests/sounddev/FakeSource.h"
#include "common/Charset.h"
#include "platform/FailedAssertion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace SoundDevice;
using SoundDeviceTest::FakeSource;
using SoundDeviceTest::MessageLog;

namespace
{

// An RtAudio seam with the APIs and devices the test lists; its streams record what they were opened with.
class FakeRtAudioApi final : public RtAudioApi
{
public:
    // Enumeration results follow this order in the tests, which index them by position.
    std::vector<RtAudio::Api> apis{RtAudio::WINDOWS_WASAPI, RtAudio::LINUX_PULSE, RtAudio::RTAUDIO_DUMMY};
    std::map<RtAudio::Api, std::vector<RtAudio::DeviceInfo>> devices;
    std::vector<RtAudio::Api> created;
    bool openThrowsWarning = false;
    // Zero means that no stream has been opened since the test last reset it.
    RtAudioFormat openedFormat = 0;
    RtAudio::StreamParameters openedOutput{};

    // What a stream records goes into the owner, so it can still be read when the device has
    // dropped the stream. The stream keeps a plain reference, so the fake must outlive it.
    class Stream final : public RtAudioInstance
    {
    public:
        Stream(FakeRtAudioApi &owner, RtAudio::Api api) : m_Owner(owner), m_Api(api) {}
        RtAudio::Api getCurrentApi() override { return m_Api; }
        // Indexing the map adds an empty list for an API the test did not fill in, so such an API
        // reports no devices instead of failing.
        unsigned int getDeviceCount() override { return static_cast<unsigned>(m_Owner.devices[m_Api].size()); }
        RtAudio::DeviceInfo getDeviceInfo(unsigned int device) override
        {
            auto &list = m_Owner.devices[m_Api];
            if (device >= list.size())
                throw RtAudioError("no such device", RtAudioError::INVALID_USE);
            return list[device];
        }
        void openStream(RtAudio::StreamParameters *output, RtAudio::StreamParameters *, RtAudioFormat format,
                        unsigned int, unsigned int *, RtAudioCallback callback, void *user,
                        RtAudio::StreamOptions *) override
        {
            // Thrown before anything is recorded, so the stream stays closed and the owner keeps
            // its earlier values.
            if (m_Owner.openThrowsWarning)
                throw RtAudioError("device busy", RtAudioError::WARNING);
            m_Owner.callback = callback;
            m_Owner.user = user;
            m_Owner.openedFormat = format;
            if (output)
                m_Owner.openedOutput = *output;
            m_Open = true;
        }
        // As the library's, stopping and closing wait for a callback that is running.
        void closeStream() override
        {
            m_Owner.WaitForCallback();
            m_Owner.closes++;
            m_Open = false;
        }
        // Starting calls nothing back; samples are asked for only when a test runs Callback.
        void startStream() override {}
        void stopStream() override { m_Owner.WaitForCallback(); }
        void abortStream() override { m_Owner.WaitForCallback(); }
        bool isStreamOpen() override { return m_Open; }
        // A fixed time makes the position predictable: 0.5 s at 48000 Hz is frame 24000.
        double getStreamTime() override { return 0.5; }
        unsigned int getStreamSampleRate() override { return 48000; }
        long getStreamLatency() override { return 0; }

    private:
        FakeRtAudioApi &m_Owner;
        RtAudio::Api m_Api;
        bool m_Open = false;
    };

    RtAudioCallback callback = nullptr;
    void *user = nullptr;
    // Atomic because the thread that runs the callback and the one that closes the stream both use
    // them.
    std::atomic<int> inCallback{0}, closes{0};
    // The library's audio thread calls the open stream.
    void Callback(unsigned int frames)
    {
        // Raised before the callback is entered, so a stop or close on another thread waits from
        // the first moment on, and lowered only after the callback has returned.
        inCallback++;
        // Holds two float samples per frame, so this may only be used while the stream is open as
        // stereo Float32.
        std::vector<float> buffer(frames * 2);
        callback(buffer.data(), nullptr, frames, 0.0, 0, user);
        inCallback--;
    }
    void WaitForCallback()
    {
        // Spins until no callback is running. It never returns if called from within a callback,
        // or while its caller holds a lock the callback is waiting for.
        while (inCallback.load() > 0)
            std::this_thread::yield();
    }

    std::vector<RtAudio::Api> getCompiledApi() override { return apis; }
    std::string getApiName(RtAudio::Api api) override { return RtAudio::getApiName(api); }
    std::string getApiDisplayName(RtAudio::Api api) override { return RtAudio::getApiDisplayName(api); }
    std::unique_ptr<RtAudioInstance> Create(RtAudio::Api api) override
    {
        created.push_back(api);
        return std::make_unique<Stream>(*this, api);
    }
};

// Builds a stereo output that was probed successfully; tests alter single fields from there.
RtAudio::DeviceInfo Device(std::string name, bool isDefault = false)
{
    RtAudio::DeviceInfo info;
    info.probed = true;
    info.name = std::move(name);
    info.outputChannels = 2;
    info.isDefaultOutput = isDefault;
    // Listed in ascending order on purpose of the caps test, which expects them back in descending
    // order.
    info.sampleRates = {44100, 48000, 96000};
    info.nativeFormats = RTAUDIO_SINT16 | RTAUDIO_FLOAT32;
    return info;
}

struct RtAudioTest : ::testing::Test
{
    // The order of the members matters: the fake must exist before it is installed. The source and
    // the log belong to the fixture, so they outlive the devices a test holds in local variables,
    // which keep pointers to both.
    std::shared_ptr<FakeRtAudioApi> rt = std::make_shared<FakeRtAudioApi>();
    ScopedRtAudioApi installed{rt};
    FakeSource source;
    MessageLog log;

    void SetUp() override
    {
        rt->devices[RtAudio::WINDOWS_WASAPI] = {Device("Speakers", true)};
        // The device that was not probed comes first, so the usable one has index 1 and a lost or
        // shifted index would be noticed.
        RtAudio::DeviceInfo unprobed = Device("broken");
        unprobed.probed = false;
        rt->devices[RtAudio::LINUX_PULSE] = {unprobed, Device("PulseAudio", true)};
    }
    std::unique_ptr<CRtAudioDevice> Make(zik::ustring internalID)
    {
        DeviceInfo info;
        // No API has this type name; the device has to find its API from the internal ID alone.
        info.type = u"RtAudio-x";
        info.internalID = std::move(internalID);
        auto device = std::make_unique<CRtAudioDevice>(info, SysInfo::Current());
        device->SetSource(&source);
        device->SetMessageReceiver(&log);
        return device;
    }
};

TEST_F(RtAudioTest, EnumerationByApi)
{
    const auto windows = CRtAudioDevice::EnumerateDevices(SysInfo::Windows(10, 0));
    ASSERT_EQ(windows.size(), 2u); // the unprobed device and the dummy API are left out
    const DeviceInfo &wasapi = windows[0];
    EXPECT_EQ(wasapi.type, u"RtAudio-wasapi");
    // The internal ID is the API's name and the device's index within that API, joined by a comma.
    EXPECT_EQ(wasapi.internalID, u"wasapi,0");
    EXPECT_EQ(wasapi.apiName, u"WASAPI");
    EXPECT_EQ(wasapi.default_, 1);
    EXPECT_EQ(wasapi.flags.usability, 2);
    EXPECT_EQ(wasapi.flags.api, 1);
    EXPECT_EQ(wasapi.flags.io, 1);
    EXPECT_EQ(wasapi.flags.mixing, 2);
    EXPECT_EQ(wasapi.extraData.at(u"RtAudio-ApiDisplayName"), u"WASAPI");
    EXPECT_TRUE(wasapi.useNameAsIdentifier);

    const auto here = CRtAudioDevice::EnumerateDevices(SysInfo::Current());
    const DeviceInfo &pulse = here[1];
    EXPECT_EQ(pulse.type, u"RtAudio-pulse");
    // The index is still 1 although device 0 was skipped: it counts the library's list, not the
    // list of results.
    EXPECT_EQ(pulse.internalID, u"pulse,1");
    EXPECT_EQ(pulse.default_, 2);
    EXPECT_EQ(pulse.flags.usability, 2);
    EXPECT_EQ(pulse.flags.api, 1);
    EXPECT_EQ(here[0].flags.usability, -5); // WASAPI off Windows
}

// A device counts as deprecated unless it is usable here and of a good level: every API that is this system's
// own is both, the others are not.
TEST_F(RtAudioTest, LinuxsOwnApisAreNotGradedDeprecatedHere)
{
    rt->apis = {RtAudio::LINUX_ALSA, RtAudio::LINUX_PULSE, RtAudio::UNIX_JACK, RtAudio::LINUX_OSS,
                RtAudio::WINDOWS_WASAPI};
    for (const RtAudio::Api api : rt->apis)
        rt->devices[api] = {Device("out")};
    const auto good = [](const DeviceInfo &info) { return info.flags.usability > 0 && info.flags.level > 0; };
    const std::map<zik::ustring, bool> linux_ = {{u"RtAudio-alsa", true},
                                                 {u"RtAudio-pulse", true},
                                                 {u"RtAudio-jack", true},
                                                 {u"RtAudio-oss", false},
                                                 {u"RtAudio-wasapi", false}};
    const auto here = CRtAudioDevice::EnumerateDevices(SysInfo::Current());
    // With equal sizes, a missing API cannot go unnoticed; a type that is not in the map makes
    // at() throw.
    ASSERT_EQ(here.size(), linux_.size());
    for (const DeviceInfo &info : here)
        EXPECT_EQ(good(info), linux_.at(info.type)) << zik::FromWide(zik::Charset::UTF8, info.type);
    // On Windows only JACK of these five passes. WASAPI has a positive usability there, as the
    // enumeration test shows, so it is its level that keeps it out.
    for (const DeviceInfo &info : CRtAudioDevice::EnumerateDevices(SysInfo::Windows(10, 0)))
        EXPECT_EQ(good(info), info.type == u"RtAudio-jack") << zik::FromWide(zik::Charset::UTF8, info.type);
}

TEST_F(RtAudioTest, TheInternalIdChoosesApiAndDevice)
{
    EXPECT_EQ(Make(u"pulse,1")->GetApi(), RtAudio::LINUX_PULSE);
    EXPECT_EQ(Make(u"alsa,0")->GetApi(), RtAudio::UNSPECIFIED); // not compiled in
    // Exactly two fields are accepted. With a third the API becomes unspecified and the index
    // falls back to 0.
    EXPECT_EQ(Make(u"pulse,1,2")->GetApi(), RtAudio::UNSPECIFIED);
    DeviceInfo three;
    three.internalID = u"pulse,1,2";
    EXPECT_EQ(CRtAudioDevice::ParseDeviceIndex(three), 0u);
    // Parsing does not compare the index with the device list: 7 is returned although the fake has
    // only two devices for this API.
    three.internalID = u"pulse,7";
    EXPECT_EQ(CRtAudioDevice::ParseDeviceIndex(three), 7u);
}

TEST_F(RtAudioTest, CapsFromTheDeviceInfo)
{
    auto device = Make(u"wasapi,0");
    ASSERT_TRUE(device->Init(AppInfo{}));
    EXPECT_EQ(device->GetDeviceCaps().ExclusiveModeDescription, u"Exclusive Mode");
    EXPECT_TRUE(device->GetDeviceCaps().CanExclusiveMode);
    // The asked rate of 22050 does not appear in the answer, which holds the device's own rates,
    // highest first.
    const DeviceDynamicCaps dynamic = device->GetDeviceDynamicCaps({22050});
    EXPECT_EQ(dynamic.supportedSampleRates, (std::vector<uint32_t>{96000, 48000, 44100}));
    // The native formats count for exclusive mode only; shared mode offers Float32 alone.
    EXPECT_EQ(dynamic.supportedExclusiveModeSampleFormats,
              (std::vector<SampleFormat>{SampleFormat::Int16, SampleFormat::Float32}));
    EXPECT_EQ(dynamic.supportedSampleFormats, (std::vector<SampleFormat>{SampleFormat::Float32}));
    EXPECT_EQ(dynamic.channelNames, (std::vector<zik::ustring>{u"Output Channel 0", u"Output Channel 1"}));

    auto unprobed = Make(u"pulse,0");
    EXPECT_FALSE(unprobed->Init(AppInfo{}));
}

TEST_F(RtAudioTest, OpenSizesTheBuffers)
{
    auto device = Make(u"wasapi,0");
    ASSERT_TRUE(device->Init(AppInfo{}));
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    // 240 frames at 48000 Hz last 5 ms, and 20 such buffers add up to the latency of 0.1 s checked
    // below.
    EXPECT_EQ(device->GetBufferFrames(), 240u);
    EXPECT_EQ(device->GetStreamOptions().numberOfBuffers, 20u);
    EXPECT_EQ(rt->openedFormat, RTAUDIO_FLOAT32);
    ASSERT_TRUE(device->Start());
    EXPECT_DOUBLE_EQ(device->GetEffectiveBufferAttributes().Latency, 0.1);
    EXPECT_EQ(device->GetStreamPosition().Frames, 24000); // half a second of stream time
    device->Stop();

    DeviceSettings exclusive;
    exclusive.ExclusiveMode = true;
    exclusive.sampleFormat = SampleFormat::Float64;
    // Two channels from 4 on, that is 4 and 5, so the library must be given 4 as its first
    // channel.
    exclusive.Channels = ChannelMapping::Consecutive(2, 4);
    // Opened again without a Close in between; the new format must still reach the library.
    // Exclusive mode uses 2 buffers in place of 20.
    ASSERT_TRUE(device->Open(exclusive));
    EXPECT_EQ(device->GetStreamOptions().numberOfBuffers, 2u);
    EXPECT_EQ(rt->openedFormat, RTAUDIO_FLOAT64);
    EXPECT_EQ(rt->openedOutput.firstChannel, 4u);

    DeviceSettings invalid;
    invalid.sampleFormat = SampleFormat::Invalid;
    // Reset so that the check after the refused Open proves that openStream was not reached.
    rt->openedFormat = 0;
    EXPECT_FALSE(device->Open(invalid));
    EXPECT_EQ(rt->openedFormat, 0u);
    EXPECT_TRUE(log.Get().empty());
}

// Closing while the caller holds the source's lock (a programming error, reported): the library's close would wait
// for a callback that waits for this lock. The close returns at once and leaves the stream open and silent; the
// device closes it at its next idle call, and the next Play opens it again.
TEST_F(RtAudioTest, ACloseUnderTheSourceLockLeavesTheStreamOpenUntilIdle)
{
    // Static so that the handler, a lambda without captures, can reach it.
    static std::atomic<int> reports{0};
    const auto previous = zik::SetFailedAssertionHandler([](const zik::AssertionSite &, const char *) { reports++; });
    auto device = Make(u"wasapi,0");
    ASSERT_TRUE(device->Init(AppInfo{}));
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    ASSERT_TRUE(device->Start());
    source.SoundSourceLock();
    // Read after this thread has taken the lock, so the next change can only come from the
    // callback. The loop relies on the count rising when the lock is asked for, not when it is
    // obtained, since this thread still holds it.
    const int locks = source.m_LockCalls.load();
    std::thread audio([&] { rt->Callback(240); });
    while (source.m_LockCalls.load() == locks)
        std::this_thread::yield();
    // Both calls are made under the lock, yet only one report may result.
    device->Stop();
    device->Close();
    EXPECT_EQ(reports.load(), 1);
    EXPECT_TRUE(device->IsOpen());
    EXPECT_EQ(rt->closes.load(), 0);
    // Has to come before the join: the callback is waiting for this lock and could not finish
    // otherwise.
    source.SoundSourceUnlock();
    audio.join();
    // With the lock free and the callback done, the idle call can carry out the delayed close, the
    // first to reach the library.
    EXPECT_TRUE(device->OnIdle());
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(rt->closes.load(), 1);
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    ASSERT_TRUE(device->Start());
    // Without the lock held, the same call closes at once and adds no report.
    EXPECT_TRUE(device->Close());
    EXPECT_EQ(reports.load(), 1);
    zik::SetFailedAssertionHandler(previous);
}

TEST_F(RtAudioTest, AWarningDuringOpenFailsIt)
{
    auto device = Make(u"wasapi,0");
    ASSERT_TRUE(device->Init(AppInfo{}));
    // Set after Init, so that the failure comes from opening the stream alone.
    rt->openThrowsWarning = true;
    EXPECT_FALSE(device->Open(DeviceSettings{}));
    const auto messages = log.Get();
    ASSERT_EQ(messages.size(), 1u);
    // The log pairs a level with a text; the text is the device's own wording, not the library's
    // "device busy".
    EXPECT_EQ(messages[0].first, 2);
    EXPECT_EQ(messages[0].second, u"the device is in use by another program");
}

TEST_F(RtAudioTest, LibraryErrorsAreSaidInWords)
{
    // Known failures get a sentence of their own. Other texts lose the "Class::method: " prefix
    // and the closing mark, and their first letter becomes lower case, as in "sample rate not
    // supported". A word in capitals such as "ALSA" stays as it is, and an empty text stays empty.
    const std::pair<const char *, const char16_t *> cases[] = {
        {"RtApi::openStream: output device parameter value is invalid.",
         u"the device is no longer listed (its sound server may have stopped)"},
        {"RtApiJack::probeDeviceOpen: Jack server not found or connection error!", u"the JACK server is not running"},
        {"RtApiPulse::probeDeviceOpen: error connecting output to PulseAudio server.",
         u"the PulseAudio server is not running or refused the connection"},
        {"RtApiAlsa::probeDeviceOpen: pcm device (hw:0,0) won't open for output.",
         u"pcm device (hw:0,0) won't open for output"},
        {"Sample rate not supported!", u"sample rate not supported"},
        {"ALSA device lost", u"ALSA device lost"},
        {"", u""},
    };
    for (const auto &[raw, words] : cases)
        EXPECT_EQ(CRtAudioDevice::ErrorInWords(raw), words) << raw;
}

} // namespace
