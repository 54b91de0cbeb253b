#pragma once

// The system's 8-bit text encoding, the "ANSI code page" the program's settings files, 8-bit settings values and
// system messages are written in.
//
// By default it is the charset of the process locale (the user's preferred locale, else the global one, else the
// classic one; without any usable conversion the ASCII rules apply). A UTF-8 locale holds every text, so under one
// nothing ever needs converting. The code page can be pinned to Windows-1252, the code page of a Western system,
// which is what settings files written there use; tests pin it to get the same results on every machine.
//
// Nothing here throws but std::bad_alloc: bytes that cannot be decoded become U+FFFD, units the encoding cannot
// hold become "?".

#include <locale>
#include <string>
#include <string_view>

namespace zik
{

enum class AnsiCodePage
{
    ProcessLocale,
    Windows1252,
};

// Process-wide; safe to call from any thread, meant to be set once at start-up (or by a test).
void SetAnsiCodePage(AnsiCodePage page) noexcept;
AnsiCodePage GetAnsiCodePage() noexcept;

std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

// The same rules with the conversion facet of a given locale (ASCII rules when it has none).
std::u16string LocaleToWide(const std::locale &loc, std::string_view text);
std::string WideToLocale(const std::locale &loc, std::u16string_view text);

} // namespace zik
