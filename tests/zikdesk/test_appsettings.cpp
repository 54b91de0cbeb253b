/*
 * Runs the settings object over a real INI file in a temporary folder and checks both the values
 * it gives and the text it leaves on disk. A session puts a container over the file, builds the
 * settings object on top and flushes when it ends, so tests can close one session and open another
 * to see what survived. The config and state folders both lie in the temporary folder, which keeps
 * the user's own settings out of play. Other tests cover folder pairs, portable paths, default
 * values and the tuning files written at start.
 */
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ComponentManagerSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/midi/MidiInputPorts.h"

#include "common/Version.h"
#include "soundlib/model/Tuning.h"
#include "soundlib/model/TuningFile.h"
#include "tests/common/FileTestFolder.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace
{

// Gives a test its own application, config and state folders, so the first session opened without
// an INI file is a true first run.
class AppSettingsTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        // The base class has to run first, because Folder() is used right below.
        FileTestFolder::SetUp();
        const char *state = std::getenv("XDG_STATE_HOME");
        // Keeps an unset variable apart from an empty one, so TearDown can bring back either. The
        // text is copied now because the setenv below may make the pointer from getenv invalid.
        m_OldState = state ? std::optional<std::string>(state) : std::nullopt;
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        // With false the settings live in the config folder, here config/Quaviro. The test of
        // portable folders passes true instead.
        m_Paths.SetupPaths(false, {zik::FilePath::FromStdPath(Folder() / "app/"),
                                   zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt});
        m_Paths.MigrateOldConfig();
    }
    void TearDown() override
    {
        if (m_OldState)
            ::setenv("XDG_STATE_HOME", m_OldState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        FileTestFolder::TearDown();
    }

    std::filesystem::path Ini() const { return m_Paths.m_SettingsFile.ToStdPath(); }
    // Replaces the whole file. Binary mode keeps the \r\n line ends as given, and the temporary
    // stream closes at the end of the statement, so the text is on disk before a session opens.
    void WriteIni(const std::string &text) const { std::ofstream(Ini(), std::ios::binary) << text; }

    // The program's order: the container outlives the settings object and is flushed after it.
    struct Session
    {
        // The members are built in the order they are declared: the backend, the container that
        // points to it, then the settings object over the container.
        Session(const ConfigPaths &paths, MacroConfiguration &macros)
            : backend(paths.m_SettingsFile), conf(&backend),
              settings(std::make_unique<AppSettings>(conf, paths, macros))
        {
        }
        ~Session()
        {
            // Members are destroyed only after this body has run, which would be after Flush. The
            // explicit reset ends the settings object first, so anything it writes on its way out
            // is still flushed.
            settings.reset();
            conf.Flush();
        }
        IniFileSettingsBackend backend;
        SettingsContainer conf;
        std::unique_ptr<AppSettings> settings;
    };
    // The sessions of a test share paths and macros, but each has its own backend and container,
    // so a later session knows the stored values only from the file.
    std::unique_ptr<Session> Open() { return std::make_unique<Session>(m_Paths, m_Macros); }

    ConfigPaths m_Paths;
    MacroConfiguration m_Macros;
    std::optional<std::string> m_OldState;
};

TEST_F(AppSettingsTest, AFirstRunStampsOnlyTheVersionAndANewIdentifier)
{
    zik::UUID id;
    {
        auto session = Open();
        const AppSettings &s = *session->settings;
        EXPECT_TRUE(s.m_FirstRun);
        EXPECT_EQ(s.m_PreviousVersion, 0x01300005u);
        id = s.m_InstallGUID.Get();
        EXPECT_FALSE(id.IsNil());
        EXPECT_EQ(s.m_DefaultModType.Get().type, MOD_TYPE_IT);
        EXPECT_EQ(s.m_UpdateChannelReleaseURL.Get(), u"https://update.quaviro.invalid/check/$VERSION/$GUID");
        EXPECT_EQ(s.m_AutoSaveFolder.GetDefault(), zik::FilePath::FromStdPath(Folder() / "state/Quaviro/Autosave/"));
        EXPECT_EQ(s.m_TuningsFolder.GetDefault(), m_Paths.m_ConfigFolder + zik::FilePath(u"tunings/"));
        const std::string file = ReadFile(Ini());
        // The session is still open, so both keys were written without its closing flush.
        // Comparing the whole file also shows that reading the defaults above stored none of them.
        EXPECT_EQ(file,
                  "[Version]\r\nInstallGUID=" + zik::EncodeUTF8(zik::Guid::ToText(id)) + "\r\nVersion=1.30.00.05\r\n");
    }
    EXPECT_TRUE(std::filesystem::is_directory(Folder() / "config/Quaviro/Components/amd64"));

    auto again = Open();
    EXPECT_FALSE(again->settings->m_FirstRun);
    EXPECT_EQ(again->settings->m_PreviousVersion, 0x01300005u);
    EXPECT_EQ(again->settings->m_InstallGUID.Get(), id);
}

TEST_F(AppSettingsTest, StoredValuesAreRepairedWhereTheyCannotBeRight)
{
    {
        // Writing the preset through a container saves spelling out its text form here. The block
        // closes the container before the plain stream below appends to the same file.
        IniFileSettingsContainer conf(m_Paths.m_SettingsFile);
        EQPreset user2 = EQPreset::User1();
        user2.gains[1] = 40;
        user2.freqs[2] = 50;
        conf.Write<EQPreset>(u"Effects", u"EQ_User2", user2);
    }
    std::ofstream(Ini(), std::ios::binary | std::ios::app)
        << "[Version]\r\nVersion=1.30.00.05\r\n"
           "[Misc]\r\nMRUListLength=100\r\n"
           "[MIDI Settings]\r\nMidiImportTicks=17\r\nMidiImportPatLen=0\r\n"
           "[Sample Editor]\r\nDefaultResampler=9\r\nUndoBufferSize=0\r\n"
           "[Display]\r\nColor07=255\r\n"
           "[Sound Settings]\r\nResamplerWFIRCutoff=90\r\n"
           "[Chords]\r\nC-0=5\r\nC#0=" +
               std::to_string(5 | (1 << 6) | (0x3F << 12)) + "\r\n";
    auto session = Open();
    AppSettings &s = *session->settings;
    EXPECT_FALSE(s.m_FirstRun);
    // Bad values aren't all treated alike: 100 and 17 come down to 32 and 16, while a pattern
    // length of 0 becomes 128.
    EXPECT_EQ(s.m_MRUListLength.Get(), 32);
    EXPECT_EQ(s.m_MidiImportTicks.Get(), 16);
    EXPECT_EQ(s.m_MidiImportPatLen.Get(), 128u);
    EXPECT_EQ(s.m_SampleEditorDefaultResampler.Get(), 5);
    // An undo size of 0 is a valid choice and isn't replaced by a default.
    EXPECT_EQ(s.m_SampleUndoBufferSize.Get().sizeInBytes, 0u);
    EXPECT_EQ(s.m_Colors[7], 255u);
    // The file holds the cutoff in percent, so 90 becomes 0.9.
    EXPECT_DOUBLE_EQ(s.GetResamplerSettings().firCutoff, 0.9);
    EXPECT_EQ(s.m_EqUserPresets[1].gains[1], 16u);
    EXPECT_EQ(s.m_EqUserPresets[1].freqs[2], 600u);
    // The stored 5 fills only the key bits and leaves the three note fields at 0, so the stored
    // entry doesn't replace the default chord.
    EXPECT_EQ(s.m_Chords[0], AppSettings::DefaultChords()[0]) << "a bare key keeps a chord with notes";
    EXPECT_EQ(s.m_Chords[1].key, 5);
    // Above the six key bits come three fields of six bits. The first holds 1 and gives note 0,
    // the second holds 0x3F, which is -1 as a signed value, and gives -1, and the third holds 0
    // and gives NoNote. Storing 1 for note 0 keeps that note apart from an empty field.
    EXPECT_EQ(s.m_Chords[1].notes, (std::array<std::int8_t, 3>{0, -1, ChordRecord::NoNote}));
    // 13 is 12 + 1, the second semitone of octave 1.
    EXPECT_EQ(AppSettings::ChordKeyName(13), u"C#1");
    // The file is read while the session is still open, so the repaired values are written back
    // during loading and don't wait for the flush.
    const std::string file = ReadFile(Ini());
    EXPECT_NE(file.find("MRUListLength=32"), std::string::npos);
    EXPECT_NE(file.find("MidiImportTicks=16"), std::string::npos);
}

TEST_F(AppSettingsTest, RecentFilesSkipGapsAndSaveWritesExactlyTheList)
{
    WriteIni("[Misc]\r\nMRUListLength=3\r\n[Recent File List]\r\nFile0=/songs/a.it\r\nFile1=\r\nFile2=/songs/c.xm\r\n"
             "File7=/songs/stale.mod\r\n[Paths]\r\nKey_Config_File=keys.mkb\r\n");
    {
        auto session = Open();
        AppSettings &s = *session->settings;
        // A list length of 3 covers File0 to File2. The empty File1 is skipped without ending the
        // search, and File7 lies beyond the range.
        ASSERT_EQ(s.m_RecentFiles.size(), 2u);
        EXPECT_EQ(s.m_RecentFiles[1], zik::FilePath(u"/songs/c.xm"));
        s.m_RecentFiles.push_back(zik::FilePath(u"/songs/d.s3m"));
        s.m_Chords[2].notes = {-3, 5, ChordRecord::NoNote};
        s.SaveSettings();
    }
    // The block above has ended the session, so its flush is included in what is read here.
    const std::string file = ReadFile(Ini());
    // Saving closes the gap: a.it, c.xm and d.s3m become File0 to File2, so the new file takes the
    // number that c.xm had before.
    EXPECT_NE(file.find("File2=/songs/d.s3m"), std::string::npos);
    EXPECT_EQ(file.find("File3"), std::string::npos);
    EXPECT_EQ(file.find("stale"), std::string::npos);
    EXPECT_EQ(file.find("Key_Config_File"), std::string::npos);
    EXPECT_EQ(file.find("ZFF="), std::string::npos) << "macros as they were read are not written";
    EXPECT_EQ(file.find("WindowPlacement"), std::string::npos)
        << "no main window gave a placement: an empty record would overwrite the stored one";

    auto again = Open();
    EXPECT_EQ(again->settings->m_Chords[2].notes, (std::array<std::int8_t, 3>{-3, 5, ChordRecord::NoNote}));
    EXPECT_EQ(again->settings->m_RecentFiles.size(), 3u);
}

TEST_F(AppSettingsTest, MixerRecordsGoThroughTheirKeys)
{
    auto session = Open();
    AppSettings &s = *session->settings;
    MixerSettings mixer = s.GetMixerSettings();
    EXPECT_EQ(mixer.mixRate, 48000u);
    EXPECT_EQ(mixer.volumeRampDownMicroseconds, 952);
    mixer.mixRate = 44100;
    mixer.maxMixChannels = 64;
    // The record is a copy built from separate keys, so the changes above reach the settings only
    // through this call.
    s.SetMixerSettings(mixer);
    EXPECT_EQ(s.m_MixingRate.Get(), 44100u);
    EXPECT_EQ(s.GetMixerSettings().maxMixChannels, 64u);
    EXPECT_EQ(s.GetResamplerSettings().mode, 3u);
    EXPECT_EQ(s.GetResamplerSettings().firWindowType, 7);
    EXPECT_EQ(s.GetResamplerSettings().emulateAmiga, 2u);

    ComponentManagerSettings components(s, m_Paths.m_ConfigFolder);
    EXPECT_FALSE(components.LoadOnStartup());
    EXPECT_TRUE(components.KeepLoaded());
    EXPECT_FALSE(components.IsBlocked("MPG123"));
    // The key is Block followed by the component's name. It is written straight to the container,
    // and the existing components object has to see it, so the answer can't be one remembered from
    // the question above.
    s.GetContainer().Write<bool>(u"Components", u"BlockMPG123", true);
    EXPECT_TRUE(components.IsBlocked("MPG123"));
    EXPECT_EQ(components.GetPath(), m_Paths.m_ConfigFolder.ToWide() + u"Components/amd64/");
}

TEST_F(AppSettingsTest, TheMidiInputDeviceIsFoundAgainByName)
{
    struct Ports : IMidiInputPorts
    {
        std::vector<zik::ustring> names;
        std::uint32_t GetNumDevs() const override { return static_cast<std::uint32_t>(names.size()); }
        std::optional<zik::ustring> GetDevName(std::uint32_t i) const override
        {
            return i < names.size() ? std::optional(names[i]) : std::nullopt;
        }
    } ports;
    ports.names = {u"Port A", u"Port B", u"Port A"};
    // This installs a pointer to a local object for the whole program, so it has to be taken out
    // again before the test returns.
    SetMidiInputPorts(&ports);
    auto session = Open();
    AppSettings &s = *session->settings;
    s.SetMidiInputDevice(0);
    EXPECT_EQ(s.m_MidiDeviceName.Get(), u"Port A");
    // Each pair is the stored index and the index expected back. Devices 0 and 2 are both called
    // Port A, so either is kept when stored. Index 1 is Port B and moves to 0. Index 7 doesn't
    // exist and moves to 2, not to the first device of that name.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{2, 2}, {1, 0}, {0, 0}, {7, 2}};
    for (const auto &[stored, found] : cases)
    {
        s.m_MidiDevice = stored;
        EXPECT_EQ(s.GetMidiInputDevice(), found) << stored;
        // The search also writes the index it found back to the setting.
        EXPECT_EQ(s.m_MidiDevice.Get(), found);
    }
    // No name equals Port A any more, but the one with a blank at its end still counts and wins
    // over the stored index 0.
    ports.names = {u"Other", u"Other", u"Port A "};
    s.m_MidiDevice = 0u;
    EXPECT_EQ(s.GetMidiInputDevice(), 2u);
    SetMidiInputPorts(nullptr);
}

TEST(DirectoryPair, AssignsFoldersWithTheirSeparator)
{
    zik::FilePath target;
    // The last argument says that the path ends in a file name, which is cut off: /songs/a.it
    // leaves /songs/.
    EXPECT_TRUE(DirectoryPair::AssignDirectory(target, zik::FilePath(u"/songs/a.it"), true));
    EXPECT_EQ(target, zik::FilePath(u"/songs/"));
    // Without a file name the missing separator is added. The result is the folder already held,
    // so the call reports no change.
    EXPECT_FALSE(DirectoryPair::AssignDirectory(target, zik::FilePath(u"/songs"), false));
    EXPECT_EQ(target, zik::FilePath(u"/songs/"));

    DirectoryPair pair(zik::FilePath(u"/a/"));
    pair.SetWorking(zik::FilePath(u"/work/"), false);
    // A new default also moves the working folder, but only if it differs from the old default and
    // isn't empty. Here /a/ is unchanged and the empty path below only clears the default, so
    // /work/ stays until /b arrives.
    pair.SetDefault(zik::FilePath(u"/a/"), false);
    EXPECT_EQ(pair.GetWorking(), zik::FilePath(u"/work/")) << "an unchanged default leaves the working folder";
    pair.SetDefault(zik::FilePath(), false);
    EXPECT_TRUE(pair.GetDefault().empty());
    EXPECT_EQ(pair.GetWorking(), zik::FilePath(u"/work/"));
    pair.SetDefault(zik::FilePath(u"/b"), false);
    EXPECT_EQ(pair.GetWorking(), zik::FilePath(u"/b/"));
}

TEST_F(AppSettingsTest, PortableFoldersAreStoredRelativeToTheInstallation)
{
    ConfigPaths portable;
    portable.SetupPaths(true, {zik::FilePath::FromStdPath(Folder() / "app/"), std::nullopt, std::nullopt});
    const zik::FilePath songs = portable.m_InstallFolder + zik::FilePath(u"songs/");
    {
        // The nested blocks end the folder objects first, then the container and the backend, so
        // the file is read only after all of them are gone.
        IniFileSettingsBackend backend(portable.m_SettingsFile);
        SettingsContainer conf(&backend);
        {
            StoredDirectory folder(conf, u"Paths", u"Songs_Directory", zik::FilePath(), portable);
            // The folder lies below the installation folder, so it is stored as ./songs/ and still
            // fits after the whole installation has been moved.
            folder.SetDefault(songs, false);
        }
        {
            StoredDirectory outside(conf, u"Paths", u"Export_Directory", zik::FilePath(), portable);
            // A folder outside the installation has no such short form and keeps its full path.
            outside.SetDefault(zik::FilePath(u"/music/"), false);
        }
    }
    const std::string file = ReadFile(portable.m_SettingsFile.ToStdPath());
    EXPECT_NE(file.find("Songs_Directory=./songs/"), std::string::npos) << file;
    EXPECT_NE(file.find("Export_Directory=/music/"), std::string::npos) << file;
    // A fresh backend and container have to read the text from disk, which shows that ./songs/
    // turns back into the full path.
    IniFileSettingsBackend backend(portable.m_SettingsFile);
    SettingsContainer conf(&backend);
    StoredDirectory folder(conf, u"Paths", u"Songs_Directory", zik::FilePath(), portable);
    EXPECT_EQ(folder.GetDefault(), songs);
    EXPECT_EQ(folder.GetWorking(), songs);
}

TEST_F(AppSettingsTest, PrivateFoldersAreTheOwnersAlone)
{
    const zik::FilePath folder = AppSettings::DefaultAutoSaveFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(AppSettings::CreatePrivateFolder(folder));
    const auto perms = std::filesystem::status(folder.ToStdPath()).permissions();
    // The mask leaves just the permission bits of owner, group and others. owner_all is 0700, so
    // the other two have no rights at all.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST(AppSettingsDefaults, ArtistAndColours)
{
    const char *user = std::getenv("USERNAME");
    const std::optional<std::string> old = user ? std::optional<std::string>(user) : std::nullopt;
    ::setenv("USERNAME", "ada", 1);
    // USERNAME is asked first; USER, set below, counts only once USERNAME is gone.
    EXPECT_EQ(AppSettings::DefaultArtistName(), u"ada");
    ::unsetenv("USERNAME");
    ::setenv("USER", "bob", 1);
    EXPECT_EQ(AppSettings::DefaultArtistName(), u"bob");
    if (old)
        ::setenv("USERNAME", old->c_str(), 1);

    AppSettings::Colors colors{};
    AppSettings::DefaultColourScheme(colors);
    EXPECT_EQ(colors[0], 0xFFFFFFu);
    EXPECT_EQ(colors[31], 0x00FFFFu);
    const QColor face = QApplication::palette().color(QPalette::Button);
    // These colours hold red in the lowest byte and blue in the third, the reverse of Qt's QRgb,
    // so the expected value is put together by hand.
    EXPECT_EQ(colors[21], static_cast<std::uint32_t>(face.red() | face.green() << 8 | face.blue() << 16));
}

} // namespace

namespace
{

TEST_F(AppSettingsTest, TheTuningsFolderKeepsItsBuiltInTunings)
{
    const auto tunings = Folder() / "config/Quaviro/tunings";
    // The returned session is destroyed at the end of this statement. Building the settings object
    // is enough to create the folders and files.
    Open();
    EXPECT_TRUE(std::filesystem::is_directory(tunings / "Local"));
    EXPECT_TRUE(std::filesystem::is_regular_file(tunings / "Built-in/12TET.tun"));
    EXPECT_TRUE(std::filesystem::is_regular_file(tunings / "Built-in/12TET [[fs15 1.17.02.49]].tun"));

    // One built-in file is removed and the other overwritten. The next start has to bring back the
    // missing one and leave the changed one alone, even though its content is no tuning.
    std::filesystem::remove(tunings / "Built-in/12TET.tun");
    WriteFile("config/Quaviro/tunings/Built-in/12TET [[fs15 1.17.02.49]].tun", "mine");
    Open();
    EXPECT_TRUE(std::filesystem::is_regular_file(tunings / "Built-in/12TET.tun"));
    EXPECT_EQ(ReadFile(tunings / "Built-in/12TET [[fs15 1.17.02.49]].tun"), "mine");
}

TEST_F(AppSettingsTest, OldLocalTuningsAreExportedOnce)
{
    std::filesystem::create_directories(Folder() / "config/Quaviro/tunings");
    {
        TuningCollection collection;
        for (const char16_t *name : {u"A", u"B", u"C"})
            collection.AddTuning(Tuning::Create12TET(name));
        ASSERT_TRUE(SaveTuningCollectionFile(
            collection, u"local", zik::FilePath::FromStdPath(Folder() / "config/Quaviro/tunings/local_tunings.tc")));
    }
    // The upgrade goes by this version. Without the key the start would count as a first run.
    WriteIni("[Version]\r\nVersion=1.27.00.00\r\n");
    const auto local = Folder() / "config/Quaviro/tunings/Local";
    auto count = [&]
    {
        std::size_t n = 0;
        // The comparison adds 1 for each match. The folder has to exist, because
        // directory_iterator throws if it can't open it.
        for (const auto &entry : std::filesystem::directory_iterator(local))
            n += entry.path().extension() == ".tun";
        return n;
    };
    {
        auto session = Open();
        EXPECT_EQ(session->settings->m_LocalTunings->GetNumTunings(), 3u);
    }
    EXPECT_EQ(count(), 3u);
    for (const auto &entry : std::filesystem::directory_iterator(local))
        std::filesystem::remove(entry.path());
    // The old collection file is still in place, so only the raised version keeps this start from
    // exporting again. Otherwise tunings the user had deleted would return.
    Open();
    EXPECT_EQ(count(), 0u) << "the file now says 1.30.00.05";

    // A damaged collection gives what could be read, never a crash.
    std::string bytes = ReadFile(Folder() / "config/Quaviro/tunings/local_tunings.tc");
    std::ofstream(Folder() / "config/Quaviro/tunings/local_tunings.tc", std::ios::binary | std::ios::trunc)
        << bytes.substr(0, bytes.size() / 2);
    auto session = Open();
    // Where the cut falls decides how many tunings can still be read, so only the upper limit is
    // fixed.
    EXPECT_LE(session->settings->m_LocalTunings->GetNumTunings(), 3u);
}

} // namespace
