// Microsoft's IMA ADPCM block layout: per block and channel a 4-byte header (predictor, step index), then groups
// of 4 bytes per channel in turn, each holding 8 values as nibbles, low nibble first. The header's predictor is the
// block's first frame, so a block of n groups holds 8n + 1 frames.

#include "soundlib/samplefiles/WavFileParser.h"

#include <algorithm>
#include <array>

namespace
{

constexpr std::array<int16_t, 89> kStepTable{
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr std::array<int8_t, 8> kIndexStep{-1, -1, -1, -1, 2, 4, 6, 8};

struct ChannelState
{
    int32_t predictor = 0;
    int32_t index = 0;

    int16_t Decode(uint8_t nibble)
    {
        const int32_t step = kStepTable[index];
        int32_t diff = step >> 3;
        if (nibble & 1)
            diff += step >> 2;
        if (nibble & 2)
            diff += step >> 1;
        if (nibble & 4)
            diff += step;
        predictor = std::clamp(predictor + ((nibble & 8) ? -diff : diff), -32768, 32767);
        index = std::clamp(index + kIndexStep[nibble & 7], 0, 88);
        return static_cast<int16_t>(predictor);
    }
};

} // namespace

namespace
{
// Frames in one block of `bytes`: the header's sample, then 8 frames for every whole group of 4 bytes per channel.
uint64_t FramesInBlock(uint64_t bytes, uint16_t channels)
{
    const uint64_t headerBytes = 4u * channels;
    return bytes < headerBytes ? 0 : 1 + (bytes - headerBytes) / headerBytes * 8;
}
} // namespace

uint64_t IMAADPCMFramesInData(uint16_t blockAlign, uint16_t channels, uint64_t dataBytes)
{
    if (channels == 0 || blockAlign < 4u * channels)
        return 0;
    return dataBytes / blockAlign * FramesInBlock(blockAlign, channels) +
           FramesInBlock(dataBytes % blockAlign, channels);
}

bool DecodeIMAADPCM(uint16_t blockAlign, uint16_t channels, zik::FileCursor &data, int16_t *out, uint32_t length)
{
    if (out == nullptr || channels == 0 || blockAlign < 4u * channels)
        return false;
    const std::size_t headerBytes = 4u * channels;
    uint64_t frame = 0; // the block's first frame
    while (data.HasBytes(headerBytes) && frame < length)
    {
        zik::FileCursor block = data.ReadChunk(blockAlign);
        const std::size_t groups = (block.GetLength() - headerBytes) / headerBytes;
        const auto put = [&](uint64_t at, uint16_t channel, int16_t value)
        {
            if (at < length)
                out[at * channels + channel] = value;
        };
        for (uint16_t c = 0; c < channels; c++)
        {
            // The header's sample is the block's first frame; the nibbles go on from it.
            block.Seek(4u * c);
            ChannelState state;
            state.predictor = block.ReadInt16LE();
            state.index = std::clamp<int32_t>(block.ReadUint8(), 0, 88);
            put(frame, c, static_cast<int16_t>(state.predictor));
            uint64_t at = frame + 1;
            for (std::size_t g = 0; g < groups; g++)
            {
                uint8_t group[4] = {};
                block.Seek(headerBytes * (g + 1) + 4u * c);
                block.ReadBytes(group, 4);
                for (const uint8_t byte : group)
                {
                    for (const uint8_t nibble : {uint8_t(byte & 0x0F), uint8_t(byte >> 4)})
                        put(at++, c, state.Decode(nibble));
                }
            }
        }
        frame += FramesInBlock(block.GetLength(), channels);
    }
    return true;
}
