// The tuning dialog's "Load..." and "Save As...": tunings and collections in, the active tuning or every tuning
// of the active collection out.

#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/tuning/TuningDialog.h"
#include "zikdesk/tuning/TuningFiles.h"
#include "zikdesk/views/ViewsHost.h"

namespace
{
// Without a settings object the path is empty, so the file dialogs get no start folder.
zik::FilePath TuningsFolder()
{
    const AppSettings *settings = ViewsHost::Settings();
    return settings ? settings->m_TuningsFolder.GetWorking() : zik::FilePath();
}

void SetTuningsFolder(const zik::FilePath &folder)
{
    if (AppSettings *settings = ViewsHost::Settings())
        settings->m_TuningsFolder.SetWorking(folder, false);
}

} // namespace

// Lets the user pick several files and imports them one after another. A single tuning joins the
// song's collection, while a collection file becomes a read-only collection owned by the dialog.
// Notices appear while the loop runs; failure lines are gathered and shown once at the end.
void CTuningDialog::OnImport()
{
    FileDialogBuilder dialog;
    dialog.Load()
        .AllowMultiSelect()
        .ExtensionFilter(u"Tuning files (*.tun, *.tc, *.scl)|*.tun;*.tc;*.scl|")
        .WorkingDirectory(TuningsFolder().ToWide());
    if (!dialog.Show(this))
        return;
    // Stored only after a confirmed choice, so cancelling leaves the remembered folder as it was.
    SetTuningsFolder(dialog.GetWorkingDirectory());

    TuningCollection &song = SongCollection();
    zik::ustring report;
    for (const zik::ustring &file : dialog.GetFilenames())
    {
        TuningFiles::ImportOutcome outcome = TuningFiles::ImportFile(zik::FilePath(file), song, CSoundFile::GetNoteNames());
        if (!outcome.notice.empty())
        {
            if (outcome.noticeIsInformation)
                MessageReport::Information(outcome.notice, this);
            else
                MessageReport::Notification(outcome.notice);
        }
        // The song's collection already owns the new tuning here; the dialog marks the change,
        // makes the tuning active and appends a tree item.
        if (outcome.addedTuning)
        {
            SetModified(&song);
            m_ActiveTuning = outcome.addedTuning;
            AddTuningItem(outcome.addedTuning, m_Tree->GetItem({nullptr, &song}), nullptr);
        }
        else if (outcome.collection)
        {
            // The raw pointer is taken before the move empties outcome.collection. It is the key
            // for the name and path maps, which must be filled before AddCollectionItem, because
            // that builds the label from them.
            TuningCollection *collection = outcome.collection.get();
            m_Collections.push_back(collection);
            m_LoadedCollections.push_back(std::move(outcome.collection));
            m_CollectionNames[collection] = outcome.collectionName;
            m_CollectionPaths[collection] = outcome.collectionPath;
            AddCollectionItem(collection);
        }
        report += outcome.reportLine;
    }
    if (!report.empty())
        MessageReport::Information(report);
    // The active tuning is now the last one added, or the earlier choice if none was. Its
    // collection is looked up again, since a tuning imported into the song may have replaced one
    // from a loaded collection.
    m_ActiveCollection = m_ActiveTuning ? FindCollection(m_ActiveTuning) : m_ActiveCollection;
    UpdateView(HintAll);
}

// The active tuning takes precedence; a whole collection is written only when no tuning is active.
// Cancelling either dialog returns without an error message.
void CTuningDialog::OnExport()
{
    if (!m_ActiveTuning && !m_ActiveCollection)
    {
        MessageReport::Information(u"Operation failed - No tuning file selected.", this);
        return;
    }
    bool failed = false;
    if (m_ActiveTuning)
    {
        // Compared with 2 below, the second filter entry (Scala); other values write the .tun
        // format.
        int filterIndex = 0;
        FileDialogBuilder dialog;
        dialog.Save()
            .DefaultExtension(u"tun")
            .ExtensionFilter(u"Tuning files (*.tun)|*.tun|Scala scale (*.scl)|*.scl|")
            .WorkingDirectory(TuningsFolder().ToWide())
            .FilterIndex(&filterIndex);
        if (!dialog.Show(this))
            return;
        const zik::FilePath path(dialog.GetFirstFile());
        // Declared outside the block so that the wait cursor is gone before a message box opens.
        bool written = false;
        {
            WaitCursor wait;
            // The chosen filter decides the format, whatever extension was typed.
            written = filterIndex == 2 ? TuningFiles::ExportScala(*m_ActiveTuning, path)
                                       : TuningFiles::ExportTuning(*m_ActiveTuning, path);
        }
        failed = !written;
        if (written && filterIndex == 2 && m_ActiveTuning->GetType() == TuningType::General)
        {
            MessageReport::WarningWithCaption(
                u"The Scala SCL file format does not contain enough information to represent General Tunings "
                u"without data loss.\n\nQuaviro exported as much information as possible, but other software as "
                u"well as Quaviro itself will not be able to re-import the just exported Scala SCL in a way that "
                u"resambles the original data completely.\n\nPlease consider additionally exporting the Tuning as "
                u"an Quaviro .tun file.",
                u"Tuning - Incompatible export", this);
        }
    }
    else
    {
        FileDialogBuilder dialog;
        // The suggested name is a pattern with placeholders for number and name, and what the user
        // confirms is expanded once per tuning. A collection without a stored path or name gets an
        // empty one from the map, and the pattern leaves that part out.
        dialog.Save()
            .DefaultExtension(u"tun")
            .ExtensionFilter(u"multiple Tuning files (.tun)|*.tun|")
            .WorkingDirectory(TuningsFolder().ToWide())
            .DefaultFilename(TuningFiles::CollectionExportPattern(m_CollectionPaths[m_ActiveCollection],
                                                                  m_CollectionNames[m_ActiveCollection]));
        if (!dialog.Show(this))
            return;
        WaitCursor wait;
        // Writing goes on after a failed tuning, so one error message can stand for several
        // failures and the other files remain.
        failed = !TuningFiles::ExportCollection(*m_ActiveCollection, dialog.GetFirstFile());
    }
    if (failed)
        MessageReport::ErrorWithCaption(u"Export failed", u"Error!", this);
}
