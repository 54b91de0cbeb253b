/*
 * Checks how MixerSettings converts volume ramps between microseconds and frames, and which rates
 * and channel counts it accepts. Ramp lengths are stored as time, so the same settings give a
 * different frame count once the mix rate changes.
 */
#include "soundlib/engine/MixerSettings.h"

#include <gtest/gtest.h>

#include <limits>

TEST(MixerSettings, DefaultRampsInFrames)
{
    MixerSettings settings;
    EXPECT_EQ(settings.GetVolumeRampUpSamples(), 17);
    EXPECT_EQ(settings.GetVolumeRampDownSamples(), 46);
    settings.mixRate = 44100;
    EXPECT_EQ(settings.GetVolumeRampUpSamples(), 16);
    EXPECT_EQ(settings.GetVolumeRampDownSamples(), 42);
    settings.volumeRampUpMicroseconds = 0;
    EXPECT_EQ(settings.GetVolumeRampUpSamples(), 0);
}

TEST(MixerSettings, FramesToMicrosecondsDoesNotRoundTrip)
{
    struct Case
    {
        uint32_t rate;
        int32_t frames;
        int32_t microseconds;
    };
    for (const Case &c : {Case{44100, 42, 952}, Case{44100, 16, 363}, Case{48000, 17, 354}, Case{48000, 46, 958}})
    {
        MixerSettings settings;
        settings.mixRate = c.rate;
        settings.SetVolumeRampUpSamples(c.frames);
        settings.SetVolumeRampDownSamples(c.frames);
        // The conversion rounds to nearest: 16 frames at 44100 Hz last 362.8 microseconds, stored
        // as 363.
        EXPECT_EQ(settings.volumeRampUpMicroseconds, c.microseconds) << c.rate << " " << c.frames;
        EXPECT_EQ(settings.volumeRampDownMicroseconds, c.microseconds);
    }
}

TEST(MixerSettings, ConversionsSaturateAndSurviveNoRate)
{
    // At 2000000000 Hz a microsecond holds 2000 frames, so both extremes leave the 32-bit range
    // and must clamp, not wrap.
    EXPECT_EQ(MixerSettings::MicrosecondsToFrames(std::numeric_limits<int32_t>::max(), 4000000000u / 2),
              std::numeric_limits<int32_t>::max());
    EXPECT_EQ(MixerSettings::MicrosecondsToFrames(std::numeric_limits<int32_t>::min(), 4000000000u / 2),
              std::numeric_limits<int32_t>::min());
    EXPECT_EQ(MixerSettings::FramesToMicroseconds(std::numeric_limits<int32_t>::max(), 1),
              std::numeric_limits<int32_t>::max());
    // A rate of 0 yields 0 instead of a division by zero.
    EXPECT_EQ(MixerSettings::FramesToMicroseconds(100, 0), 0);
}

TEST(MixerSettings, Validity)
{
    struct Case
    {
        uint32_t rate, outputs, inputs;
        bool valid;
    };
    // One, two and four outputs pass while 0 and 3 fail; no inputs or four pass while 3 and 8
    // fail. A zero rate is refused whatever the channels are.
    for (const Case &c :
         {Case{48000, 2, 0, true}, Case{48000, 4, 0, true}, Case{48000, 1, 4, true}, Case{48000, 3, 0, false},
          Case{48000, 2, 3, false}, Case{0, 2, 0, false}, Case{48000, 0, 0, false}, Case{48000, 2, 8, false}})
    {
        MixerSettings settings;
        settings.mixRate = c.rate;
        settings.outputChannels = c.outputs;
        settings.inputChannels = c.inputs;
        EXPECT_EQ(settings.IsValid(), c.valid) << c.rate << " " << c.outputs << " " << c.inputs;
    }
}
