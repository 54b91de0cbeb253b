#pragma once

// Writing a file so that a failure never costs the old one: the data goes to a new temporary file beside the
// target, which is closed (and with FlushToDisk committed to the disk) before it is renamed over the target.
// A failed write leaves the target as it was and no temporary file behind.

#include "common/FilePath.h"
#include "common/FileStreams.h"

#include <functional>
#include <ostream>

// The writer gets a stream that throws on failure and returns whether it wrote everything. When a backup name
// is given and the target exists, the target becomes the backup (replacing an older one) just before the new
// file takes its place; a backup that cannot be made does not stop the save. True when the new file is in place.
bool WriteFileReplacing(const zik::FilePath &target, zik::FlushMode flushMode,
                        const std::function<bool(std::ostream &)> &writer, const zik::FilePath &backup = {});

// The same with the reason of a failure: the temporary file could not be made or opened, the writer threw or the
// stream failed, or the writer declined (returned false, for example on Cancel). Only Written replaced the target.
enum class ReplaceResult
{
    Written,
    OpenFailed,
    WriteFailed,
    Declined,
};
ReplaceResult WriteFileReplacingDetailed(const zik::FilePath &target, zik::FlushMode flushMode,
                                         const std::function<bool(std::ostream &)> &writer,
                                         const zik::FilePath &backup = {});
