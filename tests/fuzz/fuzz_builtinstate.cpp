// Stored states of the program's own plug-ins (the DigiBooster echo, the LFO, the MIDI input/output plug-in over
// a back end without ports): whatever the bytes, SetChunk and RestoreAllParameters stay inside them and leave
// values the plug-ins can run with.
#include "plugins/builtin/DigiBoosterEcho.h"
#include "plugins/builtin/LFOPlugin.h"
#include "plugins/builtin/MidiInOut.h"
#include "soundlib/Sndfile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{

template <typename Base>
struct NoPort : Base
{
    uint32_t PortCount() override { return 2; }
    std::optional<std::string> PortName(uint32_t port) override { return "Port " + std::to_string(port); }
    bool Open(uint32_t port, const std::string &, std::string &error) override
    {
        error = "no ports here";
        return port > 100; // some numbers "open", so the opened paths run too
    }
    void Close() override {}
    bool IsOpen() const override { return false; }
};
struct NoInput final : NoPort<IMidiInputPort>
{
    void SetCallback(Callback, void *) override {}
};
struct NoOutput final : NoPort<IMidiOutputPort>
{
    bool Send(const uint8_t *, std::size_t) override { return true; }
};
const MidiBackend kNoPorts{
    [](const std::string &, std::string &) -> std::unique_ptr<IMidiInputPort> { return std::make_unique<NoInput>(); },
    [](const std::string &, std::string &) -> std::unique_ptr<IMidiOutputPort> { return std::make_unique<NoOutput>(); },
    [] { return 0.0; },
};

struct Plugins
{
    PluginLibraryInfo echoLibrary{&DigiBoosterEcho::Create, true, {}, u"Echo"};
    PluginLibraryInfo lfoLibrary{&LFOPlugin::Create, true, {}, u"LFO"};
    PluginLibraryInfo midiLibrary{&MidiInOut::CreateInstance, true, {}, u"MIDI"};
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    IMixPlugin *plugins[3] = {};

    Plugins()
    {
        SetMidiBackend(&kNoPorts);
        song->m_MixerSettings.mixRate = 8000;
        plugins[0] = DigiBoosterEcho::Create(echoLibrary, *song, song->m_MixPlugins[0]);
        plugins[1] = LFOPlugin::Create(lfoLibrary, *song, song->m_MixPlugins[1]);
        plugins[2] = MidiInOut::CreateInstance(midiLibrary, *song, song->m_MixPlugins[2]);
        plugins[0]->Resume();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Plugins p;
    for (int i = 0; i < 3; i++)
    {
        IMixPlugin *plugin = p.plugins[i];
        plugin->SetChunk({data, size}, false);
        MixPluginSlot &slot = p.song->m_MixPlugins[i];
        slot.state.assign(data, data + size);
        plugin->RestoreAllParameters(0);
        for (uint32_t k = 0; k < plugin->GetNumParameters(); k++)
        {
            const float value = plugin->GetParameter(k);
            if (!(value >= 0.0f && value <= 1.0f) && i < 2)
                __builtin_trap(); // stored values stay in range, whatever the state said
        }
        plugin->GetChunk(false);
    }
    float left[64] = {}, right[64] = {};
    p.plugins[0]->Process(left, right, 64);
    p.plugins[1]->Process(left, right, 64);
    return 0;
}
