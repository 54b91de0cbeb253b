/*
 * Paints the small icons of the module trees and carries out the tree store's operations on a
 * QTreeWidget. A handle is the address of the QTreeWidgetItem itself, merely cast, so no lookup
 * table has to be kept in step. Insert places a blank item and lets Set fill it; Set spreads the
 * state over text, icon, font and two data roles, and Get reads it back from there. The icons are
 * shared by all items and drawn when first asked for.
 */
#include "zikdesk/tree/ModTreeWidgetStore.h"

#include "zikdesk/tree/ModTreeItems.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>

#include <algorithm>
#include <array>

namespace
{

// Our own pictures: a folder, a note, a sample wave, a keyboard instrument, a page, a plug-in box, each in the
// colour of its state (playing green, muted grey, missing red, external blue).
enum class Shape
{
    None,
    Page,
    Pattern,
    Wave,
    Instrument,
    Folder,
    OpenFolder,
    Order,
    Empty,
    Up,
    Song,
    Plugin,
};

struct ImageLook
{
    Shape shape;
    QRgb colour;
};

// The position in the table is the image index, so a new look must not shift the rows below it.
// Colours are 0xAARRGGBB. A row with Shape::None keeps its number occupied but yields an empty
// icon.
constexpr std::array<ImageLook, TreeImage::Count> kLooks = {{
    {Shape::Page, 0xFFE8E0A0},       // 0 comments
    {Shape::Pattern, 0xFF4060C0},    // 1 pattern, OPL sample
    {Shape::Wave, 0xFF2080E0},       // 2 sample
    {Shape::Instrument, 0xFFC08020}, // 3 instrument
    {Shape::None, 0},                // 4
    {Shape::Folder, 0xFFE0C050},     // 5 folder
    {Shape::OpenFolder, 0xFFF0D870}, // 6 open folder
    {Shape::Order, 0xFF808080},      // 7 order
    {Shape::Empty, 0xFFB0B0B0},      // 8 empty sample
    {Shape::Up, 0xFF606060},         // 9 ".."
    {Shape::Song, 0xFF8040C0},       // 10 song file
    {Shape::None, 0},                // 11
    {Shape::Plugin, 0xFF40A0A0},     // 12 effect plug-in
    {Shape::None, 0},                // 13
    {Shape::None, 0},                // 14
    {Shape::Wave, 0xFF909090},       // 15 muted sample
    {Shape::Instrument, 0xFFA0A0A0}, // 16 empty or muted instrument
    {Shape::Wave, 0xFF20C040},       // 17 playing sample
    {Shape::Instrument, 0xFF20C040}, // 18 playing instrument
    {Shape::Plugin, 0xFFB0B0B0},     // 19 plug-in slot without instance
    {Shape::None, 0},                // 20
    {Shape::Pattern, 0xFF20C040},    // 21 playing OPL sample
    {Shape::Pattern, 0xFF909090},    // 22 muted OPL sample
    {Shape::Wave, 0xFFD03030},       // 23 missing external sample
    {Shape::Wave, 0xFF3050D0},       // 24 external sample
    {Shape::Wave, 0xFF30C0A0},       // 25 playing external sample
    {Shape::Wave, 0xFF7080A0},       // 26 muted external sample
}};

// All coordinates below assume this 16 by 16 canvas, transparent where the shape leaves it blank.
QPixmap Draw(const ImageLook &look)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QColor::fromRgba(look.colour);
    // A darker outline in the same hue is the default; shapes that need another pen or brush
    // change it in their own case.
    painter.setPen(colour.darker(160));
    painter.setBrush(colour);
    switch (look.shape)
    {
    case Shape::None:
        break;
    case Shape::Page:
        painter.drawRect(3, 1, 10, 14);
        break;
    case Shape::Pattern:
        painter.drawRect(2, 2, 12, 12);
        painter.drawLine(2, 6, 14, 6);
        painter.drawLine(2, 10, 14, 10);
        break;
    case Shape::Wave:
    {
        // The wave is an open line. It has no fill, and takes the plain colour two pixels wide
        // because the state must be readable from the line alone.
        painter.setBrush(Qt::NoBrush);
        QPen pen(colour, 2);
        painter.setPen(pen);
        const QPointF points[] = {{1, 8}, {4, 2}, {8, 14}, {12, 3}, {15, 8}};
        painter.drawPolyline(points, 5);
        break;
    }
    case Shape::Instrument:
        painter.drawRect(1, 4, 14, 9);
        painter.setBrush(colour.darker(200));
        // Gives four dark keys, at x = 3, 6, 9 and 12, hanging from the top edge of the body.
        for (int x = 3; x < 14; x += 3)
            painter.drawRect(x, 4, 1, 5);
        break;
    case Shape::Folder:
        painter.drawRect(1, 4, 14, 10);
        break;
    case Shape::OpenFolder:
    {
        const QPointF points[] = {{1, 4}, {6, 4}, {7, 6}, {15, 6}, {13, 14}, {1, 14}};
        painter.drawPolygon(points, 6);
        break;
    }
    case Shape::Order:
        painter.drawEllipse(4, 4, 8, 8);
        break;
    case Shape::Empty:
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(2, 2, 12, 12);
        break;
    case Shape::Up:
    {
        const QPointF points[] = {{8, 2}, {14, 10}, {2, 10}};
        painter.drawPolygon(points, 3);
        break;
    }
    case Shape::Song:
        painter.drawEllipse(2, 9, 6, 5);
        painter.drawRect(7, 2, 2, 10);
        break;
    case Shape::Plugin:
        painter.drawRoundedRect(2, 3, 12, 10, 3, 3);
        break;
    }
    return pixmap;
}

// Starts from the item's present font, so that family and size survive and just the weight
// changes.
QFont BoldFont(const QTreeWidgetItem &item, bool bold)
{
    QFont font = item.font(0);
    font.setBold(bold);
    return font;
}

} // namespace

QIcon ModTreeWidgetStore::Icon(int image)
{
    // The cache lives as long as the program and has no lock; like the pixmaps it holds, it
    // belongs to the GUI thread.
    static std::array<QIcon, TreeImage::Count> icons;
    // The range test must come first, as it guards the table lookup after it. Image 4 passes the
    // range but has no shape, so it returns an empty icon just as -1 does.
    if (image < 0 || image >= TreeImage::Count || kLooks[static_cast<std::size_t>(image)].shape == Shape::None)
        return {};
    QIcon &icon = icons[static_cast<std::size_t>(image)];
    if (icon.isNull())
        icon = QIcon(Draw(kLooks[static_cast<std::size_t>(image)]));
    return icon;
}

TreeItem ModTreeWidgetStore::Insert(TreeItem parent, int index, const TreeItemState &state)
{
    auto *item = new QTreeWidgetItem();
    // Whether an item may really be renamed is the label logic's to say when the edit starts.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // Qt ignores an insertion outside 0 to count, which would leave the new item without an owner.
    // With three children, both -1 and 7 therefore become 3.
    const int count = ChildCount(parent);
    if (index < 0 || index > count)
        index = count;
    if (parent != nullptr)
        ItemOf(parent)->insertChild(index, item);
    else
        m_Tree.insertTopLevelItem(index, item);
    // The item is already in the tree here, so the widget's itemChanged signal can fire while its
    // state is still being filled in.
    Set(HandleOf(item), state);
    return HandleOf(item);
}

void ModTreeWidgetStore::Delete(TreeItem item)
{
    // The destructor takes the item out of its parent or the widget and deletes its children too,
    // so handles to anything in that subtree are dead afterwards.
    delete ItemOf(item);
}

// The item must not be null. The image comes from its role because an index cannot be recovered
// from a QIcon.
TreeItemState ModTreeWidgetStore::Get(TreeItem item) const
{
    const QTreeWidgetItem *widgetItem = ItemOf(item);
    TreeItemState state;
    state.text = widgetItem->text(0).toStdU16String();
    state.image = widgetItem->data(0, ImageRole).toInt();
    state.data = widgetItem->data(0, DataRole).toULongLong();
    state.bold = widgetItem->font(0).bold();
    return state;
}

void ModTreeWidgetStore::Set(TreeItem item, const TreeItemState &state)
{
    QTreeWidgetItem *widgetItem = ItemOf(item);
    widgetItem->setText(0, QString::fromStdU16String(state.text));
    // Compares with the old role, so this must run before the role is overwritten below. A new
    // item has no role and reads as 0; without the icon test, image 0 would look unchanged and get
    // no picture.
    if (widgetItem->data(0, ImageRole).toInt() != state.image || widgetItem->icon(0).isNull())
        widgetItem->setIcon(0, Icon(state.image));
    widgetItem->setData(0, ImageRole, state.image);
    // Stored as qulonglong to match toULongLong in Get, which keeps all 64 bits of an address.
    widgetItem->setData(0, DataRole, QVariant::fromValue<qulonglong>(state.data));
    if (widgetItem->font(0).bold() != state.bold)
        widgetItem->setFont(0, BoldFont(*widgetItem, state.bold));
}

TreeItem ModTreeWidgetStore::Parent(TreeItem item) const
{
    // Qt reports no parent for a top-level item, which becomes the null handle that stands for the
    // top level.
    return item == nullptr ? nullptr : HandleOf(ItemOf(item)->parent());
}

int ModTreeWidgetStore::ChildCount(TreeItem parent) const
{
    return parent == nullptr ? m_Tree.topLevelItemCount() : ItemOf(parent)->childCount();
}

TreeItem ModTreeWidgetStore::Child(TreeItem parent, int index) const
{
    // The null result for a bad index is what ends the loops and lookups in ITreeStore, such as -1
    // for an empty parent.
    if (index < 0 || index >= ChildCount(parent))
        return nullptr;
    return HandleOf(parent == nullptr ? m_Tree.topLevelItem(index) : ItemOf(parent)->child(index));
}

int ModTreeWidgetStore::IndexOf(TreeItem item) const
{
    if (item == nullptr)
        return -1;
    QTreeWidgetItem *widgetItem = ItemOf(item);
    // A top-level item has no parent item to ask, so the widget itself supplies its index.
    return widgetItem->parent() ? widgetItem->parent()->indexOfChild(widgetItem)
                                : m_Tree.indexOfTopLevelItem(widgetItem);
}

bool ModTreeWidgetStore::IsExpanded(TreeItem item) const
{
    return item != nullptr && ItemOf(item)->isExpanded();
}

void ModTreeWidgetStore::SetExpanded(TreeItem item, bool expanded)
{
    if (item != nullptr)
        ItemOf(item)->setExpanded(expanded);
}

void ModTreeWidgetStore::Select(TreeItem item)
{
    // The widget's current item serves as the selection, and Selected reads the same value back.
    m_Tree.setCurrentItem(ItemOf(item));
}

TreeItem ModTreeWidgetStore::Selected() const
{
    return HandleOf(m_Tree.currentItem());
}

void ModTreeWidgetStore::EnsureVisible(TreeItem item)
{
    if (item != nullptr)
        m_Tree.scrollToItem(ItemOf(item));
}

void ModTreeWidgetStore::SortChildren(TreeItem parent, const std::function<bool(TreeItem, TreeItem)> &less)
{
    // The top level is left in its existing order.
    if (parent == nullptr)
        return;
    QTreeWidgetItem *owner = ItemOf(parent);
    // While taken out, the children have no parent and no position, so `less` must judge them by
    // their state and not by Parent or IndexOf. The same item objects go back in, which keeps
    // their handles valid.
    QList<QTreeWidgetItem *> children = owner->takeChildren();
    std::stable_sort(children.begin(), children.end(),
                     [&less](QTreeWidgetItem *a, QTreeWidgetItem *b) { return less(HandleOf(a), HandleOf(b)); });
    owner->addChildren(children);
}
