// The effect helpers one by one: slides and their memories, panning widths, offsets, tempo conversion and the
// shared effect memory.

#include "soundlib/engine/EffectHelpersTables.h"
#include "soundlib/engine/EffectsCompat.h"
#include "soundlib/model/Envelope.h"
#include "tests/soundlib/engine/test_effects_fixture.h"

#include <gtest/gtest.h>

namespace EC = EffectCompat;

namespace
{
// The tables hold 16.16 factors, where 65536 is 1.0. Entry n of the coarse tables is 65536 *
// 2^(n/192) going up and its reciprocal going down, so entry 192 is exactly one octave. The fine
// table divides each of those steps by four: 65536 * 2^(1/768) rounds to 65595.
TEST(EffectTables, SlideFactors)
{
    EXPECT_EQ(EffectTables::LinearSlideUp[0], 65536u);
    EXPECT_EQ(EffectTables::LinearSlideUp[1], 65773u);
    EXPECT_EQ(EffectTables::LinearSlideUp[2], 66011u);
    EXPECT_EQ(EffectTables::LinearSlideUp[192], 131072u);
    EXPECT_EQ(EffectTables::LinearSlideDown[1], 65300u);
    EXPECT_EQ(EffectTables::LinearSlideDown[2], 65065u);
    EXPECT_EQ(EffectTables::FineLinearSlideUp[1], 65595u);
    EXPECT_EQ(EffectTables::FineLinearSlideUp[2], 65654u);
    // Doubling the largest int32_t does not fit, so the scaled period has to saturate at
    // 0x7FFFFFFF rather than wrap to a negative one.
    EXPECT_EQ(EffectTables::ScalePeriod(0x7FFFFFFF, 131072), 0x7FFFFFFF);
}

// Volumes run from 0 to 256 here, so the additive steps are four times the 0..64 amounts: 0x1
// takes 1 * 4 and 0x5 takes 16 * 4. The others multiply: 0x6 gives 128 * 5 / 8 = 80 (two thirds
// would be 85), 0x7 halves, 0xE gives 3 / 2 and 0xF doubles. 0x8 leaves the volume alone.
TEST(EffectTables, RetriggerVolumeChanges)
{
    EXPECT_EQ(EffectTables::RetriggerVolume(128, 0x1), 124);
    EXPECT_EQ(EffectTables::RetriggerVolume(128, 0x5), 64);
    EXPECT_EQ(EffectTables::RetriggerVolume(128, 0x6), 80);
    EXPECT_EQ(EffectTables::RetriggerVolume(128, 0x7), 64);
    EXPECT_EQ(EffectTables::RetriggerVolume(128, 0x8), 128);
    EXPECT_EQ(EffectTables::RetriggerVolume(128, 0xD), 192);
    EXPECT_EQ(EffectTables::RetriggerVolume(128, 0xE), 192);
    EXPECT_EQ(EffectTables::RetriggerVolume(128, 0xF), 256);
}

TEST(EffectHelpers, StmTempo)
{
    // 0x60 is Scream Tracker 2's default: 49 - 0 gives k = 487.
    EXPECT_EQ(CSoundFile::StmTempoToTempo(0x60), (1193150000u + 487u) / 974u);
    // The whole byte range is tried because the tempo divides when a tick's length is worked out,
    // so no parameter may yield zero. The streamed value names the byte that failed.
    for (uint32_t v = 0; v < 256; v++)
    {
        EXPECT_GT(CSoundFile::StmTempoToTempo(v), 0u) << v;
    }
    EffectsSong stm(MOD_TYPE_STM);
    // One byte sets both values: the high nibble of 0x60 is the speed, 6, and the conversion above
    // gives the tempo, 1225000, which is 122.5 BPM in units of 1/10000.
    stm.Song().ApplySpeed(stm.State(), 0x60);
    EXPECT_EQ(stm.State().speed, 6u);
    EXPECT_EQ(stm.State().tempo, CSoundFile::StmTempoToTempo(0x60));
}

// Runs one slide helper over a whole row of `ticks` ticks with the first-tick flags as the engine sets them.
template <typename Step>
void OverRow(EffectsSong &song, CHANNELINDEX channel, uint32_t ticks, Step step)
{
    for (uint32_t tick = 0; tick < ticks; tick++)
    {
        song.State().tickCount = tick;
        const bool first = tick == 0;
        // Only the first-tick bit changes, so flags a test has set beforehand, such as
        // LinearSlides, survive the row. The song and the channel each carry a first-tick flag,
        // and both must agree with tickCount before the helper runs. After a row of two or more
        // ticks both are left cleared.
        song.Song().m_SongFlags =
            first ? (song.Song().m_SongFlags | SongFlag::FirstTick) : (song.Song().m_SongFlags & ~SongFlag::FirstTick);
        song.Channel(channel).firstTick = first;
        step();
    }
}

struct VolumeSlideCase
{
    MODTYPE type;
    uint8_t param;
    int32_t expected; // from 128 over a row of 6 ticks
};

// Empty on purpose: it only carries the case parameter, so that each format and parameter pair
// runs and fails as a separate test.
class VolumeSlide : public ::testing::TestWithParam<VolumeSlideCase>
{
};

TEST_P(VolumeSlide, ByFormat)
{
    const VolumeSlideCase &c = GetParam();
    EffectsSong song(c.type);
    PlaybackChannel &chn = song.Channel(0);
    chn.volume = 128;
    // A row of 6 ticks tells the forms apart: a regular slide acts on the 5 ticks after the first,
    // a fine one acts once. A step of 1 is 4 units of the 0..256 volume, so XM with 0x23 ends at
    // 128 + 5 * 2 * 4 = 168.
    OverRow(song, 0, 6, [&] { song.Song().SlideVolume(chn, c.param); });
    EXPECT_EQ(chn.volume, c.expected);
}

// The same byte 0x23 is read three ways, which is why the expectations are tied to formats. The
// 0x0F cases take 60 units a tick, so 128 is used up by the third step and the volume must then
// stay at 0 instead of going negative.
INSTANTIATE_TEST_SUITE_P(
    Formats, VolumeSlide,
    ::testing::Values(VolumeSlideCase{MOD_TYPE_IT, 0x23, 128},           // both nibbles: nothing in IT
                      VolumeSlideCase{MOD_TYPE_XM, 0x23, 128 + 5 * 8},   // the high nibble wins in XM
                      VolumeSlideCase{MOD_TYPE_S3M, 0x23, 128 - 5 * 12}, // Scream Tracker takes the low one
                      VolumeSlideCase{MOD_TYPE_IT, 0x2F, 128 + 8},       // fine up, first tick only
                      VolumeSlideCase{MOD_TYPE_IT, 0xF2, 128 - 8},       // fine down
                      VolumeSlideCase{MOD_TYPE_IT, 0x0F, 0},             // D0F slides on every tick
                      VolumeSlideCase{MOD_TYPE_XM, 0x2F, 128 + 5 * 8},   // XM has no fine form here
                      VolumeSlideCase{MOD_TYPE_MOD, 0x0F, 0}));

// A zero parameter repeats the last nonzero one. Each row of 3 ticks has 2 sliding ticks of 4 * 4
// units, so the first row takes 32 and the second, with 0x00, another 32 from memory.
TEST(EffectHelpers, VolumeSlideMemory)
{
    EffectsSong song(MOD_TYPE_IT);
    PlaybackChannel &chn = song.Channel(0);
    chn.volume = 128;
    OverRow(song, 0, 3, [&] { song.Song().SlideVolume(chn, 0x04); });
    OverRow(song, 0, 3, [&] { song.Song().SlideVolume(chn, 0x00); });
    EXPECT_EQ(chn.volume, 128 - 4 * 16);
}

// A row of 2 ticks has one sliding tick, worth 4 * 5 = 20 period units. With shared memory the
// downward 0x00 picks up the 5 left by the upward slide and returns to 1000. With separate
// memories nothing was stored for the downward direction, so the period stays at 980.
TEST(EffectHelpers, PortamentoMemoryIsSharedUnlessFlag90)
{
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::SeparatePortaMemory}, flag);
        PlaybackChannel &chn = song.Channel(0);
        chn.period = 1000;
        OverRow(song, 0, 2, [&] { song.Song().SlidePitchUp(0, 0x05, false); });
        EXPECT_EQ(chn.period, 1000 - 20);
        OverRow(song, 0, 2, [&] { song.Song().SlidePitchDown(0, 0x00, false); });
        EXPECT_EQ(chn.period, flag ? 980 : 1000);
    }
}

// The steps build on one period: 1000 + 12, then - 3. Rows of 6 ticks would show a fine form that
// repeats, since five more steps of 12 would be plainly visible.
TEST(EffectHelpers, FinePortamentoForms)
{
    EffectsSong song(MOD_TYPE_S3M);
    PlaybackChannel &chn = song.Channel(0);
    chn.period = 1000;
    OverRow(song, 0, 6, [&] { song.Song().SlidePitchDown(0, 0xF3, false); }); // fine: 4 x 3, once
    EXPECT_EQ(chn.period, 1012);
    OverRow(song, 0, 6, [&] { song.Song().SlidePitchUp(0, 0xE3, false); }); // extra fine: 3, once
    EXPECT_EQ(chn.period, 1009);
    OverRow(song, 0, 6, [&] { song.Song().SlidePitchUp(0, 0xF0, false); }); // low nibble 0: nothing
    EXPECT_EQ(chn.period, 1009);
    // Fine-as-regular (the volume column's portamento under flag 12) slides the whole parameter.
    OverRow(song, 0, 2, [&] { song.Song().SlidePitchUp(0, 0xF0, true); });
    // With the last argument true, 0xF0 loses its fine meaning and is a plain speed of 240: one
    // sliding tick of 4 * 240 = 960 takes 1009 down to 49.
    EXPECT_EQ(chn.period, 1009 - 4 * 0xF0);
}

// Amounts are in quarters of a table step, so -3 truncates to step 0 and -4 * 192 reaches entry
// 192, the factor of two. A negative amount raises the pitch and therefore shortens the period.
TEST(EffectHelpers, LinearSlides)
{
    EffectsSong song(MOD_TYPE_IT);
    song.Song().m_SongFlags |= SongFlag::LinearSlides;
    PlaybackChannel &chn = song.Channel(0);
    chn.period = 10000;
    song.Song().SlidePeriod(chn, -3); // below one table step: unchanged
    EXPECT_EQ(chn.period, 10000);
    song.Song().SlidePeriod(chn, -4 * 192); // a whole octave up halves the period
    EXPECT_EQ(chn.period, 5000);
    // One step changes a period of 10 by only about 0.04, which integers cannot hold. Without the
    // forced move of one unit, a slide would get stuck at small periods.
    chn.period = 10;
    song.Song().SlidePeriod(chn, -4); // too small a period to scale: moves by one
    EXPECT_EQ(chn.period, 9);
    // In Hertz mode the same slide doubles the frequency.
    song.Flags({EC::HertzPitch});
    // In this mode the period field holds a frequency, so the direction turns round: the same
    // negative slide makes the number larger, 8363 * 2 = 16726.
    chn.period = 8363;
    song.Song().SlidePeriod(chn, -4 * 192);
    EXPECT_EQ(chn.period, 16726);
}

// 10 - 40 would be negative, so the period is held at 1 in both formats. Only S3M also marks the
// note as fading; IT keeps it sounding at the limit.
TEST(EffectHelpers, PeriodBelowOneFadesInS3M)
{
    for (const MODTYPE type : {MOD_TYPE_S3M, MOD_TYPE_IT})
    {
        EffectsSong song(type);
        PlaybackChannel &chn = song.Channel(0);
        chn.period = 10;
        chn.fadeOutLevel = 65536;
        song.Song().SlidePeriod(chn, -40);
        EXPECT_EQ(chn.period, 1);
        EXPECT_EQ(bool(chn.flags & ChannelFlag::NoteFade), type == MOD_TYPE_S3M);
    }
}

// Each step is 4 * 4 = 16 and the target is 50 away: 1016, 1032, 1048, then the fourth step must
// stop at 1050 instead of 1064. The row goes on after that, so it also proves that a reached
// target, cleared to 0 or not, does not move the period again.
TEST(EffectHelpers, TonePortamentoStopsAtTheTarget)
{
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::ClearPortaTargetWhenReached}, flag);
        PlaybackChannel &chn = song.Channel(0);
        chn.period = 1000;
        chn.portamentoTarget = 1050;
        OverRow(song, 0, 6, [&] { song.Song().SlideToNote(chn, 0x04); });
        EXPECT_EQ(chn.period, 1050);
        // The flag decides only whether the target is forgotten on arrival. The period and the
        // Portamento flag come out the same either way.
        EXPECT_EQ(chn.portamentoTarget, flag ? 0 : 1050);
        EXPECT_TRUE(chn.flags & ChannelFlag::Portamento);
    }
}

// IT looks the digit up in a table (3 gives 8, 9 gives 255), while XM multiplies it by 16 (3 gives
// 48). The cell is shared by all the checks, so vol stays 3 from the second one on.
TEST(EffectHelpers, VolumeColumnPortamentoSpeeds)
{
    EffectsSong it(MOD_TYPE_IT);
    PatternCell cell;
    cell.vol = 9;
    EXPECT_EQ(it.Song().VolumeColumnPortaSpeed(cell, 0).speed, 255u);
    cell.vol = 3;
    EXPECT_EQ(it.Song().VolumeColumnPortaSpeed(cell, 0).speed, 8u);
    EffectsSong xm(MOD_TYPE_XM);
    EXPECT_EQ(xm.Song().VolumeColumnPortaSpeed(cell, 0).speed, 48u);
    // When the effect column of the same cell holds a tone portamento too, XM merges the two: the
    // volume column's speed doubles to 96 and the caller is told to drop the effect command, so
    // that the slide does not run twice.
    cell.command = EffectCommand::TonePortamento;
    const CSoundFile::VolumeColumnPorta doubled = xm.Song().VolumeColumnPortaSpeed(cell, 0);
    EXPECT_EQ(doubled.speed, 96u);
    EXPECT_TRUE(doubled.dropEffectCommand);
}

// The last argument is the width of the parameter, and every width ends up on the 0..256 pan
// scale. In S3M the 8-bit form has its centre at 0x40, which doubles to 128; 0xA4 is not a
// position but switches surround on.
TEST(EffectHelpers, ChannelPanningWidths)
{
    EffectsSong s3m(MOD_TYPE_S3M);
    PlaybackChannel &chn = s3m.Channel(0);
    s3m.Song().SetChannelPanning(chn, 0x40, 8);
    EXPECT_EQ(chn.pan, 128);
    s3m.Song().SetChannelPanning(chn, 0xA4, 8);
    EXPECT_TRUE(chn.flags & ChannelFlag::Surround);
    s3m.Song().SetChannelPanning(chn, 0xC0, 8); // ignored
    EXPECT_EQ(chn.pan, 128);
    // 15 is the top of the 4-bit range and must land exactly on 256, not on 15 * 16 = 240.
    s3m.Song().SetChannelPanning(chn, 15, 4);
    EXPECT_EQ(chn.pan, 256);
    // The 6-bit range ends at 64, so 70 is too large: 70 * 4 = 280 is limited to 256.
    s3m.Song().SetChannelPanning(chn, 70, 6);
    EXPECT_EQ(chn.pan, 256);
    s3m.Song().SetChannelPanning(chn, 0xC0, 8);
    EXPECT_FALSE(chn.flags & ChannelFlag::Surround); // an 8-bit command clears surround first

    EffectsSong it(MOD_TYPE_IT);
    it.Flags({EC::IgnorePanningCommands});
    it.Song().SetChannelPanning(it.Channel(0), 0x10, 8);
    // The channel keeps its centre position, 128; a result other than that would mean the command
    // had acted despite the flag.
    EXPECT_EQ(it.Channel(0).pan, 128);
}

TEST(EffectHelpers, PanningSlides)
{
    // XM: the high nibble slides right, after the first tick; flag 56 makes it four times finer.
    for (const bool flag : {false, true})
    {
        EffectsSong xm(MOD_TYPE_XM);
        xm.Flags({EC::FinerVolColPanSlides}, flag);
        PlaybackChannel &chn = xm.Channel(0);
        // Both nibbles are set, and XM lets the high one win: 2 * 4 = 8 units a tick, or 2 with
        // the flag, on 5 ticks.
        OverRow(xm, 0, 6, [&] { xm.Song().SlidePanning(chn, 0x21, false); });
        EXPECT_EQ(chn.pan, flag ? 128 + 5 * 2 : 128 + 5 * 8);
    }
    EffectsSong it(MOD_TYPE_IT);
    // The IT rows run on the same channel and add up: 128 + 60 = 188, then 180, then unchanged.
    // The directions are the reverse of XM's: here the low nibble moves right and the high nibble
    // left.
    PlaybackChannel &chn = it.Channel(0);
    OverRow(it, 0, 6, [&] { it.Song().SlidePanning(chn, 0x03, true); }); // P03: right
    EXPECT_EQ(chn.pan, 128 + 5 * 12);
    OverRow(it, 0, 6, [&] { it.Song().SlidePanning(chn, 0x2F, true); }); // P2F: fine left
    EXPECT_EQ(chn.pan, 188 - 8);
    OverRow(it, 0, 6, [&] { it.Song().SlidePanning(chn, 0x23, true); }); // both nibbles: nothing in IT
    EXPECT_EQ(chn.pan, 180);
}

// Channel volume runs from 0 to 64 and moves by the nibble itself: 32 + 5 * 2 = 42, then the fine
// form 0xF4 takes 4 once. The last row would reach 38 + 5 * 8 = 78 and has to stop at 64.
TEST(EffectHelpers, ChannelAndGlobalVolumeSlides)
{
    EffectsSong it(MOD_TYPE_IT);
    PlaybackChannel &chn = it.Channel(0);
    chn.channelVolume = 32;
    OverRow(it, 0, 6, [&] { it.Song().SlideChannelVolume(chn, 0x20); });
    EXPECT_EQ(chn.channelVolume, 42);
    OverRow(it, 0, 6, [&] { it.Song().SlideChannelVolume(chn, 0xF4); });
    EXPECT_EQ(chn.channelVolume, 38);
    OverRow(it, 0, 6, [&] { it.Song().SlideChannelVolume(chn, 0x10 * 8); });
    EXPECT_EQ(chn.channelVolume, 64);

    uint8_t memory = 0;
    it.State().globalVolume = 128;
    OverRow(it, 0, 6, [&] { it.Song().SlideGlobalVolume(0x30, memory); }); // IT: 2 units a step
    EXPECT_EQ(it.State().globalVolume, 128 + 5 * 6);
    EffectsSong xm(MOD_TYPE_XM);
    xm.State().globalVolume = 128;
    OverRow(xm, 0, 6, [&] { xm.Song().SlideGlobalVolume(0x31, memory); }); // XM: high nibble, 4 units
    EXPECT_EQ(xm.State().globalVolume, 128 + 5 * 12);
}

// The offset 5000 lies beyond both the length and the loop end, and what happens then depends on
// the format, the compatibility flags and IT's old-effects mode. The table fixes the resulting
// frame and period; a period of 0 is how a stopped note shows.
TEST(EffectHelpers, SampleOffsetPastTheEnd)
{
    struct Case
    {
        MODTYPE type;
        std::vector<std::size_t> flags;
        bool oldEffects;
        int64_t expected;
        int32_t period;
    };
    const Case cases[] = {
        {MOD_TYPE_IT, {EC::ITOffsetPastEnd}, false, 0, 100},     // IT restarts
        {MOD_TYPE_IT, {EC::ITOffsetPastEnd}, true, 1000, 100},   // old effects: the end
        {MOD_TYPE_IT, {}, false, 100, 100},                      // the loop start
        {MOD_TYPE_IT, {}, true, 998, 100},                       // old effects: two frames before the end
        {MOD_TYPE_XM, {}, false, 5000, 100},                     // FT2 leaves the position
        {MOD_TYPE_IT, {EC::OffsetPastEndStops}, false, 5000, 0}, // the note stops
        {MOD_TYPE_MOD, {}, false, 100, 100},                     // ProTracker: the loop start
    };
    for (const Case &c : cases)
    {
        EffectsSong song(c.type);
        for (std::size_t flag : c.flags)
        {
            song.Song().m_CompatFlags.Set(flag);
        }
        if (c.oldEffects)
        {
            song.Song().m_SongFlags |= SongFlag::ITOldEffects;
        }
        PlaybackChannel &chn = song.Channel(0);
        chn.length = 1000;
        chn.loopStart = 100;
        chn.loopEnd = 1000;
        chn.flags |= ChannelFlag::Loop;
        chn.period = 100;
        // The row needs a note: without one, IT only remembers the offset and leaves the position
        // alone, as SampleOffsetWithoutNote checks.
        chn.rowCell.note = 61;
        song.Song().ApplySampleOffset(chn, 5000);
        // Positions are fixed point with 32 fraction bits, so the shift leaves the whole frame
        // number.
        EXPECT_EQ(chn.position >> 32, c.expected) << c.type << " " << c.oldEffects;
        EXPECT_EQ(chn.period, c.period);
    }
}

// Rows without a note store the offset in both formats, so a later command can recall it, but only
// MTM moves the playing position.
TEST(EffectHelpers, SampleOffsetWithoutNote)
{
    for (const MODTYPE type : {MOD_TYPE_IT, MOD_TYPE_MTM})
    {
        EffectsSong song(type);
        PlaybackChannel &chn = song.Channel(0);
        chn.length = 1000;
        song.Song().ApplySampleOffset(chn, 300);
        EXPECT_EQ(chn.position >> 32, type == MOD_TYPE_MTM ? 300 : 0);
        EXPECT_EQ(chn.lastNoteOffset, 300u);
    }
}

TEST(EffectHelpers, ReverseOffset)
{
    EffectsSong song(MOD_TYPE_NATIVE);
    Sample &sample = song.Song().m_Samples[1];
    sample.m_Length = 1000;
    PlaybackChannel &chn = song.Channel(0);
    chn.sample = &sample;
    chn.flags |= ChannelFlag::Loop;
    // The parameter counts blocks of 256 frames back from the last frame: 999 - 2 * 256 = 487.
    // Playback then runs backwards, and the loop is switched off.
    song.Song().ApplyReverseOffset(chn, 2);
    EXPECT_EQ(chn.position >> 32, 999 - 512);
    EXPECT_TRUE(chn.flags & ChannelFlag::Backwards);
    EXPECT_FALSE(chn.flags & ChannelFlag::Loop);
    // 200 * 256 = 51200 frames is more than the sample holds, so the start is held at 0. The whole
    // position is compared this time, fraction included.
    song.Song().ApplyReverseOffset(chn, 200);
    EXPECT_EQ(chn.position, 0);
}

TEST(EffectHelpers, PatternLoopsNestOnlyWhereTheFormatAllows)
{
    // IT without flag 17: a loop running on another channel refuses a second one.
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::NestedPatternLoops}, flag);
        // A nonzero count is what marks a loop as running. HandlePatternLoop returns the row to
        // jump to, or kNoRow when playback simply goes on.
        song.Channel(1).patternLoopCount = 1;
        song.Channel(0).patternLoopRow = 4;
        EXPECT_EQ(song.Song().HandlePatternLoop(song.Channel(0), 2), flag ? 4u : CSoundFile::kNoRow);
    }
    // Flag 16: after the loop ends the loop row moves to the next row.
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::LoopTargetNextRowAfterLoop}, flag);
        PlaybackChannel &chn = song.Channel(0);
        chn.patternLoopRow = 2;
        // A count of 1 means the last repetition has just been played, so the call ends the loop
        // instead of starting one with 3 repeats. With the flag the start moves to 7 + 1 = 8,
        // which keeps a later loop end from going back to row 2.
        chn.patternLoopCount = 1;
        song.State().row = 7;
        EXPECT_EQ(song.Song().HandlePatternLoop(chn, 3), CSoundFile::kNoRow);
        EXPECT_EQ(chn.patternLoopRow, flag ? 8u : 2u);
    }
}

// S3M effects draw on one memory, so a single parameter is copied to all of them. Tremolo stores
// it split up: the high nibble 3 is the speed, and the low nibble 7 is the depth times 4, 28.
TEST(EffectHelpers, SharedEffectMemory)
{
    EffectsSong song(MOD_TYPE_S3M);
    PlaybackChannel &chn = song.Channel(0);
    song.Song().ShareEffectMemory(chn, 0x37);
    EXPECT_EQ(chn.volumeSlideMemory, 0x37);
    EXPECT_EQ(chn.portaUpMemory, 0x37);
    EXPECT_EQ(chn.portaDownMemory, 0x37);
    EXPECT_EQ(chn.retriggerParam, 0x37);
    EXPECT_EQ(chn.tremoloDepth, 28);
    EXPECT_EQ(chn.tremoloSpeed, 3);
}

TEST(EffectHelpers, ExtendedCommandSettings)
{
    EffectsSong it(MOD_TYPE_IT);
    PlaybackChannel &chn = it.Channel(0);
    // The commands are called directly, without OverRow, so the first-tick flag has to be set by
    // hand. In each parameter the high nibble picks the setting and the low nibble is its value.
    it.Song().m_SongFlags |= SongFlag::FirstTick;
    it.Song().RunS3MExtendedCommand(0, 0x75); // new-note action: note off
    EXPECT_EQ(chn.newNoteAction, 2);
    it.Song().RunS3MExtendedCommand(0, 0x78);
    EXPECT_TRUE(chn.volumeEnvelope.flags & EnvelopeFlag::On);
    it.Song().RunS3MExtendedCommand(0, 0x91);
    EXPECT_TRUE(chn.flags & ChannelFlag::Surround);
    EXPECT_EQ(chn.pan, 128);
    it.Song().RunS3MExtendedCommand(0, 0x34);
    EXPECT_EQ(chn.vibratoType, 4);
    it.Song().RunS3MExtendedCommand(0, 0x28);
    EXPECT_EQ(chn.c5Rate, 8363);
    it.State().tickCount = 0;
    it.Song().RunS3MExtendedCommand(0, 0x63);
    EXPECT_EQ(it.State().fineDelayTicks, 3u);

    EffectsSong s3m(MOD_TYPE_S3M);
    s3m.Song().RunS3MExtendedCommand(0, 0x37);
    EXPECT_EQ(s3m.Channel(0).vibratoType, 3); // S3M keeps two bits

    EffectsSong mod(MOD_TYPE_MOD);
    mod.Song().m_SongFlags |= SongFlag::FirstTick;
    mod.Song().RunModExtendedCommand(0, 0x5F);
    // The finetune nibble is signed: 0xF is -1, stored in steps of 16.
    EXPECT_EQ(mod.Channel(0).finetune, -16);
    mod.Song().RunModExtendedCommand(0, 0x01);
    // The command runs on channel 0 but is checked on channel 1, since the filter switch applies
    // to the whole song. Its sense is inverted: 1 turns the filter off and 0 turns it on.
    EXPECT_FALSE(mod.Channel(1).flags & ChannelFlag::AmigaFilter);
    mod.Song().RunModExtendedCommand(0, 0x00);
    EXPECT_TRUE(mod.Channel(1).flags & ChannelFlag::AmigaFilter);
}

TEST(EffectHelpers, HighOffsetJumpsUnlessFlag35)
{
    for (const bool flag : {false, true})
    {
        EffectsSong song(MOD_TYPE_IT);
        song.Flags({EC::HighOffsetWithoutOffset}, flag);
        song.Song().m_SongFlags |= SongFlag::FirstTick;
        PlaybackChannel &chn = song.Channel(0);
        // The high offset 2 means 2 * 0x10000 = 0x20000 frames, so the sample must be longer than
        // that or the past-the-end rules would decide the result. With the flag, the value is only
        // remembered and the position stays at 0.
        chn.length = 0x30000;
        chn.rowCell.note = 61;
        song.Song().RunS3MExtendedCommand(0, 0xA2);
        EXPECT_EQ(chn.highOffsetMemory, 2);
        EXPECT_EQ(chn.position >> 32, flag ? 0 : 0x20000);
    }
}
} // namespace
