/*
 * Mirrors the slots of PatternClipboard in a list and passes the user's choices back to it; the
 * list keeps only descriptions and slot numbers. A file-level guarded pointer tracks the one
 * window, which Show creates and closing deletes. Signals from the list and the count field reach
 * handlers that change PatternClipboard. While the code itself changes the widgets, m_Updating
 * makes those handlers return at once.
 */
#include "zikdesk/pattern/PatternClipboardDialog.h"

#include "zikdesk/pattern/PatternClipboard.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{
// Becomes null by itself when the window is destroyed, so a null test tells whether one exists.
QPointer<PatternClipboardDialog> g_Dialog;
QPoint g_Position(-1, -1);

QString ToQString(const std::u16string &text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

PatternClipboardDialog::PatternClipboardDialog(QWidget *parent) : QDialog(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Clipboard Manager"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Number of clipboards:"), this));
    m_Count = new QSpinBox(this);
    m_Count->setRange(0, 32767);
    countRow->addWidget(m_Count);
    layout->addLayout(countRow);
    m_List = new QListWidget(this);
    m_List->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    layout->addWidget(m_List, 1);
    layout->addWidget(new QLabel(QStringLiteral("Click an entry to make it the current clipboard."), this));

    connect(m_Count, &QSpinBox::valueChanged, this, &PatternClipboardDialog::OnCountChanged);
    connect(m_List, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem *current, QListWidgetItem *) { OnCurrentChanged(current); });
    // Clicking the entry that is already current changes no current item, so this signal is what
    // puts its text on the system clipboard again.
    connect(m_List, &QListWidget::itemClicked, this, &PatternClipboardDialog::OnCurrentChanged);
    connect(m_List, &QListWidget::itemChanged, this, &PatternClipboardDialog::OnItemChanged);
}

// Only valid while IsShown() is true, as nothing is created here.
PatternClipboardDialog &PatternClipboardDialog::Instance()
{
    return *g_Dialog;
}

bool PatternClipboardDialog::IsShown()
{
    return !g_Dialog.isNull();
}

void PatternClipboardDialog::Show(QWidget *parent)
{
    if (!g_Dialog)
        g_Dialog = new PatternClipboardDialog(parent);
    PatternClipboardDialog &dialog = *g_Dialog;
    dialog.m_Updating = true;
    // Setting the value emits valueChanged; without the flag OnCountChanged would write the count
    // back.
    dialog.m_Count->setValue(static_cast<int>(PatternClipboard::GetClipboardCount()));
    dialog.m_Updating = false;
    dialog.Fill();
    if (g_Position.x() >= 0)
        dialog.move(g_Position);
    dialog.show();
}

void PatternClipboardDialog::Toggle(QWidget *parent)
{
    if (g_Dialog)
        g_Dialog->reject();
    else
        Show(parent);
}

void PatternClipboardDialog::UpdateList()
{
    if (g_Dialog)
        g_Dialog->Fill();
}

// Rebuilds the whole list under m_Updating, since clearing, filling and selecting emit the same
// signals as the user's edits. Otherwise selecting the active slot would overwrite the system
// clipboard on each refill.
void PatternClipboardDialog::Fill()
{
    if (m_Updating)
        return;
    m_Updating = true;
    m_List->clear();
    const std::size_t count = PatternClipboard::GetClipboardCount();
    for (std::size_t i = 0; i < count; ++i)
    {
        auto *item = new QListWidgetItem(ToQString(PatternClipboard::GetSlot(i)->description), m_List);
        // The slot number travels with the item: the third entry holds 2, which the handlers read
        // back.
        item->setData(Qt::UserRole, static_cast<qulonglong>(i));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (i == PatternClipboard::GetActiveSlot())
            m_List->setCurrentItem(item);
    }
    m_Updating = false;
}

void PatternClipboardDialog::OnCountChanged(int count)
{
    if (m_Updating)
        return;
    // A negative count would turn into a huge size_t in the cast, so it is held at 0.
    PatternClipboard::SetClipboardCount(static_cast<std::size_t>(std::max(count, 0)));
    Fill();
}

void PatternClipboardDialog::OnCurrentChanged(QListWidgetItem *item)
{
    if (m_Updating || !item)
        return;
    const auto slot = static_cast<std::size_t>(item->data(Qt::UserRole).toULongLong());
    PatternClipboard::SetActiveSlot(slot);
    if (const PatternClipboardElement *element = PatternClipboard::GetSlot(slot))
        PatternClipboard::ToSystemClipboard(element->content);
}

void PatternClipboardDialog::OnItemChanged(QListWidgetItem *item)
{
    if (m_Updating || !item)
        return;
    const auto slot = static_cast<std::size_t>(item->data(Qt::UserRole).toULongLong());
    PatternClipboard::SetSlotDescription(slot, item->text().toStdU16String());
}

void PatternClipboardDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter in the list renames the chosen entry; elsewhere it does what a dialog does with it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_List->hasFocus() &&
        m_List->currentItem())
    {
        m_List->editItem(m_List->currentItem());
        // Returning here keeps Enter from also reaching QDialog's own key handling.
        return;
    }
    QDialog::keyPressEvent(event);
}

void PatternClipboardDialog::reject()
{
    m_Updating = true;
    // The position outlives the window in a file-level variable, for the next Show to restore.
    g_Position = pos();
    QDialog::reject();
    close();
}
