/*
 * Checks which folders are chosen for different executable locations, when portable mode applies,
 * and how old configuration files move to the per-user folder. The tests build directory trees
 * under the fixture's folder and pass SetupPaths an environment of executable folder,
 * configuration folder and home folder. MigrateOldConfig works with the folders SetupPaths has
 * set, so SetupPaths has to run first.
 */
#include "zikdesk/appsettings/ConfigPaths.h"

#include "tests/common/FileTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

class ConfigPathsTest : public zik::test::FileTestFolder
{
protected:
    // Creates the folder as well as naming it, even when called inside an expectation. Where a
    // folder should not be made as a side effect, the tests build the path with FromStdPath and a
    // closing slash instead.
    zik::FilePath Dir(const std::string &relative) const
    {
        std::filesystem::create_directories(Folder() / relative);
        return zik::FilePath::FromStdPath(Folder() / relative).WithTrailingSeparator();
    }
    ConfigPaths::Environment Env(const std::string &exe) const
    {
        // The home folder differs from anything under the test folder, so a result derived from it
        // instead of from "xdg" would fail the comparisons.
        return {Dir(exe), zik::FilePath::FromStdPath(Folder() / "xdg").ToWide(), u"/nonexistent-home"};
    }
};

TEST_F(ConfigPathsTest, AnInstalledCopyUsesThePerUserFolder)
{
    ConfigPaths paths;
    paths.SetupPaths(false, Env("opt/quaviro"));
    EXPECT_FALSE(paths.m_PortableMode);
    EXPECT_EQ(paths.m_InstallFolder, Dir("opt/quaviro"));
    EXPECT_EQ(paths.m_ConfigFolder, zik::FilePath::FromStdPath(Folder() / "xdg" / "Quaviro/"));
    EXPECT_EQ(paths.m_SettingsFile, paths.m_ConfigFolder + zik::FilePath(u"zikdesk.ini"));
    EXPECT_EQ(paths.m_PluginCacheFile, paths.m_ConfigFolder + zik::FilePath(u"plugin.cache"));

    // Without XDG_CONFIG_HOME: ~/.config.
    ConfigPaths home;
    home.SetupPaths(false, {Dir("opt/quaviro"), std::nullopt, zik::FilePath::FromStdPath(Folder()).ToWide()});
    EXPECT_EQ(home.m_ConfigFolder, zik::FilePath::FromStdPath(Folder() / ".config" / "Quaviro/"));
}

TEST_F(ConfigPathsTest, BuildTreesAndInstalledLayouts)
{
    ConfigPaths tree;
    // The install folder is the one above "bin": two levels up from src/bin/amd64 here, four
    // levels up from src/bin/release/vs/amd64 below.
    tree.SetupPaths(false, Env("src/bin/amd64"));
    EXPECT_EQ(tree.m_InstallFolder, Dir("src"));
    EXPECT_EQ(tree.m_BridgeFolder, Dir("src/bin"));
    EXPECT_EQ(tree.m_ExeFolder, Dir("src/bin/amd64"));
    EXPECT_EQ(tree.m_PackageFolder, Dir("src"));

    ConfigPaths deep;
    deep.SetupPaths(false, Env("src/bin/release/vs/amd64"));
    EXPECT_EQ(deep.m_InstallFolder, Dir("src"));
    EXPECT_EQ(deep.m_PackageFolder, zik::FilePath::FromStdPath(Folder() / "src/packageTemplate/"));

    ConfigPaths installed;
    // For an executable in usr/bin the install folder is the sibling usr/share/quaviro, while
    // m_ExeFolder stays usr/bin.
    installed.SetupPaths(false, Env("usr/bin"));
    EXPECT_EQ(installed.m_InstallFolder, zik::FilePath::FromStdPath(Folder() / "usr/share/quaviro/"));
    EXPECT_EQ(installed.m_ExeFolder, Dir("usr/bin"));
}

TEST_F(ConfigPathsTest, PortableModeByMarkerSettingOrSwitch)
{
    const zik::FilePath app = Dir("app");
    const auto marker = Folder() / "app" / "Quaviro.portable";

    std::filesystem::create_directory(marker); // a folder of that name is no marker
    ConfigPaths notMarked;
    notMarked.SetupPaths(false, Env("app"));
    EXPECT_FALSE(notMarked.m_PortableMode);
    // The folder has to go, because a later step expects a regular file of the same name.
    std::filesystem::remove(marker);

    ConfigPaths bySwitch;
    bySwitch.SetupPaths(true, Env("app"));
    EXPECT_TRUE(bySwitch.m_PortableMode);
    EXPECT_EQ(bySwitch.m_ConfigFolder, app);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the switch leaves no marker";

    // The setting also makes SetupPaths write the marker file. The byMarker step depends on that:
    // it deletes the ini and is still portable through the marker left here.
    WriteFile("app/zikdesk.ini", "[Paths]\r\nUseAppDataDirectory=0\r\n");
    ConfigPaths bySetting;
    bySetting.SetupPaths(false, Env("app"));
    EXPECT_TRUE(bySetting.m_PortableMode);
    EXPECT_TRUE(std::filesystem::is_regular_file(marker));

    std::filesystem::remove(Folder() / "app" / "zikdesk.ini");
    ConfigPaths byMarker;
    byMarker.SetupPaths(false, Env("app"));
    EXPECT_TRUE(byMarker.m_PortableMode);

    ConfigPaths nowhere;
    nowhere.SetupPaths(false, {Dir("elsewhere"), std::nullopt, std::nullopt});
    EXPECT_TRUE(nowhere.m_PortableMode) << "no per-user folder";
}

TEST_F(ConfigPathsTest, MigrationMovesOldFilesButNeverReplacesNewOnes)
{
    Dir("app/tunings");
    Dir("app2");
    WriteFile("app/zikdesk.ini", "[Old]\r\n");
    WriteFile("app/plugin.cache", "cache");
    WriteFile("app/tunings/a.tun", "tuning");
    ConfigPaths paths;
    paths.SetupPaths(false, Env("app"));
    // With the target tunings folder already present, a.tun has to be merged into it.
    std::filesystem::create_directories(paths.m_ConfigFolder.ToStdPath() / "tunings");
    WriteFile("xdg/Quaviro/zikdesk.ini", "[New]\r\n");
    paths.MigrateOldConfig();

    // Both places have a zikdesk.ini, so each keeps its own content; plugin.cache has no
    // counterpart in the new folder and moves.
    EXPECT_EQ(ReadFile(Folder() / "xdg/Quaviro/zikdesk.ini"), "[New]\r\n");
    EXPECT_EQ(ReadFile(Folder() / "app/zikdesk.ini"), "[Old]\r\n");
    EXPECT_EQ(ReadFile(Folder() / "xdg/Quaviro/plugin.cache"), "cache");
    EXPECT_FALSE(std::filesystem::exists(Folder() / "app/plugin.cache"));
    EXPECT_EQ(ReadFile(Folder() / "xdg/Quaviro/tunings/a.tun"), "tuning");
    EXPECT_FALSE(std::filesystem::exists(Folder() / "app/tunings")) << "the emptied folder is removed";
    EXPECT_TRUE(std::filesystem::is_directory(Folder() / "xdg/Quaviro/Components/amd64"));

    // Portable: the component folders are made, nothing is moved.
    WriteFile("app2/plugin.cache", "portable cache");
    ConfigPaths portable;
    // In portable mode the configuration folder is the executable's own folder, so plugin.cache is
    // already where it belongs.
    portable.SetupPaths(true, Env("app2"));
    portable.MigrateOldConfig();
    EXPECT_TRUE(std::filesystem::is_directory(Folder() / "app2/Components/amd64"));
    EXPECT_EQ(ReadFile(Folder() / "app2/plugin.cache"), "portable cache");
}

} // namespace
