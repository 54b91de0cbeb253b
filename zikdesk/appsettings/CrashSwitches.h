#pragma once

// The crash handler's process-wide switches, set at start-up (from the command line, the debugger and the debug
// settings) and read by the handler on whichever thread faulted; atomics, so that the handler never waits for a
// lock.

#include <atomic>

namespace ExceptionHandler
{
// Master switch: when false none of the hooks below is installed.
inline std::atomic<bool> enabled{false};
// Catch SIGSEGV, SIGBUS, SIGILL and SIGFPE on an alternate stack.
inline std::atomic<bool> useUnhandledFilter{false};
// Report std::terminate before the process ends.
inline std::atomic<bool> useTerminateHandler{false};
// The start-up body, the event loop and the exit run with the fault handlers in place (they are process-wide
// here, so this only records the choice).
inline std::atomic<bool> guardMainThread{false};
// Report exceptions that escape an event handler, and let the event loop go on.
inline std::atomic<bool> handleMfcExceptions{false};
// Close the sound device when a crash is reported, after the report is written.
inline std::atomic<bool> stopSoundDeviceOnCrash{true};
// Close it before the dump instead, so that a stuck driver cannot keep the report from being written.
inline std::atomic<bool> stopSoundDeviceBeforeDump{false};
// Leave the crash to the system's own handling (a core dump) once the report is written.
inline std::atomic<bool> delegateToWindowsHandler{false};
// Ask the system for a complete core dump once the report is written.
inline std::atomic<bool> fullMemDump{false};
} // namespace ExceptionHandler
