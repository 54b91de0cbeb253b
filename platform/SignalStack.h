#pragma once

// The stack a thread's signal handlers run on. A fault report must run even when the fault is the thread's own
// stack overflowing, and an alternate stack belongs to one thread: every thread the program starts calls this
// first, and the audio fill calls it for the callback threads the sound libraries start.

namespace zik
{

// Gives the calling thread an alternate signal stack of its own unless it has one of at least this size (a
// sanitizer's smaller one is replaced, and put back when the thread ends); cheap after the first call. A stack
// prepared beforehand is taken when there is one, so that a real-time thread does not map memory; otherwise one
// is mapped here. The stack goes back to the prepared ones (or is unmapped) when the thread ends.
void EnsureAlternateSignalStack() noexcept;

// Maps stacks ahead until at least `count` wait for threads that are yet to call EnsureAlternateSignalStack
// (at most a few are kept). Called before a sound stream starts, whose library starts callback threads of its
// own that take their stack in the first fill.
void PrepareAlternateSignalStacks(unsigned count) noexcept;

// The key that ends a thread's stack with it is one of the few whose values glibc keeps in the thread itself
// (made while the process loads, before the libraries' own): false when it is not, and threads then run without a
// stack of ours, for setting its value would allocate on a real-time thread.
bool AlternateSignalStackKeyIsInline() noexcept;

// How many prepared stacks wait now.
unsigned PreparedAlternateSignalStacks() noexcept;
// How many threads found no prepared stack and mapped their own, since the start.
unsigned AlternateSignalStackMisses() noexcept;
// The misses since the last call, for the program's log (written off the real-time path: a stream's stop).
unsigned TakeUnloggedAlternateSignalStackMisses() noexcept;

// The size of the stacks given, in bytes (room for the crash handler's own work).
inline constexpr unsigned long AlternateSignalStackSize = 256 * 1024;

} // namespace zik
