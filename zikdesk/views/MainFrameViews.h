#pragma once

// The main frame's side of the document windows' services: its settings, the window that gets MIDI input, the
// status bar's info texts and whether it is the active window. Installed for as long as it lives.

#include "zikdesk/views/ViewsHost.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <vector>

class CMainFrame;

class MainFrameViewsHost final : public IViewsMainFrame
{
public:
    MainFrameViewsHost(CMainFrame &frame, AppSettings *settings);
    ~MainFrameViewsHost();
    MainFrameViewsHost(const MainFrameViewsHost &) = delete;
    MainFrameViewsHost &operator=(const MainFrameViewsHost &) = delete;

    AppSettings *GetSettings() override { return m_Settings; }
    QWidget *GetMidiRecordWnd() const override { return m_MidiRecordWnd; }
    void SetMidiRecordWnd(QWidget *wnd) override { m_MidiRecordWnd = wnd; }
    bool IsActiveWindow() const override;
    void ClearInfoTexts() override;
    void SetChannelManagerDocument(IViewDocument *doc) override;
    void OnDocumentActivated(IViewDocument &doc) override;
    void SetEffectLettersForFormat(MODTYPE type) override;
    QIcon GetTabIcon(int image) const override;

private:
    CMainFrame &m_Frame;
    AppSettings *m_Settings;
    QPointer<QWidget> m_MidiRecordWnd;
    // Made at the window's scale on first use.
    mutable std::vector<QIcon> m_TabIcons;
};
