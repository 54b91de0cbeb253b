#pragma once

// The crash handler's process-wide switches, set from the debug settings at start-up and read by the handler on
// whichever thread faulted; atomics, so that the handler never waits for a lock.

#include <atomic>

namespace ExceptionHandler
{
// Close the sound device when a crash is reported, after the report is written.
inline std::atomic<bool> stopSoundDeviceOnCrash{true};
// Close it before the dump instead, so that a stuck driver cannot keep the report from being written.
inline std::atomic<bool> stopSoundDeviceBeforeDump{false};
// Leave the crash to the system's own handling (a core dump) once the report is written.
inline std::atomic<bool> delegateToWindowsHandler{false};
// Dump the whole process memory rather than the failing thread.
inline std::atomic<bool> fullMemDump{false};
} // namespace ExceptionHandler
