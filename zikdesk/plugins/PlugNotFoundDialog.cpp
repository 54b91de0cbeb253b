/*
 * Lists the plug-in libraries that could not be found, all checked at first, and passes the ones
 * still checked to a callback when Remove is pressed. The constructor ties each row to its place
 * in the library list, and OnRemove uses that to find the library again. Both buttons end the
 * dialog as accepted, so its result does not tell whether anything was removed.
 */
#include "zikdesk/plugins/PlugNotFoundDialog.h"

#include "plugins/PluginLibraryInfo.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

PlugNotFoundDialog::PlugNotFoundDialog(const std::vector<PluginLibraryInfo *> &libraries,
                                       std::function<bool(PluginLibraryInfo *)> remove, QWidget *parent)
    : QDialog(parent), m_Libraries(libraries), m_Remove(std::move(remove))
{
    setWindowTitle(QStringLiteral("Plugins not found"));
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The following plugins could not be found.\nYou can remove the "
                                                "checked plugins by pressing \"Remove\".\nPressing \"OK\" keeps the "
                                                "plugins in your library."),
                                 this));
    m_List = new QTreeWidget(this);
    m_List->setRootIsDecorated(false);
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_List->setHeaderLabels({QStringLiteral("Plugin"), QStringLiteral("File Path")});
    // Column widths are given for 96 dpi and scaled: at 144 dpi the first is 192 pixels wide.
    const int dpi = logicalDpiX();
    m_List->header()->resizeSection(0, 128 * dpi / 96);
    m_List->header()->resizeSection(1, 308 * dpi / 96);
    for (std::size_t i = 0; i < m_Libraries.size(); ++i)
    {
        const PluginLibraryInfo *library = m_Libraries[i];
        if (!library)
            continue;
        auto *item = new QTreeWidgetItem(m_List, {QString::fromStdU16String(library->libraryName),
                                                  QString::fromStdU16String(library->path)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
        // Null entries get no row, so row and list position can differ: with the second of three
        // entries null, row 1 stands for position 2. The position is therefore stored in the item.
        item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(i));
    }
    layout->addWidget(m_List);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton *removeButton = buttons->addButton(QStringLiteral("&Remove"), QDialogButtonBox::ActionRole);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // A button with the action role does not emit accepted, so it needs a connection of its own.
    connect(removeButton, &QPushButton::clicked, this, &PlugNotFoundDialog::OnRemove);
    m_List->setFocus();
}

// Unchecked libraries are passed over, and with none checked the dialog just closes. The
// callback's result is not looked at, so a failed removal does not stop the rest.
void PlugNotFoundDialog::OnRemove()
{
    for (int row = 0; row < m_List->topLevelItemCount(); ++row)
    {
        const QTreeWidgetItem *item = m_List->topLevelItem(row);
        if (item->checkState(0) != Qt::Checked)
            continue;
        // The rows stay in place during the loop; only the callback acts on the libraries.
        const auto index = static_cast<std::size_t>(item->data(0, Qt::UserRole).toULongLong());
        // A library the manager no longer knows is left alone by the manager itself.
        if (index < m_Libraries.size() && m_Remove)
            m_Remove(m_Libraries[index]);
    }
    accept();
}
