#pragma once

// Every key of the GUI thread goes to the input handler before any widget sees it, so that key commands work
// wherever the focus is. Keys that an edit control with the focus keeps (typing into a dialog's field) pass
// untouched, and so does Escape, which must always reach the focused window; a key that became a command is
// swallowed.

#include <QObject>

class QKeyEvent;
class QWidget;

class IKeyEventHandler
{
public:
    virtual ~IKeyEventHandler() = default;
    // True when `focus` is an edit control that keeps this key.
    virtual bool IsEditKey(QWidget *focus, const QKeyEvent &event) = 0;
    // The key command the event was turned into, or -1 when none matched.
    virtual int HandleKeyEvent(const QKeyEvent &event) = 0;
    // Forgets which modifier keys are down (a menu opened, the window lost the focus).
    virtual void ResetModifierState() {}
};

class KeyboardHook final : public QObject
{
public:
    // A widget other than an editor view that takes the keys bound in its own context first sets this property
    // and accepts the shortcut override of those keys.
    static constexpr const char *ClaimsBoundKeys = "claimsBoundKeys";

    explicit KeyboardHook(QObject *parent = nullptr);
    ~KeyboardHook() override;
    // Null removes the handler; keys then pass untouched.
    void SetHandler(IKeyEventHandler *handler) { m_Handler = handler; }
    // True when the key is swallowed.
    bool Filter(QWidget *focus, const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the focused editor view binds the key in its own context.
    static bool ClaimedByEditor(QWidget *focus, const QKeyEvent &event);

    IKeyEventHandler *m_Handler = nullptr;
};
