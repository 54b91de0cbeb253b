// Key binding files are edited by hand and shared: any bytes must load without reading out of bounds or running
// away, and what loaded must save and load again.
#include "zikdesk/keys/KeyCommandSet.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::istringstream stream(std::string(reinterpret_cast<const char *>(data), size));
    KeyCommandSet set;
    set.LoadFromText(stream, u"fuzz.zkb");

    std::istringstream saved(set.SaveToText());
    KeyCommandSet reloaded;
    reloaded.LoadFromText(saved, u"saved.zkb");
    return 0;
}
