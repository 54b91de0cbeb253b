/*
 * Builds Digitrakker MDL modules in memory, has the reader load them and checks the resulting
 * song. MDLImage holds header fields and a list of chunks and works out sizes only in Build, so a
 * test can start from Playable, swap a chunk body or add chunks, and build again. Playable's chunk
 * order matters, because tests reach bodies by index: sample headers 0, sample data 1, tracks 2,
 * patterns 3, the first added chunk 4. PackFrames does the reverse of the reader's unpacking. The
 * last test cuts a small module short, then loads and renders a whole one.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"

#include <array>

namespace
{

// Bits into bytes, least significant bit first, as the packed samples store them.
struct BitWriter
{
    std::vector<uint8_t> bytes;
    // 8 means a full byte, so the first Put appends one before it touches back(), which must not
    // be called on an empty vector.
    unsigned used = 8;
    void Put(uint32_t value, unsigned bits)
    {
        for (unsigned i = 0; i < bits; i++)
        {
            if (used == 8)
            {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << used++);
        }
    }
};

// 8-bit frames as a packed block: the block size, then one delta a frame, sign first.
std::vector<uint8_t> PackFrames(const std::vector<int8_t> &frames)
{
    BitWriter bits;
    uint8_t acc = 0;
    for (int8_t frame : frames)
    {
        // Deltas wrap modulo 256: from -100 to 100 the step of 200 is stored as -56, and adding
        // that modulo 256 leads back to 100.
        const int8_t delta = static_cast<int8_t>(uint8_t(frame) - acc);
        acc = uint8_t(frame);
        // -1 has magnitude 0 and -128 has 127, so zero is not coded twice and a sign with seven
        // bits covers the whole range.
        const unsigned magnitude = delta >= 0 ? delta : -delta - 1;
        bits.Put(delta < 0, 1);
        if (magnitude < 8)
        {
            bits.Put(1, 1);
            bits.Put(magnitude, 3);
        }
        else
        {
            bits.Put(0, 1);
            // Each further zero stands for 16. A delta of -80 has magnitude 79: sign 1, the 0 of
            // the long form, (79 - 8) / 16 = 4 zeros, a closing 1, then 71 % 16 = 7 in four bits.
            for (unsigned k = 0; k < (magnitude - 8) / 16; k++)
                bits.Put(0, 1);
            bits.Put(1, 1);
            bits.Put((magnitude - 8) % 16, 4);
        }
    }
    // Short data is padded with zero bytes to four, and the size in front counts the padding.
    bits.bytes.resize(std::max<std::size_t>(bits.bytes.size(), 4));
    ByteImage out;
    out.U32(static_cast<uint32_t>(bits.bytes.size())).Bytes(bits.bytes);
    return out.bytes;
}

struct MDLImage
{
    uint8_t version = 0x11;
    uint8_t globalVolume = 255, speed = 6, tempo = 125;
    std::vector<uint8_t> orders{0};
    std::array<uint8_t, 32> channels{};
    struct Chunk
    {
        std::string id;
        std::vector<uint8_t> body;
    };
    std::vector<Chunk> chunks;

    MDLImage() { channels.fill(0x80); }
    std::vector<uint8_t> Info() const
    {
        // The fixed part is 32 + 20 + 2 + 2 + 3 + 32 = 91 bytes, followed by the orders and 32
        // names of 8 bytes. ProbeHeaderAndChannels relies on the 91.
        ByteImage in;
        in.Text("mdl song", 32, ' ').Text("composer", 20, ' ').U16(orders.size()).U16(0);
        in.U8(globalVolume).U8(speed).U8(tempo).Bytes(std::vector<uint8_t>(channels.begin(), channels.end()));
        in.Bytes(orders);
        for (int chn = 0; chn < 32; chn++)
            in.Text("chn", 8);
        return in.bytes;
    }
    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Text("DMDL", 4).U8(version);
        out.Text("IN", 2).U32(Info().size()).Bytes(Info());
        for (const Chunk &c : chunks)
            out.Text(c.id, 2).U32(c.body.size()).Bytes(c.body);
        return out.bytes;
    }
    void Add(std::string id, const ByteImage &body) { chunks.push_back({std::move(id), body.bytes}); }
};

// One sample header of a version 0x10 or later file.
ByteImage SampleEntry(uint8_t number, uint32_t length, uint8_t flags, uint32_t c4Rate = 8363, uint32_t loopLength = 0)
{
    // The loop start is fixed at 0, so loopLength also gives the loop end. Lengths are in bytes:
    // 400 with the 16-bit flag are 200 frames.
    ByteImage s;
    s.U8(number).Text("mdl sample", 32).Text("smp", 8, ' ').U32(c4Rate).U32(length).U32(0).U32(loopLength);
    s.U8(64).U8(flags);
    return s;
}

ByteImage Zone(uint8_t sample, uint8_t lastNote, uint8_t volumeEnvelope = 0x40, uint8_t pitchEnvelope = 0)
{
    // The fixed numbers are checked again in InstrumentsAndEnvelopes. In an envelope byte, 0x80
    // switches the envelope on and the low six bits give its number; in the volume one, 0x40 means
    // that the zone sets a volume.
    ByteImage z;
    z.U8(sample).U8(lastNote).U8(200).U8(volumeEnvelope).U8(100).U8(0x40).U16(99).U8(5).U8(6).U8(7).U8(1).U8(0);
    z.U8(pitchEnvelope);
    return z;
}

// A track of one note cell with instrument 1 and volume.
std::vector<uint8_t> NoteTrack(uint8_t note)
{
    // The low two bits, 3, announce a cell, and the upper six tell which bytes follow: 1 for the
    // note, 2 for the instrument, 4 for the volume. 7 therefore takes three bytes.
    return {0x07 << 2 | 3, note, 1, 0xFF};
}

MDLImage Playable()
{
    MDLImage image;
    image.channels[0] = image.channels[1] = 0x40;
    std::vector<int8_t> square(1000);
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 16) % 2 ? 0x50 : -0x50;
    ByteImage is;
    is.U8(1).Bytes(SampleEntry(1, 1000, 0x04).bytes);
    image.Add("IS", is);
    image.Add("SA", ByteImage().Bytes(PackFrames(square)));
    ByteImage tr;
    tr.U16(1).U16(4).Bytes(NoteTrack(49));
    image.Add("TR", tr);
    ByteImage pa;
    // One pattern with two channels and last row 63, thus 64 rows. Channel 0 plays track 1; track
    // number 0 leaves channel 1 empty.
    pa.U8(1).U8(2).U8(63).Text("first", 16, ' ').U16(1).U16(0);
    image.Add("PA", pa);
    return image;
}

} // namespace

TEST(MDLReader, ProbeHeaderAndChannels)
{
    std::vector<uint8_t> bytes = Playable().Build();
    bytes[4] = 0x20;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadMDL>(bytes, LoadFlags::ProbeOnly));
    bytes[4] = 0x1F;
    EXPECT_TRUE(Accepts<&CSoundFile::ReadMDL>(bytes, LoadFlags::ProbeOnly));
    // The info chunk is required, all of it.
    bytes = Playable().Build();
    bytes[5] = 'X';
    EXPECT_FALSE(Accepts<&CSoundFile::ReadMDL>(bytes));
    bytes = Playable().Build();
    ByteImage patched{bytes};
    // Offset 7 is the info chunk's size, after the 4-byte magic, the version and the 2-byte id. 90
    // is one less than the 91 fixed bytes.
    patched.PutU32At(7, 90);
    EXPECT_FALSE(Accepts<&CSoundFile::ReadMDL>(patched.bytes));

    MDLImage image = Playable();
    image.channels[0] = 0x7F;
    image.channels[1] = 0x40;
    image.channels[2] = 0x80;
    image.speed = 0;
    image.tempo = 2;
    auto song = LoadWith<&CSoundFile::ReadMDL>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_MDL);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Digitrakker");
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Digitrakker 3");
    EXPECT_EQ(song->m_SongName, "mdl song");
    EXPECT_EQ(song->m_Artist, u"composer");
    EXPECT_EQ(song->m_DefaultGlobalVolume, 256u);
    // Speed 0 is raised to 1 and tempo 2 to 4 BPM, stored in steps of 1/10000.
    EXPECT_EQ(song->m_DefaultSpeed, 1u);
    EXPECT_EQ(song->m_DefaultTempo, 40000u);
    EXPECT_EQ(song->m_SongFlags, SongFlag::ITCompatGxx);
    EXPECT_EQ(song->GetNumChannels(), 2);
    // Panning doubles, 0x40 to 128, but 0x7F is the far right and becomes the full 256 instead of
    // 254.
    EXPECT_EQ(song->m_ChannelSettings[0].panning, 256);
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 128);
    EXPECT_EQ(song->m_ChannelSettings[2].flags, ChannelSettings::FlagMute);
    EXPECT_STREQ(song->m_ChannelSettings[0].name, "chn");
    EXPECT_EQ(song->m_Patterns[0].GetName(), "first");

    // SampleEntry follows the layout of version 0x10 and later, so this older image serves just to
    // check the tracker's name.
    image.version = 0x05;
    song = LoadWith<&CSoundFile::ReadMDL>(image.Build());
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Digitrakker ");
}

TEST(MDLReader, SamplesAndPackedData)
{
    MDLImage image = Playable();
    ByteImage is;
    // The headers come in the order 2, 1, 3, and the sample data has to follow that order, not the
    // sample numbers.
    is.U8(3).Bytes(SampleEntry(2, 2, 0x04).bytes).Bytes(SampleEntry(1, 400, 0x03, 8363, 100).bytes);
    is.Bytes(SampleEntry(3, 4, 0x00).bytes);
    image.chunks[0].body = is.bytes;
    // Sample 2: the bits 0 1 1 1 0 (+3), then 1 0 0 1 0 0 0 0 (-25).
    ByteImage sa;
    sa.U32(4).Bytes({0x2E, 0x01, 0, 0});
    sa.Fill(400);
    sa.Bytes({1, 2, 3, 4});
    image.chunks[1].body = sa.bytes;
    const auto song = LoadWith<&CSoundFile::ReadMDL>(image.Build());
    ASSERT_EQ(song->GetNumSamples(), 3);
    const Sample &packed = song->m_Samples[2];
    ASSERT_EQ(packed.m_Length, 2u);
    EXPECT_EQ(packed.GetSample8()[0], 3);
    // The second code has magnitude 8 + 16 + 0 = 24, which with the sign set is -25, and 3 - 25 =
    // -22.
    EXPECT_EQ(packed.GetSample8()[1], -22);
    // The header gives the rate for a note one octave lower, so it doubles: 2 * 8363.
    EXPECT_EQ(packed.m_C5Rate, 16726u);
    const Sample &sixteen = song->m_Samples[1];
    EXPECT_EQ(sixteen.m_Length, 200u);
    EXPECT_EQ(sixteen.m_LoopEnd, 50u);
    EXPECT_EQ(sixteen.m_Flags & (SampleFlag::Loop | SampleFlag::PingPongLoop | SampleFlag::SixteenBit),
              SampleFlag::Loop | SampleFlag::PingPongLoop | SampleFlag::SixteenBit);
    EXPECT_EQ(song->m_Samples[3].GetSample8()[3], 4) << "the data follows the previous sample's";
    EXPECT_EQ(song->GetSampleName(1), "mdl sample");
    EXPECT_STREQ(song->m_Samples[1].m_FileName, "smp");
}

TEST(MDLReader, InstrumentsAndEnvelopes)
{
    MDLImage image = Playable();
    image.chunks[0].body = ByteImage().U8(2).Bytes(SampleEntry(1, 10, 0).bytes).Bytes(SampleEntry(2, 10, 0).bytes).bytes;
    image.chunks[1].body.assign(20, 0);
    ByteImage ii;
    ii.U8(3);
    // A zone starts after the last one used. Notes 0 to 40 play sample 1, and as sample 9 does not
    // exist, sample 2 begins at 41 and not at 51. Its last note of 200 is held to the 128 notes
    // checked here.
    ii.U8(1).U8(3).Text("zones", 32).Bytes(Zone(1, 40, 0xC0 | 2).bytes).Bytes(Zone(9, 50).bytes);
    ii.Bytes(Zone(2, 200, 0x00, 0x80 | 1).bytes);
    // Instrument 0 is not kept, but its zone has to be stepped over so that the next one is read
    // from the right place. Instrument 5 announces a zone that the chunk no longer holds and is
    // not created.
    ii.U8(0).U8(1).Text("skipped", 32).Bytes(Zone(1, 10).bytes);
    ii.U8(5).U8(1).Text("cut short", 32);
    image.Add("II", ii);
    ByteImage ve;
    ve.U8(2);
    // Points are pairs of distance and value, 15 of them in 30 bytes. The first distance counts
    // from 1, so 1, 4, 6 gives ticks 0, 4, 10. A distance of 0 ends the list, and the value 100 is
    // held to 64.
    ve.U8(2).Bytes({1, 10, 4, 64, 6, 100, 0, 0}).Fill(22).U8(0x10 | 1).U8(0x21);
    ve.U8(70).Fill(32); // a number beyond the 64 slots
    image.Add("VE", ve);
    ByteImage fe;
    fe.U8(1).U8(1).Bytes({1, 32, 1, 64}).Fill(26).U8(0x20).U8(0x10);
    image.Add("FE", fe);
    const auto song = LoadWith<&CSoundFile::ReadMDL>(image.Build());
    ASSERT_NE(song->m_Instruments[1], nullptr);
    EXPECT_EQ(song->m_Instruments[5], nullptr);
    const Instrument &ins = *song->m_Instruments[1];
    EXPECT_STREQ(ins.m_Name, "zones");
    EXPECT_EQ(ins.m_SampleMap[0], 1);
    EXPECT_EQ(ins.m_SampleMap[40], 1);
    EXPECT_EQ(ins.m_SampleMap[41], 2) << "the zone of a missing sample changes nothing";
    EXPECT_EQ(ins.m_SampleMap[127], 2);
    EXPECT_EQ(ins.m_FadeOut, 50u);
    // The last zone's envelope bytes win: no volume envelope, a pitch envelope scaled to 6/16.
    EXPECT_FALSE(ins.m_VolumeEnvelope.m_Flags & EnvelopeFlag::On);
    ASSERT_EQ(ins.m_PitchEnvelope.size(), 2u);
    EXPECT_EQ(ins.m_PitchEnvelope[0].m_Value, 12);
    EXPECT_EQ(ins.m_PitchEnvelope[1].m_Value, 24);
    EXPECT_EQ(ins.m_PitchEnvelope.m_Flags, EnvelopeFlag::On | EnvelopeFlag::Loop);

    const Sample &first = song->m_Samples[1];
    // Volume, panning and vibrato of a zone end up on its sample. Panning 100 is doubled to 200.
    EXPECT_EQ(first.m_Volume, 200);
    EXPECT_EQ(first.m_Panning, 200);
    EXPECT_TRUE(first.m_Flags & SampleFlag::Panning);
    EXPECT_EQ(first.m_VibratoType, 3);
    EXPECT_EQ(first.m_VibratoSweep, 7);
    EXPECT_EQ(first.m_VibratoDepth, 6);
    EXPECT_EQ(first.m_VibratoRate, 5);
    EXPECT_TRUE(song->m_Samples[2].m_Flags & 0x8000) << "no volume of its own";

    // The first zone alone: its volume envelope with sustain, and a loop on its last point added.
    MDLImage one = image;
    // Index 4 is the II chunk, the first one added to Playable's four. The envelope chunks behind
    // it stay in use.
    one.chunks[4].body = ByteImage().U8(1).U8(1).U8(1).Text("one", 32).Bytes(Zone(1, 40, 0xC0 | 2).bytes).bytes;
    const auto oneSong = LoadWith<&CSoundFile::ReadMDL>(one.Build());
    const Envelope &env = oneSong->m_Instruments[1]->m_VolumeEnvelope;
    ASSERT_EQ(env.size(), 3u);
    EXPECT_EQ(env[1], (EnvelopePoint{4, 64}));
    EXPECT_EQ(env[2], (EnvelopePoint{10, 64}));
    EXPECT_EQ(env.m_Flags, EnvelopeFlag::On | EnvelopeFlag::Sustain | EnvelopeFlag::Loop);
    EXPECT_EQ(env.m_SustainStart, 1);
    EXPECT_EQ(env.m_LoopStart, 2);
    EXPECT_EQ(env.m_LoopEnd, 2);
}

TEST(MDLReader, Tracks)
{
    MDLImage image = Playable();
    ByteImage tr;
    // The low two bits choose between empty rows (0), repeats (1), a copy of an earlier row (2)
    // and a cell (3). For 0 and 1 the upper six bits are a count less one: 0x0C is 3 * 4, so 4
    // rows. For 2 they are the row: 0x16 is 5 * 4 + 2.
    const std::vector<uint8_t> track = {
        0x07, 61,                     // row 0: a note only (n = 1)
        0x0C,                         // rows 1..4 empty
        0xFF, 49, 2, 0x80, 0x21, 0x10, 0x20, // row 5: everything; effects 1 and 2 + 15
        0x09,                         // rows 6..8 repeat row 5
        0x16,                         // row 9: a copy of row 5
        0x1A,                         // row 10: a copy of row 6
        0x6A,                         // row 11: row 26 is not earlier: nothing
        0xB3, 0x30, 0x10, 0x50,       // row 12: volume, effect 1 + 15 = 16 with 0x50
    };
    tr.U16(1).U16(track.size()).Bytes(track);
    image.chunks[2].body = tr.bytes;
    const auto song = LoadWith<&CSoundFile::ReadMDL>(image.Build());
    const Pattern &p = song->m_Patterns[0];
    EXPECT_EQ(p.GetCell(0, 0).note, 61);
    EXPECT_EQ(p.GetCell(0, 0).instr, 0);
    for (uint32_t row = 1; row <= 4; row++)
        EXPECT_TRUE(p.GetCell(row, 0).IsEmpty()) << row;
    const PatternCell &full = p.GetCell(5, 0);
    EXPECT_EQ(full.note, 49);
    EXPECT_EQ(full.instr, 2);
    EXPECT_EQ(full.volcmd, VolumeCommand::Volume);
    EXPECT_EQ(full.vol, 32);
    // With the volume column taken, the slide outranks the portamento.
    EXPECT_EQ(full.command, EffectCommand::VolumeSlide);
    EXPECT_EQ(full.param, 0x08);
    for (uint32_t row : {6u, 7u, 8u, 9u, 10u})
        EXPECT_EQ(p.GetCell(row, 0), full) << row;
    EXPECT_TRUE(p.GetCell(11, 0).IsEmpty());
    // Volumes are divided by 4: 0x30 is 48 and gives 12.
    EXPECT_EQ(p.GetCell(12, 0).vol, 12);
    EXPECT_EQ(p.GetCell(12, 0).command, EffectCommand::VolumeSlide);
    EXPECT_EQ(p.GetCell(12, 0).param, 0xF0);

    // Both effects and a free volume column: the two are fitted into the cell.
    ByteImage both;
    // The upper six bits of 0xE3 are 0x38: effect numbers and both parameters, but no volume. The
    // portamento moves to the volume column, its 0x10 turning into 4, and the slide gets the
    // effect column.
    both.U16(1).U16(4).Bytes({0xE3, 0x21, 0x10, 0x20});
    image.chunks[2].body = both.bytes;
    const auto bothSong = LoadWith<&CSoundFile::ReadMDL>(image.Build());
    const PatternCell &cell = bothSong->m_Patterns[0].GetCell(0, 0);
    EXPECT_EQ(cell.volcmd, VolumeCommand::PortaUp);
    EXPECT_EQ(cell.vol, 4);
    EXPECT_EQ(cell.command, EffectCommand::VolumeSlide);
    EXPECT_EQ(cell.param, 0x08);
}

TEST(MDLReader, EffectTable)
{
    using E = EffectCommand;
    // Numbers from 16 up are effects of the second column with 15 added. For 16 with 0x50, 80 / 4
    // = 20 is held to 15 and put in the upper digit: 0xF0. Effect 13 reads 0x25 as decimal digits,
    // so it breaks to row 25.
    struct Case
    {
        uint8_t effect, param;
        E command;
        uint8_t result;
    } cases[] = {
        {16, 0x10, E::VolumeSlide, 0x40},     {16, 0x50, E::VolumeSlide, 0xF0},
        {16, 0xE8, E::VolumeSlide, 0x2F},     {16, 0xF3, E::VolumeSlide, 0x3F},
        {17, 0x20, E::VolumeSlide, 0x08},     {17, 0xE8, E::VolumeSlide, 0xF2},
        {17, 0xF3, E::VolumeSlide, 0xF3},     {12, 0xFF, E::GlobalVolume, 128},
        {13, 0x25, E::PatternBreak, 25},      {7, 20, E::SetTempo, 32},
        {8, 0xFF, E::SetPanning, 254},        {14, 0x1F, E::PanningSlide, 0xEF},
        {14, 0x23, E::PanningSlide, 0xF3},    {14, 0x45, E::S3MExtended, 0x35},
        {14, 0x93, E::Retrigger, 3},          {14, 0xA1, E::GlobalVolumeSlide, 0x10},
        {14, 0xB3, E::GlobalVolumeSlide, 2},  {14, 0xD4, E::S3MExtended, 0xD4},
        {14, 0xF2, E::SampleOffset, 0xF2},    {14, 0x82, E::None, 0x82},
        {6, 0x11, E::None, 0x11},             {21, 0x11, E::None, 0x11},
    };
    for (const Case &c : cases)
    {
        // Both arguments are changed in place: command goes in as the file's raw effect number and
        // comes out as a real command.
        E command = static_cast<E>(c.effect);
        uint8_t param = c.param;
        PatternCell::ImportMDLEffect(command, param);
        EXPECT_EQ(command, c.command) << int(c.effect) << " " << int(c.param);
        EXPECT_EQ(param, c.result) << int(c.effect) << " " << int(c.param);
    }
}

TEST(MDLReader, EveryCutIsSafeAndItPlays)
{
    MDLImage small = Playable();
    // From -30 to 100 the step of 130 wraps to -126, so the packed data covers a wrapped delta
    // too. The six frames match the length in the header below.
    small.chunks[1].body = PackFrames({10, 20, -30, 100, -100, 0});
    small.chunks[0].body = ByteImage().U8(1).Bytes(SampleEntry(1, 6, 0x04).bytes).bytes;
    small.Add("II", ByteImage().U8(1).U8(1).U8(1).Text("i", 32).Bytes(Zone(1, 100, 0xC0).bytes));
    small.Add("VE", ByteImage().U8(1).U8(0).Bytes({1, 10, 4, 64}).Fill(26).U8(0x10).U8(0));
    small.Add("ME", ByteImage().Text("hello\rworld", 11));
    ExpectEveryCutIsSafe<&CSoundFile::ReadMDL>(small.Build());
    WriteSeedIfAsked("mdl", "small.mdl", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    // This goes through the general LoadFromFile, so the format has to be recognised as well. The
    // cursor gets pointers into bytes, which must outlive the load.
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"mdl");
    ASSERT_EQ(song->m_Samples[1].m_Length, 1000u);
    // Playable's square wave changes sign each 16 frames, starting low. Frame 20 lies in the
    // second half-period, 20 / 16 = 1, hence 0x50.
    EXPECT_EQ(song->m_Samples[1].GetSample8()[20], 0x50);
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
