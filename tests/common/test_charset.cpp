/*
 * Checks the conversions between byte strings in a given charset and UTF-16 text, in both
 * directions. Most tests push rows of charset, bytes and text through ToWide or FromWide in a loop
 * and compare the result with the row. Others pin the entry points around these two: code page
 * numbers, null pointers, ASCII case and comparison, and the locale converters. The tests share
 * constants and a helper but no changing state, so their order does not matter. The last one needs
 * a UTF-8 locale on the machine for its second half and skips that half without it.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Charset.h"

using zik::Charset;
using zik::ustring;

namespace
{

// Kept by hand: a charset missing here is passed by in the loops over the whole list, with no test
// failing.
constexpr Charset AllCharsets[] = {
    Charset::UTF8,  Charset::ASCII,           Charset::ISO8859_1,        Charset::ISO8859_15,
    Charset::CP437, Charset::CP437VariantAMS, Charset::CP437VariantAMS2, Charset::Windows1252,
    Charset::Locale};

// Takes ints because a value such as 0xE9 in braces would be a narrowing error for a signed char.
// Zero bytes survive too: Bytes({0x00, 0x04}) has size 2, where a string literal would end at the
// zero.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

} // namespace

TEST(Charset, EmptyTextStaysEmptyInEveryCharset)
{
    for (Charset c : AllCharsets)
    {
        EXPECT_TRUE(zik::ToWide(c, std::string()).empty());
        EXPECT_TRUE(zik::FromWide(c, ustring()).empty());
    }
}

TEST(Charset, UnknownCharsetGivesEmptyStrings)
{
    // Works as the unknown value only while no enumerator of Charset equals 9.
    const auto nine = static_cast<Charset>(9);
    EXPECT_TRUE(zik::ToWide(nine, std::string("abc")).empty());
    EXPECT_TRUE(zik::FromWide(nine, u"abc").empty());
    // Locale gives 0 as well, so a 0 does not tell an unknown charset from Locale.
    EXPECT_EQ(zik::CodePageOfCharset(nine), 0);
}

TEST(Charset, OnlyLocaleGoesThroughTheSystem)
{
    // The charsets with rules of their own answer false here although they do have a code page
    // number, as the lines below show.
    for (Charset c : AllCharsets)
        EXPECT_EQ(zik::IsCharsetCodePageValid(c), c == Charset::Locale);
    EXPECT_EQ(zik::CodePageOfCharset(Charset::UTF8), 65001);
    // The variant reports plain 437, so going through the number loses the variant's own table.
    EXPECT_EQ(zik::CodePageOfCharset(Charset::CP437VariantAMS2), 437);
    EXPECT_EQ(zik::CodePageOfCharset(Charset::Windows1252), 1252);
    EXPECT_EQ(zik::CodePageOfCharset(Charset::Locale), 0);
}

struct DecodeCase
{
    Charset charset;
    std::string bytes;
    ustring text;
};

TEST(Charset, DecodesByTheOwnRules)
{
    // ASCII has nothing above 0x7F, so 0x80 becomes U+FFFD. Bytes without a character of their own
    // keep their number, such as 0x9F in ISO-8859-15 or 0x81 in Windows-1252. CP437 draws 0x7F as
    // U+2302 but leaves 0x01 a control. The AMS tables put letters and digits into the control
    // range: in the second one 0x04 is "0" and 0x0E is "A".
    const DecodeCase cases[] = {
        {Charset::ASCII, Bytes({'a', 0x80}), u"a\uFFFD"},
        {Charset::ISO8859_1, Bytes({0xE9}), u"\u00E9"},
        {Charset::ISO8859_15, Bytes({0xA4, 0x9F}), u"\u20AC\u009F"},
        {Charset::CP437, Bytes({0x7F, 0x01, 0x80, 0xB0, 0xFF}), u"\u2302\u0001\u00C7\u2591\u00A0"},
        {Charset::CP437VariantAMS, Bytes({0x00, 0x04, 0x19, 0x01}), u"\u0020\u00E4\u00D6\u0001"},
        {Charset::CP437VariantAMS2, Bytes({0x04, 0x0E, 0x01, 0x1F, 0x7F}), u"\u0030\u0041\u00A9\u0020\u2302"},
        {Charset::Windows1252, Bytes({0x80, 0x81, 0x9D, 0x9F}), u"\u20AC\u0081\u009D\u0178"},
    };
    for (const auto &c : cases)
    {
        // All rows fail on the same source line, so the charset number is what tells them apart.
        EXPECT_EQ(zik::ToWide(c.charset, c.bytes), c.text) << static_cast<int>(c.charset);
    }
}

TEST(Charset, EncodesByTheOwnRules)
{
    // A unit the charset lacks becomes one "?". ISO-8859-15 has the euro at 0xA4, which leaves no
    // byte for U+00A4: the pair of them encodes to 0xA4 and "?".
    const DecodeCase cases[] = {
        {Charset::ASCII, "a?", u"a\u00E9"},
        {Charset::ISO8859_1, Bytes({0xE9, '?'}), u"\u00E9\u20AC"},
        {Charset::ISO8859_15, Bytes({0xA4, '?'}), u"\u20AC\u00A4"},
        {Charset::CP437, Bytes({0x7F, 0x01, '?'}), u"\u2302\u0001\u20AC"},
        // The search starts at byte 32: a digit stays a digit, a space stays 0x20, the sign only the table has
        // comes from the control range.
        {Charset::CP437VariantAMS2, Bytes({0x30, 0x20, 0x01}), u"0 \u00A9"},
        {Charset::Windows1252, Bytes({0x80, 0x81}), u"\u20AC\u0081"},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(zik::FromWide(c.charset, c.text), c.bytes) << static_cast<int>(c.charset);
    }
}

TEST(Charset, TablesRoundTripEveryByteTheyMapUniquely)
{
    // The AMS variants cannot be in this list. In CP437VariantAMS2 both 0x04 and 0x30 decode to
    // "0", which encodes to 0x30, so 0x04 would not come back.
    for (Charset c : {Charset::ISO8859_15, Charset::CP437, Charset::Windows1252})
    {
        std::string all;
        // An int counter, as an 8-bit one would wrap before it reached 256 and the loop would not
        // end.
        for (int b = 0; b < 256; ++b)
            all.push_back(static_cast<char>(b));
        EXPECT_EQ(zik::FromWide(c, zik::ToWide(c, all)), all) << static_cast<int>(c);
    }
}

TEST(Charset, Utf8Decoding)
{
    // U+1F600 lies above the 16-bit range and needs two units: 0x1F600 - 0x10000 = 0xF600, whose
    // upper ten bits give 0xD83D and lower ten 0xDE00. A sequence cut off by the end of the input
    // is one replacement however many of its bytes were there, so E2 82 gives a single U+FFFD.
    const DecodeCase cases[] = {
        {Charset::UTF8, Bytes({0xC3, 0xA9}), u"\u00E9"},
        {Charset::UTF8, Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\xD83D\xDE00"},
        {Charset::UTF8, Bytes({'a', 0xC3}), u"a\uFFFD"},
        {Charset::UTF8, Bytes({0x80}), u"\uFFFD"},
        {Charset::UTF8, Bytes({0xE2, 0x82}), u"\uFFFD"},
        {Charset::UTF8, Bytes({0xFF, 'x'}), u"\uFFFDx"},
        // A broken sequence is one replacement, and the byte that broke it starts the next character.
        {Charset::UTF8, Bytes({0xE2, 0x82, 'A', 0xC3, 0xA9}), u"\uFFFDA\u00E9"},
        {Charset::UTF8, Bytes({0xC3, 0xC3, 0xA9}), u"\uFFFD\u00E9"},
        // Overlong forms and encoded surrogates carry their value.
        {Charset::UTF8, Bytes({0xC0, 0xAF}), u"/"},
        {Charset::UTF8, Bytes({0xED, 0xA0, 0x80}), u"\xD800"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zik::ToWide(c.charset, c.bytes), c.text) << c.bytes;
    // Without a charset the bytes are read as UTF-8; as ISO-8859-1 they would give two units.
    EXPECT_EQ(zik::ToWide(std::string("\xC3\xA9")), u"\u00E9");
}

TEST(Charset, Utf8Encoding)
{
    // U+0800 is the lowest code point that takes three bytes.
    EXPECT_EQ(zik::FromWide(Charset::UTF8, u"\u0800"), Bytes({0xE0, 0xA0, 0x80}));
    EXPECT_EQ(zik::FromWide(Charset::UTF8, u"\xD83D\xDE00"), Bytes({0xF0, 0x9F, 0x98, 0x80}));
    // A lone half is written as three bytes, the reverse of the ED A0 80 row in Utf8Decoding, so
    // it survives a round trip.
    EXPECT_EQ(zik::FromWide(Charset::UTF8, u"\xD800"), Bytes({0xED, 0xA0, 0x80}));
    // Low half before high half is not a pair, so each is encoded by itself.
    EXPECT_EQ(zik::FromWide(Charset::UTF8, u"\xDE00\xD83D"), Bytes({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD}));
    EXPECT_EQ(zik::FromWide(Charset::UTF8, u"a\u00E9"), Bytes({'a', 0xC3, 0xA9}));
}

TEST(Charset, ValidUtf8)
{
    // A cut sequence decodes to U+FFFD, which would be written back as EF BF BD instead of C3.
    EXPECT_FALSE(zik::IsValidUTF8(Bytes({0xC3})));
    EXPECT_FALSE(zik::IsValidUTF8(Bytes({0x80})));
    EXPECT_FALSE(zik::IsValidUTF8(Bytes({0xC0, 0xAF}))); // overlong: re-spelled on the way back
    EXPECT_TRUE(zik::IsValidUTF8("plain ASCII"));
    // One sequence each of two, three and four bytes.
    EXPECT_TRUE(zik::IsValidUTF8(Bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80})));
    EXPECT_TRUE(zik::IsValidUTF8(""));
}

TEST(Charset, Transcoding)
{
    // The target charset comes first, then the source. Byte 0x7F is U+2302 in CP437, and that is
    // E2 8C 82 in UTF-8.
    EXPECT_EQ(zik::FromWide(Charset::UTF8, Charset::CP437, Bytes({0x7F})), Bytes({0xE2, 0x8C, 0x82}));
    // Equal charsets copy, even bytes that the charset would not decode.
    EXPECT_EQ(zik::FromWide(Charset::UTF8, Charset::UTF8, Bytes({0xC3})), Bytes({0xC3}));
    EXPECT_EQ(zik::FromWide(Charset::ASCII, Charset::ISO8859_1, Bytes({'a', 0xE9})), "a?");
}

TEST(Charset, CodePages)
{
    EXPECT_EQ(zik::ToWideFromCodePage(437, Bytes({0x7F})), u"\u2302");
    EXPECT_EQ(zik::ToWideFromCodePage(65001, Bytes({0xC3, 0xA9})), u"\u00E9");
    // 0xA4 separates this page from ISO-8859-1, where the same byte is U+00A4.
    EXPECT_EQ(zik::ToWideFromCodePage(28605, Bytes({0xA4})), u"\u20AC");
    EXPECT_EQ(zik::ToWideFromCodePage(20127, Bytes({0x80})), u"\uFFFD");
    EXPECT_EQ(zik::ToWideFromCodePage(1252, Bytes({0x80})), u"\u20AC");
    // Other pages through the C library's converters; one that nobody knows keeps its bytes as ISO-8859-1.
    EXPECT_EQ(zik::ToWideFromCodePage(1251, Bytes({0xC0, 0x80})), u"\u0410\u0402");
    EXPECT_EQ(zik::ToWideFromCodePage(28592, Bytes({0xA1})), u"\u0104");
    // Page 0 is treated like an unknown page here, not as the locale, although CodePageOfCharset
    // gives 0 for Locale.
    EXPECT_EQ(zik::ToWideFromCodePage(0, Bytes({0x80, 0xE9})), u"\u0080\u00E9");
    EXPECT_EQ(zik::ToWideFromCodePage(4711, Bytes({0xE9})), u"\u00E9");
    EXPECT_EQ(zik::CodePageToWide(437, Bytes({0x7F})), u"\u2302");
}

TEST(Charset, CStringsAcceptNull)
{
    // The casts choose the overload; a bare nullptr would fit several of them.
    EXPECT_TRUE(zik::ToWide(Charset::UTF8, static_cast<const char *>(nullptr)).empty());
    EXPECT_TRUE(zik::ToWide(static_cast<const char *>(nullptr)).empty());
    EXPECT_TRUE(zik::ToWide(static_cast<const char16_t *>(nullptr)).empty());
    EXPECT_TRUE(zik::ToWide(static_cast<const wchar_t *>(nullptr)).empty());
    EXPECT_EQ(zik::ToWide(u"message"), u"message");
    // wchar_t holds a whole code point on Linux, so one input character above U+FFFF becomes two
    // units.
    EXPECT_EQ(zik::ToWide(L"a\u00E9\U0001F600"), u"a\u00E9\xD83D\xDE00");
    EXPECT_EQ(zik::ToCString(Charset::ASCII, "ok\x80"), u"ok\uFFFD");
}

TEST(Charset, LocaleRoundTripsAsciiAndNeverThrows)
{
    // The string's type carries its charset, so ToWide(text) below needs no charset argument.
    const zik::LocaleString text = zik::FromWideLocale(u"Name 123");
    EXPECT_EQ(std::string(text.data(), text.size()), "Name 123");
    EXPECT_EQ(zik::ToWide(text), u"Name 123");
    EXPECT_EQ(zik::ToWide("Name"), u"Name");
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    // What the high bytes decode to depends on the user's locale, so only the absence of an
    // exception is checked.
    EXPECT_NO_THROW(zik::ToWide(Charset::Locale, all));
    // The spaces keep the first two halves apart; side by side they would form a valid pair.
    EXPECT_NO_THROW(zik::FromWide(Charset::Locale, u"\xD800 \xDC00 \uFFFF \xD83D\xDE00"));
    // Whatever the locale, ASCII passes and the broken surrogate half does not turn into something else.
    const std::string encoded = zik::FromWide(Charset::Locale, u"a\xD800z");
    EXPECT_EQ(encoded, "a?z");
}

TEST(Charset, AsciiCase)
{
    // Only A to Z change. 0xC4 is a capital letter in ISO-8859-1 but has to stay, as the function
    // knows no charset.
    EXPECT_EQ(zik::LowerAscii("AbC-\xC4Z"), "abc-\xC4z");
    EXPECT_EQ(zik::UpperAscii("aBc-\xE4z"), "ABC-\xE4Z");
    EXPECT_EQ(zik::LowerAsciiChar('Q'), 'q');
    // "[" directly follows "Z" in ASCII, so this catches a range that is one too long.
    EXPECT_EQ(zik::UpperAsciiChar('['), '[');
}

TEST(Charset, CompareAsciiIgnoreCase)
{
    // The last argument limits how many characters are compared; with 2, as on the next line, the
    // difference at the third is not reached.
    EXPECT_EQ(zik::CompareAsciiIgnoreCase("abc", "ABD", 3), -1);
    EXPECT_EQ(zik::CompareAsciiIgnoreCase("abc", "ABD", 2), 0);
    EXPECT_EQ(zik::CompareAsciiIgnoreCase("abd", "ABC", 10), 1);
    EXPECT_EQ(zik::CompareAsciiIgnoreCase("IMPM", "impm", 100), 0); // stops where both end
    EXPECT_EQ(zik::CompareAsciiIgnoreCase("ab", "abc", 3), -1);
    // A text that is a prefix of the other sorts first.
    EXPECT_EQ(zik::CompareAsciiIgnoreCase("ab", 2, "abc", 3), -1);
    EXPECT_EQ(zik::CompareAsciiIgnoreCase("ABC", 3, "ab", 2), 1);
    EXPECT_EQ(zik::CompareAsciiIgnoreCase(std::string("Tag"), std::string("tAG")), 0);
    // A zero byte ends the comparison even in a std::string, so x and y behind it do not count.
    EXPECT_EQ(zik::CompareAsciiIgnoreCase(std::string("a\0x", 3), std::string("a\0y", 3)), 0);
    // Bytes compare unsigned: 0xE4 sorts after 'z'.
    EXPECT_EQ(zik::CompareAsciiIgnoreCase("\xE4", "z", 1), 1);
    // A null pointer compares equal to the empty string.
    EXPECT_EQ(zik::CompareAsciiIgnoreCase(nullptr, "", 4), 0);
}

TEST(Charset, TextCase)
{
    EXPECT_EQ(zik::LowerText(u"ABC xyz"), u"abc xyz");
    EXPECT_EQ(zik::UpperText(u"abc XYZ"), u"ABC XYZ");
    // Changing either half by itself would turn the pair into another character.
    EXPECT_EQ(zik::LowerText(u"\xD83D\xDE00"), u"\xD83D\xDE00");
}

TEST(Charset, ClampToInt)
{
    EXPECT_EQ(zik::ClampToInt(5), 5);
    // Cut to 32 bits, 2^40 would be 0, so a plain cast would turn a huge size into an empty one.
    // The shift needs the std::size_t, as 40 is too far for an int.
    EXPECT_EQ(zik::ClampToInt(std::size_t(1) << 40), INT_MAX);
}

TEST(Charset, FixedTablesEncodeLikeTheLinearSearch)
{
    // A copy of a table takes the plain search; the fixed tables take their sorted index. Both must agree.
    for (Charset c : {Charset::ISO8859_15, Charset::CP437, Charset::CP437VariantAMS, Charset::CP437VariantAMS2,
                      Charset::Windows1252})
    {
        // Has to be a copy: a reference to the fixed table would send both sides through the index
        // and compare it with itself.
        const zik::CharsetTable copy = *zik::CharsetDecodeTable(c);
        ustring units;
        // The range holds units with no byte in the table, so the "?" is compared too. Where a
        // unit has two bytes, as "0" has in CP437VariantAMS2, the index must pick the one the
        // search finds first.
        for (char32_t u = 0; u < 0x2600; ++u)
            units.push_back(static_cast<char16_t>(u));
        units += u"\uFFFD\uFFFF";
        EXPECT_EQ(zik::EncodeWithTable(units, copy), zik::FromWide(c, units)) << static_cast<int>(c);
    }
}

TEST(Charset, TaggedStringsDecodeWithTheirCharset)
{
    using Cp437String = std::basic_string<char, zik::charset_char_traits<Charset::CP437>>;
    // The charset comes from the traits type. As plain UTF-8 the byte 0x7F would stay U+007F.
    EXPECT_EQ(zik::ToWide(Cp437String("\x7F")), u"\u2302");
}

TEST(Charset, LocaleConversionWithAGivenLocale)
{
    // The classic locale knows ASCII only: every other byte is one replacement, every other unit one "?".
    const std::locale classic = std::locale::classic();
    EXPECT_EQ(zik::DecodeLocale(classic, Bytes({'a', 0xC3, 0xA9, 'b'})), u"a\uFFFD\uFFFDb");
    // The surrogate pair is one character and gives one "?", not two.
    EXPECT_EQ(zik::EncodeLocale(classic, u"a\u00E9\xD83D\xDE00z"), "a??z");
    std::locale utf8;
    try
    {
        // The constructor throws std::runtime_error if the system does not have a locale of this
        // name.
        utf8 = std::locale("C.UTF-8");
    }
    catch (const std::runtime_error &)
    {
        GTEST_SKIP() << "no UTF-8 locale here";
    }
    EXPECT_EQ(zik::DecodeLocale(utf8, Bytes({'a', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80})), u"a\u00E9\xD83D\xDE00");
    EXPECT_EQ(zik::DecodeLocale(utf8, Bytes({'a', 0xFF, 'b'})), u"a\uFFFDb");
    EXPECT_EQ(zik::DecodeLocale(utf8, Bytes({'a', 0xC3})), u"a\uFFFD");
    // The lone half becomes "?" here, while FromWide with Charset::UTF8 writes it as ED A0 80.
    EXPECT_EQ(zik::EncodeLocale(utf8, u"\u00E9\xD800!"), Bytes({0xC3, 0xA9, '?', '!'}));
}
