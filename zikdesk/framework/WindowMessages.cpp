#include "zikdesk/framework/WindowMessages.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace
{

IMessageWindow *WindowOf(QObject *receiver)
{
    return receiver ? dynamic_cast<IMessageWindow *>(receiver) : nullptr;
}

} // namespace

namespace Messages
{

std::intptr_t Send(QObject *receiver, const Message &message)
{
    IMessageWindow *window = WindowOf(receiver);
    return window ? window->OnWindowMessage(message) : 0;
}

bool Post(QObject *receiver, Message message)
{
    if (!WindowOf(receiver))
        return false;
    // The receiver is the call's context: Qt drops the call when the receiver is destroyed before it runs, and
    // calls queued to one object run in the order they were queued.
    QMetaObject::invokeMethod(
        receiver,
        [receiver, message = std::move(message)] {
            if (IMessageWindow *window = WindowOf(receiver))
                window->OnWindowMessage(message);
        },
        Qt::QueuedConnection);
    return true;
}

std::intptr_t Notify(QObject *receiver, Message message)
{
    if (!receiver)
        return 0;
    if (receiver->thread() == QThread::currentThread())
        return Send(receiver, message);
    Post(receiver, std::move(message));
    return 0;
}

} // namespace Messages
