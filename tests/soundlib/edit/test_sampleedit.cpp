/*
 * Checks the sample edits against values worked out by hand: inserting, removing and cutting
 * frames, fades, centring, silencing, reversing, format changes and the resetting of slot
 * settings. Most tests build a small sample in slot 1, let a voice play it, run one edit and then
 * compare the return value, the data, the loops and cue points, and what the voice now holds. Make
 * refills the same slot, so a second sample in a test replaces the first, and checks on the
 * earlier one have to come before it. The loop arithmetic, the fade curves and the range analysis
 * are called directly, without a song.
 */
#include "tests/soundlib/edit/test_sampleedit_fixture.h"

#include "soundlib/model/Instrument.h"

#include <cmath>

using namespace SampleEdit;

namespace
{
using SampleEditing = SampleEditTest;
} // namespace

TEST_F(SampleEditing, InsertSilentFramesMovesDataLoopsAndCuePoints)
{
    // The ramp holds 10 x frame, so a value tells which old frame it came from.
    Sample &sample = MakeRamp(300);
    sample.SetLoopPoints(100, 200, true, false, m_Song->m_CompatFlags);
    sample.m_CuePoints[0] = 150;
    sample.m_CuePoints[1] = 0;
    // Play copies no loop points, so the loop end of 210 checked below can only have been written
    // by the edit.
    PlaybackChannel &voice = Play(sample, 0, 120, ChannelFlag::Loop);
    ASSERT_EQ(InsertSilentFrames(sample, 10, 0, *m_Song), 310u);
    EXPECT_EQ(sample.m_Length, 310u);
    EXPECT_EQ(sample.m_LoopStart, 110u);
    EXPECT_EQ(sample.m_LoopEnd, 210u);
    EXPECT_EQ(sample.m_CuePoints[0], 160u);
    // A cue point exactly at the insert position moves too: 0 becomes 10.
    EXPECT_EQ(sample.m_CuePoints[1], 10u);
    // Ten inserted zeros are followed by the ramp's own first frame, which is also 0, so the value
    // 10 comes at index 11.
    const std::vector<int> values = Values(sample);
    EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 12),
              (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10}));
    // The last old frame is 299, and 299 x 10 = 2990: nothing fell off the end.
    EXPECT_EQ(values.back(), 2990);
    EXPECT_EQ(voice.sampleData, sample.GetData());
    EXPECT_EQ(voice.loopEnd, 210u);

    Sample &small = Make({1, 2, 3, 4}, false);
    // The third argument is the frame before which the silence goes: with 2, the values 1 and 2
    // stay in front.
    ASSERT_EQ(InsertSilentFrames(small, 2, 2, *m_Song), 6u);
    EXPECT_EQ(Values(small), (std::vector<int>{1, 2, 0, 0, 3, 4}));
    ASSERT_EQ(InsertSilentFrames(small, 1, 6, *m_Song), 7u); // at the end
    // A position equal to the length appends, but one past it is refused. A refused or empty
    // insert returns the length as it stands, so callers see 7 in both of the last two calls.
    EXPECT_EQ(InsertSilentFrames(small, 1, 8, *m_Song), 7u); // beyond it
    EXPECT_EQ(InsertSilentFrames(small, 0, 0, *m_Song), 7u);
    EXPECT_EQ(Values(small), (std::vector<int>{1, 2, 0, 0, 3, 4, 0}));
}

TEST_F(SampleEditing, InsertingIntoAnEmptySampleMakesASilentLoop)
{
    Sample &sample = Slot();
    sample.m_Flags = SampleFlag::SixteenBit;
    // With no frames to move, the insert makes the data itself and sets a loop over the whole of
    // it, 0..5.
    ASSERT_EQ(InsertSilentFrames(sample, 5, 0, *m_Song), 5u);
    EXPECT_EQ(Values(sample), std::vector<int>(5, 0));
    EXPECT_EQ(sample.m_LoopStart, 0u);
    EXPECT_EQ(sample.m_LoopEnd, 5u);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::Loop);
}

TEST_F(SampleEditing, InsertSilentFramesKeepsToTheFrameLimit)
{
    Sample &sample = Make(std::vector<int>(10, 1), false);
    // 10 + (MaxFrames - 9) is one frame over the limit. The refusal returns the old length.
    EXPECT_EQ(InsertSilentFrames(sample, Sample::MaxFrames - 9, 0, *m_Song), 10u);
    // In 32 bits 10 + 0xFFFFFFFF wraps round to 9, so a limit test on the plain sum would let this
    // through.
    EXPECT_EQ(InsertSilentFrames(sample, 0xFFFFFFFF, 0, *m_Song), 10u);
    EXPECT_EQ(SetLength(sample, Sample::MaxFrames + 1, *m_Song), 10u);
    EXPECT_EQ(Values(sample), std::vector<int>(10, 1));

    Sample &empty = Slot();
    empty.ResetToDefaults(MOD_TYPE_IT);
    // The limit itself is still allowed: an empty sample can take exactly MaxFrames.
    EXPECT_EQ(InsertSilentFrames(empty, Sample::MaxFrames, 0, *m_Song), Sample::MaxFrames);
    EXPECT_NE(empty.GetData(), nullptr);
    empty.FreeData();
}

TEST(SampleLoopRemoval, AdjustLoopForRemoval)
{
    struct Case
    {
        // Ranges and loops are half-open: end and loopEnd are the first frame after them. The want
        // fields are the loop expected after the removal, with 0, 0 for a loop that is dropped.
        uint32_t first, end, start, loopEnd, wantStart, wantEnd;
    };
    const Case cases[] = {
        {50, 150, 100, 300, 50, 200},   // covers the loop start
        {100, 120, 50, 300, 50, 280},   // inside the loop
        {400, 500, 50, 300, 50, 300},   // after the loop
        {250, 300, 100, 250, 100, 250}, // starts right at the loop end
        {200, 251, 100, 250, 100, 200}, // cuts the loop end
        {200, 250, 100, 250, 100, 200}, // ends with the loop
        {0, 50, 60, 100, 10, 50},       // before the loop
        {0, 50, 50, 53, 0, 3},          // a 3-frame loop stays
        {0, 50, 50, 52, 0, 0},          // a 2-frame loop goes
        {40, 60, 50, 55, 0, 0},         // the whole loop is removed
        {50, 55, 50, 55, 0, 0},         // exactly the loop
        {900, 1000, 50, 950, 50, 900},  // the tail
    };
    for (const Case &c : cases)
    {
        // The function changes the points in place, so it gets copies and the table stays intact
        // for the failure messages.
        uint32_t start = c.start, end = c.loopEnd;
        // The last argument is the length after the removal, taken from a sample of 1000 frames:
        // removing 900..1000 leaves 900, which is where the loop end of the last case lands.
        AdjustLoopForRemoval(c.first, c.end, start, end, 1000 - (c.end - c.first));
        EXPECT_EQ(start, c.wantStart) << c.first << ".." << c.end << " from " << c.start << ".." << c.loopEnd;
        EXPECT_EQ(end, c.wantEnd) << c.first << ".." << c.end << " from " << c.start << ".." << c.loopEnd;
    }
}

TEST_F(SampleEditing, RemoveRangeMovesDataLoopsCuePointsAndVoices)
{
    // The 8-bit ramp steps by 1, so the values are the old frame numbers.
    Sample &sample = MakeRamp(10, false);
    sample.SetLoopPoints(2, 8, true, true, m_Song->m_CompatFlags);
    sample.SetSustainLoopPoints(1, 3, true, false, m_Song->m_CompatFlags);
    sample.m_CuePoints[0] = 7;
    sample.m_CuePoints[1] = 4;
    // The voice starts on frame 9, beyond the place where the loop will end, so the edit has to
    // move it.
    PlaybackChannel &voice = Play(sample, 0, 9, ChannelFlag::Loop | ChannelFlag::KeyOff);
    const void *data = sample.GetData();

    ASSERT_EQ(RemoveRange(sample, 3, 6, *m_Song), 7u);
    EXPECT_EQ(Values(sample), (std::vector<int>{0, 1, 2, 6, 7, 8, 9}));
    // The shorter data were built in a new buffer, which the voice follows.
    EXPECT_NE(sample.GetData(), data);
    EXPECT_EQ(voice.sampleData, sample.GetData());
    EXPECT_EQ(sample.m_LoopStart, 2u);
    // Three frames go from inside the loop: the end drops from 8 to 5, while the start at 2 lies
    // before the range and stays.
    EXPECT_EQ(sample.m_LoopEnd, 5u);
    EXPECT_EQ(sample.m_Flags & (SampleFlag::Loop | SampleFlag::PingPongLoop),
              SampleFlag::Loop | SampleFlag::PingPongLoop);
    // The sustain loop shrank to 1..3 of 7 frames, 2 frames: it is gone with its flags.
    EXPECT_EQ(sample.m_SustainEnd, 0u);
    EXPECT_EQ(sample.m_Flags & (SampleFlag::SustainLoop | SampleFlag::PingPongSustain), 0);
    // This cue point lay after the range and moves back by its 3 frames: 7 becomes 4.
    EXPECT_EQ(sample.m_CuePoints[0], 4u);
    EXPECT_EQ(sample.m_CuePoints[1], 4u); // inside the removed range: stays
    // A looping voice plays up to the loop end, so its length is 5 and not the sample's 7. Its old
    // frame 9 lies past that, and it goes back to the loop start, 2.
    EXPECT_EQ(voice.length, 5u);
    EXPECT_EQ(Frame(voice), 2u);

    // An empty range removes nothing and returns the current length.
    EXPECT_EQ(RemoveRange(sample, 5, 5, *m_Song), 7u);
    EXPECT_EQ(RemoveRange(sample, 3, 100, *m_Song), 3u); // the end is lowered to the length
    EXPECT_EQ(Values(sample), (std::vector<int>{0, 1, 2}));

    // Removing everything leaves no data for the voices to play.
    EXPECT_EQ(RemoveRange(sample, 0, 3, *m_Song), 0u);
    EXPECT_EQ(sample.GetData(), nullptr);
    EXPECT_EQ(voice.sampleData, nullptr);
    EXPECT_EQ(voice.length, 0u);

    Sample &looped = MakeRamp(400);
    looped.SetLoopPoints(100, 300, true, false, m_Song->m_CompatFlags);
    ASSERT_EQ(RemoveRange(looped, 50, 150, *m_Song), 300u);
    // The range covers the loop start, which falls to the range's first frame, 50. The end loses
    // the full 100 frames: 300 becomes 200.
    EXPECT_EQ(looped.m_LoopStart, 50u);
    EXPECT_EQ(looped.m_LoopEnd, 200u);
    // Frame 50 now holds what was frame 150, the first one after the removed range.
    EXPECT_EQ(Values(looped)[50], 1500);
}

TEST_F(SampleEditing, SetLengthCutsAndExtends)
{
    // In this 8-bit stereo ramp the left value is the frame number and the right one is 100 more,
    // so swapped or split channels would show up.
    Sample &sample = MakeRamp(10, false, true);
    sample.SetLoopPoints(2, 8, true, false, m_Song->m_CompatFlags);
    PlaybackChannel &voice = Play(sample, 0, 6);
    ASSERT_EQ(SetLength(sample, 4, *m_Song), 4u);
    EXPECT_EQ(Values(sample), (std::vector<int>{0, 100, 1, 101, 2, 102, 3, 103}));
    // The loop end is lowered from 8 to the new length.
    EXPECT_EQ(sample.m_LoopEnd, 4u);
    EXPECT_EQ(voice.sampleData, sample.GetData());
    EXPECT_EQ(voice.length, 4u);
    // The voice does not loop and stood on frame 6, past the new end, so it starts again from 0.
    EXPECT_EQ(Frame(voice), 0u);

    ASSERT_EQ(SetLength(sample, 5, *m_Song), 5u);
    // Growing adds a silent frame, with a zero for both channels, and does not bring back the
    // frame cut off before.
    EXPECT_EQ(Values(sample), (std::vector<int>{0, 100, 1, 101, 2, 102, 3, 103, 0, 0}));
    EXPECT_EQ(SetLength(sample, 5, *m_Song), 5u);

    // Length 0 drops the data altogether: the voice's pointer is cleared with it, and the loop
    // flag goes too.
    ASSERT_EQ(SetLength(sample, 0, *m_Song), 0u);
    EXPECT_EQ(sample.GetData(), nullptr);
    EXPECT_EQ(voice.sampleData, nullptr);
    EXPECT_EQ(sample.m_Flags & SampleFlag::Loop, 0);
}

TEST(SampleFadeCurves, MapTheEndsAndShapeTheMiddle)
{
    const double pi = std::acos(-1.0);
    // The expected values at 0.5, by curve number: x, x squared, the square root, log10(1 + 99x) /
    // 2, sin(x pi / 2) and a raised cosine.
    const double middles[] = {0.5, 0.25, std::sqrt(0.5), std::log10(50.5) / 2, std::sin(pi / 4), 0.5};
    for (int curve = 0; curve < 6; curve++)
    {
        const FadeCurveFunction f = GetFadeCurve(curve);
        EXPECT_NEAR(f(0.0), 0.0, 1e-12) << curve;
        EXPECT_NEAR(f(1.0), 1.0, 1e-12) << curve;
        EXPECT_NEAR(f(0.5), middles[curve], 1e-12) << curve;
    }
    // A number past the last curve gives the linear one instead of failing.
    EXPECT_DOUBLE_EQ(GetFadeCurve(6)(0.3), 0.3);
    // At 0.5 the cosine curve equals the linear one, so a quarter is needed to tell them apart: it
    // gives about 0.146 and not 0.25.
    EXPECT_NEAR(GetFadeCurve(5)(0.25), (std::cos(1.25 * pi) + 1) / 2, 1e-12);
}

TEST_F(SampleEditing, AmplifyFadesAlongTheCurve)
{
    Sample &sample = Make(std::vector<int>(100, 1000));
    // First and end are both 0, which selects the whole sample. The gain at frame i is i / 100, so
    // the last frame gets 0.99 and gives 990: the end gain is never quite reached.
    ASSERT_TRUE(Amplify(sample, 0, 0, true, 0, *m_Song, 0.0, 1.0));
    std::vector<int> values = Values(sample);
    for (int i : {0, 1, 33, 50, 99})
    {
        EXPECT_EQ(values[i], 10 * i) << i; // linear fade-in
    }

    // Without the direction flag the curve sits at the end: 1 - ((n - i) / n)^2.
    Sample &square = Make(std::vector<int>(100, 1000));
    ASSERT_TRUE(Amplify(square, 0, 0, false, 1, *m_Song, 0.0, 1.0));
    values = Values(square);
    EXPECT_EQ(values[0], 0);
    // With n = 100 and i = 50 this is 1 - 0.5^2 = 0.75, hence 750. Frame 90 gives 1 - 0.1^2 =
    // 0.99.
    EXPECT_EQ(values[50], 750);
    EXPECT_EQ(values[90], 990);

    // Equal gains multiply by curve(gain), rounded half away from zero and saturated.
    Sample &loud = Make({10000, -10000, 3, -3, 1});
    // Curve 1 squares the gain of 2.0 to 4, so 3 becomes 12 and 10000 would be 40000, which is
    // held at 32767. The range ends before frame 4, whose value 1 stays.
    ASSERT_TRUE(Amplify(loud, 0, 4, true, 1, *m_Song, 2.0, 2.0));
    EXPECT_EQ(Values(loud), (std::vector<int>{32767, -32768, 12, -12, 1}));
    Sample &eight = Make({3, -3, 100}, false);
    ASSERT_TRUE(Amplify(eight, 2, 2, true, 0, *m_Song, 0.5, 0.5)); // first = end: the whole sample
    // 3 x 0.5 = 1.5 rounds to 2 and -1.5 to -2, away from zero on both sides.
    EXPECT_EQ(Values(eight), (std::vector<int>{2, -2, 50}));

    // A range of a single frame is refused, and so is a sample without data.
    EXPECT_FALSE(Amplify(eight, 1, 2, true, 0, *m_Song, 0.5, 0.5));
    Sample empty;
    EXPECT_FALSE(Amplify(empty, 0, 0, true, 0, *m_Song, 1.0, 1.0));
}

TEST(SampleAnalysis, AnalyzeRange)
{
    const int16_t values16[] = {16384, -32768, 0, 0};
    const RangeAnalysis a = AnalyzeRange16(values16, 4);
    EXPECT_DOUBLE_EQ(a.maximum, 0.5);
    EXPECT_DOUBLE_EQ(a.minimum, -1.0);
    // The offset is the correction to add, the mean with its sign turned: the values sum to
    // -16384, the mean is -4096, and 4096 / 32768 = 0.125.
    EXPECT_DOUBLE_EQ(a.offset, 0.125);
    const int8_t values8[] = {64};
    // 8-bit values are scaled by 128 where 16-bit ones are scaled by 32768, so 64 is half of full
    // scale.
    const RangeAnalysis b = AnalyzeRange8(values8, 1);
    EXPECT_DOUBLE_EQ(b.maximum, 0.5);
    EXPECT_DOUBLE_EQ(b.minimum, 0.5);
    EXPECT_DOUBLE_EQ(b.offset, -0.5);
    // A count of 0 gives zeros and must not divide by the count.
    const RangeAnalysis none = AnalyzeRange8(values8, 0);
    EXPECT_EQ(none.maximum, 0.0);
    EXPECT_EQ(none.minimum, 0.0);
    EXPECT_EQ(none.offset, 0.0);
}

TEST_F(SampleEditing, RemoveDCOffsetCentresAndNormalises)
{
    Sample &centred = Make({100, -100, 50, -50});
    centred.m_GlobalVolume = 40;
    // The mean is already 0, so nothing is changed: the quiet peak of 100 is not normalised and
    // the global volume stays.
    EXPECT_EQ(RemoveDCOffset(centred, 0, 0, *m_Song), 0.0);
    EXPECT_EQ(Values(centred), (std::vector<int>{100, -100, 50, -50}));
    EXPECT_EQ(centred.m_GlobalVolume, 40);

    // 1000..3000: offset -2000, peak 1000 after centring; the global volume compensates (IT).
    Sample &sample = Make({1000, 3000});
    sample.m_GlobalVolume = 32;
    Instrument instrument;
    instrument.m_GlobalVolume = 48;
    PlaybackChannel &plain = Play(sample, 0, 0);
    PlaybackChannel &withInstrument = Play(sample, 1, 0);
    withInstrument.instrument = &instrument;
    // The return value is the shift as a fraction of full scale. The data become -1000 and 1000
    // and are then scaled by 32.768, where the positive peak, 32768, is held at 32767.
    EXPECT_DOUBLE_EQ(RemoveDCOffset(sample, 0, 0, *m_Song), -2000.0 / 32768);
    EXPECT_EQ(Values(sample), (std::vector<int>{-32768, 32767}));
    EXPECT_EQ(sample.m_GlobalVolume, 1); // round(32 x 1000 / 32768)
    EXPECT_EQ(plain.instrumentVolume, 1);
    // The instrument's volume of 48 out of 64 scales the sample's: 48 x 1 / 64 = 0.75, cut to 0.
    EXPECT_EQ(withInstrument.instrumentVolume, 0);
    // Make sets the global volume back to 64, so the same edit now gives 64 x 1000 / 32768 = 1.95,
    // rounded to 2. With the instrument that is 48 x 2 / 64 = 1.5, cut to 1.
    Make({1000, 3000});
    RemoveDCOffset(sample, 0, 0, *m_Song);
    EXPECT_EQ(sample.m_GlobalVolume, 2);
    EXPECT_EQ(withInstrument.instrumentVolume, 1);

    // Only part of the sample, or a format without sample global volume: the volume stays.
    Sample &part = Make({1000, 3000, 0});
    RemoveDCOffset(part, 0, 2, *m_Song);
    EXPECT_EQ(Values(part), (std::vector<int>{-32768, 32767, 0}));
    EXPECT_EQ(part.m_GlobalVolume, 64);
    m_Song->InitializeForType(MOD_TYPE_XM);
    // Make still resets the sample with the IT defaults, so only the song's type can be what keeps
    // the volume at 64 here.
    Sample &xm = Make({10, 30}, false);
    EXPECT_DOUBLE_EQ(RemoveDCOffset(xm, 0, 0, *m_Song), -20.0 / 128);
    // The mean is 20, which leaves -10 and 10. Scaled by 12.8 they reach -128 and 128, and the
    // latter is held at 127.
    EXPECT_EQ(Values(xm), (std::vector<int>{-128, 127}));
    EXPECT_EQ(xm.m_GlobalVolume, 64);
}

TEST_F(SampleEditing, RemoveDCOffsetOfAConstantSignalLeavesSilence)
{
    // After centring the peak is 0, so there is nothing to scale by, and the global volume must
    // not be turned down to 0 with it.
    Sample &sample = Make({500, 500, 500});
    EXPECT_DOUBLE_EQ(RemoveDCOffset(sample, 0, 0, *m_Song), -500.0 / 32768);
    EXPECT_EQ(Values(sample), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(sample.m_GlobalVolume, 64);
}

TEST_F(SampleEditing, SilenceRangeDrawsALineBetweenTheOuterValues)
{
    struct Case
    {
        uint32_t first, end;
        std::vector<int> want;
    };
    const Case cases[] = {
        {1, 5, {5, 100, 97, 94, 90, 7}}, // 100 to 90, truncated towards zero
        {3, 6, {5, 100, -7, 33, 17, 0}}, // reaching the end: down to silence
        {0, 2, {0, 100, -7, 33, 90, 7}}, // from the start: up from silence
        {2, 3, {5, 100, -7, 33, 90, 7}}, // one frame keeps its value
        {0, 10, {0, 0, 0, 0, 0, 0}},     // the whole sample
    };
    for (const Case &c : cases)
    {
        Sample &sample = Make({5, 100, -7, 33, 90, 7}, false);
        ASSERT_TRUE(SilenceRange(sample, c.first, c.end, *m_Song));
        EXPECT_EQ(Values(sample), c.want) << c.first << ".." << c.end;
    }
    Sample &stereo = Make({10, -10, 20, -20, 30, -30, 40, -40}, true, true);
    ASSERT_TRUE(SilenceRange(stereo, 1, 4, *m_Song));
    // The range reaches the end, so both channels fall to 0, each on its own line: 20, 10, 0 and
    // -20, -10, 0.
    EXPECT_EQ(Values(stereo), (std::vector<int>{10, -10, 20, -20, 10, -10, 0, 0}));
    EXPECT_FALSE(SilenceRange(stereo, 4, 4, *m_Song));
}

TEST_F(SampleEditing, ReverseSwapsWholeFrames)
{
    Sample &mono = Make({1, 2, 3, 4, 5}, false);
    ASSERT_TRUE(Reverse(mono, 1, 4, *m_Song));
    EXPECT_EQ(Values(mono), (std::vector<int>{1, 4, 3, 2, 5}));
    // A single frame has nothing to swap with, so the edit reports that it changed nothing.
    EXPECT_FALSE(Reverse(mono, 1, 2, *m_Song));

    Sample &stereo = Make({1, -1, 2, -2, 3, -3, 4, -4}, true, true);
    ASSERT_TRUE(Reverse(stereo, 0, 0, *m_Song));
    EXPECT_EQ(Values(stereo), (std::vector<int>{4, -4, 3, -3, 2, -2, 1, -1}));
    // The padding before the data repeats the new first frame.
    EXPECT_EQ(stereo.GetSample16()[-2], 4);
}

TEST_F(SampleEditing, FlipSignBitSwapsSignedAndUnsigned)
{
    Sample &eight = Make({0, -128, 127}, false);
    ASSERT_TRUE(FlipSignBit(eight, 0, 0, *m_Song));
    // Only the top bit changes: 127 is 0x7F and becomes 0xFF, which reads as -1.
    EXPECT_EQ(Values(eight), (std::vector<int>{-128, 0, -1}));
    Sample &sixteen = Make({0, 1, 2});
    ASSERT_TRUE(FlipSignBit(sixteen, 1, 2, *m_Song));
    // 1 becomes 0x8001, which is -32767. One frame is enough of a range here, unlike for Reverse.
    EXPECT_EQ(Values(sixteen), (std::vector<int>{0, -32767, 2}));
}

TEST_F(SampleEditing, StereoSeparation)
{
    struct Case
    {
        double percent;
        std::vector<int> want;
    };
    const Case cases[] = {
        {100.0, {1000, -1000, 300, 100}},
        {0.0, {0, 0, 200, 200}},
        {200.0, {2000, -2000, 400, 0}},
    };
    for (const Case &c : cases)
    {
        Sample &sample = Make({1000, -1000, 300, 100}, true, true);
        ASSERT_TRUE(StereoSeparation(sample, 0, 2, *m_Song, c.percent));
        EXPECT_EQ(Values(sample), c.want) << c.percent;
    }
    Sample &eight = Make({100, -100}, false, true);
    ASSERT_TRUE(StereoSeparation(eight, 0, 1, *m_Song, 200.0));
    // The doubled difference would be 200 and -200, so both sides are held at the 8-bit limits.
    EXPECT_EQ(Values(eight), (std::vector<int>{127, -128}));
    EXPECT_FALSE(StereoSeparation(eight, 1, 1, *m_Song, 200.0));
    Sample &mono = Make({1, 2});
    EXPECT_FALSE(StereoSeparation(mono, 0, 2, *m_Song, 50.0));
}

TEST_F(SampleEditing, WidenTo16Bit)
{
    Sample &sample = Make({-128, 1, 127}, false);
    PlaybackChannel &voice = Play(sample, 0, 1);
    ASSERT_TRUE(WidenTo16Bit(sample, *m_Song));
    // Values are multiplied by 256, so the 8-bit maximum of 127 becomes 32512 and not 32767.
    EXPECT_EQ(Values(sample), (std::vector<int>{-32768, 256, 32512}));
    EXPECT_TRUE(sample.m_Flags & SampleFlag::SixteenBit);
    EXPECT_EQ(voice.sampleData, sample.GetData());
    // The voice has its own copy of the format flag, which has to change together with its data
    // pointer.
    EXPECT_EQ(voice.flags & ChannelFlag::Sample16Bit, ChannelFlag::Sample16Bit);
    EXPECT_FALSE(WidenTo16Bit(sample, *m_Song));
}

TEST_F(SampleEditing, ResetSampleSettingsCoversTheChosenSlots)
{
    // Slots 4 and 5 are filled as well but lie beyond the song's sample count, which shows how far
    // a reset reaches.
    m_Song->m_NumSamples = 3;
    auto dirty = [&]
    {
        for (int slot = 1; slot <= 5; slot++)
        {
            Sample &sample = m_Song->m_Samples[slot];
            sample.m_VibratoType = sample.m_VibratoSweep = sample.m_VibratoDepth = sample.m_VibratoRate = 9;
            sample.m_Flags = SampleFlag::Panning | 0x8000 | SampleFlag::Loop;
            sample.m_Panning = 3;
            sample.m_Volume = 4;
            sample.m_GlobalVolume = 5;
            sample.m_C5Rate = 44100;
            sample.m_FileName[0] = 'f';
            m_Song->SetSampleName(SAMPLEINDEX(slot), "name");
        }
    };
    dirty();
    // With 0 and -1 as the slots, the reset covers 1 up to m_NumSamples, here 3. Mode 0 restores
    // vibrato, panning and volumes but keeps the loop flag, the rate and the name.
    ResetSampleSettings(*m_Song, 0, 0, -1);
    for (int slot = 1; slot <= 3; slot++)
    {
        const Sample &sample = m_Song->m_Samples[slot];
        EXPECT_EQ(sample.m_VibratoRate, 0) << slot;
        EXPECT_EQ(sample.m_Flags, SampleFlag::Loop) << slot;
        EXPECT_EQ(sample.m_Panning, 128);
        EXPECT_EQ(sample.m_Volume, 256);
        EXPECT_EQ(sample.m_GlobalVolume, 64);
        EXPECT_EQ(sample.m_C5Rate, 44100u);
        EXPECT_EQ(m_Song->GetSampleName(SAMPLEINDEX(slot)), "name");
    }
    EXPECT_EQ(m_Song->m_Samples[4].m_VibratoRate, 9);

    dirty();
    // Mode 1 also resets the rate and clears both names. A slot range that is given is used as it
    // is, even past m_NumSamples.
    ResetSampleSettings(*m_Song, 1, 5, 4); // the lower slot is the start
    EXPECT_EQ(m_Song->m_Samples[3].m_C5Rate, 44100u);
    for (int slot : {4, 5})
    {
        EXPECT_EQ(m_Song->m_Samples[slot].m_C5Rate, 8363u);
        EXPECT_EQ(m_Song->m_Samples[slot].m_FileName[0], 0);
        EXPECT_EQ(m_Song->GetSampleName(SAMPLEINDEX(slot)), "");
        EXPECT_EQ(m_Song->m_Samples[slot].m_Volume, 256);
    }

    dirty();
    // Mode 2 clears the vibrato only: the volume of 4 stays.
    ResetSampleSettings(*m_Song, 2, 2, 2);
    EXPECT_EQ(m_Song->m_Samples[2].m_VibratoDepth, 0);
    EXPECT_EQ(m_Song->m_Samples[2].m_Volume, 4);
    EXPECT_EQ(m_Song->m_Samples[1].m_VibratoDepth, 9);

    // Slot 1 still has the values of the last dirty call, since mode 2 touched slot 2 alone. An
    // unknown mode changes nothing.
    ResetSampleSettings(*m_Song, 3, 1, 5);
    EXPECT_EQ(m_Song->m_Samples[1].m_VibratoDepth, 9);
}
