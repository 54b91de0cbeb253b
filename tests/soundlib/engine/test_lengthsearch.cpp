#include "tests/soundlib/TestPlugin.h"

#include "soundlib/engine/LengthSearch.h"
#include "soundlib/engine/LengthSearchWalk.h"
#include "soundlib/engine/SamplePosition.h"
#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The length search over small songs: 48 kHz, tempo 125 and speed 6 give 960 frames per tick, 0.12 s per row.

namespace
{
constexpr double kRow = 0.12;

SongBuilder MakeSong(MODTYPE type, std::initializer_list<PATTERNINDEX> orders, uint32_t patterns, uint32_t rows = 4)
{
    SongBuilder song(type, 2);
    song->m_DefaultTempo = 1250000;
    song->m_DefaultSpeed = 6;
    song.Orders(orders);
    for (PATTERNINDEX p = 0; p < patterns; p++)
    {
        song.Pattern(p, rows);
    }
    return song;
}

struct ParameterPlugin final : TestPluginBase
{
    float value = 0.0f;
    int batches = 0;
    bool IsResumed() const override { return false; }
    float GetParameter(uint32_t) override { return value; }
    void SetParameter(uint32_t, float v) override { value = v; }
    void BeginSetProgram(int32_t) override { batches++; }
};
} // namespace

TEST(LengthSearch, JumpBackToTheStartEndsAtTheFirstRepeatedRow)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0, 1}, 2);
    song.Note(1, 3, 1, 0, 0, EffectCommand::PositionJump, 0);
    const auto results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NEAR(results[0].duration, 8 * kRow, 1e-9) << "the repetition does not count";
    EXPECT_EQ(results[0].endOrder, 1);
    EXPECT_EQ(results[0].endRow, 3u);
    EXPECT_EQ(results[0].lastOrder, 0) << "the walk stops at the row it came back to";
    EXPECT_EQ(results[0].lastRow, 0u);
    EXPECT_NEAR(song->TimeAtPosition(kOrderIndexInvalid, 0, false, false), 8 * kRow, 1e-9);
}

TEST(LengthSearch, SubSongsOfUnconnectedPartsGetAResultEach)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0, 1, kOrderStop, 2}, 3);
    song.Note(2, 0, 0, 0, 0, EffectCommand::SetSpeed, 3);
    const auto results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::SubSongs());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NEAR(results[0].duration, 8 * kRow, 1e-9);
    EXPECT_EQ(results[0].startOrder, 0);
    EXPECT_EQ(results[0].endOrder, 1);
    EXPECT_NEAR(results[1].duration, 4 * kRow / 2, 1e-9) << "the second part has its own speed and duration";
    EXPECT_EQ(results[1].startOrder, 3);
    EXPECT_EQ(results[1].endOrder, 3);
    EXPECT_EQ(results[1].endRow, 3u);

    const auto first = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
    ASSERT_EQ(first.size(), 1u) << "the whole-song mode describes the first sub-song only";
    EXPECT_NEAR(first[0].duration, 8 * kRow, 1e-9);
}

// A walk from a later sub-song that runs off the order list's end goes on where playback goes on: at the order
// after the last stop item, not at the first sub-song.
TEST(LengthSearch, ASubSongRestartsAtItsOwnBeginning)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0, kOrderStop, 1}, 2);
    std::vector<std::pair<uint16_t, uint32_t>> walked;
    ScanLengthTarget target = ScanLengthTarget::Song();
    target.startOrder = 2;
    target.visitLog = &walked;
    const auto results = song->ScanLength(ScanLengthAdjust::None, target);
    EXPECT_NEAR(results.back().duration, 4 * kRow, 1e-9);
    EXPECT_EQ(results.back().lastOrder, 2);
    EXPECT_EQ(results.back().lastRow, 0u);

    // Rendered offline from the same order, the song ends where the walk ended.
    song->m_RenderingOffline = true;
    song.Start(2);
    const auto played = song.PlayedRows(10000);
    const std::vector<std::pair<uint16_t, uint32_t>> rows(played.begin(), played.end());
    EXPECT_EQ(rows, walked);
}

TEST(LengthSearch, PatternLoopsCountTheirRowsAsOftenAsTheyPlay)
{
    struct Case
    {
        MODTYPE type;
        EffectCommand command;
        uint8_t start, end;
    };
    const Case cases[] = {
        {MOD_TYPE_MOD, EffectCommand::ModExtended, 0x60, 0x63},
        {MOD_TYPE_XM, EffectCommand::ModExtended, 0x60, 0x63},
        {MOD_TYPE_IT, EffectCommand::S3MExtended, 0xB0, 0xB3},
        {MOD_TYPE_S3M, EffectCommand::S3MExtended, 0xB0, 0xB3},
    };
    for (const Case &c : cases)
    {
        SongBuilder song = MakeSong(c.type, {0}, 1, 8);
        song.Note(0, 0, 0, 0, 0, c.command, c.start).Note(0, 3, 1, 0, 0, c.command, c.end);
        const auto results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
        EXPECT_NEAR(results.back().duration, (4 * 4 + 4) * kRow, 1e-9) << "type " << c.type;
        EXPECT_EQ(results.back().endRow, 7u);
    }
}

// Loops nested in many channels play for longer than anyone listens: the search walks a bounded number of rows and
// leaves the song's end unknown, so that playback plays on.
TEST(LengthSearch, LoopsNestedInManyChannelsLeaveTheEndUnknown)
{
    SongBuilder song(MOD_TYPE_MOD, 32);
    song.Orders({0}).Pattern(0, 64);
    for (CHANNELINDEX c = 0; c < 32; c++)
    {
        song.Note(0, c, c, 0, 0, EffectCommand::ModExtended, 0x60);
        song.Note(0, 63 - c, c, 0, 0, EffectCommand::ModExtended, 0x6F);
    }
    const auto results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].lastOrder, kOrderIndexInvalid);
    EXPECT_EQ(results[0].lastRow, 0xFFFFFFFFu);
    EXPECT_GT(results[0].duration, 8 * 3600.0) << "the walk gave up only after hours of music";

    song.Start();
    EXPECT_EQ(song->m_SongEndPlan.endOrder, kOrderIndexInvalid) << "a live player has no end to stop at";
}

// Rows of the slowest kind, repeated by loops nested in many channels: each row lasts 16 x (255 + 24 x 15) ticks and
// runs 23 tempo commands on each. The search gives up after a bounded amount of work, as it does after a bounded
// number of rows: walking such a file up to the row limit took over an hour.
TEST(LengthSearch, RowsOfManyTicksAndTempoCommandsCannotKeepTheSearchBusy)
{
    SongBuilder song(MOD_TYPE_IT, 64);
    song->m_DefaultSpeed = 255;
    song.Orders({0}).Pattern(0, 64);
    for (uint32_t row = 0; row < 64; row++)
    {
        for (CHANNELINDEX c = 0; c < 16; c++)
        {
            if (row == c)
                song.Note(0, row, c, 0, 0, EffectCommand::S3MExtended, 0xB0);
            if (row == 63u - c)
                song.Note(0, row, c, 0, 0, EffectCommand::S3MExtended, 0xBF);
        }
        song.Note(0, row, 16, 0, 0, EffectCommand::S3MExtended, 0xEF);
        for (CHANNELINDEX c = 17; c < 41; c++)
            song.Note(0, row, c, 0, 0, EffectCommand::S3MExtended, 0x6F);
        for (CHANNELINDEX c = 41; c < 64; c++)
            song.Note(0, row, c, 0, 0, EffectCommand::SetTempo, 0x40);
    }
    const auto results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].lastOrder, kOrderIndexInvalid) << "the end is left unknown";
    EXPECT_GT(results[0].duration, 0.0);
}

// A seek behind loops that play practically for ever: 32 IT channels at speed 255, loops nested in 16 of them, a
// row delay of 15 on every row, and what `fill` writes into the other 15 channels.
namespace
{
template <typename Fill>
SongBuilder LoopsBeforeOrderOne(Fill fill)
{
    SongBuilder song(MOD_TYPE_IT, 32);
    song->m_DefaultSpeed = 255;
    song.Orders({0, 0}).Pattern(0, 64);
    for (uint32_t row = 0; row < 64; row++)
    {
        for (CHANNELINDEX c = 0; c < 16; c++)
        {
            if (row == c)
                song.Note(0, row, c, 0, 0, EffectCommand::S3MExtended, 0xB0);
            if (row == 63u - c)
                song.Note(0, row, c, 0, 0, EffectCommand::S3MExtended, 0xBF);
        }
        song.Note(0, row, 16, 0, 0, EffectCommand::S3MExtended, 0xEF);
        for (CHANNELINDEX c = 17; c < 32; c++)
            fill(song, row, c);
    }
    return song;
}

uint32_t RowsWalked(SongBuilder &song, uint32_t adjust)
{
    ScanLengthTarget target = ScanLengthTarget::Position(1, 1);
    target.deferApply = true;
    lengthsearch::Walk walk(song.Song(), adjust, target);
    walk.Run();
    EXPECT_TRUE(walk.gaveUp);
    // It stops near the cap: no row can add more than a fraction of it.
    EXPECT_LT(walk.budget.Work(), 2 * lengthsearch::kMaxWalkWork);
    return walk.budget.Rows();
}
} // namespace

// What a seek adds to a row (sample positions under a portamento, tick by tick; panning slides on every reading of
// a repeated row) counts against the walk's budget, so that it gives up after fewer rows than a search that only
// counts time.
TEST(LengthSearch, ASeekBehindEndlessLoopsGivesUpCountingWhatItFollows)
{
    const auto nothing = [](SongBuilder &, uint32_t, CHANNELINDEX) {};
    SongBuilder plain = LoopsBeforeOrderOne(nothing);
    // A looped sample, and from row 1 on a tone portamento on every row to a note six octaves away: it slides on
    // over a thousand ticks of each row.
    SongBuilder portamentos = LoopsBeforeOrderOne(
        [](SongBuilder &s, uint32_t row, CHANNELINDEX c)
        {
            s.Note(0, row, c, row % 2 == 0 ? 25 : 97, 1, row == 0 ? EffectCommand::None : EffectCommand::TonePortamento,
                   1);
        });
    portamentos.AddSample(1, 1000, true);
    // The panning set to the middle and slid by the volume column, on every reading of every row.
    SongBuilder panning = LoopsBeforeOrderOne(
        [](SongBuilder &s, uint32_t row, CHANNELINDEX c)
        {
            PatternCell &cell = s.Cell(0, row, c);
            cell.command = EffectCommand::SetPanning;
            cell.param = 0x80;
            cell.volcmd = VolumeCommand::PanSlideRight;
            cell.vol = 1;
        });

    const uint32_t timeOnly = RowsWalked(plain, ScanLengthAdjust::None);
    EXPECT_LT(RowsWalked(portamentos, ScanLengthAdjust::SamplePositions), timeOnly / 4);
    EXPECT_LT(RowsWalked(panning, ScanLengthAdjust::PlayState), timeOnly / 4);

    // Play from the cursor: the seek says that it gave up and leaves playback where it was.
    portamentos->m_PlayState.tempo = 990000;
    SongSeek seek = portamentos->PrepareSeek(1, 1, true, true);
    EXPECT_TRUE(seek.GaveUp());
    EXPECT_EQ(seek.Time(), -1.0);
    seek.Apply();
    EXPECT_EQ(portamentos->m_PlayState.tempo, 990000u);
}

TEST(LengthSearch, PositionsPlaybackNeverReachesHaveNoTime)
{
    // Order 0 jumps over order 1 (a pattern) and order 2 (a "+++" item) to order 3.
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0, 1, kOrderSkip, 2}, 3);
    song.Note(0, 3, 0, 0, 0, EffectCommand::PositionJump, 3);
    EXPECT_EQ(song->TimeAtPosition(1, 0, false, false), -1.0);
    EXPECT_EQ(song->TimeAtPosition(2, 0, false, false), -1.0);
    EXPECT_EQ(song->TimeAtPosition(9, 0, false, false), -1.0) << "beyond the order list";
    EXPECT_EQ(song->TimeAtPosition(3, 4, false, false), -1.0) << "beyond the pattern";
    EXPECT_NEAR(song->TimeAtPosition(3, 2, false, false), 6 * kRow, 1e-9);
    EXPECT_EQ(song->TimeAtPosition(0, 0, false, false), 0.0);
}

TEST(LengthSearch, SeekingRestoresTempoSpeedAndPlugInParameters)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0, 1}, 2);
    auto *plugin = new ParameterPlugin;
    song->m_MixPlugins[0].instance = plugin;
    song->m_MixPlugins[0].info.pluginId2 = 1;
    song.Note(0, 1, 0, 0, 0, EffectCommand::SetTempo, 150).Note(0, 2, 1, 0, 0, EffectCommand::SetSpeed, 4);
    PatternCell &pc = song.Cell(0, 3, 0);
    pc.note = Notes::PCSmooth;
    pc.instr = 1;
    pc.SetValueVolCol(0);
    pc.SetValueEffectCol(500);
    song->m_PlayState.tempo = 990000; // whatever playback was doing before the seek

    const double time = song->TimeAtPosition(1, 1, true, false);
    EXPECT_NEAR(time, (6 * 960 + 6 * 800 + 3 * 4 * 800) / 48000.0, 1e-9);
    const PlaybackState &state = song->m_PlayState;
    EXPECT_EQ(state.tempo, 1500000u);
    EXPECT_EQ(state.speed, 4u);
    EXPECT_EQ(state.order, 1);
    EXPECT_EQ(state.nextRow, 1u);
    EXPECT_EQ(state.tickCount, 0xFFFFFFFEu);
    EXPECT_NEAR(plugin->value, 500.0f / 999.0f, 1e-6);
    EXPECT_EQ(plugin->batches, 1);

    ASSERT_TRUE(song->PrepareTick());
    EXPECT_EQ(song->m_PlayState.order, 1) << "playback starts at the target row";
    EXPECT_EQ(song->m_PlayState.row, 1u);
}

TEST(LengthSearch, ReportOnlySearchLeavesThePlayStateAlone)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0}, 1);
    song.Note(0, 1, 0, 0, 0, EffectCommand::SetTempo, 150);
    song->m_PlayState.tempo = 990000;
    song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Position(0, 3));
    EXPECT_EQ(song->m_PlayState.tempo, 990000u);
}

TEST(LengthSearch, SeekingATimeStopsAtTheRowThatReachesIt)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0}, 1, 16);
    const auto results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Time(0.5));
    ASSERT_TRUE(results.back().targetReached);
    EXPECT_EQ(results.back().lastRow, 4u) << "rows 0..4 take 0.6 s";
    EXPECT_FALSE(song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Time(99.0)).back().targetReached);
}

TEST(LengthSearch, FastTrackerF00EndsTheWalk)
{
    SongBuilder song = MakeSong(MOD_TYPE_XM, {0}, 1, 8);
    song.Note(0, 2, 0, 0, 0, EffectCommand::SetSpeed, 0);
    const auto results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
    EXPECT_NEAR(results.back().duration, 2 * kRow, 1e-9);
    EXPECT_EQ(results.back().endRow, 2u);
}

TEST(LengthSearch, SamplePositionsFollowTheNotesUpToTheTarget)
{
    SongBuilder song = MakeSong(MOD_TYPE_IT, {0}, 1, 8);
    Sample &sample = song.AddSample(1, 10000, true);
    sample.m_C5Rate = 8363;
    song.Note(0, 0, 0, 61, 1);                      // followed: plays on to row 4
    song.Note(0, 1, 1, 61, 1).Note(0, 4, 1, 61, 1); // starts afresh at the target: not followed
    song->TimeAtPosition(0, 4, true, true);
    const PlaybackChannel &followed = song->m_PlayState.channels[0];
    const double expected = 4 * 6 * 960 * 8363.0 / 48000.0;
    EXPECT_NEAR(SamplePosition{followed.position}.GetInt(), expected, 2.0);
    EXPECT_EQ(followed.sample, &song->m_Samples[1]);
}

// A seek hands playback the state playing through would have reached: what the rows before the target did to the
// volumes, counted tick by tick as the player counts them. Each song slides on its first rows and is silent on
// the target row, so the state at the target's first tick is what the rows before it left.
namespace
{
struct Levels
{
    int32_t globalVolume = 0;
    std::array<int32_t, 2> volume{}, channelVolume{}, pan{};
    bool operator==(const Levels &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Levels &l)
{
    return out << "global " << l.globalVolume << ", volumes " << l.volume[0] << "/" << l.volume[1]
               << ", channel volumes " << l.channelVolume[0] << "/" << l.channelVolume[1] << ", pans " << l.pan[0]
               << "/" << l.pan[1];
}

Levels LevelsOf(const CSoundFile &song)
{
    const PlaybackState &state = song.m_PlayState;
    Levels levels;
    levels.globalVolume = state.globalVolume;
    for (CHANNELINDEX c = 0; c < 2; c++)
    {
        levels.volume[c] = state.channels[c].volume;
        levels.channelVolume[c] = state.channels[c].channelVolume;
        levels.pan[c] = state.channels[c].pan;
    }
    return levels;
}

// The levels on the first tick of (order, row), reached by playing from the song's start.
std::optional<Levels> PlayedLevels(SongBuilder &song, ORDERINDEX order, uint32_t row)
{
    song.Start(0);
    for (uint32_t tick = 0; tick < 10000 && song->PrepareTick(); tick++)
    {
        const PlaybackState &state = song->m_PlayState;
        if (state.order == order && state.row == row && state.tickCount == 0)
        {
            return LevelsOf(song.Song());
        }
    }
    return std::nullopt;
}

// The same, reached by a seek.
std::optional<Levels> SoughtLevels(SongBuilder &song, ORDERINDEX order, uint32_t row)
{
    song->ResetPlayState();
    if (song->TimeAtPosition(order, row, true, false) < 0 || !song->PrepareTick())
    {
        return std::nullopt;
    }
    const PlaybackState &state = song->m_PlayState;
    if (state.order != order || state.row != row)
    {
        return std::nullopt;
    }
    return LevelsOf(song.Song());
}

void VolumeColumn(SongBuilder &song, uint32_t row, VolumeCommand command, uint8_t value, CHANNELINDEX channel = 0)
{
    PatternCell &cell = song.Cell(0, row, channel);
    cell.volcmd = command;
    cell.vol = value;
}
} // namespace

TEST(LengthSearch, ASeekReachesTheLevelsThatPlayingThroughReaches)
{
    struct Shape
    {
        std::string name;
        std::function<void(SongBuilder &)> write;
        MODTYPE type;
        uint32_t songFlags = 0;
    };
    using E = EffectCommand;
    const std::vector<Shape> shapes = {
        // FastTracker II reads a delayed row once: its first tick is the row's first, the others all slide.
        {"an XM global volume slide beside a row delay",
         [](SongBuilder &s)
         { s.Note(0, 0, 0, 0, 0, E::GlobalVolumeSlide, 0x01).Note(0, 0, 1, 0, 0, E::ModExtended, 0xE1); },
         MOD_TYPE_XM},
        {"an XM volume slide beside a row delay",
         [](SongBuilder &s) { s.Note(0, 0, 0, 0, 0, E::VolumeSlide, 0x10).Note(0, 0, 1, 0, 0, E::ModExtended, 0xE2); },
         MOD_TYPE_XM},
        // Impulse Tracker reads each repetition anew: its fine slides act on every one.
        {"an IT fine global volume slide on a repeated row",
         [](SongBuilder &s)
         { s.Note(0, 0, 0, 0, 0, E::GlobalVolumeSlide, 0xF2).Note(0, 0, 1, 0, 0, E::S3MExtended, 0xE2); },
         MOD_TYPE_IT},
        {"an IT fine volume slide on a repeated row",
         [](SongBuilder &s) { s.Note(0, 0, 0, 0, 0, E::VolumeSlide, 0x2F).Note(0, 0, 1, 0, 0, E::S3MExtended, 0xE3); },
         MOD_TYPE_IT},
        {"an IT fine channel volume slide on a repeated row",
         [](SongBuilder &s)
         { s.Note(0, 0, 0, 0, 0, E::ChannelVolumeSlide, 0xF4).Note(0, 0, 1, 0, 0, E::S3MExtended, 0xE1); },
         MOD_TYPE_IT},
        {"an IT volume slide on a repeated row of extra ticks",
         [](SongBuilder &s)
         {
             s.Note(0, 0, 0, 0, 0, E::VolumeSlide, 0x20).Note(0, 0, 1, 0, 0, E::S3MExtended, 0xE1);
             s.Note(0, 1, 0, 0, 0, E::VolumeSlide, 0x00).Note(0, 1, 1, 0, 0, E::S3MExtended, 0x63);
         },
         MOD_TYPE_IT},
        // Fast slides act on the row's first tick too.
        {"MED fast slides",
         [](SongBuilder &s) { s.Note(0, 0, 0, 0, 0, E::VolumeSlide, 0x10).Note(0, 1, 0, 0, 0, E::VolumeSlide, 0x00); },
         MOD_TYPE_MED, SongFlag::FastVolSlides},
        {"S3M fast slides", [](SongBuilder &s) { s.Note(0, 0, 0, 0, 0, E::VolumeSlide, 0x20); }, MOD_TYPE_S3M,
         SongFlag::FastVolSlides},
        // A volume set on one row and slid on the next plays at the slid volume.
        {"a set volume that later slides change",
         [](SongBuilder &s)
         {
             s.Note(0, 0, 0, 0, 0, E::SetVolume, 0x20)
                 .Note(0, 1, 0, 0, 0, E::VolumeSlide, 0x10)
                 .Note(0, 2, 0, 0, 0, E::VolumeSlide, 0x10);
         },
         MOD_TYPE_XM},
        // The volume column's slides, with their memories, and the fine slides of the extended command.
        {"an IT volume column slide and its memory",
         [](SongBuilder &s)
         {
             VolumeColumn(s, 0, VolumeCommand::VolSlideUp, 3);
             VolumeColumn(s, 1, VolumeCommand::VolSlideUp, 0);
         },
         MOD_TYPE_IT},
        {"an IT volume column slide whose memory a volume slide takes up",
         [](SongBuilder &s)
         {
             VolumeColumn(s, 0, VolumeCommand::VolSlideUp, 2);
             s.Note(0, 1, 0, 0, 0, E::VolumeSlide, 0x00);
         },
         MOD_TYPE_IT},
        {"an IT fine volume column slide on a repeated row",
         [](SongBuilder &s)
         {
             VolumeColumn(s, 0, VolumeCommand::FineVolUp, 5);
             s.Note(0, 0, 1, 0, 0, E::S3MExtended, 0xE2);
         },
         MOD_TYPE_IT},
        {"an XM volume column slide beside a row delay",
         [](SongBuilder &s)
         {
             VolumeColumn(s, 0, VolumeCommand::VolSlideUp, 2);
             s.Note(0, 0, 1, 0, 0, E::ModExtended, 0xE1);
         },
         MOD_TYPE_XM},
        {"an XM volume column slide down after a volume set on its row",
         [](SongBuilder &s)
         {
             s.Note(0, 0, 0, 0, 0, E::SetVolume, 0x30);
             VolumeColumn(s, 0, VolumeCommand::VolSlideDown, 2);
         },
         MOD_TYPE_XM},
        {"XM fine volume slides and their memory",
         [](SongBuilder &s)
         {
             s.Note(0, 0, 0, 0, 0, E::ModExtended, 0xA3).Note(0, 1, 0, 0, 0, E::ModExtended, 0xA0);
             s.Note(0, 2, 0, 0, 0, E::ModExtended, 0xA0);
         },
         MOD_TYPE_XM},
        {"a volume column volume that later slides change",
         [](SongBuilder &s)
         {
             PatternCell &cell = s.Cell(0, 0, 0);
             cell.volcmd = VolumeCommand::Volume;
             cell.vol = 40;
             s.Note(0, 1, 0, 0, 0, E::VolumeSlide, 0x02);
         },
         MOD_TYPE_IT},
        // Panning slides: the effect column's with its memory and fine forms, the volume column's with its own.
        {"an IT panning slide and its memory on repeated rows",
         [](SongBuilder &s)
         {
             s.Note(0, 0, 0, 0, 0, E::PanningSlide, 0x01).Note(0, 0, 1, 0, 0, E::S3MExtended, 0xE2);
             s.Note(0, 1, 0, 0, 0, E::PanningSlide, 0x00).Note(0, 1, 1, 0, 0, E::S3MExtended, 0xE1);
         },
         MOD_TYPE_IT},
        {"S3M fine panning slides on a repeated row, one past the left edge",
         [](SongBuilder &s)
         {
             s.Note(0, 0, 0, 0, 0, E::PanningSlide, 0x2F).Note(0, 0, 1, 0, 0, E::S3MExtended, 0xE3);
             s.Note(0, 1, 1, 0, 0, E::PanningSlide, 0xFF).Note(0, 1, 0, 0, 0, E::S3MExtended, 0xE2);
             s.Note(0, 2, 1, 0, 0, E::PanningSlide, 0xF8);
         },
         MOD_TYPE_S3M},
        {"an XM panning slide beside a row delay, one past the left edge",
         [](SongBuilder &s)
         {
             s.Note(0, 0, 0, 0, 0, E::PanningSlide, 0x20).Note(0, 0, 1, 0, 0, E::ModExtended, 0xE2);
             s.Note(0, 1, 1, 0, 0, E::PanningSlide, 0x0F).Note(0, 2, 1, 0, 0, E::PanningSlide, 0x00);
         },
         MOD_TYPE_XM},
        {"an IT volume column pan slide and its memory, beside a panning set and a panning slide",
         [](SongBuilder &s)
         {
             VolumeColumn(s, 0, VolumeCommand::PanSlideRight, 1);
             s.Note(0, 0, 1, 0, 0, E::S3MExtended, 0xE1);
             VolumeColumn(s, 1, VolumeCommand::PanSlideRight, 0);
             VolumeColumn(s, 0, VolumeCommand::PanSlideLeft, 2, 1);
             s.Note(0, 0, 1, 0, 0, E::S3MExtended, 0xE1);
             VolumeColumn(s, 1, VolumeCommand::PanSlideLeft, 5, 1);
             s.Note(0, 1, 1, 0, 0, E::SetPanning, 0x40).Note(0, 1, 0, 0, 0, E::S3MExtended, 0xE1);
             VolumeColumn(s, 2, VolumeCommand::PanSlideRight, 1, 1);
             s.Note(0, 2, 1, 0, 0, E::PanningSlide, 0x02);
         },
         MOD_TYPE_IT},
        {"XM volume column pan slides and a left slide by nothing",
         [](SongBuilder &s)
         {
             VolumeColumn(s, 0, VolumeCommand::PanSlideRight, 2);
             s.Note(0, 0, 1, 0, 0, E::ModExtended, 0xE1);
             VolumeColumn(s, 1, VolumeCommand::PanSlideRight, 0);
             VolumeColumn(s, 0, VolumeCommand::PanSlideLeft, 3, 1);
             VolumeColumn(s, 1, VolumeCommand::PanSlideLeft, 0, 1);
             VolumeColumn(s, 2, VolumeCommand::PanSlideRight, 1, 1);
         },
         MOD_TYPE_XM},
        // Two slides on one row clamp after every tick, each acting on what the other left.
        {"an IT volume column slide down beside a volume slide up, from silence",
         [](SongBuilder &s)
         {
             VolumeColumn(s, 0, VolumeCommand::Volume, 0);
             VolumeColumn(s, 1, VolumeCommand::VolSlideDown, 1);
             s.Note(0, 1, 0, 0, 0, E::VolumeSlide, 0x10);
         },
         MOD_TYPE_IT},
        {"an XM volume column slide down beside a fine volume slide up, from silence",
         [](SongBuilder &s)
         {
             VolumeColumn(s, 0, VolumeCommand::Volume, 0);
             VolumeColumn(s, 1, VolumeCommand::VolSlideDown, 1);
             s.Note(0, 1, 0, 0, 0, E::ModExtended, 0xA1);
             VolumeColumn(s, 2, VolumeCommand::Volume, 10, 1);
         },
         MOD_TYPE_XM},
        {"IT global volume slides up and down on one row",
         [](SongBuilder &s)
         { s.Note(0, 1, 0, 0, 0, E::GlobalVolumeSlide, 0x10).Note(0, 1, 1, 0, 0, E::GlobalVolumeSlide, 0x01); },
         MOD_TYPE_IT},
        // DigiBooster slides on the first tick too at speed 1: at the walk's speed, not at the one the player stood
        // at when the seek began (the song's default here).
        {"a DBM volume column slide at speed 6, seeking from speed 1",
         [](SongBuilder &s)
         {
             s->m_DefaultSpeed = 1;
             VolumeColumn(s, 0, VolumeCommand::Volume, 32);
             s.Note(0, 0, 0, 0, 0, E::SetSpeed, 6);
             VolumeColumn(s, 1, VolumeCommand::VolSlideUp, 4);
         },
         MOD_TYPE_DBM},
        {"a DBM volume column slide at speed 1",
         [](SongBuilder &s)
         {
             VolumeColumn(s, 0, VolumeCommand::Volume, 32);
             s.Note(0, 0, 0, 0, 0, E::SetSpeed, 1);
             VolumeColumn(s, 1, VolumeCommand::VolSlideUp, 4);
         },
         MOD_TYPE_DBM},
        // A note with an instrument starts at the sample's volume, whatever the channel's was.
        {"a note's sample volume after a set volume",
         [](SongBuilder &s)
         {
             s.AddSample(1, 1000);
             VolumeColumn(s, 0, VolumeCommand::Volume, 32);
             s.Note(0, 1, 0, 61, 1);
             VolumeColumn(s, 2, VolumeCommand::Volume, 10, 1);
         },
         MOD_TYPE_IT},
        // Scream Tracker repeats the last extended command for S00.
        {"S3M S00 after a panning S8x",
         [](SongBuilder &s)
         {
             s.Note(0, 0, 0, 0, 0, E::S3MExtended, 0x84).Note(0, 1, 0, 0, 0, E::SetPanning, 0x00);
             s.Note(0, 2, 0, 0, 0, E::S3MExtended, 0x00);
         },
         MOD_TYPE_S3M},
        // The volume column waits for a delayed note; FastTracker II's runs on every tick but the first and the
        // note's, where the note's instrument sets the volume.
        {"an IT volume column slide beside a note delay",
         [](SongBuilder &s)
         {
             VolumeColumn(s, 0, VolumeCommand::Volume, 32);
             VolumeColumn(s, 1, VolumeCommand::VolSlideDown, 2);
             s.Note(0, 1, 0, 0, 0, E::S3MExtended, 0xD3);
         },
         MOD_TYPE_IT},
        {"an XM volume column slide beside a delayed note",
         [](SongBuilder &s)
         {
             s.AddSample(1, 1000);
             VolumeColumn(s, 0, VolumeCommand::Volume, 32);
             s.Note(0, 1, 0, 61, 1, E::ModExtended, 0xD3);
             VolumeColumn(s, 1, VolumeCommand::VolSlideDown, 2);
         },
         MOD_TYPE_XM},
        // The volume column's panning slides wait for a delayed note in the same way, and the note's sample sets
        // its panning on the note's tick, over whatever the slides did before it.
        {"an IT volume column pan slide beside a note delay",
         [](SongBuilder &s)
         {
             VolumeColumn(s, 1, VolumeCommand::PanSlideRight, 2);
             s.Note(0, 1, 0, 0, 0, E::S3MExtended, 0xD3);
         },
         MOD_TYPE_IT},
        {"an IT volume column pan slide beside a note delay on a repeated row",
         [](SongBuilder &s)
         {
             VolumeColumn(s, 1, VolumeCommand::PanSlideLeft, 1);
             s.Note(0, 1, 0, 0, 0, E::S3MExtended, 0xD4).Note(0, 1, 1, 0, 0, E::S3MExtended, 0xE1);
         },
         MOD_TYPE_IT},
        {"an XM volume column pan slide beside a delayed note with its own panning",
         [](SongBuilder &s)
         {
             Sample &sample = s.AddSample(1, 1000);
             sample.m_Flags |= SampleFlag::Panning;
             sample.m_Panning = 200;
             s.Note(0, 1, 0, 61, 1, E::ModExtended, 0xD3);
             VolumeColumn(s, 1, VolumeCommand::PanSlideLeft, 2);
         },
         MOD_TYPE_XM},
        {"an IT delayed note whose sample pans, after a panning slide on its row",
         [](SongBuilder &s)
         {
             Sample &sample = s.AddSample(1, 1000);
             sample.m_Flags |= SampleFlag::Panning;
             sample.m_Panning = 64;
             s.Note(0, 1, 0, 61, 1, E::S3MExtended, 0xD2);
             VolumeColumn(s, 1, VolumeCommand::PanSlideRight, 1);
         },
         MOD_TYPE_IT},
    };
    for (const Shape &shape : shapes)
    {
        auto make = [&]
        {
            SongBuilder song = MakeSong(shape.type, {0, 0}, 1, 8);
            song->m_SongFlags |= shape.songFlags;
            shape.write(song);
            return song;
        };
        SongBuilder played = make(), sought = make(), untouched = make();
        untouched->ResetPlayState();
        const std::optional<Levels> expected = PlayedLevels(played, 0, 4);
        ASSERT_TRUE(expected.has_value()) << shape.name;
        EXPECT_NE(*expected, LevelsOf(untouched.Song())) << shape.name << ": the rows before change nothing";
        EXPECT_EQ(SoughtLevels(sought, 0, 4), expected) << shape.name;
    }
}
