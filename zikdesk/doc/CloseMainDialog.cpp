/*
 * Lists the modified documents, all selected at first, and saves or gives up each according to its
 * selection. Every list item carries a pointer to its document, which the handlers read back
 * through DocumentOf. "Save All" and "Save None" only change the selection and then take the same
 * path as "Save Selected". The host's input bypass lasts as long as the object, not just while the
 * window is shown.
 */
#include "zikdesk/doc/CloseMainDialog.h"

#include "common/Charset.h"
#include "zikdesk/doc/ModDoc.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CloseMainDialog::CloseMainDialog(const std::vector<CModDoc *> &documents, IDocumentHost &host, QWidget *parent)
    : QDialog(parent), m_Host(host), m_List(new QListWidget(this)), m_FullPaths(new QCheckBox(tr("Show &full paths"), this))
{
    // Key bindings stay quiet while the question is open.
    m_Host.BeginInputBypass();
    setWindowTitle(tr("Save modified files"));
    setSizeGripEnabled(true);
    m_List->setSelectionMode(QAbstractItemView::MultiSelection);
    // Sorting by text means that rows need not follow the order of the documents passed in, so a
    // row number says nothing about which document it is.
    m_List->setSortingEnabled(true);
    // Ticked before toggled is connected, so the handler does not run here; the items below are
    // made with full paths to match.
    m_FullPaths->setChecked(true);

    auto *saveSelected = new QPushButton(tr("Save &Selected"), this);
    auto *saveAll = new QPushButton(tr("Save &All"), this);
    auto *saveNone = new QPushButton(tr("Save &None"), this);
    auto *cancel = new QPushButton(tr("&Cancel"), this);
    saveSelected->setDefault(true);
    connect(saveSelected, &QPushButton::clicked, this, [this] { OnSaveSelected(); });
    connect(saveAll, &QPushButton::clicked, this, [this] { OnSaveAll(); });
    connect(saveNone, &QPushButton::clicked, this, [this] { OnSaveNone(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_FullPaths, &QCheckBox::toggled, this, [this](bool full) { OnShowFullPaths(full); });

    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {saveSelected, saveAll, saveNone, cancel})
        buttons->addWidget(button);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_List);
    layout->addWidget(m_FullPaths);
    layout->addLayout(buttons);

    m_List->setUpdatesEnabled(false);
    for (CModDoc *document : documents)
    {
        if (!document || !document->IsModified())
            continue;
        auto *item = new QListWidgetItem(ItemText(*document, true));
        // Goes through void* because DocumentOf reads the same type back. The pointer is not
        // owned: the documents must live as long as the list is used.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(document)));
        m_List->addItem(item);
        // Selection belongs to the list's selection model, so the item has to be in the list
        // before it can be selected.
        item->setSelected(true);
    }
    m_List->setUpdatesEnabled(true);
}

CloseMainDialog::~CloseMainDialog()
{
    m_Host.EndInputBypass();
}

int CloseMainDialog::DoModal()
{
    // With nothing to ask, the window is never shown and closing may go on.
    if (m_List->count() == 0)
        return QDialog::Accepted;
    return exec();
}

CModDoc *CloseMainDialog::DocumentOf(const QListWidgetItem *item)
{
    return static_cast<CModDoc *>(item->data(Qt::UserRole).value<void *>());
}

QString CloseMainDialog::ItemText(const CModDoc &document, bool fullPath) const
{
    // A document without a path shows its title even when full paths are wanted.
    const zik::ustring name =
        (fullPath && !document.GetPathName().empty()) ? document.GetPathName().ToWide() : document.GetTitle();
    const zik::ustring songName = zik::ToWide(zik::Charset::Locale, document.GetSoundFile().m_SongName);
    return QString::fromStdU16String(name + u" (" + songName + u")");
}

void CloseMainDialog::OnShowFullPaths(bool full)
{
    m_List->setUpdatesEnabled(false);
    for (int i = 0; i < m_List->count(); i++)
        m_List->item(i)->setText(ItemText(*DocumentOf(m_List->item(i)), full));
    m_List->sortItems();
    m_List->setUpdatesEnabled(true);
}

void CloseMainDialog::OnSaveAll()
{
    m_List->selectAll();
    OnSaveSelected();
}

void CloseMainDialog::OnSaveNone()
{
    m_List->clearSelection();
    OnSaveSelected();
}

void CloseMainDialog::OnSaveSelected()
{
    // Only collected during the loop, since a later save can still fail.
    std::vector<CModDoc *> unselected;
    for (int i = 0; i < m_List->count(); i++)
    {
        QListWidgetItem *item = m_List->item(i);
        CModDoc *document = DocumentOf(item);
        if (!item->isSelected())
        {
            unselected.push_back(document);
            continue;
        }
        m_Host.ActivateDocumentFrame(*document);
        // With A and C selected and B not, a failure at C leaves A saved and B still marked as
        // modified, and the dialog ends as rejected.
        if (!document->DoSave(document->GetPathName()))
        {
            reject();
            return;
        }
    }
    for (CModDoc *document : unselected)
        document->SetModified(false);
    accept();
}
