#include "zikdesk/tree/ModTreeLabelDelegate.h"

#include "zikdesk/tree/ModTree.h"

#include <QLineEdit>

namespace
{

// Set on an edit box once its text went to the song, so that closing it does not end the edit a second time.
constexpr const char *kAppliedProperty = "zikLabelApplied";

} // namespace

ModTreeLabelDelegate::ModTreeLabelDelegate(ModTreeLabels &labels,
                                           std::function<QTreeWidgetItem *(const QModelIndex &)> itemOf,
                                           QObject *parent)
    : QStyledItemDelegate(parent), m_Labels(labels), m_ItemOf(std::move(itemOf))
{
}

QWidget *ModTreeLabelDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &index) const
{
    if (m_Labels.IsEditing())
        return nullptr;
    const std::optional<ModTreeLabels::Start> start = m_Labels.Begin(CModTree::Handle(m_ItemOf(index)));
    if (!start)
        return nullptr;
    auto *editor = new QLineEdit(parent);
    editor->setFrame(true);
    editor->setText(QString::fromStdU16String(start->text));
    if (start->maxLength > 0)
        editor->setMaxLength(start->maxLength);
    editor->selectAll();
    return editor;
}

void ModTreeLabelDelegate::setEditorData(QWidget *, const QModelIndex &) const
{
    // The starting text is not the item's text (an order shows "[05] Pattern 3" and edits "3"): it was set when
    // the box was made, and a model refresh meanwhile must not overwrite what the user typed.
}

void ModTreeLabelDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (line == nullptr || line->property(kAppliedProperty).toBool())
        return;
    line->setProperty(kAppliedProperty, true);
    m_Labels.End(CModTree::Handle(m_ItemOf(index)), line->text().toStdU16String());
}

void ModTreeLabelDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // Closed without committing (Esc, or the item went away): the edit ends with no text.
    if (!editor->property(kAppliedProperty).toBool())
        m_Labels.End(CModTree::Handle(index.isValid() ? m_ItemOf(index) : nullptr), std::nullopt);
    QStyledItemDelegate::destroyEditor(editor, index);
}
