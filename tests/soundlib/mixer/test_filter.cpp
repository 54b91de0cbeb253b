#include "soundlib/Sndfile.h"
#include "soundlib/mixer/MixLoops.h"
#include "soundlib/mixer/ResonantFilter.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

std::unique_ptr<CSoundFile> MakeSong(MODTYPE type = MOD_TYPE_IT, uint32_t rate = 48000)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(type);
    song->m_MixerSettings.mixRate = rate;
    return song;
}

} // namespace

TEST(ResonantFilter, CutoffToHz)
{
    auto song = MakeSong();
    EXPECT_EQ(FilterCutoffToHz(*song, 127, 256), 5124u);
    EXPECT_EQ(FilterCutoffToHz(*song, 0, 256), 131u);
    EXPECT_EQ(FilterCutoffToHz(*song, 127, -256), 131u) << "the envelope at its bottom closes the filter";
    song->m_SongFlags |= SongFlag::ExtendedFilterRange;
    EXPECT_NEAR(FilterCutoffToHz(*song, 127, 256), 10671u, 1);
    song->m_SongFlags &= ~SongFlag::ExtendedFilterRange;
    song->m_MixerSettings.mixRate = 8000;
    EXPECT_EQ(FilterCutoffToHz(*song, 127, 256), 4000u);

    auto imf = MakeSong(MOD_TYPE_IMF);
    EXPECT_EQ(FilterCutoffToHz(*imf, 0, 256), 125u);
}

TEST(ResonantFilter, HzToCutoff)
{
    auto song = MakeSong();
    EXPECT_EQ(HzToFilterCutoff(*song, 130.8), 0);
    EXPECT_EQ(HzToFilterCutoff(*song, 10.0), 0);
    EXPECT_EQ(HzToFilterCutoff(*song, 0.0), 0);
    EXPECT_EQ(HzToFilterCutoff(*song, 30000.0), 127);
    EXPECT_EQ(HzToFilterCutoff(*song, 5124.0), 127);
    EXPECT_EQ(HzToFilterCutoff(*song, 1000.0), 70); // (ln 1000 - 4.8738) x 24 / ln 2 = 70.4
}

TEST(ResonantFilter, ITRuleSwitchesAFreshOpenFilterOff)
{
    auto song = MakeSong();
    song->m_CompatFlags.Set(36);
    PlaybackChannel chn;
    chn.flags = ChannelFlag::Filter;
    chn.cutoff = 127;
    chn.resonance = 0;
    chn.rowCell.note = 61;
    EXPECT_EQ(ConfigureChannelFilter(*song, chn, true), -1);
    EXPECT_FALSE(chn.flags & ChannelFlag::Filter);

    // Mid-note (or under portamento) the filter stays as it was.
    chn.flags = ChannelFlag::Filter;
    chn.position = int64_t(5) << 32;
    EXPECT_EQ(ConfigureChannelFilter(*song, chn, true), -1);
    EXPECT_TRUE(chn.flags & ChannelFlag::Filter);
    chn.position = 0;
    chn.rowCell.command = EffectCommand::TonePortamento;
    EXPECT_EQ(ConfigureChannelFilter(*song, chn, true), -1);
    EXPECT_TRUE(chn.flags & ChannelFlag::Filter);

    // Any resonance sets it up.
    chn.flags = 0;
    chn.resonance = 10;
    EXPECT_EQ(ConfigureChannelFilter(*song, chn, true), 254) << "cutoff x (256 + 256) / 256";
    EXPECT_TRUE(chn.flags & ChannelFlag::Filter);
}

TEST(ResonantFilter, SetUpCoefficients)
{
    auto song = MakeSong();
    PlaybackChannel chn;
    chn.cutoff = 64;
    chn.resonance = 0;
    chn.cutoffSwing = 10;
    chn.filterHistory[0][0] = chn.filterHistory[1][1] = 99;
    EXPECT_EQ(ConfigureChannelFilter(*song, chn, false, -128), 74 / 2);
    EXPECT_EQ(chn.cutoff, 74) << "the swing is applied once";
    EXPECT_EQ(chn.cutoffSwing, 0);
    EXPECT_EQ(chn.filterHistory[0][0], 99) << "no reset, history kept";
    EXPECT_EQ(chn.filterHighPass, 0);
    // A low-pass passes DC: a0 + b0 + b1 is unity in 24 fraction bits.
    EXPECT_NEAR(double(chn.filterA0) + chn.filterB0 + chn.filterB1, 16777216.0, 4.0);

    chn.filterMode = 1;
    ConfigureChannelFilter(*song, chn, true);
    EXPECT_EQ(chn.filterHighPass, -1);
    EXPECT_EQ(chn.filterHistory[0][0], 0);
    EXPECT_EQ(chn.filterHistory[1][1], 0);

    // So low a cutoff at so high a rate that a0 rounds to 0: kept at 1, or the voice would go silent for good.
    auto fast = MakeSong(MOD_TYPE_IT, 10000000);
    PlaybackChannel low;
    low.cutoff = 0;
    ConfigureChannelFilter(*fast, low, true);
    EXPECT_EQ(low.filterA0, 1);
}

TEST(ResonantFilter, StepClampsHistoryAndRemovesInputForHighPass)
{
    // Pass-through coefficients: y = x.
    int32_t history[2] = {0, 0};
    EXPECT_EQ(FilterStep(1000, history, 1 << 24, 0, 0, 0), 1000);
    EXPECT_EQ(history[0], 1000 * 256);
    EXPECT_EQ(FilterStep(-3, history, 1 << 24, 0, 0, 0), -3);
    EXPECT_EQ(history[1], 1000 * 256) << "y2 takes the old y1";

    // High-pass: the stored y1 has the input removed.
    int32_t hp[2] = {0, 0};
    EXPECT_EQ(FilterStep(1000, hp, 1 << 24, 0, 0, -1), 1000);
    EXPECT_EQ(hp[0], 0);

    // y1 beyond twice full scale is clamped when read, stored as it was.
    int32_t big[2] = {100000000, 0};
    EXPECT_EQ(FilterStep(0, big, 0, 1 << 24, 0, 0), 16776704 / 256);
    EXPECT_EQ(big[1], 100000000);
    // Division toward zero: -1.5 (as -384/256) gives -1.
    int32_t neg[2] = {-384, 0};
    EXPECT_EQ(FilterStep(0, neg, 0, 1 << 24, 0, 0), -1);
}
