/*
 * Gives a test its own folder tree and builds the settings stack inside it, each part on the one
 * before: folders, paths, backend, container, AppSettings. XDG_STATE_HOME belongs to the whole
 * process, so it points into the tree only while the test runs.
 */
#pragma once

// A configuration of the program's own in a private folder: the install and configuration folders, the settings
// file and the settings object over it.

#include "tests/common/FileTestFolder.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class AppFolderFixture : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        const char *state = std::getenv("XDG_STATE_HOME");
        // Copied into a string because the setenv below may invalidate what getenv returned. An
        // empty optional means the variable was not set, so TearDown unsets it instead of leaving
        // it set but empty.
        m_OldState = state ? std::optional<std::string>(state) : std::nullopt;
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        m_Paths.SetupPaths(false, {zik::FilePath::FromStdPath(Folder() / "app/"),
                                   zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt});
        m_Paths.MigrateOldConfig();
        m_Backend = std::make_unique<IniFileSettingsBackend>(m_Paths.m_SettingsFile);
        m_Conf = std::make_unique<SettingsContainer>(m_Backend.get());
        m_Settings = std::make_unique<AppSettings>(*m_Conf, m_Paths, m_Macros);
    }
    void TearDown() override
    {
        // The users go before what they use: AppSettings was given the container by reference, and
        // the container holds the backend's raw pointer.
        m_Settings.reset();
        m_Conf.reset();
        m_Backend.reset();
        if (m_OldState)
            ::setenv("XDG_STATE_HOME", m_OldState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        FileTestFolder::TearDown();
    }

    ConfigPaths m_Paths;
    MacroConfiguration m_Macros;
    std::unique_ptr<IniFileSettingsBackend> m_Backend;
    std::unique_ptr<SettingsContainer> m_Conf;
    std::unique_ptr<AppSettings> m_Settings;
    std::optional<std::string> m_OldState;
};
