// The LFO's editor as the user reaches it in the running program: the General page's "Editor" button of the
// LFO's slot opens it, the output goes to the echo in the next slot, and a waveform chosen there moves the echo's
// delay while the song plays.

#include "tests/zikdesk/MainWindowFixture.h"

#include "plugins/builtin/DigiBoosterEcho.h"
#include "plugins/builtin/LFOPlugin.h"
#include "soundlib/load/PluginCreation.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/DocumentHost.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/plugins/LFOPluginEditor.h"
#include "zikdesk/plugins/PluginEditorDialog.h"
#include "zikdesk/views/ChildFrm.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using zik::test::MainWindowTest;

namespace
{

// A built-in plug-in of the program's list in the slot, as the selection dialog puts it there.
IMixPlugin *PutBuiltIn(CSoundFile &song, std::uint8_t slot, std::uint32_t id1, std::uint32_t id2, const char *name)
{
    MixPluginSlot &s = song.m_MixPlugins[slot];
    s.info.pluginId1 = id1;
    s.info.pluginId2 = id2;
    std::strncpy(s.info.libraryName, name, sizeof(s.info.libraryName) - 1);
    IPluginManager *manager = IDocumentHost::Current().PluginManager();
    if (!manager || !manager->CreatePluginInstance(s, song))
        return nullptr;
    return s.instance;
}

} // namespace

TEST_F(MainWindowTest, AWaveformChosenInTheLFOEditorMovesItsTargetWhilePlaying)
{
    CViewPattern *patterns = Open(WriteSong("lfo.it", {MOD_TYPE_IT, 64, true}));
    ASSERT_NE(patterns, nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    auto *lfo = dynamic_cast<LFOPlugin *>(PutBuiltIn(song, 0, 0x4F525651, 0x204F464C, "LFO"));
    auto *echo = dynamic_cast<DigiBoosterEcho *>(PutBuiltIn(song, 1, 0x304D4244, 0x6F686345, "Echo"));
    ASSERT_NE(lfo, nullptr);
    ASSERT_NE(echo, nullptr);
    song.m_MixPlugins[0].info.RouteOutputTo(1);
    doc->UpdateAllViews(nullptr, UpdateHint::ForPlugin(0).With(UpdateHint::PluginData | UpdateHint::PluginNames));

    // The General page shows slot 1 (the LFO); its "Editor" button opens the LFO's own editor.
    ASSERT_TRUE(ShowPage(IDD_CONTROL_GLOBALS));
    CViewGlobals *general = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            CChildFrame *child = CChildFrame::GetActiveFrame();
            general = child ? dynamic_cast<CViewGlobals *>(child->GetEditorView()) : nullptr;
            return general && general->LockCount() == 0;
        }));
    ASSERT_EQ(general->CurrentPlugin(), 0);
    general->Plugins().editor->click();
    auto *editor = dynamic_cast<LFOPluginEditor *>(lfo->m_EditorWindow);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->Window()));
    const LFOPluginEditor::Controls &c = editor->GetControls();
    ASSERT_EQ(c.plugins->currentText(), QStringLiteral("FX2: Echo"));

    // The echo's delay as the target, a square wave at full amplitude.
    c.parameters->setFocus();
    QTest::keyClick(c.parameters, Qt::Key_Down);
    ASSERT_EQ(lfo->m_OutputParam, std::uint32_t(DigiBoosterEcho::Delay));
    c.sliders[0]->setValue(1000);
    c.waves[LFOPlugin::Square]->click();
    ASSERT_EQ(lfo->m_WaveForm, std::uint32_t(LFOPlugin::Square));

    // The main toolbar's Play, while the editor window stays open.
    QAction *play = ToolbarAction(DocCommand::Play);
    ASSERT_NE(play, nullptr);
    play->trigger();
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    std::set<float> delays;
    const auto swung = [&] { return delays.count(0.0f) && delays.count(1.0f); };
    for (int i = 0; i < 400 && !swung(); i++)
    {
        Render();
        delays.insert(echo->GetParameter(DigiBoosterEcho::Delay));
    }
    EXPECT_TRUE(swung()) << "a square wave swings the delay between its ends";
    ToolbarAction(32778)->trigger(); // Stop

    // "Editor" opens the target's own editor, and a second press closes it.
    c.editor->click();
    ASSERT_NE(echo->m_EditorWindow, nullptr);
    c.editor->click();
    EXPECT_EQ(echo->m_EditorWindow, nullptr);
}
