/*
 * Plays fake documents through a PlaybackController whose host, settings and sound device are test
 * doubles. A typical test starts a document, pumps frames through the scripted device so that
 * records enter the notification ring, then calls the timer handler, which hands the due record to
 * the document. The first tests need no controller and check the ring, the meters and the static
 * helpers on their own. The last two replace the fake device with ALSA's null PCM, so there the
 * audio runs in real time and the tests poll. Failed assertions are collected in a global list
 * that the fixture clears before each of its tests.
 */
#include "tests/zikdesk/PlaybackFixture.h"

#include "platform/FailedAssertion.h"
#include "platform/WaveOut.h"
#include "sounddev/SoundDeviceWaveout.h"

#include <QString>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace PlaybackTest;

namespace
{

std::vector<std::string> g_Assertions;
// Returns normally after noting the text, so the code behind a failed assertion carries on and the
// test can look at both the report and the result.
void RecordAssertion(const zik::AssertionSite &, const char *expression)
{
    g_Assertions.emplace_back(expression);
}

// The controller is built on references to the host and the settings, so a test can change
// m_Settings or the script between two plays and the same controller meets the new values.
class PlaybackControllerTest : public SettingsFolder
{
protected:
    void SetUp() override
    {
        // Has to come first: m_Settings is dereferenced below when the controller is built.
        SettingsFolder::SetUp();
        g_Assertions.clear();
        // Installed before the controller exists, so an assertion in its constructor would be
        // recorded too.
        m_OldHandler = zik::SetFailedAssertionHandler(RecordAssertion);
        m_Controller = std::make_unique<PlaybackController>(m_Host, *m_Settings);
    }
    void TearDown() override
    {
        // The controller goes first, while its host, its settings and the recording handler are
        // still there; the rest is undone in the reverse order of SetUp.
        m_Controller.reset();
        zik::SetFailedAssertionHandler(m_OldHandler);
        SettingsFolder::TearDown();
    }
    // The script belongs to the host and not to a device, so it can be set before the first device
    // is made and read after the device was closed.
    DeviceScript &Script() { return *m_Host.script; }

    // Declared before the controller, which refers to it, so that member destruction also removes
    // the controller first.
    RecordingHost m_Host;
    std::unique_ptr<PlaybackController> m_Controller;
    zik::FailedAssertionHandler m_OldHandler = nullptr;
};

TEST(NotificationRing, KeepsTheFirst2000AndDeliversOnlyTheNewestDueRecord)
{
    NotificationRing ring;
    PlaybackNotification record;
    // Timestamps 0 to 1999 fill the ring exactly; the push that follows is the first one without a
    // free place.
    for (int i = 0; i < 2000; i++)
    {
        record.timestamp = i;
        ASSERT_TRUE(ring.Push(record)) << i;
    }
    record.timestamp = 5000;
    EXPECT_FALSE(ring.Push(record));
    EXPECT_EQ(ring.Count(), 2000u);
    PlaybackNotification out;
    // All 2000 records are due at 1999. One call returns the newest and discards the 1999 older
    // ones, which is why the count drops straight to zero.
    ASSERT_TRUE(ring.TakeDue(1999, out));
    EXPECT_EQ(out.timestamp, 1999) << "the dropped record must not have overwritten the last one kept";
    EXPECT_EQ(ring.Count(), 0u);

    // Filling the ring again after it was full and emptied also shows that the refused push left
    // it usable.
    for (std::int64_t t : {1000, 2000, 3000})
    {
        record.timestamp = t;
        ring.Push(record);
    }
    // 999 lies before the oldest record, so nothing is taken and all three stay for the next call.
    EXPECT_FALSE(ring.TakeDue(999, out));
    // At 2500 the records 1000 and 2000 are due: 2000 is delivered, 1000 is dropped unseen, and
    // 3000 remains.
    ASSERT_TRUE(ring.TakeDue(2500, out));
    EXPECT_EQ(out.timestamp, 2000);
    EXPECT_EQ(ring.Count(), 1u) << "the record at 3000 waits";
    ASSERT_TRUE(ring.TakeDue(3000, out)) << "a timestamp equal to the position is due";
    EXPECT_EQ(out.timestamp, 3000);
}

// Full scale is 2^27 and the encoded peak is the magnitude divided by 2048, so full scale encodes
// as 65536. The clip flag is added from full scale on, and larger samples are held at 65536.
TEST(VUMeterState, EncodesPeaksAndClipsOnTheFixedPointScale)
{
    struct Case
    {
        std::int32_t sample;
        std::uint32_t encoded;
    };
    // 0x7FFFFFF is one below full scale: 134217727 / 2048 rounds down to 65535 without a clip. One
    // step more gives 65536 and the flag, for either sign. 2048 is the smallest magnitude that
    // shows as 1.
    for (const Case &c : {Case{0x7FFFFFF, 65535}, Case{0x8000000, 65536 | PlaybackNotification::ClipVU},
                          Case{-0x7FFFFFF, 65535}, Case{-0x8000000, 65536 | PlaybackNotification::ClipVU},
                          Case{0x7FFFFFFF, 65536 | PlaybackNotification::ClipVU}, Case{2048, 1}})
    {
        // A new meter for each case, because peaks and clip flags stay in it from one block to the
        // next.
        VUMeterState vu;
        const std::int32_t block[2] = {c.sample, 0};
        vu.Process(block, 2, 1);
        EXPECT_EQ(vu.Encode(0), c.encoded) << c.sample;
        EXPECT_EQ(vu.Encode(1), 0u);
    }
    VUMeterState vu;
    const float full[1] = {1.0f};
    vu.Process(full, 1, 1);
    // 65536 needs bit 16, so the mask keeps 17 bits; the clip flag lies above them and is checked
    // separately below.
    EXPECT_EQ(vu.Encode(0) & 0x1FFFF, 65536u) << "float full scale reads as fixed-point full scale";
    // 88 dB/s: a second of decay at 48 kHz takes the whole rate off.
    EXPECT_EQ(VUMeterState::DecayRateFor(88.0f), 246065840);
    // The rate for one second, 246065840, is larger than the peak of 134217728, so this also
    // checks that the peak stops at zero and does not go negative.
    vu.Decay(48000, 48000);
    EXPECT_EQ(vu.Peak(0), 0);
    EXPECT_TRUE(vu.Clipped(0)) << "decay leaves the clip flag";
}

TEST(MasterMeter, ListsInputsThenOutputsAndDoublesAMonoSide)
{
    struct Case
    {
        std::uint8_t in, out;
        std::vector<std::uint32_t> expected;
    };
    // A single channel is doubled only where the other side has two, so that both sides get the
    // same width. One in and one out stay single, and a side without channels adds nothing.
    for (const Case &c : {Case{1, 2, {10, 10, 20, 21}}, Case{1, 1, {10, 20}}, Case{2, 1, {10, 11, 20, 20}},
                          Case{0, 2, {20, 21}}, Case{4, 4, {10, 11, 12, 13, 20, 21, 22, 23}}})
    {
        PlaybackNotification record;
        record.masterVUinChannels = c.in;
        record.masterVUoutChannels = c.out;
        record.masterVUin = {10, 11, 12, 13};
        record.masterVUout = {20, 21, 22, 23};
        MasterMeter::Values values{};
        const std::size_t n = MasterMeter::BuildValues(record, values);
        // Only the first n values count; the array has room for four inputs and four outputs, and
        // what lies behind n is not part of the result.
        EXPECT_EQ(std::vector<std::uint32_t>(values.begin(), values.begin() + n), c.expected)
            << int(c.in) << " in, " << int(c.out) << " out";
    }
}

TEST(MasterMeter, RedrawsOnlyChangesAndAtMostOncePerInterval)
{
    MasterMeter meter;
    PlaybackNotification record;
    record.masterVUoutChannels = 2;
    record.masterVUout = {100, 100};
    auto r = meter.Update(record, 1000, 15);
    EXPECT_TRUE(r.draw && r.full) << "a new channel count redraws fully";
    record.masterVUout = {200, 100};
    // Only 10 of the 15 units have passed since the draw at 1000. The refused call must not store
    // the new values as drawn, or the call at 1015 would find no change and the update would be
    // lost.
    EXPECT_FALSE(meter.Update(record, 1010, 15).draw) << "within the interval";
    // 1015 - 1000 equals the interval, which is enough. The channel count is the same as before,
    // so the redraw is a partial one.
    r = meter.Update(record, 1015, 15);
    EXPECT_TRUE(r.draw && !r.full);
    EXPECT_FALSE(meter.Update(record, 2000, 15).draw) << "nothing changed";
    // The stop record is given no values or channel counts here; the meter has to keep its two
    // channels by itself and set them to zero.
    PlaybackNotification stop;
    stop.type = PlaybackNotification::Stop;
    r = meter.Update(stop, 2001, 15);
    EXPECT_TRUE(r.draw && r.full) << "a stop keeps the count and falls to zero at once";
    EXPECT_EQ(meter.GetCount(), 2u);
    EXPECT_EQ(meter.GetValues()[0], 0u);
    EXPECT_FALSE(meter.Update(stop, 2002, 15).draw) << "forced, but without a change nothing is drawn";
}

TEST(PlaybackControllerStatic, TimerIntervalAndSettingsEquality)
{
    // The first argument is the configured interval in milliseconds, where 0 means take it from
    // the device's update interval in seconds. 0.0012 s gives 1 ms and 0.0104 s gives 10 ms; the
    // result never falls below 1, and a configured 30 wins over the device.
    EXPECT_EQ(PlaybackController::NotificationInterval(0, 0.0012), 1u);
    EXPECT_EQ(PlaybackController::NotificationInterval(0, 0.0104), 10u);
    EXPECT_EQ(PlaybackController::NotificationInterval(0, 0.0), 1u);
    EXPECT_EQ(PlaybackController::NotificationInterval(30, 0.0104), 30u);

    SoundDevice::DeviceSettings a, b;
    b.Latency = a.Latency + 1e-13;
    EXPECT_TRUE(PlaybackController::SettingsEqual(a, b)) << "equal in whole nanoseconds";
    // Two nanoseconds and not one, so that the values differ in whole nanoseconds however the sum
    // is rounded.
    b.Latency = a.Latency + 2e-9;
    EXPECT_FALSE(PlaybackController::SettingsEqual(a, b));
    // Starting again from a copy leaves one differing field per check, so each inequality can be
    // put down to that field.
    b = a;
    b.Channels = SoundDevice::ChannelMapping::FromList({1, 0});
    EXPECT_FALSE(PlaybackController::SettingsEqual(a, b));
    b = a;
    b.InputSourceID = 3;
    EXPECT_FALSE(PlaybackController::SettingsEqual(a, b));
}

TEST_F(PlaybackControllerTest, InvalidMixerSettingsFailEveryOpen)
{
    // This value makes the mixer settings invalid, which is found before any device is created;
    // devicesMade stays 0 below.
    m_Settings->m_ChannelMode = 3u;
    FakeDocument doc;
    EXPECT_FALSE(m_Controller->PlayMod(&doc));
    // The second attempt must run the same check and report again, not pass because the first one
    // has already failed.
    EXPECT_FALSE(m_Controller->PlayMod(&doc));
    ASSERT_EQ(m_Host.errors.size(), 2u);
    // The message names the device by its identifier here; failures of a device that was created,
    // as in the next test, use its display name.
    EXPECT_EQ(m_Host.errors[0], u"Unable to open sound device 'Fake_1': Invalid mixer settings.");
    EXPECT_EQ(m_Host.devicesMade, 0);
    EXPECT_FALSE(m_Controller->IsPlaying());
}

TEST_F(PlaybackControllerTest, OpenFailuresNameTheirReason)
{
    FakeDocument doc;
    // An identifier the host does not know: no device comes back, so the message can only repeat
    // the identifier.
    m_Settings->m_Device = zik::ustring(u"Missing_9");
    EXPECT_FALSE(m_Controller->PlayMod(&doc));
    m_Settings->m_Device = FakeInfo().GetIdentifier();
    // From here on the device is found but refuses to open. Whether the script calls it available
    // decides if the message gives a reason.
    Script().openResult = false;
    Script().available = false;
    EXPECT_FALSE(m_Controller->PlayMod(&doc));
    // Available and still not opening leaves no known reason, so the message ends after the name.
    Script().available = true;
    EXPECT_FALSE(m_Controller->PlayMod(&doc));
    ASSERT_EQ(m_Host.errors.size(), 3u);
    EXPECT_EQ(m_Host.errors[0], u"Unable to open sound device 'Missing_9': Could not find sound device.");
    const zik::ustring name = FakeInfo().GetDisplayName();
    EXPECT_EQ(m_Host.errors[1], u"Unable to open sound device '" + name + u"': Device not available.");
    EXPECT_EQ(m_Host.errors[2], u"Unable to open sound device '" + name + u"'.");
    EXPECT_EQ(m_Host.devicesMade, 1) << "a device that failed to open is reused";
}

// A device that opens but cannot say in which format it takes the samples is closed again: the next Play does
// not find it open and play through it, it reports the same failure.
TEST_F(PlaybackControllerTest, ADeviceOfUnknownSampleFormatIsClosedAndFailsEveryPlay)
{
    Script().actualFormat = SampleFormat::Invalid;
    FakeDocument doc;
    const zik::ustring error = u"Unable to open sound device '" + FakeInfo().GetDisplayName() +
                               u"': Unknown sample format.";
    // Two rounds, because a device left open by the first would let the second play skip the
    // opening and with it the format check.
    for (int play = 0; play < 2; play++)
    {
        SCOPED_TRACE(play);
        EXPECT_FALSE(m_Controller->PlayMod(&doc));
        EXPECT_FALSE(m_Controller->IsAudioDeviceOpen());
        EXPECT_FALSE(Script().open);
        EXPECT_FALSE(Script().playing);
        // A device started and stopped again would also show playing as false; the start count
        // proves that it never ran.
        EXPECT_EQ(Script().starts, 0);
        ASSERT_EQ(m_Host.errors.size(), std::size_t(play + 1));
        EXPECT_EQ(m_Host.errors.back(), error);
    }
    EXPECT_EQ(Script().opens, 2) << "each Play tries to open it afresh";
}

TEST_F(PlaybackControllerTest, PauseModTouchesOnlyTheGivenDocument)
{
    // With no song playing the request is already met, so it succeeds, and it must not create a
    // device just to pause it.
    EXPECT_TRUE(m_Controller->PauseMod(nullptr)) << "nothing playing";
    EXPECT_EQ(m_Host.devicesMade, 0);
    FakeDocument a(1), b(2);
    ASSERT_TRUE(m_Controller->PlayMod(&b));
    // The answer is false because a is not the playing document; b must keep playing through both
    // calls.
    EXPECT_FALSE(m_Controller->PauseMod(&a));
    EXPECT_FALSE(m_Controller->StopMod(&a));
    EXPECT_EQ(m_Controller->GetModPlaying(), &b);
    EXPECT_TRUE(Script().playing);
    EXPECT_TRUE(m_Controller->PauseMod(&b));
    EXPECT_FALSE(m_Controller->IsPlaying());
    ASSERT_FALSE(b.received.empty());
    // The timer handler is not called in this test, so the stop record is delivered by the pause
    // itself and does not wait in the ring for a tick.
    EXPECT_EQ(b.received.back().type, std::uint32_t(PlaybackNotification::Stop)) << "the stop record reaches it";
}

TEST_F(PlaybackControllerTest, StopModeDecidesWhetherTheDeviceStaysOpen)
{
    struct Case
    {
        std::int32_t mode;
        bool canKeepRunning;
        bool staysOpen;
    };
    // Modes 1 and 2 leave the device open after a stop, but only if it can keep running without a
    // song; mode 0 closes it even when it could.
    for (const Case &c : {Case{1, true, true}, Case{2, true, true}, Case{0, true, false}, Case{1, false, false},
                          Case{2, false, false}})
    {
        m_Settings->m_StopMode = c.mode;
        Script().canKeepRunning = c.canKeepRunning;
        // One document per case, stopped before it goes out of scope, so the controller, which
        // lives on through all the cases, is not left playing a destroyed one.
        FakeDocument doc;
        ASSERT_TRUE(m_Controller->PlayMod(&doc));
        EXPECT_TRUE(m_Controller->StopMod(&doc));
        EXPECT_EQ(Script().open, c.staysOpen) << "mode " << c.mode << ", keeps running " << c.canKeepRunning;
        EXPECT_FALSE(Script().playing);
        // Both counts run on over all cases, so each start so far must have been matched by a
        // stop.
        EXPECT_EQ(m_Host.timerStops, static_cast<int>(m_Host.timerStarts.size())) << "the timer runs while playing";
    }
}

TEST_F(PlaybackControllerTest, ShortRenderIsFollowedBySilenceOfTheFormat)
{
    FakeDocument doc;
    // Playing starts before the lock below is taken, because PlayMod asserts that its caller does
    // not hold the audio mutex.
    ASSERT_TRUE(m_Controller->PlayMod(&doc));
    CSoundFile &song = doc.GetSoundFile();
    // 256 frames of two 8-bit channels are 512 bytes. The fill value marks bytes that nobody
    // wrote.
    std::vector<std::uint8_t> buffer(512, 0x11);
    {
        // Held over both the change to the play state and the read, so that no other audio code
        // sees the song in between.
        AudioCriticalSection lock;
        // The song renders what is left of its tick and ends there: 100 frames.
        song.m_PlayState.tickFramesLeft = 100;
        song.m_SongFlags |= SongFlag::Fading;
        SoundDevice::BufferFormat format{48000, 2, 0, SampleFormat::Unsigned8, false, 0};
        m_Controller->SoundSourceLockedRead(format, 256, buffer.data(), nullptr);
    }
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 200, 0x11), 0) << "the rendered frames were written";
    // 100 rendered frames take 200 bytes, and the other 156 frames make 312. Silence in unsigned
    // 8-bit is the midpoint 0x80; filling with zeros would put the output at its lowest level.
    EXPECT_EQ(std::count(buffer.begin() + 200, buffer.end(), 0x80), 312);
}

TEST_F(PlaybackControllerTest, NotificationsCarryThePlayStateAndTheRequestedPositions)
{
    FakeDocument doc;
    // The document says which positions it wants. The sample bit is only a request: the record
    // carries it when the slot holds a sample.
    doc.type = PlaybackNotification::Position | PlaybackNotification::Sample;
    doc.item = 7; // an empty slot
    ASSERT_TRUE(m_Controller->PlayMod(&doc));
    // One pump leaves one record, stamped with the frames played so far: 960 * 7 = 6720.
    m_Host.device->Pump(960 * 7);
    m_Controller->OnTimerNotify();
    ASSERT_EQ(doc.received.size(), 1u);
    const PlaybackNotification &empty = doc.received[0];
    EXPECT_EQ(empty.type, std::uint32_t(PlaybackNotification::Position)) << "no sample bit for an empty slot";
    EXPECT_EQ(std::count(empty.pos.begin(), empty.pos.end(), 0), 256);
    EXPECT_EQ(empty.timestamp, 960 * 7);
    EXPECT_EQ(empty.ticksOnRow, 6u);
    EXPECT_EQ(empty.masterVUoutChannels, 2u);
    // The mask takes the clip flag away, so a clip alone could not pass as a level.
    EXPECT_GT(empty.masterVUout[0] & 0x1FFFF, 0u) << "the note sounds";

    // Changed while the song plays, without a restart: the next record must follow the document's
    // new request.
    doc.item = 1;
    m_Host.device->Pump(480);
    m_Controller->OnTimerNotify();
    ASSERT_EQ(doc.received.size(), 2u);
    const PlaybackNotification &sample = doc.received[1];
    EXPECT_TRUE(sample.type & PlaybackNotification::Sample);
    EXPECT_GE(sample.pos[0], 0) << "channel 0 plays sample 1";
    // -1 stands for a channel that is not playing the requested sample, since 0 is a valid
    // position at its start.
    EXPECT_EQ(sample.pos[1], -1);
}

TEST_F(PlaybackControllerTest, TheRingRefusesThe2001stRecord)
{
    FakeDocument doc;
    ASSERT_TRUE(m_Controller->PlayMod(&doc));
    // No frames are pumped after PlayMod, so the ring starts empty and takes exactly 2000 records.
    for (int i = 0; i < 2000; i++)
        ASSERT_TRUE(m_Controller->DoNotification(10, i));
    EXPECT_FALSE(m_Controller->DoNotification(10, 2000));
    // A null document means whichever song is playing.
    m_Controller->StopMod(nullptr);
    EXPECT_EQ(m_Controller->GetRing().Count(), 0u) << "stopping empties the ring";
    EXPECT_FALSE(m_Controller->DoNotification(10, 0)) << "no song playing";
}

TEST_F(PlaybackControllerTest, ASongPlaysToItsEndAndTheFrameStopsIt)
{
    FakeDocument doc;
    // At the end of a song the controller asks the host for a stop and does not stop by itself.
    // This callback plays the part of the main window, which carries the request out.
    m_Host.onStopPost = [&] { m_Controller->StopMod(nullptr); };
    ASSERT_TRUE(m_Controller->PlayMod(&doc));
    ASSERT_EQ(m_Host.timerStarts, std::vector<std::uint32_t>{5});
    std::vector<std::uint32_t> rows;
    // The bound makes a song that never ends fail the checks below and not hang the suite.
    for (int buffer = 0; buffer < 100 && m_Controller->IsPlaying(); buffer++)
    {
        m_Host.device->Pump(1024);
        m_Controller->OnTimerNotify();
        // Once stopped, the newest record is the stop record, whose row is not a played one, so it
        // is left out.
        if (m_Controller->IsPlaying())
            rows.push_back(doc.received.back().row);
    }
    EXPECT_FALSE(m_Controller->IsPlaying());
    EXPECT_EQ(m_Host.stopPosts, 1);
    ASSERT_GE(rows.size(), 20u);
    EXPECT_EQ(rows.front(), 0u);
    EXPECT_EQ(*std::max_element(rows.begin(), rows.end()), 3u);
    // After the last row the song fades out on what the play state wraps to.
    const auto last = std::find(rows.begin(), rows.end(), 3u);
    // The order is checked only up to the first row 3; the rows recorded during the fade-out may
    // start again from a lower one.
    EXPECT_TRUE(std::is_sorted(rows.begin(), last)) << ::testing::PrintToString(rows);
    EXPECT_EQ(doc.received.back().type, std::uint32_t(PlaybackNotification::Stop));
    EXPECT_FALSE(m_Host.meterRedraws.empty());
}

TEST_F(PlaybackControllerTest, PlayAndStopReportACallerHoldingTheAudioMutex)
{
    FakeDocument doc;
    {
        // Playing and stopping must be called without the audio mutex. The check asks about the
        // current thread only, so another thread holding the mutex does not trip it.
        AudioCriticalSection lock;
        m_Controller->PauseMod(nullptr);
    }
    ASSERT_EQ(g_Assertions.size(), 1u);
    EXPECT_EQ(g_Assertions[0], "!theApp.GetGlobalMutexRef().IsLockedByCurrentThread()");
    ASSERT_TRUE(m_Controller->PlayMod(&doc));
    // The same kind of call without the lock adds no report; the single entry is still the one
    // from above.
    EXPECT_EQ(g_Assertions.size(), 1u);
}

TEST_F(PlaybackControllerTest, RequestFlagsAreServedOneAtATime)
{
    FakeDocument doc;
    ASSERT_TRUE(m_Controller->PlayMod(&doc));
    // With no request pending, the idle call is passed on to the device.
    m_Controller->IdleHandlerSounddevice();
    EXPECT_EQ(Script().idles, 1);
    Script().requestFlags = SoundDevice::RequestFlagRestart;
    // PlayMod has already started the device, so the restart is measured against the count at this
    // point.
    const int starts = Script().starts;
    m_Controller->IdleHandlerSounddevice();
    EXPECT_EQ(Script().starts, starts + 1);
    EXPECT_TRUE(Script().playing);
    // With both flags set, close is served and restart is not, or the device would be open again.
    // The idle count stays at 1, so a call that serves a request does not idle the device as well.
    Script().requestFlags = SoundDevice::RequestFlagClose | SoundDevice::RequestFlagRestart;
    m_Controller->IdleHandlerSounddevice();
    EXPECT_FALSE(Script().open);
    EXPECT_EQ(Script().idles, 1);
}

TEST_F(PlaybackControllerTest, PreviewingAFileTwiceWhileItPlaysDoesNotReloadIt)
{
    // A small 8-bit mono WAV file.
    const std::filesystem::path path = Folder() / "tone.wav";
    {
        std::string data(400, '\0');
        // A square wave with a period of 40 samples, 60 above and 60 below 128, the midpoint of
        // unsigned 8-bit audio.
        for (std::size_t i = 0; i < data.size(); i++)
            data[i] = static_cast<char>(128 + ((i % 40) < 20 ? 60 : -60));
        auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
        // The RIFF size covers everything after its own field: 4 bytes for the form type, 24 for
        // the format chunk, 8 for the data header and 400 of data. The explicit length 4 is needed
        // because the literals contain zero bytes, at which a plain string would end.
        std::string wav = "RIFF" + le32(36 + 400) + "WAVEfmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) +
                          le32(22050) + le32(22050) + std::string("\x01\x00\x08\x00", 4) + "data" + le32(400) + data;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the preview reads it.
        std::ofstream(path, std::ios::binary) << wav;
    }
    const zik::FilePath file = zik::FilePath::FromStdPath(path);
    ASSERT_TRUE(m_Controller->PreviewFile(file, 61, 128));
    CSoundFile *song = m_Controller->GetSoundFilePlaying();
    ASSERT_EQ(song, &m_Controller->GetPreviewSong());
    EXPECT_EQ(song->GetNumSamples(), 1u);
    EXPECT_EQ(song->m_Samples[1].m_Length, 400u);
    std::filesystem::remove(path);
    EXPECT_TRUE(m_Controller->PreviewFile(file, 50, 128)) << "a reload would fail now that the file is gone";
    EXPECT_EQ(m_Controller->GetSoundFilePlaying(), song);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 50) << "only the note is replaced";
    m_Host.device->Pump(512);

    // An empty path cannot be loaded, and the preview that was playing until now must not go on in
    // its place.
    EXPECT_FALSE(m_Controller->PreviewFile(zik::FilePath(), 61, 128));
    EXPECT_FALSE(m_Controller->IsPlaying()) << "a failed preview stops playback";
}

TEST_F(PlaybackControllerTest, APreviewStopsWhenItsSoundHasDiedAway)
{
    // A sample of 400 frames that does not loop, and the empty preview that only keeps the device busy.
    CSoundFile source;
    PlaybackController::InitPreviewSong(source);
    source.m_NumSamples = 1;
    Sample &sample = source.m_Samples[1];
    // The length is set before the allocation because AllocateData is given no size and has to
    // take it from the sample.
    sample.m_Length = 400;
    ASSERT_NE(sample.AllocateData(), 0u);
    // A constant level well away from zero, so the sample is audible until its last frame.
    std::fill_n(sample.GetSample8(), 400, std::int8_t(60));
    sample.PrepareLoops(source.m_CompatFlags);

    ASSERT_TRUE(m_Controller->PlayPreviewSilence());
    // 20 buffers of 1024 frames are far longer than the sample above, so an end detection that
    // looked only for silence would have stopped by now.
    for (int buffer = 0; buffer < 20; buffer++)
    {
        m_Host.device->Pump(1024);
        m_Controller->OnTimerNotify();
    }
    EXPECT_TRUE(m_Controller->IsPlaying()) << "silence alone is not the end of a preview";

    // Plays sample 1, the only one in the source, in place of the silent preview; from here on
    // silence after the sound does end the preview.
    ASSERT_TRUE(m_Controller->PreviewSongItem(source, 0, 1, 61, 128));
    int buffers = 0;
    for (; buffers < 200 && m_Controller->IsPlaying(); buffers++)
    {
        m_Host.device->Pump(1024);
        m_Controller->OnTimerNotify();
    }
    EXPECT_FALSE(m_Controller->IsPlaying());
    EXPECT_GT(buffers, 1) << "it was heard first";
    EXPECT_EQ(m_Controller->m_PlayTimeSeconds, 0u);
}

} // namespace

namespace
{

// The real driver path: ALSA's "null" PCM through the WaveOut back end, paced in real time by its audio thread.
struct AlsaNullHost : RecordingHost
{
    // Set by the test before the controller opens anything, because CreateSoundDevice compares
    // each request with this identifier.
    SoundDevice::DeviceInfo null;
    std::unique_ptr<SoundDevice::IBase> CreateSoundDevice(const SoundDevice::Identifier &identifier) override
    {
        if (identifier != null.GetIdentifier())
            return nullptr;
        auto device = std::make_unique<SoundDevice::CWaveDevice>(null, SoundDevice::SysInfo::Current());
        // Only an initialised device is handed out. One that fails is destroyed here, and the
        // controller gets null, as for an unknown identifier.
        return device->Init(SoundDevice::AppInfo{}) ? std::move(device) : nullptr;
    }
};

TEST_F(SettingsFolder, ASongPlaysThroughAlsasNullDevice)
{
    // Declared first so that it is destroyed last: both the enumeration and the controller's
    // device depend on the driver being in place.
    const zik::WaveOut::ScopedWaveOutDriver alsa(zik::WaveOut::MakeAlsaDriver());
    const auto devices = SoundDevice::CWaveDevice::EnumerateDevices(SoundDevice::SysInfo::Current());
    const auto null = std::find_if(devices.begin(), devices.end(), [](const auto &d) { return d.name == u"null"; });
    if (null == devices.end())
        GTEST_SKIP() << "this ALSA configuration names no \"null\" PCM";
    AlsaNullHost host;
    host.null = *null;
    m_Settings->m_Device = null->GetIdentifier();
    // Looping keeps the song from ending while the test waits for its records.
    m_Settings->m_LoopSong = true;
    PlaybackController controller(host, *m_Settings);
    FakeDocument doc;
    ASSERT_TRUE(controller.PlayMod(&doc)) << (host.errors.empty() ? "" : QString::fromStdU16String(host.errors[0]).toStdString());
    const auto start = std::chrono::steady_clock::now();
    // The audio thread sets the pace here, so the test polls every 5 ms and gives up after 10
    // seconds; the check below then reports the shortage.
    while (doc.received.size() < 5 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        controller.OnTimerNotify();
    }
    ASSERT_GE(doc.received.size(), 5u);
    EXPECT_LT(doc.received.front().timestamp, doc.received.back().timestamp);
    EXPECT_TRUE(controller.StopMod(&doc));
    EXPECT_FALSE(controller.IsAudioDeviceOpen()) << "stop mode 0 closes the device";
    EXPECT_TRUE(host.errors.empty());
}

// Without a sound card, the program's own choice (WaveOut's "ALSA default") cannot open: the next listed device
// plays, and the status bar says which. A device the user chose stays theirs: its failure is reported, nothing
// replaces it.
TEST_F(SettingsFolder, TheProgramsOwnDeviceGivesWayToTheNextListedOneThatOpens)
{
    const zik::WaveOut::ScopedWaveOutDriver alsa(zik::WaveOut::MakeAlsaDriver());
    const auto devices = SoundDevice::CWaveDevice::EnumerateDevices(SoundDevice::SysInfo::Current());
    const auto null = std::find_if(devices.begin(), devices.end(), [](const auto &d) { return d.name == u"null"; });
    if (null == devices.end())
        GTEST_SKIP() << "this ALSA configuration names no \"null\" PCM";
    struct FallbackHost : AlsaNullHost
    {
        SoundDevice::DeviceInfo failing;
        std::shared_ptr<DeviceScript> failingScript = std::make_shared<DeviceScript>();
        std::vector<zik::ustring> status;
        std::unique_ptr<SoundDevice::IBase> CreateSoundDevice(const SoundDevice::Identifier &identifier) override
        {
            // The failing device is a scripted fake that refuses to open; any other identifier
            // goes on to the real null device.
            if (identifier == failing.GetIdentifier())
                return std::make_unique<FakeSoundDevice>(failing, failingScript);
            return AlsaNullHost::CreateSoundDevice(identifier);
        }
        // Only the failing device has a successor, so the search for a replacement ends at the
        // null device.
        std::vector<SoundDevice::Identifier> DevicesListedAfter(const SoundDevice::Identifier &identifier) override
        {
            if (identifier == failing.GetIdentifier())
                return {null.GetIdentifier()};
            return {};
        }
        void ShowStatusText(const zik::ustring &text) override { status.push_back(text); }
    };
    for (const bool programsChoice : {true, false})
    {
        SCOPED_TRACE(programsChoice ? "the program's choice" : "the user's choice");
        FallbackHost host;
        host.null = *null;
        // A copy of the null device's entry with a different ID and name, which gives it an
        // identifier of its own.
        host.failing = *null;
        host.failing.internalID = u"0";
        host.failing.name = u"ALSA default";
        host.failingScript->openResult = false;
        host.failingScript->available = false;
        m_Settings->m_Device = host.failing.GetIdentifier();
        m_Settings->m_DeviceChosenByProgram = programsChoice;
        PlaybackController controller(host, *m_Settings);
        FakeDocument doc;
        const zik::ustring failed = host.failing.GetDisplayName();
        if (programsChoice)
        {
            ASSERT_TRUE(controller.PlayMod(&doc));
            // The replacement is written to the settings and stays marked as the program's choice,
            // so it may give way again on a later start.
            EXPECT_EQ(m_Settings->m_Device.Get(), null->GetIdentifier());
            EXPECT_TRUE(m_Settings->m_DeviceChosenByProgram.Get());
            EXPECT_TRUE(host.errors.empty());
            EXPECT_EQ(host.status, std::vector<zik::ustring>{u"Sound device 'WaveOut over ALSA - default' could not "
                                                             u"be opened; playing through 'WaveOut over ALSA - null' (silent)."});
            while (doc.received.empty())
            {
                std::this_thread::yield();
                controller.OnTimerNotify();
            }
            EXPECT_TRUE(controller.StopMod(&doc));
        }
        else
        {
            // The user's device stays chosen; this run plays through the next one, and one box says why.
            ASSERT_TRUE(controller.PlayMod(&doc));
            // The setting keeps the user's device although another one is playing. The reason goes
            // to an error box and not to the status bar.
            EXPECT_EQ(m_Settings->m_Device.Get(), host.failing.GetIdentifier());
            EXPECT_TRUE(host.status.empty());
            EXPECT_EQ(host.errors,
                      std::vector<zik::ustring>{u"Sound device '" + failed +
                                                u"' could not be opened: the device is not available; playing "
                                                u"through 'WaveOut over ALSA - null' (silent)."});
            EXPECT_TRUE(controller.StopMod(&doc));
        }
    }
}

} // namespace
