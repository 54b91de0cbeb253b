// What the trees' menus offer, decided without a widget, and the edits of the tree commands on a song in memory.

#include "soundlib/Sndfile.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/tree/ModTreeCommands.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Keeps the menu's order and the & marks, and drops separators, so a whole menu can be compared
// with one list of texts.
std::vector<std::u16string> Labels(const TreeMenu &menu)
{
    std::vector<std::u16string> labels;
    for (const TreeMenuEntry &entry : menu.entries)
    {
        if (!entry.IsSeparator())
            labels.push_back(entry.label);
    }
    return labels;
}

// Tests presence alone. Whether the entry can be picked is its separate enabled field, which the
// sample test reads through Find.
bool Has(const TreeMenu &menu, std::uint32_t id)
{
    return menu.Find(id) != nullptr;
}

// Holds a new document, IT unless told otherwise, for menus and commands that need no window.
// BuildMenu gets what it must know through a TreeMenuContext, so tests shape the song or the
// context and compare the entries. Message boxes raised by a command end up in user.boxes although
// user is passed to nobody.
class TreeMenuCommands : public ::testing::Test
{
protected:
    explicit TreeMenuCommands(MODTYPE type = MOD_TYPE_IT)
    {
        host.settings.defaultDocType = type;
        doc = std::make_unique<CModDoc>(host);
        EXPECT_TRUE(doc->OnNewDocument());
    }
    CSoundFile &Song() { return doc->GetSoundFile(); }
    // Points at the live song instead of copying it, so a context made after a change to the song
    // shows that change.
    TreeMenuContext Context() const
    {
        TreeMenuContext context;
        context.song = &doc->GetSoundFile();
        return context;
    }

    FakeDocumentHost host;
    std::unique_ptr<CModDoc> doc;
    ScriptedUserInteraction user;
};

TEST_F(TreeMenuCommands, TheLibraryFolderGroupOffersTheDefaultFoldersOnlyWhereTheyLeadElsewhere)
{
    struct Case
    {
        const char16_t *library, *instruments, *samples;
        bool goInstruments, goSamples;
    };
    const Case cases[] = {
        {u"/lib/", u"", u"", false, false},
        {u"/lib/", u"/ins/", u"/smp/", true, true},
        {u"/lib/", u"/lib", u"/smp/", false, true},     // the instruments folder is where the library is
        {u"/lib/", u"/ins/", u"/ins/", true, false},    // the samples folder is the instruments folder
        {u"/lib/", u"", u"/lib/", false, false},        // the samples folder is where the library is
    };
    // An empty folder is not offered, and "/lib" equals "/lib/" despite the missing slash. The
    // samples folder is checked against both others: with "/ins/" for both, the instrument entry
    // alone appears.
    for (const Case &c : cases)
    {
        TreeMenuContext context;
        context.libraryFolder = c.library;
        context.instrumentsFolder = c.instruments;
        context.samplesFolder = c.samples;
        const TreeMenu menu = ModTreeCommands::BuildMenu({2, 0, TreeItemKind::LibraryFolder}, context);
        EXPECT_EQ(Has(menu, TreeCommand::GoToInstrumentFolder), c.goInstruments) << QString::fromStdU16String(c.instruments).toStdString();
        EXPECT_EQ(Has(menu, TreeCommand::GoToSampleFolder), c.goSamples) << QString::fromStdU16String(c.samples).toStdString();
        EXPECT_EQ(menu.defaultId, TreeCommand::Activate);
    }
    // The module tree's library root has nothing of its own but the listing's options.
    const TreeMenu root = ModTreeCommands::BuildMenu({0, 0, TreeItemKind::LibraryRoot}, {});
    EXPECT_EQ(Labels(root), (std::vector<std::u16string>{u"Show &Directories in Sample Browser", u"Show &All Files",
                                                        u"Show &Sound Files", u"&Refresh"}));
    EXPECT_EQ(root.defaultId, 0u);
}

TEST_F(TreeMenuCommands, LibraryFilesPlayAndAreDeletedOnlyOutsideABrowsedSong)
{
    TreeMenuContext context;
    EXPECT_EQ(Labels(ModTreeCommands::BuildMenu({4, 0, TreeItemKind::LibrarySample}, context)),
              (std::vector<std::u16string>{u"&Play File", u"&Delete", u"&Refresh"}));
    // Items now stand for members of a song, not files on disk, so Delete goes away and the play
    // entry has another text.
    context.songBrowsed = true;
    const TreeMenu member = ModTreeCommands::BuildMenu({5, 0, TreeItemKind::LibraryInstrument}, context);
    EXPECT_EQ(Labels(member), (std::vector<std::u16string>{u"&Play", u"&Refresh"}));
    EXPECT_EQ(member.defaultId, TreeCommand::Play);
}

TEST_F(TreeMenuCommands, TheExternalSampleGroupFollowsPathsDataAndModifications)
{
    CSoundFile &song = Song();
    song.m_NumSamples = 2;
    // Neither sample has a path or data in a format that keeps none: no group.
    EXPECT_FALSE(Has(ModTreeCommands::BuildMenu({1, 0, TreeItemKind::Sample}, Context()), TreeCommand::Reload));

    // Sample 2 gets the path but the menu is asked for sample 1: entries for the sample itself
    // stay away, while those for all samples look at the others too.
    song.SetExternalSamplePath(2, u"/x/b.wav");
    const TreeMenu other = ModTreeCommands::BuildMenu({1, 0, TreeItemKind::Sample}, Context());
    EXPECT_FALSE(Has(other, TreeCommand::SetSamplePath)) << "sample 1 itself has no path";
    EXPECT_TRUE(Has(other, TreeCommand::ReloadAll));
    EXPECT_FALSE(Has(other, TreeCommand::SaveAll)) << "the other sample is not modified";

    // AllocateData takes no size, so the length has to be set before it.
    song.m_Samples[2].m_Length = 10;
    ASSERT_GT(song.m_Samples[2].AllocateData(), 0u);
    song.m_Samples[2].m_Flags |= SampleFlag::Modified | SampleFlag::External;
    const TreeMenu own = ModTreeCommands::BuildMenu({2, 0, TreeItemKind::Sample}, Context());
    ASSERT_NE(own.Find(TreeCommand::SaveSample), nullptr);
    EXPECT_TRUE(own.Find(TreeCommand::SaveSample)->enabled);
    EXPECT_TRUE(own.Find(TreeCommand::Reload)->enabled);
    // Sample 2 is now the one clicked and sample 1 has no path, so nothing is left for an entry
    // about the others.
    EXPECT_FALSE(Has(own, TreeCommand::ReloadAll)) << "no other sample has a path";
    EXPECT_TRUE(Has(ModTreeCommands::BuildMenu({1, 0, TreeItemKind::Sample}, Context()), TreeCommand::SaveAll));
    // A sample kept on disk that has no data can be searched for.
    song.m_Samples[2].FreeData();
    song.m_Samples[2].m_Length = 0;
    // The External flag is still set on sample 2 while its data is gone; that pair makes it
    // missing, and the menu of sample 1 offers the search as well.
    EXPECT_TRUE(Has(ModTreeCommands::BuildMenu({1, 0, TreeItemKind::Sample}, Context()), TreeCommand::FindMissing));
}

TEST_F(TreeMenuCommands, RemoveQuestionsNameTheItem)
{
    // Without a name the colon is left out too, so the question does not end in ": ?".
    EXPECT_EQ(ModTreeCommands::MakeRemoveQuestion(3, u"", u"sample"), u"Remove sample 3?");
    EXPECT_EQ(ModTreeCommands::MakeRemoveQuestion(12, u"Bass", u"instrument"), u"Remove instrument 12: Bass?");
}

TEST_F(TreeMenuCommands, DuplicatingAnUnnamedSequenceKeepsItUnnamedAndTheLimitRefusesMore)
{
    // With false the sequence is duplicated, with true below a new one is inserted. The copy
    // becomes the current sequence at index 1, and an empty name gets no "(Copy)" added.
    ASSERT_TRUE(ModTreeCommands::InsertOrDuplicate(*doc, {0, 0, TreeItemKind::Sequence}, false, nullptr));
    ASSERT_EQ(Song().m_Sequences.GetNumSequences(), 2);
    EXPECT_TRUE(Song().m_Sequences(1).GetName().empty());
    EXPECT_EQ(Song().m_Sequences.GetCurrentIndex(), 1);
    // Each element names the old sequence to put at that place, so a vector of zeros fills the
    // song to the limit with copies of sequence 0.
    ASSERT_NE(doc->RearrangeSequences(std::vector<SEQUENCEINDEX>(kMaxSequences, 0)), kSequenceIndexInvalid);
    EXPECT_FALSE(ModTreeCommands::InsertOrDuplicate(*doc, {0, 0, TreeItemKind::Sequence}, true, nullptr));
    ASSERT_FALSE(user.boxes.empty());
    EXPECT_EQ(user.boxes.back().text, u"Maximum number of sequences reached.");
    EXPECT_EQ(Song().m_Sequences.GetNumSequences(), kMaxSequences);
}

TEST_F(TreeMenuCommands, SingleSequenceFormatsOfferNoSequenceCommandsOnTheFolder)
{
    host.settings.defaultDocType = MOD_TYPE_XM;
    // The fixture's own document was already made as IT, so a second one is made after the setting
    // has changed.
    CModDoc xm(host);
    ASSERT_TRUE(xm.OnNewDocument());
    TreeMenuContext context;
    context.song = &xm.GetSoundFile();
    EXPECT_EQ(Labels(ModTreeCommands::BuildMenu({0, 0, TreeItemKind::SequenceFolder}, context)),
              std::vector<std::u16string>{u"&Refresh"});
}

} // namespace
