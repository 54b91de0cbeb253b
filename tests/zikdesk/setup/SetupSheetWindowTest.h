#pragma once

// The setup sheet as the user opens it in the running program: Options > Setup with one page shown; the work runs
// on that page, then the sheet closes with OK (which must be enabled) or Cancel.

#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/SetupSheet.h"

#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>

namespace zik::test
{

class SetupSheetWindowTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        SetupPage::SetLastActive(0);
        MainWindowTest::TearDown();
    }

    template <typename Page>
    void OnSheetPage(int pageIndex, const std::function<void(Page &)> &work, bool ok)
    {
        OnNextModal<CSetupSheet>(
            [&, pageIndex, ok](CSetupSheet &sheet)
            {
                sheet.Tabs()->setCurrentIndex(pageIndex);
                auto *page = dynamic_cast<Page *>(sheet.Tabs()->currentWidget());
                EXPECT_NE(page, nullptr);
                if (page)
                    work(*page);
                if (ok)
                {
                    EXPECT_TRUE(sheet.OkButton()->isEnabled());
                    sheet.OkButton()->click();
                }
                else
                    sheet.reject();
            });
        ASSERT_TRUE(Choose(MenuCommand::ViewOptions));
        ASSERT_TRUE(Answered());
    }
};

} // namespace zik::test
