/*
 * Builds test signals, runs them through one effect in a song of its own, and compares the
 * results. A test creates an EffectFixture for the effect's type, passes a Signal to Run and
 * checks what comes back with ExpectClose or AllFinite. Both channels of a Signal must have the
 * same length, as the frame count is taken from the left one.
 */
#pragma once

// Signals and a one-effect song for the tests of the built-in media-object effects.

#include "plugins/PluginLibraryInfo.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace dmotest
{

inline constexpr float kPi = std::numbers::pi_v<float>;

struct Signal
{
    std::vector<float> left, right;
};

// Needs at least one frame. The right spike is later, inverted and half as high, so swapped or
// mixed channels show.
inline Signal Impulse(uint32_t frames)
{
    Signal s{std::vector<float>(frames), std::vector<float>(frames)};
    s.left[0] = 1.0f;
    if (frames > 3)
        s.right[3] = -0.5f;
    return s;
}

inline Signal Noise(uint32_t frames, float level = 1.0f, uint32_t seed = 3)
{
    // A fixed seed makes the signal repeatable from run to run.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-level, level);
    Signal s{std::vector<float>(frames), std::vector<float>(frames)};
    for (uint32_t i = 0; i < frames; i++)
    {
        s.left[i] = value(random);
        s.right[i] = value(random);
    }
    return s;
}

// One effect in slot 0 of a song at a given rate, all wet, so that its processed signal is what comes out.
template <typename T>
struct EffectFixture
{
    // Declared before song and so destroyed after it, as the effect is created from it.
    PluginLibraryInfo library{&T::Create, true, {}, u"Effect"};
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    T *effect = nullptr;

    explicit EffectFixture(uint32_t rate = 48000)
    {
        song->m_MixerSettings.mixRate = rate;
        effect = static_cast<T *>(T::Create(library, *song, song->m_MixPlugins[0]));
        song->m_MixPlugins[0].info.pluginId2 = 1;
    }
    ~EffectFixture() { song.reset(); }

    // Runs the input through in blocks of `block` frames.
    Signal Run(const Signal &in, uint32_t block = kPluginBufferFrames)
    {
        Signal out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
        // A block of 0 would never advance. The last block may be short: 100 frames in blocks of
        // 64 run as 64 and 36.
        for (size_t start = 0; start < in.left.size(); start += block)
        {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, in.left.size() - start));
            std::copy_n(in.left.data() + start, n, effect->FloatInput(0));
            std::copy_n(in.right.data() + start, n, effect->FloatInput(1));
            effect->Process(out.left.data() + start, out.right.data() + start, n);
        }
        return out;
    }
};

// The first bad frame ends the comparison, but returns from this helper only, not from the calling
// test.
inline void ExpectClose(const Signal &a, const Signal &b, float tolerance, const char *what)
{
    ASSERT_EQ(a.left.size(), b.left.size());
    for (size_t i = 0; i < a.left.size(); i++)
    {
        ASSERT_NEAR(a.left[i], b.left[i], tolerance) << what << " left frame " << i;
        ASSERT_NEAR(a.right[i], b.right[i], tolerance) << what << " right frame " << i;
    }
}

inline bool AllFinite(const Signal &s)
{
    for (size_t i = 0; i < s.left.size(); i++)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    return true;
}

} // namespace dmotest
