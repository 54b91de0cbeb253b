// How long the sample commands that give a sample a new length, format or whole new data keep the player waiting:
// resampling, time stretch and pitch shift, the bit depth and channel changes, cut and the pastes, added silence and
// resizing, a file loaded into the slot and a render into it. Each runs through the program's own path (the pane's
// buttons and dialogs, the view's keys, the document's export command) on a sample that the playing song strikes on
// every row, once with 10 000 frames and once with 10 000 000: the new data are made beside the song and only
// swapped in, and the old ones are freed after the lock, so the longest hold of the audio lock by the editing thread
// must not grow with the sample. Undo and redo of each give back the exact bytes.

#include "tests/audiolock/EditLockHoldFixture.h"

#include "soundlib/edit/ComponentSoundTouch.h"
#include "tests/soundlib/samplefiles/ComponentScope.h"
#include "zikdesk/doc/ExportServices.h"
#include "zikdesk/sample/SampleProcessingDialogs.h"
#include "zikdesk/sample/SampleViewPaste.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <fstream>

namespace zik::test
{
namespace
{

class SampleCommandLockHold;

struct SampleCommand
{
    const char *name;
    bool stereo;
    // What the command needs besides the playing sample (a clipboard, a file, a setting), made before the timed
    // runs; may be empty.
    std::function<void(SampleCommandLockHold &, std::uint32_t frames)> setUp;
    // The command on the open sample of `frames` frames, as the user gives it.
    std::function<void(SampleCommandLockHold &, std::uint32_t frames)> run;
    // How often the command runs on the long sample.
    int longRepeats = Repeats;
};

// The export machinery as the document's export command finds it. The program installs its own (the export road's
// tests go through it); here the Export dialog's answer is "into sample slot 1", and the render writes the audio it
// was given, since the program's render plays the song itself, paused for it.
class RenderIntoSlotOne final : public IExportServices, public IEncoderFactory
{
public:
    RenderIntoSlotOne() { Install(this); }
    ~RenderIntoSlotOne() override { Install(nullptr); }
    RenderIntoSlotOne(const RenderIntoSlotOne &) = delete;
    RenderIntoSlotOne &operator=(const RenderIntoSlotOne &) = delete;

    zik::ustring Description() const override { return u"Wave"; }
    zik::ustring Extension() const override { return u"wav"; }
    std::vector<const IEncoderFactory *> Encoders() override { return {this}; }
    std::optional<WaveExportSettings> ShowExportDialog(QWidget *, CSoundFile &, ORDERINDEX, ORDERINDEX, ORDERINDEX,
                                                       const std::vector<const IEncoderFactory *> &encoders) override
    {
        WaveExportSettings settings;
        settings.encoder = encoders.front();
        settings.toSampleSlot = true;
        settings.sampleSlot = 1;
        return settings;
    }
    RenderResult Render(CSoundFile &, std::ostream &out, const zik::ustring &, const WaveExportSettings &) override
    {
        out.write(reinterpret_cast<const char *>(audio.data()), std::streamsize(audio.size()));
        return RenderResult::OK;
    }

    std::vector<std::byte> audio;
};

class SampleCommandLockHold : public EditLockHold
{
public:
    void SetUp() override
    {
        ComponentSoundTouch::SetLibraryPath(ZIK_SOUNDTOUCH_LIBRARY);
        EditLockHold::SetUp();
    }
    void TearDown() override
    {
        EditLockHold::TearDown();
        ComponentSoundTouch::SetLibraryPath({});
    }

    // Each command, its undo and its redo on the short and the long sample, three times each, and the holds
    // compared.
    void RunCommands(std::initializer_list<SampleCommand> commands)
    {
        for (const SampleCommand &command : commands)
        {
            SCOPED_TRACE(command.name);
            Holds holds[2] = {Holds::For(0), Holds::For(1)};
            for (const int size : {0, 1})
            {
                const std::uint32_t frames = size == 0 ? ShortFrames : LongFrames;
                Play(frames, command.stereo);
                if (command.setUp)
                    command.setUp(*this, frames);
                HoldsOfSampleCommand(
                    size, holds[size], [&] { command.run(*this, frames); }, size == 0 ? Repeats : command.longRepeats);
                if (HasFatalFailure())
                    return;
            }
            ExpectNoGrowth(holds);
        }
    }

    void Select(std::uint32_t first, std::uint32_t end) { View().SetCurSel(first, end); }
    void Key(std::uint32_t command) { EditLockHold::Key(View(), command); }
    // The frames the clipboard holds from now on: a copy from the open sample, as its Copy key makes it.
    void CopyToClipboard(std::uint32_t first, std::uint32_t end)
    {
        Select(first, end);
        Key(CViewSample::kcCopy);
    }
    // The view's Add Silence / Resize dialog, answered with the mode and the number of frames.
    void AddSilence(AddSilenceDlg::Mode mode, std::uint32_t frames)
    {
        View().m_RunDialog = [mode, frames](QDialog &dialog)
        {
            auto &silence = dynamic_cast<AddSilenceDlg &>(dialog);
            silence.m_Mode = mode;
            (mode == AddSilenceDlg::Resize ? silence.m_ResizeTarget : silence.m_Value) = frames;
            return true;
        };
        Key(CViewSample::kcAddSilence);
    }
    QPushButton &StretchButton()
    {
        auto *button = Pane().findChild<QPushButton *>(QStringLiteral("PitchShiftButton"));
        EXPECT_NE(button, nullptr);
        return *button;
    }
    // A WAV file of the other song's `frames`-frame ramp, as the sample import reads it.
    std::vector<std::byte> OtherRampWav(std::uint32_t frames)
    {
        return SampleViewPaste::WriteWav(Source(frames), 1, 0, frames, true);
    }
    std::filesystem::path LoadedFile() { return Folder() / "loaded.wav"; }
    // As the program's host does, the export pauses the song; the user plays it again afterwards.
    void PauseForTheExport()
    {
        m_Document->host.pauseMod = [this](CModDoc *) { m_Render->Stop(); };
    }
    void PlayAgain() { m_Render = std::make_unique<RenderThread>(m_Document->Song()); }

    // The time stretcher is found through the component manager, as the program sets it up at start-up.
    ComponentScope m_Components;
};

// The commands that change the sample's length or format through the view's keys and its Add Silence dialog.
TEST_F(SampleCommandLockHold, LengthAndFormatCommandsHoldTheLockForASwapWhateverTheLength)
{
    RunCommands({
        {"16-Bit Conversion", true,
         // Made 8-bit first by the same key; the command widens it again.
         [](SampleCommandLockHold &t, std::uint32_t) { t.Key(CViewSample::kcConvertBits); },
         [](SampleCommandLockHold &t, std::uint32_t) { t.Key(CViewSample::kcConvertBits); }},
        {"Duplicate to Stereo: a stereo clip inserted into the mono sample", false,
         [](SampleCommandLockHold &t, std::uint32_t frames)
         {
             // The clip is copied from a stereo sample of another song, then the mono one plays.
             t.Play(1000, true);
             t.CopyToClipboard(0, 0);
             t.Play(frames, false);
         },
         [](SampleCommandLockHold &t, std::uint32_t frames)
         {
             t.Select(frames / 2, frames / 2);
             t.Key(CViewSample::kcInsertPaste);
         }},
        {"Cut",
         true,
         {},
         [](SampleCommandLockHold &t, std::uint32_t frames)
         {
             t.Select(frames / 10, frames / 10 * 9);
             t.Key(CViewSample::kcCut);
         }},
        {"Paste (Replace)", true, [](SampleCommandLockHold &t, std::uint32_t) { t.CopyToClipboard(0, 1000); },
         [](SampleCommandLockHold &t, std::uint32_t) { t.Key(CViewSample::kcPaste); }},
        {"Paste (Insert) over a shorter selection", true,
         [](SampleCommandLockHold &t, std::uint32_t) { t.CopyToClipboard(0, 1000); },
         [](SampleCommandLockHold &t, std::uint32_t frames)
         {
             t.Select(frames / 2, frames / 2 + 500);
             t.Key(CViewSample::kcInsertPaste);
         }},
        {"Add Silence at the start",
         true,
         {},
         [](SampleCommandLockHold &t, std::uint32_t frames) { t.AddSilence(AddSilenceDlg::AddAtStart, frames / 10); }},
        {"Resize to a shorter length",
         true,
         {},
         [](SampleCommandLockHold &t, std::uint32_t frames) { t.AddSilence(AddSilenceDlg::Resize, frames / 2); }},
        {"Resize to a longer length",
         true,
         {},
         [](SampleCommandLockHold &t, std::uint32_t frames)
         { t.AddSilence(AddSilenceDlg::Resize, frames + frames / 10); }},
    });
}

// The pane's Resample button and its dialog (a progress window for the long sample).
TEST_F(SampleCommandLockHold, ResampleHoldsTheLockForASwapWhateverTheLength)
{
    RunCommands({
        {"Downsample",
         true,
         {},
         [](SampleCommandLockHold &t, std::uint32_t)
         {
             t.Pane().m_RunDialog = [](QDialog &dialog)
             {
                 auto &resampling = dynamic_cast<CResamplingDlg &>(dialog);
                 resampling.m_Down->click();
                 resampling.accept();
                 return true;
             };
             t.Pane().ToolbarAction(CCtrlSamples::idResample)->trigger();
         }},
    });
}

// The stretch box's button, with "Time stretching" ticked: the stretched data come from the library beside the song.
TEST_F(SampleCommandLockHold, TimeStretchHoldsTheLockForASwapWhateverTheLength)
{
    RunCommands({
        {"Time Stretch to 80 %", true,
         [](SampleCommandLockHold &t, std::uint32_t)
         {
             QTest::mouseClick(&t.Pane().Check(CCtrlSamples::idTimeStretchCheck), Qt::LeftButton);
             t.Pane().Edit(CCtrlSamples::idStretchRatio).setText(QStringLiteral("80"));
             ASSERT_EQ(t.StretchButton().text(), QStringLiteral("Time Stretch"));
         },
         [](SampleCommandLockHold &t, std::uint32_t) { QTest::mouseClick(&t.StretchButton(), Qt::LeftButton); }},
    });
}

// The same button without the tick: the pitch shifter writes a new buffer beside the song. The lowest quality and
// FFT size keep the long run short; still, ThreadSanitizer takes about a minute for each shift of the long sample,
// so there it is shifted once.
#if defined(__SANITIZE_THREAD__)
constexpr int PitchShiftLongRepeats = 1;
#else
constexpr int PitchShiftLongRepeats = Repeats;
#endif
TEST_F(SampleCommandLockHold, PitchShiftHoldsTheLockForASwapWhateverTheLength)
{
    RunCommands({
        {"Pitch Shift by +2", false,
         [](SampleCommandLockHold &t, std::uint32_t)
         {
             CCtrlSamples &pane = t.Pane();
             pane.Combo(CCtrlSamples::idPitchShiftBox).setCurrentIndex(14);
             pane.Combo(CCtrlSamples::idStretchQuality).setCurrentIndex(0);
             pane.Combo(CCtrlSamples::idStretchFFT).setCurrentIndex(0);
             ASSERT_EQ(t.StretchButton().text(), QStringLiteral("Pitch Shift"));
         },
         [](SampleCommandLockHold &t, std::uint32_t) { QTest::mouseClick(&t.StretchButton(), Qt::LeftButton); },
         PitchShiftLongRepeats},
    });
}

// A whole sample of the same length as the playing one comes into its slot: a WAV file loaded through the pane's
// Load button and its file dialog, and the song rendered into the slot through the document's export command. The
// file is decoded beside the song; the slot's old data are freed after the lock.
TEST_F(SampleCommandLockHold, ASampleLoadedOrRenderedIntoThePlayingSlotHoldsTheLockForASwapWhateverTheLength)
{
    RenderIntoSlotOne exporter;
    RunCommands({
        {"Load Sample", true,
         [](SampleCommandLockHold &t, std::uint32_t frames)
         {
             const std::vector<std::byte> wav = t.OtherRampWav(frames);
             std::ofstream(t.LoadedFile(), std::ios::binary)
                 .write(reinterpret_cast<const char *>(wav.data()), std::streamsize(wav.size()));
         },
         [](SampleCommandLockHold &t, std::uint32_t)
         {
             FileDialogAnswer answer;
             answer.paths = {zik::FilePath::FromStdPath(t.LoadedFile()).ToWide()};
             t.m_User.fileAnswers.push_back(answer);
             t.Pane().ToolbarAction(CCtrlSamples::idImport)->trigger();
             EXPECT_TRUE(t.m_User.fileAnswers.empty());
         }},
        {"Stream Export into sample slot 1", true,
         [&exporter](SampleCommandLockHold &t, std::uint32_t frames)
         {
             exporter.audio = t.OtherRampWav(frames);
             t.PauseForTheExport();
         },
         [](SampleCommandLockHold &t, std::uint32_t)
         {
             t.Doc().OnDocumentCommand(DocCommand::ExportAudio);
             t.PlayAgain();
         }},
    });
}

// After the render the export puts playback back where it was, which means walking the song up to that row: on the
// small and the large song (see SongSizes), each playing in its last order, the walk is made beside the song and only
// where it arrived goes in under the lock.
// The export has taken the song off the device, so the walk takes no lock; in slices, one of them could be stretched
// to about 5 ms on a busy machine (40 us on the small song), and with the whole walk under the lock, as it once was,
// the large song's hold was about 160 ms.
TEST_F(SampleCommandLockHold, ARenderIntoASlotPutsPlaybackBackWithoutWalkingTheSongUnderTheLock)
{
    RenderIntoSlotOne exporter;
    std::int64_t holds[2] = {0, INT64_MAX};
    std::int64_t counts[2] = {0, INT64_MAX};
    for (const int size : {0, 1})
    {
        const ORDERINDEX last = ORDERINDEX(SongSizes[size].patterns - 1);
        for (int r = 0; r < Repeats; r++)
        {
            Play(ShortFrames, false, MOD_TYPE_NATIVE,
                 [&](CSoundFile &song)
                 {
                     ShapeSong(song, SongSizes[size]);
                     song.m_PlayState.nextOrder = last;
                 });
            exporter.audio = OtherRampWav(ShortFrames);
            PauseForTheExport();
            const CSoundFile &song = m_Document->Song();
            const auto order = [&]
            {
                AudioCriticalSection lock;
                return song.m_PlayState.order;
            };
            // The small song plays through in a moment: only the large one is sure to be where it was put.
            if (size == 1)
            {
                ASSERT_EQ(order(), last);
            }
            Keep(size, holds[size], Hold([&] { Doc().OnDocumentCommand(DocCommand::ExportAudio); }));
            Keep(size, counts[size], AudioLockTiming::Holds());
            EXPECT_EQ(State(), State(m_Source->Song().m_Samples[1])) << "the render is in the slot";
            if (size == 1)
            {
                EXPECT_EQ(order(), last) << "and playback goes on where it was";
            }
            PlayAgain();
        }
    }
    ExpectNoGrowth(holds, "render into a slot: ");
    // A walk in slices shows in how often it takes the lock even when no slice happens to be stretched.
    EXPECT_LE(counts[1], AllowedFactor * counts[0])
        << "the lock taken " << counts[1] << " times against " << counts[0] << " on the small song";
}

} // namespace
} // namespace zik::test
