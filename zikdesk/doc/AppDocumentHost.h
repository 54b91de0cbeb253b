#pragma once

// The document host of the running program: the options come from the application's settings, the recent-file
// list is the settings' own, and the main window is the parent of the document roads' boxes. What the main
// frame's playback and tree do is still the default host's until the main frame provides it.

#include "soundlib/model/MIDIMacros.h"
#include "zikdesk/doc/DocumentHost.h"

class AppSettings;

class AppDocumentHost : public IDocumentHost
{
public:
    AppDocumentHost(AppSettings &settings, const MacroConfiguration &defaultMacros);

    DocumentSettings Settings() const override;
    void SetLoopSongSetting(bool loop) override;
    MacroConfiguration DefaultMacros() const override { return m_DefaultMacros; }
    std::uint8_t DefaultPlugVolumeHandling() const override;
    void SetSongsDirectory(const zik::FilePath &folder) override;
    // Newest first, without duplicates (paths compared without regard to case), at most the settings' limit.
    void AddToRecentFiles(const zik::FilePath &path) override;
    void RemoveFromRecentFiles(const zik::FilePath &path) override;

    void SetMainWindow(QWidget *window) { m_MainWindow = window; }
    bool HasMainFrame() const override { return m_MainWindow != nullptr; }
    QWidget *MainWindow() const override { return m_MainWindow; }

private:
    AppSettings &m_Settings;
    const MacroConfiguration &m_DefaultMacros;
    QWidget *m_MainWindow = nullptr;
};
