// Program and bank files read into a VST plug-in (the test plug-in, built in) and into a plug-in that keeps the
// base parameter list (the equaliser): whatever the bytes, reading stays inside them, allocates only what the
// format allows, and leaves both plug-ins usable.
#include "plugins/PluginPresetFile.h"
#include "plugins/dmo/ParamEq.h"
#include "plugins/vst/VstPlugin.h"
#include "soundlib/Sndfile.h"
#include "tests/plugins/TestVstControl.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" Vst::AEffect *VSTPluginMain(Vst::HostCallbackFunction host);
extern "C" void QuaviroTestVstSetup(const TestVst::Setup *setup);

namespace
{

struct Plugins
{
    PluginLibraryInfo vstLibrary{nullptr, false, u"/fuzz/TestPlugin.so", u"TestPlugin"};
    PluginLibraryInfo eqLibrary{&DMO::ParamEq::Create, true, u"", u"ParamEq"};
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    CVstPlugin *chunks = nullptr, *parameters = nullptr;
    IMixPlugin *eq = nullptr;

    Plugins()
    {
        song->m_MixerSettings.mixRate = 44100;
        TestVst::Setup setup;
        setup.flags |= Vst::effFlagsProgramChunks;
        QuaviroTestVstSetup(&setup);
        chunks = new CVstPlugin(nullptr, vstLibrary, song->m_MixPlugins[0], *VSTPluginMain(&CVstPlugin::HostCallback),
                                *song);
        setup.flags = Vst::effFlagsCanReplacing;
        setup.uniqueId = Vst::FourCC("QPar");
        QuaviroTestVstSetup(&setup);
        parameters = new CVstPlugin(nullptr, vstLibrary, song->m_MixPlugins[1],
                                    *VSTPluginMain(&CVstPlugin::HostCallback), *song);
        eq = DMO::ParamEq::Create(eqLibrary, *song, song->m_MixPlugins[2]);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Plugins plugins;
    for (IMixPlugin *plugin : {static_cast<IMixPlugin *>(plugins.chunks), static_cast<IMixPlugin *>(plugins.parameters),
                               plugins.eq})
    {
        zik::FileCursor file(data, data + size);
        PluginPresetFile::Load(file, *plugin);
        if (plugin->GetNumParameters() > 0 && !(plugin->GetParameter(0) == plugin->GetParameter(0)) &&
            plugin == plugins.eq)
            __builtin_trap(); // the built-in effect never stores a value that is no number
    }
    return 0;
}
