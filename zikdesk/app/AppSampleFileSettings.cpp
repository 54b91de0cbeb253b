/*
 * Installs itself as the sample writers' settings source and answers each query from the current
 * user settings.
 */
#include "zikdesk/app/AppSampleFileSettings.h"

#include "zikdesk/appsettings/AppSettings.h"

#include <algorithm>

AppSampleFileSettings::AppSampleFileSettings(const AppSettings &settings) : m_Settings(settings)
{
    SampleFiles::SetSampleFileSettings(this);
}

AppSampleFileSettings::~AppSampleFileSettings()
{
    // Clears the installed source whichever object set it, so two instances must not overlap in
    // lifetime.
    SampleFiles::SetSampleFileSettings(nullptr);
}

int32_t AppSampleFileSettings::FLACCompressionLevel() const
{
    // A hand-edited file may hold anything; libFLAC knows levels 0 to 8.
    return std::clamp<int32_t>(m_Settings.m_FLACCompressionLevel.Get(), 0, 8);
}

bool AppSampleFileSettings::FlushFileBuffersOnSave() const
{
    return m_Settings.m_FlushFileBuffersOnSave.Get();
}
