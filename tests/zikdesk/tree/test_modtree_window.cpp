// The module tree in the real program: an opened song shows its nodes, follows the document's hints, marks what
// plays, goes with the document, and File > Import MIDI Library refreshes the MIDI library's items.

#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/Sndfile.h"
#include "tests/soundlib/banks/BankBuilder.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/MidiLibrary.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/setup/OptionsGeneral.h"
#include "zikdesk/tree/ModTree.h"
#include "zikdesk/views/ChildFrm.h"
#include "tests/zikdesk/sample/SampleTestSupport.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/views/PaneFramework.h"
#include <QMdiArea>
#include <QToolBar>

#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace
{

using Category = UpdateHint::Category;

// Runs the tests on the module tree inside a real main window. Most checks read the item store and
// not the widget; the store is addressed by opaque item handles taken from the core's nodes.
class ModTreeWindowTest : public zik::test::MainWindowTest
{
protected:
    CModTree &Tree() { return *Frame().GetTreeBar()->ModuleTree(); }
    // The module tree's store. The library tree is a separate CModTree with a store of its own, so
    // handles of one must not be used with the other.
    ITreeStore &Store() { return Tree().Store(); }

    // A MOD whose two patterns play sample 1 ("lead", a looped square wave) on every row of channel 1.
    std::filesystem::path WriteModWithSample()
    {
        const auto path = Folder() / "tree.mod";
        // The document lives on a fake host and never gets a window. It serves only to write the
        // file, which a test then opens or loads through the program.
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_MOD;
        CModDoc doc(host);
        // EXPECT is used in this helper because ASSERT needs a function returning void, and this
        // one returns the path.
        EXPECT_TRUE(doc.OnNewDocument());
        CSoundFile &song = doc.GetSoundFile();
        Sample &sample = song.m_Samples[1];
        sample.m_Length = 2000;
        EXPECT_GT(sample.AllocateData(), 0u);
        auto *data = static_cast<std::int8_t *>(sample.GetData());
        // A square wave with a period of 32 frames: frames 0 to 15 are -100, 16 to 31 are 100, and
        // so on. The buffer is written as signed bytes, so this relies on an 8-bit sample.
        for (std::uint32_t i = 0; i < sample.m_Length; i++)
            data[i] = (i / 16) % 2 ? 100 : -100;
        sample.m_LoopStart = 0;
        sample.m_LoopEnd = sample.m_Length;
        // With the loop over the whole length, the sample goes on sounding for as long as the note
        // does, so the tree has something to mark.
        sample.m_Flags |= SampleFlag::Loop;
        song.m_NumSamples = 1;
        std::strcpy(song.m_SampleNames[1].data(), "lead");
        song.m_Patterns.ClearAll();
        for (PATTERNINDEX p = 0; p < 2; p++)
        {
            EXPECT_TRUE(song.m_Patterns.CreateAt(p, 64));
            for (std::uint32_t row = 0; row < 64; row++)
            {
                // Cells count channels from 0, so this is channel 1. A note with the sample on
                // each of the 64 rows starts it again before it could fall silent.
                PatternCell &cell = song.m_Patterns[p].GetCell(row, 0);
                cell.note = 49;
                cell.instr = 1;
            }
        }
        // Order 0 plays pattern 0 and order 1 plays pattern 1, so the tree gets two orders that
        // can be told apart.
        song.m_Sequences().assign({0, 1});
        EXPECT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(path), false));
        return path;
    }
};

// Follows one document through its life in the tree: nodes on opening, new texts after a hint, and
// removal on closing. The counts are compared with the song itself, so they hold for whatever the
// fixture's song contains.
TEST_F(ModTreeWindowTest, AnOpenedSongShowsItsNodesFollowsHintsAndGoesWithTheDocument)
{
    ASSERT_NE(Open(WriteSong("tree.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    // Null when the tree has no nodes for the document, hence the assertion before the first use.
    DocumentNodes *nodes = Tree().Core().Nodes(*doc);
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(Store().Get(nodes->root).text, u"tree.xm");
    EXPECT_EQ(Store().Selected(), nodes->root);
    ASSERT_NE(nodes->instruments, nullptr);
    EXPECT_EQ(Store().ChildCount(nodes->sequences), 2);
    EXPECT_EQ(Store().Get(Store().Child(nodes->sequences, 1)).text, u"[01] Pattern 1");
    EXPECT_EQ(Store().ChildCount(nodes->patterns), 2);
    EXPECT_EQ(Store().ChildCount(nodes->samples), doc->GetSoundFile().GetNumSamples());
    EXPECT_EQ(Store().ChildCount(nodes->instruments), doc->GetSoundFile().GetNumInstruments());
    // The widget shows the same items.
    QTreeWidgetItem *root = ModTreeWidgetStore::ItemOf(nodes->root);
    // The document's root stands at the top level before the MIDI library, which becomes the first
    // item once the document is closed.
    EXPECT_EQ(Tree().indexOfTopLevelItem(root), 0);
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("Patterns"));
    EXPECT_FALSE(root->icon(0).isNull());

    // The document's hint of a renamed pattern reaches the pattern and the orders holding it.
    doc->GetSoundFile().m_Patterns[1].SetName("Chorus");
    // The third argument names the sender; null means that no receiver takes the hint for its own.
    // The order's text must change as well, since it repeats the name of the pattern it holds.
    doc->UpdateAllViews(nullptr, UpdateHint(Category::Patterns, 1, UpdateHint::PatternNames), nullptr);
    EXPECT_EQ(Store().Get(Store().Child(nodes->patterns, 1)).text, u"1: Chorus");
    EXPECT_EQ(Store().Get(Store().Child(nodes->sequences, 1)).text, u"[01] 1: Chorus");
    // ... unless the tree sent it itself.
    doc->GetSoundFile().m_Patterns[1].SetName("Bridge");
    // With the tree as sender the hint is skipped. The pattern is really called "Bridge" by now,
    // so the old text "Chorus" is what proves it.
    doc->UpdateAllViews(nullptr, UpdateHint(Category::Patterns, 1, UpdateHint::PatternNames), &Tree());
    EXPECT_EQ(Store().Get(Store().Child(nodes->patterns, 1)).text, u"1: Chorus");

    // Tab moves the focus to the library tree.
    Tree().setFocus();
    // Focus arrives through the event loop, so Tab may be sent only once the tree really has it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Tree().hasFocus(); }));
    QTest::keyClick(&Tree(), Qt::Key_Tab);
    EXPECT_TRUE(Frame().GetTreeBar()->LibraryTree()->hasFocus());

    // Closing the document takes its nodes away.
    doc->GetSoundFile().m_Patterns[1].SetName("");
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveDocument() == nullptr; }));
    // Goes through the store alone, because nodes belonged to the document that has just been
    // closed.
    EXPECT_EQ(Store().Get(Store().Child(nullptr, 0)).text, u"MIDI Library");
}

// Switches the option off, on again through the setup sheet, and then plays. The marks can only
// appear if OK reached the running tree.
TEST_F(ModTreeWindowTest, APlayingModuleMarksItsPlayingSampleAndOrder)
{
    CViewPattern *view = Open(WriteModWithSample());
    ASSERT_NE(view, nullptr);
    // The option off in the running tree; ticked on the General page, it takes effect at OK, without a restart.
    Frame().GetSettings().m_PatternSetup =
        Frame().GetSettings().m_PatternSetup.Get() & ~ModTreeCore::ShowPlayingSamples;
    Frame().GetTreeBar()->OnOptionsChanged();
    // The handler is registered before the menu command, because the command runs the modal sheet
    // and does not return until it is closed.
    OnNextModal<CSetupSheet>(
        [](CSetupSheet &sheet)
        {
            sheet.Tabs()->setCurrentIndex(SetupPage::General);
            auto *page = dynamic_cast<COptionsGeneral *>(sheet.Tabs()->currentWidget());
            QListWidget *options = page ? page->Control<QListWidget>(2072) : nullptr;
            const auto found =
                options ? options->findItems(QStringLiteral("Update sample status in tree"), Qt::MatchExactly)
                        : QList<QListWidgetItem *>();
            // A missing page or list ends up as an empty result and fails here. The handler uses
            // EXPECT and goes on to press OK, as the sheet would otherwise stay open and block the
            // test.
            EXPECT_EQ(found.size(), 1);
            if (found.size() == 1)
                found[0]->setCheckState(Qt::Checked);
            QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
        });
    ASSERT_TRUE(Choose(MenuCommand::ViewOptions));
    ASSERT_TRUE(Answered());
    // Puts the remembered page back to 0, so that the visit to the General page does not decide
    // where the next sheet opens.
    SetupPage::SetLastActive(0);
    // The sheet had taken the activation. The window must be active again before the pattern view
    // can get the focus for the keys below.
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    CModDoc *doc = ActiveDocument();
    DocumentNodes *nodes = Tree().Core().Nodes(*doc);
    ASSERT_NE(nodes, nullptr);
    // A MOD has no instruments and so no such folder, in contrast to the XM song of the test
    // before.
    EXPECT_EQ(nodes->instruments, nullptr);
    ASSERT_EQ(Store().ChildCount(nodes->samples), 31); // a MOD always has its 31 slots
    // Children count from 0 and samples from 1, so child 0 is sample 1.
    const TreeItem lead = Store().Child(nodes->samples, 0);
    EXPECT_EQ(Store().Get(lead).text, u"  1: lead");
    EXPECT_EQ(Store().Get(lead).image, TreeImage::Sample);
    // Expanding is done on the widget and checked in the store: the folder's image has to follow
    // the widget's state.
    Tree().expandItem(ModTreeWidgetStore::ItemOf(nodes->samples));
    EXPECT_EQ(Store().Get(nodes->samples).image, TreeImage::OpenFolder);

    view->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(view, Qt::Key_F5);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    // The mark appears only after some audio has been rendered. The loop stops at the first sight
    // of it, early enough for order 0 to be the one playing, and gives up after 200 rounds so that
    // a failure cannot hang.
    for (int i = 0; i < 200 && Store().Get(lead).image != TreeImage::PlayingSample; i++)
        Render();
    EXPECT_EQ(Store().Get(lead).image, TreeImage::PlayingSample);
    EXPECT_TRUE(Store().Get(Store().Child(nodes->sequences, 0)).bold);

    // Stopping takes the marks away.
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame().GetPlayback().IsPlaying(); }));
    EXPECT_EQ(Store().Get(lead).image, TreeImage::Sample);
    // Both marks have to be taken back on stopping: the sample's image and the bold type of the
    // order.
    EXPECT_FALSE(Store().Get(Store().Child(nodes->sequences, 0)).bold);
}

TEST_F(ModTreeWindowTest, ImportMidiLibraryFromTheFileMenuRefreshesTheMidiItems)
{
    const auto ini = Folder() / "library.ini";
    {
        std::ofstream out(ini);
        out << "[Midi Library]\nMidi0=" << (Folder() / "grand.pat").string() << "\n";
    }
    // The answer is queued before the command, which takes it in place of showing a file dialog.
    User().fileAnswers.push_back(FileDialogAnswer{{zik::FilePath::FromStdPath(ini).ToWide()}, 0});
    // The table is reached through a global function and outlives the test, so the old entry is
    // copied here and put back at the end.
    const zik::FilePath before = GetMidiLibrary()[0];
    ASSERT_TRUE(Choose(MenuCommand::ImportMidiLibrary));
    EXPECT_EQ(GetMidiLibrary()[0].NamePart().ToWide(), u"grand.pat");
    const TreeItemState piano = Store().Get(Tree().Core().MidiItem(0));
    // The label joins number, program name and file name. grand.pat is never created, so text and
    // image come from the mapped path and not from the file's content.
    EXPECT_EQ(piano.text, u"0: Acoustic Grand Piano: grand.pat");
    EXPECT_EQ(piano.image, TreeImage::Instrument);

    // Mapping an entry asks for its file; Cancel keeps the entry.
    User().fileAnswers.push_back(FileDialogAnswer{{zik::FilePath::FromStdPath(Folder() / "kick.wav").ToWide()}, 0});
    // 0x80 + 36 and 128 + 36 are the same entry, 164.
    ASSERT_TRUE(Tree().MapMidiInstrument(0x80 + 36));
    EXPECT_EQ(GetMidiLibrary()[128 + 36].NamePart().ToWide(), u"kick.wav");
    EXPECT_EQ(Store().Get(Tree().Core().MidiItem(128 + 36)).image, TreeImage::Sample);
    // An empty answer stands for Cancel. The call reports false, and kick.wav from the step before
    // must still be mapped.
    User().fileAnswers.push_back(std::nullopt);
    EXPECT_FALSE(Tree().MapMidiInstrument(0x80 + 36));
    EXPECT_EQ(GetMidiLibrary()[128 + 36].NamePart().ToWide(), u"kick.wav");
    GetMidiLibrary()[128 + 36] = zik::FilePath();
    GetMidiLibrary()[0] = before;
    // The tree keeps the texts it made from the table, so it needs a refresh once the entries have
    // been put back.
    Tree().RefreshMidiLibrary();
}

TEST_F(ModTreeWindowTest, AModuleHandedToTheLibraryIsBrowsedInTheLibraryTree)
{
    const auto path = WriteModWithSample();
    ILibrarySongLoader *loader = ILibrarySongLoader::Current();
    // The loader is the module tree although the song then shows in the library tree, so this
    // covers the way from one tree to the other.
    ASSERT_EQ(loader, &Tree());
    ASSERT_TRUE(loader->LoadLibrarySong(zik::FilePath::FromStdPath(path)));
    CModTree &library = *Frame().GetTreeBar()->LibraryTree();
    ITreeStore &store = library.Store();
    // The song's root and one sample. The other 30 slots of the MOD are empty and not listed.
    ASSERT_EQ(store.ChildCount(nullptr), 2);
    EXPECT_EQ(store.Get(store.Child(nullptr, 0)).text, u"tree.mod");
    EXPECT_EQ(store.Get(store.Child(nullptr, 0)).image, TreeImage::SongFile);
    const TreeItemState lead = store.Get(store.Child(nullptr, 1));
    EXPECT_EQ(lead.text, u"  1: lead");
    EXPECT_EQ(lead.image, TreeImage::Sample);
    EXPECT_EQ(lead.data, 5u);
    // The decoded kind is what actions on the item go by, so it is checked beside the text and
    // image.
    EXPECT_EQ(library.Core().DecodeItem(store.Child(nullptr, 1)).kind, TreeItemKind::LibrarySample);
    // The module tree's library root names the song's folder.
    EXPECT_EQ(Store().Get(Tree().Core().LibraryRoot()).text,
              u"Instrument Library (" + zik::FilePath::FromStdPath(Folder()).WithTrailingSeparator().ToWide() + u")");

    // A file that is no module is refused and the browsed song stays.
    const auto text = Folder() / "notes.txt";
    std::ofstream(text) << "not a module";
    // The refused file lies in the folder already browsed, so the check that follows concerns the
    // song: its sample must still be listed.
    EXPECT_FALSE(loader->LoadLibrarySong(zik::FilePath::FromStdPath(text)));
    EXPECT_EQ(store.Get(store.Child(nullptr, 1)).text, u"  1: lead");
}

TEST_F(ModTreeWindowTest, ExportMidiLibraryWritesTheTableToTheChosenFile)
{
    const zik::FilePath before = GetMidiLibrary()[5];
    GetMidiLibrary()[5] = zik::FilePath::FromStdPath(Folder() / "harp.pat");
    const auto target = Folder() / "export.ini";
    User().fileAnswers.push_back(FileDialogAnswer{{zik::FilePath::FromStdPath(target).ToWide()}, 0});
    Tree().ExportMidiLibrary();
    // Put back before the first ASSERT, which could return early and leave the changed entry for
    // later tests.
    GetMidiLibrary()[5] = before;
    // The export asked for a file exactly once, so the target came from the queued answer.
    ASSERT_EQ(User().fileRequests.size(), 1u);
    const std::string written = Contents(target);
    EXPECT_NE(written.find("[Midi Library]"), std::string::npos) << written;
    EXPECT_NE(written.find("Midi5="), std::string::npos) << written;
    EXPECT_NE(written.find("harp.pat"), std::string::npos) << written;
}

// A SoundFont with melodic programs 0 and 1 and a kit whose one region covers key 36.
std::string SmallBank()
{
    using namespace BankBuilder;
    const std::vector<Sf2Preset> presets = {
        {"Grand", 0, 0, {{{41, 0}}}}, {"Bright", 1, 0, {{{41, 0}}}}, {"Kit", 0, 128, {{{41, 1}}}}};
    // Both bytes of 0x2424 are 0x24, which is 36, so the range begins and ends at the same key.
    // The last numbers are indices from 0: the kit's 1 picks "kick", the second instrument.
    const std::vector<Sf2Instrument> instruments = {{"lead", {{{53, 0}}}}, {"kick", {{{43, 0x2424}, {53, 0}}}}};
    return Sf2(presets, instruments, {{"s", std::vector<int16_t>(400, 1000)}}).Str();
}

TEST_F(ModTreeWindowTest, AddSoundBankShowsTheBankAndItsInstrumentsPreview)
{
    const auto bankPath = Folder() / "small.sf2";
    // The temporary stream is closed at the end of the statement, so the bank is complete on disk
    // when the command opens it.
    std::ofstream(bankPath, std::ios::binary) << SmallBank();
    User().fileAnswers.push_back(FileDialogAnswer{{zik::FilePath::FromStdPath(bankPath).ToWide()}, 0});
    ASSERT_TRUE(Choose(MenuCommand::AddSoundBank));
    // The bank's root follows the MIDI library's and any bank loaded before.
    TreeItem root = nullptr;
    // The bank is looked up by its text, since its position depends on what was loaded before.
    for (TreeItem item : Store().Children(nullptr))
    {
        if (Store().Get(item).text == u"small.sf2")
            root = item;
    }
    ASSERT_NE(root, nullptr);
    const TreeItemRef rootRef = Tree().Core().DecodeItem(root);
    EXPECT_EQ(rootRef.kind, TreeItemKind::SoundBankRoot);
    const std::uint32_t index = ModTreeCore::BankIndexOf(rootRef);
    // A round trip: the item decodes to a reference, the reference gives the bank's index, and the
    // index must lead back to the same item.
    EXPECT_EQ(Tree().Core().BankItem(index), root);
    std::vector<zik::ustring> folders;
    for (TreeItem item : Store().Children(root))
        folders.push_back(Store().Get(item).text);
    // The drum kits come before the melodic folder, which is why the melodic one is child 1 below.
    EXPECT_EQ(folders, (std::vector<zik::ustring>{u"Drum Kits", u"Melodic"}));
    const TreeItem melodic = Store().Child(root, 1);
    EXPECT_EQ(Store().Get(Store().Child(melodic, 0)).text, u"0: Grand");
    EXPECT_EQ(Store().Get(Store().Child(melodic, 1)).text, u"1: Bright");

    // A bank instrument previews through the preview song.
    ASSERT_TRUE(Tree().PlayItem(Store().Child(melodic, 1), 61));
    EXPECT_EQ(Frame().GetPlayback().GetSoundFilePlaying(), &Frame().GetPlayback().GetPreviewSong());
    // The preview song holds just the instrument asked for, not the whole bank.
    EXPECT_EQ(Frame().GetPlayback().GetPreviewSong().GetNumInstruments(), 1);

    // A MIDI library entry mapped to the bank previews the bank's instrument of that program; unmapped plays nothing.
    const zik::FilePath before = GetMidiLibrary()[1];
    // Entry 1 stands for program 1, which the small bank has as "Bright".
    GetMidiLibrary()[1] = zik::FilePath::FromStdPath(bankPath);
    Tree().RefreshMidiLibrary();
    EXPECT_EQ(Store().Get(Tree().Core().MidiItem(1)).text, u"1: Bright Acoustic Piano: small.sf2");
    EXPECT_TRUE(Tree().PlayItem(Tree().Core().MidiItem(1)));
    GetMidiLibrary()[1] = zik::FilePath();
    // Tried without a refresh, so the item still shows the old text. The call returns false
    // because playing reads the table and not the label.
    EXPECT_FALSE(Tree().PlayItem(Tree().Core().MidiItem(1)));
    GetMidiLibrary()[1] = before;
    Tree().RefreshMidiLibrary();
}

// Replaces the listing source in both trees with a fixed list of two entries and checks that they
// show it, whatever the folder on disk contains.
TEST_F(ModTreeWindowTest, TheLibraryListingComesFromTheBrowserAndShowsInBothTrees)
{
    CModTree &library = *Frame().GetTreeBar()->LibraryTree();
    std::vector<zik::FilePath> asked;
    CModTree::Sources sources;
    // Notes the folder it is asked for and builds the file's path by plain joining, which needs
    // the folder to end in a separator. That is checked below.
    sources.libraryListing = [&asked](const zik::FilePath &folder)
    {
        asked.push_back(folder);
        return std::vector<ModTreeCore::LibraryEntry>{
            {u"..", {}, true, TreeImage::ParentFolder},
            {u"kick.wav", folder + zik::FilePath(u"kick.wav"), false, TreeImage::Sample}};
    };
    Tree().SetSources(sources);
    library.SetSources(sources);
    Tree().SetLibraryFolder(zik::FilePath::FromStdPath(Folder()));
    Tree().RefreshInstrumentLibrary();
    ASSERT_FALSE(asked.empty());
    EXPECT_TRUE(asked.back().HasTrailingSeparator());
    const TreeItem root = Tree().Core().LibraryRoot();
    ASSERT_EQ(Store().ChildCount(root), 2);
    EXPECT_EQ(Store().Get(Store().Child(root, 1)).text, u"kick.wav");
    EXPECT_EQ(Tree().Core().LibraryEntryOf(Store().Child(root, 1))->path.NamePart().ToWide(), u"kick.wav");
    // The library tree mirrors the folder, with the entries at its top level.
    ASSERT_EQ(library.Store().ChildCount(nullptr), 3);
    EXPECT_EQ(library.Store().Get(library.Store().Child(nullptr, 2)).text, u"kick.wav");
    EXPECT_EQ(library.Core().DecodeItem(library.Store().Child(nullptr, 1)).kind, TreeItemKind::LibraryFolder);
}

// Nothing in this test asks for a listing after the file is written, so the new item can come only
// from the program noticing the change itself.
TEST_F(ModTreeWindowTest, AFileCopiedIntoTheBrowsedFolderShowsInTheLibraryTree)
{
    const auto folder = Folder() / "library";
    std::filesystem::create_directories(folder / "drums");
    Tree().SetLibraryFolder(zik::FilePath::FromStdPath(folder));
    Tree().RefreshInstrumentLibrary();
    CModTree &library = *Frame().GetTreeBar()->LibraryTree();
    // Looks at the direct children of one parent; null means the top level.
    const auto listed = [](CModTree &tree, TreeItem parent, const std::u16string &name)
    {
        for (int i = 0; i < tree.Store().ChildCount(parent); i++)
            if (tree.Store().Get(tree.Store().Child(parent, i)).text == name)
                return true;
        return false;
    };
    // The module tree lists the folders below its library root, the library tree the samples at its top level.
    EXPECT_TRUE(listed(Tree(), Tree().Core().LibraryRoot(), u"drums"));
    // Makes sure that the item is not there yet, without which the wait below would prove nothing.
    EXPECT_FALSE(listed(library, nullptr, u"kick.wav"));
    {
        std::ofstream out(folder / "kick.wav", std::ios::binary);
        // 64 bytes are well above the size at which the browser leaves a sample out, and the block
        // closes the file before the wait begins.
        out << std::string(64, 'x');
    }
    // The change is reported through the event loop, which qWaitFor keeps running. The ten seconds
    // are an upper bound; the wait ends as soon as the item is listed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed(library, nullptr, u"kick.wav"); }, 10000))
        << "the folder's watcher asks for a new listing";
    EXPECT_FALSE(listed(Tree(), Tree().Core().LibraryRoot(), u"kick.wav")) << "samples list in the library tree";
}

TEST_F(ModTreeWindowTest, TheTreeHighlightsTheSongInFront)
{
    ASSERT_NE(Open(WriteSong("first.xm")), nullptr);
    CModDoc *first = ActiveDocument();
    CChildFrame *firstFrame = CChildFrame::GetActiveFrame();
    ASSERT_NE(Open(WriteSong("second.xm")), nullptr);
    CModDoc *second = ActiveDocument();
    CChildFrame *secondFrame = CChildFrame::GetActiveFrame();
    ASSERT_NE(first, second);
    // Climbs to the top-level item, as the selection may be on any node of the song. Without a
    // selection the result is null.
    auto songOf = [&](TreeItem item) {
        while (item != nullptr && Store().Parent(item) != nullptr)
            item = Store().Parent(item);
        return item;
    };
    EXPECT_EQ(songOf(Store().Selected()), Tree().Core().Nodes(*second)->root);
    // Bringing the first song's window forward, as a click on it does, moves the highlight to that song.
    Frame().GetMdiArea()->setActiveSubWindow(firstFrame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveDocument() == first; }));
    EXPECT_EQ(songOf(Store().Selected()), Tree().Core().Nodes(*first)->root);

    // A selection in the library is the user's own and stays.
    const TreeItem library = Tree().Core().LibraryRoot();
    ASSERT_NE(library, nullptr);
    // From here on the selection belongs to no song, so bringing the second window forward must
    // leave it alone.
    Store().Select(library);
    Frame().GetMdiArea()->setActiveSubWindow(secondFrame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveDocument() == second; }));
    EXPECT_EQ(Store().Selected(), library);
}

// Opening a song leaves work for later rounds of the event loop. If that work brought the new
// window forward again, it would undo the user's own switch; the test runs those rounds and looks
// who is in front.
TEST_F(ModTreeWindowTest, ASongJustOpenedStaysBehindTheWindowTheUserWentTo)
{
    ASSERT_NE(Open(WriteSong("first.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModDoc *first = ActiveDocument();
    CChildFrame *firstFrame = CChildFrame::GetActiveFrame();
    ASSERT_NE(Open(WriteSong("second.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModDoc *second = ActiveDocument();
    ASSERT_NE(first, second);
    // The user goes back to the first song at once, before the new window's pages have settled.
    Frame().GetMdiArea()->setActiveSubWindow(firstFrame);
    // Twenty rounds let queued events post further ones and have those handled too. There is no
    // condition to wait for, as the expected outcome is that nothing changes.
    for (int i = 0; i < 20; i++)
        QCoreApplication::processEvents();
    EXPECT_EQ(ActiveDocument(), first);
    auto songOf = [&](TreeItem item) {
        while (item != nullptr && Store().Parent(item) != nullptr)
            item = Store().Parent(item);
        return item;
    };
    EXPECT_EQ(songOf(Store().Selected()), Tree().Core().Nodes(*first)->root);

    // A sample loaded into one of its slots from the Samples page keeps it in front, and the tree on it.
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    // Taken from the first song's frame, so a null here means that its window does not show the
    // Samples page.
    auto *pane = dynamic_cast<CCtrlSamples *>(firstFrame->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    // A separate document supplies the sound. Its 4000 frames are the length that the wait below
    // looks for in the first song.
    zik::test::SampleDocument source(MOD_TYPE_IT);
    source.AddSine(1, 4000);
    const auto wav = Folder() / "tone.wav";
    {
        std::ofstream out(wav, std::ios::binary);
        ASSERT_TRUE(source.Song().SaveWAVSample(1, out));
    }
    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(wav).ToWide()};
    User().fileAnswers.push_back(answer);
    QWidget *button = nullptr;
    // widgetForAction returns null for a toolbar without the action, so the loop goes through the
    // pane's toolbars and keeps the first button found.
    for (QToolBar *bar : pane->findChildren<QToolBar *>())
        button = button ? button : bar->widgetForAction(pane->ToolbarAction(CCtrlSamples::idImport));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // The length is read at the pane's current sample on each try, so it does not matter which
    // slot the import chose.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->GetSoundFile().m_Samples[pane->GetCurrentSample()].m_Length == 4000; }));
    // The import may queue work of its own, so the events are run once more before the check that
    // the first song is still in front.
    for (int i = 0; i < 20; i++)
        QCoreApplication::processEvents();
    EXPECT_EQ(ActiveDocument(), first);
    EXPECT_EQ(songOf(Store().Selected()), Tree().Core().Nodes(*first)->root);
    // The import changed the first song. With both marked unmodified, closing them has no changes
    // to ask about.
    first->SetModified(false);
    second->SetModified(false);
}

} // namespace
