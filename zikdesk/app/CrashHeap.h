#pragma once

// The heap of the copy the crash handler makes of the process. The copy inherits glibc's heap as the fault left
// it: an arena lock another thread held (or the faulting thread itself, inside malloc) stays held for ever, and
// the arena may be half updated. So the program provides malloc, free and their kin itself: they hand every call
// to glibc's heap until UseCrashHeap, and from then on serve it from memory mapped for the purpose, never
// entering glibc's heap again (a block of glibc's is read when reallocated, and never freed).
//
// In builds whose sanitizer provides malloc the sanitizer's heap stays in use, and CrashHeapAvailable is false.

#include <cstddef>

namespace ExceptionHandler
{

// Only in the copy, which has one thread; there is no way back.
void UseCrashHeap() noexcept;
bool CrashHeapActive() noexcept;
bool CrashHeapAvailable() noexcept;

} // namespace ExceptionHandler
