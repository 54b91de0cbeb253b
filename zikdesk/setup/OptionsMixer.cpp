/*
 * Builds the page's widgets, fills them from the settings and writes them back on OK. The
 * constructor connects the signals only after the filling, so showing the stored values marks
 * nothing as modified. From then on a change refreshes the derived texts (ramp lengths in samples,
 * separation in percent) and the modified state, while the settings keep their values until OnOK
 * stores them and lets the playing song take them. The two position functions turn stored values
 * into slider steps of 8 and OnOK holds the reverse formulas, so both sides have to change
 * together.
 */
#include "zikdesk/setup/OptionsMixer.h"

#include "zikdesk/DisplayNames.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/framework/WindowMessages.h"
#include "zikdesk/mainwnd/PlaybackController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <limits>

namespace
{
// The leading unsigned decimal number of a text, 0 when there is none; saturated.
std::int32_t LeadingNumber(const QString &text)
{
    std::int64_t value = 0;
    bool any = false;
    // Surrounding spaces are cut first, then the first character that is not an ASCII digit ends
    // the number: " 250 us" gives 250, "-5" and "abc" give 0.
    for (QChar c : text.trimmed())
    {
        if (c < u'0' || c > u'9')
            break;
        any = true;
        // Capping after each digit keeps the value at 2147483647 or less, so the next
        // multiplication by 10 fits in 64 bits however many digits are typed.
        value = std::min<std::int64_t>(value * 10 + (c.unicode() - u'0'), std::numeric_limits<std::int32_t>::max());
    }
    return any ? static_cast<std::int32_t>(value) : 0;
}
} // namespace

COptionsMixer::COptionsMixer(AppSettings &settings, PlaybackController *playback, QWidget *parent)
    : CSetupPageBase(SetupPage::Mixer, parent), m_Settings(settings), m_Playback(playback)
{
    auto *layout = new QVBoxLayout(this);

    auto *resampling = new QGroupBox(tr("Resampling"), this);
    auto *resamplingLayout = new QGridLayout(resampling);
    auto *filterLabel = new QLabel(tr("&Filter:"), resampling);
    m_Filter = Named(new QComboBox(resampling), 2462);
    filterLabel->setBuddy(m_Filter);
    m_Amiga = Named(new QCheckBox(tr("Use &Amiga resampler for Amiga modules"), resampling), 1701);
    m_AmigaFilter = Named(new QComboBox(resampling), 2463);
    resamplingLayout->addWidget(filterLabel, 0, 0);
    resamplingLayout->addWidget(m_Filter, 0, 1);
    resamplingLayout->addWidget(m_Amiga, 1, 0);
    resamplingLayout->addWidget(m_AmigaFilter, 1, 1);
    layout->addWidget(resampling);

    auto *ramping = new QGroupBox(tr("Volume Ramping"), this);
    auto *rampingLayout = new QGridLayout(ramping);
    m_RampUp = Named(new QLineEdit(ramping), 2204);
    m_RampDown = Named(new QLineEdit(ramping), 2205);
    m_RampUpSamples = Named(new QLineEdit(ramping), 2468);
    m_RampDownSamples = Named(new QLineEdit(ramping), 2469);
    for (QLineEdit *edit : {m_RampUp, m_RampDown})
        edit->setMaximumWidth(Scaled(70));
    // Output only: UpdateSampleCounts writes these two from the editable microsecond fields.
    for (QLineEdit *edit : {m_RampUpSamples, m_RampDownSamples})
        edit->setReadOnly(true);
    auto *upLabel = new QLabel(tr("µs &up"), ramping);
    upLabel->setBuddy(m_RampUp);
    auto *downLabel = new QLabel(tr("µs &down"), ramping);
    downLabel->setBuddy(m_RampDown);
    rampingLayout->addWidget(m_RampUp, 0, 0);
    rampingLayout->addWidget(upLabel, 0, 1);
    rampingLayout->addWidget(m_RampUpSamples, 0, 2);
    rampingLayout->addWidget(m_RampDown, 1, 0);
    rampingLayout->addWidget(downLabel, 1, 1);
    rampingLayout->addWidget(m_RampDownSamples, 1, 2);
    layout->addWidget(ramping);

    auto *behaviour = new QGroupBox(tr("Behaviour"), this);
    auto *behaviourLayout = new QGridLayout(behaviour);
    auto *separationLabel = new QLabel(tr("&Stereo Separation:"), behaviour);
    m_Separation = Named(new QSlider(Qt::Horizontal, behaviour), 2464);
    separationLabel->setBuddy(m_Separation);
    m_SeparationLabel = Named(new QLabel(QStringLiteral("100%"), behaviour), 2467);
    behaviourLayout->addWidget(separationLabel, 0, 0);
    behaviourLayout->addWidget(m_Separation, 0, 1);
    behaviourLayout->addWidget(m_SeparationLabel, 0, 2);
    layout->addWidget(behaviour);

    auto *old = new QGroupBox(tr("Pre-1.17RC3 mixing levels"), this);
    auto *oldLayout = new QGridLayout(old);
    m_SoftPanning = Named(new QCheckBox(tr("Soft &Panning"), old), 2465);
    auto *preAmpLabel = new QLabel(tr("Sample Pre-A&mp:"), old);
    m_PreAmp = Named(new QSlider(Qt::Horizontal, old), 2006);
    preAmpLabel->setBuddy(m_PreAmp);
    auto *warning = new QLabel(tr("Warning: Only samples are affected by these settings! Modifying them will change "
                                  "the balance between samples and plugins in songs with mix levels set to 1.17RC2 "
                                  "or earlier in the Song Properties! "),
                               old);
    warning->setWordWrap(true);
    oldLayout->addWidget(m_SoftPanning, 0, 0, 1, 2);
    oldLayout->addWidget(preAmpLabel, 1, 0);
    oldLayout->addWidget(m_PreAmp, 1, 1);
    oldLayout->addWidget(warning, 2, 0, 1, 2);
    layout->addWidget(old);
    layout->addStretch();

    {
        Filling filling(*this);
        // The modes are not listed in numeric order, so a row is not a mode: the fourth row holds
        // mode 4. Each item carries its mode as data, which is what OnOK reads. A stored mode that
        // is not listed leaves the first row selected.
        for (std::uint32_t mode : {0u, 1u, 2u, 4u, 3u})
        {
            m_Filter->addItem(QString::fromStdU16String(ResamplingModeDisplayName(mode, 2, true)), mode);
            if (mode == m_Settings.m_SrcMode.Get())
                m_Filter->setCurrentIndex(m_Filter->count() - 1);
        }
        // One setting holds both the switch and the filter: 0 is off, 1 to 3 name the filter. When
        // it is 0, findData returns -1 and the disabled list shows its first entry, which becomes
        // the choice if the box is then checked.
        const std::int32_t amiga = m_Settings.m_ResamplerEmulateAmiga.Get();
        m_Amiga->setChecked(amiga != 0);
        m_AmigaFilter->setEnabled(amiga != 0);
        m_AmigaFilter->addItem(tr("A500 Filter"), 1);
        m_AmigaFilter->addItem(tr("A1200 Filter"), 2);
        m_AmigaFilter->addItem(tr("Unfiltered"), 3);
        m_AmigaFilter->setCurrentIndex(std::max(0, m_AmigaFilter->findData(amiga)));

        const MixerSettings mixer = m_Settings.GetMixerSettings();
        m_RampUp->setText(QString::number(mixer.volumeRampUpMicroseconds));
        m_RampDown->setText(QString::number(mixer.volumeRampDownMicroseconds));
        // Nothing is connected yet, so setText and setValue do not trigger the updates; the counts
        // here and the separation label below need these direct calls.
        UpdateSampleCounts();

        m_Separation->setRange(0, 32);
        m_Separation->setValue(SeparationPosition(m_Settings.m_StereoSeparation.Get()));
        UpdateSeparationLabel();
        m_SoftPanning->setChecked(m_Settings.m_SoundSetup.Get() & MixerSettings::SoftPanning);
        m_PreAmp->setTickPosition(QSlider::TicksBelow);
        m_PreAmp->setTickInterval(5);
        m_PreAmp->setRange(0, 40);
        m_PreAmp->setValue(PreAmpPosition(m_Settings.m_PreAmp.Get()));
    }

    // Connected after the filling, so only later changes reach these handlers. The filter list
    // follows the check box because its choice is stored only while the box is checked.
    connect(m_Amiga, &QCheckBox::toggled, this,
            [this](bool on)
            {
                m_AmigaFilter->setEnabled(on);
                SetModified();
            });
    for (QLineEdit *edit : {m_RampUp, m_RampDown})
    {
        connect(edit, &QLineEdit::textChanged, this,
                [this]
                {
                    if (!m_Initialised)
                        return;
                    UpdateSampleCounts();
                    SetModified();
                });
    }
    connect(m_Separation, &QSlider::valueChanged, this,
            [this]
            {
                UpdateSeparationLabel();
                SetModified();
            });
    for (QComboBox *combo : {m_Filter, m_AmigaFilter})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { SetModified(); });
    connect(m_SoftPanning, &QCheckBox::toggled, this, [this] { SetModified(); });
    m_Initialised = true;
}

// Finds the smallest position whose value (position * 8) reaches the stored one, so values between
// two steps round up: 100 gives 13, which OnOK would store as 104. Anything above 256 counts as
// invalid and falls back to 16, which is 128 or 100%.
int COptionsMixer::SeparationPosition(std::uint32_t separation)
{
    if (separation > 256)
        return 16;
    int position = 0;
    while (position < 32 && static_cast<std::uint32_t>(position) * 8 < separation)
        position++;
    return position;
}

// Values between two steps round down here: 100 gives position 4, which OnOK stores as 96. The
// upper limit 391 is the last value that still lands on position 40, since (391 - 64) / 8 is 40.
// Values outside the limits get position 16, stored as 192.
int COptionsMixer::PreAmpPosition(std::uint32_t preAmp)
{
    return (preAmp >= 64 && preAmp <= 391) ? static_cast<int>((preAmp - 64) / 8) : 16;
}

// Takes the text as typed, so an empty or half-edited field is shown as the length for 0
// microseconds instead of being refused.
QString COptionsMixer::SamplesText(const QString &microseconds, std::uint32_t rate)
{
    const std::int32_t samples = MixerSettings::MicrosecondsToFrames(LeadingNumber(microseconds), rate);
    return QStringLiteral("%1 samples at %2 Hz").arg(samples).arg(rate);
}

void COptionsMixer::UpdateSampleCounts()
{
    // The rate is read from the settings on each call, so the counts follow the stored mix rate
    // and not one cached when the page was built.
    const std::uint32_t rate = m_Settings.GetMixerSettings().mixRate;
    m_RampUpSamples->setText(SamplesText(m_RampUp->text(), rate));
    m_RampDownSamples->setText(SamplesText(m_RampDown->text(), rate));
}

void COptionsMixer::UpdateSeparationLabel()
{
    // Position 16 is 100% and 32 is 200%. One step is 6.25%, and the integer division drops the
    // fraction: position 1 shows 6%.
    m_SeparationLabel->setText(QStringLiteral("%1%").arg(m_Separation->value() * 800 / 128));
}

void COptionsMixer::OnOK()
{
    m_Settings.m_SrcMode = static_cast<std::uint8_t>(m_Filter->currentData().toUInt());
    m_Settings.m_ResamplerEmulateAmiga = m_Amiga->isChecked() ? m_AmigaFilter->currentData().toInt() : 0;
    // Read, changed and written back as a whole, so the mixer settings this page does not show
    // keep their values.
    MixerSettings mixer = m_Settings.GetMixerSettings();
    mixer.volumeRampUpMicroseconds = LeadingNumber(m_RampUp->text());
    mixer.volumeRampDownMicroseconds = LeadingNumber(m_RampDown->text());
    m_Settings.SetMixerSettings(mixer);
    m_Settings.m_StereoSeparation = static_cast<std::uint32_t>(m_Separation->value() * 8);
    // Only the soft panning bit is replaced; the other bits of the setup value belong to settings
    // outside this page and must survive.
    std::uint32_t setup = m_Settings.m_SoundSetup.Get() & ~MixerSettings::SoftPanning;
    if (m_SoftPanning->isChecked())
        setup |= MixerSettings::SoftPanning;
    m_Settings.m_SoundSetup = setup;
    if (m_PreAmp->value() <= 40)
        m_Settings.m_PreAmp = static_cast<std::uint32_t>(m_PreAmp->value() * 8 + 64);
    // Comes after all the assignments, so that the song takes the complete new set. Without a
    // playback controller the settings are just stored.
    if (m_Playback)
        m_Playback->ApplyAudioSettingsToPlayingSong();
    SetModified(false);
}
