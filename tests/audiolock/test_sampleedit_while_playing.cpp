// The sample editor while the song plays: every row of the song strikes the edited sample again, so the render
// thread reads its header, loops, data and padding under the audio lock on every tick. Each test runs the editor's
// own commands (the pane's fields and buttons, the view's keys and menu, the clipboard, drops and the OPL panel) on
// that sample; under ThreadSanitizer a write the lock does not cover is a race report.

#include "tests/audiolock/RenderThread.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "tests/soundlib/banks/BankBuilder.h"
#include "tests/zikdesk/sample/SamplePaneFixture.h"
#include "zikdesk/sample/OPLInstrDlg.h"
#include "zikdesk/sample/SampleDialogs.h"
#include "zikdesk/sample/SamplePaneRegistration.h"
#include "zikdesk/sample/SampleViewPaste.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/views/TreeDragRecord.h"
#include "zikdesk/views/ViewMessages.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QSlider>

#include <gtest/gtest.h>

#include <fstream>

namespace zik::test
{
namespace
{

// Fixture whose tests edit sample 1 from the GUI thread while a render thread plays the same song.
// Play or a test's own set-up builds the song, OpenAndPlay shows the page and starts the thread,
// each edit is followed by Render so that blocks are mixed between edits, and Stop comes before
// the final checks.
class SampleEditWhilePlaying : public SamplePaneTest
{
protected:
    void SetUp() override
    {
        SamplePaneTest::SetUp();
        RegisterSampleView();
    }
    void TearDown() override
    {
        // The render thread works on the document's song, so it has to end before the base class
        // tears the document down.
        m_Render.reset();
        SamplePaneTest::TearDown();
        UnregisterSampleView();
    }

    // A song whose every row plays sample 1 (a looped 16-bit sine, stereo when asked) on its first channel, the
    // Samples page open on it; the render thread starts once the page shows.
    CViewSample &Play(MODTYPE type = MOD_TYPE_IT, bool stereo = false)
    {
        // Builds 20000 frames looped from 1000 to 15000; the length checks and marker drags in the
        // tests start from these numbers.
        ModuleViewDocument &document = MakeDocument(type);
        CSoundFile &song = document.Song();
        Sample &sample = document.AddSine(1, 20000);
        if (stereo)
            MakeStereo(sample);
        sample.m_LoopStart = 1000;
        sample.m_LoopEnd = 15000;
        sample.m_Flags |= SampleFlag::Loop;
        // Comes after the loop points, the flag and the stereo reallocation, since the loop
        // preparation works from the sample's final data and fields.
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 2);
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a void
        // function and this one returns the view.
        EXPECT_TRUE(StrikeEveryRow(song));
        return OpenAndPlay();
    }
    static void MakeStereo(Sample &sample)
    {
        // The frames are copied out first because FreeData discards them. The stereo flag must be
        // set before AllocateData, which sizes the buffer by it; m_Length counts frames and stays
        // the same while the buffer doubles.
        std::vector<std::int16_t> mono(sample.GetSample16(), sample.GetSample16() + sample.m_Length);
        sample.FreeData();
        sample.m_Flags |= SampleFlag::Stereo;
        ASSERT_NE(sample.AllocateData(), 0u);
        for (std::size_t i = 0; i < mono.size(); i++)
        {
            sample.GetSample16()[2 * i] = mono[i];
            // The second channel is the first one negated, so a frame of 100 becomes the pair 100,
            // -100 and the two channels differ wherever the sine is not zero.
            sample.GetSample16()[2 * i + 1] = std::int16_t(-mono[i]);
        }
    }
    // Needs a document whose song is complete, as no lock is taken for the set-up. The thread
    // starts last, and the wait for 20 blocks makes sure that the first edit meets a song already
    // being mixed.
    CViewSample &OpenAndPlay()
    {
        OpenSamplesPage();
        auto *view = dynamic_cast<CViewSample *>(m_Frame->GetEditorView());
        EXPECT_NE(view, nullptr);
        // A fixed size keeps pixel positions predictable: the tests click at x up to 800 in the
        // menu test and at y 50 in the drag test, which must fall inside the waveform area.
        view->resize(1000, 200 + CViewSample::ToolbarHeight);
        Pump();
        m_Render = std::make_unique<RenderThread>(m_Document->Song());
        m_Render->WaitForBlocks(20);
        return *view;
    }
    // Valid only while the Samples page is open, so tests fetch it after Play.
    CCtrlSamples &Pane() { return *dynamic_cast<CCtrlSamples *>(m_Frame->GetPaneHost()->GetCurrentControlDlg()); }
    // Tests read this without the lock, some of them while the song plays, which relies on the
    // render thread not writing the fields they look at.
    Sample &Slot() { return m_Document->Song().m_Samples[1]; }
    // Lets the render thread mix a few blocks between two edits, without a synchronisation that would order its reads
    // before the next edit.
    void Render() { m_Render->WaitForBlocksUnordered(5); }
    // Sends the key command synchronously, so the edit is finished on return. The result is the
    // view's answer; for a handled paste it is the command itself.
    static int Key(CViewSample &view, std::uint32_t command)
    {
        return int(SendPrivateMessage(&view, ViewMsg::KeyCommand, command, 0));
    }
    // The WAV the clipboard and the file tests hand over: `frames` frames of a ramp, mono 16-bit.
    std::vector<std::byte> Wav(std::uint32_t frames)
    {
        CSoundFile scratch;
        scratch.InitializeForType(MOD_TYPE_IT);
        scratch.m_NumSamples = 1;
        Sample &sample = scratch.m_Samples[1];
        // Format and length have to be set before AllocateData, which takes the buffer size from
        // them.
        sample.m_Flags = SampleFlag::SixteenBit;
        sample.m_Length = frames;
        sample.m_C5Rate = 22050;
        EXPECT_NE(sample.AllocateData(), 0u);
        // The cast wraps the ramp into a sawtooth: frame 4681 gives 32767 and frame 4682 gives
        // 32774, stored as -32762.
        for (std::uint32_t i = 0; i < frames; i++)
            sample.GetSample16()[i] = std::int16_t(i * 7);
        return SampleViewPaste::WriteWav(scratch, 1, 0, frames, true);
    }
    static void ToClipboard(const std::vector<std::byte> &wav)
    {
        auto *mime = new QMimeData;
        // QByteArray copies the bytes, so the caller may pass a temporary. The clipboard takes
        // ownership of the QMimeData, which is why it is not deleted here.
        mime->setData(QStringLiteral("audio/wav"),
                      QByteArray(reinterpret_cast<const char *>(wav.data()), qsizetype(wav.size())));
        QGuiApplication::clipboard()->setMimeData(mime);
    }
    static QAction *Find(QMenu &menu, std::uint32_t command)
    {
        // findChildren searches recursively, so actions in submenus are found too. An action
        // without data reads as 0, so the command looked for must not be 0.
        for (QAction *action : menu.findChildren<QAction *>())
            if (action->data().toUInt() == command)
                return action;
        return nullptr;
    }

    // Empty until a test starts playback; replaced by nothing during a test, and released first in
    // TearDown.
    std::unique_ptr<RenderThread> m_Render;
};

// A song without samples plays notes of sample 1, which each check the sample count: the Samples page opened on
// it makes the first slot, while the song plays.
TEST_F(SampleEditWhilePlaying, TheFirstSampleOfAnEmptySong)
{
    ModuleViewDocument &document = MakeDocument(MOD_TYPE_IT);
    CSoundFile &song = document.Song();
    song.m_NumSamples = 0; // as a song loaded without any
    ASSERT_TRUE(StrikeEveryRow(song));
    // The reverse of OpenAndPlay: the thread runs before the page opens, so the sample count goes
    // from 0 to 1 under a player that is already reading it.
    m_Render = std::make_unique<RenderThread>(song);
    m_Render->WaitForBlocks(10);
    OpenSamplesPage();
    Render();
    m_Render->Stop();
    EXPECT_EQ(song.GetNumSamples(), 1);
}

TEST_F(SampleEditWhilePlaying, ThePanesPropertyAndLoopFields)
{
    Play();
    CCtrlSamples &pane = Pane();
    // The loop start is raised to 2000 before the end comes down to 12000, so the loop stays a
    // valid range after each entry.
    const struct
    {
        std::uint32_t field;
        const char *text;
    } edits[] = {
        {CCtrlSamples::idLoopStart, "2000"},   {CCtrlSamples::idLoopEnd, "12000"},
        {CCtrlSamples::idSustainStart, "500"}, {CCtrlSamples::idSustainEnd, "9000"},
        {CCtrlSamples::idDefaultVolume, "40"}, {CCtrlSamples::idGlobalVolume, "50"},
        {CCtrlSamples::idPanning, "32"},       {CCtrlSamples::idPitch, "22050"},
        {CCtrlSamples::idVibratoDepth, "10"},
    };
    for (const auto &edit : edits)
    {
        Type(pane.Edit(edit.field), QString::fromLatin1(edit.text));
        Pump();
        Render();
    }
    pane.Combo(CCtrlSamples::idSustainType).setCurrentIndex(2); // ping-pong sustain loop
    Render();
    // How far one step moves the point is left open, so the check below only asks that the start
    // has not fallen under the 2000 typed before.
    pane.Spin(CCtrlSamples::idLoopStart).Step(1);
    Render();
    m_Render->Stop();
    EXPECT_GE(Slot().m_LoopStart, 2000u);
    EXPECT_EQ(Slot().m_LoopEnd, 12000u);
    EXPECT_EQ(Slot().m_SustainEnd, 9000u);
    // The header holds four times the number in the field: 40 typed is 160 stored.
    EXPECT_EQ(Slot().m_Volume, 40u * 4);
}

TEST_F(SampleEditWhilePlaying, TheViewsLoopCommandsAndMenuPoints)
{
    CViewSample &view = Play();
    // At this zoom one pixel is one frame, so a menu opened at x 400 sets a point at frame 400.
    view.SetZoom(1);
    view.SetCurSel(3000, 9000);
    ASSERT_TRUE(view.OnCommand(CViewSample::cmdSetLoop));
    Render();
    ASSERT_TRUE(view.OnCommand(CViewSample::cmdSetSustainLoop));
    Render();
    view.SetCurSel(0, 0);
    // The order matters: the loop is 3000 to 9000 here, so its start must move to 400 before its
    // end can move to 800. The sustain end is not touched again and keeps 9000 from the selection.
    for (const std::uint32_t command : {CViewSample::cmdLoopStartHere, CViewSample::cmdLoopEndHere,
                                        CViewSample::cmdSustainStartHere, CViewSample::cmdCue1Here})
    {
        QMenu menu;
        view.FillContextMenu(menu, command == CViewSample::cmdLoopEndHere ? 800 : 400);
        QAction *action = Find(menu, command);
        ASSERT_NE(action, nullptr) << command;
        action->trigger();
        Render();
    }
    m_Render->Stop();
    EXPECT_EQ(Slot().m_LoopStart, 400u);
    EXPECT_EQ(Slot().m_LoopEnd, 800u);
    EXPECT_EQ(Slot().m_SustainStart, 400u);
    EXPECT_EQ(Slot().m_SustainEnd, 9000u);
    EXPECT_EQ(Slot().m_CuePoints[0], 400u);
}

// The loop markers dragged with the mouse over the playing sample: each release writes the new point.
TEST_F(SampleEditWhilePlaying, TheLoopMarkersDraggedWithTheMouse)
{
    CViewSample &view = Play();
    QWidget *surface = view.viewport();
    const struct
    {
        // The third drag picks the start marker up at 5000, where the first one dropped it, so the
        // drags cannot be reordered.
        std::uint32_t from, to;
    } drags[] = {{1000, 5000}, {15000, 18000}, {5000, 2000}};
    for (const auto &drag : drags)
    {
        const int x = view.SampleToScreen(drag.from), to = view.SampleToScreen(drag.to);
        QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(x, 50));
        // One move to halfway and one to the target, with blocks mixed after each, so the player
        // also runs in the middle of a drag and not just after the release.
        for (const int step : {(x + to) / 2, to})
        {
            // A Qt move event names no button as its cause; the held left button is given in the
            // buttons state, and that is what makes it a drag.
            QMouseEvent move(QEvent::MouseMove, QPointF(step, 50), surface->mapToGlobal(QPointF(step, 50)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(surface, &move);
            Render();
        }
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(to, 50));
        Render();
    }
    m_Render->Stop();
    // A marker can only land on a whole pixel, so the expected frame is 2000 sent through the same
    // conversion to the screen and back.
    EXPECT_EQ(Slot().m_LoopStart, view.ScreenToSample(view.SampleToScreen(2000)));
    EXPECT_EQ(Slot().m_LoopEnd, view.ScreenToSample(view.SampleToScreen(18000)));
}

TEST_F(SampleEditWhilePlaying, ALoadAndTheThreePastes)
{
    CViewSample &view = Play();
    const std::vector<std::byte> wav = Wav(30000);
    const std::filesystem::path file = Folder() / "loaded.wav";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the pane loads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(wav.data()), std::streamsize(wav.size()));
    const zik::FilePath path = zik::FilePath::FromStdPath(file);
    EXPECT_EQ(Pane().OnModCtrlMsg(31, reinterpret_cast<MsgParam>(&path)), 1);
    Render();
    EXPECT_EQ(Slot().m_Length, 30000u);

    ToClipboard(Wav(5000));
    // Accepts whatever dialog a paste opens with its defaults; it must be in place before the
    // first paste, or a modal dialog would wait for a user.
    view.m_RunDialog = [](QDialog &) { return true; };
    EXPECT_EQ(Key(view, CViewSample::kcPaste), int(CViewSample::kcPaste));
    Render();
    EXPECT_EQ(Slot().m_Length, 5000u);
    // An empty selection makes the insert a pure addition: the 5000 frames still on the clipboard
    // join the 5000 in the slot, giving 10000. The mix that follows keeps that length.
    view.SetCurSel(1000, 1000);
    Key(view, CViewSample::kcInsertPaste);
    Render();
    EXPECT_EQ(Slot().m_Length, 10000u);
    Key(view, CViewSample::kcMixPaste);
    Render();
    m_Render->Stop();
    EXPECT_EQ(Slot().m_Length, 10000u);
}

TEST_F(SampleEditWhilePlaying, ASoundBankDrop)
{
    using namespace BankBuilder;
    CViewSample &view = Play();
    const std::vector<std::int16_t> wave(4000, 1234);
    const Sf2Instrument keys{"keys", {{{53, 0}}}};
    const BankFile bank(Sf2({{"Keys", 5, 0, {{{41, 0}}}}}, {keys}, {{"wave", wave}}));
    zik::ustring path = zik::FilePath(bank.Path()).ToWide();
    // The record carries only the address of the path, which must outlive the synchronous send
    // below. The 5 matches the number given to Keys in the bank built above.
    TreeDragRecord item{nullptr, TreeDragKind::MappedMidiFile, 5, reinterpret_cast<std::uintptr_t>(&path)};
    EXPECT_EQ(SendPrivateMessage(&view, ViewMsg::DragOnCtrlWnd, TreeDragDrop, reinterpret_cast<MsgParam>(&item)), 1);
    Render();
    m_Render->Stop();
    EXPECT_EQ(Slot().m_Length, 4000u);
    EXPECT_EQ(Slot().GetSample16()[0], 1234);
}

TEST_F(SampleEditWhilePlaying, TheProcessingCommands)
{
    CViewSample &view = Play(MOD_TYPE_IT, true);
    CCtrlSamples &pane = Pane();
    // The six processing commands work on these 6000 frames in place, so the sample is still 20000
    // frames long afterwards.
    view.SetCurSel(2000, 8000);
    for (const std::uint32_t button : {CCtrlSamples::idNormalize, CCtrlSamples::idRemoveDC, CCtrlSamples::idReverse,
                                       CCtrlSamples::idInvert, CCtrlSamples::idSignUnsign, CCtrlSamples::idSilence})
    {
        EXPECT_TRUE(pane.OnCommand(button, false)) << button;
        Render();
    }
    // The view's own commands: the bit depth both ways, a mono split into a new slot, silence, trim and delete.
    Key(view, CViewSample::kcConvertBits);
    Render();
    // The second press converts back, so both directions run against the playing sample.
    Key(view, CViewSample::kcConvertBits);
    Render();
    Key(view, CViewSample::kcMonoMix + 3);
    Render();
    EXPECT_EQ(Slot().ChannelCount(), 1u);
    // Answers the dialog that the Add Silence key opens from inside its handler, so it is set
    // before the key is sent: 20000 frames and 3000 of silence make 23000.
    view.m_RunDialog = [](QDialog &dialog)
    {
        auto &silence = dynamic_cast<AddSilenceDlg &>(dialog);
        silence.m_Mode = AddSilenceDlg::AddAtEnd;
        silence.m_Value = 3000;
        return true;
    };
    Key(view, CViewSample::kcAddSilence);
    Render();
    EXPECT_EQ(Slot().m_Length, 23000u);
    // Trimming to this selection leaves 16000 - 1000 = 15000 frames, and deleting 100 to 200 then
    // takes another 100, for 14900 at the end.
    view.SetCurSel(1000, 16000);
    Key(view, CViewSample::kcTrimLoop);
    Render();
    view.SetCurSel(100, 200);
    Key(view, CViewSample::kcDeleteSelection);
    Render();
    m_Render->Stop();
    EXPECT_EQ(Slot().m_Length, 15000u - 100);
}

TEST_F(SampleEditWhilePlaying, TheOPLPanel)
{
    ModuleViewDocument &document = MakeDocument(MOD_TYPE_S3M);
    CSoundFile &song = document.Song();
    Sample &sample = song.m_Samples[1];
    sample.ResetToDefaults(MOD_TYPE_S3M);
    sample.SetOPLPatch(true, {0x01, 0x01, 0x10, 0x00, 0xF0, 0xF0, 0x77, 0x77, 0x00, 0x00, 0x00, 0x00});
    sample.m_C5Rate = 8363;
    song.m_NumSamples = 1;
    // The song's OPL is created while no render thread exists yet, since OpenAndPlay starts it
    // only afterwards.
    song.CreateOPL();
    ASSERT_TRUE(StrikeEveryRow(song));
    CViewSample &view = OpenAndPlay();
    OPLInstrDlg *panel = view.OPLPanel();
    ASSERT_NE(panel, nullptr);
    // Seven values, 0 to 54. QSlider signals only real changes, so each value has to differ from
    // the one shown before it to count as an edit.
    for (int volume = 0; volume < 63; volume += 9)
    {
        panel->Slider(OPLPanel::idVolume0)->setValue(volume);
        Render();
    }
    panel->Slider(OPLPanel::idFeedback)->setValue(3);
    Render();
    m_Render->Stop();
    EXPECT_TRUE(Slot().IsOPL());
    // Seven volume changes and one feedback change make eight separate undo steps; none of them
    // are merged.
    EXPECT_EQ(document.UndoSteps(1), 8u);
}

} // namespace
} // namespace zik::test
