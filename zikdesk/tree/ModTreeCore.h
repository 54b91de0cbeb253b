#pragma once

// The logic of one module tree, without a widget: the fixed roots, one node set per open document kept current
// by update hints, the playback marks, the MIDI library and sound bank nodes, and the library listing's items.
// It works on an ITreeStore, so the same code runs on the program's QTreeWidget and in tests on a tree in memory.
//
// The tree pair: the module tree (moduleTree true) holds the documents, the MIDI library, the banks and the
// "Instrument Library" root with the library below it; the library tree holds only its "Instrument Library"
// root and lists the library as top-level items after it.
//
// Everything runs on the GUI thread. The one read of data the audio thread writes (which voices play) copies
// the voices' sample and instrument under the audio mutex, once per notification.

#include "common/FilePath.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/UpdateHint.h"
#include "zikdesk/tree/ModTreeItems.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CModDoc;
class SoundBank;
struct PlaybackNotification;

class ModTreeCore
{
public:
    // [Pattern Editor] "PatternSetup" bits the trees read.
    static constexpr std::uint32_t HexOrderNumbers = 0x80;
    static constexpr std::uint32_t SingleExpandBit = 0x400;
    static constexpr std::uint32_t ShowPlayingSamples = 0x40000000;

    // One entry of the library listing, as the browser gives it. The data word follows from the image unless
    // given: 9 gives 1 (".."), 5 gives 2 (folder), 10 gives 3 (song), 1 and 2 give 5 while a song is browsed,
    // anything else 4.
    struct LibraryEntry
    {
        zik::ustring name;
        zik::FilePath path;
        bool isFolder = false;
        int image = TreeImage::Folder;
    };
    static std::uint32_t LibraryDataWord(int image, bool songBrowsed);

    // A slot of the program's bank list: the bank, or null when it was unloaded (its slot stays, so that the
    // indices of later banks never shift).
    struct BankSlot
    {
        zik::ustring fileName;
        const SoundBank *bank = nullptr;
    };

    ModTreeCore(ITreeStore &store, bool moduleTree, GlobalMutex &audioMutex = GlobalMutex::Instance());
    ~ModTreeCore();
    ModTreeCore(const ModTreeCore &) = delete;
    ModTreeCore &operator=(const ModTreeCore &) = delete;

    // Inserts the roots ("MIDI Library" with its families in the module tree, then "Instrument Library").
    void Initialize(std::uint32_t patternSetup);
    void SetPatternSetup(std::uint32_t patternSetup) { m_PatternSetup = patternSetup; }
    std::uint32_t PatternSetup() const { return m_PatternSetup; }
    bool IsModuleTree() const { return m_ModuleTree; }
    bool IsSingleExpand() const { return (m_PatternSetup & SingleExpandBit) != 0; }
    ITreeStore &Store() const { return m_Store; }

    // ---- Documents.
    void OnDocumentCreated(CModDoc &document);
    void OnDocumentClosed(CModDoc &document);
    // The document's window came forward: a selection among another song's items moves to this song's root.
    void OnDocumentActivated(CModDoc &document);
    // A view update hint of the document; nothing for a document without nodes.
    void UpdateDocument(CModDoc &document, UpdateHint hint);
    void UpdateDocumentItems(DocumentNodes &nodes, UpdateHint hint);
    DocumentNodes *Nodes(const CModDoc &document);
    // Bold order of the playing position and, when the setting asks for it and a folder is open, the marks of
    // the playing samples and instruments. Null: playback was detached.
    void ShowPlaybackState(CModDoc &document, const PlaybackNotification *notification);

    // ---- Items.
    TreeItemRef DecodeItem(TreeItem item);
    // The document of the item last decoded, when it belongs to one.
    CModDoc *DecodedDocument() const { return m_DecodedDocument; }
    DocumentNodes *FindDocumentNodes(TreeItem item);
    // An item was expanded or collapsed: folders switch images, and in single-expand style the expanded
    // siblings close.
    void OnItemExpanded(TreeItem item, bool expanded);

    // ---- The library listing (the browser fills it).
    TreeItem LibraryRoot() const { return m_LibraryRoot; }
    // Replaces the listed entries; the entry named `select` becomes the selection.
    void SetLibraryEntries(const std::vector<LibraryEntry> &entries, bool songBrowsed, const zik::ustring &select);
    // The members of a browsed song as entries: its instruments, then the samples that have data or are OPL.
    static std::vector<LibraryEntry> SongMemberEntries(const CSoundFile &song);
    const std::vector<LibraryEntry> &LibraryEntries() const { return m_LibraryEntries; }
    // The entry of a listed item, or null.
    const LibraryEntry *LibraryEntryOf(TreeItem item) const;
    void SetLibraryRootText(const zik::ustring &text, bool songBrowsed);

    // ---- MIDI library and sound banks (module tree only).
    TreeItem MidiRoot() const { return m_MidiRoot; }
    // Texts and images of the 128 programs and the keys 24..84 from the entries (0..255, empty = unmapped).
    void RefreshMidiLibrary(const std::array<zik::FilePath, 256> &entries);
    TreeItem MidiItem(std::size_t index) const { return index < m_MidiItems.size() ? m_MidiItems[index] : nullptr; }
    void RefreshSoundBanks(const std::vector<BankSlot> &banks);
    TreeItem BankItem(std::size_t index) const { return index < m_BankItems.size() ? m_BankItems[index] : nullptr; }
    // The bank index an item reference carries.
    static std::uint32_t BankIndexOf(const TreeItemRef &ref);
    // The program name of a General MIDI program.
    static zik::ustring ProgramName(std::uint32_t program);

private:
    void UpdateRootAndFolders(DocumentNodes &nodes, UpdateHint hint);
    void UpdatePlugins(DocumentNodes &nodes, UpdateHint hint);
    void UpdateSequences(DocumentNodes &nodes, UpdateHint hint);
    void UpdatePatterns(DocumentNodes &nodes, UpdateHint hint);
    void UpdateSamples(DocumentNodes &nodes, UpdateHint hint);
    void UpdateInstruments(DocumentNodes &nodes, UpdateHint hint);
    // The children of a sample or instrument folder for numbers first..last: those up to `count` get the state
    // of their number (made where missing), those beyond it are removed.
    void UpdateNumberedItems(TreeItem folder, std::uint32_t first, std::uint32_t last, std::uint32_t count,
                             const std::function<TreeItemState(std::uint32_t)> &stateOf);
    void SetBold(TreeItem item, bool bold);
    TreeItem OrderItem(const DocumentNodes &nodes, std::uint16_t order, std::uint8_t sequence) const;
    void AddBankItems(TreeItem root, const SoundBank &bank, std::uint32_t bankIndex);

    ITreeStore &m_Store;
    bool m_ModuleTree;
    GlobalMutex &m_AudioMutex;
    std::uint32_t m_PatternSetup = 0;
    TreeItem m_LibraryRoot = nullptr;
    TreeItem m_MidiRoot = nullptr;
    std::array<TreeItem, 17> m_MidiFamilies{};
    std::array<TreeItem, 256> m_MidiItems{};
    std::vector<TreeItem> m_BankItems;
    std::map<CModDoc *, std::unique_ptr<DocumentNodes>> m_Documents;
    // The top-level item of the selection; null without one.
    TreeItem SelectedTop() const;
    CModDoc *m_DecodedDocument = nullptr;
    std::vector<LibraryEntry> m_LibraryEntries;
    std::vector<TreeItem> m_LibraryItems;
};
