/*
 * Finds plug-in libraries on disk and brings them into the plug-in manager's list. A modal
 * progress dialog walks the folders and collects what was found, added and refused; only after it
 * has closed are the added libraries put to the accept callback, and the declined ones removed.
 * The scan started by the user supplies the known-problem check as that callback and then offers
 * all listed libraries to waiting slots. The libraries are passed round as plain pointers that the
 * manager owns, so none may be used after its removal.
 */
#include "zikdesk/plugins/PluginFolderScan.h"
#include "zikdesk/doc/WaitingPluginSlots.h"

#include "common/NumberText.h"
#include "plugins/PluginManager.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/dialogs/ProgressDialog.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/plugins/PluginSelection.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>

namespace
{

// At most this many refused files are named one by one; the rest are counted.
constexpr std::size_t kMaxListedRefusals = 40;

// Run does the walk and leaves its results in the public members, which the caller reads once exec
// has returned. The set of known libraries has to be taken in the constructor, before the first
// registration, or new ones could not be told from old.
class ScanDialog final : public CProgressDialog
{
public:
    ScanDialog(PluginManager &manager, const std::vector<zik::FilePath> &folders, QWidget *owner)
        : CProgressDialog(owner), m_Manager(manager), m_Folders(folders)
    {
        setWindowTitle(QStringLiteral("Scanning Plugins..."));
        for (const auto &library : m_Manager.Libraries())
            m_Before.insert(library.get());
    }

    void Run() override
    {
        std::set<zik::ustring> seen;
        for (const zik::FilePath &folder : m_Folders)
        {
            // The walk's own filter would hide the subfolders too: every file is looked at and its ending compared.
            DirectoryWalker walker(folder.ToWide(), DirectoryWalker::Files | DirectoryWalker::Recursive);
            zik::ustring path;
            while (!IsAborted() && walker.Next(path))
            {
                // The ending is tested on the file name alone. The insert fails for a path met
                // before, as when one of the folders lies inside another, so no file is registered
                // twice.
                if (!DirectoryWalker::MatchesFilter(zik::FilePath(path).NamePart().ToWide(), u"*.so") ||
                    !seen.insert(path).second)
                    continue;
                SetText(QStringLiteral("Scanning Plugin...\n") + QString::fromStdU16String(path));
                Util::DispatchPendingMessages();
                // Handling the pending messages may have delivered the user's wish to stop, so the
                // flag is read again before the next library is registered.
                if (IsAborted())
                    break;
                zik::ustring refusal;
                if (PluginLibraryInfo *library = m_Manager.RegisterLibrary(zik::FilePath(path), {}, false, nullptr,
                                                                           &refusal))
                {
                    found++;
                    // Counts each accepted file, known or new, while the list takes only new
                    // libraries and each of them once. Five accepted files of which three were
                    // listed before give found = 5 and two entries in added.
                    if (!m_Before.count(library) && std::find(added.begin(), added.end(), library) == added.end())
                        added.push_back(library);
                }
                else
                {
                    // The manager may refuse without a reason; a general one is then shown.
                    refused.emplace_back(path, refusal.empty() ? zik::ustring(u"not a VST plug-in") : refusal);
                }
            }
        }
        done(IsAborted() ? Rejected : Accepted);
    }

    int found = 0;
    std::vector<PluginLibraryInfo *> added;
    std::vector<std::pair<zik::ustring, zik::ustring>> refused;

private:
    PluginManager &m_Manager;
    std::vector<zik::FilePath> m_Folders;
    // The libraries listed before the walk: finding one of them again adds nothing.
    std::set<const PluginLibraryInfo *> m_Before;
};

zik::ustring RefusalList(const std::vector<std::pair<zik::ustring, zik::ustring>> &refused)
{
    if (refused.empty())
        return {};
    zik::ustring text = u"\n\nNot loaded (" + zik::ToText(refused.size()) + u"):";
    for (std::size_t i = 0; i < refused.size() && i < kMaxListedRefusals; i++)
        text += u"\n" + refused[i].first + u": " + refused[i].second;
    // With 45 refused files, 40 are named and the last line reads "... and 5 more".
    if (refused.size() > kMaxListedRefusals)
        text += u"\n... and " + zik::ToText(refused.size() - kMaxListedRefusals) + u" more";
    return text;
}

// Keeps the list to existing folders without repeats. Paths are compared as text once the trailing
// slash is gone, so "/usr/lib/vst/" and "/usr/lib/vst" count as one; the first one keeps its
// place.
void AddFolder(std::vector<zik::FilePath> &folders, const zik::FilePath &folder)
{
    if (folder.empty() || !folder.IsDirectory())
        return;
    for (const zik::FilePath &known : folders)
    {
        if (known.WithoutTrailingSlash().ToWide() == folder.WithoutTrailingSlash().ToWide())
            return;
    }
    folders.push_back(folder.WithoutTrailingSlash());
}

} // namespace

int ScanPluginFolder(PluginManager &manager, const zik::FilePath &folder, QWidget *owner,
                     const std::function<bool(PluginLibraryInfo &)> &accept, std::vector<PluginLibraryInfo *> *accepted)
{
    return ScanPluginFolders(manager, std::vector<zik::FilePath>{folder}, owner, accept, accepted);
}

int ScanPluginFolders(PluginManager &manager, const std::vector<zik::FilePath> &folders, QWidget *owner,
                      const std::function<bool(PluginLibraryInfo &)> &accept, std::vector<PluginLibraryInfo *> *accepted)
{
    ScanDialog dialog(manager, folders, owner);
    if (owner != nullptr)
    {
        // The size has to be settled before the move, since the centre is worked out from it.
        dialog.adjustSize();
        dialog.move(owner->geometry().center() - dialog.rect().center());
    }
    // The result code is not looked at: a walk the user stopped keeps what it had registered until
    // then, and the steps below run for it as well.
    dialog.exec();
    if (accepted != nullptr)
        accepted->clear();
    // The questions come after the walk, over the owner rather than over the progress window.
    int kept = dialog.found;
    for (PluginLibraryInfo *library : dialog.added)
    {
        // Without a callback every added library is kept. A declined one leaves the manager's list
        // and never gets into accepted, so the caller receives no pointer to a removed library.
        if (!accept || accept(*library))
        {
            if (accepted != nullptr)
                accepted->push_back(library);
            continue;
        }
        manager.RemoveLibrary(library);
        kept--;
    }
    // Told once after all questions, and also when each added library was removed again.
    if (!dialog.added.empty())
        manager.ListChanged();
    const zik::ustring refusals = RefusalList(dialog.refused);
    // Tests what the walk found, not what was kept: if the user declines the only plug-in, the
    // message is "Found 0 plugins." and not the error.
    if (dialog.found > 0)
    {
        MessageReport::Information(u"Found " + zik::ToText(kept) + u" plugin" + (kept == 1 ? u"" : u"s") + u"." +
                                       refusals,
                                   owner);
        return kept;
    }
    MessageReport::Error(u"Could not find any valid VST plugins." + refusals, owner);
    return dialog.found;
}

bool CheckKnownPluginProblems(PluginManager &manager, PluginLibraryInfo &library, QWidget *owner)
{
    if (const PluginSelection::KnownProblem *problem = PluginSelection::FindKnownProblem(library))
    {
        // Any answer but 0 turns the library down, before its bridge settings are touched.
        if (MessageReport::Confirm(PluginSelection::KnownProblemQuestion(*problem), false, false, owner) != 0)
            return false;
    }
    // Only a library with a row in the defaults table has changed, so only then is the cache
    // written.
    if (PluginSelection::ApplyBridgeDefaults(library))
        manager.StoreInCache(library);
    return true;
}

int ScanPluginFoldersForUser(PluginManager &manager, const std::vector<zik::FilePath> &folders, QWidget *owner,
                             std::vector<PluginLibraryInfo *> *accepted)
{
    std::vector<PluginLibraryInfo *> kept;
    const int found = ScanPluginFolders(
        manager, folders, owner,
        [&manager, owner](PluginLibraryInfo &library) { return CheckKnownPluginProblems(manager, library, owner); },
        &kept);
    // A slot may wait for a library that was known before the scan and only now is there again.
    std::vector<PluginLibraryInfo *> known;
    // Collected after the scan, when the declined libraries are already gone from the list.
    for (const auto &library : manager.Libraries())
        known.push_back(library.get());
    FillWaitingPluginSlots(manager, known);
    if (accepted != nullptr)
        *accepted = std::move(kept);
    return found;
}

std::vector<zik::FilePath> UsualPluginFolders()
{
    std::vector<zik::FilePath> folders;
    if (const char *vstPath = std::getenv("VST_PATH"); vstPath != nullptr)
    {
        std::string_view list(vstPath);
        while (!list.empty())
        {
            // Without a further colon the rest of the list is the last entry. "/a::/b" gives "/a"
            // and "/b"; the empty entry between them is skipped.
            const std::size_t colon = list.find(':');
            const std::string_view entry = list.substr(0, colon);
            if (!entry.empty())
                AddFolder(folders, zik::FilePath::FromNative(std::string(entry)));
            list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
        }
    }
    // An empty HOME would turn the two folders into "/.vst" and "/.lxvst" at the root.
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0')
    {
        AddFolder(folders, zik::FilePath::FromNative(std::string(home) + "/.vst"));
        AddFolder(folders, zik::FilePath::FromNative(std::string(home) + "/.lxvst"));
    }
    for (const char16_t *folder : {u"/usr/lib/vst", u"/usr/lib/lxvst", u"/usr/local/lib/vst", u"/usr/local/lib/lxvst"})
        AddFolder(folders, zik::FilePath(folder));
    return folders;
}
