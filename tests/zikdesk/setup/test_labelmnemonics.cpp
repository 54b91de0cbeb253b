// Labels show an "&" only as the mnemonic of the control they name: on every page of the setup sheet and on the
// song's pages.

#include "tests/zikdesk/setup/SetupSheetWindowTest.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QLabel>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace
{

// The shown labels that would draw their mnemonic marker: a single "&" in plain text, with no buddy to go to.
std::string BareMnemonics(const QWidget &root)
{
    std::string found;
    for (const QLabel *label : root.findChildren<QLabel *>())
    {
        const QString text = label->text();
        if (!label->isVisible() || label->buddy() || label->textFormat() == Qt::RichText || Qt::mightBeRichText(text))
            continue;
        if (QString(text).replace(QStringLiteral("&&"), QString()).contains(QLatin1Char('&')))
            found += text.toStdString() + "; ";
    }
    return found;
}

class LabelMnemonicsTest : public zik::test::SetupSheetWindowTest
{
};

TEST_F(LabelMnemonicsTest, EveryShownLabelWithAMnemonicNamesItsControl)
{
    for (int page = 0; page < SetupPage::Wine; page++)
    {
        OnSheetPage<QWidget>(
            page, [&](QWidget &shown) { EXPECT_EQ(BareMnemonics(shown), "") << SetupPage::Caption(page); }, false);
    }

    SongShape shape;
    shape.type = MOD_TYPE_IT;
    ASSERT_NE(Open(WriteSong("labels.it", shape)), nullptr);
    for (const int id : {IDD_CONTROL_GLOBALS, IDD_CONTROL_PATTERNS, IDD_CONTROL_SAMPLES, IDD_CONTROL_INSTRUMENTS})
    {
        ASSERT_TRUE(ShowPage(id));
        QCoreApplication::processEvents();
        CChildFrame *child = CChildFrame::GetActiveFrame();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(BareMnemonics(*child), "") << id;
    }
}

} // namespace
