// A sample as a WAV file: 8-bit unsigned or 16-bit signed PCM, with loops ("smpl"), our extra settings ("xtra"),
// cue points when they were moved and the sample's name as the title tag.

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/samplefiles/WavChunkWriter.h"
#include "soundlib/samplefiles/WavFileParser.h"

#include <ostream>

namespace
{

bool CuePointsMoved(const Sample &sample)
{
    for (uint32_t i = 0; i < sample.m_CuePoints.size(); i++)
    {
        // Compares with the default grid of 2048, 4096 and so on, one step per point. A sample
        // still on it gets no "cue " chunk.
        if (sample.m_CuePoints[i] != 2048 * (i + 1))
            return true;
    }
    return false;
}

} // namespace

bool CSoundFile::SaveWAVSample(SAMPLEINDEX slot, std::ostream &out) const
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    const Sample &sample = m_Samples[slot];
    if (sample.IsOPL())
        return false;
    WavChunkWriter writer(&out);
    writer.Seek(12);

    const bool sixteenBit = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
    const uint16_t channels = sample.ChannelCount();
    writer.WriteFmtChunk(sample.PlaybackRate(GetType()), sixteenBit ? 16 : 8, channels, WavFormat::PCM);

    writer.StartChunk(MagicLE("data"));
    const SampleCodec codec(sixteenBit ? 16 : 8, channels == 2 ? SampleCodec::StereoInterleaved : SampleCodec::Mono,
                            SampleCodec::LittleEndian, sixteenBit ? SampleCodec::SignedPCM : SampleCodec::UnsignedPCM);
    // The codec writes to the stream directly, so the writer's position does not see these bytes.
    const std::size_t written = sample.HasData() ? codec.WriteSample(out, sample) : 0;
    // Catches the writer up, or the data length would be stored as 0. The plain format header puts
    // the body at 44, so 1000 bytes written move the position to 1044.
    writer.Seek(static_cast<uint32_t>(writer.Tell() + written));

    writer.WriteLoopInformation(sample);
    // Called without a name, so "xtra" holds just its 16 fixed bytes; the name is saved as the
    // title tag instead.
    writer.WriteExtraInformation(sample, GetType());
    if (CuePointsMoved(sample))
        writer.WriteCueInformation(sample);

    MetadataTags tags;
    tags.SetEncoder();
    tags.title = zik::ToWide(zik::Charset::Locale, GetSampleName(slot));
    writer.WriteMetatags(tags);
    // Closes the list WriteMetatags left open and writes the RIFF header. With a failed stream
    // both this call and the destructor skip it, and the failure shows in the stream's state, not
    // in the return value.
    if (!out.fail())
        writer.Finalize();
    return true;
}
