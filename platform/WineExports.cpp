/*
 * Supplies the process's table of Wine functions, which is absent unless the environment or a
 * caller installs one. Two emulated tables share the version functions and the release function
 * and differ only in their path converters. The converters decode or encode the text, swap the
 * separators for the drive form, and return a malloc block that the same table's heap_free
 * releases. The current table is one atomic pointer, set up from the environment on first use and
 * replaced by SetExports.
 */
#include "platform/WineExports.h"

#include <sys/utsname.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zik::Wine
{

namespace
{

// Only the pieces a path needs: UTF-8 and UTF-16 both ways, with U+FFFD for what does not decode.
std::u16string FromUtf8(const char *s)
{
    std::u16string out;
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    while (*p)
    {
        char32_t c = *p;
        // The lead byte's high bits give the number of continuation bytes: 0xE2 >> 4 is 14, so two
        // follow. A stray continuation byte or 0xF8 and above gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0)
        {
            out.push_back(u'\uFFFD');
            ++p;
            continue;
        }
        c = extra == 0 ? c : c & (0x3F >> extra);
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i, ++p)
        {
            // The terminating zero fails this test too, so a sequence cut off by the end of the
            // text never reads past it. p stays on the offending byte, which the outer loop then
            // decodes afresh.
            if ((*p & 0xC0) != 0x80)
            {
                ok = false;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
        }
        if (!ok || c > 0x10FFFF)
        {
            out.push_back(u'\uFFFD');
            continue;
        }
        if (c >= 0x10000)
        {
            // U+1F600 leaves 0xF600: the high half is 0xD800 + 0x3D, the low half 0xDC00 + 0x200,
            // giving D83D DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
        else
            out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

std::string ToUtf8(const char16_t *s)
{
    std::string out;
    for (; *s; ++s)
    {
        char32_t c = *s;
        // Reading s[1] is fine at the last unit, since it is then the terminator and fails the
        // range check; the lone surrogate becomes U+FFFD below.
        if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        }
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else if (c < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

char16_t *HeapCopy(const std::u16string &s)
{
    auto *block = static_cast<char16_t *>(std::malloc((s.size() + 1) * sizeof(char16_t)));
    if (block)
    {
        std::memcpy(block, s.data(), s.size() * sizeof(char16_t));
        block[s.size()] = 0;
    }
    return block;
}

char *HeapCopy(const std::string &s)
{
    auto *block = static_cast<char *>(std::malloc(s.size() + 1));
    if (block)
        std::memcpy(block, s.c_str(), s.size() + 1);
    return block;
}

const char *EmulatedVersion()
{
    return "8.0";
}

const char *EmulatedBuildId()
{
    return "wine-8.0 (Quaviro emulation)";
}

void EmulatedHostVersion(const char **sysname, const char **release)
{
    // Filled once and kept for the process, so the pointers handed out stay valid. If uname fails,
    // both texts are empty rather than null.
    static const utsname names = []
    {
        utsname n{};
        if (::uname(&n) != 0)
            n = utsname{};
        return n;
    }();
    *sysname = names.sysname;
    *release = names.release;
}

char16_t *NativeDosName(const char *unixPath)
{
    return HeapCopy(FromUtf8(unixPath));
}

char *NativeUnixName(const char16_t *dosPath)
{
    return HeapCopy(ToUtf8(dosPath));
}

// Only absolute host paths have a drive form; only drive Z: has a host form.
char16_t *DriveZDosName(const char *unixPath)
{
    if (unixPath[0] != '/')
        return nullptr;
    std::u16string path = u"Z:" + FromUtf8(unixPath);
    for (char16_t &c : path)
    {
        if (c == u'/')
            c = u'\\';
    }
    return HeapCopy(path);
}

char *DriveZUnixName(const char16_t *dosPath)
{
    // The checks run left to right and stop at the first mismatch, so a text shorter than three
    // units is not read beyond its terminator.
    if ((dosPath[0] != u'Z' && dosPath[0] != u'z') || dosPath[1] != u':' ||
        (dosPath[2] != u'\\' && dosPath[2] != u'/'))
        return nullptr;
    // Skipping two units keeps the separator, which becomes the leading slash: "Z:\a b" gives "/a
    // b".
    std::string path = ToUtf8(dosPath + 2);
    for (char &c : path)
    {
        if (c == '\\')
            c = '/';
    }
    return HeapCopy(path);
}

void HeapFree(void *block)
{
    std::free(block);
}

// Initialised by position, so the order must follow the members of WineExports.
const WineExports g_NativePaths{&EmulatedVersion, &EmulatedBuildId, &EmulatedHostVersion,
                                &NativeDosName,   &NativeUnixName,  &HeapFree};
const WineExports g_DriveZ{&EmulatedVersion, &EmulatedBuildId, &EmulatedHostVersion,
                           &DriveZDosName,   &DriveZUnixName,  &HeapFree};

const WineExports *FromEnvironment()
{
    const char *value = std::getenv("ZIK_WINE_EMULATION");
    return value && std::strcmp(value, "1") == 0 ? &g_NativePaths : nullptr;
}

std::atomic<const WineExports *> &Installed()
{
    // The environment is read once, on the first call; later changes to the variable have no
    // effect.
    static std::atomic<const WineExports *> installed{FromEnvironment()};
    return installed;
}

} // namespace

const WineExports &EmulatedExports(EmulationProfile profile)
{
    return profile == EmulationProfile::DriveZ ? g_DriveZ : g_NativePaths;
}

const WineExports *Exports()
{
    return Installed().load();
}

bool IsEmulated()
{
    // Loaded once so that both comparisons see the same table even if another thread installs one
    // in between.
    const WineExports *exports = Exports();
    return exports == &g_NativePaths || exports == &g_DriveZ;
}

void SetExports(const WineExports *exports)
{
    // Only the pointer is kept, so the table must outlive its use.
    Installed().store(exports);
}

} // namespace zik::Wine
