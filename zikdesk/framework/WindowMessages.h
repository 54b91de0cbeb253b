#pragma once

// The private messages that carry everything between the main frame, the child frames, the panes and the views,
// and the three ways of delivering one:
// - Send: a direct call on the caller's thread; the receiver's answer is returned.
// - Post: queued on the receiver's thread; messages to one receiver arrive in the order they were posted, and
//   none arrives once the receiver is gone.
// - Notify: a direct call when the caller runs on the receiver's thread, else queued as Post.
// Payloads travel by value (a copy goes into the queue), so nothing posted points into the sender's memory.
// Documents are named by their serial number, never by address: a message for a document that was closed in
// the meantime finds nothing, even when a new document got the old one's memory.

#include <any>
#include <cstdint>

class QObject;

namespace WindowMessage
{
inline constexpr std::uint32_t UpdatePosition = 2997;       // a PlaybackNotification; sent
inline constexpr std::uint32_t SettingsChanged = 2998;      // wParam 2: every document broadcasts the options hint
inline constexpr std::uint32_t ActivateView = 2999;         // document → its child frame: show a page
inline constexpr std::uint32_t ChangeViewClass = 3000;      // pane host → child frame: switch the lower view
inline constexpr std::uint32_t UnlockControls = 3001;       // a pane → itself: lower its update lock
inline constexpr std::uint32_t ModCtrlMsg = 3002;           // view → pane host → active pane: a pane request
inline constexpr std::uint32_t ModViewMsg = 3003;           // pane → its view: a view request
inline constexpr std::uint32_t MidiMsg = 3005;              // MIDI input: short message, timestamp
inline constexpr std::uint32_t GetToolTipText = 3006;       // child frame → active pane
inline constexpr std::uint32_t DragOnDrop = 3007;           // a tree item dropped on a view
inline constexpr std::uint32_t ClickOnKeyboard = 3008;      // the on-screen keyboard → its owner
inline constexpr std::uint32_t InstrumentSelected = 3009;   // module tree → child frame
inline constexpr std::uint32_t KeyCommand = 3010;           // input handler → main window → routed window
inline constexpr std::uint32_t RecordPluginParameter = 3011; // plug-in → the document's follow window; notify
inline constexpr std::uint32_t PluginParameterChanged = 3012; // plug-in → every view of the document; notify
inline constexpr std::uint32_t LearnMidiMapping = 3013;     // plug-in → frame; posted
inline constexpr std::uint32_t UpdateViews = 3014;          // any thread → frame: document serial, update hint
inline constexpr std::uint32_t UpdateFrameTitle = 3015;     // any thread → frame: document serial

inline constexpr std::uint32_t First = UpdatePosition;
inline constexpr std::uint32_t Last = UpdateFrameTitle;
} // namespace WindowMessage

struct Message
{
    std::uint32_t id = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::any payload; // by value: the receiver gets its own copy
};

// A window that takes private messages. The object that carries it is also a QObject (its window), which gives
// it a thread and a lifetime.
class IMessageWindow
{
public:
    virtual ~IMessageWindow() = default;
    // The answer; 0 for a message the window does not take.
    virtual std::intptr_t OnWindowMessage(const Message &message) = 0;
};

namespace Messages
{
// Direct call; 0 when the receiver is null or takes no messages.
std::intptr_t Send(QObject *receiver, const Message &message);
// Queued on the receiver's thread; false when the receiver is null or takes no messages.
bool Post(QObject *receiver, Message message);
// Direct on the receiver's thread, queued from any other; the answer only of a direct call, else 0.
std::intptr_t Notify(QObject *receiver, Message message);
} // namespace Messages
