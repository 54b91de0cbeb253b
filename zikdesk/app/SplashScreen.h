#pragma once

// The splash window of the start-up: the logo in a frameless window, scaled for the screen's density, halved and
// centred on the main window. The application removes it at the first idle moment once it has been seen. It stays
// on top of the main window, but never of a question: it steps aside as soon as a dialog or a box of the start-up
// shows, so that the user sees what the program waits for.

#include <QImage>
#include <QWidget>

#include <memory>

class CSplashScreen : public QWidget
{
public:
    // Null when the picture is not valid: there is then no splash, and the start-up goes on.
    static std::unique_ptr<CSplashScreen> Create(const QImage &image, QWidget *centreOn);

    const QImage &Image() const { return m_Image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit CSplashScreen(const QImage &image);

    QImage m_Image;
};
