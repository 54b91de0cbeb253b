/*
 * Checks little-endian and variable-length integer coding on standard streams, the mapping of open
 * modes to C mode strings, file streams that report a failed close, and cursors opened over a
 * file. The BinaryIO tests need no files: they write to a string stream, look at the raw bytes and
 * read them back, so both directions are checked against a fixed layout. The FileStreams tests
 * work in a fixture folder, where PathOf names a file and ReadFile or WriteFile reaches its
 * content without the streams under test. The order of steps matters in them, since later steps
 * read what earlier ones left in the same file.
 */
#include "common/BinaryIO.h"
#include "common/FileCursor.h"

#include "FileTestStreams.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace zik
{
namespace
{

TEST(BinaryIO, LittleEndianRoundTrip)
{
    std::stringstream s;
    EXPECT_TRUE(BinaryIO::PutLE(s, std::uint8_t{0x01}));
    EXPECT_TRUE(BinaryIO::PutLE(s, std::uint16_t{0x0302}));
    EXPECT_TRUE(BinaryIO::PutLE(s, std::uint32_t{0x07060504}));
    EXPECT_TRUE(BinaryIO::PutLE(s, std::uint64_t{0x0F0E0D0C0B0A0908}));
    EXPECT_TRUE(BinaryIO::PutLE(s, std::int16_t{-2}));
    const std::string bytes = s.str();
    // Stops the test on a short result, since the loop below indexes up to byte 14 and substr
    // needs at least 15 bytes.
    ASSERT_EQ(bytes.size(), 17u);
    // The constants are chosen so that low byte first gives a plain count: 0x0302 is stored as 02
    // 03, and the four unsigned values fill 1 + 2 + 4 + 8 = 15 bytes with 1 to 15. The other byte
    // order would already fail at index 1.
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(bytes[i], static_cast<char>(i + 1));
    // -2 as a 16-bit two's complement number is 0xFFFE, so FE comes first.
    EXPECT_EQ(bytes.substr(15), "\xFE\xFF");

    std::uint8_t a = 0;
    std::uint16_t b = 0;
    std::uint32_t c = 0;
    std::uint64_t d = 0;
    std::int16_t e = 0;
    // The reads share the stream's one read position, so types and order must repeat those of the
    // writes.
    EXPECT_TRUE(BinaryIO::GetLE(s, a) && BinaryIO::GetLE(s, b) && BinaryIO::GetLE(s, c) && BinaryIO::GetLE(s, d));
    EXPECT_TRUE(BinaryIO::GetLE(s, e));
    EXPECT_EQ(a, 0x01u);
    EXPECT_EQ(b, 0x0302u);
    EXPECT_EQ(c, 0x07060504u);
    EXPECT_EQ(d, 0x0F0E0D0C0B0A0908u);
    EXPECT_EQ(e, -2);
    // Nothing left: the read fails and the value stays.
    EXPECT_FALSE(BinaryIO::GetLE(s, c));
    EXPECT_EQ(c, 0x07060504u);
}

TEST(BinaryIO, VarIntLengthsMatchTheCursorsReader)
{
    struct Case
    {
        std::uint32_t value;
        std::size_t length;
    };
    // Each byte carries 7 bits of the value, so the pairs sit on both sides of a length limit:
    // 0x7F still fits one byte and 0x80 needs two. Four bytes hold 28 bits, which is why
    // 0x10000000 takes a fifth.
    const Case cases[] = {{0, 1},        {0x7F, 1},     {0x80, 2},       {0x3FFF, 2},     {0x4000, 3},
                          {0x1FFFFF, 3}, {0x200000, 4}, {0x0FFFFFFF, 4}, {0x10000000, 5}, {0xFFFFFFFF, 5}};
    for (const Case &c : cases)
    {
        std::ostringstream s;
        std::size_t count = 0;
        EXPECT_TRUE(BinaryIO::WriteVarIntCounted(s, c.value, count));
        const std::string bytes = s.str();
        EXPECT_EQ(count, c.length) << c.value;
        ASSERT_EQ(bytes.size(), c.length);
        // The cursor gets just the bytes written, so a reader that expected a longer form would
        // run out of data.
        FileCursor f(bytes.data(), bytes.data() + bytes.size());
        std::uint32_t back = 0;
        EXPECT_TRUE(f.ReadVarInt(back));
        EXPECT_EQ(back, c.value);
    }
    std::ostringstream s;
    // 0x200000 is bit 21, the lowest bit of the fourth 7-bit group. The highest group goes first
    // and the top bit marks that more follows: 81 80 80 00.
    IO::WriteVarInt(s, 0x200000);
    // The length is given because the last byte is zero, which would otherwise end the literal
    // early.
    EXPECT_EQ(s.str(), std::string("\x81\x80\x80\x00", 4));
}

TEST(BinaryIO, PositionsAndSeekability)
{
    std::stringstream s("0123456789");
    EXPECT_TRUE(BinaryIO::SetReadPos(s, 4));
    EXPECT_TRUE(BinaryIO::MoveReadPos(s, -1));
    EXPECT_EQ(BinaryIO::ReadPos(s), 3u);
    // The seekability probe must leave the read position where it was, so the position is checked
    // on both sides of it.
    EXPECT_TRUE(BinaryIO::IsSeekable(s));
    EXPECT_EQ(BinaryIO::ReadPos(s), 3u);
    char buf[20];
    // Asking for 20 bytes at position 3 of 10 gives the 7 that are left. The short count is the
    // result, and the next call returns 0.
    EXPECT_EQ(BinaryIO::ReadRaw(s, buf, sizeof(buf)), 7u);
    EXPECT_EQ(BinaryIO::ReadRaw(s, buf, sizeof(buf)), 0u);
    // A standard stream does not seek while failbit is set, so the state left by reading past the
    // end is cleared first.
    s.clear();
    EXPECT_TRUE(BinaryIO::SetReadPosToEnd(s));
    EXPECT_EQ(BinaryIO::ReadPos(s), 10u);
    // A string stream built from text starts writing at 0. Without this move "ab" would replace
    // "01" instead of bringing the length to 12.
    EXPECT_TRUE(BinaryIO::SetWritePosToEnd(s));
    EXPECT_TRUE(BinaryIO::PutBytes(s, "ab", 2));
    EXPECT_EQ(BinaryIO::WritePos(s), 12u);
    EXPECT_TRUE(BinaryIO::SetWritePos(s, 0));
    EXPECT_TRUE(BinaryIO::PutLE(s, std::uint8_t{'X'}));
    EXPECT_EQ(s.str(), "X123456789ab");

    test::CountingStreamBuf pipe(std::vector<char>(10, 'p'), false);
    std::istream unseekable(&pipe);
    EXPECT_FALSE(BinaryIO::IsSeekable(unseekable));
    // The failed probe must not leave error bits behind, or the next read of a pipe would fail for
    // no reason.
    EXPECT_TRUE(unseekable.good());
}

TEST(BinaryIO, ClampToUInt32)
{
    EXPECT_EQ(ClampToUInt32(-1), 0u);
    // One above the largest 32-bit value. A plain cast would wrap it to 0, while the clamp stays
    // at the maximum.
    EXPECT_EQ(ClampToUInt32(0x100000000ll), 0xFFFFFFFFu);
    EXPECT_EQ(ClampToUInt32(0xFFFFFFFFll), 0xFFFFFFFFu);
    EXPECT_EQ(ClampToUInt32(1234), 1234u);
}

} // namespace
} // namespace zik

#include "common/FileStreams.h"

#include "FileTestFolder.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

namespace zik
{
namespace
{

using FileStreams = test::FileTestFolder;

TEST(FileModeString, MapsOpenModesLikeTheCLibrary)
{
    using std::ios;
    struct Case
    {
        ios::openmode mode;
        FlushMode flush;
        const char *expected;
    };
    // An app flag decides for "a" even without out, and trunc turns "r+" into "w+". FlushToDisk
    // adds a "c" at the end, while ate and the plain Flush leave no trace in the string. Trunc
    // without out has no C counterpart and gives an empty string.
    const Case cases[] = {
        {ios::in, FlushMode::None, "r"},
        {ios::out, FlushMode::None, "w"},
        {ios::out | ios::trunc, FlushMode::None, "w"},
        {ios::in | ios::out, FlushMode::None, "r+"},
        {ios::app, FlushMode::None, "a"},
        {ios::out | ios::app, FlushMode::None, "a"},
        {ios::in | ios::app, FlushMode::None, "a+"},
        {ios::in | ios::out | ios::app, FlushMode::None, "a+"},
        {ios::in | ios::out | ios::trunc, FlushMode::None, "w+"},
        {ios::out | ios::binary | ios::ate, FlushMode::Flush, "wb"},
        {ios::out | ios::binary, FlushMode::FlushToDisk, "wbc"},
        {ios::in | ios::trunc, FlushMode::None, ""},
        {ios::trunc, FlushMode::None, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileModeString(c.mode, c.flush), c.expected) << c.mode;
}

TEST_F(FileStreams, WriteCloseAndReadBack)
{
    const FilePath path = PathOf("song.bin");
    {
        ofstream out(path, std::ios::out | std::ios::binary, FlushMode::FlushToDisk);
        ASSERT_TRUE(out.is_open());
        out << "hello";
        BinaryIO::PutLE(out, std::uint32_t{0x01020304});
        EXPECT_TRUE(out.close());
        EXPECT_TRUE(out.good());
        EXPECT_FALSE(out.is_open());
        // Closing left the stream good, so writing to it afterwards has to show the loss through
        // badbit.
        out << "late";
        EXPECT_TRUE(out.bad());
    }
    EXPECT_EQ(ReadFile(path.ToStdPath()), "hello\x04\x03\x02\x01");
    {
        ofstream append(path, std::ios::out | std::ios::app);
        append << "!";
    } // the destructor writes out what is left
    EXPECT_EQ(ReadFile(path.ToStdPath()), "hello\x04\x03\x02\x01!");
    {
        // Opening with in and out keeps the old content, and ate moves to its end. Without ate the
        // "?" would overwrite the "h".
        ofstream atEnd(path, std::ios::in | std::ios::out | std::ios::ate);
        ASSERT_TRUE(atEnd.is_open());
        atEnd << "?";
        EXPECT_TRUE(atEnd.close());
    }
    EXPECT_EQ(ReadFile(path.ToStdPath()), "hello\x04\x03\x02\x01!?");
    EXPECT_FALSE(EnableNtfsCompression(PathOf("missing")));

    ifstream in(path);
    ASSERT_TRUE(in.is_open());
    std::string word(5, '\0');
    in.read(word.data(), 5);
    EXPECT_EQ(word, "hello");
    std::uint32_t value = 0;
    EXPECT_TRUE(BinaryIO::GetLE(in, value));
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_TRUE(BinaryIO::IsSeekable(in));
    in.close();
    EXPECT_FALSE(in.is_open());
}

TEST_F(FileStreams, FailedOpensSetFailbitAndCreateNothing)
{
    // This mode combination maps to the empty mode string, so the open must fail before it touches
    // the folder. The folder is checked for emptiness before the pipe is made below.
    ofstream bad(PathOf("never"), std::ios::in | std::ios::trunc);
    EXPECT_TRUE(bad.fail());
    EXPECT_FALSE(bad.is_open());
    EXPECT_FALSE(bad.close());
    EXPECT_TRUE(Entries().empty());

    EXPECT_TRUE(ifstream(PathOf("missing")).fail());
    EXPECT_TRUE(ifstream(FilePath::FromStdPath(Folder())).fail()); // a folder is not a file
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the whole
    // test run.
    ASSERT_EQ(::mkfifo((Folder() / "pipe").c_str(), 0600), 0);
    EXPECT_TRUE(ifstream(PathOf("pipe")).fail()); // and does not wait for a writer
    FileSource source(PathOf("pipe"));
    EXPECT_FALSE(source.IsValid());
    EXPECT_FALSE(MakeFileCursor(source).IsValid());
    EXPECT_TRUE(BinaryIO::ReadFileBytes(PathOf("missing")).empty());
}

TEST_F(FileStreams, CloseReportsAFailedFlushAndTheDestructorNeverThrows)
{
    // This Linux device opens normally but fails writes as if the disk were full, so the error can
    // surface as late as the flush.
    const FilePath full = FilePath::FromNative("/dev/full");
    {
        ofstream out(full, std::ios::out | std::ios::binary);
        ASSERT_TRUE(out.is_open());
        out << "data that cannot be stored";
        EXPECT_FALSE(out.close());
        EXPECT_TRUE(out.bad());
    }
    {
        ofstream out(full, std::ios::out | std::ios::binary, FlushMode::Flush);
        out.exceptions(std::ios::failbit | std::ios::badbit);
        // The insertion stands outside the try block: it must only fill the buffer, and the
        // exception has to come from close.
        out << "more";
        try
        {
            out.close();
            ADD_FAILURE() << "close did not throw";
        }
        catch (const std::ios_base::failure &e)
        {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("Error flushing file buffers."));
            EXPECT_EQ(e.code(), std::make_error_code(std::io_errc::stream));
        }
    }
    // The stream is destroyed inside the checked block, so its failing flush happens there. An
    // exception that left the destructor would normally end the program.
    EXPECT_NO_THROW({
        ofstream out(full, std::ios::out | std::ios::binary, FlushMode::FlushToDisk);
        out.exceptions(std::ios::failbit | std::ios::badbit);
        out << "lost, but not by terminating the program";
    });
}

TEST_F(FileStreams, ReadWriteStream)
{
    fstream file(PathOf("scratch"), std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    ASSERT_TRUE(file.is_open());
    file.write("abcdef", 6);
    // A file stream needs a seek between writing and reading. This one also sends the buffered
    // bytes to the file.
    file.seekg(0);
    // Zero-filled, so that the six bytes read form a terminated string.
    char buf[10] = {};
    file.read(buf, sizeof(buf));
    EXPECT_EQ(file.gcount(), 6);
    EXPECT_EQ(std::string(buf), "abcdef");
    // The read wanted 10 bytes and got 6, which set eofbit and failbit.
    file.clear();
    EXPECT_TRUE(file.close());
}

TEST_F(FileStreams, SourcesGiveCursorsOverTheFile)
{
    std::string content(10000, '\0');
    // A period of 251 does not line up with power-of-two blocks, so a read from a wrong block
    // gives a wrong value. Offset 9000 holds 9000 - 35 * 251 = 215.
    for (std::size_t i = 0; i < content.size(); i++)
        content[i] = static_cast<char>(i % 251);
    WriteFile("module.it", content);
    for (const bool cache : {false, true})
    {
        FileSource source(PathOf("module.it"), cache);
        ASSERT_TRUE(source.IsValid());
        EXPECT_EQ(source.IsCached(), cache);
        EXPECT_EQ(source.GetPath(), PathOf("module.it"));
        FileCursor f = MakeFileCursor(source);
        // The cursor returns the address of this source, which is only good while the source
        // lives. A chunk cut from it reports no source file.
        EXPECT_EQ(f.GetSourceFile(), &source);
        EXPECT_EQ(f.GetContainer().HasDirectData(), cache);
        EXPECT_TRUE(f.GetContainer().HasKnownLength());
        EXPECT_EQ(f.GetLength(), content.size());
        f.Seek(9000);
        EXPECT_EQ(f.ReadUint8(), static_cast<std::uint8_t>(9000 % 251));
        EXPECT_EQ(f.GetChunkAt(250, 3).ReadUint8(), 250);
        EXPECT_EQ(f.GetChunkAt(250, 3).GetSourceFile(), nullptr);
    }
    const std::vector<std::byte> whole = BinaryIO::ReadFileBytes(PathOf("module.it"));
    // The comparison below reads content.size() bytes from both buffers, so the sizes must agree
    // first.
    ASSERT_EQ(whole.size(), content.size());
    EXPECT_EQ(std::memcmp(whole.data(), content.data(), content.size()), 0);

    FileSource closed;
    EXPECT_FALSE(closed.IsValid());
    EXPECT_FALSE(MakeFileCursor(closed).IsValid());
}

} // namespace
} // namespace zik
