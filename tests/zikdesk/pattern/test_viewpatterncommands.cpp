/*
 * Drives the pattern view's commands from the user's side and checks what they leave behind in the
 * cells, the cursor, the status texts and the message boxes. Each test builds a small song, hands
 * it to StartWithStatus, then sends a command id, a view message or a direct call. Status texts
 * and dialogs are diverted into fixture members, so no window waits for input: a script fills the
 * dialog and returns its result. The find record is shared by the whole process, so the fixture
 * puts the earlier one back after each test.
 */
#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include "zikdesk/MessageReport.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/pattern/AmplifyDialog.h"
#include "zikdesk/patternpane/FindReplace.h"
#include "zikdesk/patternpane/FindReplaceDlg.h"
#include "zikdesk/patternpane/PatternGotoDialog.h"
#include "zikdesk/patternpane/PatternPropertiesDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSpinBox>

#include <map>

namespace
{

// Cell notes count from 1, with 0 for an empty cell: 5 octaves of 12 notes plus 1 gives 61, which
// the find message prints as C-5.
constexpr std::uint8_t C5 = 61;

// The view's commands with the status bar and the dialogs in the user's hands: the texts written per pane, and
// each dialog answered by a script.
class ViewPatternCommandsTest : public PatternViewTest
{
protected:
    void SetUp() override { m_SavedFind = FindReplace::Instance(); }
    void TearDown() override
    {
        FindReplace::Instance() = m_SavedFind;
        PatternViewTest::TearDown();
    }
    // The hooks sit on the view, so they can only be set once Start has run; texts written during
    // Start itself are not recorded.
    void StartWithStatus(CSoundFile &song)
    {
        Start(song);
        m_View->m_StatusPane = [this](std::uint32_t pane, const std::u16string &text)
        {
            // A later text replaces the earlier one, so the map holds the last text of a pane, and
            // a pane without an entry was not written since the hooks were set.
            m_Panes[pane] = text;
            m_Writes++;
        };
        m_View->m_RunDialog = [this](QDialog &dialog)
        {
            m_Dialogs++;
            // Without a script the dialog counts as cancelled; the amplify test relies on this for
            // its first try.
            return m_Answer ? m_Answer(dialog) : int(QDialog::Rejected);
        };
    }

    std::map<std::uint32_t, std::u16string> m_Panes;
    int m_Writes = 0;
    int m_Dialogs = 0;
    // Runs in place of the dialog's own event loop: it fills the fields, accepts or not, and
    // returns the code the view sees as the dialog's result.
    std::function<int(QDialog &)> m_Answer;
    FindReplace m_SavedFind;
    ScriptedUserInteraction m_User;
};

} // namespace

TEST_F(ViewPatternCommandsTest, StatusTextsFollowCursorAndSelection)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Orders({0});
    song.Note(0, 2, 1, C5, 0, EffectCommand::SetSpeed, 6);
    StartWithStatus(song.Song());

    // Without the focus only the row and the selection are told.
    m_View->SetCurrentRow(2);
    m_View->SetCurrentColumn(1, PatternCursor::EffectColumn);
    // Rows are shown counting from 0 but channels from 1, so channel 1 reads as "Col 2".
    EXPECT_EQ(m_Panes[43144], u"Row 2, Col 2");
    // Asked with count, because operator[] would create the missing entry.
    EXPECT_EQ(m_Panes.count(43147), 0u);
    // Both corners belong to the selection: channels 0 to 2 are three channels, and row 2 to row 2
    // is one row.
    m_View->SetSelectionRect(PatternCursor(2, 0, 0), PatternCursor(2, 2, 4));
    EXPECT_EQ(m_Panes[43145], u"Selection: 1 row, 3 channels");

    // With the focus a multi-cell selection keeps its text; the channel's live state is told as well.
    m_View->SetStatus(CViewPattern::psFocussed, true);
    m_View->RefreshStatusTexts(false);
    EXPECT_EQ(m_Panes[43145], u"Selection: 1 row, 3 channels");
    // Only the start is compared, as the rest depends on the channel's playing state.
    EXPECT_EQ(m_Panes[43147].substr(0, 6), u"Chn:2;");
    // A single cell describes the cursor's column.
    m_View->SetSelectionRect(PatternCursor(2, 1, 3), PatternCursor(2, 1, 3));
    // Component 3 of channel 1 is the effect placed above: letter A with parameter 06, spelled out
    // as 6 ticks per row.
    EXPECT_EQ(m_Panes[43145], u"A06: Set Speed: 6 ticks/row");
}

TEST_F(ViewPatternCommandsTest, FindNextOpensTheDialogFirstThenSearchesOnWithoutWrapping)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Orders({0});
    song.Note(0, 5, 1, C5).Note(0, 20, 3, C5);
    StartWithStatus(song.Song());

    // The starting conditions hold nothing to look for: the Find/Replace sheet opens (as a posted command).
    FindReplace::Instance() = FindReplace{};
    bool sheetOpened = false;
    m_Answer = [&](QDialog &dialog)
    {
        // The pointer form of the cast gives null for another kind of dialog, so the flag also
        // proves which dialog was opened.
        sheetOpened = dynamic_cast<CFindReplaceDlg *>(&dialog) != nullptr;
        return int(QDialog::Rejected);
    };
    ASSERT_TRUE(m_View->OnCommand(32798));
    // The command is only queued at this point; the dialog runs once the event loop gets its turn.
    EXPECT_EQ(m_Dialogs, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Dialogs, 1);
    EXPECT_TRUE(sheetOpened);
    EXPECT_EQ(m_View->GetCursor(), PatternCursor()) << "nothing was searched";
    EXPECT_TRUE(m_User.boxes.empty());

    // The dialog's OK takes its record and searches from the start of the range.
    m_Answer = [](QDialog &dialog)
    {
        auto &sheet = dynamic_cast<CFindReplaceDlg &>(dialog);
        CFindReplaceTab &find = sheet.FindPage();
        find.Check(0).setChecked(true);
        // The entry is picked by its note value, so the test doesn't depend on the order of the
        // list. The page's handler is then called by hand, before accept takes the choices over.
        find.NoteBox().setCurrentIndex(find.NoteBox().findData(int(C5)));
        find.OnNoteChosen();
        sheet.accept();
        return int(QDialog::Accepted);
    };
    // This command runs the dialog within the call, so no events need processing before the cursor
    // is checked. The first hit is row 5, channel 1.
    ASSERT_TRUE(m_View->OnCommand(57636));
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(5, 1, PatternCursor::NoteColumn));
    ASSERT_TRUE(m_View->OnCommand(32798));
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(20, 3, PatternCursor::NoteColumn));
    EXPECT_TRUE(m_User.boxes.empty());
    // Row 20 holds the last match. Both further searches come up empty, each reports it in a box,
    // and the cursor stays on row 20 instead of returning to row 5.
    for (int i = 0; i < 2; i++)
        m_View->OnCommand(32798);
    ASSERT_EQ(m_User.boxes.size(), 2u) << "the search does not wrap around";
    EXPECT_EQ(m_User.boxes[0].text, u"Cannot find \"C-5  ?? ??? ???\"");
    EXPECT_EQ(m_User.boxes[0].caption, u"Find/Replace");
    EXPECT_EQ(m_View->GetCursor().GetRow(), 20u);
}

TEST_F(ViewPatternCommandsTest, ReplaceWithConfirmationWritesOnlyTheAcceptedCells)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Orders({0});
    song.Note(0, 1, 0, C5).Note(0, 2, 0, C5).Note(0, 3, 0, C5);
    StartWithStatus(song.Song());
    FindReplace find;
    find.findFlags = FindReplace::Note | FindReplace::FullSearch;
    // Equal limits narrow the note range to this single note.
    find.findNoteMin = find.findNoteMax = C5;
    find.replaceFlags = FindReplace::Replace | FindReplace::Note;
    find.replaceNote = C5 + 12;
    FindReplace::Instance() = find;
    // Yes, No, then Cancel.
    m_User.boxAnswers = {MessageBoxResult::Yes, MessageBoxResult::No, MessageBoxResult::Cancel};
    // The record already has something to find, so one call walks through the three matches and
    // asks at each of them.
    m_View->OnEditFindNext();
    EXPECT_EQ(song.Cell(0, 1, 0).note, C5 + 12);
    // Row 2 was answered with No and row 3 with Cancel, so both keep their note; only row 1 goes
    // from 61 to 73.
    EXPECT_EQ(song.Cell(0, 2, 0).note, C5);
    EXPECT_EQ(song.Cell(0, 3, 0).note, C5);
    ASSERT_EQ(m_User.boxes.size(), 3u);
    EXPECT_EQ(m_User.boxes[0].text, u"Replace this occurrence?");
    EXPECT_EQ(m_Document->m_UndoDescriptions, (std::vector<std::string>{"Find / Replace"}));
    // One written cell gives one undo step and one update hint. The hint carries the pattern index
    // from bit 10 up, so pattern 0 leaves plain 0x90.
    EXPECT_EQ(m_Document->m_Hints, (std::vector<std::uint32_t>{0x90}));
}

TEST_F(ViewPatternCommandsTest, GotoLimitsRowAndChannelToThePattern)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Pattern(1, 64).Orders({0, 1});
    StartWithStatus(song.Song());
    m_View->SetCurrentColumn(2, PatternCursor::VolumeColumn);
    m_Answer = [](QDialog &dialog)
    {
        auto &go = dynamic_cast<CPatternGotoDialog &>(dialog);
        // Row 500 lies past the end of a 64-row pattern and must come out as 63, the last row;
        // channel 0 must come out as the first channel.
        go.RowField().setText(QStringLiteral("500"));
        go.ChannelField().setText(QStringLiteral("0"));
        go.OrderField().setText(QStringLiteral("1"));
        go.accept();
        return go.result();
    };
    ASSERT_TRUE(m_View->OnCommand(43217));
    EXPECT_EQ(m_View->GetCurrentPattern(), 1);
    EXPECT_EQ(m_View->GetCurrentOrder(), 1);
    // The cursor started in the volume column of channel 2, so this also shows that the jump goes
    // back to the note column.
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(63, 0, PatternCursor::NoteColumn));
    // Searched for anywhere in the list, since the pane may receive other messages as well.
    EXPECT_NE(std::find(m_Pane.m_Messages.begin(), m_Pane.m_Messages.end(),
                        std::pair<std::uint32_t, std::intptr_t>(CViewPattern::paneSelectOrder, 1)),
              m_Pane.m_Messages.end());
}

TEST_F(ViewPatternCommandsTest, PatternPropertiesResizeWithAnUndoStepAndTellTheOtherViews)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Orders({0});
    StartWithStatus(song.Song());
    // Row 40 exists in 64 rows but not in 32, so shrinking the pattern has to move the cursor to
    // row 31.
    m_View->SetCurrentRow(40);
    m_Answer = [](QDialog &dialog)
    {
        auto &properties = dynamic_cast<CPatternPropertiesDlg &>(dialog);
        properties.RowsBox().setEditText(QStringLiteral("32"));
        properties.accept();
        return properties.result();
    };
    m_View->OnModViewMsg(13, 0);
    EXPECT_EQ(m_Dialogs, 1);
    EXPECT_EQ(song.Song().m_Patterns[0].GetNumRows(), 32u);
    EXPECT_EQ(m_Document->m_UndoDescriptions, (std::vector<std::string>{"Resize"}));
    EXPECT_EQ(m_View->GetCursor().GetRow(), 31u) << "the cursor stays inside the pattern";
    ASSERT_FALSE(m_Document->m_Hints.empty());
    EXPECT_EQ(m_Document->m_Hints.back(), 0x90u);
}

TEST_F(ViewPatternCommandsTest, AmplifyAndCustomTransposeAskThroughTheirDialogs)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Orders({0});
    song.Cell(0, 0, 0).volcmd = VolumeCommand::Volume;
    song.Cell(0, 0, 0).vol = 64;
    song.Note(0, 1, 0, C5);
    StartWithStatus(song.Song());
    // Message 11 with 1 switches editing on; without it the edits below would be refused.
    m_View->OnModViewMsg(11, 1);
    m_View->SetSelectionRect(PatternCursor(0, 0, 0), PatternCursor(1, 0, 4));

    // Cancel changes nothing; OK at 50 % halves the volume.
    m_View->OnModViewMsg(21, 0);
    // No script is set yet, so the dialog is opened and cancelled, and the volume stays at 64.
    EXPECT_EQ(m_Dialogs, 1);
    EXPECT_EQ(song.Cell(0, 0, 0).vol, 64);
    m_Answer = [](QDialog &dialog)
    {
        auto &amp = dynamic_cast<CAmpDlg &>(dialog);
        amp.FactorBox().setValue(50);
        amp.accept();
        return amp.result();
    };
    m_View->OnModViewMsg(21, 0);
    EXPECT_EQ(song.Cell(0, 0, 0).vol, 32);

    // The custom transpose amount comes from the program's number input.
    struct Answer final : INumberInput
    {
        std::optional<int> AskNumber(const zik::ustring &prompt, int minimum, int maximum, int) override
        {
            asked = prompt;
            range = {minimum, maximum};
            return 5;
        }
        zik::ustring asked;
        std::pair<int, int> range;
    } answer;
    // The installed object is a local variable, so it is taken out again before it goes out of
    // scope.
    INumberInput::Install(&answer);
    m_View->OnTransposeCustom(false);
    INumberInput::Install(nullptr);
    EXPECT_EQ(answer.asked, u"Enter transpose amount:");
    EXPECT_EQ(answer.range, (std::pair<int, int>{-119, 119}));
    // The answer 5 is added to the note of row 1: 61 becomes 66.
    EXPECT_EQ(song.Cell(0, 1, 0).note, C5 + 5);
}

TEST_F(ViewPatternCommandsTest, RowPlayTimeIsToldForTheCursorRow)
{
    // Pattern 0 jumps back to its own start, so order 1 is never played.
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Pattern(1, 64).Pattern(2, 64).Orders({0, 1});
    song.Note(0, 63, 0, 0, 0, EffectCommand::PositionJump, 0);
    // Pattern 2 is slow: 255 ticks of 2.5 / 32 s, 19.921875 s a row.
    song.Note(2, 0, 0, 0, 0, EffectCommand::SetSpeed, 255).Note(2, 0, 1, 0, 0, EffectCommand::SetTempo, 0x20);
    StartWithStatus(song.Song());

    struct Case
    {
        std::vector<PATTERNINDEX> orders;
        ORDERINDEX order;
        PATTERNINDEX pattern;
        std::uint32_t row;
        const char16_t *text;
    };
    // The time is that of the row's start. At 6 ticks of 0.02 s a row takes 0.12 s, so row 10
    // starts at 1.20 s; in the slow pattern row 5 starts at 5 x 19.921875 = 99.61 s, or 1 minute
    // 39.61.
    const Case cases[] = {
        {{0, 1}, 0, 0, 10, u"Estimate for playback time at order 0 (pattern 0), row 10: 0 minutes 1.20 seconds."},
        {{2}, 0, 2, 5, u"Estimate for playback time at order 0 (pattern 2), row 5: 1 minute 39.61 seconds."},
        {{2}, 0, 2, 7, u"Estimate for playback time at order 0 (pattern 2), row 7: 2 minutes 19.45 seconds."},
        {{0, 1}, 1, 1, 3, u"Unable to determine the time. Possible cause: No order 1, row 3 found in play sequence."},
        {{0, 1}, 0, 1, 3,
         u"Unable to determine the time: pattern at current order (0) does not correspond to pattern in pattern view "
         u"(pattern 1)."},
        {{0, 1}, 5, 1, 0,
         u"Unable to determine the time: pattern at current order (5) does not correspond to pattern in pattern view "
         u"(pattern 1)."},
    };
    for (const Case &c : cases)
    {
        // The order list is replaced for each case; {2} puts the slow pattern at order 0. Order 5
        // lies past the end of a two-entry list and gets the mismatch text.
        song->m_Sequences().assign(c.orders.begin(), c.orders.end());
        m_View->SetCurrentPattern(c.pattern);
        m_View->SetCurrentOrder(c.order);
        m_View->SetCurrentRow(c.row);
        // A marker that none of the cases would produce, so any change to the live play position
        // shows up below.
        song->m_PlayState.order = 7;
        m_User.boxes.clear();
        ASSERT_TRUE(m_View->OnCommand(36028));
        ASSERT_EQ(m_User.boxes.size(), 1u) << c.row;
        EXPECT_EQ(m_User.boxes[0].text, c.text);
        EXPECT_EQ(m_User.boxes[0].caption, MessageReport::ProductTitle() + u" - Notification");
        EXPECT_EQ(song->m_PlayState.order, 7u) << "asking moves no play position";
    }
}

TEST_F(ViewPatternCommandsTest, RowPlayTimeIsReachedFromTheContextMenuAndTheKeys)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Orders({0});
    StartWithStatus(song.Song());
    m_View->SetCurrentRow(20);
    const std::u16string expected =
        u"Estimate for playback time at order 0 (pattern 0), row 20: 0 minutes 2.40 seconds.";

    bool found = false;
    m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint)
    {
        // The search goes down into submenus too. Entries that open a submenu are skipped, leaving
        // the one that carries out the command.
        for (QAction *action : menu.findChildren<QAction *>())
        {
            if (action->data().toInt() == 36028 && !action->menu())
            {
                found = true;
                EXPECT_EQ(action->text(), QStringLiteral("Show Row Play Time"));
                action->trigger();
            }
        }
    };
    // Two pixels in from the corner put the click inside the cell and not on its edge. It lands in
    // another channel but on row 20, so the expected time holds.
    const QPointF at = QPointF(m_View->CursorToPoint(PatternCursor(20, 1, 0)) + QPoint(2, 2));
    QMouseEvent press(QEvent::MouseButtonPress, at, QPointF(m_View->viewport()->mapToGlobal(at)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_View->viewport(), &press);
    ASSERT_TRUE(found);
    ASSERT_EQ(m_User.boxes.size(), 1u);
    EXPECT_EQ(m_User.boxes[0].text, expected);

    // A handled key command returns its own id. The box must match the menu's: 20 rows of 0.12 s
    // are 2.40 s.
    EXPECT_EQ(m_View->HandleKeyCommand(kcShowPlaybackTimeAtCurrentRow, 0), int(kcShowPlaybackTimeAtCurrentRow));
    ASSERT_EQ(m_User.boxes.size(), 2u);
    EXPECT_EQ(m_User.boxes[1].text, expected);
}
