#pragma once

// "Song Properties": the module type the song is to become and its channel count, the song flags the formats
// offer, mix levels, the tempo mode with rows per beat and measure and the song-wide swing, and the playback
// compatibility state. OK changes nothing: it keeps the settings aside (`Settings`) with the type and the channel
// count, for the document to apply them once a conversion to another type has been agreed to.

#include "soundlib/model/ModType.h"
#include "soundlib/model/PlaybackCompatFlags.h"
#include "soundlib/model/TempoSwing.h"

#include <QDialog>

#include <array>
#include <cstdint>

class CSoundFile;
class QCheckBox;

// What Song Properties was left with, apart from the type and the channels.
struct SongSettings
{
    MODTYPE songType = MOD_TYPE_NONE;   // the song's type when the dialog opened
    MODTYPE chosenType = MOD_TYPE_NONE; // the one it is to become
    std::uint32_t flagsMask = 0, flags = 0;
    std::uint32_t rowsPerBeat = 0, rowsPerMeasure = 0;
    bool setTempoMode = false;
    std::uint32_t tempoMode = 0; // a TempoMode
    bool setMixLevels = false;
    std::uint32_t mixLevels = 0;
    TempoSwing swing;
    PlaybackCompatFlags compatFlags;

    // Writes them into the song under the audio lock, with the tempo clamped for the chosen type and the
    // compatibility flags it allows; true when anything changed. Call it before the song is converted.
    bool ApplyTo(CSoundFile &song) const;
};

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CModTypeDlg : public QDialog
{
public:
    enum Box
    {
        LinearSlides,
        FastVolumeSlides,
        OldEffects,
        CompatibleGxx,
        ExtendedFilter,
        ProTrackerMode,
        AmigaLimits,
        NumBoxes
    };

    CModTypeDlg(CSoundFile &song, QWidget *parent = nullptr);

    // The results after OK.
    MODTYPE m_nType = MOD_TYPE_NONE;
    std::uint16_t m_nChannels = 0;

    QComboBox *TypeBox() const { return m_TypeBox; }
    QComboBox *ChannelsBox() const { return m_ChannelsBox; }
    QComboBox *TempoModeBox() const { return m_TempoModeBox; }
    QComboBox *MixLevelsBox() const { return m_MixLevelsBox; }
    QCheckBox *FlagBox(Box box) const { return m_Boxes[box]; }
    QLineEdit *RowsPerBeatEdit() const { return m_RowsPerBeat; }
    QLineEdit *RowsPerMeasureEdit() const { return m_RowsPerMeasure; }
    QPushButton *SwingButton() const { return m_SwingButton; }
    QPushButton *CompatButton() const { return m_CompatButton; }
    QPushButton *SetDefaultsButton() const { return m_SetDefaults; }
    QLabel *CompatIcon() const { return m_CompatIcon; }
    QLabel *CompatText() const { return m_CompatText; }
    QLineEdit *CreatedWith() const { return m_CreatedWith; }
    QLineEdit *LastSavedWith() const { return m_LastSavedWith; }
    const TempoSwing &WorkingSwing() const { return m_Swing; }
    const PlaybackCompatFlags &WorkingCompatFlags() const { return m_CompatFlags; }
    // After OK.
    const SongSettings &Settings() const { return m_Settings; }

    // The tool tip a control shows when the mouse rests on it; empty for none.
    QString ToolTipText(const QWidget *control) const;
    // Selects the combo item with this data; false when there is none.
    static bool SelectData(QComboBox *combo, std::uint32_t data);

    void OnTypeChanged();
    void OnPTModeChanged();
    void OnTempoModeChanged();
    void OnConfigureSwing();
    void OnEditCompatSettings();
    void OnSetDefaults();
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MODTYPE ChosenType() const;
    void UpdateChannelList();
    void UpdateRowLimits();
    bool VerifyData();

    CSoundFile &m_Song;
    TempoSwing m_Swing;
    PlaybackCompatFlags m_CompatFlags;
    SongSettings m_Settings;
    bool m_Initialized = false;
    // The rows fields as the dialog opened with them.
    QString m_ShownRowsPerBeat, m_ShownRowsPerMeasure;

    QComboBox *m_TypeBox = nullptr;
    QComboBox *m_ChannelsBox = nullptr;
    QComboBox *m_TempoModeBox = nullptr;
    QComboBox *m_MixLevelsBox = nullptr;
    std::array<QCheckBox *, NumBoxes> m_Boxes{};
    QLineEdit *m_RowsPerBeat = nullptr;
    QLineEdit *m_RowsPerMeasure = nullptr;
    QPushButton *m_SwingButton = nullptr;
    QPushButton *m_CompatButton = nullptr;
    QPushButton *m_SetDefaults = nullptr;
    QLabel *m_CompatIcon = nullptr;
    QLabel *m_CompatText = nullptr;
    QLineEdit *m_CreatedWith = nullptr;
    QLineEdit *m_LastSavedWith = nullptr;
    QGroupBox *m_TempoGroup = nullptr;
    QLabel *m_MixLabel = nullptr;
};
