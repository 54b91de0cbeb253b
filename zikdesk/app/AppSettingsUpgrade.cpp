// Conversions of settings files written by older versions, and the tunings folder. Nothing to convert yet: these
// are the places the conversions and the tunings folder take, in the order construction runs them.
#include "zikdesk/app/AppSettings.h"

void AppSettings::UpgradeSettings() {}

void AppSettings::UpgradeMacros(MacroConfiguration &) {}

void AppSettings::UpgradeSettingsLate() {}

void AppSettings::SetupTunings() {}
