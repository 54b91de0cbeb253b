// The General page's plug-in slots while the song plays: the render thread runs the plug-in of channel 1 and
// follows the slot numbers of the channels under the audio lock, so a slot move rewrites them under it, and a
// parameter typed into the page reaches the plug-in the way the plug-in contract allows.

#include "tests/audiolock/RenderThread.h"

#include "plugins/BuiltInPlugins.h"
#include "plugins/PluginManager.h"
#include "tests/zikdesk/general/GeneralPageFixture.h"
#include "tests/zikdesk/songdlg/SongDialogTestSupport.h"
#include "zikdesk/plugins/MoveFXSlotDialog.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{

using zik::test::RenderThread;

class PluginsWhilePlaying : public zik::test::GeneralPageTest
{
protected:
    // An IT song whose channel 1 plays a looped tone at every row through the program's own echo in slot 1.
    void SetUp() override
    {
        GeneralPageTest::SetUp();
        zik::test::GeneralViewDocument &document = MakeDocument(MOD_TYPE_IT);
        song = &document.doc.GetSoundFile();
        Sample &sample = song->m_Samples[1];
        sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Loop;
        sample.m_Length = 256;
        sample.m_LoopEnd = 256;
        ASSERT_NE(sample.AllocateData(), 0u);
        for (std::uint32_t i = 0; i < sample.m_Length; i++)
            sample.GetSample16()[i] = std::int16_t((i % 64) * 500 - 16000);
        sample.PrepareLoops(song->m_CompatFlags);
        song->m_NumSamples = std::max<SAMPLEINDEX>(song->m_NumSamples, 1);
        song->m_Patterns.ClearAll();
        ASSERT_TRUE(song->m_Patterns.CreateAt(0, 8));
        for (std::uint32_t row = 0; row < 8; row++)
        {
            song->m_Patterns[0].GetCell(row, 0).note = 61;
            song->m_Patterns[0].GetCell(row, 0).instr = 1;
        }
        song->m_Sequences().assign({0});
        zik::test::PlayForEverAtSpeedOne(*song);
        song->m_ChannelSettings[0].mixPlugin = 1;

        const BuiltInPlugin *echo = nullptr;
        for (const BuiltInPlugin &row : BuiltInPlugins())
        {
            if (row.factory && std::strcmp(row.name, "Echo") == 0)
                echo = &row;
        }
        ASSERT_NE(echo, nullptr);
        library = std::make_unique<PluginLibraryInfo>(echo->factory, true, u"", u"Echo");
        library->pluginId1 = echo->pluginId1;
        library->pluginId2 = echo->pluginId2;
        MixPluginSlot &slot = song->m_MixPlugins[0];
        slot.info.pluginId1 = echo->pluginId1;
        slot.info.pluginId2 = echo->pluginId2;
        std::strncpy(slot.info.name, "Echo", sizeof(slot.info.name) - 1);
        std::strncpy(slot.info.libraryName, "Echo", sizeof(slot.info.libraryName) - 1);
        ASSERT_NE(echo->factory(*library, *song, slot), nullptr);
        Open();
    }
    void TearDown() override
    {
        if (m_Frame)
        {
            delete m_Frame;
            m_Frame = nullptr;
            Pump();
        }
        for (MixPluginSlot &slot : song->m_MixPlugins)
            slot.Destroy();
        GeneralPageTest::TearDown();
    }

    CSoundFile *song = nullptr;
    std::unique_ptr<PluginLibraryInfo> library;
};

TEST_F(PluginsWhilePlaying, ASlotMoveAndATypedParameter)
{
    CViewGlobals *view = View();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->CurrentPlugin(), 0);
    IMixPlugin *plugin = song->m_MixPlugins[0].instance;
    ASSERT_NE(plugin, nullptr);
    Pump();

    RenderThread render(*song);
    render.WaitForBlocks(10);
    // There and back again: the channel follows its plug-in each time.
    for (int move = 0; move < 2; move++)
    {
        auto answer = AnswerNextModal<CMoveFXSlotDialog>([](CMoveFXSlotDialog &dialog) { dialog.accept(); });
        view->Plugins().move->click();
        render.WaitForBlocks(10);
    }
    const std::uint8_t now = view->CurrentPlugin();
    EXPECT_EQ(song->m_MixPlugins[now].instance, plugin);
    EXPECT_EQ(song->m_ChannelSettings[0].mixPlugin, now + 1u);

    // The field being typed in keeps the typed text only while it has the focus, in the active window.
    QLineEdit &value = *view->Plugins().value;
    value.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(value.window()));
    value.setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return value.hasFocus(); }));
    Pump();
    value.selectAll();
    QTest::keyClicks(&value, QStringLiteral("0.25"));
    render.WaitForBlocks(10);
    render.Stop();
    EXPECT_NEAR(plugin->GetParameter(static_cast<std::uint32_t>(view->CurrentParameter())), 0.25f, 0.01f);
}

// Remove in the Plugin Manager while the song plays through the plug-in: it stores its settings into its slot, the
// slot lets go of it under the lock while the render thread runs, and the song plays on without it.
TEST_F(PluginsWhilePlaying, RemovingItsLibraryKeepsItsSettings)
{
    PluginManager manager(PluginManagerEnvironment{});
    PluginLibraryInfo *echo = nullptr;
    for (const auto &known : manager.Libraries())
    {
        if (known->pluginId1 == library->pluginId1 && known->pluginId2 == library->pluginId2)
            echo = known.get();
    }
    ASSERT_NE(echo, nullptr);
    MixPluginSlot &slot = song->m_MixPlugins[0];
    slot.ReleaseInstance();
    ASSERT_TRUE(manager.CreatePluginInstance(slot, *song));
    ASSERT_NE(slot.instance, nullptr);
    slot.instance->SaveAllParameters();
    const std::vector<std::uint8_t> loaded = slot.state;

    RenderThread render(*song);
    render.WaitForBlocks(10);
    slot.instance->SetParameter(0, 0.9f);
    render.WaitForBlocks(5);
    ASSERT_TRUE(manager.RemoveLibrary(echo));
    render.WaitForBlocks(10);
    render.Stop();
    EXPECT_EQ(slot.instance, nullptr);
    EXPECT_NE(slot.state, loaded) << "the change made while it played is in the slot";
}

} // namespace
