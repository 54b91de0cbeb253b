// The program's entry: the Qt application, then the application object's start-up, event loop and exit.
#include "zikdesk/app/TrackApp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(CTrackApp::ProductName));
    CTrackApp app;
    // Qt has taken its own options out of argv by now; what is left is ours.
    const bool started = app.InitInstance(argc, argv);
    const int loopResult = started ? app.Run() : 1;
    app.ExitInstance();
    return started ? loopResult : 1;
}
