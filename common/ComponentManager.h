#pragma once

// The registry of optional components: one registration per component id, shared instances handed out on request.

#include "common/Components.h"
#include "common/Types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zik
{

class IComponentManagerSettings
{
public:
    virtual bool LoadOnStartup() const = 0;
    virtual bool KeepLoaded() const = 0;
    virtual bool IsBlocked(const std::string &settingsKey) const = 0;
    // Folder for component files; the manager itself does not use it.
    virtual ustring GetPath() const = 0;
    virtual ~IComponentManagerSettings() = default;
};

// The view used before the application settings exist.
class ComponentManagerSettingsDefault final : public IComponentManagerSettings
{
public:
    bool LoadOnStartup() const override { return false; }
    bool KeepLoaded() const override { return true; }
    bool IsBlocked(const std::string &) const override { return false; }
    ustring GetPath() const override { return {}; }
};

// Settings held in memory, for tests and tools without application settings.
class ComponentManagerSettingsMemory final : public IComponentManagerSettings
{
public:
    bool LoadOnStartup() const override { return m_LoadOnStartup; }
    bool KeepLoaded() const override { return m_KeepLoaded; }
    bool IsBlocked(const std::string &settingsKey) const override { return m_Blocked.count(settingsKey) != 0; }
    ustring GetPath() const override { return m_Path; }

    bool m_LoadOnStartup = false;
    bool m_KeepLoaded = true;
    std::set<std::string> m_Blocked;
    ustring m_Path;
};

using ComponentState = uint32_t;
inline constexpr ComponentState ComponentStateUnregistered = 0;
inline constexpr ComponentState ComponentStateBlocked = 1;
inline constexpr ComponentState ComponentStateNotLoaded = 2;
inline constexpr ComponentState ComponentStateMissing = 3;
inline constexpr ComponentState ComponentStateOk = 4;

// "unregistered", "blocked", "not loaded", "missing", "ok" (and "unknown" for other values).
const char *ComponentStateText(ComponentState state);

struct ComponentInfo
{
    std::string m_Name;
    ComponentState m_State = ComponentStateUnregistered;
    std::string m_SettingsKey;
    ComponentType m_Type = ComponentTypeUnknown;
};

// Used from the GUI thread only; instances are shared through std::shared_ptr.
class ComponentManager
{
public:
    // The settings view must outlive the manager's use.
    explicit ComponentManager(const IComponentManagerSettings &settings);

    const IComponentManagerSettings &GetSettings() const { return m_Settings; }

    // Registers the factory under its id; an id registered already keeps its first registration.
    void AddFactory(const IComponentFactory &factory);
    // At start-up: creates every component when the settings ask for loading at start-up.
    void InstantiateAll();

    std::shared_ptr<IComponent> Acquire(const IComponentFactory &factory);
    // A fresh instance; throws std::runtime_error when the manager keeps instances and the old one is still in use.
    std::shared_ptr<IComponent> Recreate(const IComponentFactory &factory);

    std::vector<std::string> RegisteredIds() const;
    ComponentInfo DescribeComponent(const std::string &id) const;

    // The process-wide manager. Start-up creates it over the settings view, runs the static registrations and
    // InstantiateAll; Release drops it at exit.
    static std::shared_ptr<ComponentManager> Instance();
    static void Init(const IComponentManagerSettings &settings);
    static void Release();

private:
    struct Registration
    {
        std::string m_SettingsKey;
        ComponentStaticConstructor m_Constructor = nullptr;
        std::shared_ptr<IComponent> m_Instance;
        std::weak_ptr<IComponent> m_WeakInstance;
    };

    void Store(Registration &registration, const std::shared_ptr<IComponent> &component) const;

    const IComponentManagerSettings &m_Settings;
    std::map<std::string, Registration> m_Components;
};

// The component T of the process-wide manager; empty when there is no manager or the registered instance is not a T.
template <typename T>
std::shared_ptr<T> GetComponent()
{
    const auto manager = ComponentManager::Instance();
    if (!manager)
        return nullptr;
    return std::dynamic_pointer_cast<T>(manager->Acquire(ComponentFactory<T>()));
}

// As GetComponent, through Recreate.
template <typename T>
std::shared_ptr<T> ReloadComponent()
{
    const auto manager = ComponentManager::Instance();
    if (!manager)
        return nullptr;
    return std::dynamic_pointer_cast<T>(manager->Recreate(ComponentFactory<T>()));
}

} // namespace zik
