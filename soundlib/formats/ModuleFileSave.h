#pragma once

// Saving a module over a file the user may still need: the data goes into a new file beside the target, which
// replaces the target only once every byte was written and committed to the disk; the folder is flushed after
// the rename, so that a finished save survives a power cut. A failed save (a writer that returns false or throws,
// a full disk) leaves the old file as it was and no temporary file behind. A symbolic link stays a link: the file
// it points to is replaced, or created when the link dangles.

#include "common/FilePath.h"
#include "common/Types.h"

#include <functional>
#include <iosfwd>

class CSoundFile;

// Runs `write` on a stream into the temporary file; true when it returned true, the stream stayed good, the file
// was closed and the rename succeeded. What the writer throws is caught and fails the save. `error` (when given)
// gets a short reason on failure.
bool WriteFileReplacing(const zik::FilePath &target, const std::function<bool(std::ostream &)> &write,
                        zik::ustring *error = nullptr);

// CSoundFile::SaveIT into the file, by way of WriteFileReplacing. A failure is logged as an error.
bool SaveITFile(CSoundFile &song, const zik::FilePath &target, bool compatibilityExport = false);
