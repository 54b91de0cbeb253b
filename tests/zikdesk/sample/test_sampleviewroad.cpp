// The sample view on the real program: a song opened through File > Open, the Samples tab clicked, a range
// dragged over the drawn waveform, the Delete key, the Edit menu and the view's own buttons.

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/views/ChildFrm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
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
