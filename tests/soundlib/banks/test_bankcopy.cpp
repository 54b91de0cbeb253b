// Bank instruments in songs: sample slots and twins, drum note maps, names, envelopes, stereo pairs, and a
// SoundFont imported through the instrument import and played.

#include "common/FileStreams.h"
#include "soundlib/banks/SoundBank.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/Instrument.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/banks/BankBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace BankBuilder;

namespace
{

// Equal frames let a test tell from frame 0 which wave landed in a slot. The parentheses matter:
// braces would list two elements instead of filling.
std::vector<int16_t> Constant(std::size_t frames, int16_t value)
{
    return std::vector<int16_t>(frames, value);
}

// A bank read from a file on disk, so that it can fetch its waves.
struct OpenBank
{
    explicit OpenBank(const FileBytes &bytes, const zik::ustring &extension = u"sf2") : file(bytes, extension)
    {
        opened = bank.OpenFile(file.Path());
    }
    // Declared before the bank, so the file is created first and destroyed last.
    BankFile file;
    SoundBank bank;
    // Kept as a flag because a constructor cannot hand back a result; the tests assert it before
    // they touch the bank.
    bool opened = false;
};

// Copies the points into a vector so that they compare with an expected list in one step.
std::vector<EnvelopePoint> Points(const Envelope &envelope)
{
    return std::vector<EnvelopePoint>(envelope.begin(), envelope.end());
}

const int32_t kSecond = 0; // a DLS time of 1 s in time cents
// As time cents this is -16384, or 2^(-16384 / 1200), roughly 0.00008 s: no time at all.
const int32_t kNone = -(1 << 30);

} // namespace

// Wave i holds the constant i * 100 and sounds on key i alone, so a key's first frame names the
// wave it got. With 40 regions for 32 slots, the surplus has to end in the last slot.
TEST(BankCopy, FortyRegionsFillThirtyTwoSlots)
{
    std::vector<Sf2Sample> samples;
    Sf2Instrument instrument{"many", {}};
    for (int i = 0; i < 40; i++)
    {
        samples.push_back({"w" + std::to_string(i), Constant(100, int16_t(i * 100))});
        // Low and high key are the same: for i = 5 the range is 0x0505.
        instrument.zones.push_back({{43, i | (i << 8)}, {53, i}});
    }
    OpenBank open(Sf2({{"Many", 0, 0, {{{41, 0}}}}}, {instrument}, samples));
    ASSERT_TRUE(open.opened);
    SongBuilder song(MOD_TYPE_IT);
    ASSERT_TRUE(open.bank.CopyInstrumentToSong(song.Song(), 1, 0, 0));
    const Instrument &ins = *song->m_Instruments[1];
    const std::set<uint16_t> used = ins.ReferencedSamples();
    EXPECT_EQ(used.size(), 32u);
    // Key 31 belongs to the 32nd region, the last to get a slot of its own; keys 32 to 39 must
    // fall back on that slot.
    const uint16_t last = ins.m_SampleMap[31];
    for (int key = 32; key < 40; key++)
        EXPECT_EQ(ins.m_SampleMap[key], last) << key;
    EXPECT_EQ(song->m_Samples[last].GetSample16()[0], 3900) << "the last slot ends with the 40th wave";
    EXPECT_EQ(ins.m_SampleMap[100], ins.m_SampleMap[0]) << "the first region takes every key the others leave";
    // Below the limit the waves stay where they belong: key 5 plays wave 5, which is 5 * 100.
    EXPECT_EQ(song->m_Samples[ins.m_SampleMap[5]].GetSample16()[0], 500);
    // The song's notes are 0 to 119, so the entry after them stays without a sample.
    EXPECT_EQ(ins.m_SampleMap[120], 0);
}

// Zones one and two split the keyboard at 60/61 over the same wave and must share its slot. Zone
// three covers the keys of the first with another wave but the same centre pan, so it neither
// takes a slot nor turns the first into stereo.
TEST(BankCopy, TwinsShareASlot)
{
    const Sf2Instrument instrument{"twins",
                                   {{{43, 0x3C00}, {53, 0}}, {{43, 0x7F3D}, {53, 0}}, {{43, 0x3C00}, {53, 1}}}};
    OpenBank open(
        Sf2({{"Twins", 0, 0, {{{41, 0}}}}}, {instrument}, {{"a", Constant(100, 100)}, {"b", Constant(100, 200)}}));
    ASSERT_TRUE(open.opened);
    SongBuilder song(MOD_TYPE_IT);
    ASSERT_TRUE(open.bank.CopyInstrumentToSong(song.Song(), 1, 0, 0));
    const Instrument &ins = *song->m_Instruments[1];
    EXPECT_EQ(ins.ReferencedSamples().size(), 1u);
    EXPECT_FALSE(song->m_Samples[ins.m_SampleMap[0]].m_Flags & SampleFlag::Stereo) << "centred twins stay mono";
}

// Both kits have one region on key 36 (0x24) and differ in generator 56, whose 0 stops the pitch
// from following the key. The copy has to express the drum's pitch through the note map in IT and
// through the sample in XM.
TEST(BankCopy, DrumRegionNoteMapAndTranspose)
{
    const Sf2Instrument kick{"kick", {{{43, 0x2424}, {53, 0}}}};
    const Sf2Instrument fixed{"fixed", {{{43, 0x2424}, {56, 0}, {53, 0}}}};
    const std::vector<Sf2Preset> presets = {{"Kit", 0, 128, {{{41, 0}}}}, {"Fixed", 1, 128, {{{41, 1}}}}};
    OpenBank open(Sf2(presets, {kick, fixed}, {{"k", Constant(200, 1000), 44100}}));
    ASSERT_TRUE(open.opened);

    SongBuilder it(MOD_TYPE_IT);
    ASSERT_TRUE(open.bank.CopyInstrumentToSong(it.Song(), 1, 0, 0));
    ASSERT_TRUE(open.bank.CopyInstrumentToSong(it.Song(), 2, 1, 0));
    for (int note = 0; note < 120; note++)
    {
        // Notes count from 1, so key 36 is note 37: whichever key is struck, the drum sounds at
        // its own pitch.
        EXPECT_EQ(it->m_Instruments[1]->m_NoteMap[note], 37) << note;
        // With no key tracking the wave plays at its recorded pitch on key 36 too, and that is
        // note 61, the C-5 of the sample.
        EXPECT_EQ(it->m_Instruments[2]->m_NoteMap[note], 61) << note;
    }
    EXPECT_EQ(it->m_Samples[it->m_Instruments[1]->m_SampleMap[60]].m_C5Rate, 44100u);
    EXPECT_EQ(it->m_Instruments[1]->m_MidiChannel, 10);

    // In XM the note map must stay the identity, so the 24 semitones go into transpose and
    // finetune: 44100 / 4 = 11025 Hz.
    SongBuilder xm(MOD_TYPE_XM);
    ASSERT_TRUE(open.bank.CopyInstrumentToSong(xm.Song(), 1, 0, 0));
    const Instrument &ins = *xm->m_Instruments[1];
    for (int note = 0; note < 120; note++)
        EXPECT_EQ(ins.m_NoteMap[note], note + 1);
    const Sample &sample = xm->m_Samples[ins.m_SampleMap[60]];
    // Key 36 is two octaves below C-5: the sample plays a quarter of its rate there.
    EXPECT_NEAR(Sample::PitchOffsetToRate(sample.m_Transpose, sample.m_Finetune), 44100 / 4, 20);
}

TEST(BankCopy, DrumNamesAndEnvelopes)
{
    DlsInstrument kit;
    kit.bank = BankInstrument::DrumKit;
    // The trailing blanks must be gone in the copied name.
    kit.name = "Standard  ";
    // The single key 38 is what supplies the drum name in front of the kit name.
    kit.regions = {Keys(38, 38)};
    OpenBank open(Dls({kit}, {Wave(Constant(64, 500))}), u"dls");
    ASSERT_TRUE(open.opened);

    for (const TempoMode mode : {TempoMode::Classic, TempoMode::Modern})
    {
        SongBuilder song(MOD_TYPE_IT);
        song->m_TempoMode = mode;
        // Four rows of six ticks make 24 ticks a beat, which at tempo 125 is 125 * 24 / 60 = 50
        // ticks a second. Classic tempo gives the same 125 * 2 / 5, so one expected envelope
        // serves both modes.
        song->m_DefaultRowsPerBeat = 4;
        song->m_DefaultSpeed = 6;
        ASSERT_TRUE(open.bank.CopyInstrumentToSong(song.Song(), 1, 0, 0));
        const Instrument &ins = *song->m_Instruments[1];
        EXPECT_STREQ(ins.m_Name, "Acoustic Snare (Standard)");
        const std::vector<EnvelopePoint> expected = {{0, 64}, {5, 64}, {10, 32}, {20, 0}};
        EXPECT_EQ(Points(ins.m_VolumeEnvelope), expected);
        EXPECT_TRUE(ins.m_VolumeEnvelope.m_Flags & EnvelopeFlag::On);
        EXPECT_FALSE(ins.m_VolumeEnvelope.m_Flags & EnvelopeFlag::Sustain) << "drums play through";
    }
}

// Each case gives a melodic instrument its articulation and checks the song envelope made from it.
// The first point holds the note at full sustain (1000 * 65536) and the points after it are the
// release.
TEST(BankCopy, MelodicEnvelopes)
{
    const struct
    {
        const char *what;
        std::vector<DlsConnection> connections;
        // Tick and value. The one second release falls fast at first and reaches 0 at tick 50, so
        // 50 ticks stand for the second.
        std::vector<EnvelopePoint> points;
        uint32_t fadeOut;
    } cases[] = {
        {"no times, full sustain",
         {{0x206, kNone}, {0x207, kNone}, {0x209, kNone}, {0x20A, 1000 * 65536}},
         {{0, 64}, {1, 0}},
         1024},
        {"one second of release",
         {{0x206, kNone}, {0x207, kNone}, {0x209, kSecond}, {0x20A, 1000 * 65536}},
         {{0, 64}, {4, 25}, {7, 13}, {10, 7}, {12, 4}, {50, 0}},
         655},
    };
    for (const auto &c : cases)
    {
        DlsInstrument piano;
        piano.regions = {DlsRegion{}};
        piano.articulation = Articulation(c.connections);
        OpenBank open(Dls({piano}, {Wave(Constant(64, 500))}), u"dls");
        ASSERT_TRUE(open.opened);
        SongBuilder song(MOD_TYPE_IT);
        ASSERT_TRUE(open.bank.CopyInstrumentToSong(song.Song(), 1, 0, 0));
        const Instrument &ins = *song->m_Instruments[1];
        EXPECT_EQ(Points(ins.m_VolumeEnvelope), c.points) << c.what;
        // The sustain sits on point 0, so a held note stays at 64 and the release points run after
        // the key is let go.
        EXPECT_TRUE(ins.m_VolumeEnvelope.m_Flags & EnvelopeFlag::Sustain) << c.what;
        EXPECT_EQ(ins.m_VolumeEnvelope.m_SustainStart, 0) << c.what;
        EXPECT_EQ(ins.m_FadeOut, c.fadeOut) << c.what;
    }
}

// One bad wave must not fail the whole copy: the instrument arrives, and its slot is assigned but
// has no data.
TEST(BankCopy, UnreadableWaveLeavesAnUnusableSlot)
{
    DlsInstrument piano;
    piano.regions = {DlsRegion{}};
    OpenBank open(Dls({piano}, {Wave(Constant(64, 500), 22050, 0x9999)}), u"dls");
    ASSERT_TRUE(open.opened);
    SongBuilder song(MOD_TYPE_IT);
    ASSERT_TRUE(open.bank.CopyInstrumentToSong(song.Song(), 1, 0, 0));
    const uint16_t slot = song->m_Instruments[1]->m_SampleMap[60];
    // Slot 0 means no sample, and the check below would then pass without proving anything.
    ASSERT_NE(slot, 0);
    EXPECT_FALSE(song->m_Samples[slot].HasData());
}

// Two zones on the same keys with opposite pans merge into one interleaved sample. Pan runs from
// -500 (left) to 500 (right), and the pans alone pair them here: both samples keep the default
// type of a mono sample.
TEST(BankCopy, HardPannedTwinsBecomeOneStereoSample)
{
    const Sf2Instrument pair{"pair", {{{43, 0x7F00}, {17, -500}, {53, 0}}, {{43, 0x7F00}, {17, 500}, {53, 1}}}};
    OpenBank sf2(Sf2({{"Pair", 0, 0, {{{41, 0}}}}}, {pair}, {{"L", Constant(100, 1000)}, {"R", Constant(100, -1000)}}));
    ASSERT_TRUE(sf2.opened);
    SongBuilder song(MOD_TYPE_IT);
    ASSERT_TRUE(sf2.bank.CopyInstrumentToSong(song.Song(), 1, 0, 0));
    const Sample &stereo = song->m_Samples[song->m_Instruments[1]->m_SampleMap[60]];
    ASSERT_TRUE(stereo.m_Flags & SampleFlag::Stereo);
    EXPECT_EQ(stereo.GetSample16()[0], 1000);
    EXPECT_EQ(stereo.GetSample16()[1], -1000);

    // DLS waves pair through their data chunk; both regions share the instrument's hard pan.
    DlsInstrument piano;
    piano.regions = {Keys(0, 127, 0), Keys(0, 127, 1)};
    // The scale equals -1000 * 65536, twice the -500 * 65536 that lands halfway to the left, so it
    // is hard left.
    piano.articulation = Articulation({{0x004, -128 * 512000}});
    OpenBank dls(Dls({piano}, {Wave(Constant(64, 700)), Wave(Constant(64, -700))}), u"dls");
    ASSERT_TRUE(dls.opened);
    SongBuilder other(MOD_TYPE_IT);
    ASSERT_TRUE(dls.bank.CopyInstrumentToSong(other.Song(), 1, 0, 0));
    const Sample &paired = other->m_Samples[other->m_Instruments[1]->m_SampleMap[60]];
    ASSERT_TRUE(paired.m_Flags & SampleFlag::Stereo);
    // The channels come out in the other order here: the second wave is on the left.
    EXPECT_EQ(paired.GetSample16()[0], -700);
    EXPECT_EQ(paired.GetSample16()[1], 700);
}

TEST(BankCopy, MidiInstrumentsFromABank)
{
    // Zone one has no generator 53, which makes it the global zone. Preset generator 41 indexes
    // the list passed to Sf2, so 0 is drums and 1 is lead.
    const Sf2Instrument drums{"drums", {{{43, 0x7F00}, {54, 0}}, {{43, 0x2626}, {53, 0}}}};
    const Sf2Instrument lead{"lead", {{{53, 0}}}};
    const std::vector<Sf2Preset> presets = {{"Lead", 5, 0, {{{41, 1}}}}, {"Standard", 0, 128, {{{41, 0}}}}};
    OpenBank open(Sf2(presets, {drums, lead}, {{"s", Constant(100, 900)}}));
    ASSERT_TRUE(open.opened);

    SongBuilder song(MOD_TYPE_IT);
    Instrument *snare = song->CreateInstrumentSlot(1);
    snare->m_MidiDrumKey = 38;
    snare->m_MidiBank = 1;
    Instrument *melodic = song->CreateInstrumentSlot(2);
    // Stored one higher than in the bank: 6 stands for preset 5, "Lead".
    melodic->m_MidiProgram = 6;
    song->m_NumInstruments = 2;

    ASSERT_TRUE(open.bank.LoadMidiInstrument(song.Song(), 1, true));
    const Instrument &kit = *song->m_Instruments[1];
    // Just the drum's name is expected, without the kit name that DrumNamesAndEnvelopes sees
    // appended.
    EXPECT_STREQ(kit.m_Name, "Acoustic Snare");
    // The kit's global zone spans every key but plays nothing; the snare zone is the one that sounds.
    EXPECT_TRUE(song->m_Samples[kit.m_SampleMap[38]].HasData());
    ASSERT_TRUE(open.bank.LoadMidiInstrument(song.Song(), 2, false));
    EXPECT_STREQ(song->m_Instruments[2]->m_Name, "Lead");
    EXPECT_EQ(song->m_Instruments[2]->m_MidiProgram, 6);
    EXPECT_FALSE(open.bank.LoadMidiInstrument(song.Song(), 3, false)) << "no instrument in the slot";
}

// Runs the whole path from file to mixer: import the font as an instrument, play one note and
// measure its frequency.
TEST(BankCopy, SoundFontImportsAndPlaysAtItsRate)
{
    std::vector<int16_t> square(4000);
    // 50 frames of each sign make a period of 100. The 4000 frames hold exactly 40 periods, so the
    // loop joins without a shift in phase.
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 50) % 2 ? 12000 : -12000;
    Sf2Sample wave{"square", square, 32000, 60};
    wave.loopStart = 0;
    wave.loopEnd = 4000;
    const Sf2Instrument instrument{"synth", {{{54, 1}, {53, 0}}}};
    BankFile file(Sf2({{"Synth", 0, 0, {{{41, 0}}}}}, {instrument}, {wave}));

    SongBuilder song(MOD_TYPE_IT, 1);
    song.Pattern(0, 64).Orders({0}).Note(0, 0, 0, 61, 1);
    zik::FileSource source{zik::FilePath(file.Path())};
    zik::FileCursor cursor = zik::MakeFileCursor(source);
    ASSERT_TRUE(song->ImportInstrumentFile(1, cursor, false));
    const Instrument &ins = *song->m_Instruments[1];
    EXPECT_STREQ(ins.m_Name, "Synth");
    const Sample &sample = song->m_Samples[ins.m_SampleMap[60]];
    ASSERT_TRUE(sample.HasData());
    EXPECT_EQ(ins.m_NoteMap[60], 61);
    EXPECT_EQ(sample.PlaybackRate(MOD_TYPE_IT), 32000u);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::Loop);

    // C-5 plays the wave at its own rate: a square of 100 frames a period at 32 kHz is 320 Hz.
    struct Capture final : IAudioReadTarget
    {
        std::vector<int32_t> left;
        // Does nothing, so samples delivered as float would leave the capture empty and the
        // frequency check would fail.
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
        {
            // The frames are interleaved; stepping by the channel count picks the left one.
            for (uint32_t i = 0; i < frames; i++)
                left.push_back(buffer[i * channels]);
        }
    } capture;
    MixerSettings settings = song->m_MixerSettings;
    // Fixes the rate on which the frame counts below depend.
    settings.mixRate = 48000;
    song->ApplyMixerSettings(settings);
    song->ResetPlayState();
    AudioSourceNone input;
    // 9600 frames are 0.2 s at 48 kHz; the second half is what gets measured.
    song->Read(9600, capture, input);
    int crossings = 0;
    // Leaves out the first 0.1 s, where the note starts. A period crosses zero twice, so 320 Hz
    // gives 64 crossings in the remaining 0.1 s, and the tolerance of 20 Hz allows about four
    // either way.
    for (std::size_t i = 4801; i < capture.left.size(); i++)
        crossings += (capture.left[i - 1] < 0) != (capture.left[i] < 0);
    EXPECT_NEAR(crossings / 2.0 / 0.1, 320.0, 20.0);
}
