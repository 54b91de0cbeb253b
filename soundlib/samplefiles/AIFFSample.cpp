// Audio IFF files (AIFF, and AIFC with its compression types): big-endian PCM, float, A-law and mu-law, with
// the sustain and release loops of the "INST" chunk placed through the markers of "MARK".

#include "common/FileCursorText.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/samplefiles/IFFChunks.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <string>
#include <vector>

namespace
{

// Reads big-endian AIFF and AIFC files into a sample slot. ReadAIFFSample collects the chunks
// once, takes the format from "COMM" and the audio from "SSND", and touches the slot only after
// both have passed their checks. The format then drives the rest: SampleRate decodes the
// extended-precision rate and CodecFor picks the decoder. ApplyLoops runs last on the filled
// sample, joining the loop modes of one chunk with the marker positions of another.
struct CommonChunk
{
    uint16_t channels = 0;
    uint32_t frames = 0;
    uint16_t bits = 0;
    uint16_t exponent = 0;
    uint64_t mantissa = 0;
    // Stays "NONE" for plain AIFF, whose header has no compression field, so CodecFor falls
    // through to signed PCM.
    uint32_t compression = MagicBE("NONE");
};

struct Marker
{
    uint16_t id;
    uint32_t position;
};

struct Loop
{
    uint16_t playMode = 0; // 0 none, 1 forward, 2 forward-backward
    uint16_t beginMarker = 0;
    uint16_t endMarker = 0;
};

// The cursor is a copy, so reading here does not move the caller's. Zero frames, more than two
// channels or a width outside 1 to 64 bits refuse the file.
bool ReadCommon(zik::FileCursor comm, bool aifc, CommonChunk &common)
{
    if (!comm.HasBytes(18))
        return false;
    common.channels = comm.ReadUint16BE();
    common.frames = comm.ReadUint32BE();
    common.bits = comm.ReadUint16BE();
    common.exponent = comm.ReadUint16BE();
    common.mantissa = comm.ReadUint64BE();
    if (aifc)
    {
        if (!comm.HasBytes(4))
            return false;
        common.compression = comm.ReadUint32BE();
    }
    return common.frames != 0 && common.channels >= 1 && common.channels <= 2 && common.bits >= 1 && common.bits <= 64;
}

// The integer part of the 80-bit rate, rounded by the first bit shifted out.
uint32_t SampleRate(uint16_t exponent, uint64_t mantissa)
{
    const uint64_t top = mantissa >> 32;
    // For 44100 Hz the exponent is 0x400E and the mantissa starts with 0xAC44: the shift is 30 -
    // 14 = 16, and 0xAC440000 >> 16 gives 44100. The cast to eight bits turns a negative result
    // into a large shift, so a rate of 2^32 or more ends in the zero return below.
    const unsigned shift = static_cast<uint8_t>(30 - (exponent & 0xFF));
    // Handled apart because the rounding term shifts by one less than this.
    if (shift == 0)
        return static_cast<uint32_t>(top);
    if (shift > 32)
        return 0;
    return static_cast<uint32_t>((top >> shift) + ((top >> (shift - 1)) & 1));
}

SampleCodec CodecFor(const CommonChunk &common, bool mayNormalize)
{
    SampleCodec codec(SampleFiles::SampleWidthFromBits(common.bits),
                      common.channels == 2 ? SampleCodec::StereoInterleaved : SampleCodec::Mono, SampleCodec::BigEndian,
                      SampleCodec::SignedPCM);
    switch (common.compression)
    {
    case MagicBE("fl32"):
    case MagicBE("FL32"):
    case MagicBE("fl64"):
        codec.m_Encoding = SampleCodec::FloatPCM;
        break;
    case MagicBE("alaw"):
    case MagicBE("ALAW"):
        // The companded types store eight bits a value but decode to 16, whatever width the header
        // states. That also keeps them out of the normalizing step below.
        codec.m_BitDepth = 16;
        codec.m_Encoding = SampleCodec::ALaw;
        break;
    case MagicBE("ulaw"):
    case MagicBE("ULAW"):
        codec.m_BitDepth = 16;
        codec.m_Encoding = SampleCodec::MuLaw;
        break;
    default:
        break;
    }
    if (mayNormalize && codec.m_BitDepth >= 24)
    {
        if (codec.m_Encoding == SampleCodec::SignedPCM)
            codec.m_Encoding = SampleCodec::IntPCMNormalize;
        else if (codec.m_Encoding == SampleCodec::FloatPCM)
            codec.m_Encoding = SampleCodec::FloatPCMNormalize;
    }
    return codec;
}

std::vector<Marker> ReadMarkers(zik::FileCursor mark)
{
    std::vector<Marker> markers;
    const uint16_t count = mark.ReadUint16BE();
    // Seven bytes are the smallest entry: id, position and the name's count byte. A list cut short
    // keeps the markers read so far.
    for (uint16_t i = 0; i < count && mark.HasBytes(7); i++)
    {
        Marker marker;
        marker.id = mark.ReadUint16BE();
        marker.position = mark.ReadUint32BE();
        const uint8_t nameLength = mark.ReadUint8();
        // Count byte and name together take an even number of bytes.
        mark.Advance(nameLength + ((nameLength & 1) ? 0 : 1));
        markers.push_back(marker);
    }
    return markers;
}

void ApplyLoops(Sample &sample, const ChunkList &chunks)
{
    zik::FileCursor inst = chunks.GetChunkBE(MagicBE("INST"));
    // Eight bytes of other settings and two loops of six bytes each make up the 20.
    if (!chunks.ChunkExistsBE(MagicBE("MARK")) || !inst.HasBytes(20))
        return;
    inst.Advance(8);
    Loop sustain, release;
    for (Loop *loop : {&sustain, &release})
    {
        loop->playMode = inst.ReadUint16BE();
        loop->beginMarker = inst.ReadUint16BE();
        loop->endMarker = inst.ReadUint16BE();
    }
    // A nonzero mode other than 2 is taken as a forward loop.
    if (sustain.playMode != 0)
        sample.m_Flags |= SampleFlag::SustainLoop | (sustain.playMode == 2 ? SampleFlag::PingPongSustain : 0);
    if (release.playMode != 0)
        sample.m_Flags |= SampleFlag::Loop | (release.playMode == 2 ? SampleFlag::PingPongLoop : 0);
    for (const Marker &marker : ReadMarkers(chunks.GetChunkBE(MagicBE("MARK"))))
    {
        // Separate tests rather than a chain, since one marker may serve as several loop ends.
        // When two markers share an id, the later one wins.
        if (marker.id == sustain.beginMarker)
            sample.m_SustainStart = marker.position;
        if (marker.id == sustain.endMarker)
            sample.m_SustainEnd = marker.position;
        if (marker.id == release.beginMarker)
            sample.m_LoopStart = marker.position;
        if (marker.id == release.endMarker)
            sample.m_LoopEnd = marker.position;
    }
    sample.ClampLoops();
}

} // namespace

bool CSoundFile::ReadAIFFSample(SAMPLEINDEX slot, zik::FileCursor &file, bool mayNormalize)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    file.SeekToStart();
    if (!file.MatchMagic("FORM") || !file.Advance(4))
        return false;
    const bool aifc = file.MatchMagic("AIFC");
    if (!aifc && !file.MatchMagic("AIFF"))
        return false;
    const ChunkList chunks = ReadIFFChunks(file, IFFZeroSize::Empty);
    CommonChunk common;
    if (!ReadCommon(chunks.GetChunkBE(MagicBE("COMM")), aifc, common))
        return false;
    zik::FileCursor data = chunks.GetChunkBE(MagicBE("SSND"));
    if (!data.HasBytes(8))
        return false;
    // The offset counts from behind the two header fields, so it is checked against what remains
    // after both were read.
    const uint32_t offset = data.ReadUint32BE();
    data.Advance(4);
    if (offset > data.Remaining())
        return false;
    data.Advance(offset);

    SampleFiles::BeginSampleImport(*this, slot);
    Sample &sample = m_Samples[slot];
    // The length is what the header claims, and it is set before the codec is handed the sample.
    sample.m_Length = common.frames;
    sample.m_C5Rate = SampleRate(common.exponent, common.mantissa);
    CodecFor(common, mayNormalize).ReadSample(sample, data);
    ApplyLoops(sample, chunks);
    zik::FileCursor name = chunks.GetChunkBE(MagicBE("NAME"));
    std::string text;
    name.ReadSpacePaddedString(text, name.GetLength());
    SetSampleName(slot, text.substr(0, kMaxSampleNameLength - 1));
    SampleFiles::FinishSampleImport(*this, slot);
    return true;
}
