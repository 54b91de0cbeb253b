#pragma once

// The process-wide component manager for the length of a test, as the program sets it up at start-up: the
// decoders that sample import asks for are only found through it. Components are made anew on every request, so
// a test can change what the next one is built from (a missing library, a scripted media decoder).

#include "common/ComponentManager.h"
#include "soundlib/samplefiles/MP3Decoder.h"
#include "soundlib/samplefiles/MediaDecoder.h"

#include <set>
#include <string>

class ComponentScope
{
public:
    explicit ComponentScope(std::set<std::string> blocked = {})
    {
        m_Settings.m_KeepLoaded = false;
        m_Settings.m_Blocked = std::move(blocked);
        zik::ComponentManager::Init(m_Settings);
    }
    ~ComponentScope()
    {
        zik::ComponentManager::Release();
        ComponentMPG123::SetLibraryName({});
        ComponentMediaFoundation::SetBackendFactory({});
    }
    ComponentScope(const ComponentScope &) = delete;
    ComponentScope &operator=(const ComponentScope &) = delete;

private:
    zik::ComponentManagerSettingsMemory m_Settings;
};
