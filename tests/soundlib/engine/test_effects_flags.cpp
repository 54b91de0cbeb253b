// Compatibility flags the effect engine decides itself, each played with the flag off and on: every case is a
// short row whose outcome a listener would hear differently.

#include "soundlib/engine/EffectsCompat.h"
#include "soundlib/model/Envelope.h"
#include "soundlib/model/Instrument.h"
#include "tests/soundlib/engine/test_effects_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace EC = EffectCompat;

namespace
{
struct FlagCase
{
    std::string name;
    MODTYPE type;
    std::size_t flag;
    std::function<int64_t(EffectsSong &)> play; // builds the row, plays it and reports what differs
    int64_t off, on;
};

// GoogleTest builds the test's name from this, so the table's names must be unique and use
// letters, digits or underscores.
std::string CaseName(const ::testing::TestParamInfo<FlagCase> &info)
{
    return info.param.name;
}

class EffectFlag : public ::testing::TestWithParam<FlagCase>
{
};

TEST_P(EffectFlag, OffAndOn)
{
    const FlagCase &c = GetParam();
    for (const bool on : {false, true})
    {
        // A fresh song for each setting keeps the first run's memories out of the second. The
        // fixture clears the flags, so the two runs differ in this one alone.
        EffectsSong song(c.type);
        song.Flags({c.flag}, on);
        EXPECT_EQ(c.play(song), on ? c.on : c.off) << (on ? "flag on" : "flag off");
    }
}

// The first tick on which `probe` reports true, or -1.
int64_t FirstTick(EffectsSong &song, uint32_t row, const std::function<bool()> &probe)
{
    // -1 keeps a miss apart from tick 0. Once a tick is found the probe is skipped, though the row
    // still plays to its end.
    int64_t found = -1;
    song.PlayRow(row,
                 [&](uint32_t tick)
                 {
                     if (found < 0 && probe())
                     {
                         found = tick;
                     }
                 });
    return found;
}

Sample &LoudSample(EffectsSong &song)
{
    Sample &sample = song.Song().m_Samples[1];
    sample.m_Length = 1000;
    sample.AllocateData();
    // A default of 200 stands apart from the 100 the note-off case sets, so recalling it shows.
    sample.m_Volume = 200;
    song.Song().m_NumSamples = 1;
    return sample;
}

// The last two values of an entry are the results with the flag off and on. Where a sum has a
// factor of 5, it stands for ticks 1 to 5 of a six-tick row; volume and pitch steps count 4 units
// each.
const FlagCase kCases[] = {
    {"ITArpeggioWithoutNote", MOD_TYPE_IT, EC::ITArpeggio,
     [](EffectsSong &s)
     {
         // The channel has played no note, so there is nothing to arpeggiate; the flag makes the
         // engine keep the command all the same.
         s.Effect(0, 0, EffectCommand::Arpeggio, 0x37).PlayRow(0);
         return int64_t(s.Channel(0).command);
     },
     0, int64_t(EffectCommand::Arpeggio)},
    {"GxxSharesMemory", MOD_TYPE_IT, EC::GxxSharesMemory,
     [](EffectsSong &s)
     {
         PlaybackChannel &chn = s.Channel(0);
         // A zero parameter recalls the memory. With the flag that is this 8, worth 8 * 4 = 32 a
         // tick; without it the tone portamento's own memory is empty and the pitch stays.
         chn.portaUpMemory = 8;
         chn.period = 1000;
         chn.portamentoTarget = 2000;
         s.Effect(0, 0, EffectCommand::TonePortamento, 0).PlayRow(0);
         return int64_t(chn.period);
     },
     1000, 1000 + 5 * 32},
    {"ITTremorCountsFromOne", MOD_TYPE_IT, EC::ITTremor,
     [](EffectsSong &s)
     {
         // On, each nibble is stored one lower, 0x23 as 0x12.
         s.Effect(0, 0, EffectCommand::Tremor, 0x23).PlayRow(0);
         return int64_t(s.Channel(0).tremorParam);
     },
     0x23, 0x12},
    {"FT2TremorArmsTheCounter", MOD_TYPE_XM, EC::FT2Tremor,
     [](EffectsSong &s)
     {
         s.Effect(0, 0, EffectCommand::Tremor, 0x23).PlayRow(0);
         return int64_t(s.Channel(0).tremorCount & 0x80);
     },
     0, 0x80},
    {"LoopCountSurvivesABreak", MOD_TYPE_IT, EC::KeepLoopCountOnBreak,
     [](EffectsSong &s)
     {
         // Channel 2 takes no part in the row, so its count shows whether a break clears other
         // channels' loops.
         s.Channel(2).patternLoopCount = 2;
         s.Effect(0, 0, EffectCommand::PatternBreak, 0).PlayRow(0);
         return int64_t(s.Channel(2).patternLoopCount);
     },
     0, 2},
    {"VolumeColumnVibratoSpeedOnly", MOD_TYPE_IT, EC::VolColVibratoSpeedOnly,
     [](EffectsSong &s)
     {
         s.Volume(0, 0, VolumeCommand::VibratoSpeed, 5).PlayRow(0);
         return int64_t((s.Channel(0).flags & ChannelFlag::Vibrato) != 0);
     },
     1, 0},
    {"FT2KeyOffOnItsTick", MOD_TYPE_XM, EC::FT2KeyOff,
     [](EffectsSong &s)
     {
         s.Effect(0, 0, EffectCommand::KeyOff, 3);
         return FirstTick(s, 0, [&] { return (s.Channel(0).flags & ChannelFlag::KeyOff) != 0; });
     },
     0, 3},
    {"NoExtendedXCommands", MOD_TYPE_IT, EC::NoExtendedXCommands,
     [](EffectsSong &s)
     {
         s.Effect(0, 0, EffectCommand::ExtraFinePortamento, 0x91).PlayRow(0);
         return int64_t((s.Channel(0).flags & ChannelFlag::Surround) != 0);
     },
     1, 0},
    {"EnvelopePositionNeedsSustain", MOD_TYPE_XM, EC::EnvelopePositionNeedsSustain,
     [](EffectsSong &s)
     {
         // No instrument is set, so there is no sustain to meet the flag's condition and the
         // position stays 0.
         s.Effect(0, 0, EffectCommand::EnvelopePosition, 0x10).PlayRow(0);
         return int64_t(s.Channel(0).panningEnvelope.position);
     },
     0x10, 0},
    {"OutOfRangeTransposedNoteDropped", MOD_TYPE_XM, EC::IgnoreOutOfRangeTransposedNotes,
     [](EffectsSong &s)
     {
         // 13 - 2 = 11 lies below the lowest note allowed here. Off, the note triggers and is
         // recorded untransposed.
         s.Channel(0).transpose = -2;
         s.Note(0, 0, 13).PlayRow(0);
         return int64_t(s.Channel(0).lastNote);
     },
     13, 0},
    {"DelayedNoteOffPanningIgnored", MOD_TYPE_IT, EC::DelayedNoteOffPanningIgnored,
     [](EffectsSong &s)
     {
         s.Note(0, 0, Notes::KeyOff).Volume(0, 0, VolumeCommand::Panning, 0);
         s.Effect(0, 0, EffectCommand::S3MExtended, 0xD1).PlayRow(0);
         return int64_t(s.Channel(0).pan);
     },
     0, 128},
    {"FT2VolumeColumnWithNoteDelay", MOD_TYPE_XM, EC::FT2VolColDelay,
     [](EffectsSong &s)
     {
         // Off, four slide steps leave 112; on, a fifth makes it 108.
         s.Channel(0).volume = 128;
         s.Volume(0, 0, VolumeCommand::VolSlideDown, 1).Effect(0, 0, EffectCommand::ModExtended, 0xD2).PlayRow(0);
         return int64_t(s.Channel(0).volume);
     },
     128 - 4 * 4, 128 - 5 * 4},
    {"MostEffectsShareMemory", MOD_TYPE_S3M, EC::SharedEffectMemory,
     [](EffectsSong &s)
     {
         // On, the volume slide's 5 also lands in the portamento memory.
         s.Effect(0, 0, EffectCommand::VolumeSlide, 0x05).PlayRow(0);
         return int64_t(s.Channel(0).portaUpMemory);
     },
     0, 5},
    {"FineVibratoDepth", MOD_TYPE_IT, EC::FineVibratoDepthTimesFour,
     [](EffectsSong &s)
     {
         s.Effect(0, 0, EffectCommand::FineVibrato, 0x13).PlayRow(0);
         return int64_t(s.Channel(0).vibratoDepth);
     },
     3, 12},
    {"JumpRightOfLoopEndsIt", MOD_TYPE_IT, EC::BreakRightOfLoopEndsLoop,
     [](EffectsSong &s)
     {
         // Loop and jump share row 2. Off, the loop goes first and the song stays in order 0; on,
         // the jump to order 1 wins.
         s.Effect(0, 0, EffectCommand::S3MExtended, 0xB0).Effect(2, 0, EffectCommand::S3MExtended, 0xB1);
         s.Effect(2, 1, EffectCommand::PositionJump, 1);
         for (uint32_t row = 0; row < 3; row++)
         {
             s.PlayRow(row);
         }
         return int64_t(s.State().nextOrder);
     },
     0, 1},
    {"JumpOnLoopRowEndsIt", MOD_TYPE_IT, EC::BreakOnLoopRowEndsLoop,
     [](EffectsSong &s)
     {
         // The same rows as above: this flag on its own is enough to let the jump win.
         s.Effect(0, 0, EffectCommand::S3MExtended, 0xB0).Effect(2, 0, EffectCommand::S3MExtended, 0xB1);
         s.Effect(2, 1, EffectCommand::PositionJump, 1);
         for (uint32_t row = 0; row < 3; row++)
         {
             s.PlayRow(row);
         }
         return int64_t(s.State().nextOrder);
     },
     0, 1},
    {"NoRetriggerAfterCut", MOD_TYPE_IT, EC::NoRetriggerAfterCut,
     [](EffectsSong &s)
     {
         PlaybackChannel &chn = s.Channel(0);
         chn.volume = 128;
         // NoteFade with an empty level is how a cut note looks. 0x11 retriggers on each of ticks
         // 1 to 5 and takes one volume step each time, so a full 128 means none happened.
         chn.flags |= ChannelFlag::NoteFade;
         chn.fadeOutLevel = 0;
         s.Effect(0, 0, EffectCommand::Retrigger, 0x11).PlayRow(0);
         return int64_t(chn.volume);
     },
     128 - 5 * 4, 128},
    {"NoRetriggerOfStoppedChannel", MOD_TYPE_IT, EC::NoRetriggerOfStoppedChannel,
     [](EffectsSong &s)
     {
         // Nothing was played, so the channel counts as stopped; the volume tells retriggers as
         // above.
         PlaybackChannel &chn = s.Channel(0);
         chn.volume = 128;
         s.Effect(0, 0, EffectCommand::Retrigger, 0x11).PlayRow(0);
         return int64_t(chn.volume);
     },
     128 - 5 * 4, 128},
    {"PanningOverridesPanSwing", MOD_TYPE_IT, EC::PanningOverridesSurround,
     [](EffectsSong &s)
     {
         s.Channel(0).panSwing = 5;
         s.Effect(0, 0, EffectCommand::SetPanning, 0x80).PlayRow(0);
         return int64_t(s.Channel(0).panSwing);
     },
     5, 0},
    {"NoteOffRecallsDefaultVolume", MOD_TYPE_IT, EC::NoteOffRecallsDefaultVolume,
     [](EffectsSong &s)
     {
         LoudSample(s);
         s.Channel(0).volume = 100;
         s.Note(0, 0, Notes::KeyOff, 1).PlayRow(0);
         return int64_t(s.Channel(0).volume);
     },
     100, 200},
    {"FT2NoteOffFades", MOD_TYPE_XM, EC::FT2NoteOffFade,
     [](EffectsSong &s)
     {
         s.Note(0, 0, Notes::KeyOff).PlayRow(0);
         return int64_t((s.Channel(0).flags & ChannelFlag::NoteFade) != 0);
     },
     0, 1},
    {"DelayWithoutNoteRetriggers", MOD_TYPE_XM, EC::DelayWithoutNoteRetriggersEnvelopes,
     [](EffectsSong &s)
     {
         // The cell has no note; the flag lets the delay play the channel's previous one again,
         // here 50.
         s.Channel(0).note = 50;
         s.Effect(0, 0, EffectCommand::ModExtended, 0xD2).PlayRow(0);
         return int64_t(s.Channel(0).lastNote);
     },
     0, 50},
    {"LoneInstrumentRetriggersTheNote", MOD_TYPE_IT, EC::RetriggerEnvelopesOnInstrumentChange,
     [](EffectsSong &s)
     {
         LoudSample(s);
         // On, instrument 1 alone is enough to trigger the channel's earlier note 50.
         s.Channel(0).note = 50;
         s.Note(0, 0, Notes::None, 1).PlayRow(0);
         return int64_t(s.Channel(0).lastNote);
     },
     0, 50},
};

INSTANTIATE_TEST_SUITE_P(Engine, EffectFlag, ::testing::ValuesIn(kCases), CaseName);
} // namespace
