// Songs built in memory, saved as IT or native files and read back: every field the format stores comes back.

#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Tuning.h"
#include "soundlib/model/TuningCollection.h"
#include "soundlib/formats/ITPatterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

namespace
{

// Builds songs in memory, writes each one to a string stream through SaveIT, loads the bytes into
// a fresh CSoundFile and compares the two objects. The Fill helpers give fields distinct values
// derived from a seed, so a dropped or swapped field shows up as a mismatch, and the ExpectSame
// helpers walk the same fields in reverse. ExpectSameSong covers what both formats must keep; the
// native test adds its own checks for the rest. A new stored field therefore needs a value on the
// filling side and a check on the comparing side. The later tests build small songs by hand to
// vary what precedes the extension blocks in the file.
constexpr CHANNELINDEX kChannels = 70;

// Times rise strictly and values stay within 0 to 64: with seed 1, point 3 lies at tick 24 with
// value 16. At least four points are needed, since the sustain end is index 3 and the loop end is
// computed as points - 2.
void FillEnvelope(Envelope &envelope, std::size_t points, uint8_t seed)
{
    envelope.clear();
    for (std::size_t i = 0; i < points; i++)
        envelope.push_back({static_cast<uint16_t>(i * (7 + seed)), static_cast<uint8_t>((i * 5 + seed) % 65)});
    // This assigns the whole flag set, so extra flags for one envelope have to be added after the
    // call.
    envelope.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Loop | EnvelopeFlag::Sustain | EnvelopeFlag::Carry;
    envelope.m_LoopStart = 1;
    envelope.m_LoopEnd = static_cast<uint8_t>(points - 2);
    envelope.m_SustainStart = 2;
    envelope.m_SustainEnd = 3;
}

// The seed separates the two instruments of a song, for example global volume 41 against 42. The
// native flag adds data that is only expected back from the native format.
void FillInstrument(Instrument &instrument, uint8_t seed, bool native)
{
    // The multiples of 32 here and of 4 for the panning survive storage in coarser steps: seed 1
    // gives 352, which is 11 steps of 32, and 84, which is 21 steps of 4.
    instrument.m_FadeOut = 32u * (10 + seed);
    instrument.m_GlobalVolume = 40 + seed;
    instrument.m_Panning = 4u * (20 + seed);
    instrument.m_Flags = InstrumentFlag::Panning;
    instrument.m_VolumeRamping = 100 + seed;
    instrument.m_ResamplingMode = 2;
    instrument.m_NewNoteAction = 2;
    instrument.m_DuplicateCheckType = 1;
    instrument.m_DuplicateCheckAction = 2;
    instrument.m_PanningRandomVariation = 10;
    instrument.m_VolumeRandomVariation = 20;
    // In the IT layout the top bit marks the value as in use and the low seven bits hold it, so
    // this is cutoff 100, switched on. The resonance below follows the same scheme.
    instrument.m_FilterCutoff = 0x80 | 100;
    instrument.m_FilterResonance = 0x80 | 20;
    instrument.m_CutoffRandomVariation = 5;
    instrument.m_ResonanceRandomVariation = 6;
    instrument.m_FilterMode = 1;
    instrument.m_PitchPanSeparation = -12;
    instrument.m_PitchPanCentre = 48;
    instrument.m_MidiBank = 300;
    instrument.m_MidiProgram = 17;
    instrument.m_MidiChannel = 3;
    instrument.m_MidiPitchWheelDepth = 12;
    instrument.m_MixPlugin = 2;
    instrument.m_PluginVelocityHandling = 1;
    instrument.m_PluginVolumeHandling = 0;
    // Set and compared for both formats, so an IT file has to bring this back unrounded, unlike
    // the song's default tempo.
    instrument.m_PitchTempoLock = 1255000;
    // An IT envelope has room for 25 points. 20 stays within that, while 30 makes the native
    // format prove that it keeps the points beyond it.
    const std::size_t points = native ? 30 : 20;
    FillEnvelope(instrument.m_VolumeEnvelope, points, seed);
    // The three envelopes differ in length and seed, 30, 29 and 28 points in the native case, so
    // envelopes read back in the wrong order can't compare equal.
    FillEnvelope(instrument.m_PanningEnvelope, points - 1, uint8_t(seed + 1));
    FillEnvelope(instrument.m_PitchEnvelope, points - 2, uint8_t(seed + 2));
    // Must follow FillEnvelope, which overwrites the flags.
    instrument.m_PitchEnvelope.m_Flags |= EnvelopeFlag::Filter;
    if (native)
    {
        // Both nodes are valid indices into envelopes of 30 and 28 points. In the IT case the
        // fields stay as they were, and the comparison still requires them to match.
        instrument.m_VolumeEnvelope.m_ReleaseNode = 4;
        instrument.m_PitchEnvelope.m_ReleaseNode = 5;
    }
    for (std::size_t note = 0; note < 120; note++)
    {
        // Notes are numbered from 1, and the shifted map wraps inside 1 to 120: with seed 1, entry
        // 118 gives 120 and entry 119 gives 1.
        instrument.m_NoteMap[note] = static_cast<uint8_t>(1 + (note + seed) % 120);
        // Alternates between samples 1 and 2, the two slots that BuildSong fills.
        instrument.m_SampleMap[note] = static_cast<uint16_t>(1 + note % 2);
    }
    std::strcpy(instrument.m_Name, seed == 1 ? "Lead" : "Bass");
    std::strcpy(instrument.m_FileName, "lead.iti");
}

// The length and the 16-bit and stereo flags have to be set before AllocateData, which takes no
// arguments and can only size the buffer from the sample itself.
void FillSample(Sample &sample, bool sixteen, bool stereo, uint8_t seed)
{
    sample.m_Length = 1000 + seed;
    sample.m_Flags = (sixteen ? SampleFlag::SixteenBit : 0) | (stereo ? SampleFlag::Stereo : 0);
    // A failed assertion returns from this helper only; the calling test carries on with a sample
    // that is partly filled.
    ASSERT_NE(sample.AllocateData(), 0u);
    // Counts single values, not frames: the stereo sample with seed 2 has 1002 frames and so 2004
    // values.
    const std::size_t values = sample.m_Length * sample.ChannelCount();
    // The casts wrap on purpose to reach both signs. In the 8-bit sample with seed 1, index 18
    // gives 127 and index 19 gives 134, stored as -122. In the 16-bit sample with seed 2, index 1
    // gives 38409, stored as -27127.
    for (std::size_t i = 0; i < values; i++)
    {
        if (sixteen)
            sample.GetSample16()[i] = static_cast<int16_t>((i * 1237 + seed) * 31);
        else
            sample.GetSample8()[i] = static_cast<int8_t>(i * 7 + seed);
    }
    // Added with |= so that the 16-bit and stereo flags set above remain. The sustain loop, 200 to
    // 300, lies inside the main loop, 100 to 900, and both end before the shortest sample does.
    sample.m_Flags |= SampleFlag::Loop | SampleFlag::PingPongLoop | SampleFlag::SustainLoop | SampleFlag::Panning;
    sample.m_LoopStart = 100;
    sample.m_LoopEnd = 900;
    sample.m_SustainStart = 200;
    sample.m_SustainEnd = 300;
    sample.m_C5Rate = 22050 + seed;
    // Panning and volume are multiples of 4, 48 and 200, so they come back exactly from a scale of
    // 0 to 64, where they are 12 and 50.
    sample.m_Panning = 4 * 12;
    sample.m_Volume = 4 * 50;
    sample.m_GlobalVolume = 33;
    sample.m_VibratoType = 2;
    sample.m_VibratoSweep = 10;
    sample.m_VibratoDepth = 20;
    sample.m_VibratoRate = 30;
    std::strcpy(sample.m_FileName, "sample.wav");
}

// A song with a bit of everything the native format stores.
std::unique_ptr<CSoundFile> BuildSong(MODTYPE type)
{
    const bool native = type == MOD_TYPE_NATIVE;
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(type);
    // 70 channels exceed the 64 that the IT header has room for, so the settings of channels 64 to
    // 69 must travel some other way. Both formats are held to this.
    song->m_NumChannels = kChannels;
    song->m_SongName = "Round trip";
    song->m_Artist = u"Someone";
    song->m_SongMessage.SetText("Line one\rLine two", SongMessage::leCR);
    // Only the native format keeps a fractional tempo.
    song->m_DefaultTempo = native ? 1255000 : 1300000;
    song->m_DefaultSpeed = 5;
    song->m_DefaultGlobalVolume = 200;
    song->m_SamplePreAmp = 64;
    song->m_DefaultRowsPerBeat = 3;
    song->m_DefaultRowsPerMeasure = 12;
    song->m_SongFlags = SongFlag::LinearSlides | SongFlag::ITCompatGxx;
    song->m_MixLevels = 2;
    song->m_TempoMode = TempoMode::Modern;
    // Starts from an empty set so that exactly two bits are on. Bit 91 lies beyond the first 64,
    // so a reader that restores only one 64-bit word fails the native test.
    song->m_CompatFlags = PlaybackCompatFlags{};
    song->m_CompatFlags.Set(13);
    song->m_CompatFlags.Set(91);

    for (CHANNELINDEX channel = 0; channel < kChannels; channel++)
    {
        ChannelSettings &settings = song->m_ChannelSettings[channel];
        // The remainder is taken before the mask, so the result is a multiple of 4 no larger than
        // 256: channel 22 gives 264, then 7, then 4.
        settings.panning = static_cast<uint16_t>((channel * 12) % 257 & ~3u);
        settings.volume = static_cast<uint16_t>(channel % 65);
        settings.flags = (channel % 5 == 0) ? ChannelSettings::FlagMute : 0;
        // Overlaps with the mute rule above, so some channels carry both flags: channel 10 is
        // muted and surround.
        if (channel % 7 == 3)
        {
            settings.flags |= ChannelSettings::FlagSurround;
            settings.panning = 128; // a surround channel stores no panning
        }
        std::snprintf(settings.name, sizeof(settings.name), "Channel %d", channel);
        // Channel 66 is the only one with a plugin, and it lies past the 64 channels of the IT
        // header.
        settings.mixPlugin = channel == 66 ? 1 : 0;
    }

    // Slot 2 is left out to make a gap in the list. The row counts 100 and 7 check that sizes
    // other than the usual 64 are stored.
    song->m_Patterns.CreateAt(0, 64);
    song->m_Patterns.CreateAt(1, 100);
    song->m_Patterns.CreateAt(3, 7);
    song->m_Patterns[0].SetName("Intro");
    song->m_Patterns[3].SetName("Break");
    for (PATTERNINDEX pat : {0, 1, 3})
    {
        Pattern &pattern = song->m_Patterns[pat];
        // Writes every third row and every ninth channel, with a start that shifts by row, leaving
        // empty rows and cells between the filled ones. Row 3 fills channels 3, 12 and so on up to
        // 66, where the note is 70.
        for (uint32_t row = 0; row < pattern.GetNumRows(); row += 3)
        {
            for (CHANNELINDEX channel = CHANNELINDEX(row % 5); channel < kChannels; channel += 9)
            {
                PatternCell &cell = pattern.GetCell(row, channel);
                cell.note = static_cast<uint8_t>(1 + (row + channel) % 120);
                cell.instr = static_cast<uint8_t>(1 + row % 2);
                cell.volcmd = VolumeCommand::Volume;
                cell.vol = static_cast<uint8_t>(row % 65);
                cell.command = EffectCommand::Vibrato;
                cell.param = static_cast<uint8_t>(row + channel);
            }
        }
        // Rows 1 and 2 are skipped by the loop above and exist even in the 7-row pattern, so these
        // special notes and commands overwrite nothing. In the braces both commands come before
        // both of their values.
        pattern.GetCell(1, 2) =
            PatternCell{Notes::NoteCut, 0, VolumeCommand::Panning, EffectCommand::SetTempo, 33, 0x90};
        pattern.GetCell(2, 2) = PatternCell{Notes::KeyOff, 0, VolumeCommand::TonePortamento, EffectCommand::None, 4, 0};
        pattern.GetCell(2, 4) =
            PatternCell{Notes::Fade, 0, VolumeCommand::Offset, EffectCommand::SampleOffset, 2, 0x10};
    }
    Sequence &first = song->m_Sequences();
    first.assign({0, 1, kOrderSkip, 3, 0});
    first.SetRestartPos(1);
    first.SetName(u"Main");
    // The calls below use the current sequence, so they depend on the appended one having become
    // current. The reference to the first sequence isn't used after this point.
    song->m_Sequences.AppendSequence();
    song->m_Sequences().assign({3, 3, 1});
    song->m_Sequences().SetName(u"Second");
    song->m_Sequences().SetRestartPos(2);
    // Goes back to the first sequence, the one whose orders the IT test expects to find after
    // loading.
    song->m_Sequences.SetCurrentSequence(0);

    // Sample slots count from 1. The two samples cover 8-bit mono and 16-bit stereo.
    song->m_NumSamples = 2;
    FillSample(song->m_Samples[1], false, false, 1);
    FillSample(song->m_Samples[2], true, true, 2);
    song->SetSampleName(1, "Kick");
    song->SetSampleName(2, "Pad");
    if (native)
        song->m_Samples[2].m_CuePoints[0] = 123;

    FillInstrument(*song->CreateInstrumentSlot(1, 1), 1, native);
    FillInstrument(*song->CreateInstrumentSlot(2, 2), 2, native);
    if (native)
    {
        song->m_TuneSpecificTunings = std::make_unique<TuningCollection>();
        // The collection owns the tuning and the instrument only points at it, so the collection
        // has to live as long as the instrument uses it. Instrument 1 gets none, and the native
        // test checks that it still has none after loading.
        Tuning *tuning = song->m_TuneSpecificTunings->AddTuning(Tuning::Create12TET(u"Equal"));
        song->m_Instruments[2]->m_Tuning = tuning;
    }

    // Slots 0 and 5 leave a gap, and the slot index goes into the second ID and the last state
    // byte, so plugins restored to the wrong slot are noticed.
    for (const uint16_t slotIndex : {0, 5})
    {
        MixPluginSlot &slot = song->m_MixPlugins[slotIndex];
        slot.info.pluginId1 = 0x56737450;
        slot.info.pluginId2 = 0x41424344 + slotIndex;
        slot.info.routingFlags = MixPluginInfo::MasterEffect;
        slot.info.gain = 12;
        std::strcpy(slot.info.name, "Plug");
        std::strcpy(slot.info.libraryName, "plug.so");
        slot.state = {1, 2, 3, static_cast<uint8_t>(slotIndex)};
        // 0.25 has an exact binary form, so the native test can compare it without a tolerance.
        slot.dryWetRatio = 0.25f;
        slot.defaultProgram = 3;
    }
    return song;
}

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
// After a failed save or load the caller still gets a song object, never null, and its own checks
// then run on whatever was loaded.
std::unique_ptr<CSoundFile> SaveAndLoad(CSoundFile &song)
{
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    EXPECT_TRUE(song.SaveIT(stream, zik::FilePath(u"/tmp/roundtrip.it"), false));
    // The cursor below points into this string, so it has to stay alive through the load. It is
    // gone once the function returns.
    const std::string bytes = stream.str();
    auto loaded = std::make_unique<CSoundFile>();
    EXPECT_TRUE(loaded->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    return loaded;
}

void ExpectSameEnvelope(const Envelope &a, const Envelope &b, const char *what)
{
    SCOPED_TRACE(what);
    // The casts compare the points alone, as plain vectors; the envelope's own fields follow one
    // by one.
    EXPECT_EQ(static_cast<const std::vector<EnvelopePoint> &>(a), static_cast<const std::vector<EnvelopePoint> &>(b));
    EXPECT_EQ(a.m_Flags, b.m_Flags);
    EXPECT_EQ(a.m_LoopStart, b.m_LoopStart);
    EXPECT_EQ(a.m_LoopEnd, b.m_LoopEnd);
    EXPECT_EQ(a.m_SustainStart, b.m_SustainStart);
    EXPECT_EQ(a.m_SustainEnd, b.m_SustainEnd);
    EXPECT_EQ(a.m_ReleaseNode, b.m_ReleaseNode);
}

// Leaves out m_Tuning, a pointer that differs between the two songs even when the tunings are
// equal. The native test compares the tunings by value.
void ExpectSameInstrument(const Instrument &a, const Instrument &b)
{
    EXPECT_EQ(a.m_FadeOut, b.m_FadeOut);
    EXPECT_EQ(a.m_GlobalVolume, b.m_GlobalVolume);
    EXPECT_EQ(a.m_Panning, b.m_Panning);
    EXPECT_EQ(a.m_Flags, b.m_Flags);
    EXPECT_EQ(a.m_VolumeRamping, b.m_VolumeRamping);
    EXPECT_EQ(a.m_ResamplingMode, b.m_ResamplingMode);
    EXPECT_EQ(a.m_NewNoteAction, b.m_NewNoteAction);
    EXPECT_EQ(a.m_DuplicateCheckType, b.m_DuplicateCheckType);
    EXPECT_EQ(a.m_DuplicateCheckAction, b.m_DuplicateCheckAction);
    EXPECT_EQ(a.m_PanningRandomVariation, b.m_PanningRandomVariation);
    EXPECT_EQ(a.m_VolumeRandomVariation, b.m_VolumeRandomVariation);
    EXPECT_EQ(a.m_FilterCutoff, b.m_FilterCutoff);
    EXPECT_EQ(a.m_FilterResonance, b.m_FilterResonance);
    EXPECT_EQ(a.m_CutoffRandomVariation, b.m_CutoffRandomVariation);
    EXPECT_EQ(a.m_ResonanceRandomVariation, b.m_ResonanceRandomVariation);
    EXPECT_EQ(a.m_FilterMode, b.m_FilterMode);
    EXPECT_EQ(a.m_PitchPanSeparation, b.m_PitchPanSeparation);
    EXPECT_EQ(a.m_PitchPanCentre, b.m_PitchPanCentre);
    EXPECT_EQ(a.m_MidiBank, b.m_MidiBank);
    EXPECT_EQ(a.m_MidiProgram, b.m_MidiProgram);
    EXPECT_EQ(a.m_MidiChannel, b.m_MidiChannel);
    EXPECT_EQ(a.m_MidiPitchWheelDepth, b.m_MidiPitchWheelDepth);
    EXPECT_EQ(a.m_MixPlugin, b.m_MixPlugin);
    EXPECT_EQ(a.m_PluginVelocityHandling, b.m_PluginVelocityHandling);
    EXPECT_EQ(a.m_PluginVolumeHandling, b.m_PluginVolumeHandling);
    EXPECT_EQ(a.m_PitchTempoLock, b.m_PitchTempoLock);
    ExpectSameEnvelope(a.m_VolumeEnvelope, b.m_VolumeEnvelope, "volume envelope");
    ExpectSameEnvelope(a.m_PanningEnvelope, b.m_PanningEnvelope, "panning envelope");
    ExpectSameEnvelope(a.m_PitchEnvelope, b.m_PitchEnvelope, "pitch envelope");
    // The files map the 120 notes there are.
    EXPECT_TRUE(std::equal(a.m_NoteMap.begin(), a.m_NoteMap.begin() + 120, b.m_NoteMap.begin()));
    EXPECT_TRUE(std::equal(a.m_SampleMap.begin(), a.m_SampleMap.begin() + 120, b.m_SampleMap.begin()));
    EXPECT_STREQ(a.m_Name, b.m_Name);
    EXPECT_STREQ(a.m_FileName, b.m_FileName);
}

void ExpectSameSample(const Sample &a, const Sample &b)
{
    EXPECT_EQ(a.m_Length, b.m_Length);
    EXPECT_EQ(a.m_LoopStart, b.m_LoopStart);
    EXPECT_EQ(a.m_LoopEnd, b.m_LoopEnd);
    EXPECT_EQ(a.m_SustainStart, b.m_SustainStart);
    EXPECT_EQ(a.m_SustainEnd, b.m_SustainEnd);
    EXPECT_EQ(a.m_C5Rate, b.m_C5Rate);
    EXPECT_EQ(a.m_Panning, b.m_Panning);
    EXPECT_EQ(a.m_Volume, b.m_Volume);
    EXPECT_EQ(a.m_GlobalVolume, b.m_GlobalVolume);
    // The Modified flag is masked out on both sides, so a difference in it doesn't count as a
    // loss.
    EXPECT_EQ(a.m_Flags & ~SampleFlag::Modified, b.m_Flags & ~SampleFlag::Modified);
    EXPECT_EQ(a.m_VibratoType, b.m_VibratoType);
    EXPECT_EQ(a.m_VibratoSweep, b.m_VibratoSweep);
    EXPECT_EQ(a.m_VibratoDepth, b.m_VibratoDepth);
    EXPECT_EQ(a.m_VibratoRate, b.m_VibratoRate);
    EXPECT_EQ(std::string(a.m_FileName), std::string(b.m_FileName));
    EXPECT_EQ(a.m_CuePoints, b.m_CuePoints);
    // Has to stop the helper on a mismatch, because memcmp reads the size of the first sample from
    // both buffers.
    ASSERT_EQ(a.GetSizeInBytes(), b.GetSizeInBytes());
    EXPECT_EQ(std::memcmp(a.GetData(), b.GetData(), a.GetSizeInBytes()), 0);
}

// Takes the original first and the loaded song second: the loops run over the original's counts,
// and a gap in the pattern list is tolerated only in that direction. Artist, tempo mode, mix
// levels, compatibility flags, sequences, tunings and plugins are left to the tests.
void ExpectSameSong(const CSoundFile &a, const CSoundFile &b)
{
    EXPECT_EQ(a.GetType(), b.GetType());
    EXPECT_EQ(a.m_SongName, b.m_SongName);
    EXPECT_EQ(a.m_SongMessage, b.m_SongMessage);
    EXPECT_EQ(a.m_DefaultTempo, b.m_DefaultTempo);
    EXPECT_EQ(a.m_DefaultSpeed, b.m_DefaultSpeed);
    EXPECT_EQ(a.m_DefaultGlobalVolume, b.m_DefaultGlobalVolume);
    EXPECT_EQ(a.m_SamplePreAmp, b.m_SamplePreAmp);
    EXPECT_EQ(a.m_DefaultRowsPerBeat, b.m_DefaultRowsPerBeat);
    EXPECT_EQ(a.m_DefaultRowsPerMeasure, b.m_DefaultRowsPerMeasure);
    // Song flags outside the mask are ignored.
    EXPECT_EQ(a.m_SongFlags & kFormatDependentSongFlags, b.m_SongFlags & kFormatDependentSongFlags);
    EXPECT_EQ(a.GetNumChannels(), b.GetNumChannels());
    for (CHANNELINDEX channel = 0; channel < a.GetNumChannels(); channel++)
    {
        SCOPED_TRACE(channel);
        const ChannelSettings &x = a.m_ChannelSettings[channel], &y = b.m_ChannelSettings[channel];
        EXPECT_EQ(x.panning, y.panning);
        EXPECT_EQ(x.volume, y.volume);
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.mixPlugin, y.mixPlugin);
        // Reads at most 20 characters, so a name that fills its field without a terminator is
        // still handled.
        EXPECT_EQ(std::string(x.name, strnlen(x.name, 20)), std::string(y.name, strnlen(y.name, 20)));
    }
    EXPECT_EQ(a.m_Patterns.Size(), b.m_Patterns.Size());
    for (PATTERNINDEX pat = 0; pat < a.m_Patterns.Size(); pat++)
    {
        SCOPED_TRACE(pat);
        // Applies to slot 2 of the built song. The loaded song may either lack the pattern or hold
        // an empty default one.
        if (!a.m_Patterns.HasPattern(pat))
        {
            // A gap in the pattern list comes back as an empty pattern of 64 rows.
            if (b.m_Patterns.HasPattern(pat))
            {
                EXPECT_TRUE(IsEmptyDefaultITPattern(b.m_Patterns[pat]));
            }
            continue;
        }
        // A failure here or at the row count ends the whole comparison, so the samples and
        // instruments after it go unchecked in that run.
        ASSERT_TRUE(b.m_Patterns.HasPattern(pat));
        EXPECT_EQ(a.m_Patterns[pat].GetName(), b.m_Patterns[pat].GetName());
        ASSERT_EQ(a.m_Patterns[pat].GetNumRows(), b.m_Patterns[pat].GetNumRows());
        // A mismatch reports the pattern through the trace but not which cell differs.
        EXPECT_TRUE(a.m_Patterns[pat].Cells() == b.m_Patterns[pat].Cells());
    }
    EXPECT_EQ(a.GetNumSamples(), b.GetNumSamples());
    for (SAMPLEINDEX slot = 1; slot <= a.GetNumSamples(); slot++)
    {
        SCOPED_TRACE(slot);
        ExpectSameSample(a.m_Samples[slot], b.m_Samples[slot]);
        EXPECT_EQ(a.GetSampleName(slot), b.GetSampleName(slot));
    }
    EXPECT_EQ(a.GetNumInstruments(), b.GetNumInstruments());
    for (INSTRUMENTINDEX slot = 1; slot <= a.GetNumInstruments(); slot++)
    {
        SCOPED_TRACE(slot);
        // Guards the dereference of the loaded instrument. The original must have an instrument in
        // each slot from 1 up to its count.
        ASSERT_NE(b.m_Instruments[slot], nullptr);
        ExpectSameInstrument(*a.m_Instruments[slot], *b.m_Instruments[slot]);
    }
}

} // namespace

// Of the two sequences in the built song, only the current one is checked here.
TEST(ITRoundTrip, ITSong)
{
    auto song = BuildSong(MOD_TYPE_IT);
    auto loaded = SaveAndLoad(*song);
    ExpectSameSong(*song, *loaded);
    const Sequence &orders = loaded->m_Sequences();
    EXPECT_EQ(std::vector<PATTERNINDEX>(orders.begin(), orders.end()),
              (std::vector<PATTERNINDEX>{0, 1, kOrderSkip, 3, 0}));
    EXPECT_EQ(orders.GetRestartPos(), 1);
    // The song extension block says which version saved the file.
    EXPECT_EQ(loaded->m_LastSavedWithVersion, 0x01300005u);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this prefix.
    EXPECT_EQ(loaded->m_FormatDetails.madeWithTracker.rfind(u"Quaviro 1.30", 0), 0u);
}

TEST(ITRoundTrip, NativeSong)
{
    auto song = BuildSong(MOD_TYPE_NATIVE);
    auto loaded = SaveAndLoad(*song);
    ExpectSameSong(*song, *loaded);
    EXPECT_EQ(loaded->m_Artist, song->m_Artist);
    EXPECT_EQ(loaded->m_TempoMode, song->m_TempoMode);
    EXPECT_EQ(loaded->m_MixLevels, song->m_MixLevels);
    EXPECT_EQ(loaded->m_CompatFlags, song->m_CompatFlags);
    EXPECT_EQ(loaded->m_LastSavedWithVersion, 0x01300005u);

    // The count is asserted first because the loop asks the loaded song for both sequences by
    // index.
    ASSERT_EQ(loaded->m_Sequences.GetNumSequences(), 2);
    for (SEQUENCEINDEX seq = 0; seq < 2; seq++)
    {
        const Sequence &x = song->m_Sequences(seq), &y = loaded->m_Sequences(seq);
        EXPECT_EQ(std::vector<PATTERNINDEX>(x.begin(), x.end()), std::vector<PATTERNINDEX>(y.begin(), y.end()));
        EXPECT_EQ(x.GetName(), y.GetName());
        EXPECT_EQ(x.GetRestartPos(), y.GetRestartPos());
    }

    ASSERT_NE(loaded->m_TuneSpecificTunings, nullptr);
    ASSERT_EQ(loaded->m_TuneSpecificTunings->GetNumTunings(), 1u);
    ASSERT_NE(loaded->m_Instruments[2]->m_Tuning, nullptr);
    // Compares the tunings themselves, since each song has its own collection and the pointers
    // differ.
    EXPECT_EQ(*loaded->m_Instruments[2]->m_Tuning, *song->m_Instruments[2]->m_Tuning);
    EXPECT_EQ(loaded->m_Instruments[1]->m_Tuning, nullptr);

    // Goes through every slot, not just the two that were filled, so an unused slot must also come
    // back unchanged.
    for (uint16_t slotIndex = 0; slotIndex < kMaxMixPlugins; slotIndex++)
    {
        SCOPED_TRACE(slotIndex);
        const MixPluginSlot &x = song->m_MixPlugins[slotIndex], &y = loaded->m_MixPlugins[slotIndex];
        EXPECT_EQ(x.info.pluginId1, y.info.pluginId1);
        EXPECT_EQ(x.info.pluginId2, y.info.pluginId2);
        EXPECT_EQ(x.info.routingFlags, y.info.routingFlags);
        EXPECT_EQ(x.info.gain, y.info.gain);
        EXPECT_STREQ(x.info.name, y.info.name);
        EXPECT_STREQ(x.info.libraryName, y.info.libraryName);
        EXPECT_EQ(x.state, y.state);
        EXPECT_EQ(x.dryWetRatio, y.dryWetRatio);
        EXPECT_EQ(x.defaultProgram, y.defaultProgram);
    }
}

// An IT order list holds one byte per entry, in which 300 would shrink to 44. The native format
// has to bring back the full number, along with the pattern stored in that slot.
TEST(ITRoundTrip, HighPatternNumbersInNativeOrders)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_NATIVE);
    song->m_NumChannels = 2;
    song->m_Patterns.CreateAt(300, 16);
    // The note serves as a marker: finding it again shows that slot 300 holds this pattern and not
    // just an empty one.
    song->m_Patterns[300].GetCell(3, 1).note = 40;
    song->m_Sequences().assign({300, 0});
    song->m_Patterns.CreateAt(0, 64);
    auto loaded = SaveAndLoad(*song);
    const Sequence &orders = loaded->m_Sequences();
    EXPECT_EQ(std::vector<PATTERNINDEX>(orders.begin(), orders.end()), (std::vector<PATTERNINDEX>{300, 0}));
    ASSERT_TRUE(loaded->m_Patterns.HasPattern(300));
    EXPECT_EQ(loaded->m_Patterns[300].GetCell(3, 1).note, 40);
}

TEST(ITRoundTrip, ExtensionsOfASongWithoutSampleDataOrPatterns)
{
    // Only instrument records precede the extension blocks here: the reader must still find them.
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_NATIVE);
    // More than the 64 channels of the IT header, so the count has to survive along with the tempo
    // mode.
    song->m_NumChannels = 80;
    song->m_TempoMode = TempoMode::Modern;
    // The pattern exists but stays at 64 empty rows, so it has no notes to store.
    song->m_Patterns.CreateAt(0, 64);
    song->m_Sequences().assign({0});
    // The IT instrument record has no field for volume ramping, so this value checks the
    // instrument extensions, while the tempo mode checks those of the song.
    song->CreateInstrumentSlot(1)->m_VolumeRamping = 7;
    auto loaded = SaveAndLoad(*song);
    EXPECT_EQ(loaded->m_TempoMode, TempoMode::Modern);
    EXPECT_EQ(loaded->GetNumChannels(), 80);
    ASSERT_NE(loaded->m_Instruments[1], nullptr);
    EXPECT_EQ(loaded->m_Instruments[1]->m_VolumeRamping, 7);
}

namespace
{

// One shape of file to test. The name becomes part of the gtest test name, so it must be unique
// within the list and use only letters, digits and underscores.
struct ExtensionCase
{
    const char *name;
    MODTYPE type;
    // The list of cases fills these by position, so changing their order would silently change
    // what each case builds.
    bool sample, instrument, notes, message;
};

// Adds nothing of its own; it exists so that TEST_P can hand each case to the test body through
// GetParam.
class ITRoundTripExtensions : public ::testing::TestWithParam<ExtensionCase>
{
};

} // namespace

// The song extension block follows whatever the file holds last: sample data, pattern data, instrument or sample
// records, the song message or only the header's own tables.
TEST_P(ITRoundTripExtensions, SongExtensionsComeBack)
{
    const ExtensionCase &c = GetParam();
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(c.type);
    song->m_NumChannels = 4;
    // Present in each case, but without notes unless the case asks for them.
    song->m_Patterns.CreateAt(0, 64);
    song->m_Sequences().assign({0});
    song->m_TempoMode = TempoMode::Modern;
    song->m_Artist = u"Somebody";
    // Together with the tempo mode and the artist, this is what must come back whatever the shape
    // of the file. The directive is later compared as a whole, including the fields not set here.
    MidiMappingDirective directive;
    directive.pluginSlot = 3;
    directive.controller = 7;
    directive.parameter = 12;
    song->m_MidiMapping.AddDirective(directive);
    if (c.sample)
    {
        song->m_NumSamples = 1;
        FillSample(song->m_Samples[1], false, false, 1);
    }
    if (c.instrument)
        song->CreateInstrumentSlot(1);
    if (c.notes)
        song->m_Patterns[0].GetCell(5, 2).note = 49;
    if (c.message)
        song->m_SongMessage.assign("A message");

    auto loaded = SaveAndLoad(*song);
    EXPECT_EQ(loaded->m_TempoMode, TempoMode::Modern);
    EXPECT_EQ(loaded->m_Artist, u"Somebody");
    // Asserted before the first element is read, which would be out of bounds if nothing had been
    // loaded.
    ASSERT_EQ(loaded->m_MidiMapping.m_Directives.size(), 1u);
    EXPECT_EQ(loaded->m_MidiMapping.m_Directives[0], directive);
    // Checked in each case, so pattern 0 must exist after loading even if it was empty, and a cell
    // that was never set must read as 0.
    EXPECT_EQ(loaded->m_Patterns[0].GetCell(5, 2).note, c.notes ? 49 : 0);
}

// The four booleans are sample, instrument, notes and message, in that order. The lambda names
// each run after its case, which gives Shapes/ITRoundTripExtensions.SongExtensionsComeBack/ITEmpty
// for the first instead of a bare index.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ITRoundTripExtensions,
    ::testing::Values(ExtensionCase{"ITEmpty", MOD_TYPE_IT, false, false, false, false},
                      ExtensionCase{"NativeEmpty", MOD_TYPE_NATIVE, false, false, false, false},
                      ExtensionCase{"ITMessageOnly", MOD_TYPE_IT, false, false, false, true},
                      ExtensionCase{"ITNotesOnly", MOD_TYPE_IT, false, false, true, false},
                      ExtensionCase{"NativeInstrumentOnly", MOD_TYPE_NATIVE, false, true, false, false},
                      ExtensionCase{"ITSampleOnly", MOD_TYPE_IT, true, false, false, false},
                      ExtensionCase{"NativeEverything", MOD_TYPE_NATIVE, true, true, true, true}),
    [](const ::testing::TestParamInfo<ExtensionCase> &info) { return std::string(info.param.name); });
