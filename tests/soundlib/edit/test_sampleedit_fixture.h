/*
 * Sets up the shared ground for the sample edit tests: SetUp prepares an IT song, Make or MakeRamp
 * fills the slot, Play attaches a voice to that data, and Values and Frame read the results back.
 * Play copies the data pointer and length as they are at that moment, so it has to come after the
 * sample is built.
 */
#pragma once

// A song with one sample in slot 1 built from given values, and voices that play it.

#include "soundlib/edit/SampleEdit.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

class SampleEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Song->InitializeForType(MOD_TYPE_IT);
        m_Song->m_NumSamples = 1;
    }

    Sample &Slot() { return m_Song->m_Samples[1]; }

    // Interleaved values; the frame count follows from the channel count.
    Sample &Make(const std::vector<int> &values, bool sixteenBit = true, bool stereo = false)
    {
        Sample &sample = Slot();
        // The reset comes first because the flags set next decide the channel count, and with it
        // the length and the size of the allocation.
        sample.ResetToDefaults(MOD_TYPE_IT);
        sample.m_Flags = (sixteenBit ? SampleFlag::SixteenBit : 0) | (stereo ? SampleFlag::Stereo : 0);
        sample.m_Length = uint32_t(values.size() / sample.ChannelCount());
        EXPECT_NE(sample.AllocateData(), 0u);
        for (std::size_t i = 0; i < values.size(); i++)
        {
            if (sixteenBit)
            {
                sample.GetSample16()[i] = int16_t(values[i]);
            }
            else
            {
                sample.GetSample8()[i] = int8_t(values[i]);
            }
        }
        return sample;
    }

    // frames x 10 + 100 x channel.
    Sample &MakeRamp(uint32_t frames, bool sixteenBit = true, bool stereo = false)
    {
        std::vector<int> values;
        for (uint32_t i = 0; i < frames; i++)
        {
            // 8-bit ramps step by 1 instead of 10, which keeps short ones within the int8_t that
            // Make casts to.
            values.push_back(int(i) * (sixteenBit ? 10 : 1));
            if (stereo)
            {
                values.push_back(int(i) * (sixteenBit ? 10 : 1) + 100);
            }
        }
        return Make(values, sixteenBit, stereo);
    }

    static std::vector<int> Values(const Sample &sample)
    {
        std::vector<int> values;
        const std::size_t count = std::size_t(sample.m_Length) * sample.ChannelCount();
        // A sample without data gives an empty list.
        for (std::size_t i = 0; i < count && sample.GetData() != nullptr; i++)
        {
            values.push_back((sample.m_Flags & SampleFlag::SixteenBit) ? sample.GetSample16()[i]
                                                                       : sample.GetSample8()[i]);
        }
        return values;
    }

    // A voice that plays the sample from a frame, with the sample's length as its play end.
    PlaybackChannel &Play(const Sample &sample, int channel, uint32_t frame, uint32_t flags = 0)
    {
        PlaybackChannel &voice = m_Song->m_PlayState.channels[channel];
        voice.sample = &sample;
        voice.sampleData = sample.GetData();
        voice.length = sample.m_Length;
        // The position is fixed-point with the frame in the upper 32 bits.
        voice.position = int64_t(frame) << 32;
        // The format bits are taken straight from the sample's flags, which relies on both flag
        // sets using the same bits for them.
        voice.flags = flags | (sample.m_Flags & (ChannelFlag::Sample16Bit | ChannelFlag::Stereo));
        return voice;
    }

    static uint32_t Frame(const PlaybackChannel &voice) { return uint32_t(voice.position >> 32); }

    std::unique_ptr<CSoundFile> m_Song = std::make_unique<CSoundFile>();
};
