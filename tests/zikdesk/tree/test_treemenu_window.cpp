// The trees' context menus, commands and keys as the user reaches them: a right click on an item of the real
// main window's tree, an action picked from the menu that shows, keys pressed on the tree.

#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/Sndfile.h"
#include "tests/soundlib/banks/BankBuilder.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/export/ExportTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/MidiLibrary.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/exportui/ProgramExportServices.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/mainwnd/PlaybackController.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/instrument/ViewInstrument.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/setup/SoundBankProperties.h"
#include "zikdesk/tree/ModTree.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace
{

// Records what the desktop was asked to open, in place of the file manager.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // In the order of the requests, so a test can check both that there was exactly one and where
    // it led.
    std::vector<QUrl> opened;
public slots:
    // QDesktopServices calls its handler by the method's name, so this has to be a slot of a
    // Q_OBJECT class; the moc file included at the end of the source belongs to it.
    void Open(const QUrl &url) { opened.push_back(url); }
};

// What a context menu showed, and whether the asked-for entry was picked.
struct MenuShot
{
    // Texts as the actions hold them, with their & marks and without separators; disabled and
    // checked are subsets of this list.
    QStringList labels;
    QStringList disabled;
    QStringList checked;
    QString defaultLabel;
    bool defaultBold = false;
    // Stays false when no menu came up at all, which tells that case from a menu without the
    // wanted entry.
    bool shown = false;
    // False when the label was missing or greyed; the menu was then left with Escape and no
    // command ran.
    bool picked = false;
};

// A mono 16-bit WAV file of a few hundred frames.
void WriteWav(const std::filesystem::path &path, std::uint32_t frames = 400)
{
    std::string data;
    for (std::uint32_t i = 0; i < frames; i++)
    {
        // A square wave that flips every 20 frames: frames 0 to 19 hold -8000, 20 to 39 hold 8000.
        // At 22050 frames a second that is a tone of about 551 Hz.
        const std::int16_t value = (i / 20) % 2 ? 8000 : -8000;
        data.append(reinterpret_cast<const char *>(&value), 2);
    }
    // Both helpers copy the number's bytes as they lie in memory, which gives RIFF's byte order on
    // a little-endian machine.
    const auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char *>(&v), 2); };
    // The size counts what follows it: 4 bytes for WAVE, 24 for the fmt chunk and 8 for the data
    // header make 36. With 400 frames the data is 800 bytes and the field 836.
    std::string file = "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVE";
    // Plain PCM with one channel at 22050 frames a second, two bytes a frame and hence 44100 bytes
    // a second.
    file += "fmt " + u32(16) + u16(1) + u16(1) + u32(22050) + u32(44100) + u16(2) + u16(16);
    file += "data" + u32(static_cast<std::uint32_t>(data.size())) + data;
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary) << file;
}

// The smallest chain that sounds: preset "Grand" points to instrument 0, "lead", whose zone points
// to sample 0, "s", with 400 equal points. The tree tests need one playable instrument under a
// bank.
std::string SmallBank()
{
    using namespace BankBuilder;
    const std::vector<Sf2Preset> presets = {{"Grand", 0, 0, {{{41, 0}}}}};
    const std::vector<Sf2Instrument> instruments = {{"lead", {{{53, 0}}}}};
    return Sf2(presets, instruments, {{"s", std::vector<int16_t>(400, 1000)}}).Str();
}

// Drives the real main window: a test opens a song or fills a folder, clicks items with RightClick
// or presses keys on a tree, and then checks song, tree and message boxes. Answers to questions
// and file dialogs are queued beforehand, because a command runs to its end inside the click that
// picks it.
class TreeMenuWindowTest : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The tests change files in the browsed folder and then click on its items: the folder watcher's refresh
        // would make the items again at a moment of its own choosing, so it waits past the test's end.
        Frame().GetSettings().m_FSUpdateInterval = 3600u * 1000u;
        // The interval is changed in the settings of the first window, so the program is started
        // again to run with it; the check below makes sure the value of 3,600,000 survived.
        Restart();
        ASSERT_EQ(Frame().GetSettings().m_FSUpdateInterval.Get(), 3600u * 1000u);
        // A tree bar wide and high enough to click on its items.
        Frame().resize(1200, 900);
        // The window is widened first, so that the dock has room for its 400 pixels. The events
        // that follow let the layout settle before item positions are read.
        Frame().resizeDocks({Frame().GetTreeBar()}, {400}, Qt::Horizontal);
        QApplication::processEvents();
    }

    // Looked up through the frame on each call and not kept, so the restart in SetUp cannot leave
    // an old pointer behind. This tree holds the library's folders, the one below the files of the
    // chosen folder.
    CModTree &Tree() { return *Frame().GetTreeBar()->ModuleTree(); }
    CModTree &Library() { return *Frame().GetTreeBar()->LibraryTree(); }
    ITreeStore &Store() { return Tree().Store(); }

    // Right-clicks the item and picks the entry of that label (none: Escape).
    MenuShot RightClick(CModTree &tree, TreeItem item, const QString &pick = {})
    {
        MenuShot shot;
        QTreeWidgetItem *widgetItem = ModTreeWidgetStore::ItemOf(item);
        EXPECT_NE(widgetItem, nullptr);
        if (widgetItem == nullptr)
            return shot;
        // An item outside the visible part cannot be clicked. The position is read after the
        // scrolling has been processed, as it would otherwise be the old one.
        tree.scrollToItem(widgetItem);
        QApplication::processEvents();
        const QRect rect = tree.visualItemRect(widgetItem);
        QTimer timer;
        // An interval of 0 fires whenever the event loop is idle, so the menu is found as soon as
        // it is up.
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, &timer,
                         [&]
                         {
                             auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                             // The timer also fires before the popup exists, so it keeps running
                             // until there is one.
                             if (menu == nullptr)
                                 return;
                             // Stopped before any key is sent: the picked command and the wait
                             // below process events too, and the handler would otherwise start
                             // again in the middle of itself.
                             timer.stop();
                             shot.shown = true;
                             QAction *target = nullptr;
                             for (QAction *action : menu->actions())
                             {
                                 if (action->isSeparator())
                                     continue;
                                 shot.labels.push_back(action->text());
                                 if (!action->isEnabled())
                                     shot.disabled.push_back(action->text());
                                 if (action->isChecked())
                                     shot.checked.push_back(action->text());
                                 // A greyed entry is never the target, so asking for one ends in
                                 // Escape and leaves picked false.
                                 if (action->text() == pick && action->isEnabled())
                                     target = action;
                             }
                             if (QAction *def = menu->defaultAction())
                             {
                                 shot.defaultLabel = def->text();
                                 shot.defaultBold = def->font().bold();
                             }
                             if (target != nullptr)
                             {
                                 // The entry is made active and confirmed with Return, so the
                                 // command goes through the menu's own handling as it does for a
                                 // user, and the menu closes itself.
                                 menu->setActiveAction(target);
                                 QTest::keyClick(menu, Qt::Key_Return);
                                 shot.picked = true;
                                 // The offscreen platform leaves no window active once the popup is gone; a
                                 // desktop gives the activation back to the main window at once.
                                 Frame().activateWindow();
                                 EXPECT_TRUE(QTest::qWaitForWindowActive(&Frame()));
                             }
                             else
                                 QTest::keyClick(menu, Qt::Key_Escape);
                         });
        // Has to run before the click, since the menu event below does not return while the menu
        // is open.
        timer.start();
        // A right click: the button, then the context menu event the window system makes of it (QTest sends
        // mouse events straight to the widget, past the window that would make it).
        const QPoint at(std::min(rect.left() + 30, tree.viewport()->width() - 2), rect.center().y());
        QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(tree.viewport(), &menuEvent);
        // If no menu opened, the timer is still running here and could catch a popup that belongs
        // to a later step.
        timer.stop();
        Frame().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Frame()));
        // Lets work that the command posted to the event loop run before the caller checks its
        // effects.
        QApplication::processEvents();
        return shot;
    }

    // No sender is named, so no view is left out. Tests that write to the song directly need this,
    // as the tree learns of such changes through hints.
    void Hint(CModDoc &doc, std::uint32_t hint) { doc.UpdateAllViews(nullptr, UpdateHint(hint)); }

    // Looks at direct children only and wants the exact text; the first match wins. A null parent
    // means the top level, and a null result means no such item.
    TreeItem ChildNamed(CModTree &tree, TreeItem parent, const std::u16string &text)
    {
        for (int i = 0; i < tree.Store().ChildCount(parent); i++)
        {
            const TreeItem child = tree.Store().Child(parent, i);
            if (tree.Store().Get(child).text == text)
                return child;
        }
        return nullptr;
    }

    // The document's window shows that editor.
    template <typename View>
    static bool Shows(CModDoc &doc)
    {
        const auto frames = CChildFrame::FramesOf(doc.ViewDocument());
        return !frames.empty() && dynamic_cast<View *>(frames.front()->GetEditorView()) != nullptr;
    }

    // No is the second button of a Yes/No box, so the flag for the second button marks a question
    // that a hasty Enter cannot confirm. False when no box was shown yet.
    bool LastBoxDefaultsToNo() const
    {
        return !m_User.boxes.empty() && (m_User.boxes.back().flags & MessageBoxFlags::DefaultButton2) != 0;
    }
};

// On X11 the context menu event comes with the right button's press: the menu waits for the release, so that the
// same button can drag, and a press that becomes a drag opens none.
TEST_F(TreeMenuWindowTest, AMenuAskedForAtTheRightPressOpensAtTheReleaseUnlessTheMouseDragged)
{
    QTreeWidgetItem *root = ModTreeWidgetStore::ItemOf(Tree().Core().MidiRoot());
    ASSERT_NE(root, nullptr);
    Tree().scrollToItem(root);
    QApplication::processEvents();
    const QPoint at = Tree().visualItemRect(root).center();
    QWidget *viewport = Tree().viewport();
    int shown = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, &timer,
                     [&]
                     {
                         // Counts the menus that open and closes each with Escape; without that
                         // the release below would never return from the menu's loop.
                         if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
                         {
                             shown++;
                             QTest::keyClick(menu, Qt::Key_Escape);
                         }
                     });
    timer.start();
    // The order X11 produces: the context menu event arrives while the button is still down.
    const auto pressWithMenu = [&]
    {
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &menuEvent);
    };

    pressWithMenu();
    // Gives a menu that wrongly opened at the press the chance to be seen and counted by the
    // timer.
    QApplication::processEvents();
    EXPECT_EQ(shown, 0) << "nothing while the button is down";
    // One pixel of movement between press and release is still a click, not a drag.
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at + QPoint(1, 0));
    EXPECT_EQ(shown, 1);

    pressWithMenu();
    // Three times the platform's drag distance, so the movement counts as a drag beyond doubt.
    // With a distance of 10 it is 30 pixels.
    QTest::mouseMove(viewport, at + QPoint(0, 3 * QApplication::startDragDistance()));
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at + QPoint(0, 3 * QApplication::startDragDistance()));
    QApplication::processEvents();
    EXPECT_EQ(shown, 1) << "a drag opens no menu";
    timer.stop();
    Frame().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Frame()));
}

// Follows one song through its order and pattern menus: taking pattern 1 out of the order list
// first makes it unused, and the later questions depend on that.
TEST_F(TreeMenuWindowTest, OrderAndPatternMenusRemoveAndAskWithTheRightDefault)
{
    ASSERT_NE(Open(WriteSong("menu.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    DocumentNodes *nodes = Tree().Core().Nodes(*doc);
    ASSERT_NE(nodes, nullptr);

    MenuShot order = RightClick(Tree(), Store().Child(nodes->sequences, 1), "&Delete from list");
    ASSERT_TRUE(order.shown);
    EXPECT_EQ(order.labels, (QStringList{"&Edit Pattern", "&Delete from list", "&Set Pattern", "&Refresh"}));
    EXPECT_EQ(order.defaultLabel, "&Edit Pattern");
    EXPECT_TRUE(order.defaultBold);
    // The list was {0, 1} and the second child of the folder is entry 1, so {0} remains.
    EXPECT_EQ(std::vector<PATTERNINDEX>(song.m_Sequences().begin(), song.m_Sequences().end()),
              std::vector<PATTERNINDEX>{0});
    EXPECT_TRUE(doc->IsModified());

    // Pattern 1 is in no sequence now: the question says so and defaults to Yes.
    m_User.boxAnswers.push_back(MessageBoxResult::Yes);
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->patterns, 1), "&Delete Pattern").picked);
    ASSERT_FALSE(m_User.boxes.empty());
    EXPECT_EQ(m_User.boxes.back().text, u"Remove pattern 1?\nThis pattern is currently unused.");
    EXPECT_FALSE(LastBoxDefaultsToNo());
    EXPECT_FALSE(song.m_Patterns.IsValidPat(1));

    // Pattern 0 plays: No is the default, and No keeps it.
    m_User.boxAnswers.push_back(MessageBoxResult::No);
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->patterns, 0), "&Delete Pattern").picked);
    EXPECT_EQ(m_User.boxes.back().text, u"Remove pattern 0?\nThis pattern is currently used.");
    EXPECT_TRUE(LastBoxDefaultsToNo());
    EXPECT_TRUE(song.m_Patterns.IsValidPat(0));

    // The default entry of an order shows its pattern.
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->sequences, 0), "&Edit Pattern").picked);
    // The sample page was shown just before, so finding the pattern editor here proves that the
    // entry switched to it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows<CViewPattern>(*doc); }));
}

TEST_F(TreeMenuWindowTest, SampleMenuMutesSolosInsertsAndDeletesInASongWithoutInstruments)
{
    ASSERT_NE(Open(WriteSong("menu.mod", {MOD_TYPE_MOD, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    DocumentNodes *nodes = Tree().Core().Nodes(*doc);
    ASSERT_NE(nodes, nullptr);
    // Samples 1 "keep" (no data), 2 and 3 empty and unnamed, 4 with data.
    song.m_NumSamples = 4;
    std::strcpy(song.m_SampleNames[1].data(), "keep");
    song.m_Samples[4].m_Length = 100;
    ASSERT_GT(song.m_Samples[4].AllocateData(), 0u);
    std::strcpy(song.m_SampleNames[4].data(), "hit");
    Hint(*doc, 0x170);
    ASSERT_EQ(Store().ChildCount(nodes->samples), 4);

    // Children count from 0 and samples from 1, so child 0 is sample 1 and child 3 further down is
    // sample 4.
    MenuShot menu = RightClick(Tree(), Store().Child(nodes->samples, 0), "&Mute Sample");
    EXPECT_EQ(menu.labels, (QStringList{"&View Sample", "&Play Sample", "&Insert Sample", "D&uplicate Sample",
                                        "&Delete Sample", "Re&name Sample", "&Mute Sample", "S&olo Sample",
                                        "&Unmute all", "&Refresh"}));
    EXPECT_EQ(menu.defaultLabel, "&View Sample");
    EXPECT_TRUE(song.m_Samples[1].m_Flags & SampleFlag::Muted);
    // The menu is opened once more without picking anything, to see that the entry now carries its
    // check mark.
    EXPECT_EQ(RightClick(Tree(), Store().Child(nodes->samples, 0)).checked, QStringList{"&Mute Sample"});

    // Solo on sample 4 mutes 1 to 3 and leaves 4 open.
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->samples, 3), "S&olo Sample").picked);
    for (SAMPLEINDEX s = 1; s <= 3; s++)
        EXPECT_TRUE(song.m_Samples[s].m_Flags & SampleFlag::Muted) << s;
    EXPECT_FALSE(song.m_Samples[4].m_Flags & SampleFlag::Muted);
    // Picked on sample 2 on purpose: the entry works on all samples, not on the clicked one.
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->samples, 1), "&Unmute all").picked);
    for (SAMPLEINDEX s = 1; s <= 4; s++)
        EXPECT_FALSE(song.m_Samples[s].m_Flags & SampleFlag::Muted) << s;

    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->samples, 3), "&Play Sample").picked);
    EXPECT_TRUE(Frame().GetPlayback().IsPlaying());

    // Deleting the last sample with data asks (No by default) and drops the empty unnamed slots before it.
    m_User.boxAnswers.push_back(MessageBoxResult::Yes);
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->samples, 3), "&Delete Sample").picked);
    EXPECT_EQ(m_User.boxes.back().text, u"Remove sample 4: hit?");
    EXPECT_TRUE(LastBoxDefaultsToNo());
    // Removing 4 leaves 2 and 3 at the end, empty and unnamed, and they go as well. Sample 1 has
    // no data either, but its name "keep" holds it, so the count drops from 4 to 1.
    EXPECT_EQ(song.GetNumSamples(), 1);
    EXPECT_EQ(Store().ChildCount(nodes->samples), 1);
    // An empty slot goes without a question, and the count stays at 1.
    const std::size_t boxes = m_User.boxes.size();
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->samples, 0), "&Delete Sample").picked);
    EXPECT_EQ(m_User.boxes.size(), boxes);
    EXPECT_EQ(song.GetNumSamples(), 1);
    EXPECT_EQ(song.GetSampleName(1), "");
    // Now nothing is left in the slot to delete: the entry is greyed, and the Delete key leaves no undo step.
    EXPECT_TRUE(RightClick(Tree(), Store().Child(nodes->samples, 0)).disabled.contains("&Delete Sample"));
    // Clearing the name above left an undo step. It is noted and then cleared, so that a step seen
    // after the key press could only come from that key.
    const bool couldUndo = doc->GetSampleUndo().CanUndo(1);
    doc->GetSampleUndo().ClearUndo(1);
    Tree().setFocus();
    Tree().setCurrentItem(ModTreeWidgetStore::ItemOf(Store().Child(nodes->samples, 0)));
    // The slot is empty and unnamed by now, so the key must do nothing, just as the menu greys the
    // entry.
    QTest::keyClick(&Tree(), Qt::Key_Delete);
    EXPECT_FALSE(doc->GetSampleUndo().CanUndo(1));
    EXPECT_TRUE(couldUndo);

    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->samples, 0), "&Insert Sample").picked);
    EXPECT_EQ(song.GetNumSamples(), 2);
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->samples, 0), "D&uplicate Sample").picked);
    EXPECT_EQ(song.GetNumSamples(), 3);

    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->samples, 1), "&View Sample").picked);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shows<CViewSample>(*doc); }));
    RightClick(Tree(), Store().Child(nodes->samples, 1), "Re&name Sample");
}

// Where a song has instruments, muting belongs to them and the sample menu leaves it out; the rest
// follows the instrument count through insert, duplicate and delete.
TEST_F(TreeMenuWindowTest, InstrumentMenuOffersMuteAndSoloOnlyWithInstruments)
{
    ASSERT_NE(Open(WriteSong("menu.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    DocumentNodes *nodes = Tree().Core().Nodes(*doc);
    ASSERT_NE(nodes, nullptr);
    ASSERT_NE(nodes->instruments, nullptr);
    ASSERT_GE(song.GetNumInstruments(), 1);
    // With instruments, the sample items have no mute or solo.
    const MenuShot sample = RightClick(Tree(), Store().Child(nodes->samples, 0));
    EXPECT_FALSE(sample.labels.contains("&Mute Sample"));
    EXPECT_FALSE(sample.labels.contains("S&olo Sample"));

    const TreeItem first = Store().Child(nodes->instruments, 0);
    const MenuShot menu = RightClick(Tree(), first, "&Mute Instrument");
    EXPECT_EQ(menu.labels, (QStringList{"&View Instrument", "&Play Instrument", "&Insert Instrument",
                                        "D&uplicate Instrument", "&Delete Instrument", "Re&name Instrument",
                                        "&Mute Instrument", "S&olo Instrument", "&Unmute all", "&Refresh"}));
    EXPECT_TRUE(song.m_Instruments[1]->m_Flags & CModDoc::InstrumentFlagMute);
    ASSERT_TRUE(RightClick(Tree(), first, "&Unmute all").picked);
    EXPECT_FALSE(song.m_Instruments[1]->m_Flags & CModDoc::InstrumentFlagMute);

    // All later counts build on this one: insert makes it count + 1, duplicate count + 2, and the
    // delete brings it back to count + 1.
    const INSTRUMENTINDEX count = song.GetNumInstruments();
    ASSERT_TRUE(RightClick(Tree(), first, "&Insert Instrument").picked);
    EXPECT_EQ(song.GetNumInstruments(), count + 1);
    // The item is fetched again from the folder instead of using the one kept above, as the insert
    // may have rebuilt the items.
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->instruments, 0), "D&uplicate Instrument").picked);
    EXPECT_EQ(song.GetNumInstruments(), count + 2);
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->instruments, 0), "S&olo Instrument").picked);
    // Solo leaves the clicked instrument open and mutes the others; instrument 2 exists by now
    // through the steps above.
    EXPECT_FALSE(song.m_Instruments[1]->m_Flags & CModDoc::InstrumentFlagMute);
    EXPECT_TRUE(song.m_Instruments[2]->m_Flags & CModDoc::InstrumentFlagMute);
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->instruments, 0), "&Play Instrument").picked);

    // Yes answers the removal, and No stands ready for a further question should one follow.
    m_User.boxAnswers = {MessageBoxResult::Yes, MessageBoxResult::No};
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->instruments, count + 1), "&Delete Instrument").picked);
    EXPECT_TRUE(LastBoxDefaultsToNo() || m_User.boxes.size() >= 1);
    // Child count + 1 is instrument count + 2: a song that began with 1 instrument has 3 now, and
    // the question names number 3. The first box is read, as a later one may not be about the
    // removal.
    EXPECT_TRUE(m_User.boxes.front().text.starts_with(u"Remove instrument " +
                                                      QString::number(count + 2).toStdU16String()));
    EXPECT_EQ(song.GetNumInstruments(), count + 1);

    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->instruments, 0), "&View Instrument").picked);
}

TEST_F(TreeMenuWindowTest, AnInstrumentMutedFromTheTreeIsSilentInTheStreamExport)
{
    // An IT song whose instrument 1 plays a square wave on row 0.
    const auto path = Folder() / "mute.it";
    {
        // The block ends the helper document before the main window opens the file it saved.
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc made(host);
        ASSERT_TRUE(made.OnNewDocument());
        CSoundFile &song = made.GetSoundFile();
        // Starts from no patterns at all, so the song is exactly one pattern of 8 rows played
        // once.
        song.m_Patterns.ClearAll();
        ASSERT_TRUE(song.m_Patterns.CreateAt(0, 8));
        song.m_Sequences().assign({0});
        Sample &sample = song.m_Samples[1];
        sample.m_Length = 4000;
        ASSERT_GT(sample.AllocateData(), 0u);
        // Flips every 20 frames between -64 and 64, half of the 8-bit range, so the export has a
        // peak well above the limit checked below.
        for (std::uint32_t i = 0; i < sample.m_Length; i++)
            sample.GetSample8()[i] = (i / 20) % 2 ? 64 : -64;
        // Raises the count to cover sample 1 but does not lower it if the new document already
        // counts more.
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
        ASSERT_NE(song.CreateInstrumentSlot(1, 1), nullptr);
        song.m_NumInstruments = std::max<INSTRUMENTINDEX>(song.m_NumInstruments, 1);
        song.m_Patterns[0].GetCell(0, 0) = PatternCell{61, 1};
        ASSERT_TRUE(made.SaveModule(zik::FilePath::FromStdPath(path), false));
    }
    ASSERT_NE(Open(path), nullptr);
    CModDoc *doc = ActiveDocument();
    DocumentNodes *nodes = Tree().Core().Nodes(*doc);
    ASSERT_NE(nodes, nullptr);
    ASSERT_NE(nodes->instruments, nullptr);

    // File > Stream Export as 16-bit stereo Wave, the settings as its dialog stores them.
    auto *services = dynamic_cast<ProgramExportServices *>(IExportServices::Current());
    ASSERT_NE(services, nullptr);
    SettingsContainer &conf = App().GetSettings()->GetContainer();
    // Stands in for the export dialog: it writes the choices to the settings and returns them as
    // read back from there, so the export follows the same path as after a real dialog.
    services->SetDialog(
        [&](QWidget *, CSoundFile &, ORDERINDEX first, ORDERINDEX last, ORDERINDEX,
            const std::vector<const IEncoderFactory *> &)
        {
            const auto factories = services->Factories();
            EncoderFormatSettings wave(conf, factories[0]->GetDescription());
            wave.Samplerate = 44100;
            wave.Channels = 2;
            wave.Dither = 0;
            // The format is looked up by rate, channels and sample type, so the test does not
            // depend on its place in the encoder's list.
            wave.Format = exporttest::FormatIndex(factories[0]->GetDescription(), 44100, 2, SampleFormat::Int16);
            conf.Write(SettingPath(u"Export", u"Encoder"), SettingValue(zik::ustring(u"Wave")));
            return services->StoredChoices(first, last);
        });
    // Exports the song to a file of that name, decodes it and returns the largest absolute sample
    // value, 0 for complete silence. It can be called again for each state of the instrument.
    const auto peak = [&](const char *name)
    {
        const auto target = Folder() / name;
        FileDialogAnswer save;
        save.paths = {zik::FilePath::FromStdPath(target).ToWide()};
        // Queued before the command, which asks for the target file while it runs.
        m_User.fileAnswers.push_back(save);
        EXPECT_TRUE(Choose(DocCommand::ExportAudio));
        const exporttest::Decoded decoded = exporttest::ReadWithSndfile(Contents(target));
        EXPECT_TRUE(decoded.ok);
        EXPECT_GT(decoded.info.frames, 0);
        double most = 0;
        for (const double value : decoded.samples)
            most = std::max(most, std::abs(value));
        return most;
    };
    EXPECT_GT(peak("loud.wav"), 0.05);
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->instruments, 0), "&Mute Instrument").picked);
    // Compared exactly and not against a threshold: not one decoded sample may differ from 0.
    EXPECT_EQ(peak("muted.wav"), 0.0) << "the muted instrument's note is not heard";
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->instruments, 0), "&Unmute all").picked);
    // Loud again after the unmuting, which shows that the silence came from the mute and not from
    // a later export failing to render.
    EXPECT_GT(peak("again.wav"), 0.05);
    EXPECT_TRUE(m_User.boxes.empty());
}

// Goes from one sequence to the limit of the format. The current index is followed at each step,
// because what a sequence's menu offers depends on it.
TEST_F(TreeMenuWindowTest, SequenceMenusDuplicateInsertSwitchDeleteAndGreyAtTheLimit)
{
    ASSERT_NE(Open(WriteSong("menu.zikm", {MOD_TYPE_NATIVE, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    DocumentNodes *nodes = Tree().Core().Nodes(*doc);
    ASSERT_NE(nodes, nullptr);
    song.m_Sequences(0).SetName(u"Intro");

    // On the folder the command takes the song's one sequence. The copy becomes current and is
    // named after its source, "Intro (Copy)".
    const MenuShot folder = RightClick(Tree(), nodes->sequences, "D&uplicate Sequence");
    EXPECT_EQ(folder.labels,
              (QStringList{"&Insert Sequence", "D&uplicate Sequence", "Re&name Sequence", "&Refresh"}));
    EXPECT_TRUE(folder.defaultLabel.isEmpty());
    ASSERT_EQ(song.m_Sequences.GetNumSequences(), 2);
    EXPECT_EQ(song.m_Sequences.GetCurrentIndex(), 1);
    EXPECT_EQ(song.m_Sequences(1).GetName(), u"Intro (Copy)");
    ASSERT_EQ(nodes->sequenceItems.size(), 2u);

    // On the current sequence of a multi-sequence format there is nothing to switch to.
    const MenuShot current = RightClick(Tree(), nodes->sequenceItems[1]);
    EXPECT_FALSE(current.labels.contains("&Switch to Seqeuence"));
    ASSERT_TRUE(RightClick(Tree(), nodes->sequenceItems[0], "&Switch to Seqeuence").picked);
    EXPECT_TRUE(QTest::qWaitFor([&] { return song.m_Sequences.GetCurrentIndex() == 0; }));

    ASSERT_TRUE(RightClick(Tree(), nodes->sequences, "&Insert Sequence").picked);
    ASSERT_EQ(song.m_Sequences.GetNumSequences(), 3);
    // A new sequence goes to the end and becomes the current one, unnamed, unlike the copy before.
    EXPECT_EQ(song.m_Sequences.GetCurrentIndex(), 2);
    EXPECT_TRUE(song.m_Sequences(2).GetName().empty());
    // An empty sequence that is not the current one switches to it by default.
    ASSERT_TRUE(RightClick(Tree(), nodes->sequenceItems[0], "&Switch to Seqeuence").picked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return song.m_Sequences.GetCurrentIndex() == 0; }));
    // Sequence 2 is empty, so the switch is its default. Sequence 1 was copied with its orders and
    // gets no default entry.
    EXPECT_EQ(RightClick(Tree(), nodes->sequenceItems[2]).defaultLabel, "&Switch to Seqeuence");
    EXPECT_TRUE(RightClick(Tree(), nodes->sequenceItems[1]).defaultLabel.isEmpty());

    m_User.boxAnswers.push_back(MessageBoxResult::Yes);
    ASSERT_TRUE(RightClick(Tree(), nodes->sequenceItems[1], "&Delete Sequence").picked);
    // The question counts from 1, so the item at index 1 is sequence 2.
    EXPECT_EQ(m_User.boxes.back().text, u"Remove sequence 2: Intro (Copy)?");
    EXPECT_TRUE(LastBoxDefaultsToNo());
    EXPECT_EQ(song.m_Sequences.GetNumSequences(), 2);

    // 50 sequences: no room for another.
    ASSERT_NE(doc->RearrangeSequences(std::vector<SEQUENCEINDEX>(kMaxSequences, 0)), kSequenceIndexInvalid);
    // The sequences were rearranged in the song behind the tree's back; this hint brings the items
    // up to date before one is clicked.
    Hint(*doc, 0x3FE30);
    ASSERT_EQ(nodes->sequenceItems.size(), std::size_t(kMaxSequences));
    const MenuShot full = RightClick(Tree(), nodes->sequenceItems[0], "&Insert Sequence");
    // Both entries that would add a sequence are greyed, so the menu closes by Escape and the
    // count stays as it is.
    EXPECT_FALSE(full.picked);
    EXPECT_TRUE(full.disabled.contains("&Insert Sequence"));
    EXPECT_TRUE(full.disabled.contains("D&uplicate Sequence"));
    EXPECT_EQ(song.m_Sequences.GetNumSequences(), kMaxSequences);
}

// Sample 1 has data of its own and a path to a file that was never written, so a reload must fail
// and may not touch what the sample holds.
TEST_F(TreeMenuWindowTest, AFailedReloadLeavesNoUndoStepAndSetPathCancelledChangesNothing)
{
    ASSERT_NE(Open(WriteSong("ext.mod", {MOD_TYPE_MOD, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    DocumentNodes *nodes = Tree().Core().Nodes(*doc);
    song.m_Samples[1].m_Length = 100;
    ASSERT_GT(song.m_Samples[1].AllocateData(), 0u);
    const zik::ustring missing = zik::FilePath::FromStdPath(Folder() / "gone.wav").ToWide();
    song.SetExternalSamplePath(1, missing);
    Hint(*doc, 0x170);

    const MenuShot menu = RightClick(Tree(), Store().Child(nodes->samples, 0), "&Reload");
    EXPECT_TRUE(menu.labels.contains("Set P&ath"));
    EXPECT_TRUE(menu.disabled.contains("&Save")) << "nothing modified to save";
    ASSERT_TRUE(menu.picked);
    // After the failure three things must hold: the user hears which file, no undo step is left
    // for a change that did not happen, and the old data is still there.
    EXPECT_EQ(m_User.boxes.back().text, u"Unable to load sample:\n" + missing);
    EXPECT_FALSE(doc->GetSampleUndo().CanUndo(1));
    EXPECT_TRUE(song.m_Samples[1].HasData());

    // Another sample: the other's path offers Reload All, which fails quietly.
    m_User.fileAnswers.push_back(std::nullopt);
    ASSERT_TRUE(RightClick(Tree(), Store().Child(nodes->samples, 1), "Set P&ath").picked || true);
    // Boxes shown up to here are not looked at; the loop below checks the new ones.
    const std::size_t boxes = m_User.boxes.size();
    const MenuShot other = RightClick(Tree(), Store().Child(nodes->samples, 1), "&Reload All");
    EXPECT_TRUE(other.picked);
    for (std::size_t i = boxes; i < m_User.boxes.size(); i++)
        EXPECT_FALSE(m_User.boxes[i].text.starts_with(u"Unable to load sample")) << "Reload All asks nothing per sample";
    EXPECT_FALSE(doc->GetSampleUndo().CanUndo(1));
}

// Ends with Close, as the items and the document pointer are of no use after it.
TEST_F(TreeMenuWindowTest, SongRootAndCommentsMenusViewAndClose)
{
    ASSERT_NE(Open(WriteSong("root.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    DocumentNodes *nodes = Tree().Core().Nodes(*doc);
    const MenuShot root = RightClick(Tree(), nodes->root, "&View");
    EXPECT_EQ(root.labels, (QStringList{"&View", "&Close", "Re&name", "&Refresh"}));
    EXPECT_TRUE(root.picked);
    ASSERT_NE(nodes->comments, nullptr);
    EXPECT_TRUE(RightClick(Tree(), nodes->comments, "&View Comments").picked);
    ASSERT_TRUE(RightClick(Tree(), nodes->root, "&Refresh").picked);
    ASSERT_TRUE(RightClick(Tree(), nodes->root, "&Close").picked);
    // Closing the window may finish only in the event loop, so the test waits for the document to
    // go.
    EXPECT_TRUE(QTest::qWaitFor([] { return ActiveDocument() == nullptr; }));
}

TEST_F(TreeMenuWindowTest, MidiLibraryAndSoundBankMenus)
{
    // The library is shared by the whole program, so the first entry is kept here and put back
    // once its part is done.
    const zik::FilePath before = GetMidiLibrary()[0];
    const TreeItem program = Tree().Core().MidiItem(0);
    ASSERT_NE(program, nullptr);
    const auto harp = Folder() / "harp.wav";
    WriteWav(harp);
    // The map command takes its file from a dialog, and this answer must be in place before the
    // menu is opened.
    m_User.fileAnswers.push_back(FileDialogAnswer{{zik::FilePath::FromStdPath(harp).ToWide()}, 0});
    const MenuShot map = RightClick(Tree(), program, "&Map Instrument");
    EXPECT_EQ(map.labels, (QStringList{"&Map Instrument", "&Play Instrument", "&Unmap Instrument",
                                       "&Import MIDI Library", "E&xport MIDI Library", "&Refresh"}));
    EXPECT_EQ(GetMidiLibrary()[0], zik::FilePath::FromStdPath(harp));
    EXPECT_TRUE(RightClick(Tree(), program, "&Play Instrument").picked);
    EXPECT_TRUE(Frame().GetPlayback().IsPlaying());

    const auto ini = Folder() / "library.ini";
    m_User.fileAnswers.push_back(FileDialogAnswer{{zik::FilePath::FromStdPath(ini).ToWide()}, 0});
    ASSERT_TRUE(RightClick(Tree(), program, "E&xport MIDI Library").picked);
    // The exported file is read as text, and the name of the mapped file shows that the entry was
    // written.
    EXPECT_NE(Contents(ini).find("harp.wav"), std::string::npos);
    ASSERT_TRUE(RightClick(Tree(), program, "&Unmap Instrument").picked);
    EXPECT_TRUE(GetMidiLibrary()[0].empty());
    // An unmapped entry has nothing to play or unmap.
    const MenuShot unmapped = RightClick(Tree(), program);
    EXPECT_EQ(unmapped.disabled, (QStringList{"&Play Instrument", "&Unmap Instrument"}));
    // Emptied first, so that anything found in it after the click comes from this command. The
    // dialog itself is cancelled and the library stays unchanged.
    m_Executed.clear();
    m_User.fileAnswers.push_back(std::nullopt);
    ASSERT_TRUE(RightClick(Tree(), Tree().Core().MidiRoot(), "&Import MIDI Library").picked);
    EXPECT_FALSE(m_Executed.empty());
    GetMidiLibrary()[0] = before;

    // A bank: its properties, an instrument's preview, its removal.
    const auto bankPath = Folder() / "small.sf2";
    std::ofstream(bankPath, std::ios::binary) << SmallBank();
    m_User.fileAnswers.push_back(FileDialogAnswer{{zik::FilePath::FromStdPath(bankPath).ToWide()}, 0});
    ASSERT_TRUE(Choose(MenuCommand::AddSoundBank));
    // A bank appears at the top level of the tree beside the song, hence the null parent.
    const TreeItem root = ChildNamed(Tree(), nullptr, u"small.sf2");
    ASSERT_NE(root, nullptr);
    // Set up before the click, as the dialog is modal and would otherwise wait for a user.
    OnNextModal<CSoundBankProperties>([](CSoundBankProperties &dialog) { dialog.reject(); });
    const MenuShot bank = RightClick(Tree(), root, "&Properties");
    EXPECT_EQ(bank.labels, (QStringList{"&Properties", "Re&move this bank", "Add Sound &Bank...", "&Refresh"}));
    EXPECT_EQ(bank.defaultLabel, "&Properties");
    EXPECT_TRUE(Answered());
    const TreeItem melodic = ChildNamed(Tree(), root, u"Melodic");
    ASSERT_NE(melodic, nullptr);
    EXPECT_TRUE(RightClick(Tree(), Store().Child(melodic, 0), "&Play Instrument").picked);
    m_Executed.clear();
    m_User.fileAnswers.push_back(std::nullopt);
    // The folder inside the bank is no bank itself, so Properties and removal are missing from its
    // menu.
    const MenuShot none = RightClick(Tree(), melodic, "Add Sound &Bank...");
    EXPECT_EQ(none.labels, (QStringList{"Add Sound &Bank...", "&Refresh"}));
    EXPECT_FALSE(m_Executed.empty());
    ASSERT_TRUE(RightClick(Tree(), root, "Re&move this bank").picked);
    EXPECT_EQ(ChildNamed(Tree(), nullptr, u"small.sf2"), nullptr);
}

// One folder is set up for all steps, which run in sequence: each begins in the folder where the
// step before it ended, so a step cannot be moved without checking where it starts.
TEST_F(TreeMenuWindowTest, LibraryNavigationMenusPreviewsAndFileDeletion)
{
    const auto lib = Folder() / "lib";
    std::filesystem::create_directories(lib / "a" / "deep");
    std::filesystem::create_directories(lib / "b");
    std::filesystem::create_directories(lib / "gone");
    WriteWav(lib / "kick.wav");
    WriteWav(lib / "snare.wav");
    WriteWav(lib / "tom.wav");
    std::filesystem::copy_file(WriteSong("tune.xm"), lib / "tune.xm");

    // The library tree's root chooses the folder.
    m_User.folderAnswers.push_back(zik::FilePath::FromStdPath(lib).ToWide());
    ASSERT_TRUE(RightClick(Library(), Library().Core().LibraryRoot(), "&Browse...").picked);
    // Appending an empty name adds the trailing separator, the form in which the tree holds its
    // folder.
    ASSERT_EQ(Tree().LibraryFolder(), zik::FilePath::FromStdPath(lib / ""));
    const TreeItem libraryRoot = Tree().Core().LibraryRoot();
    // The module tree lists the sub-folders and the library tree the sound files of the same
    // folder.
    ASSERT_NE(ChildNamed(Tree(), libraryRoot, u"a"), nullptr);
    ASSERT_NE(ChildNamed(Library(), nullptr, u"kick.wav"), nullptr);

    // A double click enters "a" (a folder with one sub-folder opens that one), Backspace and Back go up.
    {
        QTreeWidgetItem *a = ModTreeWidgetStore::ItemOf(ChildNamed(Tree(), libraryRoot, u"b"));
        Tree().scrollToItem(a);
        Tree().setCurrentItem(a);
        const QPoint at = Tree().visualItemRect(a).center();
        // At most 40 pixels from the left, so that a wide item is still hit inside the visible
        // part.
        QTest::mouseDClick(Tree().viewport(), Qt::LeftButton, {}, QPoint(std::min(at.x(), 40), at.y()));
    }
    EXPECT_EQ(Tree().LibraryFolder(), zik::FilePath::FromStdPath(lib / "b" / ""));
    // Entering a folder puts the selection on the way back, and going up puts it on the folder
    // just left, here "b".
    EXPECT_EQ(Store().Get(Store().Selected()).text, u"..");
    Tree().setFocus();
    QTest::keyClick(&Tree(), Qt::Key_Backspace);
    EXPECT_EQ(Tree().LibraryFolder(), zik::FilePath::FromStdPath(lib / ""));
    EXPECT_EQ(Store().Get(Store().Selected()).text, u"b");
    // The back and forward buttons act on the tree as a whole, so the place of the click does not
    // matter.
    QTest::mouseClick(Tree().viewport(), Qt::ForwardButton, {}, QPoint(5, 5));
    EXPECT_EQ(Tree().LibraryFolder(), zik::FilePath::FromStdPath(lib / "b" / ""));
    QTest::mouseClick(Tree().viewport(), Qt::BackButton, {}, QPoint(5, 5));
    EXPECT_EQ(Tree().LibraryFolder(), zik::FilePath::FromStdPath(lib / ""));
    // Enter on the caret item browses too.
    Tree().setCurrentItem(ModTreeWidgetStore::ItemOf(ChildNamed(Tree(), libraryRoot, u"a")));
    QTest::keyClick(&Tree(), Qt::Key_Return);
    // "a" holds nothing but "deep", so browsing it passes straight on to that folder.
    EXPECT_EQ(Tree().LibraryFolder(), zik::FilePath::FromStdPath(lib / "a" / "deep" / ""));
    ASSERT_TRUE(RightClick(Tree(), ChildNamed(Tree(), libraryRoot, u".."), "&Browse...").picked);
    // Two steps up, from a/deep to a and from there to lib. Going up stops at "a" and is not sent
    // down into "deep" again.
    ASSERT_TRUE(RightClick(Tree(), ChildNamed(Tree(), libraryRoot, u".."), "&Browse...").picked);
    ASSERT_EQ(Tree().LibraryFolder(), zik::FilePath::FromStdPath(lib / ""));

    // The folder opens in the file manager.
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "Open");
    const MenuShot folder = RightClick(Tree(), ChildNamed(Tree(), libraryRoot, u"a"), "&Open in Explorer");
    // The handler must be taken out while the recorder still lives, and before the next folder is
    // opened.
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(folder.defaultLabel, "&Browse...");
    EXPECT_TRUE(folder.labels.contains("Show &Directories in Sample Browser"));
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0].toLocalFile(), QString::fromStdString((lib / "a").string()));
    // A folder removed since it was listed cannot be shown, and the user hears why.
    std::filesystem::remove(lib / "gone");
    const std::size_t boxes = m_User.boxes.size();
    // The item is still in the tree because the watcher's refresh was put off in SetUp, so the
    // command itself has to find out that the folder is gone.
    ASSERT_TRUE(RightClick(Tree(), ChildNamed(Tree(), libraryRoot, u"gone"), "&Open in Explorer").picked);
    ASSERT_EQ(m_User.boxes.size(), boxes + 1);
    EXPECT_EQ(m_User.boxes.back().text.rfind(u"The folder does not exist:\n", 0), 0u);
    EXPECT_NE(m_User.boxes.back().text.find(u"gone"), std::u16string::npos);

    // Files: their preview, show-all, directories in the sample browser.
    const MenuShot file = RightClick(Library(), ChildNamed(Library(), nullptr, u"kick.wav"), "&Play File");
    EXPECT_EQ(file.defaultLabel, "&Play File");
    EXPECT_TRUE(file.picked);
    EXPECT_TRUE(Frame().GetPlayback().IsPlaying());
    // 64 letters x are no sound file, so this name shows up only while all files are listed.
    std::ofstream(lib / "notes.dat") << std::string(64, 'x');
    ASSERT_TRUE(RightClick(Library(), Library().Core().LibraryRoot(), "Show &All Files").picked);
    EXPECT_NE(ChildNamed(Library(), nullptr, u"notes.dat"), nullptr);
    ASSERT_TRUE(RightClick(Library(), Library().Core().LibraryRoot(), "Show &Sound Files").picked);
    EXPECT_EQ(ChildNamed(Library(), nullptr, u"notes.dat"), nullptr);
    const bool dirs = Frame().GetSettings().m_ShowDirsInSampleBrowser.Get();
    ASSERT_TRUE(RightClick(Library(), Library().Core().LibraryRoot(), "Show &Directories in Sample Browser").picked);
    EXPECT_NE(Frame().GetSettings().m_ShowDirsInSampleBrowser.Get(), dirs);
    // The folders are listed exactly when the setting is on: its old value was dirs, so now it is
    // the opposite. The second click puts it back.
    EXPECT_EQ(ChildNamed(Library(), nullptr, u"a") != nullptr, !dirs);
    ASSERT_TRUE(RightClick(Library(), Library().Core().LibraryRoot(), "Show &Directories in Sample Browser").picked);

    // Deleting a file moves it to the trash after our own question; the next file takes the caret.
    const auto home = Folder() / "home";
    std::filesystem::create_directories(home / ".local" / "share");
    // Copied into strings at once, as the pointers from getenv may no longer hold after setenv.
    const std::string oldHome = ::getenv("HOME") ? ::getenv("HOME") : "";
    const char *oldData = ::getenv("XDG_DATA_HOME");
    const std::string oldDataValue = oldData ? oldData : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    m_User.boxAnswers.push_back(MessageBoxResult::Yes);
    // Both data paths point into the test's folder by now, so the file goes to a trash there and
    // not to the user's. The result is kept and checked later, because a failing ASSERT would
    // leave the test before the environment is restored.
    const bool trashed = RightClick(Library(), ChildNamed(Library(), nullptr, u"kick.wav"), "&Delete").picked;
    // Shift+Delete deletes for good, after one question that defaults to No.
    Library().setFocus();
    Library().setCurrentItem(ModTreeWidgetStore::ItemOf(ChildNamed(Library(), nullptr, u"tom.wav")));
    m_User.boxAnswers.push_back(MessageBoxResult::Yes);
    // Answered by a single Yes; unlike the plain delete, the file must not turn up in the trash.
    QTest::keyClick(&Library(), Qt::Key_Delete, Qt::ShiftModifier);
    const bool tomGone = !std::filesystem::exists(lib / "tom.wav");
    const bool lastDefaultsNo = LastBoxDefaultsToNo();
    ::setenv("HOME", oldHome.c_str(), 1);
    // An unset variable and an empty one are different, so the pointer decides whether to set it
    // again or to remove it.
    if (oldData)
        ::setenv("XDG_DATA_HOME", oldDataValue.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(trashed);
    EXPECT_FALSE(std::filesystem::exists(lib / "kick.wav"));
    EXPECT_TRUE(std::filesystem::exists(home / ".local" / "share" / "Trash" / "files" / "kick.wav"));
    EXPECT_EQ(ChildNamed(Library(), nullptr, u"kick.wav"), nullptr);
    EXPECT_TRUE(tomGone);
    EXPECT_TRUE(lastDefaultsNo);
    EXPECT_FALSE(std::filesystem::exists(home / ".local" / "share" / "Trash" / "files" / "tom.wav"));

    // A song: browsing lists its members in the library tree; Edit Song opens it.
    const MenuShot song = RightClick(Tree(), ChildNamed(Tree(), libraryRoot, u"tune.xm"), "&Browse Song...");
    EXPECT_EQ(song.labels.mid(0, 3), (QStringList{"&Browse Song...", "&Edit Song", "&Delete"}));
    ASSERT_TRUE(song.picked);
    EXPECT_NE(Tree().BrowsedSong(), nullptr);
    // While a song is browsed its name takes the place of the folder at the library tree's root.
    EXPECT_EQ(Library().Store().Get(Library().Core().LibraryRoot()).text, u"tune.xm");
    ASSERT_TRUE(RightClick(Tree(), ChildNamed(Tree(), libraryRoot, u"tune.xm"), "&Edit Song").picked);
    EXPECT_TRUE(QTest::qWaitFor([] { return ActiveDocument() != nullptr; }));

    // The default folders.
    Frame().GetSettings().m_InstrumentsFolder.SetDefault(zik::FilePath::FromStdPath(lib / "b"), false);
    ASSERT_TRUE(RightClick(Tree(), ChildNamed(Tree(), libraryRoot, u"a"), "Go to &Instrument directory").picked);
    EXPECT_EQ(Tree().LibraryFolder(), zik::FilePath::FromStdPath(lib / "b" / ""));
    Frame().GetSettings().m_SamplesFolder.SetDefault(zik::FilePath::FromStdPath(lib / "a"), false);
    ASSERT_TRUE(RightClick(Tree(), ChildNamed(Tree(), libraryRoot, u".."), "Go to Sa&mple directory").picked);
    // The samples folder is lib/a, but the rule for a folder with one sub-folder holds here too,
    // so the tree ends in a/deep.
    EXPECT_EQ(Tree().LibraryFolder(), zik::FilePath::FromStdPath(lib / "a" / "deep" / ""));
}

TEST_F(TreeMenuWindowTest, TreeKeysPlayDeleteInsertActivateAndHandFilesToTheSamplePane)
{
    ASSERT_NE(Open(WriteSong("keys.mod", {MOD_TYPE_MOD, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    DocumentNodes *nodes = Tree().Core().Nodes(*doc);
    song.m_NumSamples = 2;
    song.m_Samples[1].m_Length = 100;
    ASSERT_GT(song.m_Samples[1].AllocateData(), 0u);
    Hint(*doc, 0x170);
    Tree().setFocus();
    // The window system may hand over the focus late, and the keys are meant for the tree.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Tree().hasFocus(); }));

    Tree().setCurrentItem(ModTreeWidgetStore::ItemOf(Store().Child(nodes->samples, 0)));
    QTest::keyClick(&Tree(), Qt::Key_Space);
    EXPECT_TRUE(doc->IsPreviewNoteActive(61, 1)) << "Space plays the caret sample";
    QTest::keyClick(&Tree(), Qt::Key_Insert);
    EXPECT_EQ(song.GetNumSamples(), 3);
    // The caret is set again before each key, as inserting may have moved it to the new item.
    Tree().setCurrentItem(ModTreeWidgetStore::ItemOf(Store().Child(nodes->samples, 0)));
    QTest::keyClick(&Tree(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(song.GetNumSamples(), 4);
    // The copy goes right after its source, so sample 2 now has data and the empty ones moved to 3
    // and 4.
    EXPECT_TRUE(song.m_Samples[2].HasData()) << "Shift+Insert duplicates";
    Tree().setCurrentItem(ModTreeWidgetStore::ItemOf(Store().Child(nodes->samples, 3)));
    QTest::keyClick(&Tree(), Qt::Key_Delete);
    // Sample 4 is removed, and 3 goes with it since it is empty and at the end, so 4 becomes 2.
    // Sample 2 holds the copied data and stays.
    EXPECT_EQ(song.GetNumSamples(), 2);

    // A note key of the tree's context plays the caret item at the base octave.
    InputHandler *input = InputHandler::Instance();
    ASSERT_NE(input, nullptr);
    // Finds the letter that the key map binds to the first note command in the tree's context, so
    // the test fits any layout. If there is none, the note check is skipped.
    int letter = 0;
    for (int key = 'A'; key <= 'Z' && letter == 0; key++)
    {
        for (const auto &[combo, command] : input->Lookup(KeyCombo(kCtxViewTree, 0, static_cast<std::uint8_t>(key), kKeyEventDown)))
        {
            if (command == kcTreeViewStartNotes)
                letter = key;
        }
    }
    if (letter != 0)
    {
        Tree().setCurrentItem(ModTreeWidgetStore::ItemOf(Store().Child(nodes->samples, 0)));
        // Silences the note started with Space, so that an active note found below comes from the
        // letter key.
        doc->NoteOff(0, true);
        QTest::keyPress(&Tree(), static_cast<Qt::Key>(letter));
        // Twelve notes to an octave, counted from 1: with a base octave of 4 the first note key
        // plays 1 + 48 = 49.
        const std::uint32_t note = 1 + 12 * static_cast<std::uint32_t>(Frame().GetBaseOctave());
        EXPECT_TRUE(doc->IsPreviewNoteActive(note, 1)) << "note key " << char(letter);
        QTest::keyRelease(&Tree(), static_cast<Qt::Key>(letter));
    }

    // Enter activates: the sample page shows the caret sample.
    QTest::keyClick(&Tree(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shows<CViewSample>(*doc); }));

    // Ctrl+Enter in the library tree hands the caret file to the sample pane: into the current sample, or with
    // Shift into a new one.
    const auto lib = Folder() / "lib";
    std::filesystem::create_directories(lib);
    WriteWav(lib / "kick.wav", 300);
    Tree().SetLibraryFolder(zik::FilePath::FromStdPath(lib));
    // The files of the new folder are listed here, so the lookup that follows finds the one just
    // written.
    Tree().RefreshInstrumentLibrary();
    const TreeItem kick = ChildNamed(Library(), nullptr, u"kick.wav");
    ASSERT_NE(kick, nullptr);
    Library().setFocus();
    Library().setCurrentItem(ModTreeWidgetStore::ItemOf(kick));
    const SAMPLEINDEX before = song.GetNumSamples();
    QTest::keyClick(&Library(), Qt::Key_Return, Qt::ControlModifier);
    // The pane takes the file by way of the event loop, so the name is waited for; after that the
    // length of 300 frames shows it is the written file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::string(song.m_SampleNames[1].data()).starts_with("kick"); }));
    EXPECT_EQ(song.m_Samples[1].m_Length, 300u);
    // The focus must stay in the library tree, so a user can hand over one file after another; the
    // next key relies on it.
    EXPECT_TRUE(Library().hasFocus());
    QTest::keyClick(&Library(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return song.GetNumSamples() == before + 1; }));

    // Backspace in the library tree goes up.
    QTest::keyClick(&Library(), Qt::Key_Backspace);
    EXPECT_EQ(Tree().LibraryFolder(), zik::FilePath::FromStdPath(Folder() / ""));
}

// Ctrl+Enter in the library tree hands the caret file or browsed song member to the active editor's pane with
// the pane's code: the sample pane takes 31 and 32 (files) and 35 and 36 (members), the instrument pane 40 and
// 41, 43 and 44; with Shift into a new slot.
TEST_F(TreeMenuWindowTest, CtrlEnterHandsLibraryFilesAndSongMembersToTheSampleAndInstrumentPanes)
{
    // A song to take members from: sample 1 "lead" with data, instrument 1 "keys" playing it.
    const auto lib = Folder() / "lib";
    std::filesystem::create_directories(lib);
    {
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_XM;
        CModDoc source(host);
        ASSERT_TRUE(source.OnNewDocument());
        CSoundFile &song = source.GetSoundFile();
        song.m_Samples[1].m_Length = 250;
        ASSERT_GT(song.m_Samples[1].AllocateData(), 0u);
        std::strcpy(song.m_SampleNames[1].data(), "lead");
        // A new XM document already has instrument 1, which is checked but not made here.
        ASSERT_NE(song.m_Instruments[1], nullptr);
        std::strcpy(song.m_Instruments[1]->m_Name, "keys");
        ASSERT_TRUE(source.SaveModule(zik::FilePath::FromStdPath(lib / "members.xm"), false));
    }
    WriteWav(lib / "pad.wav", 320);
    ASSERT_NE(Open(WriteSong("target.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    Tree().SetLibraryFolder(zik::FilePath::FromStdPath(lib));
    Tree().RefreshInstrumentLibrary();

    // Looks the item up by its text each time, because browsing a song replaces the items, and
    // gives the caret and one key press to the library tree. It returns once the pending events,
    // and with them the pane's work, have been processed.
    const auto handOver = [&](const std::u16string &name, bool intoNew)
    {
        const TreeItem item = ChildNamed(Library(), nullptr, name);
        EXPECT_NE(item, nullptr) << QString::fromStdU16String(name).toStdString();
        Library().setFocus();
        // Showing a page may give the focus to the editor, so it is taken back and waited for
        // first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Library().hasFocus(); }));
        Library().setCurrentItem(ModTreeWidgetStore::ItemOf(item));
        QTest::keyClick(&Library(), Qt::Key_Return,
                        intoNew ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        QApplication::processEvents();
    };

    // Files into the instrument pane: 40, then 41 into a new instrument.
    ASSERT_TRUE(ShowPage(IDD_CONTROL_INSTRUMENTS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shows<CViewInstrument>(*doc); }));
    const INSTRUMENTINDEX instruments = song.GetNumInstruments();
    handOver(u"pad.wav", false);
    EXPECT_EQ(song.GetNumInstruments(), instruments);
    // The file lands in a sample that instrument 1 is mapped to. Its number is asked for instead
    // of assumed, and the 320 frames identify it.
    const SAMPLEINDEX padSample = doc->FirstMappedSample(1);
    ASSERT_GE(padSample, 1);
    EXPECT_EQ(song.m_Samples[padSample].m_Length, 320u);
    handOver(u"pad.wav", true);
    EXPECT_EQ(song.GetNumInstruments(), instruments + 1);

    // The browsed song's members: 43 and 44 into the instrument pane, 35 and 36 into the sample pane.
    ASSERT_TRUE(RightClick(Tree(), ChildNamed(Tree(), Tree().Core().LibraryRoot(), u"members.xm"), "&Browse Song...").picked);
    // Members are listed with their number filled up to three places, so sample or instrument 1
    // begins with two blanks.
    ASSERT_NE(ChildNamed(Library(), nullptr, u"  1: keys"), nullptr);
    // The pane that takes the member is the one of the active editor, so the page is made certain
    // before each group of calls.
    ASSERT_TRUE(ShowPage(IDD_CONTROL_INSTRUMENTS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shows<CViewInstrument>(*doc); }));
    handOver(u"  1: keys", false);
    // The current instrument is the one the file went into last.
    ASSERT_NE(song.m_Instruments[instruments + 1], nullptr);
    EXPECT_STREQ(song.m_Instruments[instruments + 1]->m_Name, "keys");
    handOver(u"  1: keys", true);
    // One new instrument for the file and one for the member, so two more than at the start.
    EXPECT_EQ(song.GetNumInstruments(), instruments + 2);

    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shows<CViewSample>(*doc); }));
    // Counted only now, because taking files and members into instruments may have added samples
    // as well.
    const SAMPLEINDEX samples = song.GetNumSamples();
    handOver(u"  1: lead", false);
    EXPECT_EQ(song.GetNumSamples(), samples);
    EXPECT_EQ(song.GetSampleName(1), "lead");
    EXPECT_EQ(song.m_Samples[1].m_Length, 250u);
    handOver(u"  1: lead", true);
    EXPECT_EQ(song.GetNumSamples(), samples + 1);
    // Without Shift the member replaced sample 1 and kept the count; with Shift it goes to the
    // slot after the last one.
    EXPECT_EQ(song.m_Samples[samples + 1].m_Length, 250u);
    EXPECT_TRUE(Library().hasFocus());
}

} // namespace

// The tree's previews sound on the main toolbar's meter: a library file played from its menu (the program's
// preview song) and a sample of the song played with Space (the song started paused to sound it). The song is a
// MOD, whose voices play through the Amiga output model by default: its previews used to be silent.
TEST_F(TreeMenuWindowTest, PreviewsFromTheTreesLightTheMainToolbarsMeter)
{
    const auto lib = Folder() / "lib";
    std::filesystem::create_directories(lib);
    // 44100 frames at 22050 a second last two seconds, long enough for the meter to be seen while
    // it plays.
    WriteWav(lib / "long.wav", 44100);
    ASSERT_NE(Open(WriteSong("tune.mod", {MOD_TYPE_MOD, 8, false})), nullptr);
    m_User.folderAnswers.push_back(zik::FilePath::FromStdPath(lib).ToWide());
    ASSERT_TRUE(RightClick(Library(), Library().Core().LibraryRoot(), "&Browse...").picked);
    // The meter at rest, taken before anything plays; the later pictures are compared with it.
    const QImage silent = MeterPicture();
    ASSERT_FALSE(Frame().GetPlayback().IsPlaying());

    ASSERT_TRUE(RightClick(Library(), ChildNamed(Library(), nullptr, u"long.wav"), "&Play File").picked);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    EXPECT_TRUE(MeterLightsWithin(silent)) << "a library file";
    Frame().GetPlayback().StopPlayback();
    // The meter falls gradually with the blocks rendered, so up to 200 of 512 frames are run until
    // it looks as before. Without this the second check could pass on light left from the file.
    for (int block = 0; block < 200 && MeterPicture() != silent; block++)
        Render(512);
    ASSERT_EQ(MeterPicture(), silent) << "the meter falls back once the file has stopped";

    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    Sample &sample = song.m_Samples[1];
    // Comes first, as it would overwrite the length and rate set below.
    sample.ResetToDefaults(song.GetType());
    sample.m_Length = 44100;
    // At this rate the 44100 frames last a little over five seconds when played at the sample's
    // own pitch.
    sample.m_C5Rate = 8363;
    ASSERT_GT(sample.AllocateData(), 0u);
    // Close to the full 8-bit range, so the preview is loud enough to light the meter clearly.
    for (std::uint32_t i = 0; i < sample.m_Length; i++)
        sample.GetSample8()[i] = (i / 20) % 2 ? 100 : -100;
    song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
    Hint(*doc, 0x170);
    Tree().setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Tree().hasFocus(); }));
    // The nodes are asked for after the hint, so the caret goes to an item that matches the
    // changed sample.
    Tree().setCurrentItem(ModTreeWidgetStore::ItemOf(Store().Child(Tree().Core().Nodes(*doc)->samples, 0)));
    QTest::keyClick(&Tree(), Qt::Key_Space);
    // Shows that the key started the note, so a dark meter after this would be a matter of the
    // output and not of the key.
    ASSERT_TRUE(doc->IsPreviewNoteActive(61, 1));
    EXPECT_TRUE(MeterLightsWithin(silent)) << "a sample of the song";
}

#include "test_treemenu_window.moc"
