#pragma once

// Every allocation through operator new that the calling thread has made so far: this test program replaces the
// operators (CountingAllocator.cpp), so that a render can be shown to allocate nothing.

#include <cstddef>

namespace zik::test
{
std::size_t ThreadAllocations();
} // namespace zik::test
