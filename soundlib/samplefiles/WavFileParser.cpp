// The chunk walk of RIFF WAVE files and the sampler metadata they carry: "smpl" (loops, root note), "inst" (root
// note), "cue " (cue points), "xtra" (our own extra sample settings and names) and the INFO texts.

#include "soundlib/samplefiles/WavFileParser.h"

#include "common/StringUtils.h"
#include "common/Version.h"
#include "soundlib/model/Sample.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

#pragma pack(push, 1)
// Fits both a RIFF file and a LIST-wrapped wave, which begin with the same three words.
struct RiffHeader
{
    uint32_t id;
    uint32_t size;
    uint32_t form;
};

// Fixed part of "smpl", followed by numLoops SmplLoop records.
struct SmplHeader
{
    uint32_t manufacturer;
    uint32_t product;
    uint32_t samplePeriod;
    // A MIDI note in 32 bits; ApplyLoops uses its low byte.
    uint32_t midiUnityNote;
    uint32_t midiPitchFraction;
    uint32_t smpteFormat;
    uint32_t smpteOffset;
    uint32_t numLoops;
    uint32_t samplerData;
};

struct SmplLoop
{
    uint32_t identifier;
    uint32_t type; // 1 = alternating
    uint32_t start;
    uint32_t end; // inclusive
    uint32_t fraction;
    uint32_t playCount;
};

// Fixed part of "xtra", in the order WriteExtraInformation writes it. The sample name (32 bytes)
// and the file name may follow.
struct XtraChunk
{
    uint32_t flags;
    uint16_t pan;
    uint16_t volume;
    uint16_t globalVolume;
    uint16_t reserved;
    uint8_t vibratoType;
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
};
#pragma pack(pop)
// The structs are filled straight from file bytes, so padding or a changed field would shift what
// is read after it.
static_assert(sizeof(SmplHeader) == 36 && sizeof(SmplLoop) == 24 && sizeof(XtraChunk) == 16);

constexpr uint32_t kXtraPanning = 0x20;

// The whole body of a chunk up to its first NUL.
std::string ChunkText(zik::FileCursor chunk)
{
    // The cursor was passed by value, so rewinding it does not move the caller's.
    chunk.SeekToStart();
    std::string text;
    chunk.ReadFixedString(text, chunk.GetLength());
    return text;
}

// Root notes are stored as MIDI notes; the sample keeps note + 1, with 0 for none.
uint8_t RootNoteFromMidi(uint8_t note)
{
    // MIDI note 60 becomes 61. Values from 128 up are no MIDI notes and count as none, which lets
    // ApplySampleSettings fall back to "inst".
    return note < 128 ? static_cast<uint8_t>(note + 1) : 0;
}

} // namespace

// Runs the whole parse. An early return leaves m_SampleData unset, which is what IsValid reports.
// The later steps depend on each other: ComputeLength needs the format and the data chunk, and
// GetFileCodePage looks in the INFO list that FindMetadataChunks collects.
WavFileParser::WavFileParser(const zik::FileCursor &file) : m_File(file)
{
    m_File.SeekToStart();
    RiffHeader header;
    if (!m_File.ReadStruct12(header))
        return;
    const bool riff = header.id == MagicLE("RIFF");
    if ((!riff && header.id != MagicLE("LIST")) || (header.form != MagicLE("WAVE") && header.form != MagicLE("wave")))
        return;
    m_IsDLS = !riff;

    ChunkList chunks = ReadChunkList(m_File, ChunkLengthOrder::LittleEndian, 2);
    // Some writers leave out the pad byte after an odd-sized data chunk; the walk then lands in the middle of
    // the next header and finds nonsense of exactly this shape.
    if (chunks.size() >= 4 && chunks[1].header.id == MagicLE("data") && (chunks[1].header.length & 1) != 0 &&
        chunks[2].header.length == 0 && chunks[3].header.id == 0)
    {
        // Goes back to just behind the RIFF header and walks again with alignment 1, which takes
        // chunk lengths literally and expects no pad bytes.
        m_File.Seek(12);
        chunks = ReadChunkList(m_File, ChunkLengthOrder::LittleEndian, 1);
    }

    if (!ReadFormat(chunks))
        return;
    m_SampleData = chunks.GetChunkLE(MagicLE("data"));
    if (!m_SampleData.IsValid())
        m_SampleData = chunks.GetChunkLE(MagicLE("pcm "));
    ComputeLength(chunks);
    FindMetadataChunks(chunks);
    m_CodePage = GetFileCodePage(chunks);
    m_WsmpChunk = chunks.GetChunkLE(MagicLE("wsmp"));
}

// Fills m_Format only on success. A "fmt " chunk shorter than 16 bytes, or an extensible one
// without its extension, makes the constructor stop.
bool WavFileParser::ReadFormat(const ChunkList &chunks)
{
    zik::FileCursor fmt = chunks.GetChunkLE(MagicLE("fmt "));
    WavFormatChunk format;
    if (!fmt.ReadStruct16(format))
        return false;
    // Four bytes beyond the basic 16, so a 20-byte chunk. The marker only sets a flag; the reader
    // still checks width and block size before decoding as float.
    if (format.format == WavFormat::PCM && fmt.Remaining() == 4)
    {
        // Our own old float files said "PCM" and marked themselves with this pair.
        const uint16_t first = fmt.ReadUint16LE();
        const uint16_t second = fmt.ReadUint16LE();
        m_MayBeScaledFloat = first == 2 && second == 1;
    }
    if (format.format == WavFormat::Extensible)
    {
        // 8 bytes to skip plus the 16-byte GUID, whose first two bytes are the actual format tag.
        if (!fmt.HasBytes(24))
            return false;
        fmt.Advance(8); // extension size, valid bits, channel mask
        m_SubFormat = fmt.ReadUint16LE();
    }
    m_Format = format;
    return true;
}

void WavFileParser::ComputeLength(const ChunkList &chunks)
{
    zik::FileCursor fact = chunks.GetChunkLE(MagicLE("fact"));
    m_SampleLength = fact.ReadUint32LE();
    // Compressed blocks have no fixed bytes per frame, so a non-zero "fact" count stands. For
    // other formats the data size below replaces it.
    if (GetSampleFormat() == WavFormat::IMAADPCM && m_SampleLength != 0)
        return;
    const uint32_t frameSize = (uint32_t(m_Format.numChannels) * m_Format.bitsPerSample + 7) / 8;
    // Also catches zero channels, before the division by numChannels below.
    if (frameSize == 0)
        return;
    const uint64_t dataSize = m_SampleData.GetLength();
    // The block size wins while it is plausible, which covers samples in wider containers: 24-bit
    // stereo has frameSize 6, and with blockAlign 8 the test is 4 < 12, so 800 bytes make 100
    // frames. A 16-bit mono file claiming blockAlign 1024 fails it (1024 against 4) and is counted
    // by 2-byte frames.
    if (m_Format.blockAlign != 0 && m_Format.blockAlign / m_Format.numChannels < 2 * frameSize)
        m_SampleLength = static_cast<uint32_t>(std::min<uint64_t>(dataSize / m_Format.blockAlign, UINT32_MAX));
    else
        m_SampleLength = static_cast<uint32_t>(std::min<uint64_t>(dataSize / frameSize, UINT32_MAX));
}

void WavFileParser::FindMetadataChunks(const ChunkList &chunks)
{
    m_SmplChunk = chunks.GetChunkLE(MagicLE("smpl"));
    m_InstChunk = chunks.GetChunkLE(MagicLE("inst"));
    m_CueChunk = chunks.GetChunkLE(MagicLE("cue "));
    m_XtraChunk = chunks.GetChunkLE(MagicLE("xtra"));
    zik::FileCursor list = chunks.GetChunkLE(MagicLE("LIST"));
    // A LIST of another type leaves m_InfoChunks empty, and lookups of names and software then
    // find nothing.
    if (list.MatchMagic("INFO"))
        m_InfoChunks = ReadChunkList(list, ChunkLengthOrder::LittleEndian, 2);
}

uint16_t WavFileParser::GetFileCodePage(const ChunkList &chunks) const
{
    if (chunks.ChunkExistsLE(MagicLE("CSET")))
    {
        zik::FileCursor cset = chunks.GetChunkLE(MagicLE("CSET"));
        return cset.ReadUint16LE();
    }
    if (!m_InfoChunks.ChunkExistsLE(MagicLE("ISFT")))
        return 28591;
    const std::string software = ChunkText(m_InfoChunks.GetChunkLE(MagicLE("ISFT")));
    constexpr std::string_view ourName = "Quaviro";
    if (software.compare(0, ourName.size(), ourName) != 0)
        return 28591;
    // What follows the program name is taken as the version, once surrounding blanks are trimmed.
    const zik::ustring versionText =
        zik::Trim(zik::ToWide(zik::Charset::ISO8859_1, software.substr(ourName.size())), u" \n\r\t");
    const zik::VersionNumber version = zik::VersionNumber::FromText(versionText);
    // Raw version 0 is excluded first, because it would compare below the limit and wrongly select
    // 1252.
    if (version.GetRawVersion() != 0 && version < zik::VersionNumber(0x01280002))
        return 1252;
    return 28591;
}

bool WavFileParser::WrittenByZumbrel() const
{
    zik::FileCursor isft = m_InfoChunks.GetChunkLE(MagicLE("ISFT"));
    return isft.MatchMagic("Zumbrel Tracker");
}

// sample.m_Length must be set before this call, as ApplyLoops clips loops to it. Order decides
// which source wins: "smpl" comes before "inst" for the root note, and "xtra" runs last, so its
// names replace the INFO title and the file name set from it.
void WavFileParser::ApplySampleSettings(Sample &sample, zik::Charset nameCharset, char (&name)[32]) const
{
    if (m_InfoChunks.ChunkExistsLE(MagicLE("INAM")))
    {
        const std::string text = ChunkText(m_InfoChunks.GetChunkLE(MagicLE("INAM")));
        zik::CharBufRef(name).Assign(zik::FromWide(nameCharset, zik::ToWideFromCodePage(m_CodePage, text)));
        if (m_IsDLS)
        {
            std::memset(sample.m_FileName, 0, sizeof(sample.m_FileName));
            std::memcpy(sample.m_FileName, name, std::min(std::strlen(name), sizeof(sample.m_FileName) - 1));
        }
    }
    ApplyLoops(sample);
    // "inst" is a fallback for the root note only; its first byte is the unshifted note.
    if (sample.m_RootNote == 0 && m_InstChunk.GetLength() >= 7)
    {
        zik::FileCursor inst = m_InstChunk;
        inst.SeekToStart();
        sample.m_RootNote = RootNoteFromMidi(inst.ReadUint8());
    }
    ApplyCuePoints(sample);
    ApplyExtraSettings(sample, name);
}

void WavFileParser::ApplyLoops(Sample &sample) const
{
    zik::FileCursor smpl = m_SmplChunk;
    smpl.SeekToStart();
    SmplHeader header;
    if (!smpl.ReadStruct36(header))
        return;
    const bool zumbrel = WrittenByZumbrel();
    const uint32_t length = sample.m_Length;
    // Returns whether the record set a loop.
    auto readLoop = [&](uint32_t &start, uint32_t &end, bool &pingPong)
    {
        SmplLoop loop;
        // An end of 0 means no loop, as in the empty record WriteLoopInformation adds. The record
        // has been consumed by then, so the next call reads the following one.
        if (!smpl.ReadStruct24(loop) || loop.end == 0)
            return false;
        // Clips to the sample: with length 1000, a stored 100 to 999 becomes 100 to 1000, end
        // exclusive. A stored end of 5000 is cut to 1000 and not raised further.
        start = std::min(loop.start, length);
        end = loop.end < start ? start : std::min(loop.end, length);
        // The file's loop end is the last looped frame; Zumbrel Tracker wrote the frame after it.
        if (!zumbrel && end < length)
            end++;
        pingPong = loop.type == 1;
        return true;
    };
    bool pingPong = false;
    // Order matters, as each call reads the next record. With two or more loops the first is the
    // sustain loop and the second the normal one; a single record skips this step and is the
    // normal loop.
    if (header.numLoops > 1 && readLoop(sample.m_SustainStart, sample.m_SustainEnd, pingPong))
        sample.m_Flags |= SampleFlag::SustainLoop | (pingPong ? SampleFlag::PingPongSustain : 0);
    if (header.numLoops > 0 && readLoop(sample.m_LoopStart, sample.m_LoopEnd, pingPong))
        sample.m_Flags |= SampleFlag::Loop | (pingPong ? SampleFlag::PingPongLoop : 0);
    sample.m_RootNote = RootNoteFromMidi(static_cast<uint8_t>(header.midiUnityNote));
    sample.ClampLoops();
}

void WavFileParser::ApplyCuePoints(Sample &sample) const
{
    zik::FileCursor cue = m_CueChunk;
    cue.SeekToStart();
    // Limited to the sample's own number of cue points, whatever the file claims. Points beyond
    // the file's count keep their present values.
    const uint32_t count = std::min<uint32_t>(cue.ReadUint32LE(), uint32_t(sample.m_CuePoints.size()));
    for (uint32_t i = 0; i < count; i++)
    {
        uint32_t point[6];
        cue.ReadStructOrZero(point);
        sample.m_CuePoints[i] = point[1];
    }
}

void WavFileParser::ApplyExtraSettings(Sample &sample, char (&name)[32]) const
{
    zik::FileCursor xtra = m_XtraChunk;
    xtra.SeekToStart();
    XtraChunk extra;
    if (!xtra.ReadStruct16(extra))
        return;
    if (extra.flags & kXtraPanning)
        sample.m_Flags |= SampleFlag::Panning;
    // The same upper limits as in WriteExtraInformation, applied again because the file may hold
    // anything.
    sample.m_Panning = std::min<uint16_t>(extra.pan, 256);
    sample.m_Volume = std::min<uint16_t>(extra.volume, 256);
    sample.m_GlobalVolume = std::min<uint16_t>(extra.globalVolume, 64);
    sample.m_VibratoType = extra.vibratoType;
    sample.m_VibratoSweep = extra.vibratoSweep;
    sample.m_VibratoDepth = extra.vibratoDepth;
    sample.m_VibratoRate = extra.vibratoRate;
    // Names are optional. The first takes exactly 32 bytes and the file name whatever is left, cut
    // to fit m_FileName with its terminator.
    if (xtra.Remaining() >= 32)
    {
        xtra.ReadFixedStringToBuffer(name, 32, zik::FixedTextMode::Terminated);
        std::string fileName;
        xtra.ReadFixedString(fileName, xtra.Remaining());
        std::memset(sample.m_FileName, 0, sizeof(sample.m_FileName));
        std::memcpy(sample.m_FileName, fileName.data(), std::min(fileName.size(), sizeof(sample.m_FileName) - 1));
    }
}
