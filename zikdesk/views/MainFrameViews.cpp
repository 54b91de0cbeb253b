/*
 * Lets document windows reach the main frame by installing itself in ViewsHost while it lives.
 * Requests are passed on to the status bar, module tree, channel manager window and input handler;
 * where the tree bar, tree, manager or handler is absent, the request is dropped without an error.
 */
#include "zikdesk/views/MainFrameViews.h"

#include "zikdesk/doc/ChannelManagerWindow.h"
#include "zikdesk/views/ViewDocument.h"

#include "soundlib/model/FormatSpecification.h"
#include "zikdesk/controls/ToolbarIcons.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/tree/ModTree.h"

MainFrameViewsHost::MainFrameViewsHost(CMainFrame &frame, AppSettings *settings) : m_Frame(frame), m_Settings(settings)
{
    ViewsHost::SetMainFrame(this);
}

MainFrameViewsHost::~MainFrameViewsHost()
{
    // Another host may have been installed meanwhile, and that one has to stay.
    if (ViewsHost::MainFrame() == this)
        ViewsHost::SetMainFrame(nullptr);
}

bool MainFrameViewsHost::IsActiveWindow() const
{
    return m_Frame.isActiveWindow();
}

void MainFrameViewsHost::ClearInfoTexts()
{
    for (std::uint32_t pane : {StatusPane::Cursor, StatusPane::Cursor2, StatusPane::Info})
        m_Frame.SetInfoPaneText(pane, {});
}

void MainFrameViewsHost::OnDocumentActivated(IViewDocument &doc)
{
    CModDoc *document = doc.GetModDoc();
    if (document == nullptr || m_Frame.GetTreeBar() == nullptr)
        return;
    if (CModTree *tree = m_Frame.GetTreeBar()->ModuleTree())
        tree->OnDocumentActivated(*document);
}

void MainFrameViewsHost::SetChannelManagerDocument(IViewDocument *doc)
{
    if (IChannelManagerWindow *manager = IChannelManagerWindow::Existing())
        manager->SetDocument(doc ? doc->GetModDoc() : nullptr);
}

void MainFrameViewsHost::SetEffectLettersForFormat(MODTYPE type)
{
    if (InputHandler *handler = InputHandler::Instance())
        handler->SetEffectLettersForFormat(ModSpecs::ForType(type));
}

QIcon MainFrameViewsHost::GetTabIcon(int image) const
{
    // The scale is the frame's at the time of filling: 144 DPI gives 1.5, and a later DPI change
    // does not rebuild the icons. An index outside the set gives an empty icon.
    if (m_TabIcons.empty())
        m_TabIcons = ToolbarIcons::Icons(ToolbarIcons::TabResource, ViewsHost::DpiX(&m_Frame) / 96.0);
    return image >= 0 && static_cast<std::size_t>(image) < m_TabIcons.size() ? m_TabIcons[image] : QIcon();
}
