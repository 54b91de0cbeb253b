#include "zikdesk/doc/EnvelopeText.h"

#include "common/Charset.h"
#include "soundlib/model/FormatSpecification.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <new>

namespace
{

// The header line with its CR LF.
constexpr std::size_t kHeaderLineLength = 26;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A cursor over the text that never steps past its end.
class TextReader
{
public:
    explicit TextReader(std::string_view text, std::size_t start)
        : m_Text(text), m_Pos(std::min(start, text.size()))
    {
    }

    bool AtEnd() const { return m_Pos >= m_Text.size(); }
    bool Next(char c) const { return !AtEnd() && m_Text[m_Pos] == c; }
    void Skip() { m_Pos += AtEnd() ? 0 : 1; }

    void SkipUntil(bool (*stop)(char))
    {
        while (!AtEnd() && !stop(m_Text[m_Pos]))
            m_Pos++;
    }
    void SkipWhile(bool (*go)(char))
    {
        while (!AtEnd() && go(m_Text[m_Pos]))
            m_Pos++;
    }

    // A signed decimal number after white space, as the C library's "%d" takes it; out-of-range numbers
    // saturate. Nothing is consumed and false returned when no number stands there.
    bool ReadSigned(int &value)
    {
        std::size_t pos = m_Pos;
        while (pos < m_Text.size() && IsSpace(m_Text[pos]))
            pos++;
        bool negative = false;
        if (pos < m_Text.size() && (m_Text[pos] == '+' || m_Text[pos] == '-'))
            negative = m_Text[pos++] == '-';
        if (pos >= m_Text.size() || !IsDigit(m_Text[pos]))
            return false;
        value = negative ? -static_cast<int>(ReadDigitsFrom(pos, INT_MAX)) : static_cast<int>(ReadDigitsFrom(pos, INT_MAX));
        m_Pos = pos;
        return true;
    }

    // The digits standing here as an unsigned number saturated at the limit (0 when there are none).
    std::uint32_t ReadDigits(std::uint32_t limit) { return ReadDigitsFrom(m_Pos, limit); }

private:
    std::uint32_t ReadDigitsFrom(std::size_t &pos, std::uint32_t limit)
    {
        const char *first = m_Text.data() + pos;
        const char *last = m_Text.data() + m_Text.size();
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc::result_out_of_range)
            value = limit;
        pos += static_cast<std::size_t>(end - first);
        return std::min(value, limit);
    }

    std::string_view m_Text;
    std::size_t m_Pos;
};

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool IsComma(char c)
{
    return c == ',';
}

void AppendLine(std::string &text, std::initializer_list<int> values)
{
    bool first = true;
    for (const int value : values)
    {
        if (!first)
            text += ',';
        text += std::to_string(value);
        first = false;
    }
    text += "\r\n";
}

} // namespace

bool EnvelopeText::Write(std::string &text, const Envelope &envelope)
{
    if (envelope.empty())
        return false;
    text.clear();
    text.reserve(2048);
    text += kHeader;
    text += "\r\n";
    const auto flag = [&](std::uint8_t bit) { return (envelope.m_Flags & bit) ? 1 : 0; };
    AppendLine(text, {static_cast<int>(envelope.size()), envelope.m_SustainStart, envelope.m_SustainEnd,
                      envelope.m_LoopStart, envelope.m_LoopEnd, flag(EnvelopeFlag::Sustain),
                      flag(EnvelopeFlag::Loop), flag(EnvelopeFlag::Carry)});
    for (const EnvelopePoint &point : envelope)
        AppendLine(text, {point.m_Tick, point.m_Value});
    AppendLine(text, {envelope.m_ReleaseNode});
    return true;
}

bool EnvelopeText::Read(std::string_view text, Envelope &envelope, const FormatSpecification &format)
{
    if (text.size() <= kHeaderLineLength ||
        zik::CompareAsciiIgnoreCase(text.substr(0, kHeader.size()), kHeader) != 0)
        return false;

    // Line 2 is matched like "%d,%d,%d,%d,%d,%d,%d,%d": the first mismatch ends it, and the values not reached
    // stay 0. The header's own line end is not checked, so an LF-only header starts one character into line 2.
    TextReader reader(text, kHeaderLineLength);
    int fields[8] = {};
    for (int i = 0; i < 8; i++)
    {
        if (i > 0)
        {
            if (!reader.Next(','))
                break;
            reader.Skip();
        }
        if (!reader.ReadSigned(fields[i]))
            break;
    }
    TextReader lines(text, kHeaderLineLength);
    lines.SkipUntil(IsLineEnd);

    // Compared unsigned, so that a negative count or index is taken as a huge one.
    const auto asUnsigned = [](int value) { return static_cast<std::uint32_t>(value); };
    const std::uint32_t count = std::min(asUnsigned(fields[0]), static_cast<std::uint32_t>(format.maxEnvelopePoints));
    const std::uint32_t sustainEnd = asUnsigned(fields[2]) < count ? asUnsigned(fields[2]) : 0;
    const std::uint32_t sustainStart = std::min(sustainEnd, asUnsigned(fields[1]));
    const std::uint32_t loopEnd = asUnsigned(fields[4]) < count ? asUnsigned(fields[4]) : 0;
    const std::uint32_t loopStart = std::min(loopEnd, asUnsigned(fields[3]));

    Envelope result = envelope;
    try
    {
        result.assign(count, EnvelopePoint{});
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    result.m_SustainStart = static_cast<std::uint8_t>(sustainStart);
    result.m_SustainEnd = static_cast<std::uint8_t>(sustainEnd);
    result.m_LoopStart = static_cast<std::uint8_t>(loopStart);
    result.m_LoopEnd = static_cast<std::uint8_t>(loopEnd);
    const auto setFlag = [&](std::uint8_t bit, bool on) {
        result.m_Flags = static_cast<std::uint8_t>(on ? (result.m_Flags | bit) : (result.m_Flags & ~bit));
    };
    setFlag(EnvelopeFlag::Loop, fields[6] != 0);
    setFlag(EnvelopeFlag::Sustain, fields[5] != 0);
    setFlag(EnvelopeFlag::Carry, fields[7] != 0);
    setFlag(EnvelopeFlag::On, count != 0);

    // Points: the digits are looked for, so that signs and other clutter before a number are passed over.
    std::uint32_t previousTick = 0;
    for (std::uint32_t i = 0; i < count && !lines.AtEnd(); i++)
    {
        lines.SkipUntil(IsDigit);
        if (lines.AtEnd())
            break; // the points the text has no number for keep {0, 0}
        std::uint32_t tick = lines.ReadDigits(0xFFFF);
        lines.SkipUntil(IsComma);
        lines.SkipUntil(IsDigit);
        const std::uint32_t value = lines.ReadDigits(Envelope::MaxValue);
        if (tick < previousTick)
            tick = std::min<std::uint32_t>(previousTick + 1, 0xFFFF);
        result[i] = {static_cast<std::uint16_t>(tick), static_cast<std::uint8_t>(value)};
        previousTick = tick;
        lines.SkipUntil(IsLineEnd);
    }
    result.m_ReleaseNode = Envelope::NoReleaseNode;
    result.Sanitize();

    if (!lines.AtEnd())
    {
        lines.SkipWhile(IsSpace);
        const auto node = static_cast<std::uint8_t>(lines.ReadDigits(UINT32_MAX) & 0xFF);
        if (node != 0 && node < count && format.hasReleaseNode)
            result.m_ReleaseNode = node;
    }
    envelope = std::move(result);
    return true;
}
