#pragma once

// The "Mixer" page: the resampling filter, the Amiga resampler and its filter, the volume ramp lengths (shown in
// samples at the mix rate as well), the stereo separation, and the two settings of the old mixing levels (soft
// panning and sample pre-amplification). OK stores them and the playing song takes them at once.

#include "zikdesk/setup/SetupPageBase.h"

class AppSettings;
class PlaybackController;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

class COptionsMixer final : public CSetupPageBase
{
public:
    // `playback`: the song being played takes the settings on OK; may be null.
    COptionsMixer(AppSettings &settings, PlaybackController *playback, QWidget *parent = nullptr);

    void OnOK() override;

    // "%i samples at %i Hz" of a ramp text (its leading number of microseconds) at a rate.
    static QString SamplesText(const QString &microseconds, std::uint32_t rate);
    // The separation slider's position for a stored separation.
    static int SeparationPosition(std::uint32_t separation);
    static int PreAmpPosition(std::uint32_t preAmp);

private:
    void UpdateSampleCounts();
    void UpdateSeparationLabel();

    AppSettings &m_Settings;
    PlaybackController *m_Playback;
    QComboBox *m_Filter, *m_AmigaFilter;
    QCheckBox *m_Amiga, *m_SoftPanning;
    QLineEdit *m_RampUp, *m_RampDown, *m_RampUpSamples, *m_RampDownSamples;
    QSlider *m_Separation, *m_PreAmp;
    QLabel *m_SeparationLabel;
    bool m_Initialised = false;
};
