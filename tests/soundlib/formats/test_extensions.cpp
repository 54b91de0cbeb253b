/*
 * Checks that the parts of a native song an IT file cannot hold survive a trip through keyed
 * extension streams. Each test prepares the fixture's song, writes to a string stream or composes
 * one by hand with the serializer, and then reads it into a second song or back into a pattern.
 * The reading song has to be initialised first, and its patterns created, because pattern
 * extensions fill what exists. The later tests feed values that do not fit and expect them to be
 * dropped, clamped or ignored.
 */
#include "common/Serializer.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
struct ExtensionTest : ::testing::Test
{
    CSoundFile song;
    void SetUp() override
    {
        song.InitializeForType(MOD_TYPE_NATIVE);
        song.m_NumChannels = 3;
    }

    // Parameter and value travel in the volume and effect columns, so comparing whole cells after
    // a round trip checks both. Cells with this kind of note are what the pattern extension
    // stores.
    static PatternCell PcEvent(uint8_t plugin, uint16_t param, uint16_t value)
    {
        PatternCell cell;
        cell.note = Notes::PC;
        cell.instr = plugin;
        cell.SetValueVolCol(param);
        cell.SetValueEffectCol(value);
        return cell;
    }
};
} // namespace

TEST_F(ExtensionTest, PatternsRoundTripTheirEventsSignaturesAndSwing)
{
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 8));
    // Index 1 is left out so that the stream has to carry pattern numbers rather than rely on
    // position.
    ASSERT_TRUE(song.m_Patterns.CreateAt(2, 4));
    Pattern &pattern = song.m_Patterns[2];
    pattern.GetCell(1, 2) = PcEvent(3, 17, 999);
    pattern.GetCell(2, 2) = PcEvent(3, 17, 500);
    pattern.GetCell(3, 0) = PcEvent(1, 0x102, 0);
    pattern.GetCell(0, 1).note = 61; // an ordinary note stays with the IT data, not here
    pattern.SetSignature(2, 4);
    // One factor for each of the two rows in a beat. They add up to 0x2000000, an average of
    // 0x1000000, so reading has no reason to rescale them and the exact comparison below can hold.
    pattern.SetTempoSwing(TempoSwing{0x800000, 0x1800000});

    std::stringstream stream;
    song.m_Patterns.WriteExtension(stream);

    CSoundFile loaded;
    loaded.InitializeForType(MOD_TYPE_NATIVE);
    loaded.m_NumChannels = 3;
    ASSERT_TRUE(loaded.m_Patterns.CreateAt(2, 4));
    loaded.m_Patterns.ReadExtension(stream);
    // Size counts slots up to the highest index, here 0 to 2, although just one of them holds a
    // pattern.
    ASSERT_EQ(loaded.m_Patterns.Size(), 3);
    const Pattern &result = loaded.m_Patterns[2];
    EXPECT_EQ(result.GetCell(1, 2), pattern.GetCell(1, 2));
    EXPECT_EQ(result.GetCell(2, 2), pattern.GetCell(2, 2));
    EXPECT_EQ(result.GetCell(3, 0), pattern.GetCell(3, 0));
    EXPECT_TRUE(result.GetCell(0, 1).IsEmpty());
    EXPECT_EQ(result.GetRowsPerBeat(), 2u);
    EXPECT_EQ(result.GetRowsPerMeasure(), 4u);
    EXPECT_EQ(result.GetTempoSwing(), pattern.GetTempoSwing());
    // Slot 0 exists in the stream but not in the song: there is nothing to fill.
    EXPECT_FALSE(loaded.m_Patterns.IsValidPat(0));
}

TEST_F(ExtensionTest, PatternWithoutEventsWritesOneZeroPerRow)
{
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 5));
    std::stringstream stream;
    song.m_Patterns[0].WriteExtension(stream);
    zik::Deserializer reader(stream);
    reader.BeginRead("zikP", 0x01300005);
    ASSERT_FALSE(reader.HasFailed());
    std::string data;
    // The callback gets the stored byte count and must size the string first, since read writes
    // straight into its buffer.
    reader.ReadItem(data, "data",
                    [](std::istream &in, std::string &out, size_t size)
                    {
                        out.resize(size);
                        in.read(out.data(), static_cast<std::streamsize>(size));
                    });
    EXPECT_EQ(data, std::string(5, '\0'));
}

TEST_F(ExtensionTest, SignatureMustFitAndSwingFollowsTheBeat)
{
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 8));
    std::stringstream stream;
    {
        zik::Serializer writer(stream);
        writer.BeginWrite("zikP", 0x01300005);
        writer.WriteItem(uint32_t(4), "RPB.");
        writer.WriteItem(uint32_t(3), "RPM."); // a measure shorter than its beat
        // The 0 is a dummy value that the callback ignores. Three factors for a four-row beat
        // force the reader to fill in the fourth and rescale.
        writer.WriteItemWith(0, "SWNG",
                             [](std::ostream &out, int) {
                                 TempoSwing{0x1000000, 0x1000000, 0x1000000}.Write(out);
                             });
        writer.FinishWrite();
    }
    Pattern &pattern = song.m_Patterns[0];
    pattern.ReadExtension(stream);
    EXPECT_FALSE(pattern.HasOwnSignature());
    ASSERT_EQ(pattern.GetTempoSwing().size(), 4u); // sized to the rows per beat read
    uint64_t sum = 0;
    for (auto factor : pattern.GetTempoSwing())
        sum += factor;
    EXPECT_EQ(sum, 4u * TempoSwing::Unity);
}

TEST_F(ExtensionTest, RowsPerBeatNoPatternCanHaveDropsTheSwing)
{
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 8));
    Pattern &pattern = song.m_Patterns[0];
    std::stringstream stream;
    {
        zik::Serializer writer(stream);
        writer.BeginWrite("zikP", 0x01300005);
        // The measure is longer than the beat here, so the pair passes the ordering rule of the
        // previous test and has to be refused for its size.
        writer.WriteItem(uint32_t(0xFFFFFFF0), "RPB."); // would size the swing at 16 GiB
        writer.WriteItem(uint32_t(0xFFFFFFFF), "RPM.");
        writer.WriteItemWith(0, "SWNG", [](std::ostream &out, int) { TempoSwing{0x1000000}.Write(out); });
        writer.FinishWrite();
    }
    pattern.ReadExtension(stream);
    EXPECT_FALSE(pattern.HasOwnSignature());
    EXPECT_TRUE(pattern.GetTempoSwing().empty());
}

TEST_F(ExtensionTest, GarbageLeavesPatternsAlone)
{
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 4));
    song.m_Patterns[0].GetCell(0, 0).note = 12;
    std::stringstream stream("229 not a keyed stream");
    song.m_Patterns.ReadExtension(stream);
    EXPECT_EQ(song.m_Patterns.Size(), 1);
    EXPECT_EQ(song.m_Patterns[0].GetCell(0, 0).note, 12);
}

TEST_F(ExtensionTest, SequencesRoundTrip)
{
    // Trailing stop entries are not kept: six orders go in and four come back, while the skip in
    // the middle stays.
    song.m_Sequences().assign({0, 1, kOrderSkip, 2, kOrderStop, kOrderStop});
    song.m_Sequences().SetName(u"Intro \u00e9");
    song.m_Sequences().SetRestartPos(1);
    // Appending makes the new sequence current, so the next assign fills sequence 1 and leaves
    // sequence 0 as it was.
    song.m_Sequences.AppendSequence();
    song.m_Sequences().assign({5, 6});
    song.m_Sequences.SetCurrentSequence(1);

    std::stringstream stream;
    song.m_Sequences.WriteExtension(stream);

    CSoundFile loaded;
    loaded.InitializeForType(MOD_TYPE_NATIVE);
    loaded.m_Sequences().SetRestartPos(1); // as the IT part of the file left it
    loaded.m_Sequences.ReadExtension(stream, zik::Charset::Locale);
    ASSERT_EQ(loaded.m_Sequences.GetNumSequences(), 2);
    EXPECT_EQ(loaded.m_Sequences(0), (std::vector<PATTERNINDEX>{0, 1, kOrderSkip, 2}));
    EXPECT_EQ(loaded.m_Sequences(0).GetName(), u"Intro \u00e9");
    EXPECT_EQ(loaded.m_Sequences(0).GetRestartPos(), 1);
    EXPECT_EQ(loaded.m_Sequences(1), (std::vector<PATTERNINDEX>{5, 6}));
    // Sequence 1 stores no restart position and inherits sequence 0's.
    EXPECT_EQ(loaded.m_Sequences(1).GetRestartPos(), 1);
    EXPECT_EQ(loaded.m_Sequences.GetCurrentIndex(), 1);
}

TEST_F(ExtensionTest, WideOrdersAreClampedOnReading)
{
    // 300 does not fit in one byte, so it comes back intact just if entries are stored wider than
    // that.
    song.m_Sequences().assign({300, 2, kOrderSkip});
    std::stringstream stream;
    song.m_Sequences().WriteWideOrders(stream);
    CSoundFile loaded;
    loaded.InitializeForType(MOD_TYPE_NATIVE);
    loaded.m_Sequences().ReadWideOrders(stream);
    EXPECT_EQ(loaded.m_Sequences(), (std::vector<PATTERNINDEX>{300, 2, kOrderSkip}));

    struct Log : ILog
    {
        int count = 0;
        void AddToLog(int, const zik::ustring &) override { count++; }
    } log;
    loaded.m_CustomLog = &log;
    std::stringstream longer;
    // The count is little-endian: 0xA1, 0x0F is 0x0FA1, or 4001, one above the 4000 orders kept.
    // The clamp is logged once, and the entries the stream does not supply read as stops.
    longer.put(char(0xA1));
    longer.put(char(0x0F)); // 4001 entries, of which only two are present
    // The length is passed explicitly because the data contains zero bytes that would end a C
    // string.
    longer.write("\x01\x00\x02\x00", 4);
    loaded.m_Sequences().ReadWideOrders(longer);
    EXPECT_EQ(log.count, 1);
    ASSERT_EQ(loaded.m_Sequences().size(), 4000u);
    EXPECT_EQ(loaded.m_Sequences()[1], 2);
    EXPECT_EQ(loaded.m_Sequences()[2], kOrderStop);
}
