#pragma once

// One crash handler event: the capture steps at construction (trace frozen, device stopped when asked, dump,
// trace log, rescued songs), the report files and the box in ShowReport, the clean-up at destruction. Built on the
// stack of the thread the event happened on.

#include "zikdesk/app/ExceptionHandler.h"

#include <csignal>
#include <string>

namespace ExceptionHandler
{

struct CrashOutputDirectory
{
    bool valid = false;
    zik::FilePath path; // ends in "/"

    // A new folder named for the current local time, made private to the user.
    static CrashOutputDirectory Create();
};

// What the signal handler knows of a fault; absent for every other event.
struct SignalFault
{
    int signal = 0;
    const siginfo_t *info = nullptr;
    const void *context = nullptr; // ucontext_t
};

class CrashContext
{
public:
    CrashContext(CrashKind kind, const SignalFault *fault = nullptr);
    // The report of a fault, in the copy of the process the signal handler made: the folder and the dump are
    // written already, the sound device is the parent's and stays untouched.
    CrashContext(const zik::FilePath &folder, bool dumpWritten);
    ~CrashContext();
    CrashContext(const CrashContext &) = delete;
    CrashContext &operator=(const CrashContext &) = delete;

    // Completes `message` (UTF-8, "\n" line ends) with the report's facts, writes the text files and shows it.
    void ShowReport(std::string message);

    const CrashOutputDirectory &Directory() const { return m_Directory; }

private:
    void WriteDump(const SignalFault *fault);
    void RescueDocuments();
    void WriteTextFiles(const std::string &message);
    void ShowBox(const std::string &message);

    std::uint32_t m_Id = 0;
    std::int32_t m_MaskedDriverCrashes = 0;
    std::int32_t m_MaskedPluginCrashes = 0;
    CrashKind m_Kind;
    bool m_InSignal;
    bool m_InCopy = false;
    CrashOutputDirectory m_Directory;
    bool m_DumpWritten = false;
    bool m_TraceWritten = false;
    std::int32_t m_RescuedCount = 0;
};

// One report at a time. A report asked for while one runs, on its own thread (its clean-up stopping a device
// whose close reports, the rescue of a song that asserts) or on another one, starts none: it would only stack a
// folder and a box on the one under way, or repeat without end. What was asked for goes to standard error.
class ReportScope
{
public:
    ReportScope();
    ~ReportScope();
    ReportScope(const ReportScope &) = delete;
    ReportScope &operator=(const ReportScope &) = delete;
    bool Started() const { return m_Started; }

    // This thread is making a report (the copy made after a fault inherits it from the faulting thread).
    static bool OnThisThread();
    // For the signal path, which marks its thread itself (no destructor runs in the copy).
    static void MarkThisThread();

private:
    bool m_Started;
};

// Shared between the hooks and the report.
ICrashHost &Host();
const std::string &ReportViewer();
std::uint32_t NextErrorId();
std::int32_t MaskedDriverCrashes();
void FreezeState(CrashKind kind);
void Cleanup(CrashKind kind);
// Creates (or replaces) a file in a report folder without following a link; -1 when it cannot.
int CreateReportFile(const zik::FilePath &path);
bool WriteAll(int fd, const std::string &data);

} // namespace ExceptionHandler
