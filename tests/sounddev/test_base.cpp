/*
 * Checks what the device base class does on behalf of every back end: clamping settings, pairing
 * the source's callbacks, computing the stream position and releasing the source's lock. The back
 * end is scripted and has no thread, so a test calls Fill itself and the position tests can expect
 * exact numbers from the fake source's clock. The fixture attaches the source and initialises the
 * device; opening and starting are left to the tests, since several of them look at the states
 * before that. The last test uses real threads to run out of prepared signal stacks.
 */
#include "sounddev/SoundDeviceBase.h"
#include "tests/sounddev/FakeSource.h"
#include "platform/SignalStack.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <atomic>
#include <thread>
#include <vector>

using namespace SoundDevice;
using SoundDeviceTest::FakeSource;

namespace
{

// A back end whose answers the test sets; its fill renders one buffer of `frames` with `latency` frames inside.
class ScriptedDevice final : public Base
{
public:
    ScriptedDevice() : Base(DeviceInfo{}, SysInfo::Current()) {}

    // The defaults describe a back end that opens and starts but knows no position of its own,
    // which leaves the base to work it out from the rendered frames.
    bool openResult = true, startResult = true, hasTimeInfo = false, hasStreamPosition = false, throwInFill = false;
    int64_t streamPosition = 0;
    std::size_t frames = 512, latency = 1024;
    // Attempts are counted, so a start that is made to fail counts too.
    int internalStarts = 0, internalStops = 0;
    std::function<void(TimeInfo &)> ownTimeInfo;
    std::vector<char> buffer;

    // Takes the base's locked path, which ends in InternalFillAudioBuffer on the calling thread.
    void Fill() { SourceFillAudioBufferLocked(); }
    void SetTimeInfo(const TimeInfo &t) { m_TimeInfo = t; }

private:
    void InternalFillAudioBuffer() override
    {
        // Thrown before anything is prepared, while the base holds the source's lock.
        if (throwInFill)
            throw std::runtime_error("driver gone");
        // The size follows the settings given to Open: 512 frames of two Float32 channels take 512
        // * 8 = 4096 bytes.
        buffer.resize(frames * m_Settings.GetBytesPerFrame());
        SourceLockedAudioReadPrepare(frames, latency);
        SourceLockedAudioRead(buffer.data(), nullptr, frames);
        SourceLockedAudioReadDone();
    }
    bool InternalHasTimeInfo() const override { return hasTimeInfo; }
    bool InternalHasGetStreamPosition() const override { return hasStreamPosition; }
    int64_t InternalGetStreamPosition() const override { return streamPosition; }
    bool InternalIsOpen() const override { return m_Open; }
    // The assignment's value is also the result, so a refused open leaves the device closed.
    bool InternalOpen() override { return m_Open = openResult; }
    bool InternalStart() override
    {
        internalStarts++;
        return startResult;
    }
    void InternalStop() override { internalStops++; }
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
    BufferAttributes InternalGetEffectiveBufferAttributes() const override { return {0.02, 0.005, 3}; }

    bool m_Open = false;
};

struct BaseTest : ::testing::Test
{
    ScriptedDevice device;
    FakeSource source;
    void SetUp() override
    {
        device.SetSource(&source);
        // A failed ASSERT in SetUp makes GoogleTest skip the test's body, so the tests can count
        // on an initialised device.
        ASSERT_TRUE(device.Init(AppInfo{}));
    }
};

TEST_F(BaseTest, OpenClampsToTheCaps)
{
    const struct
    {
        double latency, interval, wantLatency, wantInterval;
    } cases[] = {
        {0.0, 0.0, 0.1, 0.005}, {2.0, 0.01, 0.5, 0.01}, {0.0001, 0.01, 0.002, 0.01}, {0.05, 1.0, 0.05, 0.2}};
    for (const auto &c : cases)
    {
        DeviceSettings settings;
        settings.Latency = c.latency;
        settings.UpdateInterval = c.interval;
        // From the second row on the device is still open, so this also requires that Open works
        // on an open device and applies the new settings.
        ASSERT_TRUE(device.Open(settings));
        EXPECT_DOUBLE_EQ(device.GetSettings().Latency, c.wantLatency);
        EXPECT_DOUBLE_EQ(device.GetSettings().UpdateInterval, c.wantInterval);
    }
}

TEST_F(BaseTest, StartAndStopPairTheSourceCallbacks)
{
    EXPECT_FALSE(device.Start()); // not open
    EXPECT_EQ(source.m_PreStarts, 0);
    EXPECT_TRUE(device.Close()); // closing a closed device is fine
    EXPECT_EQ(device.GetActualSampleFormat(), SampleFormat::Invalid);

    ASSERT_TRUE(device.Open(DeviceSettings{}));
    EXPECT_EQ(device.GetActualSampleFormat(), SampleFormat::Float32);
    // The back end's own attributes are reported once it plays; until then the answer is an empty
    // set.
    EXPECT_EQ(device.GetEffectiveBufferAttributes(), BufferAttributes{});
    device.Stop(); // open, not playing: nothing happens
    EXPECT_EQ(device.internalStops, 0);
    EXPECT_EQ(source.m_PostStops, 0);

    device.startResult = false;
    EXPECT_FALSE(device.Start());
    // The source is told before the back end tries to start. When that fails, a post-stop follows,
    // so the source's callbacks stay paired.
    EXPECT_EQ(source.m_PreStarts, 1);
    EXPECT_EQ(source.m_PostStops, 1);
    EXPECT_FALSE(device.IsPlaying());

    device.startResult = true;
    EXPECT_TRUE(device.Start());
    // Starting a playing device succeeds and does nothing. Both counts below are 2: one for the
    // failed attempt, one for the real start.
    EXPECT_TRUE(device.Start());
    EXPECT_EQ(source.m_PreStarts, 2);
    EXPECT_EQ(device.internalStarts, 2);
    EXPECT_EQ(device.GetEffectiveBufferAttributes().NumBuffers, 3);

    // Close stops first, so post-stop comes before the device closes.
    EXPECT_TRUE(device.Close());
    EXPECT_EQ(source.m_PostStops, 2);
    // One, not two: the back end is not asked to stop after a start that failed.
    EXPECT_EQ(device.internalStops, 1);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(BaseTest, PositionFromRenderedFramesMinusLatency)
{
    ASSERT_TRUE(device.Open(DeviceSettings{}));
    ASSERT_TRUE(device.Start());
    for (int i = 0; i < 3; i++)
        device.Fill();
    const StreamPosition position = device.GetStreamPosition();
    // Three fills of 512 frames make 1536 rendered; less the 1024 still inside the device, 512
    // have been heard.
    EXPECT_EQ(position.Frames, 512);
    EXPECT_DOUBLE_EQ(position.Seconds, 512.0 / 48000);
    // The third fill covers frames 1024 to 1536, and its sync point is the end of that range. The
    // time stamp adds the 0.02 s of the buffer attributes, 20000000 ns, and not the 1024 frames
    // passed to the preparation, which would be about 21.3 ms.
    const auto prepared = source.Prepared();
    ASSERT_EQ(prepared.size(), 3u);
    EXPECT_EQ(prepared[2].SyncPointFrames, 1536);
    EXPECT_EQ(prepared[2].RenderPositionBefore.Frames, 1024);
    EXPECT_EQ(prepared[2].RenderPositionAfter.Frames, 1536);
    // The sync point is heard one latency after now.
    EXPECT_EQ(prepared[2].SyncPointTimestamp, source.m_Clock.load() + 20000000u);
    EXPECT_EQ(source.m_FramesRead, 1536);
    EXPECT_EQ(source.m_LastFormat.Channels, 2u);
    EXPECT_EQ(source.m_LastFormat.sampleFormat, SampleFormat::Float32);
    EXPECT_EQ(source.m_Dones, 3);
}

TEST_F(BaseTest, PositionFromOwnTimeInfo)
{
    device.hasTimeInfo = true;
    ASSERT_TRUE(device.Open(DeviceSettings{}));
    TimeInfo t;
    t.SyncPointFrames = 96000;
    t.SyncPointTimestamp = source.m_Clock.load();
    device.SetTimeInfo(t);
    source.m_Clock += 10000000; // 10 ms
    // Ten milliseconds at 48000 frames per second are 480 frames on top of the 96000 at the sync
    // point.
    EXPECT_EQ(device.GetStreamPosition().Frames, 96480);

    // The flags are asked at each query, so the switch works on an open device. The back end's own
    // position is then passed on as it is.
    device.hasTimeInfo = false;
    device.hasStreamPosition = true;
    device.streamPosition = 777;
    EXPECT_EQ(device.GetStreamPosition().Frames, 777);
}

TEST_F(BaseTest, AThrowingFillReleasesTheLock)
{
    ASSERT_TRUE(device.Open(DeviceSettings{}));
    device.throwInFill = true;
    EXPECT_THROW(device.Fill(), std::runtime_error);
    // Asked from a second thread, because the test thread is the one that took the lock during the
    // fill.
    std::thread other([&] { EXPECT_FALSE(source.IsLocked()); });
    other.join();
}

} // namespace

// A library thread that mapped its own signal stack while the stream ran is written to the log once the stream
// has stopped, and only once.
TEST_F(BaseTest, AStackMappedWhileTheStreamRanIsLoggedWhenItStops)
{
    ASSERT_TRUE(device.Open(DeviceSettings{}));
    ASSERT_TRUE(device.Start());
    // Discards misses left by earlier activity, so that the stop reports exactly the one made
    // below.
    zik::TakeUnloggedAlternateSignalStackMisses();
    // Threads that take every prepared stack and keep it; then one that finds none.
    std::vector<std::thread> holders;
    std::atomic<bool> release{false};
    // The limit of 16 keeps the number of threads bounded should the count of prepared stacks not
    // reach zero.
    while (zik::PreparedAlternateSignalStacks() > 0 && holders.size() < 16)
    {
        std::atomic<bool> took{false};
        holders.emplace_back(
            [&]
            {
                zik::EnsureAlternateSignalStack();
                took = true;
                while (!release)
                    std::this_thread::yield();
            });
        // The flag belongs to this pass of the loop, so the thread must have set it before the
        // pass ends. The wait also lets the next check of the loop see this stack as taken.
        while (!took)
            std::this_thread::yield();
    }
    // Joined before the holders are released, so no stack can come back in time for this thread.
    std::thread([] { zik::EnsureAlternateSignalStack(); }).join();
    release = true;
    for (std::thread &holder : holders)
        holder.join();

    // Capturing begins right before the stop, which keeps output from the set-up out of the
    // compared text.
    testing::internal::CaptureStderr();
    device.Stop();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("1 thread(s) mapped a signal stack of their own"), std::string::npos) << logged;

    ASSERT_TRUE(device.Start());
    testing::internal::CaptureStderr();
    device.Stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a miss is written once";
}
