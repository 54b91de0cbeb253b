/*
 * Turns the cursor, the selection and the cell under the cursor into the three status bar texts of
 * the pattern view, and passes on those that changed. ComputeStatusTexts gathers one refresh into
 * a PatternStatusTexts, whose flags tell StatusPaneWriter::Apply which panes to touch. The cell
 * description reads the column under the cursor; for effects it first has EffectiveParameterValue
 * join the command with its extension rows. The song is only read, and the one state kept between
 * refreshes is the writer's copy of each pane's text.
 */
#include "zikdesk/patternpane/PatternStatusTexts.h"

#include "soundlib/model/Instrument.h"
#include "zikdesk/pattern/PatternTexts.h"
#include "zikdesk/patternpane/CommandCatalog.h"

#include <QString>

#include <algorithm>
#include <cstdio>

namespace
{

// The arguments go through C varargs, so each must match its format specifier and strings must
// come as `const char *`. Output beyond 199 characters is cut off, and the bytes are read as
// Latin-1, so names in the local encoding are appended separately rather than formatted here.
template <typename... Args>
zik::ustring Fmt(const char *format, Args... args)
{
    char buffer[200];
    std::snprintf(buffer, sizeof(buffer), format, args...);
    return QString::fromLatin1(buffer).toStdU16String();
}

// `size` is the size of the whole field: the search stops there, so a name that fills its array
// without a terminator is not read past the end.
zik::ustring FromLocale(const char *text, std::size_t size)
{
    const std::string s(text, std::find(text, text + size, '\0'));
    return QString::fromLocal8Bit(s.c_str()).toStdU16String();
}

// The commands whose value extension rows can enlarge. For an extension row, the nearest other
// command above must be one of these, or there is no chain.
bool IsChainStart(EffectCommand command)
{
    return command == EffectCommand::SampleOffset || command == EffectCommand::PositionJump ||
           command == EffectCommand::PatternBreak || command == EffectCommand::SetTempo;
}

// Maps a pane id to its slot in m_Texts; an id other than the cursor's or the selection's lands in
// the last slot.
constexpr std::size_t PaneIndex(std::uint32_t pane)
{
    return pane == StatusPaneWriter::CursorPane ? 0 : pane == StatusPaneWriter::SelectionPane ? 1 : 2;
}

} // namespace

zik::ustring CursorStatusText(std::uint32_t row, std::uint32_t channel, RowNumbering numbering)
{
    const std::string shown = RowNumberText(row, numbering.displayOffset, numbering.hex);
    return Fmt("Row %s, Col %u", shown.c_str(), channel + 1);
}

zik::ustring SelectionStatusText(const PatternRect &selection)
{
    const std::uint32_t rows = selection.GetNumRows(), channels = selection.GetNumChannels();
    return Fmt("Selection: %u row%s, %u channel%s", rows, rows == 1 ? "" : "s", channels, channels == 1 ? "" : "s");
}

zik::ustring ChannelStatusText(const CSoundFile &song, std::uint32_t channel)
{
    // Checked against the playback channels, which are what is read below, not against the song's
    // channel count.
    if (channel >= song.m_PlayState.channels.size())
        return {};
    const PlaybackChannel &chn = song.m_PlayState.channels[channel];
    // All values but the channel number are in hex: a volume of 64 reads "Vol:40".
    return Fmt("Chn:%u; Vol:%X; Mac:%X; Cut:%X%s; Res:%X; Pan:%X%s", channel + 1, unsigned(chn.volume),
               unsigned(chn.activeMacro), unsigned(chn.cutoff), chn.filterMode == 1 ? "-Hi" : "", unsigned(chn.resonance),
               unsigned(chn.pan), (chn.flags & ChannelFlag::Surround) ? "-S" : "");
}

// Splits the chain's value so that the caller can put in the parameter of `row` itself. With an
// offset of 12 (hex) and an extension of 34 below it, the command row gets multiplier 256 and
// addend 34, the extension row multiplier 1 and addend 1200; both give 1234.
EffectiveParameter EffectiveParameterValue(const CSoundFile &song, EffectCommand command, PATTERNINDEX pattern,
                                           std::uint32_t row, std::uint32_t channel)
{
    if (!song.m_Patterns.IsValidPat(pattern) || channel >= song.GetNumChannels())
        return {};
    const Pattern &p = song.m_Patterns[pattern];
    const std::uint32_t rows = p.GetNumRows();
    if (row >= rows)
        return {};
    std::uint32_t start = row;
    EffectCommand chain = command;
    if (command == EffectCommand::ParameterExtension)
    {
        // Climbs over adjacent extension rows to the first other command. If row 0 is reached
        // without one, `chain` stays None and the default result leaves the parameter as it is.
        std::uint32_t r = row;
        chain = EffectCommand::None;
        while (r > 0)
        {
            r--;
            const EffectCommand above = p.GetCell(r, static_cast<CHANNELINDEX>(channel)).command;
            if (above == EffectCommand::ParameterExtension)
                continue;
            chain = above;
            break;
        }
        if (!IsChainStart(chain))
            return {};
        start = r;
    } else if (!IsChainStart(command))
    {
        return {};
    }
    // The command row and at most three extension rows below it.
    std::uint32_t length = 1;
    while (length < 4 && start + length < rows &&
           p.GetCell(start + length, static_cast<CHANNELINDEX>(channel)).command == EffectCommand::ParameterExtension)
        length++;
    const bool offset = chain == EffectCommand::SampleOffset;
    // Only a command row gets here, as an extension row makes the length at least two. A lone
    // offset counts in steps of 256, so 12 (hex) means 1200.
    if (length == 1)
        return {offset ? 256u : 1u, 0u, chain};
    const std::uint32_t used = offset ? length : 2;
    EffectiveParameter result{1, 0, chain};
    const std::uint32_t asked = row - start;
    std::uint32_t sum = 0;
    for (std::uint32_t l = 0; l < used; l++)
    {
        // The first row is the most significant byte: three offset rows weigh 65536, 256 and 1.
        const std::uint32_t weight = 1u << (8 * (used - 1 - l));
        const std::uint32_t param = p.GetCell(start + l, static_cast<CHANNELINDEX>(channel)).param;
        if (l == asked)
            result.multiplier = weight;
        else
            result.addend += param * weight;
        sum += param * weight;
    }
    if (asked >= used)
        result = {1, sum, chain};
    return result;
}

zik::ustring DescribeCursorCell(const CSoundFile &song, PATTERNINDEX pattern, PatternCursor cursor)
{
    const std::uint32_t row = cursor.GetRow(), channel = cursor.GetChannel();
    if (!song.m_Patterns.IsValidPat(pattern) || cursor.GetColumn() > PatternCursor::LastColumn)
        return {};
    const Pattern &p = song.m_Patterns[pattern];
    if (row >= p.GetNumRows() || channel >= song.GetNumChannels())
        return {};
    const PatternCell &cell = p.GetCell(row, static_cast<CHANNELINDEX>(channel));
    const FormatSpecification &specs = song.GetModSpecifications();
    const CommandCatalog catalog(song);
    switch (cursor.GetColumn())
    {
    case PatternCursor::NoteColumn:
        // The special note values are tested first; whatever remains is named only if it is a real
        // note.
        switch (cell.note)
        {
        case Notes::PCSmooth:
            return u"Param Control (Smooth)";
        case Notes::PC:
            return u"Param Control";
        case Notes::Fade:
            return u"Note Fade";
        case Notes::NoteCut:
            return u"Note Cut";
        case Notes::KeyOff:
            return u"Note Off";
        default:
            return cell.IsNote() ? song.NoteDisplayName(cell.note, cell.instr) : zik::ustring();
        }
    case PatternCursor::InstrColumn:
    {
        if (cell.instr == 0)
            return {};
        zik::ustring text = Fmt("%u: ", unsigned(cell.instr));
        if (cell.IsPcNote())
        {
            // In a parameter control cell the instrument number is a plug-in slot counted from 1.
            // It is not 0 here, so the subtraction cannot wrap; above 250 only the number is
            // shown.
            if (cell.instr <= 250)
                text += FromLocale(song.m_MixPlugins[cell.instr - 1].info.name, sizeof(MixPluginInfo::name));
        } else if (song.GetNumInstruments())
        {
            const Instrument *instrument = cell.instr <= song.GetNumInstruments() ? song.m_Instruments[cell.instr] : nullptr;
            if (instrument)
            {
                text += FromLocale(instrument->m_Name, sizeof(instrument->m_Name));
                if (cell.IsNote())
                {
                    // The map is indexed from 0 while notes start at 1, hence the IsNote check
                    // before it. An entry of 0 means no sample.
                    const std::uint32_t sample = instrument->m_SampleMap[cell.note - 1];
                    if (sample != 0 && sample <= song.GetNumSamples() && sample < kMaxSamples)
                    {
                        const std::string name = song.GetSampleName(static_cast<SAMPLEINDEX>(sample));
                        if (!name.empty())
                            text += Fmt(" (%u: ", sample) + QString::fromLocal8Bit(name.c_str()).toStdU16String() + u")";
                    }
                }
            }
        } else if (cell.instr <= song.GetNumSamples())
        {
            // In a song without instruments the number names a sample directly.
            text += QString::fromLocal8Bit(song.GetSampleName(cell.instr).c_str()).toStdU16String();
        }
        return text;
    }
    case PatternCursor::VolumeColumn:
    {
        if (cell.IsPcNote())
        {
            // The volume column of such a cell holds a parameter number, which only a loaded
            // plug-in can name.
            if (cell.instr >= 1 && cell.instr <= 250)
            {
                if (IMixPlugin *plugin = song.m_MixPlugins[cell.instr - 1].instance)
                    return plugin->GetParameterLabel(cell.GetValueVolCol());
            }
            return {};
        }
        if (cell.volcmd == VolumeCommand::None)
            return {};
        const auto command = static_cast<unsigned>(cell.volcmd);
        zik::ustring text;
        if (command <= CommandCatalog::kNumVolumeCommands)
            text = Fmt("%c: ", specs.GetVolumeEffectLetter(cell.volcmd)) + catalog.VolumeName(static_cast<std::uint8_t>(command));
        zik::ustring description;
        catalog.DescribeVolume(cell, description);
        return text + u": " + description;
    }
    default:
    {
        if (cell.IsPcNote())
            return Fmt("Parameter value: %u", unsigned(cell.GetValueEffectCol()));
        if (cell.command == EffectCommand::None)
            return {};
        const EffectiveParameter effective = EffectiveParameterValue(song, cell.command, pattern, row, channel);
        // An extension row tells what the whole chain does: the offset or jump it belongs to.
        const std::uint32_t index = cell.command == EffectCommand::ParameterExtension && effective.chain != EffectCommand::None
                                        ? catalog.FindEffect(static_cast<std::uint8_t>(effective.chain), 0)
                                        : catalog.FindEffect(static_cast<std::uint8_t>(cell.command), cell.param);
        zik::ustring description;
        // The combined value fits 32 bits: four rows of FF give FFFFFFFF.
        if (!catalog.DescribeEffect(description, index, cell.param * effective.multiplier + effective.addend,
                                    static_cast<int>(channel)) ||
            description.empty())
            return {};
        // The prefix shows the cell's own letter and parameter, while the description speaks of
        // the combined value.
        return Fmt("%c%02X: ", specs.GetEffectLetter(cell.command), unsigned(cell.param)) + description;
    }
    }
}

bool ComputeStatusTexts(const CSoundFile &song, PATTERNINDEX pattern, PatternCursor cursor, const PatternRect &selection,
                        bool hasFocus, PatternStatusTexts &texts, RowNumbering numbering)
{
    // Clears the write flags too, so a reused object carries nothing over from the previous
    // refresh.
    texts = {};
    if (!song.m_Patterns.IsValidPat(pattern))
        return false;
    texts.cursor = CursorStatusText(cursor.GetRow(), cursor.GetChannel(), numbering);
    const bool multiCell = selection.upperLeft != selection.lowerRight;
    if (multiCell)
    {
        texts.selection = SelectionStatusText(selection);
        texts.writeSelection = true;
    }
    // The cursor may lie outside the pattern: its position is still shown, but cell and channel
    // are left alone.
    const bool inside =
        cursor.GetRow() < song.m_Patterns[pattern].GetNumRows() && cursor.GetChannel() < song.GetNumChannels();
    if (hasFocus && inside)
    {
        if (!multiCell)
        {
            texts.selection = DescribeCursorCell(song, pattern, cursor);
            // Set even when the description is empty, so that moving to an empty column clears the
            // old text.
            texts.writeSelection = true;
        }
        texts.channel = ChannelStatusText(song, cursor.GetChannel());
        texts.writeChannel = true;
    }
    return true;
}

void StatusPaneWriter::Set(std::uint32_t pane, const zik::ustring &text)
{
    zik::ustring &stored = m_Texts[PaneIndex(pane)];
    if ((stored.empty() && text.empty()) || stored == text)
        return;
    // Stored before the callback runs, so Text() called from within it already returns the new
    // text.
    stored = text;
    if (m_Write)
        m_Write(pane, text);
}

// The cursor pane has no flag and is written each time. After ComputeStatusTexts returned false
// its text is empty, so applying that result would blank the pane.
void StatusPaneWriter::Apply(const PatternStatusTexts &texts)
{
    Set(CursorPane, texts.cursor);
    if (texts.writeSelection)
        Set(SelectionPane, texts.selection);
    if (texts.writeChannel)
        Set(ChannelPane, texts.channel);
}

// The text last set, whether or not a callback is present; the reference shows later changes.
const zik::ustring &StatusPaneWriter::Text(std::uint32_t pane) const
{
    return m_Texts[PaneIndex(pane)];
}
