/*
 * Builds small Standard MIDI files in memory, loads them through CSoundFile::ReadMID and compares
 * the resulting song with values worked out by hand. SMFTrack appends encoded events to a byte
 * list, SMFImage puts file and chunk headers around the tracks, and LoadWith or Accepts passes the
 * bytes to the reader. Most checks then read pattern cells through CellAt. The fixture sets the
 * reader settings before a test and clears the sound bank access after it, since both outlive a
 * single test. The later tests plug in a fake sound bank and a recording document to watch what
 * the reader asks of them.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "common/FileStreams.h"
#include "soundlib/model/GeneralMidi.h"
#include "soundlib/formats/MIDIReader.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/SongHost.h"

#include <filesystem>
#include <string>

namespace
{

// One track of a Standard MIDI file: events with variable-length delta times.
struct SMFTrack
{
    std::vector<uint8_t> bytes;

    // Writes v in groups of seven bits, highest group first, with the top bit set on all but the
    // last byte. For 400 the loop collects 0x10 then 3, and the output is 0x83 0x10. The do-while
    // makes zero still produce one byte.
    static void VarLength(std::vector<uint8_t> &out, uint32_t v)
    {
        // Five groups hold 35 bits, enough for any uint32_t.
        uint8_t groups[5];
        int n = 0;
        do
        {
            groups[n++] = v & 0x7F;
            v >>= 7;
        } while (v != 0);
        // The test decrements n before the body runs, so n is 0 for the final byte, which must go
        // out without the continuation bit.
        while (n-- > 0)
            out.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
    }
    // Copies data as it stands, so a caller may leave out the status byte to get running status.
    // The delta counts from the previous event of this track, not from its start.
    SMFTrack &Event(uint32_t delta, std::initializer_list<uint8_t> data)
    {
        VarLength(bytes, delta);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    SMFTrack &Meta(uint32_t delta, uint8_t type, const std::vector<uint8_t> &data)
    {
        VarLength(bytes, delta);
        bytes.push_back(0xFF);
        bytes.push_back(type);
        VarLength(bytes, static_cast<uint32_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    SMFTrack &Text(uint32_t delta, uint8_t type, std::string_view text)
    {
        return Meta(delta, type, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The tempo is microseconds per quarter note in three bytes, high byte first: 400000 becomes
    // 06 1A 80. Bits above the 24th are dropped.
    SMFTrack &Tempo(uint32_t delta, uint32_t microseconds)
    {
        return Meta(delta, 0x51, {uint8_t(microseconds >> 16), uint8_t(microseconds >> 8), uint8_t(microseconds)});
    }
    // The length covers the data after 0xF0, including the closing 0xF7, which the caller has to
    // supply.
    SMFTrack &SysEx(uint32_t delta, const std::vector<uint8_t> &data)
    {
        VarLength(bytes, delta);
        bytes.push_back(0xF0);
        VarLength(bytes, static_cast<uint32_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    // Build does not add an end of track, so each track must finish with this call. Its delta also
    // stretches the track beyond the last note.
    SMFTrack &End(uint32_t delta = 0) { return Meta(delta, 0x2F, {}); }
};

struct SMFImage
{
    uint16_t format = 1, division = 96;
    std::vector<SMFTrack> tracks;
    bool riff = false;

    std::vector<uint8_t> Build() const
    {
        ByteImage smf;
        smf.Text("MThd", 4).U32BE(6).U16BE(format).U16BE(static_cast<unsigned>(tracks.size())).U16BE(division);
        // The chunk length is taken from the finished bytes, so tracks have to be complete before
        // Build is called.
        for (const SMFTrack &t : tracks)
            smf.Text("MTrk", 4).U32BE(static_cast<uint32_t>(t.bytes.size())).Bytes(t.bytes);
        if (!riff)
            return smf.bytes;
        ByteImage out;
        // The RIFF size counts what follows it: RMID (4), the empty LIST chunk (8) and the data
        // chunk header (8) make the 20 added to the MIDI bytes. The LIST chunk in front makes the
        // reader look past a chunk to find the data.
        out.Text("RIFF", 4).U32(static_cast<uint32_t>(smf.size() + 20)).Text("RMID", 4);
        out.Text("LIST", 4).U32(0).Text("data", 4).U32(static_cast<uint32_t>(smf.size())).Bytes(smf.bytes);
        return out.bytes;
    }
};

SMFImage OneTrack(const SMFTrack &track, uint16_t division = 96)
{
    SMFImage image;
    image.division = division;
    image.tracks = {track};
    return image;
}

// Cells of a pattern channel on one row of the first order.
const PatternCell &CellAt(const CSoundFile &song, uint32_t row, CHANNELINDEX chn, ORDERINDEX order = 0)
{
    // The order list yields a pattern index, so tests need not know how patterns are numbered. The
    // reference points into the song, which must stay alive while it is used.
    return song.m_Patterns[song.m_Sequences()[order]].GetCell(row, chn);
}

struct DefaultMidiSettings : testing::Test
{
    void SetUp() override { SetMIDIReaderSettings(MIDIReaderSettings{}); }
    // BanksFillInstruments installs a fake bank; without this reset it would still be in place for
    // later tests.
    void TearDown() override { SetMidiSoundBankAccess({}); }
};

using MIDIReader = DefaultMidiSettings;

} // namespace

TEST_F(MIDIReader, ProbeAndTimeGrid)
{
    EXPECT_FALSE(Accepts<&CSoundFile::ReadMID>({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 0, 96},
                                               LoadFlags::ProbeOnly)); // no tracks
    EXPECT_FALSE(Accepts<&CSoundFile::ReadMID>({'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 1, 0, 1, 0, 96, 0},
                                               LoadFlags::ProbeOnly)); // header of 5 bytes
    EXPECT_FALSE(
        Accepts<&CSoundFile::ReadMID>({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, LoadFlags::ProbeOnly));

    // A sixteenth note is two rows at 32 rows per whole note, whatever the division says a quarter is.
    struct Case
    {
        // 0 must act like 96. 0xE728 is SMPTE time: 25 frames of 40 ticks make 1000 ticks a
        // second, so 125 ticks are a sixteenth at the default 120 BPM.
        uint16_t division;
        // With 96 ticks to a quarter a row lasts 12 ticks, so tick 24 is row 2, tick 12 is row 1,
        // and tick 4 stays in row 0 as a delayed note.
        uint32_t tick;
        uint32_t row;
    } cases[] = {{96, 24, 2}, {0, 24, 2}, {0xE728, 125, 2}, {96, 4, 0}, {96, 12, 1}};
    for (const Case &c : cases)
    {
        SMFTrack t;
        t.Event(c.tick, {0x90, 60, 100}).End(96);
        const auto song = LoadWith<&CSoundFile::ReadMID>(OneTrack(t, c.division).Build());
        // Pattern notes are one above the MIDI key, so key 60 is expected as 61.
        EXPECT_EQ(CellAt(*song, c.row, 0).note, 61) << c.division << " " << c.tick;
    }
    SMFTrack delayed;
    delayed.Event(4, {0x90, 60, 100}).End(96);
    const auto song = LoadWith<&CSoundFile::ReadMID>(OneTrack(delayed).Build());
    EXPECT_EQ(CellAt(*song, 0, 0).command, EffectCommand::S3MExtended);
    // Four of the row's 12 MIDI ticks are a third of it, which is 2 of the 6 ticks at the default
    // speed: a note delay of 2.
    EXPECT_EQ(CellAt(*song, 0, 0).param, 0xD2);
    EXPECT_EQ(song->GetType(), MOD_TYPE_NATIVE);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Standard MIDI File");
    EXPECT_EQ(song->m_FormatDetails.type, u"mid");
    EXPECT_EQ(song->m_Artist, u"MIDI Conversion");
    EXPECT_EQ(song->m_DefaultRowsPerBeat, 8u);
    EXPECT_EQ(song->m_DefaultSpeed, 6u);
    EXPECT_STREQ(song->m_ChannelSettings[0].name, "MIDI Ch 1");

    SMFImage riff = OneTrack(delayed);
    riff.riff = true;
    EXPECT_EQ(LoadWith<&CSoundFile::ReadMID>(riff.Build())->m_FormatDetails.type, u"rmi");
}

TEST_F(MIDIReader, TempoAndGlobalVolume)
{
    SMFTrack t;
    t.Tempo(0, 400000);                                     // 150 BPM, the initial tempo
    // The low seven bits come first: 0x7F + (0x3F << 7) = 8191.
    t.SysEx(0, {0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x3F, 0xF7}); // master volume 8191 of 16383
    t.Event(0, {0x90, 60, 100});
    t.Tempo(12, 400000);                                     // unchanged: nothing written
    t.Tempo(12, 3000000);                                    // 20 BPM
    t.SysEx(12, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}); // 8192 of 16383
    t.End(12);
    const auto song = LoadWith<&CSoundFile::ReadMID>(OneTrack(t).Build());
    // Tempo is stored in units of 1/10000 BPM: 60000000 / 400000 = 150, times 10000.
    EXPECT_EQ(song->m_DefaultTempo, 1500000u);
    // On a scale of 256, 8191 / 16383 gives 127.99, so the expected 128 also shows that the value
    // is rounded and not cut down.
    EXPECT_EQ(song->m_DefaultGlobalVolume, 128u);
    // A tempo given at the very start becomes the song's default, so row 0 needs no command for
    // it.
    EXPECT_EQ(CellAt(*song, 0, 125).command, EffectCommand::None);
    EXPECT_EQ(CellAt(*song, 1, 125).command, EffectCommand::None);
    EXPECT_EQ(CellAt(*song, 2, 125).command, EffectCommand::SetTempo);
    // 20 BPM is below what the command can express, so the parameter stops at 32.
    EXPECT_EQ(CellAt(*song, 2, 125).param, 32);
    EXPECT_EQ(CellAt(*song, 3, 126).command, EffectCommand::GlobalVolume);
    EXPECT_EQ(CellAt(*song, 3, 126).param, 64);
    // The last pattern ends on the last row that an event reached.
    EXPECT_EQ(song->m_Patterns[song->m_Sequences()[0]].GetNumRows(), 5u);
}

TEST_F(MIDIReader, NotesOffsAndChannels)
{
    SMFTrack t;
    t.Event(0, {0x90, 60, 100}).Event(0, {64, 100});      // running status: two notes of one channel on row 0
    t.Event(0, {0x80, 60, 0});                            // the first ends in its own row: cut
    t.Event(12, {0x99, 36, 100}).Event(0, {0x89, 36, 0}); // a drum sounds on
    t.Event(0, {0xB1, 64, 127});                          // sustain pedal of channel 2
    t.Event(0, {0x91, 67, 100});
    t.Event(12, {0x81, 67, 0});                          // held by the pedal
    t.Event(12, {0xB1, 64, 0});                          // released: the note-off comes now
    // These land on ticks 40 and 46. Row 3 starts at 36, so the note begins 4 MIDI ticks in and
    // ends 10 in, or 2 and 5 song ticks.
    t.Event(4, {0x92, 70, 100}).Event(6, {0x82, 70, 0}); // delayed by 2 ticks, then cut 3 ticks later
    // Velocity 0 turns a note-on into a note-off. It falls on tick 58, inside row 4.
    t.Event(12, {0x90, 64, 0});                          // note-off of the second note of row 0
    t.End(12);
    const auto song = LoadWith<&CSoundFile::ReadMID>(OneTrack(t).Build());
    EXPECT_EQ(CellAt(*song, 0, 0).note, 61);
    EXPECT_EQ(CellAt(*song, 0, 0).command, EffectCommand::S3MExtended);
    // The note ends on the tick it starts, so it gets a cut at tick 0 in the same cell, which has
    // no room for a separate key-off.
    EXPECT_EQ(CellAt(*song, 0, 0).param, 0xC0);
    EXPECT_EQ(CellAt(*song, 0, 1).note, 65);
    EXPECT_EQ(CellAt(*song, 0, 1).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(CellAt(*song, 0, 1).vol, 49); // velocity 100 at volume 80

    // The drum took the first channel never used, and was not cut.
    const PatternCell &drum = CellAt(*song, 1, 2);
    ASSERT_EQ(drum.note, 37);
    EXPECT_NE(drum.command, EffectCommand::S3MExtended);
    const Instrument &kit = *song->m_Instruments[drum.instr];
    // Channels count from 1 here, so status nibble 9 is channel 10.
    EXPECT_EQ(kit.m_MidiChannel, 10);
    EXPECT_EQ(kit.m_MidiDrumKey, 36);
    EXPECT_STREQ(kit.m_Name, "Bass Drum 1");
    // Even the lowest key maps to 61, so the drum's pitch does not follow the key.
    EXPECT_EQ(kit.m_NoteMap[0], 61);
    // Without a sustain point the drum plays out by itself, which is why its note-off leaves no
    // cut. The piano below does have one.
    EXPECT_FALSE(kit.m_VolumeEnvelope.m_Flags & EnvelopeFlag::Sustain);

    const PatternCell &held = CellAt(*song, 1, 3);
    EXPECT_EQ(held.note, 68);
    // The key was released on this row, but the pedal was down, so the cell stays empty until row
    // 3.
    EXPECT_EQ(CellAt(*song, 2, 3).note, Notes::None);
    EXPECT_EQ(CellAt(*song, 3, 3).note, Notes::KeyOff);

    const PatternCell &delayCut = CellAt(*song, 3, 4);
    EXPECT_EQ(delayCut.note, 71);
    EXPECT_EQ(delayCut.command, EffectCommand::DelayCut);
    // High digit is the delay (2), low digit the ticks from there to the cut (5 - 2 = 3).
    EXPECT_EQ(delayCut.param, 0x23);
    EXPECT_EQ(CellAt(*song, 4, 1).note, Notes::KeyOff);

    const Instrument &piano = *song->m_Instruments[CellAt(*song, 0, 0).instr];
    EXPECT_STREQ(piano.m_Name, "Acoustic Grand Piano");
    // No program change was sent, so program 0 applies, stored counting from 1.
    EXPECT_EQ(piano.m_MidiProgram, 1);
    EXPECT_TRUE(piano.m_VolumeEnvelope.m_Flags & EnvelopeFlag::Sustain);
    EXPECT_STREQ(GeneralMidiDrumName(24), "Seq Click");
    // Keys outside the drum table give a null pointer, so callers must check before using the
    // name.
    EXPECT_EQ(GeneralMidiDrumName(85), nullptr);
}

TEST_F(MIDIReader, PitchBendBecomesPortamento)
{
    SMFTrack t;
    t.Event(0, {0x90, 60, 100});
    t.Event(12, {0xE0, 0x00, 0x50}); // bend 10240: +2048 of 8192 at range 2, 32/64 semitone
    t.Event(12, {0xE0, 0x00, 0x40}); // back to the centre
    t.End(12);
    const auto song = LoadWith<&CSoundFile::ReadMID>(OneTrack(t).Build());
    EXPECT_EQ(CellAt(*song, 1, 0).command, EffectCommand::PortamentoUp);
    // F8 is a fine slide of 8 steps, each 4/64 of a semitone, which makes the 32/64 asked for.
    EXPECT_EQ(CellAt(*song, 1, 0).param, 0xF8);
    EXPECT_EQ(CellAt(*song, 2, 0).command, EffectCommand::PortamentoDown);
    // Slides are relative to the pitch reached so far, so returning to the centre takes the same
    // amount downwards.
    EXPECT_EQ(CellAt(*song, 2, 0).param, 0xF8);
}

TEST_F(MIDIReader, SequencesLoopsAndGaps)
{
    SMFImage three;
    // In format 2 the tracks are independent songs, so each one is expected as its own sequence,
    // with the first left selected.
    three.format = 2;
    for (int i = 0; i < 3; i++)
    {
        SMFTrack t;
        t.Event(0, {uint8_t(0x90 + i), 60, 100}).End(96);
        three.tracks.push_back(t);
    }
    auto song = LoadWith<&CSoundFile::ReadMID>(three.Build());
    EXPECT_EQ(song->m_Sequences.GetNumSequences(), 3);
    EXPECT_EQ(song->m_Sequences.GetCurrentIndex(), 0);

    // Far apart events: the orders between share one empty pattern.
    SMFTrack gap;
    // 4608 ticks at 12 per row are 384 rows. The marker opening order 3 therefore means patterns
    // of 128 rows, with orders 1 and 2 holding no events.
    gap.Event(0, {0x90, 60, 100}).Text(96 * 4 * 4 * 3, 6, "LOOPSTART").Event(0, {0x80, 60, 0}).End(96);
    song = LoadWith<&CSoundFile::ReadMID>(OneTrack(gap).Build());
    const Sequence &order = song->m_Sequences();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[1], order[2]);
    EXPECT_NE(order[0], order[1]);
    EXPECT_NE(order[3], order[1]);
    EXPECT_EQ(order.GetRestartPos(), 3);
    EXPECT_EQ(song->m_Patterns[order[3]].GetName(), "LOOPSTART");
    const Pattern &last = song->m_Patterns[order[3]];
    bool breakFound = false;
    // The break may sit in whichever channel had a free cell, so the whole last row is searched.
    for (CHANNELINDEX c = 0; c < song->GetNumChannels(); c++)
        breakFound |= last.GetCell(last.GetNumRows() - 1, c).command == EffectCommand::PatternBreak;
    EXPECT_TRUE(breakFound);

    // Controller 110 anywhere: the song loops from its start, without a break.
    SMFTrack looped;
    // The marker on row 32 would set a restart point of its own; it is here to show that the
    // controller takes precedence.
    looped.Event(0, {0x90, 60, 100}).Event(0, {0xB0, 110, 0}).Text(96 * 4, 6, "loopStart").End(96);
    song = LoadWith<&CSoundFile::ReadMID>(OneTrack(looped).Build());
    const Pattern &only = song->m_Patterns[song->m_Sequences()[0]];
    for (CHANNELINDEX c = 0; c < song->GetNumChannels(); c++)
        EXPECT_NE(only.GetCell(only.GetNumRows() - 1, c).command, EffectCommand::PatternBreak);
    EXPECT_EQ(song->m_Sequences().GetRestartPos(), 0);

    // Only meta events, and no document to keep a channel: nothing to load.
    SMFTrack meta;
    meta.Text(0, 3, "name").Tempo(0, 500000).End(10);
    EXPECT_FALSE(Accepts<&CSoundFile::ReadMID>(OneTrack(meta).Build()));
}

namespace
{

// A bank that fills every instrument it is asked for with a short square wave.
struct FakeBank final : IMidiSoundBank
{
    // Shared by all banks, since the reader owns and destroys each one. A test has to clear it
    // before loading.
    static inline std::vector<std::string> opened;
    explicit FakeBank(bool kits) : hasKits(kits) {}
    bool hasKits;
    bool LoadMidiInstrument(CSoundFile &song, uint16_t slot, bool drum) override
    {
        if (drum != hasKits)
            return false;
        // Sample and instrument share a number, so a test can tell from the sample map which slot
        // was filled. The instrument must already exist in that slot.
        const SAMPLEINDEX smp = slot;
        Sample &s = song.m_Samples[smp];
        s.ResetToDefaults(song.GetType());
        s.m_Length = 256;
        if (s.AllocateData() == 0)
            return false;
        // Sixteen values low and sixteen high give a period of 32. The 256 values hold eight whole
        // periods, so the loop has no jump at its seam.
        for (uint32_t i = 0; i < 256; i++)
            s.GetSample8()[i] = (i / 16) % 2 ? 100 : -100;
        s.m_LoopStart = 0;
        s.m_LoopEnd = 256;
        s.m_Flags |= SampleFlag::Loop;
        song.m_Instruments[slot]->m_SampleMap.fill(smp);
        return true;
    }
};

MidiSoundBankAccess FakeBankAccess()
{
    MidiSoundBankAccess access;
    access.isSoundBankFile = [](const zik::FilePath &path) { return path.ExtPart().ToWide() == u".sf2"; };
    access.openFile = [](const zik::FilePath &path) -> std::unique_ptr<IMidiSoundBank>
    {
        const std::string name = path.NamePart().ToNative();
        FakeBank::opened.push_back(name);
        // The file name alone decides the kind of bank; the contents are not read, so a one-byte
        // file is enough.
        return std::make_unique<FakeBank>(name == "kit.sf2");
    };
    return access;
}

// A document that keeps the tempo channel and records the channel order it is given.
struct RecordingDocument final : ISongDocument
{
    std::vector<uint16_t> order;
    bool askForName = false;
    bool PrepareSampleUndo(uint16_t, int, const char *, uint32_t, uint32_t) override { return true; }
    void ClearSampleRedo(uint16_t) override {}
    void RemoveFromRecordGroups(uint16_t) override {}
    void AddToLog(int, const zik::ustring &) override {}
    // Reporting only channel 125 as filled makes the reader keep the tempo channel, though it
    // holds no notes.
    bool IsChannelEmpty(uint16_t channel) const override { return channel != 125; }
    // Only notes the request and moves nothing, so the song's channel settings keep the order from
    // before the rearrangement.
    void RearrangeChannels(const std::vector<uint16_t> &newOrder) override { order = newOrder; }
    void SetAskForFileName() override { askForName = true; }
};

void WriteFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    // Binary mode keeps a 0x0A byte from being expanded on Windows. The stream closes on return,
    // so the file is complete before it is loaded.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST_F(MIDIReader, DocumentOrdersChannels)
{
    SMFTrack t;
    t.Event(0, {0x91, 60, 100}).Event(0, {0x90, 62, 100}).Tempo(12, 300000).End(12);
    RecordingDocument document;
    auto song = std::make_unique<CSoundFile>();
    song->m_Document = &document;
    const std::vector<uint8_t> bytes = OneTrack(t).Build();
    // The cursor is built from pointers into bytes, which must therefore outlive the load.
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    ASSERT_TRUE(song->ReadMID(file, LoadFlags::Complete));
    // MIDI channel 2 plays first and takes pattern channel 0, channel 1 takes pattern channel 1.
    // Sorting by MIDI channel gives 1, 0, with the tempo channel last.
    EXPECT_EQ(document.order, (std::vector<uint16_t>{1, 0, 125}));
    EXPECT_TRUE(document.askForName);
    EXPECT_STREQ(song->m_ChannelSettings[0].name, "MIDI Ch 2");
    EXPECT_STREQ(song->m_ChannelSettings[125].name, "Tempo");
}

TEST_F(MIDIReader, BanksFillInstruments)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zik_midi_banks";
    // A failed ASSERT returns before the cleanup at the end, so leftovers of an earlier run are
    // removed first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    SMFTrack t;
    t.Event(0, {0xC0, 0}).Event(0, {0x90, 60, 100}); // piano on channel 1
    t.Event(0, {0x99, 38, 100});                     // a snare, which the bank lacks
    t.Event(48, {0x80, 60, 0}).End(48);
    const std::vector<uint8_t> bytes = OneTrack(t).Build();
    WriteFile(dir / "song.mid", bytes);
    WriteFile(dir / "song.sf2", {0});
    // The bank beside the song has no kits; the library has the snare in a bank of its own.
    WriteFile(dir / "kit.sf2", {0});
    SetMidiSoundBankAccess(FakeBankAccess());
    FakeBank::opened.clear();

    LoadEnvironment environment = GetLoadEnvironment();
    // The library lists 128 melodic programs first and drum keys after them, so snare key 38 sits
    // at 0x80 + 38.
    environment.midiLibrary[0x80 + 38] = zik::FilePath::FromStdPath(dir / "kit.sf2").ToWide();
    ScopedLoadEnvironment scoped(environment);

    zik::FileSource source(zik::FilePath::FromStdPath(dir / "song.mid"));
    auto song = std::make_unique<CSoundFile>();
    // Loading goes through a file source because the reader needs the song's path to find the bank
    // beside it.
    ASSERT_TRUE(song->LoadFromFile(zik::MakeFileCursor(source), LoadFlags::Complete));
    // The neighbouring bank is asked first, and the library only for the snare it refused.
    EXPECT_EQ(FakeBank::opened, (std::vector<std::string>{"song.sf2", "kit.sf2"}));
    ASSERT_EQ(song->GetNumInstruments(), 2);
    EXPECT_EQ(song->m_Instruments[1]->m_SampleMap[60], 1);
    EXPECT_EQ(song->m_Instruments[2]->m_SampleMap[60], 2);
    EXPECT_STREQ(song->m_ChannelSettings[0].name, "MIDI Ch 1");
    EXPECT_EQ(song->GetType(), MOD_TYPE_NATIVE);
    // Rendering proves that the samples are really reached by the notes, which the sample map
    // alone does not show.
    EXPECT_GT(RenderPeak(*song), 0.01f);
    std::filesystem::remove_all(dir);
}

TEST_F(MIDIReader, EveryCutIsSafe)
{
    SMFTrack t;
    // The track mixes meta events, system exclusive data, controllers, notes and a bend, so that
    // cuts fall inside many kinds of event.
    t.Tempo(0, 500000).Text(0, 3, "t").SysEx(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x01, 0xF7});
    t.Event(0, {0xB0, 7, 100}).Event(0, {0x90, 60, 100}).Event(3, {0xE0, 0x10, 0x45}).Event(0, {0xB0, 10, 20});
    t.Event(5, {0x80, 60, 0}).Event(0, {0xB0, 121, 0}).End(4);
    SMFImage image = OneTrack(t);
    // A second track lets cuts also fall in a later chunk header, after one track has been read
    // completely.
    image.tracks.push_back(t);
    ExpectEveryCutIsSafe<&CSoundFile::ReadMID>(image.Build());
    WriteSeedIfAsked("mid", "small.mid", image.Build());
    // Changed only after the cut check, so the RIFF wrapper and format 2 go into the second seed
    // alone.
    image.riff = true;
    image.format = 2;
    WriteSeedIfAsked("mid", "small.rmi", image.Build());
}
