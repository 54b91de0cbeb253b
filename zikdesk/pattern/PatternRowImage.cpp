#include "zikdesk/pattern/PatternRowImage.h"

#include <algorithm>
#include <cstring>

void PatternRowImage::SetSize(std::int32_t width, std::int32_t height)
{
    std::int32_t stride = 4;
    while (stride < width && stride < (1 << 20))
        stride <<= 1;
    height = std::max(height, 1);
    if (m_Stride != stride || m_Image.height() != height)
    {
        m_Stride = stride;
        // Rows a power of two apart would all fall into the same cache sets; a little padding spreads them.
        const std::int32_t pitch = stride + 16;
        m_Pixels.assign(std::size_t(pitch) * height, 0);
        m_Image = QImage(reinterpret_cast<uchar *>(m_Pixels.data()), stride, height, pitch * 4, QImage::Format_RGB32);
    }
}

void PatternRowImage::SetPalette(const PatternPaletteColors &palette)
{
    if (palette == m_Palette)
        return;
    m_Palette = palette;
    m_LutKey = 0xFFFFFFFF;
    m_ColouredCache.clear();
    m_LastColoured = nullptr;
}

const QRgb *PatternRowImage::ColouredGlyphs(const GlyphImage &glyphs)
{
    const QRgb text = m_Lut[0], background = m_Lut[15];
    const std::size_t size = glyphs.pixels.size();
    auto matches = [&](const Coloured &c) { return c.generation == glyphs.generation && c.key == m_LutKey; };
    if (m_LastColoured && matches(*m_LastColoured))
        return m_LastColoured->pixels.data();
    for (Coloured &c : m_ColouredCache)
        if (matches(c))
        {
            m_LastColoured = &c;
            return c.pixels.data();
        }
    // A paint uses a handful of colour pairs; a long-running view with ever new fonts or colours starts afresh.
    if (m_ColouredCache.size() >= 48)
        m_ColouredCache.clear();
    Coloured c;
    c.generation = glyphs.generation;
    c.key = m_LutKey;
    c.pixels.resize(size);
    for (std::size_t i = 0; i < size; ++i)
        c.pixels[i] = glyphs.pixels[i] == 0 ? text : background;
    m_ColouredCache.push_back(std::move(c));
    m_LastColoured = &m_ColouredCache.back();
    return m_LastColoured->pixels.data();
}

void PatternRowImage::UpdateLut()
{
    const std::uint32_t key = std::uint32_t(m_Text) | std::uint32_t(m_Background) << 8 | std::uint32_t(m_Offset) << 16;
    if (key == m_LutKey)
        return;
    m_LutKey = key;
    std::uint8_t map[16] = {};
    map[0] = m_Text;
    map[15] = m_Background;
    map[4] = 20;
    map[12] = 21;
    map[14] = 22;
    for (int i = 0; i < 16; ++i)
        m_Lut[i] = m_Palette[static_cast<std::uint8_t>(map[i] + m_Offset)];
}

void PatternRowImage::Blit(std::int32_t x, std::int32_t w, std::int32_t h, std::int32_t sx, std::int32_t sy,
                           const GlyphImage &glyphs)
{
    if (m_Recorder)
        m_Recorder->push_back({m_RecordRowY, x, w, sx, sy, m_Text, m_Background, m_Offset});
    if (m_Pixels.empty() || w <= 0 || h <= 0 || sx < 0 || sy < 0 || x >= m_Stride)
        return;
    if (x < 0)
    {
        w += x;
        sx -= x;
        x = 0;
    }
    w = std::min({w, m_Stride - x, glyphs.width - sx});
    const std::int32_t rows = std::min({h, m_Image.height(), glyphs.height - sy});
    if (w <= 0 || rows <= 0)
        return;
    UpdateLut();
    const QRgb *lut = m_Lut;
    if (w == 4)
    {
        // The channel separator: the only place the separator values occur, mapped through the whole table.
        for (std::int32_t row = 0; row < rows; ++row)
        {
            const std::uint8_t *src = glyphs.Row(sy + row) + sx;
            QRgb *dst = m_Pixels.data() + std::size_t(row) * (m_Stride + 16) + x;
            for (std::int32_t i = 0; i < w; ++i)
                dst[i] = lut[src[i] & 0x0F];
        }
        return;
    }
    // Glyphs hold ink (0) and background only: each row is a copy out of the image in the two colours.
    // Glyph rows are a few pixels wide: copied in place, a library call per row would cost more than the copy.
    const QRgb *coloured = ColouredGlyphs(glyphs);
    for (std::int32_t row = 0; row < rows; ++row)
    {
        QRgb *dst = m_Pixels.data() + std::size_t(row) * (m_Stride + 16) + x;
        const QRgb *src = coloured + std::size_t(sy + row) * glyphs.width + sx;
        std::int32_t i = 0;
        for (; i + 4 <= w; i += 4)
        {
            const QRgb a = src[i], b = src[i + 1], c = src[i + 2], d = src[i + 3];
            dst[i] = a, dst[i + 1] = b, dst[i + 2] = c, dst[i + 3] = d;
        }
        for (; i < w; ++i)
            dst[i] = src[i];
    }
}
