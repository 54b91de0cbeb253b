// Ogg Opus and Vorbis files through their readers and the import chain: files made here with libopusenc and
// libvorbisenc.

#include "soundlib/codec/OggPages.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/VorbisTestData.h"

#include <opus/opusenc.h>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;
using Comments = std::vector<std::pair<std::string, std::string>>;

// The encoder's write callback. `user` is the pointer given to ope_encoder_create_callbacks, here
// the output vector of EncodeOpus. Returning 0 reports success; any other value would make the
// encoder fail.
int AppendOpus(void *user, const unsigned char *data, opus_int32 length)
{
    static_cast<Bytes *>(user)->insert(static_cast<Bytes *>(user)->end(), data, data + length);
    return 0;
}

// There is nothing to close, because the bytes stay in the caller's vector, but the library needs
// a close callback that reports success.
int CloseOpus(void *)
{
    return 0;
}

// A quiet sine on every channel, one link per entry of `links` (its frame count at `rate`).
Bytes EncodeOpus(int channels, opus_int32 rate, const std::vector<int> &links, const Comments &comments = {})
{
    Bytes out;
    OpusEncCallbacks callbacks{&AppendOpus, &CloseOpus};
    OggOpusComments *tags = ope_comments_create();
    for (const auto &[name, value] : comments)
        ope_comments_add(tags, name.c_str(), value.c_str());
    int error = 0;
    // Mapping family 0 carries only mono and stereo, so more than two channels need family 1, the
    // surround layouts.
    OggOpusEnc *encoder =
        ope_encoder_create_callbacks(&callbacks, &out, tags, rate, channels, channels > 2 ? 1 : 0, &error);
    EXPECT_EQ(error, OPE_OK);
    for (std::size_t link = 0; link < links.size(); link++)
    {
        // Creating the encoder already opened the first link, so only later entries start a new
        // one. The same tags are used for every link, which is why they are destroyed after the
        // encoder.
        if (link > 0)
            ope_encoder_chain_current(encoder, tags);
        std::vector<float> pcm(std::size_t(links[link]) * channels);
        // The samples are interleaved, and the integer division turns the sample index into a
        // frame index: with two channels, samples 6 and 7 both belong to frame 3 and get the same
        // value.
        for (std::size_t i = 0; i < pcm.size(); i++)
            pcm[i] = 0.3f * float(std::sin(double(i / channels) * 0.05));
        ope_encoder_write_float(encoder, pcm.data(), links[link]);
    }
    // The encoder holds audio back, so it has to be drained before it is destroyed, or the last
    // pages would be missing from `out`.
    ope_encoder_drain(encoder);
    ope_encoder_destroy(encoder);
    ope_comments_destroy(tags);
    return out;
}

// The cursor is built from raw pointers into `bytes`, so callers keep the vector in a named
// variable while they read.
zik::FileCursor CursorOf(const Bytes &bytes)
{
    return zik::FileCursor(bytes.data(), bytes.data() + bytes.size());
}

} // namespace

TEST(ReadOpusSample, ChannelsRateAndChains)
{
    struct Case
    {
        int channels;
        opus_int32 rate;
        std::vector<int> links;
        bool stereo;
    } cases[] = {
        {1, 48000, {9600}, false},
        {2, 44100, {8820}, true},    // decoded at 48000 Hz whatever the input rate was
        {6, 48000, {9600}, true},    // 5.1, downmixed
        {1, 48000, {4800, 4800}, true}, // chained: decoded as stereo across both links
    };
    for (const Case &c : cases)
    {
        const Bytes file = EncodeOpus(c.channels, c.rate, c.links);
        SongBuilder song(MOD_TYPE_IT);
        zik::FileCursor cursor = CursorOf(file);
        ASSERT_TRUE(song->ReadOpusSample(1, cursor)) << c.channels << " channels";
        const Sample &sample = song->m_Samples[1];
        EXPECT_EQ(sample.m_C5Rate, 48000u);
        EXPECT_TRUE(sample.m_Flags & SampleFlag::SixteenBit);
        EXPECT_EQ((sample.m_Flags & SampleFlag::Stereo) != 0, c.stereo);
        int total = 0;
        // Converts each link to the 48000 Hz output rate before adding it up: 8820 frames at 44100
        // Hz become 9600.
        for (int frames : c.links)
            total += frames * 48000 / c.rate;
        EXPECT_NEAR(double(sample.m_Length), double(total), 1000.0);
        int16_t peak = 0;
        // m_Length counts frames, so it is multiplied by the channel count to reach every
        // interleaved value. An amplitude of 0.3 is about 9800 in 16 bits; the limit of 3000
        // leaves room for the downmix and still rules out silence.
        for (uint32_t i = 0; i < sample.m_Length * sample.ChannelCount(); i++)
            peak = std::max<int16_t>(peak, int16_t(std::abs(sample.GetSample16()[i])));
        EXPECT_GT(peak, 3000);
    }
}

TEST(ReadOpusSample, TagsNameTheSampleAndOtherFilesAreRefused)
{
    // The keys differ in case on purpose: both must be recognised for the combined name to come
    // out.
    const Bytes file = EncodeOpus(2, 48000, {4800}, {{"title", "Voice"}, {"ARTIST", "Someone"}});
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor cursor = CursorOf(file);
    ASSERT_TRUE(song->ImportSampleFile(1, cursor, false, true));
    EXPECT_EQ(song->GetSampleName(1), "Voice (by Someone)");

    const Bytes vorbis = VorbisTestData::Encode({VorbisTestData::Sine(4000, 0.01, 0.5f)});
    // Forty bytes end inside the first page, which takes 47 for a stereo file: a 27-byte page
    // header, one segment table byte and the 19-byte identification header.
    const Bytes cut(file.begin(), file.begin() + 40);
    for (const Bytes *other : std::initializer_list<const Bytes *>{&vorbis, &cut})
    {
        SongBuilder target(MOD_TYPE_IT);
        // The name is set first, so that a reader which changes the sample slot before refusing
        // the file makes the test fail.
        target->SetSampleName(1, "kept");
        zik::FileCursor otherCursor = CursorOf(*other);
        EXPECT_FALSE(target->ReadOpusSample(1, otherCursor));
        EXPECT_EQ(target->GetSampleName(1), "kept");
    }
}

TEST(ReadVorbisSample, MonoStereoAndNames)
{
    struct Case
    {
        std::vector<std::string> comments;
        std::string name;
    } cases[] = {
        {{"TITLE=Bell", "ARTIST=Ringer"}, "Bell (by Ringer)"},
        {{"title=Lower"}, "Lower"},
        {{}, ""},
    };
    for (unsigned channels : {1u, 2u})
    {
        for (const Case &c : cases)
        {
            const VorbisTestData::Channels input(channels, VorbisTestData::Sine(6000, 1.0 / 50, 0.5f));
            const Bytes file = VorbisTestData::Encode(input, 32000, 1, 0.5f, false, c.comments);
            SongBuilder song(MOD_TYPE_IT);
            zik::FileCursor cursor = CursorOf(file);
            ASSERT_TRUE(song->ImportSampleFile(1, cursor, false, true));
            const Sample &sample = song->m_Samples[1];
            EXPECT_EQ(song->GetSampleName(1), c.name);
            EXPECT_EQ(sample.m_C5Rate, 32000u);
            // The length has to match exactly here, while the Opus test allows a tolerance.
            EXPECT_EQ(sample.m_Length, 6000u);
            EXPECT_EQ(sample.ChannelCount(), channels);
            // `channels - 1` picks the last channel, 0 for mono and 1 for stereo. input[0] can be
            // the reference for both because every input channel holds the same sine.
            EXPECT_LT(VorbisTestData::RmsError16(sample.GetSample16(), channels, channels - 1, input[0]), 0.02);
        }
    }
}

TEST(ReadVorbisSample, RefusesSurroundAndChainedStreams)
{
    const VorbisTestData::Channels surround(6, VorbisTestData::Sine(3000, 0.01, 0.5f));
    const Bytes sixChannels = VorbisTestData::Encode(surround);
    Bytes chained = VorbisTestData::Encode({VorbisTestData::Sine(3000, 0.01, 0.5f)}, 22050, 1);
    const Bytes second = VorbisTestData::Encode({VorbisTestData::Sine(3000, 0.01, 0.5f)}, 22050, 2);
    // Two complete files placed end to end make a chained stream. The Opus reader accepts such a
    // chain, but the Vorbis reader has to refuse it and leave the name alone.
    chained.insert(chained.end(), second.begin(), second.end());
    for (const Bytes *file : std::initializer_list<const Bytes *>{&sixChannels, &chained})
    {
        SongBuilder song(MOD_TYPE_IT);
        song->SetSampleName(1, "kept");
        zik::FileCursor cursor = CursorOf(*file);
        EXPECT_FALSE(song->ReadVorbisSample(1, cursor));
        EXPECT_EQ(song->GetSampleName(1), "kept");
    }
}

TEST(ReadVorbisSample, DecodesPastAHole)
{
    const std::vector<float> sine = VorbisTestData::Sine(20000, 1.0 / 50, 0.5f);
    const Bytes full = VorbisTestData::Encode({sine}, 22050, 1, 0.5f, true);
    // Every audio packet has a page of its own: leave one out in the middle.
    std::vector<std::pair<Ogg::PageInfo, Bytes>> pages;
    zik::FileCursor file = CursorOf(full);
    Ogg::PageInfo page;
    Bytes payload;
    // Splits the file into its pages until no further page can be read, keeping each page's info
    // with its payload.
    while (Ogg::ReadNextPage(file, page, payload))
        pages.emplace_back(page, payload);
    // The Vorbis header packets come first in the file. With more than ten pages, the middle one
    // is an audio page, so the headers survive.
    ASSERT_GT(pages.size(), 10u);
    Bytes holed;
    for (std::size_t i = 0; i < pages.size(); i++)
    {
        // All pages but the middle one are written back with the info they were read with; of 11
        // pages, index 5 would be dropped.
        if (i != pages.size() / 2)
            Ogg::WritePage(holed, pages[i].first, pages[i].second);
    }
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor cursor = CursorOf(holed);
    ASSERT_TRUE(song->ReadVorbisSample(1, cursor));
    const uint32_t length = song->m_Samples[1].m_Length;
    // Fewer than 20000 frames shows that the lost packet is not filled in. More than 18000 shows
    // that decoding went on behind the hole, since stopping there would leave only about half.
    EXPECT_LT(length, 20000u);
    EXPECT_GT(length, 18000u);
}
