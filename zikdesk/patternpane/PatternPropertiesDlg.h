#pragma once

// "Pattern Properties": a pattern's row count (grown or shrunk at the top or the bottom) and its own time signature
// and tempo swing, which override the song's. The rules are functions of their own, so that a test reaches them
// without the dialog; the tempo swing editor and the document are behind small interfaces.

#include "soundlib/Sndfile.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace PatternProperties
{
// "/2" and "x2" within the format's limits.
std::uint32_t HalveRows(std::uint32_t rows, std::uint32_t minimum);
std::uint32_t DoubleRows(std::uint32_t rows, std::uint32_t maximum);
bool IsValidSignature(std::uint32_t rowsPerBeat, std::uint32_t rowsPerMeasure, std::uint32_t maxRows);
// Whether shrinking to `newRows` at the bottom (or the top) drops a row holding a note, instrument, volume command
// or effect command.
bool ShrinkLosesData(const Pattern &pattern, std::uint32_t newRows, bool atBottom);
// "Pattern #3: 64 rows (1K)".
zik::ustring InfoText(PATTERNINDEX index, std::uint32_t rows, std::uint32_t channels);
// A swing table of `rowsPerBeat` entries (new ones unity), brought to unity; never longer than `maxRows`.
TempoSwing ResizedSwing(TempoSwing swing, std::uint32_t rowsPerBeat, std::uint32_t maxRows);
} // namespace PatternProperties

// What the dialog needs of the document and of the tempo swing editor.
class IPatternPropertiesHost
{
public:
    virtual ~IPatternPropertiesHost() = default;
    virtual void SetModified() = 0;
    virtual void PrepareUndo(PATTERNINDEX pattern, const char *description) = 0;
    // Runs the tempo swing editor on the table; true on OK (the table then holds the result).
    virtual bool EditTempoSwing(TempoSwing &swing, PATTERNINDEX pattern) = 0;
};

class CPatternPropertiesDlg final : public QDialog
{
public:
    CPatternPropertiesDlg(CSoundFile &song, PATTERNINDEX pattern, IPatternPropertiesHost &host,
                          QWidget *parent = nullptr);

    void accept() override;

    // The controls, as the tests drive them.
    QComboBox &RowsBox() const { return *m_Rows; }
    QRadioButton &TopButton() const { return *m_Top; }
    QRadioButton &BottomButton() const { return *m_Bottom; }
    QCheckBox &OverrideBox() const { return *m_Override; }
    QLineEdit &RowsPerBeatField() const { return *m_RowsPerBeat; }
    QLineEdit &RowsPerMeasureField() const { return *m_RowsPerMeasure; }
    QLabel &InfoLabel() const { return *m_Info; }
    void OnHalve();
    void OnDouble();
    void OnConfigureSwing();

private:
    void OnOverrideToggled();
    std::uint32_t ReadRows() const;

    CSoundFile &m_Song;
    PATTERNINDEX m_Pattern;
    IPatternPropertiesHost &m_Host;
    TempoSwing m_Swing;
    QComboBox *m_Rows = nullptr;
    QRadioButton *m_Top = nullptr, *m_Bottom = nullptr;
    QCheckBox *m_Override = nullptr;
    QPushButton *m_SwingButton = nullptr;
    QLineEdit *m_RowsPerBeat = nullptr, *m_RowsPerMeasure = nullptr;
    QLabel *m_Info = nullptr;
};
