#pragma once

// The folder scan for plug-ins: walks a folder and its subfolders for plug-in libraries (".so" files, the case of
// the extension ignored), shows each path in a progress window centred over the owner, registers every library
// the plug-in manager accepts, and tells the count at the end. Closing the progress window stops the walk.

#include "common/FilePath.h"

class PluginManager;
class QWidget;

// The number of plug-ins found.
int ScanPluginFolder(PluginManager &manager, const zik::FilePath &folder, QWidget *owner);
