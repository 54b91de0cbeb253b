#include "common/Charset.h"

#include <climits>
#include <cwctype>

namespace zik
{

namespace
{

constexpr char16_t Replacement = 0xFFFD;

bool IsKnownCharset(Charset charset)
{
    const int value = static_cast<int>(charset);
    return value >= 0 && value <= static_cast<int>(Charset::Locale);
}

// The code point of a table entry is held in 32 bits; the tables only use 16.
void AppendCodePoint(ustring &out, uint32 cp)
{
    if (cp < 0x10000)
    {
        out.push_back(static_cast<char16_t>(cp));
    }
    else if (cp <= 0x10FFFF)
    {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | ((cp >> 10) & 0x3FF)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
    else
    {
        out.push_back(Replacement);
    }
}

// Entries 32..255 are searched before 0..31 so that a code point that several bytes share (the AMS variants map
// control bytes to space) encodes to its printable byte.
char EncodeUnitWithTable(char16_t unit, const CharsetTable &table)
{
    for (std::size_t i = 32; i < 256; ++i)
    {
        if (table[i] == unit)
            return static_cast<char>(i);
    }
    for (std::size_t i = 0; i < 32; ++i)
    {
        if (table[i] == unit)
            return static_cast<char>(i);
    }
    return '?';
}

} // namespace

const CharsetTable *CharsetDecodeTable(Charset charset)
{
    switch (charset)
    {
    case Charset::ISO8859_15:
        return &CharsetTableISO8859_15;
    case Charset::CP437:
        return &CharsetTableCP437;
    case Charset::CP437VariantAMS:
        return &CharsetTableCP437AMS;
    case Charset::CP437VariantAMS2:
        return &CharsetTableCP437AMS2;
    case Charset::Windows1252:
        return &CharsetTableWindows1252;
    default:
        return nullptr;
    }
}

bool IsCharsetCodePageValid(Charset charset)
{
    return charset == Charset::Locale;
}

uint16 CodePageOfCharset(Charset charset)
{
    switch (charset)
    {
    case Charset::UTF8:
        return 65001;
    case Charset::ASCII:
        return 20127;
    case Charset::ISO8859_1:
        return 28591;
    case Charset::ISO8859_15:
        return 28605;
    case Charset::CP437:
    case Charset::CP437VariantAMS:
    case Charset::CP437VariantAMS2:
        return 437;
    case Charset::Windows1252:
        return 1252;
    default:
        return 0;
    }
}

ustring ToWide(Charset charset, std::string_view text)
{
    if (!IsKnownCharset(charset))
        return {};
    switch (charset)
    {
    case Charset::UTF8:
        return DecodeUTF8(text);
    case Charset::ASCII:
        return DecodeASCII(text);
    case Charset::ISO8859_1:
        return DecodeISO8859_1(text);
    case Charset::Locale:
        return DecodeLocale(text);
    default:
        return DecodeWithTable(text, *CharsetDecodeTable(charset));
    }
}

ustring ToWide(Charset charset, const char *text)
{
    return text ? ToWide(charset, std::string_view(text)) : ustring();
}
ustring ToWide(std::string_view utf8)
{
    return DecodeUTF8(utf8);
}
ustring ToWide(const LocaleString &text)
{
    return DecodeLocale(std::string_view(text.data(), text.size()));
}
ustring ToWide(const char *localeText)
{
    return localeText ? DecodeLocale(localeText) : ustring();
}
ustring ToWide(const char16_t *text)
{
    return text ? ustring(text) : ustring();
}

ustring ToWide(const wchar_t *text)
{
    ustring out;
    if (!text)
        return out;
    for (; *text; ++text)
    {
        const auto cp = static_cast<uint32>(*text);
        // A code point in the surrogate range is not a character; keep the result well-formed UTF-16.
        AppendCodePoint(out, (cp >= 0xD800 && cp <= 0xDFFF) ? Replacement : cp);
    }
    return out;
}

std::string FromWide(Charset charset, ustring_view text)
{
    if (!IsKnownCharset(charset))
        return {};
    switch (charset)
    {
    case Charset::UTF8:
        return EncodeUTF8(text);
    case Charset::ASCII:
        return EncodeASCII(text);
    case Charset::ISO8859_1:
        return EncodeISO8859_1(text);
    case Charset::Locale:
        return EncodeLocale(text);
    default:
        return EncodeWithTable(text, *CharsetDecodeTable(charset));
    }
}

std::string FromWide(Charset to, Charset from, std::string_view text)
{
    if (to == from)
        return std::string(text);
    return FromWide(to, ToWide(from, text));
}

LocaleString FromWideLocale(ustring_view text)
{
    const std::string encoded = EncodeLocale(text);
    return LocaleString(encoded.data(), encoded.size());
}

ustring ToWideFromCodePage(uint16 codePage, std::string_view text)
{
    switch (codePage)
    {
    case 437:
        return ToWide(Charset::CP437, text);
    case 1252:
        return ToWide(Charset::Windows1252, text);
    case 20127:
        return ToWide(Charset::ASCII, text);
    case 28591:
        return ToWide(Charset::ISO8859_1, text);
    case 28605:
        return ToWide(Charset::ISO8859_15, text);
    case 65001:
        return ToWide(Charset::UTF8, text);
    default:
        return CodePageToWide(codePage, text);
    }
}

// No system code pages here: what has an own codec uses it, everything else reads as the most common one.
ustring CodePageToWide(uint16 codePage, std::string_view text)
{
    switch (codePage)
    {
    case 437:
    case 20127:
    case 28591:
    case 28605:
    case 65001:
        return ToWideFromCodePage(codePage, text);
    default:
        return ToWide(Charset::Windows1252, text);
    }
}

bool IsValidUTF8(std::string_view text)
{
    return EncodeUTF8(DecodeUTF8(text)) == text;
}

ustring ToCString(Charset charset, const char *text)
{
    return ToWide(charset, text);
}
ustring ToCString(const char *localeText)
{
    return ToWide(localeText);
}

ustring DecodeASCII(std::string_view text)
{
    ustring out;
    out.reserve(text.size());
    for (unsigned char c : text)
        out.push_back(c < 0x80 ? static_cast<char16_t>(c) : Replacement);
    return out;
}

std::string EncodeASCII(ustring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text)
        out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
    return out;
}

ustring DecodeISO8859_1(std::string_view text)
{
    ustring out;
    out.reserve(text.size());
    for (unsigned char c : text)
        out.push_back(static_cast<char16_t>(c));
    return out;
}

std::string EncodeISO8859_1(ustring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text)
        out.push_back(u < 0x100 ? static_cast<char>(u) : '?');
    return out;
}

ustring DecodeWithTable(std::string_view text, const CharsetTable &table)
{
    ustring out;
    out.reserve(text.size());
    for (unsigned char c : text)
        AppendCodePoint(out, table[c]);
    return out;
}

std::string EncodeWithTable(ustring_view text, const CharsetTable &table)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text)
        out.push_back(EncodeUnitWithTable(u, table));
    return out;
}

std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = LowerAsciiChar(c);
    return out;
}

std::string UpperAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = UpperAsciiChar(c);
    return out;
}

namespace
{

int CompareLowered(char a, char b)
{
    const auto la = static_cast<unsigned char>(LowerAsciiChar(a));
    const auto lb = static_cast<unsigned char>(LowerAsciiChar(b));
    if (la == lb)
        return 0;
    return la < lb ? -1 : 1;
}

} // namespace

int CompareAsciiIgnoreCase(const char *a, const char *b, std::size_t maxLength)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    for (std::size_t i = 0; i < maxLength; ++i)
    {
        if (const int d = CompareLowered(a[i], b[i]))
            return d;
        if (a[i] == '\0')
            return 0; // both ended here
    }
    return 0;
}

int CompareAsciiIgnoreCase(const char *a, std::size_t lengthA, const char *b, std::size_t lengthB)
{
    if (!a)
        lengthA = 0;
    if (!b)
        lengthB = 0;
    const std::size_t common = lengthA < lengthB ? lengthA : lengthB;
    for (std::size_t i = 0; i < common; ++i)
    {
        if (const int d = CompareLowered(a[i], b[i]))
            return d;
        if (a[i] == '\0')
            return 0;
    }
    if (lengthA == lengthB)
        return 0;
    return lengthA < lengthB ? -1 : 1;
}

int CompareAsciiIgnoreCase(std::string_view a, std::string_view b)
{
    return CompareAsciiIgnoreCase(a.data(), a.size(), b.data(), b.size());
}

namespace
{

template <typename Map>
ustring MapBmpUnits(ustring_view text, Map map)
{
    ustring out(text);
    for (char16_t &u : out)
    {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue; // half of a pair: not a character on its own
        const auto mapped = static_cast<uint32>(map(static_cast<std::wint_t>(u)));
        if (mapped < 0x10000 && !(mapped >= 0xD800 && mapped <= 0xDFFF))
            u = static_cast<char16_t>(mapped);
    }
    return out;
}

} // namespace

ustring LowerText(ustring_view text)
{
    return MapBmpUnits(text, [](std::wint_t c) { return std::towlower(c); });
}

ustring UpperText(ustring_view text)
{
    return MapBmpUnits(text, [](std::wint_t c) { return std::towupper(c); });
}

int ClampToInt(std::size_t size)
{
    return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

} // namespace zik
