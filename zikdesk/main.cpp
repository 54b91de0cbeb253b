// The program's entry: the Qt application, then the application object's start-up, event loop and exit.
#include "zikdesk/app/CommandLine.h"
#include "zikdesk/app/ExceptionHandler.h"
#include "zikdesk/app/HighDpiPolicy.h"
#include "zikdesk/app/ProgramParts.h"
#include "zikdesk/app/TrackApp.h"
#include "zikdesk/app/ZikApplication.h"
#include "sounddev/PortAudioStreamThread.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

int main(int argc, char **argv)
{
    // Before Qt: the usage text needs no display.
    if (CZIKCommandLineInfo::AsksForHelp(argc, argv))
    {
        std::fputs(CZIKCommandLineInfo::UsageText(), stdout);
        return 0;
    }
    // Qt takes its scaling policy when the application object is made.
    HighDpiPolicy::Apply(argc, argv);
    ZikApplication qtApp(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(CTrackApp::ProductName));
    // The crash handler starts this program again to show a report it could not show itself.
    if (argc == 3 && std::strcmp(argv[1], "--show-crash-report") == 0)
        return ExceptionHandler::ShowReportFromFolder(zik::FilePath::FromNative(argv[2]));
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        ExceptionHandler::SetReportViewer(self.string());
    CTrackApp app(std::make_unique<ProgramParts>());
    // Qt has taken its own options out of argv by now; what is left is ours.
    const bool started = app.InitInstance(argc, argv);
    if (app.HandedOver())
        return 0;
    const int loopResult = started ? app.Run() : 1;
    app.ExitInstance();
    const int result = started ? loopResult : 1;
    // A PortAudio call given up on (its sound server died under it) may still be inside the library, which the
    // process's static destructors would tear down under it: everything is saved by now, so the process ends
    // without them.
    if (!SoundDevice::PaStreamThread::WaitForAbandoned(std::chrono::milliseconds(0)))
    {
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
