#pragma once

// The "General" page: the artist name new songs get, what a new file starts from (a fixed format, the format of
// the active song, or a template module), and the on/off options of the pattern editor, playback and interface
// that live as bits of [Pattern Editor] "PatternSetup", each with a description shown when it is selected.
//
// The templates offered are the files under "TemplateModules/" of the user's configuration folder and of the
// program's folder (subfolders too), each by its path relative to that folder, as a new file looks them up.

#include "zikdesk/setup/SetupPageBase.h"

#include "common/FilePath.h"

#include <array>
#include <cstdint>
#include <functional>

class AppSettings;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

class COptionsGeneral final : public CSetupPageBase
{
public:
    struct Option
    {
        std::uint32_t bit;
        const char *name;
        const char *description;
    };
    static constexpr std::size_t NumOptions = 28;
    static const std::array<Option, NumOptions> &Options();

    // `configFolder` and `programFolder` hold the two "TemplateModules/" folders; `applyFlags` lets the main
    // window re-apply the player flags that follow from the options (may be empty).
    COptionsGeneral(AppSettings &settings, zik::FilePath configFolder, zik::FilePath programFolder,
                    std::function<void()> applyFlags, QWidget *parent = nullptr);

    void OnOK() override;

    // The warning beep; tests count it.
    static std::function<void()> &BeepHook();

    void OnBrowseTemplate();

private:
    void OnFormatSelected();
    void OnTemplateEdited();
    void OnOptionSelected();
    // The text a template path shows: its name alone when it lies directly in `folder`.
    static QString TemplateText(const zik::FilePath &path, const zik::FilePath &folder);

    AppSettings &m_Settings;
    zik::FilePath m_ConfigTemplates, m_ProgramTemplates;
    std::function<void()> m_ApplyFlags;
    QLineEdit *m_ArtistEdit;
    QComboBox *m_FormatCombo;
    QComboBox *m_TemplateCombo;
    QRadioButton *m_Fixed, *m_Same, *m_Template;
    QListWidget *m_OptionsList;
    QLabel *m_Description;
};
