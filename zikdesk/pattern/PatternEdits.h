#pragma once

// The edits of a pattern's cells that the pattern view runs on its selection, apart from any window: clearing,
// growing and shrinking rows, transposing, stepping values, amplifying, interpolating, inserting and deleting rows
// across patterns, splitting a pattern and moving a selection. Each writes only cells inside its patterns; the view
// saves the undo step before and holds the audio lock around the call.

#include "soundlib/model/PatternCell.h"
#include "zikdesk/pattern/PatternCursor.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class CSoundFile;
class Pattern;

namespace PatternEdits
{

// Whether column kind `column` of `channel` lies in the selection.
bool IsColumnSelected(const PatternRect &selection, std::uint32_t channel, std::uint32_t column);
// The selection within a pattern of `rows` rows and `channels` channels.
PatternRect ClampSelection(const PatternRect &selection, std::uint32_t rows, std::uint32_t channels);

// Empties the selected columns whose bit (1 << column kind) is in `columnMask`. Returns the selection as the view
// then shows it: widened to the instrument in IT style, and to the effect column where a parameter-control value
// was cleared from its parameter column.
PatternRect ClearSelection(Pattern &pattern, PatternRect selection, bool itStyle, std::uint32_t columnMask = 0x1F);
// The selected columns of rows s..e spread over s..2e-s (every second row) and back; the new selection.
PatternRect GrowSelection(Pattern &pattern, PatternRect selection);
PatternRect ShrinkSelection(Pattern &pattern, PatternRect selection);

// Moves the real notes of the selected note columns by `amount` semitones; +12000 and -12000 are one octave of
// the note's tuning. Notes stay in the format's range.
void TransposeSelection(Pattern &pattern, PatternRect selection, int amount);
// The notes of one channel of the pattern, kept in the format's range; false when none changed.
bool TransposeChannel(Pattern &pattern, std::uint32_t channel, int amount);
// One step up or down (coarse: an octave, 10 or 16) of the column kind at the selection's upper left.
void DataEntry(Pattern &pattern, PatternRect selection, bool up, bool coarse);
// The volume a note plays at when the cell gives none: the sample's default, an instrument's global volume for a
// MIDI instrument, else 64.
std::uint8_t DefaultVolume(const CSoundFile &song, const PatternCell &cell);

struct AmplifySettings
{
    int factor = 100;
    bool fadeIn = false, fadeOut = false;
    int fadeInStart = 0, fadeOutEnd = 0;
    int curve = 0; // 0 linear, 1 exponential, 2 square root, 3 logarithmic, 4 quarter sine, 5 half sine
};
// Amplifies the volumes of the selection; false when no channel of it has a column that counts.
bool Amplify(Pattern &pattern, PatternRect selection, const AmplifySettings &settings);

// Interpolation of column kind 0 note, 1 instrument, 2 volume, 3 effect between the selection's first and last
// rows in every selected channel where that is possible. A single-cell selection first grows to the range around
// it. The selection used comes back in `selection`; false when no channel was interpolated.
bool Interpolate(Pattern &pattern, PatternRect &selection, std::uint32_t type);

// Inserts or deletes `count` rows at `startRow` of the first pattern in channels first..last, pushing the rows of
// the following patterns along (the list holds the patterns in play order, all of one song; the first is edited
// from startRow, the others from row 0). Rows pushed past the last pattern are lost; deleting fills its end with
// empty rows. A pattern that plays twice must be listed once per order as a copy of its own.
void InsertDeleteRows(std::span<Pattern *const> patterns, std::uint32_t startRow, std::uint32_t firstChannel,
                      std::uint32_t lastChannel, std::uint32_t count, bool remove);

// Splits `pattern` at `row` into a new pattern in the first free slot and inserts it after every order that plays
// the old one. The new pattern, or 0xFFFF when the split is not possible or the pattern list is full (`full` then
// says which). Orders inserted before `currentOrder` of the current sequence move it on.
std::uint16_t SplitPattern(CSoundFile &song, std::uint16_t pattern, std::uint32_t row, std::uint16_t &currentOrder,
                           bool &full);

// Moves (or copies) the selection by dx channels and dy rows; the new selection, or the old one when nothing moved.
PatternRect DropSelection(Pattern &pattern, PatternRect selection, int dx, int dy, bool copy);

} // namespace PatternEdits
