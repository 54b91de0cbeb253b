/*
 * Passes events on to Qt and, while the crash handler's switch is on, turns an exception that
 * escapes a handler into a report and an unhandled event.
 */
#include "zikdesk/app/ZikApplication.h"

#include "zikdesk/appsettings/CrashSwitches.h"
#include "zikdesk/app/ExceptionHandler.h"

#include <QEvent>

#include <clocale>

ZikApplication::ZikApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // The QApplication constructor has already set the locale here, so this reset has to follow
    // it.
    KeepNumbersClassic();
}

void ZikApplication::KeepNumbersClassic()
{
    std::setlocale(LC_NUMERIC, "C");
}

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
