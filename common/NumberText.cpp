/*
 * Converts numbers to text and back under the classic locale, so the user's regional settings
 * change neither direction. Integers become plain digits first, and case, zero fill and grouping
 * are then applied to that text. Floating-point values go through an output stream set up from the
 * format. The parsers read through an input stream at the width the caller names, so that type's
 * own range decides failure, and return the value in the widest type.
 */
#include "common/NumberText.h"

#include <charconv>
#include <iomanip>
#include <sstream>

namespace zik
{

namespace detail
{

namespace
{

int ValidBase(int base)
{
    // std::to_chars requires a base from 2 to 36; 0 or 37 falls back to decimal.
    return (base >= 2 && base <= 36) ? base : 10;
}

template <typename T>
std::string ToChars(T value, int base)
{
    char buffer[72]; // 64 binary digits and a sign fit with room to spare
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, ValidBase(base));
    // std::to_chars writes no terminating NUL, so the end comes from result.ptr.
    return std::string(buffer, result.ptr);
}

void Uppercase(std::string &text)
{
    for (char &c : text)
    {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
}

} // namespace

std::string IntegerToCharsSigned(long long value, int base)
{
    return ToChars(value, base);
}
std::string IntegerToCharsUnsigned(unsigned long long value, int base)
{
    return ToChars(value, base);
}

std::string FormatIntegerText(std::string text, const NumberFormat &format)
{
    // Done before grouping, so a letter used as separator keeps its case.
    if (format.flags & NumberFormat::UpperCase)
        Uppercase(text);
    const bool hasSign = !text.empty() && (text[0] == '-' || text[0] == '+');
    if (format.flags & NumberFormat::ZeroFill)
    {
        // The width counts digits only; the fill goes between the sign and the digits.
        const std::size_t target = std::size_t(format.width) + (hasSign ? 1 : 0);
        // "-7" with width 3 has target 4, so two zeros go in at index 1, giving "-007". Longer
        // text is never cut.
        if (text.size() < target)
            text.insert(hasSign ? 1 : 0, target - text.size(), '0');
    }
    if (format.groupSize != 0)
    {
        // Taken after the zero fill, so the added zeros are grouped too, and not updated while
        // separators go in. "1234567" in groups of 3 gets them at 7 - 3 = 4 and 7 - 6 = 1:
        // "1,234,567".
        const std::size_t length = text.size();
        const std::size_t group = format.groupSize;
        // From the right, so that earlier insertion points stay where they are.
        for (std::size_t i = group; i < length; i += group)
        {
            // Only the sign is left of this point; without the stop "-123" would become "-,123".
            if (hasSign && i == length - 1)
                break;
            text.insert(length - i, 1, format.groupSeparator);
        }
    }
    return text;
}

std::string FormatFloatText(long double value, bool isFloat, bool isDouble, const NumberFormat *format)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    if (format)
    {
        uint32 flags = format->flags;
        if (format->groupSize != 0)
        {
            stream.imbue(
                std::locale(std::locale::classic(), new NumPunct<char>(format->groupSize, format->groupSeparator)));
        }
        // Precision counts significant digits in the default notation but decimals in fixed. With
        // a width and precision 2, 12.25 therefore prints as "12.25" and not "12". The general bit
        // must be cleared as well, or the notation test below would skip std::fixed.
        if (format->precision != -1 && format->width != 0 &&
            !(flags & (NumberFormat::FixedNotation | NumberFormat::ScientificNotation)))
        {
            flags = (flags & ~NumberFormat::GeneralNotation) | NumberFormat::FixedNotation;
        }
        if (flags & NumberFormat::Decimal)
        {
            stream << std::dec;
        }
        else if (flags & NumberFormat::Hexadecimal)
        {
            stream << std::hex;
        }
        // General notation wins over the other two, and fixed wins over scientific.
        if (!(flags & NumberFormat::GeneralNotation))
        {
            if (flags & NumberFormat::FixedNotation)
            {
                stream << std::fixed;
            }
            else if (flags & NumberFormat::ScientificNotation)
            {
                stream << std::scientific;
            }
        }
        if (flags & NumberFormat::LowerCase)
        {
            stream << std::nouppercase;
        }
        else if (flags & NumberFormat::UpperCase)
        {
            stream << std::uppercase;
        }
        // NoFill overrides ZeroFill, and the width then has no effect on the output. Unlike the
        // integer width, this one counts the sign and the decimal point: "-002.25" needs width 7.
        if (!(flags & NumberFormat::NoFill) && (flags & NumberFormat::ZeroFill))
        {
            // The zeros go between the sign and the digits, as for integers ("-002.25", not "00-2.25").
            stream << std::internal << std::setw(static_cast<int>(format->width > 1024 ? 1024 : format->width))
                   << std::setfill('0');
        }
        if (format->precision != -1)
            stream << std::setprecision(format->precision);
    }
    // Written at its own type, so that a float prints the digits a float has.
    if (isFloat)
    {
        stream << static_cast<float>(value);
    }
    else if (isDouble)
    {
        stream << static_cast<double>(value);
    }
    else
    {
        stream << value;
    }
    return stream.str();
}

namespace
{

std::istringstream ClassicInput(std::string_view text)
{
    // The braces matter: with parentheses this line would declare a function.
    std::istringstream stream{std::string(text)};
    stream.imbue(std::locale::classic());
    return stream;
}

template <typename T>
std::optional<T> Extract(std::string_view text)
{
    auto stream = ClassicInput(text);
    T value{};
    // Skips leading white space and stops at the first character that cannot continue the number,
    // so "12abc" read as int gives 12. Empty text and out-of-range values set failbit.
    stream >> value;
    if (stream.fail() || stream.bad())
        return std::nullopt;
    return value;
}

template <typename T, typename Wide>
std::optional<T> ExtractNarrow(std::string_view text)
{
    // Streams read 8-bit integers as characters: read a wider integer and check the range.
    const auto value = Extract<Wide>(text);
    // The std::cmp functions compare by value even when the signedness differs. "300" for an
    // unsigned char is read as 300, exceeds 255 and is rejected instead of wrapping to 44.
    if (!value || std::cmp_less(*value, std::numeric_limits<T>::min()) ||
        std::cmp_greater(*value, std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(*value);
}

} // namespace

// Kind 0 is float, 1 is double and any other value long double. "1e39" fails as float but parses
// as double.
std::optional<long double> ParseFloating(std::string_view text, int kind)
{
    switch (kind)
    {
    case 0:
        return Extract<float>(text);
    case 1:
        return Extract<double>(text);
    default:
        return Extract<long double>(text);
    }
}

std::optional<long long> ParseSigned(std::string_view text, int bytes)
{
    // The size picks the type whose limits apply: "40000" fails for 2 bytes and succeeds for 4.
    // Sizes not listed use the widest type.
    switch (bytes)
    {
    case 1:
        return ExtractNarrow<signed char, int>(text);
    case 2:
        return Extract<short>(text);
    case 4:
        return Extract<int>(text);
    default:
        return Extract<long long>(text);
    }
}

std::optional<unsigned long long> ParseUnsigned(std::string_view text, int bytes)
{
    switch (bytes)
    {
    case 1:
        return ExtractNarrow<unsigned char, unsigned int>(text);
    case 2:
        return Extract<unsigned short>(text);
    case 4:
        return Extract<unsigned int>(text);
    default:
        return Extract<unsigned long long>(text);
    }
}

// Each UTF-16 unit yields exactly one char, so positions match those in the input.
std::string NarrowForParse(ustring_view text)
{
    std::string out;
    out.reserve(text.size());
    // DEL is neither white space nor part of a number, so a non-ASCII unit ends the number there.
    for (char16_t u : text)
        out.push_back(u < 0x80 ? static_cast<char>(u) : '\x7F');
    return out;
}

ustring Widen(std::string_view ascii)
{
    ustring out;
    out.reserve(ascii.size());
    // Going through unsigned char prevents sign extension where char is signed: 0xE9 stays 0x00E9
    // instead of becoming 0xFFE9.
    for (char c : ascii)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

} // namespace detail

std::string FormatFloatFixed(double value)
{
    return FormatFloat<std::string>(value, NumberFormat::Fixed());
}

ustring ToWStringZeroPadded(int32 value)
{
    return FormatInteger(value, NumberFormat::Dec0(2));
}
// Shares the padding above, so a change there reaches callers of both names.
ustring ToCStringZeroPadded(int32 value)
{
    return ToWStringZeroPadded(value);
}

} // namespace zik
