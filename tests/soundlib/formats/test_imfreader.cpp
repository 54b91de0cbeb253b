/*
 * Checks the IMF reader against song files assembled byte by byte in memory. A test starts from a
 * small playable image, changes a few fields, serialises it and compares the loaded channels,
 * cells, instruments and samples with expected values. Counts and lengths come from the image's
 * vectors, so a file is consistent unless a test sets an override or edits the finished bytes.
 * Effect conversion is tested on single cells, without a file. The last test also goes through the
 * general loader and renders sound.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"

#include <array>

namespace
{

// Build writes a 64-byte header, 32 channel records of 16 bytes and a 256-byte order table, so
// patterns start at byte 832. Instruments follow the patterns, each with its samples directly
// behind it.
struct IMFImage
{
    // Status 0 plays, 1 is muted and 2 is switched off; the reader refuses a 3.
    std::array<uint8_t, 32> status{}, panning{};
    uint8_t speed = 6, tempo = 125, globalVolume = 64, amplification = 48;
    std::vector<uint8_t> orders{0};
    struct PatternDef
    {
        uint16_t rows;
        // A stream of events in which a zero byte ends the row. In an event's first byte the low
        // five bits are the channel, 0x20 announces a note and an instrument byte, 0x40 or 0x80
        // one effect pair, and 0xC0 two pairs.
        std::vector<uint8_t> body;
    };
    std::vector<PatternDef> patterns;
    struct SampleDef
    {
        std::vector<uint8_t> data;
        // 0x05 gives a looped sixteen-bit sample; 0x08 makes the panning in the sample header
        // count.
        uint8_t flags = 0;
        bool signed10 = true;
        uint32_t declaredLength = 0; // 0: the data's
    };
    struct InstrumentDef
    {
        std::vector<SampleDef> samples;
        uint16_t fadeOut = 100;
        int declaredSamples = -1; // -1: the real count
        std::array<uint16_t, 4> volumeTicks{0, 10, 20, 30};
        uint8_t volumeFlags = 1;
    };
    std::vector<InstrumentDef> instruments;

    // Two channels play and the other 30 are switched off. At least one channel has to be in use,
    // or even the probe fails.
    IMFImage()
    {
        status.fill(2);
        status[0] = status[1] = 0;
        panning.fill(128);
    }
    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        // The order, pattern and instrument counts land at bytes 32, 34 and 36, low byte first.
        out.Text("imf song", 32).U16(orders.size()).U16(patterns.size()).U16(instruments.size()).U16(1).Fill(8);
        out.U8(speed).U8(tempo).U8(globalVolume).U8(amplification).Fill(8).Text("IM10", 4);
        for (int chn = 0; chn < 32; chn++)
            out.Text("channel", 12).U8(0).U8(0).U8(panning[chn]).U8(status[chn]);
        // The table has a fixed 256 bytes, so orders may hold at most 256 entries; with more, the
        // unsigned subtraction would wrap.
        out.Bytes(orders).Fill(256 - orders.size());
        // The stored length includes its own four bytes of length and row count: a body of 4 bytes
        // is stored as 8.
        for (const PatternDef &p : patterns)
            out.U16(p.body.size() + 4).U16(p.rows).Bytes(p.body);
        for (const InstrumentDef &ins : instruments)
        {
            out.Text("imf instrument", 32);
            // The keyboard is split at note 60 between the first and the last sample. With three
            // samples the stored indexes are 0 and 2, counted within the instrument.
            for (int note = 0; note < 120; note++)
                out.U8(note < 60 ? 0 : static_cast<uint8_t>(ins.samples.size() - 1));
            out.Fill(8);
            // All 16 point slots are written for each envelope, though the records below declare
            // just four points in use.
            for (int env = 0; env < 3; env++)
                for (int point = 0; point < 16; point++)
                    out.U16(env == 0 && point < 4 ? ins.volumeTicks[point] : point * 10).U16(env == 0 ? 100 : 128);
            // Each record holds four points, sustain at point 1 and a loop from point 0 to point
            // 2.
            for (int env = 0; env < 3; env++)
                out.U8(4).U8(1).U8(0).U8(2).U8(env == 0 ? ins.volumeFlags : 0).Fill(3);
            out.U16(ins.fadeOut).U16(ins.declaredSamples >= 0 ? ins.declaredSamples : ins.samples.size()).Fill(4);
            for (const SampleDef &s : ins.samples)
            {
                // The loop end follows the real data size even when declaredLength overrides the
                // length.
                out.Text("sample.wav", 13).Fill(3).U32(s.declaredLength ? s.declaredLength : s.data.size()).U32(0).U32(s.data.size()).U32(8363);
                out.U8(64).U8(200).Fill(14).U8(s.flags).Fill(11).Text(s.signed10 ? "IS10" : "XXXX", 4).Bytes(s.data);
            }
        }
        return out.bytes;
    }
};

// Read as signed bytes, the wave swings between -80 and 80 with a period of 32. Bytes 0 to 15 are
// 0xB0, and byte 16 is the first 0x50.
std::vector<uint8_t> Square(std::size_t n)
{
    std::vector<uint8_t> data(n);
    for (std::size_t i = 0; i < n; i++)
        data[i] = (i / 16) % 2 ? 0x50 : 0xB0;
    return data;
}

// The smallest song that sounds: one note on a looped sample. The 63 rows after the first have no
// bytes at all, so the reader must accept a body that ends early.
IMFImage Playable()
{
    IMFImage image;
    image.patterns.push_back({64, {0x20, 0x40, 1, 0}}); // channel 0: C-5, instrument 1; row 0 ends
    image.instruments.push_back({{{Square(1000), 1}}});
    return image;
}

} // namespace

TEST(IMFReader, ProbeAndChannels)
{
    IMFImage none = Playable();
    none.status.fill(2);
    EXPECT_FALSE(Accepts<&CSoundFile::ReadIMF>(none.Build(), LoadFlags::ProbeOnly));
    IMFImage bad = Playable();
    bad.status[20] = 3;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadIMF>(bad.Build(), LoadFlags::ProbeOnly));
    // The header promises more instruments than the file can hold.
    std::vector<uint8_t> shortFile = Playable().Build();
    // This is the low byte of the instrument count, which turns from 1 into 9.
    shortFile[36] = 9;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadIMF>(shortFile, LoadFlags::ProbeOnly));

    IMFImage image = Playable();
    image.status = {};
    image.status.fill(2);
    // Channel 1 is off but lies between two channels in use, so it has to stay, muted, to keep the
    // numbering. The song ends after channel 2, the last one not switched off.
    image.status[0] = 0;
    image.status[2] = 1;
    image.panning[0] = 255;
    image.amplification = 200;
    // A pattern break in the switched-off channel 1 is dropped; channel 0's is kept, as is channel 1's vibrato.
    image.patterns[0].body = {0x40 | 0, 0x1E, 4, 0x80 | 1, 0x1E, 5, 0, 0x41, 0x05, 0x44, 0};
    const auto song = LoadWith<&CSoundFile::ReadIMF>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_IMF);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Imago Orpheus");
    EXPECT_EQ(song->GetNumChannels(), 3);
    EXPECT_EQ(song->m_ChannelSettings[0].flags, 0u);
    EXPECT_EQ(song->m_ChannelSettings[1].flags, ChannelSettings::FlagMute);
    EXPECT_EQ(song->m_ChannelSettings[2].flags, ChannelSettings::FlagMute);
    // The file's 255 becomes the full 256, while the centre value 128 is kept.
    EXPECT_EQ(song->m_ChannelSettings[0].panning, 256);
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 128);
    EXPECT_STREQ(song->m_ChannelSettings[0].name, "channel");
    // The amplification of 200 is capped at 127; further down, 0 is raised to 4.
    EXPECT_EQ(song->m_SamplePreAmp, 127u);
    // Tempo is held in ten-thousandths, so 125 becomes 1250000.
    EXPECT_EQ(song->m_DefaultTempo, 1250000u);
    EXPECT_TRUE(song->m_SongFlags & SongFlag::LinearSlides);
    const Pattern &pat = song->m_Patterns[0];
    EXPECT_EQ(pat.GetCell(0, 0).command, EffectCommand::PatternBreak);
    EXPECT_EQ(pat.GetCell(0, 1).command, EffectCommand::None);
    EXPECT_EQ(pat.GetCell(1, 1).command, EffectCommand::Vibrato);
    EXPECT_EQ(pat.GetCell(1, 1).param, 0x44);

    // The first channel alone unmuted: the others play too.
    IMFImage solo = Playable();
    solo.status.fill(1);
    solo.status[0] = 0;
    solo.amplification = 0;
    const auto soloSong = LoadWith<&CSoundFile::ReadIMF>(solo.Build());
    // The mute is lifted for channels 1 to 15 only; channel 16 keeps it.
    for (CHANNELINDEX chn = 1; chn < 16; chn++)
        EXPECT_EQ(soloSong->m_ChannelSettings[chn].flags, 0u) << chn;
    EXPECT_EQ(soloSong->m_ChannelSettings[16].flags, ChannelSettings::FlagMute);
    EXPECT_EQ(soloSong->m_SamplePreAmp, 4u);
}

TEST(IMFReader, NotesAndEffectColumns)
{
    IMFImage image = Playable();
    // The high half of a note byte is the octave and the low half the semitone. 0x4A gives 4 * 12
    // + 10 + 13 = 71, and 0x30 gives 36 + 0 + 13 = 49. 0xA0 is the key off, and 0x9C has semitone
    // 12, which does not exist, so no note results.
    image.patterns[0] = {8,
                         {
                             0x20, 0x4A, 2, 0x21, 0xA0, 0, 0,                // row 0: note 71; key off in channel 1
                             0x20, 0x9C, 0, 0xC1, 0x0C, 0x30, 0x05, 0x44, 0, // row 1: no note; two effects
                             0xC0, 0x0A, 0x80, 0x0C, 0x20, 0xC1, 0x03, 0x10, 0x05, 0x44, 0, // row 2
                             0x40, 0x0C, 0x28, 0x25, 0x41, 0x01, 0, // row 3: a volume effect; channel 5 is none
                             0x20, 0x30, 0x01, 0,                   // row 4
                         }};
    const auto song = LoadWith<&CSoundFile::ReadIMF>(image.Build());
    const Pattern &p = song->m_Patterns[0];
    EXPECT_EQ(p.GetCell(0, 0).note, 71);
    EXPECT_EQ(p.GetCell(0, 0).instr, 2);
    EXPECT_EQ(p.GetCell(0, 1).note, Notes::KeyOff);
    EXPECT_EQ(p.GetCell(1, 0).note, Notes::None);
    EXPECT_EQ(p.GetCell(1, 1).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(p.GetCell(1, 1).vol, 48);
    EXPECT_EQ(p.GetCell(1, 1).command, EffectCommand::Vibrato);
    EXPECT_EQ(p.GetCell(1, 1).param, 0x44);
    // The volume effect moves to the volume column although it comes second in the file, which
    // leaves the effect column free for the panning.
    EXPECT_EQ(p.GetCell(2, 0).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(p.GetCell(2, 0).vol, 32);
    EXPECT_EQ(p.GetCell(2, 0).command, EffectCommand::SetPanning);
    EXPECT_EQ(p.GetCell(2, 0).param, 0x80);
    // Neither effect of this event is a volume, so the second one takes the only effect column and
    // the first is lost.
    EXPECT_EQ(p.GetCell(2, 1).volcmd, VolumeCommand::None);
    EXPECT_EQ(p.GetCell(2, 1).command, EffectCommand::Vibrato);
    EXPECT_EQ(p.GetCell(3, 0).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(p.GetCell(3, 0).vol, 0x28);
    EXPECT_EQ(p.GetCell(3, 0).command, EffectCommand::None);
    // The event for channel 5, beyond the song's two channels, was read and dropped whole.
    EXPECT_EQ(p.GetCell(3, 1), PatternCell{});
    EXPECT_EQ(p.GetCell(4, 0).note, 49);
}

TEST(IMFReader, EffectTable)
{
    using E = EffectCommand;
    // The raw IMF effect number goes in as the command, just as a cell holds it before conversion.
    // With a result of None the parameter stays as it was.
    struct Case
    {
        uint8_t effect, param;
        E command;
        uint8_t result;
    } cases[] = {
        {0x0E, 0x05, E::VolumeSlide, 0xF5},    {0x0E, 0x50, E::VolumeSlide, 0x5F},
        {0x0E, 0xF0, E::VolumeSlide, 0xEF},    {0x0E, 0x0F, E::VolumeSlide, 0xFE},
        {0x0E, 0x00, E::VolumeSlide, 0x00},    {0x0F, 0x73, E::S3MExtended, 0x27},
        {0x14, 0x30, E::PortamentoUp, 0xF3},   {0x15, 0x05, E::PortamentoDown, 0xE5},
        {0x16, 0x01, E::MidiMacro, 127},       {0x1F, 0x90, E::GlobalVolume, 255},
        {0x1F, 0x20, E::GlobalVolume, 0x40},   {0x21, 0xE3, E::S3MExtended, 0x77},
        {0x21, 0x35, E::S3MExtended, 0x25},    {0x21, 0xB2, E::S3MExtended, 0xE2},
        {0x21, 0x12, E::None, 0x12},           {0x21, 0xC4, E::S3MExtended, 0xC4},
        {0x01, 0x03, E::SetSpeed, 0x03},       {0x18, 0x10, E::SampleOffset, 0x10},
        {0x17, 0x10, E::None, 0x10},           {0x24, 0x10, E::None, 0x10},
    };
    // Global volume is doubled and capped: 0x20 becomes 0x40, but 0x90 would be 288 and ends at
    // 255. Portamento 0x30 is divided by 16 to give 0xF3, whereas 0x05 is too small for that and
    // becomes 0xE5. In a volume slide a nibble of 15 drops to 14, because F marks the fine slide.
    for (const Case &c : cases)
    {
        PatternCell cell;
        cell.command = static_cast<E>(c.effect);
        cell.param = c.param;
        cell.ImportIMFEffect();
        EXPECT_EQ(cell.command, c.command) << int(c.effect) << " " << int(c.param);
        EXPECT_EQ(cell.param, c.result) << int(c.effect) << " " << int(c.param);
    }
    // A volume effect stays an effect when the volume column is taken.
    PatternCell cell;
    cell.volcmd = VolumeCommand::Panning;
    cell.command = static_cast<E>(0x0C);
    cell.param = 0x20;
    cell.ImportIMFEffect();
    EXPECT_EQ(cell.command, E::SetVolume);
}

TEST(IMFReader, InstrumentsAndSamples)
{
    IMFImage image = Playable();
    image.instruments[0].samples = {{Square(100)}, {Square(200), 0x05}, {Square(300), 0x08}};
    // Ticks must rise, so one that does not is moved to just after its predecessor: 0, 0, 5, 3
    // becomes 0, 1, 5, 6.
    image.instruments[0].volumeTicks = {0, 0, 5, 3};
    image.instruments.push_back({{{Square(50)}, {Square(60)}}, 0});
    image.instruments[1].volumeFlags = 0;
    const auto song = LoadWith<&CSoundFile::ReadIMF>(image.Build());
    ASSERT_EQ(song->GetNumInstruments(), 2);
    ASSERT_EQ(song->GetNumSamples(), 5);
    const Instrument &first = *song->m_Instruments[1];
    // Sample numbers run on through the song from 1. The first instrument owns 1 to 3, so the
    // second one's indexes 0 and 1 become 4 and 5.
    EXPECT_EQ(first.m_SampleMap[0], 1);
    EXPECT_EQ(first.m_SampleMap[100], 3);
    EXPECT_EQ(first.m_FadeOut, 100u);
    const Envelope &env = first.m_VolumeEnvelope;
    ASSERT_EQ(env.size(), 4u);
    EXPECT_EQ(env[1].m_Tick, 1);
    EXPECT_EQ(env[2].m_Tick, 5);
    EXPECT_EQ(env[3].m_Tick, 6);
    // The stored volume of 100 is limited to 64; the panning envelope's 128 is scaled down to 32.
    EXPECT_EQ(env[0].m_Value, 64);
    EXPECT_EQ(env.m_Flags, EnvelopeFlag::On);
    EXPECT_EQ(env.m_SustainStart, 1);
    EXPECT_EQ(env.m_LoopEnd, 2);
    EXPECT_EQ(first.m_PanningEnvelope[0].m_Value, 32);
    const Instrument &second = *song->m_Instruments[2];
    EXPECT_EQ(second.m_SampleMap[0], 4);
    EXPECT_EQ(second.m_SampleMap[100], 5);
    // A fade-out of 0 with the volume envelope off becomes this large value instead of a note that
    // never fades.
    EXPECT_EQ(second.m_FadeOut, 0x7FFFu);

    const Sample &sixteen = song->m_Samples[2];
    // Length counts sample frames: 200 bytes of sixteen-bit data make 100.
    EXPECT_EQ(sixteen.m_Length, 100u);
    EXPECT_EQ(sixteen.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Loop), SampleFlag::SixteenBit | SampleFlag::Loop);
    EXPECT_EQ(song->m_Samples[3].m_Flags & SampleFlag::Panning, SampleFlag::Panning);
    EXPECT_EQ(song->m_Samples[3].m_Panning, 200);
    EXPECT_EQ(song->m_Samples[4].m_Length, 50u);
    EXPECT_EQ(song->m_Samples[5].GetSample8()[16], 0x50);
    EXPECT_EQ(song->GetSampleName(5), "sample.wav");
    EXPECT_STREQ(song->m_Samples[5].m_FileName, "sample.wav");

    // A header without its signature takes no data: the next header is read where that data would be.
    IMFImage unsigned10 = Playable();
    unsigned10.instruments[0].samples = {{{}, 0, false, 100}, {Square(100)}};
    const auto other = LoadWith<&CSoundFile::ReadIMF>(unsigned10.Build());
    EXPECT_FALSE(other->m_Samples[1].HasData());
    EXPECT_EQ(other->m_Samples[2].m_Length, 100u);
}

TEST(IMFReader, EveryCutIsSafeAndItPlays)
{
    IMFImage small = Playable();
    small.instruments[0].samples[0].data.resize(20);
    small.patterns[0].body = {0x20, 0x40, 1, 0xC1, 0x0C, 0x30, 0x05, 0x44, 0};
    ExpectEveryCutIsSafe<&CSoundFile::ReadIMF>(small.Build());
    WriteSeedIfAsked("imf", "small.imf", small.Build());

    // 65535 samples declared, one there: the list ends with the file.
    IMFImage many = Playable();
    many.instruments[0].declaredSamples = 0xFFFF;
    const auto song = LoadWith<&CSoundFile::ReadIMF>(many.Build());
    EXPECT_EQ(song->GetNumSamples(), 1);

    const std::vector<uint8_t> bytes = Playable().Build();
    auto loaded = std::make_unique<CSoundFile>();
    // Here the loader has to recognise the format by itself, and bytes must stay alive while the
    // cursor reads from it.
    ASSERT_TRUE(loaded->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(loaded->m_FormatDetails.type, u"imf");
    EXPECT_GT(RenderPeak(*loaded), 0.01f);
}
