/*
 * Lets the user switch a song's playback compatibility flags in a searchable check list. The
 * dialog edits its own set, m_Flags; the list shows only the part of it that passes the search and
 * is allowed for the module type or already set. FillList builds rows from m_Flags, and
 * OnCheckChanged writes the rows back after each change, so a rebuild loses nothing. Since the
 * list also signals changes made by code, m_Filling is raised around them to keep the handler out.
 */
#include "zikdesk/songdlg/LegacyPlaybackSettingsDlg.h"

#include "soundlib/Sndfile.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// Indexed by flag number, so the order of the texts must match the numbering of the flags. Entry 0
// is an empty placeholder, and the list starts at 1. A surplus text does not compile, but a
// missing one goes unnoticed: the last entries become null pointers and the texts after the gap
// belong to the wrong flags.
constexpr const char16_t *FlagTexts[PlaybackCompatFlags::Count] = {
    u"",
    u"Quaviro 1.17 compatible random variation behaviour for instruments",
    u"Plugin volume MIDI CC bug emulation",
    u"Old Pitch Wheel behaviour for instrument plugins",
    u"Use smooth Fasttracker 2 volume ramping",
    u"VBlank timing: F20 and above sets speed instead of tempo",
    u"Execute regular portamento slides at speed 1",
    u"Compute note frequency in Hertz rather than periods",
    u"Clamp tempo to 32-255 range",
    u"Global volume slide memory is per-channel",
    u"Panning commands override surround and random pan variation",
    u"Retrigger instrument envelopes on instrument change",
    u"Volume column portamento never does fine portamento",
    u"IT arpeggio algorithm",
    u"Out-of-range delay commands queue new instrument",
    u"Gxx shares memory with Exx and Fxx",
    u"After finishing a pattern loop, set the pattern loop target to the next row",
    u"Nested pattern loop behaviour",
    u"Do not reset ping pong direction with instrument numbers",
    u"IT envelope reset behaviour",
    u"Forget the previous note after cutting it",
    u"More IT-like Vibrato, Tremolo and Panbrello handling",
    u"Ixx behaves like in IT",
    u"Qxx behaves like in IT",
    u"Properly update C-5 frequency when changing note in multisampled instrument",
    u"Clear portamento target after it has been reached",
    u"Do not reset loop count on pattern break",
    u"Offset after sample end is treated like in IT",
    u"Volume and panning random variation work more like in IT",
    u"NNA is reset on every note change, not every instrument change",
    u"SCx really stops the sample and does not just mute it",
    u"IT-style envelope position advance + enable/disable behaviour",
    u"More compatible instrument change + portamento",
    u"Do not repeat last sample point in ping pong loop, like IT's software mixer",
    u"Use triggered note rather than translated note for PPS and DNA note check",
    u"SAx does not apply an offset effect to a note next to it",
    u"User IT's filter coefficients (unless extended filter range is used) and behaviour",
    u"Panning modulation is disabled on surround channels",
    u"Do not retrigger already stopped channels",
    u"Do not apply any portamento if no previous note is playing",
    u"Reset note-off on portamento if there is an instrument number",
    u"Volume column effects share their memory with the effect column",
    u"Portamento with sample swap plays the new sample from the beginning",
    u"Ignore instrument note map entries with no note completely",
    u"IT-style first tick handling",
    u"IT-style sample&hold panbrello waveform",
    u"New notes reset portamento target in IT",
    u"Do not reset panbrello effect until next note or panning effect",
    u"Sample and instrument panning is only applied on note change, not instrument change",
    u"Bxx on the same row as SBx terminates the loop in IT",
    u"Instrument number with note-off recalls default volume",
    u"FT2 arpeggio algorithm",
    u"Rxx behaves like in FT2",
    u"Vibrato speed in volume column does not actually execute the vibrato effect",
    u"Do not play portamento-ed note if no previous note is playing",
    u"FT2-style Kxx handling",
    u"Volume-column pan slides are finer",
    u"Offset past sample end stops the note",
    u"Do not allow Zumbrel extensions to X command",
    u"Retrigger envelopes if there is a note delay with no note",
    u"Lxx only sets the pan envelope position if the volume envelope's sustain flag is set",
    u"Portamento with instrument number applies volume settings of new sample, but not the new sample itself",
    u"No volume column memory",
    u"Next pattern starts on the same row as the last E60 command",
    u"Keep processing faded channels for later portamento pickup",
    u"Reload sample settings even if a note-off is placed next to an instrument number",
    u"Portamento with note delay next to it is ignored",
    u"Ignore out-of-range transposed notes",
    u"Bxx or Dxx on the same row as E6x terminates the loop",
    u"Portamento target is not reset with new notes",
    u"Sustain point at end of envelope loop stops the loop after release",
    u"Txx behaves like in FT2",
    u"Do not trigger notes with out-of-range note delay",
    u"Use FT2's broken period handling",
    u"Panning command with delayed note-off is ignored",
    u"FT2-style volume column handling if there is a note delay",
    u"Round sample finetune to multiples of 8",
    u"Do not process any effects on muted S3M channels",
    u"Most effects share the same memory",
    u"Portamento with instrument number applies volume settings of new sample, but not the new sample itself (GUS)",
    u"Do not remember vibrato type in effect memory",
    u"Zumbrel Tracker frequency limits",
    u"Portamento immediately following an arpeggio effect continues at the last arpeggiated note",
    u"ProTracker one-shot loops",
    u"Ignore panning commands",
    u"Enable on-the-fly sample swapping",
    u"Fade instrument on note-off when there is no volume envelope; instrument numbers reset note-off status",
    u"Lone instrument number after portamento within multi-sampled instrument sets the target sample's settings",
    u"Note delays next to a row delay are repeated on every row repetition",
    u"Emulate FT2's tremolo ramp down / triangle waveform",
    u"Portamento Up and Down have separate effect memory",
    u"Out-of-range note delay is played on next row",
    u"Tempo changes are handled on second tick instead of first",
    u"If the sustain point of the panning envelope is reached before key-off, it is never released",
    u"Old volume envelope release node scaling behaviour",
    u"Beating OPL oscillators",
    u"Notes without instrument use the previous note's sample offset",
    u"Broken release node after sustain end behaviour",
    u"Delayed instrument-less notes should not recall volume and panning",
    u"Full control over OPL notes after note-off",
    u"Instrument number with note-off retriggers envelopes with Old Effects enabled",
    u"Reset VST volume on note-off",
    u"Instruments / samples with forced panning do not override channel panning for following instruments / samples",
    u"Bxx right of SBx terminates the loop in IT",
    u"Duplicate Sample Check requires same instrument, Duplicate Note Check uses pattern notes for comparison",
    u"New Note Action / Duplicate Note Action set to Note Off and Note Fade affect OPL notes like samples",
    u"Notes cannot be retriggered after they have been cut",
    u"Enable on-the-fly sample swapping (SoundBlaster driver)",
};
// Position in the table of "Reset note-off on portamento if there is an instrument number". It has
// to move along if an entry is inserted before it.
constexpr std::size_t NoteOffResetFlag = 40;
} // namespace

// A number past the table gives an empty string. One text depends on the module type: flag 40 gets
// the ending " in Compatible Gxx mode" for everything but XM. As the search works on this result,
// the ending can be searched for too.
QString CLegacyPlaybackSettingsDlg::FlagText(std::size_t flag, MODTYPE type)
{
    if (flag >= PlaybackCompatFlags::Count)
        return {};
    QString text = QString::fromUtf16(FlagTexts[flag]);
    if (flag == NoteOffResetFlag && type != MOD_TYPE_XM)
        text += QStringLiteral(" in Compatible Gxx mode");
    return text;
}

// Takes a copy of the flags, so the caller's set is unchanged whatever is clicked here, and Cancel
// has nothing to undo.
CLegacyPlaybackSettingsDlg::CLegacyPlaybackSettingsDlg(QWidget *parent, const PlaybackCompatFlags &flags, MODTYPE type)
    : QDialog(parent), m_Flags(flags), m_Type(type)
{
    setWindowTitle(tr("Playback Compatibility Settings"));
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(
        tr("Enable or disable playback quirks to remain compatible with previous versions of Quaviro."), this);
    caption->setWordWrap(true);
    layout->addWidget(caption);
    auto *searchLine = new QHBoxLayout;
    auto *searchLabel = new QLabel(tr("&Find a setting:"), this);
    m_Search = new QLineEdit(this);
    searchLabel->setBuddy(m_Search);
    searchLine->addWidget(searchLabel);
    searchLine->addWidget(m_Search);
    layout->addLayout(searchLine);
    m_List = new QListWidget(this);
    layout->addWidget(m_List, 1);
    auto *bottom = new QHBoxLayout;
    m_Defaults = new QPushButton(tr("&Select Defaults"), this);
    bottom->addWidget(m_Defaults);
    bottom->addWidget(new QLabel(tr("(Best compatibility with other trackers)"), this));
    bottom->addStretch();
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setText(tr("&OK"));
    box->button(QDialogButtonBox::Cancel)->setText(tr("&Cancel"));
    bottom->addWidget(box);
    layout->addLayout(bottom);
    resize(560, 420);
    setMinimumSize(sizeHint());

    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_Search, &QLineEdit::textChanged, this, [this] { FillList(); });
    // itemChanged reports any change of an item, whether by a click or by code.
    connect(m_List, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *item)
            {
                if (m_Filling)
                    return;
                // A flag the type does not allow shows set as indeterminate; the list's click would make it
                // plainly checked and keep it set. Clicks toggle it between cleared and what the song had.
                const int flag = item->data(Qt::UserRole).toInt();
                // Only a row that was just turned to plainly checked and whose flag the type does
                // not allow needs correcting. Other changes go straight on to OnCheckChanged.
                if (flag > 0 && static_cast<std::size_t>(flag) < PlaybackCompatFlags::Count &&
                    !CSoundFile::GetAllowedCompatFlags(m_Type)[static_cast<std::size_t>(flag)] &&
                    item->checkState() == Qt::Checked)
                {
                    m_Filling = true;
                    // m_Flags still holds the state before the click, as OnCheckChanged has not
                    // run yet. A flag that was set shows as partially checked, the click makes it
                    // checked, and it becomes unchecked here. The next click checks it again,
                    // m_Flags now says cleared, and it goes back to partially checked. Calling
                    // OnCheckChanged first would break this toggle.
                    item->setCheckState(m_Flags[static_cast<std::size_t>(flag)] ? Qt::Unchecked : Qt::PartiallyChecked);
                    m_Filling = false;
                }
                OnCheckChanged();
            });
    connect(m_Defaults, &QPushButton::clicked, this, [this] { OnSelectDefaults(); });
    // The rows must exist before OnCheckChanged reads them. On this first call it writes back the
    // same flags, and its real effect is to set the state of the defaults button.
    FillList();
    OnCheckChanged();
}

// Rebuilds the list from m_Flags, at the start and whenever the search text changes. Flags
// filtered out get no row but keep their value in m_Flags.
void CLegacyPlaybackSettingsDlg::FillList()
{
    const QString search = m_Search->text();
    const PlaybackCompatFlags allowed = CSoundFile::GetAllowedCompatFlags(m_Type);
    // Items below are already in the list while they are being set up, so each step would signal a
    // change. Without the guard, OnCheckChanged would meet an item that has its flag number but no
    // check state yet, take it as unchecked and clear the flag.
    m_Filling = true;
    // Holds back repainting until the list is complete.
    m_List->setUpdatesEnabled(false);
    m_List->clear();
    for (std::size_t i = 1; i < PlaybackCompatFlags::Count; ++i)
    {
        const QString text = FlagText(i, m_Type);
        // The match is by exact case: "vibrato" finds "Do not remember vibrato type in effect
        // memory" but not "More IT-like Vibrato, Tremolo and Panbrello handling".
        if (!search.isEmpty() && !text.contains(search, Qt::CaseSensitive))
            continue;
        // A flag the type does not allow is listed only while it is set, so that the user can see
        // and clear it. Once cleared, its row stays until the next rebuild and is then left out.
        if (!m_Flags[i] && !allowed[i])
            continue;
        auto *item = new QListWidgetItem(text, m_List);
        // The row number says nothing about the flag once rows are filtered out, so each item
        // carries its flag number.
        item->setData(Qt::UserRole, static_cast<int>(i));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // An allowed flag shows as checked or unchecked. One that is not allowed got this far only
        // because it is set, and it shows as partially checked.
        item->setCheckState(!allowed[i] ? Qt::PartiallyChecked : m_Flags[i] ? Qt::Checked : Qt::Unchecked);
    }
    m_List->setUpdatesEnabled(true);
    m_Filling = false;
}

// Copies the listed rows into m_Flags. Flags hidden by the search have no row here and are left
// alone, so a search cannot change them.
void CLegacyPlaybackSettingsDlg::OnCheckChanged()
{
    for (int row = 0; row < m_List->count(); ++row)
    {
        const QListWidgetItem *item = m_List->item(row);
        const int flag = item->data(Qt::UserRole).toInt();
        if (flag > 0 && static_cast<std::size_t>(flag) < PlaybackCompatFlags::Count)
            m_Flags.Set(static_cast<std::size_t>(flag), item->checkState() != Qt::Unchecked);
    }
    // Compares the whole set, including flags without a row, so the button can be enabled even
    // though every visible row is at its default.
    m_Defaults->setEnabled(m_Flags != CSoundFile::GetDefaultCompatFlags(m_Type));
}

void CLegacyPlaybackSettingsDlg::OnSelectDefaults()
{
    // Replaces the whole set first, so flags hidden by the search are reset as well; the loop
    // below only brings the visible rows in line.
    m_Flags = CSoundFile::GetDefaultCompatFlags(m_Type);
    // Without the guard, the first changed row would start OnCheckChanged, which would copy the
    // old states of the rows not reached yet back over the defaults.
    m_Filling = true;
    for (int row = 0; row < m_List->count(); ++row)
    {
        QListWidgetItem *item = m_List->item(row);
        const int flag = item->data(Qt::UserRole).toInt();
        item->setCheckState(m_Flags[static_cast<std::size_t>(flag)] ? Qt::Checked : Qt::Unchecked);
    }
    m_Filling = false;
    // Set directly, since the guard kept OnCheckChanged from running; the flags equal the defaults
    // at this point, so no comparison is needed.
    m_Defaults->setEnabled(false);
}
