/*
 * Installs one process-wide signal handler and keeps a chain of guard frames per thread for it to
 * consult. RunFaultGuarded pushes a frame, runs the body and pops the frame on return, exception
 * or handled fault. OnFault asks the resolver first, then the filter of the thread's innermost
 * frame, and last the handler that was there before. A handled fault travels back to the guarded
 * call through the frame, by siglongjmp.
 */
#include "platform/FaultGuard.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace zik
{
namespace
{

constexpr int GuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct Frame
{
    sigjmp_buf jump;
    FaultFilter filter;
    void *filterContext;
    FaultInfo fault;
    Frame *outer;
};

thread_local Frame *t_Top = nullptr;

// Indexed by signal number; InstallHandlers fills it and ChainToPrevious reads it.
struct sigaction g_Previous[NSIG];

std::uint32_t CodeOf(int signal, const siginfo_t *info)
{
    switch (signal)
    {
    case SIGFPE:
        switch (info->si_code)
        {
        case FPE_INTDIV:
            return 0xC0000094;
        case FPE_INTOVF:
            return 0xC0000095;
        case FPE_FLTDIV:
            return 0xC000008E;
        case FPE_FLTOVF:
            return 0xC0000091;
        case FPE_FLTUND:
            return 0xC0000093;
        case FPE_FLTRES:
            return 0xC000008F;
        default:
            return 0xC0000090;
        }
    case SIGILL:
        return info->si_code == ILL_PRVOPC ? 0xC0000096 : 0xC000001D;
    default:
        return 0xC0000005;
    }
}

void ChainToPrevious(int signal, siginfo_t *info, void *context)
{
    const struct sigaction &previous = g_Previous[signal];
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction)
    {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN)
        return;
    if (previous.sa_handler != SIG_DFL && previous.sa_handler)
    {
        previous.sa_handler(signal);
        return;
    }
    // The default action: give the signal back its old disposition; a real fault then happens again when the
    // instruction runs once more, a raised one is raised again once this handler returns.
    ::sigaction(signal, &previous, nullptr);
    // A fault found by the kernel has a positive si_code; a signal sent with kill has SI_USER (0)
    // and would not recur by itself.
    if (info->si_code <= 0)
        ::raise(signal);
}

std::atomic<FaultResolver> g_Resolver{nullptr};

void OnFault(int signal, siginfo_t *info, void *context)
{
    if (const FaultResolver resolver = g_Resolver.load(std::memory_order_acquire); resolver && resolver(signal, info))
        return;
    if (Frame *frame = t_Top)
    {
        FaultInfo fault;
        fault.code = CodeOf(signal, info);
        fault.signal = signal;
        fault.address = info->si_addr;
        fault.context = context;
        switch (frame->filter(fault, frame->filterContext))
        {
        case FaultFilterResult::Handle:
            // The local copy lives on the handler's stack, so it goes into the frame before the
            // jump.
            frame->fault = fault;
            siglongjmp(frame->jump, 1);
        case FaultFilterResult::Resume:
            return;
        // Outer frames are not asked: the fault goes straight to the earlier handler.
        case FaultFilterResult::Chain:
            break;
        }
    }
    ChainToPrevious(signal, info, context);
}

void InstallHandlers()
{
    // A second run would save OnFault as its own predecessor, and chaining would then recurse
    // without end.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       struct sigaction action
                       {
                       };
                       action.sa_sigaction = OnFault;
                       action.sa_flags = SA_SIGINFO | SA_ONSTACK;
                       sigemptyset(&action.sa_mask);
                       for (int signal : GuardedSignals)
                           ::sigaction(signal, &action, &g_Previous[signal]);
                   });
}

// Each thread that runs guarded code gets a stack of its own for the handler, so that a driver that overflows
// its stack still reaches it.
void EnsureAlternateStack()
{
    // A non-empty vector also marks the thread as done.
    thread_local std::vector<char> stack;
    if (!stack.empty())
        return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
    {
        stack.resize(1); // someone (a sanitizer, the thread's creator) already gave this thread one
        return;
    }
    stack.resize(64 * 1024);
    stack_t alternate{};
    alternate.ss_sp = stack.data();
    alternate.ss_size = stack.size();
    ::sigaltstack(&alternate, nullptr);
}

} // namespace

void SetFaultResolver(FaultResolver resolver)
{
    g_Resolver.store(resolver, std::memory_order_release);
}

bool RunFaultGuarded(FaultBody body, void *bodyContext, FaultFilter filter, void *filterContext, FaultInfo &fault)
{
    InstallHandlers();
    EnsureAlternateStack();
    Frame frame;
    frame.filter = filter;
    frame.filterContext = filterContext;
    // Guards can nest; each way out puts the outer frame back.
    frame.outer = t_Top;
    // Saving the mask matters: the signal is blocked while OnFault runs, and siglongjmp must
    // unblock it, or the next such fault on this thread would end the process.
    if (sigsetjmp(frame.jump, 1) != 0)
    {
        t_Top = frame.outer;
        fault = frame.fault;
        return true;
    }
    // Published only now, since OnFault may jump to the frame it finds here and needs a filled
    // buffer.
    t_Top = &frame;
    try
    {
        body(bodyContext);
    }
    catch (...)
    {
        t_Top = frame.outer;
        throw;
    }
    t_Top = frame.outer;
    return false;
}

} // namespace zik
