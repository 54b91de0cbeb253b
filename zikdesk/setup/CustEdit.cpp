/*
 * Runs a key capture that lasts as long as the field has the focus. Focus-in takes an input bypass
 * token and makes the field the MIDI record target; from then on key presses and MIDI controller
 * messages go through SetKey, which stores the pair and shows its name. A key release or a
 * controller message then runs the owner's callback, unless the field is find-only. LeaveCapture
 * undoes the focus-in steps, and m_HasFocus keeps the two paired.
 */
#include "zikdesk/setup/CustEdit.h"

#include "zikdesk/UserInteraction.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyEnvironment.h"
#include "zikdesk/keys/KeyTranslator.h"
#include "zikdesk/views/ViewsHost.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace
{
// Without the program's input handler (a page shown on its own), the modifiers come from the event.
std::uint8_t ModifiersOf(const QKeyEvent &event)
{
    if (const InputHandler *handler = InputHandler::Instance())
        return handler->GetModifierMask();
    std::uint8_t mods = 0;
    const Qt::KeyboardModifiers held = event.modifiers();
    if (held & Qt::ShiftModifier)
        mods |= ModShift;
    if (held & Qt::ControlModifier)
        mods |= ModCtrl;
    if (held & Qt::AltModifier)
        mods |= ModAlt;
    if (held & Qt::MetaModifier)
        mods |= ModWin;
    return mods;
}
} // namespace

CCustEdit::CCustEdit(QWidget *parent) : QLineEdit(parent)
{
    // The text is the captured key's name, never typed or pasted.
    setContextMenuPolicy(Qt::NoContextMenu);
}

CCustEdit::~CCustEdit()
{
    // A field destroyed while it has the focus must still release the bypass and give up the MIDI
    // target; after a normal focus-out this does nothing.
    LeaveCapture();
}

void CCustEdit::SetOwner(std::function<void()> apply, bool findOnly)
{
    m_Apply = std::move(apply);
    m_FindOnly = findOnly;
}

void CCustEdit::SetKey(std::uint8_t modifiers, std::uint8_t keyCode)
{
    m_Modifiers = modifiers;
    m_KeyCode = keyCode;
    setText(keyCode || modifiers ? QString::fromStdU16String(KeyCombo::ToText(keyCode, modifiers)) : QString());
}

bool CCustEdit::event(QEvent *event)
{
    switch (event->type())
    {
    case QEvent::ShortcutOverride:
        // Every key is ours while we capture: no shortcut of the dialog or the program may take it.
        event->accept();
        return true;
    case QEvent::KeyPress:
    {
        // Handled here and not passed to QLineEdit, so Tab is captured too instead of moving the
        // focus. A key without a translation leaves the previous capture in place.
        const auto &key = *static_cast<QKeyEvent *>(event);
        if (const auto translated = KeyTranslator::Translate(key, KeyEnvironment::Layouts()))
            SetKey(ModifiersOf(key), translated->virtualKey);
        event->accept();
        return true;
    }
    case QEvent::KeyRelease:
    {
        const auto &key = *static_cast<QKeyEvent *>(event);
        event->accept();
        // A held key also sends auto-repeat releases; without this test the callback would run
        // repeatedly before the key is let go.
        if (!key.isAutoRepeat() && m_KeyCode != 0 && !m_FindOnly && m_Apply)
            m_Apply();
        return true;
    }
    default:
        return QLineEdit::event(event);
    }
}

void CCustEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // A second focus-in without a leave would save the field itself as the previous MIDI target.
    if (m_HasFocus)
        return;
    m_HasFocus = true;
    // The search key starts afresh each time the field is entered.
    if (m_FindOnly)
        SetKey(0, 0);
    m_Bypass = UserInteraction::EnterInputBypass();
    if (IViewsMainFrame *frame = ViewsHost::MainFrame())
    {
        m_SavedMidiTarget = frame->GetMidiRecordWnd();
        frame->SetMidiRecordWnd(this);
    }
}

void CCustEdit::focusOutEvent(QFocusEvent *event)
{
    LeaveCapture();
    QLineEdit::focusOutEvent(event);
}

void CCustEdit::LeaveCapture()
{
    if (!m_HasFocus)
        return;
    m_HasFocus = false;
    m_Bypass.reset();
    // The target is handed back only if it is still this field, so a window that took it over
    // meanwhile keeps it. The QPointer gives null if the saved window has been destroyed.
    if (IViewsMainFrame *frame = ViewsHost::MainFrame(); frame && frame->GetMidiRecordWnd() == this)
        frame->SetMidiRecordWnd(m_SavedMidiTarget.data());
    m_SavedMidiTarget = nullptr;
}

MsgParam CCustEdit::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam)
{
    if (msg != ViewMsg::MidiMsg || !m_HasFocus)
        return 0;
    // The low byte is the status, then come controller and value: 0x4007B0 gives status 0xB0,
    // controller 7, value 64, and so captures controller 7. The channel, in the low four bits of
    // the status, is ignored.
    const auto message = static_cast<std::uint32_t>(wParam);
    const std::uint8_t status = message & 0xFF;
    const std::uint8_t controller = (message >> 8) & 0x7F;
    const std::uint8_t value = (message >> 16) & 0x7F;
    // A controller let go (back at 0) is no choice.
    if ((status >> 4) != 0xB || value == 0)
        return 1;
    SetKey(ModMidi, controller);
    if (!m_FindOnly && m_Apply)
        m_Apply();
    return 1;
}
