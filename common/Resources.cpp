#include "common/Resources.h"

#include <map>
#include <mutex>
#include <utility>

namespace zik
{

namespace
{

std::string AsciiUpper(std::string_view text)
{
    std::string upper(text);
    for (char &c : upper)
    {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

using ResourceKey = std::pair<std::string, std::string>; // type, name, both upper case

struct Registry
{
    std::mutex mutex;
    std::map<ResourceKey, std::span<const std::byte>> entries;
};

// Built on first use so that registrations from static initialisers in any order find it.
Registry &TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

ResourceName::ResourceName(std::uint16_t number) : m_Name("#" + std::to_string(number)) {}

void RegisterModuleResource(const ResourceName &name, std::string_view type, std::span<const std::byte> data)
{
    Registry &registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.entries[{AsciiUpper(type), AsciiUpper(name.Text())}] = data;
}

std::span<const std::byte> LoadModuleResource(const ResourceName &name, std::string_view type)
{
    Registry &registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.entries.find({AsciiUpper(type), AsciiUpper(name.Text())});
    if (it == registry.entries.end())
        return {};
    return it->second;
}

} // namespace zik
