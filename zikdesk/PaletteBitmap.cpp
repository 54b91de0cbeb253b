/*
 * Reads 4-bit font images from resource bytes and copies their glyphs into an 8-bit index bitmap.
 * Parsing checks the sizes once, and the blit relies on them when it clips and addresses pixels. A
 * parsed image holds a pointer to the caller's bytes, which must outlive it. SetSize has to run
 * before a blit can draw, since a new bitmap has no rows.
 */
#include "zikdesk/PaletteBitmap.h"

#include "common/Resources.h"

#include <algorithm>
#include <cstring>

namespace
{

// Puts the value together byte by byte, low byte first, so the data needs no alignment and the
// host's byte order does not matter.
std::uint32_t Read32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t Read16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

} // namespace

std::unique_ptr<FontImage> ParsePaletteBitmap(const std::uint8_t *data, std::size_t size)
{
    // The smallest input is a 40-byte header plus 16 colours of 4 bytes. This test also keeps the
    // size - 64 below from wrapping.
    if (!data || size < 40 + 64)
        return nullptr;
    auto image = std::make_unique<FontImage>();
    FontImage::Header &h = image->header;
    h.biSize = Read32(data);
    h.biWidth = static_cast<std::int32_t>(Read32(data + 4));
    h.biHeight = static_cast<std::int32_t>(Read32(data + 8));
    h.biPlanes = Read16(data + 12);
    h.biBitCount = Read16(data + 14);
    h.biCompression = Read32(data + 16);
    h.biSizeImage = Read32(data + 20);
    h.biXPelsPerMeter = static_cast<std::int32_t>(Read32(data + 24));
    h.biYPelsPerMeter = static_cast<std::int32_t>(Read32(data + 28));
    h.biClrUsed = Read32(data + 32);
    h.biClrImportant = Read32(data + 36);
    // The limits on width and height let Height() negate a top-down height without overflow and
    // keep the byte count below within range.
    if (h.biSize < 40 || h.biSize > size - 64 || h.biBitCount != 4 || h.biCompression != 0 || h.biWidth <= 0 ||
        h.biWidth > 65536 || h.biHeight == 0 || h.biHeight < -65536 || h.biHeight > 65536)
        return nullptr;
    for (std::size_t i = 0; i < 16; ++i)
        image->palette[i] = Read32(data + h.biSize + 4 * i);
    image->bits = data + h.biSize + 64;
    image->bitsSize = size - h.biSize - 64;
    // Rows count with their padding: 10 x 2 pixels need 8 bytes a row, so 16 in all.
    if (image->bitsSize < image->RowBytes() * image->Height())
        return nullptr;
    return image;
}

std::unique_ptr<FontImage> LoadPaletteBitmapResource(std::uint16_t resourceId)
{
    const auto data = zik::LoadModuleResource(zik::ResourceName(resourceId), "BITMAP");
    return ParsePaletteBitmap(reinterpret_cast<const std::uint8_t *>(data.data()), data.size());
}

void PaletteBitmap::SetSize(std::uint32_t width, std::uint32_t height)
{
    std::uint32_t stride = 4, shift = 2;
    // Width 100 gives stride 128 and shift 7. The upper bound stops the doubling from wrapping to
    // 0 and looping forever.
    while (stride < width && stride < (1u << 30))
    {
        stride <<= 1;
        ++shift;
    }
    // Pixels are cleared only when the total size changes; otherwise the old contents stay.
    if (m_Pixels.size() != std::size_t(height) * stride)
        m_Pixels.assign(std::size_t(height) * stride, 0);
    m_Width = stride;
    m_Shift = shift;
    m_Height = height;
}

void PaletteBitmap::BlitText4Bit(int x, int w, int h, int sx, int sy, const FontImage *font)
{
    // Refreshed on each call, so a changed text or background colour takes effect with the next
    // blit.
    m_ColorMap[0] = m_TextColor;
    m_ColorMap[15] = m_BackgroundColor;
    if (!font)
        font = m_DefaultFont;
    if (!font || x >= static_cast<int>(m_Width) || m_Height == 0 || w <= 0 || h <= 0 || sx < 0 || sy < 0)
        return;
    // The part left of the bitmap is not drawn: skip as many columns of the glyph.
    if (x < 0)
    {
        // With x = -3, w = 8 and sx = 16 this leaves w = 5, sx = 19 and x = 0.
        w += x;
        sx -= x;
        x = 0;
    }
    w = std::min({w, static_cast<int>(m_Width) - x, static_cast<int>(font->Width()) - sx});
    int rows = std::min({h, static_cast<int>(m_Height), static_cast<int>(font->Height()) - sy});
    if (w <= 0 || rows <= 0)
        return;
    const std::size_t rowBytes = font->RowBytes();
    const bool bottomUp = font->header.biHeight > 0;
    for (int row = 0; row < rows; ++row)
    {
        const std::uint32_t imageRow = static_cast<std::uint32_t>(sy + row);
        const std::uint32_t storedRow = bottomUp ? font->Height() - imageRow - 1 : imageRow;
        const std::uint8_t *source = font->bits + storedRow * rowBytes;
        // Destination rows are stored bottom-up, so row 0, the top one, is the last in memory.
        std::uint8_t *dest = m_Pixels.data() + std::size_t(m_Height - 1 - row) * m_Width + x;
        for (int col = 0; col < w; ++col)
        {
            const int sourceCol = sx + col;
            // Column 5 is the low half of byte 2, column 4 its high half.
            const std::uint8_t pair = source[sourceCol / 2];
            const std::uint8_t value = (sourceCol % 2) ? (pair & 0x0F) : (pair >> 4);
            dest[col] = static_cast<std::uint8_t>(m_ColorMap[value] + m_ColorOffset);
        }
    }
}
