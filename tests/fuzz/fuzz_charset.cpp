// Every decoder and encoder over arbitrary bytes: nothing may throw or crash, and the conversions that are
// meant to be lossless must round-trip.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "common/Charset.h"
#include "common/Format.h"
#include "common/NumberText.h"

namespace
{

// Traps in every build type, unlike assert, so the fuzzer sees a broken round trip as a crash.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

constexpr zik::Charset All[] = {
    zik::Charset::UTF8,   zik::Charset::ASCII,           zik::Charset::ISO8859_1,        zik::Charset::ISO8859_15,
    zik::Charset::CP437,  zik::Charset::CP437VariantAMS, zik::Charset::CP437VariantAMS2, zik::Charset::Windows1252,
    zik::Charset::Locale, static_cast<zik::Charset>(9)};

// A charset belongs here only if all 256 byte values decode to distinct characters that encode
// back to the same byte. Adding any other would make the round-trip check trap on ordinary input.
bool IsOneToOne(zik::Charset c)
{
    return c == zik::Charset::ISO8859_1 || c == zik::Charset::ISO8859_15 || c == zik::Charset::CP437 ||
           c == zik::Charset::Windows1252;
}

void BytesThroughEveryCharset(const std::string &bytes)
{
    // The input length picks the transcoding target: with ten entries, an empty input sends entry
    // 0 to entry 1, and nine bytes send it to itself.
    const std::size_t count = std::size(All);
    for (std::size_t i = 0; i < count; ++i)
    {
        const zik::Charset c = All[i];
        const zik::ustring wide = zik::ToWide(c, bytes);
        const std::string back = zik::FromWide(c, wide);
        if (IsOneToOne(c))
            Check(back == bytes);
        // Malformed UTF-8 cannot be expected back byte for byte, so only valid input is compared.
        if (c == zik::Charset::UTF8 && zik::IsValidUTF8(bytes))
            Check(back == bytes);
        // One transcoding per source charset; the target varies with the input so all pairs get visited.
        (void)zik::FromWide(All[(i + 1 + bytes.size()) % count], c, bytes);
    }
    (void)zik::ToWideFromCodePage(static_cast<zik::uint16>(bytes.size() * 7919), bytes);
    (void)zik::LowerAscii(bytes);
    (void)zik::CompareAsciiIgnoreCase(bytes.c_str(), "IMPM", bytes.size());
}

void UnitsThroughEveryCharset(const zik::ustring &units)
{
    // Any UTF-16, broken pairs included, survives the trip through UTF-8.
    Check(zik::DecodeUTF8(zik::EncodeUTF8(units)) == units);
    // No comparison here, since a narrow charset cannot hold every unit.
    for (zik::Charset c : All)
        (void)zik::ToWide(c, zik::FromWide(c, units));
    (void)zik::LowerText(units);
    (void)zik::UpperText(units);
}

// The input also serves as the format string, so its placeholders need not match the arguments
// given.
void TextAsNumbersAndFormats(const std::string &bytes, const zik::ustring &units)
{
    (void)zik::TryParseNumber<zik::int8>(bytes);
    (void)zik::TryParseNumber<zik::uint64>(bytes);
    (void)zik::TryParseNumber<double>(bytes);
    (void)zik::TryParseNumber<zik::int32>(units);
    (void)zik::TryParseNumber<float>(units);
    (void)zik::FormatPlaceholders(bytes, std::string("a"), 2, 3.5);
    (void)zik::FormatPlaceholders(units, units, -1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    zik::ustring units;
    // Pairs are read low byte first, so 41 00 becomes u'A'. An odd last byte is dropped: five
    // bytes give two units.
    for (std::size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    BytesThroughEveryCharset(bytes);
    UnitsThroughEveryCharset(units);
    TextAsNumbersAndFormats(bytes, units);
    return 0;
}
