#pragma once

// The fixture of the audio-lock hold tests: a song played by a render thread in a document window, the longest
// hold of the lock by the editing thread while a command runs, and the pair of figures (short and long runs) that
// must not differ by more than a small factor.

#include "tests/audiolock/RenderThread.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "tests/zikdesk/sample/SamplePaneFixture.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/doc/CModCleanupDlg.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/instrument/InstrumentPaneRegistration.h"
#include "zikdesk/instrument/ViewInstrument.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/pattern/AmplifyDialog.h"
#include "zikdesk/pattern/PatternViewRegistration.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/patternpane/PatternPaneRegistration.h"
#include "zikdesk/sample/SampleDialogs.h"
#include "zikdesk/sample/SamplePaneRegistration.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/songdlg/ModTypeDlg.h"
#include "zikdesk/songdlg/SongDialogs.h"
#include "zikdesk/tree/ModTreeCommands.h"
#include "zikdesk/tree/ModTreeDragCore.h"
#include "zikdesk/tree/TreeStore.h"
#include "zikdesk/views/TreeDragRecord.h"
#include "zikdesk/views/ViewMessages.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>
#include <unistd.h>

namespace zik::test
{

constexpr std::uint32_t ShortFrames = 10000, LongFrames = 10000000;
// A hold that grew with the sample would be about 1000 times the short one.
constexpr std::int64_t AllowedFactor = 30;
constexpr int Repeats = 3;

struct Holds;

class EditLockHold : public SamplePaneTest
{
public:
    void SetUp() override
    {
        SamplePaneTest::SetUp();
        RegisterSampleView();
        RegisterInstrumentPane();
        AudioLockTiming::Enable(true);
    }
    void TearDown() override
    {
        AudioLockTiming::Enable(false);
        Close();
        SamplePaneTest::TearDown();
        UnregisterSampleView();
        UnregisterInstrumentPane();
    }
    void Close()
    {
        if (m_Tree)
        {
            m_Tree->OnDocumentClosed(Doc());
            m_Tree->OnDocumentClosed(m_Source->doc);
            m_Tree.reset();
        }
        m_Render.reset();
        delete m_Frame;
        m_Frame = nullptr;
        Pump();
        m_Document.reset();
        m_Source.reset();
    }

    // A song whose every row strikes sample 1: `frames` frames of a looped 16-bit ramp, off centre and below full
    // scale so that Normalize and Remove DC Offset have work; the Samples page open on it, the render thread
    // playing. `prepare` shapes the song further before it plays.
    CViewSample &Play(std::uint32_t frames, bool stereo, MODTYPE type = MOD_TYPE_IT,
                      const std::function<void(CSoundFile &)> &prepare = {})
    {
        Close();
        ModuleViewDocument &document = MakeDocument(type);
        CSoundFile &song = document.Song();
        Sample &sample = song.m_Samples[1];
        sample.ResetToDefaults(song.GetType());
        sample.m_Flags |= SampleFlag::SixteenBit | (stereo ? SampleFlag::Stereo : 0);
        sample.m_Length = frames;
        sample.m_C5Rate = 8363;
        EXPECT_NE(sample.AllocateData(), 0u);
        const std::size_t values = std::size_t(frames) * sample.ChannelCount();
        for (std::size_t i = 0; i < values; i++)
            sample.GetSample16()[i] = std::int16_t(int(i * 37 % 20000) - 5000);
        sample.m_LoopStart = frames / 4;
        sample.m_LoopEnd = frames / 4 * 3;
        sample.m_Flags |= SampleFlag::Loop;
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = 1;
        song.SetSampleName(1, "ramp");
        EXPECT_TRUE(StrikeEveryRow(song));
        if (prepare)
            prepare(song);

        OpenSamplesPage();
        auto *view = dynamic_cast<CViewSample *>(m_Frame->GetEditorView());
        EXPECT_NE(view, nullptr);
        view->resize(1000, 200 + CViewSample::ToolbarHeight);
        Pump();
        m_Render = std::make_unique<RenderThread>(song);
        m_Render->WaitForBlocks(10);
        return *view;
    }
    CCtrlSamples &Pane() { return *dynamic_cast<CCtrlSamples *>(m_Frame->GetPaneHost()->GetCurrentControlDlg()); }
    CModDoc &Doc() { return *m_Document->GetModDoc(); }
    CViewSample &View() { return *dynamic_cast<CViewSample *>(m_Frame->GetEditorView()); }
    QWidget *Editor() { return m_Frame->GetEditorView(); }
    Sample &Slot(SAMPLEINDEX slot = 1) { return m_Document->Song().m_Samples[slot]; }
    static int Key(CViewSample &view, std::uint32_t command)
    {
        return int(SendPrivateMessage(&view, ViewMsg::KeyCommand, command, 0));
    }
    // What undo must give back: the data, their length and their format.
    static std::size_t State(const Sample &sample)
    {
        const std::string_view bytes(static_cast<const char *>(sample.GetData()),
                                     sample.GetData() ? sample.GetSizeInBytes() : 0);
        return std::hash<std::string_view>{}(bytes) ^ (std::size_t(sample.m_Length) << 20) ^
               std::size_t(sample.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo));
    }
    std::size_t State(SAMPLEINDEX slot = 1) { return State(Slot(slot)); }
    // The same of an instrument: its names, maps, levels and volume envelope.
    std::size_t InstrumentState(INSTRUMENTINDEX slot = 1)
    {
        const Instrument *instrument = m_Document->Song().m_Instruments[slot];
        if (instrument == nullptr)
            return 0;
        std::string bytes(instrument->m_Name, sizeof(instrument->m_Name));
        bytes.append(instrument->m_FileName, sizeof(instrument->m_FileName));
        bytes.append(reinterpret_cast<const char *>(instrument->m_SampleMap.data()), sizeof(instrument->m_SampleMap));
        bytes.append(reinterpret_cast<const char *>(instrument->m_NoteMap.data()), sizeof(instrument->m_NoteMap));
        bytes += std::to_string(instrument->m_GlobalVolume) + '/' + std::to_string(instrument->m_FadeOut);
        for (const EnvelopePoint &point : instrument->m_VolumeEnvelope)
            bytes += std::to_string(point.m_Tick) + ':' + std::to_string(point.m_Value) + ',';
        return std::hash<std::string>{}(bytes);
    }
    // Another open song, to copy from: its instrument 1 plays its own `frames`-frame sample, another ramp.
    CSoundFile &Source(std::uint32_t frames)
    {
        m_Source = std::make_unique<SampleDocument>(MOD_TYPE_IT);
        CSoundFile &song = m_Source->Song();
        Sample &sample = song.m_Samples[1];
        sample.ResetToDefaults(song.GetType());
        sample.m_Flags |= SampleFlag::SixteenBit;
        sample.m_Length = frames;
        sample.m_C5Rate = 8363;
        EXPECT_NE(sample.AllocateData(), 0u);
        for (std::uint32_t i = 0; i < frames; i++)
            sample.GetSample16()[i] = std::int16_t(int(i * 53 % 30000) - 15000);
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = 1;
        song.SetSampleName(1, "other ramp");
        delete song.m_Instruments[1];
        auto *instrument = new Instrument(1);
        std::snprintf(instrument->m_Name, sizeof(instrument->m_Name), "copied");
        instrument->m_GlobalVolume = 40;
        instrument->m_VolumeEnvelope.assign({{0, 64}, {10, 20}, {30, 50}});
        song.m_Instruments[1] = instrument;
        song.m_NumInstruments = 1;
        return song;
    }
    // Cleanup as the Edit menu's item sends it, with only these options checked in its dialog (which remembers the
    // last choice), then OK.
    bool Cleanup(std::initializer_list<ModCleanup::Option> options)
    {
        OnNextModal<CModCleanupDlg>(
            [options](CModCleanupDlg &dialog)
            {
                for (std::size_t i = 0; i < ModCleanup::OptionCount; i++)
                {
                    if (dialog.OptionBox(ModCleanup::Option(i))->isChecked())
                        dialog.OptionBox(ModCleanup::Option(i))->click();
                }
                for (const ModCleanup::Option option : options)
                    dialog.OptionBox(option)->click();
                dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            });
        return Doc().OnDocumentCommand(DocCommand::Cleanup) && m_ModalAnswered;
    }
    // Clicks the window's tab of the page.
    void ShowPage(const QString &page)
    {
        CModTabCtrl &tabs = m_Frame->GetPaneHost()->GetTabCtrl();
        for (int i = 0; i < tabs.count(); i++)
        {
            if (tabs.tabText(i) == page)
                QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.tabRect(i).center());
        }
        Pump();
    }
    // Runs `answer` on the next modal dialog of type D as soon as it shows (one the command opens and execs).
    template <typename D>
    void OnNextModal(std::function<void(D &)> answer)
    {
        m_ModalAnswered = false;
        m_ModalTimer = std::make_unique<QTimer>();
        m_ModalTimer->setInterval(0);
        QObject::connect(m_ModalTimer.get(), &QTimer::timeout, m_ModalTimer.get(),
                         [this, answer]
                         {
                             if (auto *dialog = dynamic_cast<D *>(QApplication::activeModalWidget()))
                             {
                                 m_ModalTimer->stop();
                                 m_ModalAnswered = true;
                                 answer(*dialog);
                             }
                         });
        m_ModalTimer->start();
    }
    // The longest hold of the audio lock by this thread while `action` runs, in nanoseconds. The longest of the
    // commit's swaps in it is kept for Swap.
    std::int64_t Hold(const std::function<void()> &action)
    {
        m_Render->WaitForBlocks(2);
        AudioLockTiming::Reset();
        action();
        m_Swap = AudioLockTiming::LongestSwap();
        m_Swaps = AudioLockTiming::Swaps();
        return AudioLockTiming::LongestHold();
    }
    // The longest time the last Hold's action spent in the exchange of what its commit built (see
    // AudioLockTiming::Swap): free of the rest of the hold, a step per pattern or order stands out there. A
    // command that made no such exchange fails.
    std::int64_t Swap()
    {
        EXPECT_GT(m_Swaps, 0) << "the command swapped nothing in";
        return m_Swap;
    }

    // The command on the open sample, its undo and its redo, `repeats` times with an undo after each redo, each
    // timed into `hold` (see Keep): the command changes the sample, every undo gives back its bytes, every redo the
    // edited ones.
    void HoldsOfSampleCommand(int size, Holds &hold, const std::function<void()> &command, int repeats = Repeats);

    std::unique_ptr<RenderThread> m_Render;
    std::int64_t m_Swap = 0, m_Swaps = 0;
    ScriptedUserInteraction m_User;
    std::unique_ptr<SampleDocument> m_Source;
    std::unique_ptr<QTimer> m_ModalTimer;
    bool m_ModalAnswered = false;
    // The module tree over this song and the other one.
    std::unique_ptr<MemoryTreeStore> m_TreeStore;
    std::unique_ptr<ModTreeCore> m_Tree;
};

struct Holds
{
    std::int64_t command = 0, undo = 0, redo = 0;
    // Where Keep starts for a size: the short runs' longest from nothing, the long runs' shortest from the top.
    static Holds For(int size)
    {
        const std::int64_t first = size == 0 ? 0 : INT64_MAX;
        return {first, first, first};
    }
};

// What a size's runs leave to compare: the longest hold of the short runs (size 0), the shortest of the long ones
// (size 1), so that the long one fails only when each of its runs outgrew the worst short one.
inline void Keep(int size, std::int64_t &figure, std::int64_t hold)
{
    figure = size == 0 ? std::max(figure, hold) : std::min(figure, hold);
}

inline void EditLockHold::HoldsOfSampleCommand(int size, Holds &hold, const std::function<void()> &command, int repeats)
{
    const std::size_t original = State();
    std::size_t edited = 0;
    for (int r = 0; r < repeats; r++)
    {
        Keep(size, hold.command, Hold(command));
        Pump();
        if (r == 0)
            edited = State();
        ASSERT_NE(State(), original) << "the command did nothing";
        ASSERT_EQ(State(), edited);
        Keep(size, hold.undo, Hold([&] { Key(View(), CViewSample::kcUndo); }));
        ASSERT_EQ(State(), original) << "undo";
        Keep(size, hold.redo, Hold([&] { Key(View(), CViewSample::kcRedo); }));
        ASSERT_EQ(State(), edited) << "redo";
        Key(View(), CViewSample::kcUndo);
        ASSERT_EQ(State(), original);
    }
}

// The long runs' holds are no more than the allowed factor over the short runs'.
inline void ExpectNoGrowth(const std::int64_t (&holds)[2], const char *what = "")
{
    EXPECT_LE(holds[1], AllowedFactor * holds[0]) << what << holds[1] << " ns against " << holds[0] << " ns";
}
inline void ExpectNoGrowth(const Holds (&holds)[2])
{
    ExpectNoGrowth({holds[0].command, holds[1].command});
    ExpectNoGrowth({holds[0].undo, holds[1].undo}, "undo: ");
    ExpectNoGrowth({holds[0].redo, holds[1].redo}, "redo: ");
}

// The two songs of the whole-song commands: a small one (4 channels, 2 patterns of 64 rows) and a large one (127
// channels, 200 patterns of 1024 rows).
struct SongSize
{
    CHANNELINDEX channels;
    PATTERNINDEX patterns;
    std::uint32_t rows;
};
constexpr SongSize SongSizes[2] = {{4, 2, 64}, {127, 200, 1024}};

// Every pattern played in order, with a note on each channel of its first and last rows; channel 1 strikes sample 1
// on every row of pattern 0.
inline void ShapeSong(CSoundFile &song, const SongSize &size)
{
    song.m_Patterns.ClearAll();
    song.m_NumChannels = size.channels;
    std::vector<PATTERNINDEX> order;
    for (PATTERNINDEX p = 0; p < size.patterns; p++)
    {
        ASSERT_TRUE(song.m_Patterns.CreateAt(p, size.rows));
        for (CHANNELINDEX c = 0; c < size.channels; c++)
        {
            for (const std::uint32_t row : {0u, size.rows - 1})
                song.m_Patterns[p].GetCell(row, c) = PatternCell{61, 1, VolumeCommand::None, EffectCommand::None, 0, 0};
        }
        order.push_back(p);
    }
    ASSERT_TRUE(StrikeEveryRow(song));
    song.m_Sequences().assign(order.begin(), order.end());
}

} // namespace zik::test
