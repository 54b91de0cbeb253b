// Third-party VST 2 plug-ins that Debian packages for Linux (lsp-plugins-vst, dpf-plugins-vst,
// dragonfly-reverb-vst, amsynth; scripts/setup-deps installs them), loaded and played as a user's would be. Each
// test skips, saying why, where its plug-in is not installed.

#include "plugins/PluginManager.h"
#include "plugins/bridge/BridgeWrapper.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/engine/ChannelVolume.h"
#include "soundlib/model/EffectCommand.h"
#include "tests/plugins/VstTestSupport.h"
#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <dlfcn.h>
#include <malloc.h>
#include <signal.h>

// Third-party plug-ins allocate in their own start-up code and never free it (LSP keeps about 12 kB a load), and
// LeakSanitizer reports that at the end of the process, with no frame of ours to suppress it by: the tests that
// load them run in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif
constexpr const char *kLeakCheckedReason = "third-party plug-ins' own start-up allocations would fail the leak check";

using namespace vsttest;

namespace
{

constexpr const char *kLspSlapDelay = "/usr/lib/vst/lsp-plugins/slap-delay-stereo.so";
constexpr const char *kAmsynth = "/usr/lib/vst/amsynth_vst.so";

struct Capture final : IAudioReadTarget
{
    std::vector<int32_t> samples; // interleaved stereo
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
    {
        samples.insert(samples.end(), buffer, buffer + channels * frames);
    }
};

bool Installed(const char *path)
{
    return std::filesystem::is_regular_file(path);
}

// The bridge programs of this build, beside the bridge the tests run.
struct BridgeFolders
{
    BridgeFolders()
    {
        const std::string folder = std::filesystem::path(ZIK_BRIDGE_AMD64).parent_path().string() + "/";
        PluginBridge::ComponentPluginBridge::SetFolders(folder, folder);
    }
    ~BridgeFolders() { PluginBridge::ComponentPluginBridge::SetFolders({}, {}); }
};

// The peak of the stereo frames [from, to) of an interleaved render.
int32_t Peak(const std::vector<int32_t> &samples, std::size_t from, std::size_t to)
{
    int32_t peak = 0;
    for (std::size_t i = from * 2; i < to * 2 && i < samples.size(); i++)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

// The first frame at or after `from` whose level reaches `level`; the render's length when none.
std::size_t FirstAbove(const std::vector<int32_t> &samples, std::size_t from, int32_t level)
{
    for (std::size_t i = from * 2; i < samples.size(); i++)
    {
        if (std::abs(samples[i]) >= level)
            return i / 2;
    }
    return samples.size() / 2;
}

} // namespace

TEST(RealPlugins, LibrariesThatExportOnlyMainLoadInProcessAndInTheBridge)
{
    if (kLeakChecked)
        GTEST_SKIP() << kLeakCheckedReason;
    BridgeFolders folders;
    RecordingHost host;
    VstLibraryLoader loader;
    int tried = 0;
    for (const char *path : {"/usr/lib/vst/MVerb-vst.so", "/usr/lib/lxvst/DragonflyHallReverb-vst.so",
                             "/usr/lib/vst/Kars-vst.so"})
    {
        if (!Installed(path))
            continue;
        tried++;
        for (const bool bridged : {false, true})
        {
            PluginLibraryInfo library(nullptr, false, Path(path), u"");
            const auto facts = loader.Examine(library, bridged);
            ASSERT_TRUE(facts.has_value()) << path << (bridged ? " in the bridge" : " in process");
            EXPECT_EQ(facts->magic, uint32_t(Vst::kEffectMagic));
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "dpf-plugins-vst and dragonfly-reverb-vst are not installed";
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(host.shown.empty());
}

TEST(RealPlugins, AFileWithoutEntryPointIsRefusedWithoutAQuestion)
{
    if (kLeakChecked)
        GTEST_SKIP() << kLeakCheckedReason;
    // LSP's back-end library sits among its plug-ins and is none.
    const std::filesystem::path folder = "/usr/lib/vst/lsp-plugins";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "lsp-plugins-vst is not installed";
    std::filesystem::path backEnd;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.path().filename().string().rfind("lsp-plugins", 0) == 0)
            backEnd = entry.path();
    }
    if (backEnd.empty())
        GTEST_SKIP() << "no LSP back-end library in " << folder;
    BridgeFolders folders;
    RecordingHost host;
    host.answerYes = true; // a question, were one asked, would be answered and show up below
    VstLibraryLoader loader;
    PluginLibraryInfo library(nullptr, false, Path(backEnd.c_str()), u"");
    zik::ustring refusal;
    EXPECT_FALSE(loader.ExamineQuietly(library, true, refusal).has_value());
    EXPECT_EQ(refusal, u"File is not a valid plugin");
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(host.shown.empty());
    EXPECT_TRUE(host.posted.empty());
}

namespace
{

// A song of one channel routed through the effect in slot 0: a short burst of a square wave at the start, then
// silence, so that an echo stands on its own. 48 kHz, speed 6, 125 BPM; 4800 frames per call.
std::vector<int32_t> RenderThroughEffect(const char *path, bool bridged, std::size_t frames)
{
    RecordingHost host;
    SongBuilder song{MOD_TYPE_IT, 1};
    song.Orders({0}).Pattern(0, 64);
    Sample &sample = song.AddSample(1, 960, false);
    auto *data = static_cast<int8_t *>(sample.GetData());
    for (uint32_t i = 0; i < 960; i++)
        data[i] = static_cast<int8_t>((i / 20) % 2 ? 100 : -100);
    sample.m_C5Rate = 48000; // C-5 plays it in 20 ms
    song.AddInstrument(1, 1);
    song.Note(0, 0, 0, 61, 1);
    song->m_MixerSettings.mixRate = 48000;
    song->m_ChannelSettings[0].mixPlugin = 1;
    MixPluginSlot &slot = song->m_MixPlugins[0];
    PluginLibraryInfo library(nullptr, false, Path(path), u"");
    library.useBridge = bridged;
    VstLibraryLoader loader;
    VstLibraryFacts facts;
    auto *plugin = static_cast<CVstPlugin *>(loader.CreateInstance(library, song.Song(), slot, bridged, facts));
    EXPECT_NE(plugin, nullptr);
    if (plugin == nullptr)
        return {};
    EXPECT_EQ(plugin->IsBridged(), bridged);
    // The first delay line on, in time mode, some 100 ms after the dry signal.
    for (const auto &[name, value] : {std::pair{"Delay 0 mode", 0.34f}, std::pair{"Delay 0 time", 0.1f}})
    {
        uint32_t p = 0;
        while (p < plugin->GetNumParameters() && zik::EncodeUTF8(plugin->GetParameterLabel(p)).find(name) == std::string::npos)
            p++;
        EXPECT_LT(p, plugin->GetNumParameters()) << "the delay has no parameter " << name;
        plugin->SetParameter(p, value);
    }
    plugin->Resume();
    song.Start();
    Capture target;
    AudioSourceNone source;
    for (std::size_t done = 0; done < frames; done += 4800)
        song->Read(4800, target, source);
    slot.ReleaseInstance();
    EXPECT_TRUE(host.posted.empty()) << (host.posted.empty() ? "" : zik::EncodeUTF8(host.posted.front()));
    return target.samples;
}

} // namespace

TEST(RealPlugins, AnLspDelayEchoesAlikeInProcessAndInTheBridge)
{
    if (kLeakChecked)
        GTEST_SKIP() << kLeakCheckedReason;
    if (!Installed(kLspSlapDelay))
        GTEST_SKIP() << "lsp-plugins-vst is not installed";
    BridgeFolders folders;
    constexpr std::size_t kFrames = 48000;
    const std::vector<int32_t> native = RenderThroughEffect(kLspSlapDelay, false, kFrames);
    const std::vector<int32_t> bridged = RenderThroughEffect(kLspSlapDelay, true, kFrames);
    ASSERT_EQ(native.size(), kFrames * 2);
    ASSERT_EQ(bridged.size(), kFrames * 2);
    // The dry burst lasts 20 ms; what sounds after it is the echo.
    const int32_t dry = Peak(native, 0, 960);
    ASSERT_GT(dry, 0) << "the dry burst passes the delay";
    const std::size_t echo = FirstAbove(native, 960 + 480, dry / 8);
    ASSERT_LT(echo, kFrames) << "the delay echoes the burst";
    EXPECT_GT(echo, 4000u) << "some 100 ms later";
    EXPECT_GT(Peak(bridged, 0, 960), dry / 2) << "the bridge passes the dry signal";
    const std::size_t bridgedEcho = FirstAbove(bridged, 960 + 480, dry / 8);
    EXPECT_NEAR(double(bridgedEcho), double(echo), 64.0) << "the bridge echoes at the same time";
    const int32_t nativeLevel = Peak(native, echo, echo + 960), bridgedLevel = Peak(bridged, echo, echo + 960);
    EXPECT_NEAR(double(bridgedLevel), double(nativeLevel), 0.1 * nativeLevel) << "and at the same level";
}

TEST(RealPlugins, AmsynthNotesEndAtTheNoteOffInARender)
{
    if (kLeakChecked)
        GTEST_SKIP() << kLeakCheckedReason;
    if (!Installed(kAmsynth))
        GTEST_SKIP() << "amsynth is not installed";
    RecordingHost host;
    for (const bool noteOffCounts : {false, true})
    {
        SCOPED_TRACE(noteOffCounts ? "with note-offs counted as notes" : "as a new IT song");
        SongBuilder song{MOD_TYPE_IT, 1};
        song.Orders({0}).Pattern(0, 32);
        song->m_CompatFlags.Set(VolumeCompat::PluginNoteOffCounts, noteOffCounts);
        Instrument &instrument = song.AddInstrument(1, 0);
        instrument.m_MidiChannel = 1;
        instrument.m_MixPlugin = 1;
        song.Note(0, 0, 0, 73, 1); // C-6
        song.Note(0, 8, 0, Notes::KeyOff);
        song->m_MixerSettings.mixRate = 48000;
        MixPluginSlot &slot = song->m_MixPlugins[0];
        slot.info.routingFlags = MixPluginInfo::MasterEffect;
        PluginLibraryInfo library(nullptr, false, Path(kAmsynth), u"amsynth");
        VstLibraryLoader loader;
        VstLibraryFacts facts;
        auto *plugin = loader.CreateInstance(library, song.Song(), slot, false, facts);
        ASSERT_NE(plugin, nullptr);
        // A held note that stays at its level, a short release and no reverb tail: after the release, silence.
        const auto set = [&](const char *name, float value) {
            for (uint32_t p = 0; p < plugin->GetNumParameters(); p++)
            {
                if (zik::EncodeUTF8(plugin->GetParameterLabel(p)).find(name) != std::string::npos)
                    return plugin->SetParameter(p, value);
            }
            ADD_FAILURE() << "amsynth has no parameter " << name;
        };
        set("amp_sustain", 1.0f);
        set("amp_release", 0.1f);
        set("reverb_wet", 0.0f);
        plugin->Resume();
        song.Start();
        Capture target;
        AudioSourceNone source;
        // A row is 6 ticks of 20 ms at 125 BPM: 5760 frames. Sixteen rows and a little.
        constexpr std::size_t kRow = 5760;
        for (std::size_t done = 0; done < 17 * kRow; done += 4800)
            song->Read(4800, target, source);
        slot.ReleaseInstance();
        ASSERT_GE(target.samples.size(), 16 * kRow * 2);
        EXPECT_GT(Peak(target.samples, 0, 8 * kRow), 1 << 20) << "the note sounds";
        EXPECT_GT(Peak(target.samples, 7 * kRow, 8 * kRow), 1 << 22) << "and is held to the note-off";
        // The release ends within the two rows after the note-off; then silence until row 16.
        EXPECT_LT(Peak(target.samples, 10 * kRow, 16 * kRow), 1 << 10) << "the note-off ends the note";
    }
}

TEST(RealPlugins, AKilledBridgeIsNamedAndItsPluginBypassed)
{
    if (kLeakChecked)
        GTEST_SKIP() << kLeakCheckedReason;
    if (!Installed(kLspSlapDelay))
        GTEST_SKIP() << "lsp-plugins-vst is not installed";
    BridgeFolders folders;
    RecordingHost host;
    SongBuilder song{MOD_TYPE_IT, 1};
    song.Orders({0}).Pattern(0, 64);
    song->m_MixerSettings.mixRate = 48000;
    song->m_ChannelSettings[0].mixPlugin = 1;
    MixPluginSlot &slot = song->m_MixPlugins[0];
    PluginLibraryInfo library(nullptr, false, Path(kLspSlapDelay), u"slap-delay-stereo");
    library.useBridge = true;
    VstLibraryLoader loader;
    VstLibraryFacts facts;
    auto *plugin = static_cast<CVstPlugin *>(loader.CreateInstance(library, song.Song(), slot, true, facts));
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->IsBridged());
    plugin->Resume();
    song.Start();
    Capture target;
    AudioSourceNone source;
    song->Read(4800, target, source);
    EXPECT_TRUE(host.posted.empty());
    EXPECT_FALSE(slot.info.routingFlags & MixPluginInfo::Bypass);

    auto *wrapper = reinterpret_cast<PluginBridge::BridgeWrapper *>(
        plugin->Dispatch(Vst::effVendorSpecific, Vst::FourCC("QVRO"), BridgeProtocol::kVendorGetWrapper, nullptr, 0.0f));
    ASSERT_NE(wrapper, nullptr);
    const pid_t pid = wrapper->BridgePid();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    // The rendering makes no text: the program's plug-in idle, which runs between the renders, puts it into words.
    for (int i = 0; i < 20 && host.posted.empty(); i++)
    {
        song->Read(4800, target, source);
        plugin->Idle();
    }
    ASSERT_EQ(host.posted.size(), 1u) << "told once, whatever is rendered after";
    EXPECT_NE(host.posted[0].find(u"slap-delay-stereo"), zik::ustring::npos) << zik::EncodeUTF8(host.posted[0]);
    EXPECT_TRUE(slot.info.routingFlags & MixPluginInfo::Bypass);
    song->Read(4800, target, source);
    plugin->Idle();
    EXPECT_EQ(host.posted.size(), 1u);
    slot.ReleaseInstance();
}

// LSP's libraries allocate some 12 kB in their initialisers that unloading never frees: a library loaded afresh for
// every add of the plug-in would leave that behind every time.
TEST(RealPlugins, AddingAndRemovingAnEffectAgainAndAgainKeepsNothing)
{
    if (kLeakChecked)
        GTEST_SKIP() << kLeakCheckedReason;
    if (!Installed(kLspSlapDelay))
        GTEST_SKIP() << "lsp-plugins-vst is not installed";
    RecordingHost host;
    SongBuilder song{MOD_TYPE_IT, 1};
    MixPluginSlot &slot = song->m_MixPlugins[0];
    PluginLibraryInfo library(nullptr, false, Path(kLspSlapDelay), u"");
    library.useBridge = false;
    VstLibraryLoader loader;
    const auto rounds = [&](int count)
    {
        for (int i = 0; i < count; i++)
        {
            VstLibraryFacts facts;
            ASSERT_NE(loader.CreateInstance(library, song.Song(), slot, false, facts), nullptr);
            slot.ReleaseInstance();
        }
    };
    rounds(2);
    const std::size_t before = ::mallinfo2().uordblks;
    rounds(12);
    const std::size_t after = ::mallinfo2().uordblks;
    EXPECT_LT(after, before + 12000) << "12 more rounds kept " << (after - before) << " bytes";
    EXPECT_NE(::dlopen(kLspSlapDelay, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stays loaded";
}
