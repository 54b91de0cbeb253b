#pragma once

// What the two halves of the MED reader share: the raw song headers and the steps that turn a song's play
// sequences and blocks into orders and patterns (MEDPatterns.cpp). MED files are big-endian and link their
// records by absolute file offsets.

#include "common/FileCursor.h"
#include "common/Types.h"
#include "soundlib/model/Sequence.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class CSoundFile;

namespace med
{

inline uint16_t BE16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t BE32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The 52-byte header that opens the file and every further song.
struct Header
{
    uint8_t raw[52];

    uint8_t Version() const { return static_cast<uint8_t>(raw[3] - '0'); }
    uint32_t SongOffset() const { return BE32(raw + 8); }
    uint32_t BlockTable() const { return BE32(raw + 16); }
    uint32_t InstrumentTable() const { return BE32(raw + 24); }
    uint32_t Expansion() const { return BE32(raw + 32); }
    uint8_t ExtraSongs() const { return raw[51]; }
};
static_assert(sizeof(Header) == 52);

// The song record from its offset 504 on (the 63 sample entries before it are read on their own).
struct SongFields
{
    uint8_t raw[284];

    uint16_t NumBlocks() const { return BE16(raw + 0); }
    uint16_t SongLength() const { return BE16(raw + 2); }
    const uint8_t *PlaySequence() const { return raw + 4; } // layouts 0 and 1
    uint32_t PlaySeqTable() const { return BE32(raw + 4); } // layouts 2 and 3 from here
    uint32_t SectionTable() const { return BE32(raw + 8); }
    uint32_t TrackVolumes() const { return BE32(raw + 12); }
    uint16_t NumTracks() const { return BE16(raw + 16); }
    uint16_t NumPlaySeqs() const { return BE16(raw + 18); }
    uint32_t TrackPannings() const { return BE32(raw + 20); }
    uint32_t Flags3() const { return BE32(raw + 24); }
    uint16_t VolumeAdjust() const { return BE16(raw + 28); }
    uint16_t Tempo() const { return BE16(raw + 260); }
    int8_t PlayTranspose() const { return static_cast<int8_t>(raw[262]); }
    uint8_t Flags() const { return raw[263]; }
    uint8_t Flags2() const { return raw[264]; }
    uint8_t TicksPerRow() const { return raw[265]; }
    const uint8_t *TrackVolumesV01() const { return raw + 266; }
    uint8_t MasterVolume() const { return raw[282]; }
    uint8_t NumInstruments() const { return raw[283]; }

    bool HexVolumes() const { return (Flags() & 0x10) != 0; }
    bool NoFastSlides() const { return (Flags() & 0x20) != 0; }
    bool EightChannel() const { return (Flags() & 0x40) != 0; }
    bool BPMMode() const { return (Flags2() & 0x20) != 0; }
    uint32_t RowsPerBeat() const { return (Flags2() & 0x1Fu) + 1; }
};
static_assert(sizeof(SongFields) == 284);

struct Expansion
{
    uint8_t raw[80];

    uint32_t NextHeader() const { return BE32(raw + 0); }
    uint32_t InstrExtTable() const { return BE32(raw + 4); }
    uint16_t InstrExtEntries() const { return BE16(raw + 8); }
    uint16_t InstrExtSize() const { return BE16(raw + 10); }
    uint32_t Annotation() const { return BE32(raw + 12); }
    uint32_t AnnotationLength() const { return BE32(raw + 16); }
    uint32_t InstrInfoTable() const { return BE32(raw + 20); }
    uint16_t InstrInfoEntries() const { return BE16(raw + 24); }
    uint16_t InstrInfoSize() const { return BE16(raw + 26); }
    uint32_t SongName() const { return BE32(raw + 44); }
    uint32_t SongNameLength() const { return BE32(raw + 48); }
    uint32_t InfoBlock() const { return BE32(raw + 56); }
    uint32_t TrackInfo() const { return BE32(raw + 68); }
};
static_assert(sizeof(Expansion) == 80);

// One song's headers, read at the cursor's position: header, song fields and expansion record, each zero-filled
// where the data is short.
struct SongHeaders
{
    Header header;
    SongFields song;
    Expansion expansion;
};
void ReadSongHeaders(zik::FileCursor &file, SongHeaders &headers);

// What the order steps of all the songs of one file share. Many sections and songs may name one play sequence,
// and a command table may run on to the end of the data, so each command table is walked once for the number of
// entries it can reach, and only its last word for each entry is kept. Tables may also start inside one another,
// each start walking the same records again: the records all walks may read are bounded by the file's size.
struct CommandTables
{
    struct Effect
    {
        uint16_t position;
        PATTERNINDEX entry; // kOrderStop or kOrderSkip
        bool jump;
        uint16_t target;
    };
    // (table offset, entries it reaches) -> the effects on those entries
    std::map<std::pair<uint32_t, std::size_t>, std::vector<Effect>> walked;
    uint64_t recordsRead = 0;
    uint64_t recordLimit = 0;
    bool cut = false; // a walk stopped at the limit

    explicit CommandTables(std::size_t fileLength) : recordLimit(fileLength) {}
};

// What the pattern steps need to know of the file and the song being read.
struct SongContext
{
    uint8_t version = 0;
    uint16_t channels = 0;
    PATTERNINDEX firstPattern = 0; // B: the patterns of earlier songs come first
    bool octaveFolding = false;
    bool *instrumentsUsed = nullptr;
    // Position jumps of the song: order index -> target order, placed after the blocks.
    std::map<uint32_t, uint16_t> jumps;
    // Section entries, play-sequence entries and command records handled for the orders: the work a file can
    // ask of the order steps, which must stay in proportion to the data.
    uint64_t readSteps = 0;
    // The file's command tables, shared by its songs; null reads the song's tables on their own.
    CommandTables *commandTables = nullptr;
};

// The orders of a layout 0 or 1 song.
void ReadOrdersV01(CSoundFile &song, const SongHeaders &headers, SongContext &context);
// The orders of a layout 2 or 3 song from its section table; false when that table cannot be read.
bool ReadOrdersV23(CSoundFile &song, zik::FileCursor &file, const SongHeaders &headers, SongContext &context);
// The song's blocks into patterns B..; with readCells false only the pattern list grows.
void ReadBlocks(CSoundFile &song, zik::FileCursor &file, const SongHeaders &headers, SongContext &context,
                bool readCells);
// Places the song's position jumps; returns the song's pattern count (its blocks, raised past any pattern made
// for a jump).
uint32_t PlacePositionJumps(CSoundFile &song, const SongHeaders &headers, SongContext &context);

} // namespace med

// MED tempo values into tempo x 10000.
uint32_t MEDTempoToTempo(uint32_t tempo, bool eightChannel, bool bpmMode, uint32_t rowsPerBeat);
// A 4-byte byte count and that many bytes of UTF-16 big-endian text.
zik::ustring ReadMEDWideString(zik::FileCursor &file);
