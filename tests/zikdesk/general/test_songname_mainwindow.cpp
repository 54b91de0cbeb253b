// A song name pasted into the General page with line breaks in it: the song keeps the one line its format stores,
// and the field shows what the song keeps.

#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/CtrlGeneral.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"
#include "zikdesk/views/ViewMessages.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using SongNameRoad = zik::test::MainWindowTest;

TEST_F(SongNameRoad, APastedNameIsKeptToOneLine)
{
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_TRUE(Choose(DocCommand::ViewGeneral));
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
    QLineEdit &name = pane->NameEdit();
    name.setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return name.hasFocus(); }));
    name.selectAll();

    // Longer than the XM name's 20 characters with its line breaks, not without them.
    QApplication::clipboard()->setText(QStringLiteral("\r\nIntro\r\n\r\nverse\nend\r\n"));
    QTest::keyClick(&name, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(doc->GetSoundFile().m_SongName, "Intro verse end");
    EXPECT_EQ(name.text(), QStringLiteral("Intro verse end"));
    EXPECT_TRUE(doc->IsModified());

    // Typing goes on where the paste ended.
    QTest::keyClicks(&name, QStringLiteral("!"));
    EXPECT_EQ(doc->GetSoundFile().m_SongName, "Intro verse end!");
}

} // namespace
