/*
 * Builds an effect at a chosen mix rate, pushes a generated signal through it, and checks either
 * the sound that comes out or the derived state the effect exposes, such as line lengths and
 * filter coefficients. The usual order is to construct the fixture, set parameters as positions
 * from 0 to 1, call Resume and then Run. Tests that change a parameter after Resume do so to see
 * how a running effect follows. Each test makes its own fixtures, because delay lines and filters
 * keep state from one run to the next.
 */
#include "plugins/dmo/I3DL2Reverb.h"
#include "plugins/dmo/ParamEq.h"
#include "plugins/dmo/WavesReverb.h"
#include "tests/plugins/DmoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// The reverbs and the equaliser: their stored values and lengths, the sound properties their formulas promise,
// and their quality and rate changes.

using namespace dmotest;

namespace
{

// The vectors start out at zero, so the impulse test needs to write only its first frame.
Signal Silence(uint32_t frames)
{
    return Signal{std::vector<float>(frames), std::vector<float>(frames)};
}

// Both channels get the same samples. The default level of 0.1 leaves headroom in the equaliser
// test: a full boost of 5.62 brings the peak to about 0.56.
Signal Sine(uint32_t frames, float rate, float hz, float level = 0.1f)
{
    Signal s = Silence(frames);
    for (uint32_t i = 0; i < frames; i++)
        s.left[i] = s.right[i] = level * std::sin(2.0f * kPi * hz * float(i) / rate);
    return s;
}

// Returns 0 when `from` is at or past the end. A NaN does not show up here, because std::max keeps
// the old peak when the comparison with NaN is false; tests that care about it call AllFinite as
// well.
float Peak(const std::vector<float> &x, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); i++)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// Compares bit patterns, so even 0.0 and -0.0 count as different. A size mismatch must stop the
// helper before memcmp reads past the shorter buffer; ASSERT_EQ leaves only this function, and the
// calling test goes on.
void ExpectSame(const Signal &a, const Signal &b, const char *what)
{
    ASSERT_EQ(a.left.size(), b.left.size());
    EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)), 0) << what;
    EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)), 0) << what;
}

} // namespace

TEST(DmoI3DL2Reverb, StartsWithThePlateInHighQuality)
{
    EffectFixture<DMO::I3DL2Reverb> f(44100);
    // These are positions in each parameter's range, rounded to four places, which the tolerance
    // of 1e-4 covers. Index 11, for example, spans 20 to 20000 Hz, so 5000 Hz is stored as 4980 /
    // 19980 = 0.2492.
    const float expected[] = {0.9f,   0.98f, 0.0f, 0.0603f, 0.4211f, 0.9091f, 0.0067f,
                              0.8333f, 0.1f,  1.0f, 0.75f,   0.2492f, 2.0f / 3.0f};
    ASSERT_EQ(f.effect->GetNumParameters(), 13u);
    for (uint32_t i = 0; i < 13; i++)
        EXPECT_NEAR(f.effect->GetParameter(i), expected[i], 1e-4f) << i;
    EXPECT_EQ(f.effect->GetNumPrograms(), 29);
    EXPECT_EQ(f.effect->GetCurrentProgram(), 0);
    EXPECT_EQ(f.effect->GetCurrentProgramName(), u"GM Plate");
    EXPECT_EQ(f.effect->GetParamName(11), u"HFRefrence");
    EXPECT_EQ(f.effect->GetParamDisplay(DMO::I3DL2Reverb::Quality), u"HQ");
    EXPECT_EQ(f.effect->GetParamDisplay(DMO::I3DL2Reverb::Room), u"-10.00");
    EXPECT_EQ(f.effect->GetParamDisplay(DMO::I3DL2Reverb::HFReference), u"5000.00");
}

TEST(DmoI3DL2Reverb, ProgramsApplyRoomsAndKeepQuality)
{
    EffectFixture<DMO::I3DL2Reverb> f(44100);
    // Quality is moved off its starting value, so a program that reset it would be noticed below.
    f.effect->SetParameter(DMO::I3DL2Reverb::Quality, 1.0f);
    std::vector<float> before;
    for (uint32_t i = 0; i < 13; i++)
        before.push_back(f.effect->GetParameter(i));
    // Valid program numbers run from 0 to 28, so 29 and -1 are the nearest invalid ones on either
    // side. Both must leave the parameters and the current program as they were.
    f.effect->SetCurrentProgram(29);
    f.effect->SetCurrentProgram(-1);
    for (uint32_t i = 0; i < 13; i++)
        EXPECT_EQ(f.effect->GetParameter(i), before[i]) << i;
    EXPECT_EQ(f.effect->GetCurrentProgram(), 0);

    f.effect->SetCurrentProgram(7);
    EXPECT_EQ(f.effect->GetCurrentProgram(), 7);
    EXPECT_EQ(f.effect->GetCurrentProgramName(), u"Padded Cell");
    EXPECT_EQ(f.effect->GetProgramName(28), u"Underwater");
    EXPECT_EQ(f.effect->GetParameter(DMO::I3DL2Reverb::Quality), 1.0f);
    EXPECT_NEAR(f.effect->GetParameter(DMO::I3DL2Reverb::RoomHF), 0.4f, 1e-6f);
    // The factor 0.050251257 is 1 / 19.9, for a decay range from 0.1 to 20 seconds. The program's
    // 0.17 s is therefore stored as 0.07 / 19.9, about 0.0035.
    EXPECT_NEAR(f.effect->GetParameter(DMO::I3DL2Reverb::DecayTime), (0.17f - 0.1f) * 0.050251257f, 1e-4f);
}

TEST(DmoI3DL2Reverb, LowQualityRunsAtHalfRateAndFillsPairs)
{
    EffectFixture<DMO::I3DL2Reverb> f(44100);
    f.effect->SetParameter(DMO::I3DL2Reverb::Quality, 0.0f);
    f.effect->Resume();
    EXPECT_EQ(f.effect->ProcessingRate(), 22050.0f);
    // The line is sized from the halved rate, not from the mix rate. In integer arithmetic 8974350
    // / 1000 gives 8974, and the extra frame makes it 8975.
    EXPECT_EQ(f.effect->LineSize(15), 22050 * 407 / 1000 + 1);
    // The loop below leaves out frame 0, whose left neighbour would lie before the signal, and its
    // bound keeps the right neighbour of the last even frame inside the buffer.
    const Signal out = f.Run(Noise(4096));
    // Odd frames are computed; each even frame lies halfway between its neighbours.
    for (size_t i = 2; i + 1 < out.left.size(); i += 2)
    {
        ASSERT_FLOAT_EQ(out.left[i], (out.left[i - 1] + out.left[i + 1]) * 0.5f) << i;
        ASSERT_FLOAT_EQ(out.right[i], (out.right[i - 1] + out.right[i + 1]) * 0.5f) << i;
    }
    EXPECT_GT(Peak(out.left), 0.0f);
}

TEST(DmoI3DL2Reverb, BlockSizeDoesNotChangeTheSound)
{
    for (const float quality : {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f})
    {
        // Two fresh effects are needed: a second run on the same one would start with the tail of
        // the first in its delay lines.
        EffectFixture<DMO::I3DL2Reverb> a(44100), b(44100);
        for (auto *f : {&a, &b})
        {
            f->effect->SetParameter(DMO::I3DL2Reverb::Quality, quality);
            f->effect->Resume();
        }
        const Signal in = Noise(3000);
        // Odd blocks leave a half-rate frame pending across the block boundary.
        ExpectSame(a.Run(in, 512), b.Run(in, 37), "quality");
    }
}

TEST(DmoI3DL2Reverb, QualityChangesSilenceTheTailOnlyWhenTheRateChanges)
{
    struct Case
    {
        float from, to;
        bool tailKept;
    };
    // Qualities 0 and 1/3 run at half the mix rate, 2/3 and 1 at the full rate. Only the first
    // case crosses that border, so only there must the stored tail go; 2/3 to 1 stays at 44100 Hz
    // and keeps ringing.
    const Case cases[] = {{1.0f / 3.0f, 2.0f / 3.0f, false}, {2.0f / 3.0f, 1.0f, true}, {1.0f, 2.0f / 3.0f, true},
                          {0.0f, 1.0f / 3.0f, true}};
    for (const Case &c : cases)
    {
        EffectFixture<DMO::I3DL2Reverb> f(44100);
        f.effect->SetParameter(DMO::I3DL2Reverb::Quality, c.from);
        f.effect->Resume();
        f.Run(Noise(8192));
        f.effect->SetParameter(DMO::I3DL2Reverb::Quality, c.to);
        // With silent input, whatever is heard comes from what the effect still holds. A dropped
        // tail has to be exactly zero, not merely quiet.
        const Signal tail = f.Run(Silence(2048));
        EXPECT_EQ(Peak(tail.left) + Peak(tail.right) > 0.0f, c.tailKept) << c.from << " to " << c.to;
        EXPECT_EQ(f.effect->ProcessingRate(), c.to >= 0.5f ? 44100.0f : 22050.0f);
    }
}

TEST(DmoI3DL2Reverb, InputLowPassAndDamping)
{
    EffectFixture<DMO::I3DL2Reverb> f(48000);
    f.effect->Resume();
    EXPECT_GT(f.effect->InputCoefficient(), 0.0f);
    // At the top of its range RoomHF takes nothing off the high frequencies, so the coefficient
    // must be exactly zero. Resume is not called again; the change has to arrive through the short
    // run.
    f.effect->SetParameter(DMO::I3DL2Reverb::RoomHF, 1.0f);
    f.Run(Silence(16));
    EXPECT_EQ(f.effect->InputCoefficient(), 0.0f);

    // A high-frequency ratio above 1 damps at the Nyquist frequency, whatever the reference frequency says.
    auto dampingAt = [](float hfReference)
    {
        EffectFixture<DMO::I3DL2Reverb> g(48000);
        g.effect->SetParameter(DMO::I3DL2Reverb::DecayHFRatio, 0.8f);
        g.effect->SetParameter(DMO::I3DL2Reverb::HFReference, hfReference);
        g.effect->Resume();
        return std::vector<float>{g.effect->StageDamping(0), g.effect->StageDamping(6), g.effect->StageDamping(12)};
    };
    // Only the reference frequency differs between the two calls, and the comparison is exact, so
    // the slightest influence on the three sampled stages would show.
    EXPECT_EQ(dampingAt(0.1f), dampingAt(0.9f));
    EffectFixture<DMO::I3DL2Reverb> g(48000);
    g.effect->SetParameter(DMO::I3DL2Reverb::DecayHFRatio, 0.8f);
    g.effect->Resume();
    // The stored 0.8 stands for a ratio of 1.9 * 0.8 + 0.1 = 1.62, which is above 1 and so selects
    // the Nyquist case.
    const float gain = g.effect->StageGain(0), h = 1.9f * 0.8f + 0.1f;
    const float z = (std::pow(gain, 2.0f - 2.0f / h) - 1.0f) / 2.0f, G = -2.0f * z - 2.0f;
    // The damping is a root of z*x*x + G*x + z = 0. The two roots multiply to 1, so if the first
    // lies outside the unit circle the other lies inside, and that one keeps the filter stable. A
    // gain of 0.5 would give z = -0.206 and G = -1.588, with roots of about -7.58 and -0.132; the
    // second is taken.
    float expected = (std::sqrt(G * G - 4 * z * z) - G) * (0.5f / z);
    if (std::fabs(expected) > 1.0f)
        expected = (-G - std::sqrt(G * G - 4 * z * z)) * (0.5f / z);
    EXPECT_NEAR(g.effect->StageDamping(0), expected, 1e-5f);
}

TEST(DmoI3DL2Reverb, DecayTimeSetsHowLongTheRoomRings)
{
    auto ringAfterOneSecond = [](int32_t program)
    {
        EffectFixture<DMO::I3DL2Reverb> f(44100);
        f.effect->SetCurrentProgram(program);
        f.effect->Resume();
        // An impulse followed by silence, 1.1 seconds in all; the peak is taken over the last
        // tenth of a second only.
        Signal in = Silence(44100 + 4410);
        in.left[0] = in.right[0] = 1.0f;
        const Signal out = f.Run(in);
        EXPECT_TRUE(AllFinite(out));
        return Peak(out.left, 44100);
    };
    EXPECT_LT(ringAfterOneSecond(7), 1e-6f);  // "Padded Cell", 0.17 s
    EXPECT_GT(ringAfterOneSecond(16), 1e-4f); // "Hangar", 10 s
}

TEST(DmoParamEq, CentreIsLimitedToAThirdOfTheRate)
{
    EffectFixture<DMO::ParamEq> f(44100);
    // The centre spans 80 to 16000 Hz, so 8000 Hz is stored as 7920 / 15920 = 0.49749. A third of
    // 44100 is 14700 Hz, which gives the limit of 14620 / 15920 = 0.91834 expected below.
    EXPECT_NEAR(f.effect->GetParameter(DMO::ParamEq::Center), 0.4974874f, 1e-6f);
    EXPECT_EQ(f.effect->GetParamDisplay(DMO::ParamEq::Center), u"8000.00");
    EXPECT_EQ(f.effect->GetParamDisplay(DMO::ParamEq::Bandwidth), u"12.00");
    EXPECT_EQ(f.effect->GetParamDisplay(DMO::ParamEq::Gain), u"0.00");
    f.effect->Resume();
    EXPECT_NEAR(f.effect->MaxCenter(), 0.91834f, 1e-5f);
    f.effect->SetParameter(DMO::ParamEq::Center, 1.0f);
    EXPECT_NEAR(f.effect->GetParameter(DMO::ParamEq::Center), 0.91834f, 1e-5f);

    EffectFixture<DMO::ParamEq> g(48000);
    g.effect->Resume();
    // The full range up to 16000 Hz.
    EXPECT_GT(g.effect->MaxCenter(), 0.9999f);

    // A centre stored at a high rate comes down when the song resumes at a lower one.
    g.song->m_MixerSettings.mixRate = 22050;
    // The value 0.99 stands for about 15841 Hz. A third of 22050 is 7350 Hz, stored as about
    // 0.457, so a result below 0.5 shows that Resume applied the new limit.
    g.effect->SetParameter(DMO::ParamEq::Center, 0.99f);
    g.effect->Resume();
    EXPECT_LT(g.effect->GetParameter(DMO::ParamEq::Center), 0.5f);
}

TEST(DmoParamEq, GainShapesTheBand)
{
    {
        EffectFixture<DMO::ParamEq> f(44100);
        f.effect->Resume();
        const Signal in = Noise(2048);
        ExpectSame(f.Run(in), in, "flat gain");
    }
    // Full boost is +15 dB at the centre and nothing far below it; full cut is -15 dB.
    struct Case
    {
        float gain, hz, factor;
    };
    // The factors are 10^(15/20) = 5.6234 and its inverse. A gain of 0.5001 is only 0.003 dB,
    // close to flat without being the exact flat setting tested above.
    const Case cases[] = {{1.0f, 8000.0f, 5.6234f}, {0.0f, 8000.0f, 0.17783f}, {1.0f, 100.0f, 1.0f},
                          {0.5001f, 8000.0f, 1.0f}};
    for (const Case &c : cases)
    {
        EffectFixture<DMO::ParamEq> f(44100);
        f.effect->SetParameter(DMO::ParamEq::Gain, c.gain);
        f.effect->SetParameter(DMO::ParamEq::Bandwidth, 0.0f);
        f.effect->Resume();
        const Signal out = f.Run(Sine(44100, 44100.0f, c.hz));
        // Only the second half is measured, after the filter has settled. Dividing by the sine's
        // level of 0.1 turns the peak into a gain factor.
        EXPECT_NEAR(Peak(out.left, 22050) / 0.1f, c.factor, c.factor * 0.02f) << c.gain << " at " << c.hz;
        EXPECT_TRUE(AllFinite(out));
    }
}

TEST(DmoWavesReverb, LengthsFollowTheRate)
{
    struct Case
    {
        uint32_t rate;
        int32_t loops[4], allPass[2], delays[4];
    };
    // Lengths are rounded separately at each rate, so those at 96000 Hz are not always twice those
    // at 48000 Hz: 2569 doubled is 5138, yet 5137 is expected.
    const Case cases[] = {
        {48000, {2160, 2569, 3055, 3633}, {602, 716}, {1558, 2453, 1853, 2917}},
        {96000, {4320, 5137, 6109, 7265}, {1204, 1432}, {3116, 4905, 3705, 5833}},
    };
    for (const Case &c : cases)
    {
        EffectFixture<DMO::WavesReverb> f(c.rate);
        f.effect->Resume();
        for (uint32_t i = 0; i < 4; i++)
        {
            EXPECT_EQ(f.effect->LoopLength(i), c.loops[i]) << c.rate;
            EXPECT_EQ(f.effect->Delay(i), c.delays[i]) << c.rate;
        }
        EXPECT_EQ(f.effect->AllPassLength(0), c.allPass[0]);
        EXPECT_EQ(f.effect->AllPassLength(1), c.allPass[1]);
        // Delays longer than the lines wrap inside them (the sanitizer build watches the arrays).
        const Signal out = f.Run(Noise(20000));
        EXPECT_TRUE(AllFinite(out));
        EXPECT_GT(Peak(out.left, 10000), 0.01f);
    }
}

TEST(DmoWavesReverb, GainsAndDisplays)
{
    EffectFixture<DMO::WavesReverb> f(48000);
    EXPECT_EQ(f.effect->GetParamDisplay(DMO::WavesReverb::InGain), u"0.00");
    EXPECT_EQ(f.effect->GetParamDisplay(DMO::WavesReverb::ReverbTime), u"1000.00");
    EXPECT_EQ(f.effect->GetParamDisplay(DMO::WavesReverb::HighFreqRTRatio), u"0.00");
    const Signal in = Noise(4800);
    {
        EffectFixture<DMO::WavesReverb> dry(48000);
        dry.effect->SetParameter(DMO::WavesReverb::ReverbMix, 0.0f);
        dry.effect->Resume();
        // The bottom of a gain range is very quiet rather than off, so this check and the one for
        // InGain allow a small residue instead of asking for exact equality or zero.
        ExpectClose(dry.Run(in), in, 1e-3f, "no reverb");
    }
    {
        EffectFixture<DMO::WavesReverb> mute(48000);
        mute.effect->SetParameter(DMO::WavesReverb::InGain, 0.0f);
        mute.effect->Resume();
        EXPECT_LT(Peak(mute.Run(in).left), 1e-4f);
    }
}

TEST(DmoReverbs, LoudBurstThenSilenceStaysFinite)
{
    // Every third parameter goes to its minimum and the others to their maximum. The burst peaks
    // far above full scale, and the long silence then shows whether the feedback paths recover or
    // run away to infinity or NaN.
    auto check = [](auto &fixture, const char *what)
    {
        for (uint32_t i = 0; i < fixture.effect->GetNumParameters(); i++)
            fixture.effect->SetParameter(i, (i % 3) ? 1.0f : 0.0f);
        fixture.effect->Resume();
        fixture.Run(Noise(4800, 1000.0f));
        EXPECT_TRUE(AllFinite(fixture.Run(Silence(96000)))) << what;
    };
    {
        EffectFixture<DMO::I3DL2Reverb> f;
        check(f, "I3DL2");
    }
    {
        EffectFixture<DMO::ParamEq> f;
        check(f, "equaliser");
    }
    {
        EffectFixture<DMO::WavesReverb> f;
        check(f, "waves");
    }
}
