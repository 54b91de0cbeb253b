/*
 * Tests the path's status, type and size in turn through the file system, without opening the
 * file; the first failed test gives the refusal text.
 */
#include "soundlib/load/ExternalFileCheck.h"

#include <filesystem>
#include <system_error>

zik::ustring RefuseExternalFile(const zik::FilePath &path, uint64_t maxBytes)
{
    std::error_code error;
    const auto status = std::filesystem::status(path.ToStdPath(), error);
    if (error || !std::filesystem::exists(status))
        return u"file not found";
    // Devices, FIFOs and sockets could block the load or never end.
    if (!std::filesystem::is_regular_file(status))
        return u"not a regular file";
    const auto size = std::filesystem::file_size(path.ToStdPath(), error);
    if (error)
        return u"file not readable";
    // A file of exactly maxBytes still passes.
    if (size > maxBytes)
        return u"file too large";
    return {};
}
