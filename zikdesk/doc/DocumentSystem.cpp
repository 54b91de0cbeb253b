#include "zikdesk/doc/DocumentSystem.h"

#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>

#include <memory>

namespace
{

struct Documents
{
    explicit Documents(IDocumentHost &host) : host(host), docTemplate(host), manager(docTemplate, host) {}
    IDocumentHost &host;
    CModDocTemplate docTemplate;
    CModDocManager manager;
};

std::unique_ptr<Documents> g_Documents;

} // namespace

void DocumentSystem::Start(QMainWindow *mainWindow)
{
    if (g_Documents)
        return;
    // The main frame installed its document host when it was made; without one the default host serves.
    IDocumentHost &host = IDocumentHost::Current();
    g_Documents = std::make_unique<Documents>(host);
    if (host.MainWindow() != nullptr && host.MainWindow() == mainWindow)
        host.SetDocumentTemplate(&g_Documents->docTemplate);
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
            // The area gives a new window in its normal state the size of its bare frame; a stored layout then
            // gives it a place of its own.
            frame->FitToPanes();
            // The layout read while the song was opened waited for this first frame.
            document.ApplyPendingWindowLayout();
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
    g_Documents->host.SetDocumentTemplate(nullptr);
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
