#include "platform/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace zik::Registry
{
namespace
{

char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

std::string_view TrimSpace(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Key paths are compared without the separators at either end.
std::string_view TrimSeparators(std::string_view path)
{
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    return path;
}

bool ReadWhole(const std::filesystem::path &file, std::string &text)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kMaxFileBytes)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

} // namespace

Store::Store(const std::vector<std::filesystem::path> &folders)
{
    for (const auto &folder : folders)
        ReadFile(folder / kFileName);
}

void Store::ReadFile(const std::filesystem::path &file)
{
    std::string text;
    if (!ReadWhole(file, text))
        return;
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    Key *current = nullptr;
    std::string_view rest(text);
    while (!rest.empty())
    {
        const auto end = rest.find('\n');
        const std::string_view line = TrimSpace(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2)
        {
            m_Keys.push_back({std::string(TrimSeparators(TrimSpace(line.substr(1, line.size() - 2)))), {}});
            current = &m_Keys.back();
            continue;
        }
        const auto equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos)
            continue;
        std::string_view name = TrimSpace(line.substr(0, equals));
        if (name == "@")
            name = {};
        current->values.push_back({std::string(name), std::string(TrimSpace(line.substr(equals + 1)))});
    }
}

std::vector<std::filesystem::path> Store::SystemFolders()
{
    std::vector<std::filesystem::path> folders{"/etc/quaviro"};
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        folders.emplace_back(std::filesystem::path(config) / "quaviro");
    else if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        folders.emplace_back(std::filesystem::path(home) / ".config" / "quaviro");
    return folders;
}

const Store &Store::System()
{
    static const Store store(SystemFolders());
    return store;
}

bool Store::HasKey(std::string_view key) const
{
    key = TrimSeparators(key);
    return std::any_of(m_Keys.begin(), m_Keys.end(),
                       [&](const Key &k)
                       {
                           return EqualNoCase(k.path, key) ||
                                  (k.path.size() > key.size() && k.path[key.size()] == '\\' &&
                                   EqualNoCase(std::string_view(k.path).substr(0, key.size()), key));
                       });
}

std::optional<std::string> Store::ReadValue(std::string_view key, std::string_view name) const
{
    key = TrimSeparators(key);
    if (name == "@")
        name = {};
    for (const Key &k : m_Keys)
    {
        if (!EqualNoCase(k.path, key))
            continue;
        for (const Value &value : k.values)
        {
            if (EqualNoCase(value.name, name))
                return value.data;
        }
    }
    return std::nullopt;
}

std::vector<std::string> Store::SubKeys(std::string_view key) const
{
    key = TrimSeparators(key);
    std::vector<std::string> names;
    for (const Key &k : m_Keys)
    {
        std::string_view path(k.path);
        if (key.empty())
        {
            path = path.substr(0, path.find('\\'));
        }
        else
        {
            if (path.size() <= key.size() + 1 || path[key.size()] != '\\' ||
                !EqualNoCase(path.substr(0, key.size()), key))
                continue;
            path = path.substr(key.size() + 1);
            path = path.substr(0, path.find('\\'));
        }
        if (path.empty())
            continue;
        if (std::none_of(names.begin(), names.end(), [&](const std::string &n) { return EqualNoCase(n, path); }))
            names.emplace_back(path);
    }
    return names;
}

} // namespace zik::Registry
