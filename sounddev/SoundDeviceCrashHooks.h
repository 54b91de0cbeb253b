#pragma once

// What the back ends that run foreign driver code need of the process crash handler, which lives above this
// layer: the thread's foreign-code label (read by the crash report to name the driver a fault happened in), the
// counter of masked driver crashes, and the report of a failed assertion with a message. The application
// installs its crash handler's entries at start-up; until then the label is a thread-local of this layer, the
// counter a private atomic and assertions go to the platform's report.

#include "platform/FailedAssertion.h"

#include <cstdint>

namespace SoundDevice
{

struct CrashHooks
{
    // The calling thread's foreign-code label; the returned reference stays valid for the thread's life.
    const char16_t *&(*ForeignCodeContext)() = nullptr;
    void (*CountMaskedDriverCrash)() = nullptr;
    void (*ReportFailedAssertion)(const zik::AssertionSite &site, const char *expression,
                                  const char *message) = nullptr;
};

// Installs the hooks; a null entry falls back to this layer's own. Called once at start-up, before any device.
void SetCrashHooks(const CrashHooks &hooks);

const char16_t *&ForeignCodeContext();
void CountMaskedDriverCrash();
void ReportFailedAssertion(const zik::AssertionSite &site, const char *expression, const char *message);
// The fallback counter (what CountMaskedDriverCrash counts while no hook is installed).
int32_t FallbackMaskedDriverCrashes();

// Labels the thread's foreign code for the scope's life and restores the previous label, also on unwinding.
class ForeignCodeScope
{
public:
    explicit ForeignCodeScope(const char16_t *label) : m_Previous(ForeignCodeContext())
    {
        ForeignCodeContext() = label;
    }
    ~ForeignCodeScope() { ForeignCodeContext() = m_Previous; }
    ForeignCodeScope(const ForeignCodeScope &) = delete;
    ForeignCodeScope &operator=(const ForeignCodeScope &) = delete;

private:
    const char16_t *m_Previous;
};

} // namespace SoundDevice
