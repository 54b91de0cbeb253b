// Colour schemes: the built-in table, and "*.zikcolor" files read over the user's colours and written whole.

#include "tests/common/FileTestFolder.h"
#include "zikdesk/setup/ColourSchemes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string_view>

namespace
{

using ColourSchemes::Colors;

// Exercises the scheme table and the file functions against colour arrays built slot by slot. The
// table tests unpack the scheme words themselves, the slot in the low byte and the colour in the
// 24 bits above, and compare that with what Apply gives. The file tests put bytes into the
// fixture's folder, load them over a known array and compare colours, and where it matters the
// entry count and the problem texts. Saving is checked by loading back and by what is left in the
// folder.
Colors Default()
{
    Colors colors;
    AppSettings::DefaultColourScheme(colors);
    return colors;
}

// The little-endian UTF-16 file the settings writer makes once a text needs it.
std::string Utf16(std::string_view ascii)
{
    std::string bytes = "\xFF\xFE";
    // The braces make a string of two characters, c and a zero byte, so "C" becomes 43 00, low
    // byte first. This holds for ASCII only.
    for (const char c : ascii)
        bytes += std::string{c, '\0'};
    return bytes;
}

class ColourSchemesTest : public zik::test::FileTestFolder
{
protected:
    // Bare names, so a test can compare the folder's whole content with a list and notice a
    // leftover file.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto &entry : Entries())
            names.push_back(entry.filename().string());
        return names;
    }
};

TEST(ColourSchemesTable, SixtyFiveNamedSchemesEachSettingEverySlot)
{
    const auto &schemes = ColourSchemes::BuiltIn();
    ASSERT_EQ(schemes.size(), 65u);
    // Seeded with the default's name, so a built-in scheme that repeats it fails as a duplicate.
    std::set<std::string> names{ColourSchemes::DefaultName};
    for (const auto &scheme : schemes)
    {
        EXPECT_TRUE(names.insert(scheme.name).second) << "named once: " << scheme.name;
        std::set<std::uint32_t> slots;
        for (const std::uint32_t word : scheme.words)
            slots.insert(word & 0xFF);
        EXPECT_EQ(slots.size(), 32u) << scheme.name;
        // The set is sorted, so rbegin is the highest slot. With 32 different slots, none above
        // 31, each of 0 to 31 is set exactly once.
        EXPECT_LT(*slots.rbegin(), 32u) << scheme.name;
        const Colors applied = ColourSchemes::Apply(scheme);
        for (const std::uint32_t word : scheme.words)
            EXPECT_EQ(applied[word & 0xFF], word >> 8) << scheme.name;
        EXPECT_NE(applied[0], applied[1]) << "text stands out from the ground: " << scheme.name;
    }
}

TEST(ColourSchemesTable, AWordOfAnUnknownSlotIsPassedOver)
{
    ColourSchemes::ColourScheme scheme;
    // Slot 40 lies past the last slot, 31. Each word but the first becomes 0x12345628, and the
    // first, 0xABCDEF03, puts 0xABCDEF into slot 3; the other slots must keep the default colours.
    scheme.words.fill((0x123456u << 8) | 40u);
    scheme.words[0] = (0xABCDEFu << 8) | 3u;
    Colors expected = Default();
    expected[3] = 0xABCDEF;
    EXPECT_EQ(ColourSchemes::Apply(scheme), expected);
}

TEST_F(ColourSchemesTest, AFileGoesOverTheUsersColoursEntryByEntryAndReportsWhatItCannotRead)
{
    Colors user{};
    // Slots hold 1 to 32, all different, so a slot that was cleared, swapped or reset to a default
    // shows up.
    for (std::size_t i = 0; i < user.size(); i++)
        user[i] = static_cast<std::uint32_t>(i + 1);
    struct Case
    {
        const char *name;
        std::string text;
        std::vector<std::pair<std::size_t, std::uint32_t>> changed;
        std::vector<std::u16string> problems;
    };
    // Problem lines count from 1 with the section header included. The colour limit is tested on
    // both sides: 16777215 (0xFFFFFF) is taken, 16777216 is refused. A refused value leaves the
    // user's colour in its slot, and the lines after it are still read.
    const Case cases[] = {
        {"one slot", "[Colors]\r\nColor00=255\r\n", {{0, 255}}, {}},
        {"keys in any case, last line without its end", "[colors]\r\ncolor31 = 12", {{31, 12}}, {}},
        {"values that are no colours",
         "[Colors]\nColor01=-5\nColor02=16777216\nColor03=4294967295\nColor04=\nColor05=blue\nColor06=16777215\n",
         {{6, 0xFFFFFF}},
         {u"Line 2: \"-5\" is not a colour.", u"Line 3: \"16777216\" is not a colour.",
          u"Line 4: \"4294967295\" is not a colour.", u"Line 5: \"\" is not a colour.",
          u"Line 6: \"blue\" is not a colour."}},
        {"unknown keys and a cut-off line",
         "[Colors]\nColor32=1\nColour01=2\nColor7=3\nColor08=4\nColor0",
         {{8, 4}},
         {u"Line 2: unknown key \"Color32\".", u"Line 3: unknown key \"Colour01\".", u"Line 4: unknown key \"Color7\".",
          u"Line 6: \"Color0\" is not an entry."}},
        {"other sections are not ours",
         "[Other]\nColor01=5\n[Colors]\nColor02=4\n[Col",
         {{2, 4}},
         {u"Line 5: the section name is cut off."}},
        {"UTF-16 with its mark", Utf16("[Colors]\nColor09=7"), {{9, 7}}, {}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteFile("scheme.zikcolor", c.text);
        const auto loaded = ColourSchemes::LoadFile(PathOf("scheme.zikcolor"), user);
        Colors expected = user;
        for (const auto &[slot, colour] : c.changed)
            expected[slot] = colour;
        EXPECT_EQ(loaded.colors, expected);
        // Only accepted colours count: the case with six values, five of them refused, reports one
        // entry.
        EXPECT_EQ(loaded.entries, c.changed.size());
        EXPECT_EQ(loaded.problems, c.problems);
    }
}

TEST_F(ColourSchemesTest, AFileWithNoColourChangesNothingAndSaysSo)
{
    const Colors defaults = Default();
    // The length is given because the binary text starts with a zero byte, which would otherwise
    // end it at once; the 8 bytes include the literal's own terminator. The big file holds a valid
    // entry ahead of its 70000 semicolons, yet that entry must not be applied either.
    const std::pair<const char *, std::string> files[] = {
        {"binary.zikcolor", std::string("\x00\xFF\xFE[Col", 8)},
        {"random.zikcolor", "Lorem ipsum\n[Colors]\nnot a colour at all\n"},
        {"big.zikcolor", "[Colors]\nColor00=1\n" + std::string(70000, ';')},
    };
    for (const auto &[name, text] : files)
    {
        SCOPED_TRACE(name);
        WriteFile(name, text);
        const auto loaded = ColourSchemes::LoadFile(PathOf(name), defaults);
        EXPECT_EQ(loaded.colors, defaults);
        EXPECT_EQ(loaded.entries, 0u);
        EXPECT_FALSE(loaded.problems.empty());
    }
    const auto missing = ColourSchemes::LoadFile(PathOf("missing.zikcolor"), defaults);
    EXPECT_EQ(missing.colors, defaults);
    EXPECT_EQ(missing.problems, std::vector<std::u16string>{u"The file cannot be opened."});
}

TEST_F(ColourSchemesTest, SavedSchemesLoadBackSlotForSlot)
{
    Colors colors{};
    // Each slot gets its own colour within 24 bits: slot 0 is 0x010203, and slot 31 is 0x204060
    // inverted to 0xDFBF9F, which also tries high byte values.
    for (std::size_t i = 0; i < colors.size(); i++)
        colors[i] = static_cast<std::uint32_t>(0x010203 * (i + 1)) ^ (i == 31 ? 0xFFFFFF : 0);
    std::string error;
    // Over an older file of another content: the new one replaces it whole.
    WriteFile("mine.zikcolor", "[Colors]\r\nColor00=1\r\n[Junk]\r\nx=y\r\n");
    ASSERT_TRUE(ColourSchemes::SaveFile(PathOf("mine.zikcolor"), colors, error)) << error;
    // Loaded over the defaults, not over colors, so a slot missing from the file would come back
    // with its default and fail.
    EXPECT_EQ(ColourSchemes::LoadFile(PathOf("mine.zikcolor"), Default()).colors, colors);
    const std::string text = ReadFile(Folder() / "mine.zikcolor");
    EXPECT_EQ(text.find("Junk"), std::string::npos);
    EXPECT_NE(text.find("Color31="), std::string::npos);
    EXPECT_EQ(Files(), std::vector<std::string>{"mine.zikcolor"}) << "no temporary file left";
}

TEST_F(ColourSchemesTest, ASaveThatCannotBeWrittenSaysSoAndKeepsTheOldFile)
{
    std::string error;
    // A missing folder is made; one that cannot be made (a file is in the way) fails the save.
    std::ofstream(Folder() / "in the way") << "a file";
    EXPECT_FALSE(ColourSchemes::SaveFile(PathOf("in the way/folder.zikcolor"), Default(), error));
    EXPECT_FALSE(error.empty());
    // Cleared away so that the list at the end holds the target folder alone.
    std::filesystem::remove(Folder() / "in the way");
    // The target is a folder: the rename fails, the folder stays as it was.
    std::filesystem::create_directory(Folder() / "taken.zikcolor");
    // Emptied so that the check below sees the message of this save, not the one left by the
    // first.
    error.clear();
    EXPECT_FALSE(ColourSchemes::SaveFile(PathOf("taken.zikcolor"), Default(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(Folder() / "taken.zikcolor"));
    // Also shows that the failed rename leaves no temporary file behind.
    EXPECT_EQ(Files(), std::vector<std::string>{"taken.zikcolor"});
}

} // namespace
