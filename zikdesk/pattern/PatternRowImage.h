#pragma once

// The pattern view's one-row buffer: glyphs of the 4-bit font image are copied into it through a 16-entry map
// (0 text, 15 background, 4, 12 and 14 the channel separator colours) and the 256-colour palette, straight into
// 32-bit pixels, so that a finished row goes to the widget as it is. The buffer persists between rows: elements
// equal to those of the row above need not be copied again.
//
// Where the widget paints into a 32-bit image of its own pixel size, rows are built in place there instead (a
// target): a frame then writes each pixel once, with no copy of the finished row. The target's row above stands in
// for what the buffer would still hold.

#include "zikdesk/pattern/PatternFont.h"
#include "zikdesk/pattern/PatternPalette.h"

#include <QImage>

#include <algorithm>

#include <cstdint>
#include <memory>
#include <vector>

class PatternRowImage
{
public:
    // One glyph copy, as a paint recorder sees it.
    struct Copy
    {
        std::int32_t rowY; // screen y of the row being built
        std::int32_t x, w, sx, sy;
        std::uint8_t text, background, offset;
    };

    // Width is rounded up to a power of two, at least 4.
    void SetSize(std::int32_t width, std::int32_t height);
    std::int32_t Width() const { return m_Image.width(); }
    std::int32_t Height() const { return m_Image.height(); }
    const QImage &Image() const { return m_Image; }

    void SetPalette(const PatternPaletteColors &palette);
    void SetColors(std::uint8_t text, std::uint8_t background)
    {
        m_Text = text;
        m_Background = background;
    }
    std::uint8_t TextColor() const { return m_Text; }
    std::uint8_t BackgroundColor() const { return m_Background; }
    void SetOffset(std::uint8_t offset) { m_Offset = offset; }
    std::uint8_t Offset() const { return m_Offset; }

    // The following rows are built in place: column x of a row is written to origin[x - shift] (32-bit pixels, `pitch`
    // pixels a line), and nothing outside columns [shift, shift + width) or below `lines` lines of it. The own buffer
    // keeps its pixels meanwhile.
    void Target(QRgb *origin, std::ptrdiff_t pitch, std::int32_t shift, std::int32_t width, std::int32_t lines);
    // Back to the own buffer.
    void Untarget();
    bool InTarget() const { return m_Dst != m_Pixels.data(); }
    // In a target: copies columns [x, x + w) of the row `rowHeight` lines above, which the caller built in place just
    // before (its pixels are the ones the buffer would hold). Not a glyph copy: nothing is recorded.
    void CopyFromAbove(std::int32_t x, std::int32_t w, std::int32_t rowHeight);
    // In a target: copies columns [x, x + w) of the own buffer (what stays the same in every row, the separators).
    void CopyFromBuffer(std::int32_t x, std::int32_t w);

    // Copies w x h pixels of the glyph image from (sx, sy) to column x of the row, clipped to both.
    void Blit(std::int32_t x, std::int32_t w, std::int32_t h, std::int32_t sx, std::int32_t sy,
              const GlyphImage &glyphs)
    {
        // Most glyphs of a frame: five pixels or wider, wholly inside both images, nothing recorded. They skip
        // the clipping and the calls around it.
        const std::int32_t to = x - m_Shift;
        const std::int32_t rows = std::min(h, m_Lines);
        if (m_Simd && !m_Recorder && w >= 5 && to >= 0 && w <= m_Limit - to && sx >= 0 && w <= glyphs.width - sx &&
            sy >= 0 && rows > 0 && rows <= glyphs.height - sy)
        {
            m_Simd(m_Dst + to, m_Pitch, glyphs.Row(sy) + sx, glyphs.width, w, rows,
                   m_Palette[static_cast<std::uint8_t>(m_Text + m_Offset)],
                   m_Palette[static_cast<std::uint8_t>(m_Background + m_Offset)]);
            return;
        }
        BlitClipped(x, w, h, sx, sy, glyphs);
    }

    // Glyph copies are appended here while set (tests and the drawing benchmark's checks).
    std::vector<Copy> *m_Recorder = nullptr;
    std::int32_t m_RecordRowY = 0;

private:
    // Glyph copies come by the ten thousand a frame, mostly in the colours of the one before.
    void UpdateLut()
    {
        const std::uint32_t key =
            std::uint32_t(m_Text) | std::uint32_t(m_Background) << 8 | std::uint32_t(m_Offset) << 16;
        if (key != m_LutKey)
            RebuildLut(key);
    }
    void RebuildLut(std::uint32_t key);
    void BlitClipped(std::int32_t x, std::int32_t w, std::int32_t h, std::int32_t sx, std::int32_t sy,
                     const GlyphImage &glyphs);
    // Copies a glyph of five pixels or wider in the two colours, by the processor's widest stores (none where
    // the processor has no vector stores).
    using SimdCopy = void (*)(QRgb *dst, std::ptrdiff_t pitch, const std::uint8_t *src, std::int32_t srcPitch,
                              std::int32_t w, std::int32_t rows, QRgb text, QRgb background);
    static SimdCopy WidestCopy();
    // Clips columns [x, x + w) of the row to what a target may write; false when nothing is left.
    bool ClipToTarget(std::int32_t &x, std::int32_t &w) const;
    // The pixels live here; the image only wraps them, so writing a glyph never asks the image to detach.
    std::vector<QRgb> m_Pixels;
    std::int32_t m_Stride = 0;
    // Where writes go: the own buffer or a target.
    QRgb *m_Dst = nullptr;
    std::ptrdiff_t m_Pitch = 0;
    std::int32_t m_Shift = 0, m_Limit = 0, m_Lines = 0;
    SimdCopy m_Simd = nullptr;
    QImage m_Image;
    PatternPaletteColors m_Palette{};
    std::uint8_t m_Text = 1, m_Background = 0, m_Offset = 0;
    QRgb m_Lut[16] = {};
    std::uint32_t m_LutKey = 0xFFFFFFFF;
};
