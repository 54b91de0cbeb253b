#pragma once

// The two windows of the update check: the announcement of a newer version, and the "Update" page of the options
// where checks are switched on, their frequency and channel picked, the statistics allowed or not, and what would
// be sent previewed before anything is.

#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/update/UpdateCheck.h"

#include <QDialog>
#include <QWidget>

class AppSettings;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// Modal; Accepted when the user pressed "&Update" (the caller then opens the announcement). Closing it by either
// button stores "IgnoreVersion": the new version when the box is ticked, else empty.
class UpdateDialog : public QDialog
{
public:
    UpdateDialog(AppSettings &settings, zik::ustring newVersion, zik::ustring releaseDate, zik::ustring url,
                 QWidget *parent);

    int RunModal() { return exec(); }
    void done(int result) override;

    QLabel *YourVersion() const { return m_YourVersion; }
    QLabel *NewVersion() const { return m_NewVersion; }
    QLabel *ReleaseDate() const { return m_ReleaseDate; }
    QLabel *Link() const { return m_Link; }
    QCheckBox *IgnoreBox() const { return m_Ignore; }
    QPushButton *UpdateButton() const { return m_Update; }
    QPushButton *CancelButton() const { return m_Cancel; }

private:
    AppSettings &m_Settings;
    zik::ustring m_NewVersionText, m_URL;
    QLabel *m_YourVersion, *m_NewVersion, *m_ReleaseDate, *m_Link;
    QCheckBox *m_Ignore;
    QPushButton *m_Update, *m_Cancel;
};

// The "Update" page. It listens to "LastUpdateCheck" while it lives, so its last-check line follows a check that
// finishes while the page is open.
class CUpdateSetupDlg : public QWidget, public ISettingChanged, public ISetupPage
{
public:
    // `checkNow` starts a manual check with the stored settings (the main window's "Check for Updates" command).
    CUpdateSetupDlg(AppSettings &settings, std::function<void()> checkNow, QWidget *parent = nullptr);
    ~CUpdateSetupDlg() override;

    // Stores the page's choices.
    void OnOK() override;
    void SettingChanged(const SettingPath &path) override;
    // The text the preview shows: the query line, and the upload line and document when statistics are allowed.
    zik::ustring PreviewText() const;
    void ShowPreview();
    // The snapshot of the stored settings with the page's unsaved choices on top.
    CUpdateCheck::Settings PageSettings() const;
    bool IsModified() const { return m_Modified; }

    // Statistics for the preview: the machine's by default.
    std::function<std::string(const CUpdateCheck::Settings &)> statisticsDocument;

    QCheckBox *EnableBox() const { return m_Enable; }
    QComboBox *IntervalList() const { return m_Interval; }
    QPushButton *CheckNowButton() const { return m_CheckNow; }
    QLabel *LastCheckText() const { return m_LastCheck; }
    QCheckBox *StatisticsBox() const { return m_Statistics; }
    QLabel *PreviewLink() const { return m_Preview; }
    QRadioButton *ChannelButton(int channel) const; // 1..3

private:
    void UpdateEnabling();
    void Changed();
    int SelectedChannel() const; // 0 when none is selected

    AppSettings &m_Settings;
    std::function<void()> m_CheckNow_;
    bool m_Registered = false;
    bool m_Modified = false;
    QCheckBox *m_Enable, *m_Statistics;
    QComboBox *m_Interval;
    QPushButton *m_CheckNow;
    QLabel *m_LastCheck, *m_Explanation, *m_Preview;
    QRadioButton *m_Channels[3];
    std::vector<QWidget *> m_Dependent;
};
