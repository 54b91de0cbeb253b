// The instrument pane's group "Plugin / MIDI": the instrument's mix plug-in (with its editor), MIDI channel,
// program, bank and pitch wheel depth, and how volume commands reach the plug-in; and the tuning list's
// selection. The edits themselves are the model's (InstrumentPaneModelPlugin.cpp).

#include "zikdesk/instrument/CtrlInstruments.h"

#include "common/Charset.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Tuning.h"
#include "soundlib/model/TuningCollection.h"
#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/controls/PluginLists.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/PluginChoice.h"
#include "zikdesk/keys/InputHandler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

namespace Id = InstrumentPaneId;

namespace
{

// Edits and the spin controls beside them have separate ids; BuildPluginControls ties each pair
// together.
constexpr std::uint32_t kEditorButton = 2110, kPitchWheelDepth = 2439, kVolumeHandling = 2308,
                        kVelocities = 2307;
constexpr std::uint32_t kProgramSpin = 1860, kBankSpin = 1861, kDepthSpin = 1852;
constexpr std::uint32_t kLoopTempo = 2279, kLockTempo = 2278;

// The plug-in list, which tells when its list drops down: only a slot picked from the open list asks for a
// plug-in, so that stepping through the list with the keys opens no dialog on the way.
class PluginListCombo final : public QComboBox
{
public:
    // The list keeps a reference to the pane's flag, so the flag must live as long as the list.
    PluginListCombo(QWidget *parent, bool &opened) : QComboBox(parent), m_Opened(opened) {}
    void showPopup() override
    {
        // Set before the popup opens, so that a choice made while it is up already finds the flag.
        m_Opened = true;
        QComboBox::showPopup();
    }

private:
    bool &m_Opened;
};

// Shift counts as held if either the input handler's mask or Qt reports it; without a handler Qt
// alone decides.
bool ShiftDown()
{
    if (InputHandler *input = InputHandler::Instance(); input && (input->GetModifierMask() & 0x21))
        return true;
    return (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
}

// In program and bank 0 means not set. The dashes read back as 0 through toInt, so the text
// survives a round trip.
QString NumberOrNone(int value)
{
    return value == 0 ? QStringLiteral("---") : QString::number(value);
}

// A tempo x 10000 as the lock field shows it: whole beats per minute, or up to four decimals.
QString TempoText(std::uint32_t tempo)
{
    // 1250000 gives "125.0000" and then "125"; 1255000 gives "125.5". The fixed four decimals
    // guarantee a point, so the pattern cannot eat the zeros of a whole number such as 100.
    return QString::number(tempo / 10000.0, 'f', 4).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// The field's tempo x 10000, truncated; 0 for text that is no number.
std::uint32_t TypedTempo(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !(value > 0.0) || value > 400000.0)
        return 0;
    return static_cast<std::uint32_t>(value * 10000.0);
}

} // namespace

void CCtrlInstruments::BuildPluginControls(QWidget &parent, QBoxLayout &layout)
{
    auto *group = new QGroupBox(QStringLiteral("Plugin / &MIDI"), &parent);
    auto *grid = new QGridLayout(group);
    auto *plugins = new PluginListCombo(group, m_PluginListOpened);
    SetControlId(*plugins, Id::Plugin);
    // This list is not made by AddCombo, so its id, its entry in the map and its signal are set up
    // by hand. Without the entry Combo(Id::Plugin) would not find it.
    m_Combos[Id::Plugin] = plugins;
    // Qt sends activated for choices of the user, not for setCurrentIndex, so filling the list
    // does not come through here. It is also sent when the same row is picked again, which lets an
    // empty slot that is already selected ask for a plug-in.
    connect(plugins, &QComboBox::activated, this, [this](int) { OnPluginSelected(); });
    grid->addWidget(plugins, 0, 0, 1, 4);
    m_PluginEditor = new QPushButton(QStringLiteral("Editor"), group);
    // In a dialog Qt would otherwise let Enter in a field press this button.
    m_PluginEditor->setAutoDefault(false);
    SetControlId(*m_PluginEditor, kEditorButton);
    connect(m_PluginEditor, &QPushButton::clicked, this, [this] { OnPluginEditor(); });
    grid->addWidget(m_PluginEditor, 0, 4);

    grid->addWidget(new QLabel(QStringLiteral("MIDI Channel"), group), 1, 0);
    grid->addWidget(AddCombo(Id::MidiChannel, group), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("MIDI Program"), group), 1, 2);
    grid->addWidget(AddEdit(Id::MidiProgram, group), 1, 3);
    grid->addWidget(AddSpin(kProgramSpin, Id::MidiProgram, group), 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("MIDI Bank"), group), 2, 2);
    grid->addWidget(AddEdit(Id::MidiBank, group), 2, 3);
    grid->addWidget(AddSpin(kBankSpin, Id::MidiBank, group), 2, 4);
    grid->addWidget(new QLabel(QStringLiteral("P. &Bend Range"), group), 2, 0);
    auto *depthRow = new QHBoxLayout;
    depthRow->addWidget(AddEdit(kPitchWheelDepth, group));
    depthRow->addWidget(AddSpin(kDepthSpin, kPitchWheelDepth, group));
    grid->addLayout(depthRow, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Volume Command &Handling"), group), 3, 0, 1, 2);
    // The row order is the stored value of the volume handling: the row number goes straight to
    // the model, and row 2 is tested as "None".
    QComboBox *handling = AddCombo(kVolumeHandling, group);
    for (const char *item : {"MIDI volume", "Dry/Wet ratio", "None"})
        handling->addItem(QString::fromLatin1(item));
    grid->addWidget(handling, 3, 2, 1, 3);
    grid->addWidget(AddCheck(kVelocities, QStringLiteral("Volume commands with note are Velocities"), group), 4, 0,
                    1, 5);
    grid->addWidget(AddCheck(kLoopTempo, QStringLiteral("&Loop Tempo:"), group), 5, 0, 1, 2);
    QLineEdit *tempo = AddEdit(kLockTempo, group);
    tempo->setMaxLength(9);
    // Digits and one point, with no sign or exponent. An empty field or a lone point still passes,
    // and TypedTempo turns it into 0.
    tempo->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), tempo));
    grid->addWidget(tempo, 5, 2, 1, 3);
    // 0 stands for no value, so the 128 MIDI programs and 16384 banks are numbered from 1.
    Spin(kProgramSpin).SetRange(0, 128);
    Spin(kBankSpin).SetRange(0, 16384);
    layout.addWidget(group);
}

// Fits the group to the song format. Rebuilding the channel list loses its selection, so
// FillPluginControls has to run afterwards to show the instrument's channel again.
void CCtrlInstruments::ApplyPluginLayout()
{
    const InstrumentPaneLayout layout = m_Model.Layout();
    QComboBox &channels = Combo(Id::MidiChannel);
    {
        // Clearing and adding items moves the current row, which would otherwise be signalled.
        const QSignalBlocker blocker(channels);
        channels.clear();
        channels.addItem(QStringLiteral("None"), 0);
        for (int c = 1; c <= 16; c++)
            channels.addItem(QString::number(c), c);
        // The item data carries the channel number, so "Mapped" can be missing without shifting
        // the meaning of the others.
        if (layout.groupB)
            channels.addItem(QStringLiteral("Mapped"), 17);
    }
    Spin(kDepthSpin).SetRange(m_Model.PitchWheelDepthMin(), m_Model.PitchWheelDepthMax());
    // The element type is spelled out because the pointers are of different widget classes and no
    // common type could be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{&Combo(Id::Plugin), &channels, &Edit(Id::MidiProgram),
                                                       &Edit(Id::MidiBank), &Edit(kPitchWheelDepth), &Spin(kProgramSpin),
                                                       &Spin(kBankSpin), &Spin(kDepthSpin)})
        w->setEnabled(layout.groupA);
}

// Rebuilds the list with signals blocked and selects the instrument's plug-in by row number. This
// works only while row n holds slot n, with "No plugin" in row 0.
void CCtrlInstruments::UpdatePluginList()
{
    QComboBox &combo = Combo(Id::Plugin);
    const QSignalBlocker blocker(combo);
    combo.setUpdatesEnabled(false);
    combo.clear();
    combo.addItem(QStringLiteral("No plugin"), 0);
    FillPluginSlotComboBox(combo, m_SndFile, false);
    combo.setUpdatesEnabled(true);
    // A stored number beyond the last slot is shown as "No plugin"; the instrument itself is not
    // changed.
    if (const Instrument *instrument = m_Model.CurrentInstrument())
        combo.setCurrentIndex(instrument->m_MixPlugin <= kMaxMixPlugins ? instrument->m_MixPlugin : 0);
}

void CCtrlInstruments::FillPluginControls()
{
    const Instrument *instrument = m_Model.CurrentInstrument();
    if (!instrument)
        return;
    UpdatePluginList();
    QComboBox &channels = Combo(Id::MidiChannel);
    // findData gives -1 for a channel that the list lacks, such as 17 when "Mapped" is not
    // offered; the maximum turns that into row 0, "None".
    channels.setCurrentIndex(std::max(channels.findData(int(instrument->m_MidiChannel)), 0));
    SetEditText(Id::MidiProgram, NumberOrNone(instrument->m_MidiProgram));
    Spin(kProgramSpin).SetPos(instrument->m_MidiProgram);
    SetEditText(Id::MidiBank, NumberOrNone(instrument->m_MidiBank));
    Spin(kBankSpin).SetPos(instrument->m_MidiBank);
    SetEditText(kPitchWheelDepth, QString::number(instrument->m_MidiPitchWheelDepth));
    Spin(kDepthSpin).SetPos(instrument->m_MidiPitchWheelDepth);
    const bool locked = instrument->m_PitchTempoLock != 0;
    // The lock belongs to the native format. Elsewhere the box stays enabled if the instrument
    // already has a lock, so that it can be switched off.
    const bool lockAvailable = m_SndFile.GetType() == MOD_TYPE_NATIVE || locked;
    Check(kLoopTempo).setEnabled(lockAvailable);
    Check(kLoopTempo).setChecked(locked);
    Edit(kLockTempo).setEnabled(lockAvailable && locked);
    if (locked)
        SetEditText(kLockTempo, TempoText(instrument->m_PitchTempoLock));
    // Refreshes the editor button and the volume controls. It leaves the instrument's plug-in
    // alone only while the controls are locked; unlocked, the selected row would be written back.
    OnPluginSelected();
}

// Serves both a choice of the user and the refresh from FillPluginControls. The lock tells them
// apart: while it is held nothing is stored, no plug-in is asked for and the instrument is not
// prepared for one.
void CCtrlInstruments::OnPluginSelected()
{
    QComboBox &combo = Combo(Id::Plugin);
    const int p = combo.currentIndex() >= 0 ? combo.currentData().toInt() : 0;
    // Read and cleared before any return, so that one opening of the list counts for one selection
    // at most.
    const bool opened = std::exchange(m_PluginListOpened, false);
    Instrument *instrument = m_Model.CurrentInstrument();
    if (!instrument)
    {
        m_PluginEditor->setEnabled(false);
        return;
    }
    const bool handling = m_Model.VolumeHandlingEnabled(p);
    Check(kVelocities).setEnabled(handling);
    Combo(kVolumeHandling).setEnabled(handling);
    // An entry whose number lies past the last slot is not stored in the instrument.
    if (p > kMaxMixPlugins)
    {
        m_PluginEditor->setEnabled(false);
        return;
    }
    if (!IsLocked())
        m_Model.SetPlugin(p);
    // The stored value is inverted: 0 means that volume commands are velocities, so the box is
    // checked for 0.
    Check(kVelocities).setChecked(instrument->m_PluginVelocityHandling == 0);
    // A stored value above 2 is shown as the last row, "None".
    Combo(kVolumeHandling).setCurrentIndex(std::min<int>(instrument->m_PluginVolumeHandling, 2));
    // A number past the last slot is no plug-in, as the player treats it.
    if (instrument->m_MixPlugin == 0 || instrument->m_MixPlugin > kMaxMixPlugins)
    {
        m_PluginEditor->setEnabled(false);
        return;
    }
    // Plug-in numbers count from 1 and the array from 0, so plug-in 3 is element 2. As this is a
    // reference, the test of the instance below also sees a plug-in that was chosen just now.
    const MixPluginSlot &slot = m_SndFile.m_MixPlugins[instrument->m_MixPlugin - 1];
    CModDoc *doc = m_ModDoc.GetModDoc();
    if (!slot.IsUsed() && !IsLocked() && opened && doc)
    {
        if (PluginChoice::ChoosePlugin(this, *doc, static_cast<std::uint16_t>(p - 1)))
        {
            // The song is marked as modified only if its format can hold plug-ins; the list and
            // the views are refreshed in either case.
            if (m_SndFile.GetModSpecifications().supportsPlugins)
                m_Host->SetModified();
            UpdatePluginList();
            m_Host->UpdateAllViews(UpdateHint(UpdateHint::Category::Plugins, std::uint32_t(p), 0x30), false);
        }
    }
    // A slot can be without a running plug-in, for instance when the choice was cancelled. There
    // is no editor to open then.
    if (!slot.instance)
    {
        m_PluginEditor->setEnabled(false);
        return;
    }
    m_PluginEditor->setEnabled(true);
    // Effects need none of the instrument setup that follows, and a refresh must not change the
    // instrument.
    if (IsLocked() || !slot.instance->IsInstrument())
        return;
    if (m_Model.PrepareForInstrumentPlugin())
        UpdateView(UpdateHint((std::uint32_t(m_Model.Current()) << UpdateHint::ItemShift) | 0x190), nullptr);
    m_NoteMap->update();
}

// With nothing selected the item data reads as 0, which the range test turns away along with the
// numbers past the last slot. The document counts slots from 0, hence p - 1.
void CCtrlInstruments::OnPluginEditor()
{
    CModDoc *doc = m_ModDoc.GetModDoc();
    const int p = Combo(Id::Plugin).currentData().toInt();
    if (doc && m_Model.Current() != 0 && p >= 1 && p <= kMaxMixPlugins)
        doc->OpenOrClosePluginEditor(static_cast<std::uint16_t>(p - 1), ShiftDown());
}

// Returns whether the id belongs to this group, whatever the value was, so that the caller can
// handle other fields itself.
bool CCtrlInstruments::OnPluginEditChanged(std::uint32_t id)
{
    const QString text = Edit(id).text().trimmed();
    switch (id)
    {
    case Id::MidiProgram:
    {
        const int v = text.toInt();
        m_Model.SetMidiProgram(v);
        if (v == 0)
        {
            // The lock marks the text change as the pane's own, so that it is not taken for
            // another edit. Typing 0 thus turns into dashes.
            LockControls();
            Edit(id).setText(QStringLiteral("---"));
            UnlockControls();
        }
        return true;
    }
    case Id::MidiBank:
    {
        // Only the low 16 bits are kept: 65537 becomes 1, and 65536 becomes 0 and shows as dashes.
        const int b = text.toInt() & 0xFFFF;
        m_Model.SetMidiBank(b);
        if (b == 0)
        {
            LockControls();
            Edit(id).setText(QStringLiteral("---"));
            UnlockControls();
        }
        return true;
    }
    case kPitchWheelDepth:
        m_Model.SetPitchWheelDepth(text.toInt());
        return true;
    case kLockTempo:
        m_Model.SetTempoLock(TypedTempo(text));
        return true;
    default:
        return false;
    }
}

void CCtrlInstruments::OnMidiProgramLeft()
{
    if (IsLocked())
        return;
    // The model says whether it changed something on leaving the field. Program and bank are then
    // both read back, and the lines below rely on a current instrument whenever it returns true.
    if (!m_Model.LeaveMidiProgram(Edit(Id::MidiProgram).text().trimmed().toInt()))
        return;
    const Instrument *instrument = m_Model.CurrentInstrument();
    LockControls();
    Edit(Id::MidiProgram).setText(NumberOrNone(instrument->m_MidiProgram));
    Edit(Id::MidiBank).setText(NumberOrNone(instrument->m_MidiBank));
    UnlockControls();
}

bool CCtrlInstruments::OnPluginComboActivated(std::uint32_t id)
{
    QComboBox &combo = Combo(id);
    switch (id)
    {
    case Id::MidiChannel:
        m_Model.SetMidiChannel(combo.currentData().toInt());
        return true;
    case kVolumeHandling:
    {
        const Instrument *instrument = m_Model.CurrentInstrument();
        const int handling = combo.currentIndex();
        // Picking the stored value again counts as handled but changes nothing.
        if (!instrument || handling == instrument->m_PluginVolumeHandling)
            return true;
        // "None" with velocities off would leave volume commands without effect: the box shows velocities.
        if (handling == 2 && !Check(kVelocities).isChecked())
            Check(kVelocities).setChecked(true);
        m_Model.SetVolumeHandling(handling);
        return true;
    }
    default:
        return false;
    }
}

void CCtrlInstruments::OnVelocityClicked()
{
    const Instrument *instrument = m_Model.CurrentInstrument();
    if (!instrument)
        return;
    const bool velocities = Check(kVelocities).isChecked();
    if (velocities == (instrument->m_PluginVelocityHandling == 0))
        return;
    // The counterpart of the rule in OnPluginComboActivated: velocities off and "None" do not go
    // together, so here the list moves to row 0, "MIDI volume".
    if (!velocities && Combo(kVolumeHandling).currentIndex() == 2)
        Combo(kVolumeHandling).setCurrentIndex(0);
    m_Model.SetVelocityFromVolume(velocities);
}

// Row 0 is the default tuning and the song's own tunings follow from row 1, so the tuning with
// index 2 is row 3.
void CCtrlInstruments::UpdateTuningSelection()
{
    Instrument *instrument = m_Model.CurrentInstrument();
    if (!instrument)
        return;
    QComboBox &combo = Combo(Id::Tuning);
    const TuningCollection *tunings = m_SndFile.m_TuneSpecificTunings.get();
    if (!instrument->m_Tuning)
    {
        combo.setCurrentIndex(0);
        return;
    }
    // A tuning that is not in the collection gets an index that is not below the count, so this
    // comparison is the search test.
    if (tunings && tunings->IndexOf(instrument->m_Tuning) < tunings->GetNumTunings())
    {
        combo.setCurrentIndex(int(tunings->IndexOf(instrument->m_Tuning)) + 1);
        return;
    }
    // The message comes before the pointer is cleared because it needs the tuning's name, and
    // before the lock because audio must not wait for the user.
    MessageReport::Notification(u"Tuning " + instrument->m_Tuning->GetName() +
                                u" was not found. Setting to default tuning.");
    {
        AudioCriticalSection lock;
        instrument->m_Tuning = nullptr;
    }
    m_Host->SetModified();
}

void CCtrlInstruments::OnLoopTempoClicked()
{
    if (m_Model.Current() == 0)
        return;
    const bool on = Check(kLoopTempo).isChecked();
    Edit(kLockTempo).setEnabled(on);
    // Switching off passes 0. Switching on passes the typed tempo, or 0 for unreadable text, and
    // the model returns the tempo that the field then shows.
    const std::uint32_t tempo = m_Model.SwitchTempoLock(on, on ? TypedTempo(Edit(kLockTempo).text()) : 0, ShiftDown());
    if (on)
    {
        LockControls();
        Edit(kLockTempo).setText(TempoText(tempo));
        UnlockControls();
    }
}

void CCtrlInstruments::OnLockTempoLeft()
{
    if (IsLocked() || !m_Model.CurrentInstrument())
        return;
    const std::uint32_t typed = TypedTempo(Edit(kLockTempo).text());
    const std::uint32_t low = m_Model.TempoLockMin(), high = m_Model.TempoLockMax();
    // An empty field reads as 0 and so becomes the lowest tempo. A range with its ends reversed is
    // taken as no range, and the text stays.
    if (high >= low && (typed < low || typed > high))
    {
        // Written back as if typed, so that the field's own rule stores it.
        Edit(kLockTempo).setText(TempoText(typed < low ? low : high));
        OnEditChanged(kLockTempo);
        m_Host->SetModified();
    }
    m_Host->UpdateAllViews(UpdateHint(UpdateHint::Category::Instruments, 0, 0x190 & UpdateHint::TypeMask), true);
}
