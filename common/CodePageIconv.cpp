/*
 * Maps Windows code page numbers to iconv converter names and decodes byte strings through those
 * converters. The name from the first step feeds the second, where an empty name means failure.
 * Each decode opens and closes its own converter, so no shift state carries over between calls.
 */
#include "common/CodePageIconv.h"

#include <cerrno>
#include <iconv.h>
#include <utility>
#include <vector>

namespace zik
{

std::string IconvNameOfCodePage(uint16 codePage)
{
    // 28605 gives "ISO-8859-15"; the three excluded numbers drop to the default branch and become
    // "CP28600" and so on.
    if (codePage >= 28591 && codePage <= 28606 && codePage != 28600 && codePage != 28601 && codePage != 28602)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    switch (codePage)
    {
    case 0:
        return {};
    case 1200:
        return "UTF-16LE";
    case 1201:
        return "UTF-16BE";
    case 10000:
        return "MACINTOSH";
    case 12000:
        return "UTF-32LE";
    case 12001:
        return "UTF-32BE";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 20932:
        return "EUC-JP";
    case 51932:
        return "EUC-JP";
    case 51949:
        return "EUC-KR";
    case 54936:
        return "GB18030";
    case 65000:
        return "UTF-7";
    default:
        return "CP" + std::to_string(codePage);
    }
}

bool DecodeWithIconv(const std::string &name, std::string_view text, ustring &out)
{
    if (name.empty())
        return false;
    const iconv_t converter = iconv_open("UTF-16LE", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    // No 8-bit or multi-byte page needs more than two UTF-16 units per input byte, plus room for a shift reset.
    std::vector<char> buffer(text.size() * 4 + 16);
    char *in = const_cast<char *>(text.data());
    std::size_t inLeft = text.size();
    char *outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    // The second call, with null input, flushes what a stateful converter still holds; it runs
    // only when the whole text has converted.
    bool ok = iconv(converter, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
              iconv(converter, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!ok)
        return false;
    const std::size_t units = (buffer.size() - outLeft) / 2;
    ustring result(units, u'\0');
    // Units are built low byte first to match UTF-16LE, whatever the host's byte order.
    for (std::size_t i = 0; i < units; i++)
        result[i] = static_cast<char16_t>(static_cast<unsigned char>(buffer[2 * i]) |
                                          (static_cast<unsigned char>(buffer[2 * i + 1]) << 8));
    out = std::move(result);
    return true;
}

} // namespace zik
