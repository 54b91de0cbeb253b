#pragma once

// The small modal dialogs through which the sample pane and view ask for the parameters of an operation: add
// silence or resize, the grid size, the loop crossfade, the new rate of a resample and the mix paste. None of
// them changes the song; each keeps the user's last choice in statics for the rest of the run.

#include "zikdesk/patternpane/PaneControls.h"

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSlider;
class Sample;

class AddSilenceDlg final : public QDialog
{
public:
    enum Mode
    {
        AddAtStart = 0,
        AddAtEnd = 1,
        Resize = 2,
        MakeOPL = 3,
    };
    // The caller's values; `rate` 0 fixes the unit to frames.
    AddSilenceDlg(QWidget *parent, std::uint32_t value, std::uint32_t resizeTarget, Mode mode, std::uint32_t rate,
                  bool oplAllowed);

    static std::uint32_t &LastSilenceLength(); // 32 at first
    static std::uint32_t &LastResizeTarget();  // 64 at first

    std::uint32_t m_Value, m_ResizeTarget;
    Mode m_Mode;
    std::uint32_t m_Rate;
    int m_Unit = 0; // 0 frames ("samples"), 1 "ms"

    void accept() override;

    QLineEdit *m_Edit = nullptr;
    CPaneSpinButton *m_Spin = nullptr;
    QComboBox *m_UnitBox = nullptr;
    QRadioButton *m_AtStart = nullptr, *m_AtEnd = nullptr, *m_Resize = nullptr, *m_OPL = nullptr;

private:
    Mode CheckedMode() const;
    void OnModeClicked();
    void OnUnitChanged();
    std::uint32_t EditNumber() const;
    Mode m_ShownMode;
};

class CSampleGridDlg final : public QDialog
{
public:
    CSampleGridDlg(QWidget *parent, std::uint32_t segments, std::uint32_t maximum);
    std::uint32_t m_Segments;
    void accept() override;
    QLineEdit *m_Edit = nullptr;
    CPaneSpinButton *m_Spin = nullptr;
};

class CSampleXFadeDlg final : public QDialog
{
public:
    CSampleXFadeDlg(QWidget *parent, const Sample &sample);

    // In 1/1000 % of the loop (20 % at first), the fade law (0 constant volume .. 100000 constant power, 50000 at
    // first), whether the audio after the loop fades too (on) and whether the sustain loop is used (off).
    static std::uint32_t &FadeLength();
    static std::uint32_t &FadeLaw();
    static bool &AfterLoop();
    static bool &UseSustainLoop();

    std::uint32_t LoopLength() const { return m_LoopLength; }
    std::uint32_t LongestFade() const { return m_LongestFade; }
    void accept() override;

    QLineEdit *m_Edit = nullptr;
    CPaneSpinButton *m_Spin = nullptr;
    QSlider *m_LengthSlider = nullptr, *m_LawSlider = nullptr;
    QRadioButton *m_Loop = nullptr, *m_Sustain = nullptr;
    QCheckBox *m_PostLoop = nullptr;

private:
    void OnLoopChosen();
    void OnEditChanged();
    void OnSliderMoved();
    void ShowFrames(std::uint32_t frames);
    // The length slider's tip: its position in percent of the loop and in frames.
    void UpdateLengthTip();

    const Sample &m_Sample;
    std::uint32_t m_LoopLength = 0, m_LongestFade = 0;
    bool m_Updating = false;
};

class CResamplingDlg final : public QDialog
{
public:
    CResamplingDlg(QWidget *parent, std::uint32_t rate, std::uint8_t mode);

    static constexpr std::uint32_t MaxCustomRate = 999999;
    static int &LastChoice();               // 0 up, 1 down, 2 custom rate
    static std::uint32_t &LastCustomRate(); // 0 until one is chosen

    std::uint32_t m_Rate;
    std::uint8_t m_Mode;
    // Warning beeps for refused rates (the dialog stays open).
    int m_Beeps = 0;
    void accept() override;

    QRadioButton *m_Up = nullptr, *m_Down = nullptr, *m_Custom = nullptr;
    QLineEdit *m_Edit = nullptr;
    CPaneSpinButton *m_Spin = nullptr;
    QComboBox *m_Filter = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class CMixSampleDlg final : public QDialog
{
public:
    explicit CMixSampleDlg(QWidget *parent);

    static std::uint32_t &Offset();          // frames, 0 at first
    static std::int32_t &SourceAmplify();    // percent, 50 at first
    static std::int32_t &ClipboardAmplify(); // percent, 50 at first
    void accept() override;

    QLineEdit *m_Offset = nullptr, *m_SourceAmp = nullptr, *m_ClipboardAmp = nullptr;
    CPaneSpinButton *m_OffsetSpin = nullptr, *m_SourceSpin = nullptr, *m_ClipboardSpin = nullptr;
};
