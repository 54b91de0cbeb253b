// Numbers as text and text as numbers, always in the classic locale ("." as decimal point), whatever the
// user's or the process's locale is.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/Types.h"

namespace zik
{

// Options for number text. Callers combine one flag of each group; an unset group means its default.
struct NumberFormat
{
    static constexpr uint32 Decimal = 0x0001;
    static constexpr uint32 Hexadecimal = 0x0002;
    static constexpr uint32 LowerCase = 0x0010;
    static constexpr uint32 UpperCase = 0x0020;
    static constexpr uint32 NoFill = 0x0100;
    static constexpr uint32 ZeroFill = 0x0400;
    static constexpr uint32 GeneralNotation = 0x1000;
    static constexpr uint32 FixedNotation = 0x2000;
    static constexpr uint32 ScientificNotation = 0x4000;

    uint32 flags = 0;
    uint32 width = 0;     // minimum digit count for ZeroFill
    int32 precision = -1; // floating point digits; -1 = the stream default (6)
    uint32 groupSize = 0; // digits per group; 0 = no grouping
    char groupSeparator = ',';

    // The combinations in common use.
    static constexpr NumberFormat Dec() { return {Decimal | NoFill}; }
    static constexpr NumberFormat Dec0(uint32 width) { return {Decimal | ZeroFill, width}; }
    static constexpr NumberFormat Hex() { return {Hexadecimal | LowerCase | NoFill}; }
    static constexpr NumberFormat HEX() { return {Hexadecimal | UpperCase | NoFill}; }
    static constexpr NumberFormat Hex0(uint32 width) { return {Hexadecimal | LowerCase | ZeroFill, width}; }
    static constexpr NumberFormat HEX0(uint32 width) { return {Hexadecimal | UpperCase | ZeroFill, width}; }
    static constexpr NumberFormat Fixed(int32 precision = -1) { return {FixedNotation | NoFill, 0, precision}; }
};

// Punctuation of the classic locale with a fixed group size and separator of our choosing.
template <typename CharT>
class NumPunct : public std::numpunct<CharT>
{
public:
    NumPunct(uint32 groupSize, char separator, std::size_t refs = 0)
        : std::numpunct<CharT>(refs), m_GroupSize(groupSize), m_Separator(separator)
    {
    }

protected:
    CharT do_thousands_sep() const override { return static_cast<CharT>(static_cast<unsigned char>(m_Separator)); }
    std::string do_grouping() const override
    {
        const uint32 size = m_GroupSize > 127 ? 127 : m_GroupSize;
        return size ? std::string(1, static_cast<char>(size)) : std::string();
    }

private:
    uint32 m_GroupSize;
    char m_Separator;
};

// Integer types number text handles: every integer but bool and the character types.
template <typename T>
concept NumberInteger =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
    !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

template <typename T>
concept NumberType = NumberInteger<T> || std::floating_point<T>;

// The result string kinds: wide (the default) or 8-bit.
template <typename S>
concept NumberString = std::same_as<S, ustring> || std::same_as<S, std::string>;

namespace detail
{
std::string IntegerToCharsSigned(long long value, int base);
std::string IntegerToCharsUnsigned(unsigned long long value, int base);
std::string FormatIntegerText(std::string digits, const NumberFormat &format);
std::string FormatFloatText(long double value, bool isFloat, bool isDouble, const NumberFormat *format);
std::optional<long double> ParseFloating(std::string_view text, int kind);
std::optional<long long> ParseSigned(std::string_view text, int bytes);
std::optional<unsigned long long> ParseUnsigned(std::string_view text, int bytes);
std::string NarrowForParse(ustring_view text);
ustring Widen(std::string_view ascii);

template <NumberString S>
S As(std::string text)
{
    if constexpr (std::same_as<S, std::string>)
    {
        return text;
    }
    else
    {
        return Widen(text);
    }
}
} // namespace detail

// The digits of an integer in base 2..36 (another base counts as 10), "-" first when negative, letters lower case.
template <NumberInteger T>
std::string IntegerToChars(T value, int base = 10)
{
    if constexpr (std::is_signed_v<T>)
    {
        return detail::IntegerToCharsSigned(static_cast<long long>(value), base);
    }
    else
    {
        return detail::IntegerToCharsUnsigned(static_cast<unsigned long long>(value), base);
    }
}

// Integer text with a format. Wide by default: FormatInteger(v, f); 8-bit: FormatInteger<std::string>(v, f).
template <NumberString S = ustring, NumberInteger T>
S FormatInteger(T value, const NumberFormat &format)
{
    const int base = (format.flags & NumberFormat::Hexadecimal) ? 16 : 10;
    return detail::As<S>(detail::FormatIntegerText(IntegerToChars(value, base), format));
}

// Floating-point text. Without a format: general notation, 6 significant digits (0.5, 1e+20).
template <NumberString S = ustring, std::floating_point T>
S FormatFloat(T value)
{
    return detail::As<S>(detail::FormatFloatText(value, std::same_as<T, float>, std::same_as<T, double>, nullptr));
}

template <NumberString S = ustring, std::floating_point T>
S FormatFloat(T value, const NumberFormat &format)
{
    return detail::As<S>(detail::FormatFloatText(value, std::same_as<T, float>, std::same_as<T, double>, &format));
}

// 8-bit fixed notation with the default precision, for technical texts ("1.500000").
std::string FormatFloatFixed(double value);

// Plain decimal text of a number (integers as IntegerToChars, floating point in the default format).
template <NumberString S = ustring, NumberType T>
S ToText(T value)
{
    if constexpr (std::floating_point<T>)
    {
        return FormatFloat<S>(value);
    }
    else
    {
        return detail::As<S>(IntegerToChars(value));
    }
}

ustring ToWStringZeroPadded(int32 value);
// The GUI string type is the wide string here.
ustring ToCStringZeroPadded(int32 value);
template <NumberInteger T>
ustring ToCString(T value)
{
    return detail::Widen(IntegerToChars(value));
}

// Parsing reads like a classic-locale input stream: leading white space skipped, a sign accepted, the number
// ends at the first character that cannot continue it and anything after it is ignored.
// TryParseNumber reports text without a number, or a number out of T's range, as std::nullopt;
// ParseNumber gives 0 for those. Wide text: units outside ASCII never belong to a number.
template <NumberType T>
std::optional<T> TryParseNumber(std::string_view text)
{
    if constexpr (std::floating_point<T>)
    {
        constexpr int kind = std::same_as<T, float> ? 0 : std::same_as<T, double> ? 1 : 2;
        const auto v = detail::ParseFloating(text, kind);
        return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
    }
    else if constexpr (std::is_signed_v<T>)
    {
        const auto v = detail::ParseSigned(text, static_cast<int>(sizeof(T)));
        return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
    }
    else
    {
        const auto v = detail::ParseUnsigned(text, static_cast<int>(sizeof(T)));
        return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
    }
}

template <NumberType T>
std::optional<T> TryParseNumber(ustring_view text)
{
    return TryParseNumber<T>(std::string_view(detail::NarrowForParse(text)));
}

// Overloads for C strings so that a literal picks neither kind by accident; null reads as empty text.
template <NumberType T>
std::optional<T> TryParseNumber(const char *text)
{
    return TryParseNumber<T>(text ? std::string_view(text) : std::string_view());
}
template <NumberType T>
std::optional<T> TryParseNumber(const char16_t *text)
{
    return TryParseNumber<T>(text ? ustring_view(text) : ustring_view());
}

template <NumberType T>
T ParseNumber(std::string_view text)
{
    return TryParseNumber<T>(text).value_or(T(0));
}
template <NumberType T>
T ParseNumber(ustring_view text)
{
    return TryParseNumber<T>(text).value_or(T(0));
}
template <NumberType T>
T ParseNumber(const char *text)
{
    return TryParseNumber<T>(text).value_or(T(0));
}
template <NumberType T>
T ParseNumber(const char16_t *text)
{
    return TryParseNumber<T>(text).value_or(T(0));
}

// Conversion that clamps to the target's range instead of wrapping; NaN becomes 0, floats truncate.
template <typename To, typename From>
constexpr To saturate_cast(From value)
{
    static_assert(std::is_arithmetic_v<To> && std::is_arithmetic_v<From>);
    if constexpr (std::is_floating_point_v<To>)
    {
        return static_cast<To>(value);
    }
    else if constexpr (std::is_floating_point_v<From>)
    {
        if (value != value)
            return To(0);
        if (value <= static_cast<From>(std::numeric_limits<To>::min()))
            return std::numeric_limits<To>::min();
        if (value >= static_cast<From>(std::numeric_limits<To>::max()))
            return std::numeric_limits<To>::max();
        return static_cast<To>(value);
    }
    else
    {
        if (std::cmp_less(value, std::numeric_limits<To>::min()))
            return std::numeric_limits<To>::min();
        if (std::cmp_greater(value, std::numeric_limits<To>::max()))
            return std::numeric_limits<To>::max();
        return static_cast<To>(value);
    }
}

// Round to nearest (halves away from zero), then clamp to the target's range.
template <typename To>
To saturate_round(double value)
{
    static_assert(std::is_integral_v<To>);
    if (value != value)
        return To(0);
    return saturate_cast<To>(std::round(value));
}

} // namespace zik
