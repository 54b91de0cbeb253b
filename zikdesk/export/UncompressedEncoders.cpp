/*
 * Writes audio as WAV, AU or bare PCM. The factories turn the settings into an EncoderFormat
 * through ChosenFormat and hand it to a stream writer, whose constructor puts out the header, if
 * there is one, and whose write calls append samples. The WAV writer counts its data bytes and
 * keeps the cues until its destructor, which completes an ordinary file or turns it into RF64. The
 * AU and raw writers have nothing to complete, so their files end with the last block.
 */
#include "zikdesk/export/UncompressedEncoders.h"

#include "common/Charset.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/samplefiles/WavChunkWriter.h"
#include "soundlib/samplefiles/WavFileParser.h"
#include "zikdesk/export/EncoderDescriptions.h"
#include "zikdesk/export/EncoderFormatSettings.h"
#include "zikdesk/export/EncoderTags.h"

#include <algorithm>
#include <cstring>
#include <ostream>

EncoderFormat ChosenFormat(const EncoderDescription &description, const EncoderFormatSettings &settings)
{
    const std::int32_t index = settings.Format;
    if (index >= 0 && static_cast<std::size_t>(index) < description.formats.size())
        return description.formats[index];
    // The limits keep a frame of this fallback between 4 and 16 bytes, never zero.
    EncoderFormat format;
    format.sampleRate = static_cast<std::uint32_t>(std::max(settings.Samplerate.Get(), 1));
    format.channels = std::clamp<std::uint32_t>(settings.Channels.Get(), 1, 4);
    format.sampleFormat = SampleFormat::Float32;
    return format;
}

namespace
{

std::size_t BytesOf(const EncoderFormat &format, std::size_t frames)
{
    return GetBytesPerSample(format.sampleFormat) * format.channels * frames;
}

// Shifting makes the result independent of the host's byte order. The type of the argument sets
// the width, hence the casts at the calls: std::uint32_t(28) gives 1C 00 00 00, a 64-bit count
// gives eight bytes.
template <typename T>
void PutLE(std::ostream &out, T value)
{
    char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); i++)
        bytes[i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
    out.write(bytes, sizeof(bytes));
}

void PutBE32(std::ostream &out, std::uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.write(bytes, 4);
}

// RIFF WAVE. The samples go straight to the stream behind the "data" header, counted in 64 bits; the chunk
// writer lays out the headers and completes files of ordinary size. A render that may come near the 32-bit
// limit reserves a "JUNK" chunk before "fmt ", which becomes the "ds64" chunk of an RF64 file when the limit is
// passed.
class WavStreamWriter final : public IAudioStreamEncoder
{
public:
    WavStreamWriter(std::ostream &out, const EncoderFormat &format, bool writeTags, const MetadataTags &tags,
                    std::uint64_t expectedFrames, std::uint64_t sizeLimit)
        : m_Out(out), m_Chunks(&out), m_Format(format), m_SizeLimit(sizeLimit)
    {
        // In frames, since an unbounded render says so with the largest count.
        const std::uint64_t frameBytes = std::max<std::uint64_t>(BytesOf(format, 1), 1);
        // Room is reserved from half the limit on, because the count covers samples but not
        // headers, tags or cues. With the limit 0xFFFFFFFF and 4-byte frames (16-bit stereo) that
        // starts at 536870911 frames.
        m_Reserved = expectedFrames >= m_SizeLimit / 2 / frameBytes;
        // Leaves the first 12 bytes for the RIFF id, the size and "WAVE", as the size is known
        // only at the end.
        m_Chunks.Seek(12);
        if (m_Reserved)
        {
            // Taken before the chunk starts, so that FinishRF64 can overwrite its id and size as
            // well as its 28 bytes.
            m_JunkStart = m_Chunks.Tell();
            m_Chunks.StartChunk(MagicLE("JUNK"));
            const std::uint8_t room[28] = {};
            m_Chunks.Write(room, sizeof(room));
        }
        const bool isFloat = IsFloat(format.sampleFormat);
        m_Chunks.WriteFmtChunk(format.sampleRate, static_cast<uint16_t>(GetBitsPerSample(format.sampleFormat)),
                               static_cast<uint16_t>(format.channels), isFloat ? WavFormat::IEEEFloat : WavFormat::PCM);
        if (writeTags)
            m_Chunks.WriteMetatags(tags);
        m_Chunks.StartChunk(MagicLE("data"));
        // The offset of the first sample byte, 8 behind the start of the chunk's header.
        m_DataStart = m_Chunks.Tell();
    }

    // Ends the file as plain RIFF, as RF64 when room was reserved, or with a failed stream when
    // neither is possible. A destructor returns nothing, so the caller has to look at the stream
    // after the writer is gone.
    ~WavStreamWriter() override
    {
        if (m_Out.fail())
            return; // the chunk writer leaves a failed stream alone too
        const std::uint64_t dataEnd = m_DataStart + m_DataBytes;
        // 8 bytes of chunk header, 4 of count and 24 per point: three cues take 84 bytes.
        const std::uint64_t cueBytes = m_Cues.empty() ? 0 : 12 + 24 * std::uint64_t(m_Cues.size());
        const std::uint64_t fileSize = dataEnd + (m_DataBytes & 1) + cueBytes;
        // The RIFF size leaves out the file's first 8 bytes. The second test matters when
        // m_SizeLimit is set above what the 32-bit field can hold.
        if (fileSize - 8 <= m_SizeLimit && fileSize - 8 <= 0xFFFFFFFFu)
        {
            // The samples bypassed the chunk writer, so it is moved behind them before it goes on.
            m_Chunks.Seek(static_cast<std::uint32_t>(dataEnd));
            if (!m_Cues.empty())
            {
                m_Chunks.StartChunk(MagicLE("cue "));
                WriteCuePoints([this](const void *data, std::size_t size) { m_Chunks.Write(data, size); });
            }
            m_Chunks.Finalize();
            return;
        }
        // Without the reserved chunk there is no place for 64-bit sizes. Blocks that pass the
        // limit were refused earlier, but the pad byte and the cues can still go over it here.
        if (!m_Reserved)
        {
            FailStream(m_Out);
            return;
        }
        FinishRF64(dataEnd);
    }

    // The floats go out as they lie in memory, so the chosen format has to be Float32: BytesOf
    // would count wrongly for other sample sizes.
    void WriteInterleaved(std::size_t frames, const float *samples) override
    {
        WriteInterleavedConverted(frames, reinterpret_cast<const std::byte *>(samples));
    }

    void WriteInterleavedConverted(std::size_t frames, const std::byte *samples) override
    {
        const std::size_t bytes = BytesOf(m_Format, frames);
        // The left side is the RIFF size with this block added. Testing before the write keeps a
        // block that does not fit out of the file entirely.
        if (!m_Reserved && m_DataStart + m_DataBytes + bytes - 8 > m_SizeLimit)
        {
            FailStream(m_Out);
            return;
        }
        m_Out.write(reinterpret_cast<const char *>(samples), static_cast<std::streamsize>(bytes));
        // Counted even if the write failed; the destructor then returns before it uses the count.
        m_DataBytes += bytes;
    }

    // Kept for the destructor, because the cue chunk goes behind the data and samples may still
    // follow. A second call replaces the first list.
    void WriteCues(const std::vector<std::uint64_t> &cues) override { m_Cues = cues; }

private:
    // The caller supplies the output, so both kinds of file get the same cue bytes.
    template <typename Put>
    void WriteCuePoints(Put put) const
    {
        const auto count = static_cast<std::uint32_t>(m_Cues.size());
        put(&count, sizeof(count));
        for (std::uint32_t i = 0; i < count; i++)
        {
            const auto position = static_cast<std::uint32_t>(m_Cues[i]);
            // Id, position, chunk id, chunk start, block start, sample offset: a second cue at
            // frame 48000 gives 1, 48000, "data", 0, 0, 48000.
            const std::uint32_t point[6] = {i, position, MagicLE("data"), 0, 0, position};
            put(point, sizeof(point));
        }
    }

    // Appends what follows the samples first, since fileEnd can be measured only then, and
    // afterwards rewrites the front. Offsets count from the stream's beginning, so the file has to
    // start at 0.
    void FinishRF64(std::uint64_t dataEnd)
    {
        // The chunk writer's own completion touches only the headers, which are rewritten below.
        m_Chunks.Finalize();
        m_Out.seekp(static_cast<std::streamoff>(dataEnd));
        // RIFF chunks start at even offsets; the pad byte is not part of m_DataBytes.
        if (m_DataBytes & 1)
            m_Out.put('\0');
        if (!m_Cues.empty())
        {
            PutLE(m_Out, MagicLE("cue "));
            // The size field leaves out the chunk's own 8-byte header.
            PutLE(m_Out, static_cast<std::uint32_t>(4 + 24 * m_Cues.size()));
            WriteCuePoints([this](const void *data, std::size_t size)
                           { m_Out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size)); });
        }
        const std::streamoff fileEnd = m_Out.tellp();
        m_Out.seekp(0);
        PutLE(m_Out, MagicLE("RF64"));
        PutLE(m_Out, std::uint32_t(0xFFFFFFFFu));
        PutLE(m_Out, MagicLE("WAVE"));
        // "ds64" takes the place of "JUNK" at the same size, so "fmt " and the samples stay where
        // they are. Its body is three 64-bit numbers and one 32-bit number, 28 bytes.
        m_Out.seekp(m_JunkStart);
        PutLE(m_Out, MagicLE("ds64"));
        PutLE(m_Out, std::uint32_t(28));
        PutLE(m_Out, static_cast<std::uint64_t>(fileEnd - 8));
        PutLE(m_Out, m_DataBytes);
        PutLE(m_Out, m_DataBytes / std::max<std::size_t>(BytesOf(m_Format, 1), 1));
        // An empty table: no chunk besides "data" needs a 64-bit size.
        PutLE(m_Out, std::uint32_t(0));
        m_Out.seekp(static_cast<std::streamoff>(m_DataStart - 8));
        PutLE(m_Out, MagicLE("data"));
        PutLE(m_Out, std::uint32_t(0xFFFFFFFFu));
        m_Out.seekp(fileEnd);
    }

    std::ostream &m_Out;
    WavChunkWriter m_Chunks;
    EncoderFormat m_Format;
    std::uint64_t m_SizeLimit;
    bool m_Reserved = false;
    std::streamoff m_JunkStart = 0;
    std::uint64_t m_DataStart = 0;
    std::uint64_t m_DataBytes = 0;
    std::vector<std::uint64_t> m_Cues;
};

// Both 8-bit formats share a number because the writer turns unsigned samples into signed ones. 0
// stands for a format without a number here.
std::uint32_t AUEncoding(SampleFormat format)
{
    switch (format)
    {
    case SampleFormat::Int8:
    case SampleFormat::Unsigned8: return 2;
    case SampleFormat::Int16: return 3;
    case SampleFormat::Int24: return 4;
    case SampleFormat::Int32: return 5;
    case SampleFormat::Float32: return 6;
    case SampleFormat::Float64: return 7;
    default: return 0;
    }
}

// Writes six big-endian words, then the annotation filled up with zeros. Nothing is patched later,
// so the stream is never asked to seek.
class AUStreamWriter final : public IAudioStreamEncoder
{
public:
    AUStreamWriter(std::ostream &out, const EncoderFormat &format, std::uint32_t sampleRate, std::uint32_t channels,
                   const std::string &annotation, std::int64_t alignHint, bool writeTags)
        : m_Out(out), m_Format(format)
    {
        // Frame sizes must follow the channel count in the header, which comes from the settings
        // and not from the list entry.
        m_Format.channels = channels;
        std::uint64_t room = 8;
        if (writeTags)
        {
            const std::uint64_t length = annotation.size();
            // Puts the first sample at the next multiple of the hint, counted with the 24 header
            // bytes. For hint 4096 and 100 bytes of text: 4096 * (124 / 4096 + 1) - 24 = 4072, so
            // samples start at 4096. The + 1 leaves at least one zero behind the text.
            const std::uint64_t unpadded =
                alignHint > 0 ? std::uint64_t(alignHint) * ((length + 24) / std::uint64_t(alignHint) + 1) - 24
                              : length + 1;
            room = (unpadded + 7) / 8 * 8;
        }
        PutBE32(out, 0x2E736E64); // ".snd"
        PutBE32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(24 + room, 0xFFFFFFFFu)));
        PutBE32(out, 0xFFFFFFFFu); // the size is not known yet, and readers take the end of the file
        PutBE32(out, AUEncoding(format.sampleFormat));
        PutBE32(out, sampleRate);
        PutBE32(out, channels);
        std::uint64_t written = 0;
        if (writeTags)
        {
            out.write(annotation.data(), static_cast<std::streamsize>(annotation.size()));
            written = annotation.size();
        }
        static constexpr char zeros[512] = {};
        // Ends early on a failed stream, which a large hint would otherwise keep busy for long.
        while (written < room && out.good())
        {
            const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(room - written, sizeof(zeros)));
            out.write(zeros, static_cast<std::streamsize>(step));
            written += step;
        }
    }

    // Makes the render loop deliver converted samples in big-endian order, so they can be written
    // unswapped.
    std::uint32_t GetByteOrderMark() const override { return BigEndianMark; }

    // Floats arrive in the host's order whatever the byte order mark says, so they are swapped
    // here, 256 at a time: 1.0f goes out as 3F 80 00 00.
    void WriteInterleaved(std::size_t frames, const float *samples) override
    {
        char block[4 * 256];
        const std::size_t count = frames * m_Format.channels;
        for (std::size_t done = 0; done < count;)
        {
            const std::size_t step = std::min<std::size_t>(count - done, 256);
            for (std::size_t i = 0; i < step; i++)
            {
                std::uint32_t bits;
                std::memcpy(&bits, &samples[done + i], 4);
                block[4 * i] = char(bits >> 24);
                block[4 * i + 1] = char(bits >> 16);
                block[4 * i + 2] = char(bits >> 8);
                block[4 * i + 3] = char(bits);
            }
            m_Out.write(block, static_cast<std::streamsize>(4 * step));
            done += step;
        }
    }

    void WriteInterleavedConverted(std::size_t frames, const std::byte *samples) override
    {
        const std::size_t bytes = BytesOf(m_Format, frames);
        if (m_Format.sampleFormat != SampleFormat::Unsigned8)
        {
            m_Out.write(reinterpret_cast<const char *>(samples), static_cast<std::streamsize>(bytes));
            return;
        }
        // AU knows signed 8-bit samples only.
        char block[512];
        for (std::size_t done = 0; done < bytes;)
        {
            const std::size_t step = std::min(bytes - done, sizeof(block));
            // 0, 128 and 255 become -128, 0 and 127.
            for (std::size_t i = 0; i < step; i++)
                block[i] = static_cast<char>(static_cast<std::uint8_t>(samples[done + i]) - 128);
            m_Out.write(block, static_cast<std::streamsize>(step));
            done += step;
        }
    }

private:
    std::ostream &m_Out;
    EncoderFormat m_Format;
};

class RawStreamWriter final : public IAudioStreamEncoder
{
public:
    RawStreamWriter(std::ostream &out, const EncoderFormat &format) : m_Out(out), m_Format(format) {}

    void WriteInterleaved(std::size_t frames, const float *samples) override
    {
        WriteInterleavedConverted(frames, reinterpret_cast<const std::byte *>(samples));
    }
    void WriteInterleavedConverted(std::size_t frames, const std::byte *samples) override
    {
        m_Out.write(reinterpret_cast<const char *>(samples), static_cast<std::streamsize>(BytesOf(m_Format, frames)));
    }

private:
    std::ostream &m_Out;
    EncoderFormat m_Format;
};

} // namespace

WAVEncoder::WAVEncoder(const std::vector<std::uint32_t> &sampleRates, std::uint64_t sizeLimit)
    : EncoderFactoryBase(EncoderDescriptions::Wave(sampleRates)), m_SizeLimit(sizeLimit)
{
}

std::unique_ptr<IAudioStreamEncoder> WAVEncoder::ConstructStreamEncoder(std::ostream &out,
                                                                        const EncoderFormatSettings &settings,
                                                                        const MetadataTags &tags,
                                                                        std::uint64_t expectedFrames) const
{
    if (!IsAvailable())
        return nullptr;
    return std::make_unique<WavStreamWriter>(out, ChosenFormat(GetDescription(), settings), settings.Tags.Get(), tags,
                                             expectedFrames, m_SizeLimit);
}

// The options are kept by reference: they must outlive the factory, and a changed hint applies to
// the next writer.
AUEncoder::AUEncoder(const std::vector<std::uint32_t> &sampleRates, const EncoderSettings &options)
    : EncoderFactoryBase(EncoderDescriptions::AU(sampleRates)), m_Options(options)
{
}

std::string AUEncoder::AnnotationText(const MetadataTags &tags)
{
    const struct
    {
        const char *key;
        const zik::ustring &value;
    } fields[] = {{"title", tags.title}, {"artist", tags.artist},  {"album", tags.album},
                  {"track", tags.trackNumber}, {"genre", tags.genre}, {"comment", tags.comments}};
    std::string text;
    for (const auto &field : fields)
    {
        if (field.value.empty())
            continue;
        zik::ustring value = field.value;
        // "=" separates key and value, so a title "A=B" must not bring a second one into its line.
        std::replace(value.begin(), value.end(), u'=', u'\uFFFD');
        text += field.key;
        text += '=';
        text += zik::EncodeUTF8(value);
        text += '\n';
    }
    return text;
}

std::unique_ptr<IAudioStreamEncoder> AUEncoder::ConstructStreamEncoder(std::ostream &out,
                                                                       const EncoderFormatSettings &settings,
                                                                       const MetadataTags &tags, std::uint64_t) const
{
    if (!IsAvailable())
        return nullptr;
    const bool writeTags = settings.Tags;
    return std::make_unique<AUStreamWriter>(
        out, ChosenFormat(GetDescription(), settings), static_cast<std::uint32_t>(settings.Samplerate.Get()),
        std::clamp<std::uint32_t>(settings.Channels.Get(), 1, 4), writeTags ? AnnotationText(tags) : std::string(),
        m_Options.AUPaddingAlignHint.Get(), writeTags);
}

RAWEncoder::RAWEncoder(const std::vector<std::uint32_t> &sampleRates)
    : EncoderFactoryBase(EncoderDescriptions::RAW(sampleRates))
{
}

std::unique_ptr<IAudioStreamEncoder> RAWEncoder::ConstructStreamEncoder(std::ostream &out,
                                                                        const EncoderFormatSettings &settings,
                                                                        const MetadataTags &, std::uint64_t) const
{
    if (!IsAvailable())
        return nullptr;
    return std::make_unique<RawStreamWriter>(out, ChosenFormat(GetDescription(), settings));
}
