// Geometry, scrolling, repaint requests and painting of the pattern view.
//
// Painting happens only in paintEvent. Rows are built one at a time in the persistent row buffer: the channel
// separators are copied once per paint, and an element equal to the one a row above is not copied again while the
// row colours stay the same, because the buffer still holds it. Where the paint goes to a plain 32-bit image, rows
// are built in place there instead and the row above in that image holds what is kept.

#include "zikdesk/pattern/ViewPattern.h"

#include "soundlib/model/AudioCriticalSection.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Tuning.h"
#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/ButtonFace.h"
#include "zikdesk/pattern/ChannelMuteSnapshot.h"
#include "zikdesk/pattern/EffectVis.h"
#include "zikdesk/pattern/PatternFont.h"
#include "zikdesk/pattern/PatternTexts.h"

#include <QApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

namespace
{
// The song's flags as the paint that runs reads them: the player writes them on every tick, so they are taken once
// per paint under the audio lock (only the GUI thread paints).
std::uint32_t g_PaintSongFlags = 0;
}

namespace
{

// Asks the shared builder on each call. paintEvent stores the addresses of this font and its glyph
// image once per paint, and Glyph() reads those instead of coming back here.
const PatternFont &Font()
{
    return PatternFontBuilder::Shared().Current();
}

const GlyphImage &Glyphs()
{
    return PatternFontBuilder::Shared().CurrentImage();
}

// What a cached face depends on of the device it goes to; read once per paint, not once per face.
struct FaceDevice
{
    explicit FaceDevice(const QPainter &painter) : device(painter.device())
    {
        // A painter without a device leaves the defaults in place; CachedButtonFace sees the null
        // pointer and draws directly.
        if (!device)
            return;
        ratio = device->devicePixelRatioF();
        dpiX = device->logicalDpiX();
        dpiY = device->logicalDpiY();
        // Under scaling or rotation a stored image would have to be resampled, so such paints draw
        // their faces directly. A pure translation is fine.
        direct = painter.transform().type() > QTransform::TxTranslate;
        palette = QApplication::palette().cacheKey();
        font = QApplication::font().key();
        style = QApplication::style();
    }
    const QPaintDevice *device;
    qreal ratio = 1;
    int dpiX = 96, dpiY = 96;
    bool direct = false;
    // The look of the faces: a new palette, font or style draws them anew.
    qint64 palette = 0;
    QString font;
    const QStyle *style = nullptr;
};

// Row numbers and channel headers show the same few faces frame after frame, and laying out their text costs more
// than all the cells of a frame: each face is drawn once into an image of its own and copied from there.
void CachedButtonFace(QPainter &painter, const FaceDevice &target, const QRect &rect, bool pushed, bool disabled,
                      std::string_view text, int alignment)
{
    if (!target.device || target.direct || rect.isEmpty())
    {
        DrawButtonFace(painter, rect, pushed, disabled, text, alignment);
        return;
    }
    struct Cache
    {
        std::unordered_map<std::string, QImage> faces;
        qint64 palette = 0;
        QString font;
        const QStyle *style = nullptr;
    };
    // One cache for all views, without a lock, which relies on painting being confined to the GUI
    // thread.
    static Cache cache;
    // Palette, font and style are not part of the key, so a change in one of them empties the
    // whole cache. Reaching 2048 faces does the same, which bounds the memory without tracking the
    // age of entries.
    if (target.palette != cache.palette || target.font != cache.font || target.style != cache.style ||
        cache.faces.size() >= 2048)
    {
        cache.faces.clear();
        cache.palette = target.palette;
        cache.font = target.font;
        cache.style = target.style;
    }
    // The key is the text followed by eight numbers, each after a bar. Text "12" on a 30 by 13
    // face, centred, at 96 dpi and ratio 1 gives "12|30|13|0|0|132|96|96|1000". A bar inside the
    // text does no harm, since exactly eight numbers end every key.
    std::string key(text);
    for (const std::int64_t field : {std::int64_t(rect.width()), std::int64_t(rect.height()), std::int64_t(pushed),
                                     std::int64_t(disabled), std::int64_t(alignment), std::int64_t(target.dpiX),
                                     std::int64_t(target.dpiY), std::int64_t(std::lround(target.ratio * 1000))})
    {
        // Large enough for any 64-bit value: the longest takes 20 characters with its sign, so the
        // conversion cannot run out of room.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof(digits), field).ptr;
        key += '|';
        key.append(digits, end);
    }
    auto found = cache.faces.find(key);
    if (found == cache.faces.end())
    {
        // At 96 dots per inch the face covers its rectangle; the style's panel of other densities may leave
        // corners for what lies below to show through.
        const bool opaque = std::lround(target.dpiX / 96.0) <= 1;
        // The density is rounded to whole steps: 120 dpi gives 1.25, rounds to 1 and stays opaque,
        // while 144 dpi gives 1.5, rounds to 2 and gets an alpha channel. The size is in device
        // pixels, so 100 by 20 at ratio 1.5 becomes 150 by 30.
        QImage image((QSizeF(rect.size()) * target.ratio).toSize(),
                     opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(target.ratio);
        // Dots per inch to dots per metre: 96 / 0.0254 rounds to 3780. With the target's density
        // on the image, a font given in points comes out at the same size as on the target.
        image.setDotsPerMeterX(qRound(target.dpiX / 0.0254));
        image.setDotsPerMeterY(qRound(target.dpiY / 0.0254));
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is moved into the cache; an image
            // must not be moved while a painter is active on it.
            QPainter facePainter(&image);
            DrawButtonFace(facePainter, QRect(QPoint(0, 0), rect.size()), pushed, disabled, text, alignment);
        }
        found = cache.faces.emplace(std::move(key), std::move(image)).first;
    }
    painter.drawImage(rect.topLeft(), found->second);
}

} // namespace

// ---- geometry and scrolling

bool CViewPattern::RecalcCellMetrics()
{
    // The old sizes are kept so that the return value can tell the caller whether a cell changed
    // in width or height.
    const std::int32_t oldWidth = m_Geometry.channelWidth, oldHeight = m_Geometry.rowHeight;
    ::RecalcCellMetrics(m_Geometry, Font(), logicalDpiX(), logicalDpiY(), (m_Status & psShowVUMeters) != 0,
                        (m_Status & psShowPluginNames) != 0);
    // The row image is one channel wider than the window, so a channel cut by the right edge can
    // still be built whole. Here its width only grows; resizeEvent sets it exactly.
    if (m_Geometry.rowHeight != oldHeight || m_RowImage.Width() < ClientWidth() + m_Geometry.channelWidth)
        m_RowImage.SetSize(std::max(m_RowImage.Width(), ClientWidth() + m_Geometry.channelWidth), m_Geometry.rowHeight);
    return oldWidth != m_Geometry.channelWidth || oldHeight != m_Geometry.rowHeight;
}

void CViewPattern::RecalcScrollRange()
{
    const Pattern *pattern = CurrentPatternData();
    if (!pattern)
        return;
    PatternGeometry &g = m_Geometry;
    // Spare rows are the empty rows above and below the pattern that let its first and last row
    // reach the middle. Without the centring option there are none.
    g.spareRows = m_Options.Has(PatternViewOptions::CentreRow)
                      ? CentredSpareRows(ClientHeight(), g.headerHeight, g.rowHeight)
                      : 0;
    const std::int32_t totalWidth = NumChannels() * g.channelWidth + g.headerWidth;
    // The spare rows count twice, above and below. With a header of 60, 64 rows, 10 spare and a
    // row height of 16 this is 60 + 84 * 16 = 1404.
    const std::int32_t totalHeight =
        g.headerHeight + (static_cast<std::int32_t>(pattern->GetNumRows()) + 2 * g.spareRows) * g.rowHeight;
    m_ScrollMaxX = std::max(0, totalWidth - ClientWidth());
    m_ScrollMaxY = std::max(0, totalHeight - ClientHeight());
    // Lets the last row scroll to the centre line even when the window size alone would stop
    // earlier. Going on with the example, a 500 pixel window allows 904, but row 63 needs 63 * 16
    // = 1008, so 1008 wins.
    if (g.spareRows > 0)
        m_ScrollMaxY = std::max(m_ScrollMaxY, (static_cast<std::int32_t>(pattern->GetNumRows()) - 1) * g.rowHeight);
    m_PatternFitsInWindow = totalHeight <= ClientHeight();
    // When everything fits, the view is pinned to the top. The first visible row is reset together
    // with the scroll position, because ClampScroll does not derive it again.
    if (m_PatternFitsInWindow && g.spareRows == 0)
    {
        g.firstVisibleRow = 0;
        m_ScrollY = 0;
    }
    ClampScroll();
}

void CViewPattern::ClampScroll()
{
    m_ScrollX = std::clamp(m_ScrollX, 0, m_ScrollMaxX);
    m_ScrollY = std::clamp(m_ScrollY, 0, m_ScrollMaxY);
    // Setting a range or value makes the bars call scrollContentsBy at once. The flag keeps those
    // calls from going into ApplyScroll while the bars are only half updated.
    m_SyncingScrollBars = true;
    horizontalScrollBar()->setRange(0, m_ScrollMaxX);
    verticalScrollBar()->setRange(0, m_ScrollMaxY);
    // One step moves a channel or a row, a page two channels or eight rows. The floor of 1 covers
    // metrics that are still zero.
    horizontalScrollBar()->setSingleStep(std::max(1, m_Geometry.channelWidth));
    horizontalScrollBar()->setPageStep(std::max(1, 2 * m_Geometry.channelWidth));
    verticalScrollBar()->setSingleStep(std::max(1, m_Geometry.rowHeight));
    verticalScrollBar()->setPageStep(std::max(1, 8 * m_Geometry.rowHeight));
    horizontalScrollBar()->setValue(m_ScrollX);
    verticalScrollBar()->setValue(m_ScrollY);
    m_SyncingScrollBars = false;
}

// Clamps the wanted position into the scroll range and moves there only if doScroll is set. The
// result is true in either case, also when clamping leaves no movement.
bool CViewPattern::OnScrollBy(QPoint delta, bool doScroll)
{
    const std::int32_t newX = std::clamp(m_ScrollX + delta.x(), 0, m_ScrollMaxX);
    const std::int32_t newY = std::clamp(m_ScrollY + delta.y(), 0, m_ScrollMaxY);
    if (doScroll)
        ApplyScroll(newX, newY);
    return true;
}

void CViewPattern::scrollContentsBy(int, int)
{
    // The deltas Qt passes are ignored; the bars' values are the position to go to. Changes the
    // view makes to the bars itself are filtered out by the flag.
    if (!m_SyncingScrollBars)
        ApplyScroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Takes a position in pixels but moves the picture by whole channels and rows: nothing is scrolled
// or invalidated unless the first visible channel or row changes. Callers pass values already
// within the range.
void CViewPattern::ApplyScroll(std::int32_t newX, std::int32_t newY)
{
    PatternGeometry &g = m_Geometry;
    const std::int32_t oldChannel = g.firstVisibleChannel, oldRow = g.firstVisibleRow;
    m_ScrollX = newX;
    m_ScrollY = newY;
    g.firstVisibleChannel = FirstVisibleFromScroll(newX, g.channelWidth);
    g.firstVisibleRow = FirstVisibleFromScroll(newY, g.rowHeight);
    const bool slow = m_Options.alwaysDrawWholePatternOnScroll;
    // Repaints that wait for the next frame were asked for before the move; the window system moves them along.
    if (g.firstVisibleChannel != oldChannel || g.firstVisibleRow != oldRow)
        FlushPendingPaint();
    if (g.firstVisibleChannel != oldChannel)
    {
        // The horizontal move covers the channel headers too, so the area begins at the very top;
        // only the row number column stays in place.
        const QRect area(g.headerWidth, 0, ClientWidth() - g.headerWidth, ClientHeight());
        // With a recorder installed the area is invalidated rather than moved on screen, so the
        // recorder gets to see the request.
        if (slow || m_InvalidateRecorder)
            Invalidate(area);
        else
            viewport()->scroll((oldChannel - g.firstVisibleChannel) * g.channelWidth, 0, area);
    }
    if (g.firstVisibleRow != oldRow)
    {
        // The vertical move leaves the header row out but includes the row numbers, which travel
        // with their rows.
        const QRect area(0, g.headerHeight, ClientWidth(), ClientHeight() - g.headerHeight);
        // Negative when scrolling down: from row 10 to row 12 at 16 pixels gives -32, the content
        // moves up and the lowest 32 pixels are exposed. The recorder branch below asks for just
        // such a strip, or for the whole area when nothing of the old picture remains.
        const std::int32_t dy = (oldRow - g.firstVisibleRow) * g.rowHeight;
        if (slow)
        {
            Invalidate(area);
        }
        else if (m_InvalidateRecorder)
        {
            // What the pixel move exposes is what a paint must fill.
            if (std::abs(dy) >= area.height())
                Invalidate(area);
            else if (dy < 0)
                Invalidate(QRect(0, area.bottom() + 1 + dy, ClientWidth(), -dy));
            else
                Invalidate(QRect(0, area.top(), ClientWidth(), dy));
        }
        else
        {
            viewport()->scroll(0, dy, area);
        }
    }
    // The bars follow without coming back here.
    m_SyncingScrollBars = true;
    horizontalScrollBar()->setValue(m_ScrollX);
    verticalScrollBar()->setValue(m_ScrollY);
    m_SyncingScrollBars = false;
}

QPoint CViewPattern::CursorToPoint(PatternCursor cursor) const
{
    const PatternPoint p = ::CursorToPoint(m_Geometry, cursor);
    return QPoint(p.x, p.y);
}

PatternCursor CViewPattern::PointToCursor(QPoint point) const
{
    // Rows are painted higher by the smooth scroll offset, so a point is matched to a row with
    // that offset taken into account.
    return ::PointToCursor(m_Geometry, point.x(), point.y(), SmoothScrollOffset());
}

void CViewPattern::RepaintRow(std::int32_t row)
{
    const Pattern *pattern = CurrentPatternData();
    if (!pattern)
        return;
    // A negative row means the row of the cursor.
    if (row < 0)
        row = static_cast<std::int32_t>(m_Cursor.GetRow());
    const PatternGeometry &g = m_Geometry;
    // Rows beyond the top of the window need no repaint. The spare rows are subtracted because the
    // first visible row counts them as well.
    if (row < g.firstVisibleRow - g.spareRows || row >= static_cast<std::int32_t>(pattern->GetNumRows()))
        return;
    // With a header of 60, no spare rows, first visible row 3 and height 16, row 5 lies at 60 + 2
    // * 16 = 92, less the smooth scroll offset.
    const std::int32_t y =
        g.headerHeight + (row + g.spareRows - g.firstVisibleRow) * g.rowHeight - SmoothScrollOffset();
    Invalidate(QRect(g.headerWidth, y, ClientWidth() - g.headerWidth, g.rowHeight));
}

// Both cursors belong to the area. The far corner is found by stepping one row and one column past
// the end, where the next element would begin.
void CViewPattern::RepaintArea(PatternCursor begin, PatternCursor end)
{
    PatternCursor after = end;
    after.SetRow(end.GetRow() + 1);
    // Past the last column the step carries over into the next channel: row 4, channel 2, last
    // column leads to row 5, channel 3, column 0.
    if (end.GetColumn() >= PatternCursor::LastColumn)
        after = PatternCursor(end.GetRow() + 1, end.GetChannel() + 1, 0);
    else
        after.SetColumn(end.GetColumn() + 1);
    // A QRect made from two points includes both of them, so one pixel is taken off the exclusive
    // corner in each direction.
    Invalidate(QRect(CursorToPoint(begin), CursorToPoint(after) - QPoint(1, 1)));
}

void CViewPattern::RepaintHeader(std::uint32_t channel)
{
    const PatternGeometry &g = m_Geometry;
    // The value 0xFFFF asks for the whole header, including the corner above the row numbers.
    if (channel == 0xFFFF)
    {
        Invalidate(QRect(0, 0, ClientWidth(), g.headerHeight));
        return;
    }
    const std::int32_t x =
        g.headerWidth + (static_cast<std::int32_t>(channel) - g.firstVisibleChannel) * g.channelWidth;
    Invalidate(QRect(x, 0, g.channelWidth, g.headerHeight));
}

void CViewPattern::resizeEvent(QResizeEvent *event)
{
    CModScrollView::resizeEvent(event);
    // A window without area has no sensible metrics or scroll range; the next resize brings them
    // up to date.
    if (ClientWidth() <= 0 || ClientHeight() <= 0)
        return;
    // The order counts: the scroll range needs the new cell size, and the first visible channel
    // and row need both the new size and the clamped scroll position.
    RecalcCellMetrics();
    RecalcScrollRange();
    m_Geometry.firstVisibleChannel = FirstVisibleFromScroll(m_ScrollX, m_Geometry.channelWidth);
    m_Geometry.firstVisibleRow = FirstVisibleFromScroll(m_ScrollY, m_Geometry.rowHeight);
    // Set to the exact width, so the buffer can shrink here when the window does.
    m_RowImage.SetSize(ClientWidth() + m_Geometry.channelWidth, m_Geometry.rowHeight);
    Invalidate(QRect(m_Geometry.headerWidth, m_Geometry.headerHeight, ClientWidth(), ClientHeight()));
    SanitizeCursor();
}

// ---- painting

void CViewPattern::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRegion clip = event->region();
    // Repeated for each paint, so that a font or density changed since the last one is reflected
    // before anything is laid out.
    RecalcCellMetrics();
    const QColor face = QApplication::palette().color(QPalette::Button);
    const CSoundFile *song = Song();
    if (!song)
    {
        painter.fillRect(rect(), face);
        return;
    }
    {
        // The braces release the audio lock before any drawing starts; holding it through a whole
        // paint would keep the player waiting.
        AudioCriticalSection lock;
        g_PaintSongFlags = song->m_SongFlags;
    }
    m_RowImage.SetPalette(m_Palette);
    m_RowImage.m_Recorder = m_GlyphRecorder;
    // Font and glyph image are fixed for the length of this paint. Glyph() goes through these
    // pointers, so they have to be set before any cell is drawn.
    m_PaintFont = &Font();
    m_PaintGlyphs = &Glyphs();
    BindPaintTarget(painter, clip);
    const PatternGeometry &g = m_Geometry;
    const QRect client = viewport()->rect();
    // The top of the next row to paint. PaintRows takes it by reference and advances it, so the
    // previous, current and next pattern stack up without gaps.
    std::int32_t y = g.headerHeight - SmoothScrollOffset();
    const Sequence &sequence = song->m_Sequences();
    const bool prevNext = m_Options.Has(PatternViewOptions::ShowPrevNext);
    // The neighbours are found through the order list, which makes sense only if the current order
    // really holds the pattern on show.
    const bool orderHoldsPattern = m_CurrentOrder < sequence.size() && sequence[m_CurrentOrder] == m_CurrentPattern;
    const std::int32_t channelsRight = (NumChannels() - g.firstVisibleChannel) * g.channelWidth + g.headerWidth;

    std::uint32_t firstRow = 0;
    if (g.spareRows > 0 && g.firstVisibleRow < g.spareRows)
    {
        // The number of spare rows still visible above row 0: with 10 spare rows and first visible
        // row 4 there are 6.
        const std::int32_t n = g.spareRows - g.firstVisibleRow;
        std::uint16_t prev = NoPattern;
        if (prevNext && m_CurrentOrder != 0 && orderHoldsPattern)
        {
            const PATTERNINDEX p = sequence[sequence.PreviousNonSkipOrder(m_CurrentOrder)];
            if (song->m_Patterns.IsValidPat(p))
                prev = p;
        }
        std::int32_t k = 0;
        // Only as many rows of the previous pattern as fit: of 64 rows with 6 places free, the
        // last six, 58 to 63, are shown. A pattern of 4 rows leaves two places, which are filled
        // with the plain face colour below.
        if (prev != NoPattern)
            k = std::min<std::int32_t>(static_cast<std::int32_t>(song->m_Patterns[prev].GetNumRows()), n);
        const std::int32_t top = y;
        y += (n - k) * g.rowHeight;
        if (y > top)
        {
            painter.fillRect(QRect(0, top, channelsRight, y - top), face);
            painter.fillRect(QRect(0, y - 1, channelsRight, 1), QApplication::palette().color(QPalette::Dark));
        }
        if (k > 0)
        {
            const std::uint32_t rows = song->m_Patterns[prev].GetNumRows();
            // Neighbour rows are drawn in the greyed colours. PaintRows reads this offset as its
            // base and keeps it for a pattern that is not the active one, so it must go back to 0
            // before the current pattern is painted.
            m_RowImage.SetOffset(PatternColor::Greyed);
            PaintRows(painter, clip, prev, false, false, rows - static_cast<std::uint32_t>(k), rows, y);
            m_RowImage.SetOffset(0);
        }
    }
    else
    {
        // The spare rows have scrolled out, so what is left of the count is a pattern row: first
        // visible row 12 with 10 spare rows starts at row 2.
        firstRow = static_cast<std::uint32_t>(g.firstVisibleRow - g.spareRows);
    }
    const bool playing = m_Document->IsPlaying();
    const std::uint32_t rows = PatternRows();
    PaintRows(painter, clip, m_CurrentPattern, true, playing, firstRow, rows, y);

    if (prevNext && g.spareRows > 0 && y < client.bottom() + 1 && orderHoldsPattern)
    {
        const ORDERINDEX nextOrder = sequence.NextNonSkipOrder(m_CurrentOrder);
        // Getting the current order back means there is no other one to show after it.
        if (nextOrder != m_CurrentOrder && nextOrder < sequence.size() &&
            song->m_Patterns.IsValidPat(sequence[nextOrder]))
        {
            // Rounded up so that a partly visible last row is painted too: 50 pixels left at a
            // height of 16 give (50 + 15) / 16 = 4 rows.
            const std::int32_t m = (client.bottom() + 1 - y + g.rowHeight - 1) / std::max(1, g.rowHeight);
            const Pattern &next = song->m_Patterns[sequence[nextOrder]];
            m_RowImage.SetOffset(PatternColor::Greyed);
            PaintRows(painter, clip, sequence[nextOrder], false, false, 0,
                      std::min<std::uint32_t>(next.GetNumRows(), static_cast<std::uint32_t>(m)), y);
            m_RowImage.SetOffset(0);
        }
    }
    // The strip to the right of the last channel starts below the header, since PaintHeader fills
    // its own remainder.
    if (channelsRight < client.right() + 1)
        painter.fillRect(
            QRect(channelsRight, g.headerHeight, client.right() + 1 - channelsRight, std::max(0, y - g.headerHeight)),
            face);
    if (y < client.bottom() + 1)
    {
        QStyleOption option;
        option.initFrom(viewport());
        option.rect = QRect(0, y, client.width(), client.bottom() + 1 - y);
        option.state |= QStyle::State_Raised;
        painter.fillRect(option.rect, face);
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter, viewport());
    }
    // Drawn over the finished rows but before the header, so an outline that reaches up there is
    // covered by it.
    if (m_Status & psDragnDropping)
        PaintDragOutline(painter);
    // The header comes last because smooth scrolling starts the first row above the header's lower
    // edge, and the overlap has to be painted over.
    if (clip.intersects(QRect(0, 0, client.width(), g.headerHeight)))
        PaintHeader(painter, clip);
    // These refer to this paint only. The target points into the pixels of the painter's image and
    // must not be used once the painter has ended.
    m_RowImage.m_Recorder = nullptr;
    m_PaintTarget = nullptr;
    m_PaintTargetAllowed = QRegion();
    // The parameter editor shows the same cells.
    if (m_EffectVis)
        m_EffectVis->Refresh();
}

void CViewPattern::BindPaintTarget(QPainter &painter, const QRegion &clip)
{
    // A full frame is millions of pixels: built in the row buffer and then copied, each would be written twice. The
    // rows go straight into the image where the painter itself writes plain 32-bit pixels at whole-pixel positions
    // (the window's backing store, or an image rendered to); anything else (a scaled, clipped or printed paint,
    // another pixel format) takes the row buffer and the painter.
    m_PaintTarget = nullptr;
    // The target is cleared up front, so each early return below simply means that the row buffer
    // is used.
    m_PaintTargetAllowed = QRegion();
    QPaintEngine *engine = painter.paintEngine();
    // A clip, opacity or blend of the painter's own would not apply to pixels written past it.
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return;
    QPaintDevice *device = engine->paintDevice();
    const QTransform &transform = painter.deviceTransform();
    // The offset has to be a whole number of pixels, since the rows are written by pixel address
    // and cannot be blended between two positions.
    if (!device || device->devType() != QInternal::Image || transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::trunc(transform.dx()) || transform.dy() != std::trunc(transform.dy()))
        return;
    // The cast relies on the device type checked just above.
    auto *image = static_cast<QImage *>(device);
    // The engine holds the image's pixels since it began; an image shared meanwhile would copy them on writing.
    if ((image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) ||
        image->devicePixelRatio() != 1 || !image->isDetached() || image->bytesPerLine() % 4 != 0)
        return;
    m_PaintTargetOffset = QPoint(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    // What the paint may write: the image, within the system clip (what of the window is to be painted) and the
    // event's region.
    QRegion allowed(image->rect());
    const QRegion system = engine->systemClip();
    // An empty system clip means that the engine set none, not that nothing may be painted, so it
    // must not be intersected.
    if (!system.isEmpty())
        allowed &= system;
    // The event's region is in viewport coordinates; the offset brings it into those of the image,
    // where the other two regions already are.
    allowed &= clip.translated(m_PaintTargetOffset);
    if (allowed.isEmpty())
        return;
    m_PaintTargetAllowed = allowed;
    // The pitch counts pixels, not bytes: a line of 7680 bytes gives 1920. That is why a line
    // length not divisible by four was refused above.
    m_PaintTargetPitch = image->bytesPerLine() / 4;
    // Asking for writable bits copies a shared image. The test for a detached image above
    // guarantees that this address is the memory the painter itself draws to.
    m_PaintTarget = reinterpret_cast<QRgb *>(image->bits());
}

// Ten thousand calls a frame, each a few compares before the copy: inlined where the cells are laid out.
__attribute__((always_inline)) inline void CViewPattern::Glyph(std::int32_t x, std::int32_t w, std::int32_t sx,
                                                               std::int32_t sy)
{
    m_RowImage.Blit(x, w, m_PaintFont->glyphPitch, sx, sy, *m_PaintGlyphs);
}

// Draws one character from the strip if the font has one, otherwise from the tables of the glyph
// image. A character found in neither comes out as a blank.
void CViewPattern::PaintGlyphChar(std::int32_t x, char c, std::int32_t width, std::int32_t shift)
{
    const PatternFont &f = Font();
    const auto uc = static_cast<unsigned char>(c);
    if (f.strip && uc >= 32 && uc < 128)
    {
        // The strip holds 128 cells of equal width indexed by character code: with cells of 8
        // pixels, 'A' (65) starts at 520. A negative shift is dropped, as it would reach into the
        // neighbouring cell.
        const std::int32_t cell = f.strip->width / 128;
        m_RowImage.Blit(x, width, f.glyphPitch, uc * cell + std::max(0, shift), 0, *f.strip);
        return;
    }
    // The blank is the starting value, and it stays if none of the cases below matches.
    std::int32_t sx = f.spaceX, sy = f.spaceY;
    // Digits stand one below the other, one glyph pitch apart: '7' is 7 pitches below '0'. The two
    // letter columns work the same way.
    if (c >= '0' && c <= '9')
        sx = f.digitX, sy = f.digitY + (c - '0') * f.glyphPitch;
    else if (c >= 'A' && c <= 'M')
        sx = f.letterAMX, sy = f.letterAMY + (c - 'A') * f.glyphPitch;
    else if (c >= 'N' && c <= 'Z')
        sx = f.letterNZX, sy = f.letterNZY + (c - 'N') * f.glyphPitch;
    else
    {
        // These signs follow the 13 letters of each column: '#' is entry 13 of the first, 'b'
        // entry 14, and '?' entry 13 of the second.
        static constexpr char am[] = "#b-+d", nz[] = "?\\:";
        const char *a = std::find(am, am + 5, c), *n = std::find(nz, nz + 3, c);
        if (a != am + 5)
            sx = f.letterAMX, sy = f.letterAMY + (13 + static_cast<std::int32_t>(a - am)) * f.glyphPitch;
        else if (n != nz + 3)
            sx = f.letterNZX, sy = f.letterNZY + (13 + static_cast<std::int32_t>(n - nz)) * f.glyphPitch;
        else if (c == '.')
            sx = f.noteX, sy = f.noteY;
        else
            shift = 0;
    }
    Glyph(x, width, sx + shift, sy);
}

std::uint8_t CViewPattern::DefaultVolumeOf(const PatternCell &cell) const
{
    const CSoundFile *song = Song();
    // In a song without instruments the cell's number is the sample itself. Otherwise it is
    // replaced below by the sample the instrument maps the note to.
    SAMPLEINDEX sample = cell.instr;
    if (song->GetNumInstruments() > 0)
    {
        const Instrument *instrument = cell.instr < kMaxInstruments ? song->m_Instruments[cell.instr] : nullptr;
        // The map is indexed from zero while notes count from 1. Without an instrument or a real
        // note there is no sample, and 0 leads to the fallback of 64.
        sample = instrument && cell.IsNote() ? instrument->m_SampleMap[cell.note - 1] : 0;
    }
    if (sample == 0 || sample > song->GetNumSamples())
        return 64;
    // Sample volume is four times as fine as the column's: 256 becomes 64 and 200 becomes 50.
    return static_cast<std::uint8_t>(std::min(64, song->m_Samples[sample].m_Volume / 4));
}

// Draws up to five elements into the row image. The bits of selected and skip follow the same
// order: 1 note, 2 instrument, 4 volume, 8 effect letter, 16 parameter. A skipped element still
// advances the offset, so those after it keep their place.
void CViewPattern::PaintCell(std::int32_t x, const PatternCell &cell, std::uint32_t selected, std::uint8_t skip,
                             std::uint8_t rowText, std::uint8_t rowBackground, bool showDefaultVolume)
{
    const PatternFont &f = Font();
    const CSoundFile &song = *Song();
    const bool highlight = m_Options.Has(PatternViewOptions::EffectHighlight);
    const std::int32_t pitch = f.glyphPitch;
    const std::int32_t level = m_Geometry.detailLevel;
    const bool pc = cell.IsPcNote();
    // Chosen per element, because a selection may begin or end in the middle of a cell.
    auto colors = [&](std::uint8_t text, std::uint32_t bit)
    {
        if (selected & bit)
            m_RowImage.SetColors(PatternColor::SelectionText, PatternColor::SelectionBackground);
        else
            m_RowImage.SetColors(text, rowBackground);
    };
    // The source is the empty cell at the same offset, so the filler continues the pattern of an
    // empty cell at that place.
    auto blank = [&](std::int32_t at, std::int32_t offset, std::int32_t width)
    { Glyph(at, width, f.blankX + offset, f.blankY); };
    std::int32_t offset = 0;

    // Note
    if (!(skip & 1))
    {
        std::uint8_t text = rowText;
        if (highlight && cell.IsNote())
        {
            text = PatternColor::Note;
            const std::uint32_t flags = g_PaintSongFlags;
            // Notes are checked against the playable range only when the song asks for one of
            // these limits.
            if (flags & (SongFlag::AmigaLimits | SongFlag::ProTrackerMode))
            {
                bool invalid = false;
                // In the first case notes 49 to 84 are valid. In the second the range is judged by
                // the period, which depends on the sample's rate, so a cell without a valid sample
                // is not checked.
                if (song.GetType() == MOD_TYPE_MOD)
                    invalid = cell.note < 49 || cell.note > 84;
                else if (song.GetType() == MOD_TYPE_S3M && cell.instr && cell.instr <= song.GetNumSamples())
                {
                    const std::uint32_t period = song.NoteToPeriod(cell.note, 0, song.m_Samples[cell.instr].m_C5Rate);
                    invalid = period < 452 || period > 3424;
                }
                if (invalid)
                    text = PatternColor::InvalidNote;
            }
        }
        colors(text, 1);
        const std::int32_t w = f.elementWidth[PatternFont::Note];
        // Row within the note column of the glyph image: 0 is the empty note, 1 to 12 are the note
        // names and 13 to 17 the special notes. -1 marks an ordinary note.
        std::int32_t specialRow = -1;
        switch (cell.note)
        {
        case 0:
            specialRow = 0;
            break;
        case Notes::PCSmooth:
            specialRow = 16;
            break;
        case Notes::PC:
            specialRow = 15;
            break;
        case Notes::Fade:
            specialRow = 17;
            break;
        case Notes::NoteCut:
            specialRow = 13;
            break;
        case Notes::KeyOff:
            specialRow = 14;
            break;
        default:
            break;
        }
        const Tuning *tuning = nullptr;
        // The limits on the instrument number come before the lookup, so the table is read only
        // for an instrument the song has.
        if (specialRow < 0 && (song.GetType() & MOD_TYPE_NATIVE) && cell.instr != 0 &&
            cell.instr <= song.GetNumInstruments() && song.m_Instruments[cell.instr])
            tuning = song.m_Instruments[cell.instr]->m_Tuning;
        if (specialRow >= 0)
        {
            Glyph(x, w, f.noteX, f.noteY + specialRow * pitch);
        }
        else if (tuning)
        {
            // A tuning names its own notes: the first three characters of the name, padded with blanks.
            const zik::ustring name = tuning->GetNoteName(static_cast<NOTEINDEXTYPE>(cell.note - 61));
            std::int32_t cx = x;
            for (std::size_t i = 0; i < 3; ++i)
            {
                const char16_t c = i < name.size() ? name[i] : u' ';
                // Characters beyond ASCII have no glyph to draw and appear as a question mark.
                PaintGlyphChar(cx, c < 0x80 ? static_cast<char>(c) : '?', f.noteCharWidth[i], 0);
                cx += f.noteCharWidth[i];
            }
        }
        else
        {
            // Counts from zero to split name and octave: note 61 gives 60, so 60 % 12 = 0 picks
            // the "C-" entry and 60 / 12 = 5 is the octave.
            const std::int32_t n = cell.note - 1;
            if (m_Options.accidentalFlats)
            {
                static const char *const flats[] = {"C-", "Db", "D-", "Eb", "E-", "F-",
                                                    "Gb", "G-", "Ab", "A-", "Bb", "B-"};
                // Flat names are put together from two single characters, since the name column of
                // the glyph image is used for the sharp spelling below.
                PaintGlyphChar(x, flats[n % 12][0], f.noteCharWidth[0], 0);
                PaintGlyphChar(x + f.noteCharWidth[0], flats[n % 12][1], f.noteCharWidth[1], 0);
            }
            else
            {
                Glyph(x, f.noteCharWidth[0] + f.noteCharWidth[1], f.noteX, f.noteY + (n % 12 + 1) * pitch);
            }
            const std::int32_t octaveX = x + f.noteCharWidth[0] + f.noteCharWidth[1];
            // There is room for one octave digit, so values from 120 upwards show a question mark
            // instead.
            if (n / 12 <= 9)
                Glyph(octaveX, f.noteCharWidth[2], f.digitX, f.digitY + (n / 12) * pitch);
            else
                PaintGlyphChar(octaveX, '?', f.noteCharWidth[2], 0);
        }
        // The last pixels of the element are taken from the empty cell, overwriting what the wider
        // glyph left there.
        if (f.trailingBlank[0])
            blank(x + w - f.trailingBlank[0], w - f.trailingBlank[0], f.trailingBlank[0]);
    }
    offset += f.elementWidth[PatternFont::Note];

    // Instrument
    if (level >= 1 && !(skip & 2))
    {
        colors(highlight && cell.instr ? std::uint8_t(PatternColor::Instrument) : rowText, 2);
        const std::int32_t w = f.elementWidth[PatternFont::Instrument];
        const std::int32_t at = x + offset;
        if (cell.instr == 0)
        {
            blank(at, offset, w);
        }
        else
        {
            // From 100 on, the first glyph holds two digits: 123 uses entry (123 - 100) / 10 = 2
            // for "12" and then the digit 3. Below 100 the tens digit takes that place, so 45 is
            // drawn as 4 and 5.
            if (cell.instr >= 100)
                Glyph(at, f.instrFirstGlyphWidth, f.twoDigitX + f.instrHundredsShift,
                      f.twoDigitY + ((cell.instr - 100) / 10) * pitch);
            else
                Glyph(at, f.instrFirstGlyphWidth, f.digitX + f.instrTensShift, f.digitY + (cell.instr / 10) * pitch);
            Glyph(at + f.instrFirstGlyphWidth, w - f.instrFirstGlyphWidth, f.digitX + f.lastDigitShift,
                  f.digitY + (cell.instr % 10) * pitch);
            if (f.trailingBlank[1])
                blank(at + w - f.trailingBlank[1], offset + w - f.trailingBlank[1], f.trailingBlank[1]);
        }
    }
    offset += f.elementWidth[PatternFont::Instrument];

    // Volume column
    if (level >= 2 && !(skip & 4))
    {
        const auto volcmd = static_cast<std::uint8_t>(cell.volcmd);
        std::uint8_t text = rowText;
        if (!pc && highlight)
        {
            // A volume command with a colour of its own wins; the default volume colour applies
            // only where no such command is present.
            if (volcmd >= 1 && volcmd <= 15 && VolumeColorSlot(volcmd))
                text = VolumeColorSlot(volcmd);
            else if (showDefaultVolume)
                text = PatternColor::DefaultVolume;
        }
        colors(text, 4);
        const std::int32_t w = f.elementWidth[PatternFont::Volume];
        const std::int32_t at = x + offset;
        if (pc)
        {
            // Limited to 999 because exactly three digits fit: 345 is drawn as 3, 4 and 5 across
            // the places of the letter and the two digits.
            const std::uint32_t value = std::min<std::uint32_t>(999, cell.GetValueVolCol());
            if (f.pcVolumePad)
                blank(at, offset, f.pcVolumePad);
            const std::int32_t a = at + f.pcVolumePad;
            Glyph(a, f.volLetterWidth, f.digitX, f.digitY + (value / 100) * pitch);
            Glyph(a + f.volLetterWidth, f.volFirstDigitWidth, f.digitX, f.digitY + ((value / 10) % 10) * pitch);
            Glyph(a + f.volLetterWidth + f.volFirstDigitWidth,
                  w - f.pcVolumePad - f.volLetterWidth - f.volFirstDigitWidth, f.digitX + f.lastDigitShift,
                  f.digitY + (value % 10) * pitch);
        }
        else
        {
            // A default volume is drawn as if the cell held command 1 with the sample's volume, so
            // it shares the path of a typed volume and differs by its colour.
            const std::uint8_t command = showDefaultVolume ? 1 : volcmd;
            const std::uint8_t value = showDefaultVolume ? DefaultVolumeOf(cell) : cell.vol;
            if (command == 0 || command > 15)
            {
                blank(at, offset, w);
            }
            else
            {
                // Two decimal digits: 64 is drawn as 6 and 4.
                const std::uint32_t v = value & 0x7F;
                Glyph(at, f.volLetterWidth, f.volLetterX, f.volLetterY + command * pitch);
                Glyph(at + f.volLetterWidth, f.volFirstDigitWidth, f.digitX, f.digitY + (v / 10) * pitch);
                Glyph(at + f.volLetterWidth + f.volFirstDigitWidth, w - f.volLetterWidth - f.volFirstDigitWidth,
                      f.digitX + f.lastDigitShift, f.digitY + (v % 10) * pitch);
            }
        }
        if (f.trailingBlank[2])
            blank(at + w - f.trailingBlank[2], offset + w - f.trailingBlank[2], f.trailingBlank[2]);
    }
    offset += f.elementWidth[PatternFont::Volume];

    // Effect letter and parameter
    const auto command = static_cast<std::uint8_t>(cell.command);
    std::uint8_t effectText = rowText;
    // The slot lookup returns 0 for an effect without a colour, which then keeps the row's text
    // colour. Letter and parameter share the result.
    if (!pc && highlight && command >= 1 && command <= 42 && EffectColorSlot(command))
        effectText = EffectColorSlot(command);
    const std::uint32_t pcValue = std::min<std::uint32_t>(999, cell.GetValueEffectCol());
    if (level >= 3 && !(skip & 8))
    {
        colors(effectText, 8);
        const std::int32_t w = f.elementWidth[PatternFont::EffectLetter];
        const std::int32_t at = x + offset;
        if (pc)
        {
            blank(at, offset, 2);
            // The hundreds digit takes the place of the effect letter; tens and units follow in
            // the parameter element.
            Glyph(at + f.pcEffectOffset, w - f.pcEffectOffset, f.digitX, f.digitY + (pcValue / 100) * pitch);
        }
        else if (command == 0)
        {
            blank(at, offset, w);
        }
        else
        {
            const char *letters = song.GetModSpecifications().effectLetters;
            // The letter comes from the song's format. A missing table, one too short for the
            // command, or a command out of range gives a question mark instead of a read past the
            // end.
            const char letter =
                command < 43 && letters && std::char_traits<char>::length(letters) > command ? letters[command] : '?';
            PaintGlyphChar(at, letter, w, f.effectLetterShift);
        }
    }
    offset += f.elementWidth[PatternFont::EffectLetter];
    if (level >= 3 && !(skip & 16))
    {
        colors(effectText, 16);
        const std::int32_t w = f.elementWidth[PatternFont::Parameter];
        const std::int32_t at = x + offset;
        // The second digit gets what remains after the first digit and the trailing blank.
        const std::int32_t lowWidth = w - f.trailingBlank[4] - f.paramFirstDigitWidth;
        if (pc)
        {
            Glyph(at, f.paramFirstDigitWidth, f.digitX, f.digitY + ((pcValue / 10) % 10) * pitch);
            Glyph(at + f.paramFirstDigitWidth, lowWidth, f.digitX + f.lastDigitShift,
                  f.digitY + (pcValue % 10) * pitch);
        }
        else if (command == 0)
        {
            blank(at, offset, w);
        }
        else
        {
            // The parameter is shown in hexadecimal: 0x3F uses entry 3 and then entry 15 of the
            // digit column.
            Glyph(at, f.paramFirstDigitWidth, f.digitX, f.digitY + (cell.param >> 4) * pitch);
            Glyph(at + f.paramFirstDigitWidth, lowWidth, f.digitX + f.lastDigitShift,
                  f.digitY + (cell.param & 0x0F) * pitch);
            if (f.trailingBlank[4])
                blank(at + w - f.trailingBlank[4], offset + w - f.trailingBlank[4], f.trailingBlank[4]);
        }
    }
}

// Paints the rows from firstRow up to but not including endRow and leaves y below the last one. An
// inactive pattern shows no selection, cursor or play position and gets disabled row numbers.
void CViewPattern::PaintRows(QPainter &painter, const QRegion &clip, std::uint16_t patternIndex, bool active,
                             bool playing, std::uint32_t firstRow, std::uint32_t endRow, std::int32_t &y)
{
    const CSoundFile &song = *Song();
    if (!song.m_Patterns.IsValidPat(patternIndex))
        return;
    const Pattern &pattern = song.m_Patterns[patternIndex];
    if (pattern.GetNumRows() == 0)
        return;
    // Callers may ask for more rows than the pattern has.
    endRow = std::min(endRow, pattern.GetNumRows());
    const PatternFont &f = Font();
    const PatternGeometry &g = m_Geometry;
    const std::int32_t cw = g.channelWidth;
    const std::int32_t clientRight = ClientWidth(), clientBottom = ClientHeight();
    const std::int32_t first = g.firstVisibleChannel;
    std::int32_t last = static_cast<std::int32_t>(song.GetNumChannels()) - 1;
    if (first > last || cw <= 0)
        return;

    // Selected elements per channel (low five bits) and invisible channels (0x80).
    std::vector<std::uint8_t> masks(static_cast<std::size_t>(last - first + 1), 0);
    for (std::int32_t ch = first; ch <= last; ++ch)
    {
        std::uint8_t mask = 0;
        const auto c = static_cast<std::uint32_t>(ch);
        if (active && c >= m_Selection.GetStartChannel() && c <= m_Selection.GetEndChannel())
        {
            std::uint32_t m = 0x1F;
            // Columns from the start column on: with start column 2 and five columns, 0xFF << 2
            // leaves 11100 in binary.
            if (c == m_Selection.GetStartChannel())
                m &= 0xFFu << m_Selection.GetStartColumn();
            // Columns up to and including the end column: end column 3 gives (2 << 3) - 1 = 1111
            // in binary. When both ends lie in one channel, the two examples leave 01100, the
            // volume and the effect letter.
            if (c == m_Selection.GetEndChannel())
                m &= (2u << m_Selection.GetEndColumn()) - 1;
            mask = static_cast<std::uint8_t>(m & 0x1F);
        }
        const QRect column(g.headerWidth + (ch - first) * cw, 0, cw, clientBottom);
        if (!clip.intersects(column))
            mask |= 0x80;
        masks[static_cast<std::size_t>(ch - first)] = mask;
    }
    // Hidden channels at the right are cut off the loop altogether; hidden ones further left keep
    // their mark, so that later channels find their position.
    while (last >= first && (masks[static_cast<std::size_t>(last - first)] & 0x80))
        --last;
    if (last < first)
    {
        // Nothing to draw, but y still moves on, because the caller places what follows by it.
        y += static_cast<std::int32_t>(endRow - firstRow) * g.rowHeight;
        return;
    }
    const std::int32_t channels = last - first + 1;

    // Separators once: cell elements never overwrite them.
    m_RowImage.Untarget();
    m_RowImage.m_RecordRowY = y;
    m_RowImage.SetColors(PatternColor::Text, PatternColor::Background);
    // A separator is the last 4 pixels of a channel: with a width of 100 they start at 96, 196 and
    // so on. The first is copied even if the image is narrower than a channel.
    for (std::int32_t k = 1; k == 1 || k * cw <= std::min(m_RowImage.Width(), channels * cw); ++k)
        m_RowImage.Blit(k * cw - 4, 4, g.rowHeight, f.blankX + f.channelWidth - 4, f.blankY, Glyphs());

    // A pattern with its own signature overrides the song's values for the beat and measure
    // colours.
    const std::uint32_t rowsPerBeat = pattern.HasOwnSignature() ? pattern.GetRowsPerBeat() : song.m_DefaultRowsPerBeat;
    const std::uint32_t rowsPerMeasure =
        pattern.HasOwnSignature() ? pattern.GetRowsPerMeasure() : song.m_DefaultRowsPerMeasure;
    const bool primary = m_Options.Has(PatternViewOptions::PrimaryHighlight);
    const bool secondary = m_Options.Has(PatternViewOptions::SecondaryHighlight);
    const bool showDefaultVolumes = m_Options.Has(PatternViewOptions::ShowDefaultVolume);
    const bool hex = m_Options.Has(PatternViewOptions::HexRows);
    // Per channel, whether the cell a row above was painted in this call. Only then may an equal
    // element be left out.
    std::vector<bool> paintedAbove(static_cast<std::size_t>(channels), false);
    // No colour or offset has the value -1, so the first row cannot pass for a repetition and is
    // drawn in full.
    std::int32_t prevText = -1, prevBackground = -1, prevOffset = -1;
    bool prevSelected = false;
    const std::uint8_t baseOffset = m_RowImage.Offset();
    const std::int32_t level = g.detailLevel;
    const FaceDevice faceDevice(painter);

    // The columns each row covers, for building rows in place: from the first channel in the clip to where the
    // channel loop below stops. A channel left out between them leaves that to the row buffer.
    std::int32_t spanFrom = -1, spanTo = 0;
    bool spanGap = false;
    for (std::int32_t ch = first, x = 0; ch <= last; ++ch, x += cw)
    {
        if (masks[static_cast<std::size_t>(ch - first)] & 0x80)
        {
            spanGap |= spanFrom >= 0;
            continue;
        }
        // The same test as in the channel loop of each row; the two must agree, or the span would
        // not match what is drawn.
        if (x + cw > m_RowImage.Width() || x >= clientRight)
            break;
        if (spanFrom < 0)
            spanFrom = x;
        spanTo = x + cw;
    }
    // A hidden channel inside the span would be written over if the row were built in place, so
    // such a paint uses the row buffer.
    const bool inPlace = m_PaintTarget && spanFrom >= 0 && !spanGap;
    // Where the previous row was built (-1 the row buffer): built elsewhere, it is no row above to keep elements of.
    std::int64_t prevPlace = -1;

    for (std::uint32_t row = firstRow; row < endRow && y < clientBottom; ++row, y += g.rowHeight)
    {
        if (!clip.intersects(QRect(0, y, clientRight, g.rowHeight)))
        {
            // A row outside the clip is not painted, so the next one has nothing above it to keep.
            std::fill(paintedAbove.begin(), paintedAbove.end(), false);
            continue;
        }
        m_RowImage.m_RecordRowY = y;
        // A start of -1 means that no range of rows is locked. Otherwise the rows before its start
        // and after its end are shown greyed in the active pattern.
        const bool outsideLock =
            song.m_LockRowStart != std::uint32_t(-1) && (row < song.m_LockRowStart || row > song.m_LockRowEnd);
        const QRect numberRect(0, y, g.headerWidth, g.rowHeight);
        if (clip.intersects(numberRect))
        {
            const std::string text = RowNumberText(row, m_Options.rowDisplayOffset, hex);
            CachedButtonFace(painter, faceDevice, numberRect, false, !active || outsideLock, text, Qt::AlignCenter);
        }

        std::uint8_t text = PatternColor::Text, background = PatternColor::Background;
        // Beats and measures count from the displayed row number. With 4 rows per beat and 16 per
        // measure and no offset, row 20 gives 4 and gets the beat colour, while row 32 gives 0.
        std::uint32_t r = static_cast<std::uint32_t>(static_cast<std::int64_t>(row) + m_Options.rowDisplayOffset);
        if (rowsPerMeasure > 0)
            r %= rowsPerMeasure;
        if (secondary && rowsPerBeat > 0 && r % rowsPerBeat == 0)
            background = PatternColor::BeatRow;
        // Tested after the beat, since the first row of a measure is also a beat and the measure's
        // colour should win.
        if (primary && rowsPerMeasure > 0 && r == 0)
            background = PatternColor::Highlight;
        std::uint8_t offset = baseOffset;
        if (active)
        {
            if (row == m_PlayRow && patternIndex == m_PlayPattern)
                text = PatternColor::PlayCursorText, background = PatternColor::PlayCursorBackground;
            // The cursor row comes after the play row, so where both meet in a focussed view the
            // cursor's colours win.
            if (row == m_Cursor.GetRow())
            {
                if (m_Status & psFocussed)
                    text = PatternColor::ActiveRowText, background = PatternColor::ActiveRowBackground;
                else if ((m_Status & psFollowSong) && playing)
                    text = PatternColor::PlayCursorText, background = PatternColor::PlayCursorBackground;
            }
            // The active pattern sets its own offset and ignores the base, which greys the
            // neighbouring patterns.
            offset = outsideLock ? PatternColor::Greyed : 0;
        }
        // In place when the row's span lies in what the paint may write, up to a right or bottom edge.
        bool direct = false;
        std::int64_t place = -1;
        if (inPlace)
        {
            const QRect span(m_PaintTargetOffset.x() + g.headerWidth + spanFrom, m_PaintTargetOffset.y() + y,
                             spanTo - spanFrom, g.rowHeight);
            const QRegion inside = m_PaintTargetAllowed.intersected(span);
            const QRect r = inside.boundingRect();
            // One rectangle with the span's top-left corner means that the row is whole, or cut
            // only at the right or bottom. Any other shape has holes or a cut at the left, which
            // the writing by address does not handle.
            if (inside.rectCount() == 1 && r.left() == span.left() && r.top() == span.top())
            {
                direct = true;
                // Width and height packed into one number, so a single comparison tells whether
                // this row was built with the same extent as the last.
                place = std::int64_t(r.width()) << 32 | std::int64_t(r.height());
                m_RowImage.Target(m_PaintTarget + r.top() * m_PaintTargetPitch + r.left(), m_PaintTargetPitch, spanFrom,
                                  r.width(), r.height());
            }
        }
        if (!direct)
            m_RowImage.Untarget();
        if (place != prevPlace)
        {
            // The previous row went somewhere else or was cut differently, so none of its elements
            // can be taken over.
            std::fill(paintedAbove.begin(), paintedAbove.end(), false);
            prevPlace = place;
        }
        m_RowImage.SetOffset(offset);
        const bool selectedRow = active && row >= m_Selection.GetStartRow() && row <= m_Selection.GetEndRow();
        // Elements may be kept only if the row has the same colours as the last one painted and is
        // selected to the same extent; otherwise equal cells would show the wrong colours.
        const bool sameState =
            text == prevText && background == prevBackground && offset == prevOffset && selectedRow == prevSelected;
        prevText = text, prevBackground = background, prevOffset = offset, prevSelected = selectedRow;

        std::int32_t x = 0;
        std::int32_t paintedFrom = -1;
        for (std::int32_t ch = first; ch <= last; ++ch, x += cw)
        {
            const std::size_t i = static_cast<std::size_t>(ch - first);
            if (masks[i] & 0x80)
            {
                paintedAbove[i] = false;
                continue;
            }
            if (x + cw > m_RowImage.Width() || x >= clientRight)
                break;
            if (paintedFrom < 0)
                paintedFrom = x;
            const PatternCell &cell = pattern.GetCell(row, static_cast<CHANNELINDEX>(ch));
            auto defaultVolume = [&](const PatternCell &c)
            {
                // The default volume appears only for a note with an instrument, and only if
                // neither the volume column nor the effect sets a volume.
                return showDefaultVolumes && c.volcmd == VolumeCommand::None && c.command != EffectCommand::SetVolume &&
                       c.instr && c.IsNote();
            };
            const bool showDefault = defaultVolume(cell);
            std::uint8_t skip = 0;
            // Row 0 has no row above within this pattern, so the lookup of the cell at row - 1
            // must not be reached for it.
            if (sameState && row > 0 && paintedAbove[i])
            {
                const PatternCell &above = pattern.GetCell(row - 1, static_cast<CHANNELINDEX>(ch));
                if (cell.note == above.note)
                    skip |= 1;
                // An element that the detail level hides counts as equal, so that a fully repeated
                // cell can reach the complete mask 0x1F.
                if (cell.instr == above.instr || level < 1)
                    skip |= 2;
                // In such cells the volume and effect fields form numbers. They are compared as
                // values, and only when both cells have the same note and so the same kind.
                if (cell.IsPcNote() || above.IsPcNote())
                {
                    if (cell.note == above.note)
                    {
                        if (cell.GetValueVolCol() == above.GetValueVolCol() || level < 2)
                            skip |= 4;
                        if (cell.GetValueEffectCol() == above.GetValueEffectCol() || level < 3)
                            skip |= 8 | 16;
                    }
                }
                else
                {
                    // A default volume depends on note and sample rather than on the volume
                    // fields, so equal fields prove nothing when either cell shows one.
                    if ((cell.volcmd == above.volcmd && (cell.volcmd == VolumeCommand::None || cell.vol == above.vol) &&
                         !showDefault && !defaultVolume(above)) ||
                        level < 2)
                        skip |= 4;
                    // An equal letter alone does not settle the parameter: it is drawn again
                    // unless there is no effect or the level hides it.
                    if (cell.command == above.command || level < 3)
                    {
                        skip |= 8;
                        if (cell.command == EffectCommand::None || level < 3)
                            skip |= 16;
                    }
                }
            }
            paintedAbove[i] = true;
            // Built in place, the row above is in the image: what is kept of it comes from there, all of the cell
            // and its separator, and the changed elements go over it.
            if (direct && skip != 0)
                m_RowImage.CopyFromAbove(x, cw, g.rowHeight);
            // All five elements match the row above, so the pixels are already there: left in the
            // row buffer, or just copied down from the image.
            if (skip == 0x1F)
                continue;
            const std::uint32_t selected = selectedRow ? (masks[i] & 0x1F) : 0;
            // An empty cell that is wholly selected or not selected at all has one background and
            // can be copied in a single piece. A partly selected one needs its elements drawn one
            // by one.
            const bool partly = selected != 0 && selected != 0x1F;
            if (cell.note == 0 && cell.instr == 0 && cell.volcmd == VolumeCommand::None &&
                cell.command == EffectCommand::None && !partly)
            {
                if (selected == 0x1F)
                    m_RowImage.SetColors(PatternColor::SelectionText, PatternColor::SelectionBackground);
                else
                    m_RowImage.SetColors(text, background);
                // Stops 4 pixels short of the channel's end, where the separator stands.
                Glyph(x, cw - 4, f.blankX, f.blankY);
                continue;
            }
            PaintCell(x, cell, selected, skip, text, background, showDefault);
        }
        // The separators, from the row buffer that holds them. Cells never reach into them, so they can come
        // last, when the row's lines asked for at its start are there.
        if (direct)
            for (std::int32_t sx = spanFrom; sx < spanTo; sx += cw)
                m_RowImage.CopyFromBuffer(sx + cw - 4, 4);
        // The row goes out as one image, starting at the first channel painted. A row built in
        // place is already in the target and needs no copy.
        if (!direct && paintedFrom >= 0 && x > paintedFrom)
            painter.drawImage(QPoint(g.headerWidth + paintedFrom, y), m_RowImage.Image(),
                              QRect(paintedFrom, 0, x - paintedFrom, g.rowHeight));
    }
    m_RowImage.Untarget();
    // Restores the offset the caller set, which the rows of the active pattern may have changed.
    m_RowImage.SetOffset(baseOffset);
}

void CViewPattern::PaintHeader(QPainter &painter, const QRegion &clip)
{
    const FaceDevice faceDevice(painter);
    const CSoundFile &song = *Song();
    const PatternGeometry &g = m_Geometry;
    const std::int32_t nameHeight = MulDivDpi(16);
    const std::int32_t meterHeight = MulDivDpi(13);
    char text[64];
    std::snprintf(text, sizeof(text), "#%u", unsigned(m_CurrentPattern));
    // The top byte of m_DragItem tells the kind of item. For a channel header the channel number
    // is added to the tag, so 0x1000005 is the header of channel 5.
    CachedButtonFace(painter, faceDevice, QRect(0, 0, g.headerWidth, g.headerHeight),
                     m_OverDragItem && (m_DragItem & 0xFF000000u) == 0x2000000u, false, std::string_view(text),
                     Qt::AlignCenter);
    // Read once before the loop, so all headers of this paint come from the same snapshot.
    const ChannelMuteSnapshot mutes(song);
    std::int32_t x = g.headerWidth;
    for (std::int32_t ch = g.firstVisibleChannel; ch < song.GetNumChannels() && x < ClientWidth();
         ++ch, x += g.channelWidth)
    {
        const QRect button(x, 0, g.channelWidth, g.headerHeight);
        if (!clip.intersects(button))
            continue;
        const ChannelSettings &settings = song.m_ChannelSettings[static_cast<std::size_t>(ch)];
        // The search stops at the end of the array, so a name that fills it without a terminator
        // is read correctly.
        const std::size_t nameLength =
            std::find(settings.name, settings.name + sizeof(settings.name), '\0') - settings.name;
        const std::string name(settings.name, nameLength);
        const bool pending = mutes.Marked(static_cast<std::uint32_t>(ch));
        const std::string label = ChannelHeaderText(static_cast<std::uint32_t>(ch), name, g.detailLevel, pending);
        const std::uint32_t group = m_Document ? m_Document->GetChannelRecordGroup(static_cast<std::uint32_t>(ch)) : 0;
        const bool muted = mutes.Muted(static_cast<std::uint32_t>(ch));
        const bool pushed = m_OverDragItem && m_DragItem == 0x1000000u + static_cast<std::uint32_t>(ch);
        // With a record group the label moves to the right, because the group's box covers the
        // left end of the button.
        CachedButtonFace(painter, faceDevice, QRect(x, 0, g.channelWidth, nameHeight), pushed, muted, label,
                         Qt::AlignTop | (group ? Qt::AlignRight : Qt::AlignHCenter));
        if (nameHeight < g.headerHeight)
            painter.fillRect(QRect(x, nameHeight, g.channelWidth, g.headerHeight - nameHeight),
                             QApplication::palette().color(QPalette::Button));
        if (group)
        {
            const QRect box(x, 0, g.channelWidth / 8 + MulDivDpiX(3), nameHeight);
            CachedButtonFace(painter, faceDevice, box, false, false, std::string_view(group == 1 ? "1" : "2"),
                             Qt::AlignCenter);
            painter.setPen(Qt::black);
            painter.drawRect(box.adjusted(0, 0, -1, -1));
        }
        if (m_Status & psShowVUMeters)
        {
            // The background has just been filled over the meter, so the remembered level is set
            // to 0xFFFF. Otherwise PaintChannelMeter would find the level unchanged and leave the
            // place empty.
            m_PaintedChannelMeters[static_cast<std::size_t>(ch)] = 0xFFFF;
            PaintChannelMeter(painter, x + 1, nameHeight, static_cast<std::uint32_t>(ch));
        }
        if (m_Status & psShowPluginNames)
        {
            const std::int32_t top = g.headerHeight - g.pluginRowHeight;
            const std::uint32_t slot = settings.mixPlugin;
            // Slots count from 1, and 0 means no plugin. The range is checked before the index is
            // formed, so a slot number beyond the table also shows as none.
            const MixPluginSlot *plugin = slot >= 1 && slot <= kMaxMixPlugins ? &song.m_MixPlugins[slot - 1] : nullptr;
            const std::string pluginText =
                PluginHeaderText(plugin ? slot : 0, plugin && plugin->instance, plugin ? plugin->info.name : nullptr,
                                 plugin ? sizeof(plugin->info.name) : 0);
            CachedButtonFace(painter, faceDevice, QRect(x, top, g.channelWidth, g.pluginRowHeight),
                             m_OverDragItem && m_DragItem == 0x4000000u + static_cast<std::uint32_t>(ch), false,
                             std::string_view(pluginText), Qt::AlignCenter);
        }
        (void)meterHeight;
    }
    if (x < ClientWidth())
        painter.fillRect(QRect(x, 0, ClientWidth() - x, g.headerHeight),
                         QApplication::palette().color(QPalette::Button));
}

// Draws one stereo meter around the middle of a channel header. It does nothing if the level
// equals the one painted last, or if there is no meter image.
void CViewPattern::PaintChannelMeter(QPainter &painter, std::int32_t x, std::int32_t y, std::uint32_t channel)
{
    const std::uint16_t level = m_ChannelMeters[channel];
    if (level == m_PaintedChannelMeters[channel] || m_MeterImage.width <= 0)
        return;
    // The left level is in the high byte, the right one in the low byte, each turned into a step
    // from 0 to 8: 0x7830 gives 120 / 15 = 8 and 48 / 15 = 3.
    const std::int32_t left = std::min(8, (level >> 8) / 15), right = std::min(8, (level & 0xFF) / 15);
    // Less detail means narrower channels, so the meter has three sizes that index the tables
    // below.
    const std::int32_t size = m_Geometry.detailLevel >= 3 ? 0 : m_Geometry.detailLevel == 2 ? 1 : 2;
    // Offsets from the middle of the channel: at full size the left half starts at -33 and is 32
    // wide, the right half starts at 1.
    static constexpr std::int32_t leftDx[] = {-33, -25, -17}, leftSx[] = {0, 64, 112};
    static constexpr std::int32_t rightDx[] = {1, 0, -1}, rightSx[] = {32, 88, 128};
    static constexpr std::int32_t widths[] = {32, 24, 16};
    const std::uint32_t vuColors[5] = {0x000000, m_Options.colors[PatternColor::VuLow],
                                       m_Options.colors[PatternColor::VuMiddle], m_Options.colors[PatternColor::VuHigh],
                                       0x303030};
    QImage image(widths[size] * 2 + 2, 10, QImage::Format_RGB32);
    auto strip = [&](std::int32_t dx, std::int32_t sx, std::int32_t lvl)
    {
        for (std::int32_t row = 0; row < 10; ++row)
        {
            // The meter image stacks one band of 10 rows per step, so step 3 is read from rows 30
            // to 39. The x offset selects side and size.
            const std::uint8_t *src = m_MeterImage.Row(lvl * 10 + row) + sx;
            QRgb *dst = reinterpret_cast<QRgb *>(image.scanLine(row)) + dx;
            // Pixels are indices into five colours; the limit of 4 keeps larger values inside the
            // table.
            for (std::int32_t i = 0; i < widths[size]; ++i)
                dst[i] = ColorFromStored(vuColors[std::min<std::uint8_t>(src[i], 4)]);
        }
    };
    image.fill(QApplication::palette().color(QPalette::Button));
    strip(0, leftSx[size], left);
    // The sum reduces to the distance between the two offsets: 1 + 33 = 34 at full size. The right
    // half then ends at 66, exactly the width of the image.
    strip(widths[size] + (rightDx[size] - leftDx[size] - widths[size]), rightSx[size], right);
    painter.drawImage(QPoint(x + m_Geometry.channelWidth / 2 + leftDx[size], y), image);
    m_PaintedChannelMeters[channel] = level;
}

void CViewPattern::PaintDragOutline(QPainter &painter)
{
    const Pattern *pattern = CurrentPatternData();
    if (!pattern)
        return;
    // The selection moves by the distance from the anchor to the drop target: anchor row 4 and
    // target row 10 shift rows 4 to 7 to rows 10 to 13.
    const std::int32_t dRow =
        static_cast<std::int32_t>(m_DragTarget.GetRow()) - static_cast<std::int32_t>(m_SelectionAnchor.GetRow());
    const std::int32_t dChannel = static_cast<std::int32_t>(m_DragTarget.GetChannel()) -
                                  static_cast<std::int32_t>(m_SelectionAnchor.GetChannel());
    const std::int32_t rows = static_cast<std::int32_t>(pattern->GetNumRows()), channels = NumChannels();
    const std::int32_t top = static_cast<std::int32_t>(m_Selection.GetStartRow()) + dRow;
    const std::int32_t bottom = static_cast<std::int32_t>(m_Selection.GetEndRow()) + dRow;
    const std::int32_t leftCh = static_cast<std::int32_t>(m_Selection.GetStartChannel()) + dChannel;
    const std::int32_t rightCh = static_cast<std::int32_t>(m_Selection.GetEndChannel()) + dChannel;
    // Only the corners used for drawing are clamped into the pattern. The unclamped values are
    // kept, because they decide below which edges exist.
    const PatternCursor a(static_cast<std::uint32_t>(std::clamp(top, 0, rows - 1)),
                          static_cast<std::uint32_t>(std::clamp(leftCh, 0, channels - 1)),
                          m_Selection.GetStartColumn());
    // One row past the last, and below one column past the end, so the corner lies where the next
    // element begins.
    PatternCursor b(static_cast<std::uint32_t>(std::clamp(bottom, 0, rows - 1)) + 1,
                    static_cast<std::uint32_t>(std::clamp(rightCh, 0, channels - 1)), m_Selection.GetEndColumn());
    if (b.GetColumn() >= PatternCursor::LastColumn)
        b = PatternCursor(b.GetRow(), b.GetChannel() + 1, 0);
    else
        b.SetColumn(b.GetColumn() + 1);
    const QRect r(CursorToPoint(a), CursorToPoint(b));
    // Four-pixel bands in a dotted pattern, drawn from the state in place of an inverted brush.
    const QBrush brush(Qt::black, Qt::Dense4Pattern);
    const std::int32_t band = 4;
    // An edge is drawn only where the moved block really ends. A side that is cut off by the
    // pattern, or scrolled out at the left or top, stays open.
    if (leftCh >= 0 && leftCh >= m_Geometry.firstVisibleChannel)
        painter.fillRect(QRect(r.left(), r.top(), band, r.height()), brush);
    if (rightCh < channels)
        painter.fillRect(QRect(r.right() - band + 1, r.top(), band, r.height()), brush);
    if (top >= 0 && top >= m_Geometry.firstVisibleRow - m_Geometry.spareRows)
        painter.fillRect(QRect(r.left(), r.top(), r.width(), band), brush);
    if (bottom < rows)
        painter.fillRect(QRect(r.left(), r.bottom() - band + 1, r.width(), band), brush);
}
