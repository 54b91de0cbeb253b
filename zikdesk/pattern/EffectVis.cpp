/*
 * Draws one channel's rows in a pattern as a graph, with a box per row whose height is the effect
 * parameter or the parameter-control value, and lets the mouse redraw those values. A press saves
 * the undo step, then OnMouseMove turns the pointer into a row and a height, and SetRowValue
 * builds the new cell according to the chosen action, stores it and notifies the document. The
 * conversions between pixels, rows and values share scales that RecalcScales derives from the
 * window size and the row range, so it must run after either changes. Cells are looked up through
 * CellAt on each access and no pointer to one is kept. The view's functions at the end open the
 * window or point an open one at a new selection.
 */
#include "zikdesk/pattern/EffectVis.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/pattern/PatternPalette.h"
#include "zikdesk/pattern/PatternViewSeams.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/patternpane/CommandCatalog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace
{
// Sizes in 96-dpi pixels; they go through Scaled before use.
constexpr int BoxHalfSize = 3, StripHeight = 20, Margin = 4;
// The command FillBoxes falls back to when the first row's effect is not on offer.
constexpr std::uint8_t DefaultEntryCommand = 32;
constexpr QRgb EffectPointColor = qRgb(208, 255, 255), PcPointColor = qRgb(255, 255, 0);
// The size a window opens at while none is saved, in 96-dpi pixels.
constexpr int DefaultWidth = 600, DefaultHeight = 300;

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundToInt(double value)
{
    return static_cast<int>(std::lround(value));
}
} // namespace

CEffectVis::CEffectVis(IPatternDocument &document, std::uint32_t firstRow, std::uint32_t lastRow, std::uint32_t channel,
                       std::uint16_t pattern, QWidget *owner)
    : QWidget(owner, Qt::Tool), m_Document(document)
{
    setWindowTitle(QStringLiteral("Parameter Editor"));
    // Qt deletes the object after an accepted close, so code that calls close() should return
    // without relying on the window any longer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt does not erase the background first, so paintEvent has to cover the whole widget, which
    // it does with an image of the full size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events arrive without a pressed button too, which keeps the status line following the
    // pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The event the PC note actions write unless FillBoxes finds one in the first row to copy, so
    // it must be set before that call.
    m_PcTemplate.note = Notes::PCSmooth;
    m_PcTemplate.instr = 1;
    m_StatusLine = new QLineEdit(this);
    m_StatusLine->setReadOnly(true);
    m_ActionBox = new QComboBox(this);
    m_EffectBox = new QComboBox(this);
    // Must come before FillBoxes, which reads the first row through CellAt and so needs the
    // pattern, channel and range. On failure the object still exists, and the caller has to check
    // HasRange.
    m_HasRange = ApplyRange(firstRow, lastRow, channel, pattern);
    FillBoxes();
    const auto changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(m_ActionBox, changed, this, [this] { OnActionChosen(); });
    // The item data is a catalog entry number, which can differ from the list index because
    // entries the format does not offer are left out.
    connect(m_EffectBox, changed, this,
            [this]
            {
                if (m_EffectBox->currentIndex() >= 0)
                    m_EffectEntry = m_EffectBox->currentData().toUInt();
            });
    // The children exist by now, as resizeEvent needs them to lay out the bottom strip.
    resize(Scaled(DefaultWidth), Scaled(DefaultHeight));
}

CSoundFile &CEffectVis::Song() const
{
    return m_Document.GetSoundFile();
}

bool CEffectVis::IsNativeSong() const
{
    return Song().GetType() == MOD_TYPE_NATIVE;
}

// Converts 96-dpi pixels to the window's dpi, rounding to nearest through the added 48: 3 at 144
// dpi is (432 + 48) / 96 = 5.
int CEffectVis::Scaled(int value) const
{
    return (value * logicalDpiX() + 48) / 96;
}

// Returns null for a row outside the range being shown as well as for a pattern, row or channel
// that no longer exists. The pattern can shrink while the window is open, so callers must test the
// result and not hold on to it.
PatternCell *CEffectVis::CellAt(std::uint32_t row) const
{
    CSoundFile &song = Song();
    if (!song.m_Patterns.IsValidPat(m_Pattern))
        return nullptr;
    Pattern &pattern = song.m_Patterns[m_Pattern];
    if (row < m_FirstRow || row > m_LastRow || row >= pattern.GetNumRows() || m_Channel >= pattern.GetNumChannels())
        return nullptr;
    return &pattern.GetCell(row, static_cast<CHANNELINDEX>(m_Channel));
}

// Stores the target before checking it, so after a false result the members describe a range that
// cannot be used and m_HasRange must guard them. A last row before the first is raised to it, and
// one past the end is cut: rows 60 to 80 of a 64-row pattern become 60 to 63.
bool CEffectVis::ApplyRange(std::uint32_t firstRow, std::uint32_t lastRow, std::uint32_t channel, std::uint16_t pattern)
{
    m_FirstRow = firstRow;
    m_LastRow = std::max(firstRow, lastRow);
    m_Channel = channel;
    m_Pattern = pattern;
    const CSoundFile &song = Song();
    if (!song.m_Patterns.IsValidPat(pattern))
        return false;
    const Pattern &data = song.m_Patterns[pattern];
    if (firstRow >= data.GetNumRows() || channel >= song.GetNumChannels() || channel >= data.GetNumChannels())
        return false;
    m_LastRow = std::min<std::uint32_t>(m_LastRow, data.GetNumRows() - 1);
    RecalcScales();
    return true;
}

// Moves the open window to another selection. The boxes are not refilled, so the chosen action,
// effect and PC note template carry over.
void CEffectVis::Retarget(std::uint32_t firstRow, std::uint32_t lastRow, std::uint32_t channel, std::uint16_t pattern)
{
    m_HasRange = ApplyRange(firstRow, lastRow, channel, pattern);
    if (!m_HasRange)
    {
        close();
        return;
    }
    // Without an edited row, Refresh repaints the whole window instead of one column.
    m_EditedRow = -1;
    Refresh();
}

// Picks the starting action and effect from the first row and fills both lists. A
// parameter-control event there, in a native song, selects the PC note action and becomes the
// template for written events.
void CEffectVis::FillBoxes()
{
    const CSoundFile &song = Song();
    const CommandCatalog catalog(song);
    const PatternCell *first = CellAt(m_FirstRow);
    if (IsNativeSong() && first && first->IsPcNote())
    {
        m_Action = OverwriteWithPcNote;
        m_PcTemplate.note = first->note;
        m_PcTemplate.instr = first->instr;
        m_PcTemplate.volcmd = first->volcmd;
        m_PcTemplate.vol = first->vol;
    }
    else
    {
        m_Action = OverwriteWithEffect;
    }
    std::uint32_t minimum = 0, maximum = 0;
    // The entry of the first row's effect when the list offers it, else Smooth MIDI Macro, else the list's first: an
    // action never writes a command the song's format cannot keep.
    std::uint32_t entry = first ? catalog.FindEffect(static_cast<std::uint8_t>(first->command), first->param)
                                : CommandCatalog::kNumEffects;
    if (!catalog.EffectEntry(entry, nullptr, false, minimum, maximum))
        entry = catalog.FindEffect(DefaultEntryCommand, 0);
    // Blocked until the function returns, so clearing and filling do not run the handlers;
    // m_Action and m_EffectEntry are set directly instead.
    QSignalBlocker effectBlock(m_EffectBox), actionBlock(m_ActionBox);
    m_EffectBox->clear();
    for (std::uint32_t i = 0; i < CommandCatalog::kNumEffects; ++i)
    {
        zik::ustring text;
        if (catalog.EffectEntry(i, &text, true, minimum, maximum))
            m_EffectBox->addItem(QString::fromStdU16String(text), i);
    }
    int index = m_EffectBox->findData(entry);
    if (index < 0)
        index = 0;
    m_EffectBox->setCurrentIndex(index);
    // With an empty list there is no item to read, and the looked-up entry is kept.
    m_EffectEntry = m_EffectBox->count() > 0 ? m_EffectBox->itemData(index).toUInt() : entry;

    m_ActionBox->clear();
    m_ActionBox->addItem(QStringLiteral("Overwrite with effect:"), int(OverwriteWithEffect));
    m_ActionBox->addItem(QStringLiteral("Fill blanks with effect:"), int(FillBlanksWithEffect));
    if (IsNativeSong())
    {
        m_ActionBox->addItem(QStringLiteral("Overwrite with PC note"), int(OverwriteWithPcNote));
        m_ActionBox->addItem(QStringLiteral("Fill blanks with PC note"), int(FillBlanksWithPcNote));
    }
    m_ActionBox->addItem(QStringLiteral("Never change effect type"), int(NeverChangeEffect));
    // Found by data because the index depends on the format: "Never change effect type" is at
    // index 4 in a native song and at 2 elsewhere.
    m_ActionBox->setCurrentIndex(m_ActionBox->findData(m_Action));
    // The effect list matters only to the two actions that write m_EffectEntry.
    m_EffectBox->setEnabled(m_Action == OverwriteWithEffect || m_Action == FillBlanksWithEffect);
}

void CEffectVis::OnActionChosen()
{
    if (m_ActionBox->currentIndex() < 0)
        return;
    m_Action = m_ActionBox->currentData().toInt();
    m_EffectBox->setEnabled(m_Action == OverwriteWithEffect || m_Action == FillBlanksWithEffect);
}

void CEffectVis::SetPlayLineColor(QRgb color)
{
    m_PlayLineColor = color;
    update();
}

// ---- geometry

QRect CEffectVis::GraphRect() const
{
    return QRect(0, 0, width(), std::max(0, height() - Scaled(StripHeight)));
}

// Spreads the range over the graph's width less a margin on both sides, and 0..255 or 0..999 over
// its height. For rows 0 to 63 in a 600-pixel window at 96 dpi, a row takes (600 - 8) / 63, about
// 9.4 pixels. A single row has a span of zero and gets the scale 1.0 to avoid the division.
void CEffectVis::RecalcScales()
{
    const QRect graph = GraphRect();
    const std::uint32_t span = m_LastRow - m_FirstRow;
    m_XScale = span == 0 ? 1.0 : double(graph.width() - 2 * Scaled(Margin)) / double(span);
    m_EffectYScale = double(graph.height()) / 255.0;
    m_PcYScale = double(graph.height()) / 999.0;
}

int CEffectVis::RowToX(std::uint32_t row) const
{
    return RoundToInt((double(row) - double(m_FirstRow)) * m_XScale + GraphRect().left() + Scaled(Margin));
}

// The inverse of RowToX, held to the range: a pointer left or right of the graph gives the first
// or last row, so a drag may leave the window.
std::uint32_t CEffectVis::XToRow(int x) const
{
    if (x <= RowToX(m_FirstRow))
        return m_FirstRow;
    // The scale is zero or negative when the window is no wider than its two margins; the test
    // keeps it out of the division below.
    if (x >= RowToX(m_LastRow) || m_XScale <= 0.0)
        return m_LastRow;
    const int row = RoundToInt(double(x - Scaled(Margin)) / m_XScale + m_FirstRow);
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::max(row, 0)), m_FirstRow, m_LastRow);
}

// Height above the graph's lower edge as a parameter, held to 0..255. In a graph 280 pixels high,
// y = 210 is 70 pixels up, and 70 / (280 / 255) = 63.75 gives 64.
int CEffectVis::EffectValueOfY(int y) const
{
    // QRect::bottom() is the last row of pixels inside the rectangle, so one is added to get the
    // edge where the value is 0.
    const int bottom = GraphRect().bottom() + 1;
    if (y <= bottom - 255 * m_EffectYScale)
        return 255;
    if (y >= bottom || m_EffectYScale <= 0.0)
        return 0;
    return std::clamp(RoundToInt((bottom - y) / m_EffectYScale), 0, 255);
}

// The same conversion for parameter-control values, held to 0..999: y = 210 in a graph 280 pixels
// high gives 249.75, rounded to 250.
int CEffectVis::PcValueOfY(int y) const
{
    const int bottom = GraphRect().bottom() + 1;
    if (y <= bottom - 999 * m_PcYScale)
        return 999;
    if (y >= bottom || m_PcYScale <= 0.0)
        return 0;
    return std::clamp(RoundToInt((bottom - y) / m_PcYScale), 0, 999);
}

int CEffectVis::EffectValueToY(int value) const
{
    return RoundToInt(GraphRect().bottom() + 1 - value * m_EffectYScale);
}

int CEffectVis::PcValueToY(int value) const
{
    return RoundToInt(GraphRect().bottom() + 1 - value * m_PcYScale);
}

// ---- painting

void CEffectVis::Refresh()
{
    // A right-button drag names the one row it changed, and only that row's column is invalidated,
    // over the full height because the box's old position must be cleared too. The extra pixel in
    // the half width leaves room for the pen.
    if (m_EditedRow >= 0)
    {
        const int x = RowToX(static_cast<std::uint32_t>(m_EditedRow));
        const int half = Scaled(BoxHalfSize) + 1;
        update(QRect(x - half, 0, 2 * half + 1, GraphRect().height()));
    }
    else
    {
        update();
    }
    // Used up here, so that the next call does not limit itself to an old column.
    m_EditedRow = -1;
}

void CEffectVis::SetPlayPosition(std::uint16_t pattern, std::uint32_t row)
{
    // The largest unsigned value stands for no play row and is stored as -1.
    const std::int64_t newRow = row == std::uint32_t(-1) ? -1 : std::int64_t(row);
    // Repeated reports of the same position cause no repaint.
    if (pattern == m_PlayPattern && newRow == m_PlayRow)
        return;
    m_PlayPattern = pattern;
    m_PlayRow = newRow;
    update();
}

void CEffectVis::PaintGrid(QImage &image) const
{
    const QRect graph = GraphRect();
    QPainter p(&image);
    p.fillRect(graph, Qt::black);
    const CSoundFile &song = Song();
    // The song's defaults apply unless the pattern has a signature of its own.
    std::uint32_t beat = song.m_DefaultRowsPerBeat, measure = song.m_DefaultRowsPerMeasure;
    if (song.m_Patterns.IsValidPat(m_Pattern) && song.m_Patterns[m_Pattern].HasOwnSignature())
    {
        beat = song.m_Patterns[m_Pattern].GetRowsPerBeat();
        measure = song.m_Patterns[m_Pattern].GetRowsPerMeasure();
    }
    for (std::uint32_t row = m_FirstRow; row <= m_LastRow; ++row)
    {
        QRgb color = qRgb(0x55, 0x55, 0x55);
        // Counted from the start of the pattern, not of the range. With 4 rows per beat and 16 per
        // measure, row 32 is white, row 36 light grey and row 37 dark grey. The zero tests protect
        // the remainder operations.
        if (measure != 0 && row % measure == 0)
            color = qRgb(0xFF, 0xFF, 0xFF);
        else if (beat != 0 && row % beat == 0)
            color = qRgb(0x99, 0x99, 0x99);
        p.setPen(QColor(color));
        const int x = RowToX(row);
        p.drawLine(x, graph.top(), x, graph.bottom());
    }
    static constexpr QRgb levels[4] = {qRgb(0, 0, 0), qRgb(0x40, 0x40, 0x40), qRgb(0x80, 0x80, 0x80),
                                       qRgb(0xCC, 0xCC, 0xCC)};
    // A graph 280 pixels high gets its level lines at y = 0, 70, 140 and 210, drawn over the row
    // lines.
    const int quarter = (graph.bottom() + 1) / 4;
    for (int k = 0; k < 4; ++k)
    {
        p.setPen(QColor(levels[k]));
        p.drawLine(graph.left() + Scaled(Margin), k * quarter, graph.right() - Scaled(Margin), k * quarter);
    }
}

void CEffectVis::PaintPoints(QImage &image) const
{
    QPainter p(&image);
    p.setClipRect(GraphRect());
    const int half = Scaled(BoxHalfSize);
    QPen pen;
    pen.setWidth(std::max(1, logicalDpiX() / 96));
    for (std::uint32_t row = m_FirstRow; row <= m_LastRow; ++row)
    {
        const PatternCell *cell = CellAt(row);
        // The rows ascend, so once one is missing because the pattern became shorter, the later
        // ones are missing too.
        if (!cell)
            break;
        int y = 0;
        if (cell->IsPcNote())
        {
            const int value = cell->GetValueEffectCol();
            // A stored value above the scale's top gets no box.
            if (value > 999)
                continue;
            y = PcValueToY(value);
            pen.setColor(QColor(PcPointColor));
        }
        else
        {
            // A cell without an effect command gets a box as well, at the height of its param.
            y = EffectValueToY(cell->param);
            pen.setColor(QColor(EffectPointColor));
        }
        p.setPen(pen);
        p.drawRect(QRect(RowToX(row) - half, y - half, 2 * half, 2 * half));
    }
}

QImage CEffectVis::RenderGraph()
{
    QImage image(size(), QImage::Format_RGB32);
    image.fill(palette().color(QPalette::Window));
    if (!m_HasRange)
        return image;
    // Recomputed for each image, so the drawing agrees with the current size and range.
    RecalcScales();
    // Each of these two opens its own QPainter and ends it on return; Qt allows only one active
    // painter on an image at a time. The boxes come second so that they lie over the grid.
    PaintGrid(image);
    PaintPoints(image);
    if (m_PlayPattern == m_Pattern && m_PlayRow >= m_FirstRow && m_PlayRow <= m_LastRow)
    {
        QPainter p(&image);
        p.setPen(QColor(m_PlayLineColor));
        const int x = RowToX(static_cast<std::uint32_t>(m_PlayRow));
        p.drawLine(x, GraphRect().top(), x, GraphRect().bottom());
    }
    return image;
}

void CEffectVis::paintEvent(QPaintEvent *)
{
    const QImage image = RenderGraph();
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void CEffectVis::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int strip = Scaled(StripHeight), top = height() - strip, w = width();
    // The two boxes take the right 300 scaled pixels, and the status line gets what is left,
    // possibly nothing.
    m_StatusLine->setGeometry(0, top, std::max(0, w - Scaled(300)), strip);
    m_ActionBox->setGeometry(w - Scaled(300), top, Scaled(150), strip);
    m_EffectBox->setGeometry(w - Scaled(150), top, Scaled(150), strip);
    RecalcScales();
    update();
}

// ---- mouse editing

bool CEffectVis::PrepareUndo(std::uint32_t firstRow, std::uint32_t rows)
{
    // An edit goes on without its undo step when that could not be saved, as the other pattern edits do.
    const bool saved = m_Document.PrepareUndo(m_Pattern, m_Channel, firstRow, 1, rows, "Parameter Editor entry", false);
    // The redo list is dropped only when a new undo step was stored.
    if (saved)
        m_Document.ClearRedo();
    return saved;
}

void CEffectVis::mousePressEvent(QMouseEvent *event)
{
    if (!m_HasRange)
        return;
    const QPoint point = event->position().toPoint();
    // A second button pressed during a drag is ignored, so the two kinds of drag never overlap.
    if (event->button() == Qt::LeftButton && !m_RightDrag)
    {
        setFocus(Qt::MouseFocusReason);
        m_LeftDrag = true;
        m_PressRow = XToRow(point.x());
        // A left drag can write to any row shown, so the whole range is saved once at the press.
        // SetRowValue saves nothing itself, which makes the entire drag one undo step.
        PrepareUndo(m_FirstRow, m_LastRow - m_FirstRow + 1);
        // Handled as a move at once, so a click without movement also sets a value.
        OnMouseMove(point);
    }
    else if (event->button() == Qt::RightButton && !m_LeftDrag)
    {
        setFocus(Qt::MouseFocusReason);
        m_RightDrag = true;
        m_PressRow = XToRow(point.x());
        // A right drag writes to the pressed row only, so saving that row is enough.
        PrepareUndo(static_cast<std::uint32_t>(m_PressRow), 1);
        OnMouseMove(point);
    }
}

void CEffectVis::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_LeftDrag)
    {
        m_LeftDrag = false;
        m_PressRow = -1;
        // Forgetting the last point keeps the next left drag from drawing a line from where this
        // one ended.
        m_PreviousRow = -1;
        m_PreviousY = -1;
    }
    else if (event->button() == Qt::RightButton && m_RightDrag)
    {
        m_RightDrag = false;
        m_PressRow = -1;
    }
}

void CEffectVis::mouseMoveEvent(QMouseEvent *event)
{
    if (m_HasRange)
        OnMouseMove(event->position().toPoint());
}

void CEffectVis::OnMouseMove(QPoint point)
{
    const std::uint32_t row = XToRow(point.x());
    const int y = point.y();
    bool changed = false;
    if (m_RightDrag && m_PressRow >= 0)
    {
        // The row stays the one that was pressed; sideways movement affects only the status line.
        changed = SetRowValue(static_cast<std::uint32_t>(m_PressRow), y);
        m_EditedRow = m_PressRow;
    }
    else if (m_LeftDrag)
    {
        const std::int64_t distance = std::int64_t(row) - m_PreviousRow;
        // The first point of a drag, the same row and a neighbouring row leave no gap to fill.
        if (m_PreviousRow < 0 || std::llabs(distance) < 2)
        {
            changed = SetRowValue(row, y);
        }
        else
        {
            // A fast drag skips rows between two moves: they get the values on the line between the two points.
            const std::int64_t step = distance > 0 ? 1 : -1;
            // Starts after the previous row, which is already written, and includes the new one.
            // From row 4 at y = 100 to row 8 at y = 60, rows 5 to 8 get y = 90, 80, 70 and 60. It
            // also works leftwards, where both differences in t are negative. The step points
            // towards the target row, so the loop reaches it.
            for (std::int64_t r = m_PreviousRow + step;; r += step)
            {
                const double t = double(r - m_PreviousRow) / double(distance);
                // The |= evaluates the call on every pass, so rows after the first change are
                // still written.
                changed |= SetRowValue(static_cast<std::uint32_t>(r), RoundToInt(m_PreviousY + (y - m_PreviousY) * t));
                if (r == std::int64_t(row))
                    break;
            }
        }
        m_PreviousRow = row;
        m_PreviousY = y;
    }
    UpdateStatusLine(row, y);
    if (changed)
        Refresh();
}

// The value shown is the one the pointer's height stands for, not the one stored in the cell. The
// cell only decides the scale and the name; without a cell the name stays empty.
void CEffectVis::UpdateStatusLine(std::uint32_t row, int y)
{
    const PatternCell *cell = CellAt(row);
    const bool pc = cell && cell->IsPcNote();
    const int value = pc ? PcValueOfY(y) : EffectValueOfY(y);
    QString name;
    if (pc)
    {
        name = QStringLiteral("Param Control");
    }
    else if (cell)
    {
        const CommandCatalog catalog(Song());
        zik::ustring text;
        std::uint32_t minimum = 0, maximum = 0;
        const std::uint32_t entry = catalog.FindEffect(static_cast<std::uint8_t>(cell->command), cell->param);
        if (catalog.EffectEntry(entry, &text, true, minimum, maximum))
            name = QString::fromStdU16String(text);
    }
    // The value appears in hexadecimal and then decimal: 64 reads "40 (064)". The name is inserted
    // last, so a percent sign in it cannot be taken for a placeholder.
    m_StatusLine->setText(QStringLiteral("Pat: %1\tChn: %2\tRow: %3\tVal: %4 (%5) [%6]")
                              .arg(m_Pattern)
                              .arg(m_Channel + 1)
                              .arg(row)
                              .arg(QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper())
                              .arg(value, 3, 10, QLatin1Char('0'))
                              .arg(name));
}

// Changes only the value and leaves the kind of cell alone. The catalog is searched with the
// cell's command and the new value, so a caller that changes the command must do so first.
void CEffectVis::WriteValue(PatternCell &cell, int y) const
{
    if (cell.IsPcNote())
    {
        cell.SetValueEffectCol(static_cast<std::uint16_t>(PcValueOfY(y)));
        return;
    }
    int value = EffectValueOfY(y);
    const CommandCatalog catalog(Song());
    const std::uint32_t entry =
        catalog.FindEffect(static_cast<std::uint8_t>(cell.command), static_cast<std::uint8_t>(value));
    // Without a catalog entry for the command and value, the parameter becomes 0.
    if (entry >= CommandCatalog::kNumEffects)
    {
        cell.param = 0;
        return;
    }
    const CommandCatalog::EffectInfo &info = CommandCatalog::Effect(entry);
    // Under this mask the value is held to the 16 values from paramValue on: with paramValue 0x80,
    // a value of 0x95 would become 0x8F.
    if (info.paramMask == 0xF0)
        value = std::clamp<int>(value, info.paramValue, info.paramValue + 15);
    // A limit of 0 means there is none; with a limit of 64, a value of 200 becomes 64.
    if (info.paramLimit != 0)
        value = std::min<int>(value, info.paramLimit);
    cell.param = static_cast<std::uint8_t>(value);
}

// Works on a copy of the cell and returns true only when the stored cell really changed, so
// dragging over equal values neither marks the document modified nor updates the views.
bool CEffectVis::SetRowValue(std::uint32_t row, int y)
{
    const PatternCell *current = CellAt(row);
    if (!current)
        return false;
    PatternCell cell = *current;
    const bool hasEffect = cell.command != EffectCommand::None || cell.IsPcNote();
    auto writeEffect = [&]
    {
        // A parameter-control event uses these fields for its own data, so they are cleared when
        // it turns into an ordinary effect; an ordinary cell keeps its note, instrument and volume
        // column. This must precede WriteValue, which would otherwise still treat the cell as such
        // an event.
        if (cell.IsPcNote())
        {
            cell.note = 0;
            cell.instr = 0;
            cell.volcmd = VolumeCommand::None;
            cell.vol = 0;
        }
        cell.command = static_cast<EffectCommand>(CommandCatalog::Effect(m_EffectEntry).command);
        WriteValue(cell, y);
    };
    auto writeTemplate = [&]
    {
        cell.note = m_PcTemplate.note;
        cell.instr = m_PcTemplate.instr;
        cell.volcmd = m_PcTemplate.volcmd;
        cell.vol = m_PcTemplate.vol;
        // The effect column of such an event holds its value, so the old effect is removed before
        // WriteValue fills it.
        cell.command = EffectCommand::None;
        cell.param = 0;
    };
    switch (m_Action)
    {
    case OverwriteWithEffect:
        writeEffect();
        break;
    case FillBlanksWithEffect:
        // A parameter-control event counts as filled too: it stays one and only its value changes.
        if (hasEffect)
            WriteValue(cell, y);
        else
            writeEffect();
        break;
    case OverwriteWithPcNote:
    case FillBlanksWithPcNote:
        // Only the native format stores parameter-control events.
        if (!IsNativeSong())
            return false;
        // Filling blanks places the template only where note, instrument, volume command and
        // effect command are all empty. Other cells skip it and go straight to WriteValue.
        if (m_Action == OverwriteWithPcNote ||
            (cell.note == 0 && cell.instr == 0 && cell.volcmd == VolumeCommand::None &&
             cell.command == EffectCommand::None))
            writeTemplate();
        WriteValue(cell, y);
        break;
    default:
        // This action never creates an effect, so cells without one are left alone.
        if (!hasEffect)
            return false;
        WriteValue(cell, y);
        break;
    }
    if (cell == *current)
        return false;
    {
        // Held just for the lookup and the copy; it is released before the document and its views
        // are notified.
        AudioCriticalSection lock;
        // Looked up again: nothing between here and the check above runs other code, but the lock was not held.
        PatternCell *target = CellAt(row);
        if (!target)
            return false;
        *target = cell;
    }
    m_Document.SetModified();
    // The pattern number sits above the low ten bits of the hint: pattern 3 gives 0xC90.
    m_Document.UpdateAllViews(nullptr, (std::uint32_t(m_Pattern) << 10) | 0x90);
    return true;
}

// ---- closing

void CEffectVis::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CEffectVis::closeEvent(QCloseEvent *event)
{
    // The size is stored once, from a window that is still visible; later close events skip it.
    if (!m_Closing && isVisible())
    {
        if (AppSettings *settings = PatternViewOptions::ApplicationSettings())
        {
            const int dpi = std::max(1, logicalDpiX());
            // Stored in 96-dpi pixels, rounded to nearest, so the size carries over to another
            // dpi: 900 pixels at 144 dpi are stored as 600. OnVisualizeEffect converts back.
            settings->m_EffectVisWidth = (width() * 96 + dpi / 2) / dpi;
            settings->m_EffectVisHeight = (height() * 96 + dpi / 2) / dpi;
        }
    }
    m_Closing = true;
    event->accept();
}

// ---- the view's side

CEffectVis *CViewPattern::GetEffectVis() const
{
    return m_EffectVis;
}

void CViewPattern::OnVisualizeEffect()
{
    if (!m_Document || !CurrentPatternData())
        return;
    // Only the first channel of the selection is shown, however wide it is.
    const std::uint32_t first = m_Selection.GetStartRow(), last = m_Selection.GetEndRow();
    const std::uint32_t channel = m_Selection.GetStartChannel();
    // A visible window is reused, so the user's chosen action survives a new selection.
    if (m_EffectVis && m_EffectVis->isVisible())
    {
        m_EffectVis->Retarget(first, last, channel, m_CurrentPattern);
        return;
    }
    CEffectVis *vis = nullptr;
    try
    {
        // The window reads only the pattern and the song's settings, which change on this thread alone: the player
        // need not wait while it is made.
        vis = new CEffectVis(*m_Document, first, last, channel, m_CurrentPattern, this);
    }
    catch (const std::bad_alloc &)
    {
        return;
    }
    // The window was never shown or stored in m_EffectVis, so it can be deleted directly.
    if (!vis->HasRange())
    {
        delete vis;
        return;
    }
    vis->SetPlayLineColor(ColorFromStored(m_Options.colors[6]));
    if (const AppSettings *settings = PatternViewOptions::ApplicationSettings())
    {
        const int w = settings->m_EffectVisWidth.Get(), h = settings->m_EffectVisHeight.Get();
        // A width or height that is not positive leaves the constructor's default size in place.
        if (w > 0 && h > 0)
            vis->resize(MulDivDpiX(w), MulDivDpi(h));
    }
    m_EffectVis = vis;
    // Passes on the position already known, so the play line is there from the first paint.
    if (m_PlayPattern != NoPattern)
        vis->SetPlayPosition(m_PlayPattern, m_PlayRow);
    vis->show();
}
