/*
 * Drives the note map window inside the instruments page with real mouse and key events, then
 * reads the results from the instrument in the song. Each test first opens a document with one
 * instrument and gives the map the focus, because the keys go to its current row and column. Tests
 * also write map entries directly to set up a state; such writes add no undo step, so the step
 * counts cover only what the window did.
 */
#include "tests/zikdesk/instrument/InstrumentPaneFixture.h"

#include "soundlib/model/Tuning.h"
#include "zikdesk/keys/KeyCommandIds.h"

#include <QAccessible>
#include <QMenu>

#include <gtest/gtest.h>

using zik::test::InstrumentPaneTest;

namespace
{

class NoteMapTest : public InstrumentPaneTest
{
protected:
    // An instrument with `samples` samples in the song, its note map shown and focused.
    CNoteMapWnd &OpenNoteMap(MODTYPE type, SAMPLEINDEX samples)
    {
        // The instrument is added before the page opens, so the page has one to show. It starts
        // with no sample assigned.
        auto &document = MakeDocument(type);
        document.Song().m_NumSamples = samples;
        m_Instrument = &document.AddInstrument(1, 0);
        CCtrlInstruments &pane = OpenInstrumentsPage();
        CNoteMapWnd &map = pane.NoteMap();
        map.setFocus(Qt::MouseFocusReason);
        Pump();
        return map;
    }
    // Clicks the note or the sample cell of the current key's row.
    static void ClickColumn(CNoteMapWnd &map, bool sampleColumn)
    {
        // The row is split into three equal columns: key, note, sample. At a width of 300 the note
        // click lands at x = 150 and the sample click at x = 250.
        const int third = map.width() / 3;
        const int y = map.height() / 2;
        // Rounds up so that a partly visible last row counts. With height 205 and row height 20
        // there are 11 rows, the middle one is row 5, and the click lands at y = 110. A row height
        // of 0 would divide by zero, so then half the height is used.
        const int rows = map.RowHeight() > 0 ? (map.height() + map.RowHeight() - 1) / map.RowHeight() : 0;
        // The current key's row is the middle one.
        const int rowY = map.RowHeight() > 0 ? (rows / 2) * map.RowHeight() + map.RowHeight() / 2 : y;
        QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier,
                          QPoint(sampleColumn ? 2 * third + third / 2 : third + third / 2, rowY));
    }
    static void Key(CNoteMapWnd &map, Qt::Key key) { QTest::keyClick(&map, key); }
    static void Text(CNoteMapWnd &map, const char *text) { QTest::keyClicks(&map, QString::fromLatin1(text)); }
    // Borrowed from the song of the current document; it is set again by each OpenNoteMap call.
    Instrument *m_Instrument = nullptr;
};

} // namespace

TEST_F(NoteMapTest, TypedSampleNumbersFoldIntoTheSong)
{
    CNoteMapWnd &map = OpenNoteMap(MOD_TYPE_IT, 20);
    map.repaint();
    ClickColumn(map, true);
    ASSERT_TRUE(map.SampleColumn());
    const int key = map.CurrentKey();
    Text(map, "15");
    EXPECT_EQ(m_Instrument->m_SampleMap[key], 15);
    // The 3 continues the number already there: 15 becomes 153, which folds to 53 in a song of 20
    // samples.
    Text(map, "3");
    EXPECT_EQ(m_Instrument->m_SampleMap[key], 53);
    EXPECT_EQ(m_Document->UndoSteps(1), 1u) << "typing in one place is one step";
    EXPECT_EQ(map.SampleText(key), QStringLiteral(" 53"));
}

TEST_F(NoteMapTest, WithFewSamplesTwoDigitsFoldToOne)
{
    CNoteMapWnd &map = OpenNoteMap(MOD_TYPE_IT, 9);
    map.repaint();
    ClickColumn(map, true);
    const int key = map.CurrentKey();
    const std::pair<const char *, int> cases[] = {{"35", 5}, {"40", 40}, {"15", 15}};
    for (const auto &[typed, expected] : cases)
    {
        // A digit folds onto the value already in the entry, so each pair has to start from an
        // empty one.
        m_Instrument->m_SampleMap[key] = 0;
        Text(map, typed);
        EXPECT_EQ(m_Instrument->m_SampleMap[key], expected) << typed;
    }
}

TEST_F(NoteMapTest, DigitsSetTheOctaveInTheNoteColumn)
{
    CNoteMapWnd &map = OpenNoteMap(MOD_TYPE_IT, 1);
    map.repaint();
    ClickColumn(map, false);
    ASSERT_FALSE(map.SampleColumn());
    const int key = map.CurrentKey();
    m_Instrument->m_NoteMap[key] = 4 * 12 + 3 + 1; // D#4
    Text(map, "6");
    EXPECT_EQ(m_Instrument->m_NoteMap[key], 6 * 12 + 3 + 1);
    map.SetCurrentKey(14);
    // An empty entry has no semitone of its own, so the key supplies it: key 14 is 12 + 2, and
    // digit 3 gives 3 * 12 + 2 + 1 = 39.
    m_Instrument->m_NoteMap[14] = 0;
    Text(map, "3");
    EXPECT_EQ(m_Instrument->m_NoteMap[14], 3 * 12 + 2 + 1) << "D-3";
}

TEST_F(NoteMapTest, EnterRemembersAndSpaceCopiesAndMovesOn)
{
    CNoteMapWnd &map = OpenNoteMap(MOD_TYPE_IT, 1);
    map.SetCurrentKey(20);
    m_Instrument->m_NoteMap[20] = 77;
    // Return only remembers the entry of key 20; Space then writes it at key 30 and steps down to
    // key 31.
    Key(map, Qt::Key_Return);
    map.SetCurrentKey(30);
    Key(map, Qt::Key_Space);
    EXPECT_EQ(m_Instrument->m_NoteMap[30], 77);
    EXPECT_EQ(map.CurrentKey(), 31);
}

TEST_F(NoteMapTest, NavigationKeysStopAtTheEnds)
{
    CNoteMapWnd &map = OpenNoteMap(MOD_TYPE_IT, 1);
    map.SetCurrentKey(2);
    Key(map, Qt::Key_PageUp);
    EXPECT_EQ(map.CurrentKey(), 0);
    map.SetCurrentKey(118);
    Key(map, Qt::Key_PageDown);
    EXPECT_EQ(map.CurrentKey(), 119);
    Key(map, Qt::Key_Home);
    EXPECT_EQ(map.CurrentKey(), 0);
    Key(map, Qt::Key_Right);
    EXPECT_TRUE(map.SampleColumn());
}

TEST_F(NoteMapTest, AnOctaveTransposeFollowsTheTuningsGroup)
{
    CNoteMapWnd &map = OpenNoteMap(MOD_TYPE_NATIVE, 1);
    // Seven ratios make a group of seven notes, so an octave step moves an entry by 7 instead of
    // 12: 10 becomes 17, while 120 is already the highest note and stays.
    std::unique_ptr<Tuning> tuning =
        Tuning::CreateGroupGeometric(std::vector<RATIOTYPE>{1, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f}, 2, u"seven");
    ASSERT_NE(tuning, nullptr);
    m_Instrument->m_Tuning = tuning.get();
    m_Instrument->m_NoteMap[0] = 10;
    m_Instrument->m_NoteMap[1] = 120;
    EXPECT_EQ(map.OnKeyCommand(kcTransposePlus1OctaveNoteMap, 0), kcTransposePlus1OctaveNoteMap);
    EXPECT_EQ(m_Instrument->m_NoteMap[0], 17);
    EXPECT_EQ(m_Instrument->m_NoteMap[1], 120);
    EXPECT_EQ(m_Document->UndoSteps(1), 1u);
    // The instrument holds a plain pointer to a tuning that this function owns. Clearing it keeps
    // the instrument from pointing at a destroyed tuning once the test returns.
    m_Instrument->m_Tuning = nullptr;
}

TEST_F(NoteMapTest, TheContextMenuOfAnXMInstrumentLacksTheNoteMapItems)
{
    for (const MODTYPE type : {MOD_TYPE_IT, MOD_TYPE_XM})
    {
        CNoteMapWnd &map = OpenNoteMap(type, 2);
        std::unique_ptr<QMenu> menu(map.BuildContextMenu());
        ASSERT_NE(menu, nullptr);
        std::vector<std::uint32_t> commands;
        // An action that carries no data, such as a separator, reads as 0 here.
        for (QAction *action : menu->actions())
            commands.push_back(action->data().toUInt());
        const bool hasNoteItems = std::find(commands.begin(), commands.end(), CNoteMapWnd::cmdTransposeUp) !=
                                  commands.end();
        EXPECT_EQ(hasNoteItems, type != MOD_TYPE_XM);
        EXPECT_NE(std::find(commands.begin(), commands.end(), CNoteMapWnd::cmdResetMap), commands.end());
        // The menu belongs to the window; it goes first.
        menu.reset();
        // Each pass opens a page of its own, so the old frame is destroyed first. The null pointer
        // keeps later code from using or deleting it again.
        delete m_Frame;
        m_Frame = nullptr;
        Pump();
    }
}

TEST_F(NoteMapTest, ResetFromTheMenuIsOneUndoStep)
{
    CNoteMapWnd &map = OpenNoteMap(MOD_TYPE_IT, 2);
    m_Instrument->m_NoteMap[5] = 99;
    m_Instrument->m_NoteMap[6] = 98;
    std::unique_ptr<QMenu> menu(map.BuildContextMenu());
    for (QAction *action : menu->actions())
    {
        if (action->data().toUInt() == CNoteMapWnd::cmdResetMap)
            action->trigger();
    }
    // Reset makes key k play note k + 1, so key 5 holds 6 again. Both changed entries return in a
    // single undo step.
    EXPECT_EQ(m_Instrument->m_NoteMap[5], 6);
    EXPECT_EQ(m_Instrument->m_NoteMap[6], 7);
    EXPECT_EQ(m_Document->UndoSteps(1), 1u);
    EXPECT_TRUE(m_Document->doc.IsModified());
}

TEST_F(NoteMapTest, ShowingAnEmptySlotCreatesItAndTheNameReadsTheRow)
{
    CNoteMapWnd &map = OpenNoteMap(MOD_TYPE_IT, 3);
    // Raises the count without creating an instrument, which leaves slot 2 empty until the map is
    // told to show it.
    m_Document->Song().m_NumInstruments = 2;
    map.SetCurrentInstrument(2);
    ASSERT_NE(m_Document->Song().m_Instruments[2], nullptr);
    m_Document->Song().m_Instruments[2]->m_SampleMap[60] = 3;
    map.SetCurrentKey(60);
    // Keys count from 0 and notes from 1, so key 60 is compared with note 61. Only the three
    // characters of the note name are compared.
    EXPECT_EQ(map.AccessibleName().left(3), QString::fromStdU16String(m_Document->Song().NoteDisplayName(61, 2)).left(3));
    EXPECT_TRUE(map.AccessibleName().contains(QStringLiteral(": sample 3 at ")));
    map.SetCurrentKey(61);
    // The entry changes after the key is selected, so the name has to be built from the map when
    // it is asked for.
    m_Document->Song().m_Instruments[2]->m_SampleMap[61] = 0;
    EXPECT_TRUE(map.AccessibleName().endsWith(QStringLiteral(": no sample")));
}
