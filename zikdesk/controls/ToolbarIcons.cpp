/*
 * Paints the toolbar, pane and tab icons in code and serves them as if they were stored PNG
 * resources. Lists of shapes fix the order of the images; each list is painted into one strip of
 * square tiles, encoded as PNG and registered under its resource number. Strip and Icons then load
 * a strip back through the ordinary image functions, which scale it and grey it on request. Both
 * register first, so callers need no set-up call, but painting text and making pixmaps need a
 * running Qt GUI application.
 */
#include "zikdesk/controls/ToolbarIcons.h"

#include "common/Resources.h"
#include "zikdesk/controls/Images.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <mutex>
#include <vector>

namespace
{
// The coordinates in the drawing functions are written for a 16 x 16 square, so changing this
// number alone would move the tile borders without resizing the drawings.
constexpr int Tile = 16;

// The few colours of the set: dark outlines, paper, and one accent per kind of command.
const QColor Ink(40, 40, 48);
const QColor Paper(250, 250, 245);
const QColor Transport(30, 130, 60);
const QColor Alarm(200, 40, 40);
const QColor Folder(230, 180, 60);
const QColor Blue(50, 90, 170);

// A sheet with its top right corner cut by 3 units. Coordinates ending in .5 are deliberate here
// and below: a pen 1 wide is centred on its path, so it then fills whole pixels instead of
// blurring over two. Like the other helpers it leaves its pen and brush set, and callers choose
// their own before drawing on.
void Page(QPainter &p, QRectF r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(Ink, 1));
    p.setBrush(Paper);
    p.drawPath(path);
}

void Triangle(QPainter &p, QRectF r, bool right, const QColor &colour)
{
    QPolygonF t;
    if (right)
        t << r.topLeft() << QPointF(r.right(), r.center().y()) << r.bottomLeft();
    else
        t << r.topRight() << QPointF(r.left(), r.center().y()) << r.bottomRight();
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(colour);
    p.drawPolygon(t);
}

void Bar(QPainter &p, QRectF r, const QColor &colour)
{
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(colour);
    p.drawRect(r);
}

// The head is two strokes of length 3.5, each 0.6 radians off the shaft. From (8, 7) to (8, 1.5)
// the angle is -pi/2 and the strokes end near (9.98, 4.39) and (6.02, 4.39). atan2 copes with such
// vertical arrows, where a plain quotient would divide by zero.
void Arrow(QPainter &p, QPointF from, QPointF to)
{
    p.setPen(QPen(Blue, 1.6));
    p.drawLine(from, to);
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    const QPointF l = to - QPointF(std::cos(a - 0.6) * 3.5, std::sin(a - 0.6) * 3.5);
    const QPointF r = to - QPointF(std::cos(a + 0.6) * 3.5, std::sin(a + 0.6) * 3.5);
    p.drawLine(to, l);
    p.drawLine(to, r);
}

void Gear(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 110, 120));
    for (int i = 0; i < 8; i++)
    {
        // Each tooth turns from the unrotated state; without save and restore the angles would add
        // up.
        p.save();
        p.translate(8, 8);
        p.rotate(i * 45.0);
        p.drawRect(QRectF(-1.5, -7.5, 3, 4));
        p.restore();
    }
    // The teeth reach inwards to radius 3.5, so the disc of radius 5 has to come after them to
    // cover their inner ends.
    p.drawEllipse(QPointF(8, 8), 5, 5);
    p.setBrush(Paper);
    p.drawEllipse(QPointF(8, 8), 2, 2);
}

void Text(QPainter &p, const char *text, const QColor &colour)
{
    QFont font;
    // A size in pixels keeps the letter fitting the tile whatever the screen's dpi.
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(0, 0, Tile, Tile), Qt::AlignCenter, QString::fromLatin1(text));
}

enum class Shape
{
    // Leaves its tile transparent; it fills unused places in a strip so that the images after it
    // keep their numbers.
    None,
    New, Open, Save, Cut, Copy, Paste, MidiRecord, Stop, Pause, PlayFromStart, Setup, Panic, Play,
    NewPattern, Record, Meters, Macro, Chord, Properties, Expand, Shrink, Overflow, Undo, PlayRow,
    Detail1, Detail2, Detail3, Plugins, Channels, Previous, Next,
    Grid, Wave,
};

// Draws at the origin and relies on StripPng to move and clip the painter to the right tile. Later
// parts of a shape cover earlier ones, so the order of calls within a case matters.
void Draw(QPainter &p, Shape shape)
{
    switch (shape)
    {
    case Shape::None: break;
    case Shape::New: Page(p, QRectF(3.5, 1.5, 9, 13)); break;
    case Shape::Open:
        p.setPen(QPen(Folder.darker(160), 1));
        p.setBrush(Folder.darker(115));
        p.drawRect(QRectF(1.5, 3.5, 6, 3));
        p.setBrush(Folder);
        p.drawRect(QRectF(1.5, 5.5, 13, 8));
        break;
    case Shape::Save:
        Bar(p, QRectF(2.5, 2.5, 11, 11), Blue);
        p.setBrush(Paper);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(5, 3, 6, 4));
        p.drawRect(QRectF(5, 10, 6, 3));
        break;
    case Shape::Cut:
        p.setPen(QPen(Ink, 1.3));
        p.drawLine(QPointF(5, 1.5), QPointF(10, 10));
        p.drawLine(QPointF(11, 1.5), QPointF(6, 10));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Alarm, 1.3));
        p.drawEllipse(QPointF(4.5, 12), 2.3, 2.3);
        p.drawEllipse(QPointF(11.5, 12), 2.3, 2.3);
        break;
    case Shape::Copy:
        Page(p, QRectF(1.5, 1.5, 8, 10));
        Page(p, QRectF(6.5, 4.5, 8, 10));
        break;
    case Shape::Paste:
        Bar(p, QRectF(2.5, 2.5, 10, 12), QColor(160, 110, 60));
        Page(p, QRectF(6.5, 5.5, 8, 9));
        Bar(p, QRectF(5.5, 1.5, 4, 2), QColor(120, 120, 130));
        break;
    case Shape::MidiRecord:
        p.setPen(QPen(Ink, 1.2));
        p.setBrush(Paper);
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        for (const QPointF &pin : {QPointF(4.5, 8), QPointF(11.5, 8), QPointF(5.5, 5), QPointF(10.5, 5), QPointF(8, 4)})
            p.drawEllipse(pin, 1, 1);
        p.setBrush(Alarm);
        p.drawEllipse(QPointF(8, 11), 2, 2);
        break;
    case Shape::Stop: Bar(p, QRectF(3.5, 3.5, 9, 9), Ink); break;
    case Shape::Pause:
        Bar(p, QRectF(3.5, 2.5, 3, 11), Transport);
        Bar(p, QRectF(9.5, 2.5, 3, 11), Transport);
        break;
    case Shape::PlayFromStart:
    case Shape::PlayRow:
        Bar(p, QRectF(2.5, 2.5, 2, 11), Transport);
        Triangle(p, QRectF(6.5, 2.5, 7, 11), true, Transport);
        // Both shapes share the bar and triangle; only this one gets the line underneath.
        if (shape == Shape::PlayRow)
            Bar(p, QRectF(6.5, 14, 7, 1), Ink);
        break;
    case Shape::Setup: Gear(p); break;
    case Shape::Panic:
    {
        QPolygonF octagon;
        for (int i = 0; i < 8; i++)
        {
            // The half step of 22.5 degrees gives the octagon a flat top and sides. Its first
            // corner lies at about (14.28, 10.60).
            const double a = (i * 45.0 + 22.5) * 3.14159265358979 / 180.0;
            octagon << QPointF(8 + 6.8 * std::cos(a), 8 + 6.8 * std::sin(a));
        }
        p.setPen(QPen(Alarm.darker(140), 1));
        p.setBrush(Alarm);
        p.drawPolygon(octagon);
        p.setPen(QPen(Paper, 2));
        p.drawLine(QPointF(8, 4), QPointF(8, 9));
        p.drawPoint(QPointF(8, 12));
        break;
    }
    case Shape::Play: Triangle(p, QRectF(3.5, 2.5, 10, 11), true, Transport); break;
    case Shape::NewPattern:
        Page(p, QRectF(2.5, 1.5, 9, 13));
        p.setPen(QPen(Transport, 2));
        p.drawLine(QPointF(11, 8), QPointF(11, 14));
        p.drawLine(QPointF(8, 11), QPointF(14, 11));
        break;
    case Shape::Record:
        p.setPen(QPen(Alarm.darker(140), 1));
        p.setBrush(Alarm);
        p.drawEllipse(QPointF(8, 8), 5, 5);
        break;
    case Shape::Meters:
        Bar(p, QRectF(2.5, 9.5, 3, 4), Transport);
        Bar(p, QRectF(6.5, 6.5, 3, 7), Transport);
        Bar(p, QRectF(10.5, 2.5, 3, 11), QColor(220, 170, 30));
        break;
    case Shape::Macro: Text(p, "Z", Blue); break;
    case Shape::Chord:
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        // The heads sit at (6, 12.5), (8, 8.5) and (6, 4.5): i % 2 shifts the middle one to the
        // right.
        for (int i = 0; i < 3; i++)
            p.drawEllipse(QPointF(6 + (i % 2) * 2, 12.5 - i * 4), 2.5, 1.8);
        p.setPen(QPen(Ink, 1));
        p.drawLine(QPointF(10.5, 2), QPointF(10.5, 12));
        break;
    case Shape::Properties:
        Page(p, QRectF(2.5, 1.5, 11, 13));
        p.setPen(QPen(Blue, 1));
        for (int y = 5; y <= 11; y += 3)
            p.drawLine(QPointF(5, y + 0.5), QPointF(11, y + 0.5));
        break;
    case Shape::Expand:
        Arrow(p, QPointF(8, 7), QPointF(8, 1.5));
        Arrow(p, QPointF(8, 9), QPointF(8, 14.5));
        break;
    case Shape::Shrink:
        Arrow(p, QPointF(8, 1), QPointF(8, 6.5));
        Arrow(p, QPointF(8, 15), QPointF(8, 9.5));
        break;
    case Shape::Overflow:
        Page(p, QRectF(2.5, 1.5, 9, 9));
        Arrow(p, QPointF(10, 6), QPointF(10, 15));
        break;
    case Shape::Undo:
    {
        QPainterPath path;
        path.moveTo(4, 6);
        path.cubicTo(8, 2, 15, 5, 12, 12);
        p.setPen(QPen(Blue, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(Blue);
        p.drawPolygon(QPolygonF() << QPointF(1.5, 5) << QPointF(7, 2.5) << QPointF(6, 9));
        break;
    }
    case Shape::Detail1:
    case Shape::Detail2:
    case Shape::Detail3:
    {
        // The number of bars tells the three shapes apart; they start at x = 2.5, 6.5 and 10.5.
        const int bars = shape == Shape::Detail1 ? 1 : shape == Shape::Detail2 ? 2 : 3;
        for (int i = 0; i < bars; i++)
            Bar(p, QRectF(2.5 + i * 4, 3.5, 3, 9), QColor(90, 90, 100));
        break;
    }
    case Shape::Plugins:
        Bar(p, QRectF(3.5, 5.5, 9, 6), QColor(120, 120, 130));
        p.setPen(QPen(Ink, 1.5));
        p.drawLine(QPointF(6, 1.5), QPointF(6, 5.5));
        p.drawLine(QPointF(10, 1.5), QPointF(10, 5.5));
        p.drawLine(QPointF(8, 11.5), QPointF(8, 15));
        break;
    case Shape::Channels:
        for (int i = 0; i < 3; i++)
            Bar(p, QRectF(1.5 + i * 5, 2.5, 3, 11), i == 1 ? Blue : QColor(150, 150, 160));
        break;
    case Shape::Previous:
        Triangle(p, QRectF(1.5, 3.5, 6, 9), false, Blue);
        Triangle(p, QRectF(7.5, 3.5, 6, 9), false, Blue);
        break;
    case Shape::Next:
        Triangle(p, QRectF(2.5, 3.5, 6, 9), true, Blue);
        Triangle(p, QRectF(8.5, 3.5, 6, 9), true, Blue);
        break;
    case Shape::Grid:
        Page(p, QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Blue, 1));
        for (int x = 5; x <= 11; x += 3)
            p.drawLine(QPointF(x + 0.5, 2), QPointF(x + 0.5, 14));
        for (int y = 4; y <= 12; y += 2)
            p.drawLine(QPointF(2, y + 0.5), QPointF(14, y + 0.5));
        break;
    case Shape::Wave:
    {
        QPainterPath path;
        path.moveTo(1, 8);
        // A sine wave that dies away: its amplitude falls from 6.65 at x = 1 to 1.75 at x = 15,
        // which keeps it inside the tile. The minus makes the first swing go up, as y grows
        // downwards.
        for (int x = 1; x <= 15; x++)
            path.lineTo(x, 8 - std::sin(x * 0.9) * (7 - x * 0.35));
        p.setPen(QPen(Transport, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        break;
    }
    }
}

std::vector<std::byte> StripPng(const std::vector<Shape> &shapes)
{
    QImage strip(Tile * static_cast<int>(shapes.size()), Tile, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the background must be cleared before painting.
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < shapes.size(); i++)
    {
        painter.save();
        // The clip is given in the moved coordinates, so it has to follow the translation. It
        // stops strokes from spilling into the neighbouring tile, and restore undoes both along
        // with the pen and brush.
        painter.translate(static_cast<double>(i) * Tile, 0);
        painter.setClipRect(QRect(0, 0, Tile, Tile));
        Draw(painter, shapes[i]);
        painter.restore();
    }
    // Painting must be finished before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    strip.save(&buffer, "PNG");
    const auto *data = reinterpret_cast<const std::byte *>(bytes.constData());
    // Copies the bytes out, because the array they lie in ends with this function.
    return {data, data + bytes.size()};
}

std::vector<Shape> MainShapes()
{
    // The position in the list is the image number. Fourteen entries make a strip 224 pixels wide;
    // inserting one in the middle would renumber those behind it.
    return {Shape::New,  Shape::Open,          Shape::Save,  Shape::Cut,   Shape::Copy, Shape::Paste,
            Shape::MidiRecord, Shape::Stop,    Shape::Pause, Shape::PlayFromStart, Shape::Setup, Shape::Panic,
            Shape::Play, Shape::None};
}

// In the order of the tab image numbers: Comments, Patterns, Samples, Instruments, General.
std::vector<Shape> TabShapes()
{
    return {Shape::Properties, Shape::Grid, Shape::Wave, Shape::Chord, Shape::Setup};
}

std::vector<Shape> PaneShapes()
{
    // Starts with blank tiles and places shapes by number, so gaps stay empty. Number 26, for
    // example, starts at x = 416 in the strip. The index is not checked below, so every number
    // must be less than PaneCount.
    std::vector<Shape> shapes(ToolbarIcons::PaneCount, Shape::None);
    const std::pair<int, Shape> placed[] = {
        {0, Shape::NewPattern}, {1, Shape::Stop},        {2, Shape::Play},      {3, Shape::PlayFromStart},
        {4, Shape::Record},     {16, Shape::Meters},     {17, Shape::Macro},    {18, Shape::Chord},
        {19, Shape::Properties}, {20, Shape::Expand},    {21, Shape::Shrink},   {23, Shape::Overflow},
        {24, Shape::Undo},      {26, Shape::PlayRow},    {28, Shape::Detail1},  {29, Shape::Detail2},
        {30, Shape::Detail3},   {31, Shape::Plugins},    {32, Shape::Channels},
        {ToolbarIcons::PanePreviousPattern, Shape::Previous}, {ToolbarIcons::PaneNextPattern, Shape::Next}};
    for (const auto &[index, shape] : placed)
        shapes[static_cast<std::size_t>(index)] = shape;
    return shapes;
}
} // namespace

namespace ToolbarIcons
{
void Register()
{
    // Painting happens once, on first use, even if several threads ask together. The byte vectors
    // are static and so outlive this call. If the work throws, the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        static const std::vector<std::byte> main = StripPng(MainShapes());
        static const std::vector<std::byte> pane = StripPng(PaneShapes());
        static const std::vector<std::byte> tabs = StripPng(TabShapes());
        zik::RegisterModuleResource(zik::ResourceName(MainResource), "PNG", main);
        zik::RegisterModuleResource(zik::ResourceName(PaneResource), "PNG", pane);
        zik::RegisterModuleResource(zik::ResourceName(TabResource), "PNG", tabs);
    });
}

QImage Strip(std::uint16_t resource, double scale, bool disabled)
{
    Register();
    // bad_image is a std::exception too, so a strip that cannot be loaded or decoded comes back as
    // a null image.
    try
    {
        RawImage raw =
            Images::LoadRawImage(Tile, Tile, zik::LoadModuleResource(zik::ResourceName(resource), "PNG"), scale);
        if (disabled)
            Images::MakeDisabled(raw);
        return Images::FromRawImage(raw);
    } catch (const std::exception &)
    {
        return {};
    }
}

std::vector<QIcon> Icons(std::uint16_t resource, double scale)
{
    Register();
    // Two lists come from the same resource, so equal indices show the same icon, plain and
    // greyed. Depth 32 keeps the alpha channel. If either list fails the result is empty, never a
    // set without its disabled half.
    CImageListEx normal, disabled;
    if (!normal.Create(resource, Tile, Tile, 0, 32, false, scale) ||
        !disabled.Create(resource, Tile, Tile, 0, 32, true, scale))
        return {};
    std::vector<QIcon> icons(static_cast<std::size_t>(normal.GetImageCount()));
    // Stops at the shorter list, because GetImage throws for an index outside its list.
    for (int i = 0; i < normal.GetImageCount() && i < disabled.GetImageCount(); i++)
    {
        icons[static_cast<std::size_t>(i)].addPixmap(QPixmap::fromImage(normal.GetImage(i)), QIcon::Normal);
        icons[static_cast<std::size_t>(i)].addPixmap(QPixmap::fromImage(disabled.GetImage(i)), QIcon::Disabled);
    }
    return icons;
}
} // namespace ToolbarIcons
