/*
 * Drives the sample view inside a real document frame and checks what it does to the song, the
 * picture, the status texts and the clipboard. The fixture opens the Samples page at a fixed size,
 * so that pixel positions in a test translate into known frames and levels. Input arrives as mouse
 * events, key command messages or menu commands; results are read from the sample data, the undo
 * step count and the rendered image. Dialogs are answered through the view's m_RunDialog function
 * and message boxes by recording or scripted doubles. A test that reads pixels after a change
 * calls RenderNow first, unless the change draws straight into the picture as play marks do.
 */
#include "tests/zikdesk/sample/SamplePaneFixture.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/mainwnd/PlaybackNotification.h"
#include "zikdesk/sample/OPLInstrDlg.h"
#include "zikdesk/sample/SampleDialogs.h"
#include "zikdesk/sample/SampleViewPaste.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/ViewMessages.h"

#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QSlider>
#include <cstring>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollBar>
#include <fstream>
#include <map>
#include <QUrl>
#include "soundlib/model/FormatSpecification.h"
#include <QToolBar>

namespace zik::test
{
namespace
{
// Colours are stored with red in the lowest byte, then green, then blue: 0x0000FF is pure red.
// Reading them the other way round would swap red and blue in every pixel comparison.
QColor Scheme(AppSettings &settings, std::size_t index)
{
    const std::uint32_t c = settings.m_Colors[index];
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
} // namespace

// Adds the sample view to the pane fixture. The view has to be registered after the base has set
// up and is unregistered after the base has torn down, so the registration outlasts whatever the
// base closes.
class SampleViewTest : public SamplePaneTest
{
protected:
    void SetUp() override
    {
        SamplePaneTest::SetUp();
        RegisterSampleView();
    }
    void TearDown() override
    {
        SamplePaneTest::TearDown();
        UnregisterSampleView();
    }
    // A document with a sine in slot 1 (and an empty slot 2), the Samples page open, the view 1000 pixels wide.
    CViewSample &Open(std::uint32_t frames, MODTYPE type = MOD_TYPE_IT)
    {
        ModuleViewDocument &doc = MakeDocument(type);
        // Zero frames leaves slot 1 without data.
        if (frames)
            doc.AddSine(1, frames);
        // Keeps at least two slots, so that a test can switch to an empty sample 2.
        doc.Song().m_NumSamples = std::max<SAMPLEINDEX>(doc.Song().m_NumSamples, 2);
        OpenSamplesPage();
        auto *view = dynamic_cast<CViewSample *>(m_Frame->GetEditorView());
        EXPECT_NE(view, nullptr);
        // The strip's height is added on top, which leaves a picture of 1000 by 200 pixels. Row 0
        // is then positive full scale and row 100 is zero, numbers the drawing tests rely on.
        view->resize(1000, 200 + CViewSample::ToolbarHeight);
        Pump();
        // Draws at once, so that RenderedImage holds the new size without waiting for a paint
        // event.
        view->RenderNow();
        return *view;
    }
    // This is slot 1 of the document whatever sample the view shows; after SetCurrentSample(2) it
    // still refers to slot 1.
    Sample &Current() { return m_Document->Song().m_Samples[1]; }
    static QWidget *Surface(CViewSample &view) { return view.viewport(); }
    // Presses, moves once and releases on row 50. The move is built by hand to carry the left
    // button as held together with the modifiers; its own button is NoButton, as Qt has it for
    // moves.
    void Drag(CViewSample &view, int from, int to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *surface = Surface(view);
        QTest::mousePress(surface, Qt::LeftButton, mods, QPoint(from, 50));
        QMouseEvent move(QEvent::MouseMove, QPointF(to, 50), surface->mapToGlobal(QPointF(to, 50)), Qt::NoButton,
                         Qt::LeftButton, mods);
        QApplication::sendEvent(surface, &move);
        QTest::mouseRelease(surface, Qt::LeftButton, mods, QPoint(to, 50));
    }
    // Sends a key command the way the keyboard handler's message arrives, bypassing any key
    // assignment, and returns the view's answer.
    int Key(CViewSample &view, std::uint32_t command)
    {
        return int(SendPrivateMessage(&view, ViewMsg::KeyCommand, command, 0));
    }
};

TEST_F(SampleViewTest, TheSamplesPageShowsTheSampleViewWithItsStrip)
{
    CViewSample &view = Open(2000);
    EXPECT_EQ(view.GetCurrentSample(), 1);
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Sample Editor"));
    // The strip takes the top of the view, so mouse positions given to the viewport count from the
    // top of the waveform.
    EXPECT_EQ(view.viewport()->geometry().top(), CViewSample::ToolbarHeight);
    EXPECT_EQ(view.viewport()->width(), 1000);
}

TEST_F(SampleViewTest, AnEmptySampleDrawsOnlyBackgroundAndCentreLine)
{
    ModuleViewDocument &doc = MakeDocument(MOD_TYPE_IT);
    doc.Song().m_NumSamples = 1;
    OpenSamplesPage();
    auto &view = *dynamic_cast<CViewSample *>(m_Frame->GetEditorView());
    view.resize(400, 100 + CViewSample::ToolbarHeight);
    Pump();
    view.RenderNow();
    const QImage &image = view.RenderedImage();
    const QColor background = Scheme(*m_Settings, 25);
    const int mid = image.height() / 2;
    for (int y = 0; y < image.height(); y++)
    {
        // The centre line is drawn even without data, so its row is left out here and checked
        // separately below.
        if (y == mid)
            continue;
        for (int x = 0; x < image.width(); x += 7)
            ASSERT_EQ(image.pixelColor(x, y), background) << x << "," << y;
    }
    EXPECT_NE(image.pixelColor(10, mid), background);
    // With no frames there is no scale to convert by, and both directions answer 0 for any input.
    EXPECT_EQ(view.SampleToScreen(100), 0);
    EXPECT_EQ(view.ScreenToSample(100), 0u);
}

TEST_F(SampleViewTest, TheWaveformSelectionAndPlayMarksAreDrawn)
{
    CViewSample &view = Open(100000);
    const QColor data = Scheme(*m_Settings, 6), background = Scheme(*m_Settings, 25);
    // These are copies of the image, not references: a reference would follow later drawing and
    // the comparisons would test the picture against itself.
    const QImage before = view.RenderedImage();
    // A sine of amplitude 16000 at auto zoom: columns reach about half of the band above the centre.
    int dataPixels = 0;
    for (int y = 0; y < before.height(); y++)
        dataPixels += before.pixelColor(500, y) == data;
    EXPECT_GT(dataPixels, 40);
    EXPECT_EQ(before.pixelColor(500, 2), background);

    view.SetCurSel(50000, 60000);
    view.RenderNow();
    // At 100 frames per pixel the selection 50000 to 60000 covers columns 500 to 600. Column 550
    // lies inside and 450 outside, and row 2 is above the sine, so the background shows there.
    EXPECT_EQ(view.RenderedImage().pixelColor(550, 2), Scheme(*m_Settings, 26));
    EXPECT_EQ(view.RenderedImage().pixelColor(450, 2), background);
    view.SetCurSel(0, 0);
    view.RenderNow();
    const QImage plain = view.RenderedImage();

    // A play mark is inverted into the picture and inverted away when playback stops, without redrawing.
    PlaybackNotification n;
    n.type = PlaybackNotification::Sample;
    n.item = 1;
    // A position of -1 means that the voice has nothing to show. With all entries cleared, the one
    // set next is the single mark in the picture.
    for (auto &p : n.pos)
        p = -1;
    n.pos[3] = 30000; // column 300
    view.OnPlaybackNotify(&n);
    EXPECT_NE(view.RenderedImage().pixelColor(300, 2), plain.pixelColor(300, 2));
    EXPECT_EQ(view.RenderedImage().pixelColor(310, 2), plain.pixelColor(310, 2));
    // Remembers how often the waveform was built. If moving or removing a mark caused a redraw,
    // the count would differ at the end even though the pixels matched.
    const auto builds = view.CacheBuilds();
    n.pos[3] = 40000;
    // The old mark must be inverted a second time before the new one is drawn, otherwise column
    // 300 would stay inverted.
    view.OnPlaybackNotify(&n);
    EXPECT_EQ(view.RenderedImage().pixelColor(300, 2), plain.pixelColor(300, 2));
    EXPECT_NE(view.RenderedImage().pixelColor(400, 2), plain.pixelColor(400, 2));
    PlaybackNotification stop;
    stop.type = PlaybackNotification::Stop;
    view.OnPlaybackNotify(&stop);
    // Stop restores the picture bit for bit, which holds only if each mark was inverted exactly
    // twice.
    EXPECT_EQ(view.RenderedImage(), plain);
    EXPECT_EQ(view.CacheBuilds(), builds);
}

TEST_F(SampleViewTest, ShortSamplesDrawPerFrameAndGridsNeedFewerSegmentsThanFrames)
{
    CViewSample &view = Open(500);
    // 500 frames over 1000 pixels: the per-frame line reaches the picture's right edge.
    const QImage &image = view.RenderedImage();
    const QColor data = Scheme(*m_Settings, 6);
    bool nearRight = false;
    for (int y = 0; y < image.height(); y++)
        nearRight |= image.pixelColor(998, y) == data;
    EXPECT_TRUE(nearRight);

    // Counts the pixels of a column that differ from the background in the top 40 rows. The sine
    // peaks at about 16000 / 32768 of 100 rows, near row 51, so what shows up there is the grid.
    // The line is dotted, hence a threshold well under 40.
    auto dotted = [&](int x)
    {
        view.RenderNow();
        int shadow = 0;
        for (int y = 0; y < 40; y++) // above the sine
            shadow += view.RenderedImage().pixelColor(x, y) != Scheme(*m_Settings, 25);
        return shadow;
    };
    view.SetGridSegments(4); // lines at frames 125, 250, 375: x 250, 500, 750
    EXPECT_GT(dotted(250), 5);
    view.SetGridSegments(500); // as many segments as frames: no grid
    EXPECT_EQ(dotted(250), 0);
}

TEST_F(SampleViewTest, MouseSelectsExtendsAndSnapsToTheGrid)
{
    CViewSample &view = Open(1000, MOD_TYPE_IT);
    // From here a pixel column is also a frame number, as long as the view is not scrolled.
    view.SetZoom(1); // a frame per pixel
    Drag(view, 100, 300);
    EXPECT_EQ(view.SelectionStart(), 100u);
    EXPECT_EQ(view.SelectionEnd(), 300u);
    // Shift extends from the anchor of the last plain press.
    QTest::mouseClick(Surface(view), Qt::LeftButton, Qt::ShiftModifier, QPoint(500, 50));
    EXPECT_EQ(view.SelectionStart(), 100u);
    EXPECT_EQ(view.SelectionEnd(), 500u);
    // A plain click clears to an empty selection.
    QTest::mouseClick(Surface(view), Qt::LeftButton, Qt::NoModifier, QPoint(200, 50));
    EXPECT_EQ(view.SelectionStart(), view.SelectionEnd());

    view.SetGridSegments(4);
    Drag(view, 130, 380);
    // Grid lines lie every 250 frames and each end goes to the nearest one: 130 / 250 is 0.52 and
    // rounds to 250, 380 / 250 is 1.52 and rounds to 500.
    EXPECT_EQ(view.SelectionStart(), 250u);
    EXPECT_EQ(view.SelectionEnd(), 500u);
    // 370 / 250 is 1.48, so this end rounds to 250 as well and the selection collapses to an empty
    // one.
    Drag(view, 130, 370);
    EXPECT_EQ(view.SelectionStart(), 250u);
    EXPECT_EQ(view.SelectionEnd(), 250u);

    // A double click takes the whole sample, here with the grid still on.
    QTest::mouseDClick(Surface(view), Qt::LeftButton, Qt::NoModifier, QPoint(20, 50));
    EXPECT_EQ(view.SelectionStart(), 0u);
    EXPECT_EQ(view.SelectionEnd(), 1000u);
}

TEST_F(SampleViewTest, ZoomStepsStopAtTheEndsAndTellThePane)
{
    CViewSample &view = Open(4000);
    // Ctrl + wheel zooms in around the pointer.
    QWheelEvent wheel(QPointF(500, 50), view.viewport()->mapToGlobal(QPointF(500, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_EQ(view.GetZoom(), 3); // auto sits between 3 and the fit zoom 4
    // More steps than the range has, so that the surplus ones show the zoom staying at its limit.
    for (int i = 0; i < 20; i++)
        Key(view, CViewSample::kcZoomIn);
    EXPECT_EQ(view.GetZoom(), -6);
    for (int i = 0; i < 30; i++)
        Key(view, CViewSample::kcZoomOut);
    EXPECT_EQ(view.GetZoom(), 10);
    // Fully zoomed out, the whole sample fits into the width and nothing is left to scroll.
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
}

TEST_F(SampleViewTest, SetAsLoopNeedsSixteenFrames)
{
    CViewSample &view = Open(1000);
    // 115 - 100 is 15 frames, one short. The command still counts as handled and returns true, but
    // the loop stays unset.
    view.SetCurSel(100, 115);
    EXPECT_TRUE(view.OnCommand(CViewSample::cmdSetLoop));
    EXPECT_EQ(Current().m_LoopEnd, 0u);
    view.SetCurSel(100, 116);
    view.OnCommand(CViewSample::cmdSetLoop);
    EXPECT_EQ(Current().m_LoopStart, 100u);
    EXPECT_EQ(Current().m_LoopEnd, 116u);
    EXPECT_TRUE(Current().m_Flags & SampleFlag::Loop);
    // One step after two commands: the refused one left none behind.
    EXPECT_EQ(m_Document->UndoSteps(1), 1u);
}

TEST_F(SampleViewTest, DeleteAsksBeforeRemovingTheWholeSampleAndUndoBringsItBack)
{
    RecordingBoxes boxes;
    CViewSample &view = Open(1000);
    // Leaving 4 frames asks; No keeps everything.
    view.SetCurSel(0, 996);
    boxes.answer = MessageBoxResult::No;
    Key(view, CViewSample::kcDeleteSelection);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Remove this sample?");
    // No leaves the sample at its full length.
    EXPECT_EQ(Current().m_Length, 1000u);
    // Leaving 5 frames removes the selection.
    view.SetCurSel(0, 995);
    Key(view, CViewSample::kcDeleteSelection);
    // Still the one box from before: five remaining frames are enough to delete without asking.
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(Current().m_Length, 5u);
    // The selected frames are gone, so the selection is cleared with them.
    EXPECT_EQ(view.SelectionEnd(), 0u);
    Key(view, CViewSample::kcUndo);
    EXPECT_EQ(Current().m_Length, 1000u);
    // Yes removes the sample.
    boxes.answer = MessageBoxResult::Yes;
    // With an empty selection the delete command applies to the whole sample.
    view.SetCurSel(0, 0);
    Key(view, CViewSample::kcDeleteSelection);
    EXPECT_FALSE(Current().HasData());
}

TEST_F(SampleViewTest, TrimKeepsTheLoopAndMovesLoopPointsIntoTheKeptRange)
{
    CViewSample &view = Open(10000);
    Current().SetLoopPoints(100, 5000, true, false, m_Document->Song().m_CompatFlags);
    // Read before the trim, because afterwards the same frame sits at index 0.
    const std::int16_t at1000 = Current().GetSample16()[1000];
    view.SetCurSel(1000, 3000);
    view.OnCommand(CViewSample::cmdTrim);
    EXPECT_EQ(Current().m_Length, 2000u);
    EXPECT_EQ(Current().GetSample16()[0], at1000);
    // Moved back by 1000, the loop 100 to 5000 would run from -900 to 4000; both ends are clamped
    // to the kept range, 0 to 2000.
    EXPECT_EQ(Current().m_LoopStart, 0u);
    EXPECT_EQ(Current().m_LoopEnd, 2000u);

    // Without a selection the trim keeps exactly the loop.
    Current().SetLoopPoints(500, 1500, true, false, m_Document->Song().m_CompatFlags);
    Key(view, CViewSample::kcTrimLoop);
    // The kept part is the loop itself, 1500 - 500 frames, and the loop then spans all of it.
    EXPECT_EQ(Current().m_Length, 1000u);
    EXPECT_EQ(Current().m_LoopStart, 0u);
    EXPECT_EQ(Current().m_LoopEnd, 1000u);
}

TEST_F(SampleViewTest, EightBitConversionKeepsTheHighByte)
{
    CViewSample &view = Open(8);
    // These values tell taking the high byte apart from rounding or dividing: 255 becomes 0 where
    // rounding would give 1, and -1 stays -1 where division by 256 would give 0.
    const std::int16_t values[] = {-1, 255, 256, -256};
    std::copy(std::begin(values), std::end(values), Current().GetSample16());
    view.OnCommand(CViewSample::cmdConvert8Bit);
    EXPECT_FALSE(Current().m_Flags & SampleFlag::SixteenBit);
    const std::int8_t *converted = Current().GetSample8();
    EXPECT_EQ(converted[0], -1);
    EXPECT_EQ(converted[1], 0);
    EXPECT_EQ(converted[2], 1);
    EXPECT_EQ(converted[3], -1);
    // Going back multiplies by 256. The low byte is lost, so 1 returns as 256, but 255 could not
    // return.
    Key(view, CViewSample::kcConvertBits);
    EXPECT_TRUE(Current().m_Flags & SampleFlag::SixteenBit);
    EXPECT_EQ(Current().GetSample16()[2], 256);
}

TEST_F(SampleViewTest, DrawModePaintsAndInterpolatesRightToLeft)
{
    CViewSample &view = Open(1000);
    view.SetZoom(1);
    view.OnCommand(CViewSample::cmdToggleDraw);
    ASSERT_TRUE(view.IsDrawMode());
    QWidget *surface = Surface(view);
    // Top of the band to its middle, dragged leftwards.
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(200, 0));
    // Row 100 of 200 is the zero level. A single move jumps 100 frames to the left, which forces
    // the view to fill in the frames between the two points.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 100), surface->mapToGlobal(QPointF(100, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    const std::int16_t *d = Current().GetSample16();
    EXPECT_EQ(d[200], 32767);
    EXPECT_NEAR(d[100], 0, 400);
    // Frame 150 is halfway between 32767 and 0. One pixel row is worth about 328 levels, so the
    // tolerance of 400 allows for a row of difference.
    EXPECT_NEAR(d[150], 16383, 400);
    // Press, move and release together make one undo step.
    EXPECT_EQ(m_Document->UndoSteps(1), 1u);
    // A new sample ends draw mode.
    view.SetCurrentSample(2);
    EXPECT_FALSE(view.IsDrawMode());
}

TEST_F(SampleViewTest, ThePaneReadsAndSetsTheViewSelection)
{
    CViewSample &view = Open(1000);
    view.SetCurSel(10, 20);
    auto *pane = dynamic_cast<CCtrlSamples *>(m_Frame->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    // The view has installed its functions in the pane: the source reads the view's selection and
    // the sink sets it. The calls below go through them as the pane's own commands would.
    ASSERT_TRUE(pane->m_SelectionSource);
    const SampleSelection s = pane->m_SelectionSource();
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.start, 10u);
    EXPECT_EQ(s.end, 20u);
    pane->m_SelectionSink({30, 40, true});
    EXPECT_EQ(view.SelectionStart(), 30u);
    EXPECT_EQ(view.SelectionEnd(), 40u);
    // A new sample from the pane resets the selection.
    SendPrivateMessage(&view, ViewMsg::ViewMsg, 23, MsgParam(2));
    EXPECT_EQ(view.GetCurrentSample(), 2);
    EXPECT_EQ(view.SelectionEnd(), 0u);
}

namespace
{
// Walks the chunks of a RIFF file after its 12-byte header. Each chunk is a four-letter id, a
// 32-bit size and the data, padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14
// bytes. The loop condition makes sure that a whole chunk header is left to read.
bool HasChunk(const QByteArray &file, const char *id)
{
    for (qsizetype pos = 12; pos + 8 <= file.size();)
    {
        if (std::memcmp(file.constData() + pos, id, 4) == 0)
            return true;
        std::uint32_t size;
        // Copied instead of cast, because the position inside the byte array need not be aligned.
        // The size is taken in the machine's byte order, which matches the file on a little-endian
        // machine.
        std::memcpy(&size, file.constData() + pos + 4, 4);
        pos += 8 + qsizetype(size) + (size & 1);
    }
    return false;
}

// A clipboard holding a WAV file of `frames` frames with constant values (16-bit or 8-bit, mono or stereo).
void PutOnClipboard(std::uint32_t frames, bool sixteen, bool stereo, int value)
{
    // The WAV writer takes its frames from a slot of a song, so a throwaway song is filled for it.
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    Sample &s = song.m_Samples[1];
    s.ResetToDefaults(MOD_TYPE_IT);
    // The format flags and the length have to be set before AllocateData, which sizes the buffer
    // from them.
    s.m_Flags |= (sixteen ? SampleFlag::SixteenBit : 0) | (stereo ? SampleFlag::Stereo : 0);
    s.m_Length = frames;
    s.AllocateData();
    // Counts values, not frames: a stereo sample holds two per frame, interleaved.
    for (std::uint32_t i = 0; i < frames * s.ChannelCount(); i++)
    {
        if (sixteen)
            s.GetSample16()[i] = std::int16_t(value);
        else
            s.GetSample8()[i] = std::int8_t(value);
    }
    song.m_NumSamples = 1;
    const auto file = SampleViewPaste::WriteWav(song, 1, 0, frames, true);
    auto *mime = new QMimeData;
    // Uses the type audio/x-wav, while the copy test reads audio/wav; pasting from here shows that
    // the view takes the alternative name too.
    mime->setData(QStringLiteral("audio/x-wav"), QByteArray(reinterpret_cast<const char *>(file.data()), qsizetype(file.size())));
    // The clipboard takes ownership of the object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
}
} // namespace

TEST_F(SampleViewTest, CopyCarriesLoopsAndCuesOnlyForTheWholeSample)
{
    CViewSample &view = Open(1000);
    Current().SetLoopPoints(100, 900, true, false, m_Document->Song().m_CompatFlags);
    // Nothing is selected, so the copy covers the whole sample and its loop and cue positions
    // still fit.
    Key(view, CViewSample::kcCopy);
    QByteArray whole = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("audio/wav"));
    EXPECT_TRUE(HasChunk(whole, "smpl"));
    EXPECT_TRUE(HasChunk(whole, "cue "));
    EXPECT_TRUE(HasChunk(whole, "xtra"));
    // A selection reaching past the end is shortened to the sample.
    view.SetCurSel(200, 300);
    view.OnCommand(CViewSample::cmdCopy);
    QByteArray part = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("audio/wav"));
    // Loop and cue positions refer to the whole sample and would be off in a part of it, so both
    // chunks are left out. The xtra chunk stays.
    EXPECT_FALSE(HasChunk(part, "smpl"));
    EXPECT_FALSE(HasChunk(part, "cue "));
    EXPECT_TRUE(HasChunk(part, "xtra"));

    // The copied part pastes back into the empty slot 2, which always takes the whole clipboard.
    view.SetCurrentSample(2);
    Key(view, CViewSample::kcMixPaste);
    const Sample &two = m_Document->Song().m_Samples[2];
    ASSERT_TRUE(two.HasData());
    EXPECT_EQ(two.m_Length, 100u);
    // The part began at frame 200 of slot 1, which is now the first frame of slot 2.
    EXPECT_EQ(two.GetSample16()[0], Current().GetSample16()[200]);
}

TEST_F(SampleViewTest, MixPasteAddsBothPartsAtHalfLevelWhereTheClipboardLands)
{
    // The clipboard's 100 frames at the selection's start, inside the sample and running past its end.
    struct Case
    {
        std::uint32_t at;
    };
    CViewSample &view = Open(200);
    // Constant levels make each region recognisable: half of 1000 plus half of 3000 is 2000 where
    // both sound, and 1500 where there is just the clipboard.
    std::fill(Current().GetSample16(), Current().GetSample16() + 200, std::int16_t(1000));
    PutOnClipboard(100, true, false, 3000);
    for (const Case c : {Case{50}, Case{150}})
    {
        SCOPED_TRACE(c.at);
        // The selection is 10 frames long, yet all 100 clipboard frames are mixed in: its start
        // matters, its length does not.
        view.SetCurSel(c.at, c.at + 10);
        int dialogs = 0;
        // Accepts the dialog unchanged, so the mix happens at the offset the view proposed, and
        // counts how often it was asked.
        view.m_RunDialog = [&](QDialog &) { return ++dialogs, true; };
        view.OnCommand(CViewSample::cmdMixPaste);
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(CMixSampleDlg::Offset(), c.at) << "the dialog starts at the selection";
        const std::uint32_t end = c.at + 100;
        // Mixing at 50 ends at 150, inside the sample, so the length stays 200. Mixing at 150 ends
        // at 250 and the sample grows to that.
        EXPECT_EQ(Current().m_Length, std::max(200u, end));
        EXPECT_TRUE(Current().m_Flags & SampleFlag::SixteenBit);
        const std::int16_t *d = Current().GetSample16();
        EXPECT_EQ(d[c.at - 1], 1000) << "before the mix the sample is as it was";
        EXPECT_EQ(d[c.at], 500 + 1500);
        // The last frame where both parts overlap: 149 in the first case, 199 in the second.
        EXPECT_EQ(d[std::min(end, 200u) - 1], 500 + 1500);
        if (end < 200)
            EXPECT_EQ(d[end], 1000) << "after the mix too";
        else
            EXPECT_EQ(d[end - 1], 1500) << "beyond the old end only the clipboard";
        EXPECT_EQ(view.SelectionStart(), c.at);
        EXPECT_EQ(view.SelectionEnd(), end);
        // One undo step brings the old sample back.
        Key(view, CViewSample::kcUndo);
        // The undo also prepares the next case, which starts again from 200 frames of 1000.
        EXPECT_EQ(Current().m_Length, 200u);
        EXPECT_EQ(Current().GetSample16()[c.at], 1000);
    }
    // The offset is shared by all instances of the dialog and outlives this test, so it is put
    // back to zero for those that follow.
    CMixSampleDlg::Offset() = 0;
}

TEST_F(SampleViewTest, InsertPasteWidensAMonoEightBitSample)
{
    CViewSample &view = Open(100);
    // The flag has to be cleared before the allocation, so that the new buffer is made for 8-bit
    // values.
    Current().m_Flags &= ~SampleFlag::SixteenBit;
    Current().AllocateData();
    std::fill(Current().GetSample8(), Current().GetSample8() + 100, std::int8_t(10));
    PutOnClipboard(20, true, true, -2000);
    view.SetCurSel(0, 0);
    QTest::mouseClick(Surface(view), Qt::LeftButton, Qt::NoModifier, QPoint(400, 50)); // anchor at frame 40
    view.OnCommand(CViewSample::cmdInsertPaste);
    EXPECT_EQ(Current().m_Length, 120u);
    // The result takes the wider of the two formats in both respects, so the clipboard's audio
    // loses nothing.
    EXPECT_EQ(Current().m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo),
              SampleFlag::SixteenBit | SampleFlag::Stereo);
    const std::int16_t *d = Current().GetSample16();
    // The old value 10 becomes 10 * 256 = 2560 and is copied to both channels: this is the right
    // channel of the last frame before the insertion, and index 60 * 2 is the left channel of the
    // first one after it.
    EXPECT_EQ(d[39 * 2 + 1], 2560);
    // The inserted frames are 40 to 59, which is also the selection left behind.
    EXPECT_EQ(d[40 * 2], -2000);
    EXPECT_EQ(d[59 * 2 + 1], -2000);
    EXPECT_EQ(d[60 * 2], 2560);
    EXPECT_EQ(view.SelectionStart(), 40u);
    EXPECT_EQ(view.SelectionEnd(), 60u);
}

TEST_F(SampleViewTest, ForeignClipboardBytesChangeNothing)
{
    CViewSample &view = Open(100);
    auto *mime = new QMimeData;
    // The length is given explicitly because the literal contains zero bytes and would otherwise
    // end at the first one. The RIFF and WAVE marks are there, but no format or data chunk
    // follows.
    mime->setData(QStringLiteral("audio/wav"), QByteArray("RIFF\x10\0\0\0WAVEjunkjunk", 20));
    QGuiApplication::clipboard()->setMimeData(mime);
    // Any dialog is accepted, so an unchanged sample cannot be the result of a cancelled question.
    view.m_RunDialog = [](QDialog &) { return true; };
    for (int mode = 0; mode < 3; mode++)
        view.PasteFromClipboard(mode);
    EXPECT_EQ(Current().m_Length, 100u);
    // The refusal comes without an undo step, in each of the three modes.
    EXPECT_EQ(m_Document->UndoSteps(1), 0u);
}

} // namespace zik::test

namespace zik::test
{
TEST_F(SampleViewTest, AnOPLSampleShowsThePatchEditorWhichWritesThePatch)
{
    ModuleViewDocument &doc = MakeDocument(MOD_TYPE_S3M);
    OPLPatch patch{};
    patch[8] = 2;
    patch[9] = 5;
    doc.Song().m_Samples[1].ResetToDefaults(MOD_TYPE_S3M);
    doc.Song().m_Samples[1].SetOPLPatch(true, patch);
    doc.Song().m_NumSamples = 1;
    OpenSamplesPage();
    auto &view = *dynamic_cast<CViewSample *>(m_Frame->GetEditorView());
    Pump();
    OPLInstrDlg *panel = view.OPLPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // Waveform 2 fits a list of four, the set of the OPL2. Waveform 5 of the second operator does
    // not, so that box offers the eight of the OPL3.
    EXPECT_EQ(panel->Waveform(0)->count(), 4);
    EXPECT_EQ(panel->Waveform(1)->count(), 8);
    // The slider runs against the register: the patch stores attenuation, so a stored 0 is the
    // slider's top, 63, and means 0 dB.
    EXPECT_EQ(panel->Slider(OPLPanel::idVolume0)->value(), 63);
    EXPECT_EQ(panel->Slider(OPLPanel::idVolume0)->toolTip(), QStringLiteral("0.00 dB"));

    // Moving a slider to the value it has changes nothing; another value is one undo step.
    panel->Slider(OPLPanel::idVolume0)->setValue(63);
    EXPECT_EQ(doc.UndoSteps(1), 0u);
    panel->Slider(OPLPanel::idVolume0)->setValue(0);
    EXPECT_EQ(doc.Song().m_Samples[1].GetOPLPatch()[2] & 63, 63);
    // Each step of attenuation is 0.75 dB: 63 * 0.75 = 47.25.
    EXPECT_EQ(panel->Slider(OPLPanel::idVolume0)->toolTip(), QStringLiteral("-47.25 dB"));
    EXPECT_EQ(doc.UndoSteps(1), 1u);
    // The offset 7 leads to the second operator's controls, whose byte is patch[3]. The two key
    // scale bits are stored in swapped order, so slider value 1 is written as 2 in the top bits: 2
    // << 6 = 0x80.
    panel->Slider(OPLPanel::idKeyScale0 + 7)->setValue(1);
    EXPECT_EQ(doc.Song().m_Samples[1].GetOPLPatch()[3] & 0xC0, 0x80);
}
} // namespace zik::test

namespace zik::test
{
TEST_F(SampleViewTest, TheContextMenuSetsLoopPointsAndCuesAtTheClickedFrame)
{
    CViewSample &view = Open(1000);
    view.SetZoom(1);
    // Looks an entry up by the command number in its data, in submenus too, since findChildren
    // searches recursively. It returns null for a command the menu does not offer.
    auto find = [](QMenu &menu, std::uint32_t command) -> QAction *
    {
        for (QAction *action : menu.findChildren<QAction *>())
            if (action->data().toUInt() == command)
                return action;
        return nullptr;
    };
    {
        QMenu menu;
        // Fills the menu for a click at 600 without showing it. Opening a real menu would block
        // the test until it was closed.
        view.FillContextMenu(menu, 600);
        QAction *end = find(menu, CViewSample::cmdLoopEndHere);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->text(), QStringLiteral("Set &Loop End to:\t600"));
        EXPECT_NE(find(menu, CViewSample::cmdSustainStartHere), nullptr); // IT has sustain loops
        // Triggering the entry carries the command out as a click on it would, with the position
        // the menu was filled for.
        end->trigger();
        EXPECT_EQ(Current().m_LoopEnd, 600u);
    }
    {
        QMenu menu;
        view.FillContextMenu(menu, 598); // too close to the loop end for a start
        // The loop end is still 600 from the block above, so a loop starting at 598 would be two
        // frames long.
        EXPECT_FALSE(find(menu, CViewSample::cmdLoopStartHere)->isEnabled());
        // The cue commands are numbered in a row, so adding 2 addresses the cue point with index
        // 2.
        find(menu, CViewSample::cmdCue1Here + 2)->trigger();
        EXPECT_EQ(Current().m_CuePoints[2], 598u);
    }
    // With a selection the menu offers the selection's commands; Paste is greyed without clipboard audio.
    QGuiApplication::clipboard()->clear();
    view.SetCurSel(100, 200);
    QMenu menu;
    view.FillContextMenu(menu, 10);
    // A selection replaces the commands that set a single point at the click.
    EXPECT_EQ(find(menu, CViewSample::cmdLoopEndHere), nullptr);
    ASSERT_NE(find(menu, CViewSample::cmdSetLoop), nullptr);
    EXPECT_FALSE(find(menu, CViewSample::cmdPaste)->isEnabled());
    EXPECT_TRUE(find(menu, CViewSample::cmdUndo)->isEnabled());
    // The text names the newest step, the cue point set in the second block.
    EXPECT_EQ(find(menu, CViewSample::cmdUndo)->text(), QStringLiteral("&Undo Set Cue Point"));
}
} // namespace zik::test

namespace zik::test
{
TEST_F(SampleViewTest, DrawingOnAnEmptySlotCreatesItAndTheGridButtonAsksForSegments)
{
    CViewSample &view = Open(1000);
    view.SetCurrentSample(2);
    // Answers the silence dialog and cancels any other one, so the slot can get its 500 frames
    // just by the dialog expected here.
    view.m_RunDialog = [](QDialog &dialog)
    {
        auto *silence = dynamic_cast<AddSilenceDlg *>(&dialog);
        if (!silence)
            return false;
        silence->m_Mode = AddSilenceDlg::Resize;
        silence->m_ResizeTarget = 500;
        return true;
    };
    // An empty slot has nothing to draw on. Switching draw mode on therefore asks for a length
    // first, creates the sample and then enters the mode.
    view.OnCommand(CViewSample::cmdToggleDraw);
    EXPECT_EQ(m_Document->Song().m_Samples[2].m_Length, 500u);
    EXPECT_TRUE(view.IsDrawMode());

    view.m_RunDialog = [](QDialog &dialog)
    {
        auto *grid = dynamic_cast<CSampleGridDlg *>(&dialog);
        if (grid)
            grid->m_Segments = 4;
        return grid != nullptr;
    };
    QAction *button = nullptr;
    // The button is found by its command number, which does not depend on its place in the
    // toolbar.
    for (QAction *action : view.ToolBar()->actions())
        if (action->data().toUInt() == CViewSample::cmdSampleGrid)
            button = action;
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(view.ToolBar()->widgetForAction(button), Qt::LeftButton);
    view.OnCommand(CViewSample::cmdToggleDraw); // drawing off again
    // The slot has 500 frames, so four segments put a line every 125: 130 goes to 125 and 380 to
    // 375. A selection set from code snaps just as one made with the mouse does.
    view.SetCurSel(130, 380);
    EXPECT_EQ(view.SelectionStart(), 125u);
    EXPECT_EQ(view.SelectionEnd(), 375u);
}
} // namespace zik::test

namespace zik::test
{
TEST_F(SampleViewTest, TheCursorShowsTheOffsetCommandThatReachesIt)
{
    const char *it = ModSpecs::ForType(MOD_TYPE_IT).effectLetters;
    // The offset command counts in steps of 256 frames, so its parameter is the offset without the
    // low byte: 0x1234 gives 12.
    EXPECT_EQ(CViewSample::OffsetText(0x1234, MOD_TYPE_IT, it), "Offset: O12");
    // The parameter holds two hexadecimal digits; the next one, worth 0x10000 frames a step, needs
    // the separate command SA1.
    EXPECT_EQ(CViewSample::OffsetText(0x12345, MOD_TYPE_IT, it), "Offset: O23, SA1");
    // 0x100000 would need two digits in the high offset command, which has room for one.
    EXPECT_EQ(CViewSample::OffsetText(1u << 20, MOD_TYPE_IT, it), "Beyond offset range");

    // Moving over the waveform writes the cursor and the command.
    CViewSample &view = Open(100000);
    std::map<std::uint32_t, std::string> panes;
    // Catches the status texts by pane number: 43144 shows the cursor, and 43145 the offset
    // command or the selection.
    view.m_StatusPane = [&](std::uint32_t pane, const std::string &text) { panes[pane] = text; };
    view.SetZoom(1);
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 20), view.viewport()->mapToGlobal(QPointF(300, 20)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_EQ(panes[43144], "Cursor: 300");
    // 300 is 0x12C, so the command that reaches nearest from below is O01, which starts at frame
    // 256.
    EXPECT_EQ(panes[43145], "Offset: O01");
}
} // namespace zik::test

namespace zik::test
{
TEST_F(SampleViewTest, TheCursorPaneKeepsWithinASampleThatShrank)
{
    CViewSample &view = Open(100000);
    std::map<std::uint32_t, std::string> panes;
    view.m_StatusPane = [&](std::uint32_t pane, const std::string &text) { panes[pane] = text; };
    view.SetZoom(1);
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 20), view.viewport()->mapToGlobal(QPointF(300, 20)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    ASSERT_EQ(panes[43144], "Cursor: 300");

    // Trimmed to its first 100 frames, by the view itself and by another window of the song.
    view.SetCurSel(0, 100);
    // After the trim the sample ends at 100, so the remembered pointer position 300 lies beyond it
    // and the text must change without the mouse moving.
    ASSERT_TRUE(view.OnCommand(CViewSample::cmdTrim));
    ASSERT_EQ(Current().m_Length, 100u);
    EXPECT_NE(panes[43144], "Cursor: 300");
    QApplication::sendEvent(view.viewport(), &move);
    // Puts the old text back by hand. If the update from another window did not write the pane
    // again, this text would still be there.
    panes[43144] = "Cursor: 300";
    // No sending view is named, so this view is updated like all the others, as if the change came
    // from elsewhere.
    CChildFrame::UpdateAllViews(*m_Document, nullptr, UpdateHint(UpdateHint::Category::Samples, 1, UpdateHint::SampleData),
                                nullptr);
    EXPECT_NE(panes[43144], "Cursor: 300");
}
} // namespace zik::test

namespace zik::test
{
TEST_F(SampleViewTest, TheSelectionPaneGivesFramesDurationAndBeats)
{
    CViewSample &view = Open(100000);
    std::map<std::uint32_t, std::string> panes;
    view.m_StatusPane = [&](std::uint32_t pane, const std::string &text) { panes[pane] = text; };
    CSoundFile &song = m_Document->Song();
    // In this mode a beat lasts 60 seconds divided by the tempo, which makes the beat counts below
    // depend on nothing but the duration.
    song.m_TempoMode = TempoMode::Modern;
    song.m_PlayState.tempo = 1200000; // 120 BPM: two beats a second
    view.SetCurSel(1000, 1001);
    // One frame at 8363 Hz lasts 0.1196 ms, and at two beats a second that is 0.00023915 beats.
    EXPECT_EQ(panes[43145], "[1,000-1,001] (1 sample, 0.12ms, 0.00023915 beats)");
    view.SetCurSel(0, 16726); // two seconds at 8363 Hz
    EXPECT_EQ(panes[43145], "[0-16,726] (16,726 samples, 2s, 4 beats)");
    // An empty selection clears the pane instead of describing zero frames.
    view.SetCurSel(5, 5);
    EXPECT_EQ(panes[43145], "");
}
} // namespace zik::test

namespace zik::test
{
TEST_F(SampleViewTest, SlicingKeepsTheFirstPartAndMovesEachLaterOneToANewSlot)
{
    CViewSample &view = Open(3000);
    // Cues at 5000 lie past the end of the 3000 frames and must not cut anything. The two at 1000
    // are duplicates and must make a single cut, not an empty part between them.
    Current().m_CuePoints.fill(5000);
    Current().m_CuePoints[0] = 1000;
    Current().m_CuePoints[1] = 1000;
    const std::int16_t at1000 = Current().GetSample16()[1000];
    Key(view, CViewSample::kcSliceAtCues);
    EXPECT_EQ(Current().m_Length, 1000u);
    int parts = 0;
    SAMPLEINDEX slot = 0;
    // Searches all later slots, so the test does not depend on which one received the part and
    // would notice a second one.
    for (SAMPLEINDEX i = 2; i <= m_Document->Song().GetNumSamples(); i++)
        if (m_Document->Song().m_Samples[i].HasData())
            parts++, slot = i;
    ASSERT_EQ(parts, 1);
    const Sample &part = m_Document->Song().m_Samples[slot];
    EXPECT_EQ(part.m_Length, 2000u);
    EXPECT_EQ(part.GetSample16()[0], at1000);
    // One undo step brings the cut frames back.
    Key(view, CViewSample::kcUndo);
    EXPECT_EQ(Current().m_Length, 3000u);
}

// Memory that runs out while the sliced sample is shortened: the slice made so far stays, the sample keeps its
// length, no undo step is left that would put back frames it still holds, and the user is told.
TEST_F(SampleViewTest, ASliceWhoseShorteningFailsSaysSoAndLeavesNoStep)
{
    CViewSample &view = Open(30000);
    Current().m_CuePoints.fill(50000);
    // Cuts the sample into 20000 frames that stay and 10000 that move to a new slot.
    Current().m_CuePoints[0] = 20000;
    ScriptedUserInteraction user;
    // Lifts the limit in its destructor, so that it ends with the scope and cannot reach other
    // tests.
    struct Limit
    {
        // The limit is in bytes: the moved part needs 10000 * 2 = 20000 and fits, the kept one
        // needs 20000 * 2 = 40000 and does not.
        Limit() { Sample::SetAllocationLimitForTesting(30000); } // the 10000-frame part, not the 20000 kept
        ~Limit() { Sample::SetAllocationLimitForTesting(0); }
    };
    {
        const Limit limit;
        Key(view, CViewSample::kcSliceAtCues);
    }
    EXPECT_EQ(Current().m_Length, 30000u);
    EXPECT_EQ(m_Document->UndoSteps(1), 0u);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_NE(user.boxes[0].text.find(u"Not enough memory"), zik::ustring::npos);
    ASSERT_GE(m_Document->Song().GetNumSamples(), 2);
    EXPECT_EQ(m_Document->Song().m_Samples[2].m_Length, 10000u);
}

TEST_F(SampleViewTest, MonoConversionKeepsTheChosenChannel)
{
    CViewSample &view = Open(100);
    Sample &s = Current();
    // The flag comes before the allocation, so the buffer has room for two values per frame, left
    // first.
    s.m_Flags |= SampleFlag::Stereo;
    s.AllocateData();
    for (std::uint32_t i = 0; i < 100; i++)
    {
        s.GetSample16()[2 * i] = 1000;
        s.GetSample16()[2 * i + 1] = 3000;
    }
    view.OnCommand(CViewSample::cmdMonoRight);
    EXPECT_EQ(s.ChannelCount(), 1u);
    EXPECT_EQ(s.GetSample16()[50], 3000);
    // Brings the stereo data back, so that the mix below starts from two channels and not from the
    // right one alone.
    Key(view, CViewSample::kcUndo);
    EXPECT_EQ(s.ChannelCount(), 2u);
    Key(view, CViewSample::kcMonoMix);
    // The mix is the average of the channels, (1000 + 3000) / 2.
    EXPECT_EQ(s.GetSample16()[50], 2000);
}
} // namespace zik::test

namespace zik::test
{
TEST_F(SampleViewTest, DroppedFilesFillTheCurrentSampleThenNewSlots)
{
    CViewSample &view = Open(100);
    // Two WAV files of 40 and 60 frames.
    QList<QUrl> urls;
    for (std::uint32_t frames : {40u, 60u})
    {
        CSoundFile song;
        song.InitializeForType(MOD_TYPE_IT);
        Sample &s = song.m_Samples[1];
        s.ResetToDefaults(MOD_TYPE_IT);
        s.m_Flags |= SampleFlag::SixteenBit;
        s.m_Length = frames;
        s.AllocateData();
        song.m_NumSamples = 1;
        const auto bytes = SampleViewPaste::WriteWav(song, 1, 0, frames, true);
        const auto path = Folder() / ("drop" + std::to_string(frames) + ".wav");
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before it is dropped.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path.string())));
    }
    // The drag and drop events refer to this object without owning it, so the test deletes it at
    // the end.
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    // The drag enters first: a drop only reaches the widget the drag is over.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    Pump();
    // The first file replaces the current sample's 100 frames; the second must go to a slot of its
    // own.
    EXPECT_EQ(Current().m_Length, 40u);
    std::vector<std::uint32_t> others;
    for (SAMPLEINDEX i = 2; i <= m_Document->Song().GetNumSamples(); i++)
        if (m_Document->Song().m_Samples[i].HasData())
            others.push_back(m_Document->Song().m_Samples[i].m_Length);
    EXPECT_EQ(others, std::vector<std::uint32_t>{60u});
    delete mime;
}
} // namespace zik::test

namespace zik::test
{
// [Sample Editor] "CursorPositionInHex": the cursor and selection texts in upper-case hexadecimal, still grouped.
TEST_F(SampleViewTest, TheNumbersAreHexadecimalWhenTheSettingSaysSo)
{
    CViewSample &view = Open(100000);
    std::map<std::uint32_t, std::string> panes;
    view.m_StatusPane = [&](std::uint32_t pane, const std::string &text) { panes[pane] = text; };
    view.SetZoom(1);
    // Changed after the view was opened: the setting is looked up when a text is written, so no
    // reopening is needed.
    m_Settings->m_CursorPositionInHex = true;
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 20), view.viewport()->mapToGlobal(QPointF(300, 20)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_EQ(panes[43144], "Cursor: 12C");
    view.SetCurSel(0x1000, 0x12345);
    // 0x12345 - 0x1000 is 0x11345. The digits are grouped in threes as decimal ones are, and the
    // comparison stops before the duration and the beats.
    EXPECT_EQ(panes[43145].substr(0, 28), "[1,000-12,345] (11,345 sampl");
    m_Settings->m_CursorPositionInHex = false;
    view.SetCurSel(10, 1010);
    EXPECT_EQ(panes[43145].substr(0, 14), "[10-1,010] (1,");
}

// Shift during a drawn stroke keeps it at the height where it started.
TEST_F(SampleViewTest, ShiftHoldsTheHeightOfADrawnStroke)
{
    CViewSample &view = Open(1000);
    view.SetZoom(1);
    view.OnCommand(CViewSample::cmdToggleDraw);
    QWidget *surface = Surface(view);
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(100, 0));
    // Row 150 would mean about -16384. With Shift held, both moves must keep writing the level of
    // row 0, where the stroke began.
    for (const int x : {150, 200})
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 150), surface->mapToGlobal(QPointF(x, 150)), Qt::NoButton,
                         Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(surface, &move);
    }
    // Without Shift the stroke follows the pointer again.
    QMouseEvent free(QEvent::MouseMove, QPointF(250, 100), surface->mapToGlobal(QPointF(250, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &free);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(250, 100));
    const std::int16_t *d = Current().GetSample16();
    EXPECT_EQ(d[150], 32767);
    EXPECT_EQ(d[200], 32767);
    // Row 100 is zero again, so the held height does not outlast the Shift key.
    EXPECT_NEAR(d[250], 0, 400);
}

// The mouse's back and forward buttons over the waveform step through the samples.
TEST_F(SampleViewTest, BackAndForwardButtonsStepThroughTheSamples)
{
    CViewSample &view = Open(1000);
    m_Document->AddSine(2, 500);
    m_Document->AddSine(3, 500);
    QTest::mouseClick(Surface(view), Qt::ForwardButton, Qt::NoModifier, QPoint(50, 50));
    // Lets queued events run before the current sample is read.
    Pump();
    EXPECT_EQ(view.GetCurrentSample(), 2);
    QTest::mouseClick(Surface(view), Qt::BackButton, Qt::NoModifier, QPoint(50, 50));
    // The first step back goes from 2 to 1, this one past the beginning to the last sample, 3.
    QTest::mouseClick(Surface(view), Qt::BackButton, Qt::NoModifier, QPoint(50, 50));
    Pump();
    EXPECT_EQ(view.GetCurrentSample(), 3) << "from the first sample back to the last";
}

// An OPL instrument's four frames hold its patch, no sound: silence or a resize replaces them, and Undo brings the
// patch back. A resize past the longest sample is refused before anything, its undo step included.
TEST_F(SampleViewTest, SilenceForAnOPLSampleReplacesItAndAnOversizedResizeLeavesNoStep)
{
    ModuleViewDocument &doc = MakeDocument(MOD_TYPE_S3M);
    Sample &sample = doc.Song().m_Samples[1];
    sample.ResetToDefaults(MOD_TYPE_S3M);
    const OPLPatch patch{0x01, 0x02, 0x10, 0x00, 0xF0, 0xF0, 0x77, 0x77, 0x00, 0x00, 0x00, 0x00};
    sample.SetOPLPatch(true, patch);
    doc.Song().m_NumSamples = 1;
    OpenSamplesPage();
    auto &view = *dynamic_cast<CViewSample *>(m_Frame->GetEditorView());
    Pump();
    struct Case
    {
        AddSilenceDlg::Mode mode;
        std::uint32_t value;
    };
    // Each case ends with an undo, so both start from the OPL instrument with no step left over.
    for (const Case c : {Case{AddSilenceDlg::Resize, 100}, Case{AddSilenceDlg::AddAtEnd, 64}})
    {
        view.m_RunDialog = [c](QDialog &dialog)
        {
            auto &silence = dynamic_cast<AddSilenceDlg &>(dialog);
            silence.m_Mode = c.mode;
            (c.mode == AddSilenceDlg::Resize ? silence.m_ResizeTarget : silence.m_Value) = c.value;
            return true;
        };
        Key(view, CViewSample::kcAddSilence);
        EXPECT_FALSE(Current().IsOPL()) << c.value;
        // Adding 64 frames gives 64, not 68: the four frames that held the patch are not kept as
        // sound.
        EXPECT_EQ(Current().m_Length, c.value);
        EXPECT_EQ(doc.UndoSteps(1), 1u);
        ASSERT_TRUE(doc.doc.GetSampleUndo().Undo(1));
        EXPECT_TRUE(Current().IsOPL());
        EXPECT_EQ(Current().GetOPLPatch(), patch);
    }

    // Created after the two cases, so its list of boxes starts empty and the counts below belong
    // to the refusals.
    ScriptedUserInteraction user;
    view.m_RunDialog = [](QDialog &dialog)
    {
        auto &silence = dynamic_cast<AddSilenceDlg &>(dialog);
        silence.m_Mode = AddSilenceDlg::Resize;
        silence.m_ResizeTarget = Sample::MaxFrames + 1;
        return true;
    };
    Key(view, CViewSample::kcAddSilence);
    EXPECT_TRUE(Current().IsOPL());
    EXPECT_EQ(doc.UndoSteps(1), 0u);
    ASSERT_EQ(user.boxes.size(), 1u);

    // No memory for the silence: the patch stays, no step is left and the user is told.
    view.m_RunDialog = [](QDialog &dialog)
    {
        auto &silence = dynamic_cast<AddSilenceDlg &>(dialog);
        silence.m_Mode = AddSilenceDlg::Resize;
        silence.m_ResizeTarget = 100000;
        return true;
    };
    // 100000 frames need more than 50000 bytes even at one byte each, so the allocation is bound
    // to fail. The limit is lifted again before the checks.
    Sample::SetAllocationLimitForTesting(50000);
    Key(view, CViewSample::kcAddSilence);
    Sample::SetAllocationLimitForTesting(0);
    EXPECT_TRUE(Current().IsOPL());
    EXPECT_EQ(Current().GetOPLPatch(), patch);
    EXPECT_EQ(doc.UndoSteps(1), 0u);
    ASSERT_EQ(user.boxes.size(), 2u);
    EXPECT_EQ(user.boxes[1].text, u"Not enough memory");
}

// Split Sample: the right channel goes to a new slot, and an instrument that played the stereo sample gets a twin
// that plays it.
TEST_F(SampleViewTest, SplittingAStereoSampleMakesTheRightChannelsInstrument)
{
    ModuleViewDocument &doc = MakeDocument(MOD_TYPE_IT);
    CSoundFile &song = doc.Song();
    Sample &sample = doc.AddSine(1, 400);
    std::vector<std::int16_t> frames(800);
    // A different constant in each channel shows afterwards which one ended up in which slot.
    for (std::size_t i = 0; i < 400; i++)
        frames[2 * i] = 100, frames[2 * i + 1] = -200;
    // The mono sine is freed before the flag changes, so that the buffer and the format never
    // disagree.
    sample.FreeData();
    sample.m_Flags |= SampleFlag::Stereo;
    ASSERT_NE(sample.AllocateData(), 0u);
    std::copy(frames.begin(), frames.end(), sample.GetSample16());
    Instrument *instrument = song.CreateInstrumentSlot(1, 1);
    ASSERT_NE(instrument, nullptr);
    instrument->m_SampleMap.fill(1);
    song.m_NumInstruments = 1;
    OpenSamplesPage();
    auto &view = *dynamic_cast<CViewSample *>(m_Frame->GetEditorView());
    Pump();
    // Three past the mono mix command is the one that splits the channels.
    Key(view, CViewSample::kcMonoMix + 3);
    ASSERT_EQ(song.GetNumSamples(), 2);
    EXPECT_EQ(song.m_Samples[1].GetSample16()[0], 100);
    EXPECT_EQ(song.m_Samples[2].GetSample16()[0], -200);
    ASSERT_EQ(song.GetNumInstruments(), 2);
    // The twin points to the new slot while the original instrument still plays slot 1; note 60
    // stands for the whole map, which was filled with one value.
    EXPECT_EQ(song.m_Instruments[2]->m_SampleMap[60], 2);
    EXPECT_EQ(song.m_Instruments[1]->m_SampleMap[60], 1);
}
} // namespace zik::test

namespace zik::test
{
// A paste takes [Sample Editor] "MayNormalizeSamplesOnLoad" as a load does: floating-point audio beyond full
// scale is brought down as a whole when it is set, and clips when it is not.
TEST_F(SampleViewTest, PasteNormalisesFloatAudioOnlyWhenTheSettingAllowsIt)
{
    CViewSample &view = Open(1000);
    std::vector<std::uint8_t> wav;
    // Writes the lowest byte first by shifting, so the file has the byte order WAV requires on any
    // machine.
    auto u32 = [&wav](std::uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            wav.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto u16 = [&wav](std::uint16_t v)
    {
        wav.push_back(std::uint8_t(v));
        wav.push_back(std::uint8_t(v >> 8));
    };
    auto text = [&wav](const char *t) { wav.insert(wav.end(), t, t + 4); };
    constexpr std::uint32_t frames = 100;
    text("RIFF");
    // The RIFF size counts everything after itself: 4 for WAVE, 8 + 16 for the format chunk, 8 +
    // 400 for the data, 436 in all.
    u32(4 + 8 + 16 + 8 + frames * 4);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(3); // IEEE float
    u16(1);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(32);
    text("data");
    u32(frames * 4);
    for (std::uint32_t i = 0; i < frames; i++)
    {
        // Odd frames peak at twice full scale, even ones at half of it, so scaling and clipping
        // give different results on the even frames.
        const float value = i % 2 ? 2.0f : 0.5f;
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        u32(bits);
    }
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("audio/wav"), QByteArray(reinterpret_cast<const char *>(wav.data()), qsizetype(wav.size())));
    QGuiApplication::clipboard()->setMimeData(mime);

    // The same clipboard is pasted twice. Mode 0 replaces the sample, so the second paste does not
    // build on the first.
    for (const bool normalise : {true, false})
    {
        m_Settings->m_MayNormalizeSamplesOnLoad = normalise;
        view.PasteFromClipboard(0);
        ASSERT_EQ(Current().m_Length, frames);
        EXPECT_EQ(Current().GetSample16()[1], 32767);
        // Scaled by the peak, 0.5 / 2 is 0.25 of full scale, or 8192. Clipping leaves 0.5 alone,
        // or 16384. The peak reads 32767 both ways, so this frame is what tells them apart.
        EXPECT_NEAR(Current().GetSample16()[0], normalise ? 8192 : 16384, 2) << normalise;
    }
}
} // namespace zik::test
