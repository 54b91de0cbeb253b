#include "zikdesk/keys/MainWindowKeys.h"

#include "zikdesk/framework/WindowMessages.h"
#include "zikdesk/keys/KeyTranslator.h"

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

int InputHandlerKeyEvents::HandleKeyEvent(const QKeyEvent &event)
{
    // The release half of an auto-repeat pair, and keys without a virtual key, are nobody's command.
    const auto key = KeyTranslator::Translate(event, KeyEnvironment::Layouts());
    if (!key)
        return -1;
    return m_Handler.HandleKeyEvent(kCtxGlobal, InputHandler::SourceKeyboard, key->virtualKey, key->KeyData());
}
