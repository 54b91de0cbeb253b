/*
 * Runs one set of read checks over four kinds of byte container, then checks cursor copies, memory
 * views and the fixed-text helpers on their own. A test passes its bytes to the fixture, which
 * builds a source for the current backend and hands back a cursor at position 0. The source owns
 * the bytes and the stream that the cursor reads from, and the fixture keeps it until the test
 * ends. The expected values are the same for each backend, so a failure under a single backend
 * name points at that container and not at the cursor's decoding.
 */
#include "common/FileCursor.h"
#include "common/FileDataSeekable.h"
#include "common/FileDataUnseekable.h"

#include "FileTestStreams.h"

#include <gtest/gtest.h>

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace zik
{
namespace
{

// Takes ints so that a test can write 0xFE without a cast per element; values are meant to be 0 to
// 255, since the cast to a byte drops higher bits.
std::vector<std::byte> Bytes(std::initializer_list<int> values)
{
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

// Copies by the string's length, so embedded NULs survive as long as the caller built the string
// with an explicit size.
std::vector<std::byte> Bytes(const std::string &text)
{
    std::vector<std::byte> out;
    for (char c : text)
        out.push_back(static_cast<std::byte>(c));
    return out;
}

// The same bytes behind each kind of container, so that every read is checked
// over the in-memory fast path and over the virtual paths alike.
enum class Backend
{
    Memory,
    Window,
    SeekableStream,
    UnseekableStream,
};

// Owns everything the cursor points into. The memory cursor refers to m_Bytes, the copy held here,
// because the vector passed in is often a temporary that is gone after the call.
class Source
{
public:
    Source(Backend backend, const std::vector<std::byte> &bytes) : m_Bytes(bytes)
    {
        std::vector<char> chars;
        for (std::byte b : bytes)
            chars.push_back(static_cast<char>(b));
        switch (backend)
        {
        case Backend::Memory:
            m_Cursor = FileCursor(m_Bytes.data(), m_Bytes.data() + m_Bytes.size());
            break;
        case Backend::Window:
            // Padding around the data that a window must never show.
            m_Padded.assign(7, std::byte{0xEE});
            m_Padded.insert(m_Padded.end(), bytes.begin(), bytes.end());
            m_Padded.insert(m_Padded.end(), 5, std::byte{0xEE});
            // The data starts after the 7 padding bytes and ends before the last 5. An offset or
            // length that is off by one would let 0xEE into the results, or hide a real byte.
            m_Cursor = FileCursor(m_Padded.data(), m_Padded.data() + m_Padded.size()).GetChunkAt(7, bytes.size());
            // A zero-length chunk comes back as an invalid cursor without a window behind it, so
            // for empty input the window is built by hand to keep this backend on the window
            // class.
            if (bytes.empty())
                m_Cursor = FileCursor(std::make_shared<FileDataContainerWindow>(
                    std::make_shared<FileDataContainerMemory>(m_Padded.data(), m_Padded.size()), 7, 0));
            break;
        case Backend::SeekableStream:
            m_Buf = std::make_unique<test::CountingStreamBuf>(chars, true);
            m_Stream = std::make_unique<std::istream>(m_Buf.get());
            m_Cursor = FileCursor(std::make_shared<FileDataContainerStdStreamSeekable>(*m_Stream));
            break;
        case Backend::UnseekableStream:
            m_Buf = std::make_unique<test::CountingStreamBuf>(chars, false);
            m_Stream = std::make_unique<std::istream>(m_Buf.get());
            m_Cursor = FileCursor(std::make_shared<FileDataContainerStdStream>(*m_Stream));
            break;
        }
    }
    FileCursor &Cursor() { return m_Cursor; }

private:
    // Members are destroyed in reverse order: the cursor goes first, then the stream, then the
    // buffer the stream points to, and the bytes last. Reordering them could leave one of them
    // pointing at something already destroyed.
    std::vector<std::byte> m_Bytes, m_Padded;
    std::unique_ptr<test::CountingStreamBuf> m_Buf;
    std::unique_ptr<std::istream> m_Stream;
    FileCursor m_Cursor;
};

class FileCursorReads : public ::testing::TestWithParam<Backend>
{
protected:
    // Can be called several times in one test. The sources are held by pointer, so a cursor
    // reference returned earlier stays valid when the vector grows.
    FileCursor &Over(const std::vector<std::byte> &bytes)
    {
        m_Sources.push_back(std::make_unique<Source>(GetParam(), bytes));
        return m_Sources.back()->Cursor();
    }

private:
    std::vector<std::unique_ptr<Source>> m_Sources;
};

// A read that does not fit gives 0 and stays put, while Advance goes as far as it can. With 3
// bytes, the 4-byte read leaves position 0, the 2-byte read moves to 2, and Advance(5) reports
// failure but ends at 3.
TEST_P(FileCursorReads, ShortIntegerReadsKeepThePositionAndAdvanceStopsAtTheEnd)
{
    FileCursor &f = Over(Bytes({0x34, 0x12, 0x56}));
    EXPECT_EQ(f.ReadUint32LE(), 0u);
    EXPECT_EQ(f.Tell(), 0u);
    EXPECT_EQ(f.ReadUint16LE(), 0x1234u);
    EXPECT_EQ(f.Tell(), 2u);
    EXPECT_FALSE(f.Advance(5));
    EXPECT_EQ(f.Tell(), 3u);
    EXPECT_EQ(f.ReadUint8(), 0u);
    // Moving by nothing succeeds even at the end of the data.
    EXPECT_TRUE(f.Advance(0));
}

TEST_P(FileCursorReads, IntegersInBothByteOrders)
{
    FileCursor &f = Over(Bytes({0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}));
    EXPECT_EQ(f.ReadUint32BE(), 0x01020304u);
    EXPECT_EQ(f.ReadInt16LE(), -2);
    // The last eight bytes form 0x3FF0000000000000, lowest byte first, which is 1.0 as an IEEE
    // double.
    EXPECT_EQ(f.ReadDoubleLE(), 1.0);
    EXPECT_EQ(f.Remaining(), 0u);
    EXPECT_EQ(f.ReadDoubleLE(), 0.0);
    f.Seek(4);
    EXPECT_EQ(f.ReadUint16BE(), 0xFEFFu);
    // From 7 only seven of the fourteen bytes remain, one too few for a double, so the result is
    // 0.0 and the position does not change.
    f.Seek(7);
    EXPECT_EQ(f.ReadDoubleLE(), 0.0);
    EXPECT_EQ(f.Tell(), 7u);
}

TEST_P(FileCursorReads, RecordReadsFailWithoutMovingAndKeepWhatWasThere)
{
    FileCursor &f = Over(Bytes({1, 2, 3, 4, 5, 6}));
    struct Record
    {
        std::uint8_t b[8];
    } record;
    // The fill makes untouched bytes visible: only 4 bytes are left for the 8-byte record, so 3,
    // 4, 5, 6 land in its front half and the rest must still be 0xAA.
    std::memset(&record, 0xAA, sizeof(record));
    f.Seek(2);
    EXPECT_FALSE(f.ReadStruct8(record));
    EXPECT_EQ(f.Tell(), 2u);
    const std::uint8_t expected[8] = {3, 4, 5, 6, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(std::memcmp(record.b, expected, 8), 0);

    // Unlike the plain read, this form clears the whole record on failure, including the part that
    // could have been filled.
    EXPECT_FALSE(f.ReadStruct8OrZero(record));
    EXPECT_EQ(record.b[0] | record.b[7], 0);

    // Both failed reads left the position at 2, so a record of the right size still finds its four
    // bytes.
    std::uint32_t value = 0;
    EXPECT_TRUE(f.ReadStruct4(value));
    EXPECT_EQ(value, 0x06050403u);
    EXPECT_EQ(f.Tell(), 6u);
}

TEST_P(FileCursorReads, SeekForwardOnlyToTheEnd)
{
    FileCursor &f = Over(Bytes({1, 2, 3, 4}));
    EXPECT_TRUE(f.Seek(4));
    EXPECT_FALSE(f.Seek(5));
    EXPECT_EQ(f.Tell(), 4u);
    EXPECT_TRUE(f.Seek(1));
    EXPECT_TRUE(f.HasBytes(3));
    EXPECT_FALSE(f.HasBytes(4));
    f.SeekToStart();
    EXPECT_EQ(f.Tell(), 0u);
}

// GetChunkAt counts from the start of the data, not from the current position: offset 6 of ten
// bytes leaves 4, beginning with 16, although the parent stands at 3. ReadChunk instead starts at
// the position and moves the parent past what it took.
TEST_P(FileCursorReads, ChunksAreCutAtTheEndAndDoNotMoveTheParent)
{
    FileCursor &f = Over(Bytes({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    f.Seek(3);
    FileCursor chunk = f.GetChunkAt(6, 100);
    EXPECT_EQ(f.Tell(), 3u);
    EXPECT_EQ(chunk.GetLength(), 4u);
    EXPECT_EQ(chunk.ReadUint8(), 16u);
    EXPECT_EQ(chunk.GetSourceFile(), nullptr);

    // An offset equal to the length gives the same invalid, empty cursor as one beyond it.
    FileCursor atEnd = f.GetChunkAt(10, 5);
    EXPECT_EQ(atEnd.GetLength(), 0u);
    EXPECT_FALSE(atEnd.IsValid());
    EXPECT_FALSE(f.GetChunkAt(11, 5).IsValid());

    FileCursor read = f.ReadChunk(2);
    EXPECT_EQ(f.Tell(), 5u);
    // The chunk holds 13 and 14, that is 0x0D and 0x0E, read low byte first.
    EXPECT_EQ(read.ReadUint16LE(), 0x0E0Du);
    FileCursor rest = f.ReadChunk(50);
    EXPECT_EQ(f.Tell(), 10u);
    EXPECT_EQ(rest.GetLength(), 5u);
    // A chunk of a chunk still reads from its own start.
    EXPECT_EQ(rest.GetChunkAt(1, 2).ReadUint16BE(), 0x1011u);
}

// RemainingDataView only looks, ReadDataView also moves. Asking for 10 bytes with 4 left yields a
// view of 4, so callers have to check the size before indexing.
TEST_P(FileCursorReads, DataViewsTakeWhatIsThere)
{
    FileCursor &f = Over(Bytes({1, 2, 3, 4, 5}));
    f.Seek(1);
    const FileCursor::DataView peek = f.RemainingDataView();
    EXPECT_EQ(f.Tell(), 1u);
    ASSERT_EQ(peek.size(), 4u);
    EXPECT_EQ(peek[0], std::byte{2});
    FileCursor::DataView view = f.ReadDataView(10);
    EXPECT_EQ(view.size(), 4u);
    EXPECT_EQ(view[3], std::byte{5});
    EXPECT_EQ(f.Tell(), 5u);
    EXPECT_TRUE(f.ReadDataView(3).empty());
}

TEST_P(FileCursorReads, FixedStrings)
{
    // The explicit size of 10 is needed, as the literal would otherwise end at its first NUL. In
    // the 7-byte padded field the NULs turn into blanks and the trailing blanks are cut.
    FileCursor &f = Over(Bytes(std::string("AB\0\0C  xyz", 10)));
    std::string s;
    EXPECT_TRUE(f.ReadSpacePaddedString(s, 7));
    EXPECT_EQ(s, "AB  C");
    EXPECT_EQ(f.Tell(), 7u);
    // 3 bytes left of a 20-byte field: the text that is there, and the end.
    EXPECT_TRUE(f.ReadFixedString(s, 20));
    EXPECT_EQ(s, "xyz");
    EXPECT_EQ(f.Tell(), 10u);
    // With nothing left the read fails and also empties the string, so no text from the previous
    // field remains. A field of length 0 still succeeds there.
    EXPECT_FALSE(f.ReadFixedString(s, 20));
    EXPECT_EQ(s, "");
    EXPECT_TRUE(f.ReadFixedString(s, 0));

    f.SeekToStart();
    // The text stops at the first NUL, but the position moves by the full field width of 4.
    EXPECT_TRUE(f.ReadFixedString(s, 4));
    EXPECT_EQ(s, "AB");
    EXPECT_EQ(f.Tell(), 4u);
}

TEST_P(FileCursorReads, FixedStringsIntoFields)
{
    std::string text(40, 'n');
    text[35] = '\0';
    FileCursor &f = Over(Bytes(text + "abcdefghijklmnopqrstuvwxyz"));
    char name[32];
    // The field has 35 characters before its NUL. The 32-byte buffer keeps 31 of them plus a
    // terminator, and the cursor still skips all 40 bytes.
    EXPECT_TRUE(f.ReadFixedStringToBuffer(name, 40));
    EXPECT_EQ(std::string(name), std::string(31, 'n'));
    EXPECT_EQ(f.Tell(), 40u);
    // A terminated field never uses its last byte.
    char fileName[22];
    // Thirteen bytes, a to m, are consumed, but only the first twelve become text.
    EXPECT_TRUE(f.ReadFixedStringToBuffer22(fileName, 13));
    EXPECT_EQ(std::string(fileName), "abcdefghijkl");
    EXPECT_EQ(f.Tell(), 53u);
    // Cut short by the end of the data, all remaining bytes count.
    EXPECT_TRUE(f.ReadFixedStringToBuffer22(fileName, 20));
    EXPECT_EQ(std::string(fileName), "nopqrstuvwxyz");
}

// The data differs from the magic at index 16, after sixteen matching characters. A comparison
// done in pieces must not leave the position after the pieces that did match.
TEST_P(FileCursorReads, MagicMismatchBeyondTheFirstPieceLeavesThePosition)
{
    const std::string magic = "0123456789ABCDEFGHIJ";
    std::string data = magic;
    data[16] = '!';
    FileCursor &f = Over(Bytes(data + magic));
    EXPECT_FALSE(f.MatchMagic(magic.data(), magic.size()));
    EXPECT_EQ(f.Tell(), 0u);
    EXPECT_TRUE(f.Seek(20));
    EXPECT_TRUE(f.MatchMagic(magic.data(), magic.size()));
    EXPECT_EQ(f.Tell(), 40u);
    EXPECT_FALSE(f.MatchMagic("x"));
    // Only GHIJ is left from here, so the five-character magic fails for lack of data, and that
    // failure must not spoil the shorter match that follows.
    f.Seek(36);
    EXPECT_FALSE(f.MatchMagic("GHIJK"));
    EXPECT_TRUE(f.MatchMagic("GHIJ"));
}

TEST_P(FileCursorReads, NullTerminatedStrings)
{
    std::string data = "first";
    data += '\0';
    data += std::string(100, 'L');
    data += '\0';
    data += "tail";
    FileCursor &f = Over(Bytes(data));
    std::string s;
    // The NUL is consumed but not returned: five characters move the position to 6.
    EXPECT_TRUE(f.ReadNullString(s));
    EXPECT_EQ(s, "first");
    EXPECT_EQ(f.Tell(), 6u);
    EXPECT_TRUE(f.ReadNullString(s, 70)); // stops at the maximum, the NUL stays
    EXPECT_EQ(s, std::string(70, 'L'));
    EXPECT_EQ(f.Tell(), 76u);
    // Picks up the other 30 of the 100 letters and their NUL, 76 + 31 = 107.
    EXPECT_TRUE(f.ReadNullString(s));
    EXPECT_EQ(s.size(), 30u);
    EXPECT_EQ(f.Tell(), 107u);
    EXPECT_TRUE(f.ReadNullString(s)); // ends with the data
    EXPECT_EQ(s, "tail");
    EXPECT_EQ(f.Tell(), f.GetLength());
    EXPECT_FALSE(f.ReadNullString(s));
}

// Each byte carries 7 bits, highest group first, and a set top bit means another byte follows. So
// 0x81 0x80 0x80 0x00 is 1 shifted left by 21, or 0x200000. A number too large for the target
// gives the largest value and false, yet its bytes are consumed.
TEST_P(FileCursorReads, VariableLengthNumbers)
{
    struct Case
    {
        std::vector<std::byte> bytes;
        std::uint32_t value;
        bool ok;
        std::size_t consumed;
    };
    const Case cases[] = {
        {Bytes({0x81, 0x80, 0x80, 0x00}), 0x200000u, true, 4},
        {Bytes({0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), 0xFFFFFFFFu, true, 5},  // 4 + 28 bits
        {Bytes({0x9F, 0xFF, 0xFF, 0xFF, 0x7F}), 0xFFFFFFFFu, false, 5}, // 33 bits
        {Bytes({0x7F, 0x01}), 0x7Fu, true, 1},
        {Bytes({0x81, 0x82}), (1u << 7) | 2u, false, 2}, // the data ends inside the number
        {Bytes({}), 0u, false, 0},
    };
    for (const Case &c : cases)
    {
        FileCursor &f = Over(c.bytes);
        // A start value that no case expects shows that the result is written even when the read
        // fails, as with empty input, which must give 0.
        std::uint32_t value = 12345;
        EXPECT_EQ(f.ReadVarInt(value), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(f.Tell(), c.consumed);
    }
    std::uint16_t shortValue = 0;
    // 3 * 16384 + 127 * 128 + 127 = 65535 just fits into 16 bits. With 0x87 in front the sum is
    // 131071, which is capped and reported as failure.
    EXPECT_TRUE(Over(Bytes({0x83, 0xFF, 0x7F})).ReadVarInt16(shortValue));
    EXPECT_EQ(shortValue, 0xFFFFu);
    EXPECT_FALSE(Over(Bytes({0x87, 0xFF, 0x7F})).ReadVarInt16(shortValue));
    EXPECT_EQ(shortValue, 0xFFFFu);
    // A long number spans several of the 16-byte pieces it is fetched in.
    std::vector<std::byte> longRun(40, std::byte{0x80});
    longRun.push_back(std::byte{0x05});
    FileCursor &f = Over(longRun);
    std::uint32_t value = 0;
    // The 40 leading groups are all zero bits, yet a number this long is refused and capped. The
    // position still ends after the closing 0x05, so reading can go on behind it.
    EXPECT_FALSE(f.ReadVarInt(value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(f.Tell(), 41u);
}

TEST_P(FileCursorReads, BytesAndVectors)
{
    FileCursor &f = Over(Bytes({1, 0, 0, 0, 2, 0, 0, 0, 9}));
    // The old element shows two things: a failed read leaves the vector alone, and a successful
    // one replaces the contents instead of appending.
    std::vector<std::uint32_t> values{7};
    EXPECT_FALSE(f.ReadUint32Vector(values, 3));
    EXPECT_EQ(values.size(), 1u);
    // Here the size in bytes does not even fit into size_t. This must fail like any other count
    // that is too large and leave the position at 0 for the next read.
    EXPECT_FALSE(f.ReadUint32Vector(values, std::numeric_limits<std::size_t>::max()));
    EXPECT_TRUE(f.ReadUint32Vector(values, 2));
    EXPECT_EQ(values, (std::vector<std::uint32_t>{1, 2}));
    std::uint8_t buf[4] = {};
    // Raw byte reads differ from the typed ones: they deliver what is there, report the count and
    // move by it.
    EXPECT_EQ(f.ReadBytes(buf, 4), 1u);
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(f.Tell(), 9u);
}

// The enumerator's value is the index, so the names must stay in the order of Backend. A new
// backend needs an entry here, in the value list below and in the switch of Source.
std::string BackendName(const ::testing::TestParamInfo<Backend> &info)
{
    static const char *const names[] = {"Memory", "Window", "SeekableStream", "UnseekableStream"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(AllBackends, FileCursorReads,
                         ::testing::Values(Backend::Memory, Backend::Window, Backend::SeekableStream,
                                           Backend::UnseekableStream),
                         BackendName);

// A default-made cursor has no data, yet it must answer each call with zero, false or an empty
// view instead of failing hard. The empty magic matches because there is nothing to compare.
TEST(FileCursor, EmptyCursorReadsNothing)
{
    FileCursor f;
    EXPECT_FALSE(f.IsValid());
    EXPECT_EQ(f.GetLength(), 0u);
    EXPECT_EQ(f.ReadUint8(), 0u);
    std::uint32_t value = 1;
    EXPECT_FALSE(f.ReadStruct(value));
    EXPECT_FALSE(f.ReadVarInt(value));
    EXPECT_TRUE(f.ReadDataView(10).empty());
    EXPECT_EQ(f.ReadDataView(10).data(), nullptr);
    FileCursor chunk = f.GetChunkAt(0, 10);
    EXPECT_FALSE(chunk.IsValid());
    EXPECT_EQ(chunk.GetLength(), 0u);
    EXPECT_FALSE(f.MatchMagic("A"));
    EXPECT_TRUE(f.MatchMagic(""));
}

TEST(FileCursor, ViewsOfMemoryDoNotCopy)
{
    const auto bytes = Bytes({1, 2, 3, 4});
    FileCursor f(bytes.data(), bytes.data() + bytes.size());
    f.Seek(1);
    // Comparing addresses, not contents, is what proves that no copy was made.
    EXPECT_EQ(f.RemainingDataView().data(), bytes.data() + 1);
    EXPECT_EQ(f.GetChunkAt(2, 2).RemainingDataView().data(), bytes.data() + 2);
}

TEST(FileCursor, CopiesShareTheDataButNotThePosition)
{
    const auto bytes = Bytes({1, 2, 3});
    FileCursor a(bytes.data(), bytes.data() + bytes.size());
    FileCursor b = a;
    a.Advance(2);
    EXPECT_EQ(b.Tell(), 0u);
    EXPECT_EQ(&a.GetContainer(), &b.GetContainer());
    // The assignment replaces b's own position 0 with the 2 that a had reached.
    b = std::move(a);
    EXPECT_EQ(b.Tell(), 2u);
}

// One field, read in each mode. Terminated modes stop at the first NUL; blank modes turn it into a
// space and trim the end, and BlankTerminated also ignores the last byte, so the d is lost. A mode
// value outside these four gives an empty string and clears the old text.
TEST(FixedText, ReadPaddedStringModes)
{
    const char field[6] = {'a', 'b', '\0', 'c', ' ', 'd'};
    struct Case
    {
        FixedTextMode mode;
        const char *expected;
    };
    const Case cases[] = {
        {FixedTextMode::Terminated, "ab"},   {FixedTextMode::TerminatedOrFull, "ab"},
        {FixedTextMode::Blank, "ab c d"},    {FixedTextMode::BlankTerminated, "ab c"},
        {static_cast<FixedTextMode>(0), ""},
    };
    for (const Case &c : cases)
    {
        std::string s = "old";
        ReadPaddedString(s, c.mode, field);
        EXPECT_EQ(s, c.expected) << static_cast<int>(c.mode);
    }
    // Without a NUL in the field the two terminated modes part ways: one gives up the last byte,
    // the other uses it.
    const char full[4] = {'w', 'x', 'y', 'z'};
    std::string s;
    ReadPaddedString(s, FixedTextMode::Terminated, full);
    EXPECT_EQ(s, "wxy");
    ReadPaddedString(s, FixedTextMode::TerminatedOrFull, full);
    EXPECT_EQ(s, "wxyz");
}

TEST(FixedText, CharBufRefAlwaysTerminatesAndIsDifferentFromBufferComparesTheText)
{
    char field[8];
    std::memset(field, 'Q', sizeof(field));
    CharBufRef(field).Assign("a long name");
    EXPECT_EQ(std::string(field), "a long ");
    CharBufRef(field).Assign("ab");
    // All eight bytes are compared, since the rest of the longer text must be overwritten with
    // NULs and not just cut off by the first one.
    EXPECT_EQ(std::string(field, 8), std::string("ab\0\0\0\0\0\0", 8));
    EXPECT_FALSE(IsDifferentFromBuffer("ab", field));
    EXPECT_TRUE(IsDifferentFromBuffer("abc", field));
    char full[32];
    std::memset(full, 'z', sizeof(full));
    // The buffer has no terminator, so the comparison has to stop at the array's size.
    EXPECT_FALSE(IsDifferentFromBuffer(std::string(32, 'z'), full));

    std::uint16_t value = 300;
    CapAt<std::uint16_t>(value, 255);
    EXPECT_EQ(value, 255);
}

} // namespace
} // namespace zik
