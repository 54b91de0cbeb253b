/*
 * Turns what the mixer wrote to the send buffer into room sound and adds it to the main mix. Per
 * chunk, the mixer first fetches the buffer and mixes into it, then Process runs once. m_Send is
 * input and workspace in one: the stages overwrite it in turn, so their order is fixed. Filter
 * states and ring positions persist between chunks, and a countdown keeps the network running
 * after the input stops until the tail is over.
 */
#include "soundlib/dsp/Reverb.h"

#include "common/ProcessorInfo.h"
#include "soundlib/dsp/DSPMath.h"
#include "soundlib/dsp/MixConversion.h"

#include <algorithm>

using dspmath::Sat16;
using dspmath::Wrap32;

// Coefficients, taps, gains and the tail counters are left alone, so the preset stays set up.
void Reverb::Reset()
{
    m_InputFlag = false;
    m_SendOffsets.fill(0);
    m_Send.fill(0);
    m_PreFilterState.fill(0);
    m_LowPassState.fill(0);
    m_AllpassState.fill(0);
    m_PreDelay.fill({});
    m_Reflections.fill({});
    m_A.fill({});
    m_B.fill({});
    m_C.fill({});
    m_D.fill({});
    m_PreDelayPos = m_ReflectionsPos = m_LatePos = 0;
    m_DampL = m_DampR = 0;
    m_OutY.fill(0);
    m_OutPrev.fill(0);
}

int32_t *Reverb::GetReverbSendBuffer(uint32_t frames)
{
    // Only the first call of a chunk fills the buffer, replacing what the last chunk left there. A
    // second fill would erase what other channels have already mixed in.
    if (!m_InputFlag)
    {
        mixconv::StereoFill(m_Send.data(), std::min(frames, kMaxFrames), m_SendOffsets[0], m_SendOffsets[1]);
        m_InputFlag = true;
    }
    return m_Send.data();
}

int32_t Reverb::GetDryGain() const
{
    const int64_t depth = m_Settings.depth;
    // Depth 8 gives q = 14, so a level of 32768 yields a dry gain of 14/16, while level 0 yields
    // 16/16. More depth or a louder room means less dry signal, but never below half.
    const int64_t q = std::clamp<int64_t>((36 - depth) >> 1, 8, 16);
    const int64_t level = std::min<int64_t>(std::max(m_ReflectionsGain, m_ReverbGain), 32768);
    return static_cast<int32_t>(16 - (((16 - q) * level) >> 15));
}

Reverb::ChunkGains Reverb::ComputeGains() const
{
    const int64_t depth = m_Settings.depth;
    ChunkGains g;
    g.reflections = static_cast<int32_t>(std::min<int64_t>((depth * m_ReflectionsGain) >> 4, 32767));
    // Depth 16 applies the preset's gain in full. Depth 8 with a gain of 32768 gives e = 16384,
    // then 2063 for a side's own half of the network and 1039 for the opposite half.
    const int32_t e = static_cast<int32_t>(std::min<int64_t>((depth * m_ReverbGain) >> 4, 65536));
    g.gL0 = g.gR1 = (e + 127) >> 3;
    g.gL1 = g.gR0 = (e + 255) >> 4;
    return g;
}

void Reverb::Process(int32_t *mix, uint32_t frames)
{
    using namespace zik::ProcessorFeatures;
    if (zik::ProcessorInfo::HasFeatures(Asm | SSE2))
        ProcessSIMD(mix, frames);
    else
        ProcessScalar(mix, frames);
}

void Reverb::ProcessScalar(int32_t *mix, uint32_t frames)
{
    ProcessChunk(mix, frames, false);
}

void Reverb::ProcessSIMD(int32_t *mix, uint32_t frames)
{
    ProcessChunk(mix, frames, true);
}

void Reverb::ProcessChunk(int32_t *mix, uint32_t frames, bool simd)
{
    frames = std::min(frames, kMaxFrames);
    if (!m_InputFlag)
    {
        // No input and no tail left: the mix stays as it is and the chunk costs nothing.
        if (m_TailRemaining == 0)
            return;
        mixconv::StereoFill(m_Send.data(), frames, m_SendOffsets[0], m_SendOffsets[1]);
    }

    // The dry part has to be added first, because PreFilter overwrites the send. The shift by 4
    // makes a dry gain of 16 unity.
    const int32_t dry = GetDryGain();
    for (uint32_t i = 0; i < 2 * frames; i++)
        mix[i] = Wrap32(int64_t(mix[i]) + int64_t(dry) * (m_Send[i] >> 4));
    PreFilter(frames);
    ProcessNetwork(frames, simd);
    if (simd)
        OutputSIMD(mix, frames);
    else
        OutputScalar(mix, frames);

    // Any input restarts the full tail. Otherwise it counts down: with 1000 frames left, a chunk
    // of 512 leaves 488 and the next one ends it.
    if (m_InputFlag)
    {
        m_TailRemaining = m_TailLength;
    }
    else if (frames >= m_TailRemaining)
    {
        // The room has rung out: clear it so that the next send starts from silence, and stop costing time.
        Reset();
        m_TailRemaining = 0;
    }
    else
    {
        m_TailRemaining -= frames;
    }
    // Makes the next request for the send buffer start a new chunk.
    m_InputFlag = false;
}

// First-order input filter at send scale, bringing the send down to 16 bits.
void Reverb::PreFilter(uint32_t frames)
{
    for (uint32_t i = 0; i < frames; i++)
    {
        for (uint32_t c = 0; c < 2; c++)
        {
            // Full scale 2^27 becomes 2^15. Hotter samples stay above 16 bits until the pre-delay
            // stage saturates them.
            const int64_t x = m_Send[2 * i + c] >> 12;
            const int64_t y = m_PreFilterState[c];
            m_PreFilterState[c] = Wrap32(x + (((x - y) * m_PreFilterCoef) >> 15));
            m_Send[2 * i + c] = m_PreFilterState[c];
        }
    }
}

void Reverb::ProcessNetwork(uint32_t frames, bool simd)
{
    // Taken before the pre-delay stage advances the position, since the taps count their delays
    // back from the chunk's first frame.
    const uint32_t preDelayStart = m_PreDelayPos;
    if (simd)
        PreDelaySIMD(frames);
    else
        PreDelayScalar(frames);

    const ChunkGains gains = ComputeGains();
    uint32_t done = 0;
    while (done < frames)
    {
        // Blocks stay inside the reflections ring both where they write and where the late reverb reads.
        const uint32_t writePos = m_ReflectionsPos;
        // The unsigned difference wraps by the mask: write position 74 with a delay of 100 reads
        // at 4070, which limits the block to the 26 frames before the ring's end.
        const uint32_t readPos = (writePos - static_cast<uint32_t>(m_LateDelay)) & (kReflectionsSize - 1);
        const uint32_t n =
            std::min({kBlockFrames, frames - done, kReflectionsSize - writePos, kReflectionsSize - readPos});
        if (simd)
        {
            ReflectionsSIMD(n, done, preDelayStart + done, gains.reflections);
            LateSIMD(n, done, readPos, gains);
        }
        else
        {
            // Reflections go first: they overwrite the send that the late reverb adds to, and with
            // a short late delay it reads frames written in this same block.
            ReflectionsScalar(n, done, preDelayStart + done, gains.reflections);
            LateScalar(n, done, readPos, gains);
        }
        m_ReflectionsPos = (writePos + n) & (kReflectionsSize - 1);
        done += n;
    }
}

void Reverb::PreDelayScalar(uint32_t frames)
{
    const int64_t c = m_PreFilterCoef;
    const int64_t k = m_AllpassCoef;
    for (uint32_t i = 0; i < frames; i++)
    {
        int32_t out[2];
        for (uint32_t ch = 0; ch < 2; ch++)
        {
            const int32_t x = Sat16(m_Send[2 * i + ch]);
            int32_t &l = m_LowPassState[ch];
            // Low-pass that keeps c/32768 of the distance to the old state: x = 1000, state 0 and
            // c = 16384 give 500. A coefficient of 0 passes x through.
            l = Sat16(int64_t(x) + std::min<int64_t>(2 * (c * Sat16(l - x) / 65536), 32767));
            int32_t &w = m_AllpassState[ch];
            // Allpass over one frame: the same coefficient feeds back and forward, which shifts
            // phase but keeps the level, apart from rounding and saturation.
            const int32_t u = Sat16(l - k * w / 65536);
            out[ch] = Sat16(w + k * u / 65536);
            w = u;
        }
        m_PreDelay[(m_PreDelayPos + i) & (kPreDelaySize - 1)] = {static_cast<int16_t>(out[0]),
                                                                 static_cast<int16_t>(out[1])};
    }
    m_PreDelayPos = (m_PreDelayPos + frames) & (kPreDelaySize - 1);
}

void Reverb::ReflectionsScalar(uint32_t frames, uint32_t sendOffset, uint32_t preDelayStart, int32_t gain)
{
    // At most 4095, so the product with a 16-bit sample stays just below 2^27.
    const int32_t outGain = gain / 8;
    for (uint32_t i = 0; i < frames; i++)
    {
        int64_t sum[2][2] = {}; // [taps 0-3, taps 4-6][left, right]
        for (uint32_t t = 0; t < kTaps; t++)
        {
            const Tap &tap = m_Taps[t];
            // The whole chunk is already in the ring, so with 512 frames a delay above 7680 would
            // hit new frames instead of old ones.
            const Frame16 in = m_PreDelay[(preDelayStart + i - tap.delay) & (kPreDelaySize - 1)];
            const int group = t < 4 ? 0 : 1;
            sum[group][0] += int64_t(in.l) * tap.gainLL + int64_t(in.r) * tap.gainLR;
            sum[group][1] += int64_t(in.l) * tap.gainRL + int64_t(in.r) * tap.gainRR;
        }
        // The first four taps are saturated before the others are added, so with loud input the
        // order of the taps matters.
        const int32_t left = Sat16(sum[1][0] / 32768 + Sat16(sum[0][0] / 32768));
        const int32_t right = Sat16(sum[1][1] / 32768 + Sat16(sum[0][1] / 32768));
        // Needs no mask, as ProcessNetwork ends each block at the ring's end.
        m_Reflections[m_ReflectionsPos + i] = {static_cast<int16_t>(left), static_cast<int16_t>(right)};
        m_Send[2 * (sendOffset + i)] = outGain * left;
        m_Send[2 * (sendOffset + i) + 1] = outGain * right;
    }
}

void Reverb::LateScalar(uint32_t frames, uint32_t sendOffset, uint32_t readPos, const ChunkGains &gains)
{
    constexpr uint32_t mask = kLateSize - 1;
    const int64_t t = m_DiffusionL, v = m_DiffusionR, G = m_G, Dh = m_Dh;
    auto damp = [Dh](int32_t &state, int32_t n)
    {
        state = Sat16(int64_t(n) + std::min<int64_t>(2 * (Dh * Sat16(state - n) / 65536), 32767));
        return state;
    };
    // The damped loop signal is scaled by the decay gain, and the new input enters at a quarter of
    // its level.
    auto feedback = [G](int32_t f, int32_t x) { return Sat16(std::min<int64_t>(G * f / 32768, 32767) + x / 4); };
    for (uint32_t i = 0; i < frames; i++)
    {
        const uint32_t b = m_LatePos;
        const Frame16 in = m_Reflections[readPos + i];
        // An offset added to b means a delay of 2048 minus that offset: b + 502 reads 1546 frames
        // back. The delays are fixed in frames, so their duration varies with the mixing rate.
        const int32_t fL = damp(m_DampL, m_D[(b + 502) & mask].l);
        const int32_t fR = damp(m_DampR, m_D[(b + 22) & mask].r);
        const int32_t hL = feedback(fL, in.l);
        const int32_t hR = feedback(fR, in.r);

        const int32_t aL = m_A[(b - 298) & mask].l, aR = m_A[(b - 446) & mask].r;
        // Allpass diffuser around ring A: u is stored, y goes on, and both use the same
        // coefficient.
        const int32_t uL = Sat16(hL - aL * t / 65536);
        const int32_t uR = Sat16(hR - aR * v / 65536);
        const int32_t yL = Sat16(aL + uL * t / 65536);
        const int32_t yR = Sat16(aR + uR * v / 65536);
        m_A[b] = {static_cast<int16_t>(uL), static_cast<int16_t>(uR)};
        const int32_t FL = Sat16(hL + yL), FR = Sat16(hR + yR);

        const Frame16 c682 = m_C[(b + 682) & mask], c426 = m_C[(b + 426) & mask];
        m_C[b] = {static_cast<int16_t>(yL), static_cast<int16_t>(yR)};
        const int32_t K = c682.l, J = c682.r, H = c426.l, I = c426.r;
        // Crosses the channels, seven eighths of one and one eighth of the other: K = 8000 and J =
        // 0 give 7000.
        const int32_t M = Sat16((int64_t(J) * 4096 + int64_t(K) * 28672) / 32768);
        const int32_t O = Sat16((int64_t(H) * 4096 + int64_t(I) * 28672) / 32768);
        const int32_t P = Sat16(Sat16(FL + K) - M);
        const int32_t Q = Sat16(Sat16(FR + J) - O);
        const int32_t R = Sat16(Sat16(FL + H) - M);
        const int32_t S = Sat16(Sat16(FR + I) - O);

        const int32_t bL = m_B[(b - 842) & mask].l, bR = m_B[(b + 754) & mask].r;
        const int32_t U = Sat16(M - bL * t / 65536);
        const int32_t V = Sat16(O - bR * v / 65536);
        const int32_t X = Sat16(bL + t * U / 65536);
        const int32_t Z = Sat16(bR + v * V / 65536);
        m_B[b] = {static_cast<int16_t>(U), static_cast<int16_t>(V)};
        // Closes the loop: ring D is what the damping filters read at the top of later frames.
        m_D[b] = {static_cast<int16_t>(X), static_cast<int16_t>(Z)};

        int32_t *send = &m_Send[2 * (sendOffset + i)];
        // Adds to the reflections already there; each side weights its own half of the network
        // about twice as much as the other.
        send[0] = Wrap32(int64_t(send[0]) + int64_t(Sat16(Q + Z)) * gains.gL1 + int64_t(Sat16(P + X)) * gains.gL0);
        send[1] = Wrap32(int64_t(send[1]) + int64_t(Sat16(S + v * V / 65536)) * gains.gR1 +
                         int64_t(Sat16(R + t * U / 65536)) * gains.gR0);
        m_LatePos = (b + 1) & mask;
    }
}

void Reverb::OutputScalar(int32_t *mix, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; i++)
    {
        for (uint32_t c = 0; c < 2; c++)
        {
            const int32_t x = m_Send[2 * i + c];
            const int64_t diff = int64_t(x) - m_OutPrev[c];
            int32_t &y = m_OutY[c];
            // Follows changes of the input and lets a constant level die away, which keeps DC out
            // of the mix. A step from 0 to 102400 adds 102300, then y shrinks by 1/512 per frame
            // until it is below 512, where the division gives 0.
            y = Wrap32(int64_t(y) + diff - diff / 1024);
            mix[2 * i + c] = Wrap32(int64_t(mix[2 * i + c]) + y);
            y -= y / 512;
            m_OutPrev[c] = x;
        }
    }
}
