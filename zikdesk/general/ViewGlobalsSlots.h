#pragma once

// The rules of the general view's plug-in slot area without its window: what the mix controls show for a slot,
// how typed and chosen values are stored, and the slot moves that keep every reference to a moved plug-in
// (other slots' output routing, channel and instrument plug-in numbers, parameter-control notes) pointing at the
// same plug-in. The moves change what the player reads, so they happen under the audio mutex; the pattern scan
// that finds the notes to renumber runs before the mutex is taken, and the notes are rewritten a batch per hold
// of the mutex, so the player never waits for more than one batch however many notes a song holds.

#include "common/Types.h"
#include "soundlib/plugins/PluginSlot.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CSoundFile;
struct PatternCell;

namespace PluginSlotRules
{

inline constexpr std::uint8_t kLastSlot = kMaxMixPlugins - 1;
inline constexpr std::uint32_t kNewPluginChoice = 1;
inline constexpr std::uint32_t kRouteToSlot = 0x80;

// The dry/wet slider position and its text for a stored ratio.
struct DryWetDisplay
{
    int sliderPosition = 0;
    std::string text;
};
DryWetDisplay DryWet(float ratio, bool expand);
// The ratio a slider position stands for; positions outside 0..100 give nothing to store (-1).
float RatioForSlider(int position);

// "Gain: x1.0"; a stored 0 counts as 10.
std::string GainText(std::uint8_t stored);
// The spin position as stored: 0 would mean "unset", so it keeps the smallest gain (1).
std::uint8_t StoredGain(int position);

// The number a user typed into the parameter value field, limited to a parameter's range 0..1 (the plug-in
// interface takes nothing else); text that does not start with a number counts as 0.
float TypedParameterValue(std::string_view text);

// "Stereo-In, Stereo-Out" from the plug-in's channel counts.
std::string IOText(std::uint32_t inputs, std::uint32_t outputs);

// One entry of the "Output to" list: text (wide) and the routing it stands for.
struct OutputChoice
{
    zik::ustring text;
    std::uint32_t data = 0;
};
// "Default", then "New Plugin..." when a later slot is free, then every later slot in use.
std::vector<OutputChoice> OutputChoices(const CSoundFile &song, std::uint8_t slot);
// The routing stored for a chosen list entry: slot routings within the song's slots, everything else the
// default output.
std::uint32_t RoutingForChoice(std::uint32_t data);
// The first slot after `slot` that is not in use; kMaxMixPlugins when there is none.
std::uint16_t FirstFreeSlotAfter(const CSoundFile &song, std::uint8_t slot);

// The ascending list of slots without a plug-in instance.
std::vector<std::uint8_t> BuildEmptySlotList(const CSoundFile &song);
// Where the move dialog starts looking for a target: just after the last earlier slot that feeds this one.
std::uint8_t MovePreselection(const CSoundFile &song, std::uint8_t slot);

// Whether the song's parameter-control notes name plug-ins that a move must renumber.
bool HasParameterControlNotes(const CSoundFile &song);

// The parameter-control cells whose plug-in number lies in first..last, found without the mutex.
std::vector<PatternCell *> CollectParameterControlCells(CSoundFile &song, std::uint32_t first, std::uint32_t last);
// Adds delta to the plug-in number of each cell given; the caller holds the audio mutex.
void ShiftCells(std::span<PatternCell *const> cells, int delta);
// The cells rewritten per hold of the audio mutex: a batch takes well under a millisecond.
inline constexpr std::size_t kCellsPerHold = 4096;
// ShiftCells, a batch per hold of the audio mutex.
void ShiftCellsInBatches(const std::vector<PatternCell *> &cells, int delta);
// Both: the cells found without the mutex, rewritten in batches under it.
void ShiftParameterControlPlugins(CSoundFile &song, int delta, std::uint32_t first, std::uint32_t last);

// Moves the plug-in of slot `from` into slot `to` and repairs every reference to it; with `adjustPatterns`
// (formats with parameter-control notes) its notes follow. False when from equals to or either is no slot.
// Moving down, slots between the two that fed the plug-in would then feed a slot before them, which the chain
// ignores: they go to the default output, as the moved plug-in's own routing does when it would point back.
bool MovePlug(CSoundFile &song, std::uint8_t from, std::uint8_t to, bool adjustPatterns);
// MovePlug in its parts: finding the notes (no mutex), moving the records and the routing, channel and instrument
// references (for a caller that holds the audio mutex; it gets back what the target slot held, to let go of after
// the lock), then ShiftCellsInBatches with to - from. Until the last batch is written, a note not yet renumbered
// names the emptied slot, which ignores it.
std::vector<PatternCell *> PrepareMove(CSoundFile &song, std::uint8_t from, bool adjustPatterns);
[[nodiscard]] DetachedPlugin ApplyMove(CSoundFile &song, std::uint8_t from, std::uint8_t to);

// An empty slot before `slot`: every plug-in from there on moves up by one. When slots 248 and 249 are both in
// use, 249's plug-in is discarded; whether that happens is what InsertLosesLastSlot tells beforehand.
bool InsertLosesLastSlot(const CSoundFile &song);
void InsertSlot(CSoundFile &song, std::uint8_t slot);

} // namespace PluginSlotRules
