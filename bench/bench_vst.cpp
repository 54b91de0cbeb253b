// The cost of hosting a VST plug-in: Process of a plug-in that does nothing itself, so what is measured is the
// host's part (events handed over and removed, the fault guard, folding the outputs, the output stage), with
// 0, 16 and 256 queued events and 2, 5 and 16 outputs. Goal: under 2 us per 512-frame block without events.

#include "plugins/vst/VstPlugin.h"
#include "soundlib/Sndfile.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

intptr_t Dispatcher(Vst::AEffect *, int32_t opcode, int32_t, intptr_t, void *, float)
{
    return opcode == Vst::effGetVstVersion ? 2400 : 0;
}

void Nothing(Vst::AEffect *, float **, float **, int32_t) {}

void RunProcess(benchmark::State &state)
{
    const auto events = static_cast<uint32_t>(state.range(0));
    Vst::AEffect effect{};
    effect.magic = Vst::kEffectMagic;
    effect.dispatcher = &Dispatcher;
    effect.processReplacing = &Nothing;
    effect.numInputs = 2;
    effect.numOutputs = static_cast<int32_t>(state.range(1));
    effect.flags = Vst::effFlagsCanReplacing;
    effect.uniqueID = Vst::FourCC("QNop");
    PluginLibraryInfo library(nullptr, false, u"/bench/NoOp.so", u"NoOp");
    auto song = std::make_unique<CSoundFile>();
    song->m_MixerSettings.mixRate = 48000;
    auto *plugin = new CVstPlugin(nullptr, library, song->m_MixPlugins[0], effect, *song);
    plugin->Resume();
    alignas(16) float left[kPluginBufferFrames] = {}, right[kPluginBufferFrames] = {};
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < events; i++)
            plugin->SendMidiMessage(0x400090u | ((i & 0x7F) << 8));
        plugin->Process(left, right, kPluginBufferFrames);
        benchmark::DoNotOptimize(left);
    }
    song.reset();
}

} // namespace

BENCHMARK(RunProcess)->ArgNames({"events", "outputs"})->ArgsProduct({{0, 16, 256}, {2, 5, 16}});
