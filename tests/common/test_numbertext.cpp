/*
 * Checks conversion between numbers and text, and casts that stop at the limits of the target
 * type. Formatting is driven by a NumberFormat with flags, width, precision and digit grouping,
 * and the tables run each row for narrow and wide strings. Parsing has two forms: TryParseNumber
 * reports a failure as an empty optional, and ParseNumber turns it into 0. The GermanLocale
 * fixture then repeats typical calls under other number conventions, since the text must not
 * depend on the process locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>

#include "common/Format.h"
#include "common/NumberText.h"

using zik::NumberFormat;
using zik::ustring;

namespace
{

// Cuts each unit to a char, which is enough for the ASCII results compared here.
std::string Narrow(const ustring &s)
{
    return std::string(s.begin(), s.end());
}

// A precision of -1 stands for none given and a group size of 0 for no grouping. The separator
// keeps its default, which the tables show to be a comma.
NumberFormat Make(zik::uint32 flags, zik::uint32 width = 0, zik::int32 precision = -1, zik::uint32 group = 0)
{
    NumberFormat f;
    f.flags = flags;
    f.width = width;
    f.precision = precision;
    f.groupSize = group;
    return f;
}

// German number punctuation, built here so that the test needs no installed locale.
struct GermanPunct : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds the number 3, not the digit: groups of three. A stream using this locale
    // would write 1234567 as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

// Switches the process to German number conventions for one test, and back afterwards.
class GermanLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The new locale takes ownership of the facet, so there is no delete for it. The call
        // returns the locale that was global before.
        m_Previous = std::locale::global(std::locale(std::locale::classic(), new GermanPunct));
        const char *c = std::setlocale(LC_NUMERIC, nullptr);
        // Copied at once, because the next setlocale call may overwrite the text behind the
        // pointer.
        m_PreviousC = c ? c : "C";
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // used where installed, harmless where not
    }
    void TearDown() override
    {
        std::locale::global(m_Previous);
        std::setlocale(LC_NUMERIC, m_PreviousC.c_str());
    }

private:
    std::locale m_Previous;
    std::string m_PreviousC;
};

} // namespace

TEST(NumberText, IntegerToChars)
{
    // The magnitude 2147483648 does not fit in int32, so negating the value in its own type would
    // overflow.
    EXPECT_EQ(zik::IntegerToChars(std::numeric_limits<zik::int32>::min()), "-2147483648");
    EXPECT_EQ(zik::IntegerToChars(0), "0");
    EXPECT_EQ(zik::IntegerToChars(35u, 36), "z");
    // An 8-bit value must print as a number and not as a character.
    EXPECT_EQ(zik::IntegerToChars(zik::uint8(5), 2), "101");
    EXPECT_EQ(zik::IntegerToChars(std::numeric_limits<zik::uint64>::max(), 16), "ffffffffffffffff");
    EXPECT_EQ(zik::IntegerToChars(zik::int16(-32768)), "-32768");
    EXPECT_EQ(zik::IntegerToChars(100, 99), "100"); // an impossible base counts as decimal
}

TEST(NumberText, FormatIntegerTable)
{
    struct Case
    {
        long long value;
        NumberFormat format;
        const char *expected;
    };
    // The width counts digits only: -5 with width 2 gives "-05". Zeros are filled in before
    // grouping and the separator is not counted, so 12 with width 6 gives "000,012". Grouping must
    // not put a comma right after the sign, as -123456 shows.
    const Case cases[] = {
        {5, Make(0x0401, 2), "05"},
        {-5, Make(0x0401, 2), "-05"},
        {123, Make(0x0401, 2), "123"},
        {7, Make(0x0401, 3), "007"},
        {255, Make(0x0422, 2), "FF"},
        {255, Make(0x0412, 8), "000000ff"},
        {0xBEEF, Make(0x0122), "BEEF"},
        {42, Make(0x0101), "42"},
        {1234567, Make(0, 0, -1, 3), "1,234,567"},
        {-123456, Make(0, 0, -1, 3), "-123,456"},
        {-12345, Make(0, 0, -1, 3), "-12,345"},
        {12, Make(0x0401, 6, -1, 3), "000,012"},
        {0, Make(0), "0"},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(zik::FormatInteger<std::string>(c.value, c.format), c.expected) << c.value;
        EXPECT_EQ(Narrow(zik::FormatInteger(c.value, c.format)), c.expected) << c.value;
    }
    NumberFormat dots = Make(0, 0, -1, 3);
    dots.groupSeparator = '\'';
    EXPECT_EQ(zik::FormatInteger(zik::uint64(1000000), dots), u"1'000'000");
    EXPECT_EQ(zik::FormatInteger(zik::uint8(200), NumberFormat::HEX0(2)), u"C8");
}

TEST(NumberText, FormatFloatTable)
{
    struct Case
    {
        double value;
        NumberFormat format;
        const char *expected;
    };
    // Here the width covers the whole text, sign and point included, unlike for integers: -2.25
    // with width 7 gives "-002.25", and 3.14159 with width 6 and precision 2 gives "003.14".
    const Case cases[] = {
        {1.5, Make(0x2100), "1.500000"},
        {1.5, Make(0x2100, 0, 2), "1.50"},
        {1234.5, Make(0, 0, -1, 3), "1,234.5"},
        {0.5, Make(0), "0.5"},
        {1e20, Make(0), "1e+20"},
        {1e20, Make(0x4020), "1.000000E+20"},
        {-2.25, Make(0x2400, 7, 2), "-002.25"},
        {2.25, Make(0x2500, 7, 2), "2.25"},      // no fill wins over zero fill
        {3.14159, Make(0x0400, 6, 2), "003.14"}, // a precision with a width means fixed notation
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(zik::FormatFloat<std::string>(c.value, c.format), c.expected) << c.value;
        EXPECT_EQ(Narrow(zik::FormatFloat(c.value, c.format)), c.expected) << c.value;
    }
    EXPECT_EQ(zik::FormatFloat(0.5), u"0.5");
    // The float must be formatted as a float. Widened to double first, it would show the digits of
    // 0.10000000149.
    EXPECT_EQ(zik::FormatFloat(0.1f), u"0.1");
    EXPECT_EQ(zik::FormatFloatFixed(1.5), "1.500000");
}

TEST(NumberText, ZeroPaddedAndGuiText)
{
    EXPECT_EQ(zik::ToWStringZeroPadded(7), u"07");
    EXPECT_EQ(zik::ToCStringZeroPadded(123), u"123");
    EXPECT_EQ(zik::ToCString(-12), u"-12");
    EXPECT_EQ(zik::ToCString(4000000000u), u"4000000000");
}

TEST(NumberText, ParseNumber)
{
    // Leading space is skipped and reading stops at the first unit that can't continue the number,
    // so "-17 rows" gives -17. Text without a number gives 0, as does a null pointer.
    EXPECT_EQ(zik::ParseNumber<zik::uint16>(u" 42"), 42);
    EXPECT_EQ(zik::ParseNumber<zik::uint16>(u"x"), 0);
    EXPECT_EQ(zik::ParseNumber<double>("2.5e3"), 2500.0);
    EXPECT_EQ(zik::ParseNumber<double>("12abc"), 12.0);
    EXPECT_EQ(zik::ParseNumber<zik::int32>(u"-17 rows"), -17);
    EXPECT_EQ(zik::ParseNumber<zik::int32>(ustring(u"+8")), 8);
    EXPECT_EQ(zik::ParseNumber<zik::int64>("9000000000/3"), 9000000000);
    EXPECT_EQ(zik::ParseNumber<float>(u"0.25"), 0.25f);
    EXPECT_EQ(zik::ParseNumber<zik::int32>(""), 0);
    EXPECT_EQ(zik::ParseNumber<zik::int32>(static_cast<const char *>(nullptr)), 0);
    // A non-ASCII unit ends the number instead of being read as some byte.
    EXPECT_EQ(zik::ParseNumber<zik::int32>(u"12\u0663"), 12);
    EXPECT_EQ(zik::ParseNumber<zik::int32>(u"\u0660"), 0);
}

TEST(NumberText, TryParseNumberReportsFailure)
{
    EXPECT_EQ(zik::TryParseNumber<zik::int32>("abc"), std::nullopt);
    EXPECT_EQ(zik::TryParseNumber<zik::int32>(""), std::nullopt);
    // The plain form can't tell this real 0 from a failure, the optional can.
    EXPECT_EQ(zik::TryParseNumber<zik::int32>("0"), 0);
    EXPECT_EQ(zik::TryParseNumber<zik::int8>("-128"), -128);
    // One above the largest int8. The limits themselves must parse, and the next value outside
    // must fail rather than wrap.
    EXPECT_EQ(zik::TryParseNumber<zik::int8>("128"), std::nullopt);
    EXPECT_EQ(zik::TryParseNumber<zik::uint8>(u"255"), 255);
    EXPECT_EQ(zik::TryParseNumber<zik::uint8>("256"), std::nullopt);
    EXPECT_EQ(zik::TryParseNumber<zik::int16>("40000"), std::nullopt);
    EXPECT_EQ(zik::TryParseNumber<zik::uint32>("4294967296"), std::nullopt);
    EXPECT_EQ(zik::TryParseNumber<zik::uint64>("18446744073709551615"), std::numeric_limits<zik::uint64>::max());
    EXPECT_EQ(zik::TryParseNumber<zik::int64>("-9223372036854775808"), std::numeric_limits<zik::int64>::min());
    EXPECT_EQ(zik::TryParseNumber<double>("1e999"), std::nullopt);
    EXPECT_EQ(zik::TryParseNumber<long double>(u"-0.5"), -0.5L);
    // Out of range reads as 0 through the plain form, never as a clipped value.
    EXPECT_EQ(zik::ParseNumber<zik::uint8>("300"), 0);
}

TEST_F(GermanLocale, NumbersStayClassic)
{
    // Makes sure that the fixture took effect. Without this the checks below could pass under the
    // ordinary locale and prove nothing.
    ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
    EXPECT_EQ(zik::FormatFloat(1.5), u"1.5");
    // With the German facet a stream would give "1.234,5".
    EXPECT_EQ(zik::FormatFloat<std::string>(1234.5, Make(0x2100, 0, 1)), "1234.5");
    EXPECT_EQ(zik::FormatFloatFixed(0.25), "0.250000");
    EXPECT_EQ(zik::FormatInteger(1234567, Make(0)), u"1234567");
    EXPECT_EQ(zik::FormatPlaceholders(u"%1 %2", 1000000, 2.5), u"1000000 2.5");
    // The comma ends the number, so the 5 is ignored. In the same way "1.000" read as an integer
    // stops at the point and gives 1, not 1000.
    EXPECT_EQ(zik::ParseNumber<double>("2,5"), 2.0);
    EXPECT_EQ(zik::ParseNumber<double>(u"2.5"), 2.5);
    EXPECT_EQ(zik::ParseNumber<zik::int32>("1.000"), 1);
}

TEST(NumberText, SaturatingConversions)
{
    // A plain cast would keep the low 32 bits, which are 0.
    EXPECT_EQ(zik::saturate_cast<zik::uint32>(zik::uint64(1) << 32), 0xFFFFFFFFu);
    EXPECT_EQ(zik::saturate_cast<zik::uint32>(zik::uint64(77)), 77u);
    EXPECT_EQ(zik::saturate_cast<zik::int8>(-1000), -128);
    EXPECT_EQ(zik::saturate_cast<zik::uint16>(-1), 0);
    // Casting a floating value that the target can't hold is undefined in C++, so the limit has to
    // be tested before the conversion.
    EXPECT_EQ(zik::saturate_cast<zik::int32>(1e12), std::numeric_limits<zik::int32>::max());
    EXPECT_EQ(zik::saturate_round<zik::uint8>(254.5), 255);
    EXPECT_EQ(zik::saturate_round<zik::uint8>(-3.7), 0);
    EXPECT_EQ(zik::saturate_round<zik::uint8>(300.0), 255);
    EXPECT_EQ(zik::saturate_round<zik::uint8>(1.49), 1);
    // Halves round away from zero: 2.5 gives 3 and -2.5 below gives -3. Rounding to even would
    // give 2 and -2.
    EXPECT_EQ(zik::saturate_round<zik::uint32>(2.5), 3u);
    EXPECT_EQ(zik::saturate_round<zik::uint32>(5e9), 0xFFFFFFFFu);
    EXPECT_EQ(zik::saturate_round<zik::int16>(-2.5), -3);
    // NaN compares false with both limits, so range checks alone would let it through to the cast.
    // It has to give 0.
    EXPECT_EQ(zik::saturate_round<zik::uint8>(std::numeric_limits<double>::quiet_NaN()), 0);
}
