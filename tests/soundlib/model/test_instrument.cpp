/*
 * Covers the life of an instrument's settings: the defaults of a new one, clamping of out-of-range
 * values, transposition of the note map, and conversion between module formats. These operations
 * change the instrument in place, so a test that needs several results from one starting state
 * copies it first. The envelopes belong to the instrument and are clamped and converted along with
 * it.
 */
#include "soundlib/model/Instrument.h"

#include <gtest/gtest.h>

TEST(Instrument, NewInstrumentMapsEveryNoteToItsSample)
{
    const Instrument instrument(3);
    for (std::size_t i = 0; i < Instrument::NoteCount; i++)
    {
        EXPECT_EQ(instrument.m_SampleMap[i], 3);
        // Notes count from 1 while the array counts from 0, so an unchanged map holds index plus
        // one: entry 0 is note 1.
        EXPECT_EQ(instrument.m_NoteMap[i], i + 1);
    }
    EXPECT_EQ(instrument.m_FadeOut, 256u);
    EXPECT_EQ(instrument.m_GlobalVolume, 64u);
    EXPECT_EQ(instrument.m_Panning, 128u);
    // Mode 5 is also the value that clamping puts in place of an unknown mode.
    EXPECT_EQ(instrument.m_ResamplingMode, 5);
    // 255 is also what the filter mode returns to when an instrument is converted from the native
    // format to IT.
    EXPECT_EQ(instrument.m_FilterMode, 255);
    EXPECT_EQ(instrument.m_PitchPanCentre, 60);
    EXPECT_EQ(instrument.m_MidiPitchWheelDepth, 2);
    EXPECT_EQ(instrument.m_PluginVolumeHandling, 2);
    EXPECT_EQ(instrument.m_MidiDrumKey, 0);
    EXPECT_TRUE(instrument.m_VolumeEnvelope.empty());
    EXPECT_EQ(instrument.m_VolumeEnvelope.m_ReleaseNode, Envelope::NoReleaseNode);
    // The whole map names sample 3, yet the result is a set and lists it once.
    EXPECT_EQ(instrument.ReferencedSamples(), (std::set<uint16_t>{3}));
}

TEST(Instrument, ReferencedSamplesAreDistinctAndSkipEmptyEntries)
{
    // Sample 0 in the map means that no sample is assigned. Of the three entries set below two
    // name sample 9, so the result has two members and no 0.
    Instrument instrument(0);
    instrument.m_SampleMap[0] = 9;
    instrument.m_SampleMap[5] = 2;
    instrument.m_SampleMap[6] = 9;
    EXPECT_EQ(instrument.ReferencedSamples(), (std::set<uint16_t>{2, 9}));
}

TEST(Instrument, ClampValuesBringsFieldsIntoRange)
{
    // Two rules are at work. Quantities move to the nearest bound, as panning 300 becomes 256 and
    // separation -100 becomes -32, while selectors fall back to a default, as note action 7
    // becomes 0 and resampling mode 9 becomes 5.
    Instrument instrument;
    instrument.m_FadeOut = 0x20000;
    instrument.m_GlobalVolume = 100;
    instrument.m_Panning = 300;
    instrument.m_MidiBank = 0x5000;
    instrument.m_MidiProgram = 200;
    instrument.m_MidiChannel = 40;
    instrument.m_NewNoteAction = 7;
    instrument.m_DuplicateCheckType = 5;
    instrument.m_DuplicateCheckAction = 3;
    instrument.m_PanningRandomVariation = 99;
    instrument.m_VolumeRandomVariation = 101;
    instrument.m_PitchPanSeparation = -100;
    instrument.m_CutoffRandomVariation = 65;
    instrument.m_ResamplingMode = 9;
    // Valid notes run from 1 to 120. An entry outside that range returns to its own note, so entry
    // 0 becomes 1 and entry 1 becomes 2 instead of 120; entry 2 sits on the upper bound and keeps
    // 120.
    instrument.m_NoteMap[0] = 0;
    instrument.m_NoteMap[1] = 121;
    instrument.m_NoteMap[2] = 120;
    // The first envelope point must lie at tick 0 and values end at 64, so both halves of this
    // point are corrected.
    instrument.m_PanningEnvelope.assign({{3, 80}});
    instrument.ClampValues();

    EXPECT_EQ(instrument.m_FadeOut, 0x10000u);
    EXPECT_EQ(instrument.m_GlobalVolume, 64u);
    EXPECT_EQ(instrument.m_Panning, 256u);
    EXPECT_EQ(instrument.m_MidiBank, 0x4000);
    EXPECT_EQ(instrument.m_MidiProgram, 128);
    EXPECT_EQ(instrument.m_MidiChannel, 17);
    EXPECT_EQ(instrument.m_NewNoteAction, 0);
    EXPECT_EQ(instrument.m_DuplicateCheckType, 0);
    EXPECT_EQ(instrument.m_DuplicateCheckAction, 0);
    EXPECT_EQ(instrument.m_PanningRandomVariation, 64);
    EXPECT_EQ(instrument.m_VolumeRandomVariation, 100);
    EXPECT_EQ(instrument.m_PitchPanSeparation, -32);
    EXPECT_EQ(instrument.m_CutoffRandomVariation, 64);
    EXPECT_EQ(instrument.m_ResamplingMode, 5);
    EXPECT_EQ(instrument.m_NoteMap[0], 1);
    EXPECT_EQ(instrument.m_NoteMap[1], 2);
    EXPECT_EQ(instrument.m_NoteMap[2], 120);
    EXPECT_EQ(instrument.m_PanningEnvelope[0], (EnvelopePoint{0, 64}));
}

TEST(Instrument, NoteMapTransposition)
{
    Instrument instrument;
    // The shift of 24 comes before the clamp: 24 gives 0 and is raised to 1, 25 gives 1, 144 gives
    // exactly 120, and 145 gives 121 and is lowered to 120. Clamping first would turn 144 into 96.
    instrument.m_NoteMap[0] = 24;
    instrument.m_NoteMap[1] = 25;
    instrument.m_NoteMap[2] = 144;
    instrument.m_NoteMap[3] = 145;
    instrument.TransposeNoteMapDown();
    EXPECT_EQ(instrument.m_NoteMap[0], 1);
    EXPECT_EQ(instrument.m_NoteMap[1], 1);
    EXPECT_EQ(instrument.m_NoteMap[2], 120);
    EXPECT_EQ(instrument.m_NoteMap[3], 120);
    EXPECT_EQ(instrument.m_NoteMap[40], 41 - 24);

    Instrument up;
    // Entry 10 holds 11, and 11 - 24 is -13, so the sum has to be formed in a signed type; wrapped
    // around, it would end at the upper bound instead of 1.
    up.Transpose(-24);
    EXPECT_EQ(up.m_NoteMap[10], 1);
    EXPECT_EQ(up.m_NoteMap[50], 51 - 24);
    // Works on the already shifted map: entry 50 holds 27, and 127 is cut to 120. Cut values are
    // lost, so transposing back does not restore the map.
    up.Transpose(100);
    EXPECT_EQ(up.m_NoteMap[50], 120);
}

TEST(Instrument, ConvertToXMDropsWhatXMCannotStore)
{
    Instrument instrument;
    instrument.m_NoteMap[5] = 100;
    instrument.m_Flags = InstrumentFlag::Panning;
    // Of these flags only Loop outlives the conversion, which leaves the pitch envelope switched
    // off.
    instrument.m_PitchEnvelope.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Filter | EnvelopeFlag::Loop;
    // The top bit is cleared and the cutoff value 50 in the lower bits is kept.
    instrument.m_FilterCutoff = 0x80 | 50;
    instrument.m_NewNoteAction = 2;
    instrument.m_MidiChannel = 17;
    instrument.m_GlobalVolume = 32;
    instrument.m_FadeOut = 0x9000;
    instrument.m_VolumeRamping = 40;

    struct DepthCase
    {
        int8_t before;
        int8_t after;
    };
    // The depth loses its sign and is capped at 36. -128 has no positive counterpart in int8_t and
    // becomes 0. Every case converts its own copy, because the conversion overwrites the depth.
    for (const DepthCase &c : {DepthCase{-5, 5}, DepthCase{-128, 0}, DepthCase{60, 36}, DepthCase{12, 12}})
    {
        Instrument copy = instrument;
        copy.m_MidiPitchWheelDepth = c.before;
        copy.ConvertForType(MOD_TYPE_IT, MOD_TYPE_XM);
        EXPECT_EQ(copy.m_MidiPitchWheelDepth, c.after) << int(c.before);
    }

    instrument.ConvertForType(MOD_TYPE_IT, MOD_TYPE_XM);
    EXPECT_EQ(instrument.m_NoteMap[5], 6);
    EXPECT_EQ(instrument.m_Flags, 0);
    EXPECT_EQ(instrument.m_PitchEnvelope.m_Flags, EnvelopeFlag::Loop);
    EXPECT_EQ(instrument.m_FilterCutoff, 50);
    EXPECT_EQ(instrument.m_NewNoteAction, 0);
    // 17 lies beyond the sixteen MIDI channels and goes back to 1, not to the nearest channel.
    EXPECT_EQ(instrument.m_MidiChannel, 1);
    // The global volume is reset to full, not carried over, while the fade-out below is cut to its
    // maximum.
    EXPECT_EQ(instrument.m_GlobalVolume, 64u);
    EXPECT_EQ(instrument.m_FadeOut, 0x7FFFu);
    EXPECT_EQ(instrument.m_VolumeRamping, 0);
}

TEST(Instrument, ConvertFromXMGivesAnEnvelopeThatEndsAtNoteOff)
{
    Instrument instrument;
    instrument.m_FadeOut = 20000;
    // With the volume envelope off, conversion builds one that holds 64 on the sustained point 0
    // until note-off and then reaches 0 at tick 1.
    instrument.ConvertForType(MOD_TYPE_XM, MOD_TYPE_IT);
    const Envelope &volume = instrument.m_VolumeEnvelope;
    // ASSERT stops the test here, since the lines below index points that might not exist.
    ASSERT_EQ(volume.size(), 2u);
    EXPECT_EQ(volume[0], (EnvelopePoint{0, 64}));
    EXPECT_EQ(volume[1], (EnvelopePoint{1, 0}));
    EXPECT_EQ(volume.m_Flags, EnvelopeFlag::On | EnvelopeFlag::Sustain);
    EXPECT_EQ(volume.m_SustainStart, 0);
    EXPECT_EQ(volume.m_SustainEnd, 0);
    EXPECT_EQ(instrument.m_FadeOut, 8192u);

    // An XM envelope that is on is converted, not replaced.
    Instrument looped;
    looped.m_VolumeEnvelope.assign({{0, 0}, {10, 32}, {20, 64}});
    looped.m_VolumeEnvelope.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Loop;
    // The loop ends on point 2 at tick 20. Conversion puts a point at tick 19, just ahead of that
    // end, so three points become four.
    looped.m_VolumeEnvelope.m_LoopEnd = 2;
    looped.ConvertForType(MOD_TYPE_XM, MOD_TYPE_IT);
    ASSERT_EQ(looped.m_VolumeEnvelope.size(), 4u);
    EXPECT_EQ(looped.m_VolumeEnvelope[2].m_Tick, 19);
}

TEST(Instrument, OnlyTheNativeFormatKeepsTuningAndExtendedSettings)
{
    Instrument instrument;
    instrument.m_PitchTempoLock = 1250000;
    instrument.m_FilterMode = 1;
    instrument.m_ResonanceRandomVariation = 10;
    instrument.m_VolumeEnvelope.m_ReleaseNode = 0;
    // The points are assigned after the release node is set; the node is still expected to be 0
    // further down, so assign must leave it alone.
    instrument.m_VolumeEnvelope.assign({{0, 64}});

    Instrument native = instrument;
    // The values survive although the source type is IT, so it is the target type that decides
    // what is dropped.
    native.ConvertForType(MOD_TYPE_IT, MOD_TYPE_NATIVE);
    EXPECT_EQ(native.m_PitchTempoLock, 1250000u);
    EXPECT_EQ(native.m_FilterMode, 1);
    EXPECT_EQ(native.m_VolumeEnvelope.m_ReleaseNode, 0);

    instrument.ConvertForType(MOD_TYPE_NATIVE, MOD_TYPE_IT);
    EXPECT_EQ(instrument.m_PitchTempoLock, 0u);
    EXPECT_EQ(instrument.m_FilterMode, 255);
    EXPECT_EQ(instrument.m_ResonanceRandomVariation, 0);
    EXPECT_EQ(instrument.m_VolumeEnvelope.m_ReleaseNode, Envelope::NoReleaseNode);
}

TEST(Instrument, GetEnvelopeByKind)
{
    Instrument instrument;
    EXPECT_EQ(&instrument.GetEnvelope(0), &instrument.m_VolumeEnvelope);
    EXPECT_EQ(&instrument.GetEnvelope(1), &instrument.m_PanningEnvelope);
    EXPECT_EQ(&instrument.GetEnvelope(2), &instrument.m_PitchEnvelope);
    // A kind outside 0 to 2 yields the volume envelope, so the returned reference is valid for
    // this input too.
    EXPECT_EQ(&instrument.GetEnvelope(7), &instrument.m_VolumeEnvelope);
}
