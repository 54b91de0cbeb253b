/*
 * Checks the loop editing of the sample pane's model without a window: snapping a loop point to a
 * smooth join, switching loops on, typing loop points, and crossfading. Tests set loop fields and
 * flags straight on a sine sample, call the model or SnapLoopPoint, then compare the fields and
 * the number of undo steps. Writing the fields directly makes no undo step, so the counts cover
 * the model's own edits only.
 */
#include "tests/zikdesk/sample/SampleTestSupport.h"

#include "zikdesk/sample/SampleLoopSnap.h"

#include <gtest/gtest.h>

using zik::test::ModelFixture;

namespace
{

// A sine whose period divides 100 frames: every loop point has a smooth join 100 frames away.
Sample &Looped(ModelFixture &f, std::uint32_t start, std::uint32_t end, std::uint32_t length = 10000)
{
    // The points and the flag are set before PrepareLoops, which works from them.
    Sample &sample = f.AddSine(1, length, 100.0);
    sample.m_LoopStart = start;
    sample.m_LoopEnd = end;
    sample.m_Flags |= SampleFlag::Loop;
    sample.PrepareLoops(f.Song().m_CompatFlags);
    return sample;
}

} // namespace

TEST(SampleLoops, SpinsFindTheNextSmoothJoinOrNothing)
{
    struct Case
    {
        LoopPoint point;
        int direction;
        std::uint32_t start, end;
        // Empty means that the search found no join in that direction and the point has to stay.
        std::optional<std::uint32_t> found;
    };
    const Case cases[] = {
        {LoopPoint::LoopStart, -1, 0, 1000, std::nullopt},  // at the start already
        {LoopPoint::LoopStart, +1, 100, 117, std::nullopt}, // a loop of 17 frames has no room
        {LoopPoint::LoopEnd, -1, 100, 116, std::nullopt},
        {LoopPoint::LoopEnd, +1, 1000, 10000, std::nullopt}, // at the sample's end
    };
    for (const Case &c : cases)
    {
        // A new fixture for each case, so no loop or flag carries over from the one before.
        ModelFixture f(MOD_TYPE_IT);
        const Sample &sample = Looped(f, c.start, c.end);
        EXPECT_EQ(SnapLoopPoint(sample, c.point, c.direction), c.found)
            << int(c.point) << " " << c.direction << " " << c.start << ".." << c.end;
    }
    ModelFixture f(MOD_TYPE_IT);
    const Sample &sample = Looped(f, 1000, 3000);
    // The join: the same phase as the other end, a whole period away, with the slope agreeing.
    const auto up = SnapLoopPoint(sample, LoopPoint::LoopStart, +1);
    // Stops the test here on failure, as reading an empty optional below would be undefined.
    ASSERT_TRUE(up);
    EXPECT_GT(*up, 1000u);
    EXPECT_LE(*up, 1100u);
    // The loop is 2000 frames long, a multiple of 100, so a matching join lies at most 100 frames
    // inside either end: 1100 for the start, 2900 for the end.
    const auto down = SnapLoopPoint(sample, LoopPoint::LoopEnd, -1);
    ASSERT_TRUE(down);
    EXPECT_LT(*down, 3000u);
    EXPECT_GE(*down, 2900u);
}

TEST(SampleLoops, FiveClicksOnOneSpinAreOneUndoStep)
{
    ModelFixture f(MOD_TYPE_IT);
    Sample &sample = Looped(f, 1000, 9000);
    const std::uint32_t before = sample.m_LoopStart;
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(f.model.StepLoopPoint(LoopPoint::LoopStart, +1)) << i;
    EXPECT_GT(sample.m_LoopStart, before);
    EXPECT_EQ(f.UndoSteps(1), 1u);
    // Another spin is another step.
    EXPECT_TRUE(f.model.StepLoopPoint(LoopPoint::LoopEnd, -1));
    EXPECT_EQ(f.UndoSteps(1), 2u);
    // The newest step goes first, so this one takes back the loop end and the next all five clicks
    // on the start together.
    EXPECT_TRUE(f.doc.GetSampleUndo().Undo(1));
    EXPECT_TRUE(f.doc.GetSampleUndo().Undo(1));
    EXPECT_EQ(sample.m_LoopStart, before);
}

TEST(SampleLoops, ALoopSwitchedOnWhileEmptyCoversTheSelectionOrTheSample)
{
    ModelFixture f(MOD_TYPE_IT);
    Sample &sample = f.AddSine(1, 5000);
    // Start equal to end is an empty loop even though neither is 0, so the whole sample, 0 to
    // 5000, is taken.
    sample.m_LoopStart = sample.m_LoopEnd = 300;
    EXPECT_TRUE(f.model.SetLoopType(false, 1, {}));
    EXPECT_EQ(sample.m_LoopStart, 0u);
    EXPECT_EQ(sample.m_LoopEnd, 5000u);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::Loop);

    // Switched off and emptied again, because only an empty loop takes its range from the
    // selection.
    sample.m_Flags &= ~SampleFlag::Loop;
    sample.m_LoopStart = sample.m_LoopEnd = 0;
    EXPECT_TRUE(f.model.SetLoopType(false, 2, {100, 400, true}));
    EXPECT_EQ(sample.m_LoopStart, 100u);
    EXPECT_EQ(sample.m_LoopEnd, 400u);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::PingPongLoop);

    // Typed points that cross while the loop is on are refused.
    EXPECT_FALSE(f.model.SetLoopPoints(false, 400, 100, 2));
    // Type 1 is the plain loop, so accepting these points also drops the ping-pong flag left by
    // type 2 above.
    EXPECT_TRUE(f.model.SetLoopPoints(false, 200, 300, 1));
    EXPECT_EQ(sample.m_LoopStart, 200u);
    EXPECT_FALSE(sample.m_Flags & SampleFlag::PingPongLoop);
}

TEST(SampleLoops, CrossfadeNeedsAUsableLoop)
{
    using Start = SamplePaneModel::CrossfadeStart;
    struct Case
    {
        std::uint32_t loopStart, loopEnd;
        bool loopOn;
        std::uint32_t sustainStart, sustainEnd;
        bool sustainOn;
        SampleSelection selection;
        Start expected;
    };
    // A fade needs frames before the loop start. With the loop off, the selection can serve as the
    // loop, under the same rule: 200 to 900 will do, 0 to 500 will not.
    const Case cases[] = {
        {1000, 3000, true, 0, 0, false, {}, Start::Ready},
        {0, 3000, true, 0, 0, false, {}, Start::NoDataBeforeLoop},
        // A switched-off sustain loop is no way out.
        {0, 3000, true, 500, 2000, false, {}, Start::NoDataBeforeLoop},
        {0, 3000, true, 500, 2000, true, {}, Start::Ready},
        {0, 0, false, 0, 0, false, {}, Start::NoLoop},
        {0, 0, false, 0, 0, false, {0, 500, true}, Start::NoLoop},
        {0, 0, false, 0, 0, false, {200, 900, true}, Start::Ready},
    };
    for (const Case &c : cases)
    {
        ModelFixture f(MOD_TYPE_IT);
        Sample &sample = f.AddSine(1, 10000);
        sample.m_LoopStart = c.loopStart;
        sample.m_LoopEnd = c.loopEnd;
        sample.m_SustainStart = c.sustainStart;
        sample.m_SustainEnd = c.sustainEnd;
        sample.m_Flags |= (c.loopOn ? SampleFlag::Loop : 0) | (c.sustainOn ? SampleFlag::SustainLoop : 0);
        EXPECT_EQ(f.model.PrepareCrossfade(c.selection), c.expected) << c.loopStart << ".." << c.loopEnd;
    }
    ModelFixture empty(MOD_TYPE_IT);
    // An empty slot has its own answer, told apart from a sample that merely lacks a loop.
    EXPECT_EQ(empty.model.PrepareCrossfade({}), Start::NoData);
}

TEST(SampleLoops, CrossfadeIsOneStepAndTooShortAFadeNone)
{
    ModelFixture f(MOD_TYPE_IT);
    Sample &sample = Looped(f, 1000, 3000);
    // Ten frames before the loop end. The sample is mono, so the index is also the frame number.
    const std::int16_t before = sample.GetSample16()[2990];
    // 0.05 % of 2000 frames is 1 frame: nothing to fade.
    EXPECT_FALSE(f.model.Crossfade(50, 50000, true, false));
    EXPECT_EQ(f.UndoSteps(1), 0u);
    // The first argument counts thousandths of a percent: 20000 is 20 %, or 400 of the loop's 2000
    // frames. The refused 50 above was 0.05 %, and it left no undo step.
    EXPECT_TRUE(f.model.Crossfade(20000, 50000, true, false));
    EXPECT_EQ(f.UndoSteps(1), 1u);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::Modified);
    EXPECT_TRUE(f.doc.GetSampleUndo().Undo(1));
    EXPECT_EQ(sample.GetSample16()[2990], before);
}
