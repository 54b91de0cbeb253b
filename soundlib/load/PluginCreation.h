#pragma once

// How a loaded song gets instances for its used plug-in slots, and what it tells the user about the ones that
// cannot be created. The plug-in manager implements IPluginManager; without one no instance is created.

#include "common/Types.h"

#include <span>
#include <string>
#include <string_view>

class CSoundFile;
struct MixPluginSlot;

class IPluginManager
{
public:
    virtual ~IPluginManager() = default;
    // Creates the plug-in named by the slot's identifiers and library name and stores the instance in the
    // slot; false when the plug-in is not installed or fails to load.
    virtual bool CreatePluginInstance(MixPluginSlot &slot, CSoundFile &song) = 0;
};

// A used slot whose plug-in could not be created.
struct MissingPlugin
{
    uint32_t pluginId1 = 0;
    uint32_t pluginId2 = 0;
    std::string libraryName; // UTF-8
};

// The address of the online search for the missing plug-ins: the site (scheme and host, from the settings)
// followed by "/plugins/search.php?p=" and, for each plug-in, its second identifier as eight upper-case
// hexadecimal digits, its library name and a line break, every byte of that query percent-encoded. Empty when
// the site is not a plain "http://" or "https://" host with an optional port.
std::string BuildPluginSearchAddress(std::string_view site, std::span<const MissingPlugin> missing);

// True for "http://host" or "https://host[:port]" with a host of letters, digits, dots and hyphens only.
bool IsPlainWebSite(std::string_view site);
