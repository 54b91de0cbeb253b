#include "zikdesk/app/TrackApp.h"

#include "tests/common/FileTestFolder.h"
#include "zikdesk/app/AppSettings.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace
{

// Parts that record what the start-up asked of them; files whose name contains "bad" cannot be opened.
struct FakeParts : AppParts
{
    std::vector<zik::ustring> *opened;
    bool mainFrame = true;
    bool systemCheck = true;
    explicit FakeParts(std::vector<zik::ustring> *openedFiles) : opened(openedFiles) {}
    std::unique_ptr<QMainWindow> CreateMainFrame() override
    {
        return mainFrame ? AppParts::CreateMainFrame() : nullptr;
    }
    bool OpenDocument(const zik::ustring &fileName) override
    {
        opened->push_back(fileName);
        return fileName.find(u"bad") == zik::ustring::npos;
    }
    bool SystemCheck() override { return systemCheck; }
};

class TrackAppTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        const char *state = std::getenv("XDG_STATE_HOME");
        m_OldState = state ? std::optional<std::string>(state) : std::nullopt;
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        m_Env = {zik::FilePath::FromStdPath(Folder() / "app/"),
                 zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt};
    }
    void TearDown() override
    {
        if (m_OldState)
            ::setenv("XDG_STATE_HOME", m_OldState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        FileTestFolder::TearDown();
    }

    std::unique_ptr<CTrackApp> MakeApp(bool mainFrame = true, bool systemCheck = true)
    {
        auto parts = std::make_unique<FakeParts>(&m_Opened);
        parts->mainFrame = mainFrame;
        parts->systemCheck = systemCheck;
        return std::make_unique<CTrackApp>(std::move(parts));
    }
    bool Start(CTrackApp &app, std::vector<const char *> args)
    {
        args.insert(args.begin(), "quaviro");
        return app.InitInstance(static_cast<int>(args.size()), args.data(), m_Env);
    }
    std::string Ini() const
    {
        std::ifstream in(Folder() / "config/Quaviro/zikdesk.ini", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ConfigPaths::Environment m_Env;
    std::vector<zik::ustring> m_Opened;
    std::optional<std::string> m_OldState;
};

std::ptrdiff_t IndexOf(const std::vector<std::string> &log, const std::string &name, std::size_t from = 0)
{
    const auto it = std::find(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), name);
    return it == log.end() ? -1 : it - log.begin();
}

TEST_F(TrackAppTest, StartsShowsTheWindowRunsTheLoopAndWritesTheSettingsAtExit)
{
    auto app = MakeApp();
    ASSERT_TRUE(Start(*app, {}));
    ASSERT_NE(app->MainWindow(), nullptr);
    EXPECT_TRUE(app->MainWindow()->isVisible());
    EXPECT_TRUE(app->MainWindow()->windowTitle().startsWith(QString("Quaviro ")));
    ASSERT_NE(app->GetSoundDevicesManager(), nullptr);
    EXPECT_TRUE(m_Opened.empty()) << "no empty document is made at start";

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    EXPECT_EQ(app->Run(), 0);
    app->ExitInstance();
    EXPECT_EQ(app->GetSoundDevicesManager(), nullptr);

    // Every start-up step ran in its order, then every exit step in its order.
    std::vector<std::string> expected = app->StartupStepNames();
    const std::vector<std::string> exitNames = app->ExitStepNames();
    expected.insert(expected.end(), exitNames.begin(), exitNames.end());
    const std::vector<std::string> &log = app->StepLog();
    EXPECT_EQ(log, expected);
    // The dependencies the order exists for.
    const auto exitStart = app->StartupStepNames().size();
    EXPECT_LT(IndexOf(log, "settings"), IndexOf(log, "component manager settings"));
    EXPECT_LT(IndexOf(log, "main frame"), IndexOf(log, "sound devices"));
    EXPECT_LT(IndexOf(log, "component manager"), IndexOf(log, "sound devices"));
    EXPECT_LT(IndexOf(log, "sound devices"), IndexOf(log, "show main window"));
    EXPECT_EQ(IndexOf(log, "sound devices", exitStart), static_cast<std::ptrdiff_t>(exitStart));
    EXPECT_LT(IndexOf(log, "component manager", exitStart), IndexOf(log, "settings objects", exitStart));
    EXPECT_LT(IndexOf(log, "settings objects", exitStart), IndexOf(log, "settings containers", exitStart));

    const std::string ini = Ini();
    EXPECT_NE(ini.find("[Version]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("InstallGUID="), std::string::npos) << ini;
}

TEST_F(TrackAppTest, CommandLineFilesDecideTheStartUp)
{
    struct Case
    {
        std::vector<const char *> args;
        bool started;
    };
    const Case cases[] = {
        {{"/songs/a.it", "/songs/bad.xm"}, true},
        {{"/songs/bad1.it", "/songs/bad2.xm"}, false},
        {{"/songs/a.it"}, true},
    };
    for (const Case &c : cases)
    {
        m_Opened.clear();
        auto app = MakeApp();
        EXPECT_EQ(Start(*app, c.args), c.started) << c.args.front();
        EXPECT_EQ(m_Opened.size(), c.args.size()) << "every file is tried, in order";
        if (!c.started)
        {
            EXPECT_EQ(app->StepLog().back(), "command-line files");
            EXPECT_FALSE(app->MainWindow()->isVisible());
        }
        app->ExitInstance();
        EXPECT_EQ(app->StepLog().back(), "random sources") << "the exit runs after a failed start-up too";
        EXPECT_NE(Ini().find("[Version]"), std::string::npos);
    }
}

TEST_F(TrackAppTest, AMissingMainFrameOrAFailedSystemCheckEndsTheStartUp)
{
    {
        auto app = MakeApp(false);
        EXPECT_FALSE(Start(*app, {}));
        EXPECT_EQ(app->StepLog().back(), "main frame");
    }
    {
        auto app = MakeApp(true, false);
        EXPECT_FALSE(Start(*app, {}));
        EXPECT_EQ(app->StepLog().back(), "system check");
    }
    {
        auto app = MakeApp(true, false);
        EXPECT_TRUE(Start(*app, {"-noSysCheck"}));
    }
}

} // namespace
