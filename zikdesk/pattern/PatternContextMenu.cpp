// The context menus of the pattern view, built at the click: the channel menu over a channel header, the plug-in
// choice over the plug-in name row, and the edit menu over the grid. Every item that names a key command shows
// that command's shortcut; with the old-style option the items that cannot be used are left out instead of grayed.

#include "zikdesk/pattern/ViewPattern.h"

#include "plugins/PluginHost.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/pattern/PatternEdits.h"

#include <QMenu>

#include <cstdio>
#include <optional>

namespace
{
constexpr std::uint32_t OldStyleMenu = 0x800000;
constexpr std::uint32_t AddChannelAfter = 43149;
constexpr std::uint32_t FirstPluginChoice = 35000, FirstInstrumentChoice = 37020;
// Parameter-control events: the parameter choices (as many as the id range holds) and the plug-in editor toggle.
constexpr std::uint32_t FirstParameterChoice = 43242, MaxParameterChoices = 1000, TogglePluginEditor = 44448;

// Items are added through this, so that texts, shortcuts, graying and the old style stay in one place.
class MenuBuilder
{
public:
    MenuBuilder(CViewPattern &view, QMenu &menu, bool oldStyle) : m_View(view), m_Menu(menu), m_OldStyle(oldStyle) {}

    // Adds an item; false when it was left out.
    bool Add(const char16_t *label, std::optional<CommandID> key, std::uint32_t command, bool enabled = true,
             bool checked = false, QMenu *into = nullptr)
    {
        if (!enabled && m_OldStyle)
            return false;
        zik::ustring text = label;
        if (const InputHandler *handler = InputHandler::Instance(); handler && key)
            text = handler->MakeMenuItemText(*key, text);
        QAction *action = (into ? into : &m_Menu)->addAction(QString::fromStdU16String(text));
        action->setData(static_cast<int>(command));
        action->setEnabled(enabled);
        if (checked)
        {
            action->setCheckable(true);
            action->setChecked(true);
        }
        CViewPattern *view = &m_View;
        QObject::connect(action, &QAction::triggered, view, [view, command] { view->OnMenuCommand(command); });
        return true;
    }
    // Adds a submenu whose label shows the key command's shortcut.
    QMenu *SubMenu(const char16_t *label, std::optional<CommandID> key)
    {
        zik::ustring text = label;
        if (const InputHandler *handler = InputHandler::Instance(); handler && key)
            text = handler->MakeMenuItemText(*key, text);
        return m_Menu.addMenu(QString::fromStdU16String(text));
    }
    void Separator() { m_Menu.addSeparator(); }
    QMenu &Menu() { return m_Menu; }

private:
    CViewPattern &m_View;
    QMenu &m_Menu;
    bool m_OldStyle;
};

bool ColumnSelected(const PatternRect &selection, std::uint32_t column)
{
    return PatternEdits::IsColumnSelected(selection, selection.GetStartChannel(), column) ||
           PatternEdits::IsColumnSelected(selection, selection.GetEndChannel(), column);
}

// Whether interpolating column `kind` of `channel` between the selection's first and last row changes anything.
bool InterpolationPossible(const Pattern &pattern, std::uint32_t first, std::uint32_t last, std::uint32_t channel,
                           std::uint32_t kind)
{
    if (first == last || first >= pattern.GetNumRows() || last >= pattern.GetNumRows() ||
        channel >= pattern.GetNumChannels())
        return false;
    const PatternCell &a = pattern.GetCell(first, static_cast<CHANNELINDEX>(channel));
    const PatternCell &b = pattern.GetCell(last, static_cast<CHANNELINDEX>(channel));
    auto oneOrEqual = [](bool aSet, bool bSet, bool equal) { return (aSet && bSet && equal) || aSet != bSet; };
    const bool effectRule =
        oneOrEqual(a.command != EffectCommand::None, b.command != EffectCommand::None, a.command == b.command);
    switch (kind)
    {
    case PatternCursor::NoteColumn:
        if (a.note == 0 && b.note == 0)
            return false;
        if (a.note != 0 && b.note != 0 && a.note != b.note && !(a.IsNote() && b.IsNote()))
            return false;
        return true;
    case PatternCursor::InstrColumn:
        return a.instr != 0 || b.instr != 0;
    case PatternCursor::VolumeColumn:
        return oneOrEqual(a.volcmd != VolumeCommand::None, b.volcmd != VolumeCommand::None, a.volcmd == b.volcmd);
    case PatternCursor::EffectColumn:
        return a.IsPcNote() || b.IsPcNote() || effectRule;
    default:
        return effectRule;
    }
}
} // namespace

namespace PatternMenuItems
{

bool ChannelMenuItems(MenuBuilder &m, CViewPattern &view, const CSoundFile &song, std::uint32_t channel)
{
    const bool muted = (song.m_ChannelSettings[channel].flags & ChannelSettings::FlagMute) != 0;
    const bool pending = channel < song.m_MuteOnTransition.size() && song.m_MuteOnTransition[channel];
    (void)view;
    m.Add(muted ? u"&Unmute Channel" : u"&Mute Channel", kcMuteCurrentChannel, 32801);
    m.Add(u"&Solo Channel", kcSoloCurrentChannel, 32802);
    m.Add(u"Unmute &All", kcUnmuteAllChannels, 32800);
    m.Separator();
    m.Add(muted ? u"Unmute on Transition" : u"Mute on Transition", kcToggleChanMuteOnPatTransition, 36020, true,
          pending);
    m.Add(u"Solo on Transition", kcSoloChannelOnPatternTransition, 36021);
    m.Add(u"Unmute all on Transition", kcUnmuteAllChannelsOnPatternTransition, 36022);
    m.Separator();
    m.Add(u"&Reset Channel", kcResetChannel, 32907);
    return true;
}

bool ChannelEditMenuItems(MenuBuilder &m, const CSoundFile &song, std::uint32_t channels)
{
    const FormatSpecification &format = song.GetModSpecifications();
    const bool canAdd = channels < format.channelsMax;
    m.Add(u"&Transpose Channel", kcTransposeChannel, 43215);
    m.Add(u"&Duplicate Channel", kcDuplicateChannel, 43216, canAdd);
    m.Add(u"Add Channel &Before", std::nullopt, 43148, canAdd);
    m.Add(u"Add Channel A&fter", std::nullopt, AddChannelAfter, canAdd);
    m.Add(u"Remo&ve Channel", std::nullopt, 43150, channels > format.channelsMin);
    return true;
}

bool ClipboardMenuItems(MenuBuilder &m, bool editing)
{
    m.Add(u"Cu&t", kcCut, 57635, editing);
    m.Add(u"&Copy", kcCopy, 57634);
    m.Add(u"&Paste", kcPaste, 57637, editing);
    if (editing || !m.Add(u"Paste Special", std::nullopt, 0, false))
    {
        QMenu *special = m.Menu().addMenu(QStringLiteral("Paste Special"));
        special->setEnabled(editing);
        m.Add(u"&Mix Paste", kcMixPaste, 57639, editing, false, special);
        m.Add(u"M&ix Paste (IT Style)", kcMixPasteITStyle, 44455, editing, false, special);
        m.Add(u"Paste Fl&ood", kcPasteFlood, 43230, editing, false, special);
        m.Add(u"&Push Forward Paste (Insert)", kcPushForwardPasteInsert, 43234, editing, false, special);
    }
    m.Add(u"&Undo", kcUndo, 57643, editing);
    m.Add(u"&Redo", kcRedo, 57644, editing);
    m.Add(u"Clear Selection", kcClearField, 38000, editing);
    return true;
}

bool InterpolateMenuItems(MenuBuilder &m, const Pattern &pattern, const PatternRect &selection, bool editing)
{
    static constexpr struct
    {
        const char16_t *label;
        CommandID key;
        std::uint32_t command;
        std::uint32_t kind;
    } items[] = {
        {u"&Interpolate Note", kcInterpolateNote, 32906, PatternCursor::NoteColumn},
        {u"Interpolate I&nstrument", kcInterpolateInstrument, 32908, PatternCursor::InstrColumn},
        {u"Interpolate Vol&ume", kcInterpolateVolume, 32836, PatternCursor::VolumeColumn},
        {u"Interpolate &Effect", kcInterpolateEffect, 32837, PatternCursor::EffectColumn},
    };
    bool any = false;
    for (const auto &item : items)
    {
        bool possible = false;
        for (std::uint32_t ch = selection.GetStartChannel(); ch <= selection.GetEndChannel() && !possible; ++ch)
            if (PatternEdits::IsColumnSelected(selection, ch, item.kind) ||
                (item.kind == PatternCursor::EffectColumn &&
                 PatternEdits::IsColumnSelected(selection, ch, PatternCursor::ParamColumn)))
                possible =
                    InterpolationPossible(pattern, selection.GetStartRow(), selection.GetEndRow(), ch, item.kind);
        any |= m.Add(item.label, item.key, item.command, editing && possible);
    }
    return any;
}

bool TransposeMenuItems(MenuBuilder &m, const PatternRect &selection, bool editing)
{
    const bool notes = ColumnSelected(selection, PatternCursor::NoteColumn) || selection.GetNumChannels() > 2;
    const bool enabled = editing && notes;
    bool any = false;
    any |= m.Add(u"Transpose +&1", kcTransposeUp, 32840, enabled);
    any |= m.Add(u"Transpose -1", kcTransposeDown, 32841, enabled);
    any |= m.Add(u"Transpose +1&2", kcTransposeOctUp, 32842, enabled);
    any |= m.Add(u"Transpose -12", kcTransposeOctDown, 32843, enabled);
    any |= m.Add(u"&Custom Transpose...", kcTransposeCustom, 44605, enabled);
    return any;
}

bool InstrumentMenuItems(MenuBuilder &m, const CSoundFile &song, bool editing)
{
    const std::uint32_t count = song.GetNumInstruments() ? song.GetNumInstruments() : song.GetNumSamples();
    if (!editing || count == 0)
        return m.Add(u"Change Instrument", std::nullopt, 0, false);
    QMenu *sub = m.Menu().addMenu(QStringLiteral("Change Instrument"));
    m.Add(u"&Remove Instrument", std::nullopt, FirstInstrumentChoice, true, false, sub);
    m.Add(u"&Set to Active Instrument", kcApplyCurrentInstrument, 32858, true, false, sub);
    sub->addSeparator();
    for (std::uint32_t i = 1; i <= count && i <= 255; ++i)
    {
        std::string name;
        if (song.GetNumInstruments())
        {
            const Instrument *ins = song.m_Instruments[i];
            if (!ins)
                continue;
            name.assign(ins->m_Name, std::find(ins->m_Name, ins->m_Name + sizeof(ins->m_Name), '\0'));
        }
        else
        {
            name = song.GetSampleName(static_cast<SAMPLEINDEX>(i));
        }
        const QString label = QString::number(i) + QStringLiteral(": ") + QString::fromLocal8Bit(name.c_str());
        m.Add(label.toStdU16String().c_str(), std::nullopt, FirstInstrumentChoice + i, true, false, sub);
    }
    return true;
}

// The plug-in that the cell at the selection start addresses: a parameter-control event's own, else the mix plug-in
// of the cell's instrument; 0 when that slot holds no running plug-in.
std::uint32_t PluginOfCell(const CSoundFile &song, const PatternCell &cell)
{
    std::uint32_t slot = 0;
    if (cell.IsPcNote())
        slot = cell.instr;
    else if (cell.instr != 0 && cell.instr <= song.GetNumInstruments() && cell.instr < song.m_Instruments.size() &&
             song.m_Instruments[cell.instr])
        slot = song.m_Instruments[cell.instr]->m_MixPlugin;
    return slot >= 1 && slot <= kMaxMixPlugins && song.m_MixPlugins[slot - 1].instance ? slot : 0;
}

const PatternCell *SelectionStartCell(const CViewPattern &view, const Pattern &pattern)
{
    const PatternRect selection = view.GetSelection();
    if (selection.GetStartRow() >= pattern.GetNumRows() || selection.GetStartChannel() >= pattern.GetNumChannels())
        return nullptr;
    return &pattern.GetCell(selection.GetStartRow(), static_cast<CHANNELINDEX>(selection.GetStartChannel()));
}

// For a parameter-control event: the choice of its plug-in and of the plug-in's parameter. Then, for any cell
// whose plug-in runs, the toggle of that plug-in's editor.
bool PluginMenuItems(MenuBuilder &m, CViewPattern &view, const CSoundFile &song, const Pattern &pattern)
{
    const PatternCell *cell = SelectionStartCell(view, pattern);
    if (!cell)
        return false;
    if (cell->IsPcNote())
    {
        QMenu *plugins = m.SubMenu(u"Change Plugin", kcApplyCurrentInstrument);
        for (std::uint32_t n = 1; n <= kMaxMixPlugins; ++n)
        {
            const MixPluginSlot &slot = song.m_MixPlugins[n - 1];
            if (!slot.instance)
                continue;
            const char *name = slot.info.name;
            const QString label = QStringLiteral("%1: %2").arg(n).arg(
                QString::fromLocal8Bit(name, std::find(name, name + sizeof(slot.info.name), '\0') - name));
            m.Add(label.toStdU16String().c_str(), std::nullopt, FirstInstrumentChoice + n, true, cell->instr == n,
                  plugins);
        }
        if (cell->instr >= 1 && cell->instr <= kMaxMixPlugins && song.m_MixPlugins[cell->instr - 1].instance)
        {
            IMixPlugin &plugin = *song.m_MixPlugins[cell->instr - 1].instance;
            QMenu *parameters = m.SubMenu(u"Change Plugin Parameter\t", std::nullopt);
            // A plug-in may claim any number of parameters; the menu offers what its id range can address.
            const std::uint32_t count = std::min(plugin.GetNumParameters(), MaxParameterChoices);
            for (std::uint32_t i = 0; i < count; ++i)
                m.Add(plugin.GetParameterLabel(i).c_str(), std::nullopt, FirstParameterChoice + i, true,
                      cell->GetValueVolCol() == i, parameters);
        }
    }
    if (PluginOfCell(song, *cell) == 0)
        return cell->IsPcNote();
    m.Add(u"Toggle Plugin &Editor", kcTogglePCEventInstrumentPluginEditor, TogglePluginEditor);
    return true;
}

bool RowMenuItems(MenuBuilder &m, const CSoundFile &song, const PatternRect &selection, bool editing)
{
    m.Add(u"Show Row Play Time", kcShowPlaybackTimeAtCurrentRow, 36028);
    m.Add(u"Split Pattern", kcSplitPattern, 32909, editing && selection.GetStartRow() > 0);
    if (song.m_LockRowStart != std::uint32_t(-1))
        m.Add(u"Unlock Playback", kcUnlockPlayback, 44645);
    else
        m.Add(u"Lock Playback to Selection", kcLockPlaybackToSelection, 44645, selection.GetNumRows() > 1);
    return true;
}

bool InsertDeleteMenuItems(MenuBuilder &m, const PatternRect &selection, bool editing)
{
    const bool several = selection.GetNumRows() > 1;
    m.Add(several ? u"&Insert Rows" : u"&Insert Row", kcInsertRowS, 32803, editing);
    m.Add(several ? u"&Delete Rows" : u"&Delete Row", kcDeleteRowS, 32804, editing);
    m.Add(u"Insert Row (All Channels)", kcInsertRowSAllChannels, 32819, editing);
    m.Add(u"Delete Row (All Channels)", kcDeleteRowSAllChannels, 32818, editing);
    return true;
}

void EditMenu(MenuBuilder &m, CViewPattern &view, const CSoundFile &song, const Pattern &pattern)
{
    const PatternRect selection = view.GetSelection();
    const bool editing = view.IsEditingEnabled();
    m.Add(u"Select &Channel", kcSelectChannelSelectAll, 32799);
    m.Add(u"Select &Pattern", kcSelectAll, 57642);
    m.Separator();
    if (ClipboardMenuItems(m, editing))
        m.Separator();
    const bool interpolate = InterpolateMenuItems(m, pattern, selection, editing);
    const bool transpose = TransposeMenuItems(m, selection, editing);
    if (interpolate || transpose)
        m.Separator();
    const bool effects =
        ColumnSelected(selection, PatternCursor::EffectColumn) || ColumnSelected(selection, PatternCursor::ParamColumn);
    bool added = m.Add(u"&Visualize Effect", kcOpenEffectVisualizer, 32900, effects);
    added |= m.Add(u"&Amplify", kcAmplifySelection, 32895, ColumnSelected(selection, PatternCursor::VolumeColumn));
    // A parameter-control event has a plug-in where others have an instrument: it gets the plug-in choice below.
    const PatternCell *first = SelectionStartCell(view, pattern);
    if (!first || !first->IsPcNote())
        added |= InstrumentMenuItems(m, song, editing);
    if (added)
        m.Separator();
    if (PluginMenuItems(m, view, song, pattern))
        m.Separator();
    m.Add(u"&Grow selection", kcGrowSelection, 43001);
    m.Add(u"&Shrink selection", kcShrinkSelection, 43002);
    m.Separator();
    if (RowMenuItems(m, song, selection, editing))
        m.Separator();
    if (InsertDeleteMenuItems(m, selection, editing))
        m.Separator();
    const std::uint32_t quantize = view.Options().recordQuantize;
    std::u16string label = u"&Quantize ";
    if (quantize != 0)
    {
        const std::string amount = std::to_string(quantize);
        label += u"(Currently: " + std::u16string(amount.begin(), amount.end()) + u" Row" +
                 (quantize == 1 ? u"" : u"s") + u")";
    }
    else
    {
        label += u"Settings...";
    }
    m.Add(label.c_str(), kcQuantizeSettings, 44609, true, quantize != 0);
}

} // namespace PatternMenuItems

void CViewPattern::OnContextMenu(Qt::KeyboardModifiers modifiers, QPoint point)
{
    CSoundFile *song = Song();
    const PatternGeometry &g = m_Geometry;
    if (!song || point.x() < g.headerWidth)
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
    m_MenuCursor = pos;
    const bool inHeader = point.y() < g.headerHeight;
    if (!m_Selection.Contains(pos) && m_Selection.upperLeft == m_Selection.lowerRight && !inHeader &&
        pos.GetChannel() < NumChannels())
    {
        SetCurrentRow(pos.GetRow());
        SetCurrentColumn(pos);
    }
    const std::uint32_t channels = NumChannels();
    const std::uint32_t channel = pos.GetChannel();
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0, shift = (modifiers & Qt::ShiftModifier) != 0;
    if (inHeader && ctrl && channel < channels)
    {
        ShowQuickChannelProperties(channel, viewport()->mapToGlobal(point));
        return;
    }
    if (inHeader && shift)
    {
        if (const std::uint32_t item = HitTestHeader(point))
            StartRecordGroupDrag(item);
        return;
    }
    if (shift || ctrl)
        return;

    QMenu menu(this);
    MenuBuilder m(*this, menu, m_Options.Has(OldStyleMenu));
    const Pattern *pattern = CurrentPatternData();
    if (channel < channels && pattern)
    {
        const bool pluginRow =
            (m_Status & psShowPluginNames) && inHeader && point.y() >= g.headerHeight - g.pluginRowHeight;
        if (inHeader && !pluginRow)
        {
            const std::uint8_t held =
                m_HeldModifiers ? m_HeldModifiers()
                                : (InputHandler::Instance() ? InputHandler::Instance()->GetModifierMask() : 0);
            if (!(held & (ModShift | ModRShift)))
            {
                if (PatternMenuItems::ChannelMenuItems(m, *this, *song, channel))
                    m.Separator();
                const std::uint32_t group = m_Document->GetChannelRecordGroup(channel);
                m.Add(u"R&ecord Select", kcChannelRecordSelect, 32855, true, group == 1);
                m.Add(u"S&plit Record Select", kcChannelSplitRecordSelect, 33900, true, group == 2);
                PatternMenuItems::ChannelEditMenuItems(m, *song, channels);
            }
        }
        else if (pluginRow)
        {
            const std::uint32_t current = song->m_ChannelSettings[channel].mixPlugin;
            m.Add(u"No Plugin", std::nullopt, FirstPluginChoice, true, current == 0);
            for (std::uint32_t n = 1; n <= kMaxMixPlugins; ++n)
            {
                const MixPluginSlot &slot = song->m_MixPlugins[n - 1];
                if (!slot.IsUsed())
                    continue;
                char prefix[16];
                std::snprintf(prefix, sizeof(prefix), "FX%u: ", unsigned(n));
                const char *name = slot.info.name;
                const QString label =
                    QString::fromLatin1(prefix) +
                    QString::fromLocal8Bit(name, std::find(name, name + sizeof(slot.info.name), '\0') - name);
                m.Add(label.toStdU16String().c_str(), std::nullopt, FirstPluginChoice + n, true, current == n);
            }
        }
        else
        {
            PatternMenuItems::EditMenu(m, *this, *song, *pattern);
        }
    }
    else if (channels > 0 && channel >= channels && channels < song->GetModSpecifications().channelsMax)
    {
        m_MenuCursor = PatternCursor(0, channels - 1u, 0);
        m.Add(u"&Add Channel", std::nullopt, AddChannelAfter);
    }
    if (menu.actions().isEmpty())
        return;
    const QPoint global = viewport()->mapToGlobal(point);
    if (m_RunPopupMenu)
        m_RunPopupMenu(menu, global);
    else
        menu.exec(global);
}

void CViewPattern::OnMenuCommand(std::uint32_t command)
{
    CSoundFile *song = Song();
    if (!song)
        return;
    if (command >= FirstPluginChoice && command <= FirstPluginChoice + kMaxMixPlugins)
    {
        const std::uint32_t n = command - FirstPluginChoice;
        const std::uint32_t ch = m_MenuCursor.GetChannel();
        if (ch < NumChannels() && song->m_ChannelSettings[ch].mixPlugin != n)
        {
            song->m_ChannelSettings[ch].mixPlugin = static_cast<std::uint8_t>(n);
            if (song->GetModSpecifications().supportsPlugins)
            {
                m_Document->SetModified();
                m_Document->UpdateAllViews(this, (std::uint32_t(m_CurrentPattern) << 10) | 0x90);
                RecordAccessibilityChange();
            }
        }
        RepaintHeader(0xFFFF);
        return;
    }
    if (command >= FirstInstrumentChoice && command <= FirstInstrumentChoice + 256)
    {
        OnSetSelectionInstrumentTo(static_cast<std::uint16_t>(command - FirstInstrumentChoice));
        return;
    }
    if (command >= FirstParameterChoice && command < FirstParameterChoice + MaxParameterChoices)
    {
        OnChooseParameterCommand(command - FirstParameterChoice);
        return;
    }
    switch (command)
    {
    case 36020:
        TogglePendingMute(m_MenuCursor.GetChannel());
        return;
    case 36021:
        m_Cursor.SetChannel(m_MenuCursor.GetChannel());
        OnSoloAtTransition();
        return;
    case 36022:
        OnUnmuteAllAtTransition();
        return;
    case 57639:
        PasteWithMode(PasteMode::MixPaste);
        return;
    case 44455:
        PasteWithMode(PasteMode::MixPasteIT);
        return;
    case 43230:
        PasteWithMode(PasteMode::PasteFlood);
        return;
    case 43234:
        PasteWithMode(PasteMode::PushForward);
        return;
    case TogglePluginEditor:
        OnToggleCellPluginEditor();
        return;
    case 44645:
        OnLockPlaybackToRows();
        return;
    case 44609:
    {
        int value = static_cast<int>(m_Options.recordQuantize);
        if (m_AskNumber && m_AskNumber("Quantize amount in rows for live recording (0 to disable):", 0, 1024, value))
        {
            m_Options.recordQuantize = static_cast<std::uint32_t>(value);
            PatternViewOptions::StoreRecordQuantize(m_Options.recordQuantize);
        }
        return;
    }
    default:
        OnCommand(command);
        return;
    }
}

void CViewPattern::OnLockPlaybackToRows()
{
    CSoundFile *song = Song();
    if (!song)
        return;
    if (m_Selection.GetNumRows() <= 1 || song->m_LockRowStart != std::uint32_t(-1))
        song->m_LockRowStart = song->m_LockRowEnd = std::uint32_t(-1);
    else
        song->m_LockRowStart = m_Selection.GetStartRow(), song->m_LockRowEnd = m_Selection.GetEndRow();
    RepaintAll();
}

void CViewPattern::OnSetSelectionInstrumentTo(std::uint16_t instrument)
{
    if (!CurrentPatternData() || !CheckEditingEnabled())
        return;
    EditPatternCopy("Set Instrument",
                    [&](Pattern &pattern, PatternRect &area)
                    {
                        area = PatternEdits::ClampSelection(area, pattern.GetNumRows(), pattern.GetNumChannels());
                        bool any = false;
                        for (std::uint32_t row = area.GetStartRow(); row <= area.GetEndRow(); ++row)
                        {
                            for (std::uint32_t ch = area.GetStartChannel(); ch <= area.GetEndChannel(); ++ch)
                            {
                                PatternCell &cell = pattern.GetCell(row, static_cast<CHANNELINDEX>(ch));
                                if (cell.instr == 0 && !cell.IsNote() && !cell.IsPcNote())
                                    continue;
                                any = any || cell.instr != instrument;
                                cell.instr = static_cast<std::uint8_t>(instrument);
                            }
                        }
                        return any;
                    });
}

void CViewPattern::OnChooseParameterCommand(std::uint32_t parameter)
{
    if (!CurrentPatternData())
        return;
    EditPatternCopy("Set Plugin Parameter",
                    [&](Pattern &pattern, PatternRect &area)
                    {
                        area = PatternEdits::ClampSelection(area, pattern.GetNumRows(), pattern.GetNumChannels());
                        bool any = false;
                        for (std::uint32_t row = area.GetStartRow(); row <= area.GetEndRow(); ++row)
                        {
                            for (std::uint32_t ch = area.GetStartChannel(); ch <= area.GetEndChannel(); ++ch)
                            {
                                PatternCell &cell = pattern.GetCell(row, static_cast<CHANNELINDEX>(ch));
                                if (!cell.IsPcNote() || cell.GetValueVolCol() == parameter)
                                    continue;
                                cell.SetValueVolCol(static_cast<std::uint16_t>(parameter));
                                any = true;
                            }
                        }
                        return any;
                    });
}

void CViewPattern::OnToggleCellPluginEditor()
{
    const CSoundFile *song = Song();
    const Pattern *pattern = CurrentPatternData();
    if (!song || !pattern)
        return;
    const PatternCell *cell = PatternMenuItems::SelectionStartCell(*this, *pattern);
    if (const std::uint32_t slot = cell ? PatternMenuItems::PluginOfCell(*song, *cell) : 0)
        PluginEditing::OpenOrCloseEditor(*song->m_MixPlugins[slot - 1].instance);
}

void CViewPattern::OnToggleChannelPluginEditor()
{
    const CSoundFile *song = Song();
    const std::uint32_t channel = m_Cursor.GetChannel();
    if (!song || channel >= song->GetNumChannels())
        return;
    const std::uint32_t slot = song->m_ChannelSettings[channel].mixPlugin;
    if (slot >= 1 && slot <= kMaxMixPlugins && song->m_MixPlugins[slot - 1].instance)
        PluginEditing::OpenOrCloseEditor(*song->m_MixPlugins[slot - 1].instance);
}
