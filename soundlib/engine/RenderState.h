#pragma once

// What the render loop keeps in the song between calls: the mix buffers of one chunk, the mix-level profile,
// the automatic gain and bit-crush state, the played-order log, and the stages of the loop that other parts of
// the engine provide. Those stages are reached through small interfaces so that each of them (row engine,
// channel mixer, OPL, reverb, plug-in chain, player DSP) plugs in without changing the loop: point the stage
// at the real implementation in RenderStages::Defaults().

#include "soundlib/engine/MixLevelProfile.h"

#include <array>
#include <cstdint>
#include <vector>

class CSoundFile;
class Reverb;

// The engine renders in chunks of at most this many frames.
inline constexpr uint32_t kMixBufferFrames = 512;

// One entry of the played-order log: which order started after how many frames of the current Read call.
struct PlayedOrderEntry
{
    uint64_t frameOffset = 0;
    uint16_t order = 0;
    bool processed = false;
};

// The per-tick step: advances the position, runs the effects and prepares every voice for the tick (sets
// tickFramesLeft, framesPerTick and the active-voice list). False when the song has no more pattern data.
class ITickStep
{
public:
    virtual ~ITickStep() = default;
    virtual bool PrepareTick(CSoundFile &song) = 0;
};

// A stage that works on the first `frames` frames of the song's mix buffers.
class IRenderStage
{
public:
    virtual ~IRenderStage() = default;
    virtual void Process(CSoundFile &song, uint32_t frames) = 0;
    // New mixer settings (PreparePlayer); `reset` also clears the stage's history.
    virtual void Prepare(CSoundFile &, bool /*reset*/) {}
};

// Automatic gain control: measures the chunk and returns the gain it would like, given the current one
// (1024 = unity). The render loop decides how fast the gain follows.
class IAutoGainStage
{
public:
    virtual ~IAutoGainStage() = default;
    virtual uint32_t Process(CSoundFile &song, uint32_t frames, uint32_t gain) = 0;
    virtual void Prepare(CSoundFile &, bool /*reset*/) {}
};

struct RenderStages
{
    // Row and tick engine.
    ITickStep *tickStep = nullptr;
    // The channel mix writes every sample of the chunk's dry and rear buffers (starting from the click-removal
    // rests) and sends to the reverb.
    IRenderStage *channelMix = nullptr;
    // These add into the dry (and rear) buffers; an inactive stage leaves them untouched.
    IRenderStage *opl = nullptr;
    IRenderStage *reverb = nullptr;
    // The send of the reverb that the reverb stage runs; null: no reverb, every voice stays in the dry mix.
    Reverb *reverbSend = nullptr;
    IRenderStage *pluginChain = nullptr; // runs only when a plug-in slot holds an instance
    // Player DSP, each only when its bit of the DSP mask is set.
    IRenderStage *surround = nullptr;
    IRenderStage *bassExpansion = nullptr;
    IRenderStage *equaliser = nullptr;
    IAutoGainStage *autoGain = nullptr;

    // The stages as far as the engine has them; missing ones are silent (mix) or leave the buffer alone.
    static RenderStages Defaults();
};

// Called by Read when it refuses to render (invalid mixer settings). It runs on the audio thread: it must not
// block, allocate or do I/O itself; the default does nothing beyond the song's fault counter.
using RenderFaultReporter = void (*)(const char *expression, const char *function, const char *file, int line);
void SetRenderFaultReporter(RenderFaultReporter reporter);
RenderFaultReporter GetRenderFaultReporter();

struct RenderState
{
    // Interleaved stereo while mixing; after the master stages the dry buffer holds the output layout, which
    // with four channels takes four samples per frame.
    alignas(16) std::array<int32_t, kMixBufferFrames * 4> dryBuffer{};
    alignas(16) std::array<int32_t, kMixBufferFrames * 2> rearBuffer{};
    alignas(16) std::array<std::array<int32_t, kMixBufferFrames>, 4> inputBuffers{};

    MixLevelProfile mixLevelProfile;
    uint32_t mixLevelProfileMode = 0xFFFFFFFF; // the mode the profile was filled for

    // Voices that produced sound in the last chunk (the channel mix counts them).
    uint32_t mixStat = 0;
    // Click-removal rests of the dry and surround outputs (left, right).
    std::array<int32_t, 2> dryOffsets{}, surroundOffsets{};

    uint32_t agcGain = 1024; // 1024 = unity
    uint32_t agcCounter = 0;
    uint32_t agcInterval = 6000; // frames
    uint32_t bitCrushDepth = 8;  // bits

    // Optional; the export owns it. Read appends an entry whenever a new order starts.
    std::vector<PlayedOrderEntry> *playedOrderLog = nullptr;

    // How often Read refused to render.
    uint32_t renderFaults = 0;

    RenderStages stages = RenderStages::Defaults();

    int32_t *InputBuffer(uint32_t channel) { return inputBuffers[channel].data(); }
};

// Widens or narrows interleaved stereo in place: separation 128 keeps the image, 0 makes it mono, 256 doubles
// the side signal.
void ApplyStereoSeparation(int32_t *buffer, uint32_t frames, int32_t separation);
