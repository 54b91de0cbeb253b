#pragma once

// What the user does with a tree item, without the widget: the commands of the trees' context menus, which
// entries each kind of item offers (and which of them is the default), and the edits on a document that the
// commands make (delete, insert, duplicate, mute, solo, reload). The tree (CModTree) shows the menu, asks
// what it needs to know, and refreshes its own items with the hint an edit returns.
//
// GUI thread only. Order removal and the freeing of a sample's data hold the audio mutex; the other edits go
// through document operations that take it themselves.

#include "common/Types.h"
#include "zikdesk/doc/UpdateHint.h"
#include "zikdesk/tree/ModTreeItems.h"

#include <cstdint>
#include <optional>
#include <vector>

class CModDoc;
class CSoundFile;
class QWidget;

// The trees' own command ids.
namespace TreeCommand
{
inline constexpr std::uint32_t Refresh = 32815;
inline constexpr std::uint32_t Activate = 32822;
inline constexpr std::uint32_t Delete = 32823;
inline constexpr std::uint32_t ImportMidiLibrary = 32824;
inline constexpr std::uint32_t ExportMidiLibrary = 32825;
inline constexpr std::uint32_t Play = 32828;
inline constexpr std::uint32_t RefreshLibrary = 32838;
inline constexpr std::uint32_t AddSoundBank = 32844;
inline constexpr std::uint32_t Properties = 32849;
inline constexpr std::uint32_t ShowAllFiles = 32860;
inline constexpr std::uint32_t ShowSoundFiles = 32861;
inline constexpr std::uint32_t ShowDirectories = 32872;
inline constexpr std::uint32_t OpenWithShell = 32882;
inline constexpr std::uint32_t Mute = 32896;
inline constexpr std::uint32_t UnmuteAll = 32897;
inline constexpr std::uint32_t Solo = 32898;
inline constexpr std::uint32_t Reload = 33906;
inline constexpr std::uint32_t ReloadAll = 33907;
inline constexpr std::uint32_t SaveAll = 33908;
inline constexpr std::uint32_t FindMissing = 33909;
inline constexpr std::uint32_t GoToInstrumentFolder = 33910;
inline constexpr std::uint32_t GoToSampleFolder = 33911;
inline constexpr std::uint32_t SetSamplePath = 33916;
inline constexpr std::uint32_t SaveSample = 33917;
inline constexpr std::uint32_t Duplicate = 43231;
inline constexpr std::uint32_t Insert = 43232;
inline constexpr std::uint32_t SwitchToSequence = 43233;
inline constexpr std::uint32_t Rename = 43239;
inline constexpr std::uint32_t Close = 44243;
} // namespace TreeCommand

// One line of a tree's context menu; a separator has id 0.
struct TreeMenuEntry
{
    std::uint32_t id = 0;
    zik::ustring label;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;

    bool IsSeparator() const { return id == 0; }
};

struct TreeMenu
{
    std::vector<TreeMenuEntry> entries;
    std::uint32_t defaultId = 0; // 0: no default entry

    const TreeMenuEntry *Find(std::uint32_t id) const;
};

// What the menu of an item depends on beyond its kind.
struct TreeMenuContext
{
    const CSoundFile *song = nullptr; // the document of a document item
    bool libraryTree = false;         // the lower tree
    bool songBrowsed = false;         // the library lists a song's members
    bool showDirectories = false;     // [Display] "ShowDirsInSampleBrowser"
    bool showAllFiles = false;        // this tree's show-all-files flag
    bool midiSlotMapped = false;      // a MIDI library item names a file
    zik::ustring libraryFolder, instrumentsFolder, samplesFolder;
};

namespace ModTreeCommands
{
TreeMenu BuildMenu(const TreeItemRef &ref, const TreeMenuContext &context);

// "Remove <kind> <number>[: <name>]?"
zik::ustring MakeRemoveQuestion(std::uint32_t number, const zik::ustring &name, const zik::ustring &kind);

// The edits on a document item. Each returns whether it changed the song; they broadcast their hints to the
// document's views (the module tree among them) themselves.
bool DeleteItem(CModDoc &document, const TreeItemRef &ref, QWidget *owner);
bool InsertOrDuplicate(CModDoc &document, const TreeItemRef &ref, bool insert, QWidget *owner);

// Mute, solo and unmute refresh only the tree: the hint to refresh it with, none when nothing changed.
std::optional<UpdateHint> ToggleMute(CModDoc &document, const TreeItemRef &ref);
std::optional<UpdateHint> Solo(CModDoc &document, const TreeItemRef &ref);
std::vector<UpdateHint> UnmuteAll(CModDoc &document);
// Plug-in bypass: flips the slot's bypass when it has an instance.
bool ToggleBypass(CModDoc &document, std::uint32_t slot);

// Reloads sample n from its external file, with an undo step "Replace" that goes again when the reload fails.
// Unless quiet, a failure says "Unable to load sample:\n<path>".
bool ReloadSample(CModDoc &document, std::uint32_t sample, bool quiet, QWidget *owner);
// Every sample with an external path; how many failed.
std::uint32_t ReloadAllSamples(CModDoc &document);

// The orders of a sequence, trailing stops ignored.
bool SequenceIsEmpty(const CSoundFile &song, std::uint32_t sequence);
} // namespace ModTreeCommands
