// A key bound both program-wide and on the page that has the focus belongs to the page: on the Samples page,
// Shift+Ctrl+O loads a sample (the pane's binding) instead of opening the Setup sheet (the global one).

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/views/ChildFrm.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

class PageKeysTest : public zik::test::MainWindowTest
{
};

TEST_F(PageKeysTest, ShiftCtrlOInTheSampleViewOpensTheSampleFileDialog)
{
    ASSERT_NE(Open(WriteSong("tune.xm")), nullptr);
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    QCoreApplication::processEvents();
    auto *view = dynamic_cast<CViewSample *>(CChildFrame::GetActiveFrame()->GetEditorView());
    ASSERT_NE(view, nullptr);
    view->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), view);

    zik::test::DialogCloser closer; // the Setup sheet, were it opened, is closed and recorded
    User().fileRequests.clear();    // File > Open's
    User().fileAnswers.push_back(std::nullopt);
    QTest::keyClick(view, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    ASSERT_EQ(User().fileRequests.size(), 1u);
    EXPECT_TRUE(User().fileRequests[0].load);
    EXPECT_TRUE(User().fileRequests[0].filters.front().startsWith(QStringLiteral("All Samples")));
    EXPECT_TRUE(closer.closed.empty()) << "no Setup sheet";

    // Elsewhere the same key is still the Setup sheet's.
    User().fileRequests.clear();
    ASSERT_TRUE(ShowPage(IDD_CONTROL_PATTERNS));
    QCoreApplication::processEvents();
    QWidget *pattern = CChildFrame::GetActiveFrame()->GetEditorView();
    ASSERT_NE(pattern, nullptr);
    pattern->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    m_Executed.clear();
    QTest::keyClick(pattern, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !closer.closed.empty(); }));
    EXPECT_TRUE(User().fileRequests.empty());
    EXPECT_NE(
        std::find(m_Executed.begin(), m_Executed.end(), std::pair<std::uint32_t, bool>{MenuCommand::ViewOptions, true}),
        m_Executed.end());
}

} // namespace
