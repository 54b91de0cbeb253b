#pragma once

// The "Sound Card" page: the output device from the device manager's list, only the settings the chosen device
// supports, and live statistics of the device in use. The page never opens a device itself: OK hands the edited
// settings, the identifier and the stop mode to the playback controller, which stores them and reopens the device
// when something changed.

#include "sounddev/SoundDeviceBase.h"
#include "zikdesk/setup/SetupPageBase.h"

#include <QIcon>

#include <array>

class AppSettings;
class PlaybackController;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
namespace SoundDevice
{
class Manager;
}

class COptionsSoundcard final : public CSetupPageBase
{
public:
    // `manager` lists the devices; `playback` owns the device in use (both may be null in a test of the page).
    COptionsSoundcard(AppSettings &settings, SoundDevice::Manager *manager, PlaybackController *playback,
                      const SoundDevice::Identifier &identifier, QWidget *parent = nullptr);

    void OnOK() override;
    void OnSheetTimer() override { UpdateStatistics(); }
    void UpdateStatistics();

    // "%1 ms" with 3, 2, 1 or no decimals as the value grows; and back, from the text's leading number.
    static QString FormatMilliseconds(double seconds);
    static double ParseMilliseconds(const QString &text);
    // The icon kind of a device type: 12 WaveOut, 11 DirectSound, 13 ASIO, 15 WASAPI, 14 WDM-KS, 20 a Wine device
    // on a Linux host, 16 JACK, 17 ALSA, 18 PulseAudio, 19 another PortAudio or RtAudio back end; -1 none.
    static int IconIndex(const zik::ustring &type, bool wineOnLinux);
    static QIcon DeviceIcon(int index);
    // The statistics text of a device that plays.
    static QString StatisticsText(const SoundDevice::BufferAttributes &buffer, const SoundDevice::Statistics &stats,
                                  std::uint32_t sampleRate);

    const SoundDevice::DeviceSettings &EditedSettings() const { return m_Settings; }
    const SoundDevice::Identifier &Identifier() const { return m_Identifier; }

    // The handlers, as the controls call them.
    void OnDeviceChanged();
    void OnShowDeprecatedDevices();
    void OnRescanDevices();
    void OnSetupDevice();
    void OnMappingChanged(int combo);

private:
    void SetDevice(const SoundDevice::Identifier &identifier, bool reload);
    void UpdateDevices();
    void UpdateEverything();
    void UpdateStopMode();
    void UpdateControls();
    void UpdateLatency();
    void UpdatePeriod();
    void UpdateSampleRates();
    void UpdateChannelCount();
    void UpdateSampleFormat();
    void UpdateDither();
    void UpdateChannels();
    void UpdateRecording();
    bool IsAvailable() const;
    SoundDevice::IBase *DeviceInUse() const;
    SoundDevice::IMessageReceiver *Receiver() const;

    AppSettings &m_AppSettings;
    SoundDevice::Manager *m_Manager;
    PlaybackController *m_Playback;
    SoundDevice::Identifier m_Identifier;
    SoundDevice::DeviceInfo m_Info;
    SoundDevice::DeviceCaps m_Caps;
    SoundDevice::DeviceDynamicCaps m_DynamicCaps;
    SoundDevice::DeviceSettings m_Settings;

    QComboBox *m_Devices, *m_Latency, *m_Period, *m_Rates, *m_ChannelCount, *m_Format, *m_Dither, *m_StopMode,
        *m_RecordChannels, *m_RecordSource;
    QPushButton *m_Setup, *m_Rescan;
    QCheckBox *m_ShowDeprecated, *m_Exclusive, *m_Boost, *m_HardwareTiming, *m_OpenAtStartup;
    QLabel *m_LatencyLabel, *m_PeriodLabel, *m_RateLabel, *m_MappingLabel, *m_FrontLabel, *m_RearLabel, *m_RecordLabel;
    std::array<QComboBox *, 4> m_Mapping{};
    QPlainTextEdit *m_Statistics;
};
