#include "zikdesk/views/ViewMessages.h"

#include "zikdesk/mainwnd/PlaybackNotification.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

std::intptr_t IPrivateMessageReceiver::OnWindowMessage(const Message &message)
{
    MsgParam lParam = message.lParam;
    if (message.id == ViewMsg::UpdatePosition)
    {
        if (const auto *record = std::any_cast<PlaybackNotification>(&message.payload))
            lParam = reinterpret_cast<MsgParam>(record);
    }
    return OnPrivateMessage(message.id, static_cast<MsgParam>(message.wParam), lParam);
}

MsgParam SendPrivateMessage(QWidget *target, std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    if (auto *receiver = dynamic_cast<IPrivateMessageReceiver *>(target))
        return receiver->OnPrivateMessage(msg, wParam, lParam);
    // The main frame and other windows of the program.
    return Messages::Send(target, Message{msg, static_cast<std::uintptr_t>(wParam), lParam, {}});
}

bool PostPrivateMessage(QWidget *target, std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    if (!target)
        return false;
    QPointer<QWidget> guard(target);
    QMetaObject::invokeMethod(
        target,
        [guard, msg, wParam, lParam] {
            if (guard)
                SendPrivateMessage(guard.data(), msg, wParam, lParam);
        },
        Qt::QueuedConnection);
    return true;
}

bool PostPrivateMessageWithWindow(QWidget *target, std::uint32_t msg, MsgParam wParam, QWidget *window)
{
    if (!target)
        return false;
    QPointer<QWidget> guard(target), windowGuard(window);
    QMetaObject::invokeMethod(
        target,
        [guard, windowGuard, msg, wParam] {
            if (guard)
                SendPrivateMessage(guard.data(), msg, wParam, WindowParam(windowGuard.data()));
        },
        Qt::QueuedConnection);
    return true;
}
