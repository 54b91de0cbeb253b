/*
 * Runs the SampleEdit functions on small samples with hand-computed results and checks both the
 * data and the voices playing it. The fixture tests build a sample, most of them start voices on
 * it, and after the edit they compare the sample values and the voices' position, length, loop
 * points and flags with what the new data allows. The voices live in the play state of the
 * fixture's song, so the edits take the song as an argument to reach them. RetargetVoices is
 * called with the audio lock already held, while Invert waits for that lock itself, as the last
 * test shows.
 */
#include "tests/soundlib/edit/test_sampleedit_fixture.h"

#include "soundlib/model/AudioCriticalSection.h"

#include <atomic>
#include <thread>

using namespace SampleEdit;

namespace
{
using SampleOps = SampleEditTest;
} // namespace

TEST(SampleRange, InvalidRangesMeanTheWholeSample)
{
    Sample sample;
    sample.m_Length = 100;
    struct Case
    {
        uint32_t first, end, wantFirst, wantEnd;
    };
    // A range is kept when first <= end <= length, so the empty 20..20 stays empty while 30..20 is
    // out of order and becomes 0..100. 101..101 is also empty, but it lies past the 100 frames and
    // falls back to the whole sample. An end of 0 after a later first frame, as in 10..0, counts
    // as out of order.
    for (const Case c : {Case{10, 20, 10, 20}, Case{10, 0, 0, 100}, Case{101, 101, 0, 100}, Case{10, 101, 0, 100},
                         Case{30, 20, 0, 100}, Case{20, 20, 20, 20}, Case{0, 100, 0, 100}})
    {
        const FrameRange range = ResolveRange(sample, c.first, c.end);
        EXPECT_EQ(range.first, c.wantFirst) << c.first << ".." << c.end;
        EXPECT_EQ(range.end, c.wantEnd) << c.first << ".." << c.end;
    }
}

TEST_F(SampleOps, ReplaceDataWithAShorterBufferMovesVoicesBack)
{
    Sample &sample = MakeRamp(100, true, true);
    sample.SetLoopPoints(10, 90, true, false, m_Song->m_CompatFlags);
    PlaybackChannel &beyond = Play(sample, 0, 80);
    PlaybackChannel &inside = Play(sample, 1, 20, ChannelFlag::Loop);
    PlaybackChannel &silent = Play(sample, 2, 70);
    // A voice on this sample without a data pointer is not sounding; the edit must not hand it the
    // new buffer and so bring it back to life.
    silent.sampleData = nullptr;
    PlaybackChannel &other = m_Song->m_PlayState.channels[3];
    other.length = 100;
    // The upper 32 bits of a position hold the frame, hence the shift. This channel was never
    // started on the sample, so its position and length must stay untouched even though frame 80
    // is past the new end.
    other.position = int64_t(80) << 32;

    // The sample becomes mono 16-bit: the voices lose the stereo flag.
    sample.m_Flags &= ~SampleFlag::Stereo;
    // The stereo flag is cleared first because GetBytesPerFrame depends on the flags: the buffer
    // is now sized for one 16-bit value a frame.
    void *buffer = Sample::AllocateBuffer(50, sample.GetBytesPerFrame());
    ReplaceData(sample, buffer, 50, *m_Song);

    // The sample takes the very buffer it was given, not a copy, so the caller must not free it
    // afterwards.
    EXPECT_EQ(sample.GetData(), buffer);
    EXPECT_EQ(sample.m_Length, 50u);
    // Frame 80 does not exist in 50 frames, so this voice restarts at 0; the voice at frame 20
    // keeps its place.
    EXPECT_EQ(Frame(beyond), 0u);
    EXPECT_EQ(beyond.length, 50u);
    EXPECT_EQ(beyond.sampleData, buffer);
    EXPECT_EQ(beyond.loopStart, 10u);
    EXPECT_EQ(beyond.loopEnd, 50u); // never beyond the new data, before the caller refreshes the loops
    // The comparison covers the whole flag word: stereo is gone, and no loop flag appears although
    // the sample has a loop, since this voice was started without one.
    EXPECT_EQ(beyond.flags, ChannelFlag::Sample16Bit);
    EXPECT_EQ(Frame(inside), 20u);
    EXPECT_EQ(inside.flags & ChannelFlag::Loop, ChannelFlag::Loop);
    EXPECT_EQ(inside.loopEnd, 50u);
    EXPECT_EQ(silent.sampleData, nullptr);
    EXPECT_EQ(Frame(other), 80u);
    EXPECT_EQ(other.length, 100u);

    // A loop that lies wholly beyond the new end is dropped from the voice.
    void *tiny = Sample::AllocateBuffer(5, sample.GetBytesPerFrame());
    ReplaceData(sample, tiny, 5, *m_Song);
    EXPECT_EQ(inside.loopStart, 0u);
    EXPECT_EQ(inside.loopEnd, 0u);
    EXPECT_EQ(inside.flags & ChannelFlag::Loop, 0u);
    EXPECT_EQ(inside.length, 5u);
}

// Of the sample's two loops a voice gets the sustain loop only if it is looping and its key is
// still held. A released voice, or one without the loop flag, gets the points of the normal loop.
TEST_F(SampleOps, RetargetVoicesTakesTheSustainLoopOnlyForHeldLoopingVoices)
{
    Sample &sample = MakeRamp(100);
    sample.SetLoopPoints(10, 90, true, false, m_Song->m_CompatFlags);
    sample.SetSustainLoopPoints(20, 30, true, false, m_Song->m_CompatFlags);
    PlaybackChannel &held = Play(sample, 0, 5, ChannelFlag::Loop);
    PlaybackChannel &released = Play(sample, 1, 5, ChannelFlag::Loop | ChannelFlag::KeyOff);
    PlaybackChannel &notLooping = Play(sample, 2, 5);
    {
        // RetargetVoices is called under the audio lock, as it changes voices the renderer reads.
        // The inner scope lets go of it before the checks.
        AudioCriticalSection lock;
        // The fifth argument names flags to add and the sixth flags to clear: the held voice ends
        // with stereo set and 16-bit removed, its loop flag untouched.
        RetargetVoices(*m_Song, sample, sample.GetData(), 100, ChannelFlag::Stereo, ChannelFlag::Sample16Bit);
    }
    EXPECT_EQ(held.loopStart, 20u);
    EXPECT_EQ(held.loopEnd, 30u);
    EXPECT_EQ(released.loopStart, 10u);
    EXPECT_EQ(notLooping.loopStart, 10u);
    EXPECT_EQ(held.flags, ChannelFlag::Loop | ChannelFlag::Stereo);
}

// When the sample's rate changes, the voice's pitch value must change with it or the sounding note
// would jump. Periods are multiplied by old rate / new rate, frequencies by new rate / old rate.
TEST_F(SampleOps, RetargetVoicesRescalesThePitchToTheSamplesRate)
{
    struct Case
    {
        MODTYPE type;
        bool linearSlides, hertz;
        int32_t period, voiceRate;
        uint32_t sampleRate;
        int32_t wantPeriod;
    };
    // Worked cases: 1000 x 8363 / 16726 = 500 as a period, but 2000 as a frequency. 1001 x 3 / 2 =
    // 1501.5 rounds to 1502. 0x40000000 x 4 is 2^32, which does not fit the signed 32-bit field
    // and is held at INT32_MAX.
    const Case cases[] = {
        {MOD_TYPE_IT, false, false, 1000, 8363, 16726, 500},           // periods shrink as the rate grows
        {MOD_TYPE_IT, true, false, 1000, 8363, 16726, 500},            // linear periods too
        {MOD_TYPE_IT, true, true, 1000, 8363, 16726, 2000},            // frequencies grow with it
        {MOD_TYPE_S3M, false, false, 1001, 3, 2, 1502},                // rounded to nearest
        {MOD_TYPE_IT, true, true, 0x40000000, 8000, 32000, INT32_MAX}, // saturated
        {MOD_TYPE_XM, true, true, 1000, 8363, 16726, 1000},            // transpose formats keep the period
        {MOD_TYPE_IT, false, false, 1000, 0, 16726, 1000},             // no rate to scale from
        {MOD_TYPE_IT, false, false, 1000, 8363, 0, 1000},
    };
    for (const Case &c : cases)
    {
        m_Song->InitializeForType(c.type);
        // Assigned rather than or-ed, so that linear slides from one case do not leak into the
        // next.
        m_Song->m_SongFlags = c.linearSlides ? SongFlag::LinearSlides : 0;
        m_Song->m_CompatFlags.Set(7, c.hertz);
        Sample &sample = MakeRamp(10);
        sample.m_C5Rate = c.sampleRate;
        PlaybackChannel &voice = Play(sample, 0, 0);
        voice.period = c.period;
        voice.c5Rate = c.voiceRate;
        {
            AudioCriticalSection lock;
            RetargetVoices(*m_Song, sample, sample.GetData(), 10, 0, 0);
        }
        EXPECT_EQ(voice.period, c.wantPeriod) << c.type << " " << c.period;
        // The voice takes over the sample's rate in each case, including those where the period is
        // kept and the one where the new rate is 0.
        EXPECT_EQ(voice.c5Rate, int32_t(c.sampleRate));
    }
}

TEST_F(SampleOps, RefreshChannelLoopsHandsTheLoopsToTheVoices)
{
    Sample &sample = MakeRamp(200);
    sample.SetLoopPoints(10, 150, true, true, m_Song->m_CompatFlags);
    sample.SetSustainLoopPoints(20, 60, true, false, m_Song->m_CompatFlags);

    PlaybackChannel &held = Play(sample, 0, 100, ChannelFlag::Backwards);
    PlaybackChannel &released = Play(sample, 1, 100, ChannelFlag::KeyOff | ChannelFlag::Backwards);
    PlaybackChannel &stopped = Play(sample, 2, 100);
    // Length 0 marks a voice that has stopped; refreshing the loops must not give it a length
    // again.
    stopped.length = 0;
    ASSERT_TRUE(RefreshChannelLoops(sample, *m_Song));

    // The held voice is past the sustain end: it jumps to the sustain start and plays forwards.
    EXPECT_EQ(held.loopStart, 20u);
    EXPECT_EQ(held.loopEnd, 60u);
    EXPECT_EQ(held.length, 60u);
    EXPECT_EQ(Frame(held), 20u);
    EXPECT_EQ(held.flags & (ChannelFlag::Loop | ChannelFlag::PingPongLoop | ChannelFlag::Backwards), ChannelFlag::Loop);
    // A released voice takes the normal (ping-pong) loop and keeps its direction inside it.
    EXPECT_EQ(released.loopStart, 10u);
    EXPECT_EQ(released.length, 150u);
    EXPECT_EQ(Frame(released), 100u);
    EXPECT_EQ(released.flags & (ChannelFlag::Loop | ChannelFlag::PingPongLoop | ChannelFlag::Backwards),
              ChannelFlag::Loop | ChannelFlag::PingPongLoop | ChannelFlag::Backwards);
    EXPECT_EQ(stopped.length, 0u);

    // Without loops the voices play to the end and lose the loop flags.
    sample.SetLoopPoints(0, 0, false, false, m_Song->m_CompatFlags);
    sample.SetSustainLoopPoints(0, 0, false, false, m_Song->m_CompatFlags);
    // The second refresh starts from voices still carrying the loops of the first, so it shows
    // that old loop, ping-pong and backwards flags are taken away, not merely left unset.
    ASSERT_TRUE(RefreshChannelLoops(sample, *m_Song));
    EXPECT_EQ(held.length, 200u);
    EXPECT_EQ(held.flags & (ChannelFlag::Loop | ChannelFlag::PingPongLoop), 0u);
    EXPECT_EQ(released.flags & ChannelFlag::Backwards, 0u);

    Sample empty;
    EXPECT_FALSE(RefreshChannelLoops(empty, *m_Song));
}

// Each value becomes its bitwise complement, -1 - x, not its negation. That keeps -32768 in range
// (it becomes 32767) and makes the operation its own inverse.
TEST_F(SampleOps, InvertComplementsTheRangeAndTwiceRestoresIt)
{
    Sample &sample = Make({0, 1, -32768, 32767, 5});
    ASSERT_TRUE(Invert(sample, 0, 4, *m_Song));
    EXPECT_EQ(Values(sample), (std::vector<int>{-1, -2, 32767, -32768, 5}));
    ASSERT_TRUE(Invert(sample, 0, 4, *m_Song));
    EXPECT_EQ(Values(sample), (std::vector<int>{0, 1, -32768, 32767, 5}));

    // Six 8-bit values are three stereo frames, so index 6 is the first value past the end. After
    // the edit it must repeat the last frame's left value, -5, not the old 4.
    Sample &eight = Make({0, -128, 127, 3, 4, 5}, false, true);
    ASSERT_TRUE(Invert(eight, 0, 0, *m_Song));
    EXPECT_EQ(Values(eight), (std::vector<int>{-1, 127, -128, -4, -5, -6}));
    // The end padding follows the new data.
    EXPECT_EQ(eight.GetSample8()[6], -5);

    Sample empty;
    EXPECT_FALSE(Invert(empty, 0, 0, *m_Song));
}

TEST_F(SampleOps, CrossfadeLoopBlendsThePreLoopAudioIntoTheLoopEnd)
{
    Sample &sample = MakeRamp(20); // frame k holds 10 k
    sample.SetLoopPoints(8, 16, true, false, m_Song->m_CompatFlags);
    PlaybackChannel &voice = Play(sample, 0, 3, ChannelFlag::Loop);
    ASSERT_TRUE(CrossfadeLoop(sample, 4, 0, true, false, *m_Song));
    const std::vector<int> values = Values(sample);
    // The last four loop frames fade from their own value to the frames before the loop start,
    // with own weights 1, 3/4, 1/2, 1/4. Frame 13: 130 x 3/4 + 50 x 1/4 = 110; frame 15: 150 x 1/4
    // + 70 x 3/4 = 90, which leads smoothly into frame 8 with 80. The frames after the loop then
    // fade from the loop's start back to their own: frame 17 is 90 x 3/4 + 170 x 1/4 = 110.
    EXPECT_EQ(std::vector<int>(values.begin() + 12, values.begin() + 16), (std::vector<int>{120, 110, 100, 90}));
    EXPECT_EQ(std::vector<int>(values.begin() + 16, values.end()), (std::vector<int>{80, 110, 140, 170}));
    EXPECT_EQ(values[11], 110);
    EXPECT_EQ(voice.loopEnd, 16u);
    EXPECT_EQ(voice.length, 16u);

    // The fade may not reach before the sample start.
    EXPECT_FALSE(CrossfadeLoop(sample, 9, 0, false, false, *m_Song));
    // The sustain loop is used only when asked, and must be valid.
    EXPECT_FALSE(CrossfadeLoop(sample, 2, 0, false, true, *m_Song));
}

TEST_F(SampleOps, CrossfadeLoopLawBendsTheWeightsAndTruncates)
{
    // Silence before the loop start, -100 at the loop end: square-root weights of the remaining own value.
    Sample &sample = Make({0, 0, 0, 0, 0, -100, -100, -100, -100, -100}, false);
    sample.SetLoopPoints(4, 9, true, false, m_Song->m_CompatFlags);
    // The law 100000 gives square-root weights where 0 gave straight ones. Rounding would yield
    // -87 and -71, so the result also pins truncation towards zero. Frame 9 stays at -100 because
    // the fade after the loop is off.
    ASSERT_TRUE(CrossfadeLoop(sample, 4, 100000, false, false, *m_Song));
    // -100 x sqrt((4 - i) / 4) truncated: -100, -86, -70, -50.
    EXPECT_EQ(Values(sample), (std::vector<int>{0, 0, 0, 0, 0, -100, -86, -70, -50, -100}));
}

TEST_F(SampleOps, MixDownToMonoModes)
{
    struct Case
    {
        int mode, want;
    };
    // The first frame is 100 left, 51 right. Mode 0 averages with rounding, (100 + 51 + 1) >> 1 =
    // 76; modes 1 and 3 keep the left side, 2 and 7 the right.
    for (const Case c : {Case{0, 76}, Case{1, 100}, Case{2, 51}, Case{3, 100}, Case{7, 51}})
    {
        // A new stereo sample is needed for each case, since the mix turns it into mono and a
        // second mix would be refused.
        Sample &sample = Make({100, 51, -3, -4}, true, true);
        PlaybackChannel &voice = Play(sample, 0, 0);
        ASSERT_TRUE(MixDownToMono(sample, *m_Song, c.mode));
        EXPECT_EQ(Values(sample)[0], c.want) << c.mode;
        EXPECT_EQ(sample.m_Flags & SampleFlag::Stereo, 0u);
        EXPECT_EQ(voice.flags & ChannelFlag::Stereo, 0u);
        EXPECT_EQ(sample.m_Length, 2u);
    }
    // (-3 + -5 + 1) >> 1 rounds towards minus infinity.
    Sample &sample = Make({-3, -5}, false, true);
    ASSERT_TRUE(MixDownToMono(sample, *m_Song, 0));
    EXPECT_EQ(Values(sample), (std::vector<int>{-4}));
    EXPECT_FALSE(MixDownToMono(sample, *m_Song, 0));
}

TEST_F(SampleOps, DuplicateToStereoCopiesAndRetargetsVoices)
{
    Sample &sample = Make({1, -2, 3}, false);
    sample.SetLoopPoints(0, 3, true, false, m_Song->m_CompatFlags);
    PlaybackChannel &voice = Play(sample, 0, 1, ChannelFlag::Loop);
    ASSERT_TRUE(DuplicateToStereo(sample, *m_Song));
    EXPECT_EQ(Values(sample), (std::vector<int>{1, 1, -2, -2, 3, 3}));
    EXPECT_EQ(voice.sampleData, sample.GetData());
    EXPECT_EQ(voice.flags & ChannelFlag::Stereo, ChannelFlag::Stereo);
    // The loop wrap buffer holds stereo frames now.
    EXPECT_EQ(sample.GetSample8()[(3 + Sample::WrapLoopOffset + 32) * 2 + 1], 1);

    const void *data = sample.GetData();
    // A sample that is already stereo is refused before anything is replaced: both the buffer
    // address and the values stay the same.
    EXPECT_FALSE(DuplicateToStereo(sample, *m_Song));
    EXPECT_EQ(sample.GetData(), data);
    EXPECT_EQ(Values(sample), (std::vector<int>{1, 1, -2, -2, 3, 3}));
}

TEST_F(SampleOps, EditsWaitForTheAudioThread)
{
    Sample &sample = Make({1, 2, 3});
    std::atomic<bool> inverted{false};
    // Declared outside the locked scope so that it can be joined after the lock is released.
    // Joining while holding the lock would deadlock, because the editor is waiting for it.
    std::thread editor;
    {
        // While the renderer holds the mutex, an edit of the data it reads cannot run.
        AudioCriticalSection renderer;
        editor = std::thread(
            [&]
            {
                Invert(sample, 0, 0, *m_Song);
                inverted = true;
            });
        // Gives the editor a chance to reach the lock. The two checks hold whether or not it has
        // got that far, so the test does not depend on timing.
        std::this_thread::yield();
        EXPECT_FALSE(inverted);
        EXPECT_EQ(Values(sample), (std::vector<int>{1, 2, 3}));
    }
    editor.join();
    EXPECT_TRUE(inverted);
    EXPECT_EQ(Values(sample), (std::vector<int>{-2, -3, -4}));
}
