// The roads by which a song reaches a file and comes back, as a user takes them on the real main window: a copy
// leaves the song's own file lacking the edits, so closing still asks; a song named by a relative path on the
// command line is known by its full path to the recent list and the window layouts, from any folder.

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/views/ChildFrm.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace
{

using DocumentRoads = zik::test::MainWindowTest;

// The program's working folder for the length of a test: whatever it changes to, it is put back.
class WorkingFolder
{
public:
    WorkingFolder() : m_Old(std::filesystem::current_path()) {}
    ~WorkingFolder() { std::filesystem::current_path(m_Old); }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

private:
    std::filesystem::path m_Old;
};

// Types a note into the pattern view as a user does, recording switched on with Space when it is off.
void TypeANote(CViewPattern &view)
{
    view.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasFocus(); }));
    if (!view.IsEditingEnabled())
        QTest::keyClick(&view, Qt::Key_Space);
    ASSERT_TRUE(view.IsEditingEnabled());
    // A D where the song has a C.
    QTest::keyClick(&view, Qt::Key_W);
}

TEST_F(DocumentRoads, ACopyLeavesTheSongModifiedSoCloseStillAsks)
{
    const std::filesystem::path path = WriteSong("song.xm");
    CViewPattern *view = Open(path);
    ASSERT_NE(view, nullptr);
    QCoreApplication::processEvents();
    CModDoc *doc = ActiveDocument();
    TypeANote(*view);
    ASSERT_TRUE(doc->IsModified());
    const std::string original = Contents(path);

    FileDialogAnswer answer;
    const std::filesystem::path copy = Folder() / "copy.xm";
    answer.paths = {zik::FilePath::FromStdPath(copy).ToWide()};
    m_User.fileAnswers.push_back(answer);
    ASSERT_TRUE(Choose(43238));
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_NE(Contents(copy), original);
    EXPECT_EQ(Contents(path), original);
    EXPECT_EQ(doc->GetPathName(), zik::FilePath::FromStdPath(path));
    EXPECT_TRUE(doc->IsModified());
    QCoreApplication::processEvents();
    EXPECT_EQ(CChildFrame::GetActiveFrame()->windowTitle(), QStringLiteral("song.xm*"));
    EXPECT_EQ(m_Frame->windowTitle().count("song.xm"), 1) << m_Frame->windowTitle().toStdString();

    // Close asks about the song; Cancel keeps it, Yes writes the song's own file before it goes.
    m_User.boxes.clear();
    m_User.boxAnswers = {MessageBoxResult::Cancel};
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_EQ(m_User.boxes.size(), 1u);
    EXPECT_EQ(m_User.boxes[0].flags & 0xF, MessageBoxFlags::YesNoCancel);
    EXPECT_NE(m_User.boxes[0].text.find(u"Save changes to"), zik::ustring::npos);
    EXPECT_EQ(CChildFrame::GetFrameCount(), 1);
    m_User.boxAnswers = {MessageBoxResult::Yes};
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    EXPECT_EQ(CChildFrame::GetFrameCount(), 0);
    EXPECT_EQ(Contents(path), Contents(copy)) << "the song's file holds the edits the copy has";
}

TEST_F(DocumentRoads, ASongNamedByARelativePathIsKnownByItsFullPath)
{
    const std::filesystem::path path = WriteSong("tune.xm");
    const WorkingFolder keep;
    m_CommandLineFiles = {"tune.xm"};
    // "quaviro tune.xm" typed in the song's folder.
    Restart(true, [&] { std::filesystem::current_path(Folder()); });
    std::filesystem::current_path("/");
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    const zik::FilePath full = zik::FilePath::FromStdPath(path);
    EXPECT_EQ(doc->GetPathName(), full);
    const std::vector<zik::FilePath> &recent = App().GetSettings()->m_RecentFiles;
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front(), full);

    // Saved, the layout is stored under the full path, and the file's name points there.
    ASSERT_TRUE(Choose(MenuCommand::FileSave));
    const SongSettingsStore store = doc->Host().LayoutStore();
    ASSERT_NE(store.settings, nullptr);
    EXPECT_EQ(store.settings->Read<zik::FilePath>(u"WindowSettings", u"tune.xm", {}), full);
    EXPECT_FALSE(store.settings->Read<zik::ustring>(u"WindowSettings", full.ToWide(), {}).empty());

    // From another folder, the recent list still opens it.
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_EQ(CChildFrame::GetFrameCount(), 0);
    m_User.boxes.clear();
    ASSERT_TRUE(Choose(MenuCommand::RecentFileFirst));
    EXPECT_TRUE(m_User.boxes.empty()) << QString::fromStdU16String(m_User.boxes.front().text).toStdString();
    ASSERT_NE(ActiveDocument(), nullptr);
    EXPECT_EQ(ActiveDocument()->GetPathName(), full);
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front(), full);
}

} // namespace
