#pragma once

// The program's own version, packed into 32 bits and written into every file we save, and the texts that
// describe this build (About dialog, window titles, crash reports, the trace dump).

#include "common/Types.h"

#include <compare>
#include <cstdint>

namespace zik
{

// major.minor.revision.build, one byte each, major in the most significant byte. The parts are read and
// written as hexadecimal digits: 0x01300005 is 1.30.00.05.
class VersionNumber
{
public:
    constexpr VersionNumber() = default;
    constexpr VersionNumber(std::uint32_t raw) : m_Raw(raw) {}
    static constexpr VersionNumber Make(std::uint8_t major, std::uint8_t minor, std::uint8_t revision,
                                        std::uint8_t build)
    {
        return VersionNumber((std::uint32_t(major) << 24) | (std::uint32_t(minor) << 16) |
                             (std::uint32_t(revision) << 8) | build);
    }

    constexpr std::uint32_t GetRawVersion() const { return m_Raw; }
    constexpr auto operator<=>(const VersionNumber &) const = default;

    static constexpr VersionNumber Current() { return VersionNumber(0x01300005); }

    // "Unknown" for 0; "1.30.00.05", or "1.1A" when revision and build are both 0.
    static ustring ToText(VersionNumber version);
    // The dotted form, each part hexadecimal; unreadable parts are 0, parts beyond the fourth are ignored.
    static VersionNumber FromText(const ustring &text);
    // Up to 1.18.02.00 test builds were told apart by ranges of numbers; since then by a build byte not 0.
    static bool IsTestBuild(VersionNumber version);

private:
    std::uint32_t m_Raw = 0;
};

// Where this build's sources came from.
struct BuildSource
{
    const char *Url = "";       // ASCII
    std::uint32_t Revision = 0; // 0 = unknown
    bool Dirty = false;
    bool Mixed = false;
    bool Packaged = false;
    const char *Date = ""; // ISO 8601 time of the last change

    static const BuildSource &Current();

    // "url@revision", or empty when either is unknown.
    ustring UrlWithRevision() const;
    // "clean", "+dirty", "+mixed" or "+dirty+mixed", followed by "-pkg" for a source package.
    ustring StateText() const;
};

namespace BuildText
{

enum Flags : std::uint32_t
{
    ShowVersion = 0x01,
    ShowRevision = 0x04,
    ShowBitness = 0x08,
    ShowSourceInfo = 0x10,
    ShowTestMarker = 0x20,
    ShowUnicode = 0x40,
};

// This build's description assembled from the flags, e.g. 0x6D gives "1.30.00.05-r13048 64 bit TEST UNICODE".
ustring Describe(std::uint32_t flags);
ustring Describe(std::uint32_t flags, VersionNumber version, const BuildSource &source);

// The compiler this build was made with, e.g. "GNU Compiler 12.2.0".
ustring CompilerText();

// 0 home page, 1 archive of builds, 2 forum, 3 bug tracker, 4 download page, 5 recommended plug-ins;
// empty for any other kind.
ustring ProjectUrl(int kind);

ustring Credits();
ustring License();

} // namespace BuildText

} // namespace zik
