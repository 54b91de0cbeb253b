/*
 * Turns key presses into new cell contents, cursor positions and rows, keeping no state of its own
 * but one shared EntryMemory record. The Enter functions change the cell they are given: digits
 * shift in from the right while the oldest drop out, and command keys set a command and may fetch
 * the remembered value. Cells with a parameter-control note branch off early, because their volume
 * and effect fields hold numbers up to 999 instead of commands. FixSpeedTempo runs last after an
 * effect or parameter change, since it needs the final parameter. The split and chord functions
 * only compute notes.
 */
#include "zikdesk/pattern/PatternEntry.h"

#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/ModType.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"

#include <algorithm>

namespace PatternEntry
{

EntryMemory &SharedMemory()
{
    // Built on the first call; every caller gets a reference to this same object, so a change made
    // through one is seen by all.
    static EntryMemory memory;
    return memory;
}

std::uint32_t ClearMaskForColumn(std::uint32_t column)
{
    switch (column)
    {
    case PatternCursor::NoteColumn:
        return ClearNote;
    case PatternCursor::InstrColumn:
        return ClearInstrument;
    case PatternCursor::VolumeColumn:
        return ClearVolume;
    case PatternCursor::EffectColumn:
        return ClearEffect;
    case PatternCursor::ParamColumn:
        return ClearParameter;
    // An empty mask makes ClearFields leave the cell as it is.
    default:
        return 0;
    }
}

std::uint8_t InstrumentAfterDigit(const PatternCell &cell, int digit, std::uint32_t instrumentCount)
{
    const bool pc = cell.IsPcNote();
    const std::uint32_t limit = pc ? 251 : 256;
    // Shifts the digit in and keeps three places: 12 then 3 gives 123, and 120 then 3 gives 1203,
    // cut to 203.
    std::uint32_t value = (static_cast<std::uint32_t>(digit) + cell.instr * 10u) % 1000u;
    // A number over the limit loses its hundreds: 25 then 6 gives 256, which becomes 56. This also
    // keeps the result within a byte.
    if (value >= limit)
        value %= 100;
    if ((pc ? 251u : instrumentCount) < 100)
        value %= 100;
    return static_cast<std::uint8_t>(value);
}

namespace
{
VolumeCommand VolumeCommandOfKey(int key, VolumeCommand current)
{
    // Key 23 is the unused slot of the table: it keeps what the cell has.
    if (key == 23)
        return current;
    if (key == 24)
        return VolumeCommand::Offset;
    // Keys 10 to 22 map to the command values 1 to 13, so this depends on the numeric order of
    // VolumeCommand.
    return static_cast<VolumeCommand>(key - 9);
}
} // namespace

bool EnterVolumeKey(PatternCell &cell, int key, const FormatSpecification &format, EntryMemory &memory)
{
    if (key < 0 || key > 24)
        return false;
    if (cell.IsPcNote())
    {
        if (key > 9)
            return false;
        // Keeps the last two digits and appends the new one: 123 then 4 gives 234.
        const std::uint32_t index = std::min<std::uint32_t>(key + (cell.GetValueVolCol() % 100u) * 10u, 999u);
        cell.SetValueVolCol(static_cast<std::uint16_t>(index));
        return true;
    }
    // Works on local copies, so that a refusal further down leaves both the cell and the memory
    // untouched.
    VolumeCommand command = cell.volcmd;
    std::uint32_t value = cell.vol;
    if (key <= 9)
    {
        value = (static_cast<std::uint32_t>(key) + value * 10u) % 100u;
        if (command == VolumeCommand::None)
            command = VolumeCommand::Volume;
    }
    else
    {
        command = VolumeCommandOfKey(key, cell.volcmd);
        // The remembered value is fetched only into a cell without a volume command; otherwise the
        // cell's own value carries over to the new command.
        if (cell.volcmd == VolumeCommand::None && command == memory.volcmd)
            value = memory.vol;
    }
    const std::uint32_t limit = (command == VolumeCommand::Volume || command == VolumeCommand::Panning)
                                    ? 64u
                                    : (format.type == MOD_TYPE_XM ? 15u : 9u);
    // Too large a value falls back to its last digit. For a volume, 6 then 4 gives 64, but 6 then
    // 5 gives 65 and so 5. Changing a volume of 40 to a command limited to 9 leaves 0.
    if (value > limit)
        value %= 10u;
    if (static_cast<unsigned>(command) >= 16 || format.GetVolumeEffectLetter(command) == '?')
        return false;
    cell.volcmd = command;
    cell.vol = static_cast<std::uint8_t>(value);
    memory.volcmd = command;
    memory.vol = cell.vol;
    return true;
}

void FixSpeedTempo(PatternCell &cell, const FormatSpecification &format)
{
    if (!(format.type & (MOD_TYPE_MOD | MOD_TYPE_XM)))
        return;
    if (cell.command != EffectCommand::SetSpeed && cell.command != EffectCommand::SetTempo)
        return;
    // The choice is made anew from the parameter each time, so it can go either way: with a
    // speedMax of 31, parameter 32 makes a tempo, and 31 turns it back into a speed.
    cell.command = cell.param > format.speedMax ? EffectCommand::SetTempo : EffectCommand::SetSpeed;
}

namespace
{
void EnterPcValueDigit(PatternCell &cell, int digit)
{
    const std::uint32_t value = std::min<std::uint32_t>(digit + (cell.GetValueEffectCol() % 100u) * 10u, 999u);
    cell.SetValueEffectCol(static_cast<std::uint16_t>(value));
}
} // namespace

bool EnterEffectCommand(PatternCell &cell, int effect, int parameter, const FormatSpecification &format,
                        EntryMemory &memory)
{
    if (cell.IsPcNote())
    {
        if (effect < 0 || effect > 9)
            return false;
        EnterPcValueDigit(cell, effect);
        return true;
    }
    if (effect < 0 || effect >= kEffectCommandCount)
        return false;
    const auto command = static_cast<EffectCommand>(effect);
    if (format.GetEffectLetter(command) == '?')
        return false;
    if (command != EffectCommand::None)
    {
        // Repeating the last command in an empty effect field brings its parameter along. In other
        // cases the cell keeps its own parameter and the remembered one is reset, so that a value
        // typed for one command is not offered for another.
        if (command == memory.command && cell.command == EffectCommand::None && cell.param == 0)
            cell.param = memory.param;
        else
            memory.param = 0;
        memory.command = command;
    }
    cell.command = command;
    // An explicit parameter overrides both the cell's and the remembered one, and must be in place
    // before the speed or tempo choice below.
    if (parameter >= 0)
        cell.param = static_cast<std::uint8_t>(parameter);
    FixSpeedTempo(cell, format);
    return true;
}

void EnterParameterDigit(PatternCell &cell, int digit, const FormatSpecification &format, EntryMemory &memory)
{
    if (cell.IsPcNote())
    {
        if (digit >= 0 && digit <= 9)
            EnterPcValueDigit(cell, digit);
        return;
    }
    // The low digit moves up and the old high digit drops out: 0x12 then 3 gives 0x23.
    cell.param = static_cast<std::uint8_t>((cell.param * 16u + static_cast<std::uint32_t>(digit & 0xF)) & 0xFF);
    // Compared before FixSpeedTempo may change the command, so the digit that turns a speed into a
    // tempo is still remembered.
    if (cell.command == memory.command)
        memory.param = cell.param;
    FixSpeedTempo(cell, format);
}

void ClearFields(PatternCell &cell, std::uint32_t mask, bool itStyle)
{
    if (mask & ClearNote)
    {
        // Without its note the cell's numbers would be read as ordinary volume and effect
        // commands, so the whole cell goes, whatever else the mask says.
        if (cell.IsPcNote())
        {
            cell.Clear();
            return;
        }
        cell.note = 0;
        if (itStyle)
            cell.instr = 0;
    }
    if (mask & ClearInstrument)
        cell.instr = 0;
    if (mask & ClearVolume)
    {
        cell.volcmd = VolumeCommand::None;
        cell.vol = 0;
    }
    // A parameter-control event keeps its value in both effect bytes: either part clears it whole.
    const bool pcValue = cell.IsPcNote() && (mask & (ClearEffect | ClearParameter));
    if ((mask & ClearEffect) || pcValue)
        cell.command = EffectCommand::None;
    if ((mask & ClearParameter) || pcValue)
        cell.param = 0;
}

std::uint8_t AcceptedNote(std::uint8_t note, const FormatSpecification &format, bool nativeFormat)
{
    if (note == Notes::None)
        return note;
    if (note < Notes::PCSmooth)
    {
        // std::clamp is undefined when the lower bound exceeds the upper, so an empty range leaves
        // the note as it is.
        if (format.noteMin <= format.noteMax)
            note = std::clamp(note, format.noteMin, format.noteMax);
        return note;
    }
    switch (note)
    {
    case Notes::NoteCut:
        return format.hasNoteCut ? note : 0;
    case Notes::KeyOff:
        return format.hasNoteOff ? note : 0;
    case Notes::Fade:
        return format.hasNoteFade ? note : 0;
    case Notes::PC:
    case Notes::PCSmooth:
        return nativeFormat ? note : 0;
    default:
        return 0;
    }
}

PatternCursor MoveHorizontally(PatternCursor cursor, bool right, std::uint32_t channels, std::uint32_t lastColumn,
                               bool wrap)
{
    if (channels == 0)
        return cursor;
    lastColumn = std::min<std::uint32_t>(lastColumn, PatternCursor::LastColumn);
    const std::uint32_t row = cursor.GetRow();
    std::uint32_t channel = std::min(cursor.GetChannel(), channels - 1);
    std::uint32_t column = cursor.GetColumn();
    if (right)
    {
        // Wrapping goes to the other end of the same row; the row never changes here.
        if (channel + 1 >= channels && column >= lastColumn)
            return wrap ? PatternCursor(row, 0, 0) : PatternCursor(row, channels - 1, lastColumn);
        if (column >= lastColumn)
            return PatternCursor(row, channel + 1, 0);
        return PatternCursor(row, channel, column + 1);
    }
    if (channel == 0 && column == 0)
        return wrap ? PatternCursor(row, channels - 1, lastColumn) : cursor;
    if (column == 0)
        return PatternCursor(row, channel - 1, lastColumn);
    if (column > PatternCursor::LastColumn)
        return PatternCursor(row, std::min(channel + 1, channels - 1), 0);
    // A cursor to the right of the shown columns comes back to the last shown one: from column 4
    // with lastColumn 2 it goes to 2.
    return PatternCursor(row, channel, std::min(column - 1, lastColumn));
}

std::uint32_t SnapRow(std::uint32_t row, std::uint32_t n, bool down)
{
    if (n == 0)
        return row;
    // A row already on the grid still moves on: with n 4, row 5 gives 8 and row 8 gives 12. The
    // result is not limited to the pattern's length.
    if (down)
        return (row / n + 1) * n;
    // Row 0 is handled apart because row - 1 would wrap around in unsigned arithmetic.
    if (row == 0)
        return 0;
    return ((row - 1) / n) * n;
}

std::uint8_t NoteInOctave(std::uint8_t note, int octave, int groupSize)
{
    if (groupSize <= 0)
        groupSize = 12;
    const int n = note;
    // The place within the octave, counted from note 61, which starts octave 5. Notes below it
    // need their own formula, since % gives negative remainders for negative numbers. With 12
    // notes per octave, note 50 has place 12 - 10 - 1 = 1, and octave 6 makes it 74.
    const int place = n >= 61 ? (n - 61) % groupSize : groupSize - ((60 - n) % groupSize) - 1;
    const int result = (octave - 5) * groupSize + 61 + place;
    return static_cast<std::uint8_t>(std::clamp(result, 1, 120));
}

std::uint32_t QuantizedRow(std::uint32_t row, std::uint32_t tick, std::uint32_t ticksPerRow, std::uint32_t quantize)
{
    if (quantize == 0 || ticksPerRow == 0)
        return row;
    const std::uint64_t speed = ticksPerRow;
    // Counts in ticks, in 64 bits so that the product cannot overflow. The tick is held inside its
    // row, so a late one cannot spill into the next.
    const std::uint64_t position = std::uint64_t(row) * speed + std::min<std::uint64_t>(tick, speed - 1);
    const std::uint64_t unit = std::uint64_t(quantize) * speed;
    const std::uint64_t lower = position / unit * unit, upper = lower + unit;
    // With 6 ticks per row and a grid of 4, row 5 tick 3 is position 33 between 24 and 48, giving
    // row 4. Row 6 tick 0 is position 36, a tie, giving row 8.
    const std::uint64_t chosen = position - lower < upper - position ? lower : upper;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(chosen / speed, 0xFFFFFFFFu));
}

// Whether two cells differ in what they show: a value counts only where its command is set.
bool CellsDiffer(const PatternCell &a, const PatternCell &b)
{
    if (a.note != b.note || a.instr != b.instr || a.volcmd != b.volcmd || a.command != b.command)
        return true;
    // The notes are equal by now, so the answer for a holds for b too.
    const bool pc = a.IsPcNote();
    if ((pc || a.volcmd != VolumeCommand::None) && a.vol != b.vol)
        return true;
    return (pc || a.command != EffectCommand::None) && a.param != b.param;
}

bool IsSplitActive(const SplitKeyboardSettings *split)
{
    return split && ((split->octaveLink && split->octaveModifier != 0) || split->splitInstrument != 0 ||
                     split->splitVolume != 0);
}

bool IsSplitNote(const SplitKeyboardSettings *split, std::uint8_t note)
{
    // IsSplitActive must come first: it rejects a null split before splitNote is read.
    return IsSplitActive(split) && note <= split->splitNote;
}

std::uint8_t SplitZoneNote(std::uint8_t note, const SplitKeyboardSettings &split, const FormatSpecification &format)
{
    if (!split.octaveLink || note < Notes::Min || note > Notes::Max)
        return note;
    // The modifier comes from a dialog but the record is plain data: keep the sum a note whatever it holds.
    const long long modifier = std::clamp<long long>(split.octaveModifier, -20, 20);
    int moved = static_cast<int>(note + modifier * 12);
    if (format.noteMin <= format.noteMax)
        moved = std::clamp<int>(moved, format.noteMin, format.noteMax);
    // The final limit holds even when the format's range is empty and the step above was skipped,
    // so the value fits the byte.
    return static_cast<std::uint8_t>(std::clamp<int>(moved, Notes::Min, Notes::Max));
}

ChordNotes BuildChordNotes(std::uint8_t note, int baseOctave, std::uint8_t previousNote, const ChordRecord *chords,
                           const FormatSpecification &format)
{
    ChordNotes result;
    if (!chords)
        return result;
    if (baseOctave < 0)
        baseOctave = 4;
    const int key = static_cast<int>(note) - baseOctave * 12 - 1;
    // Keys outside the chord table return with base 0 and no notes, which tells the caller that
    // there is no chord.
    if (key < 0 || key >= static_cast<int>(AppSettings::NumChords))
        return result;
    const ChordRecord &chord = chords[key];
    constexpr std::uint8_t relativeKey = 63;
    const bool relative = chord.key == relativeKey;
    int base = 0;
    if (relative)
        base = previousNote >= Notes::Min && previousNote <= Notes::Max ? previousNote : note;
    else
        base = baseOctave * 12 + chord.key + 1;
    if (base < Notes::Min || base > Notes::Max)
        return result;
    // Set even if the format refuses the base note; the further notes may still be entered.
    result.base = static_cast<std::uint8_t>(base);
    const auto accepted = [&format](int n) { return n >= format.noteMin && n <= format.noteMax; };
    if (accepted(base))
        result.notes[result.count++] = static_cast<std::uint8_t>(base);
    // Offsets count from the base note in a relative chord, otherwise from the start of the base
    // note's octave. References are zero-based, hence the + 1 below: with base 56 the reference is
    // 48, and offset 11 gives note 60.
    const int reference = relative ? base - 1 : (base - 1) / 12 * 12;
    for (const std::int8_t offset : chord.notes)
    {
        if (offset == ChordRecord::NoNote)
            continue;
        const int n = reference + offset;
        if (n >= 0 && n < Notes::Max && accepted(n + 1))
            result.notes[result.count++] = static_cast<std::uint8_t>(n + 1);
    }
    return result;
}

} // namespace PatternEntry
