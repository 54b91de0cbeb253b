#pragma once

// The pattern view's one-row off-screen bitmap of 8-bit palette indices, and the 4-bit font images whose glyphs
// are copied into it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A 4-bit device-independent bitmap held by the program's resources: its header fields, 16 colours and pixels.
struct FontImage
{
    struct Header
    {
        std::uint32_t biSize = 40;
        std::int32_t biWidth = 0;
        std::int32_t biHeight = 0; // positive: rows bottom-up
        std::uint16_t biPlanes = 1;
        std::uint16_t biBitCount = 4;
        std::uint32_t biCompression = 0;
        std::uint32_t biSizeImage = 0;
        std::int32_t biXPelsPerMeter = 0;
        std::int32_t biYPelsPerMeter = 0;
        std::uint32_t biClrUsed = 0;
        std::uint32_t biClrImportant = 0;
    };

    Header header;
    std::array<std::uint32_t, 16> palette{}; // RGBQUAD values: blue, green, red, reserved (low byte first)
    const std::uint8_t *bits = nullptr;      // rows of RowBytes() bytes, two pixels a byte, high half first
    std::size_t bitsSize = 0;

    std::uint32_t Width() const { return static_cast<std::uint32_t>(header.biWidth); }
    std::uint32_t Height() const
    {
        return static_cast<std::uint32_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    }
    // Rows of a bitmap are padded to whole 32-bit words.
    std::size_t RowBytes() const { return ((std::size_t(Width()) * 4 + 31) / 32) * 4; }
};

// The image of a "BITMAP" resource (header, 16 colours, pixels); null when it is missing, not a plain 4-bit
// bitmap, or shorter than its header says. It points into the resource, which lives as long as the program.
std::unique_ptr<FontImage> LoadPaletteBitmapResource(std::uint16_t resourceId);
// The same for bytes that are laid out like a resource.
std::unique_ptr<FontImage> ParsePaletteBitmap(const std::uint8_t *data, std::size_t size);

class PaletteBitmap
{
public:
    // Row stride: the smallest power of two at least the width, and at least 4.
    void SetSize(std::uint32_t width, std::uint32_t height);

    // Copies a w x h rectangle of the font image from (sx, sy), counted from its top-left corner, to column x of
    // the bitmap's top row and down, every pixel through the colour map (entries 0 and 15 are the text and
    // background colours) plus the colour offset. Clipped to both the bitmap and the image.
    void BlitText4Bit(int x, int w, int h, int sx, int sy, const FontImage *font = nullptr);

    std::vector<std::uint8_t> m_Pixels; // bottom-up rows of m_Width bytes
    std::uint32_t m_Width = 0;          // the stride
    std::uint32_t m_Height = 0;
    std::uint32_t m_Shift = 0; // log2 of the stride
    std::array<std::uint8_t, 16> m_ColorMap{};
    std::uint8_t m_TextColor = 0;
    std::uint8_t m_BackgroundColor = 15;
    std::uint8_t m_ColorOffset = 0;
    const FontImage *m_DefaultFont = nullptr;
};
