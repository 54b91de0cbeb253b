#pragma once

// "Sample Map": three octaves of a keyboard on which the user gives the selected sample to the notes of an
// instrument's note-to-sample map, by clicking or dragging. The first key of a drag decides what the drag does:
// from a key holding another sample it sets, from a key holding the selected sample it clears (when that is what
// the instrument stored) or puts back what the instrument stored. The dialog answers OK only when it changed the
// map, so that the caller can drop its undo step otherwise.

#include "soundlib/model/Instrument.h"

#include <QDialog>

#include <array>
#include <cstdint>

class CKeyboardControl;
class CSoundFile;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

class CSampleMapDlg : public QDialog
{
public:
    static constexpr int NumNotes = 120;
    static constexpr int ShownKeys = 36;

    CSampleMapDlg(CSoundFile &song, std::uint16_t instrument, QWidget *parent = nullptr);

    CKeyboardControl *Keyboard() const { return m_Keyboard; }
    QComboBox *SampleList() const { return m_SampleList; }
    QCheckBox *ShowAllBox() const { return m_ShowAll; }
    QSlider *OctaveSlider() const { return m_Octave; }
    QLabel *OctaveText() const { return m_OctaveText; }
    QLabel *NoteText() const { return m_NoteText; }
    std::uint16_t MapEntry(int note) const { return m_Map[static_cast<std::size_t>(note)]; }

    void OnShowAllSamples();
    void UpdateKeyboard();
    void OnKeyboardNotify(int kind, int key);
    void accept() override;

private:
    enum class DragMode
    {
        None,
        Set,
        Restore,
        Clear
    };
    std::uint16_t SelectedSample() const;
    Instrument *TheInstrument() const;

    CSoundFile &m_Song;
    std::uint16_t m_Instrument;
    std::array<std::uint16_t, NumNotes> m_Map{};
    DragMode m_DragMode = DragMode::None;
    CKeyboardControl *m_Keyboard = nullptr;
    QComboBox *m_SampleList = nullptr;
    QCheckBox *m_ShowAll = nullptr;
    QSlider *m_Octave = nullptr;
    QLabel *m_OctaveText = nullptr;
    QLabel *m_NoteText = nullptr;
};
