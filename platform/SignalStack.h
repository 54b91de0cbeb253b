#pragma once

// The stack a thread's signal handlers run on. A fault report must run even when the fault is the thread's own
// stack overflowing, and an alternate stack belongs to one thread: every thread the program starts calls this
// first, and the audio fill calls it for the callback threads the sound libraries start.

namespace zik
{

// Gives the calling thread an alternate signal stack of its own unless it has one of at least this size (a
// sanitizer's smaller one is replaced, and put back when the thread ends); cheap after the first call. The stack
// is released when the thread ends.
void EnsureAlternateSignalStack() noexcept;

// The size of the stacks given, in bytes (room for the crash handler's own work).
inline constexpr unsigned long AlternateSignalStackSize = 256 * 1024;

} // namespace zik
