#pragma once

// The crash handler's signal path. The handler itself does only what is safe in a signal handler with any lock
// of the process held: it writes the essentials (report folder, "crash-dump.txt", standard error) from memory
// prepared at installation with write(2), silences the sound device, then leaves the rest of the report to a
// copy of the process made with _Fork, and waits for it under a watchdog.

#include "common/FilePath.h"

#include <csignal>
#include <vector>

namespace ExceptionHandler
{

struct SignalFault;

// The signals that end the process with a report: the faults, and an abort (glibc's heap checks, a library's
// assert, abort() itself), which would otherwise lose every modified song.
inline constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Notes, while allocation is safe, what the handler needs: the report folder's path and the local time's offset.
void PrepareSignalReport();
// The latest automatic backup of each open song; the report of a fault whose rescue cannot finish names them.
// The autosave calls it after every run (GUI thread); the last call counts.
void NoteLatestAutosaves(const std::vector<zik::FilePath> &files);
// The report of a fault: false when another thread's report runs already.
bool ReportSignal(int signal, siginfo_t *info, void *context);
// The copy's part (CrashReport.cpp): the trace, the rescued songs, the text files and the viewer. `folder` is
// empty when none could be made.
void ReportSignalInChild(const SignalFault &fault, const zik::FilePath &folder, bool dumpWritten);

} // namespace ExceptionHandler
