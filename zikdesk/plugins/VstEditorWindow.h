#pragma once

// The common part of the editor windows of plug-ins: a window of the main window with its own menu bar (File with
// the preset clipboard, preset files, "Create instrument from plugin" and randomisation; the presets in banks of
// 128; the routing and macros of the plug-in; the options), the program arrows and label on the menu bar, note
// keys played through the plug-in's instrument, and the window position kept in the slot. The concrete editors
// put their contents into the window and open it.
//
// Lifetime: the plug-in owns the editor object. Closing the window (close box, Escape, Enter) stores its
// position and ends the editor object too, clearing the plug-in's pointer; DoClose, called by the plug-in host,
// ends only the window.

#include "plugins/PluginHost.h"
#include "zikdesk/doc/DocumentHost.h"
#include "zikdesk/keys/InputHandler.h"

#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>

class PluginEditorDialog;
class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QVBoxLayout;

class VstEditorWindow : public CAbstractVstEditor, public IPluginEditorHints, public IKeyCommandReceiver
{
public:
    explicit VstEditorWindow(IMixPlugin &plugin);
    ~VstEditorWindow() override;
    VstEditorWindow(const VstEditorWindow &) = delete;
    VstEditorWindow &operator=(const VstEditorWindow &) = delete;

    // The plug-in's editor: its own interface when it has one, else the parameter rows.
    static IPluginEditor *MakeEditor(IMixPlugin &plugin);
    // Installs MakeEditor as the default editor of plug-ins.
    static void Install();

    bool HasWindow() const override;
    void DoClose() override;
    void UpdateParamDisplays() override;
    void UpdateView(UpdateHint hint) override;
    int OnKeyCommand(CommandID cmd, KeyCombo kc) override;

    bool IsResizable() const override = 0;
    bool SetSize(int width, int height) override = 0;

    // The title as the window shows it; also after the slot's name changed.
    void SetTitle();
    // Selects program p; ignored outside the plug-in's programs.
    void SetPreset(int32_t program);
    // Rebuilds the menus; the plug-in reported a display change.
    void MarkMenusForUpdate() { m_UpdateMenus = true; }

    // ---- The commands of the menus.
    bool CopyPreset();
    void PastePreset();
    void RandomizeParameters();
    void LearnMacro(int macro) { m_LearnMacro = macro; }
    void PlayNoteKey(int index, bool on);
    uint16_t Instrument() const { return m_Instrument; }

    PluginEditorDialog *Window() const;
    QMenuBar *MenuBar() const { return m_MenuBar; }
    QMenu *PresetsMenu() const { return m_Presets; }
    QMenu *FileMenu() const { return m_File; }
    QMenu *InfoMenu() const { return m_Info; }
    QMenu *OptionsMenu() const { return m_Options; }
    // The program arrows "<<", "<", ">", ">>" and the label; null while the plug-in has no programs.
    QAction *ProgramAction(int index) const { return m_ProgramActions[index]; }
    IMixPlugin &Plugin() const { return m_Plugin; }

    // The amount the next randomisation offers (percent); the last one used, 10 at first.
    static double s_RandomAmount;

protected:
    // Makes the window with its menu bar; the contents go into the returned layout below the menu bar.
    QVBoxLayout *CreateWindow();
    // Places, titles and shows the window built by CreateWindow.
    void ShowWindow();
    void UpdateMenus();
    void StorePosition();
    // Filters the key events of the window and every widget in it.
    void WatchKeys();
    bool HandleKeyEvent(QKeyEvent &event);
    // The same for a key message in its raw form (WM_KEYDOWN 0x100, WM_KEYUP 0x101, WM_SYSKEYDOWN 0x104 or
    // WM_SYSKEYUP 0x105, with its virtual key and key data); any other message is not handled.
    bool HandleKeyMessage(uint32_t message, uint32_t virtualKey, uint32_t keyData);

    // The receiver of every connection of the window's widgets: they end with the editor, whenever the window goes.
    QObject *Context() const { return m_Context.get(); }

    IMixPlugin &m_Plugin;
    QPointer<PluginEditorDialog> m_Dialog;

private:
    class KeyFilter;

    void BuildMenus();
    void FillPresetsMenu();
    void FillFileMenu();
    void FillInfoMenu();
    void FillOptionsMenu();
    void UpdateProgramField();
    void OnWindowFinished();
    void MarkModified();
    // The menu's and the key's bypass command: the song is marked only when the slot's bypass changed.
    void ToggleBypass();
    bool CheckInstrument();
    bool InstrumentIsValid() const;
    void FindInstrument();
    void LoadPreset();
    void SavePreset();
    void CreateInstrument();

    QMenuBar *m_MenuBar = nullptr;
    QMenu *m_File = nullptr, *m_Presets = nullptr, *m_Info = nullptr, *m_Options = nullptr;
    std::array<QAction *, 5> m_ProgramActions{};
    std::unique_ptr<QObject> m_Context;
    std::unique_ptr<KeyFilter> m_KeyFilter;
    uint16_t m_Instrument = 0xFFFF;
    std::array<uint16_t, 120> m_NoteChannels;
    bool m_UpdateMenus = false;
};
