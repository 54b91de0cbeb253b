#pragma once

// The envelope editor's rules without a window: how ticks and values map to pixels, and the point and marker
// operations that keep an envelope valid (point 0 at tick 0, ticks never falling, values 0..64, the marker
// indices following their points). CViewInstrument turns the mouse, keys and menus into these, records undo and
// swaps changed point lists into the song under the audio lock.

#include "soundlib/model/Envelope.h"

#include <cstdint>
#include <string>

namespace EnvelopeEdit
{

// A tick or value argument that is not given.
inline constexpr std::int32_t kNone = INT32_MIN;

// Shown envelope types.
inline constexpr int kVolume = 0, kPanning = 1, kPitch = 2;

// What the song's format allows.
struct FormatLimits
{
    int maxPoints = 0;
    bool releaseNodes = false;
    bool isXM = false;
};

// The drawing area: pixels per tick, half the drawn point size, horizontal scroll position and client height.
struct Geometry
{
    float zoom = 4.0f;
    int radius = 4;
    int scrollX = 0;
    int height = 2;
};

inline constexpr float kMinZoom = 2.0f, kMaxZoom = 256.0f;

int TickToX(const Geometry &g, int tick);
int ScreenToTick(const Geometry &g, int x);
int ValueToY(const Geometry &g, int value);
int ScreenToValue(const Geometry &g, int y);
// The point nearest in x, then in y, then the lowest index; -1 without points.
int FindNearestPoint(const Envelope &envelope, const Geometry &g, int x, int y);
// The scrollable width: the last point's tick plus two, times the zoom.
int ScrollWidth(const Envelope &envelope, float zoom);
float ClampZoom(float zoom);
// The zoom after a Ctrl+wheel turn of `delta` (120 a notch).
float WheelZoom(float zoom, int delta);

// The value a new envelope starts from: 64 for volume and filter, 32 (the centre) otherwise.
std::uint8_t DefaultValue(const Envelope &envelope, int type);
// The highest value a move may give: the XM panning envelope stops at 63.
int MaxMoveValue(int type, bool isXM);

// Moves point i to a tick and/or value (kNone leaves it); `follow` shifts the later points by the same ticks.
bool MovePoint(Envelope &envelope, int i, std::int32_t tick, std::int32_t value, bool follow, int maxValue);
// The new point's index + 1, 0 when refused (a negative tick, the format's limit reached, the tick taken). An
// empty envelope first gets its point at tick 0 (and is switched on); a new point at tick 0 then goes to 16.
int InsertPoint(Envelope &envelope, std::int32_t tick, int value, std::uint8_t defaultValue, int maxPoints);
// A tick at which InsertPoint would not be refused for a duplicate.
bool HasPointAt(const Envelope &envelope, std::int32_t tick);
// Fewer than two points left reset the envelope (off, no markers, no release node).
bool RemovePoint(Envelope &envelope, int i);

bool SetLoopStart(Envelope &envelope, int i);
bool SetLoopEnd(Envelope &envelope, int i);
// In XM the sustain loop is a single point: start and end move together.
bool SetSustainStart(Envelope &envelope, int i, bool isXM);
bool SetSustainEnd(Envelope &envelope, int i, bool isXM);
// Without release-node support only an existing node can be removed.
bool ToggleReleaseNode(Envelope &envelope, int i, bool supported);
// Refused without points; true when the flag changed.
bool SetFlag(Envelope &envelope, std::uint8_t flag, bool on);
// Switches the envelope on or off with `extra` flags; switching an empty one on gives it two points.
void Enable(Envelope &envelope, bool on, std::uint8_t defaultValue, std::uint8_t extra);

// Ticks times `tickFactor` (kept rising and within 16 bits; points that cannot stay rising are dropped), values
// around `centre` times `valueFactor` plus `offset` (a negative factor mirrors first).
void Scale(Envelope &envelope, double tickFactor, double valueFactor, double offset, int centre);
// The centre the scale dialog scales values around.
int ScaleCentre(const Envelope &envelope, int type);

// The value as the status bar shows it at a tick ("Rel+4" past the release node, "12 R" for panning, ...).
std::string ValueText(const Envelope &envelope, int type, int tick, int value);
// "Volume", "Panning", "Filter" or "Pitch".
const char *TypeWord(const Envelope &envelope, int type);

// Selected items besides points (1..n for point n - 1).
inline constexpr std::uint32_t kLoopStartItem = 241, kLoopEndItem = 242, kSustainStartItem = 243, kSustainEndItem = 244;
// The point index behind a selected item; 0 for nothing.
int SelectedPointIndex(const Envelope &envelope, std::uint32_t item);
// What a screen reader is told about the envelope and its selected item.
std::string AccessibleName(const Envelope &envelope, int type, std::uint32_t item);

} // namespace EnvelopeEdit
