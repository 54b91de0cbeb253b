/*
 * Runs a real PluginManager with its surroundings replaced: Make passes it two in-memory stores, a
 * registry built from text, a temporary program folder, a fake loader and a table of two
 * built-ins. Libraries enter the manager's list from that table, from the registry or through
 * RegisterLibrary, which asks the cache before the loader; slots then find a library by ids or
 * name and get a FactoryEffect as their instance. The loader notes each path it is asked to
 * examine, so tests can prove that a file was or was not looked at. Fixture members outlive the
 * manager, which TearDown ends first, so a second manager can read what the first one stored.
 */
#include "tests/plugins/PluginTestSupport.h"

#include "plugins/PluginCache.h"
#include "plugins/PluginManager.h"
#include "soundlib/Sndfile.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/engine/AudioReadTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// The plug-in manager over its own table, an in-memory cache, a registry folder of the test's own and a fake VST
// loader.

namespace
{

namespace fs = std::filesystem;

// Empty facts mean that no plug-in came back, and fault throws in place of an answer. The path is
// noted before either, so failed attempts are counted too.
struct FakeLoader final : IVstLibraryLoader
{
    std::optional<VstLibraryFacts> facts;
    bool fault = false;
    std::vector<zik::ustring> examined;
    std::optional<VstLibraryFacts> Examine(PluginLibraryInfo &library, bool) override
    {
        examined.push_back(library.path);
        if (fault)
            throw PluginLoadFault(0xC0000005);
        return facts;
    }
    IMixPlugin *CreateInstance(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot, bool,
                               VstLibraryFacts &out) override
    {
        if (!facts)
            return nullptr;
        // The instance reports its own facts, which may differ from those the library was
        // registered with.
        out = *facts;
        return FactoryEffect::Create(library, song, slot);
    }
};

struct RecordingHost final : IPluginHostServices
{
    std::vector<zik::ustring> notifications;
    void ShowNotification(const zik::ustring &text) override { notifications.push_back(text); }
};

// The second id of the first row equals the first eight digits of its GUID. The ids are repeated
// in the tests below, so both places must change together.
const BuiltInPlugin kTable[] = {
    {&FactoryEffect::Create, "{EFE6629C-81F7-4281-BD91-C9D604A95AF6}", "Chorus", kDmoMagic, 0xEFE6629C, CategoryDMO,
     false, false},
    {&FactoryEffect::Create, "", "Own Effect", 0x4F525651, 0x11223344, CategoryEffect, false, true},
};

class Manager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name keep test runs at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() /
                 ("zik_pluginmanager_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "Plugins");
        SetPluginHost(&host);
    }
    void TearDown() override
    {
        // The manager holds pointers to the stores, the loader and the registry, so it ends before
        // anything around it is dismantled.
        manager.reset();
        SetPluginHost(nullptr);
        fs::remove_all(folder);
    }
    // Registry text has to be written before this call, because the media objects are listed as
    // soon as the manager exists. Calling it again gives a new manager over the same stores.
    PluginManager &Make()
    {
        PluginManagerEnvironment environment;
        environment.settings = &settings;
        environment.cache = &cache;
        environment.registry = &registry;
        environment.vstLoader = &loader;
        environment.programFolder = zik::FilePath::FromStdPath(folder) + zik::FilePath(u"/");
        environment.builtIns = kTable;
        manager = std::make_unique<PluginManager>(environment);
        return *manager;
    }
    void WriteRegistry(const std::string &text) { registry = zik::RegistryHive::FromText(text); }
    zik::FilePath Path(const char *name) const { return zik::FilePath::FromStdPath(folder / name); }

    fs::path folder;
    MemorySettings settings, cache;
    FakeLoader loader;
    RecordingHost host;
    zik::RegistryHive registry;
    std::unique_ptr<PluginManager> manager;
};

void UseSlot(MixPluginSlot &slot, uint32_t id1, uint32_t id2, const char *library)
{
    slot.info.pluginId1 = id1;
    slot.info.pluginId2 = id2;
    // strncpy fills the rest with zeros, so a short name leaves nothing of a longer one behind,
    // and the last byte is never written.
    std::strncpy(slot.info.libraryName, library, sizeof(slot.info.libraryName) - 1);
}

} // namespace

TEST(PluginCache, KeyAndFlags)
{
    EXPECT_EQ(PluginCache::CRC32({}), 0u);
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // This is the usual check value of CRC-32 for the digits 1 to 9; the key ends with the same
    // eight digits when the path is that text.
    EXPECT_EQ(PluginCache::CRC32(check), 0xCBF43926u);
    EXPECT_EQ(PluginCache::MakeKey(0x56737450, 0x12345678, u"123456789"), u"5673745012345678CBF43926");

    PluginLibraryInfo library(nullptr, false, u"/vst/Synth.so", u"Synth");
    library.isInstrument = true;
    library.category = CategorySynth;
    library.useBridge = true;
    library.shareBridgeInstance = true;
    library.architecture = PluginArchitecture::Amd64;
    // The low byte 0x05 is the instrument bit plus category 2 shifted left by one; the bridge
    // settings and the architecture make up 0x2300.
    EXPECT_EQ(PluginCache::EncodeFlags(library), 0x2305);

    PluginLibraryInfo read(nullptr, false, {}, {});
    PluginCache::DecodeFlags(0x2305, read);
    EXPECT_TRUE(read.isInstrument);
    EXPECT_EQ(read.category, CategorySynth);
    EXPECT_TRUE(read.useBridge);
    EXPECT_TRUE(read.shareBridgeInstance);
    EXPECT_EQ(read.architecture, PluginArchitecture::Amd64);
    // Category 13 is out of range and becomes unknown rather than being cast to a value that does
    // not exist.
    PluginCache::DecodeFlags(13 << 1, read);
    EXPECT_EQ(read.category, CategoryUnknown);
    // With the instrument bit set, the category is synth whatever number is stored, here 5.
    PluginCache::DecodeFlags(1 | (5 << 1), read);
    EXPECT_EQ(read.category, CategorySynth);

    uint32_t id1 = 0, id2 = 0;
    PluginCache::ReadIds(u"5673745012345678", id1, id2);
    EXPECT_EQ(id1, 0x56737450u);
    EXPECT_EQ(id2, 0x12345678u);
    // Eight hex digits go to each id, and lower case reads the same as upper case.
    PluginCache::ReadIds(u"abcdef00ABCDEF00", id1, id2);
    EXPECT_EQ(id1, 0xABCDEF00u);
    EXPECT_EQ(id2, 0xABCDEF00u);
}

TEST_F(Manager, CachedLibraryIsNotExaminedAndAShortEntryIs)
{
    PluginManager &m = Make();
    const zik::FilePath synth = Path("Synth.so");
    const zik::ustring key = PluginCache::MakeKey(kVstMagic, 0x12345678, synth.ToWide());
    // An entry takes two steps: the path leads to the key, and the key with a suffix leads to
    // flags, vendor or name.
    cache.WriteText(u"PluginCache", synth.ToWide(), key, false);
    cache.WriteInt(u"PluginCache", key + u".Flags", 0x2305, false);
    cache.WriteText(u"PluginCache", key + u".Vendor", u"Maker", false);
    // Starts as true so that the check below proves the call has written to it.
    bool exists = true;
    PluginLibraryInfo *library = m.RegisterLibrary(synth, u"tag", true, &exists);
    ASSERT_NE(library, nullptr);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(loader.examined.empty());
    // The id can only come from the key's text, because the loader was not asked.
    EXPECT_EQ(library->pluginId2, 0x12345678u);
    EXPECT_EQ(library->vendor, "Maker");
    EXPECT_EQ(library->libraryName, u"Synth");
    EXPECT_TRUE(library->isInstrument);
    // Registering the same path again returns the existing record instead of adding a second one.
    EXPECT_EQ(m.RegisterLibrary(synth, {}, true), library);

    // A value under 16 characters is no entry: the file is examined, and what it says goes into the cache.
    const zik::FilePath other = Path("Other.so");
    // Fifteen digits are one short of two ids of eight.
    cache.WriteText(u"PluginCache", other.ToWide(), u"567374501234567", false);
    loader.facts = VstLibraryFacts{kVstMagic, 0xABCD, 1, 0, 2, "Vendor\0junk", true};
    PluginLibraryInfo *examined = m.RegisterLibrary(other, {}, true);
    ASSERT_NE(examined, nullptr);
    EXPECT_EQ(loader.examined, std::vector<zik::ustring>{other.ToWide()});
    EXPECT_EQ(examined->vendor, "Vendor");
    EXPECT_EQ(examined->category, CategoryEffect);
    const zik::ustring newKey = PluginCache::MakeKey(kVstMagic, 0xABCD, other.ToWide());
    EXPECT_EQ(cache.ReadText(u"PluginCache", other.ToWide(), {}), newKey);
    EXPECT_EQ(cache.ReadInt(u"PluginCache", newKey + u".Flags", -1), 2 | 0x200);
    // The crash marker was written through before the library ran, and taken away after.
    EXPECT_EQ(settings.writtenThrough.size(), 1u);
    EXPECT_FALSE(settings.Has(u"VST Plugins", u"FailedPlugin"));
}

TEST_F(Manager, APluginPutInASlotKeepsItsOwnNameInTheList)
{
    PluginManager &m = Make();
    const zik::FilePath delay = Path("slap-delay.so");
    // The last field is the name the plug-in gives itself, which is preferred to the file name in
    // the list.
    loader.facts = VstLibraryFacts{kVstMagic, 0xABCD, 1, 0, 2, "Maker", true, "Slapback Delay"};
    PluginLibraryInfo *library = m.RegisterLibrary(delay, {}, false);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->effectName, u"Slapback Delay");
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    // The instance's plug-in may name itself again, or give no name: the list's name stays.
    for (const char *name : {"Slapback Delay", ""})
    {
        SCOPED_TRACE(name);
        loader.facts->effectName = name;
        UseSlot(song.m_MixPlugins[0], kVstMagic, 0xABCD, "slap-delay");
        ASSERT_TRUE(m.CreatePluginInstance(song.m_MixPlugins[0], song));
        EXPECT_EQ(library->effectName, u"Slapback Delay");
        const zik::ustring key = PluginCache::MakeKey(kVstMagic, 0xABCD, delay.ToWide());
        EXPECT_EQ(cache.ReadText(u"PluginCache", key + u".Name", {}), u"Slapback Delay");
        // Empties the slot so that the second round creates a new instance.
        song.m_MixPlugins[0].ReleaseInstance();
    }
}

TEST_F(Manager, ExaminingFailures)
{
    PluginManager &m = Make();
    EXPECT_EQ(m.RegisterLibrary(Path("None.so"), {}, false), nullptr); // no plug-in came back
    // The flag at the end is false here and true for the libraries that are accepted; without it
    // the facts are refused although the ids are filled in.
    loader.facts = VstLibraryFacts{kVstMagic, 1, 0, 0, 2, {}, false};
    EXPECT_EQ(m.RegisterLibrary(Path("NoDispatcher.so"), {}, false), nullptr);
    loader.fault = true;
    EXPECT_EQ(m.RegisterLibrary(Path("Crash.so"), {}, false), nullptr);
    // Of the three failures only the crash is reported to the user; the others just return null.
    ASSERT_EQ(host.notifications.size(), 1u);
    EXPECT_EQ(host.notifications[0], u"Exception C0000005 while trying to load plugin \"Crash\"!\n");
    // The marker has to go even when the examination ends in an exception.
    EXPECT_FALSE(settings.Has(u"VST Plugins", u"FailedPlugin"));
}

TEST_F(Manager, SlotsFindTheirLibraryByScore)
{
    PluginManager &m = Make();
    CSoundFile song;
    // Built-in ids under another name: the built-in.
    UseSlot(song.m_MixPlugins[0], kDmoMagic, 0xEFE6629C, "Old Chorus Name");
    EXPECT_TRUE(m.CreatePluginInstance(song.m_MixPlugins[0], song));
    EXPECT_EQ(song.m_MixPlugins[0].instance->GetLibraryInfo()->libraryName, u"Chorus");
    // Unknown ids under a known name: that library.
    UseSlot(song.m_MixPlugins[1], 0x1, 0x2, "own effect");
    EXPECT_TRUE(m.CreatePluginInstance(song.m_MixPlugins[1], song));
    EXPECT_EQ(song.m_MixPlugins[1].instance->GetLibraryInfo()->libraryName, u"Own Effect");
    // Neither: nothing, and an empty name is not looked for on disk.
    UseSlot(song.m_MixPlugins[2], 0x1, 0x2, "");
    EXPECT_FALSE(m.CreatePluginInstance(song.m_MixPlugins[2], song));
    EXPECT_TRUE(loader.examined.empty());

    // Auto-suspend follows the setting.
    settings.WriteInt(u"VST Plugins", u"EnableAutoSuspend", 1, false);
    UseSlot(song.m_MixPlugins[3], kDmoMagic, 0xEFE6629C, "Chorus");
    EXPECT_TRUE(m.CreatePluginInstance(song.m_MixPlugins[3], song));
    EXPECT_TRUE(song.m_MixPlugins[3].info.routingFlags & MixPluginInfo::AutoSuspend);
}

TEST_F(Manager, UnknownNameIsLookedForInThePluginsFolderOnly)
{
    PluginManager &m = Make();
    CSoundFile song;
    // The loader would accept anything from here on, so a refusal below comes from the name and
    // not from the loader.
    loader.facts = VstLibraryFacts{kVstMagic, 0x5555, 1, 0, 2, {}, true};
    UseSlot(song.m_MixPlugins[0], kVstMagic, 0x5555, "Synth");
    EXPECT_TRUE(m.CreatePluginInstance(song.m_MixPlugins[0], song));
    // The name gets the folder and the extension added; the file need not exist, since only the
    // fake loader is asked.
    EXPECT_EQ(loader.examined, std::vector<zik::ustring>{Path("Plugins/Synth.so").ToWide()});

    // Names that could reach another folder are never turned into paths; they count as missing.
    loader.examined.clear();
    for (const char *name : {"../Synth", "sub/Synth", "sub\\Synth", "C:Synth", ".."})
    {
        // No library has this id, so the name is the only way left to find one.
        UseSlot(song.m_MixPlugins[1], kVstMagic, 0x6666, name);
        EXPECT_FALSE(m.CreatePluginInstance(song.m_MixPlugins[1], song)) << name;
        EXPECT_TRUE(m.LibraryPathForName(zik::ToWide(zik::Charset::UTF8, name)).empty()) << name;
    }
    EXPECT_TRUE(loader.examined.empty());
    // A link inside the folder that points outside it is refused as well.
    fs::create_directories(folder / "elsewhere");
    std::ofstream(folder / "elsewhere" / "Evil.so") << "x";
    // The link's own name and place are fine, so it can only be refused by following it to its
    // target.
    fs::create_symlink(folder / "elsewhere" / "Evil.so", folder / "Plugins" / "Evil.so");
    EXPECT_TRUE(m.LibraryPathForName(u"Evil").empty());
}

TEST_F(Manager, MediaObjectsComeFromTheRegistry)
{
    const std::string longName(80, 'N');
    // Of the five objects in the category only the first is added. The second has the GUID of the
    // built-in Chorus in lower case and must not appear twice, and the fourth is no GUID. The
    // third and the last have no name key of their own.
    WriteRegistry("[software\\classes\\DirectShow\\MediaObjects\\Categories\\"
                  "f3602b3f-0592-48df-a4cd-674721e7ebeb\\12345678-1111-2222-3333-444455556666]\n"
                  "[software\\classes\\DirectShow\\MediaObjects\\Categories\\"
                  "f3602b3f-0592-48df-a4cd-674721e7ebeb\\efe6629c-81f7-4281-bd91-c9d604a95af6]\n"
                  "[software\\classes\\DirectShow\\MediaObjects\\Categories\\"
                  "f3602b3f-0592-48df-a4cd-674721e7ebeb\\745057C7-F353-4F2D-A7EE-58434477730E]\n"
                  "[software\\classes\\DirectShow\\MediaObjects\\Categories\\"
                  "f3602b3f-0592-48df-a4cd-674721e7ebeb\\not-a-guid]\n"
                  "[software\\classes\\DirectShow\\MediaObjects\\Categories\\"
                  "f3602b3f-0592-48df-a4cd-674721e7ebeb\\AAAAAAAA-1111-2222-3333-444455556666]\n"
                  "[software\\classes\\DirectShow\\MediaObjects\\"
                  "12345678-1111-2222-3333-444455556666]\n"
                  "@=\"" + longName + "\"\n"
                  "[software\\classes\\DirectShow\\MediaObjects\\"
                  "efe6629c-81f7-4281-bd91-c9d604a95af6]\n@=\"System Chorus\"\n");
    PluginManager &m = Make();
    ASSERT_EQ(m.Libraries().size(), 3u); // two rows of our table and one media object
    const PluginLibraryInfo &object = *m.Libraries()[2];
    EXPECT_EQ(object.path, u"{12345678-1111-2222-3333-444455556666}");
    // The name has 80 characters and is cut to 63.
    EXPECT_EQ(object.libraryName, zik::ustring(63, u'N'));
    EXPECT_EQ(object.pluginId1, kDmoMagic);
    // The second id is the first group of the GUID read as hex, the same rule as in the built-in
    // table.
    EXPECT_EQ(object.pluginId2, 0x12345678u);
    EXPECT_EQ(object.category, CategoryDMO);
}

// Eight slots share one library that is removed while another thread renders. The removal has to
// unlink the instances under the same lock the renderer takes, so that a block sees a slot either
// whole or empty.
TEST_F(Manager, RemovingALibraryWhileItsInstancesPlay)
{
    PluginManager &m = Make();
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    for (uint16_t s = 0; s < 8; s++)
    {
        UseSlot(song->m_MixPlugins[s], kDmoMagic, 0xEFE6629C, "Chorus");
        ASSERT_TRUE(m.CreatePluginInstance(song->m_MixPlugins[s], *song));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread render(
        [&]
        {
            float left[64] = {}, right[64] = {};
            while (!stop.load())
            {
                AudioCriticalSection lock;
                for (MixPluginSlot &slot : song->m_MixPlugins)
                {
                    // A half-removed instance would be freed memory here, which the sanitizer build reports.
                    if (slot.instance != nullptr)
                        slot.instance->Process(left, right, 64);
                }
                blocks++;
            }
        });
    // Waits until the thread really renders; otherwise the removal could be over before the first
    // block.
    while (blocks.load() < 10)
        std::this_thread::yield();
    PluginLibraryInfo *chorus = m.Libraries()[0].get();
    // A failure here must not leave the test early: destroying a thread that is still joinable
    // ends the whole program, so this is EXPECT and not ASSERT.
    EXPECT_TRUE(m.RemoveLibrary(chorus));
    // The count can only go on rising if the removal has given the lock back.
    while (blocks.load() < 20)
        std::this_thread::yield();
    stop = true;
    render.join();
    for (const MixPluginSlot &slot : song->m_MixPlugins)
        EXPECT_EQ(slot.instance, nullptr);
    // The record has left the list, so the same pointer is no longer found.
    EXPECT_FALSE(m.RemoveLibrary(chorus));
}

TEST_F(Manager, LibraryListRoundTrip)
{
    PluginManager &m = Make();
    const zik::FilePath synth = Path("Synth.so");
    const zik::ustring key = PluginCache::MakeKey(kVstMagic, 7, synth.ToWide());
    // The loader has no facts in this test, so both the registration and the later reload depend
    // on this cache entry.
    cache.WriteText(u"PluginCache", synth.ToWide(), key, false);
    ASSERT_NE(m.RegisterLibrary(synth, u"pads", true), nullptr);
    m.SaveLibraryList();
    // The list holds three libraries, but only the registered one is saved; built-ins come from
    // the table each time.
    EXPECT_EQ(settings.ReadInt(u"VST Plugins", u"NumPlugins", 0), 1);
    EXPECT_EQ(settings.ReadText(u"VST Plugins", u"Plugin0", {}), synth.ToWide());
    manager.reset();
    PluginManager &again = Make();
    again.LoadLibraryList();
    ASSERT_EQ(again.Libraries().size(), 3u);
    EXPECT_EQ(again.Libraries()[2]->tags, u"pads");
}

TEST_F(Manager, SongFromAFileGetsItsInstanceAndIsHeard)
{
    PluginManager &m = Make();
    std::stringstream file;
    {
        CSoundFile source;
        source.InitializeForType(MOD_TYPE_IT);
        UseSlot(source.m_MixPlugins[0], 0x4F525651, 0x11223344, "Own Effect");
        source.m_MixPlugins[0].info.routingFlags = MixPluginInfo::MasterEffect;
        // The first four bytes are the zero header; 0, 0, 0, 0x40 is 0x40000000 in little-endian
        // order, the float 2.0.
        source.m_MixPlugins[0].state = {0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0}; // parameters 2.0 and 0.0
        ASSERT_TRUE(source.SaveIT(file, zik::FilePath(u"/tmp/plugin.it")));
    }
    const std::string bytes = file.str();
    LoadEnvironment environment;
    environment.pluginManager = &m;
    // The loader finds the manager through this scope, so it has to be in place before
    // LoadFromFile runs.
    ScopedLoadEnvironment scoped(environment);
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    auto *plugin = dynamic_cast<FactoryEffect *>(song->m_MixPlugins[0].instance);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->parameters[0], 2.0f);

    // The master mix runs through it: a constant dry signal comes out doubled.
    song->m_Render.mixLevelProfile.Initialize(song->m_MixLevels);
    // 64 frames of left and right make 128 values; index 127 below is the right side of the last
    // frame.
    std::fill_n(song->m_Render.dryBuffer.begin(), 2 * 64, 1 << 16);
    song->RunPluginChain(64);
    // The signal passes through float and back, so a difference of 2 is allowed for rounding.
    EXPECT_NEAR(song->m_Render.dryBuffer[0], 2 << 16, 2);
    EXPECT_NEAR(song->m_Render.dryBuffer[127], 2 << 16, 2);
}
