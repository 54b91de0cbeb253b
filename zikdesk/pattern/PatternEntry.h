#pragma once

// What typing into one field of a pattern cell does to the cell, apart from any window: instrument and volume
// digits, volume and effect command keys, parameter digits, clearing fields, and the horizontal cursor moves.
// The view calls these on a copy of the cursor cell and writes the copy back when it changed.

#include "soundlib/model/PatternCell.h"
#include "zikdesk/pattern/PatternCursor.h"

#include <array>
#include <cstdint>

struct ChordRecord;
struct FormatSpecification;
struct SplitKeyboardSettings;

namespace PatternEntry
{

// The volume and effect last typed or quick-copied, shared by every pattern view of the program so that the next
// command key repeats its value. The note and instrument part serves Quick Copy and Quick Paste.
struct EntryMemory
{
    PatternCell noteCell;
    VolumeCommand volcmd = VolumeCommand::None;
    std::uint8_t vol = 0;
    EffectCommand command = EffectCommand::None;
    std::uint8_t param = 0;
};
EntryMemory &SharedMemory();

// Field bits of the clear commands.
enum ClearMask : std::uint32_t
{
    ClearNote = 0x1,
    ClearInstrument = 0x2,
    ClearVolume = 0x4,
    ClearEffect = 0x8,
    ClearParameter = 0x10,
    ClearAll = 0x1F,
};
std::uint32_t ClearMaskForColumn(std::uint32_t column);

// The instrument number after typing `digit`. `instrumentCount` is the song's instrument count, or its sample
// count when it has no instruments; below 100 only two digits are kept.
std::uint8_t InstrumentAfterDigit(const PatternCell &cell, int digit, std::uint32_t instrumentCount);

// A volume-column key: 0..9 digits, 10..24 the volume commands in key-table order. False when the format cannot
// hold the result; the cell is then unchanged.
bool EnterVolumeKey(PatternCell &cell, int key, const FormatSpecification &format, EntryMemory &memory);

// An effect command key (effect 0..42; parameter -1 keeps the cell's). False when the format lacks the effect.
bool EnterEffectCommand(PatternCell &cell, int effect, int parameter, const FormatSpecification &format,
                        EntryMemory &memory);

// A hexadecimal parameter digit (0..15).
void EnterParameterDigit(PatternCell &cell, int digit, const FormatSpecification &format, EntryMemory &memory);

// Whether two cells differ in what they show: a value counts only where its command is set.
bool CellsDiffer(const PatternCell &a, const PatternCell &b);

// Empties the fields of `mask`; in IT style clearing the note takes the instrument along.
void ClearFields(PatternCell &cell, std::uint32_t mask, bool itStyle);

// MOD and XM keep speed and tempo under one letter: the parameter decides which of the two it is.
void FixSpeedTempo(PatternCell &cell, const FormatSpecification &format);

// The row a live entry is quantised to with a grid of `quantize` rows: of the grid lines at or before and after the
// playing position (row and tick), the nearer one, the later one on a tie. It may lie beyond the pattern.
std::uint32_t QuantizedRow(std::uint32_t row, std::uint32_t tick, std::uint32_t ticksPerRow, std::uint32_t quantize);

// The note a typed note becomes in the format: limited to its range, or 0 when the format refuses it.
std::uint8_t AcceptedNote(std::uint8_t note, const FormatSpecification &format, bool nativeFormat);

// One column step to the right or left, over `channels` channels whose last shown column is `lastColumn`.
PatternCursor MoveHorizontally(PatternCursor cursor, bool right, std::uint32_t channels, std::uint32_t lastColumn,
                               bool wrap);

// Rows of snapping to a grid of `n` rows: down to the next multiple above `row`, up to the last one below it.
std::uint32_t SnapRow(std::uint32_t row, std::uint32_t n, bool down);

// The note a "Set octave" key makes of `note` (1..120) in a tuning of `groupSize` notes per octave.
std::uint8_t NoteInOctave(std::uint8_t note, int octave, int groupSize);

// The keyboard split: it is in use when it changes anything (linked octaves that move, an instrument or a volume),
// and then every note up to the split note belongs to its lower zone. None is never in use.
bool IsSplitActive(const SplitKeyboardSettings *split);
bool IsSplitNote(const SplitKeyboardSettings *split, std::uint8_t note);
// The note a lower-zone note becomes: moved by the split's octaves while they are linked, kept inside the format's
// notes. Other notes stay as they are.
std::uint8_t SplitZoneNote(std::uint8_t note, const SplitKeyboardSettings &split, const FormatSpecification &format);

// The notes a chord key enters: the chord's base note first, when the format has it, then the further notes the
// format has, in the chord's order. `note` is the key's note (base octave x 12 + key index + 1); a relative chord
// builds on `previousNote` when that is a note, else on the key's note. `chords` holds the 36 chords of the keys.
struct ChordNotes
{
    std::array<std::uint8_t, 4> notes{};
    std::uint32_t count = 0;
    // The note the chord was built on (0 when the key has no chord).
    std::uint8_t base = 0;
};
ChordNotes BuildChordNotes(std::uint8_t note, int baseOctave, std::uint8_t previousNote, const ChordRecord *chords,
                           const FormatSpecification &format);

} // namespace PatternEntry
