// Sony Wave64: RIFF WAVE with GUIDs for chunk ids and 64-bit sizes, for files beyond 4 GiB. PCM and float only;
// the names come from the RIFF INFO list a "list" chunk may hold.

#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/samplefiles/SampleFileCommon.h"
#include "soundlib/samplefiles/WavFileParser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace
{

using Guid = std::array<uint8_t, 16>;

// A GUID as the file stores it: u32, u16, u16 little-endian, then 8 bytes.
constexpr Guid MakeGuid(uint32_t a, uint16_t b, uint16_t c, uint64_t d)
{
    // The first three parts go out low byte first and the last one high byte first: 0x66666972
    // becomes 72 69 66 66, while 0xA5D6... starts with A5 D6.
    return {uint8_t(a),       uint8_t(a >> 8),  uint8_t(a >> 16), uint8_t(a >> 24), uint8_t(b),       uint8_t(b >> 8),
            uint8_t(c),       uint8_t(c >> 8),  uint8_t(d >> 56), uint8_t(d >> 48), uint8_t(d >> 40), uint8_t(d >> 32),
            uint8_t(d >> 24), uint8_t(d >> 16), uint8_t(d >> 8),  uint8_t(d)};
}

constexpr Guid kRiff = MakeGuid(0x66666972, 0x912E, 0x11CF, 0xA5D628DB04C10000);
constexpr Guid kWave = MakeGuid(0x65766177, 0xACF3, 0x11D3, 0x8CD100C04F8EDB8A);
constexpr Guid kFmt = MakeGuid(0x20746D66, 0xACF3, 0x11D3, 0x8CD100C04F8EDB8A);
constexpr Guid kData = MakeGuid(0x61746164, 0xACF3, 0x11D3, 0x8CD100C04F8EDB8A);
constexpr Guid kList = MakeGuid(0x7473696C, 0x912F, 0x11CF, 0xA5D628DB04C10000);
constexpr Guid kCset = MakeGuid(0x54455343, 0xACF3, 0x11D3, 0x8CD100C04F8EDB8A);

// The size stays as stored, counting the 24 bytes of id and size, whereas the cursor covers the
// body alone.
struct W64Chunk
{
    Guid id;
    uint64_t size;
    zik::FileCursor data;
};

// Chunks in file order, searched linearly, so the first of several with the same id wins. GetChunk
// returns a cursor by value, which callers can advance without moving the stored one, and a
// default cursor when the id is absent.
class W64ChunkList : public std::vector<W64Chunk>
{
public:
    bool HasChunk(const Guid &id) const { return FindChunk(id) != nullptr; }
    zik::FileCursor GetChunk(const Guid &id) const
    {
        const W64Chunk *chunk = FindChunk(id);
        return chunk != nullptr ? chunk->data : zik::FileCursor();
    }

private:
    const W64Chunk *FindChunk(const Guid &id) const
    {
        for (const W64Chunk &chunk : *this)
            if (chunk.id == id)
                return &chunk;
        return nullptr;
    }
};

W64ChunkList ReadW64Chunks(zik::FileCursor &file)
{
    // Bounds the list for a file made up of tiny chunks.
    constexpr std::size_t kMaxChunks = 65536;
    W64ChunkList chunks;
    // A chunk header takes 24 bytes, 16 of id and 8 of size. Each pass consumes at least that
    // much, so the loop ends even when the sizes are zero.
    while (file.HasBytes(24) && chunks.size() < kMaxChunks)
    {
        W64Chunk chunk;
        file.ReadBytes(chunk.id.data(), 16);
        chunk.size = file.ReadUint64LE();
        // The stored size includes the header: 40 means a body of 16. Anything below 24 would wrap
        // in the subtraction and counts as an empty body.
        const uint64_t body = chunk.size < 24 ? 0 : chunk.size - 24;
        // A body too large for 32 bits takes whatever the file has left.
        const std::size_t length = body > UINT32_MAX ? file.Remaining() : static_cast<std::size_t>(body);
        chunk.data = file.ReadChunk(length);
        // Chunks start on 8-byte boundaries: a body of 13 bytes is followed by 3 of padding. The
        // outer remainder turns 8 into 0 for a body that already fits.
        const std::size_t padding = (8 - chunk.data.GetLength() % 8) % 8;
        file.Advance(padding);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// An INFO entry as text, with line breaks made "\n".
void ReadINFOTag(zik::ustring &out, uint16_t codePage, const ChunkList &info, const char (&id)[5])
{
    // A missing entry leaves the tag as it was.
    if (!info.ChunkExistsLE(MagicLE(id)))
        return;
    zik::FileCursor chunk = info.GetChunkLE(MagicLE(id));
    std::string text;
    chunk.ReadFixedString(text, chunk.GetLength());
    for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;)
        text.erase(pos, 1);
    // Runs after the CR LF pairs have been reduced to LF; the other way round, each pair would
    // become two line breaks.
    std::replace(text.begin(), text.end(), '\r', '\n');
    out = zik::ToWideFromCodePage(codePage, text);
}

} // namespace

bool CSoundFile::ReadW64Sample(SAMPLEINDEX slot, zik::FileCursor &file)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    file.SeekToStart();
    Guid riff, wave;
    if (!file.HasBytes(40))
        return false;
    file.ReadBytes(riff.data(), 16);
    const uint64_t fileSize = file.ReadUint64LE();
    file.ReadBytes(wave.data(), 16);
    // The stored size must match the file length exactly, so a truncated or extended file is
    // refused here.
    if (riff != kRiff || wave != kWave || fileSize != file.GetLength())
        return false;

    const W64ChunkList chunks = ReadW64Chunks(file);
    zik::FileCursor fmt = chunks.GetChunk(kFmt);
    WavFormatChunk format;
    if (!fmt.ReadStruct16(format))
        return false;
    uint16_t sampleFormat = format.format;
    // In the extensible layout the real format code is the first two bytes of the sub-format GUID.
    // It comes after 8 more bytes of fields, and those 8 and the 16 of the GUID are the 24 asked
    // for.
    if (format.format == WavFormat::Extensible)
    {
        if (!fmt.HasBytes(24))
            return false;
        fmt.Advance(8);
        sampleFormat = fmt.ReadUint16LE();
    }
    // Refusing zero channels here also keeps the frame size below from being a zero divisor.
    if (format.sampleRate == 0 || format.numChannels < 1 || format.numChannels > 2)
        return false;
    const bool pcm = sampleFormat == WavFormat::PCM && format.bitsPerSample >= 1 && format.bitsPerSample <= 64;
    const bool ieee =
        sampleFormat == WavFormat::IEEEFloat && (format.bitsPerSample == 32 || format.bitsPerSample == 64);
    if (!pcm && !ieee)
        return false;
    const uint8_t width = SampleFiles::SampleWidthFromBits(format.bitsPerSample);
    // As in WAV, integers of up to 8 bits are unsigned and wider ones signed.
    const SampleCodec codec(
        width, format.numChannels == 2 ? SampleCodec::StereoInterleaved : SampleCodec::Mono, SampleCodec::LittleEndian,
        ieee ? SampleCodec::FloatPCM : (width <= 8 ? SampleCodec::UnsignedPCM : SampleCodec::SignedPCM));

    MetadataTags tags;
    uint16_t codePage = 28591;
    // Read ahead of the list, since the code page decides how every tag is converted.
    zik::FileCursor cset = chunks.GetChunk(kCset);
    if (cset.HasBytes(2))
        codePage = cset.ReadUint16LE();
    zik::FileCursor list = chunks.GetChunk(kList);
    // Tags are optional: with no list, or one of another type, they stay empty and the import goes
    // on.
    if (list.MatchMagic("INFO"))
    {
        const ChunkList info = ReadChunkList(list, ChunkLengthOrder::LittleEndian, 2);
        ReadINFOTag(tags.title, codePage, info, "INAM");
        ReadINFOTag(tags.encoder, codePage, info, "ISFT");
        ReadINFOTag(tags.artist, codePage, info, "IART");
        ReadINFOTag(tags.album, codePage, info, "IPRD");
        ReadINFOTag(tags.comments, codePage, info, "ICMT");
        ReadINFOTag(tags.genre, codePage, info, "IGNR");
        ReadINFOTag(tags.year, codePage, info, "YEAR");
        ReadINFOTag(tags.trackNumber, codePage, info, "TRCK");
        ReadINFOTag(tags.url, codePage, info, "TURL");
    }

    // The last check that can refuse the file, so the slot is freed only after it. A data chunk
    // that is present but empty passes and gives a sample of zero frames.
    if (!chunks.HasChunk(kData))
        return false;
    zik::FileCursor data = chunks.GetChunk(kData);
    SampleFiles::BeginSampleImport(*this, slot);
    Sample &sample = m_Samples[slot];
    // Whole frames only: a stereo file's values are not twice as many frames.
    const uint64_t frameBytes = uint64_t(width / 8) * format.numChannels;
    // In 16-bit stereo a frame is 4 bytes, so 1003 bytes give 250 frames. The cap applies before
    // the cast, which would otherwise wrap.
    sample.m_Length = static_cast<uint32_t>(std::min<uint64_t>(data.GetLength() / frameBytes, UINT32_MAX));
    sample.m_C5Rate = format.sampleRate;
    // The codec is given no frame count, so the length must be set before this call.
    codec.ReadSample(sample, data);
    // The name is set only now because BeginSampleImport cleared it.
    SampleFiles::SetSampleNameFromWide(*this, slot, GetSampleNameFromTags(tags));
    SampleFiles::FinishSampleImport(*this, slot);
    return true;
}
