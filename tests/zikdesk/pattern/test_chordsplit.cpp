/*
 * Works the controls of the chord editor, its on-screen keyboard and the keyboard split dialog
 * directly, without running a dialog's own event loop. The chord tests send the editor the
 * messages of its keyboard and compare its working copy with the table it was opened on. The split
 * tests choose list entries, accept or reject, and then read the settings record. The last test
 * opens the dialog through a view's command, with a callback in place of the dialog's run, and
 * looks at the hints that reach the document.
 */
#include "tests/soundlib/SongBuilder.h"
#include "tests/zikdesk/pattern/PatternViewFixture.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/dialogs/NoteLists.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/pattern/ChordEditor.h"
#include "zikdesk/pattern/KeyboardControl.h"
#include "zikdesk/pattern/SplitKeyboardSettings.h"

#include "soundlib/model/Instrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QMouseEvent>

namespace
{
// Marks an unused slot among a chord's three offsets, shown as "--" in the lists. A negative value
// alone does not mean unused: -5 is a real offset below the base.
constexpr std::int8_t None = ChordRecord::NoNote;

CChordEditor::ChordTable Chords(ChordRecord first)
{
    CChordEditor::ChordTable table{};
    table[0] = first;
    return table;
}

// A press and release on one key of the editor's keyboard, as the keyboard reports them.
void Click(CChordEditor &editor, int offset)
{
    // Key 24 is offset 0 for a chord on key 0 or a relative one, so offset 2 is key 26 and -5 is
    // key 19. Kind 1 is a press or a drag onto a key, kind 2 the release.
    editor.OnKeyboardMessage(1, offset + 24);
    editor.OnKeyboardMessage(2, offset + 24);
}

std::array<std::int8_t, 3> ChordNotes(const CChordEditor &editor)
{
    return editor.WorkingCopy()[0].notes;
}
} // namespace

TEST(ChordEditor, KeyboardClicksToggleNotesAndKeepThemAscending)
{
    // The stored chord is out of order, so an ascending result can only come from the editor.
    auto table = Chords({0, {7, 4, None}});
    CChordEditor editor(table);
    Click(editor, 2);
    EXPECT_EQ(ChordNotes(editor), (std::array<std::int8_t, 3>{2, 4, 7})) << "the third note, in ascending order";
    EXPECT_EQ(editor.m_NoteLists[0]->currentData().toInt(), 2);
    Click(editor, 9);
    EXPECT_EQ(ChordNotes(editor), (std::array<std::int8_t, 3>{2, 4, 7})) << "a full chord takes no fourth note";
    // Offset 4 is already in the chord, so the click takes it out; 7 moves up and the free slot
    // ends up last.
    Click(editor, 4);
    EXPECT_EQ(ChordNotes(editor), (std::array<std::int8_t, 3>{2, 7, None}));
    EXPECT_EQ(editor.m_NoteLists[2]->currentText(), "--");
    // Dragging with the button down moves a note from key to key.
    editor.OnKeyboardMessage(1, 7 + 24);
    editor.OnKeyboardMessage(1, 8 + 24);
    editor.OnKeyboardMessage(1, 10 + 24);
    editor.OnKeyboardMessage(2, 10 + 24);
    // The chord had 2 and 7. It must still have two notes, with nothing left behind on key 8,
    // which the pointer only passed.
    EXPECT_EQ(ChordNotes(editor), (std::array<std::int8_t, 3>{2, 10, None}));
    EXPECT_EQ(editor.m_Keyboard->GetKeyState(10 + 24), 1);
    EXPECT_EQ(editor.m_Keyboard->GetKeyState(7 + 24), 0);
    // A note chosen in a list stays where it is put.
    editor.m_NoteLists[2]->setCurrentIndex(editor.m_NoteLists[2]->findData(-5));
    EXPECT_EQ(ChordNotes(editor), (std::array<std::int8_t, 3>{2, 10, -5}));
    EXPECT_EQ(table[0].notes, (std::array<std::int8_t, 3>{7, 4, None})) << "nothing is stored before Close";
}

TEST(ChordEditor, RelativeMarksOffsetZeroAndCloseStoresTheChords)
{
    auto table = Chords({5, {None, None, None}});
    CChordEditor editor(table);
    // Key states add up from two bits: 1 for a note of the chord, 2 for the base key. A chord note
    // on the base key is therefore 3, as checked further down.
    EXPECT_EQ(editor.m_Keyboard->GetKeyState(5 + 24), 2);
    // 63 is the list value for a relative chord. It has no fixed key, so the base mark moves from
    // key 29 to key 24.
    editor.m_BaseKey->setCurrentIndex(editor.m_BaseKey->findData(63));
    EXPECT_EQ(editor.m_Keyboard->GetKeyState(24), 2);
    EXPECT_EQ(editor.m_Keyboard->GetKeyState(5 + 24), 0);
    Click(editor, 0);
    EXPECT_EQ(editor.m_Keyboard->GetKeyState(24), 3);
    // The number in brackets is the octave counted from the base: offset -1 is the B just below
    // it, offset 12 the C one octave up.
    EXPECT_EQ(editor.m_NoteLists[0]->itemText(editor.m_NoteLists[0]->findData(-1)), "B- (-1)");
    EXPECT_EQ(editor.m_NoteLists[0]->itemText(editor.m_NoteLists[0]->findData(12)), "C- (+1)");
    editor.reject();
    EXPECT_EQ(table[0].key, 5) << "Escape drops the edits";
    // A new editor copies the table afresh, so it starts from key 5 again and not from the edits
    // that were dropped.
    CChordEditor again(table);
    again.m_BaseKey->setCurrentIndex(again.m_BaseKey->findData(63));
    again.accept();
    EXPECT_EQ(table[0].key, 63);
}

TEST(KeyboardControl, MouseReportsPressesDragsAndReleases)
{
    CKeyboardControl keyboard;
    keyboard.Init(2);
    keyboard.resize(280, 50);
    std::vector<std::pair<int, int>> events;
    keyboard.m_Notify = [&](int kind, int key) { events.emplace_back(kind, key); };
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        // Qt's convention for mouse events: a move names no button of its own and only lists those
        // held, and a release no longer lists the button that went up.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), QPointF(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&keyboard, &event);
    };
    // The events below aim at KeyCentre, so their key numbers mean something only if KeyAt leads
    // back to the same key.
    ASSERT_EQ(keyboard.KeyAt(keyboard.KeyCentre(1)), 1);
    ASSERT_EQ(keyboard.KeyAt(keyboard.KeyCentre(16)), 16);
    send(QEvent::MouseButtonPress, keyboard.KeyCentre(4), Qt::LeftButton);
    send(QEvent::MouseMove, keyboard.KeyCentre(6), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, keyboard.KeyCentre(6), Qt::NoButton);
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{1, 4}, {1, 6}, {2, 6}}));
    // The hover report, kind 0, is still queued here. The exact comparison of three events has to
    // come before this call, which adds to the list.
    QCoreApplication::processEvents();
    EXPECT_EQ(events.back(), (std::pair<int, int>{0, 6})) << "the hover change comes later";
}

TEST(SplitKeyboardDialog, OctaveTicksTransposeAndOkWritesTheRecord)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.AddInstrument(1, 0);
    song.AddInstrument(3, 0);
    SplitKeyboardSettings settings;
    {
        CSplitKeyboardSettings dialog(song.Song(), settings);
        // With a default record, notes up to 60 are in the lower zone; the dialog shows 61, the
        // first note above it.
        EXPECT_EQ(dialog.m_SplitNote->currentData().toInt(), 61);
        // One entry for no instrument plus instruments 1 and 3. Because of the gap instrument 3
        // sits at index 2, so it is looked up by its data and not by its position.
        EXPECT_EQ(dialog.m_Instrument->count(), 3) << "instrument 2 does not exist";
        dialog.m_Octave->setCurrentIndex(dialog.m_Octave->findData(-2));
        EXPECT_TRUE(dialog.m_Transpose->isChecked());
        EXPECT_EQ(dialog.m_Octave->currentText(), "Octave -2");
        dialog.m_Octave->setCurrentIndex(9);
        EXPECT_FALSE(dialog.m_Transpose->isChecked());
        // Choosing an octave ticks the box by itself, so unticking by hand has to come after it;
        // the other way round the link would be set again.
        dialog.m_Octave->setCurrentIndex(dialog.m_Octave->findData(3));
        dialog.m_Transpose->setChecked(false);
        dialog.m_Instrument->setCurrentIndex(dialog.m_Instrument->findData(3));
        dialog.m_Volume->setCurrentIndex(40);
        dialog.accept();
    }
    EXPECT_EQ(settings.octaveModifier, 3);
    EXPECT_FALSE(settings.octaveLink) << "unticked by hand: the octave stays, the link goes";
    EXPECT_EQ(settings.splitInstrument, 3);
    EXPECT_EQ(settings.splitVolume, 40);
    CSplitKeyboardSettings reopened(song.Song(), settings);
    EXPECT_EQ(reopened.m_Instrument->currentData().toInt(), 3);
    reopened.m_Volume->setCurrentIndex(0);
    reopened.reject();
    EXPECT_EQ(settings.splitVolume, 40);
}

// The lists name instruments as the rest of the program does, and list the notes through the shared note list.
TEST(SplitKeyboardDialog, InstrumentsAreNamedAsEverywhereAndNotesComeFromTheNoteList)
{
    FakeDocumentHost host;
    host.settings.defaultDocType = MOD_TYPE_IT;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    // AllocateData takes no size, so the length has to be set before it is called.
    song.m_Samples[1].m_Length = 16;
    ASSERT_NE(song.m_Samples[1].AllocateData(), 0u);
    song.m_NumSamples = 1;
    song.SetSampleName(1, "piano");
    for (INSTRUMENTINDEX i : {1, 2, 3})
        song.CreateInstrumentSlot(i, i == 1 ? 1 : 0);
    song.m_NumInstruments = 3;
    // Instrument 1 is given no name here and plays the named sample on every key. Whatever text
    // the document makes of that, the dialog has to show the same.
    std::fill(song.m_Instruments[1]->m_SampleMap.begin(), song.m_Instruments[1]->m_SampleMap.end(), SAMPLEINDEX(1));
    std::strcpy(song.m_Instruments[3]->m_Name, "Lead");
    // The last plug-in slot, which names its instrument like any other.
    song.m_Instruments[3]->m_MixPlugin = 250;
    // m_MixPlugin counts from 1 and the array from 0, so plug-in 250 is entry 249.
    std::strcpy(song.m_MixPlugins[249].info.name, "Reverb");

    SplitKeyboardSettings settings;
    CSplitKeyboardSettings dialog(song, settings);
    // The leading entry plus three instruments without a gap, so that index i is instrument i in
    // the loop below.
    ASSERT_EQ(dialog.m_Instrument->count(), 4);
    for (int i = 1; i <= 3; i++)
        EXPECT_EQ(dialog.m_Instrument->itemText(i).toStdU16String(),
                  doc.InstrumentDisplayName(static_cast<INSTRUMENTINDEX>(i), false, true));
    EXPECT_EQ(dialog.m_Instrument->itemText(2), QStringLiteral("02: (no name)"));
    EXPECT_EQ(dialog.m_Instrument->itemText(3), QStringLiteral("03: Lead (Reverb)"));

    QComboBox notes;
    const FormatSpecification &format = song.GetModSpecifications();
    // A second box filled with the format's whole note range serves as the model for the dialog's
    // list, texts and data alike.
    FillNoteComboBox(notes, format.noteMin, format.noteMax);
    ASSERT_EQ(dialog.m_SplitNote->count(), notes.count());
    for (int i = 0; i < notes.count(); i++)
    {
        EXPECT_EQ(dialog.m_SplitNote->itemText(i), notes.itemText(i));
        EXPECT_EQ(dialog.m_SplitNote->itemData(i), notes.itemData(i));
    }
}

TEST(SplitKeyboardDialog, SamplesWithoutDataAreNotOffered)
{
    SongBuilder song(MOD_TYPE_S3M, 4);
    song.AddSample(2, 16);
    // Samples 1 and 3 are within the count but have no data, so only sample 2 follows the leading
    // entry.
    song->m_NumSamples = 3;
    SplitKeyboardSettings settings;
    CSplitKeyboardSettings dialog(song.Song(), settings);
    ASSERT_EQ(dialog.m_Instrument->count(), 2);
    EXPECT_EQ(dialog.m_Instrument->itemData(1).toInt(), 2);
}

TEST(SplitKeyboardDialog, TheViewsHearOfTheSplitAfterOkOnly)
{
    class SplitDocument : public FakePatternDocument
    {
    public:
        using FakePatternDocument::FakePatternDocument;
        // The dialog opened by the view edits this record, which is how the accepted volume gets
        // into m_Split.
        SplitKeyboardSettings *GetSplitKeyboardSettings() override { return &m_Split; }
        SplitKeyboardSettings m_Split;
    };
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64);
    SplitDocument document(song.Song());
    CViewPattern view;
    view.SetPatternDocument(&document);
    for (const int answer : {int(QDialog::Rejected), int(QDialog::Accepted)})
    {
        // Takes the place of running the dialog, which would wait for a user. The volume is
        // changed in both rounds, so only the answer tells them apart.
        view.m_RunDialog = [&](QDialog &dialog)
        {
            auto &split = static_cast<CSplitKeyboardSettings &>(dialog);
            split.m_Volume->setCurrentIndex(12);
            if (answer == QDialog::Accepted)
                split.accept();
            return answer;
        };
        // Hints from attaching the document or from the round before must not count.
        document.m_Hints.clear();
        view.OnCommand(43235);
        EXPECT_EQ(document.m_Hints,
                  answer == QDialog::Accepted ? std::vector<std::uint32_t>{0x140} : std::vector<std::uint32_t>{});
    }
    EXPECT_EQ(document.m_Split.splitVolume, 12);
}
