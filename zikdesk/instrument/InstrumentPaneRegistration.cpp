#include "zikdesk/instrument/InstrumentPaneRegistration.h"

#include "zikdesk/instrument/CtrlInstruments.h"

void RegisterInstrumentPane()
{
    ViewFactory::RegisterPane(IDD_CONTROL_INSTRUMENTS, [](CModControlView &host, IViewDocument &document)
                              { return std::make_unique<CCtrlInstruments>(host, document); });
}

void UnregisterInstrumentPane()
{
    ViewFactory::UnregisterPane(IDD_CONTROL_INSTRUMENTS);
}
