/*
 * Checks how a SettingValue turns into text and back, when two values are equal, and how
 * SettingPath sorts. A value combines a kind, a payload and a type tag; SetFromString replaces the
 * payload, and the kind the value already has decides how the text is read. The tests share no
 * state.
 */
#include "zikdesk/settings/SettingValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

TEST(SettingValue, TextForms)
{
    EXPECT_EQ(SettingValue(true).FormatTypeAsString(), u"bool");
    EXPECT_EQ(SettingValue(u"it", "MODTYPE").FormatTypeAsString(), u"string:MODTYPE");
    // Unlike a string's tag, the tag of a Nil does not show in the type text.
    EXPECT_EQ(SettingValue::NilTagged("UTC").FormatTypeAsString(), u"nil");
    EXPECT_EQ(SettingValue(std::int32_t(3)).FormatTypeAsString(), u"int");

    // Floats are written with six significant digits, as with printf's %g, so 1234567.0 becomes
    // 1.23457e+06 and would not read back exactly.
    const struct
    {
        SettingValue value;
        const char16_t *text;
    } cases[] = {
        {SettingValue(100000000.0), u"1e+08"},
        {SettingValue(0.1), u"0.1"},
        {SettingValue(1.0), u"1"},
        {SettingValue(1234567.0), u"1.23457e+06"},
        {SettingValue(std::int32_t(-7)), u"-7"},
        {SettingValue(false), u"0"},
        {SettingValue(SettingValue::Bytes{0x0A, 0xFF}), u"0AFF"},
        {SettingValue(SettingValue::Bytes{}), u""},
        {SettingValue(), u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value.FormatAsString(), c.text);
}

TEST(SettingValue, ParsingKeepsKindAndTagAndNeverFails)
{
    SettingValue binary(SettingValue::Bytes{}, "EQPreset");
    binary.SetFromString(u"0aff");
    EXPECT_EQ(binary.AsBinary(), (SettingValue::Bytes{0x0A, 0xFF}));
    // One bad digit discards the whole text, and the two bytes held before are gone as well.
    binary.SetFromString(u"0G12");
    EXPECT_TRUE(binary.AsBinary().empty());
    // A last digit without a partner is dropped: AB makes a byte and C is ignored.
    binary.SetFromString(u"ABC");
    EXPECT_EQ(binary.AsBinary(), SettingValue::Bytes{0xAB});
    EXPECT_EQ(binary.GetTypeTag(), "EQPreset");

    SettingValue integer(std::int32_t(1));
    // Reading stops at the first character that is not part of the number; with no number at all
    // the result is 0, not the previous value.
    integer.SetFromString(u"12abc");
    EXPECT_EQ(integer.AsInteger(), 12);
    integer.SetFromString(u"abc");
    EXPECT_EQ(integer.AsInteger(), 0);
    integer.SetFromString(u"  -8");
    EXPECT_EQ(integer.AsInteger(), -8);

    SettingValue boolean(true);
    // The text is read as a number, not as a word, so "true" gives false and a nonzero number
    // gives true.
    boolean.SetFromString(u"true");
    EXPECT_FALSE(boolean.AsBool());
    boolean.SetFromString(u"2");
    EXPECT_TRUE(boolean.AsBool());

    SettingValue real(1.0);
    real.SetFromString(u"x");
    EXPECT_EQ(real.AsFloat(), 0.0);

    SettingValue nil;
    nil.SetFromString(u"5");
    EXPECT_EQ(nil.GetType(), SettingType::Nil);

    // Asking for another kind throws instead of converting.
    EXPECT_THROW(integer.AsString(), std::bad_variant_access);
}

TEST(SettingValue, EqualityCountsKindPayloadAndTag)
{
    EXPECT_NE(SettingValue(std::int32_t(3)), SettingValue(std::int32_t(3), "MODTYPE"));
    EXPECT_NE(SettingValue(std::int32_t(1)), SettingValue(true));
    EXPECT_EQ(SettingValue(u"a"), SettingValue(zik::ustring(u"a")));
    // NaN differs from itself, so a NaN setting never compares equal to its own copy.
    EXPECT_NE(SettingValue(std::nan("")), SettingValue(std::nan("")));
    EXPECT_EQ(SettingValue(), SettingValue());
    EXPECT_NE(SettingValue(), SettingValue::NilTagged("UTC"));
}

TEST(SettingPath, OrdersCaseSensitivelyBySectionThenKey)
{
    EXPECT_LT(SettingPath(u"A", u"z"), SettingPath(u"a", u"a"));
    EXPECT_LT(SettingPath(u"Display", u""), SettingPath(u"Display", u"X"));
    EXPECT_LT(SettingPath(u"Sound", u"X"), SettingPath(u"Sounds", u"A"));
    // As signed 16-bit numbers U+FFFF would be -1 and sort before U+007F.
    EXPECT_LT(SettingPath(u"\u007F", u""), SettingPath(u"\uFFFF", u"")); // unsigned code units
    EXPECT_EQ(SettingPath(u"Misc", u"X").ToDottedString(), u"Misc.X");
}
