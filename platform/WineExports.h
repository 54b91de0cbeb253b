#pragma once

// The few functions Wine's loader exports for programs that want to know they run under Wine: its version texts
// (from ntdll) and the two path converters between the Windows and the host view (from kernel32). This program is
// a native build, so the table is absent by default and the program behaves as on a host without Wine.
//
// ZIK_WINE_EMULATION=1 in the environment (developers, tests) installs an emulated table: fixed version texts
// ("8.0", build id "wine-8.0 (Quaviro emulation)"), the host's own uname(2), and native paths, so that the Windows
// view of a path is the host path itself. A second profile maps the host tree onto drive Z: ("/a b" is
// "Z:\a b"), as Wine's default set-up does; tests use it to see conversions happen.

#include <cstdint>

namespace zik::Wine
{

struct WineExports
{
    // ntdll: static texts owned by Wine; null when not known.
    const char *(*get_version)();
    const char *(*get_build_id)();
    void (*get_host_version)(const char **sysname, const char **release);
    // kernel32: a new NUL-terminated path on the process heap (freed with heap_free), or null when the path has
    // no form in the other view.
    char16_t *(*get_dos_file_name)(const char *unixPath);
    char *(*get_unix_file_name)(const char16_t *dosPath);
    void (*heap_free)(void *block);
};

enum class EmulationProfile
{
    NativePaths, // the Windows path is the host path
    DriveZ,      // the host's "/" is "Z:\"
};

// The emulated table of a profile; it stays valid for the whole process.
const WineExports &EmulatedExports(EmulationProfile profile);

// The process's table: the one installed last, else the emulated one when ZIK_WINE_EMULATION is "1", else none.
const WineExports *Exports();
// Whether the process's table is one of the emulated ones.
bool IsEmulated();
// Installs a table (tests); null takes the program back to a host without Wine.
void SetExports(const WineExports *exports);

} // namespace zik::Wine
