#pragma once

// What CSoundFile::ReadIT keeps while it works through a file; the steps live in ITReader*.cpp.

#include "common/FileCursor.h"
#include "common/Types.h"
#include "soundlib/load/LoadFlags.h"
#include "soundlib/formats/ITFileHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSoundFile;

struct ITReaderState
{
    ITReaderState(zik::FileCursor &file, LoadFlags flags) : file(file), flags(flags) {}

    zik::FileCursor &file;
    LoadFlags flags;
    ITFileHeader header;
    std::vector<uint32_t> instrumentOffsets, sampleOffsets, patternOffsets;
    std::size_t dataStart = 0; // the smallest non-zero parapointer (or message offset)
    // The furthest byte read of the blocks, records and data before the extension blocks. Records count as well
    // as data: a song without sample data and patterns still has its extension blocks after the instruments.
    std::size_t highestPosition = 0;
    bool sampleSizeUnknown = false; // a sample whose stored size needs decoding was passed over
    bool unsignedSampleSeen = false;
    bool ownFile = false;
    bool moduChunkSeen = false;
    bool unmo3Trace = false;
    std::size_t nativeDataOffset = 0; // 0: none
    zik::ustring trackerName;
    std::string patternNames; // the "PNAM" block, 32 bytes a name

    bool IsNative(const CSoundFile &song) const;
    void Reach(std::size_t position)
    {
        if (position > highestPosition)
            highestPosition = position;
    }
};

namespace ITReader
{
// The steps of ReadIT in their order; each returns false only where the whole read must fail.
void DecideType(CSoundFile &song, ITReaderState &state);
void ReadHeaderValues(CSoundFile &song, ITReaderState &state);
bool ReadOrdersAndPointers(CSoundFile &song, ITReaderState &state);
void ReadBlocks(CSoundFile &song, ITReaderState &state);
void ReadInstruments(CSoundFile &song, ITReaderState &state);
void ReadSamples(CSoundFile &song, ITReaderState &state);
void CheckXMConversionTrace(CSoundFile &song, ITReaderState &state);
void ReadPatternsAndExtensions(CSoundFile &song, ITReaderState &state);
void RecognizeWriter(CSoundFile &song, ITReaderState &state);
} // namespace ITReader
