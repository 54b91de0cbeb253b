#pragma once

// The open songs' slots that wait for a plug-in library: a slot that names a plug-in the program could not load
// when the song was opened gets its instance once the library is known (a scan, "New Plugin...", File > Open or a
// drop of the library).

#include <vector>

class PluginManager;
struct PluginLibraryInfo;

// Every open song's used slot without an instance whose plug-in is one of these libraries gets an instance.
void FillWaitingPluginSlots(PluginManager &manager, const std::vector<PluginLibraryInfo *> &libraries);
