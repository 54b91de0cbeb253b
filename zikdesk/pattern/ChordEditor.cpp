/*
 * Fills the chord dialog's lists and keeps lists, keyboard and a working copy of the chords in
 * step. A choice in a list writes one field of the current chord and repaints the keyboard; an
 * edit on the keyboard changes the notes, sorts them and shows the whole chord again. Signal
 * blockers keep that redisplay from being taken for a user's choice. The caller's table is written
 * in accept() alone, through a reference that must stay valid as long as the dialog.
 */
#include "zikdesk/pattern/ChordEditor.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/pattern/KeyboardControl.h"
#include "zikdesk/pattern/PatternViewSeams.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace
{
constexpr std::uint8_t RelativeBase = 63;
constexpr int NoNote = ChordRecord::NoNote;

// "C#", "C# (+1)" or "B- (-1)": a pitch offset from the base key's octave.
QString OffsetName(int offset)
{
    // % keeps the sign in C++, so 12 is added before the second one: -1 gives 11, the name B-.
    const int pitchClass = ((offset % 12) + 12) % 12;
    // Rounds down instead of toward zero: -1 and -12 give octave -1, -13 gives -2.
    const int octave = offset >= 0 ? offset / 12 : -((-offset + 11) / 12);
    QString name = QString::fromStdU16String(CSoundFile::GetNoteNames()[static_cast<std::size_t>(pitchClass)]);
    if (octave > 0)
        name += QStringLiteral(" (+%1)").arg(octave);
    else if (octave < 0)
        name += QStringLiteral(" (%1)").arg(octave);
    return name;
}
} // namespace

CChordEditor::CChordEditor(ChordTable &chords, QWidget *parent) : QDialog(parent), m_Settings(chords), m_Chords(chords)
{
    setWindowTitle(QStringLiteral("Chord Editor"));
    setSizeGripEnabled(true);
    auto *grid = new QGridLayout(this);
    m_Shortcut = new QComboBox(this);
    m_BaseKey = new QComboBox(this);
    for (QComboBox *&list : m_NoteLists)
        list = new QComboBox(this);
    m_Keyboard = new CKeyboardControl(this);
    m_Keyboard->Init(4);
    m_Keyboard->setMinimumHeight(48);
    grid->addWidget(new QLabel(QStringLiteral("Shortcut Key:"), this), 0, 0);
    grid->addWidget(m_Shortcut, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Base Key:"), this), 0, 1);
    grid->addWidget(m_BaseKey, 1, 1);
    for (std::size_t i = 0; i < m_NoteLists.size(); ++i)
    {
        grid->addWidget(new QLabel(QStringLiteral("Note #%1").arg(i + 1), this), 0, static_cast<int>(i) + 2);
        grid->addWidget(m_NoteLists[i], 1, static_cast<int>(i) + 2);
    }
    grid->addWidget(m_Keyboard, 2, 0, 1, 5);
    auto *hint = new QLabel(QStringLiteral("In \"Relative\" Base Key mode, all notes are relative to a previously "
                                           "entered note in the pattern cell where the chord is entered."),
                            this);
    hint->setWordWrap(true);
    grid->addWidget(hint, 3, 0, 1, 4);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    grid->addWidget(close, 3, 4);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // An entry's data is one above the chord's index in the table; CurrentChord() takes the one
    // off.
    for (int note = 1; note <= 34; ++note)
        m_Shortcut->addItem(QString::fromStdU16String(CSoundFile::FormatNoteName(static_cast<std::uint8_t>(note))),
                            note);
    // "Relative" is item 0 and note n is item n, stored as key n - 1; ShowChord() relies on this
    // order.
    m_BaseKey->addItem(QStringLiteral("Relative"), RelativeBase);
    for (int note = 1; note <= 36; ++note)
        m_BaseKey->addItem(QString::fromStdU16String(CSoundFile::FormatNoteName(static_cast<std::uint8_t>(note))),
                           note);
    for (QComboBox *list : m_NoteLists)
    {
        // Item 0 is the empty slot, so offset o stands at index o + 25: -24 at 1, 23 at 48.
        list->addItem(QStringLiteral("--"), NoNote);
        for (int offset = -24; offset <= 23; ++offset)
            list->addItem(OffsetName(offset), offset);
    }
    m_Shortcut->setCurrentIndex(0);

    // Connected after the lists are filled, since the first item added to an empty combo box
    // changes its index and would run a handler that writes to the chord.
    const auto changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(m_Shortcut, changed, this, [this] { ShowChord(); });
    connect(m_BaseKey, changed, this, [this] { OnBaseKeyChosen(); });
    for (std::size_t i = 0; i < m_NoteLists.size(); ++i)
        connect(m_NoteLists[i], changed, this, [this, i] { OnNoteChosen(i); });
    m_Keyboard->m_Notify = [this](int kind, int key) { OnKeyboardMessage(kind, key); };
    ShowChord();
}

std::size_t CChordEditor::CurrentChord() const
{
    const int chord = m_Shortcut->currentIndex() >= 0 ? m_Shortcut->currentData().toInt() - 1 : 0;
    return chord >= 0 && chord < static_cast<int>(AppSettings::NumChords) ? static_cast<std::size_t>(chord) : 0;
}

void CChordEditor::ShowChord()
{
    const ChordRecord &chord = m_Chords[CurrentChord()];
    {
        const QSignalBlocker blocker(m_BaseKey);
        // Key 0 is item 1; a key past the list shows the last item, so 40 shows item 36.
        m_BaseKey->setCurrentIndex(chord.key == RelativeBase ? 0
                                                             : std::min<int>(chord.key + 1, m_BaseKey->count() - 1));
    }
    for (std::size_t i = 0; i < m_NoteLists.size(); ++i)
    {
        const QSignalBlocker blocker(m_NoteLists[i]);
        const int note = chord.notes[i];
        m_NoteLists[i]->setCurrentIndex(note == NoNote || note < -24 || note > 23 ? 0 : note + 25);
    }
    UpdateKeyboard();
}

void CChordEditor::UpdateKeyboard()
{
    const ChordRecord &chord = m_Chords[CurrentChord()];
    // The base mark falls within offsets 0 to 11: key 14 marks offset 2, which is keyboard key 26.
    const int basePitch = chord.key == RelativeBase ? 0 : chord.key % 12;
    for (int offset = -24; offset <= 23; ++offset)
    {
        std::uint8_t state = 0;
        if (std::find(chord.notes.begin(), chord.notes.end(), offset) != chord.notes.end())
            state |= 1;
        if (offset == basePitch)
            state |= 2;
        m_Keyboard->SetKeyState(offset + 24, state);
    }
}

void CChordEditor::OnBaseKeyChosen()
{
    if (m_BaseKey->currentIndex() < 0)
        return;
    const int data = m_BaseKey->currentData().toInt();
    m_Chords[CurrentChord()].key = static_cast<std::uint8_t>(data == RelativeBase ? RelativeBase : data - 1);
    UpdateKeyboard();
}

void CChordEditor::OnNoteChosen(std::size_t slot)
{
    if (m_NoteLists[slot]->currentIndex() < 0)
        return;
    // The lists keep the order the user gives; only keyboard edits sort the notes.
    m_Chords[CurrentChord()].notes[slot] = static_cast<std::int8_t>(m_NoteLists[slot]->currentData().toInt());
    UpdateKeyboard();
}

// A click toggles a note on release, a drag moves one. m_PressedKey is where the gesture began;
// m_PreviousKey is the key last dragged to, or NoNote while the mouse has not left the first key.
// Dragging a chord note from 4 over 5 to 7 moves it to 5, then to 7.
void CChordEditor::OnKeyboardMessage(int kind, int key)
{
    // A release off the keys ends the gesture; what a drag has already changed stays.
    if (kind == 2 && key == -1)
    {
        m_PressedKey = m_PreviousKey = NoNote;
        return;
    }
    if (kind == 0 || key < 0 || key >= 48)
        return;
    int k = key - 24;
    if (kind == 1 && m_PressedKey == NoNote)
    {
        // The start of a gesture: what it does is decided when the button comes up or the mouse moves on.
        m_PressedKey = static_cast<std::int8_t>(k);
        m_PreviousKey = NoNote;
        return;
    }
    if (kind == 1 && m_PreviousKey == NoNote && k != m_PressedKey)
        m_PreviousKey = m_PressedKey;
    auto &notes = m_Chords[CurrentChord()].notes;
    const int lifted = m_PreviousKey == NoNote ? m_PressedKey : m_PreviousKey;
    bool removed = false, added = false;
    if (auto it = std::find(notes.begin(), notes.end(), lifted); it != notes.end())
    {
        *it = NoNote;
        removed = true;
    }
    // Without this exception a click on a chord note would remove it and put it straight back. A
    // click on another key takes the first free slot, or does nothing when the three are taken.
    if (!(kind == 2 && m_PreviousKey == NoNote && removed))
    {
        if (auto it = std::find(notes.begin(), notes.end(), NoNote); it != notes.end())
        {
            *it = static_cast<std::int8_t>(k);
            added = true;
        }
    }
    if (kind == 2)
    {
        m_PressedKey = NoNote;
        k = NoNote;
    }
    m_PreviousKey = static_cast<std::int8_t>(k);
    if (removed || added)
    {
        // Free slots go behind the notes: 7, empty, 4 becomes 4, 7, empty.
        std::sort(notes.begin(), notes.end(),
                  [](std::int8_t a, std::int8_t b) { return a != NoNote && (b == NoNote || a < b); });
        ShowChord();
    }
}

void CChordEditor::accept()
{
    m_Settings = m_Chords;
    QDialog::accept();
}
