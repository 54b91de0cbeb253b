/*
 * Checks how UUIDs are generated, written as text, read back and converted to and from the GUID
 * structure. Two text forms are covered: the plain lower-case form handled by Guid, and the braced
 * upper-case registry form with its own pair of functions. They report bad input differently:
 * Guid::FromText gives a nil UUID, while ParseGuidString returns false and clears its output.
 * Generated values are random, so the tests check their version 4 marks and that they differ.
 */
#include "common/UUID.h"

#include "common/Random.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zik
{
namespace
{

void ExpectVersion4(const UUID &uuid)
{
    const std::u16string text = Guid::ToText(uuid);
    // Stops this helper before it indexes a text that is too short; the calling test carries on.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], u'4');
    // The first digit of the fourth group holds the variant in its top two bits, binary 10, which
    // leaves 8, 9, a or b.
    EXPECT_NE(std::u16string(u"89ab").find(text[19]), std::u16string::npos);
}

TEST(Uuid, NilText)
{
    const UUID nil;
    EXPECT_TRUE(nil.IsNil());
    EXPECT_EQ(Guid::ToText(nil), u"00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(Guid::FromText(u"00000000-0000-0000-0000-000000000000").IsNil());
}

TEST(Uuid, TextFormAndFields)
{
    UUID uuid;
    uuid.Data1 = 0x0123ABCD;
    uuid.Data2 = 0x00EF;
    uuid.Data3 = 0x4567;
    // Data4 holds the last two groups as one number: the top 16 bits give 89ab, the lower 48 give
    // 0000cdef0102.
    uuid.Data4 = 0x89AB0000CDEF0102ull;
    EXPECT_EQ(Guid::ToText(uuid), u"0123abcd-00ef-4567-89ab-0000cdef0102");
    EXPECT_EQ(Guid::FromText(u"0123abcd-00ef-4567-89ab-0000cdef0102"), uuid);
    EXPECT_EQ(Guid::FromText(u"0123ABCD-00EF-4567-89AB-0000CDEF0102"), uuid);
}

TEST(Uuid, FromTextRejectsOtherShapes)
{
    for (const char16_t *text : {
             u"{0123abcd-00ef-4567-89ab-0000cdef0102}", // braced registry form
             u"0123abcd00ef456789ab0000cdef0102",
             u"0123abcd-00ef-4567-89ab-0000cdef01020",
             u"0123abcd-00ef-4567-89ab-0000-cdef0102",
             u"",
             u"----",
         })
        EXPECT_TRUE(Guid::FromText(text).IsNil());
}

TEST(Uuid, FromTextUnreadableGroupIsZero)
{
    // The shape is right, so the text is not rejected as a whole: only the bad group becomes 0 and
    // the others are still read.
    const UUID uuid = Guid::FromText(u"zzzzzzzz-00ef-4567-89ab-0000cdef0102");
    EXPECT_EQ(uuid.Data1, 0u);
    EXPECT_EQ(uuid.Data2, 0x00EFu);
}

TEST(Uuid, GeneratedAreRandomVersion4AndDistinct)
{
    std::set<std::u16string> seen;
    for (int i = 0; i < 200; ++i)
    {
        const UUID uuid = Guid::Generate();
        EXPECT_FALSE(uuid.IsNil());
        ExpectVersion4(uuid);
        ExpectVersion4(Guid::GenerateLocal());
        seen.insert(Guid::ToText(uuid));
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, MakeRandomV4WithAndWithoutSharedEngine)
{
    // Needs a process in which no shared engine is running yet, so a test that leaves one behind
    // would stop this one here.
    ASSERT_EQ(GlobalRandomEngine(), nullptr);
    const UUID early = Guid::MakeRandomV4();
    ExpectVersion4(early);
    RandomSources sources = StartRandomSources();
    const UUID a = Guid::MakeRandomV4();
    const UUID b = Guid::MakeRandomV4();
    ExpectVersion4(a);
    EXPECT_NE(a, b);
    EXPECT_NE(a, early);
}

TEST(Uuid, GuidConversionKeepsByteOrder)
{
    const GUID guid{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    const UUID uuid = UUID::FromGUID(guid);
    // The first byte of the GUID's array is the most significant of Data4. A plain memory copy on
    // a little-endian machine would give 0xEFCDAB8967452301 instead.
    EXPECT_EQ(uuid.Data4, 0x0123456789ABCDEFull);
    EXPECT_EQ(Guid::ToText(uuid), u"12345678-9abc-def0-0123-456789abcdef");
    EXPECT_EQ(uuid.ToGUID(), guid);
}

TEST(Uuid, RegistryForm)
{
    const GUID guid{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    const std::u16string text = GuidToRegistryString(guid);
    EXPECT_EQ(text, u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
    GUID parsed{};
    EXPECT_TRUE(ParseGuidString(text, parsed));
    EXPECT_EQ(parsed, guid);
    EXPECT_TRUE(ParseGuidString(u"{12345678-9abc-def0-0123-456789abcdef}", parsed));
    EXPECT_EQ(parsed, guid);
}

TEST(Uuid, RegistryFormRejectsOthersAndZeroes)
{
    for (const char16_t *text : {
             u"12345678-9ABC-DEF0-0123-456789ABCDEF",
             u"{12345678-9ABC-DEF0-0123-456789ABCDEG}",
             u"{12345678-9ABC-DEF0-0123+456789ABCDEF}",
             u"{12345678-9ABC-DEF0-0123-456789ABCDEF",
             u"{+2345678-9ABC-DEF0-0123-456789ABCDEF}",
             u"",
         })
    {
        // Starts non-zero, so the check below proves that a failed parse clears the output.
        GUID guid{1, 2, 3, {4}};
        EXPECT_FALSE(ParseGuidString(text, guid));
        EXPECT_EQ(guid, GUID{});
    }
}

} // namespace
} // namespace zik
