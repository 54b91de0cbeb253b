/*
 * Answers each question from the AppSettings object at the time of the call, so that object must
 * outlive this one. Only the configuration folder is held as a member of its own.
 */
#include "zikdesk/appsettings/ComponentManagerSettings.h"

#include "common/Charset.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"

bool ComponentManagerSettings::LoadOnStartup() const
{
    return m_Settings.m_ComponentsLoadOnStartup.Get();
}

bool ComponentManagerSettings::KeepLoaded() const
{
    return m_Settings.m_ComponentsKeepLoaded.Get();
}

bool ComponentManagerSettings::IsBlocked(const std::string &name) const
{
    // The built-in choice for the component applies when the file has no key for it.
    return m_Settings.GetContainer().Read<bool>(u"Components", u"Block" + zik::ToWide(zik::Charset::UTF8, name),
                                                zik::ComponentManagerSettingsDefault().IsBlocked(name));
}

zik::ustring ComponentManagerSettings::GetPath() const
{
    const zik::ustring arch = ConfigPaths::ArchFolderName();
    // An empty architecture name gives no path at all, rather than one ending in "Components//".
    if (arch.empty())
        return {};
    return m_ConfigFolder.ToWide() + u"Components/" + arch + u"/";
}
