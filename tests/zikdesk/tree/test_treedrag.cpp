// What dragging a module tree item does, on a tree in memory with documents in memory: reordering and copying
// samples, instruments and sequences, moving orders, importing a sequence into another song, mapping MIDI library
// entries, the record other windows get, and files dropped from other programs.

#include "soundlib/Sndfile.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/appsettings/MidiLibrary.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/tree/ModTreeDragCore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace
{

using Category = UpdateHint::Category;

// Runs the drag logic on a tree held in memory, so no window or mouse is needed. Tests build songs
// with NewDocument, put them in the tree with Show, drag with DragOnto and then look at the songs
// and at the hints the host collected. The order of the members matters: C++ destroys them in
// reverse, so drag goes before the documents, the documents before core, core before store, and
// host last.
class TreeDragCoreTest : public ::testing::Test
{
protected:
    FakeDocumentHost host;
    RecordingBoxes boxes;
    MemoryTreeStore store;
    // The flag is true for the tree that holds documents. The last test builds a second core with
    // false, and files dropped there are browsed instead of opened.
    ModTreeCore core{store, true};
    // Handed over when Drag() first builds the drag core, so a test fills in its hooks before its
    // first drag. A test that changes a hook later resets `drag` to have it built anew.
    ModTreeDragCore::Hooks hooks;
    // Held by pointer so that the references NewDocument returns stay good when a second document
    // makes the vector grow.
    std::vector<std::unique_ptr<CModDoc>> documents;
    std::unique_ptr<ModTreeDragCore> drag;

    void SetUp() override { core.Initialize(0); }
    // Runs before the members are destroyed, so the core is told of each closing while the
    // document still exists.
    void TearDown() override
    {
        for (auto &document : documents)
            core.OnDocumentClosed(*document);
    }

    // A document of the type with `samples` named samples "s1", "s2", ... each holding data that starts with its
    // number; shown in the tree once `Show` is called.
    CModDoc &NewDocument(MODTYPE type, SAMPLEINDEX samples = 0)
    {
        // OnNewDocument takes the type from the host's settings, so it has to be set first. It
        // stays set until the next call replaces it.
        host.settings.defaultDocType = type;
        auto &document = documents.emplace_back(std::make_unique<CModDoc>(host));
        EXPECT_TRUE(document->OnNewDocument());
        CSoundFile &song = document->GetSoundFile();
        for (SAMPLEINDEX s = 1; s <= samples; s++)
        {
            Sample &sample = song.m_Samples[s];
            // AllocateData takes no size of its own; it works from the length already in the
            // sample, so the length comes first.
            sample.m_Length = 8;
            EXPECT_GT(sample.AllocateData(), 0u);
            // Names and sample data are stored in separate places. With the slot number in the
            // first byte a test can tell whether the data went along with the name.
            static_cast<std::int8_t *>(sample.GetData())[0] = static_cast<std::int8_t>(s);
            std::snprintf(song.m_SampleNames[s].data(), song.m_SampleNames[s].size(), "s%u", unsigned(s));
        }
        // Raises the sample count to cover the new slots but does not lower it. With no samples
        // asked for, the count stays as OnNewDocument left it.
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, samples);
        return *document;
    }
    // The items are made from the song as it is now, so the slots and orders a test will point at
    // are put in before this call.
    DocumentNodes &Show(CModDoc &document)
    {
        core.OnDocumentCreated(document);
        return *core.Nodes(document);
    }
    // Built on first use, which gives the test time to set its hooks, and then kept for further
    // drags until it is reset.
    ModTreeDragCore &Drag()
    {
        if (!drag)
            drag = std::make_unique<ModTreeDragCore>(core, hooks);
        return *drag;
    }
    // Drags the item and releases it on the target, as the tree does.
    bool DragOnto(TreeItem item, TreeItem target)
    {
        // True stands for the left button, which is the one released below. Items that cannot be
        // dragged are refused here, before there is any target.
        if (!Drag().Begin(item, true))
            return false;
        // With false, DropOnItem only tells whether the target takes the item; with true it
        // carries the drop out. The helper returns the first answer, so true means "allowed" and
        // not "something changed": a sample dropped on itself gives true.
        const bool allowed = Drag().DropOnItem(target, false);
        if (allowed)
            Drag().DropOnItem(target, true);
        // The drag is ended after a refused drop as well, so that the next call can begin a new
        // one.
        Drag().Release(ModTreeDragCore::LeftButton);
        Drag().Forget();
        return allowed;
    }
    // Lists slots 1 to the sample count in slot order, so entry 0 of the result is slot 1.
    static std::vector<std::string> SampleNames(const CSoundFile &song)
    {
        std::vector<std::string> names;
        for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
            names.push_back(song.GetSampleName(s));
        return names;
    }
    // Replaces the whole sequence, its length included. Stop entries at the end are stored as
    // given and count towards size().
    static void SetOrders(CSoundFile &song, SEQUENCEINDEX seq, std::vector<PATTERNINDEX> orders)
    {
        song.m_Sequences(seq).assign(orders.begin(), orders.end());
    }
    // The packed values let one comparison cover all that a hint carries, and the order in which
    // the hints were sent.
    std::vector<std::uint32_t> RawHints() const
    {
        std::vector<std::uint32_t> raw;
        for (const UpdateHint &hint : host.treeHints)
            raw.push_back(hint.Raw());
        return raw;
    }
};

TEST_F(TreeDragCoreTest, ASampleDroppedOnAnotherOfItsSongMovesThereAndOnItselfChangesNothing)
{
    CModDoc &doc = NewDocument(MOD_TYPE_IT, 6);
    DocumentNodes &nodes = Show(doc);
    // Turns a slot number, counted from 1, into a child index, counted from 0: sample(5) is child
    // 4. The item is looked up at each call, so after a move it is the one now at that place.
    const auto sample = [&](int number) { return store.Child(nodes.samples, number - 1); };

    // Forgets the hints from building and showing the song, so that what is found afterwards comes
    // from the drag.
    host.treeHints.clear();
    EXPECT_TRUE(DragOnto(sample(2), sample(2)));
    EXPECT_TRUE(host.treeHints.empty()) << "a sample dropped on itself sends no hint";
    EXPECT_FALSE(doc.IsModified());

    // Slot 2 is taken out, slots 3 to 5 each move up one place, and s2 lands in slot 5. Slots 1
    // and 6 lie outside the range and stay.
    EXPECT_TRUE(DragOnto(sample(2), sample(5)));
    EXPECT_EQ(SampleNames(doc.GetSoundFile()), (std::vector<std::string>{"s1", "s3", "s4", "s5", "s2", "s6"}));
    // The first byte is still 2, so the sample data moved together with the name.
    EXPECT_EQ(static_cast<const std::int8_t *>(doc.GetSoundFile().m_Samples[5].GetData())[0], 2);
    const std::vector<std::uint32_t> hints = RawHints();
    ASSERT_GE(hints.size(), 3u);
    // Only the last three hints and their order are fixed; others may come before them.
    EXPECT_EQ(std::vector<std::uint32_t>(hints.end() - 3, hints.end()),
              (std::vector<std::uint32_t>{0x170, 0x90, 0x190}));
    EXPECT_TRUE(doc.IsModified());
    // The selection follows the sample to its new place.
    EXPECT_EQ(store.Selected(), sample(5));

    // Other item kinds are no place for a sample.
    EXPECT_FALSE(DragOnto(sample(1), nodes.patterns));
}

TEST_F(TreeDragCoreTest, ASampleOrInstrumentDroppedOnAnotherSongIsCopiedThere)
{
    CModDoc &source = NewDocument(MOD_TYPE_IT, 2);
    CModDoc &target = NewDocument(MOD_TYPE_IT, 3);
    CSoundFile &from = source.GetSoundFile();
    from.m_Instruments[1] = from.CreateInstrumentSlot(1, 2);
    std::strcpy(from.m_Instruments[1]->m_Name, "brass");
    // The count has to include slot 2 for the tree to show an item there, although its pointer is
    // null. The refused drop at the end of this test needs that item.
    from.m_NumInstruments = 2; // slot 2 stays empty
    CSoundFile &to = target.GetSoundFile();
    to.m_Instruments[1] = to.CreateInstrumentSlot(1, 1);
    to.m_Instruments[2] = to.CreateInstrumentSlot(2, 1);
    to.m_NumInstruments = 2;
    DocumentNodes &sourceNodes = Show(source);
    DocumentNodes &targetNodes = Show(target);

    // Child 1 is slot 2 of the source and child 2 is slot 3 of the target, so "s2" replaces "s3".
    EXPECT_TRUE(DragOnto(store.Child(sourceNodes.samples, 1), store.Child(targetNodes.samples, 2)));
    EXPECT_EQ(to.GetSampleName(3), "s2");
    ASSERT_TRUE(to.m_Samples[3].HasData());
    EXPECT_EQ(static_cast<const std::int8_t *>(to.m_Samples[3].GetData())[0], 2);
    EXPECT_EQ(SampleNames(from), (std::vector<std::string>{"s1", "s2"})) << "the source keeps its sample";
    // The undo step belongs to the target's slot 3 and holds what was there before the copy.
    EXPECT_EQ(target.GetSampleUndo().NewestUndoText(3), "Replace");
    ASSERT_TRUE(target.GetSampleUndo().Undo(3));
    EXPECT_EQ(to.GetSampleName(3), "s3") << "the copy can be undone";

    EXPECT_TRUE(DragOnto(store.Child(sourceNodes.instruments, 0), store.Child(targetNodes.instruments, 1)));
    ASSERT_NE(to.m_Instruments[2], nullptr);
    EXPECT_STREQ(to.m_Instruments[2]->m_Name, "brass");
    EXPECT_TRUE(target.IsModified());
    EXPECT_FALSE(source.IsModified());

    // An empty slot has nothing to give: the drop is refused and leaves no step behind.
    ASSERT_NE(store.Child(sourceNodes.instruments, 1), nullptr);
    // The item itself exists, as checked just above, so the refusal comes from the empty slot and
    // not from a missing item.
    EXPECT_FALSE(DragOnto(store.Child(sourceNodes.instruments, 1), store.Child(targetNodes.instruments, 0)));
    EXPECT_FALSE(target.GetInstrumentUndo().CanUndo(1));
    EXPECT_NE(to.m_Instruments[1], nullptr);
}

TEST_F(TreeDragCoreTest, SequencesReorderAndTheCurrentOneFollows)
{
    CModDoc &doc = NewDocument(MOD_TYPE_IT);
    CSoundFile &song = doc.GetSoundFile();
    song.m_Sequences.AppendSequence();
    song.m_Sequences.AppendSequence();
    for (SEQUENCEINDEX seq = 0; seq < 3; seq++)
        song.m_Sequences(seq).SetName(std::u16string(1, char16_t(u'A' + seq)));
    // Sequence B is the current one before the drag.
    song.m_Sequences.SetCurrentSequence(1);
    DocumentNodes &nodes = Show(doc);
    ASSERT_EQ(nodes.sequenceItems.size(), 3u);

    host.treeHints.clear();
    // Moving A from index 0 to 2 shifts B from 1 to 0 and C from 2 to 1. The current index must
    // therefore go from 1 to 0 to stay with B.
    EXPECT_TRUE(DragOnto(nodes.sequenceItems[0], nodes.sequenceItems[2]));
    EXPECT_EQ(song.m_Sequences(0).GetName(), u"B");
    EXPECT_EQ(song.m_Sequences(1).GetName(), u"C");
    EXPECT_EQ(song.m_Sequences(2).GetName(), u"A");
    EXPECT_EQ(song.m_Sequences.GetCurrentIndex(), 0) << "sequence B stays the current one";
    EXPECT_EQ(RawHints().back(), 0x3FE30u);
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(TreeDragCoreTest, AnOrderMovesWithinItsSongAndToTheEndOfASequencesUsedPart)
{
    CModDoc &doc = NewDocument(MOD_TYPE_IT);
    CSoundFile &song = doc.GetSoundFile();
    for (PATTERNINDEX p = 1; p < 4; p++)
        song.m_Patterns.CreateAt(p, 64);
    song.m_Sequences.AppendSequence();
    // The sequence has five entries but a used length of three. The two stops show whether a drop
    // on the sequence item lands after the last used order or at the very end.
    SetOrders(song, 0, {0, 1, 2, kOrderStop, kOrderStop});
    SetOrders(song, 1, {3});
    song.m_Sequences.SetCurrentSequence(0);
    DocumentNodes &nodes = Show(doc);

    EXPECT_TRUE(DragOnto(nodes.orderItems[0][1], nodes.orderItems[0][1]));
    EXPECT_FALSE(doc.IsModified()) << "an order dropped on itself stays";

    // Pattern 0 leaves the front and goes in before the stops: {0, 1, 2} becomes {1, 2, 0}, still
    // three used orders.
    EXPECT_TRUE(DragOnto(nodes.orderItems[0][0], nodes.sequenceItems[0]));
    EXPECT_EQ(song.m_Sequences(0).GetLengthTailTrimmed(), 3);
    EXPECT_EQ(std::vector<PATTERNINDEX>(song.m_Sequences(0).begin(), song.m_Sequences(0).begin() + 3),
              (std::vector<PATTERNINDEX>{1, 2, 0}));
    EXPECT_TRUE(doc.IsModified());

    // Into the other sequence of the same song, before its first order.
    core.UpdateDocument(doc, UpdateHint(Category::Sequences, 0xFF, UpdateHint::SequenceData));
    // After the refresh above, the first item of sequence 0 stands for pattern 1, so sequence 1
    // goes from {3} to {1, 3}.
    EXPECT_TRUE(DragOnto(nodes.orderItems[0][0], nodes.orderItems[1][0]));
    EXPECT_EQ(song.m_Sequences(1)[0], 1);
    EXPECT_EQ(song.m_Sequences(1)[1], 3);

    // Orders stay within their song.
    CModDoc &other = NewDocument(MOD_TYPE_IT);
    SetOrders(other.GetSoundFile(), 0, {0});
    DocumentNodes &otherNodes = Show(other);
    EXPECT_FALSE(DragOnto(otherNodes.orderItems[0][0], nodes.orderItems[0][0]));
}

TEST_F(TreeDragCoreTest, ASequenceImportedIntoASingleSequenceFormatAsksAndMapsWhatTheFormatCannotHold)
{
    CModDoc &source = NewDocument(MOD_TYPE_IT);
    // The skip entry and pattern 200 are the two things the MOD song cannot hold. Each turns into
    // a stop entry in its place, so that pattern 3 keeps its position: {1, stop, stop, 3, stop,
    // stop}.
    SetOrders(source.GetSoundFile(), 0, {1, kOrderSkip, 200, 3, kOrderStop, kOrderStop});
    CModDoc &target = NewDocument(MOD_TYPE_MOD);
    SetOrders(target.GetSoundFile(), 0, {0, 0});
    DocumentNodes &sourceNodes = Show(source);
    DocumentNodes &targetNodes = Show(target);
    const Sequence &result = target.GetSoundFile().m_Sequences(0);

    // The first round answers No to show that the question comes before anything is changed.
    boxes.answer = MessageBoxResult::No;
    DragOnto(sourceNodes.sequences, targetNodes.sequences);
    // One box for the whole drag, although DropOnItem may run twice: the asking call must stay
    // silent and leave the question to the real drop.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Replace the current orderlist?");
    EXPECT_EQ(boxes.boxes[0].caption, u"Sequence import");
    EXPECT_EQ(std::vector<PATTERNINDEX>(result.begin(), result.end()), (std::vector<PATTERNINDEX>{0, 0}));
    EXPECT_FALSE(target.IsModified());

    boxes.answer = MessageBoxResult::Yes;
    host.treeHints.clear();
    DragOnto(sourceNodes.sequences, targetNodes.sequences);
    // MOD has no skip entries and 128 patterns at most.
    EXPECT_EQ(std::vector<PATTERNINDEX>(result.begin(), result.end()),
              (std::vector<PATTERNINDEX>{1, kOrderStop, kOrderStop, 3, kOrderStop, kOrderStop}));
    EXPECT_EQ(RawHints().back(), 0x210u);
    EXPECT_TRUE(target.IsModified());

    // A song's "Sequence" folder is dragged only while it has one sequence; a sequence never lands in its own song.
    EXPECT_FALSE(DragOnto(targetNodes.sequences, targetNodes.sequences));
    // The tree is not refreshed after this, so Begin has to go by the song's present number of
    // sequences.
    source.GetSoundFile().m_Sequences.AppendSequence();
    EXPECT_FALSE(Drag().Begin(sourceNodes.sequences, true));
}

TEST_F(TreeDragCoreTest, ASequenceImportedIntoAMultiSequenceFormatAppendsUnlessItIsFull)
{
    CModDoc &source = NewDocument(MOD_TYPE_IT);
    SetOrders(source.GetSoundFile(), 0, {2, kOrderSkip});
    CModDoc &target = NewDocument(MOD_TYPE_NATIVE);
    DocumentNodes &sourceNodes = Show(source);
    DocumentNodes &targetNodes = Show(target);
    CSoundFile &song = target.GetSoundFile();

    host.treeHints.clear();
    // Nothing is overwritten here, so no question is asked. The new sequence gets index 1, becomes
    // the current one and keeps its skip entry, unlike in the MOD case.
    EXPECT_TRUE(DragOnto(sourceNodes.sequences, targetNodes.sequences));
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_EQ(song.m_Sequences.GetNumSequences(), 2);
    EXPECT_EQ(song.m_Sequences.GetCurrentIndex(), 1);
    EXPECT_EQ(std::vector<PATTERNINDEX>(song.m_Sequences(1).begin(), song.m_Sequences(1).end()),
              (std::vector<PATTERNINDEX>{2, kOrderSkip}));
    EXPECT_EQ(RawHints().back(), (1u << 10) | 0x210u);

    // Full: refused with a word, and no sequence is overwritten.
    while (song.m_Sequences.GetNumSequences() < kMaxSequences)
        song.m_Sequences.AppendSequence();
    // Makes a sequence with one known order the current one, so that an import that replaced the
    // current sequence would show.
    song.m_Sequences.SetCurrentSequence(3);
    SetOrders(song, 3, {0});
    // Asking alone gives the refusal. DragOnto would stop there, so the drop is then carried out
    // by hand to bring up the message.
    EXPECT_FALSE(Drag().Begin(sourceNodes.sequences, true) && Drag().DropOnItem(targetNodes.sequences, false));
    Drag().DropOnItem(targetNodes.sequences, true);
    Drag().Release(ModTreeDragCore::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Maximum number of sequences reached.");
    EXPECT_EQ(song.m_Sequences(3).size(), 1u);
    EXPECT_EQ(song.m_Sequences(3)[0], 0);
}

TEST_F(TreeDragCoreTest, ALibraryFileDroppedOnAMidiEntryMapsItButABrowsedSongsMemberDoesNot)
{
    ScratchFolder folder;
    const zik::FilePath kick = folder.File("kick.wav");
    // The temporary stream closes at the end of the statement, so the file is on disk before any
    // drag. "gone.wav" below is listed but not created.
    std::ofstream(kick.ToStdPath()) << "RIFF";
    hooks.midiLibraryChanged = [this] { core.RefreshMidiLibrary({}); };
    std::array<zik::FilePath, 256> entries;
    core.RefreshMidiLibrary(entries);
    core.SetLibraryEntries({{u"kick.wav", kick, false, TreeImage::Sample},
                            {u"gone.wav", folder.File("gone.wav"), false, TreeImage::Sample}},
                           false, {});
    MidiLibrary &library = GetMidiLibrary();
    // The MIDI library is shared by the whole process, so the entry is put back on the last line.
    // The checks in between are EXPECTs, which do not leave the test early when they fail.
    const zik::FilePath saved = library[164];

    const TreeItem kickItem = store.Child(core.LibraryRoot(), 0);
    EXPECT_TRUE(DragOnto(kickItem, core.MidiItem(128 + 36)));
    EXPECT_EQ(library[164], kick) << "percussion key 36 is entry 164";
    // Emptied so that a mapping made by either of the next two drops would be seen.
    library[164] = {};
    EXPECT_FALSE(DragOnto(store.Child(core.LibraryRoot(), 1), core.MidiItem(128 + 36))) << "no file, no mapping";

    CSoundFile browsed;
    hooks.browsedSong = [&browsed] { return &browsed; };
    // Makes the next Drag() build a new drag core that has the browsedSong hook.
    drag.reset();
    EXPECT_FALSE(DragOnto(kickItem, core.MidiItem(128 + 36)));
    EXPECT_TRUE(library[164].empty());

    // A file from another program on the entry maps it too.
    EXPECT_TRUE(Drag().DropFileOnItem(core.MidiItem(128 + 36), kick));
    // This works with browsedSong still set, as the file comes in by its path and not as an item
    // of the library.
    EXPECT_EQ(library[164], kick);
    EXPECT_FALSE(Drag().DropFileOnItem(core.LibraryRoot(), kick));
    library[164] = saved;
}

TEST_F(TreeDragCoreTest, TheRecordOtherWindowsGetDescribesTheDraggedItem)
{
    CModDoc &doc = NewDocument(MOD_TYPE_IT, 3);
    DocumentNodes &nodes = Show(doc);
    core.SetLibraryEntries({{u"song.it", zik::FilePath(u"/music/song.it"), false, TreeImage::SongFile}}, false, {});
    std::array<zik::FilePath, 256> entries;
    // The 256 paths are all empty, so MIDI entry 5, dragged below, has no file.
    core.RefreshMidiLibrary(entries);

    TreeDragRecord record;
    zik::ustring path;
    ASSERT_TRUE(Drag().Begin(store.Child(nodes.samples, 2), true));
    ASSERT_TRUE(Drag().BuildRecord(record, path));
    EXPECT_EQ(record.song, &doc.GetSoundFile());
    EXPECT_EQ(record.kind, TreeDragKind::Sample);
    // Child index 2 is sample 3; the record carries the slot number, counted from 1.
    EXPECT_EQ(record.value, 3u);
    EXPECT_EQ(record.Path(), nullptr);
    Drag().Release(ModTreeDragCore::LeftButton);

    // False begins a right-button drag, which the release checks below depend on.
    ASSERT_TRUE(Drag().Begin(store.Child(core.LibraryRoot(), 0), false));
    ASSERT_TRUE(Drag().BuildRecord(record, path));
    EXPECT_EQ(record.kind, TreeDragKind::SongFile);
    ASSERT_NE(record.Path(), nullptr);
    EXPECT_EQ(*record.Path(), u"/music/song.it");
    // The other button's release does not end a right-button drag.
    EXPECT_FALSE(Drag().Release(ModTreeDragCore::LeftButton));
    EXPECT_TRUE(Drag().InProgress());
    EXPECT_TRUE(Drag().Release(ModTreeDragCore::RightButton));

    // A MIDI entry without a file gives no record; the comments item starts no drag.
    ASSERT_TRUE(Drag().Begin(core.MidiItem(5), true));
    EXPECT_FALSE(Drag().BuildRecord(record, path));
    Drag().Release(ModTreeDragCore::LeftButton);
    EXPECT_FALSE(Drag().Begin(nodes.comments, true));
}

TEST_F(TreeDragCoreTest, FilesFromOtherProgramsLoadBanksOpenSongsOrBrowseTheFirstInTheLibraryTree)
{
    std::vector<zik::FilePath> banks, opened, browsed;
    int bankRefreshes = 0;
    hooks.addSoundBank = [&banks](const zik::FilePath &path)
    {
        banks.push_back(path);
        // Only the .sf2 file counts as loaded. The song file is turned down here and so goes on to
        // openDocument.
        return path.ToWide().ends_with(u".sf2");
    };
    hooks.openDocument = [&opened](const zik::FilePath &path)
    {
        opened.push_back(path);
        return true;
    };
    hooks.soundBanksChanged = [&bankRefreshes] { bankRefreshes++; };
    hooks.browseLibrary = [&browsed](const zik::FilePath &path) { browsed.push_back(path); };
    const std::vector<zik::FilePath> files{zik::FilePath(u"/a/bank.sf2"), zik::FilePath(u"/a/song.it")};

    Drag().DropFiles(files);
    EXPECT_EQ(banks, files) << "every file is tried as a bank first";
    EXPECT_EQ(opened, std::vector<zik::FilePath>{files[1]});
    // One bank was loaded, and the banks are refreshed once for the whole drop.
    EXPECT_EQ(bankRefreshes, 1);
    EXPECT_TRUE(browsed.empty());

    MemoryTreeStore libraryStore;
    ModTreeCore libraryCore(libraryStore, false);
    libraryCore.Initialize(0);
    // Uses the same hooks on a core made with false, so the paths go to browseLibrary. Of the two
    // folders only the first is passed on.
    ModTreeDragCore libraryDrag(libraryCore, hooks);
    libraryDrag.DropFiles({zik::FilePath(u"/x/one/"), zik::FilePath(u"/y/two/")});
    EXPECT_EQ(browsed, std::vector<zik::FilePath>{zik::FilePath(u"/x/one/")});
}

} // namespace
