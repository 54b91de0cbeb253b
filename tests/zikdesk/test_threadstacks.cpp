// Every thread the program starts has an alternate signal stack while it works, so that a fault in it (a stack
// overflow included) still reaches the crash handler. The census counts each thread started through std::thread
// and looks at its stack when its work ends.

#include "tests/common/ThreadCensus.h"

#include "platform/WaveOut.h"
#include "sounddev/SoundDeviceWaveout.h"
#include "soundlib/edit/Autotune.h"
#include "tests/sounddev/SongSource.h"
#include "tests/zikdesk/update/UpdateFixture.h"
#include "zikdesk/tree/WatchDir.h"

#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>

namespace
{

using zik::test::ThreadCensus;

// Measures one piece of threaded work at a time, so that a failure names the work whose thread had
// no stack. The base fixture supplies the server and the update check that one of the pieces uses.
class ProgramThreads : public zik::test::UpdateFixture
{
protected:
    // Runs `start`, which starts threads and lets them end; every one of them had its stack.
    void ExpectStacks(const std::string &what, const std::function<void()> &start)
    {
        // Entries of earlier work are dropped first; otherwise a thread of the previous piece
        // would be blamed on this one.
        ThreadCensus::Reset();
        start();
        const auto taken = ThreadCensus::Taken();
        // With an empty list the loop below would pass without having looked at a single thread.
        EXPECT_FALSE(taken.empty()) << what << " started no thread";
        for (const auto &entry : taken)
        {
            // The stack is looked at when a thread's work ends, so hadStack tells something only
            // for an ended thread. `start` must therefore have its threads finished before it
            // returns.
            EXPECT_TRUE(entry.ended) << what << ": a thread still runs";
            EXPECT_TRUE(entry.hadStack) << what << ": a thread without an alternate signal stack";
        }
    }
};

TEST_F(ProgramThreads, EachHasAnAlternateSignalStack)
{
    ExpectStacks("the folder watcher",
                 [&]
                 {
                     QObject receiver;
                     // Declared after the receiver, so it is destroyed before it, and both are
                     // gone when the census is read.
                     WatchDir watcher(
                         &receiver, [](std::uint32_t) {}, 50);
                     // A failed ASSERT leaves just this lambda; ExpectStacks still goes on to read
                     // the census.
                     ASSERT_TRUE(watcher.IsWorking());
                     watcher.SetPath(zik::FilePath::FromStdPath(Folder()));
                 });

    ExpectStacks("the sample tuner",
                 []
                 {
                     Sample sample;
                     sample.ResetToDefaults(MOD_TYPE_IT);
                     sample.m_Length = 4000;
                     sample.m_Flags |= SampleFlag::SixteenBit;
                     ASSERT_TRUE(sample.AllocateData());
                     // A saw-tooth that repeats every 100 samples and fits into 16 bits: i = 0
                     // gives -15000, i = 50 gives 0, i = 99 gives 14700, and i = 100 starts again
                     // at -15000.
                     for (uint32_t i = 0; i < sample.m_Length; i++)
                         sample.GetSample16()[i] = static_cast<int16_t>((i % 100) * 300 - 15000);
                     EXPECT_FALSE(Autotune(sample, MOD_TYPE_IT, 0, 0).Histogram(440.0, 3).empty());
                     sample.FreeData();
                 });

    // The reply has to be in place before the check asks the server for it.
    server->ScriptDefault(zik::test::TestHttpsServer::Reply(200, "NoUpdate"));
    ExpectStacks("the update check",
                 [&]
                 {
                     RunCheck(false);
                     check.reset(); // its worker is joined
                     check = MakeCheck();
                 });

    ExpectStacks("the WaveOut device",
                 []
                 {
                     const zik::WaveOut::ScopedWaveOutDriver alsa(zik::WaveOut::MakeAlsaDriver());
                     const auto devices = SoundDevice::CWaveDevice::EnumerateDevices(SoundDevice::SysInfo::Current());
                     // ALSA's "null" PCM discards what it is given, so the device can play on a
                     // machine without sound hardware.
                     const auto null = std::find_if(devices.begin(), devices.end(),
                                                    [](const SoundDevice::DeviceInfo &d) { return d.name == u"null"; });
                     ASSERT_NE(null, devices.end()) << "ALSA names no \"null\" PCM";
                     // The device is handed the address of the source, so the source is declared
                     // first and outlives it.
                     SoundDeviceTest::SongSource source(SoundDeviceTest::MakeLoopingSong(2, 48000));
                     SoundDevice::CWaveDevice device(*null, SoundDevice::SysInfo::Current());
                     device.SetSource(&source);
                     ASSERT_TRUE(device.Init(SoundDevice::AppInfo{}));
                     ASSERT_TRUE(device.Open(SoundDevice::DeviceSettings{}));
                     ASSERT_TRUE(device.Start());
                     // Waits until the device has really fetched sound, five times, before closing
                     // it. The reads are counted on another thread, hence the load().
                     while (source.m_Reads.load() < 5)
                         std::this_thread::yield();
                     EXPECT_TRUE(device.Close());
                 });
}

} // namespace
