// The setup sheet opened from the View menu shows its whole tab row and comes back at the larger size the user
// gave it, also after the next start.

#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/SetupSheet.h"

#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using zik::test::MainWindowTest;

class SetupSheetSizeTest : public MainWindowTest
{
protected:
    // Opens the options from the menu and runs `look` on the sheet once it shows; the sheet closes with Cancel.
    // Gives the size it opened at.
    QSize OpenSheet(const std::function<void(CSetupSheet &)> &look)
    {
        QSize shown;
        OnNextModal<CSetupSheet>(
            [&](CSetupSheet &sheet)
            {
                shown = sheet.size();
                if (QTest::qWaitForWindowExposed(&sheet))
                    look(sheet);
                sheet.reject();
            });
        EXPECT_TRUE(Choose(MenuCommand::ViewOptions));
        EXPECT_TRUE(Answered());
        return shown;
    }
};

TEST_F(SetupSheetSizeTest, EveryTabShowsAndALargerSizeIsKept)
{
    const QSize grow(120, 90);
    const QSize first = OpenSheet(
        [&](CSetupSheet &sheet)
        {
            QTabBar *tabs = sheet.Tabs()->tabBar();
            EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width()) << "the last tab lies beyond the row";
            EXPECT_GE(tabs->tabRect(0).left(), 0) << "the row is scrolled";
            // The user makes it larger.
            sheet.resize(sheet.size() + grow);
        });
    EXPECT_EQ(OpenSheet([](CSetupSheet &) {}), first + grow);

    Restart();
    EXPECT_EQ(OpenSheet([](CSetupSheet &sheet) { sheet.resize(sheet.size() - QSize(400, 400)); }), first + grow);
    // Smaller than its pages need does not stick.
    EXPECT_EQ(OpenSheet([](CSetupSheet &) {}), first);
}

} // namespace
