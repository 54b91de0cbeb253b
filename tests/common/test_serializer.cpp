/*
 * Tests the binary entry format, from its variable-length integers up to whole streams written by
 * Serializer and read by Deserializer. A writer goes through BeginWrite, one WriteItem per entry
 * and FinishWrite; a reader calls BeginRead and then fetches entries by id. The entries are
 * located through a map, which in the default layout sits behind them at an offset stored in the
 * header. Both sides collect status bits, some of which are mere notes while others make HasFailed
 * true. The later tests build or alter bytes by hand to check what the reader does with foreign,
 * damaged and cut streams.
 */
#include "common/Serializer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace zik;
namespace Status = zik::SerializerStatus;

// Builds a string from byte values. Taking ints allows values such as 0xFF without narrowing
// errors, and zeros are kept as ordinary bytes.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
    {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

// Formats bytes as spaced hex pairs, so that a mismatch is readable in the test output. The loop
// variable is unsigned because a negative char would give a negative index after the shift.
std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes)
    {
        if (!s.empty())
        {
            s += ' ';
        }
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

struct EncodingCase
{
    std::uint64_t value;
    const char *bytes; // empty = cannot be written
};

TEST(SerializerEncoding, VarSizeForms)
{
    // The low two bits select 1, 2, 4 or 8 bytes and the value sits above them, little-endian. For
    // 64: (64 << 2) | 1 = 0x0101, giving 01 01. For 16384: (16384 << 2) | 2 = 0x00010002, giving
    // 02 00 01 00. Two bits are spent on the code, so 1 << 62 no longer fits and nothing is
    // written.
    const std::vector<EncodingCase> full = {
        {0, "00"},
        {63, "FC"},
        {64, "01 01"},
        {16383, "FD FF"},
        {16384, "02 00 01 00"},
        {(1ull << 30) - 1, "FE FF FF FF"},
        {1ull << 30, "03 00 00 00 01 00 00 00"},
        {(1ull << 62) - 1, "FF FF FF FF FF FF FF FF"},
        {1ull << 62, ""},
    };
    for (const auto &c : full)
    {
        std::ostringstream out;
        EXPECT_EQ(BinaryIO::PutVarSizeLE(out, c.value), *c.bytes != '\0') << c.value;
        EXPECT_EQ(Hex(out.str()), c.bytes) << c.value;
        std::istringstream in(out.str());
        std::uint64_t back = 12345;
        if (*c.bytes)
        {
            EXPECT_TRUE(BinaryIO::GetVarSizeLE(in, back));
            EXPECT_EQ(back, c.value);
        }
    }

    // Here the two-bit code is the number of extra bytes, so lengths run 1, 2, 3, 4. 1 << 14
    // becomes 0x010002 and takes three bytes, where the form above needs four.
    const std::vector<EncodingCase> upTo4 = {
        {63, "FC"}, {64, "01 01"}, {(1u << 14), "02 00 01"}, {(1u << 22), "03 00 00 01"}, {(1u << 30), ""}};
    for (const auto &c : upTo4)
    {
        std::ostringstream out;
        EXPECT_EQ(BinaryIO::PutVarSize4LE(out, static_cast<std::uint32_t>(c.value)), *c.bytes != '\0') << c.value;
        EXPECT_EQ(Hex(out.str()), c.bytes) << c.value;
        std::istringstream in(out.str());
        std::uint32_t back = 0;
        // A value that could not be written leaves the stream empty, so reading it back must fail
        // as well.
        EXPECT_EQ(BinaryIO::GetVarSize4LE(in, back), *c.bytes != '\0');
        if (*c.bytes)
        {
            EXPECT_EQ(back, c.value);
        }
    }

    // One bit selects one or two bytes, leaving 7 or 15 bits for the value: 127 << 1 = FE, and
    // (128 << 1) | 1 = 0x0101. 32768 needs a sixteenth bit and is refused.
    const std::vector<EncodingCase> upTo2 = {{127, "FE"}, {128, "01 01"}, {32767, "FF FF"}, {32768, ""}};
    for (const auto &c : upTo2)
    {
        std::ostringstream out;
        EXPECT_EQ(BinaryIO::PutVarSize2LE(out, static_cast<std::uint16_t>(c.value)), *c.bytes != '\0') << c.value;
        EXPECT_EQ(Hex(out.str()), c.bytes) << c.value;
        std::istringstream in(out.str());
        std::uint16_t back = 0;
        EXPECT_EQ(BinaryIO::GetVarSize2LE(in, back), *c.bytes != '\0');
        if (*c.bytes)
        {
            EXPECT_EQ(back, c.value);
        }
    }
}

TEST(SerializerEncoding, TruncatedVarSizeFails)
{
    // The low bits of 03 announce eight bytes but three are present. The read must fail and leave
    // the caller's variable as it was.
    std::istringstream in(Bytes({0x03, 0, 0}));
    std::uint64_t value = 7;
    EXPECT_FALSE(BinaryIO::GetVarSizeLE(in, value));
    EXPECT_EQ(value, 7u);
}

TEST(SerializerEncoding, SizedString)
{
    std::ostringstream out;
    EXPECT_TRUE(BinaryIO::PutSizedString(out, "abc"));
    // The length sits above the low four bits, which describe the header: 3C is (3 << 4) | 0xC,
    // with the four-byte header used even for a short text.
    EXPECT_EQ(Hex(out.str()), "3C 00 00 00 61 62 63");

    std::string text;
    // Low four bits of zero mean a one-byte header: 0x30 >> 4 = 3, so the final 'd' is not part of
    // the text.
    std::istringstream shortHeader(Bytes({0x30, 'a', 'b', 'c', 'd'}));
    EXPECT_TRUE(BinaryIO::GetSizedString(shortHeader, text));
    EXPECT_EQ(text, "abc");

    // A header that claims far more than the stream holds gives what is there and reports failure.
    std::istringstream lying(Bytes({0xFC, 0xFF, 0xFF, 0x0F, 'x', 'y'}));
    EXPECT_FALSE(BinaryIO::GetSizedString(lying, text));
    EXPECT_EQ(text, "xy");
}

TEST(SerializerEncoding, SizedStringKeepsAMillionBytesAndSkipsTheRest)
{
    // Ten bytes over the read cap. They must be skipped rather than left behind, or the '!'
    // written after the string would not be the next byte read.
    const std::string big(BinaryIO::MaxSizedStringRead + 10, 'q');
    std::stringstream stream;
    BinaryIO::PutSizedString(stream, big);
    stream.put('!');
    std::string text;
    EXPECT_TRUE(BinaryIO::GetSizedString(stream, text));
    EXPECT_EQ(text.size(), BinaryIO::MaxSizedStringRead);
    EXPECT_EQ(stream.get(), '!');
}

// The two bytes of the value differ, so a wrong byte order would show.
enum class Colour : std::uint16_t
{
    Red = 0x0102,
};

// Produces the stream that several tests below share: eight entries with differing widths and
// recognisable bytes. "six" is written last and has a length that matches no integer type, which
// the size tests rely on.
std::string WriteSample(std::uint64_t version = 1)
{
    std::ostringstream out;
    Serializer ser(out);
    ser.BeginWrite("Test", version);
    ser.WriteItem(std::uint8_t{0x11}, "u8");
    ser.WriteItem(std::uint16_t{0x2233}, "u16");
    ser.WriteItem(std::uint32_t{0x44556677}, "u32");
    ser.WriteItem(std::uint64_t{0x8899AABBCCDDEEFFull}, "u64");
    ser.WriteItem(std::int16_t{-2}, "i16");
    ser.WriteItem(true, "flag");
    ser.WriteItem(Colour::Red, "colour");
    ser.WriteItemWith(std::string("abcdef"), "six",
                      [](std::ostream &s, const std::string &v) { s.write(v.data(), 6); });
    ser.FinishWrite();
    EXPECT_FALSE(ser.HasFailed());
    EXPECT_EQ(ser.GetEntriesWritten(), 8u);
    return out.str();
}

TEST(Serializer, DefaultHeaderLayout)
{
    // Spells out the default layout byte by byte, so a change in what is written shows here even
    // if the reader was changed to match.
    std::ostringstream out;
    Serializer ser(out);
    ser.BeginWrite("zikP", 0x01300005);
    ser.WriteItem(std::uint16_t{0xBEEF}, "ab");
    ser.FinishWrite();
    EXPECT_EQ(ser.GetStatus(), Status::SomeEntryDone);

    // 3 marker bytes, the id length, 4 id bytes, the flags and an extension of length 2 (2 << 2 =
    // 08) make 12 bytes.
    const std::string header = "228" + Bytes({4}) + "zikP" + Bytes({0x1F, 0x08, 0x00, 0x01});
    // version 0x01300005 needs the 4-byte form; then the id size byte, 1 entry, map offset 29.
    const std::string version = Bytes({0x16, 0x00, 0xC0, 0x04});
    // The count 1 is stored in the two-byte form, (1 << 2) | 1 = 05 00, and the map offset in the
    // eight-byte form, though both would fit in one byte. After the 12 header bytes come 4 of
    // version, 1 of id size, 2 of count and 8 of offset, so the entry starts at 27 and the map at
    // 29.
    const std::string rest =
        Bytes({0x01, 0x05, 0x00}) + Bytes({(29 << 2) | 3, 0, 0, 0, 0, 0, 0, 0}) + Bytes({0xEF, 0xBE});
    // map record: id length 2, "ab", position 27, size 2
    const std::string map = Bytes({0x04}) + "ab" + Bytes({27 << 2, 2 << 2});
    EXPECT_EQ(Hex(out.str()), Hex(header + version + rest + map));
}

TEST(Serializer, ReadsEntriesInReverseOrder)
{
    // Fetches the entries in the opposite order to writing, which works because they are found by
    // id. ReadItem returns 0 when the entry was found and 1 when it was not.
    std::istringstream in(WriteSample());
    Deserializer des(in);
    des.BeginRead("Test", 1);
    ASSERT_EQ(des.GetStatus(), 0u);
    EXPECT_EQ(des.GetEntryCount(), 8u);

    std::string six;
    Colour colour{};
    bool flag = false;
    std::int16_t i16 = 0;
    std::uint64_t u64 = 0;
    std::uint32_t u32 = 0;
    std::uint16_t u16 = 0;
    std::uint8_t u8 = 0;
    std::size_t sixSize = 0;
    // The callback form receives the entry's stored size, which is how a reader learns the length
    // of data that has no fixed width.
    EXPECT_EQ(des.ReadItem(six, "six",
                           [&](std::istream &s, std::string &v, std::size_t size)
                           {
                               sixSize = size;
                               v.resize(size);
                               s.read(v.data(), static_cast<std::streamsize>(size));
                           }),
              0);
    EXPECT_EQ(des.ReadItem(colour, "colour"), 0);
    EXPECT_EQ(des.ReadItem(flag, "flag"), 0);
    EXPECT_EQ(des.ReadItem(i16, "i16"), 0);
    EXPECT_EQ(des.ReadItem(u64, "u64"), 0);
    EXPECT_EQ(des.ReadItem(u32, "u32"), 0);
    EXPECT_EQ(des.ReadItem(u16, "u16"), 0);
    EXPECT_EQ(des.ReadItem(u8, "u8"), 0);
    EXPECT_EQ(sixSize, 6u);
    EXPECT_EQ(six, "abcdef");
    EXPECT_EQ(colour, Colour::Red);
    EXPECT_TRUE(flag);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u64, 0x8899AABBCCDDEEFFull);
    EXPECT_EQ(u32, 0x44556677u);
    EXPECT_EQ(u16, 0x2233u);
    EXPECT_EQ(u8, 0x11u);
    EXPECT_EQ(des.GetStatus(), Status::SomeEntryDone);
    EXPECT_EQ(des.GetEntriesRead(), 8u);

    // An unknown id must leave the variable alone, so callers can preset a default value.
    std::uint32_t missing = 99;
    EXPECT_EQ(des.ReadItem(missing, "none"), 1);
    EXPECT_EQ(missing, 99u);
}

TEST(Serializer, EntrySizesDifferingFromTheTypeWidth)
{
    std::istringstream in(WriteSample());
    Deserializer des(in);
    des.BeginRead("Test", 1);
    // A longer entry gives its first, lowest bytes, and a shorter one is extended with zeros.
    // fromU16 starts with all bits set to prove that its upper half is really cleared.
    std::uint32_t fromSix = 0, fromU16 = 0xFFFFFFFF;
    std::uint8_t u8 = 0;
    EXPECT_EQ(des.ReadItem(fromSix, "six"), 0);
    EXPECT_EQ(fromSix, 0x64636261u); // "abcd"
    EXPECT_EQ(des.ReadItem(u8, "u8"), 0);
    EXPECT_EQ(u8, 0x11u);
    EXPECT_EQ(des.ReadItem(fromU16, "u16"), 0);
    EXPECT_EQ(fromU16, 0x2233u);
    std::uint16_t fromU64 = 0;
    EXPECT_EQ(des.ReadItem(fromU64, "u64"), 0);
    // The stored u64 starts with the bytes FF EE, which read as a 16-bit value give 0xEEFF.
    EXPECT_EQ(fromU64, 0xEEFFu);
}

TEST(Serializer, HeaderFailuresAndNotes)
{
    // The data carries version 3 while the readers below expect 2, so every row whose header reads
    // that far would get the newer-version note. The exact status comparisons show that an earlier
    // failure is reported alone.
    const std::string good = WriteSample(3);
    struct Case
    {
        std::string data;
        const char *expectedId;
        std::uint32_t status;
    };
    // The first 12 bytes are all that comes before the version, so the cut row ends exactly there.
    // "Tes" shows that a matching beginning of the stream id is not enough.
    const std::vector<Case> cases = {
        {"229" + good.substr(3), "Test", Status::MarkerMissing},
        {good, "TesT", Status::StreamIdMismatch},
        {good, "Tes", Status::StreamIdMismatch},
        {"22", "Test", Status::MarkerMissing},
        {good.substr(0, 12), "Test", Status::BadEntryCount},
        {good, "Test", Status::NewerVersion},
    };
    for (const auto &c : cases)
    {
        std::istringstream in(c.data);
        Deserializer des(in);
        des.BeginRead(c.expectedId, 2);
        EXPECT_EQ(des.GetStatus(), c.status) << c.expectedId << " " << c.data.size();
    }

    // A newer version is only a note: everything still reads.
    std::istringstream in(good);
    Deserializer des(in);
    des.BeginRead("Test", 2);
    std::uint32_t u32 = 0;
    EXPECT_EQ(des.ReadItem(u32, "u32"), 0);
    EXPECT_EQ(u32, 0x44556677u);
    EXPECT_FALSE(des.HasFailed());
    EXPECT_EQ(des.GetVersion(), 3u);
}

TEST(Serializer, StreamIdsTCAndTD)
{
    std::ostringstream out;
    Serializer ser(out);
    ser.BeginWrite("TC", 3);
    ser.FinishWrite();
    std::istringstream in(out.str());
    Deserializer des(in);
    des.BeginRead("TD", 3);
    // The ids differ in the last letter alone. Comparing with the raw number also catches a change
    // in the constant's value.
    EXPECT_EQ(des.GetStatus(), 0x40000006u);
}

TEST(Serializer, EmptyStream)
{
    std::ostringstream out;
    Serializer ser(out);
    ser.BeginWrite("Empty", 1);
    ser.FinishWrite();
    // Having no entries is no error for the writer, and for the reader it is a note that does not
    // count as failure.
    EXPECT_EQ(ser.GetStatus(), 0u);

    std::istringstream in(out.str());
    Deserializer des(in);
    des.BeginRead("Empty", 1);
    EXPECT_EQ(des.GetStatus(), Status::NoEntries);
    EXPECT_EQ(des.GetEntryCount(), 0u);
    std::uint8_t value = 5;
    EXPECT_EQ(des.ReadItem(value, "x"), 1);
    EXPECT_EQ(des.ReadItem(value, ""), 1);
    EXPECT_EQ(value, 5u);
    EXPECT_FALSE(des.HasFailed());
}

TEST(Serializer, SharedIdsComeBackInWriteOrder)
{
    std::ostringstream out;
    Serializer ser(out);
    ser.BeginWrite("TC", 3);
    // A different id in front, so the search for "2" has to step past an entry that does not
    // match.
    ser.WriteItem(std::uint8_t{1}, "UTF8");
    ser.WriteItem(std::uint8_t{10}, "2");
    ser.WriteItem(std::uint8_t{20}, "2");
    ser.WriteItem(std::uint8_t{30}, "2");
    ser.FinishWrite();

    std::istringstream in(out.str());
    Deserializer des(in);
    des.BeginRead("TC", 3);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i)
    {
        // Each call goes on to the next entry with the same id, so repeated reads work as a loop
        // over a list.
        std::uint8_t v = 0;
        EXPECT_EQ(des.ReadItem(v, "2"), 0);
        seen.push_back(v);
    }
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30}));

    // Visiting every entry in stored order.
    Deserializer visit(in);
    // The error state is cleared first because seekg does nothing on a failed stream. The rewind
    // must come before BeginRead, which starts at the current position.
    in.clear();
    in.seekg(0);
    visit.BeginRead("TC", 3);
    // The loop below uses the entry list directly, with no ReadItem call beforehand, so the map is
    // loaded explicitly.
    visit.ReadMap();
    std::vector<std::string> ids;
    int twos = 0;
    for (const auto &entry : visit.GetEntries())
    {
        ids.emplace_back(visit.GetEntryId(entry));
        if (!visit.EntryIdDiffers(entry, "2"))
        {
            // Reading an entry by hand takes three steps: seek to it, read its data, then report
            // it through OnReadEntry, which keeps the count of entries read. The three values add
            // up to 10 + 20 + 30 = 60.
            visit.SeekToEntry(entry);
            std::uint8_t v = 0;
            ReadEntryInteger(in, v, entry.m_Size);
            twos += v;
            EXPECT_EQ(visit.OnReadEntry(&entry), 0);
        }
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"UTF8", "2", "2", "2"}));
    EXPECT_EQ(twos, 60);
    EXPECT_EQ(visit.GetEntriesRead(), 3u);
    EXPECT_EQ(visit.OnReadEntry(nullptr), 1);
}

TEST(Serializer, NestedStreamsAfterAPrefix)
{
    std::stringstream stream;
    // Six bytes in front of the outer stream show that stored positions count from where a stream
    // begins, not from the start of the file. The inner streams depend on the same rule.
    stream << "PREFIX";
    {
        Serializer outer(stream);
        outer.BeginWrite("zikPc", 0x01300005);
        for (std::uint16_t i = 0; i < 3; ++i)
        {
            outer.WriteItemWith(i, SerializerId(i),
                                [](std::ostream &s, std::uint16_t index)
                                {
                                    // The inner serializer writes to the same std stream and has
                                    // to be finished inside the callback, so that its map becomes
                                    // part of the outer entry.
                                    Serializer inner(s);
                                    inner.BeginWrite("zikP", 0x01300005);
                                    inner.WriteItem(static_cast<std::uint32_t>(index * 100), "RPB.");
                                    inner.FinishWrite();
                                });
        }
        outer.WriteItem(std::uint16_t{3}, "num");
        outer.FinishWrite();
        EXPECT_FALSE(outer.HasFailed());
    }
    stream.seekg(6);
    Deserializer outer(stream);
    outer.BeginRead("zikPc", 0x01300005);
    std::uint16_t num = 0;
    EXPECT_EQ(outer.ReadItem(num, "num"), 0);
    EXPECT_EQ(num, 3u);
    // Counts 2, 1, 0; the test comes before the decrement, so the unsigned index does not wrap
    // inside the body.
    for (std::uint16_t i = 3; i-- > 0;)
    {
        std::uint32_t rpb = 0;
        EXPECT_EQ(outer.ReadItem(rpb, SerializerId(i),
                                 [](std::istream &s, std::uint32_t &value, std::size_t)
                                 {
                                     Deserializer inner(s);
                                     inner.BeginRead("zikP", 0x01300005);
                                     inner.ReadItem(value, "RPB.");
                                 }),
                  0);
        EXPECT_EQ(rpb, i * 100u);
    }
}

// One row of the layout table: how ids and entry sizes are stored, plus the header options. An
// idSize of 0 means no ids, and a fixedSize of 0 means no common entry size.
struct LayoutCase
{
    const char *name;
    std::uint16_t idSize;
    std::uint32_t fixedSize;
    std::uint32_t options;
};

class SerializerLayouts : public testing::TestWithParam<LayoutCase>
{
};

// Writes three entries in the given layout and reads them back. The reader is told nothing about
// the layout, so it must learn it from the header.
TEST_P(SerializerLayouts, RoundTrip)
{
    const LayoutCase &c = GetParam();
    const std::vector<std::string> ids = {"ab", "cd", "ef"};
    const std::vector<std::uint16_t> values = {0x1234, 0x5678, 0x9ABC};
    std::ostringstream out;
    Serializer ser(out);
    ASSERT_TRUE(ser.SetIdSize(c.idSize));
    ASSERT_TRUE(ser.SetFixedEntrySize(c.fixedSize));
    ser.SetOptions(c.options);
    ser.BeginWrite("L", 7);
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        // Ids must have exactly the fixed length, so the two-letter names are padded to four where
        // needed.
        ser.WriteItem(values[i], c.idSize == 4 ? ids[i] + "__" : ids[i]);
    }
    ser.FinishWrite();
    ASSERT_EQ(ser.GetStatus(), Status::SomeEntryDone);

    std::istringstream in(out.str());
    Deserializer des(in);
    des.BeginRead("L", 7);
    ASSERT_FALSE(des.HasFailed());
    // Streams with ids are read backwards, streams without in sequence.
    for (std::size_t k = 0; k < ids.size(); ++k)
    {
        // With ids, k = 0, 1, 2 asks for entries 2, 1, 0. Without ids the name passed in has no
        // effect and the entries come in order.
        const std::size_t i = c.idSize == 0 ? k : ids.size() - 1 - k;
        std::uint16_t v = 0;
        EXPECT_EQ(des.ReadItem(v, c.idSize == 4 ? ids[i] + "__" : ids[i]), 0) << i;
        EXPECT_EQ(v, values[i]) << i;
    }
    // Fails for an unknown id, and in streams without ids because all three entries have been used
    // up.
    std::uint16_t beyond = 7;
    EXPECT_EQ(des.ReadItem(beyond, "zz"), 1);
    EXPECT_EQ(beyond, 7u);
}

// The lambda at the end turns each row's name into the test's suffix, so the names must be unique
// and consist of letters and digits. FixedEntrySize stores 2-byte values under a fixed size of 5,
// so entries may be shorter than that size.
INSTANTIATE_TEST_SUITE_P(
    All, SerializerLayouts,
    testing::Values(LayoutCase{"Default", SerializerLimits::VariableIdSize, 0, Serializer::DefaultOptions},
                    LayoutCase{"Descriptions", SerializerLimits::VariableIdSize, 0, 0x0F},
                    LayoutCase{"SizesOnly", SerializerLimits::VariableIdSize, 0, Serializer::OptionSizes},
                    LayoutCase{"PositionsOnly", SerializerLimits::VariableIdSize, 0, Serializer::OptionPositions},
                    LayoutCase{"NoVersion", SerializerLimits::VariableIdSize, 0, 0x03},
                    LayoutCase{"FixedIds2", 2, 0, Serializer::DefaultOptions},
                    LayoutCase{"FixedIds4", 4, 0, Serializer::DefaultOptions},
                    LayoutCase{"FixedEntrySize", 2, 5, Serializer::DefaultOptions},
                    LayoutCase{"NoIdsFixedSize", 0, 4, Serializer::DefaultOptions},
                    LayoutCase{"NoIdsPositions", 0, 0, Serializer::DefaultOptions}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Serializer, EntriesThatCannotBeRecorded)
{
    std::ostringstream out;
    Serializer ser(out);
    ser.SetIdSize(2);
    ser.SetFixedEntrySize(2);
    ser.BeginWrite("F", 1);
    // Status bits add up: the second refusal keeps the first one's bit. Neither refused entry is
    // counted.
    ser.WriteItem(std::uint32_t{1}, "ab"); // longer than the fixed size
    EXPECT_EQ(ser.GetStatus(), Status::EntryExceedsFixedSize);
    ser.WriteItem(std::uint16_t{2}, "abc"); // id of the wrong length
    EXPECT_EQ(ser.GetStatus(), Status::EntryExceedsFixedSize | Status::EntryIdSizeMismatch);
    EXPECT_EQ(ser.GetEntriesWritten(), 0u);
    EXPECT_FALSE(ser.SetIdSize(128));
    EXPECT_FALSE(ser.SetFixedEntrySize(1u << 30));
}

TEST(Serializer, EntryLimit)
{
    std::stringstream stream;
    Serializer ser(stream);
    ser.BeginWrite("Many", 1);
    // Writes exactly the permitted number of entries; the status already reports the limit when
    // the last one fills it.
    for (std::uint32_t i = 0; i < SerializerLimits::MaxEntriesWritten; ++i)
    {
        ser.WriteItem(std::uint8_t{1}, SerializerId(static_cast<std::uint16_t>(i)));
    }
    EXPECT_EQ(ser.GetStatus(), Status::SomeEntryDone | Status::EntryLimitReached);

    // FinishWrite was not called, so the header has no usable entry count and the reader must
    // refuse the stream.
    Deserializer des(stream);
    des.BeginRead("Many", 1);
    EXPECT_EQ(des.GetStatus(), Status::BadEntryCount);
    std::uint8_t v = 0;
    EXPECT_EQ(des.ReadItem(v, SerializerId(std::uint16_t{0})), 1);
}

TEST(Serializer, FailingStreamIsReported)
{
    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    Serializer notGood(bad);
    notGood.BeginWrite("X", 1);
    EXPECT_EQ(notGood.GetStatus(), Status::StreamNotGood);

    // A stream that breaks while entries are written must not pass for a good save.
    std::ostringstream out;
    Serializer ser(out);
    ser.BeginWrite("X", 1);
    // badbit stays set until someone clears it, so the damage done inside the callback is still
    // there for FinishWrite to notice.
    ser.WriteItemWith(0, "a", [](std::ostream &s, int) { s.setstate(std::ios::badbit); });
    ser.FinishWrite();
    EXPECT_TRUE(ser.HasFailed());
}

// Streams from other writers may use every optional header block; the reader must step over each of them.
TEST(Deserializer, ReadsEveryOptionalHeaderBlock)
{
    struct Case
    {
        const char *name;
        std::string extension; // length, kind, flags and the rest
        std::string afterVersion;
        std::string idBytes;
        std::uint32_t status;
    };
    const std::vector<Case> cases = {
        // kind 0 with id size byte (2-byte ids), reserved blocks 13 (wide: 2 x 1 bytes) and 14, two extra bytes
        {"AllBlocks", Bytes({4 << 2, 0x00, 0x0D, 'j', 'j'}),
         Bytes({2, 'x', 'x'}) + Bytes({0x04}) + Bytes({1 << 1, 'r', 'r'}) + "fffff", "ab", 0},
        // a kind other than 0 has no flags: ids keep the header's 1-byte size
        {"OtherKind", Bytes({3 << 2, 0x07, 'j', 'j'}), Bytes({2, 'x', 'x'}), "a", 0},
        // an extension of length 1 is read as nothing
        {"LengthOne", Bytes({1 << 2}), Bytes({2, 'x', 'x'}), "a", 0},
    };
    for (const auto &c : cases)
    {
        // flags: 1-byte id code, positions, sizes, version, reserved block, wide counts, descriptions
        std::string head = "228" + Bytes({1, 'H', 0xFD}) + c.extension + Bytes({5 << 2}) + c.afterVersion;
        head += Bytes({1 << 2}); // one entry
        // One more byte, the map offset, follows the header built so far, and the two entry bytes
        // come before the map. In the AllBlocks row head holds 25 bytes, so the entry is at 26 and
        // the map at 28. Offsets must stay below 64 to fit the one-byte form used here.
        const std::size_t entryAt = head.size() + 1;
        const std::size_t mapAt = entryAt + 2;
        head += Bytes({static_cast<int>(mapAt << 2)}) + Bytes({0x34, 0x12});
        const std::string map = c.idBytes + Bytes({static_cast<int>(entryAt << 2), 2 << 2}) + Bytes({1 << 1, 'd', 'd'});
        std::istringstream in(head + map);
        Deserializer des(in);
        des.BeginRead("H", 5);
        EXPECT_EQ(des.GetStatus(), c.status) << c.name;
        std::uint16_t value = 0;
        EXPECT_EQ(des.ReadItem(value, c.idBytes), 0) << c.name;
        EXPECT_EQ(value, 0x1234u) << c.name;
        EXPECT_EQ(des.GetStatus(), c.status | Status::SomeEntryDone) << c.name;
    }
}

TEST(Deserializer, IdSizeByteOfZeroMeansNoIds)
{
    // Extension with an id size byte of 0, no map: the one entry is read in sequence.
    const std::string data = "228" + Bytes({1, 'Z', 0x00, 2 << 2, 0x00, 0x01, 0x00, 1 << 2, 0x2A});
    // The flags byte is 0, so no version and no map offset are present. After the extension come
    // the id size 0, the count 1 and the single entry byte 2A.
    std::istringstream in(data);
    Deserializer des(in);
    des.BeginRead("Z", 0);
    // This status is a note: the entry can still be read afterwards.
    EXPECT_EQ(des.GetStatus(), Status::ZeroIdSize);
    std::uint8_t first = 0, second = 9;
    EXPECT_EQ(des.ReadItem(first, "anything"), 0);
    EXPECT_EQ(first, 0x2Au);
    EXPECT_EQ(des.ReadItem(second, "anything"), 1); // only one entry was announced
    EXPECT_EQ(second, 9u);
}

TEST(Deserializer, HostileSizesAreCutToTheStream)
{
    // One entry "e" whose map says it is 1000 bytes long but only 3 follow it.
    std::ostringstream out;
    Serializer ser(out);
    ser.BeginWrite("H", 1);
    ser.WriteItemWith(0, "e", [](std::ostream &s, int) { s.write("xyz", 3); });
    ser.FinishWrite();
    std::string data = out.str();
    // Confirms that the last byte is the size field before it is replaced by a longer one.
    ASSERT_EQ(static_cast<unsigned char>(data.back()), 3u << 2);
    data.back() = static_cast<char>(0xA1); // (1000 << 2) | 1 in two bytes: A1 0F
    data += Bytes({0x0F});

    std::istringstream in(data);
    Deserializer des(in);
    des.BeginRead("H", 1);
    std::size_t size = 0;
    int dummy = 0;
    EXPECT_EQ(des.ReadItem(dummy, "e", [&](std::istream &, int &, std::size_t s) { size = s; }), 0);
    // The entry starts 3 bytes before the map, and the map (4 bytes now) follows it.
    EXPECT_EQ(size, 3u + 5u);
}

TEST(Deserializer, AnEntryPositionBeyond32BitsIsReported)
{
    std::ostringstream out;
    Serializer ser(out);
    ser.BeginWrite("zikP", 1);
    ser.WriteItem(std::uint16_t{0xBEEF}, "ab");
    ser.FinishWrite();
    std::string data = out.str();
    // The map's last record: id length, "ab", position, size. Give the position 2^32 more in the 8-byte form.
    const std::size_t positionAt = data.size() - 2;
    // The one-byte position is decoded by dropping its two code bits, then raised by 2^32. Cut to
    // 32 bits it would equal the true position and the read would seem to work, so the reader has
    // to notice the overflow instead.
    const std::uint64_t position = ((std::uint64_t(1) << 32) + (static_cast<unsigned char>(data[positionAt]) >> 2));
    std::string wide;
    for (int i = 0; i < 8; i++)
        wide += static_cast<char>(((position << 2) | 3) >> (8 * i));
    data.replace(positionAt, 1, wide);

    std::istringstream in(data);
    Deserializer des(in);
    des.BeginRead("zikP", 1);
    std::uint16_t value = 7;
    EXPECT_EQ(des.ReadItem(value, "ab"), 1);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(des.GetStatus(), Status::ValueTooLarge);
}

TEST(Deserializer, EveryTruncationIsSafe)
{
    const std::string good = WriteSample();
    // Tries each prefix from the empty stream up to one byte short of the whole. The results of
    // the reads are ignored; what counts is that they return and that the failure is recorded.
    for (std::size_t length = 0; length < good.size(); ++length)
    {
        std::istringstream in(good.substr(0, length));
        Deserializer des(in);
        des.BeginRead("Test", 1);
        std::uint64_t u64 = 0;
        std::string six;
        des.ReadItem(u64, "u64");
        des.ReadItem(six, "six",
                     [](std::istream &s, std::string &v, std::size_t size)
                     {
                         // The resize trusts the size handed in, which is why the reader must
                         // limit it to what the stream holds before calling back.
                         v.resize(size);
                         s.read(v.data(), static_cast<std::streamsize>(size));
                     });
        // The map sits at the end, so every cut stream loses it.
        EXPECT_TRUE(des.HasFailed()) << length;
    }
}

} // namespace
