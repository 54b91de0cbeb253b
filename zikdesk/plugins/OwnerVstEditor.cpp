/*
 * Hosts a plug-in's own window inside a native child window and keeps the two at the same size.
 * OpenEditor creates the host window, has the plug-in open its window in it and applies the size
 * the plug-in reports. After that, sizes arrive through SetSize, or are noticed by an event filter
 * that sees drawing and queues a comparison. m_PluginWindowOpen tells whether the plug-in's window
 * is open; idle calls, size checks and the closing call depend on it.
 */
#include "zikdesk/plugins/OwnerVstEditor.h"

#include "pluginabi/VstDefinitions.h"
#include "plugins/vst/VstPlugin.h"
#include "zikdesk/plugins/PluginEditorDialog.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace
{

// A missing, empty or inverted rectangle counts as no size.
std::optional<QSize> RectSize(const Vst::ERect *rect)
{
    if (rect == nullptr || rect->left >= rect->right || rect->top >= rect->bottom)
        return std::nullopt;
    return QSize(rect->right - rect->left, rect->bottom - rect->top);
}

} // namespace

// Sees the dialog and the plug-in's host window being drawn.
class COwnerVstEditor::PaintWatch final : public QObject
{
public:
    explicit PaintWatch(COwnerVstEditor &editor) : m_Editor(editor) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint || event->type() == QEvent::Expose)
            m_Editor.OnPaint();
        // The event is only observed and goes on to its receiver.
        return false;
    }

private:
    COwnerVstEditor &m_Editor;
};

// A plug-in that is not a CVstPlugin leaves the dispatcher empty, and Dispatch then answers 0 to
// each call.
COwnerVstEditor::COwnerVstEditor(IMixPlugin &plugin)
    : VstEditorWindow(plugin), m_PaintWatch(std::make_unique<PaintWatch>(*this))
{
    if (auto *vst = dynamic_cast<CVstPlugin *>(&plugin))
    {
        m_Dispatcher = [vst](int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)
        { return vst->Dispatch(opcode, index, value, ptr, opt); };
        m_Bridged = vst->IsBridged();
    }
}

// Covers an editor destroyed without DoClose, which clears the flag, so the plug-in is not told to
// close twice.
COwnerVstEditor::~COwnerVstEditor()
{
    if (m_PluginWindowOpen)
        Dispatch(Vst::effEditClose);
}

void COwnerVstEditor::SetDispatcher(Dispatcher dispatcher, bool bridged)
{
    m_Dispatcher = std::move(dispatcher);
    m_TestDispatcher = true;
    m_Bridged = bridged;
}

intptr_t COwnerVstEditor::Dispatch(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)
{
    return m_Dispatcher ? m_Dispatcher(opcode, index, value, ptr, opt) : 0;
}

void COwnerVstEditor::OpenEditor()
{
    if (m_Dialog)
        return;
    QVBoxLayout *layout = CreateWindow();
    // The host widgets exist before the plug-in is first called, so SetSize has something to work
    // on if a size request arrives during opening.
    m_HostWindow = new QWindow;
    m_HostWidget = QWidget::createWindowContainer(m_HostWindow, m_Dialog);
    m_HostWidget->resize(100, 100);
    layout->addWidget(m_HostWidget);

    Vst::ERect *rect = nullptr;
    Dispatch(Vst::effEditGetRect, 0, 0, &rect);
    const std::optional<QSize> first = RectSize(rect);
    // Only an X11 window is one the plug-in can open its own in.
    if (m_TestDispatcher || QGuiApplication::platformName() == QLatin1String("xcb"))
    {
        void *native = reinterpret_cast<void *>(static_cast<uintptr_t>(m_HostWindow->winId()));
        Dispatch(Vst::effEditOpen, 0, 0, native);
        m_PluginWindowOpen = true;
    }
    // Asked again because the size may only be known once the window is open. The pointer is
    // cleared first, so that an unanswered call falls back to the first answer; with neither, the
    // initial 100 by 100 stays.
    rect = nullptr;
    Dispatch(Vst::effEditGetRect, 0, 0, &rect);
    const std::optional<QSize> size = RectSize(rect) ? RectSize(rect) : first;
    if (size)
        SetSize(size->width(), size->height());
    Dispatch(Vst::effEditTop);
    Dispatch(Vst::effEditIdle);
    Dispatch(Vst::effSetEditKnobMode, 0, 2);
    ShowWindow();
    m_Dialog->installEventFilter(m_PaintWatch.get());
    m_HostWindow->installEventFilter(m_PaintWatch.get());
}

void COwnerVstEditor::DoClose()
{
    if (!m_Dialog)
        return;
    m_Dialog->hide();
    if (m_PluginWindowOpen)
    {
        // Cleared before the call, so that no idle call or size check is made while the plug-in
        // closes. The plug-in closes its window while the host window still exists.
        m_PluginWindowOpen = false;
        Dispatch(Vst::effEditClose);
    }
    VstEditorWindow::DoClose();
    // Both belong to the dialog: it is the container's parent, and the container owns the window.
    m_HostWindow = nullptr;
    m_HostWidget = nullptr;
}

void COwnerVstEditor::UpdateParamDisplays()
{
    VstEditorWindow::UpdateParamDisplays();
    if (m_PluginWindowOpen)
        Dispatch(Vst::effEditIdle);
}

bool COwnerVstEditor::SetSize(int width, int height)
{
    if (width < 0 || height < 0 || !m_Dialog || m_HostWidget == nullptr)
        return false;
    // Remembered before resizing, so that FollowOwnSize can recognise a size set here.
    m_LastWidth = width;
    m_LastHeight = height;
    m_HostWidget->setFixedSize(width, height);
    m_Dialog->adjustSize();
    return true;
}

bool COwnerVstEditor::OnForwardedKeyMessage(uint32_t message, uint32_t virtualKey, uint32_t keyData)
{
    // The subtraction below is unsigned and would wrap round for a smaller message number.
    if (message < ForwardedKeyOffset)
        return false;
    // Anything but the four key messages is turned away by the key handling itself.
    return HandleKeyMessage(message - ForwardedKeyOffset, virtualKey, keyData);
}

void COwnerVstEditor::OnPaint()
{
    // Resizing while the window draws would change what is being drawn: the check waits for the event loop.
    if (m_Bridged || m_SizeCheckPending || !m_PluginWindowOpen)
        return;
    // Further drawing before the check runs adds no second one.
    m_SizeCheckPending = true;
    QTimer::singleShot(0, Context(),
                       [this]
                       {
                           m_SizeCheckPending = false;
                           FollowOwnSize();
                       });
}

void COwnerVstEditor::FollowOwnSize()
{
    // Tested again, as the editor may have closed between the drawing and this queued call.
    if (m_Bridged || !m_PluginWindowOpen || m_HostWindow == nullptr || m_HostWidget == nullptr)
        return;
    // The window keeps the size of its container unless something else, the plug-in, gave it another.
    const QSize now = m_HostWindow->size();
    // If the container is 400 by 300 and the plug-in made the window 640 by 480, the container is
    // set to 640 by 480. The sizes then agree, which ends the following.
    if (now.isValid() && now != m_HostWidget->size() && now != QSize(m_LastWidth, m_LastHeight))
        SetSize(now.width(), now.height());
}
