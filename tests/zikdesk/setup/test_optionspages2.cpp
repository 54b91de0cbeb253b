// The MIDI, Paths / Auto Save, Samples and Advanced pages on settings over a private "zikdesk.ini": the controls
// show the stored values, the user changes them, OK on the sheet stores them and the file holds them.

#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/setup/ModalAnswer.h"
#include "tests/zikdesk/setup/SetupPageTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/midi/MidiInputPorts.h"
#include "zikdesk/setup/MidiSetupDlg.h"
#include "zikdesk/setup/OptionsAdvanced.h"
#include "zikdesk/setup/OptionsSampleEditor.h"
#include "zikdesk/setup/PathConfigDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <numeric>

namespace
{

using SetupPageTest::ModalAnswer;

// Types into an edit as the user does: everything selected, then the new text.
void Type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    // Sending an empty string to keyClicks produces no key events, so the selected old text would
    // stay. Delete removes the selection instead.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

// Clicks a check box or radio button on its mark, as the user aims (the widget may be much wider than its text).
void Tick(QAbstractButton *button)
{
    // Without a position mouseClick aims at the centre of the widget, which can lie right of the
    // label, where a click does not toggle the button.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// The names are read on each call, so a test may fill or change the list at any time before it
// builds a sheet. An empty list stands for a machine without MIDI inputs.
struct FakePorts final : IMidiInputPorts
{
    std::vector<zik::ustring> names;
    std::uint32_t GetNumDevs() const override { return static_cast<std::uint32_t>(names.size()); }
    std::optional<zik::ustring> GetDevName(std::uint32_t i) const override
    {
        // The element is only read for an index in range; an index past the end yields nullopt.
        return i < names.size() ? std::optional(names[i]) : std::nullopt;
    }
};

class MidiSetupPageTest : public SetupPageTest::SettingsFile
{
protected:
    void SetUp() override
    {
        SettingsFile::SetUp();
        // Only a pointer is handed over. It stays valid for the whole test because the ports are a
        // member of the fixture.
        SetMidiInputPorts(&m_Ports);
    }
    void TearDown() override
    {
        // The pointer is withdrawn before the fixture and its ports are destroyed, so no later
        // test can reach a dead object through it.
        SetMidiInputPorts(nullptr);
        SettingsFile::TearDown();
    }
    // Builds the page with the MIDI flags as they are in the settings at this moment, so a test
    // must set them before calling. The factory captures the parameters by reference and must
    // therefore run before this function returns.
    std::unique_ptr<OnSheet<CMidiSetupDlg>> Sheet(std::int32_t device, CMidiSetupDlg::InputControl input = {})
    {
        return std::make_unique<OnSheet<CMidiSetupDlg>>(
            [&](QWidget *p)
            { return new CMidiSetupDlg(*m_Settings, m_Settings->m_MidiSetup.Get(), device, input, p); });
    }
    // Returns the visible texts in list order, so a position here is also the index for the combo
    // box.
    QStringList Devices(CMidiSetupDlg &page)
    {
        QStringList items;
        QComboBox *combo = page.Control<QComboBox>(1201);
        for (int i = 0; i < combo->count(); i++)
            items.push_back(combo->itemText(i));
        return items;
    }

    FakePorts m_Ports;
    ScriptedUserInteraction m_User;
};

TEST_F(MidiSetupPageTest, NumbersAreLimitedAndIgnoredControllersKeptAsText)
{
    // The first four members are typed into the page; the other four are what the file must hold
    // after OK.
    struct Case
    {
        const char *amp, *ticks, *rows, *ccs;
        std::int32_t storedAmp, storedTicks, storedRows;
        const char16_t *storedCCs;
    };
    // The first row goes below the lower limits: 0 becomes 1, 1 tick becomes 2, 0 rows become 1.
    // The second goes above the upper ones: 10000, 16 and 1024. The third is in range and passes
    // unchanged. In the controller list 200 is dropped because it exceeds 127, the text "x" counts
    // as controller 0, and an empty text gives an empty set.
    const Case cases[] = {
        {"0", "1", "0", "1, 123,127,200", 1, 2, 1, u"1,123,127"},
        {"20000", "17", "5000", "x", 10000, 16, 1024, u"0"},
        {"250", "6", "64", "", 250, 6, 64, u""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.ccs);
        auto sheet = Sheet(0);
        CMidiSetupDlg &page = *sheet->page;
        // Filling the controls from the settings must not count as a change by the user.
        EXPECT_FALSE(page.IsModified());
        Type(page.Control<QLineEdit>(1103), c.amp);
        Type(page.Control<QLineEdit>(1101), c.ticks);
        Type(page.Control<QLineEdit>(1102), c.rows);
        Type(page.Control<QLineEdit>(1104), c.ccs);
        EXPECT_TRUE(page.IsModified());
        sheet->OK();
        EXPECT_EQ(Stored<std::int32_t>(u"MIDI Settings", u"MidiVelocityAmp", 100), c.storedAmp);
        EXPECT_EQ(Stored<std::int32_t>(u"MIDI Settings", u"MidiImportTicks", 6), c.storedTicks);
        EXPECT_EQ(Stored<std::int32_t>(u"MIDI Settings", u"MidiImportPatLen", 128), c.storedRows);
        // No case expects "none", so a key that was never written cannot pass for the empty list
        // of the last case.
        EXPECT_EQ(Stored<zik::ustring>(u"MIDI Settings", u"IgnoredCCs", u"none"), c.storedCCs);
        EXPECT_EQ(m_Settings->m_MidiVelocityAmp.Get(), c.storedAmp) << "the recording code reads the cache";
    }
    // Opened again, the page shows the set as stored.
    auto again = Sheet(0);
    // The last case above stored an empty set, so the order of the cases matters here.
    EXPECT_EQ(again->page->Control<QLineEdit>(1104)->text(), QString(""));
    // Typed out of order on purpose: the set comes back in ascending order, not as it was entered.
    Type(again->page->Control<QLineEdit>(1104), "127,1,123");
    again->OK();
    auto third = Sheet(0);
    EXPECT_EQ(third->page->Control<QLineEdit>(1104)->text(), QString("1,123,127"));
}

TEST_F(MidiSetupPageTest, FlagsAftertouchAndQuantizeAreStored)
{
    // Set before the sheet is built, because the page receives the flags at construction. The
    // start value is 0x57.
    m_Settings->m_MidiSetup = 0x17u | 0x40u;
    auto sheet = Sheet(0);
    CMidiSetupDlg &page = *sheet->page;
    EXPECT_TRUE(page.Control<QCheckBox>(1701)->isChecked());
    EXPECT_FALSE(page.Control<QCheckBox>(1705)->isChecked());
    Tick(page.Control<QCheckBox>(1701));
    Tick(page.Control<QCheckBox>(1705));
    QComboBox *aftertouch = page.Control<QComboBox>(1202);
    EXPECT_EQ(aftertouch->currentText(), QString("Do not record Aftertouch"));
    // Entries are picked by their label, so the test does not depend on their position in the
    // list.
    aftertouch->setCurrentIndex(aftertouch->findText("Record as MIDI Macros"));
    QComboBox *quantize = page.Control<QComboBox>(1203);
    EXPECT_EQ(quantize->currentText(), QString("1/32nd Notes"));
    quantize->setCurrentIndex(quantize->findText("1/12th Notes"));
    sheet->OK();
    // The bit without a box of its own stays as it was.
    EXPECT_EQ(Stored<std::uint32_t>(u"MIDI Settings", u"MidiSetup", 0), 0x16u | 0x40u | 0x400u);
    EXPECT_EQ(Stored<std::int32_t>(u"MIDI Settings", u"AftertouchBehaviour", 0), 2);
    // The stored number is the denominator of the note length, not the index in the list: 1/12th
    // is stored as 12.
    EXPECT_EQ(Stored<std::int32_t>(u"MIDI Settings", u"MidiImportQuantize", 32), 12);
}

TEST_F(MidiSetupPageTest, PortsAreRenamedAndNamesLikeTheDeviceForgotten)
{
    // The explicit length of 11 keeps the null character and the text behind it: 6 characters, the
    // null and 4 more. Without it the string would end at the null and the test would not show
    // that the page cuts the name there.
    m_Ports.names = {u"Synth A", zik::ustring(u"Keys B\0junk", 11)};
    auto sheet = Sheet(1);
    sheet->sheet->show();
    CMidiSetupDlg &page = *sheet->page;
    EXPECT_EQ(Devices(page), QStringList({"Synth A", "Keys B"}));
    EXPECT_EQ(page.Control<QComboBox>(1201)->currentIndex(), 1);

    struct Rename
    {
        const char *typed;
        bool cancel;
        const char16_t *stored;
        const char *shown;
    };
    // Each row starts from what the row before left behind. The fallback "-" means that the port
    // has no entry in the file: both the device's own name and an empty text remove the entry,
    // while a cancelled dialog leaves "My Keys" in place.
    const Rename renames[] = {
        {"My Keys", false, u"My Keys", "My Keys (Keys B)"},
        {"Other", true, u"My Keys", "My Keys (Keys B)"},
        {"Keys B", false, u"-", "Keys B"},
        {"Again", false, u"Again", "Again (Keys B)"},
        {"", false, u"-", "Keys B"},
    };
    // Kept outside the loop so that the last name offered can be checked after it.
    QString asked, offered;
    for (const Rename &r : renames)
    {
        SCOPED_TRACE(r.typed);
        // The answer has to be in place before the click, since the modal dialog opens and closes
        // while the click is still being handled.
        ModalAnswer<CInputDlg> answer(
            [&](CInputDlg &dialog)
            {
                asked = dialog.Description().text();
                offered = dialog.Edit().text();
                Type(&dialog.Edit(), r.typed);
                if (r.cancel)
                    dialog.reject();
                else
                    QTest::keyClick(&dialog.Edit(), Qt::Key_Return);
            });
        QTest::mouseClick(page.Control<QPushButton>(1001), Qt::LeftButton);
        ASSERT_TRUE(answer.Answered());
        EXPECT_EQ(asked, QString("New name for Keys B:"));
        EXPECT_EQ(Stored<zik::ustring>(u"MIDI Input Ports", u"Keys B", u"-"), r.stored);
        EXPECT_EQ(Devices(page).value(1), QString(r.shown));
        EXPECT_EQ(page.Control<QComboBox>(1201)->currentIndex(), 1) << "the same port stays selected";
    }
    // The last pass types an empty text, but its dialog opened with the name stored by the pass
    // before, without the device name in brackets.
    EXPECT_EQ(offered, QString("Again")) << "the user's name is offered for editing";

    // Without a selection the button does nothing.
    page.Control<QComboBox>(1201)->setCurrentIndex(-1);
    // Should a dialog open after all, this closes it, so the test fails at the check below instead
    // of waiting for input.
    ModalAnswer<CInputDlg> none([](CInputDlg &dialog) { dialog.reject(); });
    page.OnRenameDevice();
    EXPECT_FALSE(none.Answered());
}

TEST_F(MidiSetupPageTest, AChangedPortIsReopenedOnlyWhileInputRuns)
{
    // No ports: nothing is selected, and none is stored.
    {
        // The sheet is asked for device 0, which does not exist here. OK writes -1, and the
        // fallback 0 tells that apart from a key left unwritten.
        auto sheet = Sheet(0);
        sheet->OK();
        EXPECT_EQ(Stored<std::int32_t>(u"MIDI Settings", u"MidiDevice", 0), -1);
    }

    m_Ports.names = {u"Port A", u"Port B"};
    m_Settings->SetMidiInputDevice(0);
    bool open = false;
    int closes = 0, opens = 0;
    // The three callbacks tell whether input runs, close it and open it. They refer to the local
    // variables, so changing these before a sheet is built is enough to set up a case.
    CMidiSetupDlg::InputControl input{[&] { return open; }, [&] { closes++; }, [&] { opens++; }};
    struct Case
    {
        bool running;
        int choose;
        int closes, opens;
        const char16_t *name;
    };
    // The selected port carries over from row to row, starting at 0. Going from 0 to 1 while input
    // is stopped calls nothing, staying on 1 while it runs calls nothing, and going from 1 to 0
    // while it runs closes and opens once.
    const Case cases[] = {{false, 1, 0, 0, u"Port B"}, {true, 1, 0, 0, u"Port B"}, {true, 0, 1, 1, u"Port A"}};
    for (const Case &c : cases)
    {
        open = c.running;
        closes = opens = 0;
        // The device comes from the settings, so each sheet opens on the port the previous pass
        // stored.
        auto sheet = Sheet(static_cast<std::int32_t>(m_Settings->GetMidiInputDevice()), input);
        sheet->page->Control<QComboBox>(1201)->setCurrentIndex(c.choose);
        sheet->OK();
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(opens, c.opens);
        EXPECT_EQ(Stored<std::int32_t>(u"MIDI Settings", u"MidiDevice", -5), c.choose);
        // The name is stored beside the index and has to follow it.
        EXPECT_EQ(Stored<zik::ustring>(u"MIDI Settings", u"MidiDeviceName", u""), c.name);
    }
}

class PathsPageTest : public SetupPageTest::SettingsFile
{
protected:
    std::unique_ptr<OnSheet<PathConfigDlg>> Sheet()
    {
        return std::make_unique<OnSheet<PathConfigDlg>>([&](QWidget *p) { return new PathConfigDlg(*m_Settings, p); });
    }
    // What the file holds once the program has ended (the folders are written then).
    zik::ustring StoredFolder(const zik::ustring &section, const zik::ustring &key)
    {
        // Destroying the settings makes them write the folders. A sheet built on them still refers
        // to them, so this may only be called once the test has finished with its page and with
        // the settings.
        m_Settings.reset();
        return Stored<zik::ustring>(section, key, u"-");
    }
    std::string Native(const std::filesystem::path &path) { return path.string(); }
    ScriptedUserInteraction m_User;
};

TEST_F(PathsPageTest, FoldersAreStoredWithTheirSeparatorAndAutoSaveAsChosen)
{
    const std::filesystem::path songs = Folder() / "songs";
    auto sheet = Sheet();
    PathConfigDlg &page = *sheet->page;
    Type(page.Control<QLineEdit>(2344), QString::fromStdString(songs.string()));
    Type(page.Control<QLineEdit>(2345), "");
    // "..." opens the folder chooser at the folder typed, and shows the one chosen.
    m_User.folderAnswers.push_back(QString::fromStdString((Folder() / "instruments").string()).toStdU16String());
    // Typed without a separator at the end; the chooser below still receives "start/". The answer
    // is queued before the click because the chooser asks for it during the click.
    Type(page.Control<QLineEdit>(2346), QString::fromStdString((Folder() / "start").string()));
    QTest::mouseClick(page.Control<QPushButton>(2354), Qt::LeftButton);
    ASSERT_EQ(m_User.folderRequests.size(), 1u);
    EXPECT_EQ(m_User.folderRequests[0].first, (Folder() / "start/").u16string());
    EXPECT_EQ(m_User.folderRequests[0].second, u"Select a default folder...");

    // The box starts ticked, so this click switches backup files off. The fallback true below
    // would expose a key that was not written.
    Tick(page.Control<QCheckBox>(1701));
    Type(page.Control<QLineEdit>(2222), "25");
    Type(page.Control<QLineEdit>(2224), "0");
    sheet->OK();
    ASSERT_FALSE(sheet->sheet->isVisible());
    EXPECT_FALSE(Stored<bool>(u"AutoSave", u"CreateBackupFiles", true));
    EXPECT_EQ(Stored<std::uint32_t>(u"AutoSave", u"IntervalMinutes", 10), 25u);
    EXPECT_EQ(Stored<std::uint32_t>(u"AutoSave", u"BackupHistory", 3), 1u) << "at least one backup, as the arrows";
    EXPECT_EQ(StoredFolder(u"Paths", u"Songs_Directory"), (songs.u16string() + u"/"));
    // This read and the next one rely on the call above having ended the settings, so they cannot
    // be moved before it.
    EXPECT_EQ(Stored<zik::ustring>(u"Paths", u"Samples_Directory", u""), u"") << "an empty folder stays empty";
    // The folder chosen replaced the typed "start", and it gets its separator just like a typed
    // one.
    EXPECT_EQ(Stored<zik::ustring>(u"Paths", u"Instruments_Directory", u"-"), (Folder() / "instruments/").u16string());
}

TEST_F(PathsPageTest, AMissingAutoSaveFolderKeepsThePageOnlyWhenItIsUsed)
{
    const std::filesystem::path missing = Folder() / "not here";
    struct Case
    {
        bool enabled, storeIn, exists, leaves;
    };
    // Only the first row combines auto save, "Store in" and a missing folder, and only there OK
    // must keep the sheet open. Each of the other rows takes away one of these three conditions.
    const Case cases[] = {
        {true, true, false, false}, {false, true, false, true}, {true, false, false, true}, {true, true, true, true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.enabled << c.storeIn << c.exists);
        // The recorded boxes belong to the fixture and would otherwise carry over from the
        // previous pass.
        m_User.boxes.clear();
        auto sheet = Sheet();
        sheet->sheet->show();
        PathConfigDlg &page = *sheet->page;
        // The page opens with what the last accepted pass stored, so a blind click could switch
        // the box the wrong way.
        if (page.Control<QCheckBox>(2223)->isChecked() != c.enabled)
            Tick(page.Control<QCheckBox>(2223));
        // With auto save off the radio buttons are disabled and ignore mouse clicks. The choice is
        // then set directly, which works on disabled widgets too.
        if (c.enabled)
            Tick(page.Control<QRadioButton>(c.storeIn ? 2245 : 2225));
        else
            page.Control<QRadioButton>(c.storeIn ? 2245 : 2225)->setChecked(true);
        // Set directly for the same reason: the edit is disabled unless both auto save and "Store
        // in" are on, and would ignore typed keys.
        page.Control<QLineEdit>(2220)->setText(QString::fromStdString((c.exists ? Folder() : missing).string()));
        sheet->OK();
        EXPECT_EQ(!sheet->sheet->isVisible(), c.leaves);
        if (c.leaves)
        {
            EXPECT_TRUE(m_User.boxes.empty());
            continue;
        }
        ASSERT_EQ(m_User.boxes.size(), 1u);
        EXPECT_EQ(m_User.boxes[0].text, u"Backup path does not exist.");
        // The user is taken to the edit that needs correcting. Asking the sheet for its focus
        // widget works even when its window is not the active one.
        EXPECT_EQ(sheet->sheet->focusWidget(), page.Control<QLineEdit>(2220));
    }
}

TEST_F(PathsPageTest, UntickingAutoSaveDisablesItsControlsTogether)
{
    // Both values are set before the page reads them, so the test starts with auto save on and the
    // folder of the song in use.
    m_Settings->m_AutoSaveEnabled = true;
    m_Settings->m_AutoSaveUseOriginalPath = true;
    auto sheet = Sheet();
    PathConfigDlg &page = *sheet->page;
    const int controls[] = {2222, 2224, 2225, 2245, 2220, 2221};
    // Fetched as plain widgets because the ids belong to edits, radio buttons and a push button
    // alike.
    auto enabled = [&](int id) { return page.Control<QWidget>(id)->isEnabled(); };
    EXPECT_TRUE(enabled(2222));
    EXPECT_FALSE(enabled(2220)) << "the folder only counts with \"Store in\"";
    Tick(page.Control<QRadioButton>(2245));
    EXPECT_TRUE(enabled(2220));
    EXPECT_TRUE(enabled(2221));
    Tick(page.Control<QCheckBox>(2223));
    for (int id : controls)
        EXPECT_FALSE(enabled(id)) << id;
    // All six come back only because "Store in" is still selected; with the other choice the
    // folder edit and its button would stay disabled.
    Tick(page.Control<QCheckBox>(2223));
    for (int id : controls)
        EXPECT_TRUE(enabled(id)) << id;
}

// A small machine whose documents read their undo budget from the program's settings.
class BudgetHost final : public FakeDocumentHost
{
public:
    // The parameter hides the inherited member of the same name, hence the explicit this. The
    // application settings are held by reference and must outlive the host.
    explicit BudgetHost(AppSettings &settings) : m_App(settings) { this->settings.defaultDocType = MOD_TYPE_IT; }
    DocumentSettings Settings() const override
    {
        // Works on a copy and reads the percentage anew on each call, so a document sees a new
        // budget as soon as it asks for its settings again.
        DocumentSettings s = settings;
        s.undoBufferPercent = m_App.m_SampleUndoBufferSize.Get().percent;
        return s;
    }
    // The same 64 MiB that the sheets in these tests are given, so the page and the documents work
    // out the same budget: 10 % is 6.4 MiB and 5 % is 3.2 MiB.
    std::uint64_t PhysicalMemory() const override { return 64u << 20; }

private:
    AppSettings &m_App;
};

class SamplesPageTest : public SetupPageTest::SettingsFile
{
protected:
    std::unique_ptr<OnSheet<COptionsSampleEditor>> Sheet(std::vector<CModDoc *> documents = {})
    {
        return std::make_unique<OnSheet<COptionsSampleEditor>>(
            [&](QWidget *p)
            {
                // The inner function keeps its own copy of the list, because the page may ask for
                // the documents long after the parameter is gone.
                return new COptionsSampleEditor(
                    *m_Settings, 64u << 20, [documents] { return documents; }, p);
            });
    }
};

TEST_F(SamplesPageTest, BudgetLabelFollowsThePercentageAndChoicesAreStored)
{
    // Both values are written before the page opens: a format missing from its list, and an export
    // level that differs from the slider's own value, so that mixing up the two keys would show.
    m_Conf->Write<zik::ustring>(u"Sample Editor", u"DefaultFormat", u"s3i");
    m_Conf->Write<std::int32_t>(u"Export", u"FLACCompressionLevel", 3);
    auto sheet = Sheet();
    COptionsSampleEditor &page = *sheet->page;
    EXPECT_EQ(page.Control<QLabel>(2449)->text(), QString("% of physical memory (6 MiB)"));
    // Of 64 MiB, 50 % is 32, 1 % is 0.64 and shown as 1, and 5 % is 3.2 and shown as 3. The order
    // matters, since the last number typed is the one OK stores.
    const std::pair<const char *, const char *> labels[] = {{"0", "% of physical memory (disabled)"},
                                                            {"50", "% of physical memory (32 MiB)"},
                                                            {"1", "% of physical memory (1 MiB)"},
                                                            {"5", "% of physical memory (3 MiB)"}};
    for (const auto &[typed, shown] : labels)
    {
        Type(page.Control<QLineEdit>(2442), typed);
        EXPECT_EQ(page.Control<QLabel>(2449)->text(), QString(shown)) << typed;
    }
    EXPECT_EQ(page.Control<QComboBox>(2444)->currentIndex(), -1) << "the list offers no S3I";
    // The slider starts at 5 and not at the 3 written for the export.
    EXPECT_EQ(page.Control<QSlider>(1501)->value(), 5);
    page.Control<QSlider>(1501)->setValue(8);
    Tick(page.Control<QRadioButton>(1402));
    Tick(page.Control<QCheckBox>(2460));
    page.Control<QComboBox>(2447)->setCurrentIndex(0);
    sheet->OK();
    EXPECT_EQ(Stored<std::int32_t>(u"Sample Editor", u"UndoBufferSize", 10), 5);
    // Nothing was picked in the format list, and OK then replaces the stored s3i with flac.
    EXPECT_EQ(Stored<zik::ustring>(u"Sample Editor", u"DefaultFormat", u"-"), u"flac");
    EXPECT_EQ(Stored<std::int32_t>(u"Sample Editor", u"FLACCompressionLevel", 5), 8);
    EXPECT_EQ(Stored<std::int32_t>(u"Export", u"FLACCompressionLevel", 5), 3) << "the export's level is its own";
    EXPECT_EQ(Stored<std::int32_t>(u"Sample Editor", u"KeyBehaviour", 0), 1);
    EXPECT_TRUE(Stored<bool>(u"Sample Editor", u"CursorPositionInHex", false));
    EXPECT_EQ(Stored<std::int32_t>(u"Misc", u"DefaultPlugVolumeHandling", 2), 0);
}

TEST_F(SamplesPageTest, LoweringTheBudgetDropsTheOldestStepsOfOpenDocuments)
{
    // Declared before the document, which uses it, and so destroyed after it.
    BudgetHost host(*m_Settings);
    RecordingBoxes boxes;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    Sample &sample = song.m_Samples[1];
    sample.ResetToDefaults(MOD_TYPE_IT);
    // Flag and length come before the allocation because the amount of memory follows from them.
    sample.m_Flags |= SampleFlag::SixteenBit;
    sample.m_Length = 1u << 20; // 2 MiB a step
    ASSERT_GT(sample.AllocateData(), 0u);
    song.m_NumSamples = 1;
    SampleUndo &undo = doc.GetSampleUndo();
    // Each step covers the sample from start to end, so it costs the full 2 MiB.
    ASSERT_TRUE(undo.PrepareUndo(1, SampleUndoType::Update, "First", 0, sample.m_Length));
    ASSERT_TRUE(undo.PrepareUndo(1, SampleUndoType::Update, "Second", 0, sample.m_Length));
    ASSERT_EQ(undo.Slot(UndoList::Undo, 1)->size(), 2u) << "4 MiB fit into 10 % of 64 MiB";

    // Unchanged, nothing goes; 5 % (3.2 MiB) keeps only the newest step.
    Sheet({&doc})->OK();
    EXPECT_EQ(undo.Slot(UndoList::Undo, 1)->size(), 2u);
    auto sheet = Sheet({&doc});
    Type(sheet->page->Control<QLineEdit>(2442), "5");
    sheet->OK();
    // Tested first because the next line reads through the pointer.
    ASSERT_NE(undo.Slot(UndoList::Undo, 1), nullptr);
    ASSERT_EQ(undo.Slot(UndoList::Undo, 1)->size(), 1u);
    // The text shows which step survived; the size alone would not tell the oldest from the
    // newest.
    EXPECT_EQ(undo.NewestUndoText(1), "Second");
}

class AdvancedPageTest : public SetupPageTest::SettingsFile
{
protected:
    std::unique_ptr<OnSheet<COptionsAdvanced>> Sheet(bool groups = true)
    {
        return std::make_unique<OnSheet<COptionsAdvanced>>([&, groups](QWidget *p)
                                                           { return new COptionsAdvanced(*m_Settings, groups, p); });
    }
    // Counts only the rows that carry data in the user role. Group headings carry none, so the
    // result is the number of settings shown, with or without groups.
    static int Rows(QTreeWidget *list)
    {
        int rows = 0;
        for (QTreeWidgetItemIterator it(list); *it; ++it)
            rows += (*it)->data(0, Qt::UserRole).isValid() ? 1 : 0;
        return rows;
    }
    ScriptedUserInteraction m_User;
};

TEST_F(AdvancedPageTest, TheFilterSearchesSectionKeyAndValueInAnyCase)
{
    // Reading a setting with a default also registers it, which is how it gets into the list. It
    // has to happen before the page is built.
    m_Conf->Read<zik::ustring>(u"Misc", u"Card", u"My SoundBlaster");
    m_Conf->Read<zik::ustring>(u"Misc", u"Other", u"nothing");
    auto sheet = Sheet();
    COptionsAdvanced &page = *sheet->page;
    QTreeWidget *list = page.List();
    const int all = Rows(list);
    EXPECT_EQ(all, static_cast<int>(m_Conf->size()));
    ASSERT_NE(page.Row(SettingPath(u"Misc", u"Card")), nullptr);
    EXPECT_EQ(page.Row(SettingPath(u"Misc", u"Card"))->text(0), QString("Card"));
    EXPECT_EQ(page.Row(SettingPath(u"Misc", u"Card"))->parent()->text(0), QString("Misc"));

    // The text occurs in a section name, "Sound Settings", and in the value "My SoundBlaster",
    // both in another case. Misc.Other contains it nowhere and must disappear.
    Type(page.Control<QLineEdit>(1101), "SOUND");
    int sound = 0;
    for (const auto &[path, state] : *m_Conf)
    {
        if (path.section != u"Sound Settings")
            continue;
        sound++;
        EXPECT_NE(page.Row(path), nullptr) << QString::fromStdU16String(path.key).toStdString();
    }
    // Makes sure the loop had something to check; with no settings in that section it would pass
    // without testing anything.
    EXPECT_GT(sound, 5);
    EXPECT_NE(page.Row(SettingPath(u"Misc", u"Card")), nullptr);
    EXPECT_EQ(page.Row(SettingPath(u"Misc", u"Other")), nullptr);

    Type(page.Control<QLineEdit>(1101), "no setting is called this");
    EXPECT_EQ(Rows(list), 0);
    Type(page.Control<QLineEdit>(1101), "");
    EXPECT_EQ(Rows(list), all);

    // Without groups the first column names the section too.
    auto flat = Sheet(false);
    ASSERT_NE(flat->page->Row(SettingPath(u"Misc", u"Card")), nullptr);
    EXPECT_EQ(flat->page->Row(SettingPath(u"Misc", u"Card"))->text(0), QString("Misc.Card"));
    // Without groups the row stands at the top level, so it has no parent.
    EXPECT_EQ(flat->page->Row(SettingPath(u"Misc", u"Card"))->parent(), nullptr);
}

TEST_F(AdvancedPageTest, EditsGoIntoTheSettingsAtOnce)
{
    const SettingPath flag(u"Misc", u"TestFlag"), number(u"Misc", u"TestNumber");
    // Registers the two settings with these values as their defaults, which the tint is later
    // judged against.
    m_Conf->Read<bool>(flag, false);
    m_Conf->Read<std::int32_t>(number, 5);
    auto sheet = Sheet();
    sheet->sheet->show();
    COptionsAdvanced &page = *sheet->page;
    QTreeWidget *list = page.List();
    list->setFocus();

    // Enter with nothing selected does nothing, and does not close the sheet.
    list->clearSelection();
    // Qt keeps the current item apart from the selection, so clearing the selection alone would
    // still leave Enter a row to act on.
    list->setCurrentItem(nullptr);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(m_User.boxes.empty());
    EXPECT_TRUE(sheet->sheet->isVisible());

    // A bool flips without a question; twice, it is back at its default.
    list->setCurrentItem(page.Row(flag));
    QTest::keyClick(list, Qt::Key_Return);
    // The fallback is the opposite of the value expected, here and after the second flip, so a
    // setting that got lost cannot pass.
    EXPECT_TRUE(m_Conf->Read<bool>(flag, false));
    // The tint marks a value that differs from its default, so it goes away again after the second
    // flip.
    EXPECT_TRUE(COptionsAdvanced::IsTinted(*page.Row(flag)));
    EXPECT_EQ(page.Row(flag)->text(2), QString("1"));
    EXPECT_TRUE(page.IsModified());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(m_Conf->Read<bool>(flag, true));
    EXPECT_FALSE(COptionsAdvanced::IsTinted(*page.Row(flag)));
    EXPECT_TRUE(sheet->sheet->isVisible());

    // Other kinds are typed in; letters for a number give 0.
    list->setCurrentItem(page.Row(number));
    list->scrollToItem(page.Row(number));
    // The second pass starts from 12, so its 0 comes from the letters and is neither the old value
    // nor the default 5.
    for (const auto &[typed, stored] : {std::pair{"12", 12}, std::pair{"letters", 0}})
    {
        QString asked;
        ModalAnswer<CInputDlg> answer(
            [&, typed = typed](CInputDlg &dialog)
            {
                asked = dialog.Description().text();
                Type(&dialog.Edit(), typed);
                dialog.accept();
            });
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(answer.Answered());
        EXPECT_EQ(asked, QString("Enter new value for Misc.TestNumber"));
        EXPECT_EQ(m_Conf->Read<std::int32_t>(number, 5), stored);
        EXPECT_EQ(page.Row(number)->text(2), QString::number(stored));
    }

    // Cancel keeps the edits; "Save now" has written them.
    page.Control<QPushButton>(1001)->click();
    // A second reader opens the file itself, while the program's settings could answer from
    // memory. This happens before the sheet closes, so only the button can have written the value;
    // -1 would mean that the key is missing.
    IniFileSettingsBackend file(m_Paths.m_SettingsFile);
    EXPECT_EQ(file.ReadSetting(number, SettingValue(std::int32_t(-1))).AsInteger(), 0);
    sheet->sheet->reject();
    // The edits went straight into the settings, so closing the sheet with Cancel has nothing to
    // take back.
    EXPECT_EQ(m_Conf->Read<std::int32_t>(number, 5), 0);
}

} // namespace
