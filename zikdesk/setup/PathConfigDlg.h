#pragma once

// The "Paths / Auto Save" page: the folders the file dialogs offer first (songs, samples, instruments, plug-ins
// and their presets), the ".bak" copy made when a module is saved, and the auto save: on or off, its interval, how
// many backups of each file it keeps, and whether they go beside the song or into a folder of their own. The page
// may not be left while auto save is meant to write into a folder that does not exist.

#include "zikdesk/setup/SetupPageBase.h"

class AppSettings;
class CNumberEdit;
class DirectoryPair;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class PathConfigDlg final : public CSetupPageBase
{
public:
    explicit PathConfigDlg(AppSettings &settings, QWidget *parent = nullptr);

    void OnOK() override;
    bool OnKillActive() override;

    // A folder as typed, ending in a separator unless it is empty.
    static zik::ustring GetFolderText(const QLineEdit &edit);

private:
    void OnAutoSaveToggled();
    void OnAutoSaveLocationChanged();
    void BrowseFolder(QLineEdit *edit);

    struct Folder
    {
        DirectoryPair &setting;
        QLineEdit *edit;
    };
    AppSettings &m_Settings;
    std::vector<Folder> m_Folders;
    QCheckBox *m_Backup, *m_AutoSave;
    CNumberEdit *m_Interval, *m_History;
    QRadioButton *m_OriginalPath, *m_StoreIn;
    QLineEdit *m_AutoSavePath;
    QPushButton *m_AutoSaveBrowse;
};
