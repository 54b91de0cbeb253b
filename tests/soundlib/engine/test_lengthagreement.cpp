// The length the search reports is the length the song plays: each song here is rendered offline to its end and
// the frames it made are compared with the length search's duration. Pattern loops are the hard part (loops in
// several channels, a loop start kept from an earlier pattern, breaks and jumps inside loops, row delays on a
// loop's end), so most songs are shaped around them; the suite's module files and the real modules beside the
// repository are checked too.

#include "tests/soundlib/SongBuilder.h"

#include "common/FileCursor.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/engine/LengthSearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr double kTolerance = 0.020; // seconds
constexpr double kFrameRounding = 0.001;

struct FrameCounter final : IAudioReadTarget
{
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
};

// Seconds the song renders offline from its start until it ends; a negative value when it has not ended after
// `limit` seconds.
double RenderedSeconds(CSoundFile &song, double limit = 1200.0)
{
    song.m_RenderingOffline = true;
    song.ResetPlayState();
    FrameCounter target;
    AudioSourceNone source;
    const uint32_t rate = song.m_MixerSettings.mixRate;
    uint64_t frames = 0;
    while (frames < uint64_t(limit * rate))
    {
        const uint32_t got = song.Read(4096, target, source);
        frames += got;
        if (got < 4096)
        {
            return double(frames) / rate;
        }
    }
    return -1.0;
}

double SearchedSeconds(CSoundFile &song)
{
    return song.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).back().duration;
}

// 48 kHz, speed 6, 125 BPM: 0.12 s per row.
SongBuilder MakeSong(MODTYPE type, std::initializer_list<PATTERNINDEX> orders, uint32_t rows, CHANNELINDEX channels = 4)
{
    SongBuilder song(type, channels);
    song->m_DefaultTempo = 1250000;
    song->m_DefaultSpeed = 6;
    song.Orders(orders);
    PATTERNINDEX patterns = 0;
    for (PATTERNINDEX p : orders)
    {
        if (p < kOrderSkip)
        {
            patterns = std::max<PATTERNINDEX>(patterns, p + 1);
        }
    }
    for (PATTERNINDEX p = 0; p < patterns; p++)
    {
        song.Pattern(p, rows);
    }
    return song;
}

// Loop commands of the song's format: start (x = 0) and end with x repeats.
struct LoopCommands
{
    EffectCommand command;
    uint8_t base;
};
LoopCommands LoopOf(MODTYPE type)
{
    return (type & (MOD_TYPE_MOD | MOD_TYPE_XM)) ? LoopCommands{EffectCommand::ModExtended, 0x60}
                                                 : LoopCommands{EffectCommand::S3MExtended, 0xB0};
}

void Loop(SongBuilder &song, PATTERNINDEX pattern, uint32_t row, CHANNELINDEX channel, uint8_t count)
{
    const LoopCommands loop = LoopOf(song->GetType());
    song.Note(pattern, row, channel, 0, 0, loop.command, static_cast<uint8_t>(loop.base + count));
}

void RowDelay(SongBuilder &song, PATTERNINDEX pattern, uint32_t row, CHANNELINDEX channel, uint8_t rows)
{
    const bool mod = song->GetType() & (MOD_TYPE_MOD | MOD_TYPE_XM);
    song.Note(pattern, row, channel, 0, 0, mod ? EffectCommand::ModExtended : EffectCommand::S3MExtended,
              static_cast<uint8_t>(0xE0 + rows));
}

struct Shape
{
    std::string name;
    std::function<SongBuilder()> make;
    double seconds = -1.0; // what the song must last, where the test knows it (< 0: not checked)
};

std::vector<Shape> LoopShapes()
{
    std::vector<Shape> shapes;
    for (MODTYPE type : {MOD_TYPE_MOD, MOD_TYPE_XM, MOD_TYPE_S3M, MOD_TYPE_IT, MOD_TYPE_IMF})
    {
        const std::string format = type == MOD_TYPE_MOD   ? "MOD"
                                   : type == MOD_TYPE_XM  ? "XM"
                                   : type == MOD_TYPE_S3M ? "S3M"
                                   : type == MOD_TYPE_IT  ? "IT"
                                                          : "IMF";
        // Rows 1..3 play three times: 8 + 2 * 3 rows.
        shapes.push_back({format + " loop",
                          [type]
                          {
                              SongBuilder song = MakeSong(type, {0}, 8);
                              Loop(song, 0, 1, 0, 0);
                              Loop(song, 0, 3, 0, 2);
                              return song;
                          },
                          14 * 0.12});
        // The song comes back to its first order, whose loops play again unless the song ends first: it ends at
        // its first row played a second time.
        shapes.push_back({format + " loops in the first order of a song that restarts",
                          [type]
                          {
                              SongBuilder song = MakeSong(type, {0, 1}, 8);
                              Loop(song, 0, 0, 0, 0);
                              Loop(song, 0, 1, 0, 3);
                              Loop(song, 0, 4, 1, 0);
                              Loop(song, 0, 6, 1, 1);
                              return song;
                          },
                          // FastTracker II starts the next pattern on the last loop's start row.
                          (type == MOD_TYPE_XM ? 16 + 3 * 2 + 3 - 4 : 16 + 3 * 2 + 3) * 0.12});
        // The loop's end in order 1 finds its start row in order 0 (S3M forgets it at the pattern change).
        shapes.push_back({format + " loop start kept from an earlier pattern", [type]
                          {
                              SongBuilder song = MakeSong(type, {0, 1, 2}, 8);
                              Loop(song, 0, 5, 0, 0);
                              Loop(song, 1, 6, 0, 1);
                              return song;
                          }});
        // ... and one that lies after the loop's end: the loop jumps forwards.
        shapes.push_back({format + " loop start kept after the end", [type]
                          {
                              SongBuilder song = MakeSong(type, {0, 1}, 8);
                              Loop(song, 0, 6, 0, 0);
                              Loop(song, 1, 2, 0, 2);
                              return song;
                          }});
        // Loops of two channels inside each other (only some formats let the inner one run).
        shapes.push_back({format + " nested loops", [type]
                          {
                              SongBuilder song = MakeSong(type, {0}, 8);
                              Loop(song, 0, 0, 0, 0);
                              Loop(song, 0, 1, 1, 0);
                              Loop(song, 0, 2, 1, 2);
                              Loop(song, 0, 4, 0, 3);
                              return song;
                          }});
        // Two channels ending loops on the same row.
        shapes.push_back({format + " loops ending on one row", [type]
                          {
                              SongBuilder song = MakeSong(type, {0}, 8);
                              Loop(song, 0, 0, 0, 0);
                              Loop(song, 0, 2, 1, 0);
                              Loop(song, 0, 4, 0, 2);
                              Loop(song, 0, 4, 1, 3);
                              return song;
                          }});
        // A break inside a loop's body leaves the loop running into the next pattern.
        shapes.push_back({format + " break inside a loop", [type]
                          {
                              SongBuilder song = MakeSong(type, {0, 1, 2}, 8);
                              Loop(song, 0, 1, 0, 0);
                              song.Note(0, 2, 1, 0, 0, EffectCommand::PatternBreak, 3);
                              Loop(song, 1, 5, 0, 2);
                              return song;
                          }});
        // A break and a loop end on one row, in either channel order.
        shapes.push_back({format + " break beside a loop end", [type]
                          {
                              SongBuilder song = MakeSong(type, {0, 1}, 8);
                              Loop(song, 0, 1, 0, 0);
                              Loop(song, 0, 3, 0, 2);
                              song.Note(0, 3, 1, 0, 0, EffectCommand::PatternBreak, 2);
                              Loop(song, 1, 1, 1, 0);
                              Loop(song, 1, 4, 1, 1);
                              song.Note(1, 4, 0, 0, 0, EffectCommand::PatternBreak, 0);
                              return song;
                          }});
        // A jump inside a loop back to an order already played ends the song there.
        shapes.push_back({format + " jump inside a loop", [type]
                          {
                              SongBuilder song = MakeSong(type, {0, 1}, 8);
                              Loop(song, 1, 1, 0, 0);
                              Loop(song, 1, 5, 0, 3);
                              song.Note(1, 3, 1, 0, 0, EffectCommand::PositionJump, 0);
                              return song;
                          }});
        // A row delay on the loop's end: S3M and IT read the row's commands again on each repetition.
        shapes.push_back({format + " row delay on a loop end", [type]
                          {
                              SongBuilder song = MakeSong(type, {0}, 8);
                              Loop(song, 0, 1, 0, 0);
                              Loop(song, 0, 3, 0, 3);
                              RowDelay(song, 0, 3, 1, 2);
                              return song;
                          }});
        // Tempo and speed change inside the loop: every pass is timed as it plays.
        shapes.push_back({format + " tempo and speed inside a loop", [type]
                          {
                              SongBuilder song = MakeSong(type, {0}, 8);
                              Loop(song, 0, 1, 0, 0);
                              song.Note(0, 2, 1, 0, 0, EffectCommand::SetTempo, 0x12);
                              song.Note(0, 3, 2, 0, 0, EffectCommand::SetSpeed, 3);
                              Loop(song, 0, 4, 0, 2);
                              return song;
                          }});
    }
    // ProTracker skips the target row of a break on a delayed row.
    shapes.push_back({"MOD break on a delayed row", []
                      {
                          SongBuilder song = MakeSong(MOD_TYPE_MOD, {0, 1}, 8);
                          RowDelay(song, 0, 3, 0, 1);
                          song.Note(0, 3, 1, 0, 0, EffectCommand::PatternBreak, 0);
                          return song;
                      }});
    // ProTracker reads a delayed row's commands again on each repetition, the loop's end too: the loop counts
    // down twice per visit of its end, and the break beside it takes over on the pass where the loop is done.
    // (Without the break the loop would start over on the next pass, for ever, as in ProTracker.)
    shapes.push_back({"ProTracker row delay on a loop end", []
                      {
                          SongBuilder song = MakeSong(MOD_TYPE_MOD, {0, 1}, 8);
                          song->m_SongFlags |= SongFlag::ProTrackerMode;
                          Loop(song, 0, 1, 0, 0);
                          Loop(song, 0, 3, 0, 3);
                          RowDelay(song, 0, 3, 1, 1);
                          song.Note(0, 3, 2, 0, 0, EffectCommand::PatternBreak, 0);
                          return song;
                      }});
    // With the flag, the pattern after a loop starts on the loop's start row.
    shapes.push_back({"IT next pattern starts on the loop row", []
                      {
                          SongBuilder song = MakeSong(MOD_TYPE_IT, {0, 1}, 8);
                          song->m_CompatFlags.Set(63);
                          Loop(song, 0, 3, 0, 0);
                          Loop(song, 0, 5, 0, 1);
                          return song;
                      }});
    // The last order jumps back to the first: the repetition is not part of the song.
    shapes.push_back({"IT jump back to the start",
                      []
                      {
                          SongBuilder song = MakeSong(MOD_TYPE_IT, {0, 1}, 4);
                          song.Note(1, 3, 1, 0, 0, EffectCommand::PositionJump, 0);
                          return song;
                      },
                      8 * 0.12});
    return shapes;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

// The commands that steer an Imago Orpheus song of loops (pattern_loop_imf.imf beside the repository), raw as the
// file stores them: loops in two channels of the first order, loop ends whose start row is kept from an earlier
// pattern, speed 1 and 2, breaks, a jump, and an order list that plays pattern 2 twice.
TEST(LengthAgreement, AnImagoSongOfLoopsPlaysAsLongAsTheSearchSays)
{
    SongBuilder song = MakeSong(MOD_TYPE_IMF, {0, 1, 3, 2, 4, 2, 5}, 64, 3);
    struct Raw
    {
        PATTERNINDEX pattern;
        uint32_t row;
        CHANNELINDEX channel;
        uint8_t effect, param;
    };
    const Raw cells[] = {
        {0, 0, 1, 0x01, 0x01},  {0, 0, 2, 0x02, 0x4F},  {0, 1, 1, 0x21, 0xA1},  {0, 1, 2, 0x21, 0xA2},
        {0, 2, 1, 0x21, 0xA0},  {0, 2, 2, 0x21, 0xA0},  {0, 3, 1, 0x21, 0xA2},  {0, 3, 2, 0x21, 0xA1},
        {0, 5, 2, 0x21, 0xA0},  {0, 6, 1, 0x21, 0xA0},  {0, 6, 2, 0x21, 0xA3},  {0, 8, 1, 0x21, 0xA0},
        {0, 8, 2, 0x01, 0x02},  {0, 10, 2, 0x21, 0xA0}, {0, 11, 1, 0x21, 0xA2}, {0, 11, 2, 0x21, 0xA1},
        {0, 12, 2, 0x01, 0x01}, {0, 19, 2, 0x1D, 0x01}, {1, 0, 1, 0x21, 0xA1},  {1, 8, 1, 0x21, 0xA0},
        {1, 10, 1, 0x21, 0xA1}, {1, 11, 1, 0x1E, 0x00}, {2, 0, 1, 0x01, 0x02},  {2, 0, 2, 0x02, 0x3F},
        {2, 1, 2, 0x21, 0xA2},  {2, 3, 2, 0x1E, 0x00},  {2, 11, 2, 0x1E, 0x00}, {3, 0, 1, 0x01, 0x01},
        {3, 0, 2, 0x02, 0x7D},  {3, 4, 2, 0x21, 0xA0},  {3, 7, 2, 0x1E, 0x00},  {4, 0, 1, 0x01, 0x01},
        {4, 0, 2, 0x02, 0x7D},  {4, 4, 2, 0x21, 0xA0},  {5, 0, 1, 0x01, 0x01},  {5, 0, 2, 0x02, 0x21},
        {5, 3, 2, 0x1E, 0x00},
    };
    for (const Raw &raw : cells)
    {
        PatternCell &cell = song.Cell(raw.pattern, raw.row, raw.channel);
        cell.command = static_cast<EffectCommand>(raw.effect);
        cell.param = raw.param;
        cell.ImportIMFEffect();
    }
    const double searched = SearchedSeconds(song.Song());
    EXPECT_NEAR(RenderedSeconds(song.Song()), searched, kTolerance);
    EXPECT_EQ(song->m_PlayState.order, 0) << "the song ends where it comes back to its first row";
    EXPECT_EQ(song->m_PlayState.row, 0u);
}

TEST(LengthAgreement, TheImagoLoopTestPlaysAsLongAsTheSearchSays)
{
    const std::filesystem::path file = std::filesystem::path(ZIK_REAL_MODULES_DIR) / "pattern_loop_imf.imf";
    if (!std::filesystem::exists(file))
    {
        GTEST_SKIP() << "no real module at " << file;
    }
    const std::vector<uint8_t> bytes = ReadFile(file);
    CSoundFile song;
    ASSERT_TRUE(song.LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    const double searched = SearchedSeconds(song);
    EXPECT_NEAR(RenderedSeconds(song), searched, kTolerance);
    EXPECT_NEAR(searched, 6.78, 0.01);
}

TEST(LengthAgreement, SongsOfPatternLoopsPlayAsLongAsTheSearchSays)
{
    for (const Shape &shape : LoopShapes())
    {
        SongBuilder song = shape.make();
        // Row by row: a live player (which decides the end from the walk made ahead) plays the rows the walk
        // walked, in the same order, and stops where the walk stopped.
        std::vector<std::pair<uint16_t, uint32_t>> walked;
        ScanLengthTarget target = ScanLengthTarget::Song();
        target.visitLog = &walked;
        const double searched = song->ScanLength(ScanLengthAdjust::None, target).back().duration;
        song.Start();
        const auto played = song.PlayedRows(100000);
        const std::vector<std::pair<uint16_t, uint32_t>> rows(played.begin(), played.end());
        EXPECT_EQ(rows, walked) << shape.name;

        const double rendered = RenderedSeconds(song.Song());
        EXPECT_NEAR(rendered, searched, kTolerance) << shape.name;
        if (shape.seconds >= 0)
        {
            EXPECT_NEAR(searched, shape.seconds, 1e-6) << shape.name;
        }
    }
}

// The real modules beside the repository, where they are present.
TEST(LengthAgreement, RealModulesPlayAsLongAsTheSearchSays)
{
    const std::filesystem::path folder = ZIK_REAL_MODULES_DIR;
    if (!std::filesystem::is_directory(folder))
    {
        GTEST_SKIP() << "no real modules at " << folder;
    }
    int checked = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
    {
        const std::vector<uint8_t> bytes = ReadFile(entry.path());
        CSoundFile song;
        if (!song.LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete))
        {
            continue; // not a module
        }
        const double searched = SearchedSeconds(song);
        const double rendered = RenderedSeconds(song);
        EXPECT_NEAR(rendered, searched, kTolerance) << entry.path().filename();
        checked++;
    }
    EXPECT_GT(checked, 0);
}

// Every module file of the test suite: the readers' seed files and the test data, whatever their format.
TEST(LengthAgreement, TheSuitesModuleFilesPlayAsLongAsTheSearchSays)
{
    const std::filesystem::path tests = std::filesystem::path(ZIK_TEST_DATA_DIR).parent_path();
    int checked = 0;
    for (const std::filesystem::path &folder : {tests / "data", tests / "fuzz" / "corpus"})
    {
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        {
            if (!entry.is_regular_file())
            {
                continue;
            }
            const std::vector<uint8_t> bytes = ReadFile(entry.path());
            CSoundFile song;
            if (!song.LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete))
            {
                continue;
            }
            const ScanLengthResult walked = song.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).back();
            if (walked.lastOrder == kOrderIndexInvalid)
            {
                continue; // the search gave up: a seed that plays practically for ever has no length to agree on
            }
            EXPECT_NEAR(RenderedSeconds(song), walked.duration, kTolerance) << entry.path().lexically_relative(tests);
            checked++;
        }
    }
    EXPECT_GT(checked, 50) << "the seed files were not found";
}

// A tempo command on a row of one tick or two, from a default tempo below the format's lowest and above it: the
// song lasts what the search says, to the rounding of its ticks to whole frames: a part of a tick apart is already
// a fault of one of them. Slides act only after a row's first tick, so at speed 1 a slide leaves even a tempo below
// the format's range as it is.
TEST(LengthAgreement, TempoSetsAndSlidesAtAnySpeedPlayAsLongAsTheSearchSays)
{
    struct Case
    {
        MODTYPE type;
        uint32_t speed, defaultBPM;
        uint8_t tempo;  // the command's parameter: 0x20 and above sets, 0x0x slides down, 0x1x up
        double seconds; // where the test knows it (< 0: not checked)
    } cases[] = {
        // 16 rows at 2.5 / BPM seconds per tick.
        {MOD_TYPE_IT, 1, 24, 0x18, 16 * 2.5 / 24},
        {MOD_TYPE_IT, 1, 24, 0x08, 16 * 2.5 / 24},
        {MOD_TYPE_IT, 1, 24, 0x40, 16 * 2.5 / 64},
        {MOD_TYPE_IT, 1, 125, 0x18, 16 * 2.5 / 125},
        {MOD_TYPE_IT, 1, 125, 0x40, 16 * 2.5 / 64},
        // At speed 2 a slide acts on the second tick of each row; a set acts from the row's first tick on.
        {MOD_TYPE_IT, 2, 24, 0x18, -1},
        {MOD_TYPE_IT, 2, 24, 0x08, -1},
        {MOD_TYPE_IT, 2, 24, 0x40, 32 * 2.5 / 64},
        {MOD_TYPE_IT, 2, 125, 0x18, -1},
        {MOD_TYPE_IT, 2, 125, 0x08, -1},
        {MOD_TYPE_IT, 2, 125, 0x40, 32 * 2.5 / 64},
        {MOD_TYPE_S3M, 1, 24, 0x18, 16 * 2.5 / 24},
        {MOD_TYPE_S3M, 2, 24, 0x18, -1},
        {MOD_TYPE_S3M, 2, 125, 0x40, 32 * 2.5 / 64},
    };
    for (const Case &c : cases)
    {
        SongBuilder song = MakeSong(c.type, {0}, 16);
        song->m_DefaultSpeed = c.speed;
        song->m_DefaultTempo = c.defaultBPM * 10000;
        // The tempo row first; the set is repeated further on, the slide keeps sliding.
        song.Note(0, 0, 0, 0, 0, EffectCommand::SetTempo, c.tempo);
        song.Note(0, 1, 0, 0, 0, EffectCommand::SetTempo, c.tempo < 0x20 ? c.tempo : 0x40);
        song.Note(0, 9, 1, 0, 0, EffectCommand::SetTempo, c.tempo);
        const std::string name = std::string(c.type == MOD_TYPE_IT ? "IT" : "S3M") + " speed " +
                                 std::to_string(c.speed) + " from " + std::to_string(c.defaultBPM) + " BPM, command " +
                                 std::to_string(c.tempo);
        const double searched = SearchedSeconds(song.Song());
        EXPECT_NEAR(RenderedSeconds(song.Song()), searched, kFrameRounding) << name;
        if (c.seconds >= 0)
        {
            EXPECT_NEAR(searched, c.seconds, 1e-3) << name;
        }
    }
}
