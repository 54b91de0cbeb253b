#pragma once

// IT pattern data: per row a run of (channel byte, optional mask byte, fields) groups ending in a 0 byte, where
// mask bits 0x10..0x80 repeat the channel's previous note, instrument, volume and effect instead of storing
// them again. Shared by the IT and native reader and writer.

#include "soundlib/model/PatternCell.h"
#include "soundlib/model/Sequence.h"

#include <cstdint>
#include <vector>

class CSoundFile;
class Pattern;
namespace zik
{
class FileCursor;
}

inline constexpr uint16_t kMaxITPatternChannels = 127;

// Volume column byte of an IT file to the cell's volume command; bytes of no command leave the cell alone.
// Vibrato speed was written as 203..212 by versions before 1.17.02.54 (lastSavedWith).
void ITVolumeByteToCell(uint8_t value, PatternCell &cell, uint32_t lastSavedWith);

// The highest channel used with data in the packed cells, raising `channels` to include it (at most 127).
void ScanITPatternChannels(zik::FileCursor packed, uint16_t &channels);

// Unpacks the packed cells (the bytes after the pattern's 8-byte header) into the pattern, whose channel count
// is the song's. Cells of higher channels are read and dropped; the data may end anywhere. In a native song
// every note value stays as stored.
void UnpackITPattern(zik::FileCursor packed, Pattern &pattern, bool native, uint32_t lastSavedWith);

struct ITPatternPacking
{
    uint16_t channels = 0;            // channels written
    bool compatibilityExport = false; // no volume-column offset
    bool native = false;              // note fade stays 253
    uint32_t maxRows = 1024;          // rows beyond the target format's limit are left out
};

// The whole record of one pattern: u16 packed length, u16 rows, 4 zero bytes, packed data. Rows that would
// take the packed data beyond 0xFFFF bytes are left out and `truncated` is set.
std::vector<uint8_t> PackITPattern(const CSoundFile &song, const Pattern &pattern, const ITPatternPacking &options,
                                   bool &truncated);

// A pattern that the writer may store as "absent": 64 rows with no note, instrument, volume command or effect.
bool IsEmptyDefaultITPattern(const Pattern &pattern);
