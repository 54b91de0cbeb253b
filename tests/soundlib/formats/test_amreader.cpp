#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/Pattern.h"

#include <zlib.h>

namespace
{

struct AMImage
{
    bool newForm = true;
    uint32_t riffSize = 0; // the real size unless set
    uint8_t channels = 4;
    std::vector<uint8_t> pans{64, 64, 64, 64};
    uint8_t speed = 6, tempo = 125, globalVolume = 64;
    std::vector<uint8_t> orders{0};
    std::vector<std::vector<uint8_t>> patterns; // packed rows, after the row count byte
    struct SampleDef
    {
        std::vector<uint8_t> data;
        bool sixteen = false, magic = true;
    };
    std::vector<std::vector<SampleDef>> instruments; // samples of each instrument

    static void Chunk(ByteImage &out, const char *id, const std::vector<uint8_t> &body, bool pad)
    {
        out.Text(id, 4).U32(static_cast<uint32_t>(body.size())).Bytes(body);
        if (pad && (body.size() & 1))
            out.U8(0);
    }

    std::vector<uint8_t> Build() const
    {
        ByteImage body;
        body.Text(newForm ? "AM  " : "AMFF", 4);
        ByteImage init;
        init.Text("am song", 64).U8(0).U8(channels).U8(speed).U8(tempo).U32(0).U8(globalVolume).Bytes(pans);
        Chunk(body, newForm ? "INIT" : "MAIN", init.bytes, newForm);
        ByteImage ordr;
        ordr.U8(static_cast<unsigned>(orders.size() - 1)).Bytes(orders);
        Chunk(body, "ORDR", ordr.bytes, newForm);
        for (std::size_t p = 0; p < patterns.size(); p++)
        {
            ByteImage patt;
            patt.U8(static_cast<unsigned>(p))
                .U32(static_cast<uint32_t>(patterns[p].size() + 1))
                .U8(63)
                .Bytes(patterns[p]);
            Chunk(body, "PATT", patt.bytes, newForm);
        }
        for (std::size_t i = 0; i < instruments.size(); i++)
        {
            const auto &samples = instruments[i];
            if (newForm)
            {
                ByteImage ai;
                ai.Text("AI  ", 4).Text("INST", 4).U32(326);
                ai.Fill(5).U8(static_cast<unsigned>(i)).Text("am instrument", 32).Fill(128, 0).Fill(14);
                ai.U8(1).U8(0).U8(1).U8(0).U8(0).U8(0);                  // volume envelope: on, two points
                ai.U16(0).U16(0xFFFF).U16(160).U16(0).Fill(32).U16(100); // ... and the fade-out
                ai.Fill(48).Fill(48).U16(static_cast<unsigned>(samples.size()));
                for (const SampleDef &s : samples)
                {
                    ByteImage as;
                    as.Text("AS  ", 4);
                    ByteImage samp;
                    samp.U32(56).Text("am sample", 32).U16(16384).U16(32767).U16(s.sixteen ? 0x0C : 0x08).U16(0);
                    const uint32_t frames = static_cast<uint32_t>(s.data.size() / (s.sixteen ? 2 : 1));
                    samp.U32(frames).U32(0).U32(frames).U32(22050).Bytes(s.data);
                    Chunk(as, s.magic ? "SAMP" : "XXXX", samp.bytes, true);
                    Chunk(ai, "RIFF", as.bytes, true);
                }
                Chunk(body, "RIFF", ai.bytes, true);
            }
            else
            {
                ByteImage inst;
                inst.U8(0)
                    .U8(static_cast<unsigned>(i))
                    .Text("am instrument", 28)
                    .U8(static_cast<unsigned>(samples.size()));
                inst.Fill(120, 0).Fill(7).U8(0x01).U8(0x02).U8(0).U8(0).U8(0); // volume envelope on, two points
                inst.U16(0).U8(64).U16(16 * 10).U8(0).Fill(24).Fill(30).U16(100);
                for (const SampleDef &s : samples)
                {
                    const uint32_t frames = static_cast<uint32_t>(s.data.size() / (s.sixteen ? 2 : 1));
                    inst.Text(s.magic ? "SAMP" : "XXXX", 4).U32(0).Text("am sample", 28).U8(32).U8(64);
                    inst.U16(s.sixteen ? 0x0C : 0x08).U32(frames).U32(0).U32(frames).U32(22050).Fill(8).Bytes(s.data);
                }
                Chunk(body, "INST", inst.bytes, false);
            }
        }
        ByteImage out;
        out.Text("RIFF", 4).U32(riffSize != 0 ? riffSize : static_cast<uint32_t>(body.size())).Bytes(body.bytes);
        return out.bytes;
    }
};

std::vector<uint8_t> Square(std::size_t n)
{
    std::vector<uint8_t> data(n);
    for (std::size_t i = 0; i < n; i++)
        data[i] = (i / 16) % 2 ? 0x50 : 0xB0;
    return data;
}

AMImage Playable(bool newForm = true)
{
    AMImage image;
    image.newForm = newForm;
    image.instruments = {{{Square(1000)}}};
    image.patterns = {{0x40 | 0x20, 1, 49, 127, 0}}; // instrument 1, note 49, volume; end of row 0
    return image;
}

// The AM file in a "MUSE" container, its CRC replaced when asked.
std::vector<uint8_t> J2B(const std::vector<uint8_t> &am, uint32_t unpacked = 0, bool badCrc = false, int level = 9)
{
    uLongf packedSize = compressBound(static_cast<uLong>(am.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, am.data(), static_cast<uLong>(am.size()), level);
    packed.resize(packedSize);
    const uint32_t crc =
        static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), packed.data(), static_cast<uInt>(packed.size())));
    ByteImage out;
    out.Text("MUSE", 4).Bytes({0xDE, 0xAD, 0xBE, 0xAF}).U32(static_cast<uint32_t>(packed.size() + 24));
    out.U32(badCrc ? crc ^ 1 : crc).U32(static_cast<uint32_t>(packed.size()));
    out.U32(unpacked != 0 ? unpacked : static_cast<uint32_t>(am.size())).Bytes(packed);
    return out.bytes;
}

} // namespace

TEST(AMReader, HeaderAndChannels)
{
    AMImage small = Playable();
    small.riffSize = 80;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadAM>(small.Build(), LoadFlags::ProbeOnly));
    small.riffSize = 81;
    EXPECT_TRUE(Accepts<&CSoundFile::ReadAM>(small.Build(), LoadFlags::ProbeOnly));

    AMImage wide = Playable();
    wide.channels = 200;
    wide.pans.assign(200, 64);
    wide.pans[0] = 128;
    wide.pans[1] = 129;
    auto song = LoadWith<&CSoundFile::ReadAM>(wide.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_J2B);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Galaxy Sound System (new version)");
    EXPECT_EQ(song->GetNumChannels(), 127);
    EXPECT_EQ(song->m_ChannelSettings[0].panning, 256);
    EXPECT_TRUE(song->m_ChannelSettings[1].flags & ChannelSettings::FlagMute);
    EXPECT_EQ(song->m_ChannelSettings[2].panning, 128);
    EXPECT_EQ(song->m_DefaultTempo, 1250000u);
    EXPECT_EQ(song->m_DefaultGlobalVolume, 128u);
    EXPECT_EQ(song->m_SongName, "am song");

    AMImage old = Playable(false);
    old.pans = {64, 65, 128, 10};
    song = LoadWith<&CSoundFile::ReadAM>(old.Build());
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Galaxy Sound System (old version)");
    EXPECT_EQ(song->m_ChannelSettings[0].panning, 256);
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 256);
    EXPECT_TRUE(song->m_ChannelSettings[2].flags & ChannelSettings::FlagMute);
    EXPECT_EQ(song->m_ChannelSettings[3].panning, 40);
}

TEST(AMReader, PatternsAndInstruments)
{
    for (const bool newForm : {true, false})
    {
        AMImage image = Playable(newForm);
        image.patterns[0].insert(image.patterns[0].begin(),
                                 {0x80 | 1, 0x1F, 15, 0x80 | 2, 0x20, 15, 0x80 | 3, 0x40, 8});
        image.instruments.push_back({{Square(10), false, false}, {Square(64), true}});
        const auto song = LoadWith<&CSoundFile::ReadAM>(image.Build());
        const Pattern &p = song->m_Patterns[0];
        EXPECT_EQ(p.GetNumRows(), 64u) << newForm;
        EXPECT_EQ(p.GetCell(0, 0).note, 49);
        EXPECT_EQ(p.GetCell(0, 0).instr, 1);
        EXPECT_EQ(p.GetCell(0, 0).vol, newForm ? 64 : 127);
        EXPECT_EQ(p.GetCell(0, 1).command, EffectCommand::SetSpeed);
        EXPECT_EQ(p.GetCell(0, 1).param, 31);
        EXPECT_EQ(p.GetCell(0, 2).command, EffectCommand::SetTempo);
        EXPECT_EQ(p.GetCell(0, 3).command, EffectCommand::SetPanning);
        EXPECT_EQ(p.GetCell(0, 3).param, 128);

        ASSERT_EQ(song->GetNumInstruments(), 2) << newForm;
        const Instrument &ins = *song->m_Instruments[1];
        EXPECT_STREQ(ins.m_Name, "am instrument");
        EXPECT_EQ(ins.m_SampleMap[60], 1);
        EXPECT_EQ(ins.m_FadeOut, 3200u);
        EXPECT_TRUE(ins.m_VolumeEnvelope.m_Flags & EnvelopeFlag::On);
        ASSERT_EQ(ins.m_VolumeEnvelope.size(), 2u);
        EXPECT_EQ(ins.m_VolumeEnvelope[1].m_Tick, 10);
        EXPECT_EQ(ins.m_VolumeEnvelope[0].m_Value, 64);
        const Sample &s = song->m_Samples[1];
        EXPECT_EQ(s.m_Length, 1000u);
        EXPECT_EQ(s.m_C5Rate, 22050u);
        EXPECT_EQ(s.m_Volume, 256);
        EXPECT_TRUE(s.m_Flags & SampleFlag::Loop);
        EXPECT_EQ(s.GetSample8()[16], 0x50);
        EXPECT_EQ(song->GetSampleName(1), "am sample");
        // The second instrument's first sample header is broken but still takes a slot.
        EXPECT_EQ(song->m_Instruments[2]->m_SampleMap[60], 2);
        if (!newForm)
        {
            EXPECT_EQ(song->GetNumSamples(), 3);
            EXPECT_FALSE(song->m_Samples[2].HasData());
        }
    }
}

TEST(AMReader, J2BContainer)
{
    const std::vector<uint8_t> am = Playable().Build();
    auto song = LoadWith<&CSoundFile::ReadJ2B>(J2B(am));
    EXPECT_EQ(song->GetType(), MOD_TYPE_J2B);
    EXPECT_EQ(song->m_Samples[1].m_Length, 1000u);
    EXPECT_FALSE(Accepts<&CSoundFile::ReadJ2B>(J2B(am, 0, true)));
    EXPECT_FALSE(Accepts<&CSoundFile::ReadJ2B>(J2B(am, uint32_t(am.size() + 1))));
    // Four gigabytes claimed by a tiny file: refused before anything is allocated.
    EXPECT_TRUE(Accepts<&CSoundFile::ReadJ2B>(J2B(am, 0xFFFFFFFF), LoadFlags::ProbeOnly));
    EXPECT_FALSE(Accepts<&CSoundFile::ReadJ2B>(J2B(am, 0xFFFFFFFF)));
    std::vector<uint8_t> longer = J2B(am);
    longer.push_back(0);
    EXPECT_FALSE(Accepts<&CSoundFile::ReadJ2B>(longer, LoadFlags::ProbeOnly));
}

TEST(AMReader, J2BIsReadToTheEndOfItsStream)
{
    // Stored deflate data whose last bytes (the end of its block and the checksum) come after the output is
    // complete, in the next kilobyte of input: packed lengths 1..5 bytes past a multiple of 1024.
    for (std::size_t past = 1; past <= 5; past++)
    {
        std::vector<uint8_t> am = Playable().Build();
        const std::size_t packed = 2048 + past, overhead = 2 + 5 + 4; // zlib header, block header, checksum
        ASSERT_LE(am.size(), packed - overhead);
        am.resize(packed - overhead, 0);
        const std::vector<uint8_t> file = J2B(am, 0, false, 0);
        ASSERT_EQ(file.size(), 24 + packed);
        if (past == 5)
            WriteSeedIfAsked("j2b", "checksum-past-the-full-output.j2b", file);
        const auto song = LoadWith<&CSoundFile::ReadJ2B>(file);
        EXPECT_EQ(song->m_Samples[1].m_Length, 1000u) << past;
        // One byte more than declared: the stream is longer than the header says, and refused.
        EXPECT_FALSE(Accepts<&CSoundFile::ReadJ2B>(J2B(am, uint32_t(am.size() - 1), false, 0))) << past;
    }
}

TEST(AMReader, J2BOutputIsChargedToTheLoadBudget)
{
    // Half a megabyte of stored deflate data that declares 512 MiB: within deflate's ratio, but not within a load
    // budget of 64 MiB, so it is refused before the output is made.
    const std::vector<uint8_t> huge = J2B(std::vector<uint8_t>(520 << 10, 0), uint32_t(512) << 20, false, 0);
    ASSERT_LT(huge.size(), std::size_t(530) << 10);
    const std::vector<uint8_t> good = J2B(Playable().Build());
    for (const bool declaresTooMuch : {true, false})
    {
        LoadBudget budget(uint64_t(64) << 20);
        LoadBudget::Scope scope(budget);
        EXPECT_EQ(Accepts<&CSoundFile::ReadJ2B>(declaresTooMuch ? huge : good), !declaresTooMuch);
        EXPECT_EQ(budget.WasTruncated(), declaresTooMuch);
        // The output's charge ends with the load; what stays charged is the sample data.
        EXPECT_LT(budget.Used(), 4096u);
    }
    // Granted, the declared length is still only as much memory as the stream gives: refused, the data being short.
    EXPECT_FALSE(Accepts<&CSoundFile::ReadJ2B>(huge));
    WriteSeedIfAsked("j2b", "declares-512mib.j2b", huge);
}

TEST(AMReader, EveryCutIsSafeAndItPlays)
{
    for (const bool newForm : {true, false})
    {
        AMImage small = Playable(newForm);
        small.instruments[0][0].data.resize(16);
        small.patterns[0].insert(small.patterns[0].end(), {0x80 | 1, 0x12, 25});
        ExpectEveryCutIsSafe<&CSoundFile::ReadAM>(small.Build());
        WriteSeedIfAsked("am", newForm ? "small.am" : "small.amff", small.Build());
        if (newForm)
        {
            ExpectEveryCutIsSafe<&CSoundFile::ReadJ2B>(J2B(small.Build()));
            WriteSeedIfAsked("j2b", "small.j2b", J2B(small.Build()));
        }
    }

    const std::vector<uint8_t> bytes = J2B(Playable().Build());
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"j2b");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}

// A seed whose first half second of sound hangs on panning, speed, tempo and a pattern loop, so that the render
// digest of the fuzz corpus moves when any of them breaks.
TEST(AMReader, PanningSpeedTempoAndALoopSeed)
{
    AMImage image = Playable();
    image.speed = 2;
    image.tempo = 200;
    const uint8_t effect = 0x80, note = 0x40;
    // clang-format off
    image.patterns = {{
        // Row 0: two notes, hard left and hard right.
        note | 0, 1, 49, effect | 0, 0, 8, note | 1, 1, 61, effect | 1, 128, 8, 0,
        // Row 1: a slower tempo; row 2: the loop starts.
        effect | 2, 150, 15, 0, effect | 0, 0x60, 14, 0,
        // Row 3: channel 2 plays in the middle, a note per pass; row 4: the loop plays twice more.
        note | 2, 1, 56, effect | 2, 64, 8, 0, effect | 0, 0x62, 14, 0,
        // Row 5: speed 1; then a note a row, and a faster tempo.
        effect | 3, 1, 15, note | 3, 1, 37, 0, note | 3, 1, 44, 0, effect | 2, 250, 15, note | 3, 1, 51, 0,
        note | 3, 1, 58, effect | 3, 100, 8, 0, note | 3, 1, 65, 0, note | 3, 1, 72, 0,
    }};
    // clang-format on
    const std::vector<uint8_t> bytes = image.Build();
    ExpectEveryCutIsSafe<&CSoundFile::ReadAM>(bytes);
    WriteSeedIfAsked("am", "panning-speed-tempo-loop.am", bytes);

    const auto song = LoadWith<&CSoundFile::ReadAM>(bytes);
    ASSERT_NE(song, nullptr);
    const Pattern &p = song->m_Patterns[0];
    EXPECT_EQ(p.GetCell(0, 1).command, EffectCommand::SetPanning);
    EXPECT_EQ(p.GetCell(0, 1).param, 255);
    EXPECT_EQ(p.GetCell(1, 2).command, EffectCommand::SetTempo);
    EXPECT_EQ(p.GetCell(2, 0).command, EffectCommand::S3MExtended);
    EXPECT_EQ(p.GetCell(2, 0).param, 0xB0);
    EXPECT_EQ(p.GetCell(4, 0).param, 0xB2);
    EXPECT_EQ(p.GetCell(5, 3).command, EffectCommand::SetSpeed);
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
