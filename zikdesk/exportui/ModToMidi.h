#pragma once

// "MIDI Conversion Setup": per used instrument (sample mode: per used sample) the MIDI channel it goes out on and
// its General MIDI program, or for percussion the key every note plays. The edited mapping is read after OK; the
// overlap choice lives for the whole run of the program.

#include "zikdesk/export/MidiExport.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

class CModToMidi final : public QDialog
{
public:
    explicit CModToMidi(CSoundFile &song, QWidget *parent = nullptr);

    const MidiInstrumentMapping &GetMapping() const { return m_Mapping; }
    // "Allow instruments to overlap on same MIDI channel"; false at start, never stored.
    static bool &AllowOverlap();

    QComboBox &InstrumentList() const { return *m_Instruments; }
    QComboBox &ChannelList() const { return *m_Channels; }
    QComboBox &ProgramList() const { return *m_Programs; }
    QSpinBox &Spin() const { return *m_Spin; }
    QCheckBox &OverlapBox() const { return *m_Overlap; }
    // True while the program list holds the percussion keys.
    bool ShowsPercussion() const { return m_PercussionList; }

    void accept() override;

private:
    void FillProgramList(bool percussion);
    void ShowSelectedInstrument();
    void OnChannelChanged(int index);
    void OnProgramChanged(int index);
    void OnSpin(int value);
    uint16_t SelectedNumber() const;

    CSoundFile &m_Song;
    MidiInstrumentMapping m_Mapping;
    QComboBox *m_Instruments;
    QSpinBox *m_Spin;
    QComboBox *m_Channels;
    QComboBox *m_Programs;
    QCheckBox *m_Overlap;
    bool m_PercussionList = false;
    bool m_Filling = false;
};
