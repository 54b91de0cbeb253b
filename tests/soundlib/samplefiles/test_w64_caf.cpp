// Wave64 and Core Audio Format samples.

#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/samplefiles/FileBytes.h"

#include <gtest/gtest.h>

namespace
{

// The first three fields are stored low byte first, while the last eight bytes keep the order in
// which they are written, hence U64BE.
FileBytes Guid(uint32_t a, uint16_t b, uint16_t c, uint64_t d)
{
    return FileBytes().U32(a).U16(b).U16(c).U64BE(d);
}

const FileBytes kRiff = Guid(0x66666972, 0x912E, 0x11CF, 0xA5D628DB04C10000);
const FileBytes kWave = Guid(0x65766177, 0xACF3, 0x11D3, 0x8CD100C04F8EDB8A);
const FileBytes kFmt = Guid(0x20746D66, 0xACF3, 0x11D3, 0x8CD100C04F8EDB8A);
const FileBytes kData = Guid(0x61746164, 0xACF3, 0x11D3, 0x8CD100C04F8EDB8A);
const FileBytes kList = Guid(0x7473696C, 0x912F, 0x11CF, 0xA5D628DB04C10000);

// The stored size includes the 24 bytes of GUID and size field but not the padding. A 7-byte body
// is stored as 31, and one zero byte brings the chunk to 32.
FileBytes W64Chunk(const FileBytes &guid, const FileBytes &body)
{
    FileBytes chunk;
    chunk.Bytes(guid).U64(24 + body.Size()).Bytes(body);
    while (chunk.Size() % 8)
        chunk.U8(0);
    return chunk;
}

// The 40 bytes are two GUIDs of 16 and the 8-byte size, so the stored value is the whole file's
// size. `sizeError` shifts only that value, not the data.
FileBytes W64(const FileBytes &chunks, int sizeError = 0)
{
    FileBytes file;
    file.Bytes(kRiff).U64(40 + chunks.Size() + sizeError).Bytes(kWave).Bytes(chunks);
    return file;
}

FileBytes Fmt(uint16_t format, uint16_t channels, uint16_t bits)
{
    // Bytes per frame: 3 for mono at 24 bits, which makes 144000 bytes per second.
    const uint16_t align = uint16_t(channels * bits / 8);
    return FileBytes().U16(format).U16(channels).U32(48000).U32(48000 * align).U16(align).U16(bits);
}

// The default of -2 stands for the body's real size. Any other value is written as given, so -1
// reaches the file as CAF's mark for an unknown size. Unlike in Wave64, the size leaves out the
// chunk header.
FileBytes CafChunk(const std::string &type, const FileBytes &body, int64_t size = -2)
{
    return FileBytes().Text(type).U64BE(uint64_t(size == -2 ? int64_t(body.Size()) : size)).Bytes(body);
}

// The fixed 1 is the number of frames per packet, so `bytesPerPacket` is also the size of one
// frame over all channels.
FileBytes Desc(double rate, uint32_t flags, uint32_t bytesPerPacket, uint32_t channels, uint32_t bits)
{
    return FileBytes().F64BE(rate).Text("lpcm").U32BE(flags).U32BE(bytesPerPacket).U32BE(1).U32BE(channels).U32BE(bits);
}

FileBytes Caf(const FileBytes &chunks)
{
    return FileBytes().Text("caff").U16BE(1).U16BE(0).Bytes(chunks);
}

// Runs the whole import chain, so false means that no reader took the file.
bool Read(SongBuilder &song, const FileBytes &file)
{
    zik::FileCursor cursor = file.Cursor();
    return song->ImportSampleFile(1, cursor, false, true);
}

} // namespace

TEST(ReadW64Sample, HeaderFormatsAndTags)
{
    FileBytes info;
    info.Text("INFO").RiffChunk("INAM", FileBytes().Text("a").U8(0)).RiffChunk("IART", FileBytes().Text("b").U8(0));
    // Each value is stored low byte first: 00 34 12 is 0x123400, and its upper 16 bits give
    // 0x1234.
    const FileBytes pcm24 = FileBytes().U8(0x00).U8(0x34).U8(0x12).U8(0x00).U8(0x78).U8(0x56).U8(0xFF);
    const FileBytes chunks =
        FileBytes().Bytes(W64Chunk(kFmt, Fmt(1, 1, 24))).Bytes(W64Chunk(kList, info)).Bytes(W64Chunk(kData, pcm24));
    SongBuilder song(MOD_TYPE_IT);
    ASSERT_TRUE(Read(song, W64(chunks)));
    const Sample &sample = song->m_Samples[1];
    EXPECT_EQ(sample.m_Length, 2u); // the seventh byte is no whole frame
    EXPECT_EQ(sample.GetSample16()[0], 0x1234);
    EXPECT_EQ(sample.GetSample16()[1], 0x5678);
    EXPECT_EQ(sample.m_C5Rate, 48000u);
    EXPECT_EQ(song->GetSampleName(1), "a (by b)");

    SongBuilder other(MOD_TYPE_IT);
    // Both refused files are read into this song, and the five frames must still be there
    // afterwards.
    other.AddSample(1, 5);
    EXPECT_FALSE(Read(other, W64(chunks, -1))); // the stored size must be the file's
    EXPECT_FALSE(Read(other, W64(FileBytes().Bytes(W64Chunk(kFmt, Fmt(3, 1, 24))).Bytes(W64Chunk(kData, pcm24)))));
    EXPECT_EQ(other->m_Samples[1].m_Length, 5u);

    // A chunk of size 30 has a 6-byte body; the next one starts 8 bytes after the body's start.
    FileBytes odd;
    odd.Bytes(W64Chunk(kFmt, Fmt(1, 2, 16))).Bytes(Guid(1, 2, 3, 4)).U64(30).Zeros(8);
    // Four 16-bit values are two stereo frames. They are found only if the reader skips the
    // unknown chunk together with its padding.
    odd.Bytes(W64Chunk(kData, FileBytes().U16(1).U16(2).U16(3).U16(4)));
    SongBuilder stereo(MOD_TYPE_IT);
    ASSERT_TRUE(Read(stereo, W64(odd)));
    EXPECT_EQ(stereo->m_Samples[1].m_Length, 2u);
    EXPECT_TRUE(stereo->m_Samples[1].m_Flags & SampleFlag::Stereo);
}

TEST(ReadCAFSample, DescriptionRulesAndTags)
{
    FileBytes info;
    // The count is followed by pairs of zero-terminated keys and values. The title appears twice,
    // and the later one is expected to win.
    info.U32BE(3).Text("title").U8(0).Text("first").U8(0).Text("artist").U8(0).Text("me").U8(0);
    info.Text("title").U8(0).Text("second").U8(0);
    // The data chunk begins with a 4-byte edit count, which is not audio, so three sample bytes
    // remain.
    const FileBytes data = FileBytes().U32BE(0).U8(0x80).U8(0x7F).U8(0x01);
    struct Case
    {
        // The rate is rounded to a whole number: 44100.4 becomes 44100, while 0.3 becomes 0 and is
        // refused.
        double rate;
        uint32_t flags, bytesPerPacket, channels, bits;
        bool taken;
    } cases[] = {
        {44100.4, 0, 1, 1, 8, true},   {0.3, 0, 1, 1, 8, false},
        {44100.0, 0, 3, 2, 12, false}, // 3 bytes do not split into two channels
        {44100.0, 1, 2, 1, 16, false}, // 16-bit float
        {44100.0, 1, 4, 1, 32, true},
    };
    for (const Case &c : cases)
    {
        const FileBytes file =
            Caf(FileBytes()
                    .Bytes(CafChunk("desc", Desc(c.rate, c.flags, c.bytesPerPacket, c.channels, c.bits)))
                    .Bytes(CafChunk("info", info))
                    .Bytes(CafChunk("data", data, -1)));
        SongBuilder song(MOD_TYPE_IT);
        ASSERT_EQ(Read(song, file), c.taken) << c.rate << " " << c.bits;
        // The accepted float case stops here as well: its three data bytes do not fill one 4-byte
        // frame, so only the acceptance is checked.
        if (!c.taken || c.flags != 0)
            continue;
        const Sample &sample = song->m_Samples[1];
        EXPECT_EQ(sample.m_C5Rate, 44100u);
        EXPECT_EQ(sample.m_Length, 3u);          // size -1: the rest of the file
        EXPECT_EQ(sample.GetSample8()[0], -128); // signed
        EXPECT_EQ(song->GetSampleName(1), "second (by me)");
    }
}
