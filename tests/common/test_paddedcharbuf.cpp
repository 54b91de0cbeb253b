/*
 * Checks how text is copied into fixed-size character fields through views that do not own their
 * storage. Field() prefills a small array, so bytes that Assign leaves alone stay visible as 'x'.
 * The other assignment tests use guard characters in the same way to show that nothing is written
 * past the view's size.
 */
#include "common/PaddedCharBuf.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

using zik::PaddingMode;

std::string Field(PaddingMode mode, std::string_view text)
{
    char field[4];
    std::fill(std::begin(field), std::end(field), 'x');
    zik::PaddedCharBufRef(field, mode).Assign(text);
    // Built with an explicit length because the field may contain NULs or have no terminator at
    // all.
    return std::string(field, sizeof(field));
}

TEST(PaddedCharBuf, ModesPadAndTerminateAsTheFormatsExpect)
{
    using namespace std::string_literals;
    const struct
    {
        PaddingMode mode;
        // The s suffix on some rows keeps embedded NULs: "ABC\0"s is 4 characters long, while the
        // plain literal would end at the NUL.
        std::string text, field;
    } cases[] = {
        {PaddingMode::PadZero, "ABCD", "ABCD"},
        {PaddingMode::PadZeroTerminated, "ABCD", "ABC\0"s},
        {PaddingMode::PadSpace, "ABCD", "ABCD"},
        {PaddingMode::PadSpaceTerminated, "ABCD", "ABC\0"s},
        {PaddingMode::PadSpace, "AB", "AB  "},
        {PaddingMode::PadSpaceTerminated, "AB", "AB \0"s},
        {PaddingMode::PadZero, "AB", "AB\0\0"s},
        {PaddingMode::PadZero, "ABCDEF", "ABCD"},
        // A NUL in the text ends it; padding starts on the NUL's own position.
        {PaddingMode::PadSpace, "A\0BC"s, "A   "},
        {PaddingMode::PadZero, "", "\0\0\0\0"s},
        // An unknown mode copies and leaves the rest of the field as it was.
        {static_cast<PaddingMode>(0), "AB", "ABxx"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Field(c.mode, c.text), c.field) << "mode " << int(c.mode) << " text " << c.text;
}

TEST(PaddedCharBuf, ZeroSizedFieldIsLeftAlone)
{
    char guard = 'g';
    zik::PaddedCharBufRef(&guard, 0, PaddingMode::PadZeroTerminated).Assign("ABC");
    EXPECT_EQ(guard, 'g');
}

TEST(WCharBuf, AssignKeepsRoomForTheTerminator)
{
    // One unit more than the view covers; it must still be 'x' after the overlong text.
    std::array<char16_t, 5> buffer;
    buffer.fill(u'x');
    const zik::WCharBufRef ref(buffer.data(), 4);
    ref.Assign(u"ABCDEFGHIJ");
    EXPECT_EQ(std::u16string(buffer.data(), 5), std::u16string(u"ABC\0x", 5));
    EXPECT_EQ(ref.Read(), u"ABC");

    // The shorter text must also clear the B and C left by the first Assign.
    ref.Assign(u"Z");
    EXPECT_EQ(std::u16string(buffer.data(), 4), std::u16string(u"Z\0\0\0", 4));
    EXPECT_EQ(ref.Read(), u"Z");

    char16_t empty = u'g';
    zik::WCharBufRef(&empty, 0).Assign(u"A");
    EXPECT_EQ(empty, u'g');
}

TEST(WCharBuf, ReadStopsAtTheEndWhenThereIsNoNul)
{
    char16_t buffer[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(zik::WCharBufRef(buffer).Read(), u"abc");
}

} // namespace
