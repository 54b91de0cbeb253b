// X-Tracker modules ("DDMF", versions 1 to 10): a header, then chunks for the order list, the patterns (one
// global track and up to 32 note tracks), the message and the samples, which may be Huffman-packed.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/formats/DMFPatterns.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

#pragma pack(push, 1)
struct DMFFileHeader
{
    char signature[4]; // "DDMF"
    uint8_t version;
    char tracker[8];
    char songName[30];
    char composer[20];
    uint8_t creationDay;
    uint8_t creationMonth;
    uint8_t creationYear;
};
static_assert(sizeof(DMFFileHeader) == 66);

struct DMFSampleHeader
{
    enum Flags : uint8_t
    {
        Loop = 0x01,
        SixteenBit = 0x02,
        PackMask = 0x0C,
        Huffman = 0x04,
    };
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint16_t c5Rate;
    uint8_t volume;
    uint8_t flags;
};
static_assert(sizeof(DMFSampleHeader) == 16);
#pragma pack(pop)

constexpr uint16_t kNoDefaultVolume = 0x8000; // the sample flag that leaves a note's volume to the channel

// The patterns in the order they are played: each order entry gets a pattern of its own, converted with the
// speed and tempo in force when it is reached; the sequence's loop becomes a position jump.
void ReadDMFPatterns(CSoundFile &song, zik::FileCursor &patt, uint16_t numPatterns, uint16_t loopStart,
                     uint16_t loopEnd)
{
    std::vector<zik::FileCursor> patterns(numPatterns);
    for (zik::FileCursor &pattern : patterns)
    {
        if (!patt.HasBytes(8))
            break;
        const std::size_t start = patt.Tell();
        patt.Advance(4);
        const uint32_t length = patt.ReadUint32LE();
        pattern = patt.GetChunkAt(start, 8 + std::size_t(length));
        patt.Seek(start);
        patt.Advance(8 + std::size_t(length));
    }

    DMFPatternSettings settings(song.m_NumChannels);
    Sequence &order = song.m_Sequences();
    song.m_Patterns.SetSize(static_cast<PATTERNINDEX>(std::min<std::size_t>(order.size(), 0xFFFF)));
    for (PATTERNINDEX &entry : order)
        if (entry < numPatterns)
            entry = DMFPatternConverter(patterns[entry], settings, song);

    const std::size_t numOrders = std::clamp<std::size_t>(order.size(), 1, 0xFFFF);
    if (loopEnd < order.size() && song.m_Patterns.IsValidPat(order[loopEnd]) &&
        !(loopStart == 0 && loopEnd >= numOrders - 1))
    {
        Pattern &pattern = song.m_Patterns[order[loopEnd]];
        EffectPlacement jump;
        jump.row = pattern.GetNumRows() - 1;
        jump.command = static_cast<uint8_t>(EffectCommand::PositionJump);
        jump.param = static_cast<uint8_t>(loopStart);
        jump.retry = EffectPlacement::RetryPreviousRow;
        jump.flags = EffectPlacement::AllowConversion;
        pattern.PlaceEffect(jump);
    }
}

// One sample's header; its loop is a sustain loop.
DMFSampleHeader ReadDMFSampleHeader(CSoundFile &song, SAMPLEINDEX smp, zik::FileCursor &smpi, uint8_t version)
{
    std::string name;
    const uint8_t nameLength = smpi.ReadUint8();
    smpi.ReadSpacePaddedString(name, nameLength);
    if (name.size() > kMaxSampleNameLength - 1)
        name.resize(kMaxSampleNameLength - 1);
    song.SetSampleName(smp, name);

    DMFSampleHeader sh;
    if (!smpi.ReadStructOrZero(sh))
        smpi.Advance(sizeof(sh));
    Sample &sample = song.m_Samples[smp];
    sample.ResetToDefaults(MOD_TYPE_DMF);
    sample.m_Length = sh.length;
    sample.m_SustainStart = sh.loopStart;
    sample.m_SustainEnd = sh.loopEnd;
    sample.m_C5Rate = sh.c5Rate;
    sample.m_GlobalVolume = 64;
    if (sh.volume != 0)
    {
        sample.m_Volume = static_cast<uint16_t>(sh.volume + 1);
        sample.m_Flags &= ~kNoDefaultVolume;
    }
    else
    {
        sample.m_Volume = 256;
        sample.m_Flags |= kNoDefaultVolume;
    }
    if ((sh.flags & DMFSampleHeader::Loop) && sh.loopEnd > sh.loopStart)
        sample.m_Flags |= SampleFlag::SustainLoop;
    if (sh.flags & DMFSampleHeader::SixteenBit)
    {
        sample.m_Flags |= SampleFlag::SixteenBit;
        sample.m_Length /= 2;
        sample.m_SustainStart /= 2;
        sample.m_SustainEnd /= 2;
    }
    if (version >= 8)
    {
        char library[8];
        if (!smpi.ReadStructOrZero(library))
            smpi.Advance(sizeof(library));
        const std::string libraryName = zik::DecodeFixedText(zik::FixedTextMode::Blank, library, sizeof(library));
        std::memset(sample.m_FileName, 0, sizeof(sample.m_FileName));
        std::memcpy(sample.m_FileName, libraryName.data(), std::min(libraryName.size(), sizeof(sample.m_FileName)));
    }
    smpi.Advance(6);
    return sh;
}

// The sample headers (SMPI) with their data (SMPD), plain or Huffman-packed.
void ReadDMFSamples(CSoundFile &song, zik::FileCursor &smpi, zik::FileCursor &smpd, uint8_t version, LoadFlags flags)
{
    song.m_NumSamples = smpi.ReadUint8();
    for (SAMPLEINDEX smp = 1; smp <= song.m_NumSamples; smp++)
    {
        const DMFSampleHeader sh = ReadDMFSampleHeader(song, smp, smpi, version);
        // A sample whose header gives it a length has its data in the file; without even its length word there,
        // the sample data chunk was cut off.
        if (sh.length != 0 && !smpd.HasBytes(4))
            zik::FileCursor::NoteShortRead();
        const uint32_t dataLength = smpd.ReadUint32LE();
        zik::FileCursor data = smpd.ReadChunk(dataLength);
        if (!HasFlag(flags, LoadFlags::Samples) || data.GetLength() == 0)
            continue;
        const bool huffman = (sh.flags & DMFSampleHeader::PackMask) == DMFSampleHeader::Huffman;
        SampleCodec((sh.flags & DMFSampleHeader::SixteenBit) ? 16 : 8, SampleCodec::Mono, SampleCodec::LittleEndian,
                    huffman ? SampleCodec::DMFHuffman : SampleCodec::SignedPCM)
            .ReadSample(song.m_Samples[smp], data);
    }
}

} // namespace

bool CSoundFile::ReadDMF(zik::FileCursor &file, LoadFlags flags)
{
    DMFFileHeader h;
    file.SeekToStart();
    if (!file.ReadStruct(h) || std::memcmp(h.signature, "DDMF", 4) != 0 || h.version < 1 || h.version > 10)
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_DMF);
    m_FormatDetails.formatName =
        zik::FormatPlaceholders(u"X-Tracker v%1", {zik::ToWide(zik::Charset::ASCII, std::to_string(h.version))});
    m_FormatDetails.type = u"dmf";
    m_FormatDetails.charset = zik::Charset::CP437;
    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::Blank, h.songName, sizeof(h.songName));
    m_Artist = zik::ToWide(zik::Charset::CP437,
                           zik::DecodeFixedText(zik::FixedTextMode::Blank, h.composer, sizeof(h.composer)));
    m_FileHistory.clear();
    FileHistory created;
    created.loadDate.tm_mday = std::clamp<int>(h.creationDay, 1, 31);
    created.loadDate.tm_mon = std::clamp<int>(h.creationMonth, 1, 12) - 1;
    created.loadDate.tm_year = h.creationYear;
    m_FileHistory.push_back(created);

    const ChunkList chunks = ReadChunkList(file, ChunkLengthOrder::LittleEndian);
    // The list stops short of a chunk header: the bytes left after the last chunk are one the file lost.
    if (file.Remaining() != 0)
        zik::FileCursor::NoteShortRead();

    zik::FileCursor sequ = chunks.GetChunkBE(MagicBE("SEQU"));
    if (!sequ.HasBytes(4))
        return false;
    const uint16_t loopStart = sequ.ReadUint16LE(), loopEnd = sequ.ReadUint16LE();
    ReadOrdersU16(m_Sequences(), sequ, sequ.Remaining() / 2);

    // The channel count comes from the pattern chunk whether or not the patterns are read; a song without one
    // gets the count of a song without tracks.
    zik::FileCursor patt = chunks.GetChunkBE(MagicBE("PATT"));
    uint8_t pattHead[3] = {};
    if (!patt.ReadStruct(pattHead))
        patt.Advance(sizeof(pattHead));
    const uint16_t numPatterns = static_cast<uint16_t>(pattHead[0] | (pattHead[1] << 8));
    m_NumChannels = static_cast<CHANNELINDEX>(std::clamp<int>(pattHead[2], 1, 32) + 1);

    if (HasFlag(flags, LoadFlags::Patterns) && patt.GetLength() != 0)
        ReadDMFPatterns(*this, patt, numPatterns, loopStart, loopEnd);

    zik::FileCursor cmsg = chunks.GetChunkBE(MagicBE("CMSG"));
    if (cmsg.GetLength() != 0)
    {
        cmsg.Advance(1);
        m_SongMessage.SetFromFixedWidthLinesInFile(cmsg, cmsg.Remaining(), 40, 0);
    }

    zik::FileCursor smpi = chunks.GetChunkBE(MagicBE("SMPI"));
    zik::FileCursor smpd = chunks.GetChunkBE(MagicBE("SMPD"));
    ReadDMFSamples(*this, smpi, smpd, h.version, flags);

    for (CHANNELINDEX chn = 0; chn < kMaxPatternChannels; chn++)
        ResetChannel(chn);
    m_SongFlags = SongFlag::ITCompatGxx | SongFlag::LinearSlides;
    m_DefaultSpeed = 6;
    m_DefaultTempo = 1200000;
    m_DefaultGlobalVolume = 256;
    m_SamplePreAmp = m_PluginPreAmp = 48;
    return true;
}
