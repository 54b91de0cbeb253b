#pragma once

// Where the loader asks for a plug-in to run in a bridge process. Until a bridge client installs itself every
// request reports that no bridge executable exists, so plug-ins of the host's own architecture load in process
// and others are refused.

#include "plugins/PluginLibraryInfo.h"
#include "plugins/vst/VstDefinitions.h"

#include <stdexcept>
#include <string>

namespace PluginBridge
{

struct BridgeException : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// No bridge executable for the library's architecture.
struct BridgeNotFoundException : BridgeException
{
    BridgeNotFoundException() : BridgeException(std::string()) {}
};

// Returns a proxy record, or null to load natively; throws the exceptions above.
using BridgedPluginFactory = Vst::AEffect *(*)(PluginLibraryInfo &library);

void SetBridgedPluginFactory(BridgedPluginFactory factory);
Vst::AEffect *CreateBridgedPlugin(PluginLibraryInfo &library);

} // namespace PluginBridge
