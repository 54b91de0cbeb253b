/*
 * Holds the decisions behind choosing a plug-in and carries out the choice on a mixer slot. The
 * list side filters libraries by typed text, builds their item texts and ranks them to find the
 * one to select first. For the chosen library it works out the bridge check boxes, known problems
 * and default bridge settings from the library's ids and architecture. PutIntoSlot then changes
 * the slot, holding the audio lock only while it swaps the contents. Plug-ins taken out are
 * released after the lock is given up.
 */
#include "zikdesk/plugins/PluginSelection.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/load/PluginCreation.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <utility>
#include <vector>

namespace PluginSelection
{

namespace
{

constexpr uint32_t kScopeId2 = 0x53636F70; // the built-in scope, which listens to its dry input

// Clears the whole field first, so nothing of a longer old text stays behind, and copies at most N
// - 1 bytes, so the last byte is always zero. Longer text is cut.
template <std::size_t N>
void StoreField(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A plug-in taken out of its slot under the audio lock is released after it: its teardown (an editor closed, a
// library unloaded) must not keep the player waiting. No voice or slot reaches it any more.
void ReleaseDetached(IMixPlugin *instance)
{
    if (instance != nullptr)
        instance->Release();
}

bool Contains(const zik::ustring &haystack, const zik::ustring &needle)
{
    return haystack.find(needle) != zik::ustring::npos;
}

} // namespace

zik::ustring ToLower(const zik::ustring &text)
{
    zik::ustring lower = text;
    for (char16_t &c : lower)
    {
        // Half of a surrogate pair is not a character by itself and stays as it is. Other units
        // are replaced one for one, so the length does not change.
        if (c < 0xD800 || c > 0xDFFF)
            c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return lower;
}

// Keeps the lowered text whole for names and vendors and also cut at spaces for the tags. " slap
// delay" gives the words "slap" and "delay"; runs of spaces add no empty words.
Filter::Filter(const zik::ustring &text) : lowerText(ToLower(text))
{
    std::size_t start = 0;
    while (start <= lowerText.size())
    {
        // No further space gives npos, which the minimum turns into the end of the text; start
        // then passes the size and the loop ends.
        const std::size_t end = std::min(lowerText.find(u' ', start), lowerText.size());
        if (end > start)
            words.push_back(lowerText.substr(start, end - start));
        start = end + 1;
    }
}

bool Filter::Matches(const PluginLibraryInfo &library) const
{
    // The name the list shows (the plug-in's own) as well as the file's.
    if (IsEmpty() || Contains(ToLower(library.libraryName), lowerText) ||
        Contains(ToLower(library.effectName), lowerText))
        return true;
    // One matching word is enough here, unlike the names, which must contain the whole text: "slap
    // delay" also finds a library tagged only "delay".
    const zik::ustring tags = ToLower(library.tags);
    if (std::any_of(words.begin(), words.end(), [&](const zik::ustring &word) { return Contains(tags, word); }))
        return true;
    return Contains(ToLower(zik::DecodeUTF8(library.vendor)), lowerText);
}

zik::ustring ItemText(const PluginLibraryInfo &library)
{
    // The plug-in's own name where it gives one ("LSP Slap Delay Stereo" rather than "slap-delay-stereo").
    zik::ustring text = library.effectName.empty() ? library.libraryName : library.effectName;
    // Only a build known to be for another architecture is marked; an unknown one gets no suffix.
    if (library.architecture != PluginArchitecture::Unknown &&
        library.architecture != PluginLibraryInfo::HostArchitecture())
        text += u" (" + PluginLibraryInfo::ArchitectureName(library.architecture) + u")";
    return text;
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::array<CategoryFolder, NumCategories> &CategoryFolders()
{
    static const std::array<CategoryFolder, NumCategories> folders{{
        {CategoryEffect, u"Audio Effects"},
        {CategoryGenerator, u"Tone Generators"},
        {CategoryRestoration, u"Audio Restauration"},
        {CategorySurroundFx, u"Surround Effects"},
        {CategoryRoomFx, u"Room Effects"},
        {CategorySpacializer, u"Spacializers"},
        {CategoryMastering, u"Mastering Plugins"},
        {CategoryAnalysis, u"Analysis Plugins"},
        {CategoryOfflineProcess, u"Offline Processing"},
        {CategoryShell, u"Shell Plugins"},
        {CategoryUnknown, u"Unsorted"},
        {CategoryDMO, u"DirectX Media Audio Effects"},
        {CategorySynth, u"Instrument Plugins"},
    }};
    return folders;
}

SelectionRanker::SelectionRanker(const MixPluginSlot *slot, const PluginLibraryInfo *requested, uint32_t lastId2)
    : m_Slot(slot), m_Requested(requested), m_LastId2(lastId2)
{
}

// Called for one library after another; true means this one is now the best choice. Rank 4 is the
// requested library or that of the running instance, 3 one with the ids of a slot whose plug-in is
// not loaded. For an empty slot, 2 and 1 are builds of the last used plug-in, able to run in the
// host or not.
bool SelectionRanker::Consider(const PluginLibraryInfo &library)
{
    int rank = 0;
    const bool hasInstance = m_Slot != nullptr && m_Slot->instance != nullptr;
    if (&library == m_Requested || (hasInstance && m_Slot->instance->GetLibraryInfo() == &library))
    {
        rank = 4;
    }
    else if (m_Slot != nullptr && !hasInstance)
    {
        if (m_Slot->IsUsed())
        {
            if (m_Slot->info.pluginId1 == library.pluginId1 && m_Slot->info.pluginId2 == library.pluginId2)
                rank = 3;
        }
        else if (m_LastId2 != 0 && library.pluginId2 == m_LastId2 && m_Rank < 2)
        {
            const bool ownBuild = library.architecture == PluginArchitecture::Unknown ||
                                  library.architecture == PluginLibraryInfo::HostArchitecture();
            rank = ownBuild ? 2 : 1;
        }
    }
    // The best ids and instances win even when they come later; among the last-used builds the first stays.
    if (rank == 0 || rank < m_Rank || (rank == m_Rank && rank < 3))
        return false;
    m_Rank = rank;
    m_Chosen = &library;
    return true;
}

// Works out how the two bridge boxes look, without changing the library. The architecture is
// passed in separately and decides which of the two bridges counts.
BridgeBoxes BridgeBoxesFor(const PluginLibraryInfo &library, PluginArchitecture architecture, bool x86BridgeAvailable,
                           bool amd64BridgeAvailable, bool bridgeAllPlugins)
{
    BridgeBoxes boxes;
    if (library.pluginId1 != kVstMagic || library.builtIn)
        return boxes;
    const PluginArchitecture host = PluginLibraryInfo::HostArchitecture();
    // An unknown build is treated as one for the host, so its bridge box can stay open to the
    // user.
    if (architecture == PluginArchitecture::Unknown)
        architecture = host;
    const bool available = (architecture == PluginArchitecture::X86 && x86BridgeAvailable) ||
                           (architecture == PluginArchitecture::Amd64 && amd64BridgeAvailable);
    // There is nothing to choose when all plug-ins are bridged or the matching bridge is missing.
    // The box is then locked, and it is checked only if that bridge exists.
    if (bridgeAllPlugins || !available)
    {
        boxes.bridgeEnabled = false;
        boxes.bridgeChecked = available;
    }
    else
    {
        // A build of another processor can only run in the bridge.
        boxes.bridgeEnabled = architecture == host;
        // On an Amd64 host, an X86 library with its bridge present is checked and locked, while an
        // Amd64 library follows its own useBridge setting and can be changed.
        boxes.bridgeChecked = library.useBridge || architecture != host;
    }
    boxes.shareChecked = library.shareBridgeInstance;
    // Sharing a bridge instance means something only for a bridged plug-in; the stored setting is
    // shown even while the box is locked.
    boxes.shareEnabled = boxes.bridgeChecked;
    return boxes;
}

// The result points into a static table, so it stays valid and must not be freed; null means no
// known problem.
const KnownProblem *FindKnownProblem(const PluginLibraryInfo &library)
{
    static constexpr const char16_t *kV2Problem =
        u"* This plugin can cause Quaviro to freeze if being used in a combination with various other plugins.\n"
        u"It is recommended to use V2 only through the Plugin Bridge.";
    static constexpr KnownProblem kProblems[] = {
        {0x6D646143, u"MDA Degrade",
         u"* Old versions of this plugin can crash Quaviro.\nEnsure that you have the latest version of this plugin."},
        {0x66563273, u"Farbrausch V2", kV2Problem},
        {0x66725632, u"Farbrausch V2", kV2Problem},
        {0x4D4D4944, u"MIDI Input Output",
         u"* The MIDI Input / Output plugin is now built right into Quaviro and should not be loaded from an external "
         u"file."},
    };
    // The second id is compared only among plug-ins with the VST id, since another kind could
    // carry the same number.
    if (library.pluginId1 != kVstMagic)
        return nullptr;
    for (const KnownProblem &problem : kProblems)
    {
        if (problem.id2 == library.pluginId2)
            return &problem;
    }
    return nullptr;
}

zik::ustring KnownProblemQuestion(const KnownProblem &problem)
{
    return u"WARNING: This plugin has been identified as " + zik::ustring(problem.name) +
           u",\nwhich is known to have the following problem with Quaviro:\n\n" + zik::ustring(problem.problem) +
           u"\n\nWould you still like to add this plugin to the library?";
}

// Overwrites both bridge settings when the table has a row for the plug-in, including any the user
// made, so it suits libraries new to the list. True tells the caller there is something to store;
// on false the library is untouched.
bool ApplyBridgeDefaults(PluginLibraryInfo &library)
{
    struct BridgeDefault
    {
        uint32_t id2;
        bool useBridge, share;
    };
    static constexpr BridgeDefault kDefaults[] = {
        {0x66563273, true, false},
        {0x66725632, true, false},
        {0x534B5633, false, true},
        {0x59575321, false, true},
    };
    if (library.pluginId1 != kVstMagic)
        return false;
    for (const BridgeDefault &row : kDefaults)
    {
        if (row.id2 == library.pluginId2)
        {
            library.useBridge = row.useBridge;
            library.shareBridgeInstance = row.share;
            return true;
        }
    }
    return false;
}

// Empties the slot when library is null, leaves it alone when that library already runs there, and
// otherwise replaces the contents. After a failed start the slot is empty, yet changed stays true
// because the former plug-in is gone.
PutResult PutIntoSlot(MixPluginSlot &slot, const PluginLibraryInfo *library, CSoundFile *song,
                      IPluginManager *manager)
{
    PutResult result;
    if (library == nullptr)
    {
        if (!slot.IsUsed() && slot.instance == nullptr)
            return result;
        std::vector<uint8_t> state;
        IMixPlugin *old = nullptr;
        {
            AudioCriticalSection lock;
            old = std::exchange(slot.instance, nullptr);
            // Swapping moves the old bytes into the local vector, so their memory is freed after
            // the lock and not under it.
            state.swap(slot.state);
            slot.info = MixPluginInfo{};
        }
        ReleaseDetached(old);
        result.changed = true;
        return result;
    }
    // Choosing the running library again keeps its instance, settings and state. A slot with the
    // same ids but no instance goes on and is filled anew.
    if (slot.instance != nullptr && slot.instance->GetLibraryInfo() == library)
        return result;
    std::vector<uint8_t> state;
    IMixPlugin *old = nullptr;
    {
        AudioCriticalSection lock;
        old = std::exchange(slot.instance, nullptr);
        // The saved state belongs to the old plug-in and must not reach the new one.
        state.swap(slot.state);
        slot.info = MixPluginInfo{};
        slot.info.pluginId1 = library->pluginId1;
        slot.info.pluginId2 = library->pluginId2;
        slot.editorX = slot.editorY = int32_t(0x80000000);
        // Comes after the info was reset, which would otherwise wipe the flag.
        if (library->pluginId1 == kVstMagic && library->pluginId2 == kScopeId2)
            slot.info.routingFlags |= MixPluginInfo::DryMix;
        // The library name serves as slot name for now; a started plug-in may replace it with its
        // own below.
        StoreField(slot.info.name, zik::FromWideLocale(library->libraryName).c_str());
        StoreField(slot.info.libraryName, zik::EncodeUTF8(library->libraryName));
    }
    // The old plug-in goes before the new one starts, as it did, but no longer with the player waiting.
    ReleaseDetached(old);
    result.changed = true;
    // Without a song or manager the slot keeps the ids and names but has no instance, and this
    // still counts as a change.
    if (song == nullptr || manager == nullptr)
        return result;
    // Both are tested: a reported success that left no instance in the slot is handled as a
    // failure.
    if (manager->CreatePluginInstance(slot, *song) && slot.instance != nullptr)
    {
        result.instance = slot.instance;
        const zik::ustring name = slot.instance->GetDefaultEffectName();
        // An empty default name leaves the library name in place.
        if (!name.empty())
            StoreField(slot.info.name, zik::FromWideLocale(name).c_str());
    }
    else
    {
        // Nothing of a plug-in that cannot run stays in the slot.
        IMixPlugin *failed = nullptr;
        {
            // A failed start may still have left an instance behind, so it is taken out under the
            // lock and released after it, like the old one.
            AudioCriticalSection lock;
            failed = std::exchange(slot.instance, nullptr);
            slot.info = MixPluginInfo{};
        }
        ReleaseDetached(failed);
    }
    return result;
}

} // namespace PluginSelection
