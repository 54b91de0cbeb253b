// MIDI input: velocity to volume, the octave transposition, and the main window's device from MIDI Record to a
// port that goes away; controllers that reach no window.
#include "tests/zikdesk/PlaybackFixture.h"

#include "tests/zikdesk/keys/KeyTestSupport.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"

#include "platform/MidiIn.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/MidiInputDevice.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/tree/ModTree.h"
#include "zikdesk/views/ViewMessages.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace PlaybackTest;

namespace
{

// Packs a MIDI short message with the status in the lowest byte and the data bytes above it:
// Short(0x90, 60, 100) gives 0x643C90. Nothing is masked, so each argument must fit in one byte or
// it spills into the next.
std::uint32_t Short(std::uint32_t status, std::uint32_t data1, std::uint32_t data2)
{
    return status | (data1 << 8) | (data2 << 16);
}

TEST(MidiVelocityToVolume, ScalesByTheAmplificationAndFallsBackToTheChannelVolume)
{
    // Setup bit 0x1 takes the velocity and bit 0x8 the channel volume. With both set the channel
    // volume scales the velocity, so 127 with channel volume 0 gives 0. With neither, the result
    // is -1, meaning no volume. The amplification is a percentage: velocity 64 gives 66 at 100, 33
    // at 50 and 99 at 150. Results stop at 256, and a velocity of 0 still gives 1.
    const struct
    {
        std::uint32_t velocity;
        std::uint8_t channelVolume;
        std::uint32_t setup;
        std::uint32_t amp;
        int volume;
    } cases[] = {
        {127, 0, 0x1, 100, 256}, {1, 0, 0x1, 100, 1},    {64, 0, 0x1, 100, 66},  {127, 0, 0x1, 50, 128},
        {64, 0, 0x1, 50, 33},    {64, 0, 0x1, 150, 99},  {127, 0, 0x1, 250, 256}, {0, 0, 0x1, 100, 1},
        {0, 127, 0x8, 100, 256}, {0, 0, 0x8, 100, 0},    {99, 64, 0x0, 100, -1},  {127, 127, 0x9, 100, 256},
        {127, 0, 0x9, 100, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MidiVelocityToVolume(Short(0x90, 60, c.velocity), c.channelVolume, c.setup, c.amp), c.volume)
            << "velocity " << c.velocity << " amp " << c.amp << " setup " << c.setup;
}

TEST(TransposeMidiNote, MovesNotesByTheOctaveExceptOnTheDrumChannel)
{
    // Octave 4 is neutral and each octave away from it moves the note by 12: note 60 becomes 72 at
    // octave 5 and 12 at octave 0. Results are held to 0..119, so 115 at octave 8 (163) ends at
    // 119 and 30 at octave 1 (-6) at 0. Note-offs (0x80) move like note-ons. A negative octave, a
    // cleared setup bit 0x2, the drum channel (0x99) and controllers (0xB0) leave the byte alone.
    const struct
    {
        std::uint32_t status, note;
        int octave;
        std::uint32_t setup;
        std::uint32_t result;
    } cases[] = {
        {0x90, 60, 5, 0x2, 72}, {0x90, 60, 4, 0x2, 60},  {0x99, 60, 5, 0x2, 60}, {0x80, 115, 8, 0x2, 119},
        {0x90, 60, 0, 0x2, 12}, {0x90, 30, 1, 0x2, 0},   {0x90, 60, 5, 0x0, 60}, {0x90, 60, -1, 0x2, 60},
        {0xB0, 60, 5, 0x2, 60},
    };
    for (const auto &c : cases)
    {
        const std::uint32_t moved = TransposeMidiNote(Short(c.status, c.note, 100), c.octave, c.setup);
        EXPECT_EQ((moved >> 8) & 0xFF, c.result) << std::hex << c.status << std::dec << " " << c.note;
        // The mask drops the middle byte, the only one a transposition may change.
        EXPECT_EQ(moved & 0xFF00FF, Short(c.status, 0, 100)) << "status and velocity stay";
    }
}

// A window that claims MIDI input and keeps what reached it.
struct MidiReceiver : QWidget, IPrivateMessageReceiver
{
    std::vector<std::uint32_t> messages;
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam) override
    {
        // Other private messages are also answered with 1 but not stored, so the size of the list
        // counts MIDI messages only.
        if (msg == ViewMsg::MidiMsg)
            messages.push_back(static_cast<std::uint32_t>(wParam));
        return 1;
    }
};

// Runs a real main frame on a fake MIDI port, so a test can play the keyboard through m_Fake and
// watch where the message ends up.
class MidiInputTest : public SettingsFolder
{
protected:
    void SetUp() override
    {
        // Must come first: the services below take the settings pointer from the base fixture.
        SettingsFolder::SetUp();
        CMainFrame::Services services;
        services.settings = m_Settings.get();
        // The frame's side gets ownership of the fake; m_Fake only observes it and must not be
        // used after TearDown has destroyed the frame.
        services.createMidiInput = [this] {
            auto fake = std::make_unique<zik::FakeMidiIn>();
            fake->SetPorts({"Keyboard A", "Keyboard B"});
            m_Fake = fake.get();
            return fake;
        };
        m_Frame = std::make_unique<CMainFrame>(std::move(services));
    }
    void TearDown() override
    {
        // Receivers are locals of the test bodies and are already destroyed here, so the claim is
        // dropped before the frame shuts down. The settings go last because the frame was given a
        // raw pointer to them.
        ViewsHost::SetMidiRecordWnd(nullptr);
        m_Frame->Shutdown();
        m_Frame.reset();
        SettingsFolder::TearDown();
    }
    bool RecordChecked() { return m_Frame->GetRouter().Query(MenuCommand::MidiRecord).checked.value_or(false); }

    std::unique_ptr<CMainFrame> m_Frame;
    zik::FakeMidiIn *m_Fake = nullptr;
};

TEST_F(MidiInputTest, APlayedNoteReachesTheClaimingWindowAndAVanishedPortClosesRecording)
{
    // Velocity as volume (0x1) and octave transposition (0x2), the same bits as in the tables
    // above.
    m_Settings->m_MidiSetup = 0x1u | 0x2u;
    // Ports are counted from 0, so this is "Keyboard B", the one removed later.
    m_Settings->SetMidiInputDevice(1);
    MidiReceiver receiver;
    ViewsHost::SetMidiRecordWnd(&receiver);
    ASSERT_TRUE(m_Frame->SetBaseOctave(5));

    ASSERT_TRUE(m_Frame->GetRouter().Execute(MenuCommand::MidiRecord));
    ASSERT_TRUE(m_Frame->IsMidiInputOpen());
    EXPECT_EQ(m_Fake->OpenPort(), 1u);
    EXPECT_TRUE(RecordChecked());

    ASSERT_TRUE(m_Fake->Send(Short(0x90, 60, 100)));
    ASSERT_TRUE(m_Fake->Send(Short(0x99, 36, 100)));
    EXPECT_TRUE(receiver.messages.empty()) << "queued for the GUI thread, never delivered on the MIDI thread";
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.messages.size(), 2u);
    EXPECT_EQ(receiver.messages[0], Short(0x90, 72, 100));
    EXPECT_EQ(receiver.messages[1], Short(0x99, 36, 100));

    // A message for a window that is gone by the time it arrives reaches nobody.
    m_Fake->Send(Short(0x90, 61, 100));
    // The claim is withdrawn between sending and processing, so the target window has to be looked
    // up on delivery, not when the message is queued.
    ViewsHost::SetMidiRecordWnd(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.messages.size(), 2u);

    // The open port goes away: the next housekeeping closes recording through its command.
    m_Fake->SetPorts({"Keyboard A"});
    // Called directly so that the test need not wait for a real timer tick.
    m_Frame->OnTimer1();
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_Frame->IsMidiInputOpen());
    EXPECT_FALSE(m_Fake->IsOpen());
    EXPECT_FALSE(RecordChecked());
}

TEST_F(MidiInputTest, APortThatCannotOpenShowsTheMidiSetupBeforeTheOneRetry)
{
    m_Fake->failOpen = true;
    int sheets = 0;
    // Queued beforehand because the call below blocks in the sheet's modal loop. The timer fires
    // inside that loop, and reject() lets the call return.
    QTimer::singleShot(0, [&] {
        if (auto *sheet = dynamic_cast<CSetupSheet *>(QApplication::activeModalWidget()))
        {
            sheets++;
            EXPECT_EQ(SetupPage::LastActive(), SetupPage::MIDI);
            sheet->reject();
        }
    });
    EXPECT_FALSE(m_Frame->OpenMidiInputDevice(true));
    EXPECT_EQ(sheets, 1);
    // One attempt before the sheet and one after it, even though the sheet was cancelled.
    EXPECT_EQ(m_Fake->opens.load(), 2);
    // The last active page is static and would otherwise carry over into later tests.
    SetupPage::SetLastActive(0);

    // Without asking (the start), nothing is shown.
    EXPECT_FALSE(m_Frame->OpenMidiInputDevice(false));
    // The retry happens without the sheet too: two more attempts make four.
    EXPECT_EQ(m_Fake->opens.load(), 4);
    m_Fake->failOpen = false;
    EXPECT_TRUE(m_Frame->OpenMidiInputDevice(false));
}

struct CommandReceiver final : IKeyCommandReceiver
{
    int OnKeyCommand(CommandID cmd, KeyCombo) override
    {
        commands.push_back(cmd);
        return 0;
    }
    std::vector<CommandID> commands;
};

TEST_F(MidiInputTest, AControllerThatReachesNoWindowRunsTheGlobalCommandBoundToIt)
{
    ScopedKeyEnvironment keys;
    // The process id keeps test processes running in parallel out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("zik_midiunclaimed_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    InputHandlerSettings settings;
    settings.configFolder = zik::FilePath::FromStdPath(folder / "");
    CommandReceiver mainWindow;
    // The handler keeps a pointer to mainWindow, which is therefore declared first and outlives
    // it.
    auto handler = std::make_unique<InputHandler>(&mainWindow, settings);
    KeyCommandSet set = handler->GetKeyCommands();
    // For a ModMidi combination the key code is the controller number, here 22.
    set.AddKeyCombination(KeyCombo(kCtxGlobal, ModMidi, 22, kKeyEventDown), kcPlaySongPauseSong, true, -1, true);
    set.AddKeyCombination(KeyCombo(kCtxViewPatternsNote, ModMidi, 23, kKeyEventDown), kcPanic, true, -1, true);
    handler->SetNewCommandSet(set);

    m_Settings->SetMidiInputDevice(0);
    ASSERT_TRUE(m_Frame->OpenMidiInputDevice(false));
    // Bound globally, at 0 (a release), and bound only in an editor's context.
    for (const std::uint32_t message : {Short(0xB0, 22, 100), Short(0xB3, 22, 0), Short(0xB0, 23, 100)})
        ASSERT_TRUE(m_Fake->Send(message));
    EXPECT_TRUE(mainWindow.commands.empty()) << "the input handler is the GUI thread's";
    QCoreApplication::processEvents();
    EXPECT_EQ(mainWindow.commands, (std::vector<CommandID>{kcPlaySongPauseSong}));

    // A window that claims MIDI input gets the controller instead.
    MidiReceiver receiver;
    ViewsHost::SetMidiRecordWnd(&receiver);
    ASSERT_TRUE(m_Fake->Send(Short(0xB0, 22, 100)));
    QCoreApplication::processEvents();
    // Still the one command from before: the claimed controller did not run its global binding as
    // well.
    EXPECT_EQ(mainWindow.commands.size(), 1u);
    EXPECT_EQ(receiver.messages, (std::vector<std::uint32_t>{Short(0xB0, 22, 100)}));
    ViewsHost::SetMidiRecordWnd(nullptr);

    handler.reset();
    std::filesystem::remove_all(folder);
}

// The tree bar's trees play and bind MIDI too: while one has the focus it gets the input, before the window that
// claimed it.
TEST_F(MidiInputTest, AFocusedTreeTakesTheInputBeforeTheClaimingWindow)
{
    ScopedKeyEnvironment keys;
    const auto folder = std::filesystem::temp_directory_path() / ("zik_miditree_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    InputHandlerSettings settings;
    settings.configFolder = zik::FilePath::FromStdPath(folder / "");
    CommandReceiver mainWindow;
    auto handler = std::make_unique<InputHandler>(&mainWindow, settings);
    KeyCommandSet set = handler->GetKeyCommands();
    set.AddKeyCombination(KeyCombo(kCtxViewTree, ModMidi, 24, kKeyEventDown), kcPanic, true, -1, true);
    handler->SetNewCommandSet(set);
    m_Settings->SetMidiInputDevice(0);
    ASSERT_TRUE(m_Frame->OpenMidiInputDevice(false));
    MidiReceiver receiver;
    // Claimed before the tree gets the focus, so the empty list checked below shows that the tree
    // takes precedence.
    ViewsHost::SetMidiRecordWnd(&receiver);

    m_Frame->show();
    m_Frame->activateWindow();
    // A widget has the keyboard focus only while its window is active, so this wait must precede
    // setFocus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_Frame.get()));
    CModTree *tree = m_Frame->GetTreeBar()->ModuleTree();
    tree->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([tree] { return tree->hasFocus(); }));
    ASSERT_TRUE(m_Fake->Send(Short(0xB0, 24, 100)));
    QCoreApplication::processEvents();
    EXPECT_EQ(mainWindow.commands, (std::vector<CommandID>{kcPanic})) << "the tree's own binding";
    EXPECT_TRUE(receiver.messages.empty());

    // The same controller is sent again without the tree's focus: it now reaches the receiver, and
    // the command count stays at 1.
    tree->clearFocus();
    ASSERT_TRUE(m_Fake->Send(Short(0xB0, 24, 100)));
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.messages, (std::vector<std::uint32_t>{Short(0xB0, 24, 100)}));
    EXPECT_EQ(mainWindow.commands.size(), 1u);

    handler.reset();
    std::filesystem::remove_all(folder);
}

} // namespace
