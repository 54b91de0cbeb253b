/*
 * Sets the settings pointer before registering the view's factory and clears it after removing the
 * factory, so views created through it find the pointer set.
 */
#include "zikdesk/pattern/PatternViewRegistration.h"

#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/views/PaneFramework.h"

void RegisterPatternView(AppSettings *settings)
{
    PatternViewOptions::SetApplicationSettings(settings);
    ViewFactory::RegisterView(ViewClass::Pattern, [] { return std::make_unique<CViewPattern>(); });
}

void UnregisterPatternView()
{
    ViewFactory::UnregisterView(ViewClass::Pattern);
    PatternViewOptions::SetApplicationSettings(nullptr);
}
