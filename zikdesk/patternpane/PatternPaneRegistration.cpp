/*
 * Registers a maker with ViewFactory that builds a new CCtrlPatterns per call, and removes it
 * under the same ID.
 */
#include "zikdesk/patternpane/PatternPaneRegistration.h"

#include "zikdesk/patternpane/CtrlPatterns.h"

void RegisterPatternPane()
{
    ViewFactory::RegisterPane(IDD_CONTROL_PATTERNS, [](CModControlView &host, IViewDocument &document) {
        return std::make_unique<CCtrlPatterns>(host, document);
    });
}

void UnregisterPatternPane()
{
    ViewFactory::UnregisterPane(IDD_CONTROL_PATTERNS);
}
