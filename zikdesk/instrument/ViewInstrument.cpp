// The envelope view's state, coordinates, scrolling and zoom, drawing, its button strip, and its answers to
// update hints, pane requests and playback notifications. Editing is in ViewInstrumentEdit.cpp, the clipboard,
// files, drops and scaling in ViewInstrumentExchange.cpp.

#include "zikdesk/instrument/ViewInstrument.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/keys/KeyCommandSet.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/PlaybackNotification.h"
#include "zikdesk/views/ViewMessages.h"
#include "zikdesk/views/ViewsHost.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

// Static, so the values are shared by the views of this class and outlast any single one of them.
double CViewInstrument::s_ScaleTicks = 1.0;
double CViewInstrument::s_ScaleValues = 1.0;
double CViewInstrument::s_ScaleOffset = 0.0;

namespace
{

// One row per strip slot, and the row's index is the slot number. UpdateToolbar addresses slots by
// literal number (9 is the loop button, 17 is zoom in), so inserting or moving a row in the table
// means renumbering there too.
struct SlotInfo
{
    std::uint32_t command; // 0: separator
    const char *text;
    const char *glyph;
    CommandID key;
};

// The strip's slots in order, with the key command whose first key the tool tip names.
constexpr SlotInfo kSlotInfo[CViewInstrument::kSlots] = {
    {EnvelopeCmd::ShowVolume, "Show Volume Envelope", "V", kcSwitchToVolumeEnvelope},
    {EnvelopeCmd::ShowPanning, "Show Panning Envelope", "P", kcSwitchToPanningEnvelope},
    {EnvelopeCmd::ShowPitch, "Show Pitch/Filter Envelope", "F", kcSwitchToPitchFilterEnvelope},
    {0, "", "", kcNull},
    {EnvelopeCmd::ToggleVolume, "Enable or disable the volume envelope", "v", kcToggleVolumeEnvelope},
    {EnvelopeCmd::TogglePanning, "Enable or disable the panning envelope", "p", kcTogglePanningEnvelope},
    {EnvelopeCmd::TogglePitch, "Enable or disable the pitch envelope", "i", kcTogglePitchEnvelope},
    {EnvelopeCmd::ToggleFilter, "Enable or disable the filter envelope", "f", kcToggleFilterEnvelope},
    {0, "", "", kcNull},
    {EnvelopeCmd::Loop, "Enable or disable the envelope loop", "L", kcToggleEnvelopeLoop},
    {EnvelopeCmd::Sustain, "Enable or disable the envelope sustain", "S", kcToggleEnvelopeSustainLoop},
    {EnvelopeCmd::Carry, "Enable or disable envelope carry", "C", kcToggleEnvelopeCarry},
    {0, "", "", kcNull},
    {EnvelopeCmd::SampleMap, "Edit the sample map", "M", kcEditSampleMap},
    {0, "", "", kcNull},
    {EnvelopeCmd::Grid, "Show/hide row guidelines", "#", kcNull},
    {0, "", "", kcNull},
    {EnvelopeCmd::ZoomIn, "Zoom In", "+", kcInsEnvZoomIn},
    {EnvelopeCmd::ZoomOut, "Zoom Out", "-", kcInsEnvZoomOut},
    {0, "", "", kcNull},
    {EnvelopeCmd::Load, "Load instrument envelope from file", "O", kcLoadEnvelope},
    {EnvelopeCmd::Save, "Save instrument envelope to file", "W", kcSaveEnvelope},
};

// Checked, disabled and hover are single bits, while held is the hover bit plus 8. A button
// without 8 reaches at most 2 + 4 + 1 = 7, so Render can recognise a held button by state >= 9.
constexpr std::uint32_t kStateChecked = 2, kStateDisabled = 4, kStateHover = 1, kStateHeld = 9;
constexpr std::uint32_t kDragging = 0x1, kButtonHeld = 0x2, kOverMarker = 0x4;

int Scaled(int length, int dpi)
{
    return ViewsHost::ScaleFrom96(length, dpi);
}

// The red component sits in the lowest byte, the reverse of QRgb: 0x00FF8000 gives red 0, green
// 0x80 and blue 0xFF.
QColor FromColorRef(std::uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The fallback serves when no settings object exists. The index goes into m_Colors unchecked, so
// callers must pass a valid one.
QColor SettingColour(int index, QColor fallback)
{
    const AppSettings *settings = ViewsHost::Settings();
    return settings ? FromColorRef(settings->m_Colors[static_cast<std::size_t>(index)]) : fallback;
}

} // namespace

CViewInstrument::CViewInstrument()
{
    // All bits set marks an unused entry. RenderGraph skips such play positions, so a fresh view
    // shows no playback line.
    m_NoteChannels.fill(0xFFFF);
    m_PlayPositions.fill(0xFFFFFFFF);
    // The strip is created as a child widget of this view, so Qt deletes it together with the view
    // and no explicit delete is needed.
    m_Strip = new CEnvelopeStrip(*this);
    // The top margin keeps the viewport clear of the strip. 96 dpi is provisional here;
    // OnInitialUpdate sets the margin again for the real resolution.
    setViewportMargins(0, Scaled(29, 96), 0, 0);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    // paintEvent covers the whole viewport with an opaque image, so Qt can leave out erasing the
    // background, which would only flicker.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setAccessibleName(QStringLiteral("Volume envelope has no points"));
}

CViewInstrument::~CViewInstrument() = default;

// ---- what is shown

CModDoc *CViewInstrument::Doc() const
{
    return m_Document ? m_Document->GetModDoc() : nullptr;
}

CSoundFile *CViewInstrument::Song() const
{
    return m_Document ? &m_Document->GetSoundFile() : nullptr;
}

// The one place where the instrument number is checked against the song: 0, a number above the
// count and an empty slot all give null. The other accessors build on it, which lets the view hold
// a number whose instrument does not exist.
Instrument *CViewInstrument::CurrentInstrumentPtr() const
{
    CSoundFile *song = Song();
    if (!song || m_Instrument == 0 || m_Instrument > song->GetNumInstruments())
        return nullptr;
    return song->m_Instruments[m_Instrument];
}

bool CViewInstrument::HasInstrument() const
{
    return CurrentInstrumentPtr() != nullptr;
}

Envelope *CViewInstrument::CurrentEnvelope() const
{
    Instrument *instrument = CurrentInstrumentPtr();
    return instrument ? &instrument->GetEnvelope(m_EnvelopeType) : nullptr;
}

int CViewInstrument::PointCount() const
{
    const Envelope *envelope = CurrentEnvelope();
    return envelope ? static_cast<int>(envelope->size()) : 0;
}

// PointCount is 0 without an envelope, so the range test fails before CurrentEnvelope is
// dereferenced. An index out of range reads as 0, as PointValue does too.
int CViewInstrument::PointTick(int i) const
{
    return i >= 0 && i < PointCount() ? (*CurrentEnvelope())[i].m_Tick : 0;
}

int CViewInstrument::PointValue(int i) const
{
    return i >= 0 && i < PointCount() ? (*CurrentEnvelope())[i].m_Value : 0;
}

int CViewInstrument::ReleaseNode() const
{
    const Envelope *envelope = CurrentEnvelope();
    return envelope ? envelope->m_ReleaseNode : Envelope::NoReleaseNode;
}

int CViewInstrument::SelectedPointIndex() const
{
    const Envelope *envelope = CurrentEnvelope();
    return envelope ? EnvelopeEdit::SelectedPointIndex(*envelope, m_SelectedItem) : 0;
}

EnvelopeEdit::FormatLimits CViewInstrument::Limits() const
{
    const CSoundFile *song = Song();
    if (!song)
        return {};
    const FormatSpecification &format = song->GetModSpecifications();
    return {format.maxEnvelopePoints, format.hasReleaseNode, IsXM()};
}

bool CViewInstrument::IsITLike() const
{
    const CSoundFile *song = Song();
    return song && (song->GetType() & (MOD_TYPE_IT | MOD_TYPE_NATIVE));
}

bool CViewInstrument::IsXM() const
{
    const CSoundFile *song = Song();
    return song && (song->GetType() & MOD_TYPE_XM);
}

// Built anew on each call, so it follows the current zoom, scroll position and size. The height is
// held at 1 or more, the same lower bound RenderGraph applies to its image.
EnvelopeEdit::Geometry CViewInstrument::Geometry() const
{
    return {m_Zoom, m_PointRadius, m_nScrollPosX, std::max(viewport()->height(), 1)};
}

QPoint CViewInstrument::PointPosition(int i) const
{
    const EnvelopeEdit::Geometry g = Geometry();
    return {EnvelopeEdit::TickToX(g, PointTick(i)), EnvelopeEdit::ValueToY(g, PointValue(i))};
}

std::string CViewInstrument::AccessibleText() const
{
    const Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return {};
    return EnvelopeEdit::AccessibleName(*envelope, m_EnvelopeType, m_SelectedItem);
}

// Shows an instrument and one of its envelopes, and directs the document's playback notifications
// to this view. Numbers outside 1 to 255 are refused with nothing changed, but a number with no
// instrument behind it is accepted and shows an empty graph. Any envelope type other than panning
// or pitch falls back to volume.
bool CViewInstrument::SetCurrentInstrument(INSTRUMENTINDEX instrument, int envelopeType)
{
    CModDoc *doc = Doc();
    if (!m_Document || instrument < 1 || instrument > 255)
        return false;
    if (envelopeType != EnvelopeEdit::kPanning && envelopeType != EnvelopeEdit::kPitch)
        envelopeType = EnvelopeEdit::kVolume;
    m_Instrument = instrument;
    m_EnvelopeType = static_cast<std::uint8_t>(envelopeType);
    if (doc)
    {
        // Indexed by envelope type, so the order must follow the values of kVolume, kPanning and
        // kPitch. The fallback above keeps other values from reaching the index.
        static constexpr std::uint16_t kNotify[] = {PlaybackNotification::VolEnv, PlaybackNotification::PanEnv,
                                                    PlaybackNotification::PitchEnv};
        doc->SetNotificationType(kNotify[envelopeType]);
        doc->SetNotificationItem(m_Instrument);
        doc->SetFollowWnd(static_cast<QWidget *>(this));
    }
    // These three read the instrument and envelope type through the accessors, so both members
    // must be set before this point.
    UpdateScrollSize();
    UpdateToolbar();
    Refresh();
    return true;
}

void CViewInstrument::OnInitialUpdate()
{
    CModScrollView::OnInitialUpdate();
    const int dpi = ViewsHost::DpiX(this);
    m_nDPIx = m_nDPIy = dpi;
    // Zoom and point radius grow with the resolution: 96 dpi starts with a zoom of 4, 144 dpi with
    // 6. This is the only place that derives the zoom from the dpi; OnDpiChanged leaves it alone.
    m_Zoom = 4.0f * static_cast<float>(dpi) / 96.0f;
    m_PointRadius = Scaled(4, dpi);
    setViewportMargins(0, Scaled(29, dpi), 0, 0);
    UpdateScrollSize();
    UpdateToolbar();
}

void CViewInstrument::UpdateView(UpdateHint hint, const void *hintSource)
{
    // Changes this view broadcast itself are skipped, so the code that sends such a hint must
    // refresh the view on its own.
    if (hintSource == this)
        return;
    const std::uint32_t raw = hint.Raw();
    // A hint with either of the two lowest bits set refreshes regardless of category and item.
    // Other hints must be of the category tested here, carry the envelope flag and concern the
    // shown instrument.
    if (!(raw & 0x3))
    {
        if ((raw & UpdateHint::CategoryMask) != 0x180 || !(raw & UpdateHint::Envelopes))
            return;
        const std::uint32_t item = raw >> UpdateHint::ItemShift;
        // Item 0 addresses no particular instrument and therefore concerns the shown one as well.
        if (item != 0 && item != m_Instrument)
            return;
    }
    UpdateScrollSize();
    UpdateToolbar();
    Refresh();
}

MsgParam CViewInstrument::OnModViewMsg(std::uint32_t code, MsgParam param)
{
    switch (code)
    {
    case 4:
        // Saves the view state into a record of the caller's, which must hold at least three
        // bytes: envelope type, grid switch and a mark that the record is filled. The next case
        // reads the same layout.
        if (auto *record = reinterpret_cast<std::uint8_t *>(param))
        {
            record[0] = m_EnvelopeType;
            record[1] = m_ShowGrid ? 1 : 0;
            record[2] = 1;
        }
        return 0;
    case 5:
        // Without the mark in the third byte the record is ignored, so one that was never filled,
        // such as a zeroed one, does not reset the view.
        if (const auto *record = reinterpret_cast<const std::uint8_t *>(param); record && record[2] == 1)
        {
            // Set before SetCurrentInstrument, whose toolbar update and repaint then already use
            // the restored grid switch.
            m_ShowGrid = record[1] != 0;
            SetCurrentInstrument(m_Instrument, record[0]);
        }
        return 0;
    case 26:
        SetCurrentInstrument(static_cast<INSTRUMENTINDEX>(param), m_EnvelopeType);
        return 0;
    default:
        CModScrollView::OnModViewMsg(code, param);
        return 0;
    }
}

MsgParam CViewInstrument::OnPlaybackNotify(const PlaybackNotification *notification)
{
    if (!notification)
        return 0;
    if (notification->type & PlaybackNotification::Stop)
    {
        // Looked up before the positions are cleared, so that a stop repaints only when playback
        // lines were on screen.
        const bool anySet = std::any_of(m_PlayPositions.begin(), m_PlayPositions.end(),
                                        [](std::uint32_t p) { return p != 0xFFFFFFFF; });
        m_PlayPositions.fill(0xFFFFFFFF);
        m_NotesOn.reset();
        if (anySet)
            viewport()->update();
        return 0;
    }
    static constexpr std::uint32_t kBits[] = {PlaybackNotification::VolEnv, PlaybackNotification::PanEnv,
                                              PlaybackNotification::PitchEnv};
    // Notifications for another envelope type or another instrument are dropped; their positions
    // would be drawn on the wrong curve.
    if (!(notification->type & kBits[m_EnvelopeType]) || notification->item != m_Instrument)
        return 0;
    bool changed = false;
    // The positions are copied one for one, so the notification must supply at least as many as
    // m_PlayPositions holds. Each is compared before it is overwritten, and a notification that
    // moves nothing causes no repaint.
    for (std::size_t i = 0; i < m_PlayPositions.size(); i++)
    {
        const auto p = static_cast<std::uint32_t>(notification->pos[i]);
        changed |= p != m_PlayPositions[i];
        m_PlayPositions[i] = p;
    }
    if (changed)
        viewport()->update();
    return 0;
}

// ---- scrolling and zoom

void CViewInstrument::UpdateScrollSize()
{
    // Must run after each change of zoom, envelope length or viewport width. The range is the part
    // that does not fit: a total of 1000 in a viewport 600 wide gives 0 to 400, and a graph that
    // fits gives 0 to 0.
    const Envelope *envelope = CurrentEnvelope();
    static const Envelope kEmpty;
    m_ScrollTotal = m_Document ? EnvelopeEdit::ScrollWidth(envelope ? *envelope : kEmpty, m_Zoom) : 0;
    QScrollBar *bar = horizontalScrollBar();
    // The steps follow the zoom: zoom 4 scrolls by 4 per step and 16 per page. A zoom below 0.5
    // rounds to 0, hence the lower bound of 1 for both.
    const int line = static_cast<int>(std::lround(m_Zoom));
    bar->setRange(0, std::max(m_ScrollTotal - viewport()->width(), 0));
    bar->setPageStep(std::max(4 * line, 1));
    bar->setSingleStep(std::max(line, 1));
    // setRange may have pulled the value back into a smaller range, so the position is read from
    // the bar afterwards instead of being kept.
    m_nScrollPosX = bar->value();
}

void CViewInstrument::SetZoom(float zoom)
{
    // Clamped before the comparison, so asking for more at either limit counts as no change and
    // ends here.
    zoom = EnvelopeEdit::ClampZoom(zoom);
    if (zoom == m_Zoom)
        return;
    m_Zoom = zoom;
    Refresh();
    UpdateScrollSize();
    UpdateToolbar();
}

void CViewInstrument::wheelEvent(QWheelEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    // With Shift held the wheel does nothing, but the event is still accepted so that it does not
    // travel on to the parent widget.
    if (mods & Qt::ShiftModifier)
        return event->accept();
    if (mods & Qt::ControlModifier)
    {
        // Zooms only with Ctrl alone and no mouse button down, so the scale cannot change under a
        // drag. Other combinations with Ctrl are swallowed without effect.
        if (mods == Qt::ControlModifier && event->buttons() == Qt::NoButton)
            SetZoom(EnvelopeEdit::WheelZoom(m_Zoom, event->angleDelta().y()));
        return event->accept();
    }
    CModScrollView::wheelEvent(event);
}

// Replaces the base behaviour of moving the viewport's pixels. The graph is drawn whole for the
// current position, so a scroll only records the position and asks for a repaint.
void CViewInstrument::scrollContentsBy(int, int)
{
    m_nScrollPosX = horizontalScrollBar()->value();
    viewport()->update();
}

void CViewInstrument::resizeEvent(QResizeEvent *event)
{
    CModScrollView::resizeEvent(event);
    // The strip lies in the top margin outside the viewport, so no layout places it; its height
    // comes from the margin set for the current dpi.
    m_Strip->setGeometry(0, 0, width(), viewportMargins().top());
    if (viewport()->width() > 0 && viewport()->height() > 0)
        UpdateScrollSize();
}

void CViewInstrument::OnDpiChanged()
{
    const int dpi = ViewsHost::DpiX(this);
    // SlotRect scales the buttons by m_nDPIx, so the new value has to be stored before the strip
    // is laid out and repainted.
    if (dpi == m_nDPIx && dpi == m_nDPIy)
        return;
    // Points and the strip take their size for the new resolution; the zoom, a choice of the user's, stays.
    m_nDPIx = m_nDPIy = dpi;
    m_PointRadius = Scaled(4, dpi);
    setViewportMargins(0, Scaled(29, dpi), 0, 0);
    m_Strip->setGeometry(0, 0, width(), viewportMargins().top());
    m_Strip->update();
    UpdateScrollSize();
    Refresh();
}

void CViewInstrument::focusInEvent(QFocusEvent *event)
{
    CModScrollView::focusInEvent(event);
    // Selecting the same instrument again makes this view the document's follow window once more,
    // so the playback positions go to the view that has the focus.
    SetCurrentInstrument(m_Instrument, m_EnvelopeType);
}

void CViewInstrument::Refresh()
{
    viewport()->update();
    // The accessible name is set only when it differs, since setting it notifies screen readers
    // and would repeat the text on every refresh. With no envelope the text is empty and the
    // previous name stays.
    const QString name = QString::fromStdString(AccessibleText());
    if (!name.isEmpty() && name != accessibleName())
        setAccessibleName(name);
}

// ---- drawing

void CViewInstrument::DrawGrid(QPainter &painter, int width, int height)
{
    const CSoundFile *song = Song();
    if (!song)
        return;
    // A lower bound of 1, because the speed is both a divisor and the loop's step; 0 would divide
    // by zero.
    const int speed = std::max<int>(song->m_PlayState.speed, 1);
    // Integer division rounds down to a row start. At speed 6, a left edge at tick 20 starts at
    // 18, which is row 3, and a right edge at tick 100 ends at 96.
    const int first = ScreenToTick(0) / speed * speed, last = ScreenToTick(width) / speed * speed;
    const int measure = static_cast<int>(song->m_DefaultRowsPerMeasure),
              beat = static_cast<int>(song->m_DefaultRowsPerBeat);
    for (int tick = first; tick <= last; tick += speed)
    {
        const int row = tick / speed;
        QColor colour(0x33, 0x33, 0x33);
        // Measures are tested first because a row may start both: with 16 rows per measure and 4
        // per beat, row 16 gets the brighter measure colour and row 20 the beat colour. A length
        // of 0 turns its highlight off and keeps the modulo from dividing by zero.
        if (measure > 0 && row % measure == 0)
            colour = QColor(0x80, 0x80, 0x80);
        else if (beat > 0 && row % beat == 0)
            colour = QColor(0x55, 0x55, 0x55);
        painter.setPen(colour);
        const int x = EnvelopeEdit::TickToX(Geometry(), tick);
        painter.drawLine(x, 0, x, height - 1);
    }
}

// Paints back to front into m_Graph: background, grid, centre line, loop and sustain markers,
// curve, points and last the playback lines. Later layers cover earlier ones, so the order
// matters. The image is reallocated only when the viewport size changes; without an envelope it
// ends after the centre line.
QImage CViewInstrument::RenderGraph()
{
    const int width = std::max(viewport()->width(), 1), height = std::max(viewport()->height(), 1);
    if (m_Graph.size() != QSize(width, height))
        m_Graph = QImage(width, height, QImage::Format_RGB32);
    const QColor background = SettingColour(27, Qt::black);
    const QColor shadow = palette().color(QPalette::Dark);
    m_Graph.fill(background);
    QPainter painter(&m_Graph);
    if (m_ShowGrid)
        DrawGrid(painter, width, height);
    painter.setPen(shadow);
    painter.drawLine(0, (height - 1) / 2, width - 1, (height - 1) / 2);

    const Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return m_Graph;
    const EnvelopeEdit::Geometry g = Geometry();
    const int r = m_PointRadius;
    auto xOf = [&](int i) { return EnvelopeEdit::TickToX(g, (*envelope)[i].m_Tick); };
    auto yOf = [&](int i) { return EnvelopeEdit::ValueToY(g, (*envelope)[i].m_Value); };
    const int count = static_cast<int>(envelope->size());
    if (count > 0 && (envelope->m_Flags & EnvelopeFlag::Loop))
    {
        // Loop points are limited to the last existing point: with 5 points, a loop end of 7 is
        // drawn at point 4. Without the limit, xOf would read past the end of the envelope.
        const int start = std::min<int>(envelope->m_LoopStart, count - 1);
        const int end = std::min<int>(envelope->m_LoopEnd, count - 1);
        painter.setPen(m_SelectedItem == EnvelopeEdit::kLoopStartItem && (m_MouseFlags & kDragging)
                           ? QColor(0x99, 0x99, 0x99)
                           : shadow);
        // The start line is shifted left and the end line right by half the radius, so a loop on a
        // single point still shows two lines: at x = 100 with radius 4 they are at 98 and 102.
        painter.drawLine(xOf(start) - r / 2, 0, xOf(start) - r / 2, height - 1);
        painter.setPen(m_SelectedItem == EnvelopeEdit::kLoopEndItem && (m_MouseFlags & kDragging)
                           ? QColor(0x99, 0x99, 0x99)
                           : shadow);
        painter.drawLine(xOf(end) + r / 2, 0, xOf(end) + r / 2, height - 1);
    }
    if (count > 0 && (envelope->m_Flags & EnvelopeFlag::Sustain))
    {
        // Sustain markers are dotted and reach a quarter of the height above and below their
        // point, unlike the solid full-height loop lines. In a graph 200 high, a point at y = 80
        // gets a line from 30 to 130.
        painter.setPen(QPen(shadow, 1, Qt::DotLine));
        const int start = std::min<int>(envelope->m_SustainStart, count - 1);
        const int end = std::min<int>(envelope->m_SustainEnd, count - 1);
        painter.drawLine(xOf(start) - r / 2, yOf(start) - height / 4, xOf(start) - r / 2, yOf(start) + height / 4);
        painter.drawLine(xOf(end) + r / 2, yOf(end) - height / 4, xOf(end) + r / 2, yOf(end) + height / 4);
    }
    QColor line = SettingColour(16, Qt::green);
    for (int i = 0; i < count; i++)
    {
        if (i > 0)
        {
            painter.setPen(line);
            painter.drawLine(xOf(i - 1), yOf(i - 1), xOf(i), yOf(i));
        }
        // The colour changes after the segment that leads to the release node is drawn. With
        // release node 2, the segments 0-1 and 1-2 keep the normal colour and those from 2 onwards
        // take the release colour.
        if (i == envelope->m_ReleaseNode)
            line = SettingColour(31, Qt::red);
    }
    // A second pass, so that the points lie on top of every curve segment, including the one that
    // leaves them.
    for (int i = 0; i < count; i++)
    {
        // The release node stays red when it is selected, so that it is never mistaken for a plain point.
        QColor frame = Qt::white;
        // Selection items number the points from 1, so point 0 is selected when m_SelectedItem is
        // 1; hence the i + 1 below.
        if (i == envelope->m_ReleaseNode)
            frame = Qt::red;
        else if (m_SelectedItem == static_cast<std::uint32_t>(i + 1))
            frame = Qt::yellow;
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        // The outline covers (x - r + 1, y - r + 1) to (x + r - 1, y + r - 1) inclusive.
        painter.drawRect(QRect(xOf(i) - r + 1, yOf(i) - r + 1, 2 * r - 2, 2 * r - 2));
    }
    // Ended before the image's pixels are changed directly, so that no painter is active on it
    // during setPixel.
    painter.end();
    for (std::uint32_t position : m_PlayPositions)
    {
        if (position == 0xFFFFFFFF)
            continue;
        // Limited while still unsigned, so that a large position cannot turn negative in the
        // conversion to int.
        const int x = EnvelopeEdit::TickToX(g, static_cast<int>(std::min<std::uint32_t>(position, 65535)));
        if (x < 0 || x >= width)
            continue;
        // Inverting the column keeps the line visible on any colour: black 0xFF000000 becomes
        // white 0xFFFFFFFF. The OR restores the alpha byte, which the inversion clears.
        for (int y = 0; y < height; y++)
            m_Graph.setPixel(x, y, ~m_Graph.pixel(x, y) | 0xFF000000u);
    }
    return m_Graph;
}

void CViewInstrument::paintEvent(QPaintEvent *)
{
    RenderGraph();
    QPainter painter(viewport());
    painter.drawImage(0, 0, m_Graph);
}

// ---- the strip

std::uint32_t CViewInstrument::SlotCommand(int slot)
{
    // 0 stands for a separator as well as for a slot out of range, so a caller needs only one test
    // for "no button here".
    return slot >= 0 && slot < kSlots ? kSlotInfo[slot].command : 0;
}

// Adds up the widths of the slots before this one. At 96 dpi a button takes 24 plus a gap of 3 and
// a separator 14, so slot 4 starts at 4 + 3 * 27 + 14 = 99. Drawing, hit testing and tool tips
// share this rectangle and so stay aligned.
QRect CViewInstrument::SlotRect(int slot) const
{
    if (slot < 0 || slot >= kSlots)
        return {};
    const int dpi = m_nDPIx;
    int left = 4;
    for (int i = 0; i < slot; i++)
        left += kSlotInfo[i].command ? Scaled(24, dpi) + Scaled(3, dpi) : Scaled(14, dpi);
    return {left, 3, kSlotInfo[slot].command ? Scaled(24, dpi) : Scaled(14, dpi), Scaled(22, dpi)};
}

QString CViewInstrument::ToolTipText(int slot) const
{
    if (slot < 0 || slot >= kSlots || !kSlotInfo[slot].command)
        return {};
    QString text = QString::fromLatin1(kSlotInfo[slot].text);
    if (const InputHandler *input = InputHandler::Instance(); input && kSlotInfo[slot].key != kcNull)
    {
        // The key is looked up on each call, so the tip follows a changed key assignment. A
        // command without a key shows its plain text.
        const zik::ustring key = input->GetKeyCommands().FirstKeyText(kSlotInfo[slot].key);
        if (!key.empty())
            text += QStringLiteral(" (%1)").arg(QString::fromStdU16String(key));
    }
    return text;
}

// Works out the state of every button from scratch and repaints the strip only if something
// differs, so calling it often is cheap. It has to be called after a change of envelope, flags,
// zoom, grid, hover or mouse button.
void CViewInstrument::UpdateToolbar()
{
    const Instrument *instrument = CurrentInstrumentPtr();
    const Envelope *envelope = CurrentEnvelope();
    const bool itLike = IsITLike();
    std::array<std::uint32_t, kSlots> states{};
    auto check = [&](int slot, bool on) { states[slot] |= on ? kStateChecked : 0; };
    auto disable = [&](int slot, bool off) { states[slot] |= off ? kStateDisabled : 0; };
    check(0, m_EnvelopeType == EnvelopeEdit::kVolume);
    check(1, m_EnvelopeType == EnvelopeEdit::kPanning);
    check(2, m_EnvelopeType == EnvelopeEdit::kPitch);
    if (instrument)
    {
        check(4, instrument->m_VolumeEnvelope.m_Flags & EnvelopeFlag::On);
        check(5, instrument->m_PanningEnvelope.m_Flags & EnvelopeFlag::On);
        // Pitch and filter share one envelope and are told apart by the Filter flag. On alone
        // checks the pitch button, On with Filter the filter button; Filter without On checks
        // neither.
        const std::uint8_t pitch = instrument->m_PitchEnvelope.m_Flags & (EnvelopeFlag::On | EnvelopeFlag::Filter);
        check(6, pitch == EnvelopeFlag::On);
        check(7, pitch == (EnvelopeFlag::On | EnvelopeFlag::Filter));
    }
    if (envelope)
    {
        check(9, envelope->m_Flags & EnvelopeFlag::Loop);
        check(10, envelope->m_Flags & EnvelopeFlag::Sustain);
        check(11, envelope->m_Flags & EnvelopeFlag::Carry);
    }
    check(15, m_ShowGrid);
    // The pitch/filter envelope and the carry switch are offered only for the formats IsITLike
    // accepts; in other songs their four buttons are greyed.
    for (int slot : {2, 6, 7, 11})
        disable(slot, !itLike);
    disable(17, m_Zoom >= EnvelopeEdit::kMaxZoom);
    disable(18, m_Zoom <= EnvelopeEdit::kMinZoom);
    disable(20, !instrument);
    disable(21, !instrument);
    // The comparison also rules out the value for "no button", which would index past the array.
    // Only the checked and disabled bits are set by now, so adding works like OR: a checked button
    // held down becomes 2 + 9 = 11.
    if (m_HoverButton < kSlots)
        states[m_HoverButton] += (m_MouseFlags & kButtonHeld) ? kStateHeld : kStateHover;
    if (states != m_ButtonStates)
    {
        m_ButtonStates = states;
        m_Strip->update();
    }
}

CEnvelopeStrip::CEnvelopeStrip(CViewInstrument &view) : QWidget(&view), m_View(view)
{
    // With tracking on, moves arrive without a button pressed, which the hover highlight needs.
    setMouseTracking(true);
    setObjectName(QStringLiteral("envelopeToolStrip"));
}

// Separators and disabled buttons count as empty space, so they get no hover, click or tool tip.
int CEnvelopeStrip::HitTest(QPoint pos) const
{
    for (int slot = 0; slot < CViewInstrument::kSlots; slot++)
    {
        if (CViewInstrument::SlotCommand(slot) && !(m_View.m_ButtonStates[slot] & kStateDisabled) &&
            m_View.SlotRect(slot).contains(pos))
            return slot;
    }
    return -1;
}

QImage CEnvelopeStrip::Render() const
{
    QImage image(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
    const QPalette &pal = palette();
    image.fill(pal.color(QPalette::Button));
    QPainter painter(&image);
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawLine(0, image.height() - 1, image.width() - 1, image.height() - 1);
    // The buttons start at y = 3, so a strip this low has no room for them.
    if (image.height() - 1 <= 2)
        return image;
    const AppSettings *settings = ViewsHost::Settings();
    const bool flat = settings && (settings->m_PatternSetup.Get() & 0x100);
    for (int slot = 0; slot < CViewInstrument::kSlots; slot++)
    {
        const QRect rect = m_View.SlotRect(slot);
        if (!CViewInstrument::SlotCommand(slot))
        {
            // Separators are drawn only in the flat style, where the buttons have no frames to set
            // the groups apart; a dark line beside a light one looks like a groove.
            if (flat)
            {
                painter.setPen(pal.color(QPalette::Dark));
                const int x = rect.left() + rect.width() / 2 - 2;
                painter.drawLine(x, rect.top(), x, rect.bottom());
                painter.setPen(pal.color(QPalette::Light));
                painter.drawLine(x + 1, rect.top(), x + 1, rect.bottom());
            }
            continue;
        }
        const std::uint32_t state = m_View.m_ButtonStates[slot];
        // Looks pressed when its option is on or while the mouse button holds it.
        const bool sunken = (state & kStateChecked) || state >= kStateHeld;
        const bool hovered = (state & kStateHover) != 0;
        const bool disabled = (state & kStateDisabled) != 0;
        // In the flat style a frame appears only on a hovered or sunken button. Swapping the light
        // and dark edges turns the raised look into a pressed one, and the glyph moves by one
        // pixel to match.
        if (!flat || hovered || sunken)
        {
            painter.setPen(sunken ? pal.color(QPalette::Dark) : pal.color(QPalette::Light));
            painter.drawLine(rect.topLeft(), rect.topRight());
            painter.drawLine(rect.topLeft(), rect.bottomLeft());
            painter.setPen(sunken ? pal.color(QPalette::Light) : pal.color(QPalette::Dark));
            painter.drawLine(rect.bottomLeft(), rect.bottomRight());
            painter.drawLine(rect.topRight(), rect.bottomRight());
        }
        painter.setPen(disabled ? pal.color(QPalette::Disabled, QPalette::ButtonText)
                                : pal.color(QPalette::ButtonText));
        painter.drawText(rect.translated(sunken ? 1 : 0, sunken ? 1 : 0), Qt::AlignCenter,
                         QString::fromLatin1(kSlotInfo[slot].glyph));
    }
    return image;
}

void CEnvelopeStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Render());
}

void CEnvelopeStrip::mouseMoveEvent(QMouseEvent *event)
{
    const int slot = HitTest(event->position().toPoint());
    // HitTest's -1 becomes the unsigned "no button" value, which lies above every slot number, so
    // the checks against kSlots catch it.
    const std::uint32_t hover = slot < 0 ? 0xFFFFFFFF : static_cast<std::uint32_t>(slot);
    if (hover != m_View.m_HoverButton)
    {
        m_View.m_HoverButton = hover;
        if (CMainFrame *frame = CMainFrame::GetMainFrame())
            frame->SetHelpText(slot < 0 ? QString() : QString::fromLatin1(kSlotInfo[slot].text), this);
        m_View.UpdateToolbar();
    }
}

void CEnvelopeStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Brings the hover slot up to date with the press position first, since a press may come
    // without a move before it, or after a button was enabled or disabled under a resting mouse.
    mouseMoveEvent(event);
    if (m_View.m_HoverButton >= CViewInstrument::kSlots)
        return;
    m_View.m_MouseFlags |= kButtonHeld;
    m_View.UpdateToolbar();
    // Copied now because the mouse may be over another button by the time the queued call runs.
    const std::uint32_t command = CViewInstrument::SlotCommand(static_cast<int>(m_View.m_HoverButton));
    // Posted, as a menu command is: the button shows held while the command runs.
    QPointer<CViewInstrument> view(&m_View);
    // The view may be closed before the queued call is delivered; the guarded pointer is then null
    // and the command is dropped.
    QMetaObject::invokeMethod(
        &m_View,
        [view, command]
        {
            if (view)
                view->OnCommand(command);
        },
        Qt::QueuedConnection);
}

// Qt delivers the second of two quick clicks as a double click instead of a press. Passing it on
// lets rapid clicks on zoom in count each time.
void CEnvelopeStrip::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

// Ends only the held look. The command was already queued by the press, so releasing outside the
// button does not cancel it.
void CEnvelopeStrip::mouseReleaseEvent(QMouseEvent *)
{
    m_View.m_MouseFlags &= ~kButtonHeld;
    m_View.UpdateToolbar();
}

void CEnvelopeStrip::leaveEvent(QEvent *)
{
    m_View.m_HoverButton = CViewInstrument::kNoButton;
    m_View.m_MouseFlags &= ~kButtonHeld;
    m_View.UpdateToolbar();
}

bool CEnvelopeStrip::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip)
    {
        auto *help = static_cast<QHelpEvent *>(event);
        const int slot = HitTest(help->pos());
        if (slot < 0)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), m_View.ToolTipText(slot), this, m_View.SlotRect(slot));
        return true;
    }
    return QWidget::event(event);
}
