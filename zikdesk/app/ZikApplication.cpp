#include "zikdesk/app/ZikApplication.h"

#include "zikdesk/app/CrashSwitches.h"
#include "zikdesk/app/ExceptionHandler.h"

#include <QEvent>

bool ZikApplication::notify(QObject *receiver, QEvent *event)
{
    if (!ExceptionHandler::handleMfcExceptions)
        return QApplication::notify(receiver, event);
    try
    {
        return QApplication::notify(receiver, event);
    } catch (...)
    {
        ExceptionHandler::ReportEscapedException(std::current_exception(), event ? static_cast<int>(event->type()) : 0);
        return false;
    }
}
