/*
 * Lets the user edit a song's type, channel count, song flags, tempo, mix levels and compatibility
 * flags, and hands the result over as a SongSettings value. The constructor fills the widgets from
 * the song and calls OnTypeChanged, which rebuilds whatever depends on the chosen type and runs
 * again after a type change, a compatibility edit or a return to the defaults. The swing and
 * compatibility flags are edited as copies; accept gathers them with the widget values into
 * m_Settings, and SongSettings::ApplyTo later writes that to the song. OnConfigureSwing is the
 * exception: it stores tempo values in the song while its dialog is open and then puts the old
 * ones back.
 */
#include "zikdesk/songdlg/ModTypeDlg.h"

#include "common/Version.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/FormatSpecification.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/songdlg/LegacyPlaybackSettingsDlg.h"
#include "zikdesk/songdlg/TempoSwingDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// One tick box of the dialog: its text, the song flag bit it stands for and the module types that
// offer it.
struct FlagBoxInfo
{
    const char *caption;
    std::uint32_t flag;
    // A mask of types. The box is enabled when the chosen type's bit is in it.
    MODTYPE types;
    // May be null; ToolTipText then gives an empty string and no tip is shown.
    const char *toolTip;
};
// Also decides which types have the tempo group and mix levels enabled and their compatibility
// flags checked.
constexpr MODTYPE NewTypes = MOD_TYPE_XM | MOD_TYPE_IT | MOD_TYPE_NATIVE;
// Entry i describes m_Boxes[i], so the order here must match the box constants such as
// LinearSlides and AmigaLimits.
constexpr FlagBoxInfo FlagBoxes[CModTypeDlg::NumBoxes] = {
    {"&Linear Frequency Slides", 0x10, NewTypes,
     "Note slides always slide the same amount, not depending on the sample frequency."},
    {"Fast &Volume Slides (S3M)", 0x2, MOD_TYPE_S3M, "Old ScreamTracker 3 volume slide behaviour (not recommended)."},
    {"&Old Effects (IT)", 0x4, MOD_TYPE_IT | MOD_TYPE_NATIVE,
     "Play some effects like in early versions of Impulse Tracker (not recommended)."},
    {"Compatible &Gxx (IT)", 0x8, MOD_TYPE_IT | MOD_TYPE_NATIVE,
     "Gxx and Exx/Fxx won't share effect memory. Gxx resets instrument envelopes."},
    {"Extended &filter range", 0x8000, NewTypes,
     "The resonant filter's frequency range is increased from about 5kHz to 10kHz."},
    {"&ProTracker 1/2 Mode (MOD)", 0x200000, MOD_TYPE_MOD,
     "Enforce Amiga frequency limits, ProTracker offset bug emulation."},
    {"&Amiga Frequency Limits", 0x10000, MOD_TYPE_MOD | MOD_TYPE_S3M, nullptr},
};

struct TypeItem
{
    const char *name;
    MODTYPE type;
};
// The type travels as the combo item's data, so entries can be reordered. The first one is what a
// song of an unlisted type falls back to.
constexpr TypeItem TypeItems[] = {{"ProTracker MOD", MOD_TYPE_MOD},
                                  {"ScreamTracker S3M", MOD_TYPE_S3M},
                                  {"FastTracker XM", MOD_TYPE_XM},
                                  {"Impulse Tracker IT", MOD_TYPE_IT},
                                  {"Quaviro ZIKM", MOD_TYPE_NATIVE}};

// Bounds both the channel list and the checks in VerifyData, which must agree on it.
unsigned MaxChannels(MODTYPE type)
{
    switch (type)
    {
    case MOD_TYPE_MOD:
        return 99;
    case MOD_TYPE_S3M:
        return 32;
    default:
        return 127;
    }
}

// Digits up to a maximum: a number beyond it cannot be typed, rather than being refused at OK.
class RowsValidator final : public QValidator
{
public:
    using QValidator::QValidator;
    // Does not look at text already in the field; UpdateRowLimits cuts that itself.
    void SetMaximum(std::uint32_t maximum) { m_Maximum = maximum; }
    State validate(QString &text, int &) const override
    {
        // Intermediate lets the user clear the field before typing a new number. Code that reads
        // the field while it is empty gets 0.
        if (text.isEmpty())
            return Intermediate;
        // Ten digits hold the largest 32-bit number, 4294967295, and keep the conversion below
        // from overflowing: toULongLong gives 0 on overflow, which would pass as acceptable.
        if (text.size() > 10)
            return Invalid;
        // Checked by hand because toULongLong would also take a sign or surrounding spaces.
        for (const QChar c : text)
        {
            if (c < u'0' || c > u'9')
                return Invalid;
        }
        return text.toULongLong() <= m_Maximum ? Acceptable : Invalid;
    }

private:
    // Holds only until the constructor's call of OnTypeChanged sets the limit of the song's type.
    std::uint32_t m_Maximum = 1;
};

// Works in 64 bits because a factor above 42949672 times 100 no longer fits in 32, and caps the
// result so that it fits an int.
int Percent(std::uint32_t factor)
{
    const std::int64_t percent = (static_cast<std::int64_t>(factor) * 100 + 0x800000) / TempoSwing::Unity;
    return static_cast<int>(std::min<std::int64_t>(percent, std::numeric_limits<std::int32_t>::max()));
}
} // namespace

// Connects the signals last, so filling the widgets does not run the handlers; the one explicit
// call of OnTypeChanged does their work.
CModTypeDlg::CModTypeDlg(CSoundFile &song, QWidget *parent)
    : QDialog(parent), m_nType(song.GetType()), m_nChannels(song.GetNumChannels()), m_Song(song),
      m_Swing(song.m_TempoSwing), m_CompatFlags(song.m_CompatFlags)
{
    setWindowTitle(tr("Song Properties"));
    auto *layout = new QVBoxLayout(this);

    auto *typeGroup = new QGroupBox(tr("Module Type"), this);
    auto *typeLayout = new QGridLayout(typeGroup);
    m_TypeBox = new QComboBox(typeGroup);
    for (const TypeItem &item : TypeItems)
        m_TypeBox->addItem(QString::fromLatin1(item.name), static_cast<uint>(item.type));
    m_ChannelsBox = new QComboBox(typeGroup);
    typeLayout->addWidget(m_TypeBox, 0, 0);
    typeLayout->addWidget(m_ChannelsBox, 0, 1);
    for (int i = 0; i < NumBoxes; ++i)
    {
        m_Boxes[i] = new QCheckBox(QString::fromLatin1(FlagBoxes[i].caption), typeGroup);
        // Tool tips are worked out on hover by eventFilter and ToolTipText, so that the swing
        // button can show its current state.
        m_Boxes[i]->installEventFilter(this);
    }
    typeLayout->addWidget(m_Boxes[LinearSlides], 1, 0);
    typeLayout->addWidget(m_Boxes[FastVolumeSlides], 1, 1);
    typeLayout->addWidget(m_Boxes[OldEffects], 2, 0);
    typeLayout->addWidget(m_Boxes[CompatibleGxx], 2, 1);
    // The ProTracker box takes the place of the filter box, which MOD songs do not have.
    typeLayout->addWidget(m_Boxes[ExtendedFilter], 3, 0);
    typeLayout->addWidget(m_Boxes[ProTrackerMode], 3, 0);
    typeLayout->addWidget(m_Boxes[AmigaLimits], 3, 1);
    layout->addWidget(typeGroup);

    m_TempoGroup = new QGroupBox(tr("Tempo"), this);
    auto *tempoLayout = new QFormLayout(m_TempoGroup);
    m_TempoModeBox = new QComboBox(m_TempoGroup);
    tempoLayout->addRow(tr("&Tempo Mode:"), m_TempoModeBox);
    // Each row of a beat has a swing factor and a slider in Configure Swing: no more of them than a pattern has rows.
    m_RowsPerBeat = new QLineEdit(QString::number(song.m_DefaultRowsPerBeat), m_TempoGroup);
    m_RowsPerBeat->setValidator(new RowsValidator(m_RowsPerBeat));
    m_RowsPerMeasure = new QLineEdit(QString::number(song.m_DefaultRowsPerMeasure), m_TempoGroup);
    m_RowsPerMeasure->setValidator(new RowsValidator(m_RowsPerMeasure));
    tempoLayout->addRow(tr("Rows per beat:"), m_RowsPerBeat);
    tempoLayout->addRow(tr("Rows per measure:"), m_RowsPerMeasure);
    m_SwingButton = new QPushButton(tr("Configure S&wing"), m_TempoGroup);
    m_SwingButton->installEventFilter(this);
    tempoLayout->addRow(m_SwingButton);
    layout->addWidget(m_TempoGroup);

    auto *mixLine = new QHBoxLayout;
    m_MixLabel = new QLabel(tr("&Mix Levels:"), this);
    m_MixLevelsBox = new QComboBox(this);
    m_MixLevelsBox->installEventFilter(this);
    m_MixLabel->setBuddy(m_MixLevelsBox);
    mixLine->addWidget(m_MixLabel);
    mixLine->addWidget(m_MixLevelsBox, 1);
    layout->addLayout(mixLine);

    auto *compatGroup = new QGroupBox(tr("Playback"), this);
    auto *compatLayout = new QGridLayout(compatGroup);
    m_CompatIcon = new QLabel(compatGroup);
    m_CompatText = new QLabel(compatGroup);
    m_CompatText->setWordWrap(true);
    m_CompatButton = new QPushButton(tr("&Edit Compatibility Settings"), compatGroup);
    m_SetDefaults = new QPushButton(tr("&Set Defaults"), compatGroup);
    compatLayout->addWidget(m_CompatIcon, 0, 0);
    compatLayout->addWidget(m_CompatText, 0, 1, 1, 2);
    compatLayout->addWidget(m_CompatButton, 1, 1);
    compatLayout->addWidget(m_SetDefaults, 1, 2);
    layout->addWidget(compatGroup);

    auto *versions = new QFormLayout;
    m_CreatedWith = new QLineEdit(this);
    m_CreatedWith->setReadOnly(true);
    m_LastSavedWith = new QLineEdit(this);
    m_LastSavedWith->setReadOnly(true);
    versions->addRow(tr("Created with:"), m_CreatedWith);
    versions->addRow(tr("Last saved with:"), m_LastSavedWith);
    layout->addLayout(versions);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(box);

    const int typeIndex = m_TypeBox->findData(static_cast<uint>(song.GetType()));
    // findData gives -1 for a type that is not in the list; the first entry is selected then.
    m_TypeBox->setCurrentIndex(std::max(typeIndex, 0));
    // Version 0 means that none is recorded, and the field stays empty.
    if (song.m_CreatedWithVersion != 0)
    {
        const zik::VersionNumber version(song.m_CreatedWithVersion);
        QString text = QStringLiteral("Quaviro ") + QString::fromStdU16String(zik::VersionNumber::ToText(version));
        if (zik::VersionNumber::IsTestBuild(version))
            text += QStringLiteral(" (test build)");
        m_CreatedWith->setText(text);
    }
    const zik::ustring &madeWith = song.m_FormatDetails.madeWithTracker;
    m_LastSavedWith->setText(QString::fromStdU16String(madeWith.empty() ? song.m_FormatDetails.formatName : madeWith));

    // m_Initialized is still false here, which makes this call take the tempo mode and mix levels
    // from the song and not from the empty boxes.
    OnTypeChanged();
    // Taken after OnTypeChanged has cut the texts to the type's limit; accept compares with them
    // to see whether the user edited a field.
    m_ShownRowsPerBeat = m_RowsPerBeat->text();
    m_ShownRowsPerMeasure = m_RowsPerMeasure->text();
    m_Initialized = true;

    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_TypeBox, &QComboBox::currentIndexChanged, this, [this] { OnTypeChanged(); });
    // clicked fires for the user's clicks only, not for setChecked, so OnTypeChanged has to call
    // OnPTModeChanged itself.
    connect(m_Boxes[ProTrackerMode], &QCheckBox::clicked, this, [this] { OnPTModeChanged(); });
    connect(m_TempoModeBox, &QComboBox::currentIndexChanged, this, [this] { OnTempoModeChanged(); });
    connect(m_SwingButton, &QPushButton::clicked, this, [this] { OnConfigureSwing(); });
    connect(m_CompatButton, &QPushButton::clicked, this, [this] { OnEditCompatSettings(); });
    connect(m_SetDefaults, &QPushButton::clicked, this, [this] { OnSetDefaults(); });
}

// Selects the item carrying this data. If there is none it returns false and leaves the selection
// alone, which lets callers choose a fallback first or afterwards.
bool CModTypeDlg::SelectData(QComboBox *combo, std::uint32_t data)
{
    const int index = combo->findData(static_cast<uint>(data));
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

// The type now selected in the dialog. m_nType keeps the song's type until accept stores the
// choice.
MODTYPE CModTypeDlg::ChosenType() const
{
    return m_TypeBox->currentIndex() >= 0 ? static_cast<MODTYPE>(m_TypeBox->currentData().toUInt()) : m_nType;
}

void CModTypeDlg::UpdateChannelList()
{
    const unsigned maximum = MaxChannels(ChosenType());
    const int count = m_ChannelsBox->count();
    // A list that already runs from 1 to the maximum is kept. XM, IT and ZIKM share 127, so
    // switching among them rebuilds nothing.
    if (count > 0 && m_ChannelsBox->itemData(0).toUInt() == 1 && m_ChannelsBox->itemData(count - 1).toUInt() == maximum)
        return;
    // The box's own choice wins over the song's count once the list is filled. With 64 chosen for
    // IT, a switch to S3M clamps it to 32, and it stays 32 on the way back.
    unsigned wanted =
        count > 0 && m_ChannelsBox->currentIndex() >= 0 ? m_ChannelsBox->currentData().toUInt() : m_nChannels;
    wanted = std::clamp(wanted, 1u, maximum);
    const QSignalBlocker quiet(m_ChannelsBox);
    m_ChannelsBox->clear();
    for (unsigned channels = 1; channels <= maximum; ++channels)
        m_ChannelsBox->addItem(tr("%1 Channel%2").arg(channels).arg(channels == 1 ? QString() : QStringLiteral("s")),
                               channels);
    // Item n holds n + 1 channels; the clamp above keeps this index inside the list even for a
    // count of 0.
    m_ChannelsBox->setCurrentIndex(static_cast<int>(wanted) - 1);
}

void CModTypeDlg::UpdateRowLimits()
{
    const std::uint32_t maximum = ModSpecs::ForType(ChosenType()).rowsMax;
    for (QLineEdit *edit : {m_RowsPerBeat, m_RowsPerMeasure})
    {
        // The cast relies on both fields having been given a RowsValidator in the constructor.
        // validator() returns a const pointer, hence the const_cast.
        static_cast<RowsValidator *>(const_cast<QValidator *>(edit->validator()))->SetMaximum(maximum);
        // A new limit does not change text that is already there. With a limit of 200, a field
        // showing 300 becomes 200, and a later type with a higher limit does not bring 300 back.
        if (edit->text().toULongLong() > maximum)
            edit->setText(QString::number(maximum));
    }
}

// Brings the dialog in line with the chosen type. It never changes the type box, so it cannot
// trigger itself through that box's signal.
void CModTypeDlg::OnTypeChanged()
{
    const MODTYPE type = ChosenType();
    UpdateChannelList();
    UpdateRowLimits();

    std::uint32_t songFlags = 0;
    {
        // The player sets bits of its own in the same word.
        AudioCriticalSection lock;
        songFlags = m_Song.m_SongFlags;
    }
    for (int i = 0; i < NumBoxes; ++i)
    {
        m_Boxes[i]->setChecked((songFlags & FlagBoxes[i].flag) != 0);
        // A disabled box keeps its tick, and accept reads it like the others, so a song flag that
        // the type does not offer is carried through.
        m_Boxes[i]->setEnabled((FlagBoxes[i].types & type) != 0);
    }
    m_Boxes[ProTrackerMode]->setVisible(type == MOD_TYPE_MOD);
    m_Boxes[ExtendedFilter]->setVisible(type != MOD_TYPE_MOD);
    // Must come after the loop, which has just enabled the Amiga limits box for MOD songs; in
    // ProTracker mode this disables it again.
    OnPTModeChanged();

    {
        // The first call starts from the song's mode, later ones from what the user has selected.
        const std::uint32_t wanted = m_Initialized && m_TempoModeBox->currentIndex() >= 0
                                         ? m_TempoModeBox->currentData().toUInt()
                                         : static_cast<std::uint32_t>(m_Song.m_TempoMode);
        // Clearing and refilling would otherwise run OnTempoModeChanged on a half-built list; it
        // is called once below instead.
        const QSignalBlocker quiet(m_TempoModeBox);
        m_TempoModeBox->clear();
        // The item data are the numbers of TempoMode, which ApplyTo casts back.
        m_TempoModeBox->addItem(tr("Classic"), 0u);
        const auto songMode = static_cast<std::uint32_t>(m_Song.m_TempoMode);
        if (type == MOD_TYPE_NATIVE)
        {
            m_TempoModeBox->addItem(tr("Alternative"), 1u);
            m_TempoModeBox->addItem(tr("Modern (accurate)"), 2u);
        }
        else if (m_Song.GetType() != MOD_TYPE_NATIVE && (songMode == 1 || songMode == 2))
        {
            m_TempoModeBox->addItem(songMode == 1 ? tr("Alternative") : tr("Modern (accurate)"), songMode);
        }
        // Classic, at index 0, is listed for each type and serves when the wanted mode is not.
        if (!SelectData(m_TempoModeBox, wanted))
            m_TempoModeBox->setCurrentIndex(0);
    }
    OnTempoModeChanged();

    {
        const std::uint32_t wanted = m_Initialized && m_MixLevelsBox->currentIndex() >= 0
                                         ? m_MixLevelsBox->currentData().toUInt()
                                         : m_Song.m_MixLevels;
        const std::uint32_t level = m_Song.m_MixLevels;
        m_MixLevelsBox->clear();
        // Levels 0 to 2 appear only when the song already uses them, so an old song can keep its
        // level but no other can be given it. Level 3 is also open to ZIKM.
        if (type == MOD_TYPE_NATIVE || level == 3)
            m_MixLevelsBox->addItem(tr("Quaviro 1.17RC3"), 3u);
        if (level == 2)
            m_MixLevelsBox->addItem(tr("Quaviro 1.17RC2"), 2u);
        if (level == 1)
            m_MixLevelsBox->addItem(tr("Quaviro 1.17RC1"), 1u);
        if (level == 0)
            m_MixLevelsBox->addItem(tr("Original (ZIK 1.16)"), 0u);
        m_MixLevelsBox->addItem(tr("Compatible"), 4u);
        if (type == MOD_TYPE_XM)
            m_MixLevelsBox->addItem(tr("Compatible (FT2 Pan Law)"), 5u);
        // Level 4 is in the list for each type, so this always gives a fallback, which the next
        // line replaces if the wanted level is listed. An XM song at level 5 switched to IT ends
        // at 4.
        SelectData(m_MixLevelsBox, 4);
        SelectData(m_MixLevelsBox, wanted);
    }

    const bool newTypes = (type & NewTypes) != 0;
    for (QWidget *control : std::initializer_list<QWidget *>{m_MixLabel, m_MixLevelsBox, m_TempoGroup})
        control->setEnabled(newTypes);

    // legacy brings up the warning, defaultsDiffer enables Set Defaults. For XM and IT a
    // difference from the defaults means both. For ZIKM it only enables the button, unless a flag
    // is set that the type does not allow. MOD and S3M skip the check, leaving both false.
    bool legacy = false, defaultsDiffer = false;
    if (newTypes)
    {
        const PlaybackCompatFlags defaults = CSoundFile::GetDefaultCompatFlags(type);
        const PlaybackCompatFlags allowed = CSoundFile::GetAllowedCompatFlags(type);
        for (std::size_t i = 0; i < PlaybackCompatFlags::Count; ++i)
        {
            // Flags 0 and 4 are switched by the format itself, not by the user.
            if (m_CompatFlags[i] != defaults[i] && i != 0 && i != 4)
            {
                defaultsDiffer = true;
                if (type != MOD_TYPE_NATIVE)
                {
                    legacy = true;
                    // Both results are true by now and cannot change any more, so the rest of the
                    // flags need no look.
                    break;
                }
            }
            if (type == MOD_TYPE_NATIVE && m_CompatFlags[i] && !allowed[i])
            {
                legacy = defaultsDiffer = true;
                break;
            }
        }
    }
    if (legacy)
    {
        const qreal scale = devicePixelRatioF();
        m_CompatIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(QSize(32, 32), scale));
        m_CompatText->setText(tr("Playback settings have been set to legacy compatibility mode. Click \"Set "
                                 "Defaults\" to use the recommended settings instead."));
    }
    else
    {
        m_CompatIcon->clear();
        m_CompatText->setText(tr("Compatibility settings are currently optimal. It is advised to not edit them."));
    }
    m_SetDefaults->setEnabled(defaultsDiffer);
}

// Turning the mode off frees the Amiga limits box but leaves it ticked. The type is tested too,
// because the hidden ProTracker box may still be ticked for other types.
void CModTypeDlg::OnPTModeChanged()
{
    // ProTracker mode implies the Amiga limits.
    const bool ptMode = ChosenType() == MOD_TYPE_MOD && m_Boxes[ProTrackerMode]->isChecked();
    if (ptMode)
        m_Boxes[AmigaLimits]->setChecked(true);
    m_Boxes[AmigaLimits]->setEnabled(!ptMode && (ChosenType() & FlagBoxes[AmigaLimits].types) != 0);
}

void CModTypeDlg::OnTempoModeChanged()
{
    // 2 is the item data of the Modern mode, the only one for which ApplyTo keeps a swing table.
    m_SwingButton->setEnabled(m_TempoModeBox->currentIndex() >= 0 && m_TempoModeBox->currentData().toUInt() == 2);
}

// Lends the song the rows and tempo mode shown in the dialog while the swing dialog runs, then
// restores them whether that ended in OK or Cancel.
void CModTypeDlg::OnConfigureSwing()
{
    const std::uint32_t savedBeat = m_Song.m_DefaultRowsPerBeat, savedMeasure = m_Song.m_DefaultRowsPerMeasure;
    const TempoMode savedMode = m_Song.m_TempoMode;
    // A field that is empty or 0 counts as one row, so the swing table has at least one factor.
    const std::uint32_t rowsPerBeat = std::max(1u, m_RowsPerBeat->text().toUInt());
    {
        // The song may be playing: it hears the swing in the rows it is about to get.
        AudioCriticalSection lock;
        // The lock ends with this block; held through the modal dialog below, it would keep the
        // player waiting until the user closes it.
        m_Song.m_DefaultRowsPerBeat = rowsPerBeat;
        // VerifyData has not run yet, so the fields may contradict each other: 6 rows per beat
        // with 4 per measure is lent as 6 and 6.
        m_Song.m_DefaultRowsPerMeasure = std::max(rowsPerBeat, m_RowsPerMeasure->text().toUInt());
        m_Song.m_TempoMode = TempoMode::Modern;
    }
    // Gives the table one factor per row of the beat. Going from 4 to 6 rows appends two Unity
    // factors, going from 8 to 4 drops the last four.
    m_Swing.resize(rowsPerBeat, TempoSwing::Unity);
    m_Swing.RescaleToUnity();
    {
        CTempoSwingDlg dialog(this, m_Swing, m_Song, CTempoSwingDlg::SongTable);
        if (dialog.exec() == QDialog::Accepted)
            m_Swing = dialog.m_table;
    }
    AudioCriticalSection lock;
    m_Song.m_DefaultRowsPerBeat = savedBeat;
    m_Song.m_DefaultRowsPerMeasure = savedMeasure;
    m_Song.m_TempoMode = savedMode;
}

void CModTypeDlg::OnEditCompatSettings()
{
    CLegacyPlaybackSettingsDlg dialog(this, m_CompatFlags, ChosenType());
    if (dialog.exec() == QDialog::Accepted)
        m_CompatFlags = dialog.Flags();
    // The warning, its text and the Set Defaults button depend on the flags, so they are worked
    // out anew.
    OnTypeChanged();
}

void CModTypeDlg::OnSetDefaults()
{
    // Uses the defaults of the type chosen in the dialog, which may differ from the song's, and
    // changes only the dialog's copy.
    m_CompatFlags = CSoundFile::GetDefaultCompatFlags(ChosenType());
    OnTypeChanged();
}

// Checks what a single field's validator cannot see. Returning false keeps the dialog open.
bool CModTypeDlg::VerifyData()
{
    const int rowsPerBeat = m_RowsPerBeat->text().toInt(), rowsPerMeasure = m_RowsPerMeasure->text().toInt();
    // Equal values pass: 4 and 4 or 4 and 16 are accepted, 8 and 6 are not.
    if (rowsPerBeat > rowsPerMeasure)
    {
        MessageReport::WarningWithCaption(u"Error: Rows per measure must be greater than or equal to rows per beat.",
                                          {}, this);
        m_RowsPerMeasure->setFocus();
        return false;
    }
    const unsigned maximum = MaxChannels(ChosenType());
    if (m_ChannelsBox->currentIndex() >= 0 && m_ChannelsBox->currentData().toUInt() > maximum)
    {
        MessageReport::WarningWithCaption(
            QStringLiteral("Error: Maximum number of channels for this module type is %1.")
                .arg(maximum)
                .toStdU16String(),
            {}, this);
        return false;
    }
    // Compares with the channels the song has now, not with the number chosen: a song of 64
    // channels going to S3M asks, since 32 is less than 64. Only an answer of 0 goes on.
    if (maximum < m_Song.GetNumChannels())
    {
        if (MessageReport::Confirm(u"New module type supports less channels than currently used, and reducing channel "
                                   u"number is required. Continue?",
                                   false, false, this) != 0)
            return false;
    }
    return true;
}

void CModTypeDlg::accept()
{
    // Nothing is written here: a conversion the document asks about next may still be declined.
    if (!VerifyData())
        return;
    if (m_TypeBox->currentIndex() >= 0)
        m_nType = static_cast<MODTYPE>(m_TypeBox->currentData().toUInt());
    if (m_ChannelsBox->currentIndex() >= 0)
        m_nChannels = static_cast<std::uint16_t>(m_ChannelsBox->currentData().toUInt());
    SongSettings settings;
    // The type before any conversion is recorded, because by the time ApplyTo runs the song may
    // already have the new one.
    settings.songType = m_Song.GetType();
    settings.chosenType = m_nType;
    for (int i = 0; i < NumBoxes; ++i)
    {
        // The mask names the bits that belong to the boxes; ApplyTo leaves the other bits of the
        // song flags as they are.
        settings.flagsMask |= FlagBoxes[i].flag;
        if (m_Boxes[i]->isChecked())
            settings.flags |= FlagBoxes[i].flag;
    }
    // A field shows the song's value cut to the type's limit; left as it showed, with the type kept, it keeps
    // the song's own value, so that an OK changes only what the user changed.
    const bool sameType = m_nType == m_Song.GetType();
    // Example: the song has 300 rows per beat, the type's limit is 200 and the field showed 200.
    // If it still reads 200 and the type is kept, 300 goes into the settings.
    settings.rowsPerBeat = sameType && m_RowsPerBeat->text() == m_ShownRowsPerBeat ? m_Song.m_DefaultRowsPerBeat
                                                                                   : m_RowsPerBeat->text().toUInt();
    settings.rowsPerMeasure = sameType && m_RowsPerMeasure->text() == m_ShownRowsPerMeasure
                                  ? m_Song.m_DefaultRowsPerMeasure
                                  : m_RowsPerMeasure->text().toUInt();
    // Without a selection the setting is marked as absent and ApplyTo keeps the song's own mode;
    // mix levels work the same way.
    settings.setTempoMode = m_TempoModeBox->currentIndex() >= 0;
    if (settings.setTempoMode)
        settings.tempoMode = m_TempoModeBox->currentData().toUInt();
    settings.setMixLevels = m_MixLevelsBox->currentIndex() >= 0;
    if (settings.setMixLevels)
        settings.mixLevels = m_MixLevelsBox->currentData().toUInt();
    settings.swing = m_Swing;
    settings.compatFlags = m_CompatFlags;
    // Stored before QDialog::accept closes the dialog and emits its signals, so that whoever
    // reacts finds the settings complete.
    m_Settings = std::move(settings);
    QDialog::accept();
}

// Writes the settings to the song and returns whether a value differed from what the song had. It
// reads songType and chosenType from the settings, not the song's present type.
bool SongSettings::ApplyTo(CSoundFile &song) const
{
    // Everything is worked out aside; the lock covers the stores and the swap of the swing table.
    const FormatSpecification &format = ModSpecs::ForType(chosenType);
    const TempoMode oldMode = song.m_TempoMode;
    const TempoMode newMode = setTempoMode ? static_cast<TempoMode>(tempoMode) : oldMode;
    std::uint32_t tempo = song.m_DefaultTempo;
    // Tempo is stored in units of 1/10000 BPM and has to be converted when Modern is left. 1250000
    // is 125 BPM; with 4 rows per beat and speed 6 that makes 3000, so 125 for Classic (divided by
    // 24) and 50 for Alternative (divided by 60).
    if (oldMode == TempoMode::Modern && newMode != TempoMode::Modern)
    {
        double bpm = song.m_DefaultTempo / 10000.0 * rowsPerBeat * song.m_DefaultSpeed;
        bpm /= newMode == TempoMode::Classic ? 24.0 : 60.0;
        // Formats that store whole tempos get the nearest one, with halves rounded up: 62.5
        // becomes 63.
        if (!format.hasFractionalTempo)
            bpm = std::round(bpm);
        const double stored = std::clamp(bpm * 10000.0, format.tempoMinBPM * 10000.0, format.tempoMaxBPM * 10000.0);
        tempo = static_cast<std::uint32_t>(std::lround(stored));
    }
    // Stays empty unless the new mode is Modern, so the swap below then clears the song's table.
    TempoSwing newSwing;
    if (newMode == TempoMode::Modern)
    {
        newSwing = swing;
        // The rows per beat may have been edited after the swing was set up, so the table is
        // fitted again.
        newSwing.resize(rowsPerBeat, TempoSwing::Unity);
        newSwing.RescaleToUnity();
    }
    const PlaybackCompatFlags allowed = CSoundFile::GetAllowedCompatFlags(chosenType);
    PlaybackCompatFlags newCompat;
    // A flag that is set survives if the chosen type allows it, or if the song already carries it
    // and the type is kept. An IT song staying IT can thus keep a flag IT does not allow;
    // converted to XM, it loses it unless XM allows it.
    for (std::size_t i = 0; i < PlaybackCompatFlags::Count; ++i)
        newCompat.Set(i, compatFlags[i] && (allowed[i] || (song.m_CompatFlags[i] && chosenType == songType)));
    bool newCompatDiffers = false;
    for (std::size_t i = 0; i < PlaybackCompatFlags::Count; ++i)
        newCompatDiffers |= newCompat[i] != song.m_CompatFlags[i];

    bool changed = false;
    {
        AudioCriticalSection lock;
        // The song's word is read under the lock, or a bit set by the player in between would be
        // lost. With mask 0x18, flags 0x08 and a song word of 0x111, the result is 0x109.
        const std::uint32_t songFlags = (song.m_SongFlags & ~flagsMask) | (flags & flagsMask);
        // Has to be worked out before the stores below, after which the values would no longer
        // differ.
        changed = songFlags != song.m_SongFlags || rowsPerBeat != song.m_DefaultRowsPerBeat ||
                  rowsPerMeasure != song.m_DefaultRowsPerMeasure || newMode != oldMode ||
                  tempo != song.m_DefaultTempo || newSwing != song.m_TempoSwing || newCompatDiffers ||
                  (setMixLevels && mixLevels != song.m_MixLevels);
        song.m_SongFlags = songFlags;
        song.m_DefaultRowsPerBeat = rowsPerBeat;
        song.m_DefaultRowsPerMeasure = rowsPerMeasure;
        song.m_TempoMode = newMode;
        song.m_DefaultTempo = tempo;
        song.m_TempoSwing.swap(newSwing);
        if (setMixLevels)
        {
            song.m_MixLevels = mixLevels;
            // Reads the level just stored, so the store has to come first.
            song.m_Render.mixLevelProfile.Initialize(song.m_MixLevels);
            song.UpdatePluginGains();
        }
        song.m_CompatFlags = newCompat;
    }
    // The old swing table goes here, after the lock.
    return changed;
}

// Gives an empty string for widgets without a tip, which eventFilter takes as the sign to hide any
// tip on show.
QString CModTypeDlg::ToolTipText(const QWidget *control) const
{
    for (int i = 0; i < NumBoxes; ++i)
    {
        if (control == m_Boxes[i])
            return FlagBoxes[i].toolTip ? QString::fromLatin1(FlagBoxes[i].toolTip) : QString();
    }
    if (control == m_MixLevelsBox)
        return tr("Mixing method of sample and instrument plugin levels.");
    if (control == m_SwingButton)
    {
        // A disabled button explains why it is disabled rather than listing a swing that would not
        // be used.
        if (!m_SwingButton->isEnabled())
            return tr("Tempo swing is only available in modern tempo mode.");
        QString text = tr("Swing setting: ");
        if (m_Swing.empty())
            return text + tr("Default");
        QStringList parts;
        // Factors are shown as percentages in row order, as in "Swing setting: 110% / 90%".
        for (const std::uint32_t factor : m_Swing)
            parts << QStringLiteral("%1%").arg(Percent(factor));
        // A tool tip holds at most 79 characters.
        return (text + parts.join(QStringLiteral(" / "))).left(79);
    }
    return {};
}

// Answers tool tip requests for the widgets the constructor registered and passes the other events
// on.
bool CModTypeDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip)
    {
        if (const auto *control = qobject_cast<QWidget *>(watched))
        {
            const QString text = ToolTipText(control);
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text, const_cast<QWidget *>(control));
            // Marks the event as handled even without a text, so the widget's own tool tip
            // handling does not run after it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
