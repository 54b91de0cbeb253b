/*
 * Shows one sample of the open song as a waveform in a scrolling Qt view and edits it by mouse,
 * key, menu, MIDI, clipboard and drop. Keys arrive in OnKeyCommand and menu or toolbar items in
 * OnCommand, and both call the same edit methods. An edit typically takes an undo step, changes
 * the song's data under the audio lock and ends in SetModified, which drops the waveform cache and
 * tells the other views. Painting goes into the retained image m_Image; playback marks are
 * inverted in that image, so a full redraw ends by putting them in again.
 */
#include "zikdesk/sample/ViewSample.h"

#include "soundlib/Sndfile.h"
#include "soundlib/banks/SoundBank.h"
#include "soundlib/edit/SampleBuffer.h"
#include "soundlib/edit/SampleEdit.h"
#include "soundlib/edit/SampleOperations.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/opl/OPL.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/doc/SampleUndo.h"
#include "zikdesk/framework/CommandRouter.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/MidiInputDevice.h"
#include "zikdesk/mainwnd/PlaybackNotification.h"
#include "zikdesk/patternpane/PatternPaneHost.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/sample/OPLInstrDlg.h"
#include "zikdesk/sample/SampleDialogs.h"
#include "zikdesk/sample/SampleViewPaste.h"
#include "zikdesk/views/ViewMessages.h"
#include "zikdesk/views/ViewsHost.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QCursor>
#include <QMouseEvent>
#include <QGestureEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QTouchEvent>
#include <QUrl>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>

using namespace SampleViewMath;

namespace
{
// Colour scheme entries: sample data, background, selection; stored as 0x00BBGGRR.
constexpr std::size_t ColorSampleData = 6;
constexpr std::size_t ColorBackground = 25;
constexpr std::size_t ColorSelection = 26;

// An entry holds red in its lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. Without a
// settings object the default scheme is filled in, so the view can paint before there are any
// settings.
QColor SchemeColor(std::size_t index)
{
    AppSettings::Colors colors{};
    if (AppSettings *settings = ViewsHost::Settings())
        colors = settings->m_Colors;
    else
        AppSettings::DefaultColourScheme(colors);
    const std::uint32_t c = colors[index];
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QColor ShadowColor()
{
    return QColor(160, 160, 160);
}

// A frame count with "," between groups of three digits, in upper-case hexadecimal when [Sample Editor]
// "CursorPositionInHex" is set.
QString GroupedNumber(std::uint32_t value)
{
    const AppSettings *settings = ViewsHost::Settings();
    const bool hex = settings && settings->m_CursorPositionInHex.Get();
    QString digits = hex ? QString::number(value, 16).toUpper() : QString::number(value);
    // Working from the right keeps the places still to be visited where they were: 1234567 gets a
    // comma at 4, then at 1, and reads 1,234,567. Numbers of up to three digits skip the loop.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

// The last controller-7 value of any MIDI channel, which scales the velocities of the notes every sample view
// previews.
std::uint8_t g_MidiChannelVolume = 127;

// The zero line lies at y and full swing is `a` pixels; larger values sit higher up and so at a
// smaller y. For y 100 and a 50, a 16-bit 16384 gives 100 - 25 = 75 and -32768 gives 150. The
// shift is 15 or 7 because full scale is 32768 or 128.
int ValueToY(int value, int y, int a, bool sixteenBit)
{
    return sixteenBit ? y - ((value * a) >> 15) : y - ((value * a) >> 7);
}
} // namespace

CViewSample::CViewSample()
{
    m_dwNotifyPos.fill(NotPlaying);
    // 0xFFFF stands for a note that has no channel; NoteKey tests for it before it sends a
    // note-off.
    m_NoteChannels.fill(0xFFFF);
    setObjectName(QStringLiteral("CViewSample"));
    setAccessibleName(QStringLiteral("Sample Editor"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true); // files and tree items land on the waveform
    // Qt then leaves the background alone, which avoids flicker. It obliges paintEvent to cover
    // the whole viewport, and it does so with the retained image.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true); // the cursor's frame and offset command follow the pointer
    viewport()->grabGesture(Qt::PinchGesture); // two fingers on a touch screen zoom
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameStyle(QFrame::NoFrame);
    setViewportMargins(0, ToolbarHeight, 0, 0);

    m_ToolBar = new QToolBar(this);
    m_ToolBar->setObjectName(QStringLiteral("SampleViewToolbar"));
    m_ToolBar->setIconSize(QSize(16, 16));
    auto add = [this](std::uint32_t command, const QString &text, bool checkable, std::uint32_t key)
    {
        QAction *action = m_ToolBar->addAction(text);
        // UpdateToolbarButtons recognises the buttons by the command kept here, so a button
        // without its command would never be enabled, disabled or checked there.
        action->setData(command);
        action->setCheckable(checkable);
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
        // Over a button the message pane names it, and its tip adds the key bound to it (looked up each time,
        // the keys can be changed).
        connect(action, &QAction::hovered, this,
                [this, action, text, key]
                {
                    const zik::ustring bound = IPatternPaneHost::Current().FirstKeyText(key);
                    action->setToolTip(bound.empty() ? text
                                                     : text + QStringLiteral(" (%1)").arg(QString::fromStdU16String(bound)));
                    m_ToolbarHover = true;
                    if (CMainFrame *frame = CMainFrame::GetMainFrame())
                        frame->SetHelpText(text, m_ToolBar->widgetForAction(action));
                });
        action->setToolTip(text);
    };
    add(cmdZoomIn, QStringLiteral("Zoom In"), false, kcZoomIn);
    add(cmdZoomOut, QStringLiteral("Zoom Out"), false, kcZoomOut);
    m_ToolBar->addSeparator();
    add(cmdToggleDraw, QStringLiteral("Toggle Sample Drawing"), true, kcToggleDraw);
    add(cmdAddSilence, QStringLiteral("Add Silence / Create Sample"), false, kcAddSilence);
    m_ToolBar->addSeparator();
    add(cmdSampleGrid, QStringLiteral("Configure Sample Grid"), false, kcSampleGrid);
}

CViewSample::~CViewSample() = default;

// ---- the song and the sample

CSoundFile *CViewSample::SoundFile() const
{
    return m_Document ? &m_Document->GetSoundFile() : nullptr;
}

// Null means that there is no song. A sample number past the song's count gives slot 0 instead, so
// drawing and status code still has an object to read. Code that changes a sample goes through
// EditableSample, which refuses both slot 0 and such a number.
const Sample *CViewSample::CurrentSampleOrNull() const
{
    const CSoundFile *song = SoundFile();
    if (!song)
        return nullptr;
    return &song->m_Samples[m_nSample <= song->GetNumSamples() ? m_nSample : 0];
}

// The pointer leads into the song's slot table and is not to be kept across a call that can add or
// replace a slot. ConvertToMono, OnSliceAtCues and PasteFromClipboard therefore ask for it again
// after such calls.
Sample *CViewSample::EditableSample()
{
    CSoundFile *song = SoundFile();
    if (!song || m_nSample == 0 || m_nSample > song->GetNumSamples())
        return nullptr;
    return &song->m_Samples[m_nSample];
}

bool CViewSample::IsOPL() const
{
    const Sample *sample = CurrentSampleOrNull();
    return sample && (sample->m_Flags & SampleFlag::OPL);
}

// 0 covers the cases with nothing to show: no song, a number past the count, or a slot without
// data. Callers test for 0 instead of checking these one by one, and a length stored in a slot
// that has no data counts as 0 too.
std::uint32_t CViewSample::SampleLength() const
{
    const CSoundFile *song = SoundFile();
    if (!song || m_nSample > song->GetNumSamples())
        return 0;
    const Sample &sample = song->m_Samples[m_nSample];
    return sample.HasData() ? sample.m_Length : 0;
}

// A snapshot by value, so that SetZoom can hold the state before a change beside the one after it.
// Zoom, position, width and length are read anew on each call, so there is no stored copy to
// refresh when one of them changes.
Geometry CViewSample::Geometry() const
{
    return {m_nZoom, m_nScrollPosX, viewport()->width(), SampleLength()};
}

int CViewSample::SampleToScreen(std::uint32_t frame) const
{
    return Geometry().SampleToScreen(frame);
}

std::uint32_t CViewSample::ScreenToSample(int x) const
{
    return Geometry().ScreenToSample(x);
}

// ---- zoom and scrolling

void CViewSample::ApplyScrollRange()
{
    const auto g = Geometry();
    QScrollBar *bar = horizontalScrollBar();
    const int width = viewport()->width();
    int line = width / 16 + 1;
    // The page is what the view shows, so that the bar's handle is as long as the visible part of the sample.
    int page = std::max(width, 1);
    // Below zero the bar counts frames, so the steps worked out in pixels are divided by the
    // pixels per frame. At zoom -3 (4 pixels per frame) and a width of 800, the line of 51 becomes
    // 12 and the page of 800 becomes 200. The lower limit of 1 keeps the bar's arrows working in a
    // very narrow view.
    if (m_nZoom < 0)
    {
        line = std::max(line >> (-m_nZoom - 1), 1);
        page = std::max(page >> (-m_nZoom - 1), 1);
    }
    // Not blocked: the scroll area shows and hides the bar on the range's change, and a position the new range
    // cuts back reaches the view as a scroll.
    bar->setRange(0, std::max(g.ScrollLimit(), 0));
    bar->setSingleStep(line);
    bar->setPageStep(page);
    // The bar cuts its value back to the new range, so the position is read from it and not kept
    // from before.
    m_nScrollPosX = bar->value();
}

void CViewSample::SetZoom(int zoom, std::int64_t centreFrame)
{
    // Taken before m_nZoom changes, since ScrollForZoom compares the two states. Many callers pass
    // the zoom already in force; for them just the scroll range is brought up to date, which is
    // what a new length or width needs. A centre of -1 keeps the first visible frame's share of
    // the sample.
    const auto oldGeometry = Geometry();
    const int oldZoom = m_nZoom;
    m_nZoom = zoom;
    ApplyScrollRange();
    if (zoom == oldZoom)
        return;
    const int position = ScrollForZoom(oldGeometry, Geometry(), centreFrame);
    QScrollBar *bar = horizontalScrollBar();
    // With its signals blocked the bar does not reach scrollContentsBy, so the position is copied
    // by hand below and the redraw is left to the caller.
    const QSignalBlocker block(bar);
    bar->setValue(position);
    m_nScrollPosX = bar->value();
}

void CViewSample::ZoomStep(int direction, QPoint point)
{
    const auto step = SampleViewMath::ZoomStep(m_nZoom, direction, SampleLength(), viewport()->width());
    if (!step)
        return;
    // A point outside the viewport has no frame under it. The toolbar and the keys pass (-1, -1)
    // for this reason and get -1, which keeps the view's place; the wheel and a pinch zoom around
    // the frame under the pointer.
    const std::int64_t centre = viewport()->rect().contains(point) ? std::int64_t(ScreenToSample(point.x())) : -1;
    if (*step != m_nZoom && *step <= MaxZoom)
    {
        SetZoom(*step, centre);
        Invalidate();
    }
    // The pane hears of the step even when the view did not take it over. The view has set its own
    // zoom by now, so a message 23 that brings the same zoom back finds nothing to change in
    // OnModViewMsg.
    if (m_hWndCtrl)
        SendCtrlMessage(33, MsgParam(*step));
}

void CViewSample::ZoomToSelection()
{
    int z = 0;
    const int width = viewport()->width();
    if (m_dwEndSel > m_dwBeginSel && width > 0)
    {
        // ZoomForFrames can return magnified zooms, and these are moved one step out to leave some
        // room around the selection: -4 becomes -3, -2 becomes -1 and then 1 (one frame per
        // pixel), and -8 becomes -7 and is held at -6. A result above MaxZoom falls back to 0, the
        // automatic zoom.
        z = ZoomForFrames(m_dwEndSel - m_dwBeginSel, width);
        if (z < 0)
        {
            z++;
            if (z >= -1)
                z = 1;
            else if (z < MinZoom)
                z = MinZoom;
        }
        else if (z > MaxZoom)
            z = 0;
    }
    if (m_hWndCtrl)
        SendCtrlMessage(33, MsgParam(z));
    // The automatic zoom is just passed on to the pane above. Any other zoom is set here as well,
    // centred on the middle of the selection: 1000 to 3000 is shown around frame 2000.
    if (z != 0 && z != m_nZoom && z <= MaxZoom)
    {
        SetZoom(z, m_dwBeginSel + (m_dwEndSel - m_dwBeginSel) / 2);
        Invalidate();
    }
}

void CViewSample::ScrollToFrame(std::uint32_t frame)
{
    if (m_nZoom == 0)
    {
        // Auto zoom shows everything: the point is shown at 1:1, and the pane's zoom box says so.
        if (m_hWndCtrl)
            SendCtrlMessage(33, 1);
        // The message above can already have brought the zoom to 1 by way of OnModViewMsg, so
        // m_nZoom is looked at again before the view sets it.
        if (m_nZoom != 1)
        {
            SetZoom(1, frame);
            Invalidate();
        }
        return;
    }
    // The bar counts pixels above zoom 1 and frames below zero, and the half width has to be in
    // the same unit. With 800 pixels, frame 8000 at zoom 3 is pixel 2000, less 400 is 1600. At
    // zoom -3 the half width is 100 frames, so the position is 7900.
    int half = viewport()->width() / 2;
    std::int64_t position = frame;
    if (m_nZoom > 1)
        position = std::int64_t(frame >> (m_nZoom - 1));
    else if (m_nZoom < -1)
        half >>= (-m_nZoom - 1);
    position -= half;
    const int limit = std::max(Geometry().ScrollLimit(), 0);
    QScrollBar *bar = horizontalScrollBar();
    {
        const QSignalBlocker block(bar);
        bar->setValue(int(std::clamp<std::int64_t>(position, 0, limit)));
    }
    m_nScrollPosX = bar->value();
    Invalidate();
}

void CViewSample::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    // The two distances are ignored: the position is taken from the bar itself and the picture
    // drawn anew, since new columns have to be worked out for the new place.
    m_nScrollPosX = horizontalScrollBar()->value();
    Invalidate();
}

void CViewSample::resizeEvent(QResizeEvent *event)
{
    CModScrollView::resizeEvent(event);
    // Dropping the image makes the next paintEvent render one of the new size. The toolbar lies
    // outside the viewport, in the top margin, and that margin has to be set again because its
    // height follows the screen's resolution.
    m_Image = QImage();
    const int strip = ViewsHost::ScaleFrom96(ToolbarHeight, ViewsHost::DpiX(this));
    setViewportMargins(0, strip, 0, 0);
    m_ToolBar->setGeometry(0, 0, width(), strip);
    if (m_OPLPanel && m_OPLPanel->isVisible())
        UpdateOPLEditor();
    // The zoom stays the same, so this call just fits the scroll range to the new width.
    SetZoom(m_nZoom, -1);
}

// ---- sample changes and hints

void CViewSample::SetCurrentSample(SAMPLEINDEX sample)
{
    CSoundFile *song = SoundFile();
    if (sample == 0 || !song || sample > song->GetNumSamples())
        return;
    // The document is told before the early return below, so a view that gets the focus asks for
    // the playback positions of its own sample again, even when its sample number has not changed.
    // focusInEvent relies on this.
    if (CModDoc *doc = m_Document->GetModDoc())
    {
        doc->SetNotificationType(PlaybackNotification::Sample);
        doc->SetNotificationItem(sample);
    }
    // m_SampleShown lets the first call through even when the number equals the one the view
    // started with; otherwise the set-up below would be left out for it.
    if (sample == m_nSample && m_SampleShown)
        return;
    m_SampleShown = true;
    // Draw mode, a marker being dragged, the selection and the playback positions all refer to
    // frames of the sample shown before. They are cleared before the new one is drawn, so that no
    // edit or mark lands at an old frame of the new sample.
    m_dwStatus &= ~StatusDrawMode;
    m_DraggedMarker = -1;
    m_dwBeginSel = m_dwEndSel = 0;
    m_nSample = sample;
    m_dwNotifyPos.fill(NotPlaying);
    m_MarksDrawn = false;
    InvalidateCache();
    UpdateOPLEditor();
    SetZoom(m_nZoom, -1);
    UpdateToolbarButtons();
    Invalidate();
}

void CViewSample::OnInitialUpdate()
{
    CModScrollView::OnInitialUpdate();
    m_dwStatus &= ~StatusDrawMode;
    m_dwBeginSel = m_dwEndSel = 0;
    UpdateOPLEditor();
    SetZoom(m_nZoom, -1);
    UpdateToolbarButtons();
}

void CViewSample::focusInEvent(QFocusEvent *event)
{
    CModScrollView::focusInEvent(event);
    SetCurrentSample(m_nSample);
}

void CViewSample::UpdateView(UpdateHint hint, const void *hintSource)
{
    // SetModified without broadcast names this view as the source, and the view has already
    // updated itself by then. With broadcast it passes null, and the view handles its own hint
    // here like any other view.
    if (hintSource == this)
        return;
    const UpdateHint h = hint.ReadAs(UpdateHint::Category::Samples);
    const std::uint32_t type = h.Type();
    // Item 0 speaks for all samples; any other number must be the one shown. The song type and
    // option hints in the next condition count whatever the item, because they can change how
    // every sample is drawn.
    const bool forThis = h.GetCategory() == UpdateHint::Category::Samples && (h.Item() == 0 || h.Item() == m_nSample);
    if ((type & (UpdateHint::ModType | UpdateHint::Options)) || ((type & UpdateHint::SampleData) && forThis))
    {
        InvalidateCache();
        UpdateOPLEditor();
        SetZoom(m_nZoom, -1);
        UpdateToolbarButtons();
        Invalidate();
        RefreshCursorPane();
    }
    if ((type & UpdateHint::SampleInfo) && forThis)
    {
        // The sample may have been removed elsewhere. Draw mode must not outlive its data, and the
        // toolbar button has to show that it is off.
        if (SampleLength() == 0)
        {
            m_dwStatus &= ~StatusDrawMode;
            UpdateToolbarButtons();
        }
        Invalidate();
    }
}

void CViewSample::UpdateOPLEditor()
{
    Sample *sample = EditableSample();
    if (!sample || !(sample->m_Flags & SampleFlag::OPL))
    {
        if (m_OPLPanel)
            m_OPLPanel->hide();
        return;
    }
    // The panel is made when an OPL sample is first shown and kept for later ones; for other
    // samples it is just hidden.
    if (!m_OPLPanel)
        m_OPLPanel = new OPLInstrDlg(*this, *SoundFile());
    // In Qt a change of parent hides the widget, so show() has to come after it. The panel covers
    // the whole viewport but does not shrink below the minimum size it asks for.
    m_OPLPanel->setParent(viewport());
    m_OPLPanel->ShowPatch(*sample);
    const QSize minimum = m_OPLPanel->MinimumSize();
    m_OPLPanel->setGeometry(0, 0, std::max(minimum.width(), viewport()->width()),
                            std::max(minimum.height(), viewport()->height()));
    m_OPLPanel->show();
}

CCtrlSamples *CViewSample::Pane() const
{
    // The pane host above holds the sample pane while this page is shown.
    auto *pane = dynamic_cast<CCtrlSamples *>(m_hWndCtrl.data());
    if (auto *host = dynamic_cast<CModControlView *>(m_hWndCtrl.data()); host && !pane)
        pane = dynamic_cast<CCtrlSamples *>(host->GetCurrentControlDlg());
    return pane;
}

void CViewSample::HookPane()
{
    CCtrlSamples *pane = Pane();
    if (!pane)
        return;
    // The pane keeps these two functions and may outlast the view. The QPointer turns null when
    // the view is destroyed: the source then reports an empty selection and the sink does nothing.
    QPointer<CViewSample> self(this);
    pane->m_SelectionSource = [self]() -> SampleSelection
    {
        if (!self)
            return {};
        return {self->m_dwBeginSel, self->m_dwEndSel, self->m_dwBeginSel < self->m_dwEndSel};
    };
    // A selection that is not valid is passed on with its start twice, which SetCurSel turns into
    // an empty one at that frame.
    pane->m_SelectionSink = [self](const SampleSelection &selection)
    {
        if (self)
            self->SetCurSel(selection.start, selection.valid ? selection.end : selection.start);
    };
}

MsgParam CViewSample::OnModViewMsg(std::uint32_t code, MsgParam param)
{
    switch (code)
    {
    case 1:
        CModScrollView::OnModViewMsg(code, param);
        HookPane();
        return 0;
    case 4:
        // Four words in a fixed order: scroll position, selection start, selection end, sample
        // number. Message 5 reads them back in the same order and takes them just when the sample
        // number is still the one shown.
        if (auto *state = reinterpret_cast<std::uint32_t *>(param))
        {
            state[0] = std::uint32_t(m_nScrollPosX);
            state[1] = m_dwBeginSel;
            state[2] = m_dwEndSel;
            state[3] = m_nSample;
        }
        return 0;
    case 5:
        if (const auto *state = reinterpret_cast<const std::uint32_t *>(param); state && state[3] == m_nSample)
        {
            m_dwBeginSel = std::min(state[1], state[2]);
            m_dwEndSel = std::max(state[1], state[2]);
            // The scroll range has to be up to date before the position is set, or the bar would
            // cut the restored value to an old range.
            SetZoom(m_nZoom, -1);
            const QSignalBlocker block(horizontalScrollBar());
            horizontalScrollBar()->setValue(int(state[0]));
            m_nScrollPosX = horizontalScrollBar()->value();
            Invalidate();
        }
        return 0;
    case 23:
    {
        // The zoom is signed: the "2:1" .. "32:1" items come as negative values in the high half.
        const int zoom = std::int16_t(std::uint32_t(param) >> 16);
        // The zoom sits in the high half and the sample in the low half. 0x000A0003 is zoom 10 and
        // sample 3; 0xFFFE0003 is zoom -2, and being negative as a whole it passes the limit.
        // 0x000B0003 asks for zoom 11 and leaves the zoom as it is, though the sample is still
        // taken below.
        if (zoom != m_nZoom && std::int32_t(std::uint32_t(param)) < 0xB0000)
        {
            SetZoom(zoom, -1);
            Invalidate();
        }
        // The pane can be a different one by now, so the two selection functions are handed over
        // again each time.
        HookPane();
        SetCurrentSample(SAMPLEINDEX(param & 0xFFFF));
        return 0;
    }
    case 24:
        InvalidateCache();
        SetModified(std::uint32_t(param) ? std::uint32_t(param) : UpdateHint::SampleData, false, true);
        // Voices already sounding the patch take the change at once.
        if (CSoundFile *song = SoundFile(); song && song->m_OPL && IsOPL())
        {
            const Sample *sample = CurrentSampleOrNull();
            const OPLPatch patch = sample->GetOPLPatch();
            AudioCriticalSection lock;
            // The lock spans the whole search, so that no channel changes its sample between the
            // comparison and the new patch. Channels that stand at position 0 are passed over.
            for (std::size_t i = 0; i < song->m_PlayState.channels.size(); i++)
            {
                const auto &voice = song->m_PlayState.channels[i];
                if (voice.sample == sample && voice.position != 0)
                    song->m_OPL->AssignVoice(std::uint16_t(i), patch);
            }
        }
        Invalidate();
        return 0;
    case 25:
        // The undo step has to be taken while the old patch is still in the sample, so this
        // message belongs before the change that message 24 reports.
        PrepareUndo(int(SampleUndoType::None), "Edit OPL Patch");
        return 0;
    default:
        return CModScrollView::OnModViewMsg(code, param);
    }
}

void CViewSample::SetModified(std::uint32_t hint, bool broadcast, bool markSample)
{
    CModDoc *doc = m_Document ? m_Document->GetModDoc() : nullptr;
    if (Sample *sample = EditableSample(); sample && markSample)
    {
        // The first change to a sample kept in an external file adds the names hint as well. The
        // test needs the old flags, so it must come before Modified is set below.
        if ((sample->m_Flags & SampleFlag::External) && !(sample->m_Flags & SampleFlag::Modified))
            hint |= UpdateHint::SampleNames;
        // The flags word is the player's too.
        AudioCriticalSection lock;
        sample->m_Flags |= SampleFlag::Modified;
    }
    if (hint & UpdateHint::SampleData)
    {
        InvalidateCache();
        RefreshCursorPane();
    }
    if (!doc)
        return;
    doc->SetModified();
    // The hint is packed into one word: the sample number in the item bits, the lowest ten bits
    // for what has changed, and the category. Bits of `hint` above those ten are masked off so
    // that they cannot run into the item.
    const UpdateHint h((std::uint32_t(m_nSample) << UpdateHint::ItemShift) | (hint & 0x3FF) |
                       (std::uint32_t(UpdateHint::Category::Samples) << UpdateHint::CategoryShift));
    // Without broadcast this view is passed as both sender and source, and UpdateView drops the
    // hint. Callers that use it, such as DrawAt, must therefore ask for their own redraw.
    doc->UpdateAllViews(broadcast ? nullptr : this, h, broadcast ? nullptr : this);
}

void CViewSample::RefreshCursorPane()
{
    // The status names the frame under the pointer in the sample as it is now, never one past a new end.
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->underMouse() && viewport()->rect().contains(at) && SampleLength() > 0)
        WritePane(43144, "Cursor: " + GroupedNumber(ScreenToSample(at.x())).toStdString());
    else
        WritePane(43144, {});
}

void CViewSample::UpdateToolbarButtons()
{
    for (QAction *action : m_ToolBar->actions())
    {
        const std::uint32_t command = action->data().toUInt();
        if (command == cmdZoomIn || command == cmdZoomOut || command == cmdSampleGrid)
            action->setEnabled(!IsOPL());
        else if (command == cmdToggleDraw)
        {
            const CSoundFile *song = SoundFile();
            action->setEnabled(song && m_nSample <= song->GetNumSamples() && !IsOPL());
            action->setChecked(IsDrawMode());
        }
    }
}

// ---- playback marks

MsgParam CViewSample::OnPlaybackNotify(const PlaybackNotification *notification)
{
    if (!notification)
        return 0;
    if (notification->type & PlaybackNotification::Stop)
    {
        const bool any = std::any_of(m_dwNotifyPos.begin(), m_dwNotifyPos.end(),
                                     [](std::uint32_t p) { return p != NotPlaying; });
        if (any)
        {
            // The marks are taken out while m_dwNotifyPos still holds their positions. After the
            // fill there would be no record of which columns to restore.
            InvertPositionMarks();
            m_dwNotifyPos.fill(NotPlaying);
            Invalidate();
        }
        return 0;
    }
    // Positions of another sample mean nothing here, and an OPL sample has no waveform to mark.
    if (!(notification->type & PlaybackNotification::Sample) || notification->item != m_nSample || IsOPL())
        return 0;
    std::array<std::uint32_t, 256> positions;
    for (std::size_t i = 0; i < positions.size(); i++)
        positions[i] = std::uint32_t(notification->pos[i]);
    // Unchanged positions end the work here; otherwise each notification would take the marks out
    // and put the same ones back.
    if (positions == m_dwNotifyPos)
        return 0;
    // Marks are inverted in the retained picture: drawing the old ones again takes them away, and the waveform is
    // never redrawn for them.
    InvertPositionMarks();
    m_dwNotifyPos = positions;
    InvertPositionMarks();
    viewport()->update();
    return 0;
}

void CViewSample::InvertPositionMarks()
{
    // Inverting a column twice restores it, so the same call draws and removes marks. That holds
    // as long as positions, zoom and scroll position are those the marks were drawn with. After a
    // change of zoom or scroll position the picture is rendered from scratch and the marks are put
    // into the fresh one.
    if (m_Image.isNull())
        return;
    const Sample *sample = CurrentSampleOrNull();
    if (!sample || !sample->HasData() || (sample->m_Flags & SampleFlag::OPL))
        return;
    const int right = m_Image.width();
    const int bottom = m_Image.height();
    const auto g = Geometry();
    // Straight on the pixels: a painter with an XOR raster operation costs far more than the few columns need.
    auto *bits = reinterpret_cast<QRgb *>(m_Image.bits());
    const qsizetype stride = m_Image.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (std::uint32_t position : m_dwNotifyPos)
    {
        if (position == NotPlaying)
            continue;
        const int x = g.SampleToScreen(position);
        // A mark is two pixels wide, at x and x + 1. At x = -1 its right half still shows in
        // column 0, while a mark whose right half would fall outside the image is left out whole.
        if (x + 1 < 0 || x + 1 >= right)
            continue;
        for (int y = 0; y < bottom; y++)
        {
            QRgb *row = bits + y * stride;
            if (x >= 0)
                row[x] ^= 0x00FFFFFFu;
            // The mask leaves the top byte alone and flips the three colour bytes, so the mark
            // stands out on any background: 0xFF000000 becomes 0xFFFFFFFF and back.
            row[x + 1] ^= 0x00FFFFFFu;
        }
    }
}

// ---- drawing

void CViewSample::paintEvent(QPaintEvent * /*event*/)
{
    // Most paints just copy the retained picture. It is rendered anew when it is missing, when its
    // size no longer fits or when a change has asked for it.
    if (m_Image.isNull() || m_Image.size() != viewport()->size() || m_NeedsRender)
        RenderNow();
    QPainter painter(viewport());
    painter.drawImage(0, 0, m_Image);
}

void CViewSample::RenderNow()
{
    m_NeedsRender = false;
    const QSize size = viewport()->size();
    if (m_Image.size() != size)
        m_Image = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    const Sample *sample = CurrentSampleOrNull();
    const QColor background = SchemeColor(ColorBackground);
    m_Image.fill(background);
    // With no waveform to draw the picture stays plain background. InvertPositionMarks also
    // returns early for an OPL sample, so no mark is put in later either.
    if (!sample || (sample->m_Flags & SampleFlag::OPL) || size.isEmpty())
        return;
    QPainter painter(&m_Image);
    const int right = size.width(), bottom = size.height();
    const int mid = bottom / 2, half = bottom / 2;
    const auto g = Geometry();
    const std::uint32_t firstFrame = g.FirstVisibleFrame();

    // A selection that begins left of the view is painted from column 0, and one that ends before
    // the first visible frame is left out. The right side is extended by one pixel to take in the
    // column of the end frame and then cut to the view's width.
    if (m_dwBeginSel < m_dwEndSel && m_dwEndSel > firstFrame)
    {
        int x1 = 0;
        if (m_dwBeginSel > firstFrame)
            x1 = std::min(g.SampleToScreen(m_dwBeginSel), right);
        const int x2 = std::min(g.SampleToScreen(m_dwEndSel) + 1, right);
        const int from = std::max(x1, 0);
        if (x2 > from)
            painter.fillRect(QRect(from, 0, x2 - from, bottom), SchemeColor(ColorSelection));
    }

    QPen shadow(ShadowColor());
    shadow.setWidth(0);
    painter.setPen(shadow);
    // Stereo splits the height into two bands. At a height of 400, mid and half are both 200, so
    // the zero lines lie at 100 and 300; a mono sample has one at 200. DrawWaveform uses the same
    // numbers, so a change here must be made there too.
    const bool stereo = (sample->m_Flags & SampleFlag::Stereo) != 0;
    if (stereo)
    {
        painter.drawLine(0, mid - half / 2, right, mid - half / 2);
        painter.drawLine(0, mid + half / 2, right, mid + half / 2);
    }
    else
        painter.drawLine(0, mid, right, mid);

    const std::uint32_t length = g.length;
    if (sample->HasData() && length > 1 && half != 0 && right > 1)
    {
        auto marker = [&](std::uint32_t frame)
        {
            const int x = g.SampleToScreen(frame);
            if (x >= 0 && x < right)
                painter.drawLine(x, 0, x, bottom);
        };
        // During a drag this holds the marker at the pointer's frame and not the sample's own
        // point, so the line follows the mouse although the sample is not changed yet.
        const LoopMarkers markers = ShownMarkers();
        if (markers.LoopShown(firstFrame))
        {
            marker(markers.points[0]);
            marker(markers.points[1]);
        }
        if (markers.SustainShown(firstFrame))
        {
            QPen dotted(ShadowColor(), 0, Qt::DotLine);
            painter.setPen(dotted);
            marker(markers.points[2]);
            marker(markers.points[3]);
            // The solid pen is put back after the dotted sustain lines.
            painter.setPen(shadow);
        }
        DrawWaveform(painter, *sample, mid, half);
    }

    // A grid with as many steps as the sample has frames, or more, would put a line on every frame
    // and is not drawn.
    if (m_nGridSegments != 0 && m_nGridSegments < length && length != 0)
    {
        painter.setPen(QPen(ShadowColor(), 0, Qt::DotLine));
        for (std::uint32_t frame : GridFrames(g.ScreenToSample(0), g.ScreenToSample(right), m_nGridSegments, length))
        {
            const int x = g.SampleToScreen(frame);
            painter.drawLine(x, 0, x, bottom);
        }
    }
    // The marks are written straight into the image's memory, so the painter has to be finished
    // with it first.
    painter.end();
    InvertPositionMarks();
}

void CViewSample::DrawWaveform(QPainter &painter, const Sample &sample, int mid, int half)
{
    const auto g = Geometry();
    const int width = g.clientWidth;
    const std::uint32_t first = g.FirstVisibleFrame();
    if (first >= g.length)
        return;
    painter.setPen(QPen(SchemeColor(ColorSampleData), 0));
    // Every frame gets its own point when a frame has at least a pixel to itself: at zoom 1, below
    // zero, or at the automatic zoom when the sample fits. 500 frames in 800 pixels are drawn as a
    // line, 50000 as one vertical span per column.
    const bool perFrame = m_nZoom == 1 || m_nZoom < 0 || (m_nZoom == 0 && g.length <= std::uint32_t(width));
    const bool stereo = sample.ChannelCount() == 2;
    for (unsigned ch = 0; ch < sample.ChannelCount(); ch++)
    {
        // With mid and half both 200, the left channel is centred at 100 and the right one at 300,
        // each with a height of 200 and so a swing of 100 pixels. Mono is centred at 200 and
        // swings over the full half of the view.
        const int y = stereo ? (ch == 0 ? mid - half / 2 : mid + half / 2) : mid;
        const int height = stereo ? half : 2 * half;
        if (perFrame)
            DrawFrames(painter, sample, ch, y, height, first, g.length - first, width);
        else
            DrawColumns(painter, ch, y, height, m_nZoom > 0 ? first : 0, m_nZoom > 0 ? g.length - first : g.length,
                        width);
    }
}

void CViewSample::DrawFrames(QPainter &painter, const Sample &sample, unsigned channel, int y, int height,
                             std::uint32_t first, std::uint32_t count, int width)
{
    const bool sixteen = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
    const unsigned channels = sample.ChannelCount();
    const int a = height / 2;
    // The frame before the first and the one past the end lie in the buffer's padding.
    auto value = [&](std::int64_t frame) -> int
    {
        const std::int64_t index = frame * channels + channel;
        return sixteen ? sample.GetSample16()[index] : sample.GetSample8()[index];
    };
    std::vector<QPoint> points;
    std::uint32_t n;
    // Horizontal place of the i-th visible frame. At the automatic zoom the frames are spread
    // evenly: frame 250 of 500 in 800 pixels lands at 400. The product is taken in 64 bits, since
    // width times frame can pass 32 bits.
    auto xAt = [&](std::uint32_t i) -> int
    {
        if (m_nZoom == 1)
            return int(i);
        if (m_nZoom < 0)
            return int(i) << (-m_nZoom - 1);
        return int(std::uint64_t(i) * std::uint32_t(width) / count);
    };
    if (m_nZoom == 1)
        n = std::min<std::uint32_t>(std::uint32_t(width), count);
    else if (m_nZoom < 0)
    {
        const int shift = -m_nZoom - 1;
        // Rounded up so that a frame only partly in view is drawn too: at 4 pixels per frame, 801
        // pixels need (801 + 3) / 4 = 201 frames.
        n = std::min<std::uint32_t>(std::uint32_t((width + (1 << shift) - 1) >> shift), count);
    }
    else
        n = count;
    points.reserve(n + 2);
    // The line starts one pixel left of the view with the frame before the first, and the loop
    // below runs one frame past the last. The curve thus enters and leaves at the edges instead of
    // stopping short. Together these are the n + 2 points reserved.
    points.emplace_back(-1, ValueToY(value(std::int64_t(first) - 1), y, a, sixteen));
    for (std::uint32_t i = 0; i <= n; i++)
        points.emplace_back(xAt(i), ValueToY(value(std::int64_t(first) + i), y, a, sixteen));
    painter.drawPolyline(points.data(), int(points.size()));
}

void CViewSample::DrawColumns(QPainter &painter, unsigned channel, int y, int height, std::uint32_t first,
                              std::uint32_t count, int width)
{
    if (count == 0)
        return;
    const Sample *sample = CurrentSampleOrNull();
    // A new buffer or length is noticed here. Data changed inside the same buffer is not, since
    // pointer and length stay equal; such an edit has to call InvalidateCache, which SetModified
    // does for the data hint.
    if (!m_CacheValid || m_Cache.Data() != sample->GetData() || m_Cache.Length() != sample->m_Length)
    {
        m_Cache.Build(sample->GetData(), sample->m_Length, sample->ChannelCount(),
                      (sample->m_Flags & SampleFlag::SixteenBit) != 0);
        m_CacheValid = true;
        m_CacheBuilds++;
        // The columns were computed from the old data, so their key is emptied along with it and
        // cannot match by chance of equal zoom and position.
        m_ColumnKey = {};
    }
    // The key holds what the columns depend on besides the data. For stereo the first channel's
    // call fills the columns of both, and the second call finds an equal key and reuses them. A
    // redraw for a new selection or a moved marker reuses them as well.
    const ColumnKey key{m_nZoom, m_nScrollPosX, width, first, count};
    if (!(key == m_ColumnKey))
    {
        for (unsigned ch = 0; ch < m_Cache.Channels(); ch++)
            m_Cache.Columns(ch, m_nZoom, first, count, width, m_Columns[ch]);
        m_ColumnKey = key;
    }
    const bool sixteen = m_Cache.SixteenBit();
    const int a = height / 2;
    const auto &columns = m_Columns[std::min(channel, m_Cache.Channels() - 1)];
    // Neighbouring columns are joined where they do not overlap, so steep edges stay continuous.
    const std::int64_t before = std::int64_t(first) * m_Cache.Channels() + channel - m_Cache.Channels();
    const int startValue = sixteen ? sample->GetSample16()[before] : sample->GetSample8()[before];
    int prevTop = ValueToY(startValue, y, a, sixteen), prevBottom = prevTop;
    // Columns are vertical spans written straight into the picture; a join from (x-1, from) to (x, to) covers the
    // first half of its rise in the left column and the second half in the right one, as a line would.
    painter.end();
    const QRgb colour = SchemeColor(ColorSampleData).rgb();
    auto *bits = reinterpret_cast<QRgb *>(m_Image.bits());
    const qsizetype stride = m_Image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const int imageWidth = m_Image.width(), imageHeight = m_Image.height();
    auto span = [&](int x, int y0, int y1)
    {
        if (x < 0 || x >= imageWidth)
            return;
        if (y0 > y1)
            std::swap(y0, y1);
        // The columns are cut to the image before the loop, because these writes bypass the
        // painter's clipping and would otherwise leave the image's memory.
        y0 = std::max(y0, 0);
        y1 = std::min(y1, imageHeight - 1);
        for (int yy = y0; yy <= y1; yy++)
            bits[yy * stride + x] = colour;
    };
    auto join = [&](int x, int from, int to)
    {
        // A join from 10 to 21 has its middle at 15: the left column is filled from 10 to 15 and
        // the right one from 15 to 21. span puts its ends in order, so rising and falling joins
        // work alike.
        const int middle = (from + to) / 2;
        span(x - 1, from, middle);
        span(x, middle, to);
    };
    for (std::size_t i = 0; i < columns.size(); i++)
    {
        const int x = int(i);
        const int bottom = ValueToY(columns[i].min, y, a, sixteen);
        const int top = ValueToY(columns[i].max, y, a, sixteen);
        if (bottom > prevTop)
            join(x, prevTop - 1, bottom);
        if (top < prevBottom)
            join(x, prevBottom, top);
        // Starting a pixel above the top keeps silence visible: where minimum and maximum fall on
        // the same y, the column is still two pixels high.
        span(x, top - 1, bottom);
        prevTop = top;
        prevBottom = bottom;
    }
    // The caller goes on with this painter, so it is opened again on the image. Its pen is back to
    // the default by then, which is why the grid drawing in RenderNow sets its own.
    painter.begin(&m_Image);
}

// ---- selection and mouse

void CViewSample::SetCurSel(std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t length = SampleLength();
    // Both ends snap to the grid before they are put in order, so the drag may run either way.
    // With 4 segments over 1000 frames, a drag from 740 back to 240 selects 250 to 750.
    a = SnapToGrid(a, m_nGridSegments, length);
    b = SnapToGrid(b, m_nGridSegments, length);
    const std::uint32_t lo = std::min(a, b), hi = std::max(a, b);
    // Mouse moves call this all the time; an unchanged range costs neither a redraw nor a new
    // status text.
    if (lo == m_dwBeginSel && hi == m_dwEndSel)
        return;
    m_dwBeginSel = lo;
    m_dwEndSel = hi;
    Invalidate();
    WritePane(43145, SelectionText());
}

void CViewSample::SetGridSegments(std::uint32_t segments)
{
    m_nGridSegments = segments;
    Invalidate();
}

void CViewSample::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
    {
        CModScrollView::mousePressEvent(event);
        return;
    }
    const std::uint32_t length = SampleLength();
    // A second press during a drag is ignored, and so is a press on an empty slot, which has no
    // frame to select.
    if ((m_dwStatus & StatusCaptured) || !m_Document || length == 0)
        return;
    m_dwStatus |= StatusCaptured;
    setFocus(Qt::MouseFocusReason);
    const int x = event->position().toPoint().x();
    // A plain click on a loop marker takes hold of it; Shift and Ctrl keep their selection and preview meanings.
    if (!IsDrawMode() && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
    {
        if (const std::optional<int> marker = MarkerUnder(x))
        {
            m_DraggedMarker = *marker;
            // The drag works on a frame of its own. The sample's loop is left alone until the
            // button is released, so one drag makes one undo step and the player does not hear the
            // places in between.
            m_DraggedFrame = ShownMarkers().points[*marker];
            UpdateMarkerCursor(x);
            return;
        }
    }
    if (!IsDrawMode() && (event->modifiers() & Qt::ShiftModifier))
    {
        // Shift extends from m_dwBeginDrag, the frame of the last plain click, so the anchor stays
        // put while the other end follows each new click.
        m_dwEndDrag = ScreenToSample(x);
        SetCurSel(m_dwBeginDrag, m_dwEndDrag);
        return;
    }
    // A click right of the audio counts as one on the last frame, length - 1, so that draw mode
    // has a frame to write.
    m_dwBeginDrag = std::min(ScreenToSample(x), length - 1);
    m_dwEndDrag = m_dwBeginDrag;
    // Both ends at the clicked frame make an empty selection: a plain click drops the old one, and
    // the drag builds the new one from here.
    if (m_dwBeginSel != m_dwEndSel)
        SetCurSel(m_dwBeginDrag, m_dwBeginDrag);
    if (IsDrawMode())
        DrawAt(event->position().toPoint(), true);
    else if (event->modifiers() & Qt::ControlModifier)
        PlayNote(61, ScreenToSample(x), -1);
}

void CViewSample::PlayNote(std::uint32_t note, std::uint32_t startFrame, int volume)
{
    CModDoc *doc = m_Document ? m_Document->GetModDoc() : nullptr;
    if (!doc)
        return;
    // Numbers from 251 to 255 are commands and not pitches. The note cut key sends 254, which sets
    // the second argument, and the note off key sends 255, which does not. Other numbers outside 1
    // to 120 are dropped by the next test.
    if (note >= 251 && note <= 255)
    {
        doc->NoteOff(0, note == 254);
        return;
    }
    if (note < 1 || note > 120)
        return;
    // While earlier notes count as held, the note-off names this note and its own channel, so that
    // several keys can sound together. Without held notes the general note-off is sent first.
    // NoteKey decides by clearing StatusNotePlaying when a key is released.
    if (m_dwStatus & StatusNotePlaying)
        doc->NoteOff(note, true, 0xFFFF, m_NoteChannels[note - 1]);
    else
        doc->NoteOff(0, true);
    const std::uint32_t length = SampleLength();
    const std::uint32_t selected = m_dwEndSel > m_dwBeginSel ? m_dwEndSel - m_dwBeginSel : 0;
    // A selection too small to see is most likely a slip of the mouse, so it does not limit what
    // is played. At zoom 3 it takes 4 << 3 = 32 frames, which are 8 pixels there; below zero it
    // takes 4 frames. Otherwise both ends are passed as 0.
    const bool useRange = m_nZoom >= 0 ? (std::uint64_t(selected) >= (std::uint64_t(4) << m_nZoom) && m_dwBeginSel < length)
                                       : (selected >= 4 && m_dwBeginSel < length);
    NotePlayParams params;
    params.sampleStart = useRange ? m_dwBeginSel : 0;
    params.sampleEnd = useRange ? m_dwEndSel : 0;
    params.startPosition = startFrame;
    params.volume = volume;
    params.sample = m_nSample;
    params.note = std::uint8_t(note);
    // The channel table goes along by address, and NoteKey looks in it later to find the channel
    // of the note it has to stop.
    doc->PlayNote(params, &m_NoteChannels);
    m_dwStatus |= StatusNotePlaying;
    WritePane(43145, PreviewText(note));
}

std::string CViewSample::PreviewText(std::uint32_t note) const
{
    const CSoundFile *song = SoundFile();
    const Sample *sample = CurrentSampleOrNull();
    if (!song || !sample || note < 1 || note > 120)
        return {};
    // XM samples sound their relative tone away from the note played.
    const int transpose = (song->GetType() & MOD_TYPE_XM) ? sample->m_Transpose : 0;
    const auto shown = std::uint32_t(std::clamp(int(note) + transpose, 1, 120));
    const std::uint32_t frequency =
        song->PeriodToFrequency(song->NoteToPeriod(shown, sample->m_Finetune, sample->m_C5Rate), sample->m_C5Rate);
    char hz[32];
    // The frequency comes in sixteenths of a hertz: 7047 is 440 and 7/16, and 7 * 100 / 16 gives
    // 43, shown as 440.43 Hz.
    std::snprintf(hz, sizeof(hz), " (%u.%02u Hz)", unsigned(frequency >> 4), unsigned((frequency & 15) * 100 / 16));
    return QString::fromStdU16String(CSoundFile::FormatNoteName(std::uint8_t(shown))).toStdString() + hz;
}

bool CViewSample::NoteKey(std::uint32_t note, bool down)
{
    if (note < 1 || note > 120)
        return false;
    // Without a document nothing can sound, but the key still belongs to the view, so it is
    // reported as used.
    CModDoc *doc = m_Document ? m_Document->GetModDoc() : nullptr;
    if (!doc)
        return true;
    const AppSettings *settings = ViewsHost::Settings();
    const int behaviour = settings ? settings->m_SampleEditorKeyBehaviour.Get() : NoteOffOnNewNote;
    std::uint16_t &channel = m_NoteChannels[note - 1];
    if (down)
    {
        // Pressed again, a note that still sounds stops instead of starting anew.
        if (behaviour == NoteOffOnKeyAgain && channel != 0xFFFF)
        {
            doc->NoteOff(note, true, 0xFFFF, channel);
            channel = 0xFFFF;
        }
        else
            PlayNote(note, 0, -1);
        return true;
    }
    if (behaviour == NoteOffOnNewNote)
    {
        // Clearing the flag makes the next PlayNote send the general note-off first, so the next
        // key ends this note. Until then the note gets the softer form of note-off, with false as
        // the second argument.
        m_dwStatus &= ~StatusNotePlaying;
        if (channel != 0xFFFF)
            doc->NoteOff(note, false, 0xFFFF, channel);
    }
    else if (behaviour == NoteOffOnKeyRelease)
    {
        if (channel != 0xFFFF)
            doc->NoteOff(note, true, 0xFFFF, channel);
        // The channel is forgotten on release, so a later release of the same key does not stop a
        // channel that may be playing something else by then.
        channel = 0xFFFF;
    }
    return true;
}

MsgParam CViewSample::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    if (msg == ViewMsg::MidiMsg)
        return OnMidiMsg(std::uint32_t(wParam));
    return CModScrollView::OnPrivateMessage(msg, wParam, lParam);
}

bool CViewSample::MidiControllerKeyCommand(std::uint8_t controller)
{
    InputHandler *handler = InputHandler::Instance();
    if (!handler)
        return false;
    struct Receiver final : IKeyCommandReceiver
    {
        // A small adapter that lets the key handler send its commands to this view. It turns the
        // view's -1 for an unknown command into the handler's own -1 and any other answer into 1.
        // It lives on the stack, for the duration of this call.
        explicit Receiver(CViewSample &view) : m_View(view) {}
        int OnKeyCommand(CommandID cmd, KeyCombo kc) override
        {
            return m_View.OnKeyCommand(std::uint32_t(cmd), kc.AsUint32()) != MsgParam(-1) ? 1 : -1;
        }
        CViewSample &m_View;
    } receiver(*this);
    // Bindings for the sample view are tried first and the global ones after them, so a controller
    // bound in both places does what this view wants.
    const auto commands = handler->Lookup(KeyCombo(kCtxViewSamples, ModMidi, controller, kKeyEventDown));
    if (handler->SendCommands(&receiver, commands) != kcNull)
        return true;
    return handler->HandleMidiController(kCtxGlobal, controller) != kcNull;
}

MsgParam CViewSample::OnMidiMsg(std::uint32_t message)
{
    CModDoc *doc = m_Document ? m_Document->GetModDoc() : nullptr;
    if (!doc)
        return 0;
    const MidiShortMessage msg(message);
    // A controller bound to a key command is that command; one at 0 is a release and never a key press.
    if (msg.event == MidiShortMessage::Controller && msg.data2 != 0 && MidiControllerKeyCommand(msg.data1))
        return 1;
    const unsigned channel = msg.channel;
    switch (msg.event)
    {
    case MidiShortMessage::NoteOff:
        // One bit per MIDI channel tells whether its pedal is down: channel 3 has the value 8.
        // While it is, a note-off is stored with the channel and nothing is stopped, so the notes
        // ring on.
        if (m_SustainPedal & (1u << channel))
        {
            HoldNoteOff(m_HeldNoteOffs[channel], message);
            return 1;
        }
        break;
    case MidiShortMessage::NoteOn:
        break;
    case MidiShortMessage::Controller:
        if (msg.data1 == 7)
            g_MidiChannelVolume = msg.data2;
        else if (msg.data1 == 64)
        {
            // Controller 64 is the sustain pedal, and values from 64 up mean that it is pressed.
            if (msg.data2 >= 64)
                m_SustainPedal = std::uint16_t(m_SustainPedal | (1u << channel));
            else
            {
                // The bit has to go before the stored note-offs are replayed, or OnMidiMsg would
                // find the pedal still down and store them again.
                m_SustainPedal = std::uint16_t(m_SustainPedal & ~(1u << channel));
                // Taken out first, so that what is replayed cannot land in the list it is read from.
                const std::vector<std::uint32_t> held = std::exchange(m_HeldNoteOffs[channel], {});
                for (const std::uint32_t noteOff : held)
                    OnMidiMsg(noteOff);
            }
        }
        return 1;
    default:
        return 1;
    }
    const std::uint32_t note = std::min<std::uint32_t>(msg.Note(), 120);
    // Both events come this far, and both stop the note: a note-off ends here, and a note-on
    // clears an earlier one of the same pitch before it starts the new one.
    doc->NoteOff(note, true);
    if (msg.event == MidiShortMessage::NoteOn)
    {
        const MidiInputOptions options = MidiInputOptions::Current();
        PlayNote(note, 0, MidiVelocityToVolume(message, g_MidiChannelVolume, options.midiSetup, options.velocityAmp));
    }
    return 1;
}

void CViewSample::DrawAt(QPoint pos, bool first)
{
    Sample *sample = EditableSample();
    CSoundFile *song = SoundFile();
    if (!sample || !sample->HasData())
        return;
    const int bottom = viewport()->height();
    const unsigned channels = sample->ChannelCount();
    // A band below one pixel has no values to draw into.
    if (bottom / int(channels) < 1)
        return;
    const bool sixteen = (sample->m_Flags & SampleFlag::SixteenBit) != 0;
    auto valueFor = [&](int y)
    {
        return sixteen ? DrawValueFromY16(y, 0, bottom, m_drawChannel, channels)
                       : DrawValueFromY8(y, 0, bottom, m_drawChannel, channels);
    };
    // The stroke is drawn into a copy beside the song; the player goes on with the old data until the swap.
    void *data = nullptr;
    // get and set read and write the copy through `data`, which is null until CopyData has
    // succeeded below. Neither may be called before that.
    auto get = [&](std::uint32_t frame) -> int
    {
        const std::size_t i = std::size_t(frame) * channels + m_drawChannel;
        return sixteen ? static_cast<const std::int16_t *>(data)[i] : static_cast<const std::int8_t *>(data)[i];
    };
    auto set = [&](std::uint32_t frame, int v)
    {
        const std::size_t i = std::size_t(frame) * channels + m_drawChannel;
        if (sixteen)
            static_cast<std::int16_t *>(data)[i] = std::int16_t(v);
        else
            static_cast<std::int8_t *>(data)[i] = std::int8_t(v);
    };
    // At the start of a stroke mousePressEvent has already put the clicked frame, held inside the
    // sample, into m_dwEndDrag. Later points come from the mouse and can lie past the end, where
    // they are ignored.
    const std::uint32_t newFrame = first ? m_dwEndDrag : ScreenToSample(pos.x());
    if (newFrame >= sample->m_Length)
        return;
    data = SampleEdit::CopyData(*sample);
    if (!data)
    {
        if (first)
            MessageReport::Error(u"Out of memory.", this);
        return;
    }
    // Taken at the first point alone, so that Undo removes the whole stroke. It comes after the
    // copy, so running out of memory at this point leaves no empty step behind.
    if (first)
        PrepareUndo(int(SampleUndoType::Replace), "Draw Sample");
    if (first)
    {
        m_lastDrawPoint = pos;
        // The band under the first point fixes the channel for the whole stroke, so a stroke that
        // strays into the other band does not jump over. In a stereo view 400 high, y 250 gives
        // 250 * 2 / 400 = 1, the second channel. It must be set before valueFor is used, which
        // reads it.
        m_drawChannel = unsigned(std::clamp(pos.y() * int(channels) / std::max(bottom, 1), 0, int(channels) - 1));
        set(m_dwEndDrag, valueFor(pos.y()));
    }
    else
    {
        const std::uint32_t oldFrame = m_dwEndDrag;
        const int oldValue = get(oldFrame), newValue = valueFor(pos.y());
        if (newFrame != oldFrame)
        {
            // The frames between two mouse points are filled along a straight line, since a quick
            // stroke skips many. From value 0 at frame 100 to 800 at frame 104, frames 101 to 103
            // get 200, 400 and 600. Leftward strokes work alike, because both differences then
            // change sign; signed 64-bit numbers keep them from wrapping.
            const std::int64_t lo = std::min(oldFrame, newFrame), hi = std::max(oldFrame, newFrame);
            for (std::int64_t k = lo + 1; k < hi; k++)
                set(std::uint32_t(k), int(double(k - std::int64_t(oldFrame)) / double(std::int64_t(newFrame) - oldFrame) *
                                             (newValue - oldValue) +
                                         oldValue));
        }
        set(newFrame, newValue);
        m_dwEndDrag = newFrame;
    }
    SampleEdit::SwapData(*sample, data, sample->m_Length, sample->m_Flags, *song);
    SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData, false, true);
    Invalidate();
}

std::string CViewSample::OffsetText(std::uint32_t frame, MODTYPE type, const char *letters)
{
    // The offset command counts in steps of 256 frames, so the lowest byte is dropped. Frame
    // 0x12345 has the high part 1 and the low part 0x23, which gives 23 in the first command and
    // A1 in the second. With a high part below 16 the last reachable frame is 0xFFFFF, or 1048575.
    const std::uint32_t hi = frame >> 16, lo = (frame >> 8) & 0xFF;
    const std::size_t count = letters ? std::strlen(letters) : 0;
    // The letters are looked up by position in the format's table. A table that is missing or too
    // short gives a question mark, and the lengths are tested first so that nothing behind its end
    // is read.
    const char offset = count > 10 ? letters[10] : '?';
    char high = count > 20 ? letters[20] : '?';
    if (high == '?' && count > 28)
        high = letters[28];
    char text[64];
    if (hi == 0)
        std::snprintf(text, sizeof(text), "Offset: %c%02X", offset, unsigned(lo));
    else if (hi < 16 && (type & (MOD_TYPE_IT | MOD_TYPE_XM | MOD_TYPE_S3M | MOD_TYPE_NATIVE)))
        std::snprintf(text, sizeof(text), "Offset: %c%02X, %cA%X", offset, unsigned(lo), high, unsigned(hi));
    else
        return "Beyond offset range";
    return text;
}

void CViewSample::WritePane(std::uint32_t pane, const std::string &text) const
{
    if (m_StatusPane)
        m_StatusPane(pane, text);
    else if (CMainFrame *frame = CMainFrame::GetMainFrame())
        frame->SetInfoPaneText(pane, QString::fromStdString(text).toStdU16String());
}

std::string CViewSample::SelectionText() const
{
    CSoundFile *song = SoundFile();
    const Sample *sample = CurrentSampleOrNull();
    if (!song || !sample || m_dwBeginSel >= m_dwEndSel)
        return {};
    const std::uint32_t frames = m_dwEndSel - m_dwBeginSel;
    std::uint32_t rate = sample->PlaybackRate(song->GetType());
    // A rate of 0 would make the division below fail, so a usual rate takes its place.
    if (rate == 0)
        rate = 8363;
    const double seconds = double(frames) / rate;
    double beats;
    {
        // The play state is the player's while the song plays.
        AudioCriticalSection lock;
        // Here the tempo is in ten-thousandths of a beat per minute, so 600000 is 60 seconds times
        // 10000: 2 seconds at 1200000 are 4 beats.
        if (song->m_TempoMode == TempoMode::Modern)
            beats = seconds * song->m_PlayState.tempo / 600000.0;
        else
        {
            song->UpdateTickLength();
            const auto &state = song->m_PlayState;
            // Otherwise a beat is measured in mixed output frames. With speed 6, 4 rows per beat
            // and 960 frames per tick a beat takes 23040 frames, so one second at a mix rate of
            // 48000 is about 2.08 beats. The sample's own rate turns its frames into time, and a
            // divisor of 0 gives 0 beats.
            const double divisor = double(state.speed) * state.rowsPerBeat * state.framesPerTick * rate;
            beats = divisor > 0 ? double(frames) * song->m_MixerSettings.mixRate / divisor : 0.0;
        }
    }
    char duration[48], beatText[48];
    if (seconds < 1.0)
        std::snprintf(duration, sizeof(duration), "%.3gms", seconds * 1000.0);
    else
        std::snprintf(duration, sizeof(duration), "%.3gs", seconds);
    std::snprintf(beatText, sizeof(beatText), "%.5g", beats);
    return "[" + GroupedNumber(m_dwBeginSel).toStdString() + "-" + GroupedNumber(m_dwEndSel).toStdString() + "] (" +
           GroupedNumber(frames).toStdString() + " sample" + (frames == 1 ? "" : "s") + ", " + duration + ", " +
           beatText + " beats)";
}

void CViewSample::mouseMoveEvent(QMouseEvent *event)
{
    if (m_ToolbarHover)
    {
        // Back over the waveform: the message pane no longer names a button.
        m_ToolbarHover = false;
        if (CMainFrame *frame = CMainFrame::GetMainFrame())
            frame->SetHelpText(QString());
    }
    if (!m_Document)
        return;
    if (const CSoundFile *song = SoundFile())
    {
        const QPoint at = event->position().toPoint();
        if (viewport()->rect().contains(at))
        {
            const std::uint32_t frame = ScreenToSample(at.x());
            WritePane(43144, "Cursor: " + GroupedNumber(frame).toStdString());
            // The second pane shows the selection while there is one, and just without one the
            // offset command for the frame under the pointer. Past the end of the sample it is
            // emptied.
            if (m_dwBeginSel >= m_dwEndSel)
                WritePane(43145, frame < SampleLength()
                                     ? OffsetText(frame, song->GetType(), song->GetModSpecifications().effectLetters)
                                     : std::string());
        }
        else
            WritePane(43144, {});
    }
    // During a drag the cursor stays as it is, or it would flicker whenever the pointer passed
    // another marker.
    if (!(m_dwStatus & StatusCaptured))
        UpdateMarkerCursor(event->position().toPoint().x());
    if (!(m_dwStatus & StatusCaptured) || SampleLength() == 0)
        return;
    QPoint pos = event->position().toPoint();
    int x = pos.x();
    const int right = viewport()->width();
    // Dragging past an edge scrolls the view by the distance passed and then treats the pointer as
    // being at the edge. At x = -20 the bar goes back by 20 and x becomes 0. The automatic zoom
    // shows the whole sample and has nothing to scroll.
    if (m_nZoom != 0)
    {
        QScrollBar *bar = horizontalScrollBar();
        if (x < 0)
        {
            bar->setValue(bar->value() + x);
            x = 0;
        }
        else if (x > right)
        {
            bar->setValue(bar->value() + (x - right));
            x = right;
        }
        // The position must be current before any frame is worked out from x below, so that the
        // selection grows along with the scrolling.
        m_nScrollPosX = bar->value();
    }
    pos.setX(x);
    if (m_DraggedMarker >= 0)
    {
        DragMarkerTo(x);
        return;
    }
    if (IsDrawMode())
    {
        // Shift holds the stroke at the height where it was when Shift was first seen.
        if (event->modifiers() & Qt::ShiftModifier)
        {
            // A negative y means that no height is held yet. The first move with Shift stores it,
            // and a move without Shift clears it again.
            if (m_lastDrawPoint.y() < 0)
                m_lastDrawPoint = pos;
            pos.setY(m_lastDrawPoint.y());
        }
        else
            m_lastDrawPoint = {-1, -1};
        DrawAt(pos, false);
        return;
    }
    const std::uint32_t frame = ScreenToSample(x);
    if (frame != m_dwEndDrag)
    {
        m_dwEndDrag = frame;
        SetCurSel(m_dwBeginDrag, m_dwEndDrag);
    }
}

void CViewSample::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
    {
        m_dwStatus &= ~StatusCaptured;
        m_lastDrawPoint = {-1, -1};
        // The marker's new place is written to the sample at this point. The cursor is looked at
        // afterwards, when the marker no longer counts as dragged.
        if (m_DraggedMarker >= 0)
            EndMarkerDrag(true);
        UpdateMarkerCursor(event->position().toPoint().x());
    }
    else if ((event->button() == Qt::BackButton || event->button() == Qt::ForwardButton) && m_hWndCtrl)
    {
        // The mouse's back and forward buttons step through the samples, as over the pane.
        SendCtrlMessage(event->button() == Qt::BackButton ? 29 : 30);
        event->accept();
        return;
    }
    CModScrollView::mouseReleaseEvent(event);
}

void CViewSample::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !IsDrawMode() && SampleLength() > 0)
        SetCurSel(0, SampleLength());
}

void CViewSample::wheelEvent(QWheelEvent *event)
{
    const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (mods == Qt::ControlModifier)
    {
        const int delta = event->angleDelta().y();
        if (delta != 0 && event->buttons() == Qt::NoButton)
            ZoomStep(delta > 0 ? 1 : -1, event->position().toPoint());
        event->accept();
        return;
    }
    // The view scrolls only sideways, so the wheel's turn moves the horizontal bar, three lines a notch (at the
    // automatic zoom there is nothing to scroll). Shift and Alt are left alone, as Ctrl with a button down.
    if (mods == Qt::NoModifier)
    {
        const QPoint delta = event->angleDelta();
        QScrollBar *bar = horizontalScrollBar();
        // Qt reports 120 for one notch. With a single step of 51 a notch scrolls 120 * 3 * 51 /
        // 120 = 153, and a touchpad's smaller turns scroll their share. The sideways turn is used
        // when there is none up or down.
        bar->setValue(bar->value() - (delta.y() != 0 ? delta.y() : delta.x()) * 3 * bar->singleStep() / 120);
    }
    event->accept();
}

// ---- mono and slices

void CViewSample::ConvertToMono(int mode)
{
    // Mode 0 mixes both channels, 1 keeps the left, 2 the right, and 3 splits. A split first
    // copies the whole sample into another slot and reduces that copy to its right channel with
    // mode 2; just when this has worked is the original reduced as well. OnCommand and
    // OnKeyCommand supply the modes.
    Sample *sample = EditableSample();
    CSoundFile *song = SoundFile();
    CModDoc *doc = m_Document ? m_Document->GetModDoc() : nullptr;
    if (!sample || !doc || !sample->HasData() || sample->ChannelCount() != 2 || (sample->m_Flags & SampleFlag::OPL))
        return;
    SAMPLEINDEX split = 0;
    const SAMPLEINDEX samplesBefore = song->GetNumSamples();
    // A split that fails gives its new slot back, so nothing is left of it.
    auto dropSplit = [&]
    {
        if (split == 0)
            return;
        song->FreeSampleLocked(split);
        song->SetSampleName(split, "");
        AudioCriticalSection lock;
        // The song's count goes back just when the slot was appended for this split and is still
        // the last one. A free slot used again inside the old count stays part of the song, merely
        // empty.
        if (split > samplesBefore && split == song->m_NumSamples)
            song->m_NumSamples = samplesBefore;
    };
    if (mode == 3)
    {
        split = doc->AddSample();
        if (split == 0xFFFF || split == 0)
            return;
        sample = EditableSample(); // the slot table may have grown
        if (!song->CopySampleFromSong(split, *song, m_nSample) ||
            !SampleEdit::MixDownToMono(song->m_Samples[split], *song, 2))
        {
            dropSplit();
            MessageReport::Error(u"Not enough memory", this);
            return;
        }
    }
    const bool prepared = PrepareUndo(int(SampleUndoType::Replace), "Mono Conversion");
    if (const SampleEdit::EditResult mixed = SampleEdit::MixDownToMono(*sample, *song, mode); !mixed)
    {
        // The undo step describes a change that did not take place, so it goes, and the copy made
        // for the split goes with it.
        DropUndo(prepared);
        dropSplit();
        if (mixed.OutOfMemory())
            MessageReport::Error(u"Out of memory.", this);
        return;
    }
    if (split)
    {
        Sample &right = song->m_Samples[split];
        // In these formats a sample can carry its own panning, so the two halves are set fully
        // left (0) and fully right (256) and together sound like the stereo sample did.
        if (song->GetType() & (MOD_TYPE_IT | MOD_TYPE_XM | MOD_TYPE_NATIVE))
        {
            AudioCriticalSection lock;
            sample->m_Flags |= SampleFlag::Panning;
            sample->m_Panning = 0;
            right.m_Flags |= SampleFlag::Panning;
            right.m_Panning = 256;
        }
        // The instrument that plays the stereo sample gets a twin that plays its right half.
        if (const INSTRUMENTINDEX left = doc->FindInstrumentUsingSample(m_nSample);
            left != kInstrumentIndexInvalid && left != 0)
        {
            const INSTRUMENTINDEX twin = doc->AddInstrument(kSampleIndexInvalid, left, true);
            if (twin != kInstrumentIndexInvalid && song->m_Instruments[twin])
            {
                AudioCriticalSection lock;
                // The twin starts out with the same note map, so just the entries that name the
                // old sample are changed. Notes mapped to other samples sound the same in both
                // instruments.
                for (auto &mapped : song->m_Instruments[twin]->m_SampleMap)
                {
                    if (mapped == m_nSample)
                        mapped = split;
                }
            }
            if (twin != kInstrumentIndexInvalid)
                doc->UpdateAllViews(nullptr, UpdateHint((std::uint32_t(twin) << UpdateHint::ItemShift) | 0x1F0));
        }
        doc->UpdateAllViews(nullptr, UpdateHint((std::uint32_t(split) << UpdateHint::ItemShift) | 0x170));
    }
    SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData | UpdateHint::SampleNames, true, true);
    Invalidate();
}

void CViewSample::OnSliceAtCues()
{
    Sample *sample = EditableSample();
    CSoundFile *song = SoundFile();
    CModDoc *doc = m_Document ? m_Document->GetModDoc() : nullptr;
    if (!sample || !doc || !sample->HasData() || (sample->m_Flags & SampleFlag::OPL))
        return;
    const std::uint32_t length = sample->m_Length;
    // The cut points begin with both ends of the sample, then take in the cues held inside it, and
    // are sorted with duplicates removed. Cues 300, 0, 700, 300 and 5000 in 1000 frames give 0,
    // 300, 700 and 1000.
    std::vector<std::uint32_t> bounds{0, length};
    bool any = false;
    for (std::uint32_t cue : sample->m_CuePoints)
    {
        cue = std::min(cue, length);
        any |= cue != 0 && cue < length;
        bounds.push_back(cue);
    }
    // A cue strictly inside the sample is needed to cut anything. It also makes sure that bounds
    // has at least three entries, so that bounds[1] below is a real cut.
    if (!any)
        return;
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    const std::uint32_t first = bounds[1];
    const std::string name = song->GetSampleName(m_nSample);
    // The first piece stays in the sample itself, so the loop starts at the second: with bounds 0,
    // 300, 700 and 1000 the new slots get 300 to 700 and 700 to 1000.
    for (std::size_t i = 1; i + 1 < bounds.size(); i++)
    {
        const std::uint32_t b = bounds[i], c = bounds[i + 1];
        const SAMPLEINDEX slot = doc->AddSample();
        if (slot == 0xFFFF || slot == 0)
            break;
        // Adding a slot can move the table, so the pointer is fetched again before the header and
        // the data are read through it.
        sample = EditableSample();
        // The part is built aside and swapped into its new slot under the audio mutex.
        Sample part;
        static_cast<SampleHeader &>(part) = static_cast<const SampleHeader &>(*sample);
        part.m_Length = c - b;
        song->SetSampleName(slot, name);
        if (part.AllocateData() == 0)
            continue;
        // Loops move with the part; a loop that started before it begins at its start.
        auto &ls = part.m_LoopStart, &le = part.m_LoopEnd;
        // For a piece that starts at 300, a loop from 400 to 600 becomes 100 to 300, and one from
        // 100 to 600 becomes 0 to 300. PrepareLoops below then works on these shifted points.
        if (ls == 0)
            le = le > b - 1 ? le - b : (le != 0 && le < b - 1 ? 0 : le);
        else if (ls > b - 1)
        {
            ls -= b;
            le = le > b ? le - b : 0;
        }
        else if (le > b - 1)
        {
            ls = 0;
            le -= b;
        }
        const std::size_t frameBytes = sample->GetBytesPerFrame();
        std::memcpy(part.GetData(), static_cast<const std::uint8_t *>(sample->GetData()) + std::size_t(b) * frameBytes,
                    std::size_t(c - b) * frameBytes);
        part.PrepareLoops(song->m_CompatFlags);
        // Whatever the new slot held is freed after its own short hold, so the swap's hold stays short too.
        song->FreeSampleLocked(slot);
        {
            AudioCriticalSection lock;
            song->m_Samples[slot] = std::move(part);
        }
        // In a song that uses instruments a sample alone cannot be played from a pattern, so each
        // piece gets an instrument too.
        if (song->GetNumInstruments() > 0)
            doc->AddInstrument(slot, kInstrumentIndexInvalid, true);
    }
    sample = EditableSample();
    // The step covers the frames from the first cut to the end. The sample is shortened after all
    // the pieces have been copied, as they read their audio from it.
    const bool prepared = PrepareUndo(int(SampleUndoType::Delete), "Slice Sample", first, length);
    // SetLength prepares the loops of what is left under the audio mutex.
    if (SampleEdit::SetLength(*sample, first, *song) != first)
    {
        // A step that puts back frames the sample still holds could never apply.
        DropUndo(prepared);
        MessageReport::Error(u"Not enough memory to shorten the sample. The slices were made; the sample keeps its "
                             u"whole length.",
                             this);
    }
    SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData | UpdateHint::SampleNames, true, true);
    doc->UpdateAllViews(nullptr, UpdateHint(0x170));
    doc->UpdateAllViews(nullptr, UpdateHint(0x1F0));
    SetZoom(m_nZoom, -1);
    Invalidate();
}

// ---- silence and grid

void CViewSample::OnAddSilence()
{
    Sample *sample = EditableSample();
    CSoundFile *song = SoundFile();
    if (!sample)
        return;
    const bool opl = (sample->m_Flags & SampleFlag::OPL) != 0;
    // An OPL sample counts as empty although its slot holds a few frames, so the dialog offers to
    // give it a length instead of adding to one.
    const std::uint32_t length = opl || !sample->HasData() ? 0 : sample->m_Length;
    AddSilenceDlg dialog(this, AddSilenceDlg::LastSilenceLength(), length ? length : AddSilenceDlg::LastResizeTarget(),
                         length ? AddSilenceDlg::AddAtEnd : AddSilenceDlg::Resize, sample->PlaybackRate(song->GetType()),
                         (song->GetType() & (MOD_TYPE_S3M | MOD_TYPE_NATIVE)) != 0);
    if (!(m_RunDialog ? m_RunDialog(dialog) : dialog.exec() == QDialog::Accepted))
        return;
    if (dialog.m_Mode == AddSilenceDlg::MakeOPL)
    {
        if (m_hWndCtrl)
            SendCtrlMessage(37);
        return;
    }
    // The sum is taken in 64 bits, because two 32-bit lengths could wrap round and slip under the
    // limit.
    if (dialog.m_Mode != AddSilenceDlg::Resize && std::uint64_t(length) + dialog.m_Value > Sample::MaxFrames)
    {
        MessageReport::Information(u"Cannot add silence because the new sample length would exceed maximum sample "
                                   u"length 268435456.",
                                   this);
        return;
    }
    if (dialog.m_Mode == AddSilenceDlg::Resize && dialog.m_ResizeTarget > Sample::MaxFrames)
    {
        MessageReport::Information(u"Cannot resize the sample because the new sample length would exceed maximum "
                                   u"sample length 268435456.",
                                   this);
        return;
    }
    // Silence for an empty slot or an OPL instrument (whose 4 frames hold no sound) replaces what is there.
    auto fresh = [&](std::uint32_t frames)
    {
        if (sample->m_Flags & SampleFlag::OPL)
        {
            // The patch goes first: inserting into its 4-frame buffer would keep them in front. Memory for the
            // silence is made sure of before, so that a failure leaves the patch in place.
            if (SampleEdit::SampleBufferPtr room{Sample::AllocateBuffer(frames, sample->GetBytesPerFrame())}; !room)
                return;
            SampleEdit::ReplaceData(*sample, nullptr, 0, *song);
            AudioCriticalSection lock;
            sample->m_Flags &= ~SampleFlag::OPL;
            for (std::uint32_t n = 0; n < 9; n++)
                sample->m_CuePoints[n] = 2048 * (n + 1);
        }
        {
            AudioCriticalSection lock;
            // An empty slot can have volume 0, and audio drawn or pasted into it would then not be
            // heard.
            if (sample->m_Volume == 0)
                sample->m_Volume = 256;
        }
        SampleEdit::InsertSilentFrames(*sample, frames, 0, *song);
    };
    bool prepared = false, attempted = true;
    // Resize names the final length, the other modes the number of frames to add. A target of 0
    // frees the slot, an empty slot is filled with silence, and any other target lengthens or cuts
    // the sample at its end.
    if (dialog.m_Mode == AddSilenceDlg::Resize)
    {
        const std::uint32_t target = dialog.m_ResizeTarget;
        if (target == 0)
        {
            PrepareUndo(int(SampleUndoType::Replace), "Delete Sample");
            song->FreeSampleLocked(m_nSample);
            attempted = false;
        }
        else if (length == 0)
        {
            // The whole sample is kept: an OPL patch comes back with Undo.
            prepared = PrepareUndo(int(SampleUndoType::Replace), "Add Silence");
            fresh(target);
        }
        else if (target != length)
        {
            // The undo step names the frames that are added or lost. From 1000 to 1500 it is an
            // insertion at 1000 to 1500; from 1000 to 600 it is a deletion of 600 to 1000.
            if (target >= length)
                prepared = PrepareUndo(int(SampleUndoType::Insert), "Add Silence", length, target);
            else
                prepared = PrepareUndo(int(SampleUndoType::Delete), "Resize", target, length);
            SampleEdit::SetLength(*sample, target, *song);
        }
        else
            attempted = false;
    }
    else if (dialog.m_Value > 0)
    {
        const std::uint32_t position = dialog.m_Mode == AddSilenceDlg::AddAtStart ? 0 : length;
        if (length == 0)
        {
            prepared = PrepareUndo(int(SampleUndoType::Replace), "Add Silence");
            fresh(dialog.m_Value);
        }
        else
        {
            prepared = PrepareUndo(int(SampleUndoType::Insert), "Add Silence", position, position + dialog.m_Value);
            SampleEdit::InsertSilentFrames(*sample, dialog.m_Value, position, *song);
        }
    }
    else
        attempted = false;
    // Counted as at the start: an OPL sample that is still one has no length of its own.
    const std::uint32_t now = sample->IsOPL() || !sample->HasData() ? 0 : sample->m_Length;
    // Success is read from the sample itself: its length differs, or it has stopped being an OPL
    // instrument. `attempted` tells a failed edit from one that had nothing to do, so that asking
    // for the length the sample already has raises no error.
    const bool changed = now != length || (opl && !sample->IsOPL());
    if (attempted && !changed)
    {
        // Out of memory: the edit did not happen, and neither does its undo step.
        DropUndo(prepared);
        MessageReport::Error(u"Not enough memory", this);
        return;
    }
    if (changed)
    {
        m_dwBeginSel = m_dwEndSel = 0;
        SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData | UpdateHint::SampleNames, true, true);
        UpdateOPLEditor();
        SetZoom(m_nZoom, -1);
        UpdateToolbarButtons();
        Invalidate();
    }
}

void CViewSample::OnSampleGrid()
{
    CSampleGridDlg dialog(this, m_nGridSegments, SampleLength());
    if (m_RunDialog ? m_RunDialog(dialog) : dialog.exec() == QDialog::Accepted)
        SetGridSegments(dialog.m_Segments);
}

// ---- context menu

void CViewSample::FillContextMenu(QMenu &menu, int x)
{
    const CSoundFile *song = SoundFile();
    const Sample *sample = EditableSample();
    if (!song || !sample)
        return;
    auto add = [this, &menu](const QString &text, std::uint32_t command, bool enabled = true)
    {
        QAction *action = menu.addAction(text);
        action->setData(command);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
        return action;
    };
    // Items a key also reaches show that key, looked up now: the keys can be changed at any time.
    const auto keyed = [](const QString &label, std::uint32_t key)
    {
        const zik::ustring bound = IPatternPaneHost::Current().FirstKeyText(key);
        return bound.empty() ? label : label + QLatin1Char('\t') + QString::fromStdU16String(bound);
    };
    const bool sustainFormats = (song->GetType() & (MOD_TYPE_IT | MOD_TYPE_NATIVE)) != 0;
    const std::uint32_t length = sample->HasData() ? sample->m_Length : 0;
    if (length && !(sample->m_Flags & SampleFlag::OPL))
    {
        const std::uint32_t selected = m_dwEndSel > m_dwBeginSel ? m_dwEndSel - m_dwBeginSel : 0;
        // Fewer than 4 selected frames are too short for a loop, so the menu treats them as no
        // selection and offers the commands for the frame clicked on.
        if (selected >= 4)
        {
            add(keyed(QStringLiteral("Zoom"), kcZoomToSelection), cmdZoomToSelection, ZoomForFrames(selected, viewport()->width()) <= MaxZoom);
            add(QStringLiteral("Set As Loop"), cmdSetLoop);
            if (sustainFormats)
                add(QStringLiteral("Set As Sustain Loop"), cmdSetSustainLoop);
            menu.addSeparator();
        }
        else
        {
            const std::uint32_t m = ScreenToSample(x);
            // The frame is stored because the command runs after the menu has been used, when the
            // pointer is somewhere else. SetPointToMenuFrame reads it, so the label and the action
            // name the same frame.
            m_dwMenuParam = m;
            const QString at = GroupedNumber(m);
            // A loop end of 0 means that there is no loop yet, and a new start is then measured
            // against the end of the sample. SetLoopPoint does the same, so an enabled item is one
            // it can carry out.
            const std::uint32_t loopEnd = sample->m_LoopEnd ? sample->m_LoopEnd : length;
            const std::uint32_t sustainEnd = sample->m_SustainEnd ? sample->m_SustainEnd : length;
            // A loop keeps at least 4 frames: with its end at 1000 the start may go to 996 but not
            // to 997. The addition is made in 64 bits so that it cannot wrap.
            add(QStringLiteral("Set &Loop Start to:\t") + at, cmdLoopStartHere, std::uint64_t(m) + 4 <= loopEnd);
            add(QStringLiteral("Set &Loop End to:\t") + at, cmdLoopEndHere, m >= std::uint64_t(sample->m_LoopStart) + 4);
            if (sustainFormats)
            {
                menu.addSeparator();
                add(QStringLiteral("Set &Sustain Start to:\t") + at, cmdSustainStartHere,
                    std::uint64_t(m) + 4 <= sustainEnd);
                add(QStringLiteral("Set &Sustain End to:\t") + at, cmdSustainEndHere,
                    m >= std::uint64_t(sample->m_SustainStart) + 4);
            }
            menu.addSeparator();
            QMenu *cues = menu.addMenu(QStringLiteral("Set Sample Cu&e to:\t") + at);
            for (int i = 0; i < 9; i++)
            {
                QAction *action = cues->addAction(QStringLiteral("Cue &%1: %2").arg(i + 1).arg(GroupedNumber(sample->m_CuePoints[i])));
                const std::uint32_t command = cmdCue1Here + std::uint32_t(i);
                action->setData(command);
                connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
            }
            bool cueInside = false;
            for (std::uint32_t cue : sample->m_CuePoints)
                cueInside |= cue != 0 && cue < length;
            add(keyed(QStringLiteral("Slice at cue points"), kcSliceAtCues), cmdSliceAtCues, cueInside);
            menu.addSeparator();
        }
        if (sample->m_Flags & SampleFlag::SixteenBit)
            add(keyed(QStringLiteral("Convert to &8-bit"), kcConvertBits), cmdConvert8Bit);
        else
            add(keyed(QStringLiteral("Convert to &16-bit"), kcConvertBits), cmdConvert16Bit);
        if (sample->ChannelCount() == 2)
        {
            QMenu *mono = menu.addMenu(QStringLiteral("Convert to &Mono"));
            const std::pair<const char *, std::uint32_t> items[] = {{"&Mix Channels", cmdMonoMix},
                                                                   {"&Left Channel", cmdMonoLeft},
                                                                   {"&Right Channel", cmdMonoRight},
                                                                   {"&Split Sample", cmdMonoSplit}};
            // The key goes up by one with each row, so the rows must stay in the order mix, left,
            // right, split, which is also the order of the modes in ConvertToMono.
            std::uint32_t key = kcMonoMix;
            for (const auto &[text, command] : items)
            {
                QAction *action = mono->addAction(keyed(QString::fromLatin1(text), key++));
                action->setData(command);
                const std::uint32_t id = command;
                connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
            }
        }
        const bool loop = sample->m_LoopStart < sample->m_LoopEnd;
        // Trimming needs at least 4 frames to keep and something to throw away. A selection
        // decides when there is one; without it the loop does, if it lies inside the sample. A
        // loop of 100 to 600 in 1000 frames qualifies, one over the whole sample does not.
        const bool trimmable = selected ? (selected >= 4 && selected < length)
                                        : (loop && sample->m_LoopEnd <= length &&
                                           sample->m_LoopEnd - sample->m_LoopStart >= 4 &&
                                           sample->m_LoopEnd - sample->m_LoopStart < length);
        add(keyed(QStringLiteral("Tr&im") + (!selected && loop ? QStringLiteral(" around loop points") : QString()),
                  kcTrimLoop),
            cmdTrim, trimmable);
        // The fade is offered when the selection touches the start or the end of the sample, the
        // places where it can lead in or out.
        if ((m_dwBeginSel == 0 && m_dwEndSel != 0) || (m_dwEndSel == length && m_dwBeginSel < length))
            add(keyed(QStringLiteral("Quick &Fade"), kcQuickFade), cmdQuickFade);
        add(keyed(QStringLiteral("Cu&t"), kcCut), cmdCut);
        add(keyed(QStringLiteral("&Copy"), kcCopy), cmdCopy);
    }
    CommandUI paste;
    // The state is asked from the same method that serves the other menus and buttons, so they
    // agree on when there is something to paste.
    OnUpdateCommandUI(cmdPaste, paste);
    add(keyed(QStringLiteral("&Paste (Replace)"), kcPaste), cmdPaste, paste.enabled);
    add(keyed(QStringLiteral("Paste (&Insert)"), kcInsertPaste), cmdInsertPaste, paste.enabled);
    // From the menu the mix goes to the frame clicked on, or to the selection's start.
    QAction *mix = menu.addAction(keyed(QStringLiteral("Mi&x Paste"), kcMixPaste));
    mix->setData(cmdMixPaste);
    mix->setEnabled(paste.enabled);
    // The frame is kept inside the action itself by value, so a later click elsewhere cannot
    // change where this mix goes.
    const std::uint32_t mixAt = m_dwEndSel > m_dwBeginSel ? m_dwBeginSel : std::min(ScreenToSample(x), length);
    connect(mix, &QAction::triggered, this, [this, mixAt] { PasteFromClipboard(1, mixAt); });
    CommandUI undo, redo;
    OnUpdateCommandUI(cmdUndo, undo);
    OnUpdateCommandUI(cmdRedo, redo);
    add(keyed(QStringLiteral("&") + undo.text.value_or(QStringLiteral("Undo ")), kcUndo), cmdUndo, undo.enabled);
    add(keyed(QStringLiteral("&") + redo.text.value_or(QStringLiteral("Redo ")), kcRedo), cmdRedo, redo.enabled);
}

void CViewSample::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard)
        return; // the menu key opened it already
    OpenContextMenu(viewport()->mapFrom(this, event->pos()), event->globalPos());
}

void CViewSample::OpenContextMenu(QPoint viewportPos, QPoint globalPos)
{
    if (!m_Document)
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("SampleViewMenu"));
    FillContextMenu(menu, viewportPos.x());
    menu.exec(globalPos);
}

void CViewSample::SetPointToMenuFrame(std::uint32_t command)
{
    Sample *sample = EditableSample();
    if (!sample)
        return;
    const std::uint32_t m = m_dwMenuParam;
    if (command >= cmdCue1Here && command < cmdCue1Here + 9)
    {
        PrepareUndo(int(SampleUndoType::None), "Set Cue Point");
        {
            AudioCriticalSection lock;
            sample->m_CuePoints[command - cmdCue1Here] = m;
        }
        // The view is told as well (broadcast), but the sample is not marked as modified, since
        // its audio is the same.
        SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData, true, false);
        return;
    }
    const int point = command == cmdLoopStartHere      ? 0
                      : command == cmdLoopEndHere      ? 1
                      : command == cmdSustainStartHere ? 2
                                                       : 3;
    SetLoopPoint(point, m);
}

bool CViewSample::SetLoopPoint(int point, std::uint32_t m)
{
    Sample *sample = EditableSample();
    CSoundFile *song = SoundFile();
    if (!sample || m > sample->m_Length)
        return false;
    // Points 0 and 1 are the loop's start and end, 2 and 3 the sustain loop's. This is the order
    // of LoopMarkers, so a dragged marker's number can be passed in directly.
    const bool sustain = point >= 2;
    const bool start = point % 2 == 0;
    const std::uint32_t loopStart = sustain ? sample->m_SustainStart : sample->m_LoopStart;
    std::uint32_t loopEnd = sustain ? sample->m_SustainEnd : sample->m_LoopEnd;
    std::uint32_t newStart = loopStart, newEnd = loopEnd;
    if (start)
    {
        // Setting the start of a sample without a loop makes one that runs to the end: at frame
        // 200 of 1000 the loop becomes 200 to 1000.
        if (loopEnd == 0)
            loopEnd = sample->m_Length;
        // False means that nothing was changed: the loop would be shorter than 4 frames, or the
        // point is already there. EndMarkerDrag relies on this answer to put the pane's display
        // back. No undo step has been taken at this point.
        if (loopEnd < std::uint64_t(m) + 4 || m == loopStart)
            return false;
        newStart = m;
        newEnd = loopEnd;
    }
    else
    {
        if (m < std::uint64_t(loopStart) + 4 || m == loopEnd)
            return false;
        newEnd = m;
    }
    PrepareUndo(int(SampleUndoType::None), sustain ? (start ? "Set Sustain Start" : "Set Sustain End")
                                                   : (start ? "Set Loop Start" : "Set Loop End"));
    bool refresh;
    {
        // The player reads the loop points and the padding behind them while it renders.
        AudioCriticalSection lock;
        refresh = sustain ? sample->SetSustainLoopPoints(newStart, newEnd, true,
                                                         (sample->m_Flags & SampleFlag::PingPongSustain) != 0,
                                                         song->m_CompatFlags)
                          : sample->SetLoopPoints(newStart, newEnd, true,
                                                  (sample->m_Flags & SampleFlag::PingPongLoop) != 0,
                                                  song->m_CompatFlags);
    }
    // The channels are brought into line with the new loop just when the sample reports that they
    // need it, and after the lock above has been given back.
    if (refresh)
        SampleEdit::RefreshChannelLoops(*sample, *song);
    SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData, true, false);
    Invalidate();
    return true;
}

LoopMarkers CViewSample::ShownMarkers() const
{
    LoopMarkers markers;
    if (const Sample *sample = CurrentSampleOrNull())
        markers = {{sample->m_LoopStart, sample->m_LoopEnd, sample->m_SustainStart, sample->m_SustainEnd}};
    // The dragged point replaces the sample's own one in this copy, so drawing and hit-testing see
    // the marker where the mouse holds it.
    if (m_DraggedMarker >= 0)
        markers.points[m_DraggedMarker] = m_DraggedFrame;
    return markers;
}

std::optional<int> CViewSample::MarkerUnder(int x) const
{
    const Sample *sample = CurrentSampleOrNull();
    if (!sample || !sample->HasData() || (sample->m_Flags & SampleFlag::OPL))
        return std::nullopt;
    // The reach is 3 pixels at 96 dots per inch and grows with the screen's resolution, so a
    // marker is as easy to grab on a dense screen.
    return MarkerAt(Geometry(), ShownMarkers(), x, ViewsHost::ScaleFrom96(3, ViewsHost::DpiX(this)));
}

void CViewSample::UpdateMarkerCursor(int x)
{
    const bool over = m_DraggedMarker >= 0 || (!IsDrawMode() && MarkerUnder(x));
    // Runs on every mouse move, so the cursor is touched just when the answer has changed.
    if (over == m_MarkerCursor)
        return;
    m_MarkerCursor = over;
    if (over)
        viewport()->setCursor(Qt::SizeHorCursor);
    else
        viewport()->unsetCursor();
}

void CViewSample::DragMarkerTo(int x)
{
    const LoopMarkers markers = ShownMarkers();
    const std::optional<std::uint32_t> frame =
        DraggedLoopPoint(ScreenToSample(x), m_DraggedMarker % 2 == 0, markers.points[m_DraggedMarker ^ 1],
                         SampleLength(), m_nGridSegments);
    if (!frame || *frame == m_DraggedFrame)
        return;
    m_DraggedFrame = *frame;
    // The pane shows the value while it is being dragged, although the sample still has its old
    // one. EndMarkerDrag takes this display back if nothing comes of the drag.
    if (CCtrlSamples *pane = Pane())
        pane->ShowLoopPoint(static_cast<LoopPoint>(m_DraggedMarker), m_DraggedFrame);
    Invalidate();
}

void CViewSample::EndMarkerDrag(bool commit)
{
    // The drag is ended before ShownMarkers is called. With the marker still set, ShownMarkers
    // would return the dragged frame itself, the comparison below would find no difference and the
    // new point would be lost.
    const int point = std::exchange(m_DraggedMarker, -1);
    if (point < 0)
        return;
    if (commit && ShownMarkers().points[point] != m_DraggedFrame && SetLoopPoint(point, m_DraggedFrame))
        return;
    // Nothing changed: the pane shows the sample's own points again.
    if (CCtrlSamples *pane = Pane())
        pane->ShowLoopPoint(static_cast<LoopPoint>(point), std::nullopt);
    Invalidate();
}

// ---- keys

bool CViewSample::RouteKey(QKeyEvent &event)
{
    InputHandler *input = InputHandler::Instance();
    if (!input || !m_Document)
        return false;
    struct Receiver final : IKeyCommandReceiver
    {
        explicit Receiver(CViewSample &view) : m_View(view) {}
        int OnKeyCommand(CommandID cmd, KeyCombo) override
        {
            // The command comes in as a private message, like commands from elsewhere, and -1 says
            // that the view does not know it. The key then counts as unused, and keyPressEvent
            // passes it to the base class.
            return SendPrivateMessage(&m_View, ViewMsg::KeyCommand, cmd, 0) != MsgParam(-1) ? 1 : -1;
        }
        CViewSample &m_View;
    } receiver(*this);
    return input->HandleEditorKey(event, kCtxViewSamples, &receiver) != kcNull;
}

bool CViewSample::event(QEvent *event)
{
    // Qt asks this before it lets a menu shortcut take the key. Accepting it makes the key arrive
    // as an ordinary key press, so a key bound in the sample view wins over a shortcut of the
    // window.
    if (event->type() == QEvent::ShortcutOverride)
    {
        const InputHandler *input = InputHandler::Instance();
        if (input && m_Document && input->IsBoundKey(*static_cast<QKeyEvent *>(event), kCtxViewSamples))
        {
            event->accept();
            return true;
        }
    }
    return CModScrollView::event(event);
}

bool CViewSample::viewportEvent(QEvent *event)
{
    switch (event->type())
    {
    case QEvent::NativeGesture:
    {
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        // What an earlier pinch left over must not count towards this one.
        if (gesture->gestureType() == Qt::BeginNativeGesture)
            m_PinchScale = 0;
        else if (gesture->gestureType() == Qt::ZoomNativeGesture)
            PinchBy(gesture->value(), gesture->position().toPoint());
        event->accept();
        return true;
    }
    case QEvent::TouchBegin:
        // Two fingers that land together only pinch. A single finger is left to become a mouse drag (a
        // selection); a second one that follows it still pinches, the gesture sees every touch.
        if (static_cast<QTouchEvent *>(event)->pointCount() >= 2)
        {
            event->accept();
            return true;
        }
        break;
    case QEvent::Gesture:
    {
        auto *gestures = static_cast<QGestureEvent *>(event);
        auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture));
        if (!pinch)
            break;
        if (pinch->state() == Qt::GestureStarted)
        {
            m_PinchScale = 0;
            // The first finger may already have begun a selection, a stroke or a marker drag as a
            // mouse press. That drag ends here without being applied to a marker, so the pinch
            // does not go on drawing or selecting.
            EndTouchDrag();
        }
        // The finish repeats the last change; only the moves themselves count.
        if (pinch->state() != Qt::GestureFinished && pinch->state() != Qt::GestureCanceled &&
            (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged))
            PinchBy(pinch->scaleFactor() - 1.0, viewport()->mapFromGlobal(pinch->centerPoint()).toPoint());
        gestures->accept(pinch);
        return true;
    }
    default:
        break;
    }
    return CModScrollView::viewportEvent(event);
}

void CViewSample::PinchBy(double change, QPoint at)
{
    // A pinch is a stream of small scale changes: every tenth of the size it has grown or shrunk is one zoom
    // step, so that a slow pinch zooms as far as a quick one and a trembling finger does nothing.
    m_PinchScale += change;
    // Three changes of 0.04 add up to 0.12 and make one step in, after which the sum starts again
    // at 0. Changes that go back and forth cancel out before they reach the limit.
    if (std::abs(m_PinchScale) >= 0.1)
    {
        ZoomStep(m_PinchScale > 0 ? 1 : -1, at);
        m_PinchScale = 0;
    }
}

void CViewSample::EndTouchDrag()
{
    if (!(m_dwStatus & StatusCaptured))
        return;
    m_dwStatus &= ~StatusCaptured;
    m_lastDrawPoint = {-1, -1};
    EndMarkerDrag(false);
}

void CViewSample::keyPressEvent(QKeyEvent *event)
{
    if (RouteKey(*event))
    {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Menu)
    {
        // The keyboard's menu key opens the menu near the view's top left corner, as a click there would.
        const int at = ViewsHost::ScaleFrom96(32, ViewsHost::DpiX(this));
        const QPoint pos(at, at);
        OpenContextMenu(pos, viewport()->mapToGlobal(pos));
        event->accept();
        return;
    }
    CModScrollView::keyPressEvent(event);
}

void CViewSample::keyReleaseEvent(QKeyEvent *event)
{
    if (RouteKey(*event))
    {
        event->accept();
        return;
    }
    CModScrollView::keyReleaseEvent(event);
}

// ---- commands

bool CViewSample::PrepareUndo(int kind, const char *description, std::uint32_t first, std::uint32_t last)
{
    // The answer tells whether a step was really stored. Callers that may have to take it back
    // keep it and hand it to DropUndo.
    if (CModDoc *doc = m_Document ? m_Document->GetModDoc() : nullptr)
        return doc->GetSampleUndo().PrepareUndo(m_nSample, static_cast<SampleUndoType>(kind), description, first,
                                                last);
    return false;
}

void CViewSample::DropUndo(bool prepared)
{
    // A step that was refused (undo memory full) was never made: removing "the last" one would take the user's
    // previous edit with it.
    if (CModDoc *doc = m_Document ? m_Document->GetModDoc() : nullptr; doc && prepared)
        doc->GetSampleUndo().RemoveLastUndoStep(m_nSample);
}

bool CViewSample::SetLoopToSelection(bool sustain)
{
    Sample *sample = EditableSample();
    CSoundFile *song = SoundFile();
    // At least 16 frames are needed: a selection of 100 to 115 is refused, 100 to 116 is taken. An
    // end past the sample is refused too, which can happen when the sample was shortened
    // elsewhere.
    if (!sample || m_dwEndSel <= m_dwBeginSel + 15 || m_dwEndSel > sample->m_Length)
        return false;
    const std::uint32_t start = sustain ? sample->m_SustainStart : sample->m_LoopStart;
    const std::uint32_t end = sustain ? sample->m_SustainEnd : sample->m_LoopEnd;
    // The same loop set again is no edit and leaves no undo step.
    if (start == m_dwBeginSel && end == m_dwEndSel)
        return false;
    PrepareUndo(int(SampleUndoType::None), sustain ? "Set Sustain Loop" : "Set Loop");
    bool refresh;
    {
        // Flags, points and the padding that goes with them are read by the player, so they change
        // in one hold of the lock. The ping-pong setting is passed back in unchanged, because just
        // the range is new.
        AudioCriticalSection lock;
        if (sustain)
            refresh = sample->SetSustainLoopPoints(m_dwBeginSel, m_dwEndSel, true,
                                                   (sample->m_Flags & SampleFlag::PingPongSustain) != 0,
                                                   song->m_CompatFlags);
        else
            refresh = sample->SetLoopPoints(m_dwBeginSel, m_dwEndSel, true,
                                            (sample->m_Flags & SampleFlag::PingPongLoop) != 0, song->m_CompatFlags);
    }
    if (refresh)
        SampleEdit::RefreshChannelLoops(*sample, *song);
    SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData, true, false);
    Invalidate();
    return true;
}

void CViewSample::DeleteSelection()
{
    Sample *sample = EditableSample();
    CSoundFile *song = SoundFile();
    if (!sample || !sample->HasData())
        return;
    const std::uint32_t end = std::min(m_dwEndSel, sample->m_Length);
    std::uint32_t hint = UpdateHint::SampleInfo | UpdateHint::SampleData;
    // More than 4 frames must remain, otherwise the whole sample is removed after a question. From
    // 1000 frames a selection of 995 can be cut out, while 996 leads to the question. No selection
    // at all leads there too.
    if (m_dwBeginSel < end && std::uint64_t(end - m_dwBeginSel) + 4 < sample->m_Length)
    {
        const std::uint32_t length = sample->m_Length;
        const bool prepared = PrepareUndo(int(SampleUndoType::Delete), "Delete Selection", m_dwBeginSel, end);
        // RemoveRange returns the length after the edit, so the old length means that nothing was
        // removed.
        if (SampleEdit::RemoveRange(*sample, m_dwBeginSel, end, *song) == length)
        {
            // No memory for the shorter buffer: the sample is as it was.
            DropUndo(prepared);
            MessageReport::Error(u"Out of memory.", this);
            return;
        }
    }
    else
    {
        if (MessageReport::ConfirmWithCaption(u"Remove this sample?", u"Remove Sample", true, false, this) != 0)
            return;
        PrepareUndo(int(SampleUndoType::Replace), "Delete Sample");
        song->FreeSampleLocked(m_nSample);
        hint |= UpdateHint::SampleNames;
    }
    m_dwBeginSel = m_dwEndSel = 0;
    SetModified(hint, true, true);
    SetZoom(m_nZoom, -1);
    Invalidate();
}

void CViewSample::TrimSample(bool loopEnd)
{
    Sample *sample = EditableSample();
    CSoundFile *song = SoundFile();
    if (!sample || (sample->m_Flags & SampleFlag::OPL))
        return;
    std::uint32_t start, end;
    // There are three ranges to choose from: start of the sample to the loop end, the selection,
    // or the loop. The last is used when nothing is selected.
    if (loopEnd)
    {
        SetCurSel(0, sample->m_LoopEnd);
        start = 0;
        end = sample->m_LoopEnd;
    }
    else if (m_dwBeginSel < m_dwEndSel)
    {
        start = m_dwBeginSel;
        end = m_dwEndSel;
    }
    else
    {
        SetCurSel(sample->m_LoopStart, sample->m_LoopEnd);
        start = sample->m_LoopStart;
        end = sample->m_LoopEnd;
    }
    // A sample is not trimmed to fewer than 4 frames. Without a loop both points are 0, so the
    // range is empty and the command ends here.
    if (!sample->HasData() || start >= end || sample->m_Length < end || end - start <= 3)
        return;
    // The kept frames go into a new buffer beside the song; the lock covers only the swap.
    const std::uint32_t kept = end - start;
    const std::size_t frameBytes = sample->GetBytesPerFrame();
    void *trimmed = Sample::AllocateBuffer(kept, unsigned(frameBytes));
    if (!trimmed)
    {
        MessageReport::Error(u"Out of memory.", this);
        return;
    }
    std::memcpy(trimmed, static_cast<const std::uint8_t *>(sample->GetData()) + std::size_t(start) * frameBytes,
                std::size_t(kept) * frameBytes);
    // The undo step comes after the new buffer is filled, so running out of memory above needs no
    // step taken back.
    PrepareUndo(int(SampleUndoType::Replace), "Trim");
    SampleEdit::SwapData(*sample, trimmed, kept, sample->m_Flags, *song,
                         [&]
                         {
                             // Points before the kept range move to its start: reducing only the later ones
                             // would leave a loop over audio the user did not keep.
                             auto move = [start, kept](std::uint32_t &point, bool isEnd)
                             {
                                 point = point >= start ? point - start : 0;
                                 if (isEnd)
                                     point = std::min(point, kept);
                             };
                             // When 200 to 700 is kept, a loop of 100 to 600 becomes 0 to 400. An
                             // end at 900 becomes 700 and is held at 500, the new length.
                             move(sample->m_LoopStart, false);
                             move(sample->m_LoopEnd, true);
                             move(sample->m_SustainStart, false);
                             move(sample->m_SustainEnd, true);
                             sample->ClampLoops();
                             SampleEdit::RefreshChannelLoops(*sample, *song);
                         });
    m_dwBeginSel = m_dwEndSel = 0;
    SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData, true, true);
    SetZoom(m_nZoom, -1);
    Invalidate();
}

void CViewSample::ConvertBitDepth()
{
    Sample *sample = EditableSample();
    CSoundFile *song = SoundFile();
    if (!sample || !sample->HasData() || (sample->m_Flags & SampleFlag::OPL))
        return;
    if (sample->m_Flags & SampleFlag::SixteenBit)
    {
        // The high byte of each value, into a new buffer beside the song; only the swap holds the audio lock.
        void *narrow = Sample::AllocateBuffer(sample->m_Length, sample->GetBytesPerFrame() / 2);
        if (!narrow)
        {
            MessageReport::Error(u"Out of memory.", this);
            return;
        }
        PrepareUndo(int(SampleUndoType::Replace), "8-Bit Conversion");
        const std::size_t values = std::size_t(sample->m_Length) * sample->ChannelCount();
        const std::int16_t *from = sample->GetSample16();
        std::int8_t *to = static_cast<std::int8_t *>(narrow);
        // The loop counts values and not frames, so both channels are converted. -32768 becomes
        // -128 and 32767 becomes 127; what was in the low byte is dropped.
        for (std::size_t i = 0; i < values; i++)
            to[i] = std::int8_t(from[i] >> 8);
        // The flag changes together with the data, so the player does not read the narrow buffer
        // as 16-bit.
        SampleEdit::SwapData(*sample, narrow, sample->m_Length, sample->m_Flags & ~SampleFlag::SixteenBit, *song);
    }
    else
    {
        const bool prepared = PrepareUndo(int(SampleUndoType::Replace), "16-Bit Conversion");
        if (const SampleEdit::EditResult widened = SampleEdit::WidenTo16Bit(*sample, *song); !widened)
        {
            DropUndo(prepared);
            if (widened.OutOfMemory())
                MessageReport::Error(u"Out of memory.", this);
            return;
        }
    }
    SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData, true, true);
    Invalidate();
}

MsgParam CViewSample::OnKeyCommand(std::uint32_t command, std::uint32_t keyEvent)
{
    if (!m_Document)
        return -1;
    // Two runs of commands follow each other, the presses of the note keys and then their
    // releases, with 34 releases taken here. At octave 4 the first key gives 4 * 12 + 1 = 49; at
    // octave 5 it gives 61, the note also used for the cue previews. Octave 4 is used when there
    // is no main window to ask.
    if (command >= kcFirstNote && command < kcFirstNoteStop + 34)
    {
        const bool down = command < kcFirstNoteStop;
        const CMainFrame *frame = CMainFrame::GetMainFrame();
        const int octave = frame && frame->GetBaseOctave() >= 0 ? frame->GetBaseOctave() : 4;
        const std::uint32_t note = std::uint32_t(octave) * 12 + 1 + (command - (down ? kcFirstNote : kcFirstNoteStop));
        if (NoteKey(note, down))
            return command;
    }
    if (command >= kcFirstCuePreview && command < kcFirstCuePreview + 9)
    {
        // The sample plays as C-5 from the cue point.
        const Sample *sample = CurrentSampleOrNull();
        const std::uint32_t cue = sample ? sample->m_CuePoints[command - kcFirstCuePreview] : 0;
        // A cue at or past the end has nothing to play, but the key still counts as used.
        if (sample && cue < SampleLength())
            PlayNote(61, cue, -1);
        return command;
    }
    switch (command)
    {
    case kcUndo:
        OnCommand(cmdUndo);
        return command;
    case kcRedo:
        OnCommand(cmdRedo);
        return command;
    case kcSelectAll:
        OnCommand(cmdSelectAll);
        return command;
    case kcCut:
        OnCommand(cmdCut);
        return command;
    case kcCopy:
        CopyToClipboard();
        return command;
    case kcPaste:
        PasteFromClipboard(0);
        return command;
    case kcMixPaste:
    case kcMixPasteIT:
        PasteFromClipboard(1);
        return command;
    case kcInsertPaste:
        PasteFromClipboard(2);
        return command;
    case kcPrevInstrument:
    case kcNextInstrument:
        if (m_hWndCtrl)
            SendCtrlMessage(command == kcPrevInstrument ? 29 : 30);
        return command;
    case kcTrimLoop:
        TrimSample(false);
        return command;
    case kcTrimLoopEnd:
        TrimSample(true);
        return command;
    case kcDeleteSelection:
        DeleteSelection();
        return command;
    case kcToggleDraw:
        OnCommand(cmdToggleDraw);
        return command;
    case kcAddSilence:
        OnAddSilence();
        return command;
    case kcSampleGrid:
        OnSampleGrid();
        return command;
    case kcZoomIn:
    case kcZoomOut:
        ZoomStep(command == kcZoomIn ? 1 : -1, {-1, -1});
        return command;
    case kcZoomToSelection:
        ZoomToSelection();
        return command;
    case kcZoomToSampleStart:
    case kcZoomToSampleStart + 1:
    case kcZoomToSampleStart + 2:
    case kcZoomToSampleStart + 3:
    case kcZoomToSampleStart + 4:
    case kcZoomToSampleStart + 5:
    {
        const Sample *sample = CurrentSampleOrNull();
        if (!sample)
            return command;
        // The order must match the six commands: start, end, loop start, loop end, sustain start,
        // sustain end. The command's distance from the first is the index into this table.
        const std::array<std::uint32_t, 6> frames{0,
                                                  SampleLength(),
                                                  sample->m_LoopStart,
                                                  sample->m_LoopEnd,
                                                  sample->m_SustainStart,
                                                  sample->m_SustainEnd};
        ScrollToFrame(frames[command - kcZoomToSampleStart]);
        return command;
    }
    case kcConvertBits:
        ConvertBitDepth();
        return command;
    case kcMonoMix:
    case kcMonoMix + 1:
    case kcMonoMix + 2:
    case kcMonoMix + 3:
        ConvertToMono(int(command - kcMonoMix));
        return command;
    case kcSliceAtCues:
        OnSliceAtCues();
        return command;
    case kcNoteCut:
    case kcNoteOff:
        PlayNote(command == kcNoteCut ? 254 : 255, 0, -1);
        return command;
    case kcQuickFade:
        if (m_hWndCtrl)
            PostCtrlMessage(CCtrlSamples::idQuickFade);
        return command;
    default:
        break;
    }
    // The rest are the pane's (sample files, transposition, processing); the window beside the view is the pane
    // host, which holds the pane of the page shown.
    if (auto *host = dynamic_cast<CModControlView *>(m_hWndCtrl.data()))
    {
        // The pane's 0 means that it did not use the key. It is turned into -1, this method's word
        // for an unknown command, so the caller can try elsewhere.
        if (CModControlDlg *pane = host->GetCurrentControlDlg())
            return SendPrivateMessage(pane, ViewMsg::KeyCommand, command, keyEvent) != 0 ? MsgParam(command) : -1;
    }
    return -1;
}

bool CViewSample::OnCommand(std::uint32_t command)
{
    if (!m_Document)
        return false;
    // May be null, and so undo and redo test it first. The methods called for the other commands
    // look up the document themselves.
    CModDoc *doc = m_Document->GetModDoc();
    switch (command)
    {
    case cmdSetLoop:
    case cmdSetSustainLoop:
        SetLoopToSelection(command == cmdSetSustainLoop);
        return true;
    case cmdZoomToSelection:
        ZoomToSelection();
        return true;
    case cmdLoopStartHere:
    case cmdLoopEndHere:
    case cmdSustainStartHere:
    case cmdSustainEndHere:
        SetPointToMenuFrame(command);
        return true;
    case cmdTrim:
        TrimSample(false);
        return true;
    case cmdConvert8Bit:
    case cmdConvert16Bit:
        ConvertBitDepth();
        return true;
    case cmdZoomIn:
    case cmdZoomOut:
        ZoomStep(command == cmdZoomIn ? 1 : -1, {-1, -1});
        return true;
    case cmdToggleDraw:
        // Drawing needs something to draw into: an empty slot first gets its silence.
        if (SampleLength() == 0)
            OnAddSilence();
        // The mode changes just when there is audio. After a cancelled dialog the slot is still
        // empty, so drawing stays off and the button is set back below.
        if (SampleLength() != 0)
            m_dwStatus ^= StatusDrawMode;
        UpdateToolbarButtons();
        return true;
    case cmdAddSilence:
        OnAddSilence();
        return true;
    case cmdSliceAtCues:
        OnSliceAtCues();
        return true;
    case cmdMonoMix:
        ConvertToMono(0);
        return true;
    case cmdMonoLeft:
    case cmdMonoRight:
    case cmdMonoSplit:
        // The three commands are consecutive, so left becomes mode 1, right 2 and split 3; the mix
        // is handled above as mode 0.
        ConvertToMono(int(command - cmdMonoLeft) + 1);
        return true;
    case cmdSampleGrid:
        OnSampleGrid();
        return true;
    case cmdQuickFade:
        if (m_hWndCtrl)
            PostCtrlMessage(CCtrlSamples::idQuickFade);
        return true;
    case cmdPrevSample:
    case cmdNextSample:
        if (m_hWndCtrl)
            SendCtrlMessage(command == cmdPrevSample ? 29 : 30);
        return true;
    case cmdSelectAll:
        if (SampleLength() != 0)
            SetCurSel(0, SampleLength());
        return true;
    case cmdCopy:
        CopyToClipboard();
        return true;
    case cmdCut:
        // The copy has to come first, as the deletion removes the frames and clears the selection.
        CopyToClipboard();
        DeleteSelection();
        return true;
    case cmdPaste:
        PasteFromClipboard(0);
        return true;
    case cmdMixPaste:
        PasteFromClipboard(1);
        return true;
    case cmdInsertPaste:
        PasteFromClipboard(2);
        return true;
    case cmdUndo:
    case cmdRedo:
        if (doc && m_nSample > 0)
        {
            const bool done = command == cmdUndo ? doc->GetSampleUndo().Undo(m_nSample)
                                                 : doc->GetSampleUndo().Redo(m_nSample);
            if (done)
            {
                // The sample may be shorter now. A selection of 500 to 900 in a sample that is
                // back to 600 frames becomes 500 to 600, and it becomes empty when both ends lie
                // past the new end.
                m_dwBeginSel = std::min(m_dwBeginSel, SampleLength());
                m_dwEndSel = std::min(m_dwEndSel, SampleLength());
                SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData | UpdateHint::SampleNames, true, false);
                SetZoom(m_nZoom, -1);
                m_NeedsRender = true;
                Invalidate();
            }
        }
        return true;
    default:
        if (command >= cmdCue1Here && command < cmdCue1Here + 9)
        {
            SetPointToMenuFrame(command);
            return true;
        }
        return false;
    }
}

bool CViewSample::OnUpdateCommandUI(std::uint32_t command, CommandUI &ui)
{
    CModDoc *doc = m_Document ? m_Document->GetModDoc() : nullptr;
    switch (command)
    {
    case cmdUndo:
    case cmdRedo:
    {
        const bool undo = command == cmdUndo;
        const auto list = undo ? UndoList::Undo : UndoList::Redo;
        const bool valid = doc && m_nSample > 0 && m_nSample < 4000;
        // The slot is asked for just after the sample number has been checked. The text of the
        // newest step is also read just when there is one, so an empty list leaves the plain word.
        const bool has = valid && doc->GetSampleUndo().Slot(list, m_nSample) != nullptr;
        ui.enabled = has;
        QString text = undo ? QStringLiteral("Undo ") : QStringLiteral("Redo ");
        if (has)
            text += QString::fromStdString(undo ? doc->GetSampleUndo().NewestUndoText(m_nSample)
                                                : doc->GetSampleUndo().NewestRedoText(m_nSample));
        ui.text = text;
        return true;
    }
    case cmdSelectAll:
    case cmdCut:
        ui.enabled = SampleLength() != 0;
        return true;
    case cmdCopy:
        ui.enabled = SampleLength() != 0 || IsOPL();
        return true;
    case cmdPaste:
    case cmdMixPaste:
    case cmdInsertPaste:
    {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        ui.enabled = mime && (mime->hasFormat(QStringLiteral("audio/wav")) || mime->hasFormat(QStringLiteral("audio/x-wav")));
        return true;
    }
    default:
        return false;
    }
}

// ---- clipboard and drops

void CViewSample::CopyToClipboard()
{
    const CSoundFile *song = SoundFile();
    const Sample *sample = EditableSample();
    if (!song || !sample)
        return;
    if (sample->m_Flags & SampleFlag::OPL)
    {
        // An OPL patch travels as the S3M sample record that holds it, with the sample's name.
        std::ostringstream out;
        if (!song->SaveS3ISample(m_nSample, out))
            return;
        const std::string record = out.str();
        auto *mime = new QMimeData;
        mime->setData(QStringLiteral("audio/wav"), QByteArray(record.data(), qsizetype(record.size())));
        QGuiApplication::clipboard()->setMimeData(mime);
        return;
    }
    const std::uint32_t length = sample->HasData() ? sample->m_Length : 0;
    // The end is cut to the sample first and the start to the end after it, so the two stay in
    // order even when the sample has become shorter. An empty range then means the whole sample,
    // which is also copied with its loops and cue points.
    m_dwEndSel = std::min(m_dwEndSel, length);
    m_dwBeginSel = std::min(m_dwBeginSel, m_dwEndSel);
    const bool whole = m_dwBeginSel >= m_dwEndSel;
    const std::vector<std::byte> file = SampleViewPaste::WriteWav(*song, m_nSample, whole ? 0 : m_dwBeginSel,
                                                                  whole ? length : m_dwEndSel, whole);
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("audio/wav"),
                  QByteArray(reinterpret_cast<const char *>(file.data()), qsizetype(file.size())));
    QGuiApplication::clipboard()->setMimeData(mime);
}

void CViewSample::PasteFromClipboard(int mode, std::optional<std::uint32_t> mixAt)
{
    CSoundFile *song = SoundFile();
    Sample *sample = EditableSample();
    if (!song || !sample)
        return;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return;
    QByteArray bytes = mime->data(QStringLiteral("audio/wav"));
    if (bytes.isEmpty())
        bytes = mime->data(QStringLiteral("audio/x-wav"));
    if (bytes.isEmpty())
        return;
    // An empty slot or an OPL patch has no audio to mix with or to insert into, so the clipboard
    // replaces it. This comes before the mix dialog, which is then not shown.
    if (!sample->HasData() || (sample->m_Flags & SampleFlag::OPL))
        mode = 0;
    if (mode == 1)
    {
        // The clipboard goes where the user points: the dialog starts at that frame, and may move it.
        CMixSampleDlg::Offset() =
            std::min(mixAt ? *mixAt : m_dwEndSel > m_dwBeginSel ? m_dwBeginSel : m_dwBeginDrag, sample->m_Length);
        CMixSampleDlg dialog(this);
        if (!(m_RunDialog ? m_RunDialog(dialog) : dialog.exec() == QDialog::Accepted))
            return;
    }
    // The clipboard is decoded before the audio is touched: only the swap below holds the audio mutex.
    const AppSettings *settings = ViewsHost::Settings();
    SampleViewPaste::Decoded decoded;
    if (!decoded.Decode(std::span<const std::byte>(reinterpret_cast<const std::byte *>(bytes.constData()),
                                                   std::size_t(bytes.size())),
                        song->GetType(), !settings || settings->m_MayNormalizeSamplesOnLoad.Get()))
        return;
    // The step is taken once the clipboard has turned out to be readable, and each later failure
    // drops it again.
    const bool prepared = PrepareUndo(int(SampleUndoType::Replace), "Paste");
    const Sample &clip = decoded.GetSample();
    // Frames and an OPL patch cannot be combined, so when just one side is a patch the sample is
    // replaced after all.
    if ((clip.m_Flags & SampleFlag::OPL) != (sample->m_Flags & SampleFlag::OPL))
        mode = 0;
    if (mode == 0)
    {
        const std::string oldName = song->GetSampleName(m_nSample);
        char oldFileName[sizeof(sample->m_FileName)];
        // The names are saved because the copy overwrites them. Those of the clipboard win, and
        // the old ones come back where it brings none, so that pasting a nameless clip does not
        // empty the sample's name.
        std::memcpy(oldFileName, sample->m_FileName, sizeof(oldFileName));
        // The copy is made aside and swapped in under the audio mutex: a long sample never stalls playback.
        if (!song->CopySampleFromSong(m_nSample, decoded.Song(), 1))
        {
            MessageReport::Error(u"Not enough memory", this);
            DropUndo(prepared);
            return;
        }
        sample = EditableSample();
        if (song->GetSampleName(m_nSample).empty())
            song->SetSampleName(m_nSample, oldName);
        if (sample->m_FileName[0] == 0)
            std::memcpy(sample->m_FileName, oldFileName, sizeof(oldFileName));
        song->ClearExternalSamplePath(m_nSample);
        m_dwBeginSel = m_dwEndSel = 0;
    }
    else
    {
        SampleViewPaste::Combined combined;
        const bool made = mode == 1 ? SampleViewPaste::Mix(*sample, clip, CMixSampleDlg::Offset(),
                                                           CMixSampleDlg::SourceAmplify(),
                                                           CMixSampleDlg::ClipboardAmplify(), combined)
                                    : SampleViewPaste::Insert(*sample, clip, m_dwBeginSel, m_dwEndSel, m_dwBeginDrag,
                                                              combined);
        if (!made)
        {
            MessageReport::Error(u"Not enough memory", this);
            DropUndo(prepared);
            return;
        }
        // With 300 frames inserted at 100, a loop of 200 to 400 moves to 500 to 700 and a point at
        // 50 stays. It runs inside the swap, so the player does not see new audio with old points.
        auto shift = [&combined](std::uint32_t &point)
        {
            if (point >= combined.selectionStart)
                point += combined.inserted;
        };
        const std::uint32_t format = (combined.sixteenBit ? SampleFlag::SixteenBit : 0) |
                                     (combined.channels == 2 ? SampleFlag::Stereo : 0);
        // Release hands the buffer over to SwapData, and `combined` then has nothing left to free.
        // The other fields stay readable, and the selection is taken from them below.
        const std::uint32_t length = combined.length;
        // The swap, the shifted points and the loop padding in one hold of the lock; the old buffer is freed
        // after it.
        SampleEdit::SwapData(*sample, combined.Release(), length, format, *song,
                             [&]
                             {
                                 if (combined.inserted)
                                 {
                                     shift(sample->m_LoopStart);
                                     shift(sample->m_LoopEnd);
                                     shift(sample->m_SustainStart);
                                     shift(sample->m_SustainEnd);
                                 }
                             });
        m_dwBeginSel = combined.selectionStart;
        m_dwEndSel = combined.selectionEnd;
    }
    if (sample->HasData())
        SampleEdit::RefreshChannelLoops(*sample, *song);
    SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData | UpdateHint::SampleNames, true, false);
    SetZoom(m_nZoom, -1);
    Invalidate();
}

namespace
{
// The first region of a bank instrument whose keys hold the note; `any` takes the first region whatever its keys.
std::optional<std::uint32_t> RegionForKey(const BankInstrument &instrument, std::uint32_t key, bool any)
{
    // The stated count and the regions really present can differ in a bank, so the smaller one
    // limits the loop.
    const std::uint32_t count = std::min<std::uint32_t>(instrument.regionCount, std::uint32_t(instrument.regions.size()));
    for (std::uint32_t r = 0; r < count; r++)
    {
        const BankRegion &region = instrument.regions[r];
        // Both ends of a key range belong to it, and where ranges overlap the first region wins.
        if (any || (key >= region.keyLow && key <= region.keyHigh))
            return r;
    }
    return std::nullopt;
}
} // namespace

bool CViewSample::DropBankSample(const SoundBank &bank, std::uint32_t instrument, std::uint32_t region)
{
    CSoundFile *song = SoundFile();
    CModDoc *doc = m_Document ? m_Document->GetModDoc() : nullptr;
    if (!song || !doc || !EditableSample())
        return false;
    // The wave is read from the bank's file into a song of its own: only the swap below holds the audio mutex, and
    // a wave that cannot be read leaves the sample as it was.
    CSoundFile scratch;
    scratch.InitializeForType(song->GetType());
    scratch.m_NumSamples = 1;
    if (!bank.ExtractSample(scratch, 1, instrument, region, 0))
        return false;
    const bool prepared = PrepareUndo(int(SampleUndoType::Replace), "Replace");
    // The copy is built aside and swapped in under the audio mutex.
    if (!song->CopySampleFromSong(m_nSample, scratch, 1))
    {
        DropUndo(prepared);
        return false;
    }
    // The old selection refers to frames of the replaced sample. The redraw and the hint to the
    // other views are left to DropItem.
    m_dwBeginSel = m_dwEndSel = 0;
    return true;
}

MsgParam CViewSample::OnDropItem(MsgParam drop, MsgParam data)
{
    const auto *record = reinterpret_cast<const TreeDragRecord *>(data);
    if (record == nullptr)
        return 0;
    SampleDropItem item;
    // A query asks just whether the item could land here while it is still being dragged, so
    // DropItem must answer it without changing anything.
    item.drop = drop != TreeDragQuery;
    item.kind = int(record->kind);
    item.song = record->song;
    item.index = record->value;
    if (record->kind == TreeDragKind::SoundBankInstrument)
    {
        item.bank = TreeDragBanks::Find(record->value);
        item.value = std::int32_t(std::uint32_t(record->word));
    }
    if (const zik::ustring *path = record->Path())
        item.path = zik::FilePath(*path);
    return DropItem(&item);
}

MsgParam CViewSample::DropItem(const SampleDropItem *item)
{
    CSoundFile *song = SoundFile();
    if (!item || !song)
        return 0;
    const int itemKind = item->kind;
    bool accept = false;
    switch (itemKind)
    {
    case 1:
        accept = item->bank != nullptr && !item->bank->instruments.empty();
        break;
    case 2:
        accept = item->song == song ? (item->index != 0 && item->index <= song->GetNumSamples())
                                    : (item->song != nullptr && item->index != 0);
        break;
    case 4:
    case 5:
        accept = !item->path.empty();
        break;
    default:
        break;
    }
    // Up to this point nothing has been changed, which lets the same method answer the query
    // during a drag and carry out the drop afterwards.
    if (!accept || !item->drop)
        return accept ? 1 : 0;
    MsgParam result = 1;
    if (itemKind == 1)
    {
        const SoundBank &bank = *item->bank;
        const std::uint32_t instrument = std::uint32_t(item->value) & 0x7FFF;
        std::uint32_t region = 0;
        if (instrument < bank.instruments.size())
        {
            // A negative value names a region in bits 16 to 23, with the instrument in the low 15
            // bits: 0x80030005 is region 3 of instrument 5. Otherwise the region that holds key 60
            // is used, or the first one when none does.
            if (item->value < 0)
                region = (std::uint32_t(item->value) >> 16) & 0xFF;
            else
                region = RegionForKey(bank.instruments[instrument], 60, false).value_or(0);
        }
        result = DropBankSample(bank, instrument, region) ? 1 : 0;
        SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData | UpdateHint::SampleNames, true, false);
    }
    else if (itemKind == 5 && SoundBank::IsSoundBankFile(item->path.ToWide()))
    {
        SoundBank bank;
        result = 0;
        // A bank that cannot be opened is passed to the pane as an ordinary sample file, if there
        // is a pane.
        if (!bank.OpenFile(item->path.ToWide()))
            result = m_hWndCtrl ? SendCtrlMessage(31, reinterpret_cast<MsgParam>(&item->path)) : 0;
        else
        {
            // Bit 7 of the index asks for a drum and the low seven bits name its key: 0xA4 is key
            // 36 in a drum kit. Without that bit the index is a program number, and the search
            // ends at the first instrument that fits.
            const bool drum = (item->index & 0x80) != 0;
            const std::uint32_t key = item->index & 0x7F;
            std::optional<std::pair<std::uint32_t, std::uint32_t>> found;
            for (std::uint32_t i = 0; i < bank.instruments.size() && !found; i++)
            {
                const BankInstrument &candidate = bank.instruments[i];
                if (candidate.IsDrumKit() != drum)
                    continue;
                // Key 0 takes the first region of the kit whatever its keys. For a melodic
                // instrument an index above 127, such as 256, matches any program, so the first
                // melodic one is used.
                if (drum)
                {
                    if (const auto region = RegionForKey(candidate, key, key == 0))
                        found.emplace(i, *region);
                }
                else if (item->index > 127 || (candidate.program & 0x7F) == item->index)
                    found.emplace(i, RegionForKey(candidate, 60, false).value_or(0));
            }
            if (found)
                result = DropBankSample(bank, found->first, found->second) ? 1 : 0;
            SetModified(UpdateHint::SampleInfo | UpdateHint::SampleData | UpdateHint::SampleNames, true, false);
        }
    }
    else if (!m_hWndCtrl)
        return 0;
    else if (itemKind == 2 && item->song == song)
        SendCtrlMessage(19, MsgParam(item->index));
    else if (itemKind == 2)
    {
        // The message carries the address of this local pair, so it must be sent and not posted:
        // the pair is gone once the method returns. The paths in message 31 travel the same way.
        const std::pair<const CSoundFile *, SAMPLEINDEX> source{item->song, SAMPLEINDEX(item->index)};
        result = SendCtrlMessage(35, reinterpret_cast<MsgParam>(&source));
    }
    else
        result = SendCtrlMessage(31, reinterpret_cast<MsgParam>(&item->path));
    // The new sample can have another length, so the scroll range is fitted to it. The focus
    // follows the drop, so that keys go to the sample just placed here.
    SetZoom(m_nZoom, -1);
    Invalidate();
    setFocus(Qt::OtherFocusReason);
    return result;
}

void CViewSample::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CViewSample::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Loading is the pane's work, so without one the drop is not accepted.
    if (urls.isEmpty() || !m_hWndCtrl)
        return;
    event->acceptProposedAction();
    // Files come from another program's window: the user's eyes go to where they land.
    if (QWidget *main = window())
    {
        main->raise();
        main->activateWindow();
    }
    for (qsizetype i = 0; i < urls.size(); i++)
    {
        // An address that is not a file on this computer is passed over, and the rest of the list
        // is still loaded.
        if (!urls[i].isLocalFile())
            continue;
        const zik::FilePath path = zik::FilePath::FromNative(urls[i].toLocalFile().toStdString());
        // Each further file goes into a new slot.
        if (SendCtrlMessage(31, reinterpret_cast<MsgParam>(&path)) && i + 1 < urls.size())
            SendCtrlMessage(CCtrlSamples::idNewSample);
    }
}

void RegisterSampleView()
{
    // The factory calls this function whenever it needs a sample view, so each one is a new object
    // owned by whoever asked for it.
    ViewFactory::RegisterView(ViewClass::Sample, [] { return std::make_unique<CViewSample>(); });
}

void UnregisterSampleView()
{
    ViewFactory::UnregisterView(ViewClass::Sample);
}
