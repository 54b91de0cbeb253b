// MadTracker 2 modules built here: header, patterns packed and unpacked, drums, song chunks, plug-ins,
// instruments with sample groups, and delta-coded and external samples.

#include "ReaderTesting.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/plugins/PluginSlot.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

// One pattern as stored in the file. The data is already encoded by the test, packed or not as the
// song's flags say; left empty, it is written with length 0.
struct MT2Pattern
{
    uint16_t rows = 64;
    std::vector<uint8_t> data;
};

// The defaults describe a small loadable song, and a test changes just the fields it is about. The
// pattern count and the drum and chunk lengths are taken from the vectors, but numOrders,
// numInstruments and numSamples are written as given, so a test that adds entries has to set these
// too.
struct MT2Builder
{
    uint16_t version = 0x203;
    uint16_t numOrders = 1;
    std::vector<uint8_t> orders{0};
    uint16_t channels = 4;
    uint16_t samplesPerTick = 882;
    uint8_t ticks = 6, linesPerBeat = 4;
    uint32_t flags = 1; // packed patterns
    uint16_t numInstruments = 0, numSamples = 0;
    std::vector<uint8_t> drums;
    std::vector<uint8_t> chunks;
    std::vector<MT2Pattern> patterns{MT2Pattern{}};
    std::vector<uint8_t> drumPatterns, automation;
    std::vector<std::vector<uint8_t>> instrumentEntries; // name and body, entries 0.. (the rest empty)
    std::vector<std::vector<uint8_t>> sampleEntries;
    std::vector<uint8_t> groups, sampleData;

    // Writes the blocks in file order. The fixed part puts the version at offset 8, the order
    // count at 106, channels at 112, the instrument and sample counts at 122 and 124 and the order
    // table at 126; the probe test patches these offsets, so a change of layout here must be
    // carried over there.
    std::vector<uint8_t> Build() const
    {
        ByteImage f;
        f.Text("MT20", 4).U32(0).U16(version).Text("MadTracker 2.0", 32).Text("Test song", 64);
        f.U16(numOrders).U16(0).U16(uint16_t(patterns.size())).U16(channels).U16(samplesPerTick).U8(ticks);
        f.U8(linesPerBeat).U32(flags).U16(numInstruments).U16(numSamples);
        std::vector<uint8_t> o = orders;
        // The table has 256 bytes in the file whatever numOrders says; unused positions become 0.
        o.resize(256);
        f.Bytes(o);
        f.U16(uint16_t(drums.size())).Bytes(drums);
        f.U32(uint32_t(chunks.size())).Bytes(chunks);
        for (const MT2Pattern &p : patterns)
        {
            f.U16(p.rows).U32(uint32_t(p.data.size())).Bytes(p.data);
            // Pattern data of odd length is followed by a filler byte that the stored length does
            // not count.
            if (p.data.size() % 2)
                f.U8(0);
        }
        f.Bytes(drumPatterns).Bytes(automation);
        // Instrument and sample tables are written in full, 255 and 256 entries, even when the
        // counts are 0. An unused entry is a 32-byte name and a zero body length. Leaving it out
        // would shift everything behind it.
        for (std::size_t i = 0; i < 255; i++)
        {
            if (i < instrumentEntries.size())
                f.Bytes(instrumentEntries[i]);
            else
                f.Fill(32).U32(0);
        }
        for (std::size_t i = 0; i < 256; i++)
        {
            if (i < sampleEntries.size())
                f.Bytes(sampleEntries[i]);
            else
                f.Fill(32).U32(0);
        }
        f.Bytes(groups).Bytes(sampleData);
        return f.bytes;
    }
};

// The stored length covers the body alone, not the eight bytes of id and length. The id is read as
// four bytes, so a shorter one needs its padding spelled out, as in "SUM\0".
ByteImage Chunk(const char *id, const std::vector<uint8_t> &body)
{
    ByteImage c;
    c.Text(id, 4).U32(uint32_t(body.size())).Bytes(body);
    return c;
}

// The 26 written after the name is the size of the fields that follow it, so adding or removing
// one means changing that number. A base note of 49 leaves the stored rate as it is; 61, twelve
// notes higher, halves it.
std::vector<uint8_t> SampleEntry(const char *name, uint32_t dataLength, uint32_t rate, uint8_t bytes, uint8_t channels,
                                 uint8_t flags, uint8_t baseNote = 49, int8_t panning = 0)
{
    ByteImage s;
    s.Text(name, 32).U32(26).U32(dataLength).U32(rate).U8(bytes).U8(channels).U8(flags).U8(0).U32(0).U32(0);
    s.U16(32768).U8(uint8_t(panning)).U8(baseNote).U16(0);
    return s.bytes;
}

// An instrument whose notes all use group 0; version 0x203 adds the extension word and the envelope mask.
std::vector<uint8_t> InstrumentEntry(const char *name, uint16_t groups, uint16_t noteActions = 0)
{
    // The body comes to 112 bytes: 2 for the group count, 96 for the note map, 4 single bytes,
    // three 16-bit values of which the last is the extension word, and 4 for the envelope mask.
    // The stored length is therefore 108.
    ByteImage body;
    body.U16(groups).Fill(96, 0).U8(1).U8(2).U8(3).U8(4).U16(100).U16(noteActions);
    body.U16(0).U32(0); // no extension, no envelopes
    ByteImage e;
    e.Text(name, 32).U32(uint32_t(body.size() - 4)).Bytes(body.bytes); // the stored length leaves out 4 bytes
    return e.bytes;
}

std::unique_ptr<CSoundFile> Load(const MT2Builder &b)
{
    return LoadWith<&CSoundFile::ReadMT2>(b.Build());
}

} // namespace

TEST(MT2Reader, ProbeRefusesHeadersOutOfRange)
{
    MT2Builder good;
    EXPECT_TRUE(Accepts<&CSoundFile::ReadMT2>(good.Build(), LoadFlags::ProbeOnly));
    struct Case
    {
        std::size_t offset;
        unsigned width;
        uint32_t value;
    };
    // Each case spoils one header field of a fresh copy of the good file: the version just below
    // 0x200 and at 0x300, channels at 0 and 65, then too many orders, instruments and samples.
    const Case cases[] = {{8, 2, 0x1FF}, {8, 2, 0x300}, {112, 2, 0},   {112, 2, 65},
                          {106, 2, 257}, {122, 2, 256}, {124, 2, 4000}};
    for (const Case &c : cases)
    {
        ByteImage bad;
        bad.bytes = good.Build();
        bad.PutU16At(c.offset, c.value);
        EXPECT_FALSE(Accepts<&CSoundFile::ReadMT2>(bad.bytes, LoadFlags::ProbeOnly)) << c.offset << " " << c.value;
    }
    std::vector<uint8_t> cut = good.Build();
    // The probe needs the header up to the end of the order table and nothing behind it: 381 bytes
    // are one too few, 382 are enough.
    cut.resize(126 + 255);
    EXPECT_FALSE(Accepts<&CSoundFile::ReadMT2>(cut, LoadFlags::ProbeOnly));
    cut.resize(126 + 256);
    EXPECT_TRUE(Accepts<&CSoundFile::ReadMT2>(cut, LoadFlags::ProbeOnly));
}

TEST(MT2Reader, HeaderTextsAndTempo)
{
    MT2Builder b;
    auto song = Load(b);
    EXPECT_EQ(song->GetType(), MOD_TYPE_MT2);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"MadTracker 2.03");
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"MadTracker 2.0");
    EXPECT_EQ(song->m_SongName, "Test song");
    // 882 samples per tick are 50 ticks a second at 44100 Hz. With 6 ticks per row and 4 rows per
    // beat that makes 50 * 60 / 24 = 125 BPM, held in units of 1/10000.
    EXPECT_EQ(song->m_DefaultTempo, 1250000u);
    EXPECT_EQ(song->m_TempoMode, TempoMode::Modern);

    // A MOD-style speed or tempo command (kind 0, effect 0x0F) makes the song's tempo classic.
    b.patterns[0].data = {0x74, 0, 0, 0x03, 0x0F}; // volume, panning, kind, effect bytes: a = 3, b = 0x0F
    // The command switches the tempo mode but leaves the starting tempo from the header alone.
    song = Load(b);
    EXPECT_EQ(song->m_DefaultTempo, 1250000u);
    EXPECT_EQ(song->m_TempoMode, TempoMode::Classic);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).command, EffectCommand::SetSpeed);

    // Two samples per tick at one row per beat and speed 1 would be beyond 32 bits: the format's fastest tempo.
    MT2Builder fast;
    // By the same sum this would be 1323000 BPM, or 13230000000 in stored units, more than a
    // uint32_t holds. The expected value is the format's limit, not a wrapped number.
    fast.samplesPerTick = 2;
    fast.ticks = 1;
    fast.linesPerBeat = 1;
    song = Load(fast);
    EXPECT_EQ(song->m_DefaultTempo, song->GetModSpecifications().tempoMaxBPM * 10000u);

    // Tick lengths of 1 and 5000 are not used at all. With 3 ticks per row, 5000 would work out at
    // 44.1 BPM, so finding 125 shows that the default was taken and not a computed or limited
    // tempo.
    for (uint16_t spt : {uint16_t(1), uint16_t(5000)})
    {
        MT2Builder out;
        out.samplesPerTick = spt;
        out.ticks = 3;
        song = Load(out);
        EXPECT_EQ(song->m_DefaultTempo, 1250000u) << spt;
        EXPECT_EQ(song->m_TempoMode, TempoMode::Classic) << spt;
    }
}

TEST(MT2Reader, FractionalTickLengthOnlyWhenUsable)
{
    struct Case
    {
        double d;
        uint32_t tempo;
    };
    const Case cases[] = {
        {441.0, 2500000}, // half the tick length: twice the tempo
        {-1.0, 1250000},  // the tempo from the header stays
        {0.0, 1250000},
        {std::numeric_limits<double>::quiet_NaN(), 1250000},
        {std::numeric_limits<double>::infinity(), 1250000},
    };
    for (const Case &c : cases)
    {
        MT2Builder b;
        uint64_t bits;
        // The double is copied bit by bit and written low half first, which keeps NaN and infinity
        // intact on their way into the chunk.
        std::memcpy(&bits, &c.d, 8);
        ByteImage body;
        body.U32(uint32_t(bits)).U32(uint32_t(bits >> 32));
        b.chunks = Chunk("BPM+", body.bytes).bytes;
        const auto song = Load(b);
        EXPECT_EQ(song->m_DefaultTempo, c.tempo) << c.d;
    }
    // A tiny tick length would mean an absurd tempo: it is kept within what the format plays.
    MT2Builder tiny;
    ByteImage body;
    body.U32(0).U32(0x3CB00000); // about 2e-16
    // The value is positive and finite, so unlike the cases above it is used, and the result is
    // limited instead of falling back to the header's tempo.
    tiny.chunks = Chunk("BPM+", body.bytes).bytes;
    const auto song = Load(tiny);
    EXPECT_EQ(song->m_DefaultTempo, song->GetModSpecifications().tempoMaxBPM * 10000u);
}

TEST(MT2Reader, PackedEntriesRunDownChannels)
{
    MT2Builder b;
    // The byte after 0xFF counts extra repeats, so 61 fills rows 0 to 61 and 3 stands for four
    // rows, 62 to 65. The two rows past the end store nothing but still move the position on,
    // which is why the next entry lands on row 2 of channel 1.
    b.patterns[0].data = {0xFF, 61,  0x00,       // 62 rows without a cell
                          0xFF, 3,   0x01, 0x30, // a note on rows 62 and 63 (not beyond the pattern)
                          0x01, 0x31};           // channel 1, row 2
    const auto song = Load(b);
    const Pattern &p = song->m_Patterns[0];
    EXPECT_EQ(p.GetCell(61, 0).note, 0);
    EXPECT_EQ(p.GetCell(62, 0).note, 0x30 + 12);
    EXPECT_EQ(p.GetCell(63, 0).note, 0x30 + 12);
    for (uint32_t row = 0; row < 2; row++)
        EXPECT_EQ(p.GetCell(row, 1).note, 0) << row;
    EXPECT_EQ(p.GetCell(2, 1).note, 0x31 + 12);

    // Unpacked cells: seven bytes each, row by row.
    MT2Builder u;
    u.flags = 0;
    u.patterns[0].rows = 2;
    ByteImage cells;
    // A cell is note, instrument, volume, panning, effect kind and two effect bytes; the fill
    // covers the other three channels of the row. Note 97 is key off, while note 10 becomes 22 by
    // the usual shift of 12. Volume 0x30 turns into 16, and 0xB3 into a slide.
    cells.Bytes({97, 1, 0x30, 0, 0x08, 0x40, 0}).Fill(7 * 3);
    cells.Bytes({10, 2, 0xB3, 0x80, 0x0C, 0, 0x40}).Fill(7 * 3);
    u.patterns[0].data = cells.bytes;
    const auto unpacked = Load(u);
    const PatternCell &off = unpacked->m_Patterns[0].GetCell(0, 0);
    EXPECT_EQ(off.note, Notes::KeyOff);
    EXPECT_EQ(off.volcmd, VolumeCommand::Volume);
    EXPECT_EQ(off.vol, 16);
    EXPECT_EQ(off.command, EffectCommand::SetPanning);
    EXPECT_EQ(off.param, 0x40);
    const PatternCell &second = unpacked->m_Patterns[0].GetCell(1, 0);
    EXPECT_EQ(second.note, 22);
    EXPECT_EQ(second.volcmd, VolumeCommand::VolSlideUp); // the panning byte finds both columns taken
    EXPECT_EQ(second.command, EffectCommand::SetVolume);
    EXPECT_EQ(second.param, 0x20);
}

TEST(MT2Reader, DrumChannelsAndPatterns)
{
    MT2Builder noDrums;
    // One byte short of the full setup built below (274 bytes) and all zero: no drum channels are
    // added.
    noDrums.drums.assign(273, 0);
    EXPECT_EQ(Load(noDrums)->GetNumChannels(), 4);

    MT2Builder b;
    b.numOrders = 2;
    b.orders = {0, 0};
    ByteImage setup;
    setup.U16(2);
    // Sample numbers are stored from 0, so drum 1 with value 0 plays sample 1. The order bytes
    // after them pick drum pattern 0 for the first position and 1 for the second.
    for (unsigned d = 0; d < 8; d++)
        setup.U16(d);
    setup.U8(0).U8(1).Fill(254);
    b.drums = setup.bytes;
    ByteImage drumPatterns;
    // A drum row holds four bytes for each of the eight drums, 32 in total, hence the fills of 28
    // and 24.
    drumPatterns.U16(1).Bytes({0x80, 0x40, 0, 0}).Fill(28);         // drum 1 on row 0
    drumPatterns.U16(1).Fill(4).Bytes({0x83, 0xFF, 0, 0}).Fill(24); // drum 2, delayed
    b.drumPatterns = drumPatterns.bytes;
    const auto song = Load(b);
    ASSERT_EQ(song->GetNumChannels(), 12);
    for (INSTRUMENTINDEX ins = 1; ins <= 8; ins++)
    {
        ASSERT_NE(song->m_Instruments[ins], nullptr);
        EXPECT_STREQ(song->m_Instruments[ins]->m_Name, ("Drum #" + std::to_string(ins)).c_str());
        EXPECT_EQ(song->m_Instruments[ins]->m_SampleMap[60], ins);
    }
    // The second order position plays a copy with the other drum pattern.
    const PATTERNINDEX copy = song->m_Sequences()[1];
    ASSERT_NE(copy, 0);
    const PatternCell &first = song->m_Patterns[0].GetCell(0, 4);
    EXPECT_EQ(first.note, 61);
    EXPECT_EQ(first.instr, 1);
    EXPECT_EQ(first.vol, (0x40 + 3) >> 2);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 5).note, 0);
    const PatternCell &delayed = song->m_Patterns[copy].GetCell(0, 5);
    EXPECT_EQ(delayed.note, 61);
    EXPECT_EQ(delayed.instr, 2);
    EXPECT_EQ(delayed.command, EffectCommand::S3MExtended);
    // The low digit of 0x83 becomes the delay, SD3.
    EXPECT_EQ(delayed.param, 0xD3);
    EXPECT_EQ(song->m_Patterns[copy].GetCell(0, 4).note, 0);
    EXPECT_EQ(song->m_Patterns[copy].GetCell(1, 4).volcmd, VolumeCommand::None); // beyond the drum rows: cleared
}

TEST(MT2Reader, SongChunksAndPlugins)
{
    MT2Builder b;
    // With all 64 channels in use, the plug-in's track number 70 lies outside the channels and
    // marks it as a master effect.
    b.channels = 64;
    b.version = 0x250;
    ByteImage chunks;
    chunks.Bytes(
        Chunk("SUM\0", {0, 0, 0, 0, 0, 0, 'U', 'n', 'r', 'e', 'g', 'i', 's', 't', 'e', 'r', 'e', 'd', 0}).bytes);
    chunks.Bytes(Chunk("TRKL", {'B', 'a', 's', 's', ' ', ' ', 0, 'L', 'e', 'a', 'd', 0}).bytes);
    ByteImage vst;
    vst.U32(3);
    // A master effect with an opaque chunk that claims 4 GiB.
    vst.Text("Reverb.dll", 64).Text("Hall", 28).U32(0x12345678).U32(0).U32(0).U8(1).U8(70).Fill(18).U32(0xFFFFFFFF);
    vst.Fill(64).Bytes({1, 2, 3});
    b.chunks = chunks.bytes;
    std::vector<uint8_t> vstBody = vst.bytes;
    b.chunks.insert(b.chunks.end(), {'V', 'S', 'T', '2'});
    ByteImage len;
    len.U32(uint32_t(vstBody.size()));
    b.chunks.insert(b.chunks.end(), len.bytes.begin(), len.bytes.end());
    b.chunks.insert(b.chunks.end(), vstBody.begin(), vstBody.end());
    const auto song = Load(b);
    // The placeholder "Unregistered" is not taken over as an artist name. In the track names,
    // trailing spaces are cut.
    EXPECT_TRUE(song->m_Artist.empty());
    EXPECT_EQ(std::string(song->m_ChannelSettings[0].name), "Bass");
    EXPECT_EQ(std::string(song->m_ChannelSettings[1].name), "Lead");
    const MixPluginSlot &slot = song->m_MixPlugins[0];
    EXPECT_STREQ(slot.info.libraryName, "Reverb");
    EXPECT_STREQ(slot.info.name, "Hall");
    EXPECT_EQ(slot.info.pluginId1, 0x56737450u);
    EXPECT_EQ(slot.info.pluginId2, 0x12345678u);
    EXPECT_TRUE(slot.info.routingFlags & MixPluginInfo::MasterEffect);
    EXPECT_EQ(slot.defaultProgram, -1);
    // The state is the four-byte marker plus the three bytes left in the chunk. Neither the
    // claimed size nor the 64 bytes in front of the data show up in it.
    ASSERT_EQ(slot.state.size(), 4u + 3);
    EXPECT_EQ(std::memcmp(slot.state.data(), "fEvN\1\2\3", 7), 0);

    // Parameter lists: a channel's first plug-in feeds it, later ones hang at the end of its chain; a record
    // that claims a billion parameters holds those the chunk has.
    MT2Builder p;
    ByteImage list;
    list.U32(2);
    // A library name loses its ".dll" ending, as "Reverb" shows above, but a name that consists of
    // nothing else is kept whole.
    list.Text(".dll", 64).Text("", 28).U32(1).U32(0).U32(5).U8(0).U8(1).Fill(18).U32(2);
    list.U32(0x3F800000).U32(0);
    list.Text("Synth", 64).Text("", 28).U32(2).U32(0).U32(7).U8(0).U8(1).Fill(18).U32(0x3FFFFFFE);
    list.U32(0x3F000000).U8(1);
    p.chunks = Chunk("VST2", list.bytes).bytes;
    const auto params = Load(p);
    EXPECT_STREQ(params->m_MixPlugins[0].info.libraryName, ".dll");
    EXPECT_EQ(params->m_MixPlugins[0].defaultProgram, 5);
    EXPECT_EQ(params->m_MixPlugins[0].state.size(), 4u + 8);
    // Channels refer to plug-in slots counted from 1, while OutputSlot counts from 0. So channel 1
    // feeds the first plug-in, and that one passes its output on to the second.
    EXPECT_EQ(params->m_ChannelSettings[1].mixPlugin, 1);
    EXPECT_EQ(params->m_MixPlugins[0].info.OutputSlot(), 1);
    EXPECT_EQ(params->m_MixPlugins[1].state.size(), 4u + 8); // one whole float and one cut short
}

TEST(MT2Reader, InstrumentsSamplesAndData)
{
    MT2Builder b;
    b.numInstruments = 1;
    b.numSamples = 2;
    b.instrumentEntries = {InstrumentEntry("Piano", 1, 1)};
    b.sampleEntries = {SampleEntry("stereo", 4, 22050, 1, 2, 8, 61), SampleEntry("fixed", 2, 8000, 2, 1, 2, 49, -128)};
    ByteImage groups;
    // The group's sample number counts from 0. Its volume of 20 is doubled on the way into the
    // sample, giving the 40 checked below.
    groups.U8(1).U8(20).U8(0).U8(0).Fill(4); // group 0: sample 2, volume 20
    b.groups = groups.bytes;
    // The first four bytes belong to the stereo sample, the last two to the 16-bit one. The left
    // deltas 1, 1 add up to 1, 2. The right deltas 5, 0 add up to 5, 5 and are relative to the
    // left channel, which gives 6, 7.
    b.sampleData = {1, 1, 5, 0, 0x10, 0x00};
    const auto song = Load(b);

    const Instrument *ins = song->m_Instruments[1];
    ASSERT_NE(ins, nullptr);
    EXPECT_STREQ(ins->m_Name, "Piano");
    EXPECT_EQ(ins->m_FadeOut, 32767u); // no volume envelope and new-note action 1
    EXPECT_EQ(ins->m_GlobalVolume, 32u);
    // The 96 mapped notes start at key 12, the same shift pattern notes get, so key 11 has no
    // sample.
    EXPECT_EQ(ins->m_SampleMap[12], 2);
    EXPECT_EQ(ins->m_SampleMap[11], 0);
    EXPECT_EQ(ins->m_NoteMap[12], 61); // sample 2 plays at a fixed note
    EXPECT_EQ(ins->m_ResamplingMode, Instrument::ResamplingDefault);

    const Sample &stereo = song->m_Samples[1];
    EXPECT_EQ(stereo.m_C5Rate, 11025u); // base note 61 is an octave above the stored rate
    // Four bytes of 8-bit stereo are two frames.
    ASSERT_EQ(stereo.m_Length, 2u);
    ASSERT_TRUE(stereo.HasData());
    const int8_t *v = stereo.GetSample8();
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[2], 2);
    EXPECT_EQ(v[1], 6);
    EXPECT_EQ(v[3], 7);

    const Sample &fixed = song->m_Samples[2];
    EXPECT_EQ(fixed.m_GlobalVolume, 40u);
    // Vibrato is stored with the instrument, as the second of its four single bytes, and handed to
    // the sample its group uses.
    EXPECT_EQ(fixed.m_VibratoSweep, 2);
    EXPECT_EQ(fixed.m_Panning, 128);
    EXPECT_TRUE(fixed.m_Flags & 0x100); // surround
    EXPECT_TRUE(fixed.m_Flags & SampleFlag::SixteenBit);
    EXPECT_EQ(fixed.m_Length, 1u);
}

TEST(MT2Reader, InstrumentBodyLengthOf32)
{
    for (const uint16_t version : {uint16_t(0x201), uint16_t(0x202)})
    {
        MT2Builder b;
        b.version = version;
        b.numSamples = 1;
        ByteImage entry;
        // A stored length of 32 does not give the real size of the body, which is 428 bytes, or
        // 432 from version 0x202 on. If the reader skipped a wrong amount, the sample table would
        // be read from the wrong place and the name "after" would not be found.
        entry.Text("", 32).U32(32).Fill(version >= 0x202 ? 432 : 428);
        b.instrumentEntries = {entry.bytes};
        b.sampleEntries = {SampleEntry("after", 0, 8363, 1, 1, 0)};
        const auto song = Load(b);
        EXPECT_EQ(song->GetSampleName(1), "after") << version;
    }
}

TEST(MT2Reader, ExternalSampleNames)
{
    struct Case
    {
        std::string stored, path;
    };
    // A relative path with a folder gets ".\\" in front. Paths with a drive or a leading backslash
    // stay as they are, and so does the one-letter name.
    const Case cases[] = {{"samples\\kick.wav", ".\\samples\\kick.wav"},
                          {"C:\\kick.wav", "C:\\kick.wav"},
                          {"\\kick.wav", "\\kick.wav"},
                          {"k", "k"}};
    for (const Case &c : cases)
    {
        MT2Builder b;
        b.numSamples = 1;
        b.sampleEntries = {SampleEntry("ext", 100, 8363, 1, 1, 1)};
        ByteImage data;
        // For an external sample the data area holds the length of the path, 12 more bytes and the
        // path itself, without a terminator. The entry's length of 100 has no audio behind it.
        data.U32(uint32_t(c.stored.size())).Fill(12).Text(c.stored, c.stored.size());
        b.sampleData = data.bytes;
        const auto song = Load(b);
        EXPECT_TRUE(song->m_Samples[1].m_Flags & SampleFlag::External);
        EXPECT_FALSE(song->m_Samples[1].HasData());
        EXPECT_EQ(song->GetExternalSamplePath(1), zik::ToWide(zik::Charset::ASCII, c.path)) << c.stored;
    }
}

TEST(MT2Reader, EveryCutIsSafe)
{
    // Fills as many optional blocks as it can, so that the cuts fall inside packed cells, a chunk,
    // automation, an instrument, a group and sample data. A new block in the reader should get
    // some bytes here as well.
    MT2Builder b;
    b.flags = 1 | 2;
    b.numInstruments = 1;
    b.numSamples = 1;
    // Three rows of a cell with all seven fields present, mask 0x7F, then a cell with just a note.
    b.patterns[0].data = {0xFF, 2, 0x7F, 49, 1, 0x40, 0x80, 0x10, 1, 2, 0x01, 50};
    b.chunks = Chunk("TRKS", std::vector<uint8_t>(2 + 1030, 0x10)).bytes;
    b.automation = {1, 0, 0, 0, 0, 0, 0, 0};
    b.automation.resize(8 + 260 + 8 * 3);
    b.instrumentEntries = {InstrumentEntry("Lead", 1)};
    b.sampleEntries = {SampleEntry("s", 8, 8363, 1, 1, 0)};
    b.groups = {0, 32, 0, 0, 0, 0, 0, 0};
    b.sampleData = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> bytes = b.Build();
    WriteSeedIfAsked("mt2", "song", bytes);
    ExpectEveryCutIsSafe<&CSoundFile::ReadMT2>(bytes);
}
