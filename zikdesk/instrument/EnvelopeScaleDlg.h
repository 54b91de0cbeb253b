#pragma once

// "Scale Envelope Points": the tick factor, the value factor and the value offset an envelope is scaled by.

#include <QDialog>

class CNumberEdit;

class CScaleEnvPointsDlg final : public QDialog
{
public:
    CScaleEnvPointsDlg(double ticks, double values, double offset, QWidget *parent = nullptr);

    // The three factors as typed: each edit's leading number, 0 when it has none.
    void GetFactors(double &ticks, double &values, double &offset) const;

    CNumberEdit &TickEdit() const { return *m_Ticks; }
    CNumberEdit &ValueEdit() const { return *m_Values; }
    CNumberEdit &OffsetEdit() const { return *m_Offset; }

    static constexpr int IDD = 510;

private:
    CNumberEdit *m_Ticks = nullptr;
    CNumberEdit *m_Values = nullptr;
    CNumberEdit *m_Offset = nullptr;
};
