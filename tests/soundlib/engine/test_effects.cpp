// The effect engine's pass over a row: note delays, pattern delays, loops, breaks and jumps, tempo and speed,
// and the behaviours that follow compatibility flags.

#include "soundlib/engine/EffectsCompat.h"
#include "tests/soundlib/engine/test_effects_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace EC = EffectCompat;

namespace
{
// Ticks of a row on which the note of channel 0 triggered.
std::vector<uint32_t> TriggerTicks(EffectsSong &song, uint32_t row = 0)
{
    // The callback runs after the pass of each tick, so a nonzero lastNote means the note
    // triggered on that tick. Clearing it lets a second trigger in the row show up.
    std::vector<uint32_t> ticks;
    song.PlayRow(row,
                 [&](uint32_t tick)
                 {
                     if (song.Channel(0).lastNote != 0)
                     {
                         ticks.push_back(tick);
                         song.Channel(0).lastNote = 0;
                     }
                 });
    return ticks;
}

struct DelayCase
{
    MODTYPE type;
    EffectCommand command;
    uint8_t param;
    std::vector<uint32_t> expected;
};

class NoteDelay : public ::testing::TestWithParam<DelayCase>
{
};

TEST_P(NoteDelay, TriggersOnTheTickTheFormatGives)
{
    const DelayCase &c = GetParam();
    EffectsSong song(c.type);
    song.Note(0, 0, 61).Effect(0, 0, c.command, c.param);
    EXPECT_EQ(TriggerTicks(song), c.expected);
}

// At speed 6 the ticks are 0 to 5, and the low nibble of 0xDx is the tick to wait for. A delay of
// zero is where the formats part: IT waits one tick, S3M drops the note, XM and MOD play at once.
// DelayCut has its delay in the high nibble.
INSTANTIATE_TEST_SUITE_P(Formats, NoteDelay,
                         ::testing::Values(DelayCase{MOD_TYPE_IT, EffectCommand::S3MExtended, 0xD0, {1}},
                                           DelayCase{MOD_TYPE_IT, EffectCommand::S3MExtended, 0xD3, {3}},
                                           DelayCase{MOD_TYPE_S3M, EffectCommand::S3MExtended, 0xD0, {}},
                                           DelayCase{MOD_TYPE_S3M, EffectCommand::S3MExtended, 0xD2, {2}},
                                           DelayCase{MOD_TYPE_XM, EffectCommand::ModExtended, 0xD0, {0}},
                                           DelayCase{MOD_TYPE_MOD, EffectCommand::ModExtended, 0xD0, {0}},
                                           DelayCase{MOD_TYPE_IT, EffectCommand::DelayCut, 0x20, {2}}));

// S3M drops more than the note: the cell's volume column must not run either, or the 128 would
// change.
TEST(EffectEngine, S3MNoteDelayZeroSkipsTheWholeChannel)
{
    EffectsSong song(MOD_TYPE_S3M);
    song.Channel(0).volume = 128;
    song.Note(0, 0, 61).Effect(0, 0, EffectCommand::S3MExtended, 0xD0).Volume(0, 0, VolumeCommand::Volume, 10);
    song.PlayRow(0);
    EXPECT_EQ(song.Channel(0).volume, 128);
}

TEST(EffectEngine, NoteDelayAtOrPastTheRowEnd)
{
    // Flag 14 skips the channel and queues the instrument for the next note.
    for (const bool flag : {false, true})
    {
        // A delay of 6 falls just past ticks 0 to 5. The note is lost either way; the flag decides
        // whether instrument 3 stays in newInstrument.
        EffectsSong song(MOD_TYPE_XM);
        song.Flags({EC::LateDelayQueuesInstrument}, flag);
        song.Note(0, 0, 61, 3).Effect(0, 0, EffectCommand::ModExtended, 0xD6);
        EXPECT_TRUE(TriggerTicks(song).empty());
        EXPECT_EQ(song.Channel(0).newInstrument, flag ? 3 : 0);
    }
    // A row lengthened by a pattern delay reaches the late tick, unless flag 72 forbids it.
    for (const bool flag : {false, true})
    {
        // The 0xE1 on channel 1 plays the row once more, 12 ticks in all, so tick 7 exists. The
        // fixture asks for the row length before each tick, which lets a delay set on tick 0
        // lengthen the running row.
        EffectsSong song(MOD_TYPE_XM);
        song.Flags({EC::NoOutOfRangeNoteDelay}, flag);
        song.Note(0, 0, 61).Effect(0, 0, EffectCommand::ModExtended, 0xD7);
        song.Effect(0, 1, EffectCommand::ModExtended, 0xE1);
        EXPECT_EQ(TriggerTicks(song), flag ? (std::vector<uint32_t>{}) : (std::vector<uint32_t>{7}));
    }
}

// In IT the first-tick flag is raised again at tick 6, when the row repeats. With flag 88 the
// delay counts from there too, 6 + 2 = 8.
TEST(EffectEngine, NoteDelayRepeatsOnPatternDelayOnlyWithFlag88)
{
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::RepeatNoteDelayOnRowDelay}, flag);
        song.Note(0, 0, 61).Effect(0, 0, EffectCommand::S3MExtended, 0xD2);
        song.Effect(0, 1, EffectCommand::S3MExtended, 0xE1);
        EXPECT_EQ(TriggerTicks(song), flag ? (std::vector<uint32_t>{2, 8}) : (std::vector<uint32_t>{2}));
    }
}

TEST(EffectEngine, ITFirstTickFollowsTheNoteDelayWithFlag44)
{
    // A fine volume step acts on the channel's first tick only: with flag 44 that is the delayed note's tick,
    // without it the row's first tick, which comes before the delayed volume column runs.
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::ITFirstTick}, flag);
        song.Channel(0).volume = 128;
        song.Note(0, 0, 61).Effect(0, 0, EffectCommand::S3MExtended, 0xD2).Volume(0, 0, VolumeCommand::FineVolDown, 1);
        std::vector<uint32_t> changes;
        int32_t last = 128;
        song.PlayRow(0,
                     [&](uint32_t tick)
                     {
                         if (song.Channel(0).volume != last)
                         {
                             changes.push_back(tick);
                             last = song.Channel(0).volume;
                         }
                     });
        EXPECT_EQ(changes, flag ? (std::vector<uint32_t>{2}) : (std::vector<uint32_t>{}));
    }
}

// expectedRows counts the first playing too, so a delay of 2 gives 3; 0 means no delay was stored.
struct PatternDelayCase
{
    MODTYPE type;
    EffectCommand command;
    uint8_t first, second;
    uint32_t expectedRows;
};

class PatternDelay : public ::testing::TestWithParam<PatternDelayCase>
{
};

TEST_P(PatternDelay, CountsAsTheFormatDoes)
{
    const PatternDelayCase &c = GetParam();
    EffectsSong song(c.type);
    song.Effect(0, 0, c.command, c.first).Effect(0, 1, c.command, c.second);
    // One pass is set up by hand as the row's first tick, so the count is read before a repeat
    // begins. The pass reads each channel's rowCell, which PlayRow would otherwise fill from the
    // pattern.
    song.State().tickCount = 0;
    song.Song().m_SongFlags |= SongFlag::FirstTick;
    for (CHANNELINDEX ch = 0; ch < 2; ch++)
    {
        song.Channel(ch).rowCell = song.Cell(0, ch);
    }
    song.Song().RunEffectPass();
    EXPECT_EQ(song.State().patternDelayRows, c.expectedRows);
}

// With 2 on the left and 4 on the right, S3M and IT keep the first, 2 + 1 = 3, while XM and MOD
// let the last win, 4 + 1 = 5. A delay of zero is ignored by S3M and stored as one playing by IT.
INSTANTIATE_TEST_SUITE_P(Formats, PatternDelay,
                         ::testing::Values(PatternDelayCase{MOD_TYPE_S3M, EffectCommand::S3MExtended, 0xE0, 0x00, 0},
                                           PatternDelayCase{MOD_TYPE_S3M, EffectCommand::S3MExtended, 0xE2, 0xE4, 3},
                                           PatternDelayCase{MOD_TYPE_IT, EffectCommand::S3MExtended, 0xE2, 0xE4, 3},
                                           PatternDelayCase{MOD_TYPE_IT, EffectCommand::S3MExtended, 0xE0, 0x00, 1},
                                           PatternDelayCase{MOD_TYPE_XM, EffectCommand::ModExtended, 0xE2, 0xE4, 5},
                                           PatternDelayCase{MOD_TYPE_MOD, EffectCommand::ModExtended, 0xE2, 0xE4, 5}));

// Tempos are BPM times 10000, so 0x40 is 640000. The rows build on each other: T00 must recall the
// 0x40 of row 1, not the 0x80 of row 0.
TEST(EffectEngine, TempoAndSpeedCommands)
{
    EffectsSong it(MOD_TYPE_IT);
    it.Effect(0, 0, EffectCommand::SetTempo, 0x80).Effect(1, 0, EffectCommand::SetTempo, 0x40);
    it.Effect(2, 0, EffectCommand::SetTempo, 0x00).Effect(3, 0, EffectCommand::SetSpeed, 0x00);
    it.PlayRow(0);
    it.PlayRow(1);
    EXPECT_EQ(it.State().tempo, 640000u);
    it.PlayRow(2); // T00 repeats the last tempo
    EXPECT_EQ(it.State().tempo, 640000u);
    it.PlayRow(3); // A00 keeps the speed
    EXPECT_EQ(it.State().speed, 6u);

    EffectsSong xm(MOD_TYPE_XM);
    xm.Effect(0, 0, EffectCommand::SetSpeed, 0x00);
    // XM turns speed zero into 65535, which would keep PlayRow busy up to its limit of 1000 ticks,
    // so a single first tick is run by hand.
    xm.State().tickCount = 0;
    xm.Song().m_SongFlags |= SongFlag::FirstTick;
    xm.Channel(0).rowCell = xm.Cell(0, 0);
    xm.Song().RunEffectPass();
    EXPECT_EQ(xm.State().speed, 65535u);
}

// 0x05 slides down 5 BPM a tick, from 60 to 35 in the first playing. In the second, 35 - 5 = 30
// would pass the minimum of 32 BPM, so the tempo is held there.
TEST(EffectEngine, TempoSlideStopsAtTheFormatMinimum)
{
    EffectsSong song(MOD_TYPE_IT);
    song.State().tempo = 600000;
    song.Effect(0, 0, EffectCommand::SetTempo, 0x05);
    song.PlayRow(0);
    EXPECT_EQ(song.State().tempo, 600000u - 5 * 50000u); // five ticks, none on the row's first
    song.PlayRow(0);
    EXPECT_EQ(song.State().tempo, 320000u);
}

TEST(EffectEngine, WidenedTempoIsLimitedToTheFormatMaximum)
{
    EffectsSong song(MOD_TYPE_IT);
    const uint32_t maximum = song.Song().GetModSpecifications().tempoMaxBPM * 10000u;
    // The extension row adds a low byte: 0x03 becomes 0x0300, an absolute 768 BPM that has to be
    // limited. Alone, 0x03 would be a slide.
    song.Effect(0, 0, EffectCommand::SetTempo, 0x03).Effect(1, 0, EffectCommand::ParameterExtension, 0x00);
    song.PlayRow(0);
    EXPECT_EQ(song.State().tempo, maximum);
}

TEST(EffectEngine, TempoFlagsChangeWhenAndHowFar)
{
    // Flag 92: a new tempo takes effect on the second tick. Flag 8: slides stop at 255.
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::TempoChangeOnSecondTick}, flag);
        song.Effect(0, 0, EffectCommand::SetTempo, 0x90);
        std::vector<uint32_t> tempos;
        song.PlayRow(0, [&](uint32_t) { tempos.push_back(song.State().tempo); });
        // The fixture starts at 125 BPM and 0x90 asks for 144, so an unchanged first entry shows
        // the change came a tick late.
        EXPECT_EQ(tempos[0], flag ? 1250000u : 1440000u);
        EXPECT_EQ(tempos[1], 1440000u);
    }
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::ClampTempoTo255}, flag);
        // 0x1F slides up by 15 BPM on five ticks, 250 + 75 = 325 BPM, unless the flag stops it at
        // 255.
        song.State().tempo = 2500000;
        song.Effect(0, 0, EffectCommand::SetTempo, 0x1F);
        song.PlayRow(0);
        EXPECT_EQ(song.State().tempo, flag ? 2550000u : 3250000u);
    }
}

TEST(EffectEngine, VBlankTimingMakesHighSpeedsSpeeds)
{
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_MOD);
        song.Flags({EC::VBlankTiming}, flag);
        // Off, 0x30 is a tempo of 48 BPM. On, it becomes a speed of 48 ticks and the tempo stays
        // at 125 BPM.
        song.Effect(0, 0, EffectCommand::SetTempo, 0x30);
        song.State().speed = 1;
        song.PlayRow(0);
        EXPECT_EQ(song.State().speed, flag ? 0x30u : 1u);
        EXPECT_EQ(song.State().tempo, flag ? 1250000u : 480000u);
    }
}

struct GlobalVolumeCase
{
    MODTYPE type;
    uint8_t param;
    int32_t expected;
};

class GlobalVolumeCommand : public ::testing::TestWithParam<GlobalVolumeCase>
{
};

TEST_P(GlobalVolumeCommand, SetsOrIgnores)
{
    const GlobalVolumeCase &c = GetParam();
    EffectsSong song(c.type);
    song.State().globalVolume = 100;
    song.Effect(0, 0, EffectCommand::GlobalVolume, c.param);
    song.PlayRow(0);
    EXPECT_EQ(song.State().globalVolume, c.expected);
}

// The stored range ends at 256. IT parameters reach 0x80 and count double; S3M and XM parameters
// reach 0x40 and count fourfold, so XM 0x20 gives 128. One above the range leaves the preset 100
// in IT and S3M, while XM limits it to 256.
INSTANTIATE_TEST_SUITE_P(
    Formats, GlobalVolumeCommand,
    ::testing::Values(GlobalVolumeCase{MOD_TYPE_IT, 0x80, 256}, GlobalVolumeCase{MOD_TYPE_IT, 0x81, 100},
                      GlobalVolumeCase{MOD_TYPE_IT, 0x40, 128}, GlobalVolumeCase{MOD_TYPE_S3M, 0x40, 256},
                      GlobalVolumeCase{MOD_TYPE_S3M, 0x41, 100}, GlobalVolumeCase{MOD_TYPE_XM, 0x20, 128},
                      GlobalVolumeCase{MOD_TYPE_XM, 0x41, 256}, GlobalVolumeCase{MOD_TYPE_XM, 0xFF, 256}));

// Five ticks of 2 * 2 bring 256 to 236. Row 1 then recalls the slide on another channel: shared
// memory repeats it down to 216, while channel 1's own memory is still empty.
TEST(EffectEngine, GlobalVolumeSlideMemoryPerChannelWithFlag9)
{
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::PerChannelGlobalVolSlideMemory}, flag);
        song.State().globalVolume = 256;
        song.Effect(0, 0, EffectCommand::GlobalVolumeSlide, 0x02);
        song.Effect(1, 1, EffectCommand::GlobalVolumeSlide, 0x00);
        song.PlayRow(0);
        EXPECT_EQ(song.State().globalVolume, 256 - 5 * 2 * 2);
        song.PlayRow(1);
        EXPECT_EQ(song.State().globalVolume, flag ? 236 : 216);
    }
}

TEST(EffectEngine, PatternLoopJumpsBackThenEnds)
{
    EffectsSong song(MOD_TYPE_IT);
    song.Effect(0, 0, EffectCommand::S3MExtended, 0xB0).Effect(2, 0, EffectCommand::S3MExtended, 0xB2);
    std::vector<uint32_t> next;
    // PlayRow presets nextRow to row + 1 and does not follow jumps, so the rows are replayed by
    // hand. 0xB2 sends the song back twice; on the third pass the preset 3 remains.
    for (int pass = 0; pass < 3; pass++)
    {
        for (uint32_t row = 0; row < 3; row++)
        {
            song.PlayRow(row);
        }
        next.push_back(song.State().nextRow);
    }
    EXPECT_EQ(next, (std::vector<uint32_t>{0, 0, 3}));
}

TEST(EffectEngine, S3MLoopIsSharedByAllChannels)
{
    EffectsSong song(MOD_TYPE_S3M);
    song.State().row = 5;
    song.Effect(5, 2, EffectCommand::S3MExtended, 0xB0);
    song.Effect(7, 2, EffectCommand::S3MExtended, 0xB3);
    song.PlayRow(5);
    song.PlayRow(7);
    // The loop commands stand on channel 2 alone, yet all four channels must carry the start row
    // and count.
    for (CHANNELINDEX c = 0; c < 4; c++)
    {
        EXPECT_EQ(song.Channel(c).patternLoopRow, 5u);
        EXPECT_EQ(song.Channel(c).patternLoopCount, 3u);
    }
    EXPECT_EQ(song.State().nextRow, 5u);
}

TEST(EffectEngine, PositionJumps)
{
    // Past the end: the restart position; to the current order: the loop counts survive.
    EffectsSong song(MOD_TYPE_IT);
    song.Song().m_Sequences().SetRestartPos(1);
    song.Effect(0, 0, EffectCommand::PositionJump, 9);
    song.PlayRow(0);
    EXPECT_EQ(song.State().nextOrder, 1u);
    EXPECT_EQ(song.State().nextRow, 0u);
    EXPECT_TRUE(song.Song().m_SongFlags & SongFlag::BreakToNextRow);

    // Channel 3 has no commands, so its count shows what the jump does to other channels. The
    // order stays 0 throughout, since PlayRow does not advance it: a jump to 0 keeps the count, a
    // jump to 1 clears it.
    song.Channel(3).patternLoopCount = 2;
    song.Effect(1, 0, EffectCommand::PositionJump, 0);
    song.PlayRow(1);
    EXPECT_EQ(song.Channel(3).patternLoopCount, 2u);
    song.Effect(2, 0, EffectCommand::PositionJump, 1);
    song.PlayRow(2);
    EXPECT_EQ(song.Channel(3).patternLoopCount, 0u);
}

TEST(EffectEngine, BreakAndJumpTieBreaks)
{
    // MOD/XM: a jump clears a break row set to its left; IT keeps it. S3M ignores breaks to row 64 and beyond.
    for (const MODTYPE type : {MOD_TYPE_XM, MOD_TYPE_IT})
    {
        EffectsSong song(type);
        song.Effect(0, 0, EffectCommand::PatternBreak, 0x10).Effect(0, 1, EffectCommand::PositionJump, 1);
        song.PlayRow(0);
        EXPECT_EQ(song.State().nextRow, type == MOD_TYPE_XM ? 0u : 0x10u);
        EXPECT_EQ(song.State().nextOrder, 1u);
    }
    EffectsSong s3m(MOD_TYPE_S3M);
    s3m.Effect(0, 0, EffectCommand::PatternBreak, 64);
    s3m.PlayRow(0);
    // 1 is the row PlayRow presets, so the break changed nothing.
    EXPECT_EQ(s3m.State().nextRow, 1u);
    EXPECT_FALSE(s3m.Song().m_SongFlags & SongFlag::BreakToNextRow);
}

TEST(EffectEngine, BreakNextToPatternLoopWithFlag68)
{
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_XM);
        song.Flags({EC::BreakOrJumpEndsE6xLoop}, flag);
        // Row 2 holds the loop command and, to its right, a break to row 4. Off, the loop wins,
        // playing returns to row 0 and the pending break is withdrawn; on, the break leaves for
        // row 4 of order 1.
        song.Effect(0, 0, EffectCommand::ModExtended, 0x60).Effect(2, 0, EffectCommand::ModExtended, 0x62);
        song.Effect(2, 1, EffectCommand::PatternBreak, 0x04);
        for (uint32_t row = 0; row < 3; row++)
        {
            song.PlayRow(row);
        }
        EXPECT_EQ(song.State().nextOrder, flag ? 1u : 0u);
        EXPECT_EQ(song.State().nextRow, flag ? 4u : 0u);
        if (!flag)
        {
            EXPECT_FALSE(song.Song().m_SongFlags & SongFlag::BreakToNextRow);
        }
    }
}

TEST(EffectEngine, MutedS3MChannelRunsNoEffectsWithFlag77)
{
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_S3M);
        song.Flags({EC::NoEffectsOnMutedChannels}, flag);
        song.Song().m_ChannelSettings[0].flags |= ChannelSettings::FlagMute;
        song.Channel(0).volume = 128;
        song.Effect(0, 0, EffectCommand::VolumeSlide, 0x02);
        song.PlayRow(0);
        // A slide step is 4 volume units, so a slide of 2 takes 8 off on each of ticks 1 to 5.
        EXPECT_EQ(song.Channel(0).volume, flag ? 128 : 128 - 5 * 8);
    }
}

TEST(EffectEngine, VolumeColumnMemory)
{
    // Without flag 62 a zero value reuses the last one; with it the command is dropped.
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::NoVolColMemory}, flag);
        song.Channel(0).volume = 200;
        // Row 0 fills the memory while sliding 200 down to 160; row 1 recalls it and reaches 120,
        // or stays at 160 if the command is dropped.
        song.Volume(0, 0, VolumeCommand::VolSlideDown, 2).Volume(1, 0, VolumeCommand::VolSlideDown, 0);
        song.PlayRow(0);
        EXPECT_EQ(song.Channel(0).volume, 200 - 5 * 8);
        song.PlayRow(1);
        EXPECT_EQ(song.Channel(0).volume, flag ? 160 : 120);
    }
}

TEST(EffectEngine, VolumeColumnPortamentoWithNoteDelayIgnoredWithFlag66)
{
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::DelayedPortaIgnored}, flag);
        // No note is played, so pitch and target are set by hand; the slide of 160 stays short of
        // the target, which would end it.
        song.Channel(0).period = 1000;
        song.Channel(0).portamentoTarget = 2000;
        song.Volume(0, 0, VolumeCommand::TonePortamento, 3).Effect(0, 0, EffectCommand::S3MExtended, 0xD1);
        song.PlayRow(0);
        EXPECT_EQ(song.Channel(0).period, flag ? 1000 : 1000 + 5 * 4 * 8); // speed 8 on ticks 1..5
    }
}

TEST(EffectEngine, XMVolumeColumnPortamentoTakesOverTheEffectColumn)
{
    EffectsSong song(MOD_TYPE_XM);
    song.Channel(0).period = 1000;
    song.Channel(0).portamentoTarget = 5000;
    song.Volume(0, 0, VolumeCommand::TonePortamento, 2).Effect(0, 0, EffectCommand::TonePortamento, 0x01);
    song.PlayRow(0);
    // Value 2 stands for speed 32, doubled to 64; at 4 units each that is 1280 over five ticks.
    EXPECT_EQ(song.Channel(0).period, 1000 + 5 * 4 * 64); // doubled speed, the effect column adds nothing
}

TEST(EffectEngine, VolumeColumnOffset)
{
    EffectsSong song(MOD_TYPE_IT);
    Sample &sample = song.Song().m_Samples[1];
    sample.m_Length = 100000;
    sample.m_CuePoints[2] = 30000;
    PlaybackChannel &chn = song.Channel(0);
    chn.sample = &sample;
    chn.length = sample.m_Length;
    // Value 0 recalls this offset. Other values count cue points from one, so 3 reads
    // m_CuePoints[2]. The cells name no instrument, so the channel gets its sample directly.
    chn.offsetMemory = 5000;
    song.Note(0, 0, 61).Volume(0, 0, VolumeCommand::Offset, 0);
    song.PlayRow(0);
    // The position is fixed point with 32 fractional bits; the shift leaves whole sample frames.
    EXPECT_EQ(chn.position >> 32, 5000);
    song.Note(1, 0, 61).Volume(1, 0, VolumeCommand::Offset, 3);
    song.PlayRow(1);
    EXPECT_EQ(chn.position >> 32, 30000);
    chn.position = 0;
    song.Note(2, 0, 61).Volume(2, 0, VolumeCommand::Offset, 10);
    song.PlayRow(2);
    EXPECT_EQ(chn.position, 0);
}

TEST(EffectEngine, SampleOffsetWidenedByExtensionRows)
{
    EffectsSong song(MOD_TYPE_NATIVE);
    song.Effect(0, 0, EffectCommand::SampleOffset, 0x01)
        .Effect(1, 0, EffectCommand::ParameterExtension, 0x02)
        .Effect(2, 0, EffectCommand::ParameterExtension, 0x03)
        .Effect(3, 0, EffectCommand::ParameterExtension, 0x04);
    bool extended = false;
    // An offset takes two extension rows, each shifting in a low byte, and leaves the 0x04 on row
    // 3 out.
    EXPECT_EQ(song.Song().WidenedParameter(0, 0, 0, extended), 0x010203u);
    EXPECT_TRUE(extended);
    EXPECT_EQ(song.Song().WidenedParameter(0, 1, 0, extended), 0x02u);
    EXPECT_FALSE(extended);

    EffectsSong xm(MOD_TYPE_XM);
    xm.Effect(0, 0, EffectCommand::SetTempo, 0x21).Effect(1, 0, EffectCommand::ParameterExtension, 0x10);
    // XM tempos lose 0x20 from the first byte before widening: 0x21 becomes 0x01, and with 0x10
    // makes 0x0110, or 272 BPM.
    EXPECT_EQ(xm.Song().WidenedParameter(0, 0, 0, extended), 0x0110u);
}

TEST(EffectEngine, ParameterControlCellsAreErased)
{
    EffectsSong song(MOD_TYPE_NATIVE);
    PatternCell &cell = song.Cell(0, 0);
    // With this note the other fields are not commands; run as such, the slide or the zero volume
    // would move the 200.
    cell.note = Notes::PC;
    cell.instr = 0;
    cell.volcmd = VolumeCommand::VolSlideDown;
    cell.command = EffectCommand::SetVolume;
    song.Channel(0).volume = 200;
    song.PlayRow(0);
    EXPECT_TRUE(song.Channel(0).rowCell.IsEmpty());
    EXPECT_EQ(song.Channel(0).volume, 200);
}

TEST(EffectEngine, PastNoteActionsReachOnlyTheChannelsOwnVoices)
{
    for (const uint8_t action : {0x70, 0x72})
    {
        EffectsSong song(MOD_TYPE_IT);
        // parentChannel counts from one: voices 10 to 12 belong to channel 0, which issues the
        // action, and voice 13 to channel 1, which must be left alone.
        for (CHANNELINDEX v = 10; v < 14; v++)
        {
            song.Channel(v).parentChannel = v < 13 ? 1 : 2;
            song.Channel(v).fadeOutLevel = 65536;
        }
        song.Effect(0, 0, EffectCommand::S3MExtended, action);
        song.PlayRow(0);
        for (CHANNELINDEX v = 10; v < 13; v++)
        {
            EXPECT_TRUE(song.Channel(v).flags & ChannelFlag::NoteFade);
            // Both actions set NoteFade, but 0x70 also empties the level, silencing the voice at
            // once, while 0x72 lets it fade from full.
            EXPECT_EQ(song.Channel(v).fadeOutLevel, action == 0x70 ? 0u : 65536u);
        }
        EXPECT_FALSE(song.Channel(13).flags & ChannelFlag::NoteFade);
        EXPECT_FALSE(song.Channel(0).flags & ChannelFlag::NoteFade);
    }
}

TEST(EffectEngine, InvertLoopRewritesTheSampleAndMarksItModified)
{
    EffectsSong song(MOD_TYPE_MOD);
    Sample &sample = song.Song().m_Samples[1];
    sample.m_Length = 64;
    sample.AllocateData();
    for (uint32_t i = 0; i < 64; i++)
    {
        sample.GetSample8()[i] = static_cast<int8_t>(i);
    }
    sample.SetLoopPoints(16, 48, true, false, song.Song().m_CompatFlags);
    // Preparing the sample may set this flag, so it is cleared to make the effect's own mark
    // visible.
    sample.m_Flags &= ~SampleFlag::Modified;
    song.Channel(0).sample = &sample;
    song.Effect(0, 0, EffectCommand::ModExtended, 0xFF);
    // One tick gives one step. The position moves from the loop start 16 to 17 before inverting,
    // so byte 17 becomes -18 and byte 16 stays.
    song.State().speed = 1;
    song.PlayRow(0);
    EXPECT_EQ(sample.GetSample8()[17], static_cast<int8_t>(~17));
    EXPECT_EQ(sample.GetSample8()[16], 16);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::Modified);
    // Other formats use EFx as the macro selector and leave the sample alone.
    EffectsSong xm(MOD_TYPE_XM);
    xm.Effect(0, 0, EffectCommand::ModExtended, 0xF3);
    xm.PlayRow(0);
    EXPECT_EQ(xm.Channel(0).activeMacro, 3);
}

TEST(EffectEngine, ITRetriggerWithFlag23FiresAtOnceOnAnEmptyCounter)
{
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::ITRetrigger}, flag);
        PlaybackChannel &chn = song.Channel(0);
        chn.newNote = 61;
        chn.volume = 200;
        // In 0x13 the 3 is the interval and the 1 a volume step down, which makes each retrigger
        // visible. A further one would fall on tick 6, past the row.
        song.Effect(0, 0, EffectCommand::Retrigger, 0x13);
        std::vector<uint32_t> retriggers;
        int32_t last = 200;
        song.PlayRow(0,
                     [&](uint32_t tick)
                     {
                         if (chn.volume != last)
                         {
                             retriggers.push_back(tick);
                             last = chn.volume;
                         }
                     });
        EXPECT_EQ(retriggers, flag ? (std::vector<uint32_t>{0, 3}) : (std::vector<uint32_t>{3}));
    }
}

TEST(EffectEngine, XMRetriggerWithVolumeCommandStartsOneTickLater)
{
    std::vector<uint32_t> first;
    for (const bool volume : {false, true})
    {
        EffectsSong song(MOD_TYPE_XM);
        PlaybackChannel &chn = song.Channel(0);
        chn.volume = 128;
        song.Effect(0, 0, EffectCommand::Retrigger, 0x13);
        if (volume)
        {
            song.Volume(0, 0, VolumeCommand::Volume, 32);
        }
        int32_t last = -1;
        song.PlayRow(0,
                     [&](uint32_t tick)
                     {
                         // The volume column acts on tick 0, so the starting value is taken after
                         // that pass and its change is not mistaken for a retrigger.
                         if (tick == 0)
                         {
                             last = chn.volume;
                         }
                         else if (chn.volume != last && first.size() < (volume ? 2u : 1u))
                         {
                             // The size limit of 1, then 2, keeps later retriggers of the same run
                             // out of the list.
                             first.push_back(tick);
                             last = chn.volume;
                         }
                     });
    }
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1], first[0] + 1);
}
} // namespace
