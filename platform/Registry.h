#pragma once

// The read-only registry the program consults for a few machine-wide facts (the ASIO driver list, the plug-in
// folder, the audio-effect media objects). Here it is a set of ini files named "registry.ini": every section is
// a key path ("[HKEY_LOCAL_MACHINE\software\classes\DirectShow\MediaObjects]"), every "name=value" line a value,
// and "@" names the key's default value. Key paths and value names are compared without regard to ASCII case,
// as the registry does. The machine's file (/etc/quaviro/) is read before the user's
// ($XDG_CONFIG_HOME/quaviro/, else ~/.config/quaviro/): for a value both hold, the machine's wins; the subkeys of
// a key come in file order, the machine's first.
//
// The files are untrusted text: a file larger than kMaxFileBytes is ignored, and so is any line that is neither
// a section nor a "name=value" pair. Text is UTF-8 and comes back as it stands.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zik::Registry
{

inline constexpr std::size_t kMaxFileBytes = std::size_t(4) << 20;
inline constexpr char kFileName[] = "registry.ini";

class Store
{
public:
    // Reads "registry.ini" of each folder, in order of precedence; missing files count as empty.
    explicit Store(const std::vector<std::filesystem::path> &folders);
    // The machine's and the user's files, read once.
    static const Store &System();
    // The folders System() reads, in order.
    static std::vector<std::filesystem::path> SystemFolders();

    // True when the key or any key below it is present.
    bool HasKey(std::string_view key) const;
    // The value of a key; an empty name or "@" is the default value.
    std::optional<std::string> ReadValue(std::string_view key, std::string_view name) const;
    // The names of the direct subkeys, without repeats.
    std::vector<std::string> SubKeys(std::string_view key) const;

private:
    struct Value
    {
        std::string name;
        std::string data;
    };
    struct Key
    {
        std::string path; // as written, without surrounding separators
        std::vector<Value> values;
    };

    void ReadFile(const std::filesystem::path &file);

    std::vector<Key> m_Keys; // in file order, the machine's file first
};

} // namespace zik::Registry
