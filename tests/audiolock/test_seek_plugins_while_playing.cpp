// A seek that passes a parameter-control note on its way to the row tells the plug-in the parameter the note set;
// each such call goes into the plug-in (an exchange with its bridge when it runs in one), so it is made after the
// audio lock, never under it. The seek here is a click on an order while the pane follows the playing song.

#include "tests/audiolock/EditLockHoldFixture.h"

#include "tests/soundlib/TestPlugin.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/patternpane/OrderList.h"

#include <QScrollBar>

#include <array>
#include <atomic>
#include <thread>

namespace zik::test
{
namespace
{

// Notes the parameter calls the editing thread makes, and whether the audio lock was held for any of them; the
// render thread, which plays the same notes, is not watched.
struct ParameterProbe final : TestPluginBase
{
    ParameterProbe(CSoundFile &song, MixPluginSlot &slot) : TestPluginBase(nullptr, &song, &slot) {}
    uint32_t GetNumParameters() const override { return 8; }
    void SetParameter(uint32_t index, float value) override
    {
        if (Watch() && index < values.size())
            values[index].store(value);
    }
    float GetParameter(uint32_t index) override { return index < values.size() ? values[index].load() : 0.0f; }
    void BeginSetProgram(int32_t) override { Watch(); }
    void EndSetProgram() override { Watch(); }

    bool Watch()
    {
        if (std::this_thread::get_id() != editor)
            return false;
        calls++;
        if (GlobalMutex::Instance().IsLockedByCurrentThread())
            underLock = true;
        return true;
    }

    const std::thread::id editor = std::this_thread::get_id();
    std::array<std::atomic<float>, 8> values{};
    std::atomic<int> calls{0};
    std::atomic<bool> underLock{false};
};

class SeekPluginsWhilePlaying : public EditLockHold
{
public:
    void SetUp() override
    {
        EditLockHold::SetUp();
        RegisterPatternView(m_Settings.get());
        RegisterPatternPane();
    }
    void TearDown() override
    {
        Close();
        UnregisterPatternPane();
        UnregisterPatternView();
        EditLockHold::TearDown();
    }
};

TEST_F(SeekPluginsWhilePlaying, AnOrderClickSetsTheParametersItPassedAfterTheLock)
{
    ParameterProbe *probe = nullptr;
    Play(ShortFrames, false, MOD_TYPE_NATIVE,
         [&](CSoundFile &song)
         {
             ShapeSong(song, SongSizes[0]);
             // Row 1 of order 0: parameter 3 of the plug-in in slot 1 to 500 of 999.
             PatternCell &cell = song.m_Patterns[0].GetCell(1, 1);
             cell.note = Notes::PC;
             cell.instr = 1;
             cell.SetValueVolCol(3);
             cell.SetValueEffectCol(500);
             MixPluginSlot &slot = song.m_MixPlugins[0];
             slot.info.pluginId1 = 0x50726F62;
             probe = new ParameterProbe(song, slot);
             slot.instance = probe;
         });
    ASSERT_NE(probe, nullptr);
    ShowPage(QStringLiteral("Patterns"));
    auto *pane = dynamic_cast<CCtrlPatterns *>(m_Frame->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->IsFollowSong());
    COrderList &list = pane->GetOrderList();
    list.horizontalScrollBar()->setValue(0);
    Pump();
    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        probe->values[3].store(0.0f);
        probe->calls = 0;
        m_Render->WaitForBlocks(2);
        const QPoint second((1 - list.GetFirstVisible()) * list.ColumnWidth() + list.ColumnWidth() / 2,
                            list.viewport()->height() / 2);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, second);
        ASSERT_EQ(list.GetCurrentOrder(), 1);
        EXPECT_GT(probe->calls.load(), 0) << "the seek told the plug-in";
        EXPECT_NEAR(probe->values[3].load(), 500.0f / 999.0f, 1e-4f);
        EXPECT_FALSE(probe->underLock.load());
        m_Render->WaitForBlocks(2);
        // Back to order 0 for the next round: a seek that passes no such note.
        const QPoint first((0 - list.GetFirstVisible()) * list.ColumnWidth() + list.ColumnWidth() / 2,
                           list.viewport()->height() / 2);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, first);
        ASSERT_EQ(list.GetCurrentOrder(), 0);
    }
}

} // namespace
} // namespace zik::test
