/*
 * Connects the pages to the view factory by pane id and view class, and installs a shared object
 * as provider of the document dialogs. Unregistering withdraws the dialogs first and then the
 * views and panes.
 */
#include "zikdesk/general/GeneralRegistration.h"

#include "zikdesk/general/ChannelManagerDlg.h"
#include "zikdesk/general/CtrlComments.h"
#include "zikdesk/general/CtrlGeneral.h"
#include "zikdesk/general/DocumentDialogs.h"
#include "zikdesk/general/MidiMacroSetup.h"
#include "zikdesk/general/ViewComments.h"
#include "zikdesk/general/ViewGlobals.h"

namespace
{

AppDocumentDialogs &Dialogs()
{
    // Keeps one address for the whole run, so the installed pointer stays valid and can be
    // recognised on unregistering.
    static AppDocumentDialogs dialogs;
    return dialogs;
}

} // namespace

void RegisterGeneralPage(MacroConfiguration *defaultMacros)
{
    if (defaultMacros)
    {
        // Both hooks capture the pointer, not a copy: reads see the current defaults and writes go
        // straight to the caller's object.
        CMidiMacroSetup::s_GetDefault = [defaultMacros] { return *defaultMacros; };
        CMidiMacroSetup::s_SetDefault = [defaultMacros](const MacroConfiguration &macros) { *defaultMacros = macros; };
    }
    ViewFactory::RegisterPane(IDD_CONTROL_GLOBALS, [](CModControlView &host, IViewDocument &document)
                              { return std::make_unique<CCtrlGeneral>(host, document); });
    ViewFactory::RegisterPane(IDD_CONTROL_COMMENTS, [](CModControlView &host, IViewDocument &document)
                              { return std::make_unique<CCtrlComments>(host, document); });
    ViewFactory::RegisterView(ViewClass::Globals, [] { return std::make_unique<CViewGlobals>(); });
    ViewFactory::RegisterView(ViewClass::Comments, [] { return std::make_unique<CViewComments>(); });
    IDocumentDialogs::Install(&Dialogs());
}

void UnregisterGeneralPage()
{
    // A provider that someone else installed in the meantime is left in place.
    if (IDocumentDialogs::Current() == &Dialogs())
        IDocumentDialogs::Install(nullptr);
    CChannelManagerDlg::DestroyInstance();
    CMidiMacroSetup::s_GetDefault = nullptr;
    CMidiMacroSetup::s_SetDefault = nullptr;
    ViewFactory::UnregisterView(ViewClass::Comments);
    ViewFactory::UnregisterView(ViewClass::Globals);
    ViewFactory::UnregisterPane(IDD_CONTROL_COMMENTS);
    ViewFactory::UnregisterPane(IDD_CONTROL_GLOBALS);
}
