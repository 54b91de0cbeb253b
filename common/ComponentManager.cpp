/*
 * Keeps one registration per component id and hands out shared instances, creating them on demand
 * or at start-up. Each registration has a strong and a weak reference: the strong one keeps a
 * component loaded when the settings ask for it, the weak one lets callers share an instance that
 * only other callers keep alive. Init must run before Instance returns a manager.
 */
#include "common/ComponentManager.h"

#include <stdexcept>

namespace zik
{

namespace
{
// Constructed before, and so destroyed after, the program's other static objects: components still held at exit may
// use them while they shut down.
__attribute__((init_priority(101))) std::shared_ptr<ComponentManager> g_ComponentManager;
} // namespace

const char *ComponentStateText(ComponentState state)
{
    switch (state)
    {
    case ComponentStateUnregistered:
        return "unregistered";
    case ComponentStateBlocked:
        return "blocked";
    case ComponentStateNotLoaded:
        return "not loaded";
    case ComponentStateMissing:
        return "missing";
    case ComponentStateOk:
        return "ok";
    default:
        return "unknown";
    }
}

void AddComponentFactory(ComponentManager &manager, const IComponentFactory &factory)
{
    manager.AddFactory(factory);
}

ComponentManager::ComponentManager(const IComponentManagerSettings &settings) : m_Settings(settings) {}

void ComponentManager::AddFactory(const IComponentFactory &factory)
{
    // The registration copies the key and the constructor and does not refer to the factory
    // afterwards, so a temporary factory will do. A factory without a static constructor stays
    // unregistered.
    const ComponentStaticConstructor constructor = factory.GetStaticConstructor();
    if (!constructor)
        return;
    // emplace keeps an existing registration untouched.
    m_Components.emplace(factory.GetID(), Registration{factory.GetSettingsKey(), constructor, nullptr, {}});
}

void ComponentManager::InstantiateAll()
{
    if (m_Settings.LoadOnStartup())
    {
        for (auto &[id, registration] : m_Components)
        {
            registration.m_Instance = registration.m_Constructor(*this);
            registration.m_WeakInstance = registration.m_Instance;
        }
    }
    if (!m_Settings.KeepLoaded())
    {
        // Components that nobody else holds are destroyed here; the weak references still find
        // those that took a holder while loading.
        for (auto &[id, registration] : m_Components)
            registration.m_Instance.reset();
    }
}

void ComponentManager::Store(Registration &registration, const std::shared_ptr<IComponent> &component) const
{
    // Without KeepLoaded only the weak reference is set, so the component lives just as long as
    // its callers hold it.
    if (m_Settings.KeepLoaded())
        registration.m_Instance = component;
    registration.m_WeakInstance = component;
}

std::shared_ptr<IComponent> ComponentManager::Acquire(const IComponentFactory &factory)
{
    const auto it = m_Components.find(factory.GetID());
    // An unregistered component is built by the factory itself and not stored, so later calls
    // cannot share it through the manager.
    if (it == m_Components.end())
        return factory.Construct(*this);
    Registration &registration = it->second;
    if (registration.m_Instance)
        return registration.m_Instance;
    std::shared_ptr<IComponent> component = registration.m_WeakInstance.lock();
    if (!component)
        component = registration.m_Constructor(*this);
    Store(registration, component);
    return component;
}

std::shared_ptr<IComponent> ComponentManager::Recreate(const IComponentFactory &factory)
{
    const auto it = m_Components.find(factory.GetID());
    if (it == m_Components.end())
        return Acquire(factory);
    Registration &registration = it->second;
    if (registration.m_Instance)
    {
        // The manager's own reference must go first, or the weak one could never expire. If a
        // caller still holds the component, the throw leaves the weak reference in place, and the
        // next Acquire returns that same instance.
        registration.m_Instance.reset();
        if (!registration.m_WeakInstance.expired())
            throw std::runtime_error("Component not completely unloaded. Cannot reload.");
        registration.m_WeakInstance.reset();
    }
    // When the manager held no strong reference, instances still in use stay with their holders,
    // and later Acquire calls get the new one.
    std::shared_ptr<IComponent> component = registration.m_Constructor(*this);
    Store(registration, component);
    return component;
}

std::vector<std::string> ComponentManager::RegisteredIds() const
{
    std::vector<std::string> ids;
    ids.reserve(m_Components.size());
    for (const auto &entry : m_Components)
        ids.push_back(entry.first);
    return ids;
}

ComponentInfo ComponentManager::DescribeComponent(const std::string &id) const
{
    ComponentInfo info;
    info.m_Name = id;
    const auto it = m_Components.find(id);
    if (it == m_Components.end())
        return info;
    const Registration &registration = it->second;
    info.m_SettingsKey = registration.m_SettingsKey;
    // Tested before the instance, so a blocked component reports "blocked" even while it is
    // loaded.
    if (!info.m_SettingsKey.empty() && m_Settings.IsBlocked(info.m_SettingsKey))
    {
        info.m_State = ComponentStateBlocked;
        return info;
    }
    // Only looks for a living instance and never creates one; the local pointer keeps it alive
    // during the queries below.
    const std::shared_ptr<IComponent> component =
        registration.m_Instance ? registration.m_Instance : registration.m_WeakInstance.lock();
    if (!component)
    {
        info.m_State = ComponentStateNotLoaded;
        return info;
    }
    info.m_Type = component->GetType();
    if (component->IsAvailable())
        info.m_State = ComponentStateOk;
    else if (component->IsInitialized())
        info.m_State = ComponentStateMissing;
    else
        info.m_State = ComponentStateNotLoaded;
    return info;
}

std::shared_ptr<ComponentManager> ComponentManager::Instance()
{
    return g_ComponentManager;
}

void ComponentManager::Init(const IComponentManagerSettings &settings)
{
    auto manager = std::make_shared<ComponentManager>(settings);
    StaticComponentRegistration::RegisterAll(*manager);
    // Published before InstantiateAll so that components which call Instance while being
    // constructed already find the manager.
    g_ComponentManager = manager;
    manager->InstantiateAll();
}

void ComponentManager::Release()
{
    // Drops only the global reference; a caller still holding the pointer from Instance keeps the
    // manager and its components alive.
    g_ComponentManager.reset();
}

} // namespace zik
