#pragma once

// What CSoundFile::SaveIT works out before it writes, shared by the parts in ITWriter*.cpp.

#include "common/FilePath.h"
#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/Sequence.h"
#include "soundlib/formats/ITFileHeader.h"
#include "soundlib/formats/ITWriter.h"

#include <cstdint>
#include <ostream>
#include <vector>

class CSoundFile;

struct ITWriterState
{
    bool native = false;
    bool compatibilityExport = false;
    const FormatSpecification *format = nullptr;
    ITWriterSettings settings;
    zik::FilePath targetFolder; // relative external sample paths count from here
    ITFileHeader header;
    std::vector<uint32_t> instrumentOffsets, sampleOffsets, patternOffsets;
    std::streamoff pointerTable = 0; // where the three lists go
};

namespace ITWriter
{
void BuildHeader(const CSoundFile &song, ITWriterState &state);
void WriteEditHistory(const CSoundFile &song, std::ostream &out);
void WriteNameBlocks(const CSoundFile &song, const ITWriterState &state, std::ostream &out);
void WriteInstruments(const CSoundFile &song, ITWriterState &state, std::ostream &out);
void WritePatterns(const CSoundFile &song, ITWriterState &state, std::ostream &out);
void WriteSampleData(const CSoundFile &song, ITWriterState &state, std::ostream &out);

} // namespace ITWriter
