#include "soundlib/model/ScalaImport.h"

#include "common/NumberText.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace
{
constexpr std::uint32_t kMaxScaleNotes = 256;
// One ratio line with its terminating zero; a longer line ends the list.
constexpr std::streamsize kRatioLineSize = 128;
constexpr std::int64_t kMaxTerm = std::numeric_limits<std::int32_t>::max();

bool IsBlankChar(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text, std::string_view chars)
{
    const auto first = text.find_first_not_of(chars);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

// Empty or only spaces and tabs; a carriage return is text.
bool IsBlankLine(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool IsCommentLine(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '!';
}

zik::ustring Latin1(std::string_view text)
{
    zik::ustring result;
    result.reserve(text.size());
    for (const char c : text)
        result.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return result;
}

std::string_view CString(const char *buffer)
{
    return std::string_view(buffer, std::strlen(buffer));
}

// The name after the value: everything from the first blank on, an optional "!" dropped; "cents" is a unit.
zik::ustring NoteNameOf(std::string_view text)
{
    text = Trim(text, "\r\n");
    const auto blank = text.find_first_of(" \t");
    if (blank == std::string_view::npos)
        return {};
    std::string_view name = Trim(text.substr(blank), " \t");
    if (!name.empty() && name.front() == '!')
        name = Trim(name.substr(1), " \t");
    std::string lower(name);
    for (char &c : lower)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "cents" || lower == "cent")
        return {};
    return Latin1(name);
}

struct RatioLine
{
    ScalaImportResult error = ScalaImportResult::Success;
    double ratio = 0;
    zik::ustring name;
};

// One line that starts with a value: cents when its digits run into ".", a fraction when into "/", else a whole
// number (so a leading minus sign makes even a cents value a whole number).
RatioLine ParseRatioLine(char *text)
{
    RatioLine line;
    const char *p = text;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (*p == '.')
    {
        line.ratio = std::pow(2.0, zik::ParseNumber<double>(CString(text)) * (1.0 / 1200.0));
        line.name = NoteNameOf(CString(text));
    }
    else if (*p == '/')
    {
        char *denominatorText = text + (p - text) + 1;
        text[p - text] = '\0';
        const std::int64_t numerator = zik::ParseNumber<std::int64_t>(CString(text));
        const std::int64_t denominator = zik::ParseNumber<std::int64_t>(CString(denominatorText));
        if (numerator > kMaxTerm || denominator > kMaxTerm)
        {
            line.error = ScalaImportResult::ValueTooLarge;
            return line;
        }
        if (denominator == 0)
        {
            line.error = ScalaImportResult::ZeroDenominator;
            return line;
        }
        line.ratio = double(numerator) / double(denominator);
        line.name = NoteNameOf(CString(denominatorText));
    }
    else
    {
        line.ratio = zik::ParseNumber<std::int32_t>(CString(text));
        line.name = NoteNameOf(CString(text));
    }
    return line;
}

// Reads the next line that is neither blank nor a comment; false at the end of the stream. The first line read
// of all gives the first comment when it is one.
bool NextContentLine(std::istream &stream, std::string &line, std::string *firstComment)
{
    while (std::getline(stream, line))
    {
        if (!IsBlankLine(line) && !IsCommentLine(line))
            return true;
        if (firstComment)
        {
            const auto start = line.find_first_not_of(" \t");
            const std::string_view rest =
                start == std::string::npos ? std::string_view(line) : std::string_view(line).substr(start + 1);
            *firstComment = std::string(Trim(rest, " \t\r\n"));
            firstComment = nullptr;
        }
    }
    return false;
}

zik::ustring DefaultName(std::uint32_t count, RATIOTYPE period)
{
    // Stored in the song as its name, so the number never takes the desktop's decimal comma.
    return zik::ToText<zik::ustring>(count) + u" notes: " +
           zik::FormatFloat(double(period), zik::NumberFormat::Fixed(6)) + u":1";
}
} // namespace

ScalaImportResult ImportScalaScale(std::istream &stream, const zik::ustring &baseName, std::unique_ptr<Tuning> &tuning,
                                   const std::array<zik::ustring, 12> &noteNames)
{
    tuning.reset();

    std::string line, firstComment, description;
    if (NextContentLine(stream, line, &firstComment))
        description = std::string(Trim(line, " \t\r\n"));

    std::uint32_t count = 0;
    if (NextContentLine(stream, line, nullptr))
        count = zik::ParseNumber<std::uint32_t>(CString(line.c_str()));
    if (count > kMaxScaleNotes)
        return ScalaImportResult::TooManyNotes;

    std::vector<double> ratios;
    ratios.reserve(count + 1);
    ratios.push_back(1.0);
    std::vector<zik::ustring> names;
    char buffer[kRatioLineSize] = {};
    while (stream.getline(buffer, kRatioLineSize))
    {
        char *text = buffer;
        while (IsBlankChar(*text))
            ++text;
        const auto first = static_cast<unsigned char>(*text);
        if (first == 0 || first == '!' || first < 0x20 || first >= 0x80)
            continue;
        RatioLine parsed = ParseRatioLine(text);
        if (parsed.error != ScalaImportResult::Success)
            return parsed.error;
        ratios.push_back(parsed.ratio);
        names.push_back(std::move(parsed.name));
        // More lines than declared can only fail; reading them all would let a file grow the table at will.
        if (ratios.size() > std::size_t(count) + 1)
            return ScalaImportResult::CountMismatch;
    }
    if (ratios.size() != std::size_t(count) + 1)
        return ScalaImportResult::CountMismatch;

    std::vector<RATIOTYPE> group;
    group.reserve(ratios.size());
    for (const double ratio : ratios)
    {
        if (!(ratio >= 0))
            return ScalaImportResult::BadRatio;
        // A ratio beyond float range cannot tune a note: the player would compute infinite frequencies.
        if (ratio > double(std::numeric_limits<RATIOTYPE>::max()))
            return ScalaImportResult::BadRatio;
        group.push_back(static_cast<RATIOTYPE>(ratio));
    }
    const RATIOTYPE period = group.back();
    group.pop_back();

    zik::ustring name = Latin1(description);
    if (name.empty())
        name = Latin1(firstComment);
    if (name.empty())
        name = baseName;
    if (name.empty())
        name = DefaultName(count, period);

    auto created = Tuning::CreateGroupGeometric(group, period, name);
    if (!created)
        return ScalaImportResult::CreationFailed;

    bool anyUnnamed = false;
    for (const auto &noteName : names)
        anyUnnamed = anyUnnamed || noteName.empty();
    if (count == 12 && anyUnnamed)
    {
        for (std::size_t i = 0; i < noteNames.size(); ++i)
            created->SetNoteName(static_cast<NOTEINDEXTYPE>(i), noteNames[i]);
    }
    else if (!names.empty())
    {
        // Line i names note i; the period's line names note 0, the start of the next group.
        for (std::size_t i = 1; i < names.size(); ++i)
            created->SetNoteName(static_cast<NOTEINDEXTYPE>(i), names[i - 1]);
        created->SetNoteName(0, names.back());
    }
    tuning = std::move(created);
    return ScalaImportResult::Success;
}
