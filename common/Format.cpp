/*
 * Expands numbered placeholders in one left-to-right pass over the format. The overloads for wide
 * and 8-bit text only pick the string type and pass their arguments on as a pointer range; one
 * shared template does the scanning.
 */
#include "common/Format.h"

namespace zik
{

namespace
{

template <typename S>
S Substitute(std::basic_string_view<typename S::value_type> format, const S *first, const S *last)
{
    using Char = typename S::value_type;
    // A null or reversed range counts as no arguments, so callers may pass two null pointers.
    const std::size_t count = (first && last > first) ? static_cast<std::size_t>(last - first) : 0;
    S result;
    result.reserve(format.size());
    for (std::size_t i = 0; i < format.size(); ++i)
    {
        const Char c = format[i];
        // A '%' in the last position has no partner, so it is copied here and the read of
        // format[++i] below stays in range.
        if (c != Char('%') || i + 1 == format.size())
        {
            result.push_back(c);
            continue;
        }
        const Char next = format[++i];
        if (next >= Char('1') && next <= Char('9'))
        {
            // One digit is read: "%12" is argument 1 followed by a literal '2'.
            const auto n = static_cast<std::size_t>(next - Char('0'));
            if (n <= count)
                result += first[n - 1];
        }
        else if (next == Char('%'))
        {
            result.push_back(Char('%'));
        }
        else
        {
            result.push_back(c);
            result.push_back(next);
        }
    }
    return result;
}

} // namespace

ustring FormatPlaceholders(ustring_view format, const ustring *first, const ustring *last)
{
    return Substitute<ustring>(format, first, last);
}

std::string FormatPlaceholders(std::string_view format, const std::string *first, const std::string *last)
{
    return Substitute<std::string>(format, first, last);
}

ustring FormatPlaceholders(ustring_view format, std::initializer_list<ustring> args)
{
    return Substitute<ustring>(format, args.begin(), args.end());
}

std::string FormatPlaceholders(std::string_view format, std::initializer_list<std::string> args)
{
    return Substitute<std::string>(format, args.begin(), args.end());
}

} // namespace zik
