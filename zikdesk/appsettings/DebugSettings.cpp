/*
 * Reads the [Debug] options and pushes them straight into the crash handler's atomics and the
 * event trace. The settings are members, so they are all constructed before the body reads them.
 */
#include "zikdesk/appsettings/DebugSettings.h"

#include "common/EventTrace.h"
#include "zikdesk/appsettings/CrashSwitches.h"

#include <algorithm>

DebugSettings::DebugSettings(SettingsContainer &conf)
    : m_TraceEnable(conf, u"Debug", u"TraceEnable", false), m_TraceSize(conf, u"Debug", u"TraceSize", 1000000),
      m_TraceAlwaysDump(conf, u"Debug", u"TraceAlwaysDump", false),
      m_StopSoundDeviceOnCrash(conf, u"Debug", u"StopSoundDeviceOnCrash", true),
      m_StopSoundDeviceBeforeDump(conf, u"Debug", u"StopSoundDeviceBeforeDump", false),
      m_DelegateToWindowsHandler(conf, u"Debug", u"DelegateToWindowsHandler", false)
{
    ExceptionHandler::stopSoundDeviceOnCrash = m_StopSoundDeviceOnCrash.Get();
    ExceptionHandler::stopSoundDeviceBeforeDump = m_StopSoundDeviceBeforeDump.Get();
    ExceptionHandler::delegateToWindowsHandler = m_DelegateToWindowsHandler.Get();
    // With tracing off, the stored size is not used at all. With it on, a size of -5 becomes 0 and
    // 20000000 becomes 10000000; the clamp has to come before the cast, which would turn a
    // negative number into a huge unsigned one.
    if (m_TraceEnable.Get())
    {
        // A negative or enormous size from a hand-edited file must not take the program's memory at start-up.
        const std::int32_t size = std::clamp(m_TraceSize.Get(), 0, MaxTraceSize);
        zik::EventTrace::Enable(static_cast<std::size_t>(size));
    }
}
