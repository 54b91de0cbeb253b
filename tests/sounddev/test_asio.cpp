// The ASIO back end against the test ASIO driver: the driver runs its buffer switches and sends its messages on
// threads of its own, the way real drivers do, and each test steers the one driver object the device loaded.

#include "sounddev/SoundDeviceASIO.h"

#include "common/ComponentManager.h"
#include "sounddev/SoundDeviceCrashHooks.h"
#include "sounddev/SoundDeviceManager.h"
#include "tests/asio/ASIOTestSupport.h"
#include "tests/sounddev/FakeSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace SoundDevice;
namespace Modern = ASIO::Modern::v2_3_3;
namespace ST = ASIO::Core::v2_3_3::SampleType;

namespace
{

// Renders one constant value in whatever format is asked for and keeps the first input sample it was given.
class ConstantSource final : public SoundDeviceTest::FakeSource
{
public:
    // Writes the value into every interleaved sample without scaling, so m_Value is in the units
    // of the format: 4660 for Int16, 0.5 for floats. Formats without a case leave the buffer as it
    // was.
    void SoundSourceLockedRead(BufferFormat format, std::size_t numFrames, void *buffer,
                               const void *inputBuffer) override
    {
        m_Format = format;
        m_HadInput = inputBuffer != nullptr;
        const std::size_t count = numFrames * format.Channels;
        for (std::size_t i = 0; i < count; i++)
        {
            switch (format.sampleFormat)
            {
            case SampleFormat::Float64:
                static_cast<double *>(buffer)[i] = m_Value;
                break;
            case SampleFormat::Float32:
                static_cast<float *>(buffer)[i] = static_cast<float>(m_Value);
                break;
            case SampleFormat::Int16:
                static_cast<int16_t *>(buffer)[i] = static_cast<int16_t>(m_Value);
                break;
            case SampleFormat::Int32:
                static_cast<int32_t *>(buffer)[i] = static_cast<int32_t>(m_Value);
                break;
            default:
                break;
            }
        }
        // Only 16-bit input is looked at; with other formats m_FirstInput keeps its earlier value.
        if (inputBuffer && format.sampleFormat == SampleFormat::Int16)
            m_FirstInput = *static_cast<const int16_t *>(inputBuffer);
        // Raised last, so a test that sees the new count also sees the fields written above.
        m_Reads++;
    }

    // Not atomic, so tests set it only while no buffer switch is running, that is before or
    // between calls of Pulse.
    double m_Value = 0.0;
    BufferFormat m_Format;
    bool m_HadInput = false;
    int32_t m_FirstInput = 0;
    std::atomic<int> m_Reads{0};
};

// Gives each test a registered driver, a source, a message log and at most one device. A test
// adjusts m_Setup first, then calls Make, then Open, and drives the buffer switches with Pulse.
class ASIODeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Four outputs and two inputs unless a test changes them before Make.
        m_Setup.outputs = 4;
        m_Setup.inputs = 2;
    }
    void TearDown() override
    {
        // The device goes before its driver objects are reclaimed, so it can no longer call into
        // them.
        m_Device.reset();
        TestDriver::ReclaimObjects();
    }

    // Uses EXPECT because ASSERT needs a function returning void. An empty list gives an empty
    // DeviceInfo, since front() on it would be undefined.
    static DeviceInfo DriverDevice()
    {
        const auto devices = CASIODevice::EnumerateDevices(SysInfo::Current());
        EXPECT_EQ(devices.size(), 1u);
        return devices.empty() ? DeviceInfo{} : devices.front();
    }

    // Creates and initialises the device but doesn't open it. A second call destroys the previous
    // device, so references returned earlier are dead from then on.
    CASIODevice &Make(AppInfo app = {})
    {
        // Hands over the setup as it stands now; a test that edits m_Setup later has to call
        // SetNextSetup again.
        TestDriver::SetNextSetup(m_Setup);
        m_Device = std::make_unique<CASIODevice>(DriverDevice(), SysInfo::Current());
        m_Device->SetSource(&m_Source);
        m_Device->SetMessageReceiver(&m_Messages);
        EXPECT_TRUE(m_Device->Init(app));
        return *m_Device;
    }

    // Asks the driver for a number of buffer switches and waits for them, so results can be
    // checked right after it. A failed ASSERT leaves only this function, and the test itself
    // carries on.
    static void Pulse(int32_t switches)
    {
        ASSERT_EQ(TestDriver::DriverFuture(TestDriver::SelectorPulse, &switches), 0);
        ASSERT_EQ(TestDriver::DriverFuture(TestDriver::SelectorWait, nullptr), 0);
    }

    // Has the driver send a message to its host, the device, and returns what the device answered.
    static int32_t Send(int32_t selector, int32_t value = 0)
    {
        TestDriver::Message message;
        message.selector = selector;
        message.value = value;
        EXPECT_EQ(TestDriver::DriverFuture(TestDriver::SelectorMessage, &message), 0);
        return message.answer;
    }

    // Leaves the selector at its default and fills in only the rate.
    static void SendRate(double rate)
    {
        TestDriver::Message message;
        message.rate = rate;
        EXPECT_EQ(TestDriver::DriverFuture(TestDriver::SelectorMessage, &message), 0);
    }

    // Reads the first sample of one channel's buffer. Input channels are numbered before outputs,
    // so with one input the first output is index 1. T must match the channel's sample type, and
    // half picks one of the two buffer halves.
    template <typename T>
    static T Peek(int32_t index, int32_t half = 0)
    {
        T value{};
        TestDriver::BufferAccess access{index, half, &value, static_cast<int32_t>(sizeof(T))};
        EXPECT_EQ(TestDriver::DriverFuture(TestDriver::SelectorPeek, &access), 0);
        return value;
    }

    // Tests take a count first and check the difference, so calls made earlier don't matter.
    static int Calls(TestDriver::Call call) { return TestDriver::GetStats().calls[call]; }

    // A latency of 0.02 s at 48000 Hz is 960 frames.
    DeviceSettings Settings(uint32_t outputs = 2) const
    {
        DeviceSettings settings;
        settings.Samplerate = 48000;
        settings.Latency = 0.02;
        settings.Channels = ChannelMapping::Identity(outputs);
        return settings;
    }

    // Members are destroyed in reverse order, so the registry outlives everything else here, and
    // the source and the log outlive the device that holds pointers to them.
    TestDriver::TestRegistry m_Registry;
    TestDriver::Setup m_Setup;
    ConstantSource m_Source;
    SoundDeviceTest::MessageLog m_Messages;
    std::unique_ptr<CASIODevice> m_Device;
};

TEST_F(ASIODeviceTest, EnumerationDescribesEachRegisteredDriver)
{
    // Listed for the system the test runs on, where the driver counts as alien; further down the
    // same registry entry is listed as for Windows 10 and gets other flags.
    const DeviceInfo info = DriverDevice();
    EXPECT_EQ(info.type, u"ASIO");
    EXPECT_EQ(info.internalID, zik::GuidToRegistryString(TestDriver::ClassId()));
    // No "Description" value: the key name stands in for it.
    EXPECT_EQ(info.name, u"Quaviro Test Driver");
    EXPECT_EQ(info.extraData.at(u"DisplayName"), u"Quaviro Test Driver");
    EXPECT_EQ(info.extraData.at(u"Key"), u"Quaviro Test Driver");
    EXPECT_EQ(info.flags.usability, DeviceFlags::UsabilityAlien);
    EXPECT_EQ(info.GetIdentifier(), u"ASIO_" + info.internalID);

    const auto windows = CASIODevice::EnumerateDevices(SysInfo::Windows(10, 0));
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].flags.usability, 2);
    EXPECT_EQ(windows[0].flags.api, 1);

    // What a machine without ASIO drivers has.
    m_Registry.Write("");
    // With no driver registered the list is empty, which is not treated as an error.
    EXPECT_TRUE(CASIODevice::EnumerateDevices(SysInfo::Current()).empty());
}

// Checks the choice of buffer size as a pure function, with no driver involved. J is the wished
// size in frames.
TEST(ASIOBufferSize, FollowsTheDriversSizesAndGranularity)
{
    const struct
    {
        // In the order minimum, maximum, preferred size, granularity. For {64, 4096, 0, 32} and
        // 500, thirteen steps from 64 reach 480 and a fourteenth would give 512, which is too
        // large. For {64, 4010, 0, 32} and 9000, the maximum limits the wish, and 123 steps reach
        // 4000.
        Modern::BufferSizes sizes;
        int32_t j;
        int32_t expected;
    } cases[] = {
        {{64, 2048, 256, -1}, 480, 256}, // powers of two within min..max
        {{96, 1536, 0, -1}, 480, 256},   // min and max no powers of two: the largest power within min..J
        {{96, 1536, 0, -1}, 100, 100},   // ... none there: J itself
        {{64, 4096, 0, 32}, 500, 480},   // steps of the granularity from min
        {{64, 4010, 0, 32}, 9000, 4000}, // ... up to max
        {{512, 512, 0, 0}, 600, 512},    {{512, 512, 0, 0}, 100, 512},
        {{512, 512, 256, 0}, 100, 256},                                   // granularity 0 takes the preferred size
        {{0, 2048, 300, -1}, 480, 300},                                   // a broken range: the preferred size, else J
        {{0, 2048, 0, -1}, 480, 480},    {{64, 2048, 0, -5}, 5000, 2048}, // below -1: J clamped into the range
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(CASIODevice::ChooseBufferSize(c.sizes, c.j), c.expected)
            << c.sizes.Min << " " << c.sizes.Max << " " << c.sizes.Granularity << " J " << c.j;
    }
}

// Checks which single format the source renders in when the channels have types of their own.
// Channels that all carry 16 bits share Int16 whatever their container or byte order, float mixed
// with integer goes to Float64, and having no channels gives Int16.
TEST(ASIOSampleFormat, FollowsTheChannelTypes)
{
    const struct
    {
        std::vector<int32_t> types;
        SampleFormat expected;
    } cases[] = {
        {{ST::Float32LSB, ST::Float32LSB}, SampleFormat::Float32},
        {{ST::Float32LSB, ST::Int32LSB, ST::Float32LSB}, SampleFormat::Float64},
        {{ST::Int24LSB, ST::Int24LSB}, SampleFormat::Int24},
        {{ST::Int24MSB, ST::Int24MSB}, SampleFormat::Int32},
        {{ST::Int16LSB, ST::Int32LSB16, ST::Int16MSB}, SampleFormat::Int16},
        {{ST::Float64LSB, ST::Float32LSB}, SampleFormat::Float64},
        {{ST::DSDInt8LSB1}, SampleFormat::Int32},
        {{}, SampleFormat::Int16},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CASIODevice::ChooseSampleFormat(c.types), c.expected) << c.types.size();
}

TEST_F(ASIODeviceTest, OpenTakesBufferSizeAndFormatFromTheDriver)
{
    m_Setup.reportSizes = true;
    // The same sizes as the first case of the buffer size table, where 256 is both the preferred
    // size and the largest power of two not above 480.
    m_Setup.minSize = 64;
    m_Setup.maxSize = 2048;
    m_Setup.preferredSize = 256;
    m_Setup.granularity = -1;
    // All channels get the same type, because a mix with integers would make the device render in
    // Float64.
    std::fill(std::begin(m_Setup.types), std::end(m_Setup.types), ST::Float32LSB);
    CASIODevice &device = Make();
    DeviceSettings settings = Settings();
    settings.sampleFormat = SampleFormat::Int16; // the driver decides
    ASSERT_TRUE(device.Open(settings));
    EXPECT_EQ(device.GetBufferFrames(), 256);
    EXPECT_EQ(device.GetActualSampleFormat(), SampleFormat::Float32);
    EXPECT_EQ(device.GetStreamPositionOffset(), 256);
    // Output latency 256 frames is not below the buffer: latency + buffer.
    EXPECT_DOUBLE_EQ(device.GetStatistics().InstantaneousLatency, 512.0 / 48000);
    EXPECT_EQ(device.GetStatistics().text, u"OK.");
    EXPECT_TRUE(device.Close());
    // Closing also unloads the driver; it doesn't just stop it.
    EXPECT_FALSE(device.IsDriverLoaded());
}

// Runs all cases on one device, so it also shows that a refused Open leaves the device ready for
// the next try.
TEST_F(ASIODeviceTest, OpenChecksTheChannels)
{
    // With outputs 0 to 2, the mapping {2, 3} needs only two channels but names one that doesn't
    // exist, whereas {0, 1, 2, 3} already asks for too many. The last case wants three inputs
    // where SetUp gives two.
    m_Setup.outputs = 3;
    CASIODevice &device = Make();
    const struct
    {
        std::vector<int32_t> outputs;
        uint8_t inputs;
        const char *error;
    } cases[] = {
        {{2, 3}, 0, "Channel mapping requires more channels than available."},
        {{0, 1, 2, 3}, 0, "Not enough output channels."},
        {{0, 1}, 3, "Not enough input channels."},
    };
    for (const auto &c : cases)
    {
        DeviceSettings settings = Settings();
        settings.Channels = ChannelMapping::FromList(c.outputs);
        settings.InputChannels = c.inputs;
        EXPECT_FALSE(device.Open(settings)) << c.error;
        EXPECT_EQ(device.GetLastError(), c.error);
        EXPECT_FALSE(device.IsOpen());
        EXPECT_FALSE(device.IsDriverLoaded());
        // Wrong settings don't count against the driver: unlike one without channels, it stays
        // available.
        EXPECT_TRUE(device.IsAvailable());
    }
    // The refusals are reported through GetLastError only and send nothing to the message
    // receiver.
    EXPECT_TRUE(m_Messages.Get().empty());
}

TEST_F(ASIODeviceTest, DriverWithoutChannelsIsUnavailableUntilTheNextOpen)
{
    m_Setup.inputs = 0;
    m_Setup.outputs = 0;
    CASIODevice &device = Make();
    EXPECT_FALSE(device.Open(Settings()));
    EXPECT_EQ(device.GetLastError(), "Device unavailble.");
    EXPECT_FALSE(device.IsAvailable());

    m_Setup.outputs = 2;
    // The setup given in Make served the first Open. The next Open loads the driver anew and needs
    // the changed one.
    TestDriver::SetNextSetup(m_Setup);
    EXPECT_TRUE(device.Open(Settings()));
    EXPECT_TRUE(device.IsAvailable());
}

TEST_F(ASIODeviceTest, KeepDeviceRunningPlaysSilenceBetweenPlaybacks)
{
    CASIODevice &device = Make();
    DeviceSettings settings = Settings();
    settings.KeepDeviceRunning = true;
    ASSERT_TRUE(device.Open(settings));
    const int32_t frames = device.GetBufferFrames();
    // Counted after Open, so whatever Open itself called is left out.
    const int starts = Calls(TestDriver::Start), stops = Calls(TestDriver::Stop);
    ASSERT_TRUE(device.Start());
    Pulse(4);
    EXPECT_EQ(m_Source.m_Reads.load(), 4);
    EXPECT_EQ(device.GetTotalFramesWritten(), 4u * frames);

    device.Stop();
    // Stop ends the playback for the source, but the driver keeps switching buffers.
    EXPECT_TRUE(device.IsPlayingSilence());
    const int64_t offset = device.GetStreamPositionOffset();
    Pulse(3);
    EXPECT_EQ(m_Source.m_Reads.load(), 4); // silent switches leave the source alone
    // Each silent switch moves the offset on by one buffer, so three of them add 3 * frames.
    EXPECT_EQ(device.GetStreamPositionOffset(), offset + 3 * frames);

    ASSERT_TRUE(device.Start());
    Pulse(1);
    EXPECT_EQ(m_Source.m_Reads.load(), 5);
    // The second Start takes over the driver that is still running, so the driver has seen one
    // start and no stop up to here.
    EXPECT_EQ(Calls(TestDriver::Start), starts + 1);
    EXPECT_EQ(Calls(TestDriver::Stop), stops);

    // Ends the silence as well: only now does the driver get its stop, and the count of written
    // frames returns to zero.
    device.StopAndAvoidPlayingSilence();
    EXPECT_EQ(Calls(TestDriver::Stop), stops + 1);
    EXPECT_FALSE(device.IsPlayingSilence());
    EXPECT_EQ(device.GetTotalFramesWritten(), 0u);
}

// The counterpart to the test above: each playback starts the driver anew, which makes two starts
// and one stop.
TEST_F(ASIODeviceTest, WithoutKeepDeviceRunningStopStopsTheDriver)
{
    CASIODevice &device = Make();
    DeviceSettings settings = Settings();
    settings.KeepDeviceRunning = false;
    ASSERT_TRUE(device.Open(settings));
    const int starts = Calls(TestDriver::Start), stops = Calls(TestDriver::Stop);
    ASSERT_TRUE(device.Start());
    Pulse(2);
    device.Stop();
    EXPECT_FALSE(device.IsPlayingSilence());
    EXPECT_EQ(device.GetTotalFramesWritten(), 0u);
    ASSERT_TRUE(device.Start());
    EXPECT_EQ(Calls(TestDriver::Start), starts + 2);
    EXPECT_EQ(Calls(TestDriver::Stop), stops + 1);
    // No input channels asked for: the source gets no input buffer.
    Pulse(1);
    EXPECT_FALSE(m_Source.m_HadInput);
}

// Int32LSB16 holds 16-bit samples in 32-bit containers, so a container can hold a number that
// Int16 cannot.
TEST_F(ASIODeviceTest, SixteenBitContainersSaturateOnInput)
{
    std::fill(std::begin(m_Setup.types), std::end(m_Setup.types), ST::Int32LSB16);
    CASIODevice &device = Make();
    DeviceSettings settings = Settings();
    settings.InputChannels = 1;
    ASSERT_TRUE(device.Open(settings));
    ASSERT_EQ(device.GetActualSampleFormat(), SampleFormat::Int16);
    // Entry 0 is the input channel; the driver's first switch is half 0.
    std::vector<int32_t> input(static_cast<std::size_t>(device.GetBufferFrames()), 74565);
    // The size is in bytes, four for each container, so the whole half is filled with the same
    // number.
    TestDriver::BufferAccess access{0, 0, input.data(), static_cast<int32_t>(input.size() * 4)};
    ASSERT_EQ(TestDriver::DriverFuture(TestDriver::SelectorPoke, &access), 0);
    m_Source.m_Value = 4660;
    ASSERT_TRUE(device.Start());
    Pulse(1);
    EXPECT_TRUE(m_Source.m_HadInput);
    // 74565 is above the Int16 range and is clamped to 32767. Plain truncation to the low 16 bits
    // would have given 9029.
    EXPECT_EQ(m_Source.m_FirstInput, 32767);
    // Entry 0 is the input, so the two outputs are entries 1 and 2; a value within range goes out
    // unchanged.
    EXPECT_EQ(Peek<int32_t>(1), 4660);
    EXPECT_EQ(Peek<int32_t>(2), 4660);
}

TEST_F(ASIODeviceTest, MixedChannelsRenderInDoublesAndConvertPerChannel)
{
    m_Setup.types[0] = ST::Int32LSB;
    m_Setup.types[1] = ST::Float32LSB;
    // Without inputs, entries 0 and 1 are the two outputs whose types are set here.
    m_Setup.inputs = 0;
    CASIODevice &device = Make();
    ASSERT_TRUE(device.Open(Settings()));
    ASSERT_EQ(device.GetActualSampleFormat(), SampleFormat::Float64);
    ASSERT_TRUE(device.Start());
    m_Source.m_Value = 0.5;
    Pulse(1);
    // Full scale is 2^31, so 0.5 becomes 2^30.
    EXPECT_EQ(Peek<int32_t>(0, 0), 1 << 30);
    EXPECT_EQ(Peek<float>(1, 0), 0.5f);
    // Can be changed with the device started because the test driver switches only when pulsed.
    // The second switch fills the other half, hence index 1 in the peeks below.
    m_Source.m_Value = 1.0;
    Pulse(1);
    // 1.0 would scale to 2147483648, one more than int32_t holds, so the result is clamped to the
    // largest value.
    EXPECT_EQ(Peek<int32_t>(0, 1), 2147483647);
    EXPECT_EQ(Peek<float>(1, 1), 1.0f);
}

TEST_F(ASIODeviceTest, HardwareTimingTakesTheDriversPositionWhenValid)
{
    m_Setup.callback = TestDriver::CallbackKind::BufferSwitchTimeInfo;
    for (const bool valid : {false, true})
    {
        // The two values differ only in the lowest bit; without it the device doesn't use the
        // position the driver reports.
        m_Setup.timeInfoFlags = valid ? 0x7 : 0x6;
        m_Setup.samplePosition = 1000;
        CASIODevice &device = Make();
        DeviceSettings settings = Settings();
        settings.UseHardwareTiming = true;
        ASSERT_TRUE(device.Open(settings));
        const int32_t frames = device.GetBufferFrames();
        ASSERT_TRUE(device.Start());
        Pulse(1);
        const auto prepared = m_Source.Prepared();
        // Guards the calls of back() below, which would be undefined on an empty list.
        ASSERT_FALSE(prepared.empty());
        // The position in use is the driver's 1000 less one buffer. Otherwise the device goes by
        // its own count, which is 0 at the first buffer.
        EXPECT_EQ(prepared.back().SyncPointFrames, valid ? 1000 - frames : 0) << valid;
        if (valid)
        {
            EXPECT_EQ(prepared.back().SyncPointTimestamp, 5000u);
        }
        // Drops this round's device, so the next one starts with a new driver object and the other
        // flags.
        m_Device.reset();
    }
}

TEST_F(ASIODeviceTest, DriverMessagesBecomeStatisticsAndRequests)
{
    CASIODevice &device = Make();
    ASSERT_TRUE(device.Open(Settings()));
    EXPECT_EQ(Send(ASIO::Core::v2_3_3::Selector::Overload), 1);
    // 44100 is far from the 48000 in use, so the device both notes it and asks to be closed.
    SendRate(44100.0);
    EXPECT_EQ(device.GetStatistics().text, u"WARNING: unsupported features: load,srate");
    EXPECT_TRUE(device.GetRequestFlags() & RequestFlagClose);

    // What the device saw stays across a reopen.
    ASSERT_TRUE(device.Open(Settings()));
    // A reopen clears the pending requests but not the noted features, which belong to the device
    // object. That is why the rates below are tried on a new device.
    EXPECT_EQ(device.GetRequestFlags(), 0u);
    EXPECT_EQ(device.GetStatistics().text, u"WARNING: unsupported features: load,srate");

    CASIODevice &fresh = Make();
    ASSERT_TRUE(fresh.Open(Settings()));
    // A deviation of 0.4 Hz passes unnoticed. One of 10.4 Hz is noted in the statistics but is too
    // small to ask for a close.
    SendRate(48000.4);
    EXPECT_EQ(fresh.GetStatistics().text, u"OK.");
    SendRate(48010.4);
    EXPECT_EQ(fresh.GetStatistics().text, u"WARNING: unsupported features: srate");
    EXPECT_EQ(fresh.GetRequestFlags(), 0u);
}

// Features the device copes with are reported after "OK", not as a warning.
TEST_F(ASIODeviceTest, ResetAndDeferredProcessingAreReportedAsUsed)
{
    m_Setup.directProcess = 0;
    CASIODevice &device = Make(); // deferred processing is allowed by default
    ASSERT_TRUE(device.Open(Settings()));
    Send(ASIO::Core::v2_3_3::Selector::ResetRequest);
    EXPECT_TRUE(device.GetRequestFlags() & RequestFlagReset);
    ASSERT_TRUE(device.Start());
    Pulse(3);
    // Deferred switches run on the dispatcher's thread, and requests for a half still pending coalesce: at least
    // one read arrives, in its own time.
    for (int i = 0; i < 2000 && m_Source.m_Reads.load() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(m_Source.m_Reads.load(), 1);
    // The statistics can still be read after closing.
    device.Close();
    EXPECT_EQ(device.GetStatistics().text, u"OK, features used: reset,deferred");
}

// A message about latencies only leaves a mark, and OnIdle does the query later. Two messages
// before it therefore cost one query, and the second OnIdle finds nothing to do.
TEST_F(ASIODeviceTest, LatencyChangesAreServedOnceOnIdle)
{
    CASIODevice &device = Make();
    ASSERT_TRUE(device.Open(Settings()));
    const int queries = Calls(TestDriver::GetLatencies);
    Send(ASIO::Core::v2_3_3::Selector::LatenciesChanged);
    Send(ASIO::Core::v2_3_3::Selector::LatenciesChanged);
    EXPECT_TRUE(device.OnIdle());
    EXPECT_FALSE(device.OnIdle());
    EXPECT_EQ(Calls(TestDriver::GetLatencies), queries + 1);
}

TEST_F(ASIODeviceTest, MaskedCrashInStartIsReportedAndSurvived)
{
    // Each bit of faults stands for one driver call by its number in TestDriver::Call; here only
    // Start crashes, so Open still succeeds.
    m_Setup.faults = 1u << TestDriver::Start;
    AppInfo app;
    app.MaskDriverCrashes = true;
    CASIODevice &device = Make(app);
    ASSERT_TRUE(device.Open(Settings()));
    // The counter isn't tied to this device, so the test checks how far it rises.
    const int32_t crashes = FallbackMaskedDriverCrashes();
    EXPECT_FALSE(device.Start());
    EXPECT_EQ(FallbackMaskedDriverCrashes(), crashes + 1);
    const auto messages = m_Messages.Get();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, MessageLevelError);
    EXPECT_EQ(messages[0].second, u"ASIO Driver Crash: start");
    // The marker for running foreign code must be cleared even though the call never returned
    // normally; left behind, it would blame a later crash on the driver.
    EXPECT_EQ(ForeignCodeContext(), nullptr);
    EXPECT_TRUE(device.Close());
}

// Asked on a device that was never opened: the driver is loaded for the answer and unloaded again.
// The four outputs and two inputs come from SetUp.
TEST_F(ASIODeviceTest, DynamicCapsLoadTheDriverOnlyForTheQuery)
{
    CASIODevice &device = Make();
    const DeviceDynamicCaps caps = device.GetDeviceDynamicCaps({44100, 48000});
    EXPECT_EQ(caps.currentSampleRate, 48000u);
    EXPECT_EQ(caps.supportedSampleRates, (std::vector<uint32_t>{44100, 48000}));
    EXPECT_EQ(caps.channelNames, (std::vector<zik::ustring>{u"Out", u"Out", u"Out", u"Out"}));
    ASSERT_EQ(caps.inputSourceNames.size(), 2u);
    EXPECT_EQ(caps.inputSourceNames[1], (std::pair<uint32_t, zik::ustring>{1, u"In"}));
    EXPECT_FALSE(device.IsDriverLoaded());
}

TEST_F(ASIODeviceTest, TheProgramsManagerListsAndCreatesDriverDevices)
{
    zik::ComponentManagerSettingsMemory settings;
    // The component manager is shared by the whole program and has to be initialised before a
    // Manager is built; the Release at the end pairs with the last Init.
    zik::ComponentManager::Init(settings);
    {
        Manager manager(SysInfo::Current(), AppInfo{});
        const DeviceInfo driver = DriverDevice();
        // A found device has an index of 0 or above, a missing one a negative index.
        ASSERT_GE(manager.FindDeviceIndex(driver.GetIdentifier()), 0);
        // The manager creates the device itself instead of Make, so the setup has to be handed
        // over here.
        TestDriver::SetNextSetup(m_Setup);
        const auto device = manager.CreateSoundDevice(driver.GetIdentifier());
        ASSERT_TRUE(device);
        EXPECT_TRUE(device->GetDeviceCaps().CanDriverPanel);
        EXPECT_TRUE(device->Open(Settings()));
        EXPECT_TRUE(device->Close());

        // The user blocked the back end: nothing is listed.
        settings.m_Blocked = {"ASIO"};
        zik::ComponentManager::Release();
        // Initialised again with the changed settings, so the second Manager is built with the
        // block in force.
        zik::ComponentManager::Init(settings);
        Manager blocked(SysInfo::Current(), AppInfo{});
        EXPECT_LT(blocked.FindDeviceIndex(driver.GetIdentifier()), 0);
    }
    zik::ComponentManager::Release();
}

} // namespace
