/*
 * Parses registry export text into a list of keys, answers lookups on it, and caches one parsed
 * hive per root, read again when its file changes. Text goes line by line through Trim, then
 * CanonicalPath for headers or ParseValueLine for values. Lookups put their path through the same
 * CanonicalPath and compare with SameText, so stored and requested paths agree in form.
 * GetRegistryHive and SetHiveFile share two static slots behind one mutex. A hive handed out is
 * const and shared: a reload replaces the slot's pointer and leaves earlier holders with the hive
 * they have.
 */
#include "platform/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace zik
{
namespace
{

// Folds A to Z only, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// unchanged.
char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // Stripping '\r' at the end lets CR LF files parse like LF ones, since FromText splits at '\n'
    // alone.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A key path in its canonical form: no surrounding or doubled separators. Empty when it is not a path.
std::string CanonicalPath(std::string_view path)
{
    std::string result;
    size_t start = 0;
    // The bound is inclusive so that a trailing separator yields one more, empty part and the path
    // is rejected: for "A\" start becomes 2, equal to the size, and the part is empty. An empty
    // path fails the same way on the first pass.
    while (start <= path.size())
    {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.empty())
            return {};
        if (!result.empty())
            result += '\\';
        result += part;
        start = end + 1;
    }
    return result;
}

// Reads a quoted string at the start of s; s then starts after the closing quote.
std::optional<std::string> ReadQuoted(std::string_view &s)
{
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i < s.size(); i++)
    {
        const char c = s[i];
        if (c == '"')
        {
            s.remove_prefix(i + 1);
            return out;
        }
        // A backslash before any other character is kept as text, so "a\b" and "a\\b" both read as
        // a\b.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"'))
            out += s[++i];
        else
            out += c;
    }
    // Without a closing quote s is left as it was; it advances only on success.
    return std::nullopt;
}

std::optional<RegistryHive::Value> ParseValueLine(std::string_view line)
{
    RegistryHive::Value value;
    // '@' leaves the name empty, the mark of the default value; a quoted empty name ends up as the
    // same value.
    if (!line.empty() && line.front() == '@')
    {
        line.remove_prefix(1);
    }
    else
    {
        auto name = ReadQuoted(line);
        if (!name)
            return std::nullopt;
        value.name = std::move(*name);
    }
    line = Trim(line);
    if (line.empty() || line.front() != '=')
        return std::nullopt;
    line = Trim(line.substr(1));
    if (line.substr(0, 6) == "dword:")
    {
        std::string_view digits = line.substr(6);
        // Eight hex digits fill 32 bits exactly, so the loop below cannot overflow; fewer are
        // accepted. "dword:0000001F" gives number 31 and text "31".
        if (digits.empty() || digits.size() > 8)
            return std::nullopt;
        std::uint32_t number = 0;
        for (char c : digits)
        {
            int d = (c >= '0' && c <= '9')                       ? c - '0'
                    : (FoldCase(c) >= 'a' && FoldCase(c) <= 'f') ? FoldCase(c) - 'a' + 10
                                                                 : -1;
            if (d < 0)
                return std::nullopt;
            number = number * 16 + static_cast<std::uint32_t>(d);
        }
        value.number = number;
        value.text = std::to_string(number);
        return value;
    }
    auto text = ReadQuoted(line);
    // ReadQuoted has moved line past the closing quote, so anything but white space left there
    // rejects the entry.
    if (!text || !Trim(line).empty())
        return std::nullopt;
    value.text = std::move(*text);
    return value;
}

} // namespace

RegistryHive RegistryHive::FromText(std::string_view text)
{
    RegistryHive hive;
    // Points into hive.m_Keys, which push_back may reallocate. That is harmless because keys are
    // added only at a header, which sets this pointer anew before a value line uses it.
    Key *current = nullptr;
    while (!text.empty())
    {
        size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[')
        {
            // Cleared before the header is checked, so values below a malformed header are dropped
            // instead of joining the key above. A lone "[" fails the next test too, which keeps
            // line.size() - 2 from wrapping.
            current = nullptr;
            if (line.back() != ']')
                continue;
            std::string path = CanonicalPath(line.substr(1, line.size() - 2));
            if (path.empty())
                continue;
            // A repeated header continues the key already stored, so the values of both blocks
            // merge.
            auto it = std::find_if(hive.m_Keys.begin(), hive.m_Keys.end(),
                                   [&](const Key &k) { return SameText(k.path, path); });
            if (it == hive.m_Keys.end())
            {
                hive.m_Keys.push_back({std::move(path), {}});
                current = &hive.m_Keys.back();
            }
            else
            {
                current = &*it;
            }
            continue;
        }
        if (!current)
            continue;
        auto value = ParseValueLine(line);
        if (!value)
            continue;
        // A repeated name replaces the earlier value in its place, so the last line in the file
        // counts.
        auto it = std::find_if(current->values.begin(), current->values.end(),
                               [&](const Value &v) { return SameText(v.name, value->name); });
        if (it == current->values.end())
            current->values.push_back(std::move(*value));
        else
            *it = std::move(*value);
    }
    return hive;
}

bool IsTrustedFile(const std::string &path)
{
    if (path.empty() || path.front() != '/')
        return false;
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

RegistryHive RegistryHive::FromFile(const std::string &path)
{
    if (!IsTrustedFile(path))
        return {};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // Asking for one byte more than the limit shows an oversized file by the count read; a file of
    // exactly MaxFileBytes is still accepted.
    std::string text(MaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.gcount() > static_cast<std::streamsize>(MaxFileBytes))
        return {};
    text.resize(static_cast<size_t>(in.gcount()));
    return FromText(text);
}

// A malformed path becomes empty and matches nothing, since FromText stores no empty path.
const RegistryHive::Key *RegistryHive::Find(std::string_view path) const
{
    const std::string canonical = CanonicalPath(path);
    for (const Key &key : m_Keys)
    {
        if (SameText(key.path, canonical))
            return &key;
    }
    return nullptr;
}

bool RegistryHive::HasKey(std::string_view path) const
{
    // A key exists when it was written or when a subkey below it was: the file need not list every parent.
    const std::string canonical = CanonicalPath(path);
    if (canonical.empty())
        return false;
    for (const Key &key : m_Keys)
    {
        // The separator test keeps "SOFTWARE\ASIO" from matching "SOFTWARE\ASIO2": the character
        // at index 13 must be a backslash.
        if (SameText(key.path, canonical) ||
            (key.path.size() > canonical.size() && key.path[canonical.size()] == '\\' &&
             SameText(std::string_view(key.path).substr(0, canonical.size()), canonical)))
            return true;
    }
    return false;
}

std::vector<std::string> RegistryHive::SubKeys(std::string_view path) const
{
    const std::string canonical = CanonicalPath(path);
    std::vector<std::string> names;
    if (canonical.empty())
        return names;
    for (const Key &key : m_Keys)
    {
        // The size test comes first so that the index after it is in range.
        if (key.path.size() <= canonical.size() + 1 || key.path[canonical.size()] != '\\' ||
            !SameText(std::string_view(key.path).substr(0, canonical.size()), canonical))
            continue;
        std::string_view rest = std::string_view(key.path).substr(canonical.size() + 1);
        // Under "SOFTWARE\ASIO", a stored "SOFTWARE\ASIO\Test Driver\Sub" gives "Test Driver";
        // deeper keys repeat that name, hence the duplicate test.
        std::string name(rest.substr(0, rest.find('\\')));
        if (std::none_of(names.begin(), names.end(), [&](const std::string &n) { return SameText(n, name); }))
            names.push_back(std::move(name));
    }
    return names;
}

// The pointer returned lies inside the hive, so the caller must keep the hive alive while using
// it.
const RegistryHive::Value *RegistryHive::FindValue(std::string_view keyPath, std::string_view name) const
{
    const Key *key = Find(keyPath);
    if (!key)
        return nullptr;
    for (const Value &value : key->values)
    {
        if (SameText(value.name, name))
            return &value;
    }
    return nullptr;
}

std::optional<std::size_t> RegistryHive::MaxValueBytes(std::string_view keyPath) const
{
    if (!HasKey(keyPath))
        return std::nullopt;
    std::size_t most = 0;
    // A key known only through its subkeys passes HasKey but has no entry here, and the result is
    // 0, not nullopt. "Test Driver", 11 bytes, counts as (11 + 1) * 2 = 24.
    if (const Key *key = Find(keyPath))
    {
        for (const Value &value : key->values)
        {
            // UTF-16 needs at most one unit per UTF-8 byte.
            most = std::max(most, value.number ? sizeof(std::uint32_t) : (value.text.size() + 1) * 2);
        }
    }
    return most;
}

namespace
{

// The loaded fields describe the file as of the last read; hive is never null, so callers may
// dereference it.
struct HiveSlot
{
    std::string overridePath;
    std::string loadedPath;
    struct timespec loadedTime
    {
    };
    off_t loadedSize = -1;
    std::shared_ptr<const RegistryHive> hive = std::make_shared<RegistryHive>();
};

std::mutex &HiveMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The caller must hold HiveMutex for as long as it uses the slot.
HiveSlot &Slot(RegistryRoot root)
{
    static HiveSlot slots[2];
    return slots[root == RegistryRoot::LocalMachine ? 0 : 1];
}

// Relative paths in the variables are passed over. An empty result means no file, which
// GetRegistryHive turns into an empty hive.
std::string DefaultHivePath(RegistryRoot root)
{
    if (root == RegistryRoot::LocalMachine)
        return "/etc/quaviro/registry.reg";
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::string(config) + "/quaviro/registry.reg";
    if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.config/quaviro/registry.reg";
    return {};
}

} // namespace

std::shared_ptr<const RegistryHive> GetRegistryHive(RegistryRoot root)
{
    std::lock_guard lock(HiveMutex());
    HiveSlot &slot = Slot(root);
    const std::string path = slot.overridePath.empty() ? DefaultHivePath(root) : slot.overridePath;
    struct stat st
    {
    };
    // The stat comes before the read: if the file changes in between, the older time or size is
    // recorded and the next call reads again.
    const bool exists = !path.empty() && ::stat(path.c_str(), &st) == 0;
    const bool unchanged = exists && path == slot.loadedPath && st.st_size == slot.loadedSize &&
                           st.st_mtim.tv_sec == slot.loadedTime.tv_sec && st.st_mtim.tv_nsec == slot.loadedTime.tv_nsec;
    if (!unchanged)
    {
        slot.hive = std::make_shared<RegistryHive>(exists ? RegistryHive::FromFile(path) : RegistryHive{});
        slot.loadedPath = exists ? path : std::string{};
        slot.loadedSize = exists ? st.st_size : -1;
        slot.loadedTime = exists ? st.st_mtim : timespec{};
    }
    return slot.hive;
}

void SetHiveFile(RegistryRoot root, const std::string &path)
{
    std::lock_guard lock(HiveMutex());
    HiveSlot &slot = Slot(root);
    slot.overridePath = path;
    // Forgetting the loaded path makes the next GetRegistryHive read the file even when the path
    // is the same as before.
    slot.loadedPath.clear();
    slot.loadedSize = -1;
}

} // namespace zik
