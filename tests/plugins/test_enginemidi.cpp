/*
 * Plays a one-pattern song through the engine, or calls its plug-in effect functions directly, and
 * checks which MIDI messages reach a recording plug-in in the first slot. Each test starts the
 * song and runs ticks first, because the row messages come out while ticks are prepared.
 */
#include "tests/plugins/PluginTestSupport.h"

#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

// The engine plays instrument plug-ins through the MIDI helpers: row notes, volume levels, tremor, pitch slides and
// vibrato reach a recording plug-in as MIDI messages.

namespace
{

struct EngineFixture
{
    SongBuilder song{MOD_TYPE_IT, 2};
    RecordingMidiPlugin *plugin = nullptr;

    EngineFixture()
    {
        song.Orders({0}).Pattern(0, 8);
        song.AddSample(1, 1000, true);
        Instrument &instrument = song.AddInstrument(1, 1);
        // Channel and plug-in count from 1 here: messages carry channel 0 in the status byte, and
        // plug-in 1 is m_MixPlugins[0].
        instrument.m_MidiChannel = 1;
        instrument.m_MixPlugin = 1;
        instrument.m_PluginVolumeHandling = 0; // levels as controller 7
        MixPluginSlot &slot = song->m_MixPlugins[0];
        slot.info.pluginId2 = 1;
        plugin = new RecordingMidiPlugin(&song.Song(), &slot);
        slot.instance = plugin;
    }
    void PlayTicks(uint32_t ticks)
    {
        for (uint32_t t = 0; t < ticks; t++)
            ASSERT_TRUE(song->PrepareTick());
    }
};

} // namespace

TEST(EngineMidi, RowNoteAndLevelBecomeMessages)
{
    EngineFixture f;
    f.song.Note(0, 0, 0, 61, 1);
    PatternCell &level = f.song.Cell(0, 1, 0);
    level.volcmd = VolumeCommand::Volume;
    level.vol = 40;
    f.song.Start();
    // Runs through row 0 and into the first tick of row 1, where the level stands.
    f.PlayTicks(f.song->m_PlayState.speed + 1);
    // Must hold before the search below, whose result is dereferenced without an end check.
    ASSERT_GE(f.plugin->Count(0x90), 1u);
    const uint32_t noteOn = *std::find_if(f.plugin->messages.begin(), f.plugin->messages.end(),
                                          [](uint32_t m) { return (m & 0xF0) == 0x90; });
    EXPECT_EQ((noteOn >> 8) & 0xFF, 60u);
    EXPECT_TRUE(f.plugin->IsNoteOn(61, 0));
    // The level alone on the next row: controller 7 with twice the level.
    EXPECT_EQ(f.plugin->messages.back(), 0xB0u | (7u << 8) | (80u << 16));
}

TEST(EngineMidi, TremorSwitchesThePluginNoteOffAndOn)
{
    EngineFixture f;
    f.song.Note(0, 0, 0, 61, 1, EffectCommand::Tremor, 0x11);
    for (uint32_t row = 1; row < 8; row++)
        f.song.Cell(0, row, 0).command = EffectCommand::Tremor;
    f.song.Start();
    f.PlayTicks(12);
    EXPECT_GE(f.plugin->Count(0x80), 2u);
    EXPECT_GE(f.plugin->Count(0x90), 3u);
}

TEST(EngineMidi, PitchBendAndVibratoHooks)
{
    EngineFixture f;
    f.song.Note(0, 0, 0, 61, 1);
    f.song.Start();
    f.PlayTicks(1);
    f.plugin->messages.clear();
    f.song->EffectPluginPitchBend(1, 64, 2, 0);
    // Data bytes 0x00 and 0x60 form the 14-bit value 0x3000, which is 0x1000 above the wheel's
    // centre.
    EXPECT_EQ(f.plugin->messages, std::vector<uint32_t>{0xE0u | (0x60u << 16)});
    f.song->SendPluginPitchVibrato(0, -64);
    f.song->SendPluginPitchVibrato(0, 0);
    // One message comes from the bend and one from each vibrato call; a vibrato of 0 returns the
    // wheel to the bent position, not to the centre.
    EXPECT_EQ(f.plugin->Count(0xE0), 3u);
    EXPECT_EQ(f.plugin->messages.back(), 0xE0u | (0x60u << 16));
    f.song->EffectPluginNoteOff(1, 61, 0);
    EXPECT_EQ(f.plugin->messages.back(), 0x80u | (60u << 8));
    EXPECT_FALSE(f.plugin->IsNoteOn(61, 0));
}
