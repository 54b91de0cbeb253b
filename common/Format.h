// Messages with positional placeholders "%1".."%9" over arguments that are already text.
//
//   zik::FormatPlaceholders(u"%1 (by %2)", title, artist)       -> ustring
//   zik::FormatPlaceholders("Sample %1: %2", index, name)        -> std::string
//   zik::UStringFormatter(u"%2 of %1")(count, index)             -> ustring
//
// "%n" with n beyond the arguments vanishes, "%%" is one "%", any other "%" stays as it is; argument texts are
// never scanned again. Integer arguments become plain decimal text, floating-point arguments the default
// number format; wide text goes into wide messages only and 8-bit text into 8-bit messages only.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/NumberText.h"
#include "common/Types.h"

namespace zik
{

// The substitution rule itself, over the argument array [first, last).
ustring FormatPlaceholders(ustring_view format, const ustring *first, const ustring *last);
std::string FormatPlaceholders(std::string_view format, const std::string *first, const std::string *last);
ustring FormatPlaceholders(ustring_view format, std::initializer_list<ustring> args);
std::string FormatPlaceholders(std::string_view format, std::initializer_list<std::string> args);

namespace detail
{

template <typename S, typename A>
concept PlaceholderArgument = NumberType<std::remove_cvref_t<A>> ||
    (!std::is_null_pointer_v<std::remove_cvref_t<A>> &&
     std::is_convertible_v<const A &, std::basic_string_view<typename S::value_type>>);

template <typename S, typename A>
S PlaceholderText(const A &arg)
{
    if constexpr (NumberType<A>)
    {
        return ToText<S>(arg);
    }
    else if constexpr (std::is_pointer_v<A>)
    {
        return arg ? S(arg) : S();
    }
    else
    {
        return S(std::basic_string_view<typename S::value_type>(arg));
    }
}

template <typename S, typename... Args>
S FormatArgs(std::basic_string_view<typename S::value_type> format, const Args &...args)
{
    if constexpr (sizeof...(Args) == 0)
    {
        return FormatPlaceholders(format, static_cast<const S *>(nullptr), static_cast<const S *>(nullptr));
    }
    else
    {
        const S texts[] = {PlaceholderText<S>(args)...};
        return FormatPlaceholders(format, texts, texts + sizeof...(Args));
    }
}

} // namespace detail

template <typename... Args>
requires(detail::PlaceholderArgument<ustring, Args> &&...) ustring
    FormatPlaceholders(ustring_view format, const Args &...args)
{
    return detail::FormatArgs<ustring>(format, args...);
}

template <typename... Args>
requires(detail::PlaceholderArgument<std::string, Args> &&...) std::string
    FormatPlaceholders(std::string_view format, const Args &...args)
{
    return detail::FormatArgs<std::string>(format, args...);
}

// A format kept for repeated use; calling it with arguments formats them.
template <typename S>
class BasicFormatter
{
public:
    using view_type = std::basic_string_view<typename S::value_type>;

    explicit BasicFormatter(S format) : m_Format(std::move(format)) {}
    explicit BasicFormatter(const typename S::value_type *format) : m_Format(format ? S(format) : S()) {}

    template <typename... Args>
    requires(detail::PlaceholderArgument<S, Args> &&...) S operator()(const Args &...args) const
    {
        return detail::FormatArgs<S>(view_type(m_Format), args...);
    }

    const S &Format() const { return m_Format; }

private:
    S m_Format;
};

using UStringFormatter = BasicFormatter<ustring>;
using StringFormatter = BasicFormatter<std::string>;
// The GUI string type is the wide string here, so its formatter is the wide one.
using CStringFormatter = UStringFormatter;

} // namespace zik
