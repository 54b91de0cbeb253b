#pragma once

// How the program scales its windows on a high-density screen, chosen by [Display] "HighResUI": on, Qt's fractional
// scale factors pass through (150 % stays 150 %); off, they are rounded to whole factors, as the drawing code was
// first made for. Qt fixes the policy when the application object is made, so the setting is read from the
// settings file before that.

#include "zikdesk/appsettings/ConfigPaths.h"

#include <Qt>

namespace HighDpiPolicy
{
Qt::HighDpiScaleFactorRoundingPolicy ForSetting(bool highResUI);
// [Display] "HighResUI" of the settings file the start-up with this command line will read; false (the setting's
// default) when there is no file or the value is no boolean.
bool ReadSetting(int argc, const char *const *argv,
                 const ConfigPaths::Environment &environment = ConfigPaths::Environment::Current());
// Sets the policy for the settings file of this command line; call before the application object exists.
void Apply(int argc, const char *const *argv);
} // namespace HighDpiPolicy
