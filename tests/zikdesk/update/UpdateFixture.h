/*
 * Runs the update check in full against the local HTTPS server, with the settings in memory and a
 * clock the test controls. SetUp builds the chain from paths through settings and server to the
 * check, and TearDown takes it apart from the other end. A test scripts the server, calls
 * RunCheck, which runs the event loop until the check has finished, and then looks at the
 * requests, the settings or the boxes.
 */
#pragma once

// The settings object over a container in memory, scripted message boxes and an HTTPS server of the test's own,
// with the update addresses pointing at it.

#include "tests/common/FileTestFolder.h"
#include "tests/settings/MemoryBackend.h"
#include "tests/zikdesk/update/TestHttpsServer.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/update/UpdateCheck.h"

#include "common/Charset.h"

#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace zik::test
{

class UpdateFixture : public FileTestFolder
{
protected:
    void SetUp() override
    {
        // The base class comes first, as the lines below already use its folder.
        FileTestFolder::SetUp();
        const char *state = std::getenv("XDG_STATE_HOME");
        // Copied into a string, since setenv may invalidate the pointer from getenv. An empty
        // optional stands for a variable that was not set, which differs from one set to nothing.
        m_OldState = state ? std::optional<std::string>(state) : std::nullopt;
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        m_Paths.SetupPaths(false, {zik::FilePath::FromStdPath(Folder() / "app/"),
                                   zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt});
        m_Conf = std::make_unique<SettingsContainer>(&m_Backend);
        m_Settings = std::make_unique<AppSettings>(*m_Conf, m_Paths, m_Macros);
        server = std::make_unique<TestHttpsServer>(Folder());
        const zik::ustring base = zik::ToWide(std::string_view(server->Base()));
        m_Settings->m_UpdateChannelReleaseURL = base + u"/check/$VERSION/$GUID";
        m_Settings->m_UpdateAPIURL = base + u"/api/v3/";
        m_Settings->m_UpdateShowUpdateHint = false;
        m_Settings->m_UpdateStatisticsConsentAsked = true;
        m_Settings->m_UpdateIntervalDays = 0;
        // Comes last, because the check refers to the settings and its hooks read the server's
        // certificate file.
        check = MakeCheck();
    }
    void TearDown() override
    {
        // The check goes first, while the server and the settings it refers to still exist; the
        // settings go before the container they were built on.
        check.reset();
        server.reset();
        m_Settings.reset();
        m_Conf.reset();
        if (m_OldState)
            ::setenv("XDG_STATE_HOME", m_OldState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        FileTestFolder::TearDown();
    }

    // A test can call this again for a second check over the same settings. The clock reads the
    // member now at every call, so assigning to it moves the time for checks already made.
    std::unique_ptr<CUpdateCheck> MakeCheck()
    {
        auto made = std::make_unique<CUpdateCheck>(*m_Settings, nullptr);
        made->clock = [this] { return now; };
        made->configureInternet = [this](HTTP::InternetHandle &internet) {
            internet.SetCAFileForTesting(server->CAFile());
            internet.connectTimeout = std::chrono::seconds(5);
            // Longer than the 30 seconds RunCheck waits, so a stalled answer will not time out
            // within a run.
            internet.stallTimeout = std::chrono::seconds(60);
        };
        return made;
    }

    // Starts a check and delivers the worker's reports until it has finished.
    void RunCheck(bool automatic)
    {
        check->StartUpdateCheck(automatic);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The reports are delivered by the event loop of this thread, so sleeping here would leave
        // the check unfinished until the deadline.
        while (check->IsRunning() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // One more pass for events that were posted just as the check ended.
        QCoreApplication::processEvents();
        // Stops only this helper; a test that goes on after a failure here may still have a check
        // running.
        ASSERT_FALSE(check->IsRunning());
    }

    // The query path the server sees for this build without statistics.
    std::vector<std::string> Targets()
    {
        // Each entry is the method, a space and the target, in order of arrival.
        std::vector<std::string> targets;
        for (const auto &entry : server->Log())
            targets.push_back(entry.method + " " + entry.target);
        return targets;
    }

    AppSettings &Settings() { return *m_Settings; }
    // What reached the settings file, rather than the container's cache.
    MemoryBackend &Backend() { return m_Backend; }

    std::int64_t now = 1'800'000'000;
    std::unique_ptr<TestHttpsServer> server;
    std::unique_ptr<CUpdateCheck> check;
    ScriptedUserInteraction boxes;

private:
    ConfigPaths m_Paths;
    MacroConfiguration m_Macros;
    MemoryBackend m_Backend;
    std::unique_ptr<SettingsContainer> m_Conf;
    std::unique_ptr<AppSettings> m_Settings;
    std::optional<std::string> m_OldState;
};

} // namespace zik::test
