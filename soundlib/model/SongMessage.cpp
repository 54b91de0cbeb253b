/*
 * Converts message text between the line ends of its sources and the internal single-CR form. The
 * setters build the converted text in a separate string before assigning it, so the input may
 * point into the message itself. The file variants take a view of the cursor's bytes and hand it
 * to the matching memory variant.
 */
#include "soundlib/model/SongMessage.h"

#include "common/StringUtils.h"

#include <algorithm>

namespace
{
// Tells the kinds apart by counting CRs, LFs and LFs that directly follow a CR. "a\r\nb\n" gives
// cr 1, lf 2, crlf 1: one LF stands alone, so the text is mixed.
SongMessage::LineEnding DetectLineEnding(std::string_view text)
{
    std::size_t cr = 0, lf = 0, crlf = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\r')
        {
            ++cr;
        }
        else if (text[i] == '\n')
        {
            ++lf;
            if (i > 0 && text[i - 1] == '\r')
                ++crlf;
        }
    }
    // Text without any line end counts as CR LF: it is then copied unchanged whatever the kind.
    if (cr == lf && lf == crlf)
        return SongMessage::leCRLF;
    if (cr > 0 && lf > 0)
        return SongMessage::leMixed;
    return lf > 0 ? SongMessage::leLF : SongMessage::leCR;
}
} // namespace

void SongMessage::SetFromText(const char *text, std::size_t length, LineEnding lineEnding)
{
    // Trailing padding has to go before the loop, which would turn each NUL into a visible space.
    while (length > 0 && text[length - 1] == '\0')
        --length;
    const std::string_view source(text, length);
    if (lineEnding == leAutodetect)
        lineEnding = DetectLineEnding(source);

    std::string result;
    result.reserve(length);
    // A byte yields at most one output byte, so the reserved length is enough. "a\r\nb" becomes
    // "a\rb" as leCRLF but "a \rb" as leLF, where the CR is a stray byte.
    for (const char c : source)
    {
        switch (c)
        {
        case '\0':
            result.push_back(' ');
            break;
        case '\r':
            result.push_back(lineEnding == leLF ? ' ' : InternalLineEnding);
            break;
        case '\n':
            if (lineEnding == leLF || lineEnding == leMixed)
                result.push_back(InternalLineEnding);
            else if (lineEnding == leCR)
                result.push_back(' ');
            // With CR LF the CR has already made the break.
            break;
        default:
            result.push_back(c);
            break;
        }
    }
    assign(std::move(result));
}

void SongMessage::SetFromFile(zik::FileCursor &file, std::size_t maxLength, LineEnding lineEnding)
{
    const auto view = file.ReadDataView(maxLength);
    SetFromText(reinterpret_cast<const char *>(view.data()), view.size(), lineEnding);
}

bool SongMessage::SetFromFixedWidthLines(const char *text, std::size_t length, std::size_t lineLength, std::size_t skip)
{
    if (lineLength == 0)
        return false;
    std::string result;
    // Room for one break per line, a short last one included: 10 bytes in lines of 4 with no skip
    // need 10 + 2 + 1 = 13.
    result.reserve(length + length / lineLength + 1);
    std::size_t pos = 0;
    while (pos < length)
    {
        const std::size_t n = std::min(lineLength, length - pos);
        for (std::size_t i = 0; i < n; ++i)
        {
            // Replaced, not dropped, so that columns stay aligned and no break appears inside a
            // line.
            const char c = text[pos + i];
            result.push_back((c == '\0' || c == '\r' || c == '\n') ? ' ' : c);
        }
        result.push_back(InternalLineEnding);
        pos += n;
        // Capping the skip at the bytes left keeps pos from passing length, so length - pos cannot
        // wrap around.
        pos += std::min(skip, length - pos);
    }
    assign(std::move(result));
    return true;
}

bool SongMessage::SetFromFixedWidthLinesInFile(zik::FileCursor &file, std::size_t maxLength, std::size_t lineLength,
                                               std::size_t skip)
{
    // Tested before the read, so a refused call leaves the cursor where it was.
    if (lineLength == 0)
        return false;
    const auto view = file.ReadDataView(maxLength);
    return SetFromFixedWidthLines(reinterpret_cast<const char *>(view.data()), view.size(), lineLength, skip);
}

std::string SongMessage::ExportText(LineEnding lineEnding) const
{
    if (lineEnding != leLF && lineEnding != leCRLF)
        return *this;
    const std::string_view lineEnd = (lineEnding == leLF) ? "\n" : "\r\n";
    std::string result;
    result.reserve(lineEnding == leCRLF ? 2 * size() : size());
    for (const char c : *this)
    {
        if (c == InternalLineEnding)
            result += lineEnd;
        else
            result.push_back(c);
    }
    return result;
}

bool SongMessage::SetText(std::string_view text, LineEnding lineEnding)
{
    std::string converted(text);
    if (lineEnding == leLF)
        std::replace(converted.begin(), converted.end(), '\n', InternalLineEnding);
    else if (lineEnding == leCRLF)
        converted = zik::ReplaceAll(std::move(converted), std::string_view("\r\n"), std::string_view("\r"));
    // Compared after conversion, so text that differs only in its line ends does not count as a
    // change.
    if (converted == static_cast<const std::string &>(*this))
        return false;
    assign(std::move(converted));
    return true;
}
