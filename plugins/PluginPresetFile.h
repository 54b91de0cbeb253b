#pragma once

// VST program (".fxp") and bank (".fxb") files for any mix plug-in, built-in ones included; the same bytes are
// the clipboard's "VST Preset Data" and what copies a program into another slot. A program holds one parameter
// set ("FxCk") or one opaque chunk ("FPCh"); a bank holds every program ("FxBk") or one bank chunk ("FBCh").
// Numbers are 32-bit big-endian behind a 24-byte "CcnK" header.
//
// Files are hostile: reading never goes past the data (what is missing reads as 0), a stated chunk size is
// checked before anything is allocated for it, and a bank nests no deeper than its programs.

#include "common/FileCursor.h"
#include "common/FilePath.h"
#include "soundlib/plugins/PluginSlot.h"

#include <cstdint>
#include <iosfwd>

namespace PluginPresetFile
{

enum Error : int
{
    NoError = 0,
    InvalidFile = 1,
    WrongPlugin = 2,
    WrongParameterCount = 3,
    OutOfMemory = 4,
};

// Larger stated chunks are refused as out of memory, whatever the file holds.
inline constexpr uint32_t kMaxChunkBytes = 256u << 20;

// The text a caller shows for an error code.
zik::ustring ErrorMessage(Error error);

// Reads a program or (at the cursor's start only) a bank from the cursor's position into the plug-in.
Error Load(zik::FileCursor &file, IMixPlugin &plugin);
// A program at the stream's position, or a bank, which must start at position 0. False when the stream failed.
bool Save(std::ostream &stream, IMixPlugin &plugin, bool bank);
bool WriteProgram(std::ostream &stream, IMixPlugin &plugin);

// The editors' import and export: reads the file and shows the error's message; writes beside the old file and
// replaces it once complete, showing "Error saving preset." when that failed.
bool ImportPreset(const zik::FilePath &path, IMixPlugin &plugin);
bool SavePreset(const zik::FilePath &path, IMixPlugin &plugin, bool bank);

} // namespace PluginPresetFile
