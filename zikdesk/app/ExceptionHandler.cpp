#include "zikdesk/app/ExceptionHandler.h"

#include "common/Charset.h"
#include "common/ThreadIds.h"
#include "platform/SignalStack.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/ShellHelpers.h"
#include "zikdesk/app/CrashReport.h"
#include "zikdesk/app/CrashSignal.h"
#include "zikdesk/appsettings/CrashSwitches.h"

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <typeinfo>
#include <unistd.h>

namespace ExceptionHandler
{

namespace
{

std::atomic<std::uint32_t> g_ErrorCount{0};
std::atomic<std::int32_t> g_MaskedDriverCrashes{0};
ICrashHost g_DefaultHost;
std::atomic<ICrashHost *> g_Host{nullptr};
std::string g_Viewer;

bool g_SignalsInstalled = false;
struct sigaction g_PreviousActions[NSIG];
// Signals whose handler another one (the fault guards') put itself in front of, chaining to ours: ours stays in
// that chain when the handler is removed, and only passes the signal on to what was there before it.
bool g_Dormant[NSIG] = {};
std::terminate_handler g_PreviousTerminate = nullptr;
bool g_TerminateInstalled = false;
zik::FailedAssertionHandler g_PreviousAssertion = nullptr;
bool g_AssertionInstalled = false;

std::string Demangle(const char *name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

// The type and text of an exception in flight: "'type': 'what'".
void DescribeInFlight(const std::exception_ptr &exception, std::string &type, std::string &what)
{
    try
    {
        std::rethrow_exception(exception);
    } catch (const std::exception &e)
    {
        type = Demangle(typeid(e).name());
        what = e.what();
        if (what.empty())
            what = type;
    } catch (...)
    {
        const std::type_info *info = abi::__cxa_current_exception_type();
        type = info ? Demangle(info->name()) : std::string();
    }
}

// Core dumps are the system's handling of a crash; the report is ours, so the system's follows only when asked.
void PrepareSystemHandling()
{
    if (delegateToWindowsHandler || fullMemDump)
        return;
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

// What was there before our handler gets the signal: its handler, or the default action.
void PassOn(int signal, siginfo_t *info, void *context)
{
    const struct sigaction &previous = g_PreviousActions[signal];
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction)
        return previous.sa_sigaction(signal, info, context);
    if (previous.sa_handler == SIG_IGN)
        return;
    if (previous.sa_handler != SIG_DFL && previous.sa_handler)
        return previous.sa_handler(signal);
    ::sigaction(signal, &previous, nullptr);
    if (info && info->si_code <= 0)
        ::raise(signal);
}

void OnCrashSignal(int signal, siginfo_t *info, void *context)
{
    if (!g_SignalsInstalled)
        return PassOn(signal, info, context);
    const int savedErrno = errno;
    const bool guiThread = zik::NamedThreadId(zik::NamedThread::GUI) == zik::CurrentThreadId();
    if (useUnhandledFilter || (guardMainThread && guiThread))
    {
        if (ReportSignal(signal, info, context))
            PrepareSystemHandling();
    } else
    {
        ::signal(signal, SIG_DFL);
    }
    errno = savedErrno;
    // A raised signal is delivered again once this handler returns; a real fault happens again when its
    // instruction runs once more. Both now meet the default action.
    if (info && info->si_code <= 0)
        ::raise(signal);
}

void OnTerminate()
{
    if (ReportScope report; report.Started())
    {
        CrashContext crash(CrashKind::Crash);
        std::string message = "A C++ runtime crash occurred: std::terminate() called.";
        if (const std::exception_ptr exception = std::current_exception())
        {
            std::string type, what;
            DescribeInFlight(exception, type, what);
            message += "\nUncaught exception '" + type + "'" + (what.empty() ? "" : ": '" + what + "'") + ".";
        }
        crash.ShowReport(message);
    }
    PrepareSystemHandling();
    // The report is made: the abort that ends the process must not make a second one.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void OnFailedAssertion(const zik::AssertionSite &site, const char *expression)
{
    ReportFailedAssertion(site, expression, nullptr);
}

} // namespace

void ICrashHost::ShowFolder(const zik::FilePath &folder)
{
    // The desktop can only be asked from the GUI thread, and never from inside a signal handler.
    if (MainWindow() && zik::NamedThreadId(zik::NamedThread::GUI) == zik::CurrentThreadId())
        ShellOpenPath(folder.ToWide());
}

ICrashHost &Host()
{
    ICrashHost *host = g_Host.load();
    return host ? *host : g_DefaultHost;
}

void SetHost(ICrashHost *host)
{
    g_Host = host;
}

const std::string &ReportViewer()
{
    return g_Viewer;
}

void SetReportViewer(const std::string &executable)
{
    g_Viewer = executable;
}

std::uint32_t NextErrorId()
{
    return ++g_ErrorCount;
}

std::int32_t MaskedDriverCrashes()
{
    return g_MaskedDriverCrashes.load();
}

void CountMaskedDriverCrash()
{
    ++g_MaskedDriverCrashes;
}

zik::FilePath ReportBaseFolder()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return zik::FilePath::FromNative(std::string(state) + "/Quaviro/Crash Files/");
    if (const char *home = std::getenv("HOME"); home && *home == '/')
        return zik::FilePath::FromNative(std::string(home) + "/.local/state/Quaviro/Crash Files/");
    return {};
}

bool IsDebuggerPresent()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("TracerPid:", 0) == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    return false;
}

void SetMode(bool debuggerPresent, bool noCrashHandler, bool debugCrashHandler)
{
    const bool on = debuggerPresent ? debugCrashHandler : !noCrashHandler;
    enabled = on;
    guardMainThread = on;
    useTerminateHandler = on;
    handleMfcExceptions = on;
    // A debugger wants the faults of every other thread for itself.
    useUnhandledFilter = on && !debuggerPresent;
}

void Install()
{
    if (!enabled)
        return;
    if ((useUnhandledFilter || guardMainThread) && !g_SignalsInstalled)
    {
        // The handler must run even when the fault is a stack overflow; the other threads get theirs as they
        // start.
        zik::EnsureAlternateSignalStack();
        if (!zik::AlternateSignalStackKeyIsInline())
            WriteAll(STDERR_FILENO, "Quaviro: threads get no signal stack of their own; a stack overflow on one of "
                                    "them will not be reported.\n");
        PrepareSignalReport();
        // The first backtrace loads the unwinder; that must not happen for the first time inside a handler.
        void *frame[1];
        ::backtrace(frame, 1);
        struct sigaction action{};
        action.sa_sigaction = OnCrashSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int signal : CrashSignals)
        {
            // Still in the chain of the handler in front of ours: it reports again from where it is.
            if (g_Dormant[signal])
                g_Dormant[signal] = false;
            else
                ::sigaction(signal, &action, &g_PreviousActions[signal]);
        }
        g_SignalsInstalled = true;
    }
    if (useTerminateHandler && !g_TerminateInstalled)
    {
        g_PreviousTerminate = std::set_terminate(OnTerminate);
        g_TerminateInstalled = true;
    }
    if (!g_AssertionInstalled)
    {
        g_PreviousAssertion = zik::SetFailedAssertionHandler(OnFailedAssertion);
        g_AssertionInstalled = true;
    }
}

void Uninstall()
{
    if (g_AssertionInstalled)
    {
        zik::SetFailedAssertionHandler(g_PreviousAssertion);
        g_AssertionInstalled = false;
    }
    if (g_TerminateInstalled)
    {
        std::set_terminate(g_PreviousTerminate);
        g_TerminateInstalled = false;
    }
    if (g_SignalsInstalled)
    {
        for (int signal : CrashSignals)
        {
            // A handler installed after ours (a fault guard's) chains to ours: putting the old one back would
            // remove that handler too, so ours stays behind it and only passes the signal on.
            struct sigaction current{};
            if (::sigaction(signal, nullptr, &current) == 0 &&
                !((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnCrashSignal))
                g_Dormant[signal] = true;
            else
                ::sigaction(signal, &g_PreviousActions[signal], nullptr);
        }
        g_SignalsInstalled = false;
    }
}

void ReportFailedAssertion(const zik::AssertionSite &site, const char *expression, const char *message)
{
    const auto ascii = [](const char *text) { return std::string(text ? text : ""); };
    const ReportScope report;
    if (!report.Started())
    {
        WriteAll(STDERR_FILENO, "Quaviro: during a crash report: " + std::string(message ? "warning" : "ASSERT(") +
                                    (message ? ": " + ascii(message) : ascii(expression) + ") failed") + " at " +
                                    ascii(site.File) + "(" + std::to_string(site.Line) + ").\n");
        return;
    }
    const CrashKind kind = message ? CrashKind::Warning : CrashKind::Crash;
    CrashContext crash(kind);
    if (IsDebuggerPresent())
    {
        const std::string text = "ASSERT(" + ascii(expression) + ") failed\n";
        WriteAll(STDERR_FILENO, text);
        ::raise(SIGTRAP);
        return;
    }
    const std::string line = std::to_string(site.Line);
    if (message)
        crash.ShowReport("Internal state inconsistency detected at " + ascii(site.File) + "(" + line +
                         "). This is just a warning that could potentially lead to a crash later on: " +
                         ascii(message) + " [" + ascii(site.Function) + "].");
    else
        crash.ShowReport("Internal error occurred at " + ascii(site.File) + "(" + line + "): ASSERT(" +
                         ascii(expression) + ") failed in [" + ascii(site.Function) + "].");
}

void ReportEscapedException(const std::exception_ptr &exception, int eventType)
{
    std::string type, what;
    DescribeInFlight(exception, type, what);
    const ReportScope report;
    if (!report.Started())
    {
        WriteAll(STDERR_FILENO, "Quaviro: during a crash report: unhandled exception '" + type + "'.\n");
        return;
    }
    CrashContext crash(CrashKind::Crash);
    const std::string event = std::to_string(eventType);
    if (!what.empty())
        crash.ShowReport("Unhandled C++ exception '" + type + "' occurred while processing window message '" +
                         event + "': '" + what + "'.");
    else
        crash.ShowReport("Unhandled exception" + (type.empty() ? std::string() : " '" + type + "'") +
                         " occurred while processing window message '" + event + "'.");
}

void WriteTraceDump()
{
    if (const ReportScope report; report.Started())
    {
        CrashContext trace(CrashKind::TraceOnly);
    }
}

int ShowReportFromFolder(const zik::FilePath &folder)
{
    // Started with a folder named on the command line: only a report of ours is shown.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::canonical(ReportBaseFolder().WithoutTrailingSlash().ToStdPath(), ec);
    std::error_code ec2;
    const std::filesystem::path shown = std::filesystem::canonical(folder.WithoutTrailingSlash().ToStdPath(), ec2);
    const auto below = [&]
    {
        if (ec || ec2 || base.empty() || !std::filesystem::is_directory(shown, ec2))
            return false;
        const auto [baseEnd, shownAt] = std::mismatch(base.begin(), base.end(), shown.begin(), shown.end());
        return baseEnd == base.end() && shownAt != shown.end();
    };
    if (!below())
    {
        WriteAll(STDERR_FILENO, "Not a crash report folder: " + folder.ToNative() + "\n");
        return 2;
    }
    std::ifstream in(shown / "error.txt", std::ios::binary);
    if (!in)
        return 1;
    std::stringstream text;
    text << in.rdbuf();
    std::string message = text.str();
    for (std::size_t pos; (pos = message.find("\r\n")) != std::string::npos;)
        message.erase(pos, 1);
    MessageReport::CustomMessageBox(zik::DecodeUTF8(message), u"Quaviro Crash",
                                    MessageBoxFlags::OK | MessageBoxFlags::IconError, nullptr);
    return 0;
}

void ResetForTesting()
{
    Uninstall();
    g_ErrorCount = 0;
    g_MaskedDriverCrashes = 0;
    g_Host = nullptr;
    g_Viewer.clear();
    SetReportTimeLimit(30);
    enabled = false;
    useUnhandledFilter = false;
    useTerminateHandler = false;
    guardMainThread = false;
    handleMfcExceptions = false;
}

} // namespace ExceptionHandler
