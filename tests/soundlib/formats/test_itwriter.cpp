// The IT and native writer: the header it writes, the limits it keeps, what a compatibility export leaves out.

#include "tests/soundlib/formats/test_itreader_fixture.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/formats/ITRecords.h"
#include "soundlib/formats/ITWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace
{

// Saves into memory and returns what the stream holds; the path is merely an argument to SaveIT.
// EXPECT_TRUE does not end the test, so after a failed save the callers go on with whatever bytes
// were written.
std::vector<uint8_t> Save(CSoundFile &song, bool compatibilityExport = false)
{
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    EXPECT_TRUE(song.SaveIT(stream, zik::FilePath(u"/tmp/song.it"), compatibilityExport));
    const std::string text = stream.str();
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Copies the fixed-size head into a raw buffer, because Parse works on file bytes. Nothing checks
// the length here: bytes must hold at least ITFileHeader::Size.
ITFileHeader HeaderOf(const std::vector<uint8_t> &bytes)
{
    uint8_t raw[ITFileHeader::Size];
    std::memcpy(raw, bytes.data(), sizeof(raw));
    ITFileHeader h;
    h.Parse(raw);
    return h;
}

// Uses memcpy since offsets in the file need not be aligned for a uint32_t. The value comes out in
// the host's byte order, which matches the file on little-endian hosts. The caller has to keep at
// + 4 within the vector.
uint32_t Word(const std::vector<uint8_t> &bytes, std::size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Searches the whole file instead of walking its blocks, so a tag counts wherever its characters
// occur, in song texts and sample data as well.
bool Contains(const std::vector<uint8_t> &bytes, const char *text)
{
    const std::size_t n = std::strlen(text);
    return std::search(bytes.begin(), bytes.end(), text, text + n) != bytes.end();
}

std::unique_ptr<CSoundFile> NewSong(MODTYPE type, CHANNELINDEX channels = 4)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(type);
    song->m_NumChannels = channels;
    return song;
}

// One byte for each order follows the head, then come 4-byte offsets for instruments, samples and
// patterns, in that order. With ordNum 4 and neither instruments nor samples, pattern 1 has its
// offset at Size + 4 + 4. The header must be that of the same saved file.
std::size_t PatternPointerAt(const ITFileHeader &h, PATTERNINDEX pat)
{
    return ITFileHeader::Size + h.ordNum + 4 * (std::size_t(h.insNum) + h.smpNum + pat);
}

} // namespace

TEST(ITWriter, OrderAndPatternCounts)
{
    auto song = NewSong(MOD_TYPE_IT);
    for (PATTERNINDEX pat = 0; pat < 3; pat++)
        song->m_Patterns.CreateAt(pat, 32);
    // Slots 3 to 5 exist but hold no pattern. The count of 3 expected below shows that such slots
    // at the end are not written.
    song->m_Patterns.SetSize(6);
    song->m_Sequences().assign({0, 1, 2});
    const std::vector<uint8_t> bytes = Save(*song);
    const ITFileHeader h = HeaderOf(bytes);
    // Three orders and the closing 255 make 4.
    EXPECT_EQ(h.ordNum, 4);
    EXPECT_EQ(bytes[ITFileHeader::Size + 2], 2);
    EXPECT_EQ(bytes[ITFileHeader::Size + 3], 255);
    EXPECT_EQ(h.patNum, 3);

    // 300 orders are too many for the file: 257 are written, which is 256 and an end marker. An
    // empty sequence still yields 2 order bytes.
    song->m_Sequences().assign(300, 0);
    EXPECT_EQ(HeaderOf(Save(*song)).ordNum, 257);
    song->m_Sequences().clear();
    EXPECT_EQ(HeaderOf(Save(*song)).ordNum, 2);
}

TEST(ITWriter, HeaderOfEachForm)
{
    auto song = NewSong(MOD_TYPE_IT);
    song->m_DefaultTempo = 3000000; // 300 BPM
    song->m_DefaultGlobalVolume = 256;
    song->m_ChannelSettings[1].flags = ChannelSettings::FlagMute;
    song->m_ChannelSettings[2].flags = ChannelSettings::FlagSurround;
    song->m_ChannelSettings[3].panning = 256;
    ITFileHeader h = HeaderOf(Save(*song));
    EXPECT_EQ(h.magic, ITFileHeader::MagicIMPM);
    EXPECT_EQ(h.cwtv, 0x5130);
    EXPECT_EQ(h.cmwt, 0x0214);
    EXPECT_EQ(h.reserved, ITFileHeader::OwnTag);
    // The header has one byte for the tempo, so 300 BPM is held to 255. The global volume is
    // halved, 256 to 128.
    EXPECT_EQ(h.tempo, 255);
    EXPECT_EQ(h.globalVolume, 128);
    EXPECT_EQ(h.special & (ITFileHeader::EditHistory | ITFileHeader::RowHighlights), 6);
    EXPECT_EQ(h.channelPan[0], 32);
    // Panning is stored as a quarter of the song's value, so 256 gives 64 and the centre gives 32.
    // Mute adds the top bit and keeps the position, whereas surround replaces the position with
    // 100.
    EXPECT_EQ(h.channelPan[1], 0x80 | 32);
    EXPECT_EQ(h.channelPan[2], 100);
    EXPECT_EQ(h.channelPan[3], 64);
    EXPECT_EQ(h.channelPan[4], 0xA0); // beyond the song's channels

    EXPECT_EQ(HeaderOf(Save(*song, true)).reserved, 0u);

    ITWriterSettings settings = GetITWriterSettings();
    settings.saveChannelMuteStatus = false;
    SetITWriterSettings(settings);
    EXPECT_EQ(HeaderOf(Save(*song)).channelPan[1], 32);
    // The settings belong to the program and not to the song, so the defaults go back in for the
    // tests that follow. EXPECT does not leave the test early, so this line is reached even when
    // the check above fails.
    SetITWriterSettings(ITWriterSettings{});

    auto native = NewSong(MOD_TYPE_NATIVE);
    h = HeaderOf(Save(*native));
    EXPECT_EQ(h.magic, ITFileHeader::MagicIMPM);
    EXPECT_EQ(h.cwtv, 0x0891);
    EXPECT_EQ(h.cmwt, 0x0888);
}

TEST(ITWriter, EmptyDefaultPatternsAreLeftOut)
{
    auto song = NewSong(MOD_TYPE_IT);
    // Pattern 0 has 64 rows and just a bare volume value, pattern 1 is empty but shorter, pattern
    // 2 has a note. Only the first may be dropped: an offset of 0 stands for an empty 64-row
    // pattern, so the 32 rows of pattern 1 would be lost.
    song->m_Patterns.CreateAt(0, 64);
    song->m_Patterns.CreateAt(1, 32);
    song->m_Patterns.CreateAt(2, 64);
    song->m_Patterns[0].GetCell(5, 1).vol = 33; // a value without a volume command
    song->m_Patterns[2].GetCell(5, 1).note = 40;
    song->m_Sequences().assign({0, 1, 2});
    const std::vector<uint8_t> bytes = Save(*song);
    const ITFileHeader h = HeaderOf(bytes);
    EXPECT_EQ(Word(bytes, PatternPointerAt(h, 0)), 0u);
    EXPECT_NE(Word(bytes, PatternPointerAt(h, 1)), 0u);
    EXPECT_NE(Word(bytes, PatternPointerAt(h, 2)), 0u);
}

TEST(ITWriter, VibratoSpeedInTheVolumeColumn)
{
    auto song = NewSong(MOD_TYPE_IT);
    song->m_Patterns.CreateAt(0, 4);
    song->m_Sequences().assign({0});
    PatternCell &alone = song->m_Patterns[0].GetCell(0, 0);
    alone.volcmd = VolumeCommand::VibratoSpeed;
    alone.vol = 5;
    PatternCell &withEffect = song->m_Patterns[0].GetCell(1, 0);
    withEffect.volcmd = VolumeCommand::VibratoSpeed;
    withEffect.vol = 5;
    withEffect.command = EffectCommand::SetSpeed;
    withEffect.param = 3;
    auto loaded = ReadITBytes(Save(*song));
    // The effect column was free, so the speed moves there as a Vibrato effect, with 5 in the
    // upper digit: 0x50.
    const PatternCell &first = loaded->m_Patterns[0].GetCell(0, 0);
    EXPECT_EQ(first.volcmd, VolumeCommand::None);
    EXPECT_EQ(first.command, EffectCommand::Vibrato);
    EXPECT_EQ(first.param, 0x50);
    // Here SetSpeed occupies the effect column and is kept. The volume column falls back to a
    // vibrato depth of 0, and the speed of 5 is given up.
    const PatternCell &second = loaded->m_Patterns[0].GetCell(1, 0);
    EXPECT_EQ(second.volcmd, VolumeCommand::VibratoDepth);
    EXPECT_EQ(second.vol, 0);
    EXPECT_EQ(second.command, EffectCommand::SetSpeed);
}

TEST(ITWriter, CompatibilityExportKeepsToImpulseTracker)
{
    // 70 channels exceed the 64 that an exported file may have. The notes at 63 and 69 lie on
    // either side of that limit, 63 being the last index kept.
    auto song = NewSong(MOD_TYPE_IT, 70);
    song->m_Patterns.CreateAt(0, 64);
    song->m_Patterns[0].SetName("Intro");
    song->m_Patterns[0].GetCell(0, 63).note = 50;
    song->m_Patterns[0].GetCell(0, 69).note = 50; // beyond what Impulse Tracker has
    PatternCell &offset = song->m_Patterns[0].GetCell(1, 0);
    offset.volcmd = VolumeCommand::Offset;
    offset.vol = 3;
    song->m_Sequences().assign({0});
    std::strcpy(song->m_ChannelSettings[0].name, "Drums");
    song->m_MixPlugins[0].info.pluginId1 = 0x12345678;
    song->m_MixPlugins[0].info.pluginId2 = 0x9ABCDEF0;
    Instrument *instrument = song->CreateInstrumentSlot(1, 1);
    instrument->m_MixPlugin = 1;
    instrument->m_VolumeRamping = 42; // needs the instrument extension block

    // The full save has to contain each block first; otherwise its absence from the export would
    // prove nothing.
    const std::vector<uint8_t> full = Save(*song);
    for (const char *block : {"PNAM", "CNAM", "FX00", "XKIZ", "SKIZ"})
        EXPECT_TRUE(Contains(full, block)) << block;

    const std::vector<uint8_t> exported = Save(*song, true);
    for (const char *block : {"PNAM", "CNAM", "FX00", "XKIZ", "SKIZ", "QVRO"})
        EXPECT_FALSE(Contains(exported, block)) << block;
    const ITFileHeader h = HeaderOf(exported);
    ITInstrumentHeader record;
    // Instrument offsets come straight after the orders, so the first word there leads to the
    // record of instrument 1.
    std::memcpy(&record, exported.data() + Word(exported, ITFileHeader::Size + h.ordNum), sizeof(record));
    EXPECT_EQ(record.mch, 0); // no plug-in in the MIDI channel byte

    auto loaded = ReadITBytes(exported);
    EXPECT_EQ(loaded->GetNumChannels(), 64);
    EXPECT_EQ(loaded->m_Patterns[0].GetCell(1, 0).volcmd, VolumeCommand::None);
    EXPECT_EQ(loaded->m_FormatDetails.madeWithTracker, u"Quaviro 1.30 (compatibility export)");
}

TEST(ITWriter, SamplesAreCompressedInNativeFilesOnly)
{
    for (const MODTYPE type : {MOD_TYPE_IT, MOD_TYPE_NATIVE})
    {
        auto song = NewSong(type);
        song->m_NumSamples = 1;
        Sample &sample = song->m_Samples[1];
        sample.m_Length = 100;
        ASSERT_NE(sample.AllocateData(), 0u);
        // The cast wraps: i = 43 gives 129, stored as -127. The data thus has both signs and
        // sudden jumps, and the packed form must bring all of it back exactly.
        for (uint32_t i = 0; i < 100; i++)
            sample.GetSample8()[i] = int8_t(i * 3);
        const std::vector<uint8_t> bytes = Save(*song);
        const ITFileHeader h = HeaderOf(bytes);
        ITSampleHeader header;
        // This song has no instruments, so the sample offsets directly follow the orders. With
        // insNum above 0 the same position would hold an instrument offset.
        std::memcpy(&header, bytes.data() + Word(bytes, ITFileHeader::Size + h.ordNum), sizeof(header));
        EXPECT_EQ((header.flags & ITSampleHeader::SampleCompressed) != 0, type == MOD_TYPE_NATIVE);

        auto loaded = ReadITBytes(bytes);
        ASSERT_EQ(loaded->m_Samples[1].m_Length, 100u);
        EXPECT_EQ(std::memcmp(loaded->m_Samples[1].GetSample8(), sample.GetSample8(), 100), 0);
    }
}

TEST(ITWriter, NoteMapAbove255NeedsTheLongInstrumentRecord)
{
    auto song = NewSong(MOD_TYPE_NATIVE);
    song->m_NumSamples = 300;
    Instrument *instrument = song->CreateInstrumentSlot(1, 1);
    // 300 is 256 + 44, so a map of single bytes would bring back 44. The check after loading tells
    // the two apart.
    instrument->m_SampleMap[60] = 300;
    const std::vector<uint8_t> bytes = Save(*song);
    const ITFileHeader h = HeaderOf(bytes);
    const uint32_t first = Word(bytes, ITFileHeader::Size + h.ordNum);
    EXPECT_EQ(std::memcmp(bytes.data() + first + 550, "XKIZ", 4), 0);
    auto loaded = ReadITBytes(bytes);
    ASSERT_NE(loaded->m_Instruments[1], nullptr);
    EXPECT_EQ(loaded->m_Instruments[1]->m_SampleMap[60], 300);
}

TEST(ITWriter, ExternalSamplesAreStoredByRelativePathInNativeFiles)
{
    for (const MODTYPE type : {MOD_TYPE_NATIVE, MOD_TYPE_IT})
    {
        auto song = NewSong(type);
        song->m_NumSamples = 1;
        Sample &sample = song->m_Samples[1];
        sample.m_Length = 10;
        ASSERT_NE(sample.AllocateData(), 0u);
        sample.m_Flags |= SampleFlag::External;
        song->SetExternalSamplePath(1, u"/music/project/sounds/kick.wav");
        // Save() would not do here, because the relative path depends on the song's own folder.
        // Seen from /music/project the sample lies in sounds, which is stored as
        // .\sounds\kick.wav, with backslashes.
        std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(song->SaveIT(stream, zik::FilePath(u"/music/project/song.zikm")));
        const std::string text = stream.str();
        auto loaded = ReadITBytes(std::vector<uint8_t>(text.begin(), text.end()));
        if (type == MOD_TYPE_NATIVE)
        {
            EXPECT_TRUE(loaded->m_Samples[1].m_Flags & SampleFlag::External);
            // ReadITBytes gets bytes and no path, so the relative path is expected back just as it
            // was stored.
            EXPECT_EQ(loaded->GetExternalSamplePath(1), u".\\sounds\\kick.wav");
        }
        else
        {
            // Other trackers know no external samples: the data goes into the file.
            EXPECT_FALSE(loaded->m_Samples[1].m_Flags & SampleFlag::External);
            EXPECT_EQ(loaded->m_Samples[1].m_Length, 10u);
        }
    }
}

namespace
{

// Joins both interfaces in one object, so that the song's document can also tell when it was
// opened. Only the opening time carries data; the other overrides do nothing.
struct OpenedDocument final : ISongDocument, IDocumentOpenTime
{
    std::time_t opened = 0;
    bool PrepareSampleUndo(uint16_t, int, const char *, uint32_t, uint32_t) override { return true; }
    void ClearSampleRedo(uint16_t) override {}
    void RemoveFromRecordGroups(uint16_t) override {}
    void AddToLog(int, const zik::ustring &) override {}
    std::time_t GetOpenedTime() const override { return opened; }
};

} // namespace

TEST(ITWriter, EditHistoryGetsTheCurrentSession)
{
    auto song = NewSong(MOD_TYPE_IT);
    FileHistory earlier;
    earlier.openTime = 5000; // an entry without a date
    song->m_FileHistory.push_back(earlier);
    OpenedDocument document;
    document.opened = std::time(nullptr) - 100;
    song->m_Document = &document;
    auto loaded = ReadITBytes(Save(*song));
    // The song holds a raw pointer to a local object that is destroyed before the song is, so the
    // pointer is cleared here. This also sets up the last check, which saves without a document.
    song->m_Document = nullptr;
    ASSERT_EQ(loaded->m_FileHistory.size(), 2u);
    EXPECT_EQ(loaded->m_FileHistory[0].openTime, 5000u);
    EXPECT_EQ(loaded->m_FileHistory[0].loadDate.tm_mday, 0);
    const FileHistory &session = loaded->m_FileHistory[1];
    // Open time is counted in ticks of 18.2 a second, so 100 seconds are 1820. The tolerance of 5
    // seconds, or 91 ticks, allows for a slow run and for clocks that count whole seconds.
    EXPECT_NEAR(double(session.openTime), 100 * 18.2, 18.2 * 5);
    std::tm expected{};
    // The session's date is stored as local time, so the expected one is converted the same way.
    localtime_r(&document.opened, &expected);
    EXPECT_EQ(session.loadDate.tm_year, expected.tm_year);
    EXPECT_EQ(session.loadDate.tm_mday, expected.tm_mday);
    EXPECT_EQ(session.loadDate.tm_min, expected.tm_min);

    // Without a document there is no session to add.
    EXPECT_EQ(ReadITBytes(Save(*song))->m_FileHistory.size(), 1u);
}

TEST(ITWriter, MidiMacrosAreEmbeddedWhenChanged)
{
    auto song = NewSong(MOD_TYPE_IT);
    // An untouched configuration is not embedded. The two edits below, one to a fixed and one to a
    // parametered macro, are what makes the writer set both flags.
    EXPECT_FALSE(HeaderOf(Save(*song)).flags & ITFileHeader::ReqEmbeddedMidi);

    MacroConfiguration::SetText(song->m_MidiCfg.Zxx[5], "F0F001FF");
    MacroConfiguration::SetText(song->m_MidiCfg.SFx[3], "C0z");
    const std::vector<uint8_t> bytes = Save(*song);
    const ITFileHeader h = HeaderOf(bytes);
    EXPECT_TRUE(h.flags & ITFileHeader::ReqEmbeddedMidi);
    EXPECT_TRUE(h.special & ITFileHeader::EmbeddedMidiConfig);
    EXPECT_TRUE(ReadITBytes(bytes)->m_MidiCfg == song->m_MidiCfg);

    // Files of trackers before 2.14 had no parametered and fixed macros.
    std::vector<uint8_t> old = bytes;
    // Bytes 40 and 41 hold the cwtv word, low byte first, so the file now claims 0x0213. The macro
    // block itself is still there: the empty Zxx text shows the reader passing it over, while the
    // global macros are still taken.
    old[40] = 0x13;
    old[41] = 0x02;
    auto loaded = ReadITBytes(old);
    EXPECT_EQ(MacroConfiguration::Text(loaded->m_MidiCfg.Zxx[5]), "");
    EXPECT_EQ(MacroConfiguration::Text(loaded->m_MidiCfg.global[0]),
              MacroConfiguration::Text(song->m_MidiCfg.global[0]));
}

TEST(ITWriter, CompatibilityExportOfANativeSongIsPlainIT)
{
    auto song = NewSong(MOD_TYPE_NATIVE);
    song->m_Patterns.CreateAt(0, 8);
    song->m_Patterns[0].GetCell(0, 0).note = Notes::Fade;
    song->m_Sequences().assign({0});
    // The export flag outranks the song's type. The 0x0891 that a native save gets gives way to a
    // mark in the 0x5000 range, and the file loads as MOD_TYPE_IT.
    const std::vector<uint8_t> bytes = Save(*song, true);
    const ITFileHeader h = HeaderOf(bytes);
    EXPECT_EQ(h.cwtv & 0xF000, 0x5000);
    EXPECT_EQ(h.reserved, 0u);
    EXPECT_FALSE(Contains(bytes, "228"));
    auto loaded = ReadITBytes(bytes);
    EXPECT_EQ(loaded->GetType(), MOD_TYPE_IT);
    EXPECT_EQ(loaded->m_Patterns[0].GetCell(0, 0).note, Notes::Fade);
}
