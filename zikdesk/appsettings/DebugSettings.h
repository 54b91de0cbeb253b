#pragma once

// The diagnostic options of [Debug], applied at once when constructed: the crash handler's switches and the event
// trace. Created just before the settings object, so that the rest of the start-up already follows them; a change
// while the program runs takes effect at the next start.

#include "zikdesk/settings/Setting.h"

class DebugSettings
{
public:
    // The most events the trace ring is given, whatever the file asks for (about 400 MB of records).
    static constexpr std::int32_t MaxTraceSize = 10000000;

    explicit DebugSettings(SettingsContainer &conf);

    Setting<bool> m_TraceEnable;
    Setting<std::int32_t> m_TraceSize;
    Setting<bool> m_TraceAlwaysDump;
    Setting<bool> m_StopSoundDeviceOnCrash;
    Setting<bool> m_StopSoundDeviceBeforeDump;
    Setting<bool> m_DelegateToWindowsHandler;
};
