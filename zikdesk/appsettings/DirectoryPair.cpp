/*
 * Keeps a configured folder and a working folder in step, and ties the pair to the settings. Both
 * folders go through AssignDirectory, so they end in a separator and can be compared as text.
 * StoredDirectory loads the pair when constructed and writes it back when destroyed, so the
 * ConfigPaths it refers to must outlive it.
 */
#include "zikdesk/appsettings/DirectoryPair.h"

#include "zikdesk/appsettings/ConfigPaths.h"

bool DirectoryPair::AssignDirectory(zik::FilePath &target, const zik::FilePath &path, bool stripFileName)
{
    zik::ustring result = (stripFileName ? path.FolderPart() : path).ToWide();
    // An empty path stays empty; a separator here would turn "no folder" into the root folder.
    // "/songs" becomes "/songs/".
    if (!result.empty() && result.back() != u'\\' && result.back() != u'/')
        result += zik::FilePath::NativeSeparator;
    // Compared before the move below, which gives the text away.
    const bool changed = target.ToWide() != result;
    target = zik::FilePath(std::move(result));
    return changed;
}

void DirectoryPair::SetDefault(const zik::FilePath &path, bool stripFileName)
{
    // An unchanged default leaves the working folder alone, so ReloadDefault does not throw away
    // where the user is, unless the configured folder really changed.
    if (AssignDirectory(m_Default, path, stripFileName) && !m_Default.empty())
        AssignDirectory(m_Working, path, stripFileName);
}

StoredDirectory::StoredDirectory(SettingsContainer &conf, const zik::ustring &section, const zik::ustring &key,
                                 const zik::FilePath &def, const ConfigPaths &paths)
    : m_Setting(conf, section, key, def), m_LastUsed(conf, section, key + u"_LastUsed", zik::FilePath{}),
      m_Paths(paths)
{
    // Must run before the last used folder is applied, since a new default overwrites the working
    // folder.
    SetDefault(m_Setting.Get().MakeAbsoluteFrom(m_Paths.m_InstallFolder), false);
    // The file dialogs start where the user last was, also after a restart (as the desktop's own dialogs
    // remember it); a folder that is gone gives way to the configured one.
    const zik::FilePath lastUsed = m_LastUsed.Get();
    if (!lastUsed.empty() && lastUsed.IsDirectory())
        SetWorking(lastUsed, false);
}

void StoredDirectory::StoreDefault()
{
    m_Setting = m_Paths.m_PortableMode ? m_Default.MakeRelativeTo(m_Paths.m_InstallFolder) : m_Default;
}

void StoredDirectory::ReloadDefault()
{
    SetDefault(m_Setting.Get().MakeAbsoluteFrom(m_Paths.m_InstallFolder), false);
}

StoredDirectory::~StoredDirectory()
{
    StoreDefault();
    if (!m_Working.empty() && m_Working != m_Default && !(m_Working == m_LastUsed.Get()))
        m_LastUsed = m_Working;
}
