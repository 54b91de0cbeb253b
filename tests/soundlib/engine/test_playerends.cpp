// Where a song ends, asked three ways of small songs: the length search, an offline render, and the live player,
// which ends by the plan made ahead of the audio thread instead of by a search. The three must agree, to within a
// tick, whichever order playback starts from. 48 kHz, tempo 125 and speed 6: 0.12 s a row.

#include "tests/soundlib/SongBuilder.h"

#include "soundlib/engine/LengthSearch.h"

#include <gtest/gtest.h>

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
