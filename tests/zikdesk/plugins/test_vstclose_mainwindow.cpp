// A VST plug-in's start and close on the running program: it opens (effOpen) when it is put into a slot or cloned,
// and closes (effClose), and its library leaves the process, when it is taken out of its slot, removed by Cleanup
// or its library removed from the plug-in list. All of it runs outside the audio lock: a plug-in may take long
// over it, and the player would wait. The test plug-in calls a probe of this process at each of these moments.

#include "tests/plugins/TestVstControl.h"
#include "tests/zikdesk/MainWindowFixture.h"

#include "plugins/PluginLibraryInfo.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/CModCleanupDlg.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/plugins/MoveFXSlotDialog.h"
#include "zikdesk/plugins/SelectPluginDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{

// What the plug-in reported, by place: how often, and how often with the audio lock held by the calling thread.
struct Probed
{
    int count = 0, locked = 0;
};
std::array<Probed, 3> g_Probed;

void Probe(TestVst::ProbePlace place)
{
    Probed &probed = g_Probed[static_cast<std::size_t>(place)];
    probed.count++;
    if (GlobalMutex::Instance().IsLockedByCurrentThread())
        probed.locked++;
}

const Probed &At(TestVst::ProbePlace place)
{
    return g_Probed[static_cast<std::size_t>(place)];
}

class VstCloseRoad : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        g_Probed = {};
        // A copy under a name of its own: nothing else in this process holds it, so its unload is real. It is the
        // gain effect of the default setup.
        m_Library = Folder() / "LockProbe.so";
        std::filesystem::copy_file(ZIK_TEST_VST, m_Library);
        ::unsetenv("QUAVIRO_TEST_VST_SETUP");
        char probe[64];
        std::snprintf(probe, sizeof(probe), "%ld:%llx", static_cast<long>(::getpid()),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&Probe)));
        ::setenv("QUAVIRO_TEST_VST_PROBE", probe, 1);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        ::unsetenv("QUAVIRO_TEST_VST_PROBE");
    }

    // A song open in the program, the plug-in put into FX01 through the Plugin Manager's "New Plugin...".
    CSoundFile &OpenWithPlugin()
    {
        EXPECT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
        CSoundFile &song = ActiveDocument()->GetSoundFile();
        FileDialogAnswer file;
        file.paths = {zik::FilePath::FromStdPath(m_Library).ToWide()};
        User().fileAnswers.push_back(file);
        OnNextModal<CSelectPluginDlg>(
            [](CSelectPluginDlg &dialog)
            {
                for (QPushButton *button : dialog.findChildren<QPushButton *>())
                {
                    if (button->text() == QStringLiteral("&New Plugin..."))
                        button->click();
                }
                ASSERT_NE(dialog.SelectedLibrary(), nullptr);
                dialog.OkButton()->click();
            });
        EXPECT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
        EXPECT_TRUE(Answered());
        EXPECT_NE(song.m_MixPlugins[0].instance, nullptr);
        EXPECT_GE(At(TestVst::ProbePlace::Open).count, 1);
        ExpectNoneLocked();
        // What the command under test does is counted from here.
        g_Probed = {};
        return song;
    }
    // Neither the plug-in's start, nor its close, nor its library's unload ran under the lock.
    static void ExpectNoneLocked()
    {
        for (const Probed &probed : g_Probed)
            EXPECT_EQ(probed.locked, 0);
    }

    std::filesystem::path m_Library;
};

TEST_F(VstCloseRoad, TakenOutOfItsSlotItClosesAfterTheLock)
{
    CSoundFile &song = OpenWithPlugin();
    CViewGlobals *view = ShowGeneralPage();
    ASSERT_NE(view, nullptr);
    OnNextModal<CSelectPluginDlg>(
        [](CSelectPluginDlg &dialog)
        {
            const auto items =
                dialog.Tree()->findItems(QStringLiteral("No plugin"), Qt::MatchStartsWith | Qt::MatchRecursive);
            ASSERT_FALSE(items.isEmpty());
            dialog.Tree()->setCurrentItem(items.front());
            dialog.OkButton()->click();
        });
    QTest::mouseClick(view->Plugins().select, Qt::LeftButton);
    ASSERT_TRUE(Answered());
    EXPECT_EQ(song.m_MixPlugins[0].instance, nullptr);
    EXPECT_EQ(At(TestVst::ProbePlace::Close).count, 1);
    ExpectNoneLocked();
}

TEST_F(VstCloseRoad, ACloneStartsAfterTheLock)
{
    CSoundFile &song = OpenWithPlugin();
    CViewGlobals *view = ShowGeneralPage();
    ASSERT_NE(view, nullptr);
    OnNextModal<CMoveFXSlotDialog>([](CMoveFXSlotDialog &dialog) { dialog.accept(); });
    view->Plugins().clone->click();
    ASSERT_TRUE(Answered());
    EXPECT_NE(song.m_MixPlugins[1].instance, nullptr);
    EXPECT_NE(song.m_MixPlugins[1].instance, song.m_MixPlugins[0].instance);
    EXPECT_EQ(At(TestVst::ProbePlace::Open).count, 1);
    ExpectNoneLocked();
}

TEST_F(VstCloseRoad, CleanupRemovesAnUnusedPluginAfterTheLock)
{
    CSoundFile &song = OpenWithPlugin();
    // No channel or instrument plays through FX01: "Remove unused plugins" takes it out.
    OnNextModal<CModCleanupDlg>(
        [](CModCleanupDlg &dialog)
        {
            for (std::size_t i = 0; i < ModCleanup::OptionCount; i++)
            {
                if (dialog.OptionBox(ModCleanup::Option(i))->isChecked())
                    dialog.OptionBox(ModCleanup::Option(i))->click();
            }
            dialog.OptionBox(ModCleanup::UnusedPlugins)->click();
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
    ASSERT_TRUE(Choose(DocCommand::Cleanup));
    ASSERT_TRUE(Answered());
    EXPECT_EQ(song.m_MixPlugins[0].instance, nullptr);
    EXPECT_FALSE(song.m_MixPlugins[0].IsUsed());
    EXPECT_EQ(At(TestVst::ProbePlace::Close).count, 1);
    ExpectNoneLocked();
}

TEST_F(VstCloseRoad, RemovingItsLibraryClosesThePluginAndUnloadsTheLibraryAfterTheLock)
{
    CSoundFile &song = OpenWithPlugin();
    // The song uses it: the removal is asked about first.
    User().boxAnswers = {MessageBoxResult::Yes};
    OnNextModal<CSelectPluginDlg>(
        [](CSelectPluginDlg &dialog)
        {
            // Listed by the name the plug-in gives itself, once it was placed in a slot.
            const auto items =
                dialog.Tree()->findItems(QStringLiteral("Test Gain"), Qt::MatchStartsWith | Qt::MatchRecursive);
            ASSERT_FALSE(items.isEmpty());
            dialog.Tree()->setCurrentItem(items.front());
            ASSERT_TRUE(dialog.RemoveButton()->isEnabled());
            dialog.RemoveButton()->click();
            dialog.reject();
        });
    ASSERT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
    ASSERT_TRUE(Answered());
    EXPECT_EQ(song.m_MixPlugins[0].instance, nullptr);
    EXPECT_EQ(At(TestVst::ProbePlace::Close).count, 1);
    EXPECT_EQ(At(TestVst::ProbePlace::Unload).count, 1);
    ExpectNoneLocked();
}

} // namespace
