#pragma once

// The pieces of the MOD reader that the MOD relatives (15-sample Soundtracker, SoundTracker 2.6, ProTracker 3.6)
// share: the tag table, the 30-byte sample header, the pattern count guess and Startrekker's AM synthesis.

#include "common/FileCursor.h"
#include "soundlib/model/Sequence.h"

#include <array>
#include <cstdint>

class Sample;
struct Instrument;

struct MODTagInfo
{
    const char16_t *trackerName = u"";
    uint16_t channels = 0;
    uint8_t invalidByteThreshold = 40; // suspicious sample-header fields the file may have
    bool isNoiseTracker = false;
    bool isStartrekker = false;
    bool isGenericMultiChannel = false;
    bool setVBlank = false;    // F20 and above set the speed
    bool deltaSamples = false; // the Inconexia demo's samples
};

// False for a tag that is not one of the MOD tags.
bool IdentifyMODTag(const std::array<uint8_t, 4> &tag, MODTagInfo &info);

// Reads a 30-byte MOD sample header (zeros when fewer bytes remain) into the sample and the 22 name characters,
// control characters turned into spaces. Returns how many fields look wrong (0..3), which tells MODs from other
// data.
unsigned ReadMODSampleHeader(zik::FileCursor &file, Sample &sample, std::array<char, 22> &name, bool fourChannels);

// The number of stored patterns, from the order list (128 entries, cut to numOrders here) and the file size. The
// cursor stands at the first pattern and is left there. May find that an "M.K." file has 8 channels.
uint16_t GetMODPatternCount(Sequence &order, zik::FileCursor &file, uint16_t numOrders, std::size_t totalSampleLength,
                            uint16_t &channels, bool checkForWOW);

// One Startrekker AM synthesis record (36 bytes, big-endian).
struct AMInstrumentRecord
{
    std::array<uint8_t, 36> bytes{};
    uint16_t Field(std::size_t offset) const { return static_cast<uint16_t>((bytes[offset] << 8) | bytes[offset + 1]); }
};

// Replaces the sample by the synthetic waveform and gives the instrument its envelopes.
void ConvertAMSynthInstrument(const AMInstrumentRecord &record, Sample &sample, Instrument &instrument,
                              uint32_t &randomState);
