// A note key held down on a real X server, whose keyboard repeats it: on the Instruments page the held key sounds
// one note from the press to the release. The key events are the server's own (xdotool presses the key through
// the XTEST extension), so this runs on the xcb platform only: ctest starts it on an Xvfb server of its own
// (tests/zikdesk/run-on-xvfb), and the offscreen run of the suite skips it.

#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/instrument/InstrumentTestSupport.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/instrument/ViewInstrument.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/views/ChildFrm.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
constexpr std::uint32_t kKeyOff = 0x800;
constexpr std::uint32_t kNoteOfQ = 49; // the base octave's C

// Counts the server's presses and releases of one key as the application receives them.
class KeyCounter final : public QObject
{
public:
    explicit KeyCounter(int key) : m_Key(key) { qApp->installEventFilter(this); }
    ~KeyCounter() override { qApp->removeEventFilter(this); }
    int presses = 0, releases = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A key event travels from the window to the focus widget; the window's delivery counts once.
        if (watched->isWindowType() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent *>(event)->key() == m_Key)
            (event->type() == QEvent::KeyPress ? presses : releases)++;
        return false;
    }

private:
    int m_Key;
};

class HeldKeyOnXServer : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs a real X server; ctest runs it on Xvfb as zikdesk_held_note_key_on_x";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs xdotool to press the key";
        MainWindowTest::SetUp();
        m_Started = true;
    }
    void TearDown() override
    {
        if (m_Started)
            MainWindowTest::TearDown();
    }
    static void Settle()
    {
        for (int i = 0; i < 6; i++)
            QCoreApplication::processEvents();
    }
    static void Xdotool(const QStringList &arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(tool.waitForFinished(10000)) << "xdotool did not finish";
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    // An IT song whose instrument 1 plays a looped tone on every key, opened on its Instruments page.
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
        sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Loop;
        sample.m_Length = 4410;
        sample.m_LoopStart = 0;
        sample.m_LoopEnd = sample.m_Length;
        ASSERT_NE(sample.AllocateData(), 0u);
        for (std::uint32_t i = 0; i < sample.m_Length; i++)
            sample.GetSample16()[i] = std::int16_t((i % 64) * 500 - 16000);
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
        song.m_Instruments[1]->m_SampleMap.fill(1);

        ASSERT_TRUE(ShowPage(IDD_CONTROL_INSTRUMENTS));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<CViewInstrument *>(child->GetEditorView()); }));
        m_View = dynamic_cast<CViewInstrument *>(child->GetEditorView());
        Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame())) << "the window has the keyboard";
        m_View->setFocus(Qt::OtherFocusReason);
        Settle();
    }
    // The voices that sound the note of Q with instrument 1 and are not released.
    int HeldVoices() const
    {
        const CSoundFile &song = m_Doc->GetSoundFile();
        int held = 0;
        for (const PlaybackChannel &v : song.m_PlayState.channels)
            held += v.note == kNoteOfQ && v.instrument == song.m_Instruments[1] && v.length != 0 &&
                    !(v.flags & kKeyOff);
        return held;
    }
    PlaybackChannel *Voice() const
    {
        CSoundFile &song = m_Doc->GetSoundFile();
        for (CHANNELINDEX v = song.GetNumChannels(); v < song.m_PlayState.channels.size(); v++)
        {
            PlaybackChannel &voice = song.m_PlayState.channels[v];
            if (voice.note == kNoteOfQ && voice.instrument == song.m_Instruments[1] && voice.length != 0)
                return &voice;
        }
        return nullptr;
    }

    bool m_Started = false;
    CModDoc *m_Doc = nullptr;
    CViewInstrument *m_View = nullptr;
};

TEST_F(HeldKeyOnXServer, ANoteKeyHeldTwoSecondsSoundsOneNote)
{
    OpenSong();
    KeyCounter q(Qt::Key_Q);
    Xdotool({QStringLiteral("keydown"), QStringLiteral("q")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Voice() != nullptr; }, 5000)) << "the press sounds the note";
    PlaybackChannel *voice = Voice();
    // A note that starts again starts from the beginning of the sample: mark where this one is.
    constexpr std::int64_t kMarked = std::int64_t(100) << 32;
    {
        AudioCriticalSection lock;
        voice->position = kMarked;
    }
    // The server repeats the held key twenty times a second after 300 ms (run-on-xvfb sets the rate): two seconds.
    const bool repeated = QTest::qWaitFor([&] { return q.presses >= 35; }, 15000);
    Xdotool({QStringLiteral("keyup"), QStringLiteral("q")});
    ASSERT_TRUE(repeated) << "the server repeated the key " << q.presses - 1 << " times";
    EXPECT_EQ(Voice(), voice);
    EXPECT_GE(voice->position, kMarked) << "the note did not start again";
    EXPECT_EQ(HeldVoices(), 1) << "one note sounds";

    // The release ends it, once the hold-back for a repeat's release has passed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (voice->flags & kKeyOff) != 0; }, 5000)) << "the release ends the note";
    EXPECT_EQ(HeldVoices(), 0);
    EXPECT_GE(voice->position, kMarked);
    EXPECT_GE(q.releases, 1);
}
} // namespace
