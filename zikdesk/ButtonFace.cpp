/*
 * Paints a button in two layers, the face with its edges first and the text over it. Both public
 * overloads turn their text into a QString and share one routine, which chooses the look from the
 * paint device's density. The painter's state is not saved, so its pen and font may differ
 * afterwards.
 */
#include "zikdesk/ButtonFace.h"

#include "common/Charset.h"

#include <QApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>

namespace
{

// Rounds the density to a whole multiple of 96, at least 1: 120 dpi gives 1.25 and so 1, which
// keeps the bevel, while 144 dpi gives 1.5 and so 2.
int ScaleOf(const QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    const int dpi = device ? device->logicalDpiX() : 96;
    return std::max(1, static_cast<int>(std::lround(dpi / 96.0)));
}

void DrawFace(QPainter &painter, const QRect &rect, bool pushed, bool disabled, const QString &text, int alignment)
{
    const QPalette palette = QApplication::palette();
    const int s = ScaleOf(painter);
    if (s == 1)
    {
        painter.fillRect(rect, palette.color(QPalette::Button));
        const QColor topLeft = palette.color(pushed ? QPalette::Dark : QPalette::Light);
        const QColor bottomRight = palette.color(pushed ? QPalette::Light : QPalette::Dark);
        painter.setPen(topLeft);
        painter.drawLine(rect.bottomLeft(), rect.topLeft());
        painter.drawLine(rect.topLeft(), rect.topRight());
        // The lines share their end points, so this second pen also decides the top-right and
        // bottom-left corner pixels.
        painter.setPen(bottomRight);
        painter.drawLine(rect.topRight(), rect.bottomRight());
        painter.drawLine(rect.bottomRight(), rect.bottomLeft());
    }
    else
    {
        QStyleOptionButton option;
        option.rect = rect;
        option.palette = palette;
        option.state = QStyle::State_Enabled | (pushed ? QStyle::State_Sunken : QStyle::State_Raised);
        QApplication::style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter);
    }
    if (text.isEmpty())
        return;
    // At scale 1 a face 20 pixels wide leaves 18 for text, starting at offset 1; pushed moves only
    // the left and top edges, leaving 17 from offset 2.
    QRect inner = rect.adjusted(s, s, -s, -s);
    if (pushed)
        inner.adjust(s, s, 0, 0);
    painter.setPen(disabled ? palette.color(QPalette::Disabled, QPalette::ButtonText)
                            : palette.color(QPalette::ButtonText));
    painter.setFont(QApplication::font());
    painter.drawText(inner, alignment | Qt::TextSingleLine, text);
}

} // namespace

void DrawButtonFace(QPainter &painter, const QRect &rect, bool pushed, bool disabled, std::string_view text,
                    int alignment)
{
    DrawFace(painter, rect, pushed, disabled, QString::fromStdU16String(zik::ToWide(zik::Charset::Locale, text)),
             alignment);
}

void DrawButtonFace(QPainter &painter, const QRect &rect, bool pushed, bool disabled, const zik::ustring &text)
{
    DrawFace(painter, rect, pushed, disabled, QString::fromStdU16String(text), Qt::AlignCenter);
}
