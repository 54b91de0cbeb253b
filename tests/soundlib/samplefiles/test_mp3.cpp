// MP3 files through the libmpg123 reader: files made here with libmp3lame, with and without the encoder's info
// frame, and wrapped in hand-made ID3 and APE tags.

#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/samplefiles/ComponentScope.h"
#include "tests/soundlib/samplefiles/FileBytes.h"

#include <lame/lame.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

struct Encoding
{
    int channels = 2;
    int rate = 44100;
    int frames = 22050;
    bool infoFrame = true;
};

// A quiet sine (a different pitch on each channel), encoded at 128 kbit/s.
std::string EncodeMP3(const Encoding &e)
{
    lame_t lame = lame_init();
    lame_set_num_channels(lame, e.channels);
    lame_set_in_samplerate(lame, e.rate);
    lame_set_out_samplerate(lame, e.rate);
    lame_set_mode(lame, e.channels == 1 ? MONO : STEREO);
    lame_set_brate(lame, 128);
    lame_set_bWriteVbrTag(lame, e.infoFrame ? 1 : 0);
    lame_set_write_id3tag_automatic(lame, 0);
    EXPECT_EQ(lame_init_params(lame), 0);
    std::vector<short> left(e.frames), right(e.frames);
    for (int i = 0; i < e.frames; i++)
    {
        left[i] = short(9000 * std::sin(i * 0.03));
        right[i] = short(9000 * std::sin(i * 0.05));
    }
    std::vector<unsigned char> out(e.frames * 5 / 4 + 7200);
    int size = lame_encode_buffer(lame, left.data(), e.channels == 2 ? right.data() : nullptr, e.frames, out.data(),
                                  int(out.size()));
    EXPECT_GE(size, 0);
    size += lame_encode_flush(lame, out.data() + size, int(out.size()) - size);
    // The info frame went out as a placeholder first; the encoder knows its contents only now.
    if (e.infoFrame)
        lame_get_lametag_frame(lame, out.data(), out.size());
    lame_close(lame);
    return std::string(reinterpret_cast<const char *>(out.data()), std::size_t(size));
}

// An ID3v2.3 tag with one Latin-1 text frame.
FileBytes ID3v2(const std::string &frameId, const std::string &text)
{
    FileBytes frame;
    frame.Text(frameId).U32BE(uint32_t(text.size() + 1)).U16BE(0).U8(0).Text(text);
    FileBytes tag;
    const auto size = uint32_t(frame.Size());
    tag.Text("ID3").U8(3).U8(0).U8(0).U8((size >> 21) & 0x7F).U8((size >> 14) & 0x7F).U8((size >> 7) & 0x7F).U8(size & 0x7F);
    return tag.Bytes(frame);
}

FileBytes ID3v1(const std::string &title, const std::string &artist)
{
    FileBytes tag;
    std::string paddedTitle = title;
    paddedTitle.resize(30, ' ');
    return tag.Text("TAG").Text(paddedTitle).Field(artist, 30).Field("", 30).Field("", 4).Field("", 30).U8(255);
}

struct Decoded
{
    bool ok = false;
    uint32_t length = 0;
    uint32_t rate = 0;
    unsigned channels = 0;
    std::string name;
};

Decoded Read(const std::string &bytes, bool raw = false)
{
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    Decoded d;
    d.ok = song->ReadMP3Sample(1, file, raw, false);
    const Sample &sample = song->m_Samples[1];
    d.length = sample.m_Length;
    d.rate = sample.m_C5Rate;
    d.channels = sample.ChannelCount();
    d.name = song->GetSampleName(1);
    return d;
}

} // namespace

TEST(ReadMP3Sample, StereoAndMonoAtTheirOwnRate)
{
    ComponentScope components;
    for (const Encoding e : {Encoding{2, 44100, 22050, true}, Encoding{1, 22050, 11025, true}})
    {
        const Decoded d = Read(EncodeMP3(e));
        ASSERT_TRUE(d.ok) << e.channels;
        EXPECT_EQ(d.channels, unsigned(e.channels));
        EXPECT_EQ(d.rate, uint32_t(e.rate));
        // The info frame tells the exact length: encoder delay and end padding are gone.
        EXPECT_EQ(d.length, uint32_t(e.frames));
    }

    // The data is the sine, not silence.
    const std::string file = EncodeMP3({});
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor cursor(file.data(), file.data() + file.size());
    ASSERT_TRUE(song->ImportSampleFile(1, cursor, false, true));
    const Sample &sample = song->m_Samples[1];
    ASSERT_TRUE(sample.m_Flags & SampleFlag::SixteenBit);
    int peakLeft = 0, peakRight = 0;
    for (uint32_t i = 0; i < sample.m_Length; i++)
    {
        peakLeft = std::max(peakLeft, std::abs(int(sample.GetSample16()[2 * i])));
        peakRight = std::max(peakRight, std::abs(int(sample.GetSample16()[2 * i + 1])));
    }
    EXPECT_NEAR(peakLeft, 9000, 1500);
    EXPECT_NEAR(peakRight, 9000, 1500);
}

TEST(ReadMP3Sample, StartTrimWithoutInfoFrameAndRawDecode)
{
    ComponentScope components;
    const std::string plain = EncodeMP3({2, 44100, 22050, false});
    const Decoded trimmed = Read(plain);
    const Decoded raw = Read(plain, true);
    ASSERT_TRUE(trimmed.ok);
    ASSERT_TRUE(raw.ok);
    EXPECT_EQ(raw.length % 1152, 0u); // every frame as it was decoded
    EXPECT_EQ(trimmed.length + 529, raw.length);

    // With the info frame, the raw decode keeps the delay, the padding and the info frame's own silence.
    const std::string tagged = EncodeMP3({2, 44100, 22050, true});
    EXPECT_EQ(Read(tagged, true).length % 1152, 0u);
    EXPECT_GT(Read(tagged, true).length, 22050u + 1152);
}

TEST(ReadMP3Sample, TagsInFrontAndTheProbe)
{
    ComponentScope components;
    const std::string mp3 = EncodeMP3({1, 22050, 4410, true});
    FileBytes ape;
    ape.Text("APETAGEX").U32(2000).U32(40).U32(0).U32(0).Zeros(8).Zeros(40);
    FileBytes badSize;
    badSize.Text("ID3").U8(3).U8(0).U8(0).U8(0).U8(0).U8(0x80).U8(0);
    const struct
    {
        std::string bytes;
        bool taken;
    } cases[] = {
        {FileBytes().Bytes(ID3v2("TIT2", "Waves")).Zeros(37).Text(mp3).Str(), true},
        {FileBytes().Bytes(ape).Text(mp3).Str(), true},
        {FileBytes().Bytes(badSize).Text(mp3).Str(), false},        // an ID3 size byte with bit 7 set
        {RiffWave(FileBytes().Zeros(64)).Str(), false},             // no frame sync
        {"just some text that is no audio at all", false},
        {FileBytes().Text("OggS").Zeros(60).Str(), false},
        {FileBytes().Text("\xFF\xEA\x90\x00").Text(mp3).Str(), false}, // reserved version bits
        {FileBytes().Text("\xFF\xFB\xF0\x00").Text(mp3).Str(), false}, // bitrate index 15
    };
    for (const auto &c : cases)
    {
        SongBuilder song(MOD_TYPE_IT);
        song->SetSampleName(1, "kept");
        zik::FileCursor file(c.bytes.data(), c.bytes.data() + c.bytes.size());
        EXPECT_EQ(song->ReadMP3Sample(1, file, false, false), c.taken) << c.bytes.substr(0, 8);
        if (!c.taken)
        {
            EXPECT_EQ(song->GetSampleName(1), "kept");
        }
    }
}

TEST(ReadMP3Sample, NameFromID3v2AndID3v1)
{
    ComponentScope components;
    const std::string mp3 = EncodeMP3({1, 22050, 4410, true});
    // A title in the ID3v2 tag and an artist only in the ID3v1 tag at the end.
    EXPECT_EQ(Read(ID3v2("TIT2", "Waves").Str() + mp3 + ID3v1("Other", "Player").Str()).name, "Waves (by Player)");
    // ID3v1 alone: trailing spaces go.
    EXPECT_EQ(Read(mp3 + ID3v1("Old song", "").Str()).name, "Old song");
}

TEST(ReadMP3Sample, MPEGDataInsideAWavFileKeepsTheWavSettings)
{
    ComponentScope components;
    const std::string mp3 = EncodeMP3({1, 22050, 4410, true});
    FileBytes chunks;
    chunks.RiffChunk("fmt ", WavFormat16(0x55, 1, 22050, 0, 1));
    chunks.RiffChunk("data", FileBytes().Text(mp3));
    chunks.RiffChunk("LIST", FileBytes().Text("INFO").RiffChunk("INAM", FileBytes().Text("From the wave").U8(0)));
    const FileBytes wav = RiffWave(chunks);
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor file = wav.Cursor();
    ASSERT_TRUE(song->ReadWAVSample(1, file));
    EXPECT_EQ(song->GetSampleName(1), "From the wave");
    EXPECT_EQ(song->m_Samples[1].m_C5Rate, 22050u);
    EXPECT_GT(song->m_Samples[1].m_Length, 4000u);
}

TEST(ReadMP3Sample, WithoutTheLibraryTheChainGoesOn)
{
    const std::string mp3 = EncodeMP3({1, 22050, 4410, true});
    {
        ComponentScope components;
        ComponentMPG123::SetLibraryName("libquaviro-no-such-decoder.so.0");
        const auto component = zik::GetComponent<ComponentMPG123>();
        ASSERT_TRUE(component);
        EXPECT_FALSE(component->IsAvailable());
        EXPECT_NE(component->GetInfoText().find(u"not installed"), zik::ustring::npos);
        EXPECT_FALSE(Read(mp3).ok);
        // The system's media decoder, next in the chain, reads MPEG audio as well.
        SongBuilder song(MOD_TYPE_IT);
        zik::FileCursor file(mp3.data(), mp3.data() + mp3.size());
        EXPECT_TRUE(song->ImportSampleFile(1, file, false, true));
    }
    {
        // Without either, the file is left alone.
        ComponentScope components({"MediaFoundation"});
        ComponentMPG123::SetLibraryName("libquaviro-no-such-decoder.so.0");
        SongBuilder song(MOD_TYPE_IT);
        zik::FileCursor file(mp3.data(), mp3.data() + mp3.size());
        EXPECT_FALSE(song->ImportSampleFile(1, file, false, true));
    }
}
