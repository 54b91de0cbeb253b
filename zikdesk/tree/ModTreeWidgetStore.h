#pragma once

// The module trees' item store shown in a QTreeWidget: one column, the data word and image index kept in item
// roles, the image drawn from the trees' own 27 icons, bold text for the playing order and current sequence.

#include "zikdesk/tree/TreeStore.h"

class QIcon;
class QTreeWidget;
class QTreeWidgetItem;

class ModTreeWidgetStore final : public ITreeStore
{
public:
    static constexpr int DataRole = 0x0100 + 1;  // Qt::UserRole + 1
    static constexpr int ImageRole = 0x0100 + 2; // Qt::UserRole + 2

    explicit ModTreeWidgetStore(QTreeWidget &tree) : m_Tree(tree) {}

    static QTreeWidgetItem *ItemOf(TreeItem item) { return reinterpret_cast<QTreeWidgetItem *>(item); }
    static TreeItem HandleOf(QTreeWidgetItem *item) { return reinterpret_cast<TreeItem>(item); }
    // The icon of an image index; an empty icon outside the fixed images.
    static QIcon Icon(int image);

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
    TreeItem Selected() const override;
    void EnsureVisible(TreeItem item) override;
    void SortChildren(TreeItem parent, const std::function<bool(TreeItem, TreeItem)> &less) override;

private:
    QTreeWidget &m_Tree;
};
