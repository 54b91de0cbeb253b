/*
 * Drives the pattern grid: shows a pattern, moves the cursor and selection, follows playback and
 * hands commands to the editing methods. Positions live in m_Cursor, m_Selection and the scroll
 * offsets, and m_Geometry holds what is visible; after a change of size or options the cell
 * metrics are recalculated before the scroll range. Playback reports, hints and numbered messages
 * lead to SetCurrentPattern, SetCurrentRow or a repaint. Areas to repaint go through Invalidate,
 * which delays them to the next frame during playback reports. PrepareUndo belongs before an edit
 * and SetModified after it.
 */
#include "zikdesk/pattern/ViewPattern.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "common/Charset.h"
#include "zikdesk/pattern/AmplifyDialog.h"
#include "zikdesk/pattern/BuiltinPatternImages.h"
#include "zikdesk/pattern/ChordEditor.h"
#include "zikdesk/pattern/EffectVis.h"
#include "zikdesk/pattern/ModDocPatternDocument.h"
#include "zikdesk/pattern/PatternFont.h"
#include "zikdesk/pattern/QtClipboardBackend.h"
#include "zikdesk/patternpane/FindReplaceDlg.h"
#if __has_include("zikdesk/mainwnd/PlaybackNotification.h")
#include "zikdesk/mainwnd/PlaybackNotification.h"
#endif

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

namespace
{

constexpr std::uint32_t PatternSetupOf(const PatternViewOptions &o, std::uint32_t bit)
{
    // Returns the masked bits rather than a bool, so a mask of two options is non-zero when either
    // is on, as PlayRow uses it.
    return o.patternSetup & bit;
}

std::uint64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    // steady_clock never runs backwards, so the wait in DelayedStep does not suffer when the wall
    // clock is set. The start times given to DelayedStep must come from the same clock.
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Screen readers hear the cursor position.
class PatternViewAccessible : public QAccessibleWidget
{
public:
    explicit PatternViewAccessible(CViewPattern *view) : QAccessibleWidget(view, QAccessible::Table) {}
    QString text(QAccessible::Text t) const override
    {
        // An empty name (an empty format setting) leaves the name to Qt.
        if (t == QAccessible::Name)
            if (const QString name = static_cast<const CViewPattern *>(widget())->AccessibleName(); !name.isEmpty())
                return name;
        return QAccessibleWidget::text(t);
    }
};

// Qt asks this for objects of other kinds too; null lets it try other factories.
QAccessibleInterface *PatternViewAccessibleFactory(const QString &, QObject *object)
{
    if (auto *view = dynamic_cast<CViewPattern *>(object))
        return new PatternViewAccessible(view);
    return nullptr;
}

// The pane of a view the document windows made: the page above it in the same window, reached through the pane
// host as every pane request is.
class PaneHostLink final : public IPatternPane
{
public:
    explicit PaneHostLink(const CModScrollView &view) : m_View(view) {}
    std::intptr_t SendPaneMessage(std::uint32_t code, std::intptr_t param) override
    {
        // The base class's version is named outright, because CViewPattern::SendCtrlMessage
        // forwards to m_Pane: calling that one from here would come back to this pane without end.
        return m_View.CModScrollView::SendCtrlMessage(code, param);
    }

private:
    const CModScrollView &m_View;
};

} // namespace

CViewPattern::CViewPattern(QWidget *parent) : CModScrollView(parent)
{
    // The static makes the first view install the factory; later views leave it alone.
    static const bool factoryInstalled = []
    {
        QAccessible::installFactory(PatternViewAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFrameStyle(QFrame::NoFrame);
    // Qt does not clear the viewport before painting, so the paint has to cover every pixel it is
    // asked for.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Smooth scrolling and following pause while the thumb is dragged.
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { SetStatus(psDragVScroll, true); });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { SetStatus(psDragVScroll, false); });
    setFocusPolicy(Qt::StrongFocus);
    m_Clock = SteadyMilliseconds;
    InstallInputHandlerKeys();
    m_ContextMenuHandler = [this](PatternCursor, QPoint where) { OnContextMenu(Qt::NoModifier, where); };
    QtClipboardBackend::InstallOnce();
    m_ActiveNoteChannel.fill(0xFF);
    m_SplitActiveNoteChannel.fill(0xFF);
    m_NoteChannel.fill(0xFFFF);
    RegisterBuiltinPatternImages();
    m_MeterImage = GlyphImageFromResource(ChannelMeterResourceId);
    m_Options = PatternViewOptions::Defaults();
    m_Palette = BuildRowPalette(m_Options.colors);
    m_RowImage.SetPalette(m_Palette);
    // The program's own dialogs; tests put their answers in their place.
    m_AskNumber = [](const char *prompt, int minimum, int maximum, int &value)
    {
        // On cancel `value` stays as it was and false is returned; a typed number outside the
        // limits is moved to the nearest one.
        const std::optional<int> typed =
            INumberInput::Current().AskNumber(zik::DecodeASCII(prompt), minimum, maximum, value);
        if (typed)
            value = std::clamp(*typed, minimum, maximum);
        return typed.has_value();
    };
    m_AmplifyDialog = [this](PatternEdits::AmplifySettings &settings)
    {
        CAmpDlg dialog(settings, this);
        // m_RunDialog is looked up when the dialog opens, so it may be set after construction;
        // without one the dialog runs modally.
        return (m_RunDialog ? m_RunDialog(dialog) : dialog.exec()) == QDialog::Accepted;
    };
}

// Reaches into the document unless it was left already, so a document given to the view must still
// exist here.
CViewPattern::~CViewPattern()
{
    LeaveDocument();
}

// LeaveDocument sets m_DocumentLeft, and the destructor then no longer touches a document that may
// be gone by that time.
void CViewPattern::OnDocumentLeaving()
{
    // Only the adapter made over the module document lives on that document; one given to the view is the giver's.
    if (m_OwnedDocument && m_Document == m_OwnedDocument.get())
        LeaveDocument();
}

void CViewPattern::LeaveDocument()
{
    if (!m_Document || m_DocumentLeft)
        return;
    // The window layout of the song keeps where the view stood.
    m_Document->m_SavedScrollX = m_Geometry.firstVisibleChannel * m_Geometry.channelWidth;
    // Kept in pixels: a first visible row of 10 at a row height of 16 is saved as 160.
    // ScrollToCursor uses both values when the document is shown again.
    m_Document->m_SavedScrollY = m_Geometry.firstVisibleRow * m_Geometry.rowHeight;
    // Another view may have taken over the playback reports meanwhile; its claim must stay.
    if (m_Document->GetFollowWnd() == FollowId())
        m_Document->SetFollowWnd(nullptr, 0);
    m_DocumentLeft = true;
}

// Even for the same document the view starts again at pattern 0. With null, OnInitialUpdate makes
// an adapter over the module document if the window has one. m_DocumentLeft is cleared just when
// the pointer differs.
void CViewPattern::SetPatternDocument(IPatternDocument *document)
{
    // The parameter editor edits through the document it was opened with.
    if (m_EffectVis && document != m_Document)
        delete m_EffectVis.data();
    if (document != m_Document)
        m_DocumentLeft = false;
    m_Document = document;
    OnInitialUpdate();
}

void CViewPattern::SetOptions(const PatternViewOptions &options)
{
    m_Options = options;
    PatternFontBuilder::Shared().Build(m_Options.font, m_Options.fontDot, logicalDpiY());
    m_Palette = BuildRowPalette(m_Options.colors);
    m_RowImage.SetPalette(m_Palette);
    RecalcCellMetrics();
    RecalcScrollRange();
    RepaintAll();
    SanitizeCursor();
}

// Puts the view back to its start state. The adapter over the module document is made just when no
// document was given, and the pane link just when there is no pane; those given to the view are
// not replaced. Cursor, scroll position and play state are reset before SetCurrentPattern(0) works
// from them.
void CViewPattern::OnInitialUpdate()
{
    CModScrollView::OnInitialUpdate();
    if (!m_Document && GetDocument() && GetDocument()->GetModDoc())
    {
        m_OwnedDocument = MakeModDocPatternDocument(*GetDocument()->GetModDoc());
        m_Document = m_OwnedDocument.get();
        if (!m_Pane)
        {
            m_OwnedPane = std::make_unique<PaneHostLink>(*this);
            m_Pane = m_OwnedPane.get();
        }
        ReloadOptions();
    }
    // Applies to a document the view found itself; one handed in starts without following. The
    // option is read here but acted on at the end, because m_Status is overwritten in between.
    const bool followByDefault = m_OwnedDocument && !(m_Options.patternSetup & FollowSongOffByDefault);
    m_ChannelMeters.fill(0);
    m_PaintedChannelMeters.fill(0);
    // A plain assignment, which drops the follow, focus and drag bits as well.
    m_Status = psShowPluginNames;
    m_CurrentPattern = 0;
    m_PlayPattern = NoPattern;
    m_Geometry.firstVisibleRow = m_Geometry.firstVisibleChannel = 0;
    m_Geometry.spareRows = 0;
    m_ScrollX = m_ScrollY = 0;
    m_EditStep = 0;
    m_TicksPerRow = 1;
    m_PlayRow = m_NextPlayRow = m_PlayTick = 0;
    m_DragItem = 0;
    m_OverDragItem = false;
    m_Cursor = m_SelectionAnchor = m_MenuCursor = m_DragTarget = PatternCursor();
    m_Selection = PatternRect();
    PatternFontBuilder::Shared().Build(m_Options.font, m_Options.fontDot, logicalDpiY());
    RecalcCellMetrics();
    RecalcScrollRange();
    SetCurrentPattern(0);
    ApplyEffectLetters();
    m_LastNotifiedRow = 0;
    m_LastNotifiedOrder = 0xFFFF;
    // The pattern pane pushes its "Follow Song" box once it is there; until then the view starts as the box would.
    if (followByDefault)
        OnModViewMsg(8, 1);
}

CSoundFile *CViewPattern::Song() const
{
    return m_Document ? &m_Document->GetSoundFile() : nullptr;
}

// Null without a song and also when the current pattern has been removed under the view, so
// callers have to check, for example after an undo.
const Pattern *CViewPattern::CurrentPatternData() const
{
    const CSoundFile *song = Song();
    if (!song || !song->m_Patterns.IsValidPat(m_CurrentPattern))
        return nullptr;
    return &song->m_Patterns[m_CurrentPattern];
}

std::uint32_t CViewPattern::PatternRows() const
{
    const Pattern *pattern = CurrentPatternData();
    return pattern ? pattern->GetNumRows() : 0;
}

std::uint16_t CViewPattern::NumChannels() const
{
    const CSoundFile *song = Song();
    return song ? song->GetNumChannels() : 0;
}

std::intptr_t CViewPattern::SendCtrlMessage(std::uint32_t code, std::intptr_t param) const
{
    return m_Pane ? m_Pane->SendPaneMessage(code, param) : CModScrollView::SendCtrlMessage(code, param);
}

std::int32_t CViewPattern::ClientWidth() const
{
    return viewport()->width();
}

std::int32_t CViewPattern::ClientHeight() const
{
    return viewport()->height();
}

void CViewPattern::SetStatus(std::uint32_t flags, bool on)
{
    if (on)
        m_Status |= flags;
    else
        m_Status &= ~flags;
}

// Outside playback reports the area is updated at once. While m_DeferPaints is set, areas add up
// in m_PendingPaint and go out together once per screen frame, so fast reports do not paint more
// often than the screen can show. An area wholly outside the viewport is dropped before the
// recorder sees it.
void CViewPattern::Invalidate(const QRect &rect)
{
    const QRect clipped = rect.intersected(viewport()->rect());
    if (clipped.isEmpty())
        return;
    if (m_InvalidateRecorder)
        m_InvalidateRecorder->push_back(clipped);
    if (!m_DeferPaints)
    {
        viewport()->update(clipped);
        return;
    }
    m_PendingPaint += clipped;
    if (!m_FrameTimer)
    {
        m_FrameTimer = new QTimer(this);
        m_FrameTimer->setSingleShot(true);
        connect(m_FrameTimer, &QTimer::timeout, this, [this] { FlushPendingPaint(); });
    }
    // A running timer is not restarted, or a steady flow of reports would push the paint back
    // again and again.
    if (!m_FrameTimer->isActive())
    {
        const QScreen *display = screen();
        // A rate of 60 gives 16 ms and 144 gives 6 ms; a missing screen or a rate of 1 or less
        // counts as 60.
        const double rate = display && display->refreshRate() > 1.0 ? display->refreshRate() : 60.0;
        m_FrameTimer->start(std::max(1, static_cast<int>(1000.0 / rate)));
    }
}

void CViewPattern::FlushPendingPaint()
{
    if (m_FrameTimer)
        m_FrameTimer->stop();
    if (m_PendingPaint.isEmpty())
        return;
    viewport()->update(m_PendingPaint);
    m_PendingPaint = QRegion();
}

// Moves the drawn rows by dy pixels, up when negative, so that just the uncovered strip needs
// painting. The header stays where it is.
void CViewPattern::ScrollGrid(std::int32_t dy)
{
    const PatternGeometry &g = m_Geometry;
    const QRect area(0, g.headerHeight, ClientWidth(), ClientHeight() - g.headerHeight);
    if (dy == 0 || area.isEmpty())
        return;
    // A move as long as the area leaves no pixel to reuse.
    if (std::abs(dy) >= area.height() || m_Options.alwaysDrawWholePatternOnScroll)
    {
        Invalidate(area);
        return;
    }
    // With a header of 40 and a client height of 400 the area covers y 40 to 399; dy = -16
    // uncovers y 384 to 399 at the bottom, and dy = 16 uncovers y 40 to 55 at the top.
    const QRect exposed =
        dy < 0 ? QRect(0, area.bottom() + 1 + dy, area.width(), -dy) : QRect(0, area.top(), area.width(), dy);
    if (m_InvalidateRecorder)
    {
        // What the pixel move exposes is what a paint must fill.
        Invalidate(exposed);
        return;
    }
    // Repaints still waiting were asked for where things stood before the move: the window system moves them
    // along with the pixels.
    FlushPendingPaint();
    viewport()->scroll(0, dy, area);
}

void CViewPattern::RepaintAll()
{
    Invalidate(viewport()->rect());
}

// ---- showing patterns and moving the cursor

bool CViewPattern::SetCurrentPattern(std::uint32_t pattern, std::int32_t row)
{
    // With row -1 the cursor keeps its row if the new pattern is long enough and goes to row 0 if
    // not: row 50 followed by a pattern of 32 rows ends on row 0, not on 31. On success the
    // selection shrinks to the cursor; false means that nothing was changed.
    CSoundFile *song = Song();
    if (!song || pattern >= song->m_Patterns.Size())
        return false;
    const PatternList &patterns = song->m_Patterns;
    auto index = static_cast<std::uint16_t>(pattern);
    if (!patterns.IsValidPat(index))
    {
        // An empty last slot shows its nearest non-empty predecessor; any other empty slot shows pattern 0.
        if (index + 1u == patterns.Size())
        {
            // With five slots of which 3 and 4 are empty, asking for 4 shows pattern 2.
            while (index > 0 && !patterns.IsValidPat(index))
                --index;
        }
        else
        {
            index = 0;
        }
    }
    if (!patterns.IsValidPat(index))
        return false;
    m_CurrentPattern = index;
    const std::uint32_t rows = patterns[index].GetNumRows();
    bool rowChanged = false;
    if (row != -1 && static_cast<std::uint32_t>(row) != m_Cursor.GetRow() && static_cast<std::uint32_t>(row) < rows)
    {
        m_Cursor.SetRow(static_cast<std::uint32_t>(row));
        rowChanged = true;
    }
    if (m_Cursor.GetRow() >= rows)
    {
        m_Cursor.SetRow(0);
        rowChanged = true;
    }
    m_Selection = PatternRect(m_Cursor, m_Cursor);
    RecalcCellMetrics();
    RecalcScrollRange();
    // Without a row change the scroll position is kept, so stepping through patterns leaves the
    // view steady; ClampScroll brings it back into range for a shorter pattern.
    if (m_PatternFitsInWindow)
        m_ScrollY = 0;
    else if (rowChanged)
        m_ScrollY = static_cast<std::int32_t>(m_Cursor.GetRow()) * m_Geometry.rowHeight;
    ClampScroll();
    // Taken from the clamped scroll position, so this has to follow ClampScroll.
    m_Geometry.firstVisibleChannel = FirstVisibleFromScroll(m_ScrollX, m_Geometry.channelWidth);
    m_Geometry.firstVisibleRow = FirstVisibleFromScroll(m_ScrollY, m_Geometry.rowHeight);
    RefreshStatusTexts(true);
    RepaintAll();
    SanitizeCursor();
    SendCtrlMessage(panePatternChanged, m_CurrentPattern);
    return true;
}

// The row is read as signed, so cursor row 0 minus 1 arrives as -1. With wrap, a row outside the
// pattern stops at the edge while selecting, goes to the neighbouring order with continuous
// scrolling, or comes round inside the pattern with cursor wrap. Returns the row reached, 0 when
// the move is refused, or -1 as unsigned without a pattern.
std::uint32_t CViewPattern::SetCurrentRow(std::uint32_t row, bool wrap, bool updateHorizontalScrollbar)
{
    CSoundFile *song = Song();
    if (!song || !CurrentPatternData())
        return std::uint32_t(-1);
    const bool continuous = PatternSetupOf(m_Options, PatternViewOptions::ContinuousScroll);
    const bool cursorWrap = PatternSetupOf(m_Options, PatternViewOptions::CursorWrap);
    const bool selecting = (m_Status & (psMouseDragSelect | psKeyboardDragSelect)) != 0;
    std::int64_t r = static_cast<std::int32_t>(row);
    std::int64_t rows = PatternRows();
    Sequence &order = song->m_Sequences();

    if (wrap && rows > 0)
    {
        if (r < 0)
        {
            if (selecting)
            {
                r = 0;
            }
            else if (continuous)
            {
                const ORDERINDEX prev = order.PreviousNonSkipOrder(m_CurrentOrder);
                // Crossing over needs the order list to agree with what is shown: the current
                // order must hold the current pattern. The comparison with prev rules out a search
                // that found no earlier order.
                if (prev < m_CurrentOrder && m_CurrentOrder < order.size() &&
                    order[m_CurrentOrder] == m_CurrentPattern && order.IsValidPatternAt(prev))
                {
                    m_CurrentOrder = prev;
                    SendCtrlMessage(paneSelectOrder, prev);
                    SetCurrentPattern(order[prev]);
                    // The length is read again because the earlier pattern may have another one:
                    // going up from row 0 into a pattern of 64 rows, -1 + 64 gives row 63.
                    rows = PatternRows();
                    r += rows;
                    updateHorizontalScrollbar = true;
                }
                else
                {
                    r = 0;
                }
            }
            else if (cursorWrap)
            {
                // % keeps the sign in C++, so -3 in 64 rows becomes -3 + 64 = 61, and the last %
                // keeps the result under 64.
                r = ((r % rows) + rows) % rows;
            }
        }
        else if (r >= rows)
        {
            if (selecting)
            {
                r = rows - 1;
            }
            else if (continuous)
            {
                const ORDERINDEX next = order.NextNonSkipOrder(m_CurrentOrder);
                if (next > m_CurrentOrder && m_CurrentOrder < order.size() &&
                    order[m_CurrentOrder] == m_CurrentPattern && order.IsValidPatternAt(next))
                {
                    // Reduced by the length of the pattern being left, so this comes before
                    // SetCurrentPattern: row 66 of 64 becomes row 2 of the next pattern.
                    r -= rows;
                    m_CurrentOrder = next;
                    SendCtrlMessage(paneSelectOrder, next);
                    SetCurrentPattern(order[next]);
                    rows = PatternRows();
                    updateHorizontalScrollbar = true;
                }
                else
                {
                    r = rows - 1;
                }
            }
            else if (cursorWrap)
            {
                r %= rows;
            }
        }
    }
    // Continuous scrolling does not clamp, so without wrap a row past the end is refused just
    // below and the cursor stays.
    if (!continuous)
        r = std::clamp<std::int64_t>(r, 0, std::max<std::int64_t>(rows - 1, 0));
    if (r < 0 || r >= rows || m_Geometry.rowHeight == 0)
        return 0;

    RepaintRow(-1);
    m_Cursor.SetRow(static_cast<std::uint32_t>(r));
    ScrollToCursor(updateHorizontalScrollbar);
    RepaintRow(-1);
    UpdateSelectionAfterMove();
    return static_cast<std::uint32_t>(r);
}

// During a mouse or keyboard selection the selection stretches from the anchor to the cursor; any
// other move shrinks it to the cursor's cell. Drag and drop counts as a plain move here.
void CViewPattern::UpdateSelectionAfterMove()
{
    if ((m_Status & (psMouseDragSelect | psKeyboardDragSelect)) && !(m_Status & psDragnDropEdit))
        SetSelectionRect(m_SelectionAnchor, m_Cursor);
    else
        SetSelectionRect(m_Cursor, m_Cursor);
}

// The column cannot go beyond what the detail level shows: at level 2, column 4 becomes 2.
bool CViewPattern::SetCurrentColumn(std::uint32_t channel, std::uint32_t column)
{
    m_Cursor.SetChannel(channel);
    m_Cursor.SetColumn(std::min<std::uint32_t>(column, static_cast<std::uint32_t>(m_Geometry.detailLevel)));
    UpdateSelectionAfterMove();
    ScrollToCursor(true);
    return true;
}

void CViewPattern::SetDetailLevel(std::int32_t level)
{
    level = std::clamp(level, 0, 4);
    if (level == m_Geometry.detailLevel)
        return;
    m_Geometry.detailLevel = level;
    RecalcCellMetrics();
    RecalcScrollRange();
    // Setting the column again moves a cursor that stood on a column now hidden.
    SetCurrentColumn(m_Cursor.GetChannel(), m_Cursor.GetColumn());
    RepaintAll();
}

// Needed after anything that can shorten the pattern or drop channels. It repaints nothing, and
// without a pattern it leaves cursor and selection alone.
void CViewPattern::SanitizeCursor()
{
    const Pattern *pattern = CurrentPatternData();
    if (!pattern)
        return;
    m_Cursor = ClampCursor(m_Cursor, pattern->GetNumRows(), NumChannels());
    m_Selection = PatternRect(ClampCursor(m_Selection.upperLeft, pattern->GetNumRows(), NumChannels()),
                              ClampCursor(m_Selection.lowerRight, pattern->GetNumRows(), NumChannels()));
}

void CViewPattern::ScrollToCursor(bool horizontalToo)
{
    if (m_Document && m_Document->m_SavedScrollX >= 0)
    {
        // A restored window layout: its scroll position is applied once, before the cursor is followed.
        OnScrollBy(QPoint(m_Document->m_SavedScrollX, m_Document->m_SavedScrollY));
        m_Document->m_SavedScrollX = -1;
        return;
    }
    // The call after the restore is swallowed too, so that it does not pull the view away from the
    // restored place. The value goes from, say, 300 to -1 and then -2, and from -2 on the cursor
    // is followed.
    if (m_Document && m_Document->m_SavedScrollX == -1)
    {
        m_Document->m_SavedScrollX = -2;
        return;
    }
    const PatternGeometry &g = m_Geometry;
    if (g.rowHeight <= 0 || g.channelWidth <= 0)
        return;
    // At least one row, even in a tiny window. With a client height of 400, a header of 40 and
    // rows of 16, 22 rows fit; from first row 0, cursor row 30 scrolls by (30 - 21) * 16 = 144
    // pixels and becomes the last visible row.
    const std::int32_t visibleRows = std::max(1, (ClientHeight() - g.headerHeight) / g.rowHeight);
    const std::int32_t row = static_cast<std::int32_t>(m_Cursor.GetRow());
    QPoint delta;
    if (g.spareRows == 0)
    {
        if (row < g.firstVisibleRow)
            delta.ry() = (row - g.firstVisibleRow) * g.rowHeight;
        else if (row >= g.firstVisibleRow + visibleRows)
            delta.ry() = (row - (g.firstVisibleRow + visibleRows - 1)) * g.rowHeight;
    }
    else
    {
        // Centred: the cursor row sits on the middle screen row, the first visible row is the cursor row itself.
        if (row != g.firstVisibleRow)
            delta.ry() = row * g.rowHeight - m_ScrollY;
    }
    if (horizontalToo)
    {
        const std::int32_t channel = static_cast<std::int32_t>(m_Cursor.GetChannel());
        const std::int32_t visibleChannels = std::max(1, (ClientWidth() - g.headerWidth) / g.channelWidth);
        if (channel < g.firstVisibleChannel)
            delta.rx() = (channel - g.firstVisibleChannel) * g.channelWidth;
        else if (channel >= g.firstVisibleChannel + visibleChannels)
            delta.rx() = (channel - (g.firstVisibleChannel + visibleChannels - 1)) * g.channelWidth;
    }
    if (!delta.isNull())
        OnScrollBy(delta);
}

// Brings the cell under the mouse into view while dragging. With noSelect the selection is left
// alone and the view moves sideways one channel at a time.
void CViewPattern::DragToSelection(PatternCursor position, bool scrollHorizontal, bool scrollVertical, bool noSelect)
{
    if (!noSelect)
        SetSelectionRect(m_SelectionAnchor, position);
    const PatternGeometry &g = m_Geometry;
    if (g.rowHeight <= 0 || g.channelWidth <= 0)
        return;
    QPoint delta;
    if (scrollVertical)
    {
        const std::int32_t visibleRows = std::max(1, (ClientHeight() - g.headerHeight) / g.rowHeight);
        const std::int32_t row = static_cast<std::int32_t>(position.GetRow()) + g.spareRows;
        if (row < g.firstVisibleRow)
            delta.ry() = (row - g.firstVisibleRow) * g.rowHeight;
        else if (row >= g.firstVisibleRow + visibleRows)
            delta.ry() = (row - (g.firstVisibleRow + visibleRows - 1)) * g.rowHeight;
    }
    if (scrollHorizontal && position.GetChannel() < NumChannels())
    {
        const std::int32_t channel = static_cast<std::int32_t>(position.GetChannel());
        std::int32_t left = 0;
        for (std::uint32_t i = 0; i < position.GetColumn() && i < 4; ++i)
            left += g.elementWidth[i];
        // Columns left of the position inside its channel count against the room. With a client
        // width of 800, a header of 40, left 60 and channels of 100, fits is 6; from first channel
        // 0, channel 8 scrolls by 8 - 6 + 1 = 3 channels.
        const std::int32_t fits = (ClientWidth() - g.headerWidth - left - 4) / g.channelWidth;
        if (channel < g.firstVisibleChannel)
            delta.rx() = noSelect ? -g.channelWidth : (channel - g.firstVisibleChannel) * g.channelWidth;
        else if (fits > 0 && channel > g.firstVisibleChannel + fits)
            delta.rx() = noSelect ? g.channelWidth : (channel - g.firstVisibleChannel - fits + 1) * g.channelWidth;
    }
    if (!delta.isNull())
        OnScrollBy(delta);
}

void CViewPattern::SetSelectionRect(PatternCursor begin, PatternCursor end)
{
    const Pattern *pattern = CurrentPatternData();
    PatternRect selection(begin, end);
    if (pattern)
        selection = PatternRect(ClampCursor(selection.upperLeft, pattern->GetNumRows(), NumChannels()),
                                ClampCursor(selection.lowerRight, pattern->GetNumRows(), NumChannels()));
    // Repeated mouse moves within one cell end here, before any status text or repaint.
    if (selection == m_Selection)
        return;
    const PatternRect old = m_Selection;
    m_Selection = selection;
    RefreshStatusTexts(true);
    // Only what changed is repainted: the part of the union that is not common when that is one rectangle.
    auto rectOf = [this](const PatternRect &r)
    {
        const QPoint a = CursorToPoint(r.upperLeft);
        // The end point is the corner after the last cell: one row down and one column right, or
        // column 0 of the next channel when the last column is reached. Subtracting one pixel then
        // makes the rectangle end inside the selection.
        PatternCursor after = r.lowerRight;
        after.SetRow(after.GetRow() + 1);
        if (after.GetColumn() >= PatternCursor::LastColumn)
            after = PatternCursor(after.GetRow(), after.GetChannel() + 1, 0);
        else
            after.SetColumn(after.GetColumn() + 1);
        const QPoint b = CursorToPoint(after);
        return QRect(a, b - QPoint(1, 1));
    };
    const QRect oldRect = rectOf(old), newRect = rectOf(selection);
    // Stretching a selection by a row changes one strip. Moving a corner both ways gives an L
    // shape of several rectangles, and then the old and new selections are repainted whole.
    const QRegion changed = QRegion(oldRect.united(newRect)).subtracted(QRegion(oldRect.intersected(newRect)));
    if (changed.rectCount() == 1)
    {
        Invalidate(changed.boundingRect());
    }
    else
    {
        Invalidate(oldRect);
        Invalidate(newRect);
    }
}

// The scroll offset is measured before and after the fields change, since it depends on them. In
// the plain case rows are repainted just for the pattern on screen, and a report with nothing new
// paints nothing.
void CViewPattern::SetPlayCursor(std::uint16_t pattern, std::uint32_t row, std::uint32_t tick)
{
    const std::uint16_t oldPattern = m_PlayPattern;
    const std::uint32_t oldRow = m_PlayRow, oldTick = m_PlayTick;
    const std::int32_t oldOffset = SmoothScrollOffset();
    m_PlayPattern = pattern;
    m_PlayRow = row;
    m_PlayTick = tick;
    const std::int32_t offset = SmoothScrollOffset();
    // An offset going from 4 to 7 moves the drawn rows by 4 - 7 = -3, which is up. A new row or
    // pattern repaints everything instead.
    if (oldTick != tick && PatternSetupOf(m_Options, PatternViewOptions::SmoothScroll) && (offset != 0 || oldOffset != 0))
    {
        // Within a row only the offset moves: the drawn rows move with it and only the new strip is painted.
        if (oldPattern == pattern && oldRow == row)
            ScrollGrid(oldOffset - offset);
        else
            RepaintAll();
        SanitizeCursor();
        return;
    }
    if (oldPattern == pattern && oldRow == row)
        return;
    if (oldPattern == m_CurrentPattern)
        RepaintRow(static_cast<std::int32_t>(oldRow));
    if (pattern == m_CurrentPattern)
        RepaintRow(static_cast<std::int32_t>(row));
}

// ---- following playback

bool CViewPattern::IsFollowingPlayback() const
{
    // The follow flag is not enough: the document must be playing, this view must be the one that
    // gets its reports, and stepping or pausing turns following off.
    const CSoundFile *song = Song();
    return song && (m_Status & psFollowSong) && m_Document->IsPlaying() && m_Document->GetFollowWnd() == FollowId() &&
           !(song->m_SongFlags & (SongFlag::Step | SongFlag::Paused));
}

// Zero whenever the grid is to stand still. Of the masked status bits the follow flag must be the
// sole one set, and without spare rows there is no offset while the pattern shows its first row at
// the top.
std::int32_t CViewPattern::SmoothScrollOffset() const
{
    if (!PatternSetupOf(m_Options, PatternViewOptions::SmoothScroll))
        return 0;
    if ((m_Status & 0xC049) != psFollowSong)
        return 0;
    if (m_Geometry.spareRows == 0 && m_Geometry.firstVisibleRow == 0)
        return 0;
    if (!IsFollowingPlayback())
        return 0;
    return SmoothScrollPixels(m_Geometry.rowHeight, {m_PlayRow, m_NextPlayRow, m_PlayTick, m_TicksPerRow});
}

// Finds the row played after this one, for the smooth scroll offset. A break in a later channel
// overrides an earlier one, and a position jump gives row 0 if nothing was found before it. Break
// 16 followed by a jump in a later channel gives 16, but 0 in XM; a jump followed by break 16
// gives 16 in both.
std::uint32_t CViewPattern::ComputeNextPlayRow(const Pattern &pattern, std::uint32_t row) const
{
    if (!PatternSetupOf(m_Options, PatternViewOptions::SmoothScroll) || row >= pattern.GetNumRows())
        return row + 1;
    const bool xm = pattern.GetSoundFile().GetType() == MOD_TYPE_XM;
    std::int64_t next = -1;
    bool breakSet = false;
    for (std::uint16_t ch = 0; ch < pattern.GetNumChannels(); ++ch)
    {
        const PatternCell &cell = pattern.GetCell(row, ch);
        if (cell.command == EffectCommand::PatternBreak)
        {
            next = cell.param;
            breakSet = true;
        }
        else if (cell.command == EffectCommand::PositionJump && (next < 0 || (xm && breakSet)))
        {
            next = 0;
        }
    }
    return next < 0 ? row + 1 : static_cast<std::uint32_t>(next);
}

void CViewPattern::OnPlaybackNotify(const PatternPlayPosition &n)
{
    CSoundFile *song = Song();
    if (!song)
        return;
    // Repaints caused by this report are collected for the next frame; the guard switches direct
    // updates back on at each way out.
    m_DeferPaints = true;
    const auto paintNow = qScopeGuard([this] { m_DeferPaints = false; });
    if (n.type & PatternPlayPosition::Position)
    {
        std::uint16_t order = n.order;
        const std::uint16_t pattern = n.pattern;
        const std::uint32_t row = n.row;
        const bool orderChanged = order != m_LastNotifiedOrder;
        m_LastNotifiedOrder = order;
        if (row < m_LastNotifiedRow)
            RepaintHeader(0xFFFF);
        m_LastNotifiedRow = row;

        if (!(song->m_SongFlags & (SongFlag::Step | SongFlag::Paused)))
        {
            const Sequence &sequence = song->m_Sequences();
            // An order that does not hold the playing pattern, say 7 when pattern 5 plays, is
            // replaced by 0xFFFF and then not told to the pane. orderChanged was taken from the
            // value as reported.
            if (order >= sequence.size() || sequence[order] != pattern)
                order = 0xFFFF;
            const bool patternExists = song->m_Patterns.IsValidPat(pattern);
            // Set before SetPlayCursor, which computes the new scroll offset from the next row and
            // the ticks per row.
            m_NextPlayRow = patternExists ? ComputeNextPlayRow(song->m_Patterns[pattern], row) : row + 1;
            m_TicksPerRow = n.ticksOnRow;
            SetPlayCursor(pattern, row, n.tick);
            if (m_EffectVis)
                m_EffectVis->SetPlayPosition(pattern, row);

            // Playback must not pull the grid away while the user selects in it or drags the
            // scroll bar.
            const bool follows =
                (m_Status & psFollowSong) &&
                !(m_Status & (psMouseDragSelect | psDragVScroll | psRowSelection | psChannelSelection));
            if (follows && patternExists)
            {
                bool tellOrder = false;
                if (pattern != m_CurrentPattern)
                {
                    SetCurrentPattern(pattern, static_cast<std::int32_t>(row));
                    tellOrder = true;
                }
                else if (orderChanged)
                {
                    if (PatternSetupOf(m_Options, PatternViewOptions::ShowPrevNext))
                    {
                        RepaintAll();
                        SanitizeCursor();
                    }
                    tellOrder = true;
                }
                if (tellOrder && order != 0xFFFF)
                {
                    m_CurrentOrder = order;
                    SendCtrlMessage(panePlaybackOrder, order);
                }
                // No wrap here: the report, not the cursor, decides which pattern comes next.
                if (row != m_Cursor.GetRow())
                    SetCurrentRow(row < PatternRows() ? row : 0, false, false);
            }
            else if (!follows && orderChanged)
            {
                // The order list still needs a repaint for the new order, though the grid stays
                // where it is.
                SendCtrlMessage(paneRepaintOrderList);
            }
        }
    }

    if ((n.type & (PatternPlayPosition::ChannelVU | PatternPlayPosition::Stop)) && (m_Status & psShowVUMeters))
    {
        // When the reports belong to another view, or on a stop, the levels go to 0. A level is
        // the low 16 bits of the position value: 0x00123456 gives 0x3456.
        const bool mine = m_Document->GetFollowWnd() == FollowId() && !(n.type & PatternPlayPosition::Stop);
        for (std::uint16_t ch = 0; ch < NumChannels() && ch < m_ChannelMeters.size(); ++ch)
            m_ChannelMeters[ch] = mine ? static_cast<std::uint16_t>(n.positions[ch] & 0xFFFF) : 0;
        PaintChannelMeters();
    }
    if (n.type & PatternPlayPosition::Stop)
    {
        // Also done with the meters hidden, so that old levels do not show when they are switched
        // on later.
        m_ChannelMeters.fill(0);
        SetPlayCursor(NoPattern, std::uint32_t(-1), 0);
        if (m_EffectVis)
            m_EffectVis->SetPlayPosition(NoPattern, std::uint32_t(-1));
    }
    RefreshStatusTexts(false);
}

void CViewPattern::PaintChannelMeters()
{
    // Only meters whose level changed are repainted; the paint makes the new level the painted one.
    const PatternGeometry &g = m_Geometry;
    const std::int32_t meterTop = MulDivDpi(16);
    for (std::int32_t ch = g.firstVisibleChannel; ch < NumChannels(); ++ch)
    {
        const std::int32_t x = g.headerWidth + (ch - g.firstVisibleChannel) * g.channelWidth;
        if (x >= ClientWidth())
            break;
        if (m_ChannelMeters[ch] != m_PaintedChannelMeters[ch])
            Invalidate(QRect(x, meterTop, g.channelWidth, MulDivDpi(13)));
    }
}

// ---- view messages, hints and the pane

MsgParam CViewPattern::OnModViewMsg(std::uint32_t code, MsgParam param)
{
    // Messages come as plain numbers. 7 and 10 answer with a value, the others with 0. For 4 and 5
    // param is a pointer to a SavedState, and a null one is ignored.
    CSoundFile *song = Song();
    switch (code)
    {
    case 1:
        CModScrollView::OnModViewMsg(code, param);
        if (m_Pane)
        {
            m_CurrentOrder = static_cast<std::uint16_t>(SendCtrlMessage(paneQueryOrder));
            SetCurrentPattern(static_cast<std::uint32_t>(SendCtrlMessage(paneQueryPattern)));
        }
        else
        {
            m_CurrentOrder = 0;
            SetCurrentPattern(0);
        }
        break;
    case 2:
    case 3:
        TakeRequestedFocus();
        break;
    case 4:
        if (auto *state = reinterpret_cast<SavedState *>(param))
            *state = SavedState{true,
                                m_CurrentPattern,
                                m_Cursor,
                                m_Selection.upperLeft,
                                m_Selection.lowerRight,
                                m_Geometry.detailLevel,
                                m_CurrentOrder};
        break;
    case 5:
        if (const auto *state = reinterpret_cast<const SavedState *>(param))
        {
            // The detail level goes first because SetCurrentColumn limits the column to it, and
            // the selection goes last because showing the pattern and moving the cursor collapse
            // it.
            if (state->detailLevel)
                SetDetailLevel(state->detailLevel);
            if (state->valid)
            {
                SetCurrentPattern(state->pattern);
                SetCurrentRow(state->cursor.GetRow());
                SetCurrentColumn(state->cursor);
                SetSelectionRect(state->selectionStart, state->selectionEnd);
            }
        }
        break;
    case 6:
        if (song && param >= 0 && param < song->m_Patterns.Size() &&
            song->m_Patterns.IsValidPat(static_cast<std::uint16_t>(param)))
        {
            m_CurrentOrder = static_cast<std::uint16_t>(m_Pane ? SendCtrlMessage(paneQueryOrder) : 0);
            SetCurrentPattern(static_cast<std::uint32_t>(param));
        }
        break;
    case 7:
        return m_CurrentPattern;
    case 8:
        if (param)
        {
            SetStatus(psFollowSong, true);
            if (m_Document)
                m_Document->SetFollowWnd(FollowId(), NotifyKind);
            TakeRequestedFocus();
        }
        else
        {
            SetStatus(psFollowSong, false);
            RepaintRow(-1);
        }
        break;
    case 9:
        SendCtrlMessage(panePatternLoop, param);
        break;
    case 10:
        // Pattern 3 and row 10 give 3 * 65536 + 10 = 196618.
        return static_cast<std::intptr_t>(m_CurrentPattern) * 65536 + m_Cursor.GetRow();
    case 11:
        SetStatus(psRecordingEnabled, param != 0);
        break;
    case 12:
        m_EditStep = static_cast<std::uint32_t>(param);
        break;
    case 14:
    case 15:
        SetStatus(code == 14 ? psShowVUMeters : psShowPluginNames, param != 0);
        RecalcCellMetrics();
        RecalcScrollRange();
        if (code == 15)
            SanitizeCursor();
        RepaintAll();
        break;
    case 13:
        OnPatternProperties();
        setFocus(Qt::OtherFocusReason);
        break;
    case 16:
        DelayedStep(static_cast<std::uint64_t>(param));
        break;
    case 17:
    case 18:
        OnExpandPattern(code == 17);
        break;
    case 19:
        OnCopyWholePattern();
        break;
    case 20:
        OnPasteWholePattern();
        break;
    case 21:
        OnAmplify();
        break;
    case 22:
        SetDetailLevel(static_cast<std::int32_t>(param));
        break;
    case 27:
        // Works in whole units of 120, three rows each: 120 scrolls up 3 rows, -240 scrolls down
        // 6, and 60 rounds to nothing.
        if (param != 0 && m_Geometry.rowHeight > 0)
            OnScrollBy(QPoint(0, -static_cast<std::int32_t>(param) / 120 * 3 * m_Geometry.rowHeight));
        break;
    default:
        break;
    }
    return 0;
}

// Moves the cursor on by the edit step, at the earliest 60 ms after `since`. With since 1000 and
// the clock at 1020, a timer runs for 40 ms and then comes back here. More calls during that wait
// add no second step.
void CViewPattern::DelayedStep(std::uint64_t since)
{
    if (m_EditStep != 0)
    {
        const std::uint64_t now = m_Clock();
        if (now - since < 60)
        {
            // Wait out the rest of the 60 ms once, instead of re-posting in a busy loop.
            if (!m_DelayedStepPending)
            {
                m_DelayedStepPending = true;
                QTimer::singleShot(static_cast<int>(60 - (now - since)), this,
                                   [this, since]
                                   {
                                       m_DelayedStepPending = false;
                                       DelayedStep(since);
                                   });
            }
            return;
        }
    }
    // A followed playback already moves the cursor, so a step on top would work against it.
    if (IsFollowingPlayback())
        return;
    SetCurrentRow(m_Cursor.GetRow() + m_EditStep, false, true);
}

// There is an answer just while the current order holds the pattern shown. An order search that
// stays in place or runs past the list gives NoPattern, and so does a pattern that is missing or
// has no rows.
std::uint16_t CViewPattern::NeighbourPattern(bool next) const
{
    const CSoundFile *song = Song();
    if (!song)
        return NoPattern;
    const Sequence &sequence = song->m_Sequences();
    if (m_CurrentOrder >= sequence.size() || sequence[m_CurrentOrder] != m_CurrentPattern)
        return NoPattern;
    if (!next && m_CurrentOrder == 0)
        return NoPattern;
    const ORDERINDEX order =
        next ? sequence.NextNonSkipOrder(m_CurrentOrder) : sequence.PreviousNonSkipOrder(m_CurrentOrder);
    if (order == m_CurrentOrder || order >= sequence.size())
        return NoPattern;
    const PATTERNINDEX pattern = sequence[order];
    if (!song->m_Patterns.IsValidPat(pattern) || song->m_Patterns[pattern].GetNumRows() == 0)
        return NoPattern;
    return pattern;
}

HintNeighbours CViewPattern::Neighbours() const
{
    return HintNeighbours{m_CurrentPattern, NeighbourPattern(false), NeighbourPattern(true)};
}

void CViewPattern::UpdateView(UpdateHint hint, const void *hintSource)
{
    OnUpdateHint(hint.Raw(), hintSource);
}

MsgParam CViewPattern::OnPlaybackNotify(const PlaybackNotification *notification)
{
#if __has_include("zikdesk/mainwnd/PlaybackNotification.h")
    if (!notification)
        return 0;
    PatternPlayPosition position;
    position.type = notification->type;
    position.row = notification->row;
    position.tick = notification->tick;
    position.ticksOnRow = notification->ticksOnRow;
    position.order = notification->order;
    position.pattern = notification->pattern;
    // All elements of `pos` are copied, so position.positions must be at least as long.
    std::copy(notification->pos.begin(), notification->pos.end(), position.positions.begin());
    OnPlaybackNotify(position);
#else
    (void)notification;
#endif
    return 0;
}

// The edit popup and the parameter editor are checked before the filter, so hints that this view
// ignores still reach them.
void CViewPattern::OnUpdateHint(std::uint32_t hint, const void *sender)
{
    CheckEditPopup();
    if (m_EffectVis && m_EffectVis->isVisible())
        m_EffectVis->CheckRange();
    const PatternHintAction action = FilterPatternHint(hint, sender == this, Neighbours());
    if (action.ignore)
        return;
    if (action.rebuildOptions)
    {
        ReloadOptions();
        return;
    }
    if (action.repaintHeader)
    {
        RepaintHeader(0xFFFF);
        RecalcScrollRange();
    }
    if (action.followOrder)
    {
        const CSoundFile *song = Song();
        // The order may now hold another pattern than the one shown. An order past the end of the
        // list or a missing pattern leaves the view as it is.
        if (song && m_CurrentOrder < song->m_Sequences().size())
        {
            const PATTERNINDEX pattern = song->m_Sequences()[m_CurrentOrder];
            if (pattern != m_CurrentPattern && song->m_Patterns.IsValidPat(pattern))
                SetCurrentPattern(pattern);
        }
    }
    if (action.repaintGrid)
    {
        Invalidate(QRect(0, m_Geometry.headerHeight, ClientWidth(), ClientHeight() - m_Geometry.headerHeight));
        SanitizeCursor();
    }
    else if (action.repaintRow >= 0)
    {
        RepaintRow(action.repaintRow);
    }
}

// ---- editing bookkeeping

bool CViewPattern::PrepareUndo(PatternCursor begin, PatternCursor end, const char *description)
{
    // Has to run before the cells change. Both corners belong to the block, hence the + 1: rows 4
    // to 7 are 4 rows. Redo is cleared after a successful save, so a refusal leaves the redo steps
    // in place.
    if (!m_Document || begin.GetChannel() > end.GetChannel() || begin.GetRow() > end.GetRow())
        return false;
    const bool saved = m_Document->PrepareUndo(m_CurrentPattern, begin.GetChannel(), begin.GetRow(),
                                               end.GetChannel() - begin.GetChannel() + 1,
                                               end.GetRow() - begin.GetRow() + 1, description, false);
    if (saved)
        m_Document->ClearRedo();
    return saved;
}

// Silent while the song plays, so that a screen reader is not flooded; a paused song counts as
// standing still.
void CViewPattern::RecordAccessibilityChange()
{
    const CSoundFile *song = Song();
    if (song && m_Document->IsPlaying() && !(song->m_SongFlags & SongFlag::Paused))
        return;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    if (m_AccessibleNameChanged)
        m_AccessibleNameChanged();
}

void CViewPattern::SetModified(bool updateAllViews)
{
    if (!m_Document)
        return;
    m_Document->SetModified();
    // This view names itself as the sender and repaints its own grid below. The hint carries the
    // pattern number above the low ten bits.
    if (updateAllViews)
        m_Document->UpdateAllViews(this, (std::uint32_t(m_CurrentPattern) << 10) | 0x90);
    RecordAccessibilityChange();
    Invalidate(QRect(0, m_Geometry.headerHeight, ClientWidth(), ClientHeight() - m_Geometry.headerHeight));
    SanitizeCursor();
}

// ShowRestored comes before SetModified, whose hint names the pattern on screen, so the other
// views hear about the restored one. The channel count is compared because an undo can bring
// channels back or take them away, and that gets a hint of its own.
void CViewPattern::OnEditUndo()
{
    if (!m_Document || !IsEditingEnabled())
        return;
    const CHANNELINDEX channelsBefore = NumChannels();
    const std::uint16_t pattern = m_Document->Undo();
    if (pattern == NoPattern)
        return;
    ShowRestored(pattern);
    SetModified(true);
    RecalcScrollRange();
    if (NumChannels() != channelsBefore)
        m_Document->UpdateAllViews(this, 0x21);
}

// Takes the same steps in the same order as OnEditUndo, so a change to one belongs in the other.
void CViewPattern::OnEditRedo()
{
    if (!m_Document || !IsEditingEnabled())
        return;
    const CHANNELINDEX channelsBefore = NumChannels();
    const std::uint16_t pattern = m_Document->Redo();
    if (pattern == NoPattern)
        return;
    ShowRestored(pattern);
    SetModified(true);
    RecalcScrollRange();
    if (NumChannels() != channelsBefore)
        m_Document->UpdateAllViews(this, 0x21);
}

void CViewPattern::ShowRestored(std::uint16_t pattern)
{
    CSoundFile &song = m_Document->GetSoundFile();
    const Sequence &sequence = song.m_Sequences();
    // An empty order list has no order to choose, and size() - 1 would be no valid index.
    if (!sequence.empty())
    {
        // A restore may have taken orders away (a split undone) or removed the pattern it names (a new pattern
        // undone): the order stays within the list, and a pattern that is gone gives way to that order's.
        const ORDERINDEX current = std::min<ORDERINDEX>(m_CurrentOrder, sequence.size() - 1);
        if (!song.m_Patterns.IsValidPat(pattern) && song.m_Patterns.IsValidPat(sequence[current]))
            pattern = sequence[current];
        ORDERINDEX order = current;
        if (sequence[current] != pattern)
        {
            const ORDERINDEX found = sequence.SearchPattern(pattern, current);
            if (found != kOrderIndexInvalid)
                order = found;
        }
        m_CurrentOrder = order;
        SendCtrlMessage(paneSelectOrder, order);
    }
    // SetCurrentPattern would shrink the selection to the cursor, so a pattern already on screen
    // is just repainted.
    if (pattern == m_CurrentPattern)
        RepaintAll();
    else
        SetCurrentPattern(pattern);
}

// Plays a single row. A negative row stands for the cursor's, and then the cursor also moves on to
// the next one.
void CViewPattern::PlayRow(std::int32_t row)
{
    CSoundFile *song = Song();
    if (!song || !CurrentPatternData())
        return;
    const bool cursorRow = row < 0;
    const std::uint32_t playRow = cursorRow ? m_Cursor.GetRow() : static_cast<std::uint32_t>(row);
    {
        AudioCriticalSection lock;
        // Asked before Step is set: that flag makes the offset 0, and the check could no longer
        // tell that the grid stood shifted.
        if (SmoothScrollOffset() != 0)
            RepaintAll();
        // Channels above the song's own get a key-off and a fade, so notes still sounding there
        // die away instead of piling up row after row.
        for (std::uint32_t v = song->GetNumChannels(); v < kMaxPlaybackChannels; ++v)
            song->m_PlayState.channels[v].flags |= ChannelFlag::KeyOff | ChannelFlag::NoteFade;
        song->SetSinglePatternLoop(m_CurrentPattern);
        song->m_PlayState.nextRow = playRow;
        song->m_SongFlags |= SongFlag::Step;
        song->m_SongFlags &= ~SongFlag::Paused;
        SetPlayCursor(m_CurrentPattern, playRow, 0);
    }
    if (!m_Document->IsPlaying())
    {
        // Claimed before the start, so that the first reports come here; the call further down
        // covers a song that was already playing.
        m_Document->SetFollowWnd(FollowId(), NotifyKind);
        m_Document->StartPlayback();
    }
    m_Document->SetFollowWnd(FollowId(), NotifyKind);
    if (cursorRow)
    {
        const bool wrap =
            PatternSetupOf(m_Options, PatternViewOptions::ContinuousScroll | PatternViewOptions::CursorWrap);
        SetCurrentRow(m_Cursor.GetRow() + 1, wrap, true);
    }
    setFocus(Qt::OtherFocusReason);
}

// ---- selection and channel state

void CViewPattern::OnEditSelectAll()
{
    // rows - 1 and NumChannels() - 1u are unsigned and would wrap to a huge number without rows or
    // channels.
    const std::uint32_t rows = PatternRows();
    if (!rows || !NumChannels())
        return;
    SetSelectionRect(PatternCursor(0, 0, 0), PatternCursor(rows - 1, NumChannels() - 1u, PatternCursor::LastColumn));
}

void CViewPattern::OnEditSelectChannel()
{
    const std::uint32_t rows = PatternRows();
    if (!rows)
        return;
    const std::uint32_t ch = m_MenuCursor.GetChannel();
    SetSelectionRect(PatternCursor(0, ch, 0), PatternCursor(rows - 1, ch, PatternCursor::LastColumn));
}

void CViewPattern::OnSelectCurrentChannel()
{
    const std::uint32_t rows = PatternRows();
    if (!rows)
        return;
    const std::uint32_t ch = m_Cursor.GetChannel();
    const PatternRect channel(PatternCursor(0, ch, 0), PatternCursor(rows - 1, ch, PatternCursor::LastColumn));
    // Called again with the channel already selected, it takes the whole pattern.
    if (m_Selection == channel)
        OnEditSelectAll();
    else
        SetSelectionRect(channel.upperLeft, channel.lowerRight);
}

// The channel's own solo goes first. Unmuting drops the solo of all channels, because a solo means
// that the others are silent, which no longer holds.
void CViewPattern::OnMuteFromClick()
{
    if (!m_Document)
        return;
    const std::uint32_t ch = m_MenuCursor.GetChannel();
    if (ch >= NumChannels())
        return;
    m_Document->SoloChannel(ch, false);
    const bool mute = !m_Document->IsChannelMuted(ch);
    m_Document->MuteChannel(ch, mute);
    if (!mute)
        for (std::uint32_t i = 0; i < NumChannels(); ++i)
            m_Document->SoloChannel(i, false);
    RepaintHeader(0xFFFF);
    m_Document->UpdateAllViews(this, (ch << 10) | 0x20);
}

void CViewPattern::OnSoloFromClick()
{
    if (!m_Document)
        return;
    const std::uint32_t ch = m_MenuCursor.GetChannel();
    const std::uint32_t channels = NumChannels();
    if (ch >= channels)
        return;
    bool othersMuted = true;
    for (std::uint32_t i = 0; i < channels; ++i)
        if (i != ch && !m_Document->IsChannelMuted(i))
            othersMuted = false;
    // A second solo on the same channel undoes the first by unmuting all. If another channel was
    // unmuted in between, the solo is set up anew instead.
    if (m_Document->IsChannelSolo(ch) && othersMuted)
    {
        OnUnmuteAll();
        return;
    }
    for (std::uint32_t i = 0; i < channels; ++i)
    {
        // Solo is carried out by muting the other channels; the solo flag records which one was
        // chosen.
        m_Document->MuteChannel(i, i != ch);
        m_Document->SoloChannel(i, i == ch);
    }
    RepaintHeader(0xFFFF);
    m_Document->UpdateAllViews(this, (ch << 10) | 0x20);
}

void CViewPattern::OnUnmuteAll()
{
    if (!m_Document)
        return;
    for (std::uint32_t i = 0; i < NumChannels(); ++i)
    {
        m_Document->MuteChannel(i, false);
        m_Document->SoloChannel(i, false);
    }
    RepaintHeader(0xFFFF);
}

void CViewPattern::OnResetChannel()
{
    CSoundFile *song = Song();
    const std::uint32_t ch = m_MenuCursor.GetChannel();
    if (!song || ch >= NumChannels())
        return;
    // A pattern channel that plays is muted around the reset, so that it does not click.
    const bool wasMuted = m_Document->IsChannelMuted(ch);
    if (!wasMuted)
        m_Document->MuteChannel(ch, true);
    {
        // The lock keeps audio rendering from reading a half reset channel. It is held for the
        // reset alone and released before the channel is unmuted.
        AudioCriticalSection lock;
        song->m_PlayState.channels[ch].Reset(*song, static_cast<std::uint16_t>(ch));
    }
    if (!wasMuted)
        m_Document->MuteChannel(ch, false);
}

// True says that the number is known, even if the method behind it then did nothing.
bool CViewPattern::OnCommand(std::uint32_t command)
{
    switch (command)
    {
    case 57642:
        OnEditSelectAll();
        break;
    case 32799:
        OnEditSelectChannel();
        break;
    case 32852:
        OnSelectCurrentChannel();
        break;
    case 32801:
        OnMuteFromClick();
        break;
    case 32802:
        OnSoloFromClick();
        break;
    case 32800:
        OnUnmuteAll();
        break;
    case 32907:
        OnResetChannel();
        break;
    case 32855:
        OnRecordSelect();
        break;
    case 33900:
        OnSplitRecordSelect();
        break;
    case 57643:
        OnEditUndo();
        break;
    case 57644:
        OnEditRedo();
        break;
    case 32816:
        PlayRow(-1);
        break;
    case 2028:
        SendCtrlMessage(paneToggleRecord, -1);
        break;
    case 32796:
        SendCtrlMessage(12);
        break;
    case 32797:
        SendCtrlMessage(11);
        break;
    case 43003:
        break;
    case 38000:
        OnClearSelection(false);
        break;
    case 57635:
        OnEditCut();
        break;
    case 57634:
        OnEditCopy();
        break;
    case 57637:
    case 57639:
    case 44455:
    case 43230:
    case 43234:
    {
        // The map needs an entry for each case label above, because at() throws for a missing key.
        static const std::map<std::uint32_t, PasteMode> modes = {{57637, PasteMode::Overwrite},
                                                                 {57639, PasteMode::MixPaste},
                                                                 {44455, PasteMode::MixPasteIT},
                                                                 {43230, PasteMode::PasteFlood},
                                                                 {43234, PasteMode::PushForward}};
        if (PasteWithMode(modes.at(command)))
            setFocus(Qt::OtherFocusReason);
        break;
    }
    case 43001:
    case 43002:
        OnGrowSelection(command == 43001);
        break;
    case 32906:
        OnInterpolate(0);
        break;
    case 32908:
        OnInterpolate(1);
        break;
    case 32836:
        OnInterpolate(2);
        break;
    case 32837:
        OnInterpolate(3);
        break;
    case 32840:
    case 32841:
        OnTransposeSelection(command == 32840 ? 1 : -1);
        break;
    case 32842:
    case 32843:
        OnTransposeSelection(command == 32842 ? 12000 : -12000);
        break;
    case 44605:
        OnTransposeCustom(false);
        break;
    case 43215:
        OnTransposeChannel();
        break;
    case 32895:
        OnAmplify();
        break;
    case 32858:
        OnSetSelectionInstrument(true);
        break;
    case 32803:
    case 32819:
    case 43159:
    case 43161:
    case 32804:
    case 32818:
    case 43158:
    case 43160:
    {
        // The eight commands come from three yes or no choices: 32819 inserts across all channels,
        // and 43160 removes across all channels with `global` set.
        const bool remove = command == 32804 || command == 32818 || command == 43158 || command == 43160;
        const bool all = command == 32819 || command == 43161 || command == 32818 || command == 43160;
        const bool global = command == 43159 || command == 43161 || command == 43158 || command == 43160;
        InsertDeleteRows(all ? 0 : m_Selection.GetStartChannel(),
                         all ? NumChannels() - 1u : m_Selection.GetEndChannel(), global, remove);
        break;
    }
    case 32909:
        OnSplitPattern();
        break;
    case 43148:
    case 43149:
        OnInsertChannel(command == 43149);
        break;
    case 43150:
        OnRemoveChannel();
        break;
    case 43216:
        OnDuplicateChannel();
        break;
    case 57636:
        OnEditFind();
        break;
    case 32798:
        OnEditFindNext();
        break;
    case 43217:
        OnEditGoto();
        break;
    case 36028:
        OnShowRowPlayTime();
        break;
    case 32848:
        OnPatternProperties();
        break;
    case 44609:
        OnQuantizeSettings();
        break;
    case 43235:
        OnSplitKeyboardDialog();
        break;
    case 32853:
        OnChordEditor();
        break;
    case 32900:
        OnVisualizeEffect();
        break;
    default:
        return false;
    }
    return true;
}

// Switches group 1 on and off. A channel has one group number at a time, so one in group 2 changes
// to 1; 0 means none.
void CViewPattern::OnRecordSelect()
{
    if (!m_Document || m_MenuCursor.GetChannel() >= NumChannels())
        return;
    const std::uint32_t ch = m_MenuCursor.GetChannel();
    m_Document->SetChannelRecordGroup(ch, m_Document->GetChannelRecordGroup(ch) == 1 ? 0 : 1);
    RepaintHeader(ch);
}

// The same for group 2: 0 or 1 becomes 2, and 2 becomes 0.
void CViewPattern::OnSplitRecordSelect()
{
    if (!m_Document || m_MenuCursor.GetChannel() >= NumChannels())
        return;
    const std::uint32_t ch = m_MenuCursor.GetChannel();
    m_Document->SetChannelRecordGroup(ch, m_Document->GetChannelRecordGroup(ch) == 2 ? 0 : 2);
    RepaintHeader(ch);
}

// ---- focus and input

void CViewPattern::focusInEvent(QFocusEvent *event)
{
    // The view that last got the focus takes over the playback reports, so of two views on one
    // song the other stops following.
    CModScrollView::focusInEvent(event);
    SetStatus(psFocussed, true);
    RepaintRow(-1);
    ApplyEffectLetters();
    if (m_Document)
        m_Document->SetFollowWnd(FollowId(), NotifyKind);
    RefreshStatusTexts(true);
}

void CViewPattern::focusOutEvent(QFocusEvent *event)
{
    CModScrollView::focusOutEvent(event);
    // A key released in another window is not seen here, so the held-key states end now; otherwise
    // the next cursor move would still extend the selection. The claim on the playback reports
    // stays, so following goes on without the focus.
    SetStatus(psKeyboardDragSelect | psFocussed | psCtrlDragSelect | psShiftSelect, false);
    RepaintRow(-1);
}
