// Runs on the rendering thread for every plug-in and chunk: no allocation, no branches inside the frame loops.
// Each mode is one template instance; the vector and scalar kernels evaluate the same expressions in the same
// order (no fused multiply-add on x86-64 without -mfma), so they agree to the bit.

#include "soundlib/plugins/PluginMixOutput.h"

#include "soundlib/Sndfile.h"
#include "soundlib/plugins/PluginSlot.h"

#include <emmintrin.h>

namespace PluginMixOutput
{
namespace
{

// Updates one frame (or four, with vectors) of the destination in place; w is wet, x is dry. The
// mode is settled at compile time, so the frame loops carry no mode test. The last branch takes
// every mode above 4, so the callers' switches must let only 0..5 through.
template <uint8_t Mode, typename V, typename Ops>
inline void MixFrame(V &dl, V &dr, V wl, V wr, V xl, V xr, V gW, V gD, Ops ops)
{
    if constexpr (Mode == 0)
    {
        dl = ops.add(ops.add(dl, ops.mul(wl, gW)), ops.mul(xl, gD));
        dr = ops.add(ops.add(dr, ops.mul(wr, gW)), ops.mul(xr, gD));
    }
    else if constexpr (Mode == 1)
    {
        dl = ops.sub(ops.add(dl, xl), ops.mul(wl, gW));
        dr = ops.sub(ops.add(dr, xr), ops.mul(wr, gW));
    }
    else if constexpr (Mode == 2)
    {
        dl = ops.sub(ops.add(dl, wl), ops.mul(xl, gD));
        dr = ops.sub(ops.add(dr, wr), ops.mul(xr, gD));
    }
    else if constexpr (Mode == 3)
    {
        // The wet factor scales the dry input here, and the wet signal is subtracted at full
        // level.
        dl = ops.sub(dl, ops.sub(wl, ops.mul(xl, gW)));
        dr = ops.sub(dr, ops.sub(wr, ops.mul(xr, gW)));
    }
    else if constexpr (Mode == 4)
    {
        // The sum must be taken before dl changes, since dr's result needs the old dl. Apart from
        // rounding, the left result is wl * gW - dr - xr: with an empty destination, xl = 0.4 and
        // xr = 0.2, twoM is 0.6 and the left becomes wl * gW - 0.2.
        const V twoM = ops.mul(ops.mul(ops.add(ops.add(ops.add(dl, xl), dr), xr), ops.set(0.5f)), ops.set(2.0f));
        dl = ops.sub(dl, ops.sub(ops.sub(twoM, ops.mul(wl, gW)), xl));
        dr = ops.sub(dr, ops.sub(ops.sub(twoM, ops.mul(wr, gW)), xr));
    }
    else
    {
        // The two differences have opposite signs: left is wet minus dry, right is dry minus wet.
        // Each output takes its own side by gW and the other side by gD.
        const V l = ops.sub(wl, xl);
        const V r = ops.sub(xr, wr);
        dl = ops.add(ops.add(dl, ops.mul(r, gD)), ops.mul(l, gW));
        dr = ops.add(ops.add(dr, ops.mul(r, gW)), ops.mul(l, gD));
    }
}

struct ScalarOps
{
    static float add(float a, float b) { return a + b; }
    static float sub(float a, float b) { return a - b; }
    static float mul(float a, float b) { return a * b; }
    static float set(float a) { return a; }
};

// Has the same four operations as ScalarOps, so MixFrame's expressions compile unchanged for four
// frames at a time.
struct VectorOps
{
    static __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
    static __m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
    static __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
    static __m128 set(float a) { return _mm_set1_ps(a); }
};

// Handles frames from first up to but not including frames, which is an end index and not a count.
template <uint8_t Mode>
void ScalarLoop(const Buffers &b, const Factors &f, uint32_t first, uint32_t frames)
{
    for (uint32_t i = first; i < frames; i++)
    {
        float dl = b.destLeft[i], dr = b.destRight[i];
        MixFrame<Mode>(dl, dr, b.wetLeft[i], b.wetRight[i], b.dryLeft[i], b.dryRight[i], f.wet, f.dry, ScalarOps{});
        if (f.dryMix)
        {
            dl += b.dryLeft[i];
            dr += b.dryRight[i];
        }
        b.destLeft[i] = dl;
        b.destRight[i] = dr;
    }
}

template <uint8_t Mode, bool DryMix>
void VectorLoop(const Buffers &b, const Factors &f, uint32_t frames)
{
    const __m128 gW = _mm_set1_ps(f.wet), gD = _mm_set1_ps(f.dry);
    // Rounds down to a multiple of four: 511 frames give 508 here, and the scalar loop does 508 to
    // 510.
    const uint32_t whole = frames & ~3u;
    for (uint32_t i = 0; i < whole; i += 4)
    {
        // Unaligned loads and stores, so callers may pass destinations and wet buffers of any
        // alignment.
        __m128 dl = _mm_loadu_ps(b.destLeft + i), dr = _mm_loadu_ps(b.destRight + i);
        const __m128 xl = _mm_loadu_ps(b.dryLeft + i), xr = _mm_loadu_ps(b.dryRight + i);
        MixFrame<Mode>(dl, dr, _mm_loadu_ps(b.wetLeft + i), _mm_loadu_ps(b.wetRight + i), xl, xr, gW, gD, VectorOps{});
        if constexpr (DryMix)
        {
            dl = _mm_add_ps(dl, xl);
            dr = _mm_add_ps(dr, xr);
        }
        _mm_storeu_ps(b.destLeft + i, dl);
        _mm_storeu_ps(b.destRight + i, dr);
    }
    ScalarLoop<Mode>(b, f, whole, frames);
}

template <uint8_t Mode>
void VectorMode(const Buffers &b, const Factors &f, uint32_t frames)
{
    // The dry-mix flag is the same for the whole chunk, so it is tested once and becomes a
    // template argument.
    if (f.dryMix)
        VectorLoop<Mode, true>(b, f, frames);
    else
        VectorLoop<Mode, false>(b, f, frames);
}

} // namespace

// Turns the slot's settings into the two multipliers. Instruments are forced to mode 0 with a dry
// share of 1, whatever mode the slot stores.
Factors ComputeFactors(bool instrument, uint8_t mixMode, float ratio, float gain, bool expand, bool dryMix)
{
    Factors f;
    f.mode = instrument ? 0 : mixMode;
    float wet = 1.0f - ratio;
    float dry = instrument ? 1.0f : ratio;
    // Expand maps the ratio to a wet factor from 1 down to -1, with dry as its negative, replacing
    // even an instrument's fixed dry share. A ratio of 0.25 gives wet 0.5 and dry -0.5; 0.5 gives
    // zero for both.
    if (expand)
    {
        wet = 2.0f * (1.0f - ratio) - 1.0f;
        dry = -wet;
    }
    f.wet = gain * wet;
    f.dry = gain * dry;
    // Tests the effective mode, so an instrument whose slot says LRBalance isn't halved. With gain
    // 1 and ratio 0.25, expanded factors of 0.5 and -0.5 become 0.25 and -0.25.
    if (f.mode == MixPluginInfo::LRBalance && expand)
    {
        f.wet *= 0.5f;
        f.dry *= 0.5f;
    }
    f.dryMix = dryMix && !instrument;
    return f;
}

void MixScalar(const Buffers &b, const Factors &f, uint32_t first, uint32_t frames)
{
    switch (f.mode)
    {
    case 0: ScalarLoop<0>(b, f, first, frames); break;
    case 1: ScalarLoop<1>(b, f, first, frames); break;
    case 2: ScalarLoop<2>(b, f, first, frames); break;
    case 3: ScalarLoop<3>(b, f, first, frames); break;
    case 4: ScalarLoop<4>(b, f, first, frames); break;
    case 5: ScalarLoop<5>(b, f, first, frames); break;
    default: break;
    }
}

void MixVector(const Buffers &b, const Factors &f, uint32_t frames)
{
    switch (f.mode)
    {
    case 0: VectorMode<0>(b, f, frames); break;
    case 1: VectorMode<1>(b, f, frames); break;
    case 2: VectorMode<2>(b, f, frames); break;
    case 3: VectorMode<3>(b, f, frames); break;
    case 4: VectorMode<4>(b, f, frames); break;
    case 5: VectorMode<5>(b, f, frames); break;
    // An unknown mode leaves the destination untouched, so not even the wet signal is heard.
    default: break;
    }
}

} // namespace PluginMixOutput

// Reads the slot's settings once per call, so a change made by the GUI thread meanwhile can't
// alter the factors partway through the chunk.
void IMixPlugin::MixIntoOutput(float *destLeft, float *destRight, const float *wetLeft, const float *wetRight,
                               uint32_t frames)
{
    // The dry signal is read from input channels 0 and 1, so with fewer blocks nothing is mixed,
    // wet output included.
    if (m_ChannelBuffers.NumInputs() < 2)
        return;
    frames = std::min(frames, kPluginBufferFrames);
    // A plug-in without a slot (the MIDI export's tracks) mixes as a fresh slot would: all wet.
    const uint8_t flags = m_Slot != nullptr ? m_Slot->info.routingFlags : 0;
    const uint8_t mode = m_Slot != nullptr ? m_Slot->info.mixMode : 0;
    const float ratio = m_Slot != nullptr ? m_Slot->dryWetRatio : 0.0f;
    const bool expand = GetNumInputChannels() > 0 && (flags & MixPluginInfo::Expand);
    const PluginMixOutput::Factors factors = PluginMixOutput::ComputeFactors(
        IsInstrument(), mode, ratio, m_OutputGain, expand, (flags & MixPluginInfo::DryMix) != 0);
    const PluginMixOutput::Buffers buffers{destLeft, destRight, wetLeft, wetRight, FloatInput(0), FloatInput(1)};
    PluginMixOutput::MixVector(buffers, factors, frames);
}
