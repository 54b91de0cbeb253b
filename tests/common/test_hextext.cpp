/*
 * Checks hex text in both directions: encoding writes two upper-case digits for each byte, and
 * decoding takes either case and keeps the bytes before the first bad pair.
 */
#include "common/HexText.h"

#include <gtest/gtest.h>

namespace
{

std::vector<std::uint8_t> Decoded(std::u16string_view text)
{
    std::vector<std::uint8_t> bytes;
    for (const std::byte b : zik::DecodeHex(text))
        bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

TEST(HexText, EncodesUpperCaseHighNibbleFirst)
{
    const std::uint8_t bytes[] = {0x00, 0xAB, 0xFF};
    EXPECT_EQ(zik::EncodeHex(bytes), u"00ABFF");
    EXPECT_EQ(zik::EncodeHex(std::span<const std::uint8_t>{}), u"");
}

TEST(HexText, DecodeStopsAtTheFirstBadPair)
{
    EXPECT_EQ(Decoded(u"00abFF"), (std::vector<std::uint8_t>{0x00, 0xAB, 0xFF}));
    EXPECT_EQ(Decoded(u"0G12"), std::vector<std::uint8_t>{});
    // 12 gives 0x12, then G0 ends the decoding, so the valid AB is not reached. In the next case
    // the lone C is dropped.
    EXPECT_EQ(Decoded(u"12G0AB"), std::vector<std::uint8_t>{0x12});
    EXPECT_EQ(Decoded(u"ABC"), std::vector<std::uint8_t>{0xAB});
    EXPECT_EQ(Decoded(u""), std::vector<std::uint8_t>{});
    // Characters whose low byte is a digit must not pass for one.
    EXPECT_EQ(Decoded(u"\u01300"), std::vector<std::uint8_t>{});
}

TEST(HexText, EncodeThenDecodeIsTheIdentity)
{
    std::vector<std::byte> all;
    // The counter is an int because a byte could never reach 256.
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<std::byte>(i));
    EXPECT_EQ(zik::DecodeHex(zik::EncodeHex(all)), all);
}

} // namespace
