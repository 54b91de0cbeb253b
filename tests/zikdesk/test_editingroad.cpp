// The road a user takes, end to end in the real program: File > Open a module, F5 plays it while the pattern view
// and the order list follow, Escape stops it, an edit makes it modified, and closing the window asks about it.
// The sound device is the scripted one, rendered by the test, so every step is deterministic.
#include "tests/zikdesk/MainWindowFixture.h"

#include "tests/zikdesk/PlaybackFixture.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/CloseMainDialog.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/EditCommand.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/views/ChildFrm.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <fstream>

namespace
{

class EditingRoadTest : public zik::test::MainWindowTest
{
protected:
    // An IT song of two patterns with a note on every row of channel 0 (or empty), played as orders 0, 1.
    std::filesystem::path WriteItSong(bool notes = true, std::uint32_t rows = 8)
    {
        return WriteSong("road.it", {MOD_TYPE_IT, rows, notes});
    }

    // Opens the song through File > Open; the pattern view of its window has the focus.
    CViewPattern *OpenForEditing(const std::filesystem::path &path)
    {
        CViewPattern *view = Open(path);
        // What the window posted while it opened runs before the user's first key, as it would on a real queue.
        QCoreApplication::processEvents();
        if (view)
            view->setFocus(Qt::OtherFocusReason);
        return view;
    }
};

} // namespace

TEST_F(EditingRoadTest, OpenPlayFollowStopEditAndCloseWithoutSaving)
{
    const auto path = WriteItSong();
    const std::string saved = Contents(path);
    CMainFrame *frame = &Frame();

    // File > Open, with the path given to the file dialog; the window's Patterns tab shows the pattern view.
    CViewPattern *view = OpenForEditing(path);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(User().fileRequests.size(), 1u);
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_NE(child, nullptr);
    auto *pane = dynamic_cast<CCtrlPatterns *>(child->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    CModDoc *doc = child->GetDocument().GetModDoc();
    ASSERT_NE(doc, nullptr);

    // F5 plays; the view's cursor and the order list follow the rendered positions into the second order.
    QTest::keyClick(view, Qt::Key_F5);
    ASSERT_TRUE(frame->GetPlayback().IsPlaying());
    ASSERT_NE(m_Parts->device, nullptr);
    std::uint32_t highestRow = 0;
    for (int i = 0; i < 200 && pane->GetOrderList().GetCurrentOrder() == 0; i++)
    {
        Render();
        if (view->GetCurrentPattern() == 0)
            highestRow = std::max(highestRow, view->GetCurrentRow());
    }
    EXPECT_GE(highestRow, 5u) << "the cursor row followed the playing row";
    EXPECT_EQ(pane->GetOrderList().GetCurrentOrder(), 1);
    EXPECT_EQ(view->GetCurrentPattern(), 1);
    EXPECT_EQ(view->GetPlayPattern(), 1);

    // Escape stops, and the play cursor goes.
    QTest::keyClick(view, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->GetPlayback().IsPlaying());
    EXPECT_EQ(view->GetPlayPattern(), CViewPattern::NoPattern);

    // An edit in record mode makes the document modified.
    view->OnModViewMsg(11, 1);
    view->SetCurrentRow(2);
    view->EnterNote(61);
    EXPECT_TRUE(doc->IsModified());

    // Closing asks about the modified song; "Save None" closes without writing it.
    int asked = 0;
    QTimer::singleShot(0,
                       [&asked]
                       {
                           if (auto *dialog = dynamic_cast<CloseMainDialog *>(QApplication::activeModalWidget()))
                           {
                               asked++;
                               dialog->OnSaveNone();
                           }
                       });
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Contents(path), saved) << "the file was not written";
}

TEST_F(EditingRoadTest, StopWhilePausedPutsTheSongBackToItsStart)
{
    CViewPattern *view = OpenForEditing(WriteItSong());
    ASSERT_NE(view, nullptr);
    CSoundFile &song = ActiveDocument()->GetSoundFile();
    CMainFrame &frame = Frame();
    QTest::keyClick(view, Qt::Key_F5);
    ASSERT_TRUE(frame.GetPlayback().IsPlaying());
    for (int i = 0; i < 200 && view->GetPlayPattern() != 1; i++)
        Render();
    ASSERT_EQ(view->GetPlayPattern(), 1);

    // F8 pauses in order 1; Stop is offered, from the menu and the toolbar.
    QTest::keyClick(view, Qt::Key_F8);
    QCoreApplication::processEvents();
    ASSERT_FALSE(frame.GetPlayback().IsPlaying());
    ASSERT_EQ(song.m_PlayState.order, 1);
    frame.GetRouter().UpdateOutsideMenus();
    ASSERT_NE(ToolbarAction(MenuCommand::Stop), nullptr);
    EXPECT_TRUE(ToolbarAction(MenuCommand::Stop)->isEnabled());
    ASSERT_TRUE(Choose(MenuCommand::Stop));
    EXPECT_EQ(song.m_PlayState.order, 0);
    EXPECT_EQ(song.m_PlayState.row, 0u);
    EXPECT_EQ(song.m_PlayState.renderedFrameCount, 0u);
    EXPECT_FALSE(Choose(MenuCommand::Stop)) << "stopped, there is nothing more to stop";

    // F5 now plays from the song's start.
    QTest::keyClick(view, Qt::Key_F5);
    ASSERT_TRUE(frame.GetPlayback().IsPlaying());
    Render();
    EXPECT_EQ(view->GetPlayPattern(), 0);
    EXPECT_LT(view->GetPlayRow(), 4u);
    QTest::keyClick(view, Qt::Key_Escape);
}

TEST_F(EditingRoadTest, KeysTypedIntoThePatternViewEditUndoCopyAndPaste)
{
    const auto path = WriteItSong(false);
    CViewPattern *view = OpenForEditing(path);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), view);
    CModDoc *doc = CChildFrame::GetActiveFrame()->GetDocument().GetModDoc();
    ASSERT_NE(doc, nullptr);
    const Pattern &pattern = doc->GetSoundFile().m_Patterns[0];
    auto key = [view](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier, int times = 1)
    {
        for (int i = 0; i < times; i++)
            QTest::keyClick(view, k, mods);
    };

    // A note key writes the base octave's C and steps by the edit step.
    // Recording follows the pane's record button (on in a fresh setup); Space switches it.
    const bool wasRecording = view->IsEditingEnabled();
    key(Qt::Key_Space);
    EXPECT_NE(view->IsEditingEnabled(), wasRecording);
    if (!view->IsEditingEnabled())
        key(Qt::Key_Space);
    ASSERT_TRUE(view->IsEditingEnabled());
    // The edit step as typed into the pane's field.
    auto *pane = dynamic_cast<CCtrlPatterns *>(CChildFrame::GetActiveFrame()->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    pane->EditStepField().setFocus(Qt::OtherFocusReason);
    // The pane refreshes as its field takes the focus; the user's keys come after that refresh.
    QCoreApplication::processEvents();
    pane->EditStepField().selectAll();
    QTest::keyClicks(&pane->EditStepField(), QStringLiteral("1"));
    view->setFocus(Qt::OtherFocusReason);
    const std::uint32_t step = view->GetEditStep();
    ASSERT_EQ(step, 1u);
    key(Qt::Key_Q);
    EXPECT_EQ(pattern.GetCell(0, 0).note, 49);
    EXPECT_EQ(view->GetCurrentRow(), step);

    // Back up to the cell: two instrument digits, a volume command, an effect letter and its parameter.
    key(Qt::Key_Up, Qt::NoModifier, static_cast<int>(step));
    key(Qt::Key_Right);
    key(Qt::Key_1);
    key(Qt::Key_2);
    key(Qt::Key_Right);
    key(Qt::Key_V);
    key(Qt::Key_4);
    key(Qt::Key_0);
    key(Qt::Key_Right);
    key(Qt::Key_A);
    key(Qt::Key_Right);
    key(Qt::Key_0);
    key(Qt::Key_6);
    // Read again after each edit: an undo swaps in the cells it made beside the song.
    const auto cell = [&pattern]() -> const PatternCell & { return pattern.GetCell(0, 0); };
    EXPECT_EQ(cell().instr, 12);
    EXPECT_EQ(cell().volcmd, VolumeCommand::Volume);
    EXPECT_EQ(cell().vol, 40);
    EXPECT_EQ(cell().command, EffectCommand::SetSpeed); // "A" in IT
    EXPECT_EQ(cell().param, 0x06);

    // The Edit keys reach the view through the main window: Ctrl+Z takes the last digit back, Ctrl+Y returns it.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(cell().param, 0x00);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(cell().param, 0x06);

    // A typed note undone and redone.
    key(Qt::Key_Left, Qt::NoModifier, 4);
    key(Qt::Key_Down, Qt::NoModifier, 2);
    key(Qt::Key_W);
    ASSERT_EQ(pattern.GetCell(2, 0).note, 50);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pattern.GetCell(2, 0).note, 0);
    EXPECT_EQ(cell().note, 49) << "one undo takes one step";
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(pattern.GetCell(2, 0).note, 50);

    // Shift+Down selects rows 0 and 1 of the channel, Ctrl+C copies them, Ctrl+V pastes them at row 4.
    key(Qt::Key_Up, Qt::NoModifier, 8);
    ASSERT_EQ(view->GetCursor(), PatternCursor(0, 0, 0));
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view->GetSelection().GetStartRow(), 0u);
    EXPECT_EQ(view->GetSelection().GetEndRow(), 1u);
    key(Qt::Key_C, Qt::ControlModifier);
    key(Qt::Key_Down, Qt::NoModifier, 3);
    ASSERT_EQ(view->GetCurrentRow(), 4u);
    key(Qt::Key_V, Qt::ControlModifier);
    // The selection held the note column alone.
    EXPECT_EQ(pattern.GetCell(4, 0).note, 49);
    EXPECT_EQ(pattern.GetCell(4, 0).instr, 0);
    EXPECT_TRUE(pattern.GetCell(5, 0).IsEmpty());
    EXPECT_TRUE(pattern.GetCell(6, 0).IsEmpty()) << "two rows were copied, not three";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(pattern.GetCell(4, 0).IsEmpty()) << "the paste is one undo step";

    // Tab goes to the next channel.
    key(Qt::Key_Tab);
    EXPECT_EQ(view->GetCurrentChannel(), 1u);

    // The dialogs of the keyboard split and the chords open from their key commands.
    int dialogs = 0;
    view->m_RunDialog = [&dialogs](QDialog &) { return ++dialogs, int(QDialog::Rejected); };
    EXPECT_EQ(view->HandleKeyCommand(kcSplitKeyboardSettingsDialog, 0), kcSplitKeyboardSettingsDialog);
    EXPECT_EQ(view->HandleKeyCommand(kcShowChordEditor, 0), kcShowChordEditor);
    EXPECT_EQ(dialogs, 2);
    view->m_RunDialog = nullptr;
    EXPECT_TRUE(doc->IsModified());
    doc->SetModified(false);
}

TEST_F(EditingRoadTest, TheFileDialogsPreviewPlaysTheFileUnderThePointer)
{
    // A mono 16-bit wave of 100 frames.
    const auto wave = Folder() / "hit.wav";
    {
        std::ofstream out(wave, std::ios::binary);
        auto put = [&out](std::uint32_t v, int bytes)
        {
            for (int i = 0; i < bytes; i++)
                out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        out.write("RIFF", 4), put(36 + 200, 4), out.write("WAVEfmt ", 8), put(16, 4), put(1, 2), put(1, 2);
        put(8000, 4), put(16000, 4), put(2, 2), put(16, 2), out.write("data", 4), put(200, 4);
        for (int i = 0; i < 100; i++)
            put(static_cast<std::uint32_t>(i * 300), 2);
    }
    CMainFrame *frame = &Frame();
    App().GetSettings()->m_PreviewInFileDialogs = true;

    ScriptedUserInteraction &user = User();
    user.hoveredFiles = {zik::FilePath::FromStdPath(wave).ToWide()};
    FileDialogBuilder dialog;
    dialog.Load().EnableAudioPreview();
    const int startsBefore = m_Parts->script->starts;
    EXPECT_FALSE(dialog.Show(frame));
    ASSERT_EQ(user.fileRequests.size(), 1u);
    EXPECT_TRUE(user.fileRequests[0].preview);
    // The file played through the preview song, and closing the dialog stopped it.
    EXPECT_EQ(frame->GetPlayback().GetPreviewSong().m_Samples[1].m_Length, 100u);
    EXPECT_GT(m_Parts->script->starts, startsBefore);
    EXPECT_FALSE(frame->GetPlayback().IsPlaying());
}

TEST_F(EditingRoadTest, TheMouseHitsTheCellUnderIt)
{
    const auto path = WriteItSong(false, 64);
    CViewPattern *view = OpenForEditing(path);
    ASSERT_NE(view, nullptr);
    QWidget *viewport = view->viewport();
    // The middle of a cell as the view draws it now.
    auto centre = [view](std::uint32_t row, std::uint32_t channel, std::uint32_t column)
    {
        const PatternGeometry &g = view->Geometry();
        return view->CursorToPoint(PatternCursor(row, channel, column)) +
               QPoint(g.elementWidth[column] / 2, g.rowHeight / 2);
    };
    const PatternCursor target(10, 3, PatternCursor::VolumeColumn);

    // Rows that scroll under a still cursor: a click puts the cursor on the cell under the pointer, whose row
    // then moves to the middle; a double click on that spot opens Note Properties for that cell.
    ASSERT_TRUE(view->Options().Has(PatternViewOptions::CentreRow));
    const PatternCursor near(3, 2, PatternCursor::EffectColumn);
    ASSERT_TRUE(viewport->rect().contains(centre(3, 2, PatternCursor::EffectColumn)));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, centre(3, 2, PatternCursor::EffectColumn));
    EXPECT_EQ(view->GetCursor(), near);
    const QPoint again = centre(5, 1, PatternCursor::InstrColumn);
    // The window system sends a double click as a click, then the double-click event at the same point.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, again);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, again);
    CEditCommand *properties = view->GetEditCommand();
    ASSERT_NE(properties, nullptr);
    EXPECT_TRUE(properties->isVisible());
    EXPECT_EQ(view->GetCursor(), PatternCursor(5, 1, PatternCursor::InstrColumn));
    properties->hide();
    // The offscreen platform only simulates activation: the window counts as active while shown.
    properties->m_IsActive = [] { return true; };

    // Rows that stand still: the click moves the cursor and scrolls nothing, the same spot is the same cell.
    PatternViewOptions options = view->Options();
    options.patternSetup &= ~PatternViewOptions::CentreRow;
    view->SetOptions(options);
    view->SetCurrentRow(0);
    const QPoint cell = centre(10, 3, PatternCursor::VolumeColumn);
    ASSERT_TRUE(viewport->rect().contains(cell));
    const std::int32_t firstRow = view->Geometry().firstVisibleRow;
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, cell);
    EXPECT_EQ(view->GetCursor(), target);
    EXPECT_EQ(view->Geometry().firstVisibleRow, firstRow) << "the click scrolled the view";
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, cell);
    EXPECT_EQ(view->GetCursor(), target);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, cell);
    EXPECT_TRUE(properties->isVisible());
    EXPECT_EQ(view->GetCursor(), target);
    properties->hide();

    // A drag from row 4 to row 8 selects rows 4 to 8.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, centre(4, 1, 0));
    QTest::mouseMove(viewport, centre(6, 1, 0));
    QTest::mouseMove(viewport, centre(8, 1, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, centre(8, 1, 0));
    EXPECT_EQ(view->GetSelection().GetStartRow(), 4u);
    EXPECT_EQ(view->GetSelection().GetEndRow(), 8u);
    EXPECT_EQ(view->GetSelection().GetStartChannel(), 1u);
}

TEST_F(EditingRoadTest, TheToolbarsShowTheProgramsImagesWithTheirTextsAsTips)
{
    const auto path = WriteItSong();
    CViewPattern *view = OpenForEditing(path);
    ASSERT_NE(view, nullptr);
    // An icon shows when some of its pixels are not transparent.
    auto drawn = [](const QIcon &icon)
    {
        const QImage image = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); y++)
            for (int x = 0; x < image.width(); x++)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return true;
        return false;
    };

    auto *main = m_App->MainWindow()->findChild<QToolBar *>(QStringLiteral("MainToolBar"));
    ASSERT_NE(main, nullptr);
    int buttons = 0;
    for (QAction *action : main->actions())
    {
        QAction *shown = action;
        if (auto *widget = qobject_cast<QWidgetAction *>(action))
        {
            auto *button = qobject_cast<QToolButton *>(widget->defaultWidget());
            if (!button || !button->defaultAction())
                continue;
            shown = button->defaultAction();
        }
        if (shown->isSeparator() || shown->text().isEmpty())
            continue;
        buttons++;
        EXPECT_TRUE(drawn(shown->icon())) << shown->text().toStdString();
        EXPECT_EQ(shown->toolTip(), shown->text());
    }
    EXPECT_GE(buttons, 12);

    auto *pane = dynamic_cast<CCtrlPatterns *>(CChildFrame::GetActiveFrame()->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    for (const std::uint32_t id : {CCtrlPatterns::idPlayPattern, CCtrlPatterns::idRecord,
                                   CCtrlPatterns::idChannelManager, CCtrlPatterns::idOverflowPaste})
    {
        QAction *action = pane->ToolbarAction(id);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(drawn(action->icon())) << action->text().toStdString();
        EXPECT_FALSE(action->toolTip().isEmpty());
    }
}

TEST_F(EditingRoadTest, AltKeysOfThePatternViewComeBeforeTheMenuBarsMnemonics)
{
    const auto path = WriteItSong();
    CViewPattern *view = OpenForEditing(path);
    ASSERT_NE(view, nullptr);
    // Alt+E shows Note Properties for the cell, though "&Edit" is the menu bar's mnemonic.
    QTest::keyClick(view, Qt::Key_E, Qt::AltModifier);
    CEditCommand *properties = view->GetEditCommand();
    ASSERT_NE(properties, nullptr);
    EXPECT_TRUE(properties->isVisible());
    properties->hide();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu opened";
}
