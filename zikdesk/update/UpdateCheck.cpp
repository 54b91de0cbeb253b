/*
 * Runs one update check from the decision to the final message. StartUpdateCheck asks its
 * questions on the GUI thread, copies the settings and the statistics text, and hands both to a
 * worker that runs CheckTask. SearchUpdate sends the version query, then the optional upload, and
 * only then judges the answer; the outcome returns through CallOnGuiThread to HandleSuccess or
 * HandleFailure. m_Running admits one check at a time, while m_Mutex guards the active connection
 * and the hand-over of calls. Shutdown sets m_Cancelling, which releases a waiting worker so that
 * it can be joined.
 */
#include "zikdesk/update/UpdateCheck.h"

#include "common/Charset.h"
#include "common/ExceptionText.h"
#include "common/NumberText.h"
#include "common/OSInfo.h"
#include "common/StringUtils.h"
#include "common/SystemInfo.h"
#include "common/Version.h"
#include "platform/SignalStack.h"
#include "sounddev/SoundDeviceManager.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/ShellHelpers.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/update/UpdateDialogs.h"
#include "zikdesk/update/UpdateStatistics.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <sys/resource.h>

namespace
{

constexpr const char16_t *StatisticsExplanation =
    u"When checking for updates, Quaviro can additionally collect basic statistical information. A randomized "
    u"user ID is sent alongside the update check. This ID and the transmitted statistics cannot be linked to you "
    u"personally in any way. Quaviro will use this information to gather usage statistics and to plan system "
    u"support for future Quaviro versions.\nQuaviro would collect the following statistical data points: Quaviro "
    u"version, operating system version, type of CPU, amount of RAM, sound device settings, configured update check "
    u"frequency of Quaviro.";

// Folds only A to Z, by adding 32 ('U' is 85, 'u' is 117), so the result does not depend on the
// locale; other characters must match exactly.
bool EqualsNoCase(zik::ustring_view a, zik::ustring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// $VERSION and $GUID stay in the text for GetUpdateURL to fill in. A channel other than 2 or 3
// gets the release path.
zik::ustring DefaultTemplate(std::int32_t channel)
{
    const zik::ustring base = zik::ustring(u"https://") + AppSettings::UpdateHost;
    switch (channel)
    {
    case 2: return base + u"/check/next/$VERSION/$GUID";
    case 3: return base + u"/check/testing/$VERSION/$GUID";
    default: return base + u"/check/$VERSION/$GUID";
    }
}

// The installation id and the statistics never travel in clear text: anything but HTTPS is refused here, before the
// request exists, and the client follows no redirect away from HTTPS.
HTTP::Request SecureRequest(const zik::ustring &url)
{
    const URI uri = ParseURI(url);
    if (uri.scheme != u"https")
        throw bad_uri("wrong scheme");
    HTTP::Request request;
    request.SetURI(uri);
    return request;
}

} // namespace

zik::ustring UpdateStatisticsExplanation()
{
    return StatisticsExplanation;
}

// The base class holds the UTF-8 form for what(), and m_Message keeps the original text for
// message boxes, so no conversion back is needed.
UpdateCheckError::UpdateCheckError(const zik::ustring &message)
    : std::runtime_error(zik::EncodeUTF8(message)), m_Message(message)
{
}

// Without an application object there is no aboutToQuit to connect to, and the destructor alone
// stops the worker.
CUpdateCheck::CUpdateCheck(AppSettings &settings, QWidget *mainWindow, SoundDevice::Manager *devices)
    : m_Settings(settings), m_MainWindow(mainWindow), m_Devices(devices)
{
    // The worker must be gone before the exit takes down the settings and the window it reports to.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { Shutdown(); });
}

CUpdateCheck::~CUpdateCheck()
{
    Shutdown();
}

// CheckTask calls this on the worker thread, so a replaced clock must work there as well as on the
// GUI thread.
std::int64_t CUpdateCheck::Now() const
{
    if (clock)
        return clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CUpdateCheck::Settings CUpdateCheck::GetSettings(const AppSettings &s)
{
    Settings snapshot;
    snapshot.periodDays = s.m_UpdateIntervalDays.Get();
    snapshot.channel = static_cast<std::int32_t>(s.m_UpdateChannel.Get());
    snapshot.releaseURL = s.m_UpdateChannelReleaseURL.Get();
    snapshot.nextURL = s.m_UpdateChannelStableURL.Get();
    snapshot.developmentURL = s.m_UpdateChannelDevelopmentURL.Get();
    snapshot.apiURL = s.m_UpdateAPIURL.Get();
    snapshot.sendStatistics = s.m_UpdateStatistics.Get();
    snapshot.guid = s.m_InstallGUID.Get();
    return snapshot;
}

CUpdateCheck::Settings CUpdateCheck::GetSettings() const
{
    return GetSettings(m_Settings);
}

zik::ustring CUpdateCheck::GetUpdateURL(const Settings &settings)
{
    zik::ustring url;
    switch (settings.channel)
    {
    case 2: url = settings.nextURL; break;
    case 3: url = settings.developmentURL; break;
    default: url = settings.releaseURL; break;
    }
    // An empty setting means the built-in address, so the default is picked by channel after the
    // stored templates have been looked at.
    if (url.empty())
        url = DefaultTemplate(settings.channel);
    // Adds a scheme only where none is given. A template that names http keeps it here and is
    // refused later, when SecureRequest throws bad_uri.
    if (url.find(u"://") == zik::ustring::npos)
        url = u"https://" + url;
    // The token is version, architecture and system joined by "-". Without consent the system part
    // is "unknown" and the id below is "anonymous", so the query itself carries neither.
    const zik::ustring versionToken = zik::VersionNumber::ToText(zik::VersionNumber::Current()) + u"-"
                                      + zik::BuildVariants::CurrentArchName() + u"-"
                                      + (settings.sendStatistics ? zik::Windows::VersionToken() : u"unknown");
    url = zik::ReplaceAll(url, u"$VERSION", versionToken);
    url = zik::ReplaceAll(url, u"$GUID", settings.sendStatistics ? zik::Guid::ToText(settings.guid) : u"anonymous");
    return url;
}

// Reads live settings and the device manager, not just the snapshot, so StartUpdateCheck calls it
// before the worker exists.
std::string CUpdateCheck::GetStatisticsDocument(const Settings &settings) const
{
    StatisticsFacts facts = StatisticsFacts::Current();
    const SoundDevice::Identifier device = m_Settings.m_Device.Get();
    if (m_Devices)
        facts.device = m_Devices->FindDeviceInfo(device);
    facts.deviceSettings = m_Settings.GetSoundDeviceSettings(device);
    return BuildStatisticsDocument(settings, facts);
}

// An automatic check passes three gates in order: updates enabled, interval not negative, interval
// elapsed. A manual one skips the interval and may even go ahead with updates disabled, after a
// question. Both then share the consent question and the start of the worker.
void CUpdateCheck::StartUpdateCheck(bool automatic)
{
    AppSettings &s = m_Settings;
    if (automatic)
    {
        if (!s.m_UpdateEnabled.Get())
            return;
        const std::int32_t days = s.m_UpdateIntervalDays.Get();
        if (days < 0)
            return;
        const std::int64_t now = Now();
        const double elapsed = static_cast<double>(now - s.m_UpdateLastUpdateCheck.Get().seconds);
        // With 7 days the limit is 604800 seconds, so a check 600000 seconds old returns here.
        // With 0 days the second test never holds and each start checks. A last check in the
        // future, as after the clock was set back, gives a negative elapsed time and does not
        // block the check.
        if (elapsed > 0 && elapsed < static_cast<double>(days) * 86400.0)
            return;
        if (s.m_UpdateShowUpdateHint.Get())
        {
            // Cleared before the question, so the Flush below stores it whatever the answer is. A
            // refusal ends this start only; the next one that is due checks without asking.
            s.m_UpdateShowUpdateHint = false;
            const zik::ustring when = days == 0   ? zik::ustring(u"on every program start")
                                      : days == 1 ? zik::ustring(u"every day")
                                                  : u"every " + zik::ToWide(std::to_string(days)) + u" days";
            const zik::ustring question =
                u"Quaviro would like to check for updates now, proceed?\n\nNote: In the future, Quaviro will check "
                u"for updates "
                + when + u". If you do not want this, you can disable update checks in the setup.";
            // Declined: not now. No check ran, so none is recorded (the Update page would report it as
            // successful); the next start checks as announced.
            const bool proceed = MessageReport::ConfirmWithCaption(question, Caption, false, false, m_MainWindow) == 0;
            // An answer is kept at once: a program that is killed later, rather than quit, must not ask again.
            s.GetContainer().Flush();
            if (!proceed)
                return;
        }
    } else if (!s.m_UpdateEnabled.Get())
    {
        if (MessageReport::ConfirmWithCaption(u"Update Check is disabled. Do you want to check anyway?", Caption,
                                              false, false, m_MainWindow)
            != 0)
            return;
    }
    s.m_UpdateShowUpdateHint = false;

    // Asked once for both kinds of check, and before the snapshot below, so the answer already
    // governs this check.
    if (!s.m_UpdateStatisticsConsentAsked.Get())
    {
        const bool before = s.m_UpdateStatistics.Get();
        const zik::ustring question =
            u"Do you want to contribute to Quaviro by providing system statistics?\r\n\r\n"
            + zik::ReplaceAll(zik::ustring(StatisticsExplanation), u"\n", u"\r\n") + u"\r\n\r\nThis option was previously "
            + (before ? u"enabled" : u"disabled") + u" on your system.\r\n";
        const bool yes = MessageReport::Confirm(question, false, !before, m_MainWindow) == 0;
        s.m_UpdateStatistics = yes;
        s.m_UpdateStatisticsConsentAsked = true;
        s.GetContainer().Flush();
    }

    int expected = 0;
    // Stays 1 until CheckTask has delivered its report, so a second request made while a result
    // dialog is open ends here.
    if (!m_Running.compare_exchange_strong(expected, 1))
        return; // a check is already running
    if (m_Worker.joinable())
        m_Worker.join(); // the previous worker has already reported; only its thread is left
    // From here on the worker uses this copy; settings the user changes during the check count for
    // the next one.
    const Settings snapshot = GetSettings();
    std::string statistics;
    try
    {
        statistics = GetStatisticsDocument(snapshot);
    } catch (const std::exception &)
    {
        // Failing to describe the machine does not stop the version check; an empty JSON object is
        // uploaded if statistics are allowed.
        statistics = "{}";
    }
    // Reset only after the old worker has been joined, so a cancellation meant for that worker
    // cannot be lost.
    m_Cancelling = false;
    m_Worker = std::thread([this, automatic, snapshot, statistics = std::move(statistics)] {
        // An alternate signal stack belongs to a single thread, so the worker has to set up its
        // own.
        zik::EnsureAlternateSignalStack();
        if (automatic)
            setpriority(PRIO_PROCESS, 0, 5); // this thread only: below normal
        CheckTask(automatic, snapshot, statistics);
    });
}

// No exception leaves the exchange: each is turned into an Error and reported, since one that
// escaped a std::thread would end the program. Exactly one of result and error is set when the
// reporting starts.
void CUpdateCheck::CheckTask(bool automatic, const Settings &settings, const std::string &statistics)
{
    CallOnGuiThread([this, automatic] {
        if (m_Receiver)
            m_Receiver->OnUpdateCheckStart(automatic);
    });
    std::optional<Result> result;
    std::optional<Error> error;
    try
    {
        HTTP::InternetHandle internet(u"Quaviro " + zik::VersionNumber::ToText(zik::VersionNumber::Current()));
        if (configureInternet)
            configureInternet(internet);
        {
            std::lock_guard lock(m_Mutex);
            m_ActiveInternet = &internet;
            // Shutdown may have run before the pointer was published and found nothing to cancel.
            // Testing the flag under the same lock closes that gap.
            if (m_Cancelling)
                internet.Cancel();
        }
        // Declared after internet and therefore destroyed before it, also when an exception is
        // thrown, so Shutdown cannot reach a connection that is already gone.
        struct Clear
        {
            CUpdateCheck &self;
            ~Clear()
            {
                std::lock_guard lock(self.m_Mutex);
                self.m_ActiveInternet = nullptr;
            }
        } clear{*this};
        result = SearchUpdate(settings, statistics, internet, Now());
    } catch (const bad_uri &e)
    {
        error.emplace(u"Error parsing update URL: " + zik::ToWide(std::string_view(e.what())));
    } catch (const HTTP::exception &e)
    {
        error.emplace(u"HTTP error: " + e.GetMessage());
    } catch (const Error &e)
    {
        // Must come before the std::exception handler: Error derives from it through runtime_error
        // and would otherwise get the "Update check failed" prefix.
        error = e;
    } catch (const std::exception &e)
    {
        error.emplace(u"Update check failed: " + zik::DescribeException<zik::ustring>(e));
    } catch (...)
    {
        error.emplace(u"Update check failed: unknown exception");
    }
    // The outcome is captured by value, because the queued call may outlive this function when a
    // cancellation ends the wait early.
    if (result)
        CallOnGuiThread([this, automatic, r = *result] { HandleSuccess(automatic, r); });
    else if (error)
        CallOnGuiThread([this, automatic, e = *error] { HandleFailure(automatic, e); });
    m_Running.fetch_sub(1);
}

CUpdateCheck::Result CUpdateCheck::SearchUpdate(const Settings &settings, const std::string &statistics,
                                                HTTP::InternetHandle &internet, std::int64_t now)
{
    HTTP::Request query = SecureRequest(GetUpdateURL(settings));
    query.method = HTTP::Method::Get;
    query.flags = HTTP::Flags::NoCache;
    // The answer is only kept here. Its status is judged after the upload, so statistics also go
    // out when the server rejects this version.
    const HTTP::Result answer = query.Perform(internet);

    if (settings.sendStatistics)
    {
        // A nil id means the installation has none yet: POST goes to "statistics/" with nothing
        // after it, while a known id is appended and updated with PUT. The id is joined on
        // directly, so apiURL has to end with a slash. PreviewText builds the same lines and must
        // be kept in step.
        const bool nil = settings.guid.IsNil();
        HTTP::Request upload = SecureRequest(settings.apiURL + u"statistics/"
                                             + (nil ? zik::ustring() : zik::Guid::ToText(settings.guid)));
        upload.method = nil ? HTTP::Method::Post : HTTP::Method::Put;
        upload.contentType = "application/json";
        upload.acceptMimeTypes = {"application/json"};
        upload.data = std::as_bytes(std::span(statistics.data(), statistics.size()));
        // The status of the upload is not looked at, but an exception from it ends the check
        // before the version answer is read.
        upload.Perform(internet);
    }

    if (answer.Status >= 400)
        throw Error(u"Version information could not be found on the server (HTTP status code "
                    + zik::ToWide(std::to_string(answer.Status))
                    + u"). Maybe your version of Quaviro is too old!");
    Result result;
    result.CheckTime = now;
    const zik::ustring body = zik::DecodeUTF8(answer.Data);
    if (EqualsNoCase(body, u"noupdate"))
        return result;
    std::vector<zik::ustring> tokens;
    for (zik::ustring &line : zik::Split(body, zik::ustring_view(u"\n")))
    {
        if (line.empty())
            continue;
        tokens.push_back(zik::Trim(std::move(line), zik::ustring_view(u" \t\r\n\v\f")));
    }
    const Error unintelligible(u"Could not understand server response. Maybe your version of Quaviro is too old!");
    // The expected lines are "update", version, date and address, in that order. Three lines
    // throw; a fifth and later ones are ignored.
    if (tokens.size() < 4 || !EqualsNoCase(tokens[0], u"update"))
        throw unintelligible;
    result.UpdateAvailable = true;
    result.NewVersion = tokens[1];
    result.ReleaseDate = tokens[2];
    result.AnnouncementURL = tokens[3];
    return result;
}

// The worker blocks until the GUI thread has run the call, including any modal dialog it opens. On
// cancellation the call may be skipped, so callers must not count on its effects.
void CUpdateCheck::CallOnGuiThread(std::function<void()> call)
{
    struct State
    {
        bool done = false;
    };
    // Queuing to the own thread and then waiting would hang, because the event loop that should
    // run the call would be the one blocked.
    if (QThread::currentThread() == thread())
    {
        call(); // run without a worker (tests, or a caller on the GUI thread)
        return;
    }
    // Shared between the waiter and the queued function, since a cancelled waiter can return
    // before that function runs.
    auto state = std::make_shared<State>();
    {
        std::lock_guard lock(m_Mutex);
        if (m_Cancelling)
            return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, state, call = std::move(call)] {
            {
                // Checked again on the GUI thread, as Shutdown may have run between queuing and
                // delivery. The lock is dropped before call(), which can run for as long as a
                // dialog is open.
                std::lock_guard lock(m_Mutex);
                if (m_Cancelling)
                {
                    state->done = true;
                    m_CallDone.notify_all();
                    return;
                }
            }
            call();
            std::lock_guard lock(m_Mutex);
            state->done = true;
            m_CallDone.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_Mutex);
    // m_Cancelling is part of the condition because Shutdown joins the worker on the GUI thread:
    // while it does, the queued call cannot run, and waiting for done alone would deadlock.
    m_CallDone.wait(lock, [&] { return state->done || m_Cancelling.load(); });
}

// Runs at aboutToQuit and again from the destructor; the second time there is no thread left to
// join. The lock is released before the join, because the worker needs it to clear
// m_ActiveInternet and to leave its wait.
void CUpdateCheck::Shutdown()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Cancelling = true;
        if (m_ActiveInternet)
            m_ActiveInternet->Cancel();
        m_CallDone.notify_all();
    }
    if (m_Worker.joinable())
        m_Worker.join();
}

// A receiver replaces the default handling completely, so with one set the time of the check is
// not stored here.
void CUpdateCheck::HandleSuccess(bool automatic, const Result &result)
{
    if (m_Receiver)
    {
        m_Receiver->OnUpdateCheckSuccess(automatic, result);
        return;
    }
    m_Settings.m_UpdateLastUpdateCheck = UTCTime{result.CheckTime};
    ShowUpdateResult(automatic, result);
}

// The last check time stays as it was, so a failed automatic check is due again at the next start.
void CUpdateCheck::HandleFailure(bool automatic, const Error &error)
{
    if (m_Receiver)
    {
        m_Receiver->OnUpdateCheckFailure(automatic, error);
        return;
    }
    if (!automatic)
        MessageReport::ErrorWithCaption(error.Message(), ErrorCaption, m_MainWindow);
}

void CUpdateCheck::ShowUpdateResult(bool automatic, const Result &result)
{
    if (result.UpdateAvailable)
    {
        // The ignored version silences automatic checks only; a manual check shows the dialog
        // again, where the tick can be removed.
        if (automatic && result.NewVersion == m_Settings.m_UpdateIgnoreVersion.Get())
            return;
        UpdateDialog dialog(m_Settings, result.NewVersion, result.ReleaseDate, result.AnnouncementURL, m_MainWindow);
        if (dialog.RunModal() == UpdateDialog::Accepted)
            ShellOpenPath(result.AnnouncementURL);
        return;
    }
    if (!automatic)
        MessageReport::InformationWithCaption(u"You already have the latest version of Quaviro installed.", Caption);
}
