/*
 * Pins down which playback flags each module type allows, which it starts with, and how a set
 * changes when a song is converted to another type. Flags are plain positions from 0 to 107,
 * written here as lists of numbers. SetOf turns a list into a flag set and FlagsOf turns a set
 * back into a list, so a failed comparison prints readable positions. The allowed lists are shared
 * by the default and conversion tests, so editing one affects several expectations.
 */
#include "soundlib/model/PlaybackCompatFlags.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// Both ends are included: Range(51, 76) yields 26 flags.
std::vector<std::size_t> Range(std::size_t first, std::size_t last)
{
    std::vector<std::size_t> flags;
    for (std::size_t f = first; f <= last; f++)
    {
        flags.push_back(f);
    }
    return flags;
}

std::vector<std::size_t> Join(std::initializer_list<std::vector<std::size_t>> parts)
{
    std::vector<std::size_t> all;
    for (const auto &part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The list is taken by value, so the shared constants stay unchanged when a flag is removed.
std::vector<std::size_t> Without(std::vector<std::size_t> flags, std::size_t flag)
{
    std::erase(flags, flag);
    return flags;
}

// Positions come out in ascending order, so a list compared with this result must be ascending
// too.
std::vector<std::size_t> FlagsOf(const PlaybackCompatFlags &set)
{
    std::vector<std::size_t> flags;
    for (std::size_t f = 0; f < PlaybackCompatFlags::Count; f++)
    {
        if (set[f])
        {
            flags.push_back(f);
        }
    }
    return flags;
}

// The order of the list does not matter here, but a position above 107 would make Set throw.
PlaybackCompatFlags SetOf(const std::vector<std::size_t> &flags)
{
    PlaybackCompatFlags set;
    for (std::size_t f : flags)
    {
        set.Set(f);
    }
    return set;
}

const std::vector<std::size_t> ModAllowed = {5, 83, 84, 85, 88, 91, 92};
const std::vector<std::size_t> S3MAllowed = {0, 8, 10, 47, 57, 77, 78, 79, 80, 82, 88, 96, 106, 107};
const std::vector<std::size_t> XMAllowed = Join({{0, 4, 8, 9, 10, 17, 40}, Range(51, 76), {86, 88, 89, 90, 93, 98}});
const std::vector<std::size_t> ITAllowed = Join({{0}, Range(7, 48), {50, 87, 88, 100, 102, 103, 104}});

} // namespace

TEST(PlaybackCompatFlags, AllowedAndDefaultSetsPerType)
{
    struct Case
    {
        MODTYPE type;
        std::vector<std::size_t> allowed;
        std::vector<std::size_t> defaults;
    };
    // The native type allows what IT allows plus 99 and 105, yet its defaults are a much smaller
    // selection, so they are listed in full instead of being derived.
    const std::vector<std::size_t> nativeAllowed = Join({ITAllowed, {99, 105}});
    const std::vector<std::size_t> nativeDefaults = {7,  9,  10, 13, 15, 16, 17, 18, 20, 21, 24, 25, 26,  28,  30,
                                                     31, 33, 34, 39, 41, 44, 45, 46, 47, 48, 50, 99, 102, 104, 105};
    // MTM and the empty type expect the same four flags. S3M and XM each start with their allowed
    // set less one flag, while MOD starts with 88 alone.
    const Case cases[] = {
        {MOD_TYPE_MOD, ModAllowed, {88}},
        {MOD_TYPE_S3M, S3MAllowed, Without(S3MAllowed, 107)},
        {MOD_TYPE_XM, XMAllowed, Without(XMAllowed, 4)},
        {MOD_TYPE_IT, ITAllowed, ITAllowed},
        {MOD_TYPE_NATIVE, nativeAllowed, nativeDefaults},
        {MOD_TYPE_MTM, {0, 7, 8, 10}, {0, 7, 8, 10}},
        {MOD_TYPE_NONE, {0, 7, 8, 10}, {0, 7, 8, 10}},
    };
    for (const Case &c : cases)
    {
        PlaybackCompatFlags allowed = SetOf(c.allowed), defaults = SetOf(c.defaults);
        EXPECT_EQ(PlaybackCompatFlags::AllowedFor(c.type), allowed) << std::hex << c.type;
        EXPECT_EQ(PlaybackCompatFlags::DefaultsFor(c.type), defaults) << std::hex << c.type;
    }
    // The word form matches the bit lists.
    EXPECT_EQ(PlaybackCompatFlags::DefaultsFor(MOD_TYPE_NATIVE).Word(0), 0xD737A680u);
    EXPECT_EQ(PlaybackCompatFlags::DefaultsFor(MOD_TYPE_NATIVE).Word(1), 0x5F286u);
    EXPECT_EQ(PlaybackCompatFlags::DefaultsFor(MOD_TYPE_NATIVE).Word(3), 0x348u);
}

TEST(PlaybackCompatFlags, PositionsBeyond107DoNotExist)
{
    // Four full words hold 128 bits, of which the upper 20 must be dropped; otherwise CountSet and
    // the complement below would count flags that do not exist.
    PlaybackCompatFlags flags(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(flags.CountSet(), 108u);
    EXPECT_TRUE(flags[107]);
    EXPECT_FALSE(flags[108]);
    EXPECT_EQ((~PlaybackCompatFlags{}).CountSet(), 108u);
    // Reading a position past the end returns false, but changing one throws.
    EXPECT_THROW(flags.Set(108), std::out_of_range);
    EXPECT_THROW(flags.Reset(127), std::out_of_range);
    flags.Reset(31);
    EXPECT_EQ(flags.Word(0), 0x7FFFFFFFu);
    flags.Reset();
    EXPECT_TRUE(flags.None());
}

TEST(PlaybackCompatFlags, ITToXM)
{
    // Starting from all IT flags, those XM also allows survive, and flags known to XM but not to
    // IT come on. Flag 4 is the exception: it stays off, as in the XM defaults.
    PlaybackCompatFlags flags = SetOf(ITAllowed);
    flags.ConvertForType(MOD_TYPE_IT, MOD_TYPE_XM, false);
    const std::vector<std::size_t> expected = Join({{0, 8, 9, 10, 17, 40}, Range(51, 76), {86, 88, 89, 90, 93, 98}});
    EXPECT_EQ(FlagsOf(flags), expected);

    // Shared flags that were clear stay clear, so 8, 9, 10, 17 and 40 are absent from the result.
    // Flag 11 goes because XM does not allow it.
    PlaybackCompatFlags sparse = SetOf({0, 11, 88});
    sparse.ConvertForType(MOD_TYPE_IT, MOD_TYPE_XM, false);
    EXPECT_EQ(FlagsOf(sparse), Join({{0}, Range(51, 76), {86, 88, 89, 90, 93, 98}}));
}

TEST(PlaybackCompatFlags, XMToIT)
{
    // Flag 10 is carried over, while 4 and 51 have no place in IT. The missing 0, 8, 9, 17, 40 and
    // 88 are flags XM has too, and being clear there they stay clear.
    PlaybackCompatFlags flags = SetOf({4, 10, 51});
    flags.ConvertForType(MOD_TYPE_XM, MOD_TYPE_IT, false);
    const std::vector<std::size_t> expected =
        Join({{7, 10}, Range(11, 16), Range(18, 39), Range(41, 48), {50, 87, 100, 102, 103, 104}});
    EXPECT_EQ(FlagsOf(flags), expected);
}

TEST(PlaybackCompatFlags, SameTypeChangesNothing)
{
    // A set far from the XM defaults shows that nothing is filled in when both types are equal.
    PlaybackCompatFlags flags = SetOf({0, 9, 51});
    flags.ConvertForType(MOD_TYPE_XM, MOD_TYPE_XM, false);
    EXPECT_EQ(FlagsOf(flags), (std::vector<std::size_t>{0, 9, 51}));
}

TEST(PlaybackCompatFlags, S3MWithOPLToNativeKeepsFlag99Clear)
{
    for (bool hasOPL : {false, true})
    {
        // The S3M defaults contain neither 99 nor 105, so both must come from the conversion. Only
        // 99 depends on whether the song has OPL instruments.
        PlaybackCompatFlags flags = PlaybackCompatFlags::DefaultsFor(MOD_TYPE_S3M);
        flags.ConvertForType(MOD_TYPE_S3M, MOD_TYPE_NATIVE, hasOPL);
        EXPECT_EQ(flags[99], !hasOPL);
        EXPECT_TRUE(flags[105]);
    }
}

TEST(PlaybackCompatFlags, Descriptions)
{
    EXPECT_EQ(std::string(PlaybackCompatFlags::Description(33, MOD_TYPE_IT)),
              "Do not repeat last sample point in ping pong loop, like IT's software mixer");
    EXPECT_EQ(std::string(PlaybackCompatFlags::Description(107, MOD_TYPE_S3M)),
              "Enable on-the-fly sample swapping (SoundBlaster driver)");
    // The text depends on the type as well as the flag: for flag 40, IT adds a condition that XM
    // lacks.
    EXPECT_EQ(std::string(PlaybackCompatFlags::Description(40, MOD_TYPE_IT)),
              "Reset note-off on portamento if there is an instrument number in Compatible Gxx mode");
    EXPECT_EQ(std::string(PlaybackCompatFlags::Description(40, MOD_TYPE_XM)),
              "Reset note-off on portamento if there is an instrument number");
    EXPECT_EQ(std::string(PlaybackCompatFlags::Description(108, MOD_TYPE_IT)), "");
}
