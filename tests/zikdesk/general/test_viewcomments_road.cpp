// The comments view as the user reaches it in the running program: View > Comments, the keys of its context
// (preview, toggle between the lists, open the item), and a double click that shows the sample in its page.

#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ViewComments.h"
#include "zikdesk/instrument/CtrlInstruments.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/keys/KeyCommandSet.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/views/ChildFrm.h"

#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using zik::test::MainWindowTest;

namespace
{

CViewComments *ShownComments()
{
    CChildFrame *child = CChildFrame::GetActiveFrame();
    return child ? dynamic_cast<CViewComments *>(child->GetEditorView()) : nullptr;
}

template <typename Pane>
Pane *ShownPane()
{
    CChildFrame *child = CChildFrame::GetActiveFrame();
    return child ? dynamic_cast<Pane *>(child->GetPaneHost()->GetCurrentControlDlg()) : nullptr;
}

} // namespace

TEST_F(MainWindowTest, TheCommentsViewFromTheViewMenuWithItsKeys)
{
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    {
        // Instrument 2 plays sample 3, which has a sound.
        AudioCriticalSection lock;
        song.m_NumSamples = 3;
        Sample &sample = song.m_Samples[3];
        sample.m_Length = 4000;
        ASSERT_NE(sample.AllocateData(), 0u);
        for (INSTRUMENTINDEX i = 1; i <= 2; i++)
        {
            if (!song.m_Instruments[i])
                song.m_Instruments[i] = new Instrument(0);
        }
        song.m_Instruments[2]->m_SampleMap.fill(3);
        song.m_NumInstruments = 2;
    }
    doc->UpdateAllViews(nullptr, UpdateHint::ForGeneral(UpdateHint::ModType));

    InputHandler *input = InputHandler::Instance();
    ASSERT_NE(input, nullptr);
    KeyCommandSet keys = input->GetKeyCommands();
    // Keys the global context leaves free, which it would otherwise take first.
    const auto bind = [&](int key, CommandID command)
    {
        keys.AddKeyCombination(KeyCombo(kCtxViewComments, ModCtrl | ModAlt | ModShift, key, kKeyEventDown), command,
                               true, -1, true);
    };
    const Qt::KeyboardModifiers mods = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    bind('T', kcToggleBetweenLists);
    bind('O', kcOpenItemInEditor);
    bind('Z', kcCommentsStartNotes);
    input->SetNewCommandSet(keys);

    EXPECT_TRUE(Choose(DocCommand::ViewComments));
    ASSERT_TRUE(QTest::qWaitFor([] { return ShownComments() != nullptr; }));
    CViewComments &view = *ShownComments();
    EXPECT_EQ(view.ListMode(), CViewComments::kShowInstruments) << "an XM song with instruments";
    QTreeWidget &list = view.List();
    ASSERT_EQ(list.topLevelItemCount(), 2);

    // The toggle key goes to the sample the selected instrument plays first.
    list.setFocus();
    list.setCurrentItem(list.topLevelItem(1));
    QTest::keyClick(&list, Qt::Key_T, mods);
    ASSERT_EQ(view.ListMode(), CViewComments::kShowSamples);
    ASSERT_EQ(list.topLevelItemCount(), 3);
    EXPECT_EQ(list.indexOfTopLevelItem(list.currentItem()), 2);

    // The first note key previews the sample at the base octave.
    const int octave = Frame().GetBaseOctave() >= 0 ? Frame().GetBaseOctave() : 4;
    const std::uint32_t note = std::uint32_t(octave) * 12 + 1;
    QTest::keyPress(&list, Qt::Key_Z, mods);
    EXPECT_TRUE(doc->IsPreviewNoteActive(note, 3));
    QTest::keyRelease(&list, Qt::Key_Z, mods);

    // "Open item in editor" shows the sample in the Samples page.
    QTest::keyClick(&list, Qt::Key_O, mods);
    ASSERT_TRUE(QTest::qWaitFor([] { return ShownPane<CCtrlSamples>() != nullptr; }));
    EXPECT_TRUE(QTest::qWaitFor([] { return ShownPane<CCtrlSamples>()->GetCurrentSample() == 3; }));

    // Back in the comments page, the view starts on the list shown last; a double click opens the instrument.
    EXPECT_TRUE(Choose(DocCommand::ViewComments));
    ASSERT_TRUE(QTest::qWaitFor([] { return ShownComments() != nullptr; }));
    EXPECT_EQ(ShownComments()->ListMode(), CViewComments::kShowSamples);
    ShownComments()->InstrumentsButton().trigger();
    QTreeWidget &instruments = ShownComments()->List();
    ASSERT_EQ(instruments.topLevelItemCount(), 2);
    QTreeWidgetItem *second = instruments.topLevelItem(1);
    instruments.setCurrentItem(second);
    QCoreApplication::processEvents();
    const QPoint at = instruments.visualItemRect(second).center();
    // A double click as the window system delivers it: press, release, then the double click and its release.
    QTest::mouseClick(instruments.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(instruments.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(instruments.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([] { return ShownPane<CCtrlInstruments>() != nullptr; }));
}
