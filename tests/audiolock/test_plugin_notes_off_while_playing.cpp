// Panic, play after a pause, play from the cursor and a click on an order while the pane follows the song all stop
// every note of the plug-ins. A plug-in call can take long (a bridged plug-in answers from another process), so the
// editing thread only asks, under the audio lock, and the render thread stops them at its next block, before the
// first note of the new position.

#include "tests/audiolock/EditLockHoldFixture.h"

#include "tests/soundlib/TestPlugin.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/patternpane/OrderList.h"

#include <QScrollBar>

#include <atomic>
#include <thread>

namespace zik::test
{
namespace
{

// An instrument plug-in that notes who stops its notes: the render thread, or the editing thread and whether it
// held the audio lock then; and whether a note reached it while a stop asked of the song still waited.
struct NotesOffProbe final : TestPluginBase
{
    NotesOffProbe(CSoundFile &song, MixPluginSlot &slot) : TestPluginBase(nullptr, &song, &slot) {}
    bool IsInstrument() const override { return true; }
    bool CanReceiveMidi() const override { return true; }
    void PlayMidiNote(const Instrument &, uint32_t note, uint32_t, uint16_t) override
    {
        if (note < 1 || note > 120 || std::this_thread::get_id() == editor)
            return;
        // The render thread plays the notes under the lock, where the request is written.
        if (m_Song->PluginNotesOffRequested())
            noteBeforeStop = true;
        if (renderStops > 0)
            notesAfterStop++;
    }
    void AllNotesOffHard() override
    {
        if (std::this_thread::get_id() != editor)
        {
            renderStops++;
            return;
        }
        if (GlobalMutex::Instance().IsLockedByCurrentThread())
            underLock = true;
    }
    void Reset()
    {
        renderStops = 0;
        notesAfterStop = 0;
        underLock = false;
        noteBeforeStop = false;
    }

    const std::thread::id editor = std::this_thread::get_id();
    std::atomic<int> renderStops{0}, notesAfterStop{0};
    std::atomic<bool> underLock{false}, noteBeforeStop{false};
};

class PluginNotesOffWhilePlaying : public EditLockHold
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

    // The song plays through the probe: every row of its two patterns strikes instrument 1, which plays on the
    // plug-in in slot 1. Its window shows the Patterns page, opened over the document as the program opens it, and
    // the main frame plays it. Order 0 holds pattern 0, the many orders after it pattern 1: the song never runs out
    // of orders while the test runs, since starting over stops the plug-ins' notes as well.
    NotesOffProbe &Start()
    {
        Close();
        ModuleViewDocument &document = MakeDocument(MOD_TYPE_NATIVE);
        CSoundFile &song = document.Song();
        document.AddSine(1, 1000);
        ShapeSong(song, SongSizes[0]);
        for (std::uint32_t row = 0; row < song.m_Patterns[1].GetNumRows(); row++)
            song.m_Patterns[1].GetCell(row, 0) = song.m_Patterns[0].GetCell(row, 0);
        std::vector<PATTERNINDEX> order(200, 1);
        order[0] = 0;
        song.m_Sequences().assign(order.begin(), order.end());
        delete song.m_Instruments[1];
        auto *instrument = new Instrument(1);
        instrument->m_MixPlugin = 1;
        instrument->m_MidiChannel = 1;
        song.m_Instruments[1] = instrument;
        song.m_NumInstruments = std::max<INSTRUMENTINDEX>(song.m_NumInstruments, 1);
        MixPluginSlot &slot = song.m_MixPlugins[0];
        slot.info.pluginId1 = 0x50726F62;
        auto *probe = new NotesOffProbe(song, slot);
        slot.instance = probe;
        document.host.playingSong = &song;

        m_Frame = CChildFrame::Create(*m_Area, Doc().ViewDocument());
        EXPECT_NE(m_Frame, nullptr);
        m_Frame->ActivateFrame();
        Pump();
        ShowPage(QStringLiteral("Patterns"));
        m_Render = std::make_unique<RenderThread>(song);
        m_Render->WaitForBlocks(10);
        return *probe;
    }
    // Clicks the order in the pane's order list.
    void ClickOrder(ORDERINDEX order)
    {
        auto *pane = dynamic_cast<CCtrlPatterns *>(m_Frame->GetPaneHost()->GetCurrentControlDlg());
        ASSERT_NE(pane, nullptr);
        ASSERT_TRUE(pane->IsFollowSong());
        COrderList &list = pane->GetOrderList();
        list.horizontalScrollBar()->setValue(0);
        Pump();
        const QPoint at((order - list.GetFirstVisible()) * list.ColumnWidth() + list.ColumnWidth() / 2,
                        list.viewport()->height() / 2);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_EQ(list.GetCurrentOrder(), order);
    }
    // Waits until the render thread has done what `done` looks for, or has rendered a good many blocks without.
    void WaitUntil(const std::function<bool()> &done)
    {
        const std::size_t until = m_Render->Blocks() + 2000;
        while (!done() && m_Render->Blocks() < until)
            std::this_thread::yield();
    }
};

TEST_F(PluginNotesOffWhilePlaying, TheRenderThreadStopsThePluginNotesBeforeTheNewPositionPlays)
{
    NotesOffProbe &probe = Start();
    CSoundFile &song = m_Document->Song();
    ASSERT_TRUE(Doc().IsPlaying());
    struct Command
    {
        const char *name;
        std::function<void(int round)> run;
    };
    const Command commands[] = {
        {"the Panic key", [&](int) { Doc().OnCustomKeyMsg(kcPanic); }},
        {"play while paused (a preview with nothing playing leaves the song paused)",
         [&](int)
         {
             {
                 AudioCriticalSection lock;
                 song.m_SongFlags |= SongFlag::Paused;
             }
             Doc().OnCustomKeyMsg(kcPlaySongPauseSong);
         }},
        {"an order click while following", [&](int round) { ClickOrder(round % 2 == 0 ? 1 : 2); }},
        {"play song from cursor", [&](int) { Doc().OnCustomKeyMsg(kcPlaySongFromCursor); }},
        {"play pattern from cursor", [&](int) { Doc().OnCustomKeyMsg(kcPlayPatternFromCursor); }},
    };
    // Twice over, so that each command also comes after every other one.
    for (int round = 0; round < 2; round++)
    {
        for (const Command &command : commands)
        {
            SCOPED_TRACE(std::string(command.name) + ", round " + std::to_string(round));
            m_Render->WaitForBlocks(2);
            probe.Reset();
            command.run(round);
            {
                AudioCriticalSection lock;
                ASSERT_FALSE(song.m_SongFlags & SongFlag::Paused);
            }
            WaitUntil([&] { return probe.notesAfterStop > 0; });
            EXPECT_GT(probe.renderStops.load(), 0) << "the render thread stopped the notes";
            EXPECT_GT(probe.notesAfterStop.load(), 0) << "the song played on";
            EXPECT_FALSE(probe.noteBeforeStop.load()) << "a note went before the stop";
            EXPECT_FALSE(probe.underLock.load()) << "the editing thread called the plug-in under the lock";
        }
    }
}

} // namespace
} // namespace zik::test
