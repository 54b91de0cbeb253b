#pragma once

// The editor of the MIDI input/output plug-in: the two ports, the output latency compensation (milliseconds, the
// locale's decimal separator, negative values allowed) and whether timing messages are sent.

#include "plugins/PluginHost.h"

#include <QDialog>

#include <memory>

class MidiInOut;
class QCheckBox;
class QComboBox;
class QSpinBox;
class CNumberEdit;
class IMidiPort;

class MidiInOutEditor final : public CAbstractVstEditor
{
public:
    explicit MidiInOutEditor(MidiInOut &plugin);
    ~MidiInOutEditor() override;

    // The plug-in makes its editor through this factory; the application installs it at start-up.
    static void Install();

    void OpenEditor() override;
    bool HasWindow() const override;
    void DoClose() override;

    // The port entries: "<none>" (data -1), then every port whose name can be read.
    static void FillPortList(QComboBox &combo, IMidiPort &stream, int32_t selected, bool isInput);

    QDialog *Window() const { return m_Dialog.get(); }
    QComboBox *InputCombo() const { return m_Input; }
    QComboBox *OutputCombo() const { return m_Output; }
    CNumberEdit *LatencyEdit() const { return m_Latency; }
    QCheckBox *TimingCheck() const { return m_Timing; }

private:
    void Build();
    void OnPortChosen(bool isInput);
    void OnLatencyEdited();
    void OnTimingClicked(bool checked);
    void MarkModified();

    MidiInOut &m_Plugin;
    std::unique_ptr<QDialog> m_Dialog;
    QComboBox *m_Input = nullptr;
    QComboBox *m_Output = nullptr;
    CNumberEdit *m_Latency = nullptr;
    QSpinBox *m_Steps = nullptr;
    QCheckBox *m_Timing = nullptr;
    bool m_Initialising = true;
};
