#pragma once

// The folders the file dialogs remember: the one the user configured and the one last used.

#include "common/FilePath.h"
#include "zikdesk/settings/Setting.h"

class ConfigPaths;

class DirectoryPair
{
public:
    DirectoryPair() = default;
    explicit DirectoryPair(const zik::FilePath &path) : m_Default(path), m_Working(path) {}

    // Stores the path (its folder part when `stripFileName`) with a trailing separator into `target`; true when
    // that changed `target`.
    static bool AssignDirectory(zik::FilePath &target, const zik::FilePath &path, bool stripFileName);
    // A changed, non-empty default becomes the working folder as well.
    void SetDefault(const zik::FilePath &path, bool stripFileName);
    bool SetWorking(const zik::FilePath &path, bool stripFileName)
    {
        return AssignDirectory(m_Working, path, stripFileName);
    }

    const zik::FilePath &GetDefault() const { return m_Default; }
    const zik::FilePath &GetWorking() const { return m_Working; }

protected:
    zik::FilePath m_Default;
    zik::FilePath m_Working;
};

// A pair whose default folder is a setting: read (made absolute against the install folder) when constructed,
// written back (relative to the install folder in portable mode) when destroyed. The working folder is kept
// beside it under the key + "_LastUsed".
class StoredDirectory : public DirectoryPair
{
public:
    StoredDirectory(SettingsContainer &conf, const zik::ustring &section, const zik::ustring &key,
                    const zik::FilePath &def, const ConfigPaths &paths);
    ~StoredDirectory();
    StoredDirectory(const StoredDirectory &) = delete;
    StoredDirectory &operator=(const StoredDirectory &) = delete;

    // Writes the configured folder now, not only at the end.
    void StoreDefault();
    // Takes the configured folder again from the setting, after something wrote the setting directly.
    void ReloadDefault();

private:
    Setting<zik::FilePath> m_Setting;
    // The working folder when the program last ended, so that a dialog starts there at the next start.
    Setting<zik::FilePath> m_LastUsed;
    const ConfigPaths &m_Paths;
};
