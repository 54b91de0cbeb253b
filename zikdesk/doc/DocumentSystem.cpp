#include "zikdesk/doc/DocumentSystem.h"

#include "zikdesk/doc/AppDocumentHost.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/Globals.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>

#include <memory>

namespace
{

struct Documents
{
    Documents(AppSettings &settings, const MacroConfiguration &macros)
        : host(settings, macros), docTemplate(host), manager(docTemplate, host)
    {
    }
    AppDocumentHost host;
    CModDocTemplate docTemplate;
    CModDocManager manager;
};

std::unique_ptr<Documents> g_Documents;

} // namespace

void DocumentSystem::Start(AppSettings &settings, const MacroConfiguration &defaultMacros, QMainWindow *mainWindow)
{
    if (g_Documents)
        return;
    g_Documents = std::make_unique<Documents>(settings, defaultMacros);
    g_Documents->host.SetMainWindow(mainWindow);
    IDocumentHost::Install(&g_Documents->host);
    QPointer<QMainWindow> window(mainWindow);
    g_Documents->docTemplate.SetFrameFactory(
        [window](CModDoc &document) {
            QMdiArea *area = window ? qobject_cast<QMdiArea *>(window->centralWidget()) : nullptr;
            if (area == nullptr)
                return;
            CChildFrame *frame = CChildFrame::Create(*area, document.ViewDocument());
            if (frame == nullptr)
                return;
            frame->ActivateFrame();
            if (CModControlView *panes = frame->GetPaneHost())
                panes->SetActivePage(kCtrlPatterns);
        },
        [](CModDoc &document) {
            for (CChildFrame *frame : CChildFrame::FramesOf(document.ViewDocument()))
                delete frame;
        });
}

void DocumentSystem::Stop()
{
    if (!g_Documents)
        return;
    g_Documents->docTemplate.CloseAllDocuments(false);
    IDocumentHost::Install(nullptr);
    g_Documents.reset();
}

bool DocumentSystem::IsStarted()
{
    return g_Documents != nullptr;
}

CModDocTemplate &DocumentSystem::Template()
{
    return g_Documents->docTemplate;
}

CModDocManager &DocumentSystem::Manager()
{
    return g_Documents->manager;
}

bool DocumentSystem::OpenFile(const zik::ustring &path)
{
    if (!g_Documents)
        return false;
    return g_Documents->manager.OpenDocumentFile(zik::FilePath(path), true) != nullptr;
}
