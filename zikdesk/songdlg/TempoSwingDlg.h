#pragma once

// "Tempo Swing Settings": one slider per row of a beat, each stretching or shortening its row while the rows
// together keep the beat's length. Every move is applied to the song (or the pattern) at once, so that a playing
// song is heard with it; when the dialog closes the live table is put back and the caller stores the result.

#include "soundlib/model/Sequence.h"
#include "soundlib/model/TempoSwing.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class CSoundFile;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;

class CTempoSwingDlg : public QDialog
{
public:
    static constexpr PATTERNINDEX SongTable = 0xFFFF;

    // The table must have at least one entry.
    CTempoSwingDlg(QWidget *parent, const TempoSwing &table, CSoundFile &song, PATTERNINDEX pattern);
    ~CTempoSwingDlg() override;

    // Slider positions run from -500 to 500; 0 is 100%.
    static std::uint32_t PositionToFactor(int position);
    static int FactorToPosition(std::uint32_t factor);
    static int FactorToPercent(std::uint32_t factor);

    int NumRows() const { return static_cast<int>(m_Rows.size()); }
    QSlider *Slider(int row) const { return m_Rows[static_cast<std::size_t>(row)].slider; }
    QLabel *ValueLabel(int row) const { return m_Rows[static_cast<std::size_t>(row)].value; }
    // The text the slider's tool tip shows: the row's share above or below 100%.
    QString SliderTip(int row) const;
    QCheckBox *GroupCheck() const { return m_GroupCheck; }
    QSpinBox *GroupSizeBox() const { return m_GroupSize; }
    QPushButton *ResetButton() const { return m_Reset; }
    QPushButton *CopyGlobalButton() const { return m_CopyGlobal; }
    QScrollArea *RowArea() const { return m_RowArea; }

    // After OK: the result; empty means that the song or pattern keeps no table of its own.
    TempoSwing m_table;

    // Rows grouped for group editing; kept for the life of the process.
    static unsigned &GroupSize();

    void OnSliderMoved(int row);
    void OnReset();
    void OnCopyGlobal();
    void OnGroupToggled();
    void OnGroupSizeChanged(int value);

    void accept() override;
    void reject() override;

private:
    struct SwingRow
    {
        QLabel *label = nullptr;
        QLabel *value = nullptr;
        QSlider *slider = nullptr;
    };

    void ApplyLive(const TempoSwing &table);
    void RestoreLiveTable();

    std::vector<SwingRow> m_Rows;
    QCheckBox *m_GroupCheck = nullptr;
    QSpinBox *m_GroupSize = nullptr;
    QPushButton *m_Reset = nullptr;
    QPushButton *m_CopyGlobal = nullptr;
    QScrollArea *m_RowArea = nullptr;
    TempoSwing m_SavedTable;
    CSoundFile &m_Song;
    PATTERNINDEX m_Pattern;
    bool m_Restored = false;
};
