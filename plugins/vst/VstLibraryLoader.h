#pragma once

// The VST host's side of the plug-in manager: examining a library file for the plug-in list and making
// instances of it for the song's slots, in process or through the plug-in bridge.

#include "plugins/PluginManager.h"
#include "plugins/PluginSettings.h"

class VstLibraryLoader final : public IVstLibraryLoader
{
public:
    // The settings the VST host reads; none: every default.
    explicit VstLibraryLoader(IPluginSettings *settings = nullptr);

    std::optional<VstLibraryFacts> Examine(PluginLibraryInfo &library, bool forceBridge) override;
    std::optional<VstLibraryFacts> ExamineQuietly(PluginLibraryInfo &library, bool forceBridge,
                                                  zik::ustring &refusal) override;
    IMixPlugin *CreateInstance(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot, bool forceBridge,
                               VstLibraryFacts &facts) override;

private:
    std::optional<VstLibraryFacts> Examine(PluginLibraryInfo &library, bool forceBridge, zik::ustring *refusal);
};
