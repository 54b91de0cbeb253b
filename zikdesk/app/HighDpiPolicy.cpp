/*
 * Finds the rounding policy from the command line and the settings file alone, keeping nothing
 * between calls. Apply has ReadSetting locate and read the file, then passes the flag through
 * ForSetting to Qt.
 */
#include "zikdesk/app/HighDpiPolicy.h"

#include "zikdesk/app/CommandLine.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"

#include <QGuiApplication>

#include <exception>

namespace HighDpiPolicy
{

Qt::HighDpiScaleFactorRoundingPolicy ForSetting(bool highResUI)
{
    return highResUI ? Qt::HighDpiScaleFactorRoundingPolicy::PassThrough : Qt::HighDpiScaleFactorRoundingPolicy::Round;
}

bool ReadSetting(int argc, const char *const *argv, const ConfigPaths::Environment &environment)
{
    CZIKCommandLineInfo commandLine;
    commandLine.ParseCommandLine(argc, argv);
    ConfigPaths paths;
    // The portable switch takes part in choosing the settings file, so the command line has to be
    // parsed first.
    paths.SetupPaths(commandLine.m_portable, environment);
    try
    {
        const IniFileSettingsBackend file(paths.m_SettingsFile);
        const SettingValue value = file.ReadSetting(SettingPath(u"Display", u"HighResUI"), SettingValue(false));
        // The type is tested before AsBool, so a value of another type counts as off.
        return value.GetType() == SettingType::Bool && value.AsBool();
    } catch (const std::exception &)
    {
        // A settings file that cannot be read leaves the default; the start-up reports it when it reads the file.
        return false;
    }
}

void Apply(int argc, const char *const *argv)
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(ForSetting(ReadSetting(argc, argv)));
}

} // namespace HighDpiPolicy
