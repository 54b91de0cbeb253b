/*
 * Drags tree items with the mouse and takes files dropped from outside, all through an event
 * filter on the tree's viewport. Item drags don't use Qt's drag and drop: a press is remembered, a
 * long enough move starts the drag and grabs the mouse, further moves pick the target and cursor,
 * and the release of the dragging button performs the drop. The drag logic object holds what is
 * being dragged and decides what an item accepts; the code here tracks positions, highlight and
 * target windows. Items are kept as persistent indexes between events, since the tree may change
 * meanwhile.
 */
#include "zikdesk/tree/ModTreeDrag.h"

#include "zikdesk/tree/ModTree.h"
#include "zikdesk/views/ViewMessages.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

#include <utility>

namespace
{

// The window that takes private messages for the widget: the widget itself or the nearest of its parents.
QWidget *MessageWindowOf(QWidget *widget)
{
    for (QWidget *window = widget; window != nullptr; window = window->parentWidget())
    {
        if (dynamic_cast<IPrivateMessageReceiver *>(window) != nullptr)
            return window;
    }
    return nullptr;
}

// Keeps the order of the URLs and skips those that are not local files, so the result can be empty
// even when the data has URLs.
std::vector<zik::FilePath> LocalFiles(const QMimeData &data)
{
    std::vector<zik::FilePath> files;
    for (const QUrl &url : data.urls())
    {
        if (url.isLocalFile())
            files.push_back(zik::FilePath::FromNative(url.toLocalFile().toStdString()));
    }
    return files;
}

} // namespace

// Being a QObject child of the tree, the object is deleted with it. The filter sits on the
// viewport because a scroll area gets its mouse and drop events there and not on the tree widget
// itself.
ModTreeDrag::ModTreeDrag(CModTree &tree, ModTreeCore &core, ModTreeDragCore::Hooks hooks)
    : QObject(&tree), m_Tree(tree), m_Logic(core, std::move(hooks)),
      m_WidgetAt([](QPoint global) { return QApplication::widgetAt(global); })
{
    m_Tree.setAcceptDrops(true);
    m_Tree.viewport()->setAcceptDrops(true);
    m_Tree.viewport()->installEventFilter(this);
}

ModTreeDrag::~ModTreeDrag() = default;

// A persistent index turns invalid when its row is removed, so a remembered item that is gone
// comes back as null and not as a dangling pointer. Callers must check for null.
QTreeWidgetItem *ModTreeDrag::ItemOf(const QPersistentModelIndex &index) const
{
    return index.isValid() ? m_Tree.itemFromIndex(index) : nullptr;
}

QTreeWidgetItem *ModTreeDrag::Highlighted() const
{
    return ItemOf(m_Highlight);
}

QTreeWidgetItem *ModTreeDrag::DropItem() const
{
    return ItemOf(m_DropItem);
}

// True consumes the event; false passes it on to the tree's own handling, such as selecting on a
// press.
bool ModTreeDrag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_Tree.viewport())
        return false;
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return OnMouseEvent(event);
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return OnFileDragEvent(event);
    default:
        return false;
    }
}

bool ModTreeDrag::OnMouseEvent(QEvent *event)
{
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint position = mouse->position().toPoint();
    if (event->type() == QEvent::MouseButtonPress)
    {
        if (mouse->button() == Qt::RightButton)
        {
            m_RightHeld = true;
            m_RightPress = position;
            m_DeferredMenu.reset();
        }
        // A second button pressed during a drag must not replace the remembered press. A press on
        // empty space stores an invalid index, from which no drag can start.
        if (!InProgress() && (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton))
        {
            QTreeWidgetItem *item = m_Tree.itemAt(position);
            m_PressItem = item ? QPersistentModelIndex(m_Tree.indexFromItem(item)) : QPersistentModelIndex();
            m_PressPosition = position;
            m_PressButton = mouse->button();
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease)
    {
        m_PressItem = QPersistentModelIndex();
        if (mouse->button() == Qt::RightButton)
        {
            m_RightHeld = false;
            // A right click that never became a drag opens the menu held back since the press.
            if (!InProgress() && OpenDeferredMenu(position))
                return true;
            m_DeferredMenu.reset();
        }
        if (!InProgress())
            return false;
        // The mask names the released button, and EndItemDrag does nothing unless the drag runs on
        // that button. Releasing the other one is consumed but leaves the drag going.
        if (mouse->button() == Qt::LeftButton)
            EndItemDrag(ModTreeDragCore::LeftButton);
        else if (mouse->button() == Qt::RightButton)
            EndItemDrag(ModTreeDragCore::RightButton);
        return true;
    }
    if (InProgress())
    {
        OnMouseMove(position, mouse->buttons());
        return true;
    }
    QTreeWidgetItem *pressed = ItemOf(m_PressItem);
    // With a start distance of 10, a move of 6 across and 4 down (sum 10) starts the drag, while 5
    // and 4 (sum 9) does not.
    if (pressed == nullptr || !(mouse->buttons() & m_PressButton) ||
        (position - m_PressPosition).manhattanLength() < QApplication::startDragDistance())
        return false;
    // Forgotten before the attempt, so that an item that refuses to be dragged is not tried again
    // on each further move of the same press.
    m_PressItem = QPersistentModelIndex();
    if (!BeginItemDrag(pressed, m_PressButton == Qt::LeftButton))
        return false;
    // Handles the current position at once, so target and cursor are set even if the button goes
    // up before another move.
    OnMouseMove(position, mouse->buttons());
    return true;
}

// A menu request arriving while the right button is down could still turn into a drag, so its
// position is stored until the release. Returns false when the button is not held, and nothing is
// stored then.
bool ModTreeDrag::DeferContextMenu(QPoint globalPosition)
{
    if (!m_RightHeld)
        return false;
    m_DeferredMenu = globalPosition;
    return true;
}

// The exchange empties the stored request whatever the outcome, so one request opens at most one
// menu. A pointer that has travelled the drag distance from the press opens none.
bool ModTreeDrag::OpenDeferredMenu(QPoint position)
{
    const std::optional<QPoint> menu = std::exchange(m_DeferredMenu, std::nullopt);
    if (!menu || (position - m_RightPress).manhattanLength() >= QApplication::startDragDistance())
        return false;
    m_Tree.OpenContextMenuAt(*menu);
    return true;
}

// Returns false with the drag state untouched when the logic refuses the item.
bool ModTreeDrag::BeginItemDrag(QTreeWidgetItem *item, bool left)
{
    if (item == nullptr || !m_Logic.Begin(CModTree::Handle(item), left))
        return false;
    m_Target = nullptr;
    m_TargetIsTree = false;
    m_DropItem = QPersistentModelIndex();
    m_DraggedItem = QPersistentModelIndex(m_Tree.indexFromItem(item));
    // With the grab, moves and the release still reach the filter when the pointer is outside the
    // viewport, with positions beyond its rectangle. EndItemDrag must release it.
    m_Tree.viewport()->grabMouse();
    SetCursor(Qt::DragMoveCursor);
    return true;
}

// Tries the places in order: this tree's viewport, another module tree, then whatever window lies
// under the pointer. The fields it leaves behind are what EndItemDrag acts on.
void ModTreeDrag::OnMouseMove(QPoint position, Qt::MouseButtons buttons)
{
    if (!InProgress())
        return;
    if (!(buttons & (Qt::LeftButton | Qt::RightButton)))
    {
        // The button went up somewhere we were not told about: the drag ends without a drop.
        m_Logic.Forget();
        m_DraggedItem = QPersistentModelIndex();
        EndItemDrag(ModTreeDragCore::LeftButton | ModTreeDragCore::RightButton);
        return;
    }
    if (m_Tree.viewport()->rect().contains(position))
    {
        m_Target = &m_Tree;
        m_TargetIsTree = true;
        QTreeWidgetItem *item = m_Tree.itemAt(position);
        // The false argument only asks whether the item would take the drop; EndItemDrag passes
        // true to carry it out.
        SetCursor(item && m_Logic.DropOnItem(CModTree::Handle(item), false) ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
        AutoScroll(position);
        // Below the last item there is nothing to drop on either.
        SetHighlight(item ? item : ItemOf(m_DraggedItem));
        // Stored even when the query refused the item, so DropOnItem has to decide again at the
        // release.
        m_DropItem = item ? QPersistentModelIndex(m_Tree.indexFromItem(item)) : QPersistentModelIndex();
        return;
    }

    // Off the tree's items nothing drops on them: a release over a window that refuses must drop nothing.
    m_DropItem = QPersistentModelIndex();
    const QPoint global = m_Tree.viewport()->mapToGlobal(position);
    QWidget *window = m_WidgetAt(global);
    m_OtherDropItem = QPersistentModelIndex();
    m_OtherTree = OtherTreeOf(window);
    if (m_OtherTree != nullptr)
    {
        // The other tree's items decide as this tree's do, for what they can take from here.
        m_Target = window;
        m_TargetIsTree = true;
        SetHighlight(ItemOf(m_DraggedItem));
        QTreeWidgetItem *item = m_OtherTree->itemAt(m_OtherTree->viewport()->mapFromGlobal(global));
        const bool allowed = item && m_Logic.DropOnOtherTree(m_OtherTree->Core(), CModTree::Handle(item), false);
        if (allowed)
            m_OtherDropItem = QPersistentModelIndex(m_OtherTree->indexFromItem(item));
        SetCursor(allowed ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
        return;
    }
    // Still over the window of the previous move: its answer and the cursor stand, and it is not
    // asked again.
    if (window != nullptr && window == m_Target)
    {
        AutoScroll(position);
        return;
    }
    m_Target = window;
    // Parts of this tree outside the viewport, such as its scroll bars, count as the tree and are
    // not sent a query.
    m_TargetIsTree = window != nullptr && (window == &m_Tree || m_Tree.isAncestorOf(window));
    SetHighlight(ItemOf(m_DraggedItem));
    if (m_TargetIsTree)
    {
        SetCursor(Qt::DragMoveCursor);
        return;
    }
    TreeDragRecord record;
    zik::ustring path;
    // A song file is accepted over any window of the program, so the window is only asked about
    // other kinds.
    const bool songFile = m_Logic.BuildRecord(record, path) && record.kind == TreeDragKind::SongFile;
    if (window != nullptr && (songFile || AskWindow(window, false)))
    {
        SetCursor(Qt::DragMoveCursor);
        return;
    }
    SetCursor(Qt::ForbiddenCursor);
    AutoScroll(position);
}

// The nearest tree up the parent chain decides; this tree itself gives null.
CModTree *ModTreeDrag::OtherTreeOf(QWidget *window) const
{
    for (QWidget *widget = window; widget != nullptr; widget = widget->parentWidget())
    {
        if (auto *tree = dynamic_cast<CModTree *>(widget))
            return tree != &m_Tree ? tree : nullptr;
    }
    return nullptr;
}

// Sends the drag record to the nearest receiver, as a query or as the drop itself; a nonzero
// answer means accepted. The record and path are locals, so the receiver may use the pointer only
// during the call.
bool ModTreeDrag::AskWindow(QWidget *window, bool drop)
{
    QWidget *receiver = MessageWindowOf(window);
    TreeDragRecord record;
    zik::ustring path;
    if (receiver == nullptr || !m_Logic.BuildRecord(record, path))
        return false;
    return SendPrivateMessage(receiver, ViewMsg::DragOnCtrlWnd, drop ? TreeDragDrop : TreeDragQuery,
                              reinterpret_cast<MsgParam>(&record)) != 0;
}

// Does nothing unless the mask contains the dragging button. The mouse is released and the drop
// fields are copied and cleared before the drop runs, so code called by the drop finds no leftover
// items. The guarded pointers become null if their widget is destroyed.
void ModTreeDrag::EndItemDrag(std::uint32_t mask)
{
    if ((m_Logic.Flags() & mask) == 0 || !m_Logic.Release(mask))
        return;
    m_Tree.viewport()->releaseMouse();
    SetCursor(Qt::ArrowCursor);
    m_Tree.viewport()->unsetCursor();
    SetHighlight(nullptr);

    QTreeWidgetItem *dropItem = ItemOf(m_DropItem);
    QPointer<CModTree> other = m_OtherTree;
    QTreeWidgetItem *otherItem =
        other != nullptr && m_OtherDropItem.isValid() ? other->itemFromIndex(m_OtherDropItem) : nullptr;
    m_OtherTree = nullptr;
    m_OtherDropItem = QPersistentModelIndex();
    QPointer<QWidget> target = m_Target;
    const bool targetIsTree = m_TargetIsTree;
    m_DropItem = QPersistentModelIndex();
    m_DraggedItem = QPersistentModelIndex();
    zik::ustring path;
    if (dropItem != nullptr)
    {
        m_Logic.DropOnItem(CModTree::Handle(dropItem), true);
    }
    else if (otherItem != nullptr)
    {
        m_Logic.DropOnOtherTree(other->Core(), CModTree::Handle(otherItem), true);
    }
    else if (TreeDragRecord record; target != nullptr && m_Logic.BuildRecord(record, path))
    {
        // A song from the library opens wherever it lands; anything else goes to the window that was asked.
        if (record.kind == TreeDragKind::SongFile && m_Logic.GetHooks().openDocument)
            m_Logic.GetHooks().openDocument(zik::FilePath(path));
        else if (record.kind != TreeDragKind::SongFile && !targetIsTree)
            AskWindow(target, true);
    }
    // Must come last, because the drop calls above take the dragged item from the logic.
    m_Logic.Forget();
}

void ModTreeDrag::SetCursor(Qt::CursorShape cursor)
{
    m_Cursor = cursor;
    m_Tree.viewport()->setCursor(cursor);
}

// At most one item is highlighted: the old one gets an empty background value, which restores its
// default look. Null just clears.
void ModTreeDrag::SetHighlight(QTreeWidgetItem *item)
{
    if (QTreeWidgetItem *old = ItemOf(m_Highlight); old != nullptr && old != item)
        old->setData(0, Qt::BackgroundRole, QVariant());
    m_Highlight = item ? QPersistentModelIndex(m_Tree.indexFromItem(item)) : QPersistentModelIndex();
    if (item != nullptr)
        item->setData(0, Qt::BackgroundRole, m_Tree.palette().color(QPalette::Highlight).lighter(160));
}

// Scrolls by one item per call, so it advances only while the mouse moves. With a viewport 180
// wide and 200 high and a scroll bar 16 wide, x must lie in -1..196; y of 0 or less scrolls up,
// 199 or more down.
void ModTreeDrag::AutoScroll(QPoint position)
{
    const QRect client = m_Tree.viewport()->rect();
    if (position.x() < -1 || position.x() > client.width() + m_Tree.verticalScrollBar()->sizeHint().width())
        return;
    if (position.y() <= 0)
    {
        if (QTreeWidgetItem *first = m_Tree.itemAt(QPoint(0, 0)))
        {
            if (QTreeWidgetItem *above = m_Tree.itemAbove(first))
                m_Tree.scrollToItem(above, QAbstractItemView::PositionAtTop);
        }
    }
    else if (position.y() >= client.height() - 1)
    {
        QTreeWidgetItem *under = m_Tree.itemAt(QPoint(std::max(position.x(), 0), client.height() - 1));
        if (QTreeWidgetItem *below = under ? m_Tree.itemBelow(under) : nullptr)
            m_Tree.scrollToItem(below);
    }
}

bool ModTreeDrag::OnFileDragEvent(QEvent *event)
{
    // Handled before the cast below, as a leave event is not a QDropEvent, while enter, move and
    // drop events are.
    if (event->type() == QEvent::DragLeave)
    {
        m_FileTarget = QPersistentModelIndex();
        SetHighlight(nullptr);
        return true;
    }
    auto *drop = static_cast<QDropEvent *>(event);
    if (drop->mimeData() == nullptr || !drop->mimeData()->hasUrls())
        return false;
    if (event->type() == QEvent::DragEnter)
    {
        drop->acceptProposedAction();
        return true;
    }
    QTreeWidgetItem *item = m_Tree.itemAt(drop->position().toPoint());
    if (event->type() == QEvent::DragMove)
    {
        const TreeItemRef ref = m_Tree.Core().DecodeItem(CModTree::Handle(item));
        // Reset on each move, so only an entry under the last position can receive the file.
        m_FileTarget = QPersistentModelIndex();
        if (ref.kind == TreeItemKind::MidiLibraryRoot || ref.kind == TreeItemKind::MidiFamily)
        {
            // Hovering over a MIDI folder opens it, so that a file can reach its entries.
            item->setExpanded(true);
            if (item->childCount() > 0)
                m_Tree.scrollToItem(item->child(0));
            SetHighlight(nullptr);
        }
        else if (ref.kind == TreeItemKind::MidiInstrument || ref.kind == TreeItemKind::MidiDrum)
        {
            SetHighlight(item);
            m_Tree.scrollToItem(item);
            m_FileTarget = QPersistentModelIndex(m_Tree.indexFromItem(item));
        }
        else
        {
            SetHighlight(nullptr);
        }
        // Accepted everywhere in the tree, since files not dropped on a MIDI entry go to
        // DropFiles.
        drop->acceptProposedAction();
        return true;
    }

    const std::vector<zik::FilePath> files = LocalFiles(*drop->mimeData());
    QTreeWidgetItem *entry = ItemOf(m_FileTarget);
    m_FileTarget = QPersistentModelIndex();
    SetHighlight(nullptr);
    drop->acceptProposedAction();
    if (files.empty())
        return true;
    // An entry takes only the first file: of three dropped on it, the other two are ignored. If
    // the entry refuses, the whole list goes to DropFiles.
    if (entry != nullptr && m_Logic.DropFileOnItem(CModTree::Handle(entry), files.front()))
    {
        m_Tree.setCurrentItem(entry);
        return true;
    }
    m_Tree.window()->raise();
    m_Tree.window()->activateWindow();
    m_Logic.DropFiles(files);
    return true;
}
