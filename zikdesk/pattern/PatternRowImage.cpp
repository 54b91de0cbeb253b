#include "zikdesk/pattern/PatternRowImage.h"

#include <algorithm>

void PatternRowImage::SetSize(std::int32_t width, std::int32_t height)
{
    std::int32_t stride = 4;
    while (stride < width && stride < (1 << 20))
        stride <<= 1;
    height = std::max(height, 1);
    if (m_Image.width() != stride || m_Image.height() != height)
    {
        m_Image = QImage(stride, height, QImage::Format_RGB32);
        m_Image.fill(0);
    }
}

void PatternRowImage::SetPalette(const PatternPaletteColors &palette)
{
    m_Palette = palette;
}

void PatternRowImage::Blit(std::int32_t x, std::int32_t w, std::int32_t h, std::int32_t sx, std::int32_t sy,
                           const GlyphImage &glyphs)
{
    if (m_Recorder)
        m_Recorder->push_back({m_RecordRowY, x, w, sx, sy, m_Text, m_Background, m_Offset});
    if (m_Image.isNull() || w <= 0 || h <= 0 || sx < 0 || sy < 0 || x >= m_Image.width())
        return;
    if (x < 0)
    {
        w += x;
        sx -= x;
        x = 0;
    }
    w = std::min({w, m_Image.width() - x, glyphs.width - sx});
    const std::int32_t rows = std::min({h, m_Image.height(), glyphs.height - sy});
    if (w <= 0 || rows <= 0)
        return;
    QRgb lut[16];
    std::uint8_t map[16] = {};
    map[0] = m_Text;
    map[15] = m_Background;
    map[4] = 20;
    map[12] = 21;
    map[14] = 22;
    for (int i = 0; i < 16; ++i)
        lut[i] = m_Palette[static_cast<std::uint8_t>(map[i] + m_Offset)];
    for (std::int32_t row = 0; row < rows; ++row)
    {
        const std::uint8_t *src = glyphs.Row(sy + row) + sx;
        QRgb *dst = reinterpret_cast<QRgb *>(m_Image.scanLine(row)) + x;
        for (std::int32_t i = 0; i < w; ++i)
            dst[i] = lut[src[i] & 0x0F];
    }
}
