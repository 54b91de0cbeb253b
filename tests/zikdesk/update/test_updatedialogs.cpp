/*
 * Drives the update dialogs from code: each test builds a dialog on the fixture's Settings, works
 * its controls and reads back what was stored. The main subject is when a choice is saved. The
 * announcement saves its ignore mark with either button, while the settings page and the welcome
 * dialog save on OK. Only the welcome test has to process events, because there OK starts a real
 * check against the scripted server.
 */
#include "tests/zikdesk/update/UpdateFixture.h"

#include "zikdesk/setup/InfoDialog.h"
#include "zikdesk/update/UpdateDialogs.h"
#include "zikdesk/update/WelcomeDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace
{

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class UpdateDialogsTest : public zik::test::UpdateFixture
{
};

TEST_F(UpdateDialogsTest, TheAnnouncementRemembersAnIgnoredVersionWhicheverButtonClosesIt)
{
    // Equal to the version offered first, so the box must start ticked.
    Settings().m_UpdateIgnoreVersion = u"1.99.00.00";
    {
        UpdateDialog dialog(Settings(), u"1.99.00.00", u"2027-01-02", u"https://h/a?x=<b>", nullptr);
        EXPECT_TRUE(dialog.IgnoreBox()->isChecked());
        EXPECT_EQ(dialog.NewVersion()->text(), "1.99.00.00");
        EXPECT_TRUE(dialog.NewVersion()->font().bold());
        EXPECT_TRUE(dialog.Link()->text().contains("https://h/a?x=&lt;b&gt;")) << "the address is text, not markup";
        dialog.IgnoreBox()->setChecked(false);
        // Cancel declines the update but still saves the box: unticked, it clears the ignored
        // version.
        dialog.CancelButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(Settings().m_UpdateIgnoreVersion.Get(), u"");
    {
        UpdateDialog dialog(Settings(), u"2.00.00.00", u"2027-02-02", u"https://h/b", nullptr);
        EXPECT_FALSE(dialog.IgnoreBox()->isChecked());
        dialog.IgnoreBox()->setChecked(true);
        dialog.UpdateButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Settings().m_UpdateIgnoreVersion.Get(), u"2.00.00.00");
}

TEST_F(UpdateDialogsTest, ThePageShowsAndStoresTheNearestInterval)
{
    // Days before the page opens, the entry it shows, and the days after OK.
    struct Case
    {
        int stored;
        const char *shown;
        int saved;
    };
    // Values between the entries move to the nearest one: 3 is two days from daily and four from
    // weekly, so it shows daily. Negative values mean never, and 0 keeps its own entry.
    for (const Case c : {Case{3, "daily", 1}, Case{45, "monthly", 30}, Case{-5, "never", -1}, Case{0, "always", 0},
                         Case{7, "weekly", 7}})
    {
        Settings().m_UpdateIntervalDays = c.stored;
        CUpdateSetupDlg page(Settings(), nullptr);
        EXPECT_EQ(page.IntervalList()->currentText(), c.shown) << c.stored;
        // OK writes the shown entry even if the user changed nothing, so a stored 3 becomes 1.
        page.OnOK();
        EXPECT_EQ(Settings().m_UpdateIntervalDays.Get(), c.saved);
    }
}

TEST_F(UpdateDialogsTest, ThePageFollowsItsSwitchAndTheLastCheck)
{
    int checks = 0;
    Settings().m_UpdateChannel = 2u;
    CUpdateSetupDlg page(Settings(), [&] { checks++; });
    EXPECT_TRUE(page.ChannelButton(2)->isChecked());
    EXPECT_FALSE(page.LastCheckText()->text().startsWith("The last")) << "never checked: no first line";

    // Set while the page is already open: the text has to follow the setting without a new page.
    Settings().m_UpdateLastUpdateCheck = UTCTime{1'800'000'000};
    // The time lies in January 2027. Only the start of the year is compared, so the time zone does
    // not matter.
    EXPECT_TRUE(page.LastCheckText()->text().startsWith("The last successful update check was run on 20"));

    page.EnableBox()->setChecked(false);
    EXPECT_TRUE(page.IsModified());
    EXPECT_FALSE(page.CheckNowButton()->isEnabled());
    EXPECT_FALSE(page.PreviewLink()->isEnabled());
    EXPECT_FALSE(page.StatisticsBox()->isEnabled());
    // The switch itself stays usable; otherwise the page could not be turned on again.
    EXPECT_TRUE(page.EnableBox()->isEnabled());
    // Qt ignores clicks on a disabled button, so the page is enabled before the click is counted.
    page.EnableBox()->setChecked(true);
    page.CheckNowButton()->click();
    EXPECT_EQ(checks, 1);
    page.ChannelButton(3)->setChecked(true);
    page.OnOK();
    EXPECT_EQ(Settings().m_UpdateChannel.Get(), 3u);
}

TEST_F(UpdateDialogsTest, ThePreviewShowsWhatWouldBeSentWithUnsavedChoices)
{
    CUpdateSetupDlg page(Settings(), nullptr);
    // A short fixed document makes the expected text exact. Its tab must appear as four spaces in
    // the preview.
    page.statisticsDocument = [](const CUpdateCheck::Settings &) { return std::string("{\n\t\"a\": 1\n}"); };
    page.StatisticsBox()->setChecked(false);
    zik::ustring text = page.PreviewText();
    EXPECT_TRUE(text.starts_with(u"GET https://127.0.0.1:"));
    // Without consent the preview ends after the check request and shows no upload.
    EXPECT_TRUE(text.ends_with(u"/anonymous\n\n")) << zik::EncodeUTF8(text);

    page.StatisticsBox()->setChecked(true);
    const zik::ustring guid = zik::Guid::ToText(Settings().m_InstallGUID.Get());
    text = page.PreviewText();
    EXPECT_NE(text.find(u"/api/v3/statistics/" + guid + u"\n{\n    \"a\": 1\n}"), zik::ustring::npos)
        << zik::EncodeUTF8(text);
    EXPECT_NE(text.find(u"PUT "), zik::ustring::npos);
    EXPECT_FALSE(Settings().m_UpdateStatistics.Get()) << "the preview stores nothing";

    // The preview follows the real upload: PUT with a GUID, POST without one.
    Settings().m_InstallGUID = zik::UUID{};
    EXPECT_NE(page.PreviewText().find(u"POST https://127.0.0.1:"), zik::ustring::npos);

    // Static because the lambda below captures nothing and could not reach an ordinary local
    // variable.
    static zik::ustring shownCaption;
    InfoDialog::SetPresenter([](const zik::ustring &caption, const zik::ustring &) { shownCaption = caption; });
    page.ShowPreview();
    // The presenter is shared by the whole program; left in place, it would swallow the dialogs of
    // later tests.
    InfoDialog::SetPresenter(nullptr);
    EXPECT_EQ(shownCaption, u"Update Statistics Data");
}

TEST_F(UpdateDialogsTest, WelcomeStartsUntickedForStatisticsAndStoresOnlyOnOK)
{
    WelcomeDlg::Services services;
    // No folder found: the field shows a message in place of a path, and there is nothing to scan.
    services.findPluginFolders = [] { return std::vector<zik::FilePath>{}; };
    int refreshed = 0;
    services.refreshDocuments = [&] { refreshed++; };
    {
        auto *dialog = new WelcomeDlg(Settings(), services, nullptr);
        EXPECT_EQ(dialog->PluginFolderField()->text(), "No plugin path found!");
        EXPECT_FALSE(dialog->ScanButton()->isEnabled());
        EXPECT_FALSE(dialog->StatisticsBox()->isChecked()) << "consent is never pre-ticked";
        EXPECT_TRUE(dialog->AutoUpdateBox()->isChecked());
        dialog->reject();
        delete dialog;
    }
    // Cleared so that a write by the cancelled dialog would be noticed.
    Settings().m_UpdateStatisticsConsentAsked = false;
    {
        auto *dialog = new WelcomeDlg(Settings(), services, nullptr);
        dialog->reject();
        delete dialog;
    }
    EXPECT_FALSE(Settings().m_UpdateStatisticsConsentAsked.Get()) << "cancel stores nothing";
    // Automatic checks were ticked in the cancelled dialog; OK would have turned this 0 into 7.
    EXPECT_EQ(Settings().m_UpdateIntervalDays.Get(), 0);

    CUpdateCheck *updates = check.get();
    services.updateCheck = updates;
    {
        auto *dialog = new WelcomeDlg(Settings(), services, nullptr);
        // Unticked, OK stores -1, which means never, and starts no check.
        dialog->AutoUpdateBox()->setChecked(false);
        dialog->OkButton()->click();
        delete dialog;
    }
    EXPECT_EQ(Settings().m_UpdateIntervalDays.Get(), -1);
    EXPECT_TRUE(Settings().m_UpdateStatisticsConsentAsked.Get());
    EXPECT_TRUE(Backend().stored.at(SettingPath(u"Update", u"StatistisConsentAsked")).AsBool())
        << "the answers reach the file when they are given";
    // Leaving the box empty counts as an answer: the question is marked as asked, and consent
    // stays off.
    EXPECT_FALSE(Settings().m_UpdateStatistics.Get());
    EXPECT_FALSE(updates->IsRunning());
    // One OK, one refresh; the two cancelled dialogs before it caused none.
    EXPECT_EQ(refreshed, 1);

    // Scripted before OK is clicked, since the click starts the request.
    server->ScriptDefault(zik::test::TestHttpsServer::Reply(200, "noupdate"));
    {
        auto *dialog = new WelcomeDlg(Settings(), services, nullptr);
        dialog->StatisticsBox()->setChecked(true);
        dialog->BigFontBox()->setChecked(true);
        dialog->OkButton()->click();
        delete dialog;
    }
    EXPECT_EQ(Settings().m_UpdateIntervalDays.Get(), 7);
    EXPECT_TRUE(Settings().m_UpdateStatistics.Get());
    // The big font is stored under this special name.
    EXPECT_EQ(Settings().m_PatternFont.Get().name, u"@2");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (updates->IsRunning() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(server->Log().empty()) << "OK with automatic checks ticked starts one";
}

TEST_F(UpdateDialogsTest, WelcomeOffersTheKeymapOfTheKeyboardsLanguageAndTheSchemesWhoseFilesExist)
{
    WelcomeDlg::Services services;
    services.packageFolder = zik::FilePath::FromStdPath(Folder());
    services.findPluginFolders = [this] { return std::vector{zik::FilePath::FromStdPath(Folder() / "vst")}; };
    services.scanPlugins = [](const std::vector<zik::FilePath> &, QWidget *) {};
    // Builds a new dialog for the locale and joins its entries, with the selected one last. One
    // string thus covers the content, the order and the selection.
    auto items = [&](const char *locale) {
        services.localeName = locale;
        WelcomeDlg dialog(Settings(), services, nullptr);
        QStringList list;
        for (int i = 0; i < dialog.KeymapList()->count(); i++)
            list << dialog.KeymapList()->itemText(i);
        list << ("selected: " + dialog.KeymapList()->currentText());
        // A plugin folder and a scan function are both supplied here, so scanning is offered.
        EXPECT_TRUE(dialog.ScanButton()->isEnabled());
        return list.join("|").toStdString();
    };
    EXPECT_EQ(items("de_DE"), "Quaviro / Chromatic (Default)|selected: Quaviro / Chromatic (Default)")
        << "no file, no item";
    std::filesystem::create_directories(Folder() / "extraKeymaps");
    for (const char *file : {"DE_zik_chromatic", "ES_LA_zik_chromatic", "US_zik-ft2_classic"})
        std::ofstream(Folder() / "extraKeymaps" / (std::string(file) + ".zkb")) << "x";
    // A folder with a fitting name: testing only that the path exists would wrongly offer this
    // scheme.
    std::filesystem::create_directories(Folder() / "extraKeymaps" / "US_zik-it2_classic.zkb");
    const std::string defaults = "Quaviro / Chromatic (Default)|FastTracker 2|selected: Quaviro / Chromatic (Default)";
    EXPECT_EQ(items("de_DE"), "Quaviro / Chromatic (Default)|Quaviro / Chromatic (German)|FastTracker 2|"
                              "selected: Quaviro / Chromatic (German)")
        << "a folder of a scheme's name is no scheme";
    // The ES_LA file serves es_MX but not es_ES, which therefore sees the same list as a language
    // without a keymap, such as ja_JP.
    EXPECT_EQ(items("es_ES"), defaults);
    EXPECT_NE(items("es_MX").find("selected: Quaviro / Chromatic (Spanish)"), std::string::npos);
    EXPECT_EQ(items("ja_JP"), defaults);
}

} // namespace
