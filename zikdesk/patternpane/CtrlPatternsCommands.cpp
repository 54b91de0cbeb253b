// The pattern pane's commands that make patterns out of the order list's selection (new, duplicate, merge) and
// copy orders to the pattern clipboard. The document does the work and reports refusals; the pane moves the
// order list's selection and the play state after it and shows the result in the pattern view.

#include "zikdesk/patternpane/CtrlPatterns.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/pattern/PatternClipboard.h"
#include "zikdesk/pattern/PatternClipboardDialog.h"

#include <algorithm>

void CCtrlPatterns::OnNewPattern()
{
    CModDoc *doc = m_Doc.ModDoc();
    if (!doc)
        return;
    const auto shown = static_cast<PATTERNINDEX>(SendViewMessage(7));
    ORDERINDEX position = kOrderIndexInvalid;
    const PATTERNINDEX created = doc->NewPatternAtOrder(m_OrderList->GetCurrentOrder(), shown, this, &position);
    if (!m_SndFile.m_Patterns.IsValidPat(created))
        return;
    m_OrderList->SelectOrder(position, true);
    m_OrderList->viewport()->update();
    SendViewMessage(6, created);
}

void CCtrlPatterns::OnDuplicatePatterns()
{
    CModDoc *doc = m_Doc.ModDoc();
    if (!doc)
        return;
    const OrderEdit::Range selection = m_OrderList->SelectionRange();
    const bool several = selection.last > selection.first;
    const ORDERINDEX inserted = doc->DuplicatePatterns(selection.first, selection.last, this);
    if (inserted == 0)
        return;
    OrderEdit::AdjustPlayStateAfterInsert(m_SndFile, selection.first, selection.last);
    m_OrderList->viewport()->update();
    const auto firstCopy = static_cast<ORDERINDEX>(selection.last + 1);
    m_OrderList->SelectOrder(firstCopy, true, 0, true);
    // The view shows the first copy that is a pattern (skip items may come first).
    const Sequence &orders = m_SndFile.m_Sequences();
    if (!orders.empty())
    {
        const ORDERINDEX lastOrder = static_cast<ORDERINDEX>(orders.size() - 1);
        ORDERINDEX show = std::min(firstCopy, lastOrder);
        while (show < lastOrder && !orders.IsValidPatternAt(show))
            show++;
        SendViewMessage(6, orders[show]);
    }
    if (several)
    {
        m_OrderList->SetSelectionEnd(static_cast<ORDERINDEX>(selection.last + inserted));
        m_OrderList->InvalidateSelection();
    }
}

void CCtrlPatterns::OnMergePatterns()
{
    CModDoc *doc = m_Doc.ModDoc();
    if (!doc)
        return;
    const OrderEdit::Range selection = m_OrderList->SelectionRange();
    const PATTERNINDEX merged = doc->MergePatterns(selection.first, selection.last, this);
    if (!m_SndFile.m_Patterns.IsValidPat(merged))
        return;
    OrderEdit::AdjustPlayStateAfterRemove(m_SndFile, selection.first, selection.last);
    OrderEdit::AdjustPlayStateAfterInsert(m_SndFile, selection.first, selection.first);
    m_OrderList->viewport()->update();
    m_OrderList->ResetSelectionTo(selection.first);
    SendViewMessage(6, merged);
}

void CCtrlPatterns::PrepareOrderUndo(const char *description)
{
    // Its undo shows the pattern the view shows now.
    if (CModDoc *doc = m_Doc.ModDoc())
        doc->GetPatternUndo().PrepareOrders(description, static_cast<PATTERNINDEX>(SendViewMessage(7)));
}

void CCtrlPatterns::SettleOrderUndo()
{
    if (CModDoc *doc = m_Doc.ModDoc())
        doc->GetPatternUndo().WithdrawUnchangedOrders();
}

void CCtrlPatterns::CopyOrders(OrderEdit::Range range, bool ordersOnly)
{
    PatternClipboard::CopyOrders(m_SndFile, range.first, range.last, ordersOnly);
    PatternClipboardDialog::UpdateList();
}
