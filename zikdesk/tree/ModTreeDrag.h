#pragma once

// The mouse side of dragging module tree items, and files dropped on a tree from other programs.
//
// A drag starts when the mouse moves far enough with a button held on an item the drag logic takes
// (ModTreeDragCore); from then on the tree's viewport holds the mouse. Over the tree's items the tree decides (the
// item under the pointer becomes the drop item); over any other window the window is asked with message 3007
// whether it takes the item's TreeDragRecord, walking up from the widget under the pointer to the first window
// that takes private messages, and gets the record on release. Leaving the tree's items clears the drop item, so
// that a release over a window that refuses drops nothing. A song file from the library opens as a document
// wherever it is released.
//
// Files from other programs arrive as a URL list: on a MIDI library entry the first maps the entry, elsewhere
// they go to ModTreeDragCore::DropFiles. GUI thread only.

#include "zikdesk/tree/ModTreeDragCore.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <optional>

class CModTree;
class QTreeWidgetItem;
class QWidget;

class ModTreeDrag final : public QObject
{
public:
    ModTreeDrag(CModTree &tree, ModTreeCore &core, ModTreeDragCore::Hooks hooks);
    ~ModTreeDrag() override;

    ModTreeDragCore &Logic() { return m_Logic; }
    // Starts a drag of the item with the left (or right) button; false when none starts.
    bool BeginItemDrag(QTreeWidgetItem *item, bool left);
    // Follows the pointer (viewport coordinates) while a drag runs.
    void OnMouseMove(QPoint position, Qt::MouseButtons buttons);
    // Ends the drag of the buttons in the mask (ModTreeDragCore::LeftButton, RightButton; both cancel).
    void EndItemDrag(std::uint32_t mask);
    bool InProgress() const { return m_Logic.InProgress(); }
    // The window system here opens a context menu when the right button goes down, which would leave no right
    // drag: while that button is held the menu waits, and opens on its release (at the position of the press)
    // unless the pointer moved beyond the drag distance. False when the button is not held (open it now).
    bool DeferContextMenu(QPoint globalPosition);

    // What the drag shows and where it points, for the tests and the painting.
    Qt::CursorShape Cursor() const { return m_Cursor; }
    QTreeWidgetItem *Highlighted() const;
    QTreeWidgetItem *DropItem() const;
    QWidget *TargetWindow() const { return m_Target; }
    // Finds the widget under a global position; QApplication::widgetAt unless replaced.
    void SetWidgetFinder(std::function<QWidget *(QPoint)> finder) { m_WidgetAt = std::move(finder); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool OnMouseEvent(QEvent *event);
    bool OnFileDragEvent(QEvent *event);
    // The window under the pointer takes the record (query) or gets it (drop).
    bool AskWindow(QWidget *window, bool drop);
    // The other tree of the pair when the window is part of it.
    CModTree *OtherTreeOf(QWidget *window) const;
    void SetCursor(Qt::CursorShape cursor);
    void SetHighlight(QTreeWidgetItem *item);
    void AutoScroll(QPoint position);

    QTreeWidgetItem *ItemOf(const QPersistentModelIndex &index) const;
    // On the right button's release: the menu that waited for it, when the pointer stayed near the press.
    bool OpenDeferredMenu(QPoint position);

    CModTree &m_Tree;
    ModTreeDragCore m_Logic;
    bool m_RightHeld = false;
    QPoint m_RightPress;
    std::optional<QPoint> m_DeferredMenu;
    std::function<QWidget *(QPoint)> m_WidgetAt;
    Qt::CursorShape m_Cursor = Qt::ArrowCursor;
    QPointer<QWidget> m_Target;
    bool m_TargetIsTree = false;
    // Items are held by model index: a hint may delete them while the drag runs.
    QPersistentModelIndex m_Highlight;
    QPersistentModelIndex m_DropItem;
    QPersistentModelIndex m_DraggedItem;
    // The other tree of the pair under the pointer, and its item that takes the drop.
    QPointer<CModTree> m_OtherTree;
    QPersistentModelIndex m_OtherDropItem;
    // The press that may become a drag.
    QPersistentModelIndex m_PressItem;
    QPoint m_PressPosition;
    Qt::MouseButton m_PressButton = Qt::NoButton;
    // The MIDI library entry a file from another program hovers over.
    QPersistentModelIndex m_FileTarget;
};
