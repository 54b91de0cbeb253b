/*
 * Checks the arithmetic behind the OPL instrument panel without opening it: slider tips, the
 * conversion between patch bytes and controls, and the number of waveforms offered.
 */
#include "zikdesk/sample/OPLInstrDlg.h"

#include <gtest/gtest.h>

using namespace OPLPanel;

TEST(OPLPanelMath, SliderTips)
{
    const struct
    {
        int id, value;
        // Volume moves by 0.75 dB a step, so 0 is -63 * 0.75 = -47.25 dB. Sustain moves by 3 dB,
        // but its 0 is -93 dB, not -45. Adding 7 to an id gives the second operator's control.
        const char *text;
    } cases[] = {
        {idVolume0, 63, "0.00 dB"},
        {idVolume0 + 7, 0, "-47.25 dB"},
        {idSustainLevel0, 15, "0 dB"},
        {idSustainLevel0, 1, "-42 dB"},
        {idSustainLevel0 + 7, 0, "-93 dB"},
        {idKeyScale0, 1, "1.5 dB / octave"},
        {idKeyScale0 + 7, 0, "disabled"},
        {idMultiplier0, 0, "0.5"},
        {idMultiplier0 + 7, 12, "12"},
        {idAttack0, 3, "faster < 3 > slower"},
        {idRelease0 + 7, 15, "faster < 15 > slower"},
        {idFeedback, 0, "disabled"},
        {idFeedback, 7, "4\u03C0"},
        {1701, 1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SliderTip(c.id, c.value), c.text) << c.id << " " << c.value;
}

TEST(OPLPanelMath, PatchAndControlsRoundTrip)
{
    Controls c;
    // The two key scale bits are swapped between control and patch: 1 becomes 0x80, and 0x40
    // becomes 2.
    c.op[0].keyScale = 1;
    EXPECT_EQ(ToPatch(c)[2] & 0xC0, 0x80);
    OPLPatch patch{};
    patch[3] = 0x40; // 3 dB per octave on the carrier
    EXPECT_EQ(FromPatch(patch).op[1].keyScale, 2);

    // Every byte the chip uses survives the trip through the controls; byte 11 is always written as 0.
    const OPLPatch full{0xF3, 0x21, 0x4F, 0xC5, 0x1A, 0xE4, 0x72, 0x3B, 0x05, 0x07, 0x0D, 0x00};
    EXPECT_EQ(ToPatch(FromPatch(full)), full);
    const Controls fc = FromPatch(full);
    // Attack and volume run backwards in the controls.
    EXPECT_EQ(fc.op[0].attack, 15 - 1);
    EXPECT_EQ(fc.op[0].volume, 63 - 0x0F);
    EXPECT_TRUE(fc.op[0].tremolo);
    EXPECT_TRUE(fc.additive);
    EXPECT_EQ(fc.feedback, 6);
}

TEST(OPLPanelMath, S3MListsFourWaveformsUnlessThePatchUsesMore)
{
    EXPECT_EQ(WaveformCount(MOD_TYPE_S3M, 2), 4);
    EXPECT_EQ(WaveformCount(MOD_TYPE_S3M, 5), 8);
    EXPECT_EQ(WaveformCount(MOD_TYPE_NATIVE, 0), 8);
}
