/*
 * AutoSaveTimer polls CheckTimer, which does nothing until the interval has passed and then walks
 * the open documents. Each changed one is written by SaveBackup under a name from BuildFileName,
 * and after a success CleanupBackups deletes its oldest backups. Writing and pruning both start
 * from BaseName and kBackupTag, so a change to the naming must be made for both, and in
 * IsBackupTail too.
 */
#include "zikdesk/app/AutoSaver.h"
#include "zikdesk/app/CrashSignal.h"

#include "common/Charset.h"
#include "common/PathUtils.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/SongHost.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/doc/SafeFileWrite.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>

namespace
{

const zik::ustring kBackupTag = u".AutoSave.";

// Whether what follows a backup's "<name>.AutoSave." is a backup's own tail: the time stamp written by
// BuildFileName ("YYYYMMDD.HHMMSS.") and a format's extension. A file of the user's that merely starts with the
// same words ("tune.it.AutoSave.notes.txt") is no backup and is never pruned.
bool IsBackupTail(std::u16string_view tail)
{
    // Indexes without a bounds check; the length test below must come before its first use.
    const auto digits = [&](std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; i++)
        {
            if (tail[i] < u'0' || tail[i] > u'9')
                return false;
        }
        return true;
    };
    constexpr std::size_t kStamp = 16; // "20261219.161400."
    constexpr std::size_t kLongestExtension = 8;
    // Demands at least one extension character and at most eight: "20261219.161400.it" has 18
    // characters and passes, while the bare 16-character stamp does not.
    if (tail.size() <= kStamp || tail.size() > kStamp + kLongestExtension)
        return false;
    if (!digits(0, 8) || tail[8] != u'.' || !digits(9, 6) || tail[15] != u'.')
        return false;
    for (const char16_t c : tail.substr(kStamp))
    {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

// A backup never shows a message: what the writers report is dropped.
class SilentLog final : public ILog
{
public:
    void AddToLog(int, const zik::ustring &) override {}
};

class ScopedSilentLog
{
public:
    // The old log is saved before the body replaces it. The song then points into this object, so
    // the object must outlive every write made with it.
    explicit ScopedSilentLog(CSoundFile &song) : m_Song(song), m_Saved(song.m_CustomLog) { song.m_CustomLog = &m_Log; }
    ~ScopedSilentLog() { m_Song.m_CustomLog = m_Saved; }
    ScopedSilentLog(const ScopedSilentLog &) = delete;
    ScopedSilentLog &operator=(const ScopedSilentLog &) = delete;

private:
    CSoundFile &m_Song;
    ILog *m_Saved;
    SilentLog m_Log;
};

bool WriteSong(CSoundFile &song, MODTYPE type, std::ostream &out, const zik::FilePath &path)
{
    switch (type)
    {
    case MOD_TYPE_MOD:
        return song.SaveMOD(out);
    case MOD_TYPE_S3M:
        return song.SaveS3M(out);
    case MOD_TYPE_XM:
        return song.SaveXM(out, false);
    case MOD_TYPE_IT:
    case MOD_TYPE_NATIVE:
        return song.SaveIT(out, path, false);
    default:
        // A type without a writer counts as a failed backup.
        return false;
    }
}

// Adapts a document to the autosave interface; it only refers to the document and must not outlive
// it.
class ModDocAutoSave final : public IAutoSaveDocument
{
public:
    explicit ModDocAutoSave(CModDoc &doc) : m_Doc(doc) {}
    bool TakeChangedSinceBackup() override { return m_Doc.ModifiedSinceLastAutosave(); }
    zik::FilePath PathName() const override { return m_Doc.GetPathName(); }
    zik::ustring Title() const override { return m_Doc.GetTitle(); }
    CSoundFile &Song() override { return m_Doc.GetSoundFile(); }

private:
    CModDoc &m_Doc;
};

} // namespace

AutoSaver::Clocks AutoSaver::Clocks::System()
{
    Clocks clocks;
    clocks.tick = []
    {
        using namespace std::chrono;
        return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    clocks.localTime = []
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local;
    };
    return clocks;
}

AutoSaver::AutoSaver(AppSettings &settings, const ConfigPaths &paths, DocumentList documents, Clocks clocks)
    : m_Settings(settings), m_Paths(paths), m_Documents(std::move(documents)), m_Clocks(std::move(clocks))
{
    // Counts from construction, so the first backup is due one full interval later.
    m_LastRun = m_Clocks.tick();
}

bool AutoSaver::CheckTimer(std::uint32_t now)
{
    // The cap keeps the product below within 32 bits: 17895 * 60000 is 1,073,700,000.
    const std::uint32_t minutes =
        std::min<std::uint32_t>(m_Settings.m_AutoSaveIntervalMinutes.Get(), MaxIntervalMinutes);
    // Unsigned subtraction survives the wrap of the tick. m_Busy turns away a call that arrives
    // while a run is still going on; both cases return true because nothing failed.
    if (now - m_LastRun < minutes * 60000u || m_Busy)
        return true;
    m_Busy = true;
    // The wait cursor needs an application object; without one the backups still run.
    const bool cursor = QApplication::instance() != nullptr;
    if (cursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    bool success = true;
    const std::vector<IAutoSaveDocument *> documents = m_Documents();
    for (IAutoSaveDocument *document : documents)
    {
        // The mark is taken before the write, so a change arriving during it marks the module
        // again for the next run.
        if (!document->TakeChangedSinceBackup())
            continue;
        if (SaveBackup(*document))
        {
            m_Latest[document] = m_LastFileName;
            // Pruning follows only a successful save, so a failed one never costs an older backup.
            CleanupBackups(*document);
            continue;
        }
        // Stops AutoSaveTimer from calling again, but this run still goes on to the remaining
        // documents.
        m_Settings.m_AutoSaveEnabled = false;
        MessageReport::Warning(u"Warning: Auto Save failed and has been disabled. Please:\n"
                               u"- Review your Auto Save paths\n"
                               u"- Check available disk space and filesystem access rights");
        success = false;
    }
    NoteLatestBackups(documents);
    // Read afresh, so the next interval starts at the end of this run, however long the writing
    // took.
    m_LastRun = m_Clocks.tick();
    if (cursor)
        QApplication::restoreOverrideCursor();
    m_Busy = false;
    return success;
}

zik::FilePath AutoSaver::BaseName(IAutoSaveDocument &document, bool createFolder) const
{
    const zik::FilePath path = document.PathName();
    // The full path stays, extension included: "tune.it" leads to
    // "tune.it.AutoSave.20261219.161400.it".
    if (m_Settings.m_AutoSaveUseOriginalPath.Get() && !path.empty())
        return path;
    // A title may hold characters a file name cannot.
    const zik::FilePath title(zik::ReplaceInvalidFilenameChars(document.Title()));
    if (!m_Settings.m_AutoSaveUseOriginalPath.Get())
        return m_Settings.m_AutoSaveFolder.GetDefault().WithTrailingSeparator() + title;
    const zik::FilePath folder = m_Paths.m_ConfigFolder + zik::FilePath(u"Autosave/");
    if (createFolder)
    {
        // A folder that cannot be made makes the save fail, which tells the user.
        std::error_code error;
        std::filesystem::create_directories(folder.ToStdPath(), error);
    }
    return folder + title;
}

zik::FilePath AutoSaver::BuildFileName(IAutoSaveDocument &document) const
{
    const std::tm local = m_Clocks.localTime();
    char stamp[32] = {};
    // Year first and fixed width make alphabetical order the order of time, which CleanupBackups
    // relies on.
    std::strftime(stamp, sizeof(stamp), "%Y%m%d.%H%M%S.", &local);
    const MODTYPE type = document.Song().ChooseSaveFormat();
    const char *extension = ModSpecs::ForType(type).extension;
    return BaseName(document, true) + zik::FilePath(kBackupTag + zik::ToWide(zik::Charset::ASCII, stamp) +
                                                    zik::ToWide(zik::Charset::UTF8, extension ? extension : ""));
}

void AutoSaver::NoteLatestBackups(const std::vector<IAutoSaveDocument *> &documents)
{
    // Closed documents drop out; the crash handler names what is left when it cannot rescue the songs.
    std::map<IAutoSaveDocument *, zik::FilePath> open;
    std::vector<zik::FilePath> files;
    for (IAutoSaveDocument *document : documents)
    {
        const auto latest = m_Latest.find(document);
        if (latest == m_Latest.end())
            continue;
        files.push_back(latest->second);
        open.insert(*latest);
    }
    m_Latest = std::move(open);
    ExceptionHandler::NoteLatestAutosaves(files);
}

bool AutoSaver::SaveBackup(IAutoSaveDocument &document)
{
    const zik::FilePath fileName = BuildFileName(document);
    // CheckTimer reads this after a successful return.
    m_LastFileName = fileName;
    CSoundFile &song = document.Song();
    ScopedSilentLog silent(song);
    // The same choice as in BuildFileName, so the contents match the extension.
    const MODTYPE type = song.ChooseSaveFormat();
    try
    {
        return WriteFileReplacing(fileName, zik::FlushMode::None,
                                  [&](std::ostream &out) { return WriteSong(song, type, out, fileName); });
    }
    catch (const std::exception &)
    {
        // An exception counts as an ordinary failure, so CheckTimer has one case to handle; the
        // song's own log is restored on this path too.
        return false;
    }
}

void AutoSaver::CleanupBackups(IAutoSaveDocument &document) const
{
    // Looking for old backups must not create a folder.
    const zik::FilePath base = BaseName(document, false);
    const zik::FilePath folder = base.FolderPart();
    const zik::ustring prefix = base.NamePart().ToWide() + kBackupTag;
    std::vector<zik::ustring> names;
    std::error_code error;
    // With the error code, a missing or unreadable folder ends the loop instead of throwing.
    for (std::filesystem::directory_iterator it(folder.ToStdPath(), error), end; !error && it != end;
         it.increment(error))
    {
        // Separate from the loop's error, so one entry that cannot be queried does not end the
        // scan.
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        const zik::ustring name = zik::FilePath::FromStdPath(it->path().filename()).ToWide();
        if (name.starts_with(prefix) && IsBackupTail(std::u16string_view(name).substr(prefix.size())))
            names.push_back(name);
    }
    // The names differ only in their fixed-width timestamps (and extensions): sorted, the oldest come first.
    std::sort(names.begin(), names.end());
    const std::size_t keep = m_Settings.m_AutoSaveHistoryDepth.Get();
    // The comparison prevents unsigned wrap: 5 names with 3 to keep remove the first 2, while 2
    // names remove none.
    const std::size_t remove = names.size() > keep ? names.size() - keep : 0;
    for (std::size_t i = 0; i < remove; i++)
    {
        // A file that cannot be deleted is passed over and found again by a later pruning.
        std::error_code removeError;
        std::filesystem::remove((folder + zik::FilePath(names[i])).ToStdPath(), removeError);
    }
}

std::vector<IAutoSaveDocument *> AutoSaveOpenDocuments()
{
    // Owns the adapters behind the raw pointers returned; the clear below invalidates those from
    // the previous call, even when no document system is running.
    static std::vector<std::unique_ptr<ModDocAutoSave>> adapters;
    adapters.clear();
    std::vector<IAutoSaveDocument *> documents;
    if (!DocumentSystem::IsStarted())
        return documents;
    for (CModDoc *doc : DocumentSystem::Template().Documents())
    {
        adapters.push_back(std::make_unique<ModDocAutoSave>(*doc));
        documents.push_back(adapters.back().get());
    }
    return documents;
}

AutoSaveTimer::AutoSaveTimer(AppSettings &settings, const ConfigPaths &paths, std::function<void()> onFailure)
    : m_Settings(settings), m_Saver(settings, paths, AutoSaveOpenDocuments), m_OnFailure(std::move(onFailure)),
      m_Timer(std::make_unique<QTimer>())
{
    QObject::connect(m_Timer.get(), &QTimer::timeout,
                     [this]
                     {
                         // The callback is tested last, so backups run even when none was given.
                         if (m_Settings.m_AutoSaveEnabled.Get() &&
                             !m_Saver.CheckTimer(AutoSaver::Clocks::System().tick()) && m_OnFailure)
                             m_OnFailure();
                     });
    // This is only the polling rate; CheckTimer decides when a backup is due.
    m_Timer->start(200);
}

// Defined here because the header only forward-declares QTimer, and unique_ptr needs the complete
// type to delete it.
AutoSaveTimer::~AutoSaveTimer() = default;
