// Pattern data comes from files: any cell, in any format, under any flags, must play without reading out of
// bounds or overflowing (the sanitizer build checks). Seeded, so a failure repeats.

#include "tests/soundlib/engine/test_effects_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
TEST(EffectRobustness, ArbitraryCellsInEveryFormat)
{
    // The engine's sequence is fixed by the C++ standard, so the cells are the same on every
    // platform. Adding, removing or reordering a draw changes every cell after it.
    std::mt19937 random(7);
    for (uint32_t bit = 0; bit < 30; bit++)
    {
        const MODTYPE type = MODTYPE(1) << bit;
        for (const bool allFlags : {false, true})
        {
            EffectsSong song(type, 4, 16);
            if (allFlags)
            {
                for (std::size_t flag = 1; flag < PlaybackCompatFlags::Count; flag++)
                {
                    song.Song().m_CompatFlags.Set(flag);
                }
                // This assigns rather than adds, so it replaces whatever flags the song was set up
                // with.
                song.Song().m_SongFlags = 0x2 | 0x4 | 0x8 | 0x10 | SongFlag::ProTrackerMode;
            }
            Sample &sample = song.Song().m_Samples[1];
            // The length comes before AllocateData, which needs it for the size, and the loop from
            // 10 to 200 lies inside the 300 frames.
            sample.m_Length = 300;
            sample.AllocateData();
            sample.SetLoopPoints(10, 200, true, false, song.Song().m_CompatFlags);
            song.Song().m_NumSamples = 1;
            for (uint32_t row = 0; row < 16; row++)
            {
                for (CHANNELINDEX c = 0; c < 4; c++)
                {
                    PatternCell &cell = song.Cell(row, c);
                    cell.note = static_cast<uint8_t>(random());
                    // Only sample 1 is set up, so the values 0, 1 and 2 cover no instrument, a
                    // usable one and one beyond the sample count.
                    cell.instr = static_cast<uint8_t>(random() % 3);
                    // The two command fields are reduced to existing enumerators, while note,
                    // volume and parameter keep all 256 values.
                    cell.volcmd = static_cast<VolumeCommand>(random() % kVolumeCommandCount);
                    cell.vol = static_cast<uint8_t>(random());
                    cell.command = static_cast<EffectCommand>(random() % kEffectCommandCount);
                    cell.param = static_cast<uint8_t>(random());
                }
            }
            for (uint32_t row = 0; row < 16; row++)
            {
                // The speed is set anew for each row, so a random speed command cannot stretch the
                // following rows. Channel state carries over, which lets effects from earlier rows
                // meet later ones.
                song.State().speed = 1 + random() % 8;
                song.PlayRow(row);
                for (CHANNELINDEX c = 0; c < 4; c++)
                {
                    const PlaybackChannel &chn = song.Channel(c);
                    // The limits are checked after every row, so a bad value is caught close to
                    // the cell that caused it, and ASSERT stops the test there.
                    ASSERT_GE(chn.volume, 0);
                    ASSERT_LE(chn.volume, 256);
                    ASSERT_GE(chn.pan, 0);
                    ASSERT_LE(chn.pan, 256);
                    ASSERT_LE(chn.channelVolume, 64);
                }
                ASSERT_GE(song.State().globalVolume, 0);
                ASSERT_LE(song.State().globalVolume, 256);
            }
        }
    }
}
} // namespace
