/*
 * Lets the user search the commands, change their shortcuts and import or export whole key maps.
 * The edits go to m_WorkingSet, a copy of the active bindings, and OnOK hands that copy to the
 * publish callback. Control flows downwards: a category or search fills the command list, the
 * selected command fills the choice combo box, and the selected choice fills the key field and the
 * event check boxes. Edits to the bindings end in Refresh, which runs the lower part of that chain
 * again. m_SelCommand, m_SelChoice and m_RefreshPending tell the steps what is shown and whether
 * it must be reloaded.
 */
#include "zikdesk/setup/OptionsKeyboard.h"

#include "zikdesk/UserInteraction.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/controls/NumberEdit.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/setup/CustEdit.h"
#include "zikdesk/setup/PageNumbers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace
{

// Item data of the command list: the command's id, or -1 for headings and separators, which cannot
// be set up.
constexpr int CommandRole = Qt::UserRole;
// Upper limit of the chord interval in milliseconds, applied while typing and again on saving.
constexpr int MaxChordInterval = 5000;
// The note keys of the pattern editor, whose repetition on hold the page switches.
constexpr int FirstNoteKey = 231, LastNoteKey = 264;

// A run of command ids with both ends included, and whether a separator line follows the last one.
struct Range
{
    int first, last;
    bool separator;
};

// Expands the ranges into single ids in the order given, which becomes the order in the list. {0,
// 16, true} adds the 17 commands 0 to 16 and notes a separator after 16. Without ranges the
// category has no commands, and the constructor leaves it out of the combo box.
COptionsKeyboard::KeyCategory Category(const char *title, InputTargetContext context,
                                       std::initializer_list<Range> ranges)
{
    COptionsKeyboard::KeyCategory category{QString::fromLatin1(title), context, {}, {}};
    for (const Range &range : ranges)
    {
        for (int id = range.first; id <= range.last; id++)
            category.commands.push_back(static_cast<CommandID>(id));
        if (range.separator)
            category.separatorsAfter.push_back(static_cast<CommandID>(range.last));
    }
    return category;
}

QString CommandText(const KeyCommandSet &set, CommandID cmd)
{
    return QString::fromStdU16String(set.GetCommandText(cmd));
}

} // namespace

// The ids are plain CommandID values, so a renumbered enumeration needs these ranges changed with
// it. A category's context also matters beyond display: ApplyKeyChoice gives it to new shortcuts.
// The leading spaces indent the titles in the combo box.
std::vector<COptionsKeyboard::KeyCategory> COptionsKeyboard::BuildCategories()
{
    std::vector<KeyCategory> categories;
    categories.push_back(Category("Global keys", kCtxGlobal,
                                  {{0, 16, true}, {17, 29, true}, {30, 41, true}, {42, 59, true}, {60, 65, true},
                                   {66, 66, false}}));
    categories.push_back(Category("  General [Top]", kCtxCtrlGeneral, {}));
    categories.push_back(Category("  General [Bottom]", kCtxViewGeneral, {}));
    categories.push_back(Category("  Pattern Editor [Top]", kCtxCtrlPatterns, {}));
    categories.push_back(Category("  Pattern Editor - Order List", kCtxCtrlOrderlist,
                                  {{1005, 1010, true}, {1011, 1014, true}, {1015, 1032, true}, {1033, 1034, false}}));
    categories.push_back(Category("  Pattern Editor - Quick Channel Settings", kCtxChannelSettings, {{1035, 1037, false}}));
    // The ranges are deliberately not in numeric order; 75 to 82 are listed before 67 to 74.
    categories.push_back(Category("    Pattern Editor - General", kCtxViewPatterns,
                                  {{75, 82, true},
                                   {67, 74, true},
                                   {83, 88, true},
                                   {227, 230, true},
                                   {111, 130, true},
                                   {131, 139, true},
                                   {213, 226, true},
                                   {179, 190, true},
                                   {191, 200, true},
                                   {201, 212, true},
                                   {140, 178, true}}));
    categories.push_back(Category("        Pattern Editor - Note Column", kCtxViewPatternsNote,
                                  {{231, 264, true}, {367, 376, true}, {387, 395, false}}));
    categories.push_back(Category("        Pattern Editor - Instrument Column", kCtxViewPatternsIns, {{396, 405, false}}));
    categories.push_back(Category("        Pattern Editor - Volume Column", kCtxViewPatternsVol, {{406, 430, false}}));
    categories.push_back(Category("        Pattern Editor - Effect Column", kCtxViewPatternsFX, {{447, 480, false}}));
    categories.push_back(
        Category("        Pattern Editor - Effect Parameter Column", kCtxViewPatternsFXparam, {{431, 446, false}}));
    categories.push_back(Category("  Sample [Top]", kCtxCtrlSamples, {}));
    categories.push_back(Category("    Sample Editor", kCtxViewSamples,
                                  {{543, 576, true}, {534, 542, true}, {577, 586, false}}));
    categories.push_back(Category("  Instrument Editor", kCtxCtrlInstruments, {{520, 533, false}}));
    categories.push_back(Category("    Envelope Editor", kCtxViewInstruments, {{481, 519, false}}));
    categories.push_back(Category("  Comments [Top]", kCtxCtrlComments, {}));
    categories.push_back(Category("  Comments [Bottom]", kCtxViewComments, {{1038, 1039, false}}));
    categories.push_back(Category("  Plugin Editor", kCtxVSTGUI, {{996, 1004, false}}));
    return categories;
}

// Gives out the stored function by reference so that it can be replaced; Beep() accepts an empty
// one.
std::function<void()> &COptionsKeyboard::BeepHook()
{
    static std::function<void()> beep = [] { QApplication::beep(); };
    return beep;
}

// The working set is a deep copy made from the active one, so abandoning the page drops the edits
// without having to undo them.
COptionsKeyboard::COptionsKeyboard(AppSettings &settings, const KeyCommandSet &active,
                                   std::function<void(const KeyCommandSet &)> publish, zik::FilePath programFolder,
                                   QWidget *parent)
    : CSetupPageBase(SetupPage::Keyboard, parent), m_Settings(settings), m_ActiveSet(active),
      m_Publish(std::move(publish)), m_WorkingSet(std::make_unique<KeyCommandSet>(active)),
      m_Categories(BuildCategories()), m_KeyFilePath(settings.m_KeyConfigFile.ToWide()),
      m_ProgramFolder(std::move(programFolder))
{
    auto *layout = new QVBoxLayout(this);

    auto *categoryRow = new QHBoxLayout;
    auto *categoryLabel = new QLabel(tr("Select category:"), this);
    m_CategoryCombo = Named(new QComboBox(this), 2092);
    categoryLabel->setBuddy(m_CategoryCombo);
    categoryRow->addWidget(categoryLabel);
    categoryRow->addWidget(m_CategoryCombo, 1);
    layout->addLayout(categoryRow);

    auto *findRow = new QHBoxLayout;
    auto *findLabel = new QLabel(tr("Find:"), this);
    m_FindText = Named(new QLineEdit(this), 2438);
    findLabel->setBuddy(m_FindText);
    auto *findKeyLabel = new QLabel(tr("Key:"), this);
    m_FindKey = Named(new CCustEdit(this), 2411);
    findKeyLabel->setBuddy(m_FindKey);
    findRow->addWidget(findLabel);
    findRow->addWidget(m_FindText, 1);
    findRow->addWidget(findKeyLabel);
    findRow->addWidget(m_FindKey, 1);
    layout->addLayout(findRow);

    auto *middle = new QHBoxLayout;
    m_CommandList = Named(new QListWidget(this), 2129);
    middle->addWidget(m_CommandList, 3);

    auto *right = new QVBoxLayout;
    auto *setup = new QGroupBox(tr("Key setup for selected command "), this);
    auto *setupGrid = new QGridLayout(setup);
    m_ChoiceCombo = Named(new QComboBox(setup), 2090);
    auto *keyLabel = new QLabel(tr("Key:"), setup);
    m_KeyEdit = Named(new CCustEdit(setup), 2098);
    keyLabel->setBuddy(m_KeyEdit);
    m_CheckDown = Named(new QCheckBox(tr("On Key Down"), setup), 2094);
    m_CheckHold = Named(new QCheckBox(tr("On Key Hold"), setup), 2095);
    m_CheckUp = Named(new QCheckBox(tr("On Key Up"), setup), 2096);
    m_Delete = Named(new QPushButton(tr("Delete"), setup), 2101);
    m_Restore = Named(new QPushButton(tr("Restore"), setup), 2100);
    setupGrid->addWidget(m_ChoiceCombo, 0, 0, 1, 2);
    setupGrid->addWidget(keyLabel, 1, 0);
    setupGrid->addWidget(m_KeyEdit, 1, 1);
    setupGrid->addWidget(m_CheckDown, 2, 0, 1, 2);
    setupGrid->addWidget(m_CheckHold, 3, 0, 1, 2);
    setupGrid->addWidget(m_CheckUp, 4, 0, 1, 2);
    setupGrid->addWidget(m_Delete, 5, 0);
    setupGrid->addWidget(m_Restore, 5, 1);
    right->addWidget(setup);

    auto *misc = new QGroupBox(tr("Misc"), this);
    auto *miscGrid = new QGridLayout(misc);
    // Kept in local names as well, for the layout and connections below.
    auto *yes = m_RepeatYes = Named(new QPushButton(tr("Yes"), misc), 2108);
    auto *no = m_RepeatNo = Named(new QPushButton(tr("No"), misc), 2109);
    // The two buttons show which answer holds, as pressed-in buttons.
    yes->setCheckable(true);
    no->setCheckable(true);
    auto *chordLabel = new QLabel(tr("Chord detect interval (ms):"), misc);
    m_ChordInterval = Named(new CNumberEdit(misc), 2206);
    m_ChordInterval->AllowNegative(false);
    m_ChordInterval->AllowFractions(false);
    chordLabel->setBuddy(m_ChordInterval);
    miscGrid->addWidget(new QLabel(tr("Repeat notes on hold?"), misc), 0, 0);
    miscGrid->addWidget(yes, 0, 1);
    miscGrid->addWidget(no, 0, 2);
    miscGrid->addWidget(chordLabel, 1, 0);
    miscGrid->addWidget(m_ChordInterval, 1, 1, 1, 2);
    right->addWidget(misc);

    auto *mapping = new QGroupBox(tr("Keyboard Mapping"), this);
    auto *mappingLayout = new QVBoxLayout(mapping);
    auto *importKeys = Named(new QPushButton(tr("Import Keys..."), mapping), 2103);
    auto *exportKeys = Named(new QPushButton(tr("Export Keys..."), mapping), 2102);
    auto *defaults = Named(new QPushButton(tr("Restore default configuration"), mapping), 2436);
    mappingLayout->addWidget(importKeys);
    mappingLayout->addWidget(exportKeys);
    mappingLayout->addWidget(defaults);
    right->addWidget(mapping);
    right->addStretch();
    middle->addLayout(right, 2);
    layout->addLayout(middle, 1);

    auto *logRow = new QHBoxLayout;
    logRow->addWidget(new QLabel(tr("Error Log:"), this));
    logRow->addStretch();
    auto *clearLog = Named(new QPushButton(tr("Clear Log"), this), 2107);
    logRow->addWidget(clearLog);
    layout->addLayout(logRow);
    m_Log = Named(new QPlainTextEdit(this), 2105);
    m_Log->setReadOnly(true);
    m_Log->setMaximumHeight(Scaled(80));
    layout->addWidget(m_Log);

    // Keeps Enter, pressed in a field of the dialog, from triggering one of these buttons.
    for (QPushButton *button : {m_Delete, m_Restore, yes, no, importKeys, exportKeys, defaults, clearLog})
        button->setAutoDefault(false);

    {
        Filling filling(*this);
        for (std::size_t i = 0; i < m_Categories.size(); i++)
        {
            // Empty categories are left out, so a position in the combo box is not a category
            // index. The index is stored as item data instead: the order list category has index 4
            // but is the second entry.
            if (!m_Categories[i].commands.empty())
                m_CategoryCombo->addItem(m_Categories[i].title, static_cast<int>(i));
        }
        m_CategoryCombo->setCurrentIndex(0);
        FillCommandList(m_CategoryCombo->currentData().toInt());
        // The key field reports a newly entered key through this callback, which leads to the same
        // path as a click on an event check box.
        m_KeyEdit->SetOwner([this] { ApplyKeyChoice(); }, false);
        m_FindKey->SetOwner({}, true);
        m_Log->clear();
        m_ChordInterval->setText(QString::number(m_Settings.m_AutoChordWaitTime.Get()));
        ShowRepeatState();
    }

    connect(m_ChoiceCombo, &QComboBox::activated, this, [this] { OnChoiceSelected(); });
    // FillCommandList changes the current row while it clears and fills the list. Those changes
    // are ignored here, as it calls OnCommandSelected itself once the list is complete.
    connect(m_CommandList, &QListWidget::currentRowChanged, this,
            [this]
            {
                if (!IsFilling())
                    OnCommandSelected();
            });
    connect(m_CategoryCombo, &QComboBox::activated, this, [this] { OnCategoryChanged(); });
    connect(m_ChordInterval, &QLineEdit::textChanged, this, [this] { OnChordIntervalUpdate(); });
    connect(m_Delete, &QPushButton::clicked, this, [this] { OnDeleteChoice(); });
    connect(m_Restore, &QPushButton::clicked, this, [this] { OnRestoreChoice(); });
    connect(importKeys, &QPushButton::clicked, this, [this] { OnImportKeys(); });
    connect(exportKeys, &QPushButton::clicked, this, [this] { OnExportKeys(); });
    // Uses clicked, not toggled: OnChoiceSelected sets these boxes from code, and with toggled
    // that would write a half-loaded choice back into the bindings.
    for (QCheckBox *check : {m_CheckDown, m_CheckHold, m_CheckUp})
        connect(check, &QCheckBox::clicked, this, [this] { ApplyKeyChoice(); });
    connect(yes, &QPushButton::clicked, this, [this] { OnRepeatNotes(true); });
    connect(no, &QPushButton::clicked, this, [this] { OnRepeatNotes(false); });
    connect(clearLog, &QPushButton::clicked, this,
            [this]
            {
                m_Log->clear();
                Refresh();
            });
    connect(defaults, &QPushButton::clicked, this, [this] { OnRestoreDefaults(); });
    connect(m_FindText, &QLineEdit::textChanged, this, [this] { OnFindTextChanged(); });
    connect(m_FindKey, &QLineEdit::textChanged, this, [this] { OnFindKeyChanged(); });
}

COptionsKeyboard::~COptionsKeyboard() = default;

void COptionsKeyboard::Beep()
{
    if (BeepHook())
        BeepHook()();
}

// Zero without a selected command, so index checks against this count also fail for headings and
// separators.
int COptionsKeyboard::ChoiceCount() const
{
    return m_SelCommand >= 0 ? m_WorkingSet->GetKeyListSize(static_cast<CommandID>(m_SelCommand)) : 0;
}

// Fills the list from one category, or from all of them when `category` is negative, keeping the
// commands that pass both the key and the text filter. The command selected before is selected
// again if it is still listed.
void COptionsKeyboard::FillCommandList(int category)
{
    const QString text = m_FindText->text().toLower();
    const std::uint8_t findCode = m_FindKey->KeyCode(), findMods = m_FindKey->Modifiers();
    const bool searching = !text.isEmpty() || findCode != 0;

    // Read before the list is cleared, which deletes the items. It stays -1 for a heading, and no
    // command id equals that.
    int remembered = -1;
    if (QListWidgetItem *current = m_CommandList->currentItem())
        remembered = current->data(CommandRole).toInt();
    {
        Filling filling(*this);
        m_CommandList->clear();
        const int count = static_cast<int>(m_Categories.size());
        // One loop serves both cases: a negative category spans from 0 to the last index, any
        // other gives a single pass, limited to the last category.
        const int first = category < 0 ? 0 : std::min(category, count - 1);
        const int last = category < 0 ? count - 1 : first;
        QListWidgetItem *select = nullptr;
        for (int c = first; c <= last; c++)
        {
            const KeyCategory &entry = m_Categories[c];
            // Headings make sense only when several categories are listed. The flag stays set
            // until the first visible match, so a category without one gets no heading.
            bool headingDue = first != last;
            for (const CommandID cmd : entry.commands)
            {
                bool match = true;
                if (findCode != 0)
                {
                    const auto &keys = m_WorkingSet->GetKeys(cmd);
                    // The modifiers must be equal, not merely included: searching for a key
                    // without Ctrl does not find its Ctrl combination.
                    match = std::any_of(keys.begin(), keys.end(), [&](const KeyCombo &kc)
                                        { return kc.code == findCode && kc.mods == findMods; });
                }
                if (match && !text.isEmpty())
                    match = CommandText(*m_WorkingSet, cmd).toLower().contains(text);
                if (!match)
                    continue;
                m_SelCategory = c;
                // Hidden commands get no row, but the separator check below still runs for them,
                // so a group ending in a hidden command keeps its separator.
                if (!m_WorkingSet->IsHidden(cmd))
                {
                    if (searching && headingDue)
                    {
                        auto *heading =
                            new QListWidgetItem(QStringLiteral("------ ") + entry.title.trimmed() + QStringLiteral(" ------"),
                                                m_CommandList);
                        heading->setData(CommandRole, -1);
                        headingDue = false;
                    }
                    auto *item = new QListWidgetItem(CommandText(*m_WorkingSet, cmd), m_CommandList);
                    item->setData(CommandRole, static_cast<int>(cmd));
                    if (cmd == remembered && !select)
                        select = item;
                }
                if (std::find(entry.separatorsAfter.begin(), entry.separatorsAfter.end(), cmd) !=
                    entry.separatorsAfter.end())
                {
                    auto *separator = new QListWidgetItem(QString::fromLatin1(SeparatorLine), m_CommandList);
                    separator->setData(CommandRole, -1);
                }
            }
        }
        // Falls back to the first row. With an empty list `select` stays null and there is no
        // current item, which OnCommandSelected treats like a heading.
        if (!select && m_CommandList->count() > 0)
            select = m_CommandList->item(0);
        m_CommandList->setCurrentItem(select);
    }
    // Needed because the row changes above were ignored while filling.
    OnCommandSelected();
}

// Searches the rows now listed and returns false when the command is not among them, for instance
// because of a filter. Changing the row raises currentRowChanged, which loads the command's
// shortcuts.
bool COptionsKeyboard::SelectCommand(CommandID cmd)
{
    for (int row = 0; row < m_CommandList->count(); row++)
    {
        if (m_CommandList->item(row)->data(CommandRole).toInt() == cmd)
        {
            m_CommandList->setCurrentRow(row);
            return true;
        }
    }
    return false;
}

void COptionsKeyboard::EnableKeySetup(bool enable)
{
    for (QWidget *control : std::initializer_list<QWidget *>{m_ChoiceCombo, m_KeyEdit, m_CheckDown, m_CheckHold,
                                                             m_CheckUp})
        control->setEnabled(enable);
}

// Loads the choices of the current row's command into the combo box and shows the first one. A row
// without a command empties and disables the key setup.
void COptionsKeyboard::OnCommandSelected()
{
    QListWidgetItem *item = m_CommandList->currentItem();
    const int cmd = item ? item->data(CommandRole).toInt() : -1;
    if (cmd < 0)
    {
        // A heading or a separator: nothing to set up.
        m_ChoiceCombo->clear();
        m_KeyEdit->SetKey(0, 0);
        for (QCheckBox *check : {m_CheckDown, m_CheckHold, m_CheckUp})
            check->setChecked(false);
        EnableKeySetup(false);
        m_SelCommand = -1;
        return;
    }
    // The same command need not be loaded twice, unless Refresh or an empty choice has asked for
    // it through m_RefreshPending.
    if (cmd == m_SelCommand && !m_RefreshPending)
        return;
    m_RefreshPending = false;
    EnableKeySetup(true);
    m_SelCommand = cmd;
    m_SelCategory = -1;
    // The category is looked up from the command itself, as a search can list commands of several
    // categories at once.
    for (std::size_t c = 0; c < m_Categories.size(); c++)
    {
        const auto &commands = m_Categories[c].commands;
        if (std::find(commands.begin(), commands.end(), cmd) != commands.end())
        {
            m_SelCategory = static_cast<int>(c);
            break;
        }
    }
    m_ChoiceCombo->clear();
    const int count = ChoiceCount();
    for (int i = 0; i < count; i++)
        m_ChoiceCombo->addItem(tr("Choice %1 (of %2)").arg(i + 1).arg(count), i);
    // The extra entry carries the count as its index, one past the last choice. With two shortcuts
    // the entries hold 0, 1 and, for "<new>", 2.
    m_ChoiceCombo->addItem(QStringLiteral("<new>"), count);
    m_ChoiceCombo->setCurrentIndex(0);
    // Matches no choice, so OnChoiceSelected does not mistake choice 0 of the new command for the
    // one already shown.
    m_SelChoice = -1;
    OnChoiceSelected();
}

// Shows the key and events of the chosen shortcut, or blank controls for "<new>" and for an empty
// combo box.
void COptionsKeyboard::OnChoiceSelected()
{
    const int choice = m_ChoiceCombo->currentData().isValid() ? m_ChoiceCombo->currentData().toInt() : -1;
    const int count = ChoiceCount();
    if (choice < 0 || choice >= count)
    {
        // Remembers the position where a new shortcut will go. The pending mark makes the next
        // selection reload, because the controls have been blanked and show no stored key.
        m_SelChoice = choice < 0 ? count : choice;
        m_RefreshPending = true;
        m_KeyEdit->SetKey(0, 0);
        for (QCheckBox *check : {m_CheckDown, m_CheckHold, m_CheckUp})
            check->setChecked(false);
        return;
    }
    if (choice == m_SelChoice && !m_RefreshPending)
        return;
    m_SelChoice = choice;
    m_RefreshPending = false;
    const KeyCombo kc = m_WorkingSet->GetKey(static_cast<CommandID>(m_SelCommand), choice);
    m_KeyEdit->SetKey(kc.mods, kc.code);
    // The event value is a set of bits, so one shortcut can fire on key down, hold and up
    // together.
    m_CheckDown->setChecked(kc.event & kKeyEventDown);
    m_CheckHold->setChecked(kc.event & kKeyEventRepeat);
    m_CheckUp->setChecked(kc.event & kKeyEventUp);
}

// Reloads the shown command after the bindings changed, returns to the same choice and marks the
// page modified.
void COptionsKeyboard::Refresh()
{
    // Saved first, because OnCommandSelected resets the selection to choice 0.
    const int choice = m_SelChoice;
    m_RefreshPending = true;
    OnCommandSelected();
    // If the index is gone, the last entry, "<new>", is taken. After deleting choice 2 of three,
    // the index 2 now belongs to "<new>" and is found directly.
    const int entry = m_ChoiceCombo->findData(choice);
    m_ChoiceCombo->setCurrentIndex(entry >= 0 ? entry : m_ChoiceCombo->count() - 1);
    // Setting the index from code does not raise activated, so the choice has to be loaded
    // explicitly.
    OnChoiceSelected();
    ShowRepeatState();
    SetModified();
}

// Presses "Yes" when all shortcuts of the note keys repeat and "No" when none does. A mixture
// leaves both unpressed; with no shortcuts at all, "No" is pressed.
void COptionsKeyboard::ShowRepeatState()
{
    bool any = false, all = true;
    for (int id = FirstNoteKey; id <= LastNoteKey; id++)
    {
        for (const KeyCombo &kc : m_WorkingSet->GetKeys(static_cast<CommandID>(id)))
        {
            const bool repeats = kc.event & kKeyEventRepeat;
            any = any || repeats;
            all = all && repeats;
        }
    }
    m_RepeatYes->setChecked(any && all);
    m_RepeatNo->setChecked(!any);
}

// An empty report adds nothing. Line ends are turned into plain newlines before the text goes in
// front of the log.
void COptionsKeyboard::AddToLog(const zik::ustring &report)
{
    if (report.empty())
        return;
    QString text = QString::fromStdU16String(report);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The newest report first.
    m_Log->setPlainText(text + m_Log->toPlainText());
}

// Stores the key field and check boxes as the selected choice of the command, replacing the old
// one or adding a new one. The checks and the conflict question come before any change to this
// command, so every early return leaves its shortcuts as they were.
void COptionsKeyboard::ApplyKeyChoice()
{
    auto &ui = UserInteraction::Get();
    if (m_SelCommand < 0 || m_SelCategory < 0)
    {
        ui.Show(u"Invalid slot.", u"Invalid key data", MessageBoxFlags::IconWarning, this);
        return;
    }
    std::uint8_t events = 0;
    if (m_CheckDown->isChecked())
        events |= kKeyEventDown;
    if (m_CheckHold->isChecked())
        events |= kKeyEventRepeat;
    if (m_CheckUp->isChecked())
        events |= kKeyEventUp;
    if (m_KeyEdit->KeyCode() == 0)
    {
        ui.Show(u"You need to say to which key you'd like to map this command to.", u"Invalid key data",
                MessageBoxFlags::IconWarning, this);
        return;
    }
    // A shortcut without an event could never fire, so key down is assumed. The check box follows
    // when Refresh reloads the choice.
    if (events == 0)
    {
        Beep();
        events = kKeyEventDown;
    }
    const auto cmd = static_cast<CommandID>(m_SelCommand);
    // The context comes from the command's category, not from the user, and decides below whether
    // a clash counts as a real conflict.
    const KeyCombo kc(m_Categories[m_SelCategory].context, m_KeyEdit->Modifiers(), m_KeyEdit->KeyCode(), events);

    const auto [other, otherKey] = m_WorkingSet->FindConflictingCommand(kc, cmd, true);
    // A key of a parent or child context is only reported in the log; the same context must be decided.
    if (other != kcNull && other != cmd && otherKey.ctx == kc.ctx)
    {
        const zik::ustring question = u"New shortcut (" + kc.GetKeyText() + u") has the same key combination as " +
                                      m_WorkingSet->GetCommandText(other) + u" in " +
                                      KeyCommandSet::ContextName(otherKey.ctx) +
                                      u".\nDo you want to delete the other shortcut, only keeping the new one?";
        switch (ui.Show(question, u"Shortcut Conflict", MessageBoxFlags::YesNoCancel | MessageBoxFlags::IconQuestion,
                        this))
        {
        case MessageBoxResult::Yes:
            AddToLog(m_WorkingSet->RemoveKeyCombination(otherKey, other));
            break;
        // The other shortcut is not removed here, and the new one is still entered.
        case MessageBoxResult::No:
            break;
        default:
        {
            // Cancel: the key field already shows the rejected key, so the stored one is put back,
            // or nothing for a choice that does not exist yet.
            if (m_SelChoice >= 0 && m_SelChoice < ChoiceCount())
            {
                const KeyCombo stored = m_WorkingSet->GetKey(cmd, m_SelChoice);
                m_KeyEdit->SetKey(stored.mods, stored.code);
            }
            else
            {
                m_KeyEdit->SetKey(0, 0);
            }
            return;
        }
        }
    }

    // For "<new>" the position equals the count, so nothing is removed.
    int position = m_SelChoice;
    if (position >= 0 && position < ChoiceCount())
        AddToLog(m_WorkingSet->RemoveKeyCombinationAt(position, cmd));
    // The count is read again after the removal. Replacing choice 1 of two leaves one, and 1 is
    // still within 0 to 1, so the new key takes the old place; for "<new>" with two choices the
    // position 2 appends.
    position = std::clamp(position, 0, ChoiceCount());
    AddToLog(m_WorkingSet->AddKeyCombination(kc, cmd, true, position, true));
    Refresh();
}

// Puts one choice back to what the active bindings hold at the same index. It beeps if that index
// does not exist in both the working and the active set, as there is then nothing to replace or
// nothing to restore from.
void COptionsKeyboard::OnRestoreChoice()
{
    const auto cmd = static_cast<CommandID>(m_SelCommand);
    if (m_SelCommand < 0 || m_SelChoice < 0 || m_SelChoice >= ChoiceCount() ||
        m_SelChoice >= m_ActiveSet.GetKeyListSize(cmd))
    {
        Beep();
        return;
    }
    m_WorkingSet->RemoveKeyCombinationAt(m_SelChoice, cmd);
    // The position is limited to the count after the removal, which is one of the places where the
    // shortcut can still be inserted.
    m_WorkingSet->AddKeyCombination(m_ActiveSet.GetKey(cmd, m_SelChoice), cmd, true,
                                    std::min(m_SelChoice, ChoiceCount()), true);
    Refresh();
}

// Removes the selected choice and logs the result. "<new>" stands for no stored shortcut, so there
// it only beeps.
void COptionsKeyboard::OnDeleteChoice()
{
    if (m_SelCommand < 0 || m_SelChoice < 0 || m_SelChoice >= ChoiceCount())
    {
        Beep();
        return;
    }
    AddToLog(m_WorkingSet->RemoveKeyCombinationAt(m_SelChoice, static_cast<CommandID>(m_SelCommand)));
    Refresh();
}

// Adds or removes the repeat event for all shortcuts of the note keys, then reloads the page. The
// final ShowRepeatState in Refresh also corrects the pressed look of the two buttons, since a
// click on a checkable button toggles it by itself.
void COptionsKeyboard::OnRepeatNotes(bool hold)
{
    for (int id = FirstNoteKey; id <= LastNoteKey; id++)
    {
        const auto cmd = static_cast<CommandID>(id);
        // Each choice is taken out and put back with its new events, so that the derived bindings follow.
        for (int i = 0; i < m_WorkingSet->GetKeyListSize(cmd); i++)
        {
            KeyCombo kc = m_WorkingSet->GetKey(cmd, i);
            const std::uint8_t events =
                hold ? (kc.event | kKeyEventRepeat) : static_cast<std::uint8_t>(kc.event & ~kKeyEventRepeat);
            // Skips shortcuts that already fit. It also skips those that would end up with no
            // event: a hold-only shortcut stays as it is when repetition is turned off, whereas
            // "down and hold" becomes "down".
            if (events == kc.event || events == 0)
                continue;
            const auto &keys = m_WorkingSet->GetKeys(cmd);
            // Looked up before the removal, while the list is unchanged. The shortcut cannot find
            // itself, as its events differ from the new ones.
            const bool twin = std::find(keys.begin(), keys.end(), KeyCombo(kc.ctx, kc.mods, kc.code, events)) !=
                              keys.end();
            m_WorkingSet->RemoveKeyCombinationAt(i, cmd);
            if (twin)
            {
                // The choice it becomes is there already: one of the two is enough.
                i--;
                continue;
            }
            kc.event = events;
            // Put back at the same index, so the order of the choices stays and the loop moves on
            // to the next one.
            m_WorkingSet->AddKeyCombination(kc, cmd, true, i, false);
        }
    }
    Refresh();
}

// The second button is the default, so an unthinking Enter keeps the custom keys. Even after "Yes"
// the defaults are only in the working set until OnOK publishes them.
void COptionsKeyboard::OnRestoreDefaults()
{
    if (UserInteraction::Get().Show(u"Discard all custom changes and restore default key configuration?", u"",
                                    MessageBoxFlags::YesNo | MessageBoxFlags::IconQuestion |
                                        MessageBoxFlags::DefaultButton2,
                                    this) != MessageBoxResult::Yes)
        return;
    m_WorkingSet->LoadDefaultKeymap();
    Refresh();
}

// Loads a key map file into the working set. The active bindings are not touched until the page is
// accepted.
void COptionsKeyboard::OnImportKeys()
{
    FileDialogBuilder dialog;
    dialog.Load()
        .DefaultExtension(u"zkb")
        .DefaultFilename(m_KeyFilePath)
        .ExtensionFilter(u"Quaviro Key Bindings (*.zkb)|*.zkb||");
    // The dialog starts among the key maps that come with the program; the user's own folder is a place beside.
    const zik::FilePath userFolder = m_Settings.m_KeyConfigFile.FolderPart();
    // Empty when no program folder was given, which makes the dialog start in the user's folder
    // instead.
    const zik::FilePath extraKeymaps = m_ProgramFolder.empty()
                                           ? zik::FilePath()
                                           : m_ProgramFolder.WithTrailingSeparator() + zik::FilePath(u"extraKeymaps");
    if (!extraKeymaps.empty() && extraKeymaps.IsDirectory())
    {
        dialog.WorkingDirectory(extraKeymaps.ToWide());
        if (!userFolder.empty())
            dialog.AddPlace(userFolder.ToWide());
    }
    else
    {
        dialog.WorkingDirectory(userFolder.ToWide());
    }
    if (!extraKeymaps.empty())
        dialog.AddPlace(extraKeymaps.ToWide());
    if (!dialog.Show(this))
        return;
    // A file that could not be used leaves the bindings and the remembered file as they were.
    if (!m_WorkingSet->LoadFile(zik::FilePath(dialog.GetFirstFile())))
        return;
    // Remembered after a successful load only, and offered as the file name in the next import or
    // export dialog.
    m_KeyFilePath = dialog.GetFirstFile();
    Refresh();
}

// Saves the working set, so the file also contains edits that have not been accepted yet.
void COptionsKeyboard::OnExportKeys()
{
    FileDialogBuilder dialog;
    dialog.Save()
        .DefaultExtension(u"zkb")
        .DefaultFilename(m_KeyFilePath)
        .ExtensionFilter(u"Quaviro Key Bindings (*.zkb)|*.zkb||")
        .WorkingDirectory(m_Settings.m_KeyConfigFile.FolderPart().ToWide());
    if (!dialog.Show(this))
        return;
    m_KeyFilePath = dialog.GetFirstFile();
    m_WorkingSet->SaveFile(zik::FilePath(m_KeyFilePath));
}

void COptionsKeyboard::OnFindTextChanged()
{
    ListSearchOrCategory(!m_FindText->text().isEmpty());
}

void COptionsKeyboard::OnFindKeyChanged()
{
    ListSearchOrCategory(m_FindKey->KeyCode() != 0);
}

// A search goes through all categories, whatever the combo box shows; without one the list returns
// to a single category.
void COptionsKeyboard::ListSearchOrCategory(bool searching)
{
    if (searching)
    {
        FillCommandList(-1);
        return;
    }
    // Back to the category of the command last selected.
    if (m_SelCategory >= 0)
    {
        // Looks the category up by its stored index, because the positions in the combo box
        // differ. If it has no entry, the combo box keeps its selection.
        const int entry = m_CategoryCombo->findData(m_SelCategory);
        if (entry >= 0)
            m_CategoryCombo->setCurrentIndex(entry);
    }
    FillCommandList(m_CategoryCombo->currentData().toInt());
}

// Reads the category index from the item data and skips the refill when it is already the current
// category.
void COptionsKeyboard::OnCategoryChanged()
{
    const int category = m_CategoryCombo->currentData().toInt();
    if (category != m_SelCategory)
        FillCommandList(category);
}

// Caps the value while the user types: 7200 becomes 5000 at once. The lower limit is left to OnOK.
void COptionsKeyboard::OnChordIntervalUpdate()
{
    if (IsFilling())
        return;
    if (PageNumbers::LeadingSigned(m_ChordInterval->text()) > MaxChordInterval)
    {
        // Writing the text raises textChanged again, and the guard makes that nested call return
        // at once. The outer call then marks the page modified.
        Filling filling(*this);
        m_ChordInterval->setText(QString::number(MaxChordInterval));
    }
    SetModified();
}

// Hands over the edited bindings and stores the chord interval. The publish callback may be empty,
// in which case the bindings go nowhere but the interval is still saved.
void COptionsKeyboard::OnOK()
{
    if (m_Publish)
        m_Publish(*m_WorkingSet);
    // Limited to 0 to 5000 before the cast, so a negative number cannot turn into a huge unsigned
    // one.
    m_Settings.m_AutoChordWaitTime =
        static_cast<std::uint32_t>(PageNumbers::Clamped(m_ChordInterval->text(), 0, MaxChordInterval));
    SetModified(false);
}
