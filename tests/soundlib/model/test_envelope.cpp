/*
 * Checks how an envelope is read, repaired and converted between module types. ValueAt
 * interpolates between the points, Sanitize brings ticks, values and indices into order, and
 * Convert adjusts loops and flags for the target. Loop, sustain and release positions are indices
 * into the points, so inserting a point or moving a tick changes what they refer to.
 */
#include "soundlib/model/Envelope.h"

#include <gtest/gtest.h>

namespace
{

// Points are stored exactly as given, even out of order, so a test can supply damaged data. Only
// the On flag is set; the tests add the others.
Envelope MakeEnvelope(std::initializer_list<EnvelopePoint> points)
{
    Envelope envelope;
    envelope.assign(points);
    envelope.m_Flags = EnvelopeFlag::On;
    return envelope;
}

} // namespace

TEST(Envelope, ValueAtInterpolatesBetweenPoints)
{
    const Envelope envelope = MakeEnvelope({{0, 0}, {10, 64}, {20, 16}});
    struct Case
    {
        uint32_t tick;
        int32_t range;
        int32_t value;
    };
    // Point values run up to 64 and are scaled to the requested range. Scaling has to happen
    // before rounding: 0.3 x 65536 gives 19660, while rounding to 19 of 64 first would give 19456.
    // Past the last point its value is held.
    const Case cases[] = {
        {0, 64, 0},   {5, 64, 32},  {10, 64, 64},  {15, 64, 40},
        {20, 64, 16}, {99, 64, 16}, {5, 256, 128}, {3, 65536, 19660}, // 0.3 of the way, at full resolution
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(envelope.ValueAt(c.tick, c.range), c.value) << c.tick << " " << c.range;
    }
    EXPECT_EQ(Envelope{}.ValueAt(5, 64), 0);
}

TEST(Envelope, ValueAtBeforeAFirstPointThatIsNotAtTickZero)
{
    // Loaded data may start late; the envelope then rises from zero.
    const Envelope envelope = MakeEnvelope({{10, 64}});
    EXPECT_EQ(envelope.ValueAt(5, 64), 32);
    EXPECT_EQ(envelope.ValueAt(10, 64), 64);
    EXPECT_EQ(envelope.ValueAt(30, 64), 64);
}

TEST(Envelope, SanitizeOrdersTicksAndClampsIndices)
{
    // The first tick is forced to 0 and its value 70 is capped at 64. Tick 12 lies before its
    // predecessor and is raised to 20. Indices past the last point become 2.
    Envelope envelope = MakeEnvelope({{5, 70}, {20, 10}, {12, 30}});
    envelope.m_LoopStart = 9;
    envelope.m_LoopEnd = 7;
    envelope.m_SustainStart = 1;
    envelope.m_SustainEnd = 200;
    envelope.m_ReleaseNode = 4;
    envelope.Sanitize();

    EXPECT_EQ(envelope[0], (EnvelopePoint{0, 64}));
    EXPECT_EQ(envelope[1].m_Tick, 20);
    EXPECT_EQ(envelope[2].m_Tick, 20);
    EXPECT_EQ(envelope.m_LoopEnd, 2);
    EXPECT_EQ(envelope.m_LoopStart, 2);
    EXPECT_EQ(envelope.m_SustainStart, 1);
    EXPECT_EQ(envelope.m_SustainEnd, 2);
    EXPECT_EQ(envelope.m_ReleaseNode, 2);

    // The marker for a missing release node must survive the limiting of indices.
    Envelope noRelease = MakeEnvelope({{0, 1}});
    noRelease.Sanitize();
    EXPECT_EQ(noRelease.m_ReleaseNode, Envelope::NoReleaseNode);
}

TEST(Envelope, ConvertFromXMEndsTheLoopOnAnInterpolatedPoint)
{
    Envelope envelope = MakeEnvelope({{0, 0}, {10, 40}, {20, 60}});
    envelope.m_Flags |= EnvelopeFlag::Loop;
    envelope.m_LoopStart = 0;
    envelope.m_LoopEnd = 2;
    envelope.Convert(MOD_TYPE_XM, MOD_TYPE_IT);
    ASSERT_EQ(envelope.size(), 4u);
    // The new point lies one tick before the old loop end: 40 + 20 x 9 / 10 = 58. It takes index
    // 2, so m_LoopEnd keeps its number but now refers to this point.
    EXPECT_EQ(envelope[2], (EnvelopePoint{19, 58}));
    EXPECT_EQ(envelope.m_LoopEnd, 2);

    // No room for a point between the last two: the loop end moves back one point instead.
    Envelope tight = MakeEnvelope({{0, 0}, {10, 40}, {11, 60}});
    tight.m_Flags |= EnvelopeFlag::Loop;
    tight.m_LoopEnd = 2;
    tight.Convert(MOD_TYPE_XM, MOD_TYPE_IT);
    EXPECT_EQ(tight.size(), 3u);
    EXPECT_EQ(tight.m_LoopEnd, 1);
}

TEST(Envelope, ConvertFromXMDropsASustainPointBehindTheLoop)
{
    Envelope envelope = MakeEnvelope({{0, 0}, {10, 40}, {20, 60}});
    envelope.m_Flags |= EnvelopeFlag::Loop | EnvelopeFlag::Sustain;
    envelope.m_LoopEnd = 1;
    // The sustain point lies after the loop end, where a looping envelope never arrives, so the
    // flag is removed.
    envelope.m_SustainStart = envelope.m_SustainEnd = 2;
    envelope.m_ReleaseNode = 1;
    envelope.Convert(MOD_TYPE_XM, MOD_TYPE_NATIVE);
    EXPECT_FALSE(envelope.m_Flags & EnvelopeFlag::Sustain);
    EXPECT_EQ(envelope.m_ReleaseNode, 1);
}

TEST(Envelope, ConvertToXM)
{
    // Going to XM, the loop end moves one tick later, from 20 to 21. The last point already has
    // the highest 16-bit tick and must not wrap to 0.
    Envelope envelope = MakeEnvelope({{0, 0}, {10, 40}, {20, 60}, {0xFFFF, 1}});
    envelope.m_Flags |= EnvelopeFlag::Loop | EnvelopeFlag::Carry;
    envelope.m_LoopStart = 0;
    envelope.m_LoopEnd = 2;
    envelope.m_SustainStart = 0;
    envelope.m_SustainEnd = 1;
    envelope.m_ReleaseNode = 1;
    envelope.Convert(MOD_TYPE_IT, MOD_TYPE_XM);
    EXPECT_EQ(envelope[1].m_Tick, 10);
    EXPECT_EQ(envelope[2].m_Tick, 21);
    EXPECT_EQ(envelope[3].m_Tick, 0xFFFF);
    // The start joins the end because XM has a single sustain point. Carry and the release node
    // are dropped too.
    EXPECT_EQ(envelope.m_SustainStart, 1);
    EXPECT_EQ(envelope.m_Flags, EnvelopeFlag::On | EnvelopeFlag::Loop);
    EXPECT_EQ(envelope.m_ReleaseNode, Envelope::NoReleaseNode);
}

TEST(Envelope, ConvertIgnoresLoopIndicesBeyondThePoints)
{
    Envelope envelope = MakeEnvelope({{0, 0}, {10, 40}});
    envelope.m_Flags |= EnvelopeFlag::Loop;
    // An index of 200 with two points must neither insert a point nor shift a tick, in either
    // direction.
    envelope.m_LoopEnd = 200;
    envelope.Convert(MOD_TYPE_XM, MOD_TYPE_IT);
    EXPECT_EQ(envelope.size(), 2u);
    envelope.Convert(MOD_TYPE_IT, MOD_TYPE_XM);
    EXPECT_EQ(envelope[1].m_Tick, 10);
}
