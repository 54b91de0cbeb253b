/*
 * Builds the common tree helpers from the store's virtual operations, and implements a store that
 * needs no widget. The memory store owns its items as nodes below a hidden root, and a handle is a
 * node's address. Nodes are held by unique_ptr, so they stay put when siblings are inserted,
 * removed or sorted, and a handle lasts until its item is deleted. Null as a parent leads to the
 * root, whose own address is not handed out.
 */
#include "zikdesk/tree/TreeStore.h"

#include <algorithm>

TreeItem ITreeStore::NextSibling(TreeItem item) const
{
    if (item == nullptr)
        return nullptr;
    // For the last of three siblings this asks for index 3, which is out of range and gives null.
    return Child(Parent(item), IndexOf(item) + 1);
}

TreeItem ITreeStore::TopLevelOf(TreeItem item) const
{
    while (item != nullptr && Parent(item) != nullptr)
        item = Parent(item);
    return item;
}

// The result is a snapshot of handles, so the tree may change while a caller walks it, but handles
// of deleted items stay in the list.
std::vector<TreeItem> ITreeStore::Children(TreeItem parent) const
{
    std::vector<TreeItem> children;
    const int count = ChildCount(parent);
    children.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++)
        children.push_back(Child(parent, i));
    return children;
}

void ITreeStore::DeleteChildren(TreeItem parent)
{
    // Works from the last child backwards. Once none is left the index is -1, Child returns null
    // and the loop ends. A null parent empties the whole tree.
    while (TreeItem child = Child(parent, ChildCount(parent) - 1))
        Delete(child);
}

bool ITreeStore::Update(TreeItem item, const TreeItemState &state)
{
    // Comparing the full state first keeps an unchanged item free of writes and, in a widget, of
    // change signals.
    if (item == nullptr || Get(item) == state)
        return false;
    Set(item, state);
    return true;
}

// The children are owned and the parent is a plain back pointer; the root alone has none.
struct MemoryTreeStore::Node
{
    TreeItemState state;
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool expanded = false;

    int IndexIn() const
    {
        if (parent == nullptr)
            return -1;
        const auto it = std::find_if(parent->children.begin(), parent->children.end(),
                                     [this](const std::unique_ptr<Node> &child) { return child.get() == this; });
        return static_cast<int>(it - parent->children.begin());
    }
};

MemoryTreeStore::MemoryTreeStore() : m_Root(std::make_unique<Node>()) {}
MemoryTreeStore::~MemoryTreeStore() = default;

// Methods for which null means "no item" rather than the top level, such as Delete and IndexOf,
// must test for it before calling this.
MemoryTreeStore::Node *MemoryTreeStore::NodeOf(TreeItem item) const
{
    return item == nullptr ? m_Root.get() : reinterpret_cast<Node *>(item);
}

TreeItem MemoryTreeStore::Insert(TreeItem parent, int index, const TreeItemState &state)
{
    Node *owner = NodeOf(parent);
    auto node = std::make_unique<Node>();
    node->state = state;
    node->parent = owner;
    // Taken before the move below, which leaves `node` empty.
    Node *raw = node.get();
    if (index < 0 || static_cast<std::size_t>(index) >= owner->children.size())
        owner->children.push_back(std::move(node));
    else
        owner->children.insert(owner->children.begin() + index, std::move(node));
    m_Inserts++;
    return reinterpret_cast<TreeItem>(raw);
}

void MemoryTreeStore::Delete(TreeItem item)
{
    if (item == nullptr)
        return;
    Node *node = NodeOf(item);
    // Climbs from the selection to see whether it is the item or lies below it. This has to happen
    // before the erase, because the climb reads nodes that the erase destroys.
    for (TreeItem selected = m_Selected; selected != nullptr; selected = Parent(selected))
    {
        if (selected == item)
        {
            m_Selected = nullptr;
            break;
        }
    }
    auto &siblings = node->parent->children;
    siblings.erase(siblings.begin() + node->IndexIn());
}

TreeItemState MemoryTreeStore::Get(TreeItem item) const
{
    return NodeOf(item)->state;
}

void MemoryTreeStore::Set(TreeItem item, const TreeItemState &state)
{
    // Insert fills the state directly, so the first state of an item does not count as a write.
    NodeOf(item)->state = state;
    m_Writes++;
}

TreeItem MemoryTreeStore::Parent(TreeItem item) const
{
    if (item == nullptr)
        return nullptr;
    Node *parent = NodeOf(item)->parent;
    // Turns the hidden root back into null, which is where upward walks such as TopLevelOf stop.
    return parent == m_Root.get() ? nullptr : reinterpret_cast<TreeItem>(parent);
}

int MemoryTreeStore::ChildCount(TreeItem parent) const
{
    return static_cast<int>(NodeOf(parent)->children.size());
}

TreeItem MemoryTreeStore::Child(TreeItem parent, int index) const
{
    const auto &children = NodeOf(parent)->children;
    if (index < 0 || static_cast<std::size_t>(index) >= children.size())
        return nullptr;
    return reinterpret_cast<TreeItem>(children[static_cast<std::size_t>(index)].get());
}

int MemoryTreeStore::IndexOf(TreeItem item) const
{
    return item == nullptr ? -1 : NodeOf(item)->IndexIn();
}

bool MemoryTreeStore::IsExpanded(TreeItem item) const
{
    return item != nullptr && NodeOf(item)->expanded;
}

void MemoryTreeStore::SetExpanded(TreeItem item, bool expanded)
{
    if (item != nullptr)
        NodeOf(item)->expanded = expanded;
}

void MemoryTreeStore::Select(TreeItem item)
{
    m_Selected = item;
}

void MemoryTreeStore::SortChildren(TreeItem parent, const std::function<bool(TreeItem, TreeItem)> &less)
{
    auto &children = NodeOf(parent)->children;
    // Moves the owning pointers and not the nodes. Entries may be empty in mid-sort, so `less`
    // should read the two items' states and not walk their siblings.
    std::stable_sort(children.begin(), children.end(),
                     [&less](const std::unique_ptr<Node> &a, const std::unique_ptr<Node> &b)
                     { return less(reinterpret_cast<TreeItem>(a.get()), reinterpret_cast<TreeItem>(b.get())); });
}

std::vector<zik::ustring> MemoryTreeStore::Texts(TreeItem parent) const
{
    std::vector<zik::ustring> texts;
    for (const auto &child : NodeOf(parent)->children)
        texts.push_back(child->state.text);
    return texts;
}

// Looks at direct children in order, so the first of several equal texts is returned.
TreeItem MemoryTreeStore::Find(TreeItem parent, const zik::ustring &text) const
{
    for (const auto &child : NodeOf(parent)->children)
    {
        if (child->state.text == text)
            return reinterpret_cast<TreeItem>(child.get());
    }
    return nullptr;
}
