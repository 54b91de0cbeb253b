#pragma once

// The parts of the program that only the real program has, on top of what every start-up does: the update check
// and the welcome dialog of the first run. Tests of the start-up use the plain parts, so that they never talk to
// a network or wait on a question.

#include "zikdesk/app/TrackApp.h"

#include <QPointer>

#include <memory>

class CUpdateCheck;
class ProgramExportServices;

class ProgramParts : public AppParts
{
public:
    ProgramParts();
    ~ProgramParts() override;
    // The main frame, with the "Update" page in its setup sheet and the audio export installed.
    std::unique_ptr<QMainWindow> CreateMainFrame() override;
    bool CanCheckForUpdates() const override { return true; }
    void ShowWelcome(QMainWindow &mainWindow) override;
    void StartUpdateCheck() override;
    void CheckForUpdates() override;

private:
    // Made on first use; a child of the main window, so that it stops its worker before the window goes.
    CUpdateCheck *UpdateCheck();
    QPointer<CUpdateCheck> m_UpdateCheck;
    std::unique_ptr<ProgramExportServices> m_ExportServices;
};
