/*
 * Works on a private copy of a song's macros, m_Macros, and leaves it to the caller to fetch the
 * result through Macros(); the song itself is only read, for plug-in names and parameters.
 * Choosing a kind, preset, parameter or controller rewrites the copy or the text field, and typed
 * text passes CheckText before SetMacro stores it. Afterwards the kind and preset combos are
 * classified afresh from the stored macros, so they follow the text. UpdateDialog refills the
 * fields from m_Macros, and m_Filling keeps the text handlers idle while that happens.
 */
#include "zikdesk/general/MidiMacroSetup.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/controls/PluginLists.h"
#include "zikdesk/general/GeneralRules.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

// All three hooks may stay empty: Reset then falls back to a default-constructed
// MacroConfiguration, "Set as default" does nothing, and a refused character uses the
// application's own beep.
std::function<MacroConfiguration()> CMidiMacroSetup::s_GetDefault;
std::function<void(const MacroConfiguration &)> CMidiMacroSetup::s_SetDefault;
std::function<void()> CMidiMacroSetup::s_Beep;

namespace
{

// The first parameter number a macro cannot take, so 383 is the last one accepted. The notice
// shown for higher numbers spells out the same limit and has to change with it.
constexpr int kMaxMacroParameter = 384;

// Latin-1 here matches the toLatin1() of SetMacro, so a stored macro comes back as the same
// characters.
QString Text(const MacroConfiguration::Macro &field)
{
    return QString::fromLatin1(MacroConfiguration::Text(field));
}

// Cuts to general::kMacroLength before storing. The line edits already have that maximum length;
// the cut here keeps the rule for text from elsewhere.
void SetMacro(MacroConfiguration::Macro &field, const QString &text)
{
    MacroConfiguration::SetText(field, text.left(int(general::kMacroLength)).toLatin1().toStdString());
}

void Beep()
{
    if (CMidiMacroSetup::s_Beep)
        CMidiMacroSetup::s_Beep();
    else
        QApplication::beep();
}

// Shown through zik::DecodeASCII, so the text has to stay plain ASCII. The 31 characters it
// mentions repeat general::kMacroLength.
const char *const kHelp =
    "Valid characters in macros:\n\n0-9, A-F - Raw hex data (4-Bit value)\nc - MIDI channel (4-Bit value)\nn - Note "
    "value\n\nv - Note velocity\nu - Computed note volume (including envelopes)\n\nx - Note panning\ny - Computed "
    "panning (including envelopes)\n\na - High byte of bank select\nb - Low byte of bank select\np - Program "
    "select\n\nh - Pattern channel\nm - Sample loop direction\no - Last sample offset (Oxx / 9xx)\ns - SysEx checksum "
    "(Roland)\n\nz - Zxx parameter (00-7F)\n\nMacros can be up to 31 characters long and contain multiple MIDI "
    "messages. SysEx messages are automatically terminated if not specified by the user.";

} // namespace

// Keeps a reference to the song, which must outlive the dialog, but copies the macros. The widgets
// are built and connected first and filled last, because the fill needs all the combos to exist.
CMidiMacroSetup::CMidiMacroSetup(const CSoundFile &song, const MacroConfiguration &macros, QWidget *parent)
    : QDialog(parent), m_Song(song), m_Macros(macros)
{
    setWindowTitle(QStringLiteral("Zxx Macro Configuration"));
    // Set until the end of the constructor, so that OnMacroText and OnFixedText cannot take the
    // first fill for typing and write it back into the macros.
    m_Filling = true;
    auto *layout = new QVBoxLayout(this);

    auto *sfxGroup = new QGroupBox(QStringLiteral("Parametered Macros"), this);
    auto *sfx = new QGridLayout(sfxGroup);
    for (int i = 0; i < int(MacroConfiguration::kNumSFx); i++)
    {
        Row &row = m_Rows[i];
        // The number is hexadecimal and upper-cased as a whole: i = 10 gives "SFa", then "SFA".
        row.button = new QPushButton(QStringLiteral("SF%1").arg(i, 0, 16).toUpper(), sfxGroup);
        row.description = new CColourEdit(sfxGroup);
        row.description->setReadOnly(true);
        row.text = new CColourEdit(sfxGroup);
        row.text->setReadOnly(true);
        row.text->setAlignment(Qt::AlignCenter);
        row.showAll = new QPushButton(QStringLiteral("Show All..."), sfxGroup);
        sfx->addWidget(row.button, i, 0);
        sfx->addWidget(row.description, i, 1);
        sfx->addWidget(row.text, i, 2);
        sfx->addWidget(row.showAll, i, 3);
        // The handler uses m_MacroSelect and m_Kind, which are created further down; that works
        // because it can only run on a click. setCurrentIndex does not emit activated, hence the
        // explicit UpdateDialog. findData answers -1 for a kind that is not listed, which std::max
        // turns into the first entry.
        connect(row.button, &QPushButton::clicked, this,
                [this, i]
                {
                    m_MacroSelect->setCurrentIndex(i);
                    m_Kind->setCurrentIndex(std::max(0, m_Kind->findData(int(m_Macros.ClassifySFxMacro(i)))));
                    UpdateDialog();
                });
        connect(row.showAll, &QPushButton::clicked, this, [this, i] { ShowAll(i); });
    }
    layout->addWidget(sfxGroup);

    auto *edit = new QGridLayout;
    edit->addWidget(new QLabel(QStringLiteral("Macro to modify:"), this), 0, 0);
    m_MacroSelect = new QComboBox(this);
    for (int i = 0; i < int(MacroConfiguration::kNumSFx); i++)
        m_MacroSelect->addItem(QStringLiteral("%1 (SF%2)").arg(i).arg(QString::number(i, 16).toUpper()), i);
    edit->addWidget(m_MacroSelect, 0, 1);
    m_Kind = new QComboBox(this);
    // Each entry carries its ParameteredMacroType value as data, and the other code finds entries
    // by that value. A kind beyond this bound would not be found and would show as entry 0.
    for (int k = 0; k <= 11; k++)
        m_Kind->addItem(QString::fromStdU16String(MacroConfiguration::GetSFxTypeName(ParameteredMacroType(k))), k);
    edit->addWidget(m_Kind, 0, 2);
    m_MacroEdit = new QLineEdit(this);
    m_MacroEdit->setMaxLength(int(general::kMacroLength));
    edit->addWidget(m_MacroEdit, 0, 3);
    m_GeneratorLabel = new QLabel(QStringLiteral("Plugin/Param"), this);
    edit->addWidget(m_GeneratorLabel, 1, 0);
    m_Plugin = new QComboBox(this);
    m_Parameter = new QComboBox(this);
    m_Controller = new QComboBox(this);
    // One entry per MIDI controller, with the number padded to two digits: 7 reads "CC 07", 100
    // reads "CC 100".
    for (int c = 0; c < 128; c++)
        m_Controller->addItem(QStringLiteral("CC %1 %2")
                                  .arg(c, 2, 10, QLatin1Char('0'))
                                  .arg(QString::fromLatin1(general::MidiCCName(std::uint8_t(c)))),
                              c);
    edit->addWidget(m_Plugin, 1, 1);
    edit->addWidget(m_Parameter, 1, 2);
    edit->addWidget(m_Controller, 1, 3);

    edit->addWidget(new QLabel(QStringLiteral("Fixed Macros:"), this), 2, 0);
    m_Preset = new QComboBox(this);
    for (int k = 0; k <= 10; k++)
        m_Preset->addItem(QString::fromStdU16String(MacroConfiguration::GetZxxTypeName(FixedMacroType(k))), k);
    edit->addWidget(m_Preset, 2, 1);
    m_FixedSelect = new QComboBox(this);
    // The entries run in step with the Zxx array: Z80 is entry 0 and ZFF entry 127. The handlers
    // use the combo's index directly as the array index, so the order must not change.
    for (int z = 0x80; z <= 0xFF; z++)
        m_FixedSelect->addItem(QStringLiteral("Z%1").arg(z, 2, 16).toUpper(), z);
    edit->addWidget(m_FixedSelect, 2, 2);
    m_FixedEdit = new QLineEdit(this);
    m_FixedEdit->setMaxLength(int(general::kMacroLength));
    edit->addWidget(m_FixedEdit, 2, 3);
    layout->addLayout(edit);

    auto *buttons = new QHBoxLayout;
    auto *setDefault = new QPushButton(QStringLiteral("Set as default"), this);
    auto *reset = new QPushButton(QStringLiteral("Reset"), this);
    auto *help = new QPushButton(QStringLiteral("Macro Help"), this);
    buttons->addWidget(setDefault);
    buttons->addWidget(reset);
    buttons->addWidget(help);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->addWidget(box);
    layout->addLayout(buttons);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Hands over the edited copy as it stands, before OK is pressed; a later Cancel does not take
    // it back.
    connect(setDefault, &QPushButton::clicked, this,
            [this]
            {
                if (s_SetDefault)
                    s_SetDefault(m_Macros);
            });
    // Replaces the whole copy, parametered and fixed macros alike, not just the selected one.
    connect(reset, &QPushButton::clicked, this,
            [this]
            {
                m_Macros = s_GetDefault ? s_GetDefault() : MacroConfiguration{};
                m_Preset->setCurrentIndex(0);
                m_Kind->setCurrentIndex(std::max(0, m_Kind->findData(int(m_Macros.ClassifySFxMacro(CurrentMacro())))));
                UpdateDialog();
            });
    connect(help, &QPushButton::clicked, this,
            []
            { MessageReport::InformationWithCaption(zik::DecodeASCII(kHelp), u"Quaviro MIDI Macro quick reference"); });

    // activated comes only from a user's choice, so the setCurrentIndex calls elsewhere do not run
    // these handlers. The kind is set before UpdateDialog, which reads it from the combo to decide
    // which generator controls to show.
    connect(m_MacroSelect, &QComboBox::activated, this,
            [this]
            {
                m_Kind->setCurrentIndex(std::max(0, m_Kind->findData(int(m_Macros.ClassifySFxMacro(CurrentMacro())))));
                UpdateDialog();
            });
    // Choosing a kind overwrites the selected macro with that kind's text for parameter 0. Custom
    // has no text of its own, so it leaves the macro alone and only switches the controls.
    connect(m_Kind, &QComboBox::activated, this,
            [this]
            {
                const int kind = m_Kind->currentData().toInt();
                if (kind != int(ParameteredMacroType::Custom))
                    m_Macros.CreateSFxMacro(std::uint32_t(CurrentMacro()), ParameteredMacroType(kind), 0);
                UpdateDialog();
            });
    // A preset rewrites the whole Zxx array at once, including macros typed by hand; Custom leaves
    // it untouched.
    connect(m_Preset, &QComboBox::activated, this,
            [this]
            {
                const int preset = m_Preset->currentData().toInt();
                if (preset != int(FixedMacroType::Custom))
                    MacroConfiguration::CreateZxxMacros(m_Macros.Zxx, FixedMacroType(preset));
                UpdateDialog();
            });
    // Showing another macro is not an edit. Without the blocker, textChanged would send the new
    // text through OnFixedText as if it had been typed.
    connect(m_FixedSelect, &QComboBox::activated, this,
            [this]
            {
                const QSignalBlocker blocker(m_FixedEdit);
                m_FixedEdit->setText(Text(m_Macros.Zxx[std::size_t(std::max(0, m_FixedSelect->currentIndex()))]));
            });
    connect(m_Plugin, &QComboBox::activated, this, [this] { FillParameters(); });
    connect(m_Parameter, &QComboBox::activated, this,
            [this]
            {
                const int p = m_Parameter->currentData().toInt();
                // Parameter 383 is still written; 384 only brings up the notice and the macro
                // keeps its text.
                if (p >= kMaxMacroParameter)
                {
                    MessageReport::Notification(u"Only parameters 0 to 383 can be controlled using MIDI Macros. Use "
                                                u"Parameter Control Events to automate higher parameters.");
                    return;
                }
                // Signals stay on here on purpose: textChanged leads to OnMacroText, which stores
                // the macro and refreshes its row. Blocking them would change the field but not
                // m_Macros.
                m_MacroEdit->setText(QString::fromStdString(
                    MacroConfiguration::MakeSFxMacroString(ParameteredMacroType::PluginParameter, std::uint32_t(p))));
            });
    connect(m_Controller, &QComboBox::activated, this,
            [this]
            {
                m_MacroEdit->setText(QString::fromStdString(MacroConfiguration::MakeSFxMacroString(
                    ParameteredMacroType::MidiCC, std::uint32_t(m_Controller->currentData().toInt()))));
            });
    connect(m_MacroEdit, &QLineEdit::textChanged, this, [this] { OnMacroText(); });
    connect(m_FixedEdit, &QLineEdit::textChanged, this, [this] { OnFixedText(); });

    // Unused slots are skipped, so an entry's position is not its slot number. The zero-based slot
    // is kept as item data, while the label counts from one: slot 0 reads "FX1: ...".
    for (std::uint16_t s = 0; s < kMaxMixPlugins; s++)
    {
        const MixPluginSlot &slot = song.m_MixPlugins[s];
        if (!slot.IsUsed())
            continue;
        // The search ends at the array's end, so a name that fills the whole field without a
        // terminator is still read within bounds.
        const std::string name(slot.info.name,
                               std::find(slot.info.name, slot.info.name + sizeof(slot.info.name), '\0'));
        m_Plugin->addItem(QStringLiteral("FX%1: %2").arg(s + 1).arg(QString::fromStdU16String(zik::DecodeLocale(name))),
                          s);
    }
    // FillParameters comes before UpdateDialog, since UpdateGenerators looks the macro's parameter
    // up in the list that it fills.
    m_MacroSelect->setCurrentIndex(0);
    m_Kind->setCurrentIndex(std::max(0, m_Kind->findData(int(m_Macros.ClassifySFxMacro(0)))));
    m_FixedSelect->setCurrentIndex(0);
    m_Preset->setCurrentIndex(std::max(0, m_Preset->findData(int(m_Macros.ClassifyZxxMacros()))));
    FillParameters();
    UpdateDialog();
    m_Filling = false;
}

// An empty selection (-1) becomes macro 0, so the result can index SFx and m_Rows without a
// further check.
int CMidiMacroSetup::CurrentMacro() const
{
    return std::clamp(m_MacroSelect->currentIndex(), 0, int(MacroConfiguration::kNumSFx) - 1);
}

// Refills the fields from m_Macros but takes the kind from the combo, so callers set m_Kind first.
// That also lets a chosen Custom stay selected even if the text matches another kind. The former
// m_Filling value is put back rather than cleared, because the constructor calls this while its
// own fill is still running.
void CMidiMacroSetup::UpdateDialog()
{
    const bool filling = m_Filling;
    m_Filling = true;
    const int m = CurrentMacro();
    UpdateGenerators(m_Kind->currentData().toInt(), m);
    {
        const QSignalBlocker b1(m_MacroEdit), b2(m_FixedEdit);
        m_MacroEdit->setText(Text(m_Macros.SFx[std::size_t(m)]));
        m_FixedEdit->setText(Text(m_Macros.Zxx[std::size_t(std::max(0, m_FixedSelect->currentIndex()))]));
    }
    UpdateRows();
    m_Filling = filling;
}

// Plug-in and controller kinds swap the visible controls and select the macro's current number. A
// number that is not in the list gives index -1, an empty selection.
void CMidiMacroSetup::UpdateGenerators(int kind, int macro)
{
    if (kind == int(ParameteredMacroType::PluginParameter))
    {
        m_Controller->hide();
        m_Plugin->show();
        m_Parameter->show();
        m_Plugin->setEnabled(true);
        m_Parameter->setEnabled(true);
        m_GeneratorLabel->setText(QStringLiteral("Plugin/Param"));
        const int p = m_Macros.MacroToPluginParameter(std::uint32_t(macro));
        const QSignalBlocker blocker(m_Parameter);
        m_Parameter->setCurrentIndex(m_Parameter->findData(p));
    }
    else if (kind == int(ParameteredMacroType::MidiCC))
    {
        m_Plugin->hide();
        m_Parameter->hide();
        m_Plugin->setEnabled(false);
        m_Parameter->setEnabled(false);
        m_Controller->show();
        m_Controller->setEnabled(true);
        m_GeneratorLabel->setText(QStringLiteral("MIDI CC"));
        const QSignalBlocker blocker(m_Controller);
        m_Controller->setCurrentIndex(m_Controller->findData(m_Macros.MacroToMidiCC(std::uint32_t(macro))));
    }
    else
    {
        // Other kinds only grey the controls out; whichever set was visible before stays in place.
        m_Plugin->setEnabled(false);
        m_Parameter->setEnabled(false);
        m_Controller->setEnabled(false);
    }
}

// A negative argument refreshes all rows, which is needed when the selection moves, as the
// highlight changes on two of them. Typing changes one macro, so OnMacroText passes just that row.
void CMidiMacroSetup::UpdateRows(int only)
{
    const int selected = CurrentMacro();
    for (int i = 0; i < int(MacroConfiguration::kNumSFx); i++)
    {
        if (only >= 0 && i != only)
            continue;
        Row &row = m_Rows[i];
        row.text->setText(Text(m_Macros.SFx[std::size_t(i)]));
        const QColor background = i == selected ? QColor(200, 200, 225) : QColor(245, 245, 245);
        row.text->SetBackColour(background);
        row.description->SetBackColour(background);
        // Plug-in macros are described by parameter number alone, since the same macro can address
        // different plug-ins; "Show All..." appears only on these rows to list them.
        const bool plugin = m_Macros.ClassifySFxMacro(std::uint32_t(i)) == ParameteredMacroType::PluginParameter;
        row.description->setText(
            plugin ? QStringLiteral("Control Plugin Param %1").arg(m_Macros.MacroToPluginParameter(std::uint32_t(i)))
                   : QString::fromStdU16String(m_Macros.DescribeSFxMacro(std::uint32_t(i), nullptr)));
        row.showAll->setVisible(plugin);
    }
}

void CMidiMacroSetup::FillParameters()
{
    const int slot = m_Plugin->currentData().isValid() ? m_Plugin->currentData().toInt() : -1;
    // Skips the refill when the same slot is already listed. An empty list is tried again, so a
    // slot without entries does not count as done.
    if (slot == m_ParameterPlugin && m_Parameter->count() > 0)
        return;
    m_ParameterPlugin = slot;
    const QSignalBlocker blocker(m_Parameter);
    m_Parameter->clear();
    if (slot < 0 || slot >= kMaxMixPlugins || m_Song.m_MixPlugins[std::size_t(slot)].instance == nullptr)
        return;
    m_Parameter->setUpdatesEnabled(false);
    FillPluginParameterComboBox(*m_Parameter, *m_Song.m_MixPlugins[std::size_t(slot)].instance);
    m_Parameter->setUpdatesEnabled(true);
    // Selects the parameter of the current macro; if this plug-in has no such entry, the combo is
    // left blank instead of suggesting another one.
    m_Parameter->setCurrentIndex(m_Parameter->findData(m_Macros.MacroToPluginParameter(std::uint32_t(CurrentMacro()))));
}

// Runs after each change of the field. Signals are blocked while the text is replaced, or setText
// would call the handler again from within itself. Callers must read the text from the edit
// afterwards, since it may differ from what was typed.
bool CMidiMacroSetup::CheckText(QLineEdit &edit, const MacroConfiguration::Macro &stored, bool allowZ)
{
    std::string text = edit.text().toLatin1().toStdString();
    const general::MacroTextCheck check = general::FilterMacroText(text, allowZ);
    if (check == general::MacroTextCheck::Unchanged)
        return true;
    const int cursor = edit.cursorPosition();
    const QSignalBlocker blocker(edit);
    if (check == general::MacroTextCheck::Invalid)
    {
        // Goes back to the last stored macro and steps the cursor back over the refused character:
        // "g" typed after "F0" leaves "F0" with the cursor at 2. A paste with one invalid
        // character is refused as a whole.
        edit.setText(Text(stored));
        edit.setCursorPosition(std::max(0, cursor - 1));
        Beep();
        return false;
    }
    edit.setText(QString::fromLatin1(text));
    // setText moves the cursor to the end, so it is put back to allow typing on in the middle of a
    // macro.
    edit.setCursorPosition(cursor);
    // The corrected text is what gets stored.
    return true;
}

// Stores first and classifies second, so the kind combo, the generator controls and the row follow
// the typed text. Typing a controller macro by hand therefore switches the dialog to the
// controller list.
void CMidiMacroSetup::OnMacroText()
{
    if (m_Filling)
        return;
    const int m = CurrentMacro();
    if (!CheckText(*m_MacroEdit, m_Macros.SFx[std::size_t(m)], true))
        return;
    SetMacro(m_Macros.SFx[std::size_t(m)], m_MacroEdit->text());
    const int kind = int(m_Macros.ClassifySFxMacro(std::uint32_t(m)));
    m_Kind->setCurrentIndex(std::max(0, m_Kind->findData(kind)));
    UpdateGenerators(kind, m);
    UpdateRows(m);
}

// The preset is a property of all fixed macros together, so a change to one of them means
// classifying the whole set again.
void CMidiMacroSetup::OnFixedText()
{
    if (m_Filling)
        return;
    const std::size_t z = std::size_t(std::max(0, m_FixedSelect->currentIndex()));
    if (!CheckText(*m_FixedEdit, m_Macros.Zxx[z], false))
        return;
    SetMacro(m_Macros.Zxx[z], m_FixedEdit->text());
    m_Preset->setCurrentIndex(std::max(0, m_Preset->findData(int(m_Macros.ClassifyZxxMacros()))));
}

// Lists the loaded plug-ins that have the macro's parameter. Numbers count from zero: a plug-in
// with 128 parameters is listed for 127 and skipped for 128. A negative number matches nothing and
// leaves only the heading.
void CMidiMacroSetup::ShowAll(int macro)
{
    const int p = m_Macros.MacroToPluginParameter(std::uint32_t(macro));
    zik::ustring text =
        zik::DecodeASCII(QStringLiteral("These are the parameters that can be controlled by macro SF%1:\n\n")
                             .arg(QString::number(macro, 16).toUpper())
                             .toStdString());
    for (std::uint16_t k = 0; k < kMaxMixPlugins; k++)
    {
        IMixPlugin *plugin = m_Song.m_MixPlugins[k].instance;
        if (plugin == nullptr || p < 0 || plugin->GetNumParameters() <= std::uint32_t(p))
            continue;
        const MixPluginSlot &slot = m_Song.m_MixPlugins[k];
        const std::string name(slot.info.name,
                               std::find(slot.info.name, slot.info.name + sizeof(slot.info.name), '\0'));
        text += zik::DecodeASCII("FX" + std::to_string(k + 1) + ": ") + zik::DecodeLocale(name) + u"\t" +
                plugin->GetParameterLabel(std::uint32_t(p)) + u"\n";
    }
    MessageReport::NotificationWithCaption(text, u"Macro -> Parameters");
}
