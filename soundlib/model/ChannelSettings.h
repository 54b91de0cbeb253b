#pragma once

// The initial settings of one pattern channel.

#include <cstdint>

struct ChannelSettings
{
    static constexpr uint32_t FlagSurround = 0x100;
    static constexpr uint32_t FlagMute = 0x400;
    static constexpr uint32_t FlagNoPluginRouting = 0x4000000; // the voice's ChannelFlag::BypassPlugins

    uint32_t flags = 0;     // other bits belong to the document and the engine
    uint16_t panning = 128; // 0..256
    uint16_t volume = 64;   // 0..64
    uint8_t mixPlugin = 0;  // 0 none, else plug-in slot 1..250
    char name[20] = {};     // not NUL-terminated when full

    void Reset() { *this = ChannelSettings{}; }
};
