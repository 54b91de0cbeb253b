#pragma once

// The test VST plug-in as the tests drive it: its setup and record, a host that keeps what the plug-in host
// shows, and one plug-in in slot 0 of a song.

#include "plugins/PluginHost.h"
#include "plugins/vst/VstLibraryLoader.h"
#include "plugins/vst/VstPlugin.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/SongHost.h"
#include "tests/plugins/TestVstControl.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vsttest
{

// Every allocation this thread has made so far: the test program counts them (tests/support/CountingAllocator.h),
// so that a plug-in's processing can be shown to make none.
std::size_t AllocationCount();

inline void *Module()
{
    static void *module = ::dlopen(ZIK_TEST_VST, RTLD_NOW | RTLD_LOCAL);
    return module;
}

inline void Configure(const TestVst::Setup &setup)
{
    reinterpret_cast<TestVst::SetupFunction>(::dlsym(Module(), "QuaviroTestVstSetup"))(&setup);
}

inline TestVst::Record &Recorded()
{
    return *reinterpret_cast<TestVst::RecordFunction>(::dlsym(Module(), "QuaviroTestVstRecord"))();
}

inline std::vector<int32_t> Opcodes()
{
    const TestVst::Record &r = Recorded();
    return std::vector<int32_t>(r.opcodes, r.opcodes + r.opcodeCount);
}

inline std::vector<uint32_t> Events()
{
    const TestVst::Record &r = Recorded();
    return std::vector<uint32_t>(r.midi, r.midi + r.eventCount);
}

inline zik::ustring Path(const char *path)
{
    return zik::ustring(path, path + std::char_traits<char>::length(path));
}

// A new folder of this process's own under the temporary folder, removed with the object: several test runs
// may share the machine.
struct ScratchFolder
{
    std::filesystem::path path;
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zik-vst-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

// Keeps what would have been shown.
struct RecordingHost : IPluginHostServices
{
    std::vector<zik::ustring> posted, shown, errors;
    zik::ustring documentPath;
    bool answerYes = false;

    RecordingHost() { SetPluginHost(this); }
    ~RecordingHost() override { SetPluginHost(nullptr); }
    void PostNotification(const zik::ustring &text) override { posted.push_back(text); }
    void ShowNotification(const zik::ustring &text) override { shown.push_back(text); }
    void ShowError(const zik::ustring &text, IPluginEditor *) override { errors.push_back(text); }
    void ShowCaptionedError(const zik::ustring &, const zik::ustring &text) override { errors.push_back(text); }
    bool AskYesNo(const zik::ustring &, const zik::ustring &) override { return answerYes; }
    zik::ustring DocumentPath(CSoundFile &) override { return documentPath; }
};

struct NullDocument : ISongDocument
{
    void AddToLog(int, const zik::ustring &) override {}
    bool PrepareSampleUndo(uint16_t, int, const char *, uint32_t, uint32_t) override { return true; }
    void ClearSampleRedo(uint16_t) override {}
    void RemoveFromRecordGroups(uint16_t) override {}
    std::vector<uint32_t> hints;
    void UpdateAllViews(uint32_t hint) override { hints.push_back(hint); }
};

// The test plug-in, set up as asked, in slot 0 of a song of its own.
struct Instance
{
    RecordingHost host;
    PluginLibraryInfo library{nullptr, false, Path(ZIK_TEST_VST), u"TestPlugin"};
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    VstLibraryLoader loader;
    VstLibraryFacts facts;
    CVstPlugin *plugin = nullptr;

    explicit Instance(const TestVst::Setup &setup = {}, uint32_t rate = 48000)
    {
        Configure(setup);
        song->InitializeForType(MOD_TYPE_IT);
        song->m_MixerSettings.mixRate = rate;
        song->m_MixPlugins[0].info.routingFlags = MixPluginInfo::MasterEffect;
        plugin = static_cast<CVstPlugin *>(loader.CreateInstance(library, *song, song->m_MixPlugins[0], false, facts));
    }
    ~Instance() { song.reset(); }

    // One block: the inputs as given, the plug-in's wet output added into out.
    void Process(std::vector<float> &outLeft, std::vector<float> &outRight, uint32_t frames = 64)
    {
        outLeft.assign(frames, 0.0f);
        outRight.assign(frames, 0.0f);
        plugin->Process(outLeft.data(), outRight.data(), frames);
    }
};

} // namespace vsttest
