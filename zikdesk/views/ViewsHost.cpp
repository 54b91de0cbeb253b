#include "zikdesk/views/ViewsHost.h"

#include <QIcon>
#include <QWidget>

QIcon IViewsMainFrame::GetTabIcon(int) const
{
    return {};
}

namespace
{
IViewsMainFrame *g_MainFrame = nullptr;
int g_DpiOverride = 0;
} // namespace

namespace ViewsHost
{

void SetMainFrame(IViewsMainFrame *frame)
{
    g_MainFrame = frame;
}

IViewsMainFrame *MainFrame()
{
    return g_MainFrame;
}

AppSettings *Settings()
{
    return g_MainFrame ? g_MainFrame->GetSettings() : nullptr;
}

void ForgetMidiRecordWnd(const QWidget *wnd)
{
    if (g_MainFrame && wnd && g_MainFrame->GetMidiRecordWnd() == wnd)
        g_MainFrame->SetMidiRecordWnd(nullptr);
}

void SetMidiRecordWnd(QWidget *wnd)
{
    if (g_MainFrame)
        g_MainFrame->SetMidiRecordWnd(wnd);
}

int DpiX(const QWidget *wnd)
{
    if (g_DpiOverride > 0)
        return g_DpiOverride;
    const int dpi = wnd ? wnd->logicalDpiX() : 96;
    return dpi > 0 ? dpi : 96;
}

void SetDpiOverride(int dpi)
{
    g_DpiOverride = dpi;
}

int ScaleFrom96(int value, int dpi)
{
    return static_cast<int>((static_cast<long long>(value) * dpi + 48) / 96);
}

int ScaleTo96(int value, int dpi)
{
    if (dpi <= 0)
        return value;
    return static_cast<int>((static_cast<long long>(value) * 96 + dpi / 2) / dpi);
}

} // namespace ViewsHost
