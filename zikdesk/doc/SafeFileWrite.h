#pragma once

// The program's saves (the song, its autosave, exports) by way of the library's one save helper, so that every
// file the program writes follows the same rules: a temporary file beside the target renamed over it, links
// kept, names at the folder's length limit handled, every failure caught. See soundlib/formats/ModuleFileSave.h.

#include "common/FilePath.h"
#include "common/FileStreams.h"
#include "soundlib/formats/ModuleFileSave.h"

#include <functional>
#include <ostream>

// The writer gets a stream and returns whether it wrote everything. When a backup name is given and the target
// exists, the target becomes the backup (replacing an older one) just before the new file takes its place; a
// backup that cannot be made does not stop the save. True when the new file is in place.
inline bool WriteFileReplacing(const zik::FilePath &target, zik::FlushMode flushMode,
                               const std::function<bool(std::ostream &)> &writer, const zik::FilePath &backup = {})
{
    return WriteFileReplacingDetailed(target, flushMode, writer, backup) == ReplaceResult::Written;
}
