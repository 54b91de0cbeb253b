/*
 * Builds the main toolbar: command buttons, framed value fields with up/down steppers, and a level
 * meter. Commands go out through the router, while songs, devices and settings are reached through
 * optional hooks that are tested before use. SetCurrentSong is the central refresh: given a
 * playing song it shows that song's play state, given null it shows the active song's defaults,
 * and it remembers what is shown so that a playing song's fields are rewritten only on change.
 * Steps and typed tempos are limited to the format's range, written to the play state under the
 * audio lock or passed to a hook, and then shown by that same refresh.
 */
#include "zikdesk/mainwnd/MainToolBar.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/controls/ToolbarIcons.h"
#include "zikdesk/framework/CommandRouter.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace
{

// Widths at 96 dpi of the controls, and the meter's.
constexpr int OctaveWidth = 55, StepperWidth = 16, TempoLabelWidth = 45, TempoWidth = 48, SpeedLabelWidth = 57,
              SpeedWidth = 28, RowsLabelWidth = 63, RowsWidth = 28, MeterWidth = 255, MeterHeight = 19,
              ControlHeight = 20;

// Ids given to the router for each button. None of them is 0, which SetCurrentSong reads in
// m_PlayButtonCommand as "Play or Pause not chosen yet".
constexpr std::uint32_t CmdPlay = 32776, CmdPlayFromStart = 32777, CmdStop = 32778, CmdPause = 32779,
                        CmdSetup = 32785, CmdMidiRecord = 32847, CmdPanic = 44451, CmdNew = 57600, CmdOpen = 57601,
                        CmdSave = 57603, CmdCopy = 57634, CmdCut = 57635, CmdPaste = 57637;

// Text of the tempo, speed and rows fields while there is neither a playing nor an active song.
QString NoValue()
{
    return QStringLiteral("---");
}

// The parent owns the label. A framed one loses room to its border, which AddControl adds back
// when it measures the text.
QLabel *ValueLabel(QWidget *parent, bool framed)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    if (framed)
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    return label;
}

// The tempo field: framed like the other values, and a box the user can click into. Without the focus on a click
// the keys typed into it would go to whatever had the focus before (the order list, the pattern).
QLineEdit *TempoField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setAlignment(Qt::AlignCenter);
    field->setFocusPolicy(Qt::ClickFocus);
    // Room for one character more than "999.9999". The limit also cuts text set by the program, so
    // it must not be shorter than what TempoText can return.
    field->setMaxLength(9);
    // Locked until SetCurrentSong finds a tempo that can be changed.
    field->setReadOnly(true);
    return field;
}

} // namespace

// ---- The stepper ---------------------------------------------------------------------------------------------

CToolStepper::CToolStepper(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_Up = new QToolButton(this);
    m_Down = new QToolButton(this);
    m_Up->setArrowType(Qt::UpArrow);
    m_Down->setArrowType(Qt::DownArrow);
    for (QToolButton *button : {m_Up, m_Down})
    {
        // A held arrow keeps emitting clicked, so onStep runs again and again until the button is
        // released.
        button->setAutoRepeat(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button);
    }
    QObject::connect(m_Up, &QToolButton::clicked, this, [this] {
        // Tested at each click rather than here once, because the toolbar assigns onStep after the
        // stepper has been constructed.
        if (onStep)
            onStep(1);
    });
    QObject::connect(m_Down, &QToolButton::clicked, this, [this] {
        if (onStep)
            onStep(-1);
    });
}

// ---- The meter -----------------------------------------------------------------------------------------------

CStereoVU::CStereoVU(QWidget *parent) : QWidget(parent)
{
    // Qt then skips erasing the background, which avoids flicker. It obliges the paint code to
    // cover every pixel, which DrawMeter does by filling the whole area black first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Takes one raw level per channel; DrawStrip and DrawColumn decode them. Unchanged input returns
// early, so frequent calls cost no repaint. The whole array is compared, including entries past
// count.
void CStereoVU::SetValues(const std::array<std::uint32_t, MaxChannels> &values, std::size_t count, bool pairs)
{
    // DrawMeter indexes m_Values up to m_Count, so the count must not pass the array's size.
    const std::size_t shown = std::min(count, MaxChannels);
    if (values == m_Values && shown == m_Count && pairs == m_Pairs)
        return;
    m_Values = values;
    m_Count = shown;
    m_Pairs = pairs;
    update();
}

void CStereoVU::SetPlaying(bool playing)
{
    if (playing != m_Playing)
    {
        m_Playing = playing;
        update();
    }
}

void CStereoVU::SetHorizontal(bool horizontal)
{
    if (horizontal != m_Horizontal)
    {
        m_Horizontal = horizontal;
        update();
    }
}

// Indices 0 to 31 are the lit colours from the low to the high end of the meter, 32 to 63 the dim
// ones in the same order. Table entries hold red in the lowest byte: 0x0000C8FF gives red 255,
// green 200, blue 0.
QColor CStereoVU::Colour(int index) const
{
    if (!m_Colours)
    {
        // Without the window's table: green, lit or dim.
        return index < 32 ? QColor(0, 200, 0) : QColor(0, 80, 0);
    }
    const std::uint32_t c = (*m_Colours)[static_cast<std::size_t>(std::clamp(index, 0, 63))];
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// Draws one horizontal meter as vertical lines on every second pixel, leaving the black fill
// visible between them. In value, bit 31 is the clip flag and bits 8 to 30 are the level, with 256
// as full length. For example 0x8000 is level 128, so on a strip 100 wide the lines from 0 to 48
// are lit and those from 50 on are dim.
void CStereoVU::DrawStrip(QPainter &painter, const QRect &rect, std::uint32_t value, bool fromRight) const
{
    const int width = rect.width();
    if (width <= 0 || rect.height() <= 0)
        return;
    const bool clip = (value & 0x80000000u) != 0;
    const std::int64_t level = (value >> 8) & 0x7FFFFF;
    // The level has 23 bits and can be far above 256, so the product is computed in 64 bits and
    // then limited to the strip.
    const std::int64_t length = std::min<std::int64_t>(width, width * level / 256);
    // Position of the last line drawn, always even to match the loop's step: 98 for a width of
    // 100, and also 98 for 99.
    const int last = ((width - 1) / 2) * 2;
    for (int i = 0; i < width; i += 2)
    {
        int index = 32 * i / width;
        // The end line is the clip lamp and ignores the level: brightest lit colour when the clip
        // bit is set, its dim counterpart otherwise.
        if (i == last)
            index = clip ? 31 : 63;
        else if (i >= length)
            index += 32;
        const int x = fromRight ? rect.right() - i : rect.left() + i;
        painter.setPen(Colour(index));
        painter.drawLine(x, rect.top(), x, rect.bottom());
    }
}

// The same decoding and colours as DrawStrip, turned to grow upwards from the bottom edge. With a
// height of 20 the clip lamp is the line at 18, and a value of 0x80000000 lights it alone, since
// the level is 0.
void CStereoVU::DrawColumn(QPainter &painter, const QRect &rect, std::uint32_t value) const
{
    const int height = rect.height();
    if (height <= 0 || rect.width() <= 0)
        return;
    const bool clip = (value & 0x80000000u) != 0;
    const std::int64_t level = (value >> 8) & 0x7FFFFF;
    const std::int64_t length = std::min<std::int64_t>(height, height * level / 256);
    const int last = ((height - 1) / 2) * 2;
    for (int i = 0; i < height; i += 2)
    {
        int index = 32 * i / height;
        if (i == last)
            index = clip ? 31 : 63;
        else if (i >= length)
            index += 32;
        const int y = rect.bottom() - i;
        painter.setPen(Colour(index));
        painter.drawLine(rect.left(), y, rect.right(), y);
    }
}

void CStereoVU::DrawMeter(QPainter &painter, const QSize &size) const
{
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    const int count = static_cast<int>(m_Count);
    if (count == 0)
        return;
    // When not playing, every channel reads as 0, so the meter shows dim lines and no clip lamps
    // while the stored values stay as they are.
    auto value = [this](int channel) { return m_Playing ? m_Values[static_cast<std::size_t>(channel)] : 0u; };
    if (!m_Horizontal)
    {
        for (int c = 0; c < count; c++)
        {
            // Both edges come from the same formula, so neighbouring columns meet without gaps or
            // overlap and the rounding is spread out. A width of 19 with 3 channels gives edges 0,
            // 6, 12 and 19.
            const int left = size.width() * c / count, right = size.width() * (c + 1) / count;
            DrawColumn(painter, QRect(left, 0, right - left, size.height()), value(c));
        }
        return;
    }
    if (m_Pairs && count > 1)
    {
        // Two channels a row: the even one grows from the middle to the left, the odd one to the right.
        const int rows = count / 2;
        const int half = size.width() / 2;
        for (int c = 0; c < count; c++)
        {
            const int row = c / 2;
            const int top = size.height() * row / rows, bottom = size.height() * (row + 1) / rows;
            const QRect rect = (c % 2 == 0) ? QRect(0, top, half, bottom - top)
                                            : QRect(half, top, size.width() - half, bottom - top);
            DrawStrip(painter, rect, value(c), c % 2 == 0);
        }
        return;
    }
    for (int c = 0; c < count; c++)
    {
        const int top = size.height() * c / count, bottom = size.height() * (c + 1) / count;
        DrawStrip(painter, QRect(0, top, size.width(), bottom - top), value(c), false);
    }
}

void CStereoVU::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    DrawMeter(painter, size());
}

void CStereoVU::mousePressEvent(QMouseEvent *event)
{
    if (onClick)
        onClick();
    // An accepted press is not passed on to the toolbar underneath.
    event->accept();
}

// ---- The toolbar ---------------------------------------------------------------------------------------------

CMainToolBar::CMainToolBar(CommandRouter &router, QMenu *newMenu, Hooks hooks, QWidget *parent)
    : QToolBar(QStringLiteral("Main"), parent), m_Router(router), m_Hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("MainToolBar"));
    setAllowedAreas(Qt::AllToolBarAreas);
    // Sizes are given for 96 dpi and scaled here; adding 0.5 before the cast rounds to the nearest
    // pixel.
    const double scale = logicalDpiX() / 96.0;
    setIconSize(QSize(static_cast<int>(16 * scale + 0.5), static_cast<int>(16 * scale + 0.5)));

    // Each button shows its image from the strip (counted over the buttons in order, Play last), its text
    // being the tool tip; without images the text stands in.
    const std::vector<QIcon> icons = ToolbarIcons::Icons(ToolbarIcons::MainResource, scale);
    constexpr int PlayImage = 12;
    int nextImage = 0;
    // Creates a command action owned by the toolbar. Without an explicit image it takes the next
    // one from the strip, so the order of these calls decides the icons: New gets 0, Panic gets
    // 11. Inserting or moving a call shifts the images of those after it. An image beyond the
    // loaded ones leaves the action with its text.
    auto action = [this, &icons, &nextImage](const char *label, std::uint32_t id, int image = -1) {
        QAction *a = m_Router.AddAction(nullptr, QString::fromLatin1(label), id);
        a->setParent(this);
        a->setToolTip(QString::fromLatin1(label));
        if (image < 0)
            image = nextImage++;
        if (static_cast<std::size_t>(image) < icons.size())
            a->setIcon(icons[static_cast<std::size_t>(image)]);
        return a;
    };
    // A button with two parts: a click on its face triggers the default action, a click on its
    // arrow opens the menu.
    auto dropDown = [this](QAction *defaultAction) {
        auto *button = new QToolButton(this);
        button->setDefaultAction(defaultAction);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        addWidget(button);
        return button;
    };

    QToolButton *newButton = dropDown(action("New", CmdNew));
    if (newMenu)
        newButton->setMenu(newMenu);
    addAction(action("Open", CmdOpen));
    addAction(action("Save", CmdSave));
    addSeparator();
    addAction(action("Cut", CmdCut));
    addAction(action("Copy", CmdCopy));
    addAction(action("Paste", CmdPaste));
    addSeparator();
    QToolButton *midiButton = dropDown(action("MIDI Record", CmdMidiRecord));
    auto *midiMenu = new QMenu(midiButton);
    // The device list is rebuilt at each opening, so it follows devices and settings that changed
    // in between. Clearing also deletes the old items, and their connections with them.
    QObject::connect(midiMenu, &QMenu::aboutToShow, this, [this, midiMenu] {
        midiMenu->clear();
        FillMidiDeviceMenu(*midiMenu);
    });
    midiButton->setMenu(midiMenu);
    addAction(action("Stop", CmdStop));
    m_PauseAction = action("Pause", CmdPause);
    // Play names its image and so leaves the counter alone; Play From Start still gets image 9,
    // the one after Pause.
    m_PlayAction = action("Play", CmdPlay, PlayImage);
    // Play and Pause stand side by side, and SetPlayButton shows one of them at a time, so they
    // look like a single button.
    addAction(m_PlayAction);
    addAction(m_PauseAction);
    addAction(action("Play From Start", CmdPlayFromStart));
    addSeparator();

    m_Octave = ValueLabel(this, true);
    AddControl(m_Octave, OctaveWidth, QStringLiteral(" Octave 8"));
    m_Steppers[0] = new CToolStepper(this);
    AddControl(m_Steppers[0], StepperWidth);
    addSeparator();
    // One row per numeric field, in display order. A null value pointer marks the tempo, which
    // gets an editable box instead of a label.
    const struct
    {
        const char *label;
        int labelWidth;
        QLabel **value;
        int valueWidth;
        Stepper stepper;
    } fields[] = {{"Tempo:", TempoLabelWidth, nullptr, TempoWidth, Stepper::Tempo},
                  {"Ticks/Row:", SpeedLabelWidth, &m_Speed, SpeedWidth, Stepper::Speed},
                  {"Rows/Beat:", RowsLabelWidth, &m_RowsPerBeat, RowsWidth, Stepper::RowsPerBeat}};
    for (const auto &field : fields)
    {
        auto *label = ValueLabel(this, false);
        label->setText(QString::fromLatin1(field.label));
        m_Labels.push_back(label);
        AddControl(label, field.labelWidth, label->text());
        if (field.value)
        {
            *field.value = ValueLabel(this, true);
            AddControl(*field.value, field.valueWidth, QStringLiteral("999"));
        }
        else
        {
            m_Tempo = TempoField(this);
            QObject::connect(m_Tempo, &QLineEdit::returnPressed, this, [this] { ApplyTypedTempo(); });
            AddControl(m_Tempo, field.valueWidth, QStringLiteral("999.9999"));
        }
        auto *stepper = new CToolStepper(this);
        // The numeric value of Stepper is the index into m_Steppers, which GetStepper and the loop
        // below rely on too. The octave's stepper sits at 0.
        m_Steppers[static_cast<std::size_t>(field.stepper)] = stepper;
        AddControl(stepper, StepperWidth);
        addSeparator();
    }
    // Needs every entry of m_Steppers filled, so it comes after the fields have been built.
    for (std::size_t i = 0; i < m_Steppers.size(); i++)
    {
        const auto which = static_cast<Stepper>(i);
        m_Steppers[i]->onStep = [this, which](int delta) { OnStep(which, delta); };
    }

    addAction(action("Setup", CmdSetup));
    addAction(action("Stop all hanging VSTi and sample voices", CmdPanic));
    addSeparator();
    m_VU = new CStereoVU(this);
    m_VU->setFixedSize(static_cast<int>(MeterWidth * scale + 0.5), static_cast<int>(MeterHeight * scale + 0.5));
    m_VU->onClick = [this] {
        if (m_Hooks.clearClips)
            m_Hooks.clearClips();
    };
    addWidget(m_VU);

    QObject::connect(this, &QToolBar::orientationChanged, this, [this](Qt::Orientation orientation) {
        if (orientation == Qt::Vertical)
            SetVertical();
        else
            SetHorizontal();
    });

    SetBaseOctave(4);
    // Puts the fields, the steppers and the Play button in their stopped state. It touches all of
    // them, so it must stay after their creation.
    SetCurrentSong(nullptr);
}

CMainToolBar::~CMainToolBar() = default;

// Reaches only direct children, and only those that exist at the time of the call. The arrows are
// children of their CToolStepper, one level further down.
void CMainToolBar::SetFlatButtons(bool flat)
{
    // The steppers' arrows keep their own look; only the toolbar's own buttons follow the option.
    for (QToolButton *button : findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        button->setAutoRaise(flat);
}

// Gives the widget a fixed size, scaled from 96 dpi and widened if widestText needs more in the
// current font. At 120 dpi a width of 55 becomes 69 pixels. Without a text only the scaled width
// counts.
void CMainToolBar::AddControl(QWidget *widget, int width, const QString &widestText)
{
    const double scale = logicalDpiX() / 96.0;
    int pixels = static_cast<int>(width * scale + 0.5);
    // The widths were chosen for one font; a larger desktop font must not clip the text.
    if (!widestText.isEmpty())
    {
        const auto *frame = qobject_cast<const QFrame *>(widget);
        // Labels are QFrames and may have a border on both sides; a QLineEdit is not one and
        // counts as 0.
        const int border = frame ? 2 * frame->frameWidth() : 0;
        pixels = std::max(pixels, widget->fontMetrics().horizontalAdvance(widestText) + border + 6);
    }
    widget->setFixedSize(pixels, static_cast<int>(ControlHeight * scale + 0.5));
    // A widget in a QToolBar is shown and hidden through the action that addWidget returns, so
    // SetVertical and SetHorizontal need these kept.
    m_ControlActions.push_back(addWidget(widget));
}

CToolStepper *CMainToolBar::GetStepper(Stepper stepper) const
{
    return m_Steppers[static_cast<std::size_t>(stepper)];
}

// Expects CmdPlay or CmdPause; any other command would hide both buttons.
void CMainToolBar::SetPlayButton(std::uint32_t command)
{
    m_PlayButtonCommand = command;
    m_PlayAction->setVisible(command == CmdPlay);
    m_PauseAction->setVisible(command == CmdPause);
}

// Turns ten-thousandths of a BPM into text, with decimals only when needed: 1250000 gives "125",
// 1255000 gives "125.5000".
QString CMainToolBar::TempoText(std::uint32_t tempo)
{
    if (tempo % 10000 != 0)
        return QString::asprintf("%.4f", tempo / 10000.0);
    return QString::number(tempo / 10000);
}

// Pass the playing song, or null when stopped. The shown values double as state: tempo 0 and speed
// or rows -1 mean stopped. Resetting them here makes the next playing song differ from all three,
// so every field is then filled and enabled again.
void CMainToolBar::SetCurrentSong(CSoundFile *song)
{
    auto enable = [this](Stepper stepper, bool on) { GetStepper(stepper)->setEnabled(on); };
    if (!song)
    {
        // The second test lets the very first call through, when no Play button has been chosen
        // yet.
        if (m_ShownTempo != 0 || m_PlayButtonCommand == 0)
        {
            m_ShownTempo = 0;
            enable(Stepper::Tempo, false);
            SetPlayButton(CmdPlay);
        }
        if (m_ShownSpeed != -1 || m_Speed->text().isEmpty())
        {
            m_ShownSpeed = -1;
            enable(Stepper::Speed, false);
        }
        if (m_ShownRowsPerBeat != -1 || m_RowsPerBeat->text().isEmpty())
        {
            m_ShownRowsPerBeat = -1;
            enable(Stepper::RowsPerBeat, false);
        }
        // This part runs at every stopped call, so the fields follow a switch to another active
        // song or a change of its defaults.
        const CSoundFile *active = m_Hooks.activeSong ? m_Hooks.activeSong() : nullptr;
        // A stopped song's tempo is its initial one, which the box and its arrows set.
        const bool editable = active && m_Hooks.setInitialTempo;
        // Overrides the disabling above: of the three steppers only the tempo's can work on a
        // stopped song.
        enable(Stepper::Tempo, editable);
        m_Tempo->setReadOnly(!editable);
        ShowTempo(active ? TempoText(active->m_DefaultTempo) : NoValue());
        m_Speed->setText(active ? QString::number(active->m_DefaultSpeed) : NoValue());
        m_RowsPerBeat->setText(active ? QString::number(active->m_DefaultRowsPerBeat) : NoValue());
        return;
    }
    // Must come before m_ShownTempo is updated below, since 0 is what marks the change from
    // stopped to playing.
    if (m_ShownTempo == 0)
        SetPlayButton(CmdPause);
    const PlaybackState &state = song->m_PlayState;
    if (static_cast<int>(state.speed) != m_ShownSpeed)
    {
        m_ShownSpeed = static_cast<int>(state.speed);
        if (m_Hooks.speedShown)
            m_Hooks.speedShown(*song);
        enable(Stepper::Speed, true);
        m_Speed->setText(QString::number(state.speed));
    }
    if (state.tempo != m_ShownTempo)
    {
        m_ShownTempo = state.tempo;
        enable(Stepper::Tempo, true);
        m_Tempo->setReadOnly(false);
        ShowTempo(TempoText(state.tempo));
    }
    if (static_cast<int>(state.rowsPerBeat) != m_ShownRowsPerBeat)
    {
        m_ShownRowsPerBeat = static_cast<int>(state.rowsPerBeat);
        enable(Stepper::RowsPerBeat, true);
        m_RowsPerBeat->setText(QString::number(state.rowsPerBeat));
    }
}

// Shows the octave without calling baseOctaveChanged, which OnStep does for user steps. Above 8 it
// returns false and leaves the field alone; an octave already shown counts as success.
bool CMainToolBar::SetBaseOctave(int octave)
{
    if (octave > 8)
        return false;
    if (octave != m_ShownOctave)
    {
        m_ShownOctave = octave;
        m_Octave->setText(QString::asprintf(" Octave %d", octave));
    }
    return true;
}

// Refreshes come while the user may be typing, so a focused box with unsaved edits is left alone.
// Setting the text ends that state, so later refreshes get through.
void CMainToolBar::ShowTempo(const QString &text)
{
    if (m_Tempo->hasFocus() && m_Tempo->isModified())
        return;
    m_Tempo->setText(text);
    m_Tempo->setModified(false);
}

// Runs on Enter. With a playing song the tempo goes into its play state only; when stopped it
// becomes the active song's initial tempo through the hook. Text that is not a number is replaced
// by the current tempo.
void CMainToolBar::ApplyTypedTempo()
{
    CSoundFile *song = m_Hooks.playingSong ? m_Hooks.playingSong() : nullptr;
    const QString typed = m_Tempo->text().trimmed();
    // Without this ShowTempo would still see an edit in progress and refuse to replace the typed
    // text below.
    m_Tempo->setModified(false);
    bool ok = false;
    // The C locale takes a point as decimal mark whatever the desktop's language, matching what
    // TempoText writes.
    const double bpm = QLocale::c().toDouble(typed, &ok);
    if (!song)
    {
        const CSoundFile *active = m_Hooks.activeSong ? m_Hooks.activeSong() : nullptr;
        if (active && m_Hooks.setInitialTempo && ok && std::isfinite(bpm))
            SetInitialTempo(*active, TempoUnits(active->GetModSpecifications(), bpm * 10000.0));
        SetCurrentSong(nullptr);
        return;
    }
    // A shown tempo of 0 means the toolbar has not been refreshed for this song yet.
    if (m_ShownTempo == 0 || !ok || !std::isfinite(bpm))
    {
        // Nothing to apply it to, or no number: the field shows the tempo again.
        if (song && m_ShownTempo != 0)
            m_Tempo->setText(TempoText(m_ShownTempo));
        else
            SetCurrentSong(nullptr);
        return;
    }
    const std::uint32_t units = TempoUnits(song->GetModSpecifications(), bpm * 10000.0);
    {
        // The lock covers just the write and is released before the fields are refreshed.
        AudioCriticalSection lock;
        song->m_PlayState.tempo = units;
    }
    SetCurrentSong(song);
    // Needed because SetCurrentSong skips an unchanged tempo: typing "125.0" over 125 would
    // otherwise leave "125.0" in the box.
    m_Tempo->setText(TempoText(m_ShownTempo));
}

// Limits a tempo to the format's range and precision. 1255000 (125.5 BPM) stays as it is with
// fractional tempos and becomes 1260000 without them. The input must be finite, which
// ApplyTypedTempo checks before calling.
std::uint32_t CMainToolBar::TempoUnits(const FormatSpecification &specs, double units)
{
    // Tempos are kept in ten-thousandths; formats without fractional tempos take whole ones.
    units = std::clamp(units, double(specs.tempoMinBPM) * 10000.0, double(specs.tempoMaxBPM) * 10000.0);
    units = specs.hasFractionalTempo ? std::round(units) : std::round(units / 10000.0) * 10000.0;
    return static_cast<std::uint32_t>(units);
}

// Calls the hook without testing it, so callers must do that first, as both do here. An unchanged
// tempo is not sent on.
void CMainToolBar::SetInitialTempo(const CSoundFile &song, std::uint32_t tempo)
{
    if (tempo != song.m_DefaultTempo)
        m_Hooks.setInitialTempo(tempo);
}

std::int64_t CMainToolBar::TempoStep(const FormatSpecification &specs) const
{
    if (!specs.hasFractionalTempo)
        return 10000;
    return (m_Hooks.ctrlHeld && m_Hooks.ctrlHeld()) ? 100 : 1000;
}

// Handles every stepper click, with delta 1 or -1. The octave needs no song, the tempo also works
// on a stopped active song, and speed and rows per beat need a playing one.
void CMainToolBar::OnStep(Stepper stepper, int delta)
{
    if (stepper == Stepper::Octave)
    {
        const int octave = std::clamp((m_ShownOctave < 0 ? 4 : m_ShownOctave) + delta, 0, 8);
        // At either end the clamp returns the octave already shown, and the hook is not called.
        if (octave != m_ShownOctave && SetBaseOctave(octave) && m_Hooks.baseOctaveChanged)
            m_Hooks.baseOctaveChanged(octave);
        return;
    }
    CSoundFile *song = m_Hooks.playingSong ? m_Hooks.playingSong() : nullptr;
    if (!song && stepper == Stepper::Tempo)
    {
        const CSoundFile *active = m_Hooks.activeSong ? m_Hooks.activeSong() : nullptr;
        if (active && m_Hooks.setInitialTempo)
        {
            const FormatSpecification &specs = active->GetModSpecifications();
            SetInitialTempo(*active, TempoUnits(specs, double(active->m_DefaultTempo) + delta * TempoStep(specs)));
            SetCurrentSong(nullptr);
        }
        return;
    }
    // The playing song must have been shown by SetCurrentSong first; until then steps do nothing.
    if (!song || m_ShownTempo == 0 || m_ShownSpeed < 0)
        return;
    const FormatSpecification &specs = song->GetModSpecifications();
    switch (stepper)
    {
    case Stepper::Tempo:
    {
        // Fetched before locking, so the ctrlHeld hook does not run inside the lock.
        const std::int64_t step = TempoStep(specs);
        AudioCriticalSection lock;
        // Signed 64-bit arithmetic lets a step fall below the minimum and be clamped, where an
        // unsigned value could wrap round to a huge tempo.
        const std::int64_t tempo = std::clamp<std::int64_t>(song->m_PlayState.tempo + delta * step,
                                                            std::int64_t(specs.tempoMinBPM) * 10000,
                                                            std::int64_t(specs.tempoMaxBPM) * 10000);
        song->m_PlayState.tempo = static_cast<std::uint32_t>(tempo);
        break;
    }
    case Stepper::Speed:
    {
        AudioCriticalSection lock;
        const std::int64_t speed = std::clamp<std::int64_t>(std::int64_t(song->m_PlayState.speed) + delta,
                                                            specs.speedMin, specs.speedMax);
        song->m_PlayState.speed = static_cast<std::uint32_t>(speed);
        break;
    }
    case Stepper::RowsPerBeat:
    {
        const std::uint32_t rows = song->m_PlayState.rowsPerBeat;
        // Rows per beat stay between 1 and the rows per measure; ChangeRowsPerBeat takes the lock
        // itself.
        if (delta < 0 && rows > 1)
            ChangeRowsPerBeat(*song, rows - 1);
        else if (delta > 0 && rows < song->m_PlayState.rowsPerMeasure)
            ChangeRowsPerBeat(*song, rows + 1);
        if (m_Hooks.optionsChanged)
            m_Hooks.optionsChanged();
        break;
    }
    case Stepper::Octave: break;
    }
    SetCurrentSong(song);
}

// Sets the value for playback at once, then stores it where the current pattern gets its signature
// from: in the pattern if it has its own, otherwise in the song's defaults. The document is marked
// modified only if something was to be stored.
void CMainToolBar::ChangeRowsPerBeat(CSoundFile &song, std::uint32_t rowsPerBeat)
{
    bool changed = false;
    {
        AudioCriticalSection lock;
        song.m_PlayState.rowsPerBeat = rowsPerBeat;
        // A song of no document (a preview) only plays differently.
        if (!song.m_Document)
            return;
        const FormatSpecification &specs = song.GetModSpecifications();
        // The swing has one entry per row of a beat, so it must follow the new count. Going from 4
        // to 5 rows adds a Unity entry, then the whole is rescaled. An empty swing stays empty.
        auto fitSwing = [rowsPerBeat](TempoSwing swing) {
            if (!swing.empty())
            {
                swing.resize(rowsPerBeat, TempoSwing::Unity);
                swing.RescaleToUnity();
            }
            return swing;
        };
        const PATTERNINDEX pattern = song.m_PlayState.pattern;
        // The validity test must come first, as the pattern is then used as an index.
        if (song.m_Patterns.IsValidPat(pattern) && song.m_Patterns[pattern].HasOwnSignature())
        {
            auto &own = song.m_Patterns[pattern];
            const std::uint32_t measure = own.GetRowsPerMeasure();
            if (rowsPerBeat <= measure)
            {
                if (rowsPerBeat >= 1 && rowsPerBeat <= specs.rowsMax && measure <= specs.rowsMax)
                    own.SetSignature(rowsPerBeat, measure);
                if (!own.GetTempoSwing().empty())
                    own.SetTempoSwing(fitSwing(own.GetTempoSwing()));
                changed = true;
            }
        }
        else if (rowsPerBeat <= song.m_DefaultRowsPerMeasure)
        {
            song.m_DefaultRowsPerBeat = rowsPerBeat;
            song.m_TempoSwing = fitSwing(song.m_TempoSwing);
            changed = true;
        }
    }
    // A value beyond the rows per measure changes only how the song plays now.
    if (changed)
        song.m_Document->SetModified();
}

// Lists the devices as checkable items, with a device's position in the list as its number. With
// no devices a single disabled line says so.
void CMainToolBar::FillMidiDeviceMenu(QMenu &menu) const
{
    const std::vector<QString> devices = m_Hooks.midiDevices ? m_Hooks.midiDevices() : std::vector<QString>{};
    if (devices.empty())
    {
        menu.addAction(QStringLiteral("No MIDI input devices found"))->setEnabled(false);
        return;
    }
    // The fallback equals no index the loop can reach, so nothing is checked when the configured
    // device is unknown.
    const std::uint32_t configured = m_Hooks.configuredMidiDevice ? m_Hooks.configuredMidiDevice() : 0xFFFFFFFFu;
    // Keeps the item ids between MidiDeviceCommandBase and that base plus 255.
    const std::size_t count = std::min<std::size_t>(devices.size(), 256);
    for (std::size_t i = 0; i < count; i++)
    {
        QAction *item = menu.addAction(devices[i]);
        const auto device = static_cast<std::uint32_t>(i);
        item->setData(MidiDeviceCommandBase + device);
        item->setCheckable(true);
        item->setChecked(device == configured);
        QObject::connect(item, &QAction::triggered, this, [this, device] {
            if (m_Hooks.chooseMidiDevice)
                m_Hooks.chooseMidiDevice(device);
        });
    }
}

void CMainToolBar::SetHorizontal()
{
    m_Vertical = false;
    for (QAction *control : m_ControlActions)
        control->setVisible(true);
    const double scale = logicalDpiX() / 96.0;
    m_VU->setFixedSize(static_cast<int>(MeterWidth * scale + 0.5), static_cast<int>(MeterHeight * scale + 0.5));
    m_VU->SetHorizontal(true);
}

// In a side dock the labels, fields and steppers are too wide, so they are hidden while the
// buttons stay. The meter swaps its sides, from 255 by 19 to 19 by 255 at 96 dpi, and draws
// columns.
void CMainToolBar::SetVertical()
{
    m_Vertical = true;
    for (QAction *control : m_ControlActions)
        control->setVisible(false);
    const double scale = logicalDpiX() / 96.0;
    m_VU->setFixedSize(static_cast<int>(MeterHeight * scale + 0.5), static_cast<int>(MeterWidth * scale + 0.5));
    m_VU->SetHorizontal(false);
}
