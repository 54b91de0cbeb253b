// The tuning dialog as a musician reaches it in the real program: a native song, the "Instruments" tab, the
// instrument's tuning list and its last entry "Control Tunings...", a Scala scale loaded in the dialog, the
// instrument set to it, the song saved and opened again.

#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/instrument/InstrumentTestSupport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/instrument/CtrlInstruments.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/tuning/TuningDialog.h"
#include "zikdesk/views/ChildFrm.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace
{
// Steps shared by the tests below: write a song to disk, reach its instruments pane, choose from a
// list as a user does, and queue the answer to a file dialog. The helpers that open or choose
// something report failure by null or by a failed assertion, so callers check the result before
// going on.
class TuningRoadTest : public zik::test::MainWindowTest
{
protected:
    // Builds the smallest song these tests need, with instrument 1, one pattern of 16 rows and an
    // order list that holds only pattern 0. The source document is gone when this returns, so a
    // test works on what was read from the file.
    std::filesystem::path WriteNativeSong(const std::string &name)
    {
        zik::test::InstrumentDocument source(MOD_TYPE_NATIVE);
        source.AddInstrument(1, 0);
        source.Song().m_Patterns.ClearAll();
        EXPECT_TRUE(source.Song().m_Patterns.CreateAt(0, 16));
        source.Song().m_Sequences().assign({0});
        const auto path = Folder() / name;
        EXPECT_TRUE(source.doc.SaveModule(zik::FilePath::FromStdPath(path), false));
        return path;
    }
    // Returns null when no child window is active, when the page cannot be shown, or when the pane
    // on display is of another type.
    CCtrlInstruments *InstrumentsPage()
    {
        CChildFrame *child = CChildFrame::GetActiveFrame();
        if (!child)
            return nullptr;
        if (!ShowPage(IDD_CONTROL_INSTRUMENTS))
            return nullptr;
        // Showing the page may leave events in the queue; they are handled before the current pane
        // is asked for.
        QCoreApplication::processEvents();
        return dynamic_cast<CCtrlInstruments *>(child->GetPaneHost()->GetCurrentControlDlg());
    }
    // Opens the list, goes to the entry and takes it with Return.
    static void Pick(QComboBox &combo, int index)
    {
        // Setting the index on the combo box itself would not emit its activated signal, which Qt
        // keeps for choices made by the user. Going through the popup takes the user's path.
        combo.showPopup();
        QAbstractItemView *view = combo.view();
        // A failed assertion leaves only this helper, not the test, so the callers check the
        // effect of the choice afterwards.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
        view->setCurrentIndex(view->model()->index(index, 0));
        QTest::keyClick(view, Qt::Key_Return);
    }
    // The answer has to be queued before the click or command that opens the file dialog, because
    // that dialog asks for it while the call is still running.
    void AnswerFile(const std::filesystem::path &path)
    {
        FileDialogAnswer answer;
        answer.paths = {zik::FilePath::FromStdPath(path).ToWide()};
        User().fileAnswers.push_back(answer);
    }
};
} // namespace

TEST_F(TuningRoadTest, AScaleLoadedInTheDialogIsSavedWithTheSong)
{
    const auto scale = Folder() / "fifths.scl";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the dialog reads it. The scale has two steps, 3/2 and 2/1.
    std::ofstream(scale, std::ios::binary) << "! fifths.scl\r\nPythagorean fifths\r\n 2\r\n!\r\n 3/2\r\n 2/1\r\n";
    ASSERT_NE(Open(WriteNativeSong("song.zikm")), nullptr);
    CModDoc *doc = ActiveDocument();
    CCtrlInstruments *pane = InstrumentsPage();
    ASSERT_NE(pane, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    QComboBox &tunings = pane->Combo(InstrumentPaneId::Tuning);
    ASSERT_TRUE(tunings.isEnabled());
    // Without tunings the list holds just the default pitch model and the entry that opens the
    // dialog. Tunings go between them, so one tuning makes three entries and tuning 0 of the song
    // is list index 1.
    ASSERT_EQ(tunings.count(), 2);
    EXPECT_EQ(tunings.itemText(0), QStringLiteral("Quaviro IT behaviour"));
    EXPECT_EQ(tunings.itemText(1), QStringLiteral("Control Tunings..."));
    // Opening the song and filling the pane must not count as an edit.
    EXPECT_FALSE(doc->IsModified());

    std::size_t inDialog = 0;
    // The handler is set before the list is used, since choosing the last entry runs the modal
    // dialog, and the clicks on its buttons must come from inside it.
    OnNextModal<CTuningDialog>([&](CTuningDialog &dialog) {
        AnswerFile(scale);
        QTest::mouseClick(&dialog.Button(CTuningDialog::IdLoad), Qt::LeftButton);
        // Read while the dialog is still open; the song's own collection is checked after OK.
        inDialog = dialog.SongCollection().GetNumTunings();
        QTest::mouseClick(&dialog.Button(CTuningDialog::IdOK), Qt::LeftButton);
    });
    // The pane takes choices once it has finished filling its controls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsLocked(); }));
    Pick(tunings, tunings.count() - 1);
    ASSERT_TRUE(Answered());
    EXPECT_EQ(inDialog, 1u);
    ASSERT_EQ(song.m_TuneSpecificTunings->GetNumTunings(), 1u);
    EXPECT_EQ(song.m_TuneSpecificTunings->GetTuning(0)->GetName(), u"Pythagorean fifths");
    // OK with a loaded tuning has to mark the song as changed, or it could be closed without a
    // question about saving.
    EXPECT_TRUE(doc->IsModified());
    ASSERT_EQ(tunings.count(), 3);
    EXPECT_EQ(tunings.itemText(1), QStringLiteral("Pythagorean fifths"));

    // The instrument still has no tuning; the new one is the next entry.
    EXPECT_EQ(tunings.currentIndex(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsLocked(); }));
    Pick(tunings, 1);
    // Pointers are compared: the instrument refers to the very object in the song's collection,
    // not to an equal copy.
    ASSERT_EQ(song.m_Instruments[1]->m_Tuning, song.m_TuneSpecificTunings->GetTuning(0));

    const std::filesystem::path saved = Folder() / "tuned.zikm";
    AnswerFile(saved);
    ASSERT_TRUE(Choose(MenuCommand::FileSaveAs));
    // The file can exist before the save is complete, so the wait also asks for the document to be
    // unmodified.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(saved) && !doc->IsModified(); }));
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    // From here on doc, song, pane and tunings belong to a closed window and must not be used.
    // Waiting for zero frames also makes sure that the active document below is the reopened one.
    ASSERT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetFrameCount() == 0; }));
    ASSERT_NE(Open(saved), nullptr);
    const CSoundFile &reopened = ActiveDocument()->GetSoundFile();
    ASSERT_EQ(reopened.m_TuneSpecificTunings->GetNumTunings(), 1u);
    const Tuning &tuning = *reopened.m_TuneSpecificTunings->GetTuning(0);
    EXPECT_EQ(tuning.GetName(), u"Pythagorean fifths");
    // The first step of the scale is 3/2, so note 1 has the ratio 1.5.
    EXPECT_FLOAT_EQ(tuning.GetRatio(1), 1.5f);
    // After loading, the instrument must be tied to the tuning in the reopened song's own
    // collection.
    EXPECT_EQ(reopened.m_Instruments[1]->m_Tuning, &tuning);
}

// Undo steps keep whole instruments, tuning included: a tuning removed in the dialog must not come back from them.
TEST_F(TuningRoadTest, ARemovedTuningDoesNotComeBackWithEditUndo)
{
    const auto scale = Folder() / "fifths.scl";
    std::ofstream(scale, std::ios::binary) << "! fifths.scl\r\nPythagorean fifths\r\n 2\r\n!\r\n 3/2\r\n 2/1\r\n";
    ASSERT_NE(Open(WriteNativeSong("song.zikm")), nullptr);
    CModDoc *doc = ActiveDocument();
    CCtrlInstruments *pane = InstrumentsPage();
    ASSERT_NE(pane, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    QComboBox &tunings = pane->Combo(InstrumentPaneId::Tuning);
    OnNextModal<CTuningDialog>([&](CTuningDialog &dialog) {
        AnswerFile(scale);
        QTest::mouseClick(&dialog.Button(CTuningDialog::IdLoad), Qt::LeftButton);
        QTest::mouseClick(&dialog.Button(CTuningDialog::IdOK), Qt::LeftButton);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsLocked(); }));
    Pick(tunings, tunings.count() - 1);
    ASSERT_TRUE(Answered());
    ASSERT_EQ(song.m_TuneSpecificTunings->GetNumTunings(), 1u);
    // Used to find the tree item and to compare pointers while the tuning exists. After the
    // removal the checks use null only, since the song no longer holds the object.
    const Tuning *tuning = song.m_TuneSpecificTunings->GetTuning(0);

    // T, then the default pitch model: the newest undo step holds the instrument with T.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsLocked(); }));
    Pick(tunings, 1);
    ASSERT_EQ(song.m_Instruments[1]->m_Tuning, tuning);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsLocked(); }));
    Pick(tunings, 0);
    ASSERT_EQ(song.m_Instruments[1]->m_Tuning, nullptr);

    OnNextModal<CTuningDialog>([&](CTuningDialog &dialog) {
        // The tree's key takes a pointer to a non-const tuning; the cast serves the lookup and
        // nothing is changed through it.
        QTreeWidgetItem *item = dialog.Tree().GetItem({const_cast<Tuning *>(tuning), nullptr});
        ASSERT_NE(item, nullptr);
        dialog.Tree().setCurrentItem(item);
        // Makes sure that the selection in the tree has reached the dialog before Remove is
        // clicked.
        ASSERT_EQ(dialog.ActiveTuning(), tuning);
        // The question appears during the click on Remove, so its answer has to wait in the queue
        // already.
        User().boxAnswers.push_back(MessageBoxResult::Yes);
        QTest::mouseClick(&dialog.Button(CTuningDialog::IdRemove), Qt::LeftButton);
        QTest::mouseClick(&dialog.Button(CTuningDialog::IdOK), Qt::LeftButton);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsLocked(); }));
    Pick(tunings, tunings.count() - 1);
    ASSERT_TRUE(Answered());
    ASSERT_EQ(song.m_TuneSpecificTunings->GetNumTunings(), 0u);

    ASSERT_TRUE(Choose(57643)); // Edit > Undo
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsLocked(); }));
    // The step brings back the instrument as it was with the tuning chosen, but the tuning itself
    // has to be gone from it.
    EXPECT_EQ(song.m_Instruments[1]->m_Tuning, nullptr);
    EXPECT_EQ(tunings.currentIndex(), 0);
    EXPECT_EQ(tunings.itemText(0), QStringLiteral("Quaviro IT behaviour"));
    // The note plays through the default pitch model.
    NotePlayParams note;
    note.instrument = 1;
    note.note = 61;
    // No check follows the call. It makes playback read the restored instrument, where a leftover
    // pointer to the removed tuning would be used.
    doc->PlayNote(note);
    // One step further back lies the state before the tuning was first chosen, which had none
    // either.
    ASSERT_TRUE(Choose(57643));
    EXPECT_EQ(song.m_Instruments[1]->m_Tuning, nullptr);
}

// The instrument plays through the tuning when it is removed: the dialog asks first, the instrument then uses the
// default pitch model, and no undo step gives the removed tuning back to it.
TEST_F(TuningRoadTest, ATuningRemovedWhileAnInstrumentUsesItLeavesTheInstrumentAndItsUndoSteps)
{
    const auto scale = Folder() / "fifths.scl";
    std::ofstream(scale, std::ios::binary) << "! fifths.scl\r\nPythagorean fifths\r\n 2\r\n!\r\n 3/2\r\n 2/1\r\n";
    ASSERT_NE(Open(WriteNativeSong("song.zikm")), nullptr);
    CModDoc *doc = ActiveDocument();
    CCtrlInstruments *pane = InstrumentsPage();
    ASSERT_NE(pane, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    QComboBox &tunings = pane->Combo(InstrumentPaneId::Tuning);
    OnNextModal<CTuningDialog>([&](CTuningDialog &dialog) {
        AnswerFile(scale);
        QTest::mouseClick(&dialog.Button(CTuningDialog::IdLoad), Qt::LeftButton);
        QTest::mouseClick(&dialog.Button(CTuningDialog::IdOK), Qt::LeftButton);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsLocked(); }));
    Pick(tunings, tunings.count() - 1);
    ASSERT_TRUE(Answered());
    ASSERT_EQ(song.m_TuneSpecificTunings->GetNumTunings(), 1u);
    const Tuning *tuning = song.m_TuneSpecificTunings->GetTuning(0);

    // T, the default pitch model, T again: the undo steps hold the default, T and the default.
    for (const int index : {1, 0, 1})
    {
        // The pane ignores choices while it is locked, so each pick waits for the one before it to
        // be worked through.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsLocked(); }));
        Pick(tunings, index);
    }
    // Here the instrument still uses the tuning when the dialog opens, unlike in the test before,
    // where it had gone back to the default first.
    ASSERT_EQ(song.m_Instruments[1]->m_Tuning, tuning);

    OnNextModal<CTuningDialog>([&](CTuningDialog &dialog) {
        QTreeWidgetItem *item = dialog.Tree().GetItem({const_cast<Tuning *>(tuning), nullptr});
        ASSERT_NE(item, nullptr);
        dialog.Tree().setCurrentItem(item);
        User().boxAnswers.push_back(MessageBoxResult::Yes);
        QTest::mouseClick(&dialog.Button(CTuningDialog::IdRemove), Qt::LeftButton);
        QTest::mouseClick(&dialog.Button(CTuningDialog::IdOK), Qt::LeftButton);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsLocked(); }));
    Pick(tunings, tunings.count() - 1);
    ASSERT_TRUE(Answered());
    // Calling back() on an empty list is undefined, so the test stops here if no question was
    // asked.
    ASSERT_FALSE(User().boxes.empty());
    EXPECT_EQ(User().boxes.back().text, u"Tuning 'Pythagorean fifths' is used by instruments. Remove anyway?");
    ASSERT_EQ(song.m_TuneSpecificTunings->GetNumTunings(), 0u);
    // The instrument has to lose the tuning with the removal itself, before any undo takes place.
    EXPECT_EQ(song.m_Instruments[1]->m_Tuning, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsLocked(); }));
    EXPECT_EQ(tunings.currentIndex(), 0);

    NotePlayParams note;
    note.instrument = 1;
    note.note = 61;
    // There are as many undos as picks. Each restored state must be without a tuning, whichever
    // step had kept it, and each is played once so that playback reads it too.
    for (int step = 0; step < 3; step++)
    {
        ASSERT_TRUE(Choose(57643)) << step; // Edit > Undo
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsLocked(); }));
        EXPECT_EQ(song.m_Instruments[1]->m_Tuning, nullptr) << step;
        EXPECT_EQ(tunings.currentIndex(), 0) << step;
        doc->PlayNote(note);
    }
}
