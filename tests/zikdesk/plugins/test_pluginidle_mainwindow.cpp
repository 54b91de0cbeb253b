// The plug-ins' idle calls on the running program, when one of them runs the program's events from its idle call
// (as amsynth's editor does, iterating GLib's main loop, which dispatches ours): the song the plug-ins are in is
// closed from inside the walk, with both its instances, the one being called among them.

#include "tests/plugins/TestVstControl.h"
#include "tests/zikdesk/MainWindowFixture.h"

#include "common/FilePath.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/views/ChildFrm.h"

#include <QTest>

#include <dlfcn.h>
#include <gtest/gtest.h>

using zik::test::MainWindowTest;

namespace
{

void *TestModule()
{
    static void *module = ::dlopen(ZIK_TEST_VST, RTLD_NOW | RTLD_LOCAL);
    return module;
}

class PluginIdleWalk : public MainWindowTest
{
protected:
    void TearDown() override
    {
        SetIdleHook(nullptr, nullptr);
        MainWindowTest::TearDown();
    }
    static void SetIdleHook(TestVst::IdleHook hook, void *context)
    {
        reinterpret_cast<TestVst::IdleHookFunction>(::dlsym(TestModule(), "QuaviroTestVstIdleHook"))(hook, context);
    }
    // The test plug-in, with an editor, in the slot, through the program's plug-in manager.
    IMixPlugin *Place(CSoundFile &song, std::size_t slotIndex)
    {
        PluginManager *manager = Parts().GetPluginManager();
        PluginLibraryInfo *library =
            manager != nullptr ? manager->RegisterLibrary(zik::FilePath::FromNative(ZIK_TEST_VST), {}, true) : nullptr;
        if (library == nullptr)
            return nullptr;
        MixPluginSlot &slot = song.m_MixPlugins[slotIndex];
        slot.info.pluginId1 = library->pluginId1;
        slot.info.pluginId2 = library->pluginId2;
        return manager->CreatePluginInstance(slot, song) ? slot.instance : nullptr;
    }

    // What the idle hook does once: closes the active song with File > Close.
    struct CloseFromIdle
    {
        PluginIdleWalk *test = nullptr;
        bool armed = false;
        bool closedInside = false;
    };
    static void CloseSong(void *context)
    {
        auto &close = *static_cast<CloseFromIdle *>(context);
        if (!close.armed)
            return;
        close.armed = false;
        if (CModDoc *doc = close.test->ActiveDocument())
            doc->SetModified(false);
        close.test->Choose(MenuCommand::FileClose);
        close.closedInside = CChildFrame::GetFrameCount() == 0;
    }
};

} // namespace

TEST_F(PluginIdleWalk, ASongClosedFromAPluginsIdleCallEndsItsInstancesSafely)
{
    ASSERT_NE(TestModule(), nullptr);
    TestVst::Setup setup;
    setup.editor = true;
    setup.uniqueId = Vst::FourCC("QIdl");
    reinterpret_cast<TestVst::SetupFunction>(::dlsym(TestModule(), "QuaviroTestVstSetup"))(&setup);

    const auto path = WriteSong("song.it", {MOD_TYPE_IT, 8, true});
    CloseFromIdle close{this};
    SetIdleHook(&CloseSong, &close);
    // Twice: the second round finds the library with instances that came and went.
    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round);
        ASSERT_NE(Open(path), nullptr);
        CSoundFile &song = ActiveDocument()->GetSoundFile();
        IMixPlugin *first = Place(song, 0);
        IMixPlugin *second = Place(song, 1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        PluginEditing::OpenOrCloseEditor(*first);
        PluginEditing::OpenOrCloseEditor(*second);
        ASSERT_NE(first->m_EditorWindow, nullptr);
        ASSERT_NE(second->m_EditorWindow, nullptr);

        // The program's own idle timer gives the editors their idle calls; the first of them closes the song.
        close.armed = true;
        close.closedInside = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !close.armed; }, 10000)) << "the editors get idle calls";
        EXPECT_TRUE(close.closedInside) << "the song closed inside the plug-in's idle call";
        ASSERT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetFrameCount() == 0; }));
    }
}
