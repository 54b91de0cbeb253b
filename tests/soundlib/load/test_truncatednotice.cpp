// A module cut short loads what is there and says so; a whole one says nothing. Songs of each common format are
// written by the program's own writers, then read whole, cut inside the sample data, and cut inside the patterns.

#include "tests/soundlib/SongBuilder.h"

#include "common/FileCursor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const zik::ustring kTruncated = u"The file is truncated: some of its data is missing.";

struct CollectingLog : ILog
{
    std::vector<zik::ustring> messages;
    void AddToLog(int, const zik::ustring &text) override { messages.push_back(text); }
};

// What the reader logs for the bytes; false when it refused them.
bool Load(const std::string &bytes, std::vector<zik::ustring> &messages)
{
    CSoundFile song;
    CollectingLog log;
    song.m_CustomLog = &log;
    const bool loaded = song.LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()),
                                          LoadFlags::Complete, nullptr);
    song.m_CustomLog = nullptr;
    messages = log.messages;
    return loaded;
}

bool Says(const std::vector<zik::ustring> &messages, const zik::ustring &text)
{
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

// Four channels, two patterns with notes everywhere, and one sample of 20000 frames at the end of the file.
std::string Written(MODTYPE type)
{
    SongBuilder builder(type, 4);
    builder.Pattern(0, 64).Pattern(1, 64).Orders({0, 1});
    for (PATTERNINDEX p = 0; p < 2; p++)
    {
        for (uint32_t row = 0; row < 64; row++)
        {
            for (CHANNELINDEX c = 0; c < 4; c++)
                builder.Note(p, row, c, static_cast<uint8_t>(37 + (row + c) % 24), 1);
        }
    }
    Sample &sample = builder.AddSample(1, 20000);
    for (uint32_t i = 0; i < sample.m_Length; i++)
        sample.GetSample8()[i] = static_cast<int8_t>(i * 7);
    if (type == MOD_TYPE_XM || type == MOD_TYPE_IT)
        builder.AddInstrument(1, 1);
    std::ostringstream out;
    CSoundFile &song = builder.Song();
    bool saved = false;
    switch (type)
    {
    case MOD_TYPE_MOD: saved = song.SaveMOD(out); break;
    case MOD_TYPE_S3M: saved = song.SaveS3M(out); break;
    case MOD_TYPE_XM: saved = song.SaveXM(out); break;
    default: saved = song.SaveIT(out, {}); break;
    }
    EXPECT_TRUE(saved);
    return out.str();
}

} // namespace

TEST(TruncatedNotice, OnlyACutFileIsReportedAndWhatIsThereStillLoads)
{
    for (const MODTYPE type : {MOD_TYPE_MOD, MOD_TYPE_S3M, MOD_TYPE_XM, MOD_TYPE_IT})
    {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const std::string whole = Written(type);
        ASSERT_GT(whole.size(), 20000u);
        std::vector<zik::ustring> messages;
        ASSERT_TRUE(Load(whole, messages));
        EXPECT_FALSE(Says(messages, kTruncated));

        // Cut inside the sample data (the last 5000 bytes missing): the song still loads, with the word.
        ASSERT_TRUE(Load(whole.substr(0, whole.size() - 5000), messages));
        EXPECT_TRUE(Says(messages, kTruncated));

        // Cut where the sample data starts: nothing of it is there, which is as much a loss.
        ASSERT_TRUE(Load(whole.substr(0, whole.size() - 20000), messages));
        EXPECT_TRUE(Says(messages, kTruncated));

        // Cut before the patterns and samples end or start: records the file points to lie past its end.
        for (const std::size_t kept : {std::size_t(600), std::size_t(900), whole.size() - 20000 - 200})
        {
            if (Load(whole.substr(0, kept), messages))
            {
                EXPECT_TRUE(Says(messages, kTruncated)) << kept;
            }
        }
    }
}

TEST(TruncatedNotice, OtherReadersLookingAtTheFileDoNotCount)
{
    // A tiny whole file that many readers try before the right one takes it: their short looks are not the file's.
    SongBuilder builder(MOD_TYPE_MOD, 4);
    builder.Pattern(0, 64).Orders({0});
    std::ostringstream out;
    ASSERT_TRUE(builder.Song().SaveMOD(out));
    std::vector<zik::ustring> messages;
    ASSERT_TRUE(Load(out.str(), messages));
    EXPECT_FALSE(Says(messages, kTruncated));
    // A cut record is counted once it starts inside the data; a look at the very end is not.
    const char bytes[3] = {1, 2, 3};
    zik::FileCursor cursor(bytes, bytes + 3);
    const auto before = zik::FileCursor::ShortReads();
    cursor.Seek(3);
    EXPECT_EQ(cursor.ReadUint32LE(), 0u);
    EXPECT_EQ(zik::FileCursor::ShortReads(), before);
    cursor.Seek(1);
    EXPECT_EQ(cursor.ReadUint32LE(), 0u);
    EXPECT_EQ(zik::FileCursor::ShortReads(), before + 1);
    // An offset past the end, or a skip that runs past it, names data that is not there.
    EXPECT_FALSE(cursor.Seek(4));
    EXPECT_EQ(zik::FileCursor::ShortReads(), before + 2);
    EXPECT_FALSE(cursor.Advance(3));
    EXPECT_EQ(zik::FileCursor::ShortReads(), before + 3);
    EXPECT_FALSE(cursor.Advance(1)); // from the very end
    EXPECT_EQ(zik::FileCursor::ShortReads(), before + 3);
}

TEST(TruncatedNotice, WholeSeedsOpenWithoutIt)
{
    // The fuzz seeds of the readers that learned to tell a cut: each whole file opens without the notice. Only the
    // seeds made to claim more than they hold say that they are truncated: patterns the data never reaches, and a
    // sample data chunk longer than the file.
    const std::set<std::string> claimMore = {"ult/256-patterns-no-data.ult", "itp/patterns-beyond-the-data",
                                             "dmf/sustain-loop-past-the-end.dmf", "dmf/loop-past-data-or-sustain-wrap"};
    const std::filesystem::path corpus = std::filesystem::path(ZIK_TEST_DATA_DIR).parent_path() / "fuzz" / "corpus";
    std::string noticed, unexpected;
    for (const char *target : {"ult", "psm", "psm16", "dmf", "itp", "ams", "ams2", "it", "xm"})
    {
        for (const auto &entry : std::filesystem::directory_iterator(corpus / target))
        {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::vector<zik::ustring> messages;
            const std::string name = std::string(target) + "/" + entry.path().filename().string();
            if (!Load(bytes, messages))
                continue;
            const bool said = Says(messages, kTruncated);
            if (said)
                noticed += " " + name;
            if (said != claimMore.contains(name))
                unexpected += " " + name;
        }
    }
    EXPECT_TRUE(unexpected.empty()) << "unexpected:" << unexpected << "; with the notice:" << noticed;
}
