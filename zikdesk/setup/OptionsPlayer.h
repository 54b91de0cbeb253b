#pragma once

// The "DSP" page: the player's effects (graphic equaliser, automatic gain control, bit crush, bass expansion,
// reverb, surround) switched on and off, their parameters, and the six-band equaliser with four user presets.
// The equaliser (its gains, band frequencies and presets) and the reverb depth change the settings at once and
// are heard at once in the playing song, so they survive Cancel; everything else is stored by OK.
//
// A right click on a band opens its menu of five centre frequencies. "Save..." stores the current equaliser as
// one of the user presets (CEQSavePresetDlg).

#include "soundlib/dsp/DSPSettings.h"
#include "zikdesk/setup/SetupPageBase.h"

#include <QDialog>
#include <QSlider>

#include <array>
#include <functional>

class AppSettings;
class PlaybackController;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// A band of the equaliser: a vertical slider that opens its band menu on a right click.
class CEQSlider final : public QSlider
{
public:
    CEQSlider(int band, std::function<void(int band, QPoint globalPosition)> openMenu, QWidget *parent);
    int Band() const { return m_Band; }
    QPoint LastRightClick() const { return m_LastRightClick; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_Band;
    QPoint m_LastRightClick;
    std::function<void(int, QPoint)> m_OpenMenu;
};

// "Save EQ Preset": the current equaliser, under a name, into one of the four user presets.
class CEQSavePresetDlg final : public QDialog
{
public:
    CEQSavePresetDlg(EQPreset &current, std::array<EQPreset, 4> &presets, QWidget *parent = nullptr);
    void accept() override;

    // The name as the preset stores it: the code-page text of whole characters that fit in 11 bytes.
    static std::array<char, 12> StoredName(const zik::ustring &name);

    QLineEdit *NameEdit() const { return m_Name; }
    QComboBox *PresetList() const { return m_Presets; }

private:
    EQPreset &m_Current;
    std::array<EQPreset, 4> &m_UserPresets;
    QLineEdit *m_Name;
    QComboBox *m_Presets;
};

class COptionsPlayer final : public CSetupPageBase
{
public:
    static constexpr std::uint32_t BandMenuFirst = 32922;
    static constexpr std::uint32_t FrequencyFirst = 32950;

    COptionsPlayer(AppSettings &settings, PlaybackController *playback, QWidget *parent = nullptr);

    void OnOK() override;
    void OnSetActive() override;

    // "125Hz", "1.2kHz", "10kHz".
    static QString BandText(std::uint32_t frequency);
    // The five centre frequencies band b offers.
    static const std::array<std::uint32_t, 5> &BandChoices(std::size_t band);

    CEQSlider *Band(std::size_t band) const { return m_Bands[band]; }
    // The band menu last opened (its items carry the commands 32950..32954); null before the first.
    QMenu *BandMenu() const { return m_BandMenu; }
    // Command 32922 + b: the band menu of band b at its last right click; 32950 + j: frequency j of that band.
    void OnCommand(std::uint32_t command);
    void LoadUserPreset(std::size_t preset);
    void SavePreset();

private:
    void UpdateEQ();
    void OnBandMoved();
    void OnReverbDepthMoved();
    // The current equaliser to the song being played, under the audio lock.
    void ApplyEQ(bool reset);

    AppSettings &m_Settings;
    PlaybackController *m_Playback;
    EQPreset &m_EQ;
    std::array<CEQSlider *, EQPreset::kBands> m_Bands{};
    std::array<QLabel *, EQPreset::kBands> m_BandLabels{};
    std::array<QPushButton *, 4> m_PresetButtons{};
    QCheckBox *m_EQBox, *m_AGC, *m_BitCrush, *m_Bass, *m_Reverb, *m_Surround;
    QSlider *m_BitCrushBits, *m_BassDepth, *m_BassRange, *m_ReverbDepth, *m_SurroundDepth, *m_SurroundDelay;
    QComboBox *m_ReverbType;
    QLabel *m_Note;
    QMenu *m_BandMenu = nullptr;
    int m_EditedBand = -1;
};
