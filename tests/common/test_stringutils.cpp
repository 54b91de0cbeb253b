/*
 * Pins down the zik helpers that trim, replace, split and join text, for both narrow and UTF-16
 * strings. Splitting and joining are checked on their own and then as a round trip. The number
 * forms work on dotted text and narrow each part to one byte.
 */
#include "common/StringUtils.h"

#include <gtest/gtest.h>

namespace
{

using Parts = std::vector<std::string>;

TEST(StringUtils, TrimRemovesSetCharactersAtEitherEnd)
{
    EXPECT_EQ(zik::Trim(std::string(" \t a b\t "), " \t"), "a b");
    EXPECT_EQ(zik::Trim(std::string("    "), " \t"), "");
    EXPECT_EQ(zik::Trim(std::string(""), " \t"), "");
    EXPECT_EQ(zik::Trim(std::string("\r\nline\r\n"), "\r\n"), "line");
    EXPECT_EQ(zik::TrimLeft(std::string("  x  "), " "), "x  ");
    EXPECT_EQ(zik::TrimRight(std::string("  x \n\r\t"), " \n\r\t"), "  x");
    EXPECT_EQ(zik::TrimRight(std::string(" \t"), " \t"), "");
    EXPECT_EQ(zik::Trim(std::u16string(u" \u00e9t\u00e9 "), u" "), u"\u00e9t\u00e9");
}

TEST(StringUtils, ReplaceAllNeverSearchesTheInsertedText)
{
    // Each of the three letters becomes two, giving six. A search that restarted inside the
    // inserted text would find a new match every time and never finish.
    EXPECT_EQ(zik::ReplaceAll(std::string("aaa"), "a", "aa"), "aaaaaa");
    EXPECT_EQ(zik::ReplaceAll(std::string("a\r\nb\r\n"), "\r\n", "\r"), "a\rb\r");
    EXPECT_EQ(zik::ReplaceAll(std::string("x y z"), std::string(" "), std::string("_")), "x_y_z");
    EXPECT_EQ(zik::ReplaceAll(std::string("abc"), "", "x"), "abc");
    EXPECT_EQ(zik::ReplaceAll(std::string("abab"), "ab", ""), "");
    EXPECT_EQ(zik::ReplaceAll(std::u16string(u"a/b/c"), u"/", u"\\"), u"a\\b\\c");
}

TEST(StringUtils, SplitKeepsEmptyPartsOnlyWhenASeparatorOccurs)
{
    // A separator that occurs n times gives n + 1 parts, so "," gives two empty ones, yet empty
    // text gives none. An empty separator leaves the text whole.
    const struct
    {
        std::string text, separator;
        Parts parts;
    } cases[] = {
        {"a,b,", ",", {"a", "b", ""}}, {"", ",", {}},
        {"abc", ",", {"abc"}},         {",", ",", {"", ""}},
        {"a::b", "::", {"a", "b"}},    {"a,,b", ",", {"a", "", "b"}},
        {"abc", "", {"abc"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zik::Split(c.text, c.separator), c.parts) << '"' << c.text << '"';

    EXPECT_EQ(zik::Split(std::u16string(u"1.30.00.05"), u"."),
              (std::vector<std::u16string>{u"1", u"30", u"00", u"05"}));
}

TEST(StringUtils, JoinIsTheInverseOfSplit)
{
    EXPECT_EQ(zik::Join(Parts{}, ", "), "");
    EXPECT_EQ(zik::Join(Parts{"a"}, ", "), "a");
    const std::string text = "a,,b,";
    EXPECT_EQ(zik::Join(zik::Split(text, ","), ","), text);
}

TEST(StringUtils, NumbersFromDottedText)
{
    using Numbers = std::vector<std::uint8_t>;
    EXPECT_EQ(zik::SplitNumbers(u"1.30.0.5", u"."), (Numbers{1, 30, 0, 5}));
    // Each part reads like a number stream: what follows the number is ignored, no number is 0,
    // and only the low 8 bits are kept.
    EXPECT_EQ(zik::SplitNumbers(u"5.0-rc1", u"."), (Numbers{5, 0}));
    // "x" and the empty part hold no number and give 0, 257 is 0x101 and keeps 1, and -1 keeps
    // 0xFF, which is 255.
    EXPECT_EQ(zik::SplitNumbers(u"x..257.-1", u"."), (Numbers{0, 0, 1, 255}));
    EXPECT_EQ(zik::SplitNumbers(u"", u"."), Numbers{});
    EXPECT_EQ(zik::JoinNumbers(Numbers{5, 0, 255}, u"."), u"5.0.255");
    EXPECT_EQ(zik::JoinNumbers(Numbers{}, u"."), u"");
}

} // namespace
