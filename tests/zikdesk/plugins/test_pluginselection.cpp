// What the plug-in selection dialog decides: which libraries a filter shows, which one the tree selects for a
// slot, what the bridge boxes show, the known-problem questions, and how a chosen library lands in a slot.

#include "tests/soundlib/TestPlugin.h"

#include "plugins/PluginLibraryInfo.h"
#include "soundlib/Sndfile.h"
#include "soundlib/load/PluginCreation.h"
#include "zikdesk/plugins/PluginSelection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace PluginSelection;

namespace
{

// Each library made here gets the same pluginId1, so id2 alone tells two of them apart by id. The
// path is built from the name: "Synth" becomes /plugins/Synth.so.
PluginLibraryInfo Library(const zik::ustring &name, uint32_t id2, const zik::ustring &tags = {},
                          const std::string &vendor = {})
{
    PluginLibraryInfo library(nullptr, false, u"/plugins/" + name + u".so", name, tags, vendor);
    library.pluginId1 = kVstMagic;
    library.pluginId2 = id2;
    return library;
}

// Gives a processor that is sure to differ from the running one, so the tests hold on whatever
// machine builds them: an Amd64 host gets X86, any other host gets Amd64.
PluginArchitecture OtherArchitecture()
{
    return PluginLibraryInfo::HostArchitecture() == PluginArchitecture::Amd64 ? PluginArchitecture::X86
                                                                                 : PluginArchitecture::Amd64;
}

struct NamedPlugin final : TestPluginBase
{
    using TestPluginBase::TestPluginBase;
    // Differs from the library's name "Echo" on purpose, so that the slot test can tell which of
    // the slot's two names came from the instance and which from the library.
    zik::ustring GetDefaultEffectName() override { return u"Echo Chamber"; }
};

// Makes instances as the manager would, or none at all.
struct FakeManager final : IPluginManager
{
    bool succeed = true;
    // Not owned. It has to be set before the first successful CreatePluginInstance, which hands it
    // to the new plug-in.
    PluginLibraryInfo *library = nullptr;
    bool CreatePluginInstance(MixPluginSlot &slot, CSoundFile &song) override
    {
        // Fails before touching the slot, so whatever the slot holds afterwards is the doing of
        // PutIntoSlot.
        if (!succeed)
            return false;
        slot.instance = new NamedPlugin(library, &song, &slot);
        return true;
    }
};

} // namespace

TEST(PluginSelectionFilter, NameAndVendorTakeTheWholeTextTagsAnyWord)
{
    // Name, tags and vendor have no word in common, so a hit can be traced to one field. "acme
    // audio" is found as a whole in the vendor, but "acme studio" is not, though its first word is
    // there. Two spaces are not the same as no filter: they hold no word to match and show
    // nothing.
    const PluginLibraryInfo delay = Library(u"Delay Pro", 1, u"EQ filter", "Acme Audio");
    struct Case
    {
        const char16_t *filter;
        bool shown;
    } cases[] = {
        {u"", true},
        {u"delay", true},
        {u"DELAY PRO", true},
        {u"delay eq", true}, // not by its name, but "eq" is one of its tags
        {u"delay reverb", false},
        {u"filter", true},
        {u"acme audio", true},
        {u"acme studio", false},
        {u"  ", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Filter(c.filter).Matches(delay), c.shown) << zik::EncodeUTF8(c.filter);
    // The same name without the tags is no longer found, which proves that "delay eq" was matched
    // above by its tag and not by the "delay" in the name.
    EXPECT_FALSE(Filter(u"delay eq").Matches(Library(u"Delay Pro", 1)));

    // The list shows the plug-in's own name where it gives one: that finds it, and so does its file's.
    PluginLibraryInfo named = Library(u"slap-delay-stereo", 2);
    named.effectName = u"Slapback Delay Stereo";
    ASSERT_EQ(ItemText(named), u"Slapback Delay Stereo");
    // This text is only in effectName and the next one only in the library's name, so both must be
    // searched. The third shares just one word with effectName, which is not enough for a name.
    EXPECT_TRUE(Filter(u"slapback delay").Matches(named));
    EXPECT_TRUE(Filter(u"slap-delay").Matches(named));
    EXPECT_FALSE(Filter(u"slapback reverb").Matches(named));
}

TEST(PluginSelectionFilter, ItemsOfAnotherProcessorSayWhich)
{
    PluginLibraryInfo library = Library(u"Synth", 1);
    EXPECT_EQ(ItemText(library), u"Synth");
    library.architecture = PluginLibraryInfo::HostArchitecture();
    EXPECT_EQ(ItemText(library), u"Synth");
    library.architecture = PluginArchitecture::X86;
    // On a 32-bit host X86 is the running processor's own build, which carries no suffix, as the
    // check before this one shows.
    if (PluginLibraryInfo::HostArchitecture() != PluginArchitecture::X86)
    {
        EXPECT_EQ(ItemText(library), u"Synth (32-Bit)");
    }
    EXPECT_EQ(CategoryFolders().front().text, zik::ustring(u"Audio Effects"));
    EXPECT_EQ(CategoryFolders().back().text, zik::ustring(u"Instrument Plugins"));
}

TEST(PluginSelectionRanker, TheLastUsedPluginIsTheRunningProcessorsBuild)
{
    // Both have the same ids, so the architecture is all the ranker can choose by.
    PluginLibraryInfo other = Library(u"Synth", 0x1234), own = Library(u"Synth", 0x1234);
    other.architecture = OtherArchitecture();
    own.architecture = PluginLibraryInfo::HostArchitecture();
    MixPluginSlot empty;
    // Libraries may be considered in either order; the host's build must win as a later candidate
    // as well as an earlier one.
    for (bool ownFirst : {true, false})
    {
        SelectionRanker ranker(&empty, nullptr, 0x1234);
        for (const PluginLibraryInfo *library : ownFirst ? std::array{&own, &other} : std::array{&other, &own})
            ranker.Consider(*library);
        EXPECT_EQ(ranker.Chosen(), &own) << ownFirst;
    }
    // Only the first of two equal builds.
    PluginLibraryInfo twin = own;
    SelectionRanker ranker(&empty, nullptr, 0x1234);
    ranker.Consider(own);
    ranker.Consider(twin);
    // The twin equals the first in every field, so just the address shows which was kept. A later
    // library must rank higher, not merely equal, to take the place of the chosen one.
    EXPECT_EQ(ranker.Chosen(), &own);
}

TEST(PluginSelectionRanker, TheSlotsOwnPluginComesFirst)
{
    PluginLibraryInfo last = Library(u"Last", 7), stored = Library(u"Stored", 9), requested = Library(u"New", 11);
    MixPluginSlot slot;
    slot.info.pluginId1 = kVstMagic;
    slot.info.pluginId2 = 9;
    {
        // A slot whose plug-in is missing selects a library with its ids, whatever was used last.
        SelectionRanker ranker(&slot, nullptr, 7);
        // The better candidate goes first here and in the next block, so a ranker that simply took
        // the latest match would fail. Together they fix the order: requested library (11), then
        // the slot's ids (9), then the last used (7).
        for (const PluginLibraryInfo *library : {&stored, &last})
            ranker.Consider(*library);
        EXPECT_EQ(ranker.Chosen(), &stored);
    }
    {
        SelectionRanker ranker(&slot, &requested, 7);
        for (const PluginLibraryInfo *library : {&requested, &stored, &last})
            ranker.Consider(*library);
        EXPECT_EQ(ranker.Chosen(), &requested);
    }
    {
        // Without a slot nothing is preselected but the requested library.
        SelectionRanker ranker(nullptr, nullptr, 7);
        // Its id is the last used one, which would be enough to choose it if there were a slot,
        // even an empty one.
        ranker.Consider(last);
        EXPECT_EQ(ranker.Chosen(), nullptr);
    }
}

TEST(PluginSelectionBridge, BoxesFollowTheArchitectureAndTheBridges)
{
    const PluginArchitecture host = PluginLibraryInfo::HostArchitecture();
    const PluginArchitecture other = OtherArchitecture();
    PluginLibraryInfo library = Library(u"Synth", 1);
    struct Case
    {
        PluginArchitecture architecture;
        bool bridgeAvailable, bridgeAll, useBridge;
        bool enabled, checked;
    } cases[] = {
        // Another processor's build must use its bridge: checked and locked; without the bridge unchecked.
        {other, true, false, false, false, true},
        {other, false, false, false, false, false},
        {host, true, false, false, true, false},
        {host, true, false, true, true, true},
        {PluginArchitecture::Unknown, true, false, true, true, true},
        {host, true, true, false, false, true},
        {host, false, false, true, false, false},
    };
    // The library's own useBridge counts only while there is a choice. Without a bridge, the last
    // case shows the box unchecked although useBridge is set; with bridgeAll, the box is checked
    // and locked although useBridge is not set.
    for (const Case &c : cases)
    {
        library.useBridge = c.useBridge;
        // One flag fills both the third and the fourth argument, so the table tests them in
        // agreement only.
        const BridgeBoxes boxes =
            BridgeBoxesFor(library, c.architecture, c.bridgeAvailable, c.bridgeAvailable, c.bridgeAll);
        EXPECT_EQ(boxes.bridgeEnabled, c.enabled) << int(c.architecture) << c.bridgeAvailable << c.bridgeAll;
        EXPECT_EQ(boxes.bridgeChecked, c.checked) << int(c.architecture) << c.bridgeAvailable << c.bridgeAll;
        // The share box follows the bridge box's check mark, not whether that box can be changed:
        // in the first case the bridge is locked on and sharing can still be chosen.
        EXPECT_EQ(boxes.shareEnabled, boxes.bridgeChecked);
    }
    PluginLibraryInfo builtIn(nullptr, true, {}, u"Chorus");
    // A host build with its bridge available can normally be switched, as in the third case; being
    // built in is what locks the box here.
    EXPECT_FALSE(BridgeBoxesFor(builtIn, host, true, true, false).bridgeEnabled);
}

TEST(PluginSelectionProblems, KnownPluginsAreAskedAboutAndSomeGetBridgeDefaults)
{
    const PluginLibraryInfo midi = Library(u"MidiIO", 0x4D4D4944);
    const KnownProblem *problem = FindKnownProblem(midi);
    ASSERT_NE(problem, nullptr);
    const zik::ustring question = KnownProblemQuestion(*problem);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the question begins with this text. The name in it comes from the known problem, not from
    // the library, which is called "MidiIO" here.
    EXPECT_EQ(question.rfind(u"WARNING: This plugin has been identified as MIDI Input Output,\n", 0), 0u);
    EXPECT_NE(question.find(u"should not be loaded from an external file.\n\nWould you still like"), zik::ustring::npos);
    EXPECT_EQ(FindKnownProblem(Library(u"Fine", 0x12345678)), nullptr);

    PluginLibraryInfo v2 = Library(u"V2", 0x66563273);
    // Set beforehand so that the defaults have something to clear; the check below would otherwise
    // prove nothing.
    v2.shareBridgeInstance = true;
    ASSERT_TRUE(ApplyBridgeDefaults(v2));
    EXPECT_TRUE(v2.useBridge);
    EXPECT_FALSE(v2.shareBridgeInstance);
    PluginLibraryInfo fine = Library(u"Fine", 0x12345678);
    EXPECT_FALSE(ApplyBridgeDefaults(fine));
    EXPECT_FALSE(fine.useBridge);
}

class PluginSelectionSlot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        song->InitializeForType(MOD_TYPE_IT);
        manager.library = &library;
    }
    MixPluginSlot &Slot() { return song->m_MixPlugins[2]; }

    // Declared before the song, and so destroyed after it: the plug-in instances in the song's
    // slots are created with a pointer to this library.
    PluginLibraryInfo library = Library(u"Echo", 0x45636830);
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    FakeManager manager;
};

TEST_F(PluginSelectionSlot, AChosenPluginReplacesTheOldOneAndNamesTheSlot)
{
    // Fills the slot with another plug-in's leftovers (id, bypass, state, window position), each
    // of which has to be gone after the new plug-in is put in.
    Slot().info.pluginId1 = kVstMagic;
    Slot().info.pluginId2 = 99;
    Slot().info.routingFlags = MixPluginInfo::Bypass;
    Slot().state = {1, 2, 3};
    Slot().editorX = Slot().editorY = 40;
    const PutResult result = PutIntoSlot(Slot(), &library, song.get(), &manager);
    ASSERT_TRUE(result.changed);
    ASSERT_NE(result.instance, nullptr);
    EXPECT_EQ(Slot().instance, result.instance);
    EXPECT_EQ(Slot().info.pluginId2, 0x45636830u);
    EXPECT_EQ(Slot().info.routingFlags, 0);
    EXPECT_TRUE(Slot().state.empty());
    EXPECT_EQ(Slot().editorX, int32_t(0x80000000));
    // The first name is the one the new instance gives itself, the second the library's.
    EXPECT_STREQ(Slot().info.name, "Echo Chamber");
    EXPECT_STREQ(Slot().info.libraryName, "Echo");

    // The plug-in the slot already holds changes nothing.
    EXPECT_FALSE(PutIntoSlot(Slot(), &library, song.get(), &manager).changed);
    // The same pointer as before: the instance was kept, not released and made again.
    EXPECT_EQ(Slot().instance, result.instance);
    // "No plugin" empties it, and an empty slot stays unchanged.
    EXPECT_TRUE(PutIntoSlot(Slot(), nullptr, song.get(), &manager).changed);
    EXPECT_FALSE(Slot().IsUsed());
    EXPECT_EQ(Slot().instance, nullptr);
    EXPECT_FALSE(PutIntoSlot(Slot(), nullptr, song.get(), &manager).changed);
}

TEST_F(PluginSelectionSlot, APluginThatCannotStartLeavesTheSlotEmpty)
{
    manager.succeed = false;
    const PutResult result = PutIntoSlot(Slot(), &library, song.get(), &manager);
    // A change is reported even though no plug-in came of it, so a caller has to check the
    // instance separately.
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.instance, nullptr);
    EXPECT_FALSE(Slot().IsUsed());
    EXPECT_EQ(Slot().info.name[0], '\0');
}
