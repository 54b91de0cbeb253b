#pragma once

// The program's colour schemes: the built-in ones the Display page offers, and "*.zikcolor" files.
//
// A scheme is 32 words, each naming a colour slot in its low byte and the slot's stored colour (0x00BBGGRR) in the
// upper 24 bits, so that a scheme may leave slots out or name them in any order. Applying a scheme starts from the
// default scheme; a file is an ini file with section "Colors" and keys "Color00".."Color31" holding the colours in
// decimal, read over the colours the user has. A file may be truncated or hostile: an entry that is not a colour
// of a known slot is reported by its line and leaves the slot as it was. Saving writes beside the target and
// renames over it, so a failed save leaves the old file.

#include "common/FilePath.h"
#include "zikdesk/appsettings/AppSettings.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ColourSchemes
{

using Colors = AppSettings::Colors;

struct ColourScheme
{
    std::string name;
    std::array<std::uint32_t, AppSettings::NumColors> words{};
};

// The name of the default scheme, offered first.
inline constexpr const char *DefaultName = "Quaviro (Default)";
// The 65 built-in schemes, in the order the page lists them (the default not among them).
const std::vector<ColourScheme> &BuiltIn();

// The default scheme with every word of `scheme` put over it.
Colors Apply(const ColourScheme &scheme);
// What a scheme file gave: the colours, how many entries were taken, and one text per problem met.
struct LoadedFile
{
    Colors colors{};
    std::size_t entries = 0;
    std::vector<zik::ustring> problems;
};
// The file's colours over `base`; with no entry taken, `colors` is `base` and `problems` says why.
LoadedFile LoadFile(const zik::FilePath &file, const Colors &base);
// The same for a file's bytes.
LoadedFile ReadBytes(const std::string &bytes, const Colors &base);
// Writes all 32 slots; false with the reason in `error` when the file could not be written.
bool SaveFile(const zik::FilePath &file, const Colors &colors, std::string &error);
// The key of a slot: "Color" and the slot as two decimal digits.
zik::ustring KeyName(std::size_t slot);

} // namespace ColourSchemes
