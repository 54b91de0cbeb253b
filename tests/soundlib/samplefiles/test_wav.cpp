// WAV files in and out: the parser's reading of formats, lengths and sampler metadata, the IMA ADPCM decoder, the
// chunk writer's layout and the sample export read back through the import chain.

#include "soundlib/load/ChunkList.h"
#include "soundlib/samplefiles/SampleFileCommon.h"
#include "soundlib/samplefiles/WavChunkWriter.h"
#include "soundlib/samplefiles/WavFileParser.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/samplefiles/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <sstream>
#include <vector>

namespace
{

// The ramp gives each frame its own value: frame 99 holds 9900. From frame 328 on (32800) the
// values would exceed the signed 16-bit range.
FileBytes PCM16Mono(uint32_t frames)
{
    FileBytes data;
    for (uint32_t i = 0; i < frames; i++)
        data.U16(i * 100);
    return data;
}

// Builds the body of a "smpl" chunk: nine 32-bit fields, 36 bytes in all, then 24 bytes for each
// loop given as type, start and end. The end is inclusive, so {0, 10, 99} covers frames 10 to 99.
// The unity note lies at offset 12 and the loop count at offset 28, where the writer tests further
// down look for them.
FileBytes Smpl(std::vector<std::array<uint32_t, 3>> loops, uint32_t unityNote = 60)
{
    FileBytes body;
    body.U32(0).U32(0).U32(22675).U32(unityNote).U32(0).U32(0).U32(0).U32(uint32_t(loops.size())).U32(0);
    for (const auto &[type, start, end] : loops)
        body.U32(0).U32(type).U32(start).U32(end).U32(0).U32(0);
    return body;
}

// Builds the body of a "LIST" chunk. The NUL belongs to the text and counts in the entry's length.
// Without entries the body is just the four bytes "INFO".
FileBytes InfoList(const std::vector<std::pair<std::string, std::string>> &entries)
{
    FileBytes list;
    list.Text("INFO");
    for (const auto &[id, text] : entries)
        list.RiffChunk(id, FileBytes().Text(text).U8(0));
    return list;
}

// A 16-bit mono sample of 100 frames with the given extra chunks.
FileBytes Wav100(const FileBytes &extra)
{
    FileBytes chunks;
    chunks.RiffChunk("fmt ", WavFormat16(1, 1, 22050, 16, 2)).RiffChunk("data", PCM16Mono(100)).Bytes(extra);
    return RiffWave(chunks);
}

// Lists the chunks of a written file. The 12 bytes skipped are "RIFF", the size and "WAVE"; chunks
// start at even offsets, hence the alignment of 2. The cursor is made from pointers into the
// string, so callers keep that string in a variable while they read the chunks.
ChunkList ChunksOf(const std::string &file)
{
    zik::FileCursor cursor(file.data(), file.data() + file.size());
    cursor.Seek(12);
    return ReadChunkList(cursor, ChunkLengthOrder::LittleEndian, 2);
}

// Uses EXPECT because a fatal assertion returns without a value, which does not compile in a
// function returning a string. After a failed save the caller gets whatever reached the stream.
std::string SaveWav(CSoundFile &song, SAMPLEINDEX slot)
{
    std::ostringstream out;
    EXPECT_TRUE(song.SaveWAVSample(slot, out));
    return out.str();
}

} // namespace

TEST(WavFileParser, HeadersAndLengths)
{
    // The form type is in lower case under an outer "RIFF": it is accepted and does not by itself
    // make the file a DLS wave. The 40 data bytes hold frames of 2 channels with 2 bytes each, so
    // 10 frames; the stored block align cannot serve as divisor.
    const FileBytes stereo = RiffWave(
        FileBytes().RiffChunk("fmt ", WavFormat16(1, 2, 44100, 16, 0)).RiffChunk("data", FileBytes().Zeros(40)), "RIFF",
        "wave");
    const WavFileParser wav(stereo.Cursor());
    ASSERT_TRUE(wav.IsValid());
    EXPECT_EQ(wav.GetSampleLength(), 10u); // block align 0: the 4-byte frame size decides
    EXPECT_FALSE(wav.IsDLS());

    const FileBytes foreign = RiffWave(FileBytes().RiffChunk("fmt ", WavFormat16(1, 1, 8000, 8, 1)), "RIFF", "AVI ");
    EXPECT_FALSE(WavFileParser(foreign.Cursor()).IsValid());
    // Fourteen bytes end just before the bits-per-sample field. The "data" chunk is present, so
    // the short format is what gets the file refused.
    const FileBytes shortFormat =
        RiffWave(FileBytes().RiffChunk("fmt ", FileBytes().Zeros(14)).RiffChunk("data", FileBytes().Zeros(4)));
    EXPECT_FALSE(WavFileParser(shortFormat.Cursor()).IsValid());
    const FileBytes noData = RiffWave(FileBytes().RiffChunk("fmt ", WavFormat16(1, 1, 8000, 8, 1)));
    EXPECT_FALSE(WavFileParser(noData.Cursor()).IsValid());
}

// The audio bytes lie at offsets 44 to 46 and the next chunk header starts at 47. A reader that
// skips to the even offset 48 lands inside "smpl" and loses the loop, so a loop in the result
// shows that the chunks were found without alignment.
TEST(WavFileParser, OddDataChunkWithoutPadIsReadAgainUnaligned)
{
    FileBytes chunks;
    chunks.RiffChunk("fmt ", WavFormat16(1, 1, 8000, 8, 1));
    chunks.Text("data").U32(3).U8(1).U8(2).U8(3); // no pad byte: read aligned, "smpl" turns into nonsense
    chunks.RiffChunk("smpl", Smpl({{0, 0, 1}}));
    const FileBytes file = RiffWave(chunks);
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor cursor = file.Cursor();
    ASSERT_TRUE(song->ReadWAVSample(1, cursor));
    EXPECT_EQ(song->m_Samples[1].m_Length, 3u);
    EXPECT_TRUE(song->m_Samples[1].m_Flags & SampleFlag::Loop);
    EXPECT_EQ(song->m_Samples[1].m_LoopEnd, 2u);
}

// The code page decides how the bytes of the INFO texts become characters. A "CSET" chunk has
// priority; without one the software name in "ISFT" counts, and here Quaviro 1.27 selects
// Windows-1252 while the other rows get ISO 8859-1, 28591.
TEST(WavFileParser, CodePageOfTheTexts)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> info;
        // An empty string leaves the "CSET" chunk out. The one row that has it stores E9 FD in
        // little-endian order, which is 0xFDE9 or 65001, UTF-8, and overrides the 1252 its
        // software name would give. The length is passed explicitly because the string contains
        // NULs.
        std::string cset;
        uint16_t codePage;
    } cases[] = {
        {{{"ISFT", "Quaviro 1.27.00.00"}}, "", 1252},
        {{{"ISFT", "Quaviro 1.28.00.02"}}, "", 28591},
        {{{"ISFT", "Quaviro"}}, "", 28591},
        {{{"ISFT", "Other 1.00"}}, "", 28591},
        {{{"ISFT", "Quaviro 1.27.00.00"}}, std::string("\xE9\xFD\0\0", 4), 65001},
        {{}, "", 28591},
    };
    for (const Case &c : cases)
    {
        FileBytes extra;
        extra.RiffChunk("LIST", InfoList(c.info));
        if (!c.cset.empty())
            extra.RiffChunk("CSET", FileBytes().Text(c.cset));
        const FileBytes file = Wav100(extra);
        const WavFileParser wav(file.Cursor());
        EXPECT_EQ(wav.GetCodePage(), c.codePage) << (c.info.empty() ? "" : c.info[0].second);
    }
}

// A single loop becomes the normal loop; of two, the first is the sustain loop and the second the
// normal one. Ends are inclusive in the file and exclusive in the sample, so 99 becomes 100, and
// 50 and 80 become 51 and 81. The row with the Zumbrel name is the exception: its 99 is taken as
// it stands.
TEST(ReadWAVSample, LoopsFromSmpl)
{
    struct Case
    {
        std::vector<std::array<uint32_t, 3>> loops;
        std::string software;
        uint32_t loopStart, loopEnd, sustainStart, sustainEnd;
        uint16_t flags;
    } cases[] = {
        {{{0, 10, 99}}, "", 10, 100, 0, 0, SampleFlag::Loop},
        {{{0, 10, 99}}, "Zumbrel Tracker 2", 10, 99, 0, 0, SampleFlag::Loop},
        {{{1, 5, 50}, {0, 60, 80}},
         "",
         60,
         81,
         5,
         51,
         SampleFlag::Loop | SampleFlag::SustainLoop | SampleFlag::PingPongSustain},
        {{{0, 10, 0}}, "", 0, 0, 0, 0, 0},    // an end of 0 sets nothing
        {{{0, 500, 900}}, "", 0, 0, 0, 0, 0}, // beyond the sample: clamped away
    };
    for (const Case &c : cases)
    {
        FileBytes extra;
        // The unity note 69 is stored in the sample one higher, hence the root note 70 checked at
        // the end.
        extra.RiffChunk("smpl", Smpl(c.loops, 69));
        if (!c.software.empty())
            extra.RiffChunk("LIST", InfoList({{"ISFT", c.software}}));
        const FileBytes file = Wav100(extra);
        SongBuilder song(MOD_TYPE_IT);
        zik::FileCursor cursor = file.Cursor();
        ASSERT_TRUE(song->ReadWAVSample(1, cursor));
        const Sample &sample = song->m_Samples[1];
        EXPECT_EQ(sample.m_Length, 100u);
        EXPECT_EQ(sample.m_Flags & (SampleFlag::Loop | SampleFlag::SustainLoop | SampleFlag::PingPongLoop |
                                    SampleFlag::PingPongSustain),
                  c.flags);
        if (c.flags & SampleFlag::Loop)
        {
            EXPECT_EQ(sample.m_LoopStart, c.loopStart);
            EXPECT_EQ(sample.m_LoopEnd, c.loopEnd);
        }
        if (c.flags & SampleFlag::SustainLoop)
        {
            EXPECT_EQ(sample.m_SustainStart, c.sustainStart);
            EXPECT_EQ(sample.m_SustainEnd, c.sustainEnd);
        }
        EXPECT_EQ(sample.m_RootNote, 70);
    }
}

// Runs once with more cue points than the nine slots and once with fewer. Of twelve, the first
// nine are kept; of three, the remaining slots keep their defaults, so slot 3 still holds 2048 * 4
// = 8192.
TEST(ReadWAVSample, CuePointsNamesAndExtraSettings)
{
    for (const uint32_t count : {12u, 3u})
    {
        FileBytes cue;
        cue.U32(count);
        // A record has six 32-bit fields. The position is taken from the second; the last three
        // are 0 here, so a reader using one of those would find 0 in place of 10, 20 and 30.
        for (uint32_t i = 0; i < count; i++)
            cue.U32(i).U32(10 * (i + 1)).Text("data").U32(0).U32(0).U32(0);
        FileBytes xtra;
        // After the flags come panning, volume and global volume. Panning 300 is out of range and
        // arrives as 256, while 128 and 32 arrive unchanged. Of the four single bytes the third is
        // the vibrato depth. The names fill fixed fields of 32 and 22 bytes.
        xtra.U32(0x20)
            .U16(300)
            .U16(128)
            .U16(32)
            .U16(0)
            .U8(1)
            .U8(2)
            .U8(3)
            .U8(4)
            .Field("Inner name", 32)
            .Field("file.wav", 22);
        FileBytes extra;
        extra.RiffChunk("cue ", cue).RiffChunk("LIST", InfoList({{"INAM", "Outer name"}})).RiffChunk("xtra", xtra);
        const FileBytes file = Wav100(extra);
        SongBuilder song(MOD_TYPE_IT);
        zik::FileCursor cursor = file.Cursor();
        ASSERT_TRUE(song->ImportSampleFile(2, cursor, false, true));
        EXPECT_EQ(song->GetNumSamples(), 2u);
        const Sample &sample = song->m_Samples[2];
        for (uint32_t i = 0; i < 9; i++)
            EXPECT_EQ(sample.m_CuePoints[i], i < count ? 10 * (i + 1) : 2048 * (i + 1)) << count << " " << i;
        // The name in "xtra" is our own and wins over the INFO title.
        EXPECT_EQ(song->GetSampleName(2), "Inner name");
        EXPECT_EQ(std::string(sample.m_FileName), "file.wav");
        EXPECT_TRUE(sample.m_Flags & SampleFlag::Panning);
        EXPECT_EQ(sample.m_Panning, 256u);
        EXPECT_EQ(sample.m_Volume, 128u);
        EXPECT_EQ(sample.m_GlobalVolume, 32u);
        EXPECT_EQ(sample.m_VibratoDepth, 3u);
    }
}

// The wave has "LIST" as its outer id in place of "RIFF". Its title goes in full into the sample
// name and, cut to 21 characters, into the file name. The "wsmp" body is handed back through the
// caller's cursor.
TEST(ReadWAVSample, BankWaveGetsItsNameAsFileName)
{
    FileBytes chunks;
    chunks.RiffChunk("fmt ", WavFormat16(1, 1, 22050, 8, 1)).RiffChunk("data", FileBytes().Zeros(10));
    chunks.RiffChunk("LIST", InfoList({{"INAM", "A wave from a bank, long name"}}));
    chunks.RiffChunk("wsmp", FileBytes().U32(20).U16(60));
    const FileBytes file = RiffWave(chunks, "LIST", "wave");
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor cursor = file.Cursor();
    zik::FileCursor wsmp;
    ASSERT_TRUE(song->ReadWAVSample(1, cursor, false, &wsmp));
    EXPECT_EQ(song->GetSampleName(1), "A wave from a bank, long name");
    EXPECT_EQ(std::string(song->m_Samples[1].m_FileName), "A wave from a bank, l");
    EXPECT_EQ(wsmp.GetLength(), 6u);
}

TEST(ReadWAVSample, SampleFormats)
{
    struct Case
    {
        const char *what;
        FileBytes fmt;
        FileBytes data;
        uint16_t flags;
        // Expected on the scale of the stored width. The bytes 56 34 12 are the 24-bit number
        // 0x123456, of which the upper 16 bits remain; 0.5 of a full scale of 32768 is 16384.
        int16_t first;
    };
    // The tag says integer PCM with 32 bits, yet the extension with the value 1 makes the data
    // floating point on a 16-bit scale: 16384.0 stays 16384 and is not clipped at 1.0.
    FileBytes scaledFloat = WavFormat16(1, 1, 8000, 32, 4);
    scaledFloat.U16(2).U16(1);
    // In the extensible form the real format is the first word of the 16-byte subformat: 1 for
    // integers, 3 for the floats below. The other 14 bytes are zero here, so that word has to be
    // enough.
    FileBytes extensible24 = WavFormat16(0xFFFE, 1, 8000, 24, 3);
    extensible24.U16(22).U16(24).U32(4).U16(1).Zeros(14);
    FileBytes extensibleFloat = WavFormat16(0xFFFE, 1, 8000, 32, 4);
    extensibleFloat.U16(22).U16(32).U32(4).U16(3).Zeros(14);
    // The row with 24 bits in 4 bytes holds a float too: 0x4A000000 is 2^21, a quarter of full
    // scale, and a quarter of 32768 is 8192. The 8-bit value 0xC0 is 192, and 192 - 128 = 64.
    const Case cases[] = {
        {"scaled float", scaledFloat, FileBytes().U32(0x46800000), SampleFlag::SixteenBit, 16384}, // 16384.0f
        {"24-bit extensible", extensible24, FileBytes().U8(0x56).U8(0x34).U8(0x12), SampleFlag::SixteenBit, 0x1234},
        {"extensible float", extensibleFloat, FileBytes().U32(0x3F000000), SampleFlag::SixteenBit, 16384}, // 0.5f
        {"24 bits in 4 bytes", WavFormat16(1, 1, 8000, 24, 4), FileBytes().U32(0x4A000000), SampleFlag::SixteenBit,
         8192},                                                                  // 2^21 of a full scale of 2^23
        {"8-bit", WavFormat16(1, 1, 8000, 8, 1), FileBytes().U8(0xC0), 0, 0x40}, // unsigned
        {"mu-law", WavFormat16(7, 1, 8000, 8, 1), FileBytes().U8(0xFF), SampleFlag::SixteenBit, 0},
    };
    for (const Case &c : cases)
    {
        const FileBytes file = RiffWave(FileBytes().RiffChunk("fmt ", c.fmt).RiffChunk("data", c.data));
        SongBuilder song(MOD_TYPE_IT);
        zik::FileCursor cursor = file.Cursor();
        ASSERT_TRUE(song->ReadWAVSample(1, cursor)) << c.what;
        const Sample &sample = song->m_Samples[1];
        ASSERT_EQ(sample.m_Length, 1u) << c.what;
        EXPECT_EQ(sample.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo), c.flags) << c.what;
        const int first = (sample.m_Flags & SampleFlag::SixteenBit) ? sample.GetSample16()[0] : sample.GetSample8()[0];
        EXPECT_EQ(first, c.first) << c.what;
    }
}

// An unreadable format has to be turned down before the slot is touched. The old sample of 50
// frames shows this: clearing the slot too early would lose its length or its data.
TEST(ReadWAVSample, RefusedFilesLeaveTheSlotAlone)
{
    const FileBytes fmts[] = {
        WavFormat16(1, 3, 8000, 8, 3),  // three channels
        WavFormat16(1, 1, 8000, 0, 1),  // no bits
        WavFormat16(1, 1, 8000, 65, 9), // too many
        WavFormat16(2, 1, 8000, 4, 1),  // MS ADPCM
    };
    for (const FileBytes &fmt : fmts)
    {
        const FileBytes file = RiffWave(FileBytes().RiffChunk("fmt ", fmt).RiffChunk("data", FileBytes().Zeros(8)));
        SongBuilder song(MOD_TYPE_IT);
        song.AddSample(1, 50);
        zik::FileCursor cursor = file.Cursor();
        EXPECT_FALSE(song->ReadWAVSample(1, cursor));
        EXPECT_EQ(song->m_Samples[1].m_Length, 50u);
        EXPECT_TRUE(song->m_Samples[1].HasData());
    }
    // MP3 data is handed on; without a decoder the slot ends empty and the file is refused.
    const FileBytes mp3 = RiffWave(
        FileBytes().RiffChunk("fmt ", WavFormat16(0x55, 1, 8000, 0, 1)).RiffChunk("data", FileBytes().Zeros(8)));
    SongBuilder song(MOD_TYPE_IT);
    song.AddSample(1, 50);
    zik::FileCursor cursor = mp3.Cursor();
    EXPECT_FALSE(song->ReadWAVSample(1, cursor));
    EXPECT_FALSE(song->m_Samples[1].HasData());
}

TEST(DecodeIMAADPCM, StepIndexIsClampedAndNibblesRunLowFirst)
{
    // One mono block of 8 bytes: header (predictor 5, index), then 4 bytes = 8 values after the header's own.
    auto decode = [](uint8_t index)
    {
        // With the low half of each byte first, the four data bytes give the codes 7, 0, 0, 0, 15,
        // 0, 0, 8. Together with the header's value that fills the nine frames requested.
        FileBytes block;
        block.U16(5).U8(index).U8(0).U8(0x07).U8(0x00).U8(0x0F).U8(0x80);
        zik::FileCursor cursor = block.Cursor();
        std::vector<int16_t> out(9, 1234);
        EXPECT_TRUE(DecodeIMAADPCM(8, 1, cursor, out.data(), 9));
        return out;
    };
    // Index 120 lies outside the 89 steps and must act like 88, the last one. There code 7 adds
    // 4095 + 32767 + 16383 + 8191 = 61436, and the sum with 5 is limited to 32767.
    const std::vector<int16_t> clamped = decode(120);
    EXPECT_EQ(clamped, decode(88));
    EXPECT_EQ(clamped[0], 5);     // the header's sample
    EXPECT_EQ(clamped[1], 32767); // 7 at the largest step: diff 32767 * 7/8 ...
    // The step at index 0 is 7 and the parts are 0 + 1 + 3 + 7 = 11. With the high half first,
    // code 0 would add nothing and leave 5.
    EXPECT_EQ(decode(0)[1], 16);  // 5 + 7 >> 3 + 7 >> 2 + 7 >> 1 + 7
    int16_t out[4];
    zik::FileCursor none;
    EXPECT_FALSE(DecodeIMAADPCM(3, 1, none, out, 4)); // a block that cannot hold its header
}

namespace
{
// IMA ADPCM as the format defines it, written out here step by step so that the reader is checked against the
// definition and not against itself.
struct ImaReference
{
    // The state carried from one code to the next, started from a block header. The index must
    // already be within 0 to 88, since Step() looks up the step before limiting it.
    int predictor = 0, index = 0;
    int Step(int code)
    {
        static const int steps[89] = {
            7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
            31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
            130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
            544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
            2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
            9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
        static const int indexChange[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
        const int step = steps[index];
        // An eighth of the step is added whatever the code. Each part is shifted down separately
        // and loses its own fraction: step 7 with code 7 gives 11, whereas 7 * 15 / 8 in one go
        // would give 13.
        int difference = step >> 3;
        if (code & 4)
            difference += step;
        if (code & 2)
            difference += step >> 1;
        if (code & 1)
            difference += step >> 2;
        predictor += (code & 8) ? -difference : difference;
        predictor = std::min(32767, std::max(-32768, predictor));
        index = std::min(88, std::max(0, index + indexChange[code]));
        return predictor;
    }
};
} // namespace

// Random codes go through the reference and the reader, and both must agree on each frame. A block
// yields its header value and two values from each of 252 bytes: 1 + 504 = 505.
TEST(ReadWAVSample, IMAADPCMBlocksStartWithTheirHeaderSample)
{
    // Three mono blocks of 256 bytes (505 frames each, as a common tool writes them) and "fact" saying 1515.
    std::mt19937 random(5);
    FileBytes data;
    std::vector<int16_t> expected;
    for (int block = 0; block < 3; block++)
    {
        // The blocks start at -12000, -3000 and 6000 with indexes 3, 23 and 43, so state carried
        // over from the previous block would show at the next header.
        const int16_t first = static_cast<int16_t>(block * 9000 - 12000);
        const uint8_t index = static_cast<uint8_t>(block * 20 + 3);
        data.U16(static_cast<uint16_t>(first)).U8(index).U8(0);
        ImaReference reference{first, index};
        expected.push_back(first);
        for (int byte = 0; byte < 252; byte++)
        {
            const uint8_t value = static_cast<uint8_t>(random());
            data.U8(value);
            expected.push_back(static_cast<int16_t>(reference.Step(value & 0x0F)));
            expected.push_back(static_cast<int16_t>(reference.Step(value >> 4)));
        }
    }
    ASSERT_EQ(expected.size(), 1515u);
    FileBytes fmt = WavFormat16(0x11, 1, 22050, 4, 256);
    fmt.U16(2).U16(505);
    FileBytes chunks;
    chunks.RiffChunk("fmt ", fmt).RiffChunk("fact", FileBytes().U32(1515)).RiffChunk("data", data);
    const FileBytes file = RiffWave(chunks);
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor cursor = file.Cursor();
    ASSERT_TRUE(song->ReadWAVSample(1, cursor));
    const Sample &sample = song->m_Samples[1];
    ASSERT_EQ(sample.m_Length, 1515u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sample.GetSample16()));
    for (uint32_t block = 0; block < 3; block++)
        EXPECT_EQ(sample.GetSample16()[block * 505], expected[block * 505]) << block;

    // Stereo: each channel's header sample is its first frame; the groups of 4 bytes alternate.
    FileBytes stereoData;
    // A stereo block starts with two 4-byte headers, left then right, followed by 4 bytes of codes
    // for each channel: 16 bytes. Eight codes and the header value make 9 frames.
    stereoData.U16(100).U8(0).U8(0).U16(static_cast<uint16_t>(-100)).U8(0).U8(0);
    // Code 1 goes to the left channel; code 9, the same with the sign bit, to the right. At step 7
    // left climbs from 101 to 108 and right falls from -101 to -108, so swapped groups would stand
    // out.
    stereoData.U8(0x11).U8(0x11).U8(0x11).U8(0x11).U8(0x99).U8(0x99).U8(0x99).U8(0x99);
    FileBytes stereoFmt = WavFormat16(0x11, 2, 22050, 4, 16);
    stereoFmt.U16(2).U16(9);
    FileBytes stereoChunks;
    stereoChunks.RiffChunk("fmt ", stereoFmt).RiffChunk("data", stereoData);
    const FileBytes stereoFile = RiffWave(stereoChunks);
    zik::FileCursor stereoCursor = stereoFile.Cursor();
    ASSERT_TRUE(song->ReadWAVSample(2, stereoCursor));
    const Sample &stereo = song->m_Samples[2];
    ASSERT_EQ(stereo.m_Length, 9u);
    ImaReference left{100, 0}, right{-100, 0};
    EXPECT_EQ(stereo.GetSample16()[0], 100);
    EXPECT_EQ(stereo.GetSample16()[1], -100);
    for (uint32_t f = 1; f < 9; f++)
    {
        EXPECT_EQ(stereo.GetSample16()[2 * f], left.Step(1)) << f;
        EXPECT_EQ(stereo.GetSample16()[2 * f + 1], right.Step(9)) << f;
    }
}

TEST(ReadWAVSample, IMAADPCMLengthIsCappedByTheData)
{
    // "fact" claims 0x0FFFFFFF frames; two 36-byte blocks hold 65 frames each.
    FileBytes fmt = WavFormat16(0x11, 1, 8000, 4, 36);
    fmt.U16(2).U16(65);
    FileBytes chunks;
    chunks.RiffChunk("fmt ", fmt)
        .RiffChunk("fact", FileBytes().U32(0x0FFFFFFF))
        .RiffChunk("data", FileBytes().Zeros(72));
    const FileBytes file = RiffWave(chunks);
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor cursor = file.Cursor();
    ASSERT_TRUE(song->ReadWAVSample(1, cursor));
    // Each block gives 1 + (36 - 4) * 2 = 65 frames. Taking the length from "fact" would mean
    // about half a gigabyte of 16-bit samples for 72 bytes of data.
    EXPECT_EQ(song->m_Samples[1].m_Length, 130u);
    EXPECT_TRUE(song->m_Samples[1].m_Flags & SampleFlag::SixteenBit);
}

// First a sample is saved through the song and checked at fixed offsets. Then the writer runs
// alone with four kinds of output, which must all report the same size.
TEST(WavChunkWriter, DataPaddingDryRunAndMemoryBlock)
{
    SongBuilder song(MOD_TYPE_IT);
    Sample &sample = song.AddSample(1, 3);
    sample.GetSample8()[0] = -128;
    song->SetSampleName(1, "Three");
    const std::string file = SaveWav(song.Song(), 1);
    const ChunkList chunks = ChunksOf(file);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].header.id, MagicLE("fmt "));
    EXPECT_EQ(chunks[1].header.id, MagicLE("data"));
    EXPECT_EQ(chunks[1].header.length, 3u);
    // The data starts at 12 + 24 + 8; its pad byte follows the three values, and "xtra" comes at an even offset.
    EXPECT_EQ(uint8_t(file[44]), 0x00); // -128 as unsigned
    EXPECT_EQ(uint8_t(file[47]), 0);
    EXPECT_EQ(file.substr(48, 4), "xtra");
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(std::size_t(uint8_t(file[4]) | (uint8_t(file[5]) << 8)), file.size() - 8);

    // The same writes without an output give the size; into a memory block the same bytes.
    auto writeAll = [&](WavChunkWriter &writer)
    {
        // Offsets 0 to 11 are left free for the file header, so the first chunk starts at 12.
        // Finalize() comes last because it returns the total size.
        writer.Seek(12);
        writer.WriteFmtChunk(22050, 8, 1, 1);
        writer.StartChunk(MagicLE("data"));
        writer.Write("abc", 3);
        writer.WriteExtraInformation(sample, MOD_TYPE_IT, "Three");
        MetadataTags tags;
        tags.SetEncoder();
        writer.WriteMetatags(tags);
        return writer.Finalize();
    };
    std::ostringstream out;
    WavChunkWriter streamWriter(&out);
    const uint32_t size = writeAll(streamWriter);
    WavChunkWriter dryRun;
    EXPECT_EQ(writeAll(dryRun), size);
    EXPECT_EQ(out.str().size(), size);
    std::vector<std::byte> block(size);
    WavChunkWriter blockWriter{std::span<std::byte>(block)};
    EXPECT_EQ(writeAll(blockWriter), size);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(block.data()), size), out.str());
    std::vector<std::byte> small(20);
    WavChunkWriter smallWriter{std::span<std::byte>(small)};
    // The position moves on even when nothing is stored, so the returned size does not tell
    // whether the block was large enough; a caller has to compare it with the block's size.
    EXPECT_EQ(writeAll(smallWriter), size); // writes that do not fit are dropped, the size is still right
}

TEST(WavChunkWriter, FormatChunks)
{
    for (const uint16_t channels : {2, 4})
    {
        std::ostringstream out;
        {
            // The writer ends with this inner scope, before the stream is read. Finalize() is not
            // called here, yet the chunk and its length must be complete by then.
            WavChunkWriter writer(&out);
            writer.Seek(12);
            writer.WriteFmtChunk(48000, 16, channels, 1);
        }
        const std::string file = out.str();
        const ChunkList chunks = ChunksOf(file);
        ASSERT_EQ(chunks.size(), 1u);
        zik::FileCursor fmt = chunks[0].data;
        EXPECT_EQ(fmt.GetLength(), channels == 2 ? 16u : 40u);
        EXPECT_EQ(fmt.ReadUint16LE(), channels == 2 ? 1 : 0xFFFE);
        EXPECT_EQ(fmt.ReadUint16LE(), channels);
        EXPECT_EQ(fmt.ReadUint32LE(), 48000u);
        EXPECT_EQ(fmt.ReadUint32LE(), 48000u * 2 * channels);
        EXPECT_EQ(fmt.ReadUint16LE(), 2 * channels);
        EXPECT_EQ(fmt.ReadUint16LE(), 16);
        if (channels == 4)
        {
            EXPECT_EQ(fmt.ReadUint16LE(), 22);
            EXPECT_EQ(fmt.ReadUint16LE(), 16);
            EXPECT_EQ(fmt.ReadUint32LE(), 0x33u);
            EXPECT_EQ(fmt.ReadUint16LE(), 1);
            // The subformat GUID has 16 bytes. The first two were read as the format; 12 are
            // skipped, and the last two, 9B 71, show that the GUID is written to its end.
            fmt.Advance(12);
            EXPECT_EQ(fmt.ReadUint16LE(), 0x719B);
        }
    }
}

TEST(WavChunkWriter, TagsAndLoops)
{
    MetadataTags tags;
    tags.SetEncoder();
    EXPECT_EQ(tags.encoder, u"Quaviro 1.30.00.05");
    std::ostringstream out;
    {
        WavChunkWriter writer(&out);
        writer.Seek(12);
        writer.WriteMetatags(tags);
    }
    const std::string file = out.str();
    ChunkList chunks = ChunksOf(file);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].header.id, MagicLE("CSET"));
    EXPECT_EQ(chunks[0].data.GetLength(), 8u);
    zik::FileCursor list = chunks[1].data;
    ASSERT_TRUE(list.MatchMagic("INFO"));
    const ChunkList info = ReadChunkList(list, ChunkLengthOrder::LittleEndian, 2);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].header.id, MagicLE("ISFT"));
    EXPECT_EQ(info[0].header.length, 19u); // the text and its NUL; the pad byte follows
    EXPECT_EQ(file.size() % 2, 0u);

    SongBuilder song(MOD_TYPE_IT);
    Sample &sample = song.AddSample(1, 100);
    // A sustain loop alone still needs two records, because the reader tells the loops apart by
    // their order. The second record is all zeros, and its end of 0 sets nothing on import, so no
    // normal loop appears in the sample read back.
    sample.SetSustainLoopPoints(10, 20, true, false, song->m_CompatFlags);
    const std::string saved = SaveWav(song.Song(), 1);
    zik::FileCursor smpl = ChunksOf(saved).GetChunkLE(MagicLE("smpl"));
    ASSERT_EQ(smpl.GetLength(), 36u + 48u);
    smpl.Seek(28);
    EXPECT_EQ(smpl.ReadUint32LE(), 2u);
    smpl.Seek(36);
    // Two records of six fields. Type 0 is a forward loop, and the exclusive end 20 is stored as
    // 19.
    const uint32_t expected[12] = {0, 0, 10, 19, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const uint32_t value : expected)
        EXPECT_EQ(smpl.ReadUint32LE(), value);

    SongBuilder other(MOD_TYPE_IT);
    zik::FileCursor cursor(saved.data(), saved.data() + saved.size());
    ASSERT_TRUE(other->ReadWAVSample(1, cursor));
    const Sample &back = other->m_Samples[1];
    EXPECT_EQ(back.m_Flags & (SampleFlag::Loop | SampleFlag::SustainLoop), SampleFlag::SustainLoop);
    EXPECT_EQ(back.m_SustainStart, 10u);
    EXPECT_EQ(back.m_SustainEnd, 20u);

    // No loop and no root note: no "smpl"; a root note alone gives one without loops.
    sample.SetSustainLoopPoints(0, 0, false, false, song->m_CompatFlags);
    const std::string plain = SaveWav(song.Song(), 1);
    EXPECT_FALSE(ChunksOf(plain).ChunkExistsLE(MagicLE("smpl")));
    sample.m_RootNote = 61;
    const std::string withRoot = SaveWav(song.Song(), 1);
    zik::FileCursor rootOnly = ChunksOf(withRoot).GetChunkLE(MagicLE("smpl"));
    rootOnly.Seek(12);
    EXPECT_EQ(rootOnly.ReadUint32LE(), 60u);
    rootOnly.Seek(28);
    EXPECT_EQ(rootOnly.ReadUint32LE(), 0u);
    EXPECT_FALSE(ChunksOf(withRoot).ChunkExistsLE(MagicLE("cue ")));
}

TEST(SaveWAVSample, RoundTripThroughTheImport)
{
    SongBuilder song(MOD_TYPE_IT);
    Sample &sample = song.AddSample(3, 0);
    // Length, width and channels are set before AllocateData(), which takes no arguments and
    // depends on them: 200 frames of 2 channels are 400 values.
    sample.m_Length = 200;
    sample.m_Flags |= SampleFlag::SixteenBit | SampleFlag::Stereo;
    sample.AllocateData();
    for (uint32_t i = 0; i < 400; i++)
        sample.GetSample16()[i] = static_cast<int16_t>(i * 37 - 5000);
    sample.m_C5Rate = 32000;
    sample.SetLoopPoints(20, 150, true, true, song->m_CompatFlags);
    sample.SetSustainLoopPoints(5, 60, true, false, song->m_CompatFlags);
    sample.m_RootNote = 50;
    sample.m_CuePoints[4] = 77;
    sample.m_Volume = 200;
    sample.m_GlobalVolume = 40;
    sample.m_VibratoType = 1;
    sample.m_VibratoDepth = 9;
    song->SetSampleName(3, "Round trip");
    const std::string file = SaveWav(song.Song(), 3);

    SongBuilder other(MOD_TYPE_IT);
    zik::FileCursor cursor(file.data(), file.data() + file.size());
    ASSERT_TRUE(other->ImportSampleFile(7, cursor, true, true));
    const Sample &back = other->m_Samples[7];
    ASSERT_EQ(back.m_Length, 200u);
    EXPECT_EQ(back.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo),
              SampleFlag::SixteenBit | SampleFlag::Stereo);
    EXPECT_TRUE(std::equal(back.GetSample16(), back.GetSample16() + 400, sample.GetSample16()));
    EXPECT_EQ(back.m_C5Rate, 32000u);
    EXPECT_EQ(back.m_LoopStart, 20u);
    EXPECT_EQ(back.m_LoopEnd, 150u);
    EXPECT_TRUE(back.m_Flags & SampleFlag::PingPongLoop);
    EXPECT_EQ(back.m_SustainStart, 5u);
    EXPECT_EQ(back.m_SustainEnd, 60u);
    EXPECT_EQ(back.m_RootNote, 50u);
    EXPECT_EQ(back.m_CuePoints, sample.m_CuePoints);
    EXPECT_EQ(back.m_Volume, 200u);
    EXPECT_EQ(back.m_GlobalVolume, 40u);
    EXPECT_EQ(back.m_VibratoDepth, 9u);
    EXPECT_EQ(other->GetSampleName(7), "Round trip");

    // A sample turned into an OPL patch is refused before the first byte is written, so the stream
    // stays empty.
    song->m_Samples[3].SetOPLPatch(true);
    std::ostringstream out;
    EXPECT_FALSE(song->SaveWAVSample(3, out));
    EXPECT_TRUE(out.str().empty());
}

// The artist follows the title in brackets. An empty title is not treated specially: the result
// then starts with the space before the bracket.
TEST(GetSampleNameFromTags, TitleAndArtist)
{
    MetadataTags tags;
    tags.title = u"a";
    EXPECT_EQ(GetSampleNameFromTags(tags), u"a");
    tags.artist = u"b";
    EXPECT_EQ(GetSampleNameFromTags(tags), u"a (by b)");
    tags.title.clear();
    EXPECT_EQ(GetSampleNameFromTags(tags), u" (by b)");
}
