#pragma once

// Timed backups of the open modules: at each interval every module that changed since its last backup is written
// in its own saveable format under a timestamped name, and only the newest few backups of each are kept. The main
// frame's timer calls CheckTimer while [AutoSave] "Enabled" is on; a failing backup switches autosave off and
// tells the user once per failing document.
//
// A backup goes to a temporary file that is renamed into place once it is complete, so a failing save never
// leaves half a backup under a backup's name. The backup name and the pattern that prunes old backups are built
// from one base (the module's own path, or a folder and its sanitised title), so pruning always finds exactly the
// backups this program wrote for that module. GUI thread only.

#include "common/FilePath.h"
#include "common/Types.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class AppSettings;
class ConfigPaths;
class CSoundFile;
class QTimer;

// One open module as the autosave sees it.
class IAutoSaveDocument
{
public:
    virtual ~IAutoSaveDocument() = default;
    // Whether the module changed since its last backup; clears the mark (atomically, since any thread may set it).
    virtual bool TakeChangedSinceBackup() = 0;
    // The file the module was opened from or saved to; empty for a module that has none.
    virtual zik::FilePath PathName() const = 0;
    virtual zik::ustring Title() const = 0;
    virtual CSoundFile &Song() = 0;
};

class AutoSaver
{
public:
    static constexpr std::uint32_t MaxIntervalMinutes = 17895; // the largest interval a 32-bit millisecond tick holds

    struct Clocks
    {
        std::function<std::uint32_t()> tick; // milliseconds of a monotonic clock
        std::function<std::tm()> localTime;  // the wall clock the backup names show
        static Clocks System();
    };
    using DocumentList = std::function<std::vector<IAutoSaveDocument *>()>;

    AutoSaver(AppSettings &settings, const ConfigPaths &paths, DocumentList documents,
              Clocks clocks = Clocks::System());

    // Runs the backups when they are due at the tick `now`; false when one failed in this call.
    bool CheckTimer(std::uint32_t now);
    zik::FilePath BuildFileName(IAutoSaveDocument &document) const;
    bool SaveBackup(IAutoSaveDocument &document);
    void CleanupBackups(IAutoSaveDocument &document) const;

private:
    // The backup name without its timestamp and extension: the module's path, or a folder and its title.
    zik::FilePath BaseName(IAutoSaveDocument &document, bool createFolder) const;

    void NoteLatestBackups(const std::vector<IAutoSaveDocument *> &documents);

    AppSettings &m_Settings;
    const ConfigPaths &m_Paths;
    DocumentList m_Documents;
    // The file of each open document's latest backup, and of the last backup written.
    std::map<IAutoSaveDocument *, zik::FilePath> m_Latest;
    zik::FilePath m_LastFileName;
    Clocks m_Clocks;
    bool m_Busy = false;
    std::uint32_t m_LastRun = 0;
};

// The program's open module documents as the autosave sees them; valid until the next call.
std::vector<IAutoSaveDocument *> AutoSaveOpenDocuments();

// Asks the autosave every 200 ms while [AutoSave] "Enabled" is on; a failed run calls onFailure (the program
// opens its setup there, so that the user can mend the autosave folder).
class AutoSaveTimer
{
public:
    AutoSaveTimer(AppSettings &settings, const ConfigPaths &paths, std::function<void()> onFailure);
    ~AutoSaveTimer();
    AutoSaveTimer(const AutoSaveTimer &) = delete;
    AutoSaveTimer &operator=(const AutoSaveTimer &) = delete;

private:
    AppSettings &m_Settings;
    AutoSaver m_Saver;
    std::function<void()> m_OnFailure;
    std::unique_ptr<QTimer> m_Timer;
};
