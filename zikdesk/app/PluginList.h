#pragma once

// The plug-in libraries the user added, as [VST Plugins] keeps them: "NumPlugins", "Plugin<n>" (relative to the
// install folder in portable mode) with "Plugin<n>.Tags", and "Plugin<id1><id2>.Tags" for the built-in libraries
// the manager knows without a file. At start-up every remembered library is registered with the plug-in manager
// (the plug-in cache spares loading the known ones); a scan that takes long shows its progress over the splash
// screen, a library that took the program down during an earlier scan ("FailedPlugin") is only loaded again when
// the user says so, and libraries whose files are gone are listed for the user. GUI thread only.

#include "common/Types.h"
#include "plugins/PluginSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ConfigPaths;
class PluginManager;
class QWidget;
class SettingsContainer;
struct PluginLibraryInfo;

// The plug-in host's view of a settings container (the main settings or the plug-in cache).
class ContainerPluginSettings final : public IPluginSettings
{
public:
    explicit ContainerPluginSettings(SettingsContainer &conf) : m_Conf(conf) {}
    zik::ustring ReadText(const zik::ustring &section, const zik::ustring &key,
                          const zik::ustring &defaultValue) override;
    int32_t ReadInt(const zik::ustring &section, const zik::ustring &key, int32_t defaultValue) override;
    bool ReadBool(const zik::ustring &section, const zik::ustring &key, bool defaultValue) override;
    void WriteText(const zik::ustring &section, const zik::ustring &key, const zik::ustring &value,
                   bool writeThrough = false) override;
    void WriteInt(const zik::ustring &section, const zik::ustring &key, int32_t value,
                  bool writeThrough = false) override;
    void Remove(const zik::ustring &section, const zik::ustring &key) override;

private:
    SettingsContainer &m_Conf;
};

// The progress window of a long scan.
class IPluginScanProgress
{
public:
    virtual ~IPluginScanProgress() = default;
    virtual void SetText(const zik::ustring &text) = 0;
    // The owner of the crash question while the window is shown.
    virtual QWidget *Window() = 0;
};

struct PluginListHooks
{
    // Milliseconds of a monotonic clock.
    std::function<std::uint32_t()> tick;
    // Opens the progress window ("Updating Plugin Cache...") over the splash screen.
    std::function<std::unique_ptr<IPluginScanProgress>()> openProgress;
    // Lets the windows repaint while the scan runs.
    std::function<void()> processEvents;
    // The libraries whose files are missing; the user may remove some of them.
    std::function<void(const std::vector<PluginLibraryInfo *> &)> showNotFound;
    // Forgets every entry of the plug-in cache (after an upgrade from a version whose cache is not trusted).
    std::function<void()> clearCache;
    // Writes what the registrations added to the cache.
    std::function<void()> flushCache;
    // The progress dialog over `splash` (none: centred on the screen), the system clock and Qt's event loop.
    static PluginListHooks Default(QWidget *splash);
};

// previousVersion: the program version that last wrote the settings.
void LoadPluginList(PluginManager &manager, SettingsContainer &settings, const ConfigPaths &paths,
                    std::uint32_t previousVersion, const PluginListHooks &hooks);
void SavePluginList(PluginManager &manager, SettingsContainer &settings, const ConfigPaths &paths);

// The tags key of a built-in library: "Plugin" + both ids as 8 upper-case hexadecimal digits + ".Tags".
zik::ustring BuiltInTagsKey(const PluginLibraryInfo &library);
