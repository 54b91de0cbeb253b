#pragma once

// What the document windows need of the main window: its settings, the window that gets MIDI input, the effect
// letters of the active song, the channel manager and the status bar's info texts. The main frame installs its
// implementation when it is created; without one (tests, start-up) the windows work without these services.

#include "common/Types.h"
#include "soundlib/model/ModType.h"

class AppSettings;
class CChildFrame;
class IViewDocument;
class QIcon;
class QWidget;

class IViewsMainFrame
{
public:
    virtual AppSettings *GetSettings() = 0;
    virtual QWidget *GetMidiRecordWnd() const = 0;
    virtual void SetMidiRecordWnd(QWidget *wnd) = 0;
    // Whether the main window is the active window; page requests from documents are ignored otherwise.
    virtual bool IsActiveWindow() const { return true; }
    // The key handler shows effect letters of the active song's format.
    virtual void SetEffectLettersForFormat(MODTYPE /*type*/) {}
    // Switches the channel manager (when it exists) to the document, or to none.
    virtual void SetChannelManagerDocument(IViewDocument * /*doc*/) {}
    // A window of the document came forward: the module tree follows it.
    virtual void OnDocumentActivated(IViewDocument & /*doc*/) {}
    // Clears the three info texts of the status bar.
    virtual void ClearInfoTexts() {}
    // The small icon of a page tab (the tab image numbers of the pane table).
    virtual QIcon GetTabIcon(int /*image*/) const;
    // While the frame routes a command, tool tips of commands are not looked up.
    virtual bool IsRoutingCommand() const { return false; }

protected:
    ~IViewsMainFrame() = default;
};

namespace ViewsHost
{
// Installs the main frame's services (null removes them); the object must outlive its use.
void SetMainFrame(IViewsMainFrame *frame);
IViewsMainFrame *MainFrame();
AppSettings *Settings();

// Clears the main window's MIDI input target when it is this window.
void ForgetMidiRecordWnd(const QWidget *wnd);
void SetMidiRecordWnd(QWidget *wnd);

// The horizontal resolution of the window's screen; sizes given at 96 dpi are scaled by it. A test may pin it.
int DpiX(const QWidget *wnd);
void SetDpiOverride(int dpi);

// Scales a length given at 96 dpi to the resolution, and back.
int ScaleFrom96(int value, int dpi);
int ScaleTo96(int value, int dpi);
} // namespace ViewsHost
