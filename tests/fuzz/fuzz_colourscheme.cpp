// Colour scheme files come from anywhere: any bytes must be read without running past them, every slot must
// hold a colour afterwards, and a file with nothing usable must leave the colours as they were.
#include "zikdesk/setup/ColourSchemes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ColourSchemes::Colors base{};
    for (std::size_t slot = 0; slot < base.size(); slot++)
        base[slot] = static_cast<std::uint32_t>(slot * 0x050403);
    const ColourSchemes::LoadedFile loaded =
        ColourSchemes::ReadBytes(std::string(reinterpret_cast<const char *>(data), size), base);
    for (const std::uint32_t colour : loaded.colors)
    {
        if (colour > 0xFFFFFF)
            std::abort();
    }
    if (loaded.entries == 0 && loaded.colors != base)
        std::abort();
    return 0;
}
