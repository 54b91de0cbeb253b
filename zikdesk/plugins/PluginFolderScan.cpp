#include "zikdesk/plugins/PluginFolderScan.h"

#include "common/NumberText.h"
#include "plugins/PluginManager.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/dialogs/MessageReport.h"
#include "zikdesk/dialogs/ProgressDialog.h"

#include <QWidget>

#include <algorithm>
#include <set>

namespace
{

class ScanDialog final : public CProgressDialog
{
public:
    ScanDialog(PluginManager &manager, const zik::FilePath &folder, QWidget *owner)
        : CProgressDialog(owner), m_Manager(manager), m_Folder(folder)
    {
        setWindowTitle(QStringLiteral("Scanning Plugins..."));
        for (const auto &library : m_Manager.Libraries())
            m_Before.insert(library.get());
    }

    void Run() override
    {
        // The walk's own filter would hide the subfolders too: every file is looked at and its ending compared.
        DirectoryWalker walker(m_Folder.ToWide(), DirectoryWalker::Files | DirectoryWalker::Recursive);
        zik::ustring path;
        while (!IsAborted() && walker.Next(path))
        {
            if (!DirectoryWalker::MatchesFilter(zik::FilePath(path).NamePart().ToWide(), u"*.so"))
                continue;
            SetText(QStringLiteral("Scanning Plugin...\n") + QString::fromStdU16String(path));
            Util::DispatchPendingMessages();
            if (IsAborted())
                break;
            if (PluginLibraryInfo *library = m_Manager.RegisterLibrary(zik::FilePath(path), {}, false))
            {
                found++;
                if (!m_Before.count(library) && std::find(added.begin(), added.end(), library) == added.end())
                    added.push_back(library);
            }
        }
        done(IsAborted() ? Rejected : Accepted);
    }

    int found = 0;
    std::vector<PluginLibraryInfo *> added;

private:
    PluginManager &m_Manager;
    // The libraries listed before the walk: finding one of them again adds nothing.
    std::set<const PluginLibraryInfo *> m_Before;
    zik::FilePath m_Folder;
};

} // namespace

int ScanPluginFolder(PluginManager &manager, const zik::FilePath &folder, QWidget *owner,
                     const std::function<bool(PluginLibraryInfo &)> &accept, std::vector<PluginLibraryInfo *> *accepted)
{
    ScanDialog dialog(manager, folder, owner);
    if (owner != nullptr)
    {
        dialog.adjustSize();
        dialog.move(owner->geometry().center() - dialog.rect().center());
    }
    dialog.exec();
    if (accepted != nullptr)
        accepted->clear();
    // The questions come after the walk, over the owner rather than over the progress window.
    int kept = dialog.found;
    for (PluginLibraryInfo *library : dialog.added)
    {
        if (!accept || accept(*library))
        {
            if (accepted != nullptr)
                accepted->push_back(library);
            continue;
        }
        manager.RemoveLibrary(library);
        kept--;
    }
    if (dialog.found > 0)
    {
        MessageReport::Information(u"Found " + zik::ToText(kept) + u" plugin" + (kept == 1 ? u"" : u"s") + u".", owner);
        return kept;
    }
    else
    {
        MessageReport::Error(u"Could not find any valid VST plugins.", owner);
    }
    return dialog.found;
}
