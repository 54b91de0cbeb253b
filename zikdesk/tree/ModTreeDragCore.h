#pragma once

// What a drag of a module tree item does, without a widget: which items may be dragged, what a drop on another
// item of the tree does (orders move, sequences, samples and instruments are reordered within a song or copied
// between songs, a sequence is imported into another song, a library file maps a MIDI library entry), the record
// other windows get (TreeDragRecord), and what files dropped from other programs do. The widget side
// (ModTreeDrag) tracks the mouse and asks this; tests ask it directly on a tree in memory.
//
// Everything runs on the GUI thread; the songs change under the audio mutex.

#include "common/FilePath.h"
#include "zikdesk/tree/ModTreeCore.h"
#include "zikdesk/views/TreeDragRecord.h"

#include <functional>
#include <vector>

class ModTreeDragCore
{
public:
    // The drag's button bits.
    static constexpr std::uint32_t RightButton = 0x1;
    static constexpr std::uint32_t LeftButton = 0x2;

    // What the drops need of the program; each may stay empty, and then that part does nothing.
    struct Hooks
    {
        // The song whose members this tree lists, while one is browsed; null otherwise.
        std::function<const CSoundFile *()> browsedSong;
        // The folder the library listing shows (with its trailing separator).
        std::function<zik::FilePath()> libraryFolder;
        // The MIDI library table changed: its items are shown again.
        std::function<void()> midiLibraryChanged;
        // The same for the other tree of the pair, after a drop there.
        std::function<void()> otherMidiLibraryChanged;
        // Loads a sound bank file; true also when it was loaded already, false for a file that is no bank.
        std::function<bool(const zik::FilePath &)> addSoundBank;
        std::function<void()> soundBanksChanged;
        // Opens a file as a document.
        std::function<bool(const zik::FilePath &)> openDocument;
        // Shows the folder (or song) at the path in the library listing.
        std::function<void(const zik::FilePath &)> browseLibrary;
    };

    ModTreeDragCore(ModTreeCore &core, Hooks hooks);
    const Hooks &GetHooks() const { return m_Hooks; }

    // Starts dragging the item with the left or the right button; false when a drag runs already or the item's
    // kind is not dragged.
    bool Begin(TreeItem item, bool left);
    bool InProgress() const { return m_Flags != 0; }
    std::uint32_t Flags() const { return m_Flags; }
    // Clears the button bits of the mask; true when this ended the drag (no drag of the other button remains).
    bool Release(std::uint32_t mask);
    // Forgets the dragged item, so that the end of the drag drops nothing.
    void Forget();

    const TreeItemRef &Dragged() const { return m_Dragged; }

    // Whether the dragged item may be dropped on the target item; with `perform` it is dropped there.
    bool DropOnItem(TreeItem target, bool perform);
    // The other tree of the pair takes what its own items take from here: a library file on a MIDI library entry,
    // a library sample file on a song's sample slot (loaded there) or on its "Samples" folder (the next free slot).
    bool DropOnOtherTree(ModTreeCore &other, TreeItem target, bool perform);
    // The record other windows get for the dragged item; `path` receives the path kinds 4, 5 and 8 point to. False
    // when the item gives none (other windows refuse it then).
    bool BuildRecord(TreeDragRecord &record, zik::ustring &path) const;

    // A file from another program dropped on a MIDI library entry maps the entry to it; false elsewhere.
    bool DropFileOnItem(TreeItem target, const zik::FilePath &file);
    // Files from another program dropped on the tree itself: the library tree browses to the first; the module
    // tree loads sound banks and opens the rest as documents.
    void DropFiles(const std::vector<zik::FilePath> &files);

    // The number of patterns up to the last one that holds data: what order entries and pattern names may name.
    static std::uint16_t UsedPatternCount(const CSoundFile &song);

private:
    bool Registered(const CModDoc *document) const;
    zik::FilePath ItemPath(TreeItem item) const;
    bool MoveOrder(const TreeItemRef &target, CModDoc &document, bool perform);
    bool ReorderSequences(TreeItem targetItem, const TreeItemRef &target, CModDoc &document, bool perform);
    bool DropSample(TreeItem targetItem, const TreeItemRef &target, CModDoc &document, bool perform);
    bool DropInstrument(TreeItem targetItem, const TreeItemRef &target, CModDoc &document, bool perform);
    bool ImportSequence(CModDoc &document, bool perform);
    bool MapMidiEntry(const TreeItemRef &target, bool perform, const std::function<void()> &changed);
    // A library sample file into the slot (0: the next free one), with undo.
    bool LoadLibrarySample(CModDoc &document, std::uint16_t slot, bool perform);

    ModTreeCore &m_Core;
    Hooks m_Hooks;
    std::uint32_t m_Flags = 0;
    TreeItemRef m_Dragged;
    CModDoc *m_DraggedDocument = nullptr;
    // Taken when the drag starts: a listing that refreshes meanwhile may delete the item.
    zik::FilePath m_DraggedPath;
    std::uint32_t m_DraggedNumber = 0;
};
