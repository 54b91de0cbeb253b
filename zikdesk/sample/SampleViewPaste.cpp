/*
 * Writes part or all of a sample as a WAV file in memory, decodes such bytes into a private song,
 * and joins a decoded clip with a sample. WriteWav runs the same writer twice, first to learn the
 * size and then to fill the block. Mix and Insert read both samples through ValueAt, which brings
 * them to 16-bit range and to a common channel count, and leave their result in a Combined. They
 * give out a new buffer and change neither source, so the caller swaps the data in itself.
 */
#include "zikdesk/sample/SampleViewPaste.h"

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/samplefiles/WavChunkWriter.h"
#include "soundlib/samplefiles/WavFileParser.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace SampleViewPaste
{
namespace
{
// Writes the file, or (null block) only measures it.
std::uint32_t WriteInto(WavChunkWriter &writer, const CSoundFile &song, SAMPLEINDEX slot, std::uint32_t first,
                        std::uint32_t end, bool whole)
{
    const Sample &sample = song.m_Samples[slot];
    const bool sixteenBit = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
    const unsigned channels = sample.ChannelCount();
    // The RIFF header takes the first 12 bytes of the file, so the chunks start behind it.
    writer.Seek(12);
    writer.WriteFmtChunk(sample.PlaybackRate(song.GetType()), sixteenBit ? 16 : 8, std::uint16_t(channels),
                         WavFormat::PCM);
    writer.StartChunk(MagicLE("data"));
    if (sample.HasData() && end > first)
    {
        const std::size_t frameBytes = sample.GetBytesPerFrame();
        const auto *bytes = static_cast<const std::uint8_t *>(sample.GetData()) + std::size_t(first) * frameBytes;
        const std::size_t count = std::size_t(end - first) * frameBytes;
        if (sixteenBit)
            writer.Write(bytes, count); // the program runs little-endian, as the file stores it
        else
        {
            // WAV stores 8-bit audio unsigned.
            std::vector<std::uint8_t> flipped(bytes, bytes + count);
            // Flipping the top bit moves signed values to unsigned ones: -128 becomes 0, 0 becomes
            // 128 and 127 becomes 255. It is done on a copy, because the bytes belong to the song.
            for (auto &b : flipped)
                b ^= 0x80;
            writer.Write(flipped.data(), flipped.size());
        }
    }
    if (whole)
    {
        writer.WriteLoopInformation(sample);
        writer.WriteCueInformation(sample);
    }
    const std::string name = slot < 4000 ? song.GetSampleName(slot) : std::string();
    writer.WriteExtraInformation(sample, song.GetType(), name.c_str());
    return writer.Finalize();
}
} // namespace

std::vector<std::byte> WriteWav(const CSoundFile &song, SAMPLEINDEX slot, std::uint32_t first, std::uint32_t end,
                                bool whole)
{
    if (slot == 0 || slot > song.GetNumSamples())
        return {};
    const Sample &sample = song.m_Samples[slot];
    // The end is cut to the sample first and the start to that end, so their difference cannot
    // wrap below zero. Frames 900 to 1200 of a 1000-frame sample become 900 to 1000; an empty slot
    // gives a file without audio bytes.
    end = std::min(end, sample.HasData() ? sample.m_Length : 0);
    first = std::min(first, end);
    WavChunkWriter measure;
    const std::uint32_t size = WriteInto(measure, song, slot, first, end, whole);
    std::vector<std::byte> file(size);
    WavChunkWriter writer(std::span<std::byte>(file.data(), file.size()));
    WriteInto(writer, song, slot, first, end, whole);
    return file;
}

bool Decoded::Decode(std::span<const std::byte> bytes, MODTYPE type, bool mayNormalize)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(type);
    song->m_NumSamples = 1;
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    if (!song->ImportSampleFile(1, file, mayNormalize, true) || !song->m_Samples[1].HasData())
        return false;
    // The song is kept only once the import has produced data. GetSample reads through m_Song, so
    // it may be called only after that.
    m_Song = std::move(song);
    return true;
}

const Sample &Decoded::GetSample() const
{
    return m_Song->m_Samples[1];
}

namespace
{
int ValueAt(const Sample &sample, std::size_t frame, unsigned channel)
{
    // The remainder lets a mono sample answer for either channel: channel 1 of 1 reads index 0 of
    // the frame.
    const std::size_t i = frame * sample.ChannelCount() + channel % sample.ChannelCount();
    if (sample.m_Flags & SampleFlag::SixteenBit)
        return sample.GetSample16()[i];
    // The scaling takes -128 to -32768 and 127 to 32512, so both depths can be added or written
    // alike.
    return int(sample.GetSample8()[i]) * 256;
}

// Adds frames first..end of the sample, scaled, into the buffer from frame offset + first on.
void MixInto(const Sample &sample, std::uint32_t first, std::uint32_t end, std::uint32_t offset, std::int32_t percent,
             unsigned c, unsigned channels, std::int16_t *buffer)
{
    for (std::uint32_t i = first; i < end; i++)
    {
        // Adding 50 before the division rounds a positive product: 333 at 50 percent is 16650,
        // then 16700, and gives 167. The sum is clipped to 16 bits after each addition, so the old
        // audio is clipped before the clipboard is added to it.
        const std::int64_t add = std::clamp<std::int64_t>((std::int64_t(ValueAt(sample, i, c)) * percent + 50) / 100,
                                                          std::numeric_limits<std::int32_t>::min(),
                                                          std::numeric_limits<std::int32_t>::max());
        std::int16_t &out = buffer[(std::size_t(offset) + i) * channels + c];
        out = std::int16_t(std::clamp<std::int64_t>(out + add, -32768, 32767));
    }
}
} // namespace

bool Mix(const Sample &old, const Sample &clip, std::uint32_t offset, std::int32_t oldPercent,
         std::int32_t clipPercent, Combined &out)
{
    if (!clip.HasData())
        return false;
    const std::uint32_t oldLength = old.HasData() ? old.m_Length : 0;
    const std::uint64_t length = std::max<std::uint64_t>(oldLength, std::uint64_t(offset) + clip.m_Length);
    if (length > Sample::MaxFrames)
        return false;
    const unsigned channels = std::max(old.ChannelCount(), clip.ChannelCount());
    void *buffer = Sample::AllocateBuffer(std::uint32_t(length), 2 * channels);
    if (!buffer)
        return false;
    auto *data = static_cast<std::int16_t *>(buffer);
    // Only where the clipboard lands is the sample scaled; before and after it the sample stays as it was.
    const std::uint32_t mixStart = std::min(offset, oldLength);
    // A 200-frame clip at offset 900 of a 1000-frame sample gives 900 and 1000 here and a result
    // of 1100 frames. At offset 1500 both borders are 1000, so nothing of the old sample is
    // scaled.
    const std::uint32_t mixEnd = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(offset) + clip.m_Length, oldLength));
    for (unsigned c = 0; c < channels; c++)
    {
        MixInto(old, 0, mixStart, 0, 100, c, channels, data);
        MixInto(old, mixStart, mixEnd, 0, oldPercent, c, channels, data);
        MixInto(old, mixEnd, oldLength, 0, 100, c, channels, data);
        MixInto(clip, 0, clip.m_Length, offset, clipPercent, c, channels, data);
    }
    Sample::FreeBuffer(out.buffer);
    out.buffer = buffer;
    out.length = std::uint32_t(length);
    out.channels = channels;
    out.sixteenBit = true;
    out.selectionStart = offset;
    out.selectionEnd = offset + clip.m_Length;
    out.inserted = 0;
    return true;
}

bool Insert(const Sample &old, const Sample &clip, std::uint32_t selectionStart, std::uint32_t selectionEnd,
            std::uint32_t anchor, Combined &out)
{
    if (!clip.HasData() || !old.HasData())
        return false;
    selectionEnd = std::min(selectionEnd, old.m_Length);
    std::uint32_t start = selectionStart, inserted;
    if (selectionStart < selectionEnd)
    {
        const std::uint32_t selected = selectionEnd - selectionStart;
        // A 500-frame clip over a selection of 200 frames needs 300 more; a clip of 50 needs none
        // and overwrites the first 50 selected frames, leaving the other 150.
        inserted = clip.m_Length > selected ? clip.m_Length - selected : 0;
    }
    else
    {
        start = std::min(anchor, old.m_Length);
        inserted = clip.m_Length;
    }
    const std::uint64_t length = std::uint64_t(old.m_Length) + inserted;
    if (length > Sample::MaxFrames)
        return false;
    const unsigned channels = std::max(old.ChannelCount(), clip.ChannelCount());
    const bool sixteen = ((old.m_Flags | clip.m_Flags) & SampleFlag::SixteenBit) != 0;
    void *buffer = Sample::AllocateBuffer(std::uint32_t(length), (sixteen ? 2 : 1) * channels);
    if (!buffer)
        return false;
    auto put = [&](std::size_t frame, unsigned c, int value16)
    {
        const std::size_t i = frame * channels + c;
        if (sixteen)
            static_cast<std::int16_t *>(buffer)[i] = std::int16_t(value16);
        else
            static_cast<std::int8_t *>(buffer)[i] = std::int8_t(value16 >> 8);
    };
    // The old frames around the gap, widened as needed; a mono sample becomes stereo by doubling its channel.
    for (std::uint32_t f = 0; f < old.m_Length; f++)
    {
        // With the selection at 100 to 300 and 300 frames inserted, old frame 99 stays, 100 goes
        // to 400 and 300 to 600. The clip then covers 100 to 599, so it must be written after the
        // old frames.
        const std::size_t to = f < start ? f : std::size_t(f) + inserted;
        for (unsigned c = 0; c < channels; c++)
            put(to, c, ValueAt(old, f, c));
    }
    for (std::uint32_t f = 0; f < clip.m_Length; f++)
        for (unsigned c = 0; c < channels; c++)
            put(std::size_t(start) + f, c, ValueAt(clip, f, c));
    Sample::FreeBuffer(out.buffer);
    out.buffer = buffer;
    out.length = std::uint32_t(length);
    out.channels = channels;
    out.sixteenBit = sixteen;
    out.selectionStart = start;
    out.selectionEnd = start + clip.m_Length;
    out.inserted = inserted;
    return true;
}

} // namespace SampleViewPaste
