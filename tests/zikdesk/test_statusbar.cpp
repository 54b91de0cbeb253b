// The status bar while a song plays, at the window's default size: each field is as wide as its longest text
// needs, so that no text is cut and none runs into the next field. Checked on what the bar draws. And the message
// pane under the pointer: a button's help lasts while the pointer is over the button.

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/instrument/ViewInstrument.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

class StatusBarTest : public zik::test::MainWindowTest
{
protected:
    static void Settle()
    {
        for (int i = 0; i < 4; i++)
            QCoreApplication::processEvents();
    }
    QString Message() const { return m_Frame->GetPaneText(0); }
    // The pointer leaves the main window, as over the desktop or another program's window.
    void PointerOutOfTheWindow()
    {
        // The leave the platform sends the window, which hands it to the widgets under the pointer.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(Frame().windowHandle(), &leave);
        Settle();
    }
    // The pointer comes back into the window over `widget`, entering it as the platform says.
    void PointerBackOver(QWidget *widget)
    {
        const QPoint at = widget->mapTo(&Frame(), widget->rect().center());
        QEnterEvent enter(at, at, Frame().mapToGlobal(at));
        QApplication::sendEvent(Frame().windowHandle(), &enter);
        QTest::mouseMove(widget, widget->rect().center());
        Settle();
    }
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
    Frame().SetStatusMessage(QStringLiteral("Sound device 'WaveOut over ALSA - default' could not be opened"));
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

// The message pane names the button under the pointer, on the sample view's strip and the envelope view's; once
// the pointer moves on to a control without help, or out of the window, the pane shows again what it showed
// before: nothing, or the last status message.
TEST_F(StatusBarTest, AButtonsHelpGoesWhenThePointerLeavesIt)
{
    ASSERT_NE(Open(WriteSong("tune.xm")), nullptr);
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_NE(child, nullptr);
    QWidget *away = Frame().GetTreeBar();
    ASSERT_NE(away, nullptr);
    const QString status = QStringLiteral("Sound device 'WaveOut over ALSA - default' could not be opened");

    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<CViewSample *>(child->GetEditorView()); }));
    auto *samples = dynamic_cast<CViewSample *>(child->GetEditorView());
    ASSERT_NE(samples, nullptr);
    QWidget *zoomIn = nullptr;
    for (QAction *action : samples->ToolBar()->actions())
        if (action->data().toUInt() == CViewSample::cmdZoomIn)
            zoomIn = samples->ToolBar()->widgetForAction(action);
    ASSERT_NE(zoomIn, nullptr);
    for (const QString &before : {QString(), status})
    {
        SCOPED_TRACE(before.toStdString());
        Frame().SetStatusMessage(before);
        EXPECT_EQ(Message(), before);
        QTest::mouseMove(zoomIn, zoomIn->rect().center());
        Settle();
        EXPECT_EQ(Message(), QStringLiteral("Zoom In"));
        QTest::mouseMove(away, away->rect().center());
        Settle();
        EXPECT_EQ(Message(), before) << "moved on to a control without help";
        QTest::mouseMove(zoomIn, zoomIn->rect().center());
        Settle();
        ASSERT_EQ(Message(), QStringLiteral("Zoom In"));
        PointerOutOfTheWindow();
        EXPECT_EQ(Message(), before) << "out of the window";
        PointerBackOver(away);
    }
    // A status message that comes while a button's help shows waits for the pointer to leave.
    Frame().SetStatusMessage(QString());
    QTest::mouseMove(zoomIn, zoomIn->rect().center());
    Settle();
    Frame().SetStatusMessage(status);
    EXPECT_EQ(Message(), QStringLiteral("Zoom In"));
    QTest::mouseMove(away, away->rect().center());
    Settle();
    EXPECT_EQ(Message(), status);

    ASSERT_TRUE(ShowPage(IDD_CONTROL_INSTRUMENTS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<CViewInstrument *>(child->GetEditorView()); }));
    auto *envelope = dynamic_cast<CViewInstrument *>(child->GetEditorView());
    ASSERT_NE(envelope, nullptr);
    QWidget &strip = envelope->Strip();
    const QString volumeHelp = envelope->ToolTipText(0).section(QStringLiteral(" ("), 0, 0);
    ASSERT_FALSE(volumeHelp.isEmpty());
    QTest::mouseMove(&strip, envelope->SlotRect(0).center());
    Settle();
    EXPECT_EQ(Message(), volumeHelp);
    QTest::mouseMove(away, away->rect().center());
    Settle();
    EXPECT_EQ(Message(), status);
    QTest::mouseMove(&strip, envelope->SlotRect(0).center());
    Settle();
    ASSERT_EQ(Message(), volumeHelp);
    PointerOutOfTheWindow();
    EXPECT_EQ(Message(), status);
}

} // namespace
