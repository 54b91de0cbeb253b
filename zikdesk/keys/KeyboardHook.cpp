/*
 * Takes each key event through fixed steps: skip one already seen, translate it, leave edit keys
 * alone, then claim a shortcut override or run the command. Qt sends ShortcutOverride ahead of the
 * KeyPress of the same key, and accepting it makes that press arrive as an ordinary key event,
 * which then comes through here again.
 */
#include "zikdesk/keys/KeyboardHook.h"

#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyTranslator.h"
#include "zikdesk/keys/VirtualKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace
{
bool IsAncestorOf(const QObject *ancestor, const QObject *object)
{
    // The walk starts at the parent, so an object does not count as its own ancestor.
    for (const QObject *o = object ? object->parent() : nullptr; o; o = o->parent())
    {
        if (o == ancestor)
            return true;
    }
    return false;
}
} // namespace

KeyboardHook::KeyboardHook(InputHandler &handler) : m_Handler(handler)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

KeyboardHook::~KeyboardHook()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool KeyboardHook::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // Windows hand key events on to their focus widget; the widget's delivery is the one that counts.
    if (!watched->isWidgetType())
        return false;
    // Qt offers an ignored key event to the parent widget as the same object. The address alone
    // would not settle it, since a later event can occupy the same memory, so the receiver must
    // also be an ancestor.
    if (event == m_LastEvent && IsAncestorOf(watched, m_LastReceiver))
        return false;
    m_LastEvent = event;
    m_LastReceiver = watched;

    auto &keyEvent = static_cast<QKeyEvent &>(*event);
    const auto key = KeyTranslator::Translate(keyEvent, KeyEnvironment::Layouts());
    if (!key)
        return false;
    const QWidget *focus = QApplication::focusWidget();
    if (!focus)
        focus = static_cast<QWidget *>(watched);
    if (m_Handler.IsEditKey(key->virtualKey, focus))
        return false;

    if (type == QEvent::ShortcutOverride)
    {
        // A key that starts one of our commands is ours before any shortcut of a widget's.
        if (!m_Handler.Lookup(KeyCombo(kCtxGlobal, m_Handler.GetModifierMask(), key->virtualKey, key->event)).empty())
            event->accept();
        // No command runs on the override; it starts with the KeyPress.
        return false;
    }

    const CommandID handled =
        m_Handler.HandleKeyEvent(kCtxGlobal, InputHandler::SourceKeyboard, key->virtualKey, key->KeyData());
    if (handled == kcNull || key->virtualKey == VirtualKeys::Escape)
        return false;
    event->accept();
    return true;
}
