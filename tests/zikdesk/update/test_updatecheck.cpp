/*
 * Runs update checks against the scripted HTTPS server, then tests the statistics document by
 * itself. Most tests change Settings, call RunCheck with true for an automatic check or false for
 * a manual one, and read three records: the server's log, the collected message boxes and the
 * stored settings. The time comes from the fixture's variable now, which tests move forward by
 * hand. Logged requests and boxes add up over the runs of one test, so the expected counts are
 * running totals.
 */
#include "tests/zikdesk/update/UpdateFixture.h"

#include "common/ProcessorInfo.h"
#include "common/Version.h"
#include "zikdesk/update/UpdateDialogs.h"
#include "zikdesk/update/UpdateStatistics.h"

#include <QApplication>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace
{

using zik::test::TestHttpsServer;

// Adds a way to answer modal dialogs, which would otherwise keep their own event loop running and
// block the test.
class UpdateCheckTest : public zik::test::UpdateFixture
{
protected:
    static bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
    std::string QueryPrefix() const { return "GET /check/" + zik::EncodeUTF8(zik::VersionNumber::ToText(zik::VersionNumber::Current())); }

    // Answers the next modal dialog with `accept` once it is shown; records whether one came.
    void CloseNextDialog(bool accept)
    {
        // Has to be queued before the call that opens the dialog, because that call does not
        // return until the dialog closes. While no modal dialog is active the callback queues
        // itself again, so it keeps polling until one appears; use it only where a dialog is
        // expected.
        QTimer::singleShot(0, [this, accept] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            {
                dialogsShown++;
                accept ? dialog->accept() : dialog->reject();
            } else
            {
                CloseNextDialog(accept);
            }
        });
    }
    // Counts only dialogs closed by CloseNextDialog; message boxes are recorded in boxes.
    int dialogsShown = 0;
};

// One server answer and its verdict. The update flag is looked at only when no error is expected.
struct AnswerCase
{
    int status;
    std::string body;
    const char *error; // nullptr: success
    bool update;
};

TEST_F(UpdateCheckTest, ServerAnswersAreJudged)
{
    const AnswerCase cases[] = {
        {200, "NoUpdate", nullptr, false},
        {200, "noupdate\n", "Could not understand server response. Maybe your version of Quaviro is too old!", false},
        {200, "update\n1.31.00.00\n2027-01-02\n", "Could not understand server response. Maybe your version of Quaviro is too old!", false},
        {200, "update\r\n1.31.00.00\r\n2027-01-02\r\nhttps://h/a\r\n", nullptr, true},
        {200, "\n\nUPDATE\n  1.31.00.00 \n\n2027-01-02\nhttps://h/a\nextra\n", nullptr, true},
        {404, "", "Version information could not be found on the server (HTTP status code 404). Maybe your version of Quaviro is too old!", false},
    };
    HTTP::InternetHandle internet(u"test");
    // A new handle does not know the test's CA; without this the rows would fail on the
    // certificate before their answer is read.
    internet.SetCAFileForTesting(server->CAFile());
    for (const AnswerCase &c : cases)
    {
        SCOPED_TRACE(c.body);
        server->ScriptDefault(TestHttpsServer::Reply(c.status, c.body));
        try
        {
            // Calls the search directly, so errors arrive as exceptions and not as boxes. The
            // check time is passed in and must come back unchanged.
            const CUpdateCheck::Result result =
                CUpdateCheck::SearchUpdate(check->GetSettings(), "{}", internet, 1234);
            // Reached only when nothing was thrown, so a row that expects an error fails here.
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(result.CheckTime, 1234);
            EXPECT_EQ(result.UpdateAvailable, c.update);
            if (c.update)
            {
                EXPECT_EQ(result.NewVersion, u"1.31.00.00");
                EXPECT_EQ(result.ReleaseDate, u"2027-01-02");
                EXPECT_EQ(result.AnnouncementURL, u"https://h/a");
            }
        } catch (const CUpdateCheck::Error &e)
        {
            // Stops the whole test on an unexpected error, whereas the EXPECT checks let the next
            // row run.
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST_F(UpdateCheckTest, TheURLCarriesIdentityOnlyWithConsent)
{
    CUpdateCheck::Settings s = check->GetSettings();
    // The address has no scheme, so https is put in front. Without consent the version part ends
    // in -unknown and $GUID becomes anonymous; with consent $GUID becomes the install GUID.
    s.releaseURL = u"example.org/check/$VERSION/$GUID";
    s.sendStatistics = false;
    const zik::ustring anonymous = CUpdateCheck::GetUpdateURL(s);
    EXPECT_TRUE(anonymous.starts_with(u"https://example.org/check/")) << zik::EncodeUTF8(anonymous);
    EXPECT_TRUE(anonymous.ends_with(u"-unknown/anonymous")) << zik::EncodeUTF8(anonymous);
    s.sendStatistics = true;
    const zik::ustring identified = CUpdateCheck::GetUpdateURL(s);
    EXPECT_TRUE(identified.ends_with(zik::Guid::ToText(s.guid))) << zik::EncodeUTF8(identified);
    s.channel = 3;
    // An emptied address must not produce an empty request: channel 3 falls back to its built-in
    // testing address.
    s.developmentURL.clear();
    EXPECT_NE(CUpdateCheck::GetUpdateURL(s).find(u"/check/testing/"), zik::ustring::npos) << "empty: the default";
}

TEST_F(UpdateCheckTest, StatisticsAreUploadedOnlyWithConsent)
{
    server->ScriptDefault(TestHttpsServer::Reply(200, "noupdate"));
    // Without consent the run makes a single request, the check itself.
    RunCheck(false);
    ASSERT_EQ(Targets().size(), 1u);
    EXPECT_TRUE(Contains(Targets()[0], "-unknown/anonymous")) << Targets()[0];

    Settings().m_UpdateStatistics = true;
    RunCheck(false);
    const auto log = server->Log();
    // One request from the first run and two from this one: the check at index 1, then the upload
    // at index 2.
    ASSERT_EQ(log.size(), 3u);
    const std::string guid = zik::EncodeUTF8(zik::Guid::ToText(Settings().m_InstallGUID.Get()));
    EXPECT_TRUE(Contains(log[1].target, guid));
    EXPECT_EQ(log[2].method, "PUT");
    // An installation with a GUID writes to an address of its own, hence PUT.
    EXPECT_EQ(log[2].target, "/api/v3/statistics/" + guid);
    EXPECT_EQ(log[2].body, check->GetStatisticsDocument(check->GetSettings()));
    EXPECT_TRUE(Contains(log[2].headers, "Content-type: application/json"));

    // A nil GUID gives no such address, so the upload becomes a POST to the bare path. The total
    // rises by two again, from 3 to 5.
    Settings().m_InstallGUID = zik::UUID{};
    RunCheck(false);
    ASSERT_EQ(server->Log().size(), 5u);
    EXPECT_EQ(server->Log()[4].method + " " + server->Log()[4].target, "POST /api/v3/statistics/");
}

TEST_F(UpdateCheckTest, AutomaticChecksRunWhenDue)
{
    server->ScriptDefault(TestHttpsServer::Reply(200, "noupdate"));
    // 0 days: every start.
    RunCheck(true);
    RunCheck(true);
    EXPECT_EQ(Targets().size(), 2u);
    // The time recorded is the fixture's clock, not the real one.
    EXPECT_EQ(Settings().m_UpdateLastUpdateCheck.Get().seconds, now);
    EXPECT_TRUE(boxes.boxes.empty()) << "an automatic check without update says nothing";

    // 7 days: not due a day later, due a week later, due at once when the stored time lies in the future.
    Settings().m_UpdateIntervalDays = 7;
    // One day, 86400 seconds, is less than the interval, so the count stays at 2. The next step
    // puts the clock eight days past the last check that ran, and the count becomes 3.
    now += 86400;
    RunCheck(true);
    EXPECT_EQ(Targets().size(), 2u);
    now += 7 * 86400;
    RunCheck(true);
    EXPECT_EQ(Targets().size(), 3u);
    // Such a time can arise when the clock is set back. Waiting for it to pass could suspend
    // checks for a long while, so it counts as due.
    Settings().m_UpdateLastUpdateCheck = UTCTime{now + 1000};
    RunCheck(true);
    EXPECT_EQ(Targets().size(), 4u);

    // Never automatically; the manual command still works.
    Settings().m_UpdateIntervalDays = -1;
    RunCheck(true);
    EXPECT_EQ(Targets().size(), 4u);
    RunCheck(false);
    EXPECT_EQ(Targets().size(), 5u);
    // The only box of the whole test: the manual run reports that nothing is new, and the
    // automatic runs before it stayed silent.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"You already have the latest version of Quaviro installed.");
    EXPECT_EQ(boxes.boxes[0].caption, u"Quaviro Internet Update");
}

TEST_F(UpdateCheckTest, QuestionsComeFirstAndTheirAnswersAreKept)
{
    server->ScriptDefault(TestHttpsServer::Reply(200, "noupdate"));
    // A first automatic check answered No: no check is recorded (none ran), and nothing is asked again.
    Settings().m_UpdateShowUpdateHint = true;
    Settings().m_UpdateIntervalDays = 1;
    // Answers are supplied before the run, because the question comes up during it.
    boxes.boxAnswers = {MessageBoxResult::No};
    RunCheck(true);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(u"check for updates every day."), zik::ustring::npos);
    // Recording a time here would start the interval although no server was asked.
    EXPECT_EQ(Settings().m_UpdateLastUpdateCheck.Get().seconds, 0);
    EXPECT_TRUE(Targets().empty());
    EXPECT_FALSE(Settings().m_UpdateShowUpdateHint.Get());
    // Stored when given, not at the exit: a start after a kill asks nothing again.
    EXPECT_FALSE(Backend().stored.at(SettingPath(u"Update", u"ShowUpdateHint")).AsBool());
    // Two days exceed the one-day interval. The check now runs without a question, so the earlier
    // No declined that one check and not automatic checks as a whole.
    now += 2 * 86400;
    RunCheck(true);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(Targets().size(), 1u);

    // Disabled: the manual command asks; No ends it without a request.
    Settings().m_UpdateEnabled = false;
    boxes.boxAnswers = {MessageBoxResult::No};
    RunCheck(false);
    EXPECT_EQ(boxes.boxes.back().text, u"Update Check is disabled. Do you want to check anyway?");
    EXPECT_EQ(Targets().size(), 1u);

    // The statistics question, with No as its default while statistics are off.
    Settings().m_UpdateEnabled = true;
    Settings().m_UpdateStatisticsConsentAsked = false;
    boxes.boxAnswers = {MessageBoxResult::Yes};
    // Cleared so that index 0 is the consent question. The size check below is a minimum, because
    // the run may add a box with its result.
    boxes.boxes.clear();
    RunCheck(false);
    ASSERT_GE(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.starts_with(u"Do you want to contribute to Quaviro"));
    EXPECT_NE(boxes.boxes[0].flags & MessageBoxFlags::DefaultButton2, 0u);
    EXPECT_TRUE(Settings().m_UpdateStatistics.Get());
    EXPECT_TRUE(Settings().m_UpdateStatisticsConsentAsked.Get());
    // The stored key is spelled Statistis and is matched exactly; under another spelling, answers
    // already saved would no longer be found. A key that was never written makes at throw, so this
    // also proves the write.
    EXPECT_TRUE(Backend().stored.at(SettingPath(u"Update", u"Statistis")).AsBool());
    EXPECT_TRUE(Backend().stored.at(SettingPath(u"Update", u"StatistisConsentAsked")).AsBool());
}

TEST_F(UpdateCheckTest, FailuresAreShownOnlyForManualChecks)
{
    server->ScriptDefault(TestHttpsServer::Reply(500, "broken"));
    // A recognisable time far from the present, so that an overwrite by the failed check would
    // show.
    Settings().m_UpdateLastUpdateCheck = UTCTime{3600};
    RunCheck(true);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Settings().m_UpdateLastUpdateCheck.Get().seconds, 3600) << "a failed check is tried again next time";
    RunCheck(false);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Quaviro Internet Update Error");
    EXPECT_NE(boxes.boxes[0].text.find(u"(HTTP status code 500)"), zik::ustring::npos);

    // A clear-text address is refused before anything is sent.
    Settings().m_UpdateChannelReleaseURL = u"http://127.0.0.1:1/check";
    RunCheck(false);
    // HTTP::Request itself accepts http addresses, so this refusal is a stricter rule of the
    // update check.
    EXPECT_EQ(boxes.boxes.back().text, u"Error parsing update URL: wrong scheme");
}

TEST_F(UpdateCheckTest, AnIgnoredVersionIsSkippedOnlyByAutomaticChecks)
{
    server->ScriptDefault(TestHttpsServer::Reply(200, "update\n1.99.00.00\n2027-01-02\nhttps://h/a\n"));
    Settings().m_UpdateIgnoreVersion = u"1.99.00.00";
    RunCheck(true);
    EXPECT_EQ(dialogsShown, 0);
    // Queued first, since the manual run opens a dialog that waits for an answer.
    CloseNextDialog(false);
    RunCheck(false);
    EXPECT_EQ(dialogsShown, 1);
}

TEST_F(UpdateCheckTest, OneCheckAtATimeAndExitDoesNotWaitForTheServer)
{
    server->ScriptDefault({"", true});
    check->StartUpdateCheck(false);
    // Must be ignored while the first check is running; the single logged request below proves it.
    check->StartUpdateCheck(false);
    // StartUpdateCheck returns before the request is made, so events are processed until the
    // server has logged it. The deadline keeps a check that never starts from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server->Log().empty() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(server->Log().size(), 1u);
    EXPECT_TRUE(check->IsRunning());
    const auto start = std::chrono::steady_clock::now();
    // Destroying the checker has to abandon the open request. Waiting for the stall limit instead
    // would take longer than the 20 seconds allowed below.
    check.reset(); // exit while the server hangs
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the stall limit is 60 s";
    // Delivers whatever is still queued, so that a late report would show up as a box.
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.boxes.empty()) << "nothing reports after exit";
}

TEST(UpdateStatisticsTest, TheDocumentIsStableStrictAndPrivate)
{
    StatisticsFacts facts;
    facts.version = u"1.30.00.05";
    facts.buildVariant = u"win64";
    facts.processArch = "amd64";
    facts.hostArch = "amd64";
    facts.runnableArchs = {"amd64", "x86"};
    facts.systemName = u"Linux 6.1.0 (x86_64)";
    facts.systemMajor = 6;
    facts.systemMinor = 1;
    facts.memoryMiB = 2048;
    facts.threads = 8;
    // The explicit length keeps the text past the NUL: 12 letters, the NUL and 4 letters make 17.
    // Without it the string would end at the NUL and the cut would not be tested.
    facts.cpuVendor = std::string("GenuineIntel\0junk", 17);
    // The byte 0xff cannot occur in UTF-8, and the JSON library by default throws when writing it.
    // The document must carry U+FFFD in its place, the bytes EF BF BD.
    facts.cpuBrand = "Bad \xff brand";
    facts.cpuFeatures = zik::ProcessorFeatures::CPUID | zik::ProcessorFeatures::SSE2;
    CUpdateCheck::Settings settings;
    settings.periodDays = 7;

    const std::string doc = BuildStatisticsDocument(settings, facts);
    // The same input has to give the same bytes, so nothing like the current time may enter the
    // document.
    EXPECT_EQ(doc, BuildStatisticsDocument(settings, facts));
    EXPECT_FALSE(nlohmann::json::parse(doc)["System"]["Windows"].contains("Wine")) << "outside Wine, no Wine member";
    EXPECT_NE(doc.find("\t\t\"IsWine\": false"), std::string::npos) << doc;
    EXPECT_NE(doc.find("\"Vendor\": \"GenuineIntel\""), std::string::npos) << "cut at the first NUL";
    EXPECT_NE(doc.find("\"Brand\": \"Bad \xEF\xBF\xBD brand\""), std::string::npos) << "repaired, not thrown";
    // The raw type is written with eight hex digits even when it is zero.
    EXPECT_NE(doc.find("\"TypeRaw\": \"0x00000000\""), std::string::npos);
    EXPECT_NE(doc.find("\"x86\": true"), std::string::npos);
    EXPECT_NE(doc.find("\"cpuid\": true"), std::string::npos);
    EXPECT_NE(doc.find("\"sse2\": true"), std::string::npos);
    // A feature that is not set is listed as false and not left out.
    EXPECT_NE(doc.find("\"avx\": false"), std::string::npos);
    EXPECT_NE(doc.find("\"Name\": \"\""), std::string::npos) << "an unknown device has no type or name";
    EXPECT_NE(doc.find("\"Samplerate\": 48000"), std::string::npos) << "and the default settings";
    // Keys in byte order: "BuildVariant" before "SoundDevice" before "Version" before "cpuid".
    EXPECT_LT(doc.find("\"BuildVariant\""), doc.find("\"SoundDevice\""));
    EXPECT_LT(doc.find("\"SoundDevice\""), doc.find("\"Version\""));
    // In byte order capitals come before small letters: V is 0x56 and c is 0x63.
    EXPECT_LT(doc.find("\"Version\""), doc.find("\"cpuid\""));

    // Only the Wine facts change, so the Wine member must appear because of them.
    facts.isWine = true;
    facts.wineVersion = "not a version";
    const std::string wine = BuildStatisticsDocument(settings, facts);
    const auto version = nlohmann::json::parse(wine)["System"]["Windows"]["Wine"]["Version"];
    EXPECT_EQ(version.size(), 1u) << "an unparsable version gives the raw text alone";
    EXPECT_EQ(version["Raw"], "not a version");
}

} // namespace
