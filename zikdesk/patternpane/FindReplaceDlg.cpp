/*
 * Builds the Find/Replace dialog, whose two tabs edit one record of conditions and replacement
 * values, together with the small range and number prompts they use. The Fill methods load the
 * boxes from the record, and the On... handlers write a choice back to it at once; the condition
 * and scope flags are gathered only in OnOK. Which lists are shown depends on whether the note is
 * a parameter-control event, as IsPcMode tells from the record, so a change of note refills the
 * instrument and volume boxes. The dialog works on its own copy of the caller's record, so a
 * cancelled dialog leaves the caller's untouched.
 */
#include "zikdesk/patternpane/FindReplaceDlg.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/controls/PluginLists.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/patternpane/CommandCatalog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// The number prompt used when no other has been installed: a modal box over the active window. An
// empty result means that the user cancelled, which callers must tell apart from an entered 0.
class DialogNumberInput final : public INumberInput
{
public:
    std::optional<int> AskNumber(const zik::ustring &prompt, int minimum, int maximum, int current) override
    {
        CInputDlg dialog(QApplication::activeWindow(), QString::fromStdU16String(prompt), std::int32_t(minimum),
                         std::int32_t(maximum), std::int32_t(current));
        if (dialog.DoModal() != QDialog::Accepted)
            return std::nullopt;
        return dialog.resultAsInt;
    }
};

// The installed replacement prompt, or null for the built-in dialog. It is not owned here, so an
// installed object must stay alive until another pointer, or null, is installed.
INumberInput *g_Input = nullptr;

bool IsPcNote(std::int32_t note)
{
    return note == Notes::PC || note == Notes::PCSmooth;
}

// Special notes get fixed symbols; other numbers go through the song library's note names after
// being narrowed to a byte.
QString NoteText(std::uint32_t note)
{
    switch (note)
    {
    case Notes::KeyOff:
        return QStringLiteral("===");
    case Notes::NoteCut:
        return QStringLiteral("^^^");
    case Notes::Fade:
        return QStringLiteral("~~~");
    case Notes::PC:
        return QStringLiteral("PC");
    case Notes::PCSmooth:
        return QStringLiteral("PCs");
    default:
        return QString::fromStdU16String(CSoundFile::FormatNoteName(static_cast<std::uint8_t>(note)));
    }
}

// Positions in both m_Checks and m_Boxes, in the order of the label list in the tab's constructor.
// For parameter-control events chkVolCmd stands for the parameter and chkVolume for its value.
enum CheckIndex
{
    chkNote,
    chkInstr,
    chkVolCmd,
    chkVolume,
    chkEffect,
    chkParam,
};

} // namespace

INumberInput &INumberInput::Current()
{
    static DialogNumberInput program;
    return g_Input ? *g_Input : program;
}

void INumberInput::Install(INumberInput *input)
{
    g_Input = input;
}

// ---- CFindRangeDlg

CFindRangeDlg::CFindRangeDlg(QWidget *parent, int low, int minimum, int high, int maximum, Kind kind)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Find Range..."));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    m_Min = new QComboBox(this);
    m_Max = new QComboBox(this);
    row->addWidget(new QLabel(QStringLiteral("Find parameters in range:"), this));
    row->addWidget(m_Min);
    row->addWidget(new QLabel(QStringLiteral("to"), this));
    row->addWidget(m_Max);
    layout->addLayout(row);
    // Each value is stored as item data beside its text, so accept reads back numbers and never
    // parses the display. Hexadecimal entries have one digit when the top value is at most 15,
    // otherwise two.
    for (int value = low; value <= high; value++)
    {
        QString text;
        if (kind == Notes)
            text = NoteText(static_cast<std::uint32_t>(value));
        else if (kind == Hexadecimal)
            text = QString::asprintf(high > 15 ? "%02X" : "%01X", value);
        else
            text = QString::number(value);
        m_Min->addItem(text, value);
        m_Max->addItem(text, value);
    }
    // A stored range that starts below the list or runs backwards counts as unset, and the boxes
    // then span the whole list. With low 1, a stored minimum of 0 selects the first and the last
    // entry.
    const bool full = minimum < low || maximum < minimum;
    m_Min->setCurrentIndex(full ? 0 : std::max(0, m_Min->findData(minimum)));
    m_Max->setCurrentIndex(full ? m_Max->count() - 1 : std::max(0, m_Max->findData(maximum)));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFindRangeDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CFindRangeDlg::reject);
}

void CFindRangeDlg::accept()
{
    const int a = m_Min->currentData().toInt(), b = m_Max->currentData().toInt();
    // A range chosen backwards is still the same range.
    m_Minimum = std::min(a, b);
    m_Maximum = std::max(a, b);
    QDialog::accept();
}

// ---- CFindReplaceTab

CFindReplaceTab::CFindReplaceTab(bool replacePage, const CSoundFile &song, FindReplace &record,
                                 const PatternCell &sample, QWidget *parent)
    : QWidget(parent), m_Replace(replacePage), m_Song(song), m_Record(record)
{
    auto *layout = new QVBoxLayout(this);
    if (m_Replace)
    {
        m_ReplaceBy = new QCheckBox(QStringLiteral("&Replace By:"), this);
        layout->addWidget(m_ReplaceBy);
    }
    auto *grid = new QGridLayout;
    const char *labels[6] = {"&Note", "&Instrument", "&Volume Effect", "V&olume Data", "&Effect", "E&ffect Data"};
    // Checks and boxes form three pairs of rows: field 3 has its check at row 2, column 1 and its
    // box at row 3, column 1.
    for (int i = 0; i < 6; i++)
    {
        m_Checks[i] = new QCheckBox(QString::fromLatin1(labels[i]), this);
        m_Boxes[i] = new QComboBox(this);
        grid->addWidget(m_Checks[i], (i / 2) * 2, i % 2);
        grid->addWidget(m_Boxes[i], (i / 2) * 2 + 1, i % 2);
        // The clicked signal comes from the user and not from setChecked, so loading the stored
        // flags below does not tick Replace By.
        if (m_Replace)
            connect(m_Checks[i], &QCheckBox::clicked, this, [this] { m_ReplaceBy->setChecked(true); });
    }
    // Shares the grid cell of the volume command box, row 3, column 0. FillVolumes shows one of
    // the two and hides the other.
    m_PluginParams = new QComboBox(this);
    m_PluginParams->setVisible(false);
    grid->addWidget(m_PluginParams, 3, 0);
    connect(m_PluginParams, &QComboBox::activated, this, [this] { OnPluginParamChosen(); });
    layout->addLayout(grid);
    // The two number boxes also take typed text. OnAmountTyped decides what the text means,
    // volumes being decimal and effect parameters hexadecimal.
    for (int i : {3, 5})
    {
        m_Boxes[i]->setEditable(true);
        m_Boxes[i]->lineEdit()->setMaxLength(4);
        connect(m_Boxes[i]->lineEdit(), &QLineEdit::editingFinished, this,
                [this, i] { OnAmountTyped(i == 3, m_Boxes[i]->lineEdit()->text()); });
    }
    connect(m_Boxes[0], &QComboBox::activated, this, [this] { OnNoteChosen(); });
    connect(m_Boxes[1], &QComboBox::activated, this, [this] { OnInstrumentChosen(); });
    // The range of volume numbers depends on the command, so the number list is rebuilt;
    // FillVolumes also copies the chosen command into the record.
    connect(m_Boxes[2], &QComboBox::activated, this, [this] {
        CheckFor(chkVolCmd);
        FillVolumes();
    });
    connect(m_Boxes[3], &QComboBox::activated, this, [this] { OnVolumeChosen(); });
    connect(m_Boxes[4], &QComboBox::activated, this, [this] { OnEffectChosen(); });
    connect(m_Boxes[5], &QComboBox::activated, this, [this] { OnParamChosen(); });

    // A snapshot taken before the suggestions below. They change values in the record but not
    // this, so a suggested condition is filled in while its check stays as it was stored.
    const std::uint32_t flags = m_Replace ? record.replaceFlags : record.findFlags;
    if (m_Replace)
    {
        m_ReplaceAll = new QCheckBox(QStringLiteral("Replace &All (No confirmation)"), this);
        layout->addWidget(m_ReplaceAll);
        m_ReplaceBy->setChecked(flags & FindReplace::Replace);
        m_ReplaceAll->setChecked(flags & FindReplace::ReplaceAll);
    } else
    {
        m_InPattern = new QRadioButton(QStringLiteral("Find in current &pattern"), this);
        m_InSelection = new QRadioButton(QStringLiteral("Find in current &selection"), this);
        m_InSong = new QRadioButton(QStringLiteral("Find in the &whole song"), this);
        for (QRadioButton *button : {m_InPattern, m_InSelection, m_InSong})
            layout->addWidget(button);
        (flags & FindReplace::FullSearch) ? m_InSong->setChecked(true)
        : (flags & FindReplace::InPatSelection) ? m_InSelection->setChecked(true)
                                                 : m_InPattern->setChecked(true);
        // Searching a selection can be chosen only if the flag was already set when the tab was
        // built; the dialog sets it when there is a selection.
        m_InSelection->setEnabled(flags & FindReplace::InPatSelection);
        auto *channels = new QHBoxLayout;
        m_InChannels = new QCheckBox(QStringLiteral("Only in &channels"), this);
        // Channels are shown counting from 1 and stored counting from 0. OnOK takes the 1 off
        // again.
        m_ChannelMin = new QLineEdit(QString::number(record.findChnMin + 1), this);
        m_ChannelMax = new QLineEdit(QString::number(record.findChnMax + 1), this);
        channels->addWidget(m_InChannels);
        channels->addWidget(m_ChannelMin);
        channels->addWidget(new QLabel(QStringLiteral("&to"), this));
        channels->addWidget(m_ChannelMax);
        layout->addLayout(channels);
        m_InChannels->setChecked(flags & FindReplace::InChannels);
        const auto enableChannels = [this] {
            m_ChannelMin->setEnabled(m_InChannels->isChecked());
            m_ChannelMax->setEnabled(m_InChannels->isChecked());
        };
        enableChannels();
        connect(m_InChannels, &QCheckBox::clicked, this, enableChannels);

        // The cell under the cursor suggests the conditions not set yet.
        if (!(flags & FindReplace::Note) && sample.note)
            record.findNoteMin = record.findNoteMax = sample.note;
        if (!(flags & FindReplace::Instr) && sample.instr)
            record.findInstrMin = record.findInstrMax = sample.instr;
        // The note has to be settled first, because it decides how the other columns of the sample
        // cell are read: as volume and effect commands, or as parameter index and value.
        if (!IsPcNote(record.findNoteMin))
        {
            if (!(flags & FindReplace::VolCmd) && sample.volcmd != VolumeCommand::None)
            {
                record.findVolCmd = static_cast<std::uint8_t>(sample.volcmd);
                // The number is suggested only along with its command, and not when the user
                // already has a condition on it.
                if (!(flags & FindReplace::Volume))
                    record.findVolMin = record.findVolMax = sample.vol;
            }
            if (!(flags & FindReplace::Command) && sample.command != EffectCommand::None)
            {
                record.findCommand = static_cast<std::uint8_t>(sample.command);
                if (!(flags & FindReplace::Param))
                    record.findParamMin = record.findParamMax = sample.param;
            }
        } else
        {
            if (!(flags & FindReplace::PCParam) && sample.GetValueVolCol())
                record.findParamMin = record.findParamMax = sample.GetValueVolCol();
            if (!(flags & FindReplace::PCValue) && sample.GetValueEffectCol())
                record.findVolMin = record.findVolMax = sample.GetValueEffectCol();
        }
    }
    m_Checks[chkNote]->setChecked(flags & FindReplace::Note);
    m_Checks[chkInstr]->setChecked(flags & FindReplace::Instr);
    // One check serves two flags, since a parameter-control event keeps its index where other
    // cells have the volume command. OnOK picks the flag again from the current mode.
    m_Checks[chkVolCmd]->setChecked(flags & (FindReplace::VolCmd | FindReplace::PCParam));
    m_Checks[chkVolume]->setChecked(flags & (FindReplace::Volume | FindReplace::PCValue));
    m_Checks[chkEffect]->setChecked(flags & FindReplace::Command);
    m_Checks[chkParam]->setChecked(flags & FindReplace::Param);

    // OnAmountTyped ignores the boxes while m_Filling is set. FillVolumeCommands must come before
    // FillVolumes, and FillEffects before FillParams, because the later method of each pair reads
    // the selection that the earlier one made.
    m_Filling = true;
    FillNotes();
    FillVolumeCommands();
    FillEffects();
    FillInstruments();
    FillParams();
    FillVolumes();
    m_Filling = false;
}

// Selects by item data rather than by position. A value missing from the list falls back to the
// first entry.
void CFindReplaceTab::SelectData(QComboBox &box, int data)
{
    const int index = box.findData(data);
    box.setCurrentIndex(index >= 0 ? index : 0);
}

// Choosing a value implies that it should be used, so the check is ticked for the user. Replace By
// has to be ticked here as well, since setChecked does not send the clicked signal that the
// constructor connects to it.
void CFindReplaceTab::CheckFor(int index)
{
    m_Checks[index]->setChecked(true);
    if (m_ReplaceBy)
        m_ReplaceBy->setChecked(true);
}

// Rebuilds the list from what the song's format allows, then selects the entry that describes the
// record. The extra entries at the top carry marker values, which OnNoteChosen translates.
void CFindReplaceTab::FillNotes()
{
    QComboBox &box = NoteBox();
    box.clear();
    box.addItem(QStringLiteral("..."), 0);
    if (m_Replace)
    {
        box.addItem(QStringLiteral("note -1"), int(kMinusOne));
        box.addItem(QStringLiteral("note +1"), int(kPlusOne));
        box.addItem(QStringLiteral("-1 oct"), int(kOctaveDown));
        box.addItem(QStringLiteral("+1 oct"), int(kOctaveUp));
        box.addItem(QStringLiteral("Transpose..."), int(kAdd));
    } else
    {
        box.addItem(QStringLiteral("any"), int(kAny));
        box.addItem(QStringLiteral("Range..."), int(kRange));
    }
    const FormatSpecification &specs = m_Song.GetModSpecifications();
    for (std::uint32_t note = specs.noteMin; note <= specs.noteMax; note++)
        box.addItem(NoteText(note), int(note));
    if (specs.hasNoteOff)
        box.addItem(NoteText(Notes::KeyOff), int(Notes::KeyOff));
    if (specs.hasNoteCut)
        box.addItem(NoteText(Notes::NoteCut), int(Notes::NoteCut));
    if (specs.hasNoteFade)
        box.addItem(NoteText(Notes::Fade), int(Notes::Fade));
    // Parameter-control events are offered only for the native format, so the other formats cannot
    // enter that mode by a choice from this list.
    if (m_Song.GetType() == MOD_TYPE_NATIVE)
    {
        box.addItem(NoteText(Notes::PC), int(Notes::PC));
        box.addItem(NoteText(Notes::PCSmooth), int(Notes::PCSmooth));
    }
    if (m_Replace && m_Record.noteAction == FindReplace::ReplaceRelative)
    {
        // Only single steps and octaves have entries of their own. Any other relative amount, such
        // as 7, shows as Transpose.
        const int amount = m_Record.replaceNote;
        SelectData(box, amount == 1        ? int(kPlusOne)
                        : amount == -1     ? int(kMinusOne)
                        : amount == 12000  ? int(kOctaveUp)
                        : amount == -12000 ? int(kOctaveDown)
                                           : int(kAdd));
    } else if (!m_Replace && m_Record.findNoteMin == 1 && m_Record.findNoteMax == 120)
    {
        // The full span of 1 to 120 is what OnNoteChosen stores for the any entry, so it is shown
        // as that instead of as a range.
        SelectData(box, kAny);
    } else if (!m_Replace && m_Record.findNoteMin < m_Record.findNoteMax)
    {
        SelectData(box, kRange);
    } else
    {
        SelectData(box, m_Replace ? m_Record.replaceNote : m_Record.findNoteMin);
    }
}

void CFindReplaceTab::FillInstruments()
{
    QComboBox &box = InstrumentBox();
    // The list only changes with the mode: parameter-control events name plug-in slots, other cells instruments.
    const int mode = IsPcMode() ? 1 : 0;
    // Leaves an up-to-date list and its selection alone. This runs after every note choice, and
    // rebuilding 255 entries is needed only when the mode flips between instruments and plug-ins.
    if (box.count() > 0 && m_InstrumentMode == mode)
        return;
    m_InstrumentMode = mode;
    box.clear();
    box.addItem(QStringLiteral(".."), 0);
    if (m_Replace)
    {
        box.addItem(mode ? QStringLiteral("Plugin -1") : QStringLiteral("Instrument -1"), int(kMinusOne));
        box.addItem(mode ? QStringLiteral("Plugin +1") : QStringLiteral("Instrument +1"), int(kPlusOne));
        box.addItem(QStringLiteral("Other..."), int(kAdd));
    } else
    {
        box.addItem(QStringLiteral("Range..."), int(kRange));
    }
    if (mode)
        FillPluginSlotComboBox(box, m_Song, false);
    // Numbers up to 255 are listed even where the song has no such instrument, in which case the
    // name stays empty. In plug-in mode the loop does not run, as the slots were added above.
    for (int i = 1; i <= 255 && !mode; i++)
    {
        QString name;
        if (m_Song.GetNumInstruments())
        {
            if (i <= m_Song.GetNumInstruments() && m_Song.m_Instruments[i])
            {
                const char *raw = m_Song.m_Instruments[i]->m_Name;
                // The name is read up to the first zero byte or 32 bytes, whichever comes first,
                // so a name that fills the whole array needs no terminator.
                name = QString::fromLocal8Bit(raw, static_cast<int>(std::find(raw, raw + 32, '\0') - raw));
            }
        } else
        {
            name = QString::fromLocal8Bit(m_Song.GetSampleName(static_cast<SAMPLEINDEX>(i)).c_str());
        }
        box.addItem(QString::asprintf("%03d:", i) + name, i);
    }
    if (m_Replace && m_Record.instrAction == FindReplace::ReplaceRelative)
        SelectData(box, m_Record.replaceInstr == -1 ? int(kMinusOne) : m_Record.replaceInstr == 1 ? int(kPlusOne) : int(kAdd));
    else if (!m_Replace && m_Record.findInstrMin < m_Record.findInstrMax)
        SelectData(box, kRange);
    else
        SelectData(box, m_Replace ? m_Record.replaceInstr : m_Record.findInstrMin);
}

// Item data is the command number less one: command 1 is stored as 0. FillVolumes adds the one
// back, and both must change together.
void CFindReplaceTab::FillVolumeCommands()
{
    QComboBox &box = VolumeCommandBox();
    box.clear();
    const CommandCatalog catalog(m_Song);
    const FormatSpecification &specs = m_Song.GetModSpecifications();
    for (std::uint32_t i = 0; i < CommandCatalog::kNumVolumeCommands; i++)
    {
        const auto command = static_cast<VolumeCommand>(i + 1);
        const zik::ustring name = catalog.VolumeName(static_cast<std::uint8_t>(i + 1));
        // Commands without a name or not supported by the song's format are left out, so an
        // entry's position in the box can differ from its data.
        if (name.empty() || !specs.SupportsVolumeEffect(command))
            continue;
        box.addItem(QStringLiteral("%1: %2").arg(QChar(specs.GetVolumeEffectLetter(command))).arg(QString::fromStdU16String(name)),
                    int(i));
    }
    // With no command stored this looks for -1, finds nothing, and selects the first entry.
    SelectData(box, (m_Replace ? m_Record.replaceVolCmd : m_Record.findVolCmd) - 1);
}

// Does more than fill the number list. It copies the selected volume command into the record and
// switches the tab between ordinary and parameter-control fields, so it has to run after a change
// of note or of volume command.
void CFindReplaceTab::FillVolumes()
{
    QComboBox &box = VolumeBox();
    const bool pc = IsPcMode();
    int top = 999;
    if (!pc)
    {
        const int index = VolumeCommandBox().currentData().toInt();
        const auto command = static_cast<VolumeCommand>(index + 1);
        if (m_Replace)
            m_Record.replaceVolCmd = static_cast<std::uint8_t>(index + 1);
        else
            m_Record.findVolCmd = static_cast<std::uint8_t>(index + 1);
        // Volume and panning take 0 to 64, and so does the fallback for an empty box or an
        // unsupported command. The smaller tops of 15 for XM and 9 otherwise agree with the limits
        // that the engine applies in ReplaceCell.
        const bool full = VolumeCommandBox().count() == 0 || command == VolumeCommand::Volume ||
                          command == VolumeCommand::Panning ||
                          !m_Song.GetModSpecifications().SupportsVolumeEffect(command);
        top = full ? 64 : (m_Song.GetType() == MOD_TYPE_XM ? 15 : 9);
    }
    VolumeCommandBox().setVisible(!pc);
    PluginParamBox().setVisible(pc);
    // Parameter-control events have no separate effect, and OnOK ignores these two checks in that
    // mode, so they are greyed out.
    for (int i : {chkEffect, chkParam})
    {
        m_Checks[i]->setEnabled(!pc);
        m_Boxes[i]->setEnabled(!pc);
    }
    if (pc)
        FillPluginParams();
    box.clear();
    if (m_Replace)
    {
        box.addItem(QStringLiteral("+ %1").arg(m_Record.replaceVolume), int(kAdd));
        box.addItem(QStringLiteral("* %1%").arg(m_Record.replaceVolume), int(kMultiply));
    } else
    {
        box.addItem(QStringLiteral("Range..."), int(kRange));
    }
    // Padding follows the top value: lists up to 15 or 64 show 5 as 05, while those up to 9 or 999
    // show it plain. OnAmountTyped compares typed text with exactly these strings.
    for (int v = 0; v <= top; v++)
        box.addItem(top >= 10 && top <= 99 ? QString::asprintf("%02d", v) : QString::number(v), v);
    // A relative or percentage action selects its marker entry, whose text above already contains
    // the stored amount.
    if (m_Replace && m_Record.volumeAction != FindReplace::ReplaceValue)
        SelectData(box, m_Record.volumeAction == FindReplace::ReplaceRelative ? int(kAdd) : int(kMultiply));
    else if (!m_Replace && m_Record.findVolMin < m_Record.findVolMax)
        SelectData(box, kRange);
    else
        SelectData(box, m_Replace ? m_Record.replaceVolume : m_Record.findVolMin);
}

void CFindReplaceTab::FillEffects()
{
    QComboBox &box = EffectBox();
    box.clear();
    const CommandCatalog catalog(m_Song);
    for (std::uint32_t i = 0; i < CommandCatalog::kNumEffects; i++)
    {
        zik::ustring text;
        std::uint32_t low = 0, high = 0;
        if (catalog.EffectEntry(i, &text, true, low, high))
            box.addItem(QString::fromStdU16String(text), int(i));
    }
    // The parameter takes part in the lookup because several catalog entries can share one command
    // and differ only in part of the parameter. The item data is the catalog index, not the
    // command number.
    const std::uint32_t index =
        m_Replace ? catalog.FindEffect(m_Record.replaceCommand, static_cast<std::uint8_t>(m_Record.replaceParam))
                  : catalog.FindEffect(m_Record.findCommand, static_cast<std::uint8_t>(m_Record.findParamMin));
    SelectData(box, int(index));
}

// True when the selected entry fixes part of the parameter byte. The parameter list then offers
// only the 16 values of the low nibble.
bool CFindReplaceTab::IsExtended() const
{
    const int index = EffectBox().currentData().toInt();
    return index >= 0 && index < int(CommandCatalog::kNumEffects) && CommandCatalog::Effect(index).paramMask != 0;
}

// The fixed part of a sub-command's parameter, or 0 for an ordinary effect, so callers can always
// OR it in. For an entry whose paramValue is C0, choosing 5 stores C5.
std::uint8_t CFindReplaceTab::ParamHighNibble() const
{
    const int index = EffectBox().currentData().toInt();
    return IsExtended() ? CommandCatalog::Effect(index).paramValue : 0;
}

// Copies the command of the selected effect into the record before building the parameter list, so
// it must run after the effect box has its selection.
void CFindReplaceTab::FillParams()
{
    QComboBox &box = ParamBox();
    const int index = EffectBox().currentData().toInt();
    if (index >= 0 && index < int(CommandCatalog::kNumEffects))
    {
        const std::uint8_t command = CommandCatalog::Effect(index).command;
        if (m_Replace)
            m_Record.replaceCommand = command;
        else
            m_Record.findCommand = command;
    }
    const bool extended = IsExtended();
    // With no condition on the parameter, the record still has to say which sub-command is meant:
    // the engine finds the catalog entry and compares high nibbles through findParamMin.
    if (extended && !m_Replace && !m_Checks[chkParam]->isChecked())
        m_Record.findParamMin = m_Record.findParamMax = ParamHighNibble();
    const int values = extended ? 16 : 256;
    box.clear();
    if (m_Replace)
    {
        box.addItem(QStringLiteral("+ %1").arg(m_Record.replaceParam), int(kAdd));
        box.addItem(QStringLiteral("* %1%").arg(m_Record.replaceParam), int(kMultiply));
    } else
    {
        box.addItem(QStringLiteral("Range"), int(kRange));
    }
    for (int v = 0; v < values; v++)
        box.addItem(QString::asprintf(extended ? "%X" : "%02X", v), v);
    // The fixed high nibble is not part of a 16-entry list, so it is masked off before the lookup:
    // C5 selects entry 5.
    const int value = (m_Replace ? m_Record.replaceParam : m_Record.findParamMin) & (extended ? 0xF : 0xFF);
    if (m_Replace && m_Record.paramAction != FindReplace::ReplaceValue)
        SelectData(box, m_Record.paramAction == FindReplace::ReplaceRelative ? int(kAdd) : int(kMultiply));
    else if (!m_Replace && m_Record.findParamMin < m_Record.findParamMax)
        SelectData(box, kRange);
    else
        SelectData(box, value);
}

// Turns the chosen entry into an action and an amount, or into a note range. Cancelling a prompt
// leaves the earlier values in the record, although the check is already ticked.
void CFindReplaceTab::OnNoteChosen()
{
    CheckFor(chkNote);
    const int data = NoteBox().currentData().toInt();
    if (m_Replace)
    {
        switch (data)
        {
        case kMinusOne:
        case kPlusOne:
        case kOctaveDown:
        case kOctaveUp:
            m_Record.noteAction = FindReplace::ReplaceRelative;
            // The octave entries store the engine's markers of 12000 and -12000, not 12, since the
            // real size of an octave depends on the tuning of the instrument found at each cell.
            m_Record.replaceNote = data == kMinusOne ? -1 : data == kPlusOne ? 1 : data == kOctaveDown ? -12000 : 12000;
            break;
        case kAdd:
            if (const auto amount = INumberInput::Current().AskNumber(u"Custom Transpose Amount:", -120, 120, m_Record.replaceNote))
            {
                m_Record.noteAction = FindReplace::ReplaceRelative;
                m_Record.replaceNote = *amount;
            }
            break;
        default:
            m_Record.noteAction = FindReplace::ReplaceValue;
            m_Record.replaceNote = data;
            break;
        }
    } else if (data == kRange)
    {
        CFindRangeDlg range(this, 1, m_Record.findNoteMin, 120, m_Record.findNoteMax, CFindRangeDlg::Notes);
        if (range.exec() == QDialog::Accepted)
        {
            m_Record.findNoteMin = static_cast<std::uint8_t>(range.m_Minimum);
            m_Record.findNoteMax = static_cast<std::uint8_t>(range.m_Maximum);
        }
    } else if (data == kAny)
    {
        m_Record.findNoteMin = 1;
        m_Record.findNoteMax = 120;
    } else
    {
        m_Record.findNoteMin = m_Record.findNoteMax = static_cast<std::uint8_t>(data);
    }
    // The new note may have switched between ordinary cells and parameter-control events. Both
    // lists follow the mode; the instrument list rebuilds itself only if the mode really changed.
    FillInstruments();
    FillVolumes();
}

// In parameter-control mode the same box and record fields hold a plug-in slot instead of an
// instrument.
void CFindReplaceTab::OnInstrumentChosen()
{
    CheckFor(chkInstr);
    const int data = InstrumentBox().currentData().toInt();
    if (m_Replace)
    {
        if (data == kMinusOne || data == kPlusOne)
        {
            m_Record.instrAction = FindReplace::ReplaceRelative;
            m_Record.replaceInstr = data == kMinusOne ? -1 : 1;
        } else if (data == kAdd)
        {
            if (const auto amount = INumberInput::Current().AskNumber(u"Custom Replacement Amount:", -255, 255, m_Record.replaceInstr))
            {
                m_Record.instrAction = FindReplace::ReplaceRelative;
                m_Record.replaceInstr = *amount;
            }
        } else
        {
            m_Record.instrAction = FindReplace::ReplaceValue;
            m_Record.replaceInstr = data;
        }
    } else if (data == kRange)
    {
        CFindRangeDlg range(this, 1, m_Record.findInstrMin, 255, m_Record.findInstrMax, CFindRangeDlg::Decimal);
        if (range.exec() == QDialog::Accepted)
        {
            m_Record.findInstrMin = static_cast<std::uint8_t>(range.m_Minimum);
            m_Record.findInstrMax = static_cast<std::uint8_t>(range.m_Maximum);
        }
    } else
    {
        m_Record.findInstrMin = m_Record.findInstrMax = static_cast<std::uint8_t>(data);
    }
    // A different plug-in slot has different parameters, and FillVolumes leads to
    // FillPluginParams, which reloads them.
    if (IsPcMode())
        FillVolumes();
}

// The replace page follows its own note if that is a parameter-control event. Otherwise, with the
// note check off, the found cells keep their note, so the note searched for decides.
bool CFindReplaceTab::IsPcMode() const
{
    if (!m_Replace)
        return IsPcNote(m_Record.findNoteMin);
    return IsPcNote(m_Record.replaceNote) || (!m_Checks[chkNote]->isChecked() && IsPcNote(m_Record.findNoteMin));
}

void CFindReplaceTab::FillPluginParams()
{
    // The plug-in of the chosen slot names its parameters; an empty slot offers plain numbers.
    const int slot = m_Replace ? m_Record.replaceInstr : m_Record.findInstrMin;
    QComboBox &box = PluginParamBox();
    // The list is kept while the slot stays the same. On a change of slot the effect checks are
    // cleared, but not on the very first fill, when they still show the stored flags.
    if (box.count() == 0 || slot != m_ParamPlugin)
    {
        if (box.count() > 0)
        {
            m_Checks[chkEffect]->setChecked(false);
            m_Checks[chkParam]->setChecked(false);
        }
        m_ParamPlugin = slot;
        box.clear();
        // Slots count from 1 and the array from 0, so slot 3 is element 2. Slot 0 or a number past
        // the end gives no plug-in.
        IMixPlugin *plugin = slot >= 1 && slot <= int(m_Song.m_MixPlugins.size())
                                 ? m_Song.m_MixPlugins[static_cast<std::size_t>(slot - 1)].instance
                                 : nullptr;
        if (plugin)
            FillPluginParameterComboBox(box, *plugin);
        // Also reached when a loaded plug-in adds no parameters to the box, so there is something
        // to choose either way.
        if (box.count() == 0)
        {
            for (int i = 0; i < 999; i++)
                box.addItem(QString::asprintf("%02u: Parameter %02u", unsigned(i), unsigned(i)), i);
        }
    }
    SelectData(box, m_Replace ? m_Record.replaceParam : m_Record.findParamMin);
}

// The parameter index goes into the same record fields as an effect parameter, and its check is
// the one of the volume command box that this box replaces.
void CFindReplaceTab::OnPluginParamChosen()
{
    CheckFor(chkVolCmd);
    const int index = PluginParamBox().currentData().toInt();
    if (m_Replace)
    {
        m_Record.paramAction = FindReplace::ReplaceValue;
        m_Record.replaceParam = index;
    } else
    {
        m_Record.findParamMin = m_Record.findParamMax = index;
    }
}

// Handles text typed into the number boxes of the replace page. It does nothing while the lists
// are being filled or when the text equals an existing entry.
void CFindReplaceTab::OnAmountTyped(bool volume, const QString &text)
{
    if (m_Filling || !m_Replace || text.isEmpty())
        return;
    QComboBox &box = volume ? VolumeBox() : ParamBox();
    if (box.findText(text) >= 0)
        return;
    // A leading plus or asterisk selects the matching marker entry, and the handler called at the
    // end then asks for the amount. The entry must be selected first, because that handler reads
    // the box's current data.
    if (text.startsWith(QLatin1Char('+')))
        box.setCurrentIndex(box.findData(int(kAdd)));
    else if (text.startsWith(QLatin1Char('*')))
        box.setCurrentIndex(box.findData(int(kMultiply)));
    else
    {
        bool ok = false;
        // The same text means different numbers in the two boxes: 10 is ten as a volume and
        // sixteen as an effect parameter. Text that is not a number leaves the record alone.
        const int value = volume ? text.toInt(&ok) : text.toInt(&ok, 16);
        if (!ok)
            return;
        (volume ? m_Record.volumeAction : m_Record.paramAction) = FindReplace::ReplaceValue;
        (volume ? m_Record.replaceVolume : m_Record.replaceParam) = volume ? value : (value & 0xFF) | ParamHighNibble();
        CheckFor(volume ? chkVolume : chkParam);
        return;
    }
    volume ? OnVolumeChosen() : OnParamChosen();
}

void CFindReplaceTab::OnVolumeChosen()
{
    CheckFor(chkVolume);
    const int data = VolumeBox().currentData().toInt();
    const bool pc = IsPcMode();
    // The prompt accepts up to 100 times the top value in either direction: 6400 for volumes and
    // 99900 for parameter-control values. The engine clamps what comes out of the calculation.
    const int top = pc ? 999 : 64;
    if (m_Replace && (data == kAdd || data == kMultiply))
    {
        const bool add = data == kAdd;
        if (const auto amount = INumberInput::Current().AskNumber(add ? u"Amount to add or subtract:" : u"Multiply by percentage:",
                                                                  -100 * top, 100 * top, m_Record.replaceVolume))
        {
            m_Record.replaceVolume = *amount;
            m_Record.volumeAction = add ? FindReplace::ReplaceRelative : FindReplace::ReplaceMultiply;
            // Only the text of the entry changes and its marker data stays, so later choices are
            // still recognised while the box shows the new amount.
            VolumeBox().setItemText(VolumeBox().currentIndex(), add ? QStringLiteral("+ %1").arg(*amount)
                                                                    : QStringLiteral("* %1%").arg(*amount));
        }
    } else if (!m_Replace && data == kRange)
    {
        CFindRangeDlg range(this, 0, m_Record.findVolMin, pc ? 999 : 64, m_Record.findVolMax, CFindRangeDlg::Decimal);
        if (range.exec() == QDialog::Accepted)
        {
            m_Record.findVolMin = range.m_Minimum;
            m_Record.findVolMax = range.m_Maximum;
        }
    } else if (m_Replace)
    {
        m_Record.volumeAction = FindReplace::ReplaceValue;
        m_Record.replaceVolume = data;
    } else
    {
        m_Record.findVolMin = m_Record.findVolMax = data;
    }
}

// FillParams stores the new command and rebuilds the parameter list, which has 16 entries for a
// sub-command and 256 for other effects.
void CFindReplaceTab::OnEffectChosen()
{
    CheckFor(chkEffect);
    FillParams();
}

void CFindReplaceTab::OnParamChosen()
{
    CheckFor(chkParam);
    const int data = ParamBox().currentData().toInt();
    if (m_Replace && (data == kAdd || data == kMultiply))
    {
        const bool add = data == kAdd;
        if (const auto amount = INumberInput::Current().AskNumber(add ? u"Amount to add or subtract:" : u"Multiply by percentage:",
                                                                  -25600, 25600, m_Record.replaceParam))
        {
            m_Record.replaceParam = *amount;
            m_Record.paramAction = add ? FindReplace::ReplaceRelative : FindReplace::ReplaceMultiply;
            ParamBox().setItemText(ParamBox().currentIndex(), add ? QStringLiteral("+ %1").arg(*amount)
                                                                  : QStringLiteral("* %1%").arg(*amount));
        }
    } else if (!m_Replace && data == kRange)
    {
        // Besides the values the list has one Range entry, so the highest value is the count less
        // two: 17 entries give 15 and 257 give 255.
        const int high = ParamBox().count() - 2;
        CFindRangeDlg range(this, 0, m_Record.findParamMin & 0xFF, high, m_Record.findParamMax & 0xFF, CFindRangeDlg::Hexadecimal);
        if (range.exec() == QDialog::Accepted)
        {
            // The range dialog returns only the part that can be chosen. For a sub-command with
            // paramValue C0, a range of 2 to 5 is stored as C2 to C5.
            m_Record.findParamMin = range.m_Minimum | ParamHighNibble();
            m_Record.findParamMax = range.m_Maximum | ParamHighNibble();
        }
    } else if (m_Replace)
    {
        m_Record.paramAction = FindReplace::ReplaceValue;
        m_Record.replaceParam = data | ParamHighNibble();
    } else
    {
        m_Record.findParamMin = m_Record.findParamMax = data | ParamHighNibble();
    }
}

// Turns the checks into flags. Values are already in the record from the handlers, so only the
// flags and, on the find page, the channel range are written here.
void CFindReplaceTab::OnOK()
{
    std::uint32_t flags = 0;
    if (m_Checks[chkNote]->isChecked())
        flags |= FindReplace::Note;
    if (m_Checks[chkInstr]->isChecked())
        flags |= FindReplace::Instr;
    // Either the two parameter-control flags or the four ordinary ones are set, never a mix: the
    // engine rejects ordinary cells for the former and parameter-control cells for the latter, so
    // a mix could match nothing.
    const bool pc = IsPcMode();
    if (pc)
    {
        if (m_Checks[chkVolCmd]->isChecked())
            flags |= FindReplace::PCParam;
        if (m_Checks[chkVolume]->isChecked())
            flags |= FindReplace::PCValue;
    } else
    {
        if (m_Checks[chkVolCmd]->isChecked())
            flags |= FindReplace::VolCmd;
        if (m_Checks[chkVolume]->isChecked())
            flags |= FindReplace::Volume;
        if (m_Checks[chkEffect]->isChecked())
            flags |= FindReplace::Command;
        if (m_Checks[chkParam]->isChecked())
            flags |= FindReplace::Param;
    }
    if (m_Replace)
    {
        if (m_ReplaceBy->isChecked())
            flags |= FindReplace::Replace;
        if (m_ReplaceAll->isChecked())
            flags |= FindReplace::ReplaceAll;
        m_Record.replaceFlags = flags;
        return;
    }
    if (m_InChannels->isChecked())
        flags |= FindReplace::InChannels;
    if (m_InSong->isChecked())
        flags |= FindReplace::FullSearch;
    else if (m_InSelection->isChecked())
        flags |= FindReplace::InPatSelection;
    m_Record.findFlags = flags;
    // Text that is not a number reads as 0 and ends up as the first channel, and 3 is stored as 2.
    // There is no upper limit here, as the engine cuts the range to the song's channels.
    auto first = static_cast<std::uint16_t>(std::max(m_ChannelMin->text().toInt() - 1, 0));
    auto last = static_cast<std::uint16_t>(std::max(m_ChannelMax->text().toInt() - 1, 0));
    // Channels typed in reverse order, such as 8 to 2, mean the same range as 2 to 8.
    if (last < first)
        std::swap(first, last);
    m_Record.findChnMin = first;
    m_Record.findChnMax = last;
}

// ---- CFindReplaceDlg

CFindReplaceDlg::CFindReplaceDlg(const CSoundFile &song, const FindReplace &record, bool hasSelection,
                                 const PatternCell &sample, QWidget *parent)
    : QDialog(parent), m_Record(record)
{
    setWindowTitle(QStringLiteral("Find/Replace"));
    // An existing selection takes precedence over a stored search of the whole song. This must
    // happen before the tabs are built, since they read the flags in their constructors.
    if (hasSelection)
        m_Record.findFlags = (m_Record.findFlags & ~FindReplace::FullSearch) | FindReplace::InPatSelection;
    const PatternCell none;
    auto *layout = new QVBoxLayout(this);
    m_Tabs = new QTabWidget(this);
    // The find tab is built first because its suggestions from the sample cell go into the shared
    // record, and the replace tab reads the searched note from there to choose its mode. With a
    // selection, or on the replace tab, a default cell is passed instead of the sample.
    m_Find = new CFindReplaceTab(false, song, m_Record, hasSelection ? none : sample, m_Tabs);
    m_ReplaceTab = new CFindReplaceTab(true, song, m_Record, none, m_Tabs);
    m_Tabs->addTab(m_Find, QStringLiteral("Find"));
    m_Tabs->addTab(m_ReplaceTab, QStringLiteral("Replace"));
    layout->addWidget(m_Tabs);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFindReplaceDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CFindReplaceDlg::reject);
}

// Both pages are read whichever tab is showing, so the flags of the record match the checks of
// both once the dialog closes.
void CFindReplaceDlg::accept()
{
    m_Find->OnOK();
    m_ReplaceTab->OnOK();
    QDialog::accept();
}
