// The MP3 writer over the LAME library loaded at run time, and our ID3v2 tag: the bytes of the tag, the two MP3
// variants decoded again by the program's MP3 reader, and no MP3 export without the library.
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/samplefiles/ComponentScope.h"
#include "tests/zikdesk/export/ExportTestSupport.h"
#include "zikdesk/export/MP3Encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{

// Members are destroyed in reverse order, so `options` goes before `conf` and `conf` before the
// `backend` it points to; keep the declarations in this order. `components` comes first and so
// outlives them all.
struct MP3Fixture : ::testing::Test
{
    ComponentScope components;
    zik::test::MemoryBackend backend;
    SettingsContainer conf{&backend};
    EncoderSettings options{conf, u"Export"};

    // Puts the library name back for the next test, since one test here points it at a library
    // that does not exist. The body runs before the members are destroyed, so `components` is
    // still there.
    ~MP3Fixture() override { ComponentLame::SetLibraryName({}); }

    // Encodes interleaved samples through a fresh encoder and returns the whole file, or an empty
    // string if no writer could be made. `channels` and `block` must not be 0: one is a divisor,
    // the other the loop's step.
    std::string Write(int variant, const std::function<void(EncoderFormatSettings &)> &choose, const MetadataTags &tags,
                      const std::vector<float> &samples, std::uint32_t channels, std::size_t block = 512)
    {
        const MP3Encoder mp3(variant, options);
        EXPECT_TRUE(mp3.IsAvailable());
        EncoderFormatSettings settings(conf, mp3.GetDescription());
        settings.Channels = static_cast<std::uint16_t>(channels);
        // Runs after the channel count is set, so a test's callback has the last word on every
        // setting.
        choose(settings);
        std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
        {
            // The inner scope ends the writer's life before the stream is checked and read. There
            // is no explicit finishing call, so what the writer adds at the end has to be in the
            // stream by then.
            auto writer = mp3.ConstructStreamEncoder(out, settings, tags, 0);
            if (writer == nullptr)
                return {};
            const std::size_t frames = samples.size() / channels;
            // With the default block, 44100 frames make 86 calls of 512 frames and a last one of
            // 68, so a short final block is covered too.
            for (std::size_t done = 0; done < frames; done += block)
                writer->WriteInterleaved(std::min(block, frames - done), samples.data() + done * channels);
        }
        EXPECT_TRUE(out.good());
        return out.str();
    }
};

// A 440 Hz sine at half of full scale, the same in every channel, so a decoded 16-bit peak should
// lie near 0.5 * 32768 = 16384.
std::vector<float> Tone(std::size_t frames, std::uint32_t channels, std::uint32_t rate)
{
    std::vector<float> samples(frames * channels);
    for (std::size_t f = 0; f < frames; f++)
        for (std::uint32_t c = 0; c < channels; c++)
            samples[f * channels + c] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * float(f) / float(rate));
    return samples;
}

// `length` counts frames, not single values. `peak` stays 0 if decoding failed or the sample is
// not 16-bit.
struct Decoded
{
    bool ok = false;
    std::uint32_t length = 0;
    bool stereo = false;
    int peak = 0;
};

// Loads the bytes into sample slot 1 of an empty song, so the check covers the reader that users'
// files go through.
Decoded DecodeWithTheProgram(const std::string &bytes)
{
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    Decoded decoded;
    decoded.ok = song->ReadMP3Sample(1, file, false, false);
    const Sample &sample = song->m_Samples[1];
    decoded.length = sample.m_Length;
    decoded.stereo = (sample.m_Flags & SampleFlag::Stereo) != 0;
    if (decoded.ok && (sample.m_Flags & SampleFlag::SixteenBit))
        for (std::uint32_t i = 0; i < sample.m_Length * sample.ChannelCount(); i++)
            decoded.peak = std::max(decoded.peak, std::abs(int(sample.GetSample16()[i])));
    return decoded;
}

// Takes ints so that values above 127 can be listed without a narrowing error, and keeps zero
// bytes, at which a plain string literal would be cut off.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

} // namespace

TEST_F(MP3Fixture, DefaultTagIsRewrittenWithReplayGainBeforeTheAudio)
{
    MetadataTags tags;
    tags.SetEncoder();
    tags.title = u"Song";
    const auto quality = [](EncoderFormatSettings &s) { s.Tags = true; };
    const std::string file = Write(0, quality, tags, Tone(44100, 2, 44100), 2);
    ASSERT_GT(file.size(), 4096u);
    // The last four bytes hold the size with 7 bits each and leave out the 10-byte header: 0x1F *
    // 128 + 0x76 = 4086, and 4086 + 10 = 4096.
    EXPECT_EQ(file.substr(0, 10), Bytes({'I', 'D', '3', 4, 0, 0, 0, 0, 0x1F, 0x76})) << "a 4096-byte tag";
    const std::string tag = file.substr(0, 4096);
    EXPECT_EQ(tag.substr(10, 4), "TIT2");
    EXPECT_NE(tag.find("TENC"), std::string::npos);
    const std::size_t gain = tag.find("REPLAYGAIN_TRACK_GAIN");
    const std::size_t peak = tag.find("REPLAYGAIN_TRACK_PEAK");
    ASSERT_NE(gain, std::string::npos) << "the final pass adds the ReplayGain frames";
    ASSERT_NE(peak, std::string::npos);
    // The description follows a 10-byte frame header (ID 4, size 4, flags 2) and one encoding
    // byte, so the frame begins 11 bytes before it. The first flag byte is at offset 8 of the
    // frame.
    EXPECT_EQ(tag.substr(gain - 11, 4), "TXXX");
    EXPECT_EQ(tag[gain - 11 + 8], 0x40) << "readers drop the frame when they alter the tag";
    // The peak's description has 21 characters and a terminator, so its value starts at `peak +
    // 22`. After the value's own terminator nothing but zeros may follow, which also makes this
    // the last frame.
    EXPECT_EQ(tag.find_first_not_of('\0', tag.find('\0', peak + 22) + 1), std::string::npos) << "zero padding";
    // The audio starts at 4096 with LAME's information frame.
    EXPECT_EQ(static_cast<unsigned char>(file[4096]), 0xFF);
    // In an MPEG-1 stereo frame the marker comes after the 4-byte header and 32 bytes of side
    // information.
    EXPECT_TRUE(file.compare(4096 + 36, 4, "Info") == 0 || file.compare(4096 + 36, 4, "Xing") == 0);

    const Decoded decoded = DecodeWithTheProgram(file);
    ASSERT_TRUE(decoded.ok);
    EXPECT_TRUE(decoded.stereo);
    // 1152 frames is one MPEG-1 layer 3 frame.
    EXPECT_NEAR(double(decoded.length), 44100.0, 1152.0) << "the decoder removes the codec's delay";
    EXPECT_NEAR(decoded.peak, 16384, 2500);
}

TEST_F(MP3Fixture, CompatibleMP3IsConstantBitrateWithALibraryId3v1Tag)
{
    MetadataTags tags;
    tags.title = u"Song";
    const auto cbr = [](EncoderFormatSettings &s)
    {
        s.Tags = true;
        s.Samplerate = 44100;
        s.Bitrate = 128;
    };
    const std::string file = Write(1, cbr, tags, Tone(44100, 2, 44100), 2);
    ASSERT_GT(file.size(), 128u);
    EXPECT_EQ(static_cast<unsigned char>(file[0]), 0xFF) << "no ID3v2 tag";
    EXPECT_EQ(file.find("Xing"), std::string::npos);
    EXPECT_EQ(file.find("Info"), std::string::npos) << "no information frame";
    // An ID3v1 tag is the last 128 bytes of the file: "TAG", then the title at offset 3, hence 125
    // from the end.
    EXPECT_EQ(file.compare(file.size() - 128, 3, "TAG"), 0);
    EXPECT_EQ(file.compare(file.size() - 125, 4, "Song"), 0);
    // 128 kbit/s at 44100 Hz: every frame has 417 or 418 bytes, MPEG-1 layer 3 (FF FB), bitrate index 9.
    for (std::size_t at = 0; at + 4 < file.size() - 128; at += 417 + ((static_cast<unsigned char>(file[at + 2]) >> 1) & 1))
    {
        ASSERT_EQ(static_cast<unsigned char>(file[at]), 0xFF) << at;
        ASSERT_EQ(static_cast<unsigned char>(file[at + 1]), 0xFB) << at;
        ASSERT_EQ(static_cast<unsigned char>(file[at + 2]) >> 4, 9) << at;
    }
    const Decoded decoded = DecodeWithTheProgram(file);
    ASSERT_TRUE(decoded.ok);
    // Twice the tolerance of the other variant: with no information frame, the file does not tell
    // the decoder how much delay and padding to cut.
    EXPECT_NEAR(double(decoded.length), 44100.0, 2 * 1152.0);
}

TEST_F(MP3Fixture, OneLargeBlockAndMonoDecodeToTheirLength)
{
    // 100000 frames in one call go to the library in pieces it can take.
    const Decoded large = DecodeWithTheProgram(Write(0, [](EncoderFormatSettings &) {}, {}, Tone(100000, 2, 44100), 2,
                                                     100000));
    ASSERT_TRUE(large.ok);
    EXPECT_NEAR(double(large.length), 100000.0, 1152.0);
    const Decoded mono = DecodeWithTheProgram(Write(0, [](EncoderFormatSettings &) {}, {}, Tone(44100, 1, 44100), 1));
    ASSERT_TRUE(mono.ok);
    EXPECT_FALSE(mono.stereo);
    EXPECT_NEAR(double(mono.length), 44100.0, 1152.0);
}

TEST_F(MP3Fixture, TagOfOnlyAnArtistWithoutPadding)
{
    // With no alignment, no minimum padding and no ReplayGain frames, the tag is exactly its text
    // frames and can be compared byte by byte.
    options.MP3ID3v2PaddingAlignHint = 0;
    options.MP3ID3v2MinPadding = 0;
    options.MP3LameCalculatePeakSample = false;
    options.MP3LameCalculateReplayGain = false;
    MetadataTags tags;
    tags.artist = u"A";
    const std::string file = Write(0, [](EncoderFormatSettings &s) { s.Tags = true; }, tags, Tone(4410, 2, 44100), 2);
    // Size 3, two flag bytes, encoding 3 (UTF-8), then "A" with its terminator. With the ID a
    // frame has 13 bytes; the artist is written twice, as TPE1 and TCOM, so the size field is 26
    // and the audio starts at 10 + 26 = 36.
    const std::string frame = Bytes({0, 0, 0, 3, 0, 0, 3, 'A', 0});
    EXPECT_EQ(file.substr(0, 36),
              Bytes({'I', 'D', '3', 4, 0, 0, 0, 0, 0, 26}) + "TPE1" + frame + "TCOM" + frame);
    EXPECT_EQ(static_cast<unsigned char>(file[36]), 0xFF) << "the audio follows the frames at once";
}

TEST(MP3Texts, GainPeakAndQualityTexts)
{
    EXPECT_EQ(Id3v2TagWriter::GainText(-3.456f), "-3.46");
    EXPECT_EQ(Id3v2TagWriter::GainText(0.5f), "0.50");
    // A value that rounds to zero must lose its sign, not read "-0.00".
    EXPECT_EQ(Id3v2TagWriter::GainText(-0.004f), "0.00");
    EXPECT_EQ(Id3v2TagWriter::PeakText(0.98765432f), "0.987654");
    EXPECT_EQ(Id3v2TagWriter::PeakText(1.0f), "1.000000");

    ComponentScope components;
    zik::test::MemoryBackend backend;
    SettingsContainer conf{&backend};
    const EncoderSettings options{conf, u"Export"};
    const MP3Encoder mp3(0, options);
    EXPECT_EQ(mp3.DescribeQuality(0.8f), u"VBR -V2 (~190 kbit)");
    // The three texts fit V = 10 * (1 - quality): 0.8 gives 2 and 1.0 gives 0, while 0.0 would
    // give 10 and is held at 9.999.
    EXPECT_EQ(mp3.DescribeQuality(0.0f), u"VBR -V9.999 (~50 kbit)");
    EXPECT_EQ(mp3.DescribeQuality(1.0f), u"VBR -V0 (~240 kbit)");
    EXPECT_FALSE(mp3.GetDescription().genres.empty()) << "the library's genre list";
    const auto &genres = mp3.GetDescription().genres;
    EXPECT_NE(std::find(genres.begin(), genres.end(), u"Blues"), genres.end());
}

TEST_F(MP3Fixture, WithoutTheLibraryThereIsNoMP3Export)
{
    // Must come before the encoders are built and the component is fetched, so that all of them
    // meet the missing library.
    ComponentLame::SetLibraryName("libmp3lame-not-here.so.0");
    const MP3Encoder mp3(0, options), compatible(1, options), other(2, options);
    for (const MP3Encoder *encoder : {&mp3, &compatible, &other})
        EXPECT_FALSE(encoder->IsAvailable());
    EncoderFormatSettings settings(conf, mp3.GetDescription());
    std::stringstream out;
    // Called directly because `Write` expects an available encoder. The result is a null writer,
    // which callers have to check for.
    EXPECT_EQ(mp3.ConstructStreamEncoder(out, settings, {}, 0), nullptr);
    const auto lame = zik::GetComponent<ComponentLame>();
    // The component object exists even when its library could not be loaded; it is what reports
    // the state to the user.
    ASSERT_NE(lame, nullptr);
    EXPECT_NE(zik::EncodeUTF8(lame->GetInfoText()).find("not installed"), std::string::npos);
}
