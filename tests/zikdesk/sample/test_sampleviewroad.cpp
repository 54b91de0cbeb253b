// The sample view on the real program: a song opened through File > Open, the Samples tab clicked, a range
// dragged over the drawn waveform, the Delete key, the Edit menu and the view's own buttons.

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/views/ChildFrm.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class SampleViewRoadTest : public zik::test::MainWindowTest
{
protected:
    static void Settle()
    {
        for (int i = 0; i < 4; i++)
        {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    CViewSample &OpenSampleView(std::uint32_t frames)
    {
        EXPECT_NE(Open(WriteSong("tune.xm")), nullptr);
        Settle();
        CChildFrame *child = CChildFrame::GetActiveFrame();
        m_Doc = child->GetDocument().GetModDoc();
        CSoundFile &song = m_Doc->GetSoundFile();
        Sample &sample = song.m_Samples[1];
        sample.m_Flags = SampleFlag::SixteenBit;
        sample.m_Length = frames;
        EXPECT_NE(sample.AllocateData(), 0u);
        for (std::uint32_t i = 0; i < frames; i++)
            sample.GetSample16()[i] = std::int16_t(i);
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);

        EXPECT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
        Settle();
        auto *view = dynamic_cast<CViewSample *>(child->GetEditorView());
        EXPECT_NE(view, nullptr);
        return *view;
    }
    Sample &Slot() { return m_Doc->GetSoundFile().m_Samples[1]; }

    CModDoc *m_Doc = nullptr;
};

TEST_F(SampleViewRoadTest, ADraggedRangeIsDeletedByTheKeyAndUndoneFromTheEditMenu)
{
    CViewSample &view = OpenSampleView(50000);
    QWidget *surface = view.viewport();
    ASSERT_GT(surface->width(), 320);
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 20), surface->mapToGlobal(QPointF(300, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    const std::uint32_t start = view.ScreenToSample(100), end = view.ScreenToSample(300);
    EXPECT_EQ(view.SelectionStart(), start);
    EXPECT_EQ(view.SelectionEnd(), end);
    ASSERT_LT(start, end);

    // The selection is drawn.
    view.RenderNow();
    EXPECT_NE(view.RenderedImage().pixel(200, 2), view.RenderedImage().pixel(surface->width() - 5, 2));

    QTest::keyClick(&view, Qt::Key_Delete);
    Settle();
    EXPECT_EQ(Slot().m_Length, 50000u - (end - start));
    EXPECT_EQ(Slot().GetSample16()[start], std::int16_t(end));

    ASSERT_NE(MenuItem(57643), nullptr);
    EXPECT_TRUE(Choose(57643));
    Settle();
    EXPECT_EQ(Slot().m_Length, 50000u);
    EXPECT_EQ(Slot().GetSample16()[start], std::int16_t(start));
}

TEST_F(SampleViewRoadTest, EditMenuSelectsAllCopiesAndTheStripZooms)
{
    CViewSample &view = OpenSampleView(4000);
    view.setFocus();
    Settle();
    EXPECT_TRUE(Choose(57642)); // Select All
    EXPECT_EQ(view.SelectionStart(), 0u);
    EXPECT_EQ(view.SelectionEnd(), 4000u);
    EXPECT_TRUE(Choose(57634)); // Copy
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->data(QStringLiteral("audio/wav")).startsWith("RIFF"));

    // The button strip above the waveform zooms.
    QAction *zoomIn = nullptr;
    for (QAction *action : view.ToolBar()->actions())
        if (action->data().toUInt() == CViewSample::cmdZoomIn)
            zoomIn = action;
    ASSERT_NE(zoomIn, nullptr);
    const int before = view.GetZoom();
    QTest::mouseClick(view.ToolBar()->widgetForAction(zoomIn), Qt::LeftButton);
    Settle();
    EXPECT_NE(view.GetZoom(), before);
}
} // namespace

TEST_F(SampleViewRoadTest, CtrlNNormalisesTheSampleHereInsteadOfMakingANewSong)
{
    CViewSample &view = OpenSampleView(1000);
    view.setFocus(Qt::OtherFocusReason);
    Settle();
    const int documents = CChildFrame::GetFrameCount();
    // Ctrl+N is File > New everywhere but in the sample editor, whose own binding normalises the sample.
    QTest::keyClick(&view, Qt::Key_N, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(CChildFrame::GetFrameCount(), documents);
    EXPECT_GT(Slot().GetSample16()[999], 32700) << "the peak brought up to full scale";
}

namespace
{
CCtrlSamples &SamplesPane()
{
    auto *pane = dynamic_cast<CCtrlSamples *>(CChildFrame::GetActiveFrame()->GetPaneHost()->GetCurrentControlDlg());
    EXPECT_NE(pane, nullptr);
    return *pane;
}

// The zoom box's "n:1" items are negative zooms; the view takes them, and a visit to another page keeps the zoom,
// the selection and the scroll position.
TEST_F(SampleViewRoadTest, TheZoomBoxZoomsInAndAPageSwitchKeepsTheViewsPlace)
{
    CViewSample &first = OpenSampleView(50000);
    QComboBox &zoom = SamplesPane().Combo(CCtrlSamples::idZoom);
    const int item = zoom.findText(QStringLiteral("4:1"));
    ASSERT_GE(item, 0);
    zoom.setCurrentIndex(item);
    emit zoom.activated(item);
    Settle();
    EXPECT_EQ(first.GetZoom(), -3);
    first.SetCurSel(20000, 20100);
    first.horizontalScrollBar()->setValue(19900);
    Settle();
    const int scroll = first.horizontalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    ASSERT_TRUE(ShowPage(IDD_CONTROL_PATTERNS));
    Settle();
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    Settle();
    auto *view = dynamic_cast<CViewSample *>(CChildFrame::GetActiveFrame()->GetEditorView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetZoom(), -3);
    EXPECT_EQ(SamplesPane().Combo(CCtrlSamples::idZoom).currentText(), QStringLiteral("4:1"));
    EXPECT_EQ(view->SelectionStart(), 20000u);
    EXPECT_EQ(view->SelectionEnd(), 20100u);
    EXPECT_EQ(view->horizontalScrollBar()->value(), scroll);
}

// Ctrl+Shift+D is the key of "Remove DC Offset": the Shift in it does not make it the all-samples click.
TEST_F(SampleViewRoadTest, TheRemoveDCKeyWorksOnTheCurrentSampleAndAsksNothing)
{
    CViewSample &view = OpenSampleView(1000);
    CSoundFile &song = m_Doc->GetSoundFile();
    for (SAMPLEINDEX slot : {SAMPLEINDEX(1), SAMPLEINDEX(2)})
    {
        Sample &sample = song.m_Samples[slot];
        sample.FreeData();
        sample.m_Flags = SampleFlag::SixteenBit;
        sample.m_Length = 1000;
        ASSERT_NE(sample.AllocateData(), 0u);
        for (std::uint32_t i = 0; i < 1000; i++)
            sample.GetSample16()[i] = std::int16_t(5000 + (i % 2 ? 1000 : -1000));
        sample.PrepareLoops(song.m_CompatFlags);
    }
    song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 2);
    view.setFocus(Qt::OtherFocusReason);
    Settle();
    User().boxes.clear();
    QTest::keyClick(&view, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    Settle();
    EXPECT_TRUE(User().boxes.empty());
    EXPECT_LT(std::abs(song.m_Samples[1].GetSample16()[0] + song.m_Samples[1].GetSample16()[1]), 100);
    EXPECT_EQ(song.m_Samples[2].GetSample16()[0], 4000) << "the other sample is untouched";
}

// Home and End zoom to the sample's ends: from the automatic zoom to 1:1 with the end in the middle of the view.
TEST_F(SampleViewRoadTest, HomeAndEndZoomIntoTheSamplesEnds)
{
    CViewSample &view = OpenSampleView(50000);
    ASSERT_EQ(view.GetZoom(), 0);
    view.setFocus(Qt::OtherFocusReason);
    Settle();
    QTest::keyClick(&view, Qt::Key_End);
    Settle();
    EXPECT_EQ(view.GetZoom(), 1);
    EXPECT_EQ(SamplesPane().Combo(CCtrlSamples::idZoom).currentText(), QStringLiteral("1:1"));
    EXPECT_EQ(view.horizontalScrollBar()->value(), view.horizontalScrollBar()->maximum());
    QTest::keyClick(&view, Qt::Key_Home);
    Settle();
    EXPECT_EQ(view.GetZoom(), 1);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(view.ScreenToSample(0), 0u);
}

// The strip's buttons name themselves in the message pane, and their tips carry the key bound to them.
TEST_F(SampleViewRoadTest, TheStripsTipsShowTheirKeys)
{
    CViewSample &view = OpenSampleView(1000);
    QAction *zoomIn = nullptr;
    for (QAction *action : view.ToolBar()->actions())
        if (action->data().toUInt() == CViewSample::cmdZoomIn)
            zoomIn = action;
    ASSERT_NE(zoomIn, nullptr);
    QWidget *button = view.ToolBar()->widgetForAction(zoomIn);
    QTest::mouseMove(button, button->rect().center());
    emit zoomIn->hovered(); // the offscreen platform sends no enter events of its own
    Settle();
    EXPECT_TRUE(zoomIn->toolTip().startsWith(QStringLiteral("Zoom In (")));
    EXPECT_TRUE(zoomIn->toolTip().endsWith(QStringLiteral(")")));
    EXPECT_EQ(Frame().GetPaneText(0), QStringLiteral("Zoom In"));
    QTest::mouseMove(view.viewport(), QPoint(50, 20));
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 20), view.viewport()->mapToGlobal(QPointF(50, 20)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_EQ(Frame().GetPaneText(0), QString());
}
} // namespace
