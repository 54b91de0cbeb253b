// MPEG audio frame headers, from the layer, version, bitrate and sample-rate tables of the MPEG audio standards.

#include "soundlib/formats/MPEGFrameHeader.h"

#include "common/FileCursor.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{

// Rows: Layer I, II, III of MPEG-1, then the same of MPEG-2 and MPEG-2.5.
constexpr uint16_t kBitrates[6][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr uint16_t kSlotFactor[6] = {12, 144, 144, 12, 144, 72};
constexpr uint16_t kSamplesPerFrame[6] = {384, 1152, 1152, 384, 1152, 576};
// By version bits (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1; 1 is reserved) and rate index.
constexpr uint32_t kSampleRates[4][3] = {
    {11025, 12000, 8000},
    {0, 0, 0},
    {22050, 24000, 16000},
    {44100, 48000, 32000},
};

} // namespace

MPEGFrameHeader MPEGFrameHeader::Read(zik::FileCursor &file)
{
    MPEGFrameHeader result;
    uint8_t b[4] = {};
    if (file.ReadBytes(b, sizeof(b)) != sizeof(b))
        return result;
    const unsigned version = (b[1] >> 3) & 3;
    const unsigned layerBits = (b[1] >> 1) & 3;
    const unsigned bitrateIndex = b[2] >> 4;
    const unsigned rateIndex = (b[2] >> 2) & 3;
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || version == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3)
        return result;

    result.valid = true;
    const unsigned layer = 3 - layerBits;
    const bool mpeg1 = version == 3;
    const unsigned row = layer + (mpeg1 ? 0 : 3);
    const unsigned padding = (b[2] >> 1) & 1;
    const bool mono = (b[3] >> 6) == 3;
    const uint32_t bitrate = kBitrates[row][bitrateIndex];
    const uint32_t rate = kSampleRates[version][rateIndex];
    const uint32_t length = ((kSlotFactor[row] * bitrate * 1000) / rate + padding) * (layer == 0 ? 4 : 1);
    result.frameLength = static_cast<uint16_t>(length);
    result.samples = static_cast<uint16_t>(kSamplesPerFrame[row] * (mono ? 1 : 2));

    const std::size_t sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    if (result.frameLength < sideInfo + 8)
        return result;
    std::array<uint8_t, 36> buffer{};
    file.PeekBytes(buffer.data(), std::min<std::size_t>(sideInfo + 4, buffer.size()));
    file.Advance(sideInfo + 4); // to the end when the data is shorter
    // An information frame carries no audio, so its side information is all zeros; anything else is a tag-like
    // pattern inside real audio.
    for (std::size_t i = 2; i < sideInfo; i++)
    {
        if (buffer[i] != 0)
            return result;
    }
    result.infoFrame =
        std::memcmp(buffer.data() + sideInfo, "Info", 4) == 0 || std::memcmp(buffer.data() + sideInfo, "Xing", 4) == 0;
    return result;
}
