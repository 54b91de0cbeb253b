/*
 * Converts between separated decimal text and byte lists, building on Split and ParseNumber one
 * way and ToCString the other.
 */
#include "common/StringUtils.h"

#include "common/NumberText.h"

namespace zik
{

std::vector<std::uint8_t> SplitNumbers(const ustring &text, ustring_view separator)
{
    std::vector<std::uint8_t> numbers;
    // The cast wraps: "1.2.300" gives 1, 2, 44, and "1..2" gives 1, 0, 2.
    for (const ustring &part : Split(text, separator))
        numbers.push_back(static_cast<std::uint8_t>(ParseNumber<int32>(ustring_view(part))));
    return numbers;
}

ustring JoinNumbers(const std::vector<std::uint8_t> &numbers, ustring_view separator)
{
    ustring text;
    for (std::size_t i = 0; i < numbers.size(); ++i)
    {
        if (i > 0)
            text.append(separator);
        text.append(ToCString(static_cast<uint32>(numbers[i])));
    }
    return text;
}

} // namespace zik
