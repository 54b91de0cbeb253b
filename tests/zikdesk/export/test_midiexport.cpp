#include "soundlib/Sndfile.h"
#include "soundlib/engine/ChannelVolume.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/zikdesk/export/MidiFileWalk.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/export/MidiExport.h"
#include "zikdesk/exportui/DoMidiConvert.h"
#include "zikdesk/exportui/ModToMidi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <sstream>

namespace
{

using namespace miditest;


// A plug-in of the song's own that counts what it is sent.
struct CountingPlugin final : TestMidiPluginBase
{
    CountingPlugin(CSoundFile &song, MixPluginSlot &slot) : TestMidiPluginBase(&song, &slot) {}
    std::vector<uint32_t> messages;
    bool SendMidiMessage(uint32_t message) override
    {
        messages.push_back(message);
        return true;
    }
};

// Progress that records, and presses Stop after a number of updates when asked.
struct Progress final : IExportProgress
{
    std::uint64_t range = 0, position = 0;
    std::vector<zik::ustring> texts;
    int dispatches = 0;
    int stopAfter = -1;
    bool aborted = false;
    void SetRange(std::uint64_t maximum) override { range = maximum; }
    void SetProgress(std::uint64_t p) override { position = p; }
    void SetText(const zik::ustring &text) override { texts.push_back(text); }
    bool IsAborted() const override { return aborted; }
    void ClearAbort() override { aborted = false; }
    void DispatchPending() override
    {
        if (++dispatches == stopAfter)
            aborted = true;
    }
};

// A clock that moves 20 ms at every look, so that every block updates the progress.
ExportEnvironment SteppingClock()
{
    ExportEnvironment environment;
    environment.clock = [now = std::uint64_t(0)]() mutable { return now += 20; };
    return environment;
}

// ---- The track on its own

struct MidiExportTrack : ::testing::Test
{
    CSoundFile song;
    PluginLibraryInfo library{nullptr, true, {}, {}};
    MixPluginSlot tempoSlot, slot;
    std::unique_ptr<MidiExport::MidiTrack> tempo, track;

    void SetUp() override
    {
        song.InitializeForType(MOD_TYPE_IT);
        song.m_TempoMode = TempoMode::Modern;
        Setup(48000, 120.0);
    }
    void Setup(uint32_t rate, double bpm, bool allowOverlap = false)
    {
        track.reset();
        tempo.reset();
        song.m_MixerSettings.mixRate = rate;
        song.m_PlayState.tempo = static_cast<uint32_t>(bpm * 10000);
        song.m_PlayState.renderedFrameCount = 0;
        tempo = std::make_unique<MidiExport::MidiTrack>(library, song, tempoSlot, nullptr, u"", nullptr, allowOverlap);
        track = std::make_unique<MidiExport::MidiTrack>(library, song, slot, tempo.get(), u"", nullptr, allowOverlap);
        track->m_Instrument.m_MidiChannel = MidiExport::kAnyChannel;
    }
    // One rendered block as the engine runs it: the plug-in stage, then the play position moves on.
    void Block(MidiExport::MidiTrack &t, uint32_t frames)
    {
        t.Process(nullptr, nullptr, frames);
        song.m_PlayState.renderedFrameCount += frames;
    }
    void TearDown() override
    {
        track.reset();
        tempo.reset();
    }
};

TEST_F(MidiExportTrack, DeltaTimesFollowTempoAndCarryTheFraction)
{
    for (int i = 0; i < 93; i++)
        Block(*track, 512);
    Block(*track, 48000 - 93 * 512);
    EXPECT_NEAR(track->PendingTicks(), 960.0, 1e-9);
    track->SendMidiMessage(0xB0 | (7 << 8) | (100 << 16));
    EXPECT_EQ(track->Events(), (Bytes{0x87, 0x40, 0xB0, 0x07, 0x64}));

    Setup(44100, 125.0);
    Block(*track, 512);
    track->SendMidiMessage(0xB0 | (7 << 8) | (1 << 16));
    Block(*track, 512);
    track->SendMidiMessage(0xB0 | (7 << 8) | (2 << 16));
    EXPECT_EQ(track->Events(), (Bytes{12, 0xB0, 0x07, 0x01, 11, 0xB0, 0x07, 0x02}));
}

TEST_F(MidiExportTrack, TempoTrackWritesTempoSignatureAndMasterVolumeOnChange)
{
    Setup(48000, 140.0);
    song.m_PlayState.rowsPerBeat = 4;
    song.m_PlayState.rowsPerMeasure = 16;
    song.m_PlayState.globalVolume = 256;
    Block(*track, 512);
    EXPECT_EQ(tempo->Events(), (Bytes{0x00, 0xFF, 0x51, 0x03, 0x06, 0x8A, 0x1B,             //
                                      0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,        //
                                      0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7}));
    // Nothing changed: nothing written. Then half volume, and rows per beat 0 counted as 1.
    Block(*track, 512);
    EXPECT_EQ(tempo->Events().size(), 25u);
    song.m_PlayState.globalVolume = 128;
    song.m_PlayState.rowsPerBeat = 0;
    Block(*track, 512);
    const Bytes &events = tempo->Events();
    ASSERT_GE(events.size(), 25u + 8u + 10u);
    EXPECT_EQ(Bytes(events.begin() + 25, events.begin() + 33), (Bytes{24, 0xFF, 0x58, 0x04, 16, 0x02, 0x18, 0x08}));
    EXPECT_TRUE(EndsWith(events, {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x3F, 0xF7}));
    // A measure of more beats than the byte holds is written as 255 of them, never as a wrapped 0.
    song.m_PlayState.rowsPerBeat = 1;
    song.m_PlayState.rowsPerMeasure = 256;
    Block(*track, 512);
    EXPECT_TRUE(EndsWith(tempo->Events(), {0xFF, 0x58, 0x04, 0xFF, 0x02, 0x18, 0x08}));
    // The instrument track itself stays free of them.
    EXPECT_TRUE(track->Events().empty());
}

TEST_F(MidiExportTrack, MessagesSysexAndChannels)
{
    // A controller sent after a note-on of the same tick still comes first; both carry the same time.
    Block(*track, 480);
    track->SendMidiMessage(0x90 | (60 << 8) | (100 << 16));
    track->SendMidiMessage(0xB0 | (10 << 8) | (64 << 16));
    Block(*track, 480);
    EXPECT_EQ(track->Events(), (Bytes{10, 0xB0, 10, 64, 0, 0x90, 60, 100}));

    const Bytes sysex{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    track->SendMidiSysex(sysex);
    track->SendMidiSysex(std::span<const uint8_t>(sysex.data(), 1)); // too short: ignored
    EXPECT_TRUE(EndsWith(track->Events(), {9, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}));

    // A system byte on its own goes out escaped, so that it cannot start a meta event.
    track->SendMidiMessage(0xFF);
    EXPECT_TRUE(EndsWith(track->Events(), {0, 0xF7, 0x01, 0xFF}));

    // "Any" channel: tracker channels spread over 15 MIDI channels, never the percussion one.
    const std::vector<std::pair<uint16_t, uint8_t>> cases{{0, 0}, {8, 8}, {9, 10}, {14, 15}, {15, 0}, {24, 10}, {300, 0}};
    for (const auto &[tracker, midi] : cases)
        EXPECT_EQ(track->GetMidiChannel(tracker), midi) << "tracker channel " << tracker;
}

TEST_F(MidiExportTrack, FinishReleasesSoundingNotesThenEnds)
{
    Block(*track, 100);
    track->PlayMidiNote(track->m_Instrument, 61, 200, 0);
    Block(*track, 480);
    Block(*track, 480);
    const Bytes &data = track->FinishTrack();
    // 100 frames are 2 ticks, 960 frames 19.2: the note-off takes 19, end of track follows at once.
    EXPECT_TRUE(EndsWith(data, {2, 0x90, 60, 100, 19, 0x80, 60, 0, 0, 0xFF, 0x2F, 0x00}));
}

TEST_F(MidiExportTrack, SharedChannelStateUnlessOverlapAllowed)
{
    for (const bool overlap : {false, true})
    {
        SCOPED_TRACE(overlap ? "overlap allowed" : "no overlap");
        Setup(48000, 120.0, overlap);
        MixPluginSlot otherSlot;
        MidiExport::MidiTrack other(library, song, otherSlot, tempo.get(), u"", nullptr, overlap);
        other.m_Instrument.m_MidiChannel = MidiExport::kAnyChannel;
        other.m_Instrument.m_MidiPitchWheelDepth = 12;
        track->m_Instrument.m_MidiPitchWheelDepth = 2;
        track->SendPitchWheelDepth(0);
        track->PlayMidiNote(track->m_Instrument, 61, 200, 0);
        // The other track learns of the held note only through the hand-over.
        EXPECT_EQ(other.IsNoteOn(61, 0), !overlap);
        const std::size_t before = other.Events().size();
        other.ApplyPitchBend(64, 12, 0);
        const Bytes &events = other.Events();
        const Bytes rpn{0xB0, 0x64, 0x00, 0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x06, 12};
        const bool announced = std::search(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(),
                                           rpn.begin(), rpn.end()) != events.end();
        EXPECT_EQ(announced, !overlap);
        // The other track releases the note; the first learns of it when its turn comes again.
        other.PlayMidiNote(other.m_Instrument, 255, 0, 0);
        EXPECT_EQ(track->IsNoteOn(61, 0), overlap);
    }
}

// ---- The whole song

struct MidiExportSong : ::testing::Test
{
    // An IT song at speed 6, tempo 125 (a row is 120 ticks of the file), 4 channels, one pattern of 16 rows; three
    // instruments are played and a fourth is not.
    static std::unique_ptr<CSoundFile> Song()
    {
        auto song = std::make_unique<CSoundFile>();
        song->InitializeForType(MOD_TYPE_IT);
        // Key-offs and cuts reach the plug-ins too.
        song->m_CompatFlags.Set(VolumeCompat::PluginNoteOffCounts);
        song->m_MixerSettings.mixRate = 48000;
        song->m_NumChannels = 4;
        song->m_SongName = "Test song";
        song->m_NumSamples = 1;
        for (INSTRUMENTINDEX i = 1; i <= 4; i++)
        {
            song->m_Instruments[i] = new Instrument(1);
            std::snprintf(song->m_Instruments[i]->m_Name, sizeof(Instrument::m_Name), "Ins %d", int(i));
        }
        song->m_NumInstruments = 4;
        song->m_Patterns.CreateAt(0, 16);
        song->m_Sequences().assign({0});
        Pattern &pattern = song->m_Patterns[0];
        auto put = [&](uint32_t row, CHANNELINDEX channel, uint8_t note, uint8_t instrument) {
            PatternCell &cell = pattern.GetCell(row, channel);
            cell.note = note;
            cell.instr = instrument;
        };
        put(0, 0, 61, 1);  // C-5
        put(4, 0, Notes::KeyOff, 0);
        put(4, 1, 65, 2);  // E-5
        put(8, 2, 68, 3);  // G-5
        put(12, 2, Notes::NoteCut, 0);
        return song;
    }

    static std::string Export(CSoundFile &song, const MidiInstrumentMapping &mapping, Progress &progress,
                              RenderResult expected = RenderResult::OK)
    {
        std::ostringstream out;
        EXPECT_EQ(MidiExport::WriteSong(song, mapping, out, false, progress, SteppingClock()), expected);
        return out.str();
    }
};

TEST_F(MidiExportSong, FileHoldsTheSongsNotesAndTempo)
{
    auto song = Song();
    MidiInstrumentMapping mapping = MidiExport::InitialMapping(*song);
    ASSERT_EQ(mapping.size(), 5u);
    mapping[2] = {3, 25}; // Melodic 3, Acoustic Guitar (nylon)
    Progress progress;
    const std::string file = Export(*song, mapping, progress);

    ASSERT_GE(file.size(), 14u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 14),
              (Bytes{0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x04, 0x01, 0xE0}));
    const Smf smf = Walk(file);
    ASSERT_TRUE(smf.ok) << smf.error;
    ASSERT_EQ(smf.tracks.size(), 4u);

    const auto &tempoTrack = smf.tracks[0];
    EXPECT_TRUE(HasEvent(tempoTrack, {0xFF, 0x03, 9, 'T', 'e', 's', 't', ' ', 's', 'o', 'n', 'g'}));
    EXPECT_TRUE(HasEvent(tempoTrack, {0xFF, 0x51, 0x03, 0x07, 0x53, 0x00})); // 125 BPM: 480000 us
    EXPECT_TRUE(HasEvent(tempoTrack, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}));
    EXPECT_TRUE(HasEvent(tempoTrack, {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7}));

    // Each track: its name, the pitch-bend range, then the notes at the rows' times.
    const auto &first = smf.tracks[1];
    EXPECT_TRUE(HasEvent(first, {0xFF, 0x03, 5, 'I', 'n', 's', ' ', '1'}));
    EXPECT_TRUE(HasEvent(first, {0xB0, 0x06, 12}));
    const auto ons = WithStatus(first, 0x90), offs = WithStatus(first, 0x80);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].tick, 0u);
    EXPECT_EQ(ons[0].bytes[1], 60);
    ASSERT_FALSE(offs.empty());
    EXPECT_NEAR(double(offs[0].tick), 480.0, 1.0);

    const auto guitar = smf.tracks[2];
    const auto programs = WithStatus(guitar, 0xC0);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0].bytes, (Bytes{0xC2, 24}));
    const auto guitarOns = WithStatus(guitar, 0x90);
    ASSERT_EQ(guitarOns.size(), 1u);
    EXPECT_EQ(guitarOns[0].bytes, (Bytes{0x92, 64, 127}));
    EXPECT_NEAR(double(guitarOns[0].tick), 480.0, 1.0);

    const auto third = WithStatus(smf.tracks[3], 0x90);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_NEAR(double(third[0].tick), 960.0, 1.0);
    const auto thirdOffs = WithStatus(smf.tracks[3], 0x80);
    ASSERT_FALSE(thirdOffs.empty());
    EXPECT_NEAR(double(thirdOffs[0].tick), 1440.0, 1.0);

    EXPECT_GT(progress.range, 0u);
    ASSERT_FALSE(progress.texts.empty());
    EXPECT_EQ(progress.texts.front().rfind(u"Rendering file... (0mn", 0), 0u);
}

TEST_F(MidiExportSong, NotesEndAtTheNextNoteNoteOffOrCutOfTheirChannel)
{
    // A song whose format sends no row note-offs to plug-ins while it plays: the export has them all the same.
    auto song = Song();
    song->m_CompatFlags.Reset(VolumeCompat::PluginNoteOffCounts);
    Pattern &pattern = song->m_Patterns[0];
    for (PatternCell &cell : pattern.Cells())
        cell = PatternCell{};
    auto put = [&](uint32_t row, CHANNELINDEX channel, uint8_t note, uint8_t instrument) {
        pattern.GetCell(row, channel).note = note;
        pattern.GetCell(row, channel).instr = instrument;
    };
    put(0, 0, 61, 1);             // ended by the next note
    put(2, 0, 63, 1);             // ended by the note-off
    put(4, 0, Notes::KeyOff, 0);
    put(6, 0, 65, 1);             // ended by another instrument's note on the channel
    put(8, 0, 66, 2);             // ended by the cut
    put(12, 0, Notes::NoteCut, 0);
    put(0, 1, 68, 3);             // lasts to the end
    Progress progress;
    const Smf smf = Walk(Export(*song, MidiExport::InitialMapping(*song), progress));
    ASSERT_TRUE(smf.ok) << smf.error;
    ASSERT_EQ(smf.tracks.size(), 4u);
    for (std::size_t t = 1; t < smf.tracks.size(); t++)
        EXPECT_EQ(UnpairedNote(smf.tracks[t]), "") << "track " << t;

    auto ticks = [](const std::vector<SmfEvent> &events) {
        std::vector<uint64_t> found;
        for (const SmfEvent &e : events)
            found.push_back(e.tick);
        return found;
    };
    // A row is 120 ticks.
    EXPECT_EQ(ticks(WithStatus(smf.tracks[1], 0x90)), (std::vector<uint64_t>{0, 240, 720}));
    EXPECT_EQ(ticks(WithStatus(smf.tracks[1], 0x80)), (std::vector<uint64_t>{240, 480, 960}));
    EXPECT_EQ(ticks(WithStatus(smf.tracks[2], 0x90)), (std::vector<uint64_t>{960}));
    EXPECT_EQ(ticks(WithStatus(smf.tracks[2], 0x80)), (std::vector<uint64_t>{1440}));
    const auto held = WithStatus(smf.tracks[3], 0x80);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].tick, smf.tracks[3].back().tick);
    EXPECT_FALSE(song->m_CompatFlags[VolumeCompat::PluginNoteOffCounts]) << "the song's own flag is back";
}

// A note cut by the SCx effect ends at the cut's tick, in its own row or a later one, and the channel's next note
// starts a note of its own.
TEST_F(MidiExportSong, ACutEffectEndsTheNoteAtItsTick)
{
    auto song = Song();
    Pattern &pattern = song->m_Patterns[0];
    for (PatternCell &cell : pattern.Cells())
        cell = PatternCell{};
    auto put = [&](uint32_t row, CHANNELINDEX channel, uint8_t note, uint8_t instrument, uint8_t cut) {
        PatternCell &cell = pattern.GetCell(row, channel);
        cell.note = note;
        cell.instr = instrument;
        if (cut != 0)
        {
            cell.command = EffectCommand::S3MExtended;
            cell.param = static_cast<uint8_t>(0xC0 | cut);
        }
    };
    put(0, 0, 61, 1, 2); // cut two ticks into its own row
    put(4, 0, 63, 1, 0); // cut in a later row
    put(6, 0, 0, 0, 3);
    put(8, 0, 65, 1, 0); // lasts to the end
    Progress progress;
    const Smf smf = Walk(Export(*song, MidiExport::InitialMapping(*song), progress));
    ASSERT_TRUE(smf.ok) << smf.error;
    ASSERT_GE(smf.tracks.size(), 2u);
    EXPECT_EQ(UnpairedNote(smf.tracks[1]), "");
    auto ticks = [](const std::vector<SmfEvent> &events) {
        std::vector<uint64_t> found;
        for (const SmfEvent &e : events)
            found.push_back(e.tick);
        return found;
    };
    // A row is 120 ticks of the file, a tick of the song 20.
    EXPECT_EQ(ticks(WithStatus(smf.tracks[1], 0x90)), (std::vector<uint64_t>{0, 480, 960}));
    const std::vector<uint64_t> offs = ticks(WithStatus(smf.tracks[1], 0x80));
    ASSERT_EQ(offs.size(), 3u);
    EXPECT_EQ(offs[0], 40u);
    EXPECT_EQ(offs[1], 6u * 120 + 60);
    EXPECT_EQ(offs[2], smf.tracks[1].back().tick);
}

TEST_F(MidiExportSong, ReadsBackThroughTheMidiReader)
{
    auto song = Song();
    Progress progress;
    const std::string file = Export(*song, MidiExport::InitialMapping(*song), progress);
    CSoundFile back;
    zik::FileCursor cursor(reinterpret_cast<const uint8_t *>(file.data()),
                           reinterpret_cast<const uint8_t *>(file.data()) + file.size());
    ASSERT_TRUE(back.ReadMID(cursor, LoadFlags::Complete));
    // Every note the song plays is somewhere in the patterns read back.
    std::vector<uint8_t> notes;
    for (const Pattern &pattern : back.m_Patterns)
        for (const PatternCell &cell : pattern.Cells())
            if (cell.IsNote())
                notes.push_back(cell.note);
    for (const uint8_t note : {61, 65, 68})
        EXPECT_NE(std::find(notes.begin(), notes.end(), note), notes.end()) << int(note);
    EXPECT_EQ(back.m_SongName, "Test song");
}

TEST_F(MidiExportSong, SongIsItselfAfterwardsAndPlaysTheSame)
{
    auto song = Song();
    // Instrument 1 plays through a plug-in of the song's own on MIDI channel 1.
    auto *own = new CountingPlugin(*song, song->m_MixPlugins[0]);
    song->m_MixPlugins[0].instance = own;
    song->m_MixPlugins[0].info.pluginId1 = 1234;
    song->m_MixPlugins[0].state = {1, 2, 3};
    song->m_Instruments[1]->m_MixPlugin = 1;
    song->m_Instruments[1]->m_MidiChannel = 1;
    const std::array<Instrument *, kMaxInstruments> instruments = song->m_Instruments;

    auto play = [&] {
        own->messages.clear();
        song->JumpToOrder(0);
        song->ScanLength(ScanLengthAdjust::PlayState, ScanLengthTarget::Position(0, 0));
        song->m_SongFlags &= ~SongFlag::EndReached;
        MidiExport::DummyAudioTarget target;
        AudioSourceNone none;
        AudioCriticalSection lock;
        while (song->Read(512, target, none) != 0)
        {
        }
        return own->messages;
    };
    const std::vector<uint32_t> before = play();
    ASSERT_FALSE(before.empty());

    for (const int stopAfter : {-1, 3})
    {
        SCOPED_TRACE(stopAfter < 0 ? "whole song" : "stopped");
        own->messages.clear();
        Progress progress;
        progress.stopAfter = stopAfter;
        const std::string file =
            Export(*song, MidiExport::InitialMapping(*song), progress,
                   stopAfter < 0 ? RenderResult::OK : RenderResult::Cancelled);
        const Smf smf = Walk(file);
        EXPECT_TRUE(smf.ok) << smf.error; // stopped too: complete up to where it got
        EXPECT_TRUE(own->messages.empty()); // the song's own plug-in was not run

        EXPECT_EQ(song->m_Instruments, instruments);
        EXPECT_EQ(song->GetNumInstruments(), 4u);
        EXPECT_EQ(song->m_MixPlugins[0].instance, own);
        EXPECT_EQ(song->m_MixPlugins[0].info.pluginId1, 1234u);
        EXPECT_EQ(song->m_MixPlugins[0].state, (std::vector<uint8_t>{1, 2, 3}));
        for (std::size_t s = 1; s < kMaxMixPlugins; s++)
            EXPECT_EQ(song->m_MixPlugins[s].instance, nullptr) << s;
        EXPECT_EQ(song->m_Instruments[1]->m_MidiChannel, 1);
        EXPECT_FALSE(song->m_RenderingOffline);
        EXPECT_EQ(play(), before);
    }
}

TEST_F(MidiExportSong, FailedStreamIsThrownAndTheSongPutBack)
{
    // A stream whose disk is full after 40 bytes, raising as the document's file does.
    struct FullDisk final : std::streambuf
    {
        std::size_t room = 40;
        int_type overflow(int_type c) override
        {
            if (room == 0)
                return traits_type::eof();
            room--;
            return c;
        }
    } buffer;
    std::ostream out(&buffer);
    out.exceptions(std::ios::badbit | std::ios::failbit);
    auto song = Song();
    auto *own = new CountingPlugin(*song, song->m_MixPlugins[3]);
    song->m_MixPlugins[3].instance = own;
    const auto instruments = song->m_Instruments;
    Progress progress;
    EXPECT_THROW(MidiExport::WriteSong(*song, MidiExport::InitialMapping(*song), out, false, progress, SteppingClock()),
                 std::ios_base::failure);
    EXPECT_EQ(song->m_Instruments, instruments);
    EXPECT_EQ(song->m_MixPlugins[3].instance, own);
    EXPECT_EQ(song->m_MixPlugins[0].instance, nullptr);
    EXPECT_FALSE(song->m_RenderingOffline);
}

TEST_F(MidiExportSong, StoppedExportEndsEarly)
{
    // A long song: 40 orders of the pattern, about 77 seconds.
    auto song = Song();
    song->m_Sequences().assign(40, 0);
    Progress progress;
    progress.stopAfter = 10;
    const std::string file = Export(*song, MidiExport::InitialMapping(*song), progress, RenderResult::Cancelled);
    const Smf smf = Walk(file);
    ASSERT_TRUE(smf.ok) << smf.error;
    EXPECT_LT(smf.tracks[0].back().tick, 480u * 20u);
    EXPECT_LT(progress.position, progress.range);
}

TEST_F(MidiExportSong, SampleModeAndUnmappedInstruments)
{
    // Sample mode: the samples take the instruments' place.
    auto song = Song();
    for (INSTRUMENTINDEX i = 1; i <= 4; i++)
    {
        delete song->m_Instruments[i];
        song->m_Instruments[i] = nullptr;
    }
    song->m_NumInstruments = 0;
    song->m_NumSamples = 3;
    std::snprintf(song->m_SampleNames[2].data(), kMaxSampleNameLength, "Second");
    Progress progress;
    MidiInstrumentMapping mapping = MidiExport::InitialMapping(*song);
    ASSERT_EQ(mapping.size(), 4u);
    mapping[3].channel = 0; // not exported: a track without notes
    Smf smf = Walk(Export(*song, mapping, progress));
    ASSERT_TRUE(smf.ok) << smf.error;
    ASSERT_EQ(smf.tracks.size(), 4u);
    EXPECT_TRUE(HasEvent(smf.tracks[2], {0xFF, 0x03, 6, 'S', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_EQ(WithStatus(smf.tracks[1], 0x90).size(), 1u);
    EXPECT_TRUE(WithStatus(smf.tracks[3], 0x90).empty());
    EXPECT_EQ(song->GetNumInstruments(), 0u);
    EXPECT_EQ(song->m_Instruments[1], nullptr);
}

TEST_F(MidiExportSong, InitialMappingFromTheInstruments)
{
    auto song = Song();
    song->m_Instruments[1]->m_MidiChannel = 0;  // none: any channel, no program
    song->m_Instruments[1]->m_MidiProgram = 5;
    song->m_Instruments[2]->m_MidiChannel = 10; // percussion with a program: that key
    song->m_Instruments[2]->m_MidiProgram = 36;
    song->m_Instruments[3]->m_MidiChannel = 10; // percussion without: where middle C plays
    song->m_Instruments[3]->m_MidiProgram = 0;
    song->m_Instruments[3]->m_NoteMap[60] = 37;
    song->m_Instruments[4]->m_MidiChannel = 4;
    song->m_Instruments[4]->m_MidiProgram = 7;
    const MidiInstrumentMapping mapping = MidiExport::InitialMapping(*song);
    EXPECT_EQ(mapping[1].channel, 17);
    EXPECT_EQ(mapping[1].program, 0);
    EXPECT_EQ(mapping[2].program, 36);
    EXPECT_EQ(mapping[3].program, 36);
    EXPECT_EQ(mapping[4].channel, 4);
    EXPECT_EQ(mapping[4].program, 7);
}

// ---- The dialogs

TEST(MidiExportDialog, ChannelAndProgramLists)
{
    auto song = MidiExportSong::Song();
    song->m_Instruments[2]->m_MidiChannel = 5;
    song->m_Instruments[2]->m_MidiProgram = 128;
    CModToMidi dialog(*song);
    // Instrument 4 is not played: not offered.
    ASSERT_EQ(dialog.InstrumentList().count(), 3);
    EXPECT_EQ(dialog.ChannelList().count(), 18);
    EXPECT_EQ(dialog.ChannelList().currentText(), QStringLiteral("Melodic (any)"));
    EXPECT_EQ(dialog.ProgramList().count(), 129);
    EXPECT_EQ(dialog.ProgramList().itemText(1), QStringLiteral("001: Acoustic Grand Piano"));

    // The spin button steps through the instruments and wraps; it shows its arrows and its value whole.
    EXPECT_GE(dialog.Spin().width(), dialog.Spin().minimumSizeHint().width());
    EXPECT_GT(dialog.Spin().width(), dialog.Spin().height());
    dialog.Spin().setValue(1);
    EXPECT_EQ(dialog.InstrumentList().currentIndex(), 1);
    EXPECT_EQ(dialog.Spin().value(), 0);
    EXPECT_EQ(dialog.ChannelList().currentText(), QStringLiteral("Melodic 5"));
    EXPECT_EQ(dialog.ProgramList().currentText(), QStringLiteral("128: Gunshot"));
    dialog.Spin().setValue(-1);
    dialog.Spin().setValue(-1);
    EXPECT_EQ(dialog.InstrumentList().currentIndex(), 2);

    // Percussion rebuilds the program list with the keys; a melodic channel brings the programs back.
    dialog.ChannelList().setCurrentIndex(dialog.ChannelList().findText(QStringLiteral("Percussions")));
    EXPECT_TRUE(dialog.ShowsPercussion());
    ASSERT_EQ(dialog.ProgramList().count(), 62);
    EXPECT_EQ(dialog.ProgramList().itemText(12), QStringLiteral("36 (C-3): Bass Drum 1"));
    EXPECT_EQ(dialog.ProgramList().itemText(61), QStringLiteral("Mapped"));
    dialog.ProgramList().setCurrentIndex(61);
    EXPECT_EQ(dialog.GetMapping()[3].channel, 10);
    EXPECT_EQ(dialog.GetMapping()[3].program, 128);
    dialog.ChannelList().setCurrentIndex(dialog.ChannelList().findText(QStringLiteral("Melodic 5")));
    EXPECT_FALSE(dialog.ShowsPercussion());
    EXPECT_EQ(dialog.ProgramList().count(), 129);

    dialog.ChannelList().setCurrentIndex(0);
    EXPECT_FALSE(dialog.ProgramList().isEnabled());
    EXPECT_EQ(dialog.GetMapping()[3].channel, 0);

    dialog.OverlapBox().setChecked(true);
    EXPECT_TRUE(CModToMidi::AllowOverlap());
    dialog.OverlapBox().setChecked(false);
}

TEST(MidiExportDialog, NothingMappedAsksFirst)
{
    auto song = MidiExportSong::Song();
    song->m_Patterns[0].GetCell(10, 3) = PatternCell{70, 4}; // every instrument is played
    ScriptedUserInteraction user;
    CModToMidi dialog(*song);
    for (int i = 0; i < dialog.InstrumentList().count(); i++)
    {
        dialog.InstrumentList().setCurrentIndex(i);
        dialog.ChannelList().setCurrentIndex(0); // Don't Export
    }
    // Cancel keeps the window, No cancels it, Yes exports all the same.
    const std::vector<std::pair<MessageBoxResult, int>> cases{
        {MessageBoxResult::Cancel, -1}, {MessageBoxResult::No, QDialog::Rejected}, {MessageBoxResult::Yes, QDialog::Accepted}};
    for (const auto &[answer, result] : cases)
    {
        dialog.setResult(-1);
        user.boxAnswers.push_back(answer);
        dialog.accept();
        EXPECT_EQ(dialog.result(), result);
    }
    ASSERT_EQ(user.boxes.size(), 3u);
    EXPECT_EQ(user.boxes[0].text,
              u"No instruments have been selected for export. Would you still like to export the file?");
}

TEST(MidiExportDialog, ProgressWindowStops)
{
    auto song = MidiExportSong::Song();
    song->m_Sequences().assign(40, 0);
    const MidiInstrumentMapping mapping = MidiExport::InitialMapping(*song);
    std::ostringstream out;
    CDoMidiConvert dialog(*song, out, mapping, false, SteppingClock());
    int dispatches = 0;
    dialog.SetDispatcher([&] {
        if (++dispatches == 5)
            dialog.reject(); // Stop
    });
    dialog.Run();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.GetResult(), RenderResult::Cancelled);
    EXPECT_NO_THROW(dialog.RethrowFailure());
    EXPECT_TRUE(Walk(out.str()).ok);
}

} // namespace
