/*
 * Draws the rows around the selected note and turns clicks and wheel steps into a new selection.
 * The first paint with a tuning measures the row height and column width; until then RowCount is 0
 * and clicks only take the focus. Painting and clicking both count from the selected note, which
 * sits at row RowCount() / 2, so selecting another note scrolls the list.
 */
#include "zikdesk/tuning/TuningRatioMapWnd.h"

#include "zikdesk/ButtonFace.h"
#include "zikdesk/tuning/TuningDialog.h"

#include "common/NumberText.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <string>

namespace
{
zik::ustring Ascii(const std::string &text)
{
    return zik::ustring(text.begin(), text.end());
}

QString Text(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}
} // namespace

CTuningRatioMapWnd::CTuningRatioMapWnd(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    // Qt then leaves the background alone before a paint, so paintEvent has to fill the whole
    // window itself, also without a tuning.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// A note outside the tuning still gets a row, with no name, ratio 1 and so 0 cents. Inside the
// range a ratio of 1.5 gives 1200 * log2(1.5), about 702 cents.
std::array<zik::ustring, 4> CTuningRatioMapWnd::RowTexts(const Tuning &tuning, std::int32_t note)
{
    const bool inRange = note >= tuning.GetNoteRange().first && note <= tuning.GetNoteRange().last;
    const auto index = static_cast<NOTEINDEXTYPE>(note);
    const RATIOTYPE ratio = inRange ? tuning.GetRatio(index) : 1.0f;
    return {inRange ? Ascii(std::to_string(note)) : zik::ustring(u"..."),
            inRange ? tuning.GetNoteName(index, true) : zik::ustring(), zik::ToText<zik::ustring>(ratio),
            zik::FormatFloat(1200.0 * std::log2(double(ratio)), zik::NumberFormat::Fixed(1))};
}

bool CTuningRatioMapWnd::InRange(std::int32_t note) const
{
    return m_Tuning && note >= m_Tuning->GetNoteRange().first && note <= m_Tuning->GetNoteRange().last;
}

// Rounds up so that a partly visible last row is drawn too: a height of 200 with rows of 18 gives
// 217 / 18 = 12.
int CTuningRatioMapWnd::RowCount() const
{
    return m_RowHeight > 0 ? (height() + m_RowHeight - 1) / m_RowHeight : 0;
}

// With 12 rows and note 60 selected, row 0 is note 54 and row 6 is note 60. The result may lie
// outside the tuning.
std::int32_t CTuningRatioMapWnd::NoteOfRow(int row) const
{
    return std::int32_t(m_SelectedNote) - RowCount() / 2 + row;
}

void CTuningRatioMapWnd::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colours = palette();
    painter.fillRect(rect(), colours.window());
    if (!m_Tuning)
        return;
    if (m_ColumnWidth < 1 || m_RowHeight < 1)
    {
        const QFontMetrics metrics(font());
        m_RowHeight = metrics.boundingRect(QStringLiteral("123456789")).height() + 2;
        m_ColumnWidth = width() / 4;
    }
    painter.setClipRect(rect());
    const int rows = RowCount();
    for (int row = 0; row < rows; row++)
    {
        const std::int32_t note = NoteOfRow(row);
        const int y = row * m_RowHeight;
        const auto texts = RowTexts(*m_Tuning, note);
        DrawButtonFace(painter, QRect(0, y, m_ColumnWidth, m_RowHeight), false, false, texts[0]);

        const bool selected = note == m_SelectedNote;
        const bool highlighted = selected && hasFocus();
        const QRect rest(m_ColumnWidth, y, 3 * m_ColumnWidth, m_RowHeight);
        painter.fillRect(rest, highlighted ? colours.highlight() : colours.base());
        if (selected)
        {
            QPen pen(colours.text().color(), 1, Qt::DotLine);
            painter.setPen(pen);
            painter.drawRect(rest.adjusted(1, 1, -2, -2));
        }
        painter.setPen(highlighted ? colours.highlightedText().color() : colours.text().color());
        for (int column = 1; column < 4; column++)
        {
            painter.drawText(QRect(column * m_ColumnWidth, y, m_ColumnWidth, m_RowHeight),
                             Qt::AlignCenter | Qt::TextSingleLine, Text(texts[std::size_t(column)]));
        }
    }
    // Covers the pixels that width() / 4 drops: a width of 203 gives columns of 50 and leaves 3.
    DrawButtonFace(painter, QRect(4 * m_ColumnWidth - 1, 0, 5, rows * m_RowHeight), false, false, zik::ustring());
}

void CTuningRatioMapWnd::focusInEvent(QFocusEvent *)
{
    update();
}

void CTuningRatioMapWnd::focusOutEvent(QFocusEvent *)
{
    update();
}

void CTuningRatioMapWnd::Select(std::int32_t note)
{
    if (!InRange(note))
        return;
    m_SelectedNote = static_cast<NOTEINDEXTYPE>(note);
    update();
    if (m_Dialog)
        m_Dialog->ShowNote(static_cast<NOTEINDEXTYPE>(note));
}

void CTuningRatioMapWnd::wheelEvent(QWheelEvent *event)
{
    // Accepted even without a tuning, so that the wheel does not go on to a parent widget.
    event->accept();
    if (!m_Tuning)
        return;
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // Turning up selects the note one lower, which is the row above. One event moves one note,
    // whatever the size of its delta.
    Select(std::int32_t(GetSelectedNote()) + (delta > 0 ? -1 : 1));
}

void CTuningRatioMapWnd::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (!m_Tuning || event->button() != Qt::LeftButton || event->position().x() < 0 || m_RowHeight <= 0)
        return;
    const int y = int(event->position().y());
    // The same sum as NoteOfRow for the clicked row: at y = 40 with rows of 18, row 2 of 12 is
    // note 60 + 2 - 6 = 56.
    Select(std::int32_t(m_SelectedNote) + y / m_RowHeight - RowCount() / 2);
}
