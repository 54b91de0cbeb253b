// A song begun from File > New from template, as a user begins one: it is untitled in its window, and its first
// Save asks for a name where songs are saved, never over or beside the template it came from.

#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/views/ChildFrm.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
using TemplateRoad = zik::test::MainWindowTest;

TEST_F(TemplateRoad, ASongFromATemplateIsUntitledAndItsSaveAsksWhereSongsGo)
{
    const std::filesystem::path song = WriteSong("Basic.it", SongShape{MOD_TYPE_IT, 8, true});
    const std::filesystem::path templates = App().GetPaths().m_ConfigFolder.ToStdPath() / "TemplateModules";
    Restart(true, [&] {
        std::filesystem::create_directories(templates);
        std::filesystem::copy_file(song, templates / "Basic.it");
    });
    const std::string original = Contents(templates / "Basic.it");
    ASSERT_TRUE(Choose(MenuCommand::TemplateFirst));
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->GetPathName().empty());
    QCoreApplication::processEvents();
    ASSERT_NE(CChildFrame::GetActiveFrame(), nullptr);
    const QString title = CChildFrame::GetActiveFrame()->windowTitle();
    EXPECT_FALSE(title.contains("Basic")) << title.toStdString();
    EXPECT_FALSE(m_Frame->windowTitle().contains("Basic")) << m_Frame->windowTitle().toStdString();

    FileDialogAnswer answer;
    const auto mine = Folder() / "mine.it";
    answer.paths = {zik::FilePath::FromStdPath(mine).ToWide()};
    m_User.fileAnswers.push_back(answer);
    ASSERT_TRUE(Choose(MenuCommand::FileSave));
    ASSERT_FALSE(m_User.fileRequests.empty());
    const FileDialogRequest &request = m_User.fileRequests.back();
    EXPECT_FALSE(request.load);
    const QString proposed = QString::fromStdU16String(request.fileName);
    const QString folder = QString::fromStdU16String(request.workingDirectory);
    const QString templateFolder = QString::fromStdString(templates.string());
    EXPECT_FALSE(proposed.contains("TemplateModules")) << proposed.toStdString();
    // No songs folder yet: the home folder, not wherever the last dialog was.
    EXPECT_FALSE(folder.isEmpty());
    EXPECT_FALSE(folder.startsWith(templateFolder)) << folder.toStdString();
    EXPECT_TRUE(std::filesystem::exists(mine));
    EXPECT_EQ(Contents(templates / "Basic.it"), original) << "the template is left as it was";
}

// Open Template > Browse... makes a song from the chosen file as the listed entries do: saving it asks for a name in
// the songs folder and leaves the template alone.
TEST_F(TemplateRoad, ATemplateChosenThroughBrowseGivesAnUntitledSong)
{
    const std::filesystem::path song = WriteSong("Basic.it", SongShape{MOD_TYPE_IT, 8, true});
    const std::filesystem::path templates = App().GetPaths().m_ConfigFolder.ToStdPath() / "TemplateModules";
    Restart(true, [&] {
        std::filesystem::create_directories(templates);
        std::filesystem::copy_file(song, templates / "Basic.it");
    });
    const std::string original = Contents(templates / "Basic.it");
    // A song opened from its folder makes that the songs folder.
    ASSERT_NE(Open(WriteSong("other.it", SongShape{MOD_TYPE_IT, 8, true})), nullptr);

    FileDialogAnswer browsed;
    browsed.paths = {zik::FilePath::FromStdPath(templates / "Basic.it").ToWide()};
    m_User.fileAnswers.push_back(browsed);
    m_User.fileRequests.clear();
    ASSERT_TRUE(Choose(MenuCommand::TemplateFirst + MenuCommand::ModuleListSize));
    ASSERT_EQ(m_User.fileRequests.size(), 1u);
    EXPECT_TRUE(QString::fromStdU16String(m_User.fileRequests[0].workingDirectory).contains("TemplateModules"));
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->GetPathName().empty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(CChildFrame::GetActiveFrame()->windowTitle().contains("Basic"))
        << CChildFrame::GetActiveFrame()->windowTitle().toStdString();

    FileDialogAnswer answer;
    const auto mine = Folder() / "mine.it";
    answer.paths = {zik::FilePath::FromStdPath(mine).ToWide()};
    m_User.fileAnswers.push_back(answer);
    ASSERT_TRUE(Choose(MenuCommand::FileSave));
    ASSERT_EQ(m_User.fileRequests.size(), 2u);
    const FileDialogRequest &request = m_User.fileRequests.back();
    EXPECT_FALSE(request.load);
    EXPECT_EQ(zik::FilePath(request.workingDirectory).WithoutTrailingSlash(),
              zik::FilePath::FromStdPath(Folder()).WithoutTrailingSlash());
    EXPECT_TRUE(std::filesystem::exists(mine));
    EXPECT_EQ(doc->GetPathName(), zik::FilePath::FromStdPath(mine));
    EXPECT_EQ(Contents(templates / "Basic.it"), original) << "the template is left as it was";
}
} // namespace
