#pragma once

// Where the program's own files are, and where the user's configuration lives.
//
// The install layout is told from the executable's folder: a build tree keeps it in ".../bin/amd64/" (the install
// folder two levels up) or ".../bin/<kind>/<config>/amd64/" (four levels up); an installed executable in
// ".../bin/" finds its data in "../share/quaviro/"; any other folder holds everything itself. The configuration is
// per user, in $XDG_CONFIG_HOME/Quaviro/ (~/.config/Quaviro/ without it), unless the program runs portable: with
// the "portable" switch, a "Quaviro.portable" marker file beside it, or "UseAppDataDirectory=0" in [Paths] of the
// "zikdesk.ini" beside it (which then leaves the marker for later starts). Every folder ends with "/".

#include "common/FilePath.h"
#include "common/Types.h"

#include <optional>

class ConfigPaths
{
public:
    // What the decision looks at; Current() takes it from the running process and its environment.
    struct Environment
    {
        zik::FilePath executableFolder; // with its trailing separator
        std::optional<zik::ustring> xdgConfigHome;
        std::optional<zik::ustring> home;
        static Environment Current();
    };

    void SetupPaths(bool portableSwitch, const Environment &environment = Environment::Current());
    // Creates the configuration and component folders and moves an older installation's files (which lived in the
    // install folder) into the configuration folder. Failures are ignored: start-up goes on with what exists.
    void MigrateOldConfig();
    // Moves install folder + subfolder + name to configuration folder + subfolder + (newName or name); never
    // replaces an existing file. True when the file was moved.
    bool MoveConfigFile(const zik::ustring &name, const zik::ustring &subfolder = {}, const zik::ustring &newName = {});
    zik::FilePath InstallRelativeToAbsolute(const zik::FilePath &path) const;

    // The process architecture's folder name ("amd64").
    static zik::ustring ArchFolderName();

    zik::FilePath m_InstallFolder;
    zik::FilePath m_BridgeFolder;
    zik::FilePath m_ExeFolder;
    zik::FilePath m_PackageFolder;
    zik::FilePath m_ConfigFolder;
    zik::FilePath m_SettingsFile;
    zik::FilePath m_PluginCacheFile;
    bool m_PortableMode = false;
};
