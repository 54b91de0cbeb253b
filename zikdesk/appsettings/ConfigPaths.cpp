/*
 * Splits the executable's folder into its parts to recognise the install layout, then chooses
 * between a base folder near the executable and a per-user folder for the configuration.
 * SetupPaths stores the result in the path members and has to run first, since migration, file
 * moves and relative paths all build on them. MigrateOldConfig then creates the folders and,
 * outside portable mode, moves older files through MoveConfigFile. File system errors are taken as
 * error codes and not reported.
 */
#include "zikdesk/appsettings/ConfigPaths.h"

#include "common/Charset.h"
#include "common/OSInfo.h"
#include "common/PathUtils.h"
#include "platform/PrivateProfile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/stat.h>

namespace
{

// An empty variable counts as unset, so an empty XDG_CONFIG_HOME lets HOME decide.
std::optional<zik::ustring> EnvironmentText(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return zik::ToWide(zik::Charset::Locale, value);
}

// Appends one "../" per level before resolving: two levels from "/opt/q/bin/amd64/" lead to
// "/opt/q/". The optional last argument is a folder below the one reached.
zik::FilePath Up(const zik::FilePath &folder, int levels, const zik::ustring &then = {})
{
    zik::ustring path = folder.WithTrailingSeparator().ToWide();
    for (int i = 0; i < levels; ++i)
        path += u"../";
    path += then;
    return zik::FilePath(path).FullPath().WithTrailingSeparator();
}

// Empty parts are dropped, so the leading slash and doubled slashes do not shift the positions
// counted from the end: "/opt//q/bin/" gives opt, q, bin.
std::vector<zik::ustring> Components(const zik::FilePath &folder)
{
    std::vector<zik::ustring> parts;
    const zik::ustring text = folder.WithoutTrailingSlash().ToWide();
    std::size_t start = 0;
    while (start <= text.size())
    {
        const auto slash = text.find(u'/', start);
        const auto end = slash == zik::ustring::npos ? text.size() : slash;
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        if (slash == zik::ustring::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

bool IsFolder(const zik::FilePath &path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path.ToStdPath(), ec);
}

// Makes one level only; the parent has to exist already.
void CreateFolder(const zik::FilePath &path)
{
    std::error_code ec;
    std::filesystem::create_directory(path.ToStdPath(), ec);
}

} // namespace

ConfigPaths::Environment ConfigPaths::Environment::Current()
{
    return {zik::ExecutableFolder(), EnvironmentText("XDG_CONFIG_HOME"), EnvironmentText("HOME")};
}

// Used both to recognise a build tree and to name the component folder, so a change here affects
// both.
zik::ustring ConfigPaths::ArchFolderName()
{
    return zik::ToWide(zik::Charset::ASCII, zik::Windows::ArchShortName(zik::Windows::ArchOfProcess()));
}

void ConfigPaths::SetupPaths(bool portableSwitch, const Environment &environment)
{
    const zik::FilePath exe = environment.executableFolder.WithTrailingSeparator();
    const std::vector<zik::ustring> c = Components(exe);
    const std::size_t n = c.size();
    const zik::ustring arch = ArchFolderName();
    zik::FilePath base;
    // The size tests come first because the indexes are unsigned and would wrap around on a short
    // path such as "/".
    if (n >= 2 && c[n - 1] == arch && c[n - 2] == u"bin")
    {
        m_InstallFolder = Up(exe, 2);
        m_BridgeFolder = Up(exe, 1);
        m_ExeFolder = exe;
        m_PackageFolder = m_InstallFolder;
        base = m_InstallFolder;
    }
    else if (n >= 4 && c[n - 1] == arch && c[n - 4] == u"bin")
    {
        m_InstallFolder = Up(exe, 4);
        m_BridgeFolder = Up(exe, 1);
        m_ExeFolder = exe;
        m_PackageFolder = Up(exe, 4, u"packageTemplate/");
        // Here the base is the executable's own folder, not the install folder, so each build
        // configuration has its own marker and portable settings.
        base = exe;
    }
    else if (n >= 1 && c[n - 1] == u"bin")
    {
        // An installed copy: the executable in ".../bin/", its data in ".../share/quaviro/".
        m_InstallFolder = Up(exe, 1, u"share/quaviro/");
        m_BridgeFolder = exe;
        m_ExeFolder = exe;
        m_PackageFolder = m_InstallFolder;
        base = exe;
    }
    else
    {
        m_InstallFolder = m_BridgeFolder = m_ExeFolder = m_PackageFolder = base = exe;
    }

    zik::FilePath perUser;
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME. If neither is absolute, perUser
    // stays empty, which forces portable mode below.
    if (environment.xdgConfigHome && zik::FilePath(*environment.xdgConfigHome).ToStdPath().is_absolute())
        perUser = zik::FilePath(*environment.xdgConfigHome).WithTrailingSeparator() + zik::FilePath(u"Quaviro/");
    else if (environment.home && zik::FilePath(*environment.home).ToStdPath().is_absolute())
        perUser = zik::FilePath(*environment.home).WithTrailingSeparator() + zik::FilePath(u".config/Quaviro/");

    bool useBase = false;
    const zik::FilePath marker = base + zik::FilePath(u"Quaviro.portable");
    if (marker.IsFile())
    {
        useBase = true;
    }
    else if (zik::GetPrivateProfileInt((base + zik::FilePath(u"zikdesk.ini")).ToStdPath(), u"Paths",
                                       u"UseAppDataDirectory", 1) == 0)
    {
        useBase = true;
        // Later starts decide the same without reading the setting; the switch alone leaves no marker.
        std::ofstream(marker.ToStdPath(), std::ios::binary | std::ios::app);
    }
    m_PortableMode = portableSwitch || useBase || perUser.empty();
    m_ConfigFolder = m_PortableMode ? base : perUser;
    m_SettingsFile = m_ConfigFolder + zik::FilePath(u"zikdesk.ini");
    m_PluginCacheFile = m_ConfigFolder + zik::FilePath(u"plugin.cache");
}

void ConfigPaths::MigrateOldConfig()
{
    // Only a folder that was missing is created and limited to its owner with mode 0700. An
    // existing one keeps its permissions.
    if (!m_PortableMode && !IsFolder(m_ConfigFolder))
    {
        // The parents ($XDG_CONFIG_HOME itself) may not exist on a fresh system; they are the user's alone.
        std::error_code ec;
        std::filesystem::create_directories(m_ConfigFolder.ToStdPath(), ec);
        ::chmod(m_ConfigFolder.WithoutTrailingSlash().ToNative().c_str(), 0700);
    }
    // The order is needed because CreateFolder does not make parents: "Components/" has to exist
    // before the architecture folder inside it.
    const zik::FilePath components = m_ConfigFolder + zik::FilePath(u"Components/");
    if (!IsFolder(components))
        CreateFolder(components);
    const zik::FilePath archFolder = components + zik::FilePath(ArchFolderName() + u"/");
    if (!IsFolder(archFolder))
        CreateFolder(archFolder);
    if (m_PortableMode)
        return;
    MoveConfigFile(u"zikdesk.ini");
    MoveConfigFile(u"plugin.cache");
    const zik::FilePath oldTunings = m_InstallFolder + zik::FilePath(u"tunings/");
    if (IsFolder(oldTunings))
    {
        std::error_code ec;
        std::vector<zik::ustring> names;
        // The names are collected before anything moves, since changing a folder while iterating
        // over it leaves open which entries are still seen.
        for (const auto &entry : std::filesystem::directory_iterator(oldTunings.ToStdPath(), ec))
            names.push_back(zik::FilePath::FromStdPath(entry.path().filename()).ToWide());
        for (const auto &name : names)
            MoveConfigFile(name, u"tunings/");
        // This removes only an empty folder, so a file that could not be moved keeps the old
        // folder in place.
        std::filesystem::remove(oldTunings.ToStdPath(), ec);
    }
}

bool ConfigPaths::MoveConfigFile(const zik::ustring &name, const zik::ustring &subfolder, const zik::ustring &newName)
{
    const zik::FilePath oldPath = m_InstallFolder + zik::FilePath(subfolder + name);
    const zik::FilePath newPath = m_ConfigFolder + zik::FilePath(subfolder + (newName.empty() ? name : newName));
    std::error_code ec;
    // A file already in the configuration folder wins, and the old one stays where it is. A source
    // that is not a regular file is refused as well.
    if (std::filesystem::exists(newPath.ToStdPath(), ec) || !oldPath.IsFile())
        return false;
    std::filesystem::rename(oldPath.ToStdPath(), newPath.ToStdPath(), ec);
    if (!ec)
        return true;
    // Another file system: copy, and take the old file away only once the copy is complete.
    if (!std::filesystem::copy_file(oldPath.ToStdPath(), newPath.ToStdPath(), std::filesystem::copy_options::none, ec))
        return false;
    // Failing to remove the old file still counts as moved, because the new copy is complete by
    // then.
    std::filesystem::remove(oldPath.ToStdPath(), ec);
    return true;
}

// Relative paths are resolved against the install folder, not the working directory, so SetupPaths
// must have set it.
zik::FilePath ConfigPaths::InstallRelativeToAbsolute(const zik::FilePath &path) const
{
    return path.MakeAbsoluteFrom(m_InstallFolder);
}
