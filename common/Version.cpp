/*
 * Converts packed version numbers to and from dotted hexadecimal text, tells test builds from
 * releases, and assembles the texts that describe this build. The short form of Describe fills in
 * the current version and source and calls the long one, which appends a piece for each flag that
 * is set. The source piece comes from SourceInfo, which joins UrlWithRevision, the date and
 * StateText. The compiler name is settled at compile time, and the project addresses, credits and
 * licence are fixed texts.
 */
#include "common/Version.h"

#include "common/Charset.h"
#include "common/Format.h"
#include "common/NumberText.h"
#include "common/StringUtils.h"

#include <locale>
#include <sstream>
#include <vector>

namespace zik
{

namespace
{

// The major part is written without padding, so byte 1 gives 1 where PartText gives 01.
ustring MajorText(std::uint32_t byte)
{
    return FormatInteger<ustring>(byte, NumberFormat::HEX());
}

ustring PartText(std::uint32_t byte)
{
    return FormatInteger<ustring>(byte, NumberFormat::HEX0(2));
}

// A version part read as a hexadecimal number the way number text is read everywhere: classic locale,
// leading blanks skipped, trailing characters ignored, 0 when nothing could be read.
std::uint8_t ReadHexPart(const ustring &part)
{
    std::istringstream stream(FromWide(Charset::ASCII, part));
    stream.imbue(std::locale::classic());
    unsigned long value = 0;
    stream >> std::hex >> value;
    if (stream.fail() || stream.bad())
        return 0;
    // Keeps the low eight bits, so that a part can't spill into its neighbour when FromText shifts
    // it into place.
    return static_cast<std::uint8_t>(value);
}

} // namespace

ustring VersionNumber::ToText(VersionNumber version)
{
    const std::uint32_t v = version.m_Raw;
    // FromText turns this word back into 0, since U isn't a hexadecimal digit.
    if (v == 0)
        return u"Unknown";
    // A bit set in either of the low two bytes calls for all four parts, so 0x01300005 isn't
    // shortened to 1.30.
    if (v & 0xFFFF)
        return FormatPlaceholders(u"%1.%2.%3.%4", MajorText(v >> 24), PartText((v >> 16) & 0xFF),
                                  PartText((v >> 8) & 0xFF), PartText(v & 0xFF));
    return FormatPlaceholders(u"%1.%2", MajorText(v >> 24), PartText((v >> 16) & 0xFF));
}

VersionNumber VersionNumber::FromText(const ustring &text)
{
    const std::vector<ustring> parts = Split(text, u".");
    std::uint32_t raw = 0;
    // Part i lands at bit 24 - 8 * i: 1.1A puts 0x01 at bit 24 and 0x1A at bit 16, giving
    // 0x011A0000. Absent parts stay 0.
    for (std::size_t i = 0; i < 4 && i < parts.size(); ++i)
        raw |= std::uint32_t(ReadHexPart(parts[i])) << (24 - 8 * i);
    return VersionNumber(raw);
}

bool VersionNumber::IsTestBuild(VersionNumber version)
{
    const std::uint32_t v = version.m_Raw;
    // Within this range the build byte decides nothing: 0x01170300 counts as a test build although
    // that byte is 0, and 0x01180000 is the one exception.
    if (v >= 0x01170255 && v <= 0x011801FF)
        return v != 0x01180000;
    // With the range above taken out, what stops here is any number below 0x01170255, and
    // 0x01180200 itself. This test must therefore stay after the first.
    if (v <= 0x01180200)
        return false;
    // Later numbers go by the build byte: 0x01300005 is a test build, 0x01300000 isn't.
    return (v & 0xFF) != 0;
}

const BuildSource &BuildSource::Current()
{
    // The values are matched to BuildSource's members by position, the three flags being Dirty,
    // Mixed and Packaged, so a change to the member order must be followed here.
    static const BuildSource source{
        "https://quaviro.org/svn/trunk", 13048, false, false, false, "2026-12-21T09:00:00Z",
    };
    return source;
}

ustring BuildSource::UrlWithRevision() const
{
    // A null Url is taken as empty, because building a std::string from a null pointer is
    // undefined.
    const std::string url = Url ? Url : "";
    if (url.empty() || Revision == 0)
        return {};
    return ToWide(Charset::ASCII, url) + u"@" + ToText<ustring>(Revision);
}

ustring BuildSource::StateText() const
{
    ustring text;
    if (Dirty)
        text += u"+dirty";
    if (Mixed)
        text += u"+mixed";
    // Stands in when neither mark was added, so the text is never empty; a packaged source without
    // marks gives clean-pkg.
    if (!Dirty && !Mixed)
        text += u"clean";
    if (Packaged)
        text += u"-pkg";
    return text;
}

namespace BuildText
{

namespace
{

ustring SourceInfo(const BuildSource &source)
{
    ustring text;
    // Each piece brings its own leading blank, so a missing url or date leaves no gap.
    const ustring url = source.UrlWithRevision();
    if (!url.empty())
        text += FormatPlaceholders(u" %1", url);
    const ustring date = ToWide(Charset::ASCII, source.Date ? source.Date : "");
    if (!date.empty())
        text += FormatPlaceholders(u" (%1)", date);
    const ustring state = source.StateText();
    if (!state.empty())
        text += FormatPlaceholders(u" %1", state);
    return text;
}

} // namespace

ustring Describe(std::uint32_t flags)
{
    return Describe(flags, VersionNumber::Current(), BuildSource::Current());
}

ustring Describe(std::uint32_t flags, VersionNumber version, const BuildSource &source)
{
    ustring text;
    if (flags & ShowVersion)
        text += VersionNumber::ToText(version);
    if (flags & ShowRevision)
        text += u"-r" + ToText<ustring>(source.Revision);
    // A pointer of 8 bytes gives 8 * 8 = 64.
    if (flags & ShowBitness)
        text += FormatPlaceholders(u" %1 bit", static_cast<int>(sizeof(void *) * 8));
    if (flags & ShowSourceInfo)
        text += SourceInfo(source);
    // Release builds are never labelled as test builds, whoever asks for the marker.
    if ((flags & ShowTestMarker) && VersionNumber::IsTestBuild(version))
        text += u" TEST";
    if (flags & ShowUnicode)
        text += u" UNICODE";
    // The bitness piece starts with a blank, so flag 0x08 alone would give a text with one in
    // front; trimming leaves 64 bit on a 64-bit build.
    return Trim(std::move(text), u" \n\r\t");
}

ustring CompilerText()
{
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so its own macro has to be tested first.
    return FormatPlaceholders(u"Clang Compiler %1.%2.%3", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return FormatPlaceholders(u"GNU Compiler %1.%2.%3", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    return u"Unknown Compiler";
#endif
}

ustring ProjectUrl(int kind)
{
    switch (kind)
    {
    case 0:
        return u"https://quaviro.org/";
    case 1:
        return u"https://builds.quaviro.org/";
    case 2:
        return u"https://forum.quaviro.org/";
    case 3:
        return u"https://bugs.quaviro.org/";
    case 4:
        return u"https://quaviro.org/download/";
    case 5:
        return u"https://quaviro.org/plugins/";
    default:
        return {};
    }
}

// Kept as UTF-8 so that names with accents survive any editor and any build machine's locale.
ustring Credits()
{
    static constexpr char text[] = "Quaviro\n"
                                   "\n"
                                   "Written by the Quaviro developers.\n"
                                   "\n"
                                   "Thanks to everyone who reported bugs, tested builds and wrote music with it.\n";
    // Built from a pointer, the view stops before the terminating null, which thus stays out of
    // the text.
    return ToWide(std::string_view(text));
}

ustring License()
{
    static constexpr char text[] =
        "Copyright \xC2\xA9 the Quaviro developers.\n"
        "\n"
        "Redistribution and use in source and binary forms, with or without modification, are permitted provided "
        "that the following conditions are met:\n"
        "\n"
        "1. Redistributions of source code must retain the above copyright notice, this list of conditions and the "
        "following disclaimer.\n"
        "2. Redistributions in binary form must reproduce the above copyright notice, this list of conditions and "
        "the following disclaimer in the documentation and/or other materials provided with the distribution.\n"
        "3. Neither the name of the copyright holder nor the names of its contributors may be used to endorse or "
        "promote products derived from this software without specific prior written permission.\n"
        "\n"
        "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY EXPRESS OR IMPLIED "
        "WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A "
        "PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE FOR "
        "ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES ARISING IN ANY WAY OUT OF "
        "THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.\n";
    return ToWide(std::string_view(text));
}

} // namespace BuildText

} // namespace zik
