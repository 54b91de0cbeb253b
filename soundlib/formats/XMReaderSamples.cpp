/*
 * Chooses how one sample's data chunk is decoded by looking at its content: a size field followed
 * by whole Ogg pages goes to the Vorbis decoder, anything else to the codec from the sample
 * header. The Ogg path sets the sample's format flags and length before it decodes the stream into
 * it.
 */
#include "soundlib/formats/XMReaderSamples.h"

#include "soundlib/codec/OggPages.h"
#include "soundlib/codec/OggVorbisDecode.h"
#include "soundlib/model/Sample.h"

#include <algorithm>

namespace
{

// The decoded size in bytes that precedes the Ogg stream.
constexpr std::size_t kOggSizeField = 4;

bool IsOggData(const zik::FileCursor &data)
{
    // At least four bytes must follow the size field, so the subtraction below cannot wrap around
    // on a tiny or empty chunk.
    return data.GetLength() >= 2 * kOggSizeField &&
           IsWholeOggPages(data.GetChunkAt(kOggSizeField, data.GetLength() - kOggSizeField));
}

bool ReadOggSample(Sample &sample, zik::FileCursor &data, const SampleCodec &codec)
{
    data.SeekToStart();
    const uint32_t bytes = data.ReadUint32LE();
    const bool sixteenBit = codec.m_BitDepth == 16;
    const bool stereo = !codec.IsMono();
    // The size counts bytes over all channels: 4000 bytes of 16-bit stereo make 4000 / 2 / 2 =
    // 1000 frames.
    uint32_t frames = bytes / (sixteenBit ? 2 : 1) / (stereo ? 2 : 1);
    // The size is the file's word only: no bigger a sample than any other reader makes.
    frames = std::min(frames, Sample::MaxFrames);
    sample.m_Flags &= ~(SampleFlag::SixteenBit | SampleFlag::Stereo);
    if (sixteenBit)
        sample.m_Flags |= SampleFlag::SixteenBit;
    if (stereo)
        sample.m_Flags |= SampleFlag::Stereo;
    sample.m_Length = frames;
    sample.FreeData();
    const zik::FileCursor stream = data.ReadChunk(data.Remaining());
    if (DecodeOggVorbisInto(stream, sample) == OggVorbisDecodeResult::Ok)
        return true;
    sample.FreeData();
    sample.m_Length = 0;
    return false;
}

} // namespace

namespace XMReader
{

bool ReadSampleChunk(Sample &sample, zik::FileCursor &data, const SampleCodec &codec, bool &oggSeen)
{
    if (!IsOggData(data))
    {
        codec.ReadSample(sample, data);
        return true;
    }
    oggSeen = true;
    return ReadOggSample(sample, data, codec);
}

} // namespace XMReader
