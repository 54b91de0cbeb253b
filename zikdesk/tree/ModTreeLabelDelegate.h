#pragma once

// The edit box of a module tree item renamed in place (F2, a click on the selected item, or the rename command):
// ModTreeLabels decides whether the item may be edited, with which text and length limit, and what the edited
// text does. The tree never takes the text over itself; the document's hints rewrite what changed, so a refused
// edit shows the old text again.

#include "zikdesk/tree/ModTreeLabels.h"

#include <QStyledItemDelegate>

#include <functional>

class QTreeWidgetItem;

class ModTreeLabelDelegate final : public QStyledItemDelegate
{
public:
    ModTreeLabelDelegate(ModTreeLabels &labels, std::function<QTreeWidgetItem *(const QModelIndex &)> itemOf,
                         QObject *parent);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

private:
    ModTreeLabels &m_Labels;
    std::function<QTreeWidgetItem *(const QModelIndex &)> m_ItemOf;
};
