// Settings the setup sheet stores that reach the song library, the documents and the tree at OK, without a
// restart: the backup copy on save, the plug-in volume handling of new instruments, hex order numbers in the
// tree, the MIDI import grid, saved channel mutes and the default Zxx macros of new songs.

#include "soundlib/Sndfile.h"
#include "soundlib/formats/MIDIReader.h"
#include "tests/zikdesk/setup/SetupSheetWindowTest.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/setup/MidiSetupDlg.h"
#include "zikdesk/setup/OptionsAdvanced.h"
#include "zikdesk/setup/OptionsGeneral.h"
#include "zikdesk/setup/OptionsSampleEditor.h"
#include "zikdesk/setup/PathConfigDlg.h"
#include "zikdesk/tree/ModTree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

// Drives the setup sheet as a user would, presses OK, and checks in the same run that the stored
// value took effect in a document, a saved file or the tree. The fixture's helpers each open one
// sheet page, change one control and confirm, and NewSong or Open then supplies a document to look
// at. Most tests run the setting through two values in a loop, so later passes start from what
// earlier ones stored and left on disk.
constexpr std::uint32_t NewIT = 32774; // File > New > IT
constexpr std::uint32_t NewXM = 32772; // File > New > XM

class SettingsReach2Test : public zik::test::SetupSheetWindowTest
{
protected:
    // The MIDI reader and IT writer settings are set through free functions, not held by the
    // fixture, so they are put back to defaults here and one test's values do not carry into the
    // next.
    void TearDown() override
    {
        SetMIDIReaderSettings(MIDIReaderSettings{});
        SetITWriterSettings(ITWriterSettings{});
        SetupSheetWindowTest::TearDown();
    }

    // Runs a File > New command and waits until a document other than the earlier one is active.
    // The earlier document may stay open, so a test can call this repeatedly. Returns null if the
    // command could not be chosen or no other document became active in time; callers check for
    // that first.
    CModDoc *NewSong(std::uint32_t command)
    {
        CModDoc *before = ActiveDocument();
        if (!Choose(command) || !QTest::qWaitFor([&] { return ActiveDocument() != before; }))
            return nullptr;
        return ActiveDocument();
    }

    // Finds the option by its exact text in the page's list and sets its tick, so the result does
    // not depend on the state before. The last argument of OnSheetPage closes the sheet with OK.
    void SetGeneralOption(const QString &name, bool on)
    {
        OnSheetPage<COptionsGeneral>(
            SetupPage::General,
            [&](COptionsGeneral &page)
            {
                const auto found = page.Control<QListWidget>(2072)->findItems(name, Qt::MatchExactly);
                // Exactly one match is required before found[0] is used; a renamed option stops
                // here and prints the name that was looked for.
                ASSERT_EQ(found.size(), 1) << name.toStdString();
                found[0]->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            },
            true);
    }

    // A bool of the Advanced page flipped with Enter, then OK.
    void FlipOnAdvancedPage(const SettingPath &path)
    {
        OnSheetPage<COptionsAdvanced>(
            SetupPage::Advanced,
            [&](COptionsAdvanced &page)
            {
                QTreeWidgetItem *row = page.Row(path);
                ASSERT_NE(row, nullptr);
                // Enter acts on the current row, so the row is made current before the key is
                // sent. This toggles the value: a second call would turn it back.
                page.List()->setCurrentItem(row);
                QTest::keyClick(page.List(), Qt::Key_Return);
            },
            true);
    }

    // Edits a value that is typed, not toggled: Enter on the row opens an input dialog, which is
    // filled in and accepted before the sheet itself is confirmed.
    void TypeOnAdvancedPage(const SettingPath &path, const QString &text)
    {
        OnSheetPage<COptionsAdvanced>(
            SetupPage::Advanced,
            [&](COptionsAdvanced &page)
            {
                QTreeWidgetItem *row = page.Row(path);
                ASSERT_NE(row, nullptr);
                page.List()->setCurrentItem(row);
                // The answer is set up before the key press, because the press is what opens the
                // dialog. The text is captured by value, so the handler keeps its own copy.
                OnNextModal<CInputDlg>(
                    [text](CInputDlg &dialog)
                    {
                        dialog.Edit().setText(text);
                        dialog.accept();
                    });
                QTest::keyClick(page.List(), Qt::Key_Return);
            },
            true);
    }
};

TEST_F(SettingsReach2Test, TheBackupCopyFollowsThePathsPage)
{
    const std::filesystem::path song = WriteSong("tune.xm");
    const std::filesystem::path backup = Folder() / "tune.bak";
    // Off comes first, then on; the second pass opens the file that the first one saved.
    for (const bool on : {false, true})
    {
        SCOPED_TRACE(on);
        OnSheetPage<PathConfigDlg>(
            SetupPage::Paths, [&](PathConfigDlg &page) { page.Control<QCheckBox>(1701)->setChecked(on); }, true);
        ASSERT_NE(Open(song), nullptr);
        CModDoc *doc = ActiveDocument();
        // Marked as changed by hand, so that the cleared flag after saving shows that the save
        // went through.
        doc->SetModified(true);
        ASSERT_TRUE(Choose(MenuCommand::FileSave));
        EXPECT_FALSE(doc->IsModified());
        EXPECT_EQ(std::filesystem::exists(backup), on);
        ASSERT_TRUE(Choose(MenuCommand::FileClose));
        // Removed so that a backup from this pass cannot be taken for one made by a later pass.
        std::filesystem::remove(backup);
    }
}

TEST_F(SettingsReach2Test, NewInstrumentsTakeTheSamplesPagesPluginVolumeHandling)
{
    // Going from 1 to 0 shows that the value follows the page in both directions. The combo box
    // index is compared directly with the stored handling, so the order of the entries must match
    // those values.
    for (const int handling : {1, 0})
    {
        SCOPED_TRACE(handling);
        OnSheetPage<COptionsSampleEditor>(
            SetupPage::Samples,
            [&](COptionsSampleEditor &page) { page.Control<QComboBox>(2447)->setCurrentIndex(handling); }, true);
        CModDoc *xm = NewSong(NewXM);
        ASSERT_NE(xm, nullptr);
        // A new XM song already has instrument 1, while the IT song below gets its instrument from
        // AddInstrument; both ways of making one are covered.
        ASSERT_NE(xm->GetSoundFile().m_Instruments[1], nullptr);
        EXPECT_EQ(xm->GetSoundFile().m_Instruments[1]->m_PluginVolumeHandling, handling);
        CModDoc *it = NewSong(NewIT);
        ASSERT_NE(it, nullptr);
        const INSTRUMENTINDEX added = it->AddInstrument(kSampleIndexInvalid, kInstrumentIndexInvalid, true);
        // Checked before use as an index, since the invalid value must not reach m_Instruments.
        ASSERT_NE(added, kInstrumentIndexInvalid);
        EXPECT_EQ(it->GetSoundFile().m_Instruments[added]->m_PluginVolumeHandling, handling);
    }
}

TEST_F(SettingsReach2Test, HexRowNumbersReachTheTreesOrderItemsAtOK)
{
    ASSERT_NE(Open(WriteSong("orders.xm")), nullptr);
    CModTree &tree = *Frame().GetTreeBar()->ModuleTree();
    // Searches all levels of the tree for an item with exactly this label. Order 1 has the same
    // digits in both notations, so the "h" is what tells "[01h]" from "[01]".
    const auto shown = [&](const char *text)
    { return !tree.findItems(QString::fromLatin1(text), Qt::MatchExactly | Qt::MatchRecursive).isEmpty(); };
    ASSERT_TRUE(shown("[01] Pattern 1"));
    SetGeneralOption(QStringLiteral("Display rows in hex"), true);
    EXPECT_TRUE(shown("[01h] Pattern 1"));
    SetGeneralOption(QStringLiteral("Display rows in hex"), false);
    EXPECT_TRUE(shown("[01] Pattern 1"));
}

TEST_F(SettingsReach2Test, AMidiFileIsImportedWithTheMidiPagesGrid)
{
    OnSheetPage<CMidiSetupDlg>(
        SetupPage::MIDI,
        [&](CMidiSetupDlg &page)
        {
            page.Control<QLineEdit>(1101)->setText(QStringLiteral("3"));
            page.Control<QLineEdit>(1102)->setText(QStringLiteral("40"));
        },
        true);
    // One track with a note of four whole notes: 128 rows at 32 rows per whole note.
    const std::string smf = std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14) + std::string("MTrk\0\0\0\x0D", 8) +
                            std::string("\0\x90\x3C\x64\x8C\x00\x80\x3C\0\0\xFF\x2F\0", 13);
    // The byte strings carry explicit lengths because they contain zero bytes. The header gives 96
    // ticks per quarter note, and the delta 8C 00 is 12 * 128 = 1536 ticks, which is 16 quarters
    // or four whole notes.
    WriteFile("quarter.mid", smf);
    ASSERT_NE(Open(Folder() / "quarter.mid"), nullptr);
    const CSoundFile &song = ActiveDocument()->GetSoundFile();
    EXPECT_EQ(song.m_DefaultSpeed, 3u);
    // The 128 rows of the note are more than one pattern of 40 can hold, so the first pattern in
    // the order list is a full one and shows the length typed on the page.
    EXPECT_EQ(song.m_Patterns[song.m_Sequences()[0]].GetNumRows(), 40u);
}

TEST_F(SettingsReach2Test, ChannelMutesAreSavedOnlyWhenTheSettingSaysSo)
{
    const std::filesystem::path song = WriteSong("mutes.it", {MOD_TYPE_IT, 8, true});
    // Saving on must come first: the helper toggles the setting, so it is called only in the
    // second pass, and the assertion below confirms the value each pass relies on.
    for (const bool save : {true, false})
    {
        SCOPED_TRACE(save);
        if (!save)
            FlipOnAdvancedPage({u"Misc", u"SaveChannelMuteStatus"});
        ASSERT_EQ(Frame().GetSettings().m_SaveChannelMuteStatus.Get(), save);
        ASSERT_NE(Open(song), nullptr);
        CModDoc *doc = ActiveDocument();
        ASSERT_TRUE(doc->MuteChannel(0, true));
        // A mute that is not saved is no change to the song.
        EXPECT_EQ(doc->IsModified(), save);
        // With the setting off the mute leaves the song unmodified, so it is marked as changed
        // here to have both passes save in the same state.
        doc->SetModified(true);
        ASSERT_TRUE(Choose(MenuCommand::FileSave));
        ASSERT_TRUE(Choose(MenuCommand::FileClose));
        ASSERT_NE(Open(song), nullptr);
        EXPECT_EQ(ActiveDocument()->IsChannelMuted(0), save);
        // The file is put back to an unmuted channel 0. Otherwise the second pass would open a
        // song that already has the mute saved by the first.
        ActiveDocument()->MuteChannel(0, false);
        ActiveDocument()->SetModified(true);
        ASSERT_TRUE(Choose(MenuCommand::FileSave));
        ASSERT_TRUE(Choose(MenuCommand::FileClose));
    }
}

TEST_F(SettingsReach2Test, NewSongsTakeTheDefaultZxxMacros)
{
    // The key Z80 belongs to the first fixed macro, which is why the new songs are checked at
    // Zxx[0].
    TypeOnAdvancedPage({u"Zxx Macros", u"Z80"}, QStringLiteral("F0F001FF"));
    for (const std::uint32_t command : {NewIT, NewXM})
    {
        CModDoc *doc = NewSong(command);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(MacroConfiguration::Text(doc->GetSoundFile().m_MidiCfg.Zxx[0]), "F0F001FF");
    }
}

} // namespace
