#pragma once

// The folder scan for plug-ins: walks a folder and its subfolders for plug-in libraries (".so" files, the case of
// the extension ignored), shows each path in a progress window centred over the owner, registers every library
// the plug-in manager accepts, and tells the count at the end. Closing the progress window stops the walk.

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
