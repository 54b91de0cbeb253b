/*
 * Checks the low-level pieces that module readers are built from: reading bit groups, splitting a
 * file into chunks, filling order lists, converting fixed-size text fields and passing on log
 * messages. Most tests build a small byte buffer, put a cursor on it and compare both the decoded
 * values and the position the cursor is left at. That position matters because a reader continues
 * from it, or tries something else after a failure.
 */
#include "soundlib/codec/BitReader.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// The cursor is given the two ends of the buffer, so zero bytes count as data. Callers keep the
// bytes in a named variable that lives as long as the cursor is used.
zik::FileCursor Cursor(const std::vector<uint8_t> &bytes)
{
    return zik::FileCursor(bytes.data(), bytes.data() + bytes.size());
}

zik::FileCursor Cursor(const std::string &bytes)
{
    return zik::FileCursor(bytes.data(), bytes.data() + bytes.size());
}

} // namespace

TEST(BitReader, ReadsLeastSignificantBitsFirstAndStacksNewBytesAbove)
{
    const std::vector<uint8_t> data{0xB5, 0x3C};
    const zik::FileCursor file = Cursor(data);
    BitReader bits(file);
    // 0xB5 is 10110101 in binary: the lowest three bits are 101, the next three 110, and 10 is
    // left over.
    EXPECT_EQ(bits.ReadBits(3), 5u); // 101
    EXPECT_EQ(bits.ReadBits(3), 6u); // 110
    // Two bits (10) remain; the next byte goes above them: 0x3C << 2 | 2.
    EXPECT_EQ(bits.ReadBits(10), (0x3Cu << 2) | 2u);
    EXPECT_EQ(file.Tell(), 0u) << "the reader works on its own copy of the cursor";
}

TEST(BitReader, ThrowsAtTheEndOfTheData)
{
    const std::vector<uint8_t> data{0xB5};
    BitReader bits(Cursor(data));
    EXPECT_EQ(bits.ReadBits(8), 0xB5u);
    try
    {
        // The only byte was used up by the read before, so even a single bit must throw and not
        // come back as zero.
        bits.ReadBits(1);
        FAIL() << "no exception";
    }
    catch (const BitReader::eof &e)
    {
        EXPECT_STREQ(e.what(), "Truncated bit buffer");
    }
    BitReader empty{zik::FileCursor()};
    EXPECT_THROW(empty.ReadBits(1), BitReader::eof);
    // Asking for no bits needs no data and therefore succeeds even on an empty cursor.
    EXPECT_EQ(empty.ReadBits(0), 0u);
}

TEST(BitReader, StartsAtTheCursorPositionAndRefillsAcrossBufferBoundaries)
{
    // 3000 bytes (more than two buffers), each holding its index's low byte, read as 12-bit groups from offset 1.
    std::vector<uint8_t> data(3001);
    // Byte i holds the low eight bits of i * 7 + 3: index 1 holds 10, index 36 holds 255 and index
    // 37 wraps to 6. Neighbouring bytes differ, so a skipped or repeated byte at a refill shows
    // up.
    for (std::size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    zik::FileCursor file = Cursor(data);
    file.Seek(1);
    BitReader bits(file);
    for (std::size_t byte = 1; byte + 3 <= data.size(); byte += 3)
    {
        // Three bytes hold two groups, low byte first. For 10, 17 and 24 the value is 0x18110A,
        // which gives 0x10A and then 0x181.
        const uint32_t v = data[byte] | (data[byte + 1] << 8) | (data[byte + 2] << 16);
        ASSERT_EQ(bits.ReadBits(12), v & 0xFFF) << byte;
        ASSERT_EQ(bits.ReadBits(12), v >> 12) << byte;
    }
    // Counted from the starting position, so the skipped byte at index 0 is not included.
    EXPECT_EQ(bits.BytesConsumed(), 3000u);
    EXPECT_THROW(bits.ReadBits(1), BitReader::eof);
}

TEST(BitReader, FullWidthReadsKeepEveryBit)
{
    const std::vector<uint8_t> data{0xFF, 0x78, 0x56, 0x34, 0x12};
    BitReader bits(Cursor(data));
    // One set bit of 0xFF is left after this. The next 32-bit read puts 31 bits of 0x12345678
    // above it: 0x12345678 * 2 + 1 = 0x2468ACF1. An accumulator of only 32 bits would have no room
    // for all the bits fetched.
    EXPECT_EQ(bits.ReadBits(7), 0x7Fu);
    // Seven bits of the stream remain below the 32 requested: none may be lost.
    EXPECT_EQ(bits.ReadBits(32), 0x2468ACF1u);
    // This is the top bit of 0x12, the last of the 40 bits. The oversized request that follows is
    // reported as an invalid argument although the data has run out too.
    EXPECT_EQ(bits.ReadBits(1), 0u);
    EXPECT_THROW(bits.ReadBits(33), std::invalid_argument);
}

TEST(ChunkList, FindsIdsInBothByteOrders)
{
    // The explicit sizes are needed because the literals contain zero bytes, at which the plain
    // string constructor would stop.
    const std::string data = std::string("FORM\0\0\0\4abcd", 12) + std::string("zikm\0\0\0\2xy", 10);
    zik::FileCursor file = Cursor(data);
    const ChunkList chunks = ReadChunkList(file, ChunkLengthOrder::BigEndian);
    ASSERT_EQ(chunks.size(), 2u);

    zik::FileCursor form = chunks.GetChunkBE(MagicBE("FORM"));
    EXPECT_EQ(form.GetLength(), 4u);
    EXPECT_EQ(form.ReadUint8(), 'a');
    // The same four letters give different numbers in the two byte orders, so each lookup must be
    // paired with the matching Magic function. A mismatch finds nothing and returns an invalid
    // cursor.
    EXPECT_FALSE(chunks.GetChunkLE(MagicBE("FORM")).IsValid());
    EXPECT_TRUE(chunks.GetChunkLE(MagicLE("FORM")).IsValid());
    EXPECT_EQ(chunks.GetChunkLE(MagicLE("zikm")).GetLength(), 2u);
    EXPECT_TRUE(chunks.ChunkExistsBE(MagicBE("zikm")));
    EXPECT_FALSE(chunks.ChunkExistsLE(MagicLE("none")));
    // A missing chunk can be queried like an empty one, without a check beforehand.
    EXPECT_EQ(chunks.GetChunkLE(MagicLE("none")).GetLength(), 0u);
}

TEST(ChunkList, AlignsBodiesAndKeepsATruncatedLastChunk)
{
    // RIFF style: little-endian lengths, odd bodies padded to even; the last chunk claims more than is there.
    const std::string data =
        std::string("aaaa\1\0\0\0X\0", 10) + std::string("bbbb\2\0\0\0YZ", 10) + std::string("aaaa\x10\0\0\0pq", 10);
    zik::FileCursor file = Cursor(data);
    // The first body is one byte long, so one padding byte has to be skipped. Without that, the
    // second header would be read one byte too early.
    const ChunkList chunks = ReadChunkList(file, ChunkLengthOrder::LittleEndian, 2);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].header.length, 1u);
    EXPECT_EQ(chunks[1].header.id, MagicLE("bbbb"));
    EXPECT_EQ(chunks[1].data.GetLength(), 2u);
    // The header keeps the claimed 16 bytes while the data is limited to the two present, so a
    // reader can tell that the chunk was cut.
    EXPECT_EQ(chunks[2].header.length, 16u);
    EXPECT_EQ(chunks[2].data.GetLength(), 2u);
    const auto all = chunks.GetAllChunksLE(MagicLE("aaaa"));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].GetLength(), 2u);
    EXPECT_EQ(file.Tell(), data.size());
}

TEST(ChunkList, StopsAtTheChunkLimitAndIgnoresAPartialHeader)
{
    // Forty zero bytes are five complete headers with identifier 0 and length 0, and the three
    // letters are too few for a sixth.
    const std::string data = std::string(8 * 5, '\0') + "abc";
    zik::FileCursor file = Cursor(data);
    EXPECT_EQ(ReadChunkList(file, ChunkLengthOrder::LittleEndian, 1, 3).size(), 3u);
    file.SeekToStart();
    EXPECT_EQ(ReadChunkList(file, ChunkLengthOrder::LittleEndian).size(), 5u);
    // The position stays before the partial header, since its bytes belong to no chunk.
    EXPECT_EQ(file.Tell(), 40u);
}

namespace
{
struct OrderListTest : ::testing::Test
{
    CSoundFile song;
    // Returns a reference, so what the tests assign or read is the song's own current sequence.
    Sequence &Order() { return song.m_Sequences(); }
};
} // namespace

TEST_F(OrderListTest, ReadOrdersU8MapsEndAndSkipValues)
{
    const std::vector<uint8_t> data{0, 254, 3, 255, 9};
    zik::FileCursor file = Cursor(data);
    // 254 becomes a skip and 255 a stop; the count of 4 leaves the final 9 unread.
    ASSERT_TRUE(ReadOrdersU8(Order(), file, 4, 255, 254));
    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{0, kOrderSkip, 3, kOrderStop}));
    EXPECT_EQ(file.Tell(), 4u);

    // A marker above 255 can never match a byte.
    file.SeekToStart();
    // Cut down to eight bits, these markers would be 255 and 254 and match by mistake. They have
    // to be compared at full width.
    ASSERT_TRUE(ReadOrdersU8(Order(), file, 5, 0x1FF, 0x1FE));
    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{0, 254, 3, 255, 9}));
}

TEST_F(OrderListTest, ReadOrdersU8LeavesTheListAloneOnShortData)
{
    // The list is filled beforehand so that a partial read or an early clear would be noticed.
    // Four entries are asked for and three bytes exist, so list and cursor must both stay as they
    // were.
    Order().assign({7, 8});
    const std::vector<uint8_t> data{1, 2, 3};
    zik::FileCursor file = Cursor(data);
    EXPECT_FALSE(ReadOrdersU8(Order(), file, 4, 255, 254));
    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{7, 8}));
    EXPECT_EQ(file.Tell(), 0u);
}

TEST_F(OrderListTest, ReadOrdersU16TakesEntriesAsStored)
{
    const std::vector<uint8_t> data{2, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12};
    zik::FileCursor file = Cursor(data);
    // Entries are little-endian, so 0x34 0x12 gives 0x1234. The stored values 0xFFFE and 0xFFFF
    // already equal the skip and stop constants and need no mapping.
    ASSERT_TRUE(ReadOrdersU16(Order(), file, 4));
    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{2, kOrderSkip, kOrderStop, 0x1234}));
    EXPECT_EQ(file.Tell(), 8u);

    Order().assign({7});
    file.SeekToStart();
    // Five entries need ten bytes and only eight exist.
    EXPECT_FALSE(ReadOrdersU16(Order(), file, 5));
    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{7}));
    EXPECT_EQ(file.Tell(), 0u);
}

TEST_F(OrderListTest, SetFromBytesVariantsClampAndMap)
{
    std::vector<uint8_t> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i);

    // Without a limit argument the list is cut to 128 entries, while the mapped variant further
    // down keeps 256 of the same 300 bytes.
    SetOrdersFromBytes(Order(), bytes.data(), bytes.size());
    ASSERT_EQ(Order().size(), 128u);
    EXPECT_EQ(Order()[127], 127);

    const uint8_t special[] = {255, 254, 5, 0};
    SetOrdersFromBytes(Order(), special, 4);
    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{255, 254, 5, 0}));
    SetOrdersFromBytesStopSkip(Order(), special, 4);
    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{kOrderStop, kOrderSkip, 5, 0}));
    // The stop value comes before the skip value in the arguments: 5 turns into a stop and 0 into
    // a skip, while 255 and 254 lose their special meaning and stay ordinary numbers.
    SetOrdersFromBytesMapped(Order(), special, 4, 5, 0);
    EXPECT_EQ(Order(), (std::vector<PATTERNINDEX>{255, 254, kOrderStop, kOrderSkip}));

    SetOrdersFromBytesMapped(Order(), bytes.data(), bytes.size(), 0xFF, 0xFE);
    ASSERT_EQ(Order().size(), 256u);
    EXPECT_EQ(Order()[253], 253);
    EXPECT_EQ(Order()[254], kOrderSkip);
    EXPECT_EQ(Order()[255], kOrderStop);
}

TEST(FixedText, WritesEachModeAndReadsBack)
{
    struct Case
    {
        zik::FixedTextMode mode;
        std::string text;
        std::string field; // 6 bytes
        std::string readBack;
    };
    using M = zik::FixedTextMode;
    // Texts longer than the field are cut to five characters where a final zero is required and to
    // six where the field may be full. Blank modes pad with spaces, which are dropped again on
    // reading back.
    const Case cases[] = {
        {M::Terminated, "abcdefgh", std::string("abcde\0", 6), "abcde"},
        {M::Terminated, "ab", std::string("ab\0\0\0\0", 6), "ab"},
        {M::TerminatedOrFull, "abcdefgh", "abcdef", "abcdef"},
        {M::TerminatedOrFull, "ab", std::string("ab\0\0\0\0", 6), "ab"},
        {M::Blank, "ab", "ab    ", "ab"},
        {M::Blank, "abcdefgh", "abcdef", "abcdef"},
        {M::BlankTerminated, "ab", std::string("ab   \0", 6), "ab"},
        {M::BlankTerminated, "abcdefgh", std::string("abcde\0", 6), "abcde"},
        {M::Blank, "", "      ", ""},
    };
    for (const auto &c : cases)
    {
        char field[6];
        // Filled with a letter that occurs in no expected field, so a byte the function fails to
        // write is noticed.
        std::memset(field, 'x', sizeof(field));
        WriteFixedText(c.mode, field, c.text);
        // The length is given explicitly because a full field has no terminating zero.
        EXPECT_EQ(std::string(field, 6), c.field) << static_cast<int>(c.mode) << " " << c.text;
        EXPECT_EQ(zik::DecodeFixedText(c.mode, field, 6), c.readBack) << static_cast<int>(c.mode) << " " << c.text;
    }
}

namespace
{
struct CollectingLog : ILog
{
    std::vector<std::pair<int, zik::ustring>> messages;
    void AddToLog(int level, const zik::ustring &text) override { messages.emplace_back(level, text); }
};
} // namespace

TEST(ReaderFrame, MessagesCarryTheirLevel)
{
    CSoundFile song;
    CollectingLog log;
    song.m_CustomLog = &log;
    song.LogMessage(LogLevel::Warning, u"odd header");
    // Text passed without a level arrives as level 4, and the warning above as level 2.
    song.AddToLog(u"note");
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[0], std::make_pair(2, zik::ustring(u"odd header")));
    EXPECT_EQ(log.messages[1], std::make_pair(4, zik::ustring(u"note")));
    EXPECT_EQ(zik::ustring(LogLevelTitle(LogLevel::Notification)), u"Notification");
}
