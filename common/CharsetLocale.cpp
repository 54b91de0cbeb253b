// The `Locale` charset: the 8-bit encoding of the user's locale, through the standard conversion facet.
// The facet is taken from the user's preferred locale, else the global one, else the classic one; without any
// usable facet the ASCII rules apply. Nothing here may throw: a broken locale setting must not stop the program.
#include <cwchar>
#include <locale>
#include <new>
#include <vector>

#include "common/Charset.h"

namespace zik
{

namespace
{

using WideCodecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

const WideCodecvt *FacetOf(const std::locale &loc)
{
    try
    {
        if (std::has_facet<WideCodecvt>(loc))
            return &std::use_facet<WideCodecvt>(loc);
    }
    catch (...)
    {
    }
    return nullptr;
}

// Locale objects are reference counted and their facets live as long as they do: keep the chosen one for the
// life of the process. The choice is made once; the preferred locale cannot change while we run.
const WideCodecvt *LocaleFacet()
{
    static const std::locale *chosen = []() -> const std::locale *
    {
        try
        {
            static const std::locale preferred("");
            if (FacetOf(preferred))
                return &preferred;
        }
        catch (...)
        {
        }
        try
        {
            static const std::locale global;
            if (FacetOf(global))
                return &global;
        }
        catch (...)
        {
        }
        if (FacetOf(std::locale::classic()))
            return &std::locale::classic();
        return nullptr;
    }();
    return chosen ? FacetOf(*chosen) : nullptr;
}

void AppendWide(ustring &out, const wchar_t *first, const wchar_t *last)
{
    for (; first != last; ++first)
    {
        const auto cp = static_cast<uint32>(*first);
        if (cp < 0x10000 && !(cp >= 0xD800 && cp <= 0xDFFF))
        {
            out.push_back(static_cast<char16_t>(cp));
        }
        else if (cp >= 0x10000 && cp <= 0x10FFFF)
        {
            out.push_back(static_cast<char16_t>(0xD800 | ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | ((cp - 0x10000) & 0x3FF)));
        }
        else
        {
            out.push_back(0xFFFD);
        }
    }
}

ustring DecodeWithFacet(const WideCodecvt &cvt, std::string_view text)
{
    ustring out;
    out.reserve(text.size());
    std::mbstate_t state{};
    wchar_t buffer[256];
    const char *from = text.data();
    const char *const end = text.data() + text.size();
    while (from < end)
    {
        const char *next = from;
        wchar_t *to = buffer;
        const auto result = cvt.in(state, from, end, next, buffer, buffer + 256, to);
        AppendWide(out, buffer, to);
        const bool progressed = next != from || to != buffer;
        from = next;
        if (result == std::codecvt_base::ok && from == end)
            break;
        if (result == std::codecvt_base::noconv)
        {
            // Not expected for wide output; read what is left by the ASCII rules rather than guess.
            out += DecodeASCII(std::string_view(from, static_cast<std::size_t>(end - from)));
            break;
        }
        if (result == std::codecvt_base::partial && progressed)
            continue;
        out.push_back(0xFFFD);
        // Without progress a partial result means a sequence cut off by the end: one replacement stands for it.
        if (result == std::codecvt_base::partial)
            return out;
        // An invalid byte: go on after it.
        ++from;
        state = std::mbstate_t{};
    }
    // Some facets take the bytes of a cut-off sequence into their state and report success.
    if (!std::mbsinit(&state))
        out.push_back(0xFFFD);
    return out;
}

std::string EncodeWithFacet(const WideCodecvt &cvt, ustring_view text)
{
    // To the facet's wide units first; halves of broken pairs cannot be encoded anywhere.
    std::vector<wchar_t> wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char16_t u = text[i];
        if ((u & 0xFC00) == 0xD800 && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00)
        {
            wide.push_back(static_cast<wchar_t>(0x10000 + ((u & 0x3FF) << 10) + (text[i + 1] & 0x3FF)));
            ++i;
        }
        else
        {
            wide.push_back((u & 0xF800) == 0xD800 ? L'?' : static_cast<wchar_t>(u));
        }
    }
    std::string out;
    out.reserve(text.size());
    std::mbstate_t state{};
    char buffer[512];
    const wchar_t *from = wide.data();
    const wchar_t *const end = wide.data() + wide.size();
    while (from < end)
    {
        const wchar_t *next = from;
        char *to = buffer;
        const auto result = cvt.out(state, from, end, next, buffer, buffer + sizeof(buffer), to);
        out.append(buffer, to);
        const bool progressed = next != from || to != buffer;
        from = next;
        if (result == std::codecvt_base::ok && from == end)
            break;
        if (result == std::codecvt_base::noconv)
        {
            for (; from < end; ++from)
                out.push_back(*from < 0x80 ? static_cast<char>(*from) : '?');
            break;
        }
        if (result == std::codecvt_base::partial && progressed)
            continue;
        out.push_back('?');
        ++from;
        state = std::mbstate_t{};
    }
    char tail[16];
    char *tailEnd = tail;
    if (cvt.unshift(state, tail, tail + sizeof(tail), tailEnd) == std::codecvt_base::ok)
        out.append(tail, tailEnd);
    return out;
}

} // namespace

ustring DecodeLocale(std::string_view text)
{
    try
    {
        if (const WideCodecvt *cvt = LocaleFacet())
            return DecodeWithFacet(*cvt, text);
    }
    catch (const std::bad_alloc &)
    {
        throw;
    }
    catch (...)
    {
    }
    return DecodeASCII(text);
}

std::string EncodeLocale(ustring_view text)
{
    try
    {
        if (const WideCodecvt *cvt = LocaleFacet())
            return EncodeWithFacet(*cvt, text);
    }
    catch (const std::bad_alloc &)
    {
        throw;
    }
    catch (...)
    {
    }
    return EncodeASCII(text);
}

ustring DecodeLocale(const std::locale &loc, std::string_view text)
{
    try
    {
        if (const WideCodecvt *cvt = FacetOf(loc))
            return DecodeWithFacet(*cvt, text);
    }
    catch (const std::bad_alloc &)
    {
        throw;
    }
    catch (...)
    {
    }
    return DecodeASCII(text);
}

std::string EncodeLocale(const std::locale &loc, ustring_view text)
{
    try
    {
        if (const WideCodecvt *cvt = FacetOf(loc))
            return EncodeWithFacet(*cvt, text);
    }
    catch (const std::bad_alloc &)
    {
        throw;
    }
    catch (...)
    {
    }
    return EncodeASCII(text);
}

} // namespace zik
