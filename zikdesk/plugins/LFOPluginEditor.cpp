/*
 * Edits an LFOPlugin through three sliders, the waveform, four switches and the choice of output,
 * and follows changes made elsewhere. OpenEditor builds and fills the controls, then registers the
 * dialog for the redraw message, which OnParamChangedMsg turns into UpdateParam. User actions go
 * the other way: the handlers write to the plug-in or its slot, then report the change or mark the
 * song modified. While code fills controls m_Updating is set and the handlers return at once; the
 * update methods restore its previous value, so they can be nested.
 */
#include "zikdesk/plugins/LFOPluginEditor.h"

#include "common/Charset.h"
#include "plugins/builtin/LFOPlugin.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/controls/PluginLists.h"
#include "zikdesk/general/GeneralRules.h"
#include "zikdesk/patternpane/PaneControls.h"
#include "zikdesk/plugins/AppPluginHost.h"
#include "zikdesk/plugins/PluginEditorDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

constexpr int kSliderRange = 1000;
// The hints that make UpdateView rebuild the plug-in list; OpenEditor passes the same bits to get
// the first fill.
constexpr std::uint32_t kPluginHintBits = UpdateHint::PluginData | UpdateHint::PluginNames;

IPluginEditor *MakeLFOEditor(LFOPlugin &plugin)
{
    return new LFOPluginEditor(plugin);
}

QString Wide(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

// A fixed-size text field, not terminated when full.
std::string Field(const char *field, std::size_t size)
{
    // Stops at the first null or at the end of the array, so a full field yields all its `size`
    // characters.
    return std::string(field, std::find(field, field + size, '\0'));
}

// Maps 0..1 to the slider's range: 0.2504 gives 250. NaN gives 0, and huge values are clamped
// because a cast that does not fit an int is undefined.
int SliderPosition(float value)
{
    const double scaled = std::round(double(value) * kSliderRange);
    if (std::isnan(scaled))
        return 0;
    return static_cast<int>(
        std::clamp(scaled, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

} // namespace

LFOPluginEditor::LFOPluginEditor(LFOPlugin &plugin) : VstEditorWindow(plugin), m_LFO(plugin) {}

// Repeats the sign-off of DoClose for an editor destroyed without being closed. The plug-in has to
// be alive still, since m_LFO is a reference to it.
LFOPluginEditor::~LFOPluginEditor()
{
    m_LFO.SetEditorShown(false);
    AppPluginHost::RemoveRedrawWindow(m_LFO, m_Dialog.data());
}

void LFOPluginEditor::Install()
{
    LFOPlugin::SetEditorFactory(&MakeLFOEditor);
}

// Pads the number to three places so that the names line up: controller 7 starts with two spaces.
// The mask keeps the name lookup within 0..127.
QString LFOPluginEditor::ControllerLine(std::uint8_t controller)
{
    return QStringLiteral("%1: ").arg(unsigned(controller), 3) +
           QString::fromLatin1(general::MidiCCName(std::uint8_t(controller & 0x7F)));
}

// Creates the controls and connects their signals. It expects m_Updating to be set by OpenEditor,
// which fills the controls afterwards.
void LFOPluginEditor::Build(QWidget &area)
{
    Controls &c = m_Controls;
    auto *outer = new QVBoxLayout(&area);
    auto *values = new QGridLayout;
    // The loop index doubles as the parameter number in OnHScroll and UpdateParam, so Amplitude,
    // Offset and Frequency have to be parameters 0 to 2.
    for (int i = 0; i < 3; i++)
    {
        c.labels[i] = new QLabel;
        c.sliders[i] = new QSlider(Qt::Horizontal);
        c.sliders[i]->setRange(0, kSliderRange);
        c.sliders[i]->setPageStep(kSliderRange / 10);
        c.sliders[i]->setMinimumWidth(200);
        values->addWidget(c.labels[i], i, 0);
        values->addWidget(c.sliders[i], i, 1);
        // Every move counts, the end of a drag adds nothing.
        QObject::connect(c.sliders[i], &QSlider::valueChanged, Context(), [this, i](int pos) { OnHScroll(i, pos); });
    }
    outer->addLayout(values);

    auto *middle = new QHBoxLayout;
    auto *waveBox = new QGroupBox(QStringLiteral("Waveform"));
    auto *waveLayout = new QGridLayout(waveBox);
    m_WaveGroup = new QButtonGroup(waveBox);
    // The position in this list becomes the button's id and is stored as the waveform number, so
    // the order has to match the plug-in's waveforms.
    static const char *const kWaves[] = {"&Sine", "&Triangle", "Sa&w", "S&quare", "&Noise", "S&moothed Noise"};
    for (int i = 0; i < 6; i++)
    {
        c.waves[i] = new QRadioButton(QString::fromLatin1(kWaves[i]));
        m_WaveGroup->addButton(c.waves[i], i);
        // Fills column by column, three to each: button 4 lands in row 1 of column 1.
        waveLayout->addWidget(c.waves[i], i % 3, i / 3);
    }
    QObject::connect(m_WaveGroup, &QButtonGroup::idClicked, Context(), [this](int id) { OnWaveformChanged(id); });
    middle->addWidget(waveBox);
    auto *switches = new QVBoxLayout;
    c.polarity = new QCheckBox(QStringLiteral("Invert &Polarity"));
    c.tempoSync = new QCheckBox(QStringLiteral("T&empo Sync"));
    c.bypass = new QCheckBox(QStringLiteral("&Bypass LFO"));
    c.oneShot = new QCheckBox(QStringLiteral("One-Shot"));
    for (QCheckBox *box : {c.polarity, c.tempoSync, c.bypass, c.oneShot})
        switches->addWidget(box);
    switches->addStretch(1);
    middle->addLayout(switches);
    outer->addLayout(middle);
    // clicked comes from the user only; the setChecked calls in UpdateParam do not emit it.
    QObject::connect(c.polarity, &QCheckBox::clicked, Context(),
                     [this](bool on) { OnSwitch(LFOPlugin::Polarity, on); });
    QObject::connect(c.bypass, &QCheckBox::clicked, Context(),
                     [this](bool on) { OnSwitch(LFOPlugin::BypassParameter, on); });
    QObject::connect(c.oneShot, &QCheckBox::clicked, Context(), [this](bool on) { OnSwitch(LFOPlugin::LoopMode, on); });
    QObject::connect(c.tempoSync, &QCheckBox::clicked, Context(), [this](bool on) { OnTempoSyncChanged(on); });

    auto *outputBox = new QGroupBox(QStringLiteral("Output"));
    auto *grid = new QGridLayout(outputBox);
    auto *pluginLabel = new QLabel(QStringLiteral("Plu&gin:"));
    c.plugins = new QComboBox;
    pluginLabel->setBuddy(c.plugins);
    c.editor = new QPushButton(QStringLiteral("E&ditor"));
    grid->addWidget(pluginLabel, 0, 0);
    grid->addWidget(c.plugins, 0, 1, 1, 3);
    grid->addWidget(c.editor, 0, 4);
    c.toParameter = new QRadioButton(QStringLiteral("To Pa&rameter"));
    c.parameters = new QComboBox;
    grid->addWidget(c.toParameter, 1, 0);
    grid->addWidget(c.parameters, 1, 1, 1, 4);
    c.toMidi = new QRadioButton(QStringLiteral("To MIDI &CC"));
    c.controllers = new QComboBox;
    grid->addWidget(c.toMidi, 2, 0);
    grid->addWidget(c.controllers, 2, 1);
    auto *channelLabel = new QLabel(QStringLiteral("On C&hannel:"));
    c.channel = new QLineEdit;
    // At most nine digits can be typed, which toInt can always hold.
    c.channel->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), c.channel));
    c.channel->setMaximumWidth(48);
    channelLabel->setBuddy(c.channel);
    c.channelSpin = new CPaneSpinButton(outputBox);
    grid->addWidget(channelLabel, 2, 2);
    grid->addWidget(c.channel, 2, 3);
    grid->addWidget(c.channelSpin, 2, 4);
    outer->addWidget(outputBox);
    auto *outputKind = new QButtonGroup(outputBox);
    outputKind->addButton(c.toParameter);
    outputKind->addButton(c.toMidi);

    // activated is emitted for a choice by the user, not for setCurrentIndex, so refilling the
    // lists does not reroute the plug-in.
    QObject::connect(c.plugins, qOverload<int>(&QComboBox::activated), Context(), [this] { OnPluginChanged(); });
    QObject::connect(c.editor, &QPushButton::clicked, Context(), [this] { OnOpenTargetEditor(); });
    QObject::connect(c.parameters, qOverload<int>(&QComboBox::activated), Context(),
                     [this]
                     {
                         if (m_Updating)
                             return;
                         // OnOutputChanged reads the radio buttons to learn the kind of output, so
                         // the button has to be set first.
                         m_Controls.toParameter->setChecked(true);
                         OnOutputChanged();
                     });
    QObject::connect(c.controllers, qOverload<int>(&QComboBox::activated), Context(),
                     [this]
                     {
                         if (m_Updating)
                             return;
                         m_Controls.toMidi->setChecked(true);
                         OnOutputChanged();
                     });
    QObject::connect(c.toParameter, &QRadioButton::clicked, Context(), [this] { OnOutputChanged(); });
    QObject::connect(c.toMidi, &QRadioButton::clicked, Context(), [this] { OnOutputChanged(); });
    QObject::connect(c.channel, &QLineEdit::textChanged, Context(),
                     [this](const QString &text)
                     {
                         // The arrows go on from the channel typed.
                         m_Controls.channelSpin->SetPos(std::clamp(text.toInt(), 1, 16));
                         OnOutputChanged();
                     });
    // The arrows only write the text; its textChanged handler then stores the channel, just as for
    // a typed one.
    c.channelSpin->m_OnChanged = [this](int pos) { m_Controls.channel->setText(QString::number(pos)); };
}

void LFOPluginEditor::OpenEditor()
{
    if (m_Dialog)
        return;
    // Filling the channel field emits textChanged, which would store a half-built output in the
    // plug-in if this were not set before the controls are filled.
    m_Updating = true;
    QVBoxLayout *layout = CreateWindow();
    auto *area = new QWidget;
    layout->addWidget(area);
    Build(*area);
    Controls &c = m_Controls;
    c.channelSpin->SetRange(1, 16);

    for (int cc = 0; cc < 128; cc++)
        c.controllers->addItem(ControllerLine(std::uint8_t(cc)), cc);
    // For MIDI output one number holds both channel and controller: 775 is 3 * 256 + 7, so
    // controller 7 is selected and channel 4 shown.
    const std::uint32_t target = m_LFO.m_OutputParam.load(std::memory_order_relaxed);
    if (m_LFO.m_OutputToCC.load(std::memory_order_relaxed) && target != LFOPlugin::kNoParameter)
    {
        c.controllers->setCurrentIndex(int(target % 128));
        c.channel->setText(QString::number((target / 256) % 16 + 1));
    }
    else
    {
        // In parameter mode the number is no controller, so none is selected and the channel
        // starts at 1.
        c.controllers->setCurrentIndex(-1);
        c.channel->setText(QStringLiteral("1"));
    }
    c.channelSpin->SetPos(c.channel->text().toInt());

    // Item 0 names no particular slot, so the slot test in UpdateView lets this hint through.
    UpdateView(UpdateHint::ForPlugin(0).With(kPluginHintBits));
    for (std::int32_t p = 0; p < std::int32_t(LFOPlugin::NumParameters); p++)
        UpdateParam(p);
    UpdateParamDisplays();
    m_Updating = false;

    // Set and registered only after the fill, so a redraw message finds complete controls. Other
    // messages are answered with 0.
    m_Dialog->m_OnMessage = [this](std::uint32_t msg, MsgParam wParam, MsgParam lParam) -> MsgParam
    { return msg == AppPluginHost::ParameterRedrawMsg ? OnParamChangedMsg(wParam, lParam) : 0; };
    AppPluginHost::AddRedrawWindow(m_LFO, *m_Dialog);
    m_LFO.SetEditorShown(true);
    // There are six buttons, so a larger waveform number is taken as the last one.
    const std::uint32_t wave = std::min<std::uint32_t>(m_LFO.m_WaveForm.load(std::memory_order_relaxed), 5);
    c.waves[wave]->setFocus();
    ShowWindow();
    m_Dialog->setFixedSize(m_Dialog->sizeHint());
}

// The window is signed off before the base class closes it, while m_Dialog still names the one
// that was registered.
void LFOPluginEditor::DoClose()
{
    m_LFO.SetEditorShown(false);
    AppPluginHost::RemoveRedrawWindow(m_LFO, m_Dialog.data());
    VstEditorWindow::DoClose();
}

void LFOPluginEditor::UpdateParam(std::int32_t parameter)
{
    if (!m_Dialog)
        return;
    // The old state is put back at the end. Clearing the flag instead would let the rest of an
    // outer update, such as the fill in OpenEditor, pass for user edits.
    const bool wasUpdating = m_Updating;
    m_Updating = true;
    Controls &c = m_Controls;
    switch (parameter)
    {
    case LFOPlugin::Amplitude:
    case LFOPlugin::Offset:
    case LFOPlugin::Frequency:
    {
        QSlider *slider = c.sliders[parameter];
        slider->setRange(0, kSliderRange);
        slider->setPageStep(kSliderRange / 10);
        slider->setValue(SliderPosition(m_LFO.GetParameter(std::uint32_t(parameter))));
        UpdateParamLabel(parameter);
        break;
    }
    case LFOPlugin::TempoSync:
        c.tempoSync->setChecked(m_LFO.m_TempoSync.load(std::memory_order_relaxed));
        // The frequency row is refreshed along with the switch, as OnTempoSyncChanged does after a
        // click. The nested call leaves m_Updating set.
        UpdateParam(LFOPlugin::Frequency);
        break;
    case LFOPlugin::Waveform:
        c.waves[std::min<std::uint32_t>(m_LFO.m_WaveForm.load(std::memory_order_relaxed), 5)]->setChecked(true);
        break;
    case LFOPlugin::Polarity:
        c.polarity->setChecked(m_LFO.m_Polarity.load(std::memory_order_relaxed));
        break;
    case LFOPlugin::BypassParameter:
        c.bypass->setChecked(m_LFO.m_Bypassed.load(std::memory_order_relaxed));
        break;
    case LFOPlugin::LoopMode:
        c.oneShot->setChecked(m_LFO.m_OneShot.load(std::memory_order_relaxed));
        break;
    default:
        break;
    }
    m_Updating = wasUpdating;
}

// Valid for the three slider parameters only, as the number indexes the labels directly.
void LFOPluginEditor::UpdateParamLabel(int parameter)
{
    m_Controls.labels[parameter]->setText(Wide(m_LFO.GetParamName(std::uint32_t(parameter))) + QStringLiteral(": ") +
                                          Wide(m_LFO.GetParameterValueText(std::uint32_t(parameter))));
}

// Finds the plug-in this one feeds, or null. Routing holds 0x80 plus a slot index: 0x85 means slot
// 5. Only a later slot counts, so from slot 5 onward that same value gives null. The slot found
// may be empty, which is null too.
IMixPlugin *LFOPluginEditor::OutputTarget() const
{
    const MixPluginSlot *slot = m_LFO.GetSlot();
    const CSoundFile *song = m_LFO.GetSoundFile();
    if (!slot || !song)
        return nullptr;
    const std::uint32_t routing = slot->info.outputRouting;
    if (routing < 0x80)
        return nullptr;
    const std::uint32_t n = routing - 0x80;
    if (n <= m_LFO.GetSlotIndex() || n >= kMaxMixPlugins)
        return nullptr;
    return song->m_MixPlugins[n].instance;
}

void LFOPluginEditor::UpdateParamDisplays()
{
    VstEditorWindow::UpdateParamDisplays();
    if (!m_Dialog)
        return;
    const bool wasUpdating = m_Updating;
    m_Updating = true;
    Controls &c = m_Controls;
    const bool toMidi = m_LFO.m_OutputToCC.load(std::memory_order_relaxed);
    (toMidi ? c.toMidi : c.toParameter)->setChecked(true);
    if (IMixPlugin *target = OutputTarget())
    {
        // The list is refilled only for another target, so ordinary updates keep its entries.
        if (m_ParameterListOwner != target)
        {
            c.parameters->clear();
            FillPluginParameterComboBox(*c.parameters, *target);
            m_ParameterListOwner = target;
        }
        // In MIDI mode m_OutputParam holds channel and controller, which must not be looked up as
        // a parameter. A parameter missing from the list gives -1 and clears the selection.
        if (!toMidi)
            c.parameters->setCurrentIndex(
                c.parameters->findData(int(m_LFO.m_OutputParam.load(std::memory_order_relaxed))));
        c.editor->setEnabled(true);
    }
    else
    {
        c.parameters->clear();
        // Forgetting the owner makes the list fill again when a target returns, even the same one.
        m_ParameterListOwner = nullptr;
        c.editor->setEnabled(false);
    }
    m_Updating = wasUpdating;
}

void LFOPluginEditor::UpdateView(UpdateHint hint)
{
    VstEditorWindow::UpdateView(hint);
    if (!m_Dialog || !hint.HasAnyType(kPluginHintBits))
        return;
    // A change of a slot before this one cannot concern the slots it may feed.
    const std::uint32_t item = hint.Item() & 0xFF;
    // Items count from 1 while slot indexes count from 0: an editor in slot index 3 ignores items
    // 1 to 3, which are the slots 0 to 2.
    if (hint.GetCategory() == UpdateHint::Category::Plugins && item != 0 && item <= m_LFO.GetSlotIndex())
        return;
    const CSoundFile *song = m_LFO.GetSoundFile();
    if (!song)
        return;
    const bool wasUpdating = m_Updating;
    m_Updating = true;
    QComboBox &list = *m_Controls.plugins;
    list.clear();
    const MixPluginSlot *own = m_LFO.GetSlot();
    const std::uint32_t routing = own ? std::uint32_t(own->info.outputRouting) : 0;
    // Output goes to later slots only, so the list starts behind the plug-in's own.
    for (std::uint32_t n = m_LFO.GetSlotIndex() + 1u; n < kMaxMixPlugins; n++)
    {
        const MixPluginSlot &slot = song->m_MixPlugins[n];
        if (!slot.IsUsed())
            continue;
        const std::string library = Field(slot.info.libraryName, sizeof(slot.info.libraryName));
        const std::string name = Field(slot.info.name, sizeof(slot.info.name));
        QString text = QStringLiteral("FX%1: ").arg(n + 1) + QString::fromUtf8(library.c_str());
        if (!name.empty() && name != library)
            text += QStringLiteral(" (") + Wide(zik::DecodeLocale(name)) + QStringLiteral(")");
        // The entry carries the index counted from 0, which OnPluginChanged reads back; its text
        // counts from 1, so index 4 shows as FX5.
        list.addItem(text, int(n));
        if (routing == 0x80 + n)
            list.setCurrentIndex(list.count() - 1);
    }
    // A combo box selects the first entry it is given by itself. This takes that back when the
    // output goes to no later slot.
    if (routing < 0x80 || routing - 0x80 <= m_LFO.GetSlotIndex())
        list.setCurrentIndex(-1);
    m_Updating = wasUpdating;
    list.update();
    m_Controls.parameters->update();
}

// Position 250 is sent as 0.25. Only the label needs refreshing, since the slider already stands
// where the user put it.
void LFOPluginEditor::OnHScroll(int parameter, int position)
{
    if (m_Updating)
        return;
    m_LFO.SetParameter(std::uint32_t(parameter), float(position) / float(kSliderRange));
    PluginEditing::ReportParameterChange(m_LFO, std::uint32_t(parameter));
    UpdateParamLabel(parameter);
}

// Writes the plug-in's flag directly, without SetParameter. A parameter that is none of these
// three switches changes nothing and is not reported.
void LFOPluginEditor::OnSwitch(std::uint32_t parameter, bool on)
{
    if (m_Updating)
        return;
    switch (parameter)
    {
    case LFOPlugin::Polarity:
        m_LFO.m_Polarity.store(on, std::memory_order_relaxed);
        break;
    case LFOPlugin::BypassParameter:
        m_LFO.m_Bypassed.store(on, std::memory_order_relaxed);
        break;
    case LFOPlugin::LoopMode:
        m_LFO.m_OneShot.store(on, std::memory_order_relaxed);
        break;
    default:
        return;
    }
    PluginEditing::ReportParameterChange(m_LFO, parameter);
}

void LFOPluginEditor::OnTempoSyncChanged(bool on)
{
    if (m_Updating)
        return;
    m_LFO.m_TempoSync.store(on, std::memory_order_relaxed);
    // Comes after the new mode is stored and before the frequency row is read again, so that the
    // row shows the recalculated state.
    m_LFO.RecalculateFrequency();
    PluginEditing::ReportParameterChange(m_LFO, LFOPlugin::TempoSync);
    UpdateParam(LFOPlugin::Frequency);
}

void LFOPluginEditor::OnWaveformChanged(int wave)
{
    // The upper check keeps a button id that is no waveform of the plug-in from being stored.
    if (m_Updating || wave < 0 || wave >= int(LFOPlugin::NumWaveforms))
        return;
    m_LFO.m_WaveForm.store(std::uint32_t(wave), std::memory_order_relaxed);
    PluginEditing::ReportParameterChange(m_LFO, LFOPlugin::Waveform);
}

void LFOPluginEditor::OnPluginChanged()
{
    if (m_Updating)
        return;
    const int n = m_Controls.plugins->currentData().isValid() ? m_Controls.plugins->currentData().toInt() : -1;
    MixPluginSlot *slot = m_LFO.GetSlot();
    // Without a selection n is -1, which this refuses along with the plug-in's own slot and the
    // ones before it.
    if (!slot || n <= int(m_LFO.GetSlotIndex()))
        return;
    slot->info.RouteOutputTo(std::uint16_t(n));
    MarkModified();
    // OutputTarget reads the routing just written, so the parameter list now fills from the new
    // target.
    UpdateParamDisplays();
}

// Stores the output chosen in the controls as a kind and a number, the inverse of what OpenEditor
// decodes: channel 4 with controller 7 becomes 3 * 256 + 7 = 775.
void LFOPluginEditor::OnOutputChanged()
{
    if (m_Updating)
        return;
    m_Updating = true;
    Controls &c = m_Controls;
    const bool wasMidi = m_LFO.m_OutputToCC.load(std::memory_order_relaxed);
    const bool toMidi = c.toMidi->isChecked();
    std::uint32_t target = 0;
    if (toMidi)
    {
        bool ok = false;
        const long long typed = c.channel->text().toLongLong(&ok);
        // Empty or 0 is the first channel; anything past the last is the last.
        const long long channel = !ok || typed == 0 ? 1 : (typed < 0 || typed > 16 ? 16 : typed);
        target = std::uint32_t(channel - 1) * 256;
        const int controller = c.controllers->currentIndex();
        if (wasMidi || controller >= 0)
            target += std::uint32_t(controller) & 0x7F;
    }
    else if (c.parameters->currentIndex() >= 0)
    {
        target = std::uint32_t(c.parameters->currentData().toInt());
    }
    else
    {
        // With no parameter selected, a change over from MIDI stores parameter 0, while an output
        // that was a parameter already gets the all-ones number.
        target = wasMidi ? 0 : std::uint32_t(-1);
    }
    m_LFO.m_OutputToCC.store(toMidi, std::memory_order_relaxed);
    m_LFO.m_OutputParam.store(target, std::memory_order_relaxed);
    MarkModified();
    // Can be cleared outright, because the method goes on only if the flag was not set on entry.
    m_Updating = false;
}

void LFOPluginEditor::OnOpenTargetEditor()
{
    std::vector<IMixPlugin *> targets;
    // Only the first plug-in collected is used, and its editor is closed if it is already open.
    if (m_LFO.CollectOutputPlugins(targets) && !targets.empty() && targets.front())
        PluginEditing::OpenOrCloseEditor(*targets.front());
}

MsgParam LFOPluginEditor::OnParamChangedMsg(MsgParam slot, MsgParam parameter)
{
    // The message was queued, so its slot is compared with the one the plug-in has on arrival; a
    // mismatch is left unhandled with 0.
    if (slot != MsgParam(m_LFO.GetSlotIndex()))
        return 0;
    UpdateParam(std::int32_t(parameter));
    return 1;
}

// Reaches the document only for a song that has one and whose format supports plug-ins; otherwise
// the edit stays in the plug-in without marking anything.
void LFOPluginEditor::MarkModified()
{
    CSoundFile *song = m_LFO.GetSoundFile();
    if (song != nullptr && song->m_Document != nullptr && song->m_ModSpecs != nullptr &&
        song->m_ModSpecs->supportsPlugins)
        PluginHost().SetDocumentModified(*song);
}
