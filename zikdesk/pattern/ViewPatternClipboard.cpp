// Copy and paste of the pattern view: the selection through the pattern clipboard, and whole channels and
// patterns through their own clipboards.

#include "zikdesk/pattern/ViewPattern.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/pattern/PatternClipboard.h"
#include "zikdesk/pattern/PatternClipboardDialog.h"

#include <QApplication>

namespace
{
// Moves pattern data between the song and the clipboards, showing a wait cursor during selection
// copies and pastes. Menu commands lead to CopySelection or, through PasteWithMode, to
// PasteAtPosition, which gives the clipboard code callbacks for saving undo steps and then brings
// the pattern, order and selection of the view into line with the result. Whole channels and
// patterns take a separate path without those callbacks, with 0xFFFF in place of a channel number
// meaning the whole pattern. CycleClipboard changes the active slot that the clipboard list shows.
class WaitCursorScope
{
public:
    WaitCursorScope() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursorScope() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so a copied scope would restore one more time than it
    // had set.
    WaitCursorScope(const WaitCursorScope &) = delete;
    WaitCursorScope &operator=(const WaitCursorScope &) = delete;
};
} // namespace

bool CViewPattern::CopySelection()
{
    const CSoundFile *song = Song();
    if (!song || !CurrentPatternData())
        return false;
    WaitCursorScope wait;
    const bool copied = PatternClipboard::Copy(*song, m_CurrentPattern, m_Selection.upperLeft, m_Selection.lowerRight);
    // Listeners and the clipboard dialog are told even if the copy failed; the caller learns of
    // that from the return value.
    if (m_ClipboardChanged)
        m_ClipboardChanged();
    PatternClipboardDialog::UpdateList();
    return copied;
}

void CViewPattern::OnEditCut()
{
    if (!CurrentPatternData())
        return;
    // The copy has to come first, since OnClearSelection empties the same cells.
    CopySelection();
    setFocus(Qt::OtherFocusReason);
    OnClearSelection(false);
}

void CViewPattern::OnEditCopy()
{
    CopySelection();
    setFocus(Qt::OtherFocusReason);
}

// Adds the check that editing is enabled, which PasteAtPosition does not make itself, and pastes
// at the upper left corner of the selection.
bool CViewPattern::PasteWithMode(PasteMode mode)
{
    if (!Song() || !m_Document || !CurrentPatternData() || !CheckEditingEnabled())
        return false;
    if (!PasteAtPosition(m_CurrentPattern, m_Selection.upperLeft, mode))
        return false;
    RepaintAll();
    setFocus(Qt::OtherFocusReason);
    return true;
}

bool CViewPattern::PasteAtPosition(std::uint16_t pattern, PatternCursor position, PasteMode mode)
{
    CSoundFile *song = Song();
    if (!song || !m_Document || !song->m_Patterns.IsValidPat(pattern))
        return false;
    WaitCursorScope wait;
    PatternEditPos pos;
    pos.row = position.GetRow();
    pos.channel = static_cast<std::uint16_t>(position.GetChannel());
    pos.pattern = pattern;
    const Sequence &sequence = song->m_Sequences();
    // The current order is passed on only if it really plays this pattern; otherwise 0xFFFF says
    // that no order belongs to the position.
    pos.order = m_CurrentOrder < sequence.size() && sequence[m_CurrentOrder] == pattern ? m_CurrentOrder
                                                                                        : std::uint16_t(0xFFFF);
    PatternClipboard::PasteOptions options;
    // The pane's "Ovf" button changes the setting alone: the paste reads it where it is kept.
    const AppSettings *settings = PatternViewOptions::ApplicationSettings();
    options.overflow = settings ? (settings->m_PatternSetup.Get() & PatternViewOptions::OverflowPaste) != 0
                                : m_Options.Has(PatternViewOptions::OverflowPaste);
    // Saves everything from the given cell to the lower right corner of the pattern. For row 10
    // and channel 2 in a pattern of 64 rows and 8 channels, that is 54 rows by 6 channels. The
    // range test comes first because the unsigned subtractions would wrap for a position outside
    // the pattern. Redo is cleared only once a step was saved.
    options.prepareUndo = [this, song](std::uint16_t target, std::uint32_t row, std::uint32_t channel, bool linked)
    {
        const std::uint32_t rows = song->m_Patterns[target].GetNumRows();
        if (row < rows && channel < NumChannels() &&
            m_Document->PrepareUndo(target, channel, row, NumChannels() - channel, rows - row, "Paste", linked))
            m_Document->ClearRedo();
    };
    options.prepareOrderUndo = [this](bool linked) { m_Document->PrepareOrderUndo(m_CurrentPattern, "Paste", linked); };
    options.prepareNewPatternUndo = [this](std::uint16_t made) { m_Document->PrepareNewPatternUndo(made, "Paste"); };
    std::uint32_t rowsLeft = 0;
    // The callback writes to a local variable by reference, which holds because options does not
    // outlive this method.
    options.rowsDidNotFit = [&rowsLeft](std::uint32_t rows) { rowsLeft = rows; };
    PatternRect pasted;
    bool ordersChanged = false;
    // The paste saves the undo steps, then swaps what it wrote beside the song in under the audio lock.
    const bool result = PatternClipboard::Paste(*song, pos, mode, options, pasted, ordersChanged);
    // The view follows the position to its pattern, and to its order if it has one. This happens
    // before the result is checked, as does the order list update below.
    if (pos.pattern != m_CurrentPattern && song->m_Patterns.IsValidPat(pos.pattern))
    {
        SetCurrentPattern(pos.pattern);
        if (pos.order != 0xFFFF && pos.order != m_CurrentOrder)
        {
            m_CurrentOrder = pos.order;
            SendCtrlMessage(paneSelectOrder, pos.order);
        }
    }
    if (ordersChanged)
    {
        // The sequence index sits above the low 10 bits of the hint: sequence 2 gives 0x800, and
        // with 0x210 the hint is 0xA10.
        m_Document->UpdateAllViews(nullptr, (std::uint32_t(song->m_Sequences.GetCurrentIndex()) << 10) | 0x210);
        SendCtrlMessage(paneRepaintOrderList);
    }
    if (!result)
        return false;
    SetSelectionRect(pasted.upperLeft, pasted.lowerRight);
    // A paste may run on into the patterns of the following orders: every pattern's views hear of it.
    SetModified(false);
    // The two hints differ only in bit 0x40, which is set when the paste changed the orders.
    m_Document->UpdateAllViews(nullptr, ordersChanged ? 0x3FFFCD0u : 0x3FFFC90u);
    if (rowsLeft > 0)
    {
        // The block ran on past the last order: say what it dropped rather than lose it unseen.
        const QString text =
            rowsLeft == 1
                ? QStringLiteral("1 row of the clipboard did not fit after the last order and was not pasted.")
                : QStringLiteral("%1 rows of the clipboard did not fit after the last order and were not pasted.")
                      .arg(rowsLeft);
        MessageReport::Warning(text.toStdU16String());
    }
    return true;
}

// A cut selects the copied area and clears it through OnClearSelection, so that area stays
// selected in place of the user's earlier selection. If the copy fails, the method returns before
// anything is cleared.
void CViewPattern::CopyChannelOrPattern(bool wholePattern, bool cut)
{
    const CSoundFile *song = Song();
    if (!song || !CurrentPatternData())
        return;
    const std::uint32_t rows = PatternRows();
    const std::uint32_t channel = m_Cursor.GetChannel();
    if (!PatternClipboard::CopyChannelOrPattern(*song, m_CurrentPattern,
                                                wholePattern ? std::uint16_t(0xFFFF) : static_cast<std::uint16_t>(channel)))
        return;
    if (!cut)
        return;
    if (wholePattern)
        SetSelectionRect(PatternCursor(0, 0, 0), PatternCursor(rows - 1, NumChannels() - 1u, PatternCursor::ParamColumn));
    else
        SetSelectionRect(PatternCursor(0, channel, 0), PatternCursor(rows - 1, channel, PatternCursor::ParamColumn));
    OnClearSelection(false);
}

void CViewPattern::PasteChannelOrPattern(bool wholePattern)
{
    CSoundFile *song = Song();
    if (!song || !m_Document || !CurrentPatternData() || !CheckEditingEnabled())
        return;
    // An empty clipboard pastes nothing: no undo step that would undo nothing.
    if (!PatternClipboard::HasChannelOrPattern(wholePattern))
        return;
    // A whole pattern starts at channel 0 wherever the cursor is, so that the undo step below
    // spans the full width.
    const std::uint32_t channel = wholePattern ? 0 : m_Cursor.GetChannel();
    const std::uint32_t rows = PatternRows();
    // The step covers all rows of the target and must be saved before the paste overwrites them.
    if (m_Document->PrepareUndo(m_CurrentPattern, channel, 0, wholePattern ? NumChannels() : 1u, rows, "Paste",
                                false))
        m_Document->ClearRedo();
    if (PatternClipboard::PasteChannelOrPattern(*song, m_CurrentPattern,
                                                wholePattern ? std::uint16_t(0xFFFF) : static_cast<std::uint16_t>(channel)))
        SetModified(true);
}

void CViewPattern::CycleClipboard(bool next)
{
    const std::size_t count = PatternClipboard::GetClipboardCount();
    if (count == 0)
        return;
    std::size_t slot = PatternClipboard::GetActiveSlot();
    // Both directions wrap around. Going back from slot 0 of 3 gives (0 + 3 - 1) % 3 = 2; adding
    // count first keeps the unsigned value from dropping below zero. The early return for count 0
    // also prevents a division by zero here.
    slot = next ? (slot + 1) % count : (slot + count - 1) % count;
    PatternClipboard::SetActiveSlot(slot);
    // The chosen slot is also put on the system clipboard, so that both hold the same content
    // after the switch.
    if (const PatternClipboardElement *element = PatternClipboard::GetSlot(slot))
        PatternClipboard::ToSystemClipboard(element->content);
    if (m_ClipboardChanged)
        m_ClipboardChanged();
    PatternClipboardDialog::UpdateList();
}
