#pragma once

// Greets the user on the first run: automatic update checks, the statistics upload (off until the user ticks it:
// OK must not turn into consent by a pre-ticked box), a big pattern font, a keyboard scheme, and a scan of the
// usual plug-in folder. Modeless; the main window stays usable meanwhile.

#include "common/FilePath.h"

#include <QDialog>

#include <functional>
#include <vector>

class AppSettings;
class CUpdateCheck;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class WelcomeDlg : public QDialog
{
public:
    // What the dialog calls outside itself; any may be empty.
    struct Services
    {
        CUpdateCheck *updateCheck = nullptr;
        zik::FilePath packageFolder;
        // Makes the key bindings of this file the active ones (the loader warns itself when it cannot read it).
        std::function<void(const zik::FilePath &)> loadKeymap;
        // Walks the folders for plug-ins and adds them to the plug-in library; without it, "&Scan" stays disabled.
        std::function<void(const std::vector<zik::FilePath> &, QWidget *)> scanPlugins;
        std::function<void()> refreshDocuments;
        std::function<void()> openOptions;
        // The locale name deciding the keyboard scheme ("de_DE"); empty: the system's.
        QString localeName;
        // The plug-in folders offered for the scan; empty: those of $VST_PATH and the usual ones that exist.
        std::function<std::vector<zik::FilePath>()> findPluginFolders;
    };

    WelcomeDlg(AppSettings &settings, Services services, QWidget *parent);

    // "extraKeymaps/<name>.zkb" in the package folder.
    zik::FilePath KeymapPath(const std::string &name) const;
    // Every existing folder of $VST_PATH, ~/.vst, ~/.lxvst, /usr/lib/vst, /usr/lib/lxvst, /usr/local/lib/vst and
    // /usr/local/lib/lxvst; empty if none.
    static std::vector<zik::FilePath> FindPluginFolders();

    void OnOK();
    void OnMoreSettings();
    void reject() override;

    QCheckBox *AutoUpdateBox() const { return m_AutoUpdate; }
    QCheckBox *StatisticsBox() const { return m_Statistics; }
    QCheckBox *BigFontBox() const { return m_BigFont; }
    QComboBox *KeymapList() const { return m_Keymaps; }
    QLineEdit *PluginFolderField() const { return m_Folder; }
    QPushButton *ScanButton() const { return m_Scan; }
    QPushButton *OkButton() const { return m_OK; }

private:
    AppSettings &m_Settings;
    Services m_Services;
    std::vector<zik::FilePath> m_PluginFolders;
    QCheckBox *m_AutoUpdate, *m_Statistics, *m_BigFont;
    QComboBox *m_Keymaps;
    QLineEdit *m_Folder;
    QPushButton *m_Scan, *m_OK, *m_More;
};
