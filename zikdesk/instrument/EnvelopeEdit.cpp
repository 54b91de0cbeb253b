/*
 * Does the arithmetic and the list edits behind an envelope editor, on an envelope that the caller
 * passes in; nothing is kept between calls. One group of functions converts between ticks or
 * values and pixels, another changes points, markers and flags, and a third builds the texts for
 * display and accessibility. Points stay ordered by tick, which the binary searches need, and
 * values lie in 0 to 64. The loop, sustain and release markers are point indices, so functions
 * that add or drop points also adjust them. Most edits return whether something changed.
 */
#include "zikdesk/instrument/EnvelopeEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace EnvelopeEdit
{

namespace
{

// Ticks are stored in 16 bits, so this is the last one that fits.
constexpr std::int32_t kMaxTick = 65535;

int Count(const Envelope &envelope)
{
    return static_cast<int>(envelope.size());
}

// Indices point at existing points after the list shrank.
void ClampIndices(Envelope &envelope)
{
    // An empty list gives 0, not -1, so the markers fall back to 0.
    const int last = std::max(Count(envelope) - 1, 0);
    for (std::uint8_t *index :
         {&envelope.m_LoopStart, &envelope.m_LoopEnd, &envelope.m_SustainStart, &envelope.m_SustainEnd})
        *index = static_cast<std::uint8_t>(std::min<int>(*index, last));
    // Unlike the loop markers a release node is dropped, not moved. After a cut to 4 points a loop
    // end of 8 becomes 3, while a release node of 8 disappears.
    if (envelope.m_ReleaseNode != Envelope::NoReleaseNode && envelope.m_ReleaseNode > last)
        envelope.m_ReleaseNode = Envelope::NoReleaseNode;
}

void Reset(Envelope &envelope)
{
    envelope.clear();
    envelope.m_Flags = 0;
    envelope.m_LoopStart = envelope.m_LoopEnd = envelope.m_SustainStart = envelope.m_SustainEnd = 0;
    envelope.m_ReleaseNode = Envelope::NoReleaseNode;
}

bool MarkerIndexValid(const Envelope &envelope, int i)
{
    return !envelope.empty() && i >= 0 && i <= std::max(Count(envelope) - 1, 0);
}

} // namespace

// The radius is added so that the handle at tick 0 is not cut off at the left edge. With zoom 4,
// radius 4 and no scrolling, tick 10 is at x = 44.
int TickToX(const Geometry &g, int tick)
{
    return static_cast<int>(static_cast<float>(tick) * g.zoom - static_cast<float>(g.scrollX) +
                            static_cast<float>(g.radius));
}

// The inverse of TickToX, rounded to the nearest tick: with zoom 4 and radius 4, x = 45 gives
// 10.25 and so tick 10. The zoom must be above 0.
int ScreenToTick(const Geometry &g, int x)
{
    // Summed in 64 bits, since position and scroll offset together could overflow an int.
    const std::int64_t absolute = std::int64_t(x) + g.scrollX;
    if (absolute < g.radius)
        return 0;
    const double tick = std::round(static_cast<double>(absolute - g.radius) / static_cast<double>(g.zoom));
    // Clamped before the cast, because converting a double outside the int range is undefined.
    return static_cast<int>(std::clamp(tick, double(std::numeric_limits<std::int32_t>::min()),
                                       double(std::numeric_limits<std::int32_t>::max())));
}

// Value 64 is the top row and 0 the bottom one. At height 65 value 64 gives y = 0 and value 0
// gives y = 64.
int ValueToY(const Geometry &g, int value)
{
    return g.height - (value * (g.height - 1)) / 64 - 1;
}

int ScreenToValue(const Geometry &g, int y)
{
    // A height of 1 would make the divisor below zero.
    if (g.height <= 1)
        return 0;
    const std::int64_t span = g.height - 1;
    // Adding half the span rounds to the nearest value. At height 129, y = 64 gives (4096 + 64) /
    // 128 = 32, which is value 32.
    const std::int64_t c = (std::int64_t(y) * 64 + span / 2) / span;
    return static_cast<int>(std::clamp<std::int64_t>(64 - c, 0, 64));
}

// Horizontal distance decides, and vertical distance only breaks a tie: a point 1 pixel to the
// side but 200 below beats one 3 pixels to the side at the same height. A full tie keeps the
// earlier point. There is no distance limit, so -1 comes back only for an empty envelope.
int FindNearestPoint(const Envelope &envelope, const Geometry &g, int x, int y)
{
    int best = -1;
    std::int64_t bestX = 0, bestY = 0;
    for (int i = 0; i < Count(envelope); i++)
    {
        const std::int64_t dx = std::int64_t(x) - TickToX(g, envelope[i].m_Tick);
        const std::int64_t dy = std::int64_t(y) - ValueToY(g, envelope[i].m_Value);
        if (best < 0 || dx * dx < bestX || (dx * dx == bestX && dy * dy < bestY))
        {
            best = i;
            bestX = dx * dx;
            bestY = dy * dy;
        }
    }
    return best;
}

int ScrollWidth(const Envelope &envelope, float zoom)
{
    const int lastTick = envelope.empty() ? 0 : envelope.back().m_Tick;
    // Two ticks of room are left after the last point: with the last tick at 100 and zoom 4 the
    // width is 408.
    return static_cast<int>(std::lround((lastTick + 2) * double(zoom)));
}

float ClampZoom(float zoom)
{
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

float WheelZoom(float zoom, int delta)
{
    // The step is proportional to the zoom but at least 1, which holds up to a zoom of about 36.5;
    // at 64 it is 1.75. One wheel notch is 120, and the integer division drops parts of a notch.
    const float step = std::max(zoom * 0.02734375f, 1.0f);
    return ClampZoom(zoom + static_cast<float>(delta / 120) * step);
}

std::uint8_t DefaultValue(const Envelope &envelope, int type)
{
    if (type == kVolume)
        return 64;
    if (type == kPitch && (envelope.m_Flags & EnvelopeFlag::Filter))
        return 64;
    return 32;
}

// XM panning stops at 63 when a point is moved; everything else reaches 64.
int MaxMoveValue(int type, bool isXM)
{
    return (type == kPanning && isXM) ? 63 : 64;
}

// Moves a point in tick, value or both, where kNone leaves that part alone. With follow the points
// after it shift along. Returns false if nothing changed.
bool MovePoint(Envelope &envelope, int i, std::int32_t tick, std::int32_t value, bool follow, int maxValue)
{
    if (i < 0 || i >= Count(envelope))
        return false;
    bool changed = false;
    const int oldTick = envelope[i].m_Tick;
    int newTick = oldTick;
    // The first point comes through here even without a tick, since it belongs at tick 0 and is
    // put back there. It also never drags the others along.
    if (tick != kNone || i == 0)
    {
        if (i == 0)
            follow = false;
        const std::int64_t requested = i == 0 ? 0 : std::max<std::int64_t>(tick, 0);
        const std::int64_t prev = i == 0 ? 0 : envelope[i - 1].m_Tick;
        const bool hasNext = i + 1 < Count(envelope);
        // With follow the next point moves too, so it sets no limit.
        const std::int64_t next = (hasNext && !follow) ? envelope[i + 1].m_Tick : INT32_MAX;
        std::int64_t lower = prev, upper = next;
        // One tick of distance is kept to both neighbours: between 10 and 20 the point may go from
        // 11 to 19. If the neighbours leave no tick free, as with 10 and 11, it may share one of
        // theirs.
        if (i > 0 && prev < next - 1)
        {
            lower = prev + 1;
            if (hasNext)
                upper = next - 1;
        }
        // The inner maximum keeps the bounds of clamp in order, as reversed bounds are undefined.
        // The 16-bit limit is applied last.
        newTick =
            static_cast<int>(std::min<std::int64_t>(std::clamp(requested, lower, std::max(lower, upper)), kMaxTick));
        if (newTick != oldTick)
        {
            envelope[i].m_Tick = static_cast<std::uint16_t>(newTick);
            changed = true;
        }
    }
    if (value != kNone)
    {
        const auto v = static_cast<std::uint8_t>(std::clamp(value, 0, maxValue));
        if (v != envelope[i].m_Value)
        {
            envelope[i].m_Value = v;
            changed = true;
        }
    }
    if (!changed)
        return false;
    // The following points move by the distance really covered, not the one asked for. If a point
    // goes from 30 to 50, points at 40 and 60 go to 60 and 80; ticks that would pass 65535 stop
    // there.
    if (follow && i > 0 && newTick != oldTick)
    {
        const int delta = newTick - oldTick;
        for (int j = i + 1; j < Count(envelope); j++)
            envelope[j].m_Tick = static_cast<std::uint16_t>(std::clamp(envelope[j].m_Tick + delta, 0, kMaxTick));
    }
    return true;
}

bool HasPointAt(const Envelope &envelope, std::int32_t tick)
{
    const auto key = static_cast<std::uint16_t>(std::clamp(tick, 0, kMaxTick));
    const auto it = std::lower_bound(envelope.begin(), envelope.end(), key,
                                     [](const EnvelopePoint &p, std::uint16_t t) { return p.m_Tick < t; });
    return it != envelope.end() && it->m_Tick == key;
}

// Returns the new point's number counted from 1, as SelectedPointIndex expects it, or 0 if none
// was added. A new tick 15 among 0, 10 and 20 gets index 2, so the result is 3.
int InsertPoint(Envelope &envelope, std::int32_t tick, int value, std::uint8_t defaultValue, int maxPoints)
{
    if (tick < 0 || Count(envelope) >= maxPoints)
        return 0;
    value = std::clamp(value, 0, 64);
    // Ticks beyond 16 bits land on the last tick, so that is what a duplicate is looked for at.
    if (HasPointAt(envelope, tick))
        return 0;
    // An envelope needs a point at tick 0, so the first insertion makes that one too and switches
    // the envelope on. A request for tick 0 itself moves to 16, since 0 is now taken.
    if (envelope.empty())
    {
        envelope.push_back({0, defaultValue});
        envelope.m_Flags |= EnvelopeFlag::On;
        if (tick == 0)
            tick = 16;
    }
    const auto newTick = static_cast<std::uint16_t>(std::min(tick, kMaxTick));
    const auto it = std::lower_bound(envelope.begin(), envelope.end(), newTick,
                                     [](const EnvelopePoint &p, std::uint16_t t) { return p.m_Tick < t; });
    const int index = static_cast<int>(it - envelope.begin());
    // Tested again because the starting point may have used up the last free place.
    if (Count(envelope) >= maxPoints)
        return 0;
    envelope.insert(it, {newTick, static_cast<std::uint8_t>(value)});
    // Markers at or behind the new point move up by one, so that they stay on the same points.
    for (std::uint8_t *marker :
         {&envelope.m_LoopStart, &envelope.m_LoopEnd, &envelope.m_SustainStart, &envelope.m_SustainEnd})
        if (*marker >= index)
            (*marker)++;
    if (envelope.m_ReleaseNode != Envelope::NoReleaseNode && envelope.m_ReleaseNode >= index)
        envelope.m_ReleaseNode++;
    return index + 1;
}

bool RemovePoint(Envelope &envelope, int i)
{
    if (envelope.empty() || i < 0 || i > std::max(Count(envelope) - 1, 0))
        return false;
    envelope.erase(envelope.begin() + i);
    // With 5 points, removing index 2 turns a marker of 4 into 3 and leaves a marker of 2, which
    // now names the point that followed. Removing the last one, index 4, gives k = 3, so a marker
    // on it falls back to 3. If no point is left, k is -1 and the markers wrap around; the Reset
    // below sets them again, so it has to come after this.
    const int k = std::min(i, Count(envelope) - 1);
    for (std::uint8_t *marker :
         {&envelope.m_LoopStart, &envelope.m_LoopEnd, &envelope.m_SustainStart, &envelope.m_SustainEnd})
        if (*marker > k)
            (*marker)--;
    if (envelope.m_ReleaseNode != Envelope::NoReleaseNode && envelope.m_ReleaseNode > k)
        envelope.m_ReleaseNode--;
    // One point alone is no envelope, so removing one of two clears the points, flags and markers.
    // Otherwise the first point is set to tick 0, in case the old first one was removed.
    if (envelope.size() < 2)
        Reset(envelope);
    else
        envelope[0].m_Tick = 0;
    return true;
}

bool SetLoopStart(Envelope &envelope, int i)
{
    if (!MarkerIndexValid(envelope, i) || envelope.m_LoopStart == i)
        return false;
    envelope.m_LoopStart = static_cast<std::uint8_t>(i);
    // Start and end push each other along so that the loop does not turn around: a start of 5 with
    // an end of 3 sets both to 5.
    if (envelope.m_LoopEnd < i)
        envelope.m_LoopEnd = static_cast<std::uint8_t>(i);
    return true;
}

bool SetLoopEnd(Envelope &envelope, int i)
{
    if (!MarkerIndexValid(envelope, i) || envelope.m_LoopEnd == i)
        return false;
    envelope.m_LoopEnd = static_cast<std::uint8_t>(i);
    if (envelope.m_LoopStart > i)
        envelope.m_LoopStart = static_cast<std::uint8_t>(i);
    return true;
}

bool SetSustainStart(Envelope &envelope, int i, bool isXM)
{
    if (!MarkerIndexValid(envelope, i) || envelope.m_SustainStart == i)
        return false;
    envelope.m_SustainStart = static_cast<std::uint8_t>(i);
    // In XM the sustain is a single point, so either end sets both.
    if (envelope.m_SustainEnd < i || isXM)
        envelope.m_SustainEnd = static_cast<std::uint8_t>(i);
    return true;
}

bool SetSustainEnd(Envelope &envelope, int i, bool isXM)
{
    if (!MarkerIndexValid(envelope, i) || envelope.m_SustainEnd == i)
        return false;
    envelope.m_SustainEnd = static_cast<std::uint8_t>(i);
    if (envelope.m_SustainStart > i || isXM)
        envelope.m_SustainStart = static_cast<std::uint8_t>(i);
    return true;
}

bool ToggleReleaseNode(Envelope &envelope, int i, bool supported)
{
    if (i < 0 || i >= Count(envelope))
        return false;
    if (supported)
    {
        envelope.m_ReleaseNode = envelope.m_ReleaseNode == i ? Envelope::NoReleaseNode : static_cast<std::uint8_t>(i);
        return true;
    }
    // Without support for release nodes a node cannot be set, but one that is already there can be
    // removed, whichever valid point was given.
    if (envelope.m_ReleaseNode == Envelope::NoReleaseNode)
        return false;
    envelope.m_ReleaseNode = Envelope::NoReleaseNode;
    return true;
}

bool SetFlag(Envelope &envelope, std::uint8_t flag, bool on)
{
    // An envelope without points takes no flags; Enable is the way to start one.
    if (envelope.empty())
        return false;
    const std::uint8_t old = envelope.m_Flags;
    envelope.m_Flags = on ? (old | flag) : (old & ~flag);
    return envelope.m_Flags != old;
}

void Enable(Envelope &envelope, bool on, std::uint8_t defaultValue, std::uint8_t extra)
{
    const auto bits = static_cast<std::uint8_t>(EnvelopeFlag::On | extra);
    envelope.m_Flags = on ? (envelope.m_Flags | bits) : (envelope.m_Flags & ~bits);
    // Starts with a flat line over ticks 0 to 10, two points being the least that RemovePoint lets
    // stand. Switching off keeps the points.
    if (on && envelope.empty())
    {
        envelope.push_back({0, defaultValue});
        envelope.push_back({10, defaultValue});
    }
}

// Scales ticks first, then values. A tick factor of 1, of 0 or below leaves the ticks alone; a
// negative value factor mirrors the curve.
void Scale(Envelope &envelope, double tickFactor, double valueFactor, double offset, int centre)
{
    if (tickFactor > 0 && tickFactor != 1)
    {
        Envelope scaled = envelope;
        scaled.clear();
        for (std::size_t i = 0; i < envelope.size(); i++)
        {
            double tick = std::trunc(envelope[i].m_Tick * tickFactor);
            // Truncation can put two points on one tick, so a later one is moved just behind its
            // predecessor: ticks 0, 4 and 5 times 0.25 give 0, 1 and 2.
            if (!scaled.empty() && tick <= scaled.back().m_Tick)
                tick = scaled.back().m_Tick + 1.0;
            // Ticks 0, 40000 and 50000 doubled give 0 and 65535, and the third point is dropped.
            if (tick > kMaxTick)
            {
                // The last tick is taken: this point and the ones after it can no longer stay rising.
                if (!scaled.empty() && scaled.back().m_Tick >= kMaxTick)
                    break;
                tick = kMaxTick;
            }
            scaled.push_back({static_cast<std::uint16_t>(tick), envelope[i].m_Value});
        }
        // Only the point list is taken over; flags and markers stay in the envelope and are then
        // fitted to the possibly shorter list.
        static_cast<std::vector<EnvelopePoint> &>(envelope) = std::move(scaled);
        ClampIndices(envelope);
    }
    if (valueFactor != 1 || offset != 0)
    {
        const bool mirror = valueFactor < 0;
        const double g = std::abs(valueFactor);
        for (EnvelopePoint &p : envelope)
        {
            // Mirrored about 32 first, then scaled around the centre. Value 40 with factor -0.5
            // and centre 32 becomes 24 and then 28.
            const double v = mirror ? 64.0 - p.m_Value : double(p.m_Value);
            p.m_Value =
                static_cast<std::uint8_t>(std::round(std::clamp((v - centre) * g + centre + offset, 0.0, 64.0)));
        }
    }
}

// Volume and filter grow from the bottom, so 20 doubled is 40. Panning and pitch grow from the
// middle, so 40 doubled is 48.
int ScaleCentre(const Envelope &envelope, int type)
{
    if (type == kVolume || (type == kPitch && (envelope.m_Flags & EnvelopeFlag::Filter)))
        return 0;
    return 32;
}

// Volume and filter show the plain value and pitch the distance from 32, so 40 reads "8". Panning
// adds a side: 20 reads "12 L" and 32 reads "0 C".
std::string ValueText(const Envelope &envelope, int type, int tick, int value)
{
    char text[32];
    const std::uint8_t node = envelope.m_ReleaseNode;
    // Later than one tick after the release node the text is relative to the node's value. In a
    // volume envelope with the node at 40, value 50 reads "Rel+20". The size test covers a node
    // index that is past the end.
    if (node != Envelope::NoReleaseNode && node < envelope.size() && tick > envelope[node].m_Tick + 1)
    {
        int d = 2 * (value - envelope[node].m_Value);
        if (type != kVolume)
            d -= 32;
        std::snprintf(text, sizeof(text), "Rel%c%d", d > 0 ? '+' : '-', std::abs(d));
    }
    else if (type == kVolume || (type == kPitch && (envelope.m_Flags & EnvelopeFlag::Filter)))
        std::snprintf(text, sizeof(text), "%d", value);
    else if (type == kPitch)
        std::snprintf(text, sizeof(text), "%d", value - 32);
    else
        std::snprintf(text, sizeof(text), "%d %c", std::abs(value - 32), value > 32 ? 'R' : value < 32 ? 'L' : 'C');
    return text;
}

const char *TypeWord(const Envelope &envelope, int type)
{
    if (type == kVolume)
        return "Volume";
    if (type == kPanning)
        return "Panning";
    return (envelope.m_Flags & EnvelopeFlag::Filter) ? "Filter" : "Pitch";
}

// Point items count from 1, while the marker items look up their index. Items 0 and 1 both give
// index 0, and the result is not checked against the number of points, so the caller has to do
// both.
int SelectedPointIndex(const Envelope &envelope, std::uint32_t item)
{
    switch (item)
    {
    case 0:
        return 0;
    case kLoopStartItem:
        return envelope.m_LoopStart;
    case kLoopEndItem:
        return envelope.m_LoopEnd;
    case kSustainStartItem:
        return envelope.m_SustainStart;
    case kSustainEndItem:
        return envelope.m_SustainEnd;
    default:
        return static_cast<int>(item) - 1;
    }
}

std::string AccessibleName(const Envelope &envelope, int type, std::uint32_t item)
{
    const std::string word = TypeWord(envelope, type);
    const int p = SelectedPointIndex(envelope, item);
    if (!envelope.empty() && item != 0 && p >= 0 && p < Count(envelope))
    {
        const int tick = envelope[p].m_Tick;
        std::string text;
        // The name is picked by the distance from the first marker item, so the four items must be
        // consecutive and in the order of this table.
        if (item >= kLoopStartItem && item <= kSustainEndItem)
        {
            static const char *const names[] = {"Loop start", "Loop end", "Sustain loop start", "Sustain loop end"};
            text = names[item - kLoopStartItem];
            text += " at point " + std::to_string(p + 1) + ", tick " + std::to_string(tick);
            return text;
        }
        text = "Point " + std::to_string(p + 1) + ", tick " + std::to_string(tick) + ", " + word + " " +
               ValueText(envelope, type, tick, envelope[p].m_Value);
        // Loop markers are mentioned only while their loop is switched on. One point can carry
        // several of them, so the texts are appended one after another.
        const bool loop = envelope.m_Flags & EnvelopeFlag::Loop, sustain = envelope.m_Flags & EnvelopeFlag::Sustain;
        if (loop && p == envelope.m_LoopStart)
            text += ", loop start";
        if (loop && p == envelope.m_LoopEnd)
            text += ", loop end";
        if (sustain && p == envelope.m_SustainStart)
            text += ", sustain loop start";
        if (sustain && p == envelope.m_SustainEnd)
            text += ", sustain loop end";
        if (p == envelope.m_ReleaseNode)
            text += ", release node";
        return text;
    }
    // Reached without a selection, or when the selected index lies outside the list; the whole
    // envelope is described then.
    if (envelope.empty())
        return word + " envelope has no points";
    return word + " envelope, " + std::to_string(envelope.size()) + " point" + (envelope.size() == 1 ? "" : "s");
}

} // namespace EnvelopeEdit
