// Renaming module tree items in place, on a tree in memory: what each item kind starts with, which texts an order
// entry takes, the names' limits and hints, the library root's browse, and the key bypass while an edit runs.

#include "soundlib/Sndfile.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/UserInteraction.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/tree/ModTreeLabels.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Each test works on a tree in memory with no widget: Open builds a song and registers it with the
// core, and Rename or labels.Begin and labels.End then edit one item. The callbacks given to
// labels stand for the window: a fixed library path, a list of browsed paths and a beep counter.
// Declaration order matters, since core refers to store and labels to core.
class TreeLabelsTest : public ::testing::Test
{
protected:
    FakeDocumentHost host;
    RecordingBoxes boxes;
    MemoryTreeStore store;
    ModTreeCore core{store, true};
    std::vector<zik::FilePath> browsed;
    int beeps = 0;
    ModTreeLabels labels{core,
                         {[] { return zik::FilePath(u"/music/library/"); },
                          [this](const zik::FilePath &path) { browsed.push_back(path); }, [this] { beeps++; }}};
    // Declared last, so it is destroyed first, while the host it was made with still exists;
    // TearDown has taken it out of the core by then.
    std::unique_ptr<CModDoc> doc;

    void SetUp() override { core.Initialize(0); }
    void TearDown() override
    {
        if (doc)
            core.OnDocumentClosed(*doc);
    }

    // A song of the type with patterns 0..2, orders {1, 1}, two samples and (where the format has them) an
    // instrument.
    DocumentNodes &Open(MODTYPE type)
    {
        // The old document must leave the core before the assignment below destroys it, or the
        // core would still list a dead one.
        if (doc)
            core.OnDocumentClosed(*doc);
        host.settings.defaultDocType = type;
        doc = std::make_unique<CModDoc>(host);
        EXPECT_TRUE(doc->OnNewDocument());
        CSoundFile &song = doc->GetSoundFile();
        for (PATTERNINDEX p = 0; p < 3; p++)
            song.m_Patterns.CreateAt(p, 64);
        // Written straight into the song rather than through the document, so IsModified stays
        // false until a rename sets it.
        song.m_Sequences().assign({1, 1});
        song.m_NumSamples = 2;
        if (song.GetModSpecifications().maxInstruments > 0)
        {
            song.m_Instruments[1] = song.CreateInstrumentSlot(1, 1);
            song.m_NumInstruments = 1;
        }
        // Called once the song is filled, so that the items match it. The hints are cleared next,
        // which leaves those the test itself causes.
        core.OnDocumentCreated(*doc);
        host.treeHints.clear();
        return *core.Nodes(*doc);
    }
    CSoundFile &Song() { return doc->GetSoundFile(); }
    // A whole edit: begin, then the text (nothing: cancelled).
    bool Rename(TreeItem item, const std::optional<zik::ustring> &text)
    {
        if (!labels.Begin(item))
            return false;
        return labels.End(item, text);
    }
};

TEST_F(TreeLabelsTest, AnOrderEntryTakesStopSkipOrAUsedPatternNumber)
{
    struct Case
    {
        MODTYPE type;
        zik::ustring text;
        PATTERNINDEX expected;
        int beeps;
    };
    // Entry 1 starts as pattern 1, so an expected 1 means it was left alone. Text without a number
    // reads as 0, leading blanks are skipped, and pattern 3 does not exist, as 0..2 do. MOD has no
    // skip entry, so + is ignored there. Only the empty text beeps.
    const Case cases[] = {
        {MOD_TYPE_IT, u"-", kOrderStop, 0}, {MOD_TYPE_IT, u"+", kOrderSkip, 0}, {MOD_TYPE_MOD, u"+", 1, 0},
        {MOD_TYPE_IT, u"abc", 0, 0},        {MOD_TYPE_IT, u"  2", 2, 0},        {MOD_TYPE_IT, u"3", 1, 0},
        {MOD_TYPE_IT, u"99999999", 1, 0},   {MOD_TYPE_IT, u"", 1, 1},
    };
    for (const Case &c : cases)
    {
        DocumentNodes &nodes = Open(c.type);
        beeps = 0;
        const TreeItem order = nodes.orderItems[0][1];
        const bool changed = Rename(order, c.text);
        EXPECT_EQ(Song().m_Sequences(0)[1], c.expected)
            << "\"" << QString::fromStdU16String(c.text).toStdString() << "\" in type " << c.type;
        EXPECT_EQ(changed, c.expected != 1);
        EXPECT_EQ(doc->IsModified(), changed);
        EXPECT_EQ(beeps, c.beeps);
        if (changed)
        {
            EXPECT_EQ(host.treeHints.back().Raw(), 0x210u);
        }
    }

    // The edit box starts with what the entry holds.
    DocumentNodes &nodes = Open(MOD_TYPE_IT);
    // The list changes without any hint to the tree, so the texts expected below can only come
    // from the song, not from the items' old labels.
    Song().m_Sequences().assign({kOrderStop, kOrderSkip, 2});
    const auto start = [&](ORDERINDEX o)
    {
        const auto begun = labels.Begin(nodes.orderItems[0][o]);
        // Cancelling at once leaves no edit running when the next entry is begun.
        labels.End(nodes.orderItems[0][o], std::nullopt);
        return begun ? begun->text : u"(none)";
    };
    EXPECT_EQ(start(0), u"---");
    EXPECT_EQ(start(1), u"+++");
}

TEST_F(TreeLabelsTest, NamesAreCutToTheFormatsLimitsAndAPatternBeyondTheLastUsedIsRefused)
{
    DocumentNodes &nodes = Open(MOD_TYPE_MOD);
    const TreeItem sample = store.Child(nodes.samples, 1);
    const auto start = labels.Begin(sample);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->maxLength, 22);
    EXPECT_TRUE(labels.End(sample, u"a sample name that is far too long"));
    // The first 22 characters are kept, and the last of them is the blank after "is"; it is not
    // trimmed.
    EXPECT_EQ(Song().GetSampleName(2), "a sample name that is ");
    // The sample's number sits above the low ten bits: the second child is sample 2, which gives
    // 2048 + 0x150 = 0x950.
    EXPECT_EQ(host.treeHints.back().Raw(), (2u << 10) | 0x150u);
    host.treeHints.clear();
    EXPECT_FALSE(Rename(sample, u"a sample name that is ")) << "the same name is no change";
    EXPECT_TRUE(host.treeHints.empty());

    EXPECT_TRUE(Rename(nodes.root, u"a title longer than twenty"));
    EXPECT_EQ(Song().m_SongName, "a title longer than ");
    EXPECT_EQ(host.treeHints.back().Raw(), 0x10u);

    // IT: pattern names up to the last pattern with data, instruments, sequences.
    DocumentNodes &it = Open(MOD_TYPE_IT);
    EXPECT_TRUE(Rename(it.patternItems[2], u"chorus"));
    EXPECT_EQ(Song().m_Patterns[2].GetName(), "chorus");
    EXPECT_EQ(host.treeHints.back().Raw(), (2u << 10) | 0xD0u);
    // No hint follows, so the item of pattern 2 is still in the tree though pattern 1 is now the
    // last with data. Begin has to check the song itself, and End without a running edit must
    // change nothing.
    Song().m_Patterns.Remove(2);
    EXPECT_FALSE(labels.Begin(it.patternItems[2]).has_value());
    EXPECT_FALSE(labels.End(it.patternItems[2], u"gone"));
    EXPECT_FALSE(labels.IsEditing());

    EXPECT_TRUE(Rename(store.Child(it.instruments, 0), u"strings"));
    EXPECT_STREQ(Song().m_Instruments[1]->m_Name, "strings");
    EXPECT_EQ(host.treeHints.back().Raw(), (1u << 10) | 0x1D0u);

    // Folders and the comments are never renamed, nor the sequence of a format that holds one only.
    EXPECT_FALSE(labels.Begin(it.samples).has_value());
    EXPECT_FALSE(labels.Begin(it.comments).has_value());
    EXPECT_FALSE(labels.Begin(it.sequences).has_value());

    // Where a song may hold several, the folder of its one sequence renames it.
    DocumentNodes &native = Open(MOD_TYPE_NATIVE);
    EXPECT_TRUE(Rename(native.sequences, u"Intro"));
    EXPECT_EQ(Song().m_Sequences(0).GetName(), u"Intro");
    EXPECT_EQ(host.treeHints.back().Raw(), 0x220u);
}

TEST_F(TreeLabelsTest, KeysAreBypassedWhileAnEditRunsAndTheLibraryRootBrowsesToItsText)
{
    int bypassed = 0;
    // The bypass is set for the whole program and the function refers to a local counter, so the
    // test takes it out again at its end.
    UserInteraction::SetInputBypass(
        [&bypassed]
        {
            bypassed++;
            // A shared_ptr runs its deleter even for a null pointer, so the counter goes down when
            // the last holder lets go and equals the number of bypasses held.
            return std::shared_ptr<void>(nullptr, [&bypassed](void *) { bypassed--; });
        });
    DocumentNodes &nodes = Open(MOD_TYPE_IT);
    const TreeItem sample = store.Child(nodes.samples, 0);
    ASSERT_TRUE(labels.Begin(sample).has_value());
    EXPECT_EQ(bypassed, 1);
    EXPECT_TRUE(labels.IsEditing());
    EXPECT_FALSE(labels.End(sample, std::nullopt)) << "a cancelled edit changes nothing";
    EXPECT_EQ(bypassed, 0);
    EXPECT_FALSE(doc->IsModified());

    EXPECT_FALSE(labels.Begin(nodes.patterns).has_value());
    EXPECT_EQ(bypassed, 0) << "a refused edit holds nothing";

    const auto root = labels.Begin(core.LibraryRoot());
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->text, u"/music/library/");
    labels.End(core.LibraryRoot(), u"/music/other/");
    EXPECT_EQ(browsed, std::vector<zik::FilePath>{zik::FilePath(u"/music/other/")});
    UserInteraction::SetInputBypass(nullptr);
}

} // namespace
