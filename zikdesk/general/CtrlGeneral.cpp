/*
 * Lets the user edit the song-wide values: names, tempo, speed, volumes, restart position and
 * resampling, and shows the output level on two meters. UpdateView fills the controls from the
 * song; the handlers check a new value, store it, and send a hint to the other views, naming this
 * pane as the source when it should not refresh itself. Spin buttons and tapping mostly work by
 * writing into an edit, whose change handler does the storing. Values the player reads change
 * under the audio lock. Handlers of programmatically changed controls do nothing until
 * OnInitDialog is done, and m_Editing protects the text being typed.
 */
#include "zikdesk/general/CtrlGeneral.h"

#include "common/Charset.h"
#include "common/TimerPeriod.h"
#include "soundlib/engine/MixLevelProfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/DisplayNames.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/controls/NumberEdit.h"
#include "zikdesk/doc/DocumentText.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/GeneralRules.h"
#include "zikdesk/general/VuMeter.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/mainwnd/PlaybackNotification.h"
#include "zikdesk/patternpane/PaneControls.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace
{

// SetControlId attaches these ids to the widgets, and GetToolTipText receives them back to choose
// its text. The tempo slider's id has no text there.
enum ControlId : std::uint32_t
{
    idTap = 1001,
    idTypeButton = 2012,
    idTempoSlider = 2128,
    idGlobalVolumeSlider = 2249,
    idSynthVolumeSlider = 2251,
    idSampleVolumeSlider = 2011,
};

std::uint64_t NowMs()
{
    // The steady clock never jumps back when the system time is set, so the times given to the
    // meters stay in order.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A number from at most `digits` characters; nothing for an empty or non-numeric text.
std::optional<std::uint32_t> ReadNumber(const QString &text, int digits = 15)
{
    // The cut comes before the trim, so leading spaces use up some of the permitted characters.
    const QString part = text.left(digits).trimmed();
    if (part.isEmpty())
        return std::nullopt;
    // Only the leading digits count: "12ab" gives 12, while "-5" gives nothing because it starts
    // with no digit.
    int end = 0;
    while (end < part.size() && part.at(end).isDigit())
        end++;
    if (end == 0)
        return std::nullopt;
    bool ok = false;
    // Fifteen digits always fit; the longer text the restart field allows may overflow, which
    // counts as no number.
    const qulonglong value = part.left(end).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Larger numbers are capped, not wrapped: 5000000000 becomes 4294967295, which the callers
    // then limit to their own range.
    return static_cast<std::uint32_t>(std::min<qulonglong>(value, 0xFFFFFFFFu));
}

// Inverting the appearance puts position 0 at the top. The volume sliders therefore hold the
// maximum minus the volume, so that full volume is at the top.
QSlider *VerticalSlider(QWidget *parent, int max, std::uint32_t id)
{
    auto *slider = new QSlider(Qt::Vertical, parent);
    slider->setRange(0, max);
    slider->setInvertedAppearance(true);
    CModControlDlg::SetControlId(*slider, id);
    return slider;
}

QLineEdit *Edit(QWidget *parent, int width = 56)
{
    auto *edit = new QLineEdit(parent);
    edit->setMaximumWidth(width);
    return edit;
}

// The player reads the defaults when it starts or loops the song and the play state on every tick: an edit of
// the page is heard at once, and both change under the audio lock.
void StoreTempo(CSoundFile &song, std::uint32_t tempo)
{
    AudioCriticalSection lock;
    song.m_DefaultTempo = tempo;
    song.m_PlayState.tempo = tempo;
}

void StoreGlobalVolume(CSoundFile &song, std::uint32_t volume)
{
    AudioCriticalSection lock;
    song.m_DefaultGlobalVolume = volume;
    song.m_PlayState.globalVolume = static_cast<std::int32_t>(volume);
}

} // namespace

// Builds the controls with provisional texts and ranges. The song's values and the limits of its
// format arrive with the first UpdateView, called from OnInitDialog.
CCtrlGeneral::CCtrlGeneral(CModControlView &parent, IViewDocument &document) : CModControlDlg(parent, document)
{
    const std::uint64_t now = NowMs();
    auto *top = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    top->addLayout(left, 1);

    auto *header = new QGridLayout;
    header->addWidget(new QLabel(QStringLiteral("Name:"), this), 0, 0);
    m_Name = new QLineEdit(this);
    header->addWidget(m_Name, 0, 1);
    header->addWidget(new QLabel(QStringLiteral("Artist:"), this), 1, 0);
    m_Artist = new QLineEdit(this);
    header->addWidget(m_Artist, 1, 1);
    m_TypeButton = new QPushButton(QStringLiteral("Type EXT, ## channels"), this);
    SetControlId(*m_TypeButton, idTypeButton);
    header->addWidget(m_TypeButton, 0, 2, 1, 2);
    header->addWidget(new QLabel(QStringLiteral("Resampling:"), this), 1, 2);
    m_Resampling = new QComboBox(this);
    header->addWidget(m_Resampling, 1, 3);
    left->addLayout(header);

    auto *groups = new QHBoxLayout;
    auto *tempoGroup = new QGroupBox(QStringLiteral("Initial Tempo"), this);
    auto *tempoLayout = new QGridLayout(tempoGroup);
    // The range stays 0 to 0 until UpdateView knows the tempo limits.
    m_TempoSlider = VerticalSlider(tempoGroup, 0, idTempoSlider);
    // Undoes the inversion from VerticalSlider: this slider counts upwards, with the lowest tempo
    // at the bottom.
    m_TempoSlider->setInvertedAppearance(false);
    m_TempoSlider->setInvertedControls(false);
    m_TempoSlider->setSingleStep(1);
    m_TempoSlider->setPageStep(10);
    tempoLayout->addWidget(m_TempoSlider, 0, 0, 4, 1);
    m_Tempo = new CNumberEdit(tempoGroup);
    m_Tempo->setMaximumWidth(72);
    m_Tempo->AllowNegative(false);
    tempoLayout->addWidget(m_Tempo, 0, 1);
    m_SpinTempo = new CPaneSpinButton(tempoGroup);
    // This range holds steps around zero, not a tempo; OnTempoSpin adds them to the song's tempo
    // and recentres the button.
    m_SpinTempo->SetRange(-10, 10);
    tempoLayout->addWidget(m_SpinTempo, 0, 2);
    m_Tap = new QPushButton(QStringLiteral("Tap"), tempoGroup);
    SetControlId(*m_Tap, idTap);
    tempoLayout->addWidget(m_Tap, 1, 1, 1, 2);
    tempoLayout->addWidget(new QLabel(QStringLiteral("Ticks/Row:"), tempoGroup), 2, 1, 1, 2);
    m_Speed = Edit(tempoGroup);
    tempoLayout->addWidget(m_Speed, 3, 1);
    m_SpinSpeed = new CPaneSpinButton(tempoGroup);
    tempoLayout->addWidget(m_SpinSpeed, 3, 2);
    groups->addWidget(tempoGroup);

    auto *restartGroup = new QGroupBox(QStringLiteral("Restart Position"), this);
    auto *restartLayout = new QGridLayout(restartGroup);
    m_Restart = Edit(restartGroup);
    restartLayout->addWidget(m_Restart, 0, 0);
    m_SpinRestart = new CPaneSpinButton(restartGroup);
    // A provisional range, which UpdateView narrows to the positions of the current sequence.
    m_SpinRestart->SetRange(0, 65534);
    restartLayout->addWidget(m_SpinRestart, 0, 1);
    m_LoopSong = new QCheckBox(QStringLiteral("Loop Song"), restartGroup);
    restartLayout->addWidget(m_LoopSong, 1, 0, 1, 2);
    restartLayout->addWidget(new QLabel(QStringLiteral("Not saved in song!"), restartGroup), 2, 0, 1, 2);
    groups->addWidget(restartGroup);

    auto *volumeGroup = new QGroupBox(this);
    auto *volumeLayout = new QGridLayout(volumeGroup);
    // Makes one volume control and stores its widgets through the member pointers passed by
    // reference. Each control takes two grid columns, hence the columns 0, 2 and 4 below.
    auto addVolume = [&](int column, const QString &label, QSlider *&slider, int max, std::uint32_t id,
                         QLineEdit *&edit, CPaneSpinButton *&spin)
    {
        volumeLayout->addWidget(new QLabel(label, volumeGroup), 0, column, 1, 2);
        slider = VerticalSlider(volumeGroup, max, id);
        volumeLayout->addWidget(slider, 1, column, 1, 2);
        edit = Edit(volumeGroup);
        volumeLayout->addWidget(edit, 2, column);
        spin = new CPaneSpinButton(volumeGroup);
        volumeLayout->addWidget(spin, 2, column + 1);
    };
    addVolume(0, QStringLiteral("Initial Global Vol"), m_GlobalVolumeSlider, 256, idGlobalVolumeSlider, m_GlobalVolume,
              m_SpinGlobalVolume);
    addVolume(2, QStringLiteral("Synth Volume"), m_SynthVolumeSlider, 255, idSynthVolumeSlider, m_SynthVolume,
              m_SpinSynthVolume);
    addVolume(4, QStringLiteral("Sample Volume"), m_SampleVolumeSlider, 255, idSampleVolumeSlider, m_SampleVolume,
              m_SpinSampleVolume);
    // These two volumes go up to 2000, but their sliders end at 255. Larger values can be entered
    // only through the edit or the spin button.
    m_SpinSampleVolume->SetRange(0, 2000);
    m_SpinSynthVolume->SetRange(0, 2000);
    groups->addWidget(volumeGroup);
    left->addLayout(groups, 1);

    m_VuLeft = new CVuMeter(this);
    m_VuRight = new CVuMeter(this);
    m_VuLeft->SetLastDrawTime(now);
    m_VuRight->SetLastDrawTime(now);
    top->addWidget(m_VuLeft);
    top->addWidget(m_VuRight);

    // Only user signals are connected, so that filling the controls never counts as an edit.
    connect(m_Name, &QLineEdit::textEdited, this, [this] { OnName(); });
    // The filter catches focus and paste events of the name field before the field handles them.
    m_Name->installEventFilter(this);
    connect(m_Artist, &QLineEdit::textEdited, this, [this] { OnArtist(); });
    connect(m_Tempo, &QLineEdit::textChanged, this, [this] { OnTempoText(); });
    connect(m_Speed, &QLineEdit::textChanged, this, [this] { OnSpeedText(); });
    connect(m_GlobalVolume, &QLineEdit::textChanged, this, [this] { OnGlobalVolumeText(); });
    connect(m_Restart, &QLineEdit::textChanged, this, [this] { OnRestartText(); });
    connect(m_SampleVolume, &QLineEdit::textChanged, this, [this] { OnSampleVolumeText(); });
    connect(m_SynthVolume, &QLineEdit::textChanged, this, [this] { OnSynthVolumeText(); });
    // activated comes only from a choice by the user, so refilling the list or setting its index
    // does not call the handler.
    connect(m_Resampling, &QComboBox::activated, this, [this](int index) { OnResampling(index); });
    connect(m_TempoSlider, &QSlider::valueChanged, this, [this](int p) { OnTempoSlider(p); });
    connect(m_GlobalVolumeSlider, &QSlider::valueChanged, this, [this](int p) { OnGlobalVolumeSlider(p); });
    connect(m_SampleVolumeSlider, &QSlider::valueChanged, this, [this](int p) { OnSampleVolumeSlider(p); });
    connect(m_SynthVolumeSlider, &QSlider::valueChanged, this, [this](int p) { OnSynthVolumeSlider(p); });
    connect(m_Tap, &QPushButton::clicked, this, [this] { OnTapTempo(); });
    connect(m_TypeButton, &QPushButton::clicked, this,
            [this]
            {
                if (CModDoc *doc = Doc())
                    doc->OnDocumentCommand(DocCommand::SongProperties);
            });
    // clicked, unlike toggled, is not sent by the setChecked call in UpdateView, so a refresh does
    // not write the setting back.
    connect(m_LoopSong, &QCheckBox::clicked, this,
            [this](bool checked)
            {
                if (CModDoc *doc = Doc())
                    doc->SetLoopSong(checked);
            });
    m_SpinTempo->m_OnChanged = [this](int pos) { OnTempoSpin(pos); };
    // From here on the spin buttons deliver absolute positions. Writing them into the edit
    // triggers its change handler, so typing and spinning share one check and one store.
    m_SpinSpeed->m_OnChanged = [this](int pos) { m_Speed->setText(QString::number(pos)); };
    m_SpinGlobalVolume->m_OnChanged = [this](int pos) { m_GlobalVolume->setText(QString::number(pos)); };
    m_SpinRestart->m_OnChanged = [this](int pos) { m_Restart->setText(QString::number(pos)); };
    m_SpinSampleVolume->m_OnChanged = [this](int pos) { m_SampleVolume->setText(QString::number(pos)); };
    m_SpinSynthVolume->m_OnChanged = [this](int pos) { m_SynthVolume->setText(QString::number(pos)); };
}

// The document keeps a plain pointer to the widget that follows playback, which must not outlive
// this pane. If another widget has taken over, it is left in place.
CCtrlGeneral::~CCtrlGeneral()
{
    if (CModDoc *doc = Doc(); doc && doc->FollowWidget() == this)
        doc->SetFollowWnd(nullptr);
}

bool CCtrlGeneral::OnInitDialog()
{
    CModControlDlg::OnInitDialog();
    const MODTYPE type = m_SndFile.GetType();
    // The limit is set before the name is filled in, and is at least one character.
    m_Name->setMaxLength(std::max<int>(1, m_SndFile.GetModSpecifications().songNameLength));
    m_SpinGlobalVolume->SetRange(0, (type & (MOD_TYPE_S3M | MOD_TYPE_XM)) ? 64 : 128);
    m_Editing = false;
    // The lock and the still false m_Initialised both keep the change handlers from storing
    // anything during the first fill.
    LockControls();
    UpdateView(UpdateHint::ForGeneral(UpdateHint::ModType), nullptr);
    // The count is set to zero outright instead of being reduced by one, so no earlier lock can
    // leave the page ignoring edits.
    m_nLockCount = 0;
    m_Initialised = true;
    return true;
}

Setting<std::int32_t> *CCtrlGeneral::GetSplitPosRef()
{
    AppSettings *settings = ViewsHost::Settings();
    return settings ? &settings->m_MDIGeneralHeight : nullptr;
}

// Gives, for example, "IT (Impulse Tracker), 32 channels", or "1 channel" in the singular. Types
// without a case of their own use the loader's details, with the short type in capitals.
QString CCtrlGeneral::TypeText(const CSoundFile &song)
{
    QString name;
    switch (song.GetType())
    {
    case MOD_TYPE_MOD:
        name = QStringLiteral("MOD (ProTracker)");
        break;
    case MOD_TYPE_S3M:
        name = QStringLiteral("S3M (ScreamTracker)");
        break;
    case MOD_TYPE_XM:
        name = QStringLiteral("XM (FastTracker 2)");
        break;
    case MOD_TYPE_IT:
        name = QStringLiteral("IT (Impulse Tracker)");
        break;
    case MOD_TYPE_NATIVE:
        name = QStringLiteral("ZIKM (Quaviro)");
        break;
    default:
        name = QStringLiteral("%1 (%2)").arg(QString::fromStdU16String(song.m_FormatDetails.type).toUpper(),
                                             QString::fromStdU16String(song.m_FormatDetails.formatName));
        break;
    }
    const unsigned channels = song.GetNumChannels();
    return QStringLiteral("%1, %2 channel%3")
        .arg(name)
        .arg(channels)
        .arg(channels == 1 ? QString() : QStringLiteral("s"));
}

// The hint decides which groups of controls are refilled: ModType refreshes everything and also
// sets ranges and enabled states, while the other bits refresh only their own part. Handlers that
// want this pane to follow its own edit must pass a null source, as a hint from the pane itself is
// dropped at once.
void CCtrlGeneral::UpdateView(UpdateHint hint, const void *hintSource)
{
    if (hintSource == this)
        return;
    const CSoundFile &song = m_SndFile;
    const FormatSpecification &limits = song.GetModSpecifications();
    const MODTYPE type = song.GetType();
    const std::uint32_t m = hint.Type();
    const bool isGeneral = hint.GetCategory() == UpdateHint::Category::General;
    const bool everything = (m & UpdateHint::ModType) != 0;
    // This is an exact comparison: Options combined with other bits does not rebuild the
    // resampling list, unless ModType is among them.
    const bool settingsOnly = m == UpdateHint::Options;
    const bool generalData = isGeneral && (m & UpdateHint::General);
    const AppSettings *settings = ViewsHost::Settings();
    // Every control is filled with its signals blocked, so that the refill is never taken as an edit.

    if (settingsOnly || everything)
    {
        const QSignalBlocker blocker(m_Resampling);
        m_Resampling->clear();
        zik::ustring defaultName;
        // The default entry names the mode that the settings currently select, so the list is
        // rebuilt when the options change, not only when the format does.
        if ((song.m_SongFlags & SongFlag::AmigaEra) && settings && settings->m_ResamplerEmulateAmiga.Get() != 0)
            defaultName = u"Amiga Resampler";
        else
            defaultName = ResamplingModeDisplayName(settings ? settings->m_SrcMode.Get() : 4, 1, false);
        // The entry's data, 5, is what m_ResamplingMode holds for the default. The other entries
        // carry their own mode number and are not in numeric order, so data and index must not be
        // mixed up.
        m_Resampling->addItem(QStringLiteral("Default (%1)").arg(QString::fromStdU16String(defaultName)), 5);
        for (std::uint32_t mode : {0u, 1u, 2u, 4u, 3u})
            m_Resampling->addItem(QString::fromStdU16String(ResamplingModeDisplayName(mode, 2, true)),
                                  static_cast<int>(mode));
    }
    if (everything)
    {
        const bool notMod = type != MOD_TYPE_MOD;
        // Tempos are stored in units of 1/10000 BPM, so 125 BPM is 1250000. The format's limits
        // are whole BPM.
        m_TempoMin = limits.tempoMinBPM * 10000;
        m_TempoMax = limits.tempoMaxBPM * 10000;
        // IT songs are held to 255 BPM, but a song that already has a higher tempo keeps the
        // format's full range, so that editing does not force its tempo down.
        if (type == MOD_TYPE_IT && song.m_DefaultTempo <= 255 * 10000)
            m_TempoMax = 255 * 10000;
        {
            const QSignalBlocker blocker(m_TempoSlider);
            m_TempoSlider->setRange(0, std::max(0, general::TempoSliderSteps(m_TempoMin / 10000, m_TempoMax / 10000)));
        }
        m_Tempo->AllowFractions(limits.hasFractionalTempo);
        m_Artist->setEnabled(limits.hasArtistName);
        // MOD songs cannot edit these. The sample volume slider is not in the list and stays
        // enabled; its handler treats MOD separately.
        for (QWidget *w : std::initializer_list<QWidget *>{m_Tempo, m_SpinTempo, m_TempoSlider, m_Tap, m_Speed,
                                                           m_SpinSpeed, m_SampleVolume, m_SpinSampleVolume,
                                                           m_SynthVolume, m_SpinSynthVolume, m_SynthVolumeSlider})
            w->setEnabled(notMod);
        if (type == MOD_TYPE_S3M)
            m_SpinSpeed->SetRange(1, 254);
        else
            m_SpinSpeed->SetRange(static_cast<int>(limits.speedMin), static_cast<int>(limits.speedMax));
        // In MOD and XM songs the global volume is locked only while it is at its full 256. Any
        // other value leaves the controls enabled, so that it can be seen and put back.
        const bool globalVolume = (type != MOD_TYPE_MOD && type != MOD_TYPE_XM) || song.m_DefaultGlobalVolume != 256;
        m_GlobalVolume->setEnabled(globalVolume);
        m_SpinGlobalVolume->setEnabled(globalVolume);
        m_GlobalVolumeSlider->setEnabled(globalVolume);
        m_SpinGlobalVolume->SetRange(0, (type & (MOD_TYPE_S3M | MOD_TYPE_XM)) ? 64 : 128);
        // The same idea: a restart position that the format does not support can still be edited
        // while it is not zero.
        const bool restart = limits.hasRestartPos || song.m_Sequences().GetRestartPos() != 0;
        m_Restart->setEnabled(restart);
        m_SpinRestart->setEnabled(restart);
    }
    if (everything || (isGeneral && (m & UpdateHint::Channels)))
        m_TypeButton->setText(TypeText(song));
    if (everything || (hint.GetCategory() == UpdateHint::Category::Sequences &&
                       (m & (UpdateHint::SequenceData | UpdateHint::RestartPos))))
    {
        const Sequence &order = song.m_Sequences();
        // The range ends at the last used entry, or at the current restart position if that is
        // further on. With 20 entries and restart 0 it is 0 to 19; an empty sequence gives 0 to 0.
        const int last = std::max<int>(order.GetRestartPos(), std::max<int>(0, order.GetLengthTailTrimmed() - 1));
        m_SpinRestart->SetRange(0, last);
        // While the user types, the field keeps its text; rewriting it would move the cursor and
        // replace half-typed input.
        if (!m_Editing)
        {
            const QSignalBlocker blocker(m_Restart);
            m_Restart->setText(QString::number(order.GetRestartPos()));
        }
    }
    if (everything || generalData)
    {
        if (!m_Editing)
        {
            // The name and artist fields need no blocker, because setText does not send the
            // textEdited signal they are connected to.
            const QSignalBlocker b1(m_Tempo), b2(m_Speed), b3(m_GlobalVolume), b4(m_SynthVolume), b5(m_SampleVolume);
            m_Name->setText(QString::fromStdU16String(zik::DecodeLocale(song.m_SongName)));
            m_Artist->setText(QString::fromStdU16String(song.m_Artist));
            m_Tempo->SetTempoValue(song.m_DefaultTempo);
            m_Speed->setText(QString::number(song.m_DefaultSpeed));
            m_GlobalVolume->setText(QString::number(song.m_DefaultGlobalVolume / general::GlobalVolumeDivisor(type)));
            m_SynthVolume->setText(QString::number(song.m_PluginPreAmp));
            m_SampleVolume->setText(QString::number(song.m_SamplePreAmp));
        }
        // The sliders move even while m_Editing is set, which is how they follow a number being
        // typed.
        const QSignalBlocker b1(m_GlobalVolumeSlider), b2(m_SynthVolumeSlider), b3(m_SampleVolumeSlider);
        // The sliders count down from the top: volume 64 sits at position 192 and 256 at position
        // 0. Capping the value first keeps the position from going negative.
        m_GlobalVolumeSlider->setValue(256 -
                                       static_cast<int>(std::min<std::uint32_t>(song.m_DefaultGlobalVolume, 256)));
        // Values above 255 all rest at position 0, so 255 and 2000 look alike here; only the edit
        // shows the difference.
        m_SynthVolumeSlider->setValue(255 - static_cast<int>(std::min<std::uint32_t>(song.m_PluginPreAmp, 255)));
        m_SampleVolumeSlider->setValue(255 - static_cast<int>(std::min<std::uint32_t>(song.m_SamplePreAmp, 255)));
        UpdateTempoSlider();
    }
    // This runs after any rebuild of the list, since clearing it loses the selection. A mode that
    // is not found selects the first entry.
    if (settingsOnly || everything || generalData)
        m_Resampling->setCurrentIndex(std::max(0, m_Resampling->findData(static_cast<int>(song.m_ResamplingMode))));
    if (settings)
        m_LoopSong->setChecked(settings->m_LoopSong.Get());
    if (m & UpdateHint::Options)
    {
        m_VuLeft->update();
        m_VuRight->update();
    }
}

// The limits are passed as whole BPM but the tempo with its fraction. The blocker keeps
// OnTempoSlider from storing the rounded slider position back over a fractional tempo.
void CCtrlGeneral::UpdateTempoSlider()
{
    const QSignalBlocker blocker(m_TempoSlider);
    m_TempoSlider->setValue(
        general::TempoSliderPosition(m_TempoMin / 10000, m_TempoMax / 10000, m_SndFile.m_DefaultTempo / 10000.0));
}

// With withObject the pane names itself as the source and skips the refresh, so the caller must
// update its related controls itself. Without it the hint also reaches this pane.
void CCtrlGeneral::Modified(UpdateHint hint, bool withObject)
{
    if (CModDoc *doc = Doc())
    {
        doc->SetModified();
        doc->UpdateAllViews(nullptr, hint, withObject ? this : nullptr);
    }
}

void CCtrlGeneral::OnTempoSlider(int position)
{
    if (!m_Initialised || IsLocked())
        return;
    // The slider yields whole BPM only. The product is in stored units: 140 BPM becomes 1400000.
    const std::uint32_t tempo =
        general::TempoAtSliderPosition(m_TempoMin / 10000, m_TempoMax / 10000, position) * 10000;
    const FormatSpecification &limits = m_SndFile.GetModSpecifications();
    if (tempo < limits.tempoMinBPM * 10000 || tempo > limits.tempoMaxBPM * 10000 || tempo == m_SndFile.m_DefaultTempo)
        return;
    StoreTempo(m_SndFile, tempo);
    Modified(UpdateHint::ForGeneral(UpdateHint::General));
    // The pane skipped its own hint, so the edit is updated here, blocked so that OnTempoText does
    // not run on the new text.
    const QSignalBlocker blocker(m_Tempo);
    m_Tempo->SetTempoValue(tempo);
}

void CCtrlGeneral::OnGlobalVolumeSlider(int position)
{
    if (!m_Initialised || IsLocked())
        return;
    // Reverses the formula in UpdateView: position 0 is 256, position 192 is 64.
    const std::uint32_t value = static_cast<std::uint32_t>(256 - position);
    if (value == m_SndFile.m_DefaultGlobalVolume)
        return;
    StoreGlobalVolume(m_SndFile, value);
    Modified(UpdateHint::ForGeneral(UpdateHint::General));
    const QSignalBlocker blocker(m_GlobalVolume);
    // The field shows the volume in the format's own scale. With a divisor of 4, for example, a
    // stored 200 reads as 50.
    m_GlobalVolume->setText(QString::number(value / general::GlobalVolumeDivisor(m_SndFile.GetType())));
}

void CCtrlGeneral::OnSampleVolumeSlider(int position)
{
    if (!m_Initialised || IsLocked())
        return;
    const std::uint32_t value = static_cast<std::uint32_t>(255 - position);
    if (value == m_SndFile.m_SamplePreAmp)
        return;
    {
        AudioCriticalSection lock;
        m_SndFile.m_SamplePreAmp = value;
    }
    // MOD files do not store it, so the song stays unmodified.
    if (CModDoc *doc = Doc())
    {
        if (m_SndFile.GetType() != MOD_TYPE_MOD)
            doc->SetModified();
        doc->UpdateAllViews(nullptr, UpdateHint::ForGeneral(UpdateHint::General), this);
    }
    const QSignalBlocker blocker(m_SampleVolume);
    m_SampleVolume->setText(QString::number(value));
}

void CCtrlGeneral::OnSynthVolumeSlider(int position)
{
    if (!m_Initialised || IsLocked())
        return;
    const std::uint32_t value = static_cast<std::uint32_t>(255 - position);
    if (value == m_SndFile.m_PluginPreAmp)
        return;
    {
        AudioCriticalSection lock;
        m_SndFile.m_PluginPreAmp = value;
        // The gains are recalculated under the same lock, so the audio thread never mixes with the
        // new volume and the old gains.
        m_SndFile.UpdatePluginGains();
    }
    Modified(UpdateHint::ForGeneral(UpdateHint::General));
    const QSignalBlocker blocker(m_SynthVolume);
    m_SynthVolume->setText(QString::number(value));
}

// Changes the tempo relative to the stored value and not to the text, so half-typed input in the
// edit does not matter.
void CCtrlGeneral::OnTempoSpin(int steps)
{
    {
        const QSignalBlocker blocker(m_SpinTempo);
        // Recentring the button first means that every press counts from zero again. A call with 0
        // steps is ignored below.
        m_SpinTempo->SetPos(0);
    }
    if (!m_Initialised || steps == 0)
        return;
    // A step is 1 BPM, or 0.1 BPM where the format has fractions, or 0.01 with Ctrl held. From 125
    // BPM, three steps give 128, 125.3 or 125.03.
    double step = steps * 1.0;
    if (m_SndFile.GetModSpecifications().hasFractionalTempo)
        step = (QApplication::keyboardModifiers() & Qt::ControlModifier) ? steps * 0.01 : steps * 0.1;
    double tempo = m_SndFile.m_DefaultTempo + step * 10000.0;
    // std::clamp is undefined when its lower limit exceeds the upper one, so such a range is not
    // applied.
    if (m_TempoMax >= m_TempoMin)
        tempo = std::clamp(tempo, double(m_TempoMin), double(m_TempoMax));
    // Steps of 0.1 and 0.01 are not exact in binary; rounding stops the conversion from dropping a
    // unit.
    const auto value = static_cast<std::uint32_t>(std::max(0.0, std::round(tempo)));
    StoreTempo(m_SndFile, value);
    // The lock keeps the text and slider handlers quiet while the views, and anything they
    // trigger, are being updated.
    LockControls();
    Modified(UpdateHint::ForGeneral(UpdateHint::General));
    UnlockControls();
    UpdateTempoSlider();
    const QSignalBlocker blocker(m_Tempo);
    m_Tempo->SetTempoValue(value);
}

void CCtrlGeneral::OnName()
{
    // A pasted name with line breaks would show them raw in the title and the tree: the field keeps one line.
    const zik::ustring typed = m_Name->text().toStdU16String();
    const zik::ustring line = SingleLineName(typed);
    if (line != typed)
    {
        // setText puts the cursor at the end, so its position is saved first and limited to the
        // length of the shortened line.
        const int cursor = std::min<int>(m_Name->cursorPosition(), static_cast<int>(line.size()));
        const QSignalBlocker blocker(m_Name);
        m_Name->setText(QString::fromStdU16String(line));
        m_Name->setCursorPosition(cursor);
    }
    const std::string name = zik::EncodeLocale(line);
    // The comparison uses the encoded form, as that is what the song stores; an unchanged name
    // does not mark the document as modified.
    if (name == m_SndFile.m_SongName)
        return;
    m_SndFile.m_SongName = name;
    Modified(UpdateHint::ForGeneral(UpdateHint::General));
}

void CCtrlGeneral::OnArtist()
{
    // The artist is kept as UTF-16, so unlike the song name it needs no locale encoding.
    const zik::ustring artist = m_Artist->text().toStdU16String();
    if (artist == m_SndFile.m_Artist)
        return;
    m_SndFile.m_Artist = artist;
    Modified(UpdateHint::ForGeneral(UpdateHint::General));
}

// Also receives tapped tempos, through the edit's text. An out-of-range number is stored clamped
// while the field keeps what was typed: with a maximum of 255, typing 300 stores 2550000. An empty
// or unreadable text changes nothing, so the field can be cleared before a new number is typed.
void CCtrlGeneral::OnTempoText()
{
    if (!m_Initialised || IsLocked() || m_Tempo->text().isEmpty())
        return;
    double value = 0;
    if (!m_Tempo->GetDecimalValue(value))
        return;
    double tempo = value * 10000.0;
    if (m_TempoMax >= m_TempoMin)
        tempo = std::clamp(tempo, double(m_TempoMin), double(m_TempoMax));
    // Formats without fractions drop them, so 125.7 is stored as 1250000. The limits are whole
    // BPM, so rounding down cannot fall below the minimum.
    if (!m_SndFile.GetModSpecifications().hasFractionalTempo)
        tempo = std::floor(tempo / 10000.0) * 10000.0;
    const auto stored = static_cast<std::uint32_t>(std::max(0.0, tempo));
    if (stored == m_SndFile.m_DefaultTempo)
        return;
    // m_Editing must span both the notification and the direct UpdateView, since either could
    // otherwise replace the typed text.
    m_Editing = true;
    StoreTempo(m_SndFile, stored);
    // No object: the pane's own sliders follow.
    Modified(UpdateHint::ForGeneral(UpdateHint::General), false);
    UpdateView(UpdateHint::ForGeneral(UpdateHint::General), nullptr);
    m_Editing = false;
}

void CCtrlGeneral::OnSpeedText()
{
    if (!m_Initialised || IsLocked())
        return;
    const auto value = ReadNumber(m_Speed->text());
    if (!value)
        return;
    const FormatSpecification &limits = m_SndFile.GetModSpecifications();
    // An out-of-range number is stored at the nearest limit, and the field is not corrected.
    const std::uint32_t speed = std::clamp(*value, limits.speedMin, limits.speedMax);
    if (speed == m_SndFile.m_DefaultSpeed)
        return;
    m_Editing = true;
    {
        AudioCriticalSection lock;
        m_SndFile.m_DefaultSpeed = speed;
        // The play state changes along with the default, so a playing song takes the new speed at
        // once.
        m_SndFile.m_PlayState.speed = speed;
    }
    Modified(UpdateHint::ForGeneral(UpdateHint::General));
    if (CModDoc *doc = Doc())
        doc->UpdateAllViews(nullptr, UpdateHint(UpdateHint::Category::Instruments, 0, 0x20), this);
    m_Editing = false;
}

void CCtrlGeneral::OnGlobalVolumeText()
{
    if (!m_Initialised || IsLocked())
        return;
    const auto value = ReadNumber(m_GlobalVolume->text());
    if (!value)
        return;
    const std::uint32_t volume =
        std::min<std::uint64_t>(std::uint64_t(*value) * general::GlobalVolumeDivisor(m_SndFile.GetType()), 256);
    // The product is formed in 64 bits because the typed number may be as large as 4294967295.
    // With a divisor of 4, typing 50 stores 200, and typing 100 is capped at 256.
    if (volume == m_SndFile.m_DefaultGlobalVolume)
        return;
    m_Editing = true;
    StoreGlobalVolume(m_SndFile, volume);
    Modified(UpdateHint::ForGeneral(UpdateHint::General));
    // Modified named this pane as the source, so the slider has to be moved by this direct call;
    // m_Editing keeps the typed text as it is.
    UpdateView(UpdateHint::ForGeneral(UpdateHint::General), nullptr);
    m_Editing = false;
}

void CCtrlGeneral::OnSampleVolumeText()
{
    if (!m_Initialised || IsLocked())
        return;
    const auto value = ReadNumber(m_SampleVolume->text());
    if (!value)
        return;
    // The same limit as the spin button's; from 255 upwards the slider stays at the top.
    const std::uint32_t volume = std::min<std::uint32_t>(*value, 2000);
    if (volume == m_SndFile.m_SamplePreAmp)
        return;
    m_Editing = true;
    {
        AudioCriticalSection lock;
        m_SndFile.m_SamplePreAmp = volume;
    }
    Modified(UpdateHint::ForGeneral(UpdateHint::General));
    UpdateView(UpdateHint::ForGeneral(UpdateHint::General), nullptr);
    m_Editing = false;
}

void CCtrlGeneral::OnSynthVolumeText()
{
    if (!m_Initialised || IsLocked())
        return;
    const auto value = ReadNumber(m_SynthVolume->text());
    if (!value)
        return;
    const std::uint32_t volume = std::min<std::uint32_t>(*value, 2000);
    if (volume == m_SndFile.m_PluginPreAmp)
        return;
    m_Editing = true;
    {
        AudioCriticalSection lock;
        m_SndFile.m_PluginPreAmp = volume;
        // Must follow the new value within the same lock, as in OnSynthVolumeSlider.
        m_SndFile.UpdatePluginGains();
    }
    Modified(UpdateHint::ForGeneral(UpdateHint::General));
    UpdateView(UpdateHint::ForGeneral(UpdateHint::General), nullptr);
    m_Editing = false;
}

void CCtrlGeneral::OnRestartText()
{
    if (!m_Initialised || IsLocked())
        return;
    const auto value = ReadNumber(m_Restart->text(), 31);
    if (!value)
        return;
    Sequence &order = m_SndFile.m_Sequences();
    // The typed number is adjusted to the sequence first, and the result is compared, so a text
    // that leads to the current position is not an edit.
    const std::uint16_t position = general::NormaliseRestartPosition(order, *value);
    if (position == order.GetRestartPos())
        return;
    m_Editing = true;
    {
        AudioCriticalSection lock;
        order.SetRestartPos(position);
    }
    if (CModDoc *doc = Doc())
    {
        doc->SetModified();
        // The hint names the current sequence, so views of the order list can update their restart
        // mark; this pane is skipped and keeps its text.
        doc->UpdateAllViews(
            nullptr, UpdateHint::ForSequence(m_SndFile.m_Sequences.GetCurrentIndex()).With(UpdateHint::RestartPos),
            this);
    }
    m_Editing = false;
}

void CCtrlGeneral::OnResampling(int index)
{
    if (index < 0 || IsLocked())
        return;
    const int mode = m_Resampling->itemData(index).toInt();
    if (mode == m_SndFile.m_ResamplingMode)
        return;
    {
        AudioCriticalSection lock;
        m_SndFile.m_ResamplingMode = static_cast<std::uint8_t>(mode);
    }
    // The new mode is heard in any format, but only formats that save it mark the document as
    // modified and notify the views.
    if (m_SndFile.GetModSpecifications().hasDefaultResampling)
        Modified(UpdateHint::ForGeneral(UpdateHint::General));
}

// The timer object is made on the first tap and kept until the page is left, so it covers the
// whole series of taps. Until the taps yield a tempo, nothing changes.
void CCtrlGeneral::OnTapTempo()
{
    if (!m_TapTimer)
        m_TapTimer = std::make_unique<zik::TimerPeriod>(1);
    const std::optional<double> bpm = general::TapTempo::Shared().Tap();
    if (!bpm)
        return;
    const FormatSpecification &limits = m_SndFile.GetModSpecifications();
    const double tempo =
        general::TapTempoForSong(*bpm, m_SndFile.m_TempoMode == TempoMode::Modern, m_SndFile.m_DefaultRowsPerBeat,
                                 m_SndFile.m_DefaultSpeed, limits.hasFractionalTempo, m_TempoMin, m_TempoMax);
    // The edit's change handler applies it.
    m_Tempo->SetTempoValue(std::round(tempo * 10000.0));
}

void CCtrlGeneral::OnActivatePage(MsgParam)
{
    if (CModDoc *doc = Doc())
        doc->SetFollowWnd(static_cast<QWidget *>(this));
    PostViewMessage(ViewMsgCode::SetActiveView);
    setFocus();
    update();
}

// Gives up following playback, unless another widget has already taken over, and sets lit meters
// to zero, as they would otherwise freeze at their last level.
void CCtrlGeneral::OnDeactivatePage()
{
    if (CModDoc *doc = Doc(); doc && doc->FollowWidget() == this)
        doc->SetFollowWnd(nullptr);
    for (CVuMeter *meter : {m_VuLeft, m_VuRight})
    {
        if (meter->Level() != 0)
            meter->SetLevel(0, NowMs(), 0, true);
    }
    m_TapTimer.reset();
}

// For a position update, lParam carries a pointer to the playback record, which is read only
// during this call. A null record is ignored, and other messages go to the base class.
MsgParam CCtrlGeneral::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    if (msg == ViewMsg::UpdatePosition)
    {
        const auto *record = reinterpret_cast<const PlaybackNotification *>(lParam);
        if (record == nullptr)
            return 0;
        const bool stop = (record->type & PlaybackNotification::Stop) != 0;
        const AppSettings *settings = ViewsHost::Settings();
        const std::uint32_t interval = settings ? settings->m_VuMeterUpdateInterval.Get() : 15;
        const std::uint64_t now = NowMs();
        // The clip flag shares the value with the level and is masked out, as it would otherwise
        // count as a huge level.
        m_VuLeft->SetLevel(record->masterVUout[0] & ~PlaybackNotification::ClipVU, now, interval, stop);
        m_VuRight->SetLevel(record->masterVUout[1] & ~PlaybackNotification::ClipVU, now, interval, stop);
        return 0;
    }
    return CModControlDlg::OnPrivateMessage(msg, wParam, lParam);
}

bool CCtrlGeneral::eventFilter(QObject *watched, QEvent *event)
{
    // The song's type may have changed since the pane was made: the name takes as many characters as it stores.
    if (watched == m_Name && event->type() == QEvent::FocusIn)
        m_Name->setMaxLength(std::max<int>(1, m_SndFile.GetModSpecifications().songNameLength));
    // A pasted name loses its line breaks before the field's length cuts it, so that as much of the name fits.
    if (watched == m_Name && event->type() == QEvent::KeyPress && !m_Name->isReadOnly() &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste))
    {
        // insert replaces the selection and obeys the field's length limit. Returning true
        // afterwards stops the field from pasting the clipboard a second time.
        m_Name->insert(QString::fromStdU16String(SingleLineName(QApplication::clipboard()->text().toStdU16String())));
        OnName();
        return true;
    }
    return CModControlDlg::eventFilter(watched, event);
}

bool CCtrlGeneral::GetToolTipText(std::uint32_t id, zik::ustring &text)
{
    switch (id)
    {
    case idTap:
        text = u"Click button multiple times to tap in the desired tempo.";
        return true;
    case idTypeButton:
        text = u"Song Properties";
        if (const InputHandler *handler = InputHandler::Instance())
        {
            // The shortcut is added in brackets only if one is assigned.
            if (const zik::ustring key = handler->GetKeyCommands().FirstKeyText(kcViewSongProperties); !key.empty())
                text += u" (" + key + u")";
        }
        return true;
    case idGlobalVolumeSlider:
    case idSynthVolumeSlider:
    case idSampleVolumeSlider:
    {
        // The decibels are relative to the normal volume of the song's mix mode, so the profile is
        // set up anew for each request. Modes without a decibel display get a hint instead.
        MixLevelProfile profile;
        profile.Initialize(m_SndFile.m_MixLevels);
        if (!profile.displayDecibels)
        {
            text = u"Use a more recent mixmode to see dB offsets.";
            return true;
        }
        if (id == idGlobalVolumeSlider)
            text = FormatDecibels(m_SndFile.m_DefaultGlobalVolume, profile.normalGlobalVolume);
        else if (id == idSynthVolumeSlider)
            text = FormatDecibels(m_SndFile.m_PluginPreAmp, profile.normalPluginVolume);
        else
            text = FormatDecibels(m_SndFile.m_SamplePreAmp, profile.normalSamplePreAmp);
        return true;
    }
    default:
        return false;
    }
}
