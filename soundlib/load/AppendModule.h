#pragma once

// Appending a module: merges a source song into a target song. Plug-ins, the instruments or samples the source's
// patterns use, its order sequences with the patterns they play, and the pattern contents are renumbered to free
// slots of the target and converted to its format. Limits end only the step they occur in, after a log line
// through the target's LogMessage; what was copied before stays.
//
// The parts that touch more than the song (creating plug-in instances, undo, the editors' views) go through a
// host: the document implements IAppendModuleHost, SongAppendHost does the same on the song alone.

#include "soundlib/Sndfile.h"

#include <cstdint>

class IPluginManager;

class IAppendModuleHost
{
public:
    virtual ~IAppendModuleHost() = default;
    // Copies a source plug-in slot (record and state) into the empty target slot 0..249 and creates its instance.
    virtual void CopyPlugin(uint16_t targetSlot, const MixPluginSlot &source) = 0;
    // Puts the target into instrument mode: every sample becomes an instrument of the same number.
    virtual void ConvertSamplesToInstruments() = 0;
    // Raises the target's channel count, keeping the pattern contents.
    virtual void SetChannelCount(CHANNELINDEX channels) = 0;
};

// The host for songs without a document: works on the song alone. Plug-in instances are created only when a
// plug-in manager is given.
class SongAppendHost : public IAppendModuleHost
{
public:
    explicit SongAppendHost(CSoundFile &target, IPluginManager *plugins = nullptr)
        : m_Target(target), m_Plugins(plugins)
    {
    }
    void CopyPlugin(uint16_t targetSlot, const MixPluginSlot &source) override;
    void ConvertSamplesToInstruments() override;
    void SetChannelCount(CHANNELINDEX channels) override;

private:
    CSoundFile &m_Target;
    IPluginManager *m_Plugins;
};

// Merges source into target. The source is only read; it may be a copy of the target, not the target itself.
void AppendModule(CSoundFile &target, const CSoundFile &source, IAppendModuleHost &host);
