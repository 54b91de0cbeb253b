#pragma once

// The channel mix: renders one chunk (at most 512 frames) of every active voice into the song's dry and rear
// buffers, the reverb send or a plug-in's input. Each voice is cut into runs that never meet a loop end, the lookahead start or the sample end, so that
// the inner loops need no boundary tests; between runs the mix does the loop and ping-pong bookkeeping, finishes
// volume ramps and hands the click-removal rest of a voice that ends to its destination. Nothing is allocated.

#include "soundlib/engine/RenderState.h"
#include "soundlib/engine/SamplePosition.h"
#include "soundlib/mixer/Resampler.h"

#include <cstdint>

struct PlaybackChannel;

// Per voice and pass: where the voice reads, and how far one inner-loop call may go.
struct MixLoopState
{
    const void *samplePointer = nullptr;
    // Base such that positions from lookaheadStart to the loop end (and, after a wrap, the first 16 frames after
    // the loop start) read the loop's wrap buffer; null when not used.
    const void *lookaheadPointer = nullptr;
    uint32_t lookaheadStart = 0;
    // 16384 / (integer part of |increment| + 1), at least 2: keeps positions in range of the 32.32 arithmetic.
    uint32_t maxFrames = 0;

    void UpdateLookahead(const PlaybackChannel &chn);
    static uint32_t MaxFramesFor(SamplePosition increment);
};

// Frames the voice can play from its position without crossing a boundary, at most `want`; 0 when it has
// stopped. Wraps loops and turns ping-pong loops on the way, and points sampleData at what the run reads.
uint32_t GetSampleCount(PlaybackChannel &chn, const MixLoopState &state, uint32_t want, uint32_t pingPongBack);

// Mixes `count` frames of the song's active voices into their destinations.
void MixChannels(CSoundFile &song, const Resampler &resampler, uint32_t count);

// The render loop's channel-mix stage. Until the song owns a resampler of its own, every song mixes with this
// stage's one, built with the default settings.
class ChannelMixStage final : public IRenderStage
{
public:
    static ChannelMixStage &Instance();

    void Process(CSoundFile &song, uint32_t frames) override;
    void Prepare(CSoundFile &song, bool reset) override;

private:
    ChannelMixStage() = default;
};
