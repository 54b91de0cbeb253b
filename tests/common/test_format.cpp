/*
 * Checks the replacement of %1 to %9 by arguments, from the core that takes a pointer range up to
 * the front ends that first turn numbers and strings into text. Formatter objects keep a format
 * string and apply the same rule when called.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Format.h"

using zik::ustring;

TEST(Format, PlaceholdersTable)
{
    struct Case
    {
        ustring format;
        std::vector<ustring> args;
        ustring expected;
    };
    // A placeholder takes one digit, so "%10" is argument 1 followed by "0". A missing argument
    // becomes nothing, a doubled percent sign becomes one, and other percent signs stay. Inserted
    // text is not scanned again: the argument "%2%1" comes out as it is.
    const Case cases[] = {
        {u"%1: %2", {u"A", u"B"}, u"A: B"},
        {u"%1: %2", {u"A"}, u"A: "},
        {u"Settings%2: %1\n", {u"x", u"y"}, u"Settingsy: x\n"},
        {u"Normalizing... (%1%%)", {u"42"}, u"Normalizing... (42%)"},
        {u"50%", {}, u"50%"},
        {u"%d and %0", {u"x"}, u"%d and %0"},
        {u"%10", {u"x"}, u"x0"},
        {u"%1 %1 %3", {u"a", u"b", u"c"}, u"a a c"},
        {u"%1", {u"%2%1"}, u"%2%1"},
        {u"", {u"a", u"b"}, u""},
        {u"%9", {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"nine"}, u"nine"},
        {u"% \u00E9%\u00E9", {}, u"% \u00E9%\u00E9"},
        {u"%%1", {u"x"}, u"%1"},
    };
    for (const auto &c : cases)
    {
        const ustring *first = c.args.data();
        EXPECT_EQ(zik::FormatPlaceholders(c.format, first, first + c.args.size()), c.expected);
        // The 8-bit core follows the same rule unit for unit.
        std::string narrowFormat(c.format.begin(), c.format.end());
        std::vector<std::string> narrowArgs;
        for (const auto &a : c.args)
            narrowArgs.emplace_back(a.begin(), a.end());
        const std::string narrow =
            zik::FormatPlaceholders(narrowFormat, narrowArgs.data(), narrowArgs.data() + narrowArgs.size());
        // U+00E9 is cut to the same single byte in the format and in the expected text, so the
        // comparison also holds for that row.
        EXPECT_EQ(narrow, std::string(c.expected.begin(), c.expected.end()));
    }
}

TEST(Format, NullArgumentRangeIsNoArguments)
{
    // With no arguments %1 is still a placeholder and vanishes, and the null pointers must not be
    // read.
    EXPECT_EQ(zik::FormatPlaceholders(u"[%1]", nullptr, nullptr), u"[]");
}

TEST(Format, FrontEndsConvertArguments)
{
    EXPECT_EQ(zik::FormatPlaceholders(u"%1 (by %2)", ustring(u"Title"), u"Artist"), u"Title (by Artist)");
    EXPECT_EQ(zik::FormatPlaceholders(u"%1/%2/%3", zik::uint8(255), zik::uint16(65535), zik::uint32(4000000000u)),
              u"255/65535/4000000000");
    EXPECT_EQ(zik::FormatPlaceholders(u"%1 %2", -5, zik::int64(-9000000000)), u"-5 -9000000000");
    EXPECT_EQ(zik::FormatPlaceholders(u"%1 %2", 7, ustring(u"seven")), u"7 seven");
    EXPECT_EQ(zik::FormatPlaceholders(u"%1", 0.5), u"0.5");
    EXPECT_EQ(zik::FormatPlaceholders("Sample %1: %2", 3, std::string("kick")), "Sample 3: kick");
    EXPECT_EQ(zik::FormatPlaceholders("no args"), "no args");
}

TEST(Format, Formatters)
{
    const zik::UStringFormatter wide(u"%2 of %1");
    // Arguments are numbered by call position, not by place in the text, so the 3 comes first.
    EXPECT_EQ(wide(10, 3), u"3 of 10");
    EXPECT_EQ(wide(), u" of ");
    const zik::StringFormatter narrow("%1%%");
    EXPECT_EQ(narrow(99u), "99%");
    const zik::CStringFormatter gui(u"Pattern %1");
    EXPECT_EQ(gui(ustring(u"A")), u"Pattern A");
    // The casts select the pointer overloads. A null format or a null argument counts as empty
    // text.
    EXPECT_EQ(zik::StringFormatter(static_cast<const char *>(nullptr))(1), "");
    EXPECT_EQ(zik::FormatPlaceholders(u"<%1>", static_cast<const char16_t *>(nullptr)), u"<>");
}

TEST(Format, ArgumentLists)
{
    EXPECT_EQ(zik::FormatPlaceholders(u"%2%1", {ustring(u"a"), ustring(u"b")}), u"ba");
    EXPECT_EQ(zik::FormatPlaceholders("%1-%3", {std::string("x"), std::string("y")}), "x-");
}
