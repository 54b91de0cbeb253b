// Apple Core Audio Format: big-endian chunks with 64-bit sizes; linear PCM and float data of either byte order,
// and the tags of the "info" chunk.

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <bit>
#include <cmath>
#include <map>
#include <string>

namespace
{

// Loads uncompressed Core Audio files into a sample slot. ReadCAFChunks first splits the file into
// chunks, and ReadCAFSample then looks them up by id, so their order in the file does not matter.
// The description chunk fixes rate, layout and byte order, the audio chunk's size gives the
// length, and the tags from ReadInfoTags supply the name. The slot is left alone until the
// description has been accepted and an audio chunk found.
constexpr uint32_t kFormatIsFloat = 0x1;
constexpr uint32_t kFormatIsLittleEndian = 0x2;

ChunkList ReadCAFChunks(zik::FileCursor &file)
{
    // An empty chunk costs only 12 bytes of file, so the list needs a limit of its own.
    constexpr std::size_t kMaxChunks = 65536;
    ChunkList chunks;
    while (file.HasBytes(12) && chunks.size() < kMaxChunks)
    {
        ChunkEntry entry;
        entry.header.id = file.ReadUint32LE();
        const int64_t size = static_cast<int64_t>(file.ReadUint64BE());
        // A size of -1 marks a chunk of unknown length that runs to the end of the file. Other
        // negative sizes and those beyond 32 bits are treated alike, so no further chunk is looked
        // for behind such a one.
        const bool rest = size == -1 || size < 0 || size > int64_t(UINT32_MAX);
        entry.header.length = rest ? static_cast<uint32_t>(std::min<std::size_t>(file.Remaining(), UINT32_MAX))
                                   : static_cast<uint32_t>(size);
        entry.data = file.ReadChunk(rest ? file.Remaining() : static_cast<std::size_t>(size));
        chunks.push_back(std::move(entry));
    }
    return chunks;
}

// A missing or empty value leaves the output as it was.
void GetCAFTag(zik::ustring &out, const std::map<std::string, std::string> &tags, const std::string &key)
{
    const auto found = tags.find(key);
    if (found != tags.end() && !found->second.empty())
        out = zik::ToWide(zik::Charset::UTF8, found->second);
}

MetadataTags ReadInfoTags(zik::FileCursor info)
{
    MetadataTags tags;
    if (!info.IsValid())
        return tags;
    info.ReadUint32BE(); // count: the strings themselves tell where the list ends
    std::map<std::string, std::string> values;
    // The smallest pair is two empty strings, which is two terminators. An unterminated string
    // ends the list, and the pairs before it are kept.
    while (info.HasBytes(2))
    {
        std::string key, value;
        if (!info.ReadNullString(key) || !info.ReadNullString(value))
            break;
        // The last of several equal keys wins.
        values[key] = value;
    }
    GetCAFTag(tags.bpm, values, "tempo");
    GetCAFTag(tags.artist, values, "artist");
    GetCAFTag(tags.album, values, "album");
    GetCAFTag(tags.trackNumber, values, "track number");
    GetCAFTag(tags.year, values, "year");
    GetCAFTag(tags.genre, values, "genre");
    GetCAFTag(tags.title, values, "title");
    GetCAFTag(tags.comments, values, "comments");
    GetCAFTag(tags.encoder, values, "encoding application");
    return tags;
}

} // namespace

bool CSoundFile::ReadCAFSample(SAMPLEINDEX slot, zik::FileCursor &file)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    file.SeekToStart();
    // Only version 1 with zero flags passes. The size test makes sure the flags are really there
    // before they are compared.
    if (!file.MatchMagic("caff") || file.ReadUint16BE() != 1 || !file.HasBytes(2) || file.ReadUint16BE() != 0)
        return false;
    const ChunkList chunks = ReadCAFChunks(file);
    zik::FileCursor desc = chunks.GetChunkBE(MagicBE("desc"));
    if (!desc.HasBytes(32))
        return false;
    const double rate = std::bit_cast<double>(desc.ReadUint64BE());
    const uint32_t formatId = desc.ReadUint32BE();
    const uint32_t formatFlags = desc.ReadUint32BE();
    const uint32_t bytesPerPacket = desc.ReadUint32BE();
    const uint32_t framesPerPacket = desc.ReadUint32BE();
    const uint32_t channels = desc.ReadUint32BE();
    const uint32_t bitsPerChannel = desc.ReadUint32BE();
    // Written as a negation so that NaN fails too. The rounded value must lie within 1 to
    // 4294967295, which keeps the later cast to 32 bits defined: 0.4 is refused, 0.5 becomes 1.
    if (!(rate > 0.0) || std::round(rate) < 1.0 || std::round(rate) > 4294967295.0)
        return false;
    if (channels < 1 || channels > 2 || formatId != MagicBE("lpcm") || framesPerPacket != 1 || bytesPerPacket == 0 ||
        bitsPerChannel == 0)
        return false;
    const bool isFloat = (formatFlags & kFormatIsFloat) != 0;
    // Float values must fill their packet exactly: 32 bits in stereo need 32 * 2 / 8 = 8 bytes.
    if (isFloat && ((bitsPerChannel != 32 && bitsPerChannel != 64) || bytesPerPacket != bitsPerChannel * channels / 8))
        return false;
    if (bytesPerPacket % channels != 0)
        return false;
    // The width comes from the packet, not from the stated bits: 20-bit stereo in six-byte packets
    // has three bytes a sample and is read as 24-bit.
    const uint32_t bytesPerSample = bytesPerPacket / channels;
    if (bytesPerSample != 1 && bytesPerSample != 2 && bytesPerSample != 3 && bytesPerSample != 4 && bytesPerSample != 8)
        return false;
    const SampleCodec codec(static_cast<uint8_t>(bytesPerSample * 8),
                            channels == 2 ? SampleCodec::StereoInterleaved : SampleCodec::Mono,
                            (formatFlags & kFormatIsLittleEndian) ? SampleCodec::LittleEndian : SampleCodec::BigEndian,
                            isFloat ? SampleCodec::FloatPCM : SampleCodec::SignedPCM);

    const MetadataTags tags = ReadInfoTags(chunks.GetChunkBE(MagicBE("info")));
    if (!chunks.ChunkExistsBE(MagicBE("data")))
        return false;
    zik::FileCursor data = chunks.GetChunkBE(MagicBE("data"));
    data.Advance(4); // edit count
    SampleFiles::BeginSampleImport(*this, slot);
    Sample &sample = m_Samples[slot];
    // 1002 bytes of 16-bit stereo hold 250 packets of four bytes; the odd two bytes are dropped.
    sample.m_Length = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t(data.Remaining() / bytesPerPacket) * framesPerPacket, UINT32_MAX));
    sample.m_C5Rate = static_cast<uint32_t>(std::round(rate));
    codec.ReadSample(sample, data);
    SampleFiles::SetSampleNameFromWide(*this, slot, GetSampleNameFromTags(tags));
    SampleFiles::FinishSampleImport(*this, slot);
    return true;
}
