#pragma once

// Where the loader asks for a plug-in to run in a bridge process. The bridge client (plugins/bridge/) serves the
// requests; a test may install a factory of its own in its place.

#include "plugins/PluginLibraryInfo.h"
#include "pluginabi/VstDefinitions.h"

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
// The bridge client's factory, used while no other is installed.
Vst::AEffect *CreateBridgedPluginClient(PluginLibraryInfo &library);

} // namespace PluginBridge
