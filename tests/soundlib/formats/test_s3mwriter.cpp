/*
 * Saves songs assembled with SongBuilder as S3M and checks the result both as raw bytes and by
 * loading it again. Save turns a song into an S3MFile in memory, whose helpers follow the header
 * counts to the pointer tables and on to patterns and sample headers. ReadBack hands the same
 * bytes to the loader, so those checks need writer and reader to agree, while the byte checks pin
 * the writer alone. One test saves into a real directory instead, to see what is on disk after a
 * failed and a successful save.
 */
#include "tests/soundlib/SongBuilder.h"

#include "common/FileCursor.h"
#include "common/FilePath.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/formats/S3MFileHeader.h"
#include "soundlib/formats/S3MWriter.h"
#include "soundlib/formats/S3MXMHeaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace
{
// Keeps the texts and drops the integer that comes with them. Has compares whole strings, so a
// changed channel number in a message is enough to make it false.
struct CollectingLog : ILog
{
    std::vector<zik::ustring> messages;
    void AddToLog(int, const zik::ustring &text) override { messages.push_back(text); }
    bool Has(const zik::ustring &text) const
    {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }
};

// The saved bytes plus the address arithmetic of the format. A 96-byte header is followed by
// ordNum order bytes, smpNum two-byte sample pointers and then the two-byte pattern pointers.
// Pointers count units of 16 bytes.
struct S3MFile
{
    std::string bytes;

    // at() throws on an offset past the end, so a pointer leading out of the file fails the test.
    // The cast keeps bytes from 0x80 up positive.
    uint8_t At(std::size_t offset) const { return static_cast<uint8_t>(bytes.at(offset)); }
    uint16_t LE16(std::size_t offset) const { return static_cast<uint16_t>(At(offset) | (At(offset + 1) << 8)); }
    S3MFileHeader Header() const
    {
        S3MFileHeader h;
        std::memcpy(&h, bytes.data(), sizeof(h));
        return h;
    }
    std::size_t PatternPointerAt(std::size_t pattern) const
    {
        const S3MFileHeader h = Header();
        // With 6 orders and 1 sample, the pointer of pattern 2 lies at 96 + 6 + 2 * (1 + 2) = 108.
        return 96 + h.ordNum + 2 * (std::size_t(h.smpNum) + pattern);
    }
    std::size_t PatternOffset(std::size_t pattern) const { return LE16(PatternPointerAt(pattern)) * 16u; }
    S3MSampleHeader SampleHeader(std::size_t slot) const
    {
        // Slots count from 1 and the table from 0, so slot must be at least 1.
        const std::size_t at = LE16(96 + Header().ordNum + 2 * (slot - 1)) * 16u;
        S3MSampleHeader s;
        std::memcpy(&s, bytes.data() + at, sizeof(s));
        return s;
    }
};

S3MFile Save(const CSoundFile &song, bool expectOk = true)
{
    std::ostringstream out;
    EXPECT_EQ(song.SaveS3M(out), expectOk);
    return {out.str()};
}

std::unique_ptr<CSoundFile> ReadBack(const S3MFile &file)
{
    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor cursor(file.bytes.data(), file.bytes.data() + file.bytes.size());
    EXPECT_TRUE(song->ReadS3M(cursor, LoadFlags::Complete));
    return song;
}
} // namespace

TEST(S3MWriter, HeaderAndOrderCounts)
{
    // Stop markers at the end are dropped, which leaves 2 entries ending in pattern 1. Five
    // entries are filled up with 0xFF to an even 6, and an empty list still takes 2 entries.
    struct Case
    {
        std::initializer_list<PATTERNINDEX> orders;
        uint16_t written;
        uint8_t last;
    } cases[] = {{{0, 1, kOrderStop, kOrderStop}, 2, 1}, {{0, 1, 0, 1, 0}, 6, 0xFF}, {{}, 2, 0xFF}};
    for (const Case &c : cases)
    {
        SongBuilder b(MOD_TYPE_S3M);
        b.Orders(c.orders).Pattern(0, 64).Pattern(1, 64);
        b->m_SongName = "A name longer than twenty-seven characters";
        // Out-of-range values are limited, not cut to a byte: speed 300 becomes 254, and tempo 20,
        // held in ten-thousandths, is raised to 33.
        b->m_DefaultSpeed = 300;
        b->m_DefaultTempo = 20 * 10000;
        const S3MFile f = Save(b.Song());
        const S3MFileHeader h = f.Header();
        EXPECT_EQ(h.ordNum, c.written);
        EXPECT_EQ(f.At(96 + c.written - 1), c.last);
        EXPECT_EQ(std::string(h.name), "A name longer than twenty-s");
        EXPECT_EQ(h.cwtv, 0x5130);
        EXPECT_EQ(h.formatVersion, 2);
        EXPECT_EQ(h.speed, 254);
        EXPECT_EQ(h.tempo, 33);
        EXPECT_EQ(h.usePanningTable, 0xFC);
        EXPECT_EQ(f.bytes.size() % 16, 0u);
    }
}

TEST(S3MWriter, PatternsAreWrittenWith64Rows)
{
    SongBuilder b(MOD_TYPE_S3M);
    b.Orders({0, 1, 2, 3, 4});
    // The pattern is extended to 64 rows. Its size is 2 length bytes, 4 bytes for the first row
    // (channel, note, instrument, 0) and 63 zeros, 69 in all.
    b.Pattern(0, 32).Note(0, 0, 0, 61, 1);
    b.Pattern(1, 128).Note(1, 64, 0, 61, 1);
    b.Pattern(2, 64); // there but blank
    // slot 3 missing
    b.Pattern(4, 64).Note(4, 0, 0, 61);
    const S3MFile f = Save(b.Song());
    ASSERT_EQ(f.Header().patNum, 5);
    // A row is its entries and a 0; an empty row is a single 0.
    EXPECT_EQ(f.LE16(f.PatternOffset(0)), 2 + 4 + 63);
    EXPECT_EQ(f.LE16(f.PatternOffset(1)), 2 + 64);
    // A blank pattern takes no data and is marked by a zero pointer, whereas the missing slot 3
    // gets 64 empty rows.
    EXPECT_EQ(f.LE16(f.PatternPointerAt(2)), 0);
    EXPECT_EQ(f.LE16(f.PatternOffset(3)), 2 + 64);

    const auto song = ReadBack(f);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 61);
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 64u);
    EXPECT_TRUE(song->m_Patterns[1].GetCell(0, 0).IsEmpty());
}

TEST(S3MWriter, CellBytes)
{
    SongBuilder b(MOD_TYPE_S3M);
    b.Orders({0}).Pattern(0, 64);
    b.Note(0, 0, 0, 61, 1);
    b.Note(0, 0, 1, Notes::KeyOff);
    b.Note(0, 0, 2, Notes::None, 2);
    // Volume column and volume effect compete for one volume byte. The effect wins, and its 0x50
    // (80) is limited to 64, the 0x40 expected below.
    PatternCell &volume = b.Cell(0, 0, 3);
    volume.volcmd = VolumeCommand::Volume;
    volume.vol = 32;
    volume.command = EffectCommand::SetVolume;
    volume.param = 0x50;
    PatternCell &pan = b.Cell(0, 1, 0);
    pan.volcmd = VolumeCommand::Panning;
    pan.vol = 32;
    const S3MFile f = Save(b.Song());
    const std::size_t p = f.PatternOffset(0) + 2;
    // The low five bits of an entry's first byte are the channel; 0x20 announces note and
    // instrument, 0x40 a volume. Note 61 is 48 semitones above note 13, so octave 4, semitone 0:
    // 0x40. Panning is stored as 128 + 32 = 0xA0.
    const std::vector<uint8_t> expected = {0x20, 0x40, 1, 0x21, 0xFE, 0, 0x22, 0xFF, 2, 0x43, 0x40, 0, // row 0
                                           0x40, 0xA0, 0};                                             // row 1
    const std::vector<uint8_t> written(f.bytes.begin() + p, f.bytes.begin() + p + expected.size());
    EXPECT_EQ(written, expected);
}

TEST(S3MWriter, ChannelTypes)
{
    SongBuilder b(MOD_TYPE_S3M, 22);
    b.Orders({0}).Pattern(0, 64);
    b.AddSample(1, 16);
    b.AddSample(2, 16);
    b.Song().m_Samples[2].SetOPLPatch(true);
    for (CHANNELINDEX chn = 0; chn < 20; chn++)
        b.Note(0, 0, chn, 61, 1);
    b.Note(0, 1, 19, 61, 2); // channel 20 plays both kinds
    b.Note(0, 0, 20, 61, 2);
    b.Song().m_ChannelSettings[21].flags |= ChannelSettings::FlagMute;
    CollectingLog log;
    b->m_CustomLog = &log;
    const S3MFile f = Save(b.Song());
    const S3MFileHeader h = f.Header();
    // PCM codes start over after 16, so channel 19 gets 3. It also plays an OPL note, but the
    // sample code takes precedence and the clash is logged, counting channels from 1.
    for (CHANNELINDEX chn = 0; chn < 20; chn++)
        EXPECT_EQ(h.channels[chn], chn % 16) << chn;
    // OPL channels have their own codes from 0x10 and use up no PCM code, which is why the next
    // channel gets 20 % 16 = 4.
    EXPECT_EQ(h.channels[20], 0x10);
    EXPECT_EQ(h.channels[21], 0x80 | 4); // unused: the next PCM code, not counted
    EXPECT_EQ(h.channels[22], 0xFF);
    EXPECT_TRUE(log.Has(u"This module has more than 16 (20) sample channels, which is not supported by Scream "
                        u"Tracker 3."));
    EXPECT_TRUE(log.Has(u"Pattern channel 20 constains both samples and OPL instruments, which is not supported by "
                        u"Scream Tracker 3."));

    // The OPL sample is an "SCRI" instrument of type 2.
    const S3MSampleHeader opl = f.SampleHeader(2);
    EXPECT_EQ(opl.type, S3MSampleHeader::OPLMelodic);
    EXPECT_EQ(std::string(opl.magic, 4), "SCRI");
    EXPECT_TRUE(ReadBack(f)->m_Samples[2].IsOPL());
}

TEST(S3MWriter, InstrumentsPickTheirFirstSample)
{
    // With instruments present, slots follow the instruments: instrument 1 points at sample 3, so
    // slot 1 holds its 30 frames and its name. Sample 1 belongs to no instrument and is left out.
    SongBuilder b(MOD_TYPE_IT);
    b.Orders({0}).Pattern(0, 64);
    b.AddSample(1, 10);
    b.AddSample(2, 20);
    b.AddSample(3, 30);
    b.Song().SetSampleName(3, "third");
    b.AddInstrument(1, 3);
    b.AddInstrument(2, 2);
    const S3MFile f = Save(b.Song());
    EXPECT_EQ(f.Header().smpNum, 2);
    const auto song = ReadBack(f);
    EXPECT_EQ(song->m_Samples[1].m_Length, 30u);
    EXPECT_EQ(song->GetSampleName(1), "third");
    EXPECT_EQ(song->m_Samples[2].m_Length, 20u);
}

TEST(S3MWriter, AtMost100Patterns)
{
    SongBuilder b(MOD_TYPE_S3M);
    b.Orders({0});
    for (PATTERNINDEX pat = 0; pat < 120; pat++)
        b.Pattern(pat, 64).Note(pat, 0, 0, 61);
    const S3MFile f = Save(b.Song());
    EXPECT_EQ(f.Header().patNum, 100);
    EXPECT_EQ(ReadBack(f)->m_Patterns.Size(), 100);
}

TEST(S3MWriter, FailuresAreReported)
{
    SongBuilder none(MOD_TYPE_S3M, 0);
    EXPECT_TRUE(Save(none.Song(), false).bytes.empty());

    SongBuilder b(MOD_TYPE_S3M);
    b.Orders({0}).Pattern(0, 64);
    std::ostringstream broken;
    // Set before the save, so the false result comes from the state of the stream and not from the
    // song.
    broken.setstate(std::ios::badbit);
    EXPECT_FALSE(b->SaveS3M(broken));
}

TEST(S3MWriter, SavingToAFileKeepsTheOldOneOnFailure)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quaviro_s3m_save";
    std::filesystem::create_directories(dir);
    const std::filesystem::path target = dir / "song.s3m";
    {
        std::ofstream(target) << "old";
    }
    const zik::FilePath path = zik::FilePath::FromNative(target.string());
    auto readFile = [&]
    {
        std::ifstream in(target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    SongBuilder none(MOD_TYPE_S3M, 0);
    EXPECT_FALSE(SaveS3MFile(none.Song(), path));
    EXPECT_EQ(readFile(), "old");

    SongBuilder b(MOD_TYPE_S3M);
    b.Orders({0}).Pattern(0, 64);
    EXPECT_TRUE(SaveS3MFile(b.Song(), path));
    EXPECT_EQ(readFile().substr(44, 4), "SCRM");
    // One entry means that no helper file stays behind; {} is the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    std::filesystem::remove_all(dir);
}

TEST(S3MWriter, RoundTrip)
{
    SongBuilder b(MOD_TYPE_S3M, 6);
    b.Orders({0, 2, 1, kOrderSkip, 0});
    b.Pattern(0, 64).Pattern(1, 64).Pattern(2, 64);
    b->m_SongName = "Round trip";
    b->m_DefaultSpeed = 5;
    b->m_DefaultTempo = 140 * 10000;
    b->m_DefaultGlobalVolume = 200;
    const EffectCommand effects[] = {EffectCommand::VolumeSlide, EffectCommand::PortamentoUp, EffectCommand::Vibrato,
                                     EffectCommand::S3MExtended, EffectCommand::SetSpeed};
    for (PATTERNINDEX pat = 0; pat < 3; pat++)
        for (uint32_t row = 0; row < 64; row += 3)
        {
            // Rows are multiples of 3, so pattern 0 uses channels 0 and 3, pattern 1 channels 1
            // and 4, pattern 2 channels 2 and 5. Notes stay within 13 to 108 and parameters within
            // 1 to 64.
            const CHANNELINDEX chn = static_cast<CHANNELINDEX>((row + pat) % 6);
            PatternCell &cell = b.Cell(pat, row, chn);
            cell.note = static_cast<uint8_t>(13 + (row * 7 + pat) % 96);
            cell.instr = static_cast<uint8_t>(1 + row % 2);
            cell.command = effects[row % 5];
            cell.param = static_cast<uint8_t>(1 + row);
            if (row % 4 == 0)
            {
                cell.volcmd = VolumeCommand::Volume;
                cell.vol = static_cast<uint8_t>(row);
            }
        }
    Sample &pcm8 = b.AddSample(1, 100, true);
    for (uint32_t i = 0; i < 100; i++)
        pcm8.GetSample8()[i] = static_cast<int8_t>(i * 5);
    pcm8.m_C5Rate = 22050;
    pcm8.m_Volume = 128;
    b.Song().SetSampleName(1, "eight bit");
    Sample &pcm16 = b.Song().m_Samples[2];
    pcm16.ResetToDefaults(MOD_TYPE_S3M);
    // Length and flags are set before AllocateData because the size depends on them: 50 frames of
    // two 16-bit values make the 100 values filled below.
    pcm16.m_Length = 50;
    pcm16.m_Flags |= SampleFlag::SixteenBit | SampleFlag::Stereo;
    pcm16.AllocateData();
    int16_t *values = static_cast<int16_t *>(const_cast<void *>(pcm16.GetData()));
    for (uint32_t i = 0; i < 100; i++)
        values[i] = static_cast<int16_t>(i * 600 - 30000);
    b->m_NumSamples = 2;

    const S3MFile f = Save(b.Song());
    const auto song = ReadBack(f);
    EXPECT_EQ(song->m_SongName, "Round trip");
    EXPECT_EQ(song->GetNumChannels(), 6);
    EXPECT_EQ(song->m_DefaultSpeed, 5u);
    EXPECT_EQ(song->m_DefaultTempo, 140u * 10000);
    EXPECT_EQ(song->m_DefaultGlobalVolume, 200u);
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Quaviro 1.30");

    const Sequence &order = song->m_Sequences();
    // Guards the indexing below. A larger size is fine, since the writer pads 5 orders to 6.
    ASSERT_GE(order.size(), 5u);
    for (std::size_t i = 0; i < 5; i++)
        EXPECT_EQ(order[i], b->m_Sequences()[i]) << i;

    for (PATTERNINDEX pat = 0; pat < 3; pat++)
        for (uint32_t row = 0; row < 64; row++)
            for (CHANNELINDEX chn = 0; chn < 6; chn++)
                EXPECT_EQ(song->m_Patterns[pat].GetCell(row, chn), b->m_Patterns[pat].GetCell(row, chn))
                    << pat << " " << row << " " << chn;

    for (SAMPLEINDEX s = 1; s <= 2; s++)
    {
        const Sample &want = b->m_Samples[s], &got = song->m_Samples[s];
        EXPECT_EQ(got.m_Length, want.m_Length) << s;
        EXPECT_EQ(got.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo | SampleFlag::Loop),
                  want.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo | SampleFlag::Loop))
            << s;
        EXPECT_EQ(got.m_LoopStart, want.m_LoopStart) << s;
        EXPECT_EQ(got.m_LoopEnd, want.m_LoopEnd) << s;
        EXPECT_EQ(got.m_C5Rate, want.m_C5Rate) << s;
        EXPECT_EQ(got.m_Volume, want.m_Volume) << s;
        // Stops the test here on a mismatch, as memcmp would otherwise read past the shorter
        // buffer.
        ASSERT_EQ(got.GetSizeInBytes(), want.GetSizeInBytes()) << s;
        EXPECT_EQ(std::memcmp(got.GetData(), want.GetData(), want.GetSizeInBytes()), 0) << s;
        EXPECT_EQ(song->GetSampleName(s), b->GetSampleName(s)) << s;
    }
}
