/*
 * Checks how CSoundFile::ReadXM reads XM files: header limits, the guess at the writing program,
 * packed cells, samples, trailing chunks and damaged input. Tests describe a file as an XMImage,
 * Build turns it into bytes, and the Load helpers read them into a new song. Several tests depend
 * on the tracker name in the header, since the reader treats files differently by the program that
 * wrote them. The reader's settings are shared between loads, so a test that changes them must put
 * them back.
 */
#include "tests/soundlib/XMImage.h"

#include "common/FileCursor.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/XMReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// A refused file is reported but does not stop the test: the song is returned all the same, so
// later expectations may fail as well. The cursor points into the caller's bytes, which must live
// until ReadXM returns.
std::unique_ptr<CSoundFile> Load(const std::vector<uint8_t> &bytes, LoadFlags flags = LoadFlags::Complete)
{
    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    EXPECT_TRUE(song->ReadXM(file, flags));
    return song;
}

std::unique_ptr<CSoundFile> Load(const XMImage &image)
{
    return Load(image.Build());
}

// A macro counts as empty when its first character is NUL; what may follow in its buffer is not
// looked at.
bool MacrosEmpty(const CSoundFile &song)
{
    for (const auto &macro : song.m_MidiCfg.SFx)
        if (macro[0] != 0)
            return false;
    for (const auto &macro : song.m_MidiCfg.Zxx)
        if (macro[0] != 0)
            return false;
    return true;
}

// One pattern of 64 rows on 4 channels whose first cells are the given packed bytes.
XMImage WithCells(std::vector<uint8_t> cells)
{
    XMImage image;
    // With one channel in the header, each packed cell fills a row of its own, so the second cell
    // of the data would land on row 1.
    image.header.channels = 1;
    image.AddPattern(64, std::move(cells));
    return image;
}

} // namespace

TEST(XMReader, ProbeRejectsForeignAndShortFiles)
{
    XMImage image;
    image.AddPattern(64, {});
    const std::vector<uint8_t> good = image.Build();
    // Offset 0 means that no byte is changed and only the size matters. Offset 68 is the low byte
    // of the channel count, which is accepted from 1 to 127. The last size, 84, is one byte short
    // of the 80-byte header, one order and four bytes for the declared pattern.
    struct Case
    {
        const char *what;
        std::size_t offset;
        uint8_t value;
        std::size_t size;
    } cases[] = {
        {"magic", 3, 'X', good.size()},
        {"no channels", 68, 0, good.size()},
        {"128 channels", 68, 128, good.size()},
        {"short header", 0, 0, 79},
        {"order table and headers cut off", 0, 0, 80 + 1 + 3},
    };
    for (const Case &c : cases)
    {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + c.size);
        if (c.offset != 0)
            bytes[c.offset] = c.value;
        CSoundFile song;
        zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
        EXPECT_FALSE(song.ReadXM(file, LoadFlags::Complete)) << c.what;
        // A refused file must leave the song without a type, as must a probe that succeeds: a
        // probe answers whether the file can be read and loads nothing.
        EXPECT_EQ(song.GetType(), MOD_TYPE_NONE) << c.what;
    }
    CSoundFile probed;
    zik::FileCursor file(good.data(), good.data() + good.size());
    EXPECT_TRUE(probed.ReadXM(file, LoadFlags::ProbeOnly));
    EXPECT_EQ(probed.GetType(), MOD_TYPE_NONE);

    // The load entry finds the reader in its table.
    CSoundFile loaded;
    EXPECT_TRUE(loaded.LoadFromFile(zik::FileCursor(good.data(), good.data() + good.size()), LoadFlags::Complete));
    EXPECT_EQ(loaded.GetType(), MOD_TYPE_XM);
}

TEST(XMReader, HeaderValues)
{
    // Tempo is kept between 32 and 1000, so 20 becomes 32 and 2000 becomes 1000. Zero is not
    // raised to the lower limit but means the default, 125 for tempo and 6 for speed.
    struct Case
    {
        uint16_t tempo, speed;
        uint32_t expectedTempo, expectedSpeed;
    } cases[] = {{20, 3, 32, 3}, {2000, 31, 1000, 31}, {0, 0, 125, 6}, {150, 6, 150, 6}};
    for (const Case &c : cases)
    {
        XMImage image;
        image.header.tempo = c.tempo;
        image.header.speed = c.speed;
        image.header.channels = 5;
        image.header.restartPos = 2;
        image.header.flags = XMFileHeader::LinearSlides;
        // No pattern is added to the image, so this also shows that orders naming patterns the
        // file does not hold are kept as they are.
        image.orders = {0, 1, 0};
        const auto song = Load(image);
        EXPECT_EQ(song->GetType(), MOD_TYPE_XM);
        // The default tempo is held in units of 1/10000, so 125 is stored as 1250000.
        EXPECT_EQ(song->m_DefaultTempo, c.expectedTempo * 10000) << c.tempo;
        EXPECT_EQ(song->m_DefaultSpeed, c.expectedSpeed) << c.speed;
        EXPECT_EQ(song->GetNumChannels(), 5);
        EXPECT_EQ(song->m_Sequences().GetRestartPos(), 2);
        EXPECT_EQ(std::vector<PATTERNINDEX>(song->m_Sequences().begin(), song->m_Sequences().end()),
                  (std::vector<PATTERNINDEX>{0, 1, 0}));
        EXPECT_TRUE(song->m_SongFlags & SongFlag::LinearSlides);
        EXPECT_FALSE(song->m_SongFlags & SongFlag::ExtendedFilterRange);
        EXPECT_EQ(song->m_SongName, "Test song");
        EXPECT_EQ(song->m_MinPeriod, 1u);
        EXPECT_EQ(song->m_MaxPeriod, 31999u);
    }
}

// The FastTracker 2 header tells little; what else the file holds decides which program wrote it.
TEST(XMReader, RecognizesTheWritingProgram)
{
    struct Case
    {
        const char *what;
        const char *trackerName;
        bool nulInSongName;
        uint32_t instrumentHeaderSize; // 0: no instrument
        uint8_t sampleType;            // with a header size: the type byte of one sample, 0xFF for none
        const char16_t *expectedName;
        uint32_t expectedMixLevels;
        uint32_t expectedVersion;
        bool macrosEmpty;
    } cases[] = {
        {"FastTracker 2", "FastTracker v2.00", false, 0, 0xFF, u"FastTracker 2 or compatible", 5, 0, true},
        {"FastTracker 2, empty instrument", "FastTracker v2.00", false, 33, 0xFF, u"FastTracker 2 or compatible", 5, 0,
         true},
        {"NUL in the song name", "FastTracker v2.00", true, 0, 0xFF, u"Zumbrel Tracker 1.10 - 1.16", 0, 0x01160000,
         false},
        {"old Zumbrel alpha", "FastTracker v 2.00", false, 245, 0xFF, u"Zumbrel Tracker 1.0 alpha", 0, 0x010000A5,
         false},
        {"old Zumbrel beta", "FastTracker v 2.00", false, 263, 0xFF, u"Zumbrel Tracker 1.0 beta", 0, 0x010000B3, false},
        {"our own file", "Quaviro 1.28.00.00", false, 0, 0xFF, u"Quaviro 1.28", 5, 0x01280000, false},
        {"our own older file", "Quaviro 1.22.07.00", false, 0, 0xFF, u"Quaviro 1.22.07.00", 4, 0x01220700, false},
        {"MilkyTracker", "MilkyTracker 1.04", false, 0, 0xFF, u"MilkyTracker 1.04", 5, 0, false},
        {"plain MilkyTracker", "MilkyTracker", false, 0, 0xFF, u"MilkyTracker", 4, 0, false},
        {"clone", "Fasttracker II clone", false, 0, 0xFF, u"Fasttracker II clone", 5, 0, true},
        {"blank", "", false, 0, 0xFF, u"Unknown", 4, 0, false},
        {"Zumbrel 1.09 loop type", "FastTracker v2.00", true, 263, 3, u"Zumbrel Tracker 1.09", 0, 0x01090000, false},
    };
    for (const Case &c : cases)
    {
        XMImage image;
        XMImage::SetText(image.header.trackerName, c.trackerName);
        if (c.nulInSongName)
            image.header.songName[15] = '\0';
        if (c.instrumentHeaderSize != 0)
        {
            XMImage::InstrumentSpec &ins = image.AddInstrument();
            // This sets the header size written to the file, which is the clue under test; 33 is
            // that of an instrument without samples.
            ins.size = c.instrumentHeaderSize;
            if (c.sampleType != 0xFF)
            {
                ins.samples.push_back(XMImage::MakeSample8({1, 2, 3, 4}));
                ins.samples.back().header.type = c.sampleType;
                // The loop gets a length so that the type byte describes a real loop inside the
                // four bytes of data.
                ins.samples.back().header.loopLength = 2;
            }
        }
        const auto song = Load(image);
        EXPECT_EQ(song->m_FormatDetails.madeWithTracker, c.expectedName) << c.what;
        EXPECT_EQ(song->m_MixLevels, c.expectedMixLevels) << c.what;
        EXPECT_EQ(song->m_LastSavedWithVersion, c.expectedVersion) << c.what;
        EXPECT_EQ(MacrosEmpty(*song), c.macrosEmpty) << c.what;
        // Files recognized as coming from this one program, picked here by the first letter of its
        // name, must load with every compatibility flag off.
        if (c.expectedVersion != 0 && c.expectedName[0] == u'Z')
        {
            EXPECT_TRUE(song->m_CompatFlags.None()) << c.what;
        }
        EXPECT_EQ(song->m_FormatDetails.formatName, u"FastTracker 2 v1.04") << c.what;
        EXPECT_EQ(song->m_FormatDetails.type, u"xm") << c.what;
        // A known version also decides the text encoding: Windows-1252 with one, CP437 without.
        EXPECT_EQ(song->m_FormatDetails.charset,
                  c.expectedVersion != 0 ? zik::Charset::Windows1252 : zik::Charset::CP437)
            << c.what;
    }
}

TEST(XMReader, TrackerQuirksSwitchCompatFlags)
{
    const PlaybackCompatFlags defaults = CSoundFile::GetDefaultCompatFlags(MOD_TYPE_XM);
    // The flags must be on by default, or the test could not show that a tracker name switches
    // them off.
    ASSERT_TRUE(defaults[51] && defaults[54] && defaults[57]);
    struct Case
    {
        const char *name;
        std::vector<std::size_t> cleared;
    } cases[] = {{"MadTracker 2.0\0", {51, 54}}, {"Skale Tracker\0", {57}}, {"MadTracker 2.01", {}}};
    for (const Case &c : cases)
    {
        XMImage image;
        // strlen stops at the NUL written in the literal, and the + 1 takes that NUL into the
        // view, so that it reaches the header behind the name. The third name begins like the
        // first but goes on where the first has its NUL, and it must clear nothing: the whole name
        // counts, not its start.
        XMImage::SetText(image.header.trackerName, std::string_view(c.name, std::strlen(c.name) + 1));
        const auto song = Load(image);
        PlaybackCompatFlags expected = defaults;
        for (std::size_t flag : c.cleared)
            expected.Reset(flag);
        EXPECT_EQ(song->m_CompatFlags, expected) << c.name;
    }
}

TEST(XMReader, SmoothRampingSettingAppliesToFastTracker2Files)
{
    // The setting is global and is read during the load, so both files are loaded before it is put
    // back. The last expectation loads once more to show that the default leaves flag 4 off.
    // Without the reset, later tests in the same process would see the setting.
    SetXMReaderSettings({true});
    const auto ft2 = Load(XMImage());
    XMImage own;
    XMImage::SetText(own.header.trackerName, "Quaviro 1.28.00.00");
    const auto ours = Load(own);
    SetXMReaderSettings({});
    EXPECT_TRUE(ft2->m_CompatFlags[4]);
    EXPECT_FALSE(ours->m_CompatFlags[4]);
    EXPECT_FALSE(Load(XMImage())->m_CompatFlags[4]);
}

TEST(XMReader, EmptyOrderList)
{
    // An empty order list becomes a single order for pattern 0 only when the file counts as one of
    // the original program. The NUL in the song name points to another writer, so the same tracker
    // name then keeps the list empty.
    struct Case
    {
        const char *tracker;
        bool nulInSongName;
        std::size_t expectedOrders;
    } cases[] = {{"FastTracker v2.00", false, 1}, {"FastTracker v2.00", true, 0}, {"Quaviro 1.28.00.00", false, 0}};
    for (const Case &c : cases)
    {
        XMImage image;
        image.orders.clear();
        XMImage::SetText(image.header.trackerName, c.tracker);
        if (c.nulInSongName)
            image.header.songName[19] = '\0';
        const auto song = Load(image);
        ASSERT_EQ(song->m_Sequences().size(), c.expectedOrders) << c.tracker;
        if (c.expectedOrders != 0)
        {
            EXPECT_EQ(song->m_Sequences()[0], 0);
        }
    }
}

TEST(XMReader, CellConversion)
{
    struct Case
    {
        const char *what;
        std::vector<uint8_t> bytes;
        PatternCell expected;
    };
    using V = VolumeCommand;
    using E = EffectCommand;
    // A first byte with bit 0x80 says which fields follow: 1 note, 2 instrument, 4 volume, 8
    // effect, 0x10 parameter. Without that bit it is the note itself and all five fields are
    // present. Notes 1 to 96 load 12 higher, so 49 becomes 61. Volume bytes 0x10 to 0x50 stand for
    // 0 to 64, so 0x38 is 40, and panning 0xC8 gives 8 * 4 = 32.
    const Case cases[] = {
        {"note off", {0x81, 97}, {Notes::KeyOff, 0, V::None, E::None, 0, 0}},
        {"note 98", {0x81, 98}, {Notes::None, 0, V::None, E::None, 0, 0}},
        {"lowest note", {0x83, 1, 2}, {13, 2, V::None, E::None, 0, 0}},
        {"highest note", {0x81, 96}, {108, 0, V::None, E::None, 0, 0}},
        {"instrument 255", {0x82, 255}, {0, 0, V::None, E::None, 0, 0}},
        {"volume 0", {0x84, 0x10}, {0, 0, V::Volume, E::None, 0, 0}},
        {"volume 64", {0x84, 0x50}, {0, 0, V::Volume, E::None, 64, 0}},
        {"volume byte 0x55", {0x84, 0x55}, {0, 0, V::None, E::None, 0, 0}},
        {"panning", {0x84, 0xC8}, {0, 0, V::Panning, E::None, 32, 0}},
        {"slide down", {0x84, 0x6F}, {0, 0, V::VolSlideDown, E::None, 15, 0}},
        {"fine up", {0x84, 0x93}, {0, 0, V::FineVolUp, E::None, 3, 0}},
        {"vibrato depth", {0x84, 0xB4}, {0, 0, V::VibratoDepth, E::None, 4, 0}},
        {"pan slide right", {0x84, 0xE2}, {0, 0, V::PanSlideRight, E::None, 2, 0}},
        {"tone portamento", {0x84, 0xFF}, {0, 0, V::TonePortamento, E::None, 15, 0}},
        {"effect 0 without parameter", {0x88, 0}, {0, 0, V::None, E::None, 0, 0}},
        {"arpeggio", {0x90, 0x37}, {0, 0, V::None, E::Arpeggio, 0, 0x37}},
        {"unpacked cell", {49, 1, 0x38, 0x0C, 0x20}, {61, 1, V::Volume, E::SetVolume, 40, 0x20}},
        {"cut short", {0x9F, 49, 1}, {61, 1, V::None, E::None, 0, 0}},
    };
    for (const Case &c : cases)
    {
        const auto song = Load(WithCells(c.bytes));
        ASSERT_TRUE(song->m_Patterns.IsValidPat(0)) << c.what;
        const Pattern &pattern = song->m_Patterns[0];
        EXPECT_EQ(pattern.GetCell(0, 0), c.expected) << c.what;
        // The data ends after the first cell; the rows it does not reach must stay empty instead
        // of making the load fail.
        EXPECT_TRUE(pattern.GetCell(1, 0).IsEmpty()) << c.what;
    }
}

TEST(XMReader, PatternsAndRows)
{
    XMImage image;
    image.header.channels = 2;
    // 0x80 alone is an empty cell. With two channels it fills channel 0, so the note that follows
    // lands on channel 1.
    image.AddPattern(0, {0x80, 0x81, 49}); // 0 rows reads as 64
    image.AddPattern(2000, {});            // more than 1024
    // Cells run on from row to row without a separator: two empty cells are row 0, then each pair
    // of an empty cell and a note is one row. The notes 50 and 51 therefore stand on channel 1 of
    // rows 1 and 2.
    image.AddPattern(3, {0x80, 0x80, 0x80, 0x81, 50, 0x80, 0x81, 51});
    const auto song = Load(image);
    ASSERT_EQ(song->m_Patterns.Size(), 3);
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 64u);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 1).note, 61);
    EXPECT_EQ(song->m_Patterns[1].GetNumRows(), 1024u);
    const Pattern &p = song->m_Patterns[2];
    EXPECT_EQ(p.GetNumRows(), 3u);
    EXPECT_EQ(p.GetCell(1, 1).note, 62);
    EXPECT_EQ(p.GetCell(2, 1).note, 63);
}

// A few kilobytes may declare thousands of 1024-row patterns on 127 channels (gigabytes of cells): the load's
// pattern allowance stops creating them, and says so.
TEST(XMReader, DeclaredPatternsAreChargedToTheLoadBudget)
{
    XMImage image;
    image.header.channels = 127;
    for (int i = 0; i < 400; i++)
        image.AddPattern(1024, {});
    const uint64_t patternBytes = uint64_t(1024) * 127 * sizeof(PatternCell);
    // The second limit is the allowance for patterns and is exactly enough for ten, so patterns 0
    // to 9 exist and 10 does not. The load itself still succeeds. The scope has to be open before
    // Load for the budget to apply.
    LoadBudget budget(LoadBudget::DefaultBytes, 10 * patternBytes);
    LoadBudget::Scope scope(budget);
    const auto song = Load(image);
    EXPECT_TRUE(song->m_Patterns.IsValidPat(9));
    EXPECT_FALSE(song->m_Patterns.IsValidPat(10));
    EXPECT_FALSE(song->m_Patterns.IsValidPat(399));
    EXPECT_TRUE(budget.WasTruncated());
}

TEST(XMReader, SamplesOfAnInstrument)
{
    XMImage image;
    XMImage::InstrumentSpec &ins = image.AddInstrument("Lead");
    ins.header.instrument.vibratoType = 1;
    ins.header.instrument.vibratoSweep = 2;
    ins.header.instrument.vibratoDepth = 3;
    ins.header.instrument.vibratoRate = 4;
    // The file's map starts at its lowest note, which loads as 13, so entry 48 turns up at index
    // 12 + 48. Its sample number counts from 0 within the instrument, while the loaded map counts
    // song samples from 1: 1 becomes 2.
    ins.header.instrument.sampleMap[48] = 1;
    ins.samples.push_back(XMImage::MakeSample8({1, 2, 3, -4}, "first"));
    XMImage::SampleSpec wide;
    wide.header.type = XMSampleHeader::SixteenBit | XMSampleHeader::Stereo;
    wide.header.length = 8;                                       // two stereo frames
    // The data holds differences, with the whole left channel before the right one. Left adds up
    // to 16 and 32, and right starts from zero again, giving 256 and 512. In memory the two
    // channels are interleaved.
    wide.data = {0x10, 0x00, 0x10, 0x00, 0x00, 0x01, 0x00, 0x01}; // left 16, 32; right 256, 512
    XMImage::SetText(wide.header.name, "second");
    ins.samples.push_back(wide);
    const auto song = Load(image);
    ASSERT_EQ(song->GetNumInstruments(), 1);
    ASSERT_EQ(song->GetNumSamples(), 2);
    const Instrument &instrument = *song->m_Instruments[1];
    EXPECT_STREQ(instrument.m_Name, "Lead");
    EXPECT_EQ(instrument.m_SampleMap[12], 1);
    EXPECT_EQ(instrument.m_SampleMap[12 + 48], 2);

    const Sample &first = song->m_Samples[1];
    ASSERT_EQ(first.m_Length, 4u);
    EXPECT_EQ(first.GetSample8()[1], 2);
    EXPECT_EQ(first.GetSample8()[3], -4);
    // The file stores vibrato once per instrument, and the reader copies it to the sample.
    EXPECT_EQ(first.m_VibratoType, 1);
    EXPECT_EQ(first.m_VibratoSweep, 2);
    EXPECT_EQ(first.m_VibratoDepth, 3);
    EXPECT_EQ(first.m_VibratoRate, 4);
    EXPECT_EQ(song->GetSampleName(1), "first");

    const Sample &second = song->m_Samples[2];
    ASSERT_EQ(second.m_Length, 2u);
    ASSERT_EQ(second.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo),
              SampleFlag::SixteenBit | SampleFlag::Stereo);
    const int16_t *frames = second.GetSample16();
    EXPECT_EQ(frames[0], 16);
    EXPECT_EQ(frames[1], 256);
    EXPECT_EQ(frames[2], 32);
    EXPECT_EQ(frames[3], 512);
    EXPECT_EQ(song->GetSampleName(2), "second");

    // Without sample data asked for, headers are read all the same.
    const auto headersOnly = Load(image.Build(), LoadFlags::Patterns);
    EXPECT_EQ(headersOnly->m_Samples[2].m_Length, 2u);
    EXPECT_FALSE(headersOnly->m_Samples[2].HasData());
}

TEST(XMReader, ADPCMSample)
{
    XMImage image;
    XMImage::SampleSpec s;
    s.header.length = 4;
    // This value in the reserved byte marks the data as packed: a table of 16 differences, then
    // two samples in each byte, low half first. From 0, the bytes 0x21 and 0x33 add 1, 2, 3 and 3,
    // which gives 1, 3, 6 and 9.
    s.header.reserved = 0xAD;
    for (int i = 0; i < 16; i++)
        s.data.push_back(uint8_t(i)); // delta table 0, 1, 2, ...
    s.data.push_back(0x21);           // +1, +2
    s.data.push_back(0x33);           // +3, +3
    image.AddInstrument().samples = {s, XMImage::MakeSample8({7})};
    const auto song = Load(image);
    ASSERT_EQ(song->GetNumSamples(), 2);
    ASSERT_EQ(song->m_Samples[1].m_Length, 4u);
    const int8_t *v = song->m_Samples[1].GetSample8();
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 3);
    EXPECT_EQ(v[3], 9);
    // The packed size puts the next sample's data in its place.
    ASSERT_EQ(song->m_Samples[2].m_Length, 1u);
    // The packed sample takes 16 + 2 = 18 bytes although its header says 4. A reader that skipped
    // only 4 would take this value from the middle of the table.
    EXPECT_EQ(song->m_Samples[2].GetSample8()[0], 7);
}

// An instrument keeps 32 of its samples; notes that play the others play nothing, rather than another
// instrument's samples, and the samples behind it stay in their places.
TEST(XMReader, InstrumentWithMoreThan32Samples)
{
    XMImage image;
    XMImage::InstrumentSpec &big = image.AddInstrument("big");
    for (int i = 0; i < 40; i++)
        big.samples.push_back(XMImage::MakeSample8({int8_t(i), int8_t(i)}));
    // Entries 31 and 32 are the two sides of the limit: 31 is the last sample kept and becomes 32,
    // while 32 and 39 name dropped samples and become 0, which plays nothing.
    big.header.instrument.sampleMap[0] = 0;
    big.header.instrument.sampleMap[1] = 31;
    big.header.instrument.sampleMap[2] = 32;
    big.header.instrument.sampleMap[3] = 39;
    image.AddInstrument("next").samples.push_back(XMImage::MakeSample8({99}));
    image.instruments[1].header.instrument.sampleMap[0] = 0;
    const auto song = Load(image);
    ASSERT_EQ(song->GetNumSamples(), 33);
    const Instrument &instrument = *song->m_Instruments[1];
    EXPECT_EQ(instrument.m_SampleMap[12], 1);
    EXPECT_EQ(instrument.m_SampleMap[13], 32);
    EXPECT_EQ(instrument.m_SampleMap[14], 0);
    EXPECT_EQ(instrument.m_SampleMap[15], 0);
    EXPECT_EQ(song->m_Samples[32].GetSample8()[0], 31);
    EXPECT_EQ(song->m_Instruments[2]->m_SampleMap[12], 33);
    ASSERT_EQ(song->m_Samples[33].m_Length, 1u);
    // The data of the eight dropped samples still lies in the file before this sample, so 99
    // arrives here only if the reader skips it.
    EXPECT_EQ(song->m_Samples[33].GetSample8()[0], 99);
    EXPECT_STREQ(song->m_Instruments[2]->m_Name, "next");
}

// When the 3999 slots are used up, later instruments take slots without data, and then those of samples
// nothing plays; whoever named those slots before names nothing now.
TEST(XMReader, SampleSlotsRunningOut)
{
    for (bool withData : {false, true})
    {
        XMImage image;
        // 126 instruments of 32 samples ask for 4032 slots. The first 124 use 3968 of them, so
        // instrument 125 finds the 31 slots from 3969 to 3999 and must look elsewhere for its last
        // sample.
        for (int i = 0; i < 126; i++)
        {
            XMImage::InstrumentSpec &ins = image.AddInstrument();
            for (int k = 0; k < 32; k++)
                ins.samples.push_back(withData ? XMImage::MakeSample8({int8_t(k)}) : XMImage::MakeSample8({}));
            // The second map entry plays the last sample of the instrument. For instrument 125
            // that is the one without a free slot, so index 13 of its loaded map shows which slot
            // it was given.
            ins.header.instrument.sampleMap[1] = 31;
        }
        const auto song = Load(image);
        EXPECT_EQ(song->GetNumSamples(), 3999) << withData;
        // Instrument 125 gets the last 31 slots, then slot 1; its samples' data comes after that choice.
        const Instrument &full = *song->m_Instruments[125];
        EXPECT_EQ(full.m_SampleMap[12], 3969) << withData;
        // Slot 1 has passed to instrument 125, so the first instrument must not play the sample
        // that is there now.
        EXPECT_EQ(song->m_Instruments[1]->m_SampleMap[12], 0) << withData;
        // Instrument 126 takes slots from 1 on that hold no data: slot 1 again when it is empty.
        ASSERT_NE(song->m_Instruments[126], nullptr);
        EXPECT_EQ(song->m_Instruments[126]->m_SampleMap[12], withData ? 2 : 1) << withData;
        // Without data, instrument 126 takes slot 1 in its turn and the entry of instrument 125 is
        // cleared. With data, slot 1 is already filled, so it stays with instrument 125 and the
        // next one starts at slot 2.
        EXPECT_EQ(full.m_SampleMap[13], withData ? 1 : 0) << withData;
        if (withData)
        {
            ASSERT_EQ(song->m_Samples[1].m_Length, 1u);
            // 31 is the value of an instrument's last sample, so slot 1 holds the new data and not
            // the 0 that the first instrument stored there.
            EXPECT_EQ(song->m_Samples[1].GetSample8()[0], 31);
        }
    }
}

TEST(XMReader, OldLayoutWithOneByteRows)
{
    XMImage image;
    image.header.version = XMFileHeader::kOneByteRowsVersion;
    image.header.channels = 1;
    image.AddPattern(32, {0x80, 0x83, 49, 1});
    XMImage::InstrumentSpec &ins = image.AddInstrument();
    // The samples have different lengths and are spread over two instruments, so data read from a
    // wrong position would give other values below.
    ins.samples = {XMImage::MakeSample8({5, 6}), XMImage::MakeSample8({-1, -2, -3})};
    image.AddInstrument().samples = {XMImage::MakeSample8({42})};
    const auto song = Load(image);
    ASSERT_TRUE(song->m_Patterns.IsValidPat(0));
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 32u);
    EXPECT_EQ(song->m_Patterns[0].GetCell(1, 0).note, 61);
    ASSERT_EQ(song->GetNumSamples(), 3);
    EXPECT_EQ(song->m_Samples[1].GetSample8()[1], 6);
    EXPECT_EQ(song->m_Samples[2].GetSample8()[2], -3);
    EXPECT_EQ(song->m_Samples[3].GetSample8()[0], 42);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"FastTracker 2 v1.02");
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"FastTracker 2 or compatible");
}

TEST(XMReader, TrailingChunks)
{
    XMImage image;
    XMImage::SetText(image.header.trackerName, "Quaviro 1.28.00.00");
    image.header.channels = 3;
    image.AddPattern(64, {});
    image.AddPattern(64, {});
    const std::string text = "Hello\rworld";
    image.AddChunk("text", std::vector<uint8_t>(text.begin(), text.end()));
    std::vector<uint8_t> midi(5000, 0);
    const std::string macro = "F0F000z";
    // Each macro takes 32 bytes, and nine of them come before SF0, which therefore starts at byte
    // 288.
    std::copy(macro.begin(), macro.end(), midi.begin() + 9 * 32); // SF0
    midi[4999] = 'x';                                             // beyond the configuration: skipped
    image.AddChunk("MIDI", midi);
    std::vector<uint8_t> patternNames(3 * 32, 0); // one name more than there are patterns
    std::copy_n("intro", 5, patternNames.begin());
    std::copy_n("verse", 5, patternNames.begin() + 32);
    image.AddChunk("PNAM", patternNames);
    // One field of 20 bytes for three channels: its last character gives way to the terminating
    // NUL, and the channels without a field keep an empty name.
    std::vector<uint8_t> channelNames(20, 'c'); // a channel name holds at most 19 characters
    image.AddChunk("CNAM", channelNames);
    const auto song = Load(image);
    EXPECT_EQ(song->m_SongMessage, text);
    EXPECT_EQ(MacroConfiguration::Text(song->m_MidiCfg.SFx[0]), macro);
    EXPECT_EQ(MacroConfiguration::Text(song->m_MidiCfg.Zxx[0]), "");
    EXPECT_EQ(song->m_Patterns[0].GetName(), "intro");
    EXPECT_EQ(song->m_Patterns[1].GetName(), "verse");
    EXPECT_EQ(std::string(song->m_ChannelSettings[0].name), std::string(19, 'c'));
    EXPECT_EQ(song->m_ChannelSettings[1].name[0], '\0');
}

// Our files before 1.22.02.02 stored the skip and stop items of the order list as patterns 254 and 255.
TEST(XMReader, OldOwnFilesConvertOrderMarkers)
{
    for (const char *tracker : {"Quaviro 1.20.00.00", "Quaviro 1.28.00.00"})
    {
        XMImage image;
        XMImage::SetText(image.header.trackerName, tracker);
        image.AddPattern(64, {});
        image.AddPattern(64, {});
        image.orders = {0, 254, 1, 255, 0};
        const auto song = Load(image);
        const std::vector<PATTERNINDEX> orders(song->m_Sequences().begin(), song->m_Sequences().end());
        // Character 11 is the last digit of the minor version, '0' for 1.20 and '8' for 1.28. In
        // the older file 254 is dropped and 255 becomes the stop marker, so five entries turn into
        // four; the newer file keeps both numbers as patterns.
        const std::vector<PATTERNINDEX> expected = tracker[11] == '0' ? std::vector<PATTERNINDEX>{0, 1, kOrderStop, 0}
                                                                      : std::vector<PATTERNINDEX>{0, 254, 1, 255, 0};
        EXPECT_EQ(orders, expected) << tracker;
    }
}

// Every prefix of a complete file loads without reading past its end.
TEST(XMReader, TruncatedFilesStillLoad)
{
    for (uint16_t version : {XMFileHeader::kVersion, XMFileHeader::kOneByteRowsVersion})
    {
        XMImage image;
        image.header.version = version;
        image.header.channels = 2;
        image.header.headerSize = 20 + 1;
        // Keeps Build from replacing the header size set above, which covers 20 bytes of fields
        // and a single order. The smallest size in the loop below relies on this.
        image.keepHeaderSize = true;
        // The row holds an empty cell, a packed cell and an unpacked one, so some cuts fall inside
        // each of the two longer kinds.
        image.AddPattern(4, {0x80, 0x83, 49, 1, 49, 2, 0x0C, 0x20, 0x10});
        XMImage::InstrumentSpec &ins = image.AddInstrument("one");
        ins.samples = {XMImage::MakeSample8({1, 2, 3}), XMImage::MakeSample8({4, 5})};
        XMImage::SetText(image.header.trackerName, "Quaviro 1.28.00.00");
        image.AddChunk("text", {'h', 'i'});
        const std::vector<uint8_t> full = image.Build();
        // One song takes all the loads in turn, so a shorter file's remains must not disturb the
        // next load. After the loop it holds the complete file, which the last two expectations
        // check.
        CSoundFile song;
        // The shortest prefix has the 80-byte header, one order and four bytes for each of the
        // declared pattern and instrument. Anything shorter is refused, as the probe test shows.
        for (std::size_t size = 80 + 1 + 4 * 2; size <= full.size(); size++)
        {
            // A copy of exactly that size, so that ASan sees any read beyond it.
            const std::vector<uint8_t> bytes(full.begin(), full.begin() + size);
            zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
            ASSERT_TRUE(song.ReadXM(file, LoadFlags::Complete)) << size;
            // The longest sample has three frames, and a cut must not make any sample longer than
            // its header said.
            for (SAMPLEINDEX smp = 1; smp <= song.GetNumSamples(); smp++)
                EXPECT_LE(song.m_Samples[smp].m_Length, 3u) << size;
        }
        EXPECT_EQ(song.m_SongMessage, "hi");
        EXPECT_EQ(song.m_Samples[2].GetSample8()[1], 5);
    }
}
