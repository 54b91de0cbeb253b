#pragma once

// What the plug-in selection dialog decides, apart from its widgets: which libraries a filter shows and how their
// items read, which library the tree selects for the slot, what the bridge boxes show, which libraries are known
// to cause trouble (and the bridge options some plug-ins need), and how a chosen library is put into a slot.

#include "common/Types.h"
#include "plugins/PluginLibraryInfo.h"

#include <array>
#include <cstdint>
#include <vector>

class CSoundFile;
class IPluginManager;

namespace PluginSelection
{

// The filter field's text in lower case, and its words (split at spaces).
struct Filter
{
    explicit Filter(const zik::ustring &text);
    bool IsEmpty() const { return lowerText.empty(); }
    // The whole text in the name (the file's or the one the list shows) or the vendor, or any word in the tags.
    bool Matches(const PluginLibraryInfo &library) const;

    zik::ustring lowerText;
    std::vector<zik::ustring> words;
};

zik::ustring ToLower(const zik::ustring &text);

// The library name, with " (32-Bit)" or " (64-Bit)" for a build of another processor than the program's.
zik::ustring ItemText(const PluginLibraryInfo &library);

// The category folders in the order of the tree, with their texts.
struct CategoryFolder
{
    uint8_t category;
    const char16_t *text;
};
const std::array<CategoryFolder, NumCategories> &CategoryFolders();

// Finds the library to select for a slot, among the libraries in list order: the requested one or the
// instance's own, else one with the slot's ids, else the last one put into any slot ("PlugSelectWindowLast")
// in the program's own build when there is one.
class SelectionRanker
{
public:
    // slot may be null (no target); lastId2 is "PlugSelectWindowLast".
    SelectionRanker(const MixPluginSlot *slot, const PluginLibraryInfo *requested, uint32_t lastId2);
    // True when the library became the candidate.
    bool Consider(const PluginLibraryInfo &library);
    const PluginLibraryInfo *Chosen() const { return m_Chosen; }

private:
    const MixPluginSlot *m_Slot;
    const PluginLibraryInfo *m_Requested;
    uint32_t m_LastId2;
    int m_Rank = 0;
    const PluginLibraryInfo *m_Chosen = nullptr;
};

// The two bridge check boxes for the selected library.
struct BridgeBoxes
{
    bool bridgeEnabled = false, bridgeChecked = false;
    bool shareEnabled = false, shareChecked = false;
};
// Only VST libraries that are not built in have bridge options; the others get all false. architecture is the
// library's (Unknown is taken as the program's).
BridgeBoxes BridgeBoxesFor(const PluginLibraryInfo &library, PluginArchitecture architecture, bool x86BridgeAvailable,
                           bool amd64BridgeAvailable, bool bridgeAllPlugins);

// A plug-in known to cause problems: the name it is known by and what the user is told.
struct KnownProblem
{
    uint32_t id2;
    const char16_t *name;
    const char16_t *problem;
};
// Null when the library has no known problem.
const KnownProblem *FindKnownProblem(const PluginLibraryInfo &library);
// The question asked before such a library is added.
zik::ustring KnownProblemQuestion(const KnownProblem &problem);
// Sets the bridge options some plug-ins need by default; true when the library is one of them.
bool ApplyBridgeDefaults(PluginLibraryInfo &library);

// Puts the library into the slot, or empties it for none. The old instance goes and the slot is rewritten under
// the audio mutex; the new instance is made after, through the manager when there is one (and a song). A library
// that cannot be instantiated leaves the slot empty. False when nothing changed: the slot already holds an
// instance of the library, or it was empty and stays so.
struct PutResult
{
    bool changed = false;
    IMixPlugin *instance = nullptr; // the new instance, if one was made
};
PutResult PutIntoSlot(MixPluginSlot &slot, const PluginLibraryInfo *library, CSoundFile *song,
                      IPluginManager *manager);

} // namespace PluginSelection
