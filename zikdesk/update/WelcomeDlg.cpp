/*
 * Builds the first-run window and carries out its choices. The constructor fills the controls from
 * the settings, the locale, the plug-in folders and the key map files it finds; what the user
 * picks is not stored until OnOK() writes the settings, flushes them and then calls the services.
 * OnMoreSettings() takes the same path and then opens the options, while reject() stores none of
 * the choices. The dialog deletes itself when it closes, which OnMoreSettings() has to allow for.
 */
#include "zikdesk/update/WelcomeDlg.h"

#include "zikdesk/plugins/PluginFolderScan.h"

#include "common/Charset.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/update/UpdateCheck.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <utility>

namespace
{

QString Q(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

// OnOK() stores this name and the constructor compares with it to tick the box, so both must use
// the same value.
constexpr const char16_t *BigPatternFont = u"@2";

// The key map offered for the keyboard's language; none for the languages without one and for Spain's Spanish
// (which the chromatic default serves).
struct LanguageMap
{
    const char *language;
    const char *name;
    const char *file;
};

// Null means no extra entry. "de_AT" gives German, "es_MX" Spanish, "es_ES" null; a name QLocale
// cannot read becomes the C locale and also ends in null.
const LanguageMap *MapForLocale(const QString &localeName)
{
    static constexpr LanguageMap German{"de", "German", "DE_zik_chromatic"};
    static constexpr LanguageMap Spanish{"es", "Spanish", "ES_LA_zik_chromatic"};
    static constexpr LanguageMap French{"fr", "French", "FR_zik_chromatic"};
    static constexpr LanguageMap Norwegian{"no", "Norwegian", "NO_zik_chromatic"};
    const QLocale locale(localeName);
    switch (locale.language())
    {
    case QLocale::German: return &German;
    case QLocale::French: return &French;
    case QLocale::NorwegianBokmal:
    case QLocale::NorwegianNynorsk: return &Norwegian;
    case QLocale::Spanish:
        // Spain's layouts get none; the other Spanish-speaking countries the Latin-American one.
        return locale.territory() == QLocale::Spain ? nullptr : &Spanish;
    default: return nullptr;
    }
}

} // namespace

WelcomeDlg::WelcomeDlg(AppSettings &settings, Services services, QWidget *parent)
    : QDialog(parent), m_Settings(settings), m_Services(std::move(services))
{
    setWindowTitle(tr("Welcome to Quaviro!"));
    // The dialog must live on the heap, and a pointer kept by the creator goes stale once it
    // closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Please review the following settings before using this software:"), this));
    m_AutoUpdate = new QCheckBox(tr("&Automatically check for new versions of Quaviro"), this);
    m_Statistics = new QCheckBox(tr("Help Quaviro development by providing basic s&tatistics"), this);
    auto *explanation = new QLabel(Q(UpdateStatisticsExplanation()).replace(u'\n', u' '), this);
    explanation->setWordWrap(true);
    m_BigFont = new QCheckBox(tr("&Use a big font in the pattern editor"), this);
    layout->addWidget(m_AutoUpdate);
    layout->addWidget(m_Statistics);
    layout->addWidget(explanation);
    layout->addWidget(m_BigFont);
    auto *keysRow = new QHBoxLayout;
    auto *keysLabel = new QLabel(tr("&Default keyboard scheme:"), this);
    m_Keymaps = new QComboBox(this);
    keysLabel->setBuddy(m_Keymaps);
    keysRow->addWidget(keysLabel);
    keysRow->addWidget(m_Keymaps, 1);
    layout->addLayout(keysRow);
    layout->addWidget(new QLabel(tr("Scan for existing VST plugins in the following location:"), this));
    auto *scanRow = new QHBoxLayout;
    m_Scan = new QPushButton(tr("&Scan"), this);
    m_Folder = new QLineEdit(this);
    m_Folder->setReadOnly(true);
    scanRow->addWidget(m_Scan);
    scanRow->addWidget(m_Folder, 1);
    layout->addLayout(scanRow);
    auto *buttons = new QHBoxLayout;
    m_More = new QPushButton(tr("&More Settings"), this);
    m_OK = new QPushButton(tr("&OK"), this);
    m_OK->setDefault(true);
    buttons->addWidget(m_More);
    buttons->addStretch();
    buttons->addWidget(m_OK);
    layout->addLayout(buttons);

    // The plug-in folder.
    m_PluginFolders = m_Services.findPluginFolders ? m_Services.findPluginFolders() : FindPluginFolders();
    if (!m_PluginFolders.empty())
    {
        QStringList shown;
        for (const zik::FilePath &folder : m_PluginFolders)
            shown << Q(folder.ToWide());
        m_Folder->setText(shown.join(QStringLiteral("; ")));
        m_Folder->setCursorPosition(0);
        // A default already set is kept. The new one is the first folder found, and it is set
        // while the dialog is being built, so a later cancel does not undo it.
        if (m_Settings.m_PluginsFolder.GetDefault().empty())
            m_Settings.m_PluginsFolder.SetDefault(m_PluginFolders.front().WithTrailingSeparator(), false);
    } else
    {
        m_Folder->setText(tr("No plugin path found!"));
    }
    m_Scan->setEnabled(!m_PluginFolders.empty() && m_Services.scanPlugins);

    // Keyboard schemes.
    m_Keymaps->addItem(tr("Quaviro / Chromatic (Default)"), QString());
    const QString localeName = m_Services.localeName.isEmpty() ? QLocale::system().name() : m_Services.localeName;
    if (const LanguageMap *map = MapForLocale(localeName); map && KeymapPath(map->file).IsFile())
    {
        m_Keymaps->addItem(tr("Quaviro / Chromatic (%1)").arg(QString::fromLatin1(map->name)),
                           QString::fromLatin1(map->file));
        // Index 1 is the entry just added, which holds as long as the default is the sole entry
        // before it.
        m_Keymaps->setCurrentIndex(1);
    }
    // Only schemes whose files shipped: choosing a missing one would only bring a warning and change nothing.
    for (const auto &[label, file] :
         {std::pair{tr("Impulse Tracker"), "US_zik-it2_classic"}, std::pair{tr("FastTracker 2"), "US_zik-ft2_classic"}})
    {
        if (KeymapPath(file).IsFile())
            m_Keymaps->addItem(label, QString::fromLatin1(file));
    }

    // Automatic checks are on by default; the statistics only with the user's own tick.
    m_AutoUpdate->setChecked(true);
    // The stored choice is not read here, so an earlier yes has to be given again.
    m_Statistics->setChecked(false);
    m_BigFont->setChecked(m_Settings.m_PatternFont.Get().name == BigPatternFont);

    connect(m_OK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_More, &QPushButton::clicked, this, [this] { OnMoreSettings(); });
    connect(m_Scan, &QPushButton::clicked, this, [this] {
        if (m_Services.scanPlugins && !m_PluginFolders.empty())
            m_Services.scanPlugins(m_PluginFolders, this);
    });
}

// The constructor's file checks and the loading in OnOK() both come here, so the scheme offered is
// the file that gets loaded.
zik::FilePath WelcomeDlg::KeymapPath(const std::string &name) const
{
    return m_Services.packageFolder.WithTrailingSeparator() + zik::FilePath(u"extraKeymaps/")
           + zik::FilePath(zik::DecodeUTF8(name) + u".zkb");
}

std::vector<zik::FilePath> WelcomeDlg::FindPluginFolders()
{
    return UsualPluginFolders();
}

void WelcomeDlg::OnOK()
{
    const bool autoUpdate = m_AutoUpdate->isChecked();
    // Ticked means an interval of 7 days; -1 stands for no automatic checks.
    m_Settings.m_UpdateIntervalDays = autoUpdate ? 7 : -1;
    m_Settings.m_UpdateStatistics = m_Statistics->isChecked();
    // Set whatever the answer was: it records that the question was put, not that the user agreed.
    m_Settings.m_UpdateStatisticsConsentAsked = true;
    if (m_BigFont->isChecked())
    {
        // A copy of the whole setting is changed and stored back, so the parts other than the name
        // are kept.
        FontSetting font = m_Settings.m_PatternFont.Get();
        font.name = BigPatternFont;
        m_Settings.m_PatternFont = font;
    }
    // Kept at once, so that a start after a kill does not ask what was answered here.
    m_Settings.GetContainer().Flush();
    // The default entry carries empty data, so choosing it loads nothing and leaves the current
    // key bindings in place.
    const QString keymap = m_Keymaps->currentData().toString();
    if (!keymap.isEmpty() && m_Services.loadKeymap)
        m_Services.loadKeymap(KeymapPath(keymap.toStdString()));
    // Comes after the settings are stored, so that a check which reads them sees the new interval
    // and statistics choice.
    if (autoUpdate && m_Services.updateCheck)
        m_Services.updateCheck->StartUpdateCheck(true);
    if (m_Services.refreshDocuments)
        m_Services.refreshDocuments();
    QDialog::accept();
}

void WelcomeDlg::OnMoreSettings()
{
    // Copied before OnOK(), which closes the dialog and so marks it for deletion along with
    // m_Services; the local copy stays callable regardless.
    auto openOptions = m_Services.openOptions;
    OnOK();
    if (openOptions)
        openOptions();
}

// Escape and the window's close button end here too. The settings OnOK() writes, the consent flag
// among them, stay as they were.
void WelcomeDlg::reject()
{
    QDialog::reject();
}
