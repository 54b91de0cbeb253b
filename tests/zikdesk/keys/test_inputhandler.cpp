/*
 * Drives the input handler with synthetic Qt key events and checks which commands come out.
 * Start() builds the chain of hook, event adapter and handler; Send() delivers an event to a
 * widget, and the commands land in m_Receiver, while a counting widget or an edit field shows
 * which keys got through. Options come from m_Env, message boxes are recorded instead of shown,
 * and the key file lives in a temporary folder of the process. A test that starts a second handler
 * first drops the hook and then the old handler.
 */
#include "tests/zikdesk/keys/KeyTestSupport.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/UserInteraction.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/MainWindowKeys.h"
#include "zikdesk/keys/VirtualKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace VK = VirtualKeys;

namespace
{
// The platform's key codes of a few keys: the kernel's numbers plus 8.
constexpr quint32 NativeLeftCtrl = 37, NativeRightCtrl = 105, NativeRightAlt = 108, NativeRightShift = 62;
// For example, C is 46 in the kernel's table and therefore 54 here.
constexpr quint32 NativeC = 54, NativeS = 39, NativeK = 45, NativeA = 38;

// One command as the receiver got it, with the key combination that started it.
struct Received
{
    CommandID cmd;
    KeyCombo kc;
};

// Stands in for the program's command target: it notes each command and reports it as handled by
// returning it, except for the one in m_Refuse.
class RecordingReceiver final : public IKeyCommandReceiver
{
public:
    int OnKeyCommand(CommandID cmd, KeyCombo kc) override
    {
        m_Received.push_back({cmd, kc});
        // -1 tells the handler that nobody took the command, so the key is still free for the
        // focused widget.
        return cmd == m_Refuse ? -1 : cmd;
    }
    std::vector<CommandID> Commands() const
    {
        std::vector<CommandID> cmds;
        for (const Received &r : m_Received)
            cmds.push_back(r.cmd);
        return cmds;
    }
    std::vector<Received> m_Received;
    CommandID m_Refuse = kcNull;
};

// Answers each box with OK at once, so that a warning can't block the test, and keeps its text and
// flags.
class RecordingBoxes final : public IMessageBoxPresenter
{
public:
    MessageBoxResult Show(const zik::ustring &text, const zik::ustring &, std::uint32_t flags, QWidget *) override
    {
        m_Texts.push_back(text);
        m_Flags.push_back(flags);
        return MessageBoxResult::OK;
    }
    std::vector<zik::ustring> m_Texts;
    std::vector<std::uint32_t> m_Flags;
};

// A widget whose key events are counted, so that a test can see what got through to it.
class KeyCountingWidget final : public QWidget
{
public:
    KeyCountingWidget() { setFocusPolicy(Qt::StrongFocus); }
    // The hook sees the keys of the focused widget.
    void Focus()
    {
        // Focus set in a window that is not active takes effect only once the window is activated,
        // so the activation is asked for here and not left to a window manager.
        show();
        setFocus();
        QApplication::setActiveWindow(this);
    }
    int m_Presses = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++m_Presses;
        event->accept();
    }
};

// Holds the chain under test and what surrounds it. Options that a test wants in force from the
// beginning go into m_Env before Start().
class InputHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // In place before any handler exists, because starting one with a missing key file already
        // shows a box.
        MessageReport::SetPresenter(&m_Boxes);
        // The process number keeps test programs running side by side out of each other's folder;
        // what an earlier process with the same number left behind is removed next.
        m_Folder = std::filesystem::temp_directory_path() / ("zik_input_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override
    {
        // The hook goes first: it passes keys to m_Events, which was built on a reference to the
        // handler.
        m_Hook.reset();
        m_Handler.reset();
        MessageReport::SetPresenter(nullptr);
        std::filesystem::remove_all(m_Folder);
    }

    // Both callbacks work on m_KeyFileSetting, so a path written by one handler is what the next
    // one reads, as with a setting kept between two runs of the program.
    InputHandlerSettings Settings()
    {
        InputHandlerSettings settings;
        settings.configFolder = zik::FilePath::FromStdPath(m_Folder / "");
        settings.readKeyFile = [this] { return m_KeyFileSetting; };
        settings.writeKeyFile = [this](const zik::FilePath &path) { m_KeyFileSetting = path; };
        return settings;
    }
    void Start()
    {
        // Built from the inside out: the adapter needs the handler, and the hook gets its target
        // last, when both are complete.
        m_Handler = std::make_unique<InputHandler>(&m_Receiver, Settings());
        m_Events = std::make_unique<InputHandlerKeyEvents>(*m_Handler);
        m_Hook = std::make_unique<KeyboardHook>();
        m_Hook->SetHandler(m_Events.get());
    }
    // Binds extra keys on top of the defaults.
    void Bind(std::initializer_list<std::pair<KeyCombo, CommandID>> bindings)
    {
        // Edits a local copy and hands it over as a whole, so Start() must have been called
        // before.
        KeyCommandSet set = m_Handler->GetKeyCommands();
        for (const auto &[kc, cmd] : bindings)
            set.AddKeyCombination(kc, cmd, true, -1, true);
        m_Handler->SetNewCommandSet(set);
    }

    // Delivers one key event synchronously: when it returns, the commands it started are already
    // recorded. The scan code is the only native value given, the other two being 0, so it alone
    // tells the left Ctrl from the right. The result says whether the event ended up accepted.
    static bool Send(QWidget &target, QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 native,
                     bool autoRepeat = false)
    {
        QKeyEvent event(type, key, mods, native, 0, 0, QString(), autoRepeat);
        QApplication::sendEvent(&target, &event);
        return event.isAccepted();
    }
    static void Tap(QWidget &target, int key, Qt::KeyboardModifiers mods, quint32 native)
    {
        Send(target, QEvent::KeyPress, key, mods, native);
        Send(target, QEvent::KeyRelease, key, mods, native);
    }

    // Declared first and so destroyed last: the handler and the hook below can still ask for
    // options while they go.
    ScopedKeyEnvironment m_Env;
    RecordingBoxes m_Boxes;
    RecordingReceiver m_Receiver;
    std::filesystem::path m_Folder;
    // Plays the part of the stored setting and survives the handlers of a test.
    zik::FilePath m_KeyFileSetting;
    std::unique_ptr<InputHandler> m_Handler;
    std::unique_ptr<InputHandlerKeyEvents> m_Events;
    std::unique_ptr<KeyboardHook> m_Hook;
};
} // namespace

// Three starts in a row share the folder and the setting, each building on what the one before
// left there.
TEST_F(InputHandlerTest, FirstStartWritesTheDefaultBindingsAndLaterStartsReadThem)
{
    Start();
    const auto keyFile = m_Folder / "Keybindings.zkb";
    EXPECT_TRUE(std::filesystem::is_regular_file(keyFile));
    EXPECT_EQ(m_KeyFileSetting.ToStdPath(), keyFile);
    EXPECT_TRUE(m_Boxes.m_Texts.empty());
    EXPECT_EQ(m_Handler->GetKeyCommands().FirstKeyText(kcFileSave), u"Ctrl+S");
    // Start() alone would build the new handler while the old one still lived, since an assignment
    // to a unique_ptr evaluates the new object first.
    m_Hook.reset();
    m_Handler.reset();

    // A key file from elsewhere is read, and from then on kept in the default file.
    const auto other = m_Folder / "mine.zkb";
    // The fields are context, command, modifiers, key and events: 1349 is kcFileSave, 6 is Ctrl
    // (2) plus Alt (4), 83 is S and 1 is key down.
    std::ofstream(other) << "0:1349:6:83:1\n";
    m_KeyFileSetting = zik::FilePath::FromStdPath(other);
    Start();
    EXPECT_EQ(m_Handler->GetKeyCommands().FirstKeyText(kcFileSave), u"Ctrl+Alt+S");
    EXPECT_EQ(m_KeyFileSetting.ToStdPath(), keyFile);
    m_Hook.reset();
    m_Handler.reset();

    // A configured file that is gone warns and falls back to the default file.
    m_KeyFileSetting = zik::FilePath::FromStdPath(m_Folder / "gone.zkb");
    Start();
    ASSERT_EQ(m_Boxes.m_Texts.size(), 1u);
    EXPECT_NE(m_Boxes.m_Texts[0].find(u"can't be opened for reading"), std::u16string::npos);
    EXPECT_NE(m_Boxes.m_Texts[0].find(u"Keybindings.zkb are used instead."), std::u16string::npos);
    // Ctrl+S and not Ctrl+Alt+S: the bindings read from mine.zkb must not show up in the fallback.
    EXPECT_EQ(m_Handler->GetKeyCommands().FirstKeyText(kcFileSave), u"Ctrl+S");
}

// One held key gives one down, a hold for each repeat and one up, whatever extra releases the
// platform puts in between.
TEST_F(InputHandlerTest, HeldKeySendsDownThenHoldsThenUp)
{
    Start();
    KeyCountingWidget widget;
    widget.Focus();
    // F5 plays; bind its hold and release too, so that every event has a command.
    Bind({{KeyCombo(0, 0, VK::F1 + 4, kKeyEventRepeat | kKeyEventUp), kcPlaySongPauseSong}});
    // F5 is 63 in the kernel's table, hence 71.
    Send(widget, QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 71);
    // The X server's repeat: a release and a press, both marked as auto-repeat.
    for (int i = 0; i < 2; ++i)
    {
        Send(widget, QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier, 71, true);
        Send(widget, QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 71, true);
    }
    Send(widget, QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier, 71);
    std::vector<std::uint8_t> events;
    for (const Received &r : m_Receiver.m_Received)
    {
        EXPECT_EQ(r.cmd, kcPlaySongPauseSong);
        events.push_back(r.kc.event);
    }
    // Six events went in and four commands come out: the releases marked as auto-repeat start
    // nothing, the presses marked so become holds, and only the unmarked release counts as up. The
    // down comes from the default binding, the other two events from the one added above.
    EXPECT_EQ(events, (std::vector<std::uint8_t>{kKeyEventDown, kKeyEventRepeat, kKeyEventRepeat, kKeyEventUp}));
    // Handled keys go no further.
    EXPECT_EQ(widget.m_Presses, 0);
}

// Qt reports the same Control modifier for both Ctrl keys, so these cases differ only in the scan
// code and the option.
TEST_F(InputHandlerTest, RightHandModifiersCountOnlyWhenDistinguished)
{
    struct Case
    {
        bool distinguish;
        quint32 ctrlKey;
        // The modifier mask wanted while that Ctrl key is down.
        std::uint8_t expected;
    };
    const Case cases[] = {
        {true, NativeRightCtrl, ModRCtrl},
        {false, NativeRightCtrl, ModCtrl},
        {true, NativeLeftCtrl, ModCtrl},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.distinguish);
        m_Env.m_Options.distinguishModifiers = c.distinguish;
        Start();
        KeyCountingWidget widget;
        widget.Focus();
        Send(widget, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, c.ctrlKey);
        EXPECT_EQ(m_Handler->GetModifierMask(), c.expected);
        Send(widget, QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, NativeC);
        Send(widget, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, c.ctrlKey);
        // The release has to clear the same bit that the press set, or the modifier would stay
        // stuck for the keys that follow.
        EXPECT_EQ(m_Handler->GetModifierMask(), 0);
        // The default binding of Ctrl+C is the copy command; with the right Ctrl told apart it is another key.
        const bool copied = !m_Receiver.m_Received.empty() && m_Receiver.m_Received.back().cmd == kcCopy;
        // Right Ctrl told apart gives ModRCtrl and no copy; the other two cases give plain ModCtrl
        // and copy.
        EXPECT_EQ(copied, c.expected == ModCtrl);
        // The receiver belongs to the fixture, not to the handler, so a copy recorded in this
        // round would otherwise count in the next.
        m_Receiver.m_Received.clear();
        m_Hook.reset();
        m_Handler.reset();
    }

    // AltGr (right Alt) is Alt, or right Alt; never Ctrl+Alt.
    for (const bool distinguish : {false, true})
    {
        m_Env.m_Options.distinguishModifiers = distinguish;
        Start();
        KeyCountingWidget widget;
        widget.Focus();
        Send(widget, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, NativeLeftCtrl);
        Send(widget, QEvent::KeyPress, Qt::Key_AltGr, Qt::ControlModifier | Qt::GroupSwitchModifier, NativeRightAlt);
        // The left Ctrl press sent just before must vanish from the mask once the right Alt
        // arrives, although Qt still reports Control.
        EXPECT_EQ(m_Handler->GetModifierMask(), distinguish ? ModRAlt : ModAlt);
        m_Hook.reset();
        m_Handler.reset();
    }
}

// Keys that edit text must stay with a focused edit field even when they are bound to commands.
TEST_F(InputHandlerTest, EditFieldsKeepTheirKeys)
{
    Start();
    // Each of these keys is given a command, so that an empty receiver shows the handler held back
    // and not merely that nothing was bound.
    Bind({{KeyCombo(0, 0, 'Q', kKeyEventDown), kcPanic},
          {KeyCombo(0, 0, '1', kKeyEventDown), kcPanic},
          {KeyCombo(0, 0, VK::Back, kKeyEventDown), kcPanic},
          {KeyCombo(0, 0, VK::Left, kKeyEventDown), kcPanic},
          {KeyCombo(0, ModCtrl, 'A', kKeyEventDown), kcPanic}});
    QWidget window;
    auto *edit = new QLineEdit(&window);
    window.show();
    edit->setFocus();
    QApplication::setActiveWindow(&window);
    // Without real focus on the field the checks below would say nothing about edit fields.
    ASSERT_EQ(QApplication::focusWidget(), edit);

    Tap(*edit, Qt::Key_Q, Qt::NoModifier, 24);
    Tap(*edit, Qt::Key_1, Qt::NoModifier, 10);
    Tap(*edit, Qt::Key_Backspace, Qt::NoModifier, 22);
    Tap(*edit, Qt::Key_Left, Qt::NoModifier, 113);
    // Each letter gets its own Ctrl press and release, so every round begins with an empty
    // modifier mask.
    for (const int key : {Qt::Key_A, Qt::Key_C, Qt::Key_V, Qt::Key_X, Qt::Key_Y, Qt::Key_Z})
    {
        Send(*edit, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, NativeLeftCtrl);
        Tap(*edit, key, Qt::ControlModifier, 0);
        Send(*edit, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, NativeLeftCtrl);
    }
    EXPECT_TRUE(m_Receiver.m_Received.empty());

    // Ctrl+S is no edit key: it saves.
    Send(*edit, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, NativeLeftCtrl);
    Tap(*edit, Qt::Key_S, Qt::ControlModifier, NativeS);
    Send(*edit, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, NativeLeftCtrl);
    // One command in all: pressing and releasing Ctrl adds none.
    EXPECT_EQ(m_Receiver.Commands(), std::vector<CommandID>{kcFileSave});

    // With the right Ctrl told apart, right Ctrl+A is no edit key either.
    m_Receiver.m_Received.clear();
    // Takes effect without a new Start(), since the options source returns the current m_Options
    // whenever it is asked.
    m_Env.m_Options.distinguishModifiers = true;
    Bind({{KeyCombo(0, ModRCtrl, 'A', kKeyEventDown), kcPanic}});
    Send(*edit, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, NativeRightCtrl);
    Tap(*edit, Qt::Key_A, Qt::ControlModifier, NativeA);
    EXPECT_EQ(m_Receiver.Commands(), std::vector<CommandID>{kcPanic});
}

// Escape is the exception to the rule that a handled key goes no further: the song stops and the
// widget gets the press too.
TEST_F(InputHandlerTest, EscapeStillReachesTheFocusedWidget)
{
    Start();
    KeyCountingWidget widget;
    widget.Focus();
    Send(widget, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9);
    EXPECT_EQ(m_Receiver.Commands(), std::vector<CommandID>{kcStopSong});
    EXPECT_EQ(widget.m_Presses, 1);
    // A command that nobody handled leaves the key to the widget.
    m_Receiver.m_Refuse = kcPlaySongPauseSong;
    Send(widget, QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 71);
    // One press from Escape plus the refused F5. Had the receiver taken F5, the count would have
    // stayed at 1.
    EXPECT_EQ(widget.m_Presses, 2);
}

// A bypass is counted and lasts as long as its object, hence the blocks: leaving one must bring
// the count back to 0.
TEST_F(InputHandlerTest, BypassStopsKeysButNotControllers)
{
    Start();
    // For a controller, ModMidi marks the combination and the controller number, 7, stands where
    // the key code would.
    Bind({{KeyCombo(0, ModMidi, 7, kKeyEventDown), kcPanic}});
    KeyCountingWidget widget;
    widget.Focus();
    {
        InputHandlerBypass bypass;
        Send(widget, QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 71);
        EXPECT_TRUE(m_Receiver.m_Received.empty());
        EXPECT_EQ(m_Handler->HandleMidiController(kCtxGlobal, 7), kcPanic);
    }
    EXPECT_EQ(m_Handler->BypassCount(), 0);
    {
        // What the shared dialogs hold while they are open.
        const auto token = UserInteraction::EnterInputBypass();
        EXPECT_EQ(m_Handler->BypassCount(), 1);
    }
    EXPECT_EQ(m_Handler->BypassCount(), 0);
    Send(widget, QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 71);
    // kcPanic came from the controller during the bypass. The F5 pressed at that time is lost, not
    // replayed later, so only the second one plays.
    EXPECT_EQ(m_Receiver.Commands(), (std::vector<CommandID>{kcPanic, kcPlaySongPauseSong}));
    // A key message that was only peeked at (any source but the keyboard's) starts nothing.
    EXPECT_EQ(m_Handler->HandleKeyEvent(kCtxGlobal, 3, VK::F1 + 4, 0), kcNull);
}

// The same key combination is bound to two commands. With one command per key the later binding
// wins; otherwise both run, in the order they were bound.
TEST_F(InputHandlerTest, OneCommandPerKeyUnlessSeveralAreAllowed)
{
    for (const bool allowMultiple : {false, true})
    {
        m_Env.m_Options.allowMultipleCommandsPerKey = allowMultiple;
        Start();
        Bind({{KeyCombo(0, ModCtrl, 'K', kKeyEventDown), kcPanic},
              {KeyCombo(0, ModCtrl, 'K', kKeyEventDown), kcEstimateSongLength}});
        KeyCountingWidget widget;
        widget.Focus();
        Send(widget, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, NativeLeftCtrl);
        Send(widget, QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, NativeK);
        if (allowMultiple)
            EXPECT_EQ(m_Receiver.Commands(), (std::vector<CommandID>{kcPanic, kcEstimateSongLength}));
        else
            EXPECT_EQ(m_Receiver.Commands(), std::vector<CommandID>{kcEstimateSongLength});
        m_Receiver.m_Received.clear();
        m_Hook.reset();
        m_Handler.reset();
    }
}

// The shortcut goes behind a tab in the item's text, which Qt shows as a separate column.
TEST_F(InputHandlerTest, MenusShowTheShortcuts)
{
    Start();
    QMenuBar bar;
    QMenu *file = bar.addMenu(QStringLiteral("&File"));
    QMenu *newMenu = file->addMenu(QStringLiteral("&New"));
    (void)newMenu;
    QAction *save = file->addAction(QStringLiteral("&Save"));
    // The number in the action's data ties it to a command; the submenu above carries none and
    // still gets its key.
    save->setData(57603);
    QMenu *view = bar.addMenu(QStringLiteral("&View"));
    QAction *tree = view->addAction(QStringLiteral("&Tree"));
    tree->setData(409);
    m_Handler->UpdateMainMenuShortcuts(&bar);
    EXPECT_EQ(save->text().toStdU16String(), u"&Save\tCtrl+S");
    EXPECT_EQ(file->actions().front()->text().toStdU16String(), u"&New\tCtrl+N");
    // An item whose command has no key to show still gets the tab, with nothing after it.
    EXPECT_EQ(tree->text().toStdU16String(), u"&Tree\t");
    EXPECT_EQ(m_Handler->MenuItemTextForCommand(43225), u"C&leanup");
    EXPECT_EQ(m_Handler->MenuItemTextForCommand(12345), u"Unknown Item");
    EXPECT_EQ(m_Handler->MakeMenuItemText(kcFileOpen, u""), u"\tCtrl+O");
}

// Calls the handler directly, without the hook, as an editor does with a key event of its own. The
// commands go to the receiver passed in, so the global one must stay empty.
TEST_F(InputHandlerTest, EditorsLookTheirKeysUpInTheirContext)
{
    Start();
    RecordingReceiver view;
    // Q is 16 in the kernel's table, hence 24.
    QKeyEvent q(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, 24, 0, 0);
    EXPECT_EQ(m_Handler->HandleEditorKey(q, kCtxViewPatternsNote, &view), kcBaseOctaveC);
    QKeyEvent qUp(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, 24, 0, 0);
    // The release is looked up in the same context and finds the command that stops the note.
    EXPECT_EQ(m_Handler->HandleEditorKey(qUp, kCtxViewPatternsNote, &view), kcStopBaseOctaveC);
    EXPECT_TRUE(m_Receiver.m_Received.empty());
    ASSERT_EQ(view.m_Received.size(), 2u);
    // The combination handed on carries the editor's context, not the global one.
    EXPECT_EQ(view.m_Received[0].kc, KeyCombo(kCtxViewPatternsNote, 0, 'Q', kKeyEventDown));
    // The punctuation note keys go by their place on the keyboard.
    QKeyEvent slash(QEvent::KeyPress, Qt::Key_Slash, Qt::NoModifier, 53 + 8, 0, 0);
    EXPECT_EQ(m_Handler->HandleEditorKey(slash, kCtxViewPatternsNote, &view), kcBaseOctavePlus2A);
}
