// Dragging and renaming module tree items in the real program, with the mouse and keys as the user does: a sample
// dragged from one open song onto a sample of another, a library song released over a document window, a sample
// renamed in place.

#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/Sndfile.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/appsettings/MidiLibrary.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/instrument/ViewInstrument.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/patternpane/OrderList.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/tree/ModTree.h"
#include "zikdesk/tree/ModTreeDrag.h"
#include "zikdesk/tree/ModTreeLabels.h"
#include "zikdesk/views/ChildFrm.h"

#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace
{

// Works on the real main window. A test writes songs into its folder, opens them, opens the tree
// items it needs, works out points from the items' places on screen and sends mouse events there.
// The points are in the coordinates of the viewport where the drag starts, even when they lie over
// another window, because that viewport receives the events for the whole drag.
class TreeDragWindowTest : public zik::test::MainWindowTest
{
protected:
    // The tree with the open documents. The library tree beside it is a separate CModTree, reached
    // through the same tree bar.
    CModTree &Tree() { return *Frame().GetTreeBar()->ModuleTree(); }

    // An IT song with one sample slot; with `name` the sample holds a short ramp under that name.
    std::filesystem::path WriteSongWithSample(const std::string &file, const char *name)
    {
        const auto path = Folder() / file;
        // The song is built with a host of its own, so writing the file opens nothing in the main
        // window.
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc doc(host);
        EXPECT_TRUE(doc.OnNewDocument());
        CSoundFile &song = doc.GetSoundFile();
        // The slot counts even when it holds no sample, so that the tree has an item for it to
        // drop on.
        song.m_NumSamples = 1;
        if (name != nullptr)
        {
            Sample &sample = song.m_Samples[1];
            sample.m_Length = 100;
            EXPECT_GT(sample.AllocateData(), 0u);
            auto *data = static_cast<std::int8_t *>(sample.GetData());
            // Byte i holds the value i, so a test can look at the last byte, 99 at index 99, to
            // see that all the data arrived.
            for (std::uint32_t i = 0; i < sample.m_Length; i++)
                data[i] = static_cast<std::int8_t>(i);
            // The name is copied with its closing zero and has to fit the fixed size of the song's
            // name field.
            std::strcpy(song.m_SampleNames[1].data(), name);
        }
        EXPECT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(path), false));
        return path;
    }

    // A newly opened song becomes the active document, which is how it is found here. A test that
    // opens two songs therefore has the second one active. Null when the song does not open.
    CModDoc *OpenDocument(const std::filesystem::path &path)
    {
        return Open(path) != nullptr ? ActiveDocument() : nullptr;
    }

    // Shows only what the test points at: every document's root open with its samples, the other folders shut.
    void ShowSamplesOnly()
    {
        for (int i = 0; i < Tree().topLevelItemCount(); i++)
            Tree().topLevelItem(i)->setExpanded(false);
    }
    // Takes an index from 0, so index 0 is sample slot 1. The document's root and its samples
    // folder are opened on the way, since an item inside a closed folder has no place on screen.
    // Opening them moves the rows below, so points are worked out after the last call.
    QTreeWidgetItem *SampleItem(CModDoc &doc, int index)
    {
        DocumentNodes *nodes = Tree().Core().Nodes(doc);
        EXPECT_NE(nodes, nullptr);
        auto *root = ModTreeWidgetStore::ItemOf(nodes->root);
        auto *samples = ModTreeWidgetStore::ItemOf(nodes->samples);
        root->setExpanded(true);
        samples->setExpanded(true);
        return samples->child(index);
    }
    // The views have no meta-objects of their own, so they are found by their C++ type.
    template <typename T>
    std::vector<T *> Find()
    {
        std::vector<T *> found;
        // Goes through all widgets below the main window at any depth, hidden ones and those of
        // other documents included. A caller that needs the one on screen has to check for that
        // itself.
        for (QWidget *widget : Frame().findChildren<QWidget *>())
        {
            if (auto *typed = dynamic_cast<T *>(widget))
                found.push_back(typed);
        }
        return found;
    }
    QPoint Centre(QTreeWidgetItem *item)
    {
        // Brings the item into view first, as it may lie outside the visible part. The point is
        // good only until the tree scrolls or its rows change.
        Tree().scrollToItem(item);
        return Tree().visualItemRect(item).center();
    }
    // Files dragged from another program and released over the tree's viewport at the point.
    static void DropFiles(CModTree &tree, const std::vector<std::filesystem::path> &files, QPoint at)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto &file : files)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        // The events carry only a pointer to this object, so it has to live until the last one is
        // delivered. sendEvent returns after the handler has run, which makes a local object
        // enough.
        data.setUrls(urls);
        QWidget *viewport = tree.viewport();
        // Sent in the order of a real drag: enter, move, drop. The viewport gets them, as it is
        // the widget under the pointer in a Qt item view.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
    }
    // A left-button drag on a tree's viewport from one point to another, through the middle.
    void DragWithMouse(QPoint from, QPoint to) { DragWithMouse(Tree(), from, to); }
    // Takes the tree as a parameter so that a drag can start in the library tree as well. Both
    // points are relative to this tree's viewport.
    static void DragWithMouse(CModTree &tree, QPoint from, QPoint to)
    {
        QWidget *viewport = tree.viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        // A short first move with the button down gets the drag going close to the pressed item;
        // the later moves then lead away from it.
        QTest::mouseMove(viewport, from + QPoint(0, 8));
        QTest::mouseMove(viewport, (from + to) / 2);
        // The end may lie outside the viewport, with negative or large coordinates. The event
        // still goes to the viewport where the button was pressed.
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    }
};

TEST_F(TreeDragWindowTest, ASampleDraggedOntoASampleOfAnotherSongIsCopiedThereWithDataAndName)
{
    CModDoc *source = OpenDocument(WriteSongWithSample("source.it", "lead"));
    // This song's slot 1 is empty, so sample data found there later can only come from the drag.
    CModDoc *target = OpenDocument(WriteSongWithSample("target.it", nullptr));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source, target);
    ShowSamplesOnly();
    QTreeWidgetItem *from = SampleItem(*source, 0);
    QTreeWidgetItem *to = SampleItem(*target, 0);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    // Both documents are already opened in the tree at this point. Taking the first point before
    // opening the second would leave it on the wrong row.
    const QPoint start = Centre(from), end = Centre(to);
    // Both points must be visible in the tree, or the release would land on some other window
    // instead of the sample item.
    ASSERT_TRUE(Tree().viewport()->rect().contains(start));
    ASSERT_TRUE(Tree().viewport()->rect().contains(end));

    DragWithMouse(start, end);
    EXPECT_FALSE(Tree().Drag().InProgress());
    const CSoundFile &song = target->GetSoundFile();
    ASSERT_TRUE(song.m_Samples[1].HasData());
    EXPECT_EQ(song.m_Samples[1].m_Length, 100u);
    // The last byte of the 100-byte ramp is 99, so the copy is complete.
    EXPECT_EQ(static_cast<const std::int8_t *>(song.m_Samples[1].GetData())[99], 99);
    EXPECT_EQ(song.GetSampleName(1), "lead");
    EXPECT_TRUE(target->IsModified());
    EXPECT_FALSE(source->IsModified());
    // The tree shows it at once.
    EXPECT_NE(SampleItem(*target, 0)->text(0).indexOf(QStringLiteral("lead")), -1);
}

TEST_F(TreeDragWindowTest, ADragThatLeavesTheTreeForAWindowThatRefusesDropsNothing)
{
    CModDoc *source = OpenDocument(WriteSongWithSample("source.it", "lead"));
    CModDoc *target = OpenDocument(WriteSongWithSample("target.it", nullptr));
    ASSERT_NE(target, nullptr);
    ShowSamplesOnly();
    QTreeWidgetItem *from = SampleItem(*source, 0), *to = SampleItem(*target, 0);
    const QPoint start = Centre(from), onTarget = Centre(to);
    ASSERT_FALSE(Find<CViewPattern>().empty());
    CViewPattern *view = Find<CViewPattern>().back();
    // From the view to the screen and from there to the tree's viewport, the system in which the
    // mouse events are given.
    const QPoint refusing = Tree().viewport()->mapFromGlobal(view->mapToGlobal(view->rect().center()));

    QWidget *viewport = Tree().viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QTest::mouseMove(viewport, start + QPoint(0, 8));
    // The drag first rests on a sample that would take the drop, so that there is a target to lose
    // when the pointer moves on.
    QTest::mouseMove(viewport, onTarget);
    EXPECT_EQ(Tree().Drag().DropItem(), to);
    EXPECT_EQ(Tree().Drag().Cursor(), Qt::DragMoveCursor);
    // The pattern view takes no samples.
    QTest::mouseMove(viewport, refusing);
    EXPECT_EQ(Tree().Drag().Cursor(), Qt::ForbiddenCursor);
    // The earlier target has to be given up. If it were kept, the release over the pattern view
    // would still copy the sample into it.
    EXPECT_EQ(Tree().Drag().DropItem(), nullptr);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, refusing);
    EXPECT_FALSE(Tree().Drag().InProgress());
    EXPECT_FALSE(target->GetSoundFile().m_Samples[1].HasData());
    EXPECT_FALSE(target->IsModified());
}

TEST_F(TreeDragWindowTest, ALibrarySongReleasedOverADocumentWindowOpensAsADocument)
{
    // This song is here for its window, over which the library song will be released.
    CModDoc *open = OpenDocument(WriteSong("open.xm"));
    ASSERT_NE(open, nullptr);
    const auto library = Folder() / "library";
    // The folder has to exist before the song is saved into it under a path that starts with
    // "library/".
    std::filesystem::create_directories(library);
    WriteSongWithSample("library/browsed.it", "lead");
    ASSERT_TRUE(std::filesystem::exists(library / "browsed.it"));
    Tree().SetLibraryFolder(zik::FilePath::FromStdPath(library));
    // Lists the songs of the folder just set; the search below relies on that list.
    Tree().RefreshInstrumentLibrary();
    ShowSamplesOnly();
    QTreeWidgetItem *root = ModTreeWidgetStore::ItemOf(Tree().Core().LibraryRoot());
    // Opened after ShowSamplesOnly, which has just shut all top-level items, the library root
    // among them.
    root->setExpanded(true);
    QTreeWidgetItem *song = nullptr;
    for (int i = 0; i < root->childCount(); i++)
    {
        if (root->child(i)->text(0) == QStringLiteral("browsed.it"))
            song = root->child(i);
    }
    ASSERT_NE(song, nullptr) << "the library lists the song";

    ASSERT_FALSE(Find<CViewPattern>().empty());
    CViewPattern *view = Find<CViewPattern>().front();
    const QPoint over = Tree().viewport()->mapFromGlobal(view->mapToGlobal(view->rect().center()));
    // The release has to happen outside the tree, where the document window and not a tree item is
    // the target.
    ASSERT_FALSE(Tree().viewport()->rect().contains(over));
    const std::size_t before = Find<CViewPattern>().size();
    DragWithMouse(Centre(song), over);
    // Each opened song adds a pattern view. The macro keeps handling events until the count has
    // gone up by one or the time runs out, so the song need not be open when the release returns.
    QTRY_COMPARE(Find<CViewPattern>().size(), before + 1);
    CModDoc *opened = ActiveDocument();
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(opened, open);
    EXPECT_EQ(opened->GetPathName().NamePart().ToWide(), u"browsed.it");
}

TEST_F(TreeDragWindowTest, ASampleRenamedInPlaceTakesTheNewNameAndEscapeKeepsTheOld)
{
    CModDoc *doc = OpenDocument(WriteSongWithSample("named.it", "lead"));
    ASSERT_NE(doc, nullptr);
    ShowSamplesOnly();
    QTreeWidgetItem *item = SampleItem(*doc, 0);
    ASSERT_NE(item, nullptr);
    const QPoint at = Centre(item);
    Tree().setFocus();
    // The item has to be the current one before the click, since it is a click on an already
    // selected item that starts the edit.
    Tree().setCurrentItem(item);

    // A click on the selected item opens its edit box with the name alone.
    QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, at);
    QLineEdit *editor = nullptr;
    // The box appears some time after the click. The search is part of the condition, so each try
    // looks for the box again.
    QTRY_VERIFY((editor = Tree().viewport()->findChild<QLineEdit *>()) != nullptr && editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("lead"));
    // The length limit comes from the song's format, here IT.
    EXPECT_EQ(editor->maxLength(), int(doc->GetSoundFile().GetModSpecifications().sampleNameLength));
    EXPECT_TRUE(Tree().Labels().IsEditing());
    // With the old name selected, the typed text replaces it instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, "bass");
    QTest::keyClick(editor, Qt::Key_Return);
    // The box hands its text over once the key has been delivered.
    QTRY_VERIFY(!Tree().Labels().IsEditing());
    EXPECT_EQ(doc->GetSoundFile().GetSampleName(1), "bass");
    EXPECT_TRUE(doc->IsModified());
    // Waits until the old box is gone. Otherwise the search for the second edit's box could find
    // the first one.
    QTRY_VERIFY(Tree().viewport()->findChild<QLineEdit *>() == nullptr);

    // Escape leaves the name alone.
    ASSERT_TRUE(Tree().EditLabel(CModTree::Handle(SampleItem(*doc, 0))));
    QTRY_VERIFY((editor = Tree().viewport()->findChild<QLineEdit *>()) != nullptr && editor->isVisible());
    QTest::keyClicks(editor, "xyz");
    // The box has been typed into by now, so Escape has a changed text to discard.
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!Tree().Labels().IsEditing());
    EXPECT_EQ(doc->GetSoundFile().GetSampleName(1), "bass");
}

TEST_F(TreeDragWindowTest, APatternDraggedOntoTheOrderListFillsTheOrderUnderThePointer)
{
    CModDoc *doc = OpenDocument(WriteSong("orders.xm"));
    ASSERT_NE(doc, nullptr);
    COrderList *orders = nullptr;
    // An order list can also belong to a page that is not shown, so only a visible one is taken.
    for (COrderList *candidate : Find<COrderList>())
    {
        if (candidate->isVisible())
            orders = candidate;
    }
    ASSERT_NE(orders, nullptr);
    // The drop point is worked out from this width and would lie on the edge with a width of zero.
    ASSERT_GT(orders->ColumnWidth(), 0);
    ShowSamplesOnly();
    DocumentNodes *nodes = Tree().Core().Nodes(*doc);
    ASSERT_NE(nodes, nullptr);
    ModTreeWidgetStore::ItemOf(nodes->root)->setExpanded(true);
    ModTreeWidgetStore::ItemOf(nodes->patterns)->setExpanded(true);
    // The list is indexed by pattern number, so entry 1 is pattern 1.
    QTreeWidgetItem *pattern = ModTreeWidgetStore::ItemOf(nodes->patternItems[1]);
    ASSERT_NE(pattern, nullptr);

    // Over the second order column, which holds pattern 1; the first (pattern 0) takes pattern 1 too.
    const QPoint column(orders->ColumnWidth() / 2, orders->viewport()->height() / 2);
    // Half a column width from the left edge is the middle of the leftmost column, and half the
    // height is well inside the list.
    const QPoint over = Tree().viewport()->mapFromGlobal(orders->viewport()->mapToGlobal(column));
    DragWithMouse(Centre(pattern), over);
    // The target is the list's viewport and not the list itself, and it can still be read after
    // the drag has ended.
    EXPECT_EQ(Tree().Drag().TargetWindow(), orders->viewport());
    EXPECT_FALSE(Tree().Drag().InProgress());
    const Sequence &sequence = doc->GetSoundFile().m_Sequences();
    // The drop wrote pattern 1 into order 0. Order 1 held pattern 1 before, so both now read 1.
    EXPECT_EQ(sequence[0], 1);
    EXPECT_EQ(sequence[1], 1);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(TreeDragWindowTest, AnInstrumentDraggedOntoTheInstrumentViewOfAnotherSongReplacesItsInstrument)
{
    // Writes an IT song with a single named instrument. The two songs differ only in that name, so
    // the name tells which instrument the target ends up with.
    const auto write = [this](const std::string &file, const char *name)
    {
        const auto path = Folder() / file;
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc doc(host);
        EXPECT_TRUE(doc.OnNewDocument());
        CSoundFile &song = doc.GetSoundFile();
        song.m_NumSamples = 1;
        song.m_Instruments[1] = song.CreateInstrumentSlot(1, 1);
        std::strcpy(song.m_Instruments[1]->m_Name, name);
        // Filling the slot does not set the count here, so it is set by hand for the instrument to
        // belong to the song.
        song.m_NumInstruments = 1;
        EXPECT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(path), false));
        return path;
    };
    CModDoc *source = OpenDocument(write("brass.it", "brass"));
    CModDoc *target = OpenDocument(write("strings.it", "strings"));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    // The target was opened last, so the active frame is its window.
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(ShowPage(IDD_CONTROL_INSTRUMENTS));
    // Changing the page puts another view into the frame. The pointer is taken only once the view
    // has the expected type, as one taken earlier would be the previous page's view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<CViewInstrument *>(child->GetEditorView()) != nullptr; }));
    CModScrollView *view = child->GetEditorView();
    // The view talks to its pane once the pane has introduced itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->GetCtrlWnd() != nullptr; }));
    ShowSamplesOnly();
    DocumentNodes *nodes = Tree().Core().Nodes(*source);
    ModTreeWidgetStore::ItemOf(nodes->root)->setExpanded(true);
    ModTreeWidgetStore::ItemOf(nodes->instruments)->setExpanded(true);
    // Child 0 is instrument slot 1, the only one in the source.
    QTreeWidgetItem *instrument = ModTreeWidgetStore::ItemOf(nodes->instruments)->child(0);
    ASSERT_NE(instrument, nullptr);

    const QPoint over = Tree().viewport()->mapFromGlobal(view->mapToGlobal(view->rect().center()));
    DragWithMouse(Centre(instrument), over);
    const CSoundFile &song = target->GetSoundFile();
    ASSERT_NE(song.m_Instruments[1], nullptr);
    // Slot 1 held "strings" before the drop.
    EXPECT_STREQ(song.m_Instruments[1]->m_Name, "brass");
    EXPECT_TRUE(target->IsModified());
    // The drag copies: the source still has its instrument.
    EXPECT_STREQ(source->GetSoundFile().m_Instruments[1]->m_Name, "brass");
}

TEST_F(TreeDragWindowTest, ASampleDraggedOntoTheSampleViewOfAnotherSongReplacesItsCurrentSample)
{
    CModDoc *source = OpenDocument(WriteSongWithSample("source.it", "lead"));
    CModDoc *target = OpenDocument(WriteSongWithSample("target.it", nullptr));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    // As with the instrument page, the view is used only after it has become the sample view and
    // has its pane.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<CViewSample *>(child->GetEditorView()) != nullptr; }));
    CModScrollView *view = child->GetEditorView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->GetCtrlWnd() != nullptr; }));
    ShowSamplesOnly();
    QTreeWidgetItem *sample = SampleItem(*source, 0);
    // The whole view is one target, so its centre will do. The song has one slot, which is the
    // current one and takes the sample.
    const QPoint over = Tree().viewport()->mapFromGlobal(view->mapToGlobal(view->rect().center()));
    DragWithMouse(Centre(sample), over);
    const CSoundFile &song = target->GetSoundFile();
    ASSERT_TRUE(song.m_Samples[1].HasData());
    EXPECT_EQ(song.m_Samples[1].m_Length, 100u);
    EXPECT_EQ(song.GetSampleName(1), "lead");
    EXPECT_TRUE(target->IsModified());
}

TEST_F(TreeDragWindowTest, FilesFromOtherProgramsMapAMidiKeyBrowseTheLibraryOrOpenAsDocuments)
{
    const auto kick = Folder() / "kick.wav";
    std::ofstream(kick) << "RIFF";
    MidiLibrary &library = GetMidiLibrary();
    // Kept because the MIDI library is shared by the whole process and later tests should find it
    // as it was.
    const zik::FilePath saved = library[164];

    // On percussion key 36 of the MIDI library the first file maps the key's entry.
    ShowSamplesOnly();
    ModTreeWidgetStore::ItemOf(Tree().Core().MidiRoot())->setExpanded(true);
    QTreeWidgetItem *key = ModTreeWidgetStore::ItemOf(Tree().Core().MidiItem(128 + 36));
    ASSERT_NE(key, nullptr);
    // The key sits in a group below the MIDI root. Both have to be open for the key to have a
    // place on screen.
    key->parent()->setExpanded(true);
    DropFiles(Tree(), {kick}, Centre(key));
    EXPECT_EQ(library[164], zik::FilePath::FromStdPath(kick));
    EXPECT_NE(key->text(0).indexOf(QStringLiteral("kick.wav")), -1) << "the entry shows its file";
    // Put back straight after the checks, ahead of the ASSERTs further down that could end the
    // test early.
    library[164] = saved;

    // Of several folders dropped on the library tree only the first is shown.
    const auto first = Folder() / "first", second = Folder() / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    CModTree &libraryTree = *Frame().GetTreeBar()->LibraryTree();
    DropFiles(libraryTree, {first, second}, QPoint(4, 4));
    zik::FilePath shown = zik::FilePath::FromStdPath(first);
    // The tree reports its folder with a separator at the end, so the expected path needs one too.
    shown.AddTrailingSeparator();
    // The files were dropped on the library tree but the folder is read from the module tree, as
    // both go by the same one.
    EXPECT_EQ(Tree().LibraryFolder(), shown);

    // A file of another kind lists its folder with the file selected; one that no listing shows says so.
    std::ofstream(second / "snare.wav") << std::string(64, 'x');
    // This file exists, yet the listing leaves it out, which is what leads to the message checked
    // below.
    std::ofstream(second / "notes.txt") << "text";
    DropFiles(libraryTree, {second / "snare.wav"}, QPoint(4, 4));
    shown = zik::FilePath::FromStdPath(second);
    shown.AddTrailingSeparator();
    EXPECT_EQ(Tree().LibraryFolder(), shown);
    ASSERT_NE(libraryTree.currentItem(), nullptr);
    EXPECT_EQ(libraryTree.currentItem()->text(0), QStringLiteral("snare.wav"));
    // Earlier steps may have brought up boxes, so the test counts from here.
    const std::size_t boxes = User().boxes.size();
    DropFiles(libraryTree, {second / "notes.txt"}, QPoint(4, 4));
    ASSERT_EQ(User().boxes.size(), boxes + 1);
    EXPECT_EQ(User().boxes.back().text, u"Unable to browse to \"notes.txt\"");
    EXPECT_EQ(User().boxes.back().caption, u"Instrument Library");

    // A song dropped on the module tree opens.
    const std::size_t before = Find<CViewPattern>().size();
    DropFiles(Tree(), {WriteSong("dropped.xm")}, QPoint(4, 4));
    // Waits for the new pattern view, as the song need not be open when the drop event returns.
    QTRY_COMPARE(Find<CViewPattern>().size(), before + 1);
    ASSERT_NE(ActiveDocument(), nullptr);
    EXPECT_EQ(ActiveDocument()->GetPathName().NamePart().ToWide(), u"dropped.xm");
}

TEST_F(TreeDragWindowTest, ASampleFileDraggedFromTheLibraryTreeOntoAMidiKeyMapsIt)
{
    const auto library = Folder() / "sounds";
    std::filesystem::create_directories(library);
    // The content is not a real WAV file. Mapping stores only the path, so that is enough here.
    std::ofstream(library / "kick.wav") << std::string(64, 'x');
    Tree().SetLibraryFolder(zik::FilePath::FromStdPath(library));
    Tree().RefreshInstrumentLibrary();
    CModTree &libraryTree = *Frame().GetTreeBar()->LibraryTree();
    QTreeWidgetItem *file = nullptr;
    for (int i = 0; i < libraryTree.topLevelItemCount(); i++)
    {
        if (libraryTree.topLevelItem(i)->text(0) == QStringLiteral("kick.wav"))
            file = libraryTree.topLevelItem(i);
    }
    ASSERT_NE(file, nullptr) << "the library tree lists the file";
    ShowSamplesOnly();
    // Opens the MIDI root and then the key's group, since ShowSamplesOnly has shut the top-level
    // items.
    ModTreeWidgetStore::ItemOf(Tree().Core().MidiRoot())->setExpanded(true);
    QTreeWidgetItem *key = ModTreeWidgetStore::ItemOf(Tree().Core().MidiItem(128 + 36));
    key->parent()->setExpanded(true);
    Tree().scrollToItem(key);
    // The key lies in the module tree but the drag starts in the library tree, so the point goes
    // by way of the screen into the library tree's coordinates.
    const QPoint onKey =
        libraryTree.viewport()->mapFromGlobal(Tree().viewport()->mapToGlobal(Tree().visualItemRect(key).center()));
    // Scrolls only the library tree. The point on the key is measured from the viewport and not
    // from its content, so it stays right.
    libraryTree.scrollToItem(file);
    MidiLibrary &midi = GetMidiLibrary();
    const zik::FilePath saved = midi[164];

    DragWithMouse(libraryTree, libraryTree.visualItemRect(file).center(), onKey);
    EXPECT_EQ(midi[164], zik::FilePath::FromStdPath(library / "kick.wav"));
    EXPECT_NE(key->text(0).indexOf(QStringLiteral("kick.wav")), -1);
    midi[164] = saved;
}

// A WAV file of the library dragged onto a song's sample slot loads into that slot, with undo; onto the song's
// "Samples" folder it loads into the next free slot.
TEST_F(TreeDragWindowTest, ALibraryWavDroppedOnASampleSlotOrTheSamplesFolderLoadsThere)
{
    CModDoc *doc = OpenDocument(WriteSongWithSample("target.it", "old"));
    ASSERT_NE(doc, nullptr);
    // A reference to the open document's song, so the checks after each drag see its present
    // state.
    CSoundFile &song = doc->GetSoundFile();
    const auto library = Folder() / "waves";
    std::filesystem::create_directories(library);
    {
        // 8-bit mono PCM, 8000 Hz, 40 frames.
        std::string wav = "RIFF____WAVEfmt ";
        // Appends the low bytes of the value, lowest first, as WAV files store numbers. For
        // example 8000 is 0x1F40 and with four bytes becomes 40 1F 00 00.
        const auto le = [&wav](std::uint32_t value, int bytes)
        {
            for (int i = 0; i < bytes; i++)
                wav += static_cast<char>((value >> (8 * i)) & 0xFF);
        };
        // The fields of the format chunk in order: its size of 16, PCM, one channel, 8000 frames a
        // second, 8000 bytes a second, one byte a frame, 8 bits a sample.
        le(16, 4);
        le(1, 2);
        le(1, 2);
        le(8000, 4);
        le(8000, 4);
        le(1, 2);
        le(8, 2);
        wav += "data";
        le(40, 4);
        // 8-bit WAV data is unsigned with 128 as silence, so this is a ramp that rises from
        // silence by one each frame.
        for (int i = 0; i < 40; i++)
            wav += static_cast<char>(128 + i);
        // The size field leaves out the first eight bytes of the file. Here the header takes 44
        // bytes and the data 40, so 84 - 8 = 76 goes over the four underscores.
        const std::uint32_t riff = static_cast<std::uint32_t>(wav.size() - 8);
        for (int i = 0; i < 4; i++)
            wav[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
        // Binary mode keeps the bytes as they are on platforms that would otherwise change line
        // ends. The stream closes with the statement, before the folder is listed.
        std::ofstream(library / "tone.wav", std::ios::binary) << wav;
    }
    Tree().SetLibraryFolder(zik::FilePath::FromStdPath(library));
    Tree().RefreshInstrumentLibrary();
    CModTree &libraryTree = *Frame().GetTreeBar()->LibraryTree();
    QTreeWidgetItem *file = nullptr;
    for (int i = 0; i < libraryTree.topLevelItemCount(); i++)
    {
        if (libraryTree.topLevelItem(i)->text(0) == QStringLiteral("tone.wav"))
            file = libraryTree.topLevelItem(i);
    }
    ASSERT_NE(file, nullptr) << "the library tree lists the file";
    // Works out both points anew for each drag, because the first load changes the song's items
    // and either tree may have scrolled.
    const auto dragOnto = [&](QTreeWidgetItem *target)
    {
        Tree().scrollToItem(target);
        const QPoint onTarget = libraryTree.viewport()->mapFromGlobal(
            Tree().viewport()->mapToGlobal(Tree().visualItemRect(target).center()));
        libraryTree.scrollToItem(file);
        DragWithMouse(libraryTree, libraryTree.visualItemRect(file).center(), onTarget);
    };

    ShowSamplesOnly();
    dragOnto(SampleItem(*doc, 0));
    // The count is still 1: the file replaced the sample in the slot and did not add a new one.
    ASSERT_EQ(song.GetNumSamples(), 1);
    EXPECT_EQ(song.m_Samples[1].m_Length, 40u);
    EXPECT_NE(song.GetSampleName(1), "old");
    EXPECT_TRUE(doc->IsModified());
    // The load left an undo step on slot 1. Undoing it brings back the old name and the 100-byte
    // ramp in place of the 40 frames.
    ASSERT_TRUE(doc->GetSampleUndo().Undo(1));
    EXPECT_EQ(song.GetSampleName(1), "old");
    EXPECT_EQ(song.m_Samples[1].m_Length, 100u);

    ShowSamplesOnly();
    // Called only to open the document's root and samples folder again; the item it returns is not
    // needed.
    SampleItem(*doc, 0);
    dragOnto(ModTreeWidgetStore::ItemOf(Tree().Core().Nodes(*doc)->samples));
    // Slot 1 is taken by the restored sample, so the next free slot is 2 and the count grows to
    // match.
    ASSERT_EQ(song.GetNumSamples(), 2);
    EXPECT_EQ(song.m_Samples[2].m_Length, 40u);
    EXPECT_EQ(song.GetSampleName(1), "old");
}

} // namespace
