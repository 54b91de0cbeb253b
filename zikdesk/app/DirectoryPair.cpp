/*
 * Keeps a default and a working folder, each ending in a separator unless empty, and ties the
 * default to a setting that is made absolute on construction and written back on destruction.
 */
#include "zikdesk/app/DirectoryPair.h"

#include "zikdesk/app/ConfigPaths.h"

bool DirectoryPair::AssignDirectory(zik::FilePath &target, const zik::FilePath &path, bool stripFileName)
{
    zik::ustring result = (stripFileName ? path.FolderPart() : path).ToWide();
    if (!result.empty() && result.back() != u'\\' && result.back() != u'/')
        result += zik::FilePath::NativeSeparator;
    const bool changed = target.ToWide() != result;
    target = zik::FilePath(std::move(result));
    return changed;
}

void DirectoryPair::SetDefault(const zik::FilePath &path, bool stripFileName)
{
    // A new, non-empty default also moves the working folder; setting the same default again
    // leaves the working one where the user went.
    if (AssignDirectory(m_Default, path, stripFileName) && !m_Default.empty())
        AssignDirectory(m_Working, path, stripFileName);
}

StoredDirectory::StoredDirectory(SettingsContainer &conf, const zik::ustring &section, const zik::ustring &key,
                                 const zik::FilePath &def, const ConfigPaths &paths)
    : m_Setting(conf, section, key, def), m_Paths(paths)
{
    SetDefault(m_Setting.Get().MakeAbsoluteFrom(m_Paths.m_InstallFolder), false);
}

StoredDirectory::~StoredDirectory()
{
    m_Setting = m_Paths.m_PortableMode ? m_Default.MakeRelativeTo(m_Paths.m_InstallFolder) : m_Default;
}
