/*
 * Checks the mixer's inner loops, entry by entry, against a slow reference that computes one frame
 * at a time. A table index selects the loop: index / 16 is the interpolation, and the lower bits
 * add filter (8), gain ramp (4), stereo (2) and 16-bit data (1). The main test gives the reference
 * and each table form identical copies of a random voice and output buffer, then compares output,
 * position, gains, filter history and Amiga state. Smaller tests pin single properties with known
 * numbers. The resampler is shared by the suite, so a changed setting has to be put back.
 */
#include "soundlib/amiga/AmigaMix.h"
#include "soundlib/amiga/AmigaStepTables.h"
#include "soundlib/mixer/MixLoops.h"
#include "soundlib/mixer/Resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

// Every inner loop against a plain per-frame reading of the arithmetic: interpolation with 64-bit intermediates
// and truncating division, the filter step written out, wrap-around only where the loops promise it.

namespace
{

// Keeps the low 32 bits, as 32-bit registers do, without signed overflow: 2^31 becomes -2^31.
int32_t Wrap(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

struct Voice
{
    std::vector<int8_t> data8;
    std::vector<int16_t> data16;
    static constexpr int Lead = 16; // frames before frame 0
};

// Computes what a table entry should do from the bits of its index. It keeps a reference to the
// resampler, which has to outlive it, and reads emulateAmiga at the time of Run.
class Reference
{
public:
    Reference(uint32_t index, const Resampler &resampler) : m_Index(index), m_Resampler(resampler) {}

    // Adds `frames` stereo frames to `out` and leaves the channel as a mix loop should: position
    // advanced, filter and Amiga state updated, and gains written back if the entry ramps.
    void Run(PlaybackChannel &chn, int32_t *out, uint32_t frames) const
    {
        const int channels = Stereo() ? 2 : 1;
        int64_t accum[2] = {chn.rampAccumLeft, chn.rampAccumRight};
        int32_t gain[2] = {chn.volumeLeft, chn.volumeRight};
        // The Amiga entries feed the model once per frame and hear both channels in its one output.
        const int32_t *amigaTable = AmigaStepTables::Get().Select(m_Resampler.m_Settings.emulateAmiga,
                                                                  (chn.flags & ChannelFlag::AmigaFilter) != 0);
        // The increment is split over the model's steps within one output frame; the test for 0
        // avoids a division by zero in a state without steps.
        const int64_t subIncrement = chn.amigaState.numSteps > 0 ? chn.increment / chn.amigaState.numSteps : 0;
        for (uint32_t i = 0; i < frames; i++)
        {
            const int64_t p = chn.position >> 32;
            const uint32_t f = static_cast<uint32_t>(chn.position);
            int32_t value[2];
            // Rendered once outside the channel loop, since each call advances the model; a call
            // per channel would run it twice per frame.
            const int32_t amiga = m_Index / 16 == 5 ? Amiga(chn, amigaTable, p, f, subIncrement) : 0;
            for (int c = 0; c < channels; c++)
            {
                value[c] = m_Index / 16 == 5 ? amiga : Interpolate(chn, p, f, c, channels);
                if (m_Index & 8)
                {
                    value[c] = Filter(chn, c, value[c]);
                }
            }
            // Copied after the filter, so a mono voice filters once and leaves the second
            // channel's history untouched.
            if (channels == 1)
            {
                value[1] = value[0];
            }
            // The step is added before the gain is used, so the first frame already has one step
            // in it. The shift drops 12 fraction bits and rounds down, also for negative values:
            // -1 becomes -1, not 0.
            if (m_Index & 4)
            {
                accum[0] = Wrap(accum[0] + chn.rampStepLeft);
                accum[1] = Wrap(accum[1] + chn.rampStepRight);
                gain[0] = static_cast<int32_t>(accum[0] >> 12);
                gain[1] = static_cast<int32_t>(accum[1] >> 12);
            }
            // Mixes into what is already there, and the sum may wrap; the main test starts from
            // random 32-bit values to provoke that.
            out[2 * i] = Wrap(int64_t(out[2 * i]) + int64_t(value[0]) * gain[0]);
            out[2 * i + 1] = Wrap(int64_t(out[2 * i + 1]) + int64_t(value[1]) * gain[1]);
            chn.position += chn.increment;
        }
        // Entries without the ramp bit must leave the accumulators and volumes as they were, which
        // the main test compares too.
        if (m_Index & 4)
        {
            chn.rampAccumLeft = static_cast<int32_t>(accum[0]);
            chn.rampAccumRight = static_cast<int32_t>(accum[1]);
            chn.volumeLeft = gain[0];
            chn.volumeRight = gain[1];
        }
    }

private:
    bool Stereo() const { return (m_Index & 2) != 0; }
    bool Wide() const { return (m_Index & 1) != 0; }

    // `frame` may lie before frame 0, because the longer kernels look back up to three frames; the
    // Lead frames in the buffers cover that.
    int64_t S(const PlaybackChannel &chn, int64_t frame, int c, int channels) const
    {
        const int64_t at = frame * channels + c;
        return Wide() ? static_cast<const int16_t *>(chn.sampleData)[at]
                      : static_cast<const int8_t *>(chn.sampleData)[at];
    }

    int32_t Interpolate(const PlaybackChannel &chn, int64_t p, uint32_t f, int c, int channels) const
    {
        // Brings 8-bit data to the 16-bit range, so one set of divisors serves both widths.
        const int64_t scale = Wide() ? 1 : 256;
        auto s = [&](int64_t k) { return S(chn, p + k, c, channels); };
        switch (m_Index / 16)
        {
        case 1:
        {
            // Weights have 14 bits. The division truncates toward zero, which a right shift would
            // not do for falling slopes.
            const int64_t a = s(0) * scale, b = s(1) * scale;
            return static_cast<int32_t>(a + ((b - a) * (f >> 18)) / 16384);
        }
        case 2:
        {
            // The top 8 fraction bits pick one of 256 rows of four coefficients, applied to frames
            // p - 1 to p + 2. A fraction of one half picks row 128.
            const int16_t *t = GetCubicTable().data() + (f >> 24) * 4;
            int64_t sum = 0;
            for (int k = 0; k < 4; k++)
            {
                sum += t[k] * s(k - 1);
            }
            return static_cast<int32_t>(Wrap(sum * scale) / 16384);
        }
        case 3:
        {
            // The table depends on the increment, which is why the main test steps closely around
            // the switch points. Twelve fraction bits pick the row, and its eight taps cover p - 3
            // to p + 4.
            const int16_t *t = SelectSincTable(SamplePosition{chn.increment}) + (f >> 20) * 8;
            int64_t sum = 0;
            for (int k = 0; k < 8; k++)
            {
                sum += t[k] * s(k - 3);
            }
            return static_cast<int32_t>(Wrap(sum * scale) / 32768);
        }
        case 4:
        {
            // Rounds the 16-bit fraction to the nearest of 8192 phases. The largest value, 65535,
            // gives (65535 + 4) >> 3 = 8192, so one row beyond phase 8191 is read.
            const int16_t *t = m_Resampler.WindowedFIR().data() + (((f >> 16) + 4) >> 3) * 8;
            int64_t low = 0, high = 0;
            for (int k = 0; k < 4; k++)
            {
                low += t[k] * s(k - 3);
                high += t[k + 4] * s(k + 1);
            }
            if (!Wide())
            {
                // Multiplying by 128 combines the 8-bit scale of 256 with the halving that the
                // 16-bit path does separately.
                return static_cast<int32_t>(Wrap((low + high) * 128) / 16384);
            }
            // Each half is wrapped and halved on its own before they are added, and this order
            // affects the result: halves of 3 and 3 give 1 + 1 = 2, while halving their sum gives
            // 3.
            return static_cast<int32_t>(Wrap(Wrap(low) / 2 + Wrap(high) / 2) / 16384);
        }
        default:
            // Reached for index / 16 == 0: frame p as it is, whatever the fraction.
            return static_cast<int32_t>(s(0) * scale);
        }
    }

    // Turns the run-time width and channel count into template arguments. The frame pointer
    // already includes the whole position, so only the fraction is passed on.
    int32_t Amiga(PlaybackChannel &chn, const int32_t *table, int64_t p, uint32_t f, int64_t subIncrement) const
    {
        AmigaState &state = chn.amigaState;
        const int channels = Stereo() ? 2 : 1;
        const auto render = [&](auto *data)
        {
            using T = std::remove_const_t<std::remove_pointer_t<decltype(data)>>;
            const T *frame = data + p * channels;
            return channels == 2 ? AmigaRenderFrame<T, 2>(state, table, frame, f, subIncrement)
                                 : AmigaRenderFrame<T, 1>(state, table, frame, f, subIncrement);
        };
        return Wide() ? render(static_cast<const int16_t *>(chn.sampleData))
                      : render(static_cast<const int8_t *>(chn.sampleData));
    }

    // One filter step with 8 extra fraction bits on the signal and 24 on the coefficients. With A0
    // = 1 << 24 and both B values 0, an input of 100 becomes 25600 inside and comes out as 100
    // again.
    static int32_t Filter(PlaybackChannel &chn, int c, int32_t value)
    {
        // Limits only the copies used in the sum, to -65536 * 256 and 65534 * 256; the stored
        // history itself is not clamped.
        auto clamp = [](int64_t v) { return std::clamp<int64_t>(v, -16777216, 16776704); };
        const int64_t x = int64_t(value) * 256;
        int32_t *h = chn.filterHistory[c];
        const int64_t y =
            Wrap((x * chn.filterA0 + clamp(h[0]) * chn.filterB0 + clamp(h[1]) * chn.filterB1 + (1 << 23)) >> 24);
        h[1] = h[0];
        // filterHighPass is a mask: -1 subtracts the input from the stored value, 0 subtracts
        // nothing. The returned value is not affected by it.
        h[0] = Wrap(y - (x & chn.filterHighPass));
        return static_cast<int32_t>(y / 256);
    }

    uint32_t m_Index;
    const Resampler &m_Resampler;
};

class MixLoops : public ::testing::Test
{
protected:
    // The tables are built once and shared, since the tests only read them.
    static void SetUpTestSuite()
    {
        s_Resampler = std::make_unique<Resampler>();
        s_Resampler->BuildTables(true);
    }
    static void TearDownTestSuite() { s_Resampler.reset(); }

    // A voice over random data of `frames` frames, reading from frame `start`.
    PlaybackChannel MakeVoice(uint32_t index, int64_t increment, std::mt19937 &rng)
    {
        // Sized for stereo, with Lead frames before and after the kFrames that can be played.
        const size_t values = (Voice::Lead + kFrames + Voice::Lead) * 2;
        std::uniform_int_distribution<int> byte(-128, 127), word(-32768, 32767);
        m_Data8.resize(values);
        m_Data16.resize(values);
        for (size_t i = 0; i < values; i++)
        {
            m_Data8[i] = static_cast<int8_t>(byte(rng));
            m_Data16[i] = static_cast<int16_t>(word(rng));
        }
        const int channels = (index & 2) ? 2 : 1;
        PlaybackChannel chn;
        chn.sampleData = (index & 1) ? static_cast<const void *>(m_Data16.data() + Voice::Lead * channels)
                                     : static_cast<const void *>(m_Data8.data() + Voice::Lead * channels);
        // Forward voices start at frame 4 and backward ones at 1192, so both have room for the
        // longest run, and the random fraction varies the phase.
        chn.position =
            (int64_t(increment < 0 ? kFrames - 8 : 4) << 32) | std::uniform_int_distribution<uint32_t>()(rng);
        chn.increment = increment;
        std::uniform_int_distribution<int32_t> gain(-300, 4096);
        chn.volumeLeft = gain(rng);
        chn.volumeRight = gain(rng);
        // Matches the accumulators to the volumes at 12 fraction bits, so a ramp continues from
        // the current gain without a jump.
        chn.rampAccumLeft = chn.volumeLeft * 4096;
        chn.rampAccumRight = chn.volumeRight * 4096;
        chn.rampStepLeft = std::uniform_int_distribution<int32_t>(-40000, 40000)(rng);
        chn.rampStepRight = std::uniform_int_distribution<int32_t>(-40000, 40000)(rng);
        std::uniform_int_distribution<int32_t> coefficient(-(1 << 25), 1 << 25);
        chn.filterA0 = coefficient(rng);
        chn.filterB0 = coefficient(rng);
        chn.filterB1 = coefficient(rng);
        chn.filterHighPass = (rng() & 1) ? -1 : 0;
        for (auto &pair : chn.filterHistory)
        {
            // Drawn from the coefficient range of up to 2^25 either way, which goes beyond the
            // filter's history clamp of about 2^24 and so makes the clamp take effect.
            pair[0] = coefficient(rng);
            pair[1] = coefficient(rng);
        }
        // A model state in mid-flight: steps of earlier frames are still settling.
        chn.amigaState.Init(rng() & 1 ? 48000 : 22050);
        for (int i = 0; i < 40; i++)
        {
            chn.amigaState.InputSample(static_cast<int16_t>(rng()));
            chn.amigaState.Clock(rng() % 64);
        }
        if (rng() & 1)
        {
            chn.flags |= ChannelFlag::AmigaFilter;
        }
        return chn;
    }

    // Large enough for the longest run: 250 frames at 4.0 from frame 4 end near frame 1004, and
    // the kernels read a few frames more.
    static constexpr uint32_t kFrames = 1200;
    std::vector<int8_t> m_Data8;
    std::vector<int16_t> m_Data16;
    static std::unique_ptr<Resampler> s_Resampler;
};

std::unique_ptr<Resampler> MixLoops::s_Resampler;

int64_t Fixed(double v)
{
    return static_cast<int64_t>(v * 4294967296.0);
}

} // namespace

// Every entry of every table (plain, SSE2 and, where the processor has it, AVX2) against the reference, on random
// data and state: at the increments the benchmarks use, around the sinc table switch points, backwards, and over
// run lengths that leave vector tails and cross block boundaries.
TEST_F(MixLoops, EveryLoopOfEveryFormMatchesTheReference)
{
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    // Each comes with a neighbour one unit of 2^-32 away, in both directions of play, to hit both
    // sides of a table switch.
    const int64_t a = Fixed(1.1875), b = Fixed(1.5);
    const int64_t increments[] = {Fixed(0.37), Fixed(1.0), Fixed(1.3), Fixed(2.0), Fixed(3.7), Fixed(-0.8),
                                  a,           a + 1,      -a,         -a - 1,     b,          b + 1,
                                  -b,          -b - 1,     Fixed(-1.45),
                                  // slow voices of a 4-channel MOD, and either side of the speeds up to which the
                                  // linear loops read several frames' pairs from one 16-byte load
                                  Fixed(0.17), Fixed(1.2) - 1, Fixed(1.2), Fixed(2.0) - 1, Fixed(2.5) - 1,
                                  Fixed(2.5), Fixed(4.0) - 1, Fixed(4.0)};
    struct Form
    {
        const char *name;
        const std::array<MixFunction, MixIndex::Count> *table;
    };
    std::vector<Form> forms = {{"plain", &MixFunctionTablePlain}, {"sse2", &MixFunctionTable}};
    // Whatever the feature word in use says: the loops are tested wherever the processor can run them.
    if (__builtin_cpu_supports("avx2"))
    {
        forms.push_back({"avx2", &MixFunctionTableAVX2});
    }
    for (uint32_t index = 0; index < MixIndex::Count; index++)
    {
        for (const int64_t increment : increments)
        {
            for (const uint32_t frames : {1u, 7u, 64u, 250u})
            {
                // Drawn once per case; the reference and each form work on their own copy, so the
                // modified state of one cannot leak into the next.
                const PlaybackChannel start = MakeVoice(index, increment, rng);
                std::vector<int32_t> initial(2 * frames);
                for (auto &v : initial)
                {
                    v = static_cast<int32_t>(rng());
                }
                // Has to be set before the reference runs and stay put until the last form is
                // done, because both sides read it.
                s_Resampler->m_Settings.emulateAmiga = rng() % 3; // the Amiga entries' choice of machine
                PlaybackChannel expected = start;
                std::vector<int32_t> outExpected = initial;
                Reference(index, *s_Resampler).Run(expected, outExpected.data(), frames);
                for (const Form &form : forms)
                {
                    PlaybackChannel mixed = start;
                    std::vector<int32_t> out = initial;
                    (*form.table)[index](mixed, *s_Resampler, out.data(), frames);
                    // A lambda, so the message is built only when a check fails and the many
                    // passing ones cost little.
                    const auto where = [&]
                    {
                        return ::testing::Message() << form.name << " entry " << index << " increment " << increment
                                                    << " frames " << frames;
                    };
                    ASSERT_EQ(out, outExpected) << where();
                    ASSERT_EQ(mixed.position, expected.position) << where();
                    ASSERT_EQ(mixed.volumeLeft, expected.volumeLeft) << where();
                    ASSERT_EQ(mixed.volumeRight, expected.volumeRight) << where();
                    ASSERT_EQ(mixed.rampAccumLeft, expected.rampAccumLeft) << where();
                    ASSERT_EQ(mixed.rampAccumRight, expected.rampAccumRight) << where();
                    ASSERT_EQ(mixed.amigaState.remainder, expected.amigaState.remainder) << where();
                    ASSERT_EQ(mixed.amigaState.activeBleps, expected.amigaState.activeBleps) << where();
                    ASSERT_EQ(mixed.amigaState.globalOutputLevel, expected.amigaState.globalOutputLevel) << where();
                    for (int c = 0; c < 2; c++)
                    {
                        ASSERT_EQ(mixed.filterHistory[c][0], expected.filterHistory[c][0]) << where();
                        ASSERT_EQ(mixed.filterHistory[c][1], expected.filterHistory[c][1]) << where();
                    }
                }
            }
        }
    }
    // The resampler outlives this test, and the next one reads the same setting.
    s_Resampler->m_Settings.emulateAmiga = 0;
}

TEST_F(MixLoops, AmigaEntriesPlayThroughTheModel)
{
    // A step from 0 to 100: without interpolation the output jumps at once; the model lets it settle.
    std::vector<int8_t> data(64, 0);
    // Index 24 is frame 8, since frame 0 lies at index 16. At half a frame per output frame the
    // step arrives at output 16.
    std::fill(data.begin() + 24, data.end(), int8_t(100));
    PlaybackChannel start;
    start.sampleData = data.data() + 16;
    start.increment = int64_t(1) << 31;
    start.volumeLeft = start.volumeRight = 1;
    start.amigaState.Init(44100);
    start.amigaState.Reset();
    const uint32_t frames = 40;

    PlaybackChannel nearest = start, amiga = start, model = start;
    std::vector<int32_t> outNearest(2 * frames), outAmiga(2 * frames);
    // Entry 0 reads 8-bit mono without interpolation, filter or ramp; with a gain of 1 the output
    // is the sample value times 256.
    MixFunctionTable[0](nearest, *s_Resampler, outNearest.data(), frames);
    MixFunctionTable[ResamplingSlot(ResamplingMode::Amiga)](amiga, *s_Resampler, outAmiga.data(), frames);
    EXPECT_NE(outAmiga, outNearest);
    EXPECT_EQ(outNearest[2 * 16], 100 * 256);
    // On the very frame where the plain loop shows the full 25600, the model is still on its way
    // up.
    EXPECT_LT(outAmiga[2 * 16], 100 * 256);

    const int32_t *table = AmigaStepTables::Get().Select(s_Resampler->m_Settings.emulateAmiga, false);
    const int64_t sub = AmigaSubIncrement(model.amigaState, model.increment);
    for (uint32_t i = 0; i < frames; i++)
    {
        const int32_t value =
            AmigaRenderFrame<int8_t, 1>(model.amigaState, table, data.data() + 16, model.position, sub);
        ASSERT_EQ(outAmiga[2 * i], value) << i;
        ASSERT_EQ(outAmiga[2 * i + 1], value) << i;
        model.position += model.increment;
    }
    EXPECT_EQ(amiga.position, model.position);
    // The model holds its level at a quarter of the 16-bit scale: 100 * 64 = 6400 against 100 *
    // 256 = 25600.
    EXPECT_EQ(amiga.amigaState.globalOutputLevel, 100 * 64);
}

TEST_F(MixLoops, RampEndsAtStartPlusFramesTimesStep)
{
    std::mt19937 rng(5);
    // Each index has the ramp bit 4 set; together they cover the plain, cubic, sinc and windowed
    // FIR blocks, and 79 adds filter, stereo and 16-bit data.
    for (uint32_t index : {4u, 7u, 36u, 53u, 79u})
    {
        PlaybackChannel chn = MakeVoice(index, Fixed(1.0), rng);
        chn.rampAccumLeft = 1000 * 4096;
        chn.rampStepLeft = 777;
        chn.rampAccumRight = 0;
        chn.rampStepRight = -4096;
        std::vector<int32_t> out(2 * 100);
        MixFunctionTable[index](chn, *s_Resampler, out.data(), 100);
        EXPECT_EQ(chn.rampAccumLeft, 1000 * 4096 + 100 * 777);
        // 4096000 + 77700 = 4173700, which is 1018 after the shift; the fraction stays in the
        // accumulator and is not lost.
        EXPECT_EQ(chn.volumeLeft, (1000 * 4096 + 100 * 777) >> 12);
        EXPECT_EQ(chn.rampAccumRight, -100 * 4096);
        EXPECT_EQ(chn.volumeRight, -100);
    }
}

TEST_F(MixLoops, OneFrameAndFractionZero)
{
    std::mt19937 rng(9);
    // At fraction 0 every mode with a unit phase-0 row returns frame p (times 256 for 8-bit data).
    for (uint32_t index : {0u, 1u, 16u, 17u, 32u, 33u})
    {
        PlaybackChannel chn = MakeVoice(index, Fixed(1.3), rng);
        chn.position = int64_t(10) << 32;
        // Different gains on the two sides would reveal swapped or duplicated outputs.
        chn.volumeLeft = 1;
        chn.volumeRight = 2;
        int32_t out[2] = {0, 0};
        MixFunctionTable[index](chn, *s_Resampler, out, 1);
        const int32_t s = (index & 1) ? m_Data16[Voice::Lead + 10] : m_Data8[Voice::Lead + 10] * 256;
        EXPECT_EQ(out[0], s) << index;
        EXPECT_EQ(out[1], 2 * s) << index;
        EXPECT_EQ(chn.position, (int64_t(10) << 32) + Fixed(1.3)) << index;
    }
}

TEST_F(MixLoops, LinearStepRoundsTowardZero)
{
    // 16-bit mono frames 0, -1 at weight 1: (-1 x 1) / 16384 is 0, not -1.
    const int16_t data[] = {0, 0, 0, -1, 0, 0};
    PlaybackChannel chn;
    chn.sampleData = data + 2;
    // The lowest fraction bit that survives the shift by 18, hence a weight of exactly 1.
    chn.position = int64_t(1) << 18;
    chn.increment = 0;
    chn.volumeLeft = chn.volumeRight = 1;
    int32_t out[2] = {};
    // 16 is the linear block, and adding 1 selects 16-bit data; a shift in place of the division
    // would return -1 here.
    MixFunctionTable[16 + 1](chn, *s_Resampler, out, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(ResamplingSlot(1), 16u);
    // 80 is 5 * 16, the start of the Amiga block, while the mode 9 below falls back to the entries
    // without interpolation.
    EXPECT_EQ(ResamplingSlot(255), 80u);
    EXPECT_EQ(ResamplingSlot(9), 0u);
}
