#pragma once

// File types offered in file dialogs, and the filter texts built from them.

#include <string>
#include <vector>

#include "common/Types.h"

namespace zik
{

struct FileTypeInfo
{
    ustring m_ShortName;
    ustring m_Description;
    std::vector<std::string> m_MimeTypes;
    // Without the dot.
    std::vector<ustring> m_Extensions;
    std::vector<ustring> m_Prefixes;
};

enum FileTypeFilterFlags : uint32
{
    FileTypeFilterNone = 0x0,
    // Show the wildcards in the entry's description too: "Name (*.a,*.b)".
    FileTypeFilterShowWildcards = 0x1,
};

// One dialog filter entry per type, concatenated: description (*.a,*.b)|*.a;*.b|. Types without a short name
// or without extensions give no entry.
ustring FileTypesToFilterString(const std::vector<FileTypeInfo> &types, uint32 flags = FileTypeFilterNone);

// ";*.a;*.b;*.c" over all types in order, ready to be appended to a caller's own wildcard list; empty when the
// types have no extension at all.
ustring FileTypesToWildcards(const std::vector<FileTypeInfo> &types);

} // namespace zik
