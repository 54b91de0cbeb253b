/*
 * Runs FindReplaceEngine on a small song through a fake view and checks both the cells and the
 * calls the view received. A FindReplace record holds the conditions and replacements, with flags
 * saying which of them apply. Run with false starts a search and with true carries on after the
 * last match; its result is the number of matches handled. The view supplies the cursor and the
 * answers, and records visits, undo steps, replaced cells and messages.
 */
#include "zikdesk/patternpane/FindReplace.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The pattern view as the search sees it: a cursor that moves to each match, and scripted answers.
class FakeFindView final : public IFindReplaceView
{
public:
    PATTERNINDEX CurrentPattern() const override { return pattern; }
    ORDERINDEX CurrentOrder() const override { return 0; }
    PatternCursor Cursor() const override { return cursor; }
    // The cursor has to follow the match, since the engine reads its position back through
    // Cursor(). The order is ignored, as the song has just one.
    void GoTo(ORDERINDEX, PATTERNINDEX p, std::uint32_t row, std::uint32_t channel, std::uint32_t column) override
    {
        pattern = p;
        cursor = PatternCursor(row, channel, column);
        visits.push_back(cursor);
    }
    // Answers are used up from the front: 0 replaces, 1 skips the match and 2 cancels the run.
    // With no answers left, the view agrees to each replacement.
    int ConfirmReplace() override
    {
        const int answer = answers.empty() ? 0 : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return answer;
    }
    // Counting the calls is enough to tell one undo step per pattern from one per cell.
    void PrepareUndo(PATTERNINDEX, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, bool) override { undos++; }
    void CellReplaced(PATTERNINDEX, std::uint32_t) override { replaced++; }
    void OpenDialog() override { dialogs++; }
    void NotFound(const zik::ustring &text) override { notFound.push_back(text); }

    PATTERNINDEX pattern = 0;
    PatternCursor cursor;
    std::vector<PatternCursor> visits;
    std::vector<int> answers;
    std::vector<zik::ustring> notFound;
    int undos = 0, replaced = 0, dialogs = 0;
};

class FindReplaceTest : public ::testing::Test
{
protected:
    // One pattern of 64 rows and 4 channels, so rows run from 0 to 63 and channels from 0 to 3.
    void SetUp() override
    {
        song.InitializeForType(MOD_TYPE_IT);
        song.m_NumChannels = 4;
        song.m_Patterns.ClearAll();
        song.m_Patterns.CreateAt(0, 64);
        song.m_Sequences().assign({0});
    }
    // Gives a reference into the pattern, so a test can both prepare a cell and read the engine's
    // result through it.
    PatternCell &Cell(std::uint32_t row, CHANNELINDEX channel) { return song.m_Patterns[0].GetCell(row, channel); }

    CSoundFile song;
    FakeFindView view;
};

constexpr std::uint8_t C5 = 61;

} // namespace

TEST_F(FindReplaceTest, FindNextWithTheStartingConditionsOpensTheDialog)
{
    // An untouched record holds nothing to look for, so the engine asks for conditions and does
    // not report a failed search.
    FindReplaceEngine engine(song, FindReplace{});
    EXPECT_EQ(engine.Run(view, false), 0u);
    EXPECT_EQ(view.dialogs, 1);
    EXPECT_TRUE(view.notFound.empty());
}

TEST_F(FindReplaceTest, SearchesStopOnEachMatchAndDoNotWrap)
{
    // Rows are searched before channels: row 3 comes first although its match lies in a higher
    // channel than the one in row 20.
    Cell(3, 1).note = C5;
    Cell(20, 0).note = C5;
    FindReplace find;
    find.findFlags = FindReplace::Note | FindReplace::FullSearch;
    // Conditions are inclusive ranges; equal ends ask for one exact note.
    find.findNoteMin = find.findNoteMax = C5;
    FindReplaceEngine engine(song, find);
    EXPECT_EQ(engine.Run(view, false), 1u);
    EXPECT_EQ(view.cursor, PatternCursor(3, 1, 0));
    EXPECT_EQ(engine.Run(view, true), 1u);
    EXPECT_EQ(view.cursor, PatternCursor(20, 0, 0));
    EXPECT_EQ(engine.Run(view, true), 0u);
    ASSERT_EQ(view.notFound.size(), 1u);
    // Fields that were not part of the search are shown as question marks.
    EXPECT_EQ(view.notFound[0], u"Cannot find \"C-5  ?? ??? ???\"");
    EXPECT_EQ(view.cursor, PatternCursor(20, 0, 0));
}

TEST_F(FindReplaceTest, ExtendedEffectsAreFoundBySubCommand)
{
    Cell(1, 0).command = EffectCommand::S3MExtended;
    Cell(1, 0).param = 0xB3;
    Cell(2, 0).command = EffectCommand::S3MExtended;
    Cell(2, 0).param = 0xC3;
    Cell(3, 0).command = EffectCommand::S3MExtended;
    Cell(3, 0).param = 0xCE;
    FindReplace find;
    find.findFlags = FindReplace::Command;
    find.findCommand = static_cast<std::uint8_t>(EffectCommand::S3MExtended);
    // For this command the high nibble takes part in the match even without the Param flag. 0xC0
    // finds 0xC3 and 0xCE but passes over 0xB3.
    find.findParamMin = find.findParamMax = 0xC0;
    find.replaceFlags = FindReplace::Replace | FindReplace::ReplaceAll | FindReplace::Param;
    find.paramAction = FindReplace::ReplaceRelative;
    // The amount is added to the low nibble alone. 0xCE + 2 would be 0xD0, a different
    // sub-command, so the result is held at 0xCF.
    find.replaceParam = 2;
    FindReplaceEngine engine(song, find);
    EXPECT_EQ(engine.Run(view, false), 2u);
    EXPECT_EQ(Cell(1, 0).param, 0xB3);
    EXPECT_EQ(Cell(2, 0).param, 0xC5);
    EXPECT_EQ(Cell(3, 0).param, 0xCF) << "the low nibble stops at 15";
    EXPECT_EQ(view.undos, 1) << "one step for the pattern";
}

TEST_F(FindReplaceTest, ReplacementsOfValuesAmountsAndPercentages)
{
    Cell(0, 0).volcmd = VolumeCommand::Volume;
    Cell(0, 0).vol = 63;
    Cell(0, 0).note = 50;
    Cell(0, 0).instr = 2;
    FindReplace find;
    find.findFlags = FindReplace::Volume;
    find.findVolMin = 0;
    find.findVolMax = 64;
    find.replaceFlags = FindReplace::Replace | FindReplace::ReplaceAll | FindReplace::Volume;
    find.volumeAction = FindReplace::ReplaceMultiply;
    // The value is a percentage when multiplying: 50 percent of 63 is 31.5, which is rounded up to
    // 32.
    find.replaceVolume = 50;
    FindReplaceEngine(song, find).Run(view, false);
    EXPECT_EQ(Cell(0, 0).vol, 32);

    // A plug-in event in place of a note leaves nothing of the old cell.
    find.findFlags = FindReplace::Note;
    find.findNoteMin = find.findNoteMax = 50;
    // The flags are assigned and not added to, so the volume replacement of the first run is no
    // longer requested even though its values are still in the record.
    find.replaceFlags = FindReplace::Replace | FindReplace::ReplaceAll | FindReplace::Note;
    find.noteAction = FindReplace::ReplaceValue;
    find.replaceNote = Notes::PC;
    FindReplaceEngine(song, find).Run(view, false);
    EXPECT_EQ(Cell(0, 0).note, Notes::PC);
    EXPECT_EQ(Cell(0, 0).instr, 0);
    EXPECT_EQ(Cell(0, 0).volcmd, VolumeCommand::None);
}

TEST_F(FindReplaceTest, ConfirmationNoSkipsAndCancelStops)
{
    for (std::uint32_t row : {1u, 2u, 3u})
        Cell(row, 0).instr = 5;
    FindReplace find;
    find.findFlags = FindReplace::Instr;
    find.findInstrMin = find.findInstrMax = 5;
    // Without ReplaceAll the engine asks the view at each match.
    find.replaceFlags = FindReplace::Replace | FindReplace::Instr;
    find.instrAction = FindReplace::ReplaceValue;
    find.replaceInstr = 9;
    view.answers = {1, 0, 2};
    FindReplaceEngine(song, find).Run(view, false);
    EXPECT_EQ(Cell(1, 0).instr, 5);
    EXPECT_EQ(Cell(2, 0).instr, 9);
    EXPECT_EQ(Cell(3, 0).instr, 5);
    EXPECT_EQ(view.replaced, 1);
    // The cursor moves to a match before the question is asked, so the cancelled third match is
    // visited as well.
    EXPECT_EQ(view.visits.size(), 3u);
}

TEST_F(FindReplaceTest, ASelectionStartingAtTheEffectColumnLeavesThatChannelsNotes)
{
    Cell(4, 2).note = C5;
    Cell(4, 3).note = C5;
    FindReplace find;
    find.findFlags = FindReplace::Note | FindReplace::InPatSelection;
    find.findNoteMin = find.findNoteMax = C5;
    // The start column applies to channel 2 only: its note lies left of the effect column and
    // falls outside, while channel 3 is covered from its note onwards.
    find.selection = PatternRect(PatternCursor(0, 2, PatternCursor::EffectColumn), PatternCursor(10, 3, 4));
    FindReplaceEngine(song, find).Run(view, false);
    ASSERT_EQ(view.visits.size(), 1u);
    EXPECT_EQ(view.visits[0], PatternCursor(4, 3, 0));
}
