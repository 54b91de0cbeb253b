#pragma once

// One playback notification: where the playing song was at the end of one device buffer. The audio thread makes
// one per buffer and queues it in the main frame's ring; the GUI thread takes the newest due one and hands it to
// the views of the playing document. It is the only way play state reaches the GUI while a song plays, so it is
// a fixed-size value that copies whole (about 1 KB) and holds no pointers.

#include <array>
#include <cstdint>

struct PlaybackNotification
{
    // What a record carries. Bits without a meaning here pass through from the document's request unchanged.
    enum Type : std::uint32_t
    {
        Position = 0x1,    // the views follow playback; row, tick, order and pattern are in every record
        Sample = 0x2,      // positions are play positions in sample `item`
        VolEnv = 0x4,      // positions are volume envelope positions of instrument `item`
        PanEnv = 0x8,      // ... panning envelope positions
        PitchEnv = 0x10,   // ... pitch/filter envelope positions
        VUMeters = 0x20,   // positions are channel VU values, (left << 8) | right
        EOS = 0x40,        // the song reached its end
        Stop = 0x80,       // playback stopped or paused: views reset their playback displays
        Default = Position,
    };

    static constexpr std::size_t MaxChannels = 256;
    static constexpr std::size_t MaxMeterChannels = 4;
    // Master VU value: peak in bits 0..16, clip in bit 31.
    static constexpr std::uint32_t ClipVU = 0x80000000u;

    std::int64_t timestamp = 0; // device stream position, in frames, at the end of the buffer
    std::uint32_t type = 0;
    std::uint32_t item = 0;
    std::uint32_t row = 0;
    std::uint32_t tick = 0;
    std::uint32_t ticksOnRow = 0;
    std::uint16_t order = 0;
    std::uint16_t pattern = 0;
    std::uint32_t mixedChannels = 0;
    std::array<std::uint32_t, MaxMeterChannels> masterVUin{};
    std::array<std::uint32_t, MaxMeterChannels> masterVUout{};
    std::uint8_t masterVUinChannels = 0;
    std::uint8_t masterVUoutChannels = 0;
    std::array<std::int32_t, MaxChannels> pos{};
};
