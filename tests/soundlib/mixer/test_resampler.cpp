/*
 * Checks the interpolation tables and the fixed-point sample position that a resampler works with.
 * BuildTables fills the tables; WindowedFIR then returns the one a Resampler uses, while
 * GetSincTable reaches the Kaiser tables without an object. Most expected taps are exact integers,
 * so a change in rounding or tap order shows up here. Equal addresses prove that a table is
 * shared, equal contents that it was rebuilt alike.
 */
#include "soundlib/mixer/Resampler.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace
{

// Copies the eight taps of one row out of the flat table so that a row can be compared as a whole.
// Row r starts at index 8r, so row 4096 begins at 32768.
std::array<int16_t, 8> FIRRow(const Resampler &resampler, uint32_t row)
{
    std::array<int16_t, 8> taps{};
    for (uint32_t k = 0; k < 8; k++)
    {
        taps[k] = resampler.WindowedFIR()[row * 8 + k];
    }
    return taps;
}

SamplePosition Increment(double v)
{
    // Scaling by 2^32 turns 1.0 into raw 0x100000000, one whole frame.
    return SamplePosition{static_cast<int64_t>(v * 4294967296.0)};
}

} // namespace

TEST(Resampler, CubicTableRows)
{
    const CubicTable &cubic = GetCubicTable();
    EXPECT_EQ((std::array<int16_t, 4>{cubic[0], cubic[1], cubic[2], cubic[3]}),
              (std::array<int16_t, 4>{0, 16384, 0, 0}));
    // Row 128 of the four-tap table lies half way between two frames: -1024 + 9216 + 9216 - 1024 =
    // 16384, which is unity.
    EXPECT_EQ((std::array<int16_t, 4>{cubic[512], cubic[513], cubic[514], cubic[515]}),
              (std::array<int16_t, 4>{-1024, 9216, 9216, -1024}));
    // Truncation toward zero leaves each row within a few units of unity.
    for (uint32_t row = 0; row < kCubicPhases; row++)
    {
        const int sum = cubic[row * 4] + cubic[row * 4 + 1] + cubic[row * 4 + 2] + cubic[row * 4 + 3];
        EXPECT_NEAR(sum, 16384, 2) << row;
    }
}

TEST(Resampler, DefaultFIRRows)
{
    auto resampler = std::make_unique<Resampler>();
    resampler->BuildTables(true);
    EXPECT_EQ(FIRRow(*resampler, 0), (std::array<int16_t, 8>{14, -199, 678, 31797, 678, -199, 14, -14}));
    EXPECT_EQ(FIRRow(*resampler, 4096), (std::array<int16_t, 8>{-4, 289, -2918, 19018, 19018, -2918, 289, -4}));
}

TEST(Resampler, FIRTablesAreSharedPerSettings)
{
    auto first = std::make_unique<Resampler>(), second = std::make_unique<Resampler>();
    first->BuildTables(true);
    second->BuildTables(false);
    EXPECT_EQ(&first->WindowedFIR(), &second->WindowedFIR()) << "equal settings share one table";
    const FIRTable *shared = &first->WindowedFIR();
    // This is a copy because the later checks need the contents from before the settings of first
    // change.
    const FIRTable original = *shared;

    first->m_Settings.emulateAmiga = 1; // not a setting of the table
    first->BuildTables(false);
    EXPECT_EQ(&first->WindowedFIR(), shared);
    EXPECT_EQ(first->BuiltWith(), first->m_Settings);

    first->m_Settings.firWindowType = 0;
    first->m_Settings.firCutoff = 0.8;
    first->BuildTables(false);
    EXPECT_NE(first->WindowedFIR(), original);
    auto reference = std::make_unique<FIRTable>();
    BuildWindowedFIR(*reference, 0.8, 0);
    EXPECT_EQ(first->WindowedFIR(), *reference);
    EXPECT_EQ(second->WindowedFIR(), original) << "another song's settings leave this one's table alone";

    first->m_Settings = ResamplerSettings{};
    first->BuildTables(false);
    EXPECT_EQ(first->WindowedFIR(), original);
}

TEST(Resampler, KaiserTables)
{
    // The temporary is gone after this line, but the Kaiser tables it built stay reachable through
    // GetSincTable.
    Resampler().BuildTables(false);
    // Centre tap of phase 0 (frame p itself): the cutoff at unity gain.
    EXPECT_EQ(GetSincTable(0)[3], 31785); // floor(0.97 x 32768 + 0.5)
    // By the same rounding, 16384 corresponds to a cutoff of 0.5 and 13926 to one of 0.425.
    EXPECT_EQ(GetSincTable(1)[3], 16384);
    EXPECT_EQ(GetSincTable(2)[3], 13926);
    // Phase 0 is symmetric around frame p; the window closes at 4 frames away.
    EXPECT_EQ(GetSincTable(0)[2], GetSincTable(0)[4]);
    EXPECT_EQ(GetSincTable(0)[1], GetSincTable(0)[5]);
    EXPECT_EQ(GetSincTable(0)[7], 0);

    auto wide = std::make_unique<SincTable>(), clamped = std::make_unique<SincTable>();
    // A cutoff of 1.2 is held at 0.999. Unlimited, it would need a centre tap of about 39322, more
    // than the 32767 an int16_t can hold; 0.999 x 32768 + 0.5 rounds down to 32735.
    BuildKaiserSinc(*wide, 9.6377, 1.2);
    BuildKaiserSinc(*clamped, 9.6377, 0.999);
    EXPECT_EQ(*wide, *clamped);
    EXPECT_EQ((*clamped)[3], 32735);
}

TEST(Resampler, SincTableFollowsTheIncrement)
{
    Resampler().BuildTables(false);
    const int16_t *a = GetSincTable(0), *b = GetSincTable(1), *c = GetSincTable(2);
    struct Case
    {
        int64_t raw;
        const int16_t *table;
    };
    // These are increments of 1.1875 and 1.5 frames. Each limit still belongs to the lower table,
    // one raw unit more selects the next, and the sign plays no part.
    const int64_t limitA = int64_t(0x130000000), limitB = int64_t(0x180000000);
    for (const Case &t : {Case{0, a}, Case{limitA, a}, Case{-limitA, a}, Case{limitA + 1, b}, Case{-limitA - 1, b},
                          Case{limitB, b}, Case{-limitB, b}, Case{limitB + 1, c}, Case{-limitB - 1, c}})
    {
        EXPECT_EQ(SelectSincTable(SamplePosition{t.raw}), t.table) << t.raw;
    }
    EXPECT_EQ(SelectSincTable(Increment(1.0)), a);
    EXPECT_EQ(SelectSincTable(Increment(4.0)), c);
}

TEST(Resampler, ModeNamesAndBessel)
{
    EXPECT_STREQ(ResamplingMode::Name(3), "Sinc + Low-Pass");
    EXPECT_STREQ(ResamplingMode::Name(0), "No Interpolation");
    EXPECT_EQ(ResamplingMode::Name(7), nullptr);
    EXPECT_DOUBLE_EQ(BesselI0(0.0), 1.0);
    EXPECT_NEAR(BesselI0(1.0), 1.2660658777520082, 1e-6);
}

TEST(SamplePosition, FixedPointParts)
{
    EXPECT_EQ(SamplePosition::FromRatio(1, 1).Raw(), int64_t(1) << 32);
    EXPECT_EQ(SamplePosition::FromRatio(8363, 48000).Raw(), (int64_t(8363) << 32) / 48000);
    EXPECT_EQ(SamplePosition::FromRatio(-1, 2).Raw(), -(int64_t(1) << 31));
    // Frame -1 plus half a frame is position -0.5. The fraction counts upward even below zero, so
    // adding another half gives exactly frame 0.
    SamplePosition p{-1, 0x80000000u};
    EXPECT_EQ(p.GetInt(), -1);
    EXPECT_EQ(p.GetFract(), 0x80000000u);
    p += SamplePosition{0, 0x80000000u};
    EXPECT_EQ(p.GetInt(), 0) << "the fraction carries into the frame";
    EXPECT_EQ(p.GetFract(), 0u);
    p.SetInt(7);
    EXPECT_EQ(p.Raw(), int64_t(7) << 32);
}
