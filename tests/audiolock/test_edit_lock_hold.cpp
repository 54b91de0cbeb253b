// How long an edit keeps the player waiting. Each command runs through the program's own path on a sample that the
// playing song strikes on every row, once with 10 000 frames and once with 10 000 000: its work is done beside the
// song, so the longest hold of the audio lock by the editing thread must not grow with the sample (a ratio of the
// two holds, so that a busy machine does not decide it). Undo and redo of each give back the exact bytes.

#include "tests/audiolock/RenderThread.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "tests/zikdesk/sample/SamplePaneFixture.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/pattern/AmplifyDialog.h"
#include "zikdesk/sample/SampleDialogs.h"
#include "zikdesk/sample/SamplePaneRegistration.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/tree/ModTreeCommands.h"
#include "zikdesk/views/ViewMessages.h"

#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

namespace zik::test
{
namespace
{

constexpr std::uint32_t ShortFrames = 10000, LongFrames = 10000000;
// A hold that grew with the sample would be about 1000 times the short one.
constexpr std::int64_t AllowedFactor = 30;
constexpr int Repeats = 3;

class EditLockHold : public SamplePaneTest
{
public:
    void SetUp() override
    {
        SamplePaneTest::SetUp();
        RegisterSampleView();
        AudioLockTiming::Enable(true);
    }
    void TearDown() override
    {
        AudioLockTiming::Enable(false);
        Close();
        SamplePaneTest::TearDown();
        UnregisterSampleView();
    }
    void Close()
    {
        m_Render.reset();
        delete m_Frame;
        m_Frame = nullptr;
        Pump();
        m_Document.reset();
    }

    // A song whose every row strikes sample 1: `frames` frames of a looped 16-bit ramp, off centre and below full
    // scale so that Normalize and Remove DC Offset have work; the Samples page open on it, the render thread
    // playing.
    CViewSample &Play(std::uint32_t frames, bool stereo, MODTYPE type = MOD_TYPE_IT)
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
        if (!song.m_Patterns.IsValidPat(0))
        {
            EXPECT_TRUE(song.m_Patterns.CreateAt(0, 16));
        }
        for (std::uint32_t row = 0; row < song.m_Patterns[0].GetNumRows(); row++)
        {
            PatternCell &cell = song.m_Patterns[0].GetCell(row, 0);
            cell.note = 61;
            cell.instr = 1;
        }
        song.m_Sequences().assign({0});
        song.m_DefaultSpeed = 1;
        song.m_RepeatCount = -1;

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
    Sample &Slot(SAMPLEINDEX slot = 1) { return m_Document->Song().m_Samples[slot]; }
    static int Key(CViewSample &view, std::uint32_t command)
    {
        return int(SendPrivateMessage(&view, ViewMsg::KeyCommand, command, 0));
    }
    // What undo must give back: the data, their length and their format.
    std::size_t State(SAMPLEINDEX slot = 1)
    {
        const Sample &sample = Slot(slot);
        const std::string_view bytes(static_cast<const char *>(sample.GetData()),
                                     sample.GetData() ? sample.GetSizeInBytes() : 0);
        return std::hash<std::string_view>{}(bytes) ^ (std::size_t(sample.m_Length) << 20) ^
               std::size_t(sample.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo));
    }
    // The longest hold of the audio lock by this thread while `action` runs, in nanoseconds.
    std::int64_t Hold(const std::function<void()> &action)
    {
        m_Render->WaitForBlocks(2);
        AudioLockTiming::Reset();
        action();
        return AudioLockTiming::LongestHold();
    }

    std::unique_ptr<RenderThread> m_Render;
    ScriptedUserInteraction m_User;
};

// What the command table reaches: the pane and the view of the open sample.
class EditLockHoldAccess
{
public:
    EditLockHoldAccess(CCtrlSamples &pane, CViewSample &view) : pane(pane), view(view) {}
    CCtrlSamples &pane;
    CViewSample &view;
    void Select(std::uint32_t frames) { view.SetCurSel(frames / 10, frames / 10 * 9); }
    int Key(std::uint32_t command) { return int(SendPrivateMessage(&view, ViewMsg::KeyCommand, command, 0)); }
};

struct Command
{
    const char *name;
    bool stereo;
    // Runs the command on the open sample of `frames` frames.
    std::function<void(EditLockHoldAccess &, std::uint32_t frames)> run;
};

struct Holds
{
    std::int64_t command = 0, undo = 0, redo = 0;
};

const Command kCommands[] = {
    {"Normalize", false, [](EditLockHoldAccess &a, std::uint32_t) { a.pane.OnCommand(CCtrlSamples::idNormalize, false); }},
    {"Reverse", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.Select(frames);
         a.pane.OnCommand(CCtrlSamples::idReverse, false);
     }},
    {"Invert", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.Select(frames);
         a.pane.OnCommand(CCtrlSamples::idInvert, false);
     }},
    {"Amplify", false,
     [](EditLockHoldAccess &a, std::uint32_t)
     {
         a.pane.m_RunDialog = [](QDialog &dialog)
         {
             auto &amp = dynamic_cast<CAmpDlg &>(dialog);
             amp.FactorBox().setValue(50);
             amp.accept();
             return true;
         };
         a.pane.ToolbarAction(CCtrlSamples::idAmplify)->trigger();
     }},
    {"Quick Fade", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         // A fade in: the selection starts at the sample's start.
         a.view.SetCurSel(0, frames / 2);
         a.pane.OnCommand(CCtrlSamples::idQuickFade, false);
     }},
    {"Silence", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.Select(frames);
         a.pane.OnCommand(CCtrlSamples::idSilence, false);
     }},
    {"Remove DC Offset", false,
     [](EditLockHoldAccess &a, std::uint32_t) { a.pane.OnCommand(CCtrlSamples::idRemoveDC, false); }},
    {"Sign / Unsign", false,
     [](EditLockHoldAccess &a, std::uint32_t) { a.pane.OnCommand(CCtrlSamples::idSignUnsign, false); }},
    {"Stereo Separation", true,
     [](EditLockHoldAccess &a, std::uint32_t)
     {
         a.pane.m_AskNumber = [](const zik::ustring &, double, double, double) { return 150.0; };
         a.pane.OnCommand(CCtrlSamples::idStereoSeparation, false);
     }},
    {"Mix to Mono", true, [](EditLockHoldAccess &a, std::uint32_t) { a.Key(CViewSample::kcMonoMix); }},
    {"8-Bit Conversion", false, [](EditLockHoldAccess &a, std::uint32_t) { a.Key(CViewSample::kcConvertBits); }},
    {"Delete Selection", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.Select(frames);
         a.Key(CViewSample::kcDeleteSelection);
     }},
    {"Trim", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.Select(frames);
         a.Key(CViewSample::kcTrimLoop);
     }},
    {"Crossfade Loop", false,
     [](EditLockHoldAccess &a, std::uint32_t)
     {
         a.pane.m_RunDialog = [](QDialog &dialog)
         {
             dynamic_cast<CSampleXFadeDlg &>(dialog).accept();
             return true;
         };
         a.pane.OnCommand(CCtrlSamples::idCrossfade, false);
     }},
    {"Insert Paste", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.view.SetCurSel(0, 1000);
         a.Key(CViewSample::kcCopy);
         a.view.SetCurSel(frames / 2, frames / 2);
         a.Key(CViewSample::kcInsertPaste);
     }},
    {"Mix Paste", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.view.SetCurSel(0, 1000);
         a.Key(CViewSample::kcCopy);
         a.view.SetCurSel(frames / 2, frames / 2);
         a.view.m_RunDialog = [](QDialog &dialog)
         {
             dynamic_cast<CMixSampleDlg &>(dialog).accept();
             return true;
         };
         a.Key(CViewSample::kcMixPaste);
     }},
    {"Slice at Cues", false, [](EditLockHoldAccess &a, std::uint32_t) { a.Key(CViewSample::kcSliceAtCues); }},
    {"Add Silence", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.view.m_RunDialog = [frames](QDialog &dialog)
         {
             auto &silence = dynamic_cast<AddSilenceDlg &>(dialog);
             silence.m_Mode = AddSilenceDlg::AddAtEnd;
             silence.m_Value = frames / 10;
             return true;
         };
         a.Key(CViewSample::kcAddSilence);
     }},
    {"Draw", false,
     [](EditLockHoldAccess &a, std::uint32_t)
     {
         if (!a.view.IsDrawMode())
             a.Key(CViewSample::kcToggleDraw);
         QWidget *surface = a.view.viewport();
         QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(100, 40));
         for (const int x : {300, 600})
         {
             QMouseEvent move(QEvent::MouseMove, QPointF(x, 150), surface->mapToGlobal(QPointF(x, 150)),
                              Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(surface, &move);
         }
         QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(600, 150));
     }},
};

TEST_F(EditLockHold, EachSampleCommandHoldsTheLockForASwapWhateverTheLength)
{
    for (const Command &command : kCommands)
    {
        SCOPED_TRACE(command.name);
        Holds holds[2];
        for (const int size : {0, 1})
        {
            const std::uint32_t frames = size == 0 ? ShortFrames : LongFrames;
            Holds &hold = holds[size];
            hold.command = hold.undo = hold.redo = size == 0 ? 0 : INT64_MAX;
            auto keep = [size](std::int64_t &figure, std::int64_t value)
            { figure = size == 0 ? std::max(figure, value) : std::min(figure, value); };

            CViewSample &view = Play(frames, command.stereo);
            EditLockHoldAccess access(Pane(), view);
            const std::size_t original = State();
            std::size_t edited = 0;
            for (int r = 0; r < Repeats; r++)
            {
                keep(hold.command, Hold([&] { command.run(access, frames); }));
                Pump();
                if (r == 0)
                    edited = State();
                ASSERT_NE(State(), original) << "the command did nothing";
                ASSERT_EQ(State(), edited);
                keep(hold.undo, Hold([&] { Key(view, CViewSample::kcUndo); }));
                ASSERT_EQ(State(), original) << "undo";
                keep(hold.redo, Hold([&] { Key(view, CViewSample::kcRedo); }));
                ASSERT_EQ(State(), edited) << "redo";
                Key(view, CViewSample::kcUndo);
                ASSERT_EQ(State(), original);
            }
        }
        EXPECT_LE(holds[1].command, AllowedFactor * holds[0].command)
            << holds[1].command << " ns against " << holds[0].command << " ns";
        EXPECT_LE(holds[1].undo, AllowedFactor * holds[0].undo)
            << "undo: " << holds[1].undo << " ns against " << holds[0].undo << " ns";
        EXPECT_LE(holds[1].redo, AllowedFactor * holds[0].redo)
            << "redo: " << holds[1].redo << " ns against " << holds[0].redo << " ns";
    }
}

// The module tree's Duplicate and Delete of the playing sample and "Initialize OPL Instrument" over it: the copy is
// made and the replaced buffer freed beside the song.
TEST_F(EditLockHold, TreeCommandsAndOPLInitializationHoldTheLockForASwapWhateverTheLength)
{
    const struct
    {
        const char *name;
        MODTYPE type;
        std::function<bool(EditLockHold &)> run;
    } commands[] = {
        {"Duplicate Sample", MOD_TYPE_IT,
         [](EditLockHold &test)
         {
             return ModTreeCommands::InsertOrDuplicate(test.Doc(),
                                                       TreeItemRef{1, 0, TreeItemKind::Sample}, false, nullptr);
         }},
        {"Delete Sample", MOD_TYPE_IT,
         [](EditLockHold &test)
         {
             return ModTreeCommands::DeleteItem(test.Doc(),
                                                TreeItemRef{1, 0, TreeItemKind::Sample}, nullptr);
         }},
        {"Initialize OPL Instrument", MOD_TYPE_S3M,
         [](EditLockHold &test) { return test.Pane().OnCommand(CCtrlSamples::idInitOPL, false); }},
    };
    m_User.defaultBoxAnswer = MessageBoxResult::Yes; // "Remove sample 1?"
    for (const auto &command : commands)
    {
        SCOPED_TRACE(command.name);
        std::int64_t holds[2] = {0, INT64_MAX};
        for (const int size : {0, 1})
        {
            for (int r = 0; r < Repeats; r++)
            {
                Play(size == 0 ? ShortFrames : LongFrames, false, command.type);
                const std::size_t original = State();
                bool done = false;
                const std::int64_t hold = Hold([&] { done = command.run(*this); });
                ASSERT_TRUE(done);
                holds[size] = size == 0 ? std::max(holds[size], hold) : std::min(holds[size], hold);
                if (command.name == std::string_view("Duplicate Sample"))
                {
                    EXPECT_EQ(State(2), original);
                    continue;
                }
                Key(View(), CViewSample::kcUndo);
                EXPECT_EQ(State(), original) << "undo";
            }
        }
        EXPECT_LE(holds[1], AllowedFactor * holds[0]) << holds[1] << " ns against " << holds[0] << " ns";
    }
}

} // namespace
} // namespace zik::test
