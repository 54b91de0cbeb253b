// AIFF, AIFC, 8SVX and 16SV, and Sun/NeXT AU samples.

#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/samplefiles/FileBytes.h"

#include <gtest/gtest.h>

namespace
{

// The FORM size is big-endian and counts the four-byte type and the chunks, but neither the FORM
// id nor the size field itself. Chunks of 60 bytes give a size of 64.
FileBytes Form(const std::string &type, const FileBytes &chunks)
{
    FileBytes f;
    f.Text("FORM").U32BE(uint32_t(chunks.Size() + 4)).Text(type).Bytes(chunks);
    return f;
}

// The rate is an 80-bit extended float, passed as its raw exponent word and mantissa: the value is
// mantissa * 2^(exponent - 16383 - 63). With 0x400E the power of two undoes the mantissa's shift
// by 48 bits, so 0xAC44 in the top bits reads as 44100.
FileBytes Comm(uint16_t channels, uint32_t frames, uint16_t bits, uint16_t exponent, uint64_t mantissa,
               const std::string &compression = "")
{
    FileBytes c;
    c.U16BE(channels).U32BE(frames).U16BE(bits).U16BE(exponent).U64BE(mantissa);
    // AIFC goes on with a four-character compression id and its name, here an empty Pascal string,
    // so one zero byte. A plain AIFF COMM ends after the rate.
    if (!compression.empty())
        c.Text(compression).U8(0);
    return c;
}

// The two zero words are SSND's offset and block size. An offset of 0 means that the first frame
// follows them directly.
FileBytes Ssnd(const FileBytes &data)
{
    return FileBytes().U32BE(0).U32BE(0).Bytes(data);
}

// The result refers into the song's own sample slot 1, so the song must outlive it and a later
// import to that slot changes it. EXPECT is used because ASSERT needs a function returning void;
// after a failed import the caller's checks still run, on whatever the slot holds.
const Sample &Import(SongBuilder &song, const FileBytes &file)
{
    zik::FileCursor cursor = file.Cursor();
    EXPECT_TRUE(song->ImportSampleFile(1, cursor, false, true));
    return song->m_Samples[1];
}

FileBytes Vhdr(uint32_t oneShot, uint32_t repeat, uint16_t rate = 8363)
{
    return FileBytes().U32BE(oneShot).U32BE(repeat).U32BE(0).U16BE(rate).U8(1).U8(0).U32BE(0x8000);
}

// Writes a mono 8000 Hz file in either byte order. The big-endian form states the true data size,
// the little-endian one 0xFFFFFFFF for unknown, so the two forms also cover both ways of finding
// the data's end.
FileBytes AU(bool bigEndian, uint32_t encoding, const std::string &annotation, const FileBytes &data)
{
    FileBytes f;
    // Counted from the start of the file: six 32-bit fields make 24 bytes, and the annotation lies
    // between them and the data.
    const uint32_t offset = uint32_t(24 + annotation.size());
    if (bigEndian)
        f.Text(".snd").U32BE(offset).U32BE(uint32_t(data.Size())).U32BE(encoding).U32BE(8000).U32BE(1);
    else
        f.Text("dns.").U32(offset).U32(0xFFFFFFFF).U32(encoding).U32(8000).U32(1);
    return f.Text(annotation).Bytes(data);
}

} // namespace

TEST(ReadAIFFSample, RatesCompressionsAndNames)
{
    struct Case
    {
        std::string form, compression;
        uint16_t bits;
        FileBytes data;
        // The first frame after conversion to 16 bits. The float 0x3F000000 is 0.5, and 0.5 *
        // 32768 = 16384; the u-law byte 0xFF stands for zero.
        int16_t first;
    } cases[] = {
        {"AIFF", "", 16, FileBytes().U16BE(0x1234), 0x1234},
        {"AIFC", "twos", 16, FileBytes().U16BE(0x1234), 0x1234},
        {"AIFC", "fl32", 32, FileBytes().U32BE(0x3F000000), 16384},
        {"AIFC", "ulaw", 8, FileBytes().U8(0xFF), 0},
    };
    for (const Case &c : cases)
    {
        // NAME comes after SSND, so a reader that stopped at the sample data would miss the name.
        const FileBytes file =
            Form(c.form, FileBytes()
                             .IffChunk("COMM", Comm(1, 1, c.bits, 0x400E, 0xAC44000000000000, c.compression))
                             .IffChunk("SSND", Ssnd(c.data))
                             .IffChunk("NAME", FileBytes().Text("Bell")));
        SongBuilder song(MOD_TYPE_IT);
        const Sample &sample = Import(song, file);
        EXPECT_EQ(sample.m_C5Rate, 44100u) << c.compression;
        // Must hold before the frame is read below. Even the 8-bit u-law case is read as 16-bit,
        // since it is expanded on import.
        ASSERT_EQ(sample.m_Length, 1u) << c.compression;
        EXPECT_EQ(sample.GetSample16()[0], c.first) << c.compression;
        EXPECT_EQ(song->GetSampleName(1), "Bell");
    }
    // The same mantissa with an exponent one lower is half the rate: 44100 / 2 = 22050.
    const FileBytes rate22 = Form("AIFF", FileBytes()
                                              .IffChunk("COMM", Comm(1, 1, 8, 0x400D, 0xAC44000000000000))
                                              .IffChunk("SSND", Ssnd(FileBytes().U8(0))));
    SongBuilder song(MOD_TYPE_IT);
    EXPECT_EQ(Import(song, rate22).m_C5Rate, 22050u);
}

TEST(ReadAIFFSample, LoopsNeedTheirMarkers)
{
    FileBytes data;
    for (int i = 0; i < 100; i++)
        data.U8(i);
    // Key and velocity ranges and the gain come first, then two loops of three words each: play
    // mode, begin marker, end marker. The loops hold marker ids, not positions.
    FileBytes inst;
    inst.U8(60).U8(0).U8(0).U8(127).U8(0).U8(127).U16BE(0);
    inst.U16BE(1).U16BE(1).U16BE(2); // sustain: forward between markers 1 and 2
    inst.U16BE(2).U16BE(3).U16BE(9); // release: ping-pong to marker 9, which does not exist
    // Three markers of id, position and Pascal name. Count byte and text together are padded to an
    // even size: "a" needs no padding, the empty name and "bc" take one zero byte. A reader that
    // ignored the padding would misread the markers that follow.
    FileBytes mark;
    mark.U16BE(3)
        .U16BE(1)
        .U32BE(10)
        .U8(1)
        .Text("a")
        .U16BE(2)
        .U32BE(50)
        .U8(0)
        .U8(0)
        .U16BE(3)
        .U32BE(20)
        .U8(2)
        .Text("bc")
        .U8(0);
    // Without MARK the ids in INST lead nowhere, so the sustain loop has to vanish as well, while
    // the rest of the sample still loads.
    for (const bool withMarkers : {true, false})
    {
        FileBytes chunks;
        // 0xFA00 is 64000, and the exponent 0x400B is three below 0x400E, so the rate is 64000 / 8
        // = 8000.
        chunks.IffChunk("COMM", Comm(1, 100, 8, 0x400B, 0xFA00000000000000)).IffChunk("SSND", Ssnd(data));
        chunks.IffChunk("INST", inst);
        if (withMarkers)
            chunks.IffChunk("MARK", mark);
        SongBuilder song(MOD_TYPE_IT);
        const Sample &sample = Import(song, Form("AIFF", chunks));
        EXPECT_EQ(sample.m_C5Rate, 8000u);
        // Off in both rounds: the release loop's end marker 9 is missing even when MARK is there.
        EXPECT_FALSE(sample.m_Flags & SampleFlag::Loop);
        EXPECT_EQ(bool(sample.m_Flags & SampleFlag::SustainLoop), withMarkers);
        if (withMarkers)
        {
            EXPECT_EQ(sample.m_SustainStart, 10u);
            EXPECT_EQ(sample.m_SustainEnd, 50u);
        }
    }
}

TEST(ReadIFFSample, OneShotAndRepeatParts)
{
    struct Case
    {
        std::string type;
        // These count bytes, while the expected loop counts frames. In the 16SV row 2000 and 1000
        // bytes become a loop from frame 1000 to 1500. In the first row the repeat part of 2 fits
        // inside the body, but is too short to count as a loop.
        uint32_t oneShot, repeat, body;
        bool loop;
        uint32_t loopStart, loopEnd;
    } cases[] = {
        {"8SVX", 1000, 2, 1500, false, 0, 0},
        {"8SVX", 1000, 500, 1500, true, 1000, 1500},
        {"16SV", 2000, 1000, 4000, true, 1000, 1500},
    };
    for (const Case &c : cases)
    {
        FileBytes body;
        // The first two bytes make the 16-bit frame 0x1234; read in the wrong order they would
        // give 0x3412.
        for (uint32_t i = 0; i < c.body; i++)
            body.U8(i == 0 ? 0x12 : (i == 1 ? 0x34 : 0));
        const FileBytes file = Form(c.type, FileBytes()
                                                .IffChunk("VHDR", Vhdr(c.oneShot, c.repeat))
                                                .IffChunk("NAME", FileBytes().Text("Voice"))
                                                .IffChunk("BODY", body));
        SongBuilder song(MOD_TYPE_IT);
        const Sample &sample = Import(song, file);
        const bool sixteen = c.type == "16SV";
        EXPECT_EQ(sample.m_Length, c.body / (sixteen ? 2 : 1));
        EXPECT_EQ(bool(sample.m_Flags & SampleFlag::Loop), c.loop) << c.repeat;
        if (c.loop)
        {
            EXPECT_EQ(sample.m_LoopStart, c.loopStart);
            EXPECT_EQ(sample.m_LoopEnd, c.loopEnd);
        }
        if (sixteen)
        {
            EXPECT_EQ(sample.GetSample16()[0], 0x1234); // big-endian, like the rest of the file
        }
        // The header's half volume, 0x8000 of 0x10000, on a scale where 256 is full.
        EXPECT_EQ(sample.m_Volume, 128u);
        EXPECT_EQ(song->GetSampleName(1), "Voice");
    }
    // A BODY size of 0 means the rest of the file.
    FileBytes file = Form("8SVX", FileBytes().IffChunk("VHDR", Vhdr(0, 0, 0)));
    // Added after Form has worked out its size, so the FORM size covers VHDR alone. The reader has
    // to find this chunk and its 300 bytes by the real end of the file.
    file.Text("BODY").U32BE(0).Zeros(300);
    SongBuilder song(MOD_TYPE_IT);
    const Sample &sample = Import(song, file);
    EXPECT_EQ(sample.m_Length, 300u);
    // A rate of 0 in the header is replaced by this default.
    EXPECT_EQ(sample.m_C5Rate, 22050u);
}

TEST(ReadIFFSample, StereoHoldsTheLeftHalfThenTheRightHalf)
{
    // 300 frames a channel, the loop over the last 100 of them.
    struct Case
    {
        // The channel chunk's values: 2 is left, 4 is right, and 6 is both. Only 6 splits the body
        // into halves; the other two leave it as 600 mono frames.
        uint32_t chan;
        bool stereo;
    } cases[] = {{6, true}, {2, false}, {4, false}};
    for (const Case &c : cases)
    {
        FileBytes body;
        // The second half negates the first, so a swapped or shifted channel shows: byte 250 holds
        // 50 and byte 550 holds -50.
        for (uint32_t i = 0; i < 600; i++)
            body.U8(i < 300 ? static_cast<uint8_t>(i % 100) : static_cast<uint8_t>(-int(i % 100)));
        const FileBytes file = Form("8SVX", FileBytes()
                                                .IffChunk("VHDR", Vhdr(200, 100))
                                                .IffChunk("CHAN", FileBytes().U32BE(c.chan))
                                                .IffChunk("BODY", body));
        SongBuilder song(MOD_TYPE_IT);
        const Sample &sample = Import(song, file);
        EXPECT_EQ(bool(sample.m_Flags & SampleFlag::Stereo), c.stereo) << c.chan;
        ASSERT_EQ(sample.m_Length, c.stereo ? 300u : 600u) << c.chan;
        EXPECT_TRUE(sample.m_Flags & SampleFlag::Loop);
        // Positions count frames of one channel, so the one-shot part of 200 and the repeat of 100
        // give the same loop for stereo and mono.
        EXPECT_EQ(sample.m_LoopStart, 200u);
        EXPECT_EQ(sample.m_LoopEnd, 300u);
        if (c.stereo)
        {
            // The halves end up interleaved, left at 2f and right at 2f + 1. For frame 250 these
            // are items 500 and 501, with the values 50 and -50.
            for (uint32_t f = 0; f < 300; f++)
            {
                ASSERT_EQ(sample.GetSample8()[2 * f], int8_t(f % 100)) << f;
                ASSERT_EQ(sample.GetSample8()[2 * f + 1], int8_t(-int((f + 300) % 100))) << f;
            }
        }
    }
}

TEST(ReadAUSample, AnnotationsBecomeTags)
{
    struct Case
    {
        // A line without a key belongs to the tag above it, line break included, which is why
        // "second line" ends up inside the artist's brackets. Text before any tag gives no name.
        std::string annotation, name;
    } cases[] = {
        {"title=Song\nartist=Me\nsecond line", "Song (by Me\nsecond line)"},
        {"TITLE=Loud\r\n=continued\r\nkey space=x", ""}, // no artist; the other lines go on with the title
        {"Just a sentence.\n", ""},
        {"", ""},
    };
    for (const Case &c : cases)
    {
        SongBuilder song(MOD_TYPE_IT);
        const Sample &sample = Import(song, AU(true, 3, c.annotation, FileBytes().U16BE(0x0102).U16BE(0x0304)));
        EXPECT_EQ(sample.m_Length, 2u);
        EXPECT_EQ(sample.GetSample16()[0], 0x0102);
        // Keys match in either case and CRLF becomes a line feed. Neither an empty key
        // ("=continued") nor one with a space ("key space") starts a new tag, so both lines stay
        // in the title.
        if (c.annotation.rfind("TITLE", 0) == 0)
            EXPECT_EQ(song->GetSampleName(1), "Loud\n=continued\nkey space=x");
        else
            EXPECT_EQ(song->GetSampleName(1), c.name.substr(0, 31)) << c.annotation;
    }
    // Reversed magic: little-endian values; an unknown data size takes what is there.
    SongBuilder song(MOD_TYPE_IT);
    const Sample &sample = Import(song, AU(false, 3, "", FileBytes().U16(0x0102).U16(0x0304).U16(0x0506)));
    EXPECT_EQ(sample.m_Length, 3u);
    EXPECT_EQ(sample.GetSample16()[2], 0x0506);
    // The header is otherwise well formed, so the encoding is what gets refused. The AU reader is
    // called directly, which keeps the other readers of the chain out of the result.
    const FileBytes badEncoding = AU(true, 23, "", FileBytes().Zeros(4));
    zik::FileCursor cursor = badEncoding.Cursor();
    EXPECT_FALSE(song->ReadAUSample(2, cursor));
}
