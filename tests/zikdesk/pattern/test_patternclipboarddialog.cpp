/*
 * Operates the clipboard manager dialog through its own widgets and checks the slots of
 * PatternClipboard behind it, and the other way round. The dialog is reached through a static
 * instance and the slots are static too, so the fixture opens it with four slots and takes both
 * down again after each test.
 */
#include "common/Clipboard.h"
#include "tests/soundlib/SongBuilder.h"
#include "zikdesk/pattern/PatternClipboard.h"
#include "zikdesk/pattern/PatternClipboardDialog.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
class ClipboardManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zik::SetClipboardBackend(std::make_shared<zik::MemoryClipboard>());
        PatternClipboard::SetClipboardCount(4);
        PatternClipboard::SetActiveSlot(0);
        PatternClipboardDialog::Show(nullptr);
    }
    void TearDown() override
    {
        // Toggle closes the dialog only if it is open; called on a closed one it would open it.
        if (PatternClipboardDialog::IsShown())
            PatternClipboardDialog::Toggle(nullptr);
        // Objects given to deleteLater wait for an event loop, and none runs between tests.
        // Delivering the deletions here keeps an old dialog from reaching into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PatternClipboard::SetClipboardCount(1);
        PatternClipboard::SetActiveSlot(0);
        zik::SetClipboardBackend(nullptr);
    }
    static PatternClipboardDialog &Dialog() { return PatternClipboardDialog::Instance(); }
};
} // namespace

TEST_F(ClipboardManager, TheCountFieldSetsTheSlots)
{
    ASSERT_EQ(Dialog().List()->count(), 4);
    PatternClipboard::SetActiveSlot(3);
    Dialog().CountField()->setValue(2);
    EXPECT_EQ(PatternClipboard::GetActiveSlot(), 1u);
    EXPECT_EQ(Dialog().List()->count(), 2);
    Dialog().CountField()->setValue(0);
    EXPECT_EQ(Dialog().List()->count(), 0);
    EXPECT_EQ(PatternClipboard::GetClipboardCount(), 0u);
}

TEST_F(ClipboardManager, ClickingAnEntryPutsItsTextOnTheSystemClipboard)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 8).Orders({0});
    song.Note(0, 0, 0, 61);
    PatternClipboard::SetActiveSlot(2);
    ASSERT_TRUE(PatternClipboard::Copy(song.Song(), 0, PatternCursor(0, 0, 0), PatternCursor(0, 0, 4)));
    // Copy has already put the slot's text on the system clipboard. Overwriting it means the final
    // comparison can only hold if selecting the entry puts the text back.
    PatternClipboard::ToSystemClipboard("something else");
    PatternClipboardDialog::UpdateList();
    QListWidgetItem *item = Dialog().List()->item(2);
    ASSERT_NE(item, nullptr);
    PatternClipboard::SetActiveSlot(0);
    // Qt reports a current item only when it changes, so entry 1 is selected first. The item
    // pointer is used after that, so selecting must not rebuild the list.
    Dialog().List()->setCurrentItem(Dialog().List()->item(1));
    Dialog().List()->setCurrentItem(item);
    EXPECT_EQ(PatternClipboard::GetActiveSlot(), 2u);
    EXPECT_EQ(PatternClipboard::FromSystemClipboard(), PatternClipboard::GetSlot(2)->content);
    EXPECT_NE(PatternClipboard::GetSlot(2)->content.find("|C-5"), std::string::npos);
}

TEST_F(ClipboardManager, ARenamedEntryKeepsItsNameAcrossACountChange)
{
    // Changing the item's text stands in for the user's rename. The name has to reach the slot,
    // since the entries are checked again after the count changes.
    Dialog().List()->item(1)->setText(QStringLiteral("drums"));
    Dialog().CountField()->setValue(6);
    EXPECT_EQ(Dialog().List()->item(1)->text(), QStringLiteral("drums"));
    EXPECT_EQ(PatternClipboard::GetSlot(1)->description, u"drums");
    EXPECT_EQ(Dialog().List()->item(5)->text(), QStringLiteral("unused"));
}
