// The setup sheet from end to end, as a user goes through it in the running program: View > Setup, a MIDI port
// renamed, an auto-save folder chosen and a small undo budget typed, OK; the settings file holds the choices and
// the next start shows them again.

#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/setup/ModalAnswer.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/midi/MidiInputPorts.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/setup/MidiSetupDlg.h"
#include "zikdesk/setup/OptionsSampleEditor.h"
#include "zikdesk/setup/OptionsSoundcard.h"
#include "zikdesk/setup/PathConfigDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

// One fixed input port in place of the machine's own, so that the count of 1 and the key "Fake
// Keyboard" do not depend on what is plugged in.
struct KeyboardPort final : IMidiInputPorts
{
    std::uint32_t GetNumDevs() const override { return 1; }
    std::optional<zik::ustring> GetDevName(std::uint32_t i) const override
    {
        return i == 0 ? std::optional<zik::ustring>(u"Fake Keyboard") : std::nullopt;
    }
};

class SetupSheetRoadTest : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The program lists its own ports as it starts; the fake takes their place afterwards.
        SetMidiInputPorts(&m_Ports);
    }
    void TearDown() override
    {
        // m_Ports is registered by address and dies with the fixture, so it is taken out before
        // the program goes down. The last shown page is kept outside the sheet itself and would
        // otherwise decide where the sheet of a later test opens.
        SetMidiInputPorts(nullptr);
        SetupPage::SetLastActive(0);
        MainWindowTest::TearDown();
    }

    // Clicks the tab of a page; the page shown then.
    template <typename Page>
    static Page *ShowTab(CSetupSheet &sheet, int page)
    {
        // A click on the tab itself, as a user makes it, instead of setCurrentIndex(). The cast
        // gives null when the page at that index is of another type, so callers test the result
        // before using a control.
        QTabBar *bar = sheet.Tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
        EXPECT_EQ(sheet.Tabs()->currentIndex(), page);
        return dynamic_cast<Page *>(sheet.Tabs()->currentWidget());
    }
    // Clicks 6 pixels from the left edge, on the box or circle. Qt takes clicks on the indicator
    // and its label, and the middle of a wide widget can lie to the right of both.
    static void Tick(QAbstractButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    // Sends key strokes, so validators and textEdited handlers run as for a user, which setText()
    // would bypass. selectAll() makes the first key replace the old text.
    static void Type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // Reads through a backend of its own, so the answer comes from the settings file and not from
    // values the running program holds in memory. `missing` must differ from the value expected,
    // or a key that was not written would pass: the calls below give -1 against 5 and true against
    // false.
    template <typename T = zik::ustring>
    T Stored(const zik::ustring &section, const zik::ustring &key, const T &missing = T(u"(missing)"))
    {
        IniFileSettingsBackend backend(App().GetPaths().m_SettingsFile);
        SettingsContainer conf(&backend);
        return conf.Read<T>(section, key, missing);
    }

    KeyboardPort m_Ports;
};

TEST_F(SetupSheetRoadTest, ChoicesMadeInTheSheetAreStoredAndShownAfterARestart)
{
    ASSERT_NE(Open(WriteSong("road.xm")), nullptr);
    const std::filesystem::path autosave = Folder() / "autosave";
    std::filesystem::create_directories(autosave);
    const QString autosaveText = QString::fromStdString(autosave.string());

    // Both start as false. An ASSERT in the handler leaves just the handler, so one that is cut
    // short is caught by the checks after the sheet has closed.
    bool okEnabled = false, closed = false;
    OnNextModal<CSetupSheet>(
        [&](CSetupSheet &sheet)
        {
            // The Sound Card page knows the program's device, so it leaves OK usable.
            ASSERT_NE(ShowTab<COptionsSoundcard>(sheet, SetupPage::SoundCard), nullptr);

            auto *midi = ShowTab<CMidiSetupDlg>(sheet, SetupPage::MIDI);
            ASSERT_NE(midi, nullptr);
            QComboBox *ports = midi->Control<QComboBox>(1201);
            ASSERT_EQ(ports->count(), 1);
            ports->setCurrentIndex(0);
            // Set up before the click, because the click runs the input dialog modally inside the
            // sheet and returns once that dialog is closed.
            SetupPageTest::ModalAnswer<CInputDlg> rename(
                [](CInputDlg &dialog)
                {
                    Type(&dialog.Edit(), "Stage Keys");
                    QTest::keyClick(&dialog.Edit(), Qt::Key_Return);
                });
            QTest::mouseClick(midi->Control<QPushButton>(1001), Qt::LeftButton);
            EXPECT_TRUE(rename.Answered());
            // The label joins the new name and the device's own name. The settings keep the same
            // pair as value and key.
            EXPECT_EQ(ports->itemText(0), QString("Stage Keys (Fake Keyboard)"));

            auto *paths = ShowTab<PathConfigDlg>(sheet, SetupPage::Paths);
            ASSERT_NE(paths, nullptr);
            // A click toggles a check box, so it is clicked just when it is off. The radio button
            // below needs no such test: a second click leaves it on.
            if (!paths->Control<QCheckBox>(2223)->isChecked())
                Tick(paths->Control<QCheckBox>(2223));
            Tick(paths->Control<QRadioButton>(2245));
            Type(paths->Control<QLineEdit>(2220), autosaveText);

            auto *samples = ShowTab<COptionsSampleEditor>(sheet, SetupPage::Samples);
            ASSERT_NE(samples, nullptr);
            Type(samples->Control<QLineEdit>(2442), "5");

            okEnabled = sheet.OkButton()->isEnabled();
            QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
            closed = !sheet.isVisible();
            // If a page refuses OK, the sheet is closed here, so the test fails at the check on
            // `closed` instead of staying in the modal loop.
            if (!closed)
                sheet.reject();
        });
    ASSERT_TRUE(Choose(MenuCommand::ViewOptions));
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(okEnabled);
    ASSERT_TRUE(closed);

    EXPECT_EQ(Stored(u"MIDI Input Ports", u"Fake Keyboard"), u"Stage Keys");
    // The path was typed without a slash at its end; one is added when it is stored, and the sheet
    // shows it with the slash after the restart.
    EXPECT_EQ(Stored(u"AutoSave", u"Path"), autosave.u16string() + u"/");
    EXPECT_EQ(Stored<std::int32_t>(u"Sample Editor", u"UndoBufferSize", -1), 5);
    EXPECT_FALSE(Stored<bool>(u"AutoSave", u"UseOriginalPath", true));

    Restart();
    // The restarted program has listed its own ports again, so the fake has to be put in place a
    // second time before the sheet opens.
    SetMidiInputPorts(&m_Ports);
    bool shown = false;
    OnNextModal<CSetupSheet>(
        [&](CSetupSheet &sheet)
        {
            auto *midi = ShowTab<CMidiSetupDlg>(sheet, SetupPage::MIDI);
            auto *paths = ShowTab<PathConfigDlg>(sheet, SetupPage::Paths);
            auto *samples = ShowTab<COptionsSampleEditor>(sheet, SetupPage::Samples);
            // An `if` and not an ASSERT: an ASSERT would return before reject() and leave the
            // sheet open. A page that is not found shows up as `shown` staying false.
            if (midi && paths && samples)
            {
                EXPECT_EQ(midi->Control<QComboBox>(1201)->itemText(0), QString("Stage Keys (Fake Keyboard)"));
                EXPECT_TRUE(paths->Control<QCheckBox>(2223)->isChecked());
                EXPECT_TRUE(paths->Control<QRadioButton>(2245)->isChecked());
                EXPECT_EQ(paths->Control<QLineEdit>(2220)->text(), autosaveText + "/");
                EXPECT_EQ(samples->Control<QLineEdit>(2442)->text(), QString("5"));
                shown = true;
            }
            sheet.reject();
        });
    ASSERT_TRUE(Choose(MenuCommand::ViewOptions));
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(shown);
}

} // namespace
