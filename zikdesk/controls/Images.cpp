/*
 * Decodes icon strips, scales them and cuts them into the images of an image list. CreateFromData
 * drives the whole path: LoadRawImage decodes and resizes, the raw pixels are then greyed or
 * blended, and the result is cut into tiles. Scaling works tile by tile, so neighbouring icons do
 * not bleed into each other. Pixels are 32-bit values with alpha on top, then red, green and blue,
 * not premultiplied; only the bicubic scaler premultiplies, and it undoes that before it returns.
 */
#include "zikdesk/controls/Images.h"

#include "common/Resources.h"
#include "zikdesk/controls/RoundSaturated.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

// Catmull-Rom: sharp enough for icons, without the ringing of wider kernels.
double Cubic(double x)
{
    // The kernel is 1 at distance 0 and 0 at 1 and from 2 on, so an unscaled image comes out
    // unchanged. Between 1 and 2 it is slightly negative, which keeps edges sharp: it gives 0.5625
    // at 0.5 and -0.0625 at 1.5.
    x = std::abs(x);
    constexpr double a = -0.5;
    if (x < 1.0)
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0)
        return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    return 0.0;
}

// The weights belong to consecutive source positions starting at `first`. That may be negative,
// and the last one may lie past the end; whoever reads the source must clamp the position.
struct Taps
{
    int first;
    std::vector<double> weights;
};

// The source taps of each destination column (or row); shrinking widens the kernel so every source pixel counts.
std::vector<Taps> MakeTaps(int srcSize, int dstSize)
{
    std::vector<Taps> taps(static_cast<std::size_t>(dstSize));
    const double ratio = static_cast<double>(srcSize) / dstSize;
    const double support = std::max(1.0, ratio);
    for (int i = 0; i < dstSize; i++)
    {
        // Pixel centres are mapped onto each other, hence the two halves. Shrinking 4 pixels to 2
        // gives ratio 2 and, for i = 0, centre 0.5 with the eight taps -3 to 4. Enlarging 2 to 4
        // gives centre -0.25 and the four taps -2 to 1.
        const double center = (i + 0.5) * ratio - 0.5;
        const int first = static_cast<int>(std::floor(center - 2.0 * support)) + 1;
        const int last = static_cast<int>(std::floor(center + 2.0 * support));
        Taps &t = taps[static_cast<std::size_t>(i)];
        t.first = first;
        double sum = 0.0;
        for (int s = first; s <= last; s++)
        {
            const double w = Cubic((s - center) / support);
            t.weights.push_back(w);
            sum += w;
        }
        // Scales the weights to a sum of 1. A widened kernel adds up to about its support, so
        // without this a picture shrunk to half would be twice as bright in each direction.
        if (sum != 0.0)
        {
            for (double &w : t.weights)
                w /= sum;
        }
    }
    return taps;
}

// Bicubic scaling of one ARGB32 tile, in premultiplied alpha so that transparent pixels lend no colour.
QImage ScaleBicubic(const QImage &src, int dw, int dh)
{
    const int sw = src.width(), sh = src.height();
    std::vector<std::array<double, 4>> pixels(static_cast<std::size_t>(sw) * sh);
    for (int y = 0; y < sh; y++)
    {
        const auto *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < sw; x++)
        {
            const QRgb p = line[x];
            const double a = qAlpha(p) / 255.0;
            pixels[static_cast<std::size_t>(y) * sw + x] = {qRed(p) * a, qGreen(p) * a, qBlue(p) * a,
                                                            static_cast<double>(qAlpha(p))};
        }
    }
    const auto xTaps = MakeTaps(sw, dw), yTaps = MakeTaps(sh, dh);
    // Two passes: rows are scaled first into a buffer of the new width and old height, then its
    // columns. This costs far fewer multiplications than weighting a square of source pixels for
    // each result.
    std::vector<std::array<double, 4>> rows(static_cast<std::size_t>(dw) * sh);
    for (int y = 0; y < sh; y++)
    {
        for (int x = 0; x < dw; x++)
        {
            std::array<double, 4> acc{};
            const Taps &t = xTaps[static_cast<std::size_t>(x)];
            for (std::size_t k = 0; k < t.weights.size(); k++)
            {
                // Positions outside the picture repeat the edge pixel, so borders do not fade
                // towards black or transparent.
                const int sx = std::clamp(t.first + static_cast<int>(k), 0, sw - 1);
                const auto &p = pixels[static_cast<std::size_t>(y) * sw + sx];
                for (int c = 0; c < 4; c++)
                    acc[c] += p[c] * t.weights[k];
            }
            rows[static_cast<std::size_t>(y) * dw + x] = acc;
        }
    }
    QImage out(dw, dh, QImage::Format_ARGB32);
    for (int y = 0; y < dh; y++)
    {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        const Taps &t = yTaps[static_cast<std::size_t>(y)];
        for (int x = 0; x < dw; x++)
        {
            std::array<double, 4> acc{};
            for (std::size_t k = 0; k < t.weights.size(); k++)
            {
                const int sy = std::clamp(t.first + static_cast<int>(k), 0, sh - 1);
                const auto &p = rows[static_cast<std::size_t>(sy) * dw + x];
                for (int c = 0; c < 4; c++)
                    acc[c] += p[c] * t.weights[k];
            }
            // The negative weights can push values below 0 or above 255, so both alpha and colour
            // are clamped. Colour is divided by alpha again: a premultiplied 64 at alpha 128 gives
            // 127.5, rounded to 128. Zero alpha is handled apart, as it would divide by zero.
            const double alpha = std::clamp(acc[3], 0.0, 255.0);
            const auto channel = [alpha](double premultiplied) {
                return alpha <= 0.0 ? 0 : static_cast<int>(std::lround(std::clamp(premultiplied * 255.0 / alpha, 0.0, 255.0)));
            };
            line[x] = qRgba(channel(acc[0]), channel(acc[1]), channel(acc[2]), static_cast<int>(std::lround(alpha)));
        }
    }
    return out;
}

// Nearest neighbour, sampling at pixel centres.
QImage ScaleNearest(const QImage &src, int dw, int dh)
{
    QImage out(dw, dh, QImage::Format_ARGB32);
    const int sw = src.width(), sh = src.height();
    for (int y = 0; y < dh; y++)
    {
        // Going from 2 rows to 3, the rows 0, 1 and 2 take source rows 0, 1 and 1. The minimum
        // keeps a rounded-up position inside the picture.
        const int sy = std::min(static_cast<int>((y + 0.5) * sh / dh), sh - 1);
        const auto *in = reinterpret_cast<const QRgb *>(src.constScanLine(sy));
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < dw; x++)
            line[x] = in[std::min(static_cast<int>((x + 0.5) * sw / dw), sw - 1)];
    }
    return out;
}

QImage Scale(const QImage &src, int dw, int dh, bool nearest)
{
    if (dw <= 0 || dh <= 0 || src.isNull())
        return QImage(std::max(dw, 0), std::max(dh, 0), QImage::Format_ARGB32);
    return nearest ? ScaleNearest(src, dw, dh) : ScaleBicubic(src, dw, dh);
}

} // namespace

RawImage RawImage::Make(std::uint32_t width, std::uint32_t height)
{
    RawImage image;
    image.width = width;
    image.height = height;
    // Zero is fully transparent black. One factor is widened first, so the product is not cut to
    // 32 bits.
    image.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    return image;
}

namespace Images
{

QImage LoadBitmapFromMemory(std::span<const std::byte> data)
{
    QImage image;
    if (data.empty() ||
        !image.loadFromData(reinterpret_cast<const uchar *>(data.data()), static_cast<int>(std::min<std::size_t>(data.size(), 0x7FFFFFFF))) ||
        image.width() == 0 || image.height() == 0)
        throw bad_image();
    // The other functions read scan lines directly as 32-bit pixels, so the format has to be
    // settled here, whatever the file held.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage ResizeImage(const QImage &image, int tileWidth, int tileHeight, double scale)
{
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const int w = src.width(), h = src.height();
    // From one and a half times up, pixels are repeated to keep them crisp; below that, where
    // repeating would make them visibly uneven, they are interpolated.
    const bool nearest = scale >= 1.5;
    if (tileWidth < 1 || tileHeight < 1)
        return Scale(src, zik::RoundSaturatedInt32(w * scale), zik::RoundSaturatedInt32(h * scale), nearest);

    // The tile is rounded first and the strip follows from it, so tiles start on whole pixels. A
    // 160 pixel strip of 16 pixel tiles at scale 1.3 gets tiles of 21 and a width of 210, where
    // scaling the whole strip would give 208. The products use 64 bits and are clamped afterwards.
    const int tw = zik::RoundSaturatedInt32(tileWidth * scale), th = zik::RoundSaturatedInt32(tileHeight * scale);
    const long long outW = static_cast<long long>(tw) * w / tileWidth, outH = static_cast<long long>(th) * h / tileHeight;
    QImage out(static_cast<int>(std::clamp<long long>(outW, 0, 32767)), static_cast<int>(std::clamp<long long>(outH, 0, 32767)),
               QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    if (tw <= 0 || th <= 0)
        return out;
    QPainter painter(&out);
    // Source mode copies alpha as it is; the default mode would blend the tile over what is there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    int row = 0;
    for (int y = 0; y < h; y += tileHeight, row++)
    {
        int column = 0;
        for (int x = 0; x < w; x += tileWidth, column++)
        {
            // At the right and bottom edge a tile may be cut short by the picture; the part that
            // is not covered stays transparent.
            QImage tile(tileWidth, tileHeight, QImage::Format_ARGB32);
            tile.fill(Qt::transparent);
            {
                // The inner block ends this painter before the tile is read, since an image should
                // not be used while a painter is still active on it.
                QPainter tilePainter(&tile);
                tilePainter.setCompositionMode(QPainter::CompositionMode_Source);
                tilePainter.drawImage(QPoint(0, 0), src, QRect(x, y, tileWidth, tileHeight));
            }
            painter.drawImage(QPoint(column * tw, row * th), Scale(tile, tw, th, nearest));
        }
    }
    return out;
}

RawImage ToRawImage(const QImage &image)
{
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    if (src.isNull())
        throw bad_image();
    RawImage raw = RawImage::Make(static_cast<std::uint32_t>(src.width()), static_cast<std::uint32_t>(src.height()));
    for (int y = 0; y < src.height(); y++)
    {
        const auto *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        // Copied line by line, because QImage addresses its rows through scan lines while the raw
        // pixels follow each other without gaps.
        std::copy(line, line + src.width(), raw.pixels.begin() + static_cast<std::ptrdiff_t>(y) * src.width());
    }
    return raw;
}

QImage FromRawImage(const RawImage &raw)
{
    QImage image(static_cast<int>(raw.width), static_cast<int>(raw.height), QImage::Format_ARGB32);
    for (std::uint32_t y = 0; y < raw.height; y++)
    {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(static_cast<int>(y)));
        for (std::uint32_t x = 0; x < raw.width; x++)
            line[x] = raw.At(x, y);
    }
    return image;
}

RawImage LoadRawImage(int tileWidth, int tileHeight, std::span<const std::byte> data, double scale)
{
    QImage image = LoadBitmapFromMemory(data);
    // At a scale of exactly 1 the pixels are left untouched and the tile size plays no part.
    if (scale != 1.0)
        image = ResizeImage(image, tileWidth, tileHeight, scale);
    return ToRawImage(image);
}

// Turns each visible pixel into its grey value at half the alpha. Opaque red 0xFFFF0000 has grey
// 76 (0x4C) and becomes 0x7F4C4C4C.
void MakeDisabled(RawImage &image)
{
    for (std::uint32_t &p : image.pixels)
    {
        const std::uint32_t a = p >> 24;
        if (a == 0)
            continue;
        const float grey = 0.587f * static_cast<float>((p >> 8) & 0xFF) + 0.299f * static_cast<float>((p >> 16) & 0xFF) +
                           0.114f * static_cast<float>(p & 0xFF);
        const std::uint32_t g = static_cast<std::uint32_t>(grey) & 0xFF;
        p = ((a >> 1) << 24) | (g << 16) | (g << 8) | g;
    }
}

// Flattens the image onto a background. The face colour has red in bits 16 to 23 and blue in the
// lowest byte, like the pixels themselves. Visible pixels come out opaque, while fully transparent
// ones become 0 and so can still be told apart.
void BlendWithFace(RawImage &image, std::uint32_t faceBGR)
{
    const std::uint32_t faceB = faceBGR & 0xFF, faceG = (faceBGR >> 8) & 0xFF, faceR = (faceBGR >> 16) & 0xFF;
    for (std::uint32_t &p : image.pixels)
    {
        const std::uint32_t a = p >> 24;
        if (a == 0)
        {
            p = 0;
            continue;
        }
        // The shift divides by 256 in place of 255. At alpha 128, a colour of 200 on a face of 240
        // gives (25600 + 30480) >> 8 = 219; an opaque 255 comes out as 254.
        const auto mix = [a](std::uint32_t c, std::uint32_t face) { return ((c * a + face * (255 - a)) >> 8) & 0xFF; };
        p = 0xFF000000u | (mix((p >> 16) & 0xFF, faceR) << 16) | (mix((p >> 8) & 0xFF, faceG) << 8) | mix(p & 0xFF, faceB);
    }
}

} // namespace Images

bool CImageListEx::Create(std::uint16_t resource, int tileWidth, int tileHeight, int, int depth, bool disabled,
                          double scale)
{
    return CreateFromData(zik::LoadModuleResource(zik::ResourceName(resource), "PNG"), tileWidth, tileHeight, depth,
                          disabled, scale);
}

bool CImageListEx::CreateFromData(std::span<const std::byte> png, int tileWidth, int tileHeight, int depth,
                                  bool disabled, double scale)
{
    // Emptied first, so after a failure the list has no images and no size, not those of an
    // earlier strip.
    m_Images.clear();
    m_Size = {};
    RawImage raw;
    try
    {
        raw = Images::LoadRawImage(tileWidth, tileHeight, png, scale);
    } catch (const std::exception &)
    {
        return false;
    }
    // Must round exactly as ResizeImage does; a tile one pixel off would shift every following cut
    // a little further.
    const int tw = zik::RoundSaturatedInt32(tileWidth * scale), th = zik::RoundSaturatedInt32(tileHeight * scale);
    if (tw <= 0 || th <= 0)
        return false;
    // Greying has to come before blending: it halves the alpha, which the blend then uses to let
    // the face colour show through. Afterwards the alpha would already be 255.
    if (disabled)
        Images::MakeDisabled(raw);
    if (depth >= 32)
    {
        // Transparent pixels carry the mask colour, as the list's masked copy expects; alpha stays 0.
        for (std::uint32_t &p : raw.pixels)
        {
            if ((p >> 24) == 0)
                p = 0x00FF00FF;
        }
    } else
    {
        // The palette belongs to the application object; without one, a fixed light grey stands
        // in.
        const QColor face = qApp ? QApplication::palette().color(QPalette::Button) : QColor(Qt::lightGray);
        Images::BlendWithFace(raw, static_cast<std::uint32_t>((face.red() << 16) | (face.green() << 8) | face.blue()));
    }
    const QImage strip = Images::FromRawImage(raw);
    m_Size = QSize(tw, th);
    // Only the first row of tiles is taken, and a remainder narrower than a tile is dropped: 210
    // pixels at a tile width of 21 give ten images, and so do 215.
    for (int x = 0; x + tw <= strip.width(); x += tw)
        m_Images.push_back(strip.copy(x, 0, tw, std::min(th, strip.height())));
    return true;
}
