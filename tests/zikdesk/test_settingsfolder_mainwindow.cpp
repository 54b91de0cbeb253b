// The settings folder as the running program meets it: its file dialogs delete nothing, and a folder that went
// meanwhile is made again by the next write of the settings, which keeps what the user set; where it cannot be
// made, the user is told which folder it is.

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/UserInteraction.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/mainwnd/MainFrm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

using SettingsFolderRoad = zik::test::MainWindowTest;

// Removes the folder as another program would, while this one may still be writing into it.
void RemoveFolder(const std::filesystem::path &folder)
{
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            std::error_code error;
            std::filesystem::remove_all(folder, error);
            return !error;
        }));
}

TEST_F(SettingsFolderRoad, ADeletedSettingsFolderIsMadeAgainWithTheSettingsInIt)
{
    const std::filesystem::path song = WriteSong("song.xm");
    ASSERT_NE(Open(song), nullptr);
    // Set in an earlier run, unchanged in this one.
    App().GetSettings()->m_MRUListLength = 7;
    Restart();
    ASSERT_EQ(App().GetSettings()->m_MRUListLength.Get(), 7);

    const std::filesystem::path config = App().GetPaths().m_ConfigFolder.WithoutTrailingSlash().ToStdPath();
    RemoveFolder(config);
    m_User.boxes.clear();
    Restart();
    EXPECT_TRUE(m_User.boxes.empty()) << QString::fromStdU16String(m_User.boxes.front().text).toStdString();
    EXPECT_TRUE(std::filesystem::is_regular_file(config / "zikdesk.ini"));
    EXPECT_EQ(App().GetSettings()->m_MRUListLength.Get(), 7);
    const std::vector<zik::FilePath> &recent = App().GetSettings()->m_RecentFiles;
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front(), zik::FilePath::FromStdPath(song));
}

TEST_F(SettingsFolderRoad, ASettingsFolderThatCannotBeMadeIsNamed)
{
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    const std::filesystem::path config = App().GetPaths().m_ConfigFolder.WithoutTrailingSlash().ToStdPath();
    // A file where the folder was: nothing can be made there.
    RemoveFolder(config);
    std::ofstream(config) << "in the way";
    m_User.boxes.clear();
    Restart(true, [&] { std::filesystem::remove(config); });
    ASSERT_FALSE(m_User.boxes.empty());
    const zik::ustring folder = zik::FilePath::FromStdPath(config).WithoutTrailingSlash().ToWide();
    const auto named = std::find_if(m_User.boxes.begin(), m_User.boxes.end(), [&](const auto &box)
                                    { return box.text.find(u"\"" + folder + u"\"") != zik::ustring::npos; });
    EXPECT_NE(named, m_User.boxes.end()) << QString::fromStdU16String(m_User.boxes.front().text).toStdString();
}

// Qt's own dialog deletes the selected entry, a folder with all in it, on the Delete key after one question. The
// program's dialogs are only for choosing: a hasty Delete and Yes leave the folder where it was.
TEST_F(SettingsFolderRoad, TheFileDialogsDeleteNothing)
{
    const std::filesystem::path victim = Folder() / "keep";
    std::filesystem::create_directories(victim / "inside");
    std::ofstream(victim / "inside" / "work.txt") << "the user's";

    // The real dialogs and boxes for this test.
    UserInteraction::Set(nullptr);
    struct Back
    {
        ScriptedUserInteraction &user;
        ~Back() { UserInteraction::Set(&user); }
    } back{m_User};
    // Every question is answered Yes.
    QTimer yes;
    yes.setInterval(0);
    QObject::connect(&yes, &QTimer::timeout,
                     []
                     {
                         if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                         {
                             if (QAbstractButton *button = box->button(QMessageBox::Yes))
                                 button->click();
                         }
                     });
    yes.start();

    bool pressed = false;
    OnNextModal<QFileDialog>(
        [&](QFileDialog &dialog)
        {
            dialog.setDirectory(QString::fromStdString(Folder().string()));
            QAbstractItemView *view = nullptr;
            const bool selected = QTest::qWaitFor(
                [&]
                {
                    dialog.selectFile(QString::fromStdString(victim.string()));
                    for (auto *candidate : dialog.findChildren<QAbstractItemView *>())
                    {
                        if (candidate->isVisible() && candidate->selectionModel() &&
                            candidate->selectionModel()->hasSelection() &&
                            (candidate->objectName() == "listView" || candidate->objectName() == "treeView"))
                            view = candidate;
                    }
                    return view != nullptr;
                });
            dialog.activateWindow();
            if (selected && QTest::qWaitFor([&] { return dialog.isActiveWindow(); }))
            {
                view->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(view, Qt::Key_Delete);
                QCoreApplication::processEvents();
                pressed = true;
            }
            dialog.reject();
        });
    ASSERT_TRUE(Choose(MenuCommand::FileOpen));
    ASSERT_TRUE(Answered());
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(std::filesystem::is_regular_file(victim / "inside" / "work.txt"));
}

} // namespace
