#pragma once

// Which key-binding contexts a key in the pattern view is looked up in, in order: the context of the cursor's
// column first, then the neighbour that shares its commands.

#include "zikdesk/pattern/PatternCursor.h"

#include <cstdint>
#include <vector>

namespace PatternKeyContext
{
// The key contexts of the pattern view's columns, as the key command set numbers them.
enum : std::uint8_t
{
    Note = 3,
    Instrument = 4,
    Volume = 5,
    Effect = 6,
    Parameter = 7,
};

// With editing off and the "editing is disabled" popup switched off, every column answers as the note column, so
// that keys that would edit do nothing instead of offering to switch recording on.
std::vector<std::uint8_t> ContextsFor(std::uint32_t column, bool recording, bool noEditPopup);
} // namespace PatternKeyContext
