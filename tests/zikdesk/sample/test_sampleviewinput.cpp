// The sample view's keys, MIDI input, menu key, OPL clipboard and sound-bank drops on the real program: a song
// opened through File > Open with its Samples tab clicked.

#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/Sndfile.h"
#include "soundlib/banks/SoundBank.h"
#include "soundlib/edit/SampleEdit.h"
#include "tests/soundlib/banks/BankBuilder.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/SampleUndo.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/sample/SampleViewPaste.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/MainFrameViews.h"
#include "zikdesk/views/ViewMessages.h"
#include "zikdesk/views/ViewsHost.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace
{
constexpr std::uint32_t kEditCopy = 57634, kEditPaste = 57637;
constexpr std::uint32_t kKeyOff = 0x800, kNoteFade = 0x1000;

std::uint32_t Short(std::uint32_t status, std::uint32_t data1, std::uint32_t data2)
{
    return status | (data1 << 8) | (data2 << 16);
}

class SampleViewInputTest : public zik::test::MainWindowTest
{
protected:
    static void Settle()
    {
        for (int i = 0; i < 4; i++)
        {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // A song of the type whose first sample holds `frames` 16-bit frames, shown on its Samples page.
    CViewSample &OpenSampleView(std::uint32_t frames, MODTYPE type = MOD_TYPE_XM)
    {
        const char *name = type == MOD_TYPE_S3M ? "tune.s3m" : "tune.xm";
        EXPECT_NE(Open(WriteSong(name, {type, 8, true})), nullptr);
        Settle();
        CChildFrame *child = CChildFrame::GetActiveFrame();
        m_Doc = child->GetDocument().GetModDoc();
        CSoundFile &song = m_Doc->GetSoundFile();
        Sample &sample = song.m_Samples[1];
        sample.m_Flags = SampleFlag::SixteenBit;
        sample.m_Length = frames;
        EXPECT_NE(sample.AllocateData(), 0u);
        for (std::uint32_t i = 0; i < frames; i++)
            sample.GetSample16()[i] = std::int16_t(1000 + i % 100);
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);

        CModTabCtrl &tabs = child->GetPaneHost()->GetTabCtrl();
        for (int i = 0; i < tabs.count(); i++)
        {
            if (tabs.tabText(i) == QStringLiteral("Samples"))
                QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.tabRect(i).center());
        }
        Settle();
        auto *view = dynamic_cast<CViewSample *>(child->GetEditorView());
        EXPECT_NE(view, nullptr);
        view->setFocus(Qt::OtherFocusReason);
        Settle();
        return *view;
    }
    CSoundFile &Song() { return m_Doc->GetSoundFile(); }
    Sample &Slot() { return Song().m_Samples[1]; }
    // The voice that previews a note of the view, or null.
    const PlaybackChannel *Voice(const CViewSample &view, std::uint32_t note)
    {
        const std::uint16_t channel = view.NoteChannel(note);
        if (channel >= Song().m_PlayState.channels.size())
            return nullptr;
        return &Song().m_PlayState.channels[channel];
    }
    // Sends a message as the MIDI input device does: to the window that claimed MIDI input.
    void Midi(std::uint32_t status, std::uint32_t data1, std::uint32_t data2)
    {
        QWidget *receiver = ViewsHost::MainFrame() ? ViewsHost::MainFrame()->GetMidiRecordWnd() : nullptr;
        ASSERT_NE(receiver, nullptr);
        SendPrivateMessage(receiver, ViewMsg::MidiMsg, Short(status, data1, data2), 0);
    }

    CModDoc *m_Doc = nullptr;
};

TEST_F(SampleViewInputTest, NoteKeysPreviewTheSampleAndTheKeyBehaviourDecidesWhenItStops)
{
    CViewSample &view = OpenSampleView(40000);
    AppSettings &settings = *App().GetSettings();
    // Q is the base octave's C: C-4 (note 49) at the default octave 4.
    constexpr std::uint32_t note = 49;
    const struct
    {
        int behaviour;
        std::uint32_t releasedFlags; // of the voice once the key is up
        bool recordKept;
    } cases[] = {
        {CViewSample::NoteOffOnNewNote, kKeyOff, true},
        {CViewSample::NoteOffOnKeyRelease, kKeyOff | kNoteFade, false},
        {CViewSample::NoteOffOnKeyAgain, 0, true},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.behaviour);
        settings.m_SampleEditorKeyBehaviour = c.behaviour;
        QTest::keyPress(&view, Qt::Key_Q);
        Settle();
        const PlaybackChannel *voice = Voice(view, note);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->sample, &Slot());
        EXPECT_EQ(voice->note, note);
        EXPECT_EQ(voice->flags & (kKeyOff | kNoteFade), 0u);
        EXPECT_TRUE(ActiveDocument()->IsPlaying()) << "the preview starts the paused song";
        EXPECT_TRUE(Frame().GetPaneText(43145).startsWith(QStringLiteral("C-4 ("))) << Frame().GetPaneText(43145).toStdString();
        EXPECT_TRUE(Frame().GetPaneText(43145).endsWith(QStringLiteral(" Hz)")));

        QTest::keyRelease(&view, Qt::Key_Q);
        Settle();
        EXPECT_EQ(voice->flags & (kKeyOff | kNoteFade), c.releasedFlags);
        EXPECT_EQ(view.NoteChannel(note) != 0xFFFF, c.recordKept);
        if (c.behaviour == CViewSample::NoteOffOnKeyAgain)
        {
            // Pressed again, the sounding note stops instead of starting anew.
            QTest::keyPress(&view, Qt::Key_Q);
            Settle();
            EXPECT_NE(voice->flags & kNoteFade, 0u);
            EXPECT_EQ(view.NoteChannel(note), 0xFFFF);
            QTest::keyRelease(&view, Qt::Key_Q);
        }
    }

    // An XM sample sounds its relative tone away from the key, and the status bar names what sounds.
    Slot().m_Transpose = 12;
    settings.m_SampleEditorKeyBehaviour = CViewSample::NoteOffOnNewNote;
    QTest::keyClick(&view, Qt::Key_Q);
    Settle();
    EXPECT_TRUE(Frame().GetPaneText(43145).startsWith(QStringLiteral("C-5 (836"))) << Frame().GetPaneText(43145).toStdString();

    // A cue preview (no key by default: the command as the input handler sends it) plays C-5 from the cue.
    Slot().m_CuePoints[1] = 3000;
    SendPrivateMessage(&view, ViewMsg::KeyCommand, CViewSample::kcFirstCuePreview + 1, 0);
    const PlaybackChannel *cue = Voice(view, 61);
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->position >> 32, 3000);
}

TEST_F(SampleViewInputTest, MidiNotesPreviewTheSampleAndTheSustainPedalHoldsTheirRelease)
{
    CViewSample &view = OpenSampleView(40000);
    ASSERT_EQ(ViewsHost::MainFrame()->GetMidiRecordWnd(), &view) << "the shown editor takes MIDI input";

    Midi(0x90, 60, 100); // key 60 is note 61, C-5
    Settle();
    const PlaybackChannel *voice = Voice(view, 61);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->sample, &Slot());
    EXPECT_EQ(voice->note, 61u);
    EXPECT_TRUE(Frame().GetPaneText(43145).startsWith(QStringLiteral("C-5 (")));

    Midi(0xB0, 64, 127); // pedal down on MIDI channel 1
    Midi(0x80, 60, 0);
    Settle();
    EXPECT_EQ(voice->flags & kNoteFade, 0u) << "the pedal holds the note-off of its channel";

    // Channel 2's pedal is up: its note-on at velocity 0 releases at once.
    Midi(0x91, 62, 100);
    Settle();
    const PlaybackChannel *second = Voice(view, 63);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, voice);
    EXPECT_EQ(second->note, 63u);
    Midi(0x91, 62, 0);
    Settle();
    EXPECT_NE(second->flags & kNoteFade, 0u);
    EXPECT_EQ(voice->flags & kNoteFade, 0u);

    Midi(0xB0, 64, 0); // pedal up: the held note-off takes effect
    Settle();
    EXPECT_NE(voice->flags & kNoteFade, 0u);
}

TEST_F(SampleViewInputTest, TheMenuKeyOpensTheContextMenuNearTheTopLeftCorner)
{
    CViewSample &view = OpenSampleView(40000);
    QStringList texts;
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout,
                     [&]
                     {
                         auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                         if (!menu)
                             return;
                         shown = true;
                         for (QAction *action : menu->actions())
                             texts << action->text();
                         menu->close();
                     });
    poll.start(0);
    QTest::keyClick(&view, Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }));
    poll.stop();
    // The menu stands for a click at (32, 32): its loop commands name the frame there.
    const std::uint32_t frame = view.ScreenToSample(ViewsHost::ScaleFrom96(32, ViewsHost::DpiX(&view)));
    QString grouped = QString::number(frame);
    for (qsizetype i = grouped.size() - 3; i > 0; i -= 3)
        grouped.insert(i, QLatin1Char(','));
    EXPECT_TRUE(texts.contains(QStringLiteral("Set &Loop Start to:\t") + grouped)) << texts.join(u'|').toStdString();
    // Paste shows the key that reaches it as well.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString &text)
                            { return text.startsWith(QStringLiteral("&Paste (Replace)\t")) && !text.endsWith('\t'); }))
        << texts.join(u'|').toStdString();
}

TEST_F(SampleViewInputTest, AnOPLPatchIsCopiedAndPastedThroughTheEditMenu)
{
    CViewSample &view = OpenSampleView(100, MOD_TYPE_S3M);
    const OPLPatch patch{0xF3, 0x21, 0x4F, 0xC5, 0x1A, 0xE4, 0x72, 0x3B, 0x01, 0x03, 0x0D, 0x00};
    Slot().FreeData();
    Slot().SetOPLPatch(true, patch);
    Song().SetSampleName(1, "organ");
    view.SetCurrentSample(1);
    view.UpdateView(UpdateHint(0x1), nullptr);
    Settle();

    ASSERT_TRUE(Choose(kEditCopy));
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    const QByteArray record = mime->data(QStringLiteral("audio/wav"));
    ASSERT_EQ(record.size(), 80);
    EXPECT_EQ(record.mid(76, 4), QByteArray("SCRI"));
    EXPECT_EQ(record.mid(48, 6), QByteArray("organ\0", 6));
    EXPECT_TRUE(record.mid(36, 12).startsWith("Quaviro "));

    // Changed and pasted back, the copied patch and name return.
    OPLPatch other = patch;
    other[0] = 0x01;
    other[10] = 0x00;
    Slot().SetOPLPatch(true, other);
    Song().SetSampleName(1, "changed");
    ASSERT_TRUE(Choose(kEditPaste));
    Settle();
    EXPECT_TRUE(Slot().IsOPL());
    EXPECT_EQ(Slot().GetOPLPatch(), patch);
    EXPECT_EQ(Song().GetSampleName(1), "organ");
    ASSERT_TRUE(Choose(57643)); // Undo
    EXPECT_EQ(Slot().GetOPLPatch(), other);
}

TEST_F(SampleViewInputTest, SoundBankItemsAndFilesDroppedFromTheTreeBecomeTheSample)
{
    using namespace BankBuilder;
    CViewSample &view = OpenSampleView(100);
    std::vector<std::int16_t> low(300, 1111), high(500, 2222), drum(200, 3333);
    // A melodic preset 5 with two key ranges, and a drum kit whose snare sits on key 38.
    const Sf2Instrument melodic{"keys", {{{43, 0x3B00}, {53, 0}}, {{43, 0x7F3C}, {53, 1}}}};
    const Sf2Instrument kit{"kit", {{{43, 0x2424}, {53, 2}}, {{43, 0x2626}, {53, 2}}}};
    const BankFile file(Sf2({{"Keys", 5, 0, {{{41, 0}}}}, {"Kit", 0, 128, {{{41, 1}}}}}, {melodic, kit},
                            {{"low", low}, {"high", high}, {"snare", drum}}));
    const zik::FilePath path(file.Path());

    // Records as the tree sends them: the path lives with the sender.
    zik::ustring pathText = path.ToWide();
    TreeDragRecord item{nullptr, TreeDragKind::MappedMidiFile, 0, reinterpret_cast<std::uintptr_t>(&pathText)};
    const auto send = [&view](MsgParam drop, const TreeDragRecord &record)
    { return SendPrivateMessage(&view, ViewMsg::DragOnCtrlWnd, drop, reinterpret_cast<MsgParam>(&record)); };
    EXPECT_EQ(send(TreeDragQuery, item), 1) << "asked first, the view takes a bank file";
    EXPECT_EQ(Slot().m_Length, 100u) << "a question drops nothing";

    // Program 5: the region holding middle C.
    item.value = 5;
    EXPECT_EQ(send(TreeDragDrop, item), 1);
    EXPECT_EQ(Slot().m_Length, 500u);
    EXPECT_EQ(Slot().GetSample16()[0], 2222);
    EXPECT_EQ(m_Doc->GetSampleUndo().NewestUndoText(1), "Replace");

    // Drum key 38 of the kit; a program the bank lacks places nothing and changes nothing.
    item.value = 0x80 | 38;
    EXPECT_EQ(send(TreeDragDrop, item), 1);
    EXPECT_EQ(Slot().GetSample16()[0], 3333);
    item.value = 9;
    EXPECT_EQ(send(TreeDragDrop, item), 0);
    EXPECT_EQ(Slot().GetSample16()[0], 3333);

    // An instrument of a loaded bank, found by its index in the program's list: its region at middle C, or the
    // drum region the item word names.
    SoundBank bank;
    ASSERT_TRUE(bank.OpenFile(file.Path()));
    TreeDragRecord loaded{nullptr, TreeDragKind::SoundBankInstrument, 3, 0};
    EXPECT_EQ(send(TreeDragQuery, loaded), 0) << "no bank, no drop";
    TreeDragBanks::SetLookup([&bank](std::uint32_t index) { return index == 3 ? &bank : nullptr; });
    std::uint32_t melodicIndex = 0, kitIndex = 0;
    ASSERT_NE(bank.FindInstrument(false, 0x4000, 5, 0, &melodicIndex), nullptr);
    ASSERT_NE(bank.FindInstrument(true, 0x4000, 128, 0, &kitIndex), nullptr);
    loaded.word = melodicIndex;
    EXPECT_EQ(send(TreeDragDrop, loaded), 1);
    EXPECT_EQ(Slot().GetSample16()[0], 2222);
    loaded.word = 0x80000000u | (0u << 16) | kitIndex;
    EXPECT_EQ(send(TreeDragDrop, loaded), 1);
    EXPECT_EQ(Slot().GetSample16()[0], 3333);
    TreeDragBanks::SetLookup(nullptr);

    // A file that is no bank loads as a sample file.
    Sample &sample = Slot();
    sample.FreeData();
    sample.m_Flags = SampleFlag::SixteenBit;
    sample.m_Length = 64;
    ASSERT_NE(sample.AllocateData(), 0u);
    for (std::uint32_t i = 0; i < 64; i++)
        sample.GetSample16()[i] = 777;
    const std::vector<std::byte> wav = SampleViewPaste::WriteWav(Song(), 1, 0, 64, true);
    const std::filesystem::path wavPath = Folder() / "dropped.wav";
    std::ofstream(wavPath, std::ios::binary).write(reinterpret_cast<const char *>(wav.data()), std::streamsize(wav.size()));
    SampleEdit::SetLength(sample, 10, Song());
    pathText = zik::FilePath::FromStdPath(wavPath).ToWide();
    EXPECT_NE(send(TreeDragDrop, item), 0);
    Settle();
    EXPECT_EQ(Slot().GetSample16()[10], 777);
}
} // namespace
