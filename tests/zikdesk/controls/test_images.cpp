/*
 * Checks the loading and scaling of image strips, two operations on raw pixels and the saturating
 * rounding helpers. The strip tests share one PNG that is drawn and encoded in memory, so they
 * need no image file; its bytes reach the list either directly or through a registered resource.
 * The pixel tests work on 0xAARRGGBB words and compare them with integer results that include the
 * truncation of the arithmetic.
 */
#include "zikdesk/controls/Images.h"
#include "zikdesk/controls/RoundSaturated.h"

#include "common/Resources.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <vector>

namespace
{

// A strip of two 16 x 16 tiles: the first opaque red with a transparent left column, the second opaque blue.
std::vector<std::byte> StripPng()
{
    QImage strip(32, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; y++)
    {
        for (int x = 0; x < 32; x++)
            strip.setPixel(x, y, x == 0 ? qRgba(0, 0, 0, 0) : x < 16 ? qRgba(255, 0, 0, 255) : qRgba(0, 0, 255, 255));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    strip.save(&buffer, "PNG");
    // The bytes are copied into the returned vector because the QByteArray ends with this
    // function.
    const auto *data = reinterpret_cast<const std::byte *>(bytes.constData());
    return {data, data + bytes.size()};
}

TEST(RoundSaturated, HalvesGoAwayFromZeroAndTheLimitsHold)
{
    EXPECT_EQ(zik::RoundSaturatedInt32(2.5), 3);
    EXPECT_EQ(zik::RoundSaturatedInt32(-2.5), -3);
    EXPECT_EQ(zik::RoundSaturatedInt32(1e12), 2147483647);
    // The lowest int is written as a subtraction because 2147483648 does not fit an int, so
    // negating it would give a wider type.
    EXPECT_EQ(zik::RoundSaturatedInt32(-1e12), -2147483647 - 1);
    EXPECT_EQ(zik::RoundSaturatedInt64(1e30), INT64_MAX);
    EXPECT_EQ(zik::RoundSaturatedInt64(-1e30), INT64_MIN);
    EXPECT_EQ(zik::RoundSaturatedInt64(-7.5), -8);
}

TEST(Images, StripsScaleTileByTileNearestFromOneAndAHalfBicubicBelow)
{
    const auto png = StripPng();
    struct Case
    {
        double scale;
        int size;
    };
    // The expected size is 16 times the scale, for example 16 * 1.25 = 20.
    for (const Case &c : {Case{1.0, 16}, Case{1.25, 20}, Case{1.5, 24}, Case{2.0, 32}})
    {
        SCOPED_TRACE(c.scale);
        CImageListEx list;
        ASSERT_TRUE(list.CreateFromData(png, 16, 16, 32, false, c.scale));
        ASSERT_EQ(list.GetImageCount(), 2);
        EXPECT_EQ(list.GetImageSize(), QSize(c.size, c.size));
        const QImage &red = list.GetImage(0), &blue = list.GetImage(1);
        // The tiles never bleed into each other: the blue tile's first column is pure blue.
        EXPECT_EQ(blue.pixel(0, c.size / 2), qRgba(0, 0, 255, 255));
        EXPECT_EQ(red.pixel(c.size - 1, c.size / 2), qRgba(255, 0, 0, 255));
        const int alphaAtEdge = qAlpha(red.pixel(0, c.size / 2));
        const int alphaNextToEdge = qAlpha(red.pixel(1, c.size / 2));
        if (c.scale >= 1.5 || c.scale == 1.0)
        {
            // Whole source pixels only: transparent or opaque.
            EXPECT_EQ(alphaAtEdge, 0);
            // At 1.5, column 1 covers source columns 0.67 to 1.33, so either the transparent or
            // the red column may be the nearest. At 2.0 it still lies in source column 0.
            EXPECT_TRUE(alphaNextToEdge == 0 || alphaNextToEdge == 255);
        } else
        {
            // Smoothing mixes the transparent column into its neighbour.
            EXPECT_GT(alphaNextToEdge, 0);
            EXPECT_LT(alphaAtEdge, 255);
            EXPECT_TRUE(alphaAtEdge != 0 || alphaNextToEdge != 255);
        }
    }
}

TEST(Images, DisabledCopiesHalveTheAlphaAndTurnGrey)
{
    RawImage image = RawImage::Make(2, 1);
    image.At(0, 0) = 0xFFFF0000; // opaque red
    image.At(1, 0) = 0x00123456; // transparent
    Images::MakeDisabled(image);
    EXPECT_EQ(image.At(0, 0) >> 24, 127u);
    // Red weighs 0.299, so 0.299 * 255 = 76.2 is cut to 76 for all three channels. The alpha is
    // halved the same way, 255 to 127.
    const std::uint32_t grey = static_cast<std::uint32_t>(0.299f * 255.0f);
    EXPECT_EQ(image.At(0, 0) & 0xFFFFFF, (grey << 16) | (grey << 8) | grey);
    // A fully transparent pixel keeps its colour bits and is not turned grey.
    EXPECT_EQ(image.At(1, 0), 0x00123456u);
}

TEST(Images, WithoutAlphaOnScreenPixelsMixWithTheButtonFace)
{
    RawImage image = RawImage::Make(3, 1);
    image.At(0, 0) = 0xFF102030;
    image.At(1, 0) = 0x00FFFFFF;
    image.At(2, 0) = 0x80FF0000; // half-transparent red over a white face
    Images::BlendWithFace(image, 0xFFFFFF);
    // The mix shifts by 8, which divides by 256 and not 255, so even an opaque pixel gets slightly
    // darker: 0x10 * 255 = 4080, and 4080 >> 8 = 15.
    EXPECT_EQ(image.At(0, 0), (0xFFu << 24) | (((0x10 * 255 + 255 * 0) >> 8) << 16) | (((0x20 * 255) >> 8) << 8) | ((0x30 * 255) >> 8));
    EXPECT_EQ(image.At(1, 0) >> 24, 0u) << "masked out";
    // Alpha 0x80 is 128, leaving 127 for the face: red gives 65025 >> 8 = 254, green and blue give
    // 32385 >> 8 = 126. The result is opaque.
    EXPECT_EQ(image.At(2, 0), 0xFF000000u | (((255 * 128 + 255 * 127) >> 8) << 16) | (((255 * 127) >> 8) << 8) |
                                  ((255 * 127) >> 8));
}

TEST(Images, BrokenOrMissingDataLeavesTheListEmpty)
{
    CImageListEx list;
    const std::byte junk[] = {std::byte{0x89}, std::byte{'P'}, std::byte{'N'}, std::byte{'G'}};
    EXPECT_FALSE(list.CreateFromData(junk, 16, 16, 32, false, 1.0));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(list.Create(9999, 16, 16, 1, 32, false, 1.0));
    // The bare loader throws on empty input, whereas the list's own methods above report failure
    // by returning false.
    EXPECT_THROW(Images::LoadBitmapFromMemory({}), bad_image);

    // Static storage keeps the bytes alive after the test, while the registration may still refer
    // to them.
    static const auto png = StripPng();
    zik::RegisterModuleResource(zik::ResourceName(std::uint16_t(9998)), "PNG", png);
    // The list that failed before can be filled now. It ends up with two images, as a strip 32
    // pixels wide holds two tiles of 16.
    EXPECT_TRUE(list.Create(9998, 16, 16, 1, 24, true, 1.0));
    EXPECT_EQ(list.GetImageCount(), 2);
}

} // namespace
