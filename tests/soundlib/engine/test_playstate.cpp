/*
 * Drives a single playback channel directly, with no rendering, and pins what it keeps, clears or
 * derives. Where a rule depends on the song, the test passes one in: its channel settings supply
 * the reset values, and its compatibility flags, set by number, switch between two behaviours.
 * Each test builds its own channel and song, so no state carries over.
 */
#include "soundlib/model/Instrument.h"
#include "soundlib/engine/PlayState.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <memory>

TEST(PlayState, ResetTakesChannelSettingsAndKeepsEffectMemory)
{
    auto song = std::make_unique<CSoundFile>();
    song->m_ChannelSettings[3].flags = ChannelSettings::FlagSurround;
    song->m_ChannelSettings[3].panning = 40;
    song->m_ChannelSettings[3].volume = 20;

    PlaybackChannel channel;
    channel.note = 60;
    channel.length = 1000;
    channel.volume = 200;
    channel.flags = ChannelFlag::Loop | ChannelFlag::KeyOff;
    channel.portamentoSpeed = 12;
    channel.portaUpMemory = 7;
    channel.vibratoDepth = 4;
    channel.c5Rate = 8363;
    channel.rowCell.note = 61;

    // Copied before the reset, so the second half starts from the same used state, with Loop and
    // KeyOff still set.
    PlaybackChannel background = channel;
    channel.Reset(*song, 3);
    // The flags are replaced, not merged: Loop and KeyOff are gone and only the channel setting
    // remains.
    EXPECT_EQ(channel.flags, ChannelSettings::FlagSurround);
    EXPECT_EQ(channel.pan, 40);
    EXPECT_EQ(channel.channelVolume, 20);
    EXPECT_EQ(channel.note, 0);
    EXPECT_EQ(channel.length, 0u);
    EXPECT_EQ(channel.volume, 0);
    EXPECT_TRUE(channel.rowCell.IsEmpty());
    EXPECT_EQ(channel.cutoff, 0x7F);
    EXPECT_EQ(channel.lastMacroParam, 0xFF);
    EXPECT_EQ(channel.portamentoSpeed, 12);
    EXPECT_EQ(channel.portaUpMemory, 7);
    EXPECT_EQ(channel.vibratoDepth, 4);
    EXPECT_EQ(channel.c5Rate, 8363);

    // Settings were written for index 3 only, so a reset as 127 must give pan 128, volume 64 and
    // no flags.
    background.Reset(*song, 127);
    EXPECT_EQ(background.flags, 0u);
    EXPECT_EQ(background.pan, 128);
    EXPECT_EQ(background.channelVolume, 64);
}

TEST(PlayState, ResetOfRetriggerFollowsCompatibilityFlag)
{
    auto song = std::make_unique<CSoundFile>();
    PlaybackChannel channel;
    channel.retriggerCount = 5;
    channel.retriggerParam = 9;
    song->m_CompatFlags.Reset();
    channel.Reset(*song, 0);
    EXPECT_EQ(channel.retriggerParam, 9);
    // The same channel is reset again with the flag on: the parameter now goes to 1, not to 0 like
    // the count.
    song->m_CompatFlags.Set(23);
    channel.Reset(*song, 0);
    EXPECT_EQ(channel.retriggerCount, 0);
    EXPECT_EQ(channel.retriggerParam, 1);
}

TEST(PlayState, PluginNote)
{
    PlaybackChannel channel;
    channel.note = 1;
    channel.transpose = 12;
    // Note 1 with a transpose of 12 gives 0, neither the raw 1 nor the sum 13.
    EXPECT_EQ(channel.GetPluginNote(false), 0);
    channel.note = 60;
    channel.transpose = 0;
    Instrument instrument;
    // The map counts from 0 and notes from 1, so note 60 reads entry 59.
    instrument.m_NoteMap[59] = 72;
    channel.instrument = &instrument;
    EXPECT_EQ(channel.GetPluginNote(false), 60);
    EXPECT_EQ(channel.GetPluginNote(true), 72);
    // The last arpeggio note wins over the map: 33, not 72.
    channel.arpeggioLastNote = 33;
    EXPECT_EQ(channel.GetPluginNote(true), 33);
}

TEST(PlayState, PanningFromDefaultRemembersTheOldOneWhereAsked)
{
    auto song = std::make_unique<CSoundFile>();
    song->m_CompatFlags.Reset();
    PlaybackChannel channel;
    channel.pan = 64;
    channel.flags = ChannelFlag::Surround;
    channel.SetPanningFrom(200, *song);
    EXPECT_EQ(channel.pan, 200);
    EXPECT_EQ(channel.restorePan, 0);
    song->m_CompatFlags.Set(102);
    channel.SetPanningFrom(10, *song);
    // The old pan of 200 is stored plus one, so a remembered pan of 0 differs from the 0 of
    // nothing remembered; 0x8000 records that surround was on.
    EXPECT_EQ(channel.restorePan, 0x8000 | 201);
}

TEST(PlayState, StopSilencesAtOnce)
{
    PlaybackChannel channel;
    static const int16_t data[4] = {};
    channel.sampleData = data;
    channel.length = 4;
    channel.period = 428;
    channel.increment = 1ll << 32;
    channel.volume = 256;
    channel.leftVU = 200;
    channel.Stop();
    EXPECT_TRUE(channel.IsSilent());
    EXPECT_EQ(channel.period, 0);
    EXPECT_EQ(channel.increment, 0);
    EXPECT_EQ(channel.volume, 0);
    EXPECT_EQ(channel.leftVU, 0);
}
