#pragma once

// What CSoundFile::ReadXM keeps while it works through a file; the steps live in XMReader*.cpp.

#include "common/FileCursor.h"
#include "soundlib/load/LoadFlags.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/formats/XMFileHeader.h"

#include <cstdint>
#include <vector>

class CSoundFile;

// What the file tells about the program that wrote it, gathered while reading. Several programs wrote XM files
// with FastTracker 2's tracker name; small differences in their headers and records tell them apart.
class XMTrackerEvidence
{
public:
    enum Flag : uint8_t
    {
        OldZumbrel = 0x01, // the first versions of our predecessor
        NewZumbrel = 0x02, // its later versions, up to 1.16
        Zumbrel109 = 0x04,
        Quaviro = 0x08,
        Confirmed = 0x10, // the guess is backed by something only that program writes
        FT2Generic = 0x20,
        FT2Clone = 0x40,
        EmptyOrders = 0x80, // the writer may store an empty order list
    };

    bool Has(uint8_t flags) const { return (m_Flags & flags) != 0; }
    bool Is(uint8_t flags) const { return m_Flags == flags; }
    void Add(uint8_t flags) { m_Flags |= flags; }
    void Remove(uint8_t flags) { m_Flags &= static_cast<uint8_t>(~flags); }
    void Set(uint8_t flags) { m_Flags = flags; }

private:
    uint8_t m_Flags = 0;
};

struct XMReaderState
{
    XMReaderState(zik::FileCursor &file, LoadFlags flags) : file(file), flags(flags) {}

    zik::FileCursor &file;
    LoadFlags flags;
    XMFileHeader header{};
    XMTrackerEvidence evidence;
    // The codec of every sample header in the order read; files before version 0x0104 store all sample data
    // at the end, in that order.
    std::vector<SampleCodec> sampleCodecs;
    bool songNameHasNul = false;
    bool reservedByteSeen = false; // some sample header had a non-zero reserved byte
    bool compressedSampleFailed = false;
    bool oggSamples = false;
    bool midiChunkSeen = false;

    bool NewLayout() const { return header.version >= XMFileHeader::kOldestOrderedVersion; }
};

namespace XMReader
{
// The steps of ReadXM in their order.
void RecognizeTrackerName(CSoundFile &song, XMReaderState &state);
void ReadHeaderValues(CSoundFile &song, XMReaderState &state);
void ReadPatterns(CSoundFile &song, XMReaderState &state);
void ReadInstruments(CSoundFile &song, XMReaderState &state);
void ReadOldLayoutSampleData(CSoundFile &song, XMReaderState &state);
void ReadTrailingChunks(CSoundFile &song, XMReaderState &state);
void NameTracker(CSoundFile &song, XMReaderState &state);
} // namespace XMReader
