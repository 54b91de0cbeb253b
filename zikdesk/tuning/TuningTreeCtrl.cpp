/*
 * Maps tree items to the tunings or collections they stand for and turns mouse events into calls
 * to the dialog. A left press remembers the item, a long enough move offers it to the dialog as a
 * drag, and while m_Dragging is set, moves only change the cursor and the release becomes a drop.
 */
#include "zikdesk/tuning/TuningTreeCtrl.h"

#include "zikdesk/tuning/TuningDialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>

CTuningTreeCtrl::CTuningTreeCtrl(CTuningDialog &dialog, QWidget *parent) : QTreeWidget(parent), m_Dialog(dialog)
{
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Dragging is the dialog's own: a tuning dropped on another collection offers to copy it there.
    setDragEnabled(false);
}

TuningRelation CTuningTreeCtrl::GetRelation(const QTreeWidgetItem *item) const
{
    const auto it = m_Relations.find(item);
    return it != m_Relations.end() ? it->second : TuningRelation{};
}

// Searches all records, since the map is keyed by item and not by relation.
QTreeWidgetItem *CTuningTreeCtrl::GetItem(TuningRelation relation) const
{
    if (relation.IsNone())
        return nullptr;
    for (const auto &[item, recorded] : m_Relations)
    {
        if (recorded == relation)
            return const_cast<QTreeWidgetItem *>(item);
    }
    return nullptr;
}

// Children go first, while the item can still list them; a record left behind would keep a
// dangling pointer as its key.
void CTuningTreeCtrl::ForgetRecords(QTreeWidgetItem *item)
{
    for (int i = 0; i < item->childCount(); i++)
        ForgetRecords(item->child(i));
    m_Relations.erase(item);
}

void CTuningTreeCtrl::DeleteItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    ForgetRecords(item);
    // Qt takes a deleted item out of its tree and deletes its children with it.
    delete item;
}

void CTuningTreeCtrl::ClearRecords()
{
    m_Relations.clear();
}

void CTuningTreeCtrl::mousePressEvent(QMouseEvent *event)
{
    QTreeWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
    {
        m_PressPosition = event->position().toPoint();
        m_PressItem = itemAt(m_PressPosition);
    }
}

void CTuningTreeCtrl::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    if (m_Dragging)
    {
        setCursor(m_Dialog.GetDropTarget(itemAt(position)) ? Qt::DragCopyCursor : Qt::ForbiddenCursor);
        return;
    }
    // The distance is the sum of both axes: with a threshold of 10, a move of 6 across and 4 down
    // starts a drag.
    if ((event->buttons() & Qt::LeftButton) && m_PressItem &&
        (position - m_PressPosition).manhattanLength() >= QApplication::startDragDistance())
    {
        QTreeWidgetItem *item = m_PressItem;
        // Cleared before the call, so one press offers at most one drag.
        m_PressItem = nullptr;
        m_Dialog.OnTreeBeginDrag(item);
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void CTuningTreeCtrl::mouseReleaseEvent(QMouseEvent *event)
{
    m_PressItem = nullptr;
    if (!m_Dragging)
    {
        QTreeWidget::mouseReleaseEvent(event);
        return;
    }
    unsetCursor();
    // Cleared before the dialog handles the drop, so IsDragging is already false there.
    m_Dragging = false;
    m_Dialog.OnTreeDrop(itemAt(event->position().toPoint()), event->globalPosition().toPoint());
}

void CTuningTreeCtrl::contextMenuEvent(QContextMenuEvent *event)
{
    m_Dialog.OnTreeRightClick(itemAt(event->pos()), event->globalPos());
}
