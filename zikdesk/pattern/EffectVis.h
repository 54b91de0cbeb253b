#pragma once

// "Parameter Editor": a window that draws the effect parameter of every row of a range of one channel as a point on
// a graph (for parameter-control events their 0..999 value) and lets the user draw new values with the mouse. The
// chosen action decides whether the effect command, or a parameter-control event, is written along with the value.
//
// Each mouse press makes one undo step, every written cell reaches the other views through the document's hints,
// and a vertical line follows the play position. The pattern view owns the window; it keeps the range as pattern,
// rows and channel and looks every cell up when it reads or writes it, since undo or a resize may change the pattern
// under it. Painting goes into an image (grid, points, play line) that paintEvent copies out.

#include "soundlib/model/PatternCell.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

class IPatternDocument;
class QComboBox;
class QLineEdit;
class CSoundFile;

class CEffectVis : public QWidget
{
public:
    enum Action : int
    {
        OverwriteWithEffect = 0,
        FillBlanksWithEffect = 1,
        OverwriteWithPcNote = 2,
        FillBlanksWithPcNote = 3,
        NeverChangeEffect = 4,
    };

    // A window over rows `firstRow`..`lastRow` of `channel` in `pattern`; `owner` (the pattern view) deletes it with
    // itself. HasRange() says whether that range exists; the owner does not show a window without one.
    CEffectVis(IPatternDocument &document, std::uint32_t firstRow, std::uint32_t lastRow, std::uint32_t channel,
               std::uint16_t pattern, QWidget *owner);

    // Points the window at another range; one that no longer fits its pattern closes the window.
    void Retarget(std::uint32_t firstRow, std::uint32_t lastRow, std::uint32_t channel, std::uint16_t pattern);
    // Closes the window when its own range is gone (a pattern removed or shrunk below the first row).
    void CheckRange() { Retarget(m_FirstRow, m_LastRow, m_Channel, m_Pattern); }
    bool HasRange() const { return m_HasRange; }
    // Redraws the points from the pattern.
    void Refresh();
    // The play position as the view follows it; the line shows while it is inside the range.
    void SetPlayPosition(std::uint16_t pattern, std::uint32_t row);
    void SetPlayLineColor(QRgb color);

    std::uint32_t FirstRow() const { return m_FirstRow; }
    std::uint32_t LastRow() const { return m_LastRow; }
    std::uint32_t Channel() const { return m_Channel; }
    std::uint16_t PatternIndex() const { return m_Pattern; }
    int CurrentAction() const { return m_Action; }
    std::uint32_t EffectEntry() const { return m_EffectEntry; }

    // Where rows and values sit in the graph, in window pixels.
    QRect GraphRect() const;
    int RowToX(std::uint32_t row) const;
    std::uint32_t XToRow(int x) const;
    int EffectValueOfY(int y) const;
    int PcValueOfY(int y) const;
    int EffectValueToY(int value) const;
    int PcValueToY(int value) const;

    // The picture of the last paint: the graph and its points, as the window shows them.
    QImage RenderGraph();

    QComboBox *m_EffectBox = nullptr;
    QComboBox *m_ActionBox = nullptr;
    QLineEdit *m_StatusLine = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    CSoundFile &Song() const;
    // The cell of a row of the range in the pattern as it is now; null when it does not exist.
    PatternCell *CellAt(std::uint32_t row) const;
    bool ApplyRange(std::uint32_t firstRow, std::uint32_t lastRow, std::uint32_t channel, std::uint16_t pattern);
    void FillBoxes();
    void OnActionChosen();
    void RecalcScales();
    int Scaled(int value) const;
    void PaintGrid(QImage &image) const;
    void PaintPoints(QImage &image) const;
    void OnMouseMove(QPoint point);
    // Writes the value under pixel `y` into `row` as the action says; true when the cell changed.
    bool SetRowValue(std::uint32_t row, int y);
    void WriteValue(PatternCell &cell, int y) const;
    void UpdateStatusLine(std::uint32_t row, int y);
    bool PrepareUndo(std::uint32_t firstRow, std::uint32_t rows);
    bool IsNativeSong() const;

    IPatternDocument &m_Document;
    std::uint32_t m_FirstRow = 0, m_LastRow = 0, m_Channel = 0;
    std::uint16_t m_Pattern = 0;
    bool m_HasRange = false;
    int m_Action = OverwriteWithEffect;
    std::uint32_t m_EffectEntry = 0;
    PatternCell m_PcTemplate{};
    bool m_LeftDrag = false, m_RightDrag = false;
    std::int64_t m_PressRow = -1;
    std::int64_t m_PreviousRow = -1;
    int m_PreviousY = -1;
    std::int64_t m_EditedRow = -1;
    std::uint16_t m_PlayPattern = 0xFFFF;
    std::int64_t m_PlayRow = -1;
    QRgb m_PlayLineColor = qRgb(255, 255, 255);
    double m_XScale = 1.0, m_EffectYScale = 1.0, m_PcYScale = 1.0;
    bool m_Closing = false;
};
