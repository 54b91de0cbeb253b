#pragma once

// Running foreign code (drivers, plug-ins) so that a hardware fault inside it becomes an error we can report
// instead of the end of the process. A guarded call installs a frame on the calling thread; when the code
// inside raises SIGSEGV, SIGBUS, SIGFPE or SIGILL, the frame's filter decides, inside the signal handler:
//
//   Handle (1)    unwind to the guarded call, which then reports the fault to its caller;
//   Chain (0)     treat the fault as if no guard were there (the handler installed before ours, or the
//                 default action: the process ends);
//   Resume (-1)   return from the signal and run on at the faulting instruction.
//
// Faults carry the code the program's reports have always used for them: 0xC0000005 for an access violation
// (SIGSEGV, SIGBUS), 0xC0000094 for an integer division by zero, 0xC000001D for an illegal instruction and so on.
//
// A fault unwinds the foreign frames without running any of their destructors: whatever the foreign code held is
// lost, as with the structured exceptions it was written for. Our own code between the guard and the faulting
// call must therefore hold no resources (the guard is meant to sit right around a call into foreign code).
// The filter runs inside a signal handler: it may only read and store plain data.

#include <csignal>
#include <cstdint>

namespace zik
{

struct FaultInfo
{
    std::uint32_t code = 0;
    int signal = 0;
    const void *address = nullptr; // the faulting data address, when the system knows it
    void *context = nullptr;       // the thread's machine state (a ucontext_t)
};

enum class FaultFilterResult : int
{
    Resume = -1,
    Chain = 0,
    Handle = 1,
};

using FaultBody = void (*)(void *context);
using FaultFilter = FaultFilterResult (*)(const FaultInfo &fault, void *context);

// A fault some part of the program can mend on the spot (and the faulting access then runs on), asked before any
// guard's filter; runs inside the signal handler. Null removes it.
using FaultResolver = bool (*)(int signal, const siginfo_t *info);
void SetFaultResolver(FaultResolver resolver);

// Runs body(bodyContext). Returns false when it returned (or threw: exceptions pass through unchanged), true when
// a fault was handled, with the fault in *fault.
bool RunFaultGuarded(FaultBody body, void *bodyContext, FaultFilter filter, void *filterContext, FaultInfo &fault);

// The same for any callable: true when a fault was handled.
template <typename Body, typename Filter>
bool RunFaultGuarded(Body &&body, Filter &&filter, FaultInfo &fault)
{
    return RunFaultGuarded([](void *b) { (*static_cast<Body *>(b))(); }, &body,
                           [](const FaultInfo &f, void *c) -> FaultFilterResult
                           { return (*static_cast<Filter *>(c))(f); },
                           &filter, fault);
}

} // namespace zik
