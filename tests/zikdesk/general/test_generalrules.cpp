// The arithmetic of the General page: tempo slider scale, tap tempo, restart position, macro text, comment text.

#include "soundlib/Sndfile.h"
#include "zikdesk/general/GeneralRules.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

using namespace general;

TEST(GeneralRules, TempoSliderScale)
{
    // Native range: 256 - 32 + 744 / 3 steps, three tempo units per step above 256.
    EXPECT_EQ(TempoSliderSteps(32, 1000), 472);
    const struct
    {
        std::uint32_t min, max;
        double tempo;
        int position;
    } cases[] = {{32, 1000, 125, 379}, {32, 1000, 1000, 0}, {32, 1000, 32, 472},
                 {32, 1000, 259, 247}, {32, 255, 125, 130}, {32, 255, 32, 223}};
    for (const auto &c : cases)
    {
        EXPECT_EQ(TempoSliderPosition(c.min, c.max, c.tempo), c.position) << c.tempo;
        EXPECT_EQ(TempoAtSliderPosition(c.min, c.max, c.position), static_cast<std::uint32_t>(c.tempo)) << c.tempo;
    }
    // IT with a tempo that fits a byte: the maximum becomes 255.
    EXPECT_EQ(TempoSliderSteps(32, 255), 223);
}

TEST(GeneralRules, GlobalVolumeDisplay)
{
    EXPECT_EQ(256 / GlobalVolumeDivisor(MOD_TYPE_S3M), 64);
    EXPECT_EQ(32 * GlobalVolumeDivisor(MOD_TYPE_S3M), 128);
    EXPECT_EQ(GlobalVolumeDivisor(MOD_TYPE_XM), 4);
    EXPECT_EQ(GlobalVolumeDivisor(MOD_TYPE_IT), 2);
}

// Whatever a plug-in answers, the slider gets a position of its range; NaN, which no clamp catches, gets 0.
TEST(GeneralRules, ParameterSliderPosition)
{
    const struct
    {
        float value;
        int position;
    } cases[] = {
        {0.2f, 20},
        {0.0f, 0},
        {1.0f, 100},
        {1.5f, 100},
        {-0.3f, 0},
        {std::numeric_limits<float>::infinity(), 100},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(general::ParameterSliderPosition(c.value), c.position) << c.value;
}

TEST(GeneralRules, TapTempoFitsALineThroughTheTaps)
{
    std::uint64_t now = 1'000'000;
    TapTempo taps([&] { return now; });
    EXPECT_FALSE(taps.Tap());
    std::optional<double> bpm;
    for (int i = 0; i < 3; i++)
    {
        now += 500;
        bpm = taps.Tap();
    }
    ASSERT_TRUE(bpm);
    EXPECT_DOUBLE_EQ(*bpm, 120.0);
    EXPECT_DOUBLE_EQ(TapTempoForSong(*bpm, true, 4, 6, true, 320000, 10000000), 120.0);
    // Classic tempo counts 24 ticks per beat: 4 rows of 3 ticks make half the tempo.
    EXPECT_DOUBLE_EQ(TapTempoForSong(*bpm, false, 4, 3, false, 320000, 2550000), 60.0);
    EXPECT_DOUBLE_EQ(TapTempoForSong(1000.0, true, 4, 6, false, 320000, 2550000), 255.0);

    // Uneven taps: the fit, not the last gap, gives the tempo.
    now += 400;
    EXPECT_NEAR(*taps.Tap(), 60.0 / 0.48, 1e-9);

    // Two seconds of silence start a new series; only the last 32 taps count.
    now += 2000;
    EXPECT_FALSE(taps.Tap());
    for (int i = 0; i < 40; i++)
    {
        now += 250;
        taps.Tap();
    }
    EXPECT_EQ(taps.Count(), TapTempo::kMaxTaps);
}

TEST(GeneralRules, RestartPositionSkipsOrdersWithoutPatterns)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = 4;
    song->m_Patterns.CreateAt(0, 8);
    song->m_Patterns.CreateAt(1, 8);
    Sequence &order = song->m_Sequences();
    order.assign({0, kOrderSkip, 7, 1, 0});
    EXPECT_EQ(NormaliseRestartPosition(order, 0), 0);
    EXPECT_EQ(NormaliseRestartPosition(order, 1), 3);
    EXPECT_EQ(NormaliseRestartPosition(order, 3), 3);
    EXPECT_EQ(NormaliseRestartPosition(order, 99), 4);
    order.clear();
    EXPECT_EQ(NormaliseRestartPosition(order, 5), 0);
}

TEST(GeneralRules, MacroTextFilter)
{
    const struct
    {
        const char *typed;
        bool allowZ;
        MacroTextCheck check;
        const char *result;
    } cases[] = {
        {"F0F080z", true, MacroTextCheck::Unchanged, "F0F080z"},
        {"F0F0k", true, MacroTextCheck::Corrected, "F0F0c"},
        {"f0 d3 NVX", true, MacroTextCheck::Corrected, "F0 D3 nvx"},
        {"F0Z", true, MacroTextCheck::Corrected, "F0z"},
        {"F0Z", false, MacroTextCheck::Invalid, nullptr},
        {"F0z", false, MacroTextCheck::Invalid, nullptr},
        {"F0g", true, MacroTextCheck::Invalid, nullptr},
        {"abchmnopsuvxy", false, MacroTextCheck::Unchanged, "abchmnopsuvxy"},
    };
    for (const auto &c : cases)
    {
        std::string text = c.typed;
        EXPECT_EQ(FilterMacroText(text, c.allowZ), c.check) << c.typed;
        if (c.result)
        {
            EXPECT_EQ(text, c.result) << c.typed;
        }
    }
}

TEST(GeneralRules, CommentTextAndTabs)
{
    EXPECT_EQ(CommentDisplayText(std::string("a\tb\x01"
                                             "c\r\nd\x1F")),
              "a b c\r\nd ");
    EXPECT_EQ(TabSpaces(6), 2);
    EXPECT_EQ(TabSpaces(8), 4);
    EXPECT_EQ(TabSpaces(3), 1);
    EXPECT_STREQ(MidiCCName(7), "Volume [Coarse]");
    EXPECT_STREQ(MidiCCName(39), "Volume [Fine]");
    EXPECT_STREQ(MidiCCName(3), "");
    EXPECT_STREQ(MidiCCName(127), "PolyOperation");
}
