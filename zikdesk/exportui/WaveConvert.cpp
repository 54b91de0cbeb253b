/*
 * Shows the choices for an audio export and turns them into the settings the render takes. The
 * format lists depend on each other in one direction: encoder, then rate and channels, then mode,
 * then dither and the genre field. After a change the current picks are saved with
 * StoreFormatSettings and the dependent lists are refilled in that order, because the fill
 * functions choose their entry from the stored settings and not from the old list. The range
 * fields are read only in accept, which also fixes the values Result copies, so Result is meant to
 * be called after the dialog was accepted.
 */
#include "zikdesk/exportui/WaveConvert.h"

#include "common/Charset.h"
#include "common/NumberText.h"
#include "soundlib/Sndfile.h"
#include "soundlib/engine/Dither.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/setup/OptionsMixer.h"
#include "zikdesk/setup/OptionsPlayer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Shared by all dialogs of the run: after one confirmation accept does not ask again until
// ResetSlowRenderQuestion. A refusal is not remembered.
bool g_SlowRenderConfirmed = false;

// The leading unsigned decimal number of an edit, 0 when there is none; saturated.
std::uint64_t Number(const QLineEdit *edit)
{
    std::uint64_t value = 0;
    for (QChar c : edit->text().trimmed())
    {
        if (c < u'0' || c > u'9')
            break;
        // Capping at 4294967295 on each digit keeps value * 10 far below the 64-bit limit, however
        // long the text is. "12a" gives 12, and "abc" gives 0.
        value = std::min<std::uint64_t>(value * 10 + (c.unicode() - u'0'), std::numeric_limits<std::uint32_t>::max());
    }
    return value;
}

// A number edit with the range its up-down control had: a number beyond the top cannot be typed, and one below
// the bottom (or none) becomes the bottom.
class RangeValidator final : public QValidator
{
public:
    // A top below the bottom is raised to it, so the range holds at least one number.
    RangeValidator(std::uint32_t bottom, std::uint32_t top, QObject *parent)
        : QValidator(parent), m_Bottom(bottom), m_Top(std::max(bottom, top))
    {
    }
    State validate(QString &text, int &) const override
    {
        if (text.isEmpty())
            return Intermediate;
        // The largest 32-bit number has ten digits, so the conversion below cannot overflow.
        if (text.size() > 10)
            return Invalid;
        for (const QChar c : text)
        {
            if (c < u'0' || c > u'9')
                return Invalid;
        }
        const std::uint64_t value = text.toULongLong();
        // With the range 1 to 32767, "40000" is refused while typing, but "0" is only
        // Intermediate: it may still grow into a larger number, and Qt calls fixup if editing ends
        // there. Text set by setText does not pass through here, and accept limits the numbers
        // again.
        return value > m_Top ? Invalid : value < m_Bottom ? Intermediate : Acceptable;
    }
    void fixup(QString &text) const override { text = QString::number(m_Bottom); }

private:
    std::uint32_t m_Bottom, m_Top;
};

QString Q(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

zik::ustring U(const QString &text)
{
    return text.toStdU16String();
}

template <typename T>
T *Named(T *control, int id)
{
    // The number becomes the Qt object name, so findChild with "1205" finds the encoder list.
    control->setObjectName(QString::number(id));
    return control;
}

bool SelectData(QComboBox *combo, const QVariant &data)
{
    // When the value is not in the list the first entry is selected, and -1 when the list is
    // empty. The return value tells whether the wanted entry was found.
    const int index = combo->findData(data);
    combo->setCurrentIndex(index >= 0 ? index : (combo->count() > 0 ? 0 : -1));
    return index >= 0;
}

zik::ustring DitherText(int mode)
{
    return Dither::GetModeName(mode) + u" dither";
}
} // namespace

void CWaveConvert::ResetSlowRenderQuestion()
{
    g_SlowRenderConfirmed = false;
}

CWaveConvert::CWaveConvert(QWidget *parent, ORDERINDEX firstOrder, ORDERINDEX lastOrder, ORDERINDEX lastOrderIndex,
                           CSoundFile &song, std::vector<const EncoderFactoryBase *> factories, AppSettings &settings,
                           PlaybackController *playback)
    : QDialog(parent), m_Settings(settings.GetContainer(), std::move(factories)), m_AppSettings(settings), m_Song(song),
      m_Playback(playback), m_LastOrderIndex(lastOrderIndex)
{
    setWindowTitle(tr("Export"));
    if (firstOrder != 0xFFFF && lastOrder != 0xFFFF)
    {
        m_Settings.firstOrder = firstOrder;
        m_Settings.lastOrder = lastOrder;
    }
    // Loop count and sequences start afresh for each dialog, whatever the record held: one pass of
    // the current sequence.
    m_Settings.loopCount = 1;
    m_Settings.firstSequence = m_Settings.lastSequence = song.m_Sequences.GetCurrentIndex();

    auto *layout = new QVBoxLayout(this);
    auto *format = new QGroupBox(tr("Format"), this);
    auto *formatLayout = new QGridLayout(format);
    m_Encoders = Named(new QComboBox(format), 1205);
    m_Rates = Named(new QComboBox(format), 1201);
    m_Channels = Named(new QComboBox(format), 1204);
    m_Dither = Named(new QComboBox(format), 1206);
    m_Modes = Named(new QComboBox(format), 1202);
    m_PlayerOptions = Named(new QPushButton(tr("Player &Options"), format), 2205);
    formatLayout->addWidget(m_Encoders, 0, 0, 1, 2);
    formatLayout->addWidget(m_PlayerOptions, 0, 2);
    formatLayout->addWidget(m_Rates, 1, 0);
    formatLayout->addWidget(m_Channels, 1, 1);
    formatLayout->addWidget(m_Dither, 1, 2);
    formatLayout->addWidget(m_Modes, 2, 0, 1, 3);
    layout->addWidget(format);

    auto *render = new QGroupBox(tr("Render"), this);
    auto *renderLayout = new QGridLayout(render);
    m_ChannelBox = Named(new QCheckBox(tr("&Channel mode (one file per channel)"), render), 1704);
    m_InstrumentBox = Named(new QCheckBox(tr("&Instrument mode (one file per instrument)"), render), 1706);
    m_Normalize = Named(new QCheckBox(tr("&Normalize Output"), render), 1705);
    m_Cues = Named(new QCheckBox(tr("&Write cue points on pattern transitions"), render), 1703);
    m_SlowRenderBox = Named(new QCheckBox(tr("Slow &render (for Kontakt+DFD)"), render), 2228);
    m_ClearBuffers = Named(new QCheckBox(tr("Clear plugin &buffers before exporting"), render), 2229);
    m_Limit = Named(new QCheckBox(tr("Limit song &length to: (seconds)"), render), 1702);
    m_LimitSeconds = Named(new QLineEdit(render), 1102);
    int row = 0;
    for (QCheckBox *box : {m_ChannelBox, m_InstrumentBox, m_Normalize, m_Cues, m_SlowRenderBox, m_ClearBuffers})
        renderLayout->addWidget(box, row++, 0, 1, 4);
    renderLayout->addWidget(m_Limit, row, 0, 1, 3);
    renderLayout->addWidget(m_LimitSeconds, row++, 3);
    layout->addWidget(render);

    auto *range = new QGroupBox(tr("Range"), this);
    auto *rangeLayout = new QGridLayout(range);
    m_Sequences = Named(new QRadioButton(tr("&Sequences"), range), 1403);
    m_FirstSequence = Named(new QLineEdit(range), 1112);
    m_LastSequence = Named(new QLineEdit(range), 1113);
    m_EntireSong = Named(new QRadioButton(tr("Play &entire song"), range), 1401);
    m_PlayCount = Named(new QLineEdit(range), 1105);
    m_FromPosition = Named(new QRadioButton(tr("From &position"), range), 1402);
    m_FirstOrder = Named(new QLineEdit(range), 1103);
    m_LastOrder = Named(new QLineEdit(range), 1104);
    auto *rangeGroup = new QButtonGroup(range);
    for (QRadioButton *button : {m_Sequences, m_EntireSong, m_FromPosition})
        rangeGroup->addButton(button);
    rangeLayout->addWidget(m_EntireSong, 0, 0);
    rangeLayout->addWidget(m_PlayCount, 0, 1);
    rangeLayout->addWidget(new QLabel(tr("times"), range), 0, 2);
    rangeLayout->addWidget(m_FromPosition, 1, 0);
    rangeLayout->addWidget(m_FirstOrder, 1, 1);
    rangeLayout->addWidget(new QLabel(tr("to"), range), 1, 2);
    rangeLayout->addWidget(m_LastOrder, 1, 3);
    rangeLayout->addWidget(m_Sequences, 2, 0);
    rangeLayout->addWidget(m_FirstSequence, 2, 1);
    rangeLayout->addWidget(new QLabel(tr("to"), range), 2, 2);
    rangeLayout->addWidget(m_LastSequence, 2, 3);
    layout->addWidget(range);

    auto *tags = new QGroupBox(this);
    auto *tagsLayout = new QGridLayout(tags);
    m_TagsBox = Named(new QCheckBox(tr("Incl&ude Song Information"), tags), 1707);
    m_Title = Named(new QLineEdit(tags), 1111);
    m_Author = Named(new QLineEdit(tags), 1106);
    m_Album = Named(new QLineEdit(tags), 1107);
    m_URL = Named(new QLineEdit(tags), 1108);
    m_Genre = Named(new QLineEdit(tags), 1110);
    m_Genres = Named(new QComboBox(tags), 1203);
    m_Year = Named(new QLineEdit(tags), 1109);
    tagsLayout->addWidget(m_TagsBox, 0, 0, 1, 3);
    const std::pair<const char *, QWidget *> tagRows[] = {{"Title:", m_Title}, {"Author:", m_Author},
                                                          {"Album:", m_Album}, {"URL:", m_URL},
                                                          {"Genre:", m_Genre}, {"Year:", m_Year}};
    row = 1;
    for (const auto &[label, edit] : tagRows)
    {
        tagsLayout->addWidget(new QLabel(tr(label), tags), row, 0);
        tagsLayout->addWidget(edit, row, 1);
        if (edit == m_Genre)
            tagsLayout->addWidget(m_Genres, row, 2);
        row++;
    }
    layout->addWidget(tags);

    auto *destination = new QGroupBox(this);
    auto *destinationLayout = new QHBoxLayout(destination);
    m_ToFile = Named(new QRadioButton(tr("&File"), destination), 1404);
    m_ToSampleSlot = Named(new QRadioButton(tr("S&ample Slot"), destination), 1405);
    m_SampleSlots = Named(new QComboBox(destination), 1207);
    destinationLayout->addWidget(m_ToFile);
    destinationLayout->addWidget(m_ToSampleSlot);
    destinationLayout->addWidget(m_SampleSlots);
    layout->addWidget(destination);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Initialisation.
    m_Filling = true;
    m_Normalize->setChecked(false);
    m_Cues->setChecked(true);
    m_ChannelBox->setChecked(false);
    m_InstrumentBox->setChecked(false);
    if (m_Settings.firstOrder == 0xFFFF || m_Settings.lastOrder == 0xFFFF)
    {
        m_EntireSong->setChecked(true);
    }
    else
    {
        m_FromPosition->setChecked(true);
        m_FirstOrder->setText(QString::number(m_Settings.firstOrder));
        m_LastOrder->setText(QString::number(m_Settings.lastOrder));
    }
    const SEQUENCEINDEX sequences = song.m_Sequences.GetNumSequences();
    m_Sequences->setEnabled(sequences > 1);
    for (QLineEdit *order : {m_FirstOrder, m_LastOrder})
        order->setValidator(new RangeValidator(0, m_LastOrderIndex, order));
    for (QLineEdit *sequence : {m_FirstSequence, m_LastSequence})
        sequence->setValidator(new RangeValidator(1, std::max<SEQUENCEINDEX>(sequences, 1), sequence));
    m_PlayCount->setValidator(new RangeValidator(1, 32767, m_PlayCount));
    // Sequences are counted from 1 on screen and from 0 in the settings: index 0 shows as 1, and
    // accept subtracts the 1 again.
    m_FirstSequence->setText(QString::number(m_Settings.firstSequence + 1));
    m_LastSequence->setText(QString::number(m_Settings.lastSequence + 1));
    m_PlayCount->setText(QString::number(m_Settings.loopCount));

    // The order matters: FillModes reads the selected rate and channel count from their lists, and
    // FillDither reads the selected mode.
    FillFormats();
    FillSampleRates();
    FillChannels();
    FillModes();
    FillDither();
    // The song's own information, then the stored tags.
    MetadataTags &t = m_Settings.tags;
    t.title = zik::ToWide(zik::Charset::Locale, m_Song.m_SongName);
    t.comments = zik::ToWide(zik::Charset::Locale, m_Song.m_SongMessage.ExportText(SongMessage::leLF));
    t.artist = m_Song.m_Artist;
    t.album = m_Settings.tagSettings.album;
    t.trackNumber = m_Settings.tagSettings.trackNumber;
    t.year = m_Settings.tagSettings.year;
    t.url = m_Settings.tagSettings.url;
    t.genre = m_Settings.tagSettings.genre;
    m_Year->setMaxLength(4);
    m_Title->setText(Q(t.title));
    m_Author->setText(Q(t.artist));
    m_URL->setText(Q(t.url));
    m_Album->setText(Q(t.album));
    m_Year->setText(Q(t.year));
    m_Genre->setText(Q(t.genre));
    // Has to follow the setText on the genre edit, since a fixed genre list picks its entry by
    // that text.
    UpdateCuesAndTags();

    const bool hasPlugins = std::any_of(m_Song.m_MixPlugins.begin(), m_Song.m_MixPlugins.end(),
                                        [](const MixPluginSlot &slot) { return slot.instance != nullptr; });
    // Both options concern plugins, so they are offered only if at least one slot has a loaded
    // instance.
    m_SlowRenderBox->setEnabled(hasPlugins);
    m_ClearBuffers->setEnabled(hasPlugins);

    // Item data 0 stands for a new slot and can never clash with a real sample, as those are
    // numbered from 1. The entry is left out when the song has no free slot.
    if (m_Song.FindFreeSampleSlot() != 0xFFFF && m_Song.FindFreeSampleSlot() != 0)
        m_SampleSlots->addItem(tr("<empty slot>"), 0);
    for (SAMPLEINDEX s = 1; s <= m_Song.GetNumSamples(); s++)
    {
        const QString name = Q(zik::ToWide(zik::Charset::Locale, m_Song.GetSampleName(s)));
        // Sample 3 with data and the name Kick reads "03: *Kick"; the star marks a slot that
        // already has data. The name is inserted last, because a "%1" inside it would otherwise be
        // replaced by a later arg.
        m_SampleSlots->addItem(QStringLiteral("%1: %2%3")
                                   .arg(s, 2, 10, QLatin1Char('0'))
                                   .arg(m_Song.m_Samples[s].HasData() ? QStringLiteral("*") : QString())
                                   .arg(name),
                               s);
    }
    m_SampleSlots->setCurrentIndex(m_Settings.sampleSlot > m_Song.GetNumSamples() ? 0 : m_Settings.sampleSlot);
    (m_Settings.toSampleSlot ? m_ToSampleSlot : m_ToFile)->setChecked(true);
    m_Filling = false;
    // Needs the range and destination buttons in their final state, since it derives from them
    // which fields are enabled.
    UpdateRange();

    // The signals used from here on, activated and clicked, come from the user's action only.
    // setCurrentIndex and setChecked in code do not raise them, so a handler that changes another
    // control has to call that control's handler itself.
    connect(m_Encoders, &QComboBox::activated, this, [this] { OnEncoderChanged(); });
    for (QComboBox *combo : {m_Rates, m_Channels})
        connect(combo, &QComboBox::activated, this,
                [this]
                {
                    // Saved first, so that FillModes can look for the mode just in use among those
                    // of the new rate or channel count.
                    StoreFormatSettings();
                    FillModes();
                    FillDither();
                });
    connect(m_Dither, &QComboBox::activated, this, [this] { StoreFormatSettings(); });
    connect(m_Modes, &QComboBox::activated, this,
            [this]
            {
                // The mode list itself stays as it is; only what hangs on the mode is renewed,
                // which includes the genre field, as a fixed genre list can apply to some modes
                // only.
                StoreFormatSettings();
                FillDither();
                UpdateCuesAndTags();
            });
    for (QRadioButton *button : {m_Sequences, m_EntireSong, m_FromPosition})
        connect(button, &QRadioButton::clicked, this, [this] { UpdateRange(); });
    for (QRadioButton *button : {m_ToFile, m_ToSampleSlot})
        connect(button, &QRadioButton::clicked, this, [this] { OnDestinationChanged(); });
    connect(m_SampleSlots, &QComboBox::activated, this, [this] { OnSampleSlotChanged(); });
    connect(m_Limit, &QCheckBox::clicked, this, [this] { OnLengthLimitToggled(); });
    connect(m_ChannelBox, &QCheckBox::clicked, this,
            [this](bool on)
            {
                // The two per-file modes exclude each other, and since they make several
                // renderings, the slot list goes back to its first entry.
                if (on)
                {
                    m_InstrumentBox->setChecked(false);
                    m_SampleSlots->setCurrentIndex(0);
                }
                UpdateRange();
            });
    connect(m_InstrumentBox, &QCheckBox::clicked, this,
            [this](bool on)
            {
                if (on)
                {
                    m_ChannelBox->setChecked(false);
                    m_SampleSlots->setCurrentIndex(0);
                }
                UpdateRange();
            });
    connect(m_PlayerOptions, &QPushButton::clicked, this, [this] { OnPlayerOptions(); });
}

CWaveConvert::~CWaveConvert() = default;

void CWaveConvert::FillFormats()
{
    m_Encoders->clear();
    for (std::size_t i = 0; i < m_Settings.encoderFactories.size(); i++)
    {
        const EncoderDescription &d = m_Settings.encoderFactories[i]->GetDescription();
        // The item data is the index into encoderFactories, which OnEncoderChanged hands to
        // SelectEncoder.
        m_Encoders->addItem(Q(d.formatName + u" (" + d.longName + u")"), static_cast<uint>(i));
    }
    m_Encoders->setCurrentIndex(static_cast<int>(m_Settings.encoderIndex));
}

void CWaveConvert::FillSampleRates()
{
    const EncoderDescription &d = Description();
    const std::uint32_t mixRate = m_AppSettings.m_MixingRate.Get();
    // With this option on, the sound card's rate overrides the stored one each time the list is
    // filled, so also after a change of encoder. At a mixing rate of 48000 an encoder that offers
    // 44100 and 48000 gets 48000; one without 48000 keeps its stored rate.
    if (m_AppSettings.m_ExportDefaultToSoundcardSamplerate.Get() &&
        std::find(d.sampleRates.begin(), d.sampleRates.end(), mixRate) != d.sampleRates.end())
        Format().Samplerate = static_cast<std::int32_t>(mixRate);
    m_Rates->clear();
    for (std::uint32_t rate : d.sampleRates)
        m_Rates->addItem(QStringLiteral("%1 Hz").arg(rate), rate);
    SelectData(m_Rates, static_cast<uint>(Format().Samplerate.Get()));
}

void CWaveConvert::FillChannels()
{
    const EncoderDescription &d = Description();
    m_Channels->clear();
    // A sample slot is not offered four channels. If 4 is stored and Quad is missing, SelectData
    // falls back to the first entry, which is Stereo if the encoder has it.
    if (d.maxChannels >= 4 && !m_ToSampleSlot->isChecked())
        m_Channels->addItem(tr("Quad"), 4);
    if (d.maxChannels >= 2)
        m_Channels->addItem(tr("Stereo"), 2);
    if (d.maxChannels >= 1)
        m_Channels->addItem(tr("Mono"), 1);
    SelectData(m_Channels, static_cast<uint>(Format().Channels.Get()));
}

void CWaveConvert::FillModes()
{
    const EncoderDescription &d = Description();
    const EncoderFactoryBase &factory = m_Settings.Factory();
    const EncoderFormatSettings &f = Format();
    const int rate = m_Rates->currentData().toInt();
    const int channels = m_Channels->currentData().toInt();
    const Encoder::Mode mode = f.Mode.Get();
    const std::int32_t bitrate = f.Bitrate.Get();
    m_Modes->clear();
    // Position of the entry that equals the stored choice. It stays -1 if none does, and the first
    // entry is selected at the end.
    int match = -1;
    if (d.supportedModes & Encoder::ModeQuality)
    {
        // Qualities run from best to worst in steps of 10. Rounding makes a stored 0.8 meet 80
        // despite float error, while a stored 0.85 meets no step.
        for (int q = 100; q >= 0; q -= 10)
        {
            m_Modes->addItem(Q(factory.DescribeQuality(q * 0.01f)),
                             PackMode(Encoder::ModeQuality, static_cast<std::uint32_t>(q)));
            if (mode == Encoder::ModeQuality && std::lround(f.Quality.Get() * 100.0f) == q)
                match = m_Modes->count() - 1;
        }
    }
    // Pairs each bitrate mode with the factory method that words its entries, so one loop can
    // serve all three.
    const std::pair<Encoder::Mode, zik::ustring (EncoderFactoryBase::*)(int) const> bitrateModes[] = {
        {Encoder::ModeVBR, &EncoderFactoryBase::DescribeBitrateVBR},
        {Encoder::ModeABR, &EncoderFactoryBase::DescribeBitrateABR},
        {Encoder::ModeCBR, &EncoderFactoryBase::DescribeBitrateCBR}};
    for (const auto &[bitrateMode, describe] : bitrateModes)
    {
        if (!(d.supportedModes & bitrateMode))
            continue;
        for (auto it = d.bitrates.rbegin(); it != d.bitrates.rend(); ++it)
        {
            // Which bitrates appear depends on rate and channel count, which is why a change of
            // either refills this list.
            if (!factory.IsBitrateSupported(rate, channels, *it))
                continue;
            m_Modes->addItem(Q((factory.*describe)(*it)), PackMode(bitrateMode, static_cast<std::uint32_t>(*it)));
            if (mode == bitrateMode && bitrate == *it)
                match = m_Modes->count() - 1;
        }
    }
    if (d.supportedModes & Encoder::ModeEnumerated)
    {
        for (std::size_t i = 0; i < d.formats.size(); i++)
        {
            const EncoderFormat &format = d.formats[i];
            // Enumerated formats are tied to one rate and channel count; only those for the
            // current pair are listed. The item data is the index into d.formats, not the row, so
            // gaps do no harm.
            if (format.sampleRate != static_cast<std::uint32_t>(rate) ||
                format.channels != static_cast<std::uint32_t>(channels))
                continue;
            m_Modes->addItem(Q(format.description), static_cast<uint>(i));
            if ((mode & Encoder::ModeEnumerated) && f.Format.Get() == static_cast<std::int32_t>(i))
                match = m_Modes->count() - 1;
        }
        if (match < 0 && (mode & Encoder::ModeEnumerated))
        {
            // The stored format is of another rate or channel count: the entry most like it.
            auto find = [&](auto &&fits)
            {
                for (int e = 0; e < m_Modes->count(); e++)
                {
                    const std::uint32_t data = m_Modes->itemData(e).toUInt();
                    // A top byte other than 0 marks a quality or bitrate entry, whose low bits are
                    // no index into d.formats.
                    if ((data >> 24) == 0 && data < d.formats.size() && fits(d.formats[data]))
                        return e;
                }
                return -1;
            };
            // A format table with a default bitrate is compared by bitrate, first the stored one,
            // then the default. Other tables are compared by sample type: if the stored index
            // means 24 bit at 44100 Hz and the rate is now 48000, the 24 bit entry for 48000 is
            // chosen.
            if (d.defaultBitrate != 0)
            {
                match = find([&](const EncoderFormat &x) { return x.bitrate == bitrate; });
                if (match < 0)
                    match = find([&](const EncoderFormat &x) { return x.bitrate == d.defaultBitrate; });
            }
            else
            {
                const std::int32_t stored = f.Format.Get();
                if (stored >= 0 && static_cast<std::size_t>(stored) < d.formats.size())
                {
                    const SampleFormat wanted = d.formats[static_cast<std::size_t>(stored)].sampleFormat;
                    if (wanted != SampleFormat::Invalid)
                        match = find([&](const EncoderFormat &x) { return x.sampleFormat == wanted; });
                }
            }
        }
    }
    m_Modes->setCurrentIndex(match >= 0 ? match : (m_Modes->count() > 0 ? 0 : -1));
}

void CWaveConvert::FillDither()
{
    const EncoderDescription &d = Description();
    bool offered = false;
    if (d.supportedModes & Encoder::ModeEnumerated)
    {
        const std::uint32_t data = m_Modes->currentData().toUInt();
        if ((data >> 24) == 0 && data < d.formats.size())
        {
            const SampleFormat format = d.formats[data].sampleFormat;
            // Dither is offered for enumerated formats with a known sample type other than
            // Float32.
            offered = format != SampleFormat::Invalid && format != SampleFormat::Float32;
        }
    }
    m_Dither->clear();
    m_Dither->setEnabled(offered);
    // When dither is not offered, all four entries carry the text of mode 0 but keep their own
    // data. The stored mode thus stays selected, and StoreFormatSettings writes it back unchanged
    // instead of losing it.
    for (int mode = 0; mode < 4; mode++)
        m_Dither->addItem(Q(DitherText(offered ? mode : 0)), mode);
    const std::int32_t stored = Format().Dither.Get();
    // A stored value outside 0 to 3 selects nothing; the next StoreFormatSettings then reads 0
    // from the empty selection.
    m_Dither->setCurrentIndex(stored >= 0 && stored < 4 ? stored : -1);
}

Encoder::Mode CWaveConvert::ChosenMode() const
{
    const std::uint32_t data = m_Modes->currentData().toUInt();
    // The mode sits in the top byte of the item data. Enumerated entries hold a bare index, so 0
    // there means ModeEnumerated, as it also does with nothing selected.
    return (data >> 24) == 0 ? Encoder::ModeEnumerated : static_cast<Encoder::Mode>(data >> 24);
}

bool CWaveConvert::IsFixedGenre() const
{
    return (Description().fixedGenreModes & ChosenMode()) && !Description().genres.empty();
}

void CWaveConvert::UpdateCuesAndTags()
{
    const EncoderDescription &d = Description();
    // The boxes are set from the stored settings, so callers that react to the user save the
    // format first; otherwise a box just ticked would jump back.
    m_Cues->setChecked(d.supportsCues && Format().Cues.Get());
    m_Cues->setEnabled(d.supportsCues);
    m_TagsBox->setChecked(d.supportsTags && Format().Tags.Get());
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_TagsBox, m_Genres, m_Title, m_Author, m_Album, m_URL, m_Year, m_Genre})
        w->setEnabled(d.supportsTags);
    if (IsFixedGenre())
    {
        m_Genre->hide();
        m_Genres->show();
        m_Genres->clear();
        QStringList genres;
        for (const zik::ustring &genre : d.genres)
            genres.push_back(Q(genre));
        genres.sort();
        // The blank entry is added after sorting so that it is surely at index 0. A genre text
        // that is not in the list gives -1 from findText and ends up on this blank entry.
        m_Genres->addItem(QString());
        m_Genres->addItems(genres);
        const int index = m_Genres->findText(m_Genre->text());
        m_Genres->setCurrentIndex(std::max(0, index));
    }
    else
    {
        m_Genre->show();
        m_Genres->hide();
        m_Genres->clear();
    }
}

void CWaveConvert::StoreFormatSettings()
{
    const EncoderDescription &d = Description();
    EncoderFormatSettings &f = Format();
    f.Samplerate = m_Rates->currentData().toInt();
    f.Channels = static_cast<std::uint16_t>(m_Channels->currentData().toUInt());
    const std::uint32_t data = m_Modes->currentData().toUInt();
    if (d.supportedModes & Encoder::ModeEnumerated)
    {
        const std::uint32_t index = data & 0xFFFF;
        // An index outside the table yields a default format instead of a read past the end, and
        // an invalid sample type becomes Float32 below.
        const EncoderFormat format = index < d.formats.size() ? d.formats[index] : EncoderFormat{};
        m_Settings.sampleFormat =
            format.sampleFormat != SampleFormat::Invalid ? format.sampleFormat : SampleFormat::Float32;
        f.Dither = m_Dither->currentData().toInt();
        f.Format = static_cast<std::int32_t>(index);
        f.Mode = Encoder::ModeEnumerated;
        f.Bitrate = format.bitrate != 0 ? format.bitrate : d.defaultBitrate;
        f.Quality = d.defaultQuality;
    }
    else
    {
        m_Settings.sampleFormat = SampleFormat::Float32;
        f.Dither = m_Dither->currentData().toInt();
        f.Mode = static_cast<Encoder::Mode>(data >> 24);
        // Bitrate and quality are read from the same low bits, and Mode tells which one counts: an
        // entry for quality 80 sets Quality to 0.8 and Bitrate to 80, one for bitrate 192 sets
        // Bitrate to 192 and Quality to a meaningless 1.92.
        f.Bitrate = static_cast<std::int32_t>(data & 0xFFFF);
        f.Quality = static_cast<float>(data & 0xFF) * 0.01f;
        // No entry of the format table is in use.
        f.Format = -1;
    }
    f.Cues = m_Cues->isChecked();
    f.Tags = m_TagsBox->isChecked();
}

void CWaveConvert::UpdateRange()
{
    const bool positions = m_FromPosition->isChecked() && !m_Sequences->isChecked();
    const bool sequences = m_Sequences->isChecked() && m_Song.m_Sequences.GetNumSequences() > 1;
    // The tick follows m_LengthLimitSeconds, where 0 means no limit, so a handler must set the
    // number before it calls this method.
    m_Limit->setChecked(m_LengthLimitSeconds != 0);
    m_LimitSeconds->setEnabled(m_LengthLimitSeconds != 0);
    m_FirstOrder->setEnabled(positions);
    m_LastOrder->setEnabled(positions);
    m_PlayCount->setEnabled(!m_FromPosition->isChecked() && !m_Sequences->isChecked());
    m_FirstSequence->setEnabled(sequences);
    m_LastSequence->setEnabled(sequences);
    // One file per channel or instrument works for files, or for slots if the list begins with the
    // new-slot entry, whose data is 0. Only the enabled state changes here; a tick already set
    // remains.
    const bool perFile =
        m_ToFile->isChecked() || (m_SampleSlots->count() > 0 && m_SampleSlots->itemData(0).toUInt() == 0);
    m_ChannelBox->setEnabled(perFile);
    m_InstrumentBox->setEnabled(perFile);
}

void CWaveConvert::OnEncoderChanged()
{
    // Must come before SelectEncoder: the lists still show the old encoder's entries, and their
    // indices would mean other formats in the new encoder's table.
    StoreFormatSettings();
    m_Settings.SelectEncoder(m_Encoders->currentData().toUInt());
    FillSampleRates();
    FillChannels();
    FillModes();
    FillDither();
    UpdateCuesAndTags();
}

void CWaveConvert::OnDestinationChanged()
{
    StoreFormatSettings();
    const bool toSlot = m_ToSampleSlot->isChecked();
    m_Encoders->setEnabled(!toSlot);
    // With a rendering per channel or instrument there is no single target slot to choose.
    m_SampleSlots->setEnabled(!(toSlot && (m_ChannelBox->isChecked() || m_InstrumentBox->isChecked())));
    if (toSlot && m_Encoders->currentIndex() != 0)
    {
        // A sample slot takes what the first encoder (Wave) writes.
        m_Encoders->setCurrentIndex(0);
        // setCurrentIndex raises no activated signal, so the switch of encoder is carried out by
        // hand.
        OnEncoderChanged();
    }
    // Refilled even if the encoder stays, because the choice of Quad depends on the destination;
    // modes and dither follow from the channels.
    FillChannels();
    FillModes();
    FillDither();
    UpdateCuesAndTags();
}

void CWaveConvert::OnSampleSlotChanged()
{
    // Picking a slot implies the slot destination. The button is set by code, which raises no
    // clicked signal, so its handler is called directly.
    if (!m_ToSampleSlot->isChecked())
    {
        m_ToSampleSlot->setChecked(true);
        OnDestinationChanged();
    }
    if (m_SampleSlots->currentData().toUInt() != 0)
    {
        // An existing sample takes one rendering, not one per channel or instrument.
        m_ChannelBox->setChecked(false);
        m_InstrumentBox->setChecked(false);
    }
    UpdateRange();
}

void CWaveConvert::OnLengthLimitToggled()
{
    if (m_Limit->isChecked())
    {
        m_LengthLimitSeconds = Number(m_LimitSeconds);
        // An empty or zero field gets 600 seconds, written back so the user sees it. With 0 left
        // in place, UpdateRange would untick the box at once.
        if (m_LengthLimitSeconds == 0)
        {
            m_LengthLimitSeconds = 600;
            m_LimitSeconds->setText(QStringLiteral("600"));
        }
    }
    else
    {
        m_LengthLimitSeconds = 0;
    }
    UpdateRange();
}

void CWaveConvert::OnPlayerOptions()
{
    AppSettings &settings = m_AppSettings;
    PlaybackController *playback = m_Playback;
    // The page makers refer to the local variables above; that holds because exec returns before
    // these go out of scope.
    CSetupSheet sheet(
        tr("Mixer Settings"),
        {{tr("Mixer"), [&](QWidget *parent) -> QWidget * { return new COptionsMixer(settings, playback, parent); }},
         {tr("DSP"), [&](QWidget *parent) -> QWidget * { return new COptionsPlayer(settings, playback, parent); }}},
        this);
    sheet.exec();
}

void CWaveConvert::accept()
{
    // The seconds may have been edited after the box was ticked, so they are read again. An
    // emptied field gives 0 and so drops the limit.
    if (m_LengthLimitSeconds != 0)
        m_LengthLimitSeconds = Number(m_LimitSeconds);
    if (m_FromPosition->isChecked())
    {
        // Limited first, then put in order: with 20 as the last index, 30 and 5 become 20 and 5
        // and are swapped to 5 to 20.
        m_Settings.firstOrder =
            static_cast<ORDERINDEX>(std::min<std::uint64_t>(Number(m_FirstOrder), m_LastOrderIndex));
        m_Settings.lastOrder = static_cast<ORDERINDEX>(std::min<std::uint64_t>(Number(m_LastOrder), m_LastOrderIndex));
        if (m_Settings.lastOrder < m_Settings.firstOrder)
            std::swap(m_Settings.firstOrder, m_Settings.lastOrder);
    }
    else
    {
        // 0xFFFF in both bounds stands for no order range.
        m_Settings.firstOrder = m_Settings.lastOrder = 0xFFFF;
    }
    const SEQUENCEINDEX sequences = m_Song.m_Sequences.GetNumSequences();
    if (m_Sequences->isChecked())
    {
        auto limit = [sequences](std::uint64_t typed) {
            // Limits the typed number to the sequences there are and turns it into an index: with
            // 3 sequences, an empty field gives 0, and 9 gives 2. The inner max keeps clamp valid,
            // as its lower bound must not exceed the upper.
            return static_cast<SEQUENCEINDEX>(
                std::clamp<std::uint64_t>(typed, 1, std::max<SEQUENCEINDEX>(sequences, 1)) - 1);
        };
        m_Settings.firstSequence = limit(Number(m_FirstSequence));
        m_Settings.lastSequence = limit(Number(m_LastSequence));
        if (m_Settings.lastSequence < m_Settings.firstSequence)
            std::swap(m_Settings.firstSequence, m_Settings.lastSequence);
    }
    else
    {
        m_Settings.firstSequence = m_Settings.lastSequence = m_Song.m_Sequences.GetCurrentIndex();
    }
    // An empty or zero count becomes 1, and the upper bound matches that of the validator.
    m_Settings.loopCount = static_cast<std::uint16_t>(std::clamp<std::uint64_t>(Number(m_PlayCount), 1, 32767));
    m_Settings.normalize = m_Normalize->isChecked();
    m_Settings.clearPluginBuffers = m_ClearBuffers->isChecked();
    m_Settings.toSampleSlot = m_ToSampleSlot->isChecked();

    m_SlowRender = m_SlowRenderBox->isChecked();
    if (m_SlowRender && !g_SlowRenderConfirmed)
    {
        const int answer = MessageReport::ConfirmWithCaption(
            u"You only need slow render if you are experiencing dropped notes with a Kontakt based sampler with "
            u"Direct-From-Disk enabled, or buggy plugins that use the system time for parameter automation.\nIt will "
            u"make rendering *very* slow.\n\nAre you sure you want to enable slow render?",
            u"Really enable slow render?", false, false, this);
        // Answer 0 is the consent. Any other answer turns slow render off but goes on with the
        // export.
        if (answer == 0)
            g_SlowRenderConfirmed = true;
        else
            m_SlowRender = false;
    }
    m_ChannelMode = m_ChannelBox->isChecked();
    m_InstrumentMode = m_InstrumentBox->isChecked();
    m_Settings.sampleSlot = static_cast<std::uint16_t>(m_SampleSlots->currentData().toUInt());

    // Has to run before the tags are built, since the check of Format().Tags and IsFixedGenre rely
    // on the current choices.
    StoreFormatSettings();

    MetadataTags &t = m_Settings.tags;
    // Starts from empty tags because the constructor has already filled in the song's title,
    // artist and message. With the tags box off, only what SetEncoder enters remains.
    t = MetadataTags{};
    t.SetEncoder();
    if (Format().Tags.Get())
    {
        t.title = U(m_Title->text());
        t.artist = U(m_Author->text());
        t.album = U(m_Album->text());
        t.url = U(m_URL->text());
        // The visible genre control decides: the list for a fixed set, the free text otherwise.
        t.genre = IsFixedGenre() ? U(m_Genres->currentText()) : U(m_Genre->text());
        t.year = U(m_Year->text());
        // A year of "0" counts as none, so no year tag text is left.
        if (t.year == u"0")
            t.year.clear();
        if (!m_Song.m_SongMessage.empty())
            t.comments = zik::ToWide(zik::Charset::Locale, m_Song.m_SongMessage.ExportText(SongMessage::leLF));
        t.bpm = zik::FormatFloat(double(m_Song.GetPlaybackBPM()));
        // Kept in the record's tag settings, from which the constructor fills album, year, URL and
        // genre the next time; title and artist are taken from the song there.
        m_Settings.tagSettings.artist = t.artist;
        m_Settings.tagSettings.album = t.album;
        m_Settings.tagSettings.trackNumber = t.trackNumber;
        m_Settings.tagSettings.year = t.year;
        m_Settings.tagSettings.url = t.url;
        m_Settings.tagSettings.genre = t.genre;
    }
    QDialog::accept();
}

WaveExportSettings CWaveConvert::Result() const
{
    // Copies only the WaveExportSettings part of the record; the choices that live in the dialog's
    // own members are added below.
    WaveExportSettings result = m_Settings;
    // Points to a factory the dialog does not own, so the result may outlive the dialog but not
    // the encoder.
    result.encoder = &m_Settings.Factory();
    result.slowRender = m_SlowRender;
    result.channelMode = m_ChannelMode;
    result.instrumentMode = m_InstrumentMode;
    result.lengthLimitSeconds = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_LengthLimitSeconds, 0xFFFFFFFFu));
    return result;
}
