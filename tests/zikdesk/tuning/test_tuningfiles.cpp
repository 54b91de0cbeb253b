// Tunings in and out of files as the tuning dialog moves them: recognised by content, added to the song's
// collection within its limit, and exported through temporary files under names the tunings cannot redirect.

#include "zikdesk/tuning/TuningFiles.h"

#include "soundlib/model/ScalaImport.h"
#include "tests/common/FileTestFolder.h"
#include "tests/soundlib/TuningTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace
{
// Every import in these tests is given the same twelve names, sharps only, so index 3 is D#.
const std::array<zik::ustring, 12> kNames{u"C-", u"C#", u"D-", u"D#", u"E-", u"F-",
                                          u"F#", u"G-", u"G#", u"A-", u"A#", u"B-"};

// One note name is set besides the tuning's own, so a file written from this tuning holds more
// than the defaults. Each call returns a new object owned by the caller.
std::unique_ptr<Tuning> Named(const zik::ustring &name)
{
    auto tuning = Tuning::CreateDefaultGeometric(name);
    tuning->SetNoteName(3, u"x");
    return tuning;
}

// Gives the bytes that Serialize writes, without touching the disk, so that a case can store them
// under a chosen file name or cut them short. A result of 1 counts as success; EXPECT is used
// because ASSERT cannot stand in a function that returns a value.
std::string KeyedTuning(const Tuning &tuning)
{
    std::ostringstream out;
    EXPECT_EQ(tuning.Serialize(out), 1);
    return out.str();
}

// The tunings go in by the order of the names, and the collection's name is passed to Serialize
// separately from the tunings.
std::string KeyedCollection(const std::vector<zik::ustring> &names, const zik::ustring &collectionName)
{
    TuningCollection collection;
    for (const auto &name : names)
        collection.AddTuning(Named(name));
    std::ostringstream out;
    EXPECT_EQ(collection.Serialize(out, collectionName), 1);
    return out.str();
}

// Each test gets its own fixture object, so song starts empty and counts can begin at zero. Within
// one test the imports add up in the same song.
class TuningFilesTest : public zik::test::FileTestFolder
{
protected:
    // The name matters as much as the bytes: several cases store the same kind of content under
    // different extensions and expect different results.
    TuningFiles::ImportOutcome Import(const std::string &name, const std::string &bytes)
    {
        WriteFile(name, bytes);
        return TuningFiles::ImportFile(PathOf(name), song, kNames);
    }
    TuningCollection song;
};
} // namespace

// A collection with one tuning in a ".tun" file is unpacked into the song with a notice, and with
// two tunings it comes back as a collection with a notice. In a ".tc" file even a single tuning
// stays a collection and no notice is given.
TEST_F(TuningFilesTest, ContentDecidesWhatAFileIs)
{
    const std::string scale = "! s.scl\r\nfifths\r\n 2\r\n3/2\r\n2/1\r\n";
    tuningtest::OldTuning old;
    struct Case
    {
        const char *file;
        std::string bytes;
        bool tuning, collection, notice;
        // The expected name of the tuning or of the collection, whichever the case loads. It is
        // null where nothing loads, since neither name check then runs.
        const char16_t *name;
    } cases[] = {
        {"one.tc", KeyedTuning(*Named(u"keyed")), true, false, false, u"keyed"},
        {"one.tun", KeyedTuning(*Named(u"keyed")), true, false, false, u"keyed"},
        {"single.tun", KeyedCollection({u"only"}, u"c"), true, false, true, u"only"},
        {"many.tun", KeyedCollection({u"a", u"b"}, u"c"), false, true, true, u""},
        {"many.tc", KeyedCollection({u"a", u"b"}, u"mine"), false, true, false, u"mine"},
        {"single.tc", KeyedCollection({u"only"}, u"mine"), false, true, false, u"mine"},
        {"old.tun", tuningtest::OldBinaryTuning(old), true, false, false, u"old"},
        {"old.tc", tuningtest::OldBinaryCollection("oc", 1, {tuningtest::OldBinaryTuning(old)}), false, true, false,
         u"oc"},
        {"s.SCL", scale, true, false, false, u"fifths"},
        // A scale is read only from a file that says it is one.
        {"s.tun", scale, false, false, false, nullptr},
    };
    for (const auto &c : cases)
    {
        // The song keeps growing from case to case, so the count is compared with its value just
        // before the import. A loaded tuning adds one; a collection is handed back in the outcome
        // and leaves the song's count alone.
        const std::size_t before = song.GetNumTunings();
        const TuningFiles::ImportOutcome outcome = Import(c.file, c.bytes);
        SCOPED_TRACE(c.file);
        EXPECT_EQ(outcome.addedTuning != nullptr, c.tuning);
        EXPECT_EQ(outcome.collection != nullptr, c.collection);
        EXPECT_EQ(!outcome.notice.empty(), c.notice);
        EXPECT_EQ(song.GetNumTunings(), before + (c.tuning ? 1 : 0));
        if (c.tuning)
        {
            EXPECT_EQ(outcome.addedTuning->GetName(), c.name);
        }
        if (c.collection)
        {
            EXPECT_EQ(outcome.collectionName, c.name);
            // A ".tun" collection is shown without name and path.
            EXPECT_EQ(outcome.collectionPath.empty(), std::string(c.file).ends_with(".tun"));
        }
        // A report line appears exactly when neither a tuning nor a collection came out, which
        // here is the scale named "s.tun".
        EXPECT_EQ(outcome.reportLine.empty(), c.tuning || c.collection);
    }
    // Both outcomes carry a notice, but only the unpacked single tuning counts as plain
    // information.
    EXPECT_TRUE(Import("single.tun", KeyedCollection({u"only"}, u"c")).noticeIsInformation);
    EXPECT_FALSE(Import("many.tun", KeyedCollection({u"a", u"b"}, u"c")).noticeIsInformation);
}

TEST_F(TuningFilesTest, UnreadableFilesAndAFullSongAreReported)
{
    const std::string good = KeyedTuning(*Named(u"t"));
    // The inputs fail in different ways: no bytes, a tuning cut in half, the first 20 bytes of a
    // collection, a ratio with a zero denominator and 64 bytes of 0xff.
    struct Case
    {
        const char *file;
        std::string bytes;
    } broken[] = {
        {"empty.tun", ""},
        {"cut.tun", good.substr(0, good.size() / 2)},
        {"cut.tc", KeyedCollection({u"a", u"b"}, u"c").substr(0, 20)},
        {"bad.scl", "x\r\n 2\r\n2/0\r\n2/1\r\n"},
        {"junk.tc", std::string(64, '\xff')},
    };
    for (const auto &c : broken)
    {
        const TuningFiles::ImportOutcome outcome = Import(c.file, c.bytes);
        EXPECT_EQ(outcome.addedTuning, nullptr) << c.file;
        // The message quotes the bare file name, not the path: "cut.tc" gives - Unable to load
        // "cut.tc": unrecognized file format.
        EXPECT_EQ(outcome.reportLine, u"- Unable to load \"" + zik::FilePath::FromNative(c.file).ToWide() +
                                          u"\": unrecognized file format.\n")
            << c.file;
    }
    // No failed import may leave a half-read tuning behind in the song.
    EXPECT_EQ(song.GetNumTunings(), 0u);
    EXPECT_FALSE(TuningFiles::ImportFile(PathOf("missing.tun"), song, kNames).reportLine.empty());

    // This ends only because AddTuning goes on taking identical default tunings until the limit is
    // reached.
    while (!song.IsFull())
        song.AddTuning(std::make_unique<Tuning>());
    // The bytes are a complete tuning, so the limit is the only reason left to refuse them.
    const TuningFiles::ImportOutcome outcome = Import("one.tun", good);
    EXPECT_EQ(outcome.addedTuning, nullptr);
    EXPECT_EQ(outcome.reportLine,
              u"- Failed to load file \"one.tun\": maximum number(512) of temporary tunings is already open.\n");
    EXPECT_EQ(song.GetNumTunings(), 512u);
}

TEST_F(TuningFilesTest, ExportedFilesReadBackTheSame)
{
    auto tuning = Named(u"round");
    ASSERT_TRUE(TuningFiles::ExportTuning(*tuning, PathOf("round.tun")));
    const auto keyed = TuningFiles::ImportFile(PathOf("round.tun"), song, kNames);
    ASSERT_NE(keyed.addedTuning, nullptr);
    EXPECT_EQ(*keyed.addedTuning, *tuning);

    // Three steps make a group and each group doubles the ratio: note 4 is 1.25 * 2 = 2.5 and note
    // -1 is 1.5 / 2 = 0.75.
    std::vector<RATIOTYPE> group{1.0f, 1.25f, 1.5f};
    auto scale = Tuning::CreateGroupGeometric(group, 2.0f, u"three");
    ASSERT_TRUE(TuningFiles::ExportScala(*scale, PathOf("three.scl")));
    const auto scala = TuningFiles::ImportFile(PathOf("three.scl"), song, kNames);
    ASSERT_NE(scala.addedTuning, nullptr);
    EXPECT_EQ(scala.addedTuning->GetGroupSize(), 3);
    // Notes -5 to 5 cross the group's border in both directions. Scala files hold text, so the
    // ratios are compared within a tolerance and not bit by bit.
    for (int note = -5; note <= 5; note++)
        EXPECT_NEAR(scala.addedTuning->GetRatio(NOTEINDEXTYPE(note)), scale->GetRatio(NOTEINDEXTYPE(note)), 1e-4);
    // Only the two files are left: the temporary files took their names.
    EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(TuningFilesTest, CollectionExportNames)
{
    EXPECT_EQ(TuningFiles::CollectionExportPattern({}, u"Tunings"), u"Tunings - %tuning_number% - %tuning_name%");
    EXPECT_EQ(TuningFiles::CollectionExportPattern({}, u""), u"%tuning_number% - %tuning_name%");
    // The slash in the collection's name becomes an underscore, while those of the path stay, or
    // the name could point into another folder.
    EXPECT_EQ(TuningFiles::CollectionExportPattern(zik::FilePath(u"/d/c.tc"), u"a/b"),
              u"/d/c.tc - a_b - %tuning_number% - %tuning_name%");

    // The two sizes show the padding of the numbers: twelve tunings need two digits and give "01",
    // nine need one and give "1".
    TuningCollection twelve, nine;
    for (char16_t c = u'a'; c <= u'l'; c++)
        twelve.AddTuning(Named(zik::ustring(1, c)));
    // An empty name, a name with separators, then seven equal names that only the number keeps
    // apart in the folder.
    for (int i = 0; i < 9; i++)
        nine.AddTuning(Named(i == 0 ? u"" : i == 1 ? u"x/y:z" : u"n"));
    const zik::ustring folder = zik::FilePath::FromStdPath(Folder()).ToWide() + u"/";
    ASSERT_TRUE(TuningFiles::ExportCollection(twelve, folder + u"x %tuning_number% %tuning_name%.tun"));
    ASSERT_TRUE(TuningFiles::ExportCollection(nine, folder + u"y %tuning_number% %tuning_name%.tun"));
    std::vector<std::string> names;
    for (const auto &entry : Entries())
        names.push_back(entry.filename().string());
    // A folder lists its entries in no fixed order. Sorted, the twelve "x" files take indices 0 to
    // 11 and the nine "y" files 12 to 20.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 21u);
    EXPECT_EQ(names.front(), "x 01 a.tun");
    EXPECT_EQ(names[11], "x 12 l.tun");
    EXPECT_EQ(names[12], "y 1 untitled.tun");
    EXPECT_EQ(names[13], "y 2 x_y_z.tun");
    // Exporting an empty collection succeeds and writes nothing, so the count stays at 21.
    EXPECT_TRUE(TuningFiles::ExportCollection(TuningCollection(), folder + u"z %tuning_number%.tun"));
    EXPECT_EQ(Entries().size(), 21u);
    // A folder that does not exist fails, and says so.
    EXPECT_FALSE(TuningFiles::ExportCollection(twelve, folder + u"none/%tuning_number%.tun"));
}
