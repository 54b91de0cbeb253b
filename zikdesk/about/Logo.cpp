/*
 * Paints the logo in layers, each over the last: sky gradient, glows, slanted lines, then the name
 * over its shadow. Sizes derive from the width and height given, and an empty size yields a null
 * image.
 */
#include "zikdesk/about/Logo.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

QImage QuaviroLogo(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0.0, QColor(12, 24, 64));
    sky.setColorAt(0.55, QColor(24, 70, 140));
    sky.setColorAt(1.0, QColor(8, 30, 60));
    // Covers every pixel, which a new QImage leaves uninitialised.
    painter.fillRect(image.rect(), sky);
    // Light bands give the ripples something to bend.
    for (int i = 0; i < 6; ++i)
    {
        QRadialGradient glow(width * (0.15 + 0.14 * i), height * (0.3 + 0.08 * (i % 3)), height * 0.45);
        glow.setColorAt(0.0, QColor(120, 200, 255, 70));
        glow.setColorAt(1.0, QColor(120, 200, 255, 0));
        painter.fillRect(image.rect(), glow);
    }
    painter.setPen(QPen(QColor(150, 220, 255, 90), 1));
    // The step is at least 2, since height / 12 is 0 below 12 and the loop would never end. At
    // height 132 lines start at 16, 11 apart, each falling 8.
    for (int y = height / 8; y < height; y += std::max(2, height / 12))
        painter.drawLine(0, y, width, y + height / 16);
    QFont font(QStringLiteral("Sans Serif"));
    font.setBold(true);
    // The name fills most of the width of a wide picture and most of the height of a narrow one.
    font.setPixelSize(std::max(8, std::min(height * 2 / 5, width / 5)));
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0, 140));
    painter.drawText(image.rect().translated(2, 2), Qt::AlignCenter, QStringLiteral("Quaviro"));
    painter.setPen(QColor(235, 245, 255));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Quaviro"));
    return image;
}
