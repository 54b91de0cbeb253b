// The application, its main frame and the real documents together: the commands of the menu reach the
// application and the document manager, opened files feed the recent-file menu, and boxes keep keys from
// starting commands.
#include "zikdesk/app/TrackApp.h"

#include "tests/common/FileTestFolder.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/about/AboutDialog.h"
#include "zikdesk/app/DocumentCommands.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/mainwnd/FrameDocumentHost.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/ViewsHost.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <fstream>

namespace
{

// The program's own parts, without the system check and with posted commands kept.
struct WiringParts : zik::test::QuietProgramParts
{
    std::vector<std::uint32_t> posted;
    void PostCommand(std::uint32_t command) override { posted.push_back(command); }
};

// Answers every box with OK and notes whether keys were kept from the input handler meanwhile.
struct BypassRecorder : IMessageBoxPresenter
{
    // One entry for each box shown, with -1 standing for no input handler at that moment.
    std::vector<int> bypassCounts;
    MessageBoxResult Show(const zik::ustring &, const zik::ustring &, std::uint32_t, QWidget *) override
    {
        // The count has to be read while the box is up, because the bypass is released again once
        // Show has returned.
        InputHandler *handler = InputHandler::Instance();
        bypassCounts.push_back(handler ? handler->BypassCount() : -1);
        return MessageBoxResult::OK;
    }
};

// Starts the whole application for a test, with its settings, state and runtime folders below the
// temporary folder, and shuts it down again afterwards. Tests work through m_Frame and m_App and
// find the boxes that were raised in m_Boxes.
class AppWiringTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        // Comes before the application starts, so a box raised during start is answered and
        // doesn't wait for a user.
        MessageReport::SetPresenter(&m_Boxes);
        // The old values are taken before the variables are changed below, and TearDown puts them
        // back.
        m_OldState = Env("XDG_STATE_HOME");
        m_OldRuntime = Env("XDG_RUNTIME_DIR");
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "run");
        ::setenv("XDG_RUNTIME_DIR", (Folder() / "run").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        m_Env = {zik::FilePath::FromStdPath(Folder() / "app/"),
                 zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt};
        auto parts = std::make_unique<WiringParts>();
        // The application takes over the parts, so this pointer is kept to reach them later. It is
        // good only while m_App lives.
        m_Parts = parts.get();
        m_App = std::make_unique<CTrackApp>(std::move(parts));
        const char *argv[] = {"quaviro"};
        // If this fails, the test body is skipped but TearDown still runs, so TearDown must cope
        // with a start that got only part of the way.
        ASSERT_TRUE(m_App->InitInstance(1, argv, m_Env));
        m_Frame = dynamic_cast<CMainFrame *>(m_App->MainWindow());
        ASSERT_NE(m_Frame, nullptr);
    }
    void TearDown() override
    {
        // m_App is still null if SetUp stopped before creating it.
        if (m_App)
            m_App->ExitInstance();
        // The application goes while the presenter is still installed, so a box raised on the way
        // out is answered too.
        m_App.reset();
        MessageReport::SetPresenter(nullptr);
        Restore("XDG_STATE_HOME", m_OldState);
        Restore("XDG_RUNTIME_DIR", m_OldRuntime);
        // The temporary folder goes last, since the application used files in it until the end.
        FileTestFolder::TearDown();
    }
    // A four-channel module with one empty pattern.
    std::filesystem::path WriteModule(const std::string &name)
    {
        // 1084 bytes are the header of a 31-sample module, and 64 rows of 4 channels with 4 bytes
        // each make the 1024 bytes of its pattern. The zeros also set each sample length to 0, so
        // no sample data has to follow.
        std::string song(1084 + 1024, '\0');
        // The song length, one position. The order list after it is all zeros, so that position
        // plays pattern 0.
        song[950] = 1;
        song[951] = 127;
        // The mark at offset 1080 tells a loader that this is a module with 31 samples and four
        // channels.
        song.replace(1080, 4, "M.K.");
        const auto path = Folder() / name;
        std::ofstream(path, std::ios::binary) << song;
        return path;
    }
    // Finds the entries by the command number in their data and not by their text, so the
    // placeholder of an empty list is found as well. The result is a snapshot and has to be
    // fetched again after the list has changed.
    std::vector<QAction *> RecentItems() const
    {
        std::vector<QAction *> items;
        for (QAction *action : m_Frame->GetFileMenu()->actions())
        {
            const std::uint32_t id = action->data().toUInt();
            if (id >= MenuCommand::RecentFileFirst && id <= MenuCommand::RecentFileLast)
                items.push_back(action);
        }
        return items;
    }
    // Counts only visible dialogs, so one that was closed but not yet deleted isn't included. It
    // looks at the real windows and doesn't rely on the dialog's own instance pointer.
    static std::size_t OpenAboutDialogs()
    {
        std::size_t count = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            count += (dynamic_cast<CAboutDlg *>(widget) != nullptr && widget->isVisible()) ? 1 : 0;
        return count;
    }

    BypassRecorder m_Boxes;
    ConfigPaths::Environment m_Env;
    std::optional<std::string> m_OldState, m_OldRuntime;
    WiringParts *m_Parts = nullptr;
    std::unique_ptr<CTrackApp> m_App;
    CMainFrame *m_Frame = nullptr;
};

TEST_F(AppWiringTest, TheFrameServesTheDocumentWindowsAndTheApplicationTakesItsCommands)
{
    ASSERT_NE(ViewsHost::MainFrame(), nullptr);
    EXPECT_EQ(ViewsHost::Settings(), m_App->GetSettings());

    CommandRouter &router = m_Frame->GetRouter();
    // FileCloseAll is asked both before and after documents exist, because its enabled state has
    // to follow the number of documents.
    EXPECT_FALSE(router.Query(MenuCommand::FileCloseAll).enabled) << "nothing to close";
    EXPECT_TRUE(router.Query(MenuCommand::FileNew).enabled);

    // Each New item makes an empty song of its type in a window of its own.
    const std::pair<std::uint32_t, MODTYPE> news[] = {{32771, MOD_TYPE_MOD}, {32773, MOD_TYPE_S3M},
                                                      {43152, MOD_TYPE_NATIVE}};
    for (const auto &[command, type] : news)
    {
        ASSERT_TRUE(router.Execute(command));
        const std::vector<CModDoc *> documents = DocumentSystem::Template().Documents();
        // back() on an empty list is undefined, so the test stops here if no document was made.
        ASSERT_FALSE(documents.empty());
        EXPECT_EQ(documents.back()->GetSoundFile().GetType(), type) << command;
    }
    EXPECT_EQ(CChildFrame::GetFrameCount(), 3);
    EXPECT_TRUE(router.Query(MenuCommand::FileCloseAll).enabled);

    // The plain New command follows [Misc] "DefaultModType".
    m_App->GetSettings()->m_DefaultModType = ModTypeSetting{MOD_TYPE_XM};
    // The default type was changed through the live settings just above, so the command must read
    // it when it runs and not at start.
    ASSERT_TRUE(router.Execute(MenuCommand::FileNew));
    EXPECT_EQ(DocumentSystem::Template().Documents().back()->GetSoundFile().GetType(), MOD_TYPE_XM);

    // About opens one box however often it is asked for.
    EXPECT_EQ(OpenAboutDialogs(), 0u);
    ASSERT_TRUE(router.Execute(MenuCommand::About));
    ASSERT_TRUE(router.Execute(MenuCommand::About));
    EXPECT_EQ(OpenAboutDialogs(), 1u);
    ASSERT_NE(CAboutDlg::Instance(), nullptr);
    // Deleting the dialog directly removes it at once, before TearDown ends the application.
    delete CAboutDlg::Instance();
}

TEST_F(AppWiringTest, OpenedFilesFeedTheRecentFileMenuWhichOpensThemAgain)
{
    // The menu keeps one placeholder item while the list is empty, which marks the place where the
    // files will appear.
    ASSERT_EQ(RecentItems().size(), 1u);
    EXPECT_EQ(RecentItems()[0]->text(), QString("Recent File"));
    // The enabled state is brought up to date when the menu is about to open. The test never opens
    // it, so it sends the signal itself.
    emit m_Frame->GetFileMenu()->aboutToShow();
    EXPECT_FALSE(RecentItems()[0]->isEnabled()) << "an empty list";

    const auto first = WriteModule("first.mod");
    // The ampersand in the name is there for the escaping check further down.
    const auto second = WriteModule("second & more.mod");
    ASSERT_TRUE(DocumentSystem::OpenFile(zik::FilePath::FromStdPath(first).ToWide()));
    ASSERT_TRUE(DocumentSystem::OpenFile(zik::FilePath::FromStdPath(second).ToWide()));
    // A reference to the live list and not a copy, so it follows later changes.
    const std::vector<zik::FilePath> &recent = m_App->GetSettings()->m_RecentFiles;
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0], zik::FilePath::FromStdPath(second)) << "the latest first";

    const std::vector<QAction *> items = RecentItems();
    ASSERT_EQ(items.size(), 2u);
    const zik::ustring songs = m_App->GetSettings()->m_SongsFolder.GetWorking().ToWide();
    EXPECT_EQ(items[0]->text(), CMainFrame::RecentFileMenuText(0, recent[0].ToWide(), songs));
    // Qt takes a single & as the mark of a shortcut key, so one in a file name has to be doubled
    // to be shown.
    EXPECT_TRUE(items[0]->text().contains("&&")) << items[0]->text().toStdString();
    // The item's command number minus RecentFileFirst is the place in the list, which is how the
    // command finds its file.
    EXPECT_EQ(items[1]->data().toUInt(), MenuCommand::RecentFileFirst + 1);

    // Close All without the close dialog, then the second item opens the first file again, which moves it up.
    m_App->GetSettings()->m_PatternSetup = m_App->GetSettings()->m_PatternSetup.Get() | AppDocumentCommands::NoCloseDialogBit;
    m_Frame->activateWindow();
    QApplication::setActiveWindow(m_Frame);
    ASSERT_TRUE(m_Frame->GetRouter().Execute(MenuCommand::FileCloseAll));
    EXPECT_EQ(DocumentSystem::Template().DocumentCount(), 0u);
    // The second file was opened last and stands at 0, so number 1 is the first file.
    ASSERT_TRUE(m_Frame->GetRouter().Execute(MenuCommand::RecentFileFirst + 1));
    ASSERT_EQ(DocumentSystem::Template().DocumentCount(), 1u);
    EXPECT_EQ(DocumentSystem::Template().Documents()[0]->GetPathName(), zik::FilePath::FromStdPath(first));
    // The reopened file moves to the front, so the item that opened it now stands for the other
    // file.
    EXPECT_EQ(m_App->GetSettings()->m_RecentFiles.front(), zik::FilePath::FromStdPath(first));
}

TEST(RecentFileMenuText, NumbersShortensAndEscapes)
{
    // The label is the index plus 1 with the shortcut on its last digit: index 0 gives &1, 8 gives
    // &9 and 9 gives 1&0, so the tenth entry uses the 0 key. From index 10 on there is no
    // shortcut, because all ten digits are taken.
    const struct
    {
        std::size_t index;
        // A path in the songs folder loses that folder, whatever the case of its letters. Other
        // long paths keep their root, the first folder and the file name, with ... for the rest. A
        // long path with just one folder has nothing to leave out and stays whole.
        const char16_t *path;
        const char16_t *songs;
        const char *text;
    } cases[] = {
        {0, u"/music/songs/a.it", u"/music/songs/", "&1 a.it"},
        {0, u"/MUSIC/Songs/a.it", u"/music/songs/", "&1 a.it"},
        {8, u"/a/b.it", u"", "&9 /a/b.it"},
        {9, u"/a/b.it", u"", "1&0 /a/b.it"},
        {10, u"/a/b.it", u"", "11 /a/b.it"},
        {1, u"C:\\a\\b\\c\\verylongfoldername\\song.it", u"", "&2 C:\\a\\...\\song.it"},
        {1, u"/home/someone/longfoldername/song.it", u"", "&2 /home/.../song.it"},
        {2, u"/short/r&b.it", u"", "&3 /short/r&&b.it"},
        {3, u"/only/twoseparatorsbutverylongindeed.it", u"", "&4 /only/twoseparatorsbutverylongindeed.it"},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(CMainFrame::RecentFileMenuText(c.index, c.path, c.songs), QString::fromUtf8(c.text))
            << QString::fromStdU16String(c.path).toStdString();
    }
}

TEST_F(AppWiringTest, BoxesKeepKeysFromStartingCommands)
{
    ASSERT_NE(InputHandler::Instance(), nullptr);
    MessageReport::Notification(u"A box");
    ASSERT_EQ(m_Boxes.bypassCounts.size(), 1u);
    // The bypass is counted: it is 1 while the box is up and back at 0 afterwards. A count lets
    // nested boxes hold it together.
    EXPECT_EQ(m_Boxes.bypassCounts[0], 1);
    EXPECT_EQ(InputHandler::Instance()->BypassCount(), 0);

    // A document's own questions go through its host, which holds the same bypass.
    IDocumentHost &host = IDocumentHost::Current();
    // The cast turns the object's address into that of its interface part, so both sides are
    // compared as the same type.
    EXPECT_EQ(&host, static_cast<IDocumentHost *>(&FrameDocumentHost::Instance()));
    // Each Begin needs its End, otherwise the count stays above 0 and keys no longer start
    // commands.
    host.BeginInputBypass();
    EXPECT_EQ(InputHandler::Instance()->BypassCount(), 1);
    host.EndInputBypass();
    EXPECT_EQ(InputHandler::Instance()->BypassCount(), 0);
}

TEST_F(AppWiringTest, KeyCommandsReachTheActiveDocumentWindowsView)
{
    // Without a document window there is no view to take keys, and the host says so with null. The
    // same question is asked again once a window exists.
    EXPECT_EQ(FrameDocumentHost::Instance().GetActiveViewKeyTarget(), nullptr);
    ASSERT_TRUE(m_Frame->GetRouter().Execute(32774));
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_NE(child, nullptr);
    // The host and the active child window have to agree on the document, or a key command would
    // change a song other than the one in front.
    EXPECT_EQ(FrameDocumentHost::Instance().ActiveModDoc(), child->GetDocument().GetModDoc());
    EXPECT_NE(FrameDocumentHost::Instance().GetActiveViewKeyTarget(), nullptr);
}

} // namespace
