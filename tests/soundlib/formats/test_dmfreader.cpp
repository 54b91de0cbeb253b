#include "tests/soundlib/formats/CutTesting.h"
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

namespace
{

// Least significant bit first, for the Huffman-packed sample data.
struct Bits
{
    std::vector<uint8_t> bytes;
    unsigned used = 0;
    Bits &Put(uint32_t value, unsigned width = 1)
    {
        for (unsigned i = 0; i < width; i++, used++)
        {
            if (used % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= static_cast<uint8_t>(1u << (used % 8));
        }
        return *this;
    }
};

// A Huffman-packed square wave: a tree of a root with the leaves 0 (left) and 0x7F (right); the sign bit turns
// 0x7F into a step of 0x80.
std::vector<uint8_t> PackedSquare(std::size_t frames)
{
    Bits bits;
    bits.Put(0, 7).Put(1).Put(1);  // root
    bits.Put(0, 7).Put(0).Put(0);  // left leaf 0
    bits.Put(0x7F, 7).Put(0).Put(0); // right leaf 0x7F
    for (std::size_t i = 0; i < frames; i++)
    {
        if (i % 16 == 0)
            bits.Put(1).Put(1);
        else
            bits.Put(0).Put(0);
    }
    return bits.bytes;
}

// One X-Tracker pattern: the 8-byte header and its track data.
std::vector<uint8_t> PatternBytes(uint8_t tracks, uint8_t beat, uint16_t rows, const std::vector<uint8_t> &data)
{
    ByteImage p;
    p.U8(tracks).U8(beat).U16(rows).U32(data.size()).Bytes(data);
    return p.bytes;
}

struct DMFImage
{
    uint8_t version = 8;
    uint16_t loopStart = 0, loopEnd = 0;
    std::vector<uint16_t> orders{0};
    uint8_t tracks = 1;
    std::vector<std::vector<uint8_t>> patterns; // from PatternBytes
    struct SampleDef
    {
        uint32_t length, loopStart, loopEnd;
        uint8_t volume, flags;
        std::vector<uint8_t> data;
    };
    std::vector<SampleDef> samples;
    std::string message;
    bool withPatt = true;

    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Text("DDMF", 4).U8(version).Text("XTRACKER", 8).Text("dmf song", 30).Text("composer", 20).U8(24).U8(12).U8(99);
        ByteImage sequ;
        sequ.U16(loopStart).U16(loopEnd);
        for (uint16_t o : orders)
            sequ.U16(o);
        out.Text("SEQU", 4).U32(sequ.size()).Bytes(sequ.bytes);
        if (withPatt)
        {
            ByteImage patt;
            patt.U16(patterns.size()).U8(tracks);
            for (const auto &p : patterns)
                patt.Bytes(p);
            out.Text("PATT", 4).U32(patt.size()).Bytes(patt.bytes);
        }
        if (!message.empty())
            out.Text("CMSG", 4).U32(message.size() + 1).U8(0).Text(message, message.size());
        ByteImage smpi, smpd;
        smpi.U8(samples.size());
        for (const SampleDef &s : samples)
        {
            smpi.Counted("dmf sample").U32(s.length).U32(s.loopStart).U32(s.loopEnd).U16(8363).U8(s.volume).U8(s.flags);
            if (version >= 8)
                smpi.Text("LIBRARY", 8, ' ');
            smpi.Fill(6);
            smpd.U32(s.data.size()).Bytes(s.data);
        }
        out.Text("SMPI", 4).U32(smpi.size()).Bytes(smpi.bytes);
        out.Text("SMPD", 4).U32(smpd.size()).Bytes(smpd.bytes);
        return out.bytes;
    }
};

// Row 0: no global event, track 1 plays note 37 (byte 13) with instrument 1.
DMFImage Playable()
{
    DMFImage image;
    image.patterns.push_back(PatternBytes(1, 0x40, 64, {0x00, 0x60, 1, 37}));
    const std::vector<uint8_t> packed = PackedSquare(2000);
    image.samples.push_back({2000, 0, 2000, 255, 0x01 | 0x04, packed});
    return image;
}

const PatternCell &Cell(const CSoundFile &song, PATTERNINDEX pat, uint32_t row, CHANNELINDEX chn)
{
    return song.m_Patterns[pat].GetCell(row, chn);
}

bool RowHas(const CSoundFile &song, PATTERNINDEX pat, uint32_t row, EffectCommand command, uint8_t param)
{
    for (CHANNELINDEX chn = 0; chn < song.GetNumChannels(); chn++)
        if (Cell(song, pat, row, chn).command == command && Cell(song, pat, row, chn).param == param)
            return true;
    return false;
}

} // namespace

TEST(DMFReader, HeaderSamplesAndChannels)
{
    DMFImage image = Playable();
    image.message = "hello";
    image.samples.push_back({100, 100, 100, 0, 0x01, {}});   // no loop, no default volume
    image.samples.push_back({400, 100, 200, 63, 0x03, {}});  // 16-bit sustain loop
    image.samples.push_back({4, 0, 0, 9, 0x0C, {1, 2, 3, 4}}); // other packing: plain
    const auto song = LoadWith<&CSoundFile::ReadDMF>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_DMF);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"X-Tracker v8");
    EXPECT_EQ(song->m_SongName, "dmf song");
    EXPECT_EQ(song->m_Artist, u"composer");
    ASSERT_EQ(song->m_FileHistory.size(), 1u);
    EXPECT_EQ(song->m_FileHistory[0].loadDate.tm_mon, 11);
    EXPECT_EQ(std::string(song->m_SongMessage).substr(0, 5), "hello");
    EXPECT_EQ(song->GetNumChannels(), 2);
    EXPECT_EQ(song->m_DefaultTempo, 1200000u);
    EXPECT_EQ(song->m_SamplePreAmp, 48u);
    ASSERT_EQ(song->GetNumSamples(), 4);
    const Sample &packed = song->m_Samples[1];
    EXPECT_EQ(packed.m_Volume, 256);
    EXPECT_TRUE(packed.m_Flags & SampleFlag::SustainLoop);
    ASSERT_TRUE(packed.HasData());
    EXPECT_EQ(packed.GetSample8()[0], -128);
    EXPECT_EQ(packed.GetSample8()[16], 0);
    EXPECT_EQ(std::string(packed.m_FileName, 7), "LIBRARY");
    EXPECT_EQ(song->m_Samples[2].m_Volume, 256);
    EXPECT_TRUE(song->m_Samples[2].m_Flags & 0x8000);
    EXPECT_FALSE(song->m_Samples[2].m_Flags & SampleFlag::SustainLoop);
    const Sample &wide = song->m_Samples[3];
    EXPECT_EQ(wide.m_Volume, 64);
    EXPECT_FALSE(wide.m_Flags & 0x8000);
    EXPECT_EQ(wide.m_Length, 200u);
    EXPECT_EQ(wide.m_SustainStart, 50u);
    EXPECT_EQ(wide.m_SustainEnd, 100u);
    EXPECT_EQ(song->m_Samples[4].GetSample8()[2], 3);

    for (auto [tracks, channels] : {std::pair{40, 33}, {0, 2}})
    {
        DMFImage other = Playable();
        other.tracks = static_cast<uint8_t>(tracks);
        EXPECT_EQ(LoadWith<&CSoundFile::ReadDMF>(other.Build())->GetNumChannels(), channels);
        EXPECT_EQ(LoadWith<&CSoundFile::ReadDMF>(other.Build(), LoadFlags::Samples)->GetNumChannels(), channels);
    }
    DMFImage noPatt = Playable();
    noPatt.withPatt = false;
    EXPECT_EQ(LoadWith<&CSoundFile::ReadDMF>(noPatt.Build())->GetNumChannels(), 2);

    std::vector<uint8_t> bytes = Playable().Build();
    bytes[4] = 11;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadDMF>(bytes, LoadFlags::ProbeOnly));
    bytes[4] = 10;
    EXPECT_TRUE(Accepts<&CSoundFile::ReadDMF>(bytes, LoadFlags::ProbeOnly));
    bytes.resize(66 + 8 + 3); // "SEQU" without its loop values
    EXPECT_FALSE(Accepts<&CSoundFile::ReadDMF>(bytes));
}

TEST(DMFReader, EachOrderEntryBecomesAPattern)
{
    DMFImage image = Playable();
    image.orders = {0, 0, 5, 0};
    image.loopStart = 0;
    image.loopEnd = 1;
    const auto song = LoadWith<&CSoundFile::ReadDMF>(image.Build());
    const Sequence &order = song->m_Sequences();
    EXPECT_EQ(order, (std::vector<PATTERNINDEX>{0, 1, 5, 2}));
    EXPECT_TRUE(song->m_Patterns.IsValidPat(2));
    EXPECT_TRUE(RowHas(*song, 1, 63, EffectCommand::PositionJump, 0));
    EXPECT_FALSE(RowHas(*song, 0, 63, EffectCommand::PositionJump, 0));

    // A loop over the whole list needs no jump.
    image.loopEnd = 3;
    const auto whole = LoadWith<&CSoundFile::ReadDMF>(image.Build());
    for (PATTERNINDEX pat = 0; pat < 3; pat++)
        EXPECT_FALSE(RowHas(*whole, pat, 63, EffectCommand::PositionJump, 0)) << pat;
}

TEST(DMFPatterns, TempoCommands)
{
    struct Case
    {
        uint8_t beat, effect, param;
        uint8_t speed, tempo;
    } cases[] = {
        {0x00, 1, 5, 68, 255},  // ticks: h = 180
        {0x40, 2, 125, 12, 250}, // BPM with beat 4: h = 1000
        {0x10, 2, 1, 1, 32},     // nothing fits
    };
    for (const Case &c : cases)
    {
        DMFImage image = Playable();
        image.patterns[0] = PatternBytes(1, c.beat, 4, {c.effect, c.param, 0x00});
        const auto song = LoadWith<&CSoundFile::ReadDMF>(image.Build());
        EXPECT_TRUE(RowHas(*song, 0, 0, EffectCommand::SetSpeed, c.speed)) << int(c.param);
        EXPECT_EQ(Cell(*song, 0, 0, 0).command, EffectCommand::SetTempo) << int(c.param);
        EXPECT_EQ(Cell(*song, 0, 0, 0).param, c.tempo) << int(c.param);
    }
    // Tick delay 0x23 at speed 6: three rows' delay... two rows and one tick.
    DMFImage image = Playable();
    image.patterns[0] = PatternBytes(1, 0, 4, {4, 0x23, 0x00});
    const auto song = LoadWith<&CSoundFile::ReadDMF>(image.Build());
    EXPECT_TRUE(RowHas(*song, 0, 0, EffectCommand::S3MExtended, 0xE2));
    EXPECT_TRUE(RowHas(*song, 0, 0, EffectCommand::S3MExtended, 0x61));
}

TEST(DMFPatterns, NotesAndTrackEffects)
{
    DMFImage image = Playable();
    // Row 0: note 37 with instrument 1. Row 1: play backwards. Row 2: again (forwards). Row 3: a note without
    // instrument: a slide into it. Row 4: instrument only restrikes the last note; backwards again from the start.
    // Rows 5, 6: arpeggio 0x37 twice.
    image.patterns[0] = PatternBytes(1, 0, 8, {
        0x00, 0x60, 1, 13,      //
        0x00, 0x08, 10, 0,      //
        0x00, 0x08, 10, 0,      //
        0x00, 0x20, 20,         //
        0x00, 0x48, 2, 10, 0,   //
        0x00, 0x04, 3, 0x37,    //
        0x00, 0x04, 3, 0x37,    //
        0x00, 0x04, 1, 0xFE,    //
    });
    const auto song = LoadWith<&CSoundFile::ReadDMF>(image.Build());
    EXPECT_EQ(Cell(*song, 0, 0, 1).note, 37);
    EXPECT_EQ(Cell(*song, 0, 0, 1).instr, 1);
    EXPECT_EQ(Cell(*song, 0, 0, 1).volcmd, VolumeCommand::None);
    EXPECT_EQ(Cell(*song, 0, 1, 1).param, 0x9F);
    EXPECT_EQ(Cell(*song, 0, 2, 1).param, 0x9E);
    EXPECT_EQ(Cell(*song, 0, 3, 1).note, 44);
    EXPECT_EQ(Cell(*song, 0, 3, 1).volcmd, VolumeCommand::TonePortamento);
    EXPECT_EQ(Cell(*song, 0, 3, 1).vol, 9);
    EXPECT_EQ(Cell(*song, 0, 4, 1).note, 44);
    EXPECT_EQ(Cell(*song, 0, 4, 1).instr, 0);
    EXPECT_EQ(Cell(*song, 0, 4, 1).param, 0x9F);
    EXPECT_EQ(Cell(*song, 0, 5, 1).command, EffectCommand::Arpeggio);
    EXPECT_EQ(Cell(*song, 0, 5, 1).param, 0x37);
    EXPECT_EQ(Cell(*song, 0, 6, 1).param, 0);
    EXPECT_EQ(Cell(*song, 0, 7, 1).command, EffectCommand::PortamentoDown);
    EXPECT_EQ(Cell(*song, 0, 7, 1).param, 0xF2);
}

TEST(DMFPatterns, TracksBeyondTheChannelsAreReadAndDropped)
{
    DMFImage image = Playable();
    image.tracks = 1; // two channels: global and one note track
    image.patterns[0] = PatternBytes(3, 0, 2, {
        0x00, 0x20, 13, 0x20, 14, 0x20, 15, // row 0: global, track 1, tracks 2 and 3
        0x00, 0x20, 16, 0x20, 17, 0x20, 18, // row 1
    });
    const auto song = LoadWith<&CSoundFile::ReadDMF>(image.Build());
    EXPECT_EQ(Cell(*song, 0, 0, 1).note, 37);
    EXPECT_EQ(Cell(*song, 0, 1, 1).note, 40);
}

TEST(DMFReader, EveryCutIsSafeAndItPlays)
{
    DMFImage small = Playable();
    small.orders = {0, 0};
    small.loopEnd = 0;
    small.samples[0] = {40, 0, 40, 10, 0x05, PackedSquare(40)};
    small.patterns[0] = PatternBytes(1, 0x40, 4, {0x82, 1, 125, 0xE8, 1, 1, 13, 4, 5, 8, 0x44, 4, 0x30});
    ExpectEveryCutIsSafe<&CSoundFile::ReadDMF>(small.Build());
    WriteSeedIfAsked("dmf", "small.dmf", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    WriteSeedIfAsked("dmf", "packed.dmf", bytes);
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"dmf");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}

TEST(DMFReader, ACutFileIsRefusedOrSaysItIsTruncated)
{
    // Every length short of the whole file: inside the header, a chunk header, the order list, the pattern, the
    // sample headers and the packed sample data. A file that ends between two chunks is a file with fewer chunks,
    // which the format allows, unless its sample headers give lengths to samples whose data chunk is gone.
    const std::vector<uint8_t> bytes = Playable().Build();
    std::vector<std::size_t> ends = ChunkEnds(bytes, 66);
    ASSERT_EQ(ends.size(), 4u); // SEQU, PATT, SMPI, SMPD
    ends.erase(ends.begin() + 2);
    ExpectCutsRefusedOrReported(bytes, MOD_TYPE_DMF, CutsExcept(EveryCut(bytes.size()), ends));
}

TEST(DMFReader, AHuffmanStreamThatRunsDryInsideItsChunkSaysItIsTruncated)
{
    // The sample data chunk is whole, but its packed stream holds half the frames the sample header gives.
    DMFImage image = Playable();
    image.samples[0].data = PackedSquare(1000);
    const OpenedFile opened = OpenLikeTheProgram(image.Build());
    EXPECT_TRUE(opened.loaded);
    EXPECT_TRUE(opened.saidTruncated);
}

TEST(DMFReader, APackedSampleChunkTooShortForItsStreamSaysItIsTruncated)
{
    // The chunk is whole but holds fewer bytes than the stream's header needs, for a sample of 2000 frames.
    for (const std::vector<uint8_t> &data : {std::vector<uint8_t>{0x00}, std::vector<uint8_t>{0x00, 0x01, 0x02, 0x03}})
    {
        DMFImage image = Playable();
        image.samples[0].data = data;
        const OpenedFile opened = OpenLikeTheProgram(image.Build());
        EXPECT_TRUE(opened.loaded) << data.size();
        EXPECT_TRUE(opened.saidTruncated) << data.size();
    }
}
