// The pattern view's commands that open the pattern editor's dialogs or talk to the status bar: find and
// replace, go to a position, the pattern's properties, doubling and halving it, whole-pattern copy and paste, and
// the status texts.

#include "zikdesk/pattern/ViewPattern.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/framework/CommandRouter.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/PatternClipboardDialog.h"
#include "zikdesk/patternpane/FindReplace.h"
#include "zikdesk/patternpane/FindReplaceDlg.h"
#include "zikdesk/patternpane/PatternGotoDialog.h"
#include "zikdesk/patternpane/PatternPropertiesDlg.h"
#include "zikdesk/patternpane/PatternStatusTexts.h"
#include "zikdesk/songdlg/TempoSwingDlg.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace
{
// A dialog's result through the view's runner, or through exec() when there is none.
int RunDialog(const std::function<int(QDialog &)> &runner, QDialog &dialog)
{
    return runner ? runner(dialog) : dialog.exec();
}

// What the pattern properties dialog needs of the document: the undo step of the whole pattern, the modified
// flag and the swing editor, which plays its changes into the pattern while it is open.
class ViewPatternPropertiesHost final : public IPatternPropertiesHost
{
public:
    // Holds plain references and copies nothing, so the document and the song must outlive the
    // host. OnPatternProperties keeps it on its stack for as long as the dialog runs.
    ViewPatternPropertiesHost(IPatternDocument &document, CSoundFile &song, QWidget *owner)
        : m_Document(document), m_Song(song), m_Owner(owner)
    {
    }
    void SetModified() override { m_Document.SetModified(); }
    void PrepareUndo(PATTERNINDEX pattern, const char *description) override
    {
        // Checked before the row count is read below, because indexing m_Patterns needs a valid
        // pattern.
        if (!m_Song.m_Patterns.IsValidPat(pattern))
            return;
        // The step starts at row 0, channel 0 and spans the full width and length of the pattern.
        // Redo steps are dropped only when the undo step was really taken.
        if (m_Document.PrepareUndo(pattern, 0, 0, m_Song.GetNumChannels(), m_Song.m_Patterns[pattern].GetNumRows(),
                                   description, false))
            m_Document.ClearRedo();
    }
    bool EditTempoSwing(TempoSwing &swing, PATTERNINDEX pattern) override
    {
        // The dialog gets at least one entry to show. The caller's table is filled here already,
        // before the user's answer is known.
        if (swing.empty())
            swing.assign(1, TempoSwing::Unity);
        // The properties dialog is normally the active modal widget at this point, and parenting
        // to it keeps the swing dialog above it. The owner serves when no modal widget is active.
        CTempoSwingDlg dialog(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : m_Owner, swing,
                              m_Song, pattern);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        swing = dialog.m_table;
        return true;
    }

private:
    IPatternDocument &m_Document;
    CSoundFile &m_Song;
    QWidget *m_Owner;
};

// Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor does
// that on every way out of the scope, and copying is forbidden because a copy would restore a
// second time.
class WaitCursorScope
{
public:
    WaitCursorScope() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursorScope() { QApplication::restoreOverrideCursor(); }
    WaitCursorScope(const WaitCursorScope &) = delete;
    WaitCursorScope &operator=(const WaitCursorScope &) = delete;
};
} // namespace

// The search's window onto the view: it moves the cursor to each match and marks each replacement as an edit.
class PatternFindView final : public IFindReplaceView
{
public:
    // The find record is held by reference: it is the local copy in OnEditFindNext, which lives
    // longer than this object.
    PatternFindView(CViewPattern &view, const FindReplace &find) : m_View(view), m_Find(find) {}

    PATTERNINDEX CurrentPattern() const override { return m_View.m_CurrentPattern; }
    ORDERINDEX CurrentOrder() const override { return m_View.m_CurrentOrder; }
    PatternCursor Cursor() const override { return m_View.m_Cursor; }
    void GoTo(ORDERINDEX order, PATTERNINDEX pattern, std::uint32_t row, std::uint32_t channel,
              std::uint32_t column) override
    {
        // A match the song plays past would be left at once: following stops.
        if (m_View.IsFollowingPlayback())
        {
            // Both sides are told: the view's own status bit is cleared, and the control pane gets
            // the message so that its switch agrees.
            m_View.SetStatus(CViewPattern::psFollowSong, false);
            m_View.SendCtrlMessage(CViewPattern::paneFollowSongOff, 0);
        }
        // With kOrderIndexInvalid the match has no place in the order list, so the current order
        // stays and only pattern, row and column move.
        if (order != kOrderIndexInvalid)
        {
            m_View.m_CurrentOrder = order;
            m_View.SendCtrlMessage(CViewPattern::paneSelectOrder, order);
        }
        // The pattern goes first, so that the row and column which follow apply to the pattern of
        // the match.
        m_View.SetCurrentPattern(pattern);
        m_View.SetCurrentRow(row);
        m_View.SetCurrentColumn(channel, column);
    }
    int ConfirmReplace() override
    {
        return MessageReport::ConfirmWithCaption(u"Replace this occurrence?", u"Replace", true, false, &m_View);
    }
    void PrepareUndo(PATTERNINDEX pattern, std::uint32_t firstChannel, std::uint32_t firstRow,
                     std::uint32_t numChannels, std::uint32_t numRows, bool linked) override
    {
        if (m_View.m_Document && m_View.m_Document->PrepareUndo(pattern, firstChannel, firstRow, numChannels, numRows,
                                                                "Find / Replace", linked))
            m_View.m_Document->ClearRedo();
    }
    void CellReplaced(PATTERNINDEX pattern, std::uint32_t) override
    {
        if (!m_View.m_Document)
            return;
        m_View.m_Document->SetModified();
        // The hint packs the pattern number above bit 10: pattern 3 gives 3 << 10 = 3072, and with
        // 0x90 set it becomes 3216. The view passes itself as the sender.
        m_View.m_Document->UpdateAllViews(&m_View, (std::uint32_t(pattern) << 10) | 0x90);
        m_View.RecordAccessibilityChange();
        // While everything is replaced at once, the row is not repainted per cell; OnEditFindNext
        // repaints the whole view once when the engine returns. Otherwise -1 stands for the
        // cursor's row.
        const bool silent = (m_Find.replaceFlags & FindReplace::Replace) && (m_Find.replaceFlags & FindReplace::ReplaceAll);
        if (!silent)
            m_View.RepaintRow(-1);
    }
    void OpenDialog() override
    {
        // As a posted command: the dialog opens once this search has returned.
        QPointer<CViewPattern> view(&m_View);
        // The lambda captures the guarded pointer and not this object, because OnEditFindNext
        // calls OpenDialog on a temporary that is gone by the time the event runs. The pointer
        // reads null if the view was destroyed meanwhile.
        QMetaObject::invokeMethod(
            &m_View,
            [view]
            {
                if (view)
                    view->OnEditFind();
            },
            Qt::QueuedConnection);
    }
    void NotFound(const zik::ustring &conditions) override
    {
        MessageReport::InformationWithCaption(conditions, u"Find/Replace");
    }
    void RestoreSelection(const PatternRect &selection) override
    {
        m_View.SetSelectionRect(selection.upperLeft, selection.lowerRight);
        m_View.RepaintAll();
    }

private:
    CViewPattern &m_View;
    const FindReplace &m_Find;
};

// Builds the label from the verb and the description of the next step: a step described as "Paste"
// gives "&Undo Paste" with the mnemonic and "Undo Paste" without. Without a document or a
// description the verb stands alone.
QString CViewPattern::UndoMenuText(bool redo, bool mnemonic) const
{
    QString text = redo ? (mnemonic ? QStringLiteral("&Redo") : QStringLiteral("Redo"))
                        : (mnemonic ? QStringLiteral("&Undo") : QStringLiteral("Undo"));
    const zik::ustring step = m_Document ? m_Document->UndoDescription(redo) : zik::ustring();
    if (!step.empty())
        text += QLatin1Char(' ') + QString::fromStdU16String(step);
    return text;
}

bool CViewPattern::OnUpdateCommandUI(std::uint32_t command, CommandUI &ui)
{
    if (command == 32900)
    {
        ui.enabled = CurrentPatternData() != nullptr;
        return true;
    }
    if (command == 57643 || command == 57644)
    {
        const bool redo = command == 57644;
        // Depends on the undo history only; unlike the commands below, undo and redo do not ask
        // for a current pattern.
        ui.enabled = m_Document && (redo ? m_Document->CanRedo() : m_Document->CanUndo());
        // Without a step the item keeps its own label.
        if (ui.enabled)
            ui.text = UndoMenuText(redo, false);
        return true;
    }
    // The commands OnCommand answers; the rest go on along the route.
    static constexpr std::uint32_t handled[] = {
        57642, 32799, 32852, 32801, 32802, 32800, 32907, 32855, 33900, 57643, 57644, 32816, 2028,  32796, 32797,
        43003, 38000, 57635, 57634, 57637, 57639, 44455, 43230, 43234, 43001, 43002, 32906, 32908, 32836, 32837,
        32840, 32841, 32842, 32843, 44605, 43215, 32895, 32858, 32803, 32819, 43159, 43161, 32804, 32818, 43158,
        43160, 32909, 43148, 43149, 43150, 43216, 57636, 32798, 43217, 32848, 44609, 36028, 43235};
    // Returning false leaves ui untouched, so the next target on the route can fill it in.
    if (std::find(std::begin(handled), std::end(handled), command) == std::end(handled))
        return false;
    ui.enabled = CurrentPatternData() != nullptr;
    // The same condition makes OnEditFind return early, so the menu item is grey exactly while the
    // command would do nothing for that reason.
    if (command == 57636)
        ui.enabled = ui.enabled && !s_FindDialogOpen;
    return true;
}

void CViewPattern::RefreshStatusTexts(bool notifyAccessibility)
{
    const CSoundFile *song = Song();
    if (!song || !CurrentPatternData())
        return;
    std::function<void(std::uint32_t, const std::u16string &)> write = m_StatusPane;
    // A writer set on the view takes precedence; the main frame's panes are the fallback. The
    // lambda below keeps a bare frame pointer, which is fine because it is used only within this
    // call.
    if (!write)
    {
        CMainFrame *frame = CMainFrame::GetMainFrame();
        if (!frame)
            return;
        write = [frame](std::uint32_t pane, const std::u16string &text) { frame->SetInfoPaneText(pane, text); };
    }
    const bool focussed = (m_Status & psFocussed) != 0;
    PatternStatusTexts texts;
    const RowNumbering numbering{m_Options.Has(PatternViewOptions::HexRows), m_Options.rowDisplayOffset};
    if (!ComputeStatusTexts(*song, m_CurrentPattern, m_Cursor, m_Selection, focussed, texts, numbering))
        return;
    write(StatusPaneWriter::CursorPane, texts.cursor);
    // The selection and channel panes are written only when ComputeStatusTexts asks for it;
    // otherwise they keep their previous text.
    if (texts.writeSelection)
        write(StatusPaneWriter::SelectionPane, texts.selection);
    if (texts.writeChannel)
        write(StatusPaneWriter::ChannelPane, texts.channel);
    if (focussed && notifyAccessibility)
        RecordAccessibilityChange();
}

void CViewPattern::OnEditFind()
{
    CSoundFile *song = Song();
    if (!song || !m_Document || s_FindDialogOpen)
        return;
    // A selection of a single element has equal corners and counts as no selection; the dialog
    // then gets the cell under the cursor as its sample.
    const bool hasSelection = m_Selection.upperLeft != m_Selection.lowerRight;
    PatternCell sample;
    if (!hasSelection)
    {
        if (const Pattern *pattern = CurrentPatternData())
        {
            const PatternCursor cursor = ClampCursor(m_Cursor, pattern->GetNumRows(), NumChannels());
            // Checked again after clamping, since with no channels or no rows there is no position
            // a cursor could be clamped to.
            if (cursor.GetChannel() < NumChannels() && cursor.GetRow() < pattern->GetNumRows())
                sample = pattern->GetCell(cursor.GetRow(), static_cast<CHANNELINDEX>(cursor.GetChannel()));
        }
    }
    CFindReplaceDlg dialog(*song, FindReplace::Instance(), hasSelection, sample, this);
    // The dialog runs its own event loop, in which the find command can arrive again. The flag
    // turns that second call away and must be cleared before the result is looked at.
    s_FindDialogOpen = true;
    const int result = RunDialog(m_RunDialog, dialog);
    s_FindDialogOpen = false;
    if (result != QDialog::Accepted)
        return;
    // The order matters: the dialog's record replaces the shared one first, then the view's
    // present selection is put into it. Clearing m_ContinueSearch makes the search start afresh.
    FindReplace::Instance() = dialog.Record();
    FindReplace::Instance().selection = m_Selection;
    m_ContinueSearch = false;
    OnEditFindNext();
}

void CViewPattern::OnEditFindNext()
{
    CSoundFile *song = Song();
    if (!song || !m_Document)
        return;
    // The engine works on its own copy: a search may reopen the dialog, which replaces the shared record.
    const FindReplace find = FindReplace::Instance();
    // Equality, not a bit test: FullSearch is set and no other flag with it, so there is no
    // condition to search by and the dialog is offered instead.
    if (find.findFlags == FindReplace::FullSearch)
    {
        PatternFindView(*this, find).OpenDialog();
        return;
    }
    {
        WaitCursorScope wait;
        PatternFindView view(*this, find);
        FindReplaceEngine(*song, find).Run(view, m_ContinueSearch);
        if ((find.replaceFlags & FindReplace::Replace) && (find.replaceFlags & FindReplace::ReplaceAll))
            RepaintAll();
    }
    // The next call goes on from the last match until OnEditFind clears the flag.
    m_ContinueSearch = true;
}

void CViewPattern::OnEditGoto()
{
    CSoundFile *song = Song();
    if (!song || !CurrentPatternData())
        return;
    // Channels are shown counting from 1: cursor channel 4 appears as 5, and an answer of 7 leads
    // to channel index 6. An answer of 0 is ignored below.
    const std::uint32_t shownChannel = m_Cursor.GetChannel() + 1;
    CPatternGotoDialog dialog(*song, m_Cursor.GetRow(), shownChannel, m_CurrentPattern, m_CurrentOrder, this);
    if (RunDialog(m_RunDialog, dialog) != QDialog::Accepted)
        return;
    if (dialog.m_nPattern != m_CurrentPattern)
        SetCurrentPattern(dialog.m_nPattern);
    if (dialog.m_nOrder != m_CurrentOrder)
    {
        m_CurrentOrder = dialog.m_nOrder;
        SendCtrlMessage(paneSelectOrder, dialog.m_nOrder);
    }
    if (dialog.m_nChannel != shownChannel && dialog.m_nChannel > 0)
        SetCurrentColumn(dialog.m_nChannel - 1, PatternCursor::NoteColumn);
    // Compared with the cursor as it stands now, after the pattern and column steps, which may
    // already have moved it.
    if (dialog.m_nRow != m_Cursor.GetRow())
        SetCurrentRow(dialog.m_nRow, false, true);
    if (m_Document)
        m_Document->ShowTimeAt(m_CurrentOrder, m_Cursor.GetRow());
}

void CViewPattern::OnPatternProperties()
{
    CSoundFile *song = Song();
    if (!song || !m_Document || !CurrentPatternData())
        return;
    ViewPatternPropertiesHost host(*m_Document, *song, this);
    CPatternPropertiesDlg dialog(*song, m_CurrentPattern, host, this);
    if (RunDialog(m_RunDialog, dialog) != QDialog::Accepted)
        return;
    // The dialog may have changed the number of rows, so the scroll range is worked out again and
    // the cursor brought back into the pattern before other views are told.
    RecalcScrollRange();
    RepaintAll();
    SanitizeCursor();
    m_Document->UpdateAllViews(this, (std::uint32_t(m_CurrentPattern) << 10) | 0x90);
}

void CViewPattern::OnExpandPattern(bool expand)
{
    if (!m_Document || !CurrentPatternData())
        return;
    const std::uint32_t row = m_Cursor.GetRow();
    if (!m_Document->ResizePattern(m_CurrentPattern, expand))
        return;
    // The cursor stays with the same music: row 5 goes to 10 when expanding and to 2 when halving.
    // If the resize fails, the cursor is left alone.
    m_Cursor.SetRow(expand ? row * 2 : row / 2);
    SetCurrentPattern(m_CurrentPattern);
}

void CViewPattern::OnQuantizeSettings()
{
    int rows = static_cast<int>(m_Options.recordQuantize);
    if (!m_AskNumber || !m_AskNumber("Quantize amount in rows for live recording (0 to disable):", 0, 1024, rows))
        return;
    // Clamped again, since the range is only a request to the callback, which may hand back
    // something else.
    m_Options.recordQuantize = static_cast<std::uint32_t>(std::clamp(rows, 0, 1024));
    PatternViewOptions::StoreRecordQuantize(m_Options.recordQuantize);
}

void CViewPattern::OnCopyWholePattern()
{
    const CSoundFile *song = Song();
    const Pattern *pattern = CurrentPatternData();
    if (!song || !pattern || NumChannels() == 0)
        return;
    WaitCursorScope wait;
    // The corners are inclusive, hence the minus one on rows and channels. The check for zero
    // channels above keeps that subtraction from wrapping around.
    PatternClipboard::Copy(*song, m_CurrentPattern, PatternCursor(0, 0, 0),
                           PatternCursor(pattern->GetNumRows() - 1, NumChannels() - 1u, PatternCursor::ParamColumn));
    if (m_ClipboardChanged)
        m_ClipboardChanged();
    PatternClipboardDialog::UpdateList();
}

void CViewPattern::OnPasteWholePattern()
{
    if (!CurrentPatternData())
        return;
    // The paste goes in at the top-left corner, as though the cursor stood there.
    const PatternRect selection = m_Selection;
    m_Selection = PatternRect(PatternCursor(0, 0, 0), PatternCursor(0, 0, 0));
    // A paste that fails puts the old selection back; one that succeeds keeps the selection it
    // left.
    if (!PasteWithMode(PasteMode::Overwrite))
        m_Selection = selection;
    RepaintAll();
}

void CViewPattern::OnShowRowPlayTime()
{
    CSoundFile *song = Song();
    if (!song || !CurrentPatternData())
        return;
    const Sequence &sequence = song->m_Sequences();
    const ORDERINDEX order = m_CurrentOrder;
    const PATTERNINDEX pattern = m_CurrentPattern;
    const std::uint32_t row = m_Cursor.GetRow();
    char text[256];
    // The time is looked up by order, so it would belong to another pattern if the current order
    // did not hold the one shown.
    if (order >= sequence.size() || sequence[order] != pattern)
    {
        std::snprintf(text, sizeof(text),
                      "Unable to determine the time: pattern at current order (%d) does not correspond to pattern in "
                      "pattern view (pattern %d).",
                      int(order), int(pattern));
    }
    else
    {
        // Only a question: the song's play position stays where it is.
        const double seconds = song->TimeAtPosition(order, row, false, false);
        if (seconds < 0.0)
        {
            std::snprintf(text, sizeof(text),
                          "Unable to determine the time. Possible cause: No order %d, row %u found in play sequence.",
                          int(order), row);
        }
        else
        {
            const double minutes = std::floor(seconds / 60.0);
            // Capped before the cast, because converting a double too large for unsigned is
            // undefined. For 125.5 seconds this gives 2 minutes, and the remainder below is 5.50
            // seconds.
            const auto wholeMinutes = static_cast<unsigned>(std::min(minutes, 4294967295.0));
            std::snprintf(text, sizeof(text),
                          "Estimate for playback time at order %d (pattern %d), row %u: %u minute%s %.2f seconds.",
                          int(order), int(pattern), row, wholeMinutes, wholeMinutes == 1 ? "" : "s",
                          seconds - minutes * 60.0);
        }
    }
    MessageReport::Notification(QString::fromLatin1(text).toStdU16String());
}
