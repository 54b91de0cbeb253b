/*
 * Edits one pattern cell in a small window whose lists and sliders write to the song as soon as
 * they change. ShowEditWindow() binds the window to a cell and fills the controls; from then on a
 * control's handler compares its value with the cell and hands a difference to Change(), which
 * saves undo, writes under the audio lock and tells the views. The song can change underneath, so
 * the cell is looked up through Cell() instead of being kept. m_Filling and signal blockers mark
 * changes the code makes itself, so that filling a control is not taken for an edit.
 */
#include "zikdesk/pattern/EditCommand.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/controls/PluginLists.h"
#include "zikdesk/pattern/PatternViewSeams.h"
#include "zikdesk/patternpane/CommandCatalog.h"
#include "zikdesk/patternpane/PatternStatusTexts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

namespace
{
constexpr MODTYPE ItLike = MOD_TYPE_IT | MOD_TYPE_S3M | MOD_TYPE_NATIVE;
constexpr std::uint32_t NumEffects = CommandCatalog::kNumEffects;

// Effects whose parameter is read as two nibbles, so their slider position is not the raw byte.
bool IsSlide(std::uint8_t command)
{
    return command == 6 || command == 7 || command == 11 || command == 22 || command == 24 || command == 29;
}

constexpr std::uint8_t SetPanning = 9, MidiMacro = 31, SmoothMidiMacro = 32;

QString FromLocale(const char *text, std::size_t size)
{
    // The search ends at size as well, since a fixed name field may be full and have no
    // terminating zero.
    const std::string s(text, std::find(text, text + size, '\0'));
    return QString::fromStdU16String(zik::ToWide(zik::LocaleString(s.begin(), s.end())));
}

bool IsWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
} // namespace

// Lays a slide out on one line, low-nibble amounts on the left and high-nibble amounts on the
// right. For ItLike formats 0 to 14 are 0x0F to 0x01, 15 to 28 are 0xFE to 0xF1, 29 is zero, 30 to
// 44 are 0x1F to 0xFF and 45 to 59 are 0x10 to 0xF0. So 0x03 stands at 12, 0xF3 at 26, 0x3F at 32
// and 0x30 at 47. Other formats have no 0xF forms and use 0 to 30 with zero at 15.
int NoteProperties::SliderPosition(MODTYPE type, std::uint8_t command, std::uint8_t param)
{
    const int hi = param >> 4, lo = param & 0xF;
    if (IsSlide(command))
    {
        if (type & ItLike)
        {
            if (param == 0)
                return 29;
            // Has to come before the next test: 0xFF matches both and belongs at 44, while 29 - lo
            // would give 14, the place of 0x01.
            if (hi != 0 && lo == 0xF)
                return 29 + hi;
            if (hi == 0xF && lo != 0)
                return 29 - lo;
            // With both nibbles set, the low one wins: 0x25 shares position 10 with 0x05 and comes
            // back from the slider as 0x05.
            if (lo != 0)
                return 15 - lo;
            return 44 + hi;
        }
        return lo != 0 ? 15 - lo : 15 + hi;
    }
    // Values up to 0x80 stand for themselves, 0xA4 gets the extra place 129 behind them, and the
    // rest fall on 128.
    if (command == SetPanning && type == MOD_TYPE_S3M)
        return param <= 0x80 ? param : param == 0xA4 ? 129 : 128;
    return param;
}

// The inverse of SliderPosition(), with the same borders: 12 gives 0x03, 26 gives 0xF3, 32 gives
// 0x3F and 47 gives 0x30. If a border moves in one function it has to move in the other, or the
// slider would stand for a different value than the one it writes.
std::uint8_t NoteProperties::ParameterFromSlider(MODTYPE type, std::uint8_t command, int p)
{
    if (IsSlide(command))
    {
        if (type & ItLike)
        {
            if (p <= 14)
                return static_cast<std::uint8_t>(15 - p);
            if (p <= 28)
                return static_cast<std::uint8_t>(0xF0 | (29 - p));
            if (p == 29)
                return 0;
            if (p <= 44)
                return static_cast<std::uint8_t>((p - 29) * 16 + 15);
            return static_cast<std::uint8_t>((p - 44) * 16);
        }
        // Here 14 gives 0x01, 15 gives 0 and 30 gives 0xF0.
        return static_cast<std::uint8_t>(p <= 14 ? 15 - p : (p - 15) * 16);
    }
    if (command == SetPanning && type == MOD_TYPE_S3M && p == 129)
        return 0xA4;
    return static_cast<std::uint8_t>(p);
}

// Wayland lets no client choose the place of an ordinary top-level window, whereas a popup is
// placed relative to its parent; elsewhere a tool window can be moved where ShowEditWindow() wants
// it.
CEditCommand::CEditCommand(QWidget *owner) : QWidget(owner, IsWayland() ? Qt::Popup : Qt::Tool)
{
    setWindowTitle(QStringLiteral("Note Properties"));
    auto *grid = new QGridLayout(this);
    m_Notes = new QComboBox(this);
    m_Instruments = new QComboBox(this);
    m_VolumeCommands = new QComboBox(this);
    m_Effects = new QComboBox(this);
    m_Parameters = new QComboBox(this);
    m_VolumeSlider = new QSlider(Qt::Horizontal, this);
    m_EffectSlider = new QSlider(Qt::Horizontal, this);
    m_VolumeText = new QLabel(QStringLiteral("Value:"), this);
    m_EffectText = new QLabel(QStringLiteral("Value:"), this);
    grid->addWidget(new QLabel(QStringLiteral("Note:"), this), 0, 0);
    grid->addWidget(m_Notes, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Instrument:"), this), 0, 2);
    grid->addWidget(m_Instruments, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Volume Command:"), this), 1, 0);
    grid->addWidget(m_VolumeCommands, 1, 1, 1, 3);
    grid->addWidget(m_VolumeText, 2, 0, 1, 2);
    grid->addWidget(m_VolumeSlider, 2, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Effect Type:"), this), 3, 0);
    grid->addWidget(m_Effects, 3, 1, 1, 3);
    // Shares its grid cell with m_Effects; FillEffects() and FillParameters() make one of the two
    // visible, depending on whether the cell holds a PC note.
    grid->addWidget(m_Parameters, 3, 1, 1, 3);
    grid->addWidget(m_EffectText, 4, 0, 1, 2);
    grid->addWidget(m_EffectSlider, 4, 2, 1, 2);
    m_Parameters->hide();

    const auto activated = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(m_Notes, activated, this, [this] { OnNoteChanged(); });
    connect(m_Instruments, activated, this, [this] { OnNoteChanged(); });
    connect(m_VolumeCommands, activated, this, [this] { OnVolumeChanged(); });
    connect(m_VolumeSlider, &QSlider::valueChanged, this, [this] { OnVolumeChanged(); });
    connect(m_Effects, activated, this, [this] { OnCommandChanged(); });
    connect(m_Parameters, activated, this, [this] { OnParameterChanged(); });
    // The slider reports while it is being dragged, so the cell follows the movement; m_UndoSaved
    // keeps such a run of edits from saving a step for each position.
    connect(m_EffectSlider, &QSlider::valueChanged, this, [this] { UpdateEffectValue(true); });
}

// Finds the cell from pattern, row and channel on each call and hides the window when one of them
// no longer exists. The pointer leads into the pattern's own data, so it must not be held across
// anything that may replace that data. Callers take null as the end of the edit.
PatternCell *CEditCommand::Cell()
{
    if (!m_Document)
        return nullptr;
    CSoundFile &song = m_Document->GetSoundFile();
    if (song.m_Patterns.IsValidPat(m_Pattern) && m_Row < song.m_Patterns[m_Pattern].GetNumRows() &&
        m_Channel < song.GetNumChannels() && m_Channel < song.m_Patterns[m_Pattern].GetNumChannels())
        return &song.m_Patterns[m_Pattern].GetCell(m_Row, m_Channel);
    hide();
    return nullptr;
}

// Uses the side effect of Cell(): a window whose cell is gone hides itself.
void CEditCommand::CheckCell()
{
    if (isVisible())
        Cell();
}

bool CEditCommand::ShowEditWindow(IPatternDocument *document, std::uint16_t pattern, PatternCursor cursor,
                                  QRect viewRect)
{
    m_Document = document;
    m_Pattern = pattern;
    m_Row = cursor.GetRow();
    m_Channel = static_cast<std::uint16_t>(cursor.GetChannel());
    const PatternCell *cell = Cell();
    if (!cell)
        return false;
    // The first edit after each opening saves an undo step, and later edits in the same session
    // add none.
    m_UndoSaved = false;
    FillAll();
    // A PC note keeps its parameter number in the volume column and its value in the effect
    // columns, so the focus goes to the controls for those.
    const bool pc = cell->IsPcNote();
    switch (cursor.GetColumn())
    {
    case PatternCursor::NoteColumn:
        m_Notes->setFocus();
        break;
    case PatternCursor::InstrColumn:
        m_Instruments->setFocus();
        break;
    case PatternCursor::VolumeColumn:
        (pc ? m_Parameters : m_VolumeCommands)->setFocus();
        break;
    case PatternCursor::EffectColumn:
        (pc ? static_cast<QWidget *>(m_EffectSlider) : m_Effects)->setFocus();
        break;
    default:
        m_EffectSlider->setFocus();
        break;
    }
    setWindowTitle(QStringLiteral("Note Properties - Row %1, Channel %2").arg(m_Row).arg(m_Channel + 1));
    // The size must be settled before the window is centred with width() and height(). viewRect
    // has to be in screen coordinates, because that is what move() takes for a window.
    adjustSize();
    move(viewRect.center() - QPoint(width() / 2, height() / 2));
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    show();
    raise();
    activateWindow();
    return true;
}

void CEditCommand::FillAll()
{
    const PatternCell *cell = Cell();
    if (!cell)
        return;
    // A copy, because FillVolume() may lower the volume in the cell itself while the other
    // controls are still to be filled.
    const PatternCell copy = *cell;
    FillNotes(copy);
    FillVolume(copy);
    FillEffects(copy);
    FillParameters(copy);
}

void CEditCommand::FillNotes(const PatternCell &cell)
{
    const CSoundFile &song = m_Document->GetSoundFile();
    const FormatSpecification &spec = song.GetModSpecifications();
    m_Filling = true;
    const QSignalBlocker b1(m_Notes), b2(m_Instruments);
    // The note list depends on the format and is rebuilt when the song's type differs from the one
    // it was built for; the instrument list below is rebuilt on each call.
    if (song.GetType() != m_NoteListType)
    {
        m_Notes->clear();
        m_Notes->addItem(QStringLiteral("No Note"), 0);
        for (int note = spec.noteMin; note <= spec.noteMax; ++note)
            m_Notes->addItem(QString::fromStdU16String(CSoundFile::FormatNoteName(static_cast<std::uint8_t>(note))),
                             note);
        const struct
        {
            bool has;
            std::uint8_t note;
            const char *text;
        } specials[] = {
            {spec.hasNoteOff, Notes::KeyOff, "==="},
            {spec.hasNoteCut, Notes::NoteCut, "^^^"},
            {spec.hasNoteFade, Notes::Fade, "~~~"},
            {song.GetType() == MOD_TYPE_NATIVE, Notes::PC, "PC"},
            {song.GetType() == MOD_TYPE_NATIVE, Notes::PCSmooth, "PCs"},
        };
        for (const auto &special : specials)
            if (special.has)
                m_Notes->addItem(QString::fromLatin1(special.text), special.note);
        m_NoteListType = song.GetType();
    }
    // Item 0 is "No Note" and the playable notes follow from noteMin: with noteMin 12, note 60 is
    // item 49. Special notes do not fit this formula and are found by their data, searching from
    // the end, where they were added.
    int index = 0;
    if (cell.IsNote())
        index = cell.note - spec.noteMin + 1;
    else if (cell.note != 0)
        for (int i = m_Notes->count() - 1; i >= 0; --i)
            if (m_Notes->itemData(i).toInt() == cell.note)
            {
                index = i;
                break;
            }
    m_Notes->setCurrentIndex(std::clamp(index, 0, m_Notes->count() - 1));

    m_Instruments->clear();
    // In a PC note the instrument field names a plugin slot, so the same list offers plugins
    // instead.
    if (cell.IsPcNote())
    {
        m_Instruments->addItem(QStringLiteral("No Effect"), 0);
        FillPluginSlotComboBox(*m_Instruments, song, false);
    }
    else
    {
        m_Instruments->addItem(QStringLiteral("No Instrument"), 0);
        // A song without instruments is played by sample number, so the samples are listed then.
        const std::uint32_t count = song.GetNumInstruments() ? song.GetNumInstruments() : song.GetNumSamples();
        for (std::uint32_t n = 1; n <= count; ++n)
        {
            QString name;
            if (song.GetNumInstruments())
            {
                // An empty slot is still listed by its number, so item n stays number n and the
                // cell's field can serve as the index below.
                if (const Instrument *ins = n < song.m_Instruments.size() ? song.m_Instruments[n] : nullptr)
                    name = FromLocale(ins->m_Name, sizeof(ins->m_Name));
            }
            else
            {
                const std::string s = song.GetSampleName(static_cast<SAMPLEINDEX>(n));
                name = FromLocale(s.c_str(), s.size());
            }
            m_Instruments->addItem(QString::number(n) + QStringLiteral(": ") + name, n);
        }
    }
    m_Instruments->setCurrentIndex(std::min<int>(cell.instr, m_Instruments->count() - 1));
    m_Filling = false;
}

void CEditCommand::FillVolume(const PatternCell &cell)
{
    const CSoundFile &song = m_Document->GetSoundFile();
    m_Filling = true;
    {
        const QSignalBlocker blocker(m_VolumeCommands);
        m_VolumeCommands->clear();
        // These cells have no volume command to edit: a PC note uses that column for its parameter
        // number.
        const bool none = song.GetType() == MOD_TYPE_MOD || cell.IsPcNote();
        m_VolumeCommands->setEnabled(!none);
        m_VolumeSlider->setEnabled(!none);
        if (!none)
        {
            const CommandCatalog catalog(song);
            const FormatSpecification &spec = song.GetModSpecifications();
            m_VolumeCommands->addItem(QStringLiteral(" None"), -1);
            for (std::uint32_t i = 0; i < CommandCatalog::kNumVolumeCommands; ++i)
            {
                const zik::ustring name = catalog.VolumeName(static_cast<std::uint8_t>(i + 1));
                // Commands without a name in this format are left out, so list positions and
                // command numbers drift apart. The item data, command number minus 1, identifies
                // an entry instead.
                if (name.empty())
                    continue;
                const char letter = spec.GetVolumeEffectLetter(static_cast<VolumeCommand>(i + 1));
                m_VolumeCommands->addItem(
                    QStringLiteral("%1: %2").arg(QChar(letter)).arg(QString::fromStdU16String(name)),
                    static_cast<int>(i));
            }
            // No command is 0, so the subtraction gives -1, which is the data of " None".
            const int found = m_VolumeCommands->findData(static_cast<int>(cell.volcmd) - 1);
            m_VolumeCommands->setCurrentIndex(found >= 0 ? found : 0);
        }
    }
    m_Filling = false;
    // Called after the flag is cleared, as SetUpVolumeSlider() sets and clears m_Filling on its
    // own.
    SetUpVolumeSlider();
}

// Fits the slider's range, position and text to the command now in the cell. It has to run after
// each change of the command, because the range depends on it.
void CEditCommand::SetUpVolumeSlider()
{
    PatternCell *cell = Cell();
    if (!cell)
        return;
    const CSoundFile &song = m_Document->GetSoundFile();
    const CommandCatalog catalog(song);
    const auto command = static_cast<std::uint8_t>(cell->volcmd);
    m_Filling = true;
    const QSignalBlocker blocker(m_VolumeSlider);
    if (command != 0 && !cell->IsPcNote() && !catalog.VolumeName(command).empty())
    {
        const bool full = cell->volcmd == VolumeCommand::Volume || cell->volcmd == VolumeCommand::Panning;
        // Volume and panning go to 64, other commands to 15 in XM and to 9 elsewhere: a stored 12
        // stays 12 in XM but becomes 9 in another format.
        const int maximum = full ? 64 : song.GetType() == MOD_TYPE_XM ? 15 : 9;
        m_VolumeSlider->setEnabled(true);
        m_VolumeSlider->setRange(0, maximum);
        if (cell->vol > maximum)
        {
            // A value the format cannot hold for this command is brought into range where it stands.
            AudioCriticalSection lock;
            cell->vol = static_cast<std::uint8_t>(maximum);
        }
        m_VolumeSlider->setValue(cell->vol);
    }
    else
    {
        m_VolumeSlider->setRange(0, 0);
        m_VolumeSlider->setValue(0);
        m_VolumeSlider->setEnabled(false);
    }
    zik::ustring text;
    catalog.DescribeVolume(*cell, text);
    m_VolumeText->setText(QString::fromStdU16String(text));
    m_Filling = false;
}

void CEditCommand::FillEffects(const PatternCell &cell)
{
    m_Effects->setVisible(!cell.IsPcNote());
    if (cell.IsPcNote())
        return;
    const CSoundFile &song = m_Document->GetSoundFile();
    // The text beside the slider describes parameter * multiplier + addend, so both are fetched
    // before SetUpEffectSlider() has it written.
    const EffectiveParameter extension = EffectiveParameterValue(song, cell.command, m_Pattern, m_Row, m_Channel);
    m_ExtensionAddend = extension.addend;
    m_ExtensionMultiplier = extension.multiplier;
    const CommandCatalog catalog(song);
    m_Filling = true;
    {
        const QSignalBlocker blocker(m_Effects);
        m_Effects->clear();
        m_Effects->addItem(QStringLiteral(" None"), -1);
        for (std::uint32_t i = 0; i < NumEffects; ++i)
        {
            zik::ustring text;
            std::uint32_t minimum = 0, maximum = 0;
            if (catalog.EffectEntry(i, &text, true, minimum, maximum) && !text.empty())
                m_Effects->addItem(QString::fromStdU16String(text), static_cast<int>(i));
        }
        // Sorted by text, " None" first through its leading blank.
        m_Effects->model()->sort(0);
        // Entries of one command can differ in the high nibble of the parameter, so the lookup
        // needs both values. Sorting has moved the items, hence findData() with the catalog index
        // and not a list position.
        const std::uint32_t entry = catalog.FindEffect(static_cast<std::uint8_t>(cell.command), cell.param);
        const int found = cell.command == EffectCommand::None ? m_Effects->findData(-1)
                                                              : m_Effects->findData(static_cast<int>(entry));
        m_Effects->setCurrentIndex(found >= 0 ? found : 0);
    }
    m_Filling = false;
    // Passing false means that showing a cell does not write the slider's value into it.
    SetUpEffectSlider(false);
}

void CEditCommand::FillParameters(const PatternCell &cell)
{
    m_Parameters->setVisible(cell.IsPcNote());
    if (!cell.IsPcNote())
        return;
    CSoundFile &song = m_Document->GetSoundFile();
    m_Filling = true;
    {
        const QSignalBlocker blocker(m_Parameters);
        m_Parameters->clear();
        // Slots count from 1, so 0 means no plugin. If none is loaded in the slot, the list stays
        // empty.
        if (cell.instr >= 1 && cell.instr <= kMaxMixPlugins && song.m_MixPlugins[cell.instr - 1].instance)
            FillPluginParameterComboBox(*m_Parameters, *song.m_MixPlugins[cell.instr - 1].instance);
        const int wanted = cell.GetValueVolCol();
        // A number past the end leaves nothing selected, and OnParameterChanged() ignores an index
        // of -1, so the number in the cell is kept.
        m_Parameters->setCurrentIndex(wanted < m_Parameters->count() ? wanted : -1);
    }
    m_Filling = false;
    SetUpEffectSlider(false);
}

// Sets range and position from the catalog's entry for the command. The position may be forced
// into the range on the way; `apply` decides whether the resulting value is then written to the
// cell, as after a new command, or just described, as when filling.
void CEditCommand::SetUpEffectSlider(bool apply)
{
    const PatternCell *cell = Cell();
    if (!cell)
        return;
    m_Filling = true;
    {
        const QSignalBlocker blocker(m_EffectSlider);
        if (cell->IsPcNote())
        {
            m_EffectSlider->setRange(0, 999);
            m_EffectSlider->setPageStep(1);
            m_EffectSlider->setValue(cell->GetValueEffectCol());
            m_EffectSlider->setEnabled(true);
        }
        else
        {
            const CSoundFile &song = m_Document->GetSoundFile();
            const CommandCatalog catalog(song);
            const auto command = static_cast<std::uint8_t>(cell->command);
            const std::uint32_t e = catalog.FindEffect(command, cell->param);
            std::uint32_t minimum = 0, maximum = 0;
            const bool hasEntry = e < NumEffects && catalog.EffectEntry(e, nullptr, false, minimum, maximum);
            int p = 0;
            if (e < NumEffects)
            {
                const CommandCatalog::EffectInfo &info = CommandCatalog::Effect(e);
                std::uint8_t param = cell->param;
                // The entry owns the high nibble and the slider covers the low one: with
                // paramValue 0xD0 the values run from 0xD0 to 0xDF.
                if (info.paramMask == 0xF0)
                    param = static_cast<std::uint8_t>(info.paramValue | (param & 0xF));
                p = NoteProperties::SliderPosition(song.GetType(), command, param);
            }
            // A position above the range keeps its low nibble and takes the rest from the minimum:
            // in a range of 0 to 15, 140 becomes 12.
            if (p > static_cast<int>(maximum))
                p = (p & 0xF) | static_cast<int>(minimum);
            // std::clamp has no defined result if the lower bound is above the upper one.
            if (minimum <= maximum)
                p = std::clamp(p, static_cast<int>(minimum), static_cast<int>(maximum));
            // A range of a single value leaves nothing to choose, so the slider is disabled like
            // one without an entry.
            if (hasEntry && maximum > minimum)
            {
                m_EffectSlider->setRange(static_cast<int>(minimum), static_cast<int>(maximum));
                m_EffectSlider->setPageStep(1);
                m_EffectSlider->setValue(p);
                m_EffectSlider->setEnabled(true);
            }
            else
            {
                m_EffectSlider->setRange(0, 0);
                m_EffectSlider->setValue(0);
                m_EffectSlider->setEnabled(false);
            }
        }
    }
    // Must be cleared before the call below, which returns at once while the flag is set.
    m_Filling = false;
    UpdateEffectValue(apply);
}

// Turns the slider position back into a parameter, describes it and, with `apply`, writes it. The
// comparisons with the cell keep an unchanged value from saving undo and marking the document as
// modified.
void CEditCommand::UpdateEffectValue(bool apply)
{
    if (m_Filling)
        return;
    const PatternCell *cell = Cell();
    if (!cell)
        return;
    const int p = m_EffectSlider->value();
    if (cell->IsPcNote())
    {
        m_EffectText->setText(QStringLiteral("Value: %1").arg(p));
        if (apply && p != cell->GetValueEffectCol())
            Change("Effect Entry", [p](PatternCell &c) { c.SetValueEffectCol(static_cast<std::uint16_t>(p)); });
        return;
    }
    const CSoundFile &song = m_Document->GetSoundFile();
    const CommandCatalog catalog(song);
    const auto command = static_cast<std::uint8_t>(cell->command);
    const std::uint32_t e = catalog.FindEffect(command, cell->param);
    std::uint8_t c = 0;
    if (e < NumEffects)
    {
        const CommandCatalog::EffectInfo &info = CommandCatalog::Effect(e);
        c = NoteProperties::ParameterFromSlider(song.GetType(), command, p);
        // Restores the high nibble that belongs to the entry, so that moving the slider cannot
        // turn the effect into another one of the same command.
        if (info.paramMask == 0xF0)
            c = static_cast<std::uint8_t>(info.paramValue | (c & 0xF));
    }
    zik::ustring text;
    // With multiplier 1 and addend 256, a parameter of 5 is described as 261.
    catalog.DescribeEffect(text, e, c * m_ExtensionMultiplier + m_ExtensionAddend, m_Channel);
    m_EffectText->setText(QString::fromStdU16String(text));
    // Without a command the slider stands for nothing: the parameter byte stays as it is.
    if (apply && cell->command != EffectCommand::None && c != cell->param)
        Change("Effect Entry", [c](PatternCell &cell) { cell.param = c; });
}

// Carries the handlers' edits into the cell. The undo step comes first so that it holds the old
// content, and it bears the description of the first edit of the session. A result of false means
// the cell is gone; nothing was written and the caller has to stop.
bool CEditCommand::Change(const char *description, const std::function<void(PatternCell &)> &write)
{
    if (!Cell())
        return false;
    if (!m_UndoSaved)
    {
        // A step that cannot be saved does not stop the edit.
        m_Document->PrepareUndo(m_Pattern, m_Channel, m_Row, 1, 1, description, false);
        m_UndoSaved = true;
    }
    m_Document->SetModified();
    // Saving the step may have replaced the pattern's data: look the cell up again.
    PatternCell *cell = Cell();
    if (!cell)
        return false;
    {
        // Code that takes the same lock cannot see a half-written cell, such as a new note with
        // the old instrument. The lock is released before the views are told.
        AudioCriticalSection lock;
        write(*cell);
    }
    // The hint carries the row above its low ten bits: row 5 gives 5120 + 160 = 5280.
    m_Document->UpdateAllViews(nullptr, (m_Row << 10) | 0xA0);
    return true;
}

void CEditCommand::OnNoteChanged()
{
    if (m_Filling)
        return;
    const PatternCell *cell = Cell();
    if (!cell)
        return;
    // Kept as a copy, since Change() overwrites the cell and the old values are compared with the
    // new ones afterwards.
    const PatternCell before = *cell;
    // Serves both lists, so both fields are read whichever one changed; a list without a selection
    // leaves its field as it was.
    const std::uint8_t note =
        m_Notes->currentIndex() >= 0 ? static_cast<std::uint8_t>(m_Notes->currentData().toInt() & 0xFF) : before.note;
    const std::uint8_t instr = m_Instruments->currentIndex() >= 0
                                   ? static_cast<std::uint8_t>(m_Instruments->currentData().toInt())
                                   : before.instr;
    if (note == before.note && instr == before.instr)
        return;
    if (!Change("Note Entry",
                [note, instr](PatternCell &c)
                {
                    c.note = note;
                    c.instr = instr;
                }))
        return;
    // Change() has called into the document and its views, so the earlier pointer is not used
    // again.
    const PatternCell *after = Cell();
    if (!after)
        return;
    const CSoundFile &song = m_Document->GetSoundFile();
    const PatternCell now = *after;
    // Between a PC note and any other content the instrument, volume and effect fields change
    // their meaning, so each control has to be filled anew.
    if (now.IsPcNote() != before.IsPcNote())
    {
        FillAll();
    }
    else if (now.IsPcNote())
    {
        // Another plugin may be chosen now, and the parameter list belongs to the plugin.
        FillParameters(now);
    }
    else if (instr != before.instr && song.GetNumInstruments())
    {
        const Instrument *a = before.instr < song.m_Instruments.size() ? song.m_Instruments[before.instr] : nullptr;
        const Instrument *b = instr < song.m_Instruments.size() ? song.m_Instruments[instr] : nullptr;
        if (a && b && a->m_Tuning != b->m_Tuning)
            FillNotes(now);
    }
}

void CEditCommand::OnVolumeChanged()
{
    if (m_Filling)
        return;
    const PatternCell *cell = Cell();
    if (!cell)
        return;
    auto command = cell->volcmd;
    // The data is the command number minus 1, and " None" has -1. An empty list, as with a PC
    // note, has no index and leaves the command alone.
    if (m_VolumeCommands->currentIndex() >= 0)
    {
        const int data = m_VolumeCommands->currentData().toInt();
        command = data >= 0 && data < static_cast<int>(CommandCatalog::kNumVolumeCommands)
                      ? static_cast<VolumeCommand>(data + 1)
                      : VolumeCommand::None;
    }
    const auto value = static_cast<std::uint8_t>(m_VolumeSlider->value());
    if (command == cell->volcmd && value == cell->vol)
        return;
    const bool sameCommand = command == cell->volcmd;
    if (!Change("Volume Entry",
                [command, value](PatternCell &c)
                {
                    c.volcmd = command;
                    c.vol = value;
                }))
        return;
    // With the same command the range still fits and just the text is renewed. A new command may
    // have a smaller range: 64 carried over from volume is first written as it is, then lowered to
    // 9 or 15 by SetUpVolumeSlider().
    if (sameCommand)
    {
        const PatternCell *now = Cell();
        zik::ustring text;
        if (now && CommandCatalog(m_Document->GetSoundFile()).DescribeVolume(*now, text))
            m_VolumeText->setText(QString::fromStdU16String(text));
    }
    else
    {
        SetUpVolumeSlider();
    }
}

void CEditCommand::OnCommandChanged()
{
    if (m_Filling || m_Effects->currentIndex() < 0)
        return;
    const PatternCell *cell = Cell();
    if (!cell)
        return;
    const int data = m_Effects->currentData().toInt();
    auto command = EffectCommand::None;
    std::uint8_t param = cell->param;
    if (data >= 0 && data < static_cast<int>(NumEffects))
    {
        const CommandCatalog::EffectInfo &info = CommandCatalog::Effect(static_cast<std::uint32_t>(data));
        command = static_cast<EffectCommand>(info.command);
        // Moves the old parameter into the entry's sixteen values: with paramValue 0xD0, 0x05
        // becomes 0xD0, 0xD3 stays and 0xF2 becomes 0xDF.
        if (info.paramMask == 0xF0)
            param = static_cast<std::uint8_t>(std::clamp<int>(param, info.paramValue, info.paramValue + 15));
        // The macro commands are held to 0x7F whatever their entry says; for the others a
        // paramLimit of 0 means no limit.
        if (info.command == MidiMacro || info.command == SmoothMidiMacro)
            param = std::min<std::uint8_t>(param, 0x7F);
        else if (info.paramLimit != 0)
            param = std::min(param, info.paramLimit);
    }
    const auto raw = static_cast<std::uint8_t>(command);
    // For these commands the addend and multiplier are read again, because the text written at the
    // end of this method is computed with them.
    if (raw == 10 || raw == 12 || raw == 14 || raw == 17 || raw == 34)
    {
        const EffectiveParameter extension =
            EffectiveParameterValue(m_Document->GetSoundFile(), command, m_Pattern, m_Row, m_Channel);
        m_ExtensionAddend = extension.addend;
        m_ExtensionMultiplier = extension.multiplier;
    }
    if (command == cell->command && param == cell->param)
        return;
    if (!Change("Effect Entry",
                [command, param](PatternCell &c)
                {
                    c.command = command;
                    // Choosing " None" keeps the parameter byte, so a command picked afterwards
                    // starts from the old value.
                    if (command != EffectCommand::None)
                        c.param = param;
                }))
        return;
    // Passing true stores what the slider can show: a slide that inherited 0x25 sits at position
    // 10 and is written as 0x05, if the range reaches that far. This second write falls under the
    // undo step already saved.
    SetUpEffectSlider(true);
}

void CEditCommand::OnParameterChanged()
{
    if (m_Filling || m_Parameters->currentIndex() < 0)
        return;
    const PatternCell *cell = Cell();
    if (!cell)
        return;
    // The parameter number is stored in the volume column of a PC note; the slider's value in the
    // effect columns is not touched.
    const auto index = static_cast<std::uint16_t>(m_Parameters->currentData().toInt());
    if (index == cell->GetValueVolCol())
        return;
    Change("Effect Entry", [index](PatternCell &c) { c.SetValueVolCol(index); });
}

// Hides the window once it loses the focus. m_IsActive, if set, answers in place of
// isActiveWindow().
void CEditCommand::OnActivationChanged()
{
    const bool active = m_IsActive ? m_IsActive() : isActiveWindow();
    if (!active && isVisible())
        hide();
}

bool CEditCommand::event(QEvent *event)
{
    // The base class still gets the event afterwards, so Qt's own handling of the deactivation
    // goes on.
    if (event->type() == QEvent::WindowDeactivate)
        OnActivationChanged();
    return QWidget::event(event);
}

void CEditCommand::keyPressEvent(QKeyEvent *event)
{
    // These keys all just close the window. Edits are already in the song by then, so Escape does
    // not take them back; that is left to undo.
    switch (event->key())
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Menu:
        hide();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
