/*
 * Builds a borderless, topmost picture window and hides it once a dialog-like window appears.
 * Create works out size and position; the constructor makes the widget an event filter on the
 * whole application, so a QApplication must exist first. Hiding does not delete the splash: that
 * is left to the owner of the returned pointer.
 */
#include "zikdesk/app/SplashScreen.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

std::unique_ptr<CSplashScreen> CSplashScreen::Create(const QImage &image, QWidget *centreOn)
{
    if (image.isNull())
        return nullptr;
    std::unique_ptr<CSplashScreen> splash(new CSplashScreen(image));
    const QScreen *screen = centreOn && centreOn->screen() ? centreOn->screen() : QGuiApplication::primaryScreen();
    const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
    // At 96 dpi an 800 by 560 picture becomes 400 by 280, at 144 dpi 600 by 420; multiplying
    // before dividing keeps the fraction of the scale.
    const QSize size(image.width() * dpi / 96 / 2, image.height() * dpi / 96 / 2);
    QRect around = centreOn ? centreOn->frameGeometry() : (screen ? screen->availableGeometry() : QRect(0, 0, 0, 0));
    if (around.isEmpty() && screen)
        around = screen->availableGeometry();
    splash->setGeometry(QRect(around.center() - QPoint(size.width() / 2, size.height() / 2), size));
    return splash;
}

CSplashScreen::CSplashScreen(const QImage &image)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_Image(image)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
}

bool CSplashScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && isVisible() && watched != this && watched->isWidgetType())
    {
        const auto *widget = static_cast<QWidget *>(watched);
        // Child widgets and ordinary non-modal windows, such as the main window, leave the splash
        // up.
        if (widget->isWindow() && (widget->windowType() == Qt::Dialog || widget->windowType() == Qt::Sheet ||
                                   widget->windowModality() != Qt::NonModal))
            hide();
    }
    return QWidget::eventFilter(watched, event);
}

void CSplashScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_Image);
}
