// The effect engine under row processing: whole ticks through PrepareTick.

#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The ticks (counted from playback start) on which channel 0 took a new note.
std::vector<uint32_t> NoteTicks(SongBuilder &song, uint32_t ticks)
{
    std::vector<uint32_t> found;
    PlaybackChannel &chn = song->m_PlayState.channels[0];
    // PrepareTick returning false ends the count early, so a song shorter than the requested ticks
    // is fine.
    for (uint32_t tick = 0; tick < ticks && song->PrepareTick(); tick++)
    {
        if (chn.lastNote != 0)
        {
            found.push_back(tick);
            // Clearing the field turns it into a detector: it becomes nonzero again only when
            // another note starts, so one held note is not counted on every tick.
            chn.lastNote = 0;
        }
    }
    return found;
}

// A delay of zero is read in three ways: IT treats it as a delay of one tick, S3M never plays the
// note, and XM plays it at once. With one row at speed 4, the 4 ticks examined are the entire
// song.
TEST(EffectPlayback, NoteDelayZeroByFormat)
{
    struct Case
    {
        MODTYPE type;
        EffectCommand command;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {MOD_TYPE_IT, EffectCommand::S3MExtended, {1}},
        {MOD_TYPE_S3M, EffectCommand::S3MExtended, {}},
        {MOD_TYPE_XM, EffectCommand::ModExtended, {0}},
    };
    for (const Case &c : cases)
    {
        SongBuilder song(c.type, 2);
        song.Orders({0}).Pattern(0, 1);
        song->m_DefaultSpeed = 4;
        song->m_RepeatCount = 0;
        song.AddSample(1);
        song.Note(0, 0, 0, 61, 1, c.command, 0xD0);
        song.Start();
        EXPECT_EQ(NoteTicks(song, 4), c.expected) << c.type;
    }
}

TEST(EffectPlayback, SpeedAndTempoCommands)
{
    SongBuilder xm(MOD_TYPE_XM, 1);
    xm.Orders({0}).Pattern(0, 4);
    xm.Note(0, 0, 0, 0, 0, EffectCommand::SetSpeed, 0x00);
    xm.Start();
    ASSERT_TRUE(xm->PrepareTick());
    // Speed 0 in XM does not end the song or divide by zero; it becomes 65535 ticks, which in
    // effect holds the row.
    EXPECT_EQ(xm->m_PlayState.speed, 65535u);

    SongBuilder it(MOD_TYPE_IT, 1);
    it.Orders({0}).Pattern(0, 4);
    it->m_DefaultSpeed = 2;
    it.Note(0, 0, 0, 0, 0, EffectCommand::SetTempo, 0x90);
    it.Note(0, 1, 0, 0, 0, EffectCommand::SetTempo, 0x00);
    it.Start();
    // At speed 2 the first two ticks belong to row 0, so the third is the first tick of row 1,
    // where T00 is read. 0x90 is 144 BPM, stored times 10000.
    for (int tick = 0; tick < 3; tick++)
    {
        ASSERT_TRUE(it->PrepareTick());
    }
    EXPECT_EQ(it->m_PlayState.row, 1u);
    EXPECT_EQ(it->m_PlayState.tempo, 1440000u); // T00 repeats T90
}

TEST(EffectPlayback, PatternLoopPlaysRowsAgain)
{
    SongBuilder song(MOD_TYPE_IT, 1);
    song.Orders({0}).Pattern(0, 3);
    // One tick per row keeps the walk short. The loop end asks for one repeat, so rows 0 and 1
    // play twice before row 2; the limit of 20 rows only guards against a loop that never ends.
    song->m_DefaultSpeed = 1;
    song->m_RepeatCount = 0;
    song.Note(0, 0, 0, 0, 0, EffectCommand::S3MExtended, 0xB0);
    song.Note(0, 1, 0, 0, 0, EffectCommand::S3MExtended, 0xB1);
    song.Start();
    const auto played = song.PlayedRows(20);
    const std::vector<std::pair<ORDERINDEX, uint32_t>> expected{{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2}};
    EXPECT_EQ(played, expected);
}
} // namespace
