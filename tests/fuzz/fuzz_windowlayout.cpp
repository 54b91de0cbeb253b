// Window layouts come from "SongSettings.ini", which anything may have written: read as bytes or as hexadecimal
// text, a layout never holds more than 32 frames or an editor place it should have dropped, and what is read
// writes back to the same layout.
#include "zikdesk/doc/WindowLayout.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{

void Check(const WindowLayout::Layout &layout)
{
    if (layout.frames.size() > WindowLayout::kMaxFrames)
        std::abort();
    for (const WindowLayout::PluginRecord &plugin : layout.plugins)
        if (plugin.slot >= WindowLayout::kMaxPluginSlots || plugin.x == WindowLayout::kUnsetPosition ||
            plugin.y == WindowLayout::kUnsetPosition)
            std::abort();
    if (WindowLayout::Decode(WindowLayout::Encode(layout)) != layout)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Check(WindowLayout::Decode(std::span(data, size)));
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    Check(WindowLayout::Decode(WindowLayout::FromHex(text)));
    return 0;
}
