/*
 * Draws the order list as a strip of equally wide columns and turns mouse, keyboard, tree drags
 * and menu commands into selection moves and edits of the current sequence. The sequence work is
 * mostly done by OrderEdit functions; an edit here opens an undo step, calls one of them and then
 * announces the result through Changed. SelectOrder is the hub: it moves one end of the selection,
 * scrolls, and may also move playback and the pattern view. m_nScrollPos is the current order and
 * m_nScrollPos2nd the other end of the selection, kNone when a single order is selected.
 * m_nXScroll is the leftmost column, and the scroll bar mirrors it. The player runs beside this
 * code, so play state is read and sequences are switched under a short AudioCriticalSection.
 */
#include "zikdesk/patternpane/OrderList.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace
{

constexpr std::uint32_t kSequenceHint = (4u << 7) | 0x10; // sequence category, order data
constexpr std::uint32_t kRestartHint = (4u << 7) | 0x40;  // sequence category, restart position
constexpr std::uint32_t kHexRows = 0x80;                  // "PatternSetup": rows and orders in hex

// The fallback applies while no settings exist. Its low byte is 0x55, and 0x55 & kHexRows (0x80)
// is 0, so position texts are then in decimal with the hex in brackets.
std::uint32_t PatternSetup()
{
    const AppSettings *settings = ViewsHost::Settings();
    return settings ? settings->m_PatternSetup.Get() : 0xD7037155u;
}

bool OldDropBehaviour()
{
    const AppSettings *settings = ViewsHost::Settings();
    return settings && settings->m_OrderListOldDropBehaviour.Get();
}

// For names kept as bytes in the system's 8-bit encoding. Conversion goes through c_str(), so it
// ends at the first zero byte.
zik::ustring Widen(const std::string &text)
{
    return QString::fromLocal8Bit(text.c_str()).toStdU16String();
}

// The result is cut to 127 characters by the buffer and then read as Latin-1. Pass it numbers and
// plain literals; names are appended afterwards through Widen so that they are neither cut nor
// misread here.
zik::ustring Format(const char *format, auto... args)
{
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), format, args...);
    return QString::fromLatin1(buffer).toStdU16String();
}

// For the length of an edit: its undo step goes again at the end when the edit changed nothing.
struct SettledOrderUndo
{
    IOrderListOwner &owner;
    // Runs on every way out of the scope, so a method that returns early after PrepareOrderUndo
    // still settles its step. Declare the object in the scope of the whole edit: the destructor
    // has to come after the last change to the sequence.
    ~SettledOrderUndo() { owner.SettleOrderUndo(); }
};

} // namespace

COrderList::COrderList(IOrderListOwner &owner, QWidget *parent) : QAbstractScrollArea(parent), m_Owner(owner)
{
    setObjectName(QStringLiteral("OrderList"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // There is nothing to scroll until the font has been measured; UpdateScrollRange sets the real
    // range and does nothing before that.
    horizontalScrollBar()->setRange(0, 0);
    // Without tracking, moves arrive only while a button is held, which is all that dragging
    // needs.
    viewport()->setMouseTracking(false);
    if (const AppSettings *settings = ViewsHost::Settings())
        SetMargins(settings->m_DefaultSequenceMargins.Get());
    // The slider drags keep SelectOrder from scrolling the list under the user's hand.
    connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this, [this] { viewport()->update(); });
}

COrderList::~COrderList()
{
    // focusInEvent hands the host a pointer to this list; it is taken back here so that the host
    // is not left with a destroyed widget.
    IPatternPaneHost::Current().SetOrderListFocus(nullptr);
}

CSoundFile &COrderList::Song() const
{
    return m_Owner.Document().Song();
}

bool COrderList::ThisSongPlays() const
{
    return m_Owner.Document().IsPlaying();
}

// ---- geometry

void COrderList::MeasureColumns()
{
    // Each column is as wide as "000+", enough for three digits and some air. Until paintEvent has
    // called this, the geometry methods treat a width of 0 or less as "not measured" and fall back
    // or return.
    const QFontMetrics metrics(font());
    m_cxFont = metrics.horizontalAdvance(QStringLiteral("000+"));
    m_cyFont = metrics.height();
}

// Counts whole columns only: 500 pixels at 30 per column give 16, and the cut-off seventeenth is
// not included. Gives 0 before the font is measured.
int COrderList::VisibleColumns() const
{
    return m_cxFont > 0 ? viewport()->width() / m_cxFont : 0;
}

// Caps the configured margin so that at least one column stays free between the left and right
// margins. With 9 visible columns the cap is 4, leaving 1 free; with 10 it is 5 - 1 = 4, leaving
// 2. With no visible columns it is 0.
int COrderList::EffectiveMargin() const
{
    const int visible = VisibleColumns();
    int half = visible / 2;
    if (visible != 0 && visible % 2 == 0)
        half--;
    return std::min<int>(m_nOrderlistMargins, half);
}

// With first visible order 12 and columns of 30 pixels, x = 95 gives 12 + 3 = 15. Points left of
// the viewport count as its first column, and the cap at 0xFFFF keeps the cast from wrapping. The
// result may lie past the end of the sequence, so callers check it before indexing.
ORDERINDEX COrderList::OrderAt(QPoint point) const
{
    if (m_cxFont <= 0)
        return m_nXScroll;
    return static_cast<ORDERINDEX>(std::min(m_nXScroll + std::max(point.x(), 0) / m_cxFont, 0xFFFF));
}

// True for orders in a margin and also for those outside the window, since p may be negative or
// beyond the last column. With 10 columns, margin 2 and first visible order 5, orders up to 6 and
// from 13 on qualify. At first visible order 0 the left margin does not count, because the list
// cannot scroll further left.
bool COrderList::InScrollMargin(ORDERINDEX order, ORDERINDEX firstVisible) const
{
    const int m = EffectiveMargin();
    const int p = firstVisible == 0 ? order : order - firstVisible;
    return (firstVisible != 0 && p < m) || p >= VisibleColumns() - m;
}

// m_nXScroll is the authority and the bar follows it. The bar limits values to its range, so
// without the flag scrollContentsBy could copy a limited value back over the one just set.
void COrderList::SetFirstVisible(ORDERINDEX first)
{
    if (first == m_nXScroll)
        return;
    m_nXScroll = first;
    m_SettingScrollBar = true;
    horizontalScrollBar()->setValue(first);
    m_SettingScrollBar = false;
    viewport()->update();
}

// Does nothing for kNone, which OnInsertOrders passes after inserting a single order, nor for an
// order already clear of both margins.
void COrderList::ScrollToOrder(ORDERINDEX order)
{
    if (order == kNone || !InScrollMargin(order, m_nXScroll))
        return;
    const int m = EffectiveMargin();
    const int visible = VisibleColumns();
    // With 10 visible columns and margin 2, order 5 coming from the right sets the first visible
    // order to 3. Order 20 coming from the left gives 20 + 4 - 1 = 23, so the first becomes 13 and
    // the order lands in column 7, just before the right margin.
    if (order < m_nXScroll)
    {
        SetFirstVisible(order < m ? 0 : static_cast<ORDERINDEX>(order - m));
    } else
    {
        const int sum = order + 2 * m - 1;
        SetFirstVisible(sum < visible ? 0 : static_cast<ORDERINDEX>(sum - visible));
    }
}

void COrderList::UpdateScrollRange()
{
    if (m_cxFont <= 0)
        return;
    const int visible = VisibleColumns();
    const int used = OrderEdit::UsedLength(Song());
    // 40 used orders with 16 visible give a maximum of 40; 5 used orders give 17. The maximum thus
    // stays above zero, and the list can be scrolled past its used part even when all of it fits.
    const int max = used > visible ? used : visible + 1;
    QScrollBar *bar = horizontalScrollBar();
    // paintEvent calls this on each paint, so the bar is touched only when something differs. The
    // flag keeps scrollContentsBy from taking a value that setRange had to adjust as a scroll by
    // the user.
    if (bar->maximum() != max || bar->pageStep() != std::max(visible, 1))
    {
        m_SettingScrollBar = true;
        bar->setRange(0, max);
        bar->setPageStep(std::max(visible, 1));
        bar->setValue(m_nXScroll);
        m_SettingScrollBar = false;
    }
}

void COrderList::scrollContentsBy(int, int)
{
    // Reacts to the user's scrolling only; changes made by this class raise the flag first. The
    // new position is read from the bar instead of the deltas, and the whole viewport is repainted
    // rather than shifted.
    if (m_SettingScrollBar)
        return;
    const int value = horizontalScrollBar()->value();
    if (value != m_nXScroll)
    {
        m_nXScroll = static_cast<ORDERINDEX>(std::clamp(value, 0, 0xFFFF));
        viewport()->update();
    }
}

void COrderList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
    // A wider window can lower the maximum, so the first visible order is pulled back to stay
    // within the bar's range.
    const int max = horizontalScrollBar()->maximum();
    if (m_nXScroll > max)
        SetFirstVisible(static_cast<ORDERINDEX>(max));
}

void COrderList::InvalidateColumn(ORDERINDEX order)
{
    if (m_cxFont <= 0 || order == kNone || order < m_nXScroll)
        return;
    const int x = (order - m_nXScroll) * m_cxFont;
    if (x < viewport()->width())
        viewport()->update(QRect(x, 0, m_cxFont, viewport()->height()));
}

void COrderList::InvalidateSelection()
{
    // Works with the end remembered from the previous call, so columns that were highlighted then
    // are repainted even if m_nScrollPos2nd has moved since. SelectOrder calls it once before it
    // changes an end and once after, because the old columns have to be redrawn as well.
    const ORDERINDEX end = m_nLastInvalidatedEnd == kNone ? m_nScrollPos : m_nLastInvalidatedEnd;
    const ORDERINDEX first = std::min(m_nScrollPos, end), last = std::max(m_nScrollPos, end);
    for (int order = first; order <= last && order >= m_nXScroll; order++)
    {
        if ((order - m_nXScroll) * std::max(m_cxFont, 1) >= viewport()->width())
            break;
        InvalidateColumn(static_cast<ORDERINDEX>(order));
    }
    // The loop above stops at once when the range begins left of the window; a range that reaches
    // into view from there is covered by repainting everything.
    if (first < m_nXScroll && last >= m_nXScroll)
        viewport()->update();
    m_nLastInvalidatedEnd = m_nScrollPos2nd;
    // The column where paintEvent last drew the playing mark is repainted too, as the player may
    // have left it. paintEvent sets m_playPos again when it draws the mark.
    InvalidateColumn(m_playPos);
    m_playPos = kNone;
}

// ---- selection

OrderEdit::Range COrderList::SelectionRange(bool ignoreSelection) const
{
    return OrderEdit::SelectionRange(Song(), m_nScrollPos, m_nScrollPos2nd, ignoreSelection);
}

bool COrderList::GrowToOrder(ORDERINDEX order)
{
    return OrderEdit::GrowToOrder(Song(), order);
}

// `end` 0 moves m_nScrollPos, any other value m_nScrollPos2nd. `navigate` lets playback and the
// pattern view follow, and works only with end 0. `force` runs all steps even if the end is
// already there, which callers need when the items behind the numbers have changed. Returns false
// for kNone, for an order beyond the limit, or when the list cannot grow to it.
bool COrderList::SelectOrder(ORDERINDEX order, bool navigate, int end, bool force)
{
    CSoundFile &song = Song();
    if (order == kNone || order > OrderEdit::OrderLimit(song) - 1)
        return false;
    // A reference, so the assignment further down changes the chosen member itself.
    ORDERINDEX &target = end == 0 ? m_nScrollPos : m_nScrollPos2nd;
    ORDERINDEX playing = kNone;
    if (!force && target == order)
    {
        // The player moves on to the next order at any time.
        AudioCriticalSection lock;
        playing = song.m_PlayState.order;
    }
    // The short way out needs both the selection and the player to be on this order. If the player
    // is elsewhere, the full path runs although the selection does not move, so that clicking the
    // current order can bring playback back to it.
    if (!force && target == order && order == playing)
    {
        // The view may have moved on from this order's pattern (the pattern keys): choosing the order again brings
        // it back.
        if (navigate && end == 0 && OrderEdit::HoldsPattern(song, OrderEdit::ItemAt(song, order)))
            m_Owner.SendViewMessage(6, OrderEdit::ItemAt(song, order));
        return true;
    }

    InvalidateSelection();
    target = order;
    if (!GrowToOrder(order))
        return false;

    // With 10 visible columns v is 9. At margin 2 and first visible order 0, order 20 makes the
    // first 20 - 9 + 2 = 13 and lands in column 7, the last one before the right margin. Order 5
    // seen from first visible order 10 makes the first 3.
    if (!horizontalScrollBar()->isSliderDown())
    {
        const int m = EffectiveMargin();
        const int v = std::max(VisibleColumns() - 1, 0);
        if (order < m_nXScroll + m)
            SetFirstVisible(order <= m ? 0 : static_cast<ORDERINDEX>(order - m));
        else if (order - m_nXScroll >= v - m)
            SetFirstVisible(static_cast<ORDERINDEX>(std::max(order - v + m, 0)));
    }
    InvalidateSelection();

    const PATTERNINDEX item = OrderEdit::ItemAt(song, m_nScrollPos);
    if (navigate && end == 0 && OrderEdit::HoldsPattern(song, item))
    {
        PaneDocument &doc = m_Owner.Document();
        // One snapshot taken under the lock serves both `sync` and the pattern loop test, so the
        // two cannot disagree if the flags change in between.
        std::uint32_t flags = 0;
        {
            AudioCriticalSection lock;
            flags = song.m_SongFlags;
        }
        const bool sync = !(flags & (SongFlag::Step | SongFlag::Paused));
        // The walk up to the order runs beside the player (UpdateElapsedTimeAt takes the lock for the moves only).
        if (doc.IsPlaying() && (flags & SongFlag::PatternLoop))
        {
            doc.UpdateElapsedTimeAt(m_nScrollPos, 0, sync,
                                    [] { IPatternPaneHost::Current().ResetNotificationBuffer(); });
        } else if (m_Owner.IsFollowSong())
        {
            // This `playing` is a bool and this `order` a copy of the current position; both hide
            // the outer names, where `playing` is an order number.
            const bool playing = doc.IsPlaying();
            std::uint32_t kept = 0;
            const ORDERINDEX order = m_nScrollPos;
            const std::uint32_t held = SongFlag::PatternLoop | SongFlag::Step | SongFlag::Paused;
            doc.UpdateElapsedTimeAt(
                order, 0, sync,
                [&]
                {
                    // The loop, step and pause flags are saved right before the jump rather than
                    // taken from the earlier snapshot, which may be out of date by now. The second
                    // callback puts exactly these three bits back and leaves all other flags as
                    // the move set them.
                    kept = song.m_SongFlags & held;
                    song.JumpToOrder(order);
                },
                [&]
                {
                    song.m_SongFlags = (song.m_SongFlags & ~held) | kept;
                    if (playing)
                        IPatternPaneHost::Current().ResetNotificationBuffer();
                });
        }
        // Choosing an order outside the locked range ends the lock: with orders 4 to 8 locked,
        // choosing 8 keeps it and choosing 9 drops it. Both ends go to kNone together under the
        // audio lock, so the player does not meet half a range.
        if (OrderEdit::IsLocked(song) &&
            (m_nScrollPos < song.m_LockOrderStart || m_nScrollPos > song.m_LockOrderEnd))
        {
            {
                AudioCriticalSection lock;
                song.m_LockOrderStart = song.m_LockOrderEnd = kNone;
            }
            viewport()->update();
        }
        m_Owner.SendViewMessage(6, item);
    }
    ShowPositionText();
    // A second end equal to the first is stored as kNone, so a single order has one
    // representation. The kNone tests in the mouse and key handlers rely on it.
    if (m_nScrollPos == m_nScrollPos2nd)
        m_nScrollPos2nd = kNone;
    return true;
}

void COrderList::ResetSelectionTo(ORDERINDEX order)
{
    // Moving the second end onto the same order lets SelectOrder fold the pair into a single
    // selection. Only the first call navigates, so playback and the pattern view are moved once.
    SelectOrder(order, true, 0, true);
    SelectOrder(order, false, 1, true);
}

void COrderList::QueueOrderAt(QPoint point)
{
    if (!viewport()->rect().contains(point) || m_cxFont <= 0)
        return;
    const ORDERINDEX order = OrderAt(point);
    // Unlike SelectOrder, queueing never grows the list: an order past the end of the sequence is
    // ignored.
    if (order >= Song().m_Sequences().GetLength())
        return;
    if (OrderEdit::QueueOrder(Song(), order))
        viewport()->update();
}

// ---- texts

zik::ustring COrderList::PositionText() const
{
    const CSoundFile &song = Song();
    const unsigned o = m_nScrollPos, u = OrderEdit::UsedLength(song);
    // Order 18 of 32 used reads "Position 12h of 20h" in hex, otherwise "Position 18 of 32 (12h of
    // 20h)". Positions count from 0, so the last used order of 32 shows as 31.
    zik::ustring text = (PatternSetup() & kHexRows) ? Format("Position %02Xh of %02Xh", o, u)
                                                    : Format("Position %u of %u (%02Xh of %02Xh)", o, u, o, u);
    const PATTERNINDEX item = OrderEdit::ItemAt(song, m_nScrollPos);
    if (OrderEdit::HoldsPattern(song, item) && !song.m_Patterns[item].GetName().empty())
        text += u": " + Widen(song.m_Patterns[item].GetName());
    return text;
}

void COrderList::ShowPositionText()
{
    // Screen readers read the list by its name, which follows the selection.
    setAccessibleName(AccessibleName());
    if (hasFocus())
        IPatternPaneHost::Current().SetPositionText(PositionText());
}

zik::ustring COrderList::ToolTipText(ORDERINDEX order) const
{
    const CSoundFile &song = Song();
    const unsigned u = OrderEdit::UsedLength(song);
    zik::ustring text = Format("Position %u of %u [%02Xh of %02Xh]", unsigned(order), u, unsigned(order), u);
    const PATTERNINDEX item = OrderEdit::ItemAt(song, order);
    if (OrderEdit::HoldsPattern(song, item) && !song.m_Patterns[item].GetName().empty())
        text += u"\r\n" + Widen(song.m_Patterns[item].GetName());
    // The limit counts UTF-16 units of the whole text, first line and line break included, so it
    // is the end of a long pattern name that goes.
    if (text.size() > 79)
        text.resize(79);
    return text;
}

QString COrderList::AccessibleName() const
{
    const CSoundFile &song = Song();
    QString text;
    OrderEdit::Range range{m_nScrollPos, m_nScrollPos};
    if (m_nScrollPos2nd == kNone || m_nScrollPos2nd == m_nScrollPos)
    {
        text = QStringLiteral("Order %1, ").arg(m_nScrollPos);
    } else
    {
        range = {std::min(m_nScrollPos, m_nScrollPos2nd), std::max(m_nScrollPos, m_nScrollPos2nd)};
        text = QStringLiteral("Order selection %1 to %2: ").arg(range.first).arg(range.last);
    }
    // The counter is an int so that it can step past the largest order number without wrapping. A
    // single order 3 holding pattern 7 reads "Order 3, Pattern 7", with the pattern's name in
    // brackets if it has one.
    for (int order = range.first; order <= range.last; order++)
    {
        if (order != range.first)
            text += QStringLiteral(", ");
        const PATTERNINDEX item = OrderEdit::ItemAt(song, static_cast<ORDERINDEX>(order));
        if (item == kOrderSkip)
        {
            text += QStringLiteral(" Skip");
        } else if (item == kOrderStop)
        {
            text += QStringLiteral(" Stop");
        } else
        {
            text += QStringLiteral("Pattern %1").arg(item);
            if (song.m_Patterns.IsValidIndex(item) && !song.m_Patterns[item].GetName().empty())
                text += QStringLiteral(" (") + QString::fromLocal8Bit(song.m_Patterns[item].GetName().c_str()) +
                        QStringLiteral(")");
        }
    }
    return text;
}

QString COrderList::ColumnText(ORDERINDEX order) const
{
    const PATTERNINDEX item = OrderEdit::ItemAt(Song(), order);
    if (item == kOrderStop)
        return QStringLiteral("---");
    if (item == kOrderSkip)
        return QStringLiteral("+++");
    return QString::number(item);
}

// ---- drawing

void COrderList::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette &pal = palette();
    const QColor window = pal.color(QPalette::Base);
    // Flipping the top bit of each colour channel gives a line colour that stands out on any
    // background: white FF becomes 7F, black 00 becomes 80.
    const QColor pen = QColor::fromRgb(window.rgb() ^ 0x808080);
    // Measuring comes before UpdateScrollRange, which returns without a column width.
    if (m_cxFont <= 0 || m_cyFont <= 0)
        MeasureColumns();
    if (m_cxFont <= 0 || m_cyFont <= 0)
        return;
    UpdateScrollRange();

    const CSoundFile &song = Song();
    const OrderEdit::Range selection = SelectionRange(false);
    const int dpi = ViewsHost::DpiX(this);
    // Mark thicknesses, 1 and 2 pixels at 96 dpi, rounded to the nearest pixel for other
    // densities: 144 dpi gives 2 and 3, 192 dpi gives 2 and 4.
    const int s1 = std::max(1, (dpi + 48) / 96), s2 = std::max(1, (2 * dpi + 48) / 96);
    // Columns up to the format's order limit show their item. A sequence longer than that shows up
    // to its used length: limit 128, length 200 and 150 used give 150. Columns beyond are drawn
    // without text.
    int shown = song.GetModSpecifications().maxOrders;
    if (song.m_Sequences().GetLength() > shown)
        shown = std::max<int>(shown, OrderEdit::UsedLength(song));
    const bool focus = hasFocus();
    const bool locked = OrderEdit::IsLocked(song);
    const bool playing = m_Owner.Document().IsAnyPlaying();
    ORDERINDEX playOrder = kNone, queuedOrder = kNone;
    {
        // The player moves these on at any time.
        AudioCriticalSection lock;
        playOrder = song.m_PlayState.order;
        queuedOrder = song.m_PlayState.orderOverride;
    }
    const QRect client = viewport()->rect();

    painter.fillRect(client, window);
    int order = m_nXScroll;
    // The counter is an int and stops at 0xFFFF, so the cast below cannot wrap back to order 0
    // when the list is scrolled far right. Within a column the backgrounds are painted first,
    // because the marks and the text go on top of them.
    for (int left = 0; left < client.right() && order <= 0xFFFF; left += m_cxFont, order++)
    {
        const auto o = static_cast<ORDERINDEX>(order);
        const int right = std::min(client.right(), left + m_cxFont) - 1;
        const QRect column(left, 0, right - left + 1, client.height());
        const bool selected = focus && selection.Contains(o);
        if (selected)
            painter.fillRect(column, pal.color(QPalette::Highlight));
        else if (locked && (o < song.m_LockOrderStart || o > song.m_LockOrderEnd))
            painter.fillRect(column, pal.color(QPalette::Button));
        // During a drag the dotted frame follows the drop target instead of the current order.
        const ORDERINDEX focusOrder = m_bDragging ? m_nDropPos : m_nScrollPos;
        if (o == focusOrder)
        {
            painter.setPen(QPen(pen, 1, Qt::DotLine));
            painter.drawRect(column.adjusted(1, 1, -2, -2));
        }
        painter.setPen(pen);
        painter.drawLine(right, 0, right, client.bottom());
        if (o == queuedOrder)
            painter.fillRect(QRect(left + 4, client.bottom() - 4 - s1, right - left - 8, s1), pen);
        if (playing && o == playOrder)
        {
            painter.fillRect(QRect(left + 4, 2, right - left - 8, s1), pen);
            // Remembered so that InvalidateSelection can have this column redrawn once the player
            // has moved on.
            m_playPos = o;
        }
        if (m_bDragging && o == m_nDropPos && !selection.Contains(o))
        {
            // The bar shows on which side of the target the orders will land. Dragging orders 3 to
            // 5 onto 8 draws it at the right edge of 8, onto 1 at the left edge of 1; the old drop
            // behaviour uses the left edge throughout.
            const bool atLeft = o < selection.first || OldDropBehaviour();
            const int x = atLeft ? left + 2 : right - 2 - s2;
            painter.fillRect(QRect(x, 2, s2, client.height() - 4), pen);
        }
        if (order < shown && left + m_cxFont - 4 <= client.right())
        {
            const PATTERNINDEX item = OrderEdit::ItemAt(song, o);
            QColor text = pal.color(QPalette::Text);
            if (selected)
                text = pal.color(QPalette::HighlightedText);
            else if (!OrderEdit::HoldsPattern(song, item))
                text = pal.color(QPalette::Disabled, QPalette::Text);
            painter.setPen(text);
            painter.drawText(column, Qt::AlignCenter | Qt::TextSingleLine, ColumnText(o));
        }
    }
}

// ---- mouse

bool COrderList::SelectionKeyHeld() const
{
    const IPatternPaneHost &host = IPatternPaneHost::Current();
    return (host.ModifierState() & host.SelectionKeyModifiers()) != 0;
}

void COrderList::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::MiddleButton)
    {
        QueueOrderAt(point);
        return;
    }
    if (event->button() == Qt::RightButton)
    {
        if (m_bDragging)
        {
            // Clearing the drop target first removes the match OnLeftButtonUp needs for a drop, so
            // a right click in the middle of a drag ends it without moving orders.
            m_nDropPos = kNone;
            OnLeftButtonUp(point, false);
        }
        // A selection of several orders survives the right click, so the menu opens with it in
        // place. A single selection moves to the clicked column, without navigating, so playback
        // does not jump.
        if (m_nScrollPos2nd == kNone && m_cxFont > 0)
            SelectOrder(OrderAt(point), false);
        setFocus(Qt::MouseFocusReason);
        RunMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    if (IPatternPaneHost::Current().ModifierState() & ModCtrl)
    {
        QueueOrderAt(point);
        return;
    }
    // Taken before SelectOrder, which may scroll the list; the margin test below has to judge the
    // columns as they were when the button went down.
    const ORDERINDEX before = m_nXScroll;
    const ORDERINDEX clicked = OrderAt(point);
    const OrderEdit::Range selection = SelectionRange(false);
    // A press inside a selection of several orders leaves it alone so that it can be dragged;
    // OnLeftButtonUp folds it if the press turns out to be a plain click. With the selection key
    // held, the clicked order becomes the second end and m_nScrollPos stays as the anchor.
    if (m_nScrollPos2nd == kNone || !selection.Contains(clicked))
    {
        m_nScrollPos2nd = kNone;
        SelectOrder(clicked, true, SelectionKeyHeld() ? 1 : 0, false);
    }
    // When both ends lay in the scroll margins the list may just have scrolled under the mouse,
    // and the same point can now be another order. No drag starts then; the press is remembered
    // only for the click test on release.
    const bool endInMargin = m_nScrollPos2nd == kNone || InScrollMargin(m_nScrollPos2nd, before);
    if (InScrollMargin(m_nScrollPos, before) && endInMargin)
    {
        m_nMouseDownPos = clicked;
        return;
    }
    m_bDragging = true;
    m_nMouseDownPos = clicked;
    // The drop target starts inside the selection, so a release without any movement cannot count
    // as a drop.
    m_nDropPos = m_nDragOrder = m_nScrollPos;
}

void COrderList::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_bDragging || m_cxFont <= 0)
        return;
    const QPoint point = event->position().toPoint();
    const ORDERINDEX order = OrderAt(point);
    const CSoundFile &song = Song();
    const bool inside = viewport()->rect().contains(point) && order < OrderEdit::OrderLimit(song) &&
                        (order < song.m_Sequences().GetLength() || order < song.GetModSpecifications().maxOrders);
    if (inside)
    {
        if (order != m_nDropPos)
        {
            m_nDropPos = order;
            // Once the mouse has reached another column this is no longer a click, even if it
            // returns to where it started.
            m_nMouseDownPos = kNone;
            viewport()->update();
        }
        viewport()->setCursor(Qt::DragMoveCursor);
    } else
    {
        m_nDropPos = kNone;
        viewport()->setCursor(Qt::ForbiddenCursor);
    }
}

void COrderList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    OnLeftButtonUp(event->position().toPoint(), SelectionKeyHeld());
}

void COrderList::OnLeftButtonUp(QPoint point, bool copy)
{
    const bool wasDragging = m_bDragging;
    // Cleared before anything else, so that repaints from here on frame the current order and no
    // longer draw the drop mark.
    m_bDragging = false;
    viewport()->unsetCursor();
    if (viewport()->rect().contains(point) && m_cxFont > 0)
    {
        const ORDERINDEX order = OrderAt(point);
        const OrderEdit::Range selection = SelectionRange(false);
        // A drop needs the release to be on the target mouseMoveEvent last accepted and outside
        // the dragged orders. Over a forbidden place the target is kNone, and nothing is moved.
        if (wasDragging && order == m_nDropPos && !selection.Contains(order))
        {
            const SettledOrderUndo settle{m_Owner};
            m_Owner.PrepareOrderUndo(copy ? "Copy Orders" : "Move Orders");
            const OrderEdit::DropResult result =
                OrderEdit::DropOrders(Song(), selection, m_nDropPos, m_nDragOrder, copy, OldDropBehaviour());
            // The new second end is set first because SelectOrder folds it into kNone if it equals
            // the new current order.
            m_nScrollPos2nd = result.selectionEnd;
            SelectOrder(result.current, true);
            if (result.moved)
                Changed(UpdateHint(kSequenceHint));
        } else if (order == m_nMouseDownPos && !copy)
        {
            // A plain click folds a larger selection here and not on the press, which had to keep
            // it for a possible drag.
            m_nScrollPos2nd = kNone;
            setFocus(Qt::MouseFocusReason);
            SelectOrder(order, true);
        }
    }
    m_nDropPos = kNone;
    viewport()->update();
}

void COrderList::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    OnEditPattern();
}

void COrderList::OnEditPattern()
{
    m_nScrollPos2nd = kNone;
    setFocus(Qt::MouseFocusReason);
    // The position may lie past the end of the sequence; growing first gives a new pattern a slot
    // to go into.
    if (!GrowToOrder(m_nScrollPos))
        return;
    // An order that holds a pattern opens it; only an empty order (a stop item or an unused slot) gets a new one.
    const PATTERNINDEX item = OrderEdit::ItemAt(Song(), m_nScrollPos);
    if (OrderEdit::HoldsPattern(Song(), item))
        m_Owner.SendViewMessage(6, item);
    else if (item != kOrderSkip)
        m_Owner.PostPaneCommand(cmdNewPattern);
}

bool COrderList::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip)
    {
        auto *help = static_cast<QHelpEvent *>(event);
        if (m_cxFont > 0)
            QToolTip::showText(help->globalPos(), QString::fromStdU16String(ToolTipText(OrderAt(help->pos()))),
                               viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- focus

void COrderList::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The selection is highlighted only while the list has the focus, so gaining or losing it
    // needs a repaint.
    viewport()->update();
    ShowPositionText();
    IPatternPaneHost::Current().SetOrderListFocus(this);
}

void COrderList::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
    IPatternPaneHost::Current().SetOrderListFocus(nullptr);
}

// ---- keys

void COrderList::keyPressEvent(QKeyEvent *event)
{
    InputHandler *input = InputHandler::Instance();
    // The order list's own keys are tried first and win over the pattern view's note keys; a key
    // neither context knows goes to the base class.
    if (input && (input->HandleEditorKey(*event, kCtxCtrlOrderlist, this) != kcNull ||
                  input->HandleEditorKey(*event, kCtxViewPatternsNote, this) != kcNull))
        return;
    QAbstractScrollArea::keyPressEvent(event);
}

void COrderList::keyReleaseEvent(QKeyEvent *event)
{
    InputHandler *input = InputHandler::Instance();
    if (input && input->HandleEditorKey(*event, kCtxCtrlOrderlist, this) != kcNull)
        return;
    QAbstractScrollArea::keyReleaseEvent(event);
}

int COrderList::OnKeyCommand(CommandID cmd, KeyCombo)
{
    return static_cast<int>(OnKeyCommand(static_cast<std::uint32_t>(cmd), 0));
}

void COrderList::NavigateSelect(ORDERINDEX target)
{
    // The first extending step pins the second end at the current order, and SelectOrder then
    // moves m_nScrollPos away from it. From order 5, two steps right leave the ends at 7 and 5;
    // two steps back fold them again. Navigation is off while the song plays, so extending a
    // selection does not make playback jump.
    if (m_nScrollPos2nd == kNone)
        m_nScrollPos2nd = m_nScrollPos;
    SelectOrder(target, !ThisSongPlays());
}

void COrderList::OnSelectAll()
{
    const ORDERINDEX used = OrderEdit::UsedLength(Song());
    SelectOrder(0, !ThisSongPlays());
    if (m_nScrollPos2nd == kNone)
        m_nScrollPos2nd = m_nScrollPos;
    SelectOrder(used > 0 ? static_cast<ORDERINDEX>(used - 1) : 0, !ThisSongPlays());
}

std::intptr_t COrderList::OnKeyCommand(std::uint32_t command, std::uintptr_t)
{
    const auto cmd = static_cast<int>(command);
    const ORDERINDEX used = OrderEdit::UsedLength(Song());
    const ORDERINDEX lastUsed = used > 0 ? static_cast<ORDERINDEX>(used - 1) : 0;
    // The ten digit commands have consecutive numbers, so the difference is the digit itself, 0 to
    // 9. It shares its parameter with the OrderEdit::Index... codes used further down.
    if (cmd >= kcOrderlistPatIndexDigit0 && cmd <= kcOrderlistPatIndexDigit0 + 9)
    {
        EnterPatternIndex(cmd - kcOrderlistPatIndexDigit0);
        return command;
    }
    switch (cmd)
    {
    case kcCut:
        // The copy has to come first, since the removal takes away both the orders and the
        // selection.
        CopyPatterns(false);
        OnRemoveOrders();
        break;
    case kcCopy:
        CopyPatterns(false);
        break;
    case kcCopyOrders:
        CopyPatterns(true);
        break;
    case kcPaste:
        m_Owner.PostPaneCommand(cmdPastePattern);
        break;
    case kcSelectAll:
        OnSelectAll();
        break;
    case kcToggleFollowSong:
        m_Owner.PaneRequest(14, 1);
        break;
    case kcSwitchToOrderList:
    case kcOrderlistSwitchToPatternView:
        m_Owner.SendViewMessage(3);
        break;
    case kcEditPattern:
        OnEditPattern();
        m_Owner.SendViewMessage(3);
        break;
    case kcInsertNewPattern:
        m_Owner.PostPaneCommand(cmdNewPattern);
        break;
    case kcDuplicatePattern:
        m_Owner.PostPaneCommand(cmdDuplicatePatterns);
        break;
    case kcMergePatterns:
        m_Owner.PostPaneCommand(cmdMergePatterns);
        break;
    case kcToggleLoopPattern:
        m_Owner.PaneRequest(15, -1);
        break;
    case kcUnmuteAllChannels:
    case kcUnmuteAllChannelsOnPatternTransition:
        m_Owner.ForwardKeyCommand(command);
        break;
    case kcDeleteOrder:
        OnRemoveOrders();
        break;
    case kcInsertOrder:
        OnInsertOrders();
        break;
    case kcOrderlistNavigateLeft:
    case kcPrevOrder:
        m_nScrollPos2nd = kNone;
        SelectOrder(m_nScrollPos > 0 ? static_cast<ORDERINDEX>(m_nScrollPos - 1) : 0);
        break;
    case kcOrderlistNavigateRight:
    case kcNextOrder:
        m_nScrollPos2nd = kNone;
        // Stepping past the end is allowed: SelectOrder grows the list up to the order limit and
        // refuses anything beyond it.
        SelectOrder(static_cast<ORDERINDEX>(m_nScrollPos + 1));
        break;
    case kcOrderlistNavigateLeftSelect:
        NavigateSelect(m_nScrollPos > 0 ? static_cast<ORDERINDEX>(m_nScrollPos - 1) : 0);
        break;
    case kcOrderlistNavigateRightSelect:
        NavigateSelect(static_cast<ORDERINDEX>(m_nScrollPos + 1));
        break;
    case kcOrderlistNavigateFirst:
        m_nScrollPos2nd = kNone;
        SelectOrder(0);
        break;
    case kcOrderlistNavigateFirstSelect:
        NavigateSelect(0);
        break;
    case kcOrderlistNavigateLast:
        m_nScrollPos2nd = kNone;
        SelectOrder(lastUsed);
        break;
    case kcOrderlistNavigateLastSelect:
        NavigateSelect(lastUsed);
        break;
    case kcOrderlistPatIndexIncrease:
        EnterPatternIndex(OrderEdit::IndexIncrease);
        break;
    case kcOrderlistPatIndexDecrease:
        EnterPatternIndex(OrderEdit::IndexDecrease);
        break;
    case kcOrderlistSeparatorIndex:
        EnterPatternIndex(OrderEdit::IndexSkip);
        break;
    case kcOrderlistStopIndex:
        EnterPatternIndex(OrderEdit::IndexStop);
        break;
    case kcLockPlaybackToSelection:
        OnLockPlayback();
        break;
    case kcUnlockPlayback:
        OnUnlockPlayback();
        break;
    default:
        // Tells the caller that the command was not handled here; handled commands return their
        // own number.
        return -1;
    }
    return command;
}

MsgParam COrderList::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    if (msg == ViewMsg::DragOnCtrlWnd)
        return OnDropItem(wParam == TreeDragQuery, reinterpret_cast<const TreeDragRecord *>(lParam));
    if (msg == ViewMsg::KeyCommand)
        return OnKeyCommand(static_cast<std::uint32_t>(wParam), static_cast<std::uintptr_t>(lParam));
    return 0;
}

// ---- editing

void COrderList::Changed(UpdateHint hint)
{
    // Call this after the sequence has been changed, since the views are told about it at once.
    // The list asks for its own repaint here and passes itself along with the hint.
    viewport()->update();
    m_Owner.Document().SetModified();
    m_Owner.Document().UpdateAllViews(hint, this);
}

void COrderList::EnterPatternIndex(int code)
{
    CSoundFile &song = Song();
    if (!GrowToOrder(m_nScrollPos))
        return;
    // Works out the new item without storing it. If it equals the present one, the method leaves
    // before an undo step is opened or the document is marked as modified.
    if (OrderEdit::PatternIndexAfter(song, OrderEdit::ItemAt(song, m_nScrollPos), code) ==
        OrderEdit::ItemAt(song, m_nScrollPos))
        return;
    const SettledOrderUndo settle{m_Owner};
    m_Owner.PrepareOrderUndo("Edit Order");
    if (OrderEdit::EnterPatternIndex(song, m_nScrollPos, code))
    {
        Changed(UpdateHint(kSequenceHint));
        InvalidateSelection();
    }
}

void COrderList::OnInsertOrders()
{
    const OrderEdit::Range selection = SelectionRange(false);
    const SettledOrderUndo settle{m_Owner};
    m_Owner.PrepareOrderUndo("Insert Orders");
    ORDERINDEX at = 0;
    const ORDERINDEX inserted = OrderEdit::InsertOrders(Song(), selection, &at);
    if (inserted == 0)
        return;
    const ORDERINDEX length = Song().m_Sequences().GetLength();
    const ORDERINDEX lastIndex = length > 0 ? static_cast<ORDERINDEX>(length - 1) : 0;
    // The ends are set directly rather than through SelectOrder, so neither playback nor the
    // pattern view follows. Three orders inserted at 10 select 10 to 12; if the sequence ends at
    // 11, the second end is held at 11. One inserted order leaves a single selection.
    m_nScrollPos = std::min(at, lastIndex);
    m_nScrollPos2nd = inserted < 2 ? kNone : std::min(static_cast<ORDERINDEX>(inserted + m_nScrollPos - 1), lastIndex);
    InvalidateSelection();
    // The far end is scrolled to first and the start last, so the start is the one sure to be in
    // view when the selection is wider than the window.
    ScrollToOrder(m_nScrollPos2nd);
    ScrollToOrder(m_nScrollPos);
    Changed(UpdateHint(kSequenceHint));
}

void COrderList::OnInsertSeparator()
{
    const SettledOrderUndo settle{m_Owner};
    m_Owner.PrepareOrderUndo("Insert Separator");
    if (OrderEdit::InsertSeparator(Song(), m_nScrollPos))
        Changed(UpdateHint(kSequenceHint));
}

void COrderList::OnRemoveOrders()
{
    // The range has to be read before the second end is cleared, or only the current order would
    // be removed.
    const OrderEdit::Range selection = SelectionRange(false);
    m_nScrollPos2nd = kNone;
    const SettledOrderUndo settle{m_Owner};
    m_Owner.PrepareOrderUndo("Remove Orders");
    OrderEdit::RemoveOrders(Song(), selection);
    Changed(UpdateHint(kSequenceHint));
    // Forced because the number may be unchanged while another item has moved up into its place,
    // which the pattern view has to show.
    SelectOrder(selection.first, true, 0, true);
}

void COrderList::OnToggleRestartPosition()
{
    const SettledOrderUndo settle{m_Owner};
    m_Owner.PrepareOrderUndo("Restart Position");
    if (OrderEdit::ToggleRestartPosition(Song(), m_nScrollPos))
        Changed(UpdateHint(kRestartHint));
}

void COrderList::OnLockPlayback()
{
    OrderEdit::ToggleLock(Song(), SelectionRange(false));
    viewport()->update();
}

void COrderList::OnUnlockPlayback()
{
    OrderEdit::Unlock(Song());
    viewport()->update();
}

void COrderList::CopyPatterns(bool ordersOnly)
{
    const OrderEdit::Range selection = SelectionRange(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_Owner.CopyOrders(selection, ordersOnly);
    QApplication::restoreOverrideCursor();
}

MsgParam COrderList::OnDropItem(bool acceptOnly, const TreeDragRecord *item)
{
    CSoundFile &song = Song();
    // The dragged value is an index into its own song's patterns or orders, so an item from
    // another song means nothing here.
    if (!item || item->song != &song || m_cxFont <= 0)
        return 0;
    if (item->kind != TreeDragKind::Pattern && item->kind != TreeDragKind::Order)
        return 0;
    if (item->kind == TreeDragKind::Order && item->value >= song.m_Sequences().size())
        return 0;
    // A query is answered before the mouse position is looked at. The drop itself can still return
    // 0 when it lands past the end of the sequence, which is not grown here.
    if (acceptOnly)
        return 1;
    const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
    const ORDERINDEX order = OrderAt(QPoint(std::max(cursor.x(), 0), cursor.y()));
    Sequence &sequence = song.m_Sequences();
    if (order >= sequence.size())
        return 0;
    // A dropped order brings the item it holds, and the target's item is replaced, not pushed
    // along. If order 4 holds pattern 9 and is dropped on order 7, order 7 becomes 9 and order 4
    // keeps it.
    const PATTERNINDEX value =
        item->kind == TreeDragKind::Pattern ? static_cast<PATTERNINDEX>(item->value) : sequence[item->value];
    const SettledOrderUndo settle{m_Owner};
    m_Owner.PrepareOrderUndo("Drop Order");
    {
        AudioCriticalSection lock;
        sequence[order] = value;
    }
    Changed(UpdateHint(kSequenceHint));
    SelectOrder(order, true);
    return 1;
}

// ---- sequences

void COrderList::OnSequenceCommand(std::uint8_t command)
{
    CSoundFile &song = Song();
    PaneDocument &doc = m_Owner.Document();
    // The player reads the current sequence: every new list is made beside the song and swapped in under a short
    // hold of the audio lock; the questions, the undo step and the window updates come outside it.
    {
        AudioCriticalSection lock;
        IPatternPaneHost::Current().ResetNotificationBuffer();
    }
    SequenceSet &set = song.m_Sequences;
    // Both numbers are from before the command; the test near the end relies on the old count.
    const SEQUENCEINDEX count = set.GetNumSequences();
    const SEQUENCEINDEX current = set.GetCurrentIndex();
    if (command == seqCreateEmpty || command == seqDuplicate)
    {
        // `settle` belongs to this branch, so the undo step is settled before the shared code
        // below selects an order and updates the views.
        const SettledOrderUndo settle{m_Owner};
        m_Owner.PrepareOrderUndo(command == seqDuplicate ? "Duplicate Sequence" : "Create Sequence");
        if (OrderEdit::InsertSequenceAfterCurrent(song, command == seqDuplicate))
            doc.UpdateAllViews(UpdateHint(UpdateHint::Category::Sequences, 0xFF, 0x30), nullptr);
    } else if (command == seqDelete)
    {
        const zik::ustring question = Format("Remove sequence %u: ", unsigned(current + 1)) + set(current).GetName() + u"?";
        // The last sequence cannot be deleted: with a count below 2 the method returns without
        // asking. The question counts from 1, so index 0 appears as sequence 1.
        if (count < 2 || MessageReport::Confirm(question, false, false, this) != 0)
            return;
        const SettledOrderUndo settle{m_Owner};
        m_Owner.PrepareOrderUndo("Delete Sequence");
        OrderEdit::DeleteSequence(song, current);
    } else if (command == seqSplit)
    {
        if (!set.CanSplitAtSeparators())
        {
            MessageReport::Information(u"No sub songs have been found in this sequence.", this);
            return;
        }
        if (MessageReport::Confirm(u"The order list contains separator items.\nDo you want to split the sequence at "
                                   u"the separators into multiple song sequences?",
                                   false, false, this) != 0)
            return;
        // One undo step gives back the order lists and the patterns whose position jumps the split moves.
        CModDoc *modDoc = doc.ModDoc();
        // Marks the pattern undo before the split adds steps to it, so that an incomplete set can
        // be removed without touching earlier ones.
        const std::size_t undoMark = modDoc ? modDoc->GetPatternUndo().Mark() : 0;
        const SettledOrderUndo settle{m_Owner};
        m_Owner.PrepareOrderUndo("Split Sequences");
        const auto saveMovedJumps = [modDoc, undoMark](const std::vector<PATTERNINDEX> &patterns)
        {
            // After the first pattern that cannot be saved, the rest are skipped and the steps
            // already made are dropped. The callback returns true either way, so the split goes on
            // without pattern undo in that case. An empty list counts as saved.
            bool kept = true;
            for (const PATTERNINDEX pattern : patterns)
                kept = kept && modDoc && modDoc->GetPatternUndo().PrepareWholePattern(pattern, "Split Sequences", true);
            if (!kept && modDoc)
                modDoc->GetPatternUndo().DropStepsSince(undoMark); // a part of the step would give back a part
            return true;
        };
        if (!OrderEdit::SplitSequenceAtSeparators(song, saveMovedJumps))
            return;
    } else if (command < seqCreateEmpty)
    {
        // Commands below seqCreateEmpty are the numbers of sequences to switch to. Choosing the
        // current one leaves before the playback lock or the selection is touched.
        if (command == current)
            return;
        if (command < count)
        {
            AudioCriticalSection lock;
            set.SetCurrentSequence(command);
        }
    }

    {
        AudioCriticalSection lock;
        // The locked range counts orders of the sequence that was current before, so it cannot be
        // carried over.
        song.m_LockOrderStart = song.m_LockOrderEnd = kNone;
    }
    // Keeps the position inside the new sequence: from order 20, a sequence with 8 used orders
    // selects order 7. The selection is forced because the same number may now stand for a
    // different item.
    const auto used = static_cast<ORDERINDEX>(OrderEdit::UsedLength(song) - 1);
    SelectOrder(std::min(used, m_nScrollPos), true, 0, true);
    // SelectOrder reports an item to the view only if it holds a pattern; here the item is sent
    // whatever it is.
    m_Owner.SendViewMessage(6, OrderEdit::ItemAt(song, m_nScrollPos));
    UpdateScrollRange();
    viewport()->update();
    // Switching to an existing sequence, such as number 1 of 3, does not mark the document as
    // modified.
    if (command >= count)
        doc.SetModified();
    doc.UpdateAllViews(UpdateHint(kSequenceHint), nullptr);
    m_Owner.OnSequenceChanged();
}
