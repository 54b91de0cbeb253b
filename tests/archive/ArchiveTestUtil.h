/*
 * Lets the archive tests hand bytes in as a cursor and compare what comes out as strings.
 */
#pragma once

#include "ArchiveFixtures.h"
#include "archive/Archive.h"
#include "common/FileCursor.h"

#include <string>

namespace zik::test
{

// Built from pointers into the vector's storage, so callers keep the bytes alive while the cursor
// is used.
inline FileCursor CursorOver(const Bytes &bytes)
{
    return FileCursor(bytes.data(), bytes.data() + bytes.size());
}

inline std::string Text(const FileCursor &cursor)
{
    std::string text(cursor.GetLength(), '\0');
    cursor.PeekBytes(text.data(), text.size());
    return text;
}

// The extracted bytes of entry i as text, or "<failed>".
inline std::string Extract(IArchive &archive, std::size_t i)
{
    if (!archive.ExtractFile(i))
        return "<failed>";
    return Text(archive.GetOutputFile());
}

} // namespace zik::test
