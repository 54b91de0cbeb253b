#include "sounddev/SoundDeviceRtAudio.h"
#include "tests/sounddev/FakeSource.h"

#include <gtest/gtest.h>

#include <map>

using namespace SoundDevice;
using SoundDeviceTest::FakeSource;
using SoundDeviceTest::MessageLog;

namespace
{

// An RtAudio seam with the APIs and devices the test lists; its streams record what they were opened with.
class FakeRtAudioApi final : public RtAudioApi
{
public:
    std::vector<RtAudio::Api> apis{RtAudio::WINDOWS_WASAPI, RtAudio::LINUX_PULSE, RtAudio::RTAUDIO_DUMMY};
    std::map<RtAudio::Api, std::vector<RtAudio::DeviceInfo>> devices;
    std::vector<RtAudio::Api> created;
    bool openThrowsWarning = false;
    RtAudioFormat openedFormat = 0;
    RtAudio::StreamParameters openedOutput{};

    class Stream final : public RtAudioInstance
    {
    public:
        Stream(FakeRtAudioApi &owner, RtAudio::Api api) : m_Owner(owner), m_Api(api) {}
        RtAudio::Api getCurrentApi() override { return m_Api; }
        unsigned int getDeviceCount() override { return static_cast<unsigned>(m_Owner.devices[m_Api].size()); }
        RtAudio::DeviceInfo getDeviceInfo(unsigned int device) override
        {
            auto &list = m_Owner.devices[m_Api];
            if (device >= list.size())
                throw RtAudioError("no such device", RtAudioError::INVALID_USE);
            return list[device];
        }
        void openStream(RtAudio::StreamParameters *output, RtAudio::StreamParameters *, RtAudioFormat format,
                        unsigned int, unsigned int *, RtAudioCallback, void *, RtAudio::StreamOptions *) override
        {
            if (m_Owner.openThrowsWarning)
                throw RtAudioError("device busy", RtAudioError::WARNING);
            m_Owner.openedFormat = format;
            if (output)
                m_Owner.openedOutput = *output;
            m_Open = true;
        }
        void closeStream() override { m_Open = false; }
        void startStream() override {}
        void stopStream() override {}
        void abortStream() override {}
        bool isStreamOpen() override { return m_Open; }
        double getStreamTime() override { return 0.5; }
        unsigned int getStreamSampleRate() override { return 48000; }
        long getStreamLatency() override { return 0; }

    private:
        FakeRtAudioApi &m_Owner;
        RtAudio::Api m_Api;
        bool m_Open = false;
    };

    std::vector<RtAudio::Api> getCompiledApi() override { return apis; }
    std::string getApiName(RtAudio::Api api) override { return RtAudio::getApiName(api); }
    std::string getApiDisplayName(RtAudio::Api api) override { return RtAudio::getApiDisplayName(api); }
    std::unique_ptr<RtAudioInstance> Create(RtAudio::Api api) override
    {
        created.push_back(api);
        return std::make_unique<Stream>(*this, api);
    }
};

RtAudio::DeviceInfo Device(std::string name, bool isDefault = false)
{
    RtAudio::DeviceInfo info;
    info.probed = true;
    info.name = std::move(name);
    info.outputChannels = 2;
    info.isDefaultOutput = isDefault;
    info.sampleRates = {44100, 48000, 96000};
    info.nativeFormats = RTAUDIO_SINT16 | RTAUDIO_FLOAT32;
    return info;
}

struct RtAudioTest : ::testing::Test
{
    std::shared_ptr<FakeRtAudioApi> rt = std::make_shared<FakeRtAudioApi>();
    ScopedRtAudioApi installed{rt};
    FakeSource source;
    MessageLog log;

    void SetUp() override
    {
        rt->devices[RtAudio::WINDOWS_WASAPI] = {Device("Speakers", true)};
        RtAudio::DeviceInfo unprobed = Device("broken");
        unprobed.probed = false;
        rt->devices[RtAudio::LINUX_PULSE] = {unprobed, Device("PulseAudio", true)};
    }
    std::unique_ptr<CRtAudioDevice> Make(zik::ustring internalID)
    {
        DeviceInfo info;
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
    EXPECT_EQ(pulse.internalID, u"pulse,1");
    EXPECT_EQ(pulse.default_, 2);
    EXPECT_EQ(pulse.flags.usability, 2);
    EXPECT_EQ(pulse.flags.api, 1);
    EXPECT_EQ(here[0].flags.usability, -5); // WASAPI off Windows
}

TEST_F(RtAudioTest, TheInternalIdChoosesApiAndDevice)
{
    EXPECT_EQ(Make(u"pulse,1")->GetApi(), RtAudio::LINUX_PULSE);
    EXPECT_EQ(Make(u"alsa,0")->GetApi(), RtAudio::UNSPECIFIED); // not compiled in
    EXPECT_EQ(Make(u"pulse,1,2")->GetApi(), RtAudio::UNSPECIFIED);
    DeviceInfo three;
    three.internalID = u"pulse,1,2";
    EXPECT_EQ(CRtAudioDevice::ParseDeviceIndex(three), 0u);
    three.internalID = u"pulse,7";
    EXPECT_EQ(CRtAudioDevice::ParseDeviceIndex(three), 7u);
}

TEST_F(RtAudioTest, CapsFromTheDeviceInfo)
{
    auto device = Make(u"wasapi,0");
    ASSERT_TRUE(device->Init(AppInfo{}));
    EXPECT_EQ(device->GetDeviceCaps().ExclusiveModeDescription, u"Exclusive Mode");
    EXPECT_TRUE(device->GetDeviceCaps().CanExclusiveMode);
    const DeviceDynamicCaps dynamic = device->GetDeviceDynamicCaps({22050});
    EXPECT_EQ(dynamic.supportedSampleRates, (std::vector<uint32_t>{96000, 48000, 44100}));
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
    exclusive.Channels = ChannelMapping::Consecutive(2, 4);
    ASSERT_TRUE(device->Open(exclusive));
    EXPECT_EQ(device->GetStreamOptions().numberOfBuffers, 2u);
    EXPECT_EQ(rt->openedFormat, RTAUDIO_FLOAT64);
    EXPECT_EQ(rt->openedOutput.firstChannel, 4u);

    DeviceSettings invalid;
    invalid.sampleFormat = SampleFormat::Invalid;
    rt->openedFormat = 0;
    EXPECT_FALSE(device->Open(invalid));
    EXPECT_EQ(rt->openedFormat, 0u);
    EXPECT_TRUE(log.Get().empty());
}

TEST_F(RtAudioTest, AWarningDuringOpenFailsIt)
{
    auto device = Make(u"wasapi,0");
    ASSERT_TRUE(device->Init(AppInfo{}));
    rt->openThrowsWarning = true;
    EXPECT_FALSE(device->Open(DeviceSettings{}));
    const auto messages = log.Get();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, 2);
    EXPECT_EQ(messages[0].second, u"device busy");
}

} // namespace
