#pragma once

// The one dispatcher of keyboard and MIDI-controller input of the main window.
//
// It owns the active key command set and the key map built from it, loads the bindings at start, tracks which
// modifier keys are held, and turns key events into key commands that it hands to the main window (which runs
// the global ones and routes the rest to the focused editor). It also decides which keys an edit field keeps,
// writes the shortcut texts into the main menu and rebinds the effect letters when another format becomes active.
// One instance lives as long as the main window; everything here belongs to the GUI thread.

#include "common/FilePath.h"
#include "zikdesk/keys/KeyCommandSet.h"
#include "zikdesk/keys/XkbKeyboardLayouts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class AppSettings;
class ConfigPaths;
class QKeyEvent;
class QMenuBar;
class QWidget;
struct FormatSpecification;

// Whatever runs key commands: the main window, and the editors it routes them to.
class IKeyCommandReceiver
{
public:
    virtual ~IKeyCommandReceiver() = default;
    // A key command and the combination that matched it (one event bit). -1 when not handled, anything else when
    // it was.
    virtual int OnKeyCommand(CommandID cmd, KeyCombo kc) = 0;
};

// Where the handler finds its key file, and what it tells the settings.
struct InputHandlerSettings
{
    // The user's configuration folder, with its trailing separator.
    zik::FilePath configFolder;
    // [Paths] "Key_Config_File"
    std::function<zik::FilePath()> readKeyFile;
    std::function<void(const zik::FilePath &)> writeKeyFile;

    // The program's settings; also makes the key bindings read their options there. Both must outlive the handler.
    static InputHandlerSettings FromApp(AppSettings &settings, const ConfigPaths &paths);
};

class InputHandler
{
public:
    static constexpr int SourceKeyboard = 0;
    static constexpr int SourceMidiController = 0x8000;
    using CommandList = std::vector<std::pair<KeyCombo, CommandID>>;

    // Loads the bindings: the configured key file, else the default one, else the built-in map (which a first
    // start then writes out). From then on the key file setting names the default file.
    InputHandler(IKeyCommandReceiver *mainWindow, InputHandlerSettings settings);
    ~InputHandler();
    InputHandler(const InputHandler &) = delete;
    InputHandler &operator=(const InputHandler &) = delete;

    // The handler of the running main window, or null.
    static InputHandler *Instance();

    // A keyboard event (source 0: key is the virtual key, keyData the key message's data) or a MIDI controller
    // (source 0x8000: key is the controller). Any other source starts nothing. The last command that was
    // handled, or kcNull.
    CommandID HandleKeyEvent(InputTargetContext context, int source, std::uint32_t key, std::uint32_t keyData);
    CommandID HandleMidiController(InputTargetContext context, std::uint8_t controller)
    {
        return HandleKeyEvent(context, SourceMidiController, controller, 0);
    }
    // A key event as an editor sees it, in its own context: looks the key up (with the modifiers the handler
    // tracks) and sends the commands to the receiver. The last command handled, or kcNull.
    CommandID HandleEditorKey(const QKeyEvent &event, InputTargetContext context, IKeyCommandReceiver *receiver);
    // Whether the key, pressed now, is bound in the context. An editor asks before the menu bar's mnemonics and
    // other shortcuts see the key (Qt's shortcut override), so that a bound Alt+V reaches the editor instead of
    // opening the View menu.
    bool IsBoundKey(const QKeyEvent &event, InputTargetContext context) const;
    // Sends every entry, in order, whatever the earlier answers; the last one handled, or kcNull.
    CommandID SendCommands(IKeyCommandReceiver *receiver, const CommandList &commands) const;
    CommandList Lookup(KeyCombo kc) const;
    // Lookup in the context of an editor view, then in its page's pane context when the view has none for it.
    CommandList LookupOnPage(KeyCombo kc) const;

    // Keys of our own making are ignored. The Windows key and the lock keys cannot be kept from acting on this
    // platform: only the bookkeeping of which of them are bound remains.
    bool SuppressLockAndWinKeys(std::uint32_t virtualKey, std::uint32_t keyData, bool resend) const;
    void FindBoundSpecialKeys();
    std::uint8_t InterceptBits() const { return m_InterceptBits; }

    // Whether the key belongs to the focused edit field (a line or text edit, an editable combo box or a spin box);
    // with no widget, only the key decides.
    bool IsEditKey(std::uint32_t virtualKey, const QWidget *focus) const;
    static bool IsEditWidget(const QWidget *widget);

    // Menu texts: the label, a tab and the command's first key.
    zik::ustring MakeMenuItemText(CommandID cmd, const zik::ustring &text) const;
    // The label of a main-menu command with its shortcut; "Unknown Item" for commands without a label.
    zik::ustring MenuItemTextForCommand(int menuCommand) const;
    // Rewrites the shortcut texts of the main menu. Its actions carry their menu command number as their data.
    void UpdateMainMenuShortcuts(QMenuBar *menuBar) const;

    bool SetEffectLettersForFormat(const FormatSpecification &format);

    const KeyMap &GetKeyMap() const { return m_KeyMap; }
    std::uint8_t GetModifierMask() const { return m_ModifierMask; }
    // The main window clears it when a menu opens, the window loses the focus or the layout changes. The plug-in
    // host learns the Shift key from it (a parameter moved with Shift held offers a MIDI mapping).
    void SetModifierMask(std::uint8_t mask);
    const KeyCommandSet &GetKeyCommands() const { return *m_CommandSet; }
    // Takes a set edited elsewhere (the keyboard setup): rebuilds the key map and the intercept bits.
    void SetNewCommandSet(const KeyCommandSet &set);
    // The file the bindings are saved to when the program ends.
    const zik::FilePath &KeyFilePath() const { return m_DefaultKeyFile; }
    bool SaveKeyBindings() const;

    void SetMainWindow(IKeyCommandReceiver *mainWindow) { m_MainWindow = mainWindow; }
    int BypassCount() const { return m_BypassCount; }

private:
    friend class InputHandlerBypass;
    // No key becomes a command: while bypassed, and while a modal dialog is up.
    bool Bypassed() const;

    IKeyCommandReceiver *m_MainWindow = nullptr;
    KeyMap m_KeyMap;
    std::uint8_t m_ModifierMask = 0;
    int m_BypassCount = 0;
    std::uint8_t m_InterceptBits = 0;
    std::unique_ptr<KeyCommandSet> m_CommandSet;
    std::unique_ptr<XkbKeyboardLayouts> m_Layouts;
    zik::FilePath m_DefaultKeyFile;
    // Where a damaged default file still has to be kept before it may be written over; empty when nothing is owed.
    mutable zik::FilePath m_DamagedFileCopy;
};

// While one exists, keyboard events start no commands (a modal dialog is open, keys must reach it); MIDI
// controller bindings still work.
class InputHandlerBypass
{
public:
    InputHandlerBypass();
    ~InputHandlerBypass();
    InputHandlerBypass(const InputHandlerBypass &) = delete;
    InputHandlerBypass &operator=(const InputHandlerBypass &) = delete;

private:
    InputHandler *m_Handler = nullptr;
};
