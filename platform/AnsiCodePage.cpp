// The ANSI code page: the process locale through the standard conversion facet, or Windows-1252.
// The facet is taken from the user's preferred locale, else the global one, else the classic one. Nothing here may
// throw: a broken locale setting must not stop the program.
#include "platform/AnsiCodePage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <new>
#include <vector>

namespace zik
{

namespace
{

constexpr char16_t Replacement = 0xFFFD;

std::u16string AsciiToWide(std::string_view text)
{
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        out[i] = c < 0x80 ? static_cast<char16_t>(c) : Replacement;
    }
    return out;
}

std::string WideToAscii(std::u16string_view text)
{
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

// Windows-1252 is ISO 8859-1 but for 0x80..0x9F; its five unassigned bytes map to the C1 controls of the same
// value, as the system's own conversion does.
constexpr std::array<char16_t, 32> Windows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98
};

std::u16string Windows1252ToWide(std::string_view text)
{
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        out[i] = (c >= 0x80 && c < 0xA0) ? Windows1252High[c - 0x80] : static_cast<char16_t>(c);
    }
    return out;
}

std::string WideToWindows1252(std::u16string_view text)
{
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char16_t u = text[i];
        char c = '?';
        if (u < 0x80 || (u >= 0xA0 && u < 0x100))
        {
            c = static_cast<char>(u);
        }
        else
        {
            for (std::size_t k = 0; k < Windows1252High.size(); ++k)
            {
                if (Windows1252High[k] == u)
                {
                    c = static_cast<char>(0x80 + k);
                    break;
                }
            }
        }
        out[i] = c;
    }
    return out;
}

std::atomic<AnsiCodePage> g_CodePage{AnsiCodePage::ProcessLocale};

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

void AppendWide(std::u16string &out, const wchar_t *first, const wchar_t *last)
{
    for (; first != last; ++first)
    {
        const auto cp = static_cast<std::uint32_t>(*first);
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

std::u16string DecodeWithFacet(const WideCodecvt &cvt, std::string_view text)
{
    std::u16string out;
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
            out += AsciiToWide(std::string_view(from, static_cast<std::size_t>(end - from)));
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

std::string EncodeWithFacet(const WideCodecvt &cvt, std::u16string_view text)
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

void SetAnsiCodePage(AnsiCodePage page) noexcept
{
    g_CodePage.store(page, std::memory_order_relaxed);
}

AnsiCodePage GetAnsiCodePage() noexcept
{
    return g_CodePage.load(std::memory_order_relaxed);
}

std::u16string AnsiToWide(std::string_view text)
{
    if (GetAnsiCodePage() == AnsiCodePage::Windows1252)
        return Windows1252ToWide(text);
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
    return AsciiToWide(text);
}

std::string WideToAnsi(std::u16string_view text)
{
    if (GetAnsiCodePage() == AnsiCodePage::Windows1252)
        return WideToWindows1252(text);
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
    return WideToAscii(text);
}

std::u16string LocaleToWide(const std::locale &loc, std::string_view text)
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
    return AsciiToWide(text);
}

std::string WideToLocale(const std::locale &loc, std::u16string_view text)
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
    return WideToAscii(text);
}

} // namespace zik
