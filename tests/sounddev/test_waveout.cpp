/*
 * Runs the WaveOut device against a fake driver that counts calls, holds queued headers and
 * returns them when told to. The fixture installs the driver and makes devices from an
 * enumeration; opening and starting one sets an audio thread to work, which fills the ring of
 * buffers and refills headers as they come back. Since that thread runs on its own, tests poll for
 * its effects before they compare counts. Failures and odd behaviour are scripted through the
 * driver's fields, then looked for in the messages, request flags and statistics.
 */
#include "platform/WaveOutFake.h"
#include "sounddev/SoundDeviceWaveout.h"
#include "tests/sounddev/FakeSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace SoundDevice;
using namespace zik::WaveOut;
using SoundDeviceTest::FakeSource;
using SoundDeviceTest::MessageLog;

namespace
{

// Polls every millisecond and gives up after ten seconds, so a condition that never comes true
// fails the test instead of hanging it.
template <typename F>
bool WaitFor(F condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct WaveOutTest : ::testing::Test
{
    // Created before it is installed; the tests keep using this pointer to script the driver and
    // to read its counters.
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    ScopedWaveOutDriver installed{driver};
    FakeSource source;
    MessageLog log;

    DeviceInfo Described(uint32_t number)
    {
        // Entry 0 is the mapper, so the driver's device n is found at n + 1. A number past the end
        // makes at() throw.
        const auto devices = CWaveDevice::EnumerateDevices(SysInfo::Current());
        return devices.at(number);
    }
    std::unique_ptr<CWaveDevice> Make(uint32_t number = 1, SysInfo sys = SysInfo::Current())
    {
        auto device = std::make_unique<CWaveDevice>(Described(number), sys);
        device->SetSource(&source);
        device->SetMessageReceiver(&log);
        // EXPECT, since ASSERT needs a function that returns void; the device is returned even if
        // Init failed.
        EXPECT_TRUE(device->Init(AppInfo{}));
        return device;
    }
    static DeviceSettings Settings(uint32_t rate, uint32_t channels, SampleFormat format, double interval,
                                   double latency)
    {
        DeviceSettings s;
        s.Samplerate = rate;
        s.Channels = ChannelMapping::Identity(channels);
        s.sampleFormat = format;
        s.UpdateInterval = interval;
        s.Latency = latency;
        return s;
    }
};

TEST_F(WaveOutTest, EnumerationListsTheMapperAndEveryDevice)
{
    driver->m_Devices.push_back(FakeDriver::Device{u"Third", 1, 2, 0, 0, true});
    const auto onWindows = CWaveDevice::EnumerateDevices(SysInfo::Windows(10, 0));
    // The mapper, the driver's two initial devices and the one added above.
    ASSERT_EQ(onWindows.size(), 4u);
    EXPECT_EQ(onWindows[0].internalID, u"0");
    EXPECT_EQ(onWindows[0].name, u"Fake mapper");
    EXPECT_EQ(onWindows[0].default_, 2);
    EXPECT_EQ(onWindows[1].internalID, u"1");
    EXPECT_EQ(onWindows[1].default_, 0);
    EXPECT_EQ(onWindows[1].extraData.at(u"DriverID"), u"0001:0064");
    EXPECT_EQ(onWindows[1].extraData.at(u"DriverVersion"), u"10.5");
    // The fallback name uses the driver's number, counted from 0 without the mapper, so entry 3 is
    // "Device 2".
    EXPECT_EQ(onWindows[3].name, u"Device 2"); // its capabilities cannot be read
    EXPECT_TRUE(onWindows[3].extraData.empty());
    for (const auto &info : onWindows)
    {
        EXPECT_EQ(info.type, u"WaveOut");
        EXPECT_EQ(info.apiName, u"MME");
        EXPECT_TRUE(info.useNameAsIdentifier);
        EXPECT_EQ(info.flags.usability, -3);
        EXPECT_EQ(info.flags.compatible, 1);
        EXPECT_EQ(info.flags.api, -1);
        EXPECT_EQ(info.flags.mixing, 1);
    }
    const auto here = CWaveDevice::EnumerateDevices(SysInfo::Current());
    EXPECT_EQ(here[0].flags.usability, -5);
    EXPECT_EQ(here[0].flags.compatible, -1);
    EXPECT_EQ(here[0].apiName, u"MME");
    EXPECT_EQ(here[0].GetDisplayName(), u"WaveOut over ALSA - Fake mapper");
    EXPECT_EQ(onWindows[0].GetDisplayName(), u"MME - Fake mapper [deprecated]");
}

TEST_F(WaveOutTest, CapsAndTheDeviceNumber)
{
    auto mapper = Make(0);
    // The mapper offers no exclusive mode, while the real device made further down does.
    EXPECT_FALSE(mapper->GetDeviceCaps().CanExclusiveMode);
    EXPECT_EQ(mapper->GetDeviceCaps().ExclusiveModeDescription, u"Use direct mode");
    EXPECT_EQ(mapper->GetDeviceCaps().DefaultSettings.sampleFormat, SampleFormat::Float32);
    ASSERT_TRUE(mapper->Open(DeviceSettings{}));
    EXPECT_EQ(driver->GetCalls().openedDevice, WAVE_MAPPER);
    // Ends the open mapper device before the driver's device list is changed.
    mapper.reset();

    driver->m_Devices.push_back(FakeDriver::Device{});
    driver->m_Devices[2].formats = 0x0C00 | 0x00C0; // 44.1 kHz and 22.05 kHz, 16-bit only
    auto third = Make(3);
    EXPECT_TRUE(third->GetDeviceCaps().CanExclusiveMode);
    DeviceSettings exclusive;
    exclusive.ExclusiveMode = true;
    ASSERT_TRUE(third->Open(exclusive));
    // Device number 3 opens the driver's device 2, because the mapper takes number 0.
    EXPECT_EQ(driver->GetCalls().openedDevice, 2u);
    EXPECT_EQ(driver->GetCalls().openFlags, CALLBACK_FUNCTION | WAVE_FORMAT_DIRECT);
    // The exclusive rates come from the driver's format bits and not from the rates asked for:
    // 48000 is missing and 22050 is there unasked.
    const DeviceDynamicCaps dynamic = third->GetDeviceDynamicCaps({44100, 48000});
    EXPECT_TRUE(dynamic.supportedSampleRates.empty());
    EXPECT_EQ(dynamic.supportedExclusiveSampleRates, (std::vector<uint32_t>{44100, 22050}));
    EXPECT_EQ(dynamic.supportedExclusiveModeSampleFormats, (std::vector<SampleFormat>{SampleFormat::Int16}));
    EXPECT_EQ(dynamic.supportedSampleFormats, (std::vector<SampleFormat>{SampleFormat::Float32}));
}

TEST_F(WaveOutTest, BufferSizesFromIntervalAndLatency)
{
    // Row one: 48000 frames of 8 bytes for 5 ms are 1920 bytes, and 0.1 s holds 20 of them. Row
    // two: 0.2 s would be 35280 bytes but is held to 16384, about 93 ms, which fits 5 times into
    // 0.5 s. Row three: 8 bytes last 1 ms, and the 2 buffers this gives are raised to 3.
    const struct
    {
        DeviceSettings settings;
        uint32_t fragmentBytes;
        int32_t buffers;
    } cases[] = {
        {Settings(48000, 2, SampleFormat::Float32, 0.005, 0.1), 1920, 20},
        {Settings(44100, 2, SampleFormat::Int16, 0.2, 0.5), 16384, 5},
        {Settings(8000, 1, SampleFormat::Unsigned8, 0.001, 0.002), 8, 3},
    };
    for (const auto &c : cases)
    {
        auto device = Make();
        // The driver is shared by all rows, so its counter is compared with the value before this
        // row.
        const uint32_t restarts = driver->GetCalls().restarts;
        ASSERT_TRUE(device->Open(c.settings));
        ASSERT_TRUE(device->Start());
        const BufferAttributes attributes = device->GetEffectiveBufferAttributes();
        EXPECT_EQ(attributes.NumBuffers, c.buffers);
        const double bytesPerSecond = double(c.settings.GetBytesPerFrame()) * c.settings.Samplerate;
        // Turns the interval back into bytes, which shows the real fragment size whatever interval
        // was asked for.
        EXPECT_NEAR(attributes.UpdateInterval * bytesPerSecond, c.fragmentBytes, 1e-6);
        EXPECT_NEAR(attributes.Latency, c.buffers * attributes.UpdateInterval, 1e-9);
        // The first fill queues the whole ring before the device is restarted.
        EXPECT_TRUE(WaitFor([&] { return driver->GetCalls().restarts == restarts + 1; }));
        EXPECT_EQ(driver->Queued(), std::size_t(c.buffers));
        device->Close();
        // Hands back what is still queued, so that the next row's count starts from an empty
        // queue.
        driver->CompleteAll();
    }
}

TEST_F(WaveOutTest, OpenRefusesWhatTheWaveFormatCannotCarry)
{
    auto device = Make();
    DeviceSettings input;
    input.InputChannels = 1;
    EXPECT_FALSE(device->Open(input));
    EXPECT_FALSE(device->Open(Settings(48000, 6, SampleFormat::Int16, 0.005, 0.1)));
    // Both refusals happen before the driver is asked to open anything.
    EXPECT_EQ(driver->GetCalls().opens, 0u);

    // The driver opens but no header can be prepared, so the device must undo the open: one close
    // is counted and it is not left half open.
    driver->m_PrepareLimit = 0;
    EXPECT_FALSE(device->Open(DeviceSettings{}));
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(driver->GetCalls().closes, 1u);

    driver->m_PrepareLimit = UINT32_MAX;
    // Signed 8-bit samples are replaced by unsigned ones, and the device reports the format really
    // in use.
    ASSERT_TRUE(device->Open(Settings(48000, 2, SampleFormat::Int8, 0.005, 0.1)));
    EXPECT_EQ(device->GetActualSampleFormat(), SampleFormat::Unsigned8);
    EXPECT_EQ(driver->GetCalls().format.wBitsPerSample, 8);
}

TEST_F(WaveOutTest, PositionReadingsAcrossWrapsAndUnits)
{
    auto device = Make();
    ASSERT_TRUE(device->Open(Settings(48000, 1, SampleFormat::Float32, 0.005, 0.1)));
    // A mono Float32 frame has 32 bits, and 2^27 such frames are 2^32 bits, the point where the
    // reading starts again from 0.
    const uint32_t wrap = 1u << 27;
    // The drop from just below the wrap to 50 is taken as a wrap and adds 2^27. The small step
    // back from 1000 to 900 is not, and must not move the position backwards.
    driver->m_Positions = {wrap - 100, 50, 1000, 900, 900};
    EXPECT_EQ(device->GetStreamPosition().Frames, wrap - 100);
    EXPECT_EQ(device->GetStreamPosition().Frames, wrap + 50);
    EXPECT_EQ(device->GetStreamPosition().Frames, wrap + 1000);
    EXPECT_EQ(device->GetStreamPosition().Frames, wrap + 1000); // fell back: the last reading holds

    driver->m_PositionType = TIME_BYTES;
    driver->m_Positions = {4000};
    EXPECT_EQ(device->GetStreamPosition().Frames, 1000); // 4 bytes per frame; a new type starts over
    driver->m_PositionType = TIME_MS;
    // 1.5 s at 48000 Hz is 72000 frames.
    driver->m_Positions = {1500};
    EXPECT_EQ(device->GetStreamPosition().Frames, 72000);
    driver->m_PositionType = 0x10; // a type the device cannot read
    EXPECT_EQ(device->GetStreamPosition().Frames, 0);
}

TEST_F(WaveOutTest, FailingWritesAreReportedOnceAndRequestAClose)
{
    // Two failures are scripted, but only one may be used up: after the first the device must stop
    // writing.
    driver->m_WriteResults = {MMSYSERR_ERROR, MMSYSERR_ERROR};
    auto device = Make();
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    ASSERT_TRUE(device->Start());
    EXPECT_TRUE(WaitFor([&] { return (device->GetRequestFlags() & RequestFlagClose) != 0; }));
    device->Stop();
    EXPECT_EQ(driver->GetCalls().writes, 1u);
    // The device is restarted only after the first fill, which the failed write cut short.
    EXPECT_EQ(driver->GetCalls().restarts, 0u);
    const auto messages = log.Get();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, 1);
    // The header carried "prepared" and "done" when it was written.
    EXPECT_EQ(messages[0].second, u"WaveOut error: 0x00000001 (param 0x00000003): fake error 1");
    device->Close();
    // Closing clears the request, so it does not carry over to the next open.
    EXPECT_EQ(device->GetRequestFlags(), 0u);
}

TEST_F(WaveOutTest, DriverSymptomsShowInTheStatistics)
{
    auto device = Make();
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    ASSERT_TRUE(device->Start());
    // From here on the whole ring of 20 is queued, so the positions given to Complete are known.
    ASSERT_TRUE(WaitFor([&] { return driver->GetCalls().restarts == 1; }));
    EXPECT_EQ(device->GetStatistics().text, u"Driver working as expected.");
    EXPECT_TRUE(driver->Complete(0));
    // A header returned in order is refilled and queued again without raising a flag.
    EXPECT_TRUE(WaitFor([&] { return driver->Queued() == 20; }));
    EXPECT_EQ(device->GetStatistics().text, u"Driver working as expected.");

    // Two headers back in the wrong order while the audio thread is held at the lock, so that it refills neither
    // before both are back.
    source.SoundSourceLock();
    // The second header in the queue is returned before the first, which is the wrong order the
    // flag 0x10 stands for.
    EXPECT_TRUE(driver->Complete(1));
    EXPECT_TRUE(driver->Complete(0));
    source.SoundSourceUnlock();
    EXPECT_TRUE(WaitFor([&] { return driver->Queued() == 20; }));
    EXPECT_EQ(device->GetStatistics().text, u"Problematic driver detected! Error flags: 00000010");

    EXPECT_TRUE(driver->Complete(0, FakeDriver::Symptom::StillInQueue));
    // Returned still queued (0x01), then found still queued at the refill (0x04).
    EXPECT_TRUE(WaitFor([&] { return device->GetStatistics().text.ends_with(u"00000015"); }));
    device->Stop();
    EXPECT_EQ(driver->GetCalls().pauses, 2u); // at open and at the stop
}

} // namespace
