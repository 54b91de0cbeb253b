#include "pluginabi/BridgeConnection.h"
#include "pluginabi/BridgeEvents.h"
#include "pluginabi/BridgeProtocol.h"
#include "plugins/bridge/BridgeWrapper.h"
#include "plugins/bridge/ElfVersionNote.h"
#include "common/ComponentManager.h"
#include "common/FileCursor.h"
#include "common/Version.h"
#include "tests/plugins/VstTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

// The plug-in bridge for real: our bridge executables, started by the host, running the test plug-in built for
// x86-64 and for i386, and the transport and message records underneath.

using namespace vsttest;
using namespace BridgeProtocol;
using PluginBridge::BridgeWrapper;
using PluginBridge::ComponentPluginBridge;

namespace
{

std::string FolderOf(const char *path)
{
    return std::filesystem::path(path).parent_path().string() + "/";
}

// Where the bridges are looked for while the object lives; the built ones unless told otherwise.
struct BridgeFolder
{
    explicit BridgeFolder(const std::string &folder = FolderOf(ZIK_BRIDGE_AMD64))
    {
        ComponentPluginBridge::SetFolders(folder, folder);
    }
    ~BridgeFolder() { ComponentPluginBridge::SetFolders({}, {}); }
};

// The bridged test plug-in reads its setup from the environment the bridge inherits.
void SetBridgedSetup(const TestVst::Setup &setup)
{
    std::string text;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&setup);
    char pair[3];
    for (std::size_t i = 0; i < sizeof(setup); i++)
    {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    ::setenv("QUAVIRO_TEST_VST_SETUP", text.c_str(), 1);
}

// The test plug-in through the bridge, in slot `slot` of a song of its own (or of another instance's).
struct Bridged
{
    BridgeFolder folder;
    RecordingHost host;
    PluginLibraryInfo library;
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    VstLibraryLoader loader;
    VstLibraryFacts facts;
    CVstPlugin *plugin = nullptr;

    explicit Bridged(const TestVst::Setup &setup = {}, const char *path = ZIK_TEST_VST, bool share = false)
        : library(nullptr, false, Path(path), u"TestPlugin")
    {
        SetBridgedSetup(setup);
        library.useBridge = true;
        library.shareBridgeInstance = share;
        song->InitializeForType(MOD_TYPE_IT);
        song->m_MixerSettings.mixRate = 48000;
        for (auto &slot : song->m_MixPlugins)
            slot.info.routingFlags = MixPluginInfo::MasterEffect;
        plugin = Add(0);
    }
    ~Bridged() { song.reset(); }

    CVstPlugin *Add(int slot)
    {
        return static_cast<CVstPlugin *>(
            loader.CreateInstance(library, *song, song->m_MixPlugins[slot], true, facts));
    }
    static BridgeWrapper &WrapperOf(CVstPlugin *p) { return *static_cast<BridgeWrapper *>(p->GetEffect().object); }
    BridgeWrapper &Wrapper() { return WrapperOf(plugin); }

    std::vector<float> Block(uint32_t frames = 64)
    {
        std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
        plugin->Process(left.data(), right.data(), frames);
        left.insert(left.end(), right.begin(), right.end());
        return left;
    }
};

TestVst::Setup SynthSetup()
{
    TestVst::Setup setup;
    setup.uniqueId = Vst::FourCC("QSyn");
    setup.synth = true;
    setup.numInputs = 0;
    return setup;
}

void CopyExecutable(const std::string &from, const std::filesystem::path &to)
{
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_all);
}

} // namespace

// ---- Transport

TEST(BridgeTransport, AreasAreExclusiveOwnedAndMeasured)
{
    using BridgeTransport::SharedMemory;
    const std::string prefix = NamePrefix(static_cast<uint32_t>(::getpid()));
    SharedMemory a;
    ASSERT_TRUE(a.Create(prefix + "test-area", 100));
    EXPECT_EQ(a.Size(), 100u);
    struct stat st = {};
    ASSERT_EQ(::stat(("/dev/shm" + a.Name()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    SharedMemory again;
    EXPECT_FALSE(again.Create(prefix + "test-area", 100)) << "names are taken exclusively";

    SharedMemory b;
    EXPECT_TRUE(b.Open(a.Name(), prefix, 100));
    EXPECT_FALSE(b.Open(a.Name(), prefix, 101)) << "smaller than needed";
    EXPECT_FALSE(b.Open(a.Name(), "/quaviro-1-")) << "another process's prefix";
    EXPECT_FALSE(b.Open("/../etc/passwd", "/")) << "not a plain name";

    // A size word larger than the area, and a mode others may read, are refused.
    Store<uint32_t>(a.View(), 5000);
    EXPECT_FALSE(b.Open(a.Name(), prefix));
    Store<uint32_t>(a.View(), 100);
    ASSERT_EQ(::chmod(("/dev/shm" + a.Name()).c_str(), 0644), 0);
    EXPECT_FALSE(b.Open(a.Name(), prefix));
    a.Close();
    EXPECT_NE(::stat(("/dev/shm" + prefix + "test-area").c_str(), &st), 0) << "the creator unlinks its name";
}

TEST(BridgeTransport, SweepRemovesAreasOfEndedProcesses)
{
    // A process that has ended: its pid is free until reused, which the sweep checks at once.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = NamePrefix(static_cast<uint32_t>(child)) + "left-over";
    const std::string alive = NamePrefix(static_cast<uint32_t>(::getpid())) + "kept";
    BridgeTransport::SharedMemory d, l;
    ASSERT_TRUE(d.Create(dead, 4));
    ASSERT_TRUE(l.Create(alive, 4));
    BridgeTransport::SweepDeadAreas();
    struct stat st = {};
    EXPECT_NE(::stat(("/dev/shm" + dead).c_str(), &st), 0);
    EXPECT_EQ(::stat(("/dev/shm" + alive).c_str(), &st), 0);
}

namespace
{

// The area a fault handler is held on, the thread that closes it meanwhile, and the stand-in mapping the
// process puts where the area was once it is gone.
struct HeldResolve
{
    BridgeTransport::SharedMemory *area = nullptr;
    uint8_t *view = nullptr;
    std::size_t length = 0;
    uint32_t waitsBefore = 0;
    std::thread closer;
    std::atomic<bool> closed{false};
    uint8_t *standIn = nullptr;
};
HeldResolve g_Held;

// Runs inside Resolve between its match and its mapping: another thread closes the area; if that returns while
// this handler is still held, the range is taken by a new mapping of the process, as a reused range would be.
void CloseWhileResolving()
{
    g_Held.closer = std::thread(
        []
        {
            g_Held.area->Close();
            g_Held.closed = true;
        });
    while (!g_Held.closed && BridgeTransport::MappingGuard::g_QuiescentWaits.load() == g_Held.waitsBefore)
        std::this_thread::yield();
    if (!g_Held.closed)
        return;
    void *p = ::mmap(g_Held.view, g_Held.length, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == g_Held.view)
    {
        g_Held.standIn = static_cast<uint8_t *>(p);
        std::memset(p, 0xAB, g_Held.length);
    }
}

} // namespace

TEST(BridgeTransport, ClosingAnAreaWaitsForAFaultBeingResolvedOnIt)
{
    namespace Guard = BridgeTransport::MappingGuard;
    BridgeTransport::SharedMemory area;
    ASSERT_TRUE(area.Create(NamePrefix(static_cast<uint32_t>(::getpid())) + "held-area", 3 * 4096));
    g_Held.area = &area;
    g_Held.view = area.View();
    g_Held.length = std::size_t(area.Size()) + 4;
    g_Held.waitsBefore = Guard::g_QuiescentWaits.load();

    siginfo_t info = {};
    info.si_addr = g_Held.view + 4096;
    Guard::g_OnReplacing = &CloseWhileResolving;
    EXPECT_TRUE(Guard::Resolve(SIGBUS, &info));
    Guard::g_OnReplacing = nullptr;
    g_Held.closer.join();

    // The close waited for the handler, and unmapped the range after it: nothing else was zeroed.
    EXPECT_EQ(g_Held.standIn, nullptr) << "the area was unmapped while a handler was about to map over it";
    if (g_Held.standIn != nullptr)
    {
        EXPECT_EQ(g_Held.standIn[4096], 0xAB) << "the handler zeroed a mapping that was not the area";
        ::munmap(g_Held.standIn, g_Held.length);
    }
    EXPECT_GT(Guard::g_QuiescentWaits.load(), g_Held.waitsBefore);
    EXPECT_FALSE(area.IsOpen());
    // A fault there now is not the guard's.
    EXPECT_FALSE(Guard::Resolve(SIGBUS, &info));
}

// A request served from the channel may end the connection's owner (the host destroys the plug-in it was asked
// about): the serving stops there, touching neither the freed connection nor its unmapped areas.
TEST(BridgeTransport, ServingStopsWhenARequestEndsTheConnection)
{
    auto *connection = new BridgeTransport::Connection(true);
    ASSERT_TRUE(connection->Create(NamePrefix(static_cast<uint32_t>(::getpid())) + "ending-connection"));
    // Requests in three slots; the first one served destroys everything.
    Word(&connection->Channel()->toHostPending).store(0b1011);
    int served = 0;
    bool gone = false;
    const bool any = connection->ServeChannelRequests(
        [&](uint8_t *)
        {
            served++;
            connection->Close();
            delete connection;
            connection = nullptr;
            gone = true;
        },
        [&] { return gone; });
    EXPECT_TRUE(any);
    EXPECT_EQ(served, 1);
}

// The same from inside a send: while the host waits for its answer it serves the bridge's request, and that
// request (a nested event loop's, such as a file selector's) destroys the wrapper that was sending. The wait ends
// there, without a word written into the unmapped areas or a look at the freed connection.
TEST(BridgeTransport, ASendEndsWhenANestedRequestEndsTheConnection)
{
    auto *connection = new BridgeTransport::Connection(true);
    ASSERT_TRUE(connection->Create(NamePrefix(static_cast<uint32_t>(::getpid())) + "ending-send"));
    const int slot = connection->TakeSlot();
    ASSERT_GE(slot, 0);
    // The bridge's request waits in another slot before the host's send starts waiting.
    Word(&connection->Channel()->toHostPending).store(1u << ((slot + 1) % kNumSlots));
    int served = 0;
    bool gone = false;
    const bool answered = connection->SendByChannel(
        static_cast<uint32_t>(slot),
        [&](uint8_t *)
        {
            served++;
            connection->Close();
            delete connection;
            connection = nullptr;
            gone = true;
        },
        [&] { return gone; });
    EXPECT_FALSE(answered);
    EXPECT_EQ(served, 1);
}

TEST(BridgeEvents, SerialisedForTheReceiversPointerSize)
{
    uint8_t dump[100];
    for (int i = 0; i < 100; i++)
        dump[i] = static_cast<uint8_t>(i);
    Vst::VstMidiSysexEvent sysex = {};
    sysex.type = Vst::kVstSysExType;
    sysex.byteSize = 48;
    sysex.dumpBytes = 100;
    sysex.sysexDump = reinterpret_cast<char *>(dump);
    Vst::VstMidiEvent note = {};
    note.type = Vst::kVstMidiType;
    note.byteSize = 32;
    note.midiData[0] = char(0x90);
    Vst::VstEventsBlock<2> block = {2, 0, {reinterpret_cast<Vst::VstEvent *>(&sysex), reinterpret_cast<Vst::VstEvent *>(&note)}};
    const auto *events = reinterpret_cast<const Vst::VstEvents *>(&block);

    const std::vector<uint8_t> for64 = BridgeEvents::Serialize(events, 8);
    ASSERT_EQ(for64.size(), 4u + 48 + 100 + 32);
    EXPECT_EQ(Load<int32_t>(for64.data() + 4 + 4), 48) << "byteSize of a SysEx for a 64-bit receiver";
    EXPECT_EQ(for64[4 + 48 + 7], 7);
    EXPECT_EQ(BridgeEvents::Serialize(events, 4).size(), 4u + 32 + 100 + 32);

    BridgeEvents::EventBlock parsed;
    ASSERT_TRUE(parsed.Parse(for64.data(), for64.size()));
    ASSERT_EQ(parsed.Count(), 2);
    const auto *s = reinterpret_cast<const Vst::VstMidiSysexEvent *>(Vst::EventList(*parsed.Events())[0]);
    EXPECT_EQ(s->dumpBytes, 100);
    EXPECT_EQ(std::memcmp(s->sysexDump, dump, 100), 0);
    EXPECT_EQ(uint8_t(reinterpret_cast<const Vst::VstMidiEvent *>(Vst::EventList(*parsed.Events())[1])->midiData[0]), 0x90);

    // Counts and lengths that the bytes cannot hold are refused.
    std::vector<uint8_t> bad = for64;
    Store<uint32_t>(bad.data(), 1000);
    EXPECT_FALSE(parsed.Parse(bad.data(), bad.size()));
    bad = for64;
    Store<int32_t>(bad.data() + 4 + 16, 1000);
    EXPECT_FALSE(parsed.Parse(bad.data(), bad.size()));
    EXPECT_FALSE(parsed.Parse(for64.data(), for64.size() - 1));

    // The sizes the events claim are not handed on: every record carries the size that was checked.
    bad = for64;
    Store<int32_t>(bad.data() + 4 + 4, 0x7FFFFFFF);
    Store<int32_t>(bad.data() + 4 + 48 + 100 + 4, 0x7FFFFFFF);
    ASSERT_TRUE(parsed.Parse(bad.data(), bad.size()));
    EXPECT_EQ(Vst::EventList(*parsed.Events())[0]->byteSize, 48);
    EXPECT_EQ(Vst::EventList(*parsed.Events())[1]->byteSize, 32);
}

// ---- Finding the bridge

TEST(BridgeComponent, FirstCandidateAndVersion)
{
    ScratchFolder folder;
    const std::string dir = folder.path.string() + "/";
    BridgeFolder use(dir);
    {
        PluginBridge::ComponentPluginBridge_amd64 none;
        none.EnsureInitialized();
        EXPECT_EQ(none.Availability(), -1);
    }
    CopyExecutable(ZIK_BRIDGE_AMD64, folder.path / "PluginBridge-amd64");
    CopyExecutable(ZIK_BRIDGE_AMD64, folder.path / "amd64" / "PluginBridge-amd64");
    {
        PluginBridge::ComponentPluginBridge_amd64 both;
        EXPECT_TRUE(both.EnsureInitialized());
        EXPECT_EQ(both.ExecutablePath(), dir + "PluginBridge-amd64");
        EXPECT_EQ(both.Availability(), 1);
    }
    EXPECT_EQ(PluginBridge::ReadVersionNote(ZIK_BRIDGE_AMD64), zik::VersionNumber::Current().GetRawVersion());
    EXPECT_EQ(PluginBridge::ReadVersionNote(ZIK_BRIDGE_X86), zik::VersionNumber::Current().GetRawVersion());

    // Another version in the first candidate: unavailable, and loading says why.
    const std::string first = dir + "PluginBridge-amd64";
    const auto at = PluginBridge::FindVersionNote(first);
    ASSERT_TRUE(at.has_value());
    {
        std::fstream file(first, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(*at));
        const uint32_t other = 0x01290000;
        file.write(reinterpret_cast<const char *>(&other), 4);
    }
    PluginBridge::ComponentPluginBridge_amd64 other;
    EXPECT_FALSE(other.EnsureInitialized());
    EXPECT_EQ(other.Availability(), -2);
    PluginLibraryInfo library(nullptr, false, Path(ZIK_TEST_VST), u"TestPlugin");
    try
    {
        BridgeWrapper::CreateBridgedPlugin(library);
        ADD_FAILURE() << "loaded through a bridge of another version";
    }
    catch (const PluginBridge::BridgeException &e)
    {
        EXPECT_STREQ(e.what(), "The plugin bridge version does not match your Quaviro version.");
    }
}

TEST(BridgeComponent, RegisteredUnderTheirKeys)
{
    BridgeFolder use;
    zik::ComponentManagerSettingsMemory settings;
    zik::ComponentManager manager(settings);
    zik::StaticComponentRegistration::RegisterAll(manager);
    settings.m_LoadOnStartup = true;
    manager.InstantiateAll();
    for (const auto &[id, key] : {std::pair{"ComponentPluginBridge_x86", "PluginBridge-x86"},
                                  std::pair{"ComponentPluginBridge_amd64", "PluginBridge-amd64"}})
    {
        const zik::ComponentInfo info = manager.DescribeComponent(id);
        EXPECT_EQ(info.m_SettingsKey, key);
        EXPECT_EQ(info.m_Type, zik::ComponentTypeBundled);
        EXPECT_EQ(info.m_State, zik::ComponentStateOk) << id;
    }
}

TEST(BridgeComponent, NotesOfOtherFiles)
{
    EXPECT_FALSE(PluginBridge::ReadVersionNote(ZIK_TEST_VST).has_value());
    EXPECT_FALSE(PluginBridge::ReadVersionNote("/nonexistent").has_value());
    ScratchFolder folder;
    // A truncated executable and one whose section table points past its end.
    std::vector<char> bytes(64, 0);
    std::memcpy(bytes.data(), "\x7F" "ELF\x02\x01", 6);
    uint64_t far = 1ull << 40;
    std::memcpy(bytes.data() + 0x28, &far, 8);
    const uint16_t entry = 64, count = 3;
    std::memcpy(bytes.data() + 0x3A, &entry, 2);
    std::memcpy(bytes.data() + 0x3C, &count, 2);
    for (std::size_t size : {std::size_t(20), bytes.size()})
    {
        std::ofstream(folder.path / "f", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        EXPECT_FALSE(PluginBridge::ReadVersionNote((folder.path / "f").string()).has_value()) << size;
    }
}

TEST(BridgeStart, ABridgeThatEndsWhileStartingIsReported)
{
    ScratchFolder folder;
    CopyExecutable(ZIK_EXITING_BRIDGE, folder.path / "PluginBridge-amd64");
    BridgeFolder use(folder.path.string() + "/");
    PluginLibraryInfo library(nullptr, false, Path(ZIK_TEST_VST), u"TestPlugin");
    const auto started = std::chrono::steady_clock::now();
    try
    {
        BridgeWrapper::CreateBridgedPlugin(library);
        ADD_FAILURE() << "connected to a bridge that ended";
    }
    catch (const PluginBridge::BridgeException &e)
    {
        EXPECT_STREQ(e.what(), "Could not connect to plugin bridge, it probably crashed.");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "did not wait for the timeout";
}

TEST(BridgeStart, APathLongerThanItsFieldIsRefused)
{
    BridgeFolder use;
    ScratchFolder folder;
    const std::filesystem::path deep = folder.path / std::string(120, 'a') / std::string(120, 'b') / "plugin.so";
    ASSERT_GT(deep.native().size(), 259u);
    CopyExecutable(ZIK_TEST_VST, deep);
    PluginLibraryInfo library(nullptr, false, Path(deep.c_str()), u"TestPlugin");
    try
    {
        BridgeWrapper::CreateBridgedPlugin(library);
        ADD_FAILURE() << "loaded a library whose path the bridge would have cut";
    }
    catch (const PluginBridge::BridgeException &e)
    {
        EXPECT_STREQ(e.what(), "The plugin's path is too long for the plugin bridge.");
    }
}

// ---- A bridged plug-in

TEST(BridgedPlugin, BehavesAsInProcess)
{
    Bridged b;
    ASSERT_NE(b.plugin, nullptr);
    EXPECT_TRUE(b.plugin->IsBridged());
    EXPECT_EQ(b.facts.vendor, "Quaviro Tests");
    EXPECT_EQ(b.plugin->GetUID(), Vst::FourCC("QGai"));
    EXPECT_EQ(b.plugin->GetNumParameters(), 2u);
    EXPECT_EQ(b.plugin->GetLatency(), 64u);
    EXPECT_EQ(b.plugin->GetParamName(0), u"Gain");
    EXPECT_EQ(b.plugin->GetProgramName(1), u"Program 2");
    b.plugin->SetParameter(1, 0.25f);
    EXPECT_FLOAT_EQ(b.plugin->GetParameter(1), 0.25f);
    EXPECT_NE(b.Wrapper().BridgePid(), ::getpid());
    EXPECT_EQ(b.Wrapper().BridgePointerSize(), 8u);

    // A chunk fetched through the chunk memory comes back whole.
    const std::span<const uint8_t> chunk = b.plugin->GetChunk(true);
    ASSERT_EQ(chunk.size(), 4u + 3 * 2 * 4);
    EXPECT_EQ(std::memcmp(chunk.data(), "BANK", 4), 0);
    float second = 0.0f;
    std::memcpy(&second, chunk.data() + 4 + 4, 4);
    EXPECT_FLOAT_EQ(second, 0.25f);
    std::vector<uint8_t> changed(chunk.begin(), chunk.end());
    const float quarter = 0.75f;
    std::memcpy(changed.data() + 4 + 4, &quarter, 4);
    b.plugin->SetChunk(changed, true);
    EXPECT_FLOAT_EQ(b.plugin->GetParameter(1), 0.75f);
}

TEST(BridgedPlugin, SynthPlaysItsNotesAsInProcess)
{
    const TestVst::Setup setup = SynthSetup();
    Instance native(setup);
    Bridged bridged(setup);
    ASSERT_NE(native.plugin, nullptr);
    ASSERT_NE(bridged.plugin, nullptr);
    native.plugin->Resume();
    bridged.plugin->Resume();
    std::vector<float> nl, nr;
    for (int block = 0; block < 3; block++)
    {
        if (block == 1)
        {
            native.plugin->SendMidiMessage(0x7F3C90);
            bridged.plugin->SendMidiMessage(0x7F3C90);
        }
        native.Process(nl, nr, 64);
        const std::vector<float> out = bridged.Block(64);
        nl.insert(nl.end(), nr.begin(), nr.end());
        EXPECT_EQ(out, nl) << "block " << block;
    }
    EXPECT_GT(nl[0], 0.0f) << "the note sounds";
}

TEST(BridgedPlugin, EventsTravelInTheEventMemory)
{
    Bridged b(SynthSetup());
    ASSERT_NE(b.plugin, nullptr);
    b.plugin->Resume();
    BridgeWrapper &w = b.Wrapper();
    const uint32_t before = w.SentDispatches(Vst::effVendorSpecific);
    b.plugin->SendMidiMessage(0x7F3C90);
    b.Block();
    EXPECT_TRUE(w.HasEventMemory());
    EXPECT_EQ(w.SentDispatches(Vst::effVendorSpecific), before + 1) << "the new event memory is announced";
    EXPECT_EQ(w.SentDispatches(Vst::effProcessEvents), 0u);
    b.plugin->SendMidiMessage(0x7F4090);
    b.Block();
    EXPECT_EQ(w.SentDispatches(Vst::effVendorSpecific), before + 1) << "events that fit send nothing";
}

TEST(BridgedPlugin, ParameterChangesQueueWhilePlaying)
{
    Bridged b;
    ASSERT_NE(b.plugin, nullptr);
    BridgeWrapper &w = b.Wrapper();
    b.plugin->Resume();
    const uint32_t sets = w.SentCount(kSetParameter);
    for (int i = 0; i < 64; i++)
        b.plugin->SetParameter(i % 2, 0.01f * static_cast<float>(i));
    EXPECT_EQ(w.SentCount(kAutomationFlush), 0u);
    b.plugin->SetParameter(0, 0.9f);
    EXPECT_EQ(w.SentCount(kAutomationFlush), 1u) << "the 65th change flushes the full queue first";
    EXPECT_EQ(w.SentCount(kSetParameter), sets);
    b.plugin->Suspend();
    const uint32_t flushes = w.SentCount(kAutomationFlush);
    b.plugin->SetParameter(1, 0.3f);
    EXPECT_EQ(w.SentCount(kAutomationFlush), flushes + 1) << "queued changes go first";
    EXPECT_EQ(w.SentCount(kSetParameter), sets + 1);
    EXPECT_FLOAT_EQ(b.plugin->GetParameter(0), 0.9f);
    EXPECT_FLOAT_EQ(b.plugin->GetParameter(1), 0.3f);
}

TEST(BridgedPlugin, CachedNamesSendNothingAndLargeMessagesUseAnAuxiliaryMemory)
{
    TestVst::Setup setup;
    setup.numParams = 8;
    Bridged b(setup);
    ASSERT_NE(b.plugin, nullptr);
    BridgeWrapper &w = b.Wrapper();
    // Eight parameters of 344 bytes do not fit a slot.
    b.plugin->CacheParameterNames(0, 8);
    const uint32_t asked = w.SentDispatches(Vst::effGetParamName);
    EXPECT_EQ(b.plugin->GetParamName(1), u"Pan");
    EXPECT_EQ(b.plugin->GetParamLabel(0), u"dB");
    EXPECT_EQ(w.SentDispatches(Vst::effGetParamName), asked) << "answered from the cache";
    b.plugin->CacheProgramNames(0, 3);
    const uint32_t programs = w.SentDispatches(Vst::effGetProgramNameIndexed);
    EXPECT_EQ(b.plugin->GetProgramName(2), u"Program 3");
    EXPECT_EQ(w.SentDispatches(Vst::effGetProgramNameIndexed), programs);
}

// A plug-in that names only its current program (it answers nothing for indexed names): the bridge's list of
// names asks each program as its current one, as the host does in process, and leaves the plug-in on its program.
TEST(BridgedPlugin, ProgramNamesOfAPluginWithoutIndexedNames)
{
    TestVst::Setup setup;
    setup.indexedNames = false;
    Bridged b(setup);
    ASSERT_NE(b.plugin, nullptr);
    b.plugin->SetCurrentProgram(2);
    b.plugin->SetCurrentProgramName(u"Bells");
    b.plugin->SetCurrentProgram(1);
    b.plugin->SetCurrentProgramName(u"Organ");
    b.plugin->CacheProgramNames(0, 3);
    EXPECT_EQ(b.plugin->GetProgramName(2), u"Bells");
    EXPECT_EQ(b.plugin->GetProgramName(1), u"Organ");
    EXPECT_EQ(b.plugin->GetProgramName(0), u"Program 1");
    EXPECT_EQ(b.plugin->GetCurrentProgram(), 1);
}

TEST(BridgedPlugin, AllSlotsTakenFailsAtOnce)
{
    Bridged b;
    ASSERT_NE(b.plugin, nullptr);
    b.plugin->SetParameter(1, 0.8f);
    auto &c = b.Wrapper().Connection();
    std::vector<int> taken;
    for (int i = 0; i < 16; i++)
        taken.push_back(c.TakeSlot());
    EXPECT_EQ(std::count(taken.begin(), taken.end(), -1), 0);
    ParameterMessage m = {{0, sizeof(ParameterMessage), kGetParameter}, 1, 0.0f};
    EXPECT_FALSE(b.Wrapper().SendToBridge(&m, sizeof(m))) << "a seventeenth request";
    for (int i : taken)
        c.FreeSlot(static_cast<uint32_t>(i));
    EXPECT_TRUE(b.Wrapper().SendToBridge(&m, sizeof(m)));
    EXPECT_FLOAT_EQ(m.value, 0.8f);
}

TEST(BridgedPlugin, SharedBridgeProcess)
{
    Bridged b({}, ZIK_TEST_VST, true);
    ASSERT_NE(b.plugin, nullptr);
    CVstPlugin *second = b.Add(1);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->IsBridged());
    EXPECT_EQ(Bridged::WrapperOf(second).BridgePid(), b.Wrapper().BridgePid());
    EXPECT_NE(Bridged::WrapperOf(second).MemoryName(), b.Wrapper().MemoryName());
    second->SetParameter(0, 0.125f);
    EXPECT_FLOAT_EQ(second->GetParameter(0), 0.125f);
    EXPECT_FLOAT_EQ(b.plugin->GetParameter(0), 0.5f) << "each instance has its own plug-in";
}

TEST(BridgedPlugin, ABridgeKilledMidCallFailsTheCall)
{
    Bridged b(SynthSetup());
    ASSERT_NE(b.plugin, nullptr);
    b.plugin->Resume();
    b.plugin->SetParameter(0, 0.7f);
    ::kill(b.Wrapper().BridgePid(), SIGKILL);
    EXPECT_EQ(b.plugin->GetParameter(1), 0.0f);
    EXPECT_EQ(b.plugin->GetParamName(0), u"");
    const std::vector<float> out = b.Block();
    EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));
    EXPECT_EQ(b.song->m_MixPlugins[0].instance, b.plugin) << "the plug-in stays in its slot";
}

TEST(BridgedPlugin, ProcessMemoryAnnouncedWhilePlayingIsAdopted)
{
    Bridged b(SynthSetup());
    ASSERT_NE(b.plugin, nullptr);
    b.plugin->Resume();
    b.Block();
    BridgeWrapper &w = b.Wrapper();
    const std::string old = w.ProcessMemoryName();
    BridgeTransport::SharedMemory next;
    ASSERT_TRUE(next.Create(NamePrefix(static_cast<uint32_t>(::getpid())) + "test-process", 64 * 1024));
    alignas(8) uint8_t slot[kSlotSize] = {};
    DispatchMessage d = {};
    d.header = {1, kDispatchHeaderSize + kAuxNameBytes, kDispatch};
    d.opcode = Vst::audioMasterVendorSpecific;
    d.index = kMarker;
    d.value = kVendorNewProcessMemory;
    d.payloadSize = kAuxNameBytes;
    std::memcpy(slot, &d, sizeof(d));
    WideName(slot + kDispatchHeaderSize, kNameLength, next.Name());
    w.DispatchToHost(slot);
    EXPECT_EQ(Load<int32_t>(slot + offsetof(DispatchMessage, result)), 1);
    EXPECT_EQ(w.ProcessMemoryName(), next.Name()) << "adopted at once";
    EXPECT_NE(old, next.Name());
    // The next block learns of it and rebuilds the host's buffers; the retired memory goes.
    EXPECT_EQ(b.plugin->Dispatch(Vst::effVendorSpecific, kMarker, kVendorProcessMemoryChanged, nullptr, 0.0f), 1);
    EXPECT_EQ(b.plugin->Dispatch(Vst::effVendorSpecific, kMarker, kVendorProcessMemoryChanged, nullptr, 0.0f), 0);

    // A name outside our prefix, or a payload larger than the message, is refused with 0.
    WideName(slot + kDispatchHeaderSize, kNameLength, "/quaviro-1-elsewhere");
    w.DispatchToHost(slot);
    EXPECT_EQ(Load<int32_t>(slot + offsetof(DispatchMessage, result)), 0);
    d.payloadSize = kSlotSize;
    std::memcpy(slot, &d, sizeof(d));
    w.DispatchToHost(slot);
    EXPECT_EQ(Load<int32_t>(slot + offsetof(DispatchMessage, result)), 0);
}

// The bridged plug-in changes its outputs in its first process call: the bridge announces a process memory for
// them, which the host adopts while it serves that call on the rendering thread. Nothing there allocates; the
// plug-in rests until the idle has made its buffers, and then plays all its outputs, as it does in process.
TEST(BridgedPlugin, AChangeOfOutputsWhileProcessingAllocatesNothing)
{
    TestVst::Setup setup;
    setup.numInputs = 1;
    setup.numOutputs = 2;
    setup.outputsAfterFirstProcess = 5;
    Bridged b(setup);
    ASSERT_NE(b.plugin, nullptr);
    Instance native(setup);
    ASSERT_NE(native.plugin, nullptr);
    b.plugin->Resume();
    native.plugin->Resume();
    const std::string before = b.Wrapper().ProcessMemoryName();
    std::vector<float> l(64), r(64);
    const std::size_t allocations = AllocationCount();
    for (int block = 0; block < 3; block++)
        b.plugin->Process(l.data(), r.data(), 64);
    EXPECT_EQ(AllocationCount() - allocations, 0u);
    EXPECT_NE(b.Wrapper().ProcessMemoryName(), before) << "the new process memory was adopted";
    EXPECT_EQ(b.plugin->GetNumOutputChannels(), 5);

    for (int block = 0; block < 3; block++)
        native.plugin->Process(l.data(), r.data(), 64);
    b.plugin->Idle();
    native.plugin->Idle();
    std::vector<float> bridgedLeft(64), bridgedRight(64), nativeLeft(64), nativeRight(64);
    b.plugin->Process(bridgedLeft.data(), bridgedRight.data(), 64);
    native.plugin->Process(nativeLeft.data(), nativeRight.data(), 64);
    EXPECT_EQ(bridgedLeft, nativeLeft);
    EXPECT_EQ(bridgedRight, nativeRight);
    EXPECT_NE(nativeLeft, std::vector<float>(64, 0.0f));
}

// A bridge that cuts an area short after the handshake: the host's next access would fault; instead the host
// sees zeros, renders on (silence for that plug-in) and treats the bridge as crashed.
TEST(BridgedPlugin, ABridgeThatShrinksItsAreaIsTreatedAsCrashed)
{
    Bridged b(SynthSetup());
    ASSERT_NE(b.plugin, nullptr);
    b.plugin->Resume();
    b.Block();
    BridgeWrapper &w = b.Wrapper();
    // The bridge's new process memory, as it announces one while playing, adopted by the host...
    BridgeTransport::SharedMemory next;
    ASSERT_TRUE(next.Create(NamePrefix(static_cast<uint32_t>(::getpid())) + "test-shrink", 64 * 1024));
    alignas(8) uint8_t slot[kSlotSize] = {};
    DispatchMessage d = {};
    d.header = {1, kDispatchHeaderSize + kAuxNameBytes, kDispatch};
    d.opcode = Vst::audioMasterVendorSpecific;
    d.index = kMarker;
    d.value = kVendorNewProcessMemory;
    d.payloadSize = kAuxNameBytes;
    std::memcpy(slot, &d, sizeof(d));
    WideName(slot + kDispatchHeaderSize, kNameLength, next.Name());
    w.DispatchToHost(slot);
    ASSERT_EQ(w.ProcessMemoryName(), next.Name());
    // ... and then cut to nothing.
    const int fd = ::shm_open(next.Name().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ::close(fd);
    const std::vector<float> out = b.Block();
    EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));
    EXPECT_EQ(b.plugin->GetParamName(0), u"") << "the bridge is gone";
    EXPECT_EQ(b.song->m_MixPlugins[0].instance, b.plugin) << "the plug-in stays in its slot";
    EXPECT_EQ(b.Block(), std::vector<float>(out.size(), 0.0f));
}

TEST(BridgedPlugin, X86SynthSoundsLikeItsNativeBuild)
{
    const TestVst::Setup setup = SynthSetup();
    Instance native(setup);
    Bridged bridged(setup, ZIK_TEST_VST_X86);
    ASSERT_NE(native.plugin, nullptr);
    ASSERT_NE(bridged.plugin, nullptr);
    EXPECT_EQ(bridged.Wrapper().BridgePointerSize(), 4u);
    EXPECT_EQ(bridged.plugin->GetParamName(0), u"Gain");
    native.plugin->Resume();
    bridged.plugin->Resume();
    std::vector<float> nl, nr;
    for (int block = 0; block < 4; block++)
    {
        if (block == 1)
        {
            native.plugin->SendMidiMessage(0x7F3C90);
            bridged.plugin->SendMidiMessage(0x7F3C90);
            native.plugin->SendMidiMessage(0x7F4090);
            bridged.plugin->SendMidiMessage(0x7F4090);
        }
        if (block == 3)
        {
            native.plugin->SendMidiMessage(0x003C80);
            bridged.plugin->SendMidiMessage(0x003C80);
        }
        native.Process(nl, nr, 64);
        const std::vector<float> out = bridged.Block(64);
        nl.insert(nl.end(), nr.begin(), nr.end());
        EXPECT_EQ(out, nl) << "block " << block;
    }
}

TEST(BridgedPlugin, FileSelectorsReachTheHost)
{
    struct Chooser : RecordingHost
    {
        std::vector<zik::ustring> filters, initials;
        std::optional<std::vector<zik::ustring>> BrowseForFiles(PluginFileDialog kind, const zik::ustring &filter,
                                                                const zik::ustring &initial, const zik::ustring &,
                                                                const zik::ustring &, IPluginEditor *) override
        {
            filters.push_back(filter);
            initials.push_back(initial);
            if (kind == PluginFileDialog::OpenMultiple)
                return std::vector<zik::ustring>{u"/a/one.txt", u"/b/two.txt"};
            return std::vector<zik::ustring>{u"/songs/picked.txt"};
        }
    };
    for (const char *library : {ZIK_TEST_VST, ZIK_TEST_VST_X86})
    {
        Bridged b({}, library);
        ASSERT_NE(b.plugin, nullptr);
        Chooser chooser;
        EXPECT_EQ(b.plugin->Dispatch(Vst::effVendorSpecific, Vst::FourCC("QFsl"), Vst::kVstFileLoad, nullptr, 0.0f), 1);
        EXPECT_EQ(b.plugin->GetCurrentProgramName(), u"/songs/picked.txt") << library;
        EXPECT_EQ(b.plugin->Dispatch(Vst::effVendorSpecific, Vst::FourCC("QFsl"), Vst::kVstMultipleFilesLoad, nullptr,
                                     0.0f),
                  1);
        EXPECT_EQ(b.plugin->GetCurrentProgramName(), u"/a/one.txt;/b/two.txt") << library;
        ASSERT_EQ(chooser.filters.size(), 2u);
        EXPECT_EQ(chooser.filters[0], u"Text|*.txt||");
        EXPECT_EQ(chooser.initials[0], u"/initial");
    }
}

TEST(BridgeRequests, WhatTheBridgeWritesIsCheckedFirst)
{
    auto wrapper = BridgeWrapper::CreateUnconnected();
    ASSERT_TRUE(wrapper);
    struct Case
    {
        const char *what;
        int32_t opcode;
        int64_t payloadSize;
        uint32_t size;
        std::vector<uint8_t> payload;
    };
    std::vector<uint8_t> badEvents(8, 0);
    Store<uint32_t>(badEvents.data(), 5);
    const Case cases[] = {
        {"a vendor string answer without its room", Vst::audioMasterGetVendorString, 1, kDispatchHeaderSize + 1, {7}},
        {"a payload larger than the message", Vst::audioMasterCanDo, 900, kDispatchHeaderSize + 4, {'a', 'b', 'c', 'd'}},
        {"a negative payload", Vst::audioMasterCanDo, -4, kDispatchHeaderSize + 4, {'a', 'b', 'c', 'd'}},
        {"an oversized message without its area", Vst::audioMasterCanDo, 4000, 4048, std::vector<uint8_t>(128, 'x')},
        {"events that their bytes cannot hold", Vst::audioMasterProcessEvents, 8, kDispatchHeaderSize + 8, badEvents},
        {"a file selector shorter than its record", Vst::audioMasterOpenFileSelector, 64, kDispatchHeaderSize + 64,
         std::vector<uint8_t>(64, 0)},
    };
    for (const Case &c : cases)
    {
        alignas(8) uint8_t slot[kSlotSize] = {};
        DispatchMessage d = {};
        d.header = {1, c.size, kDispatch};
        d.opcode = c.opcode;
        d.payloadSize = c.payloadSize;
        d.result = 55;
        std::memcpy(slot, &d, sizeof(d));
        std::memcpy(slot + kDispatchHeaderSize, c.payload.data(), std::min<std::size_t>(c.payload.size(), kMaxInlinePayload));
        wrapper->DispatchToHost(slot);
        EXPECT_EQ(Load<int32_t>(slot + offsetof(DispatchMessage, result)), c.opcode == Vst::audioMasterGetVendorString ? 1 : 0)
            << c.what;
    }
}

namespace
{

// A host whose idle request destroys the wrapper it was given, as a plug-in closed from a nested event loop is.
// The wrapper's memory is not given back: it is filled with a pattern and kept, so that whatever touches it after
// shows in any build, not only under the sanitizer. Freed when the test is done with it.
struct PoisoningDestroyer : RecordingHost
{
    static constexpr uint8_t kPoison = 0xA5;
    BridgeWrapper *wrapper = nullptr;
    void *kept = nullptr;
    int calls = 0;

    void RequestIdle() override
    {
        calls++;
        if (wrapper == nullptr)
            return;
        BridgeWrapper *going = std::exchange(wrapper, nullptr);
        going->~BridgeWrapper();
        std::memset(static_cast<void *>(going), kPoison, sizeof(BridgeWrapper));
        kept = going;
    }
    // The wrapper's memory holds nothing but the pattern.
    bool Untouched() const
    {
        const auto *bytes = static_cast<const uint8_t *>(kept);
        return kept != nullptr &&
               std::all_of(bytes, bytes + sizeof(BridgeWrapper), [](uint8_t b) { return b == kPoison; });
    }
    ~PoisoningDestroyer() override
    {
        if (kept != nullptr)
            ::operator delete(kept);
        if (wrapper != nullptr)
            delete wrapper;
    }
};

// The bridge's idle request, waiting in a slot of the channel as if the bridge had just sent it.
void PendIdleRequest(BridgeWrapper &wrapper)
{
    BridgeTransport::Connection &c = wrapper.Connection();
    const int slot = c.TakeSlot();
    ASSERT_GE(slot, 0);
    DispatchMessage d = {};
    d.header = {1, kDispatchHeaderSize, kDispatch};
    d.opcode = Vst::audioMasterIdle;
    std::memcpy(c.Slot(static_cast<uint32_t>(slot)), &d, sizeof(d));
    Word(&c.Channel()->toHostPending).fetch_or(1u << slot);
}

} // namespace

// A request of the bridge whose host callback destroys the wrapper (a plug-in closed from a nested event loop):
// the answer is not written into the slot, which went with the wrapper's areas, nor is anything of the wrapper
// touched after the callback.
TEST(BridgeRequests, ARequestThatDestroysTheWrapperTouchesNothingAfter)
{
    PoisoningDestroyer host;
    host.wrapper = BridgeWrapper::CreateUnconnected().release();
    ASSERT_NE(host.wrapper, nullptr);
    BridgeWrapper *wrapper = host.wrapper;
    uint8_t *slot = wrapper->Connection().Slot(2); // in the area that is unmapped with the wrapper
    DispatchMessage d = {};
    d.header = {1, kDispatchHeaderSize + 4, kDispatch};
    d.opcode = Vst::audioMasterIdle;
    d.payloadSize = 4;
    std::memcpy(slot, &d, sizeof(d));
    wrapper->DispatchToHost(slot);
    EXPECT_EQ(host.calls, 1);
    EXPECT_TRUE(host.Untouched());
}

// The same from the host's side: a call of the plug-in whose send serves that request while it waits for its
// answer. Whatever the call would have kept of the answer (the editor's rectangle, the speaker arrangements, the
// display text, the chunk's area, the event memory, the flushed queue, the caches) is not written into the gone
// wrapper, no pointer into it is handed out, and a close does not destroy it a second time.
TEST(BridgeRequests, ACallWhoseSendDestroysTheWrapperTouchesNothingAfter)
{
    struct Case
    {
        const char *what;
        std::function<void(Vst::AEffect &)> before; // what the call needs to get as far as its send
        std::function<void(Vst::AEffect &)> call;
    };
    static Vst::ERect *rect = nullptr;
    static Vst::VstSpeakerArrangement *in = nullptr, *out = nullptr;
    static void *chunk = nullptr;
    static char text[256];
    static int32_t range[2] = {0, 2};
    const auto dispatch = [](Vst::AEffect &e, int32_t opcode, int32_t index, intptr_t value, void *ptr)
    { return e.dispatcher(&e, opcode, index, value, ptr, 0.0f); };
    const Case cases[] = {
        {"effEditGetRect", nullptr, [&](Vst::AEffect &e) { dispatch(e, Vst::effEditGetRect, 0, 0, &rect); }},
        {"effGetSpeakerArrangement", nullptr,
         [&](Vst::AEffect &e)
         { dispatch(e, Vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out); }},
        {"effGetParamDisplay", nullptr, [&](Vst::AEffect &e) { dispatch(e, Vst::effGetParamDisplay, 0, 0, text); }},
        {"effGetChunk", nullptr, [&](Vst::AEffect &e) { dispatch(e, Vst::effGetChunk, 0, 0, &chunk); }},
        {"effProcessEvents", nullptr,
         [&](Vst::AEffect &e)
         {
             Vst::VstMidiEvent note = {};
             note.type = Vst::kVstMidiType;
             note.byteSize = sizeof(note);
             note.midiData[0] = char(0x90);
             Vst::VstEvents events = {};
             events.numEvents = 1;
             events.events[0] = reinterpret_cast<Vst::VstEvent *>(&note);
             dispatch(e, Vst::effProcessEvents, 0, 0, &events);
         }},
        {"effEndSetProgram with queued changes",
         [&](Vst::AEffect &e)
         {
             dispatch(e, Vst::effBeginSetProgram, 0, 0, nullptr);
             e.setParameter(&e, 0, 0.25f);
         },
         [&](Vst::AEffect &e) { dispatch(e, Vst::effEndSetProgram, 0, 0, nullptr); }},
        {"kVendorCacheParameterInfo", nullptr,
         [&](Vst::AEffect &e) { dispatch(e, Vst::effVendorSpecific, kMarker, kVendorCacheParameterInfo, range); }},
        {"effClose", nullptr, [&](Vst::AEffect &e) { dispatch(e, Vst::effClose, 0, 0, nullptr); }},
    };
    for (const Case &c : cases)
    {
        PoisoningDestroyer host;
        host.wrapper = BridgeWrapper::CreateUnconnected().release();
        ASSERT_NE(host.wrapper, nullptr);
        Vst::AEffect &effect = host.wrapper->Effect();
        effect.numParams = 2;
        if (c.before)
            c.before(effect);
        PendIdleRequest(*host.wrapper);
        rect = nullptr;
        in = out = nullptr;
        chunk = nullptr;
        c.call(effect);
        EXPECT_EQ(host.calls, 1) << c.what;
        EXPECT_TRUE(host.Untouched()) << c.what;
        EXPECT_EQ(rect, nullptr) << c.what;
        EXPECT_EQ(in, nullptr) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
        EXPECT_EQ(chunk, nullptr) << c.what;
    }
}

TEST(BridgeRequests, KeysThePluginsWindowPassesOnReachItsEditorWindow)
{
    struct KeyEditor final : CAbstractVstEditor
    {
        std::vector<std::array<uint32_t, 3>> keys;
        bool HasWindow() const override { return true; }
        void DoClose() override {}
        void OpenEditor() override {}
        bool OnForwardedKeyMessage(uint32_t message, uint32_t virtualKey, uint32_t keyData) override
        {
            keys.push_back({message, virtualKey, keyData});
            return virtualKey == 39;
        }
    };
    const auto send = [](BridgeWrapper &wrapper, std::vector<uint32_t> words)
    {
        alignas(8) uint8_t slot[kSlotSize] = {};
        DispatchMessage d = {};
        const auto bytes = static_cast<uint32_t>(words.size() * 4);
        d.header = {1, kDispatchHeaderSize + bytes, kDispatch};
        d.opcode = Vst::audioMasterVendorSpecific;
        d.index = kMarker;
        d.value = kVendorForwardKey;
        d.payloadSize = bytes;
        d.result = 55;
        std::memcpy(slot, &d, sizeof(d));
        std::memcpy(slot + kDispatchHeaderSize, words.data(), bytes);
        wrapper.DispatchToHost(slot);
        return Load<int32_t>(slot + offsetof(DispatchMessage, result));
    };

    Bridged b;
    ASSERT_NE(b.plugin, nullptr);
    KeyEditor editor;
    b.plugin->m_EditorWindow = &editor;
    EXPECT_EQ(send(b.Wrapper(), {5024, 39, 0}), 1);
    EXPECT_EQ(send(b.Wrapper(), {5025, 40, 0xC0000000u}), 0) << "not taken";
    EXPECT_EQ(send(b.Wrapper(), {5024, 39}), 0) << "a word short";
    ASSERT_EQ(editor.keys.size(), 2u);
    EXPECT_EQ(editor.keys[0], (std::array<uint32_t, 3>{5024, 39, 0}));
    EXPECT_EQ(editor.keys[1], (std::array<uint32_t, 3>{5025, 40, 0xC0000000u}));

    // Only the bridge speaks for a window: a plug-in in this process asking the same is not heard.
    Instance native;
    ASSERT_NE(native.plugin, nullptr);
    native.plugin->m_EditorWindow = &editor;
    uint32_t words[3] = {5024, 39, 0};
    EXPECT_EQ(CVstPlugin::HostCallback(&native.plugin->GetEffect(), Vst::audioMasterVendorSpecific, kMarker,
                                       kVendorForwardKey, words, 0.0f),
              0);
    EXPECT_EQ(editor.keys.size(), 2u);
    native.plugin->m_EditorWindow = nullptr;
    b.plugin->m_EditorWindow = nullptr;
}

namespace
{

struct KeptLog final : ILog
{
    std::vector<zik::ustring> lines;
    void AddToLog(int, const zik::ustring &text) override { lines.push_back(text); }
};

std::string SavedIT(CSoundFile &song)
{
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    EXPECT_TRUE(song.SaveIT(stream, zik::FilePath(u"/tmp/bridged.it"), false));
    return stream.str();
}

std::vector<uint8_t> SlotStateOf(const std::string &file)
{
    CSoundFile loaded;
    EXPECT_TRUE(loaded.LoadFromFile(zik::FileCursor(file.data(), file.data() + file.size()), LoadFlags::Complete));
    return loaded.m_MixPlugins[0].state;
}

// Waits for the end of the bridge process to show; false if it never does.
bool WaitForEnd(CVstPlugin &plugin)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!plugin.HasEnded())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

namespace
{

std::vector<float> ParameterList(const std::vector<uint8_t> &state)
{
    std::vector<float> values((state.size() - 4) / 4);
    std::memcpy(values.data(), state.data() + 4, values.size() * 4);
    return values;
}

} // namespace

// The bridge ends after the song was saved once and the plug-in was changed: from the host (a set) and from its
// own editor (an automation report). Its parameters are saved as the host last saw them; the changes of a plug-in
// that keeps its state in chunks cannot be known, and the log says that they are lost. Nothing is zeros.
TEST(BridgedPlugin, ASaveAfterTheBridgeDiedKeepsWhatTheHostLastSaw)
{
    for (const bool chunks : {false, true})
    {
        TestVst::Setup setup;
        setup.numParams = 4;
        if (chunks)
            setup.flags |= Vst::effFlagsProgramChunks;
        Bridged b(setup);
        ASSERT_NE(b.plugin, nullptr);
        MixPluginSlot &slot = b.song->m_MixPlugins[0];
        std::strcpy(slot.info.libraryName, "TestPlugin");
        b.plugin->SetParameter(0, 0.75f);
        b.plugin->SetParameter(3, 0.25f);
        const std::vector<uint8_t> before = SlotStateOf(SavedIT(*b.song));
        ASSERT_GE(before.size(), 4u + 4 * 4);

        b.plugin->SetParameter(1, 0.125f);
        ASSERT_EQ(b.plugin->Dispatch(Vst::effVendorSpecific, TestVst::kChangeFromInside, 2, nullptr, 0.375f), 1);
        ::kill(b.Wrapper().BridgePid(), SIGKILL);
        ASSERT_TRUE(WaitForEnd(*b.plugin)) << "the end of the bridge shows without a processing call";
        KeptLog log;
        b.song->m_CustomLog = &log;
        const std::vector<uint8_t> after = SlotStateOf(SavedIT(*b.song));
        b.song->m_CustomLog = nullptr;
        ASSERT_EQ(log.lines.size(), 1u) << chunks;
        EXPECT_NE(log.lines[0].find(u"FX01 (TestPlugin)"), zik::ustring::npos) << chunks;
        EXPECT_NE(log.lines[0].find(u"has ended"), zik::ustring::npos) << chunks;
        if (chunks)
        {
            EXPECT_EQ(after, before) << "the file keeps the chunk from before the bridge died";
            EXPECT_NE(log.lines[0].find(u"are lost"), zik::ustring::npos);
        }
        else
        {
            EXPECT_EQ(ParameterList(after), (std::vector<float>{0.75f, 0.125f, 0.375f, 0.25f}));
            EXPECT_NE(log.lines[0].find(u"as they were last set"), zik::ustring::npos);
        }
    }
}

// The bridge dies in the middle of the save, while the plug-in gives its chunk or its parameters: what it could
// not give is not saved as zeros over the state.
TEST(BridgedPlugin, ABridgeThatDiesDuringASaveLeavesNoZeros)
{
    struct Case
    {
        const char *what;
        bool chunks;
        TestVst::FaultPlace place;
    };
    const Case cases[] = {{"chunk", true, TestVst::FaultPlace::Dispatcher},
                          {"parameters", false, TestVst::FaultPlace::GetParameter}};
    for (const Case &c : cases)
    {
        TestVst::Setup setup;
        setup.numParams = 4;
        setup.faultOpcode = Vst::effGetChunk;
        if (c.chunks)
            setup.flags |= Vst::effFlagsProgramChunks;
        Bridged b(setup);
        ASSERT_NE(b.plugin, nullptr);
        MixPluginSlot &slot = b.song->m_MixPlugins[0];
        std::strcpy(slot.info.libraryName, "TestPlugin");
        b.plugin->SetParameter(0, 0.75f);
        const std::vector<uint8_t> before = SlotStateOf(SavedIT(*b.song));
        ASSERT_GE(before.size(), 4u + 4 * 4);
        b.plugin->SetParameter(3, 0.25f);

        const intptr_t fault = intptr_t(TestVst::Fault::NullWrite) | intptr_t(c.place) << 8;
        ASSERT_EQ(b.plugin->Dispatch(Vst::effVendorSpecific, TestVst::kFaultFromNowOn, fault, nullptr, 0.0f), 1);
        KeptLog log;
        b.song->m_CustomLog = &log;
        const std::vector<uint8_t> after = SlotStateOf(SavedIT(*b.song));
        b.song->m_CustomLog = nullptr;
        EXPECT_TRUE(b.plugin->HasEnded()) << c.what;
        if (c.chunks)
            EXPECT_EQ(after, before) << c.what;
        else
            EXPECT_EQ(ParameterList(after), (std::vector<float>{0.75f, 0.5f, 0.5f, 0.25f})) << c.what;
        ASSERT_EQ(log.lines.size(), 1u) << c.what;
        EXPECT_NE(log.lines[0].find(u"has ended"), zik::ustring::npos) << c.what;
    }
}

// Taken out of bypass, a plug-in whose bridge ended would silence its channel, dry signal and all: it stays
// bypassed and says why.
TEST(BridgedPlugin, APluginWhoseBridgeEndedStaysBypassed)
{
    Bridged b;
    ASSERT_NE(b.plugin, nullptr);
    MixPluginSlot &slot = b.song->m_MixPlugins[0];
    ::kill(b.Wrapper().BridgePid(), SIGKILL);
    ASSERT_TRUE(WaitForEnd(*b.plugin));
    b.plugin->Bypass(true);
    b.host.posted.clear();
    b.plugin->Bypass(false);
    EXPECT_TRUE(slot.info.routingFlags.load() & MixPluginInfo::Bypass);
    ASSERT_EQ(b.host.posted.size(), 1u);
    EXPECT_NE(b.host.posted[0].find(u"has ended"), zik::ustring::npos);
}

TEST(BridgedPlugin, AnOpenEditorGetsIdleCallsFromTheBridge)
{
    TestVst::Setup setup;
    setup.editor = true;
    Bridged b(setup);
    ASSERT_NE(b.plugin, nullptr);
    ASSERT_TRUE(b.plugin->HasEditor());
    const auto idleCalls = [&]
    { return b.plugin->Dispatch(Vst::effVendorSpecific, TestVst::kEditorIdleCalls, 0, nullptr, 0.0f); };
    EXPECT_EQ(idleCalls(), 0) << "no editor, no idle calls";
    b.plugin->Dispatch(Vst::effEditOpen, 0, 0, nullptr, 0.0f);
    // The host sends none through the bridge: they come from the bridge itself, as long as the editor is open.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (idleCalls() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_GE(idleCalls(), 3);
    b.plugin->Dispatch(Vst::effEditClose, 0, 0, nullptr, 0.0f);
}

TEST(BridgedPlugin, AParameterChangedInsideThePluginShowsItsNewText)
{
    TestVst::Setup setup;
    setup.numParams = 4;
    Bridged b(setup);
    ASSERT_NE(b.plugin, nullptr);
    // As the General page asks: the names and texts of all parameters at once, then one parameter's text.
    b.plugin->CacheParameterNames(0, 4);
    ASSERT_EQ(b.plugin->GetParamDisplay(2), u"0.500");
    const uint32_t sent = b.Wrapper().SentDispatches(Vst::effGetParamDisplay);

    // The plug-in's own editor turns it and reports it.
    EXPECT_EQ(b.plugin->Dispatch(Vst::effVendorSpecific, TestVst::kChangeFromInside, 2, nullptr, 0.25f), 1);
    EXPECT_EQ(b.plugin->GetParamDisplay(2), u"0.250");
    EXPECT_EQ(b.plugin->GetParamDisplay(2), u"0.250");
    EXPECT_EQ(b.Wrapper().SentDispatches(Vst::effGetParamDisplay), sent + 1) << "asked once, then cached again";
    EXPECT_EQ(b.plugin->GetParamDisplay(1), u"0.500") << "the others stay cached";

    // The host sets it.
    b.plugin->SetParameter(2, 0.125f);
    EXPECT_EQ(b.plugin->GetParamDisplay(2), u"0.125");
}
