/*
 * Feeds MIDI macro text to CSoundFile::SendMacro and checks where the bytes end up: in a channel's
 * filter, in plug-in parameters, or as short and system-exclusive messages. The fixture's song
 * owns the recording plug-in, whose lists keep growing from one send to the next, so a test clears
 * them before it compares a second batch. Channel state is written directly, without playing
 * notes. Two tests at the end differ: one plays macros from a pattern through PrepareTick, the
 * other feeds generated text and checks only how the system-exclusive output is framed.
 */
#include "tests/soundlib/SongBuilder.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"
#include "tests/soundlib/engine/test_midimacro_plugin.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
// Packs a short message as the plug-in receives it, status in the lowest byte: Msg(0x90, 0x40,
// 0x7F) is 0x7F4090. Omitted data bytes are 0, so a message cut short equals one that carries
// zeros.
constexpr uint32_t Msg(uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0)
{
    return status | (uint32_t(data1) << 8) | (uint32_t(data2) << 16);
}

// An IT song of four channels that all route to the recording plug-in in slot 1, and an instrument with MIDI
// settings that the tests hand to channels directly.
class MacroInterpreter : public ::testing::Test
{
protected:
    // The members are initialised before this body runs, so the plug-in is already in slot 1 when
    // InitializeForType is called, and the tests rely on it staying there.
    MacroInterpreter()
    {
        song->InitializeForType(MOD_TYPE_IT);
        song->m_NumChannels = 4;
        song->m_CompatFlags.Reset();
        for (CHANNELINDEX c = 0; c < 4; c++)
            song->m_ChannelSettings[c].mixPlugin = 1;
        song->ResetPlayState();
        // Channel, bank and program count from one. The variable c sends 3 - 1 = 2 and p sends 10
        // - 1 = 9. The bank 0x106 becomes 261, which a and b send as 261 / 128 = 2 and 261 % 128 =
        // 5.
        instrument.m_MidiChannel = 3;
        instrument.m_MidiBank = 0x106;
        instrument.m_MidiProgram = 10;
    }
    PlaybackChannel &Chn(CHANNELINDEX c) { return song->m_PlayState.channels[c]; }
    // The final 0 names no plug-in, which leaves the choice to the channel's routing.
    uint32_t Send(std::string_view macro, uint8_t value = 0, CHANNELINDEX channel = 0, bool smooth = false)
    {
        return song->SendMacro(channel, smooth, macro, value, 0);
    }

    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    // Initialised from *song, so it must stay declared after it.
    RecordingPlugin &plugin = InstallRecordingPlugin(*song, 1);
    Instrument instrument;
};
} // namespace

TEST_F(MacroInterpreter, CutoffResonanceAndModeSteerTheChannelFilter)
{
    // A nonzero start, so that the check for 0 below shows the cutoff macro clearing it.
    Chn(1).restoreCutoff = 5;
    // F0 F0 starts an internal message, 00 selects the cutoff and z inserts the value argument,
    // 0x40 = 64.
    Send("F0F000z", 0x40, 1);
    EXPECT_EQ(Chn(1).cutoff, 64);
    EXPECT_EQ(Chn(1).restoreCutoff, 0);
    EXPECT_TRUE(Chn(1).flags & ChannelFlag::Filter);
    // Taken before resonance and mode change, so that a difference at the end shows the
    // coefficients were computed again.
    const int32_t lowPassA0 = Chn(1).filterA0;

    Send("F0F00140", 0, 1);
    EXPECT_EQ(Chn(1).resonance, 0x40);
    Send("F0F00210", 0, 1);
    EXPECT_EQ(Chn(1).filterMode, 1);
    EXPECT_EQ(Chn(1).filterHighPass, -1);
    EXPECT_NE(Chn(1).filterA0, lowPassA0);

    // Values of 0x80 and above and unknown internal commands change nothing, and none of it reaches the plug-in.
    Send("F0F000FF F0F00180 F0F00220", 0, 1);
    Send("F0F07F10", 0, 1);
    EXPECT_EQ(Chn(1).cutoff, 64);
    EXPECT_EQ(Chn(1).resonance, 0x40);
    // The 0x20 in the first macro selects no mode, so mode 1, chosen by 0x10, stands.
    EXPECT_EQ(Chn(1).filterMode, 1);
    EXPECT_TRUE(plugin.messages.empty());
    EXPECT_TRUE(plugin.sysex.empty());
}

TEST_F(MacroInterpreter, InternalMessagesReachPluginParametersAndDryWet)
{
    // After F0 F0 the byte 0x80 means parameter 0. After F0 F1 the byte counts on from 128, so FF
    // is parameter 128 + 255 = 383.
    Send("F0F080z", 0x7F);
    Send("F0F1FFz", 0x40);
    EXPECT_FLOAT_EQ(plugin.parameters[0], 1.0f);
    EXPECT_FLOAT_EQ(plugin.parameters[383], 64.0f / 127.0f);
    // The ratio runs against the value: 0x20 = 32 gives (127 - 32) / 127.
    Send("F0F003z", 0x20);
    EXPECT_FLOAT_EQ(song->m_MixPlugins[0].dryWetRatio, 95.0f / 127.0f);

    // The caller may name the plug-in; otherwise the channel's, then its instrument's.
    RecordingPlugin &second = InstallRecordingPlugin(*song, 2);
    song->SendMacro(0, false, "F0F0817F", 0, 2);
    EXPECT_FLOAT_EQ(second.parameters[1], 1.0f);
    song->m_ChannelSettings[3].mixPlugin = 0;
    instrument.m_MixPlugin = 2;
    Chn(3).instrument = &instrument;
    Send("F0F0827F", 0, 3);
    EXPECT_FLOAT_EQ(second.parameters[2], 1.0f);
    EXPECT_EQ(plugin.parameters.count(2), 0u);
}

TEST_F(MacroInterpreter, SystemExclusiveMessagesAreClosedAndChecksummed)
{
    // The Roland GS reset: the checksum covers address and data, and the text leaves the F7 out.
    Send("F0 41 10 42 12 40 00 7F 00 s");
    ASSERT_EQ(plugin.sysex.size(), 1u);
    // The checksum brings the sum to a multiple of 128: 0x40 + 0x00 + 0x7F + 0x00 = 191, 191 % 128
    // = 63, and 128 - 63 = 65 = 0x41.
    EXPECT_EQ(plugin.sysex[0],
              (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}));

    plugin.sysex.clear();
    // The F7 closes the first message, so the bytes after it are read as an ordinary short
    // message.
    Send("F0 01 F7 90 40 7F");
    Send("F0F0"); // too short to be one of our own
    ASSERT_EQ(plugin.sysex.size(), 2u);
    EXPECT_EQ(plugin.sysex[0], (std::vector<uint8_t>{0xF0, 0x01, 0xF7}));
    EXPECT_EQ(plugin.sysex[1], (std::vector<uint8_t>{0xF0, 0xF0, 0xF7}));
    EXPECT_EQ(plugin.messages, std::vector<uint32_t>{Msg(0x90, 0x40, 0x7F)});
}

TEST_F(MacroInterpreter, SplitsMessagesByStatusAndRunningStatus)
{
    struct Case
    {
        const char *macro;
        std::vector<uint32_t> messages;
    };
    // The status alone decides how many data bytes follow. B0 takes two, so an F8 in second place
    // is swallowed as data and the 01 after it starts a new B0 message. C0 takes one, so there the
    // F8 falls between messages, goes out alone and leaves C0 as the running status.
    const Case cases[] = {
        {"90 40 7F 41 7F", {Msg(0x90, 0x40, 0x7F), Msg(0x90, 0x41, 0x7F)}},
        {"40 C0 05 06", {Msg(0xC0, 0x05), Msg(0xC0, 0x06)}}, // data before any status is skipped
        {"B0 07 F8 01", {Msg(0xB0, 0x07, 0xF8), Msg(0xB0, 0x01)}},
        {"C0 01 F8 02 F2 01 02", {Msg(0xC0, 0x01), Msg(0xF8), Msg(0xC0, 0x02), Msg(0xF2, 0x01, 0x02)}},
        {"90 40", {Msg(0x90, 0x40)}},
        {"B0 07 f 4", {Msg(0xB0, 0x07, 0x04)}}, // lower-case f is no digit; the lone 4 is a byte of its own
        {"E0 0 z", {Msg(0xE0, 0x00, 0x33)}},    // so is a single digit before a variable
    };
    for (const Case &c : cases)
    {
        plugin.messages.clear();
        Send(c.macro, 0x33);
        EXPECT_EQ(plugin.messages, c.messages) << c.macro;
    }
}

TEST_F(MacroInterpreter, VariablesTakeTheChannelsValues)
{
    struct Case
    {
        char letter;
        std::function<void(CSoundFile &, PlaybackChannel &)> setup;
        uint8_t value;
    };
    // Cases with an empty setup read the instrument, the channel number or the common values set
    // in the loop. Range ends are covered too: a real pan of 256 halves to 128 and is capped at
    // 127, a calculated volume of 0 still sends 1, and last note 121 sends 0. For v, 100 * 64 * 64
    // / 8192 = 50; flag 28 adds the volume swing, and 128 * 64 * 64 / 8192 = 64.
    const Case cases[] = {
        {'a', {}, 2},
        {'b', {}, 5},
        {'p', {}, 9},
        {'h', {}, 2},
        {'m', [](CSoundFile &, PlaybackChannel &c) { c.flags |= ChannelFlag::Backwards; }, 1},
        {'n', [](CSoundFile &, PlaybackChannel &c) { c.lastNote = 61; }, 60},
        {'n', [](CSoundFile &, PlaybackChannel &c) { c.lastNote = 121; }, 0},
        {'o', [](CSoundFile &, PlaybackChannel &c) { c.offsetMemory = 0x3456; }, 0x34},
        {'x', [](CSoundFile &, PlaybackChannel &c) { c.pan = 200; }, 100},
        {'y', [](CSoundFile &, PlaybackChannel &c) { c.realPan = 256; }, 127},
        {'u', [](CSoundFile &, PlaybackChannel &c) { c.calcVolume = 8192; }, 64},
        {'u', [](CSoundFile &, PlaybackChannel &c) { c.calcVolume = 0; }, 1},
        {'v', {}, 50},
        {'v', [](CSoundFile &s, PlaybackChannel &) { s.m_CompatFlags.Set(28); }, 64},
    };
    for (const Case &c : cases)
    {
        // Both resets undo what the previous case's setup left behind, so the common values must
        // be written after them.
        song->ResetPlayState();
        song->m_CompatFlags.Reset();
        PlaybackChannel &chn = Chn(2);
        chn.instrument = &instrument;
        chn.volume = 100;
        chn.volumeSwing = 28;
        chn.instrumentVolume = 64;
        chn.channelVolume = 64;
        // Calling an empty std::function throws, hence the test.
        if (c.setup)
            c.setup(*song, chn);
        plugin.messages.clear();
        Send(std::string("B007") + c.letter, 0, 2);
        ASSERT_EQ(plugin.messages.size(), 1u) << c.letter;
        EXPECT_EQ(plugin.messages[0], Msg(0xB0, 0x07, c.value)) << c.letter;
    }
}

TEST_F(MacroInterpreter, NoteOnMacroUsesTheInstrumentsMidiChannel)
{
    PlaybackChannel &chn = Chn(2);
    chn.instrument = &instrument;
    chn.lastNote = 61;
    chn.volume = 128;
    chn.instrumentVolume = chn.channelVolume = 64;
    // A lone digit joined to c forms one status byte: 9 and channel 3 - 1 give 0x92. On channel 2
    // the setting 17 yields the same nibble, so both sends must match.
    Send("9c n v", 0, 2);
    instrument.m_MidiChannel = 17; // the pattern channel picks the MIDI channel
    Send("9c n v", 0, 2);
    EXPECT_EQ(plugin.messages, (std::vector<uint32_t>{Msg(0x92, 60, 64), Msg(0x92, 60, 64)}));
    instrument.m_MidiChannel = 0;
    plugin.messages.clear();
    Send("Bc 07 00", 0, 2);
    EXPECT_EQ(plugin.messages, std::vector<uint32_t>{Msg(0xB0, 0x07, 0x00)});
}

TEST_F(MacroInterpreter, WhoseMessagesReachThePlugin)
{
    // A background voice speaks through its pattern channel; a voice with plug-ins bypassed does not.
    Chn(130).parentChannel = 2;
    // parentChannel counts from one: parent 2 is pattern channel 1, which is what h sends.
    Send("B0 07 h", 0, 130);
    // Parent 0 means no pattern channel, so there is no routing to follow.
    Chn(131).parentChannel = 0;
    Send("B0 07 00", 0, 131);
    Chn(1).flags |= ChannelFlag::BypassPlugins;
    Send("B0 07 00", 0, 1);
    EXPECT_EQ(plugin.messages, std::vector<uint32_t>{Msg(0xB0, 0x07, 0x01)});
}

TEST_F(MacroInterpreter, StartStopAndResetClearEveryPatternChannelsFilter)
{
    for (CHANNELINDEX c : {0, 3})
    {
        Chn(c).cutoff = 10;
        Chn(c).resonance = 5;
    }
    // Sent from channel 1 to show that the reset reaches the other channels, while the byte itself
    // still goes to the plug-in.
    Send("FC", 0, 1);
    EXPECT_EQ(Chn(0).cutoff, 127);
    EXPECT_EQ(Chn(3).cutoff, 127);
    EXPECT_EQ(Chn(3).resonance, 0);
    EXPECT_EQ(plugin.messages, std::vector<uint32_t>{Msg(0xFC)});
}

TEST_F(MacroInterpreter, SmoothValuesReachTheirTargetOnTheRowsLastTick)
{
    PlaybackState &state = song->m_PlayState;
    state.speed = 6;
    Chn(0).lastMacroParam = 0;
    std::vector<uint32_t> expected;
    for (uint32_t tick = 0; tick < 6; tick++)
    {
        // Each tick covers an equal share of the remaining way: from 0 to 96 in 6 ticks is 16 a
        // tick, so tick 0 already sends 16 and tick 5 sends 96.
        state.tickCount = tick;
        Send("B007z", 0x60, 0, true);
        expected.push_back(Msg(0xB0, 0x07, uint8_t(16 * (tick + 1))));
    }
    EXPECT_EQ(plugin.messages, expected);

    // Without an earlier value the first smooth macro jumps.
    plugin.messages.clear();
    // 0xFF marks that no value has been sent yet.
    Chn(0).lastMacroParam = 0xFF;
    state.tickCount = 0;
    Send("B007z", 0x60, 0, true);
    EXPECT_EQ(plugin.messages, std::vector<uint32_t>{Msg(0xB0, 0x07, 0x60)});

    // Parameters ease from the plug-in's own value.
    plugin.parameters[0] = 0.0f;
    Send("F0F080z", 0x7F, 0, true);
    EXPECT_FLOAT_EQ(plugin.parameters[0], 1.0f / 6.0f);
}

TEST(MacroPlayback, ZxxAndSmoothMacrosPlayFromThePattern)
{
    // Z00 closes the filter on row 0; \7F opens it again over row 1 and arrives on its last tick.
    SongBuilder builder(MOD_TYPE_IT, 2);
    builder.Orders({0}).Pattern(0, 4);
    builder.Note(0, 0, 0, 0, 0, EffectCommand::MidiMacro, 0x00);
    builder.Note(0, 1, 0, 0, 0, EffectCommand::SmoothMidiMacro, 0x7F);
    builder.Note(0, 2, 1, 0, 0, EffectCommand::MidiMacro, 0x8F); // fixed macro: resonance 0x78
    CSoundFile &song = builder.Start();
    const PlaybackChannel &chn = song.m_PlayState.channels[0];
    std::vector<int> cutoffs;
    // PrepareTick has already processed the first tick of row 2 when the loop ends, which is why
    // the resonance of channel 1 can be checked afterwards.
    while (song.PrepareTick() && song.m_PlayState.row < 2)
    {
        if (song.m_PlayState.row == 0)
        {
            EXPECT_EQ(chn.cutoff, 0);
        }
        else
        {
            cutoffs.push_back(chn.cutoff);
        }
    }
    ASSERT_EQ(cutoffs.size(), 6u);
    for (size_t tick = 0; tick + 1 < 6; tick++)
    {
        EXPECT_LT(cutoffs[tick], 127) << tick;
        if (tick > 0)
        {
            EXPECT_GT(cutoffs[tick], cutoffs[tick - 1]) << tick;
        }
    }
    EXPECT_EQ(cutoffs[5], 127);
    EXPECT_EQ(song.m_PlayState.channels[1].resonance, 0x78);
}

TEST_F(MacroInterpreter, AnyTextStaysWithinItsBuffers)
{
    // Macro text comes from files: every mix of digits, variables and junk, smooth or not, on pattern channels
    // and background voices, must be taken apart safely.
    static constexpr char kAlphabet[] = "0123456789ABCDEFabchmnopsuvxyzF07 ";
    uint32_t seed = 12345;
    // The fixed seed makes a failure repeatable. The low 16 bits are dropped because they vary
    // least in a generator of this kind.
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    Chn(200).parentChannel = 1;
    for (int round = 0; round < 3000; round++)
    {
        char text[40] = {};
        const uint32_t length = next() % 40;
        for (uint32_t i = 0; i < length; i++)
            text[i] = kAlphabet[next() % (sizeof(kAlphabet) - 1)];
        song->m_PlayState.tickCount = next() % 8;
        // Every third round uses background voice 200, whose parent is pattern channel 0.
        const CHANNELINDEX channel = (round % 3 == 0) ? 200 : CHANNELINDEX(round % 4);
        song->SendMacro(channel, round % 2 == 0, std::string_view(text, length), uint8_t(next()), 0);
    }
    // Whatever the text was, a recorded message must have both its opening F0 and its closing F7.
    // The size check comes first because front and back need a filled vector.
    for (const std::vector<uint8_t> &message : plugin.sysex)
    {
        ASSERT_GE(message.size(), 2u);
        EXPECT_EQ(message.front(), 0xF0);
        EXPECT_EQ(message.back(), 0xF7);
    }
}
