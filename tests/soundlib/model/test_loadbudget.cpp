/*
 * Exercises the byte budget that limits memory while a song loads. A Scope makes a budget the
 * current one for the length of a block, and sample reading and pattern creation charge it without
 * being passed it. Samples are shortened to what is left, patterns are refused outright, and both
 * mark the budget as truncated. A budget opened inside another draws on the outer one as well.
 */
#include "tests/soundlib/SongBuilder.h"

#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/Sample.h"
#include "soundlib/codec/SampleCodec.h"

#include "common/FileCursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Reads a silent 8-bit mono sample of `frames` frames (short samples keep their length whatever the data).
uint32_t ReadSilence(Sample &sample, uint32_t frames)
{
    static const std::vector<uint8_t> byte(1);
    zik::FileCursor file(byte.data(), byte.data() + byte.size());
    // m_Length goes in as the wanted number of frames and comes back as the number granted, so the
    // returned value shows how far the budget reached.
    sample.m_Length = frames;
    SampleCodec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::SignedPCM).ReadSample(sample, file);
    return sample.m_Length;
}

// An 8-bit mono frame costs one byte, and the padding is charged on top, so a budget meant for n
// frames has to include it.
constexpr uint64_t Bytes8(uint64_t frames)
{
    return frames + Sample::PaddingFrames;
}

} // namespace

TEST(LoadBudget, OutsideALoadNothingIsLimited)
{
    EXPECT_EQ(LoadBudget::Current(), nullptr);
    Sample sample;
    EXPECT_EQ(ReadSilence(sample, 0x40000), 0x40000u);
}

TEST(LoadBudget, ManySlotsOfSilenceAreCutAtTheBudget)
{
    LoadBudget budget(Bytes8(0x40000) * 3 + 1000);
    LoadBudget::Scope scope(budget);
    std::vector<Sample> slots(5);
    EXPECT_EQ(ReadSilence(slots[0], 0x40000), 0x40000u);
    EXPECT_EQ(ReadSilence(slots[1], 0x40000), 0x40000u);
    EXPECT_EQ(ReadSilence(slots[2], 0x40000), 0x40000u);
    EXPECT_FALSE(budget.WasTruncated());
    // The fourth sample gets what is left, the fifth nothing.
    EXPECT_EQ(ReadSilence(slots[3], 0x40000), 1000u - Sample::PaddingFrames);
    EXPECT_TRUE(slots[3].HasData());
    EXPECT_EQ(ReadSilence(slots[4], 0x40000), 0u);
    EXPECT_FALSE(slots[4].HasData());
    // Truncations are counted per sample: the shortened fourth and the empty fifth make two.
    EXPECT_EQ(budget.Truncations(), 2u);
    EXPECT_LE(budget.Used(), budget.Limit());
}

TEST(LoadBudget, InnerLoadsCountAgainstTheOuterBudget)
{
    // Room for one sample of 1000 frames and one of 100. After the first, the inner load asks for
    // 5000 frames and gets 100, whatever its own limit would allow.
    LoadBudget outer(Bytes8(1000) + Bytes8(100));
    LoadBudget::Scope outerScope(outer);
    Sample first, second;
    EXPECT_EQ(ReadSilence(first, 1000), 1000u);
    {
        LoadBudget inner;
        LoadBudget::Scope innerScope(inner);
        EXPECT_EQ(LoadBudget::Current(), &inner);
        EXPECT_EQ(ReadSilence(second, 5000), 100u);
        EXPECT_TRUE(inner.WasTruncated());
        // Opening the running budget again changes nothing.
        LoadBudget::Scope again(inner);
        EXPECT_EQ(LoadBudget::Current(), &inner);
    }
    // Scopes close in reverse order: the repeated one must leave inner current, and the next then
    // brings outer back.
    EXPECT_EQ(LoadBudget::Current(), &outer);
    EXPECT_TRUE(outer.WasTruncated());
    EXPECT_EQ(outer.Used(), outer.Limit());
}

TEST(LoadBudget, RefundGivesBytesBack)
{
    LoadBudget budget(100);
    EXPECT_TRUE(budget.TryCharge(60));
    EXPECT_FALSE(budget.TryCharge(60));
    // The refused charge must not have counted. With 60 bytes returned the budget is empty again,
    // and a charge of the full 100 fits exactly.
    budget.Refund(60);
    EXPECT_TRUE(budget.TryCharge(100));
    EXPECT_EQ(budget.Available(), 0u);
}

TEST(LoadBudget, ACutSampleStillPassesOverItsBytes)
{
    const std::vector<uint8_t> bytes(3000, 0x22);
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    LoadBudget budget(Bytes8(1000));
    LoadBudget::Scope scope(budget);
    const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::SignedPCM);
    Sample first, second;
    first.m_Length = 2000;
    // The return value counts the bytes passed over in the file, 2000, while m_Length tells that
    // 1000 frames were kept. If the cursor stopped at the cut, the next sample would start in the
    // middle of this one.
    EXPECT_EQ(codec.ReadSample(first, file), 2000u);
    EXPECT_EQ(first.m_Length, 1000u);
    EXPECT_EQ(first.GetSample8()[999], 0x22);
    second.m_Length = 1000;
    EXPECT_EQ(codec.ReadSample(second, file), 1000u);
    EXPECT_EQ(second.m_Length, 0u);
    EXPECT_EQ(file.Tell(), 3000u);
    EXPECT_EQ(budget.Truncations(), 2u);
}

TEST(LoadBudget, PatternCellsHaveAnAllowanceOfTheirOwn)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    // 64 rows of 4 channels, so 256 cells.
    const uint64_t patternBytes = 64 * 4 * sizeof(PatternCell);
    {
        // The second argument limits pattern cells apart from the general limit. Two patterns use
        // it up exactly and the third is refused.
        LoadBudget budget(LoadBudget::DefaultBytes, 2 * patternBytes);
        LoadBudget::Scope scope(budget);
        EXPECT_TRUE(song->m_Patterns.CreateAt(0, 64));
        EXPECT_TRUE(song->m_Patterns.CreateAt(1, 64));
        EXPECT_FALSE(song->m_Patterns.CreateAt(2, 64));
        EXPECT_TRUE(budget.WasTruncated());
        EXPECT_EQ(budget.Used(), 2 * patternBytes); // counted in the whole budget as well
    }
    {
        // The general budget limits patterns too.
        LoadBudget budget(patternBytes);
        LoadBudget::Scope scope(budget);
        EXPECT_TRUE(song->m_Patterns.CreateAt(3, 64));
        EXPECT_FALSE(song->m_Patterns.CreateAt(4, 64));
    }
    // Outside a load (editing) nothing is charged or refused.
    EXPECT_TRUE(song->m_Patterns.CreateAt(2, 64));
    // Slots 2 and 4 were refused above, so success here also shows that a refusal leaves its slot
    // free.
    EXPECT_TRUE(song->m_Patterns.CreateAt(4, 64));
}
