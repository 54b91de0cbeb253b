#include "zikdesk/pattern/PatternRowImage.h"

#include "common/ProcessorInfo.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZIK_ROWIMAGE_AVX2 1
#endif

namespace
{

// Glyphs hold ink (0) and background only: each pixel is one of the two colours, picked by a mask. Reading the
// one-byte image keeps the whole font in the cache, where a copy in 32-bit colours per colour pair would not fit
// once a frame uses many of them. A width that is no multiple of the group ends with the last group again, which
// writes the pixels it shares with the group before with the same values.

#if defined(__SSE2__)
// Four pixels.
inline void Four(const std::uint8_t *src, QRgb *dst, __m128i ink, __m128i paper)
{
    std::int32_t bits;
    std::memcpy(&bits, src, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), zero);
    const __m128i isInk = _mm_cmpeq_epi32(bytes, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst),
                     _mm_or_si128(_mm_and_si128(isInk, ink), _mm_andnot_si128(isInk, paper)));
}

// At least five pixels wide, four at a time.
void BlitFour(QRgb *dst, std::ptrdiff_t pitch, const std::uint8_t *src, std::int32_t srcPitch, std::int32_t w,
              std::int32_t rows, QRgb text, QRgb background)
{
    const __m128i ink = _mm_set1_epi32(static_cast<int>(text));
    const __m128i paper = _mm_set1_epi32(static_cast<int>(background));
    const std::int32_t last = w - 4;
    // Glyphs are mostly up to 16 pixels wide: their groups are laid out once, not looped over on every line.
    const std::int32_t groups = (w + 3) / 4;
    for (std::int32_t row = 0; row < rows; ++row, dst += pitch, src += srcPitch)
    {
        switch (groups)
        {
        case 2:
            Four(src, dst, ink, paper);
            break;
        case 3:
            Four(src, dst, ink, paper);
            Four(src + 4, dst + 4, ink, paper);
            break;
        case 4:
            Four(src, dst, ink, paper);
            Four(src + 4, dst + 4, ink, paper);
            Four(src + 8, dst + 8, ink, paper);
            break;
        default:
            for (std::int32_t i = 0; i < last; i += 4)
                Four(src + i, dst + i, ink, paper);
            break;
        }
        Four(src + last, dst + last, ink, paper);
    }
}
#endif

#if defined(ZIK_ROWIMAGE_AVX2)
// Eight pixels: a glyph line of 8 to 16 pixels is one or two stores instead of two to four.
__attribute__((target("avx2"), always_inline)) inline void Eight(const std::uint8_t *src, QRgb *dst, __m256i ink,
                                                                 __m256i paper)
{
    const __m256i bytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src)));
    const __m256i isInk = _mm256_cmpeq_epi32(bytes, _mm256_setzero_si256());
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), _mm256_blendv_epi8(paper, ink, isInk));
}

// At least five pixels wide: eight at a time, a narrower glyph as two overlapping groups of four.
__attribute__((target("avx2"))) void BlitWide(QRgb *dst, std::ptrdiff_t pitch, const std::uint8_t *src,
                                              std::int32_t srcPitch, std::int32_t w, std::int32_t rows, QRgb text,
                                              QRgb background)
{
    if (w < 8)
    {
        const __m128i ink = _mm_set1_epi32(static_cast<int>(text));
        const __m128i paper = _mm_set1_epi32(static_cast<int>(background));
        const std::int32_t last = w - 4;
        for (std::int32_t row = 0; row < rows; ++row, dst += pitch, src += srcPitch)
        {
            Four(src, dst, ink, paper);
            Four(src + last, dst + last, ink, paper);
        }
        return;
    }
    const __m256i ink = _mm256_set1_epi32(static_cast<int>(text));
    const __m256i paper = _mm256_set1_epi32(static_cast<int>(background));
    // Up to twelve: eight and four, which writes fewer bytes than eight twice.
    if (w <= 12)
    {
        const __m128i ink4 = _mm256_castsi256_si128(ink), paper4 = _mm256_castsi256_si128(paper);
        for (std::int32_t row = 0; row < rows; ++row, dst += pitch, src += srcPitch)
        {
            Eight(src, dst, ink, paper);
            if (w > 8)
                Four(src + w - 4, dst + w - 4, ink4, paper4);
        }
        return;
    }
    const std::int32_t last = w - 8;
    if (w <= 16)
    {
        for (std::int32_t row = 0; row < rows; ++row, dst += pitch, src += srcPitch)
        {
            Eight(src, dst, ink, paper);
            Eight(src + last, dst + last, ink, paper);
        }
        return;
    }
    for (std::int32_t row = 0; row < rows; ++row, dst += pitch, src += srcPitch)
    {
        for (std::int32_t i = 0; i < last; i += 8)
            Eight(src + i, dst + i, ink, paper);
        Eight(src + last, dst + last, ink, paper);
    }
}
#endif

} // namespace

PatternRowImage::SimdCopy PatternRowImage::WidestCopy()
{
#if defined(ZIK_ROWIMAGE_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && zik::ProcessorInfo::HasFeatures(zik::ProcessorFeatures::Asm | zik::ProcessorFeatures::AVX2))
        return BlitWide;
#endif
#if defined(__SSE2__)
    return BlitFour;
#else
    return nullptr;
#endif
}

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
    Untarget();
}

void PatternRowImage::Target(QRgb *origin, std::ptrdiff_t pitch, std::int32_t shift, std::int32_t width,
                             std::int32_t lines)
{
    m_Dst = origin;
    m_Pitch = pitch;
    m_Shift = shift;
    m_Limit = std::max(width, 0);
    m_Lines = std::max(lines, 0);
    // Asked once a row, not once a glyph.
    m_Simd = m_Dst ? WidestCopy() : nullptr;
}

void PatternRowImage::Untarget()
{
    Target(m_Pixels.data(), m_Stride + 16, 0, m_Stride, m_Image.height());
}

bool PatternRowImage::ClipToTarget(std::int32_t &x, std::int32_t &w) const
{
    x -= m_Shift;
    if (x < 0)
    {
        w += x;
        x = 0;
    }
    w = std::min(w, m_Limit - x);
    return w > 0;
}

void PatternRowImage::CopyFromBuffer(std::int32_t x, std::int32_t w)
{
    if (!InTarget() || x < 0)
        return;
    const std::int32_t to = x - m_Shift;
    w = std::min({w, m_Stride - x, m_Limit - to});
    if (to < 0 || w <= 0)
        return;
    const std::int32_t lines = std::min(m_Lines, m_Image.height());
    const std::ptrdiff_t srcPitch = m_Stride + 16;
    QRgb *dst = m_Dst + to;
    const QRgb *src = m_Pixels.data() + x;
#if defined(__SSE2__)
    // The separators: four pixels a line, one store.
    if (w == 4)
    {
        for (std::int32_t line = 0; line < lines; ++line, dst += m_Pitch, src += srcPitch)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i *>(src)));
        return;
    }
#endif
    for (std::int32_t line = 0; line < lines; ++line, dst += m_Pitch, src += srcPitch)
        std::memcpy(dst, src, std::size_t(w) * sizeof(QRgb));
}

void PatternRowImage::CopyFromAbove(std::int32_t x, std::int32_t w, std::int32_t rowHeight)
{
    if (!InTarget() || rowHeight <= 0 || !ClipToTarget(x, w))
        return;
    QRgb *dst = m_Dst + x;
    for (std::int32_t line = 0; line < m_Lines; ++line, dst += m_Pitch)
        std::memcpy(dst, dst - rowHeight * m_Pitch, std::size_t(w) * sizeof(QRgb));
}

void PatternRowImage::SetPalette(const PatternPaletteColors &palette)
{
    // Opaque whatever the palette says: a target of premultiplied pixels takes them as they are.
    PatternPaletteColors opaque = palette;
    for (QRgb &c : opaque)
        c |= 0xFF000000u;
    if (opaque == m_Palette)
        return;
    m_Palette = opaque;
    m_LutKey = 0xFFFFFFFF;
}

void PatternRowImage::RebuildLut(std::uint32_t key)
{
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

void PatternRowImage::BlitClipped(std::int32_t x, std::int32_t w, std::int32_t h, std::int32_t sx, std::int32_t sy,
                                  const GlyphImage &glyphs)
{
    if (m_Recorder)
        m_Recorder->push_back({m_RecordRowY, x, w, sx, sy, m_Text, m_Background, m_Offset});
    x -= m_Shift;
    if (!m_Dst || w <= 0 || h <= 0 || sx < 0 || sy < 0 || x >= m_Limit)
        return;
    if (x < 0)
    {
        w += x;
        sx -= x;
        x = 0;
    }
    w = std::min({w, m_Limit - x, glyphs.width - sx});
    const std::int32_t rows = std::min({h, m_Lines, glyphs.height - sy});
    if (w <= 0 || rows <= 0)
        return;
    if (w == 4)
    {
        UpdateLut();
        const QRgb *lut = m_Lut;
        // The channel separator: the only place the separator values occur, mapped through the whole table.
        for (std::int32_t row = 0; row < rows; ++row)
        {
            const std::uint8_t *src = glyphs.Row(sy + row) + sx;
            QRgb *dst = m_Dst + row * m_Pitch + x;
            for (std::int32_t i = 0; i < w; ++i)
                dst[i] = lut[src[i] & 0x0F];
        }
        return;
    }
    // The colours change with almost every element; the two a glyph uses are looked up without the whole table.
    const QRgb text = m_Palette[static_cast<std::uint8_t>(m_Text + m_Offset)];
    const QRgb background = m_Palette[static_cast<std::uint8_t>(m_Background + m_Offset)];
    if (w >= 5 && m_Simd)
    {
        m_Simd(m_Dst + x, m_Pitch, glyphs.Row(sy) + sx, glyphs.width, w, rows, text, background);
        return;
    }
    for (std::int32_t row = 0; row < rows; ++row)
    {
        QRgb *dst = m_Dst + row * m_Pitch + x;
        const std::uint8_t *src = glyphs.Row(sy + row) + sx;
        for (std::int32_t i = 0; i < w; ++i)
            dst[i] = src[i] == 0 ? text : background;
    }
}
