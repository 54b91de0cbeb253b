#pragma once

// Saving a file over one the user may still need: the data goes into a new file beside the target, which
// replaces the target only once every byte was written and (by default) committed to the disk; the folder is
// flushed after the rename, so that a finished save survives a power cut. A failed save (a writer that returns
// false or throws, a full disk) leaves the old file as it was and no temporary file behind. A symbolic link stays
// a link: the file it points to is replaced, or created when the link dangles. The temporary file is created with
// the target's permissions (or, for a new file, those the user's umask leaves), without touching the umask, which
// the whole process shares. Every save of the program, the song, its autosave, exports and presets, comes here.

#include "common/FilePath.h"
#include "common/FileStreams.h"
#include "common/Types.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

class CSoundFile;

// Runs `write` on a stream into the temporary file; true when it returned true, the stream stayed good, the file
// was closed and the rename succeeded. What the writer throws is caught and fails the save. `error` (when given)
// gets a short reason on failure.
bool WriteFileReplacing(const zik::FilePath &target, const std::function<bool(std::ostream &)> &write,
                        zik::ustring *error = nullptr);

// Why a save did or did not replace its target: the temporary file could not be made or opened, the writer
// threw or the stream failed (or the rename did), or the writer declined (returned false, for example on
// Cancel). Only Written replaced the target.
enum class ReplaceResult
{
    Written,
    OpenFailed,
    WriteFailed,
    Declined,
};

// The same with a choice of how the file is brought to the disk and an optional backup: when a backup name is
// given and the target (the file a link points to) exists, it becomes the backup (replacing an older one) just
// before the new file takes its place; a backup that cannot be made does not stop the save.
ReplaceResult WriteFileReplacingDetailed(const zik::FilePath &target, zik::FlushMode flushMode,
                                         const std::function<bool(std::ostream &)> &write,
                                         const zik::FilePath &backup = {}, zik::ustring *error = nullptr);

// Files that change together (an SFZ file and its samples): each is written beside its target as above, and
// none replaces its target before all are written, so that a failure at any of them leaves every old file as it
// was. Commit then renames them over their targets in the order they were staged, the folder flushed after each
// when the set commits to the disk. Files that were staged but not put in place go with the set.
class ReplacingFileSet
{
public:
    explicit ReplacingFileSet(zik::FlushMode flushMode) : m_FlushMode(flushMode) {}
    ~ReplacingFileSet();
    ReplacingFileSet(const ReplacingFileSet &) = delete;
    ReplacingFileSet &operator=(const ReplacingFileSet &) = delete;

    // Writes the file aside; false (and the reason) when it could not be written whole or the writer declined.
    bool Stage(const zik::FilePath &target, const std::function<bool(std::ostream &)> &write,
               zik::ustring *error = nullptr);
    // Renames every staged file over its target; false when one of them could not be (those staged after it
    // stay aside and go with the set).
    bool Commit(zik::ustring *error = nullptr);

private:
    struct Item
    {
        std::string temporary;
        std::filesystem::path target;
    };
    zik::FlushMode m_FlushMode;
    std::vector<Item> m_Items;
};

// CSoundFile::SaveIT into the file, by way of WriteFileReplacing. A failure is logged as an error.
bool SaveITFile(CSoundFile &song, const zik::FilePath &target, bool compatibilityExport = false);
