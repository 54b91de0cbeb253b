#pragma once

// The program's icon strips: PNG data among the built-in resources, decoded with alpha, scaled to the screen one
// tile at a time (nearest neighbour from 1.5 up, bicubic below), and turned into image lists with greyed copies for
// disabled buttons.

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

// A decoded image: width x height pixels, rows from the top, each pixel the bytes blue, green, red, alpha
// (straight alpha).
struct RawImage
{
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    static RawImage Make(std::uint32_t width, std::uint32_t height);
    std::uint32_t &At(std::uint32_t x, std::uint32_t y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint32_t At(std::uint32_t x, std::uint32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// What the image functions throw when data cannot be decoded or is empty.
class bad_image : public std::runtime_error
{
public:
    bad_image() : std::runtime_error("") {}
};

namespace Images
{
// Decodes any format Qt reads (the program's resources are PNG); throws bad_image for undecodable data or an
// image without pixels.
QImage LoadBitmapFromMemory(std::span<const std::byte> data);
// Scales an image, tile by tile when a tile size is given (a tile never bleeds into its neighbour).
QImage ResizeImage(const QImage &image, int tileWidth, int tileHeight, double scale);
RawImage ToRawImage(const QImage &image);
QImage FromRawImage(const RawImage &image);
RawImage LoadRawImage(int tileWidth, int tileHeight, std::span<const std::byte> data, double scale);

// The greyed copy of a disabled button: half the alpha and grey = 0.587 g + 0.299 r + 0.114 b; transparent
// pixels stay as they are.
void MakeDisabled(RawImage &image);
// For screens without per-pixel alpha: coloured pixels are mixed with the button face by their alpha and made
// opaque; transparent ones are masked out (alpha 0).
void BlendWithFace(RawImage &image, std::uint32_t faceBGR);
} // namespace Images

// An image list made from an icon strip.
class CImageListEx
{
public:
    // Fills the list from the PNG resource `resource`: tiles of tileWidth x tileHeight scaled by `scale`, greyed
    // when `disabled`, for a screen of `depth` bits per pixel (the alpha channel survives only at 32). False when
    // the resource is missing or cannot be decoded; the list stays empty.
    bool Create(std::uint16_t resource, int tileWidth, int tileHeight, int initialCount, int depth, bool disabled,
                double scale);
    bool CreateFromData(std::span<const std::byte> png, int tileWidth, int tileHeight, int depth, bool disabled,
                        double scale);

    int GetImageCount() const { return static_cast<int>(m_Images.size()); }
    QSize GetImageSize() const { return m_Size; }
    const QImage &GetImage(int index) const { return m_Images.at(static_cast<std::size_t>(index)); }
    bool IsEmpty() const { return m_Images.empty(); }

private:
    std::vector<QImage> m_Images;
    QSize m_Size;
};
