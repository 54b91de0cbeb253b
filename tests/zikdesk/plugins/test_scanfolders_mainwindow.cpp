// The Plugin Manager's "Scan Folder..." as the user opens it in the running program, with the program's own
// folder dialog (Qt's, the only one the offscreen platform has): its side bar offers every folder where Linux keeps
// VST 2 plug-ins.

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/UserInteraction.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/plugins/SelectPluginDlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

class ScanFolderDialog : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        m_OldVstPath = Env("VST_PATH");
        m_OldHome = Env("HOME");
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        UserInteraction::Set(&User());
        MainWindowTest::TearDown();
        Restore("VST_PATH", m_OldVstPath);
        Restore("HOME", m_OldHome);
    }
    static QUrl UrlOf(const std::filesystem::path &folder) { return QUrl::fromLocalFile(QString::fromStdString(folder)); }

    std::optional<std::string> m_OldVstPath, m_OldHome;
};

TEST_F(ScanFolderDialog, OffersEveryPluginFolderOfTheSystemInItsSideBar)
{
    // $VST_PATH names two folders that exist and one that does not; the home has ~/.vst but no ~/.lxvst.
    const auto first = Folder() / "plugins-a", second = Folder() / "plugins-b", missing = Folder() / "gone";
    const auto home = Folder() / "home";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    std::filesystem::create_directories(home / ".vst");
    ::setenv("VST_PATH", (first.string() + ":" + missing.string() + "::" + second.string()).c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    QList<QUrl> expected{UrlOf(first), UrlOf(second), UrlOf(home / ".vst")};
    for (const char *system : {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/local/lib/vst", "/usr/local/lib/lxvst"})
    {
        if (std::filesystem::is_directory(system))
            expected.append(UrlOf(system));
    }

    // The program's real dialogs; the folder dialog is read and cancelled as soon as it shows.
    UserInteraction::Set(nullptr);
    QList<QUrl> sidebar;
    bool seen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                         {
                             seen = true;
                             sidebar = dialog->sidebarUrls();
                             dialog->reject();
                         }
                     });
    watch.start(10);
    OnNextModal<CSelectPluginDlg>(
        [&](CSelectPluginDlg &dialog)
        {
            for (QPushButton *button : dialog.findChildren<QPushButton *>())
            {
                if (button->text() == QStringLiteral("&Scan Folder..."))
                    button->click();
            }
            dialog.reject();
        });
    ASSERT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
    ASSERT_TRUE(Answered());
    ASSERT_TRUE(seen) << "the scan opens a folder dialog";
    ASSERT_GE(sidebar.size(), expected.size());
    EXPECT_EQ(sidebar.mid(0, expected.size()), expected);
    EXPECT_FALSE(sidebar.contains(UrlOf(missing)));
    EXPECT_FALSE(sidebar.contains(UrlOf(home / ".lxvst")));
    // The dialog's own shortcuts stay after them.
    EXPECT_GT(sidebar.size(), expected.size());
}

} // namespace
