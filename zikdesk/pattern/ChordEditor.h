#pragma once

// The chord editor: for each chord shortcut of note entry, a base key and up to three further notes, picked from
// lists or toggled and dragged on an on-screen keyboard. "Close" stores the edited chords in the program's chord
// table; Escape leaves the table as it was.

#include "zikdesk/appsettings/AppSettings.h"

#include <QDialog>

#include <array>

class CKeyboardControl;
class QComboBox;

class CChordEditor : public QDialog
{
public:
    using ChordTable = std::array<ChordRecord, AppSettings::NumChords>;

    // Edits a copy of `chords`, written back on Close.
    CChordEditor(ChordTable &chords, QWidget *parent = nullptr);

    // The keyboard's events (kind 0 hover, 1 press or drag onto a key, 2 release; key 0..47 or -1).
    void OnKeyboardMessage(int kind, int key);
    // The chord the shortcut list shows.
    std::size_t CurrentChord() const;
    const ChordTable &WorkingCopy() const { return m_Chords; }

    CKeyboardControl *m_Keyboard = nullptr;
    QComboBox *m_Shortcut = nullptr, *m_BaseKey = nullptr;
    std::array<QComboBox *, 3> m_NoteLists{};

    void accept() override;

private:
    void ShowChord();
    void UpdateKeyboard();
    void OnBaseKeyChosen();
    void OnNoteChosen(std::size_t slot);

    ChordTable &m_Settings;
    ChordTable m_Chords;
    std::int8_t m_PressedKey = ChordRecord::NoNote, m_PreviousKey = ChordRecord::NoNote;
};
