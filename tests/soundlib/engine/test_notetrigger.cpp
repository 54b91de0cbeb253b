/*
 * Starts notes on small songs made by SongBuilder and checks the channel state that results.
 * Trigger plays one row's note and instrument on a channel, and BackgroundVoicesOf finds the older
 * notes that were moved aside for it. No audio is mixed, so values that the mixer or pitch pass
 * would supply are set by hand. Many tests run once with a compatibility flag off and once with it
 * on, building a fresh song each time; kFlagCases collects further flags whose effect fits in one
 * number.
 */
#include "soundlib/engine/NoteTriggerFlags.h"
#include "soundlib/model/Tuning.h"
#include "tests/soundlib/SongBuilder.h"

#include <functional>

#include <gtest/gtest.h>

namespace
{
// Positions and increments are fixed point with 32 fractional bits, so this advances one whole
// sample frame per step.
constexpr int64_t kUnity = int64_t(1) << 32;

// What the effect engine does for a row's note and instrument number on a channel.
PlaybackChannel &Trigger(CSoundFile &song, CHANNELINDEX c, uint8_t note, uint8_t instr, bool porta = false)
{
    PlaybackChannel &chn = song.m_PlayState.channels[c];
    chn.rowCell = PatternCell{};
    chn.rowCell.note = note;
    chn.rowCell.instr = instr;
    // Key-off and note cut are not pitches, so they leave the remembered note alone and move
    // nothing to the background.
    if (note >= Notes::Min && note <= Notes::Max)
    {
        chn.lastNote = chn.newNote = note;
        // Tone portamento carries on the sounding note, so nothing is moved aside.
        if (!porta)
        {
            song.ApplyNewNoteAction(c, instr, note, false);
        }
    }
    if (instr != 0)
    {
        song.ApplyInstrument(chn, instr, porta, true, true);
    }
    song.StartNote(chn, note, porta, true, false, c);
    // A voice left without length or period keeps the increment that StartNote gave it, so tests
    // can see that it was stopped.
    if (note <= Notes::Max && chn.length != 0 && chn.period != 0)
    {
        chn.increment = kUnity; // what the tick's pitch pass gives a sounding note
    }
    return chn;
}

// One sample and one instrument, both number 1, with linear slides. The default action 1 lets the
// old note continue in the background. The song is already started on return, so tests alter
// flags, samples and instruments afterwards, before their first note.
SongBuilder MakeITSong(uint8_t newNoteAction = 1)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    song->m_SongFlags |= SongFlag::LinearSlides;
    song.AddSample(1, 1000, true).m_GlobalVolume = 32;
    song.AddInstrument(1, 1).m_NewNoteAction = newNoteAction;
    song.Start();
    return song;
}

// Background voices lie above the pattern channels. A length of 0 marks a free one, and
// parentChannel counts from one, hence c + 1. The list is in ascending order.
std::vector<CHANNELINDEX> BackgroundVoicesOf(CSoundFile &song, CHANNELINDEX c)
{
    std::vector<CHANNELINDEX> voices;
    for (CHANNELINDEX v = song.GetNumChannels(); v < kMaxPlaybackChannels; v++)
    {
        const PlaybackChannel &voice = song.m_PlayState.channels[v];
        if (voice.length != 0 && voice.parentChannel == c + 1)
        {
            voices.push_back(v);
        }
    }
    return voices;
}
} // namespace

TEST(NoteTrigger, SampleModeNoteStartsTheSample)
{
    SongBuilder song(MOD_TYPE_MOD);
    Sample &sample = song.AddSample(3, 2000);
    sample.m_Volume = 128;
    sample.SetLoopPoints(500, 1500, true, false, song->m_CompatFlags);
    song.Start();
    PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 3);
    EXPECT_EQ(chn.sample, &sample);
    EXPECT_EQ(chn.sampleData, sample.GetData());
    EXPECT_EQ(chn.volume, 128);
    // Periods are held at four times the Amiga value, and 428 is the Amiga period of this note.
    EXPECT_EQ(chn.period, 4 * 428);
    EXPECT_EQ(chn.loopStart, 500u);
    EXPECT_EQ(chn.length, 1500u) << "a loop ending early shortens the voice";
    EXPECT_TRUE(chn.flags & ChannelFlag::Loop);
    EXPECT_EQ(chn.fadeOutLevel, 65536u);
    EXPECT_EQ(chn.position, 0);
    EXPECT_EQ(chn.note, 61);
}

TEST(NoteTrigger, InstrumentMapsNoteToSampleAndVolume)
{
    SongBuilder song = MakeITSong();
    Sample &other = song.AddSample(2, 300);
    Instrument &instrument = *song->m_Instruments[1];
    // The maps are indexed from 0, so entry 71 belongs to note 72.
    instrument.m_SampleMap[71] = 2; // note 72
    instrument.m_NoteMap[71] = 60;
    instrument.m_GlobalVolume = 32;
    for (bool triggeredNote : {false, true})
    {
        song->m_CompatFlags.Set(NoteCompat::TriggeredNoteForDuplicateCheck, triggeredNote);
        PlaybackChannel &chn = Trigger(song.Song(), 0, 72, 1);
        EXPECT_EQ(chn.sample, &other);
        EXPECT_EQ(chn.instrument, &instrument);
        // The flag changes only which note the channel remembers, the played 72 or the mapped 60;
        // the pitch comes from 60 either way.
        EXPECT_EQ(chn.note, triggeredNote ? 72 : 60);
        EXPECT_EQ(chn.period, int32_t(song->NoteToPeriod(60, 0, 8363))) << "the note map decides the pitch";
        EXPECT_EQ(chn.instrumentVolume, 64 * 32 / 64);
    }
}

TEST(NoteTrigger, AMutedSampleOrInstrumentIsSilentUnlessPreviewed)
{
    struct Case
    {
        const char *what;
        bool muteSample, muteInstrument, manual, sounds;
    };
    for (const Case &c : {Case{"unmuted", false, false, false, true}, Case{"muted sample", true, false, false, false},
                          Case{"muted instrument", false, true, false, false},
                          Case{"muted instrument, previewed", false, true, true, true},
                          Case{"muted sample, previewed", true, false, true, true}})
    {
        SCOPED_TRACE(c.what);
        SongBuilder song = MakeITSong();
        if (c.muteSample)
            song->m_Samples[1].m_Flags |= SampleFlag::Muted;
        if (c.muteInstrument)
            song->m_Instruments[1]->m_Flags |= NoteTrigger::InstrumentMute;
        // The steps of Trigger are repeated here because it always passes false for the preview
        // argument of StartNote. The new-note action is left out, as nothing plays yet.
        PlaybackChannel &chn = song->m_PlayState.channels[0];
        chn.rowCell = PatternCell{61, 1};
        chn.lastNote = chn.newNote = 61;
        song->ApplyInstrument(chn, 1, false, true, true);
        song->StartNote(chn, 61, false, true, c.manual, 0);
        // Silence shows as a period of 0. The sample is still assigned, even when muted.
        EXPECT_EQ(chn.period != 0, c.sounds);
        EXPECT_EQ(chn.sample, &song->m_Samples[1]);
    }
}

TEST(NoteTrigger, NoteCutFollowsItsFlag)
{
    for (bool recall : {false, true})
    {
        SongBuilder song = MakeITSong();
        song->m_CompatFlags.Set(NoteCompat::NoteOffRecallsDefaultVolume, recall);
        PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
        ASSERT_EQ(chn.volume, 256);
        Trigger(song.Song(), 0, Notes::NoteCut, 0);
        // Without the flag the cut zeroes the volume and lets the voice run on. With it the volume
        // survives and the voice is stopped by its increment instead. Both ways the fade level
        // drops to 0.
        EXPECT_EQ(chn.volume, recall ? 256 : 0);
        EXPECT_EQ(chn.increment, recall ? 0 : kUnity);
        EXPECT_EQ(chn.fadeOutLevel, 0u);
        EXPECT_TRUE(chn.flags & ChannelFlag::NoteFade);
    }
}

TEST(NoteTrigger, KeyOffLeavesTheSustainLoop)
{
    SongBuilder song = MakeITSong();
    Sample &sample = song->m_Samples[1];
    sample.SetSustainLoopPoints(100, 200, true, false, song->m_CompatFlags);
    sample.SetLoopPoints(300, 900, true, false, song->m_CompatFlags);
    PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
    // While the key is held the sustain loop wins over the normal one, and its end limits the
    // length.
    EXPECT_EQ(chn.loopStart, 100u);
    EXPECT_EQ(chn.length, 200u);
    // Frame 150 lies inside the sustain loop but before the normal loop. Key-off must let the
    // voice play on from there, not jump to frame 300.
    chn.position = int64_t(150) << 32;
    Trigger(song.Song(), 0, Notes::KeyOff, 0);
    EXPECT_TRUE(chn.flags & ChannelFlag::KeyOff);
    EXPECT_EQ(chn.loopStart, 300u);
    EXPECT_EQ(chn.loopEnd, 900u);
    EXPECT_EQ(chn.length, 900u);
    EXPECT_EQ(chn.position >> 32, 150);
}

TEST(NoteTrigger, XMNotesClampAfterTranspose)
{
    SongBuilder song(MOD_TYPE_XM);
    song->m_SongFlags |= SongFlag::LinearSlides;
    song.AddSample(1, 100).m_Transpose = -12;
    song.AddInstrument(1, 1);
    song.Start();
    // The transpose is added first, then the result is held within 12 to 131: 13 - 12 = 1 becomes
    // 12, and 100 + 40 = 140 becomes 131.
    EXPECT_EQ(Trigger(song.Song(), 0, 13, 1).note, 12);
    song->m_Samples[1].m_Transpose = 40;
    EXPECT_EQ(Trigger(song.Song(), 0, 100, 1).note, 131);
}

TEST(NoteTrigger, RandomVariationDrawsOnlyWhenSet)
{
    SongBuilder song = MakeITSong();
    song->m_RandomSeed = 12345;
    Trigger(song.Song(), 0, 61, 1);
    EXPECT_EQ(song->m_RandomSeed, 12345u);
    song->m_Instruments[1]->m_VolumeRandomVariation = 50;
    song->m_Instruments[1]->m_PanningRandomVariation = 10;
    const PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
    // One draw each for volume and panning, so the seed steps forward twice. With no variation set
    // it must not move at all, or later random values would shift.
    EXPECT_EQ(song->m_RandomSeed, (12345u * 214013u + 2531011u) * 214013u + 2531011u);
    // The volume takes the first draw, from bits 16 to 23 of the seed before it advances. For
    // 12345 they are 0, so the expected swing is 1 * 128 / 199, which truncates to 0.
    const int32_t r = int8_t((12345u >> 16) & 0xFF);
    EXPECT_EQ(chn.volumeSwing, ((50 * r) / 64 + 1) * ((256 + 1) / 2) / 199);
}

TEST(NoteTrigger, NewNoteActionMovesTheOldNoteToABackgroundVoice)
{
    struct Case
    {
        uint8_t action;
        bool fading, keyOff;
    };
    // Action 0 cuts, 1 continues, 2 sends key-off and 3 fades. A cut also shows as a fading voice.
    for (const Case c : {Case{0, true, false}, Case{1, false, false}, Case{2, true, true}, Case{3, true, false}})
    {
        SongBuilder song = MakeITSong(c.action);
        Trigger(song.Song(), 0, 61, 1);
        PlaybackChannel &chn = Trigger(song.Song(), 0, 65, 1);
        // Key-off fades the note too: the instrument has no volume envelope.
        const std::vector<CHANNELINDEX> voices = BackgroundVoicesOf(song.Song(), 0);
        // Must stop the test on failure, since voices[0] is read next.
        ASSERT_EQ(voices.size(), 1u) << int(c.action);
        const PlaybackChannel &voice = song->m_PlayState.channels[voices[0]];
        EXPECT_GE(voices[0], song->GetNumChannels());
        EXPECT_EQ(voice.note, 61);
        EXPECT_EQ((voice.flags & ChannelFlag::NoteFade) != 0, c.fading) << int(c.action);
        EXPECT_EQ((voice.flags & ChannelFlag::KeyOff) != 0, c.keyOff) << int(c.action);
        EXPECT_EQ(chn.note, 65);
        EXPECT_EQ(chn.position, 0);
        EXPECT_NE(chn.length, 0u) << "the new note plays on the pattern channel";
    }
}

TEST(NoteTrigger, ModulesWithoutInstrumentsFadeTheOldNoteAtOnce)
{
    SongBuilder song(MOD_TYPE_XM, 2);
    song.AddSample(1, 1000);
    song.Start();
    PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
    // Output volumes normally come from mixing, which does not happen here, so the old note is
    // given some by hand.
    chn.volumeLeft = chn.volumeRight = 100;
    Trigger(song.Song(), 0, 62, 1);
    const std::vector<CHANNELINDEX> voices = BackgroundVoicesOf(song.Song(), 0);
    ASSERT_EQ(voices.size(), 1u);
    const PlaybackChannel &voice = song->m_PlayState.channels[voices[0]];
    EXPECT_EQ(voice.fadeOutLevel, 0u);
    EXPECT_TRUE(voice.flags & ChannelFlag::NoteFade);
    // The copied voice must not carry the row's note or effects along with it.
    EXPECT_TRUE(voice.rowCell.IsEmpty());
}

TEST(NoteTrigger, BackgroundVoicesBelongToTheirChannel)
{
    SongBuilder song = MakeITSong(1);
    for (uint8_t note : {50, 52, 54, 56})
    {
        Trigger(song.Song(), 0, note, 1);
    }
    Trigger(song.Song(), 1, 60, 1);
    Trigger(song.Song(), 1, 62, 1);
    // Four notes leave three old ones behind, and the second channel's two leave one, each under
    // its own parent.
    EXPECT_EQ(BackgroundVoicesOf(song.Song(), 0).size(), 3u);
    EXPECT_EQ(BackgroundVoicesOf(song.Song(), 1).size(), 1u);
}

TEST(NoteTrigger, StealingPicksTheQuietestVoiceOrNone)
{
    SongBuilder song = MakeITSong();
    // With a single pattern channel, voices from 1 upwards are all background voices, and the loop
    // below fills every one so that no free voice is left.
    song->m_NumChannels = 1;
    auto &channels = song->m_PlayState.channels;
    for (CHANNELINDEX v = 1; v < kMaxPlaybackChannels; v++)
    {
        channels[v].length = 100;
        channels[v].fadeOutLevel = 65536;
        channels[v].realVolume = 1000;
        channels[v].volume = 64;
    }
    channels[0].length = 100;
    channels[0].fadeOutLevel = 65536;
    channels[0].realVolume = 500;
    // 0xFFFF means that no voice was found. The new note's channel has volume 500 against 1000
    // everywhere else, so stealing would lose the louder sound.
    EXPECT_EQ(song->FindBackgroundVoice(0), 0xFFFF) << "every voice is louder than the new note's channel";

    channels[40].flags |= ChannelFlag::Loop; // 1000 counts as 500 ...
    channels[41].realVolume = 600;           // ... so it is quieter than this one
    // Raised above the candidates so that the search is no longer refused.
    channels[0].realVolume = 2000;
    EXPECT_EQ(song->FindBackgroundVoice(0), 40);

    channels[60].fadeOutLevel = 0; // faded out but still running: taken at once
    EXPECT_EQ(song->FindBackgroundVoice(0), 60);
}

TEST(NoteTrigger, DuplicateNoteCheckComparesMappedNotes)
{
    struct Case
    {
        bool patternNotes, triggeredNote, cut;
    };
    // The voice keeps the triggered note under flag 34; the check compares the mapped note unless flag 104
    // joins it, so flag 34 alone misses the duplicate.
    for (const Case c : {Case{false, false, true}, Case{true, true, true}, Case{false, true, false}})
    {
        SongBuilder song = MakeITSong(1);
        song->m_CompatFlags.Set(NoteCompat::StrictDuplicateCheck, c.patternNotes);
        song->m_CompatFlags.Set(NoteCompat::TriggeredNoteForDuplicateCheck, c.triggeredNote);
        Instrument &instrument = *song->m_Instruments[1];
        // Type 1 compares notes, and action 0 cuts the duplicate, which shows as volume 0 together
        // with key-off.
        instrument.m_DuplicateCheckType = 1;
        instrument.m_DuplicateCheckAction = 0;
        instrument.m_NoteMap[60] = 70; // note 61 plays as 70
        Trigger(song.Song(), 0, 61, 1);
        Trigger(song.Song(), 0, 61, 1);
        const std::vector<CHANNELINDEX> voices = BackgroundVoicesOf(song.Song(), 0);
        // The new-note action moves the first note aside in any case; the duplicate check then
        // decides only whether that voice goes on sounding.
        ASSERT_EQ(voices.size(), 1u);
        const PlaybackChannel &voice = song->m_PlayState.channels[voices[0]];
        EXPECT_EQ(voice.volume == 0, c.cut) << c.patternNotes << c.triggeredNote;
        EXPECT_EQ((voice.flags & ChannelFlag::KeyOff) != 0, c.cut);
    }
}

TEST(NoteTrigger, PortamentoTargetAndSampleOffsetFollowTheirFlags)
{
    for (bool keepTarget : {false, true})
    {
        SongBuilder song = MakeITSong();
        song->m_CompatFlags.Set(NoteCompat::PortaTargetNotReset, keepTarget);
        // Cleared so that the target depends on the flag under test alone.
        song->m_CompatFlags.Reset(NoteCompat::ITPortaTargetReset);
        PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
        chn.portamentoTarget = 1234;
        Trigger(song.Song(), 0, 62, 0);
        EXPECT_EQ(chn.portamentoTarget, keepTarget ? 1234 : chn.period);
    }
    for (bool reuse : {false, true})
    {
        SongBuilder song = MakeITSong();
        song->m_CompatFlags.Set(NoteCompat::ReuseSampleOffset, reuse);
        PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
        // Stands in for an offset that an earlier note used.
        chn.lastNoteOffset = 400;
        Trigger(song.Song(), 0, 61, 0); // a note without instrument number
        EXPECT_EQ(chn.position >> 32, reuse ? 400 : 0);
    }
}

TEST(NoteTrigger, OneShotLoopsPlayTheWholeSample)
{
    for (bool oneShot : {false, true})
    {
        SongBuilder song(MOD_TYPE_MOD);
        song.AddSample(1, 2000).SetLoopPoints(0, 500, true, false, song->m_CompatFlags);
        song->m_CompatFlags.Set(NoteCompat::ProTrackerOneShotLoops, oneShot);
        song.Start();
        const PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
        // The loop covers frames 0 to 500 of 2000. Under the flag the length is not shortened to
        // the loop end, so the first pass can run through all 2000 frames.
        EXPECT_EQ(chn.length, oneShot ? 2000u : 500u);
    }
}

TEST(NoteTrigger, ForgetTheNoteAfterACutUnderItsFlag)
{
    for (bool forget : {false, true})
    {
        SongBuilder song = MakeITSong();
        song->m_CompatFlags.Set(NoteCompat::ForgetNoteAfterCut, forget);
        PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
        Trigger(song.Song(), 0, Notes::NoteCut, 0);
        EXPECT_EQ(chn.note, forget ? 0 : 61);
    }
}

TEST(NoteTrigger, PanningOverridesSurroundUnderItsFlag)
{
    for (bool overrides : {false, true})
    {
        SongBuilder song = MakeITSong();
        song->m_Instruments[1]->m_Flags |= InstrumentFlag::Panning;
        song->m_Instruments[1]->m_Panning = 32;
        song->m_CompatFlags.Set(NoteCompat::PanningOverridesSurround, overrides);
        // Cleared so that it has no say in whether the instrument's panning applies.
        song->m_CompatFlags.Reset(NoteCompat::PanningOnNoteChangeOnly);
        song->m_PlayState.channels[0].flags |= ChannelFlag::Surround;
        const PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
        EXPECT_EQ(chn.pan, 32);
        EXPECT_EQ((chn.flags & ChannelFlag::Surround) != 0, !overrides);
    }
}

TEST(NoteTrigger, ScheduledCutActsOnItsTickOnly)
{
    for (bool reallyStop : {false, true})
    {
        SongBuilder song = MakeITSong();
        PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
        song->m_PlayState.tickCount = 1;
        song->ScheduleNoteCut(0, 2, reallyStop);
        // Tick 1 is not the scheduled tick 2, so the call must change nothing.
        EXPECT_EQ(chn.volume, 256);
        song->m_PlayState.tickCount = 2;
        song->ScheduleNoteCut(0, 2, reallyStop);
        // A real stop zeroes the increment and keeps the volume; otherwise the volume drops to 0
        // and the voice keeps running.
        EXPECT_EQ(chn.volume, reallyStop ? 256 : 0);
        EXPECT_EQ(chn.increment, reallyStop ? 0 : kUnity);
        EXPECT_TRUE(chn.flags & ChannelFlag::FastVolumeRamp);
    }
}

namespace
{
// One compatibility flag whose on and off states sound different: `run` plays a few notes on a fresh IT song
// with the flag set as given and returns what a listener would notice.
struct FlagCase
{
    const char *what;
    size_t flag;
    // A plain function pointer, so the lambdas in the table cannot capture anything and must reach
    // everything through the song.
    int64_t (*run)(SongBuilder &song);
    int64_t off, on;
};

// Gives the expected period of a note from a song set up like the tested ones, as the result
// depends on the song's format and slide mode. It builds its own song because the table is filled
// before any test runs.
int64_t P(uint32_t note)
{
    SongBuilder song = MakeITSong();
    return song->NoteToPeriod(note, 0, 8363);
}

// An entry that clears other flags does so because they touch the same behaviour and would hide
// the effect of its own flag.
const FlagCase kFlagCases[] = {
    {"portamento without a playing note does not play", NoteCompat::NoPortaNoteWithoutPlayingNote,
     [](SongBuilder &song) -> int64_t
     {
         song->m_CompatFlags.Reset(NoteCompat::NoPortaWithoutPlayingNote);
         return Trigger(song.Song(), 0, 61, 1, true).period;
     },
     P(61), 0},
    {"portamento onto a stopped note becomes a plain note", NoteCompat::NoPortaWithoutPlayingNote,
     [](SongBuilder &song) -> int64_t
     {
         song->m_CompatFlags.Reset(NoteCompat::NoPortaNoteWithoutPlayingNote);
         PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
         // Makes the first note look finished. Without the flag the portamento leaves the period
         // at note 61; with it, note 65 starts afresh.
         chn.length = 0;
         chn.increment = 0;
         return Trigger(song.Song(), 0, 65, 0, true).period;
     },
     P(61), P(65)},
    {"a note of a multi-sampled instrument takes its sample's C-5 rate", NoteCompat::UpdateC5RateOnNoteChange,
     [](SongBuilder &song) -> int64_t
     {
         song.AddSample(2, 100).m_C5Rate = 16726;
         song->m_Instruments[1]->m_SampleMap[72] = 2;
         Trigger(song.Song(), 0, 61, 1);
         // There is no instrument number on this row, so only the flag can bring in the second
         // sample's rate. Entry 72 of the map is note 73.
         return Trigger(song.Song(), 0, 73, 0).c5Rate;
     },
     8363, 16726},
    {"portamento with another instrument keeps the old sample", NoteCompat::PortaAppliesOnlyVolumeOfNewSample,
     [](SongBuilder &song) -> int64_t
     {
         song->m_CompatFlags.Reset(NoteCompat::CompatibleInstrumentPorta);
         song->m_CompatFlags.Reset(NoteCompat::PortaAppliesOnlyVolumeOfNewSampleGUS);
         song.AddSample(2, 100);
         song.AddInstrument(2, 2);
         Trigger(song.Song(), 0, 61, 1);
         return Trigger(song.Song(), 0, 61, 2, true).sample == &song->m_Samples[1] ? 1 : 2;
     },
     2, 1},
    {"instrument panning waits for a note", NoteCompat::PanningOnNoteChangeOnly,
     [](SongBuilder &song) -> int64_t
     {
         PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
         song->m_Instruments[1]->m_Flags |= InstrumentFlag::Panning;
         song->m_Instruments[1]->m_Panning = 32;
         // The instrument gets its panning after the note has started, and StartNote is not called
         // again. With the flag the channel therefore stays at the centre, 128.
         song->ApplyInstrument(chn, 1, false, true, true); // a row with only the instrument number
         return chn.pan;
     },
     32, 128},
    {"every note takes the instrument's new-note action", NoteCompat::NewNoteActionOnNoteChange,
     [](SongBuilder &song) -> int64_t
     {
         PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
         song->m_Instruments[1]->m_NewNoteAction = 3;
         // A stale action that differs from the instrument's 3. The next note has no instrument
         // number, so only the flag refreshes it.
         chn.newNoteAction = 0;
         return Trigger(song.Song(), 0, 62, 0).newNoteAction;
     },
     0, 3},
    {"IT vibrato starts mid-wave unless IT-like handling is on", NoteCompat::ITVibratoTremoloPanbrello,
     [](SongBuilder &song) -> int64_t
     {
         // Neither expected result is 5, so both settings are seen to reset the phase.
         song->m_PlayState.channels[0].vibratoPhase = 5;
         return Trigger(song.Song(), 0, 61, 1).vibratoPhase;
     },
     16, 0},
    {"IT retrigger keeps counting across notes", NoteCompat::ITRetrigger,
     [](SongBuilder &song) -> int64_t
     {
         for (size_t flag : {NoteCompat::ITTremor, NoteCompat::FT2Retrigger, NoteCompat::FT2Tremor})
         {
             song->m_CompatFlags.Reset(flag);
         }
         song->m_PlayState.channels[0].retriggerCount = 3;
         return Trigger(song.Song(), 0, 61, 1).retriggerCount;
     },
     0, 3},
    {"an instrument change without a note leaves the playing sample alone",
     NoteCompat::RetriggerEnvelopesOnInstrumentChange,
     [](SongBuilder &song) -> int64_t
     {
         song->m_CompatFlags.Reset(NoteCompat::IgnoreEmptyNoteMapEntries);
         PlaybackChannel &chn = Trigger(song.Song(), 0, 61, 1);
         // No new note makes this a lone instrument number. Without the flag the channel then
         // loses its sample pointer.
         chn.newNote = 0;
         song->ApplyInstrument(chn, 1, false, true, true);
         return chn.sample != nullptr;
     },
     0, 1},
};
} // namespace

TEST(NoteTrigger, CompatibilityFlagsChangeWhatIsHeard)
{
    for (const FlagCase &c : kFlagCases)
    {
        for (bool on : {false, true})
        {
            SongBuilder song = MakeITSong();
            song->m_CompatFlags.Set(c.flag, on);
            // The flag is set before run, and no entry clears its own flag, so the state under
            // test survives until the notes are played.
            EXPECT_EQ(c.run(song), on ? c.on : c.off) << c.what << (on ? " (on)" : " (off)");
        }
    }
}

TEST(NoteTrigger, TuningInstrumentsSlideInTheTuningsFineSteps)
{
    // A 12-TET tuning with 15 fine steps: 16 steps make a note.
    auto tuning = Tuning::Create12TET(u"fine");
    ASSERT_EQ(tuning->GetFineStepCount(), 15u);
    SongBuilder song(MOD_TYPE_NATIVE, 2);
    song.AddSample(1, 1000, true);
    // The instrument keeps a plain pointer; tuning is declared before song and so outlives it.
    song.AddInstrument(1, 1).m_Tuning = tuning.get();
    song.Start();
    CSoundFile &s = song.Song();
    PlaybackState &state = s.m_PlayState;
    state.speed = 6;
    // Runs one row by hand: six ticks, with FirstTick set on tick 0 only, because slides behave
    // differently there.
    const auto overRow = [&](const std::function<void()> &tick) {
        for (state.tickCount = 0; state.tickCount < state.speed; state.tickCount++)
        {
            s.m_SongFlags = state.tickCount == 0 ? (s.m_SongFlags | SongFlag::FirstTick)
                                                 : (s.m_SongFlags & ~SongFlag::FirstTick);
            tick();
        }
    };

    PlaybackChannel &chn = Trigger(s, 0, 61, 1);
    Trigger(s, 0, 65, 0, true); // tone portamento four notes up
    // The distance from note 61 to 65 is 4 * 16 = 64 fine steps. The target holds what is left to
    // travel and the fine steps hold the same distance below the goal, so a slide brings both
    // towards 0.
    EXPECT_EQ(chn.portamentoTarget, 4 * 16);
    EXPECT_EQ(chn.portamentoFineSteps, -4 * 16);

    // Under glissando the slowest tone portamento moves a whole note per row.
    chn.flags |= ChannelFlag::Glissando;
    overRow([&] { s.SlideToNote(chn, 0x01); });
    EXPECT_EQ(chn.portamentoFineSteps, -3 * 16);
    EXPECT_EQ(chn.portamentoTarget, 3 * 16);

    // A note slide of one step per tick moves by the fine step count on each of the five later ticks.
    const int32_t before = chn.portamentoFineSteps;
    overRow([&] { s.SlideNote(chn, 0x11, true, false); });
    // Five ticks of 15 add 75, taking the fine steps from -48 to 27.
    EXPECT_EQ(chn.portamentoFineSteps, before + 5 * 15);
}
