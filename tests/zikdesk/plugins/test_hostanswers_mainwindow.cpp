// What the running program tells a VST plug-in of the audio around it: the mixer's rate when the plug-in asks
// before it has an instance, the sound card's latency while it plays, and "offline" with no device latency while
// a song is exported to a file.

#include "tests/plugins/TestVstControl.h"
#include "tests/zikdesk/MainWindowFixture.h"

#include "plugins/PluginLibraryInfo.h"
#include "plugins/vst/VstLibraryLoader.h"
#include "soundlib/Sndfile.h"
#include "tests/zikdesk/export/ExportTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/export/AudioExportSettings.h"
#include "zikdesk/export/UncompressedEncoders.h"
#include "zikdesk/exportui/DoWaveConvert.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/export/HostAudioState.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{

void *TestVstModule()
{
    static void *module = ::dlopen(ZIK_TEST_VST, RTLD_NOW | RTLD_LOCAL);
    return module;
}

const TestVst::Record &Recorded()
{
    return *reinterpret_cast<TestVst::RecordFunction>(::dlsym(TestVstModule(), "QuaviroTestVstRecord"))();
}

class HostAnswersTest : public zik::test::MainWindowTest
{
};

TEST_F(HostAnswersTest, APluginHearsTheMixersRateAndThatAnExportRendersOffline)
{
    Frame().GetSettings().m_MixingRate = 44100u;
    ASSERT_NE(Open(WriteSong("host.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();

    ASSERT_NE(TestVstModule(), nullptr);
    TestVst::Setup setup;
    setup.askHostInEntry = true;
    setup.askHostInProcess = true;
    reinterpret_cast<TestVst::SetupFunction>(::dlsym(TestVstModule(), "QuaviroTestVstSetup"))(&setup);
    const std::string path = ZIK_TEST_VST;
    PluginLibraryInfo library(nullptr, false, zik::ustring(path.begin(), path.end()), u"Host answers");
    VstLibraryLoader loader;
    VstLibraryFacts facts;
    song.m_MixPlugins[0].info.routingFlags = MixPluginInfo::MasterEffect;
    ASSERT_NE(loader.CreateInstance(library, song, song.m_MixPlugins[0], false, facts), nullptr);
    EXPECT_EQ(Recorded().entryRate, 44100) << "asked in the entry point, before there is an instance";

    // Played through the sound card, the plug-in hears the card's latency in frames of the mixer's rate; the
    // device's last figure stays behind when it stops, so the export below must say 0 itself.
    Parts().script->latency = 0.05;
    ASSERT_TRUE(Choose(DocCommand::Play));
    Render();
    ASSERT_TRUE(doc->IsSongRunning());
    ASSERT_GT(Recorded().processCalls, 0);
    EXPECT_EQ(Recorded().processLatency, std::lround(0.05 * song.m_MixerSettings.mixRate)) << "0.05 s";
    EXPECT_GT(Recorded().processLatency, 0);
    ASSERT_TRUE(Choose(DocCommand::Stop));
    const int32_t playedCalls = Recorded().processCalls;

    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    const WAVEncoder wave({44100});
    AudioExportSettings record(conf, {&wave});
    EncoderFormatSettings &format = record.FormatSettings();
    format.Samplerate = 44100;
    format.Channels = 2;
    format.Dither = 0;
    format.Tags = false;
    format.Format = exporttest::FormatIndex(wave.GetDescription(), 44100, 2, SampleFormat::Int16);
    record.sampleFormat = SampleFormat::Int16;
    std::ostringstream out;
    CDoWaveConvert dialog(song, out, u"host.wav", record, ExportEnvironment{});
    dialog.GetRender().lengthLimitSeconds = 1;
    dialog.Run();
    dialog.RethrowFailure();
    ASSERT_GT(Recorded().processCalls, playedCalls);
    EXPECT_EQ(Recorded().processLevel, 4) << "offline";
    EXPECT_EQ(Recorded().processLatency, 0) << "no device to make up for";
    EXPECT_FALSE(HostAudioState::IsRenderingToFile()) << "only while the export renders";
}

} // namespace
