/*
 * Converts bytes to hexadecimal text and back, where decoding keeps what came before the first bad
 * pair instead of reporting an error.
 */
#include "common/HexText.h"

namespace zik
{

namespace
{

int HexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    // Digit values are 0 to 15, so the sign alone tells the decoder that a character is invalid.
    return -1;
}

} // namespace

ustring EncodeHex(std::span<const std::byte> bytes)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    ustring text;
    text.reserve(bytes.size() * 2);
    for (const std::byte b : bytes)
    {
        const auto value = static_cast<unsigned>(b);
        text.push_back(digits[value >> 4]);
        text.push_back(digits[value & 0x0F]);
    }
    return text;
}

ustring EncodeHex(std::span<const std::uint8_t> bytes)
{
    return EncodeHex(std::as_bytes(bytes));
}

std::vector<std::byte> DecodeHex(ustring_view text)
{
    std::vector<std::byte> bytes;
    bytes.reserve(text.size() / 2);
    // Testing i + 1 keeps empty text from wrapping below zero.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        // "3F" gives high 3 and low 15, so (3 << 4) | 15 = 63.
        bytes.push_back(static_cast<std::byte>((high << 4) | low));
    }
    return bytes;
}

} // namespace zik
