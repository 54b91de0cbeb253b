#pragma once

// The editor of the LFO plug-in: its waveform, amplitude, offset and frequency, its switches, and where its output
// goes: a parameter of the plug-in its slot feeds (a later slot), or a MIDI controller on a channel. The plug-in
// tells the editor of its own parameter changes by message 1524, which may come from the rendering thread and
// so always arrives queued; the values the editor writes itself are not taken back as edits.

#include "zikdesk/plugins/VstEditorWindow.h"
#include "zikdesk/views/ViewMessages.h"

#include <array>
#include <cstdint>

class CPaneSpinButton;
class LFOPlugin;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

class LFOPluginEditor final : public VstEditorWindow
{
public:
    explicit LFOPluginEditor(LFOPlugin &plugin);
    ~LFOPluginEditor() override;

    // The plug-in makes its editor through this factory; the application installs it at start-up.
    static void Install();

    void OpenEditor() override;
    void DoClose() override;
    void UpdateParamDisplays() override;
    void UpdateView(UpdateHint hint) override;
    void UpdateParam(std::int32_t parameter);
    bool IsResizable() const override { return false; }
    bool SetSize(int, int) override { return false; }

    // The line of controller list 1203 for a controller: "  7: Volume [Coarse]".
    static QString ControllerLine(std::uint8_t controller);

    struct Controls
    {
        std::array<QSlider *, 3> sliders{};     // 1501..1503: amplitude, offset, frequency
        std::array<QLabel *, 3> labels{};       // 2208..2210
        std::array<QRadioButton *, 6> waves{};  // 1401..1406
        QCheckBox *polarity = nullptr;          // 1701
        QCheckBox *tempoSync = nullptr;         // 1702
        QCheckBox *bypass = nullptr;            // 1703
        QCheckBox *oneShot = nullptr;           // 1704
        QComboBox *plugins = nullptr;           // 1202
        QPushButton *editor = nullptr;          // 1001
        QRadioButton *toParameter = nullptr;    // 1407
        QComboBox *parameters = nullptr;        // 1201
        QRadioButton *toMidi = nullptr;         // 1408
        QComboBox *controllers = nullptr;       // 1203
        QLineEdit *channel = nullptr;           // 1101
        CPaneSpinButton *channelSpin = nullptr; // 1851
    };
    const Controls &GetControls() const { return m_Controls; }

private:
    void Build(QWidget &area);
    void UpdateParamLabel(int parameter);
    IMixPlugin *OutputTarget() const;
    void OnHScroll(int parameter, int position);
    void OnSwitch(std::uint32_t parameter, bool on);
    void OnTempoSyncChanged(bool on);
    void OnWaveformChanged(int wave);
    void OnPluginChanged();
    void OnOutputChanged();
    void OnOpenTargetEditor();
    MsgParam OnParamChangedMsg(MsgParam slot, MsgParam parameter);
    void MarkModified();

    LFOPlugin &m_LFO;
    Controls m_Controls;
    QButtonGroup *m_WaveGroup = nullptr;
    // The instance list 1201 was filled for; refilled only when the output target changes.
    const IMixPlugin *m_ParameterListOwner = nullptr;
    bool m_Updating = false;
};
