// Where a song ends, asked three ways of small songs: the length search, an offline render, and the live player,
// which ends by the plan made ahead of the audio thread instead of by a search. The three must agree, to within a
// tick, whichever order playback starts from. 48 kHz, tempo 125 and speed 6: 0.12 s a row.

#include "tests/soundlib/SongBuilder.h"

#include "soundlib/engine/LengthSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double kRow = 0.12;
constexpr double kTick = kRow / 6;
constexpr double kLimit = 60.0; // seconds: a player still going by then never ends

SongBuilder MakeSong(MODTYPE type, std::initializer_list<PATTERNINDEX> orders, PATTERNINDEX patterns, uint32_t rows,
                     ORDERINDEX restart = 0)
{
    SongBuilder song(type, 2);
    song->m_DefaultTempo = 1250000;
    song->m_DefaultSpeed = 6;
    song.Orders(orders, restart);
    for (PATTERNINDEX p = 0; p < patterns; p++)
    {
        song.Pattern(p, rows);
    }
    return song;
}

// A sub-song of loops nested in many channels, which plays on for longer than any walk looks, over orders 0 and 1;
// then a stop item and a sub-song of one short pattern at order 3.
SongBuilder EndlessThenShort()
{
    SongBuilder song(MOD_TYPE_IT, 24);
    song->m_DefaultTempo = 1250000;
    song->m_DefaultSpeed = 6;
    song.Orders({0, 1, kOrderStop, 2});
    song.Pattern(0, 64).Pattern(1, 4).Pattern(2, 4);
    for (CHANNELINDEX c = 0; c < 24; c++)
    {
        song.Note(0, c, c, 0, 0, EffectCommand::S3MExtended, 0xB0);
        song.Note(0, 63 - c, c, 0, 0, EffectCommand::S3MExtended, 0xBF);
    }
    return song;
}

// Seconds the song plays from the start of `order` until it ends; a negative value when it has not ended by kLimit.
double PlayedSeconds(SongBuilder &song, ORDERINDEX order, bool offline)
{
    return PlayedSeconds(song.Song(), order, offline, kLimit);
}

double SearchedSeconds(SongBuilder &song, ORDERINDEX order)
{
    ScanLengthTarget target = ScanLengthTarget::Song();
    target.startOrder = order;
    return song->ScanLength(ScanLengthAdjust::None, target).back().duration;
}

struct Shape
{
    std::string name;
    std::function<SongBuilder()> make;
    ORDERINDEX start;
    double seconds;
};

std::vector<Shape> Shapes()
{
    return {
        {"a later sub-song, played from its start",
         [] {
             return MakeSong(MOD_TYPE_IT, {0, kOrderStop, 1}, 2, 4);
         },
         2, 4 * kRow},
        {"a jump onto two skip items",
         []
         {
             SongBuilder song = MakeSong(MOD_TYPE_IT, {0, kOrderSkip, kOrderSkip, 1}, 2, 8);
             song.Note(1, 7, 0, 0, 0, EffectCommand::PositionJump, 1);
             return song;
         },
         0, 16 * kRow},
        {"a restart position on a missing pattern",
         [] {
             return MakeSong(MOD_TYPE_IT, {0, kOrderStop, 9, 1}, 2, 8, 2);
         },
         0, 8 * kRow},
        {"a restart position on a skip item before a pattern",
         [] {
             return MakeSong(MOD_TYPE_IT, {0, kOrderStop, kOrderSkip, 1}, 2, 8, 2);
         },
         0, 16 * kRow},
        {"a song that loops to its start",
         [] {
             return MakeSong(MOD_TYPE_XM, {0, 1}, 2, 4);
         },
         0, 8 * kRow},
        {"a default speed of 0, played as 1",
         []
         {
             SongBuilder song = MakeSong(MOD_TYPE_IT, {0}, 1, 4);
             song->m_DefaultSpeed = 0;
             return song;
         },
         0, 4 * kTick},
        {"a later sub-song that loops to its own start",
         [] {
             return MakeSong(MOD_TYPE_XM, {0, kOrderStop, 1, 1}, 2, 4);
         },
         2, 8 * kRow},
        {"an XM sub-song after one that ends by F00",
         []
         {
             SongBuilder song = MakeSong(MOD_TYPE_XM, {0, kOrderStop, 1}, 2, 4);
             song.Note(0, 3, 0, 0, 0, EffectCommand::SetSpeed, 0);
             return song;
         },
         2, 4 * kRow},
        {"a sub-song after one whose walk gives up", [] { return EndlessThenShort(); }, 3, 4 * kRow},
        {"an XM of an older version with an X6F fine delay",
         []
         {
             SongBuilder song = MakeSong(MOD_TYPE_XM, {0}, 1, 4);
             song->m_CompatFlags.Reset(58); // extended X commands, as our older versions wrote them
             song.Note(0, 0, 0, 0, 0, EffectCommand::ExtraFinePortamento, 0x6F);
             return song;
         },
         0, 4 * kRow + 15 * kTick},
    };
}

TEST(PlayerEnds, TheLivePlayerTheRenderAndTheSearchEndTogether)
{
    for (const Shape &shape : Shapes())
    {
        SongBuilder searched = shape.make();
        EXPECT_NEAR(SearchedSeconds(searched, shape.start), shape.seconds, 1e-9) << shape.name;
        SongBuilder offline = shape.make();
        EXPECT_NEAR(PlayedSeconds(offline, shape.start, true), shape.seconds, kTick) << shape.name << " (render)";
        SongBuilder live = shape.make();
        EXPECT_NEAR(PlayedSeconds(live, shape.start, false), shape.seconds, kTick) << shape.name << " (live)";
    }
}

// A second sub-song played after the first, with no edit between: the plan made for the first must not decide
// where the second ends.
TEST(PlayerEnds, APlanMadeForOneSubSongDoesNotEndAnother)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0, 0, kOrderStop, 1}, 2, 4);
    EXPECT_NEAR(PlayedSeconds(song, 0, false), 8 * kRow, kTick);
    // The player asks for a new plan when playback stands in a sub-song the plan was not made for.
    song.Start(0);
    EXPECT_TRUE(song->IsSongEndPlanForPlayPosition());
    song->m_PlayState.order = 3;
    EXPECT_FALSE(song->IsSongEndPlanForPlayPosition());
    EXPECT_NEAR(PlayedSeconds(song, 3, false), 4 * kRow, kTick);
}

// FastTracker II's F00 stops the song on its row. Not looping, the live player ends there after the row's first
// tick, as the offline render does; looping, it goes on from the song's start at the song's own speed instead of
// standing on the row for ever.
TEST(PlayerEnds, AnXMThatStopsBySpeedZeroEndsOrLoopsWhereTheSearchSays)
{
    auto make = []
    {
        SongBuilder song = MakeSong(MOD_TYPE_XM, {0, 1}, 2, 4);
        song.Note(1, 3, 0, 0, 0, EffectCommand::SetSpeed, 0);
        return song;
    };
    SongBuilder searched = make();
    EXPECT_NEAR(SearchedSeconds(searched, 0), 7 * kRow, 1e-9) << "the walk ends before the F00 row";
    SongBuilder once = make();
    EXPECT_NEAR(PlayedSeconds(once, 0, false), 7 * kRow + kTick, kTick / 4) << "the player after its first tick";
    SongBuilder offline = make();
    EXPECT_NEAR(PlayedSeconds(offline, 0, true), 7 * kRow + kTick, kTick / 4) << "the render after its first tick";

    SongBuilder looping = make();
    looping->m_RepeatCount = -1;
    looping.Start(0);
    const auto rows = looping.PlayedRows(6 * 20);
    ASSERT_GE(rows.size(), 10u);
    EXPECT_EQ(rows[8], (std::pair<ORDERINDEX, uint32_t>{0, 0})) << "the loop goes on at the song's start";
    EXPECT_EQ(looping->m_PlayState.speed, 6u) << "at the song's own speed";
}
} // namespace

namespace
{
// Every part of a song is walked with its own budget: one that plays on for ever leaves its end unknown, and says so,
// without leaving the parts after it unknown. Its orders belong to it, so that playback moving through them needs
// no plan of another part (the player asks for one whenever playback stands outside its plan).
TEST(PlayerEnds, APartWhoseEndIsNotFoundLeavesTheOthersKnown)
{
    SongBuilder song = EndlessThenShort();
    const auto parts = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::SubSongs());
    ASSERT_EQ(parts.size(), 2u) << "the orders after the loops are the endless part's own";
    EXPECT_TRUE(parts[0].gaveUp);
    EXPECT_EQ(parts[0].startOrder, 0);
    EXPECT_EQ(parts[0].lastOrder, kOrderIndexInvalid);
    EXPECT_FALSE(parts[1].gaveUp);
    EXPECT_EQ(parts[1].startOrder, 3);
    EXPECT_NEAR(parts[1].duration, 4 * kRow, 1e-9);

    song.Start(0);
    for (ORDERINDEX order : {0, 1})
    {
        song->m_PlayState.order = order;
        EXPECT_TRUE(song->IsSongEndPlanForPlayPosition()) << "order " << order;
    }
    EXPECT_EQ(song->m_SongEndPlan.endOrder, kOrderIndexInvalid) << "the endless part has no end to stop at";
}

// The walk of every part is made once until an edit: playback standing in another part gets that part's plan from
// it, instead of walking the endless part to the cap again on the GUI thread.
TEST(PlayerEnds, PlansForOtherPartsComeFromTheWalkMadeBefore)
{
    using Clock = std::chrono::steady_clock;
    SongBuilder song = EndlessThenShort();
    song.Start(0);
    const auto timed = [&song]
    {
        const auto start = Clock::now();
        song->PrepareSongEndPlan();
        return Clock::now() - start;
    };
    song->InvalidateSongEndPlan();
    const auto walked = timed();
    song->m_PlayState.order = 3;
    ASSERT_FALSE(song->IsSongEndPlanForPlayPosition());
    const auto picked = timed();
    EXPECT_TRUE(song->IsSongEndPlanForPlayPosition());
    EXPECT_EQ(song->m_SongEndPlan.endOrder, 3);
    EXPECT_EQ(song->m_SongEndPlan.endRow, 0u);
    EXPECT_LT(picked * 10, walked) << "the plan of the other part was picked, not walked again";
    // An edit asks for a new walk: a break cuts the short part to two rows.
    song.Note(2, 1, 0, 0, 0, EffectCommand::PatternBreak, 0);
    song->InvalidateSongEndPlan();
    song->PrepareSongEndPlan();
    const auto &visits = song->m_SongEndPlan.firstVisits;
    EXPECT_EQ(std::find(visits.begin(), visits.end(), std::pair<uint16_t, uint32_t>{3, 2}), visits.end());
}

// A part that ends by F00 is followed by the parts after it, each with its own length.
TEST(PlayerEnds, PartsAfterAnF00AreListed)
{
    SongBuilder song = MakeSong(MOD_TYPE_XM, {0, kOrderStop, 1}, 2, 4);
    song.Note(0, 3, 0, 0, 0, EffectCommand::SetSpeed, 0);
    const auto parts = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::SubSongs());
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NEAR(parts[0].duration, 3 * kRow, 1e-9);
    EXPECT_EQ(parts[1].startOrder, 2);
    EXPECT_NEAR(parts[1].duration, 4 * kRow, 1e-9);
    EXPECT_FALSE(parts[0].gaveUp || parts[1].gaveUp);
}

// F00 while one pattern loops (Play Pattern with Loop Pattern) is the song's own F00: the pattern ends there, or,
// looping, starts over at its first row at the song's speed, instead of standing on the row for 65535 ticks.
TEST(PlayerEnds, SpeedZeroWhileOnePatternLoops)
{
    for (const bool loop : {false, true})
    {
        SongBuilder song = MakeSong(MOD_TYPE_XM, {0, 1}, 2, 4);
        song.Note(1, 1, 0, 0, 0, EffectCommand::SetSpeed, 0);
        song->m_RepeatCount = loop ? -1 : 0;
        song.Start(1);
        song->SetSinglePatternLoop(1);
        const auto rows = song.PlayedRows(6 * 20);
        if (!loop)
        {
            const std::vector<std::pair<ORDERINDEX, uint32_t>> once{{1, 0}, {1, 1}};
            EXPECT_EQ(rows, once) << "the pattern ends on its F00 row";
            continue;
        }
        ASSERT_GE(rows.size(), 6u);
        EXPECT_EQ(rows[2], (std::pair<ORDERINDEX, uint32_t>{1, 0})) << "the pattern starts over";
        EXPECT_EQ(rows[4], (std::pair<ORDERINDEX, uint32_t>{1, 0}));
        EXPECT_EQ(song->m_PlayState.speed, 6u) << "at the song's own speed";
    }
}
} // namespace
