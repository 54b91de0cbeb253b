#pragma once

// Counts of the allocations made through operator new: a test program that links CountingAllocator.cpp replaces the
// operators, so that a render or a plug-in's processing can be shown to allocate nothing.

#include <cstddef>

namespace zik::test
{
// Every allocation the calling thread has made so far (a bridge's or the GUI's threads allocate meanwhile).
std::size_t ThreadAllocations();
// Every allocation of the whole program so far.
std::size_t AllAllocations();
} // namespace zik::test
