#pragma once

// What a load asks for. The load entry hands the set unchanged to each module reader; readers look only at
// Patterns, Samples and PluginSettings, the other bits steer the load entry itself.
//
//   if(flags == LoadFlags::ProbeOnly) return true;
//   if(HasFlag(flags, LoadFlags::Patterns)) ReadPatterns(...);

#include <cstdint>

enum class LoadFlags : uint32_t
{
    ProbeOnly = 0x0,      // only tell whether the file is of the format; change nothing
    Patterns = 0x1,       // read pattern data
    Samples = 0x2,        // read sample data (sample headers are read whenever the set is not empty)
    PluginSettings = 0x4, // read the mix plug-in settings stored in the file
    CreatePlugins = 0x8,  // create the plug-in instances afterwards (only together with PluginSettings)
    NoUnpacking = 0x10,   // look into no archive and no container
    UnpackOnly = 0x20,    // stop after the archives and containers and report failure
    Complete = 0xF,       // what opening a document passes; the file tree's browser passes Samples
};

constexpr LoadFlags operator|(LoadFlags a, LoadFlags b)
{
    return static_cast<LoadFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr LoadFlags operator&(LoadFlags a, LoadFlags b)
{
    return static_cast<LoadFlags>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr LoadFlags operator~(LoadFlags a)
{
    return static_cast<LoadFlags>(~static_cast<uint32_t>(a));
}
constexpr LoadFlags &operator|=(LoadFlags &a, LoadFlags b)
{
    return a = a | b;
}
constexpr LoadFlags &operator&=(LoadFlags &a, LoadFlags b)
{
    return a = a & b;
}
// True when every bit of what is set in flags.
constexpr bool HasFlag(LoadFlags flags, LoadFlags what)
{
    return (flags & what) == what;
}
