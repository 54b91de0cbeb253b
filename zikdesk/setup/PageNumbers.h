#pragma once

// How the options pages read the numbers typed into their edits: as a C reader of integers takes them, the
// leading number and nothing after it, 0 when there is none. Saturated instead of overflowing.

#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace PageNumbers
{

// Blanks, an optional sign, then digits.
inline std::int64_t LeadingSigned(const QString &text)
{
    qsizetype pos = 0;
    while (pos < text.size() && text[pos].isSpace())
        pos++;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+'))
        negative = text[pos++] == u'-';
    constexpr std::int64_t limit = std::int64_t(1) << 40;
    std::int64_t value = 0;
    for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; pos++)
        value = std::min(limit, value * 10 + (text[pos].unicode() - u'0'));
    return negative ? -value : value;
}

// The leading number limited to [low, high].
inline std::int32_t Clamped(const QString &text, std::int32_t low, std::int32_t high)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(LeadingSigned(text), low, high));
}

} // namespace PageNumbers
