/*
 * Converts text between byte charsets and UTF-16, which is the hub: ToWide decodes, FromWide
 * encodes, and a byte-to-byte conversion runs through both. Single-byte charsets with a table
 * share one decoder and one encoder, the latter using reverse tables built on first use. Code
 * pages given by number go to the same codecs where one exists, and otherwise to iconv. Characters
 * that the ASCII, ISO-8859-1 and table encoders cannot express become '?'. The rest compares text
 * without regard to case and changes its case.
 */
#include "common/Charset.h"
#include "common/CodePageIconv.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <utility>

namespace zik
{

namespace
{

constexpr char16_t Replacement = 0xFFFD;

// Takes Locale as the highest enumerator. The check keeps a stray value out of the default
// branches of ToWide and FromWide, which dereference the result of CharsetDecodeTable.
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
        // Splits the code point into a surrogate pair. U+1F600 leaves 0xF600 here; its upper ten
        // bits are 0x3D and its lower ten 0x200, which gives 0xD83D 0xDE00.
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

// Null means the charset has no table. ToWide and FromWide dereference the result in their default
// branches, so a new table charset needs a case here, and one without a table needs its own case
// in both of them.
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

// Not reversible for the AMS variants: they share 437 with plain CP437, and ToWideFromCodePage
// decodes that number with the plain table. Locale has no fixed number and gives 0.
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

// A charset value outside the enumeration gives an empty string, the same result as empty input.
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
        // Each wchar_t is taken as a whole code point, so one above 0xFFFF becomes a pair. A
        // negative wchar_t turns into a huge number here and ends up as the replacement character.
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
    // With equal charsets the bytes are copied without being checked, so malformed input survives
    // unchanged. On the other path, whatever the target charset cannot express is lost.
    if (to == from)
        return std::string(text);
    return FromWide(to, ToWide(from, text));
}

LocaleString FromWideLocale(ustring_view text)
{
    const std::string encoded = EncodeLocale(text);
    return LocaleString(encoded.data(), encoded.size());
}

// Works as a pair with CodePageToWide, each handing the other the pages it does not deal with
// itself.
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

// Pages without an own codec go through the C library's converters under their usual names; a page that has
// none reads as ISO-8859-1, which at least keeps every byte.
ustring CodePageToWide(uint16 codePage, std::string_view text)
{
    // These cases must stay the same as those in ToWideFromCodePage. A page listed here but
    // missing there would bounce between the two functions without end.
    switch (codePage)
    {
    case 437:
    case 1252:
    case 20127:
    case 28591:
    case 28605:
    case 65001:
        return ToWideFromCodePage(codePage, text);
    default:
        break;
    }
    ustring converted;
    if (DecodeWithIconv(IconvNameOfCodePage(codePage), text, converted))
        return converted;
    return ToWide(Charset::ISO8859_1, text);
}

bool IsValidUTF8(std::string_view text)
{
    // Text counts as valid when decoding and re-encoding gives back the very same bytes. The check
    // builds two temporary strings, so its cost grows with the length of the text.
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
    // One unit per byte, so offsets in the result match offsets in the input.
    ustring out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        out[i] = c < 0x80 ? static_cast<char16_t>(c) : Replacement;
    }
    return out;
}

std::string EncodeASCII(ustring_view text)
{
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Works on units, not characters: a surrogate pair comes out as two question marks.
        const char16_t u = text[i];
        out[i] = u < 0x80 ? static_cast<char>(u) : '?';
    }
    return out;
}

ustring DecodeISO8859_1(std::string_view text)
{
    ustring out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // The byte value is the code point. Without the unsigned cast, a byte such as 0xE9 would
        // be sign-extended to 0xFFE9 where char is signed.
        const auto c = static_cast<unsigned char>(text[i]);
        out[i] = static_cast<char16_t>(c);
    }
    return out;
}

std::string EncodeISO8859_1(ustring_view text)
{
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char16_t u = text[i];
        out[i] = u < 0x100 ? static_cast<char>(u) : '?';
    }
    return out;
}

// Assumes one unit per byte and writes into a string sized in advance. An entry that needs a
// surrogate pair breaks that assumption, so the rest is then appended instead.
ustring DecodeWithTable(std::string_view text, const CharsetTable &table)
{
    ustring out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const uint32 cp = table[static_cast<unsigned char>(text[i])];
        if (cp >= 0x10000)
        {
            // Only a caller's own table can get here: finish unit by unit.
            out.resize(i);
            for (; i < text.size(); ++i)
                AppendCodePoint(out, table[static_cast<unsigned char>(text[i])]);
            return out;
        }
        out[i] = static_cast<char16_t>(cp);
    }
    return out;
}

namespace
{

// The encoder's answer for every code point of a table, sorted for binary search; built once per fixed table.
struct ReverseTable
{
    // Only the first count entries are filled. The unused ones stay zero and must be kept out of
    // the sort and the search, or they would pass for U+0000.
    std::array<std::pair<uint32, uint8>, 256> entries{};
    std::size_t count = 0;
    std::array<char, 0x100> low{}; // the answers for U+0000..U+00FF, the bulk of any text

    explicit ReverseTable(const CharsetTable &table)
    {
        // Same preference as the linear search: the first byte found from 32 up, then from 0 up.
        auto add = [&](std::size_t byte)
        {
            const uint32 cp = table[byte];
            // A code point already present keeps its earlier byte. If bytes 0 and 32 both map to
            // space, 32 is added first and 0 is skipped, so a space encodes to 32.
            for (std::size_t i = 0; i < count; ++i)
                if (entries[i].first == cp)
                    return;
            entries[count++] = {cp, static_cast<uint8>(byte)};
        };
        for (std::size_t i = 32; i < 256; ++i)
            add(i);
        for (std::size_t i = 0; i < 32; ++i)
            add(i);
        // Pairs sort by code point first, and since code points are unique here the byte never
        // decides the order.
        std::sort(entries.begin(), entries.begin() + count);
        // Filled by the linear search, whose order of preference is the same, so both routes in
        // Encode agree. Code points missing from the table are stored as '?'.
        for (std::size_t u = 0; u < 0x100; ++u)
            low[u] = EncodeUnitWithTable(static_cast<char16_t>(u), table);
    }

    char Encode(char16_t unit) const
    {
        if (unit < 0x100)
            return low[unit];
        const auto end = entries.begin() + count;
        // Byte 0 is the smallest second member, so the search lands on the entry for this code
        // point if there is one, whatever its byte is.
        const auto it = std::lower_bound(entries.begin(), end, std::pair<uint32, uint8>(unit, 0));
        return (it != end && it->first == unit) ? static_cast<char>(it->second) : '?';
    }
};

// Recognises a table by its address, not its contents: a copy of a fixed table gets null and is
// encoded by the slower linear search. The first call builds all five reverse tables, and the
// language makes that initialisation thread-safe.
const ReverseTable *FixedReverseTable(const CharsetTable &table)
{
    static const ReverseTable iso(CharsetTableISO8859_15), cp437(CharsetTableCP437), ams(CharsetTableCP437AMS),
        ams2(CharsetTableCP437AMS2), windows(CharsetTableWindows1252);
    if (&table == &CharsetTableISO8859_15)
        return &iso;
    if (&table == &CharsetTableCP437)
        return &cp437;
    if (&table == &CharsetTableCP437AMS)
        return &ams;
    if (&table == &CharsetTableCP437AMS2)
        return &ams2;
    if (&table == &CharsetTableWindows1252)
        return &windows;
    return nullptr;
}

} // namespace

std::string EncodeWithTable(ustring_view text, const CharsetTable &table)
{
    std::string out(text.size(), '\0');
    if (const ReverseTable *reverse = FixedReverseTable(table))
    {
        for (std::size_t i = 0; i < text.size(); ++i)
            out[i] = reverse->Encode(text[i]);
        return out;
    }
    // A caller's own table is searched afresh for every unit, at up to 256 comparisons each.
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = EncodeUnitWithTable(text[i], table);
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

// Compares as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
int CompareLowered(char a, char b)
{
    const auto la = static_cast<unsigned char>(LowerAsciiChar(a));
    const auto lb = static_cast<unsigned char>(LowerAsciiChar(b));
    if (la == lb)
        return 0;
    return la < lb ? -1 : 1;
}

} // namespace

// Compares zero-terminated strings over at most maxLength characters; a null pointer counts as an
// empty string, and a maxLength of 0 makes any two strings equal.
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
        // The characters matched, so a terminator in one is a terminator in both, and neither
        // string is read past its end.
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
        // A zero byte ends the comparison even inside the given lengths: "ab\0x" and "ab\0yz" are
        // equal although their sizes differ.
        if (a[i] == '\0')
            return 0;
    }
    if (lengthA == lengthB)
        return 0;
    // With the common part equal, the shorter text sorts first: "ab" against "abc" gives -1.
    return lengthA < lengthB ? -1 : 1;
}

int CompareAsciiIgnoreCase(std::string_view a, std::string_view b)
{
    return CompareAsciiIgnoreCase(a.data(), a.size(), b.data(), b.size());
}

namespace
{

// Maps one unit at a time, so the length never changes and characters above U+FFFF stay as they
// are. A mapping whose result is a surrogate or does not fit in one unit is ignored, and the
// original is kept.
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
    // towlower follows the C library's current locale, so the result for letters outside ASCII can
    // depend on what the program has set.
    return MapBmpUnits(text, [](std::wint_t c) { return std::towlower(c); });
}

ustring UpperText(ustring_view text)
{
    return MapBmpUnits(text, [](std::wint_t c) { return std::towupper(c); });
}

int ClampToInt(std::size_t size)
{
    // Saturates, because a plain cast of a larger size could come out negative.
    return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

} // namespace zik
