/*
 * Exercises tuning collections as streams and as files on disk. The stream tests write a
 * collection, rewind and read it back, or build the bytes by hand to reach input that Serialize
 * would not produce. Deserialize reports 1 for a collection it has read and -1 for one it refuses.
 * The file tests share a fixture with a temporary folder; they export or save into it, then check
 * the file names and the content.
 */
#include "soundlib/model/TuningCollection.h"
#include "soundlib/model/TuningFile.h"

#include "tests/soundlib/TuningTestData.h"

#include "common/FileStreams.h"
#include "common/PathUtils.h"
#include "common/Serializer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
std::unique_ptr<Tuning> Named(const zik::ustring &name)
{
    return Tuning::Create12TET(name);
}

// Lists the ids in the order GetEntries yields them. The stream has to be positioned at the start
// of the collection, and the position is not restored afterwards.
std::vector<std::string> EntryIds(std::istream &stream)
{
    zik::Deserializer ssb(stream);
    ssb.BeginRead("TC", 3);
    ssb.ReadMap();
    std::vector<std::string> ids;
    for (const auto &entry : ssb.GetEntries())
        ids.emplace_back(ssb.GetEntryId(entry));
    return ids;
}

class TuningFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = zik::ScopedTempDir::Create(u"tunings");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to write
        // to an empty path.
        ASSERT_FALSE(m_Dir.Path().empty());
    }
    // The trailing separator matters because callers append a file name, or a mere prefix such as
    // "x ", directly to this path.
    zik::FilePath Folder() const { return m_Dir.Path().WithTrailingSeparator(); }
    std::vector<std::string> FileNames() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(m_Dir.Path().ToStdPath()))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order; the checks on front(), back() and single
        // indexes rely on this sort.
        std::sort(names.begin(), names.end());
        return names;
    }

    zik::ScopedTempDir m_Dir;
};
} // namespace

TEST(TuningCollection, EmptyCollectionRoundTrip)
{
    const TuningCollection empty;
    std::stringstream stream;
    ASSERT_EQ(empty.Serialize(stream, u"Song tunings"), 1);
    stream.seekg(0);
    // Entry "0" depends on the collection having a name: the unnamed one below yields just "UTF8"
    // and "1". Without tunings there is no entry "2" either.
    EXPECT_EQ(EntryIds(stream), (std::vector<std::string>{"UTF8", "0", "1"}));

    // Reading the entries may leave the stream in a failed state, in which seekg does nothing, so
    // clear() has to come first.
    stream.clear();
    stream.seekg(0);
    TuningCollection back;
    zik::ustring name;
    EXPECT_EQ(back.Deserialize(stream, name, zik::Charset::ISO8859_1), 1);
    EXPECT_EQ(name, u"Song tunings");
    EXPECT_EQ(back.GetNumTunings(), 0u);

    std::stringstream unnamed;
    ASSERT_EQ(empty.Serialize(unnamed, u""), 1);
    unnamed.seekg(0);
    EXPECT_EQ(EntryIds(unnamed), (std::vector<std::string>{"UTF8", "1"}));
}

TEST(TuningCollection, KeyedRoundTripKeepsOrderAndContent)
{
    TuningCollection collection;
    collection.AddTuning(Named(u"a"));
    collection.AddTuning(Tuning::CreateGeneral(u"b", {1.0f, 1.2f, 1.9f}, 5));
    collection.AddTuning(Tuning::CreateGroupGeometric({1.0f, 1.3f}, 2.0f, u"c"));
    std::stringstream stream;
    ASSERT_EQ(collection.Serialize(stream, u"set"), 1);

    stream.seekg(0);
    TuningCollection back;
    zik::ustring name;
    ASSERT_EQ(back.Deserialize(stream, name, zik::Charset::UTF8), 1);
    ASSERT_EQ(back.GetNumTunings(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(*back.GetTuning(i), *collection.GetTuning(i));
    // Lookup returns the collection's own object and is exact: a change of case or a trailing
    // space finds nothing.
    EXPECT_EQ(back.FindByName(u"b"), back.GetTuning(1));
    EXPECT_EQ(back.FindByName(u"B"), nullptr);
    EXPECT_EQ(back.FindByName(u"b "), nullptr);
}

TEST(TuningCollection, KeyedCollectionOfSixHundredKeepsFirst512)
{
    // The stream is assembled by hand because AddTuning refuses a 513th tuning. Each tuning is
    // named after its index, so "511" at index 511 shows that the first 512 were kept in order.
    // The other 88 are dropped without turning the result into an error.
    std::stringstream stream;
    zik::Serializer ssb(stream);
    ssb.BeginWrite("TC", 3);
    ssb.WriteItem<std::uint8_t>(1, "UTF8");
    for (int i = 0; i < 600; ++i)
    {
        const auto tuning = Tuning::CreateGeneral(zik::ToWide(zik::Charset::ASCII, std::to_string(i)), {1.0f}, 0);
        ssb.WriteItemWith(*tuning, "2", [](std::ostream &out, const Tuning &t) { t.Serialize(out); });
    }
    ssb.FinishWrite();
    stream.seekg(0);

    TuningCollection collection;
    zik::ustring name;
    EXPECT_EQ(collection.Deserialize(stream, name, zik::Charset::UTF8), 1);
    ASSERT_EQ(collection.GetNumTunings(), TuningCollection::kMaxTunings);
    EXPECT_EQ(collection.GetTuning(511)->GetName(), u"511");
    EXPECT_EQ(collection.AddTuning(Named(u"more")), nullptr);
}

TEST(TuningCollection, UnreadableTuningIsSkipped)
{
    std::stringstream stream;
    zik::Serializer ssb(stream);
    ssb.BeginWrite("TC", 3);
    // Both entries use the id "2", but this one holds no tuning. It costs only itself: the result
    // stays 1 and "good" ends up at index 0.
    ssb.WriteItemWith(std::string("junk"), "2", [](std::ostream &out, const std::string &s) { out << s; });
    ssb.WriteItemWith(*Named(u"good"), "2", [](std::ostream &out, const Tuning &t) { t.Serialize(out); });
    ssb.FinishWrite();
    stream.seekg(0);
    TuningCollection collection;
    zik::ustring name;
    EXPECT_EQ(collection.Deserialize(stream, name, zik::Charset::UTF8), 1);
    ASSERT_EQ(collection.GetNumTunings(), 1u);
    EXPECT_EQ(collection.GetTuning(0)->GetName(), u"good");
}

TEST(TuningCollection, OldBinaryCollection)
{
    tuningtest::OldTuning second;
    second.name = "zwei";
    const std::vector<std::string> tunings{tuningtest::OldBinaryTuning({}), tuningtest::OldBinaryTuning(second)};
    // 0xE9 is é in ISO 8859-1, so the name comes out right only if Deserialize applies the charset
    // it is given.
    std::stringstream stream(tuningtest::OldBinaryCollection("alt\xE9", 2, tunings));
    TuningCollection collection;
    zik::ustring name;
    ASSERT_EQ(collection.Deserialize(stream, name, zik::Charset::ISO8859_1), 1);
    EXPECT_EQ(name, u"alté");
    ASSERT_EQ(collection.GetNumTunings(), 2u);
    EXPECT_EQ(collection.GetTuning(1)->GetName(), u"zwei");

    const struct
    {
        std::uint32_t announced;
        std::size_t present;
    } failing[] = {{51, 51}, {3, 2}};
    // With 51 announced and 51 present nothing is missing, so the count itself causes the refusal.
    // With 3 announced and 2 present the data ends too early.
    for (const auto &c : failing)
    {
        std::stringstream bad(tuningtest::OldBinaryCollection(
            "x", c.announced, std::vector<std::string>(c.present, tuningtest::OldBinaryTuning({}))));
        TuningCollection other;
        EXPECT_EQ(other.Deserialize(bad, name, zik::Charset::ISO8859_1), -1);
    }
}

TEST(TuningCollection, RemoveDestroysOnlyMembers)
{
    TuningCollection collection;
    Tuning *a = collection.AddTuning(Named(u"a"));
    collection.AddTuning(Named(u"b"));
    // Lives on the stack and was never added, so Remove has to refuse it without trying to destroy
    // it.
    const Tuning stranger;
    EXPECT_FALSE(collection.Remove(&stranger));
    // The collection owned this tuning, so the pointer dangles after the call.
    EXPECT_TRUE(collection.Remove(a));
    ASSERT_EQ(collection.GetNumTunings(), 1u);
    EXPECT_EQ(collection.GetTuning(0)->GetName(), u"b");
    EXPECT_FALSE(collection.Remove(5));
}

TEST_F(TuningFiles, ExportWritesNumberedFilesAndNeverOverwrites)
{
    TuningCollection collection;
    // Twelve tunings need two digits, and the padding makes sorted file names follow collection
    // order. Index 4 has no name and becomes 05 - untitled; index 5 becomes 06 with / and :
    // replaced by _.
    for (int i = 0; i < 12; ++i)
        collection.AddTuning(Named(i == 4 ? zik::ustring() : (i == 5 ? u"a/b:c" : u"name")));
    ASSERT_TRUE(collection.ExportTunings(Folder()));
    const auto names = FileNames();
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names.front(), "01 - name.tun");
    EXPECT_EQ(names[4], "05 - untitled.tun");
    EXPECT_EQ(names[5], "06 - a_b_c.tun");
    EXPECT_EQ(names.back(), "12 - name.tun");

    zik::ifstream in(Folder() + zik::FilePath(u"06 - a_b_c.tun"));
    const auto back = Tuning::CreateFromKeyed(in, zik::Charset::UTF8);
    ASSERT_NE(back, nullptr);
    // Only the file name was altered; the tuning read back still equals the one in memory.
    EXPECT_EQ(*back, *collection.GetTuning(5));

    // A second export finds every name taken: nothing is touched, no temporary file stays behind.
    {
        // The inner scope closes the marker file, which flushes "mine" before the next export and
        // the check below.
        std::ofstream marker((Folder() + zik::FilePath(u"01 - name.tun")).ToNative(), std::ios::trunc);
        marker << "mine";
    }
    EXPECT_FALSE(collection.ExportTunings(Folder()));
    EXPECT_EQ(FileNames(), names);
    std::ifstream check((Folder() + zik::FilePath(u"01 - name.tun")).ToNative());
    std::string content;
    check >> content;
    EXPECT_EQ(content, "mine");
}

TEST_F(TuningFiles, ExportOfFewTuningsUsesOneDigit)
{
    TuningCollection collection;
    for (int i = 0; i < 9; ++i)
        collection.AddTuning(Named(u"t"));
    // The argument is a prefix for the file names, not just a folder. The number keeps nine
    // tunings of the same name apart.
    ASSERT_TRUE(collection.ExportTunings(Folder() + zik::FilePath(u"x ")));
    EXPECT_EQ(FileNames().front(), "x 1 - t.tun");
    EXPECT_EQ(FileNames().back(), "x 9 - t.tun");
}

TEST_F(TuningFiles, SavingReplacesOnlyWhenComplete)
{
    TuningCollection collection;
    collection.AddTuning(Named(u"one"));
    const zik::FilePath path = Folder() + zik::FilePath(u"local.tc");
    ASSERT_TRUE(SaveTuningCollectionFile(collection, u"Local", path));
    collection.AddTuning(Named(u"two"));
    ASSERT_TRUE(SaveTuningCollectionFile(collection, u"Local", path));
    // The second save above replaced the file by default; CreateNew refuses because the path
    // already exists.
    EXPECT_FALSE(SaveTuningCollectionFile(collection, u"Local", path, TuningFileMode::CreateNew));

    // A writer that fails leaves the old file as it was.
    EXPECT_FALSE(WriteTuningFileSafely(path, TuningFileMode::Replace,
                                       [](std::ostream &out)
                                       {
                                           // Some output goes out before the failure is reported,
                                           // so writing straight to the target would have damaged
                                           // it.
                                           out << "partial";
                                           return false;
                                       }));
    EXPECT_EQ(FileNames(), std::vector<std::string>{"local.tc"});

    zik::ifstream in(path);
    TuningCollection back;
    zik::ustring name;
    ASSERT_EQ(back.Deserialize(in, name, zik::Charset::UTF8), 1);
    EXPECT_EQ(name, u"Local");
    // Two tunings show that the second save took effect and that neither failed call after it
    // changed the file.
    EXPECT_EQ(back.GetNumTunings(), 2u);
}
