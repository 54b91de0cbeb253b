// Timed backups: names, when they are due, pruning, failures, and backups that load back as the song saved.

#include "zikdesk/app/AutoSaver.h"

#include "common/FileStreams.h"
#include "soundlib/Sndfile.h"
#include "tests/zikdesk/app/AppFolderFixture.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace
{

namespace fs = std::filesystem;

// A document reduced to what a backup needs: an IT song with one pattern and an order list that
// plays it, so that the file written can be loaded again.
struct FakeDocument final : IAutoSaveDocument
{
    FakeDocument(zik::FilePath path_, zik::ustring title_) : path(std::move(path_)), title(std::move(title_))
    {
        song = std::make_unique<CSoundFile>();
        song->InitializeForType(MOD_TYPE_IT);
        song->m_NumChannels = 4;
        song->m_Patterns.CreateAt(0, 64);
        song->m_Sequences().assign({0});
    }
    // Reading the flag also clears it, so one Change() is good for one backup and a later run
    // finds nothing to write.
    bool TakeChangedSinceBackup() override { return std::exchange(changed, false); }
    zik::FilePath PathName() const override { return path; }
    zik::ustring Title() const override { return title; }
    CSoundFile &Song() override { return *song; }
    void Change(const std::string &name)
    {
        song->m_SongName = name;
        changed = true;
    }

    zik::FilePath path;
    zik::ustring title;
    std::unique_ptr<CSoundFile> song;
    bool changed = false;
};

// std::tm counts years from 1900 and months from 0: 2026 and 12 are stored as 126 and 11. The
// remaining fields stay zero.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

// Directory iteration has no defined order, so the names are sorted to compare with a fixed list.
// Subfolders are listed as well as files.
std::vector<std::string> Names(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Loads the file as a complete module and returns its song name. A file that does not load gives a
// marker text, so the comparison fails with a readable message.
std::string SongNameOf(const fs::path &file)
{
    zik::FileSource source(zik::FilePath::FromStdPath(file));
    CSoundFile song;
    if (!song.LoadFromFile(zik::MakeFileCursor(source), LoadFlags::Complete))
        return "<not a module>";
    return song.m_SongName;
}

class AutoSaverTest : public AppFolderFixture
{
protected:
    void SetUp() override
    {
        AppFolderFixture::SetUp();
        fs::create_directories(Songs());
    }
    fs::path Songs() const { return Folder() / "songs"; }
    zik::FilePath Song(const std::string &name) const { return PathOf("songs/" + name); }
    // The list of pointers is copied into the callback but the documents are not owned, so they
    // have to outlive the saver. Both clocks read the fixture's members at the moment of the call,
    // which lets a test move time by assigning to m_Tick or m_Now.
    std::unique_ptr<AutoSaver> Make(std::vector<IAutoSaveDocument *> documents)
    {
        AutoSaver::Clocks clocks;
        clocks.tick = [this] { return m_Tick; };
        clocks.localTime = [this] { return m_Now; };
        return std::make_unique<AutoSaver>(
            *m_Settings, m_Paths, [documents] { return documents; }, clocks);
    }
    fs::path AutosaveFolder() const { return m_Paths.m_ConfigFolder.ToStdPath() / "Autosave"; }

    std::uint32_t m_Tick = 0;
    // Backup names carry this time as 20261219.161400.
    std::tm m_Now = LocalTime(2026, 12, 19, 16, 14, 0);
    ScriptedUserInteraction m_Boxes;
};

} // namespace

TEST_F(AutoSaverTest, BackupNames)
{
    // The untitled document has an empty path, so its backup can take neither folder nor file name
    // from there and falls back to the Autosave folder and the title.
    FakeDocument file(Song("tune.it"), u"tune.it"), untitled({}, u"What: now?");
    const auto saver = Make({});
    EXPECT_EQ(saver->BuildFileName(file), Song("tune.it.AutoSave.20261219.161400.it"));
    const zik::FilePath backup = saver->BuildFileName(untitled);
    // Appending an empty component adds the trailing separator that FolderPart() keeps.
    EXPECT_EQ(backup.FolderPart().ToStdPath(), AutosaveFolder() / "");
    EXPECT_EQ(backup.NamePart().ToWide().find_first_of(u":?"), zik::ustring::npos) << backup.ToNative();

    // With the original path switched off, even a document that has a folder of its own is backed
    // up to the configured one.
    m_Settings->m_AutoSaveUseOriginalPath = false;
    m_Settings->m_AutoSaveFolder.SetDefault(PathOf("elsewhere/"), false);
    EXPECT_EQ(saver->BuildFileName(file), PathOf("elsewhere/tune.it.AutoSave.20261219.161400.it"));
}

TEST_F(AutoSaverTest, DueRunsWriteOnlyChangedDocuments)
{
    FakeDocument document(Song("song.it"), u"song.it");
    // An interval of 0 makes each check due, whatever the tick.
    m_Settings->m_AutoSaveIntervalMinutes = 0;
    const auto saver = Make({&document});
    // True means that nothing failed, not that something was written.
    EXPECT_TRUE(saver->CheckTimer(0));
    EXPECT_TRUE(Names(Songs()).empty()) << "nothing changed";
    document.Change("first");
    EXPECT_TRUE(saver->CheckTimer(1));
    EXPECT_EQ(Names(Songs()), std::vector<std::string>{"song.it.AutoSave.20261219.161400.it"});

    // The longest interval a millisecond tick holds stands for every longer one.
    m_Settings->m_AutoSaveIntervalMinutes = 17896;
    // The interval counts from the tick at which the saver is made, here 1000. The stored 17896
    // minutes act as 17895, so the backup is due at 1000 + 17895 * 60000 = 1073701000 and not one
    // millisecond sooner.
    m_Tick = 1000;
    const auto patient = Make({&document});
    document.Change("second");
    // A new second gives the second backup a name of its own, 161401. Under the same name it would
    // replace the first and the count would stay at 1.
    m_Now.tm_sec = 1;
    patient->CheckTimer(1000 + 17895u * 60000u - 1);
    EXPECT_EQ(Names(Songs()).size(), 1u) << "not due yet";
    patient->CheckTimer(1000 + 17895u * 60000u);
    EXPECT_EQ(Names(Songs()).size(), 2u);
}

TEST_F(AutoSaverTest, PruningKeepsTheNewestBackups)
{
    FakeDocument document(Song("tune.it"), u"tune.it");
    // Four real backups of tune.it, from 16:10 to 16:13, become five with the one written at
    // 16:14. The default depth keeps three, so 161000 and 161100 go. The tune.itx file belongs to
    // another document and stays in spite of its old date.
    for (const char *old : {"tune.it.AutoSave.20261219.161000.it", "tune.it.AutoSave.20261219.161100.it",
                            "tune.it.AutoSave.20261219.161200.it", "tune.it.AutoSave.20261219.161300.it",
                            "tune.itx.AutoSave.20200101.000000.it",
                            // The user's own files that only start like a backup are never pruned.
                            "tune.it.AutoSave.notes.txt", "tune.it.AutoSave.20200101.000000.it.keep",
                            "tune.it.AutoSave.2020010.0000000.it"})
        WriteFile("songs/" + std::string(old), "x");
    // A folder that shares the prefix must survive too.
    fs::create_directory(Songs() / "tune.it.AutoSave.folder");
    m_Settings->m_AutoSaveIntervalMinutes = 0;
    const auto saver = Make({&document});
    document.Change("newest");
    ASSERT_TRUE(saver->CheckTimer(0));
    const std::vector<std::string> expected = {
        "tune.it.AutoSave.2020010.0000000.it", "tune.it.AutoSave.20200101.000000.it.keep",
        "tune.it.AutoSave.20261219.161200.it", "tune.it.AutoSave.20261219.161300.it",
        "tune.it.AutoSave.20261219.161400.it", "tune.it.AutoSave.folder",
        "tune.it.AutoSave.notes.txt", "tune.itx.AutoSave.20200101.000000.it"};
    EXPECT_EQ(Names(Songs()), expected);

    // Of the eight entries left, three are backups. Depth 0 removes them along with the new 161430
    // file, which leaves the five that pruning never touches.
    m_Settings->m_AutoSaveHistoryDepth = 0;
    m_Now.tm_sec = 30;
    document.Change("gone again");
    ASSERT_TRUE(saver->CheckTimer(1));
    EXPECT_EQ(Names(Songs()).size(), 5u) << "with no history the backup just written goes too";

    // An untitled module with a title no file may carry is pruned under the same sanitised name it is saved as.
    FakeDocument untitled({}, u"a:b?c");
    m_Settings->m_AutoSaveHistoryDepth = 1;
    const auto other = Make({&untitled});
    for (int second = 0; second < 3; second++)
    {
        // Each pass gets a different second and so a different file name; the single file at the
        // end is therefore the work of pruning and not of overwriting.
        m_Now.tm_sec = second;
        untitled.Change("take");
        ASSERT_TRUE(other->CheckTimer(2 + second));
    }
    EXPECT_EQ(Names(AutosaveFolder()).size(), 1u);
}

TEST_F(AutoSaverTest, AFailingDocumentStillLetsTheOthersSave)
{
    // The folder missing/folder is never created, so writing this backup has to fail.
    FakeDocument broken(Song("missing/folder/tune.it"), u"tune.it"), fine(Song("fine.it"), u"fine.it");
    m_Settings->m_AutoSaveIntervalMinutes = 0;
    // The failing document comes first, so the backup of the second one shows that the run goes on
    // after a failure.
    const auto saver = Make({&broken, &fine});
    broken.Change("a");
    fine.Change("b");
    EXPECT_FALSE(saver->CheckTimer(0));
    EXPECT_EQ(m_Boxes.boxes.size(), 1u);
    EXPECT_NE(m_Boxes.boxes.front().text.find(u"Auto Save failed and has been disabled"), zik::ustring::npos);
    EXPECT_FALSE(m_Settings->m_AutoSaveEnabled.Get());
    // The default passed here is true, so false can only come from the stored value: the
    // switch-off has reached the settings container, not just the object.
    EXPECT_EQ(m_Conf->Read<bool>(u"AutoSave", u"Enabled", true), false);
    EXPECT_TRUE(fs::exists(Songs() / "fine.it.AutoSave.20261219.161400.it"));
    EXPECT_EQ(Names(Songs()).size(), 1u) << "no half-written backup is left behind";
}

TEST_F(AutoSaverTest, BackupsLoadBackAsTheSongsSaved)
{
    FakeDocument file(Song("tune.it"), u"tune.it"), untitled({}, u"Untitled");
    m_Settings->m_AutoSaveIntervalMinutes = 1;
    const auto saver = Make({&file, &untitled});
    for (int run = 1; run <= 4; run++)
    {
        file.Change("file " + std::to_string(run));
        untitled.Change("untitled " + std::to_string(run));
        m_Now.tm_min = 14 + run;
        // The saver was made at tick 0 with a one-minute interval, so each run falls exactly on
        // the next due time. The minute in m_Now moves along to keep the names apart.
        m_Tick = run * 60000u;
        ASSERT_TRUE(saver->CheckTimer(m_Tick));
    }
    for (const auto &[folder, prefix] :
         {std::pair{Songs(), std::string("file ")}, std::pair{AutosaveFolder(), std::string("untitled ")}})
    {
        std::vector<std::string> names = Names(folder);
        // Drops whatever else lies in the folder, so that only backups are counted.
        std::erase_if(names, [](const std::string &name) { return name.find(".AutoSave.") == std::string::npos; });
        ASSERT_EQ(names.size(), 3u) << folder;
        // Four runs at the default depth of three leave runs 2 to 4. The names sort by time, so
        // index 0 holds run 2, hence i + 2.
        for (std::size_t i = 0; i < names.size(); i++)
            EXPECT_EQ(SongNameOf(folder / names[i]), prefix + std::to_string(i + 2)) << names[i];
    }
}
