// Ogg Vorbis decoding into a sample slot through libvorbisfile.

#include "soundlib/codec/OggVorbisDecode.h"

#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/Sample.h"
#include "soundlib/codec/SampleCodec.h"

#include "common/FileCursor.h"

#include <algorithm>

namespace
{

constexpr uint64_t MaxStreamOffset = 0xFFFFFFFFu;
constexpr long FramesPerRead = 1024;
// libvorbisfile reports each gap in the page sequence once and then carries on, so a long run of holes means a
// stream it cannot get past; give up rather than spin.
constexpr int MaxConsecutiveHoles = 32;

zik::FileCursor &CursorOf(void *source)
{
    return *static_cast<zik::FileCursor *>(source);
}

int SeekFromStart(zik::FileCursor &file, ogg_int64_t offset)
{
    if (offset < 0 || uint64_t(offset) > MaxStreamOffset)
        return -1;
    if (uint64_t(offset) > file.GetLength())
        return -1;
    file.Seek(static_cast<std::size_t>(offset));
    return 0;
}

int SeekFromCurrent(zik::FileCursor &file, ogg_int64_t offset)
{
    if (offset < -ogg_int64_t(MaxStreamOffset) || offset > ogg_int64_t(MaxStreamOffset))
        return -1;
    if (offset < 0)
    {
        const uint64_t back = uint64_t(-offset);
        if (back > file.Tell())
        {
            file.SeekToStart();
            return -1;
        }
        file.Seek(file.Tell() - static_cast<std::size_t>(back));
        return 0;
    }
    return file.Advance(static_cast<std::size_t>(offset)) ? 0 : -1;
}

// Only the end itself is a valid target: nothing lies beyond it, and libvorbisfile seeks there to learn the
// length.
int SeekFromEnd(zik::FileCursor &file, ogg_int64_t offset)
{
    if (offset != 0)
        return -1;
    file.Seek(file.GetLength());
    return 0;
}

// Reads at most 1024 frames a call until the sample is full or the stream ends or fails.
void ReadFrames(OggVorbis_File &vf, int streamChannels, Sample &sample)
{
    const uint32_t length = sample.m_Length;
    const bool sixteenBit = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
    const unsigned channels = sample.ChannelCount();
    uint32_t written = 0;
    int holes = 0;
    while (written < length && sample.HasData())
    {
        float **pcm = nullptr;
        int section = 0;
        const long wanted = std::min<long>(FramesPerRead, long(length - written));
        const long result = ov_read_float(&vf, &pcm, int(wanted), &section);
        if (result == OV_HOLE && ++holes <= MaxConsecutiveHoles)
            continue;
        if (result <= 0)
            break;
        holes = 0;
        const uint32_t frames = std::min<uint32_t>(uint32_t(result), length - written);
        if (streamChannels == int(channels))
        {
            for (unsigned c = 0; c < channels; c++)
            {
                if (sixteenBit)
                    SampleCodec::CopyFloatToInt16(sample.GetSample16() + std::size_t(written) * channels, pcm[c],
                                                  channels, frames, c);
                else
                    SampleCodec::CopyFloatToInt8(sample.GetSample8() + std::size_t(written) * channels, pcm[c],
                                                 channels, frames, c);
            }
        }
        written += frames;
    }
}

} // namespace

std::size_t VorbisReadCallback(void *buffer, std::size_t itemSize, std::size_t itemCount, void *cursor)
{
    if (itemSize == 0 || itemCount == 0)
        return 0;
    zik::FileCursor &file = CursorOf(cursor);
    const std::size_t wanted = itemCount > file.Remaining() / itemSize ? file.Remaining() : itemSize * itemCount;
    return file.ReadBytes(buffer, wanted) / itemSize;
}

int VorbisSeekCallback(void *cursor, ogg_int64_t offset, int origin)
{
    zik::FileCursor &file = CursorOf(cursor);
    switch (origin)
    {
    case SEEK_SET:
        return SeekFromStart(file, offset);
    case SEEK_CUR:
        return SeekFromCurrent(file, offset);
    case SEEK_END:
        return SeekFromEnd(file, offset);
    default:
        return -1;
    }
}

long VorbisTellCallback(void *cursor)
{
    const std::size_t pos = CursorOf(cursor).Tell();
    return pos >= 0x80000000u ? -1 : static_cast<long>(pos);
}

ov_callbacks VorbisCursorCallbacks()
{
    ov_callbacks callbacks{};
    callbacks.read_func = &VorbisReadCallback;
    callbacks.seek_func = &VorbisSeekCallback;
    callbacks.close_func = nullptr;
    callbacks.tell_func = &VorbisTellCallback;
    return callbacks;
}

OggVorbisDecodeResult DecodeOggVorbisInto(zik::FileCursor data, Sample &sample)
{
    data.SeekToStart();
    // A failed open has already cleared the record; clearing a cleared record again is harmless, so every path
    // ends in ov_clear.
    OggVorbis_File vf{};
    if (ov_open_callbacks(&data, &vf, nullptr, 0, VorbisCursorCallbacks()) != 0)
    {
        ov_clear(&vf);
        return OggVorbisDecodeResult::CannotOpen;
    }
    OggVorbisDecodeResult result = OggVorbisDecodeResult::Ok;
    const vorbis_info *info = ov_info(&vf, -1);
    if (ov_streams(&vf) != 1)
        result = OggVorbisDecodeResult::ChainedStream;
    else if (info == nullptr || info->rate <= 0 || info->channels <= 0)
        result = OggVorbisDecodeResult::NoRateOrChannels;
    else if (LoadBudget::AllocateSample(sample, sample.m_Length))
        ReadFrames(vf, info->channels, sample);
    ov_clear(&vf);
    return result;
}
