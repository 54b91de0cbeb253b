#pragma once

// The editor of a plug-in with an interface of its own: the plug-in opens its window inside a native child window
// of ours (on X11; other display systems have no window a plug-in could draw into) and the window follows the
// size the plug-in asks for. Plug-ins are driven through their dispatcher; tests put in a dispatcher of their own.

#include "zikdesk/plugins/VstEditorWindow.h"

#include <cstdint>
#include <functional>

class QWindow;
class QWidget;

class COwnerVstEditor final : public VstEditorWindow
{
public:
    using Dispatcher = std::function<intptr_t(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)>;

    explicit COwnerVstEditor(IMixPlugin &plugin);
    ~COwnerVstEditor() override;

    void OpenEditor() override;
    void DoClose() override;
    void UpdateParamDisplays() override;
    bool IsResizable() const override { return true; }
    bool SetSize(int width, int height) override;

    // Replaces the plug-in's dispatcher; the native window is then handed over on any display system.
    void SetDispatcher(Dispatcher dispatcher);

    QWidget *HostWidget() const { return m_HostWidget; }
    QWindow *HostWindow() const { return m_HostWindow; }
    int LastWidth() const { return m_LastWidth; }
    int LastHeight() const { return m_LastHeight; }

private:
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr, float opt = 0.0f);

    Dispatcher m_Dispatcher;
    bool m_TestDispatcher = false;
    bool m_PluginWindowOpen = false;
    QWindow *m_HostWindow = nullptr;
    QWidget *m_HostWidget = nullptr;
    int m_LastWidth = 0, m_LastHeight = 0;
};
