/*
 * Tests the Amiga sound model from its parts up to a playing song: the ring of level steps and its
 * clock, the step tables, the filter and FFT code, the frame renderer and the setup of the
 * channels. The faster code is compared with slow reference versions written here, one that ages
 * each step on its own and one that feeds each 4-cycle step in turn. Both comparisons check
 * internal state as well as output, since an error there may become audible only later. The random
 * generators have fixed seeds, so a failure can be repeated.
 */
#include "soundlib/amiga/AmigaMix.h"
#include "soundlib/amiga/AmigaState.h"
#include "soundlib/amiga/AmigaStepTables.h"
#include "soundlib/amiga/FFT.h"

#include "soundlib/Sndfile.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/mixer/Resampler.h"

#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <type_traits>
#include <vector>

namespace
{

TEST(AmigaState, InitAt48kHzGivesEighteenStepsAndTheFraction)
{
    AmigaState state;
    // Leaves a live step and a level behind, so that the zeros checked below show that Init also
    // clears the state.
    state.InputSample(1000);
    state.Init(48000);
    EXPECT_EQ(state.numSteps, 18);
    // One frame lasts about 73.894 clock cycles. Eighteen steps of 4 cycles cover 72 of them, and
    // the remaining 1.894 is kept as a fixed-point number with 32 fraction bits.
    const double x = 3546895.0 / 48000.0;
    EXPECT_EQ(state.stepRemainder, static_cast<int64_t>((x - 72.0) * 4294967296.0));
    EXPECT_EQ(state.activeBleps, 0);
    EXPECT_EQ(state.globalOutputLevel, 0);
    EXPECT_EQ(state.remainder, 0);
}

TEST(AmigaState, ResetKeepsTheRateAndStartsTheRingAt64)
{
    AmigaState state;
    state.Init(44100);
    const auto steps = state.numSteps;
    const auto rest = state.stepRemainder;
    // This change and the made-up remainder below give Reset something to clear, as a fresh state
    // would pass the checks even if Reset did nothing.
    state.InputSample(500);
    state.remainder = 12345;
    state.Reset();
    EXPECT_EQ(state.numSteps, steps);
    EXPECT_EQ(state.stepRemainder, rest);
    EXPECT_EQ(state.firstBlep, 64);
    EXPECT_EQ(state.activeBleps, 0);
    EXPECT_EQ(state.globalOutputLevel, 0);
    EXPECT_EQ(state.remainder, 0);
}

TEST(AmigaState, ConstantInputMakesNoSteps)
{
    const int32_t *table = AmigaStepTables::Get().Select(1, false);
    AmigaState state;
    state.Init(48000);
    state.InputSample(3000);
    // The first input is itself a change from 0 to 3000. These 4000 cycles outlast the step table,
    // so that step is gone before the test looks for new ones.
    for (int i = 0; i < 1000; i++)
    {
        state.Clock(4);
    }
    ASSERT_EQ(state.activeBleps, 0);
    for (int i = 0; i < 100; i++)
    {
        state.InputSample(3000);
        state.Clock(4);
        EXPECT_EQ(state.activeBleps, 0);
    }
    // With no live steps the output is the level times 2^17 divided by 32768, which is four times
    // the level.
    EXPECT_EQ(state.OutputSample(table), 4 * 3000);
}

TEST(AmigaState, StepSettlesToFourTimesTheLevelAndIsDropped)
{
    constexpr int16_t L = 10000;
    for (uint32_t setting : {0u, 1u, 2u})
    {
        for (bool led : {false, true})
        {
            const int32_t *table = AmigaStepTables::Get().Select(setting, led);
            AmigaState state;
            state.Init(48000);
            state.InputSample(L);
            // At age 0 the table holds the full step, which cancels the new level completely, so
            // the output still shows the old level of 0.
            EXPECT_EQ(state.OutputSample(table), 0);
            state.Clock(2047);
            ASSERT_EQ(state.activeBleps, 1);
            EXPECT_NEAR(state.OutputSample(table), 4 * L, 4 * L / 100) << setting << led;
            // The cycle that takes the age from 2047 to 2048 passes the end of the table. The step
            // is dropped and the small error allowed above disappears.
            state.Clock(1);
            EXPECT_EQ(state.activeBleps, 0);
            EXPECT_EQ(state.OutputSample(table), 4 * L);
        }
    }
}

TEST(AmigaState, MoreThan128ChangesOverwriteTheOldestSteps)
{
    AmigaState state;
    state.Init(48000);
    // Every pass changes the level, the first from 0 to -100. Of the 200 steps the ring keeps the
    // newest 128, and the other 72 are overwritten.
    for (int i = 0; i < 200; i++)
    {
        state.InputSample(static_cast<int16_t>((i & 1) ? 100 : -100));
        state.Clock(1);
    }
    EXPECT_EQ(state.activeBleps, 128);
    // The newest step is the last change, from -100 to +100.
    EXPECT_EQ(state.bleps[state.firstBlep].level, 200);
    // Ages count from the newest step. It has seen one clock call since it was made, and the
    // oldest survivor has seen 128.
    EXPECT_EQ(state.Age(0), 1);
    EXPECT_EQ(state.Age(127), 128);
}

// The model as first written: every live step carries its own 16-bit age, and a clock tick walks them from the
// newest, dropping the first that reaches the table's end and everything older.
struct PlainStepModel
{
    struct Step
    {
        int16_t level;
        uint16_t age;
    };
    std::array<Step, kAmigaMaxSteps> steps{};
    // The start index equals the one Reset gives AmigaState, so the two rings can be compared slot
    // by slot.
    uint32_t first = 64, active = 0;
    int16_t level = 0;

    void Input(int16_t to)
    {
        if (to == level)
            return;
        // The ring grows downwards, and the mask turns 0 - 1 into 127, which needs a power-of-two
        // size. In a full ring the slot before the first is the oldest step, so the new one
        // replaces it while the count stays at its limit.
        first = (first - 1u) & (kAmigaMaxSteps - 1u);
        active = std::min<uint32_t>(active + 1, kAmigaMaxSteps);
        // The subtraction is done unsigned and cut to 16 bits, so a difference that does not fit
        // wraps instead of overflowing.
        steps[first] = {static_cast<int16_t>(static_cast<uint16_t>(to) - static_cast<uint16_t>(level)), 0};
        level = to;
    }
    void Clock(uint32_t cycles)
    {
        for (uint32_t i = 0; i < active; i++)
        {
            Step &step = steps[(first + i) & (kAmigaMaxSteps - 1u)];
            // The age wraps at 16 bits, and the model has to copy that: a lone step of age 100
            // clocked by 65500 cycles ends at age 64 and stays alive.
            step.age = static_cast<uint16_t>(step.age + cycles);
            if (step.age >= kAmigaStepTableLength)
            {
                // Steps lie from newest to oldest, so cutting the count here drops this step and
                // all older ones. Those are not aged any more, which is harmless because they are
                // no longer read.
                active = i;
                break;
            }
        }
    }
    int32_t Output(const int32_t *table) const
    {
        // The sum starts from the settled level and takes away the part of each live step that has
        // yet to arrive. It needs 64 bits, as a level near full scale times 2^17 is already too
        // large for 32.
        int64_t output = int64_t(level) * (int64_t(1) << kAmigaStepScaleBits);
        for (uint32_t i = 0; i < active; i++)
        {
            const Step &step = steps[(first + i) & (kAmigaMaxSteps - 1u)];
            output -= int64_t(step.level) * table[step.age];
        }
        // Division rounds towards zero where a right shift would round down, so a sum of -1 gives
        // 0 and not -1. The comparison with OutputSample is exact, so this matters.
        return static_cast<int32_t>(output / 32768);
    }
};

// Ageing by the clock must keep exactly the steps, ages and output of the walk, through long runs of changes
// (the ring full), quiet stretches that settle everything, and the jumps of nearly 2^16 cycles where the ages wrap.
TEST(AmigaState, StepClockMatchesThePlainWalk)
{
    const int32_t *table = AmigaStepTables::Get().Select(1, false);
    std::mt19937 rng(76);
    AmigaState state;
    state.Init(48000);
    state.Reset();
    PlainStepModel plain;
    int full = 0;
    for (int i = 0; i < 200000; i++)
    {
        // Stretches of fast changes fill the ring; the others mix quiet stretches and the wrapping jumps in.
        const bool busy = (i / 4000) % 2 == 0;
        const uint32_t kind = rng() % 100;
        // Level changes make up about 70 of 100 operations in busy stretches and 45 in the others;
        // the rest are clock calls.
        if (kind < (busy ? 70u : 45u))
        {
            // About one time in five the current level is fed again, which must add no step.
            const auto to = static_cast<int16_t>(rng() % 5 == 0 ? state.globalOutputLevel : rng());
            state.InputSample(to);
            plain.Input(to);
        }
        else
        {
            // Busy stretches use only 0 to 7 cycles, so steps pile up. The others add pauses of up
            // to 2999 cycles and two kinds of jump. One is 63488 to 65535 cycles, which acts on a
            // 16-bit age like going back by 1 to 2048 cycles; the other starts at 65536, where the
            // count itself exceeds 16 bits.
            const uint32_t cycles = busy || kind < 90 ? rng() % 8
                                    : kind < 98       ? rng() % 3000
                                    : (rng() & 1)     ? 65536u - 2048u + rng() % 2048u
                                                      : 65536u + rng() % 70000u;
            state.Clock(cycles);
            plain.Clock(cycles);
        }
        // Counts the passes with a full ring, so the check after the loop can show that the
        // overwriting case was really reached.
        full += plain.active == kAmigaMaxSteps;
        ASSERT_EQ(state.activeBleps, plain.active) << i;
        ASSERT_EQ(state.firstBlep, plain.first) << i;
        for (uint32_t k = 0; k < plain.active; k++)
        {
            ASSERT_EQ(state.Age(k), plain.steps[(plain.first + k) & 127].age) << i << " step " << k;
        }
        ASSERT_EQ(state.OutputSample(table), plain.Output(table)) << i;
    }
    EXPECT_GT(full, 1000) << "the ring never filled";
}

TEST(AmigaState, LevelDifferenceWrapsAt16Bits)
{
    AmigaState state;
    state.Init(48000);
    state.InputSample(-32768);
    // The first input already made a step from 0 to -32768; this one makes the newest step, which
    // is the one checked.
    state.InputSample(32767);
    EXPECT_EQ(state.bleps[state.firstBlep].level, -1); // 32767 - (-32768) wraps
}

TEST(AmigaStepTables, EveryTableStartsAtTheFullStepAndSettles)
{
    const AmigaStepTables &tables = AmigaStepTables::Get();
    for (uint32_t m = 0; m < AmigaStepTables::Count; m++)
    {
        const AmigaStepTable &t = tables.Table(static_cast<AmigaStepTables::Model>(m));
        EXPECT_EQ(t[0], 1 << 17) << m;
        // A remainder below 200 out of 131072 is under 0.2 percent, so dropping a step at the end
        // of the table causes only a tiny jump.
        EXPECT_LT(std::abs(t[2047]), 200) << m;
        // Little of the step is left after half the table, even with the LED filter, which settles slowest.
        EXPECT_LT(std::abs(t[1024]), 1 << 12) << m;
    }
    // The filtered models are duller: the A500's step arrives later than the unfiltered one.
    EXPECT_GT(tables.Table(AmigaStepTables::A500)[40], tables.Table(AmigaStepTables::Unfiltered)[40]);
    // A table value is the part of the step still missing at that age, so a larger value at the
    // same index means a slower rise.
    EXPECT_GT(tables.Table(AmigaStepTables::A500Led)[40], tables.Table(AmigaStepTables::A500)[40]);
}

// Comparing data pointers shows that Select returns the shared table itself and not an equal copy.
// The last two checks cover the fallback: setting 0 ignores the LED flag, and the unknown setting
// 7 counts as unfiltered.
TEST(AmigaStepTables, SelectFollowsTheSettingAndTheLedFlag)
{
    const AmigaStepTables &t = AmigaStepTables::Get();
    EXPECT_EQ(t.Select(1, false), t.Table(AmigaStepTables::A500).data());
    EXPECT_EQ(t.Select(1, true), t.Table(AmigaStepTables::A500Led).data());
    EXPECT_EQ(t.Select(2, false), t.Table(AmigaStepTables::A1200).data());
    EXPECT_EQ(t.Select(2, true), t.Table(AmigaStepTables::A1200Led).data());
    EXPECT_EQ(t.Select(0, true), t.Table(AmigaStepTables::Unfiltered).data());
    EXPECT_EQ(t.Select(7, false), t.Table(AmigaStepTables::Unfiltered).data());
}

TEST(AmigaStepBuild, MinimumPhaseKeepsTheMagnitudeAndFrontLoadsTheEnergy)
{
    const auto fir = AmigaStepBuild::KaiserFIR(9.0);
    const auto minimum = AmigaStepBuild::MinimumPhase(fir);
    double sumFir = 0, sumMin = 0, energyFir = 0, energyMin = 0, earlyMin = 0, earlyFir = 0;
    for (uint32_t i = 0; i < fir.size(); i++)
    {
        sumFir += fir[i];
        sumMin += minimum[i];
        energyFir += fir[i] * fir[i];
        energyMin += minimum[i] * minimum[i];
        // The first 512 taps end well before the linear-phase centre at 1024. That filter has
        // under 1 percent of its energy there, while the minimum-phase one must have over 90
        // percent.
        if (i < 512)
        {
            earlyMin += minimum[i] * minimum[i];
            earlyFir += fir[i] * fir[i];
        }
    }
    EXPECT_NEAR(sumMin, sumFir, 1e-3 * std::abs(sumFir)); // the DC gain is the magnitude at 0
    EXPECT_NEAR(energyMin, energyFir, 1e-3 * energyFir);  // Parseval
    // The linear-phase filter is centred on tap 1024; the minimum-phase one has most of its energy up front.
    EXPECT_GT(earlyMin, 0.9 * energyMin);
    EXPECT_LT(earlyFir, 0.01 * energyFir);
    // The middle tap of a windowed sinc is twice the cutoff over the sample rate, as the window is
    // 1 there. For 21000 Hz at the 3546895 Hz clock that is about 0.01184.
    EXPECT_NEAR(fir[1024], 2.0 * 21000.0 / 3546895.0, 1e-15);
}

TEST(FFT, MatchesTheDefinitionAndInvertsToNTimesTheInput)
{
    constexpr std::size_t N = 64;
    FFT fft(N);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> dist(-1, 1);
    std::vector<std::complex<double>> x(N);
    for (auto &v : x)
    {
        v = {dist(rng), dist(rng)};
    }
    // The transform works in place, so x is kept as the reference for both directions.
    auto y = x;
    fft.Forward(y);
    for (std::size_t k = 0; k < N; k++)
    {
        std::complex<double> expect = 0;
        for (std::size_t n = 0; n < N; n++)
        {
            // The plain sum over all inputs, with a negative exponent for the forward direction.
            // It is slow, but it shares no code with the FFT under test.
            expect += x[n] * std::polar(1.0, -2.0 * std::numbers::pi * double(k * n) / N);
        }
        EXPECT_NEAR(std::abs(y[k] - expect), 0.0, 1e-9) << k;
    }
    fft.Inverse(y);
    for (std::size_t n = 0; n < N; n++)
    {
        // Inverse does not scale its result, so after a round trip each value is 64 times the
        // input, and callers must divide by N themselves.
        EXPECT_NEAR(std::abs(y[n] - double(N) * x[n]), 0.0, 1e-9);
    }
    // The length 12 is not a power of two, and the constructor has to refuse it.
    EXPECT_THROW(FFT(12), std::invalid_argument);
}

TEST(AmigaRenderFrame, ConstantSampleAtUnitSpeedSettlesToFourTimesTheLevel)
{
    const int32_t *table = AmigaStepTables::Get().Select(2, false);
    std::vector<int16_t> data(4096, 8000);
    AmigaState state;
    state.Init(48000);
    const int64_t increment = int64_t(1) << 32;
    const int64_t sub = AmigaSubIncrement(state, increment);
    // The advance per frame is split over the 18 steps and rounded down: 2^32 / 18 gives
    // 238609294.
    EXPECT_EQ(sub, increment / 18);
    int64_t position = 0;
    int32_t out = 0;
    // At about 74 cycles per frame, 200 frames are far more than the 2048 cycles a step lives, so
    // the first jump to the level has settled.
    for (int f = 0; f < 200; f++)
    {
        out = AmigaRenderFrame<int16_t, 1>(state, table, data.data(), position, sub);
        position += increment;
    }
    EXPECT_EQ(out, 4 * 2000); // 16-bit input is fed as s / 4
    // The whole cycles must have been spent inside the frame, leaving only a fraction to carry
    // into the next one.
    EXPECT_EQ(state.remainder >> 32, 0);
}

TEST(AmigaRenderFrame, StereoAndMonoEightBitFeedTheSameLevel)
{
    const int32_t *table = AmigaStepTables::Get().Select(1, false);
    std::vector<int8_t> mono(64), stereo(128);
    for (int i = 0; i < 64; i++)
    {
        // The ramp runs from -90 to 99 in steps of 3 and stays within 8 bits. Both stereo sides
        // get the same value, so mixing them down must give back the mono level.
        mono[i] = static_cast<int8_t>(i * 3 - 90);
        stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    }
    // Each renderer needs its own state, because rendering a frame ages the steps and moves the
    // remainder.
    AmigaState a, b;
    a.Init(44100);
    b.Init(44100);
    // At a third of a sample per frame, 100 frames only reach sample 33 of 64, so no read goes
    // past the data.
    const int64_t inc = (int64_t(1) << 32) / 3;
    int64_t pos = 0;
    for (int f = 0; f < 100; f++)
    {
        const int32_t m = AmigaRenderFrame<int8_t, 1>(a, table, mono.data(), pos, AmigaSubIncrement(a, inc));
        const int32_t s = AmigaRenderFrame<int8_t, 2>(b, table, stereo.data(), pos, AmigaSubIncrement(b, inc));
        ASSERT_EQ(m, s) << f;
        pos += inc;
    }
    // 8-bit values are scaled by 64, which matches 16-bit input: one 8-bit unit equals 256 units
    // there, and a quarter of that is 64.
    EXPECT_EQ((AmigaInput::Level<int8_t, 1>(mono.data(), 0)), -90 * 64);
}

// The frame renderer hands the model the cycles of unchanged steps in one go; it must leave the state and give
// the output of feeding and clocking every 4-cycle step in turn, at rates with few and many steps per frame, for
// slow and fast voices, 8- and 16-bit, mono and stereo.
TEST(AmigaRenderFrame, MatchesFeedingEveryStepInTurn)
{
    const int32_t *table = AmigaStepTables::Get().Select(2, true);
    std::mt19937 rng(7600);
    std::vector<int8_t> bytes(4096);
    std::vector<int16_t> words(4096);
    for (size_t i = 0; i < bytes.size(); i++)
    {
        // Runs of equal values, so that many steps keep the level.
        bytes[i] = static_cast<int8_t>(i % 7 < 3 ? 40 : rng());
        words[i] = static_cast<int16_t>(i % 5 < 2 ? -9000 : rng());
    }
    // The reference renderer: it feeds the level and clocks 4 cycles for every step, even when the
    // level has not changed. Position and sub have 32 fraction bits, and the upper half of the
    // position selects the frame.
    const auto stepwise = [&](AmigaState &state, auto *data, int channels, int64_t position, int64_t sub)
    {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(data)>>;
        // The channel count is a run-time value here but a template argument of Level, so both
        // forms are instantiated and one is picked per call.
        const auto level = [&](int64_t index)
        { return channels == 1 ? AmigaInput::Level<T, 1>(data, index) : AmigaInput::Level<T, 2>(data, index); };
        const int64_t base = position >> 32;
        int64_t subPos = position & 0xFFFFFFFF;
        for (int32_t i = 0; i < state.numSteps; i++)
        {
            state.InputSample(level(base + (subPos >> 32)));
            state.Clock(4);
            subPos += sub;
        }
        // The leftover cycles add up across frames. At 48 kHz each frame adds about 1.894, so the
        // first one clocks 1 extra cycle and keeps 0.894, and the second reaches 2.787 and clocks
        // 2. They read the sample at the position behind the last step.
        state.remainder += state.stepRemainder;
        if (const int64_t cycles = state.remainder >> 32; cycles != 0)
        {
            state.InputSample(level(base + (subPos >> 32)));
            state.Clock(static_cast<uint32_t>(cycles));
            state.remainder &= 0xFFFFFFFF;
        }
        return state.OutputSample(table);
    };
    // The lowest rate gives 110 steps per frame and the highest only 9, so both long and short
    // inner loops are covered.
    for (const uint32_t rate : {8000u, 22050u, 48000u, 96000u})
    {
        for (const double speed : {0.05, 0.4, 1.7, 6.0})
        {
            // Bit 0 of form selects stereo and bit 1 selects 16-bit data, so the four values cover
            // all combinations.
            for (int form = 0; form < 4; form++)
            {
                const int channels = form & 1 ? 2 : 1;
                const bool wide = (form & 2) != 0;
                AmigaState fast, plain;
                fast.Init(rate);
                fast.Reset();
                // Copying the prepared state makes sure that both renderers start from the same
                // point.
                plain = fast;
                const int64_t increment = static_cast<int64_t>(speed * 4294967296.0);
                const int64_t sub = AmigaSubIncrement(fast, increment);
                int64_t position = int64_t(8) << 32;
                // Slow voices stop at the frame limit and fast ones at the position limit: speed
                // 6.0 gets there after 299 frames. Stereo uses two values per frame, so staying
                // below frame 1800 keeps the reads inside the 4096 values.
                for (int f = 0; f < 3000 && (position >> 32) < 1800; f++)
                {
                    int32_t got, expected;
                    if (wide)
                    {
                        got = channels == 1 ? AmigaRenderFrame<int16_t, 1>(fast, table, words.data(), position, sub)
                                            : AmigaRenderFrame<int16_t, 2>(fast, table, words.data(), position, sub);
                        expected = stepwise(plain, words.data(), channels, position, sub);
                    }
                    else
                    {
                        got = channels == 1 ? AmigaRenderFrame<int8_t, 1>(fast, table, bytes.data(), position, sub)
                                            : AmigaRenderFrame<int8_t, 2>(fast, table, bytes.data(), position, sub);
                        expected = stepwise(plain, bytes.data(), channels, position, sub);
                    }
                    ASSERT_EQ(got, expected) << rate << " " << speed << " " << form << " frame " << f;
                    // Equal output could hide a state that has drifted apart, so the step count,
                    // remainder and clock are compared after every frame too.
                    ASSERT_EQ(fast.activeBleps, plain.activeBleps);
                    ASSERT_EQ(fast.remainder, plain.remainder);
                    ASSERT_EQ(fast.clock, plain.clock);
                    position += increment;
                }
            }
        }
    }
}

TEST(InitAmigaResamplers, OnlyForAmigaEraSongsWithTheModelOn)
{
    auto song = std::make_unique<CSoundFile>();
    song->m_MixerSettings.mixRate = 48000;
    song->m_SongFlags &= ~SongFlag::AmigaEra;
    song->InitAmigaResamplers(1);
    // A step count of 0 shows that the channel was not set up. Both conditions are tried alone
    // first: the model on without the song flag, then the flag with setting 0.
    EXPECT_EQ(song->m_PlayState.channels[0].amigaState.numSteps, 0);
    song->m_SongFlags |= SongFlag::AmigaEra;
    song->InitAmigaResamplers(0);
    EXPECT_EQ(song->m_PlayState.channels[0].amigaState.numSteps, 0);
    // Puts a level into a high channel, so the checks below show that the setup reaches that far
    // and clears old output.
    song->m_PlayState.channels[255].amigaState.InputSample(77);
    song->InitAmigaResamplers(2);
    EXPECT_EQ(song->m_PlayState.channels[0].amigaState.numSteps, 18);
    EXPECT_EQ(song->m_PlayState.channels[255].amigaState.numSteps, 18);
    EXPECT_EQ(song->m_PlayState.channels[255].amigaState.globalOutputLevel, 0);
}

TEST(AmigaSong, AmigaEraSongsPlayThroughTheModelWhenItIsOn)
{
    struct Case
    {
        MODTYPE type;
        uint32_t setting;
        uint8_t mode;
    };
    // The first song must use the model. The second is the same with the setting off, and the
    // third has the setting on but a type that does not count as Amiga-era; both must fall back to
    // the windowed sinc.
    for (const Case &c :
         {Case{MOD_TYPE_MOD, 1, ResamplingMode::Amiga}, Case{MOD_TYPE_MOD, 0, ResamplingMode::SincLowPass},
          Case{MOD_TYPE_IT, 2, ResamplingMode::SincLowPass}})
    {
        SongBuilder builder(c.type, 1);
        builder.Orders({0}).Pattern(0, 64).Note(0, 0, 0, 49, 1);
        builder.AddSample(1, 1000, true);
        builder->m_Resampler.m_Settings.emulateAmiga = c.setting;
        builder->m_MixerSettings.mixRate = 48000;
        CSoundFile &song = builder.Start();
        song.InitAmigaResamplers(c.setting);
        // Steps left over from an earlier note go with the new one; the timing for the rate stays.
        PlaybackChannel &chn = song.m_PlayState.channels[0];
        // Plants a live step that PrepareTick has to remove when the note in row 0 starts.
        chn.amigaState.InputSample(1234);
        // Read after the setup and compared with itself later, so the check holds whatever step
        // count each case begins with.
        const int32_t steps = chn.amigaState.numSteps;
        ASSERT_TRUE(song.PrepareTick());
        EXPECT_EQ(chn.resamplingMode, c.mode) << c.type << " " << c.setting;
        EXPECT_EQ(chn.amigaState.activeBleps, 0);
        EXPECT_EQ(chn.amigaState.globalOutputLevel, 0);
        EXPECT_EQ(chn.amigaState.numSteps, steps);
    }
}

} // namespace
