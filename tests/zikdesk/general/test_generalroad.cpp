// The General page and the song-wide windows as the user reaches them in the running program.

#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/doc/ChannelLayoutSnapshot.h"

#include "common/Charset.h"
#include "common/FilePath.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ChannelManagerDlg.h"
#include "zikdesk/general/CtrlGeneral.h"
#include "zikdesk/general/MidiMacroSetup.h"
#include "zikdesk/general/MidiMappingDialog.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/songdlg/ModTypeDlg.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"
#include "zikdesk/views/ViewMessages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using zik::test::MainWindowTest;

TEST_F(MainWindowTest, TheGeneralPageAndTheSongWideWindows)
{
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);

    EXPECT_TRUE(Choose(DocCommand::ViewGeneral));
    EXPECT_TRUE(QTest::qWaitFor(
        []
        {
            CChildFrame *child = CChildFrame::GetActiveFrame();
            return child && dynamic_cast<CViewGlobals *>(child->GetEditorView()) != nullptr;
        }));

    EXPECT_TRUE(Choose(DocCommand::ChannelManager));
    ASSERT_NE(CChannelManagerDlg::Existing(), nullptr);
    EXPECT_TRUE(CChannelManagerDlg::Existing()->IsVisibleWindow());
    EXPECT_EQ(CChannelManagerDlg::Existing()->ShownDocument(), doc);
    EXPECT_TRUE(Choose(DocCommand::ChannelManager));
    EXPECT_FALSE(CChannelManagerDlg::Existing()->IsVisibleWindow());

    OnNextModal<CMidiMacroSetup>([](CMidiMacroSetup &dialog) { dialog.reject(); });
    EXPECT_TRUE(Choose(DocCommand::ZxxMacros));
    EXPECT_TRUE(Answered());
}

TEST_F(MainWindowTest, KeysTheMenusShowBeatThePagesMnemonics)
{
    ASSERT_NE(Open(WriteSong("keys.it")), nullptr);
    ASSERT_TRUE(ShowPage(IDD_CONTROL_GLOBALS));
    CViewGlobals *view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            CChildFrame *child = CChildFrame::GetActiveFrame();
            view = child ? dynamic_cast<CViewGlobals *>(child->GetEditorView()) : nullptr;
            return view != nullptr && view->LockCount() == 0;
        }));
    QCheckBox *master = view->Plugins().master;
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(master->text().contains("&M")) << "the box offers Alt+M itself";
    master->window()->activateWindow();
    master->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return master->hasFocus(); }));
    const bool ticked = master->isChecked();

    // Alt+M is the Channel Manager's, as the View menu says.
    const QAction *item = Frame().GetRouter().Action(33905);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->text().endsWith("\tAlt+M")) << item->text().toStdString();
    QTest::keyClick(master, Qt::Key_M, Qt::AltModifier);
    ASSERT_NE(CChannelManagerDlg::Existing(), nullptr);
    EXPECT_TRUE(CChannelManagerDlg::Existing()->IsVisibleWindow());
    EXPECT_EQ(master->isChecked(), ticked);
    CChannelManagerDlg::Existing()->hide();

    // Shift+Alt+P opens the song's properties from here as well.
    master->window()->activateWindow();
    master->setFocus(Qt::OtherFocusReason);
    OnNextModal<CModTypeDlg>([](CModTypeDlg &dialog) { dialog.reject(); });
    QTest::keyClick(master, Qt::Key_P, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Answered(); }));
}

TEST_F(MainWindowTest, AMappingMadeInTheDialogIsSavedWithTheSong)
{
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_NATIVE));

    OnNextModal<CMIDIMappingDialog>(
        [](CMIDIMappingDialog &dialog)
        {
            // Learned from the keyboard: controller 7 on channel 3.
            dialog.OnPrivateMessage(ViewMsg::MidiMsg, 0xB2 | (7 << 8) | (64 << 16), 0);
            dialog.AddButton().click();
            dialog.accept();
        });
    EXPECT_TRUE(Choose(DocCommand::MidiMapping));
    EXPECT_TRUE(Answered());
    ASSERT_EQ(doc->GetSoundFile().m_MidiMapping.Count(), 1u);

    // File > Save As in the native format, close it, and open the file again.
    const std::filesystem::path saved = Folder() / "mapped.zikm";
    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(saved).ToWide()};
    User().fileAnswers.push_back(answer);
    ASSERT_TRUE(Choose(MenuCommand::FileSaveAs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(saved) && !doc->IsModified(); }));
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetFrameCount() == 0; }));
    ASSERT_NE(Open(saved), nullptr);
    CModDoc *reopened = ActiveDocument();
    ASSERT_NE(reopened, nullptr);
    const MidiMapping &mapping = reopened->GetSoundFile().m_MidiMapping;
    ASSERT_EQ(mapping.Count(), 1u);
    EXPECT_EQ(mapping.m_Directives[0].controller, 7);
    EXPECT_EQ(mapping.m_Directives[0].Channel(), 2);
}

namespace
{

class ChannelManagerRoadTest : public MainWindowTest
{
protected:
    // View > Channel Manager; the window shows the active song.
    CChannelManagerDlg *ShowManager()
    {
        if (!Choose(DocCommand::ChannelManager))
            return nullptr;
        CChannelManagerDlg *manager = CChannelManagerDlg::Existing();
        return manager && manager->IsVisibleWindow() ? manager : nullptr;
    }
    static int PatternNotes(const CSoundFile &song, CHANNELINDEX channel)
    {
        int notes = 0;
        for (std::uint32_t row = 0; row < song.m_Patterns[0].GetNumRows(); row++)
            notes += song.m_Patterns[0].GetCell(row, channel).IsNote() ? 1 : 0;
        return notes;
    }
};

} // namespace

TEST_F(ChannelManagerRoadTest, TheManagerLetsGoOfAClosedSongAndShowsTheNextOne)
{
    ASSERT_NE(Open(WriteSong("first.xm")), nullptr);
    CModDoc *first = ActiveDocument();
    ASSERT_NE(Open(WriteSong("second.xm")), nullptr);
    CModDoc *second = ActiveDocument();
    ASSERT_NE(first, second);
    CChannelManagerDlg *manager = ShowManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->ShownDocument(), second);

    // Closing the active song shows the one whose window comes to the front.
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetFrameCount() == 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->ShownDocument() == first; }));

    // Closing the last one leaves the manager with none: a repaint and a click read and write nothing.
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetFrameCount() == 0; }));
    EXPECT_EQ(manager->ShownDocument(), nullptr);
    manager->grab();
    manager->SetMode(ChannelManagerModel::kSoloMute);
    QTest::mouseClick(manager, Qt::LeftButton, Qt::NoModifier, manager->ButtonRect(0).center());
    QTest::mouseClick(manager, Qt::RightButton, Qt::NoModifier, manager->ButtonRect(1).center());
    manager->Button(1006).click();
    EXPECT_EQ(manager->ShownDocument(), nullptr);
}

TEST_F(ChannelManagerRoadTest, EscapeClosesTheManagerAndTheProgramsKeysWorkThere)
{
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
    ASSERT_TRUE(Frame().IsSongRunning());
    CChannelManagerDlg *manager = ShowManager();
    ASSERT_NE(manager, nullptr);
    const auto focusManager = [&]
    {
        manager->activateWindow();
        manager->Button(1003).setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    };

    // Shift+Ctrl+O opens the setup from here, as from the main window.
    focusManager();
    OnNextModal<CSetupSheet>([](CSetupSheet &sheet) { sheet.reject(); });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Answered(); }));

    // Escape closes the manager and leaves the song playing.
    ASSERT_TRUE(manager->IsVisibleWindow());
    focusManager();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(manager->IsVisibleWindow());
    EXPECT_TRUE(Frame().IsSongRunning());
    Choose(MenuCommand::Stop);
}

TEST_F(ChannelManagerRoadTest, ApplyIsOneUndoStep)
{
    using zik::test::ChannelLayoutSnapshot;
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    // Four channels, each with notes, a name and settings of its own in both patterns.
    std::vector<CHANNELINDEX> four(4);
    for (CHANNELINDEX c = 0; c < 4; c++)
        four[c] = c < song.GetNumChannels() ? c : kChannelIndexNew;
    ASSERT_EQ(doc->RearrangeChannels(four, false), 4);
    zik::test::MarkEveryChannel(song);
    doc->GetPatternUndo().ClearUndo();
    const ChannelLayoutSnapshot before = ChannelLayoutSnapshot::Of(song);

    CChannelManagerDlg *manager = ShowManager();
    ASSERT_NE(manager, nullptr);
    QTest::mouseClick(&manager->Tabs(), Qt::LeftButton, Qt::NoModifier, manager->Tabs().tabRect(3).center());
    ASSERT_EQ(manager->Mode(), ChannelManagerModel::kReorderRemove);
    // A right click marks a channel for removal.
    QTest::mouseClick(manager, Qt::RightButton, Qt::NoModifier, manager->ButtonRect(0).center());
    QTest::mouseClick(manager, Qt::RightButton, Qt::NoModifier, manager->ButtonRect(1).center());
    manager->Button(1001).click();
    ASSERT_EQ(song.GetNumChannels(), 2);
    EXPECT_STREQ(song.m_ChannelSettings[0].name, "Chan 3");
    EXPECT_EQ(song.m_Patterns[1].GetCell(4, 1).note, 53) << "pattern 1's old channel 4";
    const ChannelLayoutSnapshot after = ChannelLayoutSnapshot::Of(song);

    // Edit > Undo and Edit > Redo, over and over: every pattern, name and setting comes back each time.
    for (int round = 0; round < 3; round++)
    {
        ASSERT_TRUE(Choose(57643)) << round;
        EXPECT_EQ(ChannelLayoutSnapshot::Difference(before, ChannelLayoutSnapshot::Of(song)), "") << round;
        if (round == 2)
            break;
        ASSERT_TRUE(Choose(57644)) << round;
        EXPECT_EQ(ChannelLayoutSnapshot::Difference(after, ChannelLayoutSnapshot::Of(song)), "") << round;
    }
    EXPECT_FALSE(doc->GetPatternUndo().CanUndo()) << "Apply is one step";
}

// A middle click renames a channel; the 19 bytes of the name take whole characters, so that a multi-byte locale
// charset never keeps half of one.
TEST_F(ChannelManagerRoadTest, ARenameIsCutAtAWholeCharacter)
{
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    CSoundFile &song = ActiveDocument()->GetSoundFile();
    CChannelManagerDlg *manager = ShowManager();
    ASSERT_NE(manager, nullptr);
    const QString accents(19, QChar(0xE9));
    OnNextModal<CInputDlg>(
        [&](CInputDlg &dialog)
        {
            dialog.Edit().setText(accents);
            dialog.accept();
        });
    QTest::mouseClick(manager, Qt::MiddleButton, Qt::NoModifier, manager->ButtonRect(1).center());
    ASSERT_TRUE(QTest::qWaitFor([this] { return Answered(); }));

    const std::string whole = zik::EncodeLocale(accents.toStdU16String());
    const std::string stored = song.m_ChannelSettings[1].name;
    EXPECT_LE(stored.size(), 19u);
    EXPECT_EQ(whole.compare(0, stored.size(), stored), 0);
    EXPECT_EQ(zik::EncodeLocale(zik::DecodeLocale(stored)), stored) << "no character cut in half";
    EXPECT_GE(stored.size(), std::min<std::size_t>(whole.size(), 18u));
}

TEST_F(MainWindowTest, TheGeneralPaneFollowsTheKeyBindingsAndTheSongsType)
{
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(Choose(DocCommand::ViewGeneral));
    CCtrlGeneral *pane = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            CChildFrame *child = CChildFrame::GetActiveFrame();
            pane = child && child->GetPaneHost()
                       ? dynamic_cast<CCtrlGeneral *>(child->GetPaneHost()->GetCurrentControlDlg())
                       : nullptr;
            return pane != nullptr;
        }));

    // The type button's tip names the key of "View Song Properties".
    const zik::ustring key = InputHandler::Instance()->GetKeyCommands().FirstKeyText(kcViewSongProperties);
    ASSERT_FALSE(key.empty());
    zik::ustring tip;
    ASSERT_TRUE(pane->GetToolTipText(2012, tip));
    EXPECT_EQ(tip, u"Song Properties (" + key + u")");

    // The name takes as many characters as the song's type stores, also after the type changed.
    const int xmLength = doc->GetSoundFile().GetModSpecifications().songNameLength;
    ASSERT_TRUE(doc->ChangeModType(MOD_TYPE_NATIVE));
    const int nativeLength = doc->GetSoundFile().GetModSpecifications().songNameLength;
    ASSERT_NE(xmLength, nativeLength);
    pane->NameEdit().setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->NameEdit().hasFocus(); }));
    EXPECT_EQ(pane->NameEdit().maxLength(), nativeLength);
}

// In the reorder mode a plain click, even with a slight tremble, selects the channel and leaves it selected, drawn
// so; a drag moves the selection and ends it, also one that comes back to where it began.
TEST_F(ChannelManagerRoadTest, AClickInTheReorderModeLeavesTheChannelSelected)
{
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    CChannelManagerDlg *manager = ShowManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager));
    QTest::mouseClick(&manager->Tabs(), Qt::LeftButton, Qt::NoModifier, manager->Tabs().tabRect(3).center());
    ASSERT_EQ(manager->Mode(), ChannelManagerModel::kReorderRemove);
    ChannelManagerModel &model = manager->Model();
    ASSERT_GE(ActiveDocument()->GetSoundFile().GetNumChannels(), 4);
    const auto selected = [&]
    {
        std::vector<CHANNELINDEX> channels;
        for (CHANNELINDEX c = 0; c < ActiveDocument()->GetSoundFile().GetNumChannels(); c++)
        {
            if (model.IsSelected(c))
                channels.push_back(c);
        }
        return channels;
    };
    const auto face = [&](int position)
    {
        const QImage shown = manager->grab().toImage();
        const QRect r = manager->ButtonRect(position);
        return shown.pixelColor(QPoint(r.left() + r.width() / 4, r.top() + 2) * manager->devicePixelRatioF());
    };

    const QPoint at = manager->ButtonRect(2).center();
    QTest::mousePress(manager, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(manager, at + QPoint(1, 0));
    QTest::mouseRelease(manager, Qt::LeftButton, Qt::NoModifier, at + QPoint(1, 0));
    EXPECT_EQ(selected(), std::vector<CHANNELINDEX>{2});
    EXPECT_EQ(model.ChannelAt(2), 2) << "nothing moved";
    EXPECT_NE(face(2), face(3)) << "drawn selected";
    EXPECT_EQ(face(3), manager->palette().color(QPalette::Button));

    // Dragged onto the first button, the selected channel goes there and the selection ends.
    const QPoint first = manager->ButtonRect(0).center();
    QTest::mousePress(manager, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(manager, (at + first) / 2);
    QTest::mouseMove(manager, first);
    QTest::mouseRelease(manager, Qt::LeftButton, Qt::NoModifier, first);
    EXPECT_EQ(model.ChannelAt(0), 2);
    EXPECT_TRUE(selected().empty());

    // Out to another button and back is a drag too: it ends with nothing selected.
    const QPoint second = manager->ButtonRect(1).center(), third = manager->ButtonRect(3).center();
    QTest::mousePress(manager, Qt::LeftButton, Qt::NoModifier, second);
    QTest::mouseMove(manager, third);
    QTest::mouseMove(manager, second);
    QTest::mouseRelease(manager, Qt::LeftButton, Qt::NoModifier, second);
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(face(1), face(3));
}

TEST_F(ChannelManagerRoadTest, TheManagerOpensBesideTheMainWindowWithWholeButtons)
{
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CChannelManagerDlg *manager = ShowManager();
    ASSERT_NE(manager, nullptr);

    // A tool window of the main window stays above it.
    EXPECT_EQ(manager->parentWidget(), &Frame());
    EXPECT_EQ(manager->windowType(), Qt::Tool);
    ASSERT_NE(manager->screen(), nullptr);
    EXPECT_TRUE(manager->screen()->availableGeometry().contains(manager->geometry().topLeft()));
    // Every button has room for the longest default name.
    const QRect button = manager->ButtonRect(0);
    EXPECT_GE(button.width(), manager->fontMetrics().horizontalAdvance(QStringLiteral("Channel 128")) + 16);

    // A Ctrl+click picks channel 3; Mute mutes it alone.
    QTest::mouseClick(manager, Qt::LeftButton, Qt::ControlModifier, manager->ButtonRect(2).center());
    manager->Button(1006).click();
    for (CHANNELINDEX c = 0; c < doc->GetSoundFile().GetNumChannels(); c++)
        EXPECT_EQ(doc->IsChannelMuted(c), c == 2) << c;
}

// What the buttons act on is what is drawn selected: at first nothing is, so Solo and Mute change nothing; channels
// picked with Ctrl+click are drawn selected, and Solo plays them alone; "Select all" draws every channel selected
// and Mute then mutes them all.
TEST_F(ChannelManagerRoadTest, TheModeButtonsActOnTheChannelsDrawnSelected)
{
    ASSERT_NE(Open(WriteSong("solo.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    CChannelManagerDlg *manager = ShowManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager));
    ASSERT_EQ(manager->Mode(), ChannelManagerModel::kSoloMute);
    const CHANNELINDEX channels = doc->GetSoundFile().GetNumChannels();
    ASSERT_GE(channels, 4);
    const QColor selection = CChannelManagerDlg::SelectedFrame(manager->palette());
    // A button is drawn selected when its edge has the selection's frame.
    const auto drawnSelected = [&]
    {
        const QImage shown = manager->grab().toImage();
        std::vector<CHANNELINDEX> drawn;
        for (int p = 0; p < channels; p++)
        {
            const QRect r = manager->ButtonRect(p);
            const QPoint edge(r.left() + r.width() / 2, r.top() + 1);
            if (shown.pixelColor(edge * manager->devicePixelRatioF()).rgb() == selection.rgb())
                drawn.push_back(manager->Model().ChannelAt(p));
        }
        return drawn;
    };
    const auto channelsWhere = [&](auto &&test)
    {
        std::vector<CHANNELINDEX> found;
        for (CHANNELINDEX c = 0; c < channels; c++)
        {
            if (test(c))
                found.push_back(c);
        }
        return found;
    };
    const auto muted = [&] { return channelsWhere([&](CHANNELINDEX c) { return doc->IsChannelMuted(c); }); };
    const auto soloed = [&] { return channelsWhere([&](CHANNELINDEX c) { return doc->IsChannelSolo(c); }); };
    const auto press = [&](int id)
    {
        QTest::mouseClick(&manager->Button(id), Qt::LeftButton);
        QCoreApplication::processEvents();
    };

    EXPECT_TRUE(drawnSelected().empty());
    press(1006); // Mute
    EXPECT_TRUE(muted().empty());
    press(1005); // Solo
    EXPECT_TRUE(muted().empty()) << "a solo of nothing silences nothing";
    EXPECT_TRUE(soloed().empty());

    QTest::mouseClick(manager, Qt::LeftButton, Qt::ControlModifier, manager->ButtonRect(1).center());
    QTest::mouseClick(manager, Qt::LeftButton, Qt::ControlModifier, manager->ButtonRect(2).center());
    EXPECT_EQ(drawnSelected(), (std::vector<CHANNELINDEX>{1, 2}));
    press(1005);
    EXPECT_EQ(soloed(), (std::vector<CHANNELINDEX>{1, 2}));
    std::vector<CHANNELINDEX> others = channelsWhere([](CHANNELINDEX c) { return c != 1 && c != 2; });
    EXPECT_EQ(muted(), others);
    EXPECT_TRUE(drawnSelected().empty()) << "the buttons end the selection";

    press(1003); // Select all
    EXPECT_EQ(drawnSelected().size(), std::size_t(channels));
    press(1006);
    EXPECT_EQ(muted().size(), std::size_t(channels));
    EXPECT_TRUE(soloed().empty());
    EXPECT_TRUE(drawnSelected().empty());
    manager->Hide();
}
