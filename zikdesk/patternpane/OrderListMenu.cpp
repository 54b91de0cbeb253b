// The order list's context menu and the commands it (and the pane) sends to the list.

#include "zikdesk/doc/ExportServices.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/patternpane/OrderList.h"

#include <QMenu>

namespace
{

// Qt shows the text after a tab in the shortcut column, so the key is displayed without being
// registered as a shortcut of the action. Commands passed as kcNull, or with no key assigned, get
// the bare label.
QString ItemText(const char16_t *label, int command)
{
    QString text = QString::fromStdU16String(label);
    if (command != kcNull)
    {
        const zik::ustring key = IPatternPaneHost::Current().FirstKeyText(static_cast<std::uint32_t>(command));
        if (!key.empty())
            text += QLatin1Char('\t') + QString::fromStdU16String(key);
    }
    return text;
}

// The command id travels in the action's data, where RunMenu reads it back after the choice. The
// action is returned so that callers can make it checkable.
QAction *AddItem(QMenu &menu, std::uint32_t id, const char16_t *label, int command, bool enabled = true)
{
    QAction *action = menu.addAction(ItemText(label, command));
    action->setData(id);
    action->setEnabled(enabled);
    return action;
}

} // namespace

// Builds one of two layouts from the selection: block commands for several orders, or the
// single-order commands with the restart and sequence entries. The lock and render entries follow
// in both.
void COrderList::BuildContextMenu(QMenu &menu)
{
    const CSoundFile &song = Song();
    const FormatSpecification &specs = song.GetModSpecifications();
    const OrderEdit::Range selection = SelectionRange(false);
    bool anyPattern = false;
    // One existing pattern anywhere in the range is enough to enable the pattern commands; a range
    // of just skip and stop items leaves them greyed out.
    for (int order = selection.first; order <= selection.last; order++)
        anyPattern = anyPattern || OrderEdit::HoldsPattern(song, OrderEdit::ItemAt(song, static_cast<ORDERINDEX>(order)));

    if (selection.first != selection.last)
    {
        AddItem(menu, cmdInsertOrders, u"&Insert Patterns", kcInsertOrder);
        AddItem(menu, cmdRemoveOrders, u"&Remove Patterns", kcDeleteOrder);
        menu.addSeparator();
        AddItem(menu, cmdCopyPatterns, u"&Copy Patterns", kcCopy);
        AddItem(menu, cmdCopyOrders, u"&Copy Orders", kcCopyOrders);
        AddItem(menu, cmdCutPatterns, u"&C&ut Patterns", kcCut);
        AddItem(menu, cmdPastePattern, u"P&aste Patterns", kcPaste, anyPattern);
        menu.addSeparator();
        AddItem(menu, cmdDuplicatePatterns, u"&Duplicate Patterns", kcDuplicatePattern, anyPattern);
        AddItem(menu, cmdMergePatterns, u"&Merge Patterns", kcMergePatterns, anyPattern);
    } else
    {
        AddItem(menu, cmdInsertOrders, u"&Insert Pattern", kcInsertOrder);
        if (specs.hasSkipItems)
            AddItem(menu, cmdInsertSeparator, u"&Insert Separator", kcOrderlistSeparatorIndex);
        AddItem(menu, cmdRemoveOrders, u"&Remove Pattern", kcDeleteOrder);
        menu.addSeparator();
        AddItem(menu, cmdNewPattern, u"Create &New Pattern", kcInsertNewPattern);
        AddItem(menu, cmdDuplicatePatterns, u"&Duplicate Pattern", kcDuplicatePattern, anyPattern);
        AddItem(menu, cmdCopyPattern, u"&Copy Pattern", kcNull, anyPattern);
        AddItem(menu, cmdPastePattern, u"P&aste Pattern", kcPaste);
        // Equal limits mean the format fixes the number of rows. The separator is added only if at
        // least one of the two entries below it will follow.
        const bool rowLimits = specs.rowsMin != specs.rowsMax;
        if (rowLimits || specs.hasRestartPos)
            menu.addSeparator();
        if (rowLimits)
            AddItem(menu, cmdPatternProperties, u"&Pattern Properties...", kcNull, anyPattern);
        if (specs.hasRestartPos)
        {
            QAction *restart = AddItem(menu, cmdRestartPosition, u"R&estart Position", kcNull, anyPattern);
            restart->setCheckable(true);
            restart->setChecked(song.m_Sequences().GetRestartPos() == m_nScrollPos);
        }
        if (specs.maxSequences > 1)
        {
            menu.addSeparator();
            QMenu *sequences = menu.addMenu(QStringLiteral("&Sequences"));
            const SequenceSet &set = song.m_Sequences;
            for (SEQUENCEINDEX i = 0; i < set.GetNumSequences(); i++)
            {
                const zik::ustring &name = set(i).GetName();
                const QString text = name.empty() ? QStringLiteral("Sequence %1").arg(i + 1)
                                                  : QStringLiteral("%1: %2").arg(i + 1).arg(QString::fromStdU16String(name));
                QAction *item = sequences->addAction(text);
                // Sequence entries share one id range: the index is added to cmdSequenceFirst, and
                // the actions below add their own offsets. OnCommand subtracts the base again, so
                // the offsets must stay clear of real sequence indices and inside cmdSequenceLast.
                item->setData(cmdSequenceFirst + i);
                item->setCheckable(true);
                item->setChecked(i == set.GetCurrentIndex());
            }
            // At the format's maximum neither entry is offered, because both would add a sequence.
            if (set.GetNumSequences() < specs.maxSequences)
            {
                AddItem(*sequences, std::uint32_t(cmdSequenceFirst) + seqDuplicate, u"&Duplicate current sequence", kcNull);
                AddItem(*sequences, std::uint32_t(cmdSequenceFirst) + seqCreateEmpty, u"&Create empty sequence", kcNull);
            }
            // The two exclude each other: deleting needs a second sequence to remain, while
            // splitting starts from a single one.
            if (set.GetNumSequences() > 1)
                AddItem(*sequences, std::uint32_t(cmdSequenceFirst) + seqDelete, u"D&elete current sequence", kcNull);
            else
                AddItem(*sequences, std::uint32_t(cmdSequenceFirst) + seqSplit, u"&Split sub songs into sequences", kcNull);
        }
    }
    menu.addSeparator();
    QAction *lock = AddItem(menu, cmdLockPlayback, u"&Lock Playback to Selection", kcLockPlaybackToSelection);
    lock->setCheckable(true);
    // Ticked only if the lock matches the selection at both ends, the same comparison ToggleLock
    // uses to decide between clearing and setting. A lock on another range shows unticked here but
    // still enables the unlock entry.
    lock->setChecked(song.m_LockOrderStart == selection.first && song.m_LockOrderEnd == selection.last);
    AddItem(menu, cmdUnlockPlayback, u"&Unlock Playback", kcUnlockPlayback, OrderEdit::IsLocked(song));
    menu.addSeparator();
    // Rendering needs the export services; without them there is no window to render with.
    AddItem(menu, cmdRenderToWave, u"Render to &Wave", kcNull, anyPattern && IExportServices::Current() != nullptr);
}

void COrderList::RunMenu(QPoint global)
{
    QMenu menu(this);
    BuildContextMenu(menu);
    // A runner that is set takes over showing the menu. Control returns without a call to
    // OnCommand here, so acting on the choice is then up to the runner.
    if (m_MenuRunner)
    {
        m_MenuRunner(menu, global);
        return;
    }
    // exec blocks until the menu closes and returns null when nothing was chosen. It also returns
    // actions picked in the submenu, so the sequence entries arrive the same way.
    if (QAction *chosen = menu.exec(global))
        OnCommand(chosen->data().toUInt());
}

// Returns true for ids that belong to the list, even where nothing could be done, and false for
// unknown ones.
bool COrderList::OnCommand(std::uint32_t command)
{
    // The sequence ids form a range rather than single cases, so they are taken out before the
    // switch.
    if (command >= cmdSequenceFirst && command <= cmdSequenceLast)
    {
        OnSequenceCommand(static_cast<std::uint8_t>(command - cmdSequenceFirst));
        return true;
    }
    switch (command)
    {
    case cmdInsertOrders:
        OnInsertOrders();
        return true;
    case cmdInsertSeparator:
        OnInsertSeparator();
        return true;
    case cmdRemoveOrders:
        OnRemoveOrders();
        return true;
    case cmdCopyPatterns:
        CopyPatterns(false);
        return true;
    case cmdCopyOrders:
        CopyPatterns(true);
        return true;
    case cmdCutPatterns:
        // Copying has to come first, since removing the orders takes away what the selection
        // refers to.
        CopyPatterns(false);
        OnRemoveOrders();
        return true;
    case cmdRestartPosition:
        OnToggleRestartPosition();
        return true;
    case cmdLockPlayback:
        OnLockPlayback();
        return true;
    case cmdUnlockPlayback:
        OnUnlockPlayback();
        return true;
    case cmdPatternProperties:
        m_Owner.SendViewMessage(13);
        return true;
    case cmdRenderToWave:
        // The document's audio export, of the selected orders only.
        if (CModDoc *doc = m_Owner.Document().ModDoc())
        {
            // The selection is read when the command runs, not when the menu was built. Without a
            // document the command still counts as handled.
            const OrderEdit::Range selection = SelectionRange(false);
            doc->OnFileWaveConvert(selection.first, selection.last);
        }
        return true;
    case 32776:
    case 32777:
    case 32779:
    case 2026:
    case cmdNewPattern:
    case cmdDuplicatePatterns:
    case cmdMergePatterns:
    case cmdCopyPattern:
    case cmdPastePattern:
        // These commands work on patterns rather than on the order list, so the id is handed on
        // unchanged to the owner.
        m_Owner.PostPaneCommand(command);
        return true;
    default:
        return false;
    }
}
