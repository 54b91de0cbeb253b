// 8-bit character sets and every conversion between them and wide (UTF-16) text.
//
// No conversion throws: bytes that cannot be decoded become U+FFFD, units that a charset cannot hold become "?".
// On this platform there are no system code pages; the own codecs serve charsets 0-7 and `Locale` is the
// platform layer's ANSI code page (platform/AnsiCodePage.h): the process locale's charset through the C++ locale
// machinery, unless it has been pinned to Windows-1252.
#pragma once

#include <array>
#include <cstddef>
#include <locale>
#include <string>
#include <string_view>

#include "common/Types.h"

namespace zik
{

enum class Charset : int
{
    UTF8 = 0,
    ASCII = 1,
    ISO8859_1 = 2,
    ISO8859_15 = 3,
    CP437 = 4,
    CP437VariantAMS = 5,
    CP437VariantAMS2 = 6,
    Windows1252 = 7,
    Locale = 8,
};

// Character traits whose only job is to make an 8-bit string of a fixed charset a type of its own.
template <Charset C>
struct charset_char_traits : std::char_traits<char>
{
    static constexpr Charset charset = C;
};

// Text in the system's 8-bit locale encoding (settings values, file text defined to be in the system code page).
using LocaleString = std::basic_string<char, charset_char_traits<Charset::Locale>>;

// One code point per byte value.
using CharsetTable = std::array<uint32, 256>;
extern const CharsetTable CharsetTableISO8859_15;
extern const CharsetTable CharsetTableCP437;
extern const CharsetTable CharsetTableCP437AMS;
extern const CharsetTable CharsetTableCP437AMS2;
extern const CharsetTable CharsetTableWindows1252;

// The decoding table of a table-driven charset, nullptr for the others.
const CharsetTable *CharsetDecodeTable(Charset charset);

// Whether the system converts this charset itself. Only `Locale` here.
bool IsCharsetCodePageValid(Charset charset);
// The Windows code page number of a charset (0 for `Locale` and unknown values); files store these numbers.
uint16 CodePageOfCharset(Charset charset);

// Decoding. A charset value outside the enumeration gives an empty string. A null C string is the empty string.
ustring ToWide(Charset charset, std::string_view text);
ustring ToWide(Charset charset, const char *text);
ustring ToWide(std::string_view utf8);
ustring ToWide(const LocaleString &text);
// Any other 8-bit string whose charset is part of its type.
template <Charset C>
ustring ToWide(const std::basic_string<char, charset_char_traits<C>> &text)
{
    return ToWide(C, std::string_view(text.data(), text.size()));
}
ustring ToWide(const char *localeText); // the locale charset
ustring ToWide(const char16_t *text);
ustring ToWide(const wchar_t *text); // UTF-32 on this platform

// Encoding. A charset value outside the enumeration gives an empty string.
std::string FromWide(Charset charset, ustring_view text);
// Transcoding: a plain copy when both charsets are equal.
std::string FromWide(Charset to, Charset from, std::string_view text);
LocaleString FromWideLocale(ustring_view text);

// Text that a file tags with a Windows code page number. Pages without an own codec decode as Windows-1252.
ustring ToWideFromCodePage(uint16 codePage, std::string_view text);
ustring CodePageToWide(uint16 codePage, std::string_view text);

// True when the text is UTF-8 that decodes and re-encodes to exactly the same bytes.
bool IsValidUTF8(std::string_view text);

// Wide text for the GUI side; the wide string type doubles as the GUI string type here.
ustring ToCString(Charset charset, const char *text);
ustring ToCString(const char *localeText);

// The own codecs.
ustring DecodeUTF8(std::string_view text);
std::string EncodeUTF8(ustring_view text);
ustring DecodeASCII(std::string_view text);
std::string EncodeASCII(ustring_view text);
ustring DecodeISO8859_1(std::string_view text);
std::string EncodeISO8859_1(ustring_view text);
ustring DecodeWithTable(std::string_view text, const CharsetTable &table);
std::string EncodeWithTable(ustring_view text, const CharsetTable &table);

// The locale conversion (charset `Locale`).
ustring DecodeLocale(std::string_view text);
std::string EncodeLocale(ustring_view text);
// The same rules with the conversion facet of a given locale (ASCII rules when it has none).
ustring DecodeLocale(const std::locale &loc, std::string_view text);
std::string EncodeLocale(const std::locale &loc, ustring_view text);

// ASCII-only case helpers for signatures, keys and tags: only A-Z / a-z change.
constexpr char LowerAsciiChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char UpperAsciiChar(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string LowerAscii(std::string_view text);
std::string UpperAscii(std::string_view text);

// -1, 0 or 1. The C-string form stops at maxLength or where both strings end; the counted form sorts a shorter
// equal prefix first. Null pointers count as empty strings.
int CompareAsciiIgnoreCase(const char *a, const char *b, std::size_t maxLength);
int CompareAsciiIgnoreCase(const char *a, std::size_t lengthA, const char *b, std::size_t lengthB);
int CompareAsciiIgnoreCase(std::string_view a, std::string_view b);

// Case mapping of the C library's wide-character functions in the current locale (BMP units only).
ustring LowerText(ustring_view text);
ustring UpperText(ustring_view text);

// The size, or INT_MAX where it would not fit.
int ClampToInt(std::size_t size);

} // namespace zik
