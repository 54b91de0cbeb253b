#pragma once

// The commands of the application that belong to no document: the new-module commands, File > Open with the
// module filter, Close All, the recent-file list and the sound banks added by the user.
//
// The documents themselves are reached through IAppDocuments (the document manager provides it), the dialogs
// through hooks, so that a test runs every road without windows.

#include "common/FilePath.h"
#include "soundlib/model/ModType.h"
#include "zikdesk/appsettings/ISoundBank.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppSettings;
class ConfigPaths;

class IAppDocuments
{
public:
    // Opens a file through the document manager; false when it could not (the manager has told the user).
    virtual bool OpenDocumentFile(const zik::FilePath &path) = 0;
    // A new empty, visible document of the type, added to the recent list once saved; false when none was made.
    virtual bool NewDocument(MODTYPE type) = 0;
    // A template module as a new untitled document; false when it could not be opened.
    virtual bool OpenFromTemplate(const zik::FilePath &path) = 0;
    // The saveable type that best keeps the active child window's song; nothing when no child is active.
    virtual std::optional<MODTYPE> ActiveDocumentSaveType() const = 0;
    // Serial numbers of the open documents, in the template's order.
    virtual std::vector<std::uint32_t> OpenDocuments() const = 0;
    // The close command of one document (it asks about unsaved changes itself).
    virtual void CloseDocument(std::uint32_t serial) = 0;
    virtual ~IAppDocuments() = default;
};

struct SoundBankLoader
{
    std::function<bool(const zik::FilePath &)> isSoundBankFile;
    // Null when the file could not be read as a bank.
    std::function<std::unique_ptr<ISoundBank>(const zik::FilePath &)> open;
    // DLS and SoundFont 2 banks, read with SoundBank.
    static SoundBankLoader Default();
};

struct OpenDialogResult
{
    std::vector<zik::FilePath> files;
    zik::FilePath folder;
};

struct DocumentCommandHooks
{
    // The multiple-selection open dialog: name filters, the filter to preselect (updated with the one chosen) and
    // the start folder; nothing on Cancel.
    std::function<std::optional<OpenDialogResult>(const QStringList &, int &, const zik::FilePath &)> openDialog;
    // The main frame's close dialog; false when it was not confirmed.
    std::function<bool()> closeDialog;
    // Close All closes documents only while the main window is the active one (a box of a document's close
    // question would otherwise be answered for the next one).
    std::function<bool()> mainWindowActive;
    std::function<void()> rebuildRecentFilesMenu;
    static DocumentCommandHooks Default();
};

class AppDocumentCommands
{
public:
    static constexpr std::uint32_t NoCloseDialogBit = 0x200000; // [Pattern Editor] "PatternSetup"

    AppDocumentCommands(AppSettings &settings, const ConfigPaths &paths, IAppDocuments &documents,
                        DocumentCommandHooks hooks = DocumentCommandHooks::Default(),
                        SoundBankLoader banks = SoundBankLoader::Default());
    ~AppDocumentCommands();

    // With no type: the template ([Misc] "DefaultNewFileAction" 2), else the active song's type (1), else
    // [Misc] "DefaultModType".
    bool NewDocument(MODTYPE type = MOD_TYPE_NONE);
    void OnFileOpen();
    bool ShowOpenModulesDialog(std::vector<zik::FilePath> &files, const zik::FilePath &startFolder);
    void OnFileCloseAll();

    // The most recent first; a path already there moves to the front; never longer than "MRUListLength".
    void AddToRecentFileList(const zik::FilePath &path);
    void RemoveFromRecentFiles(const zik::FilePath &path);

    // True when the bank is loaded (now or before).
    bool AddSoundBank(const zik::FilePath &path);
    // Unloads the bank; its slot stays (empty), so that the indices of the later banks never shift.
    bool RemoveSoundBank(std::size_t index);
    const std::vector<std::unique_ptr<ISoundBank>> &SoundBanks() const { return m_SoundBanks; }

    // The open dialog's filter in its stored form ("Name|patterns|...||") and as name filters.
    static std::string ModuleFilterText();
    static QStringList ModuleNameFilters();

private:
    AppSettings &m_Settings;
    const ConfigPaths &m_Paths;
    IAppDocuments &m_Documents;
    DocumentCommandHooks m_Hooks;
    SoundBankLoader m_BankLoader;
    std::vector<std::unique_ptr<ISoundBank>> m_SoundBanks;
    int m_FilterIndex = 0;
};
