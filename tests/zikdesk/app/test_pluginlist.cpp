// The remembered plug-in libraries: registering them at start-up with progress and crash protection, and storing
// them (and the built-in libraries' tags) at exit.

#include "zikdesk/app/PluginList.h"

#include "common/NumberText.h"
#include "plugins/PluginManager.h"
#include "tests/zikdesk/app/AppFolderFixture.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/plugins/PluginFolderScan.h"

#include <gtest/gtest.h>

namespace
{

// Accepts any file as a plug-in without opening it, which lets plain text files serve as
// libraries. It creates no instances, since these tests only register and store.
struct FakeLoader final : IVstLibraryLoader
{
    std::optional<VstLibraryFacts> Examine(PluginLibraryInfo &, bool) override
    {
        return VstLibraryFacts{kVstMagic, 0x1234, 1, 0, 2, "Vendor", true};
    }
    IMixPlugin *CreateInstance(PluginLibraryInfo &, CSoundFile &, MixPluginSlot &, bool, VstLibraryFacts &) override
    {
        return nullptr;
    }
};

// Writes into a list owned by the fixture, because the progress object itself is handed over to
// the scan and the texts are looked at after it has ended.
struct FakeProgress final : IPluginScanProgress
{
    explicit FakeProgress(std::vector<zik::ustring> &texts_) : texts(texts_) {}
    void SetText(const zik::ustring &text) override { texts.push_back(text); }
    QWidget *Window() override { return nullptr; }
    std::vector<zik::ustring> &texts;
};

class PluginListTest : public AppFolderFixture
{
protected:
    void SetUp() override
    {
        AppFolderFixture::SetUp();
        // The plug-in cache is a file of its own, apart from the settings that hold the remembered
        // list.
        m_CacheConf = std::make_unique<IniFileSettingsContainer>(m_Paths.m_PluginCacheFile);
        m_SettingsView = std::make_unique<ContainerPluginSettings>(*m_Conf);
        m_CacheView = std::make_unique<ContainerPluginSettings>(*m_CacheConf);
        std::filesystem::create_directories(Folder() / "app" / "plugins");
    }
    void TearDown() override
    {
        // The manager holds raw pointers to both views, and each view refers to its container, so
        // they go in this order. The base class comes last because it destroys m_Conf, which
        // m_SettingsView still refers to.
        m_Manager.reset();
        m_CacheView.reset();
        m_SettingsView.reset();
        m_CacheConf.reset();
        AppFolderFixture::TearDown();
    }
    // Builds a manager over the stored settings, as a new start would. The assignment destroys the
    // old manager only after the new one exists, so tests that play a second start reset m_Manager
    // first. The reference returned is valid until then.
    PluginManager &Make()
    {
        PluginManagerEnvironment environment;
        environment.settings = m_SettingsView.get();
        environment.cache = m_CacheView.get();
        environment.registry = &m_Registry;
        environment.vstLoader = &m_Loader;
        environment.programFolder = m_Paths.m_InstallFolder;
        environment.portable = m_Paths.m_PortableMode;
        m_Manager = std::make_unique<PluginManager>(environment);
        return *m_Manager;
    }
    PluginListHooks Hooks()
    {
        PluginListHooks hooks;
        // Each reading moves the clock on by m_Step, so the time a scan seems to take depends on
        // how often it looks at the clock and not on the machine.
        hooks.tick = [this] { return m_Tick += m_Step; };
        hooks.openProgress = [this]() -> std::unique_ptr<IPluginScanProgress>
        {
            m_ProgressOpened++;
            return std::make_unique<FakeProgress>(m_Texts);
        };
        hooks.processEvents = [] {};
        // The pointers belong to the manager and may be used only while it lives.
        hooks.showNotFound = [this](const std::vector<PluginLibraryInfo *> &libraries) { m_NotFound = libraries; };
        return hooks;
    }
    // n library files under the install folder, remembered in the settings.
    std::vector<zik::FilePath> Remember(int count)
    {
        // Writes Plugin0, Plugin1 and so on with the tags tag0, tag1, and then the count. A second
        // call with the same count stores the same paths again and resets the tags.
        std::vector<zik::FilePath> paths;
        for (int i = 0; i < count; i++)
        {
            const std::string name = "app/plugins/effect" + std::to_string(i) + ".so";
            WriteFile(name, "not really a library");
            paths.push_back(PathOf(name));
            m_Conf->Write<zik::FilePath>(u"VST Plugins", u"Plugin" + zik::ToText(i), paths.back());
            m_Conf->Write<zik::ustring>(u"VST Plugins", u"Plugin" + zik::ToText(i) + u".Tags", u"tag" + zik::ToText(i));
        }
        m_Conf->Write<int32_t>(u"VST Plugins", u"NumPlugins", count);
        return paths;
    }
    // The manager lists its built-in libraries as well, so counts of files have to leave them out.
    int FileLibraries() const
    {
        int count = 0;
        for (const auto &library : m_Manager->Libraries())
            count += library->builtIn ? 0 : 1;
        return count;
    }

    std::unique_ptr<IniFileSettingsContainer> m_CacheConf;
    std::unique_ptr<ContainerPluginSettings> m_SettingsView, m_CacheView;
    zik::RegistryHive m_Registry;
    FakeLoader m_Loader;
    std::unique_ptr<PluginManager> m_Manager;
    std::uint32_t m_Tick = 0, m_Step = 0;
    int m_ProgressOpened = 0;
    std::vector<zik::ustring> m_Texts;
    std::vector<PluginLibraryInfo *> m_NotFound;
    ScriptedUserInteraction m_Boxes;
};

} // namespace

TEST_F(PluginListTest, ProgressOnlyForLongScans)
{
    Remember(10);
    // Ten libraries at 10 ms a reading stay far below the two seconds after which the progress
    // window opens; the 2500 ms used further down passes them in a single step.
    m_Step = 10;
    LoadPluginList(Make(), *m_Conf, m_Paths, 0x01300005, Hooks());
    EXPECT_EQ(m_ProgressOpened, 0) << "a scan under two seconds shows nothing";
    EXPECT_EQ(FileLibraries(), 10);
    // The remembered files are registered in order after the built-in libraries, so the last entry
    // is Plugin9.
    EXPECT_EQ(m_Manager->Libraries().back()->tags, u"tag9");

    const std::vector<zik::FilePath> paths = Remember(10);
    m_Step = 2500;
    m_Manager.reset();
    LoadPluginList(Make(), *m_Conf, m_Paths, 0x01300005, Hooks());
    EXPECT_EQ(m_ProgressOpened, 1);
    ASSERT_FALSE(m_Texts.empty());
    // The text counts from 1, so the tenth library reads 10 / 10, with its path on a second line.
    EXPECT_EQ(m_Texts.back(), u"Scanning Plugin 10 / 10...\n" + paths.back().ToWide());
}

TEST_F(PluginListTest, ALibraryThatCrashedIsOnlyLoadedWhenTheUserSaysSo)
{
    const std::vector<zik::FilePath> paths = Remember(2);
    // This entry marks a library whose loading did not come to an end at an earlier start. It
    // names the first of the two remembered ones, so the second shows that the rest still load.
    m_Conf->Write<zik::FilePath>(u"VST Plugins", u"FailedPlugin", paths[0]);
    m_Boxes.boxAnswers = {MessageBoxResult::No};
    LoadPluginList(Make(), *m_Conf, m_Paths, 0x01300005, Hooks());
    ASSERT_EQ(m_Boxes.boxes.size(), 1u);
    EXPECT_NE(m_Boxes.boxes[0].text.find(u"has previously crashed Quaviro"), zik::ustring::npos);
    EXPECT_NE(m_Boxes.boxes[0].text.find(paths[0].ToWide()), zik::ustring::npos);
    // The default comes back only when the key does not exist, so this tells a removed entry from
    // one that was merely emptied.
    EXPECT_EQ(m_Conf->Read<zik::ustring>(u"VST Plugins", u"FailedPlugin", u"gone"), u"gone");
    EXPECT_EQ(FileLibraries(), 1);

    // The refused library is not in the manager and so drops out of the list: effect1 moves up to
    // Plugin0 and takes its tag1 along.
    SavePluginList(*m_Manager, *m_Conf, m_Paths);
    EXPECT_EQ(m_Conf->Read<int32_t>(u"VST Plugins", u"NumPlugins", 0), 1);
    EXPECT_EQ(m_Conf->Read<zik::FilePath>(u"VST Plugins", u"Plugin0", {}), paths[1]);
    EXPECT_EQ(m_Conf->Read<zik::ustring>(u"VST Plugins", u"Plugin0.Tags", {}), u"tag1");

    m_Manager.reset();
    LoadPluginList(Make(), *m_Conf, m_Paths, 0x01300005, Hooks());
    // The boxes add up over both starts, so a count still at 1 means that the second one showed
    // none.
    EXPECT_EQ(m_Boxes.boxes.size(), 1u) << "a later start asks nothing";
}

TEST_F(PluginListTest, BuiltInLibrariesKeepOnlyTheirTags)
{
    Remember(1);
    PluginManager &manager = Make();
    LoadPluginList(manager, *m_Conf, m_Paths, 0x01300005, Hooks());
    PluginLibraryInfo *builtIn = nullptr;
    for (const auto &library : manager.Libraries())
    {
        // Takes the first built-in library; which one it is does not matter. The pointer is good
        // until the manager is reset below.
        if (library->builtIn && builtIn == nullptr)
            builtIn = library.get();
    }
    ASSERT_NE(builtIn, nullptr);
    builtIn->tags = u"favourite";
    SavePluginList(manager, *m_Conf, m_Paths);
    const zik::ustring key = BuiltInTagsKey(*builtIn);
    // The key has a fixed length, 6 + 16 + 5 = 27 characters, and no running number, so it does
    // not depend on the library's place in the list.
    EXPECT_EQ(key.size(), std::string("Plugin").size() + 16 + std::string(".Tags").size());
    EXPECT_EQ(m_Conf->Read<zik::ustring>(u"VST Plugins", key, {}), u"favourite");
    EXPECT_EQ(m_Conf->Read<int32_t>(u"VST Plugins", u"NumPlugins", 0), 1) << "only the library file is numbered";

    m_Manager.reset();
    LoadPluginList(Make(), *m_Conf, m_Paths, 0x01300005, Hooks());
    bool found = false;
    // The new manager has made its built-in libraries afresh, so the tag can only have come back
    // from the settings.
    for (const auto &library : m_Manager->Libraries())
        found |= library->builtIn && library->tags == u"favourite";
    EXPECT_TRUE(found);
}

TEST_F(PluginListTest, PortableListsAreRelativeToTheInstallFolder)
{
    // Has to come before Make(), which copies the mode into the manager's environment.
    m_Paths.m_PortableMode = true;
    const std::vector<zik::FilePath> paths = Remember(1);
    LoadPluginList(Make(), *m_Conf, m_Paths, 0x01300005, Hooks());
    SavePluginList(*m_Manager, *m_Conf, m_Paths);
    // The install folder is app/, so app/plugins/effect0.so is stored without that part. After the
    // reload the library carries its full path again.
    EXPECT_EQ(m_Conf->Read<zik::FilePath>(u"VST Plugins", u"Plugin0", {}).ToWide(), u"./plugins/effect0.so");
    m_Manager.reset();
    LoadPluginList(Make(), *m_Conf, m_Paths, 0x01300005, Hooks());
    ASSERT_EQ(FileLibraries(), 1);
    EXPECT_EQ(m_Manager->Libraries().back()->path, paths[0].ToWide());
}

TEST_F(PluginListTest, MissingFilesAreListed)
{
    const std::vector<zik::FilePath> paths = Remember(2);
    LoadPluginList(Make(), *m_Conf, m_Paths, 0x01300005, Hooks());
    EXPECT_TRUE(m_NotFound.empty());
    // The first start finds both files. One is deleted between the starts while its settings entry
    // stays, which is the case the list of missing files is for.
    m_Manager.reset();
    std::filesystem::remove(paths[1].ToStdPath());
    LoadPluginList(Make(), *m_Conf, m_Paths, 0x01300005, Hooks());
    ASSERT_EQ(m_NotFound.size(), 1u);
    EXPECT_EQ(m_NotFound[0]->path, paths[1].ToWide());
}

TEST_F(PluginListTest, AFolderScanAddsTheLibrariesOfTheTreeAndTellsTheCount)
{
    std::filesystem::create_directories(Folder() / "scan/deeper");
    std::filesystem::create_directories(Folder() / "one");
    WriteFile("scan/a.so", "x");
    // The capital extension and the subfolder show that the scan ignores case and goes down the
    // tree; readme.txt must not count.
    WriteFile("scan/deeper/b.SO", "x");
    WriteFile("scan/readme.txt", "x");
    PluginManager &manager = Make();
    // Taken as a difference, so the check holds whatever the manager lists beforehand.
    const int before = FileLibraries();
    EXPECT_EQ(ScanPluginFolder(manager, PathOf("scan"), nullptr), 2);
    EXPECT_EQ(FileLibraries(), before + 2);
    ASSERT_EQ(m_Boxes.boxes.size(), 1u);
    EXPECT_EQ(m_Boxes.boxes[0].text, u"Found 2 plugins.");

    // Known libraries count again; an empty tree finds nothing.
    std::filesystem::create_directories(Folder() / "empty");
    // Finding nothing is also reported in a box, with a text of its own instead of a count of 0.
    EXPECT_EQ(ScanPluginFolder(manager, PathOf("empty"), nullptr), 0);
    ASSERT_EQ(m_Boxes.boxes.size(), 2u);
    EXPECT_EQ(m_Boxes.boxes[1].text, u"Could not find any valid VST plugins.");
    WriteFile("one/c.so", "x");
    ScanPluginFolder(manager, PathOf("one"), nullptr);
    // A single library is told in the singular.
    EXPECT_EQ(m_Boxes.boxes.back().text, u"Found 1 plugin.");
}
