#pragma once

// Decoding of the Windows code pages we have no own codec for, through the C library's iconv converters.

#include "common/Types.h"

#include <string>
#include <string_view>

namespace zik
{

// The iconv name of a Windows code page ("CP1251", "ISO-8859-2", "KOI8-R", ...); empty for pages iconv is not
// known to have under a name we can derive.
std::string IconvNameOfCodePage(uint16 codePage);

// Decodes the text with the named converter into UTF-16; false (and the output unchanged) when there is no such
// converter or the text is not valid in it.
bool DecodeWithIconv(const std::string &name, std::string_view text, ustring &out);

} // namespace zik
