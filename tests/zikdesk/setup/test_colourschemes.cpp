// Colour schemes: the built-in table, and "*.zikcolor" files read over the default scheme and written whole.

#include "tests/common/FileTestFolder.h"
#include "zikdesk/setup/ColourSchemes.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

using ColourSchemes::Colors;

Colors Default()
{
    Colors colors;
    AppSettings::DefaultColourScheme(colors);
    return colors;
}

class ColourSchemesTest : public zik::test::FileTestFolder
{
protected:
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
    std::set<std::string> names{ColourSchemes::DefaultName};
    for (const auto &scheme : schemes)
    {
        EXPECT_TRUE(names.insert(scheme.name).second) << "named once: " << scheme.name;
        std::set<std::uint32_t> slots;
        for (const std::uint32_t word : scheme.words)
            slots.insert(word & 0xFF);
        EXPECT_EQ(slots.size(), 32u) << scheme.name;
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
    scheme.words.fill((0x123456u << 8) | 40u);
    scheme.words[0] = (0xABCDEFu << 8) | 3u;
    Colors expected = Default();
    expected[3] = 0xABCDEF;
    EXPECT_EQ(ColourSchemes::Apply(scheme), expected);
}

TEST_F(ColourSchemesTest, AFileWithOnlySlotZeroGivesTheDefaultWithSlotZeroReplaced)
{
    WriteFile("one.zikcolor", "[Colors]\r\nColor00=255\r\n");
    Colors expected = Default();
    expected[0] = 255;
    EXPECT_EQ(ColourSchemes::LoadFile(PathOf("one.zikcolor")), expected);
}

TEST_F(ColourSchemesTest, WhatAFileCannotSayKeepsTheDefault)
{
    const Colors defaults = Default();
    EXPECT_EQ(ColourSchemes::LoadFile(PathOf("missing.zikcolor")), defaults);
    WriteFile("binary.zikcolor", std::string("\x00\xFF\xFE[Col", 8));
    EXPECT_EQ(ColourSchemes::LoadFile(PathOf("binary.zikcolor")), defaults);
    WriteFile("odd.zikcolor", "[Other]\r\nColor01=5\r\n[Colors]\r\nColor02=4294967295\r\nColor03\r\nColor31=12");
    Colors expected = defaults;
    expected[2] = 0xFFFFFF; // a colour is 24 bits
    expected[31] = 12;      // the last line needs no line end
    EXPECT_EQ(ColourSchemes::LoadFile(PathOf("odd.zikcolor")), expected);
}

TEST_F(ColourSchemesTest, SavedSchemesLoadBackSlotForSlot)
{
    Colors colors{};
    for (std::size_t i = 0; i < colors.size(); i++)
        colors[i] = static_cast<std::uint32_t>(0x010203 * (i + 1)) ^ (i == 31 ? 0xFFFFFF : 0);
    std::string error;
    // Over an older file of another content: the new one replaces it whole.
    WriteFile("mine.zikcolor", "[Colors]\r\nColor00=1\r\n[Junk]\r\nx=y\r\n");
    ASSERT_TRUE(ColourSchemes::SaveFile(PathOf("mine.zikcolor"), colors, error)) << error;
    EXPECT_EQ(ColourSchemes::LoadFile(PathOf("mine.zikcolor")), colors);
    const std::string text = ReadFile(Folder() / "mine.zikcolor");
    EXPECT_EQ(text.find("Junk"), std::string::npos);
    EXPECT_NE(text.find("Color31="), std::string::npos);
    EXPECT_EQ(Files(), std::vector<std::string>{"mine.zikcolor"}) << "no temporary file left";
}

TEST_F(ColourSchemesTest, ASaveThatCannotBeWrittenSaysSoAndKeepsTheOldFile)
{
    std::string error;
    EXPECT_FALSE(ColourSchemes::SaveFile(PathOf("no/such/folder.zikcolor"), Default(), error));
    EXPECT_FALSE(error.empty());
    // The target is a folder: the rename fails, the folder stays as it was.
    std::filesystem::create_directory(Folder() / "taken.zikcolor");
    error.clear();
    EXPECT_FALSE(ColourSchemes::SaveFile(PathOf("taken.zikcolor"), Default(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(Folder() / "taken.zikcolor"));
    EXPECT_EQ(Files(), std::vector<std::string>{"taken.zikcolor"});
}

} // namespace
