#include "zikdesk/mainwnd/KeyboardHook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

KeyboardHook::KeyboardHook(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

KeyboardHook::~KeyboardHook()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool KeyboardHook::Filter(QWidget *focus, const QKeyEvent &event)
{
    if (!m_Handler || (focus && m_Handler->IsEditKey(focus, event)))
        return false;
    const int command = m_Handler->HandleKeyEvent(event);
    return command != -1 && event.key() != Qt::Key_Escape;
}

bool KeyboardHook::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // A key event travels up from the focus widget to its parents; only its first delivery is the key.
    QWidget *focus = QApplication::focusWidget();
    const bool first = focus ? watched == focus : watched->isWindowType();
    if (!first)
        return false;
    return Filter(focus, *static_cast<QKeyEvent *>(event));
}
