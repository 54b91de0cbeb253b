/*
 * Drives AppDocumentCommands against a recording fake of the open documents, scripted dialog
 * answers and a stub sound bank, with settings kept in a temporary folder. SetUp builds the chain
 * from paths to backend, settings container, settings and commands. The hooks handed to the
 * commands read the fixture's fields when called, so a test sets an answer, runs a command, then
 * checks what the fake recorded or what the settings now hold. Records add up over a whole test,
 * which is why some steps clear them first.
 */
#include "zikdesk/app/DocumentCommands.h"

#include "tests/common/FileTestFolder.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

// Stands in for the application's documents: each request is stored in call order and nothing is
// really opened or closed, so closing a serial doesn't take it out of `open`.
struct FakeDocuments : IAppDocuments
{
    std::vector<MODTYPE> created;
    std::vector<zik::FilePath> templates, opened;
    std::vector<std::uint32_t> open{1, 2, 3}, closed;
    // Empty means that no document is active, which makes a new document fall back on the default
    // type.
    std::optional<MODTYPE> active;
    // When false, OpenFromTemplate still records the path but reports failure, so a test can see
    // every template that was tried.
    bool templatesOpen = true;
    bool OpenDocumentFile(const zik::FilePath &path) override
    {
        opened.push_back(path);
        return true;
    }
    bool NewDocument(MODTYPE type) override
    {
        created.push_back(type);
        return true;
    }
    bool OpenFromTemplate(const zik::FilePath &path) override
    {
        templates.push_back(path);
        return templatesOpen;
    }
    std::optional<MODTYPE> ActiveDocumentSaveType() const override { return active; }
    std::vector<std::uint32_t> OpenDocuments() const override { return open; }
    void CloseDocument(std::uint32_t serial) override { closed.push_back(serial); }
};

struct Bank : ISoundBank
{
    explicit Bank(zik::FilePath p) : path(std::move(p)) {}
    zik::FilePath path;
    const zik::FilePath &GetFileName() const override { return path; }
};

class DocumentCommandsTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        const char *state = std::getenv("XDG_STATE_HOME");
        // An optional keeps an unset variable apart from an empty one, so that TearDown can unset
        // it or put the old text back.
        m_OldState = state ? std::optional<std::string>(state) : std::nullopt;
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        m_Paths.SetupPaths(false, {zik::FilePath::FromStdPath(Folder() / "app/"),
                                   zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt});
        m_Paths.MigrateOldConfig();
        // The container takes a raw pointer to this backend and is itself passed on to the
        // settings, so the three are built in this order.
        m_Backend = std::make_unique<IniFileSettingsBackend>(m_Paths.m_SettingsFile);
        m_Conf = std::make_unique<SettingsContainer>(m_Backend.get());
        m_Settings = std::make_unique<AppSettings>(*m_Conf, m_Paths, m_Macros);
        DocumentCommandHooks hooks;
        // An empty m_DialogAnswer, its initial state, acts as the user cancelling. The filters and
        // folder are kept so that a test can check what the dialog was offered.
        hooks.openDialog = [this](const QStringList &filters, int &index, const zik::FilePath &folder) {
            m_DialogFilters = filters;
            m_DialogFolder = folder;
            index = 3;
            return m_DialogAnswer;
        };
        hooks.closeDialog = [this] { return m_CloseDialogAnswer; };
        hooks.mainWindowActive = [] { return true; };
        hooks.rebuildRecentFilesMenu = [this] { ++m_MenuRebuilds; };
        SoundBankLoader banks;
        // Goes by the name alone and minds case, so the bank paths in the tests need not exist on
        // disk.
        banks.isSoundBankFile = [](const zik::FilePath &path) { return path.ToWide().ends_with(u".dls"); };
        banks.open = [this](const zik::FilePath &path) {
            ++m_BanksLoaded;
            return std::make_unique<Bank>(path);
        };
        m_Commands = std::make_unique<AppDocumentCommands>(*m_Settings, m_Paths, m_Documents, hooks, banks);
    }
    // Destroys in the reverse order of SetUp, users before what they were built on, and restores
    // the environment before the base class cleans up.
    void TearDown() override
    {
        m_Commands.reset();
        m_Settings.reset();
        m_Conf.reset();
        if (m_OldState)
            ::setenv("XDG_STATE_HOME", m_OldState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        FileTestFolder::TearDown();
    }
    void Touch(const zik::FilePath &path)
    {
        std::filesystem::create_directories(path.ToStdPath().parent_path());
        std::ofstream(path.ToStdPath()) << "IMPM";
    }

    ConfigPaths m_Paths;
    MacroConfiguration m_Macros;
    std::unique_ptr<IniFileSettingsBackend> m_Backend;
    std::unique_ptr<SettingsContainer> m_Conf;
    std::unique_ptr<AppSettings> m_Settings;
    FakeDocuments m_Documents;
    std::unique_ptr<AppDocumentCommands> m_Commands;
    std::optional<OpenDialogResult> m_DialogAnswer;
    QStringList m_DialogFilters;
    zik::FilePath m_DialogFolder;
    bool m_CloseDialogAnswer = false;
    int m_MenuRebuilds = 0;
    int m_BanksLoaded = 0;
    std::optional<std::string> m_OldState;
};

TEST_F(DocumentCommandsTest, NewDocumentsFollowTheDefaultAction)
{
    m_Settings->m_DefaultModType = ModTypeSetting{MOD_TYPE_XM};
    m_Settings->m_DefaultNewFileAction = 1;
    EXPECT_TRUE(m_Commands->NewDocument());
    m_Documents.active = MOD_TYPE_S3M;
    EXPECT_TRUE(m_Commands->NewDocument());
    // An explicit type wins over the active document's, here MOD while S3M is active.
    EXPECT_TRUE(m_Commands->NewDocument(MOD_TYPE_MOD));
    EXPECT_EQ(m_Documents.created, (std::vector<MODTYPE>{MOD_TYPE_XM, MOD_TYPE_S3M, MOD_TYPE_MOD}))
        << "no active document: the default type; then the active one's";

    // The template: the configuration folder's copy before the installed one; none that opens, an empty song.
    m_Documents.created.clear();
    m_Settings->m_DefaultNewFileAction = 2;
    m_Settings->m_DefaultTemplate = zik::FilePath(u"mine.it");
    const zik::FilePath user = m_Paths.m_ConfigFolder + zik::FilePath(u"TemplateModules/mine.it");
    const zik::FilePath installed = m_Paths.m_InstallFolder + zik::FilePath(u"TemplateModules/mine.it");
    Touch(user);
    Touch(installed);
    EXPECT_TRUE(m_Commands->NewDocument());
    EXPECT_EQ(m_Documents.templates, std::vector<zik::FilePath>{user});
    EXPECT_TRUE(m_Documents.created.empty());
    m_Documents.templates.clear();
    m_Documents.templatesOpen = false;
    // Both templates fail now, so both are tried in order before an empty song is made. It is XM
    // although S3M is still the active type: this fallback takes the default type.
    EXPECT_TRUE(m_Commands->NewDocument());
    EXPECT_EQ(m_Documents.templates, (std::vector<zik::FilePath>{user, installed}));
    EXPECT_EQ(m_Documents.created, std::vector<MODTYPE>{MOD_TYPE_XM});
}

TEST_F(DocumentCommandsTest, OpenRemembersTheFolderAndTheFilter)
{
    m_Commands->OnFileOpen();
    EXPECT_TRUE(m_Documents.opened.empty()) << "cancelled";
    ASSERT_FALSE(m_DialogFilters.isEmpty());
    EXPECT_TRUE(m_DialogFilters[0].startsWith("All Modules (*.")) << m_DialogFilters[0].toStdString();
    EXPECT_TRUE(m_DialogFilters[0].endsWith(" mod.*)"));
    EXPECT_TRUE(m_DialogFilters.contains("Impulse Tracker Modules (*.it *.itz)"));
    EXPECT_TRUE(m_DialogFilters.contains("All Files (*.*)"));
    m_DialogAnswer = OpenDialogResult{{u"/songs/a.it", u"/songs/b.xm"}, u"/songs/"};
    m_Commands->OnFileOpen();
    EXPECT_EQ(m_Documents.opened, (std::vector<zik::FilePath>{u"/songs/a.it", u"/songs/b.xm"}));
    EXPECT_EQ(m_Settings->m_SongsFolder.GetWorking(), zik::FilePath(u"/songs/"));
    // The third call is there for the folder it passes to the dialog, which is now the one the
    // second call stored.
    m_Commands->OnFileOpen();
    EXPECT_EQ(m_DialogFolder, zik::FilePath(u"/songs/"));
}

TEST_F(DocumentCommandsTest, CloseAllAsksTheCloseDialogFirst)
{
    m_CloseDialogAnswer = false;
    m_Commands->OnFileCloseAll();
    EXPECT_TRUE(m_Documents.closed.empty());
    m_CloseDialogAnswer = true;
    m_Commands->OnFileCloseAll();
    EXPECT_EQ(m_Documents.closed, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(DocumentCommandsTest, TheRecentListMovesRepeatsToTheFrontAndStaysBounded)
{
    m_Settings->m_RecentFiles.clear();
    m_Settings->m_MRUListLength = 3;
    // With room for three, the list goes a; b a; c b a; a c b; d a c; D d a. The second /a.it
    // moves to the front instead of being added twice, and /d.it then pushes out /b.it.
    for (const char16_t *p : {u"/a.it", u"/b.it", u"/c.it", u"/a.it", u"/d.it", u"/D.it"})
        m_Commands->AddToRecentFileList(p);
    EXPECT_EQ(m_Settings->m_RecentFiles, (std::vector<zik::FilePath>{u"/D.it", u"/d.it", u"/a.it"}))
        << "paths differing in case are different files";
    // One rebuild for each of the six additions, the repeated path included.
    EXPECT_EQ(m_MenuRebuilds, 6);
    m_Commands->RemoveFromRecentFiles(u"/d.it");
    EXPECT_EQ(m_Settings->m_RecentFiles, (std::vector<zik::FilePath>{u"/D.it", u"/a.it"}));
}

TEST_F(DocumentCommandsTest, ABankFileIsLoadedOnce)
{
    EXPECT_TRUE(m_Commands->AddSoundBank(u"/banks/gm.dls"));
    // The repeat still reports success, but the loader isn't called again.
    EXPECT_TRUE(m_Commands->AddSoundBank(u"/banks/gm.dls"));
    EXPECT_EQ(m_BanksLoaded, 1);
    EXPECT_FALSE(m_Commands->AddSoundBank(u"/banks/song.it"));
    EXPECT_FALSE(m_Commands->AddSoundBank(u""));
    EXPECT_EQ(m_Commands->SoundBanks().size(), 1u);
}

} // namespace
