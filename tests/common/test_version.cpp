/*
 * Checks version numbers packed into 32 bits, the source details of a build, and the build
 * description put together from both. A version holds four parts of one byte each, written as
 * hexadecimal digits, so ordering versions is plain integer comparison. Several expectations spell
 * out the current version and revision and have to change along with them.
 */
#include "common/Version.h"

#include <gtest/gtest.h>

#include <string>

namespace zik
{
namespace
{

TEST(VersionNumber, ToText)
{
    EXPECT_EQ(VersionNumber::ToText(0x01300005), u"1.30.00.05");
    // When the two low bytes are zero the text stops after the second part. The first part has no
    // leading zero.
    EXPECT_EQ(VersionNumber::ToText(0x011A0000), u"1.1A");
    EXPECT_EQ(VersionNumber::ToText(0), u"Unknown");
    EXPECT_EQ(VersionNumber::ToText(0x1A0B0C0D), u"1A.0B.0C.0D");
    // One non-zero low byte is enough to write all four parts, zeros included.
    EXPECT_EQ(VersionNumber::ToText(0x01000001), u"1.00.00.01");
    EXPECT_EQ(VersionNumber::ToText(VersionNumber::Current()), u"1.30.00.05");
}

TEST(VersionNumber, FromText)
{
    struct Case
    {
        const char16_t *Text;
        std::uint32_t Expected;
    };
    // Parts fill the number from the top byte down and absent ones stay 0: "1.zz.3" gives 01, 00,
    // 03, 00.
    const Case cases[] = {
        {u"1.30.00.05", 0x01300005},
        {u"1.1A", 0x011A0000},
        {u"1.30.00.05.7", 0x01300005}, // a fifth part is ignored
        {u"1.1a", 0x011A0000},
        {u"1.zz.3", 0x01000300}, // an unreadable part is 0
        {u"", 0},
        {u"Unknown", 0},
        {u"2", 0x02000000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VersionNumber::FromText(c.Text).GetRawVersion(), c.Expected) << "case " << (&c - cases);
}

TEST(VersionNumber, TextRoundTrips)
{
    for (std::uint32_t v : {0x01300005u, 0x011A0000u, 0xFF010203u, 0x01000100u})
        EXPECT_EQ(VersionNumber::FromText(VersionNumber::ToText(v)), VersionNumber(v));
}

TEST(VersionNumber, IsTestBuild)
{
    struct Case
    {
        std::uint32_t Version;
        bool Expected;
    };
    // The rows sit on the edges of the rule: 0x01170255 is the first test build here, and zero low
    // bytes mean a release. 0x01180200 counts as a release although its low bytes are not zero.
    const Case cases[] = {
        {0x01170254, false}, {0x01170255, true},  {0x0117FFFF, true}, {0x01180000, false},
        {0x011801FF, true},  {0x01180200, false}, {0x01180201, true}, {0x01300000, false},
        {0x01300005, true},  {0x01160001, false}, {0, false},         {0xFFFFFFFF, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VersionNumber::IsTestBuild(c.Version), c.Expected) << std::hex << c.Version;
}

TEST(VersionNumber, OrdersByValue)
{
    EXPECT_LT(VersionNumber(0x011A0000), VersionNumber::Current());
    // Make takes the byte values, so minor version 30 is passed as 0x30, not decimal 30.
    EXPECT_EQ(VersionNumber::Make(1, 0x30, 0, 5), VersionNumber::Current());
}

TEST(BuildSource, Texts)
{
    BuildSource packaged;
    packaged.Packaged = true;
    EXPECT_EQ(packaged.StateText(), u"clean-pkg");
    BuildSource both;
    // The marks are joined without a separator, dirty first.
    both.Dirty = both.Mixed = true;
    EXPECT_EQ(both.StateText(), u"+dirty+mixed");

    BuildSource source;
    source.Url = "https://example.org/repo";
    // The address appears only when both it and the revision are known.
    EXPECT_EQ(source.UrlWithRevision(), u""); // revision unknown
    source.Revision = 42;
    EXPECT_EQ(source.UrlWithRevision(), u"https://example.org/repo@42");
    source.Url = "";
    EXPECT_EQ(source.UrlWithRevision(), u"");
}

std::u16string Bits()
{
    return sizeof(void *) == 8 ? u"64" : u"32";
}

TEST(BuildText, Describe)
{
    // The first argument is a set of bits, each adding a piece of text. 0x05 gives version and
    // revision, and 0x6D adds 0x20 for TEST plus 0x08 and 0x40 for the bit width and UNICODE.
    EXPECT_EQ(BuildText::Describe(0x6D), u"1.30.00.05-r13048 " + Bits() + u" bit TEST UNICODE");
    EXPECT_EQ(BuildText::Describe(0x05), u"1.30.00.05-r13048");
    EXPECT_EQ(BuildText::Describe(0x20), u"TEST"); // leading space trimmed
    EXPECT_EQ(BuildText::Describe(0), u"");

    BuildSource source;
    source.Url = "https://example.org/repo";
    source.Revision = 7;
    source.Date = "2020-06-20T09:26:05Z";
    source.Dirty = true;
    EXPECT_EQ(BuildText::Describe(0x11, 0x01300005, source),
              u"1.30.00.05 https://example.org/repo@7 (2020-06-20T09:26:05Z) +dirty");
    source.Url = "";
    source.Date = "";
    // An empty address and date leave no brackets or spaces behind.
    EXPECT_EQ(BuildText::Describe(0x10, 0x01300005, source), u"+dirty");
    // A release build is not marked as a test build.
    EXPECT_EQ(BuildText::Describe(0x21, 0x01300000, source), u"1.30");
}

TEST(BuildText, AboutTexts)
{
    // rfind with position 0 matches only at the start, so this is a prefix test.
    for (int kind = 0; kind <= 5; ++kind)
        EXPECT_EQ(BuildText::ProjectUrl(kind).rfind(u"https://", 0), 0u) << kind;
    EXPECT_EQ(BuildText::ProjectUrl(6), u"");
    EXPECT_EQ(BuildText::ProjectUrl(-1), u"");
    EXPECT_NE(BuildText::CompilerText().find(u"Compiler "), std::u16string::npos);
    EXPECT_NE(BuildText::License().find(u"\u00A9"), std::u16string::npos); // decoded from UTF-8
    EXPECT_FALSE(BuildText::Credits().empty());
}

} // namespace
} // namespace zik
