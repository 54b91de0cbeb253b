#pragma once

// The folder scan for plug-ins: walks folders and their subfolders for plug-in libraries (".so" files, the case of
// the extension ignored), shows each path in a progress window centred over the owner, registers every library
// the plug-in manager accepts, and tells the count at the end together with one list of the files it refused and
// why. Nothing is asked while it walks. Closing the progress window stops the walk.

#include "common/FilePath.h"

#include <functional>
#include <vector>

class PluginManager;
struct PluginLibraryInfo;
class QWidget;

// `accept` is asked, once the walk is over, about each library the scan added to the list; one it refuses is
// removed again and not counted. The number of plug-ins found; `accepted` receives the added ones kept.
int ScanPluginFolder(PluginManager &manager, const zik::FilePath &folder, QWidget *owner,
                     const std::function<bool(PluginLibraryInfo &)> &accept = {},
                     std::vector<PluginLibraryInfo *> *accepted = nullptr);
int ScanPluginFolders(PluginManager &manager, const std::vector<zik::FilePath> &folders, QWidget *owner,
                      const std::function<bool(PluginLibraryInfo &)> &accept = {},
                      std::vector<PluginLibraryInfo *> *accepted = nullptr);

// The scan as the user starts it (the plug-in dialog's "Scan Folder...", the welcome dialog's "Scan"): each new
// library passes the known-problem question and takes its bridge defaults, the open songs' slots that wait for a
// library get an instance of any library now known, and the list is written at once.
int ScanPluginFoldersForUser(PluginManager &manager, const std::vector<zik::FilePath> &folders, QWidget *owner,
                             std::vector<PluginLibraryInfo *> *accepted = nullptr);
// The known-problem question for a library new to the list (false: the user does not want it) and its bridge
// defaults, stored in the cache.
bool CheckKnownPluginProblems(PluginManager &manager, PluginLibraryInfo &library, QWidget *owner);

// The folders Linux distributions and users keep VST 2 plug-ins in, as far as they exist: each entry of $VST_PATH,
// then ~/.vst, ~/.lxvst, /usr/lib/vst, /usr/lib/lxvst, /usr/local/lib/vst, /usr/local/lib/lxvst.
std::vector<zik::FilePath> UsualPluginFolders();
