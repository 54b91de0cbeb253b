#include "zikdesk/mainwnd/KeyboardHook.h"

#include "zikdesk/views/PaneFramework.h"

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

bool KeyboardHook::ClaimedByEditor(QWidget *focus, const QKeyEvent &event)
{
    // An editor view takes the keys bound in its own context before the program-wide ones (Alt+P shows the panning
    // envelope in the envelope view and the pattern page elsewhere). It says so as it does to Qt's shortcuts, by
    // accepting the shortcut override of the key.
    // The module trees claim theirs the same way.
    if (!dynamic_cast<CModScrollView *>(focus) && !(focus && focus->property(ClaimsBoundKeys).toBool()))
        return false;
    QKeyEvent probe(QEvent::ShortcutOverride, event.key(), event.modifiers(), event.nativeScanCode(),
                    event.nativeVirtualKey(), event.nativeModifiers(), event.text(), event.isAutoRepeat(),
                    event.count());
    probe.ignore();
    QCoreApplication::sendEvent(focus, &probe);
    return probe.isAccepted();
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
    const auto &key = *static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyPress && ClaimedByEditor(focus, key))
        return false;
    return Filter(focus, key);
}
