/*
 * Steps a ripple through two height fields and renders the picture through it into m_Output, which
 * paintEvent shows by way of m_OutputImage, an image laid over the same memory. A mouse move adds
 * height to one field and sets m_Active; Animate then swaps the fields, computes new heights,
 * displaces and shades the pixels and asks for a repaint. Once a step finds no slope in the rows
 * it renders, m_Active stays false and later calls return at once until the next accepted move.
 */
#include "zikdesk/about/RippleBitmap.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>

namespace
{

std::uint32_t MillisecondsNow()
{
    using namespace std::chrono;
    // The cast wraps after about 49.7 days; callers only subtract two readings as unsigned values,
    // which stays right across the wrap.
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

CRippleBitmap::CRippleBitmap(const QImage &logo, QWidget *parent) : QWidget(parent), m_Clock(MillisecondsNow)
{
    const QImage source = logo.isNull() ? QImage() : logo.convertToFormat(QImage::Format_RGB32);
    if (!source.isNull())
    {
        m_Width = source.width();
        m_Height = source.height();
    }
    const std::size_t cells = static_cast<std::size_t>(m_Width) * static_cast<std::size_t>(m_Height);
    m_Source.assign(cells, 0xFF000000u);
    for (int y = 0; !source.isNull() && y < m_Height; ++y)
    {
        const auto *line = reinterpret_cast<const std::uint32_t *>(source.constScanLine(y));
        std::copy(line, line + m_Width, m_Source.begin() + static_cast<std::ptrdiff_t>(y) * m_Width);
    }
    m_Output.assign(cells, 0);
    // The animation renders the rows in between and blends into the row above them, so the first and last rows
    // come from the picture once.
    std::copy(m_Source.begin(), m_Source.begin() + m_Width, m_Output.begin());
    std::copy(m_Source.end() - m_Width, m_Source.end(), m_Output.end() - m_Width);
    // QImage does not copy this buffer, so m_Output must never be resized or reassigned while the
    // image is in use; writes to it show at the next paint.
    m_OutputImage = QImage(reinterpret_cast<const uchar *>(m_Output.data()), m_Width, m_Height, m_Width * 4,
                           QImage::Format_RGB32);
    m_Heights0.assign(cells, 0);
    m_Heights1.assign(cells, 0);
    setMouseTracking(true);
    // Qt skips erasing the background, which is fine because paintEvent covers the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CRippleBitmap::~CRippleBitmap()
{
    ShowCursor();
}

bool CRippleBitmap::Animate()
{
    if (!m_Active)
        return false;
    const std::uint32_t now = m_Clock();
    if (now - m_LastStep < 15)
        return true;
    m_LastStep = now;
    m_Active = false;
    // The fields swap roles at each step: the older heights are overwritten by the new ones,
    // computed from the more recent field.
    m_Written = m_Toggle ? &m_Heights1 : &m_Heights0;
    m_Read = m_Toggle ? &m_Heights0 : &m_Heights1;
    std::vector<std::int32_t> &w = *m_Written;
    const std::vector<std::int32_t> &r = *m_Read;
    const std::ptrdiff_t width = m_Width;
    const std::ptrdiff_t first = width, last = width * (m_Height - 1);
    for (std::ptrdiff_t k = first; k < last; ++k)
    {
        // Half the sum of the four neighbours minus the cell's older height: with one neighbour at
        // 150 and the rest 0, the cell becomes 75. Leaving out the first and last rows keeps k -
        // width and k + width inside the field.
        w[k] = (r[k - 1] + r[k + 1] + r[k - width] + r[k + width]) / 2 - w[k];
        if (m_Damping)
            w[k] -= w[k] >> 5;
    }
    const std::ptrdiff_t maxIndex = static_cast<std::ptrdiff_t>(m_Source.size()) - 1;
    for (std::ptrdiff_t k = first; k < last; ++k)
    {
        const std::int32_t dx = w[k - 1] - w[k + 1];
        const std::int32_t dy = w[k - width] - w[k + width];
        if (dx == 0 && dy == 0)
        {
            m_Output[k] = m_Source[k];
            continue;
        }
        // The slope picks which source pixel shows here: dx = 3 and dy = -1 take the one three to
        // the right and one row up. The clamp keeps steep slopes inside the picture.
        const std::ptrdiff_t from = std::clamp<std::ptrdiff_t>(k + dy * width + dx, 0, maxIndex);
        const std::uint32_t shifted = m_Source[from];
        const std::uint32_t own = m_Source[k];
        std::uint32_t colour = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
        {
            const std::int32_t c = static_cast<std::int32_t>((shifted >> shift) & 0xFF);
            // Brightens or darkens by the horizontal slope, then averages with the undisplaced
            // pixel: c = 128 and dx = 8 give 160, and with an own value of 128 the result is 144.
            const std::int32_t shaded = std::clamp(c + (c * dx) / 32, 0, 255);
            const std::uint32_t mixed = (static_cast<std::uint32_t>(shaded) + ((own >> shift) & 0xFF)) >> 1;
            colour |= mixed << shift;
        }
        m_Output[k] = colour;
        // Softens the left and upper neighbours; both lie behind the scan, so this step does not
        // overwrite them afterwards.
        for (const std::ptrdiff_t n : {k - 1, k - width})
        {
            std::uint32_t blended = m_Output[n] & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8)
                blended |= ((((m_Output[n] >> shift) & 0xFF) + ((colour >> shift) & 0xFF)) >> 1) << shift;
            m_Output[n] = blended;
        }
        m_Active = true;
    }
    m_Toggle = !m_Toggle;
    update();
    return true;
}

void CRippleBitmap::OnMouseMove(Qt::MouseButtons buttons, QPoint point)
{
    const std::uint32_t now = m_Clock();
    if (now - m_LastMouse < 15)
        return;
    m_LastMouse = now;
    const int dpi = std::max(1, logicalDpiX());
    // Converts to 96 dpi units, so x = 150 at 144 dpi becomes 100.
    int x = static_cast<int>(static_cast<std::int64_t>(point.x()) * 96 / dpi);
    int y = static_cast<int>(static_cast<std::int64_t>(point.y()) * 96 / dpi);
    // std::clamp needs its lower bound not above its upper one, so a small picture skips the clamp
    // and is checked below.
    if (m_Width - 2 >= 1)
        x = std::clamp(x, 1, m_Width - 2);
    if (m_Height - 3 >= 2)
        y = std::clamp(y, 2, m_Height - 3);
    // A surface too small to have inner cells has nothing to disturb.
    if (x < 1 || x > m_Width - 2 || y < 1 || y > m_Height - 2)
        return;
    std::vector<std::int32_t> &field = *m_Read;
    const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(y) * m_Width + x;
    // Adds 150 with no button, 50 with the left, 300 with the middle and 200 with both.
    field[k] += ((buttons & Qt::LeftButton) ? 50 : 150) + ((buttons & Qt::MiddleButton) ? 150 : 0);
    const std::int32_t v = field[k];
    for (const std::ptrdiff_t n : {k - 1, k + 1, k - m_Width, k + m_Width})
        field[n] += v / 2;
    for (const std::ptrdiff_t n : {k - m_Width - 1, k - m_Width + 1, k + m_Width - 1, k + m_Width + 1})
        field[n] += v / 4;
    // Holding the right button lets waves run undamped until an accepted move without it.
    m_Damping = !(buttons & Qt::RightButton);
    m_Active = true;
    if (m_CursorShown)
    {
        setCursor(Qt::BlankCursor);
        m_CursorShown = false;
    }
}

void CRippleBitmap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(rect(), m_OutputImage);
}

void CRippleBitmap::mouseMoveEvent(QMouseEvent *event)
{
    OnMouseMove(event->buttons(), event->position().toPoint());
}

void CRippleBitmap::leaveEvent(QEvent *)
{
    ShowCursor();
}

void CRippleBitmap::ShowCursor()
{
    if (!m_CursorShown)
    {
        unsetCursor();
        m_CursorShown = true;
    }
}
