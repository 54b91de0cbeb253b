// The context menu of the pattern view, built at the click from what fits the place: the plug-in choice over the
// plug-in name row of a header, the channel menu over the rest of a header, the edit menu over the grid, and a
// lone "Add Channel" right of the last channel. Each section appends through PatternMenuBuilder and says whether
// it added something, so that separators only stand between sections that are there.

#include "zikdesk/pattern/ViewPattern.h"

#include "plugins/PluginHost.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/pattern/ChannelMuteSnapshot.h"
#include "zikdesk/pattern/PatternClipboard.h"
#include "zikdesk/pattern/PatternEdits.h"
#include "zikdesk/pattern/PatternMenuBuilder.h"

#include <QMenu>

#include <algorithm>
#include <cstdio>

namespace
{
// Option bit that OnContextMenu reads and hands to PatternMenuBuilder. When it is set, entries
// that cannot be used are left out of the menu instead of being shown greyed.
constexpr std::uint32_t OldStyleMenu = 0x800000;
// Shared by the "After this channel" entry and the lone "Add Channel" right of the last channel,
// which differ only in the channel that m_MenuCursor names.
constexpr std::uint32_t AddChannelAfter = 43149;
// Bases of id ranges: the chosen number is added to the base, and the base itself stands for
// "none". Plug-in 3 gives 35003 and "No Plugin" 35000; instrument 5 gives 37025 and "Remove
// Instrument" 37020.
constexpr std::uint32_t FirstPluginChoice = 35000, FirstInstrumentChoice = 37020;
// The parameter choices of a parameter-control event: as many as their id range holds.
constexpr std::uint32_t FirstParameterChoice = 43242, MaxParameterChoices = 1000;

zik::ustring Text(const QString &text)
{
    return text.toStdU16String();
}

zik::ustring Number(std::uint32_t value)
{
    return Text(QString::number(value));
}

QString LocaleName(const char *name, std::size_t size)
{
    // The search stops at size, so a name that fills its whole array without a terminating zero is
    // still read within bounds.
    return QString::fromLocal8Bit(name, std::find(name, name + size, '\0') - name);
}

} // namespace

// Without an input handler, or for an entry that has no key, the label comes back unchanged.
zik::ustring PatternMenuBuilder::KeyText(const zik::ustring &label, std::optional<CommandID> key)
{
    const InputHandler *handler = InputHandler::Instance();
    return handler && key ? handler->MakeMenuItemText(*key, label) : label;
}

// Returns whether an entry was really appended, which callers use to decide on separators. A
// disabled entry gives false only in the old style; otherwise it is added greyed and counts as
// present.
bool PatternMenuBuilder::Add(const zik::ustring &label, std::optional<CommandID> key, std::uint32_t command,
                             bool enabled, bool checked, QMenu *into)
{
    if (!enabled && m_OldStyle)
        return false;
    // With no submenu given, the entry goes into the top-level menu.
    QAction *action = (into ? into : &m_Menu)->addAction(QString::fromStdU16String(KeyText(label, key)));
    action->setData(static_cast<int>(command));
    action->setEnabled(enabled);
    // An entry becomes checkable only when it is checked, so one whose state is off looks like a
    // plain command rather than an empty check box.
    if (checked)
    {
        action->setCheckable(true);
        action->setChecked(true);
    }
    // The lambda copies the view pointer and the command id instead of capturing the builder, so a
    // triggered action does not depend on it. With the view as context object, Qt drops the
    // connection if the view is destroyed.
    CViewPattern *view = &m_View;
    QObject::connect(action, &QAction::triggered, view, [view, command] { view->OnMenuCommand(command); });
    return true;
}

// Null means the submenu was left out (old style and disabled), so callers test the result before
// filling it. Outside the old style a disabled submenu is still returned, and entries can be added
// to it.
QMenu *PatternMenuBuilder::SubMenu(const zik::ustring &label, std::optional<CommandID> key, bool enabled, QMenu *into)
{
    if (!enabled && m_OldStyle)
        return nullptr;
    QMenu *menu = (into ? into : &m_Menu)->addMenu(QString::fromStdU16String(KeyText(label, key)));
    menu->setEnabled(enabled);
    return menu;
}

// ---- column checks

std::vector<std::uint32_t> CViewPattern::ListSelectedChannels(std::uint32_t columnType) const
{
    // The channel range includes both ends, and the result is in ascending order. The first and
    // last channel may be covered only in part, hence the check per channel.
    std::vector<std::uint32_t> channels;
    for (std::uint32_t ch = m_Selection.GetStartChannel(); ch <= m_Selection.GetEndChannel(); ++ch)
        if (PatternEdits::IsColumnSelected(m_Selection, ch, columnType))
            channels.push_back(ch);
    return channels;
}

// Looks only at the cells in the two given rows, not at those between them. Equal rows give false
// because there is nothing to fill in, and positions outside the pattern are refused before
// GetCell is reached.
bool CViewPattern::IsColumnInterpolatable(std::uint32_t rowA, std::uint32_t rowB, std::uint32_t channel,
                                          std::uint32_t columnType) const
{
    const Pattern *pattern = CurrentPatternData();
    if (!pattern || rowA == rowB || rowA >= pattern->GetNumRows() || rowB >= pattern->GetNumRows() ||
        channel >= pattern->GetNumChannels())
        return false;
    const PatternCell &a = pattern->GetCell(rowA, static_cast<CHANNELINDEX>(channel));
    const PatternCell &b = pattern->GetCell(rowB, static_cast<CHANNELINDEX>(channel));
    // A command column interpolates from one command to the same command, or from or to an empty one.
    auto sameOrOne = [](bool aSet, bool bSet, bool equal) { return (aSet || bSet) && (equal || !aSet || !bSet); };
    switch (columnType)
    {
    case PatternCursor::NoteColumn:
        // One empty end is allowed, as long as the other holds something.
        if (a.note == 0 && b.note == 0)
            return false;
        // Two different values pass only if both are real notes. A value above Notes::Max has no
        // pitch to move towards, so it passes only against an equal value or an empty cell.
        return !(a.note != 0 && b.note != 0 && a.note != b.note && (a.note > Notes::Max || b.note > Notes::Max));
    case PatternCursor::InstrColumn:
        // One filled end is enough, and the two numbers may differ: 3 and 7 pass, 0 and 0 do not.
        return a.instr != 0 || b.instr != 0;
    case PatternCursor::VolumeColumn:
        return sameOrOne(a.volcmd != VolumeCommand::None, b.volcmd != VolumeCommand::None, a.volcmd == b.volcmd);
    case PatternCursor::EffectColumn:
        // A parameter-control event at either end makes the column usable whatever the commands
        // are. Other cells fall through to the command comparison.
        if (a.IsPcNote() || b.IsPcNote())
            return true;
        [[fallthrough]];
    default:
        // Also reached for the parameter column, which is thus judged by the commands beside the
        // parameters and not by the parameter values.
        return sameOrOne(a.command != EffectCommand::None, b.command != EffectCommand::None, a.command == b.command);
    }
}

// One suitable channel is enough to offer the entry, so other selected channels may have nothing
// to interpolate. A selection of a single row gives false.
bool CViewPattern::CanInterpolateColumn(std::uint32_t columnType) const
{
    for (const std::uint32_t ch : ListSelectedChannels(columnType))
        if (IsColumnInterpolatable(m_Selection.GetStartRow(), m_Selection.GetEndRow(), ch, columnType))
            return true;
    return false;
}

namespace
{
// The selection covers the column type in its first or last channel, or wholly covers a channel between them.
bool ColumnCovered(const PatternRect &selection, std::uint32_t column)
{
    // Channels 4 to 6 make three, so channel 5 is covered from its first to its last column and no
    // column check is needed. With channels 4 and 5 the two end checks have already seen
    // everything.
    return PatternEdits::IsColumnSelected(selection, selection.GetStartChannel(), column) ||
           PatternEdits::IsColumnSelected(selection, selection.GetEndChannel(), column) ||
           selection.GetNumChannels() > 2;
}

// The upper left cell of the selection, or null when there is no pattern or that corner lies
// outside it. Callers have to handle null.
const PatternCell *SelectionStartCell(const PatternRect &selection, const Pattern *pattern)
{
    if (!pattern || selection.GetStartRow() >= pattern->GetNumRows() ||
        selection.GetStartChannel() >= pattern->GetNumChannels())
        return nullptr;
    return &pattern->GetCell(selection.GetStartRow(), static_cast<CHANNELINDEX>(selection.GetStartChannel()));
}

// Only the first cell decides whether the menu speaks of parameter-control events; a mixed
// selection follows its upper left corner.
bool StartsWithPcEvent(const PatternRect &selection, const Pattern *pattern)
{
    const PatternCell *cell = SelectionStartCell(selection, pattern);
    return cell && cell->IsPcNote();
}
} // namespace

// The plug-in that a cell addresses: a parameter-control event's own, else the mix plug-in of the cell's
// instrument; 0 when that slot holds no running plug-in.
std::uint32_t PluginOfPatternCell(const CSoundFile &song, const PatternCell &cell)
{
    // Slots count from 1, with 0 for none, while m_MixPlugins counts from 0: slot 3 is
    // m_MixPlugins[2]. In a song without instruments the number in an ordinary cell passes no
    // check, so the result stays 0.
    std::uint32_t slot = 0;
    if (cell.IsPcNote())
        slot = cell.instr;
    else if (cell.instr != 0 && cell.instr <= song.GetNumInstruments() && cell.instr < song.m_Instruments.size() &&
             song.m_Instruments[cell.instr])
        slot = song.m_Instruments[cell.instr]->m_MixPlugin;
    // The lower bound must be tested before the array access, since slot - 1 would wrap around for
    // slot 0.
    return slot >= 1 && slot <= kMaxMixPlugins && song.m_MixPlugins[slot - 1].instance ? slot : 0;
}

// ---- sections

bool CViewPattern::AppendChannelMenuItems(PatternMenuBuilder &m, std::uint32_t channel) const
{
    const ChannelMuteSnapshot mutes(*Song());
    const std::uint32_t channels = NumChannels();
    const bool muted = mutes.Muted(channel), marked = mutes.Marked(channel);
    // anyMuted and audibleMarked take in the clicked channel, while the two "other" flags leave it
    // out. Together they tell which commands would change anything; those that would not are
    // omitted in either menu style.
    bool anyMuted = false, otherAudible = false, audibleMarked = false, otherMutedMarked = false;
    for (std::uint32_t ch = 0; ch < channels; ++ch)
    {
        const bool chMuted = mutes.Muted(ch);
        anyMuted |= chMuted;
        audibleMarked |= !chMuted && mutes.Marked(ch);
        if (ch == channel)
            continue;
        otherAudible |= !chMuted;
        otherMutedMarked |= chMuted && mutes.Marked(ch);
    }
    m.Add(u"&Mute Channel", kcMuteCurrentChannel, 32801, true, muted);
    // Solo has no effect when the clicked channel is the only audible one, and it is then left
    // out.
    if (muted || otherAudible)
        m.Add(u"&Solo Channel", kcSoloCurrentChannel, 32802);
    if (anyMuted)
        m.Add(u"&Unmute All", kcUnmuteAllChannels, 32800);
    // The label follows the present mute state, and the check mark shows that the toggle is
    // already marked for the transition.
    m.Add(muted ? u"On Transition: Unmute" : u"On Transition: Mute", kcToggleChanMuteOnPatTransition, 36020, true,
          marked);
    // An audible channel that is marked would turn mute at the transition, so there is something
    // to undo even if no channel is muted now.
    if (anyMuted || audibleMarked)
        m.Add(u"On Transition: Unmute All", kcUnmuteAllChannelsOnPatternTransition, 36022);
    // Left out only if the clicked channel would already be the sole audible one after the
    // transition: it is audible and unmarked, and the others are muted and unmarked.
    if (muted || marked || otherAudible || otherMutedMarked)
        m.Add(u"On Transition: Solo", kcSoloChannelOnPatternTransition, 36021);
    m.Add(u"&Reset Channel", kcResetChannel, 32907);
    return true;
}

bool CViewPattern::AppendChannelEditMenuItems(PatternMenuBuilder &m) const
{
    const FormatSpecification &format = Song()->GetModSpecifications();
    const std::uint32_t channels = NumChannels();
    // Duplicating needs room for one more channel just as adding does, so both depend on the
    // format's limit.
    const bool canAdd = channels < format.channelsMax;
    m.Separator();
    m.Add(u"&Transpose Channel", kcTransposeChannel, 43215);
    m.Add(u"&Duplicate Channel", kcDuplicateChannel, 43216, canAdd);
    if (QMenu *add = m.SubMenu(u"&Add Channel", std::nullopt, canAdd))
    {
        m.Add(u"&Before this channel", std::nullopt, 43148, true, false, add);
        m.Add(u"&After this channel", std::nullopt, AddChannelAfter, true, false, add);
    }
    // Strictly greater: at the format's minimum no channel may go. With a minimum of 4, removal is
    // offered from 5 channels on.
    if (QMenu *remove = m.SubMenu(u"Remo&ve Channel", std::nullopt, channels > format.channelsMin))
    {
        m.Add(u"&Remove this channel", std::nullopt, 43150, true, false, remove);
        m.Add(u"&Choose channels to remove...", std::nullopt, 43151, true, false, remove);
    }
    return false;
}

bool CViewPattern::AppendEditMenuItems(PatternMenuBuilder &m) const
{
    m.Add(u"Cu&t", kcCut, 57635);
    m.Add(u"&Copy", kcCopy, 57634);
    // The clipboard is read each time the menu is built, so the entry reflects what can be pasted
    // at that moment.
    m.Add(u"&Paste", kcPaste, 57637, !PatternClipboard::FromSystemClipboard().empty());
    if (QMenu *special = m.SubMenu(u"Paste Special", std::nullopt))
    {
        m.Add(u"&Mix Paste", kcMixPaste, 57639, true, false, special);
        m.Add(u"M&ix Paste (IT Style)", kcMixPasteITStyle, 44455, true, false, special);
        m.Add(u"Paste Fl&ood", kcPasteFlood, 43230, true, false, special);
        m.Add(u"&Push Forward Paste (Insert)", kcPushForwardPasteInsert, 43234, true, false, special);
    }
    m.Add(UndoMenuText(false, true).toStdU16String(), kcUndo, 57643, m_Document->CanUndo());
    m.Add(UndoMenuText(true, true).toStdU16String(), kcRedo, 57644, m_Document->CanRedo());
    m.Add(u"Clear Selection", kcDeleteSampleSelection, 38000);
    return true;
}

bool CViewPattern::AppendInterpolateMenu(PatternMenuBuilder &m) const
{
    // In a parameter-control event the same columns hold plug-in, parameter and value, so only the
    // labels change; keys and commands stay the same.
    const bool pc = StartsWithPcEvent(m_Selection, CurrentPatternData());
    // Availability is worked out before the submenu is made, because the submenu's own state
    // depends on it. The last entry serves the effect and the parameter column together, so either
    // one enables it.
    const struct
    {
        const char16_t *label, *pcLabel;
        CommandID key;
        std::uint32_t command;
        bool available;
    } items[] = {
        {u"&Note Column", u"&Note Column", kcInterpolateNote, 32906, CanInterpolateColumn(PatternCursor::NoteColumn)},
        {u"&Instrument Column", u"&Plugin Column", kcInterpolateInstrument, 32908,
         CanInterpolateColumn(PatternCursor::InstrColumn)},
        {u"&Volume Column", u"&Parameter Column", kcInterpolateVolume, 32836,
         CanInterpolateColumn(PatternCursor::VolumeColumn)},
        {u"&Effect Column", u"&Value Column", kcInterpolateEffect, 32837,
         CanInterpolateColumn(PatternCursor::EffectColumn) || CanInterpolateColumn(PatternCursor::ParamColumn)},
    };
    const bool any = std::any_of(std::begin(items), std::end(items), [](const auto &item) { return item.available; });
    QMenu *sub = m.SubMenu(u"I&nterpolate...", std::nullopt, any);
    if (!sub)
        return false;
    for (const auto &item : items)
        m.Add(pc ? item.pcLabel : item.label, item.key, item.command, item.available, false, sub);
    // True means that the submenu is there, even if it is greyed, so the caller still puts a
    // separator after it.
    return true;
}

bool CViewPattern::AppendTransposeMenu(PatternMenuBuilder &m) const
{
    QMenu *sub = m.SubMenu(u"&Transpose...", std::nullopt, ColumnCovered(m_Selection, PatternCursor::NoteColumn));
    if (!sub)
        return false;
    m.Add(u"Transpose +&1", kcTransposeUp, 32840, true, false, sub);
    m.Add(u"Transpose -&1", kcTransposeDown, 32841, true, false, sub);
    m.Add(u"Transpose +1&2", kcTransposeOctUp, 32842, true, false, sub);
    m.Add(u"Transpose -1&2", kcTransposeOctDown, 32843, true, false, sub);
    m.Add(u"&Custom...", kcTransposeCustom, 44605, true, false, sub);
    return true;
}

bool CViewPattern::AppendChangeInstrumentMenu(PatternMenuBuilder &m) const
{
    const CSoundFile &song = *Song();
    // The first cell sends parameter-control events to AppendPCEventMenus instead. Exactly one of
    // the two goes on to its end for a given selection, so the plug-in editor item they both
    // append cannot appear twice.
    if (StartsWithPcEvent(m_Selection, CurrentPatternData()))
        return false;
    const bool available = ColumnCovered(m_Selection, PatternCursor::InstrColumn);
    // A disabled submenu may still be returned, so availability is tested as well, which saves
    // building a list that cannot be opened.
    if (QMenu *sub = m.SubMenu(u"Change Instrument", kcApplyCurrentInstrument, available); sub && available)
    {
        bool listed = false;
        if (song.GetNumInstruments() > 0)
        {
            // The cap keeps the ids within 37021 to 37275, whatever number of instruments the song
            // has.
            const std::uint32_t last = std::min<std::uint32_t>(song.GetNumInstruments(), 255);
            for (std::uint32_t i = 1; i <= last; ++i)
            {
                // The instrument count and the table are checked separately, since the table may
                // be shorter or have empty entries.
                if (i >= song.m_Instruments.size() || !song.m_Instruments[i])
                    continue;
                const zik::ustring name = m_Document->InstrumentDisplayName(static_cast<std::uint16_t>(i));
                if (!name.empty())
                    listed |= m.Add(name, std::nullopt, FirstInstrumentChoice + i, true, false, sub);
            }
        }
        else
        {
            // A song without instruments addresses samples directly, so the same ids then carry
            // sample numbers.
            const std::uint32_t last = std::min<std::uint32_t>(song.GetNumSamples(), 255);
            for (std::uint32_t i = 1; i <= last; ++i)
            {
                if (!song.m_Samples[i].HasData())
                    continue;
                // The longest prefix is "255: ", five characters and the terminator, which fits.
                char number[8];
                std::snprintf(number, sizeof(number), "%02u: ", unsigned(i));
                const std::string name = song.GetSampleName(static_cast<SAMPLEINDEX>(i));
                listed |= m.Add(Text(QString::fromLatin1(number) + QString::fromLocal8Bit(name.c_str())),
                                std::nullopt, FirstInstrumentChoice + i, true, false, sub);
            }
        }
        // Without a listed instrument or sample, a separator would open the submenu with nothing
        // above it.
        if (listed)
            m.Separator(sub);
        m.Add(u"&Remove Instrument", std::nullopt, FirstInstrumentChoice, true, false, sub);
        // Masking to the low byte keeps the id built below within 37020 to 37275.
        const auto current = static_cast<std::uint32_t>(SendCtrlMessage(paneCurrentInstrument)) & 0xFF;
        m.Add(u"&Current Instrument", kcApplyCurrentInstrument, FirstInstrumentChoice + current, true, false, sub);
        m.Add(u"Current Instrument (&only change existing)", kcApplyCurrentInstrumentToExistingOnly, 32858, true,
              false, sub);
    }
    return AppendPluginEditorItem(m);
}

bool CViewPattern::AppendPCEventMenus(PatternMenuBuilder &m) const
{
    const CSoundFile &song = *Song();
    const PatternCell *cell = SelectionStartCell(m_Selection, CurrentPatternData());
    if (!cell || !cell->IsPcNote())
        return false;
    // A parameter-control event keeps its plug-in number in the instrument field, so these entries
    // reuse the instrument ids: plug-in 3 sends 37023.
    if (QMenu *plugins = m.SubMenu(u"Change Plugin", kcApplyCurrentInstrument))
    {
        for (std::uint32_t n = 1; n <= kMaxMixPlugins; ++n)
        {
            const MixPluginSlot &slot = song.m_MixPlugins[n - 1];
            if (!slot.instance)
                continue;
            m.Add(Text(QStringLiteral("%1: %2").arg(n).arg(LocaleName(slot.info.name, sizeof(slot.info.name)))),
                  std::nullopt, FirstInstrumentChoice + n, true, cell->instr == n, plugins);
        }
    }
    // The cell may name slot 0, a slot beyond the table or one with no running plug-in. The
    // parameters come from the plug-in itself, so the submenu needs a live instance.
    if (cell->instr >= 1 && cell->instr <= kMaxMixPlugins && song.m_MixPlugins[cell->instr - 1].instance)
    {
        IMixPlugin &plugin = *song.m_MixPlugins[cell->instr - 1].instance;
        if (QMenu *parameters = m.SubMenu(u"Change Plugin Parameter", std::nullopt))
        {
            // A plug-in may claim any number of parameters; the menu offers what its id range can address.
            const std::uint32_t count = std::min(plugin.GetNumParameters(), MaxParameterChoices);
            // The last id is 43242 + 999 = 44241. Without the cap, parameter 1206 would get 44448,
            // the id of the plug-in editor command.
            for (std::uint32_t i = 0; i < count; ++i)
                m.Add(plugin.GetParameterLabel(i), std::nullopt, FirstParameterChoice + i, true,
                      cell->GetValueVolCol() == i, parameters);
        }
    }
    return AppendPluginEditorItem(m);
}

bool CViewPattern::AppendPluginEditorItem(PatternMenuBuilder &m) const
{
    const PatternCell *cell = SelectionStartCell(m_Selection, CurrentPatternData());
    if (!cell || PluginOfPatternCell(*Song(), *cell) == 0)
        return false;
    return m.Add(u"Toggle Plugin &Editor", kcTogglePCEventInstrumentPluginEditor, 44448);
}

bool CViewPattern::AppendPlaybackMenuItems(PatternMenuBuilder &m) const
{
    const CSoundFile &song = *Song();
    m.Add(u"Show Row Play Time", kcShowPlaybackTimeAtCurrentRow, 36028);
    const std::uint32_t row = m_Selection.GetStartRow();
    // Splitting needs one definite row, so a taller selection gets no entry. At row 0 there is
    // nothing above to split off, and the entry is disabled.
    if (m_Selection.GetNumRows() == 1)
        m.Add(u"Split Pattern at Ro&w " + Number(row), kcSplitPattern, 32909, row > 0);
    // The largest 32-bit value as start row means that no lock is set; row 0 is a valid start.
    const bool locked = song.m_LockRowStart != std::uint32_t(-1);
    // Both branches send the same command. A selection larger than one cell offers to lock to it
    // and shows a lock in force, as in "(Current: 16-31)"; a single cell offers only the reset,
    // and only while a lock is set.
    if (m_Selection.upperLeft != m_Selection.lowerRight)
    {
        zik::ustring label = u"&Lock Playback to Selection";
        if (locked)
            label += u" (Current: " + Number(song.m_LockRowStart) + u"-" + Number(song.m_LockRowEnd) + u")";
        m.Add(label, kcLockPlaybackToRows, 44645, true, locked);
    }
    else if (locked)
    {
        m.Add(u"Reset Playback &Lock", kcLockPlaybackToRows, 44645, true, true);
    }
    return true;
}

bool CViewPattern::AppendRowMenus(PatternMenuBuilder &m) const
{
    const std::uint32_t rows = m_Selection.GetNumRows();
    // Used in the submenu titles and in each entry: one selected row gives "Insert Row", four give
    // "Insert 4 Rows".
    const zik::ustring rowText = rows == 1 ? zik::ustring(u"Row") : Number(rows) + u" Rows";
    // Both ids are spelled out because neither follows from the other: the delete id is one above
    // the insert id in the first line but one below it in the rest.
    static constexpr struct
    {
        const char16_t *ending;
        CommandID insertKey, deleteKey;
        std::uint32_t insertCommand, deleteCommand;
    } variants[] = {
        {u" (&Selection)", kcInsertRowS, kcDeleteRowS, 32803, 32804},
        {u" (&All Channels)", kcInsertRowSAllChannels, kcDeleteRowSAllChannels, 32819, 32818},
        {u" (Selection, &Global)", kcInsertRowSGlobal, kcDeleteRowSGlobal, 43159, 43158},
        {u" (All &Channels, Global)", kcInsertRowSAllChannelsGlobal, kcDeleteRowSAllChannelsGlobal, 43161, 43160},
    };
    if (QMenu *insert = m.SubMenu(u"&Insert " + rowText, std::nullopt))
        for (const auto &v : variants)
            m.Add(u"Insert " + rowText + v.ending, v.insertKey, v.insertCommand, true, false, insert);
    if (QMenu *remove = m.SubMenu(u"&Delete " + rowText, std::nullopt))
        for (const auto &v : variants)
            m.Add(u"Delete " + rowText + v.ending, v.deleteKey, v.deleteCommand, true, false, remove);
    return true;
}

// ---- the menu by place

namespace
{
// A quantize value of 0 means off and gives "Quantize Settings..."; 1 gives "(Currently: 1 Row)"
// and 4 gives "(Currently: 4 Rows)", both checked.
void AppendQuantizeItem(PatternMenuBuilder &m, std::uint32_t quantize)
{
    zik::ustring label = u"&Quantize ";
    if (quantize != 0)
        label += u"(Currently: " + Number(quantize) + u" Row" + (quantize == 1 ? u"" : u"s") + u")";
    else
        label += u"Settings...";
    m.Add(label, kcQuantizeSettings, 44609, true, quantize != 0);
}
} // namespace

// The checks run in a fixed order: a drag in progress is cancelled first, then the modifier clicks
// are handled, and only a plain click goes on to build a menu. Clicks left of the first channel
// are ignored.
void CViewPattern::OnContextMenu(Qt::KeyboardModifiers modifiers, QPoint point)
{
    CSoundFile *song = Song();
    const PatternGeometry &g = m_Geometry;
    if (!song || !m_Document || point.x() < g.headerWidth)
        return;
    if (m_Status & psDragnDropEdit)
    {
        // A right click while a selection is dragged cancels the drag.
        if (m_Status & psDragnDropping)
        {
            SetStatus(psDragnDropping, false);
            RepaintAll();
        }
        SetStatus(psDragnDropEdit | psMouseDragSelect, false);
        if (m_Status & psDragging)
        {
            SetStatus(psDragging, false);
            m_OverDragItem = false;
        }
        viewport()->unsetCursor();
        return;
    }
    const PatternCursor pos = PointToCursor(point);
    // OnMenuCommand receives only a command id, so the clicked place has to be kept in the view.
    m_MenuCursor = pos;
    const bool inHeader = point.y() < g.headerHeight;
    // The cursor moves to the click only when the selection is a single cell elsewhere. A larger
    // selection stays as it is, so that the menu can still act on it after a click outside.
    if (!m_Selection.Contains(pos) && m_Selection.upperLeft == m_Selection.lowerRight && !inHeader &&
        pos.GetChannel() < NumChannels())
    {
        SetCurrentRow(pos.GetRow());
        SetCurrentColumn(pos);
    }
    const std::uint32_t channels = NumChannels();
    const std::uint32_t channel = pos.GetChannel();
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0, shift = (modifiers & Qt::ShiftModifier) != 0;
    // Tested before Shift, so with both keys held over a channel header the quick properties win.
    if (inHeader && ctrl && channel < channels)
    {
        ShowQuickChannelProperties(channel, viewport()->mapToGlobal(point));
        return;
    }
    if (inHeader && shift)
    {
        // A hit test result of 0 means that no header item lies under the mouse; the click is then
        // used up without effect.
        if (const std::uint32_t item = HitTestHeader(point))
            StartRecordGroupDrag(item);
        return;
    }
    // What remains are modifier clicks over the grid, or Ctrl right of the last header, and these
    // open no menu.
    if (shift || ctrl)
        return;

    QMenu menu(this);
    PatternMenuBuilder m(*this, menu, m_Options.Has(OldStyleMenu));
    if (channel < channels && CurrentPatternData())
    {
        // The name row takes the lowest pluginRowHeight pixels of the header. With a header of 60
        // and a row of 16, it covers y 44 to 59.
        const bool pluginRow =
            (m_Status & psShowPluginNames) && inHeader && point.y() >= g.headerHeight - g.pluginRowHeight;
        if (pluginRow)
        {
            const std::uint32_t current = song->m_ChannelSettings[channel].mixPlugin;
            m.Add(u"No Plugin", std::nullopt, FirstPluginChoice, true, current == 0);
            for (std::uint32_t n = 1; n <= kMaxMixPlugins; ++n)
            {
                const MixPluginSlot &slot = song->m_MixPlugins[n - 1];
                if (!slot.IsUsed())
                    continue;
                char prefix[16];
                // Even a ten-digit number would need only 15 characters with the terminator, so
                // the buffer cannot overflow.
                std::snprintf(prefix, sizeof(prefix), "FX%u: ", unsigned(n));
                m.Add(Text(QString::fromLatin1(prefix) + LocaleName(slot.info.name, sizeof(slot.info.name))),
                      std::nullopt, FirstPluginChoice + n, true, current == n);
            }
        }
        else if (inHeader)
        {
            // The m_HeldModifiers hook goes first if it is set, then the input handler, and
            // without either no key counts as held. With Shift held by this measure nothing is
            // appended, and the empty menu is dropped further down.
            const std::uint8_t held =
                m_HeldModifiers ? m_HeldModifiers()
                                : (InputHandler::Instance() ? InputHandler::Instance()->GetModifierMask() : 0);
            if (!(held & (ModShift | ModRShift)))
            {
                if (AppendChannelMenuItems(m, channel))
                    m.Separator();
                // The channel is in one record group at a time, so at most one of the two entries
                // below is checked.
                const std::uint32_t group = m_Document->GetChannelRecordGroup(channel);
                m.Add(u"R&ecord Select", kcChannelRecordSelect, 32855, true, group == 1);
                m.Add(u"S&plit Record Select", kcChannelSplitRecordSelect, 33900, true, group == 2);
                AppendChannelEditMenuItems(m);
            }
        }
        else
        {
            m.Add(u"Select &Channel", kcSelectChannelSelectAll, 32799);
            m.Add(u"Select &Pattern", kcSelectAll, 57642);
            m.Separator();
            AppendEditMenuItems(m);
            m.Separator();
            // The result is stored so that both sections are built. Joining the two calls with ||
            // in this order would skip the transpose submenu whenever interpolation was added.
            const bool interpolate = AppendInterpolateMenu(m);
            if (AppendTransposeMenu(m) || interpolate)
                m.Separator();
            bool added = m.Add(u"&Visualize Effect", kcOpenEffectVisualizer, 32900,
                               ColumnCovered(m_Selection, PatternCursor::EffectColumn) ||
                                   ColumnCovered(m_Selection, PatternCursor::ParamColumn));
            // The |= operator evaluates its right side in any case, so each entry is appended even
            // when an earlier one was.
            added |= m.Add(u"&Amplify", kcAmplifySelection, 32895,
                           ColumnCovered(m_Selection, PatternCursor::VolumeColumn));
            added |= AppendChangeInstrumentMenu(m);
            if (added)
                m.Separator();
            if (AppendPCEventMenus(m))
                m.Separator();
            m.Add(u"&Grow selection", kcGrowSelection, 43001);
            m.Add(u"&Shrink selection", kcShrinkSelection, 43002);
            m.Separator();
            if (AppendPlaybackMenuItems(m))
                m.Separator();
            if (AppendRowMenus(m))
                m.Separator();
            AppendQuantizeItem(m, m_Options.recordQuantize);
        }
    }
    else if (channels > 0 && channel >= channels && channels < song->GetModSpecifications().channelsMax)
    {
        // The click lies beyond the last channel, so the cursor is set to that channel for "add
        // after" to refer to: with 8 channels, index 7. The check for more than 0 channels keeps
        // the subtraction from wrapping.
        m_MenuCursor = PatternCursor(0, channels - 1u, 0);
        m.Add(u"&Add Channel", std::nullopt, AddChannelAfter);
    }
    // Nothing fitted the place, so no empty popup is shown.
    if (menu.actions().isEmpty())
        return;
    const QPoint global = viewport()->mapToGlobal(point);
    // A hook that is set replaces the blocking exec call. The menu is a local object, so the hook
    // may use it only until it returns.
    if (m_RunPopupMenu)
        m_RunPopupMenu(menu, global);
    else
        menu.exec(global);
}

// An empty result stands for a missing instrument as well as one without a name, and
// AppendChangeInstrumentMenu lists neither.
zik::ustring IPatternDocument::InstrumentDisplayName(std::uint16_t instrument)
{
    const CSoundFile &song = GetSoundFile();
    if (instrument == 0 || instrument >= song.m_Instruments.size() || !song.m_Instruments[instrument])
        return {};
    const Instrument &ins = *song.m_Instruments[instrument];
    const QString name = LocaleName(ins.m_Name, sizeof(ins.m_Name));
    if (name.isEmpty())
        return {};
    // Pads to two digits, so 7 gives "07: " and 120 gives "120: " before the name. The number is
    // filled in before the name, so a "%1" inside the name is not taken for a placeholder.
    return Text(QStringLiteral("%1: %2").arg(instrument, 2, 10, QLatin1Char('0')).arg(name));
}
