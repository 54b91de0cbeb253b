#pragma once

// "Keyboard Split Settings": the split note of a document's note entry, and what notes below it get: another
// instrument, a fixed volume and an octave shift. OK writes the record; Cancel leaves it alone.

#include <QDialog>

class CSoundFile;
class QCheckBox;
class QComboBox;
struct SplitKeyboardSettings;

class CSplitKeyboardSettings : public QDialog
{
public:
    CSplitKeyboardSettings(const CSoundFile &song, SplitKeyboardSettings &settings, QWidget *parent = nullptr);

    void accept() override;

    QComboBox *m_SplitNote = nullptr, *m_Octave = nullptr, *m_Instrument = nullptr, *m_Volume = nullptr;
    QCheckBox *m_Transpose = nullptr;

private:
    SplitKeyboardSettings &m_Settings;
};
