#pragma once

// The plug-ins the program brings itself: the emulations of the nine standard media-object audio effects (under
// their class ids, so songs that name them get ours on any machine), the DigiBooster echo, the LFO and the MIDI
// input/output plug-in. A row whose class is not part of the program yet has no factory and is left out of the
// plug-in list; its class id is still never taken from the system's list.

#include "plugins/PluginLibraryInfo.h"

#include <cstdint>
#include <span>

struct BuiltInPlugin
{
    PluginFactory factory;
    const char *clsid; // empty for rows that are no media object
    const char *name;
    uint32_t pluginId1;
    uint32_t pluginId2;
    uint8_t category;
    bool isInstrument;
    bool ownVendor; // "Quaviro Project"
};

std::span<const BuiltInPlugin> BuiltInPlugins();

// The vendor text of the program's own plug-ins.
inline constexpr char kOwnVendor[] = "Quaviro Project";
