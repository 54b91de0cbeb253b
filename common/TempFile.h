#pragma once

// A path on disk for the data of any file cursor, for code that can only read
// real files (decoders behind library interfaces, archive unpackers). A cursor
// that came from a named file gives that file's path; any other cursor's data is
// written to a new temporary file that only this user can read, which is deleted
// again with the TempFile. Every failure gives an empty path (and leaves no file).

#include "common/FileCursor.h"
#include "common/FilePath.h"
#include "common/Types.h"

namespace zik
{

class TempFile
{
public:
    static constexpr std::size_t WriteBlockSize = 65536;

    TempFile() = default;
    // Rewinds the cursor and gives its whole data a path; the extension comes
    // without its dot ("tmp", "mp3").
    TempFile(FileCursor &file, const ustring &extension = u"tmp");
    ~TempFile();
    TempFile(TempFile &&other) noexcept;
    TempFile &operator=(TempFile &&other) noexcept;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    // Empty when the data could not be given a path.
    const FilePath &GetPath() const { return m_Path; }
    bool IsValid() const { return !m_Path.empty(); }
    // Whether this object created the file (and deletes it).
    bool OwnsFile() const { return m_Owns; }

private:
    void Release() noexcept;

    FilePath m_Path;
    bool m_Owns = false;
};

} // namespace zik
