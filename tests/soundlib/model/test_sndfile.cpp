/*
 * Checks the song class on small songs built in memory, from the defaults a module type brings to
 * the purging of samples. The tests write the public fields directly, call one operation and read
 * the result back from the same fields, so the order of setup matters: InitializeForType comes
 * first, because it sets the values the later steps change. Samples, instruments and notes are
 * placed by hand or through SongBuilder. Small local classes take the place of the logger, the
 * plug-ins and the document, and record or report what the song asks of them.
 */
#include "soundlib/Sndfile.h"

#include "soundlib/model/Instrument.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/TestPlugin.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <gtest/gtest.h>

namespace
{
// Keeps each message with its level in order of arrival, so that a test can check how many came as
// well as what they said.
struct RecordingLog : ILog
{
    std::vector<std::pair<int, zik::ustring>> messages;
    void AddToLog(int level, const zik::ustring &text) override { messages.emplace_back(level, text); }
};
} // namespace

// The same song object is initialised twice, which shows that the type-dependent flags follow the
// latest type.
TEST(SoundFile, InitializeForTypeGivesTheTypeDefaults)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    EXPECT_EQ(song.GetType(), MOD_TYPE_IT);
    // Tempo is stored in ten-thousandths of a beat per minute: 1250000 is 125 BPM.
    EXPECT_EQ(song.m_DefaultTempo, 1250000u);
    EXPECT_EQ(song.m_DefaultSpeed, 6u);
    EXPECT_EQ(song.m_DefaultGlobalVolume, 256u);
    EXPECT_EQ(song.m_Sequences.GetNumSequences(), 1);
    EXPECT_TRUE(song.m_Sequences().empty());
    EXPECT_EQ(song.m_Patterns.Size(), 0);
    EXPECT_EQ(song.GetNumInstruments(), 0);
    EXPECT_EQ(song.m_SamplePreAmp, 48u);
    EXPECT_EQ(song.m_PluginPreAmp, 48u);
    EXPECT_EQ(song.m_MixLevels, 4u);
    EXPECT_EQ(song.m_CompatFlags, PlaybackCompatFlags::DefaultsFor(MOD_TYPE_IT));
    // Compares addresses, so the song must point at this very table and not at an equal copy.
    EXPECT_EQ(&song.GetModSpecifications(), &ModSpecs::itEx);
    EXPECT_EQ(song.m_SongFlags & SongFlag::AmigaEra, 0u);

    song.InitializeForType(MOD_TYPE_OKT);
    EXPECT_NE(song.m_SongFlags & SongFlag::AmigaEra, 0u);
    EXPECT_EQ(&song.GetModSpecifications(), &ModSpecs::itEx); // OKT songs are saved as IT
}

// The save format depends on the song's content for some types and on a fixed mapping for others.
TEST(SoundFile, SaveFormatOfMedDependsOnItsPatterns)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_MED);
    song.m_NumChannels = 4;
    song.m_Patterns.CreateAt(0, 64);
    EXPECT_EQ(song.ChooseSaveFormat(), MOD_TYPE_MOD);
    // A MOD pattern has 64 rows. One pattern of 32 rows is enough to rule that format out, and the
    // choice moves on to XM.
    song.m_Patterns.CreateAt(1, 32);
    EXPECT_EQ(song.ChooseSaveFormat(), MOD_TYPE_XM);

    struct Row
    {
        MODTYPE type, save;
    };
    const Row rows[] = {{MOD_TYPE_MTM, MOD_TYPE_S3M},  {MOD_TYPE_669, MOD_TYPE_S3M}, {MOD_TYPE_MID, MOD_TYPE_NATIVE},
                        {MOD_TYPE_DIGI, MOD_TYPE_MOD}, {MOD_TYPE_MDL, MOD_TYPE_IT},  {MOD_TYPE_XM, MOD_TYPE_XM}};
    for (const auto &row : rows)
    {
        // A fresh song for each row, so that no pattern or setting of the previous type can sway
        // the choice.
        CSoundFile other;
        other.InitializeForType(row.type);
        EXPECT_EQ(other.ChooseSaveFormat(), row.save) << row.type;
    }
}

TEST(SoundFile, TickLengthOfEachTempoMode)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    song.m_MixerSettings.mixRate = 48000;
    // The classic mode takes 2.5 seconds divided by the BPM for a tick: 48000 * 2.5 / 125 = 960
    // samples. Speed and rows per beat play no part.
    EXPECT_EQ(song.GetTickLength(1250000, 6, 4), 960u);
    song.m_TempoMode = TempoMode::Modern;
    // The modern mode divides a real beat: at 120 BPM it lasts 24000 samples, and 6 ticks * 4 rows
    // make 24 ticks of it, so 1000 samples each.
    EXPECT_EQ(song.GetTickLength(1200000, 6, 4), 1000u);
    song.m_TempoMode = TempoMode::Alternative;
    EXPECT_EQ(song.GetTickLength(500000, 6, 4), 960u); // 50 ticks per second
    // A tempo of 0 gives a finite length and no division by zero: the result is that of the
    // smallest tempo step, 1/10000 tick per second.
    EXPECT_EQ(song.GetTickLength(0, 6, 4), 48000u * 10000);

    song.m_TempoMode = TempoMode::Modern;
    PlaybackState state;
    state.tempo = 1200000;
    state.speed = 6;
    state.rowsPerBeat = 4;
    // Swing factors are fixed-point numbers with 0x1000000 as 1.0, one per row. These are 0.5 and
    // 1.5, so the 1000 samples of a straight tick become 500 on row 0 and 1500 on row 1, and the
    // two rows together keep their length.
    song.m_TempoSwing = TempoSwing{0x800000, 0x1800000};
    state.row = 0;
    EXPECT_EQ(song.ComputeTickSamples(state), 500u);
    state.row = 1;
    EXPECT_EQ(song.ComputeTickSamples(state), 1500u);
}

// Notes count from 1, so the name comes from the number less one: 61 gives 60, which is octave 5
// and semitone 0, C-5. The last real note is 120; higher values are either special events with a
// name of their own or unknown.
TEST(SoundFile, NoteNames)
{
    EXPECT_EQ(CSoundFile::FormatNoteName(1), u"C-0");
    EXPECT_EQ(CSoundFile::FormatNoteName(61), u"C-5");
    EXPECT_EQ(CSoundFile::FormatNoteName(120), u"B-9");
    EXPECT_EQ(CSoundFile::FormatNoteName(0), u"...");
    EXPECT_EQ(CSoundFile::FormatNoteName(121), u"???");
    EXPECT_EQ(CSoundFile::FormatNoteName(251), u"PCs");
    EXPECT_EQ(CSoundFile::FormatNoteName(254), u"^^^");
    EXPECT_EQ(CSoundFile::FormatNoteName(255), u"===");
    // The caller may pass another table of names; note 2 is C# in one spelling and Db in the
    // other.
    EXPECT_EQ(CSoundFile::FormatNoteName(2, CSoundFile::NoteNamesFlat()), u"Db0");
}

TEST(SoundFile, ChannelsAndPanning)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_MOD);
    song.m_ChannelSettings[5].volume = 10;
    // False is the result that goes with a channel really being reset, as channel 5 shows when its
    // volume returns to 64. Index 127 gives true.
    EXPECT_TRUE(song.ResetChannel(127));
    EXPECT_FALSE(song.ResetChannel(5));
    EXPECT_EQ(song.m_ChannelSettings[5].volume, 64);

    song.SetAmigaChannelPanning(false);
    // The sides repeat every four channels as left, right, right, left. 64 and 192 lie halfway
    // between the centre, 128, and the two edges.
    EXPECT_EQ(song.m_ChannelSettings[0].panning, 64);
    EXPECT_EQ(song.m_ChannelSettings[1].panning, 192);
    EXPECT_EQ(song.m_ChannelSettings[2].panning, 192);
    EXPECT_EQ(song.m_ChannelSettings[3].panning, 64);
    song.m_MixerSettings.mixerFlags |= MixerSettings::HardPanning;
    song.SetAmigaChannelPanning(false);
    // With hard panning the same pattern uses the full edges: channel 5 is second in its group of
    // four and goes to 256, channel 4 is first and goes to 0.
    EXPECT_EQ(song.m_ChannelSettings[5].panning, 256);
    EXPECT_EQ(song.m_ChannelSettings[4].panning, 0);

    CSoundFile it;
    it.InitializeForType(MOD_TYPE_IT);
    it.m_ChannelSettings[1].panning = 100;
    it.SetAmigaChannelPanning(false);
    // An IT song keeps the panning it has; the call changes nothing there.
    EXPECT_EQ(it.m_ChannelSettings[1].panning, 100);
}

TEST(SoundFile, LogGoesToTheCustomLogger)
{
    CSoundFile song;
    song.LogMessage(1, u"dropped"); // neither a logger nor a document
    RecordingLog log;
    song.m_CustomLog = &log;
    song.LogMessage(4, u"hello");
    // A count of one also proves that the earlier message was not held back and delivered once a
    // logger was set.
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].second, u"hello");
}

TEST(SoundFile, JumpToOrderFindsThePlayablePattern)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    song.m_NumChannels = 1;
    song.m_Patterns.CreateAt(2, 8);
    // Order 0 is a skip item and order 1 names pattern 7, which does not exist, so a jump to 0 has
    // to pass both and land on order 2.
    song.m_Sequences().assign({kOrderSkip, 7, 2});
    EXPECT_EQ(song.JumpToOrder(0), 2);
    EXPECT_EQ(song.m_PlayState.nextOrder, 2);
    EXPECT_EQ(song.JumpToOrder(3), 3); // nothing after the end
}

TEST(SoundFile, JumpsAndChannelResetsResetWhatTheyName)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    song.m_NumChannels = 2;
    song.m_Patterns.CreateAt(0, 8);
    song.m_Patterns.CreateAt(1, 8);
    song.m_Sequences().assign({0, 1});
    song.m_CompatFlags.Set(23);
    // Fills the channel with values that differ from the reset ones. It runs before both halves of
    // the test, so that each reset starts from the same state and a field left alone can be told
    // from one that was cleared.
    const auto dirty = [](PlaybackChannel &chn) {
        chn.volume = 200;
        // The whole sample position sits in the upper 32 bits, the fraction in the lower ones:
        // this is sample 40.
        chn.position = int64_t(40) << 32;
        chn.volumeSlideMemory = chn.portaUpMemory = chn.offsetMemory = 9;
        chn.patternLoopCount = 2;
        chn.retriggerCount = 5;
        chn.retriggerParam = 0x33;
        chn.vibratoSpeed = 4; // a waveform setting, not a memory
        chn.c5Rate = 22050;
    };
    PlaybackChannel &chn = song.m_PlayState.channels[1];
    dirty(chn);
    EXPECT_EQ(song.JumpToOrder(1), 1);
    EXPECT_EQ(chn.volume, 0);
    EXPECT_EQ(chn.position, 0);
    EXPECT_EQ(chn.volumeSlideMemory + chn.portaUpMemory + chn.offsetMemory + chn.patternLoopCount, 0u);
    EXPECT_EQ(chn.retriggerCount, 0u);
    // The retrigger parameter goes back to 1 and not to 0, unlike the counter beside it.
    EXPECT_EQ(chn.retriggerParam, 1u);
    EXPECT_EQ(chn.vibratoSpeed, 4u);

    // A channel reset takes the channel's new settings and keeps what a play-state reset keeps.
    dirty(chn);
    song.m_ChannelSettings[1].flags = ChannelSettings::FlagSurround;
    song.m_ChannelSettings[1].panning = 20;
    chn.flags = ChannelFlag::Mute;
    EXPECT_FALSE(song.ResetChannel(1));
    // The mute flag was set on the playing channel only. The settings do not ask for it, so the
    // reset drops it.
    EXPECT_EQ(chn.flags, 0u);
    // Surround wins over the stored panning: the channel is centred at 128, although the settings
    // say 20.
    EXPECT_EQ(chn.pan, 128);
    EXPECT_EQ(chn.channelVolume, 64);
    // Here the effect memory survives, while the jump above cleared it. The two resets are not
    // interchangeable.
    EXPECT_EQ(chn.volumeSlideMemory, 9u);
    EXPECT_EQ(chn.c5Rate, 22050);
    EXPECT_EQ(chn.position, 0);
}

TEST(SoundFile, SamplesAndSlots)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    // Sample slots count from 1, so 0 is refused just like an index beyond the last slot.
    EXPECT_FALSE(song.FreeSample(0));
    EXPECT_FALSE(song.FreeSample(4000));
    song.SetSampleName(3, "kick");
    EXPECT_TRUE(song.FreeSample(3)); // empty: nothing changes
    EXPECT_EQ(song.GetSampleName(3), "kick");

    Sample &sample = song.m_Samples[1];
    // The length has to be set before AllocateData, which takes the size of the buffer from it.
    sample.m_Length = 100;
    ASSERT_NE(sample.AllocateData(), 0u);
    song.m_NumSamples = 1;
    song.SetExternalSamplePath(1, u"/tmp/kick.wav");
    EXPECT_EQ(song.GetExternalSamplePath(1), u"/tmp/kick.wav");
    EXPECT_TRUE(song.FreeSample(1));
    EXPECT_FALSE(song.m_Samples[1].HasData());
    // Freeing a sample also drops its external path, so that the empty slot no longer refers to a
    // file on disk.
    EXPECT_EQ(song.GetExternalSamplePath(1), u"");

    EXPECT_EQ(song.CreateInstrumentSlot(256), nullptr);
    EXPECT_EQ(song.CreateInstrumentSlot(0), nullptr);
    ASSERT_NE(song.CreateInstrumentSlot(10), nullptr);
    // Creating slot 10 raises the count to 10 but fills only that slot. Those below stay null, so
    // a loop over the instruments has to test each pointer.
    EXPECT_EQ(song.GetNumInstruments(), 10);
    EXPECT_EQ(song.m_Instruments[4], nullptr);
}

TEST(SoundFile, FindFreeSampleSlotGivesUpWhenAllAreUsed)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_S3M); // 99 sample slots
    for (SAMPLEINDEX smp = 1; smp <= 99; smp++)
    {
        song.m_Samples[smp].m_Length = 4;
        song.m_Samples[smp].AllocateData();
    }
    song.m_NumSamples = 99;
    // The search stops at the format's limit of 99 and reports failure with the invalid index.
    // Slot 50 is then found once it is empty, though the sample count is still 99.
    EXPECT_EQ(song.FindFreeSampleSlot(), kSampleIndexInvalid);
    song.FreeSample(50);
    EXPECT_EQ(song.FindFreeSampleSlot(), 50);
}

TEST(SoundFile, ChangeModuleTypeCarriesTheCompatibilityFlags)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_XM);
    song.m_CompatFlags.Set(PlaybackCompatFlags::CompatiblePlay, false);
    // The expected flags are worked out from a copy taken before the change, because
    // ChangeModuleType converts the song's own flags in place.
    PlaybackCompatFlags expected = song.m_CompatFlags;
    expected.ConvertForType(MOD_TYPE_XM, MOD_TYPE_IT, false);
    song.ChangeModuleType(MOD_TYPE_IT);
    EXPECT_EQ(song.m_CompatFlags, expected);
    // Removing the flags IT allows must leave nothing: no flag without meaning in the new format
    // is carried along.
    EXPECT_EQ(song.m_CompatFlags & ~PlaybackCompatFlags::AllowedFor(MOD_TYPE_IT), PlaybackCompatFlags());
}

TEST(SoundFile, ChangeModuleTypeMergesSequences)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_NATIVE);
    song.m_NumChannels = 1;
    for (PATTERNINDEX p = 0; p < 3; p++)
        song.m_Patterns.CreateAt(p, 4);
    song.m_Sequences().assign({0});
    song.m_Sequences.AppendSequence();
    // AppendSequence makes the new sequence current, so this call fills the second sequence and
    // not the first.
    song.m_Sequences().assign({1});
    song.m_Sequences.AppendSequence();
    song.m_Sequences().assign({2});
    song.ChangeModuleType(MOD_TYPE_IT);
    ASSERT_EQ(song.m_Sequences.GetNumSequences(), 1);
    // The IT song keeps one sequence, so the three are joined in order with a stop item between
    // them, which keeps playback from running into the next.
    EXPECT_EQ(song.m_Sequences(), (std::vector<PATTERNINDEX>{0, kOrderStop, 1, kOrderStop, 2}));
    EXPECT_EQ(&song.GetModSpecifications(), &ModSpecs::itEx);
    EXPECT_EQ(song.m_FormatDetails.type, u"it");
}

TEST(SoundFile, InstrumentPluginGainsFollowThePreAmpAndTheMixLevels)
{
    struct Plugin final : TestPluginBase
    {
        bool instrument;
        explicit Plugin(bool i) : instrument(i) {}
        bool IsInstrument() const override { return instrument; }
    };
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    song.m_MixPlugins[0].instance = new Plugin(false);
    // The gain is stored in tenths: 20 means 2.0.
    song.m_MixPlugins[0].info.gain = 20;
    song.m_MixPlugins[1].instance = new Plugin(true);
    song.m_MixPlugins[1].info.gain = 20;
    song.m_MixPlugins[2].instance = new Plugin(true); // no gain stored: 1.0
    song.m_PluginPreAmp = 64;
    // "Compatible": plug-in attenuation 0.75, 0 dB at plug-in volume 256.
    song.m_Render.mixLevelProfile.Initialize(4);
    song.UpdatePluginGains();
    EXPECT_FLOAT_EQ(song.m_MixPlugins[0].instance->m_OutputGain, 2.0f);
    // Only instrument plug-ins take the attenuation and the pre-amp: 2.0 / 0.75 * 64 / 256 is
    // about 0.667. The effect plug-in above keeps its plain 2.0.
    EXPECT_FLOAT_EQ(song.m_MixPlugins[1].instance->m_OutputGain, 2.0f / 0.75f * 64 / 256);
    EXPECT_FLOAT_EQ(song.m_MixPlugins[2].instance->m_OutputGain, 1.0f / 0.75f * 64 / 256);
}

TEST(SoundFile, MarkUsedSamplesFollowsNotesThroughTheInstrumentMaps)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    for (SAMPLEINDEX s = 1; s <= 5; s++)
        song.AddSample(s, 10);
    // The map is indexed by note number less one, hence 61 - 1 for C-5.
    song.AddInstrument(1, 1).m_SampleMap[61 - 1] = 2; // C-5 plays sample 2, every other note sample 1
    song.AddInstrument(2, 3);
    song.Pattern(0, 4).Pattern(1, 4);
    song.Note(0, 0, 0, 61, 1);  // instrument 1, C-5: sample 2
    song.Note(0, 1, 0, 62, 0);  // the channel's last instrument: sample 1
    song.Note(1, 0, 0, 62, 0);  // a new pattern forgets it: every instrument's entry, samples 1 and 3
    song.Note(1, 1, 1, 0, 2);   // an instrument without a note marks nothing
    song.Note(1, 2, 1, 70, 9);  // an instrument that does not exist marks nothing
    std::vector<bool> used;
    // The result counts the samples nothing plays, while the vector marks the played ones. Its
    // entry 0 belongs to no sample, so five samples give six entries.
    EXPECT_EQ(song->MarkUsedSamples(used), 2u); // samples 4 and 5
    EXPECT_EQ(used, (std::vector<bool>{false, true, true, true, false, false}));

    SongBuilder samples(MOD_TYPE_MOD, 1);
    samples.AddSample(1, 10);
    EXPECT_EQ(samples->MarkUsedSamples(used), 0u); // without instruments nothing is counted
    // The vector still had six entries from the first song; it is resized for the new one even
    // when nothing is counted.
    EXPECT_EQ(used.size(), 2u);
}

// The undo step copies the whole sample: it is made before the audio lock, which the player would wait on for as
// long.
TEST(SoundFile, PurgeSamplesRecordsAnUndoStepBeforeTheLockForEachRemovedSample)
{
    // Notes which samples the purge reports and in what order. Its answer to the undo request
    // decides whether the redo steps are cleared afterwards.
    struct Document final : ISongDocument
    {
        std::vector<uint16_t> undone, redoCleared;
        bool lockedOnce = false;
        bool PrepareSampleUndo(uint16_t sample, int kind, const char *description, uint32_t, uint32_t) override
        {
            // Stays true once any call has come with the audio lock held by this thread, so that
            // one check at the end covers all samples.
            lockedOnce = lockedOnce || GlobalMutex::Instance().IsLockedByCurrentThread();
            EXPECT_EQ(kind, 7);
            EXPECT_STREQ(description, "Remove Sample");
            undone.push_back(sample);
            return sample != 2; // no undo for sample 2: its redo steps stay
        }
        void ClearSampleRedo(uint16_t sample) override { redoCleared.push_back(sample); }
        void RemoveFromRecordGroups(uint16_t) override {}
        void AddToLog(int, const zik::ustring &) override {}
    } document;
    SongBuilder song(MOD_TYPE_IT, 1);
    for (SAMPLEINDEX s = 1; s <= 4; s++)
    {
        song.AddSample(s, 10);
        song->SetSampleName(s, "s" + std::to_string(s));
    }
    song->m_Document = &document;
    EXPECT_EQ(song->PurgeSamples({}), 0u);
    // A true entry keeps its sample. Entry 0 stands for none, so 1, 2 and 4 are removed and 3
    // stays.
    EXPECT_EQ(song->PurgeSamples({true, false, false, true, false}), 3u);
    song->m_Document = nullptr;
    // Samples are removed from the highest slot down.
    EXPECT_EQ(document.undone, (std::vector<uint16_t>{4, 2, 1}));
    EXPECT_EQ(document.redoCleared, (std::vector<uint16_t>{4, 1}));
    EXPECT_FALSE(document.lockedOnce) << "an undo step made under the lock";
    EXPECT_FALSE(GlobalMutex::Instance().IsLockedByCurrentThread());
    EXPECT_EQ(song->GetNumSamples(), 3u); // the highest slot went; slot 3 is kept
    // Sample 2 was removed although no undo step could be made for it: a refused undo only leaves
    // the redo steps alone.
    EXPECT_TRUE(song->GetSampleName(2).empty());
    EXPECT_EQ(song->GetSampleName(3), "s3");
    EXPECT_FALSE(song->m_Samples[1].HasData());
    EXPECT_TRUE(song->m_Samples[3].HasData());
}
