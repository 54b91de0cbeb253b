#include "zikdesk/app/CrashReport.h"
#include "zikdesk/app/CrashSignal.h"

#include "common/Charset.h"
#include "common/EventTrace.h"
#include "common/PathUtils.h"
#include "common/ThreadIds.h"
#include "common/Version.h"
#include "common/WriteAllToFd.h"
#include "sounddev/SoundDeviceBase.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/CrashSwitches.h"
#include "zikdesk/appsettings/CurrentSoundDevice.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <QApplication>

#include <atomic>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

extern char **environ;

namespace ExceptionHandler
{

namespace
{

std::string Utf8(const zik::ustring &text)
{
    return zik::FromWide(zik::Charset::UTF8, text);
}

std::string Hex(std::uint64_t value, bool upper = false)
{
    char buffer[24];
    std::snprintf(buffer, sizeof(buffer), upper ? "%08" PRIX64 : "%08" PRIx64, value);
    return buffer;
}

std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

// A folder of our own: created 0700 when missing, and accepted only when it is a real folder of this user (not a
// link someone put in its place).
bool MakePrivateFolder(const std::string &path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

bool CopyFileTo(const zik::FilePath &from, const zik::FilePath &to)
{
    const int in = ::open(from.ToNative().c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = CreateReportFile(to);
    bool ok = out >= 0;
    char buffer[16384];
    while (ok)
    {
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            ok = got == 0;
            break;
        }
        ok = zik::WriteAllToFd(out, buffer, static_cast<std::size_t>(got));
    }
    ::close(in);
    if (out >= 0)
        ::close(out);
    return ok;
}

void WriteFile(const zik::FilePath &path, const std::string &data)
{
    const int fd = CreateReportFile(path);
    if (fd < 0)
        return;
    WriteAll(fd, data);
    ::close(fd);
}

bool IsExcluded(const SettingPath &path)
{
    return (path.section == u"Version" && path.key == u"InstallGUID") || path.section == u"Recent File List";
}

thread_local bool t_InReport = false;
std::atomic<int> g_ReportsRunning{0};

bool OnGuiThread()
{
    return zik::NamedThreadId(zik::NamedThread::GUI) == zik::CurrentThreadId() && QApplication::instance() != nullptr;
}

void CloseSoundDeviceHere()
{
    try
    {
        // A device whose source lock this thread holds would wait in its close for a callback that waits for
        // this thread: it is left as it is, to be closed by its owner or at the process's end.
        SoundDevice::IBase *device = CurrentSoundDevice();
        if (device && !device->DebugSourceLockedByCurrentThread())
            device->Close();
    } catch (...)
    {
    }
}

// The device belongs to the main window, on the GUI thread, which may be using it at this very moment: a report
// on any other thread leaves the stop to that thread's event loop. The posted stop looks for the device again,
// as it may be gone by then.
void StopSoundDevice()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || zik::NamedThreadId(zik::NamedThread::GUI) == zik::CurrentThreadId())
        return CloseSoundDeviceHere();
    QMetaObject::invokeMethod(app, [] { CloseSoundDeviceHere(); }, Qt::QueuedConnection);
}

// The thread that plays, or one that holds the lock the player needs: waiting there for the user to read a
// report would stop the sound for as long, and hold up every thread that asks for the lock (the GUI thread's
// edits, its device close).
bool HoldsUpThePlayer()
{
    if (zik::NamedThreadId(zik::NamedThread::Audio) == zik::CurrentThreadId())
        return true;
    SoundDevice::IBase *device = CurrentSoundDevice();
    return device && (device->DebugSourceLockedByCurrentThread() || device->DebugInRealtimeCallback());
}

void AppendRegisters(std::string &out, const void *context)
{
#if defined(__x86_64__)
    if (!context)
        return;
    const auto *uc = static_cast<const ucontext_t *>(context);
    static const struct
    {
        const char *name;
        int reg;
    } regs[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
                {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                {"r15", REG_R15}, {"rip", REG_RIP}, {"efl", REG_EFL}};
    out += "Registers:\n";
    for (const auto &r : regs)
        out += std::string("  ") + r.name + " = 0x" + Hex(static_cast<std::uint64_t>(uc->uc_mcontext.gregs[r.reg])) +
               "\n";
#else
    (void)out;
    (void)context;
#endif
}

void AppendFileText(std::string &out, const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[8192];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof(buffer))) > 0)
        out.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
}

void AppendThreads(std::string &out)
{
    out += "Threads:\n";
    DIR *dir = ::opendir("/proc/self/task");
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir))
    {
        if (entry->d_name[0] == '.')
            continue;
        std::string name;
        AppendFileText(name, (std::string("/proc/self/task/") + entry->d_name + "/comm").c_str());
        out += std::string("  ") + entry->d_name + " " + (name.empty() ? "\n" : name);
    }
    ::closedir(dir);
}

} // namespace

ReportScope::ReportScope()
{
    m_Started = !t_InReport && g_ReportsRunning.fetch_add(1) == 0;
    if (!m_Started)
    {
        if (!t_InReport)
            g_ReportsRunning.fetch_sub(1);
        return;
    }
    t_InReport = true;
}

ReportScope::~ReportScope()
{
    if (!m_Started)
        return;
    t_InReport = false;
    g_ReportsRunning.fetch_sub(1);
}

bool ReportScope::OnThisThread()
{
    return t_InReport;
}

void ReportScope::MarkThisThread()
{
    t_InReport = true;
}

int CreateReportFile(const zik::FilePath &path)
{
    return ::open(path.ToNative().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool WriteAll(int fd, const std::string &data)
{
    return zik::WriteAllToFd(fd, data.data(), data.size());
}

CrashOutputDirectory CrashOutputDirectory::Create()
{
    CrashOutputDirectory result;
    const zik::FilePath base = ReportBaseFolder();
    char stamp[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H.%M.%S", &local);
    if (base.empty())
        return result;
    result.path = base + zik::FilePath::FromNative(std::string(stamp) + "/");
    std::error_code ec;
    const std::filesystem::path parent = base.WithoutTrailingSlash().ToStdPath().parent_path();
    std::filesystem::create_directories(parent, ec);
    result.valid = MakePrivateFolder(base.WithoutTrailingSlash().ToNative()) &&
                   MakePrivateFolder(result.path.WithoutTrailingSlash().ToNative());
    return result;
}

CrashContext::CrashContext(CrashKind kind, const SignalFault *fault) : m_Kind(kind), m_InSignal(fault != nullptr)
{
    m_Id = NextErrorId();
    m_MaskedDriverCrashes = MaskedDriverCrashes();
    m_MaskedPluginCrashes = 0; // nothing masks plug-in crashes
    FreezeState(kind);
    m_Directory = CrashOutputDirectory::Create();
    if (kind != CrashKind::TraceOnly)
    {
        WriteDump(fault);
    }
    m_TraceWritten = m_Directory.valid && zik::EventTrace::Dump((m_Directory.path + zik::FilePath(u"trace.log")).ToStdPath());
    if (kind != CrashKind::TraceOnly)
        RescueDocuments();
}

CrashContext::CrashContext(const zik::FilePath &folder, bool dumpWritten)
    : m_Kind(CrashKind::Crash), m_InSignal(true), m_InCopy(true)
{
    m_Id = NextErrorId();
    m_MaskedDriverCrashes = MaskedDriverCrashes();
    m_Directory.valid = !folder.empty();
    m_Directory.path = folder;
    m_DumpWritten = dumpWritten;
    // The songs first: they are what the user would lose, should the watchdog end the copy.
    RescueDocuments();
    m_TraceWritten =
        m_Directory.valid && zik::EventTrace::Dump((m_Directory.path + zik::FilePath(u"trace.log")).ToStdPath());
}

CrashContext::~CrashContext()
{
    if (!m_InCopy)
        Cleanup(m_Kind);
}

static std::string ForeignCodeParagraph()
{
    const char16_t *name = ForeignCodeContext;
    if (!name)
        return {};
    const zik::ustring label(name);
    if (label.empty())
        return "Quaviro detected a crash in unknown foreign code.\nThis is likely not an Quaviro bug.\n";
    return "Quaviro detected a crash in '" + Utf8(label) +
           "'.\nThis is very likely not an Quaviro bug. Please report the problem to the respective software "
           "author.\n";
}

void ReportSignalInChild(const SignalFault &fault, const zik::FilePath &folder, bool dumpWritten)
{
    std::uintptr_t address = 0;
#if defined(__x86_64__)
    if (fault.context)
        address = static_cast<std::uintptr_t>(static_cast<const ucontext_t *>(fault.context)->uc_mcontext.gregs[REG_RIP]);
#endif
    try
    {
        CrashContext crash(folder, dumpWritten);
        crash.ShowReport(ForeignCodeParagraph() + "Unhandled exception 0x" +
                         Hex(static_cast<std::uint32_t>(fault.signal), true) + " at address 0x" + Hex(address) +
                         " occurred.");
    } catch (...)
    {
    }
}

void CrashContext::WriteDump(const SignalFault *fault)
{
    // The process state a developer needs, in place of a system dump: what happened, where, the machine state,
    // the call stack, every thread and the memory map.
    if (!m_Directory.valid)
        return;
    const int fd = CreateReportFile(m_Directory.path + zik::FilePath(u"crash-dump.txt"));
    if (fd < 0)
        return;
    std::string text;
    if (fault)
    {
        text += "Signal: " + std::to_string(fault->signal) + " (" + (::sigabbrev_np(fault->signal) ? "SIG" : "") +
                (::sigabbrev_np(fault->signal) ? ::sigabbrev_np(fault->signal) : "?") + ")";
        if (fault->info)
        {
            text += ", code " + std::to_string(fault->info->si_code) + "\n";
            text += "Fault address: 0x" + Hex(reinterpret_cast<std::uintptr_t>(fault->info->si_addr)) + "\n";
        } else
            text += "\n";
        AppendRegisters(text, fault->context);
    } else
    {
        text += m_Kind == CrashKind::Warning ? "Event: inconsistency warning\n" : "Event: crash report\n";
    }
    text += "Thread: " + std::to_string(zik::CurrentThreadId()) + "\nBacktrace:\n";
    WriteAll(fd, text);
    void *frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);
    text.clear();
    AppendThreads(text);
    text += "Memory map:\n";
    AppendFileText(text, "/proc/self/maps");
    WriteAll(fd, text);
    ::close(fd);
    m_DumpWritten = true;
}

// The copy made after a fault shows nothing itself: a box there would wait for a user who never sees it (the
// copy has no event loop), until its watchdog ends it and the songs not yet saved with it. What the user would
// have been told is in the report, which the viewer shows.
struct SilentBoxes final : IMessageBoxPresenter
{
    MessageBoxResult Show(const zik::ustring &, const zik::ustring &, std::uint32_t, QWidget *) override
    {
        return MessageBoxResult::OK;
    }
};

void CrashContext::RescueDocuments()
{
    static SilentBoxes silent;
    if (m_InCopy)
        MessageReport::SetPresenter(&silent);
    int n = 0;
    for (IRescuableDocument *doc : Host().OpenDocuments())
    {
        try
        {
            if (!doc || !doc->IsModified())
                continue;
            ++n;
            const zik::FilePath name = m_Directory.path +
                                       zik::FilePath(zik::ToWide(std::to_string(n)) + u"_" +
                                                     zik::ReplaceInvalidFilenameChars(doc->GetTitle()) + u"." +
                                                     doc->DefaultExtension());
            // A copy: the document keeps its path, so that the next Save still goes where the user expects.
            doc->SaveCopy(name);
        } catch (...)
        {
        }
    }
    m_RescuedCount = n;
    // Only once every song is saved: opening the folder may take its time, or never return.
    if (n > 0 && m_Directory.valid && !m_InCopy)
        Host().ShowFolder(m_Directory.path);
}

void CrashContext::ShowReport(std::string message)
{
    const std::string folder = m_Directory.path.ToNative();
    if (!m_Directory.valid)
        message += "\n\nCould not create the following directory for saving debug information and modified files "
                   "to:\n" +
                   folder;
    if (m_DumpWritten || m_TraceWritten)
        message += "\n\nDebug information has been saved to\n" + folder;
    if (m_RescuedCount == 1)
        message += "\n\n1 modified file has been rescued, but it cannot be guaranteed that it is still intact.";
    else if (m_RescuedCount > 1)
        message += "\n\n" + std::to_string(m_RescuedCount) +
                   " modified files have been rescued, but it cannot be guaranteed that they are still intact.";
    const zik::BuildSource &source = zik::BuildSource::Current();
    message += "\n\nQuaviro " + Utf8(zik::BuildText::Describe(0x6D)) + " (" + Utf8(source.UrlWithRevision()) + " (" +
               Utf8(source.StateText()) + "))";
    message += "\n\nSession error count: " + std::to_string(m_Id) + "\n";
    if (m_MaskedDriverCrashes > 0 || m_MaskedPluginCrashes > 0)
        message += "Process is in tainted state!\nPreviously masked driver crashes: " +
                   std::to_string(m_MaskedDriverCrashes) +
                   "\nPreviously masked plugin crashes: " + std::to_string(m_MaskedPluginCrashes) + "\n";
    message += "\n";
    WriteTextFiles(message);
    ShowBox(message);
}

void CrashContext::WriteTextFiles(const std::string &message)
{
    const zik::FilePath &dir = m_Directory.path;
    if (!m_Directory.valid)
        return;
    WriteFile(dir + zik::FilePath(u"error.txt"), Replace(message, "\n", "\r\n"));

    std::string threads;
    const auto line = [&threads](const char *label, std::uint32_t id) { threads += label + Hex(id) + "\r\n"; };
    line("current : ", zik::CurrentThreadId());
    line("GUI     : ", zik::NamedThreadId(zik::NamedThread::GUI));
    line("Audio   : ", zik::NamedThreadId(zik::NamedThread::Audio));
    line("Notify  : ", zik::NamedThreadId(zik::NamedThread::Notify));
    line("WatchDir: ", zik::NamedThreadId(zik::NamedThread::WatchDir));
    WriteFile(dir + zik::FilePath(u"threads.txt"), threads);

    std::string active;
    if (SettingsContainer *settings = Host().Settings())
    {
        for (const auto &[path, state] : *settings)
            if (!IsExcluded(path))
                active += Utf8(path.ToDottedString()) + " = " + Utf8(state.value.FormatAsString()) + "\n";
    }
    WriteFile(dir + zik::FilePath(u"active-settings.txt"), active);

    const zik::FilePath stored = dir + zik::FilePath(u"stored-zikdesk.ini");
    const zik::FilePath settingsFile = Host().SettingsFile();
    if (!settingsFile.empty() && CopyFileTo(settingsFile, stored))
    {
        try
        {
            // The copy goes to whoever reads the report: without the installation's identity or the names of
            // the user's recent songs.
            IniFileSettingsBackend backend(stored);
            SettingsContainer copy(&backend);
            copy.Write(SettingPath(u"Version", u"InstallGUID"), SettingValue(zik::ustring()));
            backend.RemoveSection(u"Recent File List");
            copy.WriteUnsavedChanges();
        } catch (...)
        {
        }
    }

    WriteFile(dir + zik::FilePath(u"about-quaviro.txt"), Utf8(Host().AboutText(0)));
    WriteFile(dir + zik::FilePath(u"about-components.txt"), Utf8(Host().AboutText(1)));
}

void CrashContext::ShowBox(const std::string &message)
{
    const std::string caption = m_Kind == CrashKind::Warning ? "Quaviro Warning" : "Quaviro Crash";
    if (!m_InSignal && OnGuiThread())
    {
        MessageReport::CustomMessageBox(zik::DecodeUTF8(message), zik::DecodeUTF8(caption),
                                        MessageBoxFlags::OK | MessageBoxFlags::IconError, Host().MainWindow());
        return;
    }
    // No box can be shown from here: let a process of our own show what was written, and wait until the user has
    // read it, as the box would. After a fault the report runs in a copy of the crashed process under a
    // watchdog: the viewer is left to show the box on its own, and the process ends.
    const std::string &viewer = ReportViewer();
    if (!viewer.empty() && m_Directory.valid)
    {
        const std::string folder = m_Directory.path.ToNative();
        char *const argv[] = {const_cast<char *>(viewer.c_str()), const_cast<char *>("--show-crash-report"),
                              const_cast<char *>(folder.c_str()), nullptr};
        // The viewer is a program of its own, not a part of the crashed one: it starts with every signal
        // unblocked and at its default action, whatever the fault's handler had blocked when it made the copy.
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setsigdefault(&attributes, &all);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, viewer.c_str(), nullptr, &attributes, argv, environ);
        ::posix_spawnattr_destroy(&attributes);
        if (spawned == 0)
        {
            if (m_InCopy)
                return;
            if (HoldsUpThePlayer())
            {
                // The viewer is left to show the report on its own; a thread of its own reaps it.
                try
                {
                    std::thread([child] {
                        int status = 0;
                        while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
                        {
                        }
                    }).detach();
                } catch (...)
                {
                }
                return;
            }
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
            {
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return;
        }
    }
    // After a fault the handler has written its line already; this is the rest.
    const std::string text = caption + ":\n" + message;
    WriteAll(STDERR_FILENO, text);
}

void FreezeState(CrashKind kind)
{
    ZIK_TRACE_SCOPE();
    if (zik::EventTrace::IsEnabled())
        zik::EventTrace::Seal();
    if (kind == CrashKind::TraceOnly)
        return;
    SoundDevice::IBase *device = CurrentSoundDevice();
    if (device && device->DebugIsFragileDevice())
    {
        if (!device->DebugInRealtimeCallback())
            StopSoundDevice();
    } else if (stopSoundDeviceOnCrash && stopSoundDeviceBeforeDump)
    {
        StopSoundDevice();
    }
}

void Cleanup(CrashKind kind)
{
    ZIK_TRACE_SCOPE();
    if (kind == CrashKind::TraceOnly)
        return;
    SoundDevice::IBase *device = CurrentSoundDevice();
    if (device && device->DebugIsFragileDevice())
    {
        if (device->DebugInRealtimeCallback())
            StopSoundDevice();
    } else if (stopSoundDeviceOnCrash && !stopSoundDeviceBeforeDump)
    {
        StopSoundDevice();
    }
}

} // namespace ExceptionHandler
