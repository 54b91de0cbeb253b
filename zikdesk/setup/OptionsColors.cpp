/*
 * Runs the display page of the setup sheet: it fills its controls from the settings, keeps edited
 * colours and fonts in members and writes them back in OnOK. The preview bitmap is drawn once, in
 * palette indexes, so a later change of colour alters just a colour table. m_SelEntry, set by
 * OnSelectColourEntry, names the row of ColourList that the colour buttons, ChooseColour and the
 * preview work from. A change of colour goes into m_Colours and then through RepaintColours, which
 * recolours the buttons and schedules a paint that ends in PreviewBand. OnKillActive compares the
 * two row spacings and OnOK does not, so the check has to come before the storing.
 */
#include "zikdesk/setup/OptionsColors.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/UserInteraction.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/SongSettingsStore.h"
#include "zikdesk/pattern/PatternPalette.h"
#include "zikdesk/pattern/PatternViewSeams.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/setup/ColourSchemes.h"
#include "zikdesk/setup/PageNumbers.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace
{

// ---- The preview image -----------------------------------------------------------------------------------------

// Palette entries of the preview and what they show (the page fills them from the colour slots).
namespace Ink
{
// The values are indexes into the 16-entry colour table made in MakePreviewBitmap, so a new ink
// must stay below 16. Release and Frame get their base colour there; PreviewPalette sets the rest,
// apart from EditorGround and Release, which it changes just for the entries that show them.
enum : std::uint8_t
{
    EditorGround = 0, // sample and envelope editor background
    Release = 2,      // envelope after its release
    Global = 1,
    Pitch = 3,
    Text = 4,
    Instrument = 5,
    Volume = 6,
    Frame = 7,   // grid, centre line and channel separators: the image's own grey
    RowText = 8, // text of the marked row
    SampleData = 9,
    Ground = 10,    // pattern background
    RowGround = 11, // background of the marked row
    Note = 12,
    Envelope = 13,
    Panning = 14,
    Selection = 15, // sample selection
};
}

// A 3 x 5 pixel font of the few characters the preview shows; each row three bits, the left pixel highest.
struct Glyph
{
    char c;
    // Top row first. The 'A' is 2, 5, 7, 5, 5, in bits 010, 101, 111, 101, 101: a peak, two sides,
    // the bar and two legs.
    std::uint8_t rows[5];
};
constexpr Glyph Glyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
    {'C', {7, 4, 4, 4, 7}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}},
    {'G', {7, 4, 5, 5, 7}}, {'X', {5, 5, 2, 5, 5}}, {'v', {0, 0, 5, 5, 2}}, {'-', {0, 0, 7, 0, 0}},
    {'#', {5, 7, 5, 7, 5}}, {'.', {0, 0, 0, 0, 2}},
};

// Draws palette indexes into an image it does not own, so the image must outlive the canvas. All
// drawing ends in Put, which makes clipping its job alone: the shapes may reach over the edge
// without a check of their own.
class Canvas
{
public:
    explicit Canvas(QImage &image) : m_Image(image) {}
    void Put(int x, int y, std::uint8_t ink)
    {
        // Writing one byte at [x] is right for Format_Indexed8, where a pixel is a byte; another
        // image format would need a different store. Points outside the image are dropped, which
        // keeps the write inside the scan line.
        if (x >= 0 && y >= 0 && x < m_Image.width() && y < m_Image.height())
            m_Image.scanLine(y)[x] = ink;
    }
    void Fill(int x, int y, int w, int h, std::uint8_t ink)
    {
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++)
                Put(i, j, ink);
    }
    void Line(int x0, int y0, int x1, int y1, std::uint8_t ink)
    {
        // One step per pixel along the longer axis leaves no gaps. From (0, 0) to (4, 2) there are
        // 4 steps, and the points after rounding are (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2).
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int s = 0; s <= steps; s++)
        {
            // A line whose ends coincide has 0 steps; without the test t would be 0.0 / 0 and its
            // rounded position meaningless. With it the single point is drawn.
            const double t = steps ? double(s) / steps : 0.0;
            Put(int(std::lround(x0 + (x1 - x0) * t)), int(std::lround(y0 + (y1 - y0) * t)), ink);
        }
    }
    // Characters 4 pixels apart; unknown ones stay blank.
    void Text(int x, int y, const char *text, std::uint8_t ink)
    {
        for (; *text; text++, x += 4)
        {
            for (const Glyph &glyph : Glyphs)
            {
                if (glyph.c != *text)
                    continue;
                // Bit 4 is the left column, so 4 >> col tests 4, 2 and 1 for columns 0 to 2. Clear
                // bits paint nothing, and the background shows between the strokes.
                for (int row = 0; row < 5; row++)
                    for (int col = 0; col < 3; col++)
                        if (glyph.rows[row] & (4 >> col))
                            Put(x + col, y + row, ink);
            }
        }
    }

private:
    QImage &m_Image;
};

// Five pattern rows of a channel and a half; the middle one is the marked row (highlight, active row, selection
// or play cursor, by the entry).
void DrawPatternBand(Canvas &c, int top)
{
    constexpr int W = COptionsColors::BandWidth, H = COptionsColors::BandHeight;
    c.Fill(0, top, W, H, Ink::Ground);
    struct Row
    {
        const char *note, *instr, *volume, *effect;
        std::uint8_t effectInk;
    };
    // Row 1 is the empty one with just an effect, and row 3 has a note without a volume, so the
    // sample text covers both reasons for a field to fall back to the plain text ink. The effect
    // ink is chosen per row by hand; it is not worked out from the effect letter.
    static constexpr Row rows[] = {
        {"C-5", "01", "v64", "A06", Ink::Global}, {"...", "..", "...", "E02", Ink::Pitch},
        {"E-5", "02", "v32", "G10", Ink::Pitch},  {"F-5", "01", "...", "X80", Ink::Panning},
        {"G#5", "03", "v16", "B01", Ink::Global},
    };
    for (int r = 0; r < 5; r++)
    {
        // Rows are 7 pixels high: a 5 pixel glyph with one pixel above and below. With the 2 pixel
        // margin the five rows end at 2 + 35 = 37, inside the 39 of the band.
        const int y = top + 2 + r * 7;
        const bool marked = r == 2;
        if (marked)
            c.Fill(0, y, W, 7, Ink::RowGround);
        const char number[] = {'0', char('0' + r), 0};
        // On the marked row this replaces the ink of each field by RowText, so one palette entry
        // recolours the whole row. That is how PreviewPalette can turn the same pixels into an
        // active row, a selection or a play cursor.
        const auto ink = [&](std::uint8_t own) { return marked ? std::uint8_t(Ink::RowText) : own; };
        const bool empty = rows[r].note[0] == '.';
        c.Text(2, y + 1, number, ink(Ink::Text));
        c.Text(14, y + 1, rows[r].note, ink(empty ? Ink::Text : Ink::Note));
        c.Text(28, y + 1, rows[r].instr, ink(empty ? Ink::Text : Ink::Instrument));
        c.Text(38, y + 1, rows[r].volume, ink(rows[r].volume[0] == '.' ? Ink::Text : Ink::Volume));
        c.Text(52, y + 1, rows[r].effect, ink(rows[r].effectInk));
        c.Text(69, y + 1, r == 1 ? "D#4" : "...", ink(r == 1 ? Ink::Note : Ink::Text));
        c.Text(84, y + 1, r == 1 ? "4" : ".", ink(r == 1 ? Ink::Instrument : Ink::Text));
    }
    // The separators come last so that they run across the fill of the marked row; drawn before
    // the rows they would be cut there.
    for (const int x : {11, 66})
        c.Line(x, top, x, top + H - 1, Ink::Frame);
}

void DrawSampleBand(Canvas &c, int top)
{
    constexpr int W = COptionsColors::BandWidth, H = COptionsColors::BandHeight;
    c.Fill(0, top, W, H, Ink::EditorGround);
    // The selection lies under the centre line and the waveform, so it must be filled before them,
    // or it would hide columns 30 to 55 of both.
    c.Fill(30, top, 26, H, Ink::Selection);
    const int centre = top + H / 2;
    c.Line(0, centre, W - 1, centre, Ink::Frame);
    int lastY = centre;
    for (int x = 2; x < W - 2; x++)
    {
        // The swing shrinks from nearly 15 pixels at the left to about 5 at the right, where the
        // factor nears 0.3. The centre is 19 pixels below the top, so the wave stays between 4 and
        // 34 and does not touch the neighbouring bands.
        const double fade = 1.0 - double(x) / W * 0.7;
        const int y = centre - int(std::lround(15.0 * fade * std::sin(x * 0.45)));
        // Each column is joined to the height of the one before, because a steep part of the sine
        // moves by several pixels per column and single points would leave holes.
        c.Line(x - 1, lastY, x, y, Ink::SampleData);
        lastY = y;
    }
}

void DrawEnvelopeBand(Canvas &c, int top)
{
    constexpr int W = COptionsColors::BandWidth, H = COptionsColors::BandHeight;
    c.Fill(0, top, W, H, Ink::EditorGround);
    for (int x = 0; x < W; x += 8)
        for (int y = top + 1; y < top + H; y += 4)
            c.Put(x, y, Ink::Frame);
    struct Point
    {
        int x, y;
    };
    static constexpr Point points[] = {{2, 35}, {12, 4}, {30, 14}, {50, 14}, {84, 36}};
    // Five points make four segments, hence the bound i + 1. Segment 3, from (50, 14) to (84, 36),
    // is the one in the Release ink; a point added to the table would shift that index.
    for (std::size_t i = 0; i + 1 < std::size(points); i++)
    {
        // The part after the sustain point is the release.
        const std::uint8_t ink = i == 3 ? Ink::Release : Ink::Envelope;
        c.Line(points[i].x, top + points[i].y, points[i + 1].x, top + points[i + 1].y, ink);
    }
    // The 3 x 3 handles are drawn after the segments so that they cover the line ends.
    for (const Point &p : points)
        c.Fill(p.x - 1, top + p.y - 1, 3, 3, Ink::Envelope);
}

QImage MakePreviewBitmap()
{
    // The bands are stacked in the order of ColourListEntry::kind: pattern at 0, sample at 39,
    // envelope at 78. PreviewBand finds a band by kind * BandHeight, so the order here and the
    // kinds in ColourList have to agree.
    QImage image(COptionsColors::BandWidth, 3 * COptionsColors::BandHeight, QImage::Format_Indexed8);
    QList<QRgb> palette(16, qRgb(0, 0, 0));
    palette[Ink::Release] = qRgb(255, 255, 0);
    palette[Ink::Frame] = qRgb(128, 128, 128);
    image.setColorTable(palette);
    image.fill(0);
    Canvas canvas(image);
    DrawPatternBand(canvas, 0);
    DrawSampleBand(canvas, COptionsColors::BandHeight);
    DrawEnvelopeBand(canvas, 2 * COptionsColors::BandHeight);
    return image;
}

// ---- Owner-drawn controls ----------------------------------------------------------------------------------------

// A button that is all colour: sunken while pressed, raised otherwise.
class ColourButton final : public QPushButton
{
public:
    using QPushButton::QPushButton;
    // Stores the colour and asks for a repaint. paintEvent does not draw the label, yet the text
    // given to the constructor still counts: its mnemonic, such as the 1 in "Change &1", gives the
    // button its keyboard shortcut.
    void SetColour(QColor colour)
    {
        m_Colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_Colour);
        qDrawShadePanel(&painter, rect(), palette(), isDown(), 2);
    }

private:
    QColor m_Colour;
};

// The preview: a sunken edge, and the selected band stretched into the rest.
class PreviewWidget final : public QWidget
{
public:
    // Takes a function and not an image, so a paint fetches the band as it is at that moment.
    // Whoever changes a colour or the selected entry needs to call update() and nothing more.
    PreviewWidget(std::function<QImage()> band, QWidget *parent) : QWidget(parent), m_Band(std::move(band)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        qDrawShadePanel(&painter, rect(), palette(), true, 1);
        painter.drawImage(rect().adjusted(1, 1, -1, -1), m_Band());
    }

private:
    std::function<QImage()> m_Band;
};

QString FromWide(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

// The position in this list codes both face and zoom: index = 2 * zoom + (1 for the large face).
// "Built-in (large, x2)" is 2 * 1 + 1 = 3. The constructor uses this to select an entry and OnOK
// to undo it, so the order must not change on its own, and NumBuiltinFonts must match the length.
constexpr const char *BuiltinFonts[] = {"Built-in (small)",     "Built-in (large)",     "Built-in (small, x2)",
                                        "Built-in (large, x2)", "Built-in (small, x3)", "Built-in (large, x3)"};
constexpr int NumBuiltinFonts = 6;

// These two names mark a built-in font in the settings and are not font families. For them
// FontSetting::size holds a zoom from 0 to 2; for other faces it holds tenths of a point.
bool IsBuiltinFace(const zik::ustring &face)
{
    return face == u"@1" || face == u"@2";
}

// Forgets the remembered window layout of every song, in memory and on disk.
void ForgetSongWindows(const zik::FilePath &configFolder)
{
    if (SettingsContainer *store = SongSettingsStore::Current().settings)
    {
        // The paths are copied out before the first Forget, so that entries are not removed from
        // the store while the loop still walks over it.
        std::vector<SettingPath> paths;
        for (const auto &entry : *store)
            paths.push_back(entry.first);
        for (const SettingPath &path : paths)
            store->Forget(path.section, path.key);
    }
    // With no folder the file name would stand alone and be looked up in the current directory, so
    // the disk is left untouched. The error_code form of remove does not throw, and a file that is
    // not there is no error to it.
    if (!configFolder.empty())
    {
        std::error_code ec;
        std::filesystem::remove((configFolder + zik::FilePath(u"SongSettings.ini")).ToStdPath(), ec);
    }
}

} // namespace

// ---- The page ------------------------------------------------------------------------------------------------------

const std::array<COptionsColors::ColourListEntry, 13> &COptionsColors::ColourList()
{
    // The 32 slots, 0 to 31, each occur once, so any colour can be reached from the list. Row
    // positions matter as well as contents: PreviewPalette switches on rows 1, 2, 3, 9 and 10, and
    // a row inserted or moved must be followed there. The first slot of a row must not be -1,
    // since its button is shown in any case.
    static const std::array<ColourListEntry, 13> list{{
        {"Pattern Editor", 0, {0, 1, 9}, {"Background:", "Foreground:", "Highlighted:"}},
        {"Active Row", 0, {2, 3, -1}, {"Background:", "Foreground:", nullptr}},
        {"Pattern Selection", 0, {4, 5, -1}, {"Background:", "Foreground:", nullptr}},
        {"Play Cursor", 0, {7, 8, -1}, {"Background:", "Foreground:", nullptr}},
        {"Note Highlight", 0, {10, 11, 12}, {"Note:", "Instrument:", "Volume:"}},
        {"Effect Highlight", 0, {13, 14, 15}, {"Panning Effects:", "Pitch Effects:", "Global Effects:"}},
        {"Invalid Commands", 0, {24, -1, -1}, {"Invalid Note:", nullptr, nullptr}},
        {"Channel Separator", 0, {22, 21, 20}, {"Highlight:", "Face:", "Shadow:"}},
        {"Next/Prev Pattern", 0, {23, -1, -1}, {"Blend Colour:", nullptr, nullptr}},
        {"Sample Editor", 1, {6, 25, 26}, {"Sample Data:", "Background:", "Selection:"}},
        {"Instrument Editor", 2, {16, 31, 27}, {"Envelopes:", "Envelopes (Release):", "Background:"}},
        {"VU-Meters", 0, {19, 18, 17}, {"Hi:", "Med:", "Lo:"}},
        {"VU-Meters (Plugins)", 0, {30, 29, 28}, {"Hi:", "Med:", "Lo:"}},
    }};
    return list;
}

QString COptionsColors::FontDescription(const FontSetting &font)
{
    // Integer division drops the tenths: a size of 120 gives "12", and 125 gives "12" too.
    return FromWide(font.name) + QStringLiteral(", ") + QString::number(font.size / 10);
}

COptionsColors::COptionsColors(AppSettings &settings, Hooks hooks, QWidget *parent)
    : CSetupPageBase(SetupPage::Display, parent), m_Settings(settings), m_Hooks(std::move(hooks)),
      m_Colours(settings.m_Colors), m_PreviewBitmap(MakePreviewBitmap())
{
    // Lives until the end of the constructor, so the whole setup counts as filling; OnPresetChange
    // does nothing while IsFilling() holds.
    const Filling filling(*this);
    auto *layout = new QVBoxLayout(this);

    // Fonts.
    auto *fonts = new QGroupBox(QStringLiteral("Fonts"), this);
    auto *fontGrid = new QGridLayout(fonts);
    fontGrid->addWidget(new QLabel(QStringLiteral("Pattern Font:"), fonts), 0, 0);
    m_PatternFontList = Named(new QComboBox(fonts), 1202);
    fontGrid->addWidget(m_PatternFontList, 0, 1);
    auto *custom = Named(new QPushButton(QStringLiteral("&Custom..."), fonts), 1009);
    fontGrid->addWidget(custom, 0, 2);
    fontGrid->addWidget(new QLabel(QStringLiteral("Comments Font:"), fonts), 1, 0);
    m_CommentsFontButton = Named(new QPushButton(fonts), 1010);
    fontGrid->addWidget(m_CommentsFontButton, 1, 1, 1, 2);
    m_Sharps = Named(new QRadioButton(QStringLiteral("Show &sharps (C#)"), fonts), 1401);
    m_Flats = Named(new QRadioButton(QStringLiteral("Show &flats (Db)"), fonts), 1402);
    fontGrid->addWidget(m_Sharps, 2, 0);
    fontGrid->addWidget(m_Flats, 2, 1);
    layout->addWidget(fonts);

    // Highlights.
    auto *highlights = new QGroupBox(QStringLiteral("Highlighting"), this);
    auto *hlGrid = new QGridLayout(highlights);
    m_EffectHighlight = Named(new QCheckBox(QStringLiteral("Enable effect &highlighting"), highlights), 1702);
    hlGrid->addWidget(m_EffectHighlight, 0, 0, 1, 2);
    m_PrimaryHighlight = Named(new QCheckBox(QStringLiteral("&Primary highlight"), highlights), 1701);
    m_RowsPerMeasure = Named(new QLineEdit(highlights), 2226);
    hlGrid->addWidget(m_PrimaryHighlight, 1, 0);
    hlGrid->addWidget(m_RowsPerMeasure, 1, 1);
    hlGrid->addWidget(new QLabel(QStringLiteral("Rows per measure (default)"), highlights), 1, 2);
    m_SecondaryHighlight = Named(new QCheckBox(QStringLiteral("S&econdary highlight"), highlights), 1704);
    m_RowsPerBeat = Named(new QLineEdit(highlights), 2227);
    hlGrid->addWidget(m_SecondaryHighlight, 2, 0);
    hlGrid->addWidget(m_RowsPerBeat, 2, 1);
    hlGrid->addWidget(new QLabel(QStringLiteral("Rows per beat (default)"), highlights), 2, 2);
    auto *note = new QLabel(QStringLiteral("Note: Songs' time signatures will override the default highlight values"),
                            highlights);
    note->setWordWrap(true);
    hlGrid->addWidget(note, 3, 0, 1, 3);
    m_RememberWindows = Named(new QCheckBox(QStringLiteral("&Remember window layout of songs"), highlights), 1705);
    auto *clearCache = Named(new QPushButton(QStringLiteral("Clear Song Cac&he"), highlights), 1011);
    hlGrid->addWidget(m_RememberWindows, 4, 0, 1, 2);
    hlGrid->addWidget(clearCache, 4, 2);
    layout->addWidget(highlights);

    // Colours.
    auto *colours = new QGroupBox(QStringLiteral("Colours"), this);
    auto *colourGrid = new QGridLayout(colours);
    auto *listRow = new QHBoxLayout;
    m_ColourList = Named(new QComboBox(colours), 1201);
    m_Spin = Named(new QSpinBox(colours), 1851);
    // The spin box serves as a pair of arrows and not as a number: it rests at 0, a click takes it
    // to 1 or -1, and OnSpin moves the list and sets it back.
    m_Spin->setRange(-1, 1);
    m_Spin->setValue(0);
    m_Spin->setFixedWidth(Scaled(20));
    listRow->addWidget(m_ColourList, 1);
    listRow->addWidget(m_Spin);
    colourGrid->addLayout(listRow, 0, 0, 1, 2);
    for (int i = 0; i < 3; i++)
    {
        m_SlotLabels[i] = Named(new QLabel(colours), 1301 + i);
        // These must be ColourButton objects although the array holds QPushButton pointers,
        // because RepaintColours casts them back without a check.
        auto *button = new ColourButton(QStringLiteral("Change &%1").arg(i + 1), colours);
        m_ColourButtons[i] = Named(button, 1001 + i);
        m_ColourButtons[i]->setFixedSize(Scaled(40), Scaled(20));
        colourGrid->addWidget(m_SlotLabels[i], 1 + i, 0);
        colourGrid->addWidget(m_ColourButtons[i], 1 + i, 1);
    }
    m_Preview = Named(new PreviewWidget([this] { return PreviewBand(); }, colours), 1004);
    // The bands are shown at twice their size at 96 dpi, 176 x 78, plus one pixel of edge on each
    // side. At 144 dpi this gives 266 x 119. The horizontal dpi is used for both sides to keep the
    // proportions.
    m_Preview->setFixedSize(176 * logicalDpiX() / 96 + 2, 78 * logicalDpiX() / 96 + 2);
    colourGrid->addWidget(m_Preview, 0, 2, 4, 1);
    auto *schemeRow = new QHBoxLayout;
    m_Presets = Named(new QComboBox(colours), 1203);
    auto *load = Named(new QPushButton(QStringLiteral("&Load..."), colours), 2387);
    auto *save = Named(new QPushButton(QStringLiteral("S&ave..."), colours), 2388);
    schemeRow->addWidget(m_Presets, 1);
    schemeRow->addWidget(load);
    schemeRow->addWidget(save);
    colourGrid->addLayout(schemeRow, 4, 0, 1, 3);
    layout->addWidget(colours);
    layout->addStretch(1);

    // Filling.
    for (std::size_t row = 0; row < ColourList().size(); row++)
        m_ColourList->addItem(QString::fromUtf8(ColourList()[row].name), int(row));
    m_ColourList->setCurrentIndex(0);
    const std::uint32_t setup = m_Settings.m_PatternSetup.Get();
    m_PrimaryHighlight->setChecked(setup & PatternViewOptions::PrimaryHighlight);
    m_EffectHighlight->setChecked(setup & PatternViewOptions::EffectHighlight);
    m_SecondaryHighlight->setChecked(setup & PatternViewOptions::SecondaryHighlight);
    m_RememberWindows->setChecked(m_Settings.m_RememberSongWindows.Get());
    m_RowsPerMeasure->setText(QString::number(static_cast<std::int32_t>(m_Settings.m_RowSpacing.Get())));
    m_RowsPerBeat->setText(QString::number(static_cast<std::int32_t>(m_Settings.m_RowSpacing2.Get())));
    (m_Settings.m_AccidentalFlats.Get() ? m_Flats : m_Sharps)->setChecked(true);

    m_PatternFont = m_Settings.m_PatternFont.Get();
    // The pattern view draws a font without a face as the small built-in one.
    if (m_PatternFont.name.empty())
        m_PatternFont.name = u"@1";
    for (const char *name : BuiltinFonts)
        m_PatternFontList->addItem(QString::fromUtf8(name));
    if (IsBuiltinFace(m_PatternFont.name))
    {
        // A size the program never wrote is taken as the nearest zoom it has.
        const int zoom = std::clamp(m_PatternFont.size, 0, 2);
        // Large face with size 1 gives 2 * 1 + 1 = 3, "Built-in (large, x2)". A stored size of 7
        // is first brought down to zoom 2.
        m_PatternFontList->setCurrentIndex(2 * zoom + (m_PatternFont.name == u"@2" ? 1 : 0));
    }
    else
    {
        // A screen font becomes a seventh item, at index NumBuiltinFonts. OnOK recognises a custom
        // font by that index alone, so there can be one such item at most.
        m_PatternFontList->addItem(FontDescription(m_PatternFont));
        m_PatternFontList->setCurrentIndex(NumBuiltinFonts);
    }
    m_CommentsFont = m_Settings.m_CommentsFont.Get();
    m_CommentsFontButton->setText(FontDescription(m_CommentsFont));

    // The item data tells the kinds apart: -2 is the prompt, -1 the default scheme, and 0 upwards
    // an index into ColourSchemes::BuiltIn(). OnPresetChange leaves out the prompt by its
    // position, so it has to stay first.
    m_Presets->addItem(QStringLiteral("Choose a Colour Scheme..."), -2);
    m_Presets->addItem(QString::fromUtf8(ColourSchemes::DefaultName), -1);
    const auto &schemes = ColourSchemes::BuiltIn();
    for (std::size_t i = 0; i < schemes.size(); i++)
        m_Presets->addItem(QString::fromStdString(schemes[i].name), int(i));
    m_Presets->setCurrentIndex(0);
    OnSelectColourEntry();

    // What the user does.
    const auto modified = [this] { SetModified(); };
    // The connections follow the filling on purpose: made earlier, they would let the initial
    // values run the handlers and mark an untouched page as modified.
    connect(m_ColourList, &QComboBox::currentIndexChanged, this, [this] { OnSelectColourEntry(); });
    connect(m_Spin, &QSpinBox::valueChanged, this, [this](int p) { OnSpin(p); });
    for (int i = 0; i < 3; i++)
        connect(m_ColourButtons[i], &QPushButton::clicked, this, [this, i] { ChooseColour(i); });
    connect(m_Presets, &QComboBox::currentIndexChanged, this, [this](int index) { OnPresetChange(index); });
    connect(load, &QPushButton::clicked, this, [this] { OnLoadScheme(); });
    connect(save, &QPushButton::clicked, this, [this] { OnSaveScheme(); });
    connect(custom, &QPushButton::clicked, this, [this] { OnChooseCustomFont(); });
    connect(m_CommentsFontButton, &QPushButton::clicked, this, [this] { OnChooseCommentsFont(); });
    connect(clearCache, &QPushButton::clicked, this, [this] { OnClearSongCache(); });
    for (QCheckBox *box : {m_EffectHighlight, m_SecondaryHighlight})
        connect(box, &QCheckBox::toggled, this,
                [this]
                {
                    SetModified();
                    RepaintColours();
                });
    for (QCheckBox *box : {m_PrimaryHighlight, m_RememberWindows})
        connect(box, &QCheckBox::toggled, this, modified);
    for (QRadioButton *radio : {m_Sharps, m_Flats})
        connect(radio, &QRadioButton::toggled, this, modified);
    connect(m_PatternFontList, &QComboBox::currentIndexChanged, this, modified);
    for (QLineEdit *edit : {m_RowsPerMeasure, m_RowsPerBeat})
    {
        // A negative spacing would reach new songs as a huge unsigned one; 0 stands for the default.
        edit->setValidator(new QIntValidator(0, std::numeric_limits<std::int32_t>::max(), edit));
        // textEdited reports typing by the user and not setText, so text set by the program does
        // not count as a change.
        connect(edit, &QLineEdit::textEdited, this, modified);
    }
}

void COptionsColors::OnSelectColourEntry()
{
    // A combo box without a selection reports -1; the clamp turns that into row 0, so m_SelEntry
    // can index ColourList without a further check.
    m_SelEntry = std::clamp(m_ColourList->currentIndex(), 0, int(ColourList().size()) - 1);
    const ColourListEntry &entry = ColourList()[std::size_t(m_SelEntry)];
    for (int i = 0; i < 3; i++)
    {
        const bool shown = entry.colourSlots[i] >= 0;
        m_SlotLabels[i]->setText(shown ? QString::fromUtf8(entry.labels[i]) : QString());
        // The first button always shows; every entry has a first slot.
        m_SlotLabels[i]->setVisible(shown || i == 0);
        m_ColourButtons[i]->setVisible(shown || i == 0);
    }
    RepaintColours();
}

void COptionsColors::OnSpin(int position)
{
    if (position == 0)
        return;
    // The up arrow gives 1 and moves towards the top of the list: from row 4 to row 3. At either
    // end the target falls outside the list and the selection stays.
    const int target = m_ColourList->currentIndex() - position;
    if (target >= 0 && target < m_ColourList->count())
        m_ColourList->setCurrentIndex(target);
    OnSelectColourEntry();
    // The value must return to 0, or a second click in the same direction would find the box at
    // the end of its range and send no signal. Blocking the signals keeps the reset from calling
    // this method again.
    const QSignalBlocker blocker(m_Spin);
    m_Spin->setValue(0);
}

void COptionsColors::ChooseColour(int button)
{
    const int slot = ColourList()[std::size_t(m_SelEntry)].colourSlots[std::size_t(button)];
    if (slot < 0)
        return;
    QColorDialog dialog(ColorFromStored(m_Colours[std::size_t(slot)]), this);
    // Ours, so that the 16 custom colours are the ones every chooser of the page shares.
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    // The object is held until the method returns, so it spans the whole run of the modal dialog.
    const auto bypass = UserInteraction::EnterInputBypass();
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QColor chosen = dialog.selectedColor();
    // Packs red into the lowest byte, then green, then blue, which is the reverse of QRgb. Red
    // 255, green 128, blue 0 becomes 0x0080FF, or 33023. The channels must stay in this order to
    // match the other values in m_Colours.
    m_Colours[std::size_t(slot)] = static_cast<std::uint32_t>(chosen.red()) |
                                   static_cast<std::uint32_t>(chosen.green()) << 8 |
                                   static_cast<std::uint32_t>(chosen.blue()) << 16;
    SetModified();
    RepaintColours();
}

void COptionsColors::OnPresetChange(int index)
{
    // Index 0 is the prompt and -1 means no selection; neither may touch the colours.
    if (IsFilling() || index <= 0)
        return;
    // A valid scheme index replaces the working colours by that scheme; the -1 of the default
    // entry fails the test and takes the program's default colours.
    const int scheme = m_Presets->itemData(index).toInt();
    const auto &schemes = ColourSchemes::BuiltIn();
    if (scheme >= 0 && std::size_t(scheme) < schemes.size())
        m_Colours = ColourSchemes::Apply(schemes[std::size_t(scheme)]);
    else
        AppSettings::DefaultColourScheme(m_Colours);
    SetModified();
    RepaintColours();
}

void COptionsColors::OnLoadScheme()
{
    FileDialogBuilder dialog;
    dialog.Load()
        .DefaultExtension(u"zikcolor")
        .ExtensionFilter(u"Quaviro Color Schemes|*.zikcolor||")
        .WorkingDirectory(m_Hooks.configFolder.ToWide());
    if (!dialog.Show(this))
        return;
    const zik::ustring name = dialog.GetFirstFile();
    // The file is read against the current colours and the result is kept apart in `loaded`.
    // m_Colours is assigned at the very end, so cancelling the dialog or a file without usable
    // entries leaves the page as it was, modified flag included.
    const ColourSchemes::LoadedFile loaded = ColourSchemes::LoadFile(zik::FilePath(name), m_Colours);
    zik::ustring problems;
    for (const zik::ustring &problem : loaded.problems)
        problems += u"\n" + problem;
    if (loaded.entries == 0)
    {
        MessageReport::Warning(u"The colour scheme \"" + name + u"\" was not loaded; no colour was changed." +
                               problems);
        return;
    }
    // Problems alone do not stop the load: with at least one entry read, the user is warned and
    // the colours are taken all the same.
    if (!problems.empty())
        MessageReport::Warning(u"Some entries of the colour scheme \"" + name +
                               u"\" could not be read; their colours were left as they were." + problems);
    m_Colours = loaded.colors;
    SetModified();
    RepaintColours();
}

void COptionsColors::OnSaveScheme()
{
    FileDialogBuilder dialog;
    dialog.Save()
        .DefaultExtension(u"zikcolor")
        .ExtensionFilter(u"Quaviro Color Schemes|*.zikcolor||")
        .WorkingDirectory(m_Hooks.configFolder.ToWide());
    if (!dialog.Show(this))
        return;
    std::string error;
    // Writes the working colours, so edits not yet confirmed with OK are in the file. The page is
    // not marked as modified, because saving changes none of its choices.
    if (!ColourSchemes::SaveFile(zik::FilePath(dialog.GetFirstFile()), m_Colours, error))
        MessageReport::Error(u"Unable to save the colour scheme \"" + dialog.GetFirstFile() + u"\": " +
                                 QString::fromStdString(error).toStdU16String(),
                             this);
}

bool COptionsColors::ChooseFont(FontSetting &font, bool customPatternFont)
{
    QFont start;
    // A built-in name is not a family the dialog could find, so in that case the dialog starts
    // from the default family.
    if (!(customPatternFont && IsBuiltinFace(font.name)))
        start.setFamily(FromWide(font.name));
    // For the pattern font a size below 10 is a zoom and not tenths of a point. A zoom of 1 would
    // open the dialog at 0.1 points, so 120, that is 12 points, is used to begin with.
    const int size = customPatternFont && font.size < 10 ? 120 : font.size;
    if (size > 0)
        start.setPointSizeF(size / 10.0);
    start.setWeight((font.flags & FontSetting::Bold) ? QFont::Bold : QFont::Normal);
    start.setItalic((font.flags & FontSetting::Italic) != 0);
    QFontDialog dialog(start, this);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    const auto bypass = UserInteraction::EnterInputBypass();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QFont chosen = dialog.selectedFont();
    // `font` is written from here on, after the dialog was accepted; a cancelled dialog leaves the
    // caller's value alone.
    font.name = chosen.family().toStdU16String();
    // Back to tenths of a point, rounded: 10.5 points are stored as 105.
    font.size = static_cast<std::int32_t>(std::lround(chosen.pointSizeF() * 10.0));
    // The flags are built anew from these two properties, and a weight other than exactly
    // QFont::Bold is stored as not bold.
    font.flags = (chosen.weight() == QFont::Bold ? FontSetting::Bold : 0) | (chosen.italic() ? FontSetting::Italic : 0);
    return true;
}

void COptionsColors::OnChooseCustomFont()
{
    FontSetting font = m_PatternFont;
    if (!ChooseFont(font, true))
        return;
    m_PatternFont = font;
    // An earlier custom font is removed first, so that the new one lands at index NumBuiltinFonts
    // again, the place OnOK looks for it.
    while (m_PatternFontList->count() > NumBuiltinFonts)
        m_PatternFontList->removeItem(NumBuiltinFonts);
    m_PatternFontList->addItem(FontDescription(m_PatternFont));
    m_PatternFontList->setCurrentIndex(NumBuiltinFonts);
    SetModified();
}

void COptionsColors::OnChooseCommentsFont()
{
    FontSetting font = m_CommentsFont;
    if (!ChooseFont(font, false))
        return;
    m_CommentsFont = font;
    m_CommentsFontButton->setText(FontDescription(m_CommentsFont));
    SetModified();
}

void COptionsColors::OnClearSongCache()
{
    // Acts at once and does not wait for OK, so cancelling the sheet does not bring the layouts
    // back. For the same reason the page is not marked as modified.
    ForgetSongWindows(m_Hooks.configFolder);
}

void COptionsColors::RepaintColours()
{
    const ColourListEntry &entry = ColourList()[std::size_t(m_SelEntry)];
    for (int i = 0; i < 3; i++)
    {
        // Entries with fewer than three slots skip the unused buttons, which OnSelectColourEntry
        // has hidden; a slot of -1 would otherwise index far outside the array.
        if (entry.colourSlots[i] >= 0)
            static_cast<ColourButton *>(m_ColourButtons[i])
                ->SetColour(ColorFromStored(m_Colours[std::size_t(entry.colourSlots[i])]));
    }
    m_Preview->update();
}

QList<QRgb> COptionsColors::PreviewPalette() const
{
    // Starts from the bitmap's own table, so inks not set below keep their base colour: Frame
    // stays grey, and EditorGround stays black except for the two editor entries.
    QList<QRgb> p = m_PreviewBitmap.colorTable();
    const auto slot = [this](std::size_t s) { return ColorFromStored(m_Colours[s]); };
    const bool e = m_EffectHighlight->isChecked();
    const int kind = ColourList()[std::size_t(m_SelEntry)].kind;
    // With effect highlighting off, notes, instruments, volumes and effects fall back to slot 1,
    // the pattern foreground, so the check box shows its result in the preview before OK.
    p[Ink::Global] = slot(e ? 15 : 1);
    p[Ink::Pitch] = slot(e ? 14 : 1);
    p[Ink::Instrument] = slot(e ? 11 : 1);
    p[Ink::Volume] = slot(e ? 12 : 1);
    p[Ink::Note] = slot(e ? 10 : 1);
    p[Ink::Panning] = slot(e ? 13 : 1);
    p[Ink::Text] = slot(1);
    p[Ink::RowText] = slot(1);
    p[Ink::SampleData] = slot(6);
    p[Ink::Ground] = slot(0);
    // By default the marked row shows the "Highlighted" colour of the pattern editor. The entries
    // for active row, selection and play cursor override it in the switch, which must therefore
    // come after these lines.
    p[Ink::RowGround] = slot(9);
    p[Ink::Envelope] = slot(16);
    p[Ink::Selection] = kind != 0 ? qRgb(255, 255, 255) : slot(0);
    // The case numbers are rows of ColourList: 1 active row, 2 pattern selection, 3 play cursor, 9
    // sample editor, 10 instrument editor.
    switch (m_SelEntry)
    {
    case 1:
        p[Ink::RowText] = slot(3);
        p[Ink::RowGround] = slot(2);
        break;
    case 2:
        for (const std::uint8_t ink : {Ink::Instrument, Ink::Volume, Ink::RowText, Ink::Note})
            p[ink] = slot(5);
        p[Ink::RowGround] = slot(4);
        break;
    case 3:
        p[Ink::RowText] = slot(8);
        p[Ink::RowGround] = slot(7);
        break;
    case 9:
        p[Ink::EditorGround] = slot(25);
        p[Ink::Selection] = slot(26);
        break;
    case 10:
        p[Ink::EditorGround] = slot(27);
        p[Ink::Release] = slot(31);
        break;
    default:
        break;
    }
    return p;
}

QImage COptionsColors::PreviewBand() const
{
    const int kind = ColourList()[std::size_t(m_SelEntry)].kind;
    QImage band = m_PreviewBitmap.copy(0, kind * BandHeight, BandWidth, BandHeight);
    band.setColorTable(PreviewPalette());
    return band;
}

bool COptionsColors::OnKillActive()
{
    const auto measure = PageNumbers::LeadingSigned(m_RowsPerMeasure->text());
    const auto beat = PageNumbers::LeadingSigned(m_RowsPerBeat->text());
    // Equal values pass. 16 rows per measure with 4 per beat are accepted; 4 with 16 bring the
    // warning, put the focus on the measure field and return false.
    if (measure < beat)
    {
        MessageReport::WarningWithCaption(
            u"Error: Primary highlight must be greater than or equal secondary highlight.", {}, this);
        m_RowsPerMeasure->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

void COptionsColors::OnOK()
{
    std::uint32_t setup = m_Settings.m_PatternSetup.Get();
    // Clears just the three bits shown on this page and then sets them from the boxes, because the
    // same setting holds other pattern view options that must survive.
    setup &= ~std::uint32_t(PatternViewOptions::PrimaryHighlight | PatternViewOptions::EffectHighlight |
                            PatternViewOptions::SecondaryHighlight);
    if (m_PrimaryHighlight->isChecked())
        setup |= PatternViewOptions::PrimaryHighlight;
    if (m_EffectHighlight->isChecked())
        setup |= PatternViewOptions::EffectHighlight;
    if (m_SecondaryHighlight->isChecked())
        setup |= PatternViewOptions::SecondaryHighlight;
    m_Settings.m_PatternSetup = setup;
    m_Settings.m_RememberSongWindows = m_RememberWindows->isChecked();
    m_Settings.m_AccidentalFlats = m_Flats->isChecked();

    const int entry = m_PatternFontList->currentIndex();
    FontSetting font = m_PatternFont;
    // For a built-in entry the name and size are derived from the index: 3 is odd, hence the large
    // face "@2", and 3 / 2 gives zoom 1. At index NumBuiltinFonts the chosen screen font is stored
    // unchanged.
    if (entry != NumBuiltinFonts)
    {
        font.name = (entry % 2) ? u"@2" : u"@1";
        font.size = std::max(entry, 0) / 2;
    }
    m_Settings.m_PatternFont = font;
    m_Settings.m_CommentsFont = m_CommentsFont;

    constexpr auto low = 0, high = std::numeric_limits<std::int32_t>::max();
    // Zero as the lower bound matters because the setting is unsigned: a negative number cast to
    // it would become a huge spacing.
    m_Settings.m_RowSpacing = static_cast<std::uint32_t>(PageNumbers::Clamped(m_RowsPerMeasure->text(), low, high));
    m_Settings.m_RowSpacing2 = static_cast<std::uint32_t>(PageNumbers::Clamped(m_RowsPerBeat->text(), low, high));

    m_Settings.m_Colors = m_Colours;
    // The colours are stored before the hook runs, since it redraws from the settings. The hook
    // may be left unset, and calling an empty std::function would throw.
    if (m_Hooks.coloursApplied)
        m_Hooks.coloursApplied();
    // The note name table is shared by the whole program, so it is switched here, after the new
    // choice of sharps or flats was stored.
    CSoundFile::SetNoteNames(m_Settings.m_AccidentalFlats.Get() ? &CSoundFile::NoteNamesFlat()
                                                                : &CSoundFile::NoteNamesSharp());
    SetModified(false);
}
