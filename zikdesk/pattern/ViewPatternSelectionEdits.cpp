// The pattern view's edits of its selection, rows, pattern and channels. Each edit is worked out on copies of the
// patterns (and order lists) it changes, so that the undo step can cover what really changes and the player waits
// only while the copies change places with the song's; what they replace is freed after the audio lock.

#include "zikdesk/pattern/ViewPattern.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/StagedPatterns.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/pattern/PatternEdits.h"

#include <QApplication>

#include <algorithm>

// Runs the edits of the pattern view, from clearing and transposing to inserting rows, splitting a
// pattern and dropping a dragged selection. Edits of the current pattern go through
// EditPatternCopy, which hands a copy to a callback, saves the undo step for the area the callback
// reports and then swaps the cells in. Edits that reach several patterns use StagedPatterns in the
// same order: stage, save undo, finish, swap under the lock. Cursor and selection are set after
// the swap, from the rectangle the edit returned.
bool CViewPattern::EditPatternCopy(const char *description,
                                   const std::function<bool(Pattern &, PatternRect &undoArea)> &edit)
{
    CSoundFile *song = Song();
    const Pattern *current = CurrentPatternData();
    if (!song || !current || current->GetNumRows() == 0)
        return false;
    Pattern copy = *current;
    PatternRect area = m_Selection;
    // False means that nothing changed: the copy is dropped, and neither an undo step nor the
    // modified mark is made.
    if (!edit(copy, area))
        return false;
    // The step must be saved before the swap, while the song still holds the old cells. The area
    // is the selection unless the callback has narrowed or widened it.
    PrepareUndo(area.upperLeft, area.lowerRight, description);
    {
        AudioCriticalSection lock;
        // The old cells move into the local copy, which outlives the lock's block, so their memory
        // is freed after the player can go on.
        song->m_Patterns[m_CurrentPattern].ExchangeCells(copy.Cells(), copy.GetNumRows());
    }
    SetModified(true);
    return true;
}

void CViewPattern::OnClearSelection(bool itStyle, std::uint32_t columnMask)
{
    if (!CurrentPatternData() || !CheckEditingEnabled())
        return;
    PatternRect shown = m_Selection;
    EditPatternCopy("Clear Selection",
                    [&](Pattern &pattern, PatternRect &area)
                    {
                        // The rectangle that was really cleared serves twice: as the area of the
                        // undo step and, after the edit, as the new selection.
                        shown = PatternEdits::ClearSelection(pattern, area, itStyle, columnMask);
                        area = shown;
                        return true;
                    });
    SetSelectionRect(shown.upperLeft, shown.lowerRight);
    setFocus(Qt::OtherFocusReason);
}

void CViewPattern::OnGrowSelection(bool grow)
{
    if (!CurrentPatternData() || !CheckEditingEnabled())
        return;
    // Starts as the present selection, so the selection stays as it is if the edit does not run.
    PatternRect result = m_Selection;
    const std::uint32_t rows = PatternRows();
    EditPatternCopy(grow ? "Grow Selection" : "Shrink Selection",
                    [&](Pattern &pattern, PatternRect &area)
                    {
                        // The selection is cut to the pattern's size before it is used, since both
                        // the edit and the undo area rely on rows and channels that exist.
                        area = PatternEdits::ClampSelection(area, rows, NumChannels());
                        result = grow ? PatternEdits::GrowSelection(pattern, area)
                                      : PatternEdits::ShrinkSelection(pattern, area);
                        if (grow)
                        {
                            // Rows below the selection move too: the step covers them to the end.
                            PatternCursor end = area.lowerRight;
                            end.SetRow(rows - 1);
                            area = PatternRect(area.upperLeft, end);
                        }
                        return true;
                    });
    SetSelectionRect(result.upperLeft, result.lowerRight);
    setFocus(Qt::OtherFocusReason);
}

void CViewPattern::OnTransposeSelection(int amount)
{
    if (!CurrentPatternData() || !CheckEditingEnabled())
        return;
    EditPatternCopy("Transpose",
                    [&](Pattern &pattern, PatternRect &area)
                    {
                        PatternEdits::TransposeSelection(pattern, area, amount);
                        return true;
                    });
    // A single cell is played after the change so that the new pitch can be heard; a larger
    // selection stays silent.
    if (m_Selection.upperLeft == m_Selection.lowerRight && (m_Options.patternSetup & 0x100000))
        PreviewCellAt(m_Selection.GetStartRow(), m_Selection.GetStartChannel());
}

void CViewPattern::OnTransposeCustom(bool quick)
{
    // A quick transpose repeats the last amount without asking. While that amount is 0 there is
    // nothing to repeat, so the prompt comes up.
    if (quick && m_LastTransposeAmount != 0)
    {
        OnTransposeSelection(m_LastTransposeAmount);
        return;
    }
    int amount = m_LastTransposeAmount;
    if (!m_AskNumber || !m_AskNumber("Enter transpose amount:", -119, 119, amount))
        return;
    // Remembered after the prompt is confirmed; a cancelled prompt leaves the last amount as it
    // was. OnTransposeChannel shares the value.
    m_LastTransposeAmount = amount;
    OnTransposeSelection(amount);
}

void CViewPattern::OnTransposeChannel()
{
    CSoundFile *song = Song();
    if (!song || !m_Document || !CheckEditingEnabled())
        return;
    int amount = m_LastTransposeAmount;
    if (!m_AskNumber || !m_AskNumber("Enter transpose amount (affects all patterns):", -119, 119, amount))
        return;
    m_LastTransposeAmount = amount;
    const std::uint32_t channel = m_MenuCursor.GetChannel();
    // Every pattern gets its step before its notes move; one undo takes them all back.
    StagedPatterns staged(song->m_Patterns);
    std::vector<std::uint16_t> touched;
    for (std::uint16_t p = 0; p < song->m_Patterns.Size(); ++p)
    {
        if (song->m_Patterns.IsValidPat(p) && channel < NumChannels())
        {
            Pattern copy = song->m_Patterns[p];
            // Patterns in which the channel has nothing to transpose are left out, so they get
            // neither a staged copy nor an undo step.
            if (PatternEdits::TransposeChannel(copy, channel, amount))
            {
                staged.Put(p, std::move(copy));
                touched.push_back(p);
            }
        }
    }
    bool firstStep = true;
    for (const std::uint16_t p : touched)
    {
        // The song still holds the old notes here, because the changes exist just in the staged
        // copies. The last argument ties the later steps to the first one: for patterns 2, 5 and 7
        // it is false, true, true.
        if (m_Document->PrepareUndo(p, channel, 0, 1, song->m_Patterns[p].GetNumRows(), "Transpose Channel",
                                    !firstStep))
            m_Document->ClearRedo();
        firstStep = false;
    }
    if (touched.empty())
        return;
    // Finished before the lock is taken, so that the player waits for the swap alone.
    staged.Finish();
    {
        AudioCriticalSection lock;
        staged.SwapInto(song->m_Patterns);
    }
    SetModified(true);
}

void CViewPattern::OnDataEntry(bool up, bool coarse)
{
    if (!CurrentPatternData() || !CheckEditingEnabled())
        return;
    EditPatternCopy("Data Entry",
                    [&](Pattern &pattern, PatternRect &area)
                    {
                        PatternEdits::DataEntry(pattern, area, up, coarse);
                        return true;
                    });
    // Other columns can be stepped as well, but just a change in the note column is played.
    if (m_Selection.upperLeft == m_Selection.lowerRight &&
        m_Selection.upperLeft.GetColumn() == PatternCursor::NoteColumn && (m_Options.patternSetup & 0x100000))
        PreviewCellAt(m_Selection.GetStartRow(), m_Selection.GetStartChannel());
}

void CViewPattern::OnAmplify()
{
    if (!CurrentPatternData() || !CheckEditingEnabled() || !m_AmplifyDialog)
        return;
    // The settings live in the view, so the dialog opens next time with what was entered last. A
    // cancelled dialog ends here.
    if (!m_AmplifyDialog(m_AmplifySettings))
        return;
    EditPatternCopy("Amplify",
                    [&](Pattern &pattern, PatternRect &area)
                    { return PatternEdits::Amplify(pattern, area, m_AmplifySettings); });
}

void CViewPattern::OnInterpolate(std::uint32_t type)
{
    // Outside record mode interpolation does nothing, without offering to switch recording on.
    if (!CurrentPatternData() || !IsEditingEnabled())
        return;
    static const char *const descriptions[] = {"Interpolate Note Column", "Interpolate Instrument Column",
                                               "Interpolate Volume Column", "Interpolate Effect Column"};
    // Checked before the type is used as an index into the four descriptions.
    if (type > 3)
        return;
    PatternRect used = m_Selection;
    const bool done = EditPatternCopy(descriptions[type],
                                      [&](Pattern &pattern, PatternRect &area)
                                      {
                                          // Interpolate may change the area it is given, so the
                                          // area is copied after the call. If no cell was filled,
                                          // the false result keeps the undo list and the selection
                                          // untouched.
                                          const bool any = PatternEdits::Interpolate(pattern, area, type);
                                          used = area;
                                          return any;
                                      });
    if (done)
        SetSelectionRect(used.upperLeft, used.lowerRight);
}

void CViewPattern::OnSetSelectionInstrument(bool existingOnly)
{
    // The keys and the "only change existing" command write the pane's instrument the way the menu's choices do.
    SetSelectionInstrument(static_cast<std::uint8_t>(SendCtrlMessage(paneCurrentInstrument)), !existingOnly);
}

void CViewPattern::PreviewCellAt(std::uint32_t row, std::uint32_t channel)
{
    const Pattern *pattern = CurrentPatternData();
    if (!pattern || row >= pattern->GetNumRows() || channel >= NumChannels() || !m_Document)
        return;
    const PatternCell &cell = pattern->GetCell(row, static_cast<CHANNELINDEX>(channel));
    // Needs a real note and an instrument of its own; special note values and cells that rely on
    // an earlier instrument are not played.
    if (!cell.IsNote() || cell.instr == 0)
        return;
    // -1 stands for a cell without a volume. The effect column is asked before the volume column,
    // and both are scaled by 4, so 64 becomes 256 and 32 becomes 128.
    int volume = -1;
    if (cell.command == EffectCommand::SetVolume)
        volume = cell.param * 4;
    else if (cell.volcmd == VolumeCommand::Volume)
        volume = cell.vol * 4;
    m_Document->NoteOff(0, false, 0, 0xFFFF);
    PreviewNote(cell.note, cell.instr, volume, channel);
}

bool CViewPattern::InsertDeleteRows(std::uint32_t firstChannel, std::uint32_t lastChannel, bool global, bool remove)
{
    CSoundFile *song = Song();
    if (!song || !CurrentPatternData() || PatternRows() == 0 || !CheckEditingEnabled())
        return false;
    if (NumChannels() == 0)
        return false;
    // The last channel is cut to the song's range first. If the first one then lies beyond it, for
    // example 8 in a song with channels 0 to 7, there is nothing to edit.
    lastChannel = std::min<std::uint32_t>(lastChannel, NumChannels() - 1u);
    if (lastChannel < firstChannel)
        return false;
    PatternRect area = m_Selection;
    // An edit over several channels or rows covers them with all their columns. For one row in one
    // channel the selection keeps its own columns, which also become the selection afterwards.
    if (lastChannel > firstChannel || m_Selection.GetNumRows() > 1)
        area = PatternRect(PatternCursor(m_Selection.GetStartRow(), firstChannel, PatternCursor::NoteColumn),
                           PatternCursor(m_Selection.GetEndRow(), lastChannel, PatternCursor::ParamColumn));
    const std::uint32_t startRow = area.GetStartRow();
    const std::uint32_t count = area.GetNumRows();
    const char *description = remove ? (count > 1 ? "Delete Rows" : "Delete Row")
                                     : (count > 1 ? "Insert Rows" : "Insert Row");

    // The patterns from the current order to the end of its part of the sequence; one that plays at another order
    // too gets a copy of its own for this order first, so that the rows pushed through it are not pushed twice.
    StagedPatterns staged(song->m_Patterns);
    SequenceSet::Copy orders;
    std::vector<std::uint16_t> patterns, created;
    if (global)
    {
        // The order lists are changed in a copy as well, so the song's own lists stay valid for
        // the player until the swap.
        orders = song->m_Sequences.MakeCopy();
        Sequence &sequence = orders.sequences[orders.current];
        // Runs up to the first stop mark or the end of the list, so the orders behind a stop mark
        // are not touched.
        for (std::size_t order = m_CurrentOrder; order < sequence.size() && sequence[order] != kOrderStop; ++order)
        {
            const PATTERNINDEX before = sequence[order];
            const PATTERNINDEX after =
                MakePatternUnique(staged, orders.sequences, orders.current, static_cast<ORDERINDEX>(order));
            // A changed number means that a copy was made for this order. The undo steps and the
            // later adoption of the order lists depend on this list.
            if (after != before)
                created.push_back(after);
            patterns.push_back(after);
        }
    }
    // Without the global option, or when the current order lies at a stop mark or past the end,
    // the edit stays in the current pattern.
    if (patterns.empty())
        patterns.push_back(m_CurrentPattern);

    // The order lists and the new copies come back with the rows, in one step.
    const std::size_t undoMark = m_Document->UndoMark();
    bool first = true, undoKept = true;
    if (!created.empty())
    {
        // The order step comes first and starts the group; the steps for the new patterns and for
        // the old ones join it, so one undo restores both the lists and the rows.
        undoKept = m_Document->PrepareOrderUndo(m_CurrentPattern, description, false);
        for (const std::uint16_t p : created)
            undoKept = undoKept && m_Document->PrepareNewPatternUndo(p, description);
        first = false;
    }
    std::vector<Pattern *> edited;
    bool firstPattern = true;
    for (const std::uint16_t p : patterns)
    {
        // A null entry holds the place of a pattern without rows, so the list stays in step with
        // the orders.
        if (!staged.IsValidPat(p) || staged.Get(p).GetNumRows() == 0)
        {
            edited.push_back(nullptr);
            continue;
        }
        // Just the first usable pattern is changed from the selected row on. The following ones
        // shift from row 0, because rows leaving one pattern enter the next.
        const std::uint32_t from = firstPattern ? startRow : 0;
        firstPattern = false;
        edited.push_back(&staged.Edit(p));
        // A new copy has no old content in the song to save; its undo step, made above, removes
        // it.
        if (std::find(created.begin(), created.end(), p) != created.end())
            continue;
        if (m_Document->PrepareUndo(p, firstChannel, from, lastChannel - firstChannel + 1,
                                    song->m_Patterns[p].GetNumRows() - from, description, !first))
            m_Document->ClearRedo();
        first = false;
    }
    // With one of its steps missing, the group could give back just part of the edit, so the whole
    // group goes.
    if (!undoKept)
        m_Document->DropUndoSince(undoMark);
    PatternEdits::InsertDeleteRows(edited, startRow, firstChannel, lastChannel, count, remove);
    if (!created.empty())
    {
        // The record of played rows gets room for the orders made before the player can reach them.
        const auto rowsOf = [&staged](PATTERNINDEX p) { return staged.IsValidPat(p) ? staged.Get(p).GetNumRows() : 0u; };
        song->PrepareVisitedRows(VisitedRowSet::RoomOf(orders.sequences, rowsOf));
    }
    staged.Finish();
    {
        AudioCriticalSection lock;
        // Patterns and order lists change under the same lock. Otherwise the player could meet an
        // order that names a pattern the song does not have yet.
        staged.SwapInto(song->m_Patterns);
        if (!created.empty())
            song->m_Sequences.Adopt(orders);
    }
    if (!created.empty())
        m_Document->UpdateAllViews(this, 0x210);
    // The hint carries the pattern number from bit 10 upwards: pattern 3 gives 0xC00, and with the
    // flags 0xC90.
    for (const std::uint16_t p : patterns)
        m_Document->UpdateAllViews(this, (std::uint32_t(p) << 10) | 0x90);
    SetModified(true);
    // The current order may now play a copy of its own. The view changes to it before the cursor
    // is set, since the edited rows are there.
    if (!patterns.empty() && patterns.front() != m_CurrentPattern)
        SetCurrentPattern(patterns.front());
    SetCurrentColumn(area.upperLeft.GetChannel(), area.upperLeft.GetColumn());
    SetCurrentRow(area.GetStartRow());
    // Set last, because moving the cursor row collapses the selection onto the cursor.
    SetSelectionRect(area.upperLeft, area.lowerRight);
    return true;
}

void CViewPattern::OnSplitPattern()
{
    CSoundFile *song = Song();
    if (!song || !m_Document)
        return;
    const std::uint32_t row = m_MenuCursor.GetRow();
    const Pattern *pattern = CurrentPatternData();
    // A split needs rows on both sides: in a pattern of 64 rows, rows 1 to 63 are accepted, while
    // row 0 and a row past the end just beep.
    if (row == 0 || !pattern || pattern->GetNumRows() <= row)
    {
        QApplication::beep();
        return;
    }
    std::uint16_t created = 0xFFFF;
    bool full = false;
    // One undo step gives back the order lists, the old pattern whole and removes the new one; it is saved before
    // anything changes. The player never sees half a split.
    const std::size_t undoMark = m_Document->UndoMark();
    bool undoKept = m_Document->PrepareOrderUndo(m_CurrentPattern, "Split Pattern", false) &&
                    m_Document->PrepareWholePatternUndo(m_CurrentPattern, "Split Pattern", true);
    // The split makes both halves and the order lists beside the song and takes the audio lock itself for the swap.
    created = PatternEdits::SplitPattern(*song, m_CurrentPattern, row, m_CurrentOrder, full);
    if (created != 0xFFFF)
        undoKept = undoKept && m_Document->PrepareNewPatternUndo(created, "Split Pattern");
    // Drops the saved steps both when no pattern was made, as they would undo nothing, and when
    // the step for the new pattern could not be added.
    if (created == 0xFFFF || !undoKept)
        m_Document->DropUndoSince(undoMark);
    if (created == 0xFFFF)
    {
        const FormatSpecification &format = song->GetModSpecifications();
        std::u16string extension, limit;
        // Turns a to z into capitals and copies other characters as they are, so an extension "it"
        // is shown as "IT".
        for (const char *c = format.extension; c && *c; ++c)
            extension.push_back(static_cast<char16_t>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c));
        for (const char c : std::to_string(format.maxPatterns))
            limit.push_back(static_cast<char16_t>(c));
        MessageReport::ErrorWithCaption(u"Pattern limit of the " + extension + u" format (" + limit +
                                            u" patterns) has been reached.",
                                        u"Split Pattern", this);
        return;
    }
    m_Document->UpdateAllViews(this, (std::uint32_t(song->m_Sequences.GetCurrentIndex()) << 10) | 0x210);
    SendCtrlMessage(paneRepaintOrderList);
    // The second half shows from its first row, at the order after the first half, in the view and the list alike
    // (a full order list has no order for it: the first half stays).
    const Sequence &sequence = song->m_Sequences();
    // The view moves on just when the next order really holds the new pattern. The + 1u makes the
    // comparison unsigned, and the size is tested before the list is read.
    if (m_CurrentOrder + 1u < sequence.size() && sequence[m_CurrentOrder + 1u] == created)
    {
        m_CurrentOrder = static_cast<std::uint16_t>(m_CurrentOrder + 1);
        SetCurrentPattern(created, 0);
    }
    SendCtrlMessage(paneSelectOrder, m_CurrentOrder);
    SetCurrentRow(0);
    SetModified(true);
    m_Document->UpdateAllViews(this, (std::uint32_t(created) << 10) | 0xD0);
}

void CViewPattern::OnDropSelection()
{
    if (!CurrentPatternData() || !CheckEditingEnabled())
        return;
    // The distance runs from the cell where the drag began to the cell under the pointer. The
    // casts come before the subtraction so that a drag to the left or up is negative: from channel
    // 5 to 2 gives -3.
    const int dx = static_cast<int>(m_DragTarget.GetChannel()) - static_cast<int>(m_SelectionAnchor.GetChannel());
    const int dy = static_cast<int>(m_DragTarget.GetRow()) - static_cast<int>(m_SelectionAnchor.GetRow());
    if (dx == 0 && dy == 0)
        return;
    // Read from the status here, which is why OnLButtonUp leaves the copy flags set until the drop
    // is done.
    const bool copy = (m_Status & (psKeyboardDragSelect | psCtrlDragSelect)) != 0;
    PatternRect moved = m_Selection;
    const std::uint32_t rows = PatternRows();
    const std::uint32_t channels = NumChannels();
    const bool done = EditPatternCopy(copy ? "Copy Selection" : "Move Selection",
                                      [&](Pattern &pattern, PatternRect &area)
                                      {
                                          moved = PatternEdits::DropSelection(pattern, m_Selection, dx, dy, copy);
                                          // Source and target can lie far apart, so the undo step
                                          // covers the whole pattern and not just the selection.
                                          area = PatternRect(PatternCursor(0, 0, 0),
                                                             PatternCursor(rows - 1, channels - 1u,
                                                                           PatternCursor::ParamColumn));
                                          // If the selection ends up where it was, the copy is
                                          // thrown away and no undo step is made.
                                          return !(moved == m_Selection);
                                      });
    if (!done)
        return;
    // Column and row go first and the selection last, since a row move would collapse it.
    SetCurrentColumn(moved.upperLeft.GetChannel(), moved.upperLeft.GetColumn());
    SetCurrentRow(moved.GetStartRow());
    SetSelectionRect(moved.upperLeft, moved.lowerRight);
}
