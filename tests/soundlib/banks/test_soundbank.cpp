// Reading banks: recognition, the DLS and SoundFont walks and what they make of their units, and the bounds a
// hostile file meets.

#include "soundlib/banks/SoundBank.h"
#include "tests/soundlib/banks/BankBuilder.h"

#include <gtest/gtest.h>

using namespace BankBuilder;

namespace
{

std::vector<int16_t> Ramp(std::size_t frames, int16_t first = 0)
{
    std::vector<int16_t> values(frames);
    for (std::size_t i = 0; i < frames; i++)
        values[i] = static_cast<int16_t>(first + i);
    return values;
}

// Bank and program stay 0 and the articulation belongs to the instrument, so its regions share it.
DlsInstrument Melodic(const std::vector<DlsRegion> &regions, const FileBytes &articulation = {})
{
    DlsInstrument instrument;
    instrument.name = "Piano";
    instrument.regions = regions;
    instrument.articulation = articulation;
    return instrument;
}

// Parses straight from memory. The tests that fetch waves go through BankFile and OpenFile
// instead.
bool ParseBytes(SoundBank &bank, const FileBytes &bytes)
{
    return bank.Parse(bytes.Cursor());
}

} // namespace

// Asks two separate questions: whether a file counts as a bank, and whether its bytes parse. They
// differ for a bank that declares a short length, which is refused as a file but still parses.
TEST(SoundBank, RecognisesOnlyBanksOfAtLeast256Bytes)
{
    const FileBytes dls = Dls({Melodic({DlsRegion{}})}, {Wave(Ramp(16))});
    FileBytes shortLength = dls;
    // Offset 4 is the RIFF length. The bytes after it stay complete; just the declared size drops
    // below the limit.
    shortLength.PutU32At(4, 200);
    FileBytes rmid;
    {
        FileBytes data, body;
        data.Text("MThd").U32BE(6).Zeros(6);
        // The DLS bank sits behind the MIDI data as a whole RIFF chunk of its own, header
        // included.
        body.Text("RMID").RiffChunk("data", data).Bytes(dls);
        rmid.Text("RIFF").U32(uint32_t(body.Size())).Bytes(body);
    }
    FileBytes tiny;
    // The file has 112 bytes, and even its declared 244 plus 8 stays under 256.
    tiny.Text("RIFF").U32(244).Text("DLS ").Zeros(100);

    const struct
    {
        const char *what;
        FileBytes bytes;
        bool bank, parses;
    } cases[] = {
        {"plain DLS", dls, true, true},
        {"DLS declaring fewer than 256 bytes", shortLength, false, true},
        {"file shorter than 256 bytes", tiny, false, false},
        {"RMID carrying a DLS bank", rmid, true, true},
        {"SoundFont", Sf2({}, {}, {}), true, true},
        {"WAV file", RiffWave(FileBytes().Zeros(300)), false, false},
    };
    for (const auto &c : cases)
    {
        // All cases get the extension "dls", the SoundFont and the WAV file too, so the answer has
        // to come from the contents.
        BankFile file(c.bytes, u"dls");
        EXPECT_EQ(SoundBank::IsSoundBankFile(file.Path()), c.bank) << c.what;
        SoundBank bank;
        EXPECT_EQ(ParseBytes(bank, c.bytes), c.parses) << c.what;
    }
    EXPECT_FALSE(SoundBank::IsSoundBankFile(u""));
}

// The bank starts somewhere inside the file here, so wave offsets have to be taken from the
// embedded bank and not from the start of the file.
TEST(SoundBank, RmidYieldsTheEmbeddedInstruments)
{
    const FileBytes dls = Dls({Melodic({DlsRegion{}}), Melodic({DlsRegion{}})}, {Wave(Ramp(16))});
    FileBytes data, body, rmid;
    data.Text("MThd").U32BE(6).Zeros(6);
    body.Text("RMID").RiffChunk("data", data).Bytes(dls);
    rmid.Text("RIFF").U32(uint32_t(body.Size())).Bytes(body);
    BankFile file(rmid, u"rmi");
    SoundBank bank;
    ASSERT_TRUE(bank.OpenFile(file.Path()));
    EXPECT_EQ(bank.kind, SoundBankKind::DLS);
    ASSERT_EQ(bank.instruments.size(), 2u);
    EXPECT_EQ(bank.instruments[1].regionCount, 1u);
    std::vector<uint8_t> wave;
    uint32_t size = 0;
    EXPECT_TRUE(bank.ReadWaveData(0, 0, wave, size));
    // The size covers the whole "wave" list with its header, not just the frames.
    EXPECT_EQ(size, Wave(Ramp(16)).Size());
}

TEST(SoundBank, ColhBoundsTheInstruments)
{
    const std::vector<DlsInstrument> three = {Melodic({DlsRegion{}}), Melodic({DlsRegion{}}), Melodic({DlsRegion{}})};
    SoundBank fewer;
    // Two declared against three present: the third list has no place to go.
    ASSERT_TRUE(ParseBytes(fewer, Dls(three, {Wave(Ramp(16))}, {.declaredCount = 2})));
    ASSERT_EQ(fewer.instruments.size(), 2u) << "lists beyond the declared count are ignored";
    EXPECT_EQ(fewer.instruments[1].regionCount, 1u);

    // A count no file of this size could hold costs no more than the file can.
    const FileBytes bytes = Dls(three, {Wave(Ramp(16))}, {.declaredCount = 0xFFFFFFFF});
    SoundBank huge;
    ASSERT_TRUE(ParseBytes(huge, bytes));
    // The claim of four billion instruments must be cut down to what the file's size allows before
    // room is made for them.
    EXPECT_LE(huge.instruments.size() * sizeof(BankInstrument), bytes.Size());
    // The cut must not cost any real instrument: the third still has its region.
    EXPECT_EQ(huge.instruments[2].regionCount, 1u);
    // The three real instruments have a region each, so the last entry has to be a spare one that
    // was never filled.
    EXPECT_TRUE(huge.instruments.back().regions.empty());
}

// Each case sets one time and checks attack and decay together, so a value that lands in the wrong
// field shows up as well. Scales are time cents in 16.16: 0 is 1 s, 1200 is 2 s, 2400 is 4 s.
TEST(SoundBank, DlsArticulationUnits)
{
    const int32_t second = 0, twoSeconds = 1200 * 65536, fourSeconds = 2400 * 65536;
    const struct
    {
        uint16_t destination;
        int32_t scale;
        // One second is 50 as a decay but 24 as an attack, and four seconds of attack give 50,
        // just one more than two seconds do. The very negative scales mean no time and must give 0
        // without overflow.
        uint16_t attack, decay;
    } cases[] = {
        {0x206, second, 24, 0}, {0x206, twoSeconds, 49, 0}, {0x206, fourSeconds, 50, 0},
        {0x207, second, 0, 50}, {0x206, -(1 << 30), 0, 0},  {0x207, INT32_MIN, 0, 0},
    };
    for (const auto &c : cases)
    {
        SoundBank bank;
        ASSERT_TRUE(ParseBytes(
            bank, Dls({Melodic({DlsRegion{}}, Articulation({{c.destination, c.scale}}))}, {Wave(Ramp(16))})));
        // Envelope numbers count from 1: number 1 is envelopes[0].
        ASSERT_EQ(bank.instruments[0].envelope, 1u);
        EXPECT_EQ(bank.envelopes[0].attack, c.attack) << c.scale;
        EXPECT_EQ(bank.envelopes[0].decay, c.decay) << c.scale;
    }

    // Pan and sustain; connections with a source or a transform are not ours.
    SoundBank bank;
    ASSERT_TRUE(ParseBytes(
        bank, Dls({Melodic({DlsRegion{}},
                           Articulation(
                               {{0x004, -500 * 65536}, {0x20A, 500 * 65536}, {0x206, 0, 0x0001}, {0x207, 0, 0, 0x1}}))},
                  {Wave(Ramp(16))})));
    const BankEnvelope &envelope = bank.envelopes[0];
    // -500 of 1000 is half way to the left, so 128 falls to 64. A sustain of 500 out of 1000 is
    // likewise 64 of 128.
    EXPECT_EQ(envelope.pan, 64);
    EXPECT_EQ(envelope.sustain, 64);
    // Had the connection with source 1 been taken, this would be 24, and the decay with its
    // transform 50.
    EXPECT_EQ(envelope.attack, 0);
    EXPECT_EQ(envelope.decay, 0);
}

TEST(SoundBank, DlsRegionSampleSettings)
{
    DlsRegion unity, shortLoop, loop;
    unity.wsmp = WaveSampleChunk(60, -5, 0);
    // -60 * 65536 is 6 dB down, which halves the full volume of 256 to 128. The loop of three
    // frames is there to be dropped.
    shortLoop.wsmp = WaveSampleChunk(60, 0, -60 * 65536, 2, 3);
    // The chunk gives start and length, the region start and end: 2 + 4 = 6. The lowest possible
    // attenuation tests the bottom of the volume scale.
    loop.wsmp = WaveSampleChunk(72, 0, INT32_MIN, 2, 4);
    SoundBank bank;
    ASSERT_TRUE(ParseBytes(bank, Dls({Melodic({unity, shortLoop, loop})}, {Wave(Ramp(16))})));
    const BankInstrument &instrument = bank.instruments[0];
    ASSERT_EQ(instrument.regionCount, 3u);
    EXPECT_EQ(instrument.regions[0].volume, 256);
    EXPECT_EQ(instrument.regions[0].fineTune, -5);
    EXPECT_TRUE(instrument.regions[0].flags & BankRegionFlag::SampleSettings);
    EXPECT_FALSE(instrument.regions[1].flags & BankRegionFlag::Loop) << "a loop of 3 frames is no loop";
    EXPECT_EQ(instrument.regions[1].volume, 128);
    EXPECT_TRUE(instrument.regions[2].flags & BankRegionFlag::Loop);
    EXPECT_EQ(instrument.regions[2].loopEnd, 6u);
    EXPECT_EQ(instrument.regions[2].volume, 4) << "silence still plays at the lowest volume";
    EXPECT_EQ(instrument.regions[2].unityNote, 72);
}

// Without the table the wave offsets must come from walking the pool itself. The one region links
// to wave 1, so the walk can stop after two of the three waves.
TEST(SoundBank, DlsWavesWithoutPoolTable)
{
    DlsRegion second;
    second.wave = 1;
    SoundBank bank;
    ASSERT_TRUE(ParseBytes(
        bank, Dls({Melodic({second})}, {Wave(Ramp(16)), Wave(Ramp(20)), Wave(Ramp(24))}, {.poolTable = false})));
    EXPECT_EQ(bank.waveCount, 2u);
    ASSERT_EQ(bank.poolOffsets.size(), 2u) << "only as many waves as the highest link needs";
    // Offsets count from the first wave, so the second starts where the first ends.
    EXPECT_EQ(bank.poolOffsets[1], Wave(Ramp(16)).Size());
}

// The arguments are drum or melodic, bank, program, key and an optional place for the index; 255
// leaves the program or key open. The two kits differ in bank and key range, so a result shows
// which of the two decided.
TEST(SoundBank, FindInstrument)
{
    DlsInstrument piano = Melodic({DlsRegion{}}), kitA, kitB;
    piano.program = 5;
    kitA.bank = kitB.bank = BankInstrument::DrumKit;
    kitA.regions = {Keys(35, 36)};
    // DLS keeps the high bank byte in bits 8 and up, so 0x100 is MSB 1 and makes bank 128.
    kitB.bank |= 0x100;
    kitB.program = 16;
    kitB.regions = {Keys(38, 40)};
    SoundBank bank;
    ASSERT_TRUE(ParseBytes(bank, Dls({piano, kitA, kitB}, {Wave(Ramp(16))})));
    uint32_t index = 99;
    EXPECT_EQ(bank.FindInstrument(false, 0, 5, 255, &index), &bank.instruments[0]);
    EXPECT_EQ(index, 0u);
    // There is no falling back to a neighbouring program.
    EXPECT_EQ(bank.FindInstrument(false, 0, 6, 255), nullptr);
    // A bank with the top bit set does not narrow the search: the kit in bank 128 is found by its
    // key alone.
    EXPECT_EQ(bank.FindInstrument(true, 0x80000000, 255, 39, &index), &bank.instruments[2]);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(bank.FindInstrument(true, 0x80000000, 255, 35), &bank.instruments[1]);
    // Key 0 lies in neither kit and still finds the first one, so it asks for no particular key.
    EXPECT_EQ(bank.FindInstrument(true, 0x80000000, 255, 0), &bank.instruments[1]);
    EXPECT_EQ(bank.FindInstrument(true, 128, 255, 38), &bank.instruments[2]) << "bank MSB 1 is bank 128";
    // Bank 0 holds just the kit with keys 35 and 36; key 38 exists in bank 128 but must not be
    // borrowed from there.
    EXPECT_EQ(bank.FindInstrument(true, 0, 255, 38), nullptr);
    EXPECT_EQ(bank.FindInstrument(true, 0x80000000, 255, 50), nullptr);
}

TEST(SoundBank, HostileDlsStructures)
{
    // Lists nested far deeper than any bank are walked without following them to the end.
    FileBytes nested = List("rgn ", FileBytes());
    // Each round adds a 12 byte header, so the lengths are all correct and just the depth, 2000
    // levels, is extreme.
    for (int i = 0; i < 2000; i++)
        nested = List("lrgn", nested);
    DlsInstrument instrument;
    FileBytes insh, body;
    insh.U32(1).U32(0).U32(0);
    body.RiffChunk("insh", insh).Bytes(nested);
    FileBytes colh, file, riff;
    colh.U32(1);
    riff.Text("DLS ").RiffChunk("colh", colh).Bytes(List("lins", List("ins ", body))).Zeros(256);
    file.Text("RIFF").U32(uint32_t(riff.Size())).Bytes(riff);
    SoundBank bank;
    ASSERT_TRUE(ParseBytes(bank, file));
    // The header declares one region, but the count must tell what was really reached, and the
    // region lies at the bottom.
    EXPECT_EQ(bank.instruments[0].regionCount, 0u);

    // A wave that claims more than the file holds is not fetched, and nothing is allocated for it.
    FileBytes claims = Dls({Melodic({DlsRegion{}})}, {Wave(Ramp(16))});
    // The length of a list stands in the four bytes before its type. The search finds the wave
    // list because no earlier text, such as the instrument name, contains "wave".
    claims.PutU32At(claims.Str().find("wave") - 4, 0x7FFFFFF0);
    BankFile onDisk(claims, u"dls");
    SoundBank lying;
    // Opening succeeds all the same; the false length matters when the wave is fetched.
    ASSERT_TRUE(lying.OpenFile(onDisk.Path()));
    ASSERT_EQ(lying.instruments.size(), 1u);
    std::vector<uint8_t> wave;
    uint32_t size = 0;
    EXPECT_FALSE(lying.ReadWaveData(0, 0, wave, size));
    EXPECT_TRUE(wave.empty());
}

// SoundFont banks are translated on the way in: a bank below 128 becomes the high bank byte, while
// 128 and 200 both mean drum kits.
TEST(SoundFont, PresetsAndBanks)
{
    const Sf2Sample sample{"wave", Ramp(100)};
    const Sf2Instrument instrument{"inst", {{{53, 0}}}};
    const std::vector<Sf2Preset> presets = {
        {"Lead", 5, 1, {{{41, 0}}}},
        {"Kit", 3, 128, {{{41, 0}}}},
        {"Kit 2", 0, 200, {{{41, 0}}}},
    };
    SoundBank bank;
    ASSERT_TRUE(ParseBytes(bank, Sf2(presets, {instrument}, {sample})));
    EXPECT_EQ(bank.kind, SoundBankKind::SF2);
    EXPECT_EQ(bank.name, "test font");
    ASSERT_EQ(bank.instruments.size(), 3u);
    // Bank 1 counts as MSB 1, which is 1 * 128.
    EXPECT_EQ(bank.instruments[0].BankNumber(), 128u);
    EXPECT_EQ(bank.instruments[0].program, 5u);
    EXPECT_STREQ(bank.instruments[0].name, "Lead");
    EXPECT_FALSE(bank.instruments[0].IsDrumKit());
    EXPECT_TRUE(bank.instruments[1].IsDrumKit());
    // The 128 is used up by the drum flag and leaves bank number 0.
    EXPECT_EQ(bank.instruments[1].BankNumber(), 0u);
    EXPECT_TRUE(bank.instruments[2].IsDrumKit());
    ASSERT_EQ(bank.instruments[0].regionCount, 1u);
    EXPECT_EQ(bank.instruments[0].regions[0].wave, 0);
    // In bytes: 100 frames of two bytes.
    EXPECT_EQ(bank.sampleHeaders[0].length, 200u);

    SoundBank empty;
    ASSERT_TRUE(ParseBytes(empty, Sf2({}, {instrument}, {sample})));
    EXPECT_TRUE(empty.instruments.empty()) << "a terminal record alone is no preset";
}

// Each case puts one generator in front of the sample generator and checks all the outputs, so the
// ones it does not touch must keep their defaults: attack 0, sustain 128, pan 128, fine tune 0.
TEST(SoundFont, GeneratorUnits)
{
    const struct
    {
        uint16_t op;
        int32_t amount;
        // 50 units a second: 0 time cents is 1 s and gives 50, 1200 gives 100. -12000 is about 1
        // ms and is raised to 1, while 8000 would be over 100 s and stops at 1000.
        uint16_t attack;
        // Sustain falls in a straight line from 128: an amount of 500 gives 128 - 64 = 64, and
        // 1000 or more gives 0. Pan is 128 + amount * 128 / 500, so 250 is 192 and 500, which
        // would be 256, is held at 255.
        uint8_t sustain, pan;
        // 128 units a semitone: -50 cents is -64 and 12 semitones are 1536.
        int16_t fineTune;
    } cases[] = {
        {34, -12000, 1, 128, 128, 0}, {34, -32768, 1, 128, 128, 0},  {34, 0, 50, 128, 128, 0},
        {34, 1200, 100, 128, 128, 0}, {34, 8000, 1000, 128, 128, 0}, {37, 100, 0, 115, 128, 0},
        {37, 500, 0, 64, 128, 0},     {37, 1200, 0, 0, 128, 0},      {52, -50, 0, 128, 128, -64},
        {51, 12, 0, 128, 128, 1536},  {17, -500, 0, 128, 0, 0},      {17, 500, 0, 128, 255, 0},
        {17, 250, 0, 128, 192, 0},
    };
    for (const auto &c : cases)
    {
        // The sample generator has to come last, since it ends the zone.
        const Sf2Instrument instrument{"inst", {{{c.op, c.amount}, {53, 0}}}};
        SoundBank bank;
        ASSERT_TRUE(ParseBytes(bank, Sf2({{"P", 0, 0, {{{41, 0}}}}}, {instrument}, {{"w", Ramp(100)}})));
        ASSERT_EQ(bank.envelopes.size(), 1u);
        EXPECT_EQ(bank.envelopes[0].attack, c.attack) << c.op << " " << c.amount;
        EXPECT_EQ(bank.envelopes[0].sustain, c.sustain) << c.op << " " << c.amount;
        EXPECT_EQ(bank.envelopes[0].pan, c.pan) << c.op << " " << c.amount;
        EXPECT_EQ(bank.instruments[0].regions[0].fineTune, c.fineTune) << c.op << " " << c.amount;
    }
}

TEST(SoundFont, ZonesAndSampleModes)
{
    Sf2Instrument many{"many", {}};
    // Zone i covers key i alone, so a region's key tells which zone it came from.
    for (int i = 0; i < 100; i++)
        many.zones.push_back({{43, (i & 0x7F) | ((i & 0x7F) << 8)}, {53, 0}});
    // Sample modes 1, 2 and 3 on the looped second sample, then sample index 7, where just two
    // exist.
    const Sf2Instrument modes{"modes", {{{54, 1}, {53, 1}}, {{54, 2}, {53, 1}}, {{54, 3}, {53, 1}}, {{53, 7}}}};
    // The first zone has no sample, so its keys 0 to 80 (0x5000) and root key 48 are defaults for
    // the zone after it.
    const Sf2Instrument global{"global", {{{43, 0x5000}, {58, 48}}, {{53, 0}}}};
    const std::vector<Sf2Preset> presets = {
        {"Big", 0, 0, {{{41, 0}}, {{41, 0}}}},
        {"Modes", 1, 0, {{{41, 1}}}},
        {"Global", 2, 0, {{{41, 2}}}},
    };
    SoundBank bank;
    ASSERT_TRUE(ParseBytes(
        bank, Sf2(presets, {many, modes, global}, {{"a", Ramp(100)}, {"b", Ramp(100), 22050, 60, -50, 10, 60}})));
    EXPECT_EQ(bank.instruments[0].regionCount, 128u) << "200 zones keep the first 128";
    // The preset uses the 100 zone instrument twice, so region 127 is zone 27 of the second pass.
    EXPECT_EQ(bank.instruments[0].regions[127].keyLow, 27);

    const BankInstrument &m = bank.instruments[1];
    ASSERT_EQ(m.regionCount, 4u);
    EXPECT_EQ(m.regions[0].flags & 0x170, BankRegionFlag::Loop | BankRegionFlag::SampleSettings);
    EXPECT_EQ(m.regions[1].flags & 0x70, 0x70);
    EXPECT_EQ(m.regions[2].flags & 0x150, 0x150);
    // Relative to the sample again: in the file the second sample starts at frame 146 and its loop
    // at 156.
    EXPECT_EQ(m.regions[0].loopStart, 10u);
    EXPECT_EQ(m.regions[0].loopEnd, 60u);
    EXPECT_EQ(m.regions[3].wave, BankRegion::NoWave) << "sample index out of range";
    EXPECT_EQ(bank.sampleHeaders[1].pitchCorrection, -63);

    const BankInstrument &g = bank.instruments[2];
    // The global zone stays in the list as a region of its own, without a wave, so code that picks
    // a region by key has to pass over it.
    ASSERT_EQ(g.regionCount, 2u);
    EXPECT_TRUE(g.regions[0].flags & BankRegionFlag::GlobalZone);
    EXPECT_EQ(g.regions[0].wave, BankRegion::NoWave);
    EXPECT_FALSE(g.regions[1].flags & BankRegionFlag::GlobalZone);
    EXPECT_EQ(g.regions[1].keyHigh, 0x50) << "zones inherit the global zone";
    EXPECT_EQ(g.regions[1].unityNote, 48);
}

// Guards the running time: the bag numbers ask for far more work than the file has data, and the
// parse must still finish with all presets listed.
TEST(SoundFont, CyclingBagsEndWithinTheBudget)
{
    // Every preset points at the same huge, self-overlapping bag range; the conversion still ends.
    Sf2Instrument instrument{"i", {}};
    for (int i = 0; i < 60; i++)
        instrument.zones.push_back({{53, 0}});
    std::vector<Sf2Preset> presets;
    for (int i = 0; i < 200; i++)
        presets.push_back({"p", uint16_t(i & 0x7F), 0, {{{41, 0}, {41, 0}, {41, 0}}}});
    FileBytes bytes = Sf2(presets, {instrument}, {{"w", Ramp(100)}});
    // Point every preset at bag 0 with the terminal record far beyond: each asks for 65535 bags.
    const std::size_t phdr = bytes.Str().find("phdr") + 8;
    // Up to and including 200, because the terminal record needs a bag number as well.
    for (int i = 0; i <= 200; i++)
    {
        FileBytes patched;
        // The bag number follows 20 bytes of name, 2 of preset and 2 of bank, so it is at offset
        // 24 of the 38 byte record. Two bytes replace two, which keeps the chunk lengths valid.
        patched.Text(bytes.Str().substr(0, phdr + i * 38 + 24));
        // An even record starts at bag 0 and ends at the next record's 0xFFFF, a span of 65535
        // bags where the table has 201. An odd record runs backwards, from 0xFFFF to 0.
        patched.U16(i % 2 ? 0xFFFF : 0);
        patched.Text(bytes.Str().substr(phdr + i * 38 + 26));
        bytes = patched;
    }
    SoundBank bank;
    ASSERT_TRUE(ParseBytes(bank, bytes));
    EXPECT_EQ(bank.instruments.size(), 200u);
}
