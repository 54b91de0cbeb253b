// A song's stored window layout as the program reads it when File > Open opens the song: a layout that no longer
// fits the song changes nothing in it.

#include "soundlib/Sndfile.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/WindowLayout.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QCoreApplication>
#include <QPointer>

#include <QTest>

#include <gtest/gtest.h>

namespace
{

class LayoutRoadTest : public zik::test::MainWindowTest
{
};

// The layout names order 50 of a song that now has two (the file was replaced since): the song opens with its two
// orders, unmodified, on the Patterns page.
TEST_F(LayoutRoadTest, ALayoutNamingAnOrderPastTheEndLeavesTheOrderListAlone)
{
    const std::filesystem::path path = WriteSong("tune.xm");
    ASSERT_NE(Open(path), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_EQ(doc->GetSoundFile().m_Sequences().GetLength(), 2);
    WindowLayout::Layout layout;
    layout.frames.push_back({0, 0, 0, 1 << 29, 1 << 29, WindowLayout::PagePatterns, 50});
    const std::string hex = WindowLayout::ToHex(WindowLayout::Encode(layout));
    const SongSettingsStore store = doc->Host().LayoutStore();
    ASSERT_NE(store.settings, nullptr);
    store.settings->Write<zik::ustring>(u"WindowSettings", doc->GetPathName().ToWide(),
                                        zik::ustring(hex.begin(), hex.end()));
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_EQ(ActiveDocument(), nullptr);

    ASSERT_NE(Open(path), nullptr);
    doc = ActiveDocument();
    CChildFrame *frame = CChildFrame::GetActiveFrame();
    ASSERT_NE(frame, nullptr);
    // The Patterns page takes the order it was asked for when it next shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->GetViewState().pendingOrder == 0xFFFF; }));
    EXPECT_EQ(doc->GetSoundFile().m_Sequences().GetLength(), 2);
    EXPECT_FALSE(doc->IsModified());
}

// A page change detaches the pattern view and deletes it only once the events on their way to it were handled; the
// song closed right after must not leave that view answering those requests or writing its place into the song
// that went (the sanitizer build sees either). Its place was left in the layout when it was detached.
TEST_F(LayoutRoadTest, ASongClosedRightAfterAPageChangeOutlivesNoView)
{
    const std::filesystem::path path = WriteSong("tune.xm");
    ASSERT_NE(Open(path), nullptr);
    CChildFrame *frame = CChildFrame::GetActiveFrame();
    ASSERT_NE(frame, nullptr);
    QPointer<QWidget> patternView = frame->GetEditorView();
    // The Samples tab, clicked; its page comes by a queued request, which the events without the deferred deletions
    // deliver.
    CModTabCtrl &tabs = frame->GetPaneHost()->GetTabCtrl();
    int samples = -1;
    for (int i = 0; i < tabs.count(); i++)
    {
        if (static_cast<int>(tabs.GetItemData(i)) == IDD_CONTROL_SAMPLES)
            samples = i;
    }
    ASSERT_GE(samples, 0);
    QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.tabRect(samples).center());
    for (int round = 0; round < 1000 && frame->GetEditorView() == patternView.data(); round++)
        QCoreApplication::processEvents();
    ASSERT_NE(frame->GetEditorView(), patternView.data());
    ASSERT_FALSE(patternView.isNull()) << "the old view waits for its deletion";
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_EQ(ActiveDocument(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The song opens again as it was.
    ASSERT_NE(Open(path), nullptr);
    EXPECT_FALSE(ActiveDocument()->IsModified());
}

} // namespace
