#pragma once
// Data built into the executable (key map text, images, palettes), found by name and type.
//
// Each piece of embedded data registers itself once, typically from a static initialiser in
// the generated source that holds its bytes; the registry only keeps spans, so the bytes must
// live as long as the program.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zik
{

// A resource is named by text ("KEYBINDINGS") or by number (435); a number n is the same as the
// name "#n". Names and types compare without regard to ASCII case.
class ResourceName
{
public:
    ResourceName(const char *name) : m_Name(name ? name : "") {}
    ResourceName(std::string_view name) : m_Name(name) {}
    ResourceName(std::uint16_t number);

    const std::string &Text() const { return m_Name; }

private:
    std::string m_Name;
};

// Makes the bytes findable under the name and type. A later registration of the same name and
// type replaces the earlier one.
void RegisterModuleResource(const ResourceName &name, std::string_view type, std::span<const std::byte> data);

// The registered bytes, read-only and valid for the program's lifetime; empty when missing.
std::span<const std::byte> LoadModuleResource(const ResourceName &name, std::string_view type);

// Registers embedded data from a static initialiser: `static const zik::ResourceRegistration r{...};`
struct ResourceRegistration
{
    ResourceRegistration(const ResourceName &name, std::string_view type, std::span<const std::byte> data)
    {
        RegisterModuleResource(name, type, data);
    }
};

} // namespace zik
