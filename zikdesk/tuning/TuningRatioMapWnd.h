#pragma once

// The note list of the tuning dialog: one row per note with its number, name, ratio and the ratio in cents,
// centred on the selected note. Clicks and the wheel select another note, which the dialog then shows in its
// note fields; the window itself changes nothing of the tuning.

#include "soundlib/model/Tuning.h"

#include "common/Types.h"

#include <QWidget>

#include <array>
#include <cstdint>

class CTuningDialog;

class CTuningRatioMapWnd final : public QWidget
{
public:
    explicit CTuningRatioMapWnd(QWidget *parent = nullptr);

    void Init(CTuningDialog *dialog, const Tuning *tuning)
    {
        m_Dialog = dialog;
        m_Tuning = tuning;
    }
    void SetTuning(const Tuning *tuning) { m_Tuning = tuning; }
    const Tuning *GetTuning() const { return m_Tuning; }
    // As a tuning note index.
    void SetSelectedNote(NOTEINDEXTYPE note) { m_SelectedNote = note; }
    NOTEINDEXTYPE GetSelectedNote() const { return m_SelectedNote; }

    // The four texts of a row: note index ("..." out of range), name with group, ratio, cents.
    static std::array<zik::ustring, 4> RowTexts(const Tuning &tuning, std::int32_t note);
    // Rows the window shows, and the tuning note of a row; both need a painted window.
    int RowCount() const;
    std::int32_t NoteOfRow(int row) const;
    int RowHeight() const { return m_RowHeight; }
    int ColumnWidth() const { return m_ColumnWidth; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool InRange(std::int32_t note) const;
    void Select(std::int32_t note);

    const Tuning *m_Tuning = nullptr;
    CTuningDialog *m_Dialog = nullptr;
    // Measured at the first paint and kept, so a resize does not change the columns.
    std::int32_t m_ColumnWidth = 0;
    std::int32_t m_RowHeight = 0;
    // A tuning note index, kept as such: tunings reach far below the note numbers of a pattern.
    NOTEINDEXTYPE m_SelectedNote = 0;
};
