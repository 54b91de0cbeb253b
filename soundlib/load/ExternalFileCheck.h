#pragma once

// Files that a module names (external samples, the instruments of a project) are opened only when they are regular
// files of a plausible size: a device, FIFO or socket could block the load or never end.

#include "common/FilePath.h"
#include "common/Types.h"

#include <cstdint>

// Why the file is not read at all ("file not found", "not a regular file", "file not readable", "file too
// large"), or empty when it may be.
zik::ustring RefuseExternalFile(const zik::FilePath &path, uint64_t maxBytes);
