#pragma once

// The version a bridge executable carries in its "Quaviro" ELF note, read from the file (never by running it).
// The file may be anything: every offset and size is checked against what was read.

#include <cstdint>
#include <optional>
#include <string>

namespace PluginBridge
{

// Where in the file the note's 32-bit version lies; none for a file without the note.
std::optional<uint64_t> FindVersionNote(const std::string &path);
std::optional<uint32_t> ReadVersionNote(const std::string &path);

} // namespace PluginBridge
