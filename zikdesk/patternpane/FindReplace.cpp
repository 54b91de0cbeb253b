/*
 * Walks a song's patterns cell by cell, tests each visited cell against the stored conditions and,
 * when asked, rewrites the ones that match. Run works out the pattern and channel ranges, passes
 * cells through Matches and, for a replacement, prepares an undo step before ReplaceCell; showing,
 * asking and repainting go through the view interface. The engine holds its own copy of the
 * conditions, so a later change to the shared record does not reach an engine already built.
 * ReplaceCell depends on the last instrument number of the channel, which Run carries from row to
 * row within one pattern.
 */
#include "zikdesk/patternpane/FindReplace.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Tuning.h"
#include "zikdesk/patternpane/CommandCatalog.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

// Formats through a fixed stack buffer; snprintf cuts longer output instead of running past the
// end. A std::uint8_t argument is promoted to int in the variadic call, so %d formats suit it.
template <typename... Args>
zik::ustring Fmt(const char *format, Args... args)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), format, args...);
    return QString::fromLatin1(buffer).toStdU16String();
}

// Bit k stands for column k. kAllCols sets bits 0 to 4, the value for a cell whose five columns
// all lie inside the searched area.
constexpr std::uint32_t kNoteCol = 1u << PatternCursor::NoteColumn, kInstrCol = 1u << PatternCursor::InstrColumn,
                        kVolCol = 1u << PatternCursor::VolumeColumn, kEffectCol = 1u << PatternCursor::EffectColumn,
                        kParamCol = 1u << PatternCursor::ParamColumn, kAllCols = 0x1F;

// Computes a new value from the old one. The result is not limited here: each caller clamps it to
// the range of the field it writes. For a plain replacement the old value is ignored.
std::int32_t Apply(std::int32_t action, std::int32_t value, std::int32_t amount)
{
    switch (action)
    {
    case FindReplace::ReplaceRelative:
        return value + amount;
    case FindReplace::ReplaceMultiply:
        // Adding 50 before the division rounds to the nearest whole number: 33 at 50% gives (1650
        // + 50) / 100 = 17. A negative percentage of a non-negative value ends at zero or below,
        // which the callers' clamps turn into 0.
        return (value * amount + 50) / 100;
    default:
        return amount;
    }
}

} // namespace

// Built on the first call and kept until the program ends. A change made through one returned
// reference is seen through the others.
FindReplace &FindReplace::Instance()
{
    static FindReplace record;
    return record;
}

// True when the searched effect is a catalog entry with a non-zero paramMask, which means that
// part of the parameter byte belongs to the command itself. The lookup therefore needs
// findParamMin even when the parameter is not a condition of its own.
bool FindReplaceEngine::IsExtendedSearch() const
{
    if (!(m_Find.findFlags & FindReplace::Command))
        return false;
    const CommandCatalog catalog(m_Song);
    const std::uint32_t index = catalog.FindEffect(m_Find.findCommand, static_cast<std::uint8_t>(m_Find.findParamMin));
    return index < CommandCatalog::kNumEffects && CommandCatalog::Effect(index).paramMask != 0;
}

// All set conditions must hold; a flag that is not set is not tested. A set condition also fails
// when its column is missing from searchable, so a half-selected cell cannot match through a
// column outside the selection.
bool FindReplaceEngine::Matches(const PatternCell &cell, std::uint32_t searchable) const
{
    const std::uint32_t f = m_Find.findFlags;
    if ((f & FindReplace::Note) && (!(searchable & kNoteCol) || cell.note < m_Find.findNoteMin || cell.note > m_Find.findNoteMax))
        return false;
    if ((f & FindReplace::Instr) &&
        (!(searchable & kInstrCol) || cell.instr < m_Find.findInstrMin || cell.instr > m_Find.findInstrMax))
        return false;
    if (!cell.IsPcNote())
    {
        if (f & (FindReplace::PCParam | FindReplace::PCValue))
            return false;
        if ((f & FindReplace::VolCmd) &&
            (!(searchable & kVolCol) || static_cast<std::uint8_t>(cell.volcmd) != m_Find.findVolCmd))
            return false;
        // The number in vol counts only together with a volume command. Without the None test, a
        // range starting at 0 would also match cells whose volume column is empty.
        if ((f & FindReplace::Volume) && (!(searchable & kVolCol) || cell.volcmd == VolumeCommand::None ||
                                          cell.vol < m_Find.findVolMin || cell.vol > m_Find.findVolMax))
            return false;
        if ((f & FindReplace::Command) &&
            (!(searchable & kEffectCol) || static_cast<std::uint8_t>(cell.command) != m_Find.findCommand))
            return false;
        if ((f & FindReplace::Param) && (!(searchable & kParamCol) || cell.command == EffectCommand::None ||
                                         cell.param < m_Find.findParamMin || cell.param > m_Find.findParamMax))
            return false;
        // A sub-command family is told apart by the parameter's high nibble.
        if ((f & FindReplace::Command) && !(f & FindReplace::Param) && IsExtendedSearch() &&
            (cell.param & 0xF0) != (m_Find.findParamMin & 0xF0))
            return false;
    } else
    {
        if (f & (FindReplace::VolCmd | FindReplace::Volume | FindReplace::Command | FindReplace::Param))
            return false;
        // For parameter-control events the record reuses its fields: findParamMin and findParamMax
        // hold the parameter index, findVolMin and findVolMax the value.
        const std::int32_t index = cell.GetValueVolCol(), value = cell.GetValueEffectCol();
        if ((f & FindReplace::PCParam) &&
            (!(searchable & kVolCol) || index < m_Find.findParamMin || index > m_Find.findParamMax))
            return false;
        // The value spans the effect and parameter columns, so having either of them inside the
        // searched area is enough.
        if ((f & FindReplace::PCValue) &&
            (!(searchable & (kEffectCol | kParamCol)) || value < m_Find.findVolMin || value > m_Find.findVolMax))
            return false;
    }
    return true;
}

// The volume a cell would play at without a volume of its own, on a 0 to 64 scale. ReplaceCell
// uses it as the starting point when a cell has just been given a set-volume command.
std::int32_t FindReplaceEngine::DefaultVolume(const PatternCell &cell) const
{
    std::uint32_t sample = cell.instr;
    if (m_Song.GetNumInstruments())
    {
        const Instrument *instrument =
            cell.instr <= m_Song.GetNumInstruments() ? m_Song.m_Instruments[cell.instr] : nullptr;
        // With instruments in the song, the note picks the sample through the instrument's map.
        // Notes count from 1 and the map from 0, so note 61 reads entry 60. Without instruments,
        // the number in the cell is already the sample number.
        sample = instrument && cell.IsNote() ? instrument->m_SampleMap[cell.note - 1] : 0;
    }
    if (sample == 0 || sample > m_Song.GetNumSamples() || sample >= kMaxSamples)
        return 64;
    // Sample volumes are stored at four times the pattern scale: 256 becomes 64 and 192 becomes
    // 48.
    return m_Song.m_Samples[sample].m_Volume / 4;
}

// The order of the steps matters. The instrument is handled before the note, so that an octave
// step uses the tuning of the new instrument, and each command is written before its value, so
// that limits and starting volumes follow the new command.
void FindReplaceEngine::ReplaceCell(PatternCell &cell, std::uint16_t &lastInstrument) const
{
    const std::uint32_t r = m_Find.replaceFlags;
    const FindReplace &f = m_Find;
    if (r & FindReplace::Instr)
    {
        // A relative change leaves an empty instrument column empty. Results are clamped to a
        // byte, and one that falls to 0 does not touch lastInstrument: instrument 1 with an amount
        // of -1 becomes 0, while the channel keeps its earlier number.
        std::int32_t instr = cell.instr;
        if (f.instrAction == FindReplace::ReplaceValue)
            instr = f.replaceInstr;
        else if (f.instrAction == FindReplace::ReplaceRelative && instr != 0)
            instr += f.replaceInstr;
        cell.instr = static_cast<std::uint8_t>(std::clamp(instr, 0, 255));
        if (cell.instr)
            lastInstrument = cell.instr;
    }
    if (r & FindReplace::Note)
    {
        if (f.noteAction == FindReplace::ReplaceRelative)
        {
            if (cell.IsNote())
            {
                // The two octave amounts are markers, not distances. They become the group size of
                // the tuning of the channel's last instrument, or 12 when there is no instrument,
                // no tuning or a group size of 0. With a group size of 19, one octave down is -19.
                std::int32_t amount = f.replaceNote;
                if (amount == FindReplace::ReplaceOctaveUp || amount == FindReplace::ReplaceOctaveDown)
                {
                    std::int32_t octave = 12;
                    const Instrument *instrument =
                        lastInstrument <= m_Song.GetNumInstruments() ? m_Song.m_Instruments[lastInstrument] : nullptr;
                    if (instrument && instrument->m_Tuning && instrument->m_Tuning->GetGroupSize() != 0)
                        octave = instrument->m_Tuning->GetGroupSize();
                    amount = amount > 0 ? octave : -octave;
                }
                // Clamping to the format's note range means a transposed note stays a note: with a
                // noteMax of 120, note 115 raised by 12 ends at 120.
                const FormatSpecification &specs = m_Song.GetModSpecifications();
                cell.note = static_cast<std::uint8_t>(std::clamp<std::int32_t>(cell.note + amount, specs.noteMin, specs.noteMax));
            }
        } else if (f.noteAction == FindReplace::ReplaceValue)
        {
            const auto newNote = static_cast<std::uint8_t>(f.replaceNote);
            const bool newPc = newNote == Notes::PC || newNote == Notes::PCSmooth;
            // A plug-in event and a note keep different things in the other columns: nothing survives the switch.
            if (cell.IsPcNote() != newPc)
                cell.Clear();
            cell.note = newNote;
        }
    }
    // Records that the cell had no plain volume before this step. Its vol then meant something
    // else or nothing, so a relative or percentage change starts from the sample's default volume:
    // a default of 64 at 50% gives 32.
    bool becameVolume = false;
    if (r & FindReplace::VolCmd)
    {
        becameVolume = cell.volcmd != VolumeCommand::Volume && f.replaceVolCmd == static_cast<std::uint8_t>(VolumeCommand::Volume);
        cell.volcmd = static_cast<VolumeCommand>(f.replaceVolCmd);
    }
    if (r & FindReplace::Volume)
    {
        const std::int32_t start = becameVolume ? DefaultVolume(cell) : cell.vol;
        cell.vol = static_cast<std::uint8_t>(std::clamp(Apply(f.volumeAction, start, f.replaceVolume), 0, 255));
    }
    if ((r & (FindReplace::VolCmd | FindReplace::Volume)) && cell.volcmd != VolumeCommand::None)
    {
        const auto command = static_cast<unsigned>(cell.volcmd);
        if (command <= CommandCatalog::kNumVolumeCommands &&
            m_Song.GetModSpecifications().SupportsVolumeEffect(cell.volcmd))
        {
            // Volume and panning run to 64; the other volume commands take up to 15 in XM and 9
            // elsewhere. A result of 20 on such a command is stored as 15 or 9.
            const unsigned limit = (cell.volcmd == VolumeCommand::Volume || cell.volcmd == VolumeCommand::Panning)
                                       ? 64u
                                       : (m_Song.GetType() == MOD_TYPE_XM ? 15u : 9u);
            cell.vol = static_cast<std::uint8_t>(std::min<unsigned>(cell.vol, limit));
        }
    }
    bool becameSetVolume = false;
    if (r & FindReplace::Command)
    {
        becameSetVolume = cell.command != EffectCommand::SetVolume &&
                          f.replaceCommand == static_cast<std::uint8_t>(EffectCommand::SetVolume);
        cell.command = static_cast<EffectCommand>(f.replaceCommand);
    }
    if (r & FindReplace::Param)
    {
        // With a sub-command search and no new command, only the low nibble may change, because
        // the high nibble tells which sub-command it is. Parameter C3 with a relative amount of 2
        // becomes C5, and with 14 it stops at CF.
        if (IsExtendedSearch() && !(r & FindReplace::Command))
        {
            const std::int32_t low = Apply(f.paramAction, cell.param & 0xF, f.replaceParam);
            cell.param = static_cast<std::uint8_t>((cell.param & 0xF0) | std::clamp(low, 0, 15));
        } else
        {
            const std::int32_t start = becameSetVolume ? DefaultVolume(cell) : cell.param;
            cell.param = static_cast<std::uint8_t>(std::clamp(Apply(f.paramAction, start, f.replaceParam), 0, 255));
        }
    }
    if (r & FindReplace::PCParam)
        cell.SetValueVolCol(static_cast<std::uint16_t>(
            std::clamp(Apply(f.paramAction, cell.GetValueVolCol(), f.replaceParam), 0, 999)));
    // Values of parameter-control events share volumeAction and replaceVolume with the volume
    // column, but are clamped to 0 to 999 instead of a byte.
    if (r & FindReplace::PCValue)
        cell.SetValueEffectCol(static_cast<std::uint16_t>(
            std::clamp(Apply(f.volumeAction, cell.GetValueEffectCol(), f.replaceVolume), 0, 999)));
}

// Builds the text in the order of the pattern columns, with question marks for a column that has
// no condition. A range is written with a dash only when its upper end is above the lower one.
zik::ustring FindReplaceEngine::ConditionsText() const
{
    const FindReplace &f = m_Find;
    const FormatSpecification &specs = m_Song.GetModSpecifications();
    zik::ustring text;
    if (f.findFlags & FindReplace::Note)
    {
        text = CSoundFile::FormatNoteName(f.findNoteMin);
        if (f.findNoteMax > f.findNoteMin)
            text += u"-" + CSoundFile::FormatNoteName(f.findNoteMax);
    } else
    {
        text = u"???";
    }
    text += u" ";
    if (f.findFlags & FindReplace::Instr)
    {
        text += f.findInstrMin ? Fmt("%03d", f.findInstrMin) : zik::ustring(u" ..");
        if (f.findInstrMax > f.findInstrMin)
            text += Fmt("-%03d", f.findInstrMax);
    } else
    {
        text += u" ??";
    }
    text += u" ";
    if (f.findFlags & FindReplace::VolCmd)
        text += f.findVolCmd ? zik::ustring(1, static_cast<char16_t>(specs.GetVolumeEffectLetter(static_cast<VolumeCommand>(f.findVolCmd))))
                             : zik::ustring(u".");
    else if (f.findFlags & FindReplace::PCParam)
        text += Fmt("%03d", f.findParamMin) + (f.findParamMax > f.findParamMin ? Fmt("-%03d", f.findParamMax) : zik::ustring());
    else
        text += u"?";
    // A parameter index has already filled this field with three digits, so the question marks for
    // the volume number are left out then. The effect field below does the same for PCValue.
    if (f.findFlags & FindReplace::Volume)
        text += Fmt("%02d", f.findVolMin) + (f.findVolMax > f.findVolMin ? Fmt("-%02d", f.findVolMax) : zik::ustring());
    else if (!(f.findFlags & FindReplace::PCParam))
        text += u"??";
    text += u" ";
    if (f.findFlags & FindReplace::Command)
        text += f.findCommand ? zik::ustring(1, static_cast<char16_t>(specs.GetEffectLetter(static_cast<EffectCommand>(f.findCommand))))
                              : zik::ustring(u".");
    else if (f.findFlags & FindReplace::PCValue)
        text += Fmt("%03d", f.findVolMin) + (f.findVolMax > f.findVolMin ? Fmt("-%03d", f.findVolMax) : zik::ustring());
    else
        text += u"?";
    if (f.findFlags & FindReplace::Param)
        text += Fmt("%02X", f.findParamMin) + (f.findParamMax > f.findParamMin ? Fmt("-%02X", f.findParamMax) : zik::ustring());
    else if (!(f.findFlags & FindReplace::PCValue))
        text += u"??";
    return text;
}

// Counts matches, including those the user declines to replace. The result is also 0 when the
// dialog was opened instead or the song has no channels.
std::uint32_t FindReplaceEngine::Run(IFindReplaceView &view, bool continueSearch)
{
    const FindReplace &f = m_Find;
    if (f.findFlags == FindReplace::FullSearch)
    {
        view.OpenDialog();
        return 0;
    }
    const PATTERNINDEX current = view.CurrentPattern();
    PATTERNINDEX first = current, last = current;
    if (f.findFlags & FindReplace::FullSearch)
    {
        first = continueSearch ? current : 0;
        last = m_Song.m_Patterns.Size() > 0 ? static_cast<PATTERNINDEX>(m_Song.m_Patterns.Size() - 1) : 0;
    }
    const std::uint32_t numChannels = m_Song.GetNumChannels();
    if (numChannels == 0)
        return 0;
    // Both bounds stay below numChannels, which is also the size of the lastInstrument vector
    // indexed by channel.
    std::uint32_t firstChannel = 0, lastChannel = numChannels - 1;
    if (f.findFlags & FindReplace::InChannels)
    {
        firstChannel = std::min<std::uint32_t>(f.findChnMin, lastChannel);
        lastChannel = std::min<std::uint32_t>(f.findChnMax, lastChannel);
    }
    const bool inSelection = (f.findFlags & FindReplace::InPatSelection) != 0;
    if (inSelection)
    {
        const std::uint32_t end = lastChannel;
        firstChannel = std::min(f.selection.GetStartChannel(), end);
        lastChannel = std::min(f.selection.GetEndChannel(), end);
    }
    const bool replace = (f.replaceFlags & FindReplace::Replace) != 0;
    const bool replaceAll = replace && (f.replaceFlags & FindReplace::ReplaceAll);

    std::uint32_t found = 0;
    bool cancelled = false, asked = false;
    for (std::uint32_t pat = first; pat <= last && !cancelled; pat++)
    {
        const auto pattern = static_cast<PATTERNINDEX>(pat);
        if (!m_Song.m_Patterns.IsValidPat(pattern))
            continue;
        Pattern &p = m_Song.m_Patterns[pattern];
        std::uint32_t row = 0, channel = firstChannel;
        // Continuing starts one channel after the cursor, so the match just shown is not found
        // again. With channels 0 to 3 and the cursor at row 5, channel 3, the search goes on at
        // row 6, channel 0.
        if (continueSearch && pat == first && pattern == current)
        {
            const PatternCursor cursor = view.Cursor();
            row = cursor.GetRow();
            channel = cursor.GetChannel() + 1;
            if (channel > lastChannel)
            {
                row++;
                channel = firstChannel;
            } else if (channel < firstChannel)
            {
                channel = firstChannel;
            }
        }
        std::vector<std::uint16_t> lastInstrument(numChannels, 0);
        bool undoneThisPattern = false;
        for (; row < p.GetNumRows() && !cancelled; row++, channel = firstChannel)
        {
            for (; channel <= lastChannel && !cancelled; channel++)
            {
                PatternCell &cell = p.GetCell(row, static_cast<CHANNELINDEX>(channel));
                std::uint32_t searchable = kAllCols;
                if (inSelection)
                {
                    const PatternRect &sel = f.selection;
                    const bool rowsInside = row >= sel.GetStartRow() && row <= sel.GetEndRow();
                    // A selection can begin or end in the middle of a cell, so its first and last
                    // channels are tested column by column. For channels in between, one test of
                    // column 0 decides for the whole cell.
                    if (rowsInside && (channel == sel.GetStartChannel() || channel == sel.GetEndChannel()))
                    {
                        searchable = 0;
                        for (std::uint32_t col = 0; col <= PatternCursor::LastColumn; col++)
                            if (sel.Contains(PatternCursor(row, channel, col)))
                                searchable |= 1u << col;
                    } else
                    {
                        searchable = sel.Contains(PatternCursor(row, channel, 0)) ? kAllCols : 0;
                    }
                }
                // Updated before the match test, since cells that do not match also set the
                // instrument for later notes in the channel.
                if (cell.instr)
                    lastInstrument[channel] = cell.instr;
                if (!Matches(cell, searchable))
                    continue;
                found++;
                if (!replaceAll)
                {
                    std::uint32_t column = PatternCursor::NoteColumn;
                    if (f.findFlags & FindReplace::Note)
                        column = PatternCursor::NoteColumn;
                    else if (f.findFlags & FindReplace::Instr)
                        column = PatternCursor::InstrColumn;
                    else if (f.findFlags & (FindReplace::VolCmd | FindReplace::Volume | FindReplace::PCParam))
                        column = PatternCursor::VolumeColumn;
                    else if (f.findFlags & (FindReplace::Command | FindReplace::PCValue))
                        column = PatternCursor::EffectColumn;
                    else if (f.findFlags & FindReplace::Param)
                        column = PatternCursor::ParamColumn;
                    // The order search begins at the view's current order, or at 0 when that lies
                    // beyond the sequence. An empty sequence leaves the order invalid.
                    const Sequence &sequence = m_Song.m_Sequences();
                    ORDERINDEX order = kOrderIndexInvalid;
                    if (!sequence.empty())
                        order = sequence.SearchPattern(pattern, view.CurrentOrder() < sequence.size() ? view.CurrentOrder() : 0);
                    view.GoTo(order, pattern, row, channel, column);
                }
                if (!replace)
                {
                    cancelled = true;
                    break;
                }
                if (!replaceAll)
                {
                    asked = true;
                    // GoTo has run by now, so the question is about the cell on show. Answering no
                    // goes on with the next cell; cancel ends the loops before anything is written
                    // to this cell.
                    const int answer = view.ConfirmReplace();
                    if (answer == 2)
                    {
                        cancelled = true;
                        break;
                    }
                    if (answer == 1)
                        continue;
                    view.PrepareUndo(pattern, channel, row, 1, 1, false);
                } else if (!undoneThisPattern)
                {
                    // One step per pattern covers everything from the first match's row to the
                    // last row across the channel range, so later matches need no step of their
                    // own. A found count above 1 means an earlier pattern already opened a step,
                    // and this one is joined to it.
                    view.PrepareUndo(pattern, firstChannel, row, lastChannel - firstChannel + 1, p.GetNumRows() - row,
                                     found > 1);
                    undoneThisPattern = true;
                }
                {
                    // The player reads this cell while it plays the row: the whole cell changes at once.
                    AudioCriticalSection lock;
                    std::uint16_t instrument = lastInstrument[channel];
                    ReplaceCell(cell, instrument);
                    lastInstrument[channel] = instrument;
                }
                view.CellReplaced(pattern, row);
            }
        }
    }
    // A plain search that found something leaves the view at its match, so the selection is not
    // put back then.
    if (inSelection && (found == 0 || (replace && !replaceAll) || asked))
        view.RestoreSelection(f.selection);
    if (found == 0)
        view.NotFound(u"Cannot find \"" + ConditionsText() + u"\"");
    return found;
}
