#include "zikdesk/plugins/OwnerVstEditor.h"

#include "plugins/vst/VstDefinitions.h"
#include "plugins/vst/VstPlugin.h"
#include "zikdesk/plugins/PluginEditorDialog.h"

#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace
{

std::optional<QSize> RectSize(const Vst::ERect *rect)
{
    if (rect == nullptr || rect->left >= rect->right || rect->top >= rect->bottom)
        return std::nullopt;
    return QSize(rect->right - rect->left, rect->bottom - rect->top);
}

} // namespace

COwnerVstEditor::COwnerVstEditor(IMixPlugin &plugin) : VstEditorWindow(plugin)
{
    if (auto *vst = dynamic_cast<CVstPlugin *>(&plugin))
    {
        m_Dispatcher = [vst](int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)
        { return vst->Dispatch(opcode, index, value, ptr, opt); };
    }
}

COwnerVstEditor::~COwnerVstEditor()
{
    if (m_PluginWindowOpen)
        Dispatch(Vst::effEditClose);
}

void COwnerVstEditor::SetDispatcher(Dispatcher dispatcher)
{
    m_Dispatcher = std::move(dispatcher);
    m_TestDispatcher = true;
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
    rect = nullptr;
    Dispatch(Vst::effEditGetRect, 0, 0, &rect);
    const std::optional<QSize> size = RectSize(rect) ? RectSize(rect) : first;
    if (size)
        SetSize(size->width(), size->height());
    Dispatch(Vst::effEditTop);
    Dispatch(Vst::effEditIdle);
    Dispatch(Vst::effSetEditKnobMode, 0, 2);
    ShowWindow();
}

void COwnerVstEditor::DoClose()
{
    if (!m_Dialog)
        return;
    m_Dialog->hide();
    if (m_PluginWindowOpen)
    {
        m_PluginWindowOpen = false;
        Dispatch(Vst::effEditClose);
    }
    VstEditorWindow::DoClose();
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
    m_LastWidth = width;
    m_LastHeight = height;
    m_HostWidget->setFixedSize(width, height);
    m_Dialog->adjustSize();
    return true;
}
