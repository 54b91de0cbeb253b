/*
 * Constructs DebugSettings over an in-memory backend and checks what the construction alone does
 * to process-wide state, namely the crash switches and the trace recorder, so stored values must
 * be in place before it.
 */
#include "zikdesk/appsettings/CrashSwitches.h"
#include "zikdesk/appsettings/DebugSettings.h"

#include "common/EventTrace.h"
#include "tests/settings/MemoryBackend.h"

#include <gtest/gtest.h>

namespace
{

const zik::TraceLocation Here{__FILE__, "DebugSettingsTest", __LINE__};

TEST(DebugSettings, NoSectionLeavesTracingOffAndTheCrashDefaults)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    // Both switches start opposite to the defaults expected below, so the checks pass only if the
    // constructor wrote them.
    ExceptionHandler::stopSoundDeviceOnCrash = false;
    ExceptionHandler::delegateToWindowsHandler = true;
    const DebugSettings debug(conf);
    EXPECT_FALSE(zik::EventTrace::IsEnabled());
    EXPECT_TRUE(ExceptionHandler::stopSoundDeviceOnCrash);
    EXPECT_FALSE(ExceptionHandler::stopSoundDeviceBeforeDump);
    EXPECT_FALSE(ExceptionHandler::delegateToWindowsHandler);
    EXPECT_FALSE(debug.m_TraceAlwaysDump.Get());
}

// Seals the process's trace recorder at its end: the last of the trace tests.
TEST(DebugSettings, TheTraceRingTakesItsSizeFromTheFile)
{
    zik::test::MemoryBackend backend;
    // Stays true for all three sizes, so the size alone decides: 0 and -1 leave tracing off, 500
    // turns it on.
    backend.stored[SettingPath(u"Debug", u"TraceEnable")] = SettingValue(true);
    backend.stored[SettingPath(u"Debug", u"TraceSize")] = SettingValue(std::int32_t(0));
    {
        // The scope ends this container before the stored size changes, so each size is read by a
        // fresh one.
        SettingsContainer conf(&backend);
        const DebugSettings debug(conf);
        EXPECT_FALSE(zik::EventTrace::IsEnabled());
    }
    backend.stored[SettingPath(u"Debug", u"TraceSize")] = SettingValue(std::int32_t(-1));
    {
        SettingsContainer conf(&backend);
        const DebugSettings debug(conf); // a hostile size is clamped, not allocated
        EXPECT_FALSE(zik::EventTrace::IsEnabled());
    }
    backend.stored[SettingPath(u"Debug", u"TraceSize")] = SettingValue(std::int32_t(500));
    SettingsContainer conf(&backend);
    const DebugSettings debug(conf);
    EXPECT_TRUE(zik::EventTrace::IsEnabled());
    // 100 more events than the ring holds: the 500 counted below comes from the stored size, not
    // from the number recorded.
    for (int i = 0; i < 600; ++i)
        zik::EventTrace::Record(Here, zik::TraceKind::Event);
    zik::EventTrace::Seal();
    EXPECT_EQ(zik::EventTrace::SealedEvents().size(), 500u);
}

} // namespace
