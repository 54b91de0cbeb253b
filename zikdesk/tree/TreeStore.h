#pragma once

// The few operations the module trees need of a tree of items: insert at a position, delete with the children,
// read and write an item's text, image, data word and bold state, walk parents and children, expand, collapse,
// select and sort. The trees' logic speaks only to this, so that it runs without a display: MemoryTreeStore holds
// the items in memory (tests), ModTreeWidgetStore shows them in a QTreeWidget (the program).
//
// Items are opaque handles; null stands for "no item", and as a parent for the top level.

#include "common/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct TreeItemTag;
using TreeItem = TreeItemTag *;

struct TreeItemState
{
    zik::ustring text;
    int image = 0;
    // Wide enough for a document's address; every other item keeps 32 bits here.
    std::uint64_t data = 0;
    bool bold = false;

    bool operator==(const TreeItemState &) const = default;
};

class ITreeStore
{
public:
    virtual ~ITreeStore() = default;

    // Inserts at the child index (at or past the end, or negative: last) and returns the new item.
    virtual TreeItem Insert(TreeItem parent, int index, const TreeItemState &state) = 0;
    // Deletes the item with everything below it; null does nothing.
    virtual void Delete(TreeItem item) = 0;

    virtual TreeItemState Get(TreeItem item) const = 0;
    virtual void Set(TreeItem item, const TreeItemState &state) = 0;

    virtual TreeItem Parent(TreeItem item) const = 0;
    virtual int ChildCount(TreeItem parent) const = 0;
    // Null for an index out of range.
    virtual TreeItem Child(TreeItem parent, int index) const = 0;
    // The item's index among its parent's children.
    virtual int IndexOf(TreeItem item) const = 0;

    virtual bool IsExpanded(TreeItem item) const = 0;
    virtual void SetExpanded(TreeItem item, bool expanded) = 0;
    virtual void Select(TreeItem item) = 0;
    virtual TreeItem Selected() const = 0;
    virtual void EnsureVisible(TreeItem) {}
    // Reorders the children of `parent` by `less` (a stable sort).
    virtual void SortChildren(TreeItem parent, const std::function<bool(TreeItem, TreeItem)> &less) = 0;

    // Helpers over the operations above.
    TreeItem NextSibling(TreeItem item) const;
    TreeItem TopLevelOf(TreeItem item) const;
    std::vector<TreeItem> Children(TreeItem parent) const;
    void DeleteChildren(TreeItem parent);
    // Writes only what differs; true when something was written.
    bool Update(TreeItem item, const TreeItemState &state);
};

class MemoryTreeStore final : public ITreeStore
{
public:
    MemoryTreeStore();
    ~MemoryTreeStore() override;

    TreeItem Insert(TreeItem parent, int index, const TreeItemState &state) override;
    void Delete(TreeItem item) override;
    TreeItemState Get(TreeItem item) const override;
    void Set(TreeItem item, const TreeItemState &state) override;
    TreeItem Parent(TreeItem item) const override;
    int ChildCount(TreeItem parent) const override;
    TreeItem Child(TreeItem parent, int index) const override;
    int IndexOf(TreeItem item) const override;
    bool IsExpanded(TreeItem item) const override;
    void SetExpanded(TreeItem item, bool expanded) override;
    void Select(TreeItem item) override;
    TreeItem Selected() const override { return m_Selected; }
    void SortChildren(TreeItem parent, const std::function<bool(TreeItem, TreeItem)> &less) override;

    // How many items were inserted and how many writes reached an existing item, for tests that show that a
    // hint touches only what it concerns.
    std::size_t Inserts() const { return m_Inserts; }
    std::size_t Writes() const { return m_Writes; }
    // The texts of the children, in order.
    std::vector<zik::ustring> Texts(TreeItem parent) const;
    // The child of `parent` with this text, or null.
    TreeItem Find(TreeItem parent, const zik::ustring &text) const;

private:
    struct Node;
    Node *NodeOf(TreeItem item) const;
    std::unique_ptr<Node> m_Root;
    TreeItem m_Selected = nullptr;
    std::size_t m_Inserts = 0;
    std::size_t m_Writes = 0;
};
