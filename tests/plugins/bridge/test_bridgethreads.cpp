// The host's threads of a bridged plug-in, the listener for the bridge's requests and the reaper that waits for
// the bridge process to end, each have an alternate signal stack while they work (tests/common/ThreadCensus.h).

#include "tests/common/ThreadCensus.h"

#include "plugins/bridge/BridgeWrapper.h"
#include "tests/plugins/VstTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace vsttest;
using PluginBridge::ComponentPluginBridge;

namespace
{

TEST(BridgeThreads, TheListenerAndTheReaperHaveAnAlternateSignalStack)
{
    const std::string folder = std::filesystem::path(ZIK_BRIDGE_AMD64).parent_path().string() + "/";
    ComponentPluginBridge::SetFolders(folder, folder);
    ::unsetenv("QUAVIRO_TEST_VST_SETUP");
    zik::test::ThreadCensus::Reset();
    {
        RecordingHost host;
        PluginLibraryInfo library(nullptr, false, Path(ZIK_TEST_VST), u"TestPlugin");
        library.useBridge = true;
        auto song = std::make_unique<CSoundFile>();
        song->InitializeForType(MOD_TYPE_IT);
        song->m_MixerSettings.mixRate = 48000;
        VstLibraryLoader loader;
        VstLibraryFacts facts;
        auto *plugin =
            static_cast<CVstPlugin *>(loader.CreateInstance(library, *song, song->m_MixPlugins[0], true, facts));
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->IsBridged());
        song.reset(); // the plug-in goes with its song, before the loader
    }
    ComponentPluginBridge::SetFolders({}, {});
    // The reaper is on its own once the last instance has gone; it ends when the bridge process has.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto taken = zik::test::ThreadCensus::Taken();
    while (std::chrono::steady_clock::now() < deadline &&
           std::any_of(taken.begin(), taken.end(), [](const auto &entry) { return !entry.ended; }))
    {
        std::this_thread::yield();
        taken = zik::test::ThreadCensus::Taken();
    }
    ASSERT_GE(taken.size(), 2u) << "the listener and the reaper";
    for (const auto &entry : taken)
    {
        EXPECT_TRUE(entry.ended);
        EXPECT_TRUE(entry.hadStack);
    }
}

} // namespace
