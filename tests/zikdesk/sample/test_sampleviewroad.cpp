// The sample view on the real program: a song opened through File > Open, the Samples tab clicked, a range
// dragged over the drawn waveform, the Delete key, the Edit menu and the view's own buttons, loop markers dragged
// with the mouse, the scroll bar of a zoomed waveform, and how a stereo waveform is drawn.

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/app/TrackApp.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/SampleUndo.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/sample/SampleDialogs.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/views/ChildFrm.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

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

    // `frames` of a 16-bit ramp in slot 1; `shape` may change the sample (loops, channels, data) before the page
    // shows it.
    CViewSample &OpenSampleView(std::uint32_t frames, const std::function<void(Sample &)> &shape = {})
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
        if (shape)
            shape(sample);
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

namespace
{
void MoveMouse(QWidget *surface, QPoint to, Qt::MouseButtons buttons)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(to), surface->mapToGlobal(QPointF(to)), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
}

// Loop 10000..30000 and sustain loop 20000..40000 in a 50000-frame sample.
void TwoLoops(Sample &sample)
{
    sample.m_Flags |= SampleFlag::Loop | SampleFlag::SustainLoop;
    sample.m_LoopStart = 10000;
    sample.m_LoopEnd = 30000;
    sample.m_SustainStart = 20000;
    sample.m_SustainEnd = 40000;
}

std::uint32_t Point(const Sample &sample, int marker)
{
    const std::uint32_t points[] = {sample.m_LoopStart, sample.m_LoopEnd, sample.m_SustainStart, sample.m_SustainEnd};
    return points[marker];
}
} // namespace

// The loop and sustain markers are dragged with the mouse: the pointer shows it can take one, the pane's field
// follows the drag, and the button's release is one undo step that Edit > Undo takes back.
TEST_F(SampleViewRoadTest, ALoopMarkerIsDraggedAndItsReleaseIsOneUndoStep)
{
    CViewSample &view = OpenSampleView(50000, TwoLoops);
    QWidget *surface = view.viewport();
    const int x = view.SampleToScreen(10000);
    ASSERT_GT(view.SampleToScreen(20000) - x, 20) << "the markers lie far enough apart to be told apart";

    MoveMouse(surface, QPoint(x + 2, 40), Qt::NoButton);
    EXPECT_EQ(surface->cursor().shape(), Qt::SizeHorCursor);
    MoveMouse(surface, QPoint(x + 12, 40), Qt::NoButton);
    EXPECT_NE(surface->cursor().shape(), Qt::SizeHorCursor);

    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(x + 2, 40));
    const int to = view.SampleToScreen(5000);
    MoveMouse(surface, QPoint(to, 40), Qt::LeftButton);
    const std::uint32_t dragged = view.ScreenToSample(to);
    EXPECT_EQ(SamplesPane().Edit(CCtrlSamples::idLoopStart).text(), QString::number(dragged));
    EXPECT_EQ(Slot().m_LoopStart, 10000u) << "the sample keeps its loop until the button comes up";
    view.RenderNow();
    const QImage &image = view.RenderedImage();
    const int shown = view.SampleToScreen(dragged);
    EXPECT_NE(image.pixel(shown, 2), image.pixel(shown + 5, 2)) << "the marker is drawn where it is dragged";
    EXPECT_EQ(image.pixel(x, 2), image.pixel(x + 5, 2)) << "and no longer where it was";
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(to, 40));
    Settle();
    EXPECT_EQ(Slot().m_LoopStart, dragged);
    EXPECT_EQ(Slot().m_LoopEnd, 30000u);
    EXPECT_EQ(view.SelectionStart(), view.SelectionEnd()) << "taking a marker selects nothing";
    EXPECT_EQ(SamplesPane().Edit(CCtrlSamples::idLoopStart).text(), QString::number(dragged));
    EXPECT_EQ(m_Doc->GetSampleUndo().NewestUndoText(1), "Set Loop Start");

    ASSERT_TRUE(Choose(57643)); // Edit > Undo
    Settle();
    EXPECT_EQ(Slot().m_LoopStart, 10000u);
    EXPECT_FALSE(m_Doc->GetSampleUndo().CanUndo(1)) << "the whole drag was one step";
    EXPECT_EQ(SamplesPane().Edit(CCtrlSamples::idLoopStart).text(), QStringLiteral("10000"));

    // A marker taken and put back where it was is no edit.
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(x, 40));
    MoveMouse(surface, QPoint(x + 40, 40), Qt::LeftButton);
    MoveMouse(surface, QPoint(x, 40), Qt::LeftButton);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(x, 40));
    Settle();
    EXPECT_FALSE(m_Doc->GetSampleUndo().CanUndo(1));
    EXPECT_TRUE(m_Doc->GetSampleUndo().CanRedo(1)) << "nor does it cost the redo step";
}

// Where a dragged marker lands: the other end of its loop stays four frames away, the sample's ends hold it,
// and a grid snaps it as it snaps the selection.
TEST_F(SampleViewRoadTest, ADraggedMarkerKeepsItsLoopAndSnapsToTheGrid)
{
    CViewSample &view = OpenSampleView(50000, TwoLoops);
    QWidget *surface = view.viewport();
    const int right = surface->width();
    const struct
    {
        int marker;
        double to; // where the pointer goes, as a share of the view's width (the automatic zoom shows it all)
        std::uint32_t grid;
        std::uint32_t expected;
    } cases[] = {
        {1, -0.05, 0, 10004}, // the loop end dragged left of its start
        {0, 1.05, 0, 29996},  // the loop start dragged past its end
        {3, 1.05, 0, 50000},  // the sustain end dragged past the sample's end
        {2, -0.05, 0, 0},     // the sustain start to the sample's start
        {1, 0.34, 10, 15000}, // ten grid steps of 5000 frames: 17000 snaps to 15000
        {2, 0.05, 10, 5000},
    };
    for (const auto &c : cases)
    {
        TwoLoops(Slot());
        Slot().PrepareLoops(m_Doc->GetSoundFile().m_CompatFlags);
        view.SetGridSegments(c.grid);
        const int from = view.SampleToScreen(Point(Slot(), c.marker));
        const int toX = int(std::lround(c.to * right));
        QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(from, 40));
        MoveMouse(surface, QPoint(toX, 40), Qt::LeftButton);
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(toX, 40));
        Settle();
        EXPECT_EQ(Point(Slot(), c.marker), c.expected) << "marker " << c.marker << " to " << c.to;
    }
}

// Zoomed in, the waveform has a scroll bar whose handle is the visible part: the bar scrolls the view, and the
// wheel and the keys that scroll the view move the bar. The automatic zoom shows everything and hides it.
TEST_F(SampleViewRoadTest, AZoomedInWaveformHasAScrollBarThatFollowsTheView)
{
    CViewSample &view = OpenSampleView(50000);
    QScrollBar *bar = view.horizontalScrollBar();
    ASSERT_EQ(view.GetZoom(), 0);
    EXPECT_FALSE(bar->isVisible());

    QComboBox &zoom = SamplesPane().Combo(CCtrlSamples::idZoom);
    auto choose = [&zoom](const QString &text)
    {
        const int item = zoom.findText(text);
        ASSERT_GE(item, 0) << text.toStdString();
        zoom.setCurrentIndex(item);
        emit zoom.activated(item);
        Settle();
    };
    for (const auto &[text, zoomValue] : {std::pair{QStringLiteral("1:1"), 1}, std::pair{QStringLiteral("1:4"), 3},
                                          std::pair{QStringLiteral("4:1"), -3}})
    {
        choose(text);
        ASSERT_EQ(view.GetZoom(), zoomValue) << text.toStdString();
        EXPECT_TRUE(bar->isVisible()) << text.toStdString();
        const int width = view.viewport()->width();
        // In frames at 4:1, in pixels otherwise: the page is the view's width either way.
        const int page = zoomValue < 0 ? width / 4 : width;
        const int total = zoomValue < 0 ? 50000 : (50000 + (1 << (zoomValue - 1)) - 1) >> (zoomValue - 1);
        EXPECT_EQ(bar->pageStep(), page) << text.toStdString();
        EXPECT_EQ(bar->maximum(), total - page) << text.toStdString();
    }

    // A click on the bar's trough right of the handle pages on; the view shows from there.
    choose(QStringLiteral("1:1"));
    bar->setValue(0);
    Settle();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() - 30, bar->height() / 2));
    Settle();
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(view.ScreenToSample(0), std::uint32_t(bar->value()));

    // The wheel turned towards the user scrolls right, away from him left.
    const int before = bar->value();
    const QPointF at(100, 40);
    QWheelEvent down(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &down);
    Settle();
    EXPECT_GT(bar->value(), before);
    EXPECT_EQ(view.ScreenToSample(0), std::uint32_t(bar->value()));
    QWheelEvent up(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &up);
    Settle();
    EXPECT_EQ(bar->value(), before);

    // End shows the sample's end: the handle goes to the bar's end.
    view.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&view, Qt::Key_End);
    Settle();
    EXPECT_EQ(bar->value(), bar->maximum());

    choose(QStringLiteral("Auto"));
    EXPECT_EQ(view.GetZoom(), 0);
    EXPECT_FALSE(bar->isVisible());
}

namespace
{
// The rows of a column that hold the waveform's colour inside a channel's band (centre ± reach, the band's edge
// rows left out: full scale touches the other channel's band there), as offsets from the centre.
std::vector<int> DataRows(const QImage &image, int x, int centre, int reach, QRgb data)
{
    std::vector<int> rows;
    for (int y = centre - reach + 1; y < centre + reach; y++)
        if (image.pixel(x, y) == data)
            rows.push_back(y - centre);
    return rows;
}

// The same signal in both channels of a 16-bit stereo sample: a full-scale square of 20000-frame periods, or a
// full-scale sine of 100-frame periods.
void BothChannels(Sample &sample, std::uint32_t frames, bool square)
{
    sample.FreeData();
    sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Stereo;
    sample.m_Length = frames;
    ASSERT_NE(sample.AllocateData(), 0u);
    std::int16_t *data = sample.GetSample16();
    for (std::uint32_t i = 0; i < frames; i++)
    {
        const double s = std::sin(2 * M_PI * i / (square ? 20000.0 : 100.0));
        const auto v = square ? std::int16_t(s >= 0 ? 32767 : -32768) : std::int16_t(std::lround(s * 32767));
        data[2 * i] = data[2 * i + 1] = v;
    }
}
} // namespace

// At the automatic zoom a stereo sample with the same full-scale signal in both channels draws the same shape in
// both halves: a long square wave, drawn column by column from the min/max cache, and a sine short enough to be
// drawn frame by frame.
TEST_F(SampleViewRoadTest, AStereoWaveformDrawsBothChannelsAlike)
{
    CViewSample &view = OpenSampleView(400000, [](Sample &sample) { BothChannels(sample, 400000, true); });
    const std::uint32_t c = App().GetSettings()->m_Colors[6];
    const QRgb sampleData = QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)).rgb();
    for (const std::uint32_t frames : {400000u, 300u})
    {
        if (frames != Slot().m_Length)
        {
            BothChannels(Slot(), frames, false);
            Slot().PrepareLoops(m_Doc->GetSoundFile().m_CompatFlags);
            m_Doc->UpdateAllViews(nullptr, UpdateHint::ForSample(1).With(UpdateHint::SampleData));
        }
        ASSERT_EQ(view.GetZoom(), 0);
        view.RenderNow();
        const QImage &image = view.RenderedImage();
        const int mid = image.height() / 2, half = image.height() / 2;
        int drawn = 0, differing = 0;
        for (int x = 1; x < image.width() - 1; x++)
        {
            const auto left = DataRows(image, x, mid - half / 2, half / 2, sampleData);
            const auto right = DataRows(image, x, mid + half / 2, half / 2, sampleData);
            drawn += !left.empty();
            differing += left != right;
        }
        EXPECT_GT(drawn, image.width() / 2) << frames;
        EXPECT_EQ(differing, 0) << frames << " frames: columns where the channels are drawn differently";
    }
}

namespace
{
// The right-click menu of the waveform as the user sees it: the labels of its items (submenus not opened).
QStringList ContextMenuLabels(CViewSample &view, QPoint at)
{
    QStringList labels;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, &timer,
                     [&]
                     {
                         auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                         if (menu == nullptr)
                             return;
                         timer.stop();
                         for (QAction *action : menu->actions())
                             if (!action->isSeparator())
                                 labels.push_back(action->text());
                         QTest::keyClick(menu, Qt::Key_Escape);
                     });
    timer.start();
    QWidget *surface = view.viewport();
    QTest::mouseClick(surface, Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, surface->mapToGlobal(at));
    QCoreApplication::sendEvent(surface, &menuEvent);
    timer.stop();
    return labels;
}

QString KeyOf(CommandID command)
{
    return QString::fromStdU16String(InputHandler::Instance()->GetKeyCommands().FirstKeyText(command));
}
} // namespace

// "Resize to" typed into the Add Silence / Resize dialog and confirmed with its OK button gives the sample that
// length, shorter or longer; one Undo from the Edit menu brings the old one back.
TEST_F(SampleViewRoadTest, ResizeToTypedInTheDialogTakesEffectAndUndoesInOneStep)
{
    CViewSample &view = OpenSampleView(2000000);
    QAction *addSilence = nullptr;
    for (QAction *action : view.ToolBar()->actions())
        if (action->data().toUInt() == CViewSample::cmdAddSilence)
            addSilence = action;
    ASSERT_NE(addSilence, nullptr);
    for (const std::uint32_t target : {1500000u, 3000000u})
    {
        OnNextModal<AddSilenceDlg>(
            [target](AddSilenceDlg &dialog)
            {
                dialog.m_Resize->click();
                dialog.m_Edit->setText(QString::number(target));
                dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            });
        QTest::mouseClick(view.ToolBar()->widgetForAction(addSilence), Qt::LeftButton);
        Settle();
        ASSERT_TRUE(Answered());
        EXPECT_EQ(Slot().m_Length, target);
        EXPECT_EQ(Slot().GetSample16()[1499999], std::int16_t(1499999));
        EXPECT_TRUE(Choose(57643));
        Settle();
        EXPECT_EQ(Slot().m_Length, 2000000u) << target;
        EXPECT_EQ(Slot().GetSample16()[1999999], std::int16_t(1999999)) << target;
        EXPECT_FALSE(m_Doc->GetSampleUndo().CanUndo(1)) << target;
    }
}

// The waveform's menu shows the keys of the commands it offers, Undo and Redo included, as they are bound now.
TEST_F(SampleViewRoadTest, TheContextMenuShowsTheKeysOfItsItems)
{
    CViewSample &view = OpenSampleView(50000);
    view.setFocus();
    view.SetCurSel(1000, 2000);
    QTest::keyClick(&view, Qt::Key_Delete);
    Settle();
    ASSERT_TRUE(m_Doc->GetSampleUndo().CanUndo(1));
    ASSERT_FALSE(KeyOf(kcUndo).isEmpty());
    const QStringList labels = ContextMenuLabels(view, QPoint(100, 40));
    const auto has = [&](const QString &label) { return labels.contains(label); };
    EXPECT_TRUE(has(QStringLiteral("&Undo Delete Selection\t") + KeyOf(kcUndo))) << labels.join('|').toStdString();
    EXPECT_TRUE(has(QStringLiteral("&Redo \t") + KeyOf(kcRedo)) || KeyOf(kcRedo).isEmpty());
    EXPECT_TRUE(has(QStringLiteral("Cu&t\t") + KeyOf(kcCut)));
    EXPECT_TRUE(has(QStringLiteral("&Copy\t") + KeyOf(kcCopy)));
    EXPECT_TRUE(has(QStringLiteral("Convert to &8-bit\t") + KeyOf(kcConvertTo8Bit16Bit)));
    EXPECT_TRUE(has(QStringLiteral("Tr&im\t") + KeyOf(kcTrimSampleAroundLoopPoints)) ||
                has(QStringLiteral("Tr&im around loop points\t") + KeyOf(kcTrimSampleAroundLoopPoints)));

    // The pane's New button drop-down names the keys of Duplicate Sample and Initialize OPL Instrument.
    CCtrlSamples &pane = SamplesPane();
    QToolButton *button = nullptr;
    for (QToolBar *bar : pane.findChildren<QToolBar *>())
        if (auto *tool = qobject_cast<QToolButton *>(bar->widgetForAction(pane.ToolbarAction(CCtrlSamples::idNewSample))))
            button = tool;
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);
    emit button->menu()->aboutToShow();
    const QString duplicate = button->menu()->actions().value(0)->text();
    ASSERT_FALSE(KeyOf(kcDuplicateSample).isEmpty());
    EXPECT_EQ(duplicate, QStringLiteral("&Duplicate Sample\t") + KeyOf(kcDuplicateSample));
}

// A touchpad pinch zooms the waveform: a tenth of spreading is one step in, pinching back zooms out again, and
// a slight tremble does nothing.
TEST_F(SampleViewRoadTest, APinchZoomsTheWaveform)
{
    CViewSample &view = OpenSampleView(50000);
    QWidget *surface = view.viewport();
    const QPointF at(surface->width() / 2.0, 40);
    const auto pinch = [&](Qt::NativeGestureType type, double value)
    {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                  surface->mapToGlobal(at), value, {});
        QCoreApplication::sendEvent(surface, &event);
    };
    const int start = view.GetZoom();
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, 0.04);
    pinch(Qt::ZoomNativeGesture, -0.03);
    EXPECT_EQ(view.GetZoom(), start);
    for (int i = 0; i < 3; i++)
        pinch(Qt::ZoomNativeGesture, 0.04);
    pinch(Qt::EndNativeGesture, 0);
    const int zoomedIn = view.GetZoom();
    EXPECT_NE(zoomedIn, start);
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, -0.12);
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_NE(view.GetZoom(), zoomedIn);
}

// Two fingers on a touch screen zoom as a touchpad's pinch does, around the point between them: the frame there
// comes to the middle of the view. Fingers that land together leave the selection alone; a second finger that
// follows the first ends the drag the first one began.
TEST_F(SampleViewRoadTest, TwoFingersOnATouchScreenZoomAroundThePointBetweenThem)
{
    static QPointingDevice *const screen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    CViewSample &view = OpenSampleView(50000);
    QWidget *surface = view.viewport();
    const int middle = surface->width() / 2;
    // Left of the middle, so that the zoomed view can bring it there.
    const QPoint centre(surface->width() * 3 / 8, 40);
    ASSERT_GT(middle, 100);
    // The fingers' distance goes from `from` to `to` pixels, two pixels at a time, about the centre.
    const auto spread = [&](int from, int to)
    {
        const int step = to > from ? 2 : -2;
        for (int d = from + step; d != to + step; d += step)
        {
            QTest::touchEvent(surface, screen)
                .move(0, centre - QPoint(d / 2, 0), surface)
                .move(1, centre + QPoint(d - d / 2, 0), surface);
        }
    };
    const auto press = [&](int distance)
    {
        QTest::touchEvent(surface, screen)
            .press(0, centre - QPoint(distance / 2, 0), surface)
            .press(1, centre + QPoint(distance - distance / 2, 0), surface);
    };
    const auto release = [&](int distance)
    {
        QTest::touchEvent(surface, screen)
            .release(0, centre - QPoint(distance / 2, 0), surface)
            .release(1, centre + QPoint(distance - distance / 2, 0), surface);
        Settle();
    };

    view.SetCurSel(1000, 2000);
    const int start = view.GetZoom();
    const std::uint32_t under = view.ScreenToSample(centre.x());
    // The first move only shows where the fingers are; from 42 to 46 pixels is less than a tenth wider, and
    // lifting the fingers there adds nothing.
    press(40);
    spread(40, 46);
    release(46);
    EXPECT_EQ(view.GetZoom(), start);
    // To 48 is more.
    press(40);
    spread(40, 48);
    release(48);
    const int zoomedIn = view.GetZoom();
    EXPECT_NE(zoomedIn, start);
    const std::uint32_t perPixel = view.ScreenToSample(middle + 1) - view.ScreenToSample(middle);
    EXPECT_LE(std::abs(std::int64_t(view.ScreenToSample(middle)) - std::int64_t(under)), std::int64_t(perPixel) + 1)
        << "the frame between the fingers is in the middle";
    EXPECT_EQ(view.SelectionStart(), 1000u);
    EXPECT_EQ(view.SelectionEnd(), 2000u);

    // Pinched back, the view zooms out again.
    press(48);
    spread(48, 40);
    release(40);
    EXPECT_EQ(view.GetZoom(), start);

    // One finger, then a second: the first finger's drag selects nothing while the two pinch.
    QTest::touchEvent(surface, screen).press(0, centre - QPoint(20, 0), surface);
    Settle();
    QTest::touchEvent(surface, screen)
        .move(0, centre - QPoint(20, 0), surface)
        .press(1, centre + QPoint(20, 0), surface);
    spread(40, 48);
    release(48);
    EXPECT_EQ(view.GetZoom(), zoomedIn);
    EXPECT_EQ(view.SelectionStart(), view.SelectionEnd()) << "no range was dragged";
}

TEST_F(SampleViewRoadTest, ANotePlayedOnTheSamplePageShowsOnTheMainToolbarsMeter)
{
    // A loud square wave, long enough to sound through the blocks rendered.
    CViewSample &view = OpenSampleView(88200,
                                       [](Sample &sample)
                                       {
                                           for (std::uint32_t i = 0; i < sample.m_Length; i++)
                                               sample.GetSample16()[i] = (i / 50) % 2 ? 20000 : -20000;
                                       });
    const QImage silent = MeterPicture();
    ASSERT_FALSE(Frame().GetPlayback().IsPlaying());

    view.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&view, Qt::Key_Q); // a note of the default map's lowest octave row
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    EXPECT_TRUE(MeterLightsWithin(silent)) << "the meter shows the note's level";
}

// Mix Paste mixes the clipboard in where the user points: Ctrl+M at the frame clicked on, the waveform's menu at
// the frame under the mouse; only the frames the clipboard lands on are mixed, the rest keeps its level.
TEST_F(SampleViewRoadTest, MixPasteMixesAtTheCursorAndLeavesTheRestOfTheSampleAsItWas)
{
    CViewSample &view = OpenSampleView(4000,
                                       [](Sample &sample)
                                       {
                                           for (std::uint32_t i = 0; i < sample.m_Length; i++)
                                               sample.GetSample16()[i] = std::int16_t(i < 100 ? 3000 : 1000);
                                       });
    view.setFocus();
    view.SetCurSel(0, 100);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("audio/wav")));

    const auto mixed = [this, &view](std::uint32_t at)
    {
        SCOPED_TRACE(at);
        const std::int16_t *d = Slot().GetSample16();
        EXPECT_EQ(Slot().m_Length, 4000u);
        EXPECT_EQ(d[50], 3000) << "the copied frames, before the mix";
        if (at > 150)
        {
            EXPECT_EQ(d[at - 1], 1000) << "just before the mix";
        }
        EXPECT_EQ(d[at], 500 + 1500);
        EXPECT_EQ(d[at + 99], 500 + 1500);
        EXPECT_EQ(d[at + 100], 1000) << "just after the mix";
        EXPECT_EQ(d[3999], 1000);
        EXPECT_EQ(view.SelectionStart(), at);
        EXPECT_EQ(view.SelectionEnd(), at + 100);
    };

    // A click puts the cursor on a frame; Ctrl+M offers that frame in the dialog and mixes there.
    const int x = view.viewport()->width() / 2;
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 20));
    const std::uint32_t cursor = view.ScreenToSample(x);
    ASSERT_GT(cursor, 200u);
    ASSERT_LT(cursor, 3800u);
    QString offered;
    OnNextModal<CMixSampleDlg>(
        [&offered](CMixSampleDlg &dialog)
        {
            offered = dialog.m_Offset->text();
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
    QTest::keyClick(&view, Qt::Key_M, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(Answered());
    EXPECT_EQ(offered, QString::number(cursor));
    mixed(cursor);
    EXPECT_TRUE(Choose(57643));
    Settle();
    EXPECT_EQ(Slot().GetSample16()[cursor], 1000) << "undone";

    // With a selection the mix starts at the selection's start. The window is the user's again after the dialog.
    view.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.window()));
    view.setFocus();
    view.SetCurSel(700, 900);
    OnNextModal<CMixSampleDlg>([](CMixSampleDlg &dialog) { dialog.accept(); });
    QTest::keyClick(&view, Qt::Key_M, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(Answered());
    mixed(700);
    EXPECT_TRUE(Choose(57643));
    Settle();

    // From the waveform's menu, without a selection, at the frame right-clicked.
    view.SetCurSel(0, 0);
    const int menuX = view.viewport()->width() / 4;
    const std::uint32_t menuFrame = view.ScreenToSample(menuX);
    ASSERT_GT(menuFrame, 200u);
    OnNextModal<CMixSampleDlg>([](CMixSampleDlg &dialog) { dialog.accept(); });
    QTimer timer;
    timer.setInterval(0);
    bool found = false;
    QObject::connect(&timer, &QTimer::timeout, &timer,
                     [&]
                     {
                         auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                         if (menu == nullptr)
                             return;
                         timer.stop();
                         for (QAction *action : menu->actions())
                         {
                             if (action->data().toUInt() == CViewSample::cmdMixPaste && action->isEnabled())
                             {
                                 found = true;
                                 menu->hide();
                                 action->trigger();
                                 return;
                             }
                         }
                         QTest::keyClick(menu, Qt::Key_Escape);
                     });
    timer.start();
    const QPoint at(menuX, 40);
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view.viewport(), &menuEvent);
    timer.stop();
    Settle();
    ASSERT_TRUE(found);
    ASSERT_TRUE(Answered());
    mixed(menuFrame);
}
