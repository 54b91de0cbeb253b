/*
 * Builds the page's controls in code, fills them from the settings and writes them back in OnOK.
 * Every folder edit is paired with its setting in m_Folders, and the fill loop and the store loop
 * both run over that list, so an entry added there takes part in both. Changes by the user end in
 * SetModified, which does nothing while a Filling object lives. OnKillActive can refuse to let the
 * page go; OnOK stores the folders without testing them itself.
 */
#include "zikdesk/setup/PathConfigDlg.h"

#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/controls/NumberEdit.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/setup/PageNumbers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <limits>

namespace
{
// Upper bound of both auto save counts, 2147483647. The constructor shows the stored counts
// through a cast to a signed 32-bit number, where a larger one would come out negative.
constexpr std::int32_t MaxNumber = std::numeric_limits<std::int32_t>::max();
}

// The order matters: first all controls, then the fill under its guard, then the remaining
// signals. The auto save handlers use their controls without testing for null, so every one of
// them must exist before a handler can run.
PathConfigDlg::PathConfigDlg(AppSettings &settings, QWidget *parent)
    : CSetupPageBase(SetupPage::Paths, parent), m_Settings(settings)
{
    auto *layout = new QVBoxLayout(this);

    auto *folders = new QGroupBox(tr("Default Folders"), this);
    auto *foldersLayout = new QGridLayout(folders);
    struct Row
    {
        const char *caption;
        int edit, button;
        DirectoryPair &setting;
    };
    // The two numbers of a row become the object names of its edit and its browse button: the
    // songs edit is found as 2344, its button as 2352.
    const Row rows[] = {
        {"Songs:", 2344, 2352, m_Settings.m_SongsFolder},
        {"Samples:", 2345, 2353, m_Settings.m_SamplesFolder},
        {"Instruments:", 2346, 2354, m_Settings.m_InstrumentsFolder},
        {"VST Plugins:", 2347, 2355, m_Settings.m_PluginsFolder},
        {"VST Presets:", 2357, 2358, m_Settings.m_PluginPresetsFolder},
    };
    int line = 0;
    for (const Row &row : rows)
    {
        auto *label = new QLabel(tr(row.caption), folders);
        auto *edit = Named(new QLineEdit(folders), row.edit);
        auto *browse = Named(new QPushButton(QStringLiteral("..."), folders), row.button);
        label->setBuddy(edit);
        foldersLayout->addWidget(label, line, 0);
        foldersLayout->addWidget(edit, line, 1);
        foldersLayout->addWidget(browse, line, 2);
        line++;
        // The entry refers to the setting inside m_Settings, not to the local table, which is gone
        // once the constructor ends. The settings must therefore outlive the page.
        m_Folders.push_back({row.setting, edit});
        // Captures the edit by value, so each button stays tied to its own row after the loop
        // variables are gone.
        connect(browse, &QPushButton::clicked, this, [this, edit] { BrowseFolder(edit); });
        connect(edit, &QLineEdit::textChanged, this, [this] { SetModified(); });
    }
    layout->addWidget(folders);

    m_Backup = Named(new QCheckBox(tr("Create &backup copy (*.bak) when saving module files"), this), 1701);
    layout->addWidget(m_Backup);

    auto *autoSave = new QGroupBox(tr("Auto Save"), this);
    auto *autoLayout = new QGridLayout(autoSave);
    m_AutoSave = Named(new QCheckBox(tr("&Enable Auto Save"), autoSave), 2223);
    auto *everyLabel = new QLabel(tr("&Save every:"), autoSave);
    m_Interval = Named(new CNumberEdit(autoSave), 2222);
    everyLabel->setBuddy(m_Interval);
    auto *keepLabel = new QLabel(tr("&Keep up to:"), autoSave);
    m_History = Named(new CNumberEdit(autoSave), 2224);
    keepLabel->setBuddy(m_History);
    for (CNumberEdit *edit : {m_Interval, m_History})
    {
        edit->AllowFractions(false);
        edit->AllowNegative(false);
        edit->setMaximumWidth(Scaled(60));
    }
    // Both radio buttons have the group box as parent, which makes them exclusive in Qt: checking
    // one unchecks the other.
    m_OriginalPath =
        Named(new QRadioButton(tr("Store auto save files in song's &original directory."), autoSave), 2225);
    m_StoreIn = Named(new QRadioButton(tr("S&tore in:"), autoSave), 2245);
    m_AutoSavePath = Named(new QLineEdit(autoSave), 2220);
    m_AutoSaveBrowse = Named(new QPushButton(QStringLiteral("..."), autoSave), 2221);
    autoLayout->addWidget(m_AutoSave, 0, 0, 1, 4);
    autoLayout->addWidget(everyLabel, 1, 0);
    autoLayout->addWidget(m_Interval, 1, 1);
    autoLayout->addWidget(new QLabel(tr("minutes"), autoSave), 1, 2);
    autoLayout->addWidget(keepLabel, 2, 0);
    autoLayout->addWidget(m_History, 2, 1);
    autoLayout->addWidget(new QLabel(tr("backups of each file name"), autoSave), 2, 2);
    autoLayout->addWidget(m_OriginalPath, 3, 0, 1, 4);
    autoLayout->addWidget(m_StoreIn, 4, 0);
    autoLayout->addWidget(m_AutoSavePath, 4, 1, 1, 2);
    autoLayout->addWidget(m_AutoSaveBrowse, 4, 3);
    autoLayout->addWidget(new QLabel(QStringLiteral("[filename].AutoSave.[timestamp].[extension]\n"
                                                    "(example: mySong.AutoSave.20050327.2343.it)"),
                                     autoSave),
                          5, 0, 1, 4);
    layout->addWidget(autoSave);
    layout->addStretch();
    // Added after the rows so that the loops below and in OnOK cover it too. Its browse button and
    // change signal were not connected by the row loop and get their own connections further down.
    m_Folders.push_back({m_Settings.m_AutoSaveFolder, m_AutoSavePath});

    {
        // The folder edits are already connected to SetModified, so without this guard filling
        // them would mark an untouched page as changed.
        Filling filling(*this);
        for (const Folder &folder : m_Folders)
            folder.edit->setText(QString::fromStdU16String(folder.setting.GetDefault().ToWide()));
        m_Backup->setChecked(m_Settings.m_CreateBackupFiles.Get());
        m_AutoSave->setChecked(m_Settings.m_AutoSaveEnabled.Get());
        m_History->setText(QString::number(static_cast<std::int32_t>(m_Settings.m_AutoSaveHistoryDepth.Get())));
        m_Interval->setText(QString::number(static_cast<std::int32_t>(m_Settings.m_AutoSaveIntervalMinutes.Get())));
        const bool original = m_Settings.m_AutoSaveUseOriginalPath.Get();
        m_OriginalPath->setChecked(original);
        m_StoreIn->setChecked(!original);
        // Called by hand because the toggled signal is not connected yet. It brings the enabled
        // states in line with the values just filled in.
        OnAutoSaveToggled();
    }

    connect(m_AutoSaveBrowse, &QPushButton::clicked, this, [this] { BrowseFolder(m_AutoSavePath); });
    connect(m_AutoSave, &QCheckBox::toggled, this, [this] { OnAutoSaveToggled(); });
    // Uses clicked rather than toggled: a switch from one radio button to the other toggles both,
    // but only the pressed one reports a click.
    for (QRadioButton *radio : {m_OriginalPath, m_StoreIn})
        connect(radio, &QRadioButton::clicked, this, [this] { OnAutoSaveLocationChanged(); });
    // The casts give the list a single element type, which the braced loop needs.
    for (QLineEdit *edit : {static_cast<QLineEdit *>(m_Interval), static_cast<QLineEdit *>(m_History), m_AutoSavePath})
        connect(edit, &QLineEdit::textChanged, this, [this] { SetModified(); });
    connect(m_Backup, &QCheckBox::toggled, this, [this] { SetModified(); });
}

// With a backslash as the native separator, "C:\Songs" becomes "C:\Songs\", while "C:/Songs/"
// stays as it is because either slash counts as an ending. Empty text stays empty; a separator
// added to it would name a root folder instead of no folder.
zik::ustring PathConfigDlg::GetFolderText(const QLineEdit &edit)
{
    zik::ustring folder = edit.text().toStdU16String();
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/')
        folder += zik::FilePath::NativeSeparator;
    return folder;
}

// Sets all dependent controls alike first, then narrows the path edit and its button to the "Store
// in" choice. With auto save off the second step is skipped, so both stay disabled whichever radio
// button is checked.
void PathConfigDlg::OnAutoSaveToggled()
{
    const bool enabled = m_AutoSave->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{m_Interval, m_History, m_OriginalPath, m_StoreIn,
                                                             m_AutoSavePath, m_AutoSaveBrowse})
        control->setEnabled(enabled);
    // The folder matters only where the files go into it.
    if (enabled)
    {
        m_AutoSavePath->setEnabled(m_StoreIn->isChecked());
        m_AutoSaveBrowse->setEnabled(m_StoreIn->isChecked());
    }
    SetModified();
}

void PathConfigDlg::OnAutoSaveLocationChanged()
{
    if (m_AutoSave->isChecked())
    {
        m_AutoSavePath->setEnabled(m_StoreIn->isChecked());
        m_AutoSaveBrowse->setEnabled(m_StoreIn->isChecked());
    }
    SetModified();
}

// Serves the rows and the auto save folder alike; only the title depends on which edit was passed.
// Cancelling returns before the text or the changed mark is touched.
void PathConfigDlg::BrowseFolder(QLineEdit *edit)
{
    FolderDialogBuilder dialog;
    dialog.Title(edit == m_AutoSavePath ? u"Select a folder to store autosaved files in..."
                                        : u"Select a default folder...");
    dialog.DefaultFolder(GetFolderText(*edit));
    if (!dialog.Show(this))
        return;
    edit->setText(QString::fromStdU16String(dialog.GetDirectory()));
    // Setting the same text again emits no textChanged, so this call also marks the page when the
    // folder already shown is picked.
    SetModified();
}

// Tests the folder only if auto save is on and not set to the song's own directory, so a stale
// path in a disabled edit does not hold the user on the page. The text goes through GetFolderText,
// just as in OnOK, so the folder tested is the one that would be stored.
bool PathConfigDlg::OnKillActive()
{
    if (m_AutoSave->isChecked() && !m_OriginalPath->isChecked() &&
        !zik::FilePath(GetFolderText(*m_AutoSavePath)).IsDirectory())
        return Refuse(u"Backup path does not exist.", m_AutoSavePath);
    return true;
}

void PathConfigDlg::OnOK()
{
    for (const Folder &folder : m_Folders)
        folder.setting.SetDefault(zik::FilePath(GetFolderText(*folder.edit)), false);
    m_Settings.m_CreateBackupFiles = m_Backup->isChecked();
    m_Settings.m_AutoSaveEnabled = m_AutoSave->isChecked();
    // The counts are at least 1, as their spin arrows allow: no auto save every 0 minutes.
    m_Settings.m_AutoSaveHistoryDepth =
        static_cast<std::uint32_t>(PageNumbers::Clamped(m_History->text(), 1, MaxNumber));
    m_Settings.m_AutoSaveIntervalMinutes =
        static_cast<std::uint32_t>(PageNumbers::Clamped(m_Interval->text(), 1, MaxNumber));
    m_Settings.m_AutoSaveUseOriginalPath = m_OriginalPath->isChecked();
    // Comes last, once the settings hold what the controls show; from here on only a new edit
    // marks the page again.
    SetModified(false);
}
