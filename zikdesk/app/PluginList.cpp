/*
 * Moves the list of plug-in libraries between the settings and the plug-in manager. LoadPluginList
 * restores the tags of libraries the manager already holds, then goes through the numbered
 * entries, registers each path and collects those whose files are missing. Clock, windows and
 * cache work reach it through PluginListHooks, so the loop itself creates no window except the
 * crash question. SavePluginList writes the manager's list back under fresh numbers, with the same
 * keys that loading reads.
 */
#include "zikdesk/app/PluginList.h"

#include "common/Format.h"
#include "common/NumberText.h"
#include "plugins/PluginManager.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/settings/SettingConverters.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QScreen>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace
{

const zik::ustring kSection = u"VST Plugins";
constexpr std::uint32_t kProgressDelay = 2000; // a scan shorter than this shows no window
constexpr std::uint32_t kProgressInterval = 30;
constexpr std::uint32_t kTrustedCacheVersion = 0x01270015;
constexpr int32_t kMaxPlugins = 65535;

// An indicator without a known end: the range 0 to 0 makes Qt show a busy bar, and there is no
// cancel button because the scan has no way to stop early.
class ProgressDialog final : public IPluginScanProgress
{
public:
    explicit ProgressDialog(QWidget *parent) : m_Dialog(parent)
    {
        m_Dialog.setWindowTitle(QStringLiteral("Updating Plugin Cache..."));
        m_Dialog.setCancelButton(nullptr);
        m_Dialog.setRange(0, 0);
        // LoadPluginList has already waited before creating the dialog, so Qt's own delay is
        // switched off.
        m_Dialog.setMinimumDuration(0);
        m_Dialog.show();
        if (parent != nullptr)
            m_Dialog.move(parent->geometry().center() - m_Dialog.rect().center());
    }
    void SetText(const zik::ustring &text) override { m_Dialog.setLabelText(QString::fromStdU16String(text)); }
    QWidget *Window() override { return &m_Dialog; }

private:
    QProgressDialog m_Dialog;
};

// Eight digits and the terminating NUL fit the buffer, and only the digits are copied: 0x1A gives
// "0000001A".
zik::ustring Hex8(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", value);
    return zik::ustring(text, text + 8);
}

// The name and both ids must match, so a different library that shares only some of them is kept.
bool IsLeftoverMidiInOut(const PluginLibraryInfo &library)
{
    return library.libraryName == u"MIDI Input Output" && library.pluginId1 == 0x56737450 &&
           library.pluginId2 == 0x4D4D4944;
}

} // namespace

zik::ustring ContainerPluginSettings::ReadText(const zik::ustring &section, const zik::ustring &key,
                                               const zik::ustring &defaultValue)
{
    return m_Conf.Read<zik::ustring>(section, key, defaultValue);
}

int32_t ContainerPluginSettings::ReadInt(const zik::ustring &section, const zik::ustring &key, int32_t defaultValue)
{
    return m_Conf.Read<int32_t>(section, key, defaultValue);
}

bool ContainerPluginSettings::ReadBool(const zik::ustring &section, const zik::ustring &key, bool defaultValue)
{
    return m_Conf.Read<bool>(section, key, defaultValue);
}

void ContainerPluginSettings::WriteText(const zik::ustring &section, const zik::ustring &key, const zik::ustring &value,
                                        bool writeThrough)
{
    m_Conf.Write<zik::ustring>(section, key, value,
                               writeThrough ? SettingFlushMode::WriteThrough : SettingFlushMode::Deferred);
}

void ContainerPluginSettings::WriteInt(const zik::ustring &section, const zik::ustring &key, int32_t value,
                                       bool writeThrough)
{
    m_Conf.Write<int32_t>(section, key, value,
                          writeThrough ? SettingFlushMode::WriteThrough : SettingFlushMode::Deferred);
}

void ContainerPluginSettings::Remove(const zik::ustring &section, const zik::ustring &key)
{
    m_Conf.Remove(section, key);
}

// Fills in tick, openProgress and processEvents only; the caller adds the cache and missing-file
// hooks if it wants them. LoadPluginList tests the other hooks before use but calls tick
// unconditionally, so tick must be set.
PluginListHooks PluginListHooks::Default(QWidget *splash)
{
    PluginListHooks hooks;
    hooks.tick = []
    {
        using namespace std::chrono;
        // The cast wraps after about 49.7 days, which unsigned subtraction absorbs: from
        // 0xFFFFFF00 to 0x00000100 is still 512 ms.
        return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    hooks.openProgress = [splash]() -> std::unique_ptr<IPluginScanProgress>
    { return std::make_unique<ProgressDialog>(splash); };
    hooks.processEvents = [] { QCoreApplication::processEvents(); };
    return hooks;
}

// Ids 0x1A and 0x2B give "Plugin0000001A0000002B.Tags". Loading and saving both build the key
// here, so changing it would lose the stored tags.
zik::ustring BuiltInTagsKey(const PluginLibraryInfo &library)
{
    return u"Plugin" + Hex8(library.pluginId1) + Hex8(library.pluginId2) + u".Tags";
}

void LoadPluginList(PluginManager &manager, SettingsContainer &settings, const ConfigPaths &paths,
                    std::uint32_t previousVersion, const PluginListHooks &hooks)
{
    int32_t count = settings.Read<int32_t>(kSection, u"NumPlugins", 0);
    // A count out of range is treated as an empty list, not cut down to the limit.
    if (count < 0 || count > kMaxPlugins)
        count = 0;
    // Empty when no crash was recorded, which matches no entry because empty paths are skipped
    // below.
    const zik::ustring failed = settings.Read<zik::FilePath>(kSection, u"FailedPlugin", zik::FilePath()).ToWide();
    for (const auto &library : manager.Libraries())
        library->tags = settings.Read<zik::ustring>(kSection, BuiltInTagsKey(*library), zik::ustring());
    // Has to come before the loop, so that the registrations do not draw on entries that are about
    // to be dropped.
    if (previousVersion < kTrustedCacheVersion && hooks.clearCache)
        hooks.clearCache();

    std::unique_ptr<IPluginScanProgress> progress;
    std::uint32_t last = hooks.tick();
    std::vector<PluginLibraryInfo *> notFound;
    for (int32_t i = 0; i < count; i++)
    {
        const zik::ustring number = zik::ToText(i);
        zik::FilePath path = settings.Read<zik::FilePath>(kSection, u"Plugin" + number, zik::FilePath());
        if (path.empty())
            continue;
        // The absolute form is needed for the comparison with the failed path as well as for
        // registering.
        path = paths.InstallRelativeToAbsolute(path);

        const std::uint32_t now = hooks.tick();
        // Time is checked only between entries. If an entry starts 2000 ms or more after the scan
        // began, the window opens; last is left alone, so the following entry already sets the
        // text. From then on updates are at least 30 ms apart.
        if (!progress && now - last >= kProgressDelay && hooks.openProgress)
        {
            progress = hooks.openProgress();
        }
        else if (progress && now - last >= kProgressInterval)
        {
            progress->SetText(zik::FormatPlaceholders(u"Scanning Plugin %1 / %2...\n%3", zik::ToText(i + 1),
                                                      zik::ToText(count), path.ToWide()));
            if (hooks.processEvents)
                hooks.processEvents();
            // Read again after the events have run, so the time spent repainting does not count
            // towards the next interval.
            last = hooks.tick();
        }

        if (path.ToWide() == failed)
        {
            // The mark is cleared before the question, whatever the answer will be. Any result
            // other than 0 skips the entry, which is then not registered.
            settings.Remove(kSection, u"FailedPlugin");
            const zik::ustring question = u"The following plugin has previously crashed Quaviro during "
                                          u"initialisation:\n\n" +
                                          path.ToWide() + u"\n\nDo you still want to load it?";
            if (MessageReport::Confirm(question, false, true, progress ? progress->Window() : nullptr) != 0)
                continue;
        }
        const zik::ustring tags = settings.Read<zik::ustring>(kSection, u"Plugin" + number + u".Tags", zik::ustring());
        bool exists = true;
        PluginLibraryInfo *library = manager.RegisterLibrary(path, tags, true, &exists);
        if (library == nullptr)
            continue;
        // Sorted out before the missing-file test, so notFound never holds a pointer to a library
        // that was just removed.
        if (IsLeftoverMidiInOut(*library))
        {
            // That plug-in is built in; a file entry for it is left over from older versions.
            manager.RemoveLibrary(library);
            continue;
        }
        if (!exists)
            notFound.push_back(library);
    }
    if (hooks.flushCache)
        hooks.flushCache();
    // The progress window is closed first, so it does not stand beside the list of missing files.
    progress.reset();
    if (!notFound.empty() && hooks.showNotFound)
        hooks.showNotFound(notFound);
}

// Only file libraries are counted, so the numbers have no gaps: a built-in library followed by two
// files gives Plugin0, Plugin1 and a NumPlugins of 2.
void SavePluginList(PluginManager &manager, SettingsContainer &settings, const ConfigPaths &paths)
{
    int32_t count = 0;
    for (const auto &library : manager.Libraries())
    {
        if (library->builtIn)
        {
            settings.Write<zik::ustring>(kSection, BuiltInTagsKey(*library), library->tags);
            continue;
        }
        const zik::ustring number = zik::ToText(count);
        zik::FilePath path(library->path);
        // Relative paths let a portable folder be moved as a whole; loading turns them back with
        // InstallRelativeToAbsolute.
        if (paths.m_PortableMode)
            path = path.MakeRelativeTo(paths.m_InstallFolder);
        settings.Write<zik::FilePath>(kSection, u"Plugin" + number, path);
        settings.Write<zik::ustring>(kSection, u"Plugin" + number + u".Tags", library->tags);
        count++;
    }
    // Loading reads no further than this count, so higher-numbered entries left from a longer list
    // are ignored.
    settings.Write<int32_t>(kSection, u"NumPlugins", count);
}
