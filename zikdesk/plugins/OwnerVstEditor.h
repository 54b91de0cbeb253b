#pragma once

// The editor of a plug-in with an interface of its own: the plug-in opens its window inside a native child window
// of ours (on X11; other display systems have no window a plug-in could draw into) and the window follows the
// size the plug-in asks for. A plug-in in this process that resizes our window by itself is followed too, as soon
// as the window is drawn again; one in a bridge process is followed only on request (its own window is drawn by
// the display server, over ours, without our help). Keys the bridge passes on from the plug-in's window reach
// the window's key commands. Plug-ins are driven through their dispatcher; tests put in a dispatcher of their own.

#include "zikdesk/plugins/VstEditorWindow.h"

#include <cstdint>
#include <functional>
#include <memory>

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
    bool OnForwardedKeyMessage(uint32_t message, uint32_t virtualKey, uint32_t keyData) override;

    // Replaces the plug-in's dispatcher; the native window is then handed over on any display system. `bridged`:
    // the dispatcher stands for a plug-in in a bridge process.
    void SetDispatcher(Dispatcher dispatcher, bool bridged = false);

    QWidget *HostWidget() const { return m_HostWidget; }
    QWindow *HostWindow() const { return m_HostWindow; }
    int LastWidth() const { return m_LastWidth; }
    int LastHeight() const { return m_LastHeight; }

private:
    class PaintWatch;

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr, float opt = 0.0f);
    // The window is drawn: later, once the drawing is done, FollowOwnSize.
    void OnPaint();
    // A plug-in in this process that gave our window another size than the one we set is followed.
    void FollowOwnSize();

    Dispatcher m_Dispatcher;
    bool m_TestDispatcher = false;
    bool m_Bridged = false;
    bool m_SizeCheckPending = false;
    std::unique_ptr<PaintWatch> m_PaintWatch;
    bool m_PluginWindowOpen = false;
    QWindow *m_HostWindow = nullptr;
    QWidget *m_HostWidget = nullptr;
    int m_LastWidth = 0, m_LastHeight = 0;
};
