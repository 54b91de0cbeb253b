// The hidable notices as the user meets them in the running program: saving a song shows its format's hint
// until the user switches it off.

#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/midi/MidiInputPorts.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/setup/MidiSetupDlg.h"
#include "zikdesk/setup/OptionsAdvanced.h"
#include "zikdesk/setup/OptionsSampleEditor.h"
#include "zikdesk/setup/PathConfigDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

struct OnePort final : IMidiInputPorts
{
    std::uint32_t GetNumDevs() const override { return 1; }
    std::optional<zik::ustring> GetDevName(std::uint32_t i) const override
    {
        return i == 0 ? std::optional<zik::ustring>(u"Fake Keyboard") : std::nullopt;
    }
};

class SetupPagesWindowTest : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SetMidiInputPorts(&m_Ports);
    }
    void TearDown() override
    {
        SetMidiInputPorts(nullptr);
        SetupPage::SetLastActive(0);
        MainWindowTest::TearDown();
    }
    // On the mark: the button may be much wider than its text.
    static void Tick(QAbstractButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    static void Type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    OnePort m_Ports;
};

TEST_F(SetupPagesWindowTest, SavingShowsTheFormatsHintUntilItIsSwitchedOff)
{
    ASSERT_NE(Open(WriteSong("hint.xm")), nullptr);
    // Left unticked, as the box offers it, the hint comes again.
    ASSERT_TRUE(Choose(MenuCommand::FileSave));
    ASSERT_EQ(User().notices.size(), 1u);
    EXPECT_TRUE(User().notices[0].starts_with(u"Hint: To create XM-files"));
    EXPECT_NE(Frame().GetSettings().m_MsgBoxVisibilityFlags.Get() & 0x8u, 0u);
    // The user ticks "Don't show this again.".
    User().noticeAnswers = {true};
    ASSERT_TRUE(Choose(MenuCommand::FileSave));
    ASSERT_EQ(User().notices.size(), 2u);
    EXPECT_EQ(Frame().GetSettings().m_MsgBoxVisibilityFlags.Get() & 0xAu, 0u);
    ASSERT_TRUE(Choose(MenuCommand::FileSave));
    EXPECT_EQ(User().notices.size(), 2u) << "switched off";
}

} // namespace
