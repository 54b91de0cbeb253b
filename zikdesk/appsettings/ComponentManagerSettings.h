#pragma once

// The component manager's view of the settings: [Components] and the component folder of this architecture.

#include "common/ComponentManager.h"
#include "common/FilePath.h"

class AppSettings;

class ComponentManagerSettings final : public zik::IComponentManagerSettings
{
public:
    ComponentManagerSettings(AppSettings &settings, const zik::FilePath &configFolder)
        : m_Settings(settings), m_ConfigFolder(configFolder)
    {
    }
    bool LoadOnStartup() const override;
    bool KeepLoaded() const override;
    // [Components] "Block" + the component's name.
    bool IsBlocked(const std::string &name) const override;
    // The configuration folder + "Components/" + the architecture's folder name + "/".
    zik::ustring GetPath() const override;

private:
    AppSettings &m_Settings;
    zik::FilePath m_ConfigFolder;
};
