#pragma once

// The program's Qt application object. Exceptions that escape an event handler arrive here: with the crash
// handler on, each is reported and the event loop goes on; without it they take their normal course (and end
// the program through std::terminate).

#include <QApplication>

class ZikApplication : public QApplication
{
public:
    ZikApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override;
};
