#include "zikdesk/mainwnd/KeyboardHook.h"

#include "zikdesk/keys/KeyTranslator.h"
#include "zikdesk/views/PaneFramework.h"

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMainWindow>
#include <QWidget>

KeyboardHook::KeyboardHook(QObject *parent) : QObject(parent)
{
    m_ReleaseTimer.setSingleShot(true);
    m_ReleaseTimer.setInterval(ReleaseGraceMs);
    connect(&m_ReleaseTimer, &QTimer::timeout, this, [this] { FlushPendingRelease(); });
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

KeyboardHook::~KeyboardHook()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

namespace
{
// A window of its own beside the main window (a dialog, a tool window such as the channel manager) closes on
// Escape: there Escape is that window's, not the Stop command's.
bool ClosesOnEscape(const QWidget *focus)
{
    const QWidget *window = focus ? focus->window() : QApplication::activeWindow();
    // A floating bar of the main window is still the main window's.
    if (!window || qobject_cast<const QMainWindow *>(window) || qobject_cast<const QDockWidget *>(window))
        return false;
    return qobject_cast<const QDialog *>(window) || (window->windowFlags() & Qt::WindowType_Mask) == Qt::Tool;
}
} // namespace

bool KeyboardHook::Filter(QWidget *focus, const QKeyEvent &event)
{
    if (!m_Handler || (focus && m_Handler->IsEditKey(focus, event)))
        return false;
    if (event.key() == Qt::Key_Escape && ClosesOnEscape(focus))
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
    probe.setTimestamp(event.timestamp());
    probe.ignore();
    m_Probing = true;
    QCoreApplication::sendEvent(focus, &probe);
    m_Probing = false;
    return probe.isAccepted();
}

bool KeyboardHook::IsRepeatOfPending(const QKeyEvent &event) const
{
    if (!m_Pending || event.timestamp() != m_Pending->timestamp)
        return false;
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride)
        return false;
    return event.nativeScanCode() != 0 ? event.nativeScanCode() == m_Pending->scanCode : event.key() == m_Pending->key;
}

void KeyboardHook::FlushPendingRelease()
{
    m_ReleaseTimer.stop();
    if (!m_Pending)
        return;
    const PendingRelease pending = *m_Pending;
    m_Pending.reset();
    if (!pending.target)
        return;
    QKeyEvent release(QEvent::KeyRelease, pending.key, pending.modifiers, pending.scanCode, pending.virtualKey,
                      pending.nativeModifiers, pending.text, false);
    release.setTimestamp(pending.timestamp);
    m_Resending = pending.target;
    QCoreApplication::sendEvent(pending.target, &release);
    m_Resending = nullptr;
}

bool KeyboardHook::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // A key event travels up from the focus widget to its parents; only its first delivery is the key.
    QWidget *focus = QApplication::focusWidget();
    if (m_Resending)
    {
        if (watched != m_Resending)
            return false;
        m_Resending = nullptr;
        return HandleKey(qobject_cast<QWidget *>(watched), event);
    }
    const bool first = focus ? watched == focus : watched->isWindowType();
    if (!first)
        return false;
    const auto &key = *static_cast<QKeyEvent *>(event);
    if (m_Pending)
    {
        if (IsRepeatOfPending(key))
        {
            // The pair is the keyboard's repeat: the key never went up.
            if (type == QEvent::KeyPress)
            {
                m_ReleaseTimer.stop();
                m_Pending.reset();
            }
        }
        else
        {
            // Keys keep their order.
            FlushPendingRelease();
        }
    }
    if (type == QEvent::KeyRelease && !key.isAutoRepeat() && key.timestamp() != 0)
    {
        m_Pending = PendingRelease{watched,
                                   key.key(),
                                   key.modifiers(),
                                   key.nativeScanCode(),
                                   key.nativeVirtualKey(),
                                   key.nativeModifiers(),
                                   key.text(),
                                   key.timestamp()};
        m_ReleaseTimer.start();
        event->accept();
        return true;
    }
    return HandleKey(focus, event);
}

bool KeyboardHook::HandleKey(QWidget *focus, QEvent *event)
{
    const QEvent::Type type = event->type();
    const auto &key = *static_cast<QKeyEvent *>(event);
    if (type == QEvent::ShortcutOverride)
    {
        // A bound key comes as a key press, which the lines below turn into its command.
        if (m_Probing || !m_Handler || key.key() == Qt::Key_Escape || (focus && m_Handler->IsEditKey(focus, key)) ||
            !m_Handler->IsBoundKey(key))
            return false;
        event->accept();
        return true;
    }
    // Before anyone translates it: whether a press is the keyboard's repeat depends on the keys held.
    KeyTranslator::NoteKeyEvent(key);
    if (type == QEvent::KeyPress && ClaimedByEditor(focus, key))
        return false;
    return Filter(focus, key);
}
