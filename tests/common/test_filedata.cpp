/*
 * Checks the containers behind the cursor by counting how often the underlying stream is read.
 * Seekable sources go through a cache of blocks until direct data is asked for, after which
 * everything comes from memory. Unseekable sources are buffered from the front, only as far as a
 * request needs, and up to a limit. Window and memory containers are checked for their bounds. The
 * counts are as much a part of the expectations as the bytes, so a change in block size or caching
 * will show up here.
 */
#include "common/FileCursor.h"
#include "common/FileDataSeekable.h"
#include "common/FileDataUnseekable.h"

#include "FileTestStreams.h"

#include <gtest/gtest.h>

#include <istream>
#include <numeric>
#include <vector>

namespace zik
{
namespace
{

// On its own, i * 7 repeats every 256 bytes, so blocks starting at multiples of 256 would look
// alike. The slowly growing i / 251 makes them differ, and data taken from the wrong block is
// noticed.
std::vector<char> Pattern(std::size_t n)
{
    std::vector<char> data(n);
    for (std::size_t i = 0; i < n; i++)
        data[i] = static_cast<char>(i * 7 + i / 251);
    return data;
}

// The stream is given the address of buf, and members are set up in the order they are declared,
// so buf has to stay ahead of stream.
struct SeekableFixture
{
    explicit SeekableFixture(std::size_t n) : data(Pattern(n)), buf(data), stream(&buf) {}
    std::vector<char> data;
    test::CountingStreamBuf buf;
    std::istream stream;
};

TEST(FileDataSeekable, ReadingBackwardsTouchesEachBlockOnce)
{
    SeekableFixture src(10000);
    auto container = std::make_shared<FileDataContainerStdStreamSeekable>(src.stream);
    EXPECT_EQ(container->GetLength(), 10000u);
    // Finding the length may itself touch the stream, so counting starts after it.
    src.buf.ResetReads();
    FileCursor f(container);
    char piece[100];
    for (std::size_t pos = 9900;; pos -= 100)
    {
        ASSERT_TRUE(f.Seek(pos));
        ASSERT_EQ(f.ReadBytes(piece, sizeof(piece)), sizeof(piece));
        ASSERT_EQ(std::memcmp(piece, src.data.data() + pos, sizeof(piece)), 0) << pos;
        // pos is unsigned and would wrap below 0, so the loop has to end here and not in its
        // condition.
        if (pos == 0)
            break;
    }
    // One hundred reads of 100 bytes touch three blocks, each fetched once.
    EXPECT_EQ(src.buf.Reads(), 3);
    EXPECT_FALSE(container->HasDirectData());
}

TEST(FileDataSeekable, ReadsAcrossBlocksAndAtTheEnd)
{
    SeekableFixture src(10000);
    FileDataContainerStdStreamSeekable container(src.stream);
    std::vector<std::byte> out(5000);
    EXPECT_EQ(container.ReadAt(out.data(), 4000, 5000), 5000u);
    EXPECT_EQ(std::memcmp(out.data(), src.data.data() + 4000, 5000), 0);
    EXPECT_EQ(container.ReadAt(out.data(), 9000, 5000), 1000u);
    EXPECT_EQ(std::memcmp(out.data(), src.data.data() + 9000, 1000), 0);
    // Reading at or beyond the end is no error; it just delivers 0 bytes.
    EXPECT_EQ(container.ReadAt(out.data(), 10000, 1), 0u);
    EXPECT_EQ(container.ReadAt(out.data(), 20000, 1), 0u);
    // Zero bytes can be read exactly at the end, but not one position further.
    EXPECT_TRUE(container.CanReadAt(10000, 0));
    EXPECT_FALSE(container.CanReadAt(10001, 0));
    EXPECT_EQ(container.ClampReadLength(9990, 100), 10u);
}

TEST(FileDataSeekable, CacheEvictsTheLeastRecentlyUsedBlock)
{
    constexpr std::size_t block = FileDataContainerSeekable::ChunkSize;
    SeekableFixture src(block * 20);
    FileDataContainerStdStreamSeekable container(src.stream);
    std::byte b;
    // Returns how many source reads one byte of block i cost: 0 if the block was cached, 1 if it
    // had to be fetched.
    auto readBlock = [&](std::size_t i)
    {
        const int before = src.buf.Reads();
        container.ReadAt(&b, i * block + 1, 1);
        return src.buf.Reads() - before;
    };
    // Sixteen blocks fill the cache, so the next new one must push another out.
    for (std::size_t i = 0; i < 16; i++)
        EXPECT_EQ(readBlock(i), 1);
    EXPECT_EQ(readBlock(0), 0);  // block 0 becomes the most recent
    EXPECT_EQ(readBlock(16), 1); // evicts block 1, now the least recent
    EXPECT_EQ(readBlock(0), 0);
    // Has to come before block 1 is read again: at this point block 2 is the oldest, and fetching
    // block 1 would evict it.
    EXPECT_EQ(readBlock(2), 0);
    EXPECT_EQ(readBlock(1), 1);
}

// The cursor is made while the container still works by blocks, and must switch to the shared
// memory once the direct data exists.
TEST(FileDataSeekable, DirectAccessReadsTheWholeSourceOnce)
{
    SeekableFixture src(10000);
    auto container = std::make_shared<FileDataContainerStdStreamSeekable>(src.stream);
    FileCursor f(container);
    EXPECT_EQ(f.ReadUint8(), static_cast<std::uint8_t>(src.data[0]));
    // Views copy until somebody asks for the data as a whole.
    EXPECT_NE(f.RemainingDataView().data(), nullptr);
    EXPECT_FALSE(container->HasDirectData());
    ASSERT_NE(container->GetDirectData(), nullptr);
    EXPECT_TRUE(container->HasDirectData());
    const FileCursor::DataView view = f.RemainingDataView();
    // One byte was read before, so the view covers 9999 bytes and starts at offset 1 of the direct
    // data.
    ASSERT_EQ(view.size(), 9999u);
    EXPECT_EQ(view.data(), container->GetDirectData() + 1);
    EXPECT_EQ(std::memcmp(view.data(), src.data.data() + 1, 9999), 0);
    src.buf.ResetReads();
    f.Seek(5000);
    EXPECT_EQ(f.ReadUint32LE(),
              FileCursor(src.data.data(), src.data.data() + 10000).GetChunkAt(5000, 4).ReadUint32LE());
    // A cursor made afterwards reads from memory directly.
    FileCursor later(container);
    EXPECT_EQ(later.GetChunkAt(100, 10).RemainingDataView().data(), container->GetDirectData() + 100);
    EXPECT_EQ(src.buf.Reads(), 0);
}

TEST(FileDataSeekable, LengthLeavesTheStreamWhereItWas)
{
    SeekableFixture src(300);
    // Any position but the start or end will do; it must be back in place after the length has
    // been measured.
    src.stream.seekg(17);
    EXPECT_EQ(FileDataContainerStdStreamSeekable::GetStreamLength(src.stream), 300u);
    EXPECT_EQ(src.stream.tellg(), std::streampos(17));
}

// The buffer grows in steps: the first read brings in enough to seek to 4096, and one byte more
// costs a second read. The length stays unknown until GetLength reads to the end.
TEST(FileDataUnseekable, ReadsAheadOnlyAsFarAsAsked)
{
    test::CountingStreamBuf buf(Pattern(100000), false);
    std::istream stream(&buf);
    auto container = std::make_shared<FileDataContainerStdStream>(stream);
    FileCursor f(container);
    EXPECT_EQ(f.ReadUint32LE(), FileCursor(Pattern(8).data(), Pattern(8).data() + 8).ReadUint32LE());
    EXPECT_EQ(buf.Reads(), 1);
    EXPECT_TRUE(f.Seek(4096));
    EXPECT_EQ(buf.Reads(), 1);
    EXPECT_TRUE(f.Seek(4097));
    EXPECT_EQ(buf.Reads(), 2);
    EXPECT_FALSE(container->HasKnownLength());
    EXPECT_EQ(f.GetLength(), 100000u);
    EXPECT_FALSE(f.Seek(100001));
    const std::vector<char> expected = Pattern(100000);
    EXPECT_EQ(std::memcmp(container->GetDirectData(), expected.data(), expected.size()), 0);
}

TEST(FileDataUnseekable, AnEndlessSourceIsCutAtTheBufferLimit)
{
    test::EndlessStreamBuf buf;
    std::istream stream(&buf);
    // The small limit stands in for the end of the data, so a failed Advance stops there and
    // GetLength returns instead of reading forever.
    FileCursor f(std::make_shared<FileDataContainerStdStream>(stream, 300000));
    EXPECT_TRUE(f.Seek(200000));
    EXPECT_FALSE(f.Advance(200000));
    EXPECT_EQ(f.Tell(), 300000u);
    EXPECT_EQ(f.GetLength(), 300000u);
    EXPECT_EQ(FileDataContainerUnseekable::DefaultBufferLimit, std::size_t(1) << 30);
}

// A source that delivers nothing but never admits to being at its end.
class SilentSource final : public FileDataContainerUnseekable
{
public:
    // Mutable because the read function that counts is const.
    mutable int calls = 0;

private:
    bool IsSourceAtEnd() const override { return false; }
    std::size_t ReadMoreFromSource(std::byte *, std::size_t) const override
    {
        calls++;
        return 0;
    }
};

// A read of 0 bytes has to count as the end, or GetLength would keep asking forever. The single
// call shows that the end is remembered and the source is not asked again.
TEST(FileDataUnseekable, ASourceThatDeliversNothingCountsAsEnded)
{
    auto source = std::make_shared<SilentSource>();
    FileCursor f(source);
    EXPECT_EQ(f.GetLength(), 0u);
    EXPECT_EQ(f.ReadUint8(), 0u);
    EXPECT_EQ(source->calls, 1);
}

TEST(FileDataWindow, ShowsItsRangeOnly)
{
    std::vector<std::byte> data(200);
    // Each byte holds its own index, so window offset 8 must show 108.
    std::iota(reinterpret_cast<unsigned char *>(data.data()), reinterpret_cast<unsigned char *>(data.data()) + 200, 0);
    auto memory = std::make_shared<FileDataContainerMemory>(data.data(), data.size());
    FileDataContainerWindow window(memory, 100, 10);
    std::byte out[5] = {};
    // Five bytes are asked for at offset 8 of a 10-byte window, and only two may come back,
    // although the memory behind it goes on.
    EXPECT_EQ(window.ReadAt(out, 8, 5), 2u);
    EXPECT_EQ(out[0], std::byte{108});
    EXPECT_EQ(out[1], std::byte{109});
    EXPECT_EQ(window.ReadAt(out, 10, 5), 0u);
    EXPECT_TRUE(window.CanReadAt(10, 0));
    EXPECT_FALSE(window.CanReadAt(10, 1));
    EXPECT_TRUE(window.CanReadAt(0, 10));
    EXPECT_EQ(window.GetDirectData(), data.data() + 100);

    FileCursor small(data.data(), data.data() + 50);
    // A chunk is also held to its parent's end: 50 - 40 leaves 10 of the 20 bytes.
    EXPECT_EQ(small.GetChunkAt(40, 20).GetLength(), 10u);
}

TEST(FileDataMemory, NullDataIsAnInvalidEmptyContainer)
{
    // Without a pointer the stated length of 10 must be ignored.
    FileDataContainerMemory nothing(nullptr, 10);
    EXPECT_FALSE(nothing.IsValid());
    EXPECT_EQ(nothing.GetLength(), 0u);
    EXPECT_FALSE(FileCursor(static_cast<const std::byte *>(nullptr), nullptr).IsValid());
}

} // namespace
} // namespace zik
