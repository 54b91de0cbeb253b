#pragma once

// Every key of the GUI thread goes to the input handler before any widget sees it, so that key commands work
// wherever the focus is. Keys that an edit control with the focus keeps (typing into a dialog's field) pass
// untouched, and so does Escape, which must always reach the focused window (and in a window of its own, a
// dialog or a tool window, is only that window's: it closes it); a key that became a command is swallowed. A bound key is also kept from Qt's shortcuts and the labels' mnemonics ("&Master" on a page must not
// take the Alt+M of the Channel Manager): its shortcut override is accepted, so that it arrives as a key press.
//
// The X server repeats a held key as a release and a press with one time stamp. Qt marks the pair as auto-repeat
// only when it sees the press already queued behind the release; otherwise a held note would stop and sound again
// at every repeat. So a release that is not marked waits a moment (ReleaseGraceMs): a press of the same key with its
// time stamp makes the two one repeat, anything else, or the end of the wait, lets the release go on.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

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
    // Whether the key, pressed now, would start a command.
    virtual bool IsBoundKey(const QKeyEvent &) { return false; }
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

    // How long an unmarked release waits for the press of its repeat.
    static constexpr int ReleaseGraceMs = 40;
    // Sends a release that is waiting on at once. Tests call it rather than wait.
    void FlushPendingRelease();
    bool HasPendingRelease() const { return m_Pending.has_value(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct PendingRelease
    {
        QPointer<QObject> target;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode = 0, virtualKey = 0, nativeModifiers = 0;
        QString text;
        quint64 timestamp = 0;
    };
    // Whether the event is the pending release's repeat press (or its shortcut override).
    bool IsRepeatOfPending(const QKeyEvent &event) const;
    bool HandleKey(QWidget *focus, QEvent *event);

    // Whether the focused editor view binds the key in its own context.
    bool ClaimedByEditor(QWidget *focus, const QKeyEvent &event);

    IKeyEventHandler *m_Handler = nullptr;
    // While the hook asks an editor about a key, the question is the editor's alone.
    bool m_Probing = false;
    std::optional<PendingRelease> m_Pending;
    QTimer m_ReleaseTimer;
    // The release being sent on: it is the key's own, wherever the focus went meanwhile.
    QObject *m_Resending = nullptr;
};
