#pragma once

// Counts of the allocations a test program makes, so that a render or a plug-in's processing can be shown to allocate
// nothing. A program that links CountingAllocator.cpp replaces operator new and, with glibc, the C library's
// malloc, calloc, realloc (a new block, or one grown past its room), aligned_alloc, posix_memalign, memalign, valloc
// and pvalloc: what a C library, a plug-in written in C or our own std::malloc allocates is counted as well as what
// operator new does, and each allocation once (operator new counts through malloc).
//
// Under AddressSanitizer and ThreadSanitizer the sanitizer's runtime owns malloc: there only operator new is counted.
//
// A program whose heap is the crash handler's (it links zik_desk) keeps it: that heap reports each of its
// allocations to zik_CountAllocation, and the counter's own malloc stands back.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZIK_TEST_COUNTS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZIK_TEST_COUNTS_MALLOC 0
#endif
#endif
#if !defined(ZIK_TEST_COUNTS_MALLOC) && defined(__GLIBC__)
#define ZIK_TEST_COUNTS_MALLOC 1
#endif
#ifndef ZIK_TEST_COUNTS_MALLOC
#define ZIK_TEST_COUNTS_MALLOC 0
#endif

namespace zik::test
{
// Whether the C library's allocations are counted too, or operator new's only.
inline constexpr bool kCountsMalloc = ZIK_TEST_COUNTS_MALLOC;

// Every allocation the calling thread has made so far (a bridge's or the GUI's threads allocate meanwhile).
std::size_t ThreadAllocations();
// Every allocation of the whole program so far.
std::size_t AllAllocations();
} // namespace zik::test
