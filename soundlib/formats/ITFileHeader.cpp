/*
 * Moves the fixed 192-byte header between file bytes and fields one byte at a time, so the result
 * depends on neither the host's byte order nor struct padding. Parse and Serialize mirror each
 * other over the same offsets, and a field moved in one has to move in the other, or reading and
 * writing back would alter the file.
 */
#include "soundlib/formats/ITFileHeader.h"

#include <cstring>

namespace
{

uint16_t Get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t *p)
{
    // Each byte is widened to unsigned first, because shifting a promoted int left by 24 could
    // reach the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

void ITFileHeader::Parse(const uint8_t (&b)[Size])
{
    magic = Get32(b);
    // All 26 bytes are taken as they are, so the name may lack a terminating zero and users have
    // to bound it by the array's size.
    std::memcpy(songName.data(), b + 4, 26);
    highlightMinor = b[30];
    highlightMajor = b[31];
    ordNum = Get16(b + 32);
    insNum = Get16(b + 34);
    smpNum = Get16(b + 36);
    patNum = Get16(b + 38);
    cwtv = Get16(b + 40);
    cmwt = Get16(b + 42);
    flags = Get16(b + 44);
    special = Get16(b + 46);
    globalVolume = b[48];
    mixVolume = b[49];
    speed = b[50];
    tempo = b[51];
    separation = b[52];
    pitchWheelDepth = b[53];
    messageLength = Get16(b + 54);
    messageOffset = Get32(b + 56);
    reserved = Get32(b + 60);
    std::memcpy(channelPan.data(), b + 64, 64);
    std::memcpy(channelVolume.data(), b + 128, 64);
}

void ITFileHeader::Serialize(uint8_t (&b)[Size]) const
{
    Put32(b, magic);
    std::memcpy(b + 4, songName.data(), 26);
    b[30] = highlightMinor;
    b[31] = highlightMajor;
    Put16(b + 32, ordNum);
    Put16(b + 34, insNum);
    Put16(b + 36, smpNum);
    Put16(b + 38, patNum);
    Put16(b + 40, cwtv);
    Put16(b + 42, cmwt);
    Put16(b + 44, flags);
    Put16(b + 46, special);
    b[48] = globalVolume;
    b[49] = mixVolume;
    b[50] = speed;
    b[51] = tempo;
    b[52] = separation;
    b[53] = pitchWheelDepth;
    Put16(b + 54, messageLength);
    Put32(b + 56, messageOffset);
    Put32(b + 60, reserved);
    std::memcpy(b + 64, channelPan.data(), 64);
    std::memcpy(b + 128, channelVolume.data(), 64);
}
