#pragma once

// The program's Qt application object. Exceptions that escape an event handler arrive here: with the crash
// handler on, each is reported and the event loop goes on; without it they take their normal course (and end
// the program through std::terminate).

#include <QApplication>

class ZikApplication : public QApplication
{
public:
    ZikApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // Qt's start-up set the C library's locale from the environment. Numbers the program reads and writes with
    // strtod, sscanf or printf must not take the desktop's decimal comma, so LC_NUMERIC goes back to "C" for the
    // whole process; every other category keeps the user's choice.
    static void KeepNumbersClassic();
};
