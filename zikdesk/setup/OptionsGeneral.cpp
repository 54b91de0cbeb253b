/*
 * Builds the settings page for new files and editor options, and writes it back when the user
 * accepts. The constructor fills the controls from m_Settings and connects their signals
 * afterwards, so that loading does not count as an edit. From then on the slots check the radio
 * button that fits the edited control and mark the page modified, while the settings stay
 * untouched until OnOK. The rows of the options list and the table from Options() share one index,
 * which both the description text and the saving of the flags rely on.
 */
#include "zikdesk/setup/OptionsGeneral.h"

#include "soundlib/model/ModType.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/FileDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>
#include <set>

namespace
{

// One choice of the fixed format: the text shown in the combo box and the module type kept as that
// item's data, so OnOK can read the type back without looking at the text.
struct FormatEntry
{
    const char *name;
    MODTYPE type;
};
// The order here is the order in the combo box. The first entry is also the fallback when the
// stored type matches none of them.
constexpr FormatEntry Formats[] = {
    {"MOD", MOD_TYPE_MOD}, {"XM", MOD_TYPE_XM}, {"S3M", MOD_TYPE_S3M}, {"IT", MOD_TYPE_IT}, {"ZIKM", MOD_TYPE_NATIVE},
};

// Whether `path` names a file directly inside `folder` (not in a subfolder of it).
bool LiesDirectlyIn(const zik::FilePath &path, const zik::FilePath &folder)
{
    // An empty path or folder matches nothing, so an unset template is never taken for a file of
    // the folder.
    if (path.empty() || folder.empty())
        return false;
    // The comparison is purely on the text of the normalized paths; the disk is not consulted.
    // With the folder "/cfg/TemplateModules", "/cfg/TemplateModules/a.it" matches,
    // "/cfg/TemplateModules/sub/a.it" has the parent ".../sub" and does not, and a bare "a.it" has
    // an empty parent and does not.
    const std::filesystem::path parent = path.ToStdPath().lexically_normal().parent_path();
    // The trailing separator has to go: normalizing keeps it, and "x/" and "x" compare as
    // different paths, while parent_path() yields no trailing separator.
    const std::filesystem::path base = folder.WithoutTrailingSlash().ToStdPath().lexically_normal();
    return !parent.empty() && parent == base;
}

} // namespace

// The table behind the options list. Its order is the row order on the page, so rows may be moved
// freely as long as list and table are both indexed by it. NumOptions must equal the number of
// rows: too many rows do not compile, and too few leave entries with null texts and a zero bit.
const std::array<COptionsGeneral::Option, COptionsGeneral::NumOptions> &COptionsGeneral::Options()
{
    static const std::array<Option, NumOptions> options = {{
        {0x1, "Play new notes while recording",
         "When this option is enabled, notes entered in the pattern editor will always be played (If not checked, "
         "notes won't be played in record mode)."},
        {0x800, "Play whole row while recording",
         "When this option is enabled, all notes on the current row are played when entering notes in the pattern "
         "editor."},
        {0x100000, "Play notes when transposing", "When transposing a single note, the new note is previewed."},
        {0x10, "Always center active row",
         "Turn on this option to have the active row always centered in the pattern editor."},
        {0x2, "Smooth pattern scrolling",
         "Scroll patterns tick by tick rather than row by row at the expense of an increased CPU load."},
        {0x80, "Display rows in hex",
         "With this option enabled, row numbers and sequence numbers will be displayed in hexadecimal."},
        {0x20, "Cursor wrap in pattern editor",
         "When this option is active, going past the end of a pattern row or channel will move the cursor to the "
         "beginning. When \"Continuous scroll\"-option is enabled, row wrap is disabled."},
        {0x2000, "Drag and Drop Editing",
         "Enable moving a selection in the pattern editor (copying if pressing shift while dragging)"},
        {0x100, "Flat Buttons", "Use flat buttons in toolbars"},
        {0x400, "Single click to expand tree", "Single-clicking in the left tree view will expand a node."},
        {0x8000, "Ignored muted channels",
         "Notes will not be played on muted channels (unmuting will only start on a new note)."},
        {0x1000, "No loud sample preview",
         "Disable loud playback of samples in the sample/instrument editor. Sample volume depends on the sample "
         "volume slider on the general tab when activated (if disabled, samples are previewed at 0 dB)."},
        {0x10000, "Show Prev/Next patterns",
         "Displays grayed-out version of the previous/next patterns in the pattern editor. Does not work if "
         "\"always center active row\" is disabled."},
        {0x20000, "Continuous scroll", "Jumps to the next pattern when moving past the end of a pattern"},
        {0x40000, "Record note off", "Record note off when a key is released on the PC keyboard."},
        {0x80000, "Follow Song off by default", "Ensure Follow Song is off when opening or starting a new song."},
        {0x8, "Disable Follow Song on click", "Follow Song is deactivated when clicking into the pattern."},
        {0x800000, "Old style pattern context menu",
         "Check this option to hide unavailable items in the pattern editor context menu. Uncheck to grey-out "
         "unavailable items instead."},
        {0x1000000, "Maintain sample sync on mute",
         "Samples continue to be processed when channels are muted (like in IT2 and FT2)"},
        {0x80000000, "Maintain sample sync on seek",
         "Sample that are still active from previous patterns are continued to be played after seeking.\nNote: "
         "Some pattern commands may prevent samples from being synced. This feature may slow down seeking."},
        {0x2000000, "Automatic delay commands",
         "Automatically insert appropriate note-delay commands when recording notes during live playback."},
        {0x4000000, "Note fade on key up", "Enable to fade / stop notes on key up in pattern tab."},
        {0x8000000, "Overflow paste mode",
         "Wrap pasted pattern data into next pattern. This is useful for creating echo channels."},
        {0x20000000, "Reset channels on loop",
         "If enabled, channels will be reset to their initial state when song looping is enabled.\nNote: This does "
         "not affect manual song loops (i.e. triggered by pattern commands) and is not recommended to be enabled."},
        {0x40000000, "Update sample status in tree",
         "If enabled, active samples and instruments will be indicated by a different icon in the treeview."},
        {0x200000, "Disable modern close dialog",
         "When closing the main window, a confirmation window is shown for every unsaved document instead of one "
         "single window with a list of unsaved documents."},
        {0x400000, "Double-click to select channel",
         "Instead of showing the note properties, double-clicking a pattern cell selects the whole channel."},
        {0x10000000, "Show default volume commands",
         "If there is no volume command next to a note + instrument combination, the sample's default volume is "
         "shown."},
    }};
    return options;
}

// Returns a reference to the stored function, so assigning to the result replaces the beep for all
// pages of this class. An empty function silences it, because OnOK tests it before the call.
std::function<void()> &COptionsGeneral::BeepHook()
{
    static std::function<void()> beep = [] { QApplication::beep(); };
    return beep;
}

// Both template folders are stored with a trailing separator. Cutting the folder off a found path
// and putting it in front of a bare name both depend on that.
COptionsGeneral::COptionsGeneral(AppSettings &settings, zik::FilePath configFolder, zik::FilePath programFolder,
                                 std::function<void()> applyFlags, QWidget *parent)
    : CSetupPageBase(SetupPage::General, parent), m_Settings(settings),
      m_ConfigTemplates(configFolder.WithTrailingSeparator() + zik::FilePath(u"TemplateModules/")),
      m_ProgramTemplates(programFolder.WithTrailingSeparator() + zik::FilePath(u"TemplateModules/")),
      m_ApplyFlags(std::move(applyFlags))
{
    auto *layout = new QVBoxLayout(this);
    auto *artistRow = new QHBoxLayout;
    auto *artistLabel = new QLabel(tr("Default &Artist Name:"), this);
    m_ArtistEdit = Named(new QLineEdit(this), 1101);
    artistLabel->setBuddy(m_ArtistEdit);
    artistRow->addWidget(artistLabel);
    artistRow->addWidget(m_ArtistEdit, 1);
    layout->addLayout(artistRow);

    auto *newFile = new QGroupBox(tr("New File"), this);
    auto *grid = new QGridLayout(newFile);
    m_Fixed = Named(new QRadioButton(tr("&Fixed format:"), newFile), 1401);
    m_FormatCombo = Named(new QComboBox(newFile), 1201);
    m_Same = Named(new QRadioButton(tr("&Same format as currently open file"), newFile), 1402);
    m_Template = Named(new QRadioButton(tr("Fixed &template:"), newFile), 1403);
    m_TemplateCombo = Named(new QComboBox(newFile), 1202);
    m_TemplateCombo->setEditable(true);
    // Typed text stays in the edit field and is not added to the list of found templates when
    // Enter is pressed.
    m_TemplateCombo->setInsertPolicy(QComboBox::NoInsert);
    auto *browse = Named(new QPushButton(QStringLiteral("..."), newFile), 1001);
    // Otherwise pressing Enter in a field of the dialog could trigger the browse button.
    browse->setAutoDefault(false);
    browse->setMaximumWidth(Scaled(32));
    auto *radios = new QButtonGroup(this);
    for (QRadioButton *radio : {m_Fixed, m_Same, m_Template})
        radios->addButton(radio);
    grid->addWidget(m_Fixed, 0, 0);
    grid->addWidget(m_FormatCombo, 0, 1, 1, 2);
    grid->addWidget(m_Same, 1, 0, 1, 3);
    grid->addWidget(m_Template, 2, 0);
    grid->addWidget(m_TemplateCombo, 2, 1);
    grid->addWidget(browse, 2, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(newFile);

    auto *options = new QGroupBox(tr("Miscellaneous Options"), this);
    auto *optionsLayout = new QVBoxLayout(options);
    m_OptionsList = Named(new QListWidget(options), 2072);
    m_Description = Named(new QLabel(tr("Description"), options), 1301);
    m_Description->setWordWrap(true);
    m_Description->setMinimumHeight(Scaled(48));
    m_Description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    optionsLayout->addWidget(m_OptionsList, 1);
    optionsLayout->addWidget(m_Description);
    layout->addWidget(options, 1);

    {
        Filling filling(*this);
        m_ArtistEdit->setText(QString::fromStdU16String(m_Settings.m_DefaultArtist.Get()));

        const MODTYPE type = m_Settings.m_DefaultModType.Get().type;
        for (const FormatEntry &format : Formats)
            m_FormatCombo->addItem(QString::fromLatin1(format.name), static_cast<qulonglong>(format.type));
        // Selects the first format in advance, so a stored type outside the table still leaves a
        // valid selection for OnOK to read.
        m_FormatCombo->setCurrentIndex(0);
        for (int i = 0; i < m_FormatCombo->count(); i++)
        {
            if (m_FormatCombo->itemData(i).toULongLong() == type)
                m_FormatCombo->setCurrentIndex(i);
        }

        // The user's own templates first, then the program's; a name in both is the user's (a new file looks
        // there first).
        std::set<QString> templates;
        // The set merges a name found in both folders into one entry and sorts the names. A file
        // "drums/kit.it" below either folder is offered as exactly that relative path.
        for (const zik::FilePath &folder : {m_ConfigTemplates, m_ProgramTemplates})
        {
            DirectoryWalker walker(folder.ToWide(), DirectoryWalker::Files | DirectoryWalker::Recursive);
            zik::ustring path;
            while (walker.Next(path))
            {
                // Guards the substr below, which cuts by the folder's length and would yield a
                // wrong name for a path that does not begin with the folder.
                if (path.starts_with(folder.ToWide()))
                    templates.insert(QString::fromStdU16String(path.substr(folder.ToWide().size())));
            }
        }
        for (const QString &name : templates)
            m_TemplateCombo->addItem(name);
        // Set after the items were added, because adding the first item to an empty combo box
        // selects it and changes the edit text.
        m_TemplateCombo->setEditText(TemplateText(m_Settings.m_DefaultTemplate.Get(), m_ConfigTemplates));

        switch (m_Settings.m_DefaultNewFileAction.Get())
        {
        case 1:
            m_Same->setChecked(true);
            break;
        case 2:
            m_Template->setChecked(true);
            break;
        // Covers the stored value 0 as well as unknown values, so one of the three radio buttons
        // ends up checked.
        default:
            m_Fixed->setChecked(true);
            break;
        }

        const std::uint32_t flags = m_Settings.m_PatternSetup.Get();
        for (const Option &option : Options())
        {
            // Passing the list as parent appends the item, which puts option i of the table in row
            // i.
            auto *item = new QListWidgetItem(QString::fromLatin1(option.name), m_OptionsList);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState((flags & option.bit) ? Qt::Checked : Qt::Unchecked);
        }
        m_OptionsList->setCurrentRow(0);
        // Called by hand, since currentRowChanged is not connected yet and the first description
        // would not appear.
        OnOptionSelected();
    }

    // The signal activated comes from user choices only, so the setCurrentIndex calls above could
    // not have triggered it.
    connect(m_FormatCombo, &QComboBox::activated, this, [this] { OnFormatSelected(); });
    connect(m_TemplateCombo, &QComboBox::activated, this, [this] { OnTemplateEdited(); });
    // Both signals are needed: picking the entry whose text is already shown changes no text, yet
    // should still switch to the template choice. Typing, in turn, raises only editTextChanged.
    connect(m_TemplateCombo, &QComboBox::editTextChanged, this,
            [this]
            {
                if (!IsFilling())
                    OnTemplateEdited();
            });
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowseTemplate(); });
    connect(m_OptionsList, &QListWidget::currentRowChanged, this, [this] { OnOptionSelected(); });
    connect(m_OptionsList, &QListWidget::itemChanged, this, [this] { SetModified(); });
    for (QRadioButton *radio : {m_Fixed, m_Same, m_Template})
        connect(radio, &QRadioButton::clicked, this, [this] { SetModified(); });
    connect(m_ArtistEdit, &QLineEdit::textChanged, this, [this] { SetModified(); });
}

// A stored path outside the folder, or in a subfolder of it, is shown whole, so the text still
// tells which file is meant.
QString COptionsGeneral::TemplateText(const zik::FilePath &path, const zik::FilePath &folder)
{
    if (LiesDirectlyIn(path, folder))
        return QString::fromStdU16String(path.NamePart().ToWide());
    return QString::fromStdU16String(path.ToWide());
}

// Picking a format implies wanting it, so the matching radio button is checked too. Its clicked
// signal does not fire for setChecked, hence the explicit SetModified.
void COptionsGeneral::OnFormatSelected()
{
    m_Fixed->setChecked(true);
    SetModified();
}

void COptionsGeneral::OnTemplateEdited()
{
    m_Template->setChecked(true);
    SetModified();
}

// With no current row, currentRow() is -1 and the description is cleared instead of indexing the
// table.
void COptionsGeneral::OnOptionSelected()
{
    const int row = m_OptionsList->currentRow();
    m_Description->setText(row >= 0 && static_cast<std::size_t>(row) < NumOptions
                               ? QString::fromLatin1(Options()[row].description)
                               : QString());
}

// Opens the file dialog at the template now in the field, else at the stored one, else in the
// program's template folder. Cancelling changes nothing.
void COptionsGeneral::OnBrowseTemplate()
{
    zik::ustring name = m_TemplateCombo->currentText().toStdU16String();
    if (name.empty())
        name = m_Settings.m_DefaultTemplate.Get().ToWide();
    // Both kinds of slash are tested, so only a bare file name gets the folder put in front.
    if (!name.empty() && name.find(u'/') == zik::ustring::npos && name.find(u'\\') == zik::ustring::npos)
        name = m_ProgramTemplates.ToWide() + name;
    FileDialogBuilder dialog;
    dialog.Load();
    if (!name.empty())
        dialog.DefaultFilename(name);
    else
        dialog.WorkingDirectory(m_ProgramTemplates.ToWide());
    if (!dialog.Show(this))
        return;
    {
        // Keeps the editTextChanged handler quiet. The radio button and the modified mark are set
        // below instead, which also works when the chosen file gives the same text as before and
        // no signal is sent.
        Filling filling(*this);
        m_TemplateCombo->setEditText(TemplateText(zik::FilePath(dialog.GetFirstFile()), m_ProgramTemplates));
    }
    m_Template->setChecked(true);
    SetModified();
}

// Writes the controls to the settings, then lets the main window react. The template is stored
// before the action is worked out, because the check for an empty template reads it back from the
// settings.
void COptionsGeneral::OnOK()
{
    m_Settings.m_DefaultArtist = m_ArtistEdit->text().toStdU16String();
    m_Settings.m_DefaultModType =
        ModTypeSetting{static_cast<MODTYPE>(m_FormatCombo->currentData().toULongLong())};
    m_Settings.m_DefaultTemplate = zik::FilePath(m_TemplateCombo->currentText().toStdU16String());
    // The same numbers the constructor reads: 2 for the template, 1 for the format of the open
    // file, 0 for the fixed format.
    std::int32_t action = m_Template->isChecked() ? 2 : (m_Same->isChecked() ? 1 : 0);
    if (action == 2 && m_Settings.m_DefaultTemplate.Get().empty())
    {
        // A template new files cannot find: they keep the fixed format.
        if (BeepHook())
            BeepHook()();
        action = 0;
    }
    m_Settings.m_DefaultNewFileAction = action;
    // Starts from the stored value rather than from 0, so bits without a row in the table survive.
    // Bit 0x4, for example, has no row: a stored 0x5 with the first option unchecked becomes 0x4.
    std::uint32_t flags = m_Settings.m_PatternSetup.Get();
    for (std::size_t i = 0; i < NumOptions; i++)
    {
        if (m_OptionsList->item(static_cast<int>(i))->checkState() == Qt::Checked)
            flags |= Options()[i].bit;
        else
            flags &= ~Options()[i].bit;
    }
    m_Settings.m_PatternSetup = flags;
    // Must come after the flags are stored, since the callback works from the new options.
    if (m_ApplyFlags)
        m_ApplyFlags();
    SetModified(false);
}
