/*
 * Checks how a song's pattern list and its patterns keep, resize and move their cells, how staged
 * edits reach the list, and how effects find a place in a row. Most tests run on a four-channel IT
 * song from a shared fixture, create patterns with CreateAt and then read cells back by row and
 * channel. The staging tests follow a fixed order: fill a StagedPatterns with Put or Edit, call
 * Finish, then SwapInto, with the live list unchanged up to the last step. The last two tests need
 * no song: they cover the conversion of effects to volume column commands and the scaling of tempo
 * swing.
 */
#include "soundlib/Sndfile.h"
#include "soundlib/model/StagedPatterns.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace
{
// Each test gets its own song. The channel count has to be set before a pattern is created,
// because it fixes the width of every row.
struct PatternTest : ::testing::Test
{
    CSoundFile song;
    void SetUp() override
    {
        song.InitializeForType(MOD_TYPE_IT);
        song.m_NumChannels = 4;
    }
};
} // namespace

TEST_F(PatternTest, RowCountChangesAreBoundedAndMoveRows)
{
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 64));
    Pattern &pattern = song.m_Patterns[0];
    // Asking for the current row count also returns false, so false means "nothing changed" as
    // well as "refused".
    EXPECT_FALSE(pattern.SetRowCount(64));
    EXPECT_FALSE(pattern.SetRowCount(0));
    // The second argument applies the format's own row limits. 1025 rows are refused even with it
    // off, so there is a hard bound as well.
    EXPECT_FALSE(pattern.SetRowCount(1025, false));

    CSoundFile mod;
    mod.InitializeForType(MOD_TYPE_MOD);
    mod.m_NumChannels = 4;
    ASSERT_TRUE(mod.m_Patterns.CreateAt(0, 64));
    EXPECT_FALSE(mod.m_Patterns[0].SetRowCount(32, true)); // MOD patterns have 64 rows
    EXPECT_TRUE(mod.m_Patterns[0].SetRowCount(32, false));

    // With the third argument false, rows are added and removed at the start. Growing from 64 to
    // 66 rows puts two empty rows in front, so the note at row 0 moves to row 2.
    pattern.GetCell(0, 3).note = 61;
    ASSERT_TRUE(pattern.SetRowCount(66, true, false));
    EXPECT_EQ(pattern.GetNumRows(), 66u);
    EXPECT_EQ(pattern.Cells().size(), 66u * 4);
    EXPECT_EQ(pattern.GetCell(2, 3).note, 61);
    EXPECT_TRUE(pattern.GetCell(0, 3).IsEmpty());

    // Shrinking the same way drops the two leading rows again, which brings the note from row 2
    // back to row 0.
    ASSERT_TRUE(pattern.SetRowCount(64, true, false));
    EXPECT_EQ(pattern.GetCell(0, 3).note, 61);
}

TEST_F(PatternTest, ExpandDoublesRowsWithinTheFormat)
{
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 3));
    // Expand moves row r to row 2r and leaves an empty row after it: the cell in row 1 ends up in
    // row 2, and row 3 is blank.
    song.m_Patterns[0].GetCell(1, 2).instr = 7;
    ASSERT_TRUE(song.m_Patterns[0].Expand());
    EXPECT_EQ(song.m_Patterns[0].GetNumRows(), 6u);
    EXPECT_EQ(song.m_Patterns[0].GetCell(2, 2).instr, 7);
    EXPECT_TRUE(song.m_Patterns[0].GetCell(3, 2).IsEmpty());

    ASSERT_TRUE(song.m_Patterns.CreateAt(1, 600));
    EXPECT_FALSE(song.m_Patterns[1].Expand()); // 1200 rows is more than the format holds
}

TEST_F(PatternTest, CreateAtGrowsTheListAndRefusesUsedSlots)
{
    for (uint16_t i = 0; i < 3; i++)
        ASSERT_TRUE(song.m_Patterns.CreateAt(i, 64));
    song.m_Patterns[1].GetCell(0, 0).note = 1;
    // A refused CreateAt must leave the occupant alone. The old row count and the note show that
    // it was neither resized nor cleared.
    EXPECT_FALSE(song.m_Patterns.CreateAt(1, 32));
    EXPECT_EQ(song.m_Patterns[1].GetNumRows(), 64u);
    EXPECT_EQ(song.m_Patterns[1].GetCell(0, 0).note, 1);

    // Creating at index 10 stretches a list of 3 to 11 slots. Slots 3 to 9 exist from then on but
    // hold no pattern.
    ASSERT_TRUE(song.m_Patterns.CreateAt(10, 16));
    EXPECT_EQ(song.m_Patterns.Size(), 11);
    for (uint16_t i = 3; i < 10; i++)
        EXPECT_FALSE(song.m_Patterns.IsValidPat(i));
    EXPECT_FALSE(song.m_Patterns.CreateAt(20, 0));
    EXPECT_FALSE(song.m_Patterns.CreateAt(20, 1025));

    // This leaves holes at 1 and at 3 to 9. The insert fills slot 1, so the duplicate of pattern
    // 10 lands in slot 3, the next hole. Slot 5 is still empty and has nothing to duplicate.
    song.m_Patterns.Remove(1);
    EXPECT_EQ(song.m_Patterns.InsertInFreeSlot(8), 1); // the first hole, not the end
    EXPECT_EQ(song.m_Patterns.Duplicate(10), 3);
    EXPECT_EQ(song.m_Patterns[3].GetNumRows(), 16u);
    EXPECT_EQ(song.m_Patterns.Duplicate(5), kPatternIndexInvalid);
}

TEST_F(PatternTest, GrowingTheListMovesThePatterns)
{
    // A reader that adds patterns one by one (the MIDI reader) would otherwise copy every cell of every pattern
    // each time the list's storage grows.
    static_assert(std::is_nothrow_move_constructible_v<Pattern> && std::is_nothrow_move_assignable_v<Pattern>);
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 64));
    song.m_Patterns[0].SetName("first");
    // The address of the cell block serves as the evidence: a copied pattern would own a new
    // block, while a moved one keeps this address.
    const PatternCell *cells = song.m_Patterns[0].Cells().data();
    for (PATTERNINDEX pat = 1; pat < 200; pat++)
        ASSERT_TRUE(song.m_Patterns.CreateAt(pat, 1));
    EXPECT_EQ(song.m_Patterns[0].Cells().data(), cells);
    EXPECT_EQ(song.m_Patterns[0].GetName(), "first");

    // A moved pattern keeps its owner and leaves an empty slot behind.
    Pattern moved(song.m_Patterns);
    // Move assignment hands over the cell block and the row count and sets the source to zero
    // rows, so the source reads as an empty slot and not as a pattern without cells.
    moved = std::move(song.m_Patterns[0]);
    EXPECT_EQ(moved.Cells().data(), cells);
    EXPECT_EQ(moved.GetNumRows(), 64u);
    EXPECT_EQ(&moved.GetSoundFile(), &song);
    EXPECT_FALSE(song.m_Patterns[0].IsValid());
    EXPECT_EQ(song.m_Patterns[0].GetNumRows(), 0u);
}

// Patterns added past the end of the list wait in its room, where the player does not look, until the swap: they are
// moved there, not copied, and the list is as long as before until then.
TEST_F(PatternTest, StagedPatternsPastTheEndJoinTheListOnlyAtTheSwap)
{
    // Patterns at 0 and 2 leave a gap at 1, so both kinds of target are covered: a free slot
    // inside the list and indices past its end.
    PatternList &list = song.m_Patterns;
    ASSERT_TRUE(list.CreateAt(0, 8));
    ASSERT_TRUE(list.CreateAt(2, 8));
    const PatternCell *kept = list[0].Cells().data();
    // Builds a pattern that belongs to the list's song but sits in no slot. EXPECT is used because
    // a failing ASSERT returns without a value, which a lambda returning a Pattern can't do.
    const auto made = [&](const char *name)
    {
        Pattern pattern(list);
        EXPECT_TRUE(pattern.AllocatePattern(16));
        pattern.SetName(name);
        return pattern;
    };
    {
        StagedPatterns staged(list);
        staged.Put(1, made("in the gap"));
        // The address is noted before the pattern is handed over, so that the check after the swap
        // can show that the same block arrived in slot 5.
        Pattern far = made("far");
        const PatternCell *farCells = far.Cells().data();
        staged.Put(5, std::move(far));
        staged.Put(6, made("farther"));
        staged.Finish();
        // After Finish the staged patterns are still invisible by size, by index and by iteration,
        // and even the gap at 1 inside the list is still empty.
        EXPECT_EQ(list.Size(), 3);
        EXPECT_FALSE(list.IsValidPat(5));
        EXPECT_EQ(std::distance(list.begin(), list.end()), 3);
        EXPECT_FALSE(list.IsValidPat(1));
        staged.SwapInto(list);
        // The highest staged index is 6, so the list becomes 7 long. Indices 3 and 4 were never
        // staged and turn into empty slots.
        ASSERT_EQ(list.Size(), 7);
        EXPECT_EQ(list[1].GetName(), "in the gap");
        EXPECT_FALSE(list.IsValidPat(3));
        EXPECT_FALSE(list.IsValidPat(4));
        EXPECT_EQ(list[5].Cells().data(), farCells);
        EXPECT_EQ(list[6].GetName(), "farther");
        EXPECT_EQ(list[0].Cells().data(), kept) << "the patterns left as they were are not copied";
    }
    // Staged and given up: the list is as it was, and a later slot there starts empty.
    {
        // No SwapInto follows here, so the staged pattern has to vanish when this scope ends.
        StagedPatterns staged(list);
        staged.Put(9, made("given up"));
        staged.Finish();
    }
    EXPECT_EQ(list.Size(), 7);
    // Growing to 12 slots brings index 9 into the list. Anything left over from the abandoned
    // pattern would show up there as a valid slot or a name.
    list.SetSize(12);
    EXPECT_FALSE(list.IsValidPat(9));
    EXPECT_EQ(list[9].GetName(), "");
}

// Many patterns changed within the list make a whole new list, taken in one exchange; the new ones past the end go
// into it too.
TEST_F(PatternTest, ManyStagedPatternsWithinTheListMakeAWholeNewOne)
{
    PatternList &list = song.m_Patterns;
    for (PATTERNINDEX pat = 0; pat < 12; pat++)
        ASSERT_TRUE(list.CreateAt(pat, 4));
    list[11].SetName("unchanged");
    StagedPatterns staged(list);
    // Each edited pattern gets its own note, 1 to 10, so a pattern that ended up in the wrong slot
    // would be noticed.
    for (PATTERNINDEX pat = 0; pat < 10; pat++)
        staged.Edit(pat).GetCell(0, 0).note = static_cast<std::uint8_t>(pat + 1);
    Pattern far(list);
    ASSERT_TRUE(far.AllocatePattern(2));
    staged.Put(14, std::move(far));
    staged.Finish();
    EXPECT_EQ(list.Size(), 12);
    staged.SwapInto(list);
    // Index 14 is the highest staged one, which makes 15 slots. Slot 11 was never edited and must
    // carry its name over, while 13 lies between the old end and the new pattern and stays empty.
    ASSERT_EQ(list.Size(), 15);
    for (PATTERNINDEX pat = 0; pat < 10; pat++)
        EXPECT_EQ(list[pat].GetCell(0, 0).note, pat + 1);
    EXPECT_EQ(list[11].GetName(), "unchanged");
    EXPECT_EQ(list[14].GetNumRows(), 2u);
    EXPECT_FALSE(list.IsValidPat(13));
}

TEST_F(PatternTest, NoChannelsMeansNoPattern)
{
    // A pattern holds rows times channels cells, which is 64 * 0 here, so creation has to fail
    // instead of giving a valid pattern without cells.
    song.m_NumChannels = 0;
    EXPECT_FALSE(song.m_Patterns.CreateAt(0, 64));
}

TEST_F(PatternTest, NamesAndSize)
{
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 64));
    ASSERT_TRUE(song.m_Patterns.CreateAt(4, 64));
    // The range is one past the last named pattern: 0 while no pattern has a name, 5 once slot 4
    // has one.
    EXPECT_EQ(song.m_Patterns.NamedPatternRange(), 0);
    EXPECT_FALSE(song.m_Patterns[4].SetName(nullptr, 10));
    // The second argument limits the length, so only the first 6 characters are taken.
    EXPECT_TRUE(song.m_Patterns[4].SetName("Chorus and more", 6));
    EXPECT_EQ(song.m_Patterns[4].GetName(), "Chorus");
    EXPECT_EQ(song.m_Patterns.NamedPatternRange(), 5);
    song.m_Patterns.SetSize(2);
    EXPECT_EQ(song.m_Patterns.Size(), 2);
    EXPECT_TRUE(song.m_Patterns.IsValidPat(0));
    // ClearAll empties the slots but keeps their number, unlike SetSize, which cuts the list
    // itself.
    song.m_Patterns.ClearAll();
    EXPECT_EQ(song.m_Patterns.Size(), 2);
    EXPECT_FALSE(song.m_Patterns.IsValidPat(0));
}

TEST_F(PatternTest, PlaceEffectFindsRoom)
{
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 4));
    Pattern &pattern = song.m_Patterns[0];
    // Fills the whole row, so a new effect fits only if an existing one gives way. Channel 2 then
    // gets a panning effect, which the volume column can hold as well.
    for (CHANNELINDEX ch = 0; ch < 4; ch++)
    {
        pattern.GetCell(0, ch).command = EffectCommand::Vibrato;
        pattern.GetCell(0, ch).param = 0x11;
    }
    pattern.GetCell(0, 2).command = EffectCommand::SetPanning;
    pattern.GetCell(0, 2).param = 0x80;

    EffectPlacement request;
    request.command = uint8_t(EffectCommand::PositionJump);
    request.param = 3;
    // With AllowConversion the panning moves to the volume column and frees its effect column. Its
    // value is scaled from 0..255 to 0..64 with rounding: (128 + 2) / 4 = 32.
    request.flags = EffectPlacement::AllowConversion;
    ASSERT_TRUE(pattern.PlaceEffect(request));
    const PatternCell &moved = pattern.GetCell(0, 2);
    EXPECT_EQ(moved.command, EffectCommand::PositionJump);
    EXPECT_EQ(moved.param, 3);
    EXPECT_EQ(moved.volcmd, VolumeCommand::Panning);
    EXPECT_EQ(moved.vol, (0x80 + 2) / 4);

    // The same command is already there: nothing is written again.
    EffectPlacement again = request;
    EXPECT_TRUE(pattern.PlaceEffect(again));

    // A full row without movable effects makes the placement try the next row.
    EffectPlacement speed;
    speed.command = uint8_t(EffectCommand::SetSpeed);
    speed.param = 4;
    speed.retry = EffectPlacement::RetryNextRow;
    speed.flags = EffectPlacement::AllowConversion;
    for (CHANNELINDEX ch = 0; ch < 4; ch++)
        pattern.GetCell(0, ch).command = EffectCommand::Vibrato;
    ASSERT_TRUE(pattern.PlaceEffect(speed));
    // PlaceEffect writes the row it settled on back into the request, so the caller can tell where
    // the effect went. Row 1 was empty, hence channel 0.
    EXPECT_EQ(speed.row, 1u);
    EXPECT_EQ(pattern.GetCell(1, 0).command, EffectCommand::SetSpeed);

    LoaderEffectPlacer tempo(EffectCommand::SetTempo, 125);
    ASSERT_TRUE(pattern.PlaceEffect(tempo.AtRow(2)));
    EXPECT_EQ(pattern.GetCell(2, 0).command, EffectCommand::SetTempo);

    EffectPlacement outside;
    // The pattern has rows 0 to 3, so row 4 is the first one outside it.
    outside.row = 4;
    EXPECT_FALSE(pattern.PlaceEffect(outside));
}

TEST_F(PatternTest, PlaceEffectConvertsIntoTheVolumeColumn)
{
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 1));
    Pattern &pattern = song.m_Patterns[0];
    for (CHANNELINDEX ch = 0; ch < 4; ch++)
        pattern.GetCell(0, ch).command = EffectCommand::Tremolo;
    EffectPlacement request;
    // The request is tied to channel 1 of a one-row pattern whose effect columns are all taken.
    // The new effect itself goes into the volume column, and the tremolo stays.
    request.channel = 1;
    request.command = uint8_t(EffectCommand::VolumeSlide);
    request.param = 0x0F; // slide down 15: the volume column's "d15"
    request.flags = EffectPlacement::AllowConversion;
    ASSERT_TRUE(pattern.PlaceEffect(request));
    EXPECT_EQ(pattern.GetCell(0, 1).volcmd, VolumeCommand::VolSlideDown);
    EXPECT_EQ(pattern.GetCell(0, 1).vol, 15);
    EXPECT_EQ(pattern.GetCell(0, 1).command, EffectCommand::Tremolo);
}

TEST(PatternCell, VolumeColumnForms)
{
    // One conversion and its expected result. If ok is false, volcmd and vol are not compared.
    struct Case
    {
        EffectCommand command;
        uint8_t param;
        bool force;
        bool ok;
        VolumeCommand volcmd;
        uint8_t vol;
    };
    // Unforced conversion refuses what the volume column can't express: portamento up 0x10 becomes
    // 0x10 / 4 = 4, but 0x11 is no multiple of 4. Force accepts a loss: tone portamento 0x21 goes
    // up to step 6, vibrato depth 12 is cut to 9, and an extended effect without a counterpart
    // succeeds as None. Retrigger fails even when forced.
    const Case cases[] = {
        {EffectCommand::SetVolume, 80, false, true, VolumeCommand::Volume, 64},
        {EffectCommand::SetPanning, 255, false, true, VolumeCommand::Panning, 64},
        {EffectCommand::PortamentoUp, 0x10, false, true, VolumeCommand::PortaUp, 4},
        {EffectCommand::PortamentoUp, 0x11, false, false, VolumeCommand::None, 0},
        {EffectCommand::PortamentoUp, 0xE4, false, false, VolumeCommand::None, 0},
        {EffectCommand::TonePortamento, 0x20, false, true, VolumeCommand::TonePortamento, 5},
        {EffectCommand::TonePortamento, 0x21, false, false, VolumeCommand::None, 0},
        {EffectCommand::TonePortamento, 0x21, true, true, VolumeCommand::TonePortamento, 6},
        {EffectCommand::TonePortamento, 0xF3, false, true, VolumeCommand::TonePortamento, 9},
        {EffectCommand::Vibrato, 0x0C, false, false, VolumeCommand::None, 0},
        {EffectCommand::Vibrato, 0x4C, true, true, VolumeCommand::VibratoDepth, 9},
        {EffectCommand::VolumeSlide, 0x30, false, true, VolumeCommand::VolSlideUp, 3},
        {EffectCommand::VolumeSlide, 0x3F, false, true, VolumeCommand::FineVolUp, 3},
        {EffectCommand::VolumeSlide, 0xF2, false, true, VolumeCommand::FineVolDown, 2},
        {EffectCommand::VolumeSlide, 0x32, false, false, VolumeCommand::None, 0},
        {EffectCommand::S3MExtended, 0x84, false, true, VolumeCommand::Panning, 18},
        {EffectCommand::S3MExtended, 0x10, false, false, VolumeCommand::None, 0},
        {EffectCommand::S3MExtended, 0x10, true, true, VolumeCommand::None, 0},
        {EffectCommand::Retrigger, 0x10, true, false, VolumeCommand::None, 0},
    };
    for (const auto &c : cases)
    {
        // The values are cast to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << int(c.command) << " " << int(c.param));
        const auto result = PatternCell::ConvertToVolumeCommand(c.command, c.param, c.force);
        ASSERT_EQ(result.has_value(), c.ok);
        if (result)
        {
            EXPECT_EQ(result->volcmd, c.volcmd);
            EXPECT_EQ(result->vol, c.vol);
        }
    }
}

TEST(TempoSwing, RescalesToAnAverageOfOne)
{
    // The entries add up to 0x4000000, twice the target of two units, so both are halved.
    TempoSwing swing{0x1000000, 0x3000000};
    swing.RescaleToUnity();
    EXPECT_EQ(swing, (TempoSwing{0x800000, 0x1800000}));

    TempoSwing clamped{0x100000, 0x1000000};
    clamped.RescaleToUnity();
    // 0x100000 counts as 0x400000 (a quarter); the sum stays exactly two.
    EXPECT_EQ(uint64_t(clamped[0]) + clamped[1], 2u * TempoSwing::Unity);
    // With the first entry raised to 0x400000 the sum is 0x1400000, and scaling it to 0x2000000
    // multiplies by 1.6: 0x1000000 becomes 0x199999A after rounding, which leaves 0x666666 for the
    // first entry.
    EXPECT_EQ(clamped[1], 0x199999Au);
}
