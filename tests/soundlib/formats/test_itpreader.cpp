/*
 * Builds a small Impulse Tracker project in memory and hands it to the project reader, checking
 * what reaches the song, what is logged and what is refused. ItpImage writes the whole file in its
 * constructor from an Options value, so a test can change one setting and leave the rest valid.
 * Load then reads the bytes, checks the verdict and returns the song for closer checks. The format
 * has no table of offsets here: fields follow one another, so the order of the writes is itself
 * the layout under test.
 */
#include "tests/soundlib/formats/CutTesting.h"

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/formats/ITPReader.h"
#include "soundlib/model/Instrument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Keeps level and text in order of arrival, so tests can check both the count and the sequence.
// The song is given its address only, which is why the tests declare the log before the song and
// so destroy it after.
struct CollectingLog : ILog
{
    std::vector<std::pair<int, zik::ustring>> messages;
    void AddToLog(int level, const zik::ustring &text) override { messages.emplace_back(level, text); }
};

// An Impulse Tracker project put together field by field.
struct ItpImage
{
    std::vector<uint8_t> bytes;

    // Lowest byte first, whatever the host's byte order: 0x103 becomes 03 01 00 00.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Text(const std::string &s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    // The length word counts the bytes of the text; no terminator is written.
    void Counted(const std::string &s)
    {
        U32(static_cast<uint32_t>(s.size()));
        Text(s);
    }

    struct Options
    {
        // Also selects the layout of the instrument paths: up to 0x102 they share one length,
        // after that each has its own.
        uint32_t version = 0x103;
        uint32_t flags = 0x20000;
        uint32_t speed = 6, tempo = 125;
        std::vector<std::string> instruments;
        // Only the declared size. The cells written below are 6 bytes long whatever stands here,
        // and the reader is expected to refuse 5.
        uint32_t cellSize = 6;
        // The pattern count is only declared as well: one pattern is written for any value.
        uint32_t globalVolume = 128, preAmp = 48, patterns = 1;
    };

    explicit ItpImage(const Options &o)
    {
        Text("pti.");
        U32(o.version);
        Counted("project");
        Counted("line one\rline two");
        U32(o.flags);
        U32(o.globalVolume);
        U32(o.preAmp);
        U32(o.speed);
        U32(o.tempo);
        U32(2); // channels
        U32(4); // channel name length
        for (int c = 0; c < 2; c++)
        {
            U32(300); // panning, clamped to 256
            // The load test expects 0x800 on channel 0 to arrive as surround and 0x100 on channel
            // 1 as mute.
            U32(c == 1 ? 0x100 : 0x800);
            U32(70); // volume, clamped to 64
            // Both names must have exactly the four bytes declared above, or each later field
            // would shift.
            Text(c == 0 ? "left" : "rght");
        }
        U32(0); // plug-in chunk area
        U32(0); // MIDI macros
        U32(static_cast<uint32_t>(o.instruments.size()));
        if (o.version <= 0x102)
        {
            // The length of the first path stands for all, so paths of unequal length would give a
            // broken file at these versions. An empty list must not be indexed and writes 0.
            const std::size_t length = o.instruments.empty() ? 0 : o.instruments[0].size();
            U32(static_cast<uint32_t>(length));
            for (const std::string &path : o.instruments)
                Text(path);
        }
        else
        {
            for (const std::string &path : o.instruments)
                Counted(path);
        }
        U32(2); // orders
        bytes.push_back(0);
        bytes.push_back(255);
        U32(o.patterns);
        U32(1); // named
        U32(8); // name length
        // The explicit 8 keeps the terminating zero. Built from the literal alone, the string
        // would stop at seven bytes and no longer match the declared length.
        Text(std::string("patname\0", 8));
        U32(o.cellSize);
        U32(2); // rows
        // Byte 0 is the note, byte 2 the volume command and byte 3 the effect. The second cell
        // holds 121, 20 and 50 there, each of which the load test expects to come out empty.
        const uint8_t cells[2][2][6] = {{{61, 1, 1, 1, 32, 0x10}, {121, 0, 20, 50, 0, 0}},
                                        {{254, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}};
        for (auto &row : cells)
            for (auto &cell : row)
                bytes.insert(bytes.end(), cell, cell + 6);
        U32(1); // samples
        U32(1); // stored samples
        U32(1); // sample number
        // An IT sample header of 80 bytes. Whatever is not set below stays zero, so the sample has
        // no loop and no vibrato.
        std::vector<uint8_t> header(80, 0);
        std::memcpy(header.data(), "IMPS", 4);
        std::memcpy(header.data() + 20, "a sample", 8);
        header[17] = 64;   // global volume
        header[18] = 0x01; // has data
        header[19] = 64;   // volume
        header[46] = 0x01; // signed
        header[48] = 4;    // length
        header[60] = 0x2C; // C-5 speed 8363
        header[61] = 0x20;
        bytes.insert(bytes.end(), header.begin(), header.end());
        // The byte count of the sample data, which must agree with the length in the header.
        U32(4);
        const uint8_t data[4] = {1, 2, 3, 4};
        bytes.insert(bytes.end(), data, data + 4);
        U32(0); // no extension blocks
    }
};

// The verdict is checked with EXPECT, so a song is returned even when it differs. The cursor
// points into the caller's bytes; a vector inside a temporary ItpImage lives until the call is
// over.
std::unique_ptr<CSoundFile> Load(const std::vector<uint8_t> &bytes, bool expectOk, CollectingLog *log = nullptr)
{
    auto song = std::make_unique<CSoundFile>();
    // Set before reading, or messages from the load would not reach the log.
    song->m_CustomLog = log;
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(song->ReadITP(file, LoadFlags::Complete), expectOk);
    return song;
}
} // namespace

TEST(ITPReader, ProjectLoadsWithItsSettingsPatternsAndSamples)
{
    ItpImage::Options options;
    options.speed = 0;
    options.tempo = 20;
    ItpImage itp(options);
    auto song = Load(itp.bytes, true);
    EXPECT_EQ(song->GetType(), MOD_TYPE_IT);
    EXPECT_EQ(song->m_SongName, "project");
    // Speed 0 is raised to 1 and tempo 20 to 32. The song holds tempo in units of 1/10000, hence
    // 320000.
    EXPECT_EQ(song->m_DefaultSpeed, 1u);
    EXPECT_EQ(song->m_DefaultTempo, 320000u);
    EXPECT_EQ(song->m_SamplePreAmp, 48u);
    ASSERT_EQ(song->GetNumChannels(), 2);
    EXPECT_EQ(song->m_ChannelSettings[0].panning, 256);
    EXPECT_EQ(song->m_ChannelSettings[0].volume, 64);
    EXPECT_TRUE(song->m_ChannelSettings[0].flags & ChannelSettings::FlagSurround);
    EXPECT_TRUE(song->m_ChannelSettings[1].flags & ChannelSettings::FlagMute);
    EXPECT_EQ(std::string(song->m_ChannelSettings[1].name, 4), "rght");
    ASSERT_EQ(song->m_Sequences(0).size(), 2u);
    EXPECT_EQ(song->m_Sequences(0)[1], kOrderStop);
    const Pattern &pat = song->m_Patterns[0];
    EXPECT_EQ(pat.GetNumRows(), 2u);
    EXPECT_EQ(pat.GetCell(0, 0).note, 61);
    EXPECT_EQ(pat.GetCell(0, 1).note, 0);                      // 121 is no note
    EXPECT_EQ(pat.GetCell(0, 1).volcmd, VolumeCommand::None);  // nor is volume command 20
    EXPECT_EQ(pat.GetCell(0, 1).command, EffectCommand::None); // nor effect 50
    EXPECT_EQ(pat.GetCell(1, 0).note, 254);
    const Sample &s = song->m_Samples[1];
    ASSERT_EQ(s.m_Length, 4u);
    // The header marks the data as signed 8-bit, so the stored bytes arrive unchanged.
    EXPECT_EQ(s.GetSample8()[3], 4);
    EXPECT_EQ(song->GetSampleName(1), "a sample");
    EXPECT_EQ(song->m_FormatDetails.type, u"itp");
}

TEST(ITPReader, NotAProject)
{
    // One version above and one below those that load in the other tests, 0x102 and 0x103. Probing
    // alone must already refuse them.
    for (uint32_t version : {0x104u, 0xFFu})
    {
        ItpImage::Options options;
        options.version = version;
        ItpImage itp(options);
        auto song = std::make_unique<CSoundFile>();
        zik::FileCursor file(itp.bytes.data(), itp.bytes.data() + itp.bytes.size());
        EXPECT_FALSE(song->ReadITP(file, LoadFlags::ProbeOnly)) << version;
    }
    ItpImage::Options noFlag;
    noFlag.flags = 0;
    // The missing flag and the wrong cell size are checked with a complete load instead of a
    // probe.
    Load(ItpImage(noFlag).bytes, false);
    ItpImage::Options badCells;
    badCells.cellSize = 5;
    Load(ItpImage(badCells).bytes, false);
}

TEST(ITPReader, MissingInstrumentFilesAreLoggedAndTheSongLoads)
{
    for (uint32_t version : {0x102u, 0x103u})
    {
        ItpImage::Options options;
        options.version = version;
        // Both paths have 20 characters, which the shared length of version 0x102 requires.
        options.instruments = {"/nonexistent/one.iti", "/nonexistent/two.iti"};
        CollectingLog log;
        auto song = Load(ItpImage(options).bytes, true, &log);
        // A path that cannot be opened still takes its instrument slot, so the numbers used in
        // patterns keep their meaning.
        EXPECT_EQ(song->GetNumInstruments(), 2);
        ASSERT_EQ(log.messages.size(), 2u) << version;
        EXPECT_EQ(log.messages[0].first, 2);
        EXPECT_EQ(log.messages[0].second, u"Unable to open instrument: /nonexistent/one.iti");
        EXPECT_EQ(log.messages[1].second, u"Unable to open instrument: /nonexistent/two.iti");
    }
}

TEST(ITPReader, InstrumentFilesOpen)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "quaviro_itp_instrument.iti";
    {
        CSoundFile source;
        source.InitializeForType(MOD_TYPE_IT);
        Sample &sample = source.m_Samples[1];
        sample.m_Length = 16;
        sample.AllocateData();
        source.m_NumSamples = 1;
        Instrument *instrument = source.CreateInstrumentSlot(1, 1);
        std::strcpy(instrument->m_Name, "From a file");
        // The stream closes at the end of this block, which flushes the file before the project
        // reader opens it.
        std::ofstream out(path, std::ios::binary);
        ASSERT_TRUE(source.SaveITIInstrument(1, out, zik::FilePath::FromStdPath(path), false, false));
    }
    ItpImage::Options options;
    options.instruments = {path.string()};
    CollectingLog log;
    auto song = Load(ItpImage(options).bytes, true, &log);
    // Removed before the checks, because a failed ASSERT would leave the test at once.
    std::filesystem::remove(path);
    EXPECT_TRUE(log.messages.empty());
    ASSERT_NE(song->m_Instruments[1], nullptr);
    EXPECT_STREQ(song->m_Instruments[1]->m_Name, "From a file");
    // The slot the sample landed in is not assumed but looked up through the instrument's map.
    EXPECT_EQ(song->m_Samples[song->m_Instruments[1]->m_SampleMap[60]].m_Length, 16u);
}

// Where /dev/zero exists it opens without error and has no end, so reading it as a file would not
// finish. The same message as for a missing file is expected.
TEST(ITPReader, InstrumentPathsNeverOpenDevices)
{
    ItpImage::Options options;
    options.instruments = {"/dev/zero"};
    CollectingLog log;
    auto song = Load(ItpImage(options).bytes, true, &log);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].second, u"Unable to open instrument: /dev/zero");
}

TEST(ITPReader, MacroTableTakesAtMostItsSize)
{
    std::vector<uint8_t> data(MacroConfiguration::kByteSize + 10, 'A');
    data.back() = 'Z';
    data.push_back('!');
    zik::FileCursor file(data.data(), data.data() + data.size());
    MacroConfiguration macros;
    // The declared length is the table size plus 10. The ten bytes too many, with the Z at their
    // end, must be skipped and not stored, which leaves the cursor exactly on the exclamation
    // mark.
    ReadMIDIMacroTable(file, macros, static_cast<uint32_t>(data.size() - 1));
    EXPECT_EQ(macros.Bytes()[MacroConfiguration::kByteSize - 1], 'A');
    EXPECT_EQ(file.ReadUint8(), '!');

    std::vector<uint8_t> small(10, 'B');
    zik::FileCursor shortFile(small.data(), small.data() + small.size());
    // The same table is used again, still full of A, so a zero at byte 10 shows that the part
    // beyond short input is cleared and not left over.
    ReadMIDIMacroTable(shortFile, macros, 10);
    EXPECT_EQ(macros.Bytes()[9], 'B');
    EXPECT_EQ(macros.Bytes()[10], 0);
}

// Values a hostile project may hold: each loads or is refused at once, and what loads renders without overflow.
TEST(ITPReader, HostileCountsAndLevels)
{
    // Drops the rendered audio; only the number of frames returned by Read matters here.
    struct DiscardTarget final : IAudioReadTarget
    {
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
    };
    ItpImage::Options levels;
    // Both levels are limited on load: the volume to 256 and the pre-amplification to 2000.
    levels.globalVolume = 0x80000;
    levels.preAmp = 0xFFFFFFFF;
    auto song = Load(ItpImage(levels).bytes, true);
    EXPECT_EQ(song->m_DefaultGlobalVolume, 256u);
    EXPECT_EQ(song->m_SamplePreAmp, 2000u);
    // The reset comes first so that it cannot overwrite the extreme volume set next.
    song->ResetPlayState();
    // The master stage holds for any value that may slip past a reader.
    song->m_PlayState.globalVolume = 0x7FFFFFFF;
    DiscardTarget target;
    AudioSourceNone source;
    EXPECT_GT(song->Read(1024, target, source), 0u);
    song->m_PlayState.globalVolume = -0x7FFFFFFF;
    EXPECT_GT(song->Read(1024, target, source), 0u);

    // 2^32 - 1 patterns declared: the pattern loop ends with the data, and the rest reads as patterns.
    ItpImage::Options patterns;
    patterns.patterns = 0xFFFFFFFF;
    song = Load(ItpImage(patterns).bytes, true);
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 2u);
}

TEST(ITPReader, ACutProjectIsRefusedOrSaysItIsTruncated)
{
    // Every length short of the whole project: inside the header, the channels, the instrument paths, the order
    // list, the patterns and the loose sample. The project may end before its last word, the optional extensions.
    const std::vector<uint8_t> bytes = ItpImage(ItpImage::Options{}).bytes;
    // The exception is the cut that removes just the closing zero word of ItpImage. Writing
    // another field after that word would move the optional part and make this length wrong.
    ExpectCutsRefusedOrReported(bytes, MOD_TYPE_IT, CutsExcept(EveryCut(bytes.size()), {bytes.size() - 4}));
}
