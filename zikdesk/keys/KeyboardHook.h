#pragma once

// Feeds every key of the program to the input handler before any widget sees it, as the main window's own
// keyboard hook: an application-wide event filter on key presses, releases and shortcut overrides.
//
// Keys that belong to a focused edit field pass untouched. Any other key is looked up in the global context;
// when a command handled it, the key goes no further, except Escape, which also reaches the focused widget (a
// dialog closes, a drag is cancelled). No shortcut is registered with Qt: every key goes through the key map.

#include <QObject>

class InputHandler;

class KeyboardHook final : public QObject
{
public:
    // Installs itself on the application until it is destroyed.
    explicit KeyboardHook(InputHandler &handler);
    ~KeyboardHook() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    InputHandler &m_Handler;
    // A key event that a widget leaves alone travels on to its parents; it was seen once already.
    const QEvent *m_LastEvent = nullptr;
    const QObject *m_LastReceiver = nullptr;
};
