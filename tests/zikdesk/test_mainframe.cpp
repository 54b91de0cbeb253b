/*
 * Drives the main window and the pieces around it with fake documents and a scripted sound device.
 * A test fills m_Documents, acts through the command router, a window message or a direct call,
 * then checks the frame, the device script and what the documents recorded. Playback advances when
 * a test pumps the device; OnTimerNotify then delivers the notifications and processEvents runs
 * the commands they posted, so the three calls come in that order. The colour table, message queue
 * and keyboard hook tests need no frame. The last test uses a real module document, which reaches
 * the frame through the current document host.
 */
#include "tests/zikdesk/PlaybackFixture.h"

#include "zikdesk/framework/CommandRouter.h"
#include "zikdesk/framework/WindowMessages.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/VuColours.h"

#include <QAction>
#include <QKeyEvent>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace PlaybackTest;

namespace
{

// Records what the frame does to it instead of showing anything. It owns nothing: playback points
// at a song local to the test, and while it is null the document has nothing to play.
struct TestDocument : IFrameDocument
{
    explicit TestDocument(std::uint32_t serial_, bool modified_ = false) : serial(serial_), modified(modified_) {}
    std::uint32_t GetSerial() const override { return serial; }
    bool IsModified() const override { return modified; }
    zik::ustring GetTitle() const override { return u"song.it"; }
    void UpdateAllViews(std::uint32_t hint) override { hints.push_back(hint); }
    void UpdateFrameCounts() override { titleUpdates++; }
    IPlaybackDocument *GetPlaybackDocument() override { return playback; }

    std::uint32_t serial;
    IPlaybackDocument *playback = nullptr;
    bool modified;
    // In order of arrival, so a test can tell a message that was delivered late from one that was
    // lost.
    std::vector<std::uint32_t> hints;
    int titleUpdates = 0;
};

// Hands out raw pointers to documents that the tests keep on their stack. allowClose plays the
// user's answer to the save prompt: false means Cancel.
struct TestDocumentList : IDocumentList
{
    std::vector<IFrameDocument *> documents;
    IFrameDocument *active = nullptr;
    std::vector<IFrameDocument *> GetDocuments() const override { return documents; }
    IFrameDocument *GetActiveDocument() const override { return active; }
    bool QueryCloseAll() override { return allowClose; }
    bool allowClose = true;
};

class MainFrameTest : public SettingsFolder
{
protected:
    void SetUp() override
    {
        // The base goes first because the frame is given a raw pointer to m_Settings; TearDown
        // mirrors this and releases the frame before the base cleans up.
        SettingsFolder::SetUp();
        CMainFrame::Services services;
        services.settings = m_Settings.get();
        // With this factory the frame's playback runs on the device of m_Host, which the tests
        // pump by hand and inspect through Script().
        services.createDevice = [this](const SoundDevice::Identifier &id) { return m_Host.CreateSoundDevice(id); };
        m_Frame = std::make_unique<CMainFrame>(std::move(services));
        m_Frame->SetDocumentList(&m_Documents);
    }
    void TearDown() override
    {
        // Shutdown has to bear a second call, because BarStateIsStoredUnderToolbars has already
        // made one by the time this runs.
        m_Frame->Shutdown();
        m_Frame.reset();
        SettingsFolder::TearDown();
    }
    DeviceScript &Script() { return *m_Host.script; }
    // Delivers at once and returns the handler's own result, unlike Post, which waits for the
    // event loop.
    std::intptr_t Send(std::uint32_t id, std::uintptr_t wParam, std::intptr_t lParam = 0)
    {
        return Messages::Send(m_Frame.get(), Message{id, wParam, lParam, {}});
    }

    // Writes the bytes as they are, whatever their length, so a test can also store a record that
    // is too short.
    void StorePlacement(const SettingValue::Bytes &bytes)
    {
        m_Conf->Write(SettingPath(u"Display", u"WindowPlacement"), SettingValue(bytes, "WINDOWPLACEMENT"));
    }

    RecordingHost m_Host;
    TestDocumentList m_Documents;
    std::unique_ptr<CMainFrame> m_Frame;
};

TEST_F(MainFrameTest, PlayFromTheMenuAndTheSongEndStopsIt)
{
    FakeDocument song;
    TestDocument doc(1);
    doc.playback = &song;
    m_Documents.documents = {&doc};
    m_Documents.active = &doc;
    CommandRouter &router = m_Frame->GetRouter();
    // The command states come from the situation at the time of the query: with nothing playing
    // Stop is off, and the active document's song makes PlayFromStart available.
    EXPECT_FALSE(router.Query(MenuCommand::Stop).enabled);
    EXPECT_TRUE(router.Query(MenuCommand::PlayFromStart).enabled);
    ASSERT_TRUE(router.Execute(MenuCommand::PlayFromStart));
    ASSERT_EQ(m_Frame->GetPlayback().GetModPlaying(), &song);
    EXPECT_TRUE(m_Frame->IsNotificationTimerRunning());
    EXPECT_TRUE(router.Query(MenuCommand::Stop).enabled);
    // The end of the song stops playback in steps: the pump reaches it, the timer call reports it,
    // and the event loop runs the Stop command. The limit of 100 buffers, 102400 in Pump's units,
    // makes a song that never ends fail the checks below instead of hanging the test.
    for (int buffer = 0; buffer < 100 && m_Frame->GetPlayback().IsPlaying(); buffer++)
    {
        m_Host.device->Pump(1024);
        m_Frame->GetPlayback().OnTimerNotify();
        QCoreApplication::processEvents(); // the Stop command the end of the song posted
    }
    EXPECT_FALSE(m_Frame->GetPlayback().IsPlaying());
    EXPECT_FALSE(m_Frame->IsNotificationTimerRunning());
    ASSERT_FALSE(song.received.empty());
    EXPECT_EQ(song.received.back().type, std::uint32_t(PlaybackNotification::Stop));

    // A song that ran to its end must not block the next start. Here Stop is executed directly, so
    // playback is over when Execute returns, with no event loop turn.
    ASSERT_TRUE(router.Execute(MenuCommand::PlayFromStart));
    EXPECT_TRUE(router.Execute(MenuCommand::Stop));
    EXPECT_FALSE(m_Frame->GetPlayback().IsPlaying());
}

// The frame must ask QueryCloseAll before it touches playback. If it stopped the song first, a
// user who cancels would keep the window but lose the sound.
TEST_F(MainFrameTest, CancellingTheCloseDialogLeavesPlaybackRunning)
{
    FakeDocument song;
    TestDocument doc(1, true);
    doc.playback = &song;
    m_Documents.documents = {&doc};
    m_Documents.active = &doc;
    ASSERT_TRUE(m_Frame->GetRouter().Execute(MenuCommand::PlayFromStart));
    m_Documents.allowClose = false;
    EXPECT_FALSE(m_Frame->close());
    EXPECT_TRUE(m_Frame->GetPlayback().IsPlaying());
    // Checks the device as well as the player's own state, since a stopped device behind a player
    // that claims to play would be silent.
    EXPECT_TRUE(Script().playing);
    m_Documents.allowClose = true;
    EXPECT_TRUE(m_Frame->close());
    EXPECT_FALSE(m_Frame->GetPlayback().IsPlaying());
    EXPECT_FALSE(m_Host.script->exists) << "closing deletes the device";
}

TEST_F(MainFrameTest, AStoredPlacementIsAppliedOnlyWhenWhole)
{
    const QRect before = m_Frame->geometry();
    // 20 bytes where a whole record has 44; applying it in part would mix stored fields with
    // missing ones.
    StorePlacement(SettingValue::Bytes(20, 0x2C));
    m_Frame->ApplyStoredPlacement();
    EXPECT_EQ(m_Frame->geometry(), before) << "a short record keeps the current placement";

    // Eleven 32-bit fields make 44 bytes in the layout of the Windows WINDOWPLACEMENT: its own
    // length, flags, show state, minimised and maximised positions, then the normal rectangle as
    // left, top, right and bottom. The edges 40 and 680 give a width of 640, 50 and 530 a height
    // of 480.
    std::int32_t fields[11] = {44, 0, 1, -1, -1, -1, -1, 40, 50, 40 + 640, 50 + 480};
    SettingValue::Bytes whole(44);
    std::memcpy(whole.data(), fields, 44);
    StorePlacement(whole);
    m_Frame->ApplyStoredPlacement();
    EXPECT_EQ(m_Frame->geometry().size(), QSize(640, 480));
}

TEST(VuColours, TheUnlitHalfIsTheLitHalfAtTwoFifths)
{
    // Red sits in the low byte, then green, then blue, so 0x00C8FF is red 255 and green 200.
    // Entries 0 to 31 are the lit colours and 32 to 63 their unlit partners.
    const auto table = BuildVuColourTable(0x00C800, 0x00C8FF, 0x0000E1);
    EXPECT_EQ(table[0], 0x00C800u);
    EXPECT_EQ(table[16], 0x00C8FFu);
    // Half way from Lo to Med: red 0 + (255 - 0) × 8 ÷ 16.
    EXPECT_EQ(table[8], 0x00C87Fu);
    for (int i = 0; i < 32; i++)
    {
        for (int shift : {0, 8, 16})
        {
            // Each channel is scaled by itself in whole numbers: 200 becomes 80, and 127 becomes
            // 254 / 5 = 50. Scaling the packed value at once would carry bits from one channel
            // into the next.
            const int lit = (table[i] >> shift) & 0xFF, unlit = (table[i + 32] >> shift) & 0xFF;
            EXPECT_EQ(unlit, lit * 2 / 5) << i;
        }
    }
}

// The unsaved documents are counted afresh on each query, so saving one changes the answer and the
// wording at once. When the session may end, the reason is emptied again, so no stale text is left
// behind.
TEST_F(MainFrameTest, UnsavedDocumentsRefuseLoggingOut)
{
    TestDocument a(1, true), b(2, true), c(3, false);
    m_Documents.documents = {&a, &b, &c};
    EXPECT_FALSE(m_Frame->OnQueryEndSession());
    EXPECT_EQ(m_Frame->GetShutdownBlockReason(), QString("There are 2 unsaved files."));
    b.modified = false;
    EXPECT_FALSE(m_Frame->OnQueryEndSession());
    EXPECT_EQ(m_Frame->GetShutdownBlockReason(), QString("There is 1 unsaved file."));
    a.modified = false;
    EXPECT_TRUE(m_Frame->OnQueryEndSession());
    EXPECT_TRUE(m_Frame->GetShutdownBlockReason().isEmpty());
}

// wParam carries the serial number rather than a pointer, so a message for a document that has
// closed meanwhile finds nothing and returns 0; 1 means the document was found.
TEST_F(MainFrameTest, DocumentMessagesFindTheirDocumentBySerial)
{
    TestDocument open(7);
    m_Documents.documents = {&open};
    EXPECT_EQ(Send(WindowMessage::UpdateViews, 7, 0x123), 1);
    EXPECT_EQ(open.hints, std::vector<std::uint32_t>{0x123});
    EXPECT_EQ(Send(WindowMessage::UpdateViews, 8, 0x123), 0) << "a closed document";
    EXPECT_EQ(Send(WindowMessage::UpdateFrameTitle, 8, 0), 0);
    EXPECT_EQ(open.hints.size(), 1u);
    EXPECT_EQ(Send(WindowMessage::UpdateFrameTitle, 7, 0), 1);
    EXPECT_EQ(open.titleUpdates, 1);
    // From another thread the message is queued and runs on the GUI thread.
    std::thread worker([&] { Messages::Notify(m_Frame.get(), Message{WindowMessage::UpdateViews, 7, 0x55, {}}); });
    // After the join the message is surely queued, so the unchanged count below proves that it
    // waits for the event loop and did not run on the worker.
    worker.join();
    EXPECT_EQ(open.hints.size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(open.hints.back(), 0x55u);
}

// Key command 62 lowers the octave and 63 raises it. Ten steps are more than the range 0 to 8
// holds, so both loops run into a limit: up from 3 stops at 8, down from 8 stops at 0. A handled
// command returns its own id, an unhandled one -1.
TEST_F(MainFrameTest, OctaveKeyCommandsStayWithinTheKeyboard)
{
    EXPECT_EQ(Send(WindowMessage::KeyCommand, 62), 62);
    EXPECT_EQ(m_Frame->GetBaseOctave(), 3) << "an unset octave counts as 4";
    for (int i = 0; i < 10; i++)
        Send(WindowMessage::KeyCommand, 63);
    EXPECT_EQ(m_Frame->GetBaseOctave(), 8);
    for (int i = 0; i < 10; i++)
        Send(WindowMessage::KeyCommand, 62);
    EXPECT_EQ(m_Frame->GetBaseOctave(), 0);
    EXPECT_EQ(Send(WindowMessage::KeyCommand, 100), -1) << "a routed command with no window to take it";
}

TEST_F(MainFrameTest, TitleAndPlayTime)
{
    TestDocument doc(1, true);
    // The star marks a modified document. The last argument shows up in none of the titles
    // expected here.
    EXPECT_EQ(CMainFrame::FrameTitle("Quaviro", true, false, &doc, "x"), QString("Quaviro - song.it*"));
    doc.modified = false;
    EXPECT_EQ(CMainFrame::FrameTitle("Quaviro", true, false, &doc, "x"), QString("Quaviro - song.it"));
    EXPECT_EQ(CMainFrame::FrameTitle("Quaviro", true, true, &doc, "child:2"), QString("Quaviro - song.it"))
        << "a maximised window's title takes the same shape";
    EXPECT_EQ(CMainFrame::FrameTitle("Quaviro", false, false, nullptr, ""), QString("Quaviro"));
    // 65 seconds are 0:01:05, and 3725 are 3600 + 2 × 60 + 5, so 1:02:05. The number in brackets
    // is padded to three places; -1 drops it together with the channel count.
    EXPECT_EQ(CMainFrame::PlayTimeText(65, 3, 12), QString("0:01:05 [  3] 12ch"));
    EXPECT_EQ(CMainFrame::PlayTimeText(3725, 42, 0), QString("1:02:05 [ 42] 0ch"));
    EXPECT_EQ(CMainFrame::PlayTimeText(0, -1, 5), QString("0:00:00"));
}

TEST_F(MainFrameTest, TheMenuCarriesTheCommandIdsAndUpdatesWhenItOpens)
{
    QMenu *play = nullptr;
    for (QAction *top : m_Frame->menuBar()->actions())
    {
        if (top->text() == "&Play")
            play = top->menu();
    }
    ASSERT_NE(play, nullptr);
    QAction *stop = nullptr;
    for (QAction *action : play->actions())
    {
        // The command id travels in the action's data, so the item is found without relying on its
        // text.
        if (action->data().toUInt() == MenuCommand::Stop)
            stop = action;
    }
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), QString("&Stop"));
    // Item states are refreshed when the menu is about to open; sending the signal by hand does
    // that without showing a popup.
    emit play->aboutToShow();
    EXPECT_FALSE(stop->isEnabled()) << "nothing plays";
    EXPECT_EQ(m_Frame->GetRouter().Query(12345).enabled, false) << "a command nobody takes";
}

TEST_F(MainFrameTest, BarStateIsStoredUnderToolbars)
{
    // Shutdown is what writes the bar state, so it has to run before the read below.
    m_Frame->Shutdown();
    const SettingValue stored = m_Conf->Read(SettingPath(u"Toolbars", u"QtState"), SettingValue(zik::ustring{}, "QtState"));
    ASSERT_EQ(stored.GetType(), SettingType::String);
    EXPECT_FALSE(stored.AsString().empty());
    EXPECT_EQ(m_Settings->m_WindowPlacement[0], AppSettings::WindowPlacementSize);
}

TEST(WindowMessages, PostedMessagesKeepTheirOrderAndDieWithTheReceiver)
{
    struct Receiver : QObject, IMessageWindow
    {
        std::vector<std::intptr_t> seen;
        std::intptr_t OnWindowMessage(const Message &message) override
        {
            // Sums both carriers, so a lost payload or a wrong order shows in one number: 0 + 100
            // up to 4 + 100. any_cast throws if the payload is not an int.
            seen.push_back(message.lParam + std::any_cast<int>(message.payload));
            return 1;
        }
    };
    auto receiver = std::make_unique<Receiver>();
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(Messages::Post(receiver.get(), Message{3001, 0, i, 100}));
    // Post does not run the handler directly, not even on the receiver's own thread.
    EXPECT_TRUE(receiver->seen.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver->seen, (std::vector<std::intptr_t>{100, 101, 102, 103, 104}));
    Messages::Post(receiver.get(), Message{3001, 0, 0, 0});
    receiver.reset();
    QCoreApplication::processEvents(); // nothing runs for the receiver that is gone
    QObject plain;
    EXPECT_FALSE(Messages::Post(&plain, Message{3001, 0, 0, 0})) << "an object that takes no messages";
}

} // namespace

namespace
{

// Filter returns true when the key is swallowed and false when the focused widget should still get
// it. The handler answers -1 for a key that matches no command.
TEST(KeyboardHook, CommandsSwallowTheirKeyExceptEscapeAndEditKeys)
{
    struct Handler : IKeyEventHandler
    {
        bool editKey = false;
        int command = -1;
        int calls = 0;
        bool IsEditKey(QWidget *, const QKeyEvent &) override { return editKey; }
        int HandleKeyEvent(const QKeyEvent &) override
        {
            calls++;
            return command;
        }
    } handler;
    KeyboardHook hook;
    QWidget focus;
    const QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(hook.Filter(&focus, a)) << "no handler yet";
    hook.SetHandler(&handler);
    EXPECT_FALSE(hook.Filter(&focus, a)) << "no command matched";
    handler.command = 17;
    EXPECT_TRUE(hook.Filter(&focus, a));
    EXPECT_FALSE(hook.Filter(&focus, escape)) << "Escape always reaches the focused window";
    // The unmatched A, the matched A and Escape: Escape does run its command, it is just not
    // swallowed. The key sent before SetHandler is not counted.
    EXPECT_EQ(handler.calls, 3);
    handler.editKey = true;
    EXPECT_FALSE(hook.Filter(&focus, a));
    EXPECT_EQ(handler.calls, 3) << "an edit control's key is not turned into a command";
}

} // namespace

#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/FrameDocumentHost.h"
#include "zikdesk/views/ViewMessages.h"

namespace
{

// A view that follows playback, as the pattern view does.
struct FollowView : QWidget, IPrivateMessageReceiver
{
    std::vector<PlaybackNotification> seen;
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam, MsgParam lParam) override
    {
        // The notification arrives as a pointer packed into an integer. It is copied, so the
        // checks do not depend on how long the sender keeps it.
        if (msg == ViewMsg::UpdatePosition && lParam)
            seen.push_back(*reinterpret_cast<const PlaybackNotification *>(lParam));
        return 0;
    }
};

TEST_F(MainFrameTest, AModuleDocumentPlaysThroughTheFrameAndItsFollowWindowSeesIt)
{
    ASSERT_EQ(&IDocumentHost::Current(), &FrameDocumentHost::Instance());
    auto doc = std::make_unique<CModDoc>();
    ASSERT_TRUE(doc->OnNewDocument());
    CSoundFile &song = doc->GetSoundFile();
    song.m_Patterns[0].GetCell(0, 0).note = 61;
    FollowView view;
    doc->SetFollowWnd(&view);
    // Asks for position notifications, the kind the view waits for.
    doc->SetNotificationType(PlaybackNotification::Position);

    doc->OnPlayerPlay();
    ASSERT_TRUE(doc->IsPlaying());
    m_Host.device->Pump(4096);
    m_Frame->GetPlayback().OnTimerNotify();
    ASSERT_EQ(view.seen.size(), 1u);
    EXPECT_EQ(view.seen[0].timestamp, 4096);

    // The pointer is valid memory but no widget, so the document has to recognise windows before
    // it calls one. The next pump must leave the count in the view at 1.
    doc->SetFollowWnd(reinterpret_cast<void *>(&song)); // not a window: never called
    m_Host.device->Pump(4096);
    m_Frame->GetPlayback().OnTimerNotify();
    EXPECT_EQ(view.seen.size(), 1u);

    doc->OnCloseDocument(); // a document that closes stops its song
    EXPECT_FALSE(m_Frame->GetPlayback().IsPlaying());
    // The view was declared later and would be destroyed first at the end of the scope; the
    // explicit reset lets the document go while the view still exists.
    doc.reset();
}

} // namespace
