// A library whose start-up code crashes, as a plug-in with a broken static constructor does.

#include <cstdint>

// Read at run time, so that the compiler cannot see the address.
static volatile std::uintptr_t g_Nowhere = 16;

__attribute__((constructor)) static void CrashAtStart()
{
    *reinterpret_cast<volatile int *>(g_Nowhere) = 1;
}
