#pragma once

// A field that captures a key instead of taking typed text: pressing a key shows its modifiers and name, and
// releasing it hands the key to the keyboard page, which binds it. While the field has the focus the program's
// key commands are suspended (so that a bound key reaches the field) and the field is the window MIDI input goes
// to, so that a MIDI controller moved to a non-zero value becomes the key ("MidiCC:" and its number).
//
// A find-only field captures the same way but binds nothing: it is the key the page searches for, and it starts
// empty each time it gets the focus.

#include "zikdesk/views/ViewMessages.h"

#include <QLineEdit>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

class CCustEdit final : public QLineEdit, public IPrivateMessageReceiver
{
public:
    explicit CCustEdit(QWidget *parent = nullptr);
    ~CCustEdit() override;

    // `apply` runs when a captured key is to be bound (key release, controller); a find-only field never calls it.
    // The text changes (textChanged) whenever the captured key does.
    void SetOwner(std::function<void()> apply, bool findOnly);

    void SetKey(std::uint8_t modifiers, std::uint8_t keyCode);
    std::uint8_t Modifiers() const { return m_Modifiers; }
    std::uint8_t KeyCode() const { return m_KeyCode; }
    bool IsFindOnly() const { return m_FindOnly; }
    bool HasCaptureFocus() const { return m_HasFocus; }

    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void LeaveCapture();

    std::function<void()> m_Apply;
    bool m_FindOnly = false;
    bool m_HasFocus = false;
    std::uint8_t m_Modifiers = 0;
    std::uint8_t m_KeyCode = 0;
    std::shared_ptr<void> m_Bypass;
    QPointer<QWidget> m_SavedMidiTarget;
};
