#pragma once

// What the two halves of the MadTracker 2 reader share: the file header, and the drum set-up and counts that the
// patterns half finds and the instruments half needs.

#include "common/FileCursor.h"
#include "soundlib/load/LoadFlags.h"

#include <array>
#include <cstdint>

class CSoundFile;

namespace MT2
{

#pragma pack(push, 1)
struct FileHeader
{
    char signature[4]; // "MT20"
    uint32_t userID;
    uint16_t version; // major in the high byte
    char trackerName[32];
    char songName[64];
    uint16_t numOrders;
    uint16_t restartPos;
    uint16_t numPatterns;
    uint16_t numChannels;
    uint16_t samplesPerTick;
    uint8_t ticksPerLine;
    uint8_t linesPerBeat;
    uint32_t flags; // 1 packed patterns, 2 automation, 8 automation of all channels, 16 an extra automation track
    uint16_t numInstruments;
    uint16_t numSamples;

    bool IsValid() const;
};
static_assert(sizeof(FileHeader) == 126);
#pragma pack(pop)

struct ReadState
{
    FileHeader header{};
    bool hasDrums = false;
    std::array<uint16_t, 8> drumSamples{};     // 0-based sample numbers
    std::array<uint16_t, 8> drumInstruments{}; // instrument slots, 0 when none could be made
};

// Instruments, samples, sample groups and sample data, which follow the automation.
void ReadInstrumentsAndSamples(CSoundFile &song, zik::FileCursor &file, const ReadState &state, LoadFlags flags);

} // namespace MT2
