// The envelope editor's rules without a window: coordinates, point and marker edits, scaling and the texts.

#include "zikdesk/instrument/EnvelopeEdit.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace EnvelopeEdit;

// Sets the points only; flags and markers stay as a new Envelope has them, so a test sets those it
// needs.
Envelope Points(std::initializer_list<EnvelopePoint> points)
{
    Envelope envelope;
    envelope.assign(points);
    return envelope;
}

std::vector<int> Ticks(const Envelope &envelope)
{
    std::vector<int> ticks;
    for (const EnvelopePoint &p : envelope)
        ticks.push_back(p.m_Tick);
    return ticks;
}

TEST(EnvelopeEditRules, CoordinatesMapBothWays)
{
    // Zoom 4, first point centred at x 4, no scroll, 65 rows: tick 10 lies at 10 x 4 + 4 = 44. The
    // values 0 to 64 get one row each, counted from the bottom, so value and y add up to 64.
    const Geometry g{4.0f, 4, 0, 65};
    EXPECT_EQ(TickToX(g, 10), 44);
    EXPECT_EQ(ScreenToTick(g, 44), 10);
    EXPECT_EQ(ScreenToTick(g, 46), 11); // 10.5 rounds away from zero
    // Left of the first point's centre every x is tick 0, even with the view scrolled.
    EXPECT_EQ(ScreenToTick(g, 3), 0);
    EXPECT_EQ(ScreenToTick(g, -1000), 0);
    // With a scroll of 8, x -5 is 3 in the graph's own coordinates, still left of the centre at 4.
    EXPECT_EQ(ScreenToTick({4.0f, 4, 8, 65}, -5), 0);
    EXPECT_EQ(ValueToY(g, 64), 0);
    EXPECT_EQ(ValueToY(g, 0), 64);
    EXPECT_EQ(ScreenToValue(g, 0), 64);
    EXPECT_EQ(ScreenToValue(g, 64), 0);
    EXPECT_EQ(ScreenToValue(g, 1000), 0);
    EXPECT_EQ(ScreenToValue(g, -1000), 64);
    // The value scale spans the height less one row, which is zero here; the result must still be
    // 0 above, on and below that row.
    for (int y : {-5, 0, 7})
        EXPECT_EQ(ScreenToValue({4.0f, 4, 0, 1}, y), 0) << y;
}

TEST(EnvelopeEditRules, NearestPointPrefersXThenYThenTheLowerIndex)
{
    const Geometry g{4.0f, 4, 0, 65};
    const Envelope envelope = Points({{0, 0}, {10, 64}, {10, 0}, {20, 32}});
    // Points 1 and 2 share tick 10, so x ties and y decides: y 0 is value 64, point 1, and y 64 is
    // value 0, point 2.
    EXPECT_EQ(FindNearestPoint(envelope, g, TickToX(g, 10), 0), 1);
    EXPECT_EQ(FindNearestPoint(envelope, g, TickToX(g, 10), 64), 2);
    // Tick 17 is 3 away from point 3 and 7 away from point 2. The smaller x distance wins,
    // although point 2 lies exactly at this y.
    EXPECT_EQ(FindNearestPoint(envelope, g, TickToX(g, 17), 64), 3);
    EXPECT_EQ(FindNearestPoint(Envelope(), g, 0, 0), -1);
}

TEST(EnvelopeEditRules, ScrollWidthAndZoomLimits)
{
    EXPECT_EQ(ScrollWidth(Envelope(), 4.0f), 8); // (0 + 2) x zoom
    EXPECT_EQ(ScrollWidth(Points({{0, 0}, {30, 0}}), 2.5f), 80);
    EXPECT_EQ(ClampZoom(1.0f), kMinZoom);
    EXPECT_EQ(ClampZoom(300.0f), kMaxZoom);
    EXPECT_EQ(WheelZoom(4.0f, 120), 5.0f);
    // Two notches of 120 each add the step that belongs to the starting zoom of 100; it is not
    // worked out again after the first.
    EXPECT_EQ(WheelZoom(100.0f, 240), 100.0f + 2 * 2.734375f);
    EXPECT_EQ(WheelZoom(255.0f, 1200), kMaxZoom);
    EXPECT_EQ(WheelZoom(3.0f, -1200), kMinZoom);
    EXPECT_EQ(WheelZoom(4.0f, 60), 4.0f); // less than a notch
}

TEST(EnvelopeEditRules, InsertingIntoAnEmptyEnvelopeGivesItsFirstPointAndSwitchesItOn)
{
    Envelope envelope;
    // The result is the new point's number counted from 1, and 0 means refused, so 2 stands for
    // index 1. The empty envelope first gets a point at tick 0 with value 64; the requested one,
    // value 20, lands at tick 16.
    EXPECT_EQ(InsertPoint(envelope, 0, 20, 64, 25), 2);
    EXPECT_EQ(envelope, Points({{0, 64}, {16, 20}}));
    EXPECT_TRUE(envelope.m_Flags & EnvelopeFlag::On);
    // A tick that is taken, a negative one and a full envelope are refused.
    EXPECT_EQ(InsertPoint(envelope, 16, 0, 64, 25), 0);
    EXPECT_EQ(InsertPoint(envelope, -1, 0, 64, 25), 0);
    // The last argument is the point limit: two points already fill a limit of 2, so the free tick
    // 30 does not help.
    EXPECT_EQ(InsertPoint(envelope, 30, 0, 64, 2), 0);
    EXPECT_EQ(envelope.size(), 2u);
    // Beyond 16 bits a point lands on the last tick, once.
    EXPECT_EQ(InsertPoint(envelope, 70000, 99, 64, 25), 3);
    // The value is limited as well: 99 becomes 64.
    EXPECT_EQ(envelope.back(), (EnvelopePoint{65535, 64}));
    EXPECT_EQ(InsertPoint(envelope, 65535, 0, 64, 25), 0);
}

TEST(EnvelopeEditRules, InsertingBeforeTheMarkersShiftsThem)
{
    Envelope envelope = Points({{0, 0}, {10, 0}, {20, 0}});
    envelope.m_LoopStart = 1, envelope.m_LoopEnd = 2, envelope.m_SustainStart = 1, envelope.m_SustainEnd = 2;
    envelope.m_ReleaseNode = 1;
    // Tick 5 becomes index 1, so every marker at index 1 or 2 has to rise by one to stay on the
    // points at ticks 10 and 20.
    EXPECT_EQ(InsertPoint(envelope, 5, 0, 64, 25), 2);
    EXPECT_EQ(envelope.m_LoopStart, 2);
    EXPECT_EQ(envelope.m_LoopEnd, 3);
    EXPECT_EQ(envelope.m_SustainStart, 2);
    EXPECT_EQ(envelope.m_SustainEnd, 3);
    EXPECT_EQ(envelope.m_ReleaseNode, 2);
}

TEST(EnvelopeEditRules, MovesKeepTicksRisingAndWithin16Bits)
{
    Envelope envelope = Points({{0, 10}, {10, 10}, {15, 10}, {20, 10}});
    EXPECT_FALSE(MovePoint(envelope, 0, 50, kNone, false, 64)); // point 0 stays at tick 0
    // The neighbours at ticks 10 and 20 hold the point within 11 to 19, so 100 gives 19 and,
    // below, 0 gives 11. kNone leaves that coordinate as it is.
    EXPECT_TRUE(MovePoint(envelope, 2, 100, kNone, false, 64));
    EXPECT_EQ(envelope[2].m_Tick, 19);
    EXPECT_TRUE(MovePoint(envelope, 2, 0, kNone, false, 64));
    EXPECT_EQ(envelope[2].m_Tick, 11);
    // Neighbours one tick apart: the point may take either neighbour's tick.
    Envelope tight = Points({{0, 0}, {10, 0}, {10, 0}, {11, 0}});
    EXPECT_TRUE(MovePoint(tight, 2, 11, kNone, false, 64));
    EXPECT_EQ(tight[2].m_Tick, 11);
    // Following points move along, but never past the last tick.
    EXPECT_TRUE(MovePoint(envelope, 1, 65530, kNone, true, 64));
    EXPECT_EQ(Ticks(envelope), (std::vector<int>{0, 65530, 65531, 65535}));
    // Values stop at the given maximum (63 for the XM panning envelope).
    EXPECT_TRUE(MovePoint(envelope, 1, kNone, 100, false, 63));
    EXPECT_EQ(envelope[1].m_Value, 63);
    // There is no point 9, so nothing is changed.
    EXPECT_FALSE(MovePoint(envelope, 9, 1, 1, false, 64));
}

TEST(EnvelopeEditRules, RemovingDownToOnePointResetsTheEnvelope)
{
    Envelope envelope = Points({{0, 0}, {10, 0}});
    envelope.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Loop;
    envelope.m_ReleaseNode = 1;
    EXPECT_TRUE(RemovePoint(envelope, 1));
    EXPECT_TRUE(envelope.empty());
    EXPECT_EQ(envelope.m_Flags, 0);
    EXPECT_EQ(envelope.m_ReleaseNode, Envelope::NoReleaseNode);
    EXPECT_FALSE(RemovePoint(envelope, 0));

    Envelope three = Points({{0, 0}, {10, 0}, {20, 0}});
    three.m_LoopEnd = 2;
    // The later points move down one index, so the loop end goes from 2 to 1 and stays on the
    // point at tick 20.
    EXPECT_TRUE(RemovePoint(three, 0));
    EXPECT_EQ(Ticks(three), (std::vector<int>{0, 20})); // the new first point moves to tick 0
    EXPECT_EQ(three.m_LoopEnd, 1);
}

TEST(EnvelopeEditRules, MarkerSetters)
{
    Envelope envelope = Points({{0, 0}, {10, 0}, {20, 0}});
    // A start beyond the end pulls the end along, and an end before the start pulls the start
    // back, so the loop never runs backwards.
    EXPECT_TRUE(SetLoopStart(envelope, 2));
    EXPECT_EQ(envelope.m_LoopEnd, 2);
    // False also means that nothing changed, here because the start is already 2.
    EXPECT_FALSE(SetLoopStart(envelope, 2));
    // Three points have the indices 0 to 2, so 3 is refused.
    EXPECT_FALSE(SetLoopEnd(envelope, 3));
    EXPECT_TRUE(SetLoopEnd(envelope, 1));
    EXPECT_EQ(envelope.m_LoopStart, 1);
    // XM has a single sustain point.
    EXPECT_TRUE(SetSustainStart(envelope, 1, true));
    EXPECT_EQ(envelope.m_SustainEnd, 1);
    EXPECT_TRUE(SetSustainEnd(envelope, 2, true));
    EXPECT_EQ(envelope.m_SustainStart, 2);
    // Without the single-point rule, start 0 already lies before end 2, so the end stays.
    EXPECT_TRUE(SetSustainStart(envelope, 0, false));
    EXPECT_EQ(envelope.m_SustainEnd, 2);
}

TEST(EnvelopeEditRules, ReleaseNodesOnlyWhereTheFormatHasThem)
{
    Envelope envelope = Points({{0, 0}, {10, 0}});
    EXPECT_FALSE(ToggleReleaseNode(envelope, 1, false));
    EXPECT_TRUE(ToggleReleaseNode(envelope, 1, true));
    EXPECT_EQ(envelope.m_ReleaseNode, 1);
    // The node sits at index 1, yet toggling at 0 removes it: the index need not match the
    // existing node.
    EXPECT_TRUE(ToggleReleaseNode(envelope, 0, false)); // removal is always possible
    EXPECT_EQ(envelope.m_ReleaseNode, Envelope::NoReleaseNode);
    EXPECT_FALSE(ToggleReleaseNode(envelope, 2, true));
}

TEST(EnvelopeEditRules, ScalingKeepsTicksRisingAndValuesInRange)
{
    Envelope envelope = Points({{0, 0}, {1, 32}, {2, 64}});
    // Ticks 1 and 2 would become 0.4 and 0.8, which cannot give three separate whole ticks, so
    // each is kept at least one above the tick before it.
    Scale(envelope, 0.4, 1, 0, 0);
    EXPECT_EQ(Ticks(envelope), (std::vector<int>{0, 1, 2}));
    // The last argument is the centre the factor works around: 64 gives (64 - 32) x -1 + 32 = 0.
    Scale(envelope, 1, -1, 0, 32); // mirrors around the centre
    EXPECT_EQ(envelope, Points({{0, 64}, {1, 32}, {2, 0}}));
    // The offset is added after the factor and the result is then limited: 0 gives 10, while 32
    // gives 74 and is cut to 64.
    Scale(envelope, 1, 2, 10, 0);
    EXPECT_EQ(envelope, Points({{0, 64}, {1, 64}, {2, 10}}));

    // Ticks stop at the last one; points that can no longer rise are dropped with their markers.
    Envelope wide = Points({{0, 0}, {30000, 0}, {40000, 0}, {50000, 0}});
    wide.m_LoopEnd = 3, wide.m_ReleaseNode = 3;
    // 40000 doubles to 80000 and is held at 65535; 50000 would be held there too, cannot rise
    // above it and is dropped. The loop end falls back to the last remaining index, 2, but a
    // release node on a dropped point is cleared.
    Scale(wide, 2, 1, 0, 0);
    EXPECT_EQ(Ticks(wide), (std::vector<int>{0, 60000, 65535}));
    EXPECT_EQ(wide.m_LoopEnd, 2);
    EXPECT_EQ(wide.m_ReleaseNode, Envelope::NoReleaseNode);
}

TEST(EnvelopeEditRules, ValueTexts)
{
    Envelope envelope = Points({{0, 40}, {10, 20}});
    EXPECT_EQ(ValueText(envelope, kVolume, 5, 40), "40");
    // Pitch and panning count from the middle value 32: 40 is 8 above it. Panning marks the side
    // with a letter in place of a sign, so 20 reads 12 L.
    EXPECT_EQ(ValueText(envelope, kPitch, 5, 40), "8");
    EXPECT_EQ(ValueText(envelope, kPanning, 5, 40), "8 R");
    EXPECT_EQ(ValueText(envelope, kPanning, 5, 20), "12 L");
    EXPECT_EQ(ValueText(envelope, kPanning, 5, 32), "0 C");
    // With the filter flag the pitch envelope shows its plain value, no longer the distance from
    // 32.
    envelope.m_Flags = EnvelopeFlag::Filter;
    EXPECT_EQ(ValueText(envelope, kPitch, 5, 40), "40");
    // The node is at tick 0. Tick 1 still shows the plain value; the relative text is expected at
    // tick 2.
    envelope.m_ReleaseNode = 0;
    EXPECT_EQ(ValueText(envelope, kVolume, 2, 42), "Rel+4");
    EXPECT_EQ(ValueText(envelope, kVolume, 1, 42), "42"); // not yet past the node
}

TEST(EnvelopeEditRules, AccessibleNames)
{
    Envelope envelope = Points({{0, 64}, {10, 20}});
    // Item 0 names the envelope as a whole and higher numbers name points counted from 1, while
    // the markers hold indices counted from 0. Item 2 is therefore the point that markers set to 1
    // stand on.
    EXPECT_EQ(AccessibleName(Envelope(), kVolume, 0), "Volume envelope has no points");
    EXPECT_EQ(AccessibleName(envelope, kPanning, 0), "Panning envelope, 2 points");
    EXPECT_EQ(AccessibleName(Points({{0, 1}}), kPitch, 0), "Pitch envelope, 1 point");
    envelope.m_Flags = EnvelopeFlag::Sustain;
    envelope.m_SustainStart = 1, envelope.m_SustainEnd = 1, envelope.m_ReleaseNode = 1;
    envelope.m_LoopStart = 1; // the loop is off, so it is not named
    EXPECT_EQ(AccessibleName(envelope, kVolume, 2),
              "Point 2, tick 10, Volume 20, sustain loop start, sustain loop end, release node");
    // A marker has an item of its own, named after the point it stands on.
    EXPECT_EQ(AccessibleName(envelope, kVolume, kSustainStartItem), "Sustain loop start at point 2, tick 10");
}

} // namespace
