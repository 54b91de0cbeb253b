#pragma once

// CModTree: one of the two trees of the tree bar, shown as a QTreeWidget over the widget-free ModTreeCore. The
// tree bar makes the library tree first and then the module tree with the library tree as its partner; only
// the module tree has documents, the MIDI library and the sound banks, and it takes the module files the sample
// and instrument panes cannot load (ILibrarySongLoader).
//
// The library listing comes through one seam: SetLibrarySource gives the function that lists a folder (the
// instrument library browser); RefreshInstrumentLibrary (command 32838) asks it again and shows its entries.
//
// Everything runs on the GUI thread.

#include "zikdesk/doc/LibrarySongLoader.h"
#include "zikdesk/doc/UpdateHint.h"
#include "zikdesk/mainwnd/FrameDocuments.h"
#include "zikdesk/tree/ModTreeCommands.h"
#include "zikdesk/tree/ModTreeCore.h"
#include "zikdesk/tree/ModTreeWidgetStore.h"

#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

class CModDoc;
class CSoundFile;
class ModTreeDrag;
class ModTreeLabels;
class LibraryBrowser;
class WatchDir;
struct LibraryBrowseResult;
class PlaybackController;
class SoundBank;
struct PlaybackNotification;

class CModTree final : public QTreeWidget, public IKeyCommandTarget, public ILibrarySongLoader
{
public:
    static constexpr std::uint32_t RefreshLibraryCommand = 32838;

    // What the tree reads of the program; each may stay empty, and then that part shows nothing.
    struct Sources
    {
        // The program's bank list, by index; unloaded banks keep their slot as a null bank.
        std::function<std::vector<ModTreeCore::BankSlot>()> soundBanks;
        // Lists a library folder: what the browser shows there, in order.
        std::function<std::vector<ModTreeCore::LibraryEntry>(const zik::FilePath &folder)> libraryListing;
        // Stores the MIDI library into an ini file at the path; false when it could not be written.
        std::function<bool(const zik::FilePath &)> exportMidiLibrary;
        // Where previews play.
        std::function<PlaybackController *()> playback;
        // Files dropped on the module tree: sound banks load (true also for one loaded already), the rest open.
        std::function<bool(const zik::FilePath &)> addSoundBank;
        std::function<bool(const zik::FilePath &)> openDocument;
        // Unloads the bank of that index (its slot stays, empty); false when there is none.
        std::function<bool(std::uint32_t)> removeSoundBank;
        // A bank's Properties: its information box, modal over the tree.
        std::function<void(const SoundBank &, QWidget *)> showSoundBankProperties;
        // Where the user goes in the library (shared by both trees); null: the library does not navigate.
        std::shared_ptr<LibraryBrowser> browser;
        // The folder watcher that posts the refresh command to the module tree; that tree stops it as it goes.
        std::shared_ptr<WatchDir> watcher;
    };

    // The module tree has a partner (the library tree); the library tree has none.
    explicit CModTree(CModTree *partner, QWidget *parent = nullptr);
    ~CModTree() override;

    void SetSources(Sources sources) { m_Sources = std::move(sources); }
    // Once per tree, after both exist; `patternSetup` is [Pattern Editor] "PatternSetup".
    void InitializeTree(std::uint32_t patternSetup, const zik::FilePath &libraryFolder);
    bool IsModuleTree() const { return m_Partner != nullptr; }
    CModTree *Partner() const { return m_Partner; }
    ModTreeCore &Core() { return m_Core; }
    ITreeStore &Store() { return m_Store; }
    static TreeItem Handle(QTreeWidgetItem *item) { return ModTreeWidgetStore::HandleOf(item); }
    using QTreeWidget::indexFromItem;
    using QTreeWidget::itemFromIndex;

    // ---- Dragging items and renaming them in place (ModTreeDrag, ModTreeLabels).
    ModTreeDrag &Drag() { return *m_Drag; }
    ModTreeLabels &Labels() { return *m_Labels; }
    // Opens the edit box of the item when it may be renamed; false when not.
    bool EditLabel(TreeItem item);

    // ---- Documents (module tree).
    void OnDocumentCreated(CModDoc &document) { m_Core.OnDocumentCreated(document); }
    void OnDocumentClosed(CModDoc &document) { m_Core.OnDocumentClosed(document); }
    void OnDocumentActivated(CModDoc &document) { m_Core.OnDocumentActivated(document); }
    void UpdateDocument(CModDoc &document, UpdateHint hint) { m_Core.UpdateDocument(document, hint); }
    void ShowPlaybackState(CModDoc &document, const PlaybackNotification *notification)
    {
        m_Core.ShowPlaybackState(document, notification);
    }
    void OnOptionsChanged(std::uint32_t patternSetup);

    // ---- The library listing.
    const zik::FilePath &LibraryFolder() const { return m_LibraryFolder; }
    void SetLibraryFolder(const zik::FilePath &folder);
    // Lists the folder again (or the browsed song's members, in the library tree); command 32838.
    void RefreshInstrumentLibrary();
    // The browsed song, shared by both trees (the library browser holds it); null while none is browsed.
    const CSoundFile *BrowsedSong() const;
    bool LoadLibrarySong(const zik::FilePath &path) override;

    // ---- MIDI library and sound banks (module tree).
    void RefreshMidiLibrary();
    void RefreshSoundBanks();
    // Asks for the file of a MIDI library entry (a program, or 0x80 + key for a percussion key); false on Cancel.
    bool MapMidiInstrument(std::uint32_t entry);
    // Previews a MIDI library entry or a bank instrument with the note (1-based) and volume (-1: default).
    bool PlayItem(TreeItem item, std::uint8_t note = 61, std::int32_t volume = -1);
    bool PlaySoundBankInstrument(const SoundBank &bank, std::uint32_t itemWord, std::uint8_t note);
    // "Export MIDI Library": asks for the file, then writes the table into it.
    void ExportMidiLibrary();

    // ---- The context menu, the commands and the keys (ModTreeMenu.cpp).
    // The menu of an item, as the context menu shows it.
    TreeMenu MenuFor(TreeItem item);
    // Selects the item and shows its menu at the screen position; runs what the user picks.
    void ShowContextMenu(TreeItem item, const QPoint &globalPosition);
    // The menu of the item under the screen position (the tree's own without one).
    void OpenContextMenuAt(const QPoint &globalPosition);
    // Runs a tree command on the caret item; false when it did nothing.
    bool ExecuteTreeCommand(std::uint32_t id);
    // The item's default action; false when its kind has none.
    bool ActivateItem(TreeItem item);
    bool DeleteTreeItem(TreeItem item);
    bool InsertOrDuplicate(bool insert);
    // Library navigation: an entry of the listing, going up and back in, any folder or song file.
    bool BrowseLibraryEntry(const ModTreeCore::LibraryEntry &entry);
    bool BrowseLibraryBack();
    bool BrowseLibraryForward();
    // Shows a folder in the library listing, or the members of a song file (a file of another kind: its folder).
    bool BrowseLibraryPath(const zik::FilePath &path);
    bool ShowsAllFiles() const;
    // A short MIDI message (status, data 1, data 2 from the low byte up) while the tree has the focus.
    bool OnMidiMessage(std::uint32_t message);

    // IKeyCommandTarget: the tree's key commands arrive here while it has the focus.
    bool HasKeyboardFocus() const override { return hasFocus(); }
    std::intptr_t OnKeyCommand(std::uint32_t command, std::uintptr_t event) override;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void InstallDragAndLabels();
    bool BrowseLibraryPathDirectly(const zik::FilePath &path);
    // Document samples and instruments, plug-in slots and library files; none for the other kinds.
    std::optional<bool> PlayOwnItem(const TreeItemRef &ref, TreeItem item, std::uint8_t note, std::int32_t volume);
    // The tree keys handled before the key bindings; true when the key was taken.
    bool HandleTreeKey(QKeyEvent &event);
    bool HandleBoundKey(QKeyEvent &event);
    bool HandOverToEditor(TreeItem item, bool intoNew);
    void RefreshAll();
    void ShowBrowseResult(const LibraryBrowseResult &result, const zik::ustring &select);
    void LeaveBrowsedSong();
    // The browser of the tree bar, which holds the browsed song: the program's, or for trees made without one,
    // the module tree's own (made when first needed). BrowserOfBar gives null before then.
    LibraryBrowser &Library();
    LibraryBrowser *BrowserOfBar() const;
    CModTree *ModuleTreeOfBar();
    CModTree *OtherTree();
    bool SelectLibraryEntry(const zik::ustring &name);
    zik::FilePath LibraryPathOf(const ModTreeCore::LibraryEntry &entry) const;
    bool DeleteLibraryFile(TreeItem item, bool forGood);

    CModTree *m_Partner;
    ModTreeWidgetStore m_Store;
    ModTreeCore m_Core;
    Sources m_Sources;
    std::shared_ptr<LibraryBrowser> m_OwnBrowser;
    zik::FilePath m_LibraryFolder;
    zik::ustring m_SongName;
    // The bank last opened for a MIDI library preview, and its file.
    std::unique_ptr<SoundBank> m_CachedBank;
    zik::ustring m_CachedBankPath;
    std::unique_ptr<ModTreeDrag> m_Drag;
    std::unique_ptr<ModTreeLabels> m_Labels;
};
