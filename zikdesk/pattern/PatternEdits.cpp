/*
 * Edits pattern cells inside a rectangle of rows, channels and columns: clearing, stretching,
 * transposing, scaling volumes, interpolating and moving, as well as shifting rows and splitting a
 * pattern. A rectangle is clamped to the pattern before it is used to write, and then rows and
 * channels are walked with IsColumnSelected asked per column, since the first and last channel may
 * be only partly covered. Where an edit changes the extent of the block, the new rectangle goes
 * back to the caller as the return value or, in Interpolate, through the reference. Edits write
 * straight into the given patterns, except SplitPattern, which prepares its result in a
 * PatternSwap and commits it at the end.
 */
#include "zikdesk/pattern/PatternEdits.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Tuning.h"
#include "zikdesk/doc/PatternSwap.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace PatternEdits
{

namespace
{
// These values double as bit positions in the column mask of ClearSelection and as loop bounds
// there, so they have to stay consecutive from Note to Param.
constexpr std::uint32_t Note = PatternCursor::NoteColumn, Instr = PatternCursor::InstrColumn,
                        Volume = PatternCursor::VolumeColumn, Effect = PatternCursor::EffectColumn,
                        Param = PatternCursor::ParamColumn;

// Only narrows the type and checks no range, so callers pass a channel that has already been
// limited to the pattern.
CHANNELINDEX Ch(std::uint32_t channel)
{
    return static_cast<CHANNELINDEX>(channel);
}

// Copies the selected columns of one cell; the volume column moves command and value together.
void CopySelectedColumns(PatternCell &to, const PatternCell &from, const PatternRect &selection,
                         std::uint32_t channel)
{
    if (IsColumnSelected(selection, channel, Note))
        to.note = from.note;
    if (IsColumnSelected(selection, channel, Instr))
        to.instr = from.instr;
    if (IsColumnSelected(selection, channel, Volume))
    {
        to.volcmd = from.volcmd;
        to.vol = from.vol;
    }
    // Command and parameter are tested apart, unlike the volume pair: a block that ends on the
    // effect column carries the command and leaves the parameter of the target cell alone.
    if (IsColumnSelected(selection, channel, Effect))
        to.command = from.command;
    if (IsColumnSelected(selection, channel, Param))
        to.param = from.param;
}

// Clearing is copying from a default cell, so the column rules of CopySelectedColumns hold here
// too and the two cannot drift apart.
void ClearSelectedColumns(PatternCell &cell, const PatternRect &selection, std::uint32_t channel)
{
    CopySelectedColumns(cell, PatternCell{}, selection, channel);
}

// The notes per octave of the cell's instrument's tuning, else 12.
int OctaveSize(const CSoundFile &song, const PatternCell &cell, int current)
{
    // A cell without an instrument number goes on using the size found higher up in the channel,
    // which the caller passes in and stores back.
    if (cell.instr == 0)
        return current;
    // A number beyond the instrument list, a missing instrument or one without a usable tuning
    // falls through to 12; it does not keep the size in force before. A song with no instruments
    // therefore gives 12 for any numbered cell.
    if (cell.instr <= song.GetNumInstruments())
    {
        const Instrument *instrument = song.m_Instruments[cell.instr];
        if (instrument && instrument->m_Tuning && instrument->m_Tuning->GetGroupSize() > 0)
            return instrument->m_Tuning->GetGroupSize();
    }
    return 12;
}

// Tells whether the format of the song can hold a special note. The two PC notes depend on the
// native flag alone, and values that are not listed count as missing, which lets DataEntry step
// over them.
bool SpecialNoteExists(std::uint8_t note, const FormatSpecification &format, bool native)
{
    switch (note)
    {
    case Notes::Fade:
        return format.hasNoteFade;
    case Notes::NoteCut:
        return format.hasNoteCut;
    case Notes::KeyOff:
        return format.hasNoteOff;
    case Notes::PC:
    case Notes::PCSmooth:
        return native;
    default:
        return false;
    }
}

// Maps a position x from 0 to 1 onto a weight from 0 to 1. All the curves meet at both ends and
// differ only between them: at x = 0.5 curve 1 gives 0.25, curve 2 about 0.71, curve 3 about 0.85,
// curve 5 gives 0.5, and an unknown number falls back to the straight line. Curve 2 needs x to be
// non-negative.
double FadeCurve(int curve, double x)
{
    switch (curve)
    {
    case 1:
        return x * x;
    case 2:
        return std::sqrt(x);
    case 3:
        return std::log10(99.0 * x + 1.0) / 2.0;
    case 4:
        return std::sin(x * std::numbers::pi / 2.0);
    case 5:
        return (std::cos((x + 1.0) * std::numbers::pi) + 1.0) / 2.0;
    default:
        return x;
    }
}
} // namespace

// Compares channel * 8 + column with the low halves of the corners, so channels between the first
// and last are covered whole. With corners at channel 1 volume (10) and channel 3 instrument (25),
// the note of channel 1 (8) is out, channel 2 (16 to 20) is in, and channel 3 stops after its
// instrument.
bool IsColumnSelected(const PatternRect &selection, std::uint32_t channel, std::uint32_t column)
{
    return selection.ContainsChannelColumn(channel, column);
}

// Limits both corners. A corner right of the last channel lands on that channel's parameter
// column, so a block reaching too far right still covers the last channel to its end. A count of
// zero leaves that coordinate as it was given.
PatternRect ClampSelection(const PatternRect &selection, std::uint32_t rows, std::uint32_t channels)
{
    return PatternRect(ClampCursor(selection.upperLeft, rows, channels),
                       ClampCursor(selection.lowerRight, rows, channels));
}

// Empties the selected columns whose bit is set in columnMask (bit 2, value 4, is the volume
// column) and returns the rectangle that was really affected, which can be wider than the one
// passed in.
PatternRect ClearSelection(Pattern &pattern, PatternRect selection, bool itStyle, std::uint32_t columnMask)
{
    // In this style a note takes its instrument with it, so a block ending on the note column is
    // widened to include the instrument. This changes the returned rectangle as well.
    if (itStyle && selection.lowerRight.GetColumn() == Note)
        selection.lowerRight.SetColumn(Instr);
    selection = ClampSelection(selection, pattern.GetNumRows(), pattern.GetNumChannels());
    PatternCursor newUpperLeft = selection.upperLeft;
    for (std::uint32_t row = selection.GetStartRow(); row <= selection.GetEndRow(); ++row)
    {
        for (std::uint32_t ch = selection.GetStartChannel(); ch <= selection.GetEndChannel(); ++ch)
        {
            PatternCell &cell = pattern.GetCell(row, Ch(ch));
            for (std::uint32_t col = Note; col <= Param; ++col)
            {
                if (!IsColumnSelected(selection, ch, col) || !(columnMask & (1u << col)))
                    continue;
                // Read anew for every column because clearing the note can reset the whole cell;
                // the later columns must then treat it as an ordinary cell.
                const bool pc = cell.IsPcNote();
                switch (col)
                {
                case Note:
                    // The other columns of a PC event hold its data and mean something else
                    // without the PC note, so the whole cell goes, including columns outside the
                    // selection or the mask.
                    if (pc)
                    {
                        cell.Clear();
                    }
                    else
                    {
                        cell.note = 0;
                        if (itStyle)
                            cell.instr = 0;
                    }
                    break;
                case Instr:
                    cell.instr = 0;
                    break;
                case Volume:
                    cell.volcmd = VolumeCommand::None;
                    cell.vol = 0;
                    break;
                case Effect:
                    cell.command = EffectCommand::None;
                    // The value of a PC event is spread over the command and parameter bytes, so
                    // clearing one half clears the other too; the parameter case below does the
                    // same from its side.
                    if (pc)
                        cell.param = 0;
                    break;
                default:
                    cell.param = 0;
                    if (pc)
                    {
                        cell.command = EffectCommand::None;
                        // The value of the event is both bytes: the selection shows it whole.
                        if (selection.upperLeft.GetChannel() == ch && selection.upperLeft.GetColumn() == Param)
                            newUpperLeft.SetColumn(Effect);
                    }
                    break;
                }
            }
        }
    }
    return PatternRect(newUpperLeft, selection.lowerRight);
}

// Doubles the spacing of the selected rows in place, leaving an empty row after each. Rows 4 to 7
// become 4, 6, 8 and 10: row 10 takes row 7 and row 9 is cleared, 8 takes 6, then 6 takes 5, and
// row 4 stays where it is.
PatternRect GrowSelection(Pattern &pattern, PatternRect selection)
{
    const std::uint32_t rows = pattern.GetNumRows();
    selection = ClampSelection(selection, rows, pattern.GetNumChannels());
    const std::int64_t s = selection.GetStartRow(), e = selection.GetEndRow();
    // Runs from the bottom up, because a source row lies above its target and would be overwritten
    // before it was read if the order were reversed. The distance g - s is even from the start, so
    // the loop ends exactly at s. Signed 64-bit values keep 2 * e - s from wrapping.
    for (std::int64_t g = 2 * e - s; g > s; g -= 2)
    {
        if (g >= rows)
            continue;
        const auto source = static_cast<std::uint32_t>(s + (g - s) / 2);
        for (std::uint32_t ch = selection.GetStartChannel(); ch <= selection.GetEndChannel(); ++ch)
        {
            const PatternCell from = pattern.GetCell(source, Ch(ch));
            CopySelectedColumns(pattern.GetCell(static_cast<std::uint32_t>(g), Ch(ch)), from, selection, ch);
            ClearSelectedColumns(pattern.GetCell(static_cast<std::uint32_t>(g - 1), Ch(ch)), selection, ch);
        }
    }
    PatternCursor end = selection.lowerRight;
    // The stretched block ends at row 2 * e - s, cut at the last row of the pattern.
    end.SetRow(static_cast<std::uint32_t>(std::min<std::int64_t>(rows - 1, 2 * e - s)));
    return PatternRect(selection.upperLeft, end);
}

// Halves the block in place by folding pairs of rows into one. With rows 4 to 7, h is 5: row 4
// keeps its content and fills its gaps from row 5, row 5 takes row 6 with gaps filled from row 7,
// and rows 6 and 7 are cleared.
PatternRect ShrinkSelection(Pattern &pattern, PatternRect selection)
{
    const std::uint32_t rows = pattern.GetNumRows();
    selection = ClampSelection(selection, rows, pattern.GetNumChannels());
    const std::uint32_t s = selection.GetStartRow(), e = selection.GetEndRow();
    const std::uint32_t h = s + (e - s) / 2;
    // Runs from the top down: the source row i is never above the target j, so no row is
    // overwritten before it has been read.
    for (std::uint32_t j = s; j <= e; ++j)
    {
        for (std::uint32_t ch = selection.GetStartChannel(); ch <= selection.GetEndChannel(); ++ch)
        {
            PatternCell &target = pattern.GetCell(j, Ch(ch));
            if (j > h)
            {
                ClearSelectedColumns(target, selection, ch);
                continue;
            }
            const std::uint32_t i = s + 2 * (j - s);
            // A copy, because the gaps are filled in it before the selected columns are written.
            // Filling the pattern's own cell would also change columns outside the selection.
            PatternCell cell = pattern.GetCell(i, Ch(ch));
            if (i + 1 < rows)
            {
                // What the row left out comes from the row that is dropped.
                const PatternCell &next = pattern.GetCell(i + 1, Ch(ch));
                if (cell.note == 0)
                    cell.note = next.note;
                if (cell.instr == 0)
                    cell.instr = next.instr;
                // Command and value are taken over together, as are effect and parameter below. A
                // value of zero under an existing command is real data and must not be replaced
                // from the next row.
                if (cell.volcmd == VolumeCommand::None)
                {
                    cell.volcmd = next.volcmd;
                    cell.vol = next.vol;
                }
                if (cell.command == EffectCommand::None)
                {
                    cell.command = next.command;
                    cell.param = next.param;
                }
            }
            CopySelectedColumns(target, cell, selection, ch);
        }
    }
    PatternCursor end = selection.lowerRight;
    end.SetRow(std::min(rows - 1, h));
    return PatternRect(selection.upperLeft, end);
}

// Moves the notes of the block by a number of semitones or tuning steps; the amounts 12000 and
// -12000 stand for one octave up or down, whose size depends on the tuning of the instrument in
// use. Special notes and cells without a note stay as they are.
void TransposeSelection(Pattern &pattern, PatternRect selection, int amount)
{
    const CSoundFile &song = pattern.GetSoundFile();
    const FormatSpecification &format = song.GetModSpecifications();
    selection = ClampSelection(selection, pattern.GetNumRows(), pattern.GetNumChannels());
    // The octave size last seen in each channel, carried down the rows so that notes without an
    // instrument number follow the one above them. It begins at 12 and knows nothing of rows above
    // the block.
    std::vector<int> octave(pattern.GetNumChannels(), 12);
    for (std::uint32_t row = selection.GetStartRow(); row <= selection.GetEndRow(); ++row)
    {
        for (std::uint32_t ch = selection.GetStartChannel(); ch <= selection.GetEndChannel(); ++ch)
        {
            if (!IsColumnSelected(selection, ch, Note))
                continue;
            PatternCell &cell = pattern.GetCell(row, Ch(ch));
            if (!cell.IsNote())
                continue;
            octave[ch] = OctaveSize(song, cell, octave[ch]);
            const int step = amount == 12000 ? octave[ch] : amount == -12000 ? -octave[ch] : amount;
            // Notes stop at the limits of the format, so a move can flatten intervals that the
            // opposite move does not bring back. If noteMax were 120, 115 and 118 raised by 12
            // would both become 120.
            cell.note = static_cast<std::uint8_t>(std::clamp(cell.note + step, int(format.noteMin), int(format.noteMax)));
        }
    }
}

// Moves a whole channel by a plain number of steps; the octave amounts of TransposeSelection have
// no special meaning here. The result is true only if at least one note really changed, so a
// channel whose notes all sit at the limit reports false.
bool TransposeChannel(Pattern &pattern, std::uint32_t channel, int amount)
{
    if (channel >= pattern.GetNumChannels() || amount == 0 || !pattern.IsValid())
        return false;
    const FormatSpecification &format = pattern.GetSoundFile().GetModSpecifications();
    bool changed = false;
    for (std::uint32_t row = 0; row < pattern.GetNumRows(); ++row)
    {
        PatternCell &cell = pattern.GetCell(row, Ch(channel));
        if (!cell.IsNote())
            continue;
        const auto note =
            static_cast<std::uint8_t>(std::clamp(cell.note + amount, int(format.noteMin), int(format.noteMax)));
        // Has to come before the note is stored, or the comparison would always find both equal.
        changed = changed || note != cell.note;
        cell.note = note;
    }
    return changed;
}

// The volume, 0 to 64, that a cell sounds at when it sets none itself. The sample's volume comes
// first, then the global volume of an instrument that has a MIDI channel from 1 to 17, and
// otherwise 64.
std::uint8_t DefaultVolume(const CSoundFile &song, const PatternCell &cell)
{
    if (cell.IsPcNote())
        return 64;
    SAMPLEINDEX sample = 0;
    const Instrument *instrument = nullptr;
    // With instruments in the song the cell's number names an instrument, and the note picks the
    // sample from its map; without them the number names the sample directly.
    if (song.GetNumInstruments() > 0)
    {
        if (cell.instr != 0 && cell.instr <= song.GetNumInstruments())
            instrument = song.m_Instruments[cell.instr];
        // Notes count from 1 and the map from 0. The IsNote test keeps an empty cell or a special
        // note from indexing outside the map.
        if (instrument && cell.IsNote())
            sample = instrument->m_SampleMap[cell.note - 1];
    }
    else
    {
        sample = cell.instr;
    }
    // Sample volumes are kept on a scale four times as fine: 256 becomes 64 and 200 becomes 50.
    if (sample != 0 && sample <= song.GetNumSamples())
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(song.m_Samples[sample].m_Volume / 4, 64));
    if (instrument && instrument->m_MidiChannel >= 1 && instrument->m_MidiChannel <= 17)
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(instrument->m_GlobalVolume, 64));
    return 64;
}

// Steps the values of the block up or down by one, or by a larger amount when coarse. The column
// of the upper left corner decides which kind of value changes in the whole block; in the other
// channels that column is stepped only where it is selected.
void DataEntry(Pattern &pattern, PatternRect selection, bool up, bool coarse)
{
    const CSoundFile &song = pattern.GetSoundFile();
    const FormatSpecification &format = song.GetModSpecifications();
    const bool native = (song.GetType() & MOD_TYPE_NATIVE) != 0;
    selection = ClampSelection(selection, pattern.GetNumRows(), pattern.GetNumChannels());
    const std::uint32_t kind = selection.upperLeft.GetColumn();
    const int direction = up ? 1 : -1;
    // The number of instruments, or of samples in a song without instruments, held to 255 because
    // the cell stores it in one byte.
    const int instrumentLimit =
        std::min(255, int(song.GetNumInstruments() ? song.GetNumInstruments() : song.GetNumSamples()));
    std::vector<int> octave(pattern.GetNumChannels(), 12);
    for (std::uint32_t row = selection.GetStartRow(); row <= selection.GetEndRow(); ++row)
    {
        for (std::uint32_t ch = selection.GetStartChannel(); ch <= selection.GetEndChannel(); ++ch)
        {
            PatternCell &cell = pattern.GetCell(row, Ch(ch));
            switch (kind)
            {
            case Note:
                if (!IsColumnSelected(selection, ch, Note))
                    break;
                if (cell.IsNote())
                {
                    octave[ch] = OctaveSize(song, cell, octave[ch]);
                    const int step = coarse ? octave[ch] : 1;
                    cell.note = static_cast<std::uint8_t>(
                        std::clamp(cell.note + direction * step, int(format.noteMin), int(format.noteMax)));
                }
                else if (cell.IsSpecialNote())
                {
                    // Special notes lie in one run of values from PCSmooth to KeyOff. The search
                    // goes on in the chosen direction past those the format lacks, and leaves the
                    // cell unchanged when it runs off either end.
                    int note = cell.note + direction;
                    while (note >= Notes::PCSmooth && note <= Notes::KeyOff &&
                           !SpecialNoteExists(static_cast<std::uint8_t>(note), format, native))
                        note += direction;
                    if (note < Notes::PCSmooth || note > Notes::KeyOff)
                        break;
                    const bool wasPc = cell.IsPcNote();
                    const bool isPc = note == Notes::PC || note == Notes::PCSmooth;
                    // A PC event and an ordinary cell read the same bytes differently, so crossing
                    // between them wipes the cell first. The note has to be written after that.
                    if (wasPc != isPc)
                        cell.Clear();
                    cell.note = static_cast<std::uint8_t>(note);
                }
                break;
            case Instr:
                // An empty instrument stays empty; stepping changes numbers but never adds one.
                if (!IsColumnSelected(selection, ch, Instr) || cell.instr == 0)
                    break;
                {
                    int value = cell.instr + direction * (coarse ? 10 : 1);
                    if (cell.IsPcNote())
                        value = std::clamp(value, 1, 250);
                    else if (instrumentLimit >= 1)
                        value = std::clamp(value, 1, instrumentLimit);
                    cell.instr = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
                }
                break;
            case Volume:
                if (!IsColumnSelected(selection, ch, Volume))
                    break;
                if (cell.IsPcNote())
                {
                    cell.SetValueVolCol(static_cast<std::uint16_t>(
                        std::clamp(cell.GetValueVolCol() + direction * (coarse ? 10 : 1), 0, 999)));
                    break;
                }
                {
                    int value = cell.vol + direction * (coarse ? 10 : 1);
                    // The first step on a note with an instrument but no volume only writes down
                    // the volume it already has, without adding the step. With a sample volume of
                    // 200, the cell gets 50, and the next step up gives 51.
                    if (cell.volcmd == VolumeCommand::None && cell.IsNote() && cell.instr != 0)
                    {
                        cell.volcmd = VolumeCommand::Volume;
                        value = DefaultVolume(song, cell);
                    }
                    const auto command = static_cast<unsigned>(cell.volcmd);
                    // The range depends on the number behind the volume command, so the order of
                    // the enumerators matters here. A command outside the listed numbers, or none
                    // at all, has the limit 0 and ends up with a volume of 0.
                    int limit = 0;
                    if (command == 1 || command == 2)
                        limit = 64;
                    else if (command >= 3 && command <= 15)
                        limit = song.GetType() == MOD_TYPE_XM ? 15 : 9;
                    cell.vol = static_cast<std::uint8_t>(std::clamp(value, 0, limit));
                }
                break;
            // Effect and parameter act alike: either column steps the parameter, or the combined
            // value of a PC event from 0 to 999. A coarse step of 16 moves the upper hex digit, so
            // 0x2F becomes 0x3F, and 0xF8 stops at 0xFF.
            default:
                if (!IsColumnSelected(selection, ch, Effect) && !IsColumnSelected(selection, ch, Param))
                    break;
                if (cell.IsPcNote())
                    cell.SetValueEffectCol(static_cast<std::uint16_t>(
                        std::clamp(cell.GetValueEffectCol() + direction * (coarse ? 10 : 1), 0, 999)));
                else
                    cell.param =
                        static_cast<std::uint8_t>(std::clamp(cell.param + direction * (coarse ? 16 : 1), 0, 255));
                break;
            }
        }
    }
}

// Scales the volumes of the block by a percentage, with an optional fade at either end. A first
// pass learns the volume in force in each channel, and a second writes missing volumes and scales
// them. Returns false when a block of one channel does not cover the column that carries its
// volume.
bool Amplify(Pattern &pattern, PatternRect selection, const AmplifySettings &settings)
{
    const CSoundFile &song = pattern.GetSoundFile();
    const FormatSpecification &format = song.GetModSpecifications();
    selection = ClampSelection(selection, pattern.GetNumRows(), pattern.GetNumChannels());
    // A format without a volume column reports '?' for this command; volumes then go into the
    // effect column as SetVolume.
    const bool volumeColumn = format.GetVolumeEffectLetter(VolumeCommand::Volume) != '?';
    const std::uint32_t first = selection.GetStartChannel(), last = selection.GetEndChannel();
    // Decides whether a channel takes part. Inner channels are fully covered and do; the outer
    // ones need their volume column selected. Without a volume column the first channel takes part
    // regardless, and the last only if the block reaches its effect column.
    auto counts = [&](std::uint32_t ch)
    {
        if (ch != first && ch != last)
            return true;
        if (volumeColumn)
            return IsColumnSelected(selection, ch, Volume);
        return ch == first || IsColumnSelected(selection, ch, Effect);
    };
    if (first == last && !counts(first))
        return false;

    std::vector<int> running(pattern.GetNumChannels(), 64);
    // Tracks the volume in force as the rows go by. An explicit SetVolume effect wins over the
    // volume column, which wins over the default volume that a new instrument number brings; a
    // cell with none of these leaves it unchanged.
    auto update = [&](std::uint32_t ch, const PatternCell &cell)
    {
        if (cell.command == EffectCommand::SetVolume)
            running[ch] = std::min<int>(cell.param, 64);
        else if (cell.volcmd == VolumeCommand::Volume)
            running[ch] = cell.vol;
        else if (cell.instr != 0 && !cell.IsPcNote())
            running[ch] = DefaultVolume(song, cell);
    };
    // Gives rows before the first volume of a channel something better than 64 to start from. If
    // the only volume in the block is 40 on its fourth row, the three rows above it are also faded
    // from 40.
    for (std::uint32_t row = selection.GetStartRow(); row <= selection.GetEndRow(); ++row)
        for (std::uint32_t ch = first; ch <= last; ++ch)
            if (counts(ch))
                update(ch, pattern.GetCell(row, Ch(ch)));
    // The running volumes start again from the prescan's last value of each channel.

    const int rowsTotal = static_cast<int>(selection.GetNumRows());
    const int a = settings.factor;
    const int d = settings.fadeIn ? settings.fadeInStart : a;
    const int f = settings.fadeOut ? settings.fadeOutEnd : a;
    // The factor for row i of the block. For four rows, a straight curve and a fade from 0 to 100,
    // a fade-in gives 0.25, 0.5, 0.75, 1, ending on the full factor; a fade-out to 0 gives 1,
    // 0.75, 0.5, 0.25, starting on it.
    auto factorAt = [&](int i)
    {
        const double R = rowsTotal;
        if (!settings.fadeIn)
        {
            if (!settings.fadeOut)
                return a / 100.0;
            return f / 100.0 + FadeCurve(settings.curve, (R - i) / R) * (a - f) / 100.0;
        }
        if (!settings.fadeOut)
            return d / 100.0 + FadeCurve(settings.curve, (i + 1) / R) * (a - d) / 100.0;
        // Both fades share the block: four rows give 0, 0.5, 1, 0.5 for the same settings. In a
        // block of one row half is 0, so the branch that divides by it is not entered, and the
        // other divisor is at least 1.
        const int half = rowsTotal / 2;
        if (i < half)
            return d / 100.0 + FadeCurve(settings.curve, double(i) / half) * (a - d) / 100.0;
        return f / 100.0 + FadeCurve(settings.curve, (R - i) / double(rowsTotal - half)) * (a - f) / 100.0;
    };
    // Rounds to the nearest step and holds the result to the volume range: 40 at 150 percent
    // becomes 60, while 50 would become 75 and stops at 64.
    auto amplified = [](int value, double factor)
    { return static_cast<std::uint8_t>(std::clamp<long>(std::lround(value * factor), 0, 64)); };

    const bool fading = settings.fadeIn || settings.fadeOut;
    for (std::uint32_t row = selection.GetStartRow(); row <= selection.GetEndRow(); ++row)
    {
        const double factor = factorAt(static_cast<int>(row - selection.GetStartRow()));
        for (std::uint32_t ch = first; ch <= last; ++ch)
        {
            if (!counts(ch))
                continue;
            PatternCell &cell = pattern.GetCell(row, Ch(ch));
            // Must run before the cell is changed, so that the running volume stays the unscaled
            // one. Read afterwards, a scaled volume would be carried to later rows and scaled a
            // second time there.
            update(ch, cell);
            // A fade needs a volume on each row to be heard between notes. A fixed factor needs
            // one only where a note with an instrument would bring back the default volume.
            if (fading || (cell.IsNote() && cell.instr != 0))
            {
                if (volumeColumn && cell.volcmd == VolumeCommand::None)
                {
                    cell.volcmd = VolumeCommand::Volume;
                    cell.vol = static_cast<std::uint8_t>(running[ch]);
                }
                else if (!volumeColumn && cell.command == EffectCommand::None)
                {
                    cell.command = EffectCommand::SetVolume;
                    cell.param = static_cast<std::uint8_t>(running[ch]);
                }
            }
            if (cell.volcmd == VolumeCommand::Volume)
                cell.vol = amplified(cell.vol, factor);
            // An effect volume is scaled only where the selection touches its command or
            // parameter, and a parameter above 64 is left as it stands.
            if ((IsColumnSelected(selection, ch, Effect) || IsColumnSelected(selection, ch, Param)) &&
                cell.command == EffectCommand::SetVolume && cell.param <= 64)
                cell.param = amplified(cell.param, factor);
        }
    }
    return true;
}

namespace
{
// Tells whether two end cells can bound an interpolation. One of them may be empty, and the filled
// one then gives a constant value; two empty ends give nothing to work from. Two filled ends need
// the same command, or for notes either two real notes or the same special note.
bool InterpolationPossible(const PatternCell &a, const PatternCell &b, std::uint32_t type)
{
    switch (type)
    {
    case Note:
        if (a.note == 0 && b.note == 0)
            return false;
        if (a.note != 0 && b.note != 0 && a.note != b.note)
            return a.IsNote() && b.IsNote();
        return true;
    case Instr:
        return a.instr != 0 || b.instr != 0;
    case Volume:
        if (a.volcmd == VolumeCommand::None && b.volcmd == VolumeCommand::None)
            return false;
        return a.volcmd == VolumeCommand::None || b.volcmd == VolumeCommand::None || a.volcmd == b.volcmd;
    default:
        // One PC event is enough, since Interpolate turns the cells between into PC events of the
        // same kind.
        if (a.IsPcNote() || b.IsPcNote())
            return true;
        if (a.command == EffectCommand::None && b.command == EffectCommand::None)
            return false;
        return a.command == EffectCommand::None || b.command == EffectCommand::None || a.command == b.command;
    }
}

// The rows around `row` in the channel that a single-cell interpolation runs between; false when there are none.
bool AutoRange(const Pattern &pattern, std::uint32_t channel, std::uint32_t row, std::uint32_t type,
               std::uint32_t &start, std::uint32_t &end)
{
    const std::uint32_t rows = pattern.GetNumRows();
    auto cell = [&](std::uint32_t r) -> const PatternCell & { return pattern.GetCell(r, Ch(channel)); };
    // Signed and wider than the row number, so that the search upwards can step below row 0 and
    // show that nothing was found.
    std::int64_t h = row;
    for (; h >= 0; --h)
    {
        const PatternCell &c = cell(static_cast<std::uint32_t>(h));
        if (type == Note && c.note != 0)
            break;
        if (type == Instr && c.instr != 0 && !c.IsPcNote())
            break;
        if (type == Volume && c.volcmd != VolumeCommand::None && !c.IsPcNote())
            break;
        if (type == Effect && (c.command != EffectCommand::None || c.IsPcNote()))
            break;
    }
    if (h < 0)
        return false;
    const PatternCell &startCell = cell(static_cast<std::uint32_t>(h));
    // The search down begins at the cursor row itself, which may already be the end point. If the
    // cursor stands on the start cell, that row is passed over and the next match further down is
    // taken: with notes on rows 2 and 10, a cursor on row 5 or on row 2 gives 2 to 10.
    for (std::uint32_t r = row; r < rows; ++r)
    {
        if (r == static_cast<std::uint32_t>(h))
            continue;
        const PatternCell &c = cell(r);
        bool hit = false;
        switch (type)
        {
        case Note:
            hit = startCell.IsNote() && c.IsNote();
            break;
        case Instr:
            hit = c.instr == startCell.instr;
            break;
        case Volume:
            hit = c.volcmd == startCell.volcmd;
            break;
        default:
            hit = startCell.IsPcNote() ? c.IsPcNote() : c.command == startCell.command;
            break;
        }
        if (hit)
        {
            start = static_cast<std::uint32_t>(h);
            end = r;
            return start < end;
        }
    }
    return false;
}
} // namespace

// Fills the rows between the first and last row of the block with values running evenly from one
// to the other. The type Effect covers the parameter too, so Param is refused as a type. The
// selection is changed in place, clamped and perhaps widened, even if the result is false.
bool Interpolate(Pattern &pattern, PatternRect &selection, std::uint32_t type)
{
    if (type > Effect || pattern.GetNumRows() == 0)
        return false;
    selection = ClampSelection(selection, pattern.GetNumRows(), pattern.GetNumChannels());
    std::vector<std::uint32_t> channels;
    for (std::uint32_t ch = selection.GetStartChannel(); ch <= selection.GetEndChannel(); ++ch)
    {
        if (IsColumnSelected(selection, ch, type) || (type == Effect && IsColumnSelected(selection, ch, Param)))
            channels.push_back(ch);
    }
    if (channels.empty())
        return false;
    // A selection of one single column has no second end, so the surrounding filled cells are
    // looked up and the rectangle is stretched to them. If none are found it stays one row high
    // and the call ends below.
    if (selection.upperLeft == selection.lowerRight)
    {
        std::uint32_t start = 0, end = 0;
        if (AutoRange(pattern, selection.GetStartChannel(), selection.GetStartRow(), type, start, end))
        {
            PatternCursor a = selection.upperLeft, b = selection.lowerRight;
            a.SetRow(start);
            b.SetRow(end);
            selection = PatternRect(a, b);
        }
    }
    const std::uint32_t S = selection.GetStartRow(), E = selection.GetEndRow();
    // Also keeps D, the divisor of the interpolation, above zero.
    if (S == E)
        return false;
    const int D = static_cast<int>(E - S);
    bool any = false;
    for (const std::uint32_t ch : channels)
    {
        const PatternCell startCell = pattern.GetCell(S, Ch(ch)), endCell = pattern.GetCell(E, Ch(ch));
        if (!InterpolationPossible(startCell, endCell, type))
            continue;
        any = true;
        // vsrc and vdest are the values at the ends, vcmd is the command or instrument that goes
        // with them, and verr is the rounding term added before the division by D.
        int vsrc = 0, vdest = 0, vcmd = 0, verr = 0;
        bool pcMode = false;
        PatternCell pcTemplate;
        switch (type)
        {
        case Note:
            vsrc = startCell.note;
            vdest = endCell.note;
            vcmd = startCell.instr;
            // Notes use a rounding term just below D, which moves them on to the next semitone as
            // early as possible: 60 to 62 over four rows, with verr 3, gives 60, 61, 61, 62, 62.
            // The other types use just under D / 2, which rounds to about the nearest value: 10 to
            // 20 gives 10, 12, 15, 17, 20.
            verr = D * 119 / 120;
            // An empty end takes over the value of the filled one, instrument included, so the
            // channel is filled with one constant note. The other types treat an empty end in the
            // same way.
            if (startCell.note == 0)
            {
                vsrc = endCell.note;
                vcmd = endCell.instr;
            }
            if (endCell.note == 0)
                vdest = vsrc;
            break;
        case Instr:
            vsrc = startCell.instr;
            vdest = endCell.instr;
            verr = D * 63 / 128;
            if (vsrc == 0)
                vsrc = vdest;
            if (vdest == 0)
                vdest = vsrc;
            break;
        case Volume:
            vsrc = startCell.vol;
            vdest = endCell.vol;
            vcmd = static_cast<int>(startCell.volcmd);
            verr = D * 63 / 128;
            if (startCell.volcmd == VolumeCommand::None)
            {
                vcmd = static_cast<int>(endCell.volcmd);
                vsrc = endCell.vol;
            }
            if (endCell.volcmd == VolumeCommand::None)
                vdest = vsrc;
            break;
        default:
            verr = D * 63 / 128;
            if (startCell.IsPcNote() || endCell.IsPcNote())
            {
                // Both value halves of the PC event are handled: the one in the effect column is
                // interpolated, while the one in the volume column, the note kind and the
                // instrument are taken from the start cell, or from the end cell where the start
                // has none.
                pcMode = true;
                pcTemplate.note = startCell.IsPcNote() ? startCell.note : endCell.note;
                vsrc = startCell.GetValueEffectCol();
                vdest = endCell.GetValueEffectCol();
                pcTemplate.SetValueVolCol(startCell.GetValueVolCol() ? startCell.GetValueVolCol()
                                                                     : endCell.GetValueVolCol());
                pcTemplate.instr = startCell.instr ? startCell.instr : endCell.instr;
            }
            else
            {
                vsrc = startCell.param;
                vdest = endCell.param;
                vcmd = static_cast<int>(startCell.command);
                if (startCell.command == EffectCommand::None)
                {
                    vcmd = static_cast<int>(endCell.command);
                    vsrc = endCell.param;
                }
                if (endCell.command == EffectCommand::None)
                    vdest = vsrc;
            }
            break;
        }
        // Integer division cuts towards zero, so a falling line needs the term with the opposite
        // sign. With verr left at 3, 62 to 60 over four rows would end on (-8 + 3) / 4 = -1 and
        // stop at 61 instead of 60.
        if (vdest < vsrc)
            verr = -verr;
        for (int i = 0; i <= D; ++i)
        {
            PatternCell &cell = pattern.GetCell(S + static_cast<std::uint32_t>(i), Ch(ch));
            // The size of verr is below D, so the first row gives exactly vsrc and the last
            // exactly vdest.
            const int v = ((vdest - vsrc) * i + verr) / D + vsrc;
            switch (type)
            {
            case Note:
                // Fills empty notes and rewrites those played by the same instrument, but keeps
                // the notes of other instruments and PC events that stand in between.
                if ((cell.note == 0 || cell.instr == vcmd) && !cell.IsPcNote())
                {
                    cell.note = static_cast<std::uint8_t>(v);
                    if (cell.instr == 0)
                        cell.instr = static_cast<std::uint8_t>(vcmd);
                }
                break;
            case Instr:
                // Only gaps are filled; instrument numbers already present stay, whatever the line
                // between the ends would give.
                if (cell.instr == 0)
                    cell.instr = static_cast<std::uint8_t>(v);
                break;
            case Volume:
                if ((cell.volcmd == VolumeCommand::None || static_cast<int>(cell.volcmd) == vcmd) && !cell.IsPcNote())
                {
                    cell.volcmd = static_cast<VolumeCommand>(vcmd);
                    cell.vol = static_cast<std::uint8_t>(v);
                }
                break;
            default:
                if (pcMode)
                {
                    cell.SetValueEffectCol(static_cast<std::uint16_t>(v));
                    // An existing PC event with an instrument keeps its own note kind and
                    // instrument and just gets the new values. Other cells are turned into PC
                    // events, replacing what they held.
                    if (!cell.IsPcNote() || cell.instr == 0)
                    {
                        cell.note = pcTemplate.note;
                        cell.instr = pcTemplate.instr;
                    }
                    cell.SetValueVolCol(pcTemplate.GetValueVolCol());
                }
                else if (!cell.IsPcNote() && (cell.command == EffectCommand::None || static_cast<int>(cell.command) == vcmd))
                {
                    cell.command = static_cast<EffectCommand>(vcmd);
                    cell.param = static_cast<std::uint8_t>(v);
                }
                break;
            }
        }
    }
    // True as soon as one channel had usable ends, even if none of its cells came out different.
    return any;
}

// Treats the listed patterns as one long strip of rows, starting at startRow of the first usable
// one, and shifts it by count rows. For rows A B C D, inserting one at row 1 gives A, empty, B, C,
// with D moving to the top of the next pattern or dropping off after the last. Removing row 1
// gives A, C, D and then the first row of the next pattern, or an empty one.
void InsertDeleteRows(std::span<Pattern *const> patterns, std::uint32_t startRow, std::uint32_t firstChannel,
                      std::uint32_t lastChannel, std::uint32_t count, bool remove)
{
    if (patterns.empty() || count == 0)
        return;
    // The channel count of the first pattern is used for all of them, so the patterns must be
    // equally wide.
    const CHANNELINDEX channels = patterns.front()->GetNumChannels();
    if (lastChannel >= channels)
        lastChannel = channels - 1u;
    // With no channels the subtraction above wraps to a huge number, so that case has to be turned
    // away here before the width is used.
    if (channels == 0 || lastChannel < firstChannel)
        return;
    const std::uint32_t width = lastChannel - firstChannel + 1;
    // Reading and writing skip the same patterns through this one test; if they differed, the
    // strip would be written back out of step.
    auto usable = [](const Pattern *p) { return p != nullptr && p->IsValid() && p->GetNumRows() > 0; };

    std::vector<PatternCell> buffer;
    // For an insertion the empty rows come first in the buffer and the old rows follow. Writing
    // back stops when the patterns are full, so the last count rows of the strip are lost.
    if (!remove)
        buffer.resize(static_cast<std::size_t>(count) * width);
    bool first = true;
    // The whole strip is read before anything is written, since a shift moves cells across pattern
    // borders into rows that have yet to be read.
    for (const Pattern *pattern : patterns)
    {
        if (!usable(pattern))
            continue;
        for (std::uint32_t row = first ? startRow : 0; row < pattern->GetNumRows(); ++row)
            for (std::uint32_t ch = firstChannel; ch <= lastChannel; ++ch)
                buffer.push_back(pattern->GetCell(row, Ch(ch)));
        first = false;
    }
    std::size_t read = 0;
    if (remove)
    {
        // For a removal the buffer gets empty rows at its end and reading starts past the removed
        // ones, so exactly as many cells remain as are to be written, even if count exceeds the
        // rows left.
        buffer.resize(buffer.size() + static_cast<std::size_t>(count) * width);
        read = static_cast<std::size_t>(count) * width;
    }
    first = true;
    for (Pattern *pattern : patterns)
    {
        if (!usable(pattern))
            continue;
        for (std::uint32_t row = first ? startRow : 0; row < pattern->GetNumRows(); ++row)
            for (std::uint32_t ch = firstChannel; ch <= lastChannel; ++ch)
                pattern->GetCell(row, Ch(ch)) = read < buffer.size() ? buffer[read++] : PatternCell{};
        first = false;
    }
}

// Moves the rows from the given one onwards into a new pattern and places that pattern after each
// use of the old one in the order lists. Returns the new index, or 0xFFFF on failure; full is set
// only when there was no free slot, and currentOrder is changed only on success.
std::uint16_t SplitPattern(CSoundFile &song, std::uint16_t pattern, std::uint32_t row, std::uint16_t &currentOrder,
                           bool &full)
{
    full = false;
    // Splitting at row 0 or past the last row would leave one of the halves without rows.
    if (row == 0 || !song.m_Patterns.IsValidPat(pattern) || song.m_Patterns[pattern].GetNumRows() <= row)
        return 0xFFFF;
    const FormatSpecification &format = song.GetModSpecifications();
    const std::uint32_t rows = song.m_Patterns[pattern].GetNumRows();
    // A format may demand a minimum length, so a short half is padded. If rowsMin were 32,
    // splitting 64 rows at row 8 would give a first half of 32 rows, of which 8 are real, and a
    // second half of 56.
    const std::uint32_t secondRows = std::max(format.rowsMin, rows - row);
    // Both halves and the order lists are made beside the playing song and swapped in together.
    PatternSwap swap(song);
    std::uint16_t order = currentOrder;
    std::uint16_t created = 0xFFFF;
    try
    {
        created = swap.FreeSlot();
        if (created == 0xFFFF || !swap.Create(created, secondRows))
        {
            full = created == 0xFFFF;
            return 0xFFFF;
        }
        Pattern &oldPattern = swap.Edit(pattern);
        Pattern &newPattern = swap.Edit(created);
        // Has to come before the old pattern is shortened, which would take these rows away.
        for (std::uint32_t r = row; r < rows; ++r)
            for (CHANNELINDEX ch = 0; ch < song.GetNumChannels(); ++ch)
                newPattern.GetCell(r - row, ch) = oldPattern.GetCell(r, ch);
        const std::uint32_t firstRows = std::max(format.rowsMin, row);
        oldPattern.SetRowCount(firstRows, true, true);
        auto placeBreak = [](Pattern &p, std::uint32_t at)
        {
            EffectPlacement request;
            request.row = at;
            request.command = static_cast<std::uint8_t>(EffectCommand::PatternBreak);
            request.param = 0;
            request.retry = EffectPlacement::RetryNextRow;
            p.PlaceEffect(request);
        };
        // A padded first half still holds the rows that were copied to the new pattern. They are
        // cleared so they do not appear twice, and a pattern break on the last real row keeps the
        // padding from being played.
        if (oldPattern.GetNumRows() > row)
        {
            for (std::uint32_t r = row; r < oldPattern.GetNumRows(); ++r)
                for (CHANNELINDEX ch = 0; ch < song.GetNumChannels(); ++ch)
                    oldPattern.GetCell(r, ch).Clear();
            placeBreak(oldPattern, row - 1);
        }
        if (newPattern.GetNumRows() > rows - row)
            placeBreak(newPattern, rows - row - 1);

        SequenceSet::Copy &orders = swap.Orders();
        for (std::size_t s = 0; s < orders.sequences.size(); ++s)
        {
            Sequence &sequence = orders.sequences[s];
            for (std::size_t at = 0; at < sequence.size(); ++at)
            {
                if (sequence[at] != pattern)
                    continue;
                // Stops work on this order list when nothing could be inserted; the other lists
                // are still handled.
                if (sequence.InsertOrders(static_cast<ORDERINDEX>(at + 1), 1, created) == 0)
                    break;
                // Keeps the caller's position on the same entry when something is inserted before
                // it. If pattern 5 is split into 5 and 9, the orders 5 7 5 with position 2 become
                // 5 9 7 5 9 with position 3. Both at and order already count the earlier
                // insertions.
                if (s == orders.current && at + 1 <= order)
                    ++order;
                // Steps over the entry just inserted.
                ++at;
            }
        }
        if (!swap.Commit())
            return 0xFFFF;
    }
    catch (const std::bad_alloc &)
    {
        return 0xFFFF;
    }
    currentOrder = order;
    return created;
}

// Moves or copies the block by dx channels and dy rows and returns the rectangle where it landed.
// If there is no shift, the pattern is empty or the block would start right of the last channel,
// nothing is changed and the old selection comes back.
PatternRect DropSelection(Pattern &pattern, PatternRect selection, int dx, int dy, bool copy)
{
    const std::int64_t rows = pattern.GetNumRows(), channels = pattern.GetNumChannels();
    if ((dx == 0 && dy == 0) || rows == 0 || channels == 0)
        return selection;
    auto moved = [&](PatternCursor c)
    {
        std::int64_t ch = static_cast<std::int64_t>(c.GetChannel()) + dx;
        std::int64_t row = static_cast<std::int64_t>(c.GetRow()) + dy;
        std::uint32_t col = c.GetColumn();
        // A corner pushed past the left edge moves to the note column of channel 0, so that the
        // part of the block still inside starts with a full channel.
        if (ch < 0)
        {
            ch = 0;
            col = Note;
        }
        if (row < 0)
            row = 0;
        // Row and channel are limited to what the packed cursor can hold; larger values would lose
        // their upper bits and point to a wrong place. The limits of the pattern itself are
        // applied later.
        return PatternCursor(static_cast<std::uint32_t>(std::min<std::int64_t>(row, 0xFFFF)),
                             static_cast<std::uint32_t>(std::min<std::int64_t>(ch, 0x1FFF)), col);
    };
    PatternCursor upperLeft = moved(selection.upperLeft), lowerRight = moved(selection.lowerRight);
    // The effect carries its parameter along, so the returned rectangle has to show both.
    if (lowerRight.GetColumn() == Effect)
        lowerRight.SetColumn(Param);
    if (upperLeft.GetChannel() >= channels)
        return selection;
    const PatternRect target = ClampSelection(PatternRect(upperLeft, lowerRight), static_cast<std::uint32_t>(rows),
                                              static_cast<std::uint32_t>(channels));
    // Old and new places may overlap, so sources are read from a copy, stored row by row;
    // otherwise cells already overwritten would be read again.
    const std::vector<PatternCell> original = pattern.Cells();
    auto originalCell = [&](std::int64_t row, std::int64_t ch)
    {
        if (row < 0 || row >= rows || ch < 0 || ch >= channels)
            return PatternCell{};
        return original[static_cast<std::size_t>(row * channels + ch)];
    };
    for (std::int64_t row = 0; row < rows; ++row)
    {
        for (std::int64_t ch = 0; ch < channels; ++ch)
        {
            PatternCell &cell = pattern.GetCell(static_cast<std::uint32_t>(row), Ch(static_cast<std::uint32_t>(ch)));
            // The source is found from the shift and not from the corners, so a block cut at an
            // edge keeps its alignment: rows 1 to 4 moved up by two land on 0 to 2 and hold the
            // old rows 2 to 4.
            const PatternCell source = originalCell(row - dy, ch - dx);
            const auto r = static_cast<std::uint32_t>(row);
            const auto c = static_cast<std::uint32_t>(ch);
            auto inTarget = [&](std::uint32_t col)
            { return r >= target.GetStartRow() && r <= target.GetEndRow() && IsColumnSelected(target, c, col); };
            auto inOld = [&](std::uint32_t col)
            {
                return r >= selection.GetStartRow() && r <= selection.GetEndRow() &&
                       IsColumnSelected(selection, c, col);
            };
            // The new place is tested first, so where the two overlap the moved content wins over
            // the emptying of the old place. When copying, the old place is left alone, and
            // columns in neither place are not touched.
            auto apply = [&](std::uint32_t col, auto &&take, auto &&empty)
            {
                if (inTarget(col))
                    take();
                else if (inOld(col) && !copy)
                    empty();
            };
            apply(Note, [&] { cell.note = source.note; }, [&] { cell.note = 0; });
            apply(Instr, [&] { cell.instr = source.instr; }, [&] { cell.instr = 0; });
            apply(
                Volume,
                [&]
                {
                    cell.volcmd = source.volcmd;
                    cell.vol = source.vol;
                },
                [&]
                {
                    cell.volcmd = VolumeCommand::None;
                    cell.vol = 0;
                });
            // The effect and its parameter move as one; a parameter column alone is left as it is.
            apply(
                Effect,
                [&]
                {
                    cell.command = source.command;
                    cell.param = source.param;
                },
                [&]
                {
                    cell.command = EffectCommand::None;
                    cell.param = 0;
                });
        }
    }
    return target;
}

} // namespace PatternEdits
