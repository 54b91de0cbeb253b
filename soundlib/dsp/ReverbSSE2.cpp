// The reverb's SIMD stages: left and right travel together in the low lanes of one vector. Every division truncates
// toward zero as in the plain stages, so both forms give the same samples: rounding down instead would bias the
// long feedback loops of the late reverb, and the two forms would drift apart audibly in the long rooms.

#include "soundlib/dsp/Reverb.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace
{

// Two 16-bit values into lanes 0 and 1.
inline __m128i Pair(int16_t left, int16_t right)
{
    // The casts through uint16_t keep the sign bits of a negative left value out of the right
    // lane: (-1, 2) becomes 0x0002FFFF.
    return _mm_cvtsi32_si128(static_cast<int>(uint32_t(uint16_t(left)) | (uint32_t(uint16_t(right)) << 16)));
}

inline __m128i Load(const Reverb::Frame16 &frame)
{
    int32_t v;
    // Copies exactly four bytes, so Frame16 has to stay two adjacent 16-bit values. memcpy also
    // avoids any alignment or aliasing demand on the buffer.
    std::memcpy(&v, &frame, sizeof(v));
    return _mm_cvtsi32_si128(v);
}

inline void Store(Reverb::Frame16 &frame, __m128i v)
{
    const int32_t bits = _mm_cvtsi128_si32(v);
    std::memcpy(&frame, &bits, sizeof(bits));
}

// Signed 32-bit division by 2^shift, truncating toward zero.
template <int shift>
inline __m128i DivTrunc(__m128i x)
{
    // An arithmetic shift alone rounds down. Adding 2^shift - 1 to negative values only turns that
    // into truncation: with shift 9, -1 becomes 510 and then 0, where the bare shift would give
    // -1.
    const __m128i bias = _mm_and_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32((1 << shift) - 1));
    return _mm_srai_epi32(_mm_add_epi32(x, bias), shift);
}

inline __m128i Splat16(int32_t v)
{
    // Clamped first, because a coefficient outside 16 bits would otherwise wrap and change sign.
    return _mm_set1_epi16(static_cast<int16_t>(std::clamp(v, int32_t(-32768), int32_t(32767))));
}

// a x b / 65536 of the 16-bit lanes 0..3, truncated toward zero.
inline __m128i MulDiv65536(__m128i a, __m128i b)
{
    // The low and high product halves interleave into full signed 32-bit products. The largest,
    // -32768 x -32768, gives 16384 after the division, so the pack below never saturates.
    const __m128i product = _mm_unpacklo_epi16(_mm_mullo_epi16(a, b), _mm_mulhi_epi16(a, b));
    return _mm_packs_epi32(DivTrunc<16>(product), _mm_setzero_si128());
}

// x / 4 of 16-bit lanes, truncated toward zero.
inline __m128i Quarter16(__m128i x)
{
    // The bias of 3 goes to negative lanes only, so the addition can't overflow: -5 becomes -2 and
    // then -1, not the -2 of a plain shift.
    return _mm_srai_epi16(_mm_add_epi16(x, _mm_and_si128(_mm_srai_epi16(x, 15), _mm_set1_epi16(3))), 2);
}

} // namespace

// Takes the send from m_Send, saturates it to 16 bits, runs a one-pole low-pass and then a
// one-frame allpass, and writes the result to the pre-delay ring. It has to read m_Send before
// ReflectionsSIMD overwrites it.
void Reverb::PreDelaySIMD(uint32_t frames)
{
    const __m128i c = Splat16(m_PreFilterCoef);
    const __m128i k = Splat16(m_AllpassCoef);
    __m128i l = Pair(static_cast<int16_t>(m_LowPassState[0]), static_cast<int16_t>(m_LowPassState[1]));
    __m128i w = Pair(static_cast<int16_t>(m_AllpassState[0]), static_cast<int16_t>(m_AllpassState[1]));
    for (uint32_t i = 0; i < frames; i++)
    {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&m_Send[2 * i]));
        const __m128i x = _mm_packs_epi32(s, _mm_setzero_si128());
        const __m128i m = MulDiv65536(c, _mm_subs_epi16(l, x));
        // The coefficient counts in 1/32768 but MulDiv65536 divides by 65536, so the product is
        // added twice. With c = 16384, l = 1000 and x = 0, m is 250 and l becomes 500. A
        // coefficient of 0 passes the input unchanged.
        l = _mm_adds_epi16(x, _mm_adds_epi16(m, m));
        const __m128i u = _mm_subs_epi16(l, MulDiv65536(k, w));
        const __m128i out = _mm_adds_epi16(w, MulDiv65536(k, u));
        w = u;
        Store(m_PreDelay[(m_PreDelayPos + i) & (kPreDelaySize - 1)], out);
    }
    // The extract returns the lane zero-extended; the cast to int16_t brings the sign back for the
    // next call.
    m_LowPassState[0] = static_cast<int16_t>(_mm_extract_epi16(l, 0));
    m_LowPassState[1] = static_cast<int16_t>(_mm_extract_epi16(l, 1));
    m_AllpassState[0] = static_cast<int16_t>(_mm_extract_epi16(w, 0));
    m_AllpassState[1] = static_cast<int16_t>(_mm_extract_epi16(w, 1));
    m_PreDelayPos = (m_PreDelayPos + frames) & (kPreDelaySize - 1);
}

// Sums the delayed taps into the early reflections. The unscaled sum goes to m_Reflections as
// input for LateSIMD; the scaled one replaces the frames in m_Send, and LateSIMD later adds to
// them, so this stage must run first. The caller keeps m_ReflectionsPos + frames inside its
// buffer, as that index isn't masked.
void Reverb::ReflectionsSIMD(uint32_t frames, uint32_t sendOffset, uint32_t preDelayStart, int32_t gain)
{
    __m128i gains[kTaps];
    for (uint32_t t = 0; t < kTaps; t++)
        gains[t] = _mm_setr_epi16(m_Taps[t].gainLL, m_Taps[t].gainLR, m_Taps[t].gainRL, m_Taps[t].gainRR, 0, 0, 0, 0);
    // Unity gain, 32768, would not fit a signed 16-bit lane; an eighth of it, 4096, does. The zero
    // odd lanes make the multiply-add below a plain 16 x 16 to 32-bit product per channel.
    const __m128i outGain =
        _mm_setr_epi16(static_cast<int16_t>(gain / 8), 0, static_cast<int16_t>(gain / 8), 0, 0, 0, 0, 0);
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t i = 0; i < frames; i++)
    {
        __m128i sum[2] = {zero, zero};
        for (uint32_t t = 0; t < kTaps; t++)
        {
            // The unsigned subtraction may wrap below zero; the mask still finds the right slot as
            // long as kPreDelaySize is a power of two.
            const __m128i in = Load(m_PreDelay[(preDelayStart + i - m_Taps[t].delay) & (kPreDelaySize - 1)]);
            // (L, R, L, R) against (LL, LR, RL, RR): the pairwise sums are the two outputs.
            const __m128i both = _mm_shuffle_epi32(in, 0);
            // Two sums keep the totals within 32 bits. The gains into the left output add up to
            // 39321 for the first four taps and 46202 for the rest; all together, times 32768,
            // they would pass 2^31.
            sum[t < 4 ? 0 : 1] = _mm_add_epi32(sum[t < 4 ? 0 : 1], _mm_madd_epi16(both, gains[t]));
        }
        const __m128i first = _mm_packs_epi32(DivTrunc<15>(sum[0]), zero);
        // Doubling each lane and shifting right by 16 sign-extends the already saturated first
        // half to 32 bits.
        const __m128i first32 = _mm_srai_epi32(_mm_unpacklo_epi16(first, first), 16);
        const __m128i out = _mm_packs_epi32(_mm_add_epi32(DivTrunc<15>(sum[1]), first32), zero);
        Store(m_Reflections[m_ReflectionsPos + i], out);
        const __m128i scaled = _mm_madd_epi16(_mm_unpacklo_epi16(out, zero), outGain);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(&m_Send[2 * (sendOffset + i)]), scaled);
    }
}

// Runs the feedback loop of the late reverb frame by frame: old output from m_D is damped, scaled
// by m_G and joined by a quarter of the reflections, then passes an allpass over m_A, the delay
// m_C, a cross mix and a second allpass over m_B, and returns to m_D. All four rings share the
// write position b. The gains must fit 16 bits, since the casts drop the rest.
void Reverb::LateSIMD(uint32_t frames, uint32_t sendOffset, uint32_t readPos, const ChunkGains &gains)
{
    constexpr uint32_t mask = kLateSize - 1;
    const __m128i zero = _mm_setzero_si128();
    const __m128i tv =
        _mm_setr_epi16(static_cast<int16_t>(m_DiffusionL), static_cast<int16_t>(m_DiffusionR), 0, 0, 0, 0, 0, 0);
    const __m128i dh = Splat16(m_Dh);
    const __m128i g = Splat16(m_G);
    const __m128i cross = _mm_setr_epi16(28672, 4096, 4096, 28672, 0, 0, 0, 0);
    const __m128i outGains =
        _mm_setr_epi16(static_cast<int16_t>(gains.gL0), static_cast<int16_t>(gains.gL1),
                       static_cast<int16_t>(gains.gR0), static_cast<int16_t>(gains.gR1), 0, 0, 0, 0);
    __m128i damp = Pair(static_cast<int16_t>(m_DampL), static_cast<int16_t>(m_DampR));
    uint32_t b = m_LatePos;
    for (uint32_t i = 0; i < frames; i++)
    {
        // Reading ahead of the write position reaches old frames: slot b + 502 was written
        // kLateSize - 502 frames ago. Left and right use different offsets, so their echoes don't
        // coincide.
        const __m128i n = Pair(m_D[(b + 502) & mask].l, m_D[(b + 22) & mask].r);
        // The same one-pole form as in PreDelaySIMD: the larger m_Dh is, the more of the old state
        // stays and the faster high frequencies fade.
        const __m128i dm = MulDiv65536(dh, _mm_subs_epi16(damp, n));
        damp = _mm_adds_epi16(n, _mm_adds_epi16(dm, dm));

        // G x f / 32768 from the full 32-bit product; packing saturates the one value that would reach 32768.
        const __m128i product = _mm_unpacklo_epi16(_mm_mullo_epi16(g, damp), _mm_mulhi_epi16(g, damp));
        const __m128i fed = _mm_packs_epi32(DivTrunc<15>(product), zero);
        const __m128i h = _mm_adds_epi16(fed, Quarter16(Load(m_Reflections[readPos + i])));

        const __m128i a = Pair(m_A[(b - 298) & mask].l, m_A[(b - 446) & mask].r);
        // Allpass: the ring stores u, not the output y, and the same coefficient is subtracted on
        // the way in and added on the way out. Changing only one of them would colour the sound.
        const __m128i u = _mm_subs_epi16(h, MulDiv65536(a, tv));
        const __m128i y = _mm_adds_epi16(a, MulDiv65536(u, tv));
        Store(m_A[b], u);
        const __m128i f = _mm_adds_epi16(h, y);

        const __m128i kj = Load(m_C[(b + 682) & mask]);
        const __m128i hi = Load(m_C[(b + 426) & mask]);
        Store(m_C[b], y);
        // The weights are 7/8 and 1/8 of 32768. The left result blends both channels of kj, the
        // right one both channels of hi: kj = (800, 0) gives 700 on the left.
        const __m128i mo = _mm_packs_epi32(DivTrunc<15>(_mm_madd_epi16(_mm_unpacklo_epi32(kj, hi), cross)), zero);
        const __m128i pq = _mm_subs_epi16(_mm_adds_epi16(f, kj), mo);
        const __m128i rs = _mm_subs_epi16(_mm_adds_epi16(f, hi), mo);

        const __m128i bb = Pair(m_B[(b - 842) & mask].l, m_B[(b + 754) & mask].r);
        const __m128i uv = _mm_subs_epi16(mo, MulDiv65536(bb, tv));
        // Kept in its own variable because it is used twice, for the allpass output and for the
        // right send below.
        const __m128i tu = MulDiv65536(tv, uv);
        const __m128i xz = _mm_adds_epi16(bb, tu);
        Store(m_B[b], uv);
        Store(m_D[b], xz);

        // (P + X, Q + Z, R + tU, S + vV) against (gL0, gL1, gR0, gR1).
        const __m128i terms = _mm_unpacklo_epi32(_mm_adds_epi16(pq, xz), _mm_adds_epi16(rs, tu));
        __m128i *send = reinterpret_cast<__m128i *>(&m_Send[2 * (sendOffset + i)]);
        // Adds to the send, where ReflectionsSIMD has already stored the early part of the same
        // frames.
        _mm_storel_epi64(send, _mm_add_epi32(_mm_loadl_epi64(send), _mm_madd_epi16(terms, outGains)));
        b = (b + 1) & mask;
    }
    m_LatePos = b;
    m_DampL = static_cast<int16_t>(_mm_extract_epi16(damp, 0));
    m_DampR = static_cast<int16_t>(_mm_extract_epi16(damp, 1));
}

// Removes any constant offset from the finished reverb and adds it to the mix. A step from 0 to
// 10240 puts 10230 into the first frame, then y shrinks by 1/512 per frame while the input stands
// still.
void Reverb::OutputSIMD(int32_t *mix, uint32_t frames)
{
    __m128i y = _mm_setr_epi32(m_OutY[0], m_OutY[1], 0, 0);
    __m128i p = _mm_setr_epi32(m_OutPrev[0], m_OutPrev[1], 0, 0);
    for (uint32_t i = 0; i < frames; i++)
    {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&m_Send[2 * i]));
        const __m128i d = _mm_sub_epi32(x, p);
        y = _mm_add_epi32(y, _mm_sub_epi32(d, DivTrunc<10>(d)));
        __m128i *out = reinterpret_cast<__m128i *>(&mix[2 * i]);
        _mm_storel_epi64(out, _mm_add_epi32(_mm_loadl_epi64(out), y));
        // Must follow the addition to the mix: the decay belongs to the next frame.
        y = _mm_sub_epi32(y, DivTrunc<9>(y));
        p = x;
    }
    m_OutY[0] = _mm_cvtsi128_si32(y);
    // Only lane 0 can be moved out directly, so the shuffle first brings the right channel down.
    m_OutY[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(y, 1));
    m_OutPrev[0] = _mm_cvtsi128_si32(p);
    m_OutPrev[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(p, 1));
}
