/*
 * Converts instruments, samples and edit history between song objects and the packed records of an
 * IT file and checks the values in both directions. The fixture owns an IT song with four samples,
 * which the instrument conversion consults; Write and Read wrap the two directions. Many tests
 * write a valid record, change raw fields and read it back, so one conversion prepares the input
 * for the other. Return values matter as much as fields: 0 means refused, 554 or 674 is the size
 * of an instrument record, and a sample header returns the position of its data.
 */
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

// The test framework makes a new fixture for each test, so a test may change the song's type or
// sample count without affecting the others.
struct ITRecordsTest : ::testing::Test
{
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    void SetUp() override
    {
        song->InitializeForType(MOD_TYPE_IT);
        song->m_NumSamples = 4;
    }

    // With compat set the record leaves out what IT itself cannot hold, such as plug-in routing.
    ITInstrumentHeader Write(const Instrument &instrument, bool compat = false)
    {
        ITInstrumentHeader header;
        EXPECT_EQ(header.ConvertToIT(instrument, compat, *song), 554u);
        return header;
    }
    // Starts from a new instrument each time, so nothing from an earlier read can satisfy a later
    // check.
    Instrument Read(const ITInstrumentHeader &header, MODTYPE type = MOD_TYPE_IT)
    {
        Instrument instrument;
        EXPECT_EQ(header.ConvertToSong(instrument, type), 554u);
        return instrument;
    }
};

// Copies the memory of the record as it is. That works only for structs laid out exactly like the
// file, without pointers or padding.
template <typename T>
std::vector<uint8_t> Bytes(const T &record)
{
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
}

} // namespace

TEST_F(ITRecordsTest, InstrumentVolumesAndPanningConvertBothWays)
{
    Instrument instrument;
    instrument.m_FadeOut = 9000;
    instrument.m_GlobalVolume = 64;
    instrument.m_Panning = 256;
    instrument.m_Flags = InstrumentFlag::Panning;
    instrument.m_VolumeRandomVariation = 120;
    ITInstrumentHeader header = Write(instrument);
    // Fade-out is stored in steps of 32 and at most 256: 9000 / 32 would be 281. Global volume
    // doubles from 64 to 128, panning is divided by 4 and the random variation stops at 100.
    EXPECT_EQ(uint16_t(header.fadeout), 256);
    EXPECT_EQ(header.gbv, 128);
    EXPECT_EQ(header.dfp, 64);
    EXPECT_EQ(header.rv, 100);
    EXPECT_EQ(uint16_t(header.trkvers), 0x5130);

    // 8223 / 32 is 256.97, so this value just below the next step must also give 256.
    instrument.m_FadeOut = 8223;
    instrument.m_Flags = 0;
    header = Write(instrument);
    EXPECT_EQ(uint16_t(header.fadeout), 256);
    EXPECT_EQ(header.dfp, 0x80 | 64) << "panning not used";

    struct Case
    {
        uint16_t fadeout;
        uint8_t gbv, dfp;
        uint32_t fadeOut, globalVolume, panning;
        bool panningUsed;
    };
    // The way back multiplies fade-out by 32 and halves the volume. A volume above 128 counts as
    // 128 and gives 64. 0x90 is position 16 with the bit for unused panning, so 64 and false. 0x41
    // is position 65, one past the right edge, and falls back to the centre, 128.
    const Case cases[] = {
        {256, 128, 32, 8192, 64, 128, true},
        {1, 129, 0x90, 32, 64, 64, false},
        {0, 200, 0x41, 0, 64, 128, true},
        {7, 40, 0, 224, 20, 0, true},
    };
    for (const auto &c : cases)
    {
        header.fadeout = c.fadeout;
        header.gbv = c.gbv;
        header.dfp = c.dfp;
        const Instrument read = Read(header);
        EXPECT_EQ(read.m_FadeOut, c.fadeOut) << c.fadeout;
        EXPECT_EQ(read.m_GlobalVolume, c.globalVolume) << int(c.gbv);
        EXPECT_EQ(read.m_Panning, c.panning) << int(c.dfp);
        EXPECT_EQ((read.m_Flags & InstrumentFlag::Panning) != 0, c.panningUsed) << int(c.dfp);
    }
}

TEST_F(ITRecordsTest, InstrumentMidiAndPluginRouting)
{
    Instrument instrument;
    // The song counts program and bank from 1 and keeps 0 for none, while the file counts from 0
    // and writes 0xFF for none.
    instrument.m_MidiProgram = 0;
    instrument.m_MidiBank = 0;
    instrument.m_MixPlugin = 5;
    ITInstrumentHeader header = Write(instrument);
    EXPECT_EQ(header.mpr, 0xFF);
    EXPECT_EQ(header.mbank[0], 0xFF);
    EXPECT_EQ(header.mbank[1], 0xFF);
    // Values from 128 up name a plug-in instead of a MIDI channel, so the two share one byte.
    // Reading it back must leave the channel at 0.
    EXPECT_EQ(header.mch, 128 + 5);
    EXPECT_EQ(Write(instrument, true).mch, 0) << "no plug-in routing in a compatibility export";

    Instrument read = Read(header);
    EXPECT_EQ(read.m_MidiProgram, 0);
    EXPECT_EQ(read.m_MidiBank, 0);
    EXPECT_EQ(read.m_MidiChannel, 0);
    EXPECT_EQ(read.m_MixPlugin, 5);

    instrument.m_MidiProgram = 10;
    instrument.m_MidiBank = 300;
    instrument.m_MidiChannel = 3;
    header = Write(instrument);
    EXPECT_EQ(header.mpr, 9);
    // Bank 300 is stored as 299, split into seven bits each: 299 = 2 * 128 + 43 gives 43 and 2.
    EXPECT_EQ(header.mbank[0], 299 & 0x7F);
    EXPECT_EQ(header.mbank[1], 299 >> 7);
    EXPECT_EQ(header.mch, 3);
    read = Read(header);
    EXPECT_EQ(read.m_MidiProgram, 10);
    EXPECT_EQ(read.m_MidiBank, 300);
    EXPECT_EQ(read.m_MidiChannel, 3);

    // Old versions of this program stored program and bank as the song keeps them.
    header.trkvers = 0x214;
    header.mpr = 12;
    header.mbank[0] = 7;
    header.mbank[1] = 0;
    read = Read(header);
    EXPECT_EQ(read.m_MidiProgram, 12);
    EXPECT_EQ(read.m_MidiBank, 7);
}

TEST_F(ITRecordsTest, InstrumentNoteMapAndSampleCount)
{
    // Each note starts out with sample 2, so the entries changed below stand out.
    Instrument instrument(2);
    instrument.m_NoteMap[5] = 0; // not a note: written as the identity
    instrument.m_NoteMap[6] = 130;
    instrument.m_NoteMap[7] = 50;
    instrument.m_SampleMap[8] = 4;
    instrument.m_SampleMap[9] = 9; // beyond the song's samples: not counted
    instrument.m_SampleMap[10] = 300;
    const ITInstrumentHeader header = Write(instrument);
    // The table holds pairs of note and sample. Notes are written from 0, so 50 becomes 49; the
    // map entries 0 and 130 are no notes, and the keys 5 and 6 are written with their own number.
    EXPECT_EQ(header.keyboard[2 * 5], 5);
    EXPECT_EQ(header.keyboard[2 * 6], 6);
    EXPECT_EQ(header.keyboard[2 * 7], 49);
    EXPECT_EQ(header.keyboard[2 * 8 + 1], 4);
    // 300 does not fit into one byte and is written as no sample, not as its low byte 44, which
    // would name a wrong one.
    EXPECT_EQ(header.keyboard[2 * 10 + 1], 0);
    // Samples 2 and 4. Each counts once however many notes use it, and 9 and 300 lie beyond the
    // song's four.
    EXPECT_EQ(header.nos, 2);

    ITInstrumentHeader modified = header;
    modified.keyboard[2 * 3] = 200; // out of range: the identity
    const Instrument read = Read(modified);
    EXPECT_EQ(read.m_NoteMap[3], 4);
    EXPECT_EQ(read.m_NoteMap[7], 50);
    EXPECT_EQ(read.m_SampleMap[8], 4);
    EXPECT_EQ(read.m_SampleMap[0], 2);
}

TEST_F(ITRecordsTest, ExtendedInstrumentCarriesHighSampleBytes)
{
    song->InitializeForType(MOD_TYPE_NATIVE);
    // Raised from 4 so that sample 300 exists and is counted.
    song->m_NumSamples = 400;
    Instrument instrument(1);
    instrument.m_SampleMap[12] = 300;
    ITInstrumentHeaderEx header;
    // 554 plus 120, one extra byte for each note. 300 = 1 * 256 + 44 is split between the plain
    // table and this second one.
    EXPECT_EQ(header.ConvertToIT(instrument, false, *song), 674u);
    EXPECT_EQ(header.iti.keyboard[2 * 12 + 1], 44);
    EXPECT_EQ(header.keyboardhi[12], 1);
    EXPECT_EQ(std::memcmp(header.iti.dummy, "XKIZ", 4), 0);
    EXPECT_EQ(header.iti.nos, 2);

    EXPECT_EQ(header.ConvertToIT(instrument, true, *song), 554u) << "IT itself has no such extension";
    // With no sample above 255 left, the extension is dropped even in a native file.
    instrument.m_SampleMap[12] = 3;
    EXPECT_EQ(header.ConvertToIT(instrument, false, *song), 554u);
}

TEST_F(ITRecordsTest, EnvelopesWriteDefaultsAndReadWrappedTicks)
{
    Instrument instrument;
    ITInstrumentHeader header = Write(instrument);
    // Empty envelopes are written as two flat nodes ten ticks apart.
    EXPECT_EQ(header.volenv.num, 2);
    EXPECT_EQ(header.volenv.data[0].value, 64);
    EXPECT_EQ(uint16_t(header.volenv.data[1].tick), 10);
    // Panning is stored around 0, so this flat line is the centre.
    EXPECT_EQ(header.panenv.data[1].value, 0);

    // Song values run from 0 to 64 and the file's panning from -32 to 32, so 32 is subtracted on
    // writing and added again on reading.
    instrument.m_PanningEnvelope.assign({{0, 0}, {5, 64}});
    instrument.m_PanningEnvelope.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Sustain;
    instrument.m_PitchEnvelope.assign({{0, 32}});
    instrument.m_PitchEnvelope.m_Flags = EnvelopeFlag::Filter;
    header = Write(instrument);
    EXPECT_EQ(header.panenv.data[0].value, -32);
    EXPECT_EQ(header.panenv.data[1].value, 32);
    EXPECT_EQ(header.panenv.flags, ITEnvelope::On | ITEnvelope::Sustain);
    EXPECT_EQ(header.pitchenv.flags, ITEnvelope::Filter);

    // Ticks stored modulo 256 by older writers; values out of range are limited.
    header.volenv.num = 4;
    // 4 comes after 250 and is smaller, so 256 is added: 260. 300 is already larger than 260 and
    // stays. The values 70 and -3 are limited to 64 and 0.
    const uint16_t ticks[] = {0, 250, 4, 300};
    const int8_t values[] = {70, -3, 10, 20};
    for (int i = 0; i < 4; i++)
    {
        header.volenv.data[i].tick = ticks[i];
        header.volenv.data[i].value = values[i];
    }
    // The loop ends before it starts; the end is expected to move up to 3.
    header.volenv.lpb = 3;
    header.volenv.lpe = 1;
    const Instrument read = Read(header);
    const Envelope &envelope = read.m_VolumeEnvelope;
    ASSERT_EQ(envelope.size(), 4u);
    EXPECT_EQ(envelope[1].m_Tick, 250);
    EXPECT_EQ(envelope[2].m_Tick, 260);
    EXPECT_EQ(envelope[3].m_Tick, 300);
    EXPECT_EQ(envelope[0].m_Value, 64);
    EXPECT_EQ(envelope[1].m_Value, 0);
    EXPECT_EQ(envelope.m_LoopStart, 3);
    EXPECT_EQ(envelope.m_LoopEnd, 3) << "the loop end never comes before its start";
    EXPECT_EQ(read.m_PanningEnvelope[1].m_Value, 64);
    EXPECT_TRUE(read.m_PitchEnvelope.m_Flags & EnvelopeFlag::Filter);
}

TEST_F(ITRecordsTest, NativeEnvelopesMayHoldMoreThan25Points)
{
    Instrument instrument;
    ITInstrumentHeader header = Write(instrument);
    header.volenv.num = 60;
    // Lies far beyond the 60 points. A native file keeps the number, while for IT it is limited to
    // 25.
    header.volenv.sle = 200;
    EXPECT_EQ(Read(header, MOD_TYPE_IT).m_VolumeEnvelope.size(), 25u);
    const Instrument native = Read(header, MOD_TYPE_NATIVE);
    EXPECT_EQ(native.m_VolumeEnvelope.size(), 60u);
    EXPECT_EQ(native.m_VolumeEnvelope.m_SustainEnd, 200);
    EXPECT_EQ(Read(header, MOD_TYPE_IT).m_VolumeEnvelope.m_SustainEnd, 25);
}

TEST_F(ITRecordsTest, WrongMagicIsRejected)
{
    ITInstrumentHeader header = Write(Instrument());
    header.id[0] = 'X';
    Instrument instrument;
    // A value that is not the default, so it shows that a refused record leaves the target
    // untouched.
    instrument.m_FadeOut = 77;
    EXPECT_EQ(header.ConvertToSong(instrument, MOD_TYPE_IT), 0u);
    EXPECT_EQ(instrument.m_FadeOut, 77u);

    // All bytes are zero, so the magic of a sample header is missing.
    ITSampleHeader sample{};
    Sample target;
    target.m_Volume = 12;
    EXPECT_EQ(sample.ConvertToSong(target), 0u);
    EXPECT_EQ(target.m_Volume, 12);
}

TEST_F(ITRecordsTest, ReadITInstrumentHandlesExtensionPluginChunkAndShortData)
{
    song->InitializeForType(MOD_TYPE_NATIVE);
    song->m_NumSamples = 400;
    Instrument source(1);
    // 0x123 is 291 and needs more than one byte, which forces the long record.
    source.m_SampleMap[0] = 0x123;
    std::strcpy(source.m_Name, "Strings");
    ITInstrumentHeaderEx header;
    ASSERT_EQ(header.ConvertToIT(source, false, *song), 674u);
    std::vector<uint8_t> file = Bytes(header);
    // A chunk inside a chunk: four letters, the length 5, then four more letters and the slot
    // number 7. Together these are 13 bytes.
    const uint8_t plugin[] = {'M', 'S', 'N', 'I', 5, 0, 0, 0, 'G', 'U', 'L', 'P', 7};
    file.insert(file.end(), std::begin(plugin), std::end(plugin));
    // A byte that belongs to whatever follows. The cursor must stop in front of it.
    file.push_back(0xEE);

    zik::FileCursor cursor(file.data(), file.data() + file.size());
    Instrument read;
    EXPECT_EQ(song->ReadITInstrument(cursor, read, 0x214), 674u + 13u);
    EXPECT_EQ(cursor.Tell(), 674u + 13u);
    EXPECT_EQ(read.m_SampleMap[0], 0x123);
    EXPECT_EQ(read.m_MixPlugin, 7);
    EXPECT_STREQ(read.m_Name, "Strings");

    // Without the extension only 554 bytes count; a record cut short reads as zeros after its end.
    ITInstrumentHeader plain;
    plain.ConvertToIT(Instrument(2), false, *song);
    std::vector<uint8_t> shortFile = Bytes(plain);
    // The note table starts at byte 64 with two bytes per note. The sample of note 100 is at 265
    // and survives; that of note 119 is at 303 and reads as 0.
    shortFile.resize(300);
    zik::FileCursor shortCursor(shortFile.data(), shortFile.data() + shortFile.size());
    Instrument partial;
    // The nominal size is returned although only 300 bytes were there, so the cursor and the
    // return value differ here.
    EXPECT_EQ(song->ReadITInstrument(shortCursor, partial, 0x214), 554u);
    EXPECT_EQ(shortCursor.Tell(), 300u);
    EXPECT_EQ(partial.m_SampleMap[100], 2); // within the first 300 bytes
    EXPECT_EQ(partial.m_SampleMap[119], 0);
    // The number of points lies in the missing part, so it reads as 0.
    EXPECT_EQ(partial.m_VolumeEnvelope.size(), 0u);
}

TEST_F(ITRecordsTest, PluginChunkLengthCannotReachPastTheData)
{
    ITInstrumentHeader plain;
    plain.ConvertToIT(Instrument(), false, *song);
    std::vector<uint8_t> file = Bytes(plain);
    // The length claims almost 4 GB while five bytes follow. Reading must end with the data and
    // still evaluate the slot number in it.
    const uint8_t chunk[] = {'M', 'S', 'N', 'I', 0xFF, 0xFF, 0xFF, 0xFF, 'G', 'U', 'L', 'P', 251};
    file.insert(file.end(), std::begin(chunk), std::end(chunk));
    zik::FileCursor cursor(file.data(), file.data() + file.size());
    Instrument read;
    // A slot other than 0, so the check shows that it was cleared and not merely left alone.
    read.m_MixPlugin = 3;
    EXPECT_EQ(song->ReadITInstrument(cursor, read, 0x214), file.size());
    EXPECT_EQ(read.m_MixPlugin, 0) << "slot numbers from 251 up mean none";
}

TEST_F(ITRecordsTest, OldInstrumentLayout)
{
    ITOldInstrumentHeader old{};
    std::memcpy(old.id, "IMPI", 4);
    // The two zeros inside the name turn into spaces, and the text behind them is kept.
    std::memcpy(old.name, "Old\0\0bass", 9);
    old.fadeout = 10;
    old.nna = 2;
    old.flags = ITEnvelope::On | ITEnvelope::Loop | ITEnvelope::Sustain;
    old.vls = 0;
    old.vle = 1;
    // Sustain points at node 2, but only nodes 0 and 1 exist, so its flag is dropped while the
    // loop from 0 to 1 stays.
    old.sls = 2;
    old.sle = 2;
    // Pairs of tick and value, ended by 255: value 64 at tick 0 and 32 at tick 10.
    const uint8_t nodes[] = {0, 64, 10, 32, 255};
    std::memcpy(old.nodes, nodes, sizeof(nodes));
    for (int i = 0; i < 120; i++)
        old.keyboard[2 * i] = static_cast<uint8_t>(i);
    old.keyboard[1] = 3;
    const std::vector<uint8_t> file = Bytes(old);
    zik::FileCursor cursor(file.data(), file.data() + file.size());
    Instrument read;
    // The last argument selects the layout: 0x100 reads the old record, 0x214 in the tests above
    // the new one.
    EXPECT_EQ(song->ReadITInstrument(cursor, read, 0x100), 554u);
    EXPECT_STREQ(read.m_Name, "Old  bass");
    // The old layout counts fade-out in steps of 64, so 10 gives 640. The new one uses 32.
    EXPECT_EQ(read.m_FadeOut, 640u);
    EXPECT_EQ(read.m_NewNoteAction, 2);
    EXPECT_EQ(read.m_SampleMap[0], 3);
    const Envelope &envelope = read.m_VolumeEnvelope;
    ASSERT_EQ(envelope.size(), 2u);
    EXPECT_EQ(envelope[1], (EnvelopePoint{10, 32}));
    EXPECT_TRUE(envelope.m_Flags & EnvelopeFlag::Loop);
    EXPECT_FALSE(envelope.m_Flags & EnvelopeFlag::Sustain) << "sustain node 2 does not exist";

    // One byte short is refused here, while the new layout fills the missing part with zeros.
    zik::FileCursor shortCursor(file.data(), file.data() + 553);
    EXPECT_EQ(song->ReadITInstrument(shortCursor, read, 0x100), 0u);
}

TEST_F(ITRecordsTest, SampleHeaderConvertsBothWays)
{
    Sample sample;
    sample.ResetToDefaults(MOD_TYPE_IT);
    sample.m_Length = 100;
    sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Loop | SampleFlag::PingPongSustain | SampleFlag::Panning;
    // Comes after the length, since the call takes no size. Without data the header would be
    // written as that of an empty sample.
    ASSERT_NE(sample.AllocateData(), 0u);
    sample.m_LoopStart = 10;
    sample.m_LoopEnd = 90;
    sample.m_SustainStart = 0;
    sample.m_SustainEnd = 50;
    sample.m_Volume = 200;
    sample.m_Panning = 64;
    sample.m_C5Rate = 0;
    sample.m_VibratoType = 2; // ramp up
    sample.m_VibratoRate = 70;
    sample.m_VibratoDepth = 40;
    sample.m_VibratoSweep = 5;
    std::memcpy(sample.m_FileName, "averyveryverylongname", 21);

    ITSampleHeader header;
    // The three switches are compression, its IT 2.15 variant, and leave to store a path instead
    // of data.
    header.ConvertToIT(sample, MOD_TYPE_IT, true, true, false);
    EXPECT_EQ(std::memcmp(header.id, "IMPS", 4), 0);
    // Twelve characters fit before the terminator; the rest of the 21 is cut off.
    EXPECT_EQ(std::string(header.filename), "averyveryver");
    EXPECT_EQ(header.flags, ITSampleHeader::SampleData | ITSampleHeader::Sample16Bit | ITSampleHeader::SampleLoop |
                                ITSampleHeader::SamplePingPongSustain | ITSampleHeader::SampleCompressed);
    EXPECT_EQ(header.cvt, 0x05);
    EXPECT_EQ(header.vol, 50);
    // Here the high bit means that panning is used, the opposite of an instrument record. Volume
    // and panning are divided by 4: 200 gives 50 and 64 gives 16.
    EXPECT_EQ(header.dfp, 0x80 | 16);
    // A rate of 0 cannot be played and is replaced by the default.
    EXPECT_EQ(uint32_t(header.C5Speed), 8363u);
    EXPECT_EQ(header.vit, 4);
    // Rate 70 and depth 40 are limited to 64 and 32.
    EXPECT_EQ(header.vis, 64);
    EXPECT_EQ(header.vid, 32);
    EXPECT_EQ(header.vir, 5);

    header.ConvertToIT(sample, MOD_TYPE_XM, false, true, false);
    EXPECT_EQ(header.cvt, 0x01) << "no 2.15 mark without compression";
    // The sweep is turned round for XM: 255 - 5.
    EXPECT_EQ(header.vir, 250) << "XM sweeps run the other way";

    header.samplepointer = 0x1234;
    Sample read;
    // The position of the sample data is handed back, so a caller can seek there.
    EXPECT_EQ(header.ConvertToSong(read), 0x1234u);
    EXPECT_EQ(read.m_Length, 100u);
    EXPECT_EQ(read.m_LoopEnd, 90u);
    EXPECT_EQ(read.m_SustainEnd, 50u);
    // Flags in KeptOnReset are masked out and therefore not checked here.
    EXPECT_EQ(read.m_Flags & ~SampleFlag::KeptOnReset,
              SampleFlag::Loop | SampleFlag::PingPongSustain | SampleFlag::Panning);
    EXPECT_EQ(read.m_Volume, 200);
    EXPECT_EQ(read.m_Panning, 64);
    EXPECT_EQ(read.m_VibratoType, 2);
    EXPECT_EQ(std::string(read.m_FileName), "averyveryver");
}

TEST_F(ITRecordsTest, SampleHeaderLimitsAndSpecialKinds)
{
    ITSampleHeader header{};
    std::memcpy(header.id, "IMPS", 4);
    // Each field lies just outside or far outside its range. Volume 65 counts as 64 and gives 256,
    // global volume 99 gives 64, panning 127 counts as 64 and gives 256, and the rate of 100 is
    // raised to 256.
    header.vol = 65;
    header.gvl = 99;
    header.dfp = 0x7F;
    header.C5Speed = 100;
    header.length = 10;
    header.loopbegin = 4;
    // The loop ends past the sample's ten frames and is cut back to the length.
    header.loopend = 20;
    header.flags = ITSampleHeader::SampleLoop;
    header.vid = 0xFF;
    // No known waveform, so the first one is used.
    header.vit = 7;
    header.cvt = ITSampleHeader::ConvOPL;
    Sample read;
    header.ConvertToSong(read);
    EXPECT_EQ(read.m_Volume, 256);
    EXPECT_EQ(read.m_GlobalVolume, 64);
    EXPECT_EQ(read.m_Panning, 256);
    EXPECT_EQ(read.m_C5Rate, 256u);
    EXPECT_EQ(read.m_LoopEnd, 10u);
    EXPECT_EQ(read.m_VibratoDepth, 0x7F);
    EXPECT_EQ(read.m_VibratoType, 0);
    EXPECT_TRUE(read.IsOPL());
    header.cvt = ITSampleHeader::ConvExternal;
    header.ConvertToSong(read);
    EXPECT_TRUE(read.m_Flags & SampleFlag::External);

    Sample opl;
    opl.SetOPLPatch(true, OPLPatch{1, 2, 3});
    header.ConvertToIT(opl, MOD_TYPE_IT, false, false, false);
    EXPECT_EQ(header.cvt, ITSampleHeader::ConvOPL);
    // The length in bytes of a whole patch, although only its first three values are given above.
    EXPECT_EQ(uint32_t(header.length), 12u);

    Sample empty;
    // A length without allocated data. Nothing can be written, so even the two compression
    // switches must leave no trace in flags or conversion.
    empty.m_Length = 10;
    header.ConvertToIT(empty, MOD_TYPE_IT, true, true, false);
    EXPECT_EQ(header.flags, 0);
    EXPECT_EQ(header.cvt, 0);
}

TEST_F(ITRecordsTest, ExternalSamplesAreStoredAsPathsOnlyWhenAllowed)
{
    Sample sample;
    sample.m_Length = 8;
    sample.m_Flags = SampleFlag::External;
    ASSERT_NE(sample.AllocateData(), 0u);
    ITSampleHeader header;
    // The data is loaded, yet with paths allowed the external mark wins over embedding it.
    header.ConvertToIT(sample, MOD_TYPE_NATIVE, false, false, true);
    EXPECT_EQ(header.cvt, ITSampleHeader::ConvExternal);
    // Where paths cannot be stored the sample is embedded as it is.
    header.ConvertToIT(sample, MOD_TYPE_IT, false, false, false);
    EXPECT_EQ(header.cvt, ITSampleHeader::ConvSigned);
    EXPECT_EQ(uint32_t(header.length), 8u);

    // Only the data goes; the sample still counts as external.
    sample.FreeData();
    header.ConvertToIT(sample, MOD_TYPE_NATIVE, false, false, true);
    EXPECT_EQ(uint32_t(header.length), 0u) << "a missing external sample has nothing to write";
}

TEST(ITSampleCodec, ChoosesTheDescriptorFromFlagsConversionAndVersion)
{
    struct Case
    {
        uint8_t flags, cvt;
        uint16_t cwtv;
        SampleCodec expected;
    };
    using C = SampleCodec;
    // The flag bits used are 0x01 data, 0x02 16-bit, 0x04 stereo and 0x08 compressed. The first
    // two rows differ in version only: 0x0200 ignores the stereo bit, 0x0214 honours it.
    // Conversion bit 0x02 selects big-endian, and 0x04 means IT 2.15 with compression but delta
    // values without it. 0xFF is a case of its own, ADPCM for 8-bit and PTM delta for 16-bit.
    const Case cases[] = {
        {0x07, 0x01, 0x0200, C(16, C::Mono, C::LittleEndian, C::SignedPCM)},
        {0x07, 0x01, 0x0214, C(16, C::StereoSplit, C::LittleEndian, C::SignedPCM)},
        {0x01, 0x00, 0x0214, C(8, C::Mono, C::LittleEndian, C::UnsignedPCM)},
        {0x01, 0xFF, 0x0214, C(8, C::Mono, C::LittleEndian, C::ADPCM4)},
        {0x03, 0xFF, 0x0214, C(16, C::Mono, C::BigEndian, C::PTMDelta16)},
        {0x09, 0x01, 0x0214, C(8, C::Mono, C::LittleEndian, C::IT214)},
        {0x0B, 0x05, 0x0214, C(16, C::Mono, C::LittleEndian, C::IT215)},
        {0x01, 0x05, 0x0214, C(8, C::Mono, C::LittleEndian, C::DeltaPCM)},
        {0x01, 0x0B, 0x0214, C(8, C::Mono, C::BigEndian, C::SignedPCM)},
    };
    for (const auto &c : cases)
    {
        ITSampleHeader header{};
        header.flags = c.flags;
        header.cvt = c.cvt;
        EXPECT_EQ(header.GetSampleCodec(c.cwtv), c.expected) << int(c.flags) << " " << int(c.cvt);
    }
}

TEST(ITHistory, FatDatesConvertBothWays)
{
    ITHistoryEntry entry{};
    FileHistory history;
    // Set to a value other than 0 to show that the conversion overwrites it even when the entry
    // holds no date.
    history.openTime = 5;
    entry.ConvertToSong(history);
    EXPECT_EQ(history.loadDate.tm_year, 0);
    EXPECT_EQ(history.loadDate.tm_mday, 0);
    EXPECT_EQ(history.openTime, 0u);

    // 2024-03-15 13:45:30
    entry.fatdate = static_cast<uint16_t>(15 | (3 << 5) | (44 << 9));
    // Seconds are stored in steps of two, so 15 means 30. An odd second would not survive the way
    // there and back.
    entry.fattime = static_cast<uint16_t>(15 | (45 << 5) | (13 << 11));
    entry.runtime = 1820;
    entry.ConvertToSong(history);
    // The C library counts years from 1900 and months from 0, so 2024 is 124 and March is 2.
    EXPECT_EQ(history.loadDate.tm_year, 124);
    EXPECT_EQ(history.loadDate.tm_mon, 2);
    EXPECT_EQ(history.loadDate.tm_mday, 15);
    EXPECT_EQ(history.loadDate.tm_hour, 13);
    EXPECT_EQ(history.loadDate.tm_min, 45);
    EXPECT_EQ(history.loadDate.tm_sec, 30);
    EXPECT_EQ(history.openTime, 1820u);

    ITHistoryEntry written{};
    written.ConvertToIT(history);
    EXPECT_EQ(uint16_t(written.fatdate), uint16_t(entry.fatdate));
    EXPECT_EQ(uint16_t(written.fattime), uint16_t(entry.fattime));
    EXPECT_EQ(uint32_t(written.runtime), 1820u);

    // Damaged fields are limited: month 0, day 0, hour 31, minute 63, seconds 62.
    entry.fatdate = static_cast<uint16_t>(0 | (0 << 5) | (1 << 9));
    // All bits set: hour 31 becomes 23, minute 63 becomes 59, and 31 * 2 = 62 seconds become 59.
    entry.fattime = 0xFFFF;
    entry.ConvertToSong(history);
    // Year field 1 is 1981. As the date word is not zero, it is repaired to the first of January
    // and not taken as no date.
    EXPECT_EQ(history.loadDate.tm_year, 81);
    EXPECT_EQ(history.loadDate.tm_mon, 0);
    EXPECT_EQ(history.loadDate.tm_mday, 1);
    EXPECT_EQ(history.loadDate.tm_hour, 23);
    EXPECT_EQ(history.loadDate.tm_min, 59);
    EXPECT_EQ(history.loadDate.tm_sec, 59);
}
