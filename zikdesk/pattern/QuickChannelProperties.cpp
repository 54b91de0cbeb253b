/*
 * Lets the user edit one channel's settings in a popup and writes accepted changes straight into
 * the song. The first part gives IPatternDocument plain channel setters that work on the song's
 * channel settings; the rest is the popup. Show and StepChannel pick a channel and call Fill,
 * which loads the controls. The edit handlers then save an undo step, change the song, align the
 * partner control and send a hint. m_Ready keeps the handlers quiet while controls are loaded or
 * the popup is hidden, and m_UndoSaved marks the undo step as taken.
 */
#include "zikdesk/pattern/QuickChannelProperties.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/pattern/PatternViewSeams.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cstring>

namespace
{
// Hands the popup's key commands back to it.
class QuickChannelKeyReceiver final : public IKeyCommandReceiver
{
public:
    explicit QuickChannelKeyReceiver(QuickChannelProperties &popup) : m_Popup(popup) {}
    int OnKeyCommand(CommandID cmd, KeyCombo) override { return m_Popup.OnKeyCommand(cmd); }

private:
    QuickChannelProperties &m_Popup;
};

QSlider *MakeSlider(QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    // Volume uses this range as it is; panning from 0 to 256 is shown divided by 4, so 256 lands
    // on 64.
    slider->setRange(0, 64);
    slider->setTickInterval(8);
    slider->setTickPosition(QSlider::TicksBelow);
    return slider;
}

QLineEdit *MakeNumberEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    // Empty text passes too, so the box can be cleared while typing; the handlers ignore it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), edit));
    edit->setMaximumWidth(48);
    return edit;
}

bool IsWayland()
{
    // A prefix test, so that variants such as wayland-egl count too.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

std::string ChannelName(const ChannelSettings &settings)
{
    // The name may fill the whole array with no NUL, so the search stops at the array's end
    // instead of running on.
    return std::string(settings.name, std::find(settings.name, settings.name + sizeof(settings.name), '\0'));
}
} // namespace

// ---- what the popup asks of the document, for documents that keep no more than the song

bool IPatternDocument::SetChannelGlobalVolume(std::uint32_t channel, std::uint16_t volume)
{
    CSoundFile &song = GetSoundFile();
    if (channel >= song.GetNumChannels() || volume > 64)
        return false;
    // The result tells whether the value changed, so OnVolumeSlider sends no hint for a volume
    // that was already set. A bad channel or volume also gives false.
    const bool changed = song.m_ChannelSettings[channel].volume != volume;
    song.m_ChannelSettings[channel].volume = volume;
    return changed;
}

// A panning position and surround exclude each other, so setting one clears the flag of the other.
// Unlike the volume setter, this returns true even when the panning was the same.
bool IPatternDocument::SetChannelDefaultPan(std::uint32_t channel, std::uint16_t pan)
{
    CSoundFile &song = GetSoundFile();
    if (channel >= song.GetNumChannels() || pan > 256)
        return false;
    song.m_ChannelSettings[channel].panning = pan;
    song.m_ChannelSettings[channel].flags &= ~ChannelSettings::FlagSurround;
    return true;
}

bool IPatternDocument::SetChannelSurround(std::uint32_t channel, bool surround)
{
    CSoundFile &song = GetSoundFile();
    if (channel >= song.GetNumChannels())
        return false;
    ChannelSettings &settings = song.m_ChannelSettings[channel];
    const bool was = (settings.flags & ChannelSettings::FlagSurround) != 0;
    if (surround)
    {
        // Surround sits at the middle of the 0 to 256 range. The old panning is not kept, so
        // switching surround off leaves 128.
        settings.panning = 128;
        settings.flags |= ChannelSettings::FlagSurround;
    }
    else
    {
        settings.flags &= ~ChannelSettings::FlagSurround;
    }
    return was != surround;
}

bool IPatternDocument::PrepareChannelSettingsUndo(std::uint16_t pattern, const char *description)
{
    return PrepareUndo(pattern, 0, 0, 1, 1, description, false);
}

// ---- the popup

QuickChannelProperties::QuickChannelProperties(QWidget *owner)
    : QWidget(owner, IsWayland() ? Qt::Popup : Qt::Tool | Qt::FramelessWindowHint)
{
    auto *grid = new QGridLayout(this);
    m_Title = new QLabel(QStringLiteral("Channel 1:"), this);
    m_Name = new QLineEdit(this);
    m_Name->setMaxLength(19);
    m_Previous = new QPushButton(QStringLiteral("&<<"), this);
    m_Next = new QPushButton(QStringLiteral("&>>"), this);
    m_VolumeSlider = MakeSlider(this);
    m_PanSlider = MakeSlider(this);
    m_VolumeEdit = MakeNumberEdit(this);
    m_PanEdit = MakeNumberEdit(this);
    m_Mute = new QCheckBox(QStringLiteral("&Mute"), this);
    m_Surround = new QCheckBox(QStringLiteral("&Surround"), this);
    grid->addWidget(m_Title, 0, 0);
    grid->addWidget(m_Name, 0, 1, 1, 2);
    grid->addWidget(m_Previous, 0, 3);
    grid->addWidget(m_Next, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Initial Volume:"), this), 1, 0);
    grid->addWidget(m_VolumeSlider, 1, 1, 1, 2);
    grid->addWidget(m_VolumeEdit, 1, 3);
    grid->addWidget(m_Mute, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Initial Pan:"), this), 2, 0);
    grid->addWidget(m_PanSlider, 2, 1, 1, 2);
    grid->addWidget(m_PanEdit, 2, 3);
    grid->addWidget(m_Surround, 2, 4);

    // setText and setValue emit these signals, so code that sets the controls blocks them. The
    // check boxes use clicked, which setChecked does not emit, so they need no blocker.
    connect(m_VolumeEdit, &QLineEdit::textChanged, this, [this] { OnVolumeEdited(); });
    connect(m_PanEdit, &QLineEdit::textChanged, this, [this] { OnPanEdited(); });
    connect(m_Name, &QLineEdit::textChanged, this, [this] { OnNameEdited(); });
    connect(m_VolumeSlider, &QSlider::valueChanged, this, [this](int v) { OnVolumeSlider(v); });
    connect(m_PanSlider, &QSlider::valueChanged, this, [this](int v) { OnPanSlider(v); });
    connect(m_Mute, &QCheckBox::clicked, this, [this](bool on) { OnMute(on); });
    connect(m_Surround, &QCheckBox::clicked, this, [this](bool on) { OnSurround(on); });
    connect(m_Previous, &QPushButton::clicked, this, [this] { StepChannel(false); });
    connect(m_Next, &QPushButton::clicked, this, [this] { StepChannel(true); });
    // The popup's keys are looked up before any control sees them.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    // The popup filters its own events as well, for keys that arrive when no child has the focus.
    installEventFilter(this);
}

// A null document leaves the popup as it was, with the handlers switched off. Otherwise the song's
// format decides which controls are enabled; StepChannel does not repeat this, because the format
// is the same for all channels of the song.
void QuickChannelProperties::Show(IPatternDocument *document, std::uint32_t channel, std::uint16_t pattern,
                                  QPoint screenCentre)
{
    m_Ready = false;
    m_Document = document;
    if (!m_Document)
        return;
    m_Channel = channel;
    m_Pattern = pattern;
    Fill();
    const MODTYPE type = m_Document->GetSoundFile().GetType();
    const bool itLike = (type & (MOD_TYPE_IT | MOD_TYPE_NATIVE)) != 0;
    const bool pan = !(type & (MOD_TYPE_MOD | MOD_TYPE_XM));
    const bool name = (type & (MOD_TYPE_XM | MOD_TYPE_IT | MOD_TYPE_NATIVE)) != 0;
    m_VolumeSlider->setEnabled(itLike);
    m_VolumeEdit->setEnabled(itLike);
    m_Surround->setEnabled(itLike);
    m_PanSlider->setEnabled(pan);
    m_PanEdit->setEnabled(pan);
    m_Name->setEnabled(name);

    // The size must be settled before the popup is centred from width() and height().
    adjustSize();
    QPoint topLeft = screenCentre - QPoint(width() / 2, height() / 2);
    if (const QScreen *screen = QGuiApplication::screenAt(screenCentre) ? QGuiApplication::screenAt(screenCentre)
                                                                        : QGuiApplication::primaryScreen())
    {
        const QRect desktop = screen->geometry();
        // QRect::right() is the last pixel inside, hence the + 1: on a screen 1920 wide starting
        // at 0, a popup 300 wide starts at 1620 at most. When the popup is wider than the screen,
        // the inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        topLeft.setX(std::clamp(topLeft.x(), desktop.left(), std::max(desktop.left(), desktop.right() + 1 - width())));
        topLeft.setY(std::clamp(topLeft.y(), desktop.top(), std::max(desktop.top(), desktop.bottom() + 1 - height())));
    }
    move(topLeft);
    show();
    raise();
    activateWindow();
    m_Name->setFocus(Qt::PopupFocusReason);
    m_Ready = true;
}

void QuickChannelProperties::Fill()
{
    m_Ready = false;
    const CSoundFile &song = m_Document->GetSoundFile();
    // A channel past the end becomes the last one: 7 in a song of 4 channels becomes 3.
    if (m_Channel >= song.GetNumChannels())
        m_Channel = song.GetNumChannels() ? song.GetNumChannels() - 1u : 0;
    const ChannelSettings &settings = song.m_ChannelSettings[m_Channel];
    {
        const QSignalBlocker b1(m_VolumeEdit), b2(m_PanEdit), b3(m_VolumeSlider), b4(m_PanSlider), b5(m_Name);
        m_VolumeEdit->setText(QString::number(settings.volume));
        m_PanEdit->setText(QString::number(settings.panning));
        m_VolumeSlider->setValue(settings.volume);
        m_PanSlider->setValue(settings.panning / 4);
        const std::string name = ChannelName(settings);
        m_Name->setText(QString::fromStdU16String(zik::ToWide(zik::LocaleString(name.begin(), name.end()))));
    }
    m_Mute->setChecked((settings.flags & ChannelSettings::FlagMute) != 0);
    m_Surround->setChecked((settings.flags & ChannelSettings::FlagSurround) != 0);
    m_Title->setText(QStringLiteral("Channel %1:").arg(m_Channel + 1));
    m_Previous->setEnabled(m_Channel > 0);
    m_Next->setEnabled(m_Channel + 1 < song.GetNumChannels());
    m_Ready = true;
    // The next edit saves a fresh undo step, so stepping to another channel starts a new one.
    m_UndoSaved = false;
}

// Must run before the song is changed, since it saves the state to return to. Later calls do
// nothing until Fill clears the flag, so a whole slider drag is undone in one step.
void QuickChannelProperties::PrepareUndo()
{
    if (m_UndoSaved)
        return;
    m_UndoSaved = true;
    m_Document->PrepareChannelSettingsUndo(m_Pattern, "Channel Settings");
}

void QuickChannelProperties::Hint()
{
    // The channel number goes above the low ten bits: channel 3 gives 3 * 1024 + 0x20 = 0xC20.
    m_Document->UpdateAllViews(nullptr, (m_Channel << 10) | 0x20);
}

void QuickChannelProperties::OnVolumeEdited()
{
    if (!m_Ready)
        return;
    bool ok = false;
    const int value = static_cast<std::int16_t>(m_VolumeEdit->text().toInt(&ok));
    // Empty text fails toInt, so clearing the box leaves the song's volume alone.
    if (!ok || value < 0 || value > 64)
        return;
    PrepareUndo();
    m_Document->SetChannelGlobalVolume(m_Channel, static_cast<std::uint16_t>(value));
    {
        const QSignalBlocker blocker(m_VolumeSlider);
        m_VolumeSlider->setValue(value);
    }
    Hint();
}

void QuickChannelProperties::OnPanEdited()
{
    if (!m_Ready)
        return;
    bool ok = false;
    const int value = static_cast<std::int16_t>(m_PanEdit->text().toInt(&ok));
    if (!ok || value < 0 || value > 256)
        return;
    PrepareUndo();
    m_Document->SetChannelDefaultPan(m_Channel, static_cast<std::uint16_t>(value));
    {
        // The blocker keeps the typed value: 130 puts the slider at 32, and the slider's handler
        // would store 32 * 4 = 128 and rewrite the text.
        const QSignalBlocker blocker(m_PanSlider);
        m_PanSlider->setValue(value / 4);
    }
    Hint();
    // SetChannelDefaultPan has cleared the surround flag in the song; the box follows.
    m_Surround->setChecked(false);
}

void QuickChannelProperties::OnVolumeSlider(int position)
{
    if (!m_Ready)
        return;
    PrepareUndo();
    if (m_Document->SetChannelGlobalVolume(m_Channel, static_cast<std::uint16_t>(position)))
    {
        const QSignalBlocker blocker(m_VolumeEdit);
        m_VolumeEdit->setText(QString::number(position));
        Hint();
    }
}

void QuickChannelProperties::OnPanSlider(int position)
{
    if (!m_Ready)
        return;
    PrepareUndo();
    // The slider moves in steps of 4, so position 33 gives a panning of 132.
    if (m_Document->SetChannelDefaultPan(m_Channel, static_cast<std::uint16_t>(position * 4)))
    {
        {
            const QSignalBlocker blocker(m_PanEdit);
            m_PanEdit->setText(QString::number(position * 4));
        }
        m_Surround->setChecked(false);
        Hint();
    }
}

void QuickChannelProperties::OnMute(bool checked)
{
    if (!m_Ready)
        return;
    // Muting is a listening aid, not an edit: no undo step.
    m_Document->MuteChannel(m_Channel, checked);
    Hint();
}

void QuickChannelProperties::OnSurround(bool checked)
{
    if (!m_Ready)
        return;
    PrepareUndo();
    m_Document->SetChannelSurround(m_Channel, checked);
    Hint();
    // Surround moves the panning to the centre; the one undo step of this showing stays saved.
    const bool saved = m_UndoSaved;
    // Fill reloads the pan controls but also clears m_UndoSaved; without the restore, the next
    // edit of this channel would save a second step.
    Fill();
    m_UndoSaved = saved;
}

void QuickChannelProperties::OnNameEdited()
{
    if (!m_Ready)
        return;
    CSoundFile &song = m_Document->GetSoundFile();
    ChannelSettings &settings = song.m_ChannelSettings[m_Channel];
    const zik::LocaleString text = zik::FromWideLocale(m_Name->text().toStdU16String());
    // Cut to the array's size. A name of the full length is stored with no NUL, which ChannelName
    // allows for.
    const std::string name(text.begin(), text.begin() + std::min<std::size_t>(text.size(), sizeof(settings.name)));
    // No undo step is spent when the stored bytes would stay the same.
    if (name == ChannelName(settings))
        return;
    PrepareUndo();
    std::memset(settings.name, 0, sizeof(settings.name));
    std::memcpy(settings.name, name.data(), name.size());
    m_Document->SetModified();
    Hint();
}

// Stops at the first and last channel instead of wrapping round.
void QuickChannelProperties::StepChannel(bool next)
{
    if (!m_Document)
        return;
    const std::uint32_t channels = m_Document->GetSoundFile().GetNumChannels();
    if (next && m_Channel + 1 < channels)
        ++m_Channel;
    else if (!next && m_Channel > 0)
        --m_Channel;
    else
        return;
    Fill();
}

int QuickChannelProperties::OnKeyCommand(int command)
{
    switch (command)
    {
    case kcPreviousChannel:
        StepChannel(false);
        return command;
    case kcNextChannel:
        StepChannel(true);
        return command;
    case kcChannelSettingsSwitchToPatternEditor:
        m_Ready = false;
        hide();
        return command;
    default:
        return -1;
    }
}

void QuickChannelProperties::OnActivationChanged()
{
    const bool active = m_IsActive ? m_IsActive() : isActiveWindow();
    if (active || !isVisible())
        return;
    m_Ready = false;
    hide();
}

bool QuickChannelProperties::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate)
        OnActivationChanged();
    return QWidget::event(event);
}

bool QuickChannelProperties::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
    {
        if (InputHandler *handler = InputHandler::Instance())
        {
            // The receiver lives just for this call, in which HandleEditorKey gets a pointer to
            // it. Returning true swallows the key; other keys go on to the focused control, so
            // typing in the boxes still works.
            QuickChannelKeyReceiver receiver(*this);
            if (handler->HandleEditorKey(*static_cast<QKeyEvent *>(event), kCtxChannelSettings, &receiver) != kcNull)
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
