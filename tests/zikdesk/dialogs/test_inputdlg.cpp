// The input dialog as the user meets it: typed text replaces the edit's contents, OK takes it, numbers out of the
// range are clamped, the arrows step, and the description decides the dialog's size.
#include "zikdesk/dialogs/InputDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{

// Types `typed` over the edit's contents and presses Return.
void TypeAndConfirm(CInputDlg &dialog, const QString &typed)
{
    // show() returns at once where exec() would block, so the keys can be sent from this same
    // function.
    dialog.show();
    // With everything selected the first key replaces the initial value; otherwise typing 17 would
    // be added to the 8 already there.
    dialog.Edit().selectAll();
    QTest::keyClicks(&dialog.Edit(), typed);
    QTest::keyClick(&dialog.Edit(), Qt::Key_Return);
}

} // namespace

TEST(InputDialog, WholeNumbersAreClampedToTheirRange)
{
    struct Case
    {
        // `typed` goes in over `initial`, and `expected` is the nearer limit when the number is
        // outside low to high: 99 in 1 to 64 gives 64, -25 in -10 to 10 gives -10. The last case
        // has more digits than a 32-bit integer holds and must still end at the upper limit, not
        // at a wrapped value.
        std::int32_t low, high, initial;
        const char *typed;
        std::int32_t expected;
    } cases[] = {
        {1, 64, 8, "99", 64},
        {1, 64, 8, "0", 1},
        {1, 64, 8, "17", 17},
        {-10, 10, 0, "-25", -10},
        {0, 1000, 5, "99999999999999", 1000},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.typed);
        CInputDlg dialog(nullptr, QStringLiteral("Rows:"), c.low, c.high, c.initial);
        EXPECT_EQ(dialog.GetMode(), CInputDlg::Mode::Integer);
        EXPECT_EQ(dialog.Edit().text(), QString::number(c.initial));
        // isVisible() would be no use here: it is false for any child of a dialog that has not
        // been shown yet.
        EXPECT_FALSE(dialog.Spin().isHidden());
        TypeAndConfirm(dialog, QString::fromLatin1(c.typed));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.resultAsInt, c.expected);
    }
}

TEST(InputDialog, DecimalsFollowTheRangeAndTheArrowsStepWholeNumbers)
{
    CInputDlg dialog(nullptr, QStringLiteral("Factor:"), 0.5, 4.0, 1.25);
    EXPECT_EQ(dialog.GetMode(), CInputDlg::Mode::Decimal);
    dialog.show();
    // The shortest text of the value, in the user's separator.
    const QString text = dialog.Edit().text();
    // Only the length is checked, because the separator depends on the locale: 1.25 and 1,25 both
    // have four characters, while padded decimals would make the text longer.
    EXPECT_EQ(text.size(), 4) << text.toStdString();
    // This goes around the keyboard: the text is set and accept() called directly, and 9 must
    // still be clamped to 4.0.
    dialog.Edit().setText(QStringLiteral("9"));
    dialog.accept();
    EXPECT_DOUBLE_EQ(dialog.resultAsDouble, 4.0);

    CInputDlg stepped(nullptr, QStringLiteral("Factor:"), 0.5, 4.0, 2.0);
    stepped.show();
    // Three steps up from 2 go to 3, then 4, and the third stays at the upper limit. The text is
    // then a plain 4, without decimals.
    QTest::keyClick(&stepped.Edit(), Qt::Key_Up);
    QTest::keyClick(&stepped.Edit(), Qt::Key_Up);
    QTest::keyClick(&stepped.Edit(), Qt::Key_Up);
    EXPECT_EQ(stepped.Edit().text(), QStringLiteral("4"));
    auto arrows = stepped.Spin().findChildren<QToolButton *>();
    ASSERT_EQ(arrows.size(), 2);
    // The second button found is the one that steps down, from 4 to 3.
    arrows[1]->click();
    EXPECT_EQ(stepped.Edit().text(), QStringLiteral("3"));
}

TEST(InputDialog, TextModeHidesTheArrowsAndKeepsTheTextAsTyped)
{
    CInputDlg dialog(nullptr, QStringLiteral("Name:"), QStringLiteral("old"), 8);
    EXPECT_EQ(dialog.GetMode(), CInputDlg::Mode::Text);
    dialog.show();
    EXPECT_TRUE(dialog.Spin().isHidden());
    // The two leading spaces are kept and count towards the limit of eight, so "  a longer name"
    // ends after "  a long".
    TypeAndConfirm(dialog, QStringLiteral("  a longer name"));
    EXPECT_EQ(dialog.resultAsString, QStringLiteral("  a long")) << "limited to eight characters";

    CInputDlg cancelled(nullptr, QStringLiteral("Name:"), QStringLiteral("kept"));
    cancelled.show();
    // The edit is changed before Escape, so the result can only still be "kept" if cancelling
    // leaves the typed text out of it.
    QTest::keyClicks(&cancelled.Edit(), QStringLiteral("x"));
    QTest::keyClick(&cancelled.Edit(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.resultAsString, QStringLiteral("kept"));
}

TEST(InputDialog, TheDescriptionSetsTheWidthAndPushesTheEditDown)
{
    // This description needs less than the minimum width, so the minimum applies. The dialog is
    // then the measure the wide and the two-line ones are compared with.
    CInputDlg narrow(nullptr, QStringLiteral("Short:"), QString());
    narrow.show();
    EXPECT_EQ(narrow.Description().width(), CInputDlg::MinimumTextWidth);
    EXPECT_EQ(narrow.Edit().width(), CInputDlg::MinimumTextWidth);

    const QString wideText(120, u'W');
    CInputDlg wide(nullptr, wideText, QString());
    wide.show();
    EXPECT_GT(wide.Description().width(), CInputDlg::MinimumTextWidth);
    EXPECT_EQ(wide.Edit().width(), wide.Description().width());
    EXPECT_GT(wide.width(), narrow.width());

    CInputDlg twoLines(nullptr, QStringLiteral("First line\nSecond line"), QString());
    twoLines.show();
    EXPECT_GT(twoLines.Edit().y(), narrow.Edit().y());
    EXPECT_GT(twoLines.height(), narrow.height());
}
