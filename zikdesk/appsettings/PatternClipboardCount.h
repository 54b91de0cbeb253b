#pragma once

// The number of pattern clipboard slots is a setting ([Pattern Editor] "NumClipboards"), but the slots are the
// pattern clipboard's. The program installs the clipboard's count here before it loads the settings; while none is
// installed, loading and saving the settings leave both the slots and the stored number as they are.

#include <cstddef>
#include <optional>

namespace PatternClipboardCount
{

struct Access
{
    std::size_t (*get)() = nullptr;
    void (*set)(std::size_t count) = nullptr;
};

// Needs both functions; a default Access removes the installed one.
void Install(Access access);
// The clipboard's count; empty while none is installed.
std::optional<std::size_t> Get();
// Nothing while none is installed.
void Set(std::size_t count);

} // namespace PatternClipboardCount
