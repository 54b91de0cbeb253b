#pragma once

// "Export": how a song is rendered to audio. The encoder and its format, sample rate, channels, mode or bit
// rate, dither, which part of the song (the whole song a number of times, an order range, or a range of
// sequences), a length limit, the tags, the render switches, and whether one file per channel or per
// instrument is written or the result goes into a sample slot. Each encoder's choices are kept in [Export] as
// the dialog stores them, so they outlive a Cancel; everything else is read from the dialog after OK.
// "Player Options" opens the Mixer and DSP pages of the options.

#include "zikdesk/export/AudioExportSettings.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <vector>

class AppSettings;
class CSoundFile;
class PlaybackController;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CWaveConvert final : public QDialog
{
public:
    // Quality and bit-rate entries of the mode list carry the mode in bits 24..31 and the value in bits 0..15;
    // enumerated formats carry their index.
    static constexpr std::uint32_t PackMode(Encoder::Mode mode, std::uint32_t value) { return (mode << 24) | value; }

    // firstOrder/lastOrder: a preselected range, or 0xFFFF; lastOrderIndex: the current sequence's last order.
    CWaveConvert(QWidget *parent, ORDERINDEX firstOrder, ORDERINDEX lastOrder, ORDERINDEX lastOrderIndex,
                 CSoundFile &song, std::vector<const EncoderFactoryBase *> factories, AppSettings &settings,
                 PlaybackController *playback = nullptr);
    ~CWaveConvert() override;

    void accept() override;

    // The results after OK.
    AudioExportSettings &Settings() { return m_Settings; }
    std::uint64_t m_LengthLimitSeconds = 0;
    bool m_SlowRender = false, m_ChannelMode = false, m_InstrumentMode = false;
    // What the export command hands on: the record's choices and the dialog's own results.
    WaveExportSettings Result() const;

    // The slow-render question is asked until it is answered with Yes, once per program run.
    static void ResetSlowRenderQuestion();

    // The controls by resource id; null when there is none of that type.
    template <typename T>
    T *Control(int id) const
    {
        return findChild<T *>(QString::number(id));
    }

private:
    const EncoderDescription &Description() const { return m_Settings.Factory().GetDescription(); }
    EncoderFormatSettings &Format() const { return m_Settings.FormatSettings(); }
    void FillFormats();
    void FillSampleRates();
    void FillChannels();
    void FillModes();
    void FillDither();
    void UpdateCuesAndTags();
    void StoreFormatSettings();
    void UpdateRange();
    void OnEncoderChanged();
    void OnDestinationChanged();
    void OnSampleSlotChanged();
    void OnLengthLimitToggled();
    void OnPlayerOptions();
    // The chosen mode entry's mode (the enumerated mode for a format).
    Encoder::Mode ChosenMode() const;
    bool IsFixedGenre() const;

    AudioExportSettings m_Settings;
    AppSettings &m_AppSettings;
    CSoundFile &m_Song;
    PlaybackController *m_Playback;
    ORDERINDEX m_LastOrderIndex;

    QComboBox *m_Encoders, *m_Rates, *m_Channels, *m_Dither, *m_Modes, *m_Genres, *m_SampleSlots;
    QPushButton *m_PlayerOptions;
    QCheckBox *m_ChannelBox, *m_InstrumentBox, *m_Normalize, *m_Cues, *m_SlowRenderBox, *m_ClearBuffers, *m_Limit,
        *m_TagsBox;
    QLineEdit *m_LimitSeconds, *m_FirstSequence, *m_LastSequence, *m_PlayCount, *m_FirstOrder, *m_LastOrder, *m_Title,
        *m_Author, *m_Album, *m_URL, *m_Genre, *m_Year;
    QRadioButton *m_Sequences, *m_EntireSong, *m_FromPosition, *m_ToFile, *m_ToSampleSlot;
    bool m_Filling = false;
};
