#include "platform/ProfileDocument.h"

#include "platform/AnsiCodePage.h"

namespace zik
{

namespace
{

constexpr std::u16string_view Blanks = u" \t\v\f\r";

std::u16string_view Trim(std::u16string_view text)
{
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::u16string_view::npos)
        return {};
    const auto last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

bool IsQuote(char16_t c)
{
    return c == u'"' || c == u'\'';
}

bool HasLineBreakOrNul(std::u16string_view text)
{
    return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

bool IsTrimmed(std::u16string_view text)
{
    return Trim(text).size() == text.size();
}

} // namespace

std::u16string ProfileDocument::Fold(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t &c : out)
    {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return out;
}

bool ProfileDocument::IsValidSectionName(std::u16string_view name)
{
    return !HasLineBreakOrNul(name) && name.find(u']') == std::u16string_view::npos && IsTrimmed(name);
}

bool ProfileDocument::IsValidKeyName(std::u16string_view name)
{
    return !name.empty() && !HasLineBreakOrNul(name) && name.find(u'=') == std::u16string_view::npos &&
           name.front() != u'[' && name.front() != u';' && IsTrimmed(name);
}

bool ProfileDocument::IsValidValue(std::u16string_view value)
{
    return !HasLineBreakOrNul(value);
}

ProfileDocument::Line ProfileDocument::MakeLine(std::u16string text)
{
    Line line;
    std::u16string_view view = Trim(text);
    if (!view.empty() && view.front() == u'[')
    {
        const auto close = view.find(u']');
        line.kind = Kind::Section;
        line.name = std::u16string(Trim(view.substr(1, close == std::u16string_view::npos ? close : close - 1)));
    }
    else if (!view.empty() && view.front() != u';')
    {
        const auto eq = view.find(u'=');
        if (eq != std::u16string_view::npos)
        {
            line.kind = Kind::Key;
            line.name = std::u16string(Trim(view.substr(0, eq)));
        }
    }
    line.text = std::move(text);
    return line;
}

ProfileDocument ProfileDocument::Parse(std::string_view bytes)
{
    ProfileDocument doc;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
    {
        doc.m_Encoding = Encoding::UTF16LE;
        const std::size_t units = (bytes.size() - 2) / 2;
        const auto unitAt = [&](std::size_t i)
        {
            return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                         (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        };
        std::size_t start = 0;
        while (start < units)
        {
            std::size_t end = start;
            while (end < units && unitAt(end) != u'\n')
                ++end;
            Ending ending = Ending::None;
            std::size_t contentEnd = end;
            if (end < units)
            {
                ending = Ending::LF;
                if (contentEnd > start && unitAt(contentEnd - 1) == u'\r')
                {
                    --contentEnd;
                    ending = Ending::CRLF;
                }
            }
            std::u16string text;
            text.reserve(contentEnd - start);
            for (std::size_t i = start; i < contentEnd; ++i)
                text.push_back(unitAt(i));
            Line line = MakeLine(std::move(text));
            line.raw = std::string(bytes.substr(2 + 2 * start, 2 * (contentEnd - start)));
            line.ending = ending;
            doc.m_Lines.push_back(std::move(line));
            start = end + 1;
        }
    }
    else
    {
        std::size_t start = 0;
        while (start < bytes.size())
        {
            std::size_t end = bytes.find('\n', start);
            Ending ending = Ending::LF;
            if (end == std::string_view::npos)
            {
                end = bytes.size();
                ending = Ending::None;
            }
            std::size_t contentEnd = end;
            if (ending == Ending::LF && contentEnd > start && bytes[contentEnd - 1] == '\r')
            {
                --contentEnd;
                ending = Ending::CRLF;
            }
            const std::string_view raw = bytes.substr(start, contentEnd - start);
            // A UTF-8 byte-order mark stays in the bytes but is not part of the first line's text.
            std::string_view text = raw;
            if (start == 0 && text.starts_with("\xEF\xBB\xBF"))
                text.remove_prefix(3);
            Line line = MakeLine(AnsiToWide(text));
            line.raw = std::string(raw);
            line.ending = ending;
            doc.m_Lines.push_back(std::move(line));
            start = end + 1;
        }
    }
    doc.Reindex();
    return doc;
}

std::string ProfileDocument::Encode(std::u16string_view text) const
{
    if (m_Encoding == Encoding::Ansi)
        return WideToAnsi(text);
    std::string out;
    out.reserve(text.size() * 2);
    for (const char16_t c : text)
    {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

std::string ProfileDocument::Serialize() const
{
    std::string out;
    if (m_Encoding == Encoding::UTF16LE)
        out = "\xFF\xFE";
    const std::string lf = Encode(u"\n"), crlf = Encode(u"\r\n");
    for (const Line &line : m_Lines)
    {
        out += line.raw ? *line.raw : Encode(line.text);
        if (line.ending == Ending::LF)
            out += lf;
        else if (line.ending == Ending::CRLF)
            out += crlf;
    }
    return out;
}

void ProfileDocument::ConvertToUTF16()
{
    m_Encoding = Encoding::UTF16LE;
    for (Line &line : m_Lines)
        line.raw.reset();
}

void ProfileDocument::Reindex()
{
    m_Sections.clear();
    m_SectionByName.clear();
    SectionIndex *current = nullptr;
    for (std::size_t i = 0; i < m_Lines.size(); ++i)
    {
        const Line &line = m_Lines[i];
        if (line.kind == Kind::Section)
        {
            if (current)
                current->end = i;
            current = nullptr;
            if (m_SectionByName.emplace(Fold(line.name), m_Sections.size()).second)
            {
                m_Sections.push_back(SectionIndex{i, m_Lines.size(), {}});
                current = &m_Sections.back();
            }
        }
        else if (line.kind == Kind::Key && current)
        {
            current->keys.emplace(Fold(line.name), i);
        }
    }
    if (current)
        current->end = m_Lines.size();
}

const ProfileDocument::SectionIndex *ProfileDocument::FindSection(std::u16string_view section) const
{
    const auto it = m_SectionByName.find(Fold(section));
    return it == m_SectionByName.end() ? nullptr : &m_Sections[it->second];
}

std::u16string ProfileDocument::ValueOf(const Line &line)
{
    std::u16string_view value = line.text;
    value = Trim(value.substr(value.find(u'=') + 1));
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::u16string(value);
}

std::u16string ProfileDocument::KeyLine(std::u16string_view key, std::u16string_view value)
{
    std::u16string line(key);
    line += u'=';
    const bool wouldChange =
        !IsTrimmed(value) || (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front());
    if (wouldChange)
        line += u'"';
    line += value;
    if (wouldChange)
        line += u'"';
    return line;
}

std::optional<std::u16string> ProfileDocument::Get(std::u16string_view section, std::u16string_view key) const
{
    const SectionIndex *s = FindSection(section);
    if (!s)
        return std::nullopt;
    const auto it = s->keys.find(Fold(key));
    if (it == s->keys.end())
        return std::nullopt;
    return ValueOf(m_Lines[it->second]);
}

void ProfileDocument::Insert(std::size_t at, Line line)
{
    if (at > 0 && m_Lines[at - 1].ending == Ending::None)
        m_Lines[at - 1].ending = Ending::CRLF;
    line.ending = Ending::CRLF;
    m_Lines.insert(m_Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

std::size_t ProfileDocument::AppendPointOf(const SectionIndex &section) const
{
    std::size_t lastKey = 0, lastText = 0;
    for (std::size_t i = section.header + 1; i < section.end; ++i)
    {
        if (m_Lines[i].kind == Kind::Key)
            lastKey = i;
        if (!Trim(m_Lines[i].text).empty())
            lastText = i;
    }
    if (lastKey)
        return lastKey + 1;
    if (lastText)
        return lastText + 1;
    return section.header + 1;
}

void ProfileDocument::AppendSection(std::u16string_view section)
{
    std::u16string header = u"[";
    header += section;
    header += u']';
    Insert(m_Lines.size(), MakeLine(std::move(header)));
    Reindex();
}

bool ProfileDocument::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    if (!FindSection(section))
        AppendSection(section);
    const SectionIndex &s = *FindSection(section);
    const auto it = s.keys.find(Fold(key));
    if (it != s.keys.end())
    {
        Line &line = m_Lines[it->second];
        if (ValueOf(line) == value)
            return false;
        line.text = KeyLine(line.name, value);
        line.raw.reset();
        line.ending = Ending::CRLF;
        return true;
    }
    Insert(AppendPointOf(s), MakeLine(KeyLine(key, value)));
    Reindex();
    return true;
}

bool ProfileDocument::Remove(std::u16string_view section, std::u16string_view key)
{
    const SectionIndex *s = FindSection(section);
    if (!s)
        return false;
    const std::u16string folded = Fold(key);
    bool changed = false;
    for (std::size_t i = s->end; i-- > s->header + 1;)
    {
        if (m_Lines[i].kind == Kind::Key && Fold(m_Lines[i].name) == folded)
        {
            m_Lines.erase(m_Lines.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        }
    }
    if (changed)
        Reindex();
    return changed;
}

bool ProfileDocument::ReplaceSection(std::u16string_view section, const std::vector<std::u16string> &lines)
{
    bool changed = false;
    if (const SectionIndex *s = FindSection(section))
    {
        for (std::size_t i = s->end; i-- > s->header + 1;)
        {
            if (m_Lines[i].kind == Kind::Key)
            {
                m_Lines.erase(m_Lines.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
            }
        }
        Reindex();
    }
    else if (!lines.empty())
    {
        AppendSection(section);
        changed = true;
    }
    for (const std::u16string &text : lines)
    {
        Insert(AppendPointOf(*FindSection(section)), MakeLine(text));
        Reindex();
        changed = true;
    }
    return changed;
}

} // namespace zik
