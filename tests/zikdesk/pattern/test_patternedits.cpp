/*
 * Tests the pattern edits at two levels. The first tests call the PatternEdits functions directly
 * on patterns and read back cells, returned selections and order lists. The view tests then run
 * such edits through CViewPattern, where recording must be on and the document records undo steps.
 * Most songs come from Numbered, whose notes equal their row plus one, so a note found after an
 * edit tells which row it came from.
 */
#include "soundlib/model/Tuning.h"
#include "tests/soundlib/SongBuilder.h"
#include "zikdesk/pattern/PatternEdits.h"

#include <gtest/gtest.h>

using namespace PatternEdits;

namespace
{
// Notes 1, 2, 3, ... in the first rows of channel 0, so that every row says where it came from.
SongBuilder Numbered(std::uint32_t rows, std::uint32_t numbered, MODTYPE type = MOD_TYPE_IT)
{
    SongBuilder b(type, 4);
    b.Pattern(0, rows).Orders({0});
    // Counting stops at the pattern's end even if more notes are asked for. Notes start at 1
    // because 0 means no note.
    for (std::uint32_t r = 0; r < numbered && r < rows; ++r)
        b.Note(0, r, 0, static_cast<std::uint8_t>(r + 1));
    return b;
}

// The row comes first here and the pattern second, the other way round from SongBuilder::Note:
// NoteAt(b, 0, 1) reads row 0 of pattern 1.
std::uint8_t NoteAt(SongBuilder &b, std::uint32_t row, std::uint16_t pattern = 0, CHANNELINDEX ch = 0)
{
    return b->m_Patterns[pattern].GetCell(row, ch).note;
}

// Selects one channel through all its columns, 0 to 4, with the last row included.
PatternRect Rows(std::uint32_t first, std::uint32_t last, std::uint32_t channel = 0)
{
    return PatternRect(PatternCursor(first, channel, 0), PatternCursor(last, channel, 4));
}
} // namespace

TEST(PatternEdits, GrowSpreadsRowsAndStopsAtThePatternEnd)
{
    SongBuilder b = Numbered(64, 4);
    // Row r moves to 2r, with an empty row after each: rows 0 to 3 land on 0, 2, 4 and 6, and the
    // returned selection ends at 6.
    const PatternRect grown = GrowSelection(b->m_Patterns[0], Rows(0, 3));
    const std::uint8_t expected[] = {1, 0, 2, 0, 3, 0, 4};
    for (std::uint32_t r = 0; r < 7; ++r)
        EXPECT_EQ(NoteAt(b, r), expected[r]) << "row " << r;
    EXPECT_EQ(grown.GetEndRow(), 6u);

    // With five rows the last note would land on row 6 and is lost. Row 2's note 3 still fits on
    // row 4, where the selection is cut off.
    SongBuilder small = Numbered(5, 4);
    EXPECT_EQ(GrowSelection(small->m_Patterns[0], Rows(0, 3)).GetEndRow(), 4u);
    EXPECT_EQ(NoteAt(small, 4), 3);
}

TEST(PatternEdits, ShrinkTakesEverySecondRowAndFillsItsGaps)
{
    SongBuilder b = Numbered(64, 6);
    // Row 2 has no note of its own but an instrument; the row it swallows gives the note.
    b.Cell(0, 2, 0).note = 0;
    b.Cell(0, 2, 0).instr = 9;
    // Rows are taken in pairs: 0 and 1, 2 and 3, 4 and 5 become rows 0, 1 and 2. The new row 1 so
    // has instrument 9 from row 2 and note 4 from row 3, and the rows left over are emptied.
    const PatternRect shrunk = ShrinkSelection(b->m_Patterns[0], Rows(0, 5));
    EXPECT_EQ(NoteAt(b, 0), 1);
    EXPECT_EQ(NoteAt(b, 1), 4);
    EXPECT_EQ(b->m_Patterns[0].GetCell(1, 0).instr, 9);
    EXPECT_EQ(NoteAt(b, 2), 5);
    for (std::uint32_t r = 3; r <= 5; ++r)
        EXPECT_TRUE(b->m_Patterns[0].GetCell(r, 0).IsEmpty()) << "row " << r;
    EXPECT_EQ(shrunk.GetEndRow(), 2u);
}

TEST(PatternEdits, ClearingTheParameterOfAControlEventTakesItsWholeValue)
{
    SongBuilder b = Numbered(64, 0, MOD_TYPE_NATIVE);
    PatternCell &pc = b.Cell(0, 0, 1);
    pc.note = Notes::PC;
    pc.SetValueEffectCol(500);
    // Selects the parameter column alone. A control event's value spans columns 3 and 4, so the
    // edit clears both and returns a selection that starts at column 3.
    const PatternRect param(PatternCursor(0, 1, 4), PatternCursor(0, 1, 4));
    const PatternRect shown = ClearSelection(b->m_Patterns[0], param, false);
    EXPECT_EQ(pc.GetValueEffectCol(), 0);
    EXPECT_EQ(pc.note, Notes::PC);
    EXPECT_EQ(shown.upperLeft, PatternCursor(0, 1, 3));

    // IT style takes the instrument along with the note.
    PatternCell &cell = b.Cell(0, 1, 2);
    cell.note = 61;
    cell.instr = 2;
    ClearSelection(b->m_Patterns[0], PatternRect(PatternCursor(1, 2, 0), PatternCursor(1, 2, 0)), true);
    EXPECT_TRUE(cell.IsEmpty());
}

TEST(PatternEdits, TransposeByOctaveUsesTheTuningsGroup)
{
    SongBuilder b = Numbered(64, 0);
    b.AddSample(1);
    Instrument &instrument = b.AddInstrument(1, 1);
    // Seven ratios within a factor of 2 make a group of seven notes, so an octave step is 7 here
    // and not 12.
    auto tuning = Tuning::CreateGroupGeometric({1, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f}, 2, u"seven");
    ASSERT_NE(tuning, nullptr);
    instrument.m_Tuning = tuning.get();
    b.Note(0, 0, 0, 60, 1).Note(0, 1, 0, 60).Note(0, 2, 0, 119);
    // The amount 12000 asks for an octave. Note 60 becomes 60 + 7 = 67, and 119 + 7 = 126 is held
    // at 120, the highest note.
    TransposeSelection(b->m_Patterns[0], Rows(0, 2), 12000);
    EXPECT_EQ(NoteAt(b, 0), 67);
    // A note without an instrument keeps the octave size of the channel's last one.
    EXPECT_EQ(NoteAt(b, 1), 67);
    EXPECT_EQ(NoteAt(b, 2), 120);
    // The instrument has a bare pointer and the tuning is destroyed before the song, so the link
    // is cut first.
    instrument.m_Tuning = nullptr;
}

TEST(PatternEdits, DataEntryKeepsNotesInRangeAndStepsSpecialNotes)
{
    SongBuilder b = Numbered(64, 0);
    b.Note(0, 0, 0, 120).Note(0, 1, 0, Notes::NoteCut);
    // Steps upwards: 120 has no note above it and stays, while a note cut moves on to key off
    // instead of turning into a normal note.
    DataEntry(b->m_Patterns[0], Rows(0, 1), true, false);
    EXPECT_EQ(NoteAt(b, 0), 120);
    EXPECT_EQ(NoteAt(b, 1), Notes::KeyOff);
    // IT has no control events: stepping down from note fade leaves the cell as it is.
    b.Note(0, 2, 0, Notes::Fade);
    DataEntry(b->m_Patterns[0], Rows(2, 2), false, false);
    EXPECT_EQ(NoteAt(b, 2), Notes::Fade);
}

TEST(PatternEdits, AmplifyScalesVolumesWithinTheRange)
{
    struct Case
    {
        int factor;
        std::uint8_t expected;
    };
    for (const Case c : {Case{50, 32}, Case{200, 64}, Case{100, 64}})
    {
        // Each case needs a fresh song, since Amplify changes the cell. 200 % of 64 would be 128
        // and is held at 64, the top of the volume range.
        SongBuilder b = Numbered(64, 0);
        PatternCell &cell = b.Cell(0, 0, 0);
        cell.volcmd = VolumeCommand::Volume;
        cell.vol = 64;
        AmplifySettings settings;
        settings.factor = c.factor;
        EXPECT_TRUE(Amplify(b->m_Patterns[0], Rows(0, 0), settings));
        EXPECT_EQ(cell.vol, c.expected) << c.factor << " %";
    }
}

TEST(PatternEdits, InterpolationBetweenANoteAndAnEmptyEndRepeatsTheNote)
{
    SongBuilder b = Numbered(64, 0);
    b.Note(0, 0, 0, 49, 1);
    PatternRect selection(PatternCursor(0, 0, 0), PatternCursor(4, 0, 0));
    // The last argument names the column to interpolate, 0 for notes here and 2 for volumes below.
    // Row 4 is empty, so there is no second value and note 49 fills all five rows.
    EXPECT_TRUE(Interpolate(b->m_Patterns[0], selection, 0));
    for (std::uint32_t r = 0; r <= 4; ++r)
        EXPECT_EQ(NoteAt(b, r), 49) << "row " << r;

    // Volumes run from the first to the last value.
    SongBuilder v = Numbered(64, 0);
    v.Cell(0, 0, 1).volcmd = VolumeCommand::Volume;
    v.Cell(0, 4, 1).volcmd = VolumeCommand::Volume;
    // Row 0 keeps volume 0, so row 2, halfway between, gets 64 * 2 / 4 = 32.
    v.Cell(0, 4, 1).vol = 64;
    PatternRect volumes(PatternCursor(0, 1, 2), PatternCursor(4, 1, 2));
    EXPECT_TRUE(Interpolate(v->m_Patterns[0], volumes, 2));
    EXPECT_EQ(v->m_Patterns[0].GetCell(2, 1).vol, 32);
}

TEST(PatternEdits, DeletingAndInsertingRows)
{
    SongBuilder b = Numbered(64, 64);
    b.Note(0, 12, 1, 99);
    Pattern *const only[] = {&b.Song().m_Patterns[0]};
    // Two rows at row 10 of channel 0 only: the rows below move up, the end fills with empty rows.
    InsertDeleteRows(only, 10, 0, 0, 2, true);
    // Row 10 held note 11 and now has note 13 from row 12. The last note, 64, moves from row 63 to
    // 61, and channel 1 lies outside the range and keeps its row.
    EXPECT_EQ(NoteAt(b, 10), 13);
    EXPECT_EQ(NoteAt(b, 61), 64);
    EXPECT_EQ(NoteAt(b, 62), 0);
    EXPECT_EQ(NoteAt(b, 63), 0);
    EXPECT_EQ(NoteAt(b, 12, 0, 1), 99);

    // Across patterns: a row inserted at the last row pushes it into the next pattern.
    SongBuilder g = Numbered(64, 64);
    g.Pattern(1, 64).Orders({0, 1});
    g.Note(1, 0, 0, 100);
    // The patterns are listed in playing order, which is the order rows are pushed along: note 64
    // leaves pattern 0 for row 0 of pattern 1, and the note 100 there moves to row 1.
    Pattern *const both[] = {&g.Song().m_Patterns[0], &g.Song().m_Patterns[1]};
    InsertDeleteRows(both, 63, 0, 3, 1, false);
    EXPECT_EQ(NoteAt(g, 63), 0);
    EXPECT_EQ(NoteAt(g, 0, 1), 64);
    EXPECT_EQ(NoteAt(g, 1, 1), 100);
}

TEST(PatternEdits, SplittingAPatternInsertsItsSecondHalfAfterEveryOrder)
{
    SongBuilder b = Numbered(64, 64);
    b.Pattern(1, 64).Orders({0, 1, 0});
    // Points at the second use of pattern 0. One entry is inserted before it, so the call moves it
    // on to 3 and it still names the same use.
    std::uint16_t order = 2;
    bool full = false;
    const std::uint16_t created = SplitPattern(b.Song(), 0, 16, order, full);
    ASSERT_EQ(created, 2);
    EXPECT_EQ(b->m_Patterns[0].GetNumRows(), 16u);
    EXPECT_EQ(b->m_Patterns[2].GetNumRows(), 48u);
    EXPECT_EQ(NoteAt(b, 0, 2), 17);
    const Sequence &sequence = b->m_Sequences();
    EXPECT_EQ(std::vector<PATTERNINDEX>(sequence.begin(), sequence.end()), (std::vector<PATTERNINDEX>{0, 2, 1, 0, 2}));
    EXPECT_EQ(order, 3);

    // ProTracker patterns are always 64 rows: both halves stay that long and end with a break.
    SongBuilder m = Numbered(64, 64, MOD_TYPE_MOD);
    std::uint16_t modOrder = 0;
    const std::uint16_t modCreated = SplitPattern(m.Song(), 0, 16, modOrder, full);
    ASSERT_NE(modCreated, 0xFFFF);
    EXPECT_EQ(m->m_Patterns[0].GetNumRows(), 64u);
    EXPECT_EQ(m->m_Patterns[modCreated].GetNumRows(), 64u);
    // The break may be in any channel of the row, so the whole row is searched.
    auto hasBreak = [&m](std::uint16_t p, std::uint32_t row)
    {
        for (CHANNELINDEX ch = 0; ch < m->GetNumChannels(); ++ch)
            if (m->m_Patterns[p].GetCell(row, ch).command == EffectCommand::PatternBreak)
                return true;
        return false;
    };
    // Row 15 is the last one kept in the first half. The second half holds 64 - 16 = 48 rows of
    // music, so its break belongs on row 47.
    EXPECT_TRUE(hasBreak(0, 15));
    EXPECT_TRUE(hasBreak(modCreated, 47));
    EXPECT_EQ(NoteAt(m, 16), 0);

    // Row 0 and the end are no place to split.
    EXPECT_EQ(SplitPattern(m.Song(), 0, 0, modOrder, full), 0xFFFF);
    // The flag tells a refused row apart from a failure for lack of room, and here it must stay
    // false.
    EXPECT_FALSE(full);
}

TEST(PatternEdits, DroppingASelectionPastTheLeftEdgeStartsAtChannelZero)
{
    SongBuilder b = Numbered(64, 0);
    b.Note(0, 0, 1, 50).Note(0, 1, 2, 51);
    const PatternRect selection(PatternCursor(0, 1, 0), PatternCursor(1, 2, 4));
    // Moves two channels left: channel 2 lands on 0, while channel 1 would land on -1 and its note
    // is dropped. The source cells are emptied, as this is a move and not a copy.
    const PatternRect moved = DropSelection(b->m_Patterns[0], selection, -2, 0, false);
    EXPECT_EQ(moved.upperLeft, PatternCursor(0, 0, 0));
    EXPECT_EQ(NoteAt(b, 1, 0, 0), 51);
    EXPECT_EQ(NoteAt(b, 0, 0, 1), 0);

    // A copy leaves the original where it was.
    SongBuilder c = Numbered(64, 0);
    c.Note(0, 0, 0, 50);
    DropSelection(c->m_Patterns[0], PatternRect(PatternCursor(0, 0, 0), PatternCursor(0, 0, 4)), 1, 2, true);
    EXPECT_EQ(NoteAt(c, 0, 0, 0), 50);
    EXPECT_EQ(NoteAt(c, 2, 0, 1), 50);
}

#include "tests/zikdesk/pattern/PatternViewFixture.h"

namespace
{
class PatternViewEdits : public PatternViewTest
{
protected:
    void StartRecording(CSoundFile &song)
    {
        Start(song);
        // Message 11 with the value 1 turns recording on. It goes to the view that Start has set
        // up, so Start comes first.
        m_View->OnModViewMsg(11, 1);
    }
};
} // namespace

TEST_F(PatternViewEdits, AGlobalInsertSavesOneLinkedStepPerPattern)
{
    SongBuilder b = Numbered(64, 64);
    b.Pattern(1, 64).Orders({0, 1, 0});
    StartRecording(b.Song());
    // Inserting at the last row pushes just that row's note, 64, over into the next order's
    // pattern.
    m_View->SetCurrentRow(63);
    ASSERT_TRUE(m_View->InsertDeleteRows(0, 3, true, false));
    // The pattern played twice got its own copy first, so that each order is pushed once.
    EXPECT_NE(b->m_Sequences()[0], 0);
    EXPECT_EQ(b->m_Sequences()[2], 0);
    EXPECT_EQ(m_View->GetCurrentPattern(), b->m_Sequences()[0]);
    // One linked step: the order lists, the copy (which undo removes again) and the rows of the other two patterns.
    ASSERT_EQ(m_Document->m_UndoDescriptions.size(), 4u);
    EXPECT_EQ(m_Document->m_UndoDescriptions[0], "Insert Row");
    EXPECT_EQ(m_Document->m_UndoSteps[1], b->m_Sequences()[0]);
    // False begins a new undo step, and each true ties its entry to the one before, so all four
    // are undone together.
    EXPECT_EQ(m_Document->m_UndoLinked, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(NoteAt(b, 0, 1), 64);
}

TEST_F(PatternViewEdits, SelectionEditsNeedRecordingAndSaveTheirStep)
{
    SongBuilder b = Numbered(64, 4);
    Start(b.Song());
    PatternViewOptions options = m_View->Options();
    options.noEditPopup = true;
    m_View->SetOptions(options);
    m_View->SetSelectionRect(PatternCursor(0, 0, 0), PatternCursor(3, 0, 4));
    // Recording is still off, so neither the notes nor the undo list may change.
    m_View->OnTransposeSelection(1);
    EXPECT_EQ(NoteAt(b, 0), 1);
    EXPECT_TRUE(m_Document->m_UndoSteps.empty());

    m_View->OnModViewMsg(11, 1);
    m_View->SetSelectionRect(PatternCursor(0, 0, 0), PatternCursor(3, 0, 4));
    m_View->OnTransposeSelection(1);
    EXPECT_EQ(NoteAt(b, 0), 2);
    EXPECT_EQ(NoteAt(b, 3), 5);
    ASSERT_EQ(m_Document->m_UndoDescriptions.size(), 1u);
    EXPECT_EQ(m_Document->m_UndoDescriptions[0], "Transpose");

    // Works on the selection left by the transposition: row 3 with note 5 moves to row 6, and the
    // view takes over the grown selection.
    m_View->OnGrowSelection(true);
    EXPECT_EQ(NoteAt(b, 6), 5);
    EXPECT_EQ(m_View->GetSelection().GetEndRow(), 6u);
}

TEST_F(PatternViewEdits, SplitPatternShowsTheNewOrderAndNamesTheFullList)
{
    SongBuilder b = Numbered(64, 64);
    StartRecording(b.Song());
    // The row to split at comes from the menu cursor, as it would after a right-click on row 16.
    m_View->SetMenuCursor(PatternCursor(16, 0, 0));
    m_View->OnSplitPattern();
    EXPECT_EQ(b->m_Patterns[0].GetNumRows(), 16u);
    // The orders, the old pattern whole and the new one, as one step.
    ASSERT_EQ(m_Document->m_UndoDescriptions.size(), 3u);
    EXPECT_EQ(m_Document->m_UndoLinked, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(m_View->GetCurrentRow(), 0u);
}

TEST(PatternChannelOrder, MovesAndDuplicates)
{
    using Order = std::vector<std::uint16_t>;
    // Each entry of the result names the old channel that goes to this place: channel 0 is taken
    // out and put back in at index 2.
    EXPECT_EQ(CViewPattern::ChannelOrderForMove(4, 0, 2, false), (Order{1, 2, 0, 3}));
    EXPECT_EQ(CViewPattern::ChannelOrderForMove(4, 3, 0, false), (Order{3, 0, 1, 2}));
    EXPECT_EQ(CViewPattern::ChannelOrderForMove(4, 1, 2, true), (Order{0, 1, 1, 2, 3}));
    // A target equal to the channel count appends the copy at the end. As a source the same number
    // names no channel, and the result is an empty list.
    EXPECT_EQ(CViewPattern::ChannelOrderForMove(4, 1, 4, true), (Order{0, 1, 2, 3, 1}));
    EXPECT_TRUE(CViewPattern::ChannelOrderForMove(4, 4, 0, false).empty());
}
