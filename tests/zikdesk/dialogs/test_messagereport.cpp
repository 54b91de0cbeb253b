/*
 * Checks captions, flags and answers of message reports, then the real Qt message box, the
 * progress dialog and the resizable dialog. For the reports a ScriptedUserInteraction records each
 * box and hands out the prepared answers in order, so nothing waits. The Qt box and the progress
 * dialog do enter exec(), and each is ended from inside: by an Escape queued beforehand, and by
 * Run() calling done().
 */
#include "zikdesk/MessageReport.h"
#include "zikdesk/dialogs/ProgressDialog.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"

#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

TEST(MessageReport, CaptionsFollowTheKindWhenNoneIsGiven)
{
    EXPECT_EQ(MessageReport::KindTitle(u"", 2), u"Quaviro - Warning");
    // A kind without a title of its own still gets the prefix, with nothing after the dash.
    EXPECT_EQ(MessageReport::KindTitle(u"", 9), u"Quaviro - ");
    EXPECT_EQ(MessageReport::KindTitle(u"Mine", 1), u"Mine");

    ScriptedUserInteraction ui;
    int bypasses = 0;
    UserInteraction::SetInputBypass([&] {
        bypasses++;
        return std::make_shared<int>(0);
    });
    MessageReport::Error(u"broken");
    MessageReport::Message(MessageKind::Notification, u"note");
    // An empty caption given here becomes the bare program name; it does not fall back to the
    // title of the warning kind as KindTitle does.
    MessageReport::WarningWithCaption(u"careful", u"");
    // The bypass refers to the local counter, so it is removed before the first ASSERT can leave
    // the test.
    UserInteraction::SetInputBypass(nullptr);
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[0].caption, u"Quaviro - Error");
    EXPECT_EQ(ui.boxes[0].flags, MessageBoxFlags::IconError);
    EXPECT_EQ(ui.boxes[1].caption, u"Quaviro - Notification");
    EXPECT_EQ(ui.boxes[1].flags, MessageBoxFlags::OK);
    EXPECT_EQ(ui.boxes[2].caption, u"Quaviro");
    EXPECT_EQ(bypasses, 3);
}

TEST(MessageReport, ConfirmMapsTheAnswersAndOffersTheButtonsAsked)
{
    ScriptedUserInteraction ui;
    // Yes, No and Cancel map to 0, 1 and 2; a box closed without an answer counts as Cancel, so
    // None gives 2 as well.
    ui.boxAnswers = {MessageBoxResult::Yes, MessageBoxResult::No, MessageBoxResult::Cancel, MessageBoxResult::None};
    EXPECT_EQ(MessageReport::Confirm(u"sure?", true, true), 0);
    EXPECT_EQ(MessageReport::Confirm(u"sure?"), 1);
    EXPECT_EQ(MessageReport::Confirm(u"sure?", true), 2);
    EXPECT_EQ(MessageReport::Confirm(u"sure?"), 2);
    EXPECT_EQ(ui.boxes[0].caption, u"Quaviro - Confirmation");
    EXPECT_EQ(ui.boxes[0].flags,
              MessageBoxFlags::YesNoCancel | MessageBoxFlags::IconQuestion | MessageBoxFlags::DefaultButton2);
    EXPECT_EQ(ui.boxes[1].flags, MessageBoxFlags::YesNo | MessageBoxFlags::IconQuestion);
}

TEST(MessageReport, TheQtBoxHasYesNoCancelWithNoAsDefaultAndEscapeCancels)
{
    auto box = UserInteraction::MakeMessageBox(
        u"sure?", u"c", MessageBoxFlags::YesNoCancel | MessageBoxFlags::IconQuestion | MessageBoxFlags::DefaultButton2,
        nullptr);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    // exec() blocks, so the key press is queued first and runs once the box's own event loop has
    // started.
    QTimer::singleShot(0, box.get(), [&] { QTest::keyClick(box.get(), Qt::Key_Escape); });
    EXPECT_EQ(UserInteraction::ResultOf(box->exec()), MessageBoxResult::Cancel);
}

class CountingProgress : public CProgressDialog
{
public:
    void Run() override
    {
        runs++;
        // QProgressBar counts in int, so wide ranges are shifted right until they fit.
        // 0x1'0000'0000 shifted by 1 is 0x8000'0000, one more than an int holds; shifted by 2 it
        // is 0x4000'0000, and the progress 0xC000'0000 becomes 0x3000'0000.
        SetRange(0, 0x1'0000'0000ull);
        SetProgress(0xC000'0000ull);
        shownValue = GetProgressBar().value();
        shownMaximum = GetProgressBar().maximum();
        // The user presses Stop, then Escape: the window stays until the work ends it.
        GetStopButton().click();
        QTest::keyClick(this, Qt::Key_Escape);
        // Anything the two presses queued is handled before visibility is read, so a delayed close
        // would show up too.
        Util::DispatchPendingMessages();
        visibleAfterStop = isVisible();
        done(IsAborted() ? QDialog::Rejected : QDialog::Accepted);
    }
    int runs = 0;
    int shownValue = 0, shownMaximum = 0;
    bool visibleAfterStop = false;
};

TEST(ProgressDialog, RunsOnceShownShiftsWideRangesAndStopOnlyAsksToAbort)
{
    CountingProgress dialog;
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_EQ(dialog.GetShift(), 2u);
    EXPECT_EQ(dialog.shownMaximum, 0x4000'0000);
    EXPECT_EQ(dialog.shownValue, 0x3000'0000);
    EXPECT_TRUE(dialog.visibleAfterStop);
    EXPECT_TRUE(dialog.IsAborted());

    dialog.SetRange(0, 0x7FFF'FFFF);
    EXPECT_EQ(dialog.GetShift(), 0u);
    // All 64 bits are set and an int has 31 for the value, hence a shift of 33.
    dialog.SetRange(0, ~0ull);
    EXPECT_EQ(dialog.GetShift(), 33u);
}

TEST(ProgressDialog, AResizableDialogKeepsItsFirstSizeAsTheSmallest)
{
    ResizableDialog dialog;
    dialog.resize(300, 200);
    dialog.show();
    EXPECT_EQ(dialog.minimumSize(), QSize(300, 200));
    dialog.resize(100, 100);
    EXPECT_GE(dialog.width(), 300);
}

} // namespace
