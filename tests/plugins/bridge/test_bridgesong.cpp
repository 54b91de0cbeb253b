/*
 * Renders the same short song twice, once with the synth loaded into this process and once through
 * the 32-bit bridge, and demands equal samples. Render builds the song, loads the plug-in into
 * slot 0 and collects the mixer's output in a Capture. The synth's setup reaches the two runs by
 * different ways: Configure before the native render, and the environment, filled by HandOver,
 * before the bridged one, because a process takes over its environment when it starts.
 */
#include "plugins/bridge/BridgeWrapper.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "tests/plugins/VstTestSupport.h"
#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// A song whose instrument plays the test synth: through the 32-bit bridge it sounds as the 64-bit build does in
// process.

using namespace vsttest;

namespace
{

struct Capture final : IAudioReadTarget
{
    std::vector<int32_t> samples;
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
    {
        // Samples are interleaved, so a block holds channels times frames values: 4800 stereo
        // frames add 9600.
        samples.insert(samples.end(), buffer, buffer + channels * frames);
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

void HandOver(const TestVst::Setup &setup)
{
    std::string text;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&setup);
    // The synth accepts the text only if it has two digits for each byte of its own Setup, so the
    // record needs the same layout in the 32-bit and 64-bit builds.
    for (std::size_t i = 0; i < sizeof(setup); i++)
    {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    ::setenv("QUAVIRO_TEST_VST_SETUP", text.c_str(), 1);
}

// Renders two rows of a song whose only instrument plays the plug-in in slot 0.
std::vector<int32_t> Render(const char *libraryPath, bool bridged)
{
    RecordingHost host;
    SongBuilder song{MOD_TYPE_IT, 2};
    song.Orders({0}).Pattern(0, 4);
    song.AddSample(1, 1000, true);
    Instrument &instrument = song.AddInstrument(1, 1);
    instrument.m_MidiChannel = 1;
    instrument.m_MixPlugin = 1;
    song.Note(0, 0, 0, 61, 1);
    song.Note(0, 1, 1, 65, 1);
    song->m_MixerSettings.mixRate = 48000;
    MixPluginSlot &slot = song->m_MixPlugins[0];
    slot.info.routingFlags = MixPluginInfo::MasterEffect;
    PluginLibraryInfo library(nullptr, false, Path(libraryPath), u"TestSynth");
    library.useBridge = bridged;
    VstLibraryLoader loader;
    if (bridged)
    {
        const auto facts = loader.Examine(library, true);
        EXPECT_TRUE(facts.has_value());
        if (facts)
        {
            EXPECT_EQ(facts->uniqueId, uint32_t(Vst::FourCC("QSyn")));
        }
    }
    VstLibraryFacts facts;
    auto *plugin = static_cast<CVstPlugin *>(loader.CreateInstance(library, song.Song(), slot, bridged, facts));
    EXPECT_NE(plugin, nullptr);
    if (plugin == nullptr)
        return {};
    EXPECT_EQ(plugin->IsBridged(), bridged);
    song.Start();
    Capture target;
    AudioSourceNone source;
    song->Read(4800, target, source);
    // The loader is declared after the song and would be destroyed before it, so the instance has
    // to go here, while its loader exists.
    slot.ReleaseInstance();
    return target.samples;
}

} // namespace

TEST(BridgedSong, X86SynthPlaysTheSongAsItsNativeBuild)
{
    const std::string folder = std::filesystem::path(ZIK_BRIDGE_AMD64).parent_path().string() + "/";
    PluginBridge::ComponentPluginBridge::SetFolders(folder, folder);
    const TestVst::Setup setup = SynthSetup();
    Configure(setup);
    const std::vector<int32_t> native = Render(ZIK_TEST_VST, false);
    HandOver(setup);
    const std::vector<int32_t> bridged = Render(ZIK_TEST_VST_X86, true);
    PluginBridge::ComponentPluginBridge::SetFolders({}, {});
    ASSERT_EQ(native.size(), 4800u * 2);
    // Two silent renders would be equal too, so silence is ruled out first.
    EXPECT_NE(native, std::vector<int32_t>(native.size(), 0)) << "the notes sound";
    EXPECT_EQ(bridged, native);
}
