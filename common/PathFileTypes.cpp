#include "common/PathFileTypes.h"

namespace zik
{

namespace
{

ustring JoinWildcards(const std::vector<ustring> &extensions, char16_t separator)
{
    ustring result;
    for (std::size_t i = 0; i < extensions.size(); i++)
    {
        if (i > 0)
            result += separator;
        result += u"*." + extensions[i];
    }
    return result;
}

ustring FilterEntry(const FileTypeInfo &type, uint32 flags)
{
    if (type.m_ShortName.empty() || type.m_Extensions.empty())
        return {};
    ustring entry = type.m_Description.empty() ? type.m_ShortName : type.m_Description;
    if (flags & FileTypeFilterShowWildcards)
        entry += u" (" + JoinWildcards(type.m_Extensions, u',') + u")";
    entry += u"|" + JoinWildcards(type.m_Extensions, u';') + u"|";
    return entry;
}

} // namespace

ustring FileTypesToFilterString(const std::vector<FileTypeInfo> &types, uint32 flags)
{
    ustring result;
    for (const FileTypeInfo &type : types)
        result += FilterEntry(type, flags);
    return result;
}

ustring FileTypesToWildcards(const std::vector<FileTypeInfo> &types)
{
    ustring result;
    for (const FileTypeInfo &type : types)
    {
        for (const ustring &extension : type.m_Extensions)
            result += u";*." + extension;
    }
    return result;
}

} // namespace zik
