/*
 * Turns interleaved little-endian PCM into FLAC by driving libFLAC through callbacks that write,
 * seek and tell on the caller's stream. The factory picks the format and builds a writer. The
 * writer's constructor configures and starts libFLAC, its write calls unpack samples into 32-bit
 * integers and hand them over, and its destructor finishes the file. Errors are reported through
 * the state of the output stream, so the result can be judged only once the writer has been
 * destroyed.
 */
#include "zikdesk/export/FLACEncoder.h"

#include "zikdesk/export/EncoderDescriptions.h"
#include "zikdesk/export/EncoderFormatSettings.h"
#include "zikdesk/export/EncoderTags.h"
#include "zikdesk/export/UncompressedEncoders.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>

namespace
{

class FLACStreamWriter final : public StreamWriterBase
{
public:
    // The settings have to be made before init_stream, because libFLAC refuses changes once the
    // encoder is running. After an early return m_Initialised is false, which turns later writes
    // into no-ops while the destructor still frees what was allocated.
    FLACStreamWriter(std::ostream &out, const EncoderFormat &format, int compressionLevel, bool writeTags,
                     const MetadataTags &tags)
        : StreamWriterBase(out), m_Format(format)
    {
        m_Bits = GetBitsPerSample(format.sampleFormat);
        m_Encoder = FLAC__stream_encoder_new();
        if (m_Encoder == nullptr || (m_Bits != 8 && m_Bits != 16 && m_Bits != 24) || format.channels == 0)
        {
            Fail();
            return;
        }
        FLAC__stream_encoder_set_channels(m_Encoder, format.channels);
        FLAC__stream_encoder_set_bits_per_sample(m_Encoder, m_Bits);
        FLAC__stream_encoder_set_sample_rate(m_Encoder, format.sampleRate);
        FLAC__stream_encoder_set_compression_level(m_Encoder, static_cast<unsigned>(std::clamp(compressionLevel, 0, 8)));
        if (writeTags)
        {
            m_Comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
            if (m_Comments == nullptr)
            {
                Fail();
                return;
            }
            for (const auto &[name, value] : CommentPairs(tags))
            {
                // A comment libFLAC refuses (not UTF-8, for one) is left out rather than failing the export.
                FLAC__StreamMetadata_VorbisComment_Entry entry;
                // With the copy argument false, a successful append takes over entry.entry; only a
                // refused append leaves the allocation here to be freed. libFLAC allocates it with
                // malloc, hence std::free.
                if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(),
                                                                                    value.c_str()) &&
                    !FLAC__metadata_object_vorbiscomment_append_comment(m_Comments, entry, false))
                    std::free(entry.entry);
            }
            // libFLAC keeps the pointer to the block and makes no copy, so m_Comments must stay
            // alive until finish has run.
            FLAC__stream_encoder_set_metadata(m_Encoder, &m_Comments, 1);
        }
        // Starting the encoder already calls Write for the stream marker and the metadata blocks.
        if (FLAC__stream_encoder_init_stream(m_Encoder, &Write, &Seek, &Tell, nullptr, this) !=
            FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        {
            Fail();
            return;
        }
        m_Initialised = true;
    }

    // Finish still calls Write, Seek and Tell, so the output stream must outlive the writer. The
    // comment block goes last because the encoder refers to it until then.
    ~FLACStreamWriter() override
    {
        if (m_Initialised && !FLAC__stream_encoder_finish(m_Encoder))
            FailStream(m_Out);
        if (m_Encoder != nullptr)
            FLAC__stream_encoder_delete(m_Encoder);
        if (m_Comments != nullptr)
            FLAC__metadata_object_delete(m_Comments);
    }

    void WriteInterleaved(std::size_t frames, const float *samples) override
    {
        WriteInterleavedConverted(frames, reinterpret_cast<const std::byte *>(samples));
    }

    void WriteInterleavedConverted(std::size_t frames, const std::byte *samples) override
    {
        if (!m_Initialised || frames == 0)
            return;
        const std::size_t count = frames * m_Format.channels;
        m_Samples.resize(count);
        const unsigned bytes = m_Bits / 8;
        // Bytes are joined lowest first, then widened with their sign. At 16 bits the bytes 0x34
        // 0xFF give 0xFF34; shifted left by 16 and arithmetically back, that becomes -204.
        for (std::size_t i = 0; i < count; i++)
        {
            const auto *p = reinterpret_cast<const std::uint8_t *>(samples) + i * bytes;
            std::uint32_t value = 0;
            for (unsigned b = 0; b < bytes; b++)
                value |= std::uint32_t(p[b]) << (8 * b);
            // Sign-extend from the sample's top bit.
            const unsigned shift = 32 - m_Bits;
            m_Samples[i] = static_cast<std::int32_t>(value << shift) >> shift;
        }
        // libFLAC counts samples per channel here, so it gets frames and not count.
        if (!FLAC__stream_encoder_process_interleaved(m_Encoder, m_Samples.data(), static_cast<unsigned>(frames)))
            FailStream(m_Out);
    }

private:
    void Fail()
    {
        FailStream(m_Out);
        m_Initialised = false;
    }

    static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes,
                                                uint32_t, uint32_t, void *client)
    {
        std::ostream &out = static_cast<FLACStreamWriter *>(client)->m_Out;
        if (out.good())
            out.write(reinterpret_cast<const char *>(buffer), static_cast<std::streamsize>(bytes));
        return out.good() ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }

    static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *client)
    {
        std::ostream &out = static_cast<FLACStreamWriter *>(client)->m_Out;
        if (out.good())
            out.seekp(static_cast<std::streamoff>(offset));
        return out.good() ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }

    // Reports the absolute stream position, the same scale Seek takes, so an offset noted here can
    // be sought later. A failed stream counts as position -1 and becomes an error.
    static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder *, FLAC__uint64 *offset, void *client)
    {
        std::ostream &out = static_cast<FLACStreamWriter *>(client)->m_Out;
        const std::streamoff position = out.good() ? static_cast<std::streamoff>(out.tellp()) : -1;
        if (position < 0)
            return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
        *offset = static_cast<FLAC__uint64>(position);
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    EncoderFormat m_Format;
    unsigned m_Bits = 0;
    FLAC__StreamMetadata *m_Comments = nullptr;
    FLAC__StreamEncoder *m_Encoder = nullptr;
    bool m_Initialised = false;
    std::vector<FLAC__int32> m_Samples;
};

} // namespace

// Only a reference to the options is kept, so they must outlive the factory.
FLACEncoder::FLACEncoder(const std::vector<std::uint32_t> &sampleRates, const EncoderSettings &options)
    : EncoderFactoryBase(EncoderDescriptions::FLAC(sampleRates)), m_Options(options)
{
}

std::unique_ptr<IAudioStreamEncoder> FLACEncoder::ConstructStreamEncoder(std::ostream &out,
                                                                         const EncoderFormatSettings &settings,
                                                                         const MetadataTags &tags,
                                                                         std::uint64_t /*expectedFrames*/) const
{
    const EncoderFormat format = ChosenFormat(GetDescription(), settings);
    return std::make_unique<FLACStreamWriter>(out, format, m_Options.FLACCompressionLevel.Get(), settings.Tags.Get(),
                                              tags);
}
