/*
 * Runs the pattern view inside a real child frame and over a real module document, to check the
 * wiring between them: playback messages, typed keys and the instrument shared between pages. Each
 * test registers the view, creates a frame, switches it to the pattern page and pumps events
 * before touching the view. Tear-down goes the other way: the frame is deleted and events pumped
 * while the document still lives, and only then is the view unregistered.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/keys/KeyTestSupport.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "tests/zikdesk/views/ViewsFixture.h"
#include "zikdesk/mainwnd/PlaybackNotification.h"
#include "zikdesk/pattern/PatternViewRegistration.h"
#include "zikdesk/pattern/ViewPattern.h"

#include <QTest>

#include <filesystem>
#include <string>

namespace
{

// A document window over a module document, as the open road builds it.
class ModuleViewDocument : public zik::test::FakeViewDocument
{
public:
    ModuleViewDocument() : FakeViewDocument(MOD_TYPE_IT), doc(host) { doc.OnNewDocument(); }
    // Hands out the module document's song, so the frame, the view and the test all work on the
    // same data.
    CSoundFile &GetSoundFile() override { return doc.GetSoundFile(); }
    CModDoc *GetModDoc() override { return &doc; }

    // Must stay declared above doc, which is constructed with a reference to it.
    FakeDocumentHost host;
    CModDoc doc;
};

class PatternViewInFrame : public zik::test::ViewsTest
{
};

} // namespace

TEST_F(PatternViewInFrame, TheDocumentWindowShowsThePatternAndFollowsPlayback)
{
    RegisterPatternView(m_Settings.get());
    ModuleViewDocument document;
    CSoundFile &song = document.doc.GetSoundFile();
    // The new document has to bring pattern 0 with it; the view would otherwise have nothing to
    // show.
    ASSERT_TRUE(song.m_Patterns.IsValidPat(0));
    {
        CChildFrame *frame = CChildFrame::Create(*m_Area, document);
        ASSERT_NE(frame, nullptr);
        frame->ActivateFrame();
        Pump();
        // This is the step that creates the registered view; GetEditorView is asked for it
        // afterwards.
        ASSERT_TRUE(frame->ChangeViewClass(ViewClass::Pattern));
        Pump();
        auto *view = dynamic_cast<CViewPattern *>(frame->GetEditorView());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetCurrentPattern(), 0u);
        // The document keeps a plain void pointer. Going through QWidget fixes which address is
        // compared, and the message below casts back to the same type.
        ASSERT_EQ(document.doc.GetFollowWnd(), static_cast<void *>(static_cast<QWidget *>(view)));

        PlaybackNotification record;
        record.type = PlaybackNotification::Position;
        record.order = 0;
        record.pattern = 0;
        record.row = 9;
        record.ticksOnRow = 6;
        // The record is a local passed by address, so the message has to be handled before the
        // call returns. The cursor moves along with the play row although following was never
        // switched on here.
        SendPrivateMessage(static_cast<QWidget *>(document.doc.GetFollowWnd()), 2997, 0,
                           reinterpret_cast<MsgParam>(&record));
        EXPECT_EQ(view->GetCurrentRow(), 9u);
        EXPECT_EQ(view->GetPlayRow(), 9u);
        delete frame;
        Pump();
    }
    UnregisterPatternView();
}

TEST_F(PatternViewInFrame, KeysTypedIntoTheViewChangeTheSong)
{
    ScopedKeyEnvironment keys;
    // The process id keeps test runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("zik_frame_keys_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    InputHandlerSettings settings;
    // Appending an empty part gives the path a trailing separator.
    settings.configFolder = zik::FilePath::FromStdPath(folder / "");
    auto handler = std::make_unique<InputHandler>(nullptr, settings);

    RegisterPatternView(m_Settings.get());
    ModuleViewDocument document;
    CSoundFile &song = document.doc.GetSoundFile();
    {
        CChildFrame *frame = CChildFrame::Create(*m_Area, document);
        ASSERT_NE(frame, nullptr);
        frame->ActivateFrame();
        Pump();
        ASSERT_TRUE(frame->ChangeViewClass(ViewClass::Pattern));
        Pump();
        auto *view = dynamic_cast<CViewPattern *>(frame->GetEditorView());
        ASSERT_NE(view, nullptr);
        // Fixes the octave, so that the key Q gives note 61 whatever the settings say.
        view->m_BaseOctave = [] { return 5; };
        // Record mode on, then a step of one row: without the first the keys would change nothing,
        // and the second puts the next entry in row 1.
        view->OnModViewMsg(11, 1);
        view->OnModViewMsg(12, 1);
        QTest::keyClick(view, Qt::Key_Q);
        // Moves from the note to the instrument column, where the digit is taken as an instrument
        // number.
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_1);
        EXPECT_EQ(song.m_Patterns[0].GetCell(0, 0).note, 61);
        EXPECT_EQ(song.m_Patterns[0].GetCell(1, 0).instr, 1);
        EXPECT_TRUE(document.doc.IsModified());
        delete frame;
        Pump();
    }
    UnregisterPatternView();
    // The handler goes before the folder it was configured with is deleted.
    handler.reset();
    std::filesystem::remove_all(folder);
}

TEST_F(PatternViewInFrame, PickingUpTheNearestInstrumentRemembersItForTheOtherPages)
{
    RegisterPatternView(m_Settings.get());
    ModuleViewDocument document;
    CSoundFile &song = document.doc.GetSoundFile();
    song.CreateInstrumentSlot(1);
    song.CreateInstrumentSlot(2);
    // The only instrument number in the column, placed at row 2.
    song.m_Patterns[0].GetCell(2, 0).instr = 2;
    {
        CChildFrame *frame = CChildFrame::Create(*m_Area, document);
        ASSERT_NE(frame, nullptr);
        frame->ActivateFrame();
        Pump();
        ASSERT_TRUE(frame->ChangeViewClass(ViewClass::Pattern));
        Pump();
        auto *view = dynamic_cast<CViewPattern *>(frame->GetEditorView());
        ASSERT_NE(view, nullptr);
        ASSERT_NE(frame->GetPaneHost(), nullptr);
        // Cleared first, so that the 2 found at the end can only come from the pick-up.
        frame->GetPaneHost()->RememberedInstrument() = -1;
        for (int row = 0; row < 5; row++)
            view->HandleKeyCommand(kcNavigateDownBy1Row, 0);
        // The cursor is at row 5 by now, on an empty cell, so the number has to be found three
        // rows away. The frame's pane host then holds it for the other pages.
        view->HandleKeyCommand(kcPickUpNearestInstrumentNumber, 0);
        EXPECT_EQ(frame->GetPaneHost()->RememberedInstrument(), 2);
        delete frame;
        Pump();
    }
    UnregisterPatternView();
}
