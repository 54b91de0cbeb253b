// The General page and the song-wide windows as the user reaches them in the running program.

#include "tests/zikdesk/MainWindowFixture.h"

#include "common/FilePath.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ChannelManagerDlg.h"
#include "zikdesk/general/MidiMacroSetup.h"
#include "zikdesk/general/MidiMappingDialog.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/songdlg/ModTypeDlg.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/ViewMessages.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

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
