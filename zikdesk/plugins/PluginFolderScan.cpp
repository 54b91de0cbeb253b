#include "zikdesk/plugins/PluginFolderScan.h"

#include "common/NumberText.h"
#include "plugins/PluginManager.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/dialogs/MessageReport.h"
#include "zikdesk/dialogs/ProgressDialog.h"

#include <QWidget>

namespace
{

class ScanDialog final : public CProgressDialog
{
public:
    ScanDialog(PluginManager &manager, const zik::FilePath &folder, QWidget *owner)
        : CProgressDialog(owner), m_Manager(manager), m_Folder(folder)
    {
        setWindowTitle(QStringLiteral("Scanning Plugins..."));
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
            if (m_Manager.RegisterLibrary(zik::FilePath(path), {}, false) != nullptr)
                found++;
        }
        done(IsAborted() ? Rejected : Accepted);
    }

    int found = 0;

private:
    PluginManager &m_Manager;
    zik::FilePath m_Folder;
};

} // namespace

int ScanPluginFolder(PluginManager &manager, const zik::FilePath &folder, QWidget *owner)
{
    ScanDialog dialog(manager, folder, owner);
    if (owner != nullptr)
    {
        dialog.adjustSize();
        dialog.move(owner->geometry().center() - dialog.rect().center());
    }
    dialog.exec();
    if (dialog.found > 0)
    {
        MessageReport::Information(
            u"Found " + zik::ToText(dialog.found) + u" plugin" + (dialog.found == 1 ? u"" : u"s") + u".", owner);
    }
    else
    {
        MessageReport::Error(u"Could not find any valid VST plugins.", owner);
    }
    return dialog.found;
}
