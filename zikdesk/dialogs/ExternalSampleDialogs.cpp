/*
 * Runs the two modal dialogs that settle samples stored outside the module, working directly on
 * the CSoundFile of the document passed in. Run fills the list first and only then decides whether
 * to open the window. Rows carry their sample slot in kSlotRole, through which the handlers find
 * the sample again. In the first dialog, picking a file and scanning a folder both go through
 * ReloadSample and then FillList, which closes the dialog once its list is empty. In the second,
 * the check marks select what ApplyAction embeds or saves.
 */
#include "zikdesk/dialogs/ExternalSampleDialogs.h"

#include "common/Charset.h"
#include "common/FilePath.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/WaitCursor.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>

namespace
{

// Row numbers differ from slot numbers because samples that need no attention are skipped, so the
// slot is stored with column 0 of the row.
constexpr int kSlotRole = Qt::UserRole;

QString ToQ(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

// Milliseconds of the steady clock, which changes to the system time do not move. The cut to 32
// bits makes the value wrap to 0 after about 49.7 days, so callers may compare only differences
// and must expect a smaller value.
std::uint32_t SteadyTicks()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Holds the one clock shared by all scans. Being a local static, it is built on first use, so
// SetTickSource can replace it at any time.
std::function<std::uint32_t()> &TickSource()
{
    static std::function<std::uint32_t()> ticks = SteadyTicks;
    return ticks;
}

// "03: name": the slot with at least two digits, then the sample's name.
QString SampleLabel(const CSoundFile &song, SAMPLEINDEX slot)
{
    // A 16-bit slot gives at most "65535: ", which fits with its terminator. Slot 3 becomes "03: "
    // and slot 123 becomes "123: ".
    char number[16];
    std::snprintf(number, sizeof(number), "%02u: ", static_cast<unsigned>(slot));
    const auto &field = song.m_SampleNames[slot];
    // The name field is an array of fixed size that may be filled to its last character with no
    // terminator, so the search for the end stops at the field's size.
    const std::string name(field.data(), strnlen(field.data(), field.size()));
    return QString::fromLatin1(number) + ToQ(zik::ToWide(zik::Charset::Locale, name));
}

QTreeWidget *MakeList(QWidget *parent, const QStringList &titles, const std::vector<int> &widths)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QStringLiteral("list"));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The labels create the columns, so they must be set before the widths below can apply to
    // them.
    list->setHeaderLabels(titles);
    for (std::size_t i = 0; i < widths.size(); i++)
        list->setColumnWidth(static_cast<int>(i), widths[i]);
    return list;
}

zik::FilePath NamePart(const zik::ustring &path)
{
    return zik::FilePath(path).NamePart();
}

// The document's file name for the window titles.
QString DocumentFileName(const CModDoc &document)
{
    return ToQ(document.GetPathName().NamePart().ToWide());
}

} // namespace

// ---- Missing samples --------------------------------------------------------------------------------------------

void MissingExternalSamplesDlg::SetTickSource(std::function<std::uint32_t()> ticks)
{
    // An empty function brings the steady clock back, so the stored clock can always be called.
    TickSource() = ticks ? std::move(ticks) : SteadyTicks;
}

MissingExternalSamplesDlg::MissingExternalSamplesDlg(CModDoc &document, QWidget *parent)
    : ResizableDialog(parent), m_Document(document), m_SndFile(document.GetSoundFile())
{
    setWindowTitle(QStringLiteral("Missing External Samples - ") + DocumentFileName(document));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("The following external samples could not be found.\nDouble-click an entry to set its new file "
                       "location.\nClick \"Scan Folder\" to search for matching filenames of all missing samples in a "
                       "folder."),
        this));
    m_List = MakeList(this, {QStringLiteral("Sample"), QStringLiteral("External Filename")}, {128, 308});
    layout->addWidget(m_List, 1);
    auto *buttons = new QHBoxLayout;
    m_Scan = new QPushButton(QStringLiteral("&Scan Folder..."), this);
    m_Status = new QLabel(this);
    m_OK = new QPushButton(QStringLiteral("&OK"), this);
    m_OK->setDefault(true);
    buttons->addWidget(m_Scan);
    buttons->addWidget(m_Status, 1);
    buttons->addWidget(m_OK);
    layout->addLayout(buttons);

    connect(m_List, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) { OnListDoubleClick(item); });
    connect(m_Scan, &QPushButton::clicked, this, [this] { OnScanFolder(); });
    connect(m_OK, &QPushButton::clicked, this, &QDialog::accept);
    resize(632, 370);
}

// With nothing missing, FillList has already called accept on the hidden dialog. The count is
// tested again here because exec would otherwise open an empty window.
int MissingExternalSamplesDlg::Run()
{
    FillList();
    if (m_List->topLevelItemCount() == 0)
        return QDialog::Accepted;
    return exec();
}

// Judges by what is in memory: the slot is marked external but holds no sample data. Whether the
// file exists now is not looked at, so a file that has come back still counts as missing until it
// is loaded.
bool MissingExternalSamplesDlg::IsMissing(SAMPLEINDEX slot) const
{
    const Sample &sample = m_SndFile.m_Samples[slot];
    return (sample.m_Flags & SampleFlag::External) && !sample.HasData();
}

void MissingExternalSamplesDlg::FillList()
{
    m_List->setUpdatesEnabled(false);
    m_List->clear();
    // Slots count from 1. The second limit keeps the index below kMaxSamples whatever number of
    // samples the song reports.
    for (SAMPLEINDEX slot = 1; slot <= m_SndFile.GetNumSamples() && slot < kMaxSamples; slot++)
    {
        if (!IsMissing(slot))
            continue;
        auto *item = new QTreeWidgetItem(m_List);
        item->setText(0, SampleLabel(m_SndFile, slot));
        item->setText(1, ToQ(m_SndFile.GetExternalSamplePath(slot)));
        item->setData(0, kSlotRole, slot);
    }
    m_List->setUpdatesEnabled(true);
    // Nothing missing any more: the dialog has done its work.
    if (m_List->topLevelItemCount() == 0)
        accept();
}

void MissingExternalSamplesDlg::OnListDoubleClick(QTreeWidgetItem *item)
{
    // A call without a row falls back to the current one, and does nothing when there is none.
    if (item == nullptr)
        item = m_List->currentItem();
    if (item == nullptr)
        return;
    // The slot is read out before anything else because FillList at the end deletes every row,
    // this item included.
    const auto slot = static_cast<SAMPLEINDEX>(item->data(0, kSlotRole).toUInt());
    const DocumentSettings settings = m_Document.Host().Settings();
    const zik::ustring stored = m_SndFile.GetExternalSamplePath(slot);

    FileDialogBuilder dialog;
    dialog.Load().ExtensionFilter(u"All Samples|*.wav;*.flac|All files(*.*)|*.*||");
    if (settings.previewInFileDialogs)
        dialog.EnableAudioPreview();
    // A stored path lets the dialog start from the old name; without one it starts in the samples
    // directory of the settings.
    if (!stored.empty())
        dialog.DefaultFilename(stored);
    else
        dialog.WorkingDirectory(settings.samplesDirectory.ToWide());
    // Cancelling leaves the sample, the samples directory and the list as they were.
    if (!dialog.Show(this))
        return;

    m_Document.Host().SetSamplesDirectory(zik::FilePath(dialog.GetFirstFile()).FolderPart());
    ReloadSample(slot, dialog.GetFirstFile());
    m_Document.UpdateAllViews(nullptr, UpdateHint::ForSample(slot).With(UpdateHint::SampleInfo | UpdateHint::SampleData |
                                                                        UpdateHint::SampleNames));
    FillList();
}

void MissingExternalSamplesDlg::OnScanFolder()
{
    // A second call can arrive while the first is still in its loop below, since that loop
    // dispatches pending events. It only clears the flag and returns; the outer call then leaves
    // its loop and does the tidying up.
    if (m_Scanning)
    {
        // The button reads "Cancel" while scanning; the scan stops at its next check.
        m_Scanning = false;
        return;
    }
    const DocumentSettings settings = m_Document.Host().Settings();
    FolderDialogBuilder folderDialog;
    folderDialog.Title(u"Select a folder to search for missing samples...")
        .DefaultFolder(settings.samplesDirectory.ToWide());
    if (!folderDialog.Show(this))
        return;
    const zik::ustring folder = folderDialog.GetDirectory();
    m_Document.Host().SetSamplesDirectory(zik::FilePath(folder));
    // The filter lets every name through because the wanted names differ from slot to slot and are
    // compared in the loop.
    DirectoryWalker walker(folder, DirectoryWalker::Files | DirectoryWalker::Recursive, u"*.*");

    m_Scanning = true;
    m_Scan->setText(QStringLiteral("&Cancel"));
    // Without this, a click on OK during the event dispatch would close the dialog under the
    // running scan.
    m_OK->setEnabled(false);
    std::uint32_t relocated = 0;
    {
        WaitCursor wait;
        std::uint32_t lastUpdate = TickSource()();
        bool pending = true;
        zik::ustring file;
        bool more = walker.Next(file);
        while (more && m_Scanning && pending)
        {
            // Turns true again as soon as a missing slot is found that wants another name than
            // this file's. If none is, the walk ends early instead of reading the rest of the
            // tree.
            pending = false;
            const zik::FilePath fileName = NamePart(file);
            for (SAMPLEINDEX slot = 1; slot <= m_SndFile.GetNumSamples() && slot < kMaxSamples; slot++)
            {
                if (!IsMissing(slot))
                    continue;
                const zik::FilePath wanted = NamePart(m_SndFile.GetExternalSamplePath(slot));
                // Folders and case are ignored: a sample stored as "Kick" is matched by "KICK"
                // anywhere below the chosen folder. The loop goes on after a match, so one file
                // can fill several slots that want the same name.
                if (zik::LowerText(fileName.ToWide()) != zik::LowerText(wanted.ToWide()))
                {
                    pending = true;
                    continue;
                }
                // Counts slots, not files: one file loaded into two slots adds 2. A slot that now
                // has its data is skipped for later files, so the first loadable match in walk
                // order wins.
                if (ReloadSample(slot, file))
                    relocated++;
            }
            const std::uint32_t now = TickSource()();
            // Limits repainting to once in more than 100 ms: after an update at 1000, a file at
            // 1100 shows nothing and one at 1101 does. The second test forces an update when the
            // clock value has wrapped or a replaced clock runs backwards.
            if (now - lastUpdate > 100 || now < lastUpdate)
            {
                lastUpdate = now;
                m_Status->setText(ToQ(file));
                // Lets the window repaint and a click on "Cancel" arrive.
                Util::DispatchPendingMessages();
            }
            more = walker.Next(file);
        }
    }
    m_OK->setEnabled(true);
    m_Scan->setText(QStringLiteral("&Scan Folder..."));
    // The views are told once after the whole scan, not for each sample loaded.
    m_Document.UpdateAllViews(nullptr, UpdateHint::ForSample(0).With(UpdateHint::SampleInfo | UpdateHint::SampleData |
                                                                     UpdateHint::SampleNames));
    m_Status->setText(relocated != 0 ? QStringLiteral("%1 sample paths were relocated.").arg(relocated)
                                     : QStringLiteral("No matching sample names found."));
    // A scan that ran to its end still has the flag set; left so, the next click on the button
    // would be taken for a cancel.
    m_Scanning = false;
    FillList();
}

bool MissingExternalSamplesDlg::ReloadSample(SAMPLEINDEX slot, const zik::ustring &path)
{
    SampleUndo &undo = m_Document.GetSampleUndo();
    // The undo step has to be taken before loading, while the slot still holds its old contents.
    // When it cannot be made, the load goes ahead without one.
    const bool saved = undo.PrepareUndo(slot, SampleUndoType::Replace, "Replace", 0, 0);
    if (saved)
        undo.ClearBuffer(UndoList::Redo, slot);
    // Read before the load, so that the comparison further down sees the path the slot had until
    // now.
    const zik::ustring oldPath = m_SndFile.GetExternalSamplePath(slot);

    // The dialog says itself what failed; the loader's own messages would only repeat it.
    const std::size_t logSize = m_Document.GetLog().size();
    const int logMode = m_Document.GetLogMode();
    m_Document.SetLogMode(1);
    const bool loaded = m_SndFile.ReloadExternalSample(slot, zik::FilePath(path));
    // Cuts off whatever the load added and keeps the messages that were there before it. The log
    // mode is put back on success and failure alike.
    m_Document.TruncateLog(logSize);
    m_Document.SetLogMode(logMode);

    if (loaded)
    {
        // Loading from the path already stored brings back what the module refers to anyway, so
        // only a different path marks the document as modified.
        if (path != oldPath)
            m_Document.SetModified();
        return true;
    }
    MessageReport::Information(u"Unable to load sample:\n" + path);
    // Only a step made above may be removed; without the test, a failed PrepareUndo would cost the
    // user an older step of this slot.
    if (saved)
        undo.RemoveLastUndoStep(slot);
    return false;
}

// ---- Modified samples -------------------------------------------------------------------------------------------

ModifiedExternalSamplesDlg::ModifiedExternalSamplesDlg(CModDoc &document, QWidget *parent)
    : ResizableDialog(parent), m_Document(document), m_SndFile(document.GetSoundFile())
{
    setWindowTitle(QStringLiteral("Modified External Samples - ") + DocumentFileName(document));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("The following external samples have been modified or are missing on disk.\nYou can either "
                       "update the external file or choose to embed them in the module instead.\nCheck the samples "
                       "to which you would like to apply this action."),
        this));
    m_List = MakeList(this, {QStringLiteral("Sample"), QStringLiteral("Status"), QStringLiteral("External Filename")},
                      {120, 54, 262});
    layout->addWidget(m_List, 1);
    auto *buttons = new QHBoxLayout;
    m_SelectAll = new QCheckBox(QStringLiteral("Select / Deselect &All"), this);
    m_Embed = new QPushButton(QStringLiteral("&Embed Selected"), this);
    m_Embed->setDefault(true);
    m_Save = new QPushButton(QStringLiteral("&Save Selected"), this);
    auto *cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    buttons->addWidget(m_SelectAll);
    buttons->addStretch(1);
    buttons->addWidget(m_Embed);
    buttons->addWidget(m_Save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // The clicked signal comes only from the user, so the setChecked call in FillList does not run
    // OnSelectAll.
    connect(m_SelectAll, &QCheckBox::clicked, this, [this](bool checked) { OnSelectAll(checked); });
    connect(m_List, &QTreeWidget::itemChanged, this, [this] { OnItemChanged(); });
    connect(m_Embed, &QPushButton::clicked, this, [this] { ApplyAction(Action::Embed); });
    connect(m_Save, &QPushButton::clicked, this, [this] { ApplyAction(Action::Save); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(632, 370);
}

int ModifiedExternalSamplesDlg::Run()
{
    FillList();
    if (m_List->topLevelItemCount() == 0)
        return QDialog::Accepted;
    return exec();
}

void ModifiedExternalSamplesDlg::FillList()
{
    // Setting texts and check marks emits itemChanged for each row. Blocked here, OnItemChanged
    // runs once at the end and not on half-built lists.
    const QSignalBlocker quiet(m_List);
    m_List->setUpdatesEnabled(false);
    m_List->clear();
    for (SAMPLEINDEX slot = 1; slot <= m_SndFile.GetNumSamples() && slot < kMaxSamples; slot++)
    {
        const Sample &sample = m_SndFile.m_Samples[slot];
        if (!(sample.m_Flags & SampleFlag::External))
            continue;
        const zik::ustring path = m_SndFile.GetExternalSamplePath(slot);
        QString status;
        // An edit takes precedence over the disk: a changed sample whose file is also gone reads
        // "modified". The file is looked up only for unchanged samples, and one that is unchanged
        // and present gets no row.
        if (sample.m_Flags & SampleFlag::Modified)
            status = QStringLiteral("modified");
        else if (!zik::FilePath(path).IsFile())
            status = QStringLiteral("missing");
        else
            continue;
        auto *item = new QTreeWidgetItem(m_List);
        item->setText(0, SampleLabel(m_SndFile, slot));
        item->setText(1, status);
        item->setText(2, ToQ(path));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Rows start checked, so the default button acts on all of them unless the user takes some
        // out.
        item->setCheckState(0, Qt::Checked);
        item->setData(0, kSlotRole, slot);
    }
    m_List->setUpdatesEnabled(true);
    m_SelectAll->setChecked(true);
    OnItemChanged();
    if (m_List->topLevelItemCount() == 0)
        accept();
}

void ModifiedExternalSamplesDlg::OnSelectAll(bool checked)
{
    for (int i = 0; i < m_List->topLevelItemCount(); i++)
        m_List->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    // Each row that changed has already triggered this through itemChanged; the call here covers
    // the case where no row changed.
    OnItemChanged();
}

void ModifiedExternalSamplesDlg::OnItemChanged()
{
    int checked = 0;
    const int rows = m_List->topLevelItemCount();
    for (int i = 0; i < rows; i++)
        checked += m_List->topLevelItem(i)->checkState(0) == Qt::Checked ? 1 : 0;
    // Tested first, so an empty list reads "All". With three rows, 3 checked gives "All", 1 or 2
    // "Selected" and 0 "None".
    if (checked == rows)
    {
        m_Embed->setText(QStringLiteral("&Embed All"));
        m_Save->setText(QStringLiteral("&Save All"));
    }
    else if (checked > 0)
    {
        m_Embed->setText(QStringLiteral("&Embed Selected"));
        m_Save->setText(QStringLiteral("&Save Selected"));
    }
    else
    {
        m_Embed->setText(QStringLiteral("&Embed None"));
        m_Save->setText(QStringLiteral("&Save None"));
    }
}

// Applies one action to the checked rows and then ends the dialog. Unchecked rows are left alone
// and do not count as failures, so with none checked the dialog is simply accepted.
void ModifiedExternalSamplesDlg::ApplyAction(Action action)
{
    ScopedLogCapture capture(m_Document, u"Modified Samples", this, true);
    if (m_List->topLevelItemCount() == 0)
    {
        accept();
        return;
    }
    bool allWell = true;
    for (int i = 0; i < m_List->topLevelItemCount(); i++)
    {
        const QTreeWidgetItem *item = m_List->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        const auto slot = static_cast<SAMPLEINDEX>(item->data(0, kSlotRole).toUInt());
        if (action == Action::Embed)
        {
            // Clearing the flag is all that embedding takes here: the sample data is already in
            // memory, and the slot no longer counts as external.
            m_SndFile.m_Samples[slot].m_Flags &= ~SampleFlag::External;
            m_Document.SetModified();
        }
        else if (!m_Document.SaveExternalSample(slot))
        {
            // A failed write does not stop the loop. If the second of three fails, the first and
            // third are still written, and the dialog then ends as rejected.
            allWell = false;
        }
    }
    if (allWell)
        accept();
    else
        reject();
}
