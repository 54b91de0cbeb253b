/*
 * Declares a pane that edits each song-wide value through a text field, often paired with a spin
 * button and a slider. The framework drives it through the overrides, which cover set-up, page
 * activation, view hints and messages, while the private handlers take the input from the widgets.
 * The widgets are held as plain pointers that start out null, and the public accessors dereference
 * them, so the accessors can be used only after the widgets exist.
 */
#pragma once

// The general pane: the controls above the general view on a document's General page. It shows and edits the
// song's global properties (title, artist, tempo with a tap button, ticks per row, restart position, the three
// volumes, the resampling mode), opens the song properties from the type button and shows the master output on
// two meters while the page is active.

#include "zikdesk/views/PaneFramework.h"

#include <cstdint>
#include <memory>

// Forward declarations are enough here because the header handles these types by pointer and
// reference; code that calls into a widget through an accessor has to include that widget's own
// header.
class CNumberEdit;
class CPaneSpinButton;
class CVuMeter;
class CModDoc;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;

namespace zik
{
class TimerPeriod;
}

// Built by the factory that RegisterGeneralPage registers under IDD_CONTROL_GLOBALS, which passes
// the host and the document on by reference.
class CCtrlGeneral final : public CModControlDlg
{
public:
    CCtrlGeneral(CModControlView &parent, IViewDocument &document);
    // Must be defined where zik::TimerPeriod is a complete type, since destroying m_TapTimer
    // deletes one; a defaulted destructor in this header would break files that know just the
    // forward declaration.
    ~CCtrlGeneral() override;

    bool OnInitDialog() override;
    Setting<std::int32_t> *GetSplitPosRef() override;
    void RecalcLayout() override {}
    void UpdateView(UpdateHint hint, const void *hintSource) override;
    // This key pairs the pane with its lower view: RegisterGeneralPage registers CViewGlobals
    // under the same one, so the two have to change together.
    const char *GetAssociatedViewClass() override { return ViewClass::Globals; }
    void OnActivatePage(MsgParam param) override;
    void OnDeactivatePage() override;
    bool GetToolTipText(std::uint32_t id, zik::ustring &text) override;
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;
    // By Qt's convention, returning true stops the event before it reaches the watched object.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The tap button's click.
    void OnTapTempo();

    QLineEdit &NameEdit() const { return *m_Name; }
    QLineEdit &ArtistEdit() const { return *m_Artist; }
    CNumberEdit &TempoEdit() const { return *m_Tempo; }
    QLineEdit &SpeedEdit() const { return *m_Speed; }
    QLineEdit &GlobalVolumeEdit() const { return *m_GlobalVolume; }
    QLineEdit &RestartEdit() const { return *m_Restart; }
    QLineEdit &SampleVolumeEdit() const { return *m_SampleVolume; }
    QLineEdit &SynthVolumeEdit() const { return *m_SynthVolume; }
    QSlider &TempoSlider() const { return *m_TempoSlider; }
    QSlider &GlobalVolumeSlider() const { return *m_GlobalVolumeSlider; }
    QSlider &SampleVolumeSlider() const { return *m_SampleVolumeSlider; }
    QSlider &SynthVolumeSlider() const { return *m_SynthVolumeSlider; }
    QPushButton &TypeButton() const { return *m_TypeButton; }
    QPushButton &TapButton() const { return *m_Tap; }
    QComboBox &ResamplingCombo() const { return *m_Resampling; }
    QCheckBox &LoopSongCheck() const { return *m_LoopSong; }
    CVuMeter &LeftMeter() const { return *m_VuLeft; }
    CVuMeter &RightMeter() const { return *m_VuRight; }

    // The type button's text for a song.
    static QString TypeText(const CSoundFile &song);

private:
    CModDoc *Doc() const { return m_ModDoc.GetModDoc(); }
    void Modified(UpdateHint hint, bool withObject = true);
    void UpdateTempoSlider();
    void OnTempoSlider(int position);
    void OnGlobalVolumeSlider(int position);
    void OnSampleVolumeSlider(int position);
    void OnSynthVolumeSlider(int position);
    void OnTempoSpin(int steps);
    void OnName();
    void OnArtist();
    void OnTempoText();
    void OnSpeedText();
    void OnGlobalVolumeText();
    void OnSampleVolumeText();
    void OnSynthVolumeText();
    void OnRestartText();
    void OnResampling(int index);

    QLineEdit *m_Name = nullptr, *m_Artist = nullptr;
    CNumberEdit *m_Tempo = nullptr;
    QLineEdit *m_Speed = nullptr, *m_GlobalVolume = nullptr, *m_Restart = nullptr, *m_SampleVolume = nullptr,
              *m_SynthVolume = nullptr;
    CPaneSpinButton *m_SpinTempo = nullptr, *m_SpinSpeed = nullptr, *m_SpinGlobalVolume = nullptr,
                    *m_SpinRestart = nullptr, *m_SpinSampleVolume = nullptr, *m_SpinSynthVolume = nullptr;
    QSlider *m_TempoSlider = nullptr, *m_GlobalVolumeSlider = nullptr, *m_SampleVolumeSlider = nullptr,
            *m_SynthVolumeSlider = nullptr;
    QPushButton *m_TypeButton = nullptr, *m_Tap = nullptr;
    QComboBox *m_Resampling = nullptr;
    QCheckBox *m_LoopSong = nullptr;
    CVuMeter *m_VuLeft = nullptr, *m_VuRight = nullptr;
    std::unique_ptr<zik::TimerPeriod> m_TapTimer;
    bool m_Initialised = false;
    bool m_Editing = false;
    // 1250000 stands for tempo 125. TapTempoForSong takes its limits in this scale, but the tempo
    // slider functions in GeneralRules.cpp expect whole tempos, so divide by 10000 before calling
    // those.
    std::uint32_t m_TempoMin = 0, m_TempoMax = 0; // 1/10000 units
};
