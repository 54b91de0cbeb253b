/*
 * Encodes interleaved float audio as Ogg Vorbis or Ogg Opus and puts the bytes into an output
 * stream. Each factory's ConstructStreamEncoder makes a writer whose constructor configures the
 * library and emits the headers, whose WriteInterleaved feeds it audio, and whose destructor ends
 * the stream, so the output is complete only once the writer is destroyed. Both writers gather
 * bytes in m_Buffer and pass them on with FlushBuffer. The Vorbis writer builds its Ogg pages
 * itself, while libopusenc hands over finished bytes through a callback. When setup fails the
 * stream is marked with FailStream, and later audio is ignored.
 */
#include "zikdesk/export/OggEncoders.h"

#include "common/Format.h"
#include "common/NumberText.h"
#include "zikdesk/export/EncoderDescriptions.h"
#include "zikdesk/export/EncoderFormatSettings.h"
#include "zikdesk/export/EncoderTags.h"

#include <ogg/ogg.h>
#include <opus/opusenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

namespace
{

// Moves audio through three libvorbis stages: the analysis state cuts it into blocks, the bitrate
// manager turns blocks into packets, and the Ogg stream packs packets into pages. Drain drives the
// first two and WritePages the last.
class VorbisStreamWriter final : public StreamWriterBase
{
public:
    VorbisStreamWriter(std::ostream &out, const EncoderFormatSettings &settings, const MetadataTags &tags)
        : StreamWriterBase(out), m_Channels(RenderedChannels(settings))
    {
        const auto rate = static_cast<long>(RenderedSampleRate(settings));
        vorbis_info_init(&m_Info);
        vorbis_comment_init(&m_Comment);
        // Quality mode takes 0 to 1. The other mode takes an average in bit/s, so a setting of 160
        // becomes 160000, and the -1 on either side leaves maximum and minimum unbounded.
        const int setup = settings.Mode.Get() == Encoder::ModeQuality
                              ? vorbis_encode_init_vbr(&m_Info, static_cast<long>(m_Channels), rate,
                                                       std::clamp(settings.Quality.Get(), 0.0f, 1.0f))
                              : vorbis_encode_init(&m_Info, static_cast<long>(m_Channels), rate, -1,
                                                   static_cast<long>(settings.Bitrate.Get()) * 1000, -1);
        // An incomplete setup cannot analyse anything: the file is reported as not written.
        if (setup != 0 || vorbis_analysis_init(&m_State, &m_Info) != 0)
        {
            FailStream(m_Out);
            return;
        }
        vorbis_block_init(&m_State, &m_Block);
        ogg_stream_init(&m_Stream, static_cast<int>(NewOggSerial()));
        // From here the destructor has a block, a state and a stream to clear. The early return
        // above leaves this false, and then only the comment and info structures, initialised
        // first, are cleared.
        m_Ready = true;
        // Tags have to be added before vorbis_analysis_headerout, which packs the comment
        // structure into the second header packet.
        if (settings.Tags.Get())
            for (const auto &[key, value] : CommentPairs(tags))
                vorbis_comment_add_tag(&m_Comment, key.c_str(), value.c_str());

        ogg_packet identification, comment, codebooks;
        vorbis_analysis_headerout(&m_State, &m_Comment, &identification, &comment, &codebooks);
        ogg_stream_packetin(&m_Stream, &identification);
        // The Vorbis mapping wants the identification header alone on the first page, so it is
        // flushed before the other two packets go in.
        WritePages(true);
        ogg_stream_packetin(&m_Stream, &comment);
        ogg_stream_packetin(&m_Stream, &codebooks);
        // Flushing again makes the first audio packet start on a fresh page, as the mapping also
        // requires.
        WritePages(true);
    }

    ~VorbisStreamWriter() override
    {
        if (m_Ready)
        {
            // A count of 0 marks the end of the input. The library then releases the remaining
            // blocks and flags the last packet as the end of the stream, which Drain needs in
            // order to write the closing page.
            vorbis_analysis_wrote(&m_State, 0);
            // The last packets stand on short pages of their own, up to the one that ends the stream.
            Drain(true);
            // The info structure goes last, because the block and the analysis state still refer
            // to it.
            ogg_stream_clear(&m_Stream);
            vorbis_block_clear(&m_Block);
            vorbis_dsp_clear(&m_State);
        }
        vorbis_comment_clear(&m_Comment);
        vorbis_info_clear(&m_Info);
    }

    void WriteInterleaved(std::size_t frames, const float *samples) override
    {
        // No frames would tell the library that the stream has ended.
        if (!m_Ready || frames == 0)
            return;
        // The library lends one array per channel with room for this many frames, so the samples
        // are de-interleaved straight into it. In stereo, frame 3 of channel 1 comes from
        // samples[3 * 2 + 1], which is samples[7].
        float **buffer = vorbis_analysis_buffer(&m_State, static_cast<int>(frames));
        for (std::size_t f = 0; f < frames; f++)
            for (std::uint32_t c = 0; c < m_Channels; c++)
                buffer[c][f] = samples[f * m_Channels + c];
        vorbis_analysis_wrote(&m_State, static_cast<int>(frames));
        Drain(false);
    }

private:
    // Encodes every block that is complete so far; audio short of a block stays in the library
    // until more arrives or the end is marked. With finishing set, each packet is flushed to a
    // page at once instead of waiting for a full one.
    void Drain(bool finishing)
    {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&m_State, &m_Block) == 1)
        {
            // No packet is requested here because the block goes through the bitrate manager,
            // which may hold it back and gives packets out in the loop below.
            vorbis_analysis(&m_Block, nullptr);
            vorbis_bitrate_addblock(&m_Block);
            while (vorbis_bitrate_flushpacket(&m_State, &packet))
            {
                ogg_stream_packetin(&m_Stream, &packet);
                if (WritePages(finishing))
                    return;
            }
        }
    }

    // Every page the stream releases (or, when flushing, every page it holds). True after the last page.
    bool WritePages(bool flush)
    {
        ogg_page page;
        // Pageout yields a page only when enough data has gathered, while flush forces out a
        // partly filled one. Both return 0 when there is nothing to give, which ends the loop.
        while (flush ? ogg_stream_flush(&m_Stream, &page) : ogg_stream_pageout(&m_Stream, &page))
        {
            const auto *header = reinterpret_cast<const std::byte *>(page.header);
            const auto *body = reinterpret_cast<const std::byte *>(page.body);
            // Header and body lie in separate memory owned by the stream and are valid only until
            // its next use, so both are copied, in file order, before another page is asked for.
            m_Buffer.insert(m_Buffer.end(), header, header + page.header_len);
            m_Buffer.insert(m_Buffer.end(), body, body + page.body_len);
            FlushBuffer();
            if (ogg_page_eos(&page))
                return true;
        }
        return false;
    }

    std::uint32_t m_Channels;
    ogg_stream_state m_Stream{};
    vorbis_info m_Info{};
    vorbis_comment m_Comment{};
    vorbis_dsp_state m_State{};
    vorbis_block m_Block{};
    bool m_Ready = false;
};

// Leaves resampling, packets and pages to libopusenc, which returns the encoded bytes through
// Write. A null m_Encoder means that setup failed, and then neither WriteInterleaved nor the
// destructor encodes anything.
class OpusStreamWriter final : public StreamWriterBase
{
public:
    OpusStreamWriter(std::ostream &out, const EncoderFormatSettings &settings, const MetadataTags &tags,
                     int complexity)
        : StreamWriterBase(out), m_Channels(RenderedChannels(settings))
    {
        OpusEncCallbacks callbacks{&Write, &Close};
        m_Comments = ope_comments_create();
        if (m_Comments == nullptr)
        {
            FailStream(m_Out);
            return;
        }
        if (settings.Tags.Get())
        {
            std::vector<std::string> written;
            for (const auto &[key, value] : CommentPairs(tags))
            {
                // A comment is stored as KEY=value and split at the first equals sign, so a key
                // containing one would be read back wrongly. Of several pairs with the same key
                // only the first is kept.
                if (key.find('=') != std::string::npos ||
                    std::find(written.begin(), written.end(), key) != written.end())
                    continue;
                ope_comments_add(m_Comments, key.c_str(), value.c_str());
                written.push_back(key);
            }
        }
        // The library's resampler asserts on ratios far from 48 kHz rather than refusing them.
        const std::uint32_t rate = RenderedSampleRate(settings);
        if (rate < 8000 || rate > 192000)
        {
            FailStream(m_Out);
            return;
        }
        // Mapping family 0 covers mono and stereo only; family 1 is the one for surround layouts.
        // Two channels give 0 and six give 1.
        const int family = m_Channels >= 3 ? 1 : 0;
        int error = OPE_OK;
        m_Encoder = ope_encoder_create_callbacks(&callbacks, this, m_Comments,
                                                 static_cast<opus_int32>(rate),
                                                 static_cast<int>(m_Channels), family, &error);
        if (m_Encoder == nullptr || error != OPE_OK)
        {
            FailStream(m_Out);
            return;
        }
        const bool cbr = settings.Mode.Get() == Encoder::ModeCBR;
        // The mask keeps the serial non-negative as a signed 32-bit value: 0x80000001 becomes 1.
        // It must be set before the headers are written, since they carry it. From here on, ok
        // skips the remaining calls after the first failure.
        bool ok = ope_encoder_ctl(m_Encoder, OPE_SET_SERIALNO(static_cast<opus_int32>(NewOggSerial() & 0x7FFFFFFF))) ==
                  OPE_OK;
        ok = ok && ope_encoder_ctl(m_Encoder, OPUS_SET_BITRATE(static_cast<opus_int32>(settings.Bitrate.Get()) * 1000)) ==
                       OPE_OK;
        if (cbr)
        {
            ok = ok && ope_encoder_ctl(m_Encoder, OPUS_SET_VBR(0)) == OPE_OK;
        }
        else
        {
            ok = ok && ope_encoder_ctl(m_Encoder, OPUS_SET_VBR(1)) == OPE_OK;
            // Without the constraint the bit rate is a target that single packets may exceed
            // freely.
            ok = ok && ope_encoder_ctl(m_Encoder, OPUS_SET_VBR_CONSTRAINT(0)) == OPE_OK;
        }
        // A negative complexity leaves the library's default in place. Opus accepts 0 to 10, so a
        // larger setting is cut to 10.
        if (complexity >= 0)
            ok = ok && ope_encoder_ctl(m_Encoder, OPUS_SET_COMPLEXITY(std::min(complexity, 10))) == OPE_OK;
        // Sends the headers through Write now instead of with the first audio, so it has to follow
        // the settings above.
        ok = ok && ope_encoder_flush_header(m_Encoder) == OPE_OK;
        if (!ok)
        {
            FailStream(m_Out);
            ope_encoder_destroy(m_Encoder);
            m_Encoder = nullptr;
        }
    }

    ~OpusStreamWriter() override
    {
        if (m_Encoder != nullptr)
        {
            // Drained with no audio at all, libopusenc pads from buffer memory it never wrote, and the stream
            // came out a random length of noise; one frame of silence gives it defined input.
            if (!m_WroteAudio)
            {
                const std::vector<float> silence(std::max<std::size_t>(m_Channels, 1), 0.0f);
                if (ope_encoder_write_float(m_Encoder, silence.data(), 1) != OPE_OK)
                    FailStream(m_Out);
            }
            // Draining encodes what is still buffered and ends the stream, calling Write on this
            // object, so it must come before the encoder is destroyed.
            if (ope_encoder_drain(m_Encoder) != OPE_OK)
                FailStream(m_Out);
            ope_encoder_destroy(m_Encoder);
        }
        if (m_Comments != nullptr)
            ope_comments_destroy(m_Comments);
    }

    void WriteInterleaved(std::size_t frames, const float *samples) override
    {
        if (m_Encoder == nullptr || frames == 0)
            return;
        m_WroteAudio = true;
        if (ope_encoder_write_float(m_Encoder, samples, static_cast<int>(frames)) != OPE_OK)
            FailStream(m_Out);
    }

private:
    // Set by the first non-empty block; tells the destructor whether the encoder has had any
    // input.
    bool m_WroteAudio = false;
    // Called by libopusenc with each piece of output; user is the writer passed at creation. The
    // bytes are copied into m_Buffer and flushed at once, and a non-zero answer reports a failed
    // write to the library.
    static int Write(void *user, const unsigned char *data, opus_int32 length)
    {
        auto *writer = static_cast<OpusStreamWriter *>(user);
        if (length < 0 || (length > 0 && data == nullptr))
            return 1;
        const auto *bytes = reinterpret_cast<const std::byte *>(data);
        writer->m_Buffer.insert(writer->m_Buffer.end(), bytes, bytes + length);
        writer->FlushBuffer();
        return writer->m_Out.good() ? 0 : 1;
    }

    // There is nothing to close: the output stream belongs to the caller.
    static int Close(void *) { return 0; }

    std::uint32_t m_Channels;
    OggOpusComments *m_Comments = nullptr;
    OggOpusEnc *m_Encoder = nullptr;
};

} // namespace

VorbisEncoder::VorbisEncoder() : EncoderFactoryBase(EncoderDescriptions::Vorbis()) {}

std::unique_ptr<IAudioStreamEncoder> VorbisEncoder::ConstructStreamEncoder(std::ostream &out,
                                                                           const EncoderFormatSettings &settings,
                                                                           const MetadataTags &tags,
                                                                           std::uint64_t /*expectedFrames*/) const
{
    return std::make_unique<VorbisStreamWriter>(out, settings, tags);
}

// Tries the managed setup with the same arguments the writer uses for an average bit rate, but
// creates no encoder. Zero or negative channels and rates are refused before the library sees
// them, and the info structure is cleared either way.
bool VorbisEncoder::IsBitrateSupported(int sampleRate, int channels, int bitrate) const
{
    vorbis_info info;
    vorbis_info_init(&info);
    const bool supported =
        channels > 0 && sampleRate > 0 &&
        vorbis_encode_setup_managed(&info, channels, sampleRate, -1, static_cast<long>(bitrate) * 1000, -1) == 0 &&
        vorbis_encode_setup_init(&info) == 0;
    vorbis_info_clear(&info);
    return supported;
}

zik::ustring VorbisEncoder::DescribeQuality(float quality) const
{
    static constexpr int kBitrates[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};
    // The table has one entry per whole quality step, and the nearest one is shown: 0.46 gives
    // 4.6, rounds to index 5 and reads "Q4.6 (~160 kbit)". The clamp keeps the index inside the
    // table.
    const long index = std::clamp(std::lround(double(quality) * 10.0), 0L, 10L);
    return zik::FormatPlaceholders(zik::ustring_view(u"Q%1 (~%2 kbit)"),
                                   zik::FormatFloat(double(quality) * 10.0, zik::NumberFormat::Fixed(1)),
                                   kBitrates[index]);
}

// Only a reference to the options is kept, so they must outlive this factory.
OggOpusEncoder::OggOpusEncoder(const EncoderSettings &options)
    : EncoderFactoryBase(EncoderDescriptions::Opus()), m_Options(options)
{
}

std::unique_ptr<IAudioStreamEncoder> OggOpusEncoder::ConstructStreamEncoder(std::ostream &out,
                                                                            const EncoderFormatSettings &settings,
                                                                            const MetadataTags &tags,
                                                                            std::uint64_t /*expectedFrames*/) const
{
    return std::make_unique<OpusStreamWriter>(out, settings, tags, m_Options.OpusComplexity.Get());
}
