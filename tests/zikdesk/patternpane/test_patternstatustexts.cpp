/*
 * Checks the texts the pattern view shows in the status bar, from the plain formatting functions
 * up to the writer that sends them to the panes. The fixture holds one song with a 64-row pattern;
 * tests write cells into it and compare the description of the cell under a cursor. In the last
 * test ComputeStatusTexts fills a set of texts and the writer passes it on through a callback,
 * which shows when a pane is written and when it is left alone.
 */
#include "zikdesk/patternpane/PatternStatusTexts.h"

#include "soundlib/model/Instrument.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

class StatusTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        song.InitializeForType(MOD_TYPE_IT);
        song.m_NumChannels = 4;
        song.m_Patterns.ClearAll();
        song.m_Patterns.CreateAt(0, 64);
    }
    PatternCell &Cell(std::uint32_t row, CHANNELINDEX channel) { return song.m_Patterns[0].GetCell(row, channel); }
    // Writes to channel 1, the channel that Effect() reads, so the two have to be changed
    // together.
    void SetEffect(std::uint32_t row, EffectCommand command, std::uint8_t param)
    {
        Cell(row, 1).command = command;
        Cell(row, 1).param = param;
    }
    zik::ustring Effect(std::uint32_t row)
    {
        const PatternCursor cursor(row, 1, PatternCursor::EffectColumn);
        return DescribeCursorCell(song, 0, cursor);
    }

    CSoundFile song;
};

} // namespace

TEST_F(StatusTexts, SelectionAndCursorTexts)
{
    const PatternCursor a(5, 1, 0);
    // Both corners belong to the selection: channels 1 to 3 are three channels, and row 5 to row 5
    // is one row.
    EXPECT_EQ(SelectionStatusText(PatternRect(a, PatternCursor(5, 3, 4))), u"Selection: 1 row, 3 channels");
    EXPECT_EQ(SelectionStatusText(PatternRect(a, PatternCursor(6, 1, 4))), u"Selection: 2 rows, 1 channel");
    // Channels count from 0 in the code and from 1 in the text, so channel 1 reads as Col 2. The
    // row is shown as it is unless a numbering is passed.
    EXPECT_EQ(CursorStatusText(3, 1), u"Row 3, Col 2");
    // The row as the view numbers its rows.
    EXPECT_EQ(CursorStatusText(26, 1, {true, 0}), u"Row 1A, Col 2");
    // The second member is added to the row before it is printed: 26 + 1 gives 27, and 0 - 1 gives
    // -01 in hexadecimal. The first member chooses hexadecimal.
    EXPECT_EQ(CursorStatusText(26, 0, {false, 1}), u"Row 27, Col 1");
    EXPECT_EQ(CursorStatusText(0, 0, {true, -1}), u"Row -01, Col 1");
}

TEST_F(StatusTexts, ExtensionRowsWidenTheParameter)
{
    SetEffect(0, EffectCommand::SampleOffset, 0x10);
    // Without extension rows the parameter counts in steps of 256: 0x10 * 256 = 4096.
    EXPECT_EQ(Effect(0), u"O10: Set Offset to 4,096");

    SetEffect(10, EffectCommand::SampleOffset, 0x12);
    SetEffect(11, EffectCommand::ParameterExtension, 0x34);
    SetEffect(12, EffectCommand::ParameterExtension, 0x56);
    SetEffect(13, EffectCommand::ParameterExtension, 0x78);
    for (std::uint32_t row = 10; row <= 13; row++)
    {
        const EffectiveParameter p = EffectiveParameterValue(song, Cell(row, 1).command, 0, row, 1);
        // The four bytes form 0x12345678, which is 305419896. Every row has to yield this total
        // from its own byte plus what the others contribute; on the last row that is 0x78 +
        // 0x12345600.
        EXPECT_EQ(Cell(row, 1).param * p.multiplier + p.addend, 305419896u) << row;
    }
    EXPECT_EQ(Effect(10), u"O12: Set Offset to 305,419,896");
    EXPECT_EQ(Effect(13), u"#78: Set Offset to 305,419,896");

    SetEffect(20, EffectCommand::PositionJump, 0x01);
    SetEffect(21, EffectCommand::ParameterExtension, 0x02);
    SetEffect(22, EffectCommand::ParameterExtension, 0x03);
    // The jump takes one extension row as its low byte: 1 * 256 + 2 = 258. The third row is not
    // shifted in but added, which gives 258 + 3 = 261.
    EXPECT_EQ(Effect(20), u"B01: Jump to position 258");
    EXPECT_EQ(Effect(22), u"#03: Jump to position 261") << "a row past the two used ones adds their value";
}

TEST_F(StatusTexts, InstrumentColumnNamesTheMappedSample)
{
    song.m_NumInstruments = 3;
    song.m_NumSamples = 7;
    Instrument *instrument = song.CreateInstrumentSlot(3);
    ASSERT_NE(instrument, nullptr);
    std::snprintf(instrument->m_Name, sizeof(instrument->m_Name), "Drums");
    // The map is indexed from 0 and notes count from 1, so note 60 sits at index 59. Instrument 3
    // plays sample 7 there, and the text names both.
    instrument->m_SampleMap[60 - 1] = 7;
    song.SetSampleName(7, "Kick");
    Cell(0, 0).note = 60;
    Cell(0, 0).instr = 3;
    const PatternCursor cursor(0, 0, PatternCursor::InstrColumn);
    EXPECT_EQ(DescribeCursorCell(song, 0, cursor), u"3: Drums (7: Kick)");
}

TEST_F(StatusTexts, OnlyTheFocusedViewDescribesCellAndChannel)
{
    std::map<std::uint32_t, zik::ustring> panes;
    int writes = 0;
    // Keeps the latest text of each pane and counts the calls, so a write that repeats the same
    // text would still be noticed.
    StatusPaneWriter writer([&](std::uint32_t pane, const zik::ustring &text) {
        panes[pane] = text;
        writes++;
    });
    SetEffect(0, EffectCommand::SetSpeed, 6);
    const PatternCursor cursor(0, 1, PatternCursor::EffectColumn);
    PatternStatusTexts texts;
    ASSERT_TRUE(ComputeStatusTexts(song, 0, cursor, PatternRect(cursor, cursor), true, texts));
    writer.Apply(texts);
    EXPECT_EQ(panes[StatusPaneWriter::SelectionPane], u"A06: Set Speed: 6 ticks/row");
    EXPECT_EQ(panes[StatusPaneWriter::ChannelPane].substr(0, 6), u"Chn:2;");

    // Without the focus the channel pane keeps its text; the same texts again write nothing.
    song.m_PlayState.channels[1].volume = 0x20;
    ASSERT_TRUE(ComputeStatusTexts(song, 0, cursor, PatternRect(cursor, cursor), false, texts));
    const int before = writes;
    writer.Apply(texts);
    EXPECT_EQ(writes, before);

    // A multi-cell selection keeps the selection text in the pane even with the focus.
    const PatternCursor end(2, 2, PatternCursor::ParamColumn);
    ASSERT_TRUE(ComputeStatusTexts(song, 0, cursor, PatternRect(cursor, end), true, texts));
    writer.Apply(texts);
    EXPECT_EQ(panes[StatusPaneWriter::SelectionPane], u"Selection: 3 rows, 2 channels");
    // There is no pattern 9, so no texts can be computed and the call reports that.
    EXPECT_FALSE(ComputeStatusTexts(song, 9, cursor, PatternRect(cursor, end), true, texts));
}
