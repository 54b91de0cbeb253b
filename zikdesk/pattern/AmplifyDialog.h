#pragma once

// "Amplify": the factor, the optional fade-in start and fade-out end levels (all in percent) and the fade curve.
// One dialog for the pattern view (volumes of a selection, lowest factor 0) and the sample pane (sample data,
// lowest factor -32768, a negative factor inverting). It edits the caller's settings record, which carries the
// factor, the levels and the curve into the next run; the fade boxes start unticked every time, and typing a
// level ticks its fade.

#include "zikdesk/pattern/PatternEdits.h"

#include <QDialog>
#include <QImage>

class QCheckBox;
class QComboBox;
class QSpinBox;

class CAmpDlg final : public QDialog
{
public:
    static constexpr int kMaxPercent = 32767;

    CAmpDlg(PatternEdits::AmplifySettings &settings, QWidget *parent = nullptr, int lowest = 0);
    void accept() override;

    // The six curve icons side by side, each `size` pixels square: transparent, the curve in `colour`.
    static QImage CurveIcons(int size, QRgb colour);
    // The icon size for a screen of `dpi` dots per inch: 16 at 96.
    static int IconSize(int dpi) { return (16 * dpi + 48) / 96; }

    QSpinBox &FactorBox() const { return *m_Factor; }
    QSpinBox &FadeInBox() const { return *m_FadeInStart; }
    QSpinBox &FadeOutBox() const { return *m_FadeOutEnd; }
    QCheckBox &FadeInCheck() const { return *m_FadeIn; }
    QCheckBox &FadeOutCheck() const { return *m_FadeOut; }
    QComboBox &CurveBox() const { return *m_Curve; }

private:
    PatternEdits::AmplifySettings &m_Settings;
    int m_Lowest;
    QSpinBox *m_Factor = nullptr, *m_FadeInStart = nullptr, *m_FadeOutEnd = nullptr;
    QCheckBox *m_FadeIn = nullptr, *m_FadeOut = nullptr;
    QComboBox *m_Curve = nullptr;
    bool m_Initialising = true;
};
