#pragma once

// What CSoundFile::SaveXM works out before it writes, shared by the parts in XMWriter*.cpp.

#include "soundlib/Sndfile.h"

#include <cstdint>
#include <ostream>
#include <vector>

struct XMWriterState
{
    bool compatibilityExport = false;
    // Song channels whose cells are written, and the channel count of the file: FT2 wants an even count, so a
    // silent channel is added after an odd one.
    CHANNELINDEX songChannels = 0;
    CHANNELINDEX fileChannels = 0;
    std::vector<uint8_t> orders; // as stored, zero padding included
    uint16_t orderCount = 0;     // entries that count
    bool ordersLeftOut = false;  // skip, stop and wide pattern entries that XM cannot store
    uint16_t restartPos = 0;     // in the table as written
    uint16_t patterns = 0;
    uint16_t instruments = 0; // instrument slots written: the song's instruments, or one per sample
};

namespace XMWriter
{
XMWriterState Plan(const CSoundFile &song, bool compatibilityExport);
void WriteHeader(const CSoundFile &song, const XMWriterState &state, std::ostream &out);

// One pattern's packed cells; allEmpty tells whether every cell was empty (the padding channel aside).
std::vector<uint8_t> PackPattern(const CSoundFile &song, const Pattern &pattern, const XMWriterState &state,
                                 bool &allEmpty);
void WritePatterns(const CSoundFile &song, const XMWriterState &state, std::ostream &out);

void WriteInstruments(const CSoundFile &song, const XMWriterState &state, std::ostream &out);

void WriteTrailingChunks(CSoundFile &song, const XMWriterState &state, std::ostream &out);
} // namespace XMWriter
