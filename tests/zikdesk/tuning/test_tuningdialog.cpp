// The tuning dialog on a song of its own: field edits and what they do to the song's tunings, the tree with its
// menus, dragging and removing, loading and saving through the scripted file dialog, and the note list drawn and
// clicked offscreen.

#include "zikdesk/tuning/TuningDialog.h"

#include "soundlib/model/TuningFile.h"
#include "tests/common/FileTestFolder.h"
#include "tests/zikdesk/instrument/InstrumentTestSupport.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/tuning/TuningRatioMapWnd.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <utility>

namespace
{
using Dlg = CTuningDialog;

// Answers the next popup menu as soon as it shows: records its entries, then clicks the one named (or closes it
// when that is missing or greyed).
class MenuAnswer
{
public:
    // Must be created before the action that opens the menu, because a menu run modally blocks the
    // test until it closes. The zero-interval timer keeps firing inside the menu's own event loop
    // and does nothing until a popup is active.
    explicit MenuAnswer(QString choose)
    {
        m_Timer.setInterval(0);
        QObject::connect(&m_Timer, &QTimer::timeout, [this, choose] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Stopped before the click, so the timer cannot fire again while the click is handled.
            // One object thus answers one menu.
            m_Timer.stop();
            // All entries are recorded before anything is clicked, since the menu may be gone
            // afterwards.
            for (QAction *action : menu->actions())
                entries.emplace_back(action->text(), action->isEnabled());
            for (QAction *action : menu->actions())
            {
                // The text has to match exactly, including the & that marks the shortcut letter.
                if (action->text() == choose && action->isEnabled())
                {
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                    // Returns at once: the click may have destroyed the menu and its actions, so
                    // neither may be touched again.
                    return;
                }
            }
            menu->close();
        });
        m_Timer.start();
    }
    // Stays false when no menu came up, which is how a test proves that nothing was offered.
    bool Shown() const { return !entries.empty(); }
    std::vector<std::pair<QString, bool>> entries;

private:
    // Destroying the timer ends the connection whose lambda uses this object. Tests put the object
    // in a block of its own so that an unused answer cannot catch a later menu.
    QTimer m_Timer;
};

// Fixture with a song of two instruments and a scripted user. Tests prepare tunings in the song's
// collection, open the dialog for one instrument, work its widgets with synthetic events, and then
// check both the dialog and the song. Answers for file dialogs and message boxes must be queued in
// `user` before the click that asks for them.
class TuningDialogTest : public zik::test::FileTestFolder
{
protected:
    // Neither instrument is given a tuning here. Tests assign one to instrument 1 when the dialog
    // should open on it, and use instrument 2 for the case without one.
    TuningDialogTest()
    {
        doc.AddInstrument(1, 0);
        doc.AddInstrument(2, 0);
    }
    TuningCollection &Tunings() { return *doc.Song().m_TuneSpecificTunings; }
    // Builds twelve equal steps to the octave: step i has the ratio 2^(i/12), so step 7 is about
    // 1.498, and the group repeats with ratio 2. The collection owns the tuning; the returned
    // pointer is only for looking at it.
    Tuning *AddEqual(const zik::ustring &name)
    {
        std::vector<RATIOTYPE> ratios;
        for (int i = 0; i < 12; i++)
            ratios.push_back(std::pow(2.0f, float(i) / 12.0f));
        return Tunings().AddTuning(Tuning::CreateGroupGeometric(ratios, 2.0f, name));
    }
    // Shown without running modally, so the test keeps control. Showing also gives the widgets the
    // visibility and geometry that clicks and drags rely on.
    std::unique_ptr<Dlg> Open(INSTRUMENTINDEX instrument = 1)
    {
        auto dialog = std::make_unique<Dlg>(nullptr, instrument, doc.Song());
        dialog->show();
        return dialog;
    }
    // Selecting everything first makes the typed text replace the old. Each character is an edit
    // of its own, and the field keeps unfinished input until Leave is called.
    static void Type(QLineEdit &edit, const QString &text)
    {
        edit.selectAll();
        QTest::keyClicks(&edit, text);
    }
    // Sends the focus event straight to the field, so it does not depend on the window being
    // active. The name, group size, group ratio and fine step tests use it; the note's name and
    // ratio and the factor are tested without it.
    static void Leave(QLineEdit &edit)
    {
        QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &event);
    }
    static void TypeAndLeave(QLineEdit &edit, const QString &text)
    {
        Type(edit, text);
        Leave(edit);
    }
    // Replays a drag as press, two moves and release, in viewport coordinates. Both items must be
    // visible, since their rectangles give the start and end points.
    static void Drag(CTuningTreeCtrl &tree, QTreeWidgetItem *from, QTreeWidgetItem *to)
    {
        QWidget *viewport = tree.viewport();
        const QPoint start = tree.visualItemRect(from).center();
        const QPoint end = tree.visualItemRect(to).center();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
        // The first move goes 20 pixels from the press, beyond Qt's usual start distance for a
        // drag. The second goes to the target, so the tree sees the drag pass over it before the
        // release.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, 20)), viewport->mapToGlobal(QPointF(start)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QMouseEvent over(QEvent::MouseMove, QPointF(end), viewport->mapToGlobal(QPointF(end)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &over);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, end);
    }
    // Queues one answer for one file dialog, however many names it holds. The names are relative
    // to the test's folder, and on saving the filter index selects the format.
    void AnswerFiles(const std::vector<std::string> &names, int filter = 0)
    {
        FileDialogAnswer answer;
        for (const auto &name : names)
            answer.paths.push_back(PathOf(name).ToWide());
        answer.filterIndex = filter;
        user.fileAnswers.push_back(answer);
    }
    std::vector<zik::ustring> BoxTexts() const
    {
        std::vector<zik::ustring> texts;
        for (const auto &box : user.boxes)
            texts.push_back(box.text);
        return texts;
    }

    ScriptedUserInteraction user;
    zik::test::InstrumentDocument doc{MOD_TYPE_NATIVE};
};
} // namespace

TEST_F(TuningDialogTest, FieldEditsChangeTheSongsTuning)
{
    Tuning *tuning = AddEqual(u"equal");
    // Set before the dialog opens, because the dialog starts on the tuning of its instrument.
    doc.Song().m_Instruments[1]->m_Tuning = tuning;
    auto dialog = Open();
    ASSERT_EQ(dialog->ActiveTuning(), tuning);
    EXPECT_EQ(dialog->Edit(Dlg::IdName).text(), QStringLiteral("equal"));
    EXPECT_EQ(dialog->TypeList().currentText(), QStringLiteral("GroupGeometric"));
    EXPECT_FALSE(dialog->TypeList().isEnabled());
    EXPECT_EQ(dialog->Edit(Dlg::IdGroupSize).text(), QStringLiteral("12"));
    EXPECT_EQ(dialog->Edit(Dlg::IdGroupRatio).text(), QStringLiteral("2"));
    EXPECT_TRUE(dialog->Button(Dlg::IdApply).isEnabled());
    // A copy and not a reference, so it still holds the old ratios after the edits below.
    const std::vector<RATIOTYPE> before = tuning->GetRatioTable();

    // Neither a size of 0 nor text changes anything.
    for (const char *text : {"0", "ab"})
        TypeAndLeave(dialog->Edit(Dlg::IdGroupSize), QString::fromLatin1(text));
    EXPECT_EQ(tuning->GetGroupSize(), 12);
    EXPECT_FALSE(dialog->GetModifiedStatus(&Tunings()));
    // A ratio of 0 changes nothing but still counts as an edit.
    TypeAndLeave(dialog->Edit(Dlg::IdGroupRatio), QStringLiteral("0"));
    EXPECT_EQ(tuning->GetRatioTable(), before);
    EXPECT_TRUE(dialog->GetModifiedStatus(&Tunings()));

    // Three digits can be typed, but a stored 65535 is shown in full.
    TypeAndLeave(dialog->Edit(Dlg::IdFineSteps), QStringLiteral("12345"));
    // The field accepts three characters, so "12345" becomes 123. "-5" also fits and ends as
    // 65535, which the field must then show with all five digits.
    EXPECT_EQ(tuning->GetFineStepCount(), 123u);
    TypeAndLeave(dialog->Edit(Dlg::IdFineSteps), QStringLiteral("-5"));
    EXPECT_EQ(tuning->GetFineStepCount(), 65535u);
    EXPECT_EQ(dialog->Edit(Dlg::IdFineSteps).text(), QStringLiteral("65535"));

    TypeAndLeave(dialog->Edit(Dlg::IdName), QStringLiteral("mine"));
    EXPECT_EQ(tuning->GetName(), u"mine");
    EXPECT_EQ(dialog->Tree().currentItem()->text(0), QStringLiteral("mine"));

    // A new ratio for note 0 moves every note 12 k away with it.
    dialog->RatioMap().SetSelectedNote(0);
    dialog->ShowNote(0);
    // The note's ratio is applied while typing, without leaving the field: "1", "1." and "1.5"
    // pass through, and the last one counts.
    Type(dialog->Edit(Dlg::IdNoteRatio), QStringLiteral("1.5"));
    EXPECT_FLOAT_EQ(tuning->GetRatio(0), 1.5f);
    EXPECT_NEAR(tuning->GetRatio(12), 3.0f, 1e-5);
    EXPECT_NEAR(tuning->GetRatio(24), 6.0f, 1e-5);
    // Each group of 12 notes downwards divides by the group ratio 2: 1.5 / 2 = 0.75 for note -12
    // and 1.5 / 4 = 0.375 for note -24.
    EXPECT_NEAR(tuning->GetRatio(-12), 0.75f, 1e-6);
    EXPECT_NEAR(tuning->GetRatio(-24), 0.375f, 1e-6);
    // The table begins at the lowest note, so note n is at index n - GetNoteMin(); with a lowest
    // note of -64, note 1 is at 65. Note 1 has another place in the group and must keep its ratio.
    EXPECT_NEAR(tuning->GetRatio(1), before[std::size_t(1 - tuning->GetNoteMin())], 1e-6);

    // Names are cut to three characters and belong to the note's place in the group.
    Type(dialog->Edit(Dlg::IdNoteName), QStringLiteral("abcd"));
    EXPECT_EQ(tuning->GetNoteName(0, false), u"abc");
    EXPECT_EQ(tuning->GetNoteName(12, false), u"abc");
    dialog->Edit(Dlg::IdNoteName).selectAll();
    QTest::keyClick(&dialog->Edit(Dlg::IdNoteName), Qt::Key_Backspace);
    // With its own name deleted the note goes back to a default name and not to an empty one.
    EXPECT_EQ(tuning->GetNoteName(0, false), u"A:");

    // Note 0 is still the selected one, so a change in note 5 shows that the factor reaches beyond
    // the selection.
    const RATIOTYPE note5 = tuning->GetRatio(5);
    dialog->Edit(Dlg::IdFactor).setText(QStringLiteral("2"));
    QTest::mouseClick(&dialog->Button(Dlg::IdApply), Qt::LeftButton);
    EXPECT_NEAR(tuning->GetRatio(5), 2 * note5, 1e-5);
    // The field is emptied once the factor is applied, so a second click does not multiply again
    // by the same value.
    EXPECT_TRUE(dialog->Edit(Dlg::IdFactor).text().isEmpty());
}

TEST_F(TuningDialogTest, GeneralTuningChangesOneNote)
{
    Tuning *tuning = Tunings().AddTuning(std::make_unique<Tuning>());
    doc.Song().m_Instruments[1]->m_Tuning = tuning;
    auto dialog = Open();
    EXPECT_EQ(dialog->TypeList().currentText(), QStringLiteral("General"));
    // A general tuning has no repeating group, so there is no size to edit and a new ratio is not
    // carried to other notes.
    EXPECT_FALSE(dialog->Edit(Dlg::IdGroupSize).isEnabled());
    // The note in the middle of the range is selected first.
    EXPECT_EQ(dialog->RatioMap().GetSelectedNote(), 0);
    Type(dialog->Edit(Dlg::IdNoteRatio), QStringLiteral("1.25"));
    // 1.25 has an exact binary form, so plain equality works here where the computed ratios above
    // need a tolerance.
    EXPECT_EQ(tuning->GetRatio(0), 1.25f);
    EXPECT_EQ(tuning->GetRatio(12), 1.0f);
    EXPECT_EQ(tuning->GetRatio(-1), 1.0f);
}

TEST_F(TuningDialogTest, InstrumentWithoutTuningShowsNothing)
{
    // The song does have a tuning, but instrument 2 does not use it: the dialog must start with
    // none and not fall back to the first in the collection.
    AddEqual(u"equal");
    auto dialog = Open(2);
    EXPECT_EQ(dialog->ActiveTuning(), nullptr);
    EXPECT_EQ(dialog->ActiveCollection(), nullptr);
    // Adding, loading, saving and removing stay available even with nothing selected; only what
    // needs a tuning is greyed or hidden.
    for (std::uint32_t id : {Dlg::IdNew, Dlg::IdLoad, Dlg::IdSave, Dlg::IdRemove})
        EXPECT_TRUE(dialog->Button(id).isEnabled()) << id;
    EXPECT_FALSE(dialog->Button(Dlg::IdApply).isEnabled());
    EXPECT_TRUE(dialog->Edit(Dlg::IdName).text().isEmpty());
    EXPECT_FALSE(dialog->RatioMap().isVisible());
}

TEST_F(TuningDialogTest, AddAndRemoveTunings)
{
    // Instrument 2 has no tuning, so nothing is active, yet New must still add to the song's
    // collection.
    auto dialog = Open(2);
    {
        MenuAnswer answer(QStringLiteral("Add &GroupGeometric tuning"));
        QTest::mouseClick(&dialog->Button(Dlg::IdNew), Qt::LeftButton);
        ASSERT_TRUE(answer.Shown());
        // The button offers three entries. The tree's menu below has a fourth for unloading, which
        // is greyed because the song's own collection cannot be unloaded.
        EXPECT_EQ(answer.entries.size(), 3u);
    }
    ASSERT_EQ(Tunings().GetNumTunings(), 1u);
    Tuning *added = Tunings().GetTuning(0);
    EXPECT_EQ(dialog->ActiveTuning(), added);
    EXPECT_EQ(added->GetName(), u"Unnamed");
    EXPECT_EQ(added->GetGroupSize(), 12);
    EXPECT_EQ(added->GetGroupRatio(), 2.0f);
    EXPECT_NEAR(added->GetRatio(7), std::pow(2.0f, 7.0f / 12.0f), 1e-6);
    EXPECT_TRUE(dialog->GetModifiedStatus(&Tunings()));

    // The tree's menu on the collection adds to it too.
    QTreeWidgetItem *root = dialog->Tree().topLevelItem(0);
    {
        MenuAnswer answer(QStringLiteral("Add Ge&neral tuning"));
        // Calls the handler directly with the item and a global position, so the test does not
        // depend on where the row is drawn.
        dialog->OnTreeRightClick(root, dialog->Tree().mapToGlobal(QPoint(5, 5)));
        ASSERT_EQ(answer.entries.size(), 4u);
        EXPECT_EQ(answer.entries[3], std::make_pair(QStringLiteral("&Unload tuning collection"), false));
    }
    ASSERT_EQ(Tunings().GetNumTunings(), 2u);
    EXPECT_EQ(Tunings().GetTuning(1)->GetType(), TuningType::General);
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("Unnamed"));

    // A tuning instruments use goes only when the user says so, and then they use none.
    Tuning *used = Tunings().GetTuning(1);
    doc.Song().m_Instruments[1]->m_Tuning = used;
    doc.Song().m_Instruments[2]->m_Tuning = used;
    // Assigning replaces the whole list of answers, so nothing left from an earlier step can
    // answer this box.
    user.boxAnswers = {MessageBoxResult::No};
    QTest::mouseClick(&dialog->Button(Dlg::IdRemove), Qt::LeftButton);
    EXPECT_EQ(user.boxes.back().text, u"Tuning 'Unnamed' is used by instruments. Remove anyway?");
    EXPECT_EQ(Tunings().GetNumTunings(), 2u);
    user.boxAnswers = {MessageBoxResult::Yes};
    QTest::mouseClick(&dialog->Button(Dlg::IdRemove), Qt::LeftButton);
    EXPECT_EQ(Tunings().GetNumTunings(), 1u);
    // The instruments must drop their pointers together with the tuning, or they would point at a
    // deleted object.
    EXPECT_EQ(doc.Song().m_Instruments[1]->m_Tuning, nullptr);
    EXPECT_EQ(doc.Song().m_Instruments[2]->m_Tuning, nullptr);
    // The sibling before it becomes the active tuning.
    EXPECT_EQ(dialog->ActiveTuning(), added);

    user.boxAnswers = {MessageBoxResult::Yes};
    QTest::mouseClick(&dialog->Button(Dlg::IdRemove), Qt::LeftButton);
    EXPECT_EQ(user.boxes.back().text, u"Remove tuning 'Unnamed'?");
    EXPECT_EQ(Tunings().GetNumTunings(), 0u);
    EXPECT_EQ(dialog->ActiveTuning(), nullptr);
    // With the last tuning gone the collection itself stays active and its root is selected, so a
    // new tuning can be added right away.
    EXPECT_EQ(dialog->ActiveCollection(), &Tunings());
    EXPECT_EQ(dialog->Tree().currentItem(), root);

    // Filled directly and not through the dialog, up to the collection's own limit of 512, so that
    // the next attempt through the dialog must fail.
    while (!Tunings().IsFull())
        Tunings().AddTuning(std::make_unique<Tuning>());
    EXPECT_FALSE(dialog->AddTuning(&Tunings(), TuningType::Geometric));
    EXPECT_EQ(user.boxes.back().text, u"Add tuning failed");
    EXPECT_EQ(Tunings().GetNumTunings(), 512u);
}

TEST_F(TuningDialogTest, LoadedCollectionsAreReadOnlyAndCopiedByDragging)
{
    Tuning *own = AddEqual(u"own");
    doc.Song().m_Instruments[1]->m_Tuning = own;
    TuningCollection file;
    file.AddTuning(Tuning::CreateDefaultGeometric(u"first"));
    file.AddTuning(Tuning::CreateDefaultGeometric(u"second"));
    // Written to disk so the dialog reads a real file; `file` stays in memory for comparing the
    // copy later.
    ASSERT_TRUE(SaveTuningCollectionFile(file, u"bank", PathOf("bank.tc")));
    // The literal is split after \x09 because a hex escape takes in every hex digit that follows,
    // and the C would be read as part of it. The file holds nothing beyond this start, so reading
    // it fails.
    WriteFile("broken.tun", "228\x09" "CTB244RTI");
    // A small Scala scale: a blank description, the count 2, then the ratios 3/2 and 2/1.
    WriteFile("fifth.scl", "! fifth.scl\r\n\r\n 2\r\n3/2\r\n2/1\r\n");

    auto dialog = Open();
    // One answer with three files. The collection file becomes a second collection beside the
    // song's, the single scale joins the song's tunings, and the broken file only adds a line to
    // the message without stopping the others.
    AnswerFiles({"bank.tc", "broken.tun", "fifth.scl"});
    QTest::mouseClick(&dialog->Button(Dlg::IdLoad), Qt::LeftButton);
    ASSERT_EQ(dialog->Collections().size(), 2u);
    ASSERT_EQ(Tunings().GetNumTunings(), 2u);
    EXPECT_EQ(Tunings().GetTuning(1)->GetName(), u"fifth.scl");
    EXPECT_EQ(dialog->ActiveTuning(), Tunings().GetTuning(1));
    EXPECT_TRUE(dialog->GetModifiedStatus(&Tunings()));
    // One box for the file that could not be read.
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, u"- Unable to load \"broken.tun\": unrecognized file format.\n");
    CTuningTreeCtrl &tree = dialog->Tree();
    QTreeWidgetItem *songRoot = tree.topLevelItem(0);
    QTreeWidgetItem *bankRoot = tree.topLevelItem(1);
    EXPECT_EQ(bankRoot->text(0), QStringLiteral("loaded: bank"));
    ASSERT_EQ(bankRoot->childCount(), 2);

    tree.setCurrentItem(bankRoot->child(1));
    EXPECT_EQ(dialog->ActiveTuning()->GetName(), u"second");
    for (std::uint32_t id : {Dlg::IdName, Dlg::IdGroupSize, Dlg::IdGroupRatio, Dlg::IdFineSteps, Dlg::IdNoteName,
                             Dlg::IdNoteRatio, Dlg::IdFactor})
        EXPECT_TRUE(dialog->Edit(id).isReadOnly()) << id;
    EXPECT_FALSE(dialog->Button(Dlg::IdApply).isEnabled());
    EXPECT_FALSE(dialog->Button(Dlg::IdRemove).isEnabled());

    // Dropped on its own collection nothing is offered; on the song's collection a copy.
    {
        MenuAnswer answer(QStringLiteral("&Copy here"));
        Drag(tree, bankRoot->child(1), bankRoot);
        // Gives a menu opened late the chance to appear before the test concludes that there was
        // none.
        QCoreApplication::processEvents();
        EXPECT_FALSE(answer.Shown());
    }
    {
        MenuAnswer answer(QStringLiteral("&Copy here"));
        Drag(tree, bankRoot->child(1), songRoot);
        ASSERT_TRUE(answer.Shown());
    }
    ASSERT_EQ(Tunings().GetNumTunings(), 3u);
    // Compares the contents, since the copy is an object of its own in the song's collection.
    EXPECT_EQ(*Tunings().GetTuning(2), *file.GetTuning(1));
    EXPECT_EQ(dialog->ActiveTuning(), Tunings().GetTuning(2));
    // Copying out of a loaded collection must not mark it as modified.
    EXPECT_FALSE(dialog->GetModifiedStatus(dialog->Collections()[1]));

    // The song's tunings may be dragged onto a loaded collection, but not copied there.
    {
        MenuAnswer answer(QStringLiteral("&Copy here"));
        Drag(tree, songRoot->child(0), bankRoot);
        // The menu does come up here, but its only entry is greyed, so MenuAnswer records it and
        // closes the menu.
        ASSERT_EQ(answer.entries.size(), 1u);
        EXPECT_FALSE(answer.entries[0].second);
    }
    EXPECT_EQ(bankRoot->childCount(), 2);

    // Unloading the only loaded collection selects the song's.
    tree.setCurrentItem(bankRoot);
    // The same button that was greyed for a tuning inside the loaded collection is enabled on its
    // root, where it unloads the whole collection.
    EXPECT_TRUE(dialog->Button(Dlg::IdRemove).isEnabled());
    QTest::mouseClick(&dialog->Button(Dlg::IdRemove), Qt::LeftButton);
    EXPECT_EQ(dialog->Collections().size(), 1u);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(dialog->ActiveCollection(), &Tunings());
    // The copy made by dragging survives the unloading, which shows that it does not depend on the
    // collection it came from.
    EXPECT_EQ(Tunings().GetNumTunings(), 3u);
}

TEST_F(TuningDialogTest, ExportTheTuningOrTheCollection)
{
    Tuning *general = Tunings().AddTuning(std::make_unique<Tuning>());
    general->SetName(u"flat");
    doc.Song().m_Instruments[1]->m_Tuning = general;
    auto dialog = Open();

    // Filter 2 saves as .scl and filter 1 as .tun. Only the .scl export of this general tuning
    // brings up a message, and the file is written all the same.
    AnswerFiles({"flat.scl"}, 2);
    QTest::mouseClick(&dialog->Button(Dlg::IdSave), Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(Folder() / "flat.scl"));
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].caption, u"Tuning - Incompatible export");

    AnswerFiles({"flat.tun"}, 1);
    QTest::mouseClick(&dialog->Button(Dlg::IdSave), Qt::LeftButton);
    EXPECT_EQ(user.boxes.size(), 1u);
    // The first 13 bytes are compared: three digits, the \x09 byte and nine more characters.
    EXPECT_EQ(ReadFile(Folder() / "flat.tun").substr(0, 13), std::string("228\x09" "CTB244RTI"));

    // With the collection's root selected, Save exports every tuning to a file of its own, named
    // from a template. For the first tuning, "flat", "all %tuning_number% %tuning_name%.tun"
    // becomes "all 1 flat.tun".
    dialog->Tree().setCurrentItem(dialog->Tree().topLevelItem(0));
    AnswerFiles({"all %tuning_number% %tuning_name%.tun"});
    QTest::mouseClick(&dialog->Button(Dlg::IdSave), Qt::LeftButton);
    EXPECT_EQ(user.fileRequests.back().fileName, u"Tunings - %tuning_number% - %tuning_name%");
    EXPECT_TRUE(std::filesystem::exists(Folder() / "all 1 flat.tun"));

    // The folder "missing" does not exist, so the file cannot be created and the export has to
    // report it.
    AnswerFiles({"missing/%tuning_number%.tun"});
    QTest::mouseClick(&dialog->Button(Dlg::IdSave), Qt::LeftButton);
    EXPECT_EQ(user.boxes.back().text, u"Export failed");
}

TEST(TuningRatioMapWnd, RowTexts)
{
    Tuning tuning;
    tuning.SetRatio(1, 1.5f);
    tuning.SetRatio(2, 2.0f);
    using Texts = std::array<zik::ustring, 4>;
    // The last column is the ratio in cents, 1200 * log2(ratio): 1.5 gives 701.955, shown as
    // 702.0, and 2 gives 1200.0.
    EXPECT_EQ(CTuningRatioMapWnd::RowTexts(tuning, 1), (Texts{u"1", u"1", u"1.5", u"702.0"}));
    EXPECT_EQ(CTuningRatioMapWnd::RowTexts(tuning, 2), (Texts{u"2", u"2", u"2", u"1200.0"}));
    // A new tuning covers the notes -64 to 63. Notes 64 and -65 lie just outside and show "..." in
    // place of a number, while -64 is still a proper row.
    EXPECT_EQ(CTuningRatioMapWnd::RowTexts(tuning, 64), (Texts{u"...", u"", u"1", u"0.0"}));
    EXPECT_EQ(CTuningRatioMapWnd::RowTexts(tuning, -65)[0], u"...");
    EXPECT_EQ(CTuningRatioMapWnd::RowTexts(tuning, -64)[0], u"-64");
}

TEST(TuningRatioMapWnd, ClicksAndWheelStayInRange)
{
    Tuning tuning;
    CTuningRatioMapWnd map;
    map.Init(nullptr, &tuning);
    map.resize(200, 150);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    // Row height and column width are measured while painting, so they can be read only after a
    // paint.
    map.repaint();
    ASSERT_GT(map.RowHeight(), 0);
    const int columnWidth = map.ColumnWidth();
    // Four columns share the width of 200.
    EXPECT_EQ(columnWidth, 50);
    // The view starts with note 0 in the middle row, so the row below it is note 1.
    const int middle = map.RowCount() / 2;
    const auto rowCentre = [&](int row) { return QPoint(100, row * map.RowHeight() + map.RowHeight() / 2); };

    QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier, rowCentre(middle + 1));
    EXPECT_EQ(map.GetSelectedNote(), 1);
    // Sends the wheel event straight to the map. A positive delta turns the wheel up, towards
    // lower notes; 120 is one notch of an ordinary mouse.
    const auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(50, 50), map.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&map, &event);
    };
    wheel(120);
    EXPECT_EQ(map.GetSelectedNote(), 0);
    wheel(-360); // one step whatever the amount
    EXPECT_EQ(map.GetSelectedNote(), 1);

    // The selected note is placed in the middle row, so the row below 63 would be note 64. That is
    // out of range, and neither the wheel nor a click may select it.
    map.SetSelectedNote(63);
    wheel(-120);
    EXPECT_EQ(map.GetSelectedNote(), 63);
    QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier, rowCentre(middle + 1));
    EXPECT_EQ(map.GetSelectedNote(), 63);
    map.SetSelectedNote(-64);
    // The same at the other end: the row above -64 would be -65.
    QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier, rowCentre(middle - 1));
    EXPECT_EQ(map.GetSelectedNote(), -64);

    // The columns measured at the first paint stay.
    map.resize(400, 150);
    map.repaint();
    EXPECT_EQ(map.ColumnWidth(), columnWidth);
}

TEST(TuningRatioMapWnd, SelectedRowIsHighlightedOnlyWithFocus)
{
    Tuning tuning;
    QWidget window;
    // The window is the parent and deletes the map, so the test must not.
    auto *map = new CTuningRatioMapWnd(&window);
    map->Init(nullptr, &tuning);
    map->resize(200, 150);
    window.resize(200, 150);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    map->repaint();
    const int middle = map->RowCount() / 2;
    // The x lies in the second column, which covers 50 to 99 at this width; the y is the centre of
    // the selected note's row.
    const QPoint selectedCell(75, middle * map->RowHeight() + map->RowHeight() / 2);
    const QColor highlight = map->palette().highlight().color();
    const auto hasHighlight = [&] {
        const QImage image = map->grab().toImage();
        // Looks along a stretch of 40 pixels because the cell's text can cover single ones; one
        // pixel in exactly the highlight colour is enough.
        for (int x = 55; x < 95; x++)
        {
            if (image.pixelColor(QPoint(x, selectedCell.y())) == highlight)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(hasHighlight());
    window.activateWindow();
    // A widget gets the keyboard focus only in an active window, and activation comes
    // asynchronously, so both are waited for before looking at the row again.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    map->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->hasFocus(); }));
    EXPECT_TRUE(hasHighlight());
}

// A tuning file may carry a general tuning without a single ratio: the first ratio typed gives it the default table.
TEST_F(TuningDialogTest, ARatioTypedIntoATuningWithoutRatiosFillsTheTableFirst)
{
    {
        Tuning source;
        source.SetName(u"hollow");
        // `taken` exists only to receive the ratios; the test goes on with the emptied `source`.
        // The block also closes the stream at its end, so the file is complete before the dialog
        // loads it.
        const Tuning taken(std::move(source)); // leaves `source` with no ratios, as such a file reads
        ASSERT_EQ(source.GetNoteCount(), 0u);
        std::ofstream out(PathOf("hollow.tun").ToStdPath(), std::ios::binary);
        ASSERT_EQ(source.Serialize(out), 1);
    }
    auto dialog = Open();
    AnswerFiles({"hollow.tun"});
    QTest::mouseClick(&dialog->Button(Dlg::IdLoad), Qt::LeftButton);
    ASSERT_EQ(Tunings().GetNumTunings(), 1u);
    Tuning &tuning = *Tunings().GetTuning(0);
    ASSERT_EQ(tuning.GetNoteCount(), 0u);
    // Selected through the tree, so the fields and the ratio map work on the loaded tuning.
    dialog->Tree().setCurrentItem(dialog->Tree().GetItem({&tuning, nullptr}));
    ASSERT_EQ(dialog->ActiveTuning(), &tuning);

    dialog->RatioMap().SetSelectedNote(5);
    dialog->ShowNote(5);
    Type(dialog->Edit(Dlg::IdNoteRatio), QStringLiteral("1.5"));
    // The first ratio typed creates the whole default range of 128 notes from -64, so up to -64 +
    // 128 - 1 = 63. All start at 1 and only note 5 gets the typed value; both ends are checked for
    // that.
    ASSERT_EQ(tuning.GetNoteCount(), 128u);
    EXPECT_EQ(tuning.GetNoteMin(), -64);
    EXPECT_FLOAT_EQ(tuning.GetRatio(5), 1.5f);
    EXPECT_FLOAT_EQ(tuning.GetRatio(-64), 1.0f);
    EXPECT_FLOAT_EQ(tuning.GetRatio(63), 1.0f);
}
