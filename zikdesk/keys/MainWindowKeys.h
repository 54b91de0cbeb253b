#pragma once

// The input handler on the main window: the keyboard hook of the main window hands it every key, and it hands
// the key commands back to the window as private messages, which route them on to the focused editor.

#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/mainwnd/KeyboardHook.h"

class AppSettings;
class CMainFrame;
class ConfigPaths;
class IMessageWindow;

// Sends each key command to a window as its key command message (the command, and the combination as 32 bits).
class MessageWindowKeyReceiver final : public IKeyCommandReceiver
{
public:
    explicit MessageWindowKeyReceiver(IMessageWindow &window) : m_Window(window) {}
    int OnKeyCommand(CommandID cmd, KeyCombo kc) override;

private:
    IMessageWindow &m_Window;
};

// What the main window's keyboard hook asks, answered by the input handler in the global key context.
class InputHandlerKeyEvents final : public IKeyEventHandler
{
public:
    explicit InputHandlerKeyEvents(InputHandler &handler) : m_Handler(handler) {}
    bool IsEditKey(QWidget *focus, const QKeyEvent &event) override;
    int HandleKeyEvent(const QKeyEvent &event) override;
    bool IsBoundKey(const QKeyEvent &event) override { return m_Handler.IsBoundKey(event, kCtxGlobal); }
    // Forgets the modifiers and the keys held, whose releases now go to another window.
    void ResetModifierState() override;

private:
    InputHandler &m_Handler;
};

// Gives the main window its input handler, kept as long as the window: the bindings load, the window's keyboard
// hook feeds the handler, the menus show the shortcuts, and the bindings are saved to the key file when the
// program's event loop ends. The settings and paths must outlive the window's event loop.
InputHandler &AttachInputHandler(CMainFrame &frame, AppSettings &settings, const ConfigPaths &paths);
