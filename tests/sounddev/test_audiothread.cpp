/*
 * Runs a threaded sound device against a fake source on real threads and the real clock, next to
 * two tests of plain arithmetic on wave formats and wake-up periods. The test thread opens,
 * starts, stops and closes the device, while the audio thread calls back into it to start, fill
 * and stop, and those calls raise atomic counters. The tests wait on the counters and compare them
 * with the callbacks the source received. A source must outlive the device that points to it, so
 * it is declared first. Tests that provoke failed assertions swap the shared handler and put the
 * previous one back.
 */
#include "platform/Event.h"
#include "platform/FailedAssertion.h"
#include "sounddev/SoundDeviceUtilities.h"
#include "tests/sounddev/FakeSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace SoundDevice;
using namespace zik::WaveOut;
using SoundDeviceTest::FakeSource;

namespace
{

// Waits for a condition the other thread will make true; the limit only keeps a broken build from hanging.
template <typename F>
bool WaitFor(F condition)
{
    // The steady clock is not moved by changes to the system time. The condition is tested before
    // the limit, so one that already holds returns true without a sleep.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(WaveFormat, FromSettings)
{
    const struct
    {
        uint32_t channels;
        SampleFormat format;
        // False does not mean that nothing was written: the six-channel row expects false, and its
        // tag, alignment and mask are still compared.
        bool result;
        uint16_t tag, align, bits;
        uint32_t mask;
        bool floatSub;
    } cases[] = {
        {2, SampleFormat::Int16, true, 1, 4, 16, 0, false},
        {2, SampleFormat::Int24, true, 0xFFFE, 6, 24, 0x3, false},
        {1, SampleFormat::Float32, true, 3, 4, 32, 0, true},
        {3, SampleFormat::Float32, true, 0xFFFE, 12, 32, 0x103, true},
        {4, SampleFormat::Int32, true, 0xFFFE, 16, 32, 0x33, false},
        {6, SampleFormat::Int16, false, 0xFFFE, 12, 16, 0, false},
        {2, SampleFormat::Float64, true, 3, 16, 64, 0, true},
        {1, SampleFormat::Unsigned8, true, 1, 1, 8, 0, false},
    };
    // The alignment is channels times bytes per sample: three Float32 channels give 3 * 4 = 12
    // bytes, and at the default rate of 48000 that makes 576000 bytes per second.
    for (const auto &c : cases)
    {
        DeviceSettings settings;
        settings.Channels = ChannelMapping::Identity(c.channels);
        settings.sampleFormat = c.format;
        WAVEFORMATEXTENSIBLE wfx;
        EXPECT_EQ(FillWaveFormatExtensible(wfx, settings), c.result) << c.channels << " " << int(c.format);
        EXPECT_EQ(wfx.Format.wFormatTag, c.tag);
        EXPECT_EQ(wfx.Format.nBlockAlign, c.align);
        EXPECT_EQ(wfx.Format.wBitsPerSample, c.bits);
        EXPECT_EQ(wfx.Format.nAvgBytesPerSec, c.align * 48000u);
        // The mask and floatSub columns count just for rows with this tag. The others expect a
        // cbSize of 0, so their extension fields are not looked at.
        if (c.tag == 0xFFFE)
        {
            EXPECT_EQ(wfx.Format.cbSize, 22);
            EXPECT_EQ(wfx.wValidBitsPerSample, c.bits);
            EXPECT_EQ(wfx.dwChannelMask, c.mask);
            EXPECT_EQ(wfx.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, c.floatSub);
        }
        else
        {
            EXPECT_EQ(wfx.Format.cbSize, 0);
        }
    }
    DeviceSettings invalid;
    invalid.sampleFormat = SampleFormat::Invalid;
    WAVEFORMATEXTENSIBLE wfx;
    // The structure starts uninitialised. The 9 makes sure that the 0 expected below was written
    // by the call, even though it refuses the format.
    wfx.Format.nChannels = 9;
    EXPECT_FALSE(FillWaveFormatExtensible(wfx, invalid));
    EXPECT_EQ(wfx.Format.nChannels, 0);
}

// The due time is in units of 100 ns and the period in whole milliseconds. 0.005 s gives 50000
// units and 5 ms; 0.0005 s gives 5000 units, too short for a whole millisecond, so that waker is
// not periodic and its period reads 1, not 0.
TEST(PeriodicWaker, PeriodicFromOneMillisecond)
{
    const CPeriodicWaker periodic(0.005);
    EXPECT_TRUE(periodic.IsPeriodic());
    EXPECT_EQ(periodic.GetPeriodMs(), 5);
    EXPECT_EQ(periodic.GetDueTime100ns(), 50000);
    const CPeriodicWaker short_(0.0005);
    EXPECT_FALSE(short_.IsPeriodic());
    EXPECT_EQ(short_.GetDueTime100ns(), 5000);
    EXPECT_EQ(short_.GetPeriodMs(), 1);
    const CPeriodicWaker zero(0.0);
    EXPECT_FALSE(zero.IsPeriodic());
    // An interval of zero still yields a due time of one unit, so the value is never 0 here.
    EXPECT_EQ(zero.GetDueTime100ns(), 1);
}

// A threaded device that renders into nothing, counts its start and stop calls and records the niceness the
// thread had when it started.
class ThreadedDevice final : public CSoundDeviceWithThread
{
public:
    ThreadedDevice() : CSoundDeviceWithThread(DeviceInfo{}, SysInfo::Current()) {}
    // Closing has to happen in this destructor: once the base's destructor runs, the overrides
    // below are gone and a thread still running could no longer reach them.
    ~ThreadedDevice() override { Close(); }

    // Written on the audio thread and read by the test thread, hence atomic.
    std::atomic<int> starts{0}, stops{0}, fills{0};
    // 100 lies outside the range of niceness values, so a value never recorded cannot pass for a
    // real one.
    std::atomic<int> niceAtStart{100};
    // Set before Open.
    double interval = 0.002;

private:
    void InternalFillAudioBuffer() override
    {
        // Counted before the rendering, so a test that sees the count rise knows that a fill has
        // begun, not that it has ended.
        fills++;
        // Room for 64 frames of 8 bytes, which fits the default format of two Float32 channels. A
        // wider format would need a larger buffer.
        char buffer[64 * 8];
        SourceLockedAudioReadPrepare(64, 64);
        SourceLockedAudioRead(buffer, nullptr, 64);
        SourceLockedAudioReadDone();
    }
    bool InternalIsOpen() const override { return m_Open; }
    bool InternalOpen() override
    {
        // The interval is handed over on opening; a change made later takes effect at the next
        // Open.
        SetWakeupInterval(interval);
        return m_Open = true;
    }
    bool InternalClose() override
    {
        m_Open = false;
        return true;
    }
    DeviceCaps InternalGetDeviceCaps() override
    {
        DeviceCaps caps;
        caps.Available = true;
        return caps;
    }
    BufferAttributes InternalGetEffectiveBufferAttributes() const override { return {0.01, 0.002, 2}; }
    void StartFromSoundThread() override
    {
        errno = 0;
        // Linux keeps the niceness per thread, so the thread's own id is passed here; the process
        // id would give the main thread's value.
        niceAtStart = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        // Raised last: a test that has seen this count go up can rely on niceAtStart being
        // recorded.
        starts++;
    }
    void StopFromSoundThread() override { stops++; }

    bool m_Open = false;
};

TEST(AudioThread, StopThenStartRendersAgain)
{
    FakeSource source;
    ThreadedDevice device;
    device.SetSource(&source);
    ASSERT_TRUE(device.Init(AppInfo{}));
    ASSERT_TRUE(device.Open(DeviceSettings{}));
    for (int round = 1; round <= 3; round++)
    {
        ASSERT_TRUE(device.Start());
        // The thread may already have filled by now, so the wait is relative: from a count of 4 it
        // takes 7 to go on.
        const int before = device.fills;
        EXPECT_TRUE(WaitFor([&] { return device.fills > before + 2; }));
        device.Stop();
        // Stop returns with the thread idle: its stop call has run and no fill follows.
        EXPECT_EQ(device.stops, round);
        const int after = device.fills;
        // Ten milliseconds are five intervals of 2 ms, long enough for a thread that kept running
        // to show itself by another fill.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(device.fills, after);
    }
    EXPECT_EQ(device.starts, 3);
    EXPECT_EQ(source.m_PreStarts, 3);
    EXPECT_EQ(source.m_PostStops, 3);
}

TEST(AudioThread, DestroyingARunningDeviceEndsItsThread)
{
    FakeSource source;
    auto device = std::make_unique<ThreadedDevice>();
    device->SetSource(&source);
    ASSERT_TRUE(device->Init(AppInfo{}));
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    ASSERT_TRUE(device->Start());
    EXPECT_TRUE(WaitFor([&] { return device->fills > 0; }));
    // No Stop comes first. The device's destructor closes it while it plays, and the source must
    // still hear exactly one post-stop.
    device.reset();
    EXPECT_EQ(source.m_PostStops, 1);
}

TEST(AudioThread, TheApplicationsPriorityOptionsReachTheThread)
{
    // Raising the niceness needs no rights, so the option can be seen on any machine.
    FakeSource source;
    ThreadedDevice device;
    device.SetSource(&source);
    AppInfo app;
    app.BoostedThreadRealtimePosix = false;
    app.BoostedThreadNicenessPosix = 7;
    ASSERT_TRUE(device.Init(app));
    ASSERT_TRUE(device.Open(DeviceSettings{}));
    ASSERT_TRUE(device.Start());
    EXPECT_TRUE(WaitFor([&] { return device.starts > 0; }));
    EXPECT_EQ(device.niceAtStart, 7);
    device.Stop();
}

// Shared by two tests, which set it to zero before the calls whose reports they count.
int g_Assertions = 0;
void CountAssertion(const zik::AssertionSite &, const char *expression)
{
    // Both reports expected here carry this text as their condition. The handler returns, so the
    // code that reported goes on.
    EXPECT_STREQ(expression, "false");
    g_Assertions++;
}

TEST(AudioThread, ActivatingTwiceIsReportedAndIgnored)
{
    FakeSource source;
    ThreadedDevice device;
    device.SetSource(&source);
    ASSERT_TRUE(device.Init(AppInfo{}));
    ASSERT_TRUE(device.Open(DeviceSettings{}));
    // Between here and the restoring call stand EXPECTs alone. A failing ASSERT would return early
    // and leave this handler installed for the tests that follow.
    const auto previous = zik::SetFailedAssertionHandler(&CountAssertion);
    g_Assertions = 0;
    {
        // The thread object is used directly, without device.Start. Its scope ends before the
        // handler is restored and before the device's counters are compared, so those are final by
        // then.
        CAudioThread thread(device);
        thread.SetWakeupInterval(0.002);
        thread.Activate();
        thread.Activate();
        // The first Activate is silent and the second adds one report; likewise the second
        // Deactivate brings the total to 2. The single start and stop at the end show that the
        // surplus calls never reached the device.
        EXPECT_EQ(g_Assertions, 1);
        EXPECT_TRUE(thread.IsActive());
        thread.Deactivate();
        thread.Deactivate();
        EXPECT_EQ(g_Assertions, 2);
    }
    zik::SetFailedAssertionHandler(previous);
    EXPECT_EQ(device.starts, 1);
    EXPECT_EQ(device.stops, 1);
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A long interval (a WaveOut buffer of a slow format lasts seconds): a stop does not wait for its end. The thread
// waits between buffers; a stop ends that wait at once.
TEST(AudioThread, AStopEndsTheThreadsWaitAtOnceWhateverTheInterval)
{
    FakeSource source;
    ThreadedDevice device;
    device.interval = 2.0;
    device.SetSource(&source);
    ASSERT_TRUE(device.Init(AppInfo{}));
    ASSERT_TRUE(device.Open(DeviceSettings{}));
    for (int round = 1; round <= 2; round++)
    {
        ASSERT_TRUE(device.Start());
        // The count runs on across rounds, so round 2 waits for a second fill. With 2 s between
        // fills, the stop then falls into the thread's wait, and it must return within 2.0 / 4 =
        // 0.5 s.
        ASSERT_TRUE(WaitFor([&] { return device.fills >= round; }));
        const auto start = std::chrono::steady_clock::now();
        device.Stop();
        EXPECT_LT(SecondsSince(start), device.interval / 4) << "round " << round;
        EXPECT_EQ(device.stops, round);
    }
}

// A close by a thread that holds the source's lock cannot wait for the audio thread (it may be waiting for that
// lock): it is reported and goes on. The thread, waiting between buffers, still ends its run at once, with the lock
// still held, and the device can be destroyed.
TEST(AudioThread, AClosedDeviceEndsTheThreadsWaitEvenWhenTheCloseCouldNotWait)
{
    FakeSource source;
    auto device = std::make_unique<ThreadedDevice>();
    device->interval = 2.0;
    device->SetSource(&source);
    ASSERT_TRUE(device->Init(AppInfo{}));
    ASSERT_TRUE(device->Open(DeviceSettings{}));
    ASSERT_TRUE(device->Start());
    ASSERT_TRUE(WaitFor([&] { return device->fills >= 1; }));
    const auto previous =
        zik::SetFailedAssertionHandler([](const zik::AssertionSite &, const char *) { g_Assertions++; });
    // The handler above counts whatever expression it is given, unlike CountAssertion, so the
    // count alone tells how often Close reported.
    g_Assertions = 0;
    source.SoundSourceLock();
    const auto start = std::chrono::steady_clock::now();
    device->Close();
    EXPECT_EQ(g_Assertions, 1);
    // The lock is still held here, so reaching this stop shows that the thread can end its run
    // without taking it.
    EXPECT_TRUE(WaitFor([&] { return device->stops == 1; }));
    EXPECT_LT(SecondsSince(start), device->interval / 4);
    // The lock is given back before the device is destroyed, since the destructor closes once
    // more. That second close must not bring the source another post-stop.
    source.SoundSourceUnlock();
    zik::SetFailedAssertionHandler(previous);
    device.reset();
    EXPECT_EQ(source.m_PostStops, 1);
}

} // namespace
