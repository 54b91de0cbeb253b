#pragma once

// The pattern font: one 16-colour glyph image in which every glyph the pattern editor draws sits at a known place,
// and a record that says where each glyph column starts and how wide each part of a cell is.
//
// Two fonts are built in (small and large), either can be enlarged by an integer factor, or the font is drawn at
// run time from a system font. Glyph ink is pixel value 0, background 15; the channel separator holds 14, 12, 12, 4.
// `PatternFontBuilder::Build` picks or builds the current font; the views read it on every paint, so it is rebuilt
// before they are invalidated. GUI thread only.

#include "zikdesk/settings/SettingTypes.h"

#include <QFont>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// A glyph image with one 4-bit value per byte, rows top-down: the form painting copies from.
struct GlyphImage
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
    // Different for every image made, so that copies derived from an image can tell it from a later one.
    std::uint64_t generation = NextGeneration();

    static std::uint64_t NextGeneration();

    std::uint8_t At(std::int32_t x, std::int32_t y) const { return pixels[std::size_t(y) * width + x]; }
    std::uint8_t *Row(std::int32_t y) { return pixels.data() + std::size_t(y) * width; }
    const std::uint8_t *Row(std::int32_t y) const { return pixels.data() + std::size_t(y) * width; }
};

struct PatternFont
{
    enum Element
    {
        Note = 0,
        Instrument,
        Volume,
        EffectLetter,
        Parameter,
        NumElements
    };

    const GlyphImage *image = nullptr; // none: the shared built-in image
    const GlyphImage *strip = nullptr; // character strip of a system font: character c at x = c * cell width
    std::int32_t channelWidth = 0;     // including the 4-pixel separator
    std::int32_t rowHeight = 0;
    std::int32_t blankX = 0, blankY = 0; // a whole empty cell with dots where values go, separator at its end
    std::int32_t spaceX = 0, spaceY = 0; // all background: copied for characters without a glyph
    std::int32_t elementWidth[NumElements] = {};
    std::int32_t trailingBlank[NumElements] = {};
    std::int32_t digitX = 0, digitY = 0;         // "0".."9", "A".."F"
    std::int32_t twoDigitX = 0, twoDigitY = 0;   // "10".."29"
    std::int32_t letterAMX = 0, letterAMY = 0;   // "A".."M", then "#", "b", "-", "+", "d"
    std::int32_t letterNZX = 0, letterNZY = 0;   // "N".."Z", then "?", "\", ":"
    std::int32_t noteX = 0, noteY = 0;           // blank note, "C-".."B-", "^^", "==", "PC", "PCs", "~~"
    std::int32_t noteCharWidth[3] = {};          // name, accidental, octave
    std::int32_t volLetterX = 0, volLetterY = 0; // " vpcdabuhlrgfe:o"
    std::int32_t volLetterWidth = 0;
    std::int32_t volFirstDigitWidth = 0;
    std::int32_t effectLetterShift = 0;
    std::int32_t paramFirstDigitWidth = 0;
    std::int32_t instrTensShift = 0;
    std::int32_t instrHundredsShift = 0;
    std::int32_t instrFirstGlyphWidth = 0;
    std::int32_t pcVolumePad = 0;
    std::int32_t pcEffectOffset = 0;
    std::int32_t lastDigitShift = 0;
    std::int32_t glyphPitch = 0;

    static const PatternFont &BuiltinLarge();
    static const PatternFont &BuiltinSmall();
};

// The shared built-in glyph image (176 x 274): the large font in x 0..91, the small one from x 92.
const GlyphImage &SharedBuiltinFontImage();
// A 4-bit bitmap resource unpacked into one value a byte, top row first; empty when it cannot be read.
GlyphImage GlyphImageFromResource(std::uint16_t resourceId);

// The measuring and drawing of system-font glyphs; replaceable so that the layout can be checked with given
// metrics and no installed font.
class IPatternFontRasterizer
{
public:
    virtual ~IPatternFontRasterizer() = default;
    // The extent of "W" in the font: the cell of every character.
    virtual QSize CellSize(const QFont &font) = 0;
    // Draws the text black on white in an image of the given size (4-bit values, top-down), each text centred in
    // its rectangle. Antialiasing is off.
    struct Text
    {
        std::int32_t x, y, w, h;
        QString text;
    };
    virtual void Draw(const QFont &font, GlyphImage &image, const std::vector<Text> &texts) = 0;
};

// Draws with QPainter through a QImage.
class QtPatternFontRasterizer : public IPatternFontRasterizer
{
public:
    QSize CellSize(const QFont &font) override;
    void Draw(const QFont &font, GlyphImage &image, const std::vector<Text> &texts) override;
};

class PatternFontBuilder
{
public:
    // Makes the current font match the setting. `dpiY` is the window's vertical dots per inch; `fontDot` the
    // "FontDot" text whose first character marks empty values of a system font.
    void Build(const FontSetting &setting, const std::u16string &fontDot, int dpiY, IPatternFontRasterizer &rasterizer);
    void Build(const FontSetting &setting, const std::u16string &fontDot, int dpiY);

    const PatternFont &Current() const { return *m_Current; }
    // The glyph image painting copies from: the font's own or the shared built-in one.
    const GlyphImage &CurrentImage() const;

    // The builder the pattern views share.
    static PatternFontBuilder &Shared();

private:
    bool BuildScaled(const PatternFont &base, int factor);
    bool BuildSystem(const FontSetting &setting, const std::u16string &fontDot, int dpiY,
                     IPatternFontRasterizer &rasterizer);

    const PatternFont *m_Current = &PatternFont::BuiltinSmall();
    PatternFont m_Custom;
    std::unique_ptr<GlyphImage> m_CustomImage, m_CustomStrip;
    bool m_HasCustom = false;
    FontSetting m_MadeFor{u"", 120, 0};
    std::u16string m_MadeForDot;
};
