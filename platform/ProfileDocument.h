#pragma once

// The contents of one private-profile (ini) file, as the profile calls of platform/PrivateProfile.h see it.
//
// A file is a list of lines: section headers "[name]", key lines "key=value", comments (";" first) and anything
// else, kept as it stands. Sections and keys are found without regard to ASCII case; where a hand-edited file
// names a section or a key twice, the first one counts. A value is read without the white space around it, and
// without one pair of quotes ('"' or "'") that encloses it whole; a value that would lose something that way is
// written enclosed in double quotes, so every value reads back as written.
//
// Lines that no edit touched keep their original bytes and line ends, so a write never re-encodes text it did not
// change (bytes the ANSI code page cannot decode stay as they were). Lines that an edit writes end in CR LF.
//
// A file that starts with FF FE is UTF-16 little-endian (an odd last byte is dropped); any other file is in the
// ANSI code page (platform/AnsiCodePage.h). A UTF-8 byte-order mark in front of an ANSI file is kept but does not
// hide the first line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zik
{

class ProfileDocument
{
public:
    enum class Encoding
    {
        Ansi,
        UTF16LE,
    };

    ProfileDocument() = default;

    // Never fails: any bytes give some document.
    static ProfileDocument Parse(std::string_view bytes);
    std::string Serialize() const;

    // Stores the document as UTF-16 from now on; every line is written again from its text.
    void ConvertToUTF16();

    Encoding GetEncoding() const { return m_Encoding; }

    // The value of a key, nullopt when the section or the key is missing.
    std::optional<std::u16string> Get(std::u16string_view section, std::u16string_view key) const;

    // Edits; each returns whether the document changed. Names must pass the checks below (the callers check first).
    bool Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    // Removes every line of that key from the section.
    bool Remove(std::u16string_view section, std::u16string_view key);
    // Removes the key lines of the section (its header, comments and blank lines stay), then appends the given
    // "key=value" lines; a missing section is created only when there are lines to put into it.
    bool ReplaceSection(std::u16string_view section, const std::vector<std::u16string> &lines);

    // What a file can store faithfully: no line breaks or NULs anywhere; a section name without "]" and without
    // white space around it; a key not empty, without "=", not starting with "[" or ";", without white space
    // around it.
    static bool IsValidSectionName(std::u16string_view name);
    static bool IsValidKeyName(std::u16string_view name);
    static bool IsValidValue(std::u16string_view value);

    // The ASCII case fold the lookups use.
    static std::u16string Fold(std::u16string_view text);

private:
    enum class Kind : std::uint8_t
    {
        Other,
        Section,
        Key,
    };
    enum class Ending : std::uint8_t
    {
        None,
        LF,
        CRLF,
    };

    struct Line
    {
        std::u16string text;
        std::optional<std::string> raw; // the original bytes of the line, until an edit rewrites it
        Ending ending = Ending::CRLF;
        Kind kind = Kind::Other;
        std::u16string name; // section or key name, as the file spells it
    };

    struct SectionIndex
    {
        std::size_t header = 0;                               // line of "[name]"
        std::size_t end = 0;                                  // first line after the section
        std::unordered_map<std::u16string, std::size_t> keys; // folded key -> first line
    };

    static Line MakeLine(std::u16string text);
    static std::u16string ValueOf(const Line &line);
    static std::u16string KeyLine(std::u16string_view key, std::u16string_view value);
    std::string Encode(std::u16string_view text) const;
    void Reindex();
    const SectionIndex *FindSection(std::u16string_view section) const;
    void Insert(std::size_t at, Line line);
    std::size_t AppendPointOf(const SectionIndex &section) const;
    void AppendSection(std::u16string_view section);

    Encoding m_Encoding = Encoding::Ansi;
    std::vector<Line> m_Lines;
    std::vector<SectionIndex> m_Sections;                            // first section of each name only
    std::unordered_map<std::u16string, std::size_t> m_SectionByName; // folded name -> m_Sections index
};

} // namespace zik
