/*
 * Supplies the glyph image and the layout record that pattern painting copies from, fixed for the
 * two built-in fonts or made for a setting. Build chooses between an unscaled built-in record, an
 * integer enlargement of the shared image, and a sheet drawn through the rasterizer from a system
 * font. The last two fill the builder's single custom record and the images it owns, and m_Current
 * points at that record or at a built-in one. A record without an image stands for the shared one,
 * which CurrentImage resolves. If building fails, the large built-in font becomes current.
 */
#include "zikdesk/pattern/PatternFont.h"

#include "zikdesk/PaletteBitmap.h"
#include "zikdesk/pattern/BuiltinPatternImages.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace
{

constexpr std::uint8_t SeparatorPixels[4] = {14, 12, 12, 4};

PatternFont MakeLarge()
{
    PatternFont f;
    // The five element widths plus the 4-pixel separator: 20 + 20 + 24 + 9 + 15 + 4 = 92. Changing
    // an element width means changing this too.
    f.channelWidth = 92;
    f.rowHeight = 13;
    f.blankX = 0, f.blankY = 0;
    f.spaceX = 130, f.spaceY = 8;
    const std::int32_t widths[] = {20, 20, 24, 9, 15};
    std::copy(std::begin(widths), std::end(widths), f.elementWidth);
    f.digitX = 20, f.digitY = 13;
    f.twoDigitX = 30, f.twoDigitY = 13;
    f.letterAMX = 64, f.letterAMY = 26;
    f.letterNZX = 78, f.letterNZY = 26;
    f.noteX = 0, f.noteY = 0;
    f.noteCharWidth[0] = 7, f.noteCharWidth[1] = 5, f.noteCharWidth[2] = 8;
    f.volLetterX = 42, f.volLetterY = 13;
    f.volLetterWidth = 8;
    f.volFirstDigitWidth = 8;
    f.effectLetterShift = -1;
    f.paramFirstDigitWidth = 8;
    f.instrTensShift = -3;
    f.instrHundredsShift = -1;
    f.instrFirstGlyphWidth = 12;
    f.pcVolumePad = 1;
    f.pcEffectOffset = 2;
    f.lastDigitShift = 1;
    f.glyphPitch = 13;
    return f;
}

PatternFont MakeSmall()
{
    PatternFont f;
    f.channelWidth = 70;
    f.rowHeight = 11;
    f.blankX = 92, f.blankY = 0;
    f.spaceX = 130, f.spaceY = 8;
    const std::int32_t widths[] = {16, 14, 18, 7, 11};
    std::copy(std::begin(widths), std::end(widths), f.elementWidth);
    f.digitX = 108, f.digitY = 13;
    f.twoDigitX = 120, f.twoDigitY = 13;
    f.letterAMX = 142, f.letterAMY = 26;
    f.letterNZX = 150, f.letterNZY = 26;
    f.noteX = 92, f.noteY = 0;
    f.noteCharWidth[0] = 5, f.noteCharWidth[1] = 5, f.noteCharWidth[2] = 6;
    f.volLetterX = 132, f.volLetterY = 13;
    f.volLetterWidth = 6;
    f.volFirstDigitWidth = 5;
    f.effectLetterShift = -1;
    f.paramFirstDigitWidth = 6;
    f.instrTensShift = -3;
    f.instrHundredsShift = 1;
    f.instrFirstGlyphWidth = 9;
    f.pcVolumePad = 1;
    f.pcEffectOffset = 2;
    f.lastDigitShift = 1;
    // Larger than the row height of 11, because both fonts lie in one image with the same vertical
    // steps. The digit 5 is at y = 13 + 5 * 13 = 78.
    f.glyphPitch = 13;
    return f;
}

// Every coordinate and width of the record times f; the column width keeps its separator at 4 pixels.
PatternFont Scaled(const PatternFont &base, int f)
{
    PatternFont s = base;
    // A new pixel field of the record has to be added to the calls below, or it keeps its unscaled
    // value from the copy while the image grows.
    auto mul = [f](std::int32_t &v) { v *= f; };
    mul(s.rowHeight), mul(s.blankX), mul(s.blankY), mul(s.spaceX), mul(s.spaceY);
    for (int i = 0; i < PatternFont::NumElements; ++i)
        mul(s.elementWidth[i]), mul(s.trailingBlank[i]);
    mul(s.digitX), mul(s.digitY), mul(s.twoDigitX), mul(s.twoDigitY), mul(s.letterAMX), mul(s.letterAMY);
    mul(s.letterNZX), mul(s.letterNZY), mul(s.noteX), mul(s.noteY);
    for (auto &w : s.noteCharWidth)
        mul(w);
    mul(s.volLetterX), mul(s.volLetterY), mul(s.volLetterWidth), mul(s.volFirstDigitWidth);
    mul(s.effectLetterShift), mul(s.paramFirstDigitWidth), mul(s.instrTensShift), mul(s.instrHundredsShift);
    mul(s.instrFirstGlyphWidth), mul(s.pcVolumePad), mul(s.pcEffectOffset), mul(s.lastDigitShift);
    mul(s.glyphPitch);
    // The separator is taken off before multiplying and put back afterwards: the small font at
    // factor 2 gets (70 - 4) * 2 + 4 = 136, not 140.
    s.channelWidth = (base.channelWidth - 4) * f + 4;
    return s;
}

// Writes the four separator pixels into each of the given rows. Rows outside the image are cut
// off, but a separator that does not fit horizontally as a whole is left out, since the copy would
// run past the row.
void WriteSeparator(GlyphImage &image, std::int32_t x, std::int32_t y0, std::int32_t rows)
{
    if (x < 0 || x + 4 > image.width)
        return;
    for (std::int32_t y = std::max(0, y0); y < std::min(image.height, y0 + rows); ++y)
        std::copy(std::begin(SeparatorPixels), std::end(SeparatorPixels), image.Row(y) + x);
}

} // namespace

std::uint64_t GlyphImage::NextGeneration()
{
    // The first value handed out is 1, so 0 can stand for no image. The counter has no lock and
    // relies on images being made on one thread.
    static std::uint64_t counter = 0;
    return ++counter;
}

const PatternFont &PatternFont::BuiltinLarge()
{
    static const PatternFont font = MakeLarge();
    return font;
}

const PatternFont &PatternFont::BuiltinSmall()
{
    static const PatternFont font = MakeSmall();
    return font;
}

GlyphImage GlyphImageFromResource(std::uint16_t resourceId)
{
    GlyphImage out;
    const auto bitmap = LoadPaletteBitmapResource(resourceId);
    if (!bitmap)
        return out;
    out.width = static_cast<std::int32_t>(bitmap->Width());
    out.height = static_cast<std::int32_t>(bitmap->Height());
    out.pixels.resize(std::size_t(out.width) * out.height);
    // A positive biHeight marks a bitmap stored bottom row first. Output row 0 then comes from the
    // last source row, for 274 rows from row 273.
    const bool bottomUp = bitmap->header.biHeight > 0;
    for (std::int32_t y = 0; y < out.height; ++y)
    {
        const std::uint8_t *src = bitmap->bits + (bottomUp ? out.height - 1 - y : y) * bitmap->RowBytes();
        std::uint8_t *dst = out.Row(y);
        // Two pixels share a byte and the left one is in the high half: 0xE4 gives 14 at an even x
        // and 4 at the odd x after it.
        for (std::int32_t x = 0; x < out.width; ++x)
            dst[x] = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
    }
    return out;
}

const GlyphImage &SharedBuiltinFontImage()
{
    // Runs once, at the first use. The registration has to come before the load that looks the
    // resource up, and an empty result of a failed load is kept as well.
    static const GlyphImage image = []
    {
        RegisterBuiltinPatternImages();
        return GlyphImageFromResource(BuiltinFontResourceId);
    }();
    return image;
}

PatternFontBuilder &PatternFontBuilder::Shared()
{
    static PatternFontBuilder builder;
    return builder;
}

const GlyphImage &PatternFontBuilder::CurrentImage() const
{
    return m_Current->image ? *m_Current->image : SharedBuiltinFontImage();
}

void PatternFontBuilder::Build(const FontSetting &setting, const std::u16string &fontDot, int dpiY)
{
    // The rasterizer has no state and the builder keeps no reference to it, so a temporary one per
    // call is enough.
    QtPatternFontRasterizer rasterizer;
    Build(setting, fontDot, dpiY, rasterizer);
}

void PatternFontBuilder::Build(const FontSetting &setting, const std::u16string &fontDot, int dpiY,
                               IPatternFontRasterizer &rasterizer)
{
    // An empty name counts as the small font. With a name other than these, base stays null and
    // the name is taken as a system font family.
    const PatternFont *base = nullptr;
    if (setting.name.empty() || setting.name == u"@1")
        base = &PatternFont::BuiltinSmall();
    else if (setting.name == u"@2")
        base = &PatternFont::BuiltinLarge();

    // Returns without touching m_MadeFor or the custom record, so that switching back to the
    // custom font later costs no rebuild.
    if (base && setting.size <= 0)
    {
        m_Current = base;
        return;
    }
    // The dot is drawn into system fonts alone; an enlarged built-in font has its dots in the
    // image, so a changed dot text is no reason to rebuild it.
    const bool sameDot = base || fontDot == m_MadeForDot;
    if (setting == m_MadeFor && sameDot)
    {
        // Coming back from an unscaled built-in font to the one made last: use it again rather than keep the
        // built-in one.
        if (m_HasCustom)
            m_Current = &m_Custom;
        return;
    }
    // Stored before the attempt, so a setting that fails is not tried again by the next call with
    // the same values.
    m_MadeFor = setting;
    m_MadeForDot = fontDot;
    // The custom record may still point at these images. Both outcomes below deal with that:
    // success refills the record, failure moves m_Current to a built-in font.
    m_CustomImage.reset();
    m_CustomStrip.reset();
    m_HasCustom = false;

    // Size 1 means factor 2, size 2 factor 3 and so on; from size 10 upwards the factor stays at
    // 11.
    const bool built =
        base ? BuildScaled(*base, std::min(setting.size + 1, 11)) : BuildSystem(setting, fontDot, dpiY, rasterizer);
    if (built)
    {
        m_HasCustom = true;
        m_Current = &m_Custom;
    }
    else
    {
        m_Current = &PatternFont::BuiltinLarge();
    }
}

bool PatternFontBuilder::BuildScaled(const PatternFont &base, int f)
{
    const GlyphImage &shared = SharedBuiltinFontImage();
    if (shared.width <= 0 || shared.height <= 0)
        return false;
    auto image = std::make_unique<GlyphImage>();
    image->width = shared.width * f;
    image->height = shared.height * f;
    image->pixels.resize(std::size_t(image->width) * image->height);
    // Each source pixel becomes a block of f by f equal pixels, so no values arise that the source
    // does not have.
    for (std::int32_t y = 0; y < image->height; ++y)
    {
        const std::uint8_t *src = shared.Row(y / f);
        std::uint8_t *dst = image->Row(y);
        for (std::int32_t x = 0; x < image->width; ++x)
            dst[x] = src[x / f];
    }
    m_Custom = Scaled(base, f);
    // Enlargement widened the separator; it stays 4 pixels so that the column width holds.
    WriteSeparator(*image, m_Custom.blankX + m_Custom.channelWidth - 4, m_Custom.blankY, m_Custom.rowHeight);
    m_CustomImage = std::move(image);
    m_Custom.image = m_CustomImage.get();
    m_Custom.strip = nullptr;
    return true;
}

bool PatternFontBuilder::BuildSystem(const FontSetting &setting, const std::u16string &fontDot, int dpiY,
                                     IPatternFontRasterizer &rasterizer)
{
    QFont font(QString::fromStdU16String(setting.name));
    // The size is in tenths of a point.
    const long long pixels = (static_cast<long long>(setting.size) * dpiY + 360) / 720;
    // Adding 360 rounds to the nearest pixel: size 120 at 96 dpi gives (11520 + 360) / 720 = 16.
    // The clamp turns a zero or negative size into 1 pixel.
    font.setPixelSize(static_cast<int>(std::clamp<long long>(pixels, 1, 512)));
    font.setBold(setting.flags & FontSetting::Bold);
    font.setItalic(setting.flags & FontSetting::Italic);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter, QFont::NoAntialias);

    const QSize cell = rasterizer.CellSize(font);
    // The limit of 256 bounds the memory of the two images, whose sizes grow with u * h. Nothing
    // has been allocated or changed when this fails.
    const std::int32_t u = cell.width(), h = cell.height();
    if (u <= 0 || h <= 0 || u > 256 || h > 256)
        return false;
    // A quarter cell of blank space that follows the instrument and the volume; their element
    // widths include it.
    const std::int32_t w = u / 4;

    PatternFont f;
    // Equals the sum of the widths below plus the separator. With u = 8, w is 2 and the column is
    // 96 + 4 + 4 = 104 pixels wide.
    f.channelWidth = 12 * u + 2 * w + 4;
    f.rowHeight = h;
    // This cell stays background because the letters N to Z, in the same glyph column, start one
    // row lower.
    f.spaceX = 7 * u, f.spaceY = h;
    const std::int32_t widths[] = {3 * u, 3 * u + w, 3 * u + w, u, 2 * u};
    const std::int32_t trailing[] = {0, w, w, 0, 0};
    std::copy(std::begin(widths), std::end(widths), f.elementWidth);
    std::copy(std::begin(trailing), std::end(trailing), f.trailingBlank);
    f.digitX = 3 * u, f.digitY = h;
    f.twoDigitX = 4 * u, f.twoDigitY = h;
    f.letterAMX = 6 * u, f.letterAMY = 2 * h;
    f.letterNZX = 7 * u, f.letterNZY = 2 * h;
    f.noteCharWidth[0] = f.noteCharWidth[1] = f.noteCharWidth[2] = u;
    f.volLetterX = 8 * u, f.volLetterY = h;
    f.volLetterWidth = f.volFirstDigitWidth = f.paramFirstDigitWidth = u;
    f.instrTensShift = -u;
    f.instrFirstGlyphWidth = 2 * u;
    f.glyphPitch = h;

    auto image = std::make_unique<GlyphImage>();
    image->width = (f.channelWidth + 7) / 8 * 8;
    // Row 0 holds the blank cell, and the longest glyph column, the numbers 10 to 29, takes the 20
    // rows after it.
    image->height = 21 * h;
    image->pixels.assign(std::size_t(image->width) * image->height, 15);

    std::vector<IPatternFontRasterizer::Text> texts;
    auto put = [&](std::int32_t x, std::int32_t y, QString text) { texts.push_back({x, y, u, h, std::move(text)}); };
    // Row 0: the blank cell, a dot in every character place that shows a value.
    const QString dot = fontDot.empty() ? QString(u' ') : QString(QChar(fontDot[0]));
    // Bit k stands for character place k of the element, so instrument and volume leave their
    // first place empty. With u = 8 the instrument starts at 24 and has its dots at 32 and 40.
    const std::uint32_t masks[] = {0b111, 0b110, 0b110, 0b001, 0b011};
    std::int32_t start = 0;
    for (int e = 0; e < PatternFont::NumElements; ++e)
    {
        for (int k = 0; k < 3; ++k)
            if (masks[e] & (1u << k))
                put(start + k * u, 0, dot);
        start += widths[e];
    }
    // The order fixes each name's row, index + 1, so F# with index 6 is in row 7. Row 0 of this
    // column serves as the blank note.
    static const char *const noteNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#",  "G-", "G#",
                                            "A-", "A#", "B-", "^^", "==", "PC", "PCs", "~~"};
    for (int i = 0; i < 17; ++i)
    {
        const QString name = QString::fromLatin1(noteNames[i]);
        for (int k = 0; k < name.size(); ++k)
            put(k * u, (i + 1) * h, name.mid(k, 1));
    }
    const QString digits = QStringLiteral("0123456789ABCDEF");
    for (int i = 0; i < 16; ++i)
        put(3 * u, (i + 1) * h, digits.mid(i, 1));
    // The two digits are placed separately, each in its own cell, so that they line up even when
    // the font is not fixed pitch.
    for (int i = 0; i < 20; ++i)
    {
        const QString number = QString::number(10 + i);
        put(4 * u, (i + 1) * h, number.mid(0, 1));
        put(5 * u, (i + 1) * h, number.mid(1, 1));
    }
    // Entry 0 is a space, so the loop starts at 1 and leaves row 1 of this column as background.
    const QString volLetters = QStringLiteral(" vpcdabuhlrgfe:o");
    for (int i = 1; i < 16; ++i)
        put(8 * u, (i + 1) * h, volLetters.mid(i, 1));
    for (int i = 0; i < 13; ++i)
    {
        put(6 * u, (i + 2) * h, QString(QChar(u'A' + i)));
        put(7 * u, (i + 2) * h, QString(QChar(u'N' + i)));
    }
    // The signs continue the letter columns: A is in row 2, M in row 14 and # follows in row 15.
    const char *const signsAM = "#b-+d", *const signsNZ = "?\\:";
    for (int i = 0; signsAM[i]; ++i)
        put(6 * u, (15 + i) * h, QString(QChar::fromLatin1(signsAM[i])));
    for (int i = 0; signsNZ[i]; ++i)
        put(7 * u, (15 + i) * h, QString(QChar::fromLatin1(signsNZ[i])));
    rasterizer.Draw(font, *image, texts);
    // Has to follow Draw, which may rewrite every pixel of the image as ink or background. The
    // glyph columns end at 9 * u, well left of the separator.
    WriteSeparator(*image, f.channelWidth - 4, 0, image->height);

    auto strip = std::make_unique<GlyphImage>();
    // The 32 cells before the space character stay blank so that a character code needs no offset:
    // with u = 8, A (65) is at x = 520.
    strip->width = 128 * u;
    strip->height = h;
    strip->pixels.assign(std::size_t(strip->width) * strip->height, 15);
    std::vector<IPatternFontRasterizer::Text> stripTexts;
    for (char16_t c = 32; c < 128; ++c)
        stripTexts.push_back({c * u, 0, u, h, QString(QChar(c))});
    rasterizer.Draw(font, *strip, stripTexts);

    m_Custom = f;
    m_CustomImage = std::move(image);
    m_CustomStrip = std::move(strip);
    // The record only borrows the images; the unique pointers own them and have to live as long as
    // it is in use.
    m_Custom.image = m_CustomImage.get();
    m_Custom.strip = m_CustomStrip.get();
    return true;
}

QSize QtPatternFontRasterizer::CellSize(const QFont &font)
{
    const QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(QStringLiteral("W")), metrics.height());
}

void QtPatternFontRasterizer::Draw(const QFont &font, GlyphImage &image, const std::vector<Text> &texts)
{
    QImage canvas(image.width, image.height, QImage::Format_RGB32);
    // The image keeps the background its caller filled it with when no canvas can be made.
    if (canvas.isNull())
        return;
    canvas.fill(Qt::white);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (const Text &t : texts)
            painter.drawText(QRect(t.x, t.y, t.w, t.h), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip,
                             t.text);
    }
    for (std::int32_t y = 0; y < image.height; ++y)
    {
        const QRgb *src = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        std::uint8_t *dst = image.Row(y);
        // Any grey left by the font engine is forced to one of the two values: below 128 is ink,
        // the rest background.
        for (std::int32_t x = 0; x < image.width; ++x)
            dst[x] = qGray(src[x]) < 128 ? 0 : 15;
    }
}
