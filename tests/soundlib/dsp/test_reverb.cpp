#include "soundlib/dsp/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr uint32_t kRate = 48000;

std::unique_ptr<Reverb> MakeReverb(uint32_t type, uint32_t depth = 8, uint32_t rate = kRate)
{
    auto reverb = std::make_unique<Reverb>();
    reverb->SetSettings({depth, type});
    reverb->Initialize(true, rate);
    return reverb;
}

// One chunk of a noise burst into the send, as a mixer would write it.
void Send(Reverb &reverb, uint32_t frames, uint32_t seed, int32_t level = 1 << 25)
{
    int32_t *send = reverb.GetReverbSendBuffer(frames);
    for (uint32_t i = 0; i < 2 * frames; i++)
    {
        seed = seed * 1664525u + 1013904223u;
        send[i] += static_cast<int32_t>(seed) % level;
    }
}

double Energy(const std::vector<int32_t> &mix)
{
    double e = 0;
    for (int32_t s : mix)
        e += double(s) * s;
    return e;
}

} // namespace

TEST(ReverbPresets, NamesAndOutOfRangeIndexes)
{
    EXPECT_EQ(ReverbPresets::GetName(0), u"GM Plate");
    EXPECT_EQ(ReverbPresets::GetName(24), u"Quarry");
    EXPECT_EQ(ReverbPresets::GetName(28), u"Underwater");
    EXPECT_EQ(ReverbPresets::GetName(29), u"");
    EXPECT_EQ(&ReverbPresets::Get(29), &ReverbPresets::Get(0));
    EXPECT_EQ(MakeReverb(29)->GetPresetIndex(), 0u);
    EXPECT_EQ(MakeReverb(1000)->GetPresetIndex(), 0u);
    EXPECT_EQ(MakeReverb(28)->GetPresetIndex(), 28u);
}

TEST(ReverbMath, Millibels)
{
    EXPECT_EQ(ReverbMath::GainFromMillibels(0), 1.0f);
    EXPECT_EQ(ReverbMath::GainFromMillibels(-100000), 0.0f);
    EXPECT_NEAR(ReverbMath::GainFromMillibels(-600), 0.501187f, 1e-5f);
    EXPECT_EQ(ReverbMath::GainFromMillibelsFixed(0), 32768);
    EXPECT_EQ(ReverbMath::GainFromMillibelsFixed(-2000), 3277);
    EXPECT_EQ(ReverbMath::OnePoleCoefficient(1.0f, kRate), 0);
    const int32_t c = ReverbMath::OnePoleCoefficient(ReverbMath::GainFromMillibels(-600), kRate);
    EXPECT_GT(c, 0);
    EXPECT_LT(c, 32768);
}

TEST(ReverbPresets, ConversionToTheMixingRate)
{
    // Mountains: both levels raised by 1414 mB so that the louder reaches -600.
    const ReverbParameters mountains = ReverbParameters::FromPreset(ReverbPresets::Get(23), kRate);
    EXPECT_EQ(mountains.reverbLevel, -600);
    EXPECT_EQ(mountains.reflectionsLevel, -1366);
    // Its 0.3 s reflections delay counts as 0.1 s; 4800 frames stay below 7500, so nothing moves into the reverb
    // delay, which is limited on its own (0.1 s = 4800 > 3800 frames, the rest goes into the decay).
    EXPECT_EQ(mountains.reflectionsDelay, 4800);
    EXPECT_EQ(mountains.reverbDelay, 3800);
    EXPECT_EQ(mountains.decayFrames, static_cast<int32_t>(1.49f * kRate) + 1000);
    // At 96 kHz the reflections delay exceeds 7500 frames and the excess moves on.
    const ReverbParameters fast = ReverbParameters::FromPreset(ReverbPresets::Get(23), 96000);
    EXPECT_EQ(fast.reflectionsDelay, 7500);
    EXPECT_EQ(fast.reverbDelay, 3800);
    EXPECT_EQ(fast.decayFrames, static_cast<int32_t>(1.49f * 96000) + (9600 + 2100 - 3800));

    // GM Plate: short delays are pushed up to their minimums.
    const ReverbParameters plate = ReverbParameters::FromPreset(ReverbPresets::Get(0), kRate);
    EXPECT_EQ(plate.reflectionsDelay, 96);
    EXPECT_EQ(plate.reverbDelay, 480 + 96 - 96); // 0.002 s = 96 frames, exactly the minimum
    EXPECT_EQ(plate.reflectionsLevel, 0);
    EXPECT_EQ(plate.density, 8192 + static_cast<int32_t>(75 * 79.31f));
    EXPECT_EQ(plate.diffusion, static_cast<int32_t>(100 * 117.961205f + 4915.0503f));
    EXPECT_EQ(plate.decayGain, static_cast<int32_t>(std::pow(0.001f, 4720.0f / (1.3f * kRate)) * 32768));
}

TEST(Reverb, SetupOfPresets)
{
    auto quarry = MakeReverb(24);
    EXPECT_EQ(quarry->GetReflectionsGain(), 0); // -10000 mB is silent
    EXPECT_GT(quarry->GetReverbGain(), 32768);

    auto plate = MakeReverb(0);
    EXPECT_EQ(plate->GetPreFilterCoefficient(), ReverbMath::OnePoleCoefficient(std::pow(10.0f, -0.1f), kRate));
    EXPECT_EQ(plate->GetLateDelay(), 480);
    const uint32_t percent[7] = {0, 10, 24, 36, 54, 61, 73};
    for (uint32_t t = 0; t < 7; t++)
        EXPECT_EQ(plate->GetTap(t).delay, 96 + (480 * percent[t] + 50) / 100) << t;
    EXPECT_EQ(plate->GetTap(6).gainRL, -3277);
    EXPECT_EQ(MakeReverb(14)->GetPreFilterCoefficient(), 0); // Cave: room HF 0 mB

    for (uint32_t i = 0; i < ReverbPresets::kCount; i++)
    {
        auto r = MakeReverb(i);
        EXPECT_GE(r->GetTailLength(), 5 * kRate) << i;
        EXPECT_GE(r->GetDryGain(), 14) << i;
        EXPECT_LE(r->GetDryGain(), 16) << i;
        EXPECT_GE(r->GetDampingCoefficient(), 256) << i;
        EXPECT_LE(r->GetDampingCoefficient(), 0x7F00) << i;
        EXPECT_LE(r->GetDecayGain(), 0x7FF0) << i;
        // The SIMD stages take the coefficients as 16-bit values.
        EXPECT_GE(r->GetPreFilterCoefficient(), 0) << i;
        EXPECT_LE(r->GetPreFilterCoefficient(), 32767) << i;
    }
    // Hangar decays for over ten seconds.
    EXPECT_EQ(MakeReverb(16)->GetTailLength(), static_cast<uint32_t>(10.05f * kRate));
}

TEST(Reverb, NothingHappensWithoutSendAndTheDryPartComesFirst)
{
    auto reverb = MakeReverb(0);
    std::vector<int32_t> mix(1024, 12345);
    reverb->ProcessScalar(mix.data(), 512);
    EXPECT_EQ(mix, std::vector<int32_t>(1024, 12345));

    // Before the first reflection tap (96 frames) the output is the dry feed alone... plus the output filter of a
    // silent network, which is 0.
    int32_t *send = reverb->GetReverbSendBuffer(512);
    std::vector<int32_t> sent(1024);
    for (uint32_t i = 0; i < 1024; i++)
        sent[i] = send[i] = static_cast<int32_t>(i * 40000) - 20000000;
    reverb->ProcessScalar(mix.data(), 512);
    const int32_t dry = reverb->GetDryGain();
    for (uint32_t i = 0; i < 2 * 96; i++)
        ASSERT_EQ(mix[i], 12345 + dry * (sent[i] >> 4)) << i;
}

TEST(Reverb, TailRunsOutAndANewSendRestartsIt)
{
    for (bool simd : {false, true})
    {
        auto reverb = MakeReverb(7); // Padded Cell: the shortest decay, so the tail is the five-second minimum
        const uint32_t tail = reverb->GetTailLength();
        ASSERT_EQ(tail, 5 * kRate);
        auto process = [&](std::vector<int32_t> &mix, uint32_t frames)
        {
            if (simd)
                reverb->ProcessSIMD(mix.data(), frames);
            else
                reverb->ProcessScalar(mix.data(), frames);
        };

        std::vector<int32_t> mix(1024, 0);
        Send(*reverb, 512, 1);
        process(mix, 512);
        EXPECT_EQ(reverb->GetTailRemaining(), tail);
        EXPECT_FALSE(reverb->HasSendInput());

        // Without input the room keeps sounding for the tail ...
        uint32_t rendered = 0;
        double after = 0;
        while (reverb->GetTailRemaining() > 0)
        {
            std::fill(mix.begin(), mix.end(), 0);
            process(mix, 500);
            rendered += 500;
            if (rendered <= 2000)
                after += Energy(mix);
        }
        EXPECT_GT(after, 0.0);
        EXPECT_EQ(rendered, (tail + 499) / 500 * 500);

        // ... and then stops touching the mix.
        std::vector<int32_t> quiet(1024, 777);
        process(quiet, 512);
        EXPECT_EQ(quiet, std::vector<int32_t>(1024, 777));

        // A new send restarts the full tail, also from the middle of one.
        Send(*reverb, 256, 2);
        process(mix, 256);
        process(mix, 512);
        process(mix, 512);
        EXPECT_EQ(reverb->GetTailRemaining(), tail - 1024);
        Send(*reverb, 256, 3);
        process(mix, 256);
        EXPECT_EQ(reverb->GetTailRemaining(), tail);
    }
}

TEST(Reverb, InitializeKeepsTheRoomUnlessThePresetChanges)
{
    auto reverb = MakeReverb(2);
    std::vector<int32_t> mix(1024, 0);
    Send(*reverb, 512, 5);
    reverb->ProcessScalar(mix.data(), 512);
    reverb->Initialize(false, kRate);
    EXPECT_EQ(reverb->GetTailRemaining(), reverb->GetTailLength()); // still ringing

    reverb->SetSettings({8, 16});
    reverb->Initialize(false, kRate);
    EXPECT_EQ(reverb->GetPresetIndex(), 16u);
    EXPECT_EQ(reverb->GetTailLength(), static_cast<uint32_t>(10.05f * kRate));
    EXPECT_GT(reverb->GetTailRemaining(), 0u);

    reverb->Initialize(true, kRate);
    EXPECT_EQ(reverb->GetTailRemaining(), 0u);
}

TEST(Reverb, ScalarAndSIMDStagesGiveTheSameSamples)
{
    for (uint32_t type = 0; type < ReverbPresets::kCount; type++)
    {
        auto scalar = MakeReverb(type), simd = MakeReverb(type);
        std::vector<int32_t> a(1024), b(1024);
        double energy = 0;
        for (uint32_t chunk = 0; chunk < 120; chunk++)
        {
            std::fill(a.begin(), a.end(), 0);
            std::fill(b.begin(), b.end(), 0);
            if (chunk < 20)
            {
                // Loud enough to saturate the 16-bit network now and then.
                Send(*scalar, 512, chunk, 1 << 28);
                Send(*simd, 512, chunk, 1 << 28);
            }
            scalar->ProcessScalar(a.data(), 512);
            simd->ProcessSIMD(b.data(), 512);
            ASSERT_EQ(a, b) << type << " " << chunk;
            energy += Energy(a);
        }
        EXPECT_GT(energy, 0.0) << type;
    }
}
