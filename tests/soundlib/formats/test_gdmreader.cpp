/*
 * Assembles General Digital Music files in memory and checks how they load. The format wraps songs
 * converted from other trackers, so the source number in the header decides the resulting module
 * type and how rates, notes and effects are treated. Tests alter the image from Playable and let
 * Build lay it out, then read it with the GDM reader or through the general load entry. Patterns
 * are given as packed bytes, which makes the tests cover the unpacking as well.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

#include <array>

namespace
{

// A GDM file laid out as header, orders, sample headers, sample data, patterns, message.
struct GDMImage
{
    uint16_t source = 3; // S3M
    uint8_t trackerMajor = 1, trackerMinor = 3;
    std::string musician = "Someone";
    // One entry per channel, and the first 255 ends the list, so its length sets the channel
    // count. Values 0 to 15 are positions from left to right; 16 is surround.
    std::vector<uint8_t> panMap{0, 15, 7, 8};
    std::vector<uint8_t> orders{0};
    struct SampleDef
    {
        // Bit 0x01 turns the loop on, 0x02 means 16-bit data, and 0x04 and 0x08 say that the
        // volume and panning fields count.
        uint8_t flags;
        uint16_t rate;
        uint8_t volume, panning;
        // Counted in samples, not bytes, even for 16-bit data.
        uint32_t loopStart, loopEnd;
        std::vector<uint8_t> data;
    };
    std::vector<SampleDef> samples;
    std::vector<std::vector<uint8_t>> patterns; // packed rows
    std::string message;

    std::vector<uint8_t> Build() const
    {
        // The body is built before the header because the header stores offsets that are known
        // once each part has been placed.
        ByteImage body; // everything after the header, with offsets counted from the file start
        // The size of the header written below, up to and including its 12 filler bytes. A field
        // added there must be added here, or every stored offset points to the wrong place.
        const std::size_t base = 157;
        const std::size_t orderOffset = base + body.size();
        body.Bytes(orders);
        const std::size_t sampleHeaderOffset = base + body.size();
        for (const SampleDef &s : samples)
            body.Text("gdm sample", 32).Text("SAMPLE.SMP", 12).U8(0).U32(s.data.size()).U32(s.loopStart).U32(s.loopEnd)
                .U8(s.flags).U16(s.rate).U8(s.volume).U8(s.panning);
        const std::size_t sampleDataOffset = base + body.size();
        // Sample data is packed end to end with no markers, so the reader locates each sample by
        // adding up the lengths in the sample headers.
        for (const SampleDef &s : samples)
            body.Bytes(s.data);
        const std::size_t patternOffset = base + body.size();
        // The stored length includes its own two bytes: the 4-byte pattern from Playable is
        // written as 6.
        for (const auto &p : patterns)
            body.U16(p.size() + 2).Bytes(p);
        const std::size_t messageOffset = base + body.size();
        body.Text(message, message.size());

        ByteImage out;
        out.Bytes({'G', 'D', 'M', 0xFE}).Text("gdm song", 32).Text(musician, 32).Bytes({0x0D, 0x0A, 0x1A});
        out.Text("GMFS", 4).U8(1).U8(0).U16(0).U8(trackerMajor).U8(trackerMinor);
        std::vector<uint8_t> map = panMap;
        map.resize(32, 0xFF);
        out.Bytes(map).U8(64).U8(6).U8(125).U16(source);
        // Counts are stored less one, so orders, patterns and samples each need at least one entry
        // before Build is called.
        out.U32(orderOffset).U8(orders.size() - 1).U32(patternOffset).U8(patterns.size() - 1);
        out.U32(sampleHeaderOffset).U32(sampleDataOffset).U8(samples.size() - 1);
        out.U32(messageOffset).U32(message.size()).Fill(12);
        out.Bytes(body.bytes);
        return out.bytes;
    }
};

GDMImage Playable()
{
    GDMImage image;
    std::vector<uint8_t> square(1000);
    // Unsigned 8-bit data centred on 0x80: 0x30 is -80 and 0xD0 is +80 once the reader has
    // converted it.
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 16) % 2 ? 0xD0 : 0x30;
    image.samples.push_back({0x01 | 0x04, 8363, 64, 0, 0, 1000, square});
    image.patterns.push_back({0x20, 0x41, 1, 0}); // row 0: channel 0, octave 4 C, sample 1
    return image;
}

// Looks in pattern 0. The reference points into the song, which must stay alive while it is used.
const PatternCell &Cell(const CSoundFile &song, uint32_t row, CHANNELINDEX chn)
{
    return song.m_Patterns[0].GetCell(row, chn);
}

} // namespace

TEST(GDMReader, SourceFormatsAndNames)
{
    for (uint16_t source : {0, 10})
    {
        GDMImage image = Playable();
        image.source = source;
        EXPECT_FALSE(Accepts<&CSoundFile::ReadGDM>(image.Build(), LoadFlags::ProbeOnly)) << source;
    }
    GDMImage med = Playable();
    med.source = 8;
    // Exactly this spelling is taken as a placeholder and leaves the artist empty; the lower-case
    // form further down is kept as a name.
    med.musician = "Unknown";
    const auto medSong = LoadWith<&CSoundFile::ReadGDM>(med.Build());
    EXPECT_EQ(medSong->GetType(), MOD_TYPE_MED);
    EXPECT_EQ(medSong->m_FormatDetails.originalType, u"med");
    EXPECT_EQ(medSong->m_FormatDetails.originalFormatName, u"OctaMED");
    EXPECT_EQ(medSong->m_FormatDetails.formatName, u"General Digital Music");
    EXPECT_EQ(medSong->m_FormatDetails.type, u"gdm");
    EXPECT_TRUE(medSong->m_Artist.empty());

    GDMImage s3m = Playable();
    s3m.musician = "unknown";
    // The list stops at the 255, giving three channels, and the 3 after it is ignored. Positions
    // become 4 * 16 + 8 = 72 and 11 * 16 + 8 = 184, while 16 gives the centre plus the surround
    // flag.
    s3m.panMap = {4, 11, 16, 255, 3};
    const auto song = LoadWith<&CSoundFile::ReadGDM>(s3m.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_S3M);
    EXPECT_EQ(song->m_Artist, u"unknown");
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"BWSB 2GDM 1.3");
    ASSERT_EQ(song->GetNumChannels(), 3);
    EXPECT_EQ(song->m_ChannelSettings[0].panning, 72);
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 184);
    EXPECT_EQ(song->m_ChannelSettings[2].panning, 128);
    EXPECT_EQ(song->m_ChannelSettings[2].flags, ChannelSettings::FlagSurround);

    GDMImage none = Playable();
    none.panMap = {255};
    EXPECT_FALSE(Accepts<&CSoundFile::ReadGDM>(none.Build()));
}

TEST(GDMReader, Samples)
{
    GDMImage image = Playable();
    image.source = 1; // MOD: rates become finetunes
    // With a MOD source, 8424 maps to finetune 16 and 7894 to -128. 8000 matches no finetune and
    // leaves 0. The S3M image at the end has the rate 8424 too and must not get a finetune.
    for (uint16_t rate : {8424, 7894, 8000})
        image.samples.push_back({0x08, rate, 0, 16, 0, 0, {}});
    std::vector<uint8_t> wide(2000, 0x80);
    // 2000 bytes make 1000 samples, yet the loop start stays at 100. The loop end of 900 loads as
    // 899.
    image.samples.push_back({0x01 | 0x02 | 0x08, 8363, 0, 3, 100, 900, wide});
    const auto song = LoadWith<&CSoundFile::ReadGDM>(image.Build());
    EXPECT_EQ(song->m_Samples[2].m_Finetune, 16);
    EXPECT_EQ(song->m_Samples[3].m_Finetune, -128);
    EXPECT_EQ(song->m_Samples[4].m_Finetune, 0);
    EXPECT_TRUE(song->m_Samples[2].m_Flags & 0x8000);
    EXPECT_TRUE(song->m_Samples[2].m_Flags & 0x100);
    EXPECT_EQ(song->m_Samples[2].m_Panning, 128);
    const Sample &s = song->m_Samples[5];
    EXPECT_EQ(s.m_Length, 1000u);
    EXPECT_EQ(s.m_LoopStart, 100u);
    EXPECT_EQ(s.m_LoopEnd, 899u);
    EXPECT_EQ(s.m_Panning, 56);
    EXPECT_EQ(s.GetSample16()[0], 0x80); // unsigned 0x8080
    EXPECT_EQ(song->m_Samples[1].GetSample8()[0], int8_t(0x30 - 0x80));
    EXPECT_EQ(song->m_Samples[1].m_Volume, 256);

    GDMImage s3m = Playable();
    s3m.samples.push_back({0, 8424, 0, 0, 0, 0, {}});
    EXPECT_EQ(LoadWith<&CSoundFile::ReadGDM>(s3m.Build())->m_Samples[2].m_Finetune, 0);
}

TEST(GDMReader, CellsAndEffects)
{
    GDMImage image = Playable();
    // In a channel byte the low five bits are the channel, 0x20 announces note and instrument, and
    // 0x40 effects; a zero byte ends the row. In an effect byte 0x20 means another effect follows.
    // Note 0x33 is octave 3, step 3: 3 * 12 + 3 + 12 = 51.
    image.patterns[0] = {
        0x20, 0x33, 2,                // channel 0: note 51, instrument 2
        0x41, 0x20 | 12, 80, 0x0A, 0x05, // channel 1: volume (to the volume column), then a volume slide
        0x42, 30, 0x84,               // channel 2: panning to the volume column
        0x45, 0x20 | 1, 0xF0, 30, 0x01, // channel 5 of 4: read and dropped, whole
        0x23, 0xB3, 3,                // channel 3: the same note from 0xB3
        0,                            //
        0x40, 18, 0x05,               // row 1, channel 0: retrigger
    };
    const auto song = LoadWith<&CSoundFile::ReadGDM>(image.Build());
    EXPECT_EQ(Cell(*song, 0, 0).note, 51);
    EXPECT_EQ(Cell(*song, 0, 0).instr, 2);
    EXPECT_EQ(Cell(*song, 0, 1).volcmd, VolumeCommand::Volume);
    // The volume of 80 is limited to 64. Having moved to the volume column, it leaves the effect
    // column free for the slide.
    EXPECT_EQ(Cell(*song, 0, 1).vol, 64);
    EXPECT_EQ(Cell(*song, 0, 1).command, EffectCommand::VolumeSlide);
    EXPECT_EQ(Cell(*song, 0, 2).volcmd, VolumeCommand::Panning);
    EXPECT_EQ(Cell(*song, 0, 2).vol, 17);
    EXPECT_EQ(Cell(*song, 0, 2).command, EffectCommand::None);
    // Reaching this note shows that all bytes for channel 5 were consumed: had any been left, the
    // following channel byte would be misread. The top bit of 0xB3 is ignored, which gives 0x33
    // again.
    EXPECT_EQ(Cell(*song, 0, 3).note, 51);
    EXPECT_EQ(Cell(*song, 0, 3).instr, 3);
    EXPECT_EQ(Cell(*song, 1, 0).command, EffectCommand::Retrigger);
}

TEST(GDMReader, AmigaRangeOfFourChannelMODs)
{
    // 0x41 is note 4 * 12 + 1 + 12 = 61, and 0x2C is 2 * 12 + 12 + 12 = 48, below the Amiga range.
    // Channel 0 plays 0x41 in both cases, so a single note outside the range is enough to clear
    // the flag.
    for (auto [noteByte, amiga] : {std::pair{0x41, true}, {0x2C, false}})
    {
        GDMImage image = Playable();
        image.source = 1;
        image.patterns[0] = {0x20, 0x41, 1, 0x21, static_cast<uint8_t>(noteByte), 1};
        const auto song = LoadWith<&CSoundFile::ReadGDM>(image.Build());
        EXPECT_EQ((song->m_SongFlags & SongFlag::AmigaLimits) != 0, amiga) << noteByte;
    }
}

TEST(GDMReader, EveryCutIsSafeAndItPlays)
{
    // Each prefix of the file is loaded, so the image is cut to 249 bytes, with a short message
    // added so that the last part of the layout is covered too.
    GDMImage small = Playable();
    small.samples[0].data.resize(20);
    small.message = "msg";
    ExpectEveryCutIsSafe<&CSoundFile::ReadGDM>(small.Build());
    WriteSeedIfAsked("gdm", "s3m.gdm", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    // Goes through general detection, which must recognise the container as gdm while the song
    // takes the type of its S3M source.
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"gdm");
    EXPECT_EQ(song->GetType(), MOD_TYPE_S3M);
    EXPECT_GT(RenderPeak(*song), 0.01f);
}

TEST(GDMReader, ConvertedScreamTracker2SongsPlayTheirSpeedsAsWritten)
{
    // A speed of 3 on row 0 of a 64-row pattern at the header's 125 beats per minute: 64 rows of 3 ticks.
    GDMImage image = Playable();
    image.source = 7; // Scream Tracker 2
    image.patterns[0] = {0x40, 0x0F, 3, 0}; // channel 0: effect 0x0F (speed) 3; the other rows are empty
    const auto song = LoadWith<&CSoundFile::ReadGDM>(image.Build());
    EXPECT_EQ(song->m_FormatDetails.originalType, u"stm");
    EXPECT_EQ(Cell(*song, 0, 0).command, EffectCommand::SetSpeed);
    const auto results = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
    // The tick length comes in mixer frames, and dividing by the mix rate gives seconds. At 125
    // beats per minute a tick lasts about 0.02 s, so 64 * 3 ticks are about 3.84 s, with one tick
    // allowed for rounding.
    const double tick = double(song->GetTickLength(1250000, 3, 4)) / song->m_MixerSettings.mixRate;
    EXPECT_NEAR(results.back().duration, 64 * 3 * tick, tick);
}
