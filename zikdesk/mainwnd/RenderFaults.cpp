#include "zikdesk/mainwnd/RenderFaults.h"

#include "platform/FailedAssertion.h"
#include "soundlib/engine/RenderState.h"

#include <atomic>

namespace
{
// The reporter's arguments are literals of the engine, so keeping the pointers keeps the texts.
struct Fault
{
    const char *expression = nullptr, *function = nullptr, *file = nullptr;
    int line = 0;
};

Fault g_Fault;
// Free -> Writing -> Kept (audio thread), Kept -> Reported (GUI thread). A fault that finds the slot taken is
// dropped, so the audio thread never waits.
enum State : int
{
    Free,
    Writing,
    Kept,
    Reported,
};
std::atomic<int> g_State{Free};

void Keep(const char *expression, const char *function, const char *file, int line)
{
    int expected = Free;
    if (!g_State.compare_exchange_strong(expected, Writing, std::memory_order_acquire))
        return;
    g_Fault = {expression, function, file, line};
    g_State.store(Kept, std::memory_order_release);
}
} // namespace

namespace RenderFaults
{

void Install()
{
    SetRenderFaultReporter(&Keep);
}

void Withdraw()
{
    if (GetRenderFaultReporter() == &Keep)
        SetRenderFaultReporter(nullptr);
}

bool ReportPending()
{
    if (g_State.load(std::memory_order_acquire) != Kept)
        return false;
    const Fault fault = g_Fault;
    g_State.store(Reported, std::memory_order_relaxed);
    zik::ReportFailedAssertion(zik::AssertionSite{fault.file, fault.function, fault.line}, fault.expression);
    return true;
}

void ResetForTesting()
{
    g_State.store(Free);
}

} // namespace RenderFaults
