#pragma once

// What a module document needs of the rest of the program: the main frame (playback, the module tree, the
// modified-state message), the save dialog, the recent-file list, the channel manager, the plug-in manager and
// the options the document roads read. The program installs one host for all documents; tests install fakes.
// Every default is what the program does while that part does not exist yet.

#include "common/FilePath.h"
#include "common/Types.h"
#include "soundlib/model/MIDIMacros.h"
#include "soundlib/model/ModType.h"
#include "zikdesk/doc/SongSettingsStore.h"
#include "zikdesk/doc/UpdateHint.h"

#include <cstdint>
#include <optional>
#include <vector>

class CModDoc;
class CModDocTemplate;
class CSoundFile;
class IPluginManager;
class QWidget;

// The options of the open, save and playback roads, with their defaults.
struct DocumentSettings
{
    bool createBackupFiles = true;               // [AutoSave] "CreateBackupFiles"
    bool flushFileBuffersOnSave = true;          // [Misc] "FlushFileBuffersOnSave"
    bool cacheCompleteFileBeforeLoading = false; // [Misc] "CacheCompleteFileBeforeLoading"
    bool rememberSongWindows = true;             // [Display] "RememberSongWindows"
    bool saveChannelMuteStatus = true;           // [Misc] "SaveChannelMuteStatus"
    bool loopSong = true;                        // [Pattern Editor] "LoopSong"
    std::uint32_t patternSetup = 0;              // [Pattern Editor] "PatternSetup"
    zik::ustring defaultArtist;                  // [Misc] "DefaultArtist"
    zik::FilePath songsDirectory;                // working folder of [Paths] "Songs_Directory"
    MODTYPE defaultDocType = MOD_TYPE_IT;        // what File > New makes
    std::int32_t undoBufferPercent = 10;         // [Sample Editor] "UndoBufferSize": % of the physical memory
    zik::FilePath userTemplateFolder;            // the user's "TemplateModules" folder
    zik::FilePath exportDirectory;               // working folder of [Paths] "Export_Directory"
    zik::FilePath samplesDirectory;              // working folder of [Paths] "Samples_Directory"
    bool previewInFileDialogs = false;           // [Sample Editor] "PreviewInFileDialogs"
};

// What the save dialog is asked.
struct SaveDialogRequest
{
    zik::ustring defaultExtension; // with its dot
    zik::FilePath defaultFileName;
    zik::ustring filter;           // "Name (*.ext)|*.ext||"
    zik::FilePath startFolder;
};

// The channel manager as the broadcast sees it.
class IChannelManagerView
{
public:
    virtual ~IChannelManagerView() = default;
    virtual const CModDoc *ShownDocument() const = 0;
    virtual bool IsVisibleWindow() const = 0;
    // Re-reads the channels and redraws the whole window.
    virtual void RebuildChannelData() = 0;
};

// A plug-in editor that wants update hints (plug-in editors implement it beside CAbstractVstEditor).
class IPluginEditorHints
{
public:
    virtual ~IPluginEditorHints() = default;
    virtual void UpdateView(UpdateHint hint) = 0;
};

class IDocumentHost
{
public:
    virtual ~IDocumentHost() = default;

    virtual DocumentSettings Settings() const { return {}; }
    // The machine's physical memory in bytes, which the sample undo limit is a share of.
    virtual std::uint64_t PhysicalMemory() const;
    // The MIDI macros and plug-in volume handling new songs get.
    virtual MacroConfiguration DefaultMacros() const { return {}; }
    virtual std::uint8_t DefaultPlugVolumeHandling() const { return 2; }
    virtual void SetLoopSongSetting(bool) {}

    // ---- The main frame. Play, pause and stop are never called while holding the audio mutex.
    virtual bool HasMainFrame() const { return false; }
    virtual QWidget *MainWindow() const { return nullptr; }
    // The song the sound device plays, or null.
    virtual const CSoundFile *PlayingSong() const { return nullptr; }
    virtual bool PlayMod(CModDoc &) { return false; }
    // Null pauses whatever plays.
    virtual void PauseMod(CModDoc *) {}
    virtual void StopMod(CModDoc *) {}
    virtual void SetElapsedTime(double) {}
    // Shows one of the document's editors in its child frame (view 114 general, 115 comments, 116 patterns,
    // 117 samples, 118 instruments), activating the frame first.
    virtual void ActivateView(CModDoc &, int /*view*/, int /*parameter*/) {}
    // Whether that page exists for the document's window (the view commands are disabled otherwise).
    virtual bool CanActivateView(const CModDoc &, int /*view*/) const { return false; }
    // The document's modified flag flipped (the main frame updates titles and the tree).
    virtual void DocumentModifiedChanged(CModDoc &) {}
    virtual void RefreshTree(CModDoc &, UpdateHint, const void * /*hintObject*/) {}
    virtual void TreeAddDocument(CModDoc &) {}
    virtual void TreeRemoveDocument(CModDoc &) {}
    virtual void ApplyAudioSettingsToSong(CSoundFile &, bool /*reset*/) {}
    virtual void RebuildRecentFilesMenu() {}
    virtual void AddToRecentFiles(const zik::FilePath &) {}
    virtual void RemoveFromRecentFiles(const zik::FilePath &) {}
    // Restores and raises the main window.
    virtual void BringMainWindowToFront() {}

    // Brings the document's first frame to the front (before the close dialog saves it).
    virtual void ActivateDocumentFrame(CModDoc &) {}

    // ---- Other windows.
    virtual IChannelManagerView *ChannelManager() const { return nullptr; }
    virtual void ChannelManagerSetDocument(CModDoc &) {}
    virtual void SetEffectLettersForFormat(MODTYPE) {}
    // While a modal question is open, key bindings send no commands.
    virtual void BeginInputBypass() {}
    virtual void EndInputBypass() {}

    // ---- Dialogs. The save dialog gives the chosen file, or nothing on Cancel.
    virtual std::optional<zik::FilePath> AskSaveFileName(const SaveDialogRequest &) { return std::nullopt; }
    virtual void SetSongsDirectory(const zik::FilePath &) {}
    virtual void SetExportDirectory(const zik::FilePath &) {}
    virtual void SetSamplesDirectory(const zik::FilePath &) {}
    // The module open dialog for several files; false on Cancel.
    virtual bool AskOpenModuleFiles(std::vector<zik::FilePath> &) { return false; }
    // A template was saved: the template menu lists it.
    virtual void RebuildTemplateMenu() {}
    // Closes the document's windows and the document (the key command; the main frame asks first).
    virtual void CloseDocument(CModDoc &) {}
    virtual bool IsMainWindowActive() const { return true; }
    // The "Don't show this again" hints of the save road (0 MOD, 1 IT, 3 XM).
    virtual void ShowHidableMessage(int) {}
    // The missing external samples dialog; and the modified one, which answers whether closing may go on.
    virtual void ShowMissingExternalSamples(CModDoc &) {}
    virtual bool ShowModifiedExternalSamples(CModDoc &) { return true; }
    // The window layout kept for a song's file, in the song settings store.
    virtual void RestoreWindowLayout(CModDoc &document);
    virtual void SaveWindowLayout(CModDoc &document);
    virtual SongSettingsStore LayoutStore() const;

    // ---- The plug-in manager: instances for plug-in slots (null while there is none).
    virtual IPluginManager *PluginManager() const { return nullptr; }
    // True when the library was taken as a plug-in.
    virtual bool RegisterPluginLibrary(const zik::FilePath &) { return false; }

    // The host documents use; never null (a default that does nothing until the program installs its own).
    // The documents' template once the program has made it at start, and null again before it goes: the main
    // frame lists the open documents from it.
    virtual void SetDocumentTemplate(CModDocTemplate *) {}

    static IDocumentHost &Current();
    // Null restores the default; the host must outlive its use.
    static void Install(IDocumentHost *host);
};
