// The FLAC, Ogg Vorbis and Ogg Opus writers: what they write is decoded again, by the program's own sample
// readers (length, channels, content) and, where a reader would hide the detail, by the codec's library.
#include "tests/soundlib/SongBuilder.h"
#include "tests/zikdesk/export/ExportTestSupport.h"
#include "zikdesk/export/FLACEncoder.h"
#include "zikdesk/export/OggEncoders.h"

#include <FLAC/stream_decoder.h>
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace
{

// Each member is built from the one before it, so their order must stay: options refers to conf,
// and conf to backend.
struct CompressedWriters : ::testing::Test
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf{&backend};
    EncoderSettings options{conf, u"Export"};

    // Runs one writer over the samples (floats, or bytes in the chosen format) in blocks of 512 frames.
    std::string Write(const EncoderFactoryBase &factory, const std::function<void(EncoderFormatSettings &)> &choose,
                      const MetadataTags &tags, std::size_t frames, const void *samples, std::size_t bytesPerFrame,
                      bool converted, bool *streamGood = nullptr)
    {
        EncoderFormatSettings settings(conf, factory.GetDescription());
        // The settings are first built from conf and the description, so a case has to set only
        // what it cares about.
        choose(settings);
        // A writer may have to go back and patch its header, as the FLAC sample count requires; a
        // string stream can seek.
        std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
        {
            // No finishing call is made: the writer's destruction at the end of this block
            // completes the stream. Reading out.str() or the state inside the block would miss
            // that last part.
            auto writer = factory.ConstructStreamEncoder(out, settings, tags, frames);
            EXPECT_NE(writer, nullptr);
            const auto *bytes = static_cast<const std::byte *>(samples);
            // 3000 frames go out as five blocks of 512 and one of 440; with 0 frames the writer is
            // only created and destroyed.
            for (std::size_t done = 0; done < frames;)
            {
                const std::size_t n = std::min<std::size_t>(512, frames - done);
                // Converted samples are passed as raw bytes in the chosen format, so bytesPerFrame
                // has to match it; otherwise the data must be interleaved floats.
                if (converted)
                    writer->WriteInterleavedConverted(n, bytes + done * bytesPerFrame);
                else
                    writer->WriteInterleaved(n, reinterpret_cast<const float *>(bytes + done * bytesPerFrame));
                done += n;
            }
        }
        // Taken after the writer is gone, so errors while completing the stream count too.
        if (streamGood != nullptr)
            *streamGood = out.good();
        return out.str();
    }
};

// A 440 Hz tone at half scale, left and right in opposite phase.
std::vector<float> Tone(std::size_t frames, std::uint32_t rate)
{
    std::vector<float> samples(frames * 2);
    for (std::size_t f = 0; f < frames; f++)
    {
        const float v = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * float(f) / float(rate));
        // The opposite signs make swapped or mixed-down channels stand out: a swap turns every
        // value's sign round, and a mix gives silence.
        samples[2 * f] = v;
        samples[2 * f + 1] = -v;
    }
    return samples;
}

std::vector<std::int16_t> ToInt16(const std::vector<float> &samples)
{
    std::vector<std::int16_t> out(samples.size());
    // The factor is 32767 because 1.0 times 32768 would not fit in 16 bits. A value of 0.5 becomes
    // 16383.5 and rounds to 16384.
    for (std::size_t i = 0; i < samples.size(); i++)
        out[i] = static_cast<std::int16_t>(std::lround(samples[i] * 32767.0f));
    return out;
}

// What libFLAC's decoder finds in a file: the samples, the stream information's count and the comments.
struct FLACContents
{
    // Stays false when the decoder cannot be set up or stops with an error.
    bool ok = false;
    std::vector<std::int32_t> samples;
    std::uint64_t totalSamples = 0;
    // Both come from the stream information, not from the decoded frames.
    unsigned channels = 0, bits = 0;
    // Tells an empty comment block from none at all.
    bool hasComments = false;
    std::vector<std::string> comments;
};

FLACContents DecodeFLAC(const std::string &bytes)
{
    struct Reader
    {
        const std::string &data;
        std::size_t position = 0;
        FLACContents contents{};
    } reader{bytes, 0, {}};
    FLAC__StreamDecoder *decoder = FLAC__stream_decoder_new();
    // By default libFLAC reports only the stream information, so comment blocks have to be asked
    // for.
    FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    // The callbacks capture nothing because the C interface takes plain function pointers; the
    // state travels through client.
    const auto read = [](const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *count, void *client)
    {
        auto *r = static_cast<Reader *>(client);
        *count = std::min(*count, r->data.size() - r->position);
        std::memcpy(buffer, r->data.data() + r->position, *count);
        r->position += *count;
        // A read of zero bytes is the end of the string, and libFLAC learns it only from this
        // status.
        return *count == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    const auto write = [](const FLAC__StreamDecoder *, const FLAC__Frame *frame, const FLAC__int32 *const buffer[],
                          void *client)
    {
        auto *r = static_cast<Reader *>(client);
        // libFLAC gives one buffer per channel; the loops interleave them frame by frame, as the
        // writers take their input.
        for (unsigned i = 0; i < frame->header.blocksize; i++)
            for (unsigned c = 0; c < frame->header.channels; c++)
                r->contents.samples.push_back(buffer[c][i]);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto metadata = [](const FLAC__StreamDecoder *, const FLAC__StreamMetadata *block, void *client)
    {
        auto *r = static_cast<Reader *>(client);
        if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
        {
            r->contents.totalSamples = block->data.stream_info.total_samples;
            r->contents.channels = block->data.stream_info.channels;
            r->contents.bits = block->data.stream_info.bits_per_sample;
        }
        else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
        {
            r->contents.hasComments = true;
            for (FLAC__uint32 i = 0; i < block->data.vorbis_comment.num_comments; i++)
            {
                const auto &entry = block->data.vorbis_comment.comments[i];
                // A comment's size is given by its length field, so the string is built from that
                // and not from a terminator.
                r->contents.comments.emplace_back(reinterpret_cast<const char *>(entry.entry), entry.length);
            }
        }
    };
    // libFLAC will not start without an error callback, even one that does nothing.
    const auto error = [](const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {};
    // The four null callbacks are seek, tell, length and end of file: the string is read once from
    // front to back.
    if (FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, metadata, error,
                                         &reader) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        reader.contents.ok = FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return reader.contents;
}

// The program's own reader of each format, as the sample import uses it.
struct Imported
{
    SongBuilder song{MOD_TYPE_IT};
    bool ok = false;
    // Import reads into slot 1, so both have to change together.
    const Sample &sample() { return song->m_Samples[1]; }
};

// The reader is passed as a member pointer, so one helper serves FLAC, Vorbis and Opus. The bytes
// have to live until the reader returns, which a temporary from Write does.
void Import(Imported &into, const std::string &bytes, bool (CSoundFile::*reader)(SAMPLEINDEX, zik::FileCursor &))
{
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    into.ok = (into.song.Song().*reader)(1, file);
}

} // namespace

TEST_F(CompressedWriters, FLACKeepsEverySampleAndCountsThemInTheStreamInformation)
{
    const FLACEncoder flac({48000}, options);
    const auto &description = flac.GetDescription();
    struct Case
    {
        SampleFormat format;
        // Little-endian: 00 00 80 is 0x800000, the lowest 24-bit value, and 80 alone is -128 as a
        // signed byte. Such extremes show a wrong sign or byte order.
        std::vector<std::uint8_t> bytes; // one frame, mono
        std::int32_t decoded;
    } cases[] = {
        {SampleFormat::Int24, {0x00, 0x00, 0x80}, -8388608},
        {SampleFormat::Int24, {0xFF, 0xFF, 0x7F}, 8388607},
        {SampleFormat::Int16, {0x00, 0x80}, -32768},
        {SampleFormat::Int8, {0xFF}, -1},
        {SampleFormat::Int8, {0x80}, -128},
    };
    for (const Case &c : cases)
    {
        // 3000 frames of that value, so that the stream information's count has something to say.
        std::vector<std::uint8_t> input;
        for (int i = 0; i < 3000; i++)
            input.insert(input.end(), c.bytes.begin(), c.bytes.end());
        const auto choose = [&](EncoderFormatSettings &s)
        { s.Format = exporttest::FormatIndex(description, 48000, 1, c.format); };
        const FLACContents decoded = DecodeFLAC(Write(flac, choose, {}, 3000, input.data(), c.bytes.size(), true));
        ASSERT_TRUE(decoded.ok) << c.decoded;
        EXPECT_EQ(decoded.bits, 8 * c.bytes.size());
        EXPECT_EQ(decoded.totalSamples, 3000u) << "the count is patched in once the stream is complete";
        ASSERT_EQ(decoded.samples.size(), 3000u);
        EXPECT_EQ(decoded.samples.front(), c.decoded);
        // The last sample lies in the final short block of 440 frames, so it shows that the
        // remainder was written.
        EXPECT_EQ(decoded.samples.back(), c.decoded);
    }

    // A stereo tone through the program's FLAC reader: every sample as it went in.
    const std::vector<std::int16_t> tone = ToInt16(Tone(10000, 48000));
    const auto stereo16 = [&](EncoderFormatSettings &s)
    { s.Format = exporttest::FormatIndex(description, 48000, 2, SampleFormat::Int16); };
    Imported in;
    // The 4 bytes per frame are two channels of 16 bits.
    Import(in, Write(flac, stereo16, {}, 10000, tone.data(), 4, true), &CSoundFile::ReadFLACSample);
    ASSERT_TRUE(in.ok);
    // m_Length counts frames, while tone holds 20000 single values.
    EXPECT_EQ(in.sample().m_Length, 10000u);
    EXPECT_EQ(in.sample().m_C5Rate, 48000u);
    EXPECT_TRUE(in.sample().m_Flags & SampleFlag::Stereo);
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), in.sample().GetSample16()));
}

TEST_F(CompressedWriters, FLACCommentsFollowTheTagsSetting)
{
    const FLACEncoder flac({48000}, options);
    MetadataTags tags;
    tags.SetEncoder();
    tags.title = u"Tîtle";
    const std::int16_t silence[2] = {};
    for (bool withTags : {true, false})
    {
        const auto choose = [&](EncoderFormatSettings &s)
        {
            s.Format = exporttest::FormatIndex(flac.GetDescription(), 48000, 2, SampleFormat::Int16);
            s.Tags = withTags;
        };
        const FLACContents decoded = DecodeFLAC(Write(flac, choose, tags, 1, silence, 4, true));
        ASSERT_TRUE(decoded.ok);
        // libFLAC always writes a comment block, if only for its vendor string: without tags it is empty.
        EXPECT_TRUE(decoded.hasComments);
        EXPECT_EQ(decoded.comments.empty(), !withTags);
        if (withTags)
        {
            // The comparison also fixes the order. In the title, î is the two UTF-8 bytes C3 AE,
            // and the escape ends before the t because t is no hex digit.
            EXPECT_EQ(decoded.comments, (std::vector<std::string>{"ENCODER=" + zik::EncodeUTF8(tags.encoder),
                                                                  "SOURCEMEDIA=tracked music file",
                                                                  "TITLE=T\xC3\xAEtle"}));
        }
    }
}

TEST_F(CompressedWriters, OggWritersRoundTripThroughTheSampleReaders)
{
    const VorbisEncoder vorbis;
    const OggOpusEncoder opus(options);
    const std::vector<float> tone = Tone(48000, 48000);
    struct Case
    {
        const char *what;
        const EncoderFactoryBase &factory;
        std::function<void(EncoderFormatSettings &)> choose;
        bool (CSoundFile::*reader)(SAMPLEINDEX, zik::FileCursor &);
        // Largest allowed difference of a single sample, with full scale at 1.0.
        double tolerance;
    } cases[] = {
        {"Vorbis quality 0.5", vorbis, [](EncoderFormatSettings &s) { s.Mode = Encoder::ModeQuality; },
         &CSoundFile::ReadVorbisSample, 0.03},
        {"Vorbis 128 kbit", vorbis,
         [](EncoderFormatSettings &s)
         {
             s.Mode = Encoder::ModeABR;
             s.Bitrate = 128;
         },
         &CSoundFile::ReadVorbisSample, 0.05},
        {"Opus VBR 128 kbit", opus, [](EncoderFormatSettings &) {}, &CSoundFile::ReadOpusSample, 0.05},
        {"Opus CBR 96 kbit", opus,
         [](EncoderFormatSettings &s)
         {
             s.Mode = Encoder::ModeCBR;
             s.Bitrate = 96;
         },
         &CSoundFile::ReadOpusSample, 0.05},
    };
    for (const Case &c : cases)
    {
        const auto choose = [&](EncoderFormatSettings &s)
        {
            s.Samplerate = 48000;
            s.Channels = 2;
            c.choose(s);
        };
        Imported in;
        Import(in, Write(c.factory, choose, {}, 48000, tone.data(), 8, false), c.reader);
        ASSERT_TRUE(in.ok) << c.what;
        const Sample &s = in.sample();
        EXPECT_TRUE(s.m_Flags & SampleFlag::Stereo) << c.what;
        EXPECT_EQ(s.m_C5Rate, 48000u) << c.what;
        // The decoders take off the encoders' delay: the length is the input's, within one packet.
        EXPECT_NEAR(double(s.m_Length), 48000.0, 960.0) << c.what;
        // Past the first packet, where the codecs settle, the tone is the input within the codec's error.
        ASSERT_GE(s.m_Length, 40000u) << c.what;
        double worst = 0.0;
        // The bounds count single values, so frames 2048 up to 40000 are compared; the ASSERT
        // above keeps the last one inside the sample.
        for (std::size_t i = 2 * 2048; i < 2 * 40000; i++)
            worst = std::max(worst, std::abs(s.GetSample16()[i] / 32768.0 - double(tone[i])));
        // The comparison is by position, so leftover encoder delay shows: a shift of two frames
        // changes this tone by up to about 0.058, more than any tolerance in the table.
        EXPECT_LT(worst, c.tolerance) << c.what;
    }
}

TEST_F(CompressedWriters, OggStreamsOfNoFramesAndOpusChannelMappings)
{
    const VorbisEncoder vorbis;
    const OggOpusEncoder opus(options);
    // One and two channels use Opus mapping family 0, which goes no further than stereo; four need
    // family 1.
    for (std::uint16_t channels : {1, 2, 4})
    {
        const auto choose = [&](EncoderFormatSettings &s)
        {
            s.Samplerate = 44100;
            s.Channels = channels;
        };
        // A tenth of a second at 44100 Hz; the pass with zero frames hands over the same buffer
        // but writes none of it.
        const std::vector<float> tone(4410 * channels, 0.25f);
        // With no frames the file must still open and report its channels, so the headers have to
        // be written even then.
        for (std::size_t frames : {std::size_t(0), std::size_t(4410)})
        {
            const std::string written = Write(opus, choose, {}, frames, tone.data(), 4 * channels, false);
            int error = 0;
            OggOpusFile *file = op_open_memory(reinterpret_cast<const unsigned char *>(written.data()),
                                               written.size(), &error);
            ASSERT_NE(file, nullptr) << channels << " channels, " << frames << " frames";
            EXPECT_EQ(op_channel_count(file, -1), channels);
            EXPECT_EQ(op_head(file, -1)->mapping_family, channels >= 3 ? 1 : 0);
            // Opus only records the original rate in its header; decoding runs at 48 kHz, so 4410
            // frames at 44100 Hz become 4800.
            EXPECT_EQ(op_head(file, -1)->input_sample_rate, 44100u);
            // Opus counts at 48 kHz, and the resampler's tail may leave a millisecond more.
            EXPECT_NEAR(double(op_pcm_total(file, -1)), double(frames) * 48000 / 44100, 48.0);
            op_free(file);

            const std::string ogg = Write(vorbis, choose, {}, frames, tone.data(), 4 * channels, false);
            struct Memory
            {
                const std::string &data;
                std::size_t position = 0;
            } memory{ogg};
            ov_callbacks callbacks{};
            // Behaves like fread and returns whole items. With no seek callback vorbisfile treats
            // the source as a plain stream, so the length is found below by decoding it all.
            callbacks.read_func = [](void *ptr, size_t size, size_t count, void *source) -> size_t
            {
                auto *m = static_cast<Memory *>(source);
                const std::size_t n = std::min(size * count, m->data.size() - m->position);
                std::memcpy(ptr, m->data.data() + m->position, n);
                m->position += n;
                return n / std::max<size_t>(size, 1);
            };
            OggVorbis_File vf;
            ASSERT_EQ(ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks), 0)
                << channels << " channels, " << frames << " frames";
            EXPECT_EQ(ov_info(&vf, -1)->channels, channels);
            long decoded = 0;
            float **pcm = nullptr;
            int section = 0;
            // ov_read_float returns frames per channel, 0 at the end and a negative value on an
            // error; both end the loop, and an early stop shows in the count.
            for (long n; (n = ov_read_float(&vf, &pcm, 4096, &section)) > 0;)
                decoded += n;
            // Exact, unlike Opus: Vorbis keeps the input rate, and the position in the last page
            // cuts off the padding.
            EXPECT_EQ(decoded, long(frames));
            ov_clear(&vf);
        }
    }
}

TEST_F(CompressedWriters, SetupsTheLibrariesRefuseFailTheStream)
{
    const VorbisEncoder vorbis;
    const OggOpusEncoder opus(options);
    const FLACEncoder flac({48000}, options);
    const float silence[8] = {};
    struct Case
    {
        const char *what;
        const EncoderFactoryBase &factory;
        std::function<void(EncoderFormatSettings &)> choose;
    } cases[] = {
        {"Vorbis at 500 kbit and 8 kHz", vorbis,
         [](EncoderFormatSettings &s)
         {
             s.Mode = Encoder::ModeABR;
             s.Bitrate = 500;
             s.Samplerate = 8000;
         }},
        {"Vorbis quality at 1 Hz", vorbis, [](EncoderFormatSettings &s) { s.Samplerate = 1; }},
        {"Opus at 1 Hz", opus, [](EncoderFormatSettings &s) { s.Samplerate = 1; }},
        {"Opus at 4 MHz", opus, [](EncoderFormatSettings &s) { s.Samplerate = 4000000; }},
        {"FLAC of a format beyond its list", flac, [](EncoderFormatSettings &s) { s.Format = 1000; }},
    };
    for (const Case &c : cases)
    {
        bool good = true;
        // Write still expects a writer object, so the refusal has to appear as a bad state of the
        // output stream and not as a null pointer.
        Write(c.factory, c.choose, {}, 1, silence, 8, false, &good);
        EXPECT_FALSE(good) << c.what << ": the export must not report a file it could not write";
    }
}

TEST(OggEncoders, VorbisQualityTextsAndBitrates)
{
    const VorbisEncoder vorbis;
    // The text shows ten times the setting, so 0.5 is Q5.0.
    EXPECT_EQ(vorbis.DescribeQuality(0.5f), u"Q5.0 (~160 kbit)");
    // Half a step above Q5 the text already names 192, Vorbis's nominal rate for quality 6, and
    // not a value between 160 and 192.
    EXPECT_EQ(vorbis.DescribeQuality(0.55f), u"Q5.5 (~192 kbit)");
    EXPECT_EQ(vorbis.DescribeQuality(1.0f), u"Q10.0 (~500 kbit)");
    EXPECT_EQ(vorbis.DescribeQuality(0.0f), u"Q0.0 (~64 kbit)");
    EXPECT_TRUE(vorbis.IsBitrateSupported(48000, 2, 128));
    EXPECT_FALSE(vorbis.IsBitrateSupported(8000, 2, 500));
    EXPECT_FALSE(vorbis.IsBitrateSupported(48000, 0, 128));
}
