#pragma once

// Asks the update server whether a newer version exists, uploads the statistics document first when the user
// allowed it, and tells the user the answer. Decisions, questions and settings live on the GUI thread; the
// exchange runs on a worker thread that reports back through blocking calls onto the GUI thread, so the window
// never waits for the network and the worker never touches a setting.
//
// Only HTTPS is spoken: the installation id and the statistics never travel in clear text. The worker is
// cancelled and joined when the object goes away (at exit), so it can never report to a window that is gone.

#include "common/UUID.h"
#include "zikdesk/update/HTTP.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

class AppSettings;
class QWidget;
namespace SoundDevice
{
class Manager;
}

class CUpdateCheck;

// The paragraph that tells the user what the statistics hold ("\n" between its two parts).
zik::ustring UpdateStatisticsExplanation();

// Where the worker's reports go, always on the GUI thread. The default (none set) is the main window's handling:
// a success stores "LastUpdateCheck" and shows the result, a failure is shown only after a manual check.
class IUpdateCheckReceiver
{
public:
    virtual void OnUpdateCheckStart(bool /*automatic*/) {}
    virtual void OnUpdateCheckSuccess(bool automatic, const struct UpdateCheckResult &result) = 0;
    virtual void OnUpdateCheckFailure(bool automatic, const class UpdateCheckError &error) = 0;
    virtual ~IUpdateCheckReceiver() = default;
};

struct UpdateCheckResult
{
    std::int64_t CheckTime = 0; // seconds since 1970-01-01 UTC
    bool UpdateAvailable = false;
    zik::ustring NewVersion;
    zik::ustring ReleaseDate;
    zik::ustring AnnouncementURL;
};

class UpdateCheckError : public std::runtime_error
{
public:
    explicit UpdateCheckError(const zik::ustring &message);
    const zik::ustring &Message() const { return m_Message; }

private:
    zik::ustring m_Message;
};

class CUpdateCheck : public QObject
{
public:
    using Result = UpdateCheckResult;
    using Error = UpdateCheckError;

    // A snapshot of the update settings, taken on the GUI thread.
    struct Settings
    {
        std::int32_t periodDays = 7;
        std::int32_t channel = 1;
        zik::ustring releaseURL, nextURL, developmentURL, apiURL;
        bool sendStatistics = false;
        zik::UUID guid;
    };

    static constexpr const char16_t *Caption = u"Quaviro Internet Update";
    static constexpr const char16_t *ErrorCaption = u"Quaviro Internet Update Error";

    // `mainWindow` owns the boxes and dialogs; `devices` describes the configured sound device in the statistics.
    CUpdateCheck(AppSettings &settings, QWidget *mainWindow, SoundDevice::Manager *devices = nullptr);
    ~CUpdateCheck() override;

    // GUI thread only: decides whether to check, asks what must be asked, starts the worker; returns at once.
    void StartUpdateCheck(bool automatic);
    bool IsRunning() const { return m_Running.load() != 0; }
    // Cancels a running check and waits for its worker; no report arrives afterwards.
    void Shutdown();

    Settings GetSettings() const;
    static Settings GetSettings(const AppSettings &settings);
    static zik::ustring GetUpdateURL(const Settings &settings);
    // The statistics document of this machine and these settings (UTF-8 JSON text).
    std::string GetStatisticsDocument(const Settings &settings) const;

    // The GUI side of a successful check.
    void ShowUpdateResult(bool automatic, const Result &result);

    // The worker's exchange: the optional upload, then the version query judged. Throws bad_uri, HTTP::exception or
    // Error. `now` gives the check time.
    static Result SearchUpdate(const Settings &settings, const std::string &statistics, HTTP::InternetHandle &internet,
                               std::int64_t now);

    // The worker's whole task with the exceptions turned into reports (also usable without a thread).
    void CheckTask(bool automatic, const Settings &settings, const std::string &statistics);

    void SetReceiver(IUpdateCheckReceiver *receiver) { m_Receiver = receiver; }
    // For tests: the clock, and changes to each check's connection root (test CA, limits).
    std::function<std::int64_t()> clock;
    std::function<void(HTTP::InternetHandle &)> configureInternet;

private:
    // Runs `call` on the GUI thread and waits for it, unless the check is being cancelled.
    void CallOnGuiThread(std::function<void()> call);
    void HandleSuccess(bool automatic, const Result &result);
    void HandleFailure(bool automatic, const Error &error);
    std::int64_t Now() const;

    AppSettings &m_Settings;
    QWidget *m_MainWindow;
    SoundDevice::Manager *m_Devices;
    IUpdateCheckReceiver *m_Receiver = nullptr;

    std::atomic<int> m_Running{0};
    std::atomic<bool> m_Cancelling{false};
    std::thread m_Worker;
    std::mutex m_Mutex;
    std::condition_variable m_CallDone;
    HTTP::InternetHandle *m_ActiveInternet = nullptr; // guarded by m_Mutex
};
