#pragma once

// The pattern editor's clipboard slots. For now only their number, which the settings keep between runs; the
// slots themselves come with the pattern editor.

#include <cstddef>

class PatternClipboard
{
public:
    // One slot exists from the start.
    static std::size_t GetClipboardCount();
    static void SetClipboardCount(std::size_t count);
};
