#pragma once

// Combo boxes of a song's plug-in slots and of a plug-in's parameters, shared by the panes, the mapping and macro
// dialogs and the plug-in editors.

class CSoundFile;
class IMixPlugin;
class QComboBox;

// One item per slot 1..250: "FX<n>: " and the slot's name (or its library's name), "--" for an empty one; the
// item's data is n.
void FillPluginSlotComboBox(QComboBox &combo, const CSoundFile &song, bool libraryNames);
// One item per parameter: its label ("05: Cutoff"); the item's data is the parameter's index.
void FillPluginParameterComboBox(QComboBox &combo, IMixPlugin &plugin);
