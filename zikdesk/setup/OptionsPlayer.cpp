/*
 * Runs the equalizer with its four user presets and the effect settings (gain control, bit crush,
 * bass, reverb, surround). Changes take two paths. Band gains, band frequencies and loaded presets
 * go into m_EQ and straight to the playing song through ApplyEQ, and the reverb depth is likewise
 * stored and applied while its slider moves. The check boxes, the reverb type and the other
 * sliders only mark the page as modified and are stored by OnOK. UpdateEQ brings the widgets in
 * line with m_EQ, under a Filling guard that keeps OnBandMoved from taking this for an edit.
 */
#include "zikdesk/setup/OptionsPlayer.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/dsp/ReverbPresets.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/mainwnd/PlaybackController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace
{
// One row per band, in Hz. The column is the offset of a menu command from FrequencyFirst, and
// OnCommand accepts exactly five such offsets, so a change in the row length has to be made there
// too.
constexpr std::array<std::array<std::uint32_t, 5>, EQPreset::kBands> kBandChoices = {{
    {100, 125, 150, 200, 250},
    {300, 350, 400, 450, 500},
    {600, 700, 800, 900, 1000},
    {1250, 1500, 1750, 2000, 2500},
    {3000, 3500, 4000, 4500, 5000},
    {6000, 7000, 8000, 9000, 10000},
}};

QString PresetName(const EQPreset &preset)
{
    // The name is a fixed field of 12 bytes that may be filled without a terminating zero; strnlen
    // keeps the read inside it.
    return QString::fromStdU16String(
        zik::ToWide(zik::Charset::Locale, std::string_view(preset.name.data(), strnlen(preset.name.data(), 12))));
}

QCheckBox *Checked(QCheckBox *box, bool on)
{
    box->setChecked(on);
    return box;
}
} // namespace

// ---- CEQSlider -------------------------------------------------------------------------------------------------

CEQSlider::CEQSlider(int band, std::function<void(int, QPoint)> openMenu, QWidget *parent)
    : QSlider(Qt::Vertical, parent), m_Band(band), m_OpenMenu(std::move(openMenu))
{
    // Position 0 (+12 dB) at the top.
    setInvertedAppearance(true);
}

void CEQSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
    {
        // Stored before the callback runs, because the page ignores the point it is handed and
        // places the menu by LastRightClick.
        m_LastRightClick = event->position().toPoint();
        if (m_OpenMenu)
            m_OpenMenu(m_Band, mapToGlobal(m_LastRightClick));
    }
    QSlider::mousePressEvent(event);
}

// ---- CEQSavePresetDlg ------------------------------------------------------------------------------------------

CEQSavePresetDlg::CEQSavePresetDlg(EQPreset &current, std::array<EQPreset, 4> &presets, QWidget *parent)
    : QDialog(parent), m_Current(current), m_UserPresets(presets)
{
    setWindowTitle(tr("Save EQ Preset"));
    auto *layout = new QFormLayout(this);
    m_Name = new QLineEdit(this);
    m_Name->setObjectName(QStringLiteral("1101"));
    m_Presets = new QComboBox(this);
    m_Presets->setObjectName(QStringLiteral("1201"));
    layout->addRow(tr("Save As:"), m_Name);
    layout->addRow(QString(), m_Presets);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);

    // Preselects the slot whose name equals the current one, ignoring case, so that saving again
    // overwrites the preset it came from. With several equal names the last one wins, with none
    // the first slot is offered.
    const QString currentName = PresetName(m_Current);
    int selected = 0;
    for (int i = 0; i < 4; i++)
    {
        const QString name = PresetName(m_UserPresets[static_cast<std::size_t>(i)]);
        m_Presets->addItem(name, i);
        if (name.compare(currentName, Qt::CaseInsensitive) == 0)
            selected = i;
    }
    m_Presets->setCurrentIndex(selected);
    m_Name->setText(currentName);
}

// Converts a name to the bytes of the preset field, using at most 11 of the 12 so that a
// terminating zero remains. A longer name is cut at the first character that does not fit: with
// seven characters of two bytes each, five are kept (10 bytes), as the sixth would make 12.
std::array<char, 12> CEQSavePresetDlg::StoredName(const zik::ustring &name)
{
    // Character by character, so that no multi-byte character of the code page is cut in half.
    std::string stored;
    for (std::size_t i = 0; i < name.size();)
    {
        std::size_t length = 1;
        // A surrogate pair is one character in two units; converted separately, neither half would
        // give a valid result.
        if (name[i] >= 0xD800 && name[i] < 0xDC00 && i + 1 < name.size())
            length = 2;
        const std::string bytes = zik::FromWide(zik::Charset::Locale, zik::ustring_view(name).substr(i, length));
        if (stored.size() + bytes.size() > 11)
            break;
        stored += bytes;
        i += length;
    }
    // Zero-filled, so the bytes after the name are the terminator and padding.
    std::array<char, 12> result{};
    std::copy(stored.begin(), stored.end(), result.begin());
    return result;
}

void CEQSavePresetDlg::accept()
{
    // An empty selection has index -1 and falls back to the first slot.
    const int index = m_Presets->currentIndex();
    const std::size_t target = (index >= 0 && index < 4) ? static_cast<std::size_t>(index) : 0;
    // The name is set on the current equalizer first and then copied along with gains and
    // frequencies. Both therefore carry it, and the dialog finds this slot again the next time it
    // opens.
    m_Current.name = StoredName(m_Name->text().toStdU16String());
    m_UserPresets[target] = m_Current;
    QDialog::accept();
}

// ---- COptionsPlayer --------------------------------------------------------------------------------------------

const std::array<std::uint32_t, 5> &COptionsPlayer::BandChoices(std::size_t band)
{
    // A band number past the end gets the last band's row instead of reading outside the table.
    return kBandChoices[std::min<std::size_t>(band, EQPreset::kBands - 1)];
}

// Below 1000 the text is in Hz, above it in kHz with at most one decimal, which is cut and not
// rounded: 500 gives "500Hz", 3000 "3kHz", 1250 "1.2kHz".
QString COptionsPlayer::BandText(std::uint32_t f)
{
    if (f < 1000)
        return QStringLiteral("%1Hz").arg(f);
    if (f % 1000 == 0)
        return QStringLiteral("%1kHz").arg(f / 1000);
    return QStringLiteral("%1.%2kHz").arg(f / 1000).arg((f % 1000) / 100);
}

COptionsPlayer::COptionsPlayer(AppSettings &settings, PlaybackController *playback, QWidget *parent)
    : CSetupPageBase(SetupPage::DSP, parent), m_Settings(settings), m_Playback(playback), m_EQ(settings.m_EqSettings)
{
    auto *layout = new QVBoxLayout(this);
    auto *eqGroup = new QGroupBox(this);
    auto *eqLayout = new QGridLayout(eqGroup);
    m_EQBox = Named(new QCheckBox(tr("&Enable Graphic Equalizer"), eqGroup), 1703);
    eqLayout->addWidget(m_EQBox, 0, 0, 1, 7);
    auto *scale = new QVBoxLayout;
    scale->addWidget(new QLabel(QStringLiteral("+12dB"), eqGroup));
    scale->addStretch();
    scale->addWidget(new QLabel(QStringLiteral("+0dB"), eqGroup));
    scale->addStretch();
    scale->addWidget(new QLabel(QStringLiteral("-12dB"), eqGroup));
    eqLayout->addLayout(scale, 1, 0);
    for (int b = 0; b < static_cast<int>(EQPreset::kBands); b++)
    {
        // A right click is turned into a command number, so opening the menu and choosing from it
        // both run through OnCommand.
        auto *slider = new CEQSlider(
            b, [this](int band, QPoint) { OnCommand(BandMenuFirst + static_cast<std::uint32_t>(band)); }, eqGroup);
        m_Bands[static_cast<std::size_t>(b)] = Named(slider, 1507 + b);
        // 33 positions for the gains 0 to 32, in reverse: position 0 is gain 32, and the middle
        // position 16 is gain 16, next to the "+0dB" mark.
        slider->setRange(0, 32);
        slider->setTickInterval(4);
        slider->setTickPosition(QSlider::TicksBothSides);
        slider->setMinimumHeight(Scaled(100));
        m_BandLabels[static_cast<std::size_t>(b)] = Named(new QLabel(eqGroup), 1301 + b);
        eqLayout->addWidget(slider, 1, 1 + b, Qt::AlignHCenter);
        eqLayout->addWidget(m_BandLabels[static_cast<std::size_t>(b)], 2, 1 + b, Qt::AlignHCenter);
    }
    auto *presetRow = new QHBoxLayout;
    for (int k = 0; k < 4; k++)
    {
        auto *button = Named(new QPushButton(QStringLiteral("User%1").arg(k + 1), eqGroup), 1001 + k);
        m_PresetButtons[static_cast<std::size_t>(k)] = button;
        presetRow->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, k] { LoadUserPreset(static_cast<std::size_t>(k)); });
    }
    auto *save = Named(new QPushButton(tr("&Save..."), eqGroup), 1005);
    connect(save, &QPushButton::clicked, this, [this] { SavePreset(); });
    presetRow->addWidget(save);
    eqLayout->addLayout(presetRow, 3, 0, 1, 7);
    eqLayout->addWidget(new QLabel(tr("Right-click on a band to change its center frequency"), eqGroup), 4, 0, 1, 7);
    m_Note = Named(new QLabel(eqGroup), 2333);
    m_Note->setWordWrap(true);
    eqLayout->addWidget(m_Note, 5, 0, 1, 7);
    layout->addWidget(eqGroup);

    auto *effects = new QGroupBox(this);
    auto *fx = new QGridLayout(effects);
    auto slider = [&](int id, int low, int high)
    {
        auto *s = Named(new QSlider(Qt::Horizontal, effects), id);
        s->setRange(low, high);
        return s;
    };
    m_AGC = Named(new QCheckBox(tr("&Automatic Gain Control"), effects), 1702);
    fx->addWidget(m_AGC, 0, 0, 1, 4);
    m_BitCrush = Named(new QCheckBox(tr("&Bit Crush"), effects), 1705);
    m_BitCrushBits = slider(1504, 1, 24);
    fx->addWidget(m_BitCrush, 1, 0);
    fx->addWidget(m_BitCrushBits, 1, 1, 1, 3);
    m_Bass = Named(new QCheckBox(tr("&Bass Expansion"), effects), 1701);
    m_BassDepth = slider(1501, 0, 4);
    m_BassRange = slider(1502, 0, 4);
    fx->addWidget(m_Bass, 2, 0);
    fx->addWidget(new QLabel(tr("Low"), effects), 2, 1);
    fx->addWidget(m_BassDepth, 2, 2);
    fx->addWidget(new QLabel(tr("High"), effects), 2, 3);
    fx->addWidget(new QLabel(tr("Range:"), effects), 3, 0);
    fx->addWidget(new QLabel(tr("10Hz"), effects), 3, 1);
    fx->addWidget(m_BassRange, 3, 2);
    fx->addWidget(new QLabel(tr("100Hz"), effects), 3, 3);
    m_Reverb = Named(new QCheckBox(tr("&Reverb"), effects), 1706);
    m_ReverbDepth = slider(1503, 1, 16);
    m_ReverbType = Named(new QComboBox(effects), 1202);
    fx->addWidget(m_Reverb, 4, 0);
    fx->addWidget(new QLabel(tr("Low"), effects), 4, 1);
    fx->addWidget(m_ReverbDepth, 4, 2);
    fx->addWidget(new QLabel(tr("High"), effects), 4, 3);
    fx->addWidget(new QLabel(tr("Reverb Preset:"), effects), 5, 0);
    fx->addWidget(m_ReverbType, 5, 1, 1, 3);
    m_Surround = Named(new QCheckBox(tr("&Pro-Logic Surround"), effects), 1704);
    m_SurroundDepth = slider(1505, 1, 16);
    m_SurroundDelay = slider(1506, 0, 8);
    fx->addWidget(m_Surround, 6, 0);
    fx->addWidget(new QLabel(tr("Low"), effects), 6, 1);
    fx->addWidget(m_SurroundDepth, 6, 2);
    fx->addWidget(new QLabel(tr("High"), effects), 6, 3);
    fx->addWidget(new QLabel(tr("Front/Rear Delay:"), effects), 7, 0);
    fx->addWidget(new QLabel(tr("5ms"), effects), 7, 1);
    fx->addWidget(m_SurroundDelay, 7, 2);
    fx->addWidget(new QLabel(tr("50ms"), effects), 7, 3);
    layout->addWidget(effects);
    layout->addStretch();

    {
        // None of the sliders and boxes is connected before this block ends, so the stored values
        // appear without being applied or marked as changes.
        Filling filling(*this);
        const std::uint32_t quality = m_Settings.m_Quality.Get();
        UpdateEQ();
        Checked(m_EQBox, quality & DSPFlag::Equalizer);
        Checked(m_Bass, quality & DSPFlag::BassExpansion);
        Checked(m_AGC, quality & DSPFlag::AutoGain);
        Checked(m_Surround, quality & DSPFlag::Surround);
        Checked(m_BitCrush, quality & DSPFlag::BitCrush);
        Checked(m_Reverb, quality & DSPFlag::Reverb);
        m_BitCrushBits->setValue(static_cast<int>(m_Settings.m_BitCrushSettings.bits));
        // The stored depth runs against the slider: 8 is position 0 ("Low") and 4 is position 4
        // ("High"). OnOK subtracts from 8 again.
        m_BassDepth->setValue(8 - static_cast<int>(m_Settings.m_BassSettings.depth));
        // Also reversed, in steps of 5: 21 gives position 0, 11 gives 2 and 5 gives 4. Values
        // between two steps share a position, so 13 also gives 2 and would be stored as 11.
        m_BassRange->setValue(4 - static_cast<int>((m_Settings.m_BassSettings.range - 1u) / 5u));
        m_ReverbDepth->setValue(static_cast<int>(m_Settings.m_ReverbSettings.depth));
        for (std::uint32_t i = 0; i < ReverbPresets::kCount; i++)
        {
            const zik::ustring name = ReverbPresets::GetName(i);
            // Presets without a name are left out, so a row can differ from the preset number; the
            // number travels as item data for findData below and for OnOK.
            if (name.empty())
                continue;
            m_ReverbType->addItem(QString::fromStdU16String(name), i);
        }
        m_ReverbType->setCurrentIndex(std::max(0, m_ReverbType->findData(m_Settings.m_ReverbSettings.type)));
        m_SurroundDepth->setValue(static_cast<int>(std::clamp(m_Settings.m_SurroundSettings.depth, 1u, 16u)));
        // The slider limits a delay above its range.
        m_SurroundDelay->setValue(static_cast<int>((m_Settings.m_SurroundSettings.delayMs - 5u) / 5u));
    }

    for (QCheckBox *box : {m_EQBox, m_AGC, m_BitCrush, m_Bass, m_Reverb, m_Surround})
        connect(box, &QCheckBox::toggled, this, [this] { SetModified(); });
    connect(m_ReverbType, &QComboBox::currentIndexChanged, this, [this] { SetModified(); });
    for (QSlider *s : {m_BitCrushBits, m_BassDepth, m_BassRange, m_SurroundDepth, m_SurroundDelay})
        connect(s, &QSlider::valueChanged, this, [this] { SetModified(); });
    // Kept out of the list above because this slider acts at once instead of waiting for OK.
    connect(m_ReverbDepth, &QSlider::valueChanged, this, [this] { OnReverbDepthMoved(); });
    for (CEQSlider *band : m_Bands)
        connect(band, &QSlider::valueChanged, this, [this] { OnBandMoved(); });
}

void COptionsPlayer::OnSetActive()
{
    CSetupPageBase::OnSetActive();
    m_Note->setText(tr("Note: This EQ is applied to any and all of the modules that you load in Quaviro; its "
                       "settings are stored globally, rather than in each file. This means that you should avoid "
                       "using it as part of your production process, and instead only use it to correct "
                       "deficiencies in your audio hardware."));
}

// Shows m_EQ and the preset names. Called after each change that does not come from the band
// sliders themselves: the first filling, a loaded or saved preset, a new frequency.
void COptionsPlayer::UpdateEQ()
{
    // Without the guard the first setValue would run OnBandMoved, which reads all the sliders back
    // into m_EQ. The bands not yet updated would then lose their new gains to the old positions.
    Filling filling(*this);
    for (std::size_t b = 0; b < EQPreset::kBands; b++)
    {
        const std::uint32_t gain = m_EQ.gains[b];
        // A gain above 32 is shown at the top of the scale, but m_EQ keeps the larger value until
        // a band slider is moved.
        const int position = gain <= 32 ? static_cast<int>(32 - gain) : 0;
        if (m_Bands[b]->value() != position)
            m_Bands[b]->setValue(position);
        m_BandLabels[b]->setText(BandText(m_EQ.freqs[b]));
    }
    for (std::size_t k = 0; k < 4; k++)
        m_PresetButtons[k]->setText(PresetName(m_Settings.m_EqUserPresets[k]));
}

// Hands m_EQ to the song being played, if there is one. Callers pass `reset` as true when the
// frequencies may have changed (a loaded preset, a menu choice) and false while only gains move.
void COptionsPlayer::ApplyEQ(bool reset)
{
    if (!m_Playback)
        return;
    // Held from the query for the song until its bands are set, so that code holding the same
    // mutex cannot run in between.
    AudioCriticalSection lock(m_Playback->AudioMutex());
    if (CSoundFile *song = m_Playback->GetSoundFilePlaying())
        song->m_DSP.m_PlayerDSP.SetEQBands(m_EQ, reset, song->m_MixerSettings.mixRate);
}

void COptionsPlayer::OnBandMoved()
{
    if (IsFilling())
        return;
    // Every band is taken from its slider, so a gain beyond the scale comes back within it.
    for (std::size_t b = 0; b < EQPreset::kBands; b++)
    {
        const int position = m_Bands[b]->value();
        if (position >= 0 && position <= 32)
            m_EQ.gains[b] = static_cast<std::uint32_t>(32 - position);
    }
    ApplyEQ(false);
}

// Stores the depth directly in the settings, which is why OnOK has no line for it. A stored depth
// outside 1 to 16 is limited on the slider only and stays in the settings until the slider is
// moved.
void COptionsPlayer::OnReverbDepthMoved()
{
    if (IsFilling())
        return;
    const int position = m_ReverbDepth->value();
    if (position >= 1 && position <= 16)
        m_Settings.m_ReverbSettings.depth = static_cast<std::uint32_t>(position);
    if (m_Playback)
        m_Playback->ApplyAudioSettingsToPlayingSong();
}

void COptionsPlayer::LoadUserPreset(std::size_t preset)
{
    if (preset >= 4)
        return;
    // The whole preset is taken over, name included, so the save dialog will then propose this
    // name and slot.
    m_EQ = m_Settings.m_EqUserPresets[preset];
    ApplyEQ(true);
    UpdateEQ();
}

void COptionsPlayer::SavePreset()
{
    CEQSavePresetDlg dialog(m_EQ, m_Settings.m_EqUserPresets, this);
    // The dialog has changed a slot and its name; this puts the new name on the preset button.
    if (dialog.exec() == QDialog::Accepted)
        UpdateEQ();
}

// Handles two ranges of commands that belong together. BandMenuFirst + band opens the frequency
// menu of a band and remembers the band in m_EditedBand; FrequencyFirst + j then picks column j
// for that band. With band 3 remembered, j = 2 sets 1750 Hz.
void COptionsPlayer::OnCommand(std::uint32_t command)
{
    if (command >= BandMenuFirst && command < BandMenuFirst + EQPreset::kBands)
    {
        m_EditedBand = static_cast<int>(command - BandMenuFirst);
        const auto band = static_cast<std::size_t>(m_EditedBand);
        // popup() below returns while the menu is still open, so the menu cannot be a local
        // object. It lives until the next one replaces it; deleting the initial null pointer does
        // nothing.
        delete m_BandMenu;
        m_BandMenu = new QMenu(this);
        const auto &choices = BandChoices(band);
        for (std::uint32_t j = 0; j < choices.size(); j++)
        {
            QAction *item = m_BandMenu->addAction(BandText(choices[j]));
            item->setData(FrequencyFirst + j);
            item->setCheckable(true);
            // A frequency that is not among the five choices, such as one from a stored preset,
            // leaves all of them unchecked.
            item->setChecked(choices[j] == m_EQ.freqs[band]);
            connect(item, &QAction::triggered, this, [this, j] { OnCommand(FrequencyFirst + j); });
        }
        m_BandMenu->popup(m_Bands[band]->mapToGlobal(m_Bands[band]->LastRightClick()));
        return;
    }
    // A frequency command means nothing without a band, so it is ignored until a band menu has
    // been opened.
    if (command >= FrequencyFirst && command < FrequencyFirst + 5 && m_EditedBand >= 0)
    {
        const auto band = static_cast<std::size_t>(m_EditedBand);
        const std::uint32_t frequency = BandChoices(band)[command - FrequencyFirst];
        // Choosing the checked frequency again changes nothing and so does not reset the running
        // equalizer.
        if (frequency != m_EQ.freqs[band])
        {
            m_EQ.freqs[band] = frequency;
            ApplyEQ(true);
            UpdateEQ();
        }
    }
}

void COptionsPlayer::OnOK()
{
    // Rebuilt from zero, so the six boxes alone decide the stored value. This is also where
    // switching the equalizer on or off takes effect, unlike its bands, which are heard as they
    // move.
    std::uint32_t quality = 0;
    if (m_EQBox->isChecked())
        quality |= DSPFlag::Equalizer;
    if (m_AGC->isChecked())
        quality |= DSPFlag::AutoGain;
    if (m_Bass->isChecked())
        quality |= DSPFlag::BassExpansion;
    if (m_Surround->isChecked())
        quality |= DSPFlag::Surround;
    if (m_Reverb->isChecked())
        quality |= DSPFlag::Reverb;
    if (m_BitCrush->isChecked())
        quality |= DSPFlag::BitCrush;
    m_Settings.m_Quality = quality;
    m_Settings.m_BitCrushSettings.bits = static_cast<std::uint32_t>(m_BitCrushBits->value());
    m_Settings.m_BassSettings.depth = static_cast<std::uint32_t>(std::clamp(8 - m_BassDepth->value(), 4, 8));
    // Positions 0 to 3 give 21, 16, 11 and 6. Position 4 would give 1 and is raised to 5, which
    // the constructor maps back to position 4.
    m_Settings.m_BassSettings.range = static_cast<std::uint32_t>(std::clamp(21 - 5 * m_BassRange->value(), 5, 21));
    // The item data is the preset number, not the row; a number outside the table leaves the
    // stored type alone.
    if (const std::uint32_t type = m_ReverbType->currentData().toUInt(); type < ReverbPresets::kCount)
        m_Settings.m_ReverbSettings.type = type;
    m_Settings.m_SurroundSettings.depth = static_cast<std::uint32_t>(m_SurroundDepth->value());
    // The reverse of the constructor's formula: position 4 gives 25 ms, and 25 ms gives position 4
    // again. A stored 27 ms also shows as position 4 and becomes 25 here.
    m_Settings.m_SurroundSettings.delayMs = static_cast<std::uint32_t>(5 * m_SurroundDelay->value() + 5);
    // Last, after all values are stored, so the song takes them together.
    if (m_Playback)
        m_Playback->ApplyAudioSettingsToPlayingSong();
    SetModified(false);
}
