/*
 * Each effect is run on noise, impulses or silence, and its output is compared with a slow
 * reference, with hand-computed frames and gains, or with bounds such as staying finite. A test
 * usually makes an EffectFixture, sets parameters from 0 to 1, calls Resume so that lengths and
 * coefficients are worked out, and then passes a Signal to Run, often in blocks of odd size so
 * that state must carry over between calls. The references take physical values, so the tests also
 * pin down how parameters map to them. One test goes further and sends two effects through a saved
 * and reloaded song.
 */
#include "plugins/PluginManager.h"
#include "plugins/dmo/Chorus.h"
#include "plugins/dmo/Compressor.h"
#include "plugins/dmo/Distortion.h"
#include "plugins/dmo/Echo.h"
#include "plugins/dmo/Gargle.h"
#include "soundlib/Sndfile.h"
#include "soundlib/load/LoadEnvironment.h"
#include "tests/plugins/DmoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

// The built-in media-object effects against plain transcriptions of their formulas, their parameter texts, and
// their behaviour over silence.

using namespace dmotest;

namespace
{

// ---- Plain transcriptions of the effects' formulas, frame by frame, with no state shared with the code.

Signal ReferenceChorus(const Signal &in, float rate, float mix, float depth, float frequency, bool triangle,
                       uint32_t phase, float feedbackPercent, float delayMs)
{
    // The line holds 3.84 seconds. Positions in it are fixed point with 4096 steps to a frame, and
    // at 48 kHz the whole line is 4096 * 184320 = 754974720 steps, which still fits an int32_t.
    const int32_t length = static_cast<int32_t>(int64_t(rate) * 3840 / 1000);
    std::vector<float> line(length);
    auto index = [&](int32_t p)
    {
        // A negative position is moved up by one whole line, since % would otherwise return a
        // negative index.
        const int32_t q = p < 0 ? p + 4096 * length : p;
        return (q / 4096) % length;
    };
    const float d = delayMs * rate * 0.001f;
    // The LFO swings the delay by half of depth times the delay. The chorus defaults of 16 ms and
    // 0.1 give a delay of 768 frames and a swing of 38.4 frames to either side.
    const float amount = depth * d * 2048.0f;
    // Two frames (8192 steps) are added to the delay, so 16 ms at 48 kHz is read 770 frames back.
    const int32_t base = static_cast<int32_t>(std::round(d * 4096.0f + 8192.0f));
    // The triangle phase covers 2 units per cycle, hence 2f / rate per frame. The sine uses a
    // two-variable rotation, whose exact step is 2 sin(pi f / rate).
    const float inc = triangle ? 2.0f * frequency / rate : 2.0f * std::sin(kPi * frequency / rate);
    // y starts a quarter cycle ahead of x: 0.5 of the triangle's 2 units, or the cosine to x's
    // sine.
    float x = 0.0f, y = triangle ? 0.5f : 1.0f;
    int32_t l1 = base, l2 = base, r1 = base, r2 = base, w = 0;
    const float g = feedbackPercent * 0.01f;
    Signal out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
    for (size_t i = 0; i < in.left.size(); i++)
    {
        const float l = in.left[i], r = in.right[i];
        // The write position moves backwards, so adding to it reaches older samples. Feedback is
        // read at the fixed centre delay, not at the swinging taps, and the mono sum is stored
        // before the taps are read.
        line[index(w)] = line[index(w + base)] * g + (l + r) * 0.5f;
        float W, V;
        if (triangle)
        {
            x += inc;
            y += inc;
            if (x > 1)
                x -= 2;
            if (y > 1)
                y -= 2;
            W = 2 * std::fabs(x) - 1;
            V = 2 * std::fabs(y) - 1;
        }
        else
        {
            // y is computed from the x just updated. With the old x the rotation would grow a
            // little on each frame and the LFO would slowly get louder.
            x = x + inc * y;
            y = y - inc * x;
            W = x;
            V = y;
        }
        // The second tap is one frame older than the first, and the low 12 bits of the delay blend
        // the two. w is always a whole number of frames, so the fraction comes from the delay
        // alone.
        float a = line[index(w + l1)], b = line[index(w + l2)];
        out.left[i] = l + ((a + (b - a) * ((l1 & 0xFFF) * (1.0f / 4096))) - l) * mix;
        a = line[index(w + r1)];
        b = line[index(w + r2)];
        out.right[i] = r + ((a + (b - a) * ((r1 & 0xFFF) * (1.0f / 4096))) - r) * mix;
        // The taps are moved after the output is taken, so the first frame uses the centre delay
        // and each LFO value acts one frame later.
        const int32_t t = static_cast<int32_t>(amount * W);
        // Phase steps are quarter cycles. At 2 both channels swing together, at 0 and 4 they swing
        // in opposite directions, and the odd steps give the right channel the shifted wave V.
        l1 = phase < 4 ? base + t : base - t;
        l2 = l1 + 4096;
        const int32_t u = static_cast<int32_t>(amount * ((phase % 2) ? V : W));
        r1 = phase < 2 ? base - u : base + u;
        r2 = r1 + 4096;
        // Wrapping before the step back keeps w from going negative: from 0 it goes to the last
        // frame of the line.
        w = (w <= 0 ? w + 4096 * length : w) - 4096;
    }
    return out;
}

Signal ReferenceEcho(const Signal &in, uint32_t rate, float mix, float feedback, float left, float right, bool pan)
{
    // The buffer holds two seconds of left and right samples in turn, and a delay of 1.0 stands
    // for all of it.
    const uint32_t n = 2 * rate;
    std::vector<float> buffer(2 * n);
    // Delays are cut down to whole frames: 0.0371 * 8000 = 296.8 becomes 296.
    const int32_t delay[2] = {static_cast<int32_t>(left * float(2 * rate)), static_cast<int32_t>(right * float(2 * rate))};
    // The input is turned down as feedback rises, which keeps the energy of the echo steady; at
    // feedback 1 nothing new enters the line.
    const float gain = std::sqrt(1 - feedback * feedback);
    Signal out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
    uint32_t w = 0;
    for (size_t i = 0; i < in.left.size(); i++)
    {
        for (int c = 0; c < 2; c++)
        {
            // With pan on, each side reads the other side's samples at that other side's delay, so
            // the echoes bounce across.
            const int s = pan ? 1 - c : c;
            int64_t p = int64_t(w) - delay[s];
            if (p < 0)
                p += n;
            // The old sample is read before the slot is overwritten. That is why, without pan, a
            // delay of 0 returns what was stored two seconds ago.
            const float d = buffer[2 * p + s];
            const float x = c == 0 ? in.left[i] : in.right[i];
            float v = feedback * d + gain * x;
            // Tiny values are set to zero, so a fading echo ends instead of lingering in very
            // small numbers that can be slow to compute.
            if (std::fabs(v) < 1e-24f)
                v = 0;
            buffer[2 * w + c] = v;
            (c == 0 ? out.left : out.right)[i] = x * (1 - mix) + d * mix;
        }
        if (++w == n)
            w = 0;
    }
    return out;
}

Signal ReferenceGargle(const Signal &in, uint32_t rate, float rateParam, bool square)
{
    // The parameter covers 1 to 1000 Hz in whole steps. For 0.137, 999 * 0.137 rounds to 137, plus
    // 1 gives 138 Hz.
    const uint32_t hz = static_cast<uint32_t>(std::round(999 * rateParam)) + 1;
    // At least 2 frames keep the half period from being 0, which g divides by. At 44.1 kHz and 138
    // Hz the period is 319 and its half 159.
    const uint32_t t = std::max(rate / hz, 2u), h = t / 2;
    const float g = 1.0f / h;
    uint32_t p = 0;
    Signal out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
    for (size_t i = 0; i < in.left.size(); i++)
    {
        for (int c = 0; c < 2; c++)
        {
            const float x = c == 0 ? in.left[i] : in.right[i];
            float y;
            // The first half rises from silence and the second falls. With an odd period the peak
            // is slightly above 1, for example 160 / 159. The order of the multiplications
            // matters, as the result is compared for exact equality.
            if (p < h)
                y = square ? x : x * float(p) * g;
            else
                y = square ? 0.0f : x * float(t - p) * g;
            (c == 0 ? out.left : out.right)[i] = y;
        }
        if (++p == t)
            p = 0;
    }
    return out;
}

} // namespace

TEST(DmoChorus, ParametersAndLine)
{
    EffectFixture<DMO::Chorus> f;
    DMO::Chorus &c = *f.effect;
    // Just the full value 1.0 selects the sine; 0.99 falls back to the triangle and reads back as
    // 0.
    c.SetParameter(DMO::Chorus::WaveShape, 0.99f);
    EXPECT_EQ(c.GetParameter(DMO::Chorus::WaveShape), 0.0f);
    EXPECT_EQ(c.GetParamDisplay(DMO::Chorus::WaveShape), u"Triangle");
    // Phase snaps to one of five steps: 4 * 0.6 = 2.4 becomes step 2, which reads back as 0.5 and
    // means 0 degrees.
    c.SetParameter(DMO::Chorus::Phase, 0.6f);
    EXPECT_EQ(c.GetParameter(DMO::Chorus::Phase), 0.5f);
    EXPECT_EQ(c.GetPhase(), 2u);
    EXPECT_EQ(c.GetParamDisplay(DMO::Chorus::Phase), u"0");
    // The effect has parameters 0 to 6. Index 7 reads as 0, and writing to it changes nothing.
    EXPECT_EQ(c.GetParameter(7), 0.0f);
    c.SetParameter(7, 0.5f);
    EXPECT_EQ(c.GetParameter(7), 0.0f);
    // Feedback runs from -99% to 99% as 198x - 99, so the middle is none at all.
    c.SetParameter(DMO::Chorus::Feedback, 0.5f);
    EXPECT_EQ(c.GetFeedback(), 0.0f);
    c.Resume();
    // 3.84 seconds at the fixture's 48 kHz.
    EXPECT_EQ(c.LineLength(), 184320u);
}

TEST(DmoChorus, MatchesItsFormulas)
{
    struct Case
    {
        const char *what;
        float wave, phase, frequency, feedback;
    };
    // Both waves, both signs of feedback and four different phases are covered. 124 / 198 is the
    // default feedback of 25%.
    const Case cases[] = {
        {"sine, defaults", 1.0f, 0.75f, 0.11f, 124.0f / 198.0f},
        {"triangle, phase 0", 0.0f, 0.0f, 0.5f, 0.9f},
        {"sine, phase 1, negative feedback", 1.0f, 1.0f, 1.0f, 0.1f},
        {"triangle, phase 90", 0.0f, 0.25f, 0.3f, 0.5f},
    };
    for (const Case &k : cases)
    {
        EffectFixture<DMO::Chorus> f;
        DMO::Chorus &c = *f.effect;
        c.SetParameter(DMO::Chorus::WaveShape, k.wave);
        c.SetParameter(DMO::Chorus::Phase, k.phase);
        c.SetParameter(DMO::Chorus::Frequency, k.frequency);
        c.SetParameter(DMO::Chorus::Feedback, k.feedback);
        c.Resume();
        const Signal in = Noise(3000);
        // The reference gets physical units: up to 10 Hz, the phase as a step from 0 to 4,
        // feedback in percent and the delay in milliseconds. Mix 0.5, depth 0.1 and 16 ms are the
        // defaults left in place.
        const Signal expected = ReferenceChorus(in, 48000.0f, 0.5f, 0.1f, 10.0f * k.frequency, k.wave < 1.0f,
                                                static_cast<uint32_t>(std::round(4 * k.phase)),
                                                198.0f * k.feedback - 99.0f, 16.0f);
        ExpectClose(f.Run(in, 37), expected, 1e-5f, k.what);
    }
}

TEST(DmoChorus, StillLfoKeepsTheDelayConstant)
{
    EffectFixture<DMO::Chorus> f;
    // At frequency 0 the sine LFO stays at its start value of zero, so the depth has nothing to
    // move.
    f.effect->SetParameter(DMO::Chorus::Frequency, 0.0f);
    f.effect->SetParameter(DMO::Chorus::Feedback, 0.5f);
    f.effect->Resume();
    const Signal out = f.Run(Impulse(2000));
    // 16 ms at 48 kHz is 768 frames (plus the two of the base delay): the impulse comes back once, at a fixed lag.
    const uint32_t lag = 768 + 2;
    // Interpolation may split the impulse between two neighbouring frames, so their sum is
    // checked: half of it enters the mono line, and half of that is mixed in.
    EXPECT_NEAR(out.left[lag] + out.left[lag + 1], 0.5f * 0.5f, 1e-6f);
    EXPECT_EQ(out.left[lag + 10], 0.0f);
}

TEST(DmoFlanger, DefaultsAndDisplays)
{
    EffectFixture<DMO::Flanger> f;
    DMO::Flanger &fl = *f.effect;
    EXPECT_EQ(fl.GetDefaultEffectName(), u"Flanger");
    // The identifier is above the largest int32_t, hence the cast to compare it as a signed value.
    EXPECT_EQ(fl.GetUID(), static_cast<int32_t>(0xEFCA3D92));
    struct Row
    {
        uint32_t index;
        const char16_t *name, *unit, *display;
    };
    const Row rows[] = {
        {DMO::Flanger::WetDryMix, u"WetDryMix", u"%", u"50.00"},
        {DMO::Flanger::WaveShape, u"WaveShape", u"", u"Sine"},
        {DMO::Flanger::Frequency, u"Frequency", u"Hz", u"0.25"},
        {DMO::Flanger::Depth, u"Depth", u"%", u"100.00"},
        {DMO::Flanger::Phase, u"Phase", u"\u00B0", u"0"},
        {DMO::Flanger::Feedback, u"Feedback", u"%", u"-50.00"},
        {DMO::Flanger::Delay, u"Delay", u"ms", u"2.00"},
    };
    for (const Row &row : rows)
    {
        EXPECT_EQ(fl.GetParamName(row.index), row.name);
        EXPECT_EQ(fl.GetParamLabel(row.index), row.unit);
        EXPECT_EQ(fl.GetParamDisplay(row.index), row.display) << row.index;
    }
    EXPECT_EQ(fl.GetDelay(), 2.0f);
    // As with the chorus, a wave shape below 1 falls back to the triangle.
    fl.SetParameter(DMO::Flanger::WaveShape, 0.7f);
    EXPECT_TRUE(fl.IsTriangle());
}

TEST(DmoChorus, Displays)
{
    EffectFixture<DMO::Chorus> f;
    const std::pair<uint32_t, const char16_t *> rows[] = {
        {DMO::Chorus::WetDryMix, u"50.00"}, {DMO::Chorus::Depth, u"10.00"}, {DMO::Chorus::Frequency, u"1.10"},
        {DMO::Chorus::WaveShape, u"Sine"},  {DMO::Chorus::Phase, u"90"},    {DMO::Chorus::Feedback, u"25.00"},
        {DMO::Chorus::Delay, u"16.00"},
    };
    for (const auto &[index, text] : rows)
        EXPECT_EQ(f.effect->GetParamDisplay(index), text) << index;
}

TEST(DmoCompressor, DelayAndGain)
{
    EffectFixture<DMO::Compressor> f;
    DMO::Compressor &c = *f.effect;
    c.Resume();
    // The buffer is a fifth of a second: 48000 / 5.
    EXPECT_EQ(c.BufferFrames(), 9600u);
    // The default predelay of 4 ms is 192 frames, and two more are added. A sample comes out one
    // frame earlier than this count, after 193 frames.
    EXPECT_EQ(c.PredelayFrames(), 194);
    EXPECT_EQ(DMO::Compressor::PowerOfCode(0x7FFFFF00), 2147479552u);

    // Silence: the gain stays at the makeup gain x 0.999998; an impulse comes out 193 frames late.
    const Signal out = f.Run(Impulse(400));
    // 2147479552 is 2^31 - 4096, the largest power the code conversion gives, so the gain in
    // silence stays just below the makeup gain.
    const float silentGain = c.MakeupGain() * 2147479552.0f / 2147483648.0f;
    for (uint32_t i = 0; i < 400; i++)
    {
        if (i != 193)
        {
            EXPECT_EQ(out.left[i], 0.0f) << i;
        }
    }
    // The impulse may already be turned down when it comes out, so just the upper bound is exact.
    EXPECT_GT(out.left[193], 0.0f);
    EXPECT_LE(out.left[193], silentGain);
    // The right impulse is -0.5 and enters at frame 3, so it leaves at 196. The wide tolerance
    // accepts anything from -silentGain to 0, again to leave room for compression.
    EXPECT_NEAR(out.right[196], -0.5f * silentGain, 0.5f * silentGain);

    // A level of 4 or more is the largest level, not silence.
    EXPECT_EQ(DMO::Compressor::LogCode(0x7FFFFFFF), (31u << 26) + (0x7FFFFFFEu >> 5));
    // Left 3.0 and right 1.0 add up to exactly 4. With the shortest attack, eight frames are
    // enough to bring the envelope near its top; a level that wrapped round to silence would leave
    // it low.
    f.effect->PositionChanged();
    f.effect->SetParameter(DMO::Compressor::Attack, 0.0f);
    f.Run(Signal{std::vector<float>(8, 3.0f), std::vector<float>(8, 1.0f)});
    EXPECT_GT(c.Envelope(), 0.9f);
}

TEST(DmoCompressor, RatioOneOnlyDelaysAndScales)
{
    EffectFixture<DMO::Compressor> f;
    // Parameter 0 means a ratio of 1 to 1. Even with the lowest threshold, where nearly everything
    // counts as loud, the gain must not move.
    f.effect->SetParameter(DMO::Compressor::Ratio, 0.0f);
    f.effect->SetParameter(DMO::Compressor::Threshold, 0.0f);
    f.effect->Resume();
    const Signal in = Noise(2000, 0.9f);
    const Signal out = f.Run(in, 511);
    const float gain = f.effect->MakeupGain() * 2147479552.0f / 2147483648.0f;
    // What is left is a delay of 193 frames and one constant gain, so each output sample can be
    // predicted from one input sample.
    for (uint32_t i = 193; i < 2000; i++)
        ASSERT_FLOAT_EQ(out.left[i], in.left[i - 193] * gain) << i;
}

TEST(DmoCompressor, LoudInputIsTurnedDown)
{
    EffectFixture<DMO::Compressor> f;
    f.effect->SetParameter(DMO::Compressor::Ratio, 1.0f);
    f.effect->Resume();
    const Signal in = Noise(9600, 0.9f);
    const Signal out = f.Run(in);
    double inEnergy = 0, outEnergy = 0;
    // The first 4800 frames are skipped to let the envelope settle. The input is read 193 frames
    // earlier so that both sums cover the same sound.
    for (uint32_t i = 4800; i < 9600; i++)
    {
        inEnergy += in.left[i - 193] * in.left[i - 193];
        outEnergy += out.left[i] * out.left[i];
    }
    // A quarter of the energy is half the amplitude, so the level must fall by more than 6 dB.
    EXPECT_LT(outEnergy, inEnergy * 0.25);
}

TEST(DmoDistortion, ShaperAndCoefficients)
{
    // In the linear region of edge 0 values pass as they are; negative ones come out one step lower (the shaper
    // takes the one's complement).
    for (const float v : {0.0f, 1.0f, -1.0f, 12345.0f, -536870911.0f, 536870911.0f})
        EXPECT_EQ(DMO::Distortion::Shape(v, 2, 2), v < 0 ? std::trunc(v) - 1 : std::trunc(v)) << v;
    // Beyond the linear region the magnitude grows by 2^(31 - S) per doubling; 2.0 and more saturate.
    EXPECT_EQ(DMO::Distortion::Shape(536870912.0f, 2, 2), 536870912.0f);
    // The shaper works on a scale where 2^30 stands for 1.0.
    EXPECT_EQ(DMO::Distortion::Shape(1073741824.0f, 2, 2), 1073741824.0f - 0.0f + 0.0f);
    // Input four times past the 2^31 limit must give the same result as the limit itself.
    EXPECT_EQ(DMO::Distortion::Shape(2147483648.0f * 4, 2, 2), DMO::Distortion::Shape(2147483647.0f, 2, 2));
    EXPECT_GT(DMO::Distortion::Shape(2147483648.0f * 4, 31, 5), 0.0f);
    // One's complement turns v into -v - 1, so the negative side mirrors the positive one with
    // that offset even when saturated.
    EXPECT_EQ(DMO::Distortion::Shape(-2147483648.0f * 4, 31, 5), -DMO::Distortion::Shape(2147483648.0f * 4, 31, 5) - 1);

    EffectFixture<DMO::Distortion> f;
    DMO::Distortion &d = *f.effect;
    d.SetParameter(DMO::Distortion::Edge, 0.0f);
    d.Resume();
    // Edge 0 to 1 maps to 2 to 31, and the shift is the number of bits that value needs: 2 for 2,
    // 5 for 31.
    EXPECT_EQ(d.GetCoefficients().edge, 2);
    EXPECT_EQ(d.GetCoefficients().shift, 2);
    d.SetParameter(DMO::Distortion::Edge, 1.0f);
    // A changed parameter reaches the coefficients when audio is processed; one frame is enough,
    // with no second Resume.
    f.Run(Impulse(1));
    EXPECT_EQ(d.GetCoefficients().edge, 31);
    EXPECT_EQ(d.GetCoefficients().shift, 5);

    // The default lowpass cutoff of 8000 Hz is exactly half of this mix rate, the upper limit for
    // a filter frequency.
    EffectFixture<DMO::Distortion> low(16000);
    low.effect->Resume();
    EXPECT_FLOAT_EQ(low.effect->GetCoefficients().lpA, std::sqrt(0.2f));

    // At low mix rates the post-EQ band reaches half the rate: the filter stays finite and silent there rather
    // than turning every output into NaN.
    for (const uint32_t rate : {4000u, 8000u})
    {
        EffectFixture<DMO::Distortion> slow(rate);
        slow.effect->SetParameter(DMO::Distortion::PostEQBandwidth, 1.0f);
        slow.effect->SetParameter(DMO::Distortion::PostEQCenterFrequency, 1.0f);
        slow.effect->Resume();
        EXPECT_TRUE(std::isfinite(slow.effect->GetCoefficients().gain)) << rate;
        const Signal out = slow.Run(Noise(1000, 0.5f));
        for (size_t i = 0; i < out.left.size(); i++)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << rate << " at " << i;
    }
}

TEST(DmoDistortion, MatchesItsFormulas)
{
    EffectFixture<DMO::Distortion> f(44100);
    DMO::Distortion &d = *f.effect;
    d.SetParameter(DMO::Distortion::Edge, 0.6f);
    d.Resume();
    // The coefficients are taken from the effect itself, so this test checks the processing loop
    // and not how they are derived.
    const auto c = d.GetCoefficients();
    // An amplitude of 1.5 pushes the shaper out of its linear region, so the curve is tested too.
    const Signal in = Noise(2000, 1.5f);
    float lp[2] = {}, s1[2] = {}, s2[2] = {};
    Signal expected{std::vector<float>(2000), std::vector<float>(2000)};
    for (uint32_t i = 0; i < 2000; i++)
    {
        for (int ch = 0; ch < 2; ch++)
        {
            const float x = ch == 0 ? in.left[i] : in.right[i];
            // The chain runs lowpass, shaper, then a resonant band filter with two stored values
            // for each channel. The signal is scaled up by 2^30 for the shaper and scaled back
            // after the filter.
            lp[ch] = c.lpB * x + c.lpA * lp[ch];
            const float v = DMO::Distortion::Shape(lp[ch] * 1073741824.0f, c.edge, c.shift);
            const float y = v * c.gain - s1[ch] * c.bandwidth - s2[ch] * c.centre;
            // s1 needs the previous s2, so it must be updated before s2 takes the new output.
            s1[ch] = c.centre * y + s2[ch];
            s2[ch] = y;
            (ch == 0 ? expected.left : expected.right)[i] = y / 1073741824.0f;
        }
    }
    ExpectClose(f.Run(in, 37), expected, 1e-6f, "distortion");
}

TEST(DmoDistortion, Displays)
{
    EffectFixture<DMO::Distortion> f;
    const std::pair<uint32_t, const char16_t *> rows[] = {
        {DMO::Distortion::Gain, u"-18.00"},           {DMO::Distortion::Edge, u"15.00"},
        {DMO::Distortion::PreLowpassCutoff, u"8000.00"}, {DMO::Distortion::PostEQCenterFrequency, u"2398.90"},
        {DMO::Distortion::PostEQBandwidth, u"2398.90"},
    };
    for (const auto &[index, text] : rows)
        EXPECT_EQ(f.effect->GetParamDisplay(index), text) << index;
}

TEST(DmoEcho, DelaysAndMode)
{
    EffectFixture<DMO::Echo> f(8000);
    DMO::Echo &e = *f.effect;
    // The pan switch rounds, so 0.5 already turns it on.
    e.SetParameter(DMO::Echo::PanDelay, 0.5f);
    EXPECT_EQ(e.GetParameter(DMO::Echo::PanDelay), 1.0f);
    EXPECT_EQ(e.GetParamDisplay(DMO::Echo::PanDelay), u"Yes");
    e.SetParameter(DMO::Echo::LeftDelay, 1.0f);
    e.SetParameter(DMO::Echo::Feedback, 1.0f);
    e.Resume();
    // A full delay is two seconds, 16000 frames at 8 kHz, and equals the whole buffer. Full
    // feedback gives an input gain of sqrt(1 - 1) = 0.
    EXPECT_EQ(e.DelayFrames(0), 16000);
    EXPECT_EQ(e.BufferFrames(), 16000u);
    EXPECT_EQ(e.InputGain(), 0.0f);

    // Delay 0 behaves as the longest delay: the impulse comes back two seconds later.
    EffectFixture<DMO::Echo> zero(8000);
    zero.effect->SetParameter(DMO::Echo::LeftDelay, 0.0f);
    zero.effect->Resume();
    // One frame more than two seconds is needed to see the echo at frame 16000.
    const Signal out = zero.Run(Impulse(16001));
    EXPECT_EQ(out.left[0], 0.5f);
    // The default feedback of 0.5 gives an input gain of sqrt(1 - 0.25), and half of the echo is
    // mixed in.
    EXPECT_NEAR(out.left[16000], 0.5f * std::sqrt(0.75f), 1e-6f);
    for (uint32_t i = 1; i < 16000; i++)
        ASSERT_EQ(out.left[i], 0.0f) << i;
}

TEST(DmoEcho, MatchesItsFormulas)
{
    for (const bool pan : {false, true})
    {
        EffectFixture<DMO::Echo> f(4000);
        f.effect->SetParameter(DMO::Echo::LeftDelay, 0.1f);
        // The delays must differ, or reading the wrong side's delay with pan on would go
        // unnoticed. They are 800 and 296 frames.
        f.effect->SetParameter(DMO::Echo::RightDelay, 0.0371f);
        f.effect->SetParameter(DMO::Echo::Feedback, 0.8f);
        f.effect->SetParameter(DMO::Echo::PanDelay, pan ? 1.0f : 0.0f);
        f.effect->Resume();
        // 12000 frames are more than the 8000 of the buffer, so the write position wraps round.
        const Signal in = Noise(12000);
        ExpectClose(f.Run(in, 511), ReferenceEcho(in, 4000, 0.5f, 0.8f, 0.1f, 0.0371f, pan), 1e-6f,
                    pan ? "pan" : "plain");
    }
}

// A NaN or infinity from an upstream plug-in passes through once, but never stays in the effect's state.
TEST(DmoEffects, NonFiniteInputLeavesNoState)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        Signal in = Noise(4000);
        in.left[5] = bad;
        // The opposite sign on the right gives both infinities, which turn into NaN when added
        // together.
        in.right[5] = -bad;
        EffectFixture<DMO::Echo> echo(4000);
        // The delay is 80 frames, so a stored bad value would come back many times within the 4000
        // frames.
        echo.effect->SetParameter(DMO::Echo::LeftDelay, 0.01f);
        echo.effect->SetParameter(DMO::Echo::RightDelay, 0.01f);
        echo.effect->SetParameter(DMO::Echo::Feedback, 0.8f);
        echo.effect->Resume();
        const Signal echoed = echo.Run(in, 256);
        EffectFixture<DMO::Distortion> distortion;
        distortion.effect->Resume();
        const Signal distorted = distortion.Run(in, 256);
        for (size_t i = 6; i < 4000; i++)
        {
            ASSERT_TRUE(std::isfinite(echoed.left[i]) && std::isfinite(echoed.right[i])) << bad << " echo " << i;
            // The distortion's filters feed back from frame to frame, so a bad value can spread
            // through the rest of its 256-frame block. From the next block on the output must be
            // finite again.
            if (i >= 256)
            {
                ASSERT_TRUE(std::isfinite(distorted.left[i]) && std::isfinite(distorted.right[i]))
                    << bad << " distortion " << i;
            }
        }
    }
}

TEST(DmoGargle, PeriodAndPosition)
{
    EffectFixture<DMO::Gargle> f;
    DMO::Gargle &g = *f.effect;
    g.Resume();
    // The default rate is 21 Hz: 48000 / 21 = 2285 in whole frames, and half of that is 1142.
    EXPECT_EQ(g.Period(), 2285u);
    EXPECT_EQ(g.HalfPeriod(), 1142u);
    EXPECT_EQ(g.GetParamDisplay(DMO::Gargle::Rate), u"21");
    EXPECT_EQ(g.GetParamDisplay(DMO::Gargle::WaveShape), u"Triangle");
    f.Run(Noise(2000));
    EXPECT_EQ(g.Position(), 2000u);
    // A shorter period than the position moves it to the period; the next frame wraps to 0.
    g.SetParameter(DMO::Gargle::Rate, 0.5f);
    f.Run(Noise(1));
    // 999 * 0.5 rounds to 500, plus 1 gives 501 Hz and a period of 95 frames, far below the
    // position of 2000.
    EXPECT_EQ(g.Period(), 48000u / 501);
    EXPECT_EQ(g.Position(), 0u);

    EffectFixture<DMO::Gargle> fast(1000);
    fast.effect->SetParameter(DMO::Gargle::Rate, 1.0f);
    fast.effect->Resume();
    // 1000 Hz at a mix rate of 1000 would be a period of 1 frame; it is raised to 2, so the output
    // alternates between 0 and full level.
    EXPECT_EQ(fast.effect->Period(), 2u);
    EXPECT_EQ(fast.effect->HalfPeriod(), 1u);
    const Signal out = fast.Run(Signal{std::vector<float>(4, 1.0f), std::vector<float>(4, 1.0f)});
    EXPECT_EQ(out.left, (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f}));
}

TEST(DmoGargle, MatchesItsFormulasAndTheVectorKernelTheScalarOne)
{
    for (const bool square : {false, true})
    {
        EffectFixture<DMO::Gargle> f(44100);
        f.effect->SetParameter(DMO::Gargle::Rate, 0.137f);
        f.effect->SetParameter(DMO::Gargle::WaveShape, square ? 1.0f : 0.0f);
        f.effect->Resume();
        const Signal in = Noise(5000);
        const Signal out = f.Run(in, 37);
        const Signal expected = ReferenceGargle(in, 44100, 0.137f, square);
        // Exact equality, not a tolerance: the effect has to do the same multiplications in the
        // same order as the reference.
        EXPECT_EQ(out.left, expected.left);
        EXPECT_EQ(out.right, expected.right);
    }
    // 103 is odd, so a kernel that works on several frames at once also has to handle a remainder.
    // The ramp runs from 1000 down in steps of 1, which are gains from 1.0 to 0.898.
    const Signal in = Noise(103);
    Signal a{std::vector<float>(103), std::vector<float>(103)}, b = a;
    DMO::GargleKernels::RampVector(in.left.data(), in.right.data(), a.left.data(), a.right.data(), 103, 1000, -1,
                                   0.001f);
    DMO::GargleKernels::RampScalar(in.left.data(), in.right.data(), b.left.data(), b.right.data(), 103, 1000, -1,
                                   0.001f);
    // Comparing bytes also catches a differing sign of zero, which == would accept.
    EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), 103 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), 103 * sizeof(float)), 0);
}

TEST(Dmo, LoudBurstThenSilenceStaysFinite)
{
    auto check = [](auto &fixture, const char *what)
    {
        // With all parameters at 1 the feedback effects are at their strongest: the echo returns
        // its line undamped and the chorus feeds back 99%.
        for (uint32_t i = 0; i < fixture.effect->GetNumParameters(); i++)
            fixture.effect->SetParameter(i, 1.0f);
        fixture.effect->Resume();
        fixture.Run(Noise(4800, 1000.0f));
        // Ten seconds of silence give any value that grows time to overflow, and give fading
        // values time to become extremely small.
        const Signal tail = fixture.Run(Signal{std::vector<float>(480000), std::vector<float>(480000)});
        EXPECT_TRUE(AllFinite(tail)) << what;
    };
    {
        EffectFixture<DMO::Chorus> f;
        check(f, "chorus");
    }
    {
        EffectFixture<DMO::Flanger> f;
        check(f, "flanger");
    }
    {
        EffectFixture<DMO::Compressor> f;
        check(f, "compressor");
    }
    {
        EffectFixture<DMO::Distortion> f;
        check(f, "distortion");
    }
    {
        EffectFixture<DMO::Echo> f;
        check(f, "echo");
    }
    {
        EffectFixture<DMO::Gargle> f;
        check(f, "gargle");
    }
}

TEST(Dmo, HostileStoredValuesAreClamped)
{
    EffectFixture<DMO::Echo> f;
    // The default is 0.5 and each step starts from a different value than it expects, so a result
    // cannot be left over from the step before.
    f.effect->SetParameter(DMO::Echo::Feedback, std::nanf(""));
    EXPECT_EQ(f.effect->GetParameter(DMO::Echo::Feedback), 0.0f);
    f.effect->SetParameter(DMO::Echo::Feedback, 7.0f);
    EXPECT_EQ(f.effect->GetParameter(DMO::Echo::Feedback), 1.0f);
    f.effect->SetParameter(DMO::Echo::Feedback, -7.0f);
    EXPECT_EQ(f.effect->GetParameter(DMO::Echo::Feedback), 0.0f);
}

TEST(Dmo, SavedSongReloadsWithTheEmulationsAndSoundsTheSame)
{
    PluginManager manager({});
    auto make = []
    {
        auto song = std::make_unique<CSoundFile>();
        song->InitializeForType(MOD_TYPE_IT);
        return song;
    };
    auto source = make();
    {
        // The slots are filled the way a song file describes them, by identifiers and library
        // name, and the manager finds the effects from that.
        MixPluginSlot &chorus = source->m_MixPlugins[0];
        chorus.info.pluginId1 = kDmoMagic;
        chorus.info.pluginId2 = 0xEFE6629C;
        std::strcpy(chorus.info.libraryName, "Chorus");
        chorus.info.routingFlags = MixPluginInfo::MasterEffect;
        // 0x80 marks the output as a slot, and the low part is its number, so the chorus feeds the
        // compressor in slot 1.
        chorus.info.outputRouting = 0x80 + 1;
        MixPluginSlot &compressor = source->m_MixPlugins[1];
        compressor.info.pluginId1 = kDmoMagic;
        compressor.info.pluginId2 = 0xEF011F79;
        std::strcpy(compressor.info.libraryName, "Compressor");
        ASSERT_TRUE(manager.CreatePluginInstance(chorus, *source));
        ASSERT_TRUE(manager.CreatePluginInstance(compressor, *source));
        // Both values are set away from their defaults, so finding them after loading shows that
        // they were really saved.
        chorus.instance->SetParameter(DMO::Chorus::Depth, 0.4f);
        compressor.instance->SetParameter(DMO::Compressor::Ratio, 0.7f);
    }
    std::stringstream file;
    ASSERT_TRUE(source->SaveIT(file, zik::FilePath(u"/tmp/dmo.it")));
    const std::string bytes = file.str();

    // Loading creates plug-ins through the manager in the current environment, so this must be in
    // place before LoadFromFile and stay until it returns.
    LoadEnvironment environment;
    environment.pluginManager = &manager;
    ScopedLoadEnvironment scoped(environment);
    auto loaded = make();
    ASSERT_TRUE(loaded->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    // The concrete types are checked, since a slot could also hold some other plug-in.
    ASSERT_NE(dynamic_cast<DMO::Chorus *>(loaded->m_MixPlugins[0].instance), nullptr);
    ASSERT_NE(dynamic_cast<DMO::Compressor *>(loaded->m_MixPlugins[1].instance), nullptr);
    EXPECT_FLOAT_EQ(loaded->m_MixPlugins[0].instance->GetParameter(DMO::Chorus::Depth), 0.4f);
    EXPECT_FLOAT_EQ(loaded->m_MixPlugins[1].instance->GetParameter(DMO::Compressor::Ratio), 0.7f);

    auto render = [](CSoundFile &song)
    {
        // RunPluginChain is called directly here, so the level profile is set up by hand first.
        song.m_Render.mixLevelProfile.Initialize(song.m_MixLevels);
        std::vector<int32_t> out;
        // The arguments are the same for both songs, so they receive the same noise; different
        // input would make the comparison worthless.
        const Signal noise = Noise(4096, 1.0f, 11);
        for (uint32_t block = 0; block < 8; block++)
        {
            for (uint32_t i = 0; i < 512; i++)
            {
                // The dry buffer holds left and right in turn as integers, with 2^26 for an
                // amplitude of 1.0.
                song.m_Render.dryBuffer[2 * i] = static_cast<int32_t>(noise.left[block * 512 + i] * (1 << 26));
                song.m_Render.dryBuffer[2 * i + 1] = static_cast<int32_t>(noise.right[block * 512 + i] * (1 << 26));
            }
            song.RunPluginChain(512);
            // The chain leaves its result in the dry buffer, so 1024 values (512 stereo frames)
            // are copied out before the next block overwrites them.
            out.insert(out.end(), song.m_Render.dryBuffer.begin(), song.m_Render.dryBuffer.begin() + 1024);
        }
        return out;
    };
    // The source's instances were never resumed either; both start from the same state.
    for (auto *song : {source.get(), loaded.get()})
    {
        for (MixPluginSlot &slot : song->m_MixPlugins)
            if (slot.instance != nullptr)
                slot.instance->SetPlayingFlag(false);
    }
    EXPECT_EQ(render(*source), render(*loaded));
    // The songs are released while the manager that created their effects still exists.
    source.reset();
    loaded.reset();
}

TEST(Dmo, CompressorAndEchoDisplays)
{
    EffectFixture<DMO::Compressor> c;
    // These are the defaults in physical units. The ratio text 2.98, for one, is 1 + 99 * 0.02.
    const std::pair<uint32_t, const char16_t *> compressor[] = {
        {DMO::Compressor::Gain, u"0.00"},       {DMO::Compressor::Attack, u"10.01"},
        {DMO::Compressor::Release, u"200.00"},  {DMO::Compressor::Threshold, u"-20.00"},
        {DMO::Compressor::Ratio, u"2.98"},      {DMO::Compressor::Predelay, u"4.00"},
    };
    for (const auto &[index, text] : compressor)
        EXPECT_EQ(c.effect->GetParamDisplay(index), text) << index;
    EXPECT_EQ(c.effect->GetParamLabel(DMO::Compressor::Threshold), u"dB");

    EffectFixture<DMO::Echo> e;
    // A delay parameter covers two seconds, so 500 ms is a quarter of its range.
    const std::pair<uint32_t, const char16_t *> echo[] = {
        {DMO::Echo::WetDryMix, u"50.00"}, {DMO::Echo::Feedback, u"50.00"}, {DMO::Echo::LeftDelay, u"500.00"},
        {DMO::Echo::RightDelay, u"500.00"}, {DMO::Echo::PanDelay, u"No"},
    };
    for (const auto &[index, text] : echo)
        EXPECT_EQ(e.effect->GetParamDisplay(index), text) << index;
    // The echo has parameters 0 to 4; the first index beyond them has an empty name.
    EXPECT_EQ(e.effect->GetParamName(5), u"");
}
