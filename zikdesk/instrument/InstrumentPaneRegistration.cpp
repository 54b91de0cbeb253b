/*
 * Gives the view factory a maker for the instrument pane and one for its view, each call building
 * a new object, and takes both back in the opposite order.
 */
#include "zikdesk/instrument/InstrumentPaneRegistration.h"

#include "zikdesk/instrument/CtrlInstruments.h"
#include "zikdesk/instrument/ViewInstrument.h"

void RegisterInstrumentPane()
{
    ViewFactory::RegisterPane(IDD_CONTROL_INSTRUMENTS, [](CModControlView &host, IViewDocument &document)
                              { return std::make_unique<CCtrlInstruments>(host, document); });
    ViewFactory::RegisterView(ViewClass::Instrument, [] { return std::make_unique<CViewInstrument>(); });
}

void UnregisterInstrumentPane()
{
    ViewFactory::UnregisterView(ViewClass::Instrument);
    ViewFactory::UnregisterPane(IDD_CONTROL_INSTRUMENTS);
}
