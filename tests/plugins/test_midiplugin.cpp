/*
 * Drives a recording plug-in directly with notes, bends, vibrato and controllers, without playing
 * a song, and compares the exact messages it sends. State carries over from call to call: the bank
 * and program last sent, the count of held notes and the wheel position, so the order of calls
 * within a test matters. Tests clear the message list between steps, which leaves that state as it
 * is.
 */
#include "tests/plugins/PluginTestSupport.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"

#include <gtest/gtest.h>

#include <memory>

// The MIDI bookkeeping of plug-ins played with notes, seen through the messages they send.

namespace
{

// Packs the status into the lowest byte and the data bytes above it: Msg(0xB2, 32, 2) gives
// 0x0220B2.
uint32_t Msg(uint8_t status, uint8_t data1, uint8_t data2)
{
    return status | (uint32_t(data1) << 8) | (uint32_t(data2) << 16);
}

struct MidiFixture
{
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    Instrument instrument;
    RecordingMidiPlugin *plugin = nullptr;

    MidiFixture()
    {
        song->InitializeForType(MOD_TYPE_IT);
        instrument.m_MidiChannel = 3; // MIDI channel 2
        // Stored one above the number sent: bank 130 is 1 * 128 + 2, so controller 0 carries 1 and
        // controller 32 carries 2.
        instrument.m_MidiBank = 1 + 130;
        instrument.m_MidiProgram = 1 + 5;
        // The plug-in finds its MIDI channel through the instrument of the tracker channel; a
        // channel without one gives MIDI channel 0.
        song->m_PlayState.channels[4].instrument = &instrument;
        MixPluginSlot &slot = song->m_MixPlugins[0];
        plugin = new RecordingMidiPlugin(song.get(), &slot);
        slot.instance = plugin;
    }
};

} // namespace

TEST(MidiPlugin, BankAndProgramAreSentOnlyWhenTheyChange)
{
    MidiFixture f;
    f.plugin->PlayMidiNote(f.instrument, 61, 200, 4);
    f.plugin->PlayMidiNote(f.instrument, 61, 200, 4);
    const std::vector<uint32_t> first{Msg(0xB2, 0, 1), Msg(0xB2, 32, 2), Msg(0xC2, 5, 0), Msg(0x92, 60, 100),
                                      Msg(0x92, 60, 100)};
    EXPECT_EQ(f.plugin->messages, first);

    // A new bank alone brings the program along.
    f.plugin->messages.clear();
    f.instrument.m_MidiBank = 1 + 7;
    f.plugin->PlayMidiNote(f.instrument, 61, 300, 4);
    // Volume 300 halves to 150 and is limited to 127, where 200 gave 100 above.
    const std::vector<uint32_t> second{Msg(0xB2, 0, 0), Msg(0xB2, 32, 7), Msg(0xC2, 5, 0), Msg(0x92, 60, 127)};
    EXPECT_EQ(f.plugin->messages, second);
}

TEST(MidiPlugin, NoteOffsFollowTheCountedNoteOns)
{
    MidiFixture f;
    f.instrument.m_MidiBank = f.instrument.m_MidiProgram = 0;
    f.plugin->PlayMidiNote(f.instrument, 50, 128, 4);
    f.plugin->PlayMidiNote(f.instrument, 50, 128, 4);
    EXPECT_TRUE(f.plugin->IsNoteOn(50, 4));
    EXPECT_FALSE(f.plugin->IsNoteOn(50, 5));
    f.plugin->messages.clear();
    // Note 255 releases what the tracker channel holds; note 50 was started twice, so two
    // note-offs go out.
    f.plugin->PlayMidiNote(f.instrument, 255, 0, 4);
    EXPECT_EQ(f.plugin->messages, (std::vector<uint32_t>{Msg(0x82, 49, 0), Msg(0x82, 49, 0)}));
    EXPECT_FALSE(f.plugin->IsNoteOn(50, 4));

    // One note-off per held note for note + 255, none for a note not held.
    f.plugin->PlayMidiNote(f.instrument, 70, 128, 4);
    f.plugin->messages.clear();
    f.plugin->PlayMidiNote(f.instrument, 70 + 255, 0, 4);
    f.plugin->PlayMidiNote(f.instrument, 70 + 255, 0, 4);
    EXPECT_EQ(f.plugin->messages, std::vector<uint32_t>{Msg(0x82, 69, 0)});

    f.plugin->messages.clear();
    f.plugin->PlayMidiNote(f.instrument, 254, 64, 4);
    // Controllers 123 and 120 come first, then 128 note-offs, although no note is held any more.
    ASSERT_EQ(f.plugin->messages.size(), 130u);
    EXPECT_EQ(f.plugin->messages[0], Msg(0xB2, 123, 0));
    EXPECT_EQ(f.plugin->messages[1], Msg(0xB2, 120, 0));
    EXPECT_EQ(f.plugin->Count(0x80), 128u);
}

TEST(MidiPlugin, PitchBendAndVibrato)
{
    MidiFixture f;
    // 64 steps of 1/64 semitone at depth 2: half the wheel's upper range, 0x2000000 + 2^24.
    f.plugin->ApplyPitchBend(64, 2, 4);
    EXPECT_EQ(f.plugin->m_MidiChannels[2].pitchBend, 0x3000000);
    // The stored position is finer than the wheel by 12 bits: 0x3000000 >> 12 is 0x3000, sent as
    // 0x00 and 0x60.
    EXPECT_EQ(f.plugin->messages.back(), Msg(0xE2, 0x00, 0x60));
    // Depth 0 changes nothing; far beyond the range the wheel stops at its end.
    f.plugin->ApplyPitchBend(64, 0, 4);
    EXPECT_EQ(f.plugin->m_MidiChannels[2].pitchBend, 0x3000000);
    f.plugin->ApplyPitchBend(100000, 1, 4);
    EXPECT_EQ(f.plugin->m_MidiChannels[2].pitchBend, IMidiPlugin::kPitchBendMax);

    f.plugin->messages.clear();
    f.plugin->ApplyPitchVibrato(0, 2, 4);
    EXPECT_TRUE(f.plugin->messages.empty());
    f.plugin->ApplyPitchVibrato(-64, 2, 4);
    // The first 0 after a swing returns the wheel; the second finds no vibrato in effect and sends
    // nothing.
    f.plugin->ApplyPitchVibrato(0, 2, 4);
    f.plugin->ApplyPitchVibrato(0, 2, 4);
    ASSERT_EQ(f.plugin->messages.size(), 2u);
    EXPECT_EQ(f.plugin->messages[0], Msg(0xE2, 0x7F, 0x5F)); // 0x3FFF000 - 2^24 = 0x2FFF000
    EXPECT_EQ(f.plugin->messages[1], Msg(0xE2, 0x7F, 0x7F)); // back to the stored position
    EXPECT_EQ(f.plugin->m_MidiChannels[2].pitchBend, IMidiPlugin::kPitchBendMax);
}

TEST(MidiPlugin, MidiChannelOfATrackerChannel)
{
    MidiFixture f;
    EXPECT_EQ(f.plugin->GetMidiChannel(4), 2);
    EXPECT_EQ(f.plugin->GetMidiChannel(3), 0); // no instrument
    EXPECT_EQ(f.plugin->GetMidiChannel(300), 0);
    // Setting 17 derives the MIDI channel from the tracker channel: 4 stays 4, and with parent
    // channel 18 below it becomes 18 % 16 = 2.
    f.instrument.m_MidiChannel = 17;
    EXPECT_EQ(f.plugin->GetMidiChannel(4), 4);
    f.song->m_PlayState.channels[4].parentChannel = 1 + 18;
    EXPECT_EQ(f.plugin->GetMidiChannel(4), 2);
}

TEST(MidiPlugin, ControllersAndForwardedMidi)
{
    MidiFixture f;
    f.plugin->SendMidiController(200, 64, 4);
    // Controller 200 is limited to 127; masking it to seven bits would give 72 instead.
    EXPECT_EQ(f.plugin->messages.back(), Msg(0xB2, 127, 64));

    auto *next = new RecordingMidiPlugin(f.song.get(), &f.song->m_MixPlugins[1]);
    f.song->m_MixPlugins[1].instance = next;
    f.song->m_MixPlugins[0].info.outputRouting = 0x80 + 1;
    f.plugin->m_MixState.flags = IMixPlugin::SilenceBypassed;
    f.plugin->ReceiveMidi(Msg(0x90, 60, 1));
    const uint8_t sysex[] = {0xF0, 1, 0xF7};
    f.plugin->ReceiveSysex(sysex);
    EXPECT_EQ(next->messages, std::vector<uint32_t>{Msg(0x90, 60, 1)});
    ASSERT_EQ(next->sysex.size(), 1u);
    // Passing MIDI on has cleared SilenceBypassed and set HasInput on the forwarding plug-in.
    EXPECT_EQ(f.plugin->m_MixState.flags, IMixPlugin::HasInput);
}
