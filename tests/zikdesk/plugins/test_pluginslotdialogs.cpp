/*
 * Drives two plug-in slot dialogs without a user, by calling their handlers directly and reading
 * widgets and results back. The move dialog must be set up with OnInitDialog before its widgets
 * are read, and gives its answers after accept. Only the case without empty slots goes through
 * DoModal, where a scripted user records the message box. The not-found dialog fills its list on
 * construction and passes each library to remove to a callback.
 */
#include "plugins/PluginLibraryInfo.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/plugins/MoveFXSlotDialog.h"
#include "zikdesk/plugins/PlugNotFoundDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>
#include <gtest/gtest.h>

TEST(MoveFXSlotDialog, PreselectsTheFirstEmptySlotAtOrAfterTheTarget)
{
    struct
    {
        std::uint8_t target;
        // A position in the list of empty slots, not a slot number. For target 5 the first slot
        // not below it is 6, at position 1; nothing follows 200, so the choice falls back to
        // position 0.
        int selected;
    } cases[] = {{0, 0}, {5, 1}, {6, 1}, {7, 2}, {200, 0}};
    for (const auto &c : cases)
    {
        CMoveFXSlotDialog dialog(nullptr, 2, {3, 6, 9}, c.target, false, true);
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_EQ(dialog.SlotBox()->currentIndex(), c.selected) << int(c.target);
    }
    CMoveFXSlotDialog dialog(nullptr, 2, {3, 6, 9}, 6, true, true);
    ASSERT_TRUE(dialog.OnInitDialog());
    // Slots count from 0 in the arguments and from 1 on screen: 3 is shown as FX4, and source 2 as
    // slot 3.
    EXPECT_EQ(dialog.SlotBox()->itemText(0), "FX4");
    EXPECT_EQ(dialog.Question()->text(), "Clone plugin in slot 3 to the following empty slot:");
    EXPECT_EQ(dialog.windowTitle(), "Clone To Slot...");
    EXPECT_TRUE(dialog.ChainBox()->isEnabled());
    EXPECT_TRUE(dialog.ChainBox()->isChecked());
    dialog.SlotBox()->setCurrentIndex(2);
    dialog.ChainBox()->setChecked(false);
    dialog.accept();
    // The position in the list again: 2 stands for slot 9, so a caller has to look the slot up in
    // the list it passed.
    EXPECT_EQ(dialog.GetSlotIndex(), 2u);
    EXPECT_FALSE(dialog.DoMoveChain());
}

TEST(MoveFXSlotDialog, WithoutChainOptionTheBoxIsOffAndWithoutEmptySlotsItCancels)
{
    CMoveFXSlotDialog dialog(nullptr, 0, {1}, 0, false, false);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.windowTitle(), "Move To Slot...");
    EXPECT_EQ(dialog.ChainBox()->text(), "&Move follow-up plugin chain if possible");
    EXPECT_FALSE(dialog.ChainBox()->isEnabled());
    EXPECT_FALSE(dialog.ChainBox()->isChecked());
    dialog.accept();
    EXPECT_FALSE(dialog.DoMoveChain());

    // Must exist before DoModal; the dialog is not given it, yet its message box ends up here.
    ScriptedUserInteraction user;
    CMoveFXSlotDialog none(nullptr, 0, {}, 0, false, true);
    EXPECT_EQ(none.DoModal(), QDialog::Rejected);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, u"No empty plugin slots are availabe.");
}

TEST(PlugNotFoundDialog, RemovesOnlyTheCheckedLibraries)
{
    PluginLibraryInfo reverb(nullptr, false, u"/plugins/reverb.so", u"Reverb");
    PluginLibraryInfo synth(nullptr, false, u"/plugins/synth.so", u"Synth");
    std::vector<PluginLibraryInfo *> removed;
    PlugNotFoundDialog dialog({&reverb, &synth}, [&](PluginLibraryInfo *library)
                              {
                                  removed.push_back(library);
                                  return true;
                              });
    QTreeWidget *list = dialog.List();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Synth");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "/plugins/synth.so");
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked) << "every library starts checked";
    // Unchecking the first item leaves the synth as the only library the callback may receive.
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    dialog.OnRemove();
    EXPECT_EQ(removed, std::vector<PluginLibraryInfo *>{&synth});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
