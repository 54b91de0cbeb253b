// The pattern editor's play commands on a real X server with a real sound device: a JACK server with its dummy
// driver runs, the program plays through JACK, and each play key makes the program's ports appear and the play
// row move on. ctest starts it on an Xvfb server of its own (tests/zikdesk/run-on-xvfb); the offscreen run of the
// suite, and a machine without jackd, skip it.

#include "tests/zikdesk/MainWindowFixture.h"

#include "sounddev/SoundDeviceManager.h"
#include "tests/sounddev/JackServer.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/views/ChildFrm.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QTest>

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <set>

namespace
{

class PlayCommandsOnXServer : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs a real X server; ctest runs it on Xvfb as zikdesk_play_commands_on_x";
        m_Server = std::make_unique<SoundDeviceTest::JackServer>();
        if (!m_Server->Problem().empty())
            GTEST_SKIP() << m_Server->Problem();
        MainWindowTest::SetUp();
        m_Started = true;
        SoundDevice::Manager *manager = App().GetSoundDevicesManager();
        ASSERT_NE(manager, nullptr);
        const auto &devices = manager->GetDeviceInfos();
        const auto jack = std::find_if(devices.begin(), devices.end(),
                                       [](const SoundDevice::DeviceInfo &d) { return d.type == u"RtAudio-jack"; });
        ASSERT_NE(jack, devices.end()) << "the program lists no JACK device";
        App().GetSettings()->m_Device = jack->GetIdentifier();
    }
    void TearDown() override
    {
        if (m_Started)
            MainWindowTest::TearDown();
        m_Server.reset();
    }

    // The audio ports of JACK clients other than the server's own and this checking client.
    static std::set<std::string> ProgramPorts()
    {
        std::set<std::string> ports;
        jack_client_t *client = jack_client_open("quaviro-port-check", JackNoStartServer, nullptr);
        if (client == nullptr)
            return ports;
        if (const char **names = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0))
        {
            for (const char **name = names; *name; name++)
            {
                const std::string port = *name;
                if (port.rfind("system:", 0) != 0 && port.rfind("quaviro-port-check:", 0) != 0)
                    ports.insert(port);
            }
            jack_free(names);
        }
        jack_client_close(client);
        return ports;
    }

    std::unique_ptr<SoundDeviceTest::JackServer> m_Server;
    bool m_Started = false;
};

TEST_F(PlayCommandsOnXServer, EachPlayKeyPlaysThroughJackAndTheRowMoves)
{
    const auto path = Folder() / "jack.it";
    {
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc doc(host);
        ASSERT_TRUE(doc.OnNewDocument());
        CSoundFile &song = doc.GetSoundFile();
        song.m_Patterns.ClearAll();
        ASSERT_TRUE(song.m_Patterns.CreateAt(3, 64));
        song.m_Sequences().assign({3});
        ASSERT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(path), false));
    }
    CViewPattern *view = Open(path);
    ASSERT_NE(view, nullptr);
    QCoreApplication::processEvents();
    view->activateWindow();
    view->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(view->GetCurrentPattern(), 3);

    // F7, Ctrl+F7 and Ctrl+F6 of the default keys: play pattern from start, pattern from cursor, song from cursor.
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)})
    {
        for (Qt::Key key : {Qt::Key_F7, Qt::Key_F6})
        {
            if (key == Qt::Key_F6 && modifiers == Qt::NoModifier)
                continue; // Play Song from Start: not a pattern command
            SCOPED_TRACE(QKeySequence(int(key) | int(modifiers)).toString().toStdString());
            QTest::keyClick(view, key, modifiers);
            ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
            EXPECT_TRUE(QTest::qWaitFor([] { return !ProgramPorts().empty(); }, 10000)) << "no ports of the program";
            const std::uint32_t first = view->GetPlayRow();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return view->GetPlayPattern() == 3 && view->GetPlayRow() > first + 1; }, 10000))
                << "the play row stays at " << view->GetPlayRow();
            QTest::keyClick(view, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([this] { return !Frame().GetPlayback().IsPlaying(); }));
        }
    }
}

} // namespace
