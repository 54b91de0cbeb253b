// The envelope view's note previews from the keyboard and from MIDI input, and its answer to a change of screen
// resolution, on the real program: an IT song opened through File > Open with its Instruments tab clicked.

#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/instrument/InstrumentTestSupport.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/instrument/ViewInstrument.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/MainFrameViews.h"
#include "zikdesk/views/ViewMessages.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
constexpr std::uint32_t kKeyOff = 0x800;

class EnvelopeViewInputTest : public zik::test::MainWindowTest
{
protected:
    static void Settle()
    {
        for (int i = 0; i < 6; i++)
            QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        ViewsHost::SetDpiOverride(0);
        MainWindowTest::TearDown();
    }
    // Instrument 1 plays sample 1, a second of a 16-bit tone, on every key.
    void OpenSong()
    {
        zik::test::InstrumentDocument source(MOD_TYPE_IT);
        source.AddInstrument(1, 1);
        source.Song().m_Patterns.ClearAll();
        ASSERT_TRUE(source.Song().m_Patterns.CreateAt(0, 16));
        source.Song().m_Sequences().assign({0});
        const auto path = Folder() / "song.it";
        ASSERT_TRUE(source.doc.SaveModule(zik::FilePath::FromStdPath(path), false));
        ASSERT_NE(Open(path), nullptr);
        CChildFrame *child = CChildFrame::GetActiveFrame();
        ASSERT_NE(child, nullptr);
        m_Doc = ActiveDocument();
        CSoundFile &song = m_Doc->GetSoundFile();
        Sample &sample = song.m_Samples[1];
        sample.m_Flags = SampleFlag::SixteenBit;
        sample.m_Length = 44100;
        ASSERT_NE(sample.AllocateData(), 0u);
        for (std::uint32_t i = 0; i < sample.m_Length; i++)
            sample.GetSample16()[i] = std::int16_t((i % 64) * 500 - 16000);
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
        Ins().m_SampleMap.fill(1);

        ASSERT_TRUE(ShowPage(IDD_CONTROL_INSTRUMENTS));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<CViewInstrument *>(child->GetEditorView()); }));
        m_View = dynamic_cast<CViewInstrument *>(child->GetEditorView());
        Settle();
        m_View->setFocus(Qt::OtherFocusReason);
        Settle();
    }
    Instrument &Ins() const { return *m_Doc->GetSoundFile().m_Instruments[1]; }
    // The preview voice of the note that plays instrument 1, or null.
    const PlaybackChannel *PreviewVoice(std::uint32_t note) const
    {
        const CSoundFile &song = m_Doc->GetSoundFile();
        for (CHANNELINDEX v = song.GetNumChannels(); v < song.m_PlayState.channels.size(); v++)
        {
            const PlaybackChannel &voice = song.m_PlayState.channels[v];
            if (voice.note == note && voice.instrument == &Ins() && voice.length != 0)
                return &voice;
        }
        return nullptr;
    }
    QString SelectionPane() { return Frame().GetPaneText(43145); }
    QString NoteName(std::uint8_t note) const
    {
        return QString::fromStdU16String(m_Doc->GetSoundFile().NoteDisplayName(note, 1));
    }

    CModDoc *m_Doc = nullptr;
    CViewInstrument *m_View = nullptr;
};

TEST_F(EnvelopeViewInputTest, ANoteKeyStartsTheSongPausedAndPreviewsTheInstrument)
{
    OpenSong();
    ASSERT_FALSE(m_Doc->IsPlaying());
    // Q is the base octave's C, note 49. A note the instrument maps to no sample has nothing to sound.
    Ins().m_SampleMap[48] = 0;
    QTest::keyClick(m_View, Qt::Key_Q);
    Settle();
    EXPECT_FALSE(m_Doc->IsPlaying());
    EXPECT_EQ(PreviewVoice(49), nullptr);

    Ins().m_SampleMap[48] = 1;
    QTest::keyPress(m_View, Qt::Key_Q);
    Settle();
    EXPECT_TRUE(m_Doc->IsPlaying());
    EXPECT_TRUE(m_Doc->GetSoundFile().m_SongFlags & SongFlag::Paused) << "only the preview sounds";
    const PlaybackChannel *voice = PreviewVoice(49);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->flags & kKeyOff, 0u);
    EXPECT_EQ(SelectionPane(), NoteName(49));

    QTest::keyRelease(m_View, Qt::Key_Q);
    Settle();
    EXPECT_NE(voice->flags & kKeyOff, 0u);
}

TEST_F(EnvelopeViewInputTest, AHeldNoteKeySoundsOneNoteUntilItIsLetGo)
{
    OpenSong();
    // Q by its place on the keyboard, with the X server's time stamps.
    const auto key = [&](QEvent::Type type, quint64 time, bool marked = false)
    {
        QKeyEvent event(type, Qt::Key_Q, Qt::NoModifier, 24, 'q', 0, QStringLiteral("q"), marked);
        event.setTimestamp(time);
        QApplication::sendEvent(m_View, &event);
    };
    key(QEvent::KeyPress, 1000);
    Settle();
    PlaybackChannel *voice = const_cast<PlaybackChannel *>(PreviewVoice(49));
    ASSERT_NE(voice, nullptr);
    // A note that starts again starts from the beginning of the sample.
    constexpr std::int64_t kMarked = std::int64_t(100) << 32;
    {
        AudioCriticalSection lock;
        voice->position = kMarked;
    }

    // Two seconds of the keyboard's repeat: release and press pairs with one time stamp, as Qt marks them when it
    // sees the press in time and as they come when it does not, and presses alone.
    quint64 time = 1500;
    for (int i = 0; i < 40; i++, time += 40)
    {
        if (i % 3 == 2)
        {
            key(QEvent::KeyPress, time);
            continue;
        }
        key(QEvent::KeyRelease, time, i % 3 == 1);
        key(QEvent::KeyPress, time, i % 3 == 1);
    }
    Settle();
    EXPECT_EQ(PreviewVoice(49), voice);
    EXPECT_GE(voice->position, kMarked) << "the note did not start again";
    EXPECT_EQ(voice->flags & kKeyOff, 0u) << "the note is still held";

    // The real release ends it.
    key(QEvent::KeyRelease, time + 300);
    QTRY_VERIFY(voice->flags & kKeyOff);
    EXPECT_GE(voice->position, kMarked);

    // The next press is a new note.
    const auto heldVoices = [&]
    {
        int held = 0;
        const CSoundFile &song = m_Doc->GetSoundFile();
        for (const PlaybackChannel &v : song.m_PlayState.channels)
            held += v.note == 49 && v.instrument == &Ins() && v.length != 0 && !(v.flags & kKeyOff);
        return held;
    };
    EXPECT_EQ(heldVoices(), 0);
    key(QEvent::KeyPress, time + 900);
    Settle();
    EXPECT_EQ(heldVoices(), 1);
    key(QEvent::KeyRelease, time + 1000);
    QTRY_COMPARE(heldVoices(), 0);
}

TEST_F(EnvelopeViewInputTest, ANewNoteMakesReleasedPreviewsGiveWayAsTheInstrumentSays)
{
    OpenSong();
    // Q is note 49, W note 50. A held key's preview is left alone.
    QTest::keyPress(m_View, Qt::Key_Q);
    Settle();
    QTest::keyPress(m_View, Qt::Key_W);
    Settle();
    ASSERT_NE(PreviewVoice(49), nullptr);
    ASSERT_NE(PreviewVoice(50), nullptr);
    EXPECT_EQ(PreviewVoice(49)->flags & ChannelFlag::NoteFade, 0u);
    QTest::keyRelease(m_View, Qt::Key_W);
    QTest::keyRelease(m_View, Qt::Key_Q);
    Settle();

    // A released note (fading out, as the instrument has no volume envelope) is cut by the next note when the
    // instrument's new-note action is Note Cut, and keeps fading when it is Continue.
    struct Case
    {
        std::uint8_t action;
        bool cut;
    } cases[] = {{0, true}, {1, false}};
    for (const Case &c : cases)
    {
        {
            // Each case starts from silence.
            AudioCriticalSection lock;
            m_Doc->GetSoundFile().StopAllVoices();
        }
        Render();
        Ins().m_NewNoteAction = c.action;
        QTest::keyPress(m_View, Qt::Key_Q);
        QTest::keyRelease(m_View, Qt::Key_Q);
        Settle();
        Render(); // the voice sounds: the player has given it its pitch
        ASSERT_NE(PreviewVoice(49), nullptr);
        ASSERT_NE(PreviewVoice(49)->fadeOutLevel, 0) << "released, still sounding";
        QTest::keyPress(m_View, Qt::Key_W);
        Settle();
        const PlaybackChannel *released = PreviewVoice(49);
        ASSERT_NE(released, nullptr) << int(c.action);
        EXPECT_EQ(released->fadeOutLevel == 0, c.cut) << int(c.action);
        ASSERT_NE(PreviewVoice(50), nullptr);
        EXPECT_NE(PreviewVoice(50)->fadeOutLevel, 0) << "the new note sounds";
        QTest::keyRelease(m_View, Qt::Key_W);
        Settle();
    }
}

TEST_F(EnvelopeViewInputTest, MidiNotesPlayTheInstrumentAndNameTheNote)
{
    OpenSong();
    QWidget *receiver = ViewsHost::MainFrame()->GetMidiRecordWnd();
    ASSERT_EQ(receiver, m_View) << "the shown editor takes MIDI input";
    EXPECT_EQ(SendPrivateMessage(receiver, ViewMsg::MidiMsg, 0x90 | (60 << 8) | (100 << 16), 0), 1);
    Settle();
    const PlaybackChannel *voice = PreviewVoice(61);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(SelectionPane(), NoteName(61));
    SendPrivateMessage(receiver, ViewMsg::MidiMsg, 0x80 | (60 << 8), 0);
    Settle();
    EXPECT_NE(voice->flags & kKeyOff, 0u);
}

TEST_F(EnvelopeViewInputTest, AResolutionChangeResizesThePointsAndTheStripButKeepsTheZoom)
{
    OpenSong();
    const int radius = m_View->PointRadius();
    const int strip = m_View->Strip().height();
    const float zoom = m_View->Zoom();
    ViewsHost::SetDpiOverride(192);
    QEvent moved(QEvent::ScreenChangeInternal);
    QApplication::sendEvent(m_View, &moved);
    Settle();
    EXPECT_EQ(m_View->PointRadius(), 8);
    EXPECT_EQ(m_View->Strip().height(), 58);
    EXPECT_EQ(m_View->Zoom(), zoom);

    ViewsHost::SetDpiOverride(0);
    QApplication::sendEvent(m_View, &moved);
    Settle();
    EXPECT_EQ(m_View->PointRadius(), radius);
    EXPECT_EQ(m_View->Strip().height(), strip);
}
} // namespace
