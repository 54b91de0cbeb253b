// The pattern editor in the real program, on songs opened through File > Open, where nothing but the program links
// the document, its window, the pattern view and the pane: the play commands from their keys (the default map and
// the Impulse Tracker map) and the pane's buttons, judged by what plays (the row it starts on, whether the pattern
// loops or the song goes on); the pattern the view shows after the order list, the keys, a page change or a channel
// removal; the edit step after a page change; the main toolbar's tempo box; and the status bar's cursor text.
#include "tests/zikdesk/MainWindowFixture.h"

#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandSet.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/MainToolBar.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/views/ChildFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

namespace
{

// What the rendered blocks showed of the playing position, as the pattern view drew its play cursor.
struct PlayedPositions
{
    std::uint32_t firstRow = ~0u;
    std::uint16_t firstPattern = 0xFFFF;
    std::set<std::uint16_t> patterns;
    bool wrapped = false; // a row came again after a later one in the same pattern
};

class PatternEditorRoadTest : public zik::test::MainWindowTest
{
protected:
    // An IT song whose orders 0, 1, 2 play patterns 5, 2 and 0 (8, 8 and 16 rows); a note starts every row.
    std::filesystem::path WriteOrderedSong()
    {
        const auto path = Folder() / "orders.it";
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc doc(host);
        EXPECT_TRUE(doc.OnNewDocument());
        CSoundFile &song = doc.GetSoundFile();
        song.m_Patterns.ClearAll();
        for (const auto &[pattern, rows] : {std::pair<PATTERNINDEX, std::uint32_t>{0, 16}, {2, 8}, {5, 8}})
        {
            EXPECT_TRUE(song.m_Patterns.CreateAt(pattern, rows));
            for (std::uint32_t row = 0; row < rows; row++)
                song.m_Patterns[pattern].GetCell(row, 0).note = static_cast<std::uint8_t>(49 + row);
        }
        song.m_Sequences().assign({5, 2, 0});
        EXPECT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(path), false));
        return path;
    }

    void OpenSong()
    {
        m_View = Open(WriteOrderedSong());
        ASSERT_NE(m_View, nullptr);
        QCoreApplication::processEvents();
        m_View->setFocus(Qt::OtherFocusReason);
        CChildFrame *child = CChildFrame::GetActiveFrame();
        ASSERT_NE(child, nullptr);
        m_Pane = dynamic_cast<CCtrlPatterns *>(child->GetPaneHost()->GetCurrentControlDlg());
        ASSERT_NE(m_Pane, nullptr);
        m_Doc = child->GetDocument().GetModDoc();
        ASSERT_NE(m_Doc, nullptr);
        ASSERT_EQ(m_Doc->GetFrame() != nullptr, true) << "the program gives the document its window";
    }

    // Puts the cursor on a row of the shown pattern with the arrow keys.
    void CursorToRow(std::uint32_t row)
    {
        while (m_View->GetCurrentRow() > row)
            QTest::keyClick(m_View, Qt::Key_Up);
        for (int i = 0; i < 64 && m_View->GetCurrentRow() < row; i++)
            QTest::keyClick(m_View, Qt::Key_Down);
        ASSERT_EQ(m_View->GetCurrentRow(), row);
    }

    // Renders until `rows` rows have played (or the song stopped), recording what the view showed.
    PlayedPositions Play(int rows)
    {
        PlayedPositions played;
        std::uint32_t lastRow = ~0u;
        std::uint16_t lastPattern = 0xFFFF;
        int seen = 0;
        for (int block = 0; block < 2000 && seen < rows && Frame().GetPlayback().IsPlaying(); block++)
        {
            Render(512);
            const std::uint16_t pattern = m_View->GetPlayPattern();
            const std::uint32_t row = m_View->GetPlayRow();
            if (pattern == CViewPattern::NoPattern || (pattern == lastPattern && row == lastRow))
                continue;
            if (played.firstPattern == 0xFFFF)
            {
                played.firstPattern = pattern;
                played.firstRow = row;
            }
            if (pattern == lastPattern && row < lastRow)
                played.wrapped = true;
            played.patterns.insert(pattern);
            lastPattern = pattern;
            lastRow = row;
            seen++;
        }
        return played;
    }

    void Stop()
    {
        m_View->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(m_View, Qt::Key_Escape);
        QCoreApplication::processEvents();
        ASSERT_FALSE(Frame().GetPlayback().IsPlaying());
    }

    void ClickPaneButton(std::uint32_t id)
    {
        QAction *action = m_Pane->ToolbarAction(id);
        ASSERT_NE(action, nullptr);
        auto *toolbar = m_Pane->findChild<QToolBar *>();
        ASSERT_NE(toolbar, nullptr);
        QWidget *button = toolbar->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // A map that comes with the program, as the keyboard page's import takes it.
    void UseShippedKeys(const char *name)
    {
        InputHandler *handler = InputHandler::Instance();
        ASSERT_NE(handler, nullptr);
        KeyCommandSet keys = handler->GetKeyCommands();
        const auto file = std::filesystem::path(ZIK_QUAVIRO_EXE).parent_path() / "extraKeymaps" / name;
        ASSERT_TRUE(keys.LoadFile(zik::FilePath::FromStdPath(file)));
        handler->SetNewCommandSet(keys);
    }
    // The Impulse Tracker map.
    void UseImpulseTrackerKeys() { UseShippedKeys("US_zik-it2_classic.zkb"); }

    // How a play command is given, and what it must play from the cursor on row 3 of order 0 (pattern 5).
    struct PlayCase
    {
        const char *what;
        std::function<void()> give;
        std::uint32_t startRow;
        bool loops;
    };
    void ExpectPlays(const PlayCase &c)
    {
        SCOPED_TRACE(c.what);
        m_Pane->GetOrderList().SelectOrder(0, true);
        CursorToRow(3);
        c.give();
        QCoreApplication::processEvents();
        ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
        EXPECT_EQ(m_Pane->LoopPatternBox().isChecked(), c.loops);
        // Pattern 5 has 8 rows: ten rows played either loop it or go on into order 1's pattern 2.
        const PlayedPositions played = Play(10);
        EXPECT_EQ(played.firstPattern, 5);
        EXPECT_EQ(played.firstRow, c.startRow);
        if (c.loops)
        {
            EXPECT_EQ(played.patterns, std::set<std::uint16_t>{5});
            EXPECT_TRUE(played.wrapped);
        }
        else
        {
            EXPECT_EQ(played.patterns, (std::set<std::uint16_t>{5, 2}));
        }
        Stop();
    }

    std::function<void()> Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return [this, key, modifiers] { QTest::keyClick(m_View, key, modifiers); };
    }

    // Clicks a tab, and then the pattern view and pane of the window once the Patterns page shows again.
    void ShowPageAndReturn(int page)
    {
        ASSERT_TRUE(ShowPage(page));
        QCoreApplication::processEvents();
        ASSERT_TRUE(ShowPage(IDD_CONTROL_PATTERNS));
        TakeNewPatternView();
    }

    // The pattern view the window shows once the Patterns page is back, with the focus.
    void TakeNewPatternView()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [this]
            {
                m_View = dynamic_cast<CViewPattern *>(CChildFrame::GetActiveFrame()->GetEditorView());
                return m_View != nullptr;
            }));
        // What the page change posted (the view's link to the pane, the pane's state) arrives before the user's keys.
        QCoreApplication::processEvents();
        m_View->setFocus(Qt::OtherFocusReason);
    }

    void ClickOrder(ORDERINDEX order)
    {
        COrderList &list = m_Pane->GetOrderList();
        ASSERT_GT(list.ColumnWidth(), 0);
        const int x = (order - list.GetFirstVisible()) * list.ColumnWidth() + list.ColumnWidth() / 2;
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, list.viewport()->height() / 2));
        QCoreApplication::processEvents();
    }

    CViewPattern *m_View = nullptr;
    CCtrlPatterns *m_Pane = nullptr;
    CModDoc *m_Doc = nullptr;
};

} // namespace

TEST_F(PatternEditorRoadTest, ThePlayKeysOfTheDefaultMapAndThePaneButtonsPlayFromWhereTheySay)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    const PlayCase cases[] = {
        {"F7: Play Pattern from Start", Key(Qt::Key_F7), 0, true},
        {"Ctrl+F7: Play Pattern from Cursor", Key(Qt::Key_F7, Qt::ControlModifier), 3, true},
        {"Ctrl+F6: Play Song from Cursor", Key(Qt::Key_F6, Qt::ControlModifier), 3, false},
        {"Alt+F6: Play Song from Pattern Start", Key(Qt::Key_F6, Qt::AltModifier), 0, false},
        {"the Play Pattern button", [this] { ClickPaneButton(CCtrlPatterns::idPlayPattern); }, 3, true},
        {"the Replay Pattern button", [this] { ClickPaneButton(CCtrlPatterns::idReplayPattern); }, 0, true},
    };
    for (const PlayCase &c : cases)
        ExpectPlays(c);
}

TEST_F(PatternEditorRoadTest, ThePlayKeysOfTheImpulseTrackerMapPlayFromWhereTheySay)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    ASSERT_NO_FATAL_FAILURE(UseImpulseTrackerKeys());
    const PlayCase cases[] = {
        {"F6: Play Pattern from Start", Key(Qt::Key_F6), 0, true},
        {"F7: Play Song from Cursor", Key(Qt::Key_F7), 3, false},
        {"Ctrl+F7: Play Pattern from Cursor", Key(Qt::Key_F7, Qt::ControlModifier), 3, true},
        {"Alt+F6: Play Song from Pattern Start", Key(Qt::Key_F6, Qt::AltModifier), 0, false},
    };
    for (const PlayCase &c : cases)
        ExpectPlays(c);
}

TEST_F(PatternEditorRoadTest, TheLoopPatternBoxKeepsAPlayingSongInItsPattern)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    QTest::keyClick(m_View, Qt::Key_F5);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    EXPECT_FALSE(m_Pane->LoopPatternBox().isChecked());
    // The box is ticked while order 0 plays.
    ASSERT_TRUE(QTest::qWaitFor(
        [this]
        {
            Render(512);
            return m_View->GetPlayPattern() == 5;
        }));
    QTest::mouseClick(&m_Pane->LoopPatternBox(), Qt::LeftButton);
    ASSERT_TRUE(m_Pane->LoopPatternBox().isChecked());
    const PlayedPositions played = Play(12);
    EXPECT_EQ(played.patterns, std::set<std::uint16_t>{5});
    EXPECT_TRUE(played.wrapped);
    Stop();
}

TEST_F(PatternEditorRoadTest, PlayingFromTheCursorOnAnotherPageStartsWhereThePatternEditorWasLeft)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    m_Pane->GetOrderList().SelectOrder(1, true);
    ASSERT_EQ(m_View->GetCurrentPattern(), 2);
    CursorToRow(5);
    ASSERT_TRUE(ShowPage(IDD_CONTROL_COMMENTS));
    QCoreApplication::processEvents();
    ASSERT_NE(m_Doc->GetFrame(), nullptr);
    const EditPosition position = m_Doc->CurrentEditPosition();
    EXPECT_EQ(position.pattern, 2);
    EXPECT_EQ(position.row, 5u);
    EXPECT_EQ(position.order, 1);
}

TEST_F(PatternEditorRoadTest, TheViewShowsThePatternOfTheSelectedOrderWhateverTheUserDid)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    ASSERT_NE(m_View->GetPane(), nullptr) << "the program links the view to its pane";
    EXPECT_EQ(m_View->GetCurrentPattern(), 5) << "order 0 holds pattern 5";
    EXPECT_EQ(m_View->GetCurrentOrder(), 0);

    // Next Order (Ctrl+Right) moves view and list together.
    QTest::keyClick(m_View, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(m_Pane->GetOrderList().GetCurrentOrder(), 1);
    EXPECT_EQ(m_View->GetCurrentPattern(), 2);
    EXPECT_EQ(m_View->GetCurrentOrder(), 1);
    CursorToRow(5);

    // Another page and back: the same order, pattern and row.
    for (int page : {IDD_CONTROL_COMMENTS, IDD_CONTROL_GLOBALS})
    {
        SCOPED_TRACE(page);
        ASSERT_NO_FATAL_FAILURE(ShowPageAndReturn(page));
        EXPECT_EQ(m_Pane->GetOrderList().GetCurrentOrder(), 1);
        EXPECT_EQ(m_View->GetCurrentPattern(), 2);
        EXPECT_EQ(m_View->GetCurrentOrder(), 1);
        EXPECT_EQ(m_View->GetCurrentRow(), 5u);
    }

    // Next Pattern (keypad +) shows another pattern; a click on the order still selected brings its pattern back.
    QTest::keyClick(m_View, Qt::Key_Plus, Qt::KeypadModifier);
    ASSERT_NE(m_View->GetCurrentPattern(), 2);
    ClickOrder(m_Pane->GetOrderList().GetCurrentOrder());
    EXPECT_EQ(m_View->GetCurrentPattern(), m_Doc->GetSoundFile().m_Sequences()[m_Pane->GetOrderList().GetCurrentOrder()]);
    ClickOrder(1);
    ASSERT_EQ(m_View->GetCurrentPattern(), 2);

    // "Remove this channel" from a channel header keeps the pattern shown.
    const CHANNELINDEX channels = m_Doc->GetSoundFile().GetNumChannels();
    bool chosen = false;
    m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint)
    {
        for (QAction *action : menu.findChildren<QAction *>())
        {
            if (!action->menu() && action->data().toUInt() == 43150 && action->isEnabled())
            {
                chosen = true;
                action->trigger();
                return;
            }
        }
    };
    const PatternGeometry &g = m_View->Geometry();
    QTest::mouseClick(m_View->viewport(), Qt::RightButton, Qt::NoModifier,
                      QPoint(g.headerWidth + 3 * g.channelWidth + g.channelWidth / 2, 4));
    m_View->m_RunPopupMenu = nullptr;
    QCoreApplication::processEvents();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(m_Doc->GetSoundFile().GetNumChannels(), channels - 1);
    EXPECT_EQ(m_View->GetCurrentPattern(), 2);
    EXPECT_EQ(m_View->GetCurrentOrder(), 1);
}

TEST_F(PatternEditorRoadTest, TheEditStepShownIsTheStepUsedAfterEveryPageChange)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    if (!m_View->IsEditingEnabled())
        QTest::keyClick(m_View, Qt::Key_Space);
    ASSERT_TRUE(m_View->IsEditingEnabled());
    CPatEdit &field = m_Pane->EditStepField();
    field.setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("3"));
    m_View->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(m_View->GetEditStep(), 3u);

    const auto pageChanges = {std::function<void()>([this] {
                                  // Alt+S, Alt+P: the Samples page and back by the keys of the default map.
                                  QTest::keyClick(m_View, Qt::Key_S, Qt::AltModifier);
                                  QWidget *samples = nullptr;
                                  ASSERT_TRUE(QTest::qWaitFor(
                                      [&]
                                      {
                                          samples = CChildFrame::GetActiveFrame()->GetEditorView();
                                          return samples && !dynamic_cast<CViewPattern *>(samples);
                                      }));
                                  QCoreApplication::processEvents();
                                  samples->setFocus(Qt::OtherFocusReason);
                                  QTest::keyClick(samples, Qt::Key_P, Qt::AltModifier);
                              }),
                              std::function<void()>([this] { ShowPageAndReturn(IDD_CONTROL_GLOBALS); })};
    for (const auto &change : pageChanges)
    {
        change();
        ASSERT_NO_FATAL_FAILURE(TakeNewPatternView());
        EXPECT_EQ(field.text(), QStringLiteral("3"));
        EXPECT_EQ(m_View->GetEditStep(), 3u);
        // A note steps the cursor by the box's step.
        CursorToRow(1);
        QTest::keyClick(m_View, Qt::Key_Q);
        EXPECT_EQ(m_View->GetCurrentRow(), 4u);
    }
}

TEST_F(PatternEditorRoadTest, TheFastTrackerMapPlaysFromTheStartAndResumesWithTheProgramsDefaults)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    ASSERT_NO_FATAL_FAILURE(UseShippedKeys("US_zik-ft2_classic.zkb"));
    ASSERT_FALSE(App().GetSettings()->m_DistinguishModifiers.Get()) << "the program's default";
    // F5 is an octave key in this map.
    m_View->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(m_View, Qt::Key_F5);
    EXPECT_FALSE(Frame().GetPlayback().IsPlaying());

    // Shift+F6 plays from the song's start, wherever the cursor is.
    m_Pane->GetOrderList().SelectOrder(1, true);
    m_View->setFocus(Qt::OtherFocusReason);
    CursorToRow(3);
    QTest::keyClick(m_View, Qt::Key_F6, Qt::ShiftModifier);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    const PlayedPositions played = Play(3);
    EXPECT_EQ(played.firstPattern, 5) << "order 0's pattern";
    EXPECT_EQ(played.firstRow, 0u);

    // Shift+F5 pauses, and again resumes where the song was.
    QTest::keyClick(m_View, Qt::Key_F5, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    ASSERT_FALSE(Frame().GetPlayback().IsPlaying());
    const std::uint32_t pausedRow = m_Doc->GetSoundFile().m_PlayState.row;
    ASSERT_GT(pausedRow, 0u);
    QTest::keyClick(m_View, Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    const PlayedPositions resumed = Play(1);
    EXPECT_EQ(resumed.firstPattern, 5);
    EXPECT_GE(resumed.firstRow, pausedRow);
    Stop();
}

TEST_F(PatternEditorRoadTest, TheTempoBoxTakesTheFocusOnAClickAndAppliesTheTypedTempoOnEnter)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    CSoundFile &song = m_Doc->GetSoundFile();
    const std::vector<PATTERNINDEX> orders(song.m_Sequences().begin(), song.m_Sequences().end());
    QLineEdit &tempo = *Frame().GetMainToolBar()->TempoText();
    ClickOrder(1);
    ASSERT_TRUE(m_Pane->GetOrderList().hasFocus());

    // Stopped, the typed tempo is the song's initial one, as on the General page, and the keys stay out of the
    // order list.
    ASSERT_FALSE(m_Doc->IsModified());
    QTest::mouseClick(&tempo, Qt::LeftButton);
    ASSERT_TRUE(tempo.hasFocus());
    EXPECT_FALSE(tempo.isReadOnly());
    tempo.selectAll();
    QTest::keyClicks(&tempo, QStringLiteral("130"));
    QTest::keyClick(&tempo, Qt::Key_Return);
    EXPECT_EQ(std::vector<PATTERNINDEX>(song.m_Sequences().begin(), song.m_Sequences().end()), orders);
    EXPECT_EQ(song.m_DefaultTempo, 1300000u);
    EXPECT_TRUE(m_Doc->IsModified());
    EXPECT_EQ(tempo.text(), QStringLiteral("130"));
    // Its up arrow steps it by one, the speed's arrows stay for a playing song.
    CToolStepper &stepper = *Frame().GetMainToolBar()->GetStepper(CMainToolBar::Stepper::Tempo);
    ASSERT_TRUE(stepper.isEnabled());
    EXPECT_FALSE(Frame().GetMainToolBar()->GetStepper(CMainToolBar::Stepper::Speed)->isEnabled());
    QTest::mouseClick(stepper.UpButton(), Qt::LeftButton);
    EXPECT_EQ(song.m_DefaultTempo, 1310000u);
    EXPECT_EQ(tempo.text(), QStringLiteral("131"));

    // Playing, the typed tempo is the song's on Enter.
    ClickOrder(1);
    QTest::keyClick(&m_Pane->GetOrderList(), Qt::Key_F5);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    Render();
    QTest::mouseClick(&tempo, Qt::LeftButton);
    ASSERT_TRUE(tempo.hasFocus());
    tempo.selectAll();
    QTest::keyClicks(&tempo, QStringLiteral("140"));
    QTest::keyClick(&tempo, Qt::Key_Return);
    EXPECT_EQ(song.m_PlayState.tempo, 1400000u);
    EXPECT_EQ(tempo.text(), QStringLiteral("140"));
    EXPECT_EQ(std::vector<PATTERNINDEX>(song.m_Sequences().begin(), song.m_Sequences().end()), orders);
    tempo.selectAll();
    QTest::keyClicks(&tempo, QStringLiteral("5000"));
    QTest::keyClick(&tempo, Qt::Key_Return);
    EXPECT_EQ(song.m_PlayState.tempo, song.GetModSpecifications().tempoMaxBPM * 10000u) << "within the format's range";
    EXPECT_EQ(song.m_DefaultTempo, 1310000u) << "playing, only the play state changes";
    Stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tempo.text() == QStringLiteral("131"); })) << "the song's initial tempo";
}

TEST_F(PatternEditorRoadTest, TheStatusBarTellsTheCursorOfTheActiveSongAsItsRowsAreNumbered)
{
    App().GetSettings()->m_PatternSetup = App().GetSettings()->m_PatternSetup.Get() | PatternViewOptions::HexRows;
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    CViewPattern *first = m_View;
    m_Pane->GetOrderList().SelectOrder(2, true); // pattern 0: 16 rows
    first->setFocus(Qt::OtherFocusReason);
    m_View = first;
    CursorToRow(12);
    EXPECT_EQ(Frame().GetPaneText(StatusPane::Cursor), QStringLiteral("Row 0C, Col 1")) << "hex, as the rows read";

    CViewPattern *second = Open(WriteSong("second.xm"));
    ASSERT_NE(second, nullptr);
    QCoreApplication::processEvents();
    second->setFocus(Qt::OtherFocusReason);
    m_View = second;
    CursorToRow(2);
    EXPECT_EQ(Frame().GetPaneText(StatusPane::Cursor), QStringLiteral("Row 02, Col 1"));

    // Ctrl+Tab back to the first song: its cursor, not the second's.
    QTest::keyClick(second, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveDocument() == m_Doc; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame().GetPaneText(StatusPane::Cursor), QStringLiteral("Row 0C, Col 1"));
}

TEST_F(PatternEditorRoadTest, WithOverflowPasteOnAPasteRunsOnIntoThePatternsOfTheNextOrders)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    if (!m_View->IsEditingEnabled())
        QTest::keyClick(m_View, Qt::Key_Space);
    ASSERT_TRUE(m_View->IsEditingEnabled());
    CSoundFile &song = m_Doc->GetSoundFile();
    const auto note = [&song](PATTERNINDEX pattern, std::uint32_t row)
    { return static_cast<int>(song.m_Patterns[pattern].GetCell(row, 0).note); };

    // The sixteen rows of order 2's pattern 0, selected with Shift+Down and copied with Ctrl+C.
    ClickOrder(2);
    ASSERT_EQ(m_View->GetCurrentPattern(), 0);
    m_View->setFocus(Qt::OtherFocusReason);
    CursorToRow(0);
    PressWithShiftHeld(*m_View, Qt::Key_Down, 15);
    ASSERT_EQ(m_View->GetSelection().GetNumRows(), 16u);
    QTest::keyClick(m_View, Qt::Key_C, Qt::ControlModifier);

    // Ovf on, then Edit > Paste on row 5 of order 0's eight-row pattern 5.
    ASSERT_FALSE(m_Pane->ToolbarAction(CCtrlPatterns::idOverflowPaste)->isChecked());
    ClickPaneButton(CCtrlPatterns::idOverflowPaste);
    ASSERT_TRUE(m_Pane->ToolbarAction(CCtrlPatterns::idOverflowPaste)->isChecked());
    ClickOrder(0);
    ASSERT_EQ(m_View->GetCurrentPattern(), 5);
    m_View->setFocus(Qt::OtherFocusReason);
    CursorToRow(5);
    ASSERT_TRUE(Choose(57637)); // Edit > Paste

    // Pattern 0's rows hold the notes 49 + row: rows 0-2 fill pattern 5's last rows, rows 3-10 order 1's pattern 2,
    // rows 11-15 the first rows of order 2's pattern 0, and its row 5 on keeps its own note.
    for (std::uint32_t row = 0; row < 5; row++)
        EXPECT_EQ(note(5, row), 49 + int(row)) << "before the paste, row " << row;
    for (std::uint32_t row = 5; row < 8; row++)
        EXPECT_EQ(note(5, row), 49 + int(row) - 5) << "pattern 5, row " << row;
    for (std::uint32_t row = 0; row < 8; row++)
        EXPECT_EQ(note(2, row), 52 + int(row)) << "pattern 2, row " << row;
    for (std::uint32_t row = 0; row < 5; row++)
        EXPECT_EQ(note(0, row), 60 + int(row)) << "pattern 0, row " << row;
    EXPECT_EQ(note(0, 5), 54) << "past the block";
    EXPECT_EQ((std::vector<PATTERNINDEX>(song.m_Sequences().begin(), song.m_Sequences().end())),
              (std::vector<PATTERNINDEX>{5, 2, 0}))
        << "enough orders follow: none is added";
    // The view shows where the block ended: order 2's pattern 0, its five pasted rows selected.
    EXPECT_EQ(m_View->GetCurrentPattern(), 0);
    EXPECT_EQ(m_Pane->GetOrderList().GetCurrentOrder(), 2);
    EXPECT_EQ(m_View->GetSelection().GetStartRow(), 0u);
    EXPECT_EQ(m_View->GetSelection().GetEndRow(), 4u);
    EXPECT_TRUE(User().boxes.empty()) << "everything fitted";

    // One Undo gives back all three patterns.
    ASSERT_TRUE(Choose(57643)); // Edit > Undo
    for (const auto &[pattern, rows] : {std::pair<PATTERNINDEX, std::uint32_t>{0, 16}, {2, 8}, {5, 8}})
        for (std::uint32_t row = 0; row < rows; row++)
            EXPECT_EQ(note(pattern, row), 49 + int(row)) << "undone: pattern " << pattern << ", row " << row;

    // On row 12 of the last order's pattern four rows fit; the paste says that the other twelve did not.
    ClickOrder(2);
    m_View->setFocus(Qt::OtherFocusReason);
    CursorToRow(12);
    ASSERT_TRUE(Choose(57637));
    for (std::uint32_t row = 12; row < 16; row++)
        EXPECT_EQ(note(0, row), 49 + int(row) - 12) << "pattern 0, row " << row;
    ASSERT_EQ(User().boxes.size(), 1u);
    EXPECT_EQ(User().boxes[0].text, u"12 rows of the clipboard did not fit after the last order and were not pasted.");
    EXPECT_EQ(m_View->GetSelection().GetStartRow(), 12u);
    EXPECT_EQ(m_View->GetSelection().GetEndRow(), 15u);
    ASSERT_TRUE(Choose(57643));

    // Ovf off again (the default keys bind no key to it): the paste stops at the end of its pattern.
    ClickPaneButton(CCtrlPatterns::idOverflowPaste);
    ASSERT_FALSE(m_Pane->ToolbarAction(CCtrlPatterns::idOverflowPaste)->isChecked());
    ClickOrder(0);
    m_View->setFocus(Qt::OtherFocusReason);
    CursorToRow(5);
    ASSERT_TRUE(Choose(57637));
    EXPECT_EQ(note(5, 7), 51);
    EXPECT_EQ(note(2, 0), 49) << "nothing past the pattern's end";
}

TEST_F(PatternEditorRoadTest, ANewSongStartsWithTheEditStepTheSettingsKeep)
{
    AppSettings &settings = *App().GetSettings();
    ASSERT_EQ(settings.m_Spacing.Get(), 0u) << "fresh settings";
    Frame().GetRouter().UpdateOutsideMenus();
    QToolButton *newSong = nullptr;
    for (QToolButton *button : Frame().GetMainToolBar()->findChildren<QToolButton *>())
        if (button->defaultAction() && button->defaultAction()->data().toUInt() == MenuCommand::FileNew)
            newSong = button;
    ASSERT_NE(newSong, nullptr);
    for (const std::uint32_t step : {0u, 2u})
    {
        SCOPED_TRACE(step);
        // The toolbar's New.
        const int frames = CChildFrame::GetFrameCount();
        QTest::mouseClick(newSong, Qt::LeftButton, {}, QPoint(4, newSong->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return CChildFrame::GetFrameCount() == frames + 1; }));
        ASSERT_NO_FATAL_FAILURE(TakeNewPatternView());
        m_Pane = dynamic_cast<CCtrlPatterns *>(CChildFrame::GetActiveFrame()->GetPaneHost()->GetCurrentControlDlg());
        ASSERT_NE(m_Pane, nullptr);
        EXPECT_EQ(m_Pane->EditStepField().text(), QString::number(step));
        EXPECT_EQ(m_View->GetEditStep(), step);
        if (!m_View->IsEditingEnabled())
            QTest::keyClick(m_View, Qt::Key_Space);
        CursorToRow(1);
        QTest::keyClick(m_View, Qt::Key_Q);
        EXPECT_EQ(m_View->GetCurrentRow(), 1u + step) << "the note steps the cursor by the box's step";

        // A step typed into the box is the next new song's.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_Pane->LockCount() == 0; }));
        CPatEdit &field = m_Pane->EditStepField();
        field.setFocus(Qt::OtherFocusReason);
        field.selectAll();
        QTest::keyClicks(&field, QStringLiteral("2"));
        EXPECT_EQ(settings.m_Spacing.Get(), 2u);
    }
}

namespace
{

class OrderListRoadTest : public PatternEditorRoadTest
{
protected:
    COrderList &List() { return m_Pane->GetOrderList(); }
    std::vector<PATTERNINDEX> Orders()
    {
        const Sequence &sequence = m_Doc->GetSoundFile().m_Sequences();
        return std::vector<PATTERNINDEX>(sequence.begin(), sequence.end());
    }
    QPoint OrderPoint(ORDERINDEX order)
    {
        return {(order - List().GetFirstVisible()) * List().ColumnWidth() + List().ColumnWidth() / 2,
                List().viewport()->height() / 2};
    }
    // The press and release of the first click, then the double-click, as the window system sends them.
    void DoubleClickOrder(ORDERINDEX order)
    {
        QTest::mouseClick(List().viewport(), Qt::LeftButton, Qt::NoModifier, OrderPoint(order));
        QTest::mouseDClick(List().viewport(), Qt::LeftButton, Qt::NoModifier, OrderPoint(order));
        QCoreApplication::processEvents();
    }
    // Right-clicks a cell of the view and chooses the item with `command` from the menu it opens.
    bool ChooseFromViewMenu(std::uint32_t row, std::uint32_t command)
    {
        bool chosen = false;
        m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint)
        {
            for (QAction *action : menu.findChildren<QAction *>())
            {
                if (!action->menu() && action->data().toUInt() == command && action->isEnabled())
                {
                    chosen = true;
                    action->trigger();
                    return;
                }
            }
        };
        QTest::mouseClick(m_View->viewport(), Qt::RightButton, Qt::NoModifier,
                          m_View->CursorToPoint(PatternCursor(row, 0, 0)) + QPoint(2, 2));
        m_View->m_RunPopupMenu = nullptr;
        QCoreApplication::processEvents();
        return chosen;
    }
    // The list's highlight and the view are on one order, and the view shows that order's pattern.
    void ExpectListAndViewAgree(const char *after)
    {
        SCOPED_TRACE(after);
        const ORDERINDEX order = List().GetCurrentOrder();
        EXPECT_EQ(m_View->GetCurrentOrder(), order);
        const std::vector<PATTERNINDEX> orders = Orders();
        ASSERT_LT(order, orders.size());
        EXPECT_EQ(m_View->GetCurrentPattern(), orders[order]) << "order " << order;
    }
};

} // namespace

TEST_F(OrderListRoadTest, EnterAndADoubleClickShowTheOrdersPatternAndOnlyAnEmptyOrderGetsANewOne)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    const std::vector<PATTERNINDEX> before = Orders();

    // Enter on order 1 shows its pattern 2 in the view, which takes the focus; the song is unchanged.
    ClickOrder(1);
    ASSERT_TRUE(List().hasFocus());
    ClickOrder(0);
    QTest::keyClick(&List(), Qt::Key_Right, Qt::NoModifier);
    ASSERT_EQ(List().GetCurrentOrder(), 1);
    QTest::keyClick(&List(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_View->GetCurrentPattern(), 2);
    EXPECT_TRUE(m_View->hasFocus());
    EXPECT_EQ(Orders(), before);
    EXPECT_FALSE(m_Doc->GetPatternUndo().CanUndo());

    // The keypad's Enter on order 2 does the same.
    ClickOrder(2);
    QTest::keyClick(&List(), Qt::Key_Enter, Qt::KeypadModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_View->GetCurrentPattern(), 0);
    EXPECT_EQ(Orders(), before);

    // A double-click on order 0 shows pattern 5.
    DoubleClickOrder(0);
    EXPECT_EQ(m_View->GetCurrentPattern(), 5);
    EXPECT_EQ(Orders(), before);
    EXPECT_FALSE(m_Doc->GetPatternUndo().CanUndo());
    ExpectListAndViewAgree("the double-click on a pattern");

    // On the empty order after the last a double-click makes a new pattern there, and the view shows it.
    DoubleClickOrder(3);
    const std::vector<PATTERNINDEX> now = Orders();
    ASSERT_GE(now.size(), 4u);
    EXPECT_EQ(std::vector<PATTERNINDEX>(now.begin(), now.begin() + 3), before);
    EXPECT_TRUE(m_Doc->GetSoundFile().m_Patterns.IsValidPat(now[3]));
    EXPECT_EQ(m_View->GetCurrentPattern(), now[3]);
    EXPECT_EQ(m_Doc->GetPatternUndo().GetUndoName(), u"New Pattern");
}

TEST_F(OrderListRoadTest, EveryUndoAndRedoLeavesTheListAndTheViewOnOneOrder)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    if (!m_View->IsEditingEnabled())
        QTest::keyClick(m_View, Qt::Key_Space);
    ASSERT_TRUE(m_View->IsEditingEnabled());
    const auto undo = [this] { ASSERT_TRUE(Choose(57643)); QCoreApplication::processEvents(); };
    const auto redo = [this] { ASSERT_TRUE(Choose(57644)); QCoreApplication::processEvents(); };

    // A split of order 2's pattern 0 at row 8 puts the new pattern after it; undo and redo, twice.
    ClickOrder(2);
    m_View->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(ChooseFromViewMenu(8, 32909));
    ASSERT_EQ(Orders().size(), 4u);
    ExpectListAndViewAgree("the split");
    for (int round = 0; round < 2; round++)
    {
        undo();
        EXPECT_EQ(Orders(), (std::vector<PATTERNINDEX>{5, 2, 0}));
        ExpectListAndViewAgree("undo of the split");
        redo();
        EXPECT_EQ(Orders().size(), 4u);
        ExpectListAndViewAgree("redo of the split");
    }
    undo();

    // An overflow paste from order 0's pattern 5 on into order 1's pattern 2, undone from another order and redone.
    ClickOrder(2);
    m_View->setFocus(Qt::OtherFocusReason);
    CursorToRow(0);
    PressWithShiftHeld(*m_View, Qt::Key_Down, 15);
    QTest::keyClick(m_View, Qt::Key_C, Qt::ControlModifier);
    ClickPaneButton(CCtrlPatterns::idOverflowPaste);
    ClickOrder(0);
    m_View->setFocus(Qt::OtherFocusReason);
    CursorToRow(5);
    ASSERT_TRUE(Choose(57637));
    ExpectListAndViewAgree("the paste");
    ClickOrder(0);
    m_View->setFocus(Qt::OtherFocusReason);
    for (int round = 0; round < 2; round++)
    {
        undo();
        ExpectListAndViewAgree("undo of the paste");
        redo();
        ExpectListAndViewAgree("redo of the paste");
    }

    // A new pattern made on the empty order after the last, undone: the pattern it showed is gone.
    DoubleClickOrder(3);
    ASSERT_GE(Orders().size(), 4u);
    ASSERT_EQ(m_View->GetCurrentPattern(), Orders()[3]);
    m_View->setFocus(Qt::OtherFocusReason);
    undo();
    ExpectListAndViewAgree("undo of the new pattern");
    redo();
    ExpectListAndViewAgree("redo of the new pattern");
}
