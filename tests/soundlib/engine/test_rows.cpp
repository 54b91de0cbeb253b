/*
 * Steps small songs tick by tick through PrepareTick and checks which rows are played, on which
 * ticks a row counts as started, and what happens to channels on the way. Songs are set up first,
 * then Start takes up the settings, and PlayedRows or direct PrepareTick calls move playback on.
 * Several tests write into m_PlayState between two ticks, standing in for what an effect would
 * have left there, so the position of such a write between the calls matters.
 */
#include "soundlib/engine/NoteTriggerFlags.h"
#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using Rows = std::vector<std::pair<ORDERINDEX, uint32_t>>;

// A song whose patterns (index = pattern number) have `rows` rows each, played at speed 1.
SongBuilder MakeSong(MODTYPE type, std::initializer_list<PATTERNINDEX> orders, uint32_t rows = 2,
                     ORDERINDEX restart = 0)
{
    SongBuilder song(type);
    song.Orders(orders, restart);
    for (PATTERNINDEX p : orders)
    {
        // Entries from kOrderSkip upward are markers and name no pattern. The IsValidPat check
        // lets an order list name the same pattern twice without creating it again.
        if (p < kOrderSkip && !song->m_Patterns.IsValidPat(p))
        {
            song.Pattern(p, rows);
        }
    }
    // At speed 1 each row lasts one tick, so unless a test changes the speed or adds a pattern
    // delay, one PrepareTick call is one row.
    song->m_DefaultSpeed = 1;
    return song;
}

// The ticks on which the first-tick flag is set during the first `ticks` ticks.
std::vector<uint32_t> FirstTicks(CSoundFile &song, uint32_t ticks)
{
    std::vector<uint32_t> found;
    // The flag is read after PrepareTick, so a tick the caller has already prepared is not
    // covered. A song that ends early cuts the list short instead of failing.
    for (uint32_t t = 0; t < ticks && song.PrepareTick(); t++)
    {
        if (song.m_SongFlags & SongFlag::FirstTick)
        {
            found.push_back(song.m_PlayState.tickCount);
        }
    }
    return found;
}
} // namespace

TEST(RowProcessing, ASubSongRestartsAfterItsSeparator)
{
    // The list positions are 0 and 1, a stop at 2, then 3 and 4, and a stop at 5. Started at 3,
    // playback meets the stop at 5 and goes back to 3, the entry behind the previous separator;
    // eight rows are two passes of two orders with two rows each.
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0, 1, kOrderStop, 2, 3, kOrderStop});
    song->m_RepeatCount = -1;
    song.Start(3);
    const Rows played = song.PlayedRows(8);
    const Rows expected{{3, 0}, {3, 1}, {4, 0}, {4, 1}, {3, 0}, {3, 1}, {4, 0}, {4, 1}};
    EXPECT_EQ(played, expected);

    // The first sub-song loops to order 0.
    song.Start(0);
    const Rows first{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}};
    EXPECT_EQ(song.PlayedRows(5), first);
}

TEST(RowProcessing, SkipItemsAndMissingPatternsArePassedOver)
{
    SongBuilder song(MOD_TYPE_IT);
    // Each pattern has one row. Playback leaves order 0, passes over 1 and 2 and plays 3; the
    // restart at 2 then slides forward to 3 again, so order 0 is not heard a second time.
    song.Orders({0, 7, kOrderSkip, 1}, 2).Pattern(0, 1).Pattern(1, 1);
    song->m_DefaultSpeed = 1;
    song->m_RepeatCount = -1;
    song.Start();
    // Pattern 7 does not exist; the restart position 2 is a skip item.
    const Rows expected{{0, 0}, {3, 0}, {3, 0}};
    EXPECT_EQ(song.PlayedRows(3), expected);
}

TEST(RowProcessing, RepeatCountDecidesHowOftenTheSongLoops)
{
    struct Case
    {
        int32_t repeat;
        size_t rows; // rows played before PrepareTick returns false (0: never within the budget)
    };
    // The count is of extra passes: one pass is 2 patterns of 2 rows, so 0 gives 4 rows and 2
    // gives 3 * 4 = 12. With -1 the song does not end, and the 100 rows asked for below are all
    // played.
    for (const Case c : {Case{0, 4}, Case{2, 12}, Case{-1, 0}})
    {
        SongBuilder song = MakeSong(MOD_TYPE_XM, {0, 1});
        song->m_RepeatCount = c.repeat;
        song.Start();
        const Rows played = song.PlayedRows(100);
        EXPECT_EQ(played.size(), c.rows == 0 ? 100u : c.rows) << c.repeat;
    }
}

TEST(RowProcessing, ARowPlayedAgainEndsTheSongOnlyWhereItLoops)
{
    // Orders 0, 1, 2; the last row of order 2 jumps back to order 1. Started at order 2, playback comes back to
    // order 2 before the song has looped: the visited rows did not know orders 0 and 1.
    for (const bool offline : {false, true})
    {
        SongBuilder song = MakeSong(MOD_TYPE_IT, {0, 1, 2});
        song->m_RepeatCount = 0;
        song->m_RenderingOffline = offline;
        // Note 0 and instrument 0 leave a cell that holds nothing but the jump, so the test
        // depends on the order of rows alone.
        song.Note(2, 1, 0, 0, 0, EffectCommand::PositionJump, 1);
        song.Start(2);
        const Rows played = song.PlayedRows(100);
        const Rows online{{2, 0}, {2, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
        // Offline, the song ends as soon as row 0 of order 2 would come round again. Online, that
        // return is let through and the end comes when the jump would enter order 1 a second time,
        // two rows later.
        const Rows rendered{{2, 0}, {2, 1}, {1, 0}, {1, 1}};
        EXPECT_EQ(played, offline ? rendered : online) << offline;
    }
}

TEST(RowProcessing, EndOfTheOrderListWithoutRestartEndsTheSong)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0, kOrderStop, kOrderStop});
    song->m_Sequences().SetRestartPos(1); // restart onto a stop item
    song.Start();
    EXPECT_EQ(song.PlayedRows(100).size(), 2u);

    SongBuilder limited = MakeSong(MOD_TYPE_IT, {0, 1, 2});
    // The limit is the first order that is no longer played: with 1, order 0 gives its two rows
    // and order 1 is not entered.
    limited->m_OrderEndLimit = 1;
    limited.Start();
    EXPECT_EQ(limited.PlayedRows(100).size(), 2u);
}

TEST(RowProcessing, FirstTickFlagOnPatternDelayRepetitions)
{
    struct Case
    {
        MODTYPE type;
        uint32_t songFlags;
        std::vector<uint32_t> firstTicks;
    };
    const Case cases[] = {
        {MOD_TYPE_IT, 0, {0, 4, 8}},
        {MOD_TYPE_S3M, 0, {0, 4, 8}},
        {MOD_TYPE_XM, 0, {0}},
        {MOD_TYPE_MOD, 0, {0}},
        {MOD_TYPE_MOD, SongFlag::ProTrackerMode, {0, 4, 8}},
    };
    for (const auto &c : cases)
    {
        SongBuilder song = MakeSong(c.type, {0}, 4);
        song->m_DefaultSpeed = 4;
        song->m_SongFlags |= c.songFlags;
        song->m_RepeatCount = -1;
        song.Start();
        ASSERT_TRUE(song->PrepareTick());
        song->m_PlayState.patternDelayRows = 3; // what the pattern delay of the row sets on its first tick
        // Tick 0 was used up by the call above and is entered by hand. FirstTicks covers the other
        // 11 of the row's 12 ticks, which are 3 plays of 4 ticks each.
        std::vector<uint32_t> ticks{0};
        for (uint32_t t : FirstTicks(song.Song(), 11))
        {
            ticks.push_back(t);
        }
        EXPECT_EQ(ticks, c.firstTicks) << c.type;
        EXPECT_EQ(song->m_PlayState.row, 0u) << "the row lasts 12 ticks";
        ASSERT_TRUE(song->PrepareTick());
        EXPECT_EQ(song->m_PlayState.row, 1u);
    }
}

TEST(RowProcessing, SpeedZeroPlaysAsOne)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0}, 3);
    song->m_DefaultSpeed = 0;
    song.Start();
    const Rows expected{{0, 0}, {0, 1}, {0, 2}};
    EXPECT_EQ(song.PlayedRows(3), expected);
    // The zero is replaced in the play state itself, so code that reads the speed later sees 1.
    EXPECT_EQ(song->m_PlayState.speed, 1u);
}

TEST(RowProcessing, ProTrackerSkipsTheTargetRowOfABreakWithPatternDelay)
{
    for (MODTYPE type : {MOD_TYPE_MOD, MOD_TYPE_XM})
    {
        SongBuilder song = MakeSong(type, {0, 1}, 4);
        song->m_RepeatCount = -1;
        song.Start();
        ASSERT_TRUE(song->PrepareTick());
        // A pattern break to the next pattern with a pattern delay of one row on the same row.
        song->m_PlayState.patternDelayRows = 2;
        song->m_PlayState.nextOrder = 1;
        song->m_PlayState.nextRow = 0;
        song->m_SongFlags |= SongFlag::BreakToNextRow;
        // With a delay count of 2 at speed 1 the row lasts two ticks. This call plays the second
        // one, and the next call takes the break.
        ASSERT_TRUE(song->PrepareTick());
        ASSERT_TRUE(song->PrepareTick());
        EXPECT_EQ(song->m_PlayState.order, 1u);
        // The break aims at row 0. A MOD lands one row further on, an XM exactly on the target.
        EXPECT_EQ(song->m_PlayState.row, type == MOD_TYPE_MOD ? 1u : 0u) << type;
    }
}

TEST(RowProcessing, LocksKeepPlaybackInsideTheirRange)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0, 1, 2}, 4);
    song->m_RepeatCount = -1;
    // Both ends of each range are included: rows 1 and 2 of order 1 are played in turn. Start
    // names no position, yet playback begins at the locked order and row rather than at 0.
    song->m_LockRowStart = 1;
    song->m_LockRowEnd = 2;
    song->m_LockOrderStart = song->m_LockOrderEnd = 1;
    song.Start();
    const Rows expected{{1, 1}, {1, 2}, {1, 1}, {1, 2}};
    EXPECT_EQ(song.PlayedRows(4), expected);
    // Offline rendering ignores the locks.
    song->m_RenderingOffline = true;
    song.Start();
    const Rows free{{0, 0}, {0, 1}};
    EXPECT_EQ(song.PlayedRows(2), free);
}

TEST(RowProcessing, StepModePausesAfterTheRowAndPausedTicksDoNotAdvance)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0}, 4);
    song->m_DefaultSpeed = 3;
    song.Start();
    song->m_SongFlags |= SongFlag::Step;
    // Three ticks are the whole row at speed 3. By its last tick, Step has been exchanged for
    // Paused.
    for (int t = 0; t < 3; t++)
    {
        ASSERT_TRUE(song->PrepareTick());
    }
    EXPECT_TRUE(song->m_SongFlags & SongFlag::Paused);
    EXPECT_FALSE(song->m_SongFlags & SongFlag::Step);
    // A paused tick must still yield a usable tick length, even from a tempo of zero. Five ticks
    // are more than a row lasts, so a row that kept counting would show up here.
    song->m_PlayState.tempo = 0;
    for (int t = 0; t < 5; t++)
    {
        ASSERT_TRUE(song->PrepareTick());
        EXPECT_EQ(song->m_PlayState.row, 0u);
        EXPECT_GT(song->m_PlayState.framesPerTick, 0u);
    }
    // Tempo is held as beats per minute times 10000, so this is 125.
    EXPECT_EQ(song->m_PlayState.tempo, 1250000u);
}

TEST(RowProcessing, OrderOverrideAndMuteOnTransition)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0, 1, 2}, 2);
    song->m_RepeatCount = -1;
    struct Document final : ISongDocument
    {
        bool PrepareSampleUndo(uint16_t, int, const char *, uint32_t, uint32_t) override { return true; }
        void ClearSampleRedo(uint16_t) override {}
        void RemoveFromRecordGroups(uint16_t) override {}
        void AddToLog(int, const zik::ustring &) override {}
    } document;
    song->m_Document = &document;
    song.Start();
    ASSERT_TRUE(song->PrepareTick());
    song->m_PlayState.orderOverride = 2;
    song->m_MuteOnTransition[1] = true;
    ASSERT_TRUE(song->PrepareTick()); // row 1 of order 0: no transition yet
    EXPECT_EQ(song->m_PlayState.orderOverride, 2u);
    // Row 0 of a new order is due here. The override replaces order 1, which would come next, and
    // the pending mute reaches both the channel's settings and its playing state before the
    // request is cleared.
    ASSERT_TRUE(song->PrepareTick());
    EXPECT_EQ(song->m_PlayState.order, 2u);
    EXPECT_TRUE(song->m_ChannelSettings[1].flags & ChannelSettings::FlagMute);
    EXPECT_TRUE(song->m_PlayState.channels[1].flags & ChannelFlag::Mute);
    EXPECT_FALSE(song->m_MuteOnTransition[1]);
}

TEST(RowProcessing, NextPatternStartRowFollowsItsFlag)
{
    for (bool flag : {false, true})
    {
        SongBuilder song = MakeSong(MOD_TYPE_XM, {0, 1}, 4);
        song->m_CompatFlags.Set(NoteCompat::NextPatternStartsOnLoopRow, flag);
        song.Start();
        ASSERT_TRUE(song->PrepareTick());
        song->m_PlayState.nextPatternStartRow = 2; // left by an E60 on row 2
        // These are rows 1 to 3 of order 0, so the next tick is the one that enters order 1 and
        // may use the stored start row.
        song.PlayedRows(3);
        ASSERT_TRUE(song->PrepareTick());
        EXPECT_EQ(song->m_PlayState.order, 1u);
        EXPECT_EQ(song->m_PlayState.row, flag ? 2u : 0u);
    }
}

TEST(RowProcessing, RowCellsCarryOverUnderTheirFlags)
{
    // Flag 82: a slide right after an arpeggio starts from the last arpeggiated note.
    for (bool flag : {false, true})
    {
        SongBuilder song = MakeSong(MOD_TYPE_MOD, {0}, 2);
        song.Note(0, 1, 0, 0, 0, EffectCommand::PortamentoUp, 1);
        song->m_CompatFlags.Set(NoteCompat::PortaAfterArpeggioContinues, flag);
        song.Start();
        ASSERT_TRUE(song->PrepareTick());
        PlaybackChannel &chn = song->m_PlayState.channels[0];
        chn.period = 1000;
        chn.command = uint8_t(EffectCommand::Arpeggio);
        chn.arpeggioLastNote = 61;
        ASSERT_TRUE(song->PrepareTick());
        // Note 61 has the period 4 * 428 = 1712. Without the flag the 1000 written above stays.
        // Neither value includes the slide, which has not moved the pitch on this tick.
        EXPECT_EQ(chn.period, flag ? 4 * 428 : 1000);
        EXPECT_EQ(chn.command, 0);
        EXPECT_EQ(chn.rowCell.command, EffectCommand::PortamentoUp);
    }
    // Flag 91: a note delay that never fired leaves its note's pitch for the next row.
    for (bool flag : {false, true})
    {
        SongBuilder song = MakeSong(MOD_TYPE_XM, {0}, 2);
        song->m_SongFlags |= SongFlag::LinearSlides;
        song->m_DefaultSpeed = 3;
        // The delay of 5 ticks is longer than the row's 3 ticks (0 to 2), so the note does not
        // start on its own row. The fourth tick below is the first of row 1.
        song.Note(0, 0, 0, 61, 0, EffectCommand::ModExtended, 0xD5);
        song->m_CompatFlags.Set(NoteCompat::LateNoteDelayPlaysOnNextRow, flag);
        song.Start();
        for (int t = 0; t < 4; t++)
        {
            ASSERT_TRUE(song->PrepareTick());
        }
        // Linear periods fall by 64 per semitone and note 61 counts as 48, which gives 7680 - 3072
        // = 4608.
        EXPECT_EQ(song->m_PlayState.channels[0].period, flag ? int32_t(7680 - 48 * 64) : 0);
    }
    // Flag 92: at speed 1 the tempo command of the previous row takes effect.
    for (bool flag : {false, true})
    {
        SongBuilder song = MakeSong(MOD_TYPE_XM, {0}, 2);
        song.Note(0, 0, 0, 0, 0, EffectCommand::SetTempo, 200);
        song->m_CompatFlags.Set(NoteCompat::TempoChangeOnSecondTick, flag);
        song->m_CompatFlags.Reset(NoteCompat::VBlankTiming);
        song.Start();
        ASSERT_TRUE(song->PrepareTick());
        // Putting the tempo back to 125 means that a 200 seen after the next tick can only have
        // been set by that tick.
        song->m_PlayState.tempo = 1250000; // whatever the effect engine did on the row's only tick
        ASSERT_TRUE(song->PrepareTick());
        EXPECT_EQ(song->m_PlayState.tempo, flag ? 2000000u : 1250000u);
    }
}

TEST(RowProcessing, FadedVoicesEndUnlessKeptForPortamento)
{
    for (bool keep : {false, true})
    {
        SongBuilder song = MakeSong(MOD_TYPE_XM, {0}, 2);
        song->m_CompatFlags.Set(NoteCompat::KeepFadedChannels, keep);
        Sample &sample = song.AddSample(1, 100);
        song.Start();
        PlaybackChannel &chn = song->m_PlayState.channels[0];
        // A voice that still has sample data to play: only the faded-voice rule may end it.
        chn.sample = &sample;
        chn.sampleData = sample.GetData();
        chn.period = 1712;
        chn.length = 100;
        // A fading voice whose level is 0 counts as faded out. Ending it means setting its length
        // to 0, while its sample pointer and period would still allow it to play.
        chn.flags |= ChannelFlag::NoteFade;
        chn.fadeOutLevel = 0;
        ASSERT_TRUE(song->PrepareTick());
        EXPECT_EQ(chn.length, keep ? 100u : 0u);
    }
}

TEST(RowProcessing, TheLoudestVoicesAreMixedFirst)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0}, 2);
    song->m_NumChannels = 4;
    Sample &sample = song.AddSample(1, 1000, true);
    song->m_MixerSettings.maxMixChannels = 2;
    song.Start();
    // Sorted by loudness the channels are 1, 3, 0, 2, and the mixing limit of 2 falls after
    // channel 3.
    const int volumes[] = {64, 256, 16, 128};
    for (CHANNELINDEX c = 0; c < 4; c++)
    {
        PlaybackChannel &chn = song->m_PlayState.channels[c];
        chn.sample = &sample;
        chn.sampleData = sample.GetData();
        chn.length = 1000;
        chn.period = 1712;
        chn.volume = volumes[c];
        chn.instrumentVolume = 64;
    }
    ASSERT_TRUE(song->PrepareTick());
    // The limit does not shorten the list: all four voices are counted, with the ones to be mixed
    // in front.
    ASSERT_EQ(song->m_ActiveVoices, 4u);
    EXPECT_EQ(song->m_PlayState.activeVoices[0], 1u);
    EXPECT_EQ(song->m_PlayState.activeVoices[1], 3u);
    // The order behind the limit is left open, so the last two entries are compared as a set.
    const std::set<uint16_t> rest{song->m_PlayState.activeVoices[2], song->m_PlayState.activeVoices[3]};
    EXPECT_EQ(rest, (std::set<uint16_t>{0, 2}));
    EXPECT_GT(song->m_PlayState.channels[2].increment, 0) << "voices beyond the limit keep running";
}
