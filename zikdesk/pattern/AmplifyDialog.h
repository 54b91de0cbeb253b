#pragma once

// "Amplify": the factor, the optional fade-in start and fade-out end levels (all in percent) and the fade curve
// with which the pattern view amplifies the volumes of a selection. The dialog edits a copy of the settings and
// writes them back, clamped to its ranges, on OK.

#include "zikdesk/pattern/PatternEdits.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

class CAmpDlg final : public QDialog
{
public:
    static constexpr int kMaxPercent = 2000;

    CAmpDlg(PatternEdits::AmplifySettings &settings, QWidget *parent = nullptr);
    void accept() override;

    QSpinBox &FactorBox() const { return *m_Factor; }
    QSpinBox &FadeInBox() const { return *m_FadeInStart; }
    QSpinBox &FadeOutBox() const { return *m_FadeOutEnd; }
    QCheckBox &FadeInCheck() const { return *m_FadeIn; }
    QCheckBox &FadeOutCheck() const { return *m_FadeOut; }
    QComboBox &CurveBox() const { return *m_Curve; }

private:
    PatternEdits::AmplifySettings &m_Settings;
    QSpinBox *m_Factor = nullptr, *m_FadeInStart = nullptr, *m_FadeOutEnd = nullptr;
    QCheckBox *m_FadeIn = nullptr, *m_FadeOut = nullptr;
    QComboBox *m_Curve = nullptr;
};
