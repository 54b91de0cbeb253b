// The module tree's logic on a tree in memory: document nodes and their update hints, the playback marks, item
// decoding, single-expand, the MIDI library and sound bank nodes.

#include "soundlib/Sndfile.h"
#include "soundlib/banks/SoundBank.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/mainwnd/PlaybackNotification.h"
#include "zikdesk/tree/ModTreeCore.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using Category = UpdateHint::Category;

// The fixture wires a core to a tree held in memory and to one document. Member order matters:
// `core` takes `store` and `mutex` at construction, so both stand above it, and `doc` comes last
// so that it is destroyed first, while the host it was built on still exists. The `true` handed to
// the core gives the tree that carries documents; the library-only tree further down passes
// `false`.
struct ModTreeCoreTest : ::testing::Test
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    GlobalMutex mutex;
    MemoryTreeStore store;
    ModTreeCore core{store, true, mutex};
    std::unique_ptr<CModDoc> doc;
    // Borrowed from `doc` and replaced with it in Open, so a pointer or reference taken from the
    // song before a second Open must not be used after it.
    CSoundFile *song = nullptr;

    void SetUp() override { Open(MOD_TYPE_IT); }

    // Makes a fresh document of the given format. The host setting has to be written before
    // OnNewDocument, which takes the format from there. The core is not told about the document:
    // each test first arranges its song and then calls OnDocumentCreated, so the first build of
    // the items already sees that data. A test wanting another format than SetUp's simply calls
    // this again before anything else.
    void Open(MODTYPE type, std::uint32_t patternSetup = 0)
    {
        host.settings.defaultDocType = type;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        song = &doc->GetSoundFile();
        core.Initialize(patternSetup);
    }
    // Valid only after OnDocumentCreated and before OnDocumentClosed. Tests keep the returned
    // reference across hints and read its members anew, which is how they see a folder appear or
    // turn null.
    DocumentNodes &Nodes()
    {
        DocumentNodes *nodes = core.Nodes(*doc);
        EXPECT_NE(nodes, nullptr);
        return *nodes;
    }
    // Replaces the whole order list. The sequence must already exist, so a second one is appended
    // before its orders are set.
    void SetOrders(SEQUENCEINDEX seq, std::vector<PATTERNINDEX> orders)
    {
        Sequence &sequence = song->m_Sequences(seq);
        sequence.clear();
        sequence.insert(sequence.end(), orders.begin(), orders.end());
    }
    // Gives a slot 16 sample frames. The length goes in first because AllocateData takes no
    // argument and sizes the buffer from it. The sample count is only ever raised here: filling
    // slot 1 when three samples exist leaves the count at 3.
    void GiveData(SAMPLEINDEX slot)
    {
        Sample &sample = song->m_Samples[slot];
        sample.m_Length = 16;
        ASSERT_GT(sample.AllocateData(), 0u);
        song->m_NumSamples = std::max(song->m_NumSamples, slot);
    }
    void Hint(UpdateHint hint) { core.UpdateDocument(*doc, hint); }
    // `index` is the position among the children, not a slot number. Samples and instruments count
    // from 1, so sample 2 of a full list is found at index 1.
    TreeItemState Item(TreeItem parent, int index) { return store.Get(store.Child(parent, index)); }
};

TEST_F(ModTreeCoreTest, ANewDocumentShowsItsFoldersAndOneSequenceHangsItsOrdersDirectly)
{
    // Pattern 1 has to exist, since an order that names a missing pattern reads as "Stop" and not
    // as "Pattern 1".
    song->m_Patterns.CreateAt(1, 64);
    SetOrders(0, {0, 1, 0xFFFF, 0xFFFF});
    core.OnDocumentCreated(*doc);
    DocumentNodes &nodes = Nodes();
    EXPECT_EQ(store.IndexOf(nodes.root), 0);
    EXPECT_EQ(store.Texts(nodes.root),
              (std::vector<zik::ustring>{u"Sequence", u"Patterns", u"Samples", u"Instruments", u"Comments"}));
    EXPECT_EQ(store.Selected(), nodes.root);
    EXPECT_TRUE(store.IsExpanded(nodes.root));
    // Trailing stops have no item.
    EXPECT_EQ(store.Texts(nodes.sequences), (std::vector<zik::ustring>{u"[00] Pattern 0", u"[01] Pattern 1"}));
    // Order items pack the sequence above bit 16 and the position below it: sequence 0, position 1
    // gives 1, and sequence 1, position 0 gives 0x10000 further down.
    EXPECT_EQ(Item(nodes.sequences, 1).data, 1u);

    // A second sequence: one item per sequence, with its orders below.
    song->m_Sequences.AppendSequence();
    SetOrders(1, {1});
    // Going from one sequence to two changes the depth of the folder, so the order items directly
    // under it have to give way to sequence items.
    Hint(UpdateHint(Category::Sequences, 0xFF, UpdateHint::SequenceData));
    ASSERT_EQ(store.Texts(nodes.sequences), (std::vector<zik::ustring>{u"Sequence 1", u"Sequence 2"}));
    // A sequence's own item has 0xFFFF where an order item has its position, which tells the two
    // apart: for sequence 0 the whole value is 0xFFFF.
    EXPECT_EQ(Item(nodes.sequences, 0).data, 0xFFFFu);
    EXPECT_FALSE(Item(nodes.sequences, 0).bold);
    EXPECT_TRUE(Item(nodes.sequences, 1).bold); // the current one
    EXPECT_EQ(store.Texts(store.Child(nodes.sequences, 1)), (std::vector<zik::ustring>{u"[00] Pattern 1"}));
    EXPECT_EQ(store.Get(store.Child(store.Child(nodes.sequences, 1), 0)).data, 0x10000u);

    // And back.
    song->m_Sequences.DeleteSequence(1);
    Hint(UpdateHint(Category::Sequences, 0xFF, UpdateHint::SequenceData));
    EXPECT_EQ(store.Texts(nodes.sequences), (std::vector<zik::ustring>{u"[00] Pattern 0", u"[01] Pattern 1"}));
    // The image is checked as well as the text, because position 0 held a sequence item a moment
    // ago and must be a plain order item again.
    EXPECT_EQ(Item(nodes.sequences, 0).image, TreeImage::Order);
}

// Checks the text function by itself over a table, then once through the tree, where the number
// base comes from the pattern setup.
TEST_F(ModTreeCoreTest, OrderTextsInDecimalAndHexadecimal)
{
    song->m_Patterns.CreateAt(3, 64);
    song->m_Patterns[3].SetName("Lead");
    struct Case
    {
        PATTERNINDEX pattern;
        bool hex;
        const char16_t *text;
    };
    // All rows are for position 10. Hexadecimal changes the position only in front of a pattern,
    // "0Ah" for 10, while "Skip" and "Stop" keep the decimal form even with the setting on.
    // Pattern 200 does not exist and so reads as a stop. A named pattern shows number and name, an
    // unnamed one the word "Pattern" and its number.
    const Case cases[] = {
        {0xFFFE, false, u"[10] Skip"}, {0xFFFF, false, u"[10] Stop"}, {200, false, u"[10] Stop"},
        {2, false, u"[10] Pattern 2"}, {3, false, u"[10] 3: Lead"},   {2, true, u"[0Ah] Pattern 2"},
        {3, true, u"[0Ah] 3: Lead"},   {0xFFFF, true, u"[10] Stop"},  {0xFFFE, true, u"[10] Skip"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ModTreeText::OrderText(*song, 10, c.pattern, c.hex), c.text) << c.pattern << " " << c.hex;

    // The setting reaches the tree's texts.
    core.SetPatternSetup(ModTreeCore::HexOrderNumbers);
    // Ten leading entries push the interesting ones to positions 10 and 11, where decimal and
    // hexadecimal differ. The skip at the end keeps its item, unlike a trailing stop.
    SetOrders(0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFFFE});
    core.OnDocumentCreated(*doc);
    EXPECT_EQ(Item(Nodes().sequences, 10).text, u"[0Ah] Pattern 2");
    EXPECT_EQ(Item(Nodes().sequences, 11).text, u"[11] Skip");
}

TEST_F(ModTreeCoreTest, SampleTextsAndImages)
{
    // Has to come before any sample is filled, as it replaces the document that SetUp made.
    Open(MOD_TYPE_NATIVE);
    GiveData(1);
    std::strcpy(song->m_SampleNames[1].data(), "kick");
    // Raised by hand because slot 2 gets no data, and GiveData is what otherwise moves the count.
    song->m_NumSamples = 3;
    std::strcpy(song->m_SampleNames[2].data(), "gone");
    song->m_Samples[2].m_Flags |= SampleFlag::External; // kept on disk, failed to load
    GiveData(3);
    std::strcpy(song->m_SampleNames[3].data(), "edited");
    // External with data present shows "[external]" and the star comes from Modified; slot 2,
    // external but empty, shows "[MISSING]" instead.
    song->m_Samples[3].m_Flags |= SampleFlag::External | SampleFlag::Modified;
    core.OnDocumentCreated(*doc);
    const TreeItem samples = Nodes().samples;
    EXPECT_EQ(store.Texts(samples),
              (std::vector<zik::ustring>{u"  1: kick", u"  2: gone [MISSING]", u"  3: * edited [external]"}));
    EXPECT_EQ(Item(samples, 0).image, TreeImage::Sample);
    EXPECT_EQ(Item(samples, 1).image, TreeImage::MissingExternalSample);
    EXPECT_EQ(Item(samples, 2).image, TreeImage::ExternalSample);
    // The item stores the slot number counted from 1, so the second child holds 2.
    EXPECT_EQ(Item(samples, 1).data, 2u);

    // Muted wins over playing; an OPL sample has its own row.
    struct Case
    {
        std::uint16_t flags;
        bool data, playing;
        int image;
    };
    // The first row has no data and shows the empty image. An OPL sample that is neither muted nor
    // playing borrows the Pattern image. Rows with both Muted and playing set prove the precedence
    // for plain and OPL samples.
    const Case cases[] = {
        {0, false, false, TreeImage::EmptySample},
        {0, true, true, TreeImage::PlayingSample},
        {SampleFlag::Muted, true, true, TreeImage::MutedSample},
        {SampleFlag::External, true, true, TreeImage::PlayingExternalSample},
        {SampleFlag::External | SampleFlag::Muted, true, false, TreeImage::MutedExternalSample},
        {SampleFlag::OPL, true, false, TreeImage::Pattern},
        {SampleFlag::OPL, true, true, TreeImage::PlayingOplSample},
        {SampleFlag::OPL | SampleFlag::Muted, true, true, TreeImage::MutedOplSample},
    };
    for (const Case &c : cases)
    {
        Sample &sample = song->m_Samples[4];
        // Slot 4 is reused for every row, so the data of the row before is dropped first;
        // otherwise a row without data would still find some.
        sample.FreeData();
        if (c.data)
            GiveData(4);
        // Assigned as a whole rather than added, so that no flag from an earlier row survives.
        sample.m_Flags = c.flags;
        EXPECT_EQ(ModTreeText::SampleImage(*song, 4, c.playing), c.image) << c.flags << " " << c.playing;
    }

    // Other formats show the name alone.
    EXPECT_EQ(ModTreeText::SampleText(*song, 2).find(u"MISSING") != zik::ustring::npos, true);
    song->ChangeModuleType(MOD_TYPE_IT);
    EXPECT_EQ(ModTreeText::SampleText(*song, 2), u"  2: gone");
}

// The folder exists only for formats with instruments, and its node is null otherwise. The
// document is converted in place, MOD to IT to S3M, and a hint after each step brings the tree in
// line.
TEST_F(ModTreeCoreTest, TheInstrumentsFolderFollowsTheFormat)
{
    Open(MOD_TYPE_MOD);
    core.OnDocumentCreated(*doc);
    DocumentNodes &nodes = Nodes();
    EXPECT_EQ(nodes.instruments, nullptr);
    EXPECT_EQ(store.Texts(nodes.root), (std::vector<zik::ustring>{u"Sequence", u"Patterns", u"Samples", u"Comments"}));
    ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_IT));
    Hint(UpdateHint(UpdateHint::ModType));
    // The new folder goes between Samples and Comments, its usual place, rather than at the end.
    EXPECT_EQ(store.Texts(nodes.root),
              (std::vector<zik::ustring>{u"Sequence", u"Patterns", u"Samples", u"Instruments", u"Comments"}));
    // Only the options flag re-checks the folder.
    ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_S3M));
    Hint(UpdateHint(UpdateHint::Options));
    EXPECT_EQ(nodes.instruments, nullptr);
}

TEST_F(ModTreeCoreTest, HintsTouchOnlyWhatTheyConcern)
{
    song->m_Patterns.CreateAt(1, 64);
    SetOrders(0, {0, 1});
    core.OnDocumentCreated(*doc);
    DocumentNodes &nodes = Nodes();
    // Renamed only after the items were built, so the old texts stay visible until a hint makes
    // the core read the pattern again.
    song->m_Patterns[1].SetName("Verse");

    // A sample hint with the names kind does not read patterns.
    Hint(UpdateHint(Category::Samples, 1, UpdateHint::SampleNames));
    EXPECT_EQ(Item(nodes.patterns, 1).text, u"1");
    EXPECT_EQ(Item(nodes.sequences, 1).text, u"[01] Pattern 1");

    // The pattern's own names hint renames it and the orders holding it, and nothing else.
    const std::size_t writes = store.Writes();
    Hint(UpdateHint(Category::Patterns, 1, UpdateHint::PatternNames));
    EXPECT_EQ(Item(nodes.patterns, 1).text, u"1: Verse");
    EXPECT_EQ(Item(nodes.sequences, 1).text, u"[01] 1: Verse");
    // One write for the pattern's item and one for order 1. Order 0 holds pattern 0 and is left
    // alone.
    EXPECT_EQ(store.Writes(), writes + 2);

    // A rewrite that changes nothing writes nothing.
    Hint(UpdateHint(UpdateHint::ModType));
    EXPECT_EQ(store.Writes(), writes + 2);

    // A pattern without cells loses its item.
    song->m_Patterns.Remove(1);
    Hint(UpdateHint(Category::Patterns, 0xFFFF, UpdateHint::PatternNames));
    EXPECT_EQ(store.Texts(nodes.patterns), (std::vector<zik::ustring>{u"0"}));
}

// The plugin folder exists only while at least one slot has a non-zero `pluginId1`. Slots are
// zero-based in the array and in the item data, but count from 1 in the texts and hints, where 0
// asks for a full pass.
TEST_F(ModTreeCoreTest, PluginItems)
{
    core.OnDocumentCreated(*doc);
    DocumentNodes &nodes = Nodes();
    EXPECT_EQ(nodes.plugins, nullptr);
    // Index 2 is shown as "FX3".
    song->m_MixPlugins[2].info.pluginId1 = 1;
    std::strcpy(song->m_MixPlugins[2].info.name, "Echo");
    Hint(UpdateHint(Category::Plugins, 0, UpdateHint::PluginNames));
    ASSERT_NE(nodes.plugins, nullptr);
    EXPECT_EQ(store.IndexOf(nodes.plugins), store.IndexOf(nodes.instruments) + 1);
    EXPECT_EQ(store.Texts(nodes.plugins), (std::vector<zik::ustring>{u"FX3: Echo"}));
    // Only the description of the plugin is filled in and no plugin is created, hence the image
    // for a slot without an instance.
    EXPECT_EQ(Item(nodes.plugins, 0).image, TreeImage::PluginWithoutInstance);

    // A single-slot hint for a slot without item appends it, even before a lower slot's item.
    song->m_MixPlugins[0].info.pluginId1 = 1;
    std::strcpy(song->m_MixPlugins[0].info.name, "Verb");
    // Item 1 of the hint means array index 0, so only "FX1" is looked at and the list is not
    // sorted again.
    Hint(UpdateHint(Category::Plugins, 1, UpdateHint::PluginNames));
    EXPECT_EQ(store.Texts(nodes.plugins), (std::vector<zik::ustring>{u"FX3: Echo", u"FX1: Verb"}));
    EXPECT_EQ(Item(nodes.plugins, 1).data, 0u);

    // A full pass puts them in slot order; with no slot in use the folder goes.
    Hint(UpdateHint(Category::Plugins, 0, UpdateHint::PluginNames));
    EXPECT_EQ(store.Texts(nodes.plugins), (std::vector<zik::ustring>{u"FX1: Verb", u"FX3: Echo"}));
    song->m_MixPlugins[0].info.pluginId1 = 0;
    song->m_MixPlugins[2].info.pluginId1 = 0;
    Hint(UpdateHint(Category::Plugins, 0, UpdateHint::PluginNames));
    EXPECT_EQ(nodes.plugins, nullptr);
}

// Drives the marks through one voice. Samples and instruments show by image, the played order by
// bold text.
TEST_F(ModTreeCoreTest, PlaybackMarksTheOrderAndThePlayingSamplesAndInstruments)
{
    core.SetPatternSetup(ModTreeCore::ShowPlayingSamples);
    GiveData(1);
    GiveData(2);
    // The slot and the count are both set by hand, as the instrument is put straight into the
    // song's array.
    song->m_Instruments[1] = song->CreateInstrumentSlot(1, 2);
    song->m_NumInstruments = 1;
    SetOrders(0, {0, 0});
    core.OnDocumentCreated(*doc);
    DocumentNodes &nodes = Nodes();
    store.SetExpanded(nodes.samples, true);
    store.SetExpanded(nodes.instruments, true);

    // A voice on channel 7 playing sample 2 through instrument 1. Data, length and a non-zero
    // increment are all filled in, so that the later step can take away the increment alone.
    PlaybackChannel &voice = song->m_PlayState.channels[7];
    voice.sampleData = song->m_Samples[2].GetData();
    voice.length = 16;
    voice.increment = 1 << 16;
    voice.sample = &song->m_Samples[2];
    voice.instrument = song->m_Instruments[1];
    PlaybackNotification record;
    record.order = 1;
    core.ShowPlaybackState(*doc, &record);
    EXPECT_TRUE(Item(nodes.sequences, 1).bold);
    EXPECT_FALSE(Item(nodes.sequences, 0).bold);
    // Sample 1 has data as well but no voice plays it, so it keeps the ordinary image.
    EXPECT_EQ(Item(nodes.samples, 0).image, TreeImage::Sample);
    EXPECT_EQ(Item(nodes.samples, 1).image, TreeImage::PlayingSample);
    EXPECT_EQ(Item(nodes.instruments, 0).image, TreeImage::PlayingInstrument);

    // A muted sample shows muted while it plays; a voice that does not advance plays nothing.
    song->m_Samples[2].m_Flags |= SampleFlag::Muted;
    // Moving the record back to order 0 also tests that the bold mark leaves order 1 and does not
    // pile up.
    record.order = 0;
    core.ShowPlaybackState(*doc, &record);
    EXPECT_EQ(Item(nodes.samples, 1).image, TreeImage::MutedSample);
    EXPECT_TRUE(Item(nodes.sequences, 0).bold);
    EXPECT_FALSE(Item(nodes.sequences, 1).bold);
    song->m_Samples[2].m_Flags &= ~SampleFlag::Muted;
    voice.increment = 0;
    core.ShowPlaybackState(*doc, &record);
    EXPECT_EQ(Item(nodes.samples, 1).image, TreeImage::Sample);
    EXPECT_EQ(Item(nodes.instruments, 0).image, TreeImage::Instrument);

    // Detached from playback, voices that still hold data are not shown as playing.
    voice.increment = 1 << 16;
    // Puts the playing image back first, so that the call with null has something to clear.
    core.ShowPlaybackState(*doc, &record);
    EXPECT_EQ(Item(nodes.samples, 1).image, TreeImage::PlayingSample);
    // A null record means that playback does not follow this document: the order's bold mark goes
    // too, although the voice is unchanged.
    core.ShowPlaybackState(*doc, nullptr);
    EXPECT_EQ(Item(nodes.samples, 1).image, TreeImage::Sample);
    EXPECT_EQ(Item(nodes.instruments, 0).image, TreeImage::Instrument);
    EXPECT_FALSE(Item(nodes.sequences, 0).bold);
}

TEST_F(ModTreeCoreTest, DecodeItemAndClose)
{
    core.OnDocumentCreated(*doc);
    DocumentNodes &nodes = Nodes();
    EXPECT_EQ(core.DecodeItem(nullptr).kind, TreeItemKind::None);
    EXPECT_EQ(core.DecodeItem(nodes.root).kind, TreeItemKind::SongRoot);
    // Decoding also remembers the document the item belongs to, so this has to be asked right
    // after the DecodeItem call it refers to.
    EXPECT_EQ(core.DecodedDocument(), doc.get());
    EXPECT_EQ(core.DecodeItem(nodes.samples).kind, TreeItemKind::SamplesFolder);
    EXPECT_EQ(core.DecodeItem(nodes.comments).kind, TreeItemKind::Comments);
    EXPECT_EQ(core.DecodeItem(store.Child(nodes.sequences, 0)), (TreeItemRef{0, 0, TreeItemKind::OrderEntry}));
    EXPECT_EQ(core.DecodeItem(store.Child(nodes.patterns, 0)), (TreeItemRef{0, 0, TreeItemKind::Pattern}));
    EXPECT_EQ(core.DecodeItem(core.LibraryRoot()).kind, TreeItemKind::LibraryRoot);
    EXPECT_EQ(core.DecodeItem(core.MidiRoot()).kind, TreeItemKind::MidiLibraryRoot);
    // Programs fill groups 0 to 15, eight to a group (128 / 8 = 16), so child 16 is the percussion
    // group.
    EXPECT_EQ(core.DecodeItem(store.Child(core.MidiRoot(), 16)), (TreeItemRef{16, 0, TreeItemKind::MidiFamily}));

    // One entry of each sort, so that the items decode to different kinds. The last argument names
    // the entry to select.
    core.SetLibraryEntries({{u"..", {}, true, TreeImage::ParentFolder},
                            {u"drums", {}, true, TreeImage::Folder},
                            {u"a.xm", {}, false, TreeImage::SongFile},
                            {u"k.wav", {}, false, TreeImage::Sample},
                            {u"p.xi", {}, false, TreeImage::Instrument}},
                           false, u"a.xm");
    const TreeItem library = core.LibraryRoot();
    // The value is not the child position: children 0, 2 and 3 decode to 1, 3 and 4, while the
    // instrument at child 4 decodes to 4 as well. Kind and value have to be read together;
    // LibraryEntryOf leads from an item back to its entry.
    EXPECT_EQ(core.DecodeItem(store.Child(library, 0)), (TreeItemRef{1, 0, TreeItemKind::LibraryFolder}));
    EXPECT_EQ(core.DecodeItem(store.Child(library, 2)), (TreeItemRef{3, 0, TreeItemKind::LibrarySong}));
    EXPECT_EQ(core.DecodeItem(store.Child(library, 3)), (TreeItemRef{4, 0, TreeItemKind::LibrarySample}));
    EXPECT_EQ(core.DecodeItem(store.Child(library, 4)), (TreeItemRef{4, 0, TreeItemKind::LibraryInstrument}));
    EXPECT_EQ(store.Selected(), store.Child(library, 2));
    EXPECT_EQ(core.LibraryEntryOf(store.Child(library, 1))->name, u"drums");

    core.OnDocumentClosed(*doc);
    EXPECT_EQ(core.Nodes(*doc), nullptr);
    EXPECT_EQ(store.ChildCount(nullptr), 2); // the two library roots stay
    // A hint for a document without nodes touches nothing.
    Hint(UpdateHint(UpdateHint::ModType));
    EXPECT_EQ(store.ChildCount(nullptr), 2);
}

// Does without the fixture because the core here is built with `false`. Announcing a document then
// adds no item, there is no MIDI root, and library entries stand beside the library's own item
// instead of below it.
TEST(ModTreeLibraryTree, ListsTheLibraryAtTheTopLevelAndHasNoDocuments)
{
    FakeDocumentHost host;
    host.settings.defaultDocType = MOD_TYPE_IT;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    MemoryTreeStore store;
    ModTreeCore core(store, false);
    core.Initialize(0);
    core.OnDocumentCreated(doc);
    core.SetLibraryEntries({{u"x.wav", {}, false, TreeImage::Sample}}, false, {});
    EXPECT_EQ(store.Texts(nullptr), (std::vector<zik::ustring>{u"Instrument Library", u"x.wav"}));
    EXPECT_EQ(core.DecodeItem(store.Child(nullptr, 1)).kind, TreeItemKind::LibrarySample);
    EXPECT_EQ(core.MidiRoot(), nullptr);
}

// The store does not report expansion by itself, so each step sets the state first and then calls
// OnItemExpanded, as a view would.
TEST_F(ModTreeCoreTest, SingleExpandClosesTheSiblingsAndFoldersSwitchImages)
{
    core.OnDocumentCreated(*doc);
    DocumentNodes &nodes = Nodes();
    store.SetExpanded(nodes.patterns, true);
    core.OnItemExpanded(nodes.patterns, true);
    EXPECT_EQ(store.Get(nodes.patterns).image, TreeImage::OpenFolder);
    store.SetExpanded(nodes.samples, true);
    core.OnItemExpanded(nodes.samples, true);
    EXPECT_TRUE(store.IsExpanded(nodes.patterns)); // not single-expand yet

    core.SetPatternSetup(ModTreeCore::SingleExpandBit);
    store.SetExpanded(nodes.sequences, true);
    core.OnItemExpanded(nodes.sequences, true);
    // Both siblings were open and both must close, while the parent stays open.
    EXPECT_FALSE(store.IsExpanded(nodes.patterns));
    EXPECT_FALSE(store.IsExpanded(nodes.samples));
    // Nobody reported the samples folder as collapsed here, so the core itself has to put the
    // closed image back when it closes a sibling.
    EXPECT_EQ(store.Get(nodes.samples).image, TreeImage::Folder);
    EXPECT_TRUE(store.IsExpanded(nodes.root));
}

// The table has 256 places: 0 to 127 are the programs and 128 to 255 the percussion keys, so key
// 36 sits at 128 + 36. The first refresh uses empty paths, the second assigns two files.
TEST_F(ModTreeCoreTest, MidiLibraryTexts)
{
    std::array<zik::FilePath, 256> entries;
    core.RefreshMidiLibrary(entries);
    const TreeItem piano = core.MidiItem(0);
    ASSERT_NE(piano, nullptr);
    EXPECT_EQ(store.Parent(piano), store.Child(core.MidiRoot(), 0));
    EXPECT_EQ(store.Get(piano).text, u"0: Acoustic Grand Piano");
    EXPECT_EQ(store.Get(piano).image, TreeImage::EmptyInstrument);
    EXPECT_EQ(store.Get(piano).data, 0x100000u);
    // The last program falls in the last melodic group: 127 / 8 = 15.
    EXPECT_EQ(store.Parent(core.MidiItem(127)), store.Child(core.MidiRoot(), 15));
    // Fewer than 128, so not every percussion key has an item, and MidiItem for a drum should be
    // asked with a key that has one.
    EXPECT_EQ(store.ChildCount(store.Child(core.MidiRoot(), 16)), 61);

    entries[0] = zik::FilePath(u"/x/piano.sf2");
    entries[128 + 36] = zik::FilePath(u"/x/kick.wav");
    core.RefreshMidiLibrary(entries);
    // The same item handle is read again: a refresh rewrites the item in place, adding the file
    // name without its folders.
    EXPECT_EQ(store.Get(piano).text, u"0: Acoustic Grand Piano: piano.sf2");
    EXPECT_EQ(store.Get(piano).image, TreeImage::Instrument);
    const TreeItemState key = store.Get(core.MidiItem(128 + 36));
    // Notes count from 1 and keys from 0, so key 36 is formatted as note 37.
    EXPECT_EQ(key.text, CSoundFile::FormatNoteName(37) + u": Bass Drum 1: kick.wav");
    EXPECT_EQ(key.image, TreeImage::Sample);
    // Decoding drops the offset of 128 again and gives the bare key, with the kind telling drums
    // from programs.
    EXPECT_EQ(core.DecodeItem(core.MidiItem(128 + 36)), (TreeItemRef{36, 0, TreeItemKind::MidiDrum}));
    EXPECT_EQ(core.DecodeItem(piano), (TreeItemRef{0, 0, TreeItemKind::MidiInstrument}));
}

// Builds a bank from pairs of bank number and program, and adds one drum kit after them, so the
// kit's index equals the number of melodic entries. An empty list still gives a bank with that
// kit.
std::unique_ptr<SoundBank> MakeBank(std::vector<std::pair<std::uint32_t, std::uint32_t>> melodic, const char *path)
{
    auto made = std::make_unique<SoundBank>();
    SoundBank &bank = *made;
    bank.kind = SoundBankKind::DLS;
    bank.path = zik::FilePath::FromNative(path).ToWide();
    for (const auto &[number, program] : melodic)
    {
        // The reference is good only until the next emplace_back, so each entry is completed
        // within its own round.
        BankInstrument &instrument = bank.instruments.emplace_back();
        instrument.bank = number;
        instrument.program = program;
        std::snprintf(instrument.name, sizeof(instrument.name), "Ins %u", program);
    }
    BankInstrument &kit = bank.instruments.emplace_back();
    kit.bank = BankInstrument::DrumKit;
    kit.program = 0;
    std::strcpy(kit.name, "Standard");
    kit.regionCount = 2;
    // The regions are stored with the higher key first, so that the tree's order by low key cannot
    // come about by accident.
    kit.RegionAt(0).keyLow = 40;
    kit.RegionAt(0).keyHigh = 40;
    kit.RegionAt(1).keyLow = 36;
    kit.RegionAt(1).keyHigh = 38;
    return made;
}

TEST_F(ModTreeCoreTest, SoundBankItems)
{
    // Bank numbers and programs are out of order on purpose: the tree has to group by bank and
    // sort by program within it. The bank number prints as high byte, dot, low byte, so 0x0101 is
    // "01.01" and 0x0002 is "00.02", while bank 0 is plain "Melodic".
    const auto firstBank = MakeBank({{0, 5}, {0x0101, 1}, {0x0002, 2}, {0, 3}}, "/b/one.dls");
    const auto secondBank = MakeBank({}, "/b/two.dls");
    const auto thirdBank = MakeBank({{0, 0}}, "/b/three.sf2");
    const SoundBank &first = *firstBank, &second = *secondBank, &third = *thirdBank;
    core.RefreshSoundBanks({{u"/b/one.dls", &first}, {u"/b/two.dls", &second}, {u"/b/three.sf2", &third}});
    // Banks stand between the two library roots, in the order of the list.
    EXPECT_EQ(store.Texts(nullptr), (std::vector<zik::ustring>{u"MIDI Library", u"one.dls", u"two.dls", u"three.sf2",
                                                               u"Instrument Library"}));
    const TreeItem root = core.BankItem(0);
    EXPECT_EQ(store.Texts(root),
              (std::vector<zik::ustring>{u"Drum Kits", u"Melodic", u"Melodic Bank 00.02", u"Melodic Bank 01.01"}));
    EXPECT_EQ(store.Texts(store.Child(root, 1)), (std::vector<zik::ustring>{u"3: Ins 3", u"5: Ins 5"}));
    const TreeItem kit = store.Child(store.Child(root, 0), 0);
    EXPECT_EQ(store.Get(kit).text, u"0: Standard");
    // Regions by low key; a range shows both ends with their octaves.
    const auto &names = CSoundFile::GetNoteNames();
    // Key 36 is note 0 of octave 3 (36 / 12 = 3, remainder 0), 38 has remainder 2 and 40 remainder
    // 4. The region 36 to 38 takes its drum name from the low key, and a region of one key shows a
    // single note.
    EXPECT_EQ(store.Texts(kit), (std::vector<zik::ustring>{names[0] + u"3-" + names[2] + u"3: Bass Drum 1",
                                                           names[4] + u"3: Electric Snare"}));
    const TreeItemRef region = core.DecodeItem(store.Child(kit, 0));
    EXPECT_EQ(region.kind, TreeItemKind::SoundBankInstrument);
    // The top bit marks a drum region, the bits from 16 up hold the region's index and the low
    // bits the instrument's. The index is the one in the bank, not the position on screen: the
    // first region shown was stored second, hence 1, and the kit follows four melodic instruments,
    // hence 4.
    EXPECT_EQ(region.value, 0x80000000u | (1u << 16) | 4u);
    // A kit only groups its regions and decodes to nothing itself.
    EXPECT_EQ(core.DecodeItem(kit).kind, TreeItemKind::None);
    EXPECT_EQ(core.DecodeItem(root), (TreeItemRef{0, 0, TreeItemKind::SoundBankRoot}));

    // Unloading the second bank keeps the third's item and its index.
    const TreeItem thirdItem = core.BankItem(2);
    // The unloaded bank leaves an empty place with a null pointer in the list. Closing the gap
    // would move the third bank to index 1 and break the index stored in its item.
    core.RefreshSoundBanks({{u"/b/one.dls", &first}, {u"", nullptr}, {u"/b/three.sf2", &third}});
    EXPECT_EQ(core.BankItem(1), nullptr);
    EXPECT_EQ(core.BankItem(2), thirdItem);
    EXPECT_EQ(store.Get(thirdItem).data, 2u);
    EXPECT_EQ(core.DecodeItem(thirdItem), (TreeItemRef{2, 2, TreeItemKind::SoundBankRoot}));
    // An instrument below the bank must lead back to it too: child 1 of the third bank is
    // "Melodic", after the drum kits.
    EXPECT_EQ(ModTreeCore::BankIndexOf(core.DecodeItem(store.Child(store.Child(thirdItem, 1), 0))), 2u);
    EXPECT_EQ(store.Texts(nullptr),
              (std::vector<zik::ustring>{u"MIDI Library", u"one.dls", u"three.sf2", u"Instrument Library"}));
}

} // namespace
