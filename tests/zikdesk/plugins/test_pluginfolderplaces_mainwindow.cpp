// The Plugin Manager's "Scan Folder..." and "New Plugin..." as the user opens them in the running program, with the
// program's own file dialogs (Qt's, the only ones the offscreen platform has): their side bars offer every folder
// where Linux keeps VST 2 plug-ins.

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/UserInteraction.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/plugins/SelectPluginDlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

class PluginFileDialogs : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        m_OldVstPath = Env("VST_PATH");
        m_OldHome = Env("HOME");
        MainWindowTest::SetUp();
        // What Qt's dialogs remember (their side bars among it) stays in the test's folder.
        m_QtSettings = QFileInfo(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QtProject"))
                                     .fileName())
                           .absolutePath();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((Folder() / "qt").string()));
    }
    void TearDown() override
    {
        UserInteraction::Set(&User());
        MainWindowTest::TearDown();
        if (!m_QtSettings.isEmpty())
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_QtSettings);
        Restore("VST_PATH", m_OldVstPath);
        Restore("HOME", m_OldHome);
    }
    static QUrl UrlOf(const std::filesystem::path &folder)
    {
        return QUrl::fromLocalFile(QString::fromStdString(folder.string()));
    }
    // The side bar of the file dialog the Plugin Manager's button opens, read and cancelled as soon as it shows;
    // empty when none shows.
    QList<QUrl> SideBarBehind(const QString &buttonText)
    {
        // The program's real dialogs.
        UserInteraction::Set(nullptr);
        QList<QUrl> sidebar;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout,
                         [&]
                         {
                             if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                             {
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
                    if (button->text() == buttonText)
                        button->click();
                }
                dialog.reject();
            });
        EXPECT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
        EXPECT_TRUE(Answered());
        UserInteraction::Set(&User());
        return sidebar;
    }

    std::optional<std::string> m_OldVstPath, m_OldHome;
    QString m_QtSettings;
};

TEST_F(PluginFileDialogs, OfferEveryPluginFolderOfTheSystemInTheirSideBars)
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

    for (const QString &button : {QStringLiteral("&Scan Folder..."), QStringLiteral("&New Plugin...")})
    {
        SCOPED_TRACE(button.toStdString());
        const QList<QUrl> sidebar = SideBarBehind(button);
        ASSERT_GE(sidebar.size(), expected.size()) << "the button opens a file dialog with the folders";
        EXPECT_EQ(sidebar.mid(0, expected.size()), expected);
        EXPECT_FALSE(sidebar.contains(UrlOf(missing)));
        EXPECT_FALSE(sidebar.contains(UrlOf(home / ".lxvst")));
        // The dialog's own shortcuts stay after them.
        EXPECT_GT(sidebar.size(), expected.size());
    }
    // They were the plug-in dialogs' own: the next dialog of another kind offers none of them.
    UserInteraction::Set(nullptr);
    QList<QUrl> later;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                         {
                             later = dialog->sidebarUrls();
                             dialog->reject();
                         }
                     });
    watch.start(10);
    ASSERT_TRUE(Choose(MenuCommand::FileOpen));
    UserInteraction::Set(&User());
    ASSERT_FALSE(later.isEmpty()) << "File > Open shows a file dialog";
    for (const QUrl &folder : expected)
        EXPECT_FALSE(later.contains(folder)) << folder.toString().toStdString();
}

} // namespace
