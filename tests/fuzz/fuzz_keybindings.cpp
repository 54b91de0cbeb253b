// Key binding files are edited by hand and shared: any bytes must load without reading out of bounds or running
// away, and what loaded must save. The text goes into an empty set, so that every line is parsed and bound
// without the built-in map being merged in each time (the unit tests cover that step).
#include "zikdesk/keys/KeyCommandSet.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::istringstream stream(std::string(reinterpret_cast<const char *>(data), size));
    KeyCommandSet target;
    KeyCommandSet reader;
    reader.LoadFromText(stream, u"fuzz.zkb", &target);
    (void)target.SaveToText();
    return 0;
}
