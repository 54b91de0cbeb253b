/*
 * Forwards each of three crash-reporting calls to an installed hook, or to a fallback when its
 * pointer is null. SetCrashHooks stores the pointers one by one, so a thread that calls in
 * meanwhile can meet new and old hooks side by side.
 */
#include "sounddev/SoundDeviceCrashHooks.h"

#include <atomic>

namespace SoundDevice
{

namespace
{

std::atomic<const char16_t *&(*)()> g_ForeignCodeContext{nullptr};
std::atomic<void (*)()> g_CountMaskedDriverCrash{nullptr};
std::atomic<void (*)(const zik::AssertionSite &, const char *, const char *)> g_ReportFailedAssertion{nullptr};
std::atomic<int32_t> g_FallbackCrashes{0};

const char16_t *&OwnForeignCodeContext()
{
    static thread_local const char16_t *label = nullptr;
    return label;
}

} // namespace

void SetCrashHooks(const CrashHooks &hooks)
{
    g_ForeignCodeContext.store(hooks.ForeignCodeContext);
    g_CountMaskedDriverCrash.store(hooks.CountMaskedDriverCrash);
    g_ReportFailedAssertion.store(hooks.ReportFailedAssertion);
}

const char16_t *&ForeignCodeContext()
{
    // The pointer is loaded once into a local, so the test and the call see the same hook even if
    // SetCrashHooks runs in between.
    const auto hook = g_ForeignCodeContext.load();
    return hook ? hook() : OwnForeignCodeContext();
}

void CountMaskedDriverCrash()
{
    if (const auto hook = g_CountMaskedDriverCrash.load())
        hook();
    else
        ++g_FallbackCrashes;
}

int32_t FallbackMaskedDriverCrashes()
{
    return g_FallbackCrashes.load();
}

void ReportFailedAssertion(const zik::AssertionSite &site, const char *expression, const char *message)
{
    if (const auto hook = g_ReportFailedAssertion.load())
        hook(site, expression, message);
    else
        zik::ReportFailedAssertion(site, message ? message : expression);
}

} // namespace SoundDevice
