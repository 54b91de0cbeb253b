/*
 * Tests the song list dialogs, and the keyboard control one of them uses, as separate objects
 * without a main window. Each dialog test builds a small song or document in memory, fills it
 * before constructing the dialog that reads it, then works the widgets or calls the handlers
 * directly and reads back texts, masks and maps. No dialog is run modally, so accept() returns at
 * once and result() can be read on the next line. The drawing test renders the control into an
 * image and compares single pixels at computed positions.
 */
#include "soundlib/model/Instrument.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/pattern/KeyboardControl.h"
#include "zikdesk/songdlg/EditHistoryDlg.h"
#include "zikdesk/songdlg/RemoveChannelsDlg.h"
#include "zikdesk/songdlg/SampleMapDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include <cstring>

#include <gtest/gtest.h>

namespace
{

// Replaces the selection with rows 0 to count - 1. The count must not exceed the number of rows,
// because item() returns null past the end.
void SelectFirst(QListWidget *list, int count)
{
    list->clearSelection();
    for (int row = 0; row < count; ++row)
        list->item(row)->setSelected(true);
}

// The mask passed in and the one read back use false for a channel to remove. A required count of
// 8 must be met exactly, while a count of 0 leaves the choice free as long as one channel remains.
TEST(RemoveChannelsDialog, OkNeedsTheRequiredCountOrLeavesTheMinimum)
{
    SongBuilder song(MOD_TYPE_IT, 40);
    std::vector<bool> keep(40, true);
    keep[39] = false;
    CRemoveChannelsDlg dialog(&song.Song(), keep, 8, true);
    EXPECT_EQ(dialog.Instruction()->text(), "Select 8 channels to remove:");
    EXPECT_EQ(dialog.List()->selectedItems().size(), 1) << "the suggestion is preselected";
    // The matching count comes last, so that the accept() below finds a valid selection of rows 0
    // to 7.
    for (const int count : {7, 9, 8})
    {
        SelectFirst(dialog.List(), count);
        EXPECT_EQ(dialog.OKButton()->isEnabled(), count == 8) << count;
    }
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(std::count(dialog.KeepMask().begin(), dialog.KeepMask().end(), false), 8);
    EXPECT_FALSE(dialog.KeepMask()[0]);
    // Channel 39 was the suggestion. SelectFirst deselected it, so the result follows the list and
    // not the mask passed in.
    EXPECT_TRUE(dialog.KeepMask()[39]);

    SongBuilder small(MOD_TYPE_IT, 4);
    CRemoveChannelsDlg free(&small.Song(), std::vector<bool>(4, true), 0, true);
    EXPECT_EQ(free.Instruction()->text(), "Select channels to remove (the minimum number of remaining channels is 1)");
    SelectFirst(free.List(), 3);
    EXPECT_TRUE(free.OKButton()->isEnabled());
    SelectFirst(free.List(), 4);
    EXPECT_FALSE(free.OKButton()->isEnabled());
    // Called directly, accept() gets past the disabled button, so the dialog has to refuse an
    // invalid selection by itself.
    free.accept();
    EXPECT_EQ(free.result(), QDialog::Rejected) << "all channels cannot go";
}

TEST(RemoveChannelsDialog, NamesAndClosingWithoutCancel)
{
    SongBuilder song(MOD_TYPE_IT, 3);
    std::strcpy(song->m_ChannelSettings[0].name, "Bass");
    // A name whose first byte is 0x80 is listed as if it were empty, even with text after it: the
    // 'x' must not appear.
    song->m_ChannelSettings[1].name[0] = static_cast<char>(0x80);
    song->m_ChannelSettings[1].name[1] = 'x';
    CRemoveChannelsDlg dialog(&song.Song(), std::vector<bool>(3, true), 1, false);
    EXPECT_EQ(dialog.List()->item(0)->text(), "Channel 1: Bass");
    EXPECT_EQ(dialog.List()->item(1)->text(), "Channel 2");
    EXPECT_EQ(dialog.List()->item(2)->text(), "Channel 3");
    EXPECT_EQ(dialog.Instruction()->text(), "Select 1 channel to remove:");
    // Asks isHidden() because the dialog has not been shown yet, and isVisible() would be false
    // for any child at this point.
    EXPECT_TRUE(dialog.CancelButton()->isHidden());
    dialog.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    // This is the check that Escape closed the dialog: result() reads Rejected from the start, so
    // it cannot tell alone.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Covers the text of single entries, the total, the effect of Clear and a history without any
// time. openTime runs at 18.2 units to the second: 65520 / 18.2 is 3600 seconds, shown as 1h 00m
// 00s, and 18 units are 0.99 seconds, rounded to 1.
TEST(EditHistoryDialog, ListsSessionsTotalsAndClears)
{
    FakeDocumentHost host;
    host.settings.defaultDocType = MOD_TYPE_IT;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    FileHistory known;
    // The fields follow struct tm: years count from 1900, so 120 is 2020, and months from 0, so 2
    // is March.
    known.loadDate.tm_year = 120;
    known.loadDate.tm_mon = 2;
    known.loadDate.tm_mday = 5;
    known.loadDate.tm_hour = 14;
    known.loadDate.tm_min = 7;
    known.loadDate.tm_sec = 9;
    known.openTime = 65520;
    FileHistory unknown;
    unknown.openTime = 18;
    EXPECT_EQ(CEditHistoryDlg::EntryText(known), "Loaded 05 Mar 2020, 14:07:09, open for 1h 00m 00s");
    EXPECT_EQ(CEditHistoryDlg::EntryText(unknown), "Loaded <unknown date>, open for 0h 00m 01s");

    CSoundFile &song = doc.GetSoundFile();
    song.m_FileHistory = {known, unknown};
    // Clears the mark after the direct write, so that the modified state found below comes from
    // the Clear button.
    doc.SetModified(false);
    CEditHistoryDlg dialog(doc);
    // The units are added before the conversion: 65520 + 18 = 65538, or 3600.99 seconds.
    EXPECT_EQ(dialog.TotalText()->text(), "Total edit time: 1h 00m 01s (2 sessions)");
    EXPECT_TRUE(dialog.windowTitle().startsWith("Edit History for "));
    EXPECT_EQ(dialog.HistoryText()->toPlainText().count("Loaded"), 2);
    dialog.ClearButton()->click();
    // Clear acts on the song at once, with no accept() needed.
    EXPECT_TRUE(song.m_FileHistory.empty());
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(dialog.TotalText()->text().isEmpty());
    EXPECT_FALSE(dialog.ClearButton()->isEnabled());
    EXPECT_EQ(dialog.HistoryText()->toPlainText(),
              "No information available about the previous edit history of this module.");

    // One session that lasted no time: the history is not empty, yet there is no total and the
    // title is the general one.
    unknown.openTime = 0;
    song.m_FileHistory = {unknown};
    CEditHistoryDlg idle(doc);
    EXPECT_TRUE(idle.TotalText()->text().isEmpty()) << "no time, no total";
    EXPECT_EQ(idle.windowTitle(), "Module edit history");
}

// Supplies an instrument whose map has keys with sample 1, with sample 2 and with none, in the
// octaves the dialog shows first. The instrument pointer is borrowed from the song's own table.
struct SampleMapDialogTest : ::testing::Test
{
    SongBuilder song{MOD_TYPE_IT, 4};
    Instrument *instrument = nullptr;
    void SetUp() override
    {
        song->m_NumSamples = 3;
        std::strcpy(song->m_SampleNames[2].data(), "Snare");
        song.AddInstrument(1, 0);
        instrument = song->m_Instruments[1];
        instrument->m_SampleMap.fill(0);
        // Octave 4 on: keys 0..2 hold sample 1, key 5 holds sample 2.
        for (int note = 48; note < 51; ++note)
            instrument->m_SampleMap[note] = 1;
        instrument->m_SampleMap[53] = 2;
    }
    // Plays the notifications of a mouse drag: code 1 for each key crossed, then code 2 on the
    // last key to end it, so that the next drag decides afresh from its own first key.
    static void Drag(CSampleMapDlg &dialog, int from, int to)
    {
        for (int key = from; key <= to; ++key)
            dialog.OnKeyboardNotify(1, key);
        dialog.OnKeyboardNotify(2, to);
    }
};

TEST_F(SampleMapDialogTest, TheFirstKeyOfADragDecidesWhatItDoes)
{
    CSampleMapDlg dialog(song.Song(), 1);
    // Looks the entry up by sample number, since rows shift when samples are left out of the list.
    // findData gives -1 when there is no match, which the ASSERT below catches.
    dialog.SampleList()->setCurrentIndex(dialog.SampleList()->findData(2u));
    ASSERT_EQ(dialog.SampleList()->currentData().toUInt(), 2u);
    // From a key holding another sample: every key crossed gets the selected one.
    Drag(dialog, 1, 6);
    for (int key = 1; key <= 6; ++key)
        EXPECT_EQ(dialog.MapEntry(48 + key), 2) << key;
    // State 1 marks a key that holds the selected sample, state 2 a key that holds another one,
    // whose number the key then carries: key 0 still has sample 1.
    EXPECT_EQ(dialog.Keyboard()->GetKeyState(1), 1);
    EXPECT_EQ(dialog.Keyboard()->GetKeyState(0), 2);
    EXPECT_EQ(dialog.Keyboard()->GetKeyNumber(0), 1);
    // From a key given the sample since opening: the crossed keys get back what the instrument stored.
    Drag(dialog, 2, 4);
    EXPECT_EQ(dialog.MapEntry(50), 1);
    EXPECT_EQ(dialog.MapEntry(51), 0);
    EXPECT_EQ(dialog.MapEntry(52), 0);
    // From a key that held it at opening: the sample is cleared where it is.
    Drag(dialog, 5, 6);
    EXPECT_EQ(dialog.MapEntry(53), 0);
    EXPECT_EQ(dialog.MapEntry(54), 0);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The edits reach the instrument on accept. Until then its map stays as stored, which is what
    // lets a drag put old entries back.
    EXPECT_EQ(instrument->m_SampleMap[49], 2);
    EXPECT_EQ(instrument->m_SampleMap[53], 0);
}

// Checks what the list offers, the octave range and the note text. Changing the view must not
// count as editing the map, so accepting afterwards ends as Rejected.
TEST_F(SampleMapDialogTest, ListOctavesAndNoChange)
{
    CSampleMapDlg dialog(song.Song(), 1);
    EXPECT_EQ(dialog.SampleList()->count(), 3) << "No sample, and the samples in the map";
    dialog.ShowAllBox()->setChecked(true);
    EXPECT_EQ(dialog.SampleList()->count(), 4);
    EXPECT_EQ(dialog.SampleList()->itemText(2), "2: Snare");
    EXPECT_EQ(dialog.OctaveText()->text(), "Octaves 4-6");
    dialog.OctaveSlider()->setValue(7);
    EXPECT_EQ(dialog.OctaveText()->text(), "Octaves 7-9");
    // Code 0 reports the key under the mouse. Three octaves are shown, so 35 is the last key, here
    // note 7 * 12 + 35 = 119; -1 means no key.
    dialog.OnKeyboardNotify(0, 35);
    EXPECT_FALSE(dialog.NoteText()->text().isEmpty());
    EXPECT_NE(dialog.NoteText()->text(), "--");
    dialog.OnKeyboardNotify(0, -1);
    EXPECT_EQ(dialog.NoteText()->text(), "--");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "no change, no undo step";

    instrument->m_SampleMap.fill(0);
    CSampleMapDlg empty(song.Song(), 1);
    EXPECT_EQ(empty.SampleList()->count(), 4) << "an empty map lists every sample";
    EXPECT_EQ(empty.Keyboard()->GetKeyState(0), 1) << "No sample is selected, and every key has none";
}

// One octave has seven white keys, so a width of 210 makes each 30 pixels wide, and key 2, the
// second white key, has its centre at x 45.
TEST(KeyboardControlDrawing, MarksAreCirclesAtTheKeyBottom)
{
    CKeyboardControl keyboard;
    keyboard.Init(1);
    keyboard.resize(210, 60);
    keyboard.SetKeyState(0, 1);
    keyboard.SetKeyNumber(4, 7);
    keyboard.SetKeyState(2, 3);
    QImage image(keyboard.size(), QImage::Format_RGB32);
    keyboard.render(&image);
    // White key 0 spans 0..30; its circle is 27 pixels wide, 2 above the bottom.
    EXPECT_EQ(image.pixelColor(15, 50), QColor(255, 0, 0)) << "mark 1: red";
    EXPECT_EQ(keyboard.GetKeyNumber(4), 7);
    EXPECT_EQ(image.pixelColor(15, 10), QColor(255, 255, 255)) << "above the circle";
    const int cx = 45;
    // State 3 draws two circles, one above the other. Up from the bottom edge at 60, a gap of 2
    // and half a circle give y 45; a whole circle of 26, another gap and half a circle give y 17.
    EXPECT_EQ(image.pixelColor(cx, 60 - 2 - 13), QColor(255, 192, 192)) << "mark 3: light red ...";
    EXPECT_EQ(image.pixelColor(cx, 60 - 2 - 26 - 2 - 13), QColor(255, 0, 0)) << "... and red above it";
    // x is 25 here, on the black key that straddles the border between the first two white keys at
    // 30.
    EXPECT_EQ(image.pixelColor(cx - 30 + 10, 5), QColor(20, 20, 20)) << "a black key";

    CKeyboardControl big;
    big.Init(11);
    big.resize(11 * 70, 60);
    // Key 120 is the first key of the eleventh octave. At 70 pixels per octave its white key
    // begins at x 700, and the pixel tested below lies in its middle.
    big.SetKeyState(120, 1);
    QImage wide(big.size(), QImage::Format_RGB32);
    big.render(&wide);
    EXPECT_EQ(wide.pixelColor(10 * 70 + 5, 53), QColor(255, 255, 255)) << "keys from 120 on carry no mark";
}

} // namespace
