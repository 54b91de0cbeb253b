#include "zikdesk/app/CrashSignal.h"

#include "common/EventTrace.h"
#include "common/ThreadIds.h"
#include "common/WriteAllToFd.h"
#include "sounddev/SoundDeviceBase.h"
#include "zikdesk/app/CrashHeap.h"
#include "zikdesk/app/CrashReport.h"
#include "zikdesk/appsettings/CrashSwitches.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

// Everything here up to the fork runs inside a signal handler while the other threads run on, perhaps after a
// fault inside malloc or with a heap or stdio lock held: only system calls and work on memory prepared at
// installation, no allocation, no locks, no stdio. The copy made then keeps those locks as they were; it
// allocates from a heap of its own (CrashHeap.h).

namespace ExceptionHandler
{

namespace
{

// Prepared by PrepareSignalReport, read by the handler.
char g_BaseFolder[PATH_MAX]; // without its final "/"; empty: no report folder
long g_UtcOffset = 0;        // the local time's offset when prepared
std::atomic<unsigned> g_TimeLimit{30};
std::atomic<bool> g_Reporting{false};

char g_Folder[PATH_MAX]; // the report folder of this crash, with its final "/"
constexpr std::size_t ChildStackSize = 8 * 1024 * 1024;

// A text built in a fixed buffer and written with write(2) when full.
class SafeText
{
public:
    explicit SafeText(int fd) : m_Fd(fd) {}
    ~SafeText() { Flush(); }
    SafeText(const SafeText &) = delete;
    SafeText &operator=(const SafeText &) = delete;

    SafeText &Add(const char *text)
    {
        while (text && *text)
            Put(*text++);
        return *this;
    }
    SafeText &Add(const char *text, std::size_t length)
    {
        for (std::size_t i = 0; i < length; i++)
            Put(text[i]);
        return *this;
    }
    SafeText &Hex(std::uint64_t value, int minDigits = 8, bool upper = false)
    {
        char digits[16];
        int n = 0;
        do
        {
            const unsigned d = value & 15;
            digits[n++] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
            value >>= 4;
        } while (value && n < 16);
        for (int i = n; i < minDigits; i++)
            Put('0');
        while (n)
            Put(digits[--n]);
        return *this;
    }
    SafeText &Dec(std::int64_t value, int minDigits = 1)
    {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        do
        {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (negative)
            Put('-');
        for (int i = n; i < minDigits; i++)
            Put('0');
        while (n)
            Put(digits[--n]);
        return *this;
    }
    // UTF-16 as UTF-8 (a lone surrogate becomes U+FFFD).
    SafeText &Utf16(const char16_t *text)
    {
        for (; text && *text; text++)
        {
            std::uint32_t c = *text;
            if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (*++text - 0xDC00);
            else if (c >= 0xD800 && c < 0xE000)
                c = 0xFFFD;
            if (c < 0x80)
                Put(static_cast<char>(c));
            else if (c < 0x800)
                Put(static_cast<char>(0xC0 | (c >> 6))), Put(static_cast<char>(0x80 | (c & 63)));
            else if (c < 0x10000)
                Put(static_cast<char>(0xE0 | (c >> 12))), Put(static_cast<char>(0x80 | ((c >> 6) & 63))),
                    Put(static_cast<char>(0x80 | (c & 63)));
            else
                Put(static_cast<char>(0xF0 | (c >> 18))), Put(static_cast<char>(0x80 | ((c >> 12) & 63))),
                    Put(static_cast<char>(0x80 | ((c >> 6) & 63))), Put(static_cast<char>(0x80 | (c & 63)));
        }
        return *this;
    }
    void Flush()
    {
        if (m_Fd >= 0)
            zik::WriteAllToFd(m_Fd, m_Buffer, m_Length);
        m_Length = 0;
    }

private:
    void Put(char c)
    {
        if (m_Length == sizeof(m_Buffer))
            Flush();
        m_Buffer[m_Length++] = c;
    }

    int m_Fd;
    std::size_t m_Length = 0;
    char m_Buffer[2048];
};

// Bounded copy; false when it does not fit.
bool Append(char *out, std::size_t capacity, const char *text)
{
    std::size_t at = std::strlen(out);
    for (; *text; text++)
    {
        if (at + 1 >= capacity)
            return false;
        out[at++] = *text;
    }
    out[at] = 0;
    return true;
}

// The same rule as the report of any other event: 0700, a real folder of this user and not a link.
bool MakePrivateFolderSafe(const char *path)
{
    if (::mkdir(path, 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    if (::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(path, 0700) == 0;
}

// "YYYY-MM-DD HH.MM.SS" of the local time, by the offset noted when prepared (localtime takes a lock).
void FormatStamp(char *out, std::time_t now)
{
    std::int64_t t = static_cast<std::int64_t>(now) + g_UtcOffset;
    std::int64_t days = t / 86400;
    std::int64_t secs = t % 86400;
    if (secs < 0)
        secs += 86400, days--;
    // Civil date from days since 1970-01-01.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2);
    const std::int64_t fields[] = {year, month, day, secs / 3600, secs / 60 % 60, secs % 60};
    const char separators[] = {'-', '-', ' ', '.', '.', 0};
    char *p = out;
    for (int i = 0; i < 6; i++)
    {
        char digits[24];
        int n = 0;
        std::uint64_t v = static_cast<std::uint64_t>(fields[i] < 0 ? 0 : fields[i]);
        do
            digits[n++] = static_cast<char>('0' + v % 10), v /= 10;
        while (v);
        for (int k = n; k < (i == 0 ? 4 : 2); k++)
            *p++ = '0';
        while (n)
            *p++ = digits[--n];
        if (separators[i])
            *p++ = separators[i];
    }
    *p = 0;
}

// Creates the base folder (and the folders above it) and this crash's folder in g_Folder.
bool CreateFolderSafe()
{
    g_Folder[0] = 0;
    if (!g_BaseFolder[0])
        return false;
    char path[PATH_MAX];
    std::strcpy(path, g_BaseFolder);
    for (char *slash = std::strchr(path + 1, '/'); slash; slash = std::strchr(slash + 1, '/'))
    {
        *slash = 0;
        ::mkdir(path, 0700);
        *slash = '/';
    }
    if (!MakePrivateFolderSafe(g_BaseFolder))
        return false;
    char stamp[64];
    FormatStamp(stamp, std::time(nullptr));
    std::strcpy(path, g_BaseFolder);
    if (!Append(path, sizeof(path), "/") || !Append(path, sizeof(path), stamp) || !MakePrivateFolderSafe(path) ||
        !Append(path, sizeof(path), "/"))
        return false;
    std::strcpy(g_Folder, path);
    return true;
}

int CreateFileSafe(const char *name)
{
    char path[PATH_MAX];
    std::strcpy(path, g_Folder);
    if (!Append(path, sizeof(path), name))
        return -1;
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

const char *SignalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

std::uintptr_t InstructionAddress(const void *context)
{
#if defined(__x86_64__)
    if (context)
        return static_cast<std::uintptr_t>(static_cast<const ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
#endif
    return 0;
}

void CopyFileSafe(SafeText &out, const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[1024];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof(buffer))) != 0;)
    {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        out.Add(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
}

void ListThreadsSafe(SafeText &out)
{
    out.Add("Threads:\n");
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    alignas(8) char buffer[2048];
    for (long got; (got = ::syscall(SYS_getdents64, dir, buffer, sizeof(buffer))) > 0;)
    {
        for (long at = 0; at < got;)
        {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            at += entry->d_reclen;
            if (entry->d_name[0] == '.')
                continue;
            char path[64] = "/proc/self/task/";
            if (!Append(path, sizeof(path), entry->d_name) || !Append(path, sizeof(path), "/comm"))
                continue;
            out.Add("  ").Add(entry->d_name).Add(" ");
            CopyFileSafe(out, path);
        }
    }
    ::close(dir);
}

// The essentials a developer needs, as "crash-dump.txt": what happened, where, the machine state, the call stack,
// every thread and the memory map.
void WriteDumpSafe(const SignalFault &fault)
{
    const int fd = CreateFileSafe("crash-dump.txt");
    if (fd < 0)
        return;
    {
        SafeText text(fd);
        text.Add("Signal: ").Dec(fault.signal).Add(" (").Add(SignalName(fault.signal)).Add(")");
        if (fault.info)
        {
            text.Add(", code ").Dec(fault.info->si_code);
            // A signal sent (an abort, a kill) has no fault address; its sender is worth knowing instead.
            if (fault.info->si_code > 0)
                text.Add("\nFault address: 0x").Hex(reinterpret_cast<std::uintptr_t>(fault.info->si_addr));
            else
                text.Add("\nSent by process ").Dec(fault.info->si_pid);
        }
        text.Add("\n");
#if defined(__x86_64__)
        if (fault.context)
        {
            const auto *uc = static_cast<const ucontext_t *>(fault.context);
            static const struct
            {
                const char *name;
                int reg;
            } regs[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                        {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
                        {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                        {"r15", REG_R15}, {"rip", REG_RIP}, {"efl", REG_EFL}};
            text.Add("Registers:\n");
            for (const auto &r : regs)
                text.Add("  ").Add(r.name).Add(" = 0x").Hex(static_cast<std::uint64_t>(uc->uc_mcontext.gregs[r.reg])).Add("\n");
        }
#endif
        text.Add("Thread: ").Dec(zik::CurrentThreadId()).Add("\nBacktrace:\n");
    }
    // The unwinder was loaded at installation; the symbols are written without allocating.
    void *frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);
    {
        SafeText text(fd);
        ListThreadsSafe(text);
        text.Add("Memory map:\n");
        CopyFileSafe(text, "/proc/self/maps");
    }
    ::close(fd);
}

// The report of the fault on standard error, the one place sure to exist.
void WriteEssentialsSafe(int signal, const void *context, bool folder)
{
    SafeText text(STDERR_FILENO);
    text.Add("Quaviro Crash:\n");
    if (const char16_t *name = ForeignCodeContext)
    {
        if (!*name)
            text.Add("Quaviro detected a crash in unknown foreign code.\nThis is likely not an Quaviro bug.\n");
        else
            text.Add("Quaviro detected a crash in '")
                .Utf16(name)
                .Add("'.\nThis is very likely not an Quaviro bug. Please report the problem to the respective "
                     "software author.\n");
    }
    text.Add("Unhandled exception 0x").Hex(static_cast<std::uint32_t>(signal), 8, true);
    text.Add(" at address 0x").Hex(InstructionAddress(context)).Add(" occurred.\n");
    if (folder)
        text.Add("\nDebug information has been saved to\n").Add(g_Folder).Add("\n");
}

struct ChildJob
{
    SignalFault fault;
    bool folder;
    bool dumpWritten;
};
ChildJob g_Job;
ucontext_t g_ChildContext, g_ReturnContext;
bool g_ChildDone = false;

void RunChildReport()
{
    const zik::FilePath folder = g_Job.folder ? zik::FilePath::FromNative(g_Folder) : zik::FilePath();
    ReportSignalInChild(g_Job.fault, folder, g_Job.dumpWritten);
    g_ChildDone = true;
}

// In a copy of the process, with only this thread. The copy inherits every lock as the fault left it, held by
// threads that are not there: glibc's heap arenas among them (another thread inside malloc, or this one), so the
// copy allocates from a heap of its own from its first step. Should another lock be held for ever there (a song's,
// a stream's), the copy's own watchdog ends it, and the handler names the songs' automatic backups instead.
[[noreturn]] void ChildMain(unsigned timeLimit)
{
    UseCrashHeap();
    for (int s : CrashSignals)
        ::signal(s, SIG_DFL);
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(timeLimit);
    // The fault may have been a stack overflow, and this copy runs on the small signal stack: the rest of the
    // report gets a full one.
    void *stack = ::mmap(nullptr, ChildStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                         -1, 0);
    if (stack != MAP_FAILED && ::getcontext(&g_ChildContext) == 0)
    {
        g_ChildContext.uc_stack.ss_sp = stack;
        g_ChildContext.uc_stack.ss_size = ChildStackSize;
        g_ChildContext.uc_link = &g_ReturnContext;
        ::makecontext(&g_ChildContext, RunChildReport, 0);
        ::swapcontext(&g_ReturnContext, &g_ChildContext);
    }
    ::_exit(g_ChildDone ? 0 : 1);
}

// The latest automatic backup of each song, noted by the autosave while allocation is safe: two texts, one
// published while the other is written. A reader (a fault's handler, on any thread) counts itself on the text it
// reads, and the writer waits for that text's readers before it writes it again: without the count, a reader
// still on the older text would meet it half rewritten by the next-but-one note.
char g_Autosaves[2][8192];
std::atomic<int> g_PublishedAutosaves{-1};
std::atomic<int> g_AutosaveReaders[2] = {0, 0};

// The published text, counted as read until ReleaseAutosaves; -1 when none was published.
int AcquireAutosaves()
{
    for (;;)
    {
        const int published = g_PublishedAutosaves.load();
        if (published < 0)
            return -1;
        g_AutosaveReaders[published].fetch_add(1);
        // Still the published one after the count went up: the writer, which looks at the count only after
        // publishing the other text, sees this reader before it writes this one again.
        if (g_PublishedAutosaves.load() == published)
            return published;
        g_AutosaveReaders[published].fetch_sub(1);
    }
}

void ReleaseAutosaves(int acquired)
{
    if (acquired >= 0)
        g_AutosaveReaders[acquired].fetch_sub(1);
}

// When the copy did not finish (its watchdog, or a second fault), the songs it should have rescued may be lost:
// the user is told where their latest automatic backups are, on standard error and in the report folder.
void WriteUnfinishedSafe(bool folder)
{
    const int published = AcquireAutosaves();
    const char *backups = published >= 0 ? g_Autosaves[published] : "";
    const auto write = [backups](int fd) {
        SafeText text(fd);
        text.Add("\nThe report could not be finished, and modified songs may not have been rescued.\n");
        if (*backups)
            text.Add("Their latest automatic backups:\n").Add(backups);
        else
            text.Add("There is no automatic backup of them.\n");
    };
    write(STDERR_FILENO);
    char path[PATH_MAX];
    std::strcpy(path, g_Folder);
    const int fd = folder && Append(path, sizeof(path), "error.txt")
                       ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600)
                       : -1;
    if (fd >= 0)
    {
        write(fd);
        ::close(fd);
    }
    ReleaseAutosaves(published);
}

} // namespace

void NoteLatestAutosaves(const std::vector<zik::FilePath> &files)
{
    std::string text;
    for (const zik::FilePath &file : files)
    {
        const std::string line = "  " + file.ToNative() + "\n";
        if (text.size() + line.size() + 1 > sizeof(g_Autosaves[0]))
            break;
        text += line;
    }
    const int target = g_PublishedAutosaves.load() == 0 ? 1 : 0;
    // A reader of this text (a fault's report) writes it out and is done: the wait is short, and after a fault
    // the process ends anyway.
    while (g_AutosaveReaders[target].load() != 0)
        std::this_thread::yield();
    std::memcpy(g_Autosaves[target], text.c_str(), text.size() + 1);
    g_PublishedAutosaves.store(target);
}

void PrepareSignalReport()
{
    g_BaseFolder[0] = 0;
    const std::string base = ReportBaseFolder().WithoutTrailingSlash().ToNative();
    if (!base.empty() && base.size() + 64 < sizeof(g_BaseFolder))
        std::strcpy(g_BaseFolder, base.c_str());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    g_UtcOffset = local.tm_gmtoff;
}

void SetReportTimeLimit(unsigned seconds)
{
    g_TimeLimit = seconds ? seconds : 1;
}

bool ReportSignal(int signal, siginfo_t *info, void *context)
{
    // A second fault, here or on any thread, meets the default action and ends the process.
    for (int s : CrashSignals)
        ::signal(s, SIG_DFL);
    // A fault inside this thread's own report (of a failed assertion, say) makes no second one: the process ends.
    if (ReportScope::OnThisThread() || g_Reporting.exchange(true))
        return false;
    // The copy's rescue may assert in turn; that starts no report of its own there.
    ReportScope::MarkThisThread();
    // The watchdog around the whole report: if anything below hangs, the process ends all the same.
    const unsigned limit = g_TimeLimit.load();
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(limit);

    if (zik::EventTrace::IsEnabled())
        zik::EventTrace::Seal();
    // Closing the device is no work for a signal handler; its fill writes silence from now on.
    if (stopSoundDeviceOnCrash)
        SoundDevice::SilenceAfterCrash();

    const SignalFault fault{signal, info, context};
    const bool folder = CreateFolderSafe();
    if (folder)
        WriteDumpSafe(fault);
    WriteEssentialsSafe(signal, context, folder);

    g_Job = ChildJob{fault, folder, folder};
    // _Fork, not fork: fork takes the heap's locks first and would wait for ever for one held here. The copy
    // leaves glibc's heap alone (ChildMain), for its arena locks stay as they were.
    const pid_t child = ::_Fork();
    if (child == 0)
        ChildMain(limit * 3 / 4 ? limit * 3 / 4 : 1);
    int status = 0;
    if (child > 0)
    {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        WriteUnfinishedSafe(folder);
    ::alarm(0);
    return true;
}

} // namespace ExceptionHandler
