/*
 * Ties the sample pane's dialog id to a factory that builds a pane for a given host and document,
 * and unties it again.
 */
#include "zikdesk/sample/SamplePaneRegistration.h"

#include "zikdesk/sample/CtrlSamples.h"

void RegisterSamplePane()
{
    ViewFactory::RegisterPane(IDD_CONTROL_SAMPLES, [](CModControlView &host, IViewDocument &document)
                              { return std::make_unique<CCtrlSamples>(host, document); });
}

void UnregisterSamplePane()
{
    ViewFactory::UnregisterPane(IDD_CONTROL_SAMPLES);
}
