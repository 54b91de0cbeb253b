/*
 * Shows the plug-in libraries in a filtered category tree and puts the selected one into a song
 * slot. A changed filter, added files or a folder scan rebuild the tree, and a changed tree
 * selection refills the detail fields. Tree items hold plain pointers to libraries that the
 * manager owns, so the selection is checked against the manager's list each time it is asked for.
 * m_Updating is set while the code itself fills widgets, which keeps their signals from acting as
 * user input. OK runs through accept() to PutIntoSlot(), whose result decides how the dialog ends.
 */
#include "zikdesk/plugins/SelectPluginDlg.h"

#include "common/ComponentManager.h"
#include "common/Format.h"
#include "common/NumberText.h"
#include "plugins/PluginManager.h"
#include "plugins/bridge/BridgeWrapper.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/DocumentHost.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/general/PluginChoice.h"
#include "zikdesk/doc/WaitingPluginSlots.h"
#include "zikdesk/plugins/PluginFolderScan.h"
#include "zikdesk/plugins/PluginSelection.h"
#include "zikdesk/views/ViewsHost.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <array>
#include <set>

namespace
{

// Item data: the library pointer as void*, and a flag set on folders alone. The empty-slot item
// has neither and reads back as null and false.
constexpr int kLibraryRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;

QString Wide(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

zik::ustring FromQt(const QString &text)
{
    return text.toStdU16String();
}

// Slots count from 0 inside and from 01 on screen: slot 0 gives "01", slot 9 gives "10", and slot
// 249 gives "250", since 2 is only the least width.
QString SlotText(int slot)
{
    return QStringLiteral("%1").arg(slot + 1, 2, 10, QLatin1Char('0'));
}

bool BridgeAvailable(bool x86)
{
    if (x86)
    {
        const auto component = zik::GetComponent<PluginBridge::ComponentPluginBridge_x86>();
        return component && component->IsAvailable();
    }
    const auto component = zik::GetComponent<PluginBridge::ComponentPluginBridge_amd64>();
    return component && component->IsAvailable();
}

} // namespace

CSelectPluginDlg::CSelectPluginDlg(PluginManager &manager, CModDoc *document, int slot, QWidget *parent)
    : QDialog(parent), m_Manager(manager), m_Document(document)
{
    setWindowTitle(QStringLiteral("Plugin Manager"));
    // m_Slot stays null without a document or for an index outside the song's slots, and that null
    // tells the rest of the dialog that it has no target. The range is tested first, because the
    // index is then cut to 8 bits and used on the array.
    if (document != nullptr && slot >= 0 && slot < kMaxMixPlugins)
    {
        m_SlotIndex = static_cast<uint8_t>(slot);
        m_Slot = &document->GetSoundFile().m_MixPlugins[m_SlotIndex];
    }
    // The keys are the dialog's while it is open.
    IDocumentHost::Current().BeginInputBypass();
    BuildLayout();
    RestorePlacement();
    UpdatePluginTree(nullptr);
    OnSelectionChanged();
}

// The chooser answers true only when the slot changed, as that is when accept() ends a dialog with
// a target as accepted. Without a manager of the expected type it answers false and opens nothing.
void CSelectPluginDlg::InstallAsPluginChoice()
{
    PluginChoice::SetChooser(
        [](QWidget *parent, CModDoc &document, std::uint16_t slot)
        {
            auto *manager = dynamic_cast<PluginManager *>(IDocumentHost::Current().PluginManager());
            if (manager == nullptr || slot >= kMaxMixPlugins)
                return false;
            CSelectPluginDlg dialog(*manager, &document, slot, parent);
            return dialog.DoModal() == QDialog::Accepted;
        });
}

CSelectPluginDlg::~CSelectPluginDlg()
{
    IDocumentHost::Current().EndInputBypass();
}

// Creates the widgets first and connects them last, so no handler can meet a member that is still
// null. The layouts make the dialog the parent of the widgets, which go with it.
void CSelectPluginDlg::BuildLayout()
{
    auto *layout = new QVBoxLayout(this);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("&Filter:")));
    m_Filter = new QLineEdit;
    m_Filter->installEventFilter(this);
    filterRow->addWidget(m_Filter);
    layout->addLayout(filterRow);

    m_Tree = new QTreeWidget;
    m_Tree->setHeaderHidden(true);
    m_Tree->setRootIsDecorated(true);
    m_Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_Tree, 1);

    auto *grid = new QGridLayout;
    m_Vendor = new QLineEdit;
    m_Vendor->setReadOnly(true);
    m_Path = new QLineEdit;
    m_Path->setReadOnly(true);
    m_Tags = new QLineEdit;
    grid->addWidget(m_Vendor, 0, 0, 1, 2);
    grid->addWidget(m_Path, 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("&Tags:")), 2, 0);
    grid->addWidget(m_Tags, 2, 1);
    m_Bridge = new QCheckBox(QStringLiteral("Use Plugin &Bridge"));
    m_Share = new QCheckBox(QStringLiteral("Share Bridge between all &Instances"));
    grid->addWidget(m_Bridge, 3, 0, 1, 2);
    grid->addWidget(m_Share, 4, 0, 1, 2);
    layout->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("&New Plugin..."));
    auto *scan = new QPushButton(QStringLiteral("&Scan Folder..."));
    m_Remove = new QPushButton(QStringLiteral("&Remove"));
    m_Ok = new QPushButton(QStringLiteral("&Add to Song"));
    auto *cancel = new QPushButton(QStringLiteral("&Cancel"));
    for (QPushButton *button : {add, scan, m_Remove})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(m_Ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    if (m_Slot != nullptr)
        m_Ok->setText(QStringLiteral("&Put in FX") + SlotText(m_SlotIndex));
    m_Ok->setEnabled(m_Slot != nullptr);
    m_Ok->setDefault(true);

    connect(m_Filter, &QLineEdit::textChanged, this, [this] { UpdatePluginTree(nullptr); });
    connect(m_Tree, &QTreeWidget::currentItemChanged, this, [this] { OnSelectionChanged(); });
    // A double click on a library or on the empty-slot item works like OK. Folders are left out,
    // since a double click opens and closes them.
    connect(m_Tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item)
            {
                if (m_Slot != nullptr && item != nullptr && !item->data(0, kFolderRole).toBool())
                    accept();
            });
    // textEdited and clicked come from the user alone. setText() and setChecked() in
    // OnSelectionChanged() do not raise them, so showing a library writes nothing back to it.
    connect(m_Tags, &QLineEdit::textEdited, this, [this] { OnTagsEdited(); });
    connect(m_Bridge, &QCheckBox::clicked, this, [this] { OnBridgeBoxes(); });
    connect(m_Share, &QCheckBox::clicked, this, [this] { OnBridgeBoxes(); });
    connect(add, &QPushButton::clicked, this, [this] { OnAddPlugins(); });
    connect(scan, &QPushButton::clicked, this, [this] { OnScanFolder(); });
    connect(m_Remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(m_Ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

int CSelectPluginDlg::DoModal()
{
    return exec();
}

// The stored pointer is only compared with the manager's list, not followed, so an item whose
// library has been removed yields null.
PluginLibraryInfo *CSelectPluginDlg::SelectedLibrary() const
{
    const QTreeWidgetItem *item = m_Tree->currentItem();
    if (item == nullptr)
        return nullptr;
    auto *library = static_cast<PluginLibraryInfo *>(item->data(0, kLibraryRole).value<void *>());
    // Only a library the manager still knows.
    for (const auto &known : m_Manager.Libraries())
    {
        if (known.get() == library)
            return library;
    }
    return nullptr;
}

// Walks the whole tree, closed folders included. A null library matches the first item without a
// pointer, which is the empty-slot item at the top.
bool CSelectPluginDlg::SelectLibrary(const PluginLibraryInfo *library)
{
    for (QTreeWidgetItemIterator it(m_Tree); *it; ++it)
    {
        if ((*it)->data(0, kLibraryRole).value<void *>() == library)
        {
            m_Tree->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

// Rebuilds the tree from the manager's list and picks the item to select. requested is the library
// to prefer, such as one just added; null leaves the choice to the slot and the last used plug-in.
void CSelectPluginDlg::UpdatePluginTree(const PluginLibraryInfo *requested)
{
    // Clearing and refilling can move the current item. The flag keeps OnSelectionChanged() from
    // running on a half-built tree, and painting waits until the tree is complete.
    m_Updating = true;
    m_Tree->setUpdatesEnabled(false);
    m_Tree->clear();
    m_EmptyItem = new QTreeWidgetItem(m_Tree, QStringList{QStringLiteral("No plugin (empty slot)")});
    // Folders are created in display order but stored by category, so a library finds its folder
    // directly. The loop that sorts them uses each entry, so CategoryFolders() has to name each
    // category once.
    std::array<QTreeWidgetItem *, NumCategories> folders{};
    for (const PluginSelection::CategoryFolder &folder : PluginSelection::CategoryFolders())
    {
        auto *item = new QTreeWidgetItem(m_Tree, QStringList{Wide(folder.text)});
        item->setData(0, kFolderRole, true);
        folders[folder.category] = item;
    }

    const PluginSelection::Filter filter(FromQt(m_Filter->text()));
    const uint32_t lastId2 =
        ViewsHost::Settings() ? static_cast<uint32_t>(ViewsHost::Settings()->m_PlugSelectWindowLast.Get()) : 0;
    PluginSelection::SelectionRanker ranker(m_Slot, requested, lastId2);
    QTreeWidgetItem *chosen = m_EmptyItem;
    QTreeWidgetItem *firstShown = nullptr;
    std::set<QTreeWidgetItem *> used;
    for (const auto &library : m_Manager.Libraries())
    {
        if (!filter.Matches(*library))
            continue;
        // A category number beyond the known ones goes into the Unknown folder instead of reading
        // past the array.
        QTreeWidgetItem *folder = folders[library->category < NumCategories ? library->category : uint8_t(CategoryUnknown)];
        auto *item = new QTreeWidgetItem(folder, QStringList{Wide(PluginSelection::ItemText(*library))});
        item->setData(0, kLibraryRole, QVariant::fromValue(static_cast<void *>(library.get())));
        used.insert(folder);
        // A filter opens the folders with hits. firstShown is the first hit in the manager's
        // order, which can differ from the sorted order on screen.
        if (!filter.IsEmpty())
        {
            folder->setExpanded(true);
            if (firstShown == nullptr)
                firstShown = item;
        }
        // A later library can replace an earlier candidate, so the last true answer marks the item
        // to select.
        if (ranker.Consider(*library))
            chosen = item;
    }
    // Sorting is done inside each folder, so the folders keep their own order. Deleting an item
    // takes it out of the tree, which leaves only folders that hold libraries.
    for (QTreeWidgetItem *folder : folders)
    {
        folder->sortChildren(0, Qt::AscendingOrder);
        if (!used.count(folder))
            delete folder;
    }
    if (firstShown != nullptr)
        m_Tree->setCurrentItem(firstShown);
    m_Tree->setUpdatesEnabled(true);
    m_Updating = false;
    // The ranker's choice wins unless a filter is set and the ranker chose nothing; then the first
    // hit stays selected. With hits A and B and a slot that holds B, B is selected. If the slot's
    // plug-in is filtered out and neither hit ranks, A is.
    if (!(!filter.IsEmpty() && chosen == m_EmptyItem))
    {
        m_Tree->setCurrentItem(chosen);
        QFont bold = chosen->font(0);
        bold.setBold(true);
        chosen->setFont(0, bold);
        m_Tree->scrollToItem(chosen);
    }
    // Called directly as well, because setCurrentItem() sends no signal for an item that is
    // already current, as when the chosen item is also firstShown.
    OnSelectionChanged();
}

// Fills the detail fields from the selected library, or clears and disables them for a folder or
// the empty-slot item. m_Updating has to be reset on both ways out, or later selections would be
// ignored.
void CSelectPluginDlg::OnSelectionChanged()
{
    if (m_Updating)
        return;
    PluginLibraryInfo *library = SelectedLibrary();
    m_Updating = true;
    if (library == nullptr)
    {
        m_Vendor->clear();
        m_Path->clear();
        m_Tags->clear();
        m_Tags->setEnabled(false);
        m_Remove->setEnabled(false);
        m_Bridge->setChecked(false);
        m_Bridge->setEnabled(false);
        m_Share->setChecked(false);
        m_Share->setEnabled(false);
        m_Updating = false;
        return;
    }
    m_Vendor->setText(library->vendor.empty() ? QString()
                                               : QStringLiteral("Vendor: ") + QString::fromStdString(library->vendor));
    m_Path->setText(library->path.empty() ? QStringLiteral("Built-in plugin") : Wide(library->path));
    m_Tags->setText(Wide(library->tags));
    m_Tags->setEnabled(true);
    m_Remove->setEnabled(!library->builtIn);
    const bool bridgeAll = ViewsHost::Settings() && ViewsHost::Settings()->m_BridgeAllPlugins.Get();
    // Only VST libraries that are not built in have bridge options, so the architecture is looked
    // up for those alone. The others pass Unknown, and their Share box is held unchecked.
    const bool hasBridgeOptions = library->pluginId1 == kVstMagic && !library->builtIn;
    const PluginArchitecture architecture =
        hasBridgeOptions ? library->GetDllArchitecture() : PluginArchitecture::Unknown;
    const PluginSelection::BridgeBoxes boxes = PluginSelection::BridgeBoxesFor(
        *library, architecture, BridgeAvailable(true), BridgeAvailable(false), bridgeAll);
    m_Bridge->setEnabled(boxes.bridgeEnabled);
    m_Bridge->setChecked(boxes.bridgeChecked);
    m_Share->setEnabled(boxes.shareEnabled);
    m_Share->setChecked(hasBridgeOptions && boxes.shareChecked);
    m_Updating = false;
}

void CSelectPluginDlg::OnBridgeBoxes()
{
    PluginLibraryInfo *library = SelectedLibrary();
    if (library == nullptr || m_Updating)
        return;
    // A disabled box shows a state that was decided for the user, so it is not stored as the
    // user's own choice.
    if (m_Bridge->isEnabled())
        library->useBridge = m_Bridge->isChecked();
    m_Share->setEnabled(m_Bridge->isChecked());
    library->shareBridgeInstance = m_Share->isChecked();
    m_Manager.StoreInCache(*library);
    // On disk at once, as a changed list is: a program that ends without its clean exit keeps the choice.
    m_Manager.ListChanged();
}

void CSelectPluginDlg::OnTagsEdited()
{
    if (PluginLibraryInfo *library = SelectedLibrary(); library != nullptr && !m_Updating)
        library->tags = FromQt(m_Tags->text());
}

bool CSelectPluginDlg::CheckKnownProblems(PluginLibraryInfo &library)
{
    return CheckKnownPluginProblems(m_Manager, library, this);
}

void CSelectPluginDlg::FillWaitingSlots(const std::vector<PluginLibraryInfo *> &libraries)
{
    FillWaitingPluginSlots(m_Manager, libraries);
}

// Registers the picked files one by one; a file that gives no library is passed over. A library
// has to pass the known-problem check before it fills waiting slots, and a refused one leaves the
// list again. The last accepted one becomes the selection.
void CSelectPluginDlg::OnAddPlugins()
{
    AppSettings *settings = ViewsHost::Settings();
    FileDialogBuilder dialog;
    dialog.AllowMultiSelect().DefaultExtension(u"so").ExtensionFilter(u"VST Plugins|*.so||");
    if (settings != nullptr)
        dialog.WorkingDirectory(settings->m_PluginsFolder.GetWorking().ToWide());
    // The dialog puts each place before those it has: the last added comes first.
    const std::vector<zik::FilePath> usual = UsualPluginFolders();
    for (auto folder = usual.rbegin(); folder != usual.rend(); ++folder)
        dialog.AddPlace(folder->ToWide());
    if (!dialog.Show(this))
        return;
    if (settings != nullptr)
        settings->m_PluginsFolder.SetWorking(zik::FilePath(dialog.GetWorkingDirectory()), false);
    bool registered = false;
    PluginLibraryInfo *lastAccepted = nullptr;
    for (const zik::ustring &file : dialog.GetFilenames())
    {
        PluginLibraryInfo *library = m_Manager.RegisterLibrary(zik::FilePath(file), {}, false);
        if (library == nullptr)
            continue;
        registered = true;
        if (CheckKnownProblems(*library))
        {
            lastAccepted = library;
            FillWaitingSlots({library});
        }
        else
        {
            m_Manager.RemoveLibrary(library);
        }
    }
    if (lastAccepted != nullptr)
        m_Manager.ListChanged();
    // registered is also true for a library the user then declined, so declining shows no error.
    // The message appears when not one file could be registered.
    if (!registered)
    {
        MessageReport::Error(u"At least one selected file was not a valid VST Plugin.", this);
        return;
    }
    UpdatePluginTree(lastAccepted);
}

// Starts in the last used folder, else in the first usual plug-in folder. Of the newly accepted
// libraries the last one is selected; when there are none, the ranking decides as usual.
void CSelectPluginDlg::OnScanFolder()
{
    AppSettings *settings = ViewsHost::Settings();
    FolderDialogBuilder dialog;
    dialog.Title(u"Select a folder that should be scanned for VST plugins (including sub-folders)");
    zik::FilePath start = settings != nullptr ? settings->m_PluginsFolder.GetWorking() : zik::FilePath();
    // Plug-ins live in several folders on Linux: each one there is a shortcut away.
    const std::vector<zik::FilePath> usual = UsualPluginFolders();
    for (const zik::FilePath &folder : usual)
        dialog.AddPlace(folder.ToWide());
    // Where the system keeps its plug-ins, when the user has not been anywhere yet.
    if (start.empty() && !usual.empty())
        start = usual.front();
    dialog.DefaultFolder(start.ToWide());
    if (!dialog.Show(this))
        return;
    if (settings != nullptr)
        settings->m_PluginsFolder.SetWorking(zik::FilePath(dialog.GetDirectory()), false);
    // The libraries new to the list pass the known-problem check before the scan tells its count.
    std::vector<PluginLibraryInfo *> accepted;
    ScanPluginFoldersForUser(m_Manager, {zik::FilePath(dialog.GetDirectory())}, this, &accepted);
    UpdatePluginTree(accepted.empty() ? nullptr : accepted.back());
}

// Takes the selected library out of the list, after a question when open songs use it. Built-in
// libraries stay.
void CSelectPluginDlg::OnRemove()
{
    PluginLibraryInfo *library = SelectedLibrary();
    QTreeWidgetItem *item = m_Tree->currentItem();
    if (library == nullptr || library->builtIn)
        return;
    // One click would take the plug-in out of every song that plays it: asked first. The songs keep its settings.
    if (const std::size_t used = PluginManager::InstancesInUse(*library); used > 0)
    {
        const zik::ustring question = zik::FormatPlaceholders(
            u"The plugin \"%1\" is used in %2 plugin slot%3 of the open songs. They keep its settings, but it no "
            u"longer plays there.\n\nRemove it from the list anyway?",
            PluginSelection::ItemText(*library), zik::ToText(static_cast<uint32_t>(used)), used == 1 ? u"" : u"s");
        if (MessageReport::Confirm(question, false, true, this) != 0)
            return;
    }
    // Read before the removal, because the library must not be touched once RemoveLibrary() has
    // succeeded.
    const bool inUse = library->instances.first != nullptr;
    if (m_Manager.RemoveLibrary(library))
    {
        // The pointer stored in the item leads nowhere now, so the item goes at once.
        delete item;
        m_Manager.ListChanged();
        if (inUse)
            UpdateSongsViews();
    }
    OnSelectionChanged();
}

// The hint has nothing above 0x2B0, where PutIntoSlot() adds a slot number: the lost instances may
// have been in several slots.
void CSelectPluginDlg::UpdateSongsViews()
{
    if (!DocumentSystem::IsStarted())
        return;
    for (CModDoc *document : DocumentSystem::Template().Documents())
        document->UpdateAllViews(nullptr, UpdateHint(0x2B0), nullptr);
}

// Needs m_Slot, which accept() tests first. A null library, as for the empty-slot item, empties
// the slot.
bool CSelectPluginDlg::PutIntoSlot()
{
    PluginLibraryInfo *library = SelectedLibrary();
    const PluginSelection::PutResult result = PluginSelection::PutIntoSlot(
        *m_Slot, library, m_Document ? &m_Document->GetSoundFile() : nullptr, &m_Manager);
    if (!result.changed)
        return false;
    // An instrument plug-in gets an instrument in the song, unless one is already assigned to the
    // slot; 0xFFFF is the answer for none.
    if (result.instance != nullptr && result.instance->IsInstrument() && m_Document != nullptr &&
        m_Document->FindInstrumentForPlugin(m_SlotIndex) == 0xFFFF)
        m_Document->AddInstrumentForPlugin(m_SlotIndex);
    // A slot left with id 0 does not overwrite the remembered plug-in, which the ranker falls back
    // on next time.
    if (m_Slot->info.pluginId2 != 0 && ViewsHost::Settings() != nullptr)
        ViewsHost::Settings()->m_PlugSelectWindowLast = static_cast<int32_t>(m_Slot->info.pluginId2);
    // The slot number plus one goes above the low ten bits, which hold 0x2B0 (688): slot 0 gives
    // 1024 + 688 = 1712, slot 3 gives 4096 + 688 = 4784.
    if (m_Document != nullptr)
        m_Document->UpdateAllViews(nullptr, UpdateHint((uint32_t(m_SlotIndex) + 1) * 1024 + 0x2B0), nullptr);
    return true;
}

// With a target the result follows the slot, not the button. The base class's reject() is called
// here, since the dialog's own would save the placement a second time.
void CSelectPluginDlg::accept()
{
    if (m_Slot == nullptr)
    {
        QDialog::accept();
        return;
    }
    SavePlacement();
    m_Changed = PutIntoSlot();
    if (m_Changed)
        QDialog::accept();
    else
        QDialog::reject();
}

void CSelectPluginDlg::reject()
{
    SavePlacement();
    QDialog::reject();
}

// Keeps the frame relative to the parent and scaled to 96 dpi, so it still fits after the main
// window has moved or the screen scaling has changed. RestorePlacement() undoes the steps in
// reverse order: it scales first and then maps to the screen.
void CSelectPluginDlg::SavePlacement()
{
    AppSettings *settings = ViewsHost::Settings();
    if (settings == nullptr)
        return;
    const int dpi = ViewsHost::DpiX(this);
    QRect frame = geometry();
    if (parentWidget() != nullptr)
        frame.moveTopLeft(parentWidget()->mapFromGlobal(frame.topLeft()));
    settings->m_PlugSelectWindowX = ViewsHost::ScaleTo96(frame.x(), dpi);
    settings->m_PlugSelectWindowY = ViewsHost::ScaleTo96(frame.y(), dpi);
    settings->m_PlugSelectWindowWidth = ViewsHost::ScaleTo96(frame.width(), dpi);
    settings->m_PlugSelectWindowHeight = ViewsHost::ScaleTo96(frame.height(), dpi);
}

void CSelectPluginDlg::RestorePlacement()
{
    AppSettings *settings = ViewsHost::Settings();
    if (settings == nullptr)
        return;
    const int dpi = ViewsHost::DpiX(this);
    QRect frame(ViewsHost::ScaleFrom96(settings->m_PlugSelectWindowX, dpi),
                ViewsHost::ScaleFrom96(settings->m_PlugSelectWindowY, dpi),
                ViewsHost::ScaleFrom96(settings->m_PlugSelectWindowWidth, dpi),
                ViewsHost::ScaleFrom96(settings->m_PlugSelectWindowHeight, dpi));
    if (parentWidget() != nullptr)
        frame.moveTopLeft(parentWidget()->mapToGlobal(frame.topLeft()));
    setGeometry(frame);
}

// Up and Down in the filter field move the tree selection, so the user can type and choose without
// changing the focus. Returning true keeps the key from the line edit.
bool CSelectPluginDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_Filter && event->type() == QEvent::KeyPress)
    {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down)
        {
            MoveSelection(key == Qt::Key_Down);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// itemBelow() and itemAbove() follow the visible rows, so libraries in closed folders are passed
// over, and folder rows are skipped. With the rows empty item, open folder, library A, Down from
// the empty item lands on A. At either end the loop runs out and the selection stays.
void CSelectPluginDlg::MoveSelection(bool down)
{
    QTreeWidgetItem *item = m_Tree->currentItem();
    if (item == nullptr)
        item = m_Tree->topLevelItem(0);
    if (item == nullptr)
        return;
    for (QTreeWidgetItem *next = down ? m_Tree->itemBelow(item) : m_Tree->itemAbove(item); next != nullptr;
         next = down ? m_Tree->itemBelow(next) : m_Tree->itemAbove(next))
    {
        if (!next->data(0, kFolderRole).toBool())
        {
            m_Tree->setCurrentItem(next);
            return;
        }
    }
}
