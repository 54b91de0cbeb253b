// The general view's "Plugins" group: one of the song's mix plug-in slots at a time, its plug-in, name, mix
// settings, output, one parameter and its programs, and the moves, clones and inserts that keep every reference
// to a moved plug-in. The values the player reads are single atomic fields of the slot, so the edits store them
// without the audio mutex; the moves change several records at once and take it (ViewGlobalsSlots.cpp).

#include "zikdesk/general/ViewGlobals.h"

#include "common/Charset.h"
#include "common/FilePath.h"
#include "plugins/PluginPresetFile.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/controls/PluginLists.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/general/GeneralRules.h"
#include "zikdesk/general/PluginChoice.h"
#include "zikdesk/general/ViewGlobalsSlots.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/patternpane/PaneControls.h"
#include "zikdesk/plugins/MoveFXSlotDialog.h"
#include "zikdesk/views/ViewMessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Rules = PluginSlotRules;

namespace
{

QString Wide(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

QString Latin(const std::string &text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QPushButton *Button(const char *text, QWidget *parent)
{
    auto *button = new QPushButton(QString::fromLatin1(text), parent);
    button->setAutoDefault(false);
    return button;
}

bool ShiftHeld()
{
    if (InputHandler *input = InputHandler::Instance(); input && (input->GetModifierMask() & 0x21))
        return true;
    return (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
}

} // namespace

// ---- building

void CViewGlobals::BuildPluginArea()
{
    QGroupBox *group = m_PluginGroup;
    PluginControls &c = m_Plug;
    auto *outer = new QVBoxLayout(group);

    auto *first = new QHBoxLayout;
    c.previous = Button("<<", group);
    c.next = Button(">>", group);
    c.slot = new QComboBox(group);
    c.slot->setObjectName(QStringLiteral("pluginSlot"));
    c.select = Button("&Select...", group);
    c.editor = Button("&Editor", group);
    c.name = new QLineEdit(group);
    c.name->setMaxLength(31);
    for (QWidget *w : std::initializer_list<QWidget *>{c.previous, c.next, c.slot, c.select, c.editor})
        first->addWidget(w);
    first->addWidget(new QLabel(QStringLiteral("Display Name"), group));
    first->addWidget(c.name, 1);
    outer->addLayout(first);

    auto *second = new QHBoxLayout;
    c.move = Button("M&ove...", group);
    c.clone = Button("&Clone...", group);
    c.insert = Button("&Insert", group);
    c.io = new QLabel(group);
    for (QWidget *w : std::initializer_list<QWidget *>{c.move, c.clone, c.insert})
        second->addWidget(w);
    second->addWidget(new QLabel(QStringLiteral("I/O Type:"), group));
    second->addWidget(c.io, 1);
    outer->addLayout(second);

    auto *lower = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    auto *presets = new QGroupBox(QStringLiteral("Factory Preset"), group);
    auto *presetRow = new QHBoxLayout(presets);
    c.preset = new QComboBox(presets);
    c.load = Button("Load", presets);
    c.save = Button("Save", presets);
    presetRow->addWidget(c.preset, 1);
    presetRow->addWidget(c.load);
    presetRow->addWidget(c.save);
    left->addWidget(presets);
    auto *parameters = new QGroupBox(group);
    auto *parameterGrid = new QGridLayout(parameters);
    parameterGrid->addWidget(new QLabel(QStringLiteral("Parameter"), parameters), 0, 0);
    c.parameter = new QComboBox(parameters);
    parameterGrid->addWidget(c.parameter, 0, 1, 1, 2);
    c.parameterSlider = new QSlider(Qt::Horizontal, parameters);
    c.parameterSlider->setRange(0, 100);
    parameterGrid->addWidget(c.parameterSlider, 1, 0, 1, 2);
    c.value = new QLineEdit(parameters);
    c.value->setMaxLength(31);
    parameterGrid->addWidget(c.value, 1, 2);
    left->addWidget(parameters);
    lower->addLayout(left, 1);

    auto *mix = new QGroupBox(QStringLiteral("Mix Settings"), group);
    auto *mixGrid = new QGridLayout(mix);
    c.master = new QCheckBox(QStringLiteral("&Master"), mix);
    c.bypass = new QCheckBox(QStringLiteral("&Bypass"), mix);
    c.expand = new QCheckBox(QStringLiteral("E&xpand"), mix);
    c.dryMix = new QCheckBox(QStringLiteral("&Dry Mix"), mix);
    mixGrid->addWidget(c.master, 0, 0);
    mixGrid->addWidget(c.bypass, 1, 0);
    mixGrid->addWidget(c.expand, 2, 0);
    mixGrid->addWidget(c.dryMix, 3, 0);
    mixGrid->addWidget(new QLabel(QStringLiteral("Mix Mode"), mix), 0, 1);
    c.mixMode = new QComboBox(mix);
    for (const char *mode : {"Default", "Wet Subtract", "Dry Subtract", "Mix Subtract", "Middle Subtract", "LR Balance"})
        c.mixMode->addItem(QString::fromLatin1(mode));
    mixGrid->addWidget(c.mixMode, 0, 2);
    c.gainText = new QLabel(QStringLiteral("Gain: x1.0"), mix);
    mixGrid->addWidget(c.gainText, 1, 1);
    c.gain = new CPaneSpinButton(mix);
    c.gain->SetRange(0, 80);
    c.gain->SetPos(10);
    mixGrid->addWidget(c.gain, 1, 2);
    mixGrid->addWidget(new QLabel(QStringLiteral("Output to"), mix), 2, 1);
    c.output = new QComboBox(mix);
    mixGrid->addWidget(c.output, 2, 2);
    c.dryWetText = new QLabel(QStringLiteral("Dry/Wet Ratio"), mix);
    mixGrid->addWidget(c.dryWetText, 3, 1);
    c.dryWet = new QSlider(Qt::Horizontal, mix);
    c.dryWet->setRange(0, 100);
    mixGrid->addWidget(c.dryWet, 3, 2);
    lower->addWidget(mix, 1);
    outer->addLayout(lower);

    connect(c.previous, &QPushButton::clicked, this, [this] { SelectSlot(m_nCurrentPlugin - 1); });
    connect(c.next, &QPushButton::clicked, this, [this] { SelectSlot(m_nCurrentPlugin + 1); });
    connect(c.slot, &QComboBox::activated, this,
            [this](int index)
            {
                SelectSlot(index);
                const QSignalBlocker blocker(m_Plug.preset);
                m_Plug.preset->setCurrentIndex(0);
            });
    connect(c.select, &QPushButton::clicked, this, [this] { OnSelectPlugin(); });
    connect(c.editor, &QPushButton::clicked, this, [this] { OnEditor(); });
    connect(c.name, &QLineEdit::textEdited, this, [this] { OnPluginNameText(); });
    connect(c.master, &QCheckBox::clicked, this, [this](bool on) { OnFlagClicked(MixPluginInfo::MasterEffect, on); });
    connect(c.dryMix, &QCheckBox::clicked, this, [this](bool on) { OnFlagClicked(MixPluginInfo::DryMix, on); });
    connect(c.expand, &QCheckBox::clicked, this, [this](bool on) { OnFlagClicked(MixPluginInfo::Expand, on); });
    connect(c.bypass, &QCheckBox::clicked, this, [this](bool on) { OnBypass(on); });
    connect(c.mixMode, &QComboBox::activated, this, [this] { OnMixMode(); });
    c.gain->m_OnChanged = [this](int position) { OnGain(position); };
    connect(c.output, &QComboBox::activated, this, [this] { OnOutput(); });
    connect(c.parameter, &QComboBox::activated, this, [this] { OnParamChanged(); });
    connect(c.parameterSlider, &QSlider::valueChanged, this, [this](int position) { OnParameterSlider(position); });
    connect(c.value, &QLineEdit::textEdited, this, [this] { OnValueText(); });
    connect(c.preset, &QComboBox::activated, this, [this] { OnPreset(); });
    connect(c.load, &QPushButton::clicked, this, [this] { OnLoadPreset(); });
    connect(c.save, &QPushButton::clicked, this, [this] { OnSavePreset(); });
    connect(c.dryWet, &QSlider::valueChanged, this, [this](int position) { OnDryWetSlider(position); });
    connect(c.move, &QPushButton::clicked, this, [this] { OnMoveOrClone(false); });
    connect(c.clone, &QPushButton::clicked, this, [this] { OnMoveOrClone(true); });
    connect(c.insert, &QPushButton::clicked, this, [this] { OnInsert(); });
    // The full parameter and program lists are built only when the user goes to them.
    for (QWidget *w : std::initializer_list<QWidget *>{c.parameter, c.preset, c.value})
        w->installEventFilter(this);
}

bool CViewGlobals::eventFilter(QObject *watched, QEvent *event)
{
    IMixPlugin *plugin = CurrentInstance();
    if (plugin && event->type() == QEvent::FocusIn)
    {
        if (watched == m_Plug.parameter && m_Plug.parameter->count() <= 1)
        {
            const QSignalBlocker blocker(m_Plug.parameter);
            m_Plug.parameter->setUpdatesEnabled(false);
            m_Plug.parameter->clear();
            FillPluginParameterComboBox(*m_Plug.parameter, *plugin);
            m_Plug.parameter->setUpdatesEnabled(true);
            const std::int32_t count = static_cast<std::int32_t>(plugin->GetNumParameters());
            m_Plug.parameter->setCurrentIndex(m_nCurrentParam < count ? m_nCurrentParam : 0);
        }
        else if (watched == m_Plug.preset && m_Plug.preset->count() <= 1)
        {
            const std::int32_t programs = plugin->GetNumPrograms();
            if (programs > 0)
            {
                FillPluginProgramBox(0, programs - 1);
                const QSignalBlocker blocker(m_Plug.preset);
                m_Plug.preset->setCurrentIndex(m_Plug.preset->findData(plugin->GetCurrentProgram()));
            }
        }
        else if (watched == m_Plug.value)
        {
            OnValueFocus();
        }
    }
    else if (event->type() == QEvent::FocusOut && watched == m_Plug.value)
    {
        OnParamChanged();
    }
    return CModScrollView::eventFilter(watched, event);
}

// ---- refresh

MixPluginSlot *CViewGlobals::CurrentSlot() const
{
    CSoundFile *song = Song();
    return song && m_nCurrentPlugin < kMaxMixPlugins ? &song->m_MixPlugins[m_nCurrentPlugin] : nullptr;
}

IMixPlugin *CViewGlobals::CurrentInstance() const
{
    MixPluginSlot *slot = CurrentSlot();
    return slot ? slot->instance : nullptr;
}

void CViewGlobals::UpdatePluginArea(UpdateHint hint)
{
    const UpdateHint general = hint.ReadAs(UpdateHint::Category::General);
    const UpdateHint plugins = hint.ReadAs(UpdateHint::Category::Plugins);
    const bool all = general.HasAnyType(UpdateHint::ModType);
    const std::uint32_t item = plugins.Item();
    const bool thisSlot = item == 0 || item == m_nCurrentPlugin + 1u;
    Lock();
    if (all || general.HasAnyType(UpdateHint::Channels) || plugins.HasAnyType(UpdateHint::PluginNames))
    {
        if (MixPluginSlot *slot = CurrentSlot())
            m_Plug.name->setText(Wide(zik::ToWide(zik::Charset::Locale, std::string_view(slot->info.name, ::strnlen(slot->info.name, sizeof(slot->info.name))))));
    }
    if (all || (plugins.HasAnyType(UpdateHint::PluginData) && thisSlot))
        RefreshSlot();
    if (plugins.HasAnyType(0x40) && thisSlot)
        OnParamChanged();
    PostUnlock();
}

void CViewGlobals::RefreshSlot()
{
    CSoundFile &song = *Song();
    PluginControls &c = m_Plug;
    {
        const QSignalBlocker blocker(c.slot);
        c.slot->setUpdatesEnabled(false);
        c.slot->clear();
        FillPluginSlotComboBox(*c.slot, song, false);
        c.slot->setUpdatesEnabled(true);
        if (m_nCurrentPlugin >= kMaxMixPlugins)
            m_nCurrentPlugin = 0;
        c.slot->setCurrentIndex(m_nCurrentPlugin);
    }
    MixPluginSlot &slot = song.m_MixPlugins[m_nCurrentPlugin];
    const MixPluginInfo &info = slot.info;
    IMixPlugin *plugin = slot.instance;
    c.name->setText(Wide(zik::ToWide(zik::Charset::Locale, std::string_view(info.name, ::strnlen(info.name, sizeof(info.name))))));
    const std::uint8_t flags = info.routingFlags;
    c.master->setChecked(flags & MixPluginInfo::MasterEffect);
    c.bypass->setChecked(flags & MixPluginInfo::Bypass);
    c.dryMix->setChecked(flags & MixPluginInfo::DryMix);

    c.editor->setEnabled(plugin && (plugin->HasEditor() || plugin->GetNumParameters() > 0));
    for (QWidget *w : std::initializer_list<QWidget *>{c.move, c.insert, c.clone})
        w->setEnabled(plugin != nullptr);
    UpdateDryWetDisplay();
    const bool instrument = plugin && plugin->IsInstrument();
    c.mixMode->setEnabled(!instrument);
    c.expand->setEnabled(!instrument);
    if (!instrument)
    {
        c.mixMode->setCurrentIndex(std::min<int>(info.mixMode, 5));
        c.expand->setChecked(flags & MixPluginInfo::Expand);
    }
    c.gainText->setText(Latin(Rules::GainText(info.gain)));
    c.gain->SetPos(info.gain == 0 ? 10 : info.gain);

    {
        const QSignalBlocker parameterBlocker(c.parameter), presetBlocker(c.preset);
        c.parameter->clear();
        c.preset->clear();
        if (plugin)
        {
            const std::uint32_t count = plugin->GetNumParameters();
            if (m_nCurrentParam < 0 || static_cast<std::uint32_t>(m_nCurrentParam) >= count)
                m_nCurrentParam = 0;
            if (count > 0)
            {
                plugin->CacheParameterNames(m_nCurrentParam, m_nCurrentParam + 1);
                c.parameter->addItem(Wide(plugin->GetParameterLabel(m_nCurrentParam)), m_nCurrentParam);
                c.parameter->setCurrentIndex(0);
            }
            c.io->setText(Latin(Rules::IOText(plugin->GetNumInputChannels(), plugin->GetNumOutputChannels())));
        }
        else
        {
            c.io->clear();
            m_nCurrentParam = 0;
            c.preset->addItem(QStringLiteral("none"), 0);
            c.preset->setCurrentIndex(0);
        }
    }
    if (plugin)
    {
        OnParamChanged();
        const std::int32_t program = plugin->GetCurrentProgram();
        FillPluginProgramBox(program, program);
        const QSignalBlocker blocker(c.preset);
        c.preset->setCurrentIndex(0);
    }
    else
    {
        const QSignalBlocker blocker(c.parameterSlider);
        c.value->clear();
        c.parameterSlider->setValue(0);
    }
    for (QWidget *w : std::initializer_list<QWidget *>{c.parameterSlider, c.dryWet, c.value})
        w->setEnabled(plugin != nullptr);
    FillOutputList();
    StoreState();
}

void CViewGlobals::FillOutputList()
{
    const MixPluginInfo &info = CurrentSlot()->info;
    QComboBox &combo = *m_Plug.output;
    const QSignalBlocker blocker(combo);
    combo.setUpdatesEnabled(false);
    combo.clear();
    for (const Rules::OutputChoice &choice : Rules::OutputChoices(*Song(), m_nCurrentPlugin))
        combo.addItem(Wide(choice.text), static_cast<uint>(choice.data));
    combo.setUpdatesEnabled(true);
    combo.setCurrentIndex(std::max(combo.findData(static_cast<uint>(info.outputRouting.load())), 0));
}

void CViewGlobals::UpdateDryWetDisplay()
{
    const MixPluginSlot *slot = CurrentSlot();
    if (!slot)
        return;
    const Rules::DryWetDisplay display = Rules::DryWet(slot->dryWetRatio, slot->info.routingFlags & MixPluginInfo::Expand);
    const QSignalBlocker blocker(m_Plug.dryWet);
    m_Plug.dryWet->setValue(display.sliderPosition);
    m_Plug.dryWetText->setText(Latin(display.text));
}

void CViewGlobals::FillPluginProgramBox(std::int32_t first, std::int32_t last)
{
    IMixPlugin *plugin = CurrentInstance();
    QComboBox &combo = *m_Plug.preset;
    const QSignalBlocker blocker(combo);
    combo.setUpdatesEnabled(false);
    combo.clear();
    if (plugin && first <= last && first >= 0)
    {
        plugin->CacheProgramNames(first, last + 1);
        for (std::int32_t program = first; program <= last; program++)
            combo.addItem(Wide(plugin->GetProgramLabel(program)), program);
    }
    combo.setUpdatesEnabled(true);
    combo.update();
}

void CViewGlobals::OnParamChanged()
{
    IMixPlugin *plugin = CurrentInstance();
    const int selected = m_Plug.parameter->currentIndex();
    if (plugin && selected >= 0)
    {
        const int index = m_Plug.parameter->itemData(selected).toInt();
        if (index >= 0 && static_cast<std::uint32_t>(index) < plugin->GetNumParameters())
            m_nCurrentParam = index;
    }
    if (plugin && m_nCurrentParam >= 0 && static_cast<std::uint32_t>(m_nCurrentParam) < plugin->GetNumParameters())
    {
        const float value = plugin->GetParameter(m_nCurrentParam);
        // The field being typed in keeps the user's text.
        if (!m_Plug.value->hasFocus())
        {
            QString text = Wide(plugin->GetParameterValueText(m_nCurrentParam));
            if (text.isEmpty())
                text = QString::asprintf("%f", value);
            Lock();
            m_Plug.value->setText(text);
            PostUnlock();
        }
        const QSignalBlocker blocker(m_Plug.parameterSlider);
        m_Plug.parameterSlider->setValue(general::ParameterSliderPosition(value));
        StoreState();
        return;
    }
    m_Plug.value->clear();
    const QSignalBlocker blocker(m_Plug.parameterSlider);
    m_Plug.parameterSlider->setValue(0);
}

// ---- what the user does

void CViewGlobals::SlotChanged()
{
    CModDoc *doc = Doc();
    if (!doc)
        return;
    if (doc->GetSoundFile().GetModSpecifications().supportsPlugins)
        doc->SetModified();
    doc->UpdateAllViews(this, UpdateHint::ForPlugin(m_nCurrentPlugin + 1u).With(UpdateHint::PluginData), this);
}

void CViewGlobals::SelectSlot(int slot)
{
    if (slot < 0 || slot >= kMaxMixPlugins || !Song())
        return;
    m_nCurrentPlugin = static_cast<std::uint8_t>(slot);
    UpdateView(UpdateHint::ForPlugin(m_nCurrentPlugin + 1u).With(UpdateHint::PluginData), nullptr);
}

void CViewGlobals::OnSelectPlugin()
{
    CModDoc *doc = Doc();
    if (!doc)
        return;
    if (PluginChoice::ChoosePlugin(this, *doc, m_nCurrentPlugin) && doc->GetSoundFile().GetModSpecifications().supportsPlugins)
        doc->SetModified();
    SelectSlot(m_Plug.slot->currentIndex() >= 0 ? m_Plug.slot->currentIndex() : m_nCurrentPlugin);
    OnParamChanged();
}

void CViewGlobals::OnEditor()
{
    if (CModDoc *doc = Doc(); doc && CurrentInstance())
        doc->OpenOrClosePluginEditor(m_nCurrentPlugin, ShiftHeld());
}

void CViewGlobals::OnPluginNameText()
{
    MixPluginSlot *slot = CurrentSlot();
    CModDoc *doc = Doc();
    if (!slot || !doc || m_nLockCount > 0)
        return;
    std::string name = zik::FromWide(zik::Charset::Locale, m_Plug.name->text().toStdU16String());
    name.resize(std::min<std::size_t>(name.size(), sizeof(slot->info.name) - 1));
    if (name == std::string_view(slot->info.name, ::strnlen(slot->info.name, sizeof(slot->info.name))))
        return;
    std::memset(slot->info.name, 0, sizeof(slot->info.name));
    std::memcpy(slot->info.name, name.data(), name.size());
    if (doc->GetSoundFile().GetModSpecifications().supportsPlugins)
        doc->SetModified();
    doc->UpdateAllViews(this, UpdateHint::ForPlugin(m_nCurrentPlugin + 1u).With(UpdateHint::PluginData | UpdateHint::PluginNames), this);
    PopulateChannelPlugins();
}

void CViewGlobals::OnFlagClicked(std::uint8_t flag, bool on)
{
    MixPluginSlot *slot = CurrentSlot();
    if (!slot)
        return;
    if (on)
        slot->info.routingFlags |= flag;
    else
        slot->info.routingFlags &= static_cast<std::uint8_t>(~flag);
    if (flag == MixPluginInfo::Expand)
        UpdateDryWetDisplay();
    SlotChanged();
}

void CViewGlobals::OnBypass(bool on)
{
    MixPluginSlot *slot = CurrentSlot();
    if (!slot)
        return;
    if (slot->instance)
    {
        const std::uint8_t before = slot->info.routingFlags.load();
        slot->instance->Bypass(on);
        // A plug-in that refused (its bridge ended) changed nothing; its views were told what it stays.
        if (slot->info.routingFlags.load() == before)
            return;
    }
    else if (on)
        slot->info.routingFlags |= MixPluginInfo::Bypass;
    else
        slot->info.routingFlags &= static_cast<std::uint8_t>(~MixPluginInfo::Bypass);
    SlotChanged();
}

void CViewGlobals::OnMixMode()
{
    MixPluginSlot *slot = CurrentSlot();
    const int mode = m_Plug.mixMode->currentIndex();
    if (!slot || mode < 0 || mode > MixPluginInfo::LRBalance)
        return;
    slot->info.mixMode = static_cast<std::uint8_t>(mode);
    SlotChanged();
}

void CViewGlobals::OnGain(int position)
{
    MixPluginSlot *slot = CurrentSlot();
    if (!slot || !slot->instance)
        return;
    slot->info.gain = Rules::StoredGain(position);
    Song()->UpdatePluginGains();
    m_Plug.gainText->setText(Latin(Rules::GainText(slot->info.gain)));
    SlotChanged();
}

void CViewGlobals::OnOutput()
{
    MixPluginSlot *slot = CurrentSlot();
    CModDoc *doc = Doc();
    if (!slot || !doc)
        return;
    const std::uint32_t data = m_Plug.output->currentData().toUInt();
    if (data != Rules::kNewPluginChoice)
    {
        slot->info.outputRouting = Rules::RoutingForChoice(data);
        SlotChanged();
        return;
    }
    const std::uint16_t free = Rules::FirstFreeSlotAfter(*Song(), m_nCurrentPlugin);
    if (free >= kMaxMixPlugins)
    {
        MessageReport::ErrorWithCaption(u"All following plugin slots are used.", u"Unable to add new plugin", this);
        FillOutputList();
        return;
    }
    if (!PluginChoice::ChoosePlugin(this, *doc, free))
    {
        FillOutputList();
        return;
    }
    const std::uint8_t source = m_nCurrentPlugin;
    slot->info.RouteOutputTo(free);
    SlotChanged();
    SelectSlot(free);
    // The hint above named the source slot; the new plug-in's views hear of the routing too.
    Song()->m_MixPlugins[source].info.RouteOutputTo(free);
    SlotChanged();
}

void CViewGlobals::OnParameterSlider(int position)
{
    IMixPlugin *plugin = CurrentInstance();
    if (!plugin || position < 0 || position > 100 || m_nCurrentParam < 0 ||
        static_cast<std::uint32_t>(m_nCurrentParam) >= plugin->GetNumParameters())
        return;
    plugin->SetParameter(m_nCurrentParam, position * 0.01f);
    OnParamChanged();
    SlotChanged();
}

void CViewGlobals::OnValueFocus()
{
    IMixPlugin *plugin = CurrentInstance();
    if (!plugin || m_nCurrentParam < 0 || static_cast<std::uint32_t>(m_nCurrentParam) >= plugin->GetNumParameters())
        return;
    Lock();
    m_Plug.value->setText(QString::asprintf("%f", plugin->GetParameter(m_nCurrentParam)));
    PostUnlock();
}

void CViewGlobals::OnValueText()
{
    IMixPlugin *plugin = CurrentInstance();
    const QString text = m_Plug.value->text();
    if (m_nLockCount > 0 || !plugin || text.isEmpty() || m_nCurrentParam < 0 ||
        static_cast<std::uint32_t>(m_nCurrentParam) >= plugin->GetNumParameters())
        return;
    // A parameter takes 0..1 only; what is typed beyond that is held at the nearest end.
    plugin->SetParameter(m_nCurrentParam, Rules::TypedParameterValue(text.toStdString()));
    OnParamChanged();
    SlotChanged();
}

void CViewGlobals::OnPreset()
{
    IMixPlugin *plugin = CurrentInstance();
    const int selected = m_Plug.preset->currentIndex();
    if (!plugin || selected < 0)
        return;
    const int program = m_Plug.preset->itemData(selected).toInt();
    if (program > plugin->GetNumPrograms())
        return;
    plugin->SetCurrentProgram(program);
    OnParamChanged();
    SlotChanged();
}

void CViewGlobals::OnLoadPreset()
{
    IMixPlugin *plugin = CurrentInstance();
    if (!plugin)
        return;
    FileDialogBuilder dialog;
    dialog.Load().ExtensionFilter(u"VST Plugin Programs and Banks (*.fxp,*.fxb)|*.fxp;*.fxb|All Files|*||");
    if (!dialog.Show(this) || !PluginPresetFile::ImportPreset(zik::FilePath(dialog.GetFirstFile()), *plugin))
        return;
    const std::int32_t program = plugin->GetCurrentProgram();
    FillPluginProgramBox(program, program);
    {
        const QSignalBlocker blocker(m_Plug.preset);
        m_Plug.preset->setCurrentIndex(0);
    }
    OnParamChanged();
    SlotChanged();
}

void CViewGlobals::OnSavePreset()
{
    IMixPlugin *plugin = CurrentInstance();
    if (!plugin)
        return;
    FileDialogBuilder dialog;
    dialog.Save().DefaultExtension(u"fxp").ExtensionFilter(u"VST Plugin Programs (*.fxp)|*.fxp|VST Plugin Banks (*.fxb)|*.fxb||");
    if (!dialog.Show(this))
        return;
    const zik::ustring &path = dialog.GetFirstFile();
    const bool bank = path.size() >= 4 && (path.substr(path.size() - 4) == u".fxb" || path.substr(path.size() - 4) == u".FXB");
    PluginPresetFile::SavePreset(zik::FilePath(path), *plugin, bank);
}

void CViewGlobals::OnDryWetSlider(int position)
{
    MixPluginSlot *slot = CurrentSlot();
    if (!slot || m_nLockCount > 0)
        return;
    const float ratio = Rules::RatioForSlider(position);
    if (ratio >= 0.0f && slot->instance)
    {
        slot->dryWetRatio = ratio;
        SlotChanged();
    }
    UpdateDryWetDisplay();
}

// ---- moves

bool CViewGlobals::MovePlug(std::uint8_t from, std::uint8_t to, bool adjustPatterns)
{
    CModDoc *doc = Doc();
    if (!doc || from == to)
        return false;
    bool moved = false;
    {
        WaitCursor wait;
        moved = Rules::MovePlug(doc->GetSoundFile(), from, to, adjustPatterns);
    }
    if (moved)
        SlotChanged();
    return moved;
}

void CViewGlobals::ShiftParameterControlPlugins(int delta, std::uint32_t first, std::uint32_t last)
{
    if (CSoundFile *song = Song())
        Rules::ShiftParameterControlPlugins(*song, delta, first, last);
}

std::vector<std::uint8_t> CViewGlobals::BuildEmptySlotList() const
{
    const CSoundFile *song = Song();
    return song ? Rules::BuildEmptySlotList(*song) : std::vector<std::uint8_t>{};
}

void CViewGlobals::OnMoveOrClone(bool clone)
{
    CModDoc *doc = Doc();
    MixPluginSlot *current = CurrentSlot();
    if (!doc || !current || !current->instance)
        return;
    CSoundFile &song = doc->GetSoundFile();
    const std::vector<std::uint8_t> empty = BuildEmptySlotList();
    const std::uint8_t preselect = clone ? 0 : Rules::MovePreselection(song, m_nCurrentPlugin);
    CMoveFXSlotDialog dialog(this, m_nCurrentPlugin, empty, preselect, clone, current->info.outputRouting != 0);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    const std::size_t chosen = dialog.GetSlotIndex();
    if (chosen >= empty.size())
        return;
    const bool chain = dialog.DoMoveChain();
    std::uint8_t source = m_nCurrentPlugin;
    for (std::size_t i = chosen;; i++)
    {
        const std::uint8_t target = empty[i];
        const std::uint32_t output = song.m_MixPlugins[source].info.outputRouting;
        if (clone)
        {
            if (doc->ClonePlugin(target, source))
            {
                IMixPlugin *copy = song.m_MixPlugins[target].instance;
                if (copy && copy->IsInstrument() && doc->FindInstrumentForPlugin(target) == kInstrumentIndexInvalid)
                    doc->AddInstrumentForPlugin(target);
            }
        }
        else
        {
            MovePlug(source, target, true);
        }
        if (output < Rules::kRouteToSlot || i + 1 >= empty.size() || !chain)
            break;
        source = static_cast<std::uint8_t>(output - Rules::kRouteToSlot);
        if (source >= kMaxMixPlugins)
            break;
        song.m_MixPlugins[target].info.RouteOutputTo(empty[i + 1]);
    }
    m_nCurrentPlugin = empty[chosen];
    SelectSlot(m_nCurrentPlugin);
    PopulateChannelPlugins();
    doc->UpdateAllViews(this, UpdateHint::ForPlugin(0).With(UpdateHint::PluginNames), this);
    if (clone)
        SlotChanged();
}

void CViewGlobals::OnInsert()
{
    CModDoc *doc = Doc();
    if (!doc)
        return;
    CSoundFile &song = doc->GetSoundFile();
    zik::ustring question = u"Insert empty slot before slot FX" + zik::ToWide(std::to_string(m_nCurrentPlugin + 1)) + u"?";
    if (Rules::InsertLosesLastSlot(song))
        question += u"\nWarning: plugin data in last slot will be lost.";
    if (MessageReport::Confirm(question, false, false, this) != 0)
        return;
    {
        WaitCursor wait;
        Rules::InsertSlot(song, m_nCurrentPlugin);
    }
    SelectSlot(m_nCurrentPlugin);
    PopulateChannelPlugins();
    doc->UpdateAllViews(this, UpdateHint::ForPlugin(0).With(UpdateHint::PluginNames), this);
    SlotChanged();
}
