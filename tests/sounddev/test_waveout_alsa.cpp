// A song through the WaveOut back end over ALSA's "null" PCM: no sound card, but the real driver path, paced in
// real time.

#include "platform/WaveOut.h"
#include "sounddev/SoundDeviceWaveout.h"
#include "tests/sounddev/FakeSource.h"
#include "tests/sounddev/SongSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace SoundDevice;

namespace
{

TEST(WaveOutAlsa, ASongPlaysThroughTheNullDevice)
{
    // Declared before the device, so the ALSA driver stays in place until everything made through
    // it is destroyed.
    const zik::WaveOut::ScopedWaveOutDriver alsa(zik::WaveOut::MakeAlsaDriver());
    const auto devices = CWaveDevice::EnumerateDevices(SysInfo::Current());
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices[0].internalID, u"0");
    const auto null = std::find_if(devices.begin(), devices.end(), [](const DeviceInfo &d) { return d.name == u"null"; });
    if (null == devices.end())
        GTEST_SKIP() << "this ALSA configuration names no \"null\" PCM";

    // The device is given the addresses of the source and the log. Both are declared before it and
    // so outlive it, even when a failed ASSERT leaves the test early.
    SoundDeviceTest::SongSource source(SoundDeviceTest::MakeLoopingSong(4, 48000));
    SoundDeviceTest::MessageLog log;
    auto device = std::make_unique<CWaveDevice>(*null, SysInfo::Current());
    device->SetSource(&source);
    device->SetMessageReceiver(&log);
    ASSERT_TRUE(device->Init(AppInfo{}));
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    ASSERT_TRUE(device->Start());

    int64_t last = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
    {
        // The position is taken before the rendered count is read. Frames rendered between the two
        // reads can only raise the limit, so the audio thread cannot make the comparison fail by
        // running on.
        const int64_t position = device->GetStreamPosition().Frames;
        EXPECT_GE(position, last);
        EXPECT_LE(position, source.RenderedFrames());
        last = position;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(last, 0);
    // Paced in real time: half a second cannot have played much more than 24000 frames.
    EXPECT_LT(last, 48000);
    EXPECT_GT(source.m_Reads.load(), 20);
    EXPECT_EQ(device->GetStatistics().text, u"Driver working as expected.");
    EXPECT_EQ(device->GetRequestFlags(), 0u);
    EXPECT_TRUE(log.Get().empty());
    EXPECT_TRUE(device->Close());
    // The test never calls Stop, so the single post-stop call has to have come by the time Close
    // returns.
    EXPECT_EQ(source.m_PostStops.load(), 1);
    device.reset();
}

} // namespace
