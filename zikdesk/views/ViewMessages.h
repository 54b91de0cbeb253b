#pragma once

// The private messages that carry requests between the main frame, the child frames, the pane hosts, the panes and
// the editor views. A window that takes part implements IPrivateMessageReceiver; the messages are numbered like the
// rest of the program's window messages so that every sender and receiver agrees on them.

#include "zikdesk/framework/WindowMessages.h"

#include <cstdint>

class QWidget;

namespace ViewMsg
{
inline constexpr std::uint32_t UpdatePosition = 2997;   // playback notification for a view
inline constexpr std::uint32_t InvalidatePatterns = 2998; // settings changed
inline constexpr std::uint32_t ActivateView = 2999;       // pane host: activate a page (id or index, parameter)
inline constexpr std::uint32_t ChangeViewClass = 3000;    // child frame: switch the lower view (parameter, pane)
inline constexpr std::uint32_t UnlockControls = 3001;     // pane: lower its lock count
inline constexpr std::uint32_t CtrlMsg = 3002;            // pane host: request to the active pane (code, parameter)
inline constexpr std::uint32_t ViewMsg = 3003;            // editor view: request (code, parameter)
inline constexpr std::uint32_t MidiMsg = 3005;
inline constexpr std::uint32_t GetToolTipText = 3006;     // pane host: tool tip of the active pane (id, buffer)
inline constexpr std::uint32_t DragOnCtrlWnd = 3007;      // editor view: something was dropped (kind, data)
inline constexpr std::uint32_t InstrSelected = 3009;      // child frame: show a sample (0) or an instrument (item)
inline constexpr std::uint32_t KeyCommand = 3010;
} // namespace ViewMsg

// Pane requests every pane understands (3002); higher codes belong to the panes.
namespace CtrlMsg
{
inline constexpr std::uint32_t SetViewWnd = 1;
inline constexpr std::uint32_t ActivatePage = 2;
inline constexpr std::uint32_t DeactivatePage = 3;
inline constexpr std::uint32_t SetCurrentInstrument = 13;
} // namespace CtrlMsg

// View requests every view understands (3003); higher codes belong to the views.
namespace ViewMsgCode
{
inline constexpr std::uint32_t SetCtrlWnd = 1;
inline constexpr std::uint32_t SetActiveView = 2;
inline constexpr std::uint32_t SetFocus = 3;
} // namespace ViewMsgCode

using MsgParam = std::intptr_t;

// A window of the document side. It takes the program's window messages too; a playback notification that
// travels by value arrives as a pointer to its record.
class IPrivateMessageReceiver : public IMessageWindow
{
public:
    virtual MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) = 0;
    std::intptr_t OnWindowMessage(const Message &message) final;
};

// Delivers a message at once and returns its result; 0 when the window takes no messages.
MsgParam SendPrivateMessage(QWidget *target, std::uint32_t msg, MsgParam wParam, MsgParam lParam);

// Queues a message for the GUI thread's event loop; dropped when the target is gone by then. False when there is
// no target.
bool PostPrivateMessage(QWidget *target, std::uint32_t msg, MsgParam wParam, MsgParam lParam);

// As above with a window as lParam: a window that is gone by the time the message arrives is passed as null, so a
// queued message never hands out a dangling window.
bool PostPrivateMessageWithWindow(QWidget *target, std::uint32_t msg, MsgParam wParam, QWidget *window);

inline MsgParam WindowParam(const QWidget *window)
{
    return reinterpret_cast<MsgParam>(window);
}

inline QWidget *ParamWindow(MsgParam param)
{
    return reinterpret_cast<QWidget *>(param);
}
