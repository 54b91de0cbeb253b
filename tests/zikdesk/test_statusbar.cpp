// The status bar while a song plays, at the window's default size: each field is as wide as its longest text
// needs, so that no text is cut and none runs into the next field. Checked on what the bar draws.

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/mainwnd/MainFrm.h"

#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

class StatusBarTest : public zik::test::MainWindowTest
{
};

// The rightmost column of a label's drawing that differs from its background; -1 for none.
int LastInkColumn(const QImage &image)
{
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    for (int x = image.width() - 1; x >= 0; x--)
    {
        for (int y = 0; y < image.height(); y++)
        {
            if (image.pixel(x, y) != background)
                return x;
        }
    }
    return -1;
}

TEST_F(StatusBarTest, FieldsKeepTheWidthOfTheirLongestTextAtTheDefaultSize)
{
    ASSERT_NE(Open(WriteSong("tune.xm")), nullptr);
    ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
    Render();
    // The play time shows at the window's next timer tick.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Frame().GetPaneText(StatusPane::PlayTime).isEmpty(); }));
    // The longest texts the views write: a channel at its limits, a position in a long order list.
    Frame().SetInfoPaneText(StatusPane::Info, u"Chn:127; Vol:100; Mac:F; Cut:7F-Hi; Res:7F; Pan:100-S");
    Frame().SetInfoPaneText(StatusPane::Cursor2, u"Position 199 of 200 (C7h of C8h)");
    Frame().SetInfoPaneText(StatusPane::Cursor, u"Row 255, Col 127");
    Frame().SetHelpText(QStringLiteral("Sound device 'WaveOut - ALSA default' could not be opened"));
    QCoreApplication::processEvents();

    QStatusBar *bar = Frame().statusBar();
    ASSERT_LE(Frame().width(), 1024) << "the default size";
    std::vector<QLabel *> fields;
    for (QLabel *label : bar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (label->isVisible() && !label->text().isEmpty())
            fields.push_back(label);
    std::sort(fields.begin(), fields.end(), [](QLabel *a, QLabel *b) { return a->x() < b->x(); });
    ASSERT_EQ(fields.size(), 5u) << "the message and the four fields";
    const QImage drawn = bar->grab().toImage();
    for (std::size_t i = 0; i < fields.size(); i++)
    {
        QLabel *field = fields[i];
        SCOPED_TRACE(field->text().toStdString());
        EXPECT_LE(field->geometry().right(), bar->width()) << "inside the bar";
        if (i + 1 < fields.size())
        {
            EXPECT_LT(field->geometry().right(), fields[i + 1]->geometry().left()) << "clear of the next field";
        }
        // Where the bar draws a field, the text ends before the field does: nothing of it is cut. The message
        // takes what is left, and may be cut (its tool tip holds it whole).
        if (field->objectName().isEmpty())
            continue;
        const QImage area = drawn.copy(field->geometry());
        const int ink = LastInkColumn(area);
        EXPECT_GE(ink, 0) << "the text is drawn";
        EXPECT_LT(ink, area.width() - 2) << "the text runs to the field's edge";
    }
    EXPECT_TRUE(Choose(MenuCommand::Stop));
}

} // namespace
