#include "zikdesk/views/ViewMessages.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

MsgParam SendPrivateMessage(QWidget *target, std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    if (auto *receiver = dynamic_cast<IPrivateMessageReceiver *>(target))
        return receiver->OnPrivateMessage(msg, wParam, lParam);
    return 0;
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
