#pragma once

// The "Keyboard" page: every key command by category, each with its ordered key choices. A choice is replaced by
// pressing a key in the key field (or moving a MIDI controller), added through "<new>", restored from the active
// bindings or deleted; a key another command holds in the same context asks whether that one lets go. Commands
// are found by a part of their name and by a key; binding files ("*.zkb") are imported and exported, the built-in
// bindings restored, the note keys' repetition on hold switched, and the chord detection interval set.
//
// All of it works on a copy of the active bindings: nothing reaches the program before OK, which makes the copy
// the active set and rewrites the menus' shortcut texts.

#include "zikdesk/setup/SetupPageBase.h"

#include "zikdesk/keys/KeyCommandSet.h"

#include <functional>
#include <memory>
#include <vector>

class AppSettings;
class CCustEdit;
class CNumberEdit;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class COptionsKeyboard final : public CSetupPageBase
{
public:
    struct KeyCategory
    {
        QString title;
        InputTargetContext context;
        std::vector<CommandID> commands;
        std::vector<CommandID> separatorsAfter;
    };
    static std::vector<KeyCategory> BuildCategories();

    // `active` is the program's set, copied here and asked again by "Restore"; `publish` makes an edited set the
    // program's (the input handler takes it, the menus show its keys). The import offers the "extraKeymaps"
    // folder of `programFolder`.
    COptionsKeyboard(AppSettings &settings, const KeyCommandSet &active,
                     std::function<void(const KeyCommandSet &)> publish, zik::FilePath programFolder,
                     QWidget *parent = nullptr);
    ~COptionsKeyboard() override;

    void OnOK() override;

    const KeyCommandSet &WorkingSet() const { return *m_WorkingSet; }
    // The list shown: one category, or every category (-1) filtered by the search fields.
    void FillCommandList(int category);
    // Binds the key field's key to the selected choice.
    void ApplyKeyChoice();
    // Selects the list row of a command; false when it is not listed.
    bool SelectCommand(CommandID cmd);

    // The warning beep; tests count it.
    static std::function<void()> &BeepHook();

    static constexpr const char *SeparatorLine = "------------------------------------------------------";

private:
    void OnCommandSelected();
    void OnChoiceSelected();
    void OnCategoryChanged();
    void OnDeleteChoice();
    void OnRestoreChoice();
    void OnRepeatNotes(bool hold);
    void OnRestoreDefaults();
    void OnImportKeys();
    void OnExportKeys();
    void OnFindTextChanged();
    void OnFindKeyChanged();
    // A search lists its matches of every category; without one the list shows the last category again.
    void ListSearchOrCategory(bool searching);
    void OnChordIntervalUpdate();
    void Refresh();
    // Yes is down when every note key repeats on hold, No when none does; neither for a mix.
    void ShowRepeatState();
    void Beep();
    void EnableKeySetup(bool enable);
    int ChoiceCount() const;
    void AddToLog(const zik::ustring &report);

    AppSettings &m_Settings;
    const KeyCommandSet &m_ActiveSet;
    std::function<void(const KeyCommandSet &)> m_Publish;
    std::unique_ptr<KeyCommandSet> m_WorkingSet;
    std::vector<KeyCategory> m_Categories;
    zik::ustring m_KeyFilePath;
    zik::FilePath m_ProgramFolder;

    QComboBox *m_CategoryCombo;
    QListWidget *m_CommandList;
    QComboBox *m_ChoiceCombo;
    CCustEdit *m_KeyEdit;
    QCheckBox *m_CheckDown, *m_CheckHold, *m_CheckUp;
    QPushButton *m_Delete, *m_Restore;
    QPushButton *m_RepeatYes, *m_RepeatNo;
    CNumberEdit *m_ChordInterval;
    QPlainTextEdit *m_Log;
    QLineEdit *m_FindText;
    CCustEdit *m_FindKey;

    int m_SelCommand = -1;
    int m_SelCategory = -1;
    int m_SelChoice = -1;
    bool m_RefreshPending = false;
};
