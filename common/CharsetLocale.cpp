// The `Locale` charset is the system's ANSI code page, which the platform layer keeps: the process locale's
// charset unless it has been pinned to Windows-1252.
#include "common/Charset.h"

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

ustring DecodeLocale(const std::locale &loc, std::string_view text)
{
    return LocaleToWide(loc, text);
}

std::string EncodeLocale(const std::locale &loc, ustring_view text)
{
    return WideToLocale(loc, text);
}

} // namespace zik
