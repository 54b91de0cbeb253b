// The `Locale` charset is the system's ANSI code page, which the platform layer keeps: the process locale's
// charset unless it has been pinned to Windows-1252.
#include "common/Charset.h"
#include "common/LocaleCut.h"

#include "platform/AnsiCodePage.h"

namespace zik
{

ustring DecodeLocale(std::string_view text)
{
    return AnsiToWide(text);
}

std::string EncodeLocale(ustring_view text)
{
    return WideToAnsi(text);
}

std::string EncodeLocaleCut(ustring_view text, std::size_t maxBytes)
{
    const auto dropHalfPair = [&text]
    {
        if (!text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00)
            text.remove_suffix(1);
    };
    // Every unit takes at least one byte, so more units than bytes never fit.
    if (text.size() > maxBytes)
    {
        text = text.substr(0, maxBytes);
        dropHalfPair();
    }
    std::string encoded = WideToAnsi(text);
    while (encoded.size() > maxBytes && !text.empty())
    {
        text.remove_suffix(1);
        dropHalfPair();
        encoded = WideToAnsi(text);
    }
    return encoded;
}

ustring DecodeLocale(const std::locale &loc, std::string_view text)
{
    return LocaleToWide(loc, text);
}

std::string EncodeLocale(const std::locale &loc, ustring_view text)
{
    return WideToLocale(loc, text);
}

} // namespace zik
