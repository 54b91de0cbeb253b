/*
 * Feeds hand-made files to the readers of two MOD relatives, ReadST26 and ReadPT36. TrackImage
 * lays out the first format, where a table assigns single-channel tracks to the channels of an
 * order. PT36File wraps a small MOD in the chunks of the second, built with AppendChunk and
 * MinimalMod. Rejections are tested next to successful loads, so the helpers leave the verdict to
 * the tests.
 */
#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// SoundTracker 2.6 / Ice Tracker: MOD header, track table, tracks of 64 cells, sample data.
struct TrackImage
{
    // The track table holds four bytes for each of 128 orders, so it runs from 952 to 1464, and
    // the tag follows it.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1468, 0);

    // Byte 951, the restart position in a MOD, is the number of tracks here. Tracks are one
    // channel wide: 64 cells of 4 bytes.
    TrackImage(const char *tag, uint8_t orders, uint8_t tracks)
    {
        std::memcpy(&bytes[1464], tag, 4);
        bytes[950] = orders;
        bytes[951] = tracks;
        bytes.resize(1468 + std::size_t(tracks) * 256, 0);
    }
    // Entries never set stay 0 and so play track 0, which makes track 0 sound on several channels
    // at once.
    void Track(int order, int channel, uint8_t track) { bytes[952 + order * 4 + channel] = track; }
    void Cell(int track, int row, uint16_t period, uint8_t instr, uint8_t effect, uint8_t param)
    {
        const std::size_t c = 1468 + std::size_t(track) * 256 + row * 4;
        bytes[c] = static_cast<uint8_t>((period >> 8) | (instr & 0x10));
        bytes[c + 1] = static_cast<uint8_t>(period);
        bytes[c + 2] = static_cast<uint8_t>((instr << 4) | effect);
        bytes[c + 3] = param;
    }
};

struct LoadResult
{
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    bool ok = false;
};

// A failed read is reported through ok, without an expectation, because some tests want a
// rejection.
LoadResult LoadST26(const std::vector<uint8_t> &bytes)
{
    LoadResult r;
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    r.ok = r.song->ReadST26(file, LoadFlags::Complete);
    return r;
}

// speed on each row of a pattern, from whichever channel holds a speed command; 0 when none
std::vector<int> RowSpeeds(const Pattern &p, int rows)
{
    std::vector<int> speeds;
    for (int row = 0; row < rows; row++)
    {
        int speed = 0;
        for (uint16_t chn = 0; chn < 4; chn++)
        {
            if (p.GetCell(row, chn).command == EffectCommand::SetSpeed)
            {
                // When several channels set a speed on one row, the highest channel wins.
                speed = p.GetCell(row, chn).param;
            }
        }
        speeds.push_back(speed);
    }
    return speeds;
}

// The stored size is big-endian and includes the 8 bytes of id and size: a body of 64 bytes is
// written as 72. No padding is added after an odd body.
void AppendChunk(std::vector<uint8_t> &out, const char *id, const std::vector<uint8_t> &body, uint32_t extra = 0)
{
    out.insert(out.end(), id, id + 4);
    const uint32_t size = static_cast<uint32_t>(body.size() + 8 + extra);
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<uint8_t>(size >> shift));
    }
    out.insert(out.end(), body.begin(), body.end());
}

// One order and one empty four-channel pattern, without samples.
std::vector<uint8_t> MinimalMod()
{
    std::vector<uint8_t> mod(1084 + 1024, 0);
    std::memcpy(&mod[1080], "M.K.", 4);
    mod[950] = 1;
    return mod;
}

// Empty info or comment leaves the chunk out, but VERS is always written and carries just "PT"
// when the version is empty. With "3.61" its size is 10 + 8 + 4 = 22, which counted from "MODL" at
// byte 8 leads to the next chunk at 30.
std::vector<uint8_t> PT36File(const std::vector<uint8_t> &info, const std::string &version, const std::string &comment)
{
    std::vector<uint8_t> chunks;
    std::vector<uint8_t> vers = {0, 0, 0, 0, 'P', 'T'};
    vers.insert(vers.end(), version.begin(), version.end());
    AppendChunk(chunks, "VERS", vers, 4); // the first chunk also counts "MODL"
    if (!info.empty())
        AppendChunk(chunks, "INFO", info);
    if (!comment.empty())
        AppendChunk(chunks, "CMNT", std::vector<uint8_t>(comment.begin(), comment.end()));
    AppendChunk(chunks, "PTDT", MinimalMod());
    // The size after "FORM" stays 0, so the reader must not depend on it.
    const std::array<uint8_t, 12> form = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'M', 'O', 'D', 'L'};
    std::vector<uint8_t> file(form.size() + chunks.size());
    // The inner copy returns the position behind the 12 header bytes, where the chunks continue.
    std::copy(chunks.begin(), chunks.end(), std::copy(form.begin(), form.end(), file.begin()));
    return file;
}
} // namespace

TEST(ST26Reader, IceTrackerAlternatingSpeeds)
{
    TrackImage ice("IT10", 1, 2);
    ice.Track(0, 1, 1);
    // In this format 0x34 holds two speeds, 3 and 4, used on alternating rows. Even rows get 3 and
    // odd rows 4, up to row 9.
    ice.Cell(0, 0, 428, 1, 0xF, 0x34);
    ice.Cell(1, 10, 428, 1, 0xF, 0x08); // a plain speed ends the alternation
    auto r = LoadST26(ice.bytes);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.song->m_FormatDetails.madeWithTracker, u"Ice Tracker 1.0 / 1.1");
    EXPECT_EQ(r.song->m_FormatDetails.type, u"ice");
    const std::vector<int> speeds = RowSpeeds(r.song->m_Patterns[0], 12);
    EXPECT_EQ(speeds, (std::vector<int>{3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 8, 0}));
}

TEST(ST26Reader, TracksBecomeChannels)
{
    TrackImage st("MTN\0", 2, 3);
    // Order 0 plays track 2 on its first channel and order 1 plays track 1 on its last. The
    // remaining channels share the empty track 0, and each order becomes a pattern of its own.
    st.Track(0, 0, 2);
    st.Track(1, 3, 1);
    st.Cell(2, 0, 856, 1, 0xC, 0x20);
    st.Cell(1, 63, 428, 2, 0x7, 0x44); // tremolo is not one of its effects: the digit goes, the parameter stays
    auto r = LoadST26(st.bytes);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.song->m_FormatDetails.madeWithTracker, u"SoundTracker 2.6");
    ASSERT_EQ(r.song->m_Sequences(0).size(), 2u);
    const PatternCell &a = r.song->m_Patterns[0].GetCell(0, 0);
    EXPECT_EQ(a.note, 49);
    EXPECT_EQ(a.command, EffectCommand::SetVolume);
    const PatternCell &b = r.song->m_Patterns[1].GetCell(63, 3);
    EXPECT_EQ(b.note, 61);
    EXPECT_EQ(b.command, EffectCommand::Arpeggio);
    EXPECT_EQ(b.param, 0x44);
    EXPECT_TRUE(r.song->m_Patterns[1].GetCell(0, 0).IsEmpty());
}

TEST(ST26Reader, TrackNumbersAtOrAboveTheCountAreRejected)
{
    // Valid track numbers run from 0 to the count minus 1.
    TrackImage equal("MTN\0", 1, 2);
    equal.Track(0, 2, 2); // track 2 of 2 would be the sample data
    EXPECT_FALSE(LoadST26(equal.bytes).ok);

    TrackImage above("MTN\0", 1, 2);
    above.Track(5, 0, 3); // an unplayed order, but beyond any track
    EXPECT_FALSE(LoadST26(above.bytes).ok);

    TrackImage unknown("XXXX", 1, 1);
    EXPECT_FALSE(LoadST26(unknown.bytes).ok);
}

TEST(PT36Reader, VersionInfoAndComment)
{
    // The numbers are big-endian words, so a small value goes into the odd byte, the low one. The
    // module inside has an empty title, so the song name has to come from here.
    std::vector<uint8_t> info(64, 0);
    std::memcpy(info.data(), "info name", 9);
    info[39] = 40;  // volume
    info[41] = 150; // tempo: ignored without the CIA flag
    info[47] = 3;   // month
    info[45] = 14;  // day
    info[49] = 93;  // year
    // The first 32 bytes name the author, and this placeholder must count as no author. The text
    // after them is the song message.
    std::string comment = "UNNAMED AUTHOR";
    comment.resize(32, '\0');
    comment += std::string(40, 'a') + std::string(10, 'b');
    const std::vector<uint8_t> file = PT36File(info, "3.61", comment);

    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor cursor(file.data(), file.data() + file.size());
    ASSERT_TRUE(song->ReadPT36(cursor, LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"ProTracker 3.61");
    EXPECT_TRUE(song->m_Artist.empty());
    EXPECT_EQ(song->m_SongName, "info name");
    EXPECT_TRUE(song->m_CompatFlags[5]); // no CIA flag: VBlank timing
    EXPECT_EQ(song->m_SamplePreAmp, 40u);
    EXPECT_EQ(song->m_DefaultTempo, 1250000u);
    ASSERT_EQ(song->m_FileHistory.size(), 1u);
    // tm_mon counts from 0, so March is 2.
    EXPECT_EQ(song->m_FileHistory[0].loadDate.tm_mon, 2);
    EXPECT_EQ(song->m_FileHistory[0].loadDate.tm_mday, 14);
    EXPECT_NE(song->m_SongMessage.find(std::string(40, 'a')), std::string::npos);

    // The full read has moved the first cursor, so probing gets a fresh one.
    zik::FileCursor probe(file.data(), file.data() + file.size());
    EXPECT_TRUE(std::make_unique<CSoundFile>()->ReadPT36(probe, LoadFlags::ProbeOnly));
}

TEST(PT36Reader, CiaTempoAuthorAndDefaults)
{
    std::vector<uint8_t> info(64, 0);
    info[41] = 150;
    // With this flag the tempo above is used, 150 * 10000, and VBlank timing stays off. The date
    // fields are zero, so no history entry is made.
    info[42] = 0x01; // CIA timing
    std::string comment = "Some Author";
    comment.resize(32, '\0');
    const std::vector<uint8_t> file = PT36File(info, "", comment);
    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor cursor(file.data(), file.data() + file.size());
    ASSERT_TRUE(song->ReadPT36(cursor, LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"ProTracker 3.6");
    EXPECT_EQ(song->m_Artist, u"Some Author");
    EXPECT_FALSE(song->m_CompatFlags[5]);
    EXPECT_EQ(song->m_DefaultTempo, 1500000u);
    EXPECT_TRUE(song->m_FileHistory.empty());

    // The container and version are recognised, but without a PTDT chunk there is no module to
    // load.
    std::vector<uint8_t> noModule = {'F', 'O', 'R', 'M', 0, 0, 0, 20, 'M', 'O', 'D', 'L'};
    AppendChunk(noModule, "VERS", {0, 0, 0, 0, 'P', 'T', '3'}, 4);
    zik::FileCursor empty(noModule.data(), noModule.data() + noModule.size());
    EXPECT_FALSE(std::make_unique<CSoundFile>()->ReadPT36(empty, LoadFlags::Complete));
}
