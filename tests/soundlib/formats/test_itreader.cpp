// The IT and native reader on small files made in the tests.

#include "tests/soundlib/formats/test_itreader_fixture.h"

#include "soundlib/model/Pattern.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{

// The stream marker test searches the gathered texts. The song holds only a pointer to the log, so
// the log has to outlive it.
struct CapturingLog final : ILog
{
    std::vector<std::pair<int, zik::ustring>> messages;
    void AddToLog(int level, const zik::ustring &text) override { messages.emplace_back(level, text); }
};

// One cell in channel 0, row 0: a note byte, an instrument, a volume byte and an effect.
std::vector<uint8_t> OneCell(uint8_t note)
{
    // 0x81 is channel 0 with a mask byte following, mask 0x01 announces a note alone, and the
    // final 0 ends the row. No instrument, volume or effect is stored.
    return {0x81, 0x01, note, 0};
}

// A native file by its magic; without a version beyond 0x889 no serialisation stream is looked for.
ITTestFile NativeFile()
{
    ITTestFile file;
    file.header.magic = ITFileHeader::MagicNative;
    file.header.cwtv = 0x0214;
    // Makes the last word of the file 0 instead of whatever the packed pattern data happens to end
    // with.
    file.tail = {0, 0, 0, 0};
    return file;
}

} // namespace

// Puts out-of-range and special values into one header. They sit in separate fields, so each
// expectation below can be traced to a single assignment.
TEST(ITReader, HeaderValues)
{
    ITTestFile file;
    file.header.tempo = 20;
    file.header.globalVolume = 200;
    file.header.mixVolume = 200;
    file.header.speed = 0;
    // The high bit mutes and the rest is the position: 0xA0 is mute plus 32, which becomes 128 on
    // the song's scale of 256. 0x64 means surround. 0xFF leaves the channel at its defaults,
    // without the mute flag its high bit would suggest. 0x10 is 16 and becomes 64.
    file.header.channelPan[0] = 0xA0;
    file.header.channelPan[1] = 0x64;
    file.header.channelPan[2] = 0xFF;
    file.header.channelPan[3] = 0x10;
    file.header.channelVolume[3] = 99;
    file.header.flags = ITFileHeader::LinearSlides | ITFileHeader::CompatGxx;
    // The length 12 is given because the text holds zeros. Those three turn into spaces, so with
    // the real space four stand between the words.
    std::memcpy(file.header.songName.data(), "Song\0\0\0 name", 12);
    auto song = ReadITBytes(file.Bytes());

    EXPECT_EQ(song->GetType(), MOD_TYPE_IT);
    // Tempo 20 is raised to 31, held in units of 1/10000. The project reader stops at 32 for the
    // same input.
    EXPECT_EQ(song->m_DefaultTempo, 310000u);
    // The file's scale ends at 128 and the song's at 256, so 200 arrives as full volume. The mix
    // volume keeps the file's scale and stops at 128.
    EXPECT_EQ(song->m_DefaultGlobalVolume, 256u);
    EXPECT_EQ(song->m_SamplePreAmp, 128u);
    EXPECT_EQ(song->m_DefaultSpeed, 6u); // a speed byte of 0 keeps the default
    // The old effects bit is part of the mask so that the comparison also proves it was not set.
    EXPECT_EQ(song->m_SongFlags & (SongFlag::LinearSlides | SongFlag::ITCompatGxx | SongFlag::ITOldEffects),
              SongFlag::LinearSlides | SongFlag::ITCompatGxx);
    EXPECT_EQ(song->m_SongName, "Song    name");

    const auto &channels = song->m_ChannelSettings;
    EXPECT_EQ(channels[0].flags, ChannelSettings::FlagMute);
    EXPECT_EQ(channels[0].panning, 128);
    EXPECT_EQ(channels[1].flags, ChannelSettings::FlagSurround);
    EXPECT_EQ(channels[2].panning, ChannelSettings{}.panning);
    EXPECT_EQ(channels[2].flags, 0u);
    EXPECT_EQ(channels[3].panning, 64);
    EXPECT_EQ(channels[3].volume, 64);
    EXPECT_EQ(song->m_FormatDetails.type, u"it");
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Impulse Tracker 2.14");
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Impulse Tracker 2.14");
    EXPECT_EQ(song->m_FormatDetails.charset, zik::Charset::CP437);
}

TEST(ITReader, ProbeRejectsWhatIsNotIT)
{
    ITTestFile file;
    bool ok = false;
    const std::vector<uint8_t> good = file.Bytes();
    // The untouched file has to pass first; only then do the refusals below say something about
    // the one change made in each copy.
    ReadITBytes(good, LoadFlags::ProbeOnly, &ok);
    EXPECT_TRUE(ok);

    std::vector<uint8_t> badMagic = good;
    badMagic[0] = 'X';
    ReadITBytes(badMagic, LoadFlags::ProbeOnly, &ok);
    EXPECT_FALSE(ok);

    std::vector<uint8_t> tooManyInstruments = good;
    // The instrument count is stored low byte first, right after the order count at 32.
    tooManyInstruments[34] = 0x00;
    tooManyInstruments[35] = 0x01; // 256
    ReadITBytes(tooManyInstruments, LoadFlags::ProbeOnly, &ok);
    EXPECT_FALSE(ok);

    // The order and parapointer lists must be there.
    std::vector<uint8_t> cut(good.begin(), good.begin() + ITFileHeader::Size + 1);
    // One of the two order bytes is left, and the list is therefore incomplete.
    ReadITBytes(cut, LoadFlags::ProbeOnly, &ok);
    EXPECT_FALSE(ok);
    // 100 bytes do not even hold the 192-byte header, and a complete load has to refuse that too.
    ReadITBytes(std::vector<uint8_t>(good.begin(), good.begin() + 100), LoadFlags::Complete, &ok);
    EXPECT_FALSE(ok);
}

TEST(ITReader, ProbeLeavesTheSongAlone)
{
    ITTestFile file;
    auto song = std::make_unique<CSoundFile>();
    // A type and a tempo that the IT reader would replace in a real load, so any write during the
    // probe shows.
    song->InitializeForType(MOD_TYPE_XM);
    song->m_DefaultTempo = 1234;
    const std::vector<uint8_t> bytes = file.Bytes();
    zik::FileCursor cursor(bytes.data(), bytes.data() + bytes.size());
    EXPECT_TRUE(song->ReadIT(cursor, LoadFlags::ProbeOnly));
    EXPECT_EQ(song->GetType(), MOD_TYPE_XM);
    EXPECT_EQ(song->m_DefaultTempo, 1234u);
}

TEST(ITReader, NoteValues)
{
    struct Case
    {
        bool native;
        uint8_t stored;
        uint8_t note;
    };
    // IT counts notes from 0 and the song from 1, so 119 becomes 120. 0xFD is an empty cell, 0xFE
    // a cut, 0xFF key off, and the other values tried above 119 become a fade. In a native file
    // 0x7B gets the usual one added and gives 0x7C, while 0xFD stays 253.
    const Case cases[] = {
        {false, 0xFD, Notes::None},
        {false, 0x7B, Notes::Fade},
        {false, 0, 1},
        {false, 119, 120},
        {false, 0xFE, Notes::NoteCut},
        {false, 0xFF, Notes::KeyOff},
        {false, 0xF6, Notes::Fade},
        {true, 0xFD, 253},
        {true, 0x7B, 0x7C},
    };
    for (const Case &c : cases)
    {
        ITTestFile file = c.native ? NativeFile() : ITTestFile();
        file.AddPattern(OneCell(c.stored));
        auto song = ReadITBytes(file.Bytes());
        // ASSERT, since the next line would otherwise index a pattern that is not there.
        ASSERT_TRUE(song->m_Patterns.HasPattern(0));
        EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, c.note) << int(c.stored) << " native " << c.native;
        EXPECT_EQ(song->GetType(), c.native ? MOD_TYPE_NATIVE : MOD_TYPE_IT);
    }
}

TEST(ITReader, VolumeColumn)
{
    struct Case
    {
        uint8_t stored;
        VolumeCommand command;
        uint8_t value;
    };
    // One byte holds command and value. Most commands have ten values counted from the start of
    // their range: 84 lies in 75 to 84 and gives 9. Volume takes 0 to 64 and panning 128 to 192.
    // The values 125, 215 and 233 lie outside the ranges and leave the column empty.
    const Case cases[] = {
        {0, VolumeCommand::Volume, 0},         {64, VolumeCommand::Volume, 64},
        {65, VolumeCommand::FineVolUp, 0},     {84, VolumeCommand::FineVolDown, 9},
        {85, VolumeCommand::VolSlideUp, 0},    {104, VolumeCommand::VolSlideDown, 9},
        {105, VolumeCommand::PortaDown, 0},    {124, VolumeCommand::PortaUp, 9},
        {125, VolumeCommand::None, 0},         {128, VolumeCommand::Panning, 0},
        {192, VolumeCommand::Panning, 64},     {193, VolumeCommand::TonePortamento, 0},
        {212, VolumeCommand::VibratoDepth, 9}, {215, VolumeCommand::None, 0},
        {223, VolumeCommand::Offset, 0},       {232, VolumeCommand::Offset, 9},
        {233, VolumeCommand::None, 0},
    };
    for (const Case &c : cases)
    {
        ITTestFile file;
        // Mask 0x04 announces a volume byte alone.
        file.AddPattern({0x81, 0x04, c.stored, 0});
        auto song = ReadITBytes(file.Bytes());
        const PatternCell &cell = song->m_Patterns[0].GetCell(0, 0);
        EXPECT_EQ(cell.volcmd, c.command) << int(c.stored);
        EXPECT_EQ(cell.vol, c.value) << int(c.stored);
    }
}

TEST(ITReader, RepeatedValuesAndChannelCount)
{
    ITTestFile file;
    // Row 0: channel 3 with note C-5, instrument 2, effect A06 (speed); row 1: the same channel repeats all of it
    // through mask bits 0x10, 0x20 and 0x80; row 2: channel 70 with a note.
    file.AddPattern({0x84, 0x0B, 60, 2, 1, 6, 0, 0x84, 0xB0, 0, 0xC7, 0x01, 10, 0});
    auto song = ReadITBytes(file.Bytes());
    // 0xC7 without its high bit is 71, counted from 1, so index 70. The header has only 64 channel
    // entries, which means the count has to come from the pattern data.
    EXPECT_EQ(song->GetNumChannels(), 71);
    const Pattern &pattern = song->m_Patterns[0];
    for (uint32_t row = 0; row < 2; row++)
    {
        const PatternCell &cell = pattern.GetCell(row, 3);
        // The stored 60 plus one, in the second row as well: the repeat must yield the converted
        // note without adding one again.
        EXPECT_EQ(cell.note, 61);
        EXPECT_EQ(cell.instr, 2);
        EXPECT_EQ(cell.command, EffectCommand::SetSpeed);
        EXPECT_EQ(cell.param, 6);
    }
    EXPECT_EQ(pattern.GetCell(2, 70).note, 11);
}

TEST(ITReader, ShortPackedDataKeepsWhatWasRead)
{
    ITTestFile file;
    // The mask asks for note, instrument, volume and effect, but the data ends after the note.
    file.AddPattern({0x81, 0x0F, 30});
    auto song = ReadITBytes(file.Bytes());
    // The note that was complete survives, and the missing bytes do not cost the pattern.
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 31);
}

TEST(ITReader, WithoutPatternsTheNamesGiveTheChannels)
{
    ITTestFile file;
    ITTestFile::PutText(file.blocks, "CNAM");
    // The block length is in bytes: three names of 20 each.
    ITTestFile::Put32(file.blocks, 3 * 20);
    file.blocks.resize(file.blocks.size() + 60, 'n');
    // A cell on channel 70. Patterns are not requested below, so it must not raise the count from
    // 3 to 71.
    file.AddPattern({0xC7, 0x01, 10, 0});
    auto song = ReadITBytes(file.Bytes(), LoadFlags::Samples);
    EXPECT_EQ(song->m_Patterns.Size(), 0);
    EXPECT_EQ(song->GetNumChannels(), 3);
    // Only 19 characters are compared, as the twentieth place is needed for the terminator.
    EXPECT_EQ(std::string(song->m_ChannelSettings[2].name, 19), std::string(19, 'n'));
}

TEST(ITReader, NativeStreamMarkerDecidesTheType)
{
    struct Case
    {
        uint16_t cwtv;
        MODTYPE type;
        bool message;
    };
    // The same file with three versions: at 0x0888 the marker is ignored, at 0x0890 it makes the
    // file native, and at 0x0892 the song also logs that a more recent version wrote it.
    const Case cases[] = {
        {0x0888, MOD_TYPE_IT, false},
        {0x0890, MOD_TYPE_NATIVE, false},
        {0x0892, MOD_TYPE_NATIVE, true},
    };
    for (const Case &c : cases)
    {
        ITTestFile file;
        file.header.cwtv = c.cwtv;
        file.blocks.resize(0x100, 0);
        // The file's last word points at "228" just after the header and lists.
        const std::vector<uint8_t> plain = file.Bytes();
        // The size is taken while the tail is still empty, so it is the position at which the tail
        // will begin. The marker goes there and its own position into the last word. Filling the
        // tail earlier would make the offset wrong.
        const auto offset = static_cast<uint32_t>(plain.size());
        ITTestFile::PutText(file.tail, "228");
        file.tail.push_back(0x04);
        ITTestFile::Put32(file.tail, offset);
        CapturingLog log;
        auto song = std::make_unique<CSoundFile>();
        // The log must be attached before reading, which ReadITBytes offers no way to do.
        song->m_CustomLog = &log;
        const std::vector<uint8_t> bytes = file.Bytes();
        zik::FileCursor cursor(bytes.data(), bytes.data() + bytes.size());
        ASSERT_TRUE(song->ReadIT(cursor, LoadFlags::Complete));
        EXPECT_EQ(song->GetType(), c.type) << std::hex << c.cwtv;
        bool logged = false;
        for (const auto &message : log.messages)
            logged |= message.second.find(u"more recent Quaviro version") != zik::ustring::npos;
        EXPECT_EQ(logged, c.message) << std::hex << c.cwtv;
    }
}

TEST(ITReader, TrackerNames)
{
    struct Case
    {
        uint16_t cwtv, cmwt;
        const char16_t *name;
    };
    const Case cases[] = {
        {0x1051, 0x0214, u"Schism Tracker 2009-11-01"},
        {0x1020, 0x0214, u"Schism Tracker 0.20"},
        {0x0216, 0x0214, u"Impulse Tracker 2.14p2"},
    };
    for (const Case &c : cases)
    {
        ITTestFile file;
        file.header.cwtv = c.cwtv;
        file.header.cmwt = c.cmwt;
        auto song = ReadITBytes(file.Bytes());
        EXPECT_EQ(song->m_FormatDetails.madeWithTracker, c.name);
        // Files of other programs must not be given one of our own version numbers, because
        // version upgrades depend on it.
        EXPECT_EQ(song->m_LastSavedWithVersion, 0u);
    }
}

TEST(ITReader, PatternNamesAndMissingPatterns)
{
    ITTestFile file;
    ITTestFile::PutText(file.blocks, "PNAM");
    // Two names of 32 bytes each, filled up with zeros.
    ITTestFile::Put32(file.blocks, 64);
    std::vector<uint8_t> names(64, 0);
    std::memcpy(names.data(), "First", 5);
    std::memcpy(names.data() + 32, "Second", 6);
    file.blocks.insert(file.blocks.end(), names.begin(), names.end());
    file.AddPattern({0x81, 0x01, 10, 0}, 32);
    // One row is declared here, so the 64 rows found later can only be the default for a pattern
    // that cannot be read.
    file.AddPattern({}, 1);
    auto bytes = file.Bytes();
    // Pattern 1's parapointer points beyond the file: it becomes an empty 64-row pattern.
    const std::size_t pointer = ITFileHeader::Size + file.orders.size() + 4;
    // The highest byte of a little-endian word, which moves the offset to about 2 GB.
    bytes[pointer + 3] = 0x7F;
    auto song = ReadITBytes(bytes);
    ASSERT_TRUE(song->m_Patterns.HasPattern(1));
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 32u);
    EXPECT_EQ(song->m_Patterns[0].GetName(), "First");
    EXPECT_EQ(song->m_Patterns[1].GetNumRows(), 64u);
    // Names go by pattern number, so the second one must not be lost with the data.
    EXPECT_EQ(song->m_Patterns[1].GetName(), "Second");
}

TEST(ITReader, OlderVersionsOfOursAreUpgradedOnLoad)
{
    struct Case
    {
        uint16_t cwtv;
        uint32_t reserved;
        uint32_t savedWith;
        uint8_t param;
    };
    // A global volume above 128 meant 128 to versions before 1.17.03.02; other trackers' files stay as they are.
    const Case cases[] = {
        {0x5117, ITFileHeader::OwnTag, 0x01170000, 128},
        {0x0214, 0, 0, 200},
    };
    for (const Case &c : cases)
    {
        ITTestFile file;
        file.header.cwtv = c.cwtv;
        file.header.reserved = c.reserved;
        // Mask 0x08 announces an effect alone: command 22, the letter V, with parameter 200.
        file.AddPattern({0x81, 0x08, 22, 200, 0});
        const std::vector<uint8_t> bytes = file.Bytes();
        CSoundFile song;
        // ReadITBytes runs the reader alone, so the upgrade is checked through the general load
        // function.
        ASSERT_TRUE(song.LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
        EXPECT_EQ(song.m_LastSavedWithVersion, c.savedWith);
        const PatternCell &cell = song.m_Patterns[0].GetCell(0, 0);
        EXPECT_EQ(cell.command, EffectCommand::GlobalVolume);
        EXPECT_EQ(cell.param, c.param) << std::hex << c.cwtv;
    }
}
