#pragma once

// Helpers of the Impulse Tracker project reader.

#include "common/FileCursor.h"
#include "common/Types.h"
#include "soundlib/model/MIDIMacros.h"

#include <cstdint>
#include <string>

// Copies the first min(size, table size) bytes into the macro table, zero-fills the rest and moves past `size`
// bytes (to the end of the data when fewer remain).
void ReadMIDIMacroTable(zik::FileCursor &file, MacroConfiguration &macros, uint32_t size);
// A text in the locale's code page as a wide string.
zik::ustring LocaleTextToWide(const std::string &text);
