/*
 * Ties the input handler to the main window through one owner object that holds the receiver, the
 * handler and the event adapter. Key events enter through the adapter, are translated and reach
 * the handler, whose commands return to the window through the receiver.
 */
#include "zikdesk/keys/MainWindowKeys.h"

#include "zikdesk/framework/WindowMessages.h"
#include "zikdesk/keys/KeyTranslator.h"
#include "zikdesk/mainwnd/MainFrm.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <QObject>

#include <memory>

namespace
{
// Lives as a child of the main window, and so dies with it.
class InputHandlerOwner final : public QObject
{
public:
    InputHandlerOwner(CMainFrame &frame, AppSettings &settings, const ConfigPaths &paths)
        : QObject(&frame), m_Receiver(frame), m_Handler(&m_Receiver, InputHandlerSettings::FromApp(settings, paths)),
          m_Events(m_Handler)
    {
    }
    // A destructor's body runs before its members are destroyed, so the default options already
    // apply while the handler is torn down.
    ~InputHandlerOwner() override { KeyEnvironment::SetOptionsSource(nullptr); }

    // The order of these members matters: the handler is built with the receiver's address and the
    // adapter with the handler, and destruction runs in reverse.
    MessageWindowKeyReceiver m_Receiver;
    InputHandler m_Handler;
    InputHandlerKeyEvents m_Events;
};
} // namespace

InputHandler &AttachInputHandler(CMainFrame &frame, AppSettings &settings, const ConfigPaths &paths)
{
    auto *owner = new InputHandlerOwner(frame, settings, paths);
    frame.SetKeyEventHandler(&owner->m_Events);
    owner->m_Handler.UpdateMainMenuShortcuts(frame.menuBar());
    if (QCoreApplication *app = QCoreApplication::instance())
    {
        InputHandler *handler = &owner->m_Handler;
        // With the owner as context object, Qt drops the connection when the owner dies, so the
        // captured pointer is not used afterwards.
        QObject::connect(app, &QCoreApplication::aboutToQuit, owner, [handler] { handler->SaveKeyBindings(); });
    }
    return owner->m_Handler;
}

int MessageWindowKeyReceiver::OnKeyCommand(CommandID cmd, KeyCombo kc)
{
    Message message;
    message.id = WindowMessage::KeyCommand;
    message.wParam = static_cast<std::uintptr_t>(cmd);
    message.lParam = static_cast<std::intptr_t>(kc.AsUint32());
    return static_cast<int>(m_Window.OnWindowMessage(message));
}

bool InputHandlerKeyEvents::IsEditKey(QWidget *focus, const QKeyEvent &event)
{
    const auto key = KeyTranslator::Translate(event, KeyEnvironment::Layouts());
    return key && m_Handler.IsEditKey(key->virtualKey, focus);
}

void InputHandlerKeyEvents::ResetModifierState()
{
    m_Handler.SetModifierMask(0);
    // A key left in the held table could turn a new press into a repeat: held since 5000 ms and
    // pressed again at 5600, it falls within the 1000 ms gap.
    KeyTranslator::ForgetHeldKeys();
}

int InputHandlerKeyEvents::HandleKeyEvent(const QKeyEvent &event)
{
    // The release half of an auto-repeat pair, and keys without a virtual key, are nobody's command.
    const auto key = KeyTranslator::Translate(event, KeyEnvironment::Layouts());
    if (!key)
        return -1;
    return m_Handler.HandleKeyEvent(kCtxGlobal, InputHandler::SourceKeyboard, key->virtualKey, key->KeyData());
}
