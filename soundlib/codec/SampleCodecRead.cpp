// SampleCodec::ReadSample: from a file cursor into a sample slot, and SampleCodec::WriteSample back out.

#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/Sample.h"
#include "soundlib/codec/SampleCodecConvert.h"
#include "soundlib/codec/SampleCodecDetail.h"
#include "soundlib/codec/SampleCodecUnpackers.h"

#include "common/FileCursor.h"

#include <algorithm>
#include <ostream>

using namespace SampleCodecDetail;

namespace
{

// Samples up to this length keep it whatever the data holds (the rest stays silent); longer ones are cut to
// what the data can hold, so that a short file cannot ask for a huge buffer of silence.
constexpr uint32_t KeepLengthFrames = 0x40000;

bool IsBitPacked(uint8_t encoding)
{
    return encoding == SampleCodec::IT214 || encoding == SampleCodec::IT215 || encoding == SampleCodec::DMFHuffman ||
           encoding == SampleCodec::MDLPacked;
}

// Frames the view can hold, rounded up, for samples that are cut to their data.
uint64_t FramesThatFit(const SampleCodec &codec, std::size_t available)
{
    if (codec.m_Encoding == SampleCodec::ADPCM4)
        return uint64_t(available > 16 ? available - 16 : 0) * 2;
    unsigned bitDepth = codec.m_BitDepth;
    if (codec.m_Encoding == SampleCodec::PTMDelta16)
        bitDepth = 16;
    else if (codec.m_Encoding == SampleCodec::PCM7Bit || codec.m_Encoding == SampleCodec::MuLaw ||
             codec.m_Encoding == SampleCodec::ALaw)
        bitDepth = 8;
    const unsigned frameBytes = bitDepth * codec.ChannelCount() / 8;
    if (frameBytes == 0)
        return UINT64_MAX; // no size per frame to cut by
    return (uint64_t(available) + frameBytes - 1) / frameBytes;
}

std::size_t DecodeAMS(Sample &sample, zik::FileCursor &file, std::size_t available)
{
    // The block header alone is nine bytes, and the packed bytes it counts must all be there.
    if (available < 10)
    {
        zik::FileCursor::NoteShortRead();
        return 0;
    }
    file.Advance(4);
    const uint32_t packedSize = file.ReadUint32LE();
    const char packChar = static_cast<char>(file.ReadUint8());
    const zik::FileCursor::DataView packed = file.ReadDataView(packedSize);
    if (packed.size() < packedSize)
        zik::FileCursor::NoteShortRead();
    if (!SampleCodecUnpackers::UnpackAMS(packed.data(), packed.size(), sample.GetData(), sample.GetSizeInBytes(),
                                         packChar))
        return 0;
    return packed.size() + 9;
}

std::size_t DecodeMDL(Sample &sample, zik::FileCursor &file)
{
    if (!file.HasBytes(8))
        return 0;
    const uint32_t blockSize = file.ReadUint32LE();
    if (blockSize < 4)
        return 0;
    const zik::FileCursor block = file.GetChunkAt(file.Tell(), blockSize);
    if (!SampleCodecUnpackers::DecodeMDL(block, sample))
        return 0;
    return std::size_t(blockSize) + 4;
}

std::size_t DecodeDMF(Sample &sample, zik::FileCursor &file, std::size_t available)
{
    if (available < 5)
    {
        // Too short for the stream's header, let alone its frames: the sample's data was lost.
        if (sample.GetSizeInBytes() != 0)
            zik::FileCursor::NoteShortRead();
        return 0;
    }
    return SampleCodecUnpackers::UnpackDMF(file, static_cast<uint8_t *>(sample.GetData()), sample.GetSizeInBytes())
        .value_or(0);
}

std::size_t DecodeIT(const SampleCodec &codec, Sample &sample, zik::FileCursor &file)
{
    const std::size_t start = file.Tell();
    if (!SampleCodecUnpackers::DecodeIT(file, sample, codec.m_Encoding == SampleCodec::IT215))
        return 0;
    return file.Tell() > start ? file.Tell() - start : 0;
}

// The packed encodings, read straight from the cursor by their unpackers.
std::size_t DecodePacked(const SampleCodec &codec, Sample &sample, zik::FileCursor &file, std::size_t available)
{
    if (!codec.CanDecode())
        return 0;
    switch (codec.m_Encoding)
    {
    case SampleCodec::IT214:
    case SampleCodec::IT215:
        return DecodeIT(codec, sample, file);
    case SampleCodec::AMSPacked:
        return DecodeAMS(sample, file, available);
    case SampleCodec::MDLPacked:
        return DecodeMDL(sample, file);
    case SampleCodec::DMFHuffman:
        return DecodeDMF(sample, file, available);
    default:
        return 0;
    }
}

} // namespace

std::size_t SampleCodec::ReadSample(Sample &sample, zik::FileCursor &file) const
{
    if (!file.IsValid())
        return 0;
    const std::size_t start = file.Tell();
    uint32_t length = std::min(sample.m_Length, Sample::MaxFrames);

    const bool viewed = IsViewed(*this);
    zik::FileCursor::DataView view;
    std::size_t available = file.Remaining();
    if (viewed)
    {
        const auto encoded = static_cast<std::size_t>(EncodedSize(*this, length));
        view = file.ReadDataView(encoded);
        available = view.size();
        if (available < encoded)
            zik::FileCursor::NoteShortRead();
        file.Seek(start);
    }
    if (viewed && length > KeepLengthFrames)
        length = static_cast<uint32_t>(std::min<uint64_t>(length, FramesThatFit(*this, available)));
    else if (IsBitPacked(m_Encoding))
        length = static_cast<uint32_t>(std::min<uint64_t>(length, uint64_t(available) * (IsMono() ? 8 : 4)));
    else if (m_Encoding == AMSPacked)
        // Its widest form is a run: three bytes make at most 255, so a longer sample than that could only end in
        // silence the file never stored.
        length = static_cast<uint32_t>(std::min<uint64_t>(
            length, uint64_t(available) * 85 / (std::max<unsigned>(m_BitDepth / 8, 1) * ChannelCount())));

    // A packed sample with a length and no byte of its data: the file ended where the data should start.
    if (!viewed && length == 0 && sample.m_Length != 0 && available == 0)
        zik::FileCursor::NoteShortRead();

    const uint32_t wanted = length;
    if (length != 0)
    {
        sample.m_Flags = static_cast<uint16_t>((sample.m_Flags & ~(SampleFlag::SixteenBit | SampleFlag::Stereo)) |
                                               (DecodesTo16Bit(*this) ? SampleFlag::SixteenBit : 0) |
                                               (IsMono() ? 0 : SampleFlag::Stereo));
        length = LoadBudget::GrantSampleFrames(length, sample.GetBytesPerFrame());
    }
    // A sample cut by the load budget still passes over all of its stored bytes, so that whatever follows it in
    // the file is read from its own place.
    const bool cutByBudget = length < wanted;
    sample.m_Length = length;
    if (length == 0)
    {
        sample.FreeData();
        if (cutByBudget && viewed)
            file.Seek(start + view.size());
        return cutByBudget && viewed ? view.size() : 0;
    }
    if (sample.AllocateData() == 0)
    {
        LoadBudget::RefundSampleFrames(length, sample.GetBytesPerFrame());
        sample.m_Length = 0;
        return 0;
    }

    std::size_t consumed = 0;
    if (viewed)
    {
        const DecodeResult result =
            DecodeViewed(*this, view.bytes(), view.size(), sample.GetData(), length, sample.m_GlobalVolume);
        consumed = cutByBudget ? view.size() : result.consumed;
        if (result.volumeCorrected)
            sample.m_Flags |= SampleFlag::Modified;
    }
    else
    {
        consumed = DecodePacked(*this, sample, file, available);
    }

    consumed = std::min(consumed, file.GetLength() - start);
    file.Seek(start + consumed);
    return consumed;
}

std::size_t SampleCodec::WriteSample(std::ostream &stream, const Sample &sample, uint32_t maxFrames) const
{
    if (sample.IsOPL())
    {
        const OPLPatch patch = sample.GetOPLPatch();
        stream.write(reinterpret_cast<const char *>(patch.data()), static_cast<std::streamsize>(patch.size()));
        return patch.size();
    }
    if (!sample.HasData())
        return 0;
    const uint32_t count = (maxFrames != 0 && maxFrames < sample.m_Length) ? maxFrames : sample.m_Length;
    if (m_Encoding == IT214 || m_Encoding == IT215)
    {
        if (!CanEncode())
            return 0;
        return SampleCodecUnpackers::EncodeIT(stream, sample, m_Encoding == IT215, count).value_or(0);
    }
    if (!CanEncodeViewed(*this))
        return 0;
    ByteSink sink(stream);
    const EncodeSource source{sample.GetData(), count, (sample.m_Flags & SampleFlag::SixteenBit) != 0,
                              (sample.m_Flags & SampleFlag::Stereo) != 0};
    EncodeViewed(*this, source, sink);
    sink.Flush();
    return CalculateEncodedSize(count);
}

void SampleCodec::CopyFloatToInt16(int16_t *dst, const float *src, unsigned channelCount, std::size_t frames,
                                   unsigned channel)
{
    for (std::size_t i = 0; i < frames; i++)
        dst[channel + i * channelCount] = FloatToInt16(src[i]);
}

void SampleCodec::CopyFloatToInt8(int8_t *dst, const float *src, unsigned channelCount, std::size_t frames,
                                  unsigned channel)
{
    for (std::size_t i = 0; i < frames; i++)
        dst[channel + i * channelCount] = FloatToInt8(src[i]);
}
