/*
 * Builds SoundFX modules byte by byte and checks what ReadSFX makes of them. Playable supplies a
 * small valid SFXImage, a test changes fields or cells of it, and Build serialises the result for
 * the loader. Because Build writes the fields unchecked, an image can also state lengths and
 * counts that its data doesn't match, which the rejection cases use. The last test also loads a
 * module through LoadFromFile and renders it.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

namespace
{

// Describes a module in the order Build writes it: sample lengths, magic, delay, 30-byte sample
// headers, order count and 128 orders, patterns, sample data. With 15 samples the patterns start
// at 60 + 20 + 450 + 130 = 660; the 31-sample form puts four more bytes before them.
struct SFXImage
{
    bool wide = false; // 31 samples
    uint16_t delay = 14565;
    struct SampleDef
    {
        std::string name = "sample";
        std::vector<uint8_t> data;
        uint32_t declaredLength = 0xFFFFFFFF; // the data's length unless set
        uint8_t volume = 64;
        uint16_t loopStart = 0, loopWords = 1;
    };
    std::vector<SampleDef> samples;
    std::vector<uint8_t> orders{0};
    std::vector<std::vector<uint8_t>> patterns{{}}; // cell bytes, padded with zeros

    std::vector<uint8_t> Build() const
    {
        const std::size_t n = wide ? 31 : 15;
        ByteImage out;
        for (std::size_t i = 0; i < n; i++)
            out.U32BE(i < samples.size() ? (samples[i].declaredLength != 0xFFFFFFFF ? samples[i].declaredLength
                                                                                    : uint32_t(samples[i].data.size()))
                                         : 0);
        out.Text(wide ? "SO31" : "SONG", 4).U16BE(delay).Fill(14);
        for (std::size_t i = 0; i < n; i++)
        {
            const SampleDef *s = i < samples.size() ? &samples[i] : nullptr;
            out.Text(s ? s->name : "", 22).U16(0).U8(0).U8(s ? s->volume : 0);
            out.U16BE(s ? s->loopStart : 0).U16BE(s ? s->loopWords : 0);
        }
        // The count byte gives the full number of orders while the table stays at 128 bytes, so
        // 129 orders leave the offsets after it unchanged.
        const std::size_t stored = std::min<std::size_t>(orders.size(), 128);
        out.U8(static_cast<unsigned>(orders.size())).U8(0);
        out.Bytes(std::vector<uint8_t>(orders.begin(), orders.begin() + stored)).Fill(128 - stored);
        if (wide)
            out.Fill(4, 0xEE);
        for (const auto &p : patterns)
        {
            std::vector<uint8_t> cells = p;
            // 64 rows of four 4-byte cells. Shorter patterns are filled with empty cells.
            cells.resize(1024);
            out.Bytes(cells);
        }
        for (const SampleDef &s : samples)
            out.Bytes(s.data);
        return out.bytes;
    }
};

// A MOD cell: period, instrument, effect, parameter.
std::vector<uint8_t> Cell(uint16_t period, uint8_t instr, uint8_t effect, uint8_t param)
{
    // The instrument number is split: bit 0x10 goes into the first byte, the low four bits above
    // the effect. Cell(856, 1, 0, 0) gives 03 58 10 00, as 856 is 0x358.
    return {uint8_t((instr & 0x10) | (period >> 8)), uint8_t(period), uint8_t((instr & 0x0F) << 4 | effect), param};
}

SFXImage Playable()
{
    SFXImage image;
    SFXImage::SampleDef s;
    // A square wave: 16 bytes of 0xB0 (-80 signed), then 16 of 0x50. The loop of 500 words covers
    // the 1000 bytes.
    for (int i = 0; i < 1000; i++)
        s.data.push_back((i / 16) % 2 ? 0x50 : 0xB0);
    s.loopWords = 500;
    image.samples.push_back(s);
    image.patterns[0] = Cell(856, 1, 0, 0);
    return image;
}

// The cell of a channel on a row: each row holds four 4-byte cells.
void PutCell(std::vector<uint8_t> &pattern, uint32_t row, uint32_t chn, const std::vector<uint8_t> &cell)
{
    // The pattern may hold a single cell so far, so it is brought to full size before the copy.
    // Row 1, channel 3 starts at byte 16 + 12 = 28.
    pattern.resize(1024);
    std::copy(cell.begin(), cell.end(), pattern.begin() + 16 * row + 4 * chn);
}

} // namespace

TEST(SFXReader, HeaderTempoAndLengths)
{
    // Pairs of values on both sides of a limit. The length cases change the declared length alone,
    // so the accepted 131072 also shows that missing sample data doesn't make the loader refuse
    // the module.
    struct Case
    {
        const char *what;
        void (*change)(SFXImage &);
        bool accepted;
    } cases[] = {
        {"delay 177", [](SFXImage &m) { m.delay = 177; }, false},
        {"delay 178", [](SFXImage &m) { m.delay = 178; }, true},
        {"length 131073", [](SFXImage &m) { m.samples[0].declaredLength = 131073; }, false},
        {"length 131072", [](SFXImage &m) { m.samples[0].declaredLength = 131072; }, true},
        {"129 orders", [](SFXImage &m) { m.orders.assign(129, 0); }, false},
        {"control characters in names",
         [](SFXImage &m) { m.samples.assign(15, SFXImage::SampleDef{std::string(22, '\x01'), {}}); }, false},
    };
    for (const Case &c : cases)
    {
        SFXImage image = Playable();
        c.change(image);
        EXPECT_EQ(Accepts<&CSoundFile::ReadSFX>(image.Build()), c.accepted) << c.what;
    }
    const auto song = LoadWith<&CSoundFile::ReadSFX>(Playable().Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_SFX);
    // Tempo is held in ten-thousandths, so the delay of 14565 comes out as 122.
    EXPECT_EQ(song->m_DefaultTempo, 1220000u);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"SoundFX 1.0");
    EXPECT_EQ(song->m_FormatDetails.type, u"sfx");
    EXPECT_EQ(song->GetSampleName(1), "sample");
    EXPECT_EQ(song->m_Samples[1].m_LoopEnd, 1000u);
    EXPECT_EQ(song->m_Samples[1].GetSample8()[16], 0x50);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 49);

    // The 31-sample form skips four bytes before its patterns.
    SFXImage wide = Playable();
    wide.wide = true;
    const auto song31 = LoadWith<&CSoundFile::ReadSFX>(wide.Build());
    EXPECT_EQ(song31->m_FormatDetails.type, u"sfx2");
    EXPECT_EQ(song31->m_Patterns[0].GetCell(0, 0).note, 49);
    EXPECT_EQ(song31->m_Samples[1].GetSample8()[0], -0x50);
}

TEST(SFXReader, EffectsAndSteps)
{
    SFXImage image = Playable();
    std::vector<uint8_t> &p = image.patterns[0];
    PutCell(p, 0, 1, Cell(856, 1, 8, 0x24)); // note 49, step up two semitones at speed 4
    PutCell(p, 1, 1, Cell(0, 0, 0, 0));      // takes the target note
    // The high nibble slides down and the low nibble up, so 0x30 becomes a downward slide by 3 and
    // 0x03 an upward one.
    PutCell(p, 0, 2, Cell(0, 0, 2, 0x30));
    PutCell(p, 1, 2, Cell(0, 0, 2, 0x03));
    PutCell(p, 0, 3, Cell(856, 1, 6, 0x20)); // volume down from the sample volume 64
    PutCell(p, 1, 3, {0xFF, 0xFC, 0, 0});
    PutCell(p, 2, 3, {0xFF, 0xFE, 0, 0});
    auto song = LoadWith<&CSoundFile::ReadSFX>(image.Build());
    const Pattern &pat = song->m_Patterns[0];
    EXPECT_EQ(pat.GetCell(0, 1).command, EffectCommand::PortamentoUp);
    EXPECT_EQ(pat.GetCell(0, 1).param, 4);
    EXPECT_EQ(pat.GetCell(1, 1).note, 51);
    EXPECT_EQ(pat.GetCell(1, 1).command, EffectCommand::TonePortamento);
    EXPECT_EQ(pat.GetCell(1, 1).param, 4);
    EXPECT_EQ(pat.GetCell(2, 1).command, EffectCommand::TonePortamento); // the slide goes on
    EXPECT_EQ(pat.GetCell(0, 2).command, EffectCommand::PortamentoDown);
    EXPECT_EQ(pat.GetCell(0, 2).param, 3);
    EXPECT_EQ(pat.GetCell(1, 2).command, EffectCommand::PortamentoUp);
    EXPECT_EQ(pat.GetCell(0, 3).command, EffectCommand::SetVolume);
    // The parameter 0x20 is subtracted from the sample's volume: 64 - 32 = 32.
    EXPECT_EQ(pat.GetCell(0, 3).param, 32);
    EXPECT_EQ(pat.GetCell(1, 3).command, EffectCommand::PatternBreak);
    EXPECT_EQ(pat.GetCell(2, 3).command, EffectCommand::SetVolume);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"SoundFX 1.9");

    // With these sample names the break marker stops the note.
    image.samples[0].name = "PRA1.AMI";
    song = LoadWith<&CSoundFile::ReadSFX>(image.Build());
    EXPECT_EQ(song->m_Patterns[0].GetCell(1, 3).command, EffectCommand::SetVolume);
    EXPECT_EQ(song->m_Patterns[0].GetCell(1, 3).param, 0);
}

TEST(SFXReader, EveryCutIsSafeAndItPlays)
{
    SFXImage small = Playable();
    // Every possible cut of the image is loaded, so it is kept short: 660 + 1024 + 32 = 1716
    // bytes. The loop shrinks along to 16 words, the 32 bytes that remain.
    small.samples[0].data.resize(32);
    small.samples[0].loopWords = 16;
    PutCell(small.patterns[0], 1, 0, Cell(0, 0, 7, 0x13));
    ExpectEveryCutIsSafe<&CSoundFile::ReadSFX>(small.Build());
    WriteSeedIfAsked("sfx", "small.sfx", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    // Unlike the tests above, this doesn't name the SFX reader, so the loader has to recognise the
    // format itself. The cursor points into bytes, which must outlive the call.
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"sfx");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
