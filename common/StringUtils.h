#pragma once
// Small helpers over 8-bit and wide text: trimming, replacing, splitting and joining.
// They work on any std::basic_string, so charset-typed 8-bit strings keep their type.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/Types.h"

namespace zik
{

template <typename Ch, typename Tr>
using StringViewArg = std::type_identity_t<std::basic_string_view<Ch, Tr>>;

// Removes every leading character that belongs to `set`.
template <typename Ch, typename Tr, typename Al>
std::basic_string<Ch, Tr, Al> TrimLeft(std::basic_string<Ch, Tr, Al> text, StringViewArg<Ch, Tr> set)
{
    const auto first = std::basic_string_view<Ch, Tr>(text).find_first_not_of(set);
    if (first == std::basic_string_view<Ch, Tr>::npos)
        return {};
    text.erase(0, first);
    return text;
}

// Removes every trailing character that belongs to `set`.
template <typename Ch, typename Tr, typename Al>
std::basic_string<Ch, Tr, Al> TrimRight(std::basic_string<Ch, Tr, Al> text, StringViewArg<Ch, Tr> set)
{
    const auto last = std::basic_string_view<Ch, Tr>(text).find_last_not_of(set);
    if (last == std::basic_string_view<Ch, Tr>::npos)
        return {};
    text.erase(last + 1);
    return text;
}

// Removes characters of `set` from both ends; a text made only of them becomes empty.
template <typename Ch, typename Tr, typename Al>
std::basic_string<Ch, Tr, Al> Trim(std::basic_string<Ch, Tr, Al> text, StringViewArg<Ch, Tr> set)
{
    return TrimLeft(TrimRight(std::move(text), set), set);
}

// Replaces every occurrence of `search`, scanning on after each inserted replacement so that
// the replacement itself is never searched again. An empty search text leaves the text as it is.
template <typename Ch, typename Tr, typename Al>
std::basic_string<Ch, Tr, Al> ReplaceAll(std::basic_string<Ch, Tr, Al> text, StringViewArg<Ch, Tr> search,
                                         StringViewArg<Ch, Tr> replacement)
{
    if (search.empty())
        return text;
    // Built into a new string: one pass, whatever the number of occurrences.
    std::basic_string<Ch, Tr, Al> result;
    std::size_t start = 0;
    std::size_t pos;
    while ((pos = text.find(search.data(), start, search.size())) != std::basic_string<Ch, Tr, Al>::npos)
    {
        result.append(text, start, pos - start);
        result.append(replacement);
        start = pos + search.size();
    }
    if (start == 0)
        return text;
    result.append(text, start);
    return result;
}

// Cuts the text at every occurrence of `separator`, from the left. With at least one separator
// every part is kept, empty ones included; without one the whole text is the only part, and an
// empty text gives no part. An empty separator never matches.
template <typename Ch, typename Tr, typename Al>
std::vector<std::basic_string<Ch, Tr, Al>> Split(const std::basic_string<Ch, Tr, Al> &text,
                                                 StringViewArg<Ch, Tr> separator)
{
    std::vector<std::basic_string<Ch, Tr, Al>> parts;
    if (text.empty())
        return parts;
    if (separator.empty())
    {
        parts.push_back(text);
        return parts;
    }
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t pos = text.find(separator.data(), start, separator.size());
        if (pos == std::basic_string<Ch, Tr, Al>::npos)
        {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, pos - start));
        start = pos + separator.size();
    }
}

// The parts with the separator between them; an empty list gives an empty text.
template <typename Ch, typename Tr, typename Al>
std::basic_string<Ch, Tr, Al> Join(const std::vector<std::basic_string<Ch, Tr, Al>> &parts,
                                   StringViewArg<Ch, Tr> separator)
{
    std::basic_string<Ch, Tr, Al> result;
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        if (i > 0)
            result.append(separator);
        result.append(parts[i]);
    }
    return result;
}

// Splits as Split does and reads each part as a signed 32-bit decimal number (0 when it holds
// none), keeping its low 8 bits. Serves dotted version numbers; never fails.
std::vector<std::uint8_t> SplitNumbers(const ustring &text, ustring_view separator);

// Each number in plain decimal, with the separator between them.
ustring JoinNumbers(const std::vector<std::uint8_t> &numbers, ustring_view separator);

} // namespace zik
