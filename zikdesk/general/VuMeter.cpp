/*
 * Paints a level as a bar of coloured rows and limits how often it is redrawn. SetLevel keeps the
 * newest level apart from the drawn one, and paintEvent reads the drawn one, colouring rows
 * through RowColourIndex and the table from Colours.
 */
#include "zikdesk/general/VuMeter.h"

#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/VuColours.h"
#include "zikdesk/views/ViewsHost.h"

#include <QPainter>

#include <algorithm>

CVuMeter::CVuMeter(QWidget *parent) : QWidget(parent)
{
    // Qt then skips erasing the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumWidth(8);
}

void CVuMeter::SetLevel(std::uint32_t masterLevel, std::uint64_t nowMs, std::uint32_t intervalMs, bool stop)
{
    const int level = static_cast<int>(std::min<std::uint32_t>(masterLevel, 0xFFFF) >> 8);
    if (level == m_Level && !stop)
        return;
    m_Level = level;
    // A clock behind the last drawing counts as due; the unsigned difference would otherwise wrap.
    if (stop || nowMs < m_LastDraw || nowMs - m_LastDraw >= intervalMs)
    {
        m_Drawn = m_Level;
        m_LastDraw = nowMs;
        update();
    }
}

int CVuMeter::RowColourIndex(int d, int height, int level)
{
    if (d % 2 != 0 || height <= 0)
        return -1;
    const int index = std::clamp(32 * d / height, 0, 31);
    // At height 100 and level 128, row 50 is lit with entry 16 and row 52 is dimmed with entry 48.
    return d <= height * level / 256 ? index : index + 32;
}

std::array<std::uint32_t, 64> CVuMeter::Colours() const
{
    if (const CMainFrame *frame = CMainFrame::GetMainFrame())
        return frame->GetVuColours();
    if (const AppSettings *settings = ViewsHost::Settings())
        return BuildVuColourTable(settings->m_Colors[17], settings->m_Colors[18], settings->m_Colors[19]);
    return BuildVuColourTable(0x00FF00, 0x00FFFF, 0x0000FF);
}

void CVuMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const auto colours = Colours();
    const int h = height();
    for (int d = 0; d < h; d += 2)
    {
        const int index = RowColourIndex(d, h, m_Drawn);
        if (index < 0)
            continue;
        // Stored colours keep red in the low byte.
        const std::uint32_t c = colours[static_cast<size_t>(index)];
        painter.setPen(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        painter.drawLine(0, h - 1 - d, width() - 1, h - 1 - d);
    }
}
