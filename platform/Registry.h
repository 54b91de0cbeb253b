#pragma once

// A read-only stand-in for the few registry keys the program reads (installed ASIO drivers, in-process object
// classes, ...). Each hive is one text file in the form registry export tools write:
//
//     [SOFTWARE\ASIO\Test Driver]
//     @="Test Driver"
//     "CLSID"="{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"
//     "Version"=dword:00000002
//
// Key paths and value names compare without regard to ASCII case, as the registry's do. Strings are UTF-8 with
// the two escapes \\ and \". Lines that are not understood are skipped, as a damaged entry would be; a file that
// is too large, not a regular file, owned by someone other than root or the current user, or writable by group
// or others is not read at all: a hive names libraries the program loads into itself.
//
// The machine hive is "/etc/quaviro/registry.reg", the user hive "registry.reg" in "$XDG_CONFIG_HOME/quaviro"
// (or "~/.config/quaviro"). Tests and tools point the process at other files with SetHiveFile.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zik
{

class RegistryHive
{
public:
    struct Value
    {
        std::string name; // empty: the key's default value
        std::string text; // strings; dword values as their decimal text
        std::optional<std::uint32_t> number;
    };
    struct Key
    {
        std::string path;
        std::vector<Value> values;
    };

    static constexpr std::size_t MaxFileBytes = 4 << 20;

    RegistryHive() = default;
    static RegistryHive FromText(std::string_view text);
    // Empty when the file is missing, unsafe (see above) or unreadable.
    static RegistryHive FromFile(const std::string &path);

    bool HasKey(std::string_view path) const;
    // The names of the key's direct subkeys in the order they first appear in the file.
    std::vector<std::string> SubKeys(std::string_view path) const;
    const Value *FindValue(std::string_view keyPath, std::string_view name) const;
    // The largest data size of the key's values in bytes, counted as the system would: UTF-16 text with its
    // terminating zero, 4 for a dword. Absent when the key does not exist.
    std::optional<std::size_t> MaxValueBytes(std::string_view keyPath) const;

private:
    const Key *Find(std::string_view path) const;
    std::vector<Key> m_Keys;
};

enum class RegistryRoot
{
    LocalMachine,
    CurrentUser,
};

// The hive of a root as last read from its file; the file is read again when it has changed.
std::shared_ptr<const RegistryHive> GetRegistryHive(RegistryRoot root);
// Replaces the file a root is read from (an empty path: the default one).
void SetHiveFile(RegistryRoot root, const std::string &path);

// Whether a file may be trusted to name code we load: a regular file owned by root or by the current user that
// neither group nor others may write. Paths must be absolute.
bool IsTrustedFile(const std::string &path);

} // namespace zik
