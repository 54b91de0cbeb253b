#pragma once

// The crash handler: a fault anywhere in the process (SIGSEGV, SIGBUS, SIGILL, SIGFPE), an abort (SIGABRT), an
// exception that escapes an event handler, std::terminate and failed assertions become a report the user can act
// on and a folder of files a developer can read.
//
// Every event, in this order: freezes the event trace, stops the sound device when asked, writes "crash-dump.txt"
// (signal, addresses, registers, backtrace, threads, memory map), the trace log, a copy of every modified song
// (under a new name; the document keeps its own path and state), then the text files of the report, and shows one
// message box. The report folders are the user's own: $XDG_STATE_HOME/Quaviro/Crash Files/<time>/, mode 0700, and
// every file is created without following links, because they hold songs and settings.
//
// The box: a message box on the GUI thread when the event is not a signal; else the program started on the
// report folder (SetReportViewer); else standard error.
//
// A signal (a fault) may strike with any lock of the process held, the heap's included: the handler writes only
// the essentials itself (the folder, "crash-dump.txt" and a line on standard error, without allocating), silences
// the sound device, and leaves the trace, the rescue, the text files and the viewer to a copy of the process
// made with _Fork. A watchdog (alarm, default action) bounds the whole report; a second fault ends the process.
// Every thread the program starts has its own alternate signal stack (platform/SignalStack.h), so a stack
// overflow is reported too.

#include "common/FilePath.h"
#include "common/Types.h"
#include "platform/FailedAssertion.h"

#include <cstdint>
#include <exception>
#include <vector>

class QWidget;
class SettingsContainer;

namespace ExceptionHandler
{

enum class CrashKind : std::uint32_t
{
    Crash = 0,
    Warning = 1,
    TraceOnly = 2,
};

// A document the rescue can save.
class IRescuableDocument
{
public:
    virtual bool IsModified() const = 0;
    virtual zik::ustring GetTitle() const = 0;
    // Without its dot ("it", "zikm").
    virtual zik::ustring DefaultExtension() const = 0;
    // Writes the song to `path`; the document's own path and modified state stay as they were.
    virtual bool SaveCopy(const zik::FilePath &path) = 0;
    virtual ~IRescuableDocument() = default;
};

// What the handler reads of the running program; the application installs one at start-up.
class ICrashHost
{
public:
    virtual std::vector<IRescuableDocument *> OpenDocuments() { return {}; }
    // The main settings container and its file; null and empty when there are none (yet).
    virtual SettingsContainer *Settings() { return nullptr; }
    virtual zik::FilePath SettingsFile() { return {}; }
    // The About dialog's first two texts.
    virtual zik::ustring AboutText(int /*tab*/) { return {}; }
    virtual QWidget *MainWindow() { return nullptr; }
    // Shows the report folder to the user when the first song is rescued.
    virtual void ShowFolder(const zik::FilePath &folder);
    virtual ~ICrashHost() = default;
};

// Null removes it; the host must outlive its installation.
void SetHost(ICrashHost *host);

// The program to start on a report folder when no box can be shown from here (a signal, another thread); it is
// started as `viewer --show-crash-report <folder>`. Empty: the report goes to standard error.
void SetReportViewer(const std::string &executable);
// The viewer's side: shows the folder's "error.txt" in a box; the exit code for main. Only a report folder below
// ReportBaseFolder is shown (anything else is refused with exit code 2).
int ShowReportFromFolder(const zik::FilePath &folder);

// The watchdog of a fault's report, in seconds (30 unless set); the copy doing the rescue gets three quarters.
void SetReportTimeLimit(unsigned seconds);

// A tracer (debugger) is attached to the process.
bool IsDebuggerPresent();
// Sets the five hook switches: with a debugger only when asked, then without the signal handlers' process-wide
// part; without a debugger unless turned off.
void SetMode(bool debuggerPresent, bool noCrashHandler, bool debugCrashHandler);
// Installs the hooks the switches ask for (signal handlers, terminate handler, the assertion hook), keeping what
// they replace; Uninstall puts it back. Runs before anything installs a fault guard. A fault guard's handler that
// went in front of ours meanwhile stays: ours then only passes its signals on to what was there before, until
// installed again.
void Install();
void Uninstall();

// "<state folder>/Quaviro/Crash Files/"; empty when there is no state or home folder.
zik::FilePath ReportBaseFolder();

// A failed assertion (no message) or a detected inconsistency (with one); returns after the report.
void ReportFailedAssertion(const zik::AssertionSite &site, const char *expression, const char *message = nullptr);
// An exception that escaped the handling of an event of the given type; returns after the report.
void ReportEscapedException(const std::exception_ptr &exception, int eventType);
// Writes only the trace log into a new report folder (at exit, when asked).
void WriteTraceDump();
void CountMaskedDriverCrash();

// The foreign component (driver) whose code this thread runs; set around guarded calls, null outside them.
inline thread_local const char16_t *ForeignCodeContext = nullptr;

// Restores the handlers' process state for the next test: counters, switches, host and viewer.
void ResetForTesting();

} // namespace ExceptionHandler
