// A plug-in taken out of its slot, or replaced by another, through the General page's Select button on the running
// program: it is released after the audio lock is given back, so that its teardown (an editor closed, a library
// unloaded) does not keep the player waiting.

#include "tests/soundlib/TestPlugin.h"
#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/plugins/SelectPluginDlg.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <gtest/gtest.h>

using zik::test::MainWindowTest;

namespace
{

// Records whether its release ran with the audio lock held.
struct ReleaseRecorder final : TestPluginBase
{
    ReleaseRecorder(CSoundFile &song, MixPluginSlot &slot, int &releases, bool &lockedAtRelease)
        : TestPluginBase(nullptr, &song, &slot), releases(releases), lockedAtRelease(lockedAtRelease)
    {
    }
    void Release() override
    {
        releases++;
        lockedAtRelease = lockedAtRelease || GlobalMutex::Instance().IsLockedByCurrentThread();
        delete this;
    }
    int &releases;
    bool &lockedAtRelease;
};

class PluginSlotRelease : public MainWindowTest
{
protected:
    // A song open on its General page, slot FX01 holding a recorder.
    CViewGlobals &OpenWithRecorder()
    {
        EXPECT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
        CSoundFile &song = ActiveDocument()->GetSoundFile();
        MixPluginSlot &slot = song.m_MixPlugins[0];
        slot.info.pluginId1 = 0x56737450; // an unknown VST: the dialog selects nothing of its own for it
        slot.info.pluginId2 = 0x51526563;
        std::strncpy(slot.info.name, "Recorder", sizeof(slot.info.name) - 1);
        {
            AudioCriticalSection lock;
            slot.instance = new ReleaseRecorder(song, slot, releases, lockedAtRelease);
        }
        EXPECT_TRUE(ShowPage(IDD_CONTROL_GLOBALS));
        CChildFrame *child = CChildFrame::GetActiveFrame();
        CViewGlobals *view = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (view = dynamic_cast<CViewGlobals *>(child->GetEditorView())); }));
        return *view;
    }
    // Chooses the first tree item whose text starts with `text` in the dialog the Select button opens.
    void Choose(CViewGlobals &view, const QString &text)
    {
        OnNextModal<CSelectPluginDlg>(
            [text](CSelectPluginDlg &dialog)
            {
                const auto items = dialog.Tree()->findItems(text, Qt::MatchStartsWith | Qt::MatchRecursive);
                ASSERT_FALSE(items.isEmpty()) << text.toStdString();
                dialog.Tree()->setCurrentItem(items.front());
                dialog.OkButton()->click();
            });
        QTest::mouseClick(view.Plugins().select, Qt::LeftButton);
        EXPECT_TRUE(Answered());
    }

    int releases = 0;
    bool lockedAtRelease = false;
};

TEST_F(PluginSlotRelease, TakenOutOfItsSlotItIsReleasedAfterTheLock)
{
    CViewGlobals &view = OpenWithRecorder();
    Choose(view, QStringLiteral("No plugin"));
    const MixPluginSlot &slot = ActiveDocument()->GetSoundFile().m_MixPlugins[0];
    EXPECT_EQ(slot.instance, nullptr);
    EXPECT_FALSE(slot.IsUsed());
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(lockedAtRelease);
}

TEST_F(PluginSlotRelease, ReplacedByAnotherItIsReleasedAfterTheLock)
{
    CViewGlobals &view = OpenWithRecorder();
    Choose(view, QStringLiteral("Echo"));
    const MixPluginSlot &slot = ActiveDocument()->GetSoundFile().m_MixPlugins[0];
    ASSERT_NE(slot.instance, nullptr);
    EXPECT_EQ(dynamic_cast<const ReleaseRecorder *>(slot.instance), nullptr);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(lockedAtRelease);
}

} // namespace
