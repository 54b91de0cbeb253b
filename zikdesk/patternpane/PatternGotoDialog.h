#pragma once

// "Go to...": the row, channel, pattern and order the pattern view jumps to. Typing a pattern finds its first
// order from the one the dialog opened at; typing an order shows its pattern. OK keeps the dialog open with a beep
// while pattern and order disagree, and limits row and channel to what the pattern has.

#include "soundlib/Sndfile.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QLineEdit;

class CPatternGotoDialog final : public QDialog
{
public:
    // The position the view shows: row, channel (1-based), pattern and order.
    CPatternGotoDialog(const CSoundFile &song, std::uint32_t row, std::uint32_t channel, PATTERNINDEX pattern,
                       ORDERINDEX order, QWidget *parent = nullptr);

    std::uint32_t m_nRow = 0;
    std::uint32_t m_nChannel = 1;
    PATTERNINDEX m_nPattern = 0;
    ORDERINDEX m_nOrder = 0;
    ORDERINDEX m_nActiveOrder = 0;

    QLineEdit &RowField() const { return *m_Edits[0]; }
    QLineEdit &ChannelField() const { return *m_Edits[1]; }
    QLineEdit &PatternField() const { return *m_Edits[2]; }
    QLineEdit &OrderField() const { return *m_Edits[3]; }

    // The warning beep of a refused OK; tests count it.
    std::function<void()> m_Beep;

    void accept() override;

private:
    void OnPatternChanged();
    void OnOrderChanged();
    // The last pattern with cells (0 when none) and the last used order (0 at least): the spin limits.
    PATTERNINDEX LastPattern() const;
    ORDERINDEX LastOrder() const;

    const CSoundFile &m_Song;
    QLineEdit *m_Edits[4] = {};
    bool m_ControlLock = false;
};
