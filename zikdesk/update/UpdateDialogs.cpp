/*
 * Builds the two windows of the update feature: the dialog that announces a new version and the
 * settings page. The dialog writes one setting, the ignored version, whenever it closes, and
 * leaves opening the page after Update to its caller. The settings page loads the stored values
 * into its controls, marks itself modified on user changes and writes back only in OnOK. Until
 * then PageSettings overlays the controls on the stored settings, which lets the preview show the
 * choices as they stand. A listener on the last-check setting keeps the status text current while
 * the page is open.
 */
#include "zikdesk/update/UpdateDialogs.h"

#include "common/Charset.h"
#include "common/StringUtils.h"
#include "common/Version.h"
#include "zikdesk/ShellHelpers.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/update/SystemCheck.h"
#include "zikdesk/setup/InfoDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <ctime>

namespace
{

QString Q(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

// Quotes are escaped too, so the result can stand inside an href attribute as well as in visible
// text: a&b becomes a&amp;b.
zik::ustring HtmlEscaped(const zik::ustring &text)
{
    return QString::fromStdU16String(text).toHtmlEscaped().toStdU16String();
}

struct IntervalItem
{
    const char *text;
    int days;
};
// The page's selection loop relies on this order: rising day counts first, the negative "never"
// last.
constexpr IntervalItem Intervals[] = {{"always", 0}, {"daily", 1}, {"weekly", 7}, {"monthly", 30}, {"never", -1}};

} // namespace

// The version and the address are moved into members because both are needed after construction:
// done() stores the version and the link handler opens the address.
UpdateDialog::UpdateDialog(AppSettings &settings, zik::ustring newVersion, zik::ustring releaseDate,
                           zik::ustring url, QWidget *parent)
    : QDialog(parent), m_Settings(settings), m_NewVersionText(std::move(newVersion)), m_URL(std::move(url))
{
    setWindowTitle(Q(CUpdateCheck::Caption));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("A new version of Quaviro has been released."), this));
    auto *grid = new QGridLayout;
    m_YourVersion = new QLabel(Q(zik::VersionNumber::ToText(zik::VersionNumber::Current())), this);
    m_NewVersion = new QLabel(Q(m_NewVersionText), this);
    QFont bold = m_NewVersion->font();
    bold.setWeight(QFont::Bold);
    m_NewVersion->setFont(bold);
    m_ReleaseDate = new QLabel(Q(releaseDate), this);
    grid->addWidget(new QLabel(tr("Your version:"), this), 0, 0);
    grid->addWidget(m_YourVersion, 0, 1);
    grid->addWidget(new QLabel(tr("Current version:"), this), 1, 0);
    grid->addWidget(m_NewVersion, 1, 1);
    grid->addWidget(new QLabel(tr("Release date:"), this), 2, 0);
    grid->addWidget(m_ReleaseDate, 2, 1);
    layout->addLayout(grid);
    // The link is text we show, never markup we trust: the address is escaped.
    const zik::ustring escaped = HtmlEscaped(m_URL);
    m_Link = new QLabel(Q(u"More information about this build:<br><a href=\"" + escaped + u"\">" + escaped
                          + u"</a>"),
                        this);
    m_Link->setTextFormat(Qt::RichText);
    m_Link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Qt must not open the link itself. The handler below ignores the address it is handed and
    // opens m_URL, the unescaped original.
    m_Link->setOpenExternalLinks(false);
    connect(m_Link, &QLabel::linkActivated, this, [this](const QString &) { ShellOpenPath(m_URL); });
    layout->addWidget(m_Link);
    m_Ignore = new QCheckBox(tr("&Do not remind me about this version again."), this);
    // Ticked only if this very version was ignored before, which happens when a manual check
    // brings it up again.
    m_Ignore->setChecked(m_Settings.m_UpdateIgnoreVersion.Get() == m_NewVersionText);
    layout->addWidget(m_Ignore);
    auto *buttons = new QHBoxLayout;
    m_Update = new QPushButton(tr("&Update"), this);
    m_Cancel = new QPushButton(tr("&Cancel"), this);
    m_Update->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(m_Update);
    buttons->addWidget(m_Cancel);
    layout->addLayout(buttons);
    connect(m_Update, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Accept and reject both end here, so the tick counts whichever button closes the dialog. Without
// it the stored version is emptied, even if it named a different release.
void UpdateDialog::done(int result)
{
    m_Settings.m_UpdateIgnoreVersion = m_Ignore->isChecked() ? m_NewVersionText : zik::ustring();
    QDialog::done(result);
}

// The order matters: controls are created, then filled from the settings, and connected to
// Changed() last. Connecting earlier would mark the page as modified while it is still being
// filled.
CUpdateSetupDlg::CUpdateSetupDlg(AppSettings &settings, std::function<void()> checkNow, QWidget *parent)
    : QWidget(parent), m_Settings(settings), m_CheckNow_(std::move(checkNow))
{
    setWindowTitle(tr("Update"));
    auto *layout = new QVBoxLayout(this);
    m_Enable = new QCheckBox(tr("Enable Online &Update Check"), this);
    layout->addWidget(m_Enable);

    auto *checkGroup = new QGroupBox(tr("Check for Updates"), this);
    auto *checkLayout = new QGridLayout(checkGroup);
    auto *intervalLabel = new QLabel(tr("Automatically check on program &start:"), checkGroup);
    m_Interval = new QComboBox(checkGroup);
    intervalLabel->setBuddy(m_Interval);
    m_CheckNow = new QPushButton(tr("&Check now..."), checkGroup);
    m_LastCheck = new QLabel(checkGroup);
    m_LastCheck->setWordWrap(true);
    checkLayout->addWidget(intervalLabel, 0, 0);
    checkLayout->addWidget(m_Interval, 0, 1);
    checkLayout->addWidget(m_CheckNow, 0, 2);
    checkLayout->addWidget(m_LastCheck, 1, 0, 1, 3);
    layout->addWidget(checkGroup);

    auto *privacy = new QGroupBox(tr("Privacy Settings"), this);
    auto *privacyLayout = new QVBoxLayout(privacy);
    m_Statistics =
        new QCheckBox(tr("&Allow Quaviro to collect basic statistics about your system configuration"), privacy);
    m_Explanation = new QLabel(privacy);
    m_Explanation->setWordWrap(true);
    m_Preview = new QLabel(tr("<a href=\"#\">Show which information would be transmitted to Quaviro...</a>"), privacy);
    m_Preview->setTextFormat(Qt::RichText);
    m_Preview->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_Preview, &QLabel::linkActivated, this, [this](const QString &) { ShowPreview(); });
    privacyLayout->addWidget(m_Statistics);
    privacyLayout->addWidget(m_Explanation);
    privacyLayout->addWidget(m_Preview);
    layout->addWidget(privacy);

    auto *channelGroup = new QGroupBox(tr("Update Channel"), this);
    auto *channelLayout = new QVBoxLayout(channelGroup);
    m_Channels[0] = new QRadioButton(tr("&Release: Official stable released versions only (recommended)"),
                                     channelGroup);
    m_Channels[1] = new QRadioButton(tr("&Next: Previews of the next official stable release"), channelGroup);
    m_Channels[2] = new QRadioButton(tr("&Development: Bleeding-edge development versions"), channelGroup);
    for (QRadioButton *button : m_Channels)
        channelLayout->addWidget(button);
    layout->addWidget(channelGroup);
    layout->addStretch();

    // m_Enable is left out on purpose of this list; if it were disabled along with the rest, the
    // user could not switch updates back on.
    m_Dependent = {channelGroup, m_Channels[0], m_Channels[1], m_Channels[2], checkGroup, intervalLabel, m_Interval,
                   m_CheckNow,   m_LastCheck,  privacy,       m_Statistics,  m_Explanation, m_Preview};

    // Fill from the stored settings.
    m_Enable->setChecked(m_Settings.m_UpdateEnabled.Get());
    const std::uint32_t channel = m_Settings.m_UpdateChannel.Get();
    // Channels count from 1 and the buttons from 0, so channel 3 ticks m_Channels[2]. A stored
    // value outside 1 to 3 shows as Release.
    m_Channels[(channel >= 1 && channel <= 3) ? channel - 1 : 0]->setChecked(true);
    const std::int32_t days = m_Settings.m_UpdateIntervalDays.Get();
    int selected = 0;
    for (int i = 0; i < static_cast<int>(std::size(Intervals)); ++i)
    {
        m_Interval->addItem(tr(Intervals[i].text), Intervals[i].days);
        const int d = Intervals[i].days;
        // The last match wins, which rounds a stored value down to an offered one. With 10 days,
        // "always", "daily" and "weekly" match in turn and "monthly" does not, so "weekly" stays,
        // and OnOK then stores 7. A negative value matches only "never".
        if ((d >= 0 && days >= d) || (d < 0 && days < 0))
            selected = i;
    }
    m_Interval->setCurrentIndex(selected);
    m_Statistics->setChecked(m_Settings.m_UpdateStatistics.Get());
    m_Explanation->setText(
        tr("A randomized user ID is sent together with basic system information. This ID cannot be linked to you "
           "personally in any way.\nQuaviro will use this information to gather usage statistics and to plan system "
           "support for future Quaviro versions."));
    // Called by hand because the toggled signal of m_Enable is not connected yet.
    UpdateEnabling();

    const SettingPath watched = m_Settings.m_UpdateLastUpdateCheck.GetPath();
    if (!m_Registered)
    {
        // The page registers itself, so the destructor has to remove it under the same path before
        // the object is gone.
        m_Settings.GetContainer().AddListener(this, watched);
        m_Registered = true;
    }
    // Fills the status text for the first time through the same route that later changes take.
    SettingChanged(watched);

    connect(m_Enable, &QCheckBox::toggled, this, [this] { Changed(); });
    connect(m_Statistics, &QCheckBox::toggled, this, [this] { Changed(); });
    for (QRadioButton *button : m_Channels)
        connect(button, &QRadioButton::toggled, this, [this] { Changed(); });
    connect(m_Interval, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    connect(m_CheckNow, &QPushButton::clicked, this, [this] {
        if (m_CheckNow_)
            m_CheckNow_();
    });
}

CUpdateSetupDlg::~CUpdateSetupDlg()
{
    if (m_Registered)
        m_Settings.GetContainer().RemoveListener(this, m_Settings.m_UpdateLastUpdateCheck.GetPath());
}

// Takes the stored channel number, 1 to 3, and gives null for anything else, so callers must test
// the result.
QRadioButton *CUpdateSetupDlg::ChannelButton(int channel) const
{
    return (channel >= 1 && channel <= 3) ? m_Channels[channel - 1] : nullptr;
}

void CUpdateSetupDlg::UpdateEnabling()
{
    const bool on = m_Enable->isChecked();
    for (QWidget *widget : m_Dependent)
        widget->setEnabled(on);
}

// Shared by all the controls. It only sets the flag and the greying; no setting is written until
// OnOK.
void CUpdateSetupDlg::Changed()
{
    UpdateEnabling();
    m_Modified = true;
}

// Returns the channel number rather than the button index, with 0 for no button ticked. Callers
// treat 0 as "leave the channel alone".
int CUpdateSetupDlg::SelectedChannel() const
{
    for (int i = 2; i >= 0; --i)
    {
        if (m_Channels[i]->isChecked())
            return i + 1;
    }
    return 0;
}

// Rebuilds the whole label from the settings: the line with the last check, then the notice for
// older builds if suggestions are on.
void CUpdateSetupDlg::SettingChanged(const SettingPath &path)
{
    if (!(path == m_Settings.m_UpdateLastUpdateCheck.GetPath()))
        return;
    zik::ustring text;
    const std::int64_t last = m_Settings.m_UpdateLastUpdateCheck.Get().seconds;
    // Zero or less means that no successful check is on record, and the line stays empty.
    if (last > 0)
    {
        const std::time_t t = static_cast<std::time_t>(last);
        std::tm local{};
        if (localtime_r(&t, &local))
        {
            char line[128];
            // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 prints as
            // 2024-01. The time shown is local, while the stored value is in UTC seconds.
            std::snprintf(line, sizeof(line), "The last successful update check was run on %04d-%02d-%02d, %02d:%02d.",
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
            text = zik::ToWide(std::string_view(line));
        }
    }
    text += u"\r\n";
    if (m_Settings.m_UpdateSuggestDifferentBuildVariant.Get())
        text += LegacyBuildNotice();
    // LegacyBuildNotice uses "\r\n", so the text is put together in that form and converted once
    // for the label.
    m_LastCheck->setText(Q(zik::ReplaceAll(text, u"\r\n", u"\n")));
}

// The addresses and the installation id come from the stored settings, as the page has no controls
// for them. Nothing is saved here.
CUpdateCheck::Settings CUpdateSetupDlg::PageSettings() const
{
    CUpdateCheck::Settings settings = CUpdateCheck::GetSettings(m_Settings);
    // An empty selection counts as "never", the same rule OnOK applies.
    settings.periodDays = m_Interval->currentIndex() >= 0 ? m_Interval->currentData().toInt() : -1;
    if (const int channel = SelectedChannel())
        settings.channel = channel;
    settings.sendStatistics = m_Statistics->isChecked();
    return settings;
}

// Lists the requests in the order SearchUpdate sends them: the GET line, then, with statistics
// ticked, the upload line and its document. A change to the requests there has to be repeated
// here, or the user is shown something else than what is sent.
zik::ustring CUpdateSetupDlg::PreviewText() const
{
    const CUpdateCheck::Settings settings = PageSettings();
    zik::ustring text = u"GET " + CUpdateCheck::GetUpdateURL(settings) + u"\n\n";
    if (settings.sendStatistics)
    {
        if (settings.guid.IsNil())
            text += u"POST " + settings.apiURL + u"statistics/";
        else
            text += u"PUT " + settings.apiURL + u"statistics/" + zik::Guid::ToText(settings.guid);
        text += u"\n";
        // A statisticsDocument function, if set, supplies the text. Otherwise a temporary
        // CUpdateCheck builds it; that object starts no worker, so its destructor has nothing to
        // wait for.
        const std::string document = statisticsDocument ? statisticsDocument(settings)
                                                        : CUpdateCheck(m_Settings, nullptr).GetStatisticsDocument(settings);
        text += zik::ReplaceAll(zik::DecodeUTF8(document), u"\t", u"    ");
    }
    return text;
}

void CUpdateSetupDlg::ShowPreview()
{
    InfoDialog::Show(u"Update Statistics Data", PreviewText(), this);
}

void CUpdateSetupDlg::OnOK()
{
    // UpdateEnabling never greys out m_Enable, so it is disabled only along with the page or from
    // outside; the stored value is then kept.
    if (m_Enable->isEnabled())
        m_Settings.m_UpdateEnabled = m_Enable->isChecked();
    m_Settings.m_UpdateIntervalDays = m_Interval->currentIndex() >= 0 ? m_Interval->currentData().toInt() : -1;
    // With no button ticked SelectedChannel gives 0 and the stored channel stays as it is.
    if (const int channel = SelectedChannel())
        m_Settings.m_UpdateChannel = static_cast<std::uint32_t>(channel);
    m_Settings.m_UpdateStatistics = m_Statistics->isChecked();
    // Reset last, once the controls and the settings agree again.
    m_Modified = false;
}
